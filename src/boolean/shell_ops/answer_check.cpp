// The check a shell boolean's answer passes before it is given.  The
// pipeline that cuts and trims faces can end in a closed, sound-looking
// shell that is still not the union, intersection or difference of the
// operands (a lost piece, a face kept on the wrong side).  Nothing here
// looks at how the answer was made: the result must pass the library's
// check, hold the volume the operation allows, and put each sample point on
// the side the operation gives it from its sides in A and B.
#include "boolean/shell_ops/answer_check_internal.h"

#include <algorithm>
#include <cmath>

#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/integrals/face_integrals.h"
#include "topology/classification/shell_containment.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/records/topology_queries.h"

namespace {

constexpr long kRingLimit = 1L << 26;

// Cells of the grid spread over the operands' common box, per axis.
constexpr int kGrid = 3;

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

} // namespace

namespace ks {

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
    set.clear();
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
    auto take = [&](const double *P) {
        const PointSide a = classify_point(P, A, tol, near);
        const PointSide b = a == PointSide::inside || a == PointSide::outside ? classify_point(P, B, tol, near) : a;
        if (a == PointSide::no_memory || b == PointSide::no_memory)
            memory = false;
        if (b != PointSide::inside && b != PointSide::outside)
            return;
        SamplePoint s{{P[0], P[1], P[2]}, a == PointSide::inside, b == PointSide::inside};
        if (!set.push_back(s))
            memory = false;
    };
    // Both sides of each operand's faces, a step off a point inside each.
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
                take(Q);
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
                take(P);
            }
    return memory;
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
    for (int i = 0; i < set.size(); ++i) {
        const SamplePoint &s = set[i];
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
    for (int i = 0; i < set.size(); ++i) {
        if (!forbidden[set[i].in_a][set[i].in_b])
            continue;
        bool a = false, b = false;
        if (confirmed_side(set[i].P, A, near, &a) && confirmed_side(set[i].P, B, near, &b) && forbidden[a][b])
            return kAnswerSettlement;
    }
    return kAnswerAgrees;
}

} // namespace ks
