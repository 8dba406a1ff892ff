// Samplers along boundary curves and along the sides of neighbour surfaces.
#include "fit/surface_set/boundary_samplers_internal.h"

#include <climits>
#include <cmath>

#include "eval/arc_length.h"
#include "fit/span_sampling_internal.h"
#include "fit/surface_set/set_geometry_internal.h"
#include "mapping/pullback/point_pullback.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/iterations/foot_iteration.h"

namespace {

using ks_set::bs_end;
using ks_set::bs_start;

// Count of one non-empty span (cursor nd) of a spline of degree m: its arc
// length times d, clamped by the degree.
long span_count(ks_spline *bs, ks_cnode *nd, double d)
{
    // The lower limit is 6 up to degree 2 and 2m above, the upper one 10m. A cubic span of length
    // 2.54 at density 5 gives 12.7, cut to 12; at density 1 it gets the minimum of 6, at density
    // 20 the maximum of 30.
    const int m = bs->m;
    const long lo = m <= 2 ? 6 : 2L * m;
    const long hi = 10L * (m < 1 ? 1 : m);
    const double x = ks_fit::span_length(bs, nd) * d;
    // Written as a negated test so that a NaN product also ends at the lower limit and does not
    // reach the conversion to long below.
    if (!(x >= static_cast<double>(lo)))
        return lo < hi ? lo : hi;
    if (x >= static_cast<double>(hi))
        return hi;
    const long c = static_cast<long>(x);
    return c < lo ? lo : c;
}

// Visits the non-empty spans of the spline ring starting at first (one
// spline when ring is false) that meet (a, b): f(bs, node, k0, k1).
template <class F> void for_spans(ks_spline *first, bool ring, double a, double b, F f)
{
    // The do loop visits the first spline even when ring is false. With ring set, the splines must
    // be linked in a closed circle, since only the return to first ends the walk.
    ks_spline *bs = first;
    do {
        for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
            const double k0 = *nd->t, k1 = *nd->next->t;
            // Repeated knots give empty spans and are skipped. The strict tests also drop a span
            // that only touches the range, so a on a knot starts in the span above it and b on a
            // knot ends in the span below.
            if (!(k1 > k0) || !(k1 > a) || !(k0 < b))
                continue;
            f(bs, nd, k0, k1);
        }
        bs = bs->next;
    } while (ring && bs != first);
}

// Count of a span after the cut at the range ends: positions k0, k0 + s, ...
// below a and k1, k1 - s, ... above b are taken off; at least 1.
long cut_count(long c, double k0, double k1, double a, double b)
{
    // The grid is that of the whole span. Span [0, 1] with c = 10 and the range [0.25, 0.75] loses
    // 0, 0.1, 0.2 at the lower end and 1, 0.9, 0.8 at the upper end, which leaves 4. The bound i
    // <= c ends each loop whatever rounding does to x.
    const double s = (k1 - k0) / static_cast<double>(c);
    long off = 0;
    if (k0 < a) {
        double x = k0;
        for (long i = 0; i <= c && x < a; ++i, x += s)
            ++off;
    }
    if (k1 > b) {
        double x = k1;
        for (long i = 0; i <= c && x > b; ++i, x -= s)
            ++off;
    }
    const long r = c - off;
    return r < 1 ? 1 : r;
}

// Sample parameters between a and b over the spans of the spline ring at
// first: *n parameters into *par (ks_al_dbl).  0, or 1 on a count mismatch,
// a count beyond the limits or refused memory.
int span_params(ks_spline *first, bool ring, double a, double b, double d, int *n, double **par)
{
    // Three identical walks follow: one counts the spans, one fixes each span's sample count, one
    // writes the parameters. They must visit the same spans in the same order, because counts is
    // matched to them by position alone.
    long spans = 0;
    for_spans(first, ring, a, b, [&](ks_spline *, ks_cnode *, double, double) { ++spans; });
    if (spans < 1 || spans > INT_MAX / 2)
        return 1;
    int *counts = static_cast<int *>(ks_al_mem(static_cast<size_t>(spans) * sizeof(int)));
    if (!counts)
        return 1;
    // Starts at 1 for the sample at a, which belongs to no span's count.
    long long total = 1;
    long k = 0;
    for_spans(first, ring, a, b, [&](ks_spline *bs, ks_cnode *nd, double k0, double k1) {
        // The density is applied to the full span first and the cut made afterwards, so a partly
        // covered span keeps about the spacing it would have if covered whole.
        long c = span_count(bs, nd, d);
        c = cut_count(c, k0, k1, a, b);
        counts[k++] = static_cast<int>(c);
        total += c;
    });
    void *mem = counts;
    // Point arrays hold three doubles per sample, so the count is kept to a third of the int
    // range.
    if (total > INT_MAX / 3) {
        ks_dal_mem(&mem, static_cast<size_t>(spans) * sizeof(int));
        return 1;
    }
    double *p = ks_al_dbl(static_cast<int>(total));
    if (!p) {
        ks_dal_mem(&mem, static_cast<size_t>(spans) * sizeof(int));
        return 1;
    }
    long long w = 0;
    p[w++] = a;
    k = 0;
    for_spans(first, ring, a, b, [&](ks_spline *, ks_cnode *, double k0, double k1) {
        // The reduced count is spread evenly over the part inside the range. With [0.25, 0.75] and
        // c = 4 the step is 0.125, giving 0.375, 0.5, 0.625 and 0.75 after the first sample at
        // 0.25.
        const double g = k0 < a ? a : k0;
        const double h = k1 > b ? b : k1;
        const int c = counts[k++];
        const double step = (h - g) / c;
        // Each span writes its upper end but not its lower one, so a shared knot appears once.
        // Taking h itself for r == c keeps knots and b free of rounding.
        for (int r = 1; r <= c && w < total; ++r)
            p[w++] = r == c ? h : g + r * step;
    });
    ks_dal_mem(&mem, static_cast<size_t>(spans) * sizeof(int));
    if (w != total) {
        ks_dal_dbl(&p, static_cast<int>(total));
        return 1;
    }
    *n = static_cast<int>(total);
    *par = p;
    return 0;
}

bool range_ok(double a, double b, double d)
{
    // The finite tests come with a < b and d > 0 because the span walk and the step sizes rely on
    // an ordered, non-empty range.
    return std::isfinite(a) && std::isfinite(b) && a < b && std::isfinite(d) && d > 0.0;
}

// Points of ob at the n parameters par into a new array.
int eval_points(ks_ob *ob, int n, const double *par, double ***pts)
{
    double **P = ks_al_pdps(n, 3);
    if (!P)
        return 1;
    for (int i = 0; i < n; ++i) {
        // A negative return or a non-finite coordinate drops the whole array, so a caller gets
        // either all n points or none.
        if (ks_eval1_0(par[i], ob, P[i]) < 0 || !ks_set::finite3(P[i])) {
            ks_dal_pdps(&P, n, 3);
            return 1;
        }
    }
    *pts = P;
    return 0;
}

int samples_of(ks_spline *first, bool ring, ks_ob *ob, double a, double b, double d, int *n,
               double ***pts)
{
    if (!first || !n || !pts || !range_ok(a, b, d))
        return 1;
    // The parameters are needed only for the evaluation and are freed before its result is looked
    // at. n and pts are set together at the end, after both stages have succeeded.
    int cnt = 0;
    double *par = nullptr;
    if (span_params(first, ring, a, b, d, &cnt, &par))
        return 1;
    double **P = nullptr;
    const int rc = eval_points(ob, cnt, par, &P);
    ks_dal_dbl(&par, cnt);
    if (rc)
        return 1;
    *n = cnt;
    *pts = P;
    return 0;
}

// Parameter width of J's span next to side M.
double side_span_width(const ks_surface *J, int M)
{
    // Walks from a corner node across the side until the knot value changes, which steps over
    // repeated knots: values 0, 0, 0.4 give 0.4. If no other value is found the width is 0, and
    // the strip depth taken from it is 0 too.
    const ks_snode *nd;
    switch (M) {
    case 0:
        for (nd = J->node0; nd; nd = nd->vnext)
            if (*nd->v > *J->node0->v)
                return *nd->v - *J->node0->v;
        break;
    case 2:
        for (nd = J->noden; nd; nd = nd->vprev)
            if (*nd->v < *J->noden->v)
                return *J->noden->v - *nd->v;
        break;
    case 3:
        for (nd = J->node0; nd; nd = nd->unext)
            if (*nd->u > *J->node0->u)
                return *nd->u - *J->node0->u;
        break;
    default:
        for (nd = J->noden; nd; nd = nd->uprev)
            if (*nd->u < *J->noden->u)
                return *J->noden->u - *nd->u;
        break;
    }
    return 0.0;
}

// Holds the result arrays until a sampler is sure of success. There is no destructor: every
// failure after alloc has to call release, and success has to call hand.
struct Out {
    int cnt = 0, scnt = 0;
    double **pts = nullptr, **nmls = nullptr, **spts = nullptr;
    void release()
    {
        ks_dal_pdps(&pts, cnt, 3);
        ks_dal_pdps(&nmls, cnt, 3);
        ks_dal_pdps(&spts, scnt, 3);
    }
    int alloc(int n, bool normals, int strip)
    {
        // The count is stored before the first allocation so that release, called after a partial
        // failure, passes the size the arrays were made with.
        cnt = n;
        pts = ks_al_pdps(n, 3);
        if (!pts)
            return 1;
        if (normals && !(nmls = ks_al_pdps(n, 3)))
            return 1;
        if (strip > 0) {
            // The product is formed in long long, so that a large sample count times a large n is
            // tested before it is narrowed to int.
            const long long s = static_cast<long long>(n) * strip;
            if (s > INT_MAX / 3)
                return 1;
            scnt = static_cast<int>(s);
            if (!(spts = ks_al_pdps(scnt, 3)))
                return 1;
        }
        return 0;
    }
    // Passes ownership to the caller. The members keep their pointers, so release must not be
    // called afterwards.
    void hand(int *c, double ***p, double ***nm, int *sc, double ***sp)
    {
        *c = cnt;
        *p = pts;
        *nm = nmls;
        *sc = scnt;
        *sp = spts;
    }
};

} // namespace

int ks_bs_span_samples(ks_spline *bs, double a, double b, double d, int *n, double ***pts)
{
    if (!bs || bs->dim != 3 || !bs->node0 || !bs->noden)
        return 1;
    return samples_of(bs, false, reinterpret_cast<ks_ob *>(bs), a, b, d, n, pts);
}

int ks_crv_span_samples(ks_curve *crv, double a, double b, double d, int *n, double ***pts)
{
    if (!crv || !crv->bs0)
        return 1;
    ks_spline *s = crv->bs0;
    // All splines of the ring are checked before any sampling, since the point rows have room for
    // exactly three coordinates.
    do {
        if (s->dim != 3 || !s->node0 || !s->noden)
            return 1;
        s = s->next;
    } while (s != crv->bs0);
    return samples_of(crv->bs0, true, reinterpret_cast<ks_ob *>(crv), a, b, d, n, pts);
}

int ks_srf_side_samples(ks_surface *J, int M, ks_spline *S, double l, double e, int c, double d,
                        int n, double N, int *cnt, double ***pts, double ***nmls, int *scnt,
                        double ***spts)
{
    if (!J || J->dim != 3 || !S || S->dim != 3 || M < 0 || M > 3 || !cnt || !pts || !nmls || !scnt ||
        !spts || !std::isfinite(N) || N < 0.0)
        return 1;
    // Parameters are generated in ascending order in either case; a backward run is made by
    // storing sample i at index k - 1 - i. With k = 5 the first parameter's sample goes to index
    // 4.
    const bool rev = l > e;
    const double lo = rev ? e : l, hi = rev ? l : e;
    if (!range_ok(lo, hi, d))
        return 1;
    const int strip = c >= 2 ? n : 0;
    if (c >= 2 && n < 1)
        return 1;
    int k = 0;
    double *par = nullptr;
    if (span_params(S, false, lo, hi, d, &k, &par))
        return 1;
    Out o;
    if (o.alloc(k, c != 0, strip)) {
        o.release();
        ks_dal_dbl(&par, k);
        return 1;
    }
    int rc = 0;
    // Code 0 evaluates the side spline S directly. The other codes evaluate J itself, because
    // normals and strip points need the surface.
    if (c == 0) {
        for (int i = 0; i < k && !rc; ++i) {
            double *P = o.pts[rev ? k - 1 - i : i];
            if (ks_eval1_0(par[i], reinterpret_cast<ks_ob *>(S), P) < 0 || !ks_set::finite3(P))
                rc = 1;
        }
    } else {
        double dom[4];
        ks_set::srf_domain(J, dom);
        const double w = side_span_width(J, M);
        for (int i = 0; i < k && !rc; ++i) {
            const int at = rev ? k - 1 - i : i;
            double uv[2], Su[3], Sv[3];
            ks_set::side_uv(dom, M, par[i], uv);
            if (ks_eval2_1normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(J), 1, o.pts[at], Su, Sv,
                                 o.nmls[at]) < 0 ||
                !ks_set::finite3(o.pts[at])) {
                rc = 1;
                break;
            }
            if (!strip)
                continue;
            // Sides 0 and 2 run along u, so the strip crosses them in v; sides 1 and 3 are the
            // reverse. Dividing N by the cross partial's length turns a distance into a parameter
            // width: N = 0.2 with length 4 gives 0.05, or 0.01 per step for n = 5.
            const double D = ks_set::norm(M == 0 || M == 2 ? Sv : Su);
            double depth = N / (D > KS_tol_mach10 ? D : KS_tol_mach10);
            // Limiting the depth to the adjoining span keeps the strip from reaching past the next
            // knot line.
            if (w < depth)
                depth = w;
            const double sg = depth / n;
            double du = 0.0, dv = 0.0;
            // The sign points from the side into J: upwards from a minimum side, downwards from a
            // maximum side. The default case is side 1, as M was checked to be 0 to 3.
            switch (M) {
            case 0: dv = sg; break;
            case 2: dv = -sg; break;
            case 3: du = sg; break;
            default: du = -sg; break;
            }
            double x = uv[0], y = uv[1];
            for (int s = 0; s < n; ++s) {
                x += du;
                y += dv;
                // Rows are grouped by the stored index, so strips follow a reversed run along with
                // their samples.
                double *Q = o.spts[static_cast<long>(at) * n + s];
                if (ks_eval2_0(x, y, reinterpret_cast<ks_ob *>(J), Q) < 0 || !ks_set::finite3(Q)) {
                    rc = 1;
                    break;
                }
            }
        }
    }
    ks_dal_dbl(&par, k);
    if (rc) {
        o.release();
        return 1;
    }
    o.hand(cnt, pts, nmls, scnt, spts);
    return 0;
}

int ks_crv_on_srf_samples(ks_curve *crv, double a, double b, ks_surface *J, const double *uva,
                          const double *uvb, int L, double d, int n, double N, int outward,
                          int *cnt, double ***pts, double ***nmls, int *scnt, double ***spts)
{
    if (!crv || !crv->bs0 || !J || J->dim != 3 || !uva || !uvb || !cnt || !pts || !nmls || !scnt ||
        !spts || !std::isfinite(N) || N < 0.0 || !range_ok(a, b, d) || !std::isfinite(uva[0]) ||
        !std::isfinite(uva[1]) || !std::isfinite(uvb[0]) || !std::isfinite(uvb[1]))
        return 1;
    const int strip = L >= 2 ? n : 0;
    if (L >= 2 && n < 1)
        return 1;
    int k = 0;
    double *par = nullptr;
    if (span_params(crv->bs0, true, a, b, d, &k, &par))
        return 3;
    Out o;
    if (o.alloc(k, L >= 1, strip)) {
        o.release();
        ks_dal_dbl(&par, k);
        return 1;
    }
    ks_ob *Jo = reinterpret_cast<ks_ob *>(J);
    int rc = 0;
    // Carries the foot from one sample to the next as the start of the next projection, so the
    // samples must be handled in curve order.
    double uv[2] = {uva[0], uva[1]};
    for (int i = 0; i < k && !rc; ++i) {
        // The two ends use the given uv pairs without projection. There are at least two samples,
        // so the first and last are distinct.
        if (i == k - 1) {
            uv[0] = uvb[0];
            uv[1] = uvb[1];
        } else if (i > 0) {
            double G[3], nuv[2], F[3], Nf[3], ferr = 0.0;
            if (ks_eval1_0(par[i], reinterpret_cast<ks_ob *>(crv), G) < 0 ||
                ks_pt_nrm_srf_it3(J, G, uv, nullptr, nullptr, nuv, F, Nf, &ferr) != 0) {
                rc = 2;
                break;
            }
            uv[0] = nuv[0];
            uv[1] = nuv[1];
        }
        double Su[3], Sv[3], Nrm[3];
        if (ks_eval2_1normal(uv[0], uv[1], Jo, 1, o.pts[i], Su, Sv, Nrm) < 0 ||
            !ks_set::finite3(o.pts[i])) {
            rc = 2;
            break;
        }
        if (L >= 1)
            ks_set::copy(Nrm, o.nmls[i]);
        if (!strip)
            continue;
        double T[3], X[3], C[3];
        if (ks_eval1_t(par[i], reinterpret_cast<ks_ob *>(crv), T) < 0) {
            rc = 1;
            break;
        }
        // The two products differ only in sign, so outward just chooses the side of the curve on
        // which the strip lies.
        if (outward)
            ks_set::cross(T, Nrm, C);
        else
            ks_set::cross(Nrm, T, C);
        double P2[3], Suu[3], Suv[3], Svv[3], duv[2];
        // The spatial direction X is turned into a parameter direction duv; a cross product
        // without a usable direction ends the call here.
        if (!ks_set::unit(C, X) ||
            ks_eval2_2(uv[0], uv[1], Jo, P2, Su, Sv, Suu, Suv, Svv) < 0 ||
            rma_pullback_offset_T(X, 0.0, Su, Sv, Suu, Suv, Svv, duv) == -1) {
            rc = 1;
            break;
        }
        // V is the spatial velocity that duv produces on J. Its length scales the step: N = 0.3, n
        // = 3 and a length of 2 give f = 0.05, hence a first-order step of 0.1 in space. The test
        // on lv keeps that division away from zero and NaN.
        double V[3];
        for (int c = 0; c < 3; ++c)
            V[c] = duv[0] * Su[c] + duv[1] * Sv[c];
        const double lv = ks_set::norm(V);
        if (!(lv >= KS_tol_mach) || !std::isfinite(lv)) {
            rc = 1;
            break;
        }
        const double f = (N / n) / lv;
        const double du = duv[0] * f, dv = duv[1] * f;
        // Steps are measured from the sample's own uv, which stays unchanged, so the next
        // projection still starts on the curve's foot and not at the strip's end.
        for (int s = 1; s <= n; ++s) {
            double *Q = o.spts[static_cast<long>(i) * n + (s - 1)];
            if (ks_eval2_0(uv[0] + s * du, uv[1] + s * dv, Jo, Q) < 0 || !ks_set::finite3(Q)) {
                rc = 1;
                break;
            }
        }
    }
    ks_dal_dbl(&par, k);
    if (rc) {
        o.release();
        return rc;
    }
    o.hand(cnt, pts, nmls, scnt, spts);
    return 0;
}
