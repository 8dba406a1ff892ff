// Tidying the trimming curve of a tube end: one spline across the tube from
// one v edge to the other, or the plain line of a constant-u trim.
#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "multi_fillet/ends/curve_chains_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/tubes/tube_end_walls_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace msf {
namespace {

// The (u, v) of a control point of a two-dimensional spline.
bool control_uv(const ks_spline *bs, const ks_cnode *c, double uv[2])
{
    if (!c || !c->Pw)
        return false;
    uv[0] = c->Pw[0];
    uv[1] = c->Pw[1];
    if (bs->rat < 0) {
        const double w = c->Pw[2];
        if (!(std::fabs(w) > 0.0))
            return false;
        uv[0] /= w;
        uv[1] /= w;
    }
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// Keeps in crv only the spline whose middle point lies farthest toward the
// end: the smallest u for end 0, the largest for end 1.
bool keep_outermost(ks_curve *crv, int e)
{
    ks_spline *best = nullptr;
    double best_u = 0.0;
    ks_spline *b = crv->bs0;
    do {
        double d[2], P[2];
        if (ks_domain(as_ob(b), d) != 0 || ks_eval1_0(0.5 * (d[0] + d[1]), as_ob(b), P) < 0 ||
            !std::isfinite(P[0]))
            return false;
        if (!best || (e == 0 ? P[0] < best_u : P[0] > best_u)) {
            best = b;
            best_u = P[0];
        }
        b = b->next;
    } while (b && b != crv->bs0);
    // Unlink the winner, then free the rest of the ring.
    ks_spline *rest = best->next != best ? best->next : nullptr;
    if (rest) {
        best->prev->next = best->next;
        best->next->prev = best->prev;
        best->next = best->prev = best;
        ks_db_bs_loop(&rest);
    }
    crv->bs0 = crv->bs = best;
    crv->nbs = 1;
    crv->form = 0;
    ks_boxdel(as_ob(crv));
    return true;
}

} // namespace

int msf_tidy_trim_curve(ks_surface *S, int e, double u_end, ks_curve **crv)
{
    if (!crv || !*crv || !(*crv)->bs0 || !S)
        return 0;
    double dom[4];
    if (ks_domain(as_ob(S), dom) != 0 || (*crv)->dim != 2)
        return 0;
    if ((*crv)->nbs > 1) {
        // Pieces that meet become one; of separate ones the outermost stays.
        ks_curve *j = rejoined_chains(*crv);
        if (!j || !j->bs0) {
            if (j)
                ks_db_crv(&j);
            return 0;
        }
        ks_db_crv(crv);
        *crv = j;
        if (j->nbs > 1 && !keep_outermost(j, e))
            return 0;
    }
    ks_curve *c = *crv;
    double d[2], A[2], B[2];
    if (ks_domain(as_ob(c), d) != 0 || ks_eval1_0(d[0], as_ob(c), A) < 0 ||
        ks_eval1_0(d[1], as_ob(c), B) < 0 || !std::isfinite(A[0]) || !std::isfinite(A[1]) ||
        !std::isfinite(B[0]) || !std::isfinite(B[1]))
        return 0;
    // Across the tube: from one v edge to the other.
    const bool up = std::fabs(A[1] - dom[1]) <= KS_tol_knot && std::fabs(B[1] - dom[3]) <= KS_tol_knot;
    const bool down =
        std::fabs(A[1] - dom[3]) <= KS_tol_knot && std::fabs(B[1] - dom[1]) <= KS_tol_knot;
    if (!up && !down)
        return 0;
    // Monotone in v: it crosses every v once.
    const ks_spline *bs = c->bs0;
    int sign = 0;
    double prev[2], uv[2], ulo = HUGE_VAL, uhi = -HUGE_VAL;
    bool first = true;
    for (const ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
        if (!control_uv(bs, n, uv))
            return 0;
        if (!first) {
            const double dv = uv[1] - prev[1];
            const int s = dv > 0.0 ? 1 : (dv < 0.0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign)
                return 0;
            if (s != 0)
                sign = s;
        }
        first = false;
        prev[0] = uv[0];
        prev[1] = uv[1];
    }
    // The u extent of the whole curve.
    ks_spline *b = c->bs0;
    do {
        for (const ks_cnode *n = b->node0; n && n->Pw; n = n->next) {
            if (!control_uv(b, n, uv))
                return 0;
            ulo = std::fmin(ulo, uv[0]);
            uhi = std::fmax(uhi, uv[0]);
        }
        b = b->next;
    } while (b && b != c->bs0);
    if (uhi - ulo > KS_tol_knot)
        return 1;
    // A line of constant u: made exactly that, and put on the unextended
    // end when it lies there.
    const bool at_end = std::fabs(0.5 * (A[0] + B[0]) - u_end) <= KS_tol_knot;
    if (at_end)
        A[0] = B[0] = u_end;
    ks_spline *line = ks_bs_line_t2pt(d[0], d[1], A, B, 2);
    ks_curve *lc = line ? ks_crv_bs(line) : nullptr;
    if (!lc) {
        if (line)
            ks_db_bs(&line);
        return 0;
    }
    ks_db_crv(crv);
    *crv = lc;
    return at_end ? 2 : 1;
}

} // namespace msf
