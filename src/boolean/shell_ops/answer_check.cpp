// The check a shell boolean's answer passes before it is given.  The
// pipeline that cuts and trims faces can end in a closed, sound-looking
// shell that is still not the union, intersection or difference of the
// operands (a lost piece, a face kept on the wrong side).  Nothing here
// looks at how the answer was made: the result must pass the library's
// check, hold the volume the operation allows, and put each sample point on
// the side the operation gives it from its sides in A and B.
#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/face_measure_internal.h"
#include "boolean/shell_ops/result_soundness_internal.h"
#include "boolean/shell_ops/unchanged_faces_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "topology/records/loop_preparation_internal.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"
#include "object/point/box.h"
#include "topology/classification/shell_containment.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/records/topology_queries.h"

namespace {

std::atomic<bool> check_answers{true};

constexpr long kRingLimit = 1L << 26;

// Cells of the grid spread over the operands' common box, per axis.
constexpr int kGrid = 3;

// Edge crossings kept per pair of operands: each costs the result one
// classification, so a pair whose edges cross the other's faces thousands
// of times is checked at the first of them.
constexpr int kMaxCrossings = 256;

template <class F> void each_face(ks_shell *s, F f)
{
    ks::ring_each(s->face0, f);
}

double box_diagonal(const ks_mmbox *b)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += (b->max[k] - b->min[k]) * (b->max[k] - b->min[k]);
    return std::sqrt(s);
}

// The sign a face's share takes in its shell's volume: its flipnorm and
// the shell's outer flag each turn it over.
double face_sign(const ks_shell *shell, const ks_face *f)
{
    return (f->flipnorm != 0) != (shell->outer < 0) ? -1.0 : 1.0;
}

// One loop's share about O, in its surface's own orientation.
bool measure_loop_share(ks_face *f, ks_boundary *b, const double *O, double abs_tol, ks::LoopShare &share)
{
    const ks::LoopMeasure lm = ks::measure_loop(f, b, O, abs_tol);
    if (!lm.known)
        return false;
    const double turn = f->flipnorm ? -1.0 : 1.0;
    share = {b, turn * lm.volume, lm.area, lm.error, {turn * lm.varea[0], turn * lm.varea[1], turn * lm.varea[2]}};
    return true;
}

// The loops of a face, once each.
template <class F> void each_loop(ks_face *f, F fn)
{
    ks_boundary *b = f->ob;
    long steps = 0;
    while (b) {
        fn(b);
        b = b->next == f->ob || ++steps >= kRingLimit ? nullptr : b->next;
    }
}

// The outward unit normal of the face at (u, v), and the surface point.
bool outward_normal(ks_face *f, int outer, double u, double v, double *P, double *N)
{
    double Su[3], Sv[3];
    if (!f->srf || ks_eval_srf_1(u, v, f->srf, P, Su, Sv) < 0)
        return false;
    double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false; // a pole: no direction to step off the face
    const double s = ((f->flipnorm != 0) != (outer < 0) ? -1.0 : 1.0) / l;
    for (int k = 0; k < 3; ++k)
        N[k] = s * n[k];
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Points nearer to a shell than this say nothing: the result's faces may
// lie that far from the operands' where the cuts approximate.
double near_distance(double tol)
{
    return 10.0 * std::max(std::fabs(tol), KS_tol_dist);
}

bool inside_for(ks::BooleanOp op, bool a, bool b)
{
    switch (op) {
    case ks::BooleanOp::unite:
        return a || b;
    case ks::BooleanOp::intersect:
        return a && b;
    default:
        return a && !b;
    }
}

// The side of P in S confirmed by another road: the parity of crossings of
// segments from P out of the shell's box along +x, +y and +z, all three
// decided and agreeing.  A segment that grazes a face can miss a pair of
// crossings, so one classification alone does not condemn an answer.
bool confirmed_side(const double *P, ks_shell *S, double near, bool *inside)
{
    const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(S));
    if (!b || !b->min || !b->max)
        return false;
    const double reach = 0.1 * box_diagonal(b) + 100.0 * near;
    int votes[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        double E[3] = {P[0], P[1], P[2]};
        E[k] = std::max(P[k], b->max[k]) + reach;
        const ks::PointSide r = ks::side_by_parity(P, S, E, near);
        if (r != ks::PointSide::inside && r != ks::PointSide::outside)
            return false;
        ++votes[r == ks::PointSide::inside];
    }
    if (votes[0] && votes[1])
        return false;
    *inside = votes[1] > 0;
    return true;
}

// The side in S of P, a point stepped off a face along the unit direction
// D: by the parity of the crossings of the segment from P on along D out of
// S's box.  The segment leaves the face it stepped off behind at once and
// meets the other faces mostly across, where the closed forms decide it;
// the cast of classify_point aims at a point inside the nearest face, and
// from a point just off a face that runs along the face, under the new
// edges that bound it, where only the general edge/face intersection
// decides.  Outside S's box as classify_point has it; classify_point
// where the parity does not decide (the segment runs along or touches a
// face, or passes an edge).
ks::PointSide side_off_face(const double *P, const double *D, ks_shell *S, double tol, double near)
{
    const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(S));
    if (b && b->min && b->max) {
        const double w = std::max({std::fabs(tol), KS_tol_dist, near});
        if (!ks_box_pt_eps2(b, P, w * w, 3))
            return ks::PointSide::outside;
        double reach = 0.0;
        for (int k = 0; k < 3; ++k)
            reach += std::max((P[k] - b->min[k]) * (P[k] - b->min[k]), (P[k] - b->max[k]) * (P[k] - b->max[k]));
        reach = std::sqrt(reach) + 100.0 * near;
        const double E[3] = {P[0] + reach * D[0], P[1] + reach * D[1], P[2] + reach * D[2]};
        if (std::isfinite(reach)) {
            const ks::PointSide r = ks::side_by_parity(P, S, E, near);
            if (r == ks::PointSide::inside || r == ks::PointSide::outside || r == ks::PointSide::no_memory)
                return r;
        }
    }
    return ks::classify_point(P, S, tol, near);
}

// Whether a face of R holds P at one of the parameters uv (P's parameters
// on the operands' faces): R's faces lie on the operands' surfaces, so a
// face of R through P is mostly found so, without a segment cast.  False
// says nothing.
bool on_face_of(ks_shell *R, const double *P, const double (*uv)[2], int n, double near)
{
    bool found = false;
    each_face(R, [&](ks_face *g) {
        const ks_mmbox *b = found || !g->srf ? nullptr : ks_box(reinterpret_cast<ks_ob *>(g));
        if (!b || !b->min || !b->max || !ks_box_pt_eps2(b, P, near * near, 3))
            return;
        for (int i = 0; i < n && !found; ++i) {
            double S[3];
            if (ks_eval_srf_0(uv[i][0], uv[i][1], g->srf, S) < 0)
                continue;
            const double d[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
            int flag = 0;
            found = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= near * near &&
                    ks_q_f_uv_act(g, uv[i][0], uv[i][1], &flag) != 0;
        }
    });
    return found;
}

// The operands' trimming edges prepared for the point/face tests while the
// check works on them, and put back as they came when it ends, so that
// operands as built (a disc bounded by one whole-circle edge) are sampled
// and classified as the same operands prepared are.  A preparation that
// fails leaves them as they came.
struct PreparedForCheck {
    int err = 0;
    ks::loop_preparation loops;
    PreparedForCheck(ks_shell *A, ks_shell *B) : loops(A, B, &err) {}
};

double norm3(const double *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Every trimming edge of the shell that holds its 3-D curve, with a twin:
// each edge between two faces once.
template <class F> void each_edge(ks_shell *s, F f)
{
    each_face(s, [&](ks_face *face) {
        ks_boundary *b = face->ob;
        long bs = 0;
        while (b) {
            ks_tedge *te = b->te0;
            long es = 0;
            while (te) {
                if (te->edge && te->twin && te->twin->owner && te->twin->owner->owner)
                    f(face, te);
                te = te->next == b->te0 || ++es >= kRingLimit ? nullptr : te->next;
            }
            b = b->next == face->ob || ++bs >= kRingLimit ? nullptr : b->next;
        }
    });
}

// A side code of a crossing that passes strictly from one side of the face
// to the other.
bool strict_side(int code)
{
    return code == 1 || code == 2 || code == -1 || code == -2;
}

// The points where the edges of X cross the faces of Y from one side to the
// other (in a face or at its edge), with the points around each (see
// EdgeCrossing), into set.crossings.  A crossing that touches or runs along
// a face says nothing and is passed over.  False when memory runs out.
// The crossing p of the edge te (between the faces f1 and f2 of X) with the
// face h of Y, with the points around it, into set.crossings when it passes
// strictly from one side of the face to the other (in the face or at its
// edge).  A crossing that touches or runs along the face says nothing and
// is passed over.  False when memory runs out.
bool add_crossing(ks_tedge *te, ks_face *f1, ks_face *f2, ks_shell *X, ks_face *h, ks_shell *Y, const ks_tefxdp *p,
                  double near, double step, ks::SampleSet &set)
{
    bool clean = p->tefxd != nullptr;
    long hs = 0;
    for (const ks_tefxd *x = p->tefxd; x && clean; x = x->next == p->tefxd || ++hs >= kRingLimit ? nullptr : x->next)
        clean = strict_side(x->side_in) && strict_side(x->side_out) && (x->side_in > 0) != (x->side_out > 0);
    // The edge's way D, the way out of X there M (the bisector of the
    // outward normals of the faces on either side) and the face's normal
    // Nh.  A step along the edge passes to the other side of the face; the
    // step into or out of X is kept small beside it (by the sine of the
    // crossing angle), so that the four points keep to their quarters
    // however flat the crossing.
    double Q[3], D[3], P1[3], N1[3], P2[3], N2[3], Ph[3], Nh[3];
    if (!clean || ks_eval_crv_1(p->t, reinterpret_cast<ks_ob *>(te->edge), Q, D) < 0 ||
        !outward_normal(f1, X->outer, p->uv[0], p->uv[1], P1, N1) ||
        !outward_normal(f2, X->outer, p->uv_twin[0], p->uv_twin[1], P2, N2) ||
        !outward_normal(h, Y->outer, p->tefxd->uv[0], p->tefxd->uv[1], Ph, Nh))
        return true;
    const double M[3] = {N1[0] + N2[0], N1[1] + N2[1], N1[2] + N2[2]};
    const double lD = norm3(D), lM = norm3(M);
    if (!(lD > 0.0) || !(lM > 1e-6) || !std::isfinite(lD) || !std::isfinite(lM))
        return true;
    const double sine = std::fabs(D[0] * Nh[0] + D[1] * Nh[1] + D[2] * Nh[2]) / lD;
    const double side = 0.5 * step * sine;
    if (!(sine > 0.05) || side < 2.0 * near)
        return true; // the edge runs too near along the face
    ks::EdgeCrossing c;
    for (int k = 0; k < 3; ++k)
        c.P[k] = p->P[k];
    const double *uv[3] = {p->uv, p->uv_twin, p->tefxd->uv};
    for (int k = 0; k < 3; ++k) {
        c.uv[k][0] = uv[k][0];
        c.uv[k][1] = uv[k][1];
    }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                c.around[2 * i + j][k] = c.P[k] + (i ? -step : step) * D[k] / lD + (j ? side : -side) * M[k] / lM;
    return set.crossings.push_back(c);
}

// The points where the edges of X cross the faces of Y from one side to the
// other, with the points around each (see EdgeCrossing), into
// set.crossings.  False when memory runs out.
bool edge_crossings(ks_shell *X, ks_shell *Y, double tol, double near, double step, ks::SampleSet &set)
{
    bool memory = true;
    const double xtol = std::max(std::fabs(tol), KS_tol_dist);
    each_edge(X, [&](ks_face *f1, ks_tedge *te) {
        if (!memory || set.crossings.size() >= kMaxCrossings)
            return;
        ks_face *f2 = te->twin->owner->owner;
        const ks_mmbox *eb = ks_box(reinterpret_cast<ks_ob *>(te->edge));
        each_face(Y, [&](ks_face *h) {
            if (!memory || set.crossings.size() >= kMaxCrossings)
                return;
            const ks_mmbox *hb = ks_box(reinterpret_cast<ks_ob *>(h));
            if (eb && eb->min && eb->max && hb && hb->min && hb->max && !ks_box_Xover(eb, hb, near, 3))
                return;
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, h, xtol, &ring, &status, &err);
            for (ks_tefxdp *p = ring; p && memory; p = p->next == ring ? nullptr : p->next)
                memory = add_crossing(te, f1, f2, X, h, Y, p, near, step, set);
            ks_db_tefxdpl(&ring);
        });
    });
    return memory;
}

enum class FateKind { known, sample, no_memory };

// The sample points of a pair of operands: their near distance and the
// step off a face, from the size of both.
struct OperandSampler {
    ks_shell *A, *B;
    double tol, near = 0.0, step = 0.0;
    bool ok = false;
    OperandSampler(ks_shell *a, ks_shell *b, double t) : A(a), B(b), tol(t)
    {
        near = near_distance(t);
        const ks_mmbox *bA = ks_box(A), *bB = ks_box(B);
        if (!bA || !bB || !bA->min || !bB->min || !bA->max || !bB->max)
            return;
        double D = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double w = std::max(bA->max[k], bB->max[k]) - std::min(bA->min[k], bB->min[k]);
            D += w * w;
        }
        D = std::sqrt(D);
        step = std::max(10.0 * near, 1e-3 * D);
        ok = std::isfinite(D);
    }

    // P with its sides in A and B into points; one of them may be known
    // already (known 0 for A, 1 for B, -1 neither).  A point on or near a
    // shell, or undecided, is left out.  False when memory runs out.
    bool take(const double *P, int known, bool side, zm::vector<ks::SamplePoint> &points, ks_face *face = nullptr,
              const double *uv = nullptr, int way = 0, const double *D = nullptr) const
    {
        const ks::PointSide given = side ? ks::PointSide::inside : ks::PointSide::outside;
        const ks::PointSide a = known == 0 ? given : ks::classify_point(P, A, tol, near);
        const bool decided = a == ks::PointSide::inside || a == ks::PointSide::outside;
        const ks::PointSide b = known == 1 ? given : decided ? ks::classify_point(P, B, tol, near) : a;
        if (a == ks::PointSide::no_memory || b == ks::PointSide::no_memory)
            return false;
        if (!decided || (b != ks::PointSide::inside && b != ks::PointSide::outside))
            return true;
        return points.push_back({{P[0], P[1], P[2]},
                                 a == ks::PointSide::inside,
                                 b == ks::PointSide::inside,
                                 face,
                                 {uv ? uv[0] : 0.0, uv ? uv[1] : 0.0},
                                 way,
                                 {D ? D[0] : 0.0, D ? D[1] : 0.0, D ? D[2] : 0.0}});
    }

    // Both sides of the face f of S (A or B), a step off a point inside it:
    // their side in S is the step's (a point that lies elsewhere, in a part
    // of S thinner than the step, disagrees with R at most, and the
    // confirmation of its sides clears it).
    //
    // fit: the step shrinks where S is thinner than it, until the point
    // lies on the step's side of S.  A settlement needs the points inside
    // a thin part: a flat dish a thousandth as thick as it is wide, sunk
    // into the other operand, has every point a full step inside it lying
    // beyond its other face, outside it, and no other sample falls into
    // it (the grid's cells are the common box's, a tilted dish's box is
    // no thinner than it is wide), so the common part it holds would go
    // unseen.
    bool face_points(ks_shell *S, ks_face *f, zm::vector<ks::SamplePoint> &points, bool fit = false) const
    {
        double u = 0.0, v = 0.0, P[3], N[3];
        int flag = 0;
        if (ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 || !outward_normal(f, S->outer, u, v, P, N))
            return true;
        const double uv[2] = {u, v};
        for (double side : {1.0, -1.0}) {
            double h = step, Q[3];
            for (;;) {
                for (int k = 0; k < 3; ++k)
                    Q[k] = P[k] + side * h * N[k];
                if (!fit)
                    break;
                const ks::PointSide own = ks::classify_point(Q, S, tol, near);
                if (own == ks::PointSide::no_memory)
                    return false;
                if (own == (side < 0.0 ? ks::PointSide::inside : ks::PointSide::outside))
                    break;
                // Off the step's side (or undecided): nearer the face, down
                // to ten near distances, where the point is left out.
                h *= 0.125;
                if (h < 10.0 * near)
                    break;
            }
            if (h < 10.0 * near)
                continue;
            const double D[3] = {side * N[0], side * N[1], side * N[2]};
            if (!take(Q, S == A ? 0 : 1, side < 0.0, points, f, uv, side > 0.0 ? 1 : -1, D))
                return false;
        }
        return true;
    }

    // The fate of the face f of one operand when no face of the other comes
    // near it: known with the side of a point inside it in the other;
    // sample when a face of the other comes near, or the side is not
    // decided.
    FateKind fate(ks_face *f, bool of_b, ks_shell *other, ks::FaceFate &out) const
    {
        const ks_mmbox *fb = f->srf ? ks_box(reinterpret_cast<ks_ob *>(f)) : nullptr;
        if (!fb || !fb->min || !fb->max)
            return FateKind::sample;
        bool apart = true;
        each_face(other, [&](ks_face *h) {
            if (!apart)
                return;
            const ks_mmbox *hb = ks_box(reinterpret_cast<ks_ob *>(h));
            apart = hb && hb->min && hb->max && !ks_box_Xover(fb, hb, near, 3);
        });
        double u = 0.0, v = 0.0;
        int flag = 0;
        if (!apart || ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 ||
            ks_eval_srf_0(u, v, f->srf, out.P) < 0 || !std::isfinite(out.P[0]) || !std::isfinite(out.P[1]) ||
            !std::isfinite(out.P[2]))
            return FateKind::sample;
        const ks::PointSide side = ks::classify_point(out.P, other, tol, near);
        if (side == ks::PointSide::no_memory)
            return FateKind::no_memory;
        if (side != ks::PointSide::inside && side != ks::PointSide::outside)
            return FateKind::sample;
        out.face = f;
        out.index = 0;
        out.of_b = of_b;
        out.in_other = side == ks::PointSide::inside;
        return FateKind::known;
    }
};

// A face of R on the surface of a face of an operand (0 A, 1 B): that face
// itself, or a piece of it.
struct Holder {
    ks_face *operand_face, *r_face;
    int operand;
};

// Whether the operation turns an operand's faces over (B's in a
// difference).
bool turned(ks::BooleanOp op, int operand)
{
    return operand == 1 && op == ks::BooleanOp::subtract;
}

// Whether the face of R holds the point at uv of the operand face's surface
// (inside its trimming, not on it), bounding R on the side the operation
// turns that operand's faces to.
bool holds(ks::BooleanOp op, ks_shell *R, ks_shell *A, ks_shell *B, const Holder &h, const double *uv)
{
    if (h.operand < 0)
        return false;
    ks_shell *X = h.operand == 1 ? B : A;
    if (ks::faces_inward(R, h.r_face) != (ks::faces_inward(X, h.operand_face) != turned(op, h.operand)))
        return false;
    int flag = 0;
    return ks_q_f_uv_act(h.r_face, uv[0], uv[1], &flag) == 1 && flag == 0;
}

// Whether the operation keeps a face of one operand (of_b) that lies wholly
// inside (in_other) or outside the other.
bool kept_for(ks::BooleanOp op, bool of_b, bool in_other)
{
    switch (op) {
    case ks::BooleanOp::unite:
        return !in_other;
    case ks::BooleanOp::intersect:
        return in_other;
    default:
        return of_b ? in_other : !in_other;
    }
}

} // namespace

namespace ks {

void set_answer_check_for_bench(bool on)
{
    check_answers.store(on, std::memory_order_relaxed);
}

bool answer_check_on()
{
    return check_answers.load(std::memory_order_relaxed);
}

double loop_tolerance(const ks_mmbox *box, const double O[3], double tol)
{
    if (!box || !box->min || !box->max)
        return -1.0;
    const double D = box_diagonal(box);
    double far = 0.0;
    for (int k = 0; k < 3; ++k)
        far = std::max({far, std::fabs(box->min[k] - O[k]), std::fabs(box->max[k] - O[k])});
    const double L = std::max(D, far);
    const double t = 0.1 * std::max({std::fabs(tol), KS_tol_dist, 1e-12 * L}) * D * L;
    return std::isfinite(t) && std::isfinite(O[0]) && std::isfinite(O[1]) && std::isfinite(O[2]) ? t : -1.0;
}

ShellMeasure measure_shell(ks_shell *shell)
{
    const ks_mmbox *box = shell ? ks_box(shell) : nullptr;
    if (!box || !box->min || !box->max || !shell->face0)
        return ShellMeasure();
    double O[3];
    ks_pt_mid_box(box, O, 3);
    return measure_shell_about(shell, O, loop_tolerance(box, O, KS_tol_dist));
}

ShellMeasure measure_shell_about(ks_shell *shell, const double O[3], double abs_tol)
{
    ShellMeasure m;
    if (!shell || !shell->face0 || !O || !(abs_tol >= 0.0) || !std::isfinite(abs_tol))
        return m;
    for (int k = 0; k < 3; ++k)
        m.O[k] = O[k];
    m.abs_tol = abs_tol;
    double vol = 0.0;
    bool ok = true;
    each_face(shell, [&](ks_face *f) {
        double volume = 0.0, area = 0.0;
        ok = ok && f->ob; // a face without a loop bounds nothing that can be measured
        each_loop(f, [&](ks_boundary *b) {
            LoopShare share;
            if (!ok || !measure_loop_share(f, b, O, abs_tol, share) || !m.loops.push_back(share)) {
                ok = false;
                return;
            }
            volume += share.volume;
            area += share.area;
            m.error += share.error;
        });
        vol += face_sign(shell, f) * volume;
        m.area += std::fabs(area);
    });
    m.volume = vol;
    m.known = ok && std::isfinite(m.volume) && std::isfinite(m.area) && std::isfinite(m.error);
    if (!m.known)
        return ShellMeasure();
    return m;
}

bool sample_operands(ks_shell *A, ks_shell *B, double tol, SampleSet &set)
{
    return sample_operands(A, B, tol, set, true, true);
}

bool sample_operands(ks_shell *A, ks_shell *B, double tol, SampleSet &set, bool grid, bool crossings)
{
    set.points.clear();
    if (crossings)
        set.crossings.clear();
    set.fates.clear();
    PreparedForCheck prepared(A, B);
    const ks_mmbox *bA = ks_box(A), *bB = ks_box(B);
    if (!bA || !bB || !bA->min || !bB->min)
        return true; // nothing to sample against
    const OperandSampler sampler(A, B, tol);
    if (!sampler.ok)
        return true;
    bool memory = true;
    // A face that no face of the other operand comes near lies wholly on one
    // side of it: one point inside it, classified against the other, says
    // which, and the answer must keep or drop the face whole.  Every other
    // face is sampled on both sides, a step off a point inside it.
    for (ks_shell *S : {A, B}) {
        ks_shell *other = S == A ? B : A;
        int index = 0;
        each_face(S, [&](ks_face *f) {
            const int i = index++;
            if (!memory)
                return;
            FaceFate fate;
            const FateKind kind = sampler.fate(f, S == B, other, fate);
            if (kind == FateKind::no_memory) {
                memory = false;
            } else if (kind == FateKind::known) {
                fate.index = i;
                memory = set.fates.push_back(fate);
            } else {
                memory = sampler.face_points(S, f, set.points, grid);
            }
        });
    }
    // A grid over the common box (the whole box of both when they do not
    // overlap), its points off the centres of the cells by irrational
    // fractions so that they do not line up with the faces of boxes.
    double lo[3], hi[3], clo[3], chi[3];
    bool common = true;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(bA->min[k], bB->min[k]);
        hi[k] = std::max(bA->max[k], bB->max[k]);
        clo[k] = std::max(bA->min[k], bB->min[k]);
        chi[k] = std::min(bA->max[k], bB->max[k]);
        common = common && clo[k] < chi[k];
    }
    if (!common)
        for (int k = 0; k < 3; ++k) {
            clo[k] = lo[k];
            chi[k] = hi[k];
        }
    static const double shift[3] = {0.1180339887, 0.2320508076, 0.4142135624};
    for (int i = 0; i < kGrid && memory && grid; ++i)
        for (int j = 0; j < kGrid && memory; ++j)
            for (int l = 0; l < kGrid && memory; ++l) {
                const int idx[3] = {i, j, l};
                double P[3];
                for (int k = 0; k < 3; ++k)
                    P[k] = clo[k] + (chi[k] - clo[k]) * (idx[k] + 0.3 + 0.4 * shift[k]) / kGrid;
                memory = sampler.take(P, -1, false, set.points);
            }
    return memory && (!crossings || (edge_crossings(A, B, tol, sampler.near, sampler.step, set) &&
                                     edge_crossings(B, A, tol, sampler.near, sampler.step, set)));
}

bool crossings_from_run(const ks_tefxdh *list, ks_shell *X, ks_shell *Y, double tol, SampleSet &set)
{
    const OperandSampler sampler(X, Y, tol);
    if (!sampler.ok || !list)
        return true;
    const ks_tefxde *e0 = list->tefxde;
    long es = 0;
    for (const ks_tefxde *e = e0; e; e = e->next == e0 || ++es >= kRingLimit ? nullptr : e->next) {
        ks_tedge *te = e->te;
        if (!te || !te->edge || !te->owner || !te->owner->owner || !te->twin || !te->twin->owner ||
            !te->twin->owner->owner)
            continue;
        long ps = 0;
        for (ks_tefxdp *p = e->tefxdp; p; p = p->next == e->tefxdp || ++ps >= kRingLimit ? nullptr : p->next) {
            if (set.crossings.size() >= kMaxCrossings)
                return true;
            if (p->tefxd && p->tefxd->face &&
                !add_crossing(te, te->owner->owner, te->twin->owner->owner, X, p->tefxd->face, Y, p, sampler.near,
                              sampler.step, set))
                return false;
        }
    }
    return true;
}

namespace {

// The volume bounds of R, taken as differences: VR - VA is the shares of
// what R holds that A does not less the shares of what A holds that R
// does not, so a face or loop R holds unchanged from A drops out of it
// exactly and is never integrated for it.  Each loop is integrated once,
// about A's measure origin, or taken from an operand's measure about it.
class VolumeBounds {
public:
    VolumeBounds(ks::BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R, const zm::vector<FaceMatch> &matches,
                 const zm::vector<LoopMatch> &same_loops, const ShellMeasure &mA, const ShellMeasure &mB)
        : op_(op), A_(A), B_(B), R_(R), matches_(matches), same_loops_(same_loops), mA_(mA), mB_(mB)
    {
    }

    // kAnswerAgrees, kAnswerVolume or kAnswerNoMemory; agrees also when a
    // loop cannot be integrated (the bounds then say nothing).
    int check(double tol)
    {
        if (!sources())
            return ks::kAnswerNoMemory;
        // The quantities each operation bounds: VR - VA, VR - VB and the
        // whole volumes.  The third bound of a union takes the whole volume
        // of the operand with fewer faces; VR >= 0 says something only
        // when R holds nothing of the operands (else its sides are theirs,
        // which the library's check of the changed faces keeps consistent).
        const bool b_smaller = faces(B_) <= faces(A_);
        struct Bound {
            Quantity q[2];
            double sign[2];
            bool upper; // sum <= w, else sum >= -w
        };
        Bound bounds[3];
        int n = 0;
        switch (op_) {
        case ks::BooleanOp::unite:
            bounds[n++] = {{Quantity::r_less_a, Quantity::none}, {1, 0}, false};
            bounds[n++] = {{Quantity::r_less_b, Quantity::none}, {1, 0}, false};
            bounds[n++] = b_smaller ? Bound{{Quantity::r_less_a, Quantity::b}, {1, -1}, true}
                                    : Bound{{Quantity::r_less_b, Quantity::a}, {1, -1}, true};
            break;
        case ks::BooleanOp::intersect:
            bounds[n++] = {{Quantity::r_less_a, Quantity::none}, {1, 0}, true};
            bounds[n++] = {{Quantity::r_less_b, Quantity::none}, {1, 0}, true};
            if (!shared_)
                bounds[n++] = {{Quantity::r, Quantity::none}, {1, 0}, false};
            break;
        default:
            bounds[n++] = {{Quantity::r_less_a, Quantity::none}, {1, 0}, true};
            bounds[n++] = {{Quantity::r_less_a, Quantity::b}, {1, 1}, false};
            if (!shared_)
                bounds[n++] = {{Quantity::r, Quantity::none}, {1, 0}, false};
            break;
        }
        // The loops the bounds need, integrated once each.
        bool memory = true;
        for (int i = 0; i < n; ++i)
            for (Quantity q : bounds[i].q)
                terms(q, [&](ks_face *f, ks_boundary *b, double) { memory = memory && need_.push_back({b, f}); });
        if (!memory)
            return ks::kAnswerNoMemory;
        const double t = std::max(std::fabs(tol), KS_tol_dist);
        // The sums of a bound: {volume, area, error estimate}.
        const auto sums = [&](const Bound &bound, double out[3]) {
            out[0] = out[1] = out[2] = 0.0;
            for (int j = 0; j < 2; ++j)
                terms(bound.q[j], [&](ks_face *, ks_boundary *b, double coef) {
                    const LoopShare *s = share(b);
                    out[0] += bound.sign[j] * coef * s->volume;
                    out[1] += std::fabs(s->area);
                    out[2] += s->error;
                });
        };
        // Most bounds hold by far more than the loops' tolerance: the loops
        // integrated coarsely first, and where every bound holds even at the
        // far end of the coarse errors, the fine integrals could not say
        // otherwise.  Else the fine ones decide, as if there had been no
        // coarse pass.
        // The faces of a closed shell close: their vector areas add up to
        // none, and R's less A's (what r_less_a sums) to A's, none as
        // well.  Faces that do not close leave a volume that hangs on the
        // point it is taken about, by a third of their net vector area
        // times the distance moved: a shell that passes the library's
        // check with a face region that is not the one its loops bound (a
        // loop that winds round a closed surface alone) can hold its
        // volume bounds about the one origin measured and still be wrong.
        // Across R's box the volume may not move by more than ten times
        // the bounds' tolerance.
        const ks_mmbox *rbox = ks_box(R_);
        const double reach = rbox && rbox->min && rbox->max ? box_diagonal(rbox) : 0.0;
        const auto closes = [&]() {
            double net[3] = {0.0, 0.0, 0.0}, area = 0.0, err = 0.0;
            terms(Quantity::r_less_a, [&](ks_face *, ks_boundary *b, double coef) {
                const LoopShare *s = share(b);
                for (int k = 0; k < 3; ++k)
                    net[k] += coef * s->varea[k];
                area += std::fabs(s->area);
                err += s->error;
            });
            const double moved = norm3(net) * reach / 3.0, w = 10.0 * (t * area + err);
            return !(moved > w);
        };
        int measured = measure_needed(kCoarse);
        if (measured == kMeasured) {
            bool sure = closes();
            for (int i = 0; i < n && sure; ++i) {
                double v[3];
                sums(bounds[i], v);
                sure = bounds[i].upper ? v[0] + v[2] <= t * v[1] : v[0] - v[2] >= -t * v[1];
            }
            if (sure)
                return ks::kAnswerAgrees;
        } else if (measured == kNoMemory) {
            return ks::kAnswerNoMemory;
        }
        measured = measure_needed(1.0);
        if (measured != kMeasured)
            return measured == kNoMemory ? ks::kAnswerNoMemory : ks::kAnswerAgrees;
        if (!closes())
            return ks::kAnswerVolume;
        for (int i = 0; i < n; ++i) {
            double v[3];
            sums(bounds[i], v);
            // The changed faces lie within tol of the operands' and the
            // integrals are within their error estimates.
            const double w = t * v[1] + v[2];
            if (bounds[i].upper ? v[0] > w : v[0] < -w)
                return ks::kAnswerVolume;
        }
        return ks::kAnswerAgrees;
    }

private:
    enum class Quantity { none, a, b, r, r_less_a, r_less_b };
    struct Source {
        ks_boundary *r_loop, *loop; // R's loop and the operand loop it is
        int operand;
        bool same_sign; // its share counts the same in R as in the operand
    };
    struct Need {
        ks_boundary *loop;
        ks_face *face;
    };

    static int faces(ks_shell *S)
    {
        int n = 0;
        each_face(S, [&](ks_face *) { ++n; });
        return n;
    }

    // Which operand loop each loop of R is (faces matched whole loop by
    // loop, and the loops result_sound found in cut faces), and the
    // operand loops R holds, by loop.
    bool sources()
    {
        int i = 0;
        bool memory = true;
        each_face(R_, [&](ks_face *g) {
            const FaceMatch &m = matches_[i++];
            if (!m.whole || !memory)
                return;
            ks_boundary *a = g->ob, *b = m.face->ob;
            long steps = 0;
            const bool same = face_sign(R_, g) == face_sign(m.operand ? B_ : A_, m.face);
            while (a && b && memory) {
                memory = sources_.push_back({a, b, m.operand, same});
                a = a->next == g->ob || ++steps >= kRingLimit ? nullptr : a->next;
                b = b->next == m.face->ob ? nullptr : b->next;
            }
        });
        for (int j = 0; j < same_loops_.size() && memory; ++j) {
            const LoopMatch &l = same_loops_[j];
            const bool same = face_sign(R_, l.r_face) == face_sign(l.operand ? B_ : A_, l.operand_loop->owner);
            memory = sources_.push_back({l.r_loop, l.operand_loop, l.operand, same});
        }
        if (!memory)
            return false;
        shared_ = sources_.size() > 0;
        std::sort(sources_.data(), sources_.data() + sources_.size(),
                  [](const Source &x, const Source &y) { return std::less<ks_boundary *>()(x.r_loop, y.r_loop); });
        for (int j = 0; j < sources_.size(); ++j)
            if (sources_[j].same_sign && !held_.push_back(sources_[j]))
                return false;
        std::sort(held_.data(), held_.data() + held_.size(),
                  [](const Source &x, const Source &y) { return std::less<ks_boundary *>()(x.loop, y.loop); });
        return true;
    }

    const Source *source_of(ks_boundary *r_loop) const
    {
        const Source probe{r_loop, nullptr, 0, false};
        const Source *s = std::lower_bound(
            sources_.data(), sources_.data() + sources_.size(), probe,
            [](const Source &x, const Source &y) { return std::less<ks_boundary *>()(x.r_loop, y.r_loop); });
        return s < sources_.data() + sources_.size() && s->r_loop == r_loop ? s : nullptr;
    }

    bool held_by_r(ks_boundary *loop) const
    {
        const Source probe{nullptr, loop, 0, false};
        const Source *s = std::lower_bound(
            held_.data(), held_.data() + held_.size(), probe,
            [](const Source &x, const Source &y) { return std::less<ks_boundary *>()(x.loop, y.loop); });
        return s < held_.data() + held_.size() && s->loop == loop;
    }

    // The terms of a quantity: fn(face, loop, coefficient) for each loop
    // whose share it sums (the loop R holds from an operand stands for
    // itself by that operand loop).
    template <class F> void terms(Quantity q, F fn) const
    {
        if (q == Quantity::none)
            return;
        if (q == Quantity::a || q == Quantity::b) {
            ks_shell *X = q == Quantity::a ? A_ : B_;
            each_face(X, [&](ks_face *f) { each_loop(f, [&](ks_boundary *b) { fn(f, b, face_sign(X, f)); }); });
            return;
        }
        const int skip = q == Quantity::r_less_a ? 0 : q == Quantity::r_less_b ? 1 : -1;
        each_face(R_, [&](ks_face *g) {
            each_loop(g, [&](ks_boundary *b) {
                const Source *s = source_of(b);
                if (s && s->operand == skip && s->same_sign)
                    return; // the same share on both sides
                fn(s ? s->loop->owner : g, s ? s->loop : b, face_sign(R_, g));
            });
        });
        if (skip < 0)
            return;
        ks_shell *X = skip == 0 ? A_ : B_;
        each_face(X, [&](ks_face *f) {
            each_loop(f, [&](ks_boundary *b) {
                if (!held_by_r(b))
                    fn(f, b, -face_sign(X, f));
            });
        });
    }

    // Every needed loop's share: an operand's measure about the same
    // origin holds it, or it is integrated now.
    enum { kMeasured, kUnmeasurable, kNoMemory };
    // How much looser than the loops' tolerance the first pass integrates.
    static constexpr double kCoarse = 1e5;
    int measure_needed(double scale)
    {
        const auto by_loop = [](const LoopShare &x, const LoopShare &y) {
            return std::less<ks_boundary *>()(x.loop, y.loop);
        };
        table_.clear();
        for (const ShellMeasure *m : {&mA_, &mB_})
            if (m->known && m->O[0] == mA_.O[0] && m->O[1] == mA_.O[1] && m->O[2] == mA_.O[2])
                for (int i = 0; i < m->loops.size(); ++i)
                    if (!table_.push_back(m->loops[i]))
                        return kNoMemory;
        std::sort(table_.data(), table_.data() + table_.size(), by_loop);
        const int known = table_.size();
        std::sort(need_.data(), need_.data() + need_.size(),
                  [](const Need &x, const Need &y) { return std::less<ks_boundary *>()(x.loop, y.loop); });
        for (int i = 0; i < need_.size(); ++i) {
            if (i > 0 && need_[i].loop == need_[i - 1].loop)
                continue;
            const LoopShare probe{need_[i].loop, 0.0, 0.0, 0.0, {0.0, 0.0, 0.0}};
            const LoopShare *hit = std::lower_bound(table_.data(), table_.data() + known, probe, by_loop);
            if (hit < table_.data() + known && hit->loop == need_[i].loop)
                continue;
            LoopShare s;
            if (!measure_loop_share(need_[i].face, need_[i].loop, mA_.O, scale * mA_.abs_tol, s))
                return kUnmeasurable;
            if (!table_.push_back(s))
                return kNoMemory;
        }
        std::sort(table_.data(), table_.data() + table_.size(), by_loop);
        return kMeasured;
    }

    const LoopShare *share(ks_boundary *loop) const
    {
        const LoopShare probe{loop, 0.0, 0.0, 0.0, {0.0, 0.0, 0.0}};
        return std::lower_bound(table_.data(), table_.data() + table_.size(), probe,
                                [](const LoopShare &x, const LoopShare &y) {
                                    return std::less<ks_boundary *>()(x.loop, y.loop);
                                });
    }

    ks::BooleanOp op_;
    ks_shell *A_, *B_, *R_;
    const zm::vector<FaceMatch> &matches_;
    const zm::vector<LoopMatch> &same_loops_;
    const ShellMeasure &mA_, &mB_;
    zm::vector<Source> sources_, held_;
    zm::vector<Need> need_;
    zm::vector<LoopShare> table_;
    bool shared_ = false;
};

} // namespace

int check_result(BooleanOp op, ks_shell *A, ks_shell *B, const ShellMeasure &mA, const ShellMeasure &mB,
                 const SampleSet &set, ks_shell *R, double tol)
{
    if (!R)
        return kAnswerFailsCheck;
    // The faces R holds from the operands unchanged: what the operation did
    // not touch is not measured or checked again, only whether it is there.
    zm::vector<FaceMatch> matches;
    zm::vector<char> kept_a, kept_b;
    if (!match_faces(op, A, B, R, matches, kept_a, kept_b))
        return kAnswerNoMemory;
    zm::vector<LoopMatch> same_loops;
    if (!result_sound(R, A, B, matches, same_loops))
        return kAnswerFailsCheck;
    // Two faces lying on each other with opposite normals bound no solid
    // between them: volume, net area and the loops' checks all miss a wall
    // the trimming left standing.
    const int walls = holds_overlapping_walls(R);
    if (walls < 0)
        return kAnswerNoMemory;
    if (walls > 0)
        return kAnswerFailsCheck;
    std::sort(same_loops.data(), same_loops.data() + same_loops.size(), [](const LoopMatch &x, const LoopMatch &y) {
        return std::less<ks_boundary *>()(x.r_loop, y.r_loop);
    });
    // Every loop R does not hold unchanged from an operand has its p-curves
    // along their edges inside them, not only at their middles.
    {
        int i = 0;
        bool follow = true;
        each_face(R, [&](ks_face *g) {
            const FaceMatch &m = matches[i++];
            if (!follow || (m.face && m.whole))
                return;
            each_loop(g, [&](ks_boundary *b) {
                const LoopMatch probe{g, b, nullptr, 0};
                const LoopMatch *at = std::lower_bound(
                    same_loops.data(), same_loops.data() + same_loops.size(), probe,
                    [](const LoopMatch &x, const LoopMatch &y) { return std::less<ks_boundary *>()(x.r_loop, y.r_loop); });
                const bool same = at < same_loops.data() + same_loops.size() && at->r_loop == b;
                follow = follow && (same || loop_pcurves_follow_edges(b, tol));
            });
        });
        if (!follow)
            return kAnswerFailsCheck;
    }
    // The volume bounds, from the operands' measures (or loop by loop as
    // the bounds need them, when the measures were not taken whole).
    if ((mA.known || mA.lazy) && (mB.known || mB.lazy)) {
        VolumeBounds bounds(op, A, B, R, matches, same_loops, mA, mB);
        const int code = bounds.check(tol);
        if (code != kAnswerAgrees)
            return code;
    }
    const double near = near_distance(tol);
    PreparedForCheck prepared(A, B);
    // The faces of R on an operand face's surface (the face itself, or a
    // piece of it), by that operand face.
    zm::vector<Holder> holders;
    {
        int i = 0;
        bool memory = true;
        each_face(R, [&](ks_face *g) {
            const FaceMatch &m = matches[i++];
            if (m.face)
                memory = memory && holders.push_back({m.face, g, m.operand});
        });
        if (!memory)
            return kAnswerNoMemory;
        std::sort(holders.data(), holders.data() + holders.size(),
                  [](const Holder &x, const Holder &y) { return std::less<ks_face *>()(x.operand_face, y.operand_face); });
    }
    // A sample point condemns R when its side in R is not the one the
    // operation gives it and the parity of crossings confirms all three.
    // Off a point of an operand face that a face of R holds, its side in R
    // is the step's.
    auto condemns = [&](const SamplePoint &s, int *code) {
        PointSide r = PointSide::undecided;
        if (s.face && s.step) {
            const Holder probe{s.face, nullptr, 0};
            const auto by_face = [](const Holder &x, const Holder &y) {
                return std::less<ks_face *>()(x.operand_face, y.operand_face);
            };
            for (const Holder *h = std::lower_bound(holders.data(), holders.data() + holders.size(), probe, by_face);
                 h < holders.data() + holders.size() && h->operand_face == s.face && r == PointSide::undecided; ++h)
                if (holds(op, R, A, B, *h, s.uv))
                    r = (s.step < 0) != turned(op, h->operand) ? PointSide::inside : PointSide::outside;
        }
        // Off a face: on along the way it stepped.
        if (r == PointSide::undecided && (s.way[0] != 0.0 || s.way[1] != 0.0 || s.way[2] != 0.0))
            r = side_off_face(s.P, s.way, R, tol, near);
        if (r == PointSide::undecided)
            r = classify_point(s.P, R, tol, near);
        if (r == PointSide::no_memory) {
            *code = kAnswerNoMemory;
            return true;
        }
        if (r != PointSide::inside && r != PointSide::outside)
            return false;
        if ((r == PointSide::inside) == inside_for(op, s.in_a, s.in_b))
            return false;
        bool a = false, b = false, in_r = false;
        *code = kAnswerSamplePoint;
        return confirmed_side(s.P, A, near, &a) && confirmed_side(s.P, B, near, &b) &&
               confirmed_side(s.P, R, near, &in_r) && in_r != inside_for(op, a, b);
    };
    int code = kAnswerAgrees;
    for (int i = 0; i < set.points.size(); ++i)
        if (condemns(set.points[i], &code))
            return code;
    // Every face of R that is not an operand's face unchanged bounds A op B
    // where it lies: a step off a point inside it lies outside A op B on
    // its outer side and inside on its inner side, which A and B must bear
    // out (confirmed by parity, as above).
    const OperandSampler sampler(A, B, tol);
    {
        int i = 0;
        bool stop = false;
        each_face(R, [&](ks_face *g) {
            const FaceMatch &m = matches[i++];
            double u = 0.0, v = 0.0, P[3], N[3];
            int flag = 0;
            if (stop || m.whole || !sampler.ok || ks_uv_f_act(g, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 ||
                !outward_normal(g, R->outer, u, v, P, N))
                return;
            // A piece of an operand face that holds the point: the step's
            // side in that operand is known too.
            const double uv[2] = {u, v};
            const Holder h{m.face, g, m.operand};
            int flag_f = 0;
            const bool on_x = m.face && holds(op, R, A, B, h, uv) &&
                              ks_q_f_uv_act(m.face, u, v, &flag_f) == 1 && flag_f == 0;
            for (double side : {1.0, -1.0}) {
                const double Q[3] = {P[0] + side * sampler.step * N[0], P[1] + side * sampler.step * N[1],
                                     P[2] + side * sampler.step * N[2]};
                const PointSide in_x = (side < 0.0) != turned(op, m.operand) ? PointSide::inside : PointSide::outside;
                const PointSide a = on_x && m.operand == 0 ? in_x : classify_point(Q, A, tol, near);
                const PointSide b = a != PointSide::inside && a != PointSide::outside ? a
                                    : on_x && m.operand == 1                         ? in_x
                                                                                     : classify_point(Q, B, tol, near);
                if (a == PointSide::no_memory || b == PointSide::no_memory) {
                    code = kAnswerNoMemory;
                    stop = true;
                    return;
                }
                if (b != PointSide::inside && b != PointSide::outside)
                    continue;
                const bool in_r = side < 0.0;
                if (inside_for(op, a == PointSide::inside, b == PointSide::inside) == in_r)
                    continue;
                bool ca = false, cb = false, cr = false;
                if (confirmed_side(Q, A, near, &ca) && confirmed_side(Q, B, near, &cb) &&
                    confirmed_side(Q, R, near, &cr) && cr != inside_for(op, ca, cb)) {
                    code = kAnswerSamplePoint;
                    stop = true;
                    return;
                }
            }
        });
        if (stop)
            return code;
    }
    // A face that lies wholly on one side of the other operand is kept
    // whole or dropped whole: R holds it unchanged, or no face of R comes
    // near it.  Otherwise its points off both sides are sampled now and
    // classified against R as every other face's are.
    zm::vector<SamplePoint> extra;
    for (int i = 0; i < set.fates.size(); ++i) {
        const FaceFate &f = set.fates[i];
        const zm::vector<char> &kept = f.of_b ? kept_b : kept_a;
        bool agrees = f.index < kept.size() && (kept[f.index] != 0) == kept_for(op, f.of_b, f.in_other);
        if (agrees && !kept[f.index])
            each_face(R, [&](ks_face *g) {
                const ks_mmbox *b = agrees ? ks_box(reinterpret_cast<ks_ob *>(g)) : nullptr;
                if (b && (!b->min || !b->max || ks_box_pt_eps2(b, f.P, near * near, 3)))
                    agrees = false;
            });
        if (agrees || !sampler.ok)
            continue;
        extra.clear();
        if (!sampler.face_points(f.of_b ? B : A, f.face, extra))
            return kAnswerNoMemory;
        for (int j = 0; j < extra.size(); ++j)
            if (condemns(extra[j], &code))
                return code;
    }
    // Where the operands' boundaries cross, every answer has its boundary.
    // A result that does not pass there has lost (or filled) the piece the
    // crossing bounds; the points around the crossing lie in the quarters
    // the boundaries make there, at least one of them on the side R does
    // not show, which their confirmed sides must bear out.
    for (int i = 0; i < set.crossings.size(); ++i) {
        const EdgeCrossing &c = set.crossings[i];
        if (on_face_of(R, c.P, c.uv, 3, near))
            continue;
        const PointSide r = classify_point(c.P, R, tol, near);
        if (r == PointSide::no_memory)
            return kAnswerNoMemory;
        if (r != PointSide::inside && r != PointSide::outside)
            continue;
        for (const double *P : c.around) {
            bool a = false, b = false, in_r = false;
            if (confirmed_side(P, A, near, &a) && confirmed_side(P, B, near, &b) &&
                confirmed_side(P, R, near, &in_r) && in_r != inside_for(op, a, b))
                return kAnswerBoundary;
        }
    }
    return kAnswerAgrees;
}

int check_settlement(ks_shell *A, ks_shell *B, const SampleSet &set, double tol)
{
    // What the settlement may not meet: a point inside both shells (apart),
    // inside A alone (A inside B), inside B alone (B inside A).
    bool forbidden[2][2] = {{false, false}, {false, false}}; // [in A][in B]
    switch (ks_q_sh_in_sh(A, B, tol)) {
    case 2: // A inside B (or coincident)
        forbidden[1][0] = true;
        break;
    case 1: // B inside A
        forbidden[0][1] = true;
        break;
    default: // apart
        forbidden[1][1] = true;
        break;
    }
    const double near = near_distance(tol);
    PreparedForCheck prepared(A, B);
    for (int i = 0; i < set.points.size(); ++i) {
        const SamplePoint &s = set.points[i];
        if (!forbidden[s.in_a][s.in_b])
            continue;
        bool a = false, b = false;
        if (confirmed_side(s.P, A, near, &a) && confirmed_side(s.P, B, near, &b) && forbidden[a][b])
            return kAnswerSettlement;
    }
    // A face lying wholly on one side of the other operand has its own
    // operand on both sides of it there.
    for (int i = 0; i < set.fates.size(); ++i) {
        const FaceFate &f = set.fates[i];
        for (bool own : {true, false}) {
            const bool in_a = f.of_b ? f.in_other : own, in_b = f.of_b ? own : f.in_other;
            bool side = false;
            if (forbidden[in_a][in_b] && confirmed_side(f.P, f.of_b ? A : B, near, &side) && side == f.in_other)
                return kAnswerSettlement;
        }
    }
    // Boundaries that cross leave no settlement standing: around a crossing
    // lie points of every pair of sides the boundaries make there.
    for (int i = 0; i < set.crossings.size(); ++i)
        for (const double *P : set.crossings[i].around) {
            const PointSide pa = classify_point(P, A, tol, near);
            const PointSide pb =
                pa == PointSide::inside || pa == PointSide::outside ? classify_point(P, B, tol, near) : pa;
            if (pa == PointSide::no_memory || pb == PointSide::no_memory)
                return kAnswerNoMemory;
            if (pb != PointSide::inside && pb != PointSide::outside)
                continue;
            if (!forbidden[pa == PointSide::inside][pb == PointSide::inside])
                continue;
            bool a = false, b = false;
            if (confirmed_side(P, A, near, &a) && confirmed_side(P, B, near, &b) && forbidden[a][b])
                return kAnswerSettlement;
        }
    return kAnswerAgrees;
}

} // namespace ks
