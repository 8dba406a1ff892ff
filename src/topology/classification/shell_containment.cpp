// Points and shells against closed shells by straight segments cast at the
// faces, and the orientation flag of a closed shell.
#include "topology/classification/shell_containment.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/classification/cylinder_segment_crossings.h"
#include "topology/classification/planar_segment_crossing.h"
#include "topology/classification/polynomial_segment_crossings.h"
#include "topology/classification/sphere_segment_crossings.h"

#include <algorithm>
#include <cmath>

#include "topology/records/topology_queries.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/loop_preparation_internal.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kTries = 20;
constexpr long kRingLimit = 1L << 26;

bool finite3(const double *P)
{
    return P && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

double dist2(const double *A, const double *B)
{
    const double x = A[0] - B[0], y = A[1] - B[1], z = A[2] - B[2];
    return x * x + y * y + z * z;
}

// The box of a face whose surface lies in 3-D space, null for any other:
// what ks_box answers for such a face, taken straight from the face while
// it is current (a point's segments test every face of the shell, and the
// generic look-up costs more than the test).
const ks_mmbox *box3(ks_face *f)
{
    if (!f->srf || f->srf->dim != 3)
        return ks_dim(reinterpret_cast<ks_ob *>(f)) == 3 ? ks_box(reinterpret_cast<ks_ob *>(f)) : nullptr;
    const ks_mmbox *b = f->box;
    if (b && b->min && b->max && b->min[0] <= b->max[0])
        return b;
    return ks_box(reinterpret_cast<ks_ob *>(f));
}

// The face whose box centre is nearest to X, the first in ring order on
// ties; face0 when no face has a box.
ks_face *nearest_face(ks_shell *shell, const double *X)
{
    ks_face *best = shell->face0, *f = shell->face0;
    double bd = HUGE_VAL;
    long steps = 0;
    do {
        const ks_mmbox *box = f->srf && f->srf->dim == 3 ? box3(f) : ks_box(f);
        if (box && box->min && box->max) {
            double c[3];
            ks_pt_mid_box(box, c, 3);
            const double d = dist2(c, X);
            if (d < bd) {
                bd = d;
                best = f;
            }
        }
        f = f->next;
    } while (f && f != shell->face0 && ++steps < kRingLimit);
    return best;
}

// The first face from `from` on in ring order that offers a parameter point
// inside its trimming (into uv); null when none does.
ks_face *inside_point(ks_face *from, double uv[2])
{
    ks_face *f = from;
    long steps = 0;
    do {
        double u = 0.0, v = 0.0;
        int flag = 0;
        if (f->srf && ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) != 0) {
            uv[0] = u;
            uv[1] = v;
            return f;
        }
        f = f->next;
    } while (f && f != from && ++steps < kRingLimit);
    return nullptr;
}

ks_tedge *segment(const double *A, const double *B)
{
    return ks::segment_edge(A, B);
}

// The next try starts at the face that spoiled the last one, or past the
// face the last one started from.
ks_face *restart_face(ks_face *spoiled, ks_face *current)
{
    ks_face *f = spoiled == current ? current->next : spoiled;
    return f ? f : current;
}

enum class Try { decided, spoiled, on_shell, no_memory };

// Sends every segment through the general intersection (for the tests that
// hold the closed-form road against it).
thread_local bool general_only = false;

// The segment from P to a far end that may move closer (to the nearest
// crossing so far), as the trimming edge the general intersection takes,
// made only when a face needs it and again after the end moved.
class Segment {
public:
    explicit Segment(const double *P, const double *E) : P_(P)
    {
        for (int k = 0; k < 3; ++k)
            end_[k] = E[k];
    }
    ~Segment() { ks_db_te(&te_); }
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;

    // Whether a trimming edge can be made of it at all (its ends at least
    // KS_tol_dist apart, as the line constructor requires).
    bool makeable() const
    {
        const double len = std::sqrt(dist2(P_, end_));
        return len >= KS_tol_dist && std::isfinite(len);
    }
    const double *start() const { return P_; }
    const double *end() const { return end_; }
    void move_end(const double *E)
    {
        for (int k = 0; k < 3; ++k)
            end_[k] = E[k];
        ks_db_te(&te_);
    }
    // The trimming edge; null when memory runs out (or P and the end lie
    // within KS_tol_dist).
    ks_tedge *edge()
    {
        if (!te_)
            te_ = segment(P_, end_);
        return te_;
    }

private:
    const double *P_;
    double end_[3];
    ks_tedge *te_ = nullptr;
};

// The crossings of the segment with face g, each passed to visit(X, hits,
// side_in, side_out) with hits the crossing's hit ring (null for a crossing
// found in closed form) and the side codes of its first hit, until visit
// answers false.  Transversal crossings of a plane, a whole cylinder or a
// sphere away from the face's boundary are found in closed form,
// everything else by the general intersection with tolerance tol.  Try::decided, spoiled when
// the intersection failed (nothing visited then), no_memory.
template <typename Visit>
Try face_crossings(Segment &seg, ks_face *g, double tol, Visit visit)
{
    // A face whose box the segment passes far from is turned down at once
    // by the general intersection; the closed forms would first have to
    // recognise its surface.
    const ks_mmbox *gb = box3(g);
    const double w = 10.0 * std::max(std::fabs(tol), KS_tol_dist);
    const bool near = !gb || !gb->min || !gb->max || ks_q_box_line(gb, seg.start(), seg.end(), 3, w);
    if (!general_only && near) {
        double X[3];
        int side = 0;
        bool at_end = false;
        switch (ks::planar_segment_crossing(seg.start(), seg.end(), g, tol, X, &side, &at_end)) {
        case ks::ClosedForm::none:
            return Try::decided;
        case ks::ClosedForm::found:
            visit(X, nullptr, side, at_end ? 0 : -side);
            return Try::decided;
        case ks::ClosedForm::unsure:
            break;
        }
        ks::SegmentCrossing found[2];
        int n = 0;
        for (auto road : {ks::cylinder_segment_crossings, ks::sphere_segment_crossings}) {
            switch (road(seg.start(), seg.end(), g, tol, found, &n)) {
            case ks::ClosedForm::none:
                return Try::decided;
            case ks::ClosedForm::found:
                for (int i = 0; i < n; ++i) {
                    const ks::SegmentCrossing &c = found[i];
                    if (!visit(c.X, nullptr, c.side_in, c.at_end ? 0 : -c.side_in))
                        break;
                }
                return Try::decided;
            case ks::ClosedForm::unsure:
                break;
            }
        }
        // Free-form faces on polynomial B-spline surfaces.
        ks::SegmentCrossing many[ks::kPolynomialCrossingsMax];
        switch (ks::polynomial_segment_crossings(seg.start(), seg.end(), g, tol, many, &n)) {
        case ks::ClosedForm::none:
            return Try::decided;
        case ks::ClosedForm::found:
            for (int i = 0; i < n; ++i)
                if (!visit(many[i].X, nullptr, many[i].side_in, many[i].at_end ? 0 : -many[i].side_in))
                    break;
            return Try::decided;
        case ks::ClosedForm::unsure:
            break;
        }
    }
    ks_tedge *te = seg.edge();
    if (!te)
        return Try::no_memory;
    ks_tefxdp *ring = nullptr;
    int status = 0, err = 0;
    ks_x_te_face_eps(te, g, tol, &ring, &status, &err);
    for (ks_tefxdp *X = err == 0 ? ring : nullptr; X; X = X->next == ring ? nullptr : X->next) {
        ks_tefxd *h = X->tefxd;
        if (!visit(X->P, h, h ? h->side_in : 0, h ? h->side_out : 0))
            break;
    }
    ks_db_tefxdpl(&ring);
    return err != 0 ? Try::spoiled : Try::decided;
}

// One segment from P to Q (on `current`) against every face of the shell:
// the nearest crossing's side code gives *inside (before the outer flag
// is applied).
Try cast_from_point(const double *P, const double *Q, ks_face *target, ks_shell *shell, double tol, double on2,
                    int *inside, ks_face **spoiled)
{
    // Another face crossed within this of Q meets the target there (Q near
    // an edge, or where a face touches the target): which of the two the
    // segment enters first is not known.
    const double w = 10.0 * std::max(std::fabs(tol), KS_tol_dist);
    const double d0 = dist2(P, Q);
    Segment seg(P, Q);
    if (!seg.makeable())
        return Try::no_memory; // as when the segment could not be made
    double h = 2.0 * tol + d0;
    int answer = -1;
    Try result = Try::decided;
    // The segment's far end: Q, then the nearest deciding crossing so far.
    // A face whose box the segment cannot meet (widened by w) has no
    // crossing that matters and is not intersected at all, which keeps a
    // point's cost from growing with every face of a large shell.
    ks_face *g = shell->face0;
    long steps = 0;
    do {
        const ks_mmbox *gb = box3(g);
        if (gb && gb->min && gb->max && !ks_q_box_line(gb, P, seg.end(), 3, w)) {
            g = g->next;
            continue;
        }
        const Try got = face_crossings(seg, g, tol, [&](const double *XP, ks_tefxd *, int code, int) {
            if (g != target && dist2(XP, Q) < w * w) {
                *spoiled = g;
                result = Try::spoiled;
                return false;
            }
            const double d = dist2(XP, P);
            if (d < on2) {
                result = Try::on_shell;
                return false;
            }
            if (d < h) {
                if (code == 1 || code == 2) {
                    answer = 0;
                } else if (code < 0) {
                    answer = 1;
                } else {
                    // On or along the face, or not classified.
                    *spoiled = g;
                    result = Try::spoiled;
                    return false;
                }
                // Nothing beyond X matters any more.
                seg.move_end(XP);
                if (!seg.makeable()) {
                    result = Try::no_memory;
                    return false;
                }
                h = d;
            }
            return true;
        });
        if (got == Try::no_memory && result == Try::decided)
            result = Try::no_memory;
        else if (got == Try::spoiled && result == Try::decided) {
            // A crossing could be missing: the try cannot decide.
            *spoiled = g;
            result = Try::spoiled;
        }
        g = g->next;
    } while (result == Try::decided && g && g != shell->face0 && ++steps < kRingLimit);
    if (result == Try::decided && answer < 0)
        result = Try::spoiled; // not even the face at Q was met
    *inside = answer;
    return result;
}

// The crossings of the segment P -> E with the shell's faces, counted into
// *count: decided, or spoiled (*spoiled the face) where a crossing lies
// along or touches a face or sits on an edge shared by two faces (counted
// twice), so that no parity can be trusted; on_shell when a crossing lies
// within sqrt(on2) of P (on2 0: never).
Try count_crossings(const double *P, const double *E, ks_shell *shell, double on2, int *count, ks_face **spoiled)
{
    Segment seg(P, E);
    if (!seg.makeable())
        return Try::no_memory; // as when the segment could not be made
    int n = 0;
    Try result = Try::decided;
    // A face whose box the segment cannot meet (widened by ten times the
    // intersection's tolerance) has no crossing to count, and is not
    // intersected at all: the general intersection would turn it down at
    // many times the cost of the box test.
    const double tol = 10.0 * KS_tol_dist, w = 10.0 * tol;
    ks_face *g = shell->face0;
    long steps = 0;
    do {
        const ks_mmbox *gb = box3(g);
        if (gb && gb->min && gb->max && !ks_q_box_line(gb, P, E, 3, w)) {
            g = g->next;
            continue;
        }
        const Try got = face_crossings(seg, g, tol, [&](const double *XP, ks_tefxd *hits, int, int) {
            if (result != Try::decided)
                return false;
            if (on2 > 0.0 && dist2(XP, P) < on2) {
                result = Try::on_shell;
                return false;
            }
            ++n;
            long hs = 0;
            for (ks_tefxd *hit = hits; hit; hit = hit->next == hits || ++hs >= kRingLimit ? nullptr : hit->next)
                if (hit->side_in > 2 || hit->side_out > 2 || hit->bte) {
                    result = Try::spoiled;
                    return false;
                }
            return true;
        });
        if (got == Try::no_memory && result == Try::decided)
            result = Try::no_memory;
        else if (got == Try::spoiled)
            result = Try::spoiled;
        if (result == Try::spoiled)
            *spoiled = g;
        g = g->next;
    } while (result == Try::decided && g && g != shell->face0 && ++steps < kRingLimit);
    *count = n;
    return result;
}

// The start of a trimming edge on its face: the start of its 3D curve (its
// own or its twin's), or without one the surface point at the start of its
// p-curve.
bool edge_start(ks_face *f, ks_tedge *te, double *P)
{
    ks_curve *crv = ks_edge_of_te(te);
    if (crv) {
        if (!crv->bs0)
            return false;
        ks_q_crv_soe(crv, 0, P);
        return finite3(P);
    }
    double dom[2], uv[3] = {0.0, 0.0, 0.0};
    if (!te->pedge || !f->srf || ks_dom_def_crv(te->pedge, dom) != 0 || ks_eval1_0(dom[0], te->pedge, uv) < 0)
        return false;
    return ks_eval2_0(uv[0], uv[1], f->srf, P) >= 0 && finite3(P);
}

enum class Where { inside, outside, on };

// Where the shell S lies against the closed shell T, judged by sample
// points of S: the start of the first edge of S's first face's outer loop
// first, then the starts of every other edge, then a point inside each
// face.  Samples lying on T say nothing about the sides (shells that share
// a face or coincide), so they are passed over until one lies strictly
// inside or outside; `on` when every sample lies on T; false when S offers
// no sample at all.
bool locate(ks_shell *S, ks_shell *T, double tol, Where *where)
{
    ks_face *f0 = S->face0;
    if (!f0 || !f0->ob || !f0->ob->te0)
        return false;
    bool sampled = false;
    auto judge = [&](const double *P) {
        sampled = true;
        const int c = ks_q_pt_in_sh(P, T, tol);
        if (c == -1)
            return false;
        *where = c == 1 ? Where::inside : Where::outside;
        return true;
    };
    double P[3];
    ks_tedge *first = f0->ob->te0;
    if (edge_start(f0, first, P) && judge(P))
        return true;
    long steps = 0;
    ks_face *f = f0;
    do {
        ks_boundary *b = f->ob;
        long bs = 0;
        while (b) {
            ks_tedge *te = b->te0;
            long es = 0;
            while (te) {
                if (te != first && edge_start(f, te, P) && judge(P))
                    return true;
                te = te->next == b->te0 || ++es >= kRingLimit ? nullptr : te->next;
            }
            b = b->next == f->ob || ++bs >= kRingLimit ? nullptr : b->next;
        }
        f = f->next;
    } while (f && f != f0 && ++steps < kRingLimit);
    steps = 0;
    f = f0;
    do {
        double u = 0.0, v = 0.0;
        int flag = 0;
        if (f->srf && ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) != 0 &&
            ks_eval2_0(u, v, f->srf, P) >= 0 && finite3(P) && judge(P))
            return true;
        f = f->next;
    } while (f && f != f0 && ++steps < kRingLimit);
    if (!sampled)
        return false;
    *where = Where::on;
    return true;
}

// Whether S, one of whose samples lies strictly inside T, lies inside T as
// far as a point inside each of up to kConfirm faces of S spread over its
// ring can tell: none of them strictly outside T.  A solid that only
// touches T has no sample strictly inside it, but one that overlaps T
// without lying in it can offer one first; its other faces show it.
bool confirmed_inside(ks_shell *S, ks_shell *T, double tol)
{
    constexpr long kConfirm = 8;
    long n = 0;
    ks_face *f = S->face0;
    do {
        ++n;
        f = f->next;
    } while (f && f != S->face0 && n < kRingLimit);
    const long step = std::max(1L, n / kConfirm);
    f = S->face0;
    for (long i = 0; i < n && f; ++i, f = f->next) {
        if (i % step != 0)
            continue;
        double u = 0.0, v = 0.0, P[3];
        int flag = 0;
        if (!f->srf || ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 ||
            ks_eval2_0(u, v, f->srf, P) < 0 || !finite3(P))
            continue;
        if (ks::classify_point(P, T, tol, KS_tol_dist) == ks::PointSide::outside)
            return false;
    }
    return true;
}

} // namespace

namespace ks {

ks_tedge *segment_edge(const double *A, const double *B)
{
    ks_curve *c = ks_crv_line_2pt(A, B, 3);
    if (!c)
        return nullptr;
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, c, 0.0, 0, -1, 1, nullptr, 0.0, nullptr);
    if (!te)
        ks_db_crv(&c);
    return te;
}

PointSide classify_point(const double *P, ks_shell *shell, double tol, double on_dist)
{
    if (!shell || !shell->face0 || !finite3(P) || !std::isfinite(tol) || !std::isfinite(on_dist))
        return PointSide::undecided;
    const ks_mmbox *box = ks_box(shell);
    if (!box || !box->min || !box->max)
        return PointSide::undecided;
    // Outside the box by more than the tolerance is outside; a point just
    // outside the box may still lie on a face within it (a solid placed
    // within tolerance of another), which the segments below decide.
    const double w = std::max({std::fabs(tol), KS_tol_dist, on_dist});
    if (!ks_box_pt_eps2(box, P, w * w, 3))
        return PointSide::outside;
    if (ks_n_sh_null_twin(shell, 1) > 0)
        return PointSide::undecided;
    const double on2 = std::max(on_dist * on_dist, KS_tol_dist2);
    ks_face *current = nearest_face(shell, P);
    for (int k = 0; k <= kTries; ++k) {
        double uv[2];
        ks_face *f = inside_point(current, uv);
        if (!f)
            return PointSide::undecided;
        current = f;
        double Q[3];
        if (ks_eval2_0(uv[0], uv[1], f->srf, Q) < 0 || !finite3(Q)) {
            current = restart_face(current, current);
            continue;
        }
        if (dist2(P, Q) < on2)
            return PointSide::on; // P lies on the face, inside its trimming
        int inside = -1;
        ks_face *spoiled = current;
        switch (cast_from_point(P, Q, f, shell, tol, on2, &inside, &spoiled)) {
        case Try::decided:
            return (shell->outer < 0 ? 1 - inside : inside) ? PointSide::inside : PointSide::outside;
        case Try::on_shell:
            return PointSide::on;
        case Try::no_memory:
            return PointSide::no_memory;
        case Try::spoiled:
            current = restart_face(spoiled, current);
            break;
        }
    }
    return PointSide::undecided;
}

bool general_crossings_only(bool on)
{
    const bool was = general_only;
    general_only = on;
    return was;
}

PointSide side_by_parity(const double *P, ks_shell *shell, const double *E, double on_dist)
{
    if (!shell || !shell->face0 || !finite3(P) || !finite3(E) || ks_n_sh_null_twin(shell, 1) > 0)
        return PointSide::undecided;
    int n = 0;
    ks_face *spoiled = nullptr;
    switch (count_crossings(P, E, shell, std::max(on_dist * on_dist, KS_tol_dist2), &n, &spoiled)) {
    case Try::decided:
        return n % 2 ? PointSide::inside : PointSide::outside;
    case Try::on_shell:
        return PointSide::on;
    case Try::no_memory:
        return PointSide::no_memory;
    default:
        return PointSide::undecided;
    }
}

} // namespace ks

extern "C" {

int ks_q_pt_in_sh(const double *P, ks_shell *shell, double tol)
{
    switch (ks::classify_point(P, shell, tol, KS_tol_dist)) {
    case ks::PointSide::inside:
        return 1;
    case ks::PointSide::on:
        return -1;
    default:
        return 0;
    }
}

void ks_sh_set_outer(ks_shell *shell)
{
    if (!shell)
        return;
    if (!shell->face0 || ks_n_sh_null_twin(shell, 1) > 0) {
        shell->outer = 0;
        return;
    }
    if (shell->outer != 0)
        return;
    const ks_mmbox *box = ks_box(shell);
    if (!box || !box->min || !box->max)
        return;
    const double dx = box->max[0] - box->min[0], dy = box->max[1] - box->min[1],
                 dz = box->max[2] - box->min[2];
    const double reach = 1.2 * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(reach))
        return;
    ks_face *current = nearest_face(shell, box->max);
    for (int k = 0; k < kTries; ++k) {
        double uv[2];
        ks_face *f = inside_point(current, uv);
        if (!f)
            return;
        current = f;
        double P[3], N[3];
        if (ks_eval2_0normal(uv[0], uv[1], f->srf, 1, P, N) < 0 || !finite3(P) || !finite3(N)) {
            current = restart_face(current, current);
            continue;
        }
        const double s = f->flipnorm ? -reach : reach;
        const double E[3] = {P[0] + s * N[0], P[1] + s * N[1], P[2] + s * N[2]};
        int count = 0;
        ks_face *spoiled = current;
        switch (count_crossings(P, E, shell, 0.0, &count, &spoiled)) {
        case Try::decided:
            shell->outer = count > 0 && count % 2 == 0 ? -1 : 1;
            return;
        case Try::no_memory:
            return; // not known yet: a later call tries again
        case Try::on_shell:
        case Try::spoiled:
            current = restart_face(spoiled, current);
            break;
        }
    }
    shell->outer = 2;
}

int ks_q_sh_in_sh(ks_shell *A, ks_shell *B, double tol)
{
    if (!A || !B)
        return 0;
    const ks_mmbox *ba = ks_box(A), *bb = ks_box(B);
    if (!ba || !bb || !ba->min || !bb->min || !ks_box_Xover(ba, bb, 0.0, 3))
        return 0;
    // The samples are cast at faces whose loops may be as built (a disc
    // bounded by one whole-circle edge): the ray tests of the parameter
    // plane would put a point on such a face outside it, and a sample on
    // the face a solid stands on would read as inside.  Prepared for the
    // query and put back as they came.
    int err = 0;
    ks::loop_preparation prepared(A, B, &err);
    if (err != 0)
        return 0;
    Where a = Where::outside, b = Where::outside;
    if (!locate(A, B, tol, &a))
        return 0;
    if (a == Where::inside)
        return confirmed_inside(A, B, tol) ? 2 : 0;
    if (!locate(B, A, tol, &b))
        return 0;
    if (b == Where::inside)
        return confirmed_inside(B, A, tol) ? 1 : 0;
    // Every sample of one shell on the other: its boundary lies on the
    // other's, so it lies inside unless the other reaches inside it too.
    // Shells that lie on each other entirely coincide: A inside B.
    if (a == Where::on)
        return 2;
    if (b == Where::on)
        return 1;
    return 0;
}

} // extern "C"
