// Corners and data sets of the final surface fit.
#include "fit/surface_set/set_corners_internal.h"

#include <climits>
#include <cstring>

#include "fit/surface_set/set_geometry_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"

namespace {

// Within x (L1) of one of the four domain corners of J.
bool on_corner(ks_surface *J, const double *P, double x)
{
    // Without a neighbour the answer is no, so the choice in ks_srf_set_corners then rests on the
    // other side's test.
    if (!J)
        return false;
    double dom[4];
    ks_set::srf_domain(J, dom);
    for (int c = 0; c < 4; ++c) {
        double C[3];
        // dom holds u-min, v-min, u-max, v-max, and c runs round the rectangle: c = 1 gives
        // (dom[2], dom[1]), c = 2 gives (dom[2], dom[3]), c = 3 gives (dom[0], dom[3]).
        const double u = c == 1 || c == 2 ? dom[2] : dom[0], v = c >= 2 ? dom[3] : dom[1];
        // A corner that cannot be evaluated is passed over; the remaining corners can still match.
        if (ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(J), C) < 0)
            continue;
        if (ks_set::dist_l1(C, P) <= x)
            return true;
    }
    return false;
}

// Both points receive the one computed value, so the two sides end in exactly the same coordinates
// and not merely in close ones.
void mid(double *A, double *B)
{
    for (int c = 0; c < 3; ++c)
        A[c] = B[c] = 0.5 * (A[c] + B[c]);
}

} // namespace

// Works in place: A, B, NA and NB point into the sample rows, so a decision changes the side data
// itself before it is published in cpts and cnmls. It must therefore run before the point sets are
// built, because build_psets takes the junction at the start of each side from cpts and cnmls
// while the boundary sets still refer to the rows.
void ks_srf_set_corners(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs, int **seg_conds,
                        double x, int refit, int **cnt, double ****pts, double ****nmls,
                        double cpts[4][3], double cnmls[4][3])
{
    // srf is not tested because it is optional: without it a corner with no normal on either side
    // keeps the cnmls entry the caller passed in.
    if (!n_segs || !seg_srfs || !seg_conds || !cnt || !pts || !nmls || !cpts || !cnmls)
        return;
    // Per corner: side and whether the last (1) or first (0) segment and
    // sample, for A and for B.
    static const int tab[4][4] = {{3, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, 2, 1}, {3, 1, 2, 0}};
    double dom[4] = {0, 0, 0, 0};
    if (srf)
        ks_set::srf_domain(srf, dom);
    for (int q = 0; q < 4; ++q) {
        const int sa = tab[q][0], sb = tab[q][2];
        // Sides run in increasing u or v, so a corner is the start of some sides and the end of
        // others. For q = 2 the row {1, 1, 2, 1} picks the last segment of side 1 and the last of
        // side 2, which both end at (u-max, v-max); for q = 3 it is the last of side 3 and the
        // first of side 2.
        const int ja = tab[q][1] ? n_segs[sa] - 1 : 0, jb = tab[q][3] ? n_segs[sb] - 1 : 0;
        const int ca = cnt[sa][ja], cb = cnt[sb][jb];
        // With no sample on one of the sides there is nothing to reconcile; cpts[q] and cnmls[q]
        // then keep their incoming values.
        if (ca < 1 || cb < 1 || !pts[sa][ja] || !pts[sb][jb])
            continue;
        const int ia = tab[q][1] ? ca - 1 : 0, ib = tab[q][3] ? cb - 1 : 0;
        double *A = pts[sa][ja][ia], *B = pts[sb][jb][ib];
        double *NA = nmls[sa][ja] ? nmls[sa][ja][ia] : nullptr;
        double *NB = nmls[sb][jb] ? nmls[sb][jb][ib] : nullptr;
        ks_surface *Ja = seg_srfs[sa][ja], *Jb = seg_srfs[sb][jb];
        // Levels are compared with 0 and not tested for equality, since in a refit the raw codes
        // may be negative and still count as unranked.
        const int la = ks_srf_set_level(Ja, seg_conds[sa][ja], refit);
        const int lb = ks_srf_set_level(Jb, seg_conds[sb][jb], refit);
        if (la <= 0 && lb >= 1) {
            // The ranked side wins; a normal the other side carries (a
            // negative code of the refit) follows the point.
            ks_set::copy(B, A);
            if (NA && NB)
                ks_set::copy(NB, NA);
        } else if (la <= 0 && lb <= 0) {
            // Neither side is ranked. With la = lb = 0 and a neighbour on side A alone, B takes
            // A's point; with two neighbours or none there is no preference and both move to the
            // midpoint.
            if ((Ja && Jb) || (!Ja && !Jb))
                mid(A, B);
            else if (Ja)
                ks_set::copy(A, B);
            else
                ks_set::copy(B, A);
        } else if (lb <= 0) {
            ks_set::copy(A, B);
            if (NA && NB)
                ks_set::copy(NA, NB);
        } else {
            // Both sides are ranked, so the neighbours' own corners decide. If A lies on a corner
            // of Ja while B lies on none of Jb, B moves to A; if both or neither do, the tie is
            // settled by averaging.
            const bool ta = on_corner(Ja, A, x), tb = on_corner(Jb, B, x);
            if (tb && !ta) {
                ks_set::copy(B, A);
                if (NA && NB)
                    ks_set::copy(NB, NA);
            } else if (ta && !tb) {
                ks_set::copy(A, B);
                if (NA && NB)
                    ks_set::copy(NA, NB);
            } else {
                mid(A, B);
                if (NA && NB)
                    ks_srf_set_nml_average(NA, NB);
            }
        }
        // Each branch above has left A and B with the same point, so copying A serves both sides.
        ks_set::copy(A, cpts[q]);
        if (NA) {
            ks_set::copy(NA, cnmls[q]);
        } else if (NB) {
            ks_set::copy(NB, cnmls[q]);
        } else if (srf) {
            // The normal is evaluated into a local first, so that a failed evaluation leaves
            // cnmls[q] as it was.
            double N[3];
            const double u = q == 1 || q == 2 ? dom[2] : dom[0], v = q >= 2 ? dom[3] : dom[1];
            if (ks_eval2_normal(u, v, reinterpret_cast<ks_ob *>(srf), 1, N) >= 0)
                ks_set::copy(N, cnmls[q]);
        }
    }
}

namespace {

using ks_set::zalloc;
using ks_set::zfree;

} // namespace

// A first pass checks the counts and sums them, a second fills the lists, so a bad segment is
// found before memory is requested. Codes for two segments of three samples: 1 0 0 1 0 1 when the
// second has a normal at its first sample, and 1 0 1 0 0 1 when it has none. In both cases one
// code of the pair at the joint is 1 and the other 0.
int ks_srf_set_side_merge(int n_segs, int *counts, double ***pts, double ***nmls, int *n,
                          double ***pts_out, double ***nmls_out, int **codes_out)
{
    if (n_segs < 1 || !counts || !pts || !n || !pts_out || !nmls_out || !codes_out)
        return 1;
    long long total = 0;
    for (int j = 0; j < n_segs; ++j) {
        if (counts[j] < 0 || (counts[j] > 0 && !pts[j]))
            return 1;
        total += counts[j];
    }
    // The sum is kept in 64 bits until this test. The bound makes the later cast to int exact and
    // leaves room for a factor of 8 within an int.
    if (total < 1 || total > INT_MAX / 8)
        return 1;
    double **P = zalloc<double *>(total);
    double **N = zalloc<double *>(total);
    int *C = zalloc<int>(total);
    if (!P || !N || !C) {
        zfree(&P, total);
        zfree(&N, total);
        zfree(&C, total);
        return 1;
    }
    long k = 0;
    for (int j = 0; j < n_segs; ++j) {
        const int c = counts[j];
        const bool has_n = nmls && nmls[j];
        for (int s = 0; s < c; ++s) {
            // The rows are borrowed, not copied: the merged list is valid only as long as the
            // segment arrays, and a change to a sample shows in both.
            P[k + s] = pts[j][s];
            N[k + s] = has_n ? nmls[j][s] : nullptr;
        }
        if (c > 0) {
            if (j == 0) {
                C[k] = 1;
            } else if (has_n && nmls[j][0]) {
                C[k] = 1;
                // k is still 0 when all earlier segments were empty; there is then no previous
                // sample whose code could be reset.
                if (k > 0)
                    C[k - 1] = 0;
            }
            // A segment of one sample gets no separate end code; the rule for its first sample
            // decides alone.
            if (c > 1)
                C[k + c - 1] = 1;
        }
        k += c;
    }
    *n = static_cast<int>(total);
    *pts_out = P;
    *nmls_out = N;
    *codes_out = C;
    return 0;
}

// n must be the count that ks_srf_set_side_merge returned. The sample rows stay with the segments,
// which still own them.
void ks_srf_set_side_merge_free(int n, double ***pts_out, double ***nmls_out, int **codes_out)
{
    zfree(pts_out, n);
    zfree(nmls_out, n);
    zfree(codes_out, n);
}

namespace {

// The sets shared by both variants; nsrf sample sets given as (counts, arrays).
int build_psets(int *n_segs, int **cnt, double ****pts_side, double ****nmls_side, int **scnt,
                double ****spts, int n_srfs, const int *srf_counts, double ***srf_pts,
                double cpts[4][3], double cnmls[4][3], const ks_srf_set_tols *tols,
                double **dist_tols, double **ang_tols, int *n, int **counts, double ****pts,
                double ****nmls)
{
    // The tolerance outputs are required only together with tols; the refit passes null for all
    // three.
    if (!n_segs || !cnt || !pts_side || !nmls_side || !scnt || !spts || n_srfs < 0 ||
        (n_srfs > 0 && (!srf_counts || !srf_pts)) || !cpts || !cnmls || !n || !counts || !pts ||
        !nmls || (tols && (!dist_tols || !ang_tols)))
        return 1;
    long long nseg = 0, nstrip = 0;
    for (int i = 0; i < 4; ++i) {
        if (n_segs[i] < 1 || !cnt[i] || !pts_side[i] || !nmls_side[i] || !scnt[i] || !spts[i])
            return 1;
        nseg += n_segs[i];
        for (int j = 0; j < n_segs[i]; ++j) {
            if (cnt[i][j] < 1 || !pts_side[i][j])
                return 1;
            // This condition has to stay the same as the one in the filling loop below, otherwise
            // the number of sets put there no longer matches the total allocated here.
            if (scnt[i][j] > 0 && spts[i][j])
                ++nstrip;
        }
    }
    for (int k = 0; k < n_srfs; ++k)
        if (srf_counts[k] < 0 || (srf_counts[k] > 0 && !srf_pts[k]))
            return 1;
    // For example, 2 surfaces, 4 segments and 1 segment with strip points give 2 + 4 + 1 + 1 = 8
    // sets, the last 1 being the junction set.
    const long long total = n_srfs + nseg + nstrip + 1;
    if (total > INT_MAX / 8 || nseg > INT_MAX / 8)
        return 1;
    const long nt = static_cast<long>(total), nj = static_cast<long>(nseg);
    int *C = zalloc<int>(nt);
    double ***P = zalloc<double **>(nt);
    double ***N = zalloc<double **>(nt);
    double **JP = zalloc<double *>(nj);
    double **JN = zalloc<double *>(nj);
    double *DT = tols ? zalloc<double>(nt) : nullptr;
    double *AT = tols ? zalloc<double>(nt) : nullptr;
    if (!C || !P || !N || !JP || !JN || (tols && (!DT || !AT))) {
        zfree(&C, nt);
        zfree(&P, nt);
        zfree(&N, nt);
        zfree(&JP, nj);
        zfree(&JN, nj);
        zfree(&DT, nt);
        zfree(&AT, nt);
        return 1;
    }
    long k = 0;
    // Appends one set to the parallel arrays at index k, storing the pointers as given. The arrays
    // therefore stay in step, and the order of the calls below is the order of the sets.
    auto put = [&](int c, double **p, double **nm, double dt, double at) {
        if (k >= nt)
            return;
        C[k] = c;
        P[k] = p;
        N[k] = nm;
        if (DT) {
            DT[k] = dt;
            AT[k] = at;
        }
        ++k;
    };
    const double bd = tols ? tols->bnd_dist : 0.0, ba = tols ? tols->bnd_ang : 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < n_segs[i]; ++j) {
            put(cnt[i][j], pts_side[i][j], nmls_side[i][j], bd, ba);
            if (scnt[i][j] > 0 && spts[i][j])
                put(scnt[i][j], spts[i][j], nullptr, tols ? tols->strip_dist : 0.0, 1.0);
        }
    for (int s = 0; s < n_srfs; ++s)
        put(srf_counts[s], srf_pts[s], nullptr, tols ? tols->srf_dist : 0.0, 1.0);
    long q = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < n_segs[i]; ++j, ++q) {
            // The start of a side is a region corner, so the reconciled corner arrays are used.
            // The end of a side needs no entry, as it is the corner where another side's turn or
            // side 3's neighbour supplies the point.
            if (j == 0) {
                JP[q] = cpts[i];
                JN[q] = cnmls[i];
            } else {
                JP[q] = pts_side[i][j][0];
                // The joint can carry a normal from either adjoining segment, the later one having
                // priority. The index cnt - 1 is valid because counts below 1 were rejected above.
                if (nmls_side[i][j])
                    JN[q] = nmls_side[i][j][0];
                else if (nmls_side[i][j - 1])
                    JN[q] = nmls_side[i][j - 1][cnt[i][j - 1] - 1];
                else
                    JN[q] = nullptr;
            }
        }
    // The junction set must come last: ks_srf_set_psets_free finds the two arrays made here, and
    // the driver finds the junction points, at index n - 1.
    put(static_cast<int>(nj), JP, JN, 0.0, 0.0);
    // A mismatch between the counting and the filling pass is reported as a failure, before the
    // outputs are touched.
    if (k != nt || q != nj) {
        zfree(&C, nt);
        zfree(&P, nt);
        zfree(&N, nt);
        zfree(&JP, nj);
        zfree(&JN, nj);
        zfree(&DT, nt);
        zfree(&AT, nt);
        return 1;
    }
    *n = static_cast<int>(nt);
    *counts = C;
    *pts = P;
    *nmls = N;
    if (tols) {
        *dist_tols = DT;
        *ang_tols = AT;
    }
    return 0;
}

} // namespace

int ks_srf_set_psets(int *n_segs, int **cnt, double ****pts_side, double ****nmls_side,
                     int **scnt, double ****spts, int n_srfs, int *srf_counts, double ***srf_pts,
                     double cpts[4][3], double cnmls[4][3], const ks_srf_set_tols *tols,
                     double **dist_tols, double **ang_tols, int *n, int **counts, double ****pts,
                     double ****nmls)
{
    if (!tols || n_srfs < 1)
        return 1;
    return build_psets(n_segs, cnt, pts_side, nmls_side, scnt, spts, n_srfs, srf_counts, srf_pts,
                       cpts, cnmls, tols, dist_tols, ang_tols, n, counts, pts, nmls);
}

int ks_srf_set_psets_refit(int *n_segs, int **cnt, double ****pts_side, double ****nmls_side,
                           int **scnt, double ****spts, int srf_count, double **srf_pts,
                           double cpts[4][3], double cnmls[4][3], int *n, int **counts,
                           double ****pts, double ****nmls)
{
    if (srf_count < 0 || (srf_count > 0 && !srf_pts))
        return 1;
    // The single sample set is presented as a list of length one. build_psets stores the values of
    // c and p, not their addresses, so these locals may end with the call.
    int c = srf_count;
    double **p = srf_pts;
    return build_psets(n_segs, cnt, pts_side, nmls_side, scnt, spts, 1, &c, &p, cpts, cnmls, nullptr,
                       nullptr, nullptr, n, counts, pts, nmls);
}

void ks_srf_set_psets_free(int n, int **counts, double ****pts, double ****nmls, double **dist_tols,
                           double **ang_tols)
{
    if (n < 1)
        return;
    // The length of the junction arrays is known only from the last count, so it is read, and
    // those arrays are released, before the lists that lead to them.
    const int nj = counts && *counts ? (*counts)[n - 1] : 0;
    if (pts && *pts)
        zfree(&(*pts)[n - 1], nj);
    if (nmls && *nmls)
        zfree(&(*nmls)[n - 1], nj);
    zfree(pts, n);
    zfree(nmls, n);
    zfree(counts, n);
    zfree(dist_tols, n);
    zfree(ang_tols, n);
}

// The side splines are extracted once and then tested against each point. After they are
// requested, failures set rc instead of returning, so that the release at the end is reached. On
// failure the uv rows found before the failing point remain written.
int ks_srf_set_jct_uv(int n, double **pts, ks_surface *psrf, double x, double **uv)
{
    if (n < 1 || !pts || !psrf || !uv || !psrf->node0)
        return 1;
    ks_spline *side[4] = {nullptr, nullptr, nullptr, nullptr};
    int rc = 0;
    for (int i = 0; i < 4 && !rc; ++i)
        if (!(side[i] = ks_srf_side_bs(psrf, i)))
            rc = 1;
    double dom[4];
    ks_set::srf_domain(psrf, dom);
    for (int k = 0; k < n && !rc; ++k) {
        if (!pts[k] || !uv[k]) {
            rc = 1;
            break;
        }
        int hit = -1;
        double s = 0.0;
        // The first side that matches wins. A point at the corner (u-min, v-min) lies on sides 0
        // and 3 and is reported through side 0, as (s, v-min).
        for (int i = 0; i < 4 && hit < 0; ++i)
            if (!ks_srf_set_pt_on_bs(side[i], pts[k], x, &s, nullptr, nullptr))
                hit = i;
        if (hit < 0) {
            rc = 1;
            break;
        }
        ks_set::side_uv(dom, hit, s, uv[k]);
    }
    for (int i = 0; i < 4; ++i)
        if (side[i])
            ks_db_bs(&side[i]);
    return rc;
}
