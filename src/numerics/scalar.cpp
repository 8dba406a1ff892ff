#include "numerics/scalar.h"

#include <cmath>
#include <cstdint>

#include "core/tolerance.h"

namespace {

constexpr double kUnsetParam = 1e15;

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
