/*
 * Builds a four-sided surface that follows a point cloud. A ring of boundary points is first moved
 * onto the cloud and fitted as four side curves; these, or four curves given directly, are paired
 * into compatible splines that span a Coons patch. The cloud is projected onto that patch, hidden
 * points are thinned out, and the kept points go to the fitting engine with their (u, v). One
 * record of parallel arrays (cloud point, foot, parameters) carries the projection between these
 * steps, so projecting must come before dropping and dropping before fitting. Failures travel
 * upward as small integer codes, which the ring entry point maps to its own.
 */
#include "fit/point_sets/point_set_four_sided.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/editing/curve_merge.h"
#include "fit/compatible_fits.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_sets/point_set_curves.h"
#include "fit/point_sets/point_set_four_sided_internal.h"
#include "fit/point_sets/point_set_local_patches.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/iterations/foot_iteration.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_point_tree.h"
#include "surface/elementary/coons_patch.h"

namespace {

// Entries added per growth step: from a capacity of 0, keeping 250 points takes three allocations,
// of 100, 200 and 300 entries.
const int kBlock = 100;

// n elements through the allocation hook; null for n <= 0 or a size that
// does not fit size_t.
template <class T> T *alloc_array(long long n)
{
    // Dividing SIZE_MAX instead of multiplying n keeps the test itself from overflowing.
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// n must be the element count used at allocation, because the byte size is handed back to the
// hook. A null pointer is left alone, and the pointer is null afterwards, so a second call does
// nothing.
template <class T> void free_array(T **p, long long n)
{
    if (*p) {
        void *v = *p;
        ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
        *p = nullptr;
    }
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Room for one more entry: a new set of arrays 100 entries longer, the
// entries copied, the old arrays freed.  false when memory is refused (the
// record is then unchanged).
bool grow(pset_projected *pp)
{
    if (pp->n < pp->cap)
        return true;
    // Computed in long long so that a capacity near INT_MAX is refused below instead of
    // overflowing int.
    const long long cap = static_cast<long long>(pp->cap) + kBlock;
    if (cap > INT_MAX)
        return false;
    double **pts = alloc_array<double *>(cap);
    double *feet = alloc_array<double>(3 * cap);
    double *uv = alloc_array<double>(2 * cap);
    // All three arrays must exist before the record is touched; a partial success is undone here,
    // which keeps the old arrays valid for the caller.
    if (!pts || !feet || !uv) {
        free_array(&pts, cap);
        free_array(&feet, 3 * cap);
        free_array(&uv, 2 * cap);
        return false;
    }
    if (pp->n > 0) {
        std::memcpy(pts, pp->pts, sizeof(double *) * static_cast<size_t>(pp->n));
        std::memcpy(feet, pp->feet, sizeof(double) * 3 * static_cast<size_t>(pp->n));
        std::memcpy(uv, pp->uv, sizeof(double) * 2 * static_cast<size_t>(pp->n));
    }
    // Freeing the record resets n and cap to 0, so the count is saved first and restored
    // afterwards.
    const int n = pp->n;
    pset_projected_free(pp);
    pp->n = n;
    pp->cap = static_cast<int>(cap);
    pp->pts = pts;
    pp->feet = feet;
    pp->uv = uv;
    return true;
}

// Foot error of uv for P accepted within ten distance tolerances (NaN,
// for an evaluation failure, is not).
bool accepted(const double *P, ks_surface *srf, const double uv[2], double *S)
{
    // S receives the surface point at uv, which the projection stores as the foot. A NaN error
    // makes the comparison below false and so rejects the point.
    const double e = ks_pt_to_srf_error(P, srf, uv, S, nullptr);
    return e <= KS_tol_dist10;
}

} // namespace

// The byte sizes come from cap, not n, so cap must match the allocated length of all three arrays.
// Dropping hidden points lowers n and leaves cap as it is for this reason.
void pset_projected_free(pset_projected *pp)
{
    free_array(&pp->pts, pp->cap);
    free_array(&pp->feet, 3LL * pp->cap);
    free_array(&pp->uv, 2LL * pp->cap);
    pp->n = 0;
    pp->cap = 0;
}

// Fills pp with the cloud points that pass the region test and have an accepted foot on the patch.
// The entries point into the cloud and do not copy it, so the cloud must outlive pp. A point
// without an acceptable foot is skipped, not an error; the answer can therefore be 0 with no
// points kept, which the caller has to check. On failure pp is emptied.
int pset_project_cloud(ks_cp_list *pset, int mode, const pset_region *region, ks_surface *patch,
                       pset_projected *pp)
{
    if (!pset || pset->n <= 0 || !pset->cp1 || !patch || !pp)
        return 3;
    // The search tree is shared by the whole loop: null for the first search, handed back in by
    // later ones, and released once after the loop.
    as_st *tree = nullptr;
    bool region_error = false, failed = false;
    int visited = 0;
    // The walk ends at the end of the list or after n points, whichever comes first, so a list
    // longer than its count is not followed further.
    for (ks_cpoint *c = pset->cp1; c && visited < pset->n; c = c->next, ++visited) {
        double *P = c->P;
        if (mode != 0) {
            int inside = 1;
            if (pset_pt_in_region(P, mode, region, &inside) != 0) {
                // The whole cloud is visited before the step fails.
                region_error = true;
                continue;
            }
            if (!inside)
                continue;
        }
        // Once a region test has failed the result will be discarded, so later points skip the
        // costly projection. Points with a NaN or infinite coordinate are passed over silently.
        if (region_error || !P || !finite3(P))
            continue;
        double uv[2] = {0.0, 0.0}, dist = 0.0, S[3];
        const int found = as_clsp_srf_tree(patch, P, &dist, &tree, 0, tree ? 1 : 0, uv);
        if (found < 0) {
            failed = true;
            break;
        }
        if (found == 0)
            continue;
        // A foot from the tree search that is not accurate enough becomes the start of an
        // iteration. The refined parameters replace it only if they pass the same test, and that
        // second test also overwrites S, so S and uv stay matched.
        if (!accepted(P, patch, uv, S)) {
            double uv2[2], F[3], N[3], ferr = 0.0;
            if (ks_pt_nrm_srf_it3(patch, P, uv, nullptr, nullptr, uv2, F, N, &ferr) != 0 ||
                !accepted(P, patch, uv2, S))
                continue;
            uv[0] = uv2[0];
            uv[1] = uv2[1];
        }
        if (!grow(pp)) {
            failed = true;
            break;
        }
        pp->pts[pp->n] = P;
        std::memcpy(pp->feet + 3L * pp->n, S, sizeof S);
        pp->uv[2L * pp->n] = uv[0];
        pp->uv[2L * pp->n + 1] = uv[1];
        ++pp->n;
    }
    as_db_st(&tree);
    if (failed || region_error) {
        pset_projected_free(pp);
        return 3;
    }
    return 0;
}

// Drops point P with foot S when another point Q lies in a narrow cone from P towards S, and
// returns the number kept, or -1 with the record unchanged when memory is refused. It compares all
// pairs, so the time grows with the square of n.
int pset_drop_hidden(pset_projected *pp)
{
    const int n = pp->n;
    if (n <= 1)
        return n;
    char *drop = alloc_array<char>(n);
    if (!drop)
        return -1;
    for (int i = 0; i < n; ++i) {
        drop[i] = 0;
        const double *P = pp->pts[i], *S = pp->feet + 3L * i;
        const double d[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double d2 = dot3(d, d);
        if (d2 == 0.0)
            continue; // a point on the patch hides behind nothing
        const double dl = std::sqrt(d2);
        for (int j = 0; j < n && !drop[i]; ++j) {
            if (j == i)
                continue;
            const double *Q = pp->pts[j];
            const double qs[3] = {Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]};
            const double qp[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
            // The first test keeps Q nearer to the foot plane than P, on either side; the second
            // needs the angle at P below about 16 degrees (cosine 0.96). With S = (0,0,0) and P =
            // (0,0,2), Q = (0.1,0,1) gives 2 < 4 and 2 > 1.93, so P is dropped; Q = (0.5,0,1)
            // gives 2 against 2.15, so P stays. An exact duplicate of P gives d2 < d2, which is
            // false, so duplicates do not remove each other.
            if (std::fabs(dot3(qs, d)) < d2 && -dot3(qp, d) > 0.96 * std::sqrt(dot3(qp, qp)) * dl)
                drop[i] = 1;
        }
    }
    // Compaction starts only after all marks are set: a point that is itself dropped can still
    // hide others, so the outcome does not depend on the cloud's order. The three arrays move
    // together and keep their order.
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (drop[i])
            continue;
        if (k != i) {
            pp->pts[k] = pp->pts[i];
            std::memcpy(pp->feet + 3L * k, pp->feet + 3L * i, 3 * sizeof(double));
            std::memcpy(pp->uv + 2L * k, pp->uv + 2L * i, 2 * sizeof(double));
        }
        ++k;
    }
    pp->n = k;
    free_array(&drop, n);
    return k;
}

namespace {

// Two compatible cubics fitted to the splines of a and b (b reversed when
// rev_b, a when rev_a) into out[0], out[1].  false (nothing kept) on any
// failure.
bool fit_pair(ks_curve *a, int rev_a, ks_curve *b, int rev_b, double tol, ks_spline **out)
{
    ks_spline *in[2] = {ks_bs_crv(a), ks_bs_crv(b)};
    // The reversal works in place on the splines obtained above, which are freed below whether or
    // not the fit succeeds.
    bool ok = in[0] && in[1] && (!rev_a || ks_bs_rev_dir(in[0]) == 0) &&
              (!rev_b || ks_bs_rev_dir(in[1]) == 0);
    out[0] = out[1] = nullptr;
    if (ok)
        ok = ks_bs_cmp_lsq_fit_bs(2, in, tol, 3, out) == 0 && out[0] && out[1];
    ks_db_bs(&in[0]);
    ks_db_bs(&in[1]);
    if (!ok) {
        ks_db_bs(&out[0]);
        ks_db_bs(&out[1]);
    }
    return ok;
}

} // namespace

extern "C" int pset_srf_from_4crvs(ks_cp_list *pset, int mode, const pset_region *region,
                                   ks_curve **crvs, double tol, double fraction, double smoothing,
                                   ks_surface **srf)
{
    if (srf)
        *srf = nullptr;
    if (!srf || !crvs || !crvs[0] || !crvs[1] || !crvs[2] || !crvs[3])
        return 1;
    if (!(tol >= KS_tol_dist) || !std::isfinite(tol)) // NaN as well
        tol = 1000.0 * KS_tol_dist;
    ks_spline *bsu[2] = {nullptr, nullptr}, *bsv[2] = {nullptr, nullptr};
    int rc = 1;
    // Opposite sides made compatible: c0 with c2 reversed, c3 reversed with c1.
    if (fit_pair(crvs[0], 0, crvs[2], 1, tol, bsu) && fit_pair(crvs[3], 1, crvs[1], 0, tol, bsv))
        rc = pset_srf_from_side_pairs(pset, mode, region, bsu, bsv, tol, fraction, smoothing, srf);
    ks_db_bs(&bsu[0]);
    ks_db_bs(&bsu[1]);
    ks_db_bs(&bsv[0]);
    ks_db_bs(&bsv[1]);
    return rc;
}

// Borrows the four splines, which the caller still frees, and uses tol as given; the fallback for
// a small tol is applied in pset_srf_from_4crvs.
int pset_srf_from_side_pairs(ks_cp_list *pset, int mode, const pset_region *region, ks_spline **bsu,
                             ks_spline **bsv, double tol, double fraction, double smoothing, ks_surface **srf)
{
    *srf = nullptr;
    ks_surface *patch = nullptr;
    ks_ob *start = nullptr;
    pset_projected pp;
    int rc = 0;
    // The engine receives the patch as parameter surface and a separate copy as start surface;
    // both belong to this function and are deleted at the end on every path.
    if (!(patch = ks_srf_2bsu_2bsv(bsu, bsv)) || !(start = ks_copy(patch))) {
        rc = 2;
    } else if (pset_project_cloud(pset, mode, region, patch, &pp) != 0 || pp.n == 0) {
        rc = 3;
    } else if (pset_drop_hidden(&pp) < 0) {
        rc = 3;
    } else {
        double **uvs = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(pp.n)));
        if (!uvs) {
            rc = 4;
        } else {
            // These pointers lead into pp.uv, so pp must stay unchanged until the engine returns.
            for (int i = 0; i < pp.n; ++i)
                uvs[i] = pp.uv + 2L * i;
            // The engine accepts several point sets; the one set here makes these arrays one entry
            // long.
            int counts[1] = {pp.n};
            double **pts[1] = {pp.pts};
            double **uvsets[1] = {uvs};
            double dist_tols[1] = {tol};
            double fractions[1] = {fraction};
            int sides[4] = {1, 1, 1, 1};
            int limits[5] = {20, 25, 25, 0, 0};
            double deviation[2] = {-1.0, -1.0};
            int converged = 0;
            ks_surface *out = nullptr;
            if (ks_srf_from_psets_and_uv(1, counts, pts, nullptr, uvsets, dist_tols, nullptr, fractions,
                                         smoothing, patch, static_cast<ks_surface *>(start), sides,
                                         limits, deviation, &converged, &out) != 0 ||
                !out)
                rc = 4;
            else
                *srf = out;
            void *v = uvs;
            ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(pp.n));
        }
    }
    pset_projected_free(&pp);
    ks_ob *p = patch;
    ks_delete(&p);
    ks_delete(&start);
    return rc;
}

namespace {

bool corners_sound(int n, const int *k)
{
    // Strict order guarantees that a side spans two different ring indices, though it may have no
    // points between its corners.
    return k[0] == 0 && k[0] < k[1] && k[1] < k[2] && k[2] < k[3] && k[3] < n;
}

} // namespace

extern "C" int pset_srf_from_bpts(ks_cp_list *pset, int mode, const pset_region *region, int n,
                                  double **pts, const int *corners, double radius, double tol,
                                  double fraction, double weight, ks_surface **srf)
{
    if (srf)
        *srf = nullptr;
    if (!srf || n <= 3 || !pts || !corners || !corners_sound(n, corners))
        return 1;
    for (int i = 0; i < n; ++i)
        if (!pts[i])
            return 1;
    // The negated test also catches NaN; a weight of 0 is kept.
    if (!(weight >= 0.0))
        weight = 1.0;
    // Moved corners (point and normal) in corner order.
    double cP[4][3], cN[4][3];
    // Corner 0 is moved before the loop because side 0 starts there and side 3 ends there. The
    // other corners are moved once, by the side that ends at them, and reused by the next, so
    // neighbouring sides share identical end points.
    if (pset_pt_normal_at_pt(pset, pts[0], nullptr, radius, tol, fraction, cP[0], cN[0]) != 0)
        return 2;
    ks_curve *sides[4] = {nullptr, nullptr, nullptr, nullptr};
    int rc = 0;
    for (int j = 0; j < 4 && rc == 0; ++j) {
        const int a = corners[j];
        // With n = 12 and corners 0, 3, 6, 9, side 0 takes points 0 to 3 and side 3 takes 9, 10,
        // 11 and then 0; both hold b - a + 1 = 4 points.
        const int b = j < 3 ? corners[j + 1] : n; // n stands for point 0 again
        ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 0, 3);
        if (!cpl) {
            rc = 3;
            break;
        }
        ks_cpl_app_pt(cpl, cP[j], 3);
        for (int i = a + 1; i < b && rc == 0; ++i) {
            double Q[3], N[3];
            if (pset_pt_normal_at_pt(pset, pts[i], nullptr, radius, tol, fraction, Q, N) != 0)
                rc = 2;
            else
                ks_cpl_app_pt(cpl, Q, 3);
        }
        const int next = j < 3 ? j + 1 : 0;
        if (rc == 0 && j < 3 &&
            pset_pt_normal_at_pt(pset, pts[b], nullptr, radius, tol, fraction, cP[next], cN[next]) != 0)
            rc = 2;
        if (rc == 0)
            ks_cpl_app_pt(cpl, cP[next], 3);
        // The appends report no failure: a list short of its points means
        // memory was refused.
        if (rc == 0 && cpl->n != b - a + 1)
            rc = 3;
        if (rc == 0) {
            const double *first = pts[a], *last = pts[j < 3 ? b : 0];
            const double dx = first[0] - last[0], dy = first[1] - last[1], dz = first[2] - last[2];
            // Closedness is judged on the original ring points, not the moved ones, with both
            // sides squared to avoid a root.
            const int closed = dx * dx + dy * dy + dz * dz <= KS_tol_dist * KS_tol_dist ? 1 : 0;
            double *gp[2] = {cP[j], cP[next]};
            double *gn[2] = {cN[j], cN[next]};
            if (pset_crv_from_pts(pset, cpl, closed, 2, gp, nullptr, gn, radius, tol, fraction, weight,
                                  &sides[j]) != 0 ||
                !sides[j])
                rc = 3;
        }
        ks_db_cpl(&cpl);
    }
    if (rc == 0 && pset_srf_from_4crvs(pset, mode, region, sides, tol, fraction, weight, srf) != 0)
        rc = 4;
    // The surface step only borrows the side curves, so they are freed here on success and on
    // failure alike, including those finished before a later side failed.
    for (auto &s : sides)
        ks_db_crv(&s);
    return rc;
}
