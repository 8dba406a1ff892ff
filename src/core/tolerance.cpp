/*
 * Defines the tolerance globals and the binomial table's storage, and fills both in ks_init_glob.
 * Until that has run, the tolerances are zero and the row pointers null, so it must come before
 * any use of either. A later call overwrites whatever a host has set.
 */
#include "core/tolerance.h"

#include <cmath>

#include "core/binomial.h"

extern "C" {

double KS_tol_mach = 0.0;
double KS_tol_mach2 = 0.0;
double KS_tol_mach10 = 0.0;
double KS_tol_machsqrt = 0.0;
double KS_tol_dist = 0.0;
double KS_tol_dist2 = 0.0;
double KS_tol_dist10 = 0.0;
double KS_tol_knot = 0.0;
double KS_tol_knot2 = 0.0;
double KS_tol_ortho = 0.0;
double KS_tol_ortho2 = 0.0;
double KS_tol_parall = 0.0;
double KS_tol_cfit = 0.0;

double *KS_binom[KS_BINOM_ROWS] = {};

} // extern "C"

namespace {

// Rows 0..65 one after another: 66 * 67 / 2 doubles.
double g_binom_block[KS_BINOM_ROWS * (KS_BINOM_ROWS + 1) / 2];

void build_binom_rows()
{
    // Row n takes n + 1 doubles, so row 2 starts at offset 3 and row 65 ends at 2211, the size of
    // the block.
    double *row = g_binom_block;
    for (int n = 0; n < KS_BINOM_ROWS; ++n) {
        KS_binom[n] = row;
        row[0] = 1.0;
        row[n] = 1.0;
        for (int k = 1; k < n; ++k)
            row[k] = KS_binom[n - 1][k - 1] + KS_binom[n - 1][k];
        row += n + 1;
    }
}

} // namespace

extern "C" void ks_init_glob(void)
{
    build_binom_rows();
    ks_binom_init();

    // Evaluated at run time from the base values, so derived tolerances carry
    // the rounding of double arithmetic (10 * 1e-6 is one ulp below 1e-5).
    const double mach = std::ldexp(1.0, -52);
    const double dist = 1e-6;
    const double knot = 1e-10;
    // Half a degree in radians, as std::sin and std::cos expect.
    const double half_degree = 0.008726646259971648;

    KS_tol_mach = mach;
    KS_tol_mach2 = mach * mach;
    KS_tol_mach10 = 10.0 * mach;
    KS_tol_machsqrt = std::sqrt(mach);
    KS_tol_dist = dist;
    KS_tol_dist2 = 1e-12;
    KS_tol_dist10 = 10.0 * KS_tol_dist;
    KS_tol_knot = knot;
    KS_tol_knot2 = KS_tol_knot * KS_tol_knot;
    KS_tol_ortho = std::sin(half_degree);
    KS_tol_ortho2 = KS_tol_ortho * KS_tol_ortho;
    KS_tol_parall = std::cos(half_degree);
    KS_tol_cfit = 0.01;
}
