/*
 * Fits one spline surface to a single surface or to a set of surfaces with a four-sided outline.
 * The driver samples the sides, fits boundary splines to them, builds a Coons patch from finer
 * copies as parameter surface and a start surface on the coarser knots, and hands both with the
 * collected point sets to the fitting engine. Intermediate results live in one run object whose
 * destructor releases them, so a stage can simply return its error code. The order matters:
 * corners are reconciled before the boundary fit, and junction parameters are found before the
 * patch is extended. Two smaller helpers copy a boundary spline into a surface side and extend a
 * surface at its four ends.
 */
#include "fit/surface_set/set_fit.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "least_squares/allocation_watch_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/surface_set/boundary_splines_internal.h"
#include "fit/surface_set/set_boundary_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/set_fit_internal.h"
#include "fit/surface_set/set_tolerances_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "fit/surface_set/span_grid_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "surface/elementary/coons_patch.h"
#include "surface/editing/surface_extension.h"

// ------------------------------------------------------------ shared steps

int ks_srf_set_side_copy(ks_spline *bs, ks_surface *s, int side)
{
    if (!bs || !s || side < 0 || side > 3 || !s->node0 || !bs->node0)
        return 1;
    // The copy moves dimh doubles per node, so spline and surface must agree in that size. Knots
    // are neither copied nor compared: the caller must supply a spline on the knots of that side.
    const int dimh = KS_SRF_DIMH(s);
    if (KS_BS_DIMH(bs) != dimh)
        return 1;
    const bool row = side == 0 || side == 2;
    // The number of nodes along the side: with nu = 5 and mu = 4 a row has 9, and the spline must
    // have n + m = 9 too.
    const int want = row ? s->nu + s->mu : s->nv + s->mv;
    if (bs->n + bs->m != want)
        return 1;

    // The first node of the row or column.
    ks_snode *start = s->node0;
    // Side 1 is the last column, reached by one link fewer than the row has nodes, 8 links for 9
    // nodes. Sides 0 and 3 both start at node0 and need no walk.
    if (side == 1)
        for (int k = 0; k < s->nu + s->mu - 1 && start; ++k)
            start = start->unext;
    if (side == 2)
        for (int k = 0; k < s->nv + s->mv - 1 && start; ++k)
            start = start->vnext;
    // Check the whole row or column before changing anything.
    {
        ks_snode *nd = start;
        for (int k = 0; k < want; ++k) {
            if (!nd || !nd->Pw)
                return 1;
            nd = row ? nd->unext : nd->vnext;
        }
    }
    ks_snode *nd = start;
    ks_cnode *c = bs->node0;
    for (int k = 0; k < want; ++k, c = c->next) {
        if (!c || !c->Pw)
            return 1;
        std::memcpy(nd->Pw, c->Pw, static_cast<size_t>(dimh) * sizeof(double));
        nd = row ? nd->unext : nd->vnext;
    }
    // The stored box belongs to the points before the copy and must not outlive them.
    if (s->box)
        ks_surface_set_work::drop_box(s);
    return 0;
}

// Extends s in place by f times the adjoining span at each end, in the order u-min, u-max, v-min,
// v-max. When a later step fails, the ends already done stay extended, so the caller must discard
// the surface.
int ks_srf_set_psrf_xtd(ks_surface *s, double f)
{
    // Written as !(f > 0.0) so that a NaN is refused along with zero and negative factors.
    if (!s || !(f > 0.0) || !std::isfinite(f) || !s->node0 || !s->noden)
        return 1;
    // The length of the span at each end: the end knot to the next
    // distinct knot.
    {
        const ks_snode *a = s->node0, *b = a->unext;
        // End knots are repeated, and the difference to a repeated knot would be zero. With u
        // knots 0 0 0 0 0.25 and f = 0.5 the loop stops at 0.25 and the new end is 0 - 0.5 * 0.25
        // = -0.125.
        while (b && b->u && *b->u == *a->u)
            b = b->unext;
        if (!b || !b->u)
            return 1;
        if (!ks_srf_xtd_u_left(s, *a->u - f * (*b->u - *a->u)))
            return 1;
    }
    {
        // Each step fetches its end node from the surface again, because the preceding extension
        // may have changed the node net.
        const ks_snode *a = s->noden, *b = a->uprev;
        while (b && b->u && *b->u == *a->u)
            b = b->uprev;
        if (!b || !b->u)
            return 1;
        // The mirrored case: an end knot of 1 after 0.75 gives, with f = 0.5, the new end 1 + 0.5
        // * 0.25 = 1.125.
        if (!ks_srf_xtd_u_right(s, *a->u + f * (*a->u - *b->u)))
            return 1;
    }
    {
        // The v ends come after both u ends, so they are extended over the widened u range and the
        // areas beyond the corners are covered as well.
        const ks_snode *a = s->node0, *b = a->vnext;
        while (b && b->v && *b->v == *a->v)
            b = b->vnext;
        if (!b || !b->v)
            return 1;
        if (!ks_srf_xtd_v_down(s, *a->v - f * (*b->v - *a->v)))
            return 1;
    }
    {
        const ks_snode *a = s->noden, *b = a->vprev;
        while (b && b->v && *b->v == *a->v)
            b = b->vprev;
        if (!b || !b->v)
            return 1;
        if (!ks_srf_xtd_v_up(s, *a->v + f * (*a->v - *b->v)))
            return 1;
    }
    return 0;
}

// ------------------------------------------------------------------ driver

namespace {

using namespace ks_surface_set_work;

// The span limit of the finer boundary fit for the parameter surface:
// 3 limit + 10, counted in 64 bits.
int finer_limit(int limit)
{
    // A limit of 100 becomes 310. Near INT_MAX the product would overflow an int, hence the wider
    // type and the clamp.
    const long long l = 3LL * limit + 10;
    return l > INT_MAX ? INT_MAX : static_cast<int>(l);
}

// Everything one run of the set fit owns; released on every path.
struct SetFitRun {
    // Borrowed: it points to the caller's array or to the driver's defaults, and must still be
    // valid when the destructor passes it on to free the side data.
    int *n_segs = nullptr;
    int *cnt[4] = {};
    double ***pts[4] = {};
    double ***nmls[4] = {};
    int *scnt[4] = {};
    double ***spts[4] = {};
    bool side_data = false;
    ks_curve *crvs[4] = {};
    ks_spline *bs[4] = {};
    ks_surface *coons = nullptr;
    ks_surface *start = nullptr;
    int n_srfs = 0;
    int *srf_counts = nullptr;
    double ***srf_pts = nullptr;
    int nsets = 0;
    int *counts = nullptr;
    double ***set_pts = nullptr;
    double ***set_nmls = nullptr;
    double *dist_tols = nullptr;
    double *ang_tols = nullptr;
    // One entry per point set, but the list does not own what it points to: its last entry is
    // jct_uv, which is released separately.
    double ***uvs = nullptr;
    double **jct_uv = nullptr;
    int jct_n = 0;

    // Lists that refer to other data go first: uvs before jct_uv, and the point sets before the
    // interior samples and side data they refer to.
    ~SetFitRun()
    {
        if (uvs)
            ks_dal_mem(reinterpret_cast<void **>(&uvs), static_cast<size_t>(nsets) * sizeof(double **));
        if (jct_uv)
            ks_dal_pdps(&jct_uv, jct_n, 2);
        if (counts || set_pts || set_nmls || dist_tols || ang_tols)
            ks_srf_set_psets_free(nsets, &counts, &set_pts, &set_nmls, &dist_tols, &ang_tols);
        if (srf_counts || srf_pts)
            ks_srf_set_sample_all_free(n_srfs, &srf_counts, &srf_pts);
        if (side_data)
            ks_srf_set_side_data_free(n_segs, cnt, pts, nmls, scnt, spts);
        for (int i = 0; i < 4; ++i) {
            delete_ob(crvs[i]);
            delete_ob(bs[i]);
        }
        delete_ob(coons);
        delete_ob(start);
    }
};

} // namespace

// The return code names the stage that failed: 1 arguments or tolerances, 2 side data and boundary
// curves, 3 boundary splines, 4 parameter or start surface, 5 interior samples, 6 point sets, 7
// junction parameters, 8 the final fit. tols is both input and output, since defaults are written
// back into it.
int ks_srf_lsq_fit_to_srf_set_spans(int n_srfs, ks_surface **srfs, double **corners, int *n_segs,
                                    ks_surface ***seg_srfs, int **seg_conds, ks_srf_set_tols *tols,
                                    ks_surface *tmpl, double *dev, ks_surface **result, int max_u_spans,
                                    int max_v_spans)
{
    // 1. Arguments.
    if (n_srfs < 1 || !srfs || !result || !tols || !dev)
        return 1;
    for (int k = 0; k < n_srfs; ++k)
        if (!is_surface(srfs[k]))
            return 1;
    // corners is read only for a set; a single surface supplies its own sides, so null is accepted
    // there.
    if (n_srfs > 1) {
        if (!corners)
            return 1;
        for (int i = 0; i < 4; ++i)
            if (!finite_point(corners[i]))
                return 1;
    }
    // Declared before run on purpose of lifetime: run.n_segs may point into it, and locals are
    // destroyed in reverse order, so the destructor of run still finds it alive.
    DefaultSides defaults;
    // A null n_segs selects the defaults for all three side arguments; seg_srfs and seg_conds are
    // then ignored even if given.
    if (!n_segs) {
        n_segs = defaults.n_segs;
        seg_srfs = defaults.seg_srfs;
        seg_conds = defaults.seg_conds;
    }
    if (!sides_sound(n_segs, seg_srfs, seg_conds, true))
        return 1;
    if (tmpl && (!is_surface(tmpl) || tmpl->poleu != 0 || tmpl->polev != 0))
        return 1;
    if (max_u_spans < 1 || max_v_spans < 1)
        return 1;

    // 2. Tolerances, written back.
    if (ks_srf_set_tols_default(tols) != 0)
        return 1;
    const double srf_dist = tols->srf_dist, bnd_dist = tols->bnd_dist, bnd_ang = tols->bnd_ang;
    ks_surface *single = n_srfs == 1 ? srfs[0] : nullptr;

    // A step can report success although a memory request inside it was refused, so the watch is
    // asked in addition to the return codes.
    ks_fit::AllocationWatch watch;
    SetFitRun run;
    run.n_segs = n_segs;
    run.n_srfs = n_srfs;

    // 3. Side data.
    if (ks_srf_set_side_data_alloc(n_segs, run.cnt, run.pts, run.nmls, run.scnt, run.spts) != 0 || watch.refused())
        return 2;
    run.side_data = true;

    // 4. Boundary curves of a set.
    double cpts[4][3] = {}, cnmls[4][3] = {};
    // The chains are walked with ten times the surface tolerance: srf_dist = 0.01 lets
    // neighbouring corners lie up to 0.1 apart. For a single surface this step is skipped and crvs
    // stays null.
    if ((!single && ks_srf_set_bnd_crvs(n_srfs, srfs, corners, 10.0 * srf_dist, cpts, cnmls, run.crvs) != 0) ||
        watch.refused())
        return 2;

    // 5. Side data sampled, junctions and corners reconciled.
    if (ks_srf_set_sides(single, single ? nullptr : run.crvs, n_segs, seg_srfs, seg_conds, bnd_dist, 6, cpts,
                         cnmls, run.cnt, run.pts, run.nmls, run.scnt, run.spts) != 0 || watch.refused())
        return 2;

    // 6. Start splines.
    for (int i = 0; i < 4; ++i) {
        const bool u_side = i == 0 || i == 2;
        // The template decides first, then the single surface; a set without a template keeps 3,
        // and a value below 2 is replaced by 3. The template contributes nothing beyond mu and mv.
        int m = 3;
        if (tmpl)
            m = u_side ? tmpl->mu : tmpl->mv;
        else if (single)
            m = u_side ? single->mu : single->mv;
        if (m < 2)
            m = 3;
        run.bs[i] = new_start_spline(m);
        if (!run.bs[i])
            return 3;
    }

    // 7. Boundary splines.
    if (ks_srf_set_bnd_fit(n_segs, bnd_dist, bnd_ang, cnmls, run.cnt, run.pts, run.nmls, max_u_spans,
                           max_v_spans, run.bs) != 0 || watch.refused())
        return 3;

    // 8. Parameter surface: a Coons patch of finer copies of the boundary
    // splines.
    {
        // The finer fit works on copies because the coarser splines are needed again in step 9,
        // for the knots of the start surface and for its held sides.
        CopiedSplines c;
        for (int i = 0; i < 4; ++i) {
            c.bs[i] = copy_spline(run.bs[i]);
            if (!c.bs[i])
                return 4;
        }
        // A tenth of the distance and half of the angle tolerance: bnd_dist = 0.01 becomes 0.001
        // here, and span limits of 100 become 310.
        if (ks_srf_set_bnd_fit(n_segs, 0.1 * bnd_dist, 0.5 * bnd_ang, cnmls, run.cnt, run.pts, run.nmls,
                               finer_limit(max_u_spans), finer_limit(max_v_spans), c.bs) != 0 || watch.refused())
            return 4;
        // The pairs are ordered by increasing parameter: v-min then v-max, and u-min then u-max,
        // which is side 3 before side 1.
        ks_spline *bsu[2] = {c.bs[0], c.bs[2]};
        ks_spline *bsv[2] = {c.bs[3], c.bs[1]};
        run.coons = ks_srf_2bsu_2bsv(bsu, bsv);
        if (!run.coons || watch.refused())
            return 4;
    }

    // 9. Start surface on the boundary splines' knots; sides whose splines
    // reached their span limit are copied in and held.
    int side_flags[4] = {0, 0, 0, 0};
    run.start = ks_bld_srf_uv_bs(3, run.bs[0], run.bs[1]);
    if (!run.start)
        return 4;
    zero_points(run.start);
    // Opposite sides are held in pairs. With max_u_spans = 100, a spline bs[0] with n = 100 holds
    // sides 0 and 2. The copy below refuses a spline whose node count differs from the start
    // surface's, which ends the run with code 4.
    if (run.bs[0]->n >= max_u_spans)
        side_flags[0] = side_flags[2] = 1;
    if (run.bs[1]->n >= max_v_spans)
        side_flags[1] = side_flags[3] = 1;
    for (int i = 0; i < 4; ++i)
        if (side_flags[i] && ks_srf_set_side_copy(run.bs[i], run.start, i) != 0)
            return 4;

    // 10. Interior samples of every surface of the set.
    if (ks_srf_set_sample_all(n_srfs, srfs, 0.5 / std::sqrt(srf_dist), 1, &run.srf_counts, &run.srf_pts) != 0 || watch.refused())
        return 5;

    // 11. Point sets.
    if (ks_srf_set_psets(n_segs, run.cnt, run.pts, run.nmls, run.scnt, run.spts, n_srfs, run.srf_counts,
                         run.srf_pts, cpts, cnmls, tols, &run.dist_tols, &run.ang_tols, &run.nsets, &run.counts,
                         &run.set_pts, &run.set_nmls) != 0 || watch.refused())
        return 6;
    if (run.nsets < 1)
        return 6;

    // 12. uv of the junction set on the unextended Coons surface; then the
    // Coons surface is extended to serve as the parameter surface.
    run.uvs = static_cast<double ***>(ks_al_mem(static_cast<size_t>(run.nsets) * sizeof(double **)));
    if (!run.uvs)
        return 7;
    // The entries stay null for every set except the junction set, the one whose parameters are
    // computed here.
    for (int k = 0; k < run.nsets; ++k)
        run.uvs[k] = nullptr;
    run.jct_n = run.counts[run.nsets - 1];
    run.jct_uv = ks_al_pdps(run.jct_n, 2);
    if (!run.jct_uv)
        return 7;
    // The junction points lie on the sides of the patch as built; the extension moves those sides
    // outward, so the search has to come first. Both results are then examined together, a failed
    // search (7) taking precedence over a failed extension (4).
    const int uv_failed = ks_srf_set_jct_uv(run.jct_n, run.set_pts[run.nsets - 1], run.coons, bnd_dist, run.jct_uv);
    const int xtd_failed = ks_srf_set_psrf_xtd(run.coons, 0.5);
    if (uv_failed != 0)
        return 7;
    if (xtd_failed != 0 || watch.refused())
        return 4;
    run.uvs[run.nsets - 1] = run.jct_uv;

    // 13. The final fit.
    int limits[5] = {20, max_u_spans, max_v_spans, 0, 0};
    int converged = 0;
    const int fit = ks_srf_from_psets_and_uv_retro(run.nsets, run.counts, run.set_pts, run.set_nmls, run.uvs,
                                                   run.dist_tols, run.ang_tols, nullptr, 0.001, run.coons,
                                                   run.start, side_flags, limits, dev, &converged, result);
    if (fit != 0)
        return 8;
    // A stop asked for by the host leaves no surface, and a refusal the
    // engine carried on past leaves a fit that cannot be trusted: neither is
    // a success.
    if (!*result)
        return 8;
    if (watch.refused()) {
        // ks_delete receives the address of a local copy of the pointer, so the caller's pointer
        // has to be nulled separately.
        ks_ob *o = reinterpret_cast<ks_ob *>(*result);
        ks_delete(&o);
        *result = nullptr;
        return 8;
    }
    return 0;
}

// The same fit with at most 100 spans asked for in each direction, which gives the parameter
// surface's finer boundary fit a limit of 310.
int ks_srf_lsq_fit_to_srf_set(int n_srfs, ks_surface **srfs, double **corners, int *n_segs, ks_surface ***seg_srfs,
                              int **seg_conds, ks_srf_set_tols *tols, ks_surface *tmpl, double *dev,
                              ks_surface **result)
{
    return ks_srf_lsq_fit_to_srf_set_spans(n_srfs, srfs, corners, n_segs, seg_srfs, seg_conds, tols, tmpl, dev,
                                           result, 100, 100);
}
