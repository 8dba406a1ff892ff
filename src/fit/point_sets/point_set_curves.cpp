// Curves and edges fitted to point clouds along a guide curve or through a
// point list.
#include "fit/point_sets/point_set_curves.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "curve/fitting/cubic_interp.h"
#include "curve/editing/curve_edit.h"
#include "curve/fitting/periodic_cubic.h"
#include "least_squares/point_direction_fit.h"
#include "fit/point_sets/curve_set_surface.h"
#include "fit/point_sets/point_set_curves_internal.h"
#include "fit/point_sets/point_set_gather_internal.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/point_sets/point_set_local_patches.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

// Direction and normal tolerances of the fit with given points, and of the
// plane-section fit, which has none.
constexpr double kConstraintTol = 0.1;
constexpr double kPlaneFitTol = 1.0;

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

template <typename T> bool alloc_array(T **p, int64_t count)
{
    *p = nullptr;
    // An empty request still gets one element, so null always means failure and callers need no
    // special case for m = 0.
    if (count <= 0)
        count = 1;
    if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T))
        return false;
    *p = static_cast<T *>(ks_al_mem(static_cast<size_t>(count) * sizeof(T)));
    return *p != nullptr;
}

template <typename T> void free_array(T **p, int64_t count)
{
    if (*p) {
        // Repeats the rounding up of alloc_array so that the released size equals the allocated
        // one.
        if (count <= 0)
            count = 1;
        void *v = *p;
        ks_dal_mem(&v, static_cast<size_t>(count) * sizeof(T));
        *p = nullptr;
    }
}

void free_curve(ks_curve **c)
{
    if (*c) {
        ks_ob *ob = *c;
        ks_delete(&ob);
        *c = nullptr;
    }
}

// A 3-D curve made of exactly one 3-D spline with its domain knots.
bool one_spline_guide(const ks_curve *g)
{
    if (!g || g->id != KS_CURVE_ID || g->dim != 3 || g->nbs != 1 || !g->bs0)
        return false;
    // A spline that is its own successor is the sole one in its ring. Later code reads the domain
    // from the end nodes without further checks, so their knots must exist.
    const ks_spline *bs = g->bs0;
    return bs->next == bs && bs->dim == 3 && bs->node0 && bs->noden && bs->node0->t &&
           bs->noden->t;
}

// 0; 1 when m > 0 comes without pts or params, or the parameters are not
// finite, leave the guide's domain or do not ascend by more than
// KS_tol_knot; 2 a null given point.
int check_given(const ks_curve *guide, int m, double **pts, const double *params)
{
    if (m <= 0)
        return 0;
    if (!pts || !params)
        return 1;
    // Reads guide->bs0 directly, so callers run one_spline_guide first.
    const double t0 = *guide->bs0->node0->t, t1 = *guide->bs0->noden->t;
    for (int i = 0; i < m; ++i) {
        // Stated as a negated range test so that NaN is refused along with infinities.
        if (!(params[i] >= t0 && params[i] <= t1))
            return 1;
        if (i > 0 && !(params[i] - params[i - 1] > KS_tol_knot))
            return 1;
    }
    // A separate pass after the parameters: a bad parameter answers 1 even when a point is null as
    // well.
    for (int i = 0; i < m; ++i)
        if (!pts[i])
            return 2;
    return 0;
}

// Knot i of a periodic spline from its domain knots t(0) .. t(n).
double periodic_knot(const ks_spline *bs, int i)
{
    // Brings i into 0 .. n and adds one period for each turn taken. With n = 4 and knots 0, 0.2,
    // 0.5, 0.7, 1, index 6 becomes knot 2 plus one period, 1.5, and index -1 becomes knot 3 less
    // one period, -0.3.
    const int n = bs->n;
    const double period = *bs->noden->t - *bs->node0->t;
    double shift = 0.0;
    while (i > n) {
        i -= n;
        shift += period;
    }
    while (i < 0) {
        i += n;
        shift -= period;
    }
    const ks_cnode *c = bs->node0;
    for (int k = 0; k < i; ++k)
        c = c->next;
    return *c->t + shift;
}

// Continues the knots of a periodic spline beyond both ends (each of those
// nodes holds a double of its own).
void continue_periodic(ks_spline *bs)
{
    // Walks outward from both ends at once, m - 1 nodes on each side. The domain knots must
    // already be final, because the outer ones are computed from them.
    ks_cnode *after = bs->noden->next;
    ks_cnode *before = bs->node0->prev;
    for (int k = 1; k < bs->m; ++k) {
        if (after && after->t)
            *after->t = periodic_knot(bs, bs->n + k);
        if (before && before->t)
            *before->t = periodic_knot(bs, -k);
        after = after ? after->next : nullptr;
        before = before ? before->prev : nullptr;
    }
}

// Moves X (with the guide's derivative D1) onto the cloud into Y.
bool move_sample(const ks_pset_sampler *how, const double *X, const double *D1, double *Y)
{
    // Receives the direction or normal that two of the variants deliver along with the point; it
    // is not used here.
    double W[3];
    switch (how->mode) {
    case KS_PSET_ON_EDGE:
        return pset_pt_dir_at_pt_dir(how->psets, X, D1, how->radii, how->tols, how->fractions, Y,
                                     W) == 0;
    case KS_PSET_IN_PLANE:
        return pset_pt_dir_in_plane_at_pt_dir(how->pset, how->Q, how->Nq, X, nullptr, how->radius,
                                              how->tol, how->fraction, Y, nullptr) == 0;
    default:
        return pset_pt_normal_at_pt(how->pset, X, nullptr, how->radius, how->tol, how->fraction,
                                    Y, W) == 0;
    }
}

} // namespace

// ------------------------------------------------------------------ sampling

void ks_pset_samples_free(ks_pset_samples *s)
{
    // The sizes come from cap and m, not from n, which counts just the filled entries.
    free_array(&s->block, 3 * static_cast<int64_t>(s->cap));
    free_array(&s->pts, s->cap);
    free_array(&s->chord, s->cap);
    free_array(&s->gpar, s->m);
    // A caller that hands the spline on must clear this field first, or it would be deleted here.
    if (s->fit) {
        ks_ob *ob = s->fit;
        ks_delete(&ob);
        s->fit = nullptr;
    }
    s->cap = 0;
    s->n = 0;
    s->m = 0;
    s->first_ok = 0;
}

// Walks the guide span by span, moves its sample points onto the cloud, and merges the given
// points in by parameter. The samples get chord lengths as parameters, and an unfitted cubic is
// built whose knots are the chord lengths reached at the guide's knots. Answers 0 with *s filled,
// 2 when the plane mode finds fewer than two points, and 3 for other failures, with *s emptied.
int ks_pset_sample_guide(const ks_pset_sampler *how, ks_curve *guide, int m, double **pts,
                         const double *params, ks_pset_samples *s)
{
    *s = ks_pset_samples();
    if (m < 0)
        m = 0;
    ks_spline *bs = guide->bs0;
    const int form = ks_get_form_bs(bs);
    int ncount = 0;
    int *counts = nullptr;
    if (pset_crv_sample_counts(bs, 0.5 / std::sqrt(how->tol), &ncount, &counts) != 0)
        return 3;
    // An upper bound: the start, the given points and the counted positions. Counts 4 and 3 with
    // two given points make 10. Samples that are replaced or dropped leave some of it unused.
    int64_t total = 1 + static_cast<int64_t>(m);
    for (int i = 0; i < ncount; ++i)
        total += counts[i];
    double *ends = nullptr;
    int rc = 3;
    if (ncount < 1 || total > INT_MAX / 3) {
        free_array(&counts, ncount);
        return 3;
    }
    // Set before the allocations, because the release after a failed one takes its sizes from
    // here.
    s->cap = static_cast<int>(total);
    s->m = m;
    if (!alloc_array(&s->block, 3 * total) || !alloc_array(&s->pts, total) ||
        !alloc_array(&s->chord, total) || !alloc_array(&s->gpar, m) ||
        !alloc_array(&ends, static_cast<int64_t>(ncount) + 1)) {
        free_array(&counts, ncount);
        free_array(&ends, static_cast<int64_t>(ncount) + 1);
        ks_pset_samples_free(s);
        return 3;
    }

    bool overflow = false;
    // Appends a copy of X and returns its chord length, the running sum of distances: (0,0,0),
    // (3,4,0), (3,4,2) get 0, 5 and 7. When the arrays are full it sets a flag, which is turned
    // into a failure after the walk.
    auto add = [&](const double *X) -> double {
        if (s->n >= s->cap) {
            overflow = true;
            return 0.0;
        }
        double *Y = s->block + 3 * static_cast<int64_t>(s->n);
        Y[0] = X[0];
        Y[1] = X[1];
        Y[2] = X[2];
        s->pts[s->n] = Y;
        s->chord[s->n] = s->n == 0 ? 0.0 : s->chord[s->n - 1] + dist3(s->pts[s->n - 1], Y);
        return s->chord[s->n++];
    };

    const int mode = how->mode;
    const double t0 = *bs->node0->t;
    double X[3], D1[3], Y[3];
    // Index of the next given point to place. It moves forward only, which relies on the ascending
    // order checked by the callers.
    int gi = 0;
    bool eval_failed = false;

    // First sample.
    if (mode == KS_PSET_ON_CLOUD && m > 0 && params[0] < t0 + KS_tol_knot) {
        // On a cloud, a given point at the start takes the place of the first sample, and its
        // chord length goes to gpar as the parameter of the constraint.
        s->gpar[0] = add(pts[0]);
        gi = 1;
        s->first_ok = 1;
    } else {
        if (mode == KS_PSET_ON_EDGE)
            while (gi < m && params[gi] < t0 + KS_tol_knot) {
                s->gpar[gi] = add(pts[gi]);
                ++gi;
            }
        // In the edge mode this sample follows a given point at the same place, so both are kept.
        // If the move fails, the guide's own point stands in, except in the plane mode, where the
        // start stays empty and first_ok remains 0.
        if (ks_eval1_1(t0, bs, X, D1) < 0) {
            eval_failed = true;
        } else if (move_sample(how, X, D1, Y)) {
            add(Y);
            s->first_ok = 1;
        } else if (mode != KS_PSET_IN_PLANE) {
            add(X);
        }
    }
    ends[0] = 0.0;

    int span = 0;
    // Repeated knots form spans of no length and are skipped, so span runs in step with counts.
    for (ks_cnode *node = bs->node0; node != bs->noden && node->next && !eval_failed;
         node = node->next) {
        const double a = *node->t, b = *node->next->t;
        if (!(b > a))
            continue;
        if (span >= ncount)
            break;
        const int k = counts[span];
        for (int j = 1; j <= k && !eval_failed; ++j) {
            const bool at_end = j == k;
            // The span's end takes the knot itself, because the computed value could differ from
            // it by rounding.
            const double sp = at_end ? b : a + j * (b - a) / k;
            // Given points that lie before this sample go in first: with one at 0.3 and the sample
            // at 0.5, the one at 0.3 is added now. This keeps the chord lengths in the order of
            // the guide.
            if (mode != KS_PSET_IN_PLANE)
                while (gi < m && params[gi] < sp - KS_tol_knot) {
                    s->gpar[gi] = add(pts[gi]);
                    ++gi;
                }
            // A given point within KS_tol_knot of the sample replaces it on a cloud; on an edge
            // the moved sample is added after it.
            const bool given_here = mode != KS_PSET_IN_PLANE && gi < m && params[gi] < sp + KS_tol_knot;
            if (given_here) {
                s->gpar[gi] = add(pts[gi]);
                ++gi;
            }
            if (!given_here || mode == KS_PSET_ON_EDGE) {
                if (ks_eval1_1(sp, bs, X, D1) < 0) {
                    eval_failed = true;
                    break;
                }
                // A failed move falls back on the guide's point throughout on a cloud, but on an
                // edge just at the end of a span, so that the knot there still has a sample. In
                // the plane mode the sample is dropped.
                if (move_sample(how, X, D1, Y))
                    add(Y);
                else if (mode == KS_PSET_ON_CLOUD || (mode == KS_PSET_ON_EDGE && at_end))
                    add(X);
            }
            // The chord length reached here becomes the fitted spline's knot for this guide knot.
            if (at_end)
                ends[span + 1] = s->n > 0 ? s->chord[s->n - 1] : 0.0;
        }
        ++span;
    }

    // A given point left over, or spans that do not match the counts, would leave gpar or ends
    // partly unset.
    if (eval_failed || overflow || gi < m || span != ncount) {
        rc = 3;
    } else if (mode == KS_PSET_IN_PLANE && s->n < 2) {
        rc = 2;
    } else {
        int fit_form = form;
        int nfit = ncount;
        // Dropped samples can leave spans without points, so the plane mode uses one span over the
        // whole chord length. A closed form is kept just when the first sample was found; for form
        // 2 the last point is then set onto the first so that the ends meet.
        if (mode == KS_PSET_IN_PLANE) {
            fit_form = s->first_ok ? form : 0;
            if (fit_form == 2) {
                double *L = s->pts[s->n - 1];
                const double *F = s->pts[0];
                L[0] = F[0];
                L[1] = F[1];
                L[2] = F[2];
            }
            nfit = 1;
            ends[1] = s->chord[s->n - 1];
        }
        // The new knots must rise strictly. A span whose samples coincide adds no chord length, so
        // no spline is built and the answer stays 3.
        bool increasing = true;
        for (int i = 0; i < nfit; ++i)
            if (!(ends[i + 1] > ends[i]))
                increasing = false;
        if (increasing)
            s->fit = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, nfit, 0, fit_form, 1);
        if (s->fit) {
            // Writes the nfit + 1 domain knots; the outer knots of a periodic spline follow from
            // these, so they come afterwards.
            ks_cnode *c = s->fit->node0;
            for (int i = 0; i <= nfit && c; ++i, c = c->next)
                *c->t = ends[i];
            if (fit_form == 2)
                continue_periodic(s->fit);
            rc = 0;
        }
    }
    free_array(&counts, ncount);
    free_array(&ends, static_cast<int64_t>(ncount) + 1);
    if (rc != 0)
        ks_pset_samples_free(s);
    return rc;
}

// Interpolates the list as a cubic that the clouds are then sampled along. Asking for a closed
// curve has effect only if the first and last points agree within KS_tol_dist; otherwise the open
// interpolation is used. 2 is the failure of the closed one and 3 of the open one.
int ks_pset_guide_from_cpl(ks_cp_list *cpl, int closed, ks_curve **guide)
{
    *guide = nullptr;
    int err = 0;
    if (closed && cpl->cp1 && cpl->cpn && dist3(cpl->cp1->P, cpl->cpn->P) <= KS_tol_dist) {
        ks_curve *c = ks_crvp_cub_intp_cpl(cpl, 0, &err);
        if (!c || err) {
            // A curve can come back together with an error, so it is released before the failure
            // is reported.
            free_curve(&c);
            return 2;
        }
        *guide = c;
        return 0;
    }
    ks_curve *c = ks_crv_cub_intp_cpl(cpl, nullptr, 1, nullptr, 1, 0, &err);
    if (!c || err) {
        free_curve(&c);
        return 3;
    }
    *guide = c;
    return 0;
}

int ks_pset_given_params(ks_curve *guide, ks_cp_list *cpl, int m, double **pts, double *params)
{
    if (m <= 0)
        return 0;
    // Walks list points and domain knots side by side, taking the knot of point i as its
    // parameter. For a list A B C D with knots 0, 1, 2.5, 4, the given points B, D get 1 and 4.
    // Given as D, B, the walk ends after D and B finds no place, which answers 1.
    const ks_spline *bs = guide->bs0;
    const ks_cpoint *c = cpl->cp1;
    const ks_cnode *nd = bs->node0;
    int cur = 0;
    for (int i = 0; i < cpl->n && c && nd && cur < m; ++i) {
        if (!pts[cur])
            return 1;
        if (dist3(pts[cur], c->P) <= KS_tol_dist) {
            params[cur] = *nd->t;
            ++cur;
        }
        c = c->next;
        // After the last domain knot the walk stops, even if the list has more points.
        nd = nd == bs->noden ? nullptr : nd->next;
    }
    // A given point that matched no list point (or matched out of order)
    // has no place on the guide.
    return cur < m ? 1 : 0;
}

// ------------------------------------------------------------------ members

namespace {

// The shared tail: samples, least-squares fit, result curve.  The codes of
// the one-cloud and edge variants (3 for the fit and for memory).
int fit_along_guide(const ks_pset_sampler *how, ks_curve *guide, int m, double **pts,
                    double **dirs, double **nmls, const double *params, double weight,
                    int result_form, ks_curve **out)
{
    // A refused allocation in a step with a fallback (the local patch of a
    // sample) would change the curve silently: the run fails instead.
    ks_fit::AllocationWatch watch;
    ks_pset_samples s;
    const int sc = ks_pset_sample_guide(how, guide, m, pts, params, &s);
    if (sc != 0)
        return sc;
    const bool plane = how->mode == KS_PSET_IN_PLANE;
    const double ctol = plane ? kPlaneFitTol : kConstraintTol;
    // The plane mode takes no given points, so the constraint arrays are passed as null there.
    const int mc = plane || m < 0 ? 0 : m;
    int rc = 3;
    // The given points act twice: they are among the samples, and they are passed again as
    // constraints at the chord lengths stored in gpar.
    if (ks_bs_fit_lsq_pts_dirs_nmls(s.fit, s.n, s.pts, nullptr, nullptr, s.chord, mc,
                                    mc ? pts : nullptr, mc ? dirs : nullptr, mc ? nmls : nullptr,
                                    mc ? s.gpar : nullptr, how->tol, ctol, ctol, weight) == 0) {
        ks_curve *crv = ks_bld_crv(3);
        if (crv) {
            // Overrides the caller's form: if the start of the guide found no point, the result is
            // treated as open.
            if (plane)
                result_form = s.first_ok ? ks_get_form_bs(guide->bs0) : 0;
            ks_crv_app_bs(crv, s.fit);
            // The curve now holds the spline; without this line the release of the samples would
            // delete it.
            s.fit = nullptr;
            ks_set_nbs(crv);
            ks_set_form_crv_value(crv, result_form);
            // Checked last, after the steps that may allocate; a refusal leaves *out null and the
            // answer at 3.
            if (watch.refused()) {
                ks_db_crv(&crv);
            } else {
                *out = crv;
                rc = 0;
            }
        }
    }
    ks_pset_samples_free(&s);
    return rc;
}

double fit_tol(double tol) { return tol < KS_tol_dist ? 1000.0 * KS_tol_dist : tol; }

bool usable_pair(ks_cp_list **psets)
{
    return psets && ks_pset_usable(psets[0]) && ks_pset_usable(psets[1]);
}

} // namespace

extern "C" int pset_crv_from_crv(ks_cp_list *pset, ks_curve *guide, int m, double **pts,
                                 double **dirs, double **nmls, const double *params,
                                 double radius, double tol, double fraction, double weight,
                                 ks_curve **out)
{
    if (out)
        *out = nullptr;
    // The guide is tested before check_given runs, since that reads the guide's spline.
    if (!ks_pset_usable(pset) || !one_spline_guide(guide) || !out)
        return 1;
    if (!std::isfinite(tol) || std::isnan(weight) || std::isinf(weight))
        return 1;
    const int given = check_given(guide, m, pts, params);
    if (given != 0)
        return given;
    ks_pset_sampler how;
    how.mode = KS_PSET_ON_CLOUD;
    how.pset = pset;
    how.radius = radius;
    how.tol = fit_tol(tol);
    how.fraction = fraction;
    // A negative weight stands for 1, while a weight of 0 is passed on as it is.
    return fit_along_guide(&how, guide, m, pts, dirs, nmls, params, weight < 0.0 ? 1.0 : weight,
                           ks_get_form_crv(guide), out);
}

extern "C" int pset_edge_from_crv(ks_cp_list **psets, ks_curve *guide, int m, double **pts,
                                  double **dirs, double **nmls, const double *params,
                                  const double *radii, const double *tols,
                                  const double *fractions, double weight, ks_curve **out)
{
    if (out)
        *out = nullptr;
    if (!usable_pair(psets) || !one_spline_guide(guide) || !out)
        return 1;
    // Missing tolerances are allowed here; they become 0 below and so take the default.
    if (tols && (!std::isfinite(tols[0]) || !std::isfinite(tols[1])))
        return 1;
    if (std::isnan(weight) || std::isinf(weight))
        return 1;
    const int given = check_given(guide, m, pts, params);
    if (given != 0)
        return given;
    ks_pset_sampler how;
    how.mode = KS_PSET_ON_EDGE;
    how.psets = psets;
    how.radii = radii;
    how.tols = tols;
    how.fractions = fractions;
    // The smaller of the two tolerances governs the sample density and the fit, while the pair
    // itself goes on to the edge search for the two clouds.
    how.tol = fit_tol(tols ? std::fmin(tols[0], tols[1]) : 0.0);
    return fit_along_guide(&how, guide, m, pts, dirs, nmls, params, weight < 0.0 ? 1.0 : weight,
                           ks_get_form_crv(guide), out);
}

extern "C" int pset_crv_in_plane_from_crv(ks_cp_list *pset, const double *Q, const double *Nq,
                                          ks_curve *guide, double radius, double tol,
                                          double fraction, double weight, ks_curve **out)
{
    if (out)
        *out = nullptr;
    if (!ks_pset_usable(pset) || !Q || !Nq || !one_spline_guide(guide) || !out)
        return 1;
    if (!std::isfinite(tol) || std::isnan(weight) || std::isinf(weight))
        return 1;
    ks_pset_sampler how;
    how.mode = KS_PSET_IN_PLANE;
    how.pset = pset;
    how.Q = Q;
    how.Nq = Nq;
    how.radius = radius;
    how.tol = fit_tol(tol);
    how.fraction = fraction;
    // The form passed as 0 is a placeholder, as the plane mode sets its own from the guide and the
    // first sample.
    return fit_along_guide(&how, guide, 0, nullptr, nullptr, nullptr, nullptr,
                           weight < 0.0 ? 1.0 : weight, 0, out);
}

namespace {

// The point-list variants: guide, parameters of the given points, then the
// guide variant (edge when psets is given).  Codes of the point-list table.
int fit_through_list(ks_cp_list *pset, ks_cp_list **psets, ks_cp_list *cpl, int closed, int m,
                     double **pts, double **dirs, double **nmls, double radius, double tol,
                     double fraction, const double *radii, const double *tols,
                     const double *fractions, double weight, ks_curve **out)
{
    if (!cpl || cpl->id != KS_CP_LIST_ID || cpl->dim != 3 || cpl->n < 2)
        return 1;
    if (m > 0 && !pts)
        return 1;
    ks_curve *guide = nullptr;
    // The guide's codes 2 and 3 are passed on unchanged, which is why failures of the later fit
    // are gathered under 4.
    const int gc = ks_pset_guide_from_cpl(cpl, closed, &guide);
    if (gc != 0)
        return gc;
    double *params = nullptr;
    int rc = 0;
    if (m > 0 && !alloc_array(&params, m)) {
        rc = 4;
    } else if (ks_pset_given_params(guide, cpl, m, pts, params) != 0) {
        // With no given points the lookup answers 0 at once and params stays null, which the guide
        // variants accept for m = 0.
        rc = 1;
    } else {
        const int r = psets ? pset_edge_from_crv(psets, guide, m, pts, dirs, nmls, params, radii,
                                                 tols, fractions, weight, out)
                            : pset_crv_from_crv(pset, guide, m, pts, dirs, nmls, params, radius,
                                                tol, fraction, weight, out);
        // The guide variant's own codes would clash with those of this table, so they are not
        // passed through.
        rc = r == 0 ? 0 : 4;
    }
    free_array(&params, m);
    // The guide is a helper owned by this function and is released on success and failure alike.
    free_curve(&guide);
    return rc;
}

} // namespace

extern "C" int pset_crv_from_pts(ks_cp_list *pset, ks_cp_list *cpl, int closed, int m,
                                 double **pts, double **dirs, double **nmls, double radius,
                                 double tol, double fraction, double weight, ks_curve **out)
{
    if (!out)
        return 1;
    *out = nullptr;
    return fit_through_list(pset, nullptr, cpl, closed, m, pts, dirs, nmls, radius, tol, fraction,
                            nullptr, nullptr, nullptr, weight, out);
}

extern "C" int pset_edge_from_pts(ks_cp_list **psets, ks_cp_list *cpl, int closed, int m,
                                  double **pts, double **dirs, double **nmls, const double *radii,
                                  const double *tols, const double *fractions, double weight,
                                  ks_curve **out)
{
    if (!out)
        return 1;
    *out = nullptr;
    // Must be refused here: a null psets would make the shared code choose the one-cloud variant,
    // with a null cloud.
    if (!psets || !psets[0] || !psets[1])
        return 1;
    // The three zeros fill the radius, tolerance and fraction of the one-cloud variant and are not
    // read when psets is given.
    return fit_through_list(nullptr, psets, cpl, closed, m, pts, dirs, nmls, 0.0, 0.0, 0.0, radii,
                            tols, fractions, weight, out);
}
