#include "core/binomial.h"

#include <cstdint>

namespace {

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

} // extern "C"
