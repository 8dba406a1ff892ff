// Integrals over trimmed regions and faces: rectangles patch by patch, loops
// inside one patch as fans of curved triangles from a reference point, and
// loops across knot lines as strips of Green's theorem cut at the knots.
#include "query/integrals/face_integrals.h"
#include "query/integrals/sign_change_root_internal.h"

#include <cmath>
#include <initializer_list>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "eval/integration_internal.h"
#include "object/topology/boundary_spans.h"

namespace {

constexpr int kRows = 20;

// The trimming edges of a loop in ring order, stopping at a null link or on
// the return to the first; at most limit of them go to visit.
template <class Visit>
int for_each_edge(const ks_boundary *bnd, Visit visit)
{
    int count = 0;
    for (ks_tedge *te = bnd->te0; te; te = te->next) {
        ++count;
        if (visit(te) != 0)
            return -1;
        if (te->next == bnd->te0)
            break;
    }
    return count;
}

// The start and end point of a 2-D pcurve; false when it has none.
bool pcurve_ends(ks_curve *pc, double S[2], double E[2])
{
    if (!pc || pc->dim != 2 || !pc->bs0)
        return false;
    double dom[2];
    if (ks_domain(pc, dom) != 0)
        return false;
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    double *ps[1] = {P}, *qs[1] = {Q};
    if (ks_eval1_n(dom[0], pc, 1, 0, ps) < 0 || ks_eval1_n(dom[1], pc, -1, 0, qs) < 0)
        return false;
    S[0] = P[0];
    S[1] = P[1];
    E[0] = Q[0];
    E[1] = Q[1];
    return std::isfinite(S[0]) && std::isfinite(S[1]) && std::isfinite(E[0]) &&
           std::isfinite(E[1]);
}

// +1 (counter-clockwise) or -1 (clockwise) for a rectangle boundary, +-2 when
// one of its edges has a non-zero pe_tol, 0 otherwise; its (u, v) box goes to
// box {u0, v0, u1, v1}.
int rect_boundary(const ks_boundary *bnd, double box[4])
{
    double S[4][2], E[4][2];
    int n = 0;
    bool ok = true, tolerant = false;
    for_each_edge(bnd, [&](ks_tedge *te) {
        if (n >= 4 || !te->pedge || !te->pedge->bs0) {
            ok = false;
            return 1;
        }
        const ks_spline *bs = te->pedge->bs0;
        if (bs->m != 1 || bs->n != 1 || !pcurve_ends(te->pedge, S[n], E[n])) {
            ok = false;
            return 1;
        }
        tolerant = tolerant || te->pe_tol != 0.0;
        ++n;
        return 0;
    });
    if (!ok || n != 4)
        return 0;
    box[0] = box[2] = S[0][0];
    box[1] = box[3] = S[0][1];
    for (int i = 0; i < 4; ++i)
        for (const double *P : {S[i], E[i]}) {
            box[0] = std::fmin(box[0], P[0]);
            box[2] = std::fmax(box[2], P[0]);
            box[1] = std::fmin(box[1], P[1]);
            box[3] = std::fmax(box[3], P[1]);
        }
    const double tu = 100.0 * KS_tol_mach * (std::fabs(box[0]) + std::fabs(box[2]));
    const double tv = 100.0 * KS_tol_mach * (std::fabs(box[1]) + std::fabs(box[3]));
    // Corners counter-clockwise from (umin, vmin); side k runs from corner k
    // to corner k + 1.
    const double C[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    auto at = [&](const double *P, const double *Q) {
        return std::fabs(P[0] - Q[0]) <= tu && std::fabs(P[1] - Q[1]) <= tv;
    };
    for (int dir : {1, -1}) {
        bool used[4] = {false, false, false, false};
        bool all = true;
        for (int i = 0; i < 4 && all; ++i) {
            bool found = false;
            for (int k = 0; k < 4 && !found; ++k) {
                const double *from = dir > 0 ? C[k] : C[(k + 1) % 4];
                const double *to = dir > 0 ? C[(k + 1) % 4] : C[k];
                if (!used[k] && at(S[i], from) && at(E[i], to))
                    used[k] = found = true;
            }
            all = found;
        }
        if (all)
            return tolerant ? 2 * dir : dir;
    }
    return 0;
}

// The fan of one span of a 2-D spline B about R: variables (t, s).
struct Fan {
    double R[2];
    ks_spline *bs;
    double t1; // the span's end: evaluated from the left
    ks_box_integrand_fn fn;
    ks_box_vintegrand_fn vfn;
    void *data;
    int n;
};

bool fan_point(const Fan &f, const double *x, double X[2], double *jac)
{
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    double *out[2] = {P, D};
    if (ks_eval1_n(x[0], f.bs, x[0] >= f.t1 ? -1 : 1, 1, out) < 0)
        return false;
    const double s = x[1];
    X[0] = (1.0 - s) * f.R[0] + s * P[0];
    X[1] = (1.0 - s) * f.R[1] + s * P[1];
    *jac = s * ((P[0] - f.R[0]) * D[1] - (P[1] - f.R[1]) * D[0]);
    return true;
}

double fan_fn(const double *x, void *data)
{
    const Fan &f = *static_cast<const Fan *>(data);
    double X[2], jac;
    if (!fan_point(f, x, X, &jac))
        return NAN;
    return f.fn(X, f.data) * jac;
}

int fan_vfn(const double *x, void *data, double *out)
{
    const Fan &f = *static_cast<const Fan *>(data);
    double X[2], jac;
    if (!fan_point(f, x, X, &jac) || f.vfn(X, f.data, out) != 0)
        return 1;
    for (int c = 0; c < f.n; ++c)
        out[c] *= jac;
    return 0;
}

// A piece of a loop span, [t0, t1] in its parameter, whose cubature misses
// its tolerance (the extrapolation's error estimate stays above it, as on
// fans that sweep close to a pole) is halved in t, each half asked for half
// the absolute tolerance, down to kSplitDepth halvings; the halves replace
// the whole only when their estimates add up to less.  integrate(t0, t1,
// tol, v, e) integrates one piece.  A piece whose estimate is at the
// rounding level of its value is not split: halves could not do better.
constexpr int kSplitDepth = 4;

template <class Integrate>
void split_piece(Integrate &integrate, double t0, double t1, double tol, double rel, int depth,
                 double *v, double *e)
{
    integrate(t0, t1, tol, v, e);
    if (depth <= 0 || !std::isfinite(*v) || !std::isfinite(*e) || *e <= tol ||
        *e <= std::fabs(*v) * rel || *e <= 100.0 * KS_tol_mach10 * std::fabs(*v))
        return;
    const double m = 0.5 * (t0 + t1);
    if (!(m > t0 && m < t1))
        return;
    const double half = tol > 0.0 ? 0.5 * tol : tol;
    double v1 = 0.0, e1 = 0.0, v2 = 0.0, e2 = 0.0;
    split_piece(integrate, t0, m, half, rel, depth - 1, &v1, &e1);
    split_piece(integrate, m, t1, half, rel, depth - 1, &v2, &e2);
    if (std::isfinite(v1 + v2) && e1 + e2 < *e) {
        *v = v1 + v2;
        *e = e1 + e2;
    }
}

// The vector form: a piece is split while some component misses.
template <class Integrate>
void split_piece_v(Integrate &integrate, double t0, double t1, const double *tol, const double *rel,
                   int n, int depth, double *v, double *e)
{
    integrate(t0, t1, tol, v, e);
    bool miss = false, finite = true;
    for (int c = 0; c < n; ++c) {
        finite = finite && std::isfinite(v[c]) && std::isfinite(e[c]);
        miss = miss || (e[c] > tol[c] && e[c] > std::fabs(v[c]) * rel[c] &&
                        e[c] > 100.0 * KS_tol_mach10 * std::fabs(v[c]));
    }
    const double m = 0.5 * (t0 + t1);
    if (depth <= 0 || !finite || !miss || !(m > t0 && m < t1))
        return;
    double half[KS_INTEG_MAX_COMPS], v1[KS_INTEG_MAX_COMPS], e1[KS_INTEG_MAX_COMPS];
    double v2[KS_INTEG_MAX_COMPS], e2[KS_INTEG_MAX_COMPS];
    for (int c = 0; c < n; ++c)
        half[c] = tol[c] > 0.0 ? 0.5 * tol[c] : tol[c];
    split_piece_v(integrate, t0, m, half, rel, n, depth - 1, v1, e1);
    split_piece_v(integrate, m, t1, half, rel, n, depth - 1, v2, e2);
    // The halves replace the whole when no component's estimate grows and
    // every sum is finite.
    bool better = true;
    for (int c = 0; c < n && better; ++c)
        better = std::isfinite(v1[c] + v2[c]) && e1[c] + e2[c] <= e[c];
    if (!better)
        return;
    for (int c = 0; c < n; ++c) {
        v[c] = v1[c] + v2[c];
        e[c] = e1[c] + e2[c];
    }
}

// The first control point of the loop's first pcurve, Euclidean.
bool loop_start(const ks_boundary *bnd, double R[2])
{
    const ks_tedge *te = bnd->te0;
    if (!te || !te->pedge || !te->pedge->bs0 || !te->pedge->bs0->node0 ||
        !te->pedge->bs0->node0->Pw)
        return false;
    const ks_spline *bs = te->pedge->bs0;
    const double *Pw = bs->node0->Pw;
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    R[0] = Pw[0] / w;
    R[1] = Pw[1] / w;
    return std::isfinite(R[0]) && std::isfinite(R[1]);
}

// Visits every non-empty span [t0, t1] of the loop's pcurves as
// visit(bs, t0, t1), which answers false when the span cannot be taken;
// splines for which skip(bs) holds add nothing and are passed over.  Polls
// for an abort every tenth span.  -1 when a trimming edge has no 2-D pcurve
// or a visit fails, 2 on an abort, else 0.
template <class Skip, class Visit>
int walk_spans(const ks_boundary *bnd, Skip skip, Visit visit)
{
    int count = 0, status = 0;
    for_each_edge(bnd, [&](ks_tedge *te) {
        ks_curve *pc = te->pedge;
        if (!pc || pc->dim != 2 || !pc->bs0) {
            status = -1;
            return 1;
        }
        ks_spline *bs = pc->bs0;
        do {
            if (bs->dim != 2 || !bs->node0) {
                status = -1;
                return 1;
            }
            const bool skipped = skip(bs);
            ks_cnode *nd = bs->node0;
            for (int k = 0; k < bs->n && nd && nd->next && !skipped; ++k, nd = nd->next) {
                if (!nd->t || !nd->next->t) {
                    status = -1;
                    return 1;
                }
                const double t0 = *nd->t, t1 = *nd->next->t;
                if (!(t1 - t0 > 0.0))
                    continue;
                if (count % 10 == 0 && ks_check_abort()) {
                    status = 2;
                    return 1;
                }
                ++count;
                if (!visit(bs, t0, t1)) {
                    status = -1;
                    return 1;
                }
            }
            bs = bs->next;
        } while (bs && bs != pc->bs0);
        return 0;
    });
    return status;
}

// Integrates the fan of every non-empty span of the loop's pcurves; span(fan,
// lo, hi) integrates one and adds its value.  -1 when a trimming edge has no
// 2-D pcurve, 2 on an abort, else 0.
template <class Span>
int walk_fan(const ks_boundary *bnd, Fan &fan, Span span)
{
    if (!loop_start(bnd, fan.R))
        return -1;
    return walk_spans(
        bnd, [](const ks_spline *) { return false; },
        [&](ks_spline *bs, double t0, double t1) {
            fan.bs = bs;
            fan.t1 = t1;
            const double lo[2] = {t0, 0.0}, hi[2] = {t1, 1.0};
            span(fan, lo, hi);
            return true;
        });
}

// ------------------------------------------------------------------ strips
//
// On a surface of several patches the integrand is smooth only patch by
// patch: its derivatives may jump on the knot lines.  A fan whose triangles
// cross knot lines then integrates kinks, and the extrapolated cubature
// neither converges nor estimates its error.  Such loops are integrated by
// Green's theorem instead: with F(u, v) the integral of f from a fixed base
// u0 to u along the line v = const, the region's integral is the loop
// integral of F dv (inner direction u; with inner direction v it is minus
// the loop integral of G du).  A term G(v) of the outer coordinate alone
// cancels over a closed loop, so the base is the loop's own.  The inner
// integral is cut at the knots between the base and the loop's point, and
// the loop's spans at the points where they cross a knot line, so that
// every piece the cubature sees is smooth.

// The knots of the surface in direction dir (0 u, 1 v), in increasing
// order along its first row or column.
struct KnotWalk {
    const ks_snode *first = nullptr;
    int count = 0; // nodes on the walk
    int dir = 0;
    double start = 0.0, end = 0.0; // the domain's ends
};

inline double knot_of(const ks_snode *nd, int dir)
{
    return dir == 0 ? *nd->u : *nd->v;
}

inline const ks_snode *knot_next(const ks_snode *nd, int dir)
{
    return dir == 0 ? nd->unext : nd->vnext;
}

bool knot_walk(const ks_surface *srf, int dir, KnotWalk *w)
{
    w->first = srf->node0;
    w->dir = dir;
    w->count = 0;
    const int spans = dir == 0 ? srf->nu : srf->nv;
    const ks_snode *nd = srf->node0;
    for (int i = 0; i <= spans && nd; ++i, nd = knot_next(nd, dir)) {
        if (!(dir == 0 ? nd->u : nd->v) || !std::isfinite(knot_of(nd, dir)))
            return false;
        if (w->count == 0)
            w->start = knot_of(nd, dir);
        w->end = knot_of(nd, dir);
        ++w->count;
    }
    return w->count >= 2 && w->start < w->end;
}

// Calls visit(k) for each distinct knot strictly inside (lo, hi) and
// strictly inside the domain (the knot lines that cut it), in increasing
// order.
template <class Visit>
void knots_inside(const KnotWalk &w, double lo, double hi, Visit visit)
{
    lo = std::fmax(lo, w.start);
    hi = std::fmin(hi, w.end);
    double last = -INFINITY;
    const ks_snode *nd = w.first;
    for (int i = 0; i < w.count; ++i, nd = knot_next(nd, w.dir)) {
        const double k = knot_of(nd, w.dir);
        if (k >= hi)
            break;
        if (k > lo && k > last)
            visit(k);
        last = k;
    }
}

int knots_inside_count(const KnotWalk &w, double lo, double hi)
{
    int n = 0;
    knots_inside(w, lo, hi, [&](double) { ++n; });
    return n;
}

// The box {u0, v0, u1, v1} of the control points of the loop's pcurves;
// false for a loop with a missing pcurve or a point that is not finite.
bool loop_control_box(const ks_boundary *bnd, double box[4])
{
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    bool ok = true;
    const int edges = for_each_edge(bnd, [&](ks_tedge *te) {
        ks_curve *pc = te->pedge;
        if (!pc || pc->dim != 2 || !pc->bs0) {
            ok = false;
            return 1;
        }
        ks_spline *bs = pc->bs0;
        do {
            if (bs->dim != 2 || !bs->node0) {
                ok = false;
                return 1;
            }
            const ks_cnode *nd = bs->node0;
            for (int k = 0; k <= bs->n + bs->m - 1 && nd && nd->Pw; ++k, nd = nd->next) {
                const double w = bs->rat == -1 ? nd->Pw[2] : 1.0;
                const double u = nd->Pw[0] / w, v = nd->Pw[1] / w;
                if (!std::isfinite(u) || !std::isfinite(v)) {
                    ok = false;
                    return 1;
                }
                box[0] = std::fmin(box[0], u);
                box[1] = std::fmin(box[1], v);
                box[2] = std::fmax(box[2], u);
                box[3] = std::fmax(box[3], v);
            }
            bs = bs->next;
        } while (bs && bs != pc->bs0);
        return 0;
    });
    return ok && edges > 0 && box[0] <= box[2] && box[1] <= box[3];
}

// One smooth piece of a loop span: variables (t, s), t on the span, s in
// [0, 1] along each inner piece.
struct Strip {
    ks_spline *bs;
    double t1;            // the span's end: evaluated from the left
    int dir;              // inner direction: 0 u, 1 v
    double base;          // the inner integrals' start
    KnotWalk knots;       // the inner direction's knots
    double lo, hi;        // the knots used lie strictly inside (lo, hi)
    bool ascending;       // the loop's point lies above the base
    double olo, ohi;      // the knot lines about the piece in the outer direction
    ks_box_integrand_fn fn;
    ks_box_vintegrand_fn vfn;
    void *data;
    int n;
};

// The loop point B(t) and its derivative; false when not evaluable.
bool strip_curve(const Strip &s, double t, double P[3], double D[3])
{
    double *out[2] = {P, D};
    return ks_eval1_n(t, s.bs, t >= s.t1 ? -1 : 1, 1, out) >= 0 && std::isfinite(P[0]) &&
           std::isfinite(P[1]) && std::isfinite(D[0]) && std::isfinite(D[1]);
}

// x kept a few units of rounding inside [lo, hi] (when that is wider): the
// evaluator takes the patch above a knot line for a point on it, while a
// piece below the line needs its own patch's limit there, which differs
// when the surface is only continuous across the line.
// An infinite bound clamps nothing.
inline double inside_of(double x, double lo, double hi)
{
    const bool has_lo = std::isfinite(lo), has_hi = std::isfinite(hi);
    const double el = has_lo ? 4.0 * KS_tol_mach * std::fabs(lo) + 1e-300 : 0.0;
    const double eh = has_hi ? 4.0 * KS_tol_mach * std::fabs(hi) + 1e-300 : 0.0;
    if (!(hi - lo > 4.0 * (el + eh)))
        return x;
    if (has_lo && x < lo + el)
        x = lo + el;
    if (has_hi && x > hi - eh)
        x = hi - eh;
    return x;
}

// Walks the inner pieces at t: visit(uv, length) at the point s of each,
// its signed length already holding the orientation; answers the factor of
// the outer coordinate's derivative (with Green's sign), NaN on failure.
template <class Visit>
double strip_pieces(const Strip &st, const double *x, Visit visit)
{
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    if (!strip_curve(st, x[0], P, D))
        return NAN;
    const int in = st.dir, out = 1 - st.dir;
    const double c = P[in], s = x[1];
    // Ascending breakpoints from the lower to the upper end.
    double from = st.ascending ? st.base : c;
    const double end = st.ascending ? c : st.base;
    const double sign = st.ascending ? 1.0 : -1.0;
    double uv[2];
    uv[out] = inside_of(P[out], st.olo, st.ohi);
    bool ok = true;
    auto piece = [&](double to) {
        const double len = to - from;
        uv[in] = inside_of(from + s * len, from, to);
        ok = visit(uv, sign * len) && ok;
        from = to;
    };
    knots_inside(st.knots, st.lo, st.hi, piece);
    piece(end);
    if (!ok)
        return NAN;
    return st.dir == 0 ? D[1] : -D[0];
}

double strip_fn(const double *x, void *data)
{
    const Strip &st = *static_cast<const Strip *>(data);
    double sum = 0.0;
    const double factor = strip_pieces(st, x, [&](const double *uv, double len) {
        sum += st.fn(uv, st.data) * len;
        return true;
    });
    return sum * factor;
}

int strip_vfn(const double *x, void *data, double *out)
{
    const Strip &st = *static_cast<const Strip *>(data);
    double part[KS_INTEG_MAX_COMPS];
    for (int c = 0; c < st.n; ++c)
        out[c] = 0.0;
    const double factor = strip_pieces(st, x, [&](const double *uv, double len) {
        if (st.vfn(uv, st.data, part) != 0)
            return false;
        for (int c = 0; c < st.n; ++c)
            out[c] += part[c] * len;
        return true;
    });
    if (!std::isfinite(factor))
        return 1;
    for (int c = 0; c < st.n; ++c)
        out[c] *= factor;
    return 0;
}

// Which side of the knot k the value x lies on, 0 when on it (to rounding).
inline int knot_side(double x, double k)
{
    const double eps = 8.0 * KS_tol_mach * (1.0 + std::fabs(k));
    return x > k + eps ? 1 : (x < k - eps ? -1 : 0);
}

// The parameter in (a, b) where coordinate c of the span crosses the knot k,
// ga and gb the coordinate minus k at the ends (of opposite signs):
// regula falsi (Illinois) guarded by bisection.
double crossing(const Strip &st, int c, double k, double a, double b, double ga, double gb)
{
    const auto coordinate = [&](double t, double *v) {
        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
        if (!strip_curve(st, t, P, D))
            return false;
        *v = P[c] - k;
        return true;
    };
    return ks::sign_change_root(coordinate, a, b, ga, gb, 200);
}

constexpr int kMaxCuts = 48;

// The parameters in (a, b) where the span crosses an interior knot line of
// either direction (P at a, Q at b), added to cuts; false when more than fit
// (the caller then halves the interval).
bool crossings_in(const Strip &st, const KnotWalk walks[2], double a, double b, const double *P,
                  const double *Q, double *cuts, int *ncuts)
{
    for (int c = 0; c < 2; ++c) {
        const double lo = std::fmin(P[c], Q[c]), hi = std::fmax(P[c], Q[c]);
        bool fit = true;
        knots_inside(walks[c], lo, hi, [&](double k) {
            const int sa = knot_side(P[c], k), sb = knot_side(Q[c], k);
            if (!fit || sa * sb >= 0)
                return;
            if (*ncuts >= kMaxCuts) {
                fit = false;
                return;
            }
            cuts[(*ncuts)++] = crossing(st, c, k, a, b, P[c] - k, Q[c] - k);
        });
        if (!fit)
            return false;
    }
    return true;
}

// Whether P lies on an interior knot line (to rounding).
bool on_knot_line(const KnotWalk walks[2], const double *P)
{
    bool on = false;
    for (int c = 0; c < 2 && !on; ++c) {
        const double eps = 16.0 * KS_tol_mach * (1.0 + std::fabs(P[c]));
        knots_inside(walks[c], P[c] - eps, P[c] + eps, [&](double) { on = true; });
    }
    return on;
}

// Splits [t0, t1] of the strip's span at its crossings with the knot lines,
// found between samples (four per degree) by regula falsi; piece(a, b)
// integrates each smooth piece.  false when the span could not be
// evaluated.
template <class Piece>
bool split_span(const Strip &st, const KnotWalk walks[2], double t0, double t1, Piece piece)
{
    const int samples = st.bs->m <= 1 ? 1 : 4 * st.bs->m;
    const double gap = 16.0 * KS_tol_mach * (std::fabs(t0) + std::fabs(t1) + (t1 - t0));
    auto sample = [&](int j) { return j >= samples ? t1 : t0 + (t1 - t0) * j / samples; };
    auto point = [&](double t, double X[2]) {
        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
        if (!strip_curve(st, t, P, D))
            return false;
        X[0] = P[0];
        X[1] = P[1];
        return true;
    };
    double prev = t0, a = t0, b = sample(1), A[2], B[2];
    int j = 1;
    if (!point(a, A) || !point(b, B))
        return false;
    for (;;) {
        double cuts[kMaxCuts];
        int ncuts = 0;
        if (!crossings_in(st, walks, a, b, A, B, cuts, &ncuts)) {
            // More crossings than fit at once: the first half first.
            const double m = 0.5 * (a + b);
            if (!(m > a && m < b) || !point(m, B))
                return false;
            b = m;
            continue;
        }
        for (int i = 1; i < ncuts; ++i)
            for (int k = i; k > 0 && cuts[k] < cuts[k - 1]; --k) {
                const double tmp = cuts[k];
                cuts[k] = cuts[k - 1];
                cuts[k - 1] = tmp;
            }
        for (int i = 0; i < ncuts; ++i)
            if (cuts[i] - prev > gap && t1 - cuts[i] > gap) {
                piece(prev, cuts[i]);
                prev = cuts[i];
            }
        if (b >= t1)
            break;
        // A sample on a knot line cuts there too.
        if (b - prev > gap && on_knot_line(walks, B)) {
            piece(prev, b);
            prev = b;
        }
        if (b >= sample(j))
            ++j;
        a = b;
        A[0] = B[0];
        A[1] = B[1];
        b = sample(j);
        if (!point(b, B))
            return false;
    }
    if (t1 - prev > 0.0)
        piece(prev, t1);
    return true;
}

// Prepares the strips of a loop on a surface of several patches: 0 when the
// loop's control box crosses no knot line (the fan then sees one patch),
// 1 when strips are needed (inner direction, base and knot walks set), -1
// for a loop or surface that cannot be walked.
int strip_setup(const ks_boundary *bnd, const ks_surface *srf, Strip *st, KnotWalk walks[2])
{
    double box[4];
    if (!loop_control_box(bnd, box))
        return -1;
    if (!knot_walk(srf, 0, &walks[0]) || !knot_walk(srf, 1, &walks[1]))
        return -1;
    const int ku = knots_inside_count(walks[0], box[0], box[2]);
    const int kv = knots_inside_count(walks[1], box[1], box[3]);
    if (ku == 0 && kv == 0)
        return 0;
    // The inner integrals cut at fewer knots the other way.
    st->dir = kv < ku ? 1 : 0;
    st->knots = walks[st->dir];
    // From the middle one of the knots the loop spans, an inner integral
    // crosses half of them at most.
    const int inside = st->dir == 0 ? ku : kv;
    int seen = 0;
    st->base = std::fmin(std::fmax(box[st->dir], st->knots.start), st->knots.end);
    knots_inside(st->knots, box[st->dir], box[st->dir + 2], [&](double k) {
        if (seen++ == inside / 2)
            st->base = k;
    });
    return 1;
}

// Whether the outer coordinate is the same at every control point of the
// spline: its derivative then vanishes and the spline adds nothing.
bool flat_in_outer(const ks_spline *bs, int dir)
{
    const int out = 1 - dir;
    const ks_cnode *nd = bs->node0;
    double first = 0.0;
    for (int k = 0; k <= bs->n + bs->m - 1 && nd && nd->Pw; ++k, nd = nd->next) {
        const double w = bs->rat == -1 ? nd->Pw[2] : 1.0;
        const double x = nd->Pw[out] / w;
        if (k == 0)
            first = x;
        else if (x != first)
            return false;
    }
    return true;
}

// Integrates the strips of every non-empty span of the loop's pcurves;
// span(strip, lo, hi, share) integrates one smooth piece, share being its
// part of the span's parameter length, and adds its value.  -1 when a
// trimming edge has no 2-D pcurve or a span cannot be evaluated, 2 on an
// abort, else 0.
template <class Span>
int walk_strips(const ks_boundary *bnd, Strip &st, const KnotWalk walks[2], Span span)
{
    return walk_spans(
        bnd, [&](const ks_spline *bs) { return flat_in_outer(bs, st.dir); },
        [&](ks_spline *bs, double t0, double t1) {
            st.bs = bs;
            st.t1 = t1;
            bool failed = false;
            const bool ok = split_span(st, walks, t0, t1, [&](double a, double b) {
                double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
                if (!strip_curve(st, 0.5 * (a + b), P, D)) {
                    failed = true;
                    return;
                }
                const double c = P[st.dir], o = P[1 - st.dir];
                st.ascending = c >= st.base;
                st.lo = std::fmin(st.base, c);
                st.hi = std::fmax(st.base, c);
                // The knot lines about the piece across the loop.
                const KnotWalk &ow = walks[1 - st.dir];
                st.olo = -INFINITY;
                st.ohi = INFINITY;
                knots_inside(ow, ow.start, ow.end, [&](double k) {
                    if (k <= o)
                        st.olo = k;
                    else if (k < st.ohi)
                        st.ohi = k;
                });
                const double lo[2] = {a, 0.0}, hi[2] = {b, 1.0};
                span(st, lo, hi, (b - a) / (t1 - t0));
            });
            return ok && !failed;
        });
}

ks_surface *surface_of(const ks_boundary *bnd)
{
    return bnd && bnd->owner ? bnd->owner->srf : nullptr;
}

// The non-empty spans of the loop's pcurves, at least 1.
int span_count(const ks_boundary *bnd)
{
    const int n = ks_n_sp_in_bnd(bnd);
    return n > 0 ? n : 1;
}

int scalar_verdict(double value, double err, double abs_tol, double rel_tol)
{
    return ks_vinteg_bad_tol(&value, &err, &abs_tol, &rel_tol, 1);
}

bool bad_tolerances(const double *abs_tol, const double *rel_tol, int n)
{
    if (!abs_tol || !rel_tol)
        return true;
    for (int c = 0; c < n; ++c)
        if (std::isnan(abs_tol[c]) || std::isnan(rel_tol[c]))
            return true;
    return false;
}

// Non-empty patches in the first row and column: true for a single one.
bool single_patch(const ks_surface *srf)
{
    int nu = 0, nv = 0;
    const ks_snode *nd = srf->node0;
    for (int i = 0; i < srf->nu && nd && nd->unext; ++i, nd = nd->unext)
        if (nd->u && nd->unext->u && *nd->unext->u > *nd->u)
            ++nu;
    nd = srf->node0;
    for (int j = 0; j < srf->nv && nd && nd->vnext; ++j, nd = nd->vnext)
        if (nd->v && nd->vnext->v && *nd->vnext->v > *nd->v)
            ++nv;
    return nu == 1 && nv == 1;
}

// The number of boundaries of the face.
int boundary_count(const ks_face *face)
{
    int count = 0;
    for (ks_boundary *b = face->ob; b; b = b->next) {
        ++count;
        if (b->next == face->ob)
            break;
    }
    return count;
}

// 0 for the fan (no surface, a single patch, or a loop inside one patch),
// 1 for strips, -1 for a loop that cannot be walked.
int needs_strips(const ks_boundary *bnd, const ks_surface *surface, Strip *st, KnotWalk walks[2])
{
    if (!surface || !surface->node0 || single_patch(surface))
        return 0;
    return strip_setup(bnd, surface, st, walks);
}

} // namespace

extern "C" {

int ks_vinteg_bad_tol(const double *value, const double *err, const double *abs_tol,
                      const double *rel_tol, int n)
{
    if (!value || !err || !abs_tol || !rel_tol)
        return 1;
    for (int c = 0; c < n; ++c)
        if (!(err[c] <= abs_tol[c]) && !(err[c] <= std::fabs(value[c]) * rel_tol[c]))
            return 1;
    return 0;
}

} // extern "C"

namespace {

// The tolerances of a second pass.  The pieces of an integral (patches,
// fan triangles, strips, loops) each meet their absolute share or their
// relative tolerance against their own value; the estimates' sum then
// meets abs_tol + rel_tol * magnitude, the sum of the pieces' absolute
// values.  Where pieces of both signs cancel (a volume integrand about a
// far point, a hole), or the two tolerances share the work, that can miss
// the verdict on the total although every piece did its part.  The second
// pass asks each piece for half the absolute share and for a relative
// tolerance scaled to the total, so that the sum meets
// abs_tol / 2 + rel_tol |value| / 2.  False when no pass can do better
// (no positive tolerance).
bool second_pass(double abs_tol, double rel_tol, double value, double magnitude, double *abs2,
                 double *rel2)
{
    if (!(abs_tol > 0.0) && !(rel_tol > 0.0))
        return false;
    *abs2 = abs_tol > 0.0 ? 0.5 * abs_tol : abs_tol;
    *rel2 = rel_tol;
    if (rel_tol > 0.0 && magnitude > std::fabs(value) && magnitude > 0.0)
        *rel2 = 0.5 * rel_tol * (std::fabs(value) / magnitude);
    else if (rel_tol > 0.0)
        *rel2 = 0.5 * rel_tol;
    return true;
}

// One pass over the region at the given tolerances, *magnitude the sum of
// the absolute values of its pieces.  *incomplete is set when part of the
// region could not be integrated (a refused loop, or a patch walk stopped
// early), so that a sum over several loops does not pass as met.
int region_pass(ks_boundary *bnd, ks_surface *surface, ks_box_integrand_fn fn, void *data,
                double abs_tol, double rel_tol, double *value, double *err, double *magnitude,
                bool *incomplete)
{
    *incomplete = true;
    *value = *err = *magnitude = 0.0;
    double box[4];
    const int rect = rect_boundary(bnd, box);
    if (rect != 0) {
        if (!surface)
            return 1;
        const int r = ks_integ::srf_box_parts(surface, box, fn, data, abs_tol, rel_tol, value, err, magnitude);
        if (rect < 0)
            *value = -*value;
        // A walk that stopped early holds only part of the region.
        if (r != 0)
            return r;
        *incomplete = false;
        return scalar_verdict(*value, *err, abs_tol, rel_tol);
    }
    const double span_tol = abs_tol > 0.0 ? abs_tol / span_count(bnd) : abs_tol;
    Strip st{};
    KnotWalk walks[2];
    const int mode = needs_strips(bnd, surface, &st, walks);
    int r = -1;
    if (mode == 1) {
        st.fn = fn;
        st.data = data;
        st.n = 1;
        r = walk_strips(bnd, st, walks, [&](Strip &s, const double *lo, const double *hi, double share) {
            double v = 0.0, e = 0.0;
            const double tol = abs_tol > 0.0 ? span_tol * share : abs_tol;
            auto integrate = [&](double a, double b, double t, double *pv, double *pe) {
                const double l[2] = {a, lo[1]}, h[2] = {b, hi[1]};
                ks_integ_fn3(strip_fn, &s, l, h, 2, t, rel_tol, kRows, pv, pe);
            };
            split_piece(integrate, lo[0], hi[0], tol, rel_tol, kSplitDepth, &v, &e);
            *value += v;
            *err += e;
            *magnitude += std::fabs(v);
        });
    } else if (mode == 0) {
        Fan fan{};
        fan.fn = fn;
        fan.data = data;
        fan.n = 1;
        r = walk_fan(bnd, fan, [&](Fan &f, const double *lo, const double *hi) {
            double v = 0.0, e = 0.0;
            auto integrate = [&](double a, double b, double t, double *pv, double *pe) {
                const double l[2] = {a, lo[1]}, h[2] = {b, hi[1]};
                ks_integ_fn3(fan_fn, &f, l, h, 2, t, rel_tol, kRows, pv, pe);
            };
            split_piece(integrate, lo[0], hi[0], span_tol, rel_tol, kSplitDepth, &v, &e);
            *value += v;
            *err += e;
            *magnitude += std::fabs(v);
        });
    }
    if (r == 2)
        return 2;
    if (r < 0) {
        *value = *err = *magnitude = 0.0;
        return 1;
    }
    *incomplete = false;
    return scalar_verdict(*value, *err, abs_tol, rel_tol);
}

// The region's integral: a pass at the caller's tolerances, and where its
// verdict fails on a region integrated whole, a second pass at the
// tolerances second_pass gives; the verdict is on the caller's tolerances.
int region(ks_boundary *bnd, ks_box_integrand_fn fn, void *data, ks_surface **srf,
           double abs_tol, double rel_tol, double *value, double *err, double *magnitude,
           bool *incomplete)
{
    *incomplete = true;
    if (value)
        *value = 0.0;
    if (err)
        *err = 0.0;
    *magnitude = 0.0;
    ks_surface *surface = surface_of(bnd);
    if (srf)
        *srf = surface;
    if (!bnd || !fn || !value || !err || std::isnan(abs_tol) || std::isnan(rel_tol))
        return 1;
    int r = region_pass(bnd, surface, fn, data, abs_tol, rel_tol, value, err, magnitude, incomplete);
    double abs2 = 0.0, rel2 = 0.0;
    if (r != 1 || *incomplete || !second_pass(abs_tol, rel_tol, *value, *magnitude, &abs2, &rel2))
        return r;
    r = region_pass(bnd, surface, fn, data, abs2, rel2, value, err, magnitude, incomplete);
    if (r == 2 || *incomplete)
        return r;
    return scalar_verdict(*value, *err, abs_tol, rel_tol);
}

// The vector forms of region_pass and region: the same per component.
int vregion_pass(ks_boundary *bnd, ks_surface *surface, ks_box_vintegrand_fn fn, void *data,
                 const double *abs_tol, const double *rel_tol, double *value, double *err,
                 double *magnitude, int n, bool *incomplete)
{
    *incomplete = true;
    for (int c = 0; c < n; ++c)
        value[c] = err[c] = magnitude[c] = 0.0;
    double box[4];
    const int rect = rect_boundary(bnd, box);
    if (rect != 0) {
        if (!surface)
            return 1;
        const int r = ks_integ::srf_box_v_parts(surface, box, fn, data, abs_tol, rel_tol, value, err, magnitude, n);
        if (rect < 0)
            for (int c = 0; c < n; ++c)
                value[c] = -value[c];
        if (r != 0)
            return r;
        *incomplete = false;
        return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
    }
    double span_tol[KS_INTEG_MAX_COMPS];
    const int spans = span_count(bnd);
    for (int c = 0; c < n; ++c)
        span_tol[c] = abs_tol[c] / spans;
    Strip st{};
    KnotWalk walks[2];
    const int mode = needs_strips(bnd, surface, &st, walks);
    int r = -1;
    if (mode == 1) {
        st.vfn = fn;
        st.data = data;
        st.n = n;
        r = walk_strips(bnd, st, walks, [&](Strip &s, const double *lo, const double *hi, double share) {
            double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS], tol[KS_INTEG_MAX_COMPS];
            for (int c = 0; c < n; ++c)
                tol[c] = span_tol[c] * share;
            auto integrate = [&](double a, double b, const double *t, double *pv, double *pe) {
                const double l[2] = {a, lo[1]}, h[2] = {b, hi[1]};
                ks_vsum_Romberg3(strip_vfn, &s, l, h, 2, n, t, rel_tol, kRows, pv, pe);
            };
            split_piece_v(integrate, lo[0], hi[0], tol, rel_tol, n, kSplitDepth, v, e);
            for (int c = 0; c < n; ++c) {
                value[c] += v[c];
                err[c] += std::fabs(e[c]);
                magnitude[c] += std::fabs(v[c]);
            }
        });
    } else if (mode == 0) {
        Fan fan{};
        fan.vfn = fn;
        fan.data = data;
        fan.n = n;
        r = walk_fan(bnd, fan, [&](Fan &f, const double *lo, const double *hi) {
            double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS];
            auto integrate = [&](double a, double b, const double *t, double *pv, double *pe) {
                const double l[2] = {a, lo[1]}, h[2] = {b, hi[1]};
                ks_vsum_Romberg3(fan_vfn, &f, l, h, 2, n, t, rel_tol, kRows, pv, pe);
            };
            split_piece_v(integrate, lo[0], hi[0], span_tol, rel_tol, n, kSplitDepth, v, e);
            for (int c = 0; c < n; ++c) {
                value[c] += v[c];
                err[c] += std::fabs(e[c]);
                magnitude[c] += std::fabs(v[c]);
            }
        });
    }
    if (r == 2)
        return 2;
    if (r < 0) {
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = magnitude[c] = 0.0;
        return 1;
    }
    *incomplete = false;
    return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
}

// The second pass's tolerances per component (as second_pass; a component
// without a positive tolerance keeps its own); false when none can do better.
bool second_pass_v(const double *abs_tol, const double *rel_tol, const double *value,
                   const double *magnitude, int n, double *abs2, double *rel2)
{
    bool any = false;
    for (int c = 0; c < n; ++c) {
        if (second_pass(abs_tol[c], rel_tol[c], value[c], magnitude[c], &abs2[c], &rel2[c])) {
            any = true;
        } else {
            abs2[c] = abs_tol[c];
            rel2[c] = rel_tol[c];
        }
    }
    return any;
}

int vregion(ks_boundary *bnd, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
            const double *abs_tol, const double *rel_tol, double *value, double *err,
            double *magnitude, int n, bool *incomplete)
{
    *incomplete = true;
    const bool sized = n >= 1 && n <= KS_INTEG_MAX_COMPS;
    if (value && err && sized)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = magnitude[c] = 0.0;
    ks_surface *surface = surface_of(bnd);
    if (srf)
        *srf = surface;
    if (!bnd || !fn || !value || !err || !sized || bad_tolerances(abs_tol, rel_tol, n))
        return 1;
    int r = vregion_pass(bnd, surface, fn, data, abs_tol, rel_tol, value, err, magnitude, n, incomplete);
    double abs2[KS_INTEG_MAX_COMPS], rel2[KS_INTEG_MAX_COMPS];
    if (r != 1 || *incomplete || !second_pass_v(abs_tol, rel_tol, value, magnitude, n, abs2, rel2))
        return r;
    r = vregion_pass(bnd, surface, fn, data, abs2, rel2, value, err, magnitude, n, incomplete);
    if (r == 2 || *incomplete)
        return r;
    return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
}

// One pass over the face's boundaries, each given an even share of the
// absolute tolerance; *magnitude sums the pieces' absolute values.  2 on an
// abort; otherwise *missing tells whether some boundary was not integrated.
int face_pass(ks_face *face, ks_box_integrand_fn fn, void *data, double abs_tol, double rel_tol,
              double *value, double *err, double *magnitude, bool *missing)
{
    *value = *err = *magnitude = 0.0;
    *missing = false;
    const int count = boundary_count(face);
    const double tol = abs_tol > 0.0 && count > 0 ? abs_tol / count : abs_tol;
    for (ks_boundary *b = face->ob; b; b = b->next) {
        double v = 0.0, e = 0.0, m = 0.0;
        bool incomplete = false;
        if (region(b, fn, data, nullptr, tol, rel_tol, &v, &e, &m, &incomplete) == 2)
            return 2;
        *missing = *missing || incomplete;
        *value += v;
        *err += e;
        *magnitude += m;
        if (b->next == face->ob)
            break;
    }
    return 0;
}

int vface_pass(ks_face *face, ks_box_vintegrand_fn fn, void *data, const double *abs_tol,
               const double *rel_tol, double *value, double *err, double *magnitude, int n,
               bool *missing)
{
    for (int c = 0; c < n; ++c)
        value[c] = err[c] = magnitude[c] = 0.0;
    *missing = false;
    const int count = boundary_count(face);
    double tol[KS_INTEG_MAX_COMPS];
    for (int c = 0; c < n; ++c)
        tol[c] = count > 0 ? abs_tol[c] / count : abs_tol[c];
    for (ks_boundary *b = face->ob; b; b = b->next) {
        double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS], m[KS_INTEG_MAX_COMPS];
        bool incomplete = false;
        if (vregion(b, fn, data, nullptr, tol, rel_tol, v, e, m, n, &incomplete) == 2)
            return 2;
        *missing = *missing || incomplete;
        for (int c = 0; c < n; ++c) {
            value[c] += v[c];
            err[c] += e[c];
            magnitude[c] += m[c];
        }
        if (b->next == face->ob)
            break;
    }
    return 0;
}

} // namespace

extern "C" {

int ks_integ_bnd_rgn(ks_boundary *bnd, ks_box_integrand_fn fn, void *data, ks_surface **srf,
                     double abs_tol, double rel_tol, double *value, double *err)
{
    bool incomplete = false;
    double magnitude = 0.0;
    return region(bnd, fn, data, srf, abs_tol, rel_tol, value, err, &magnitude, &incomplete);
}

int ks_vintgr_bndry_rgn(ks_boundary *bnd, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
                        const double *abs_tol, const double *rel_tol, double *value, double *err,
                        int n)
{
    bool incomplete = false;
    double magnitude[KS_INTEG_MAX_COMPS];
    return vregion(bnd, fn, data, srf, abs_tol, rel_tol, value, err, magnitude, n, &incomplete);
}

// A face whose loops cancel (a hole) can miss the verdict on the total
// although each loop met its own: a second pass then asks the loops for the
// tolerances second_pass gives.
int ks_integ_face(ks_face *face, ks_box_integrand_fn fn, void *data, ks_surface **srf,
                  double abs_tol, double rel_tol, int orient, double *value, double *err)
{
    if (value)
        *value = 0.0;
    if (err)
        *err = 0.0;
    if (srf)
        *srf = face ? face->srf : nullptr;
    if (!face || !fn || !value || !err || std::isnan(abs_tol) || std::isnan(rel_tol))
        return 1;
    double magnitude = 0.0, abs2 = 0.0, rel2 = 0.0;
    bool missing = false;
    if (face_pass(face, fn, data, abs_tol, rel_tol, value, err, &magnitude, &missing) == 2)
        return 2;
    int r = missing ? 1 : scalar_verdict(*value, *err, abs_tol, rel_tol);
    if (r == 1 && !missing && boundary_count(face) > 1 &&
        second_pass(abs_tol, rel_tol, *value, magnitude, &abs2, &rel2)) {
        if (face_pass(face, fn, data, abs2, rel2, value, err, &magnitude, &missing) == 2)
            return 2;
        r = missing ? 1 : scalar_verdict(*value, *err, abs_tol, rel_tol);
    }
    // The orientation flag turns the value to the face's side.
    if (orient && face->flipnorm)
        *value = -*value;
    return r;
}

int ks_vintgr_face(ks_face *face, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
                   const double *abs_tol, const double *rel_tol, int orient, double *value,
                   double *err, int n)
{
    const bool sized = n >= 1 && n <= KS_INTEG_MAX_COMPS;
    if (value && err && sized)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
    if (srf)
        *srf = face ? face->srf : nullptr;
    if (!face || !fn || !value || !err || !sized || bad_tolerances(abs_tol, rel_tol, n))
        return 1;
    double magnitude[KS_INTEG_MAX_COMPS], abs2[KS_INTEG_MAX_COMPS], rel2[KS_INTEG_MAX_COMPS];
    bool missing = false;
    if (vface_pass(face, fn, data, abs_tol, rel_tol, value, err, magnitude, n, &missing) == 2)
        return 2;
    int r = missing ? 1 : ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
    if (r == 1 && !missing && boundary_count(face) > 1 &&
        second_pass_v(abs_tol, rel_tol, value, magnitude, n, abs2, rel2)) {
        if (vface_pass(face, fn, data, abs2, rel2, value, err, magnitude, n, &missing) == 2)
            return 2;
        r = missing ? 1 : ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
    }
    if (orient && face->flipnorm)
        for (int c = 0; c < n; ++c)
            value[c] = -value[c];
    return r;
}

} // extern "C"
