// The last look at a boolean's result before it is answered as success:
// closed, with every loop joined end to end, and with faces that meet along
// their shared edges.
#include "boolean/shell_ops/result_soundness_internal.h"

#include <algorithm>
#include <cmath>

#include "object/parametric/curve_domain_internal.h"
#include "topology/records/topology_queries.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr long kRingLimit = 1L << 26;

double dist2(const double *A, const double *B)
{
    const double x = A[0] - B[0], y = A[1] - B[1], z = A[2] - B[2];
    return x * x + y * y + z * z;
}

// The ends of one trimming edge as the loop's check takes them: its
// p-curve's start and end in (u, v) and its own start and end in 3-D.
struct Ends {
    double uv_s[3] = {0, 0, 0}, uv_e[3] = {0, 0, 0};
    double S[3] = {0, 0, 0}, E[3] = {0, 0, 0};
};

bool ends_of(ks_tedge *te, Ends &e)
{
    double dom[2] = {0.0, 0.0};
    if (!te->pedge || ks::curve_domain(te->pedge, dom) != 0 || ks_dim(te->pedge) != 2 || ks_dim(te) != 3)
        return false;
    return ks_eval1_0(dom[0], te->pedge, e.uv_s) >= 0 && ks_evalb1_0(dom[1], te->pedge, e.uv_e) >= 0 &&
           ks_eval1_0(dom[0], te, e.S) >= 0 && ks_evalb1_0(dom[1], te, e.E) >= 0;
}

// One joint of the loop, from the edge ending there to the edge starting
// there, held to the same rules as the loop's check: the p-curves meet in
// (u, v), and the 3-D ends within the starting edge's tolerance.
bool joint_meets(const Ends &a, const Ends &b, const ks_tedge *starting)
{
    return ks_q_V_equal(a.uv_e, b.uv_s, 2) && !(std::sqrt(dist2(a.E, b.S)) > starting->e_tol);
}

// The p-curve of te, mapped through its face's surface at the fraction f
// of its domain, lies near enough to the 3-D curve: within the bound times
// slack.
bool runs_along_its_curve_at(ks_tedge *te, ks_curve *E, double tol, double f, double slack)
{
    ks_face *face = ks_face_of_te(te);
    if (!te->pedge || !face || !face->srf)
        return false;
    double pd[4];
    if (ks_domain(te->pedge, pd) != 0)
        return false;
    const double bound = slack * std::max({te->e_tol + te->pe_tol, tol, KS_tol_dist});
    const double s = pd[0] + f * (pd[1] - pd[0]);
    double uv[3] = {0, 0, 0}, Q[3], R[3];
    if (ks_eval_crv_0(s, te->pedge, uv) < 0 || ks_eval_srf_0(uv[0], uv[1], face->srf, Q) < 0)
        return false;
    // The p-curve shares the 3-D curve's domain, and mostly its pace: the
    // point at the same parameter often settles it; otherwise the nearest
    // point of the curve, searched from there, decides.
    double t = te->revedge ? -s : s;
    if (ks_eval_crv_0(t, E, R) >= 0 && dist2(R, Q) <= bound * bound)
        return true;
    return rma_clspt_crv(E, Q, 5, &t) == 0 && ks_eval_crv_0(t, E, R) >= 0 && dist2(R, Q) <= bound * bound;
}

// At the middle of its domain.
bool runs_along_its_curve(ks_tedge *te, ks_curve *E, double tol)
{
    return runs_along_its_curve_at(te, E, tol, 0.5, 1.0);
}

// The loop runs end to end: each trimming edge ends where the next one
// starts, as the loop's check requires, and every edge's p-curve runs along
// its 3-D curve.
bool loop_sound(ks_boundary *b, double tol)
{
    ks_tedge *te = b->te0;
    if (!te)
        return false;
    Ends first, prev;
    long es = 0;
    do {
        ks_tedge *nx = te->next;
        if (!nx || nx->prev != te || te->owner != b)
            return false;
        Ends cur;
        if (!ends_of(te, cur))
            return false;
        if (te == b->te0)
            first = cur;
        else if (!joint_meets(prev, cur, te))
            return false;
        prev = cur;
        ks_curve *E = ks_edge_of_te(te);
        if (E && !runs_along_its_curve(te, E, tol))
            return false;
        te = nx;
    } while (te != b->te0 && ++es < kRingLimit);
    return te == b->te0 && joint_meets(prev, first, b->te0);
}

// Whether the p-curve of te, carried through its face's surface, sets out
// from its start (at_end false) or arrives at its end against the way its
// 3-D curve runs there: the mark of a p-curve that runs past the joint and
// back.  False where either tangent cannot be had or is too short to tell,
// and where the domains do not meet at that end.
bool turns_back_at_end(ks_tedge *te, ks_curve *E, bool at_end)
{
    ks_face *face = ks_face_of_te(te);
    double pd[4], ed[4];
    if (!te->pedge || !face || !face->srf || ks_domain(te->pedge, pd) != 0 || ks_domain(E, ed) != 0)
        return false;
    const double s = at_end ? pd[1] : pd[0], t = te->revedge ? -s : s;
    // The 3-D curve's end the p-curve's end lies on, taken from inside.
    const bool e_end = at_end != (te->revedge != 0);
    if (!(std::fabs(t - (e_end ? ed[1] : ed[0])) <= KS_tol_knot))
        return false;
    double uv[3] = {0, 0, 0}, duv[3] = {0, 0, 0}, S[3], Su[3], Sv[3], P[3], D[3];
    ks_ob *pc = te->pedge, *ec = E;
    if ((at_end ? ks_evalb1_1(s, pc, uv, duv) : ks_eval1_1(s, pc, uv, duv)) < 0 ||
        ks_eval_srf_1(uv[0], uv[1], face->srf, S, Su, Sv) < 0 ||
        (e_end ? ks_evalb1_1(t, ec, P, D) : ks_eval1_1(t, ec, P, D)) < 0)
        return false;
    const double sign = te->revedge ? -1.0 : 1.0;
    double I[3], dot = 0.0, ii = 0.0, dd = 0.0;
    for (int k = 0; k < 3; ++k) {
        I[k] = Su[k] * duv[0] + Sv[k] * duv[1];
        dot += I[k] * sign * D[k];
        ii += I[k] * I[k];
        dd += D[k] * D[k];
    }
    const double tiny = KS_tol_mach * KS_tol_mach;
    return ii > tiny && dd > tiny && dot < -0.5 * std::sqrt(ii * dd);
}

} // namespace

namespace ks {

bool loop_pcurves_follow_edges(ks_boundary *b, double tol)
{
    // Inside, and near both ends: where a p-curve sets out from an end
    // against its edge, it may run past the joint and back over a sliver of
    // its domain that fixed samples miss, so the samples close in on that
    // end by halves.
    static const double kAt[] = {0.0625, 0.25, 0.75, 0.9375};
    constexpr int kHalvings = 30;
    // A p-curve fitted to its tolerance meets it at the fitter's own
    // samples and may pass it between them by a few percent (3% seen on a
    // sphere's patches): that is no fault, and these samples fall between.
    constexpr double kFitSlack = 1.25;
    ks_tedge *te = b ? b->te0 : nullptr;
    if (!te)
        return false;
    long es = 0;
    do {
        ks_curve *E = ks_edge_of_te(te);
        if (E) {
            for (double f : kAt)
                if (!runs_along_its_curve_at(te, E, tol, f, kFitSlack))
                    return false;
            for (bool at_end : {false, true})
                if (turns_back_at_end(te, E, at_end)) {
                    double h = 0.5;
                    for (int k = 0; k < kHalvings; ++k, h *= 0.5)
                        if (!runs_along_its_curve_at(te, E, tol, at_end ? 1.0 - h : h, kFitSlack))
                            return false;
                }
        }
        te = te->next;
    } while (te && te != b->te0 && ++es < kRingLimit);
    return te == b->te0;
}

bool boolean_result_sound(ks_shell *shell, double tol)
{
    if (!shell || !shell->face0 || ks_n_sh_null_twin(shell, 1) > 0)
        return false;
    if (shell->outer != 1 && shell->outer != -1)
        return false; // the side of the solid could not be told
    ks_face *f = shell->face0;
    long steps = 0;
    do {
        if (f->owner != shell || !f->next || !f->prev || f->next->prev != f || !f->ob ||
            (f->flipnorm != 0 && f->flipnorm != 1))
            return false;
        ks_boundary *b = f->ob;
        long bs = 0;
        while (b) {
            if (b->owner != f || b->btype != (b == f->ob ? 0 : 1) || !loop_sound(b, tol))
                return false;
            b = b->next == f->ob || ++bs >= kRingLimit ? nullptr : b->next;
        }
        f = f->next;
    } while (f != shell->face0 && ++steps < kRingLimit);
    return true;
}

} // namespace ks
