/*
 * Samples a 3-D spline span by span, drops the samples onto a surface and fits a cubic through
 * them by least squares. A first pass over the spans sizes the arrays from arc lengths. A second
 * fills the point sequence, weaving in the fixed points by parameter, and records the chord length
 * reached at each span end as a knot of the fit. The entry that starts from bare points
 * interpolates them first, reads the fixed points' parameters off the interpolation's knots and
 * passes that temporary curve to the other entry.
 */
#include "mapping/fitting/curve_on_surface_fit.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curve/fitting/cubic_interp.h"
#include "curve/records/curve_records.h"
#include "curve/fitting/periodic_cubic.h"
#include "eval/arc_length.h"
#include "least_squares/point_direction_fit.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/iterations/foot_iteration.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

// Largest number of points one sequence may hold: beyond it the work arrays
// would not fit a 32-bit address space anyway, and the fit of so many
// points is no sensible request.
constexpr int64_t kMaxPoints = INT_MAX / 64;

// Null for a count below 1 and for a byte size that would overflow size_t, as well as for refused
// memory. Callers need just the one null test.
template <class T> T *alloc_array(int64_t n)
{
    if (n <= 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// n must be the count given to alloc_array, since the byte size goes back to the allocator. A null
// pointer is skipped and a freed one is cleared, so clean-up may run after a partial set-up.
template <class T> void free_array(T *&p, int64_t n)
{
    if (p) {
        void *v = p;
        ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
        p = nullptr;
    }
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

double dist3(const double *A, const double *B)
{
    const double d0 = A[0] - B[0], d1 = A[1] - B[1], d2 = A[2] - B[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Drops points onto the surface along its normal, remembering the last
// successful foot so that the next drop can start a local iteration there.
struct Dropper {
    ks_surface *srf;
    // uv holds a usable start only while this is true.
    bool have_foot = false;
    double uv[2] = {0.0, 0.0};

    // Writes the foot to S and answers true, or answers false with S untouched. The local
    // iteration from the last foot is tried first, and the search over the whole surface runs when
    // there is no foot or the iteration fails.
    bool drop(const double *P, double S[3])
    {
        if (have_foot) {
            double u = uv[0], v = uv[1], F[3];
            if (ks_pt_nrm_srf_it2(srf, P, &u, &v, F) == 0 && finite3(F)) {
                uv[0] = u;
                uv[1] = v;
                std::memcpy(S, F, sizeof F);
                return true;
            }
        }
        // Cleared before the global search, so that if this fails too, the next drop does not
        // start from a foot that has just proved useless.
        have_foot = false;
        double w[2];
        int err = 0;
        if (ks_cls_pt_srf(srf, P, w, &err) != 1)
            return false;
        double F[3];
        const double e = ks_pt_to_srf_error(P, srf, w, F, nullptr);
        // The comparison is negated so that a NaN error is refused as well.
        if (!(e < KS_tol_dist) || !finite3(F))
            return false;
        uv[0] = w[0];
        uv[1] = w[1];
        have_foot = true;
        std::memcpy(S, F, sizeof F);
        return true;
    }
};

// The point sequence handed to the fit, with the fixed points among it.
struct Sequence {
    int64_t cap = 0;  // points the arrays hold
    int64_t ccap = 0; // fixed points the arrays hold
    int64_t n = 0;
    int64_t m = 0;
    double *block = nullptr; // 3 cap
    // Pointers into block, which is therefore sized once for all points and never moved while the
    // sequence is in use.
    double **pts = nullptr;  // cap
    double *par = nullptr;   // cap
    double **cpts = nullptr; // ccap
    double **cdirs = nullptr;
    double **cnrms = nullptr;
    double *cpar = nullptr;

    // On false some arrays may already exist; release() still has to be called. The capacities are
    // stored before the first allocation because release() computes the byte sizes from them.
    bool build(int64_t points, int64_t fixed, bool dirs, bool nrms)
    {
        cap = points;
        ccap = fixed;
        block = alloc_array<double>(3 * cap);
        pts = alloc_array<double *>(cap);
        par = alloc_array<double>(cap);
        if (!block || !pts || !par)
            return false;
        if (ccap > 0) {
            cpts = alloc_array<double *>(ccap);
            cpar = alloc_array<double>(ccap);
            if (!cpts || !cpar)
                return false;
            if (dirs && !(cdirs = alloc_array<double *>(ccap)))
                return false;
            if (nrms && !(cnrms = alloc_array<double *>(ccap)))
                return false;
        }
        return true;
    }

    void release()
    {
        free_array(block, 3 * cap);
        free_array(pts, cap);
        free_array(par, cap);
        free_array(cpts, ccap);
        free_array(cdirs, ccap);
        free_array(cnrms, ccap);
        free_array(cpar, ccap);
    }

    // Appends P at the chord-length parameter after the last point.
    void push(const double *P)
    {
        double *Q = block + 3 * n;
        std::memcpy(Q, P, 3 * sizeof(double));
        pts[n] = Q;
        // The parameter is the length of the polygon so far: (0,0,0), (3,4,0), (3,4,2) get 0, 5
        // and 7. It never decreases, and a repeated point repeats its parameter.
        par[n] = n == 0 ? 0.0 : par[n - 1] + dist3(pts[n - 1], Q);
        ++n;
    }

    // Adds fixed point i as given, without dropping it onto the surface, and enters it among the
    // constraints at the same parameter. The constraint shares the stored copy of the point, while
    // directions and normals remain the caller's arrays.
    void push_fixed(int i, double **fix_pts, double **fix_dirs, double **fix_nrms)
    {
        push(fix_pts[i]);
        cpts[m] = pts[n - 1];
        if (cdirs)
            cdirs[m] = fix_dirs[i];
        if (cnrms)
            cnrms[m] = fix_nrms[i];
        cpar[m] = par[n - 1];
        ++m;
    }
};

// The knot at each span end of the fit: equal successive values share one
// stored double, as the spline record wants of a multiple knot; a clamped
// end shares its double with the nodes beyond it, a periodic spline gets
// its outer knots spaced as at the opposite end.
bool set_fit_knots(ks_spline *fit, const double *knots)
{
    ks_cnode *node = fit->node0;
    for (int k = 0; k <= fit->n; ++k, node = node->next) {
        // Chord lengths never fall, so this catches equal neighbours: with 0, 2, 2, 5 the third
        // node takes over the second node's double.
        if (k > 0 && knots[k] <= knots[k - 1])
            node->t = node->prev->t;
        else if (!ks_cnode_bld_t(node, knots[k]))
            return false;
    }
    if (fit->form == 2)
        return ks_bsp_end_kn(fit) == 0;
    for (ks_cnode *c = fit->node0->prev; c; c = c->prev)
        c->t = fit->node0->t;
    for (ks_cnode *c = fit->noden->next; c; c = c->next)
        c->t = fit->noden->t;
    return true;
}

} // namespace

extern "C" int crv_on_srf_from_crv(ks_surface *srf, ks_curve *crv, int nfix, double **fix_pts,
                                   double **fix_dirs, double **fix_nrms, double *fix_t,
                                   double tol, double weight, ks_curve **out)
{
    if (!srf || !crv || !out || crv->nbs != 1 || crv->dim != 3 || !crv->bs0)
        return 1;
    ks_spline *bs = crv->bs0;
    if (bs->dim != 3 || bs->n < 1 || !bs->node0 || !bs->noden)
        return 1;
    if (nfix < 0)
        nfix = 0;
    if (nfix > 0 && (!fix_pts || !fix_t))
        return 1;
    if (std::isnan(tol) || std::isnan(weight) || std::isinf(weight) || std::isinf(tol))
        return 1;
    // A null fixed point passes here and gives status 2 later, if the sampling gets as far as its
    // parameter.
    for (int i = 0; i < nfix; ++i) {
        if (!std::isfinite(fix_t[i]) || (fix_pts[i] && !finite3(fix_pts[i])))
            return 1;
    }
    *out = nullptr;

    if (tol < KS_tol_dist)
        tol = 1000.0 * KS_tol_dist;
    if (weight < 0.0)
        weight = 1.0;
    const double root_tol = std::sqrt(tol);

    // Samples per span from the span's arc length; an empty span has none.
    const int nspans = bs->n;
    int *count = alloc_array<int>(nspans);
    double *knots = alloc_array<double>(int64_t(nspans) + 1);
    if (!count || !knots) {
        free_array(count, nspans);
        free_array(knots, int64_t(nspans) + 1);
        return 3;
    }
    int64_t total = 1;
    bool too_many = false;
    {
        ks_cnode *node = bs->node0;
        // The length of a span is asked for through the spline's current node, so the caller's
        // setting is saved here and put back after the loop, also when the loop breaks off.
        ks_cnode *const cursor = bs->node;
        for (int k = 0; k < nspans; ++k, node = node->next) {
            const double t0 = *node->t, t1 = *node->next->t;
            // A multiple knot of the curve. With no samples the span adds no length, so its two
            // knots in the fit coincide too.
            if (!(t1 > t0)) {
                count[k] = 0;
                continue;
            }
            bs->node = node;
            int err = 0;
            double L = ks_len_sp(bs, 0.1, &err);
            // A length that cannot be had counts as 1, so the span is still sampled.
            if (err || !std::isfinite(L) || L < 0.0)
                L = 1.0;
            // Samples lie about sqrt(tol) apart: a tol of 0.0001 and a span of length 0.505 give
            // 50. There are at least two, and no fewer than the spline's degree.
            double s = std::floor(L / root_tol);
            if (s < 2.0)
                s = 2.0;
            if (s < bs->m)
                s = bs->m;
            // Tested while still a double, because converting a value beyond int's range would be
            // undefined.
            if (s > double(kMaxPoints)) {
                too_many = true;
                break;
            }
            count[k] = static_cast<int>(s);
            total += count[k];
            if (total > kMaxPoints) {
                too_many = true;
                break;
            }
        }
        bs->node = cursor;
    }
    Sequence seq;
    int status = 3;
    ks_spline *fit = nullptr;
    // total already counts the start point. Each fixed point adds at most one more entry, so
    // push() needs no bounds check.
    if (too_many || !seq.build(total + nfix, nfix, fix_dirs != nullptr, fix_nrms != nullptr))
        goto done;
    {
        Dropper dropper{srf};
        const double start = *bs->node0->t;
        int fi = 0;
        double P[3], S[3];
        // A fixed point at the curve's start replaces the start sample.
        if (nfix > 0 && std::fabs(fix_t[0] - start) < KS_tol_knot) {
            if (!fix_pts[0]) {
                status = 2;
                goto done;
            }
            seq.push_fixed(0, fix_pts, fix_dirs, fix_nrms);
            fi = 1;
        } else {
            if (ks_eval1_0(start, bs, P) < 0 || !finite3(P))
                goto done;
            // The start is kept even when it cannot be dropped, since the first knot needs a point
            // at parameter 0.
            seq.push(dropper.drop(P, S) ? S : P);
        }
        knots[0] = 0.0;
        ks_cnode *node = bs->node0;
        for (int k = 0; k < nspans; ++k, node = node->next) {
            const double t0 = *node->t, t1 = *node->next->t;
            const int s = count[k];
            for (int i = 1; i <= s; ++i) {
                // The last sample takes t1 itself, free of rounding. Between 2 and 5 with three
                // samples, t runs 3, 4, 5.
                const double t = i == s ? t1 : t0 + i * (t1 - t0) / s;
                bool taken = false;
                // Takes the fixed points due up to this sample, so the sequence stays in curve
                // order. Going from 3 to 4, one at 3.5 is put in before the sample at 4, and one
                // at 4 takes the sample's place. Only the next fixed point is looked at, which is
                // why fix_t must rise.
                while (fi < nfix && fix_t[fi] < t + KS_tol_knot) {
                    if (!fix_pts[fi]) {
                        status = 2;
                        goto done;
                    }
                    if (std::fabs(fix_t[fi] - t) < KS_tol_knot)
                        taken = true;
                    seq.push_fixed(fi, fix_pts, fix_dirs, fix_nrms);
                    ++fi;
                }
                if (taken)
                    continue;
                if (ks_eval1_0(t, bs, P) < 0 || !finite3(P))
                    goto done;
                // Inside a span a sample that finds no foot is left out. At the span's end the
                // undropped point goes in instead, so that the knot recorded below has a point of
                // its own.
                if (dropper.drop(P, S))
                    seq.push(S);
                else if (i == s)
                    seq.push(P);
            }
            // Span k of the fit thus covers just the points gathered from span k of the curve.
            knots[k + 1] = seq.par[seq.n - 1];
        }
    }
    {
        // A form outside 0 to 2 is not usable as stored and is worked out from the spline's
        // geometry.
        int form = bs->form;
        if (form < 0 || form > 2)
            form = ks_q_bsp(bs, KS_tol_knot, KS_tol_dist);
        fit = ks_bld_bs(3, nullptr, nullptr, 0, 3, nspans, 0, form);
        if (!fit)
            goto done;
        if (!set_fit_knots(fit, knots))
            goto done;
        // With no fixed point reached, the constraint arrays hold nothing and null is passed in
        // their place.
        const int rc = ks_bs_fit_lsq_pts_dirs_nmls(
            fit, static_cast<int>(seq.n), seq.pts, nullptr, nullptr, seq.par,
            static_cast<int>(seq.m), seq.m > 0 ? seq.cpts : nullptr, seq.m > 0 ? seq.cdirs : nullptr,
            seq.m > 0 ? seq.cnrms : nullptr, seq.m > 0 ? seq.cpar : nullptr, tol, 0.1, 0.1, weight);
        if (rc != 0)
            goto done;
        ks_curve *res = ks_crv_bs(fit);
        if (!res)
            goto done;
        // The new curve owns the spline from here on; clearing the pointer keeps the clean-up
        // below from freeing it.
        fit = nullptr;
        res->form = crv->form;
        *out = res;
        status = 0;
    }
done:
    if (fit)
        ks_db_bs(&fit);
    seq.release();
    free_array(count, nspans);
    free_array(knots, int64_t(nspans) + 1);
    return status;
}

extern "C" int crv_on_srf_from_pts(ks_surface *srf, ks_cp_list *pts, int closed, int nfix,
                                   double **fix_pts, double **fix_dirs, double **fix_nrms,
                                   double tol, double weight, ks_curve **out)
{
    if (!out)
        return 1;
    *out = nullptr;
    if (nfix < 0)
        nfix = 0;
    if (nfix > 0 && !fix_pts)
        return 1;
    for (int i = 0; i < nfix; ++i) {
        if (!fix_pts[i])
            return 1;
    }
    if (!pts || pts->n < 2 || pts->dim != 3 || !pts->cp1 || !pts->cpn)
        return 3;

    ks_curve *icrv = nullptr;
    int err = 0;
    // A closed request whose ends lie apart falls through to the open interpolation.
    const bool periodic = closed && dist3(pts->cp1->P, pts->cpn->P) <= KS_tol_dist;
    if (periodic) {
        icrv = ks_crvp_cub_intp_cpl(pts, 0, &err);
        if (!icrv || err) {
            if (icrv)
                ks_db_crv(&icrv);
            return 2;
        }
    } else {
        icrv = ks_crv_cub_intp_cpl(pts, nullptr, 1, nullptr, 1, 0, &err);
        if (!icrv || err) {
            if (icrv)
                ks_db_crv(&icrv);
            return 3;
        }
    }
    // The interpolation has one knot per given point: point k sits at the
    // k-th knot from the domain's start.
    ks_spline *ibs = icrv->bs0;
    // Without exactly one knot per given point (5 points, 4 spans) the walk below would pair
    // points with the wrong knots.
    if (!ibs || icrv->nbs != 1 || ibs->n != pts->n - 1) {
        ks_db_crv(&icrv);
        return periodic ? 2 : 3;
    }
    double *fix_t = nullptr;
    int status = 4;
    if (nfix > 0) {
        fix_t = alloc_array<double>(nfix);
        if (!fix_t) {
            ks_db_crv(&icrv);
            return 4;
        }
        const ks_cpoint *cp = pts->cp1;
        const ks_cnode *node = ibs->node0;
        for (int i = 0; i < nfix; ++i) {
            // Points and knots advance together and the search never goes back, so fixed points
            // must come in the order of the list. For points A, B, C, D, fixed B then D get knots
            // 1 and 3, counting from 0, while D then B fails.
            while (cp && node && dist3(cp->P, fix_pts[i]) > KS_tol_dist) {
                cp = cp->next;
                node = node->next;
            }
            if (!cp || !node || !node->t) {
                // A fixed point that coincides with no following point has
                // no parameter on the curve.
                status = 1;
                goto done;
            }
            fix_t[i] = *node->t;
            // Stepping past the match keeps two fixed points from sharing one given point.
            cp = cp->next;
            node = node->next;
        }
    }
    // Any failure code becomes 4, including the one for a null srf, which is not tested earlier.
    status = crv_on_srf_from_crv(srf, icrv, nfix, fix_pts, fix_dirs, fix_nrms, fix_t, tol, weight,
                                 out)
                 ? 4
                 : 0;
    if (status)
        *out = nullptr;
done:
    free_array(fix_t, nfix);
    // The interpolating curve served only as input to the fit and is freed on success as well.
    ks_db_crv(&icrv);
    return status;
}
