// The check a shell boolean's answer passes before it is given.  The
// pipeline that cuts and trims faces can end in a closed, sound-looking
// shell that is still not the union, intersection or difference of the
// operands (a lost piece, a face kept on the wrong side).  Nothing here
// looks at how the answer was made: the result must pass the library's
// check, hold the volume the operation allows, and put each sample point on
// the side the operation gives it from its sides in A and B.
#include "boolean/shell_ops/answer_check_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "topology/records/loop_preparation_internal.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/integrals/face_integrals.h"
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
    ks_face *face = s->face0;
    long steps = 0;
    do {
        f(face);
        face = face->next;
    } while (face && face != s->face0 && ++steps < kRingLimit);
}

double box_diagonal(const ks_mmbox *b)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += (b->max[k] - b->min[k]) * (b->max[k] - b->min[k]);
    return std::sqrt(s);
}

struct VolumeAreaData {
    ks_surface *srf;
    double P0[3];
};

// Both integrands of one face from one evaluation: the volume-type
// integrand (S - P0) . (Su x Sv) about the shell's box centre and the area
// element |Su x Sv|.
int volume_and_area(const double *uv, void *data, double *out)
{
    auto *d = static_cast<VolumeAreaData *>(data);
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], d->srf, P, Su, Sv) < 0) {
        out[0] = out[1] = NAN;
        return 1;
    }
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    out[0] = (P[0] - d->P0[0]) * n[0] + (P[1] - d->P0[1]) * n[1] + (P[2] - d->P0[2]) * n[2];
    out[1] = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::isfinite(out[0]) && std::isfinite(out[1]) ? 0 : 1;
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
            for (ks_tefxdp *p = ring; p && memory; p = p->next == ring ? nullptr : p->next) {
                bool clean = p->tefxd != nullptr;
                long hs = 0;
                for (const ks_tefxd *x = p->tefxd; x && clean;
                     x = x->next == p->tefxd || ++hs >= kRingLimit ? nullptr : x->next)
                    clean = strict_side(x->side_in) && strict_side(x->side_out) &&
                            (x->side_in > 0) != (x->side_out > 0);
                // The edge's way D, the way out of X there M (the bisector
                // of the outward normals of the faces on either side) and
                // the face's normal Nh.  A step along the edge passes to the
                // other side of the face; the step into or out of X is
                // kept small beside it (by the sine of the crossing angle),
                // so that the four points keep to their quarters however
                // flat the crossing.
                double Q[3], D[3], P1[3], N1[3], P2[3], N2[3], Ph[3], Nh[3];
                if (!clean || ks_eval_crv_1(p->t, reinterpret_cast<ks_ob *>(te->edge), Q, D) < 0 ||
                    !outward_normal(f1, X->outer, p->uv[0], p->uv[1], P1, N1) ||
                    !outward_normal(f2, X->outer, p->uv_twin[0], p->uv_twin[1], P2, N2) ||
                    !outward_normal(h, Y->outer, p->tefxd->uv[0], p->tefxd->uv[1], Ph, Nh))
                    continue;
                const double M[3] = {N1[0] + N2[0], N1[1] + N2[1], N1[2] + N2[2]};
                const double lD = norm3(D), lM = norm3(M);
                if (!(lD > 0.0) || !(lM > 1e-6) || !std::isfinite(lD) || !std::isfinite(lM))
                    continue;
                const double sine = std::fabs(D[0] * Nh[0] + D[1] * Nh[1] + D[2] * Nh[2]) / lD;
                const double side = 0.5 * step * sine;
                if (!(sine > 0.05) || side < 2.0 * near)
                    continue; // the edge runs too near along the face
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
                            c.around[2 * i + j][k] =
                                c.P[k] + (i ? -step : step) * D[k] / lD + (j ? side : -side) * M[k] / lM;
                if (!set.crossings.push_back(c))
                    memory = false;
            }
            ks_db_tefxdpl(&ring);
        });
    });
    return memory;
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

ShellMeasure measure_shell(ks_shell *shell)
{
    ShellMeasure m;
    const ks_mmbox *box = shell ? ks_box(shell) : nullptr;
    if (!box || !box->min || !box->max || !shell->face0)
        return m;
    const double D = box_diagonal(box);
    if (!std::isfinite(D))
        return m;
    VolumeAreaData d;
    ks_pt_mid_box(box, d.P0, 3);
    // The bounds are to catch a lost or doubled piece, not the last digits:
    // loose tolerances keep the integrals cheap beside the boolean, and
    // their error estimates widen the bounds.
    const double abs_tol[2] = {1e-2 * D * D * D, 1e-1 * D * D};
    const double rel_tol[2] = {1e-2, 1e-1};
    double vol = 0.0, area = 0.0, error = 0.0;
    bool ok = true;
    each_face(shell, [&](ks_face *f) {
        if (!ok)
            return;
        d.srf = f->srf;
        double value[2] = {0.0, 0.0}, err[2] = {0.0, 0.0};
        if (!f->srf ||
            ks_vintgr_face(f, volume_and_area, &d, &d.srf, abs_tol, rel_tol, 1, value, err, 2) != 0 ||
            !std::isfinite(value[0]) || !std::isfinite(value[1])) {
            ok = false;
            return;
        }
        vol += value[0];
        area += std::fabs(value[1]);
        error += std::fabs(err[0]) / 3.0;
    });
    if (!ok)
        return m;
    m.volume = (shell->outer < 0 ? -vol : vol) / 3.0;
    m.area = area;
    m.error = error;
    m.known = true;
    return m;
}

bool sample_operands(ks_shell *A, ks_shell *B, double tol, SampleSet &set)
{
    set.points.clear();
    set.crossings.clear();
    PreparedForCheck prepared(A, B);
    const ks_mmbox *bA = ks_box(A), *bB = ks_box(B);
    if (!bA || !bB || !bA->min || !bB->min)
        return true; // nothing to sample against
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(bA->min[k], bB->min[k]);
        hi[k] = std::max(bA->max[k], bB->max[k]);
    }
    double D = 0.0;
    for (int k = 0; k < 3; ++k)
        D += (hi[k] - lo[k]) * (hi[k] - lo[k]);
    D = std::sqrt(D);
    if (!std::isfinite(D))
        return true;
    const double near = near_distance(tol);
    const double step = std::max(10.0 * near, 1e-3 * D);
    bool memory = true;
    // P with its sides in A and B; one of them may be known already (known
    // 0 for A, 1 for B, -1 neither).
    auto take = [&](const double *P, int known, bool side) {
        const PointSide given = side ? PointSide::inside : PointSide::outside;
        const PointSide a = known == 0 ? given : classify_point(P, A, tol, near);
        const bool decided = a == PointSide::inside || a == PointSide::outside;
        const PointSide b = known == 1 ? given : decided ? classify_point(P, B, tol, near) : a;
        if (a == PointSide::no_memory || b == PointSide::no_memory)
            memory = false;
        if (!decided || (b != PointSide::inside && b != PointSide::outside))
            return;
        SamplePoint s{{P[0], P[1], P[2]}, a == PointSide::inside, b == PointSide::inside};
        if (!set.points.push_back(s))
            memory = false;
    };
    // Both sides of each operand's faces, a step off a point inside each:
    // their side in the operand is the step's (a point that lies
    // elsewhere, in a part of the operand thinner than the step, disagrees
    // with R at most, and the confirmation of its sides clears it).
    for (ks_shell *S : {A, B}) {
        each_face(S, [&](ks_face *f) {
            double u = 0.0, v = 0.0, P[3], N[3];
            int flag = 0;
            if (!memory || ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 ||
                !outward_normal(f, S->outer, u, v, P, N))
                return;
            for (double side : {1.0, -1.0}) {
                const double Q[3] = {P[0] + side * step * N[0], P[1] + side * step * N[1],
                                     P[2] + side * step * N[2]};
                take(Q, S == A ? 0 : 1, side < 0.0);
            }
        });
    }
    // A grid over the common box (the whole box of both when they do not
    // overlap), its points off the centres of the cells by irrational
    // fractions so that they do not line up with the faces of boxes.
    double clo[3], chi[3];
    bool common = true;
    for (int k = 0; k < 3; ++k) {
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
    for (int i = 0; i < kGrid && memory; ++i)
        for (int j = 0; j < kGrid && memory; ++j)
            for (int l = 0; l < kGrid && memory; ++l) {
                const int idx[3] = {i, j, l};
                double P[3];
                for (int k = 0; k < 3; ++k)
                    P[k] = clo[k] + (chi[k] - clo[k]) * (idx[k] + 0.3 + 0.4 * shift[k]) / kGrid;
                take(P, -1, false);
            }
    return memory && edge_crossings(A, B, tol, near, step, set) && edge_crossings(B, A, tol, near, step, set);
}

int check_result(BooleanOp op, ks_shell *A, ks_shell *B, const ShellMeasure &mA, const ShellMeasure &mB,
                 const SampleSet &set, ks_shell *R, double tol)
{
    if (!R || ks_n_sh_null_twin(R, 1) > 0 || ks_check(reinterpret_cast<ks_ob *>(R)) != 0)
        return kAnswerFailsCheck;
    if (mA.known && mB.known) {
        const ShellMeasure mR = measure_shell(R);
        if (mR.known) {
            const double VA = mA.volume, VB = mB.volume;
            double lo, hi;
            switch (op) {
            case BooleanOp::unite:
                lo = std::max(VA, VB);
                hi = VA + VB;
                break;
            case BooleanOp::intersect:
                lo = 0.0;
                hi = std::min(VA, VB);
                break;
            default:
                lo = std::max(0.0, VA - VB);
                hi = VA;
                break;
            }
            // The faces of the result lie within tol of the operands' and
            // the integrals are within their error estimates.
            const double w = std::max(std::fabs(tol), KS_tol_dist) * (mA.area + mB.area + mR.area) + mA.error +
                             mB.error + mR.error;
            if (mR.volume < lo - w || mR.volume > hi + w)
                return kAnswerVolume;
        }
    }
    const double near = near_distance(tol);
    PreparedForCheck prepared(A, B);
    for (int i = 0; i < set.points.size(); ++i) {
        const SamplePoint &s = set.points[i];
        const PointSide r = classify_point(s.P, R, tol, near);
        if (r == PointSide::no_memory)
            return kAnswerNoMemory;
        if (r != PointSide::inside && r != PointSide::outside)
            continue;
        if ((r == PointSide::inside) == inside_for(op, s.in_a, s.in_b))
            continue;
        bool a = false, b = false, in_r = false;
        if (confirmed_side(s.P, A, near, &a) && confirmed_side(s.P, B, near, &b) &&
            confirmed_side(s.P, R, near, &in_r) && in_r != inside_for(op, a, b))
            return kAnswerSamplePoint;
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
