/*
 * Samples curves by arc length, fits a surface to the samples plus one extra point, and hands that
 * surface to the caller. A shared pair of walkers visits splines and their spans, so the count
 * pass, the fill pass and the sampling pass meet the same spans in the same order. In the fit, the
 * samples first give a plane, which serves as the parameter surface, and a raised copy of it is
 * the start surface for the face engine. Intermediate arrays and objects belong to one work record
 * whose destructor releases them on every return, after the resulting surface has been detached.
 */
#include "fit/point_sets/curve_set_surface.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "eval/arc_length.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_sets/curve_set_surface_internal.h"
#include "fit/point_sets/plane_from_points.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

const double kSampleDensity = 5.0; // samples per unit length along a curve
const double kLengthTol = 0.1;     // tolerance of the span lengths
const int kCountCap = INT_MAX / 2;

// Calls f(bs, node) for every span of positive length of bs, in order.
template <class F> bool for_each_span(ks_spline *bs, F f)
{
    ks_cnode *node = bs->node0;
    for (int i = 0; i < bs->n; ++i) {
        // A span needs both of its end nodes and both knots; a broken chain ends the walk with
        // false instead of being skipped.
        if (!node || !node->next || !node->t || !node->next->t)
            return false;
        // Repeated knots bound a span of zero length, so knots 0, 0, 1, 1, 2 give two calls of f.
        // A false from f stops the walk and is passed on.
        if (*node->next->t > *node->t && !f(bs, node))
            return false;
        node = node->next;
    }
    return true;
}

// Calls f(bs) for the spline, or every spline of the curve in ring order.
template <class F> bool for_each_spline(ks_ob *obj, F f)
{
    const ks_class_id id = ks_id_object(obj);
    if (id == KS_SPLINE_ID)
        return f(static_cast<ks_spline *>(obj));
    // Anything that is not a spline is taken as a curve here, so callers must have checked the
    // class first.
    const ks_curve *crv = static_cast<const ks_curve *>(obj);
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        if (!bs || !f(bs))
            return false;
    }
    return true;
}

// The sample count of one span: its length times density, truncated, and raised to a minimum that
// depends on the degree. With density 5, a cubic span of length 2.5 gets 12 samples, while one of
// length 0.7 gives 3 and is raised to 6.
int span_count(ks_spline *bs, ks_cnode *node, double density)
{
    const int least = bs->m < 3 ? 6 : 2 * bs->m;
    // The length call has no span argument, so the span is passed through the spline's current
    // node. The old node goes back before any result is looked at, which leaves the spline as it
    // was found.
    ks_cnode *keep = bs->node;
    bs->node = node;
    int err = 0;
    double L = ks_len_sp(bs, kLengthTol, &err);
    bs->node = keep;
    if (err != 0 || !std::isfinite(L))
        L = 1.0;
    const double k = std::trunc(density * L);
    // The comparison is made in double because converting a value beyond the int range to int is
    // undefined.
    int count = k >= static_cast<double>(kCountCap) ? kCountCap : static_cast<int>(k);
    return count < least ? least : count;
}

// n must be the element count the array was allocated with, since the size is handed back to the
// allocator.
void free_ints(int **a, int n)
{
    void *p = *a;
    if (p)
        ks_dal_mem(&p, sizeof(int) * static_cast<size_t>(n));
    *a = nullptr;
}

} // namespace

// Works in two passes: the first only counts spans so that the array gets its exact size, the
// second fills it. The second needs no check of its own, as it repeats a walk that has already
// succeeded.
int pset_crv_sample_counts(ks_ob *obj, double density, int *n, int **counts)
{
    if (n)
        *n = 0;
    if (counts)
        *counts = nullptr;
    if (!obj || !n || !counts || !std::isfinite(density) || density < 0.0)
        return 1;
    const ks_class_id id = ks_id_object(obj);
    if (id != KS_SPLINE_ID && id != KS_CURVE_ID)
        return 1;
    int64_t spans = 0;
    const bool ok = for_each_spline(obj, [&](ks_spline *bs) {
        return for_each_span(bs, [&](ks_spline *, ks_cnode *) {
            ++spans;
            return true;
        });
    });
    if (!ok || spans > INT_MAX)
        return 1;
    // A curve with no span of positive length is a success with a null array, not an error.
    if (spans == 0)
        return 0;
    auto *a = static_cast<int *>(ks_al_mem(sizeof(int) * static_cast<size_t>(spans)));
    if (!a)
        return 1;
    int k = 0;
    for_each_spline(obj, [&](ks_spline *bs) {
        return for_each_span(bs, [&](ks_spline *b, ks_cnode *node) {
            a[k++] = span_count(b, node, density);
            return true;
        });
    });
    *n = k;
    *counts = a;
    return 0;
}

// n is the number of points, from which both sizes follow: 3n doubles and n pointers. Either
// argument may be null or hold null, so a record that was only partly filled can be passed.
void pset_free_crv_samples(int n, double **block, double ***ptrs)
{
    if (block && *block)
        ks_dal_dbl(block, 3 * n);
    if (ptrs && *ptrs) {
        void *p = *ptrs;
        ks_dal_mem(&p, sizeof(double *) * static_cast<size_t>(n));
        *ptrs = nullptr;
    }
}

int pset_crv_samples(ks_curve *crv, double density, int *n, double **block, double ***ptrs)
{
    *n = 0;
    *block = nullptr;
    *ptrs = nullptr;
    if (!crv || crv->dim != 3 || crv->nbs <= 0 || !crv->bs0)
        return 1;
    int nc = 0;
    int *counts = nullptr;
    if (pset_crv_sample_counts(crv, density, &nc, &counts) != 0)
        return 1;
    // The 1 is the start point of the curve; each span then adds its interior samples and its end.
    // Counts of 6 and 12 give 19 points, or 57 doubles.
    int64_t total = 1;
    for (int i = 0; i < nc; ++i)
        total += counts[i];
    // 3 doubles a point must fit an int count of doubles.
    if (total > INT_MAX / 3) {
        free_ints(&counts, nc);
        return 1;
    }
    const int np = static_cast<int>(total);
    double *pts = ks_al_dbl(3 * np);
    auto **pp = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(np)));
    if (!pts || !pp) {
        if (pts)
            ks_dal_dbl(&pts, 3 * np);
        if (pp) {
            void *p = pp;
            ks_dal_mem(&p, sizeof(double *) * static_cast<size_t>(np));
        }
        free_ints(&counts, nc);
        return 1;
    }
    // The pointers only index into the block and own nothing, so block and pointer array are freed
    // as a pair.
    for (int i = 0; i < np; ++i)
        pp[i] = pts + 3 * i;
    ks_set_pt_soe_crv(crv, 0, pp[0]);
    // at is the next free point and span the next count; span stays in step because this walk
    // visits the spans just as the counting did.
    int at = 1, span = 0;
    bool ok = for_each_spline(crv, [&](ks_spline *bs) {
        return for_each_span(bs, [&](ks_spline *b, ks_cnode *node) {
            const int k = counts[span++];
            const double t0 = *node->t, t1 = *node->next->t;
            // For knots 2 to 5 and k = 6 the step is 0.5: the loop evaluates 2.5 to 4.5. The point
            // at t0 is left out because the previous span, or the start point, has already
            // supplied it.
            const double h = (t1 - t0) / k;
            double t = t0;
            for (int j = 1; j < k; ++j) {
                t += h;
                if (ks_eval1_0(t, b, pp[at++]) < 0)
                    return false;
            }
            // The end is evaluated at the knot itself, not at the accumulated t, so rounding in
            // the additions cannot move it.
            return ks_eval1_0(t1, b, pp[at++]) >= 0;
        });
    });
    free_ints(&counts, nc);
    if (ok) {
        for (int i = 0; i < np && ok; ++i)
            ok = std::isfinite(pp[i][0]) && std::isfinite(pp[i][1]) && std::isfinite(pp[i][2]);
    }
    // at must have reached np, otherwise some points of the block would hold no sample.
    if (!ok || at != np) {
        pset_free_crv_samples(np, &pts, &pp);
        return 1;
    }
    *n = np;
    *block = pts;
    *ptrs = pp;
    return 0;
}

namespace {

// Everything pset_psrf_from_crvs_pt builds, freed at every return.
struct Work {
    // Stays 0 until every array exists. Afterwards it is the number of curves plus one, the last
    // slot being for the extra point.
    int nsets = 0;
    int *counts = nullptr;      // nsets + 1 ints
    double **blocks = nullptr;  // nsets + 1 sample blocks
    double ***points = nullptr; // nsets + 1 pointer arrays
    double *weights = nullptr;  // nsets + 1
    double *dist_tols = nullptr;
    ks_surface *plane = nullptr;
    ks_ob *start = nullptr;
    ks_face *face = nullptr;

    bool alloc(int n)
    {
        const size_t k = static_cast<size_t>(n) + 1;
        counts = static_cast<int *>(ks_al_mem(sizeof(int) * k));
        blocks = static_cast<double **>(ks_al_mem(sizeof(double *) * k));
        points = static_cast<double ***>(ks_al_mem(sizeof(double **) * k));
        weights = ks_al_dbl(n + 1);
        dist_tols = ks_al_dbl(n + 1);
        // On a partial failure whatever was obtained is released here, because the destructor
        // frees these arrays only when nsets is positive.
        if (!counts || !blocks || !points || !weights || !dist_tols) {
            void *p = counts;
            if (p)
                ks_dal_mem(&p, sizeof(int) * k);
            p = blocks;
            if (p)
                ks_dal_mem(&p, sizeof(double *) * k);
            p = points;
            if (p)
                ks_dal_mem(&p, sizeof(double **) * k);
            if (weights)
                ks_dal_dbl(&weights, n + 1);
            if (dist_tols)
                ks_dal_dbl(&dist_tols, n + 1);
            counts = nullptr;
            blocks = nullptr;
            points = nullptr;
            return false;
        }
        nsets = n + 1;
        // Empty slots let the destructor run over all sets even if sampling stops halfway.
        for (int i = 0; i < nsets; ++i) {
            counts[i] = 0;
            blocks[i] = nullptr;
            points[i] = nullptr;
        }
        return true;
    }

    ~Work()
    {
        const size_t k = static_cast<size_t>(nsets);
        if (blocks && points && counts)
            for (int i = 0; i < nsets; ++i)
                pset_free_crv_samples(counts[i], &blocks[i], &points[i]);
        // Sizes as allocated: nsets is set only once all five arrays exist.
        if (nsets > 0) {
            void *p = counts;
            ks_dal_mem(&p, sizeof(int) * k);
            p = blocks;
            ks_dal_mem(&p, sizeof(double *) * k);
            p = points;
            ks_dal_mem(&p, sizeof(double **) * k);
            ks_dal_dbl(&weights, nsets);
            ks_dal_dbl(&dist_tols, nsets);
        }
        if (face) {
            ks_ob *f = face;
            ks_delete(&f);
        }
        if (start)
            ks_delete(&start);
        if (plane) {
            ks_ob *p = plane;
            ks_delete(&p);
        }
    }
};

} // namespace

int pset_psrf_from_crvs_pt(int ncrvs, ks_ob **crvs, const double *P, const double *N, double tol,
                           double smoothing, ks_surface **out)
{
    if (out)
        *out = nullptr;
    if (ncrvs < 0 || !crvs || !P || !out)
        return 1;
    if (!std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2]) ||
        !std::isfinite(tol) || !std::isfinite(smoothing))
        return 1;
    if (N && (!std::isfinite(N[0]) || !std::isfinite(N[1]) || !std::isfinite(N[2])))
        return 1;
    // Which curve each object names; all are looked at before anything is
    // built.
    for (int i = 0; i < ncrvs; ++i) {
        ks_ob *ob = crvs[i];
        // A null entry gets id 0, matches neither class and ends in answer 2.
        const ks_class_id id = ob ? ks_id_object(ob) : 0;
        ks_curve *crv = nullptr;
        if (id == KS_CURVE_ID)
            crv = static_cast<ks_curve *>(ob);
        else if (id == KS_TEDGE_ID)
            crv = ks_edge_of_te(static_cast<ks_tedge *>(ob));
        if (!crv || crv->dim != 3 || crv->nbs <= 0 || !crv->bs0)
            return 2;
    }
    if (ncrvs == 0)
        return 3; // the plane through the samples has no points
    // One more set than curves is needed, and that number must still fit an int.
    if (ncrvs > INT_MAX - 1)
        return 1;

    Work w;
    if (!w.alloc(ncrvs))
        return 3;
    for (int i = 0; i < ncrvs; ++i) {
        ks_ob *ob = crvs[i];
        ks_curve *crv = ks_id_object(ob) == KS_CURVE_ID ? static_cast<ks_curve *>(ob)
                                                        : ks_edge_of_te(static_cast<ks_tedge *>(ob));
        if (pset_crv_samples(crv, kSampleDensity, &w.counts[i], &w.blocks[i], &w.points[i]) != 0)
            return 3;
        w.weights[i] = 1.0;
        w.dist_tols[i] = tol;
    }
    // Only the curve sets are passed, so P has no influence on the plane.
    if (plane_from_points(ncrvs, w.counts, w.points, nullptr, N, 0.1, &w.plane) != 0)
        return 3;
    // The degree is raised on a copy because the unraised plane is still needed as the parameter
    // surface.
    w.start = ks_copy(w.plane);
    if (!w.start || ks_srf_up_mu_mv(static_cast<ks_surface *>(w.start), 3, 3) != 0)
        return 3;

    // The extra point as a set of one point whose distance is not tested.
    w.blocks[ncrvs] = ks_al_dbl(3);
    w.points[ncrvs] = static_cast<double **>(ks_al_mem(sizeof(double *)));
    // The slot's count is still 0 here, so the destructor would work with wrong sizes; a half-made
    // pair is therefore freed by hand.
    if (!w.blocks[ncrvs] || !w.points[ncrvs]) {
        if (w.blocks[ncrvs])
            ks_dal_dbl(&w.blocks[ncrvs], 3);
        if (w.points[ncrvs]) {
            void *p = w.points[ncrvs];
            ks_dal_mem(&p, sizeof(double *));
            w.points[ncrvs] = nullptr;
        }
        return 3;
    }
    w.counts[ncrvs] = 1;
    for (int c = 0; c < 3; ++c)
        w.blocks[ncrvs][c] = P[c];
    w.points[ncrvs][0] = w.blocks[ncrvs];
    w.weights[ncrvs] = 1.0;
    w.dist_tols[ncrvs] = 0.0;

    // Must start at 0: the engine returns 0 without writing it when the abort hook stops the run,
    // and the test below turns that case into answer 5.
    int nfaces = 0;
    const int rc = ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, w.nsets, w.counts, w.points, nullptr,
                                            w.weights, w.dist_tols, nullptr, nullptr, smoothing,
                                            w.plane, static_cast<ks_surface *>(w.start), nullptr,
                                            &nfaces, &w.face);
    if (rc == 3 || (rc == 0 && nfaces < 1))
        return 5;
    if (rc != 0 || !w.face || !w.face->srf)
        return 4;
    *out = w.face->srf;
    // The surface now belongs to the caller; clearing the link keeps the deletion of the face in
    // the destructor from reaching it.
    w.face->srf = nullptr;
    return 0;
}
