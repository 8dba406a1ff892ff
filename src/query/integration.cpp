// Romberg integration in one variable.
#include "query/integration.h"

#include <cmath>

#include "object/core/tolerance.h"

namespace {

constexpr int kMaxRows = 20;

} // namespace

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

} // extern "C"
