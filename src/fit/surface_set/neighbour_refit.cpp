#include "fit/surface_set/neighbour_refit.h"

#include <cmath>

#include "least_squares/allocation_watch_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/surface_set/boundary_splines_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/set_fit_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "fit/surface_set/span_grid_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/elementary/coons_patch.h"

namespace {

using namespace ks_surface_set_work;

// Everything one refit owns; released on every path.
struct RefitRun {
    int *n_segs = nullptr;
    int *cnt[4] = {};
    double ***pts[4] = {};
    double ***nmls[4] = {};
    int *scnt[4] = {};
    double ***spts[4] = {};
    bool side_data = false;
    ks_spline *bs[4] = {};
    ks_surface *coons = nullptr;
    ks_surface *start = nullptr;
    int srf_n = 0;
    double **srf_pts = nullptr;
    int nsets = 0;
    int *counts = nullptr;
    double ***set_pts = nullptr;
    double ***set_nmls = nullptr;
    double *dist_tols = nullptr;
    double *ang_tols = nullptr;
    double ***uvs = nullptr;
    double **jct_uv = nullptr;
    int jct_n = 0;

    ~RefitRun()
    {
        if (uvs)
            ks_dal_mem(reinterpret_cast<void **>(&uvs), static_cast<size_t>(nsets) * sizeof(double **));
        if (jct_uv)
            ks_dal_pdps(&jct_uv, jct_n, 2);
        if (dist_tols)
            ks_dal_mem(reinterpret_cast<void **>(&dist_tols), static_cast<size_t>(nsets) * sizeof(double));
        if (ang_tols)
            ks_dal_mem(reinterpret_cast<void **>(&ang_tols), static_cast<size_t>(nsets) * sizeof(double));
        if (counts || set_pts || set_nmls)
            ks_srf_set_psets_free(nsets, &counts, &set_pts, &set_nmls, nullptr, nullptr);
        if (srf_pts)
            ks_dal_pdps(&srf_pts, srf_n, 3);
        if (side_data)
            ks_srf_set_side_data_free(n_segs, cnt, pts, nmls, scnt, spts);
        for (ks_spline *b : bs)
            delete_ob(b);
        delete_ob(coons);
        delete_ob(start);
    }
};

// How far the result may stray from srf between the fit's samples, as a
// multiple of the larger of the tolerance and the reported deviation.
constexpr double kStray = 3.0;

// Grid points per direction: four per span, within [17, 129].
int grid_count(int spans)
{
    const long long n = 4LL * spans + 1;
    return n < 17 ? 17 : (n > 129 ? 129 : static_cast<int>(n));
}

// The largest distance from a grid over from's domain to to, or -1 when a
// point or its closest point cannot be had.
double grid_distance(ks_surface *from, ks_surface *to)
{
    double d[4];
    if (from->dim != 3 || to->dim != 3 || ks_domain(reinterpret_cast<ks_ob *>(from), d) != 0)
        return -1.0;
    const int nu = grid_count(from->nu), nv = grid_count(from->nv);
    double worst = 0.0;
    double uv[2] = {0.0, 0.0};
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const double u = i == nu - 1 ? d[2] : d[0] + (d[2] - d[0]) * i / (nu - 1);
            const double v = j == nv - 1 ? d[3] : d[1] + (d[3] - d[1]) * j / (nv - 1);
            double P[3], Q[3];
            if (ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(from), P) < 0)
                return -1.0;
            int err = 0;
            if (ks_cls_pt_srf(to, P, uv, &err) != 1 || err != 0 ||
                ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(to), Q) < 0)
                return -1.0;
            const double e = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                       (P[2] - Q[2]) * (P[2] - Q[2]));
            if (!(e <= worst))
                worst = e;
        }
    return std::isfinite(worst) ? worst : -1.0;
}

bool all_free(const int *n_segs, ks_surface ***seg_srfs)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < n_segs[i]; ++j)
            if (seg_srfs[i][j])
                return false;
    return true;
}

} // namespace

int ks_srf_lsq_refit_to_srfs(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs, int **seg_conds, double tol,
                             double ang_tol, ks_surface *tmpl, double *dev, ks_surface **result)
{
    // 1. Arguments; the last pair of free segments of a side is left to the
    // side sampling, which cannot bound it.
    if (!is_surface(srf) || !n_segs || !seg_srfs || !seg_conds || !result || !dev)
        return 1;
    if (!sides_sound(n_segs, seg_srfs, seg_conds, false))
        return 1;
    if (tmpl && (!is_surface(tmpl) || tmpl->poleu != 0 || tmpl->polev != 0))
        return 1;
    if (std::isnan(tol) || std::isnan(ang_tol) || std::isinf(tol) || std::isinf(ang_tol))
        return 1;

    // 2. Local defaults; side data.
    if (tol < KS_tol_dist)
        tol = 1000.0 * KS_tol_dist;
    if (ang_tol < KS_tol_dist)
        ang_tol = 0.017;

    ks_fit::AllocationWatch watch;
    RefitRun run;
    run.n_segs = n_segs;
    if (ks_srf_set_side_data_alloc(n_segs, run.cnt, run.pts, run.nmls, run.scnt, run.spts) != 0 || watch.refused())
        return 2;
    run.side_data = true;

    // 3. Start boundary splines.
    for (int i = 0; i < 4; ++i) {
        if (tmpl) {
            run.bs[i] = ks_srf_side_bs(tmpl, i);
        } else {
            int m = (i == 0 || i == 2) ? srf->mu : srf->mv;
            if (m < 2)
                m = 3;
            run.bs[i] = new_start_spline(m);
        }
        if (!run.bs[i])
            return 3;
    }

    // 4. Side data sampled along srf's own sides.
    double cpts[4][3] = {}, cnmls[4][3] = {};
    if (ks_srf_set_sides_refit(srf, n_segs, seg_srfs, seg_conds, tol, 6, cpts, cnmls, run.cnt, run.pts, run.nmls,
                               run.scnt, run.spts) != 0 || watch.refused())
        return 2;

    // 5. Boundary splines.
    if (ks_srf_set_bnd_fit_refit(n_segs, tol, cnmls, run.cnt, run.pts, run.nmls, run.bs) != 0 || watch.refused())
        return 3;

    // 6. The Coons surface: its copy is the start surface, itself extended
    // the parameter surface.
    {
        ks_spline *bsu[2] = {run.bs[0], run.bs[2]};
        ks_spline *bsv[2] = {run.bs[3], run.bs[1]};
        run.coons = ks_srf_2bsu_2bsv(bsu, bsv);
    }
    if (!run.coons || watch.refused())
        return 4;
    run.start = reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(run.coons)));
    if (!run.start)
        return 4;
    if (ks_srf_set_psrf_xtd(run.coons, 0.5) != 0 || watch.refused())
        return 4;

    // 7. Interior samples of srf.
    if (ks_srf_set_sample(srf, nullptr, 0.5 / std::sqrt(tol), 1, &run.srf_n, &run.srf_pts, nullptr) != 0 || watch.refused())
        return 5;

    // 8. Point sets; every set but the junction set gets tol and ang_tol.
    if (ks_srf_set_psets_refit(n_segs, run.cnt, run.pts, run.nmls, run.scnt, run.spts, run.srf_n, run.srf_pts,
                               cpts, cnmls, &run.nsets, &run.counts, &run.set_pts, &run.set_nmls) != 0 || watch.refused())
        return 6;
    if (run.nsets < 1)
        return 6;
    run.dist_tols = static_cast<double *>(ks_al_mem(static_cast<size_t>(run.nsets) * sizeof(double)));
    run.ang_tols = static_cast<double *>(ks_al_mem(static_cast<size_t>(run.nsets) * sizeof(double)));
    if (!run.dist_tols || !run.ang_tols)
        return 6;
    for (int k = 0; k < run.nsets; ++k) {
        const bool last = k == run.nsets - 1;
        run.dist_tols[k] = last ? 0.0 : tol;
        run.ang_tols[k] = last ? 0.0 : ang_tol;
    }

    // 9. uv of the junction set on the unextended copy.
    run.uvs = static_cast<double ***>(ks_al_mem(static_cast<size_t>(run.nsets) * sizeof(double **)));
    if (!run.uvs)
        return 7;
    for (int k = 0; k < run.nsets; ++k)
        run.uvs[k] = nullptr;
    run.jct_n = run.counts[run.nsets - 1];
    run.jct_uv = ks_al_pdps(run.jct_n, 2);
    if (!run.jct_uv)
        return 7;
    if (ks_srf_set_jct_uv(run.jct_n, run.set_pts[run.nsets - 1], run.start, tol, run.jct_uv) != 0 || watch.refused())
        return 7;
    run.uvs[run.nsets - 1] = run.jct_uv;

    // 10. The final fit.
    int side_flags[4] = {0, 0, 0, 0};
    int limits[5] = {20, 100, 100, 0, 0};
    int converged = 0;
    const int fit = ks_srf_from_psets_and_uv(run.nsets, run.counts, run.set_pts, run.set_nmls, run.uvs, run.dist_tols,
                                             run.ang_tols, nullptr, 0.001, run.coons, run.start, side_flags, limits,
                                             dev, &converged, result);
    if (fit != 0)
        return 8;
    // A stop asked for by the host leaves no surface, and a refusal the
    // engine carried on past leaves a fit that cannot be trusted: neither is
    // a success.
    if (!*result)
        return 8;
    // The engine measures its fit at the samples only.  With more spans
    // than the samples hold, a fit can pass every sample and still loop far
    // off its data between them.  When every side is free, all the data
    // are srf's own, so the result must stay near srf everywhere: points of
    // srf near the result and points of the result near srf.  (Neighbours
    // move the data off srf along their sides; there srf is no measure.)
    bool bad = false;
    if (all_free(n_segs, seg_srfs)) {
        double stray = grid_distance(srf, *result);
        if (stray >= 0.0) {
            const double back = grid_distance(*result, srf);
            stray = back < 0.0 ? -1.0 : std::fmax(stray, back);
        }
        bad = stray < 0.0 || stray > kStray * std::fmax(tol, dev[0]);
    }
    if (watch.refused() || bad) {
        ks_ob *o = reinterpret_cast<ks_ob *>(*result);
        ks_delete(&o);
        *result = nullptr;
        return 8;
    }
    return 0;
}
