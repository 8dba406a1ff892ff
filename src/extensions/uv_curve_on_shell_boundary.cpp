#include "extensions/uv_curve_on_shell_boundary.h"

#include <cmath>
#include <limits>

#include "mapping/closest/curve_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/crossings/point_face_classification.h"

namespace {

// Where q's interior point is taken: a fixed share of its domain, off any
// symmetric place where knots or trimming-edge ends tend to sit.
constexpr double kInteriorShare = 0.399721;

// A place on a face's boundary: trimming edge, pcurve parameter, distance
// from the point looked for.
struct BoundaryPoint {
    ks_tedge *te = nullptr;
    double t = 0.0;
    double dist = std::numeric_limits<double>::infinity();
};

double uv_dist(const double *A, const double *B) { return std::hypot(A[0] - B[0], A[1] - B[1]); }

bool pcurve_domain(ks_tedge *te, double *s0, double *s1)
{
    double dom[2];
    if (!te || !te->pedge || ks::curve_domain(te->pedge, dom) != 0)
        return false;
    *s0 = dom[0];
    *s1 = dom[1];
    return true;
}

// Distance from X of te's pcurve point at t; infinity when it cannot be
// evaluated.
double dist_at(ks_tedge *te, double t, const double *X)
{
    double Q[2];
    if (!te->pedge || ks_dim(te->pedge) != 2 || ks_eval1_0(t, te->pedge, Q) < 0)
        return std::numeric_limits<double>::infinity();
    const double d = uv_dist(Q, X);
    return std::isfinite(d) ? d : std::numeric_limits<double>::infinity();
}

// The nearest point of g's boundary to the uv point X.  In mode 0 that is
// all.  In mode 1 (the curve runs on from here along the loop) a point
// within a small share of its trimming edge's start is put onto that start
// and one near its end onto the start of the next trimming edge; in mode -1
// (the curve arrives here) a point near the start goes onto the end of the
// previous trimming edge and one near the end onto that end.  The distance
// is that of the point answered.
BoundaryPoint nearest_boundary_point(ks_face *g, const double *X, int mode)
{
    BoundaryPoint best;
    if (!g->ob || !g->ob->te0)
        return best;
    best.te = g->ob->te0;
    double s0, s1;
    if (pcurve_domain(best.te, &s0, &s1)) {
        best.t = s0;
        best.dist = dist_at(best.te, s0, X);
    }
    ks::ring_each(g->ob, [&](ks_boundary *bnd) {
        ks::ring_each(bnd->te0, [&](ks_tedge *te) {
            if (!te->pedge || ks_dim(te->pedge) != 2)
                return;
            double t = 0.0;
            if (rma_clspt_crv(te->pedge, X, 0, &t) != 0)
                return;
            const double d = dist_at(te, t, X);
            if (d < best.dist) {
                best.te = te;
                best.t = t;
                best.dist = d;
            }
        });
    });
    if (mode == 0 || !pcurve_domain(best.te, &s0, &s1))
        return best;
    const double e = std::fmax((s1 - s0) * 1e-4, KS_tol_knot);
    ks_tedge *te = best.te;
    double t = best.t;
    if (t < s0 + e) {
        if (mode == 1) {
            t = s0;
        } else {
            te = te->prev;
            if (!pcurve_domain(te, &s0, &s1))
                return BoundaryPoint();
            t = s1;
        }
    } else if (t > s1 - e) {
        if (mode == -1) {
            t = s1;
        } else {
            te = te->next;
            if (!pcurve_domain(te, &s0, &s1))
                return BoundaryPoint();
            t = s0;
        }
    } else {
        return best;
    }
    best.te = te;
    best.t = t;
    best.dist = dist_at(te, t, X);
    return best;
}

// The first face of sh's ring whose surface point at uv lies within
// KS_tol_dist of S0 and whose loops hold uv.
ks_face *coinciding_face(ks_shell *sh, const double *uv, const double *S0)
{
    ks_face *found = nullptr;
    ks::ring_each(sh->face0, [&](ks_face *g) {
        if (found || !g->srf)
            return;
        double S[3];
        if (ks_dim(g->srf) != 3 || ks_eval2_0(uv[0], uv[1], g->srf, S) < 0)
            return;
        const double d = std::sqrt((S[0] - S0[0]) * (S[0] - S0[0]) + (S[1] - S0[1]) * (S[1] - S0[1]) +
                                   (S[2] - S0[2]) * (S[2] - S0[2]));
        int flag = 0;
        if (d <= KS_tol_dist && ks_bnd_active(uv[0], uv[1], g->ob, &flag) == 1)
            found = g;
    });
    return found;
}

// Trimming edges from a to b inclusive, walking next (dir 1) or prev; 0
// when b is not met within the loop.
int edges_between(ks_tedge *a, ks_tedge *b, int dir)
{
    bool closed = false;
    const long long members = ks::ring_members(a, &closed);
    ks_tedge *te = a;
    for (long long k = 1; te && k <= members; ++k) {
        if (te == b)
            return static_cast<int>(k);
        te = dir == 1 ? te->next : te->prev;
    }
    return 0;
}

} // namespace

extern "C" int ks_map_uv_crv_to_sh_bnd(ks_face *f, ks_ob *q, ks_shell *sh, ks_face **face,
                                       int *count, ks_tedge **first, ks_tedge **last,
                                       double *t_first, double *t_last, int *dir)
{
    if (!face || !count || !first || !last || !t_first || !t_last || !dir)
        return 0;
    *face = nullptr;
    *count = 0;
    *first = *last = nullptr;
    *t_first = *t_last = 0.0;
    *dir = 1;
    if (!f || !f->srf || !q || !sh || ks_dim(q) != 2 || ks_dim(f->srf) != 3)
        return 0;

    // A point inside f, away from the sides of its surface's domain.
    double uv[2] = {0.0, 0.0}, S0[3], dom[4];
    int flag = 0;
    if (!ks_uv_f_act(f, &uv[0], &uv[1], KS_tol_dist2, &flag))
        return 0;
    if (ks_eval2_0(uv[0], uv[1], f->srf, S0) < 0 || !sh->face0)
        return 0;
    if (ks_domain(f->srf, dom) != 0)
        return 0;
    const double k = KS_tol_knot;
    if (!(uv[0] > dom[0] + k && uv[0] < dom[2] - k && uv[1] > dom[1] + k && uv[1] < dom[3] - k))
        return 0;

    ks_face *g = coinciding_face(sh, uv, S0);
    if (!g)
        return 0;
    *face = g;
    const double tol = (dom[2] - dom[0]) * 1e-4 + (dom[3] - dom[1]) * 1e-4;

    double qd[2], A[2], B[2], M[2], dM[2];
    if (ks::curve_domain(q, qd) != 0)
        return 0;
    const double tm = (1.0 - kInteriorShare) * qd[0] + kInteriorShare * qd[1];
    if (ks_eval1_0(qd[0], q, A) < 0 || ks_eval1_0(qd[1], q, B) < 0 ||
        ks_eval1_1(tm, q, M, dM) < 0)
        return 0;

    const BoundaryPoint mid = nearest_boundary_point(g, M, 0);
    if (!mid.te || !(mid.dist <= tol))
        return 0;
    double P[2], D[2];
    if (ks_eval1_1(mid.t, mid.te->pedge, P, D) < 0)
        return 0;
    if (dM[0] * D[0] + dM[1] * D[1] < 0.0)
        *dir = -1;

    const BoundaryPoint a = nearest_boundary_point(g, A, *dir);
    const BoundaryPoint b = nearest_boundary_point(g, B, -*dir);
    if (!a.te || !b.te || !(a.dist <= tol) || !(b.dist <= tol))
        return 0;
    *first = a.te;
    *t_first = a.t;
    *last = b.te;
    *t_last = b.t;
    if (a.te->owner != mid.te->owner || b.te->owner != mid.te->owner || !a.te->owner)
        return 0;
    *count = edges_between(a.te, b.te, *dir);
    return *count > 0 ? 1 : 0;
}
