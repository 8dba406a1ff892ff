// Whether a boolean's two operands bound the same solid within the
// tolerance, face by face.
#include "boolean/shell_ops/coincident_operands_internal.h"

#include <algorithm>
#include <cmath>

#include "boolean/face_face/coincident_surfaces.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/topology_ring_internal.h"
#include "surface_intersect/analytic/special_case_dispatch.h"

namespace {

// Points compared along each edge: its ends and seven between.
constexpr int kEdgeSteps = 8;
// More edges than any sound loop holds: a ring that does not close.
constexpr long kMaxLoopEdges = 1L << 24;

double dist3(const double P[3], const double Q[3])
{
    const double dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

template <class T, class F> bool all_in_ring(T *first, F &&f)
{
    if (!first)
        return true;
    long guard = 0;
    T *x = first;
    do {
        if (!f(x))
            return false;
        x = x->next;
    } while (x && x != first && ++guard < kMaxLoopEdges);
    return x == first;
}

// The 3-D point of te at the fraction s of its p-curve's domain (its end
// from below at s = 1); false when it cannot be had.
bool edge_point(ks_tedge *te, double s, double P[3])
{
    double dom[2];
    if (!te || !te->pedge || ks_dim(reinterpret_cast<ks_ob *>(te)) != 3 ||
        ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
        return false;
    ks_ob *ob = reinterpret_cast<ks_ob *>(te);
    const int r = s >= 1.0 ? ks_evalb1_0(dom[1], ob, P) : ks_eval1_0(dom[0] + s * (dom[1] - dom[0]), ob, P);
    return r >= 0 && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Whether edges x and y run along each other within d, point for point.
bool edges_agree(ks_tedge *x, ks_tedge *y, double d)
{
    for (int k = 0; k <= kEdgeSteps; ++k) {
        const double s = static_cast<double>(k) / kEdgeSteps;
        double P[3], Q[3];
        if (!edge_point(x, s, P) || !edge_point(y, s, Q) || !(dist3(P, Q) <= d))
            return false;
    }
    return true;
}

// Whether loop a runs along loop b within d, edge for edge, from some edge
// of b whose start meets a's first edge's start.
bool loops_agree(ks_boundary *a, ks_boundary *b, long long n, double d)
{
    double S[3];
    if (!a->te0 || !b->te0 || !edge_point(a->te0, 0.0, S))
        return false;
    ks_tedge *start = b->te0;
    for (long long i = 0; i < n && start; ++i, start = start->next) {
        double Q[3];
        if (!edge_point(start, 0.0, Q) || !(dist3(S, Q) <= d))
            continue;
        ks_tedge *x = a->te0, *y = start;
        long long k = 0;
        for (; k < n && x && y && edges_agree(x, y, d); ++k, x = x->next, y = y->next) {
        }
        if (k == n)
            return true;
    }
    return false;
}

// Whether every loop of f has a loop of g running along it.
bool face_loops_within(ks_face *f, ks_face *g, double d)
{
    return all_in_ring(f->ob, [&](ks_boundary *a) {
        const long long n = ks::ring_length(a->te0);
        if (n <= 0)
            return false;
        bool found = false;
        all_in_ring(g->ob, [&](ks_boundary *b) {
            found = ks::ring_length(b->te0) == n && loops_agree(a, b, n, d);
            return !found;
        });
        return found;
    });
}

// Whether the surfaces of f and g are one point set within d.
bool surfaces_agree(ks_face *f, ks_face *g, double d)
{
    if (f->srf == g->srf)
        return true;
    double gap = 0.0;
    int e = 0;
    int ov = ks_xss_q_spec_ov(f->srf, g->srf, d, &gap, &e);
    if (e)
        return false;
    if (ov == -1)
        ov = ks::free_surfaces_coincide(f->srf, g->srf, d);
    return ov == 1;
}

// Whether face f lies on face g: the same loops on the same surface.
bool face_on_face(ks_face *f, ks_face *g, double d)
{
    if (!f->srf || !g->srf)
        return false;
    const long long nf = ks::ring_length(f->ob), ng = ks::ring_length(g->ob);
    if (nf < 0 || nf != ng)
        return false;
    // The loops first: they are cheap and tell most faces apart.
    return face_loops_within(f, g, d) && face_loops_within(g, f, d) && surfaces_agree(f, g, d);
}

// Whether every face of S lies on some face of T.
bool faces_within(ks_shell *S, ks_shell *T, double d)
{
    return all_in_ring(S->face0, [&](ks_face *f) {
        bool found = false;
        all_in_ring(T->face0, [&](ks_face *g) {
            found = face_on_face(f, g, d);
            return !found;
        });
        return found;
    });
}

} // namespace

namespace ks {

bool operands_coincide(ks_shell *A, ks_shell *B, double tol)
{
    if (!A || !B || !A->face0 || !B->face0 || !std::isfinite(tol))
        return false;
    const double d = std::max(std::fabs(tol), KS_tol_dist);
    const ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    const ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    if (!bA || !bB || !bA->min || !bB->min)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(bA->min[i] - bB->min[i]) <= 4.0 * d && std::fabs(bA->max[i] - bB->max[i]) <= 4.0 * d))
            return false;
    const long long nA = ks::ring_length(A->face0);
    if (nA <= 0 || nA != ks::ring_length(B->face0))
        return false;
    return faces_within(A, B, d) && faces_within(B, A, d);
}

} // namespace ks
