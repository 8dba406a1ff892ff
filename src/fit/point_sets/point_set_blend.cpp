/*
 * Builds a surface between two trimming edges and pulls it towards a point cloud. The entry point
 * fits one spline along each edge and passes both on; the next step turns their ends into two
 * cubic cross curves, makes a Coons patch from the four curves, gathers samples from the edges,
 * and gives cloud, samples, patch and a refined copy to the face fitter. A step's failure code
 * stops the later steps, but the releases at the end still run. Array sizes travel with the
 * arrays, since the release hook wants the byte count that was allocated. An allocation watch can
 * turn a finished run into a failure.
 */
#include "fit/point_sets/point_set_blend.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "curve/fitting/cubic_bezier.h"
#include "fit/compatible_fits.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_sets/curve_set_surface.h"
#include "fit/point_sets/point_set_blend_internal.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/elementary/coons_patch.h"
#include "surface/knots/knot_insertion.h"
#include "surface/editing/surface_extension.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

// n elements through the allocation hook; null for n <= 0 or a size that
// does not fit size_t.
template <class T> T *alloc_array(long long n)
{
    // The sign test comes first because a negative n cast to unsigned would be huge; dividing
    // SIZE_MAX avoids the overflow that the product itself could cause.
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// n must be the count given to alloc_array, because the hook receives the size in bytes. A null
// pointer is left alone, so a partly filled structure can be freed.
template <class T> void free_array(T **p, long long n)
{
    if (*p) {
        void *v = *p;
        ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
        *p = nullptr;
    }
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    // The three values are computed before c is written, so c may be the same array as a or b.
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

bool unit3(double *V)
{
    const double l = std::sqrt(dot3(V, V));
    // Written as a negated comparison so that a NaN length fails too; V is unchanged when the
    // answer is false.
    if (!(l > KS_tol_mach) || !std::isfinite(l))
        return false;
    V[0] /= l;
    V[1] /= l;
    V[2] /= l;
    return true;
}

// The face of a trimming edge through its boundary, or null.
ks_face *face_of(ks_tedge *E) { return E && E->owner ? E->owner->owner : nullptr; }

// Frees a ring of faces the engine made.
void free_face_ring(ks_face **face)
{
    ks_face *f = *face;
    while (f) {
        // The successor is read before f is deleted; a face that is its own successor is the last
        // one.
        ks_face *next = f->next == f ? nullptr : f->next;
        ks_ob *ob = f;
        ks_delete(&ob);
        f = next;
    }
    *face = nullptr;
}

} // namespace

void pset_edge_data_free(pset_edge_data *ed)
{
    // The sizes come from n and noff, so these are reset after the arrays are released and not
    // before. Since the pointers become null, a second call does nothing.
    free_array(&ed->pts, 3L * ed->n);
    free_array(&ed->ptr, ed->n);
    free_array(&ed->nml, 3L * ed->n);
    free_array(&ed->nptr, ed->n);
    free_array(&ed->off, 3L * ed->noff);
    free_array(&ed->offptr, ed->noff);
    ed->n = ed->rows = ed->noff = 0;
}

int pset_blend_offset_rows(int n)
{
    // The steps hold the number of offset points below 4000 for up to 1999 samples: 499 samples
    // give 1996 points, 999 give 2997 and 1999 give 3998. From 2000 samples on there is one offset
    // point per sample.
    return n < 500 ? 4 : n < 1000 ? 3 : n < 2000 ? 2 : 1;
}

namespace {

// The offset points of one sample (surface point S with partials Su, Sv,
// unit normal N and (u, v) derivative duv of the edge at uv) marched along
// the direction at angle g to the length len in r steps, written to out
// (3 r doubles) in row order.  false when a direction or step is missing.
bool march(ks_surface *srf, const double uv0[2], const double S0[3], const double Su0[3],
           const double Sv0[3], const double N[3], const double duv[2], double g, double len, int r,
           double *out)
{
    // X is the edge tangent in space, by the chain rule from the (u, v) derivative. N is a unit
    // vector perpendicular to X, so N x X has the length of X and g is a true angle without
    // scaling either of them first: g = 0 leaves at right angles to the edge.
    double X[3], NX[3], Y[3];
    for (int k = 0; k < 3; ++k)
        X[k] = duv[0] * Su0[k] + duv[1] * Sv0[k];
    cross3(N, X, NX);
    const double c = std::cos(g), s = std::sin(g);
    for (int k = 0; k < 3; ++k)
        Y[k] = c * NX[k] + s * X[k];
    if (!unit3(Y))
        return false;
    // The (u, v) direction of Y in the tangent plane.
    double T[3] = {S0[0] + Y[0], S0[1] + Y[1], S0[2] + Y[2]}, duv0[2];
    // duv0 is kept for the whole march. Later directions are this same (u, v) direction mapped
    // through the partials at the new point, so the path holds its course in the parameter plane
    // while it follows the surface.
    if (ks_tanpl_duv(T, S0, Su0, Sv0, duv0) == 0)
        return false;
    double uv[2] = {uv0[0], uv0[1]}, S[3], Su[3], Sv[3], dir[3] = {Y[0], Y[1], Y[2]};
    std::memcpy(S, S0, sizeof S);
    std::memcpy(Su, Su0, sizeof Su);
    std::memcpy(Sv, Sv0, sizeof Sv);
    // A length of 2 in 4 steps gives h = 0.5, measured in the tangent plane of the point where the
    // step begins.
    const double h = len / r;
    for (int i = 0; i < r; ++i) {
        const double target[3] = {S[0] + h * dir[0], S[1] + h * dir[1], S[2] + h * dir[2]};
        double step[2];
        if (ks_tanpl_duv(target, S, Su, Sv, step) == 0)
            return false;
        ks_set_duv(uv, step, nullptr, srf);
        // The point is evaluated on the surface at the new uv, so out holds surface points and not
        // the tangent-plane targets. S, Su and Sv then serve as the base of the next step.
        if (ks_eval2_1(uv[0], uv[1], srf, S, Su, Sv) < 0)
            return false;
        std::memcpy(out + 3 * i, S, sizeof S);
        // The last point needs no onward direction, so a vanishing one there does not fail the
        // march.
        if (i + 1 < r) {
            for (int k = 0; k < 3; ++k)
                dir[k] = duv0[0] * Su[k] + duv0[1] * Sv[k];
            if (!unit3(dir))
                return false;
        }
    }
    return true;
}

// Walks the spans of the 3-D curve, evaluates the parameter-space curve and the face at the sample
// parameters, and marches the offset points from there. Failures after the counts are obtained run
// to the common end, where the scratch arrays are freed and *ed is emptied.
int edge_data(ks_tedge *E, double density, const double g[2], const double l[2], pset_edge_data *ed)
{
    ks_curve *crv = ks_edge_of_te(E);
    ks_curve *pcrv = ks_pedge_of_te(E);
    ks_face *face = face_of(E);
    if (!crv || !pcrv || !face || !face->srf)
        return 1;
    ks_surface *srf = face->srf;
    const int flip = face->flipnorm ? 1 : 0;
    double dom[2];
    if (ks_domain(crv, dom) != 0 || !(dom[1] > dom[0]))
        return 1;
    int nc = 0, *counts = nullptr;
    if (pset_crv_sample_counts(crv, density, &nc, &counts) != 0)
        return 1;
    const int nsp = ks_span_count(crv);
    double *brk = nsp > 0 ? alloc_array<double>(nsp + 1L) : nullptr;
    long long total = 0;
    for (int i = 0; i < nc; ++i)
        total += counts[i];
    // The counts cover the positions after the start of the curve, including its end; taking one
    // off drops the end. Counts 3 and 2 give 5 positions and so n = 4.
    const long long n = total - 1;
    const bool rows_wanted = l[0] >= KS_tol_dist || l[1] >= KS_tol_dist;
    int rc = 0;
    // The span vector and the sample counts must describe the same spans, since they are read with
    // one index below. The upper bound keeps rows * n within an int, as such large n get one row.
    if (!brk || nsp != nc || ks_span_vector(crv, brk) != nsp + 1 || n < 1 || n > (1L << 26)) {
        rc = 1;
    } else {
        // n, rows and noff are set before their allocations so that the release after a failure
        // uses the right sizes.
        ed->n = static_cast<int>(n);
        ed->pts = alloc_array<double>(3 * n);
        ed->ptr = alloc_array<double *>(n);
        ed->nml = alloc_array<double>(3 * n);
        ed->nptr = alloc_array<double *>(n);
        if (rows_wanted) {
            ed->rows = pset_blend_offset_rows(ed->n);
            ed->noff = ed->rows * ed->n;
            ed->off = alloc_array<double>(3L * ed->noff);
            ed->offptr = alloc_array<double *>(ed->noff);
        }
        if (!ed->pts || !ed->ptr || !ed->nml || !ed->nptr || (rows_wanted && (!ed->off || !ed->offptr)))
            rc = 1;
    }
    long long at = 0;
    for (int i = 0; i < nc && rc == 0; ++i) {
        const double t0 = brk[i], t1 = brk[i + 1];
        const int k = counts[i];
        // The last span stops one short, which leaves out the end of the curve; the start is left
        // out because j begins at 1.
        const int jmax = i + 1 == nc ? k - 1 : k;
        for (int j = 1; j <= jmax && rc == 0; ++j, ++at) {
            const double t = t0 + j * (t1 - t0) / k;
            double uv[2], duv[2], S[3], Su[3], Sv[3], N[3];
            // For a reversed edge the parameter-space curve is evaluated at the negated parameter.
            if (ks_eval1_1(E->revedge ? -t : t, pcrv, uv, duv) < 0 ||
                ks_eval2_1normal(uv[0], uv[1], srf, 1, S, Su, Sv, N) < 0) {
                rc = 1;
                break;
            }
            // With both N and duv negated, N x X in the march keeps its direction, while the part
            // along the edge changes sign; an angle g therefore turns the other way on a flipped
            // face.
            if (flip) {
                for (int c = 0; c < 3; ++c)
                    N[c] = -N[c];
                duv[0] = -duv[0];
                duv[1] = -duv[1];
            }
            std::memcpy(ed->pts + 3 * at, S, sizeof S);
            std::memcpy(ed->nml + 3 * at, N, sizeof N);
            ed->ptr[at] = ed->pts + 3 * at;
            ed->nptr[at] = ed->nml + 3 * at;
            if (!rows_wanted)
                continue;
            // Angle and length are blended linearly in the curve parameter: on the domain [2, 6],
            // t = 3 gives w = 0.25, so angles 0 and 0.4 give 0.1.
            const double w = (t - dom[0]) / (dom[1] - dom[0]);
            const double gw = (1.0 - w) * g[0] + w * g[1];
            const double lw = (1.0 - w) * l[0] + w * l[1];
            const int r = ed->rows;
            // A sample owns r consecutive points: with r = 4, sample 5 starts at double 60.
            double *row = ed->off + 3L * r * at;
            if (!march(srf, uv, S, Su, Sv, N, duv, gw, lw, r, row)) {
                rc = 1;
                break;
            }
            // With 4 rows, one sample stores its steps as 1 2 3 4 and the next as 4 3 2 1, so
            // neighbours in the list stay close to each other in space.
            if (at % 2 == 1) // successive samples alternate in direction
                for (int a = 0, b = r - 1; a < b; ++a, --b)
                    for (int c = 0; c < 3; ++c) {
                        const double x = row[3 * a + c];
                        row[3 * a + c] = row[3 * b + c];
                        row[3 * b + c] = x;
                    }
            for (int q = 0; q < r; ++q)
                ed->offptr[r * at + q] = row + 3 * q;
        }
    }
    // The arrays were sized for n samples, so a different number reached here counts as a failure.
    if (rc == 0 && at != n)
        rc = 1;
    free_array(&brk, nsp + 1L);
    free_array(&counts, nc);
    if (rc != 0)
        pset_edge_data_free(ed);
    return rc;
}

} // namespace

int pset_blend_edge_data(ks_tedge *E, double density, const double g[2], const double l[2],
                         pset_edge_data *ed)
{
    // Rejects inputs that the blend itself never passes; the negated test on the density also
    // covers NaN.
    if (!ed || !g || !l || !std::isfinite(density) || !(density > 0.0))
        return 1;
    return edge_data(E, density, g, l, ed);
}

int pset_blend_end_dir(ks_tedge *E, ks_spline *s, int end, double a, int is_A, double P[3], double D[3])
{
    ks_face *face = face_of(E);
    ks_curve *pcrv = ks_pedge_of_te(E);
    if (!s || !face || !face->srf || !pcrv || !std::isfinite(a))
        return 1;
    double sd[2], pd[2];
    if (ks_domain(s, sd) != 0 || ks_domain(pcrv, pd) != 0)
        return 1;
    double T[3];
    if (ks_eval1_0tk(end ? sd[1] : sd[0], s, end ? -1 : 1, P, T, nullptr) != 0)
        return 1;
    // Which end of the parameter-space curve matches: its end when an odd
    // number of (spline end, flipped face, edge A) hold.
    const int odd = ((end ? 1 : 0) + (face->flipnorm ? 1 : 0) + (is_A ? 1 : 0)) & 1;
    // For example, the start of edge A on an unflipped face gives a sum of 1, so the end of the
    // parameter-space curve is taken; the start of edge B gives 0 and takes its start. A's spline
    // thus runs against its parameter-space curve there, and B's runs with it.
    double uv[2], N[3];
    if (ks_eval1_0(odd ? pd[1] : pd[0], pcrv, uv) < 0 || ks_eval2_normal(uv[0], uv[1], face->srf, 1, N) < 0)
        return 1;
    if (face->flipnorm)
        for (double &c : N)
            c = -c;
    double NT[3];
    // N x T lies in the tangent plane at right angles to the edge, so flipping the face normal
    // above moves D to the other side of the edge.
    cross3(N, T, NT);
    const double c = std::cos(a), sn = std::sin(a);
    for (int k = 0; k < 3; ++k)
        D[k] = c * NT[k] + sn * T[k];
    return unit3(D) ? 0 : 1;
}

namespace {

// A refused allocation after which a step carried on (a cache missed, a
// fallback taken) must not end in a success: the blend then answers the
// fit's failure (8) and keeps no surface.
int refused_fails(const ks_fit::AllocationWatch &watch, ks_surface **srf, int rc)
{
    // An earlier failure keeps its own code; just a success is turned into 8.
    if (rc != 0 || !watch.refused())
        return rc;
    ks_ob *o = *srf;
    ks_delete(&o);
    *srf = nullptr;
    return 8;
}

} // namespace

int pset_blend_from_splines(ks_cp_list *pset, int mode, const pset_region *region, ks_tedge **tes,
                            ks_spline *sA, ks_spline *sB, const double *angles, double tol,
                            double fraction, double smoothing, ks_surface **srf)
{
    // The watch is created before the first step so that it sees refusals in the whole run.
    ks_fit::AllocationWatch watch;
    *srf = nullptr;
    ks_tedge *A = tes[0], *B = tes[1];
    double PA0[3], DA0[3], PB0[3], DB0[3], PA1[3], DA1[3], PB1[3], DB1[3];
    // angles holds A's start, A's end, B's start and B's end; the calls go start pair first, then
    // end pair.
    if (pset_blend_end_dir(A, sA, 0, angles[0], 1, PA0, DA0) != 0 ||
        pset_blend_end_dir(B, sB, 0, angles[2], 0, PB0, DB0) != 0 ||
        pset_blend_end_dir(A, sA, 1, angles[1], 1, PA1, DA1) != 0 ||
        pset_blend_end_dir(B, sB, 1, angles[3], 0, PB1, DB1) != 0)
        return refused_fails(watch, srf, 3);
    // C1 joins the starts of the two splines and C2 their ends.
    ks_spline *C1 = ks_Bez_cub_2pt_2dir(PA0, DA0, PB0, DB0, 3);
    ks_spline *C2 = C1 ? ks_Bez_cub_2pt_2dir(PA1, DA1, PB1, DB1, 3) : nullptr;
    if (!C1 || !C2) {
        if (C1)
            ks_Bez_ret(&C1);
        return refused_fails(watch, srf, 4);
    }
    double c1d[2] = {0, 0}, c2d[2] = {0, 0};
    ks_domain(C1, c1d);
    ks_domain(C2, c2d);
    // The rows marched into a face are a tenth as long as the parameter range of the cross curve
    // at that end: a range of [0, 5] gives 0.5.
    const double L1 = (c1d[1] - c1d[0]) / 10.0, L2 = (c2d[1] - c2d[0]) / 10.0;

    int rc = 0;
    // The curves are given in order round the border. The copy is taken now because the two go
    // separate ways: patch is extended below, while start receives extra knots.
    ks_surface *patch = ks_srf_4bs(sA, C2, sB, C1);
    ks_ob *start = patch ? ks_copy(patch) : nullptr;
    ks_Bez_ret(&C1);
    ks_Bez_ret(&C2);
    int count = 0, cap = 0;
    double **sel = nullptr;
    pset_edge_data edA, edB;
    ks_face *face = nullptr;
    double dom[4] = {0, 0, 0, 0};
    int cA = A->gcon < 0 ? 1 : A->gcon, cB = B->gcon < 0 ? 1 : B->gcon;
    // A smaller tolerance means denser samples, by its square root: tol = 0.01 gives 5 and tol =
    // 0.0025 gives 10.
    const double density = 0.5 / std::sqrt(tol);
    if (!patch || !start || ks_domain(patch, dom) != 0) {
        rc = 5;
    } else if (pset_select_region(pset, mode, region, &count, &cap, &sel) != 0) {
        rc = 1;
    }
    // The v range is saved before any extension, so the move at B's side is measured from the
    // original border even after A's side has grown.
    const double va = dom[1], vb = dom[3], dv = vb - va;
    // Edge data: A along the patch's v-minimum side, B along its v-maximum.
    for (int e = 0; e < 2 && rc == 0; ++e) {
        ks_tedge *E = e == 0 ? A : B;
        const int c = e == 0 ? cA : cB;
        if (c <= 0)
            continue;
        double g[2] = {0, 0}, l[2] = {0, 0};
        if (c >= 2) {
            if (e == 0) {
                // Edge data runs along the edge's own curve, which for A goes against sA on an
                // unflipped, unreversed edge. The values for the end of sA therefore come first,
                // while B's keep their order.
                g[0] = angles[1], g[1] = angles[0], l[0] = L2, l[1] = L1;
            } else {
                g[0] = angles[2], g[1] = angles[3], l[0] = L1, l[1] = L2;
            }
            ks_face *f = face_of(E);
            // A reversed edge or a flipped face swaps the running direction; both together cancel
            // out.
            if ((E->revedge ? 1 : 0) != (f && f->flipnorm ? 1 : 0)) {
                std::swap(g[0], g[1]);
                std::swap(l[0], l[1]);
            }
        }
        // Marched rows need room beyond the border, so the patch grows by a tenth of its v range:
        // [0, 1] reaches down to -0.1 or up to 1.1. With gcon 1 a margin of KS_tol_dist is enough.
        const double ext = c >= 2 ? dv / 10.0 : KS_tol_dist;
        const int done = e == 0 ? ks_srf_xtd_v_down(patch, va - ext) : ks_srf_xtd_v_up(patch, vb + ext);
        if (done != 1 || edge_data(E, density, g, l, e == 0 ? &edA : &edB) != 0)
            rc = 7;
    }
    // The extra knots give the start surface freedom to bend: for a v range of [0, 1] a knot at
    // 0.5, and one more at 0.25 or 0.75 on the side whose edge asks for marched rows.
    if (rc == 0 && (cA >= 1 || cB >= 1)) {
        ks_surface *st = static_cast<ks_surface *>(start);
        ks_srf_add_knv(va + dv / 2.0, 1, st, KS_tol_knot);
        if (cA >= 2)
            ks_srf_add_knv(va + dv / 4.0, 1, st, KS_tol_knot);
        if (cB >= 2)
            ks_srf_add_knv(vb - dv / 4.0, 1, st, KS_tol_knot);
    }
    if (rc == 0) {
        int counts[5], nsets = 0;
        double **pts[5], **nmls[5], dtol[5], atol[5], frac[5];
        // Empty sets are skipped, so the used entries stay packed at the front. Five slots
        // suffice: the cloud, and for each edge its samples and its marched points.
        auto add = [&](int n, double **p, double **nm, double at, double fr) {
            if (n <= 0)
                return;
            counts[nsets] = n;
            pts[nsets] = p;
            nmls[nsets] = nm;
            dtol[nsets] = tol;
            atol[nsets] = at;
            frac[nsets] = fr;
            ++nsets;
        };
        // The edge samples come with normals and the tight value 0.01 and count in full. The
        // marched points carry no normals and a fraction of one half, and the cloud uses the
        // caller's fraction.
        add(count, sel, nullptr, 1.0, fraction);
        add(edA.n, edA.ptr, edA.nptr, 0.01, 1.0);
        add(edA.noff, edA.offptr, nullptr, 1.0, 0.5);
        add(edB.n, edB.ptr, edB.nptr, 0.01, 1.0);
        add(edB.noff, edB.offptr, nullptr, 1.0, 0.5);
        int sides[4] = {1, 0, 1, 0}, nfaces = 0;
        const int r = ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nsets, nsets ? counts : nullptr, pts, nmls,
                                               nullptr, dtol, atol, frac, smoothing, patch,
                                               static_cast<ks_surface *>(start), sides, &nfaces,
                                               &face);
        // A success that delivers no face is reported like missing convergence.
        if (r == 3 || (r == 0 && nfaces < 1))
            rc = 9;
        else if (r != 0 || !face || !face->srf)
            rc = 8;
        else {
            *srf = face->srf;
            // The surface now belongs to the caller; clearing the field keeps the ring release
            // below from deleting it.
            face->srf = nullptr;
        }
    }
    free_face_ring(&face);
    pset_edge_data_free(&edA);
    pset_edge_data_free(&edB);
    // sel is released by its capacity, which can exceed the number of points selected.
    free_array(&sel, cap);
    ks_ob *p = patch;
    ks_delete(&p);
    ks_delete(&start);
    return refused_fails(watch, srf, rc);
}

extern "C" int pset_srf_blend_betw_te_pair(ks_cp_list *pset, int mode, const pset_region *region,
                                           ks_tedge **tes, const double *angles, double tol,
                                           double fraction, double smoothing, ks_surface **srf)
{
    // Cleared before the arguments are checked, so a refused call also leaves null behind.
    if (srf)
        *srf = nullptr;
    if (!tes || !tes[0] || !tes[1] || !srf)
        return 1;
    // The negated comparisons here and for the fraction send NaN to the default as well.
    if (!(tol >= KS_tol_dist) || !std::isfinite(tol))
        tol = 1000.0 * KS_tol_dist;
    if (!(fraction >= 0.0 && fraction <= 1.0))
        fraction = 1.0;
    const double zero[4] = {0, 0, 0, 0};
    if (!angles)
        angles = zero;
    ks_spline *fit[2] = {nullptr, nullptr};
    // Both splines are needed; if one of them is missing, the other is still released.
    if (ks_bs_pair_cmp_lsq_fit_te(tes, tol, 3, fit) != 0 || !fit[0] || !fit[1]) {
        ks_db_bs(&fit[0]);
        ks_db_bs(&fit[1]);
        return 2;
    }
    const int rc = pset_blend_from_splines(pset, mode, region, tes, fit[0], fit[1], angles, tol, fraction,
                                           smoothing, srf);
    ks_db_bs(&fit[0]);
    ks_db_bs(&fit[1]);
    return rc;
}
