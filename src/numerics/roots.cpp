#include "numerics/roots.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

// Largest degree whose de Casteljau work area lives on the stack.
constexpr int kBezValStackDeg = 33;
// Largest degrees whose root-finding tables live on the stack.
constexpr int kPlyZeroStackDeg = 20;
constexpr int kPlyZeroXStackDeg = 32;
constexpr int kBezZeroStackDeg = 5;

// Brent's iteration ends on its own once the bracket is below the
// tolerance; this cap only guards against tolerances that cannot be met
// (a zero machine epsilon before start-up, say).  Halving the widest finite
// interval down to the smallest subnormal takes about 2100 steps.
constexpr int kZeroinMaxSteps = 10000;

// Entries of a triangle of rows of k + 1, k, ..., 1 values.
std::uint64_t tri(std::uint64_t k) { return (k + 1) * (k + 2) / 2; }

// The polynomial record behind ks_horner1_cb_static.
ks_horner1_data g_static_ply = {nullptr, 0};

// count doubles from the memory hooks, the byte size in *bytes; null when
// count is 0, does not fit a size_t or is refused.
double *alloc_doubles(std::uint64_t count, size_t *bytes)
{
    *bytes = 0;
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(double))
        return nullptr;
    *bytes = static_cast<size_t>(count) * sizeof(double);
    return static_cast<double *>(ks_al_mem(*bytes));
}

void free_doubles(double **p, size_t bytes)
{
    if (*p) {
        void *v = *p;
        ks_dal_mem(&v, bytes);
        *p = nullptr;
    }
}

// De Casteljau's rule on [t0, t1] with the caller's work area of deg + 1
// doubles.
double bez_val(const double *b, double t0, double t1, int deg, double t, double *w)
{
    if (deg < 0)
        return 0.0;
    const double span = t1 - t0;
    const double s = (t1 - t) / span;
    const double u = (t - t0) / span;
    for (int i = 0; i <= deg; ++i)
        w[i] = b[i];
    for (int r = 1; r <= deg; ++r)
        for (int i = 0; i <= deg - r; ++i)
            w[i] = s * w[i] + u * w[i + 1];
    return w[0];
}

// A Bezier level of ks_Bez_zero with its own work area, so that evaluations
// inside Brent's iteration never allocate.
struct BezLevel {
    const double *coef;
    double t0;
    double t1;
    int deg;
    double *work;
};

double bez_level_cb(double t, void *data)
{
    const BezLevel *L = static_cast<const BezLevel *>(data);
    return bez_val(L->coef, L->t0, L->t1, L->deg, t, L->work);
}

// One level of ks_ply_zero: the polynomial P of degree n >= 1 (unit absolute
// coefficient sum) with the tolerance d.
struct PlyLevel {
    double *p;
    int n;
    double d;
};

// The linear level: its root r when it counts, pulled onto an end it lies
// beyond (within d) when that end is to be reported.
int linear_root(const double *P, double d, double t0, int at_t0, double t1, int at_t1, double *out)
{
    double r = -P[0] / P[1];
    out[0] = r;
    const bool lo = at_t0 ? t0 < r + d : t0 < r - d;
    const bool hi = at_t1 ? t1 > r - d : t1 > r + d;
    if (!(lo && hi))
        return 0;
    if (at_t0 && t0 > r)
        r = t0;
    else if (at_t1 && t1 < r)
        r = t1;
    out[0] = r;
    return 1;
}

// A level of degree n >= 2 between the samples t0, Z[0 .. nz - 1], t1 (the
// roots of its derivative), on each of which it is monotonic.
int level_roots(const PlyLevel &L, double t0, int at_t0, double t1, int at_t1, const double *Z,
                int nz, double *out)
{
    int count = 0;
    double g = t0;
    double fg = ks_horner1(L.p, L.n, t0);
    if (at_t0 && std::fabs(fg) <= L.d)
        out[count++] = t0;
    bool marked = false;
    for (int i = 0; i <= nz && count <= L.n; ++i) {
        const bool last = i == nz;
        const double h = last ? t1 : Z[i];
        const double fh = ks_horner1(L.p, L.n, h);
        if (marked && !last) {
            // The left sample was a root: this interval holds no other.
            marked = false;
        } else {
            marked = false;
            if (std::fabs(fh) < L.d) {
                if (!last || at_t1) {
                    out[count++] = h;
                    marked = true;
                }
            } else if ((fg > 0 && fh < 0) || (fg < 0 && fh > 0)) {
                ks_horner1_data rec = {L.p, L.n};
                const double z = ks_zeroin(g, h, 0.0, ks_horner1_cb, &rec);
                if (count > 0 && out[count - 1] >= z - L.d)
                    out[count - 1] = (out[count - 1] + z) / 2;
                else
                    out[count++] = z;
            }
        }
        g = h;
        fg = fh;
    }
    return count;
}

} // namespace

extern "C" {

double ks_horner1(const double *c, int deg, double t)
{
    if (deg < 0)
        return 0.0;
    double v = c[deg];
    for (int k = deg - 1; k >= 0; --k)
        v = v * t + c[k];
    return v;
}

int ks_sign_tol(double x, double tol)
{
    if (x > tol)
        return 1;
    if (x < -tol)
        return -1;
    return 0;
}

double ks_Bez_val_ab(const double *b, double t0, double t1, int deg, double t)
{
    if (deg < 0)
        return 0.0;
    if (deg <= kBezValStackDeg) {
        double w[kBezValStackDeg + 1];
        return bez_val(b, t0, t1, deg, t, w);
    }
    size_t bytes;
    double *w = alloc_doubles(static_cast<std::uint64_t>(deg) + 1, &bytes);
    if (!w)
        return std::numeric_limits<double>::quiet_NaN();
    const double v = bez_val(b, t0, t1, deg, t, w);
    free_doubles(&w, bytes);
    return v;
}

double ks_horner1_cb(double t, void *data)
{
    const ks_horner1_data *rec = static_cast<const ks_horner1_data *>(data);
    return ks_horner1(rec->coef, rec->deg, t);
}

double ks_Bez_val_cb(double t, void *data)
{
    const ks_Bez_val_data *rec = static_cast<const ks_Bez_val_data *>(data);
    return ks_Bez_val_ab(rec->coef, rec->t0, rec->t1, rec->deg, t);
}

double ks_horner1_cb_static(double t, void *data)
{
    (void)data;
    if (!g_static_ply.coef)
        return 0.0;
    return ks_horner1(g_static_ply.coef, g_static_ply.deg, t);
}

int ks_ply_norm1(const double *c, double *out, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += std::fabs(c[k]);
    if (s < 1e-20)
        return 1;
    for (int k = 0; k < n; ++k)
        out[k] = c[k] / s;
    return 0;
}

void ks_ply_der(const double *c, int deg, double *out)
{
    for (int k = 0; k < deg; ++k)
        out[k] = (k + 1) * c[k + 1];
}

void ks_Bez_dif(const double *b, int deg, double *out)
{
    for (int k = 0; k < deg; ++k)
        out[k] = b[k + 1] - b[k];
}

double ks_zeroin(double a, double b, double tol, ks_zeroin_fn f, void *data)
{
    const double fa = f(a, data);
    if (std::fabs(fa) < KS_tol_mach)
        return a;
    const double fb = f(b, data);
    if (std::fabs(fb) < KS_tol_mach)
        return b;
    return ks_zeroin2(a, b, fa, fb, tol, f, data);
}

double ks_zeroin2(double a, double b, double fa, double fb, double tol, ks_zeroin_fn f,
                  void *data)
{
    // An infinite or NaN end would keep the bracket from ever shrinking.
    if (!std::isfinite(a) || !std::isfinite(b))
        return std::isfinite(b) ? b : a;
    if (!(tol >= 0.0))
        tol = 0.0;
    const double eps = KS_tol_mach;
    double c = a, fc = fa, d = b - a, e = d;
    bool restart = true;
    for (int step = 0; step < kZeroinMaxSteps; ++step) {
        if (restart) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        // b is the best point so far, c the other end of the bracket.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 2 * eps * std::fabs(b) + tol / 2;
        const double xm = (c - b) / 2;
        if (std::fabs(xm) <= tol1 || fb == 0.0)
            return b;
        if (std::fabs(e) < tol1 || std::fabs(fa) <= std::fabs(fb)) {
            d = e = xm;
        } else {
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                const double qq = fa / fc;
                const double r = fb / fc;
                p = s * (2 * xm * qq * (qq - r) - (b - a) * (r - 1));
                q = (qq - 1) * (r - 1) * (s - 1);
            }
            if (p > 0)
                q = -q;
            else
                p = -p;
            const double e0 = e;
            e = d;
            if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && p < std::fabs(e0 * q / 2))
                d = p / q;
            else
                d = e = xm;
        }
        a = b;
        fa = fb;
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += xm > 0 ? tol1 : -tol1;
        fb = f(b, data);
        // Same signs: c no longer brackets the root.  (Compared as signs, so
        // that an infinite fc still counts.)
        restart = (fb > 0 && fc > 0) || (fb < 0 && fc < 0);
    }
    return b;
}

double ks_ply_zeroin(const double *c, int deg, double a, double b)
{
    g_static_ply.coef = c;
    g_static_ply.deg = deg;
    return ks_zeroin(a, b, 0.0, ks_horner1_cb_static, nullptr);
}

int ks_ply_zero(const double *c, int deg, double t0, int at_t0, double t1, int at_t1,
                double *roots)
{
    if (deg < 0)
        return -1;
    const double eps = KS_tol_mach;
    const double span = std::fabs(t0) + std::fabs(t1);
    const double d = span * (static_cast<double>(deg) + 1) * eps;
    double sum = 0.0;
    for (int k = 0; k <= deg; ++k)
        sum += std::fabs(c[k]);
    if (sum <= d)
        return -1;
    // Leading coefficients below the tolerance after scaling to unit sum do
    // not count; the scratch is sized for the degree that is left.
    int n = deg;
    while (n > 0 && std::fabs(c[n] / sum) < d)
        --n;
    if (n <= 0)
        return 0;
    if (n == 1) {
        const double P[2] = {c[0] / sum, c[1] / sum};
        return linear_root(P, d, t0, at_t0, t1, at_t1, roots);
    }

    // Every level P, P', P'' ... down to a linear one (each scaled to unit
    // sum, its own leading coefficients dropped) is kept, then the roots are
    // found from the bottom up, each level's roots bracketing the next.
    // Levels: n + 1 records; coefficients: at most (n + 1)(n + 2)/2; two root
    // buffers of n + 2.
    const std::uint64_t nn = static_cast<std::uint64_t>(n);
    const std::uint64_t n_coef = tri(nn);
    const std::uint64_t n_roots = nn + 2;
    const std::uint64_t level_doubles =
        ((nn + 1) * sizeof(PlyLevel) + sizeof(double) - 1) / sizeof(double);

    PlyLevel local_levels[kPlyZeroStackDeg + 1];
    double local_coef[(kPlyZeroStackDeg + 1) * (kPlyZeroStackDeg + 2) / 2];
    double local_roots[2 * (kPlyZeroStackDeg + 2)];
    PlyLevel *levels = local_levels;
    double *coef = local_coef;
    double *buf[2] = {local_roots, local_roots + n_roots};
    double *block = nullptr;
    size_t block_bytes = 0;
    if (n > kPlyZeroStackDeg) {
        block = alloc_doubles(level_doubles + n_coef + 2 * n_roots, &block_bytes);
        if (!block)
            return -1;
        levels = reinterpret_cast<PlyLevel *>(block);
        coef = block + level_doubles;
        buf[0] = coef + n_coef;
        buf[1] = buf[0] + n_roots;
    }

    levels[0].p = coef;
    levels[0].n = n;
    levels[0].d = d;
    for (int k = 0; k <= n; ++k)
        coef[k] = c[k] / sum;
    double *next = coef + n + 1;

    // Build down; j ends at the lowest level of degree >= 2, count holds the
    // roots of the level below it, in buf[(j + 1) & 1].
    int j = 0;
    int count = 0;
    for (;;) {
        const PlyLevel &up = levels[j];
        const int m = up.n - 1;
        double *D = next;
        ks_ply_der(up.p, up.n, D);
        const double dd = span * static_cast<double>(up.n) * eps;
        double s = 0.0;
        for (int k = 0; k <= m; ++k)
            s += std::fabs(D[k]);
        if (s <= dd) {
            // A vanishing derivative: the level above finds nothing.  (The
            // leading coefficient kept above bounds the derivative's sum
            // from below, so only an interval [0, 0], where nothing is
            // dropped, or non-finite input gets here.)
            count = 0;
            --j;
            break;
        }
        for (int k = 0; k <= m; ++k)
            D[k] /= s;
        int mk = m;
        while (mk > 0 && std::fabs(D[mk]) < dd)
            --mk;
        double *below = buf[(j + 1) & 1];
        if (mk <= 0) {
            count = 0;
            break;
        }
        if (mk == 1) {
            count = linear_root(D, dd, t0, 0, t1, 0, below);
            break;
        }
        ++j;
        levels[j].p = D;
        levels[j].n = mk;
        levels[j].d = dd;
        next = D + m + 1;
    }

    // Up again: level k's roots go to buf[k & 1], the top's to roots.
    for (int k = j; k >= 0; --k) {
        const double *Z = buf[(k + 1) & 1];
        double *out = k == 0 ? roots : buf[k & 1];
        if (k == 0)
            count = level_roots(levels[0], t0, at_t0, t1, at_t1, Z, count, out);
        else
            count = level_roots(levels[k], t0, 0, t1, 0, Z, count, out);
    }
    if (j < 0)
        count = 0;

    free_doubles(&block, block_bytes);
    return count;
}

int ks_ply_zero_x(const double *c, int deg, double t0, int at_t0, double t1, int at_t1,
                  double *roots)
{
    if (deg < 0)
        return -1;
    // The derivative table D0 = P, D1, ..., D(deg) packed row after row
    // ((deg + 1)(deg + 2)/2 doubles), then two root buffers of deg + 2.
    const std::uint64_t nn = static_cast<std::uint64_t>(deg);
    const std::uint64_t n_table = tri(nn);
    const std::uint64_t n_roots = nn + 2;
    double local[(kPlyZeroXStackDeg + 1) * (kPlyZeroXStackDeg + 2) / 2 +
                 2 * (kPlyZeroXStackDeg + 2)];
    double *block = local;
    double *heap = nullptr;
    size_t heap_bytes = 0;
    if (deg > kPlyZeroXStackDeg) {
        heap = alloc_doubles(n_table + 2 * n_roots, &heap_bytes);
        if (!heap)
            return -1;
        block = heap;
    }
    double *table = block;
    double *prev = block + n_table;
    double *cur = prev + n_roots;

    if (ks_ply_norm1(c, table, deg + 1) != 0) {
        free_doubles(&heap, heap_bytes);
        return -1;
    }
    const double eps = KS_tol_mach;
    const double eps10 = KS_tol_mach10;
    int n = deg;
    while (n > 0 && std::fabs(table[n]) <= eps)
        --n;
    if (n == 0) {
        free_doubles(&heap, heap_bytes);
        return 0;
    }

    // D(k) of degree n - k starts at row[k].
    double *row = table;
    for (int k = 1; k < n; ++k) {
        double *nextrow = row + (n - k + 2);
        ks_ply_der(row, n - k + 1, nextrow);
        row = nextrow;
    }

    // The static record is the caller's too: keep what it held.
    const ks_horner1_data saved = g_static_ply;
    const double e = (std::fabs(t0) + std::fabs(t1)) * eps10;
    int nprev = 0;
    const double *Q = nullptr;
    for (int g = 1; g <= n; ++g) {
        // D(n - g) has degree g; its row starts after the rows of degrees
        // n .. g + 1.
        const std::uint64_t skip = tri(static_cast<std::uint64_t>(n)) -
                                   tri(static_cast<std::uint64_t>(g));
        Q = table + skip;
        int ncur = 0;
        int h = ks_sign_tol(ks_horner1(Q, g, t0), 0.0);
        double l = t0;
        for (int i = 0; i <= nprev; ++i) {
            const bool last = i == nprev;
            const double m = last ? t1 : prev[i];
            const int o = ks_sign_tol(ks_horner1(Q, g, m), last ? 0.0 : eps10);
            if (h != 0) {
                bool found = false;
                double r = 0.0;
                if (o == 0) {
                    r = m;
                    found = true;
                } else if (o != h) {
                    r = ks_ply_zeroin(Q, g, l, m);
                    found = true;
                }
                if (found && !(i == 0 && std::fabs(r - t0) < e))
                    cur[ncur++] = r;
            }
            h = o;
            l = m;
        }
        if (ncur > 0 && std::fabs(t1 - cur[ncur - 1]) < e)
            --ncur;
        double *t = prev;
        prev = cur;
        cur = t;
        nprev = ncur;
    }
    g_static_ply = saved;

    // Q is P itself now.
    int count = 0;
    const double p0 = ks_horner1(Q, n, t0);
    if (at_t0 && std::fabs(p0) <= eps10 &&
        (nprev == 0 || std::fabs(ks_horner1(Q, n, (t0 + prev[0]) / 2)) > std::fabs(p0)))
        roots[count++] = t0;
    for (int i = 0; i < nprev; ++i)
        roots[count++] = prev[i];
    const double p1 = ks_horner1(Q, n, t1);
    if (at_t1 && std::fabs(p1) <= eps10 &&
        (nprev == 0 || std::fabs(ks_horner1(Q, n, (prev[nprev - 1] + t1) / 2)) > std::fabs(p1)))
        roots[count++] = t1;

    free_doubles(&heap, heap_bytes);
    return count;
}

int ks_q_ply_zero(const double *c, int deg, double t)
{
    if (deg < 0)
        return 0;
    const double tk = KS_tol_knot;
    double local[kPlyZeroXStackDeg + 2];
    double *roots = local;
    size_t bytes = 0;
    double *heap = nullptr;
    if (deg > kPlyZeroXStackDeg) {
        heap = alloc_doubles(static_cast<std::uint64_t>(deg) + 2, &bytes);
        if (!heap)
            return 0;
        roots = heap;
    }
    const int n = ks_ply_zero_x(c, deg, t - 2 * tk, 1, t + 2 * tk, 1, roots);
    int hit = 0;
    for (int i = 0; i < n && !hit; ++i)
        if (std::fabs(roots[i] - t) < tk)
            hit = 1;
    free_doubles(&heap, bytes);
    return hit;
}

int ks_Bez_zero(const double *b, int deg, double t0, int at_t0, double t1, int at_t1,
                double *roots)
{
    if (deg < 0)
        return 0;
    // The difference table (level k: deg + 1 - k ordinates, packed row after
    // row), two root buffers of deg + 2 and a de Casteljau work area.
    const std::uint64_t nn = static_cast<std::uint64_t>(deg);
    const std::uint64_t n_table = tri(nn);
    const std::uint64_t n_roots = nn + 2;
    const std::uint64_t n_work = nn + 1;
    double local[(kBezZeroStackDeg + 1) * (kBezZeroStackDeg + 2) / 2 +
                 3 * (kBezZeroStackDeg + 2)];
    double *block = local;
    double *heap = nullptr;
    size_t heap_bytes = 0;
    if (deg > kBezZeroStackDeg) {
        heap = alloc_doubles(n_table + 2 * n_roots + n_work, &heap_bytes);
        if (!heap)
            return -1;
        block = heap;
    }
    double *table = block;
    double *prev = block + n_table;
    double *cur = prev + n_roots;
    double *work = cur + n_roots;

    for (int k = 0; k <= deg; ++k)
        table[k] = b[k];
    double *row = table;
    for (int k = 1; k <= deg; ++k) {
        double *nextrow = row + (deg - k + 2);
        ks_Bez_dif(row, deg - k + 1, nextrow);
        row = nextrow;
    }

    const double eps10 = KS_tol_mach10;
    int nprev = 0;
    for (int g = 1; g <= deg; ++g) {
        const std::uint64_t skip = tri(nn) - tri(static_cast<std::uint64_t>(g));
        BezLevel L = {table + skip, t0, t1, g, work};
        int ncur = 0;
        bool at_end = false;
        int h = ks_sign_tol(bez_val(L.coef, t0, t1, g, t0, work), eps10);
        double l = t0;
        for (int i = 0; i <= nprev; ++i) {
            const bool last = i == nprev;
            const double m = last ? t1 : prev[i];
            const int o = ks_sign_tol(bez_val(L.coef, t0, t1, g, m, work), eps10);
            if (h != 0) {
                if (o == 0) {
                    cur[ncur++] = m;
                    at_end = last;
                } else if (o != h) {
                    cur[ncur++] = ks_zeroin(l, m, 0.0, bez_level_cb, &L);
                }
            }
            h = o;
            l = m;
        }
        // A root on t1 is the next level's sample anyway; the output adds it
        // from the end flag.
        if (at_end)
            --ncur;
        double *t = prev;
        prev = cur;
        cur = t;
        nprev = ncur;
    }

    const std::uint64_t room = nn + 1;
    std::uint64_t count = 0;
    if (at_t0 && ks_sign_tol(bez_val(table, t0, t1, deg, t0, work), eps10) == 0)
        roots[count++] = t0;
    for (int i = 0; i < nprev && count < room; ++i)
        roots[count++] = prev[i];
    // With degree 0 and a zero ordinate both ends would ask for a place: the
    // room of deg + 1 values holds only t0.
    if (at_t1 && count < room && ks_sign_tol(bez_val(table, t0, t1, deg, t1, work), eps10) == 0)
        roots[count++] = t1;

    free_doubles(&heap, heap_bytes);
    return static_cast<int>(count);
}

} // extern "C"
