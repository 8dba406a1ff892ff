#include "numerics/scalar.h"

#include <cmath>
#include <cstdint>

#include "object/core/tolerance.h"

namespace {

constexpr double kUnsetParam = 1e15;

// Cache of (n over k) for odd n = 7, 9, ..., 51 (row (n - 7) / 2) and
// k = 3 ... 25 (column k - 3): the coefficients rational derivative code asks
// for most.  Below k = 3 a closed form is cheaper; even n is the sum of two
// cached entries.  An entry of exactly 0 is not yet computed.
constexpr int kCacheRows = 23;
constexpr int kCacheCols = 23;
constexpr int kCacheMaxN = 51;
constexpr int kRecursiveMaxN = 52;
double g_binom_cache[kCacheRows][kCacheCols];

std::uint64_t gcd_u64(std::uint64_t a, std::uint64_t b)
{
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// (n over k) for 3 <= k <= n / 2, by the running product
// C(n - k + i, i) = C(n - k + i - 1, i - 1) (n - k + i) / i.  It runs in
// exact 64-bit integers while the value fits, cancelling the common factor
// of the running value and i first so that each step divides exactly; past
// 2^64 it goes on in doubles.  Linear in k, where a Pascal recursion without
// cache would double its cost with every row.
double binom_product(int n, int k)
{
    const std::uint64_t base = static_cast<std::uint64_t>(n - k);
    std::uint64_t r = 1;
    int i = 1;
    for (; i <= k; ++i) {
        const std::uint64_t ii = static_cast<std::uint64_t>(i);
        const std::uint64_t g = gcd_u64(r, ii);
        const std::uint64_t r1 = r / g;
        const std::uint64_t num = (base + ii) / (ii / g);
        std::uint64_t next;
        if (__builtin_mul_overflow(r1, num, &next)) {
            double d = static_cast<double>(r1) * static_cast<double>(num);
            for (++i; i <= k; ++i)
                d = d * static_cast<double>(base + static_cast<std::uint64_t>(i)) / i;
            return d;
        }
        r = next;
    }
    return static_cast<double>(r);
}

} // namespace

extern "C" {

double ks_pow(double x, int n)
{
    const unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    if (m == 0)
        return 1.0;
    double p;
    switch (m) {
    case 1:
        p = x;
        break;
    case 2:
        p = x * x;
        break;
    case 3:
        p = x * x * x;
        break;
    case 4: {
        const double x2 = x * x;
        p = x2 * x2;
        break;
    }
    case 5: {
        const double x2 = x * x;
        p = x2 * x2 * x;
        break;
    }
    case 6: {
        const double x3 = x * x * x;
        p = x3 * x3;
        break;
    }
    case 7: {
        const double x3 = x * x * x;
        p = x3 * x3 * x;
        break;
    }
    default: {
        // pw[j] = x^(2^j) for every 2^j <= m; then the binary digits of m
        // from the top down.
        double pw[32];
        pw[0] = x;
        int top = 0;
        while ((std::uint64_t{1} << (top + 1)) <= m) {
            pw[top + 1] = pw[top] * pw[top];
            ++top;
        }
        p = pw[top];
        std::uint64_t rest = m - (std::uint64_t{1} << top);
        for (int j = top - 1; j >= 0; --j) {
            const std::uint64_t bit = std::uint64_t{1} << j;
            if (bit <= rest) {
                p *= pw[j];
                rest -= bit;
            }
        }
        break;
    }
    }
    return n < 0 ? 1.0 / p : p;
}

double ks_fn_rlimit(double x, double lo, double hi)
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

int ks_fn_rtrim(double *x, double lo, double hi)
{
    if (*x <= lo) {
        *x = lo;
        return -1;
    }
    if (*x >= hi) {
        *x = hi;
        return 1;
    }
    return 0;
}

double ks_fn_rmod(double x, double a, double b)
{
    if (a <= x && x < b)
        return x;
    const double r = std::fmod(x - a, b - a);
    return r < 0.0 ? r + b : r + a;
}

double ks_v_mod(double x, double p)
{
    const double r = std::fmod(x, p);
    // A whole number of periods beyond the first lands on the period's end,
    // not its start; the first period itself still wraps to 0.
    if (r == 0.0 && ((x > p && p > 0.0) || (x < p && p < 0.0)))
        return p;
    return r;
}

void ks_period_shift(double a, double b, double *t)
{
    if (a <= *t && *t <= b)
        return;
    double r = ks_fn_rmod(*t, a, b);
    // A value from beyond the end that wraps onto the start is taken as the
    // end, where it came from.
    if (*t >= b && r - a <= (b - a) * KS_tol_mach)
        r = b;
    *t = r;
}

int ks_01_to_ab(double a, double b, double *t)
{
    if (t == nullptr || *t == kUnsetParam)
        return 1;
    *t = (1.0 - *t) * a + *t * b;
    return 0;
}

double ks_binom(int n, int k)
{
    if (k < 0 || k > n)
        return 0.0;
    if (k > n / 2)
        k = n - k;
    if (k == 0)
        return 1.0;
    if (k == 1)
        return static_cast<double>(n);
    if (k == 2)
        return (static_cast<double>(n) - 1.0) * static_cast<double>(n) / 2.0;
    if (n > kRecursiveMaxN)
        return binom_product(n, k);
    if (n % 2 == 0)
        return ks_binom(n - 1, k - 1) + ks_binom(n - 1, k);
    // Odd n <= 51 with 3 <= k <= n / 2, hence 7 <= n and k <= 25.
    double &entry = g_binom_cache[(n - 7) / 2][k - 3];
    if (entry == 0.0)
        entry = ks_binom(n - 1, k - 1) + ks_binom(n - 1, k);
    return entry;
}

void ks_binom_init(void)
{
    for (int k = 0; k <= kCacheMaxN; ++k)
        for (int n = 0; n <= kCacheMaxN; ++n)
            (void)ks_binom(n, k);
}

int ks_V_find_span(int *i, double t, const double *B, int n)
{
    if (n < 1) {
        *i = 0;
        return 0;
    }
    if (t < B[1]) {
        *i = 0;
        return t < B[0] ? -1 : 0;
    }
    if (t >= B[n - 1]) {
        *i = n - 1;
        return t > B[n] ? 1 : 0;
    }
    // Largest index with B[index] <= t; B[lo] <= t < B[hi + 1] throughout.
    int lo = 0;
    int hi = n - 1;
    int mid = n / 2;
    while (lo < hi) {
        if (B[mid] > t)
            hi = mid - 1;
        else
            lo = mid;
        mid = (lo + hi + 1) / 2;
    }
    *i = mid;
    return 0;
}

} // extern "C"

namespace {

// One ascending input list of ks_merge_sorted_arrays: its current value and
// the index of the value that advancing takes next.
struct merge_cursor {
    const double *v;
    int count;
    int cur;
    int next;

    bool has_value() const { return cur < count; }
    double value() const { return v[cur]; }

    // Takes the next value and passes over every following value within tol
    // of it: near-duplicates of one list stand for one parameter.
    void advance(double tol)
    {
        cur = next;
        if (cur >= count)
            return;
        next = cur + 1;
        while (next < count && v[next] - v[cur] <= tol)
            ++next;
    }

    // Writes the current value and everything after the passed-over ones.
    int copy_rest(double *out) const
    {
        int m = 0;
        if (!has_value())
            return 0;
        out[m++] = v[cur];
        for (int j = next; j < count; ++j)
            out[m++] = v[j];
        return m;
    }
};

} // namespace

extern "C" int ks_merge_sorted_arrays(double tol, const double *A, int na, const double *B,
                                      int nb, double *out)
{
    if (na < 1) {
        if (nb < 1)
            return 0;
        for (int j = 0; j < nb; ++j)
            out[j] = B[j];
        return nb;
    }
    if (nb < 1) {
        for (int j = 0; j < na; ++j)
            out[j] = A[j];
        return na;
    }
    merge_cursor a{A, na, 0, 1};
    merge_cursor b{B, nb, 0, 1};
    int m = 0;
    while (a.has_value() && b.has_value()) {
        const double x = a.value();
        const double y = b.value();
        if (x < y - tol) {
            out[m++] = x;
            a.advance(tol);
        } else if (y < x - tol) {
            out[m++] = y;
            b.advance(tol);
        } else {
            out[m++] = (x + y) / 2.0;
            a.advance(tol);
            b.advance(tol);
        }
    }
    m += a.has_value() ? a.copy_rest(out + m) : b.copy_rest(out + m);
    return m;
}
