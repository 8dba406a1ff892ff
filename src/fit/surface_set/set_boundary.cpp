// The four boundary curves of a set of surfaces, chained from their sides.
#include "fit/surface_set/set_boundary_internal.h"

#include <climits>
#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/spline_records.h"
#include "eval/arc_length.h"
#include "fit/surface_set/set_geometry_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"

namespace {

void drop_curves(ks_curve **crvs)
{
    for (int i = 0; i < 4; ++i)
        if (crvs[i])
            ks_db_crv(&crvs[i]);
}

// uv of corner c of a surface with domain dom.
void corner_uv(const double dom[4], int c, double uv[2])
{
    // Corners run round the domain: 0 (u-min, v-min), 1 (u-max, v-min), 2 (u-max, v-max), 3
    // (u-min, v-max). Side c therefore leads from corner c to corner (c + 1) % 4, which the chain
    // walk below relies on.
    uv[0] = c == 1 || c == 2 ? dom[2] : dom[0];
    uv[1] = c >= 2 ? dom[3] : dom[1];
}

} // namespace

// Works in two passes: first each side is walked from corner to corner as a chain of (surface,
// corner) pairs, then each chain is turned into a curve. Answers 1 for bad input, refused work
// memory, a failed evaluation or a chain that does not close, and 2 when a curve cannot be
// assembled; either way the curves built so far are dropped.
int ks_srf_set_bnd_crvs(int n_srfs, ks_surface **srfs, double **corners, double x,
                        double cpts[4][3], double cnmls[4][3], ks_curve **crvs)
{
    if (!crvs)
        return 1;
    for (int i = 0; i < 4; ++i)
        crvs[i] = nullptr;
    // Distances are tested with a strict < x, so x = 0 passes here but matches no corner and ends
    // in 1. The size limit keeps the int products 12 * n_srfs and 8 * n_srfs from overflowing.
    if (n_srfs < 1 || !srfs || !corners || !cpts || !cnmls || !std::isfinite(x) || x < 0.0 ||
        static_cast<long long>(n_srfs) * 12 > INT_MAX / 2)
        return 1;
    for (int i = 0; i < 4; ++i)
        if (!corners[i] || !ks_set::finite3(corners[i]))
            return 1;
    for (int k = 0; k < n_srfs; ++k)
        if (!srfs[k] || srfs[k]->dim != 3)
            return 1;
    // Corner points of every surface, then the chains (surface, corner) per side.
    const int ncp = 12 * n_srfs;
    // Corner c of surface k sits at cp + 12 * k + 3 * c.
    double *cp = ks_al_dbl(ncp);
    if (!cp)
        return 1;
    // Room for n_srfs pairs on each of the four sides; the length cap in the walk keeps within it.
    const size_t chain_bytes = sizeof(int) * 8 * static_cast<size_t>(n_srfs);
    int *chain = static_cast<int *>(ks_al_mem(chain_bytes));
    void *chain_mem = chain;
    if (!chain) {
        ks_dal_dbl(&cp, ncp);
        return 1;
    }
    int len[4] = {0, 0, 0, 0};
    int rc = 0;
    for (int k = 0; k < n_srfs && !rc; ++k) {
        double dom[4], uv[2];
        ks_set::srf_domain(srfs[k], dom);
        for (int c = 0; c < 4 && !rc; ++c) {
            corner_uv(dom, c, uv);
            if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(srfs[k]), cp + 12 * k + 3 * c) < 0)
                rc = 1;
        }
    }
    for (int i = 0; i < 4 && !rc; ++i) {
        int *ch = chain + 2 * n_srfs * i;
        for (int j = 0; j < 2 * n_srfs; ++j)
            ch[j] = -1;
        const double *start = corners[i];
        const double *target = corners[(i + 1) % 4];
        int current = -1;
        for (;;) {
            int fk = -1, fc = -1;
            for (int k = 0; k < n_srfs && fk < 0; ++k) {
                // The walk stands on a corner of the current surface itself, so without this skip
                // that surface would be found again at distance 0.
                if (k == current)
                    continue;
                for (int c = 0; c < 4; ++c)
                    if (ks_set::dist(cp + 12 * k + 3 * c, start) < x) {
                        fk = k;
                        fc = c;
                        break;
                    }
            }
            if (fk < 0) {
                rc = 1;
                break;
            }
            ch[2 * len[i]] = fk;
            ch[2 * len[i] + 1] = fc;
            // The first surface of side i also supplies the point and normal of corner i.
            if (len[i] == 0) {
                double dom[4], uv[2];
                ks_set::srf_domain(srfs[fk], dom);
                corner_uv(dom, fc, uv);
                if (ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(srfs[fk]), fc + 1,
                                     cpts[i], cnmls[i]) < 0) {
                    rc = 1;
                    break;
                }
            }
            ++len[i];
            // Goes on from the surface's own corner, not from the given one. Two patches A and B
            // side by side in u give side 0 the chain (A, 0), (B, 0): A's corner 1 meets B's
            // corner 0.
            start = cp + 12 * fk + 3 * ((fc + 1) % 4);
            current = fk;
            if (ks_set::dist(start, target) < x)
                break;
            // Earlier surfaces other than the current one may be found again, so this cap is what
            // ends a walk that circles. It comes after the target test, so a chain using all
            // n_srfs links still counts.
            if (len[i] >= n_srfs) {
                rc = 1;
                break;
            }
        }
    }
    for (int i = 0; i < 4 && !rc; ++i) {
        crvs[i] = ks_bld_crv(3);
        if (!crvs[i]) {
            rc = 2;
            break;
        }
        ks_spline *prev = nullptr;
        for (int j = 0; j < len[i]; ++j) {
            const int k = chain[2 * n_srfs * i + 2 * j], c = chain[2 * n_srfs * i + 2 * j + 1];
            ks_spline *S = ks_srf_side_bs(srfs[k], c);
            if (!S) {
                rc = 2;
                break;
            }
            // Side curves run in increasing u or v, while the walk passes sides 2 and 3 from high
            // to low; reversing those makes the pieces follow each other end to start.
            if (c >= 2 && ks_bs_rev_dir(S) != 0) {
                ks_db_bs(&S);
                rc = 2;
                break;
            }
            if (prev)
                ks_bs_align(prev, S);
            // From here the curve holds S and drop_curves releases it with the curve; before this
            // point a failure has to free S itself.
            ks_crv_app_bs(crvs[i], S);
            prev = S;
        }
        if (rc)
            break;
        // Turns sides 2 and 3 back to increasing u and v, so opposite curves run the same way.
        // ks_srf_set_corner_spans depends on this direction.
        if (i >= 2)
            ks_crv_rev_dir(crvs[i]);
        ks_set_form_crv(crvs[i]);
    }
    ks_dal_dbl(&cp, ncp);
    ks_dal_mem(&chain_mem, chain_bytes);
    if (rc)
        drop_curves(crvs);
    return rc;
}

namespace {

// Arc length of the first (first true) or last non-empty span of bs.
int end_span_length(ks_spline *bs, bool first, double *L)
{
    ks_cnode *pick = nullptr;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        // Repeated knots give empty spans, which are passed over: with node values 0, 0, 1, 2, 2
        // the first pick is [0, 1] and the last [1, 2].
        if (!(*nd->next->t > *nd->t))
            continue;
        pick = nd;
        if (first)
            break;
    }
    if (!pick)
        return 1;
    ks_cnode *keep = bs->node;
    // The length is taken on the span at bs->node, so the node is moved for the call and put back
    // before the error test, leaving the spline as it was.
    bs->node = pick;
    int err = 0;
    const double l = ks_len_sp(bs, 1000.0 * KS_tol_dist, &err);
    bs->node = keep;
    if (err || !std::isfinite(l))
        return 1;
    *L = l;
    return 0;
}

} // namespace

// Lc[i] is the mean arc length of the two spans that touch side i on the curves crossing it;
// lengths 2 and 4 give 3. On a failure part of Lc may already be written.
int ks_srf_set_corner_spans(ks_curve **crvs, double Lc[4])
{
    if (!crvs || !Lc)
        return 1;
    for (int i = 0; i < 4; ++i)
        if (!crvs[i] || !crvs[i]->bs0)
            return 1;
    // Side i: the two curves crossing it at its ends, and whether their
    // first (start) or last span touches it.
    static const int other[4][2] = {{3, 1}, {0, 2}, {3, 1}, {0, 2}};
    static const bool at_start[4] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        double L[2];
        for (int j = 0; j < 2; ++j) {
            ks_curve *c = crvs[other[i][j]];
            // The spline list is circular, so the one before bs0 is the last of the curve.
            ks_spline *bs = at_start[i] ? c->bs0 : c->bs0->prev;
            if (end_span_length(bs, at_start[i], &L[j]))
                return 1;
        }
        Lc[i] = 0.5 * (L[0] + L[1]);
    }
    return 0;
}
