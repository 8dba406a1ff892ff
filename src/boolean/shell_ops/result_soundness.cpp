// The last look at a boolean's result before it is answered as success:
// closed, with every loop joined end to end, and with faces that meet along
// their shared edges.
#include "boolean/shell_ops/result_soundness_internal.h"

#include <algorithm>
#include <cmath>

#include "boolean/records/topology_queries.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "mapping/curve_closest_point_map.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "topology/records/tedge_accessors.h"
#include "topology/records/tedge_queries.h"

namespace {

constexpr long kRingLimit = 1L << 26;

double dist2(const double *A, const double *B)
{
    const double x = A[0] - B[0], y = A[1] - B[1], z = A[2] - B[2];
    return x * x + y * y + z * z;
}

// The 3-D ends of te in loop order: where it starts and where it ends.
bool loop_ends(ks_tedge *te, double S[3], double E[3])
{
    ks_curve *c = ks_edge_of_te(te);
    if (!c || !c->bs0 || c->dim != 3)
        return false;
    const int rev = te->revedge ? 1 : 0;
    ks_q_crv_soe(c, rev, S);
    ks_q_crv_soe(c, 1 - rev, E);
    return std::isfinite(S[0] + S[1] + S[2] + E[0] + E[1] + E[2]);
}

// The p-curve of te, mapped through its face's surface at the middle of its
// domain, lies near enough to the 3-D curve.
bool runs_along_its_curve(ks_tedge *te, ks_curve *E, double tol)
{
    ks_face *face = ks_face_of_te(te);
    if (!te->pedge || !face || !face->srf)
        return false;
    double pd[4];
    if (ks_domain(te->pedge, pd) != 0)
        return false;
    const double bound = std::max({te->e_tol + te->pe_tol, tol, KS_tol_dist});
    const double s = 0.5 * (pd[0] + pd[1]);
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

// The loop runs end to end: each trimming edge ends where the next one
// starts, within their tolerances (and rounding), and every edge's p-curve
// runs along its 3-D curve.
bool loop_sound(ks_boundary *b, double tol)
{
    ks_tedge *te = b->te0;
    if (!te)
        return false;
    long es = 0;
    do {
        ks_tedge *nx = te->next;
        if (!nx || nx->prev != te || te->owner != b)
            return false;
        ks_curve *E = ks_edge_of_te(te);
        if (E) {
            if (!runs_along_its_curve(te, E, tol))
                return false;
            double S0[3], E0[3], S1[3], E1[3];
            if (!loop_ends(te, S0, E0))
                return false;
            if (loop_ends(nx, S1, E1)) {
                const double size = std::max({1.0, std::fabs(E0[0]), std::fabs(E0[1]), std::fabs(E0[2])});
                const double gap = std::max(te->e_tol, nx->e_tol) + 64.0 * KS_tol_mach * size;
                if (!(dist2(E0, S1) <= gap * gap))
                    return false;
            }
        }
        te = nx;
    } while (te != b->te0 && ++es < kRingLimit);
    return te == b->te0;
}

} // namespace

namespace ks {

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
