// Binomial coefficients for inner loops: the small ones from a table built
// at compile time (the same exact integers ks_binom gives), larger ones from
// ks_binom.  C++ only, not exported.
#ifndef KS_NUMERICS_BINOMIAL_INTERNAL_H
#define KS_NUMERICS_BINOMIAL_INTERNAL_H

#include "numerics/scalar.h"

namespace ks {

constexpr int kBinomTableRows = 16;

struct binom_table {
    double c[kBinomTableRows + 1][kBinomTableRows + 1];
    constexpr binom_table() : c{}
    {
        for (int n = 0; n <= kBinomTableRows; ++n) {
            c[n][0] = 1.0;
            for (int k = 1; k <= n; ++k)
                c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0.0);
        }
    }
};

inline constexpr binom_table kBinomTable{};

inline double binom(int n, int k)
{
    return n <= kBinomTableRows ? kBinomTable.c[n][k] : ks_binom(n, k);
}

// Falling factorials k! / (k - p)!, 0 <= p <= k <= kFallingMax: exact
// integers, made at compile time.
constexpr int kFallingMax = 8;

struct falling_table {
    double f[kFallingMax + 1][kFallingMax + 1];
    constexpr falling_table() : f{}
    {
        for (int k = 0; k <= kFallingMax; ++k)
            for (int p = 0; p <= k; ++p) {
                double v = 1.0;
                for (int i = 0; i < p; ++i)
                    v *= static_cast<double>(k - i);
                f[k][p] = v;
            }
    }
};

inline constexpr falling_table kFallingTable{};

inline double falling(int k, int p) { return kFallingTable.f[k][p]; }

} // namespace ks

#endif
