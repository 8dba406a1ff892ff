// Romberg integration in one variable, over boxes and over surfaces.
#include "eval/integration.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "eval/integration_internal.h"

namespace {

constexpr int kMaxRows = 20;

// ------------------------------------------------------------ box cubature

// The walk over the grid points of one level.  Kept in the caller's frame,
// so an integrand may itself start another integration.
struct BoxWalk {
    ks_box_integrand_fn fn = nullptr;
    ks_box_vintegrand_fn vfn = nullptr;
    void *data = nullptr;
    int d = 0, n = 0;
    const double *lo = nullptr, *hi = nullptr;
    double step[KS_INTEG_MAX_VARS] = {};
    long long last = 0; // index of the last grid point per direction (2^level)
    double x[KS_INTEG_MAX_VARS] = {};
    double sum[KS_INTEG_MAX_COMPS] = {};
    double point[KS_INTEG_MAX_COMPS] = {};
};

void eval_point(BoxWalk &w, double *out)
{
    if (w.fn) {
        out[0] = w.fn(w.x, w.data);
        return;
    }
    if (w.vfn(w.x, w.data, out) != 0)
        for (int c = 0; c < w.n; ++c)
            out[c] = NAN;
}

// The weight of a grid point with `ends` coordinates at an end of their
// range.  In one and two variables the point counts 1/2 as soon as any
// coordinate is at an end: the two corners never evaluated are then stood in
// for by the two of level 0, an error that falls off as h^2 and goes with the
// first extrapolation.  From three variables on the surplus at edges and
// corners is of odd order in h and would spoil every extrapolation, so all
// corners are evaluated and every point takes its trapezoid product weight.
double point_weight(int d, int ends)
{
    if (d <= 2)
        return ends > 0 ? 0.5 : 1.0;
    return std::ldexp(1.0, -ends);
}

// Adds the weighted new points of the current level, variable k and those
// below it still free; the last variable is outermost.
void walk_level(BoxWalk &w, int k, bool any_odd, int ends)
{
    const long long N = w.last;
    if (k == 0) {
        // Points are new only when some coordinate is an odd index.
        const long long first = any_odd ? 0 : 1, inc = any_odd ? 1 : 2;
        for (long long i = first; i <= N; i += inc) {
            w.x[0] = i == N ? w.hi[0] : w.lo[0] + static_cast<double>(i) * w.step[0];
            const double weight = point_weight(w.d, ends + ((i == 0 || i == N) ? 1 : 0));
            eval_point(w, w.point);
            for (int c = 0; c < w.n; ++c)
                w.sum[c] += weight * w.point[c];
        }
        return;
    }
    for (long long i = 0; i <= N; ++i) {
        w.x[k] = i == N ? w.hi[k] : w.lo[k] + static_cast<double>(i) * w.step[k];
        walk_level(w, k - 1, any_odd || (i & 1), ends + ((i == 0 || i == N) ? 1 : 0));
    }
}

bool finite_box(const double *lo, const double *hi, int d)
{
    for (int k = 0; k < d; ++k)
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]))
            return false;
    return true;
}

// The error estimate of the diagonal value R(j, j), from the change along
// its row (row = |R(j, j) - R(j, j - 1)|) and the change from the previous
// diagonal value (diag = |R(j, j) - R(j - 1, j - 1)|, about the error of
// that previous value).  The row change alone takes each extrapolation to
// gain its full factor 4^j; where the table's coefficients still grow (a
// fan of curved triangles to a pole, a strip on a rational cylinder) it
// falls short of the error by several times, and by hundreds where a row
// change is small by chance.  The next diagonal change, about the error of
// R(j, j), is foretold from the ratio of the diagonal changes: the larger
// of the last two ratios (at most 1, at least kSlowestFall), since the
// ratio may jump back up after a fall.  The estimate is the larger of that
// foretold change and the row change.  d carries the last diagonal change
// (< 0 before the first) and q the last ratio (1 before the first) from
// row to row.  The stall rule keeps to the row change: the estimate jumps
// back up after a diagonal change small by chance, and a stall read from
// it would end tables that still converge.
//
// The ratio foretold is at least 1/16: a table whose diagonal changes fell
// by hundreds may fall by ten only at the next row (a strip across a
// knot line of a bicubic surface), and the ratios seen cannot tell.
constexpr double kSlowestFall = 1.0 / 16.0;

struct DiagonalTrack {
    double d = -1.0, q = 1.0;
};

double diagonal_estimate(double row, double diag, DiagonalTrack *t)
{
    double next = 0.0;
    if (t->d >= 0.0) {
        const double q = t->d > 0.0 ? std::fmin(diag / t->d, 1.0) : 1.0;
        next = diag * std::fmax(std::fmax(q, t->q), kSlowestFall);
        t->q = q;
    }
    t->d = diag;
    if (std::isnan(row) || std::isnan(diag))
        return NAN;
    return row > next ? row : next;
}

// The Romberg table over box trapezoid sums, shared by the scalar (n = 1,
// stall_converges) and the vector routine.
int box_romberg(BoxWalk &w, const double *abs_tol, const double *rel_tol, bool stall_converges,
                int row_limit, double *value, double *err)
{
    const int n = w.n, d = w.d;
    const int limit = row_limit < 2 ? 2 : (row_limit > kMaxRows ? kMaxRows : row_limit);
    double volume = 1.0;
    for (int k = 0; k < d; ++k)
        volume *= w.hi[k] - w.lo[k];

    double rows[2][kMaxRows + 1][KS_INTEG_MAX_COMPS];
    double (*prev)[KS_INTEG_MAX_COMPS] = rows[0];
    double (*cur)[KS_INTEG_MAX_COMPS] = rows[1];
    double e[KS_INTEG_MAX_COMPS], wprev[KS_INTEG_MAX_COMPS];
    DiagonalTrack track[KS_INTEG_MAX_COMPS];

    double fa[KS_INTEG_MAX_COMPS], fb[KS_INTEG_MAX_COMPS];
    for (int k = 0; k < d; ++k)
        w.x[k] = w.lo[k];
    eval_point(w, fa);
    for (int k = 0; k < d; ++k)
        w.x[k] = w.hi[k];
    eval_point(w, fb);
    for (int c = 0; c < n; ++c)
        e[c] = (fa[c] + fb[c]) / 2.0;
    if (d >= 3) {
        // The grid's other corners are never new at a later level: in three
        // or more variables level 0 is the trapezoid value over all corners,
        // each with weight 2^-d.
        for (int c = 0; c < n; ++c)
            e[c] = std::ldexp(fa[c] + fb[c], -d);
        const unsigned long corners = 1UL << d;
        for (unsigned long m = 1; m + 1 < corners; ++m) {
            for (int k = 0; k < d; ++k)
                w.x[k] = ((m >> k) & 1UL) ? w.hi[k] : w.lo[k];
            eval_point(w, w.point);
            for (int c = 0; c < n; ++c)
                e[c] += std::ldexp(w.point[c], -d);
        }
    }
    for (int c = 0; c < n; ++c) {
        prev[0][c] = volume * e[c];
        wprev[c] = INFINITY;
    }

    for (int j = 1;; ++j) {
        w.last = 1LL << j;
        for (int k = 0; k < d; ++k)
            w.step[k] = (w.hi[k] - w.lo[k]) / static_cast<double>(w.last);
        for (int c = 0; c < n; ++c)
            w.sum[c] = 0.0;
        walk_level(w, d - 1, false, 0);

        bool all_met = true, all_stalled = true, finite = true;
        for (int c = 0; c < n; ++c) {
            e[c] += w.sum[c];
            cur[0][c] = std::ldexp(volume * e[c], -d * j);
            double four_k = 1.0;
            for (int k = 1; k <= j; ++k) {
                four_k *= 4.0;
                cur[k][c] = (four_k * cur[k - 1][c] - prev[k - 1][c]) / (four_k - 1.0);
            }
            const double v = cur[j][c];
            const double wc = std::fabs(v - cur[j - 1][c]);
            const double est = diagonal_estimate(wc, std::fabs(v - prev[j - 1][c]), &track[c]);
            value[c] = v;
            err[c] = est;
            finite = finite && std::isfinite(v) && std::isfinite(est);
            const double rel = rel_tol[c] > KS_tol_mach10 ? rel_tol[c] : KS_tol_mach10;
            all_met = all_met && (est <= abs_tol[c] || est <= std::fabs(v) * rel);
            all_stalled = all_stalled && wc <= 1e-6 * std::fabs(v) && wprev[c] <= 2.0 * wc;
            wprev[c] = wc;
        }
        // A value that is not a number never settles: stop instead of
        // refining a grid that grows 2^d times per level.
        if (!finite)
            return 1;
        if (j >= 2 && all_met)
            return 0;
        if (j >= 5 && all_stalled)
            return stall_converges ? 0 : 1;
        if (j >= limit)
            return 1;
        double (*swap)[KS_INTEG_MAX_COMPS] = prev;
        prev = cur;
        cur = swap;
    }
}

// ----------------------------------------------------------- surface walks

bool surface_domain(ks_surface *srf, double box[4])
{
    if (!srf || srf->id != KS_SURFACE_ID || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return false;
    box[0] = *srf->node0->u;
    box[1] = *srf->node0->v;
    box[2] = *srf->noden->u;
    box[3] = *srf->noden->v;
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(box[k]))
            return false;
    return true;
}

// The integrand of a patch walk: every point is kept a few units of
// rounding inside the patch's knot lines, since the evaluator takes the
// next patch for a point on its upper lines, whose limit differs where the
// surface is only continuous there (and the Romberg table would then never
// settle).
struct PatchPoint {
    ks_box_integrand_fn fn;
    ks_box_vintegrand_fn vfn;
    void *data;
    double lo[2], hi[2]; // the patch's knot lines
};

void patch_point(const PatchPoint &p, const double *x, double y[2])
{
    for (int k = 0; k < 2; ++k) {
        const double el = 4.0 * KS_tol_mach * std::fabs(p.lo[k]) + 1e-300;
        const double eh = 4.0 * KS_tol_mach * std::fabs(p.hi[k]) + 1e-300;
        y[k] = x[k];
        if (p.hi[k] - p.lo[k] > 4.0 * (el + eh)) {
            if (y[k] < p.lo[k] + el)
                y[k] = p.lo[k] + el;
            if (y[k] > p.hi[k] - eh)
                y[k] = p.hi[k] - eh;
        }
    }
}

double patch_fn(const double *x, void *data)
{
    const PatchPoint &p = *static_cast<const PatchPoint *>(data);
    double y[2];
    patch_point(p, x, y);
    return p.fn(y, p.data);
}

int patch_vfn(const double *x, void *data, double *out)
{
    const PatchPoint &p = *static_cast<const PatchPoint *>(data);
    double y[2];
    patch_point(p, x, y);
    return p.vfn(y, p.data, out);
}

// Calls visit(lo, hi, area_share, cell) for every non-empty patch overlapping the
// box, clipped to it (cell the patch's own knot box {u0, v0, u1, v1}), with
// the span cursor on the patch; polls the host's
// abort check before the first patch and every tenth.  visit answers the
// patch integration's result; a 1 ends the walk.
template <class Visit>
int walk_patches(ks_surface *srf, const double box[4], Visit visit)
{
    if (!srf->node0)
        return 1;
    const double box_area = (box[2] - box[0]) * (box[3] - box[1]);
    int count = 0;
    ks_snode *row = srf->node0;
    for (int j = 0; j < srf->nv && row && row->vnext; ++j, row = row->vnext) {
        if (!row->v || !row->vnext->v)
            return 1;
        const double v0 = *row->v, v1 = *row->vnext->v;
        const double a = v0 > box[1] ? v0 : box[1], b = v1 < box[3] ? v1 : box[3];
        if (!(v1 - v0 > 0.0) || !(b > a))
            continue;
        ks_snode *nd = row;
        for (int i = 0; i < srf->nu && nd && nd->unext; ++i, nd = nd->unext) {
            if (!nd->u || !nd->unext->u)
                return 1;
            const double u0 = *nd->u, u1 = *nd->unext->u;
            const double c = u0 > box[0] ? u0 : box[0], e = u1 < box[2] ? u1 : box[2];
            if (!(u1 - u0 > 0.0) || !(e > c))
                continue;
            if (count % 10 == 0 && ks_check_abort())
                return 2;
            ++count;
            srf->node = nd;
            const double lo[2] = {c, a}, hi[2] = {e, b};
            const double share = (e - c) * (b - a) / (box_area + 1e-14);
            const double cell[4] = {u0, v0, u1, v1};
            if (visit(lo, hi, share, cell) != 0)
                return 1;
        }
    }
    return 0;
}

} // namespace

namespace ks_integ {

int srf_box(ks_surface *srf, const double box[4], ks_box_integrand_fn fn, void *data,
            double abs_tol, double rel_tol, double *value, double *err)
{
    double magnitude = 0.0;
    return srf_box_parts(srf, box, fn, data, abs_tol, rel_tol, value, err, &magnitude);
}

int srf_box_v(ks_surface *srf, const double box[4], ks_box_vintegrand_fn fn, void *data,
              const double *abs_tol, const double *rel_tol, double *value, double *err, int n)
{
    double magnitude[KS_INTEG_MAX_COMPS] = {};
    return srf_box_v_parts(srf, box, fn, data, abs_tol, rel_tol, value, err, magnitude, n);
}

int srf_box_parts(ks_surface *srf, const double box[4], ks_box_integrand_fn fn, void *data,
                  double abs_tol, double rel_tol, double *value, double *err, double *magnitude)
{
    *value = 0.0;
    *err = 0.0;
    *magnitude = 0.0;
    PatchPoint p{fn, nullptr, data, {0, 0}, {0, 0}};
    return walk_patches(srf, box, [&](const double *lo, const double *hi, double share, const double *cell) {
        p.lo[0] = cell[0];
        p.lo[1] = cell[1];
        p.hi[0] = cell[2];
        p.hi[1] = cell[3];
        double v = 0.0, e = 0.0;
        const int r = ks_integ_fn3(patch_fn, &p, lo, hi, 2, abs_tol * share, rel_tol, kMaxRows, &v, &e);
        *value += v;
        *err += e;
        *magnitude += std::fabs(v);
        return r;
    });
}

int srf_box_v_parts(ks_surface *srf, const double box[4], ks_box_vintegrand_fn fn, void *data,
                    const double *abs_tol, const double *rel_tol, double *value, double *err,
                    double *magnitude, int n)
{
    for (int c = 0; c < n; ++c)
        value[c] = err[c] = magnitude[c] = 0.0;
    PatchPoint p{nullptr, fn, data, {0, 0}, {0, 0}};
    return walk_patches(srf, box, [&](const double *lo, const double *hi, double share, const double *cell) {
        p.lo[0] = cell[0];
        p.lo[1] = cell[1];
        p.hi[0] = cell[2];
        p.hi[1] = cell[3];
        double tol[KS_INTEG_MAX_COMPS], v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS];
        for (int c = 0; c < n; ++c)
            tol[c] = abs_tol[c] * share;
        const int r = ks_vsum_Romberg3(patch_vfn, &p, lo, hi, 2, n, tol, rel_tol, kMaxRows, v, e);
        for (int c = 0; c < n; ++c) {
            value[c] += v[c];
            err[c] += e[c];
            magnitude[c] += std::fabs(v[c]);
        }
        return r;
    });
}

} // namespace ks_integ

extern "C" {

int ks_integ_fn(ks_integrand_fn fn, void *data, double a, double b, double tol, double *result)
{
    if (!fn || !result)
        return 1;
    *result = 0.0;
    const double eps = tol > KS_tol_mach ? tol : KS_tol_mach;

    // Only the previous and the current row are kept.
    double rows[2][kMaxRows];
    double *prev = rows[0];
    double *cur = rows[1];

    double h = b - a;
    prev[0] = h * (fn(a, data) + fn(b, data)) / 2.0;
    long midpoints = 1;
    for (int i = 2; i <= kMaxRows; ++i) {
        double sum = 0.0;
        for (long k = 1; k <= midpoints; ++k)
            sum += fn(a + (static_cast<double>(k) - 0.5) * h, data);
        cur[0] = (prev[0] + h * sum) / 2.0;
        double four_k = 1.0;
        for (int j = 1; j < i; ++j) {
            four_k *= 4.0;
            cur[j] = (four_k * cur[j - 1] - prev[j - 1]) / (four_k - 1.0);
        }
        // A NaN difference never passes, so a failing integrand runs out of rows.
        if (i >= 3 && std::fabs(cur[i - 1] - cur[i - 2]) < eps) {
            *result = cur[i - 1];
            return 0;
        }
        h /= 2.0;
        midpoints *= 2;
        double *swap = prev;
        prev = cur;
        cur = swap;
    }
    return 1;
}

int ks_integ_fn3(ks_box_integrand_fn fn, void *data, const double *lo, const double *hi, int d,
                 double abs_tol, double rel_tol, int row_limit, double *value, double *err)
{
    if (value)
        *value = 0.0;
    if (err)
        *err = 0.0;
    if (!fn || !lo || !hi || !value || !err || d < 1 || d > KS_INTEG_MAX_VARS ||
        std::isnan(abs_tol) || std::isnan(rel_tol) || !finite_box(lo, hi, d))
        return 1;
    BoxWalk w;
    w.fn = fn;
    w.data = data;
    w.d = d;
    w.n = 1;
    w.lo = lo;
    w.hi = hi;
    return box_romberg(w, &abs_tol, &rel_tol, true, row_limit, value, err);
}

int ks_vsum_Romberg3(ks_box_vintegrand_fn fn, void *data, const double *lo, const double *hi,
                     int d, int n, const double *abs_tol, const double *rel_tol, int row_limit,
                     double *value, double *err)
{
    if (value && err && n >= 1 && n <= KS_INTEG_MAX_COMPS)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
    if (!fn || !lo || !hi || !value || !err || !abs_tol || !rel_tol || d < 1 ||
        d > KS_INTEG_MAX_VARS || n < 1 || n > KS_INTEG_MAX_COMPS || !finite_box(lo, hi, d))
        return 1;
    for (int c = 0; c < n; ++c)
        if (std::isnan(abs_tol[c]) || std::isnan(rel_tol[c]))
            return 1;
    BoxWalk w;
    w.vfn = fn;
    w.data = data;
    w.d = d;
    w.n = n;
    w.lo = lo;
    w.hi = hi;
    return box_romberg(w, abs_tol, rel_tol, false, row_limit, value, err);
}

int ks_intgr_srf(ks_surface *srf, ks_box_integrand_fn fn, void *data, double tol, double *value)
{
    if (value)
        *value = 0.0;
    double box[4];
    if (!fn || !value || std::isnan(tol) || !surface_domain(srf, box))
        return 1;
    double err = 0.0;
    return ks_integ::srf_box(srf, box, fn, data, tol, 0.0, value, &err);
}

int ks_vintgr_srf(ks_surface *srf, ks_box_vintegrand_fn fn, void *data, const double *abs_tol,
                  const double *rel_tol, double *value, double *err, int n)
{
    if (value && err && n >= 1 && n <= KS_INTEG_MAX_COMPS)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
    double box[4];
    if (!fn || !value || !err || !abs_tol || !rel_tol || n < 1 || n > KS_INTEG_MAX_COMPS ||
        !surface_domain(srf, box))
        return 1;
    for (int c = 0; c < n; ++c)
        if (std::isnan(abs_tol[c]) || std::isnan(rel_tol[c]))
            return 1;
    return ks_integ::srf_box_v(srf, box, fn, data, abs_tol, rel_tol, value, err, n);
}

} // extern "C"
