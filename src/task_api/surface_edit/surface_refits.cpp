// Surface refits and surface skeletons at the task level.
#include "task_api/surface_edit/surface_refits.h"

#include <algorithm>
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "eval/arc_length.h"
#include "eval/knot_vectors.h"
#include "eval/span_location.h"
#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/point_set_surfaces.h"
#include "least_squares/spline_fit.h"
#include "fit/surface_refit/least_squares_surface_fits.h"
#include "fit/surface_refit/point_samples.h"
#include "fit/surface_refit/simple_knot_refit.h"
#include "least_squares/surface_deviation.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/knots/knot_removal.h"
#include "surface/editing/surface_orientation.h"
#include "task_api/common/tolerances.h"

namespace {

// Grid of at most this many interior samples for the uniform refit.
constexpr long kMaxGrid = 10000;

// Reads the domain from the knots at node0 and noden. The four outputs are already written when
// the range test fails, so they may be used only after true.
bool domain(const ks_surface *s, double *u0, double *u1, double *v0, double *v1)
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u || !s->noden->v)
        return false;
    *u0 = *s->node0->u;
    *u1 = *s->noden->u;
    *v0 = *s->node0->v;
    *v1 = *s->noden->v;
    return std::isfinite(*u0) && std::isfinite(*u1) && std::isfinite(*v0) && std::isfinite(*v1) &&
           *u1 > *u0 && *v1 > *v0;
}

// The refits that sample a surface fit a 3-D surface to its points (and
// copy its boundary points as three coordinates): a surface of another
// dimension is not theirs to refit.
bool three_dimensional(const ks_surface *s) { return s && s->dim == 3; }

void drop(ks_surface **s)
{
    if (*s)
        ks_db_srf(s);
}

void drop(ks_spline **s)
{
    if (*s)
        ks_db_bs(s);
}

// The grid's lower-left node (the first knot-only column and row).
ks_snode *corner(const ks_surface *s)
{
    ks_snode *c = s->node0;
    while (c && c->uprev)
        c = c->uprev;
    while (c && c->vprev)
        c = c->vprev;
    return c;
}

// Whether every node of the grid's first row has a u knot and every node
// of its first column a v knot (a knot fill that ran out of memory stops
// early and leaves the rest null).
bool knots_complete(const ks_surface *s)
{
    ks_snode *c = corner(s);
    if (!c)
        return false;
    for (ks_snode *n = c; n; n = n->unext)
        if (!n->u)
            return false;
    for (ks_snode *n = c; n; n = n->vnext)
        if (!n->v)
            return false;
    return true;
}

// A spline of src's degree and form with one simple knot per distinct
// domain knot of src: src's values, or (uniform) evenly spaced over its
// domain.  Null when it cannot be made.
ks_spline *simple_knot_spline(ks_spline *src, int dim, int rat, int uniform)
{
    if (!src || !src->node0 || !src->noden)
        return nullptr;
    ks_spline *s = ks_bld_bs_kn(dim, nullptr, nullptr, 0, src->m, ks_n_sp_in_bs(src), rat, src->form, 1);
    // The return below relies on ks_db_bs clearing s, so a failed knot reset comes out as null and
    // not as a half-made spline.
    if (s && ks_reset_knots(src, uniform, s) != 0)
        ks_db_bs(&s);
    return s;
}

// Walks from a domain end outwards and wants every knot there to equal the end knot exactly, with
// no tolerance. From node0 backwards, 0 0 0 0 is clamped and -3 -2 -1 0 is not. The starting node
// must have its knot, which domain() has checked for the caller.
bool clamped_end(ks_snode *from, bool along_u, bool forwards)
{
    const double *k0 = along_u ? from->u : from->v;
    for (ks_snode *n = from; n; n = along_u ? (forwards ? n->unext : n->uprev) : (forwards ? n->vnext : n->vprev)) {
        const double *k = along_u ? n->u : n->v;
        if (!k || *k != *k0)
            return false;
    }
    return true;
}

// The first node of one control row (along u) or column (along v) of the
// surface: the one through node0, or the last one.
ks_snode *line_start(ks_surface *s, bool row, bool last)
{
    ks_snode *start = s->node0;
    // A direction with n spans of degree m has n + m control lines, so the last lies n + m - 1
    // steps from the first: 2 spans of degree 3 give 5 lines and 4 steps.
    if (last)
        for (int k = 0; k < (row ? s->nv + s->mv - 1 : s->nu + s->mu - 1) && start; ++k)
            start = row ? start->vnext : start->unext;
    return start;
}

ks_snode *line_next(ks_snode *n, bool row) { return row ? n->unext : n->vnext; }

// Samples per span of the boundary curve fit: arc length times the density
// 0.5 / sqrt(tol), clamped to [k, 10k].
int span_samples(ks_spline *src, ks_cnode *span, double tol)
{
    ks_cnode *keep = src->node;
    // The length routine is given no span, only the spline, whose cursor selects it; the cursor is
    // put back at once so that callers see src unchanged.
    src->node = span;
    int err = 0;
    double len = ks_len_sp(src, 0.1, &err);
    src->node = keep;
    // A span whose length cannot be measured counts as one unit long, so it still gets samples.
    if (err || !std::isfinite(len))
        len = 1.0;
    // For a cubic k is 6, so a span gets 6 to 60 samples. With tol 1e-4 the density is 50 per unit
    // length: a span 0.5 long gets 25, one 2 long would want 100 and is held at 60. A tol of zero
    // would divide by zero here, hence usable_tol in the entry points.
    const int k = src->m < 3 ? 6 : 2 * src->m;
    const double want = len * 0.5 / std::sqrt(tol);
    return static_cast<int>(std::clamp(want, double(k), double(10 * k)));
}

// Fits tgt's control points (its knots kept) to points of src sampled by
// length, its end points and tangent directions met exactly (the end ones
// only when tgt is not periodic).  False when the fit fails.
bool fit_boundary(ks_spline *tgt, ks_spline *src, double tol)
{
    // The count starts at 1 for the first parameter, and each span of nonzero width adds its own
    // samples, its end included: spans of 25 and 10 samples make 36. Repeated knots enclose no
    // span and add nothing.
    long count = 1;
    for (ks_cnode *c = src->node0; c != src->noden && c->next; c = c->next)
        if (*c->next->t > *c->t)
            count += span_samples(src, c, tol);
    // Checked while the count is still a long, before it is narrowed to int and sizes the arrays.
    if (count > (1L << 24))
        return false;
    const int total = static_cast<int>(count), d = src->dim;
    ks::scratch<64> ts(total);
    double **P = ts ? ks_al_pdps(total, d) : nullptr;
    if (!P)
        return false;
    double *t = ts.get();
    int at = 0;
    t[at++] = *src->node0->t;
    for (ks_cnode *c = src->node0; c != src->noden && c->next; c = c->next) {
        const double a = *c->t, b = *c->next->t;
        if (!(b > a))
            continue;
        // This has to give the same number as in the counting pass, since the arrays were sized
        // from it; a change to the skipping or sampling rule must be made in both loops.
        const int n = span_samples(src, c, tol);
        for (int k = 1; k < n; ++k)
            t[at++] = a + (b - a) * k / n;
        // The span end is stored as the knot itself and not computed, so no rounding moves the
        // last sample off the end of the domain.
        t[at++] = b;
    }
    bool ok = true;
    for (int i = 0; ok && i < total; ++i)
        ok = ks_eval1_0(t[i], src, P[i]) >= 0;
    double E[2][4], T[2][4];
    double th[2] = {t[0], t[total - 1]};
    // The start and end of a periodic target are the same place, so only the start is imposed
    // there.
    const int nh = tgt->form == 2 ? 1 : 2;
    double *Ph[2] = {E[0], E[1]}, *Dh[2] = {T[0], T[1]};
    for (int e = 0; ok && e < nh; ++e)
        ok = ks_eval1_0tk(th[e], src, e ? -1 : 1, E[e], T[e], nullptr) >= 0;
    // Reached with ok false when an evaluation failed, and then the fit is skipped; either way the
    // points are freed below.
    ok = ok && ks_bs_lsq_fit_3(tgt, total, P, nullptr, nullptr, t, nh, Ph, Dh, nullptr, th, 0.0001, 0.0) == 0;
    ks_dal_pdps(&P, total, d);
    return ok;
}

// Side of the uniform refit: v-min/v-max rows (row) or u-min/u-max
// columns, at the minimum or maximum (last).  Writes the start's control
// points of that line and answers the side flag, or -1 on failure.  A
// closed direction's last line repeats its first (already written).
int pre_fit_side(ks_surface *srf, ks_surface *start, bool row, bool last, double tol)
{
    // The result is not tested because KSI_refitSurfaceUniform has already checked this domain.
    double u0, u1, v0, v1;
    domain(srf, &u0, &u1, &v0, &v1);
    const int pole = row ? srf->polev : srf->poleu;
    const int form = row ? srf->formv : srf->formu;
    ks_snode *first = line_start(start, row, last);
    // Bit 1 of the pole flags marks the start side and bit 2 the end side, so a value of 3 passes
    // for both.
    if (pole & (last ? 2 : 1)) {
        double P[4];
        if (ks_eval2_0(last && !row ? u1 : u0, last && row ? v1 : v0, srf, P) < 0)
            return -1;
        // Putting every control point of the line on the one evaluated point keeps the side
        // collapsed. Three coordinates are enough, because the start surface is built in dimension
        // 3.
        for (ks_snode *n = first; n; n = line_next(n, row))
            std::copy(P, P + 3, n->Pw);
        return 1;
    }
    // A periodic direction has no side to hold fixed, so nothing is written and the flag stays 0.
    if (form == 2)
        return 0;
    // The copy makes both ends of a closed direction meet exactly. It reads the first line as
    // already fitted, so the minimum side must be handled before the maximum side.
    if (last && form == 1) {
        for (ks_snode *n = first, *m = line_start(start, row, false); n && m; n = line_next(n, row), m = line_next(m, row))
            std::copy(m->Pw, m->Pw + 3, n->Pw);
        return 1;
    }
    // Iso-curves along the side: along u at a v value for rows.
    const int dir = row ? 1 : 0;
    const double x = row ? (last ? v1 : v0) : (last ? u1 : u0);
    // The source curve gives the shape to follow and the target curve, taken from start at the
    // same side, gives the knots to fit with. The fitted points then go back into the control line
    // of start.
    ks_spline *src = ks_bs_srf_u_v(dir, x, srf, nullptr);
    ks_spline *tgt = src ? ks_bs_srf_u_v(dir, x, start, nullptr) : nullptr;
    bool ok = tgt && fit_boundary(tgt, src, tol);
    if (ok) {
        ks_cnode *c = tgt->node0;
        ks_snode *n = first;
        for (; c && n; c = c->next, n = line_next(n, row))
            std::copy(c->Pw, c->Pw + 3, n->Pw);
        // Both chains must run out together; a target with more or fewer points than the control
        // line makes the side fail, and the caller then drops start.
        ok = !c && !n;
    }
    drop(&src);
    drop(&tgt);
    return ok ? 1 : -1;
}

bool usable_tol(double tol) { return std::isfinite(tol) && tol > 0.0; }

} // namespace

extern "C" int KSI_buildSplineWithSimpleKnots(ks_spline *spline, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!spline || !out)
        return -1;
    ks_spline *s = simple_knot_spline(spline, spline->dim, spline->rat, 0);
    if (!s)
        return -2;
    *out = s;
    return 0;
}

// Answers 0 in every case, so a caller learns of a failure only from a null *out. The surface gets
// knots and form codes but no fitted control points.
extern "C" int KSI_buildUniformSurface(int nu, int nv, int mu, int mv, int formu, int formv, ks_surface **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    ks_surface *s = ks_bld_srf(3, 0, mu, mv, nu, nv, 0, 0, formu, formv);
    if (!s)
        return 0;
    ks_set_srf_sim_knu(s);
    ks_set_srf_sim_knv(s);
    // Handing out null after an incomplete knot fill relies on ks_db_srf clearing s.
    if (!knots_complete(s))
        ks_db_srf(&s);
    *out = s;
    return 0;
}

extern "C" int KSI_buildNonRationalSurface(ks_surface *surface, int uniform, ks_surface **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    double u0, u1, v0, v1;
    if (!domain(surface, &u0, &u1, &v0, &v1))
        return 0;
    // One iso-curve in each direction supplies the degree, form and domain knots. Each step below
    // runs only if the one before it succeeded, so a failure leaves the rest null and all four
    // splines go through the same cleanup.
    ks_spline *bu = ks_bs_srf_v(v0, surface, nullptr);
    ks_spline *bv = bu ? ks_bs_srf_u(u0, surface, nullptr) : nullptr;
    ks_spline *su = bv ? simple_knot_spline(bu, 3, 0, uniform ? 1 : 0) : nullptr;
    ks_spline *sv = su ? simple_knot_spline(bv, 3, 0, uniform ? 1 : 0) : nullptr;
    *out = sv ? ks_bld_srf_uv_bs(3, su, sv) : nullptr;
    drop(&bu);
    drop(&bv);
    drop(&su);
    drop(&sv);
    return 0;
}

// Builds a surface with the structure and knots of the given one, to serve as a starting surface
// for a fit. As with the other builders here, 0 is returned on failure too and *out tells the
// outcome.
extern "C" int KSI_buildSurfaceToMatch(ks_surface *surface, ks_surface **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    double u0, u1, v0, v1;
    if (!domain(surface, &u0, &u1, &v0, &v1))
        return 0;
    ks_surface *s = nullptr;
    // One span each way, no periodic direction and all four ends clamped: such a grid has no knots
    // but its domain ends, so a Bezier patch moved to that domain has the same knots. Anything
    // else has its knots copied through one spline per direction.
    const bool one_patch = surface->nu == 1 && surface->nv == 1 && surface->formu != 2 && surface->formv != 2 &&
                           clamped_end(surface->node0, true, false) && clamped_end(surface->noden, true, true) &&
                           clamped_end(surface->node0, false, false) && clamped_end(surface->noden, false, true);
    if (one_patch) {
        s = ks_get_bi_Bez(surface->mu, surface->mv, 0, 0, surface->dim);
        if (s && (!ks_srf_chv_lnu(s, u0, u1) || !ks_srf_chv_lnv(s, v0, v1)))
            ks_db_srf(&s);
    } else {
        s = ks_bld_srf(surface->dim, surface->stype, surface->mu, surface->mv, surface->nu, surface->nv, 0, 0,
                       surface->formu, surface->formv);
        ks_spline *ku = s ? ks_bld_bs_srf_u(surface, 1) : nullptr;
        ks_spline *kv = ku ? ks_bld_bs_srf_v(surface, 1) : nullptr;
        if (kv) {
            ks_set_srf_bs_knu(ku, s);
            ks_set_srf_bs_knv(kv, s);
        }
        // A null kv stands for a failure of either knot spline, since kv is made only when ku
        // exists.
        if (s && (!kv || !knots_complete(s)))
            ks_db_srf(&s);
        drop(&ku);
        drop(&kv);
    }
    // Set at the end for both branches, because the Bezier branch was not told the type, form or
    // pole flags when it was built.
    if (s) {
        s->stype = surface->stype;
        s->formu = surface->formu;
        s->formv = surface->formv;
        s->poleu = surface->poleu;
        s->polev = surface->polev;
    }
    *out = s;
    return 0;
}

extern "C" int KSI_forceUniformSurface(ks_surface *surface, int in_u, int in_v, ks_surface **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    double u0, u1, v0, v1;
    if (!domain(surface, &u0, &u1, &v0, &v1))
        return 0;
    auto *s = static_cast<ks_surface *>(ks_copy(surface));
    if (!s)
        return 0;
    double tol = 1e-10;
    KSI_getKnotTolerance(&tol);
    for (int along_v = 0; along_v < 2; ++along_v) {
        if (!(along_v ? in_v : in_u))
            continue;
        // The spacing is the domain width over the span count. Knots 0 0 0 0 1 3 3 3 3 have two
        // spans, so h is 1.5 and the inner knot moves from 1 to 1.5 while both ends stay.
        const double a = along_v ? v0 : u0, h = ((along_v ? v1 : u1) - a) / (along_v ? s->nv : s->nu);
        // New values by position along the line through node0, read before
        // anything is written (equal knots may share one double).
        int count = 0;
        for (ks_snode *n = s->node0; n; n = along_v ? n->vnext : n->unext)
            ++count;
        ks::scratch<64> fresh_block(count);
        double *fresh = fresh_block.get();
        if (!fresh) {
            // The copy may already have new knots in u when v fails; it is dropped whole, so no
            // half-changed surface is handed out.
            ks_db_srf(&s);
            return 0;
        }
        double prev = 0.0;
        int steps = 0, at = 0;
        for (ks_snode *n = s->node0; n; n = along_v ? n->vnext : n->unext) {
            const double k = *(along_v ? n->v : n->u);
            // Each knot is measured against the first of its group, not against its neighbour, and
            // a step is counted only when it rises by more than tol. Repeated knots therefore keep
            // one common new value and their multiplicity survives.
            if (n != s->node0 && k > prev + tol) {
                ++steps;
                prev = k;
            } else if (n == s->node0) {
                prev = k;
            }
            fresh[at++] = a + steps * h;
        }
        // Every parallel line, in case lines keep knots of their own.
        ks_snode *first = s->node0;
        // Steps back across the lines without moving along them, so that position i on each line
        // matches entry i of the new values.
        while (along_v ? first->uprev : first->vprev)
            first = along_v ? first->uprev : first->vprev;
        for (ks_snode *lineStart = first; lineStart; lineStart = along_v ? lineStart->unext : lineStart->vnext) {
            // lineStart sits level with node0: walk on from there.
            int i = 0;
            for (ks_snode *n = lineStart; n && i < count; n = along_v ? n->vnext : n->unext, ++i)
                *(along_v ? n->v : n->u) = fresh[i];
        }
    }
    *out = s;
    return 0;
}

extern "C" int KSI_refitSurfaceReduce(ks_surface *surface, int direction, double tolerance, ks_surface **out)
{
    if (out)
        *out = nullptr;
    if (!surface || !out || direction < 0 || direction > 2)
        return -1;
    // Knot removal edits its argument, so it works on a copy, which is dropped if an error is
    // reported.
    auto *s = static_cast<ks_surface *>(ks_copy(surface));
    if (!s)
        return -1;
    int err = 0;
    // The public direction codes 0 to 2 are shifted to 1 to 3 for the knot removal.
    ks_srf_rem_kn_red(s, tolerance, direction + 1, &err);
    if (err) {
        ks_db_srf(&s);
        return -1;
    }
    *out = s;
    return 0;
}

extern "C" int KSI_refitSurfaceNoMults(ks_surface *surface, double tolerance, int a, int b, ks_surface **out)
{
    return ks_srf_lsq_refit_to_surface_skn(surface, tolerance, b, a, out);
}

extern "C" int KSI_refitSurfaceToTolerance(ks_surface *surface, double tolerance, ks_surface **out)
{
    if (out)
        *out = nullptr;
    if (!surface || !out)
        return -1;
    // The fitter writes to a local pointer, so *out stays null unless the code is 0 and a surface
    // came back.
    ks_surface *res = nullptr;
    const int r = ks_srf_lsq_fit_to_surface(surface, tolerance, &res, nullptr);
    if (r != 0 || !res) {
        drop(&res);
        return -1;
    }
    *out = res;
    return 0;
}

namespace {

// Samples of surface as one point set (the uv taken over by the set; the
// points stay in *P for the caller to free).  Null on failure.
ks_pnt_set *sample_set(ks_surface *surface, double tol, int *n, double ***P)
{
    double **uv = nullptr;
    *n = -1;
    *P = nullptr;
    // A tolerance of 1e-4 asks for a density of 50. The count starts at -1, so the cleanup raises
    // it to at least 0 before passing it on as an array size.
    if (ks_generatePointsOnSurface(surface, 0.5 / std::sqrt(tol), 0, n, P, &uv) != 0 || *n <= 0) {
        ks_dal_pdps(P, std::max(*n, 0), 3);
        ks_dal_pdps(&uv, std::max(*n, 0), 2);
        return nullptr;
    }
    ks_pnt_set *set = ks_bld_pnt_set(*n, *P, nullptr, uv, 1.0, tol, tol, 1.0);
    // Without a set nobody has taken over uv, so it is freed here; the points remain the caller's
    // in both cases.
    if (!set)
        ks_dal_pdps(&uv, *n, 2);
    return set;
}

int fit_sets(int nsets, ks_pnt_set *chain, double smoothing, ks_surface *start, int *flags, int *limits,
             ks_surface **res)
{
    // The deviation and the convergence flag are received but not read, so a result of 0 means
    // that a surface came back, not that the tolerance was met.
    double dev = -1.0;
    int converged = 0;
    *res = nullptr;
    const int r = ks_srf_from_psets_uv(nsets, chain, smoothing, nullptr, start, flags, limits, &dev, &converged, res);
    // A code of 0 without a surface is turned into 1, and a surface returned with an error is
    // dropped. Callers may therefore rely on 0 meaning a surface and anything else meaning null.
    if (r != 0 || !*res) {
        drop(res);
        return r != 0 ? r : 1;
    }
    return 0;
}

} // namespace

extern "C" int KSI_refitSurfaceMatch(ks_surface *surface, ks_surface *templ, double tolerance, ks_surface **out)
{
    if (out)
        *out = nullptr;
    double u0, u1, v0, v1, a0, a1, b0, b1;
    if (!out || !three_dimensional(surface) || !domain(surface, &u0, &u1, &v0, &v1) ||
        !domain(templ, &a0, &a1, &b0, &b1) || !usable_tol(tolerance))
        return 1;
    ks_surface *start = nullptr;
    KSI_buildSurfaceToMatch(templ, &start);
    // The samples carry the parameters of surface, so the start taken from templ must first cover
    // the same domain. With templ over 0 to 1 and surface over 2 to 5, the fit runs over 2 to 5.
    if (!start || !ks_srf_chv_lnu(start, u0, u1) || !ks_srf_chv_lnv(start, v0, v1)) {
        drop(&start);
        return 1;
    }
    int n = 0;
    double **P = nullptr;
    ks_pnt_set *set = sample_set(surface, tolerance, &n, &P);
    int r = 1;
    ks_surface *res = nullptr;
    if (set) {
        int limits[5] = {1, 100, 100, 0, 0};
        r = fit_sets(1, set, 1.0, start, nullptr, limits, &res);
    }
    // Brings the result back to templ's own domain, 0 to 1 in that example; a surface that cannot
    // be moved back is dropped and reported as a failure.
    if (r == 0 && (!ks_srf_chv_lnu(res, a0, a1) || !ks_srf_chv_lnv(res, b0, b1))) {
        drop(&res);
        r = 1;
    }
    // The point set borrows these points, so they are freed only after the fit.
    ks_dal_pdps(&P, n, 3);
    drop(&start);
    *out = res;
    return r;
}

extern "C" int KSI_refitSurfaceNonRational(ks_surface *surface, double tolerance, int uniform, int corners,
                                           ks_surface **out)
{
    if (out)
        *out = nullptr;
    double u0, u1, v0, v1;
    if (!out || !three_dimensional(surface) || !domain(surface, &u0, &u1, &v0, &v1) || !usable_tol(tolerance))
        return 1;
    int n = 0;
    double **P = nullptr, **CP = nullptr, **CN = nullptr, **Cuv = nullptr;
    ks_pnt_set *chain = sample_set(surface, tolerance, &n, &P);
    int nsets = chain ? 1 : 0;
    bool ok = chain != nullptr;
    if (ok && corners) {
        ok = ks_generate_pnts_on_corners(surface, &CP, &CN, &Cuv) == 0;
        ks_pnt_set *cs = ok ? ks_bld_pnt_set(4, CP, CN, Cuv, 1.0, tolerance, tolerance, 1.0) : nullptr;
        // A set that was built owns Cuv; only when building it failed does the array have to be
        // freed here.
        if (ok && !cs) {
            ks_dal_pdps(&Cuv, 4, 2);
            ok = false;
        }
        if (cs) {
            ks_add_pnt_set(cs, &chain);
            // The number given to the fitter must equal the length of the chain, so it grows only
            // with the set just added.
            ++nsets;
        }
    }
    ks_surface *start = nullptr;
    // No domain change is needed here, unlike in KSI_refitSurfaceMatch, because this start takes
    // its knots from surface itself.
    if (ok)
        KSI_buildNonRationalSurface(surface, uniform, &start);
    int r = 1;
    if (ok && start) {
        int limits[5] = {20, 100, 100, uniform ? 1 : 0, uniform ? 1 : 0};
        r = fit_sets(nsets, chain, 1.0, start, nullptr, limits, out);
        chain = nullptr; // the fitter took the sets over
    }
    // Still set only when the fit was never reached, through failed corners or a missing start
    // surface; after a fit it is null and the sets must not be freed again.
    if (chain)
        ks_ffb_pnt_sets_free(&chain);
    ks_dal_pdps(&P, n, 3);
    ks_dal_pdps(&CP, 4, 3);
    ks_dal_pdps(&CN, 4, 3);
    drop(&start);
    return r;
}

extern "C" int KSI_refitSurfaceUniform(ks_surface *surface, int nu, int nv, int mu, int mv, double tolerance,
                                       ks_surface **out)
{
    if (out)
        *out = nullptr;
    double u0, u1, v0, v1;
    if (!out || !three_dimensional(surface) || !domain(surface, &u0, &u1, &v0, &v1) || !usable_tol(tolerance) ||
        nu < 1 || nv < 1 || mu < 1 || mv < 1)
        return 1;
    ks_surface *start = nullptr;
    KSI_buildUniformSurface(nu, nv, mu, mv, surface->formu, surface->formv, &start);
    if (!start || !ks_srf_chv_lnu(start, u0, u1) || !ks_srf_chv_lnv(start, v0, v1)) {
        drop(&start);
        return 1;
    }
    // Boundary pre-fit: v-min, v-max, u-min, u-max; flags by side number
    // (0 v-min, 1 u-max, 2 v-max, 3 u-min).
    int flags[4] = {0, 0, 0, 0};
    // The minimum side of each direction comes before the maximum side, which in a closed
    // direction copies it. A failure passes -1 down the chain, so testing umax alone covers all
    // four calls.
    const int vmin = pre_fit_side(surface, start, true, false, tolerance);
    const int vmax = vmin < 0 ? -1 : pre_fit_side(surface, start, true, true, tolerance);
    const int umin = vmax < 0 ? -1 : pre_fit_side(surface, start, false, false, tolerance);
    const int umax = umin < 0 ? -1 : pre_fit_side(surface, start, false, true, tolerance);
    if (umax < 0) {
        drop(&start);
        return 1;
    }
    flags[0] = vmin;
    flags[2] = vmax;
    flags[3] = umin;
    flags[1] = umax;

    // Interior grid: i by n samples per span, lowered together while large.
    int i = mu, n = mv;
    // With 50 by 50 cubic spans, 3 samples each way make 150 * 150 = 22500, over the limit; one
    // step down gives 100 * 100 = 10000, which is allowed. Lowering stops once either count is 1,
    // so the limit can still be exceeded with very many spans.
    while (static_cast<long>(nu) * i * (static_cast<long>(nv) * n) > kMaxGrid && i > 1 && n > 1) {
        --i;
        --n;
    }
    const int cu = nu * i + 1, cv = nv * n + 1;
    ks::scratch<64> us_block(cu), vs_block(cv);
    double *us = us_block.get(), *vs = vs_block.get();
    if (!us || !vs) {
        drop(&start);
        return 1;
    }
    // With two spans over 0 to 1 and i = 2, the five values are 0, 0.25, 0.5, 0.75 and 1. The last
    // index would fall in a third span, so it is held in the second and takes that span's end,
    // which is u1 itself and not a rounded sum.
    for (int k = 0; k < cu; ++k) {
        const int span = std::min(k / i, nu - 1);
        const double a = u0 + (u1 - u0) * span / nu, b = span + 1 == nu ? u1 : u0 + (u1 - u0) * (span + 1) / nu;
        us[k] = k == 0 ? u0 : (k % i == 0 && k / i == span + 1 ? b : a + (b - a) * (k - span * i) / i);
    }
    for (int k = 0; k < cv; ++k) {
        const int span = std::min(k / n, nv - 1);
        const double a = v0 + (v1 - v0) * span / nv, b = span + 1 == nv ? v1 : v0 + (v1 - v0) * (span + 1) / nv;
        vs[k] = k == 0 ? v0 : (k % n == 0 && k / n == span + 1 ? b : a + (b - a) * (k - span * n) / n);
    }
    const int count = cu * cv;
    double **P = ks_al_pdps(count, 3), **uv = P ? ks_al_pdps(count, 2) : nullptr;
    ks_spline *iso = nullptr;
    bool ok = uv != nullptr;
    for (int r = 0, at = 0; ok && r < cv; ++r) {
        // One iso-curve per v value lets a whole row be evaluated as a curve; the spline is passed
        // back in for the next row and dropped after the last.
        iso = ks_bs_srf_v(vs[r], surface, iso);
        ok = iso != nullptr;
        for (int c = 0; ok && c < cu; ++c, ++at) {
            // Odd rows run backwards, so consecutive samples stay neighbours on the surface: with
            // three columns the order is 0 1 2, then 2 1 0. The parameters and the point must use
            // the same k.
            const int k = r % 2 ? cu - 1 - c : c;
            uv[at][0] = us[k];
            uv[at][1] = vs[r];
            ok = ks_eval1_0(us[k], iso, P[at]) >= 0;
        }
    }
    drop(&iso);
    ks_pnt_set *set = ok ? ks_bld_pnt_set(count, P, nullptr, uv, 1.0, tolerance, tolerance, 1.0) : nullptr;
    if (!set)
        ks_dal_pdps(&uv, count, 2);
    int r = 1;
    ks_surface *res = nullptr;
    if (set) {
        int limits[5] = {1, 100, 100, nu == surface->nu ? -1 : 0, nv == surface->nv ? -1 : 0};
        r = fit_sets(1, set, 0.0, start, flags, limits, &res);
    }
    ks_dal_pdps(&P, count, 3);
    drop(&start);
    // The surface's form codes are put on the result, and *out is written only here; on failure
    // fit_sets has already dropped the result.
    if (r == 0) {
        res->formu = surface->formu;
        res->formv = surface->formv;
        *out = res;
    }
    return r;
}
