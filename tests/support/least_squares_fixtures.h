// Small builders shared by the tests of the least-squares system: an owning
// pointer to a system, a fixed system over an object, clamped cubic knots,
// and derivatives from the recursive basis definition as an independent
// truth.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cox_de_boor.h"
#include "least_squares/least_squares.h"
#include "surface_fixtures.h"

struct MvlsDeleter {
    void operator()(ks_mvls *s) const
    {
        int e;
        ks_mvls_db(&s, &e);
    }
};
using MvlsPtr = std::unique_ptr<ks_mvls, MvlsDeleter>;

// The system over ob in the given model, fixed.
inline MvlsPtr fixed(ks_ob *ob, int model)
{
    int e = -1;
    MvlsPtr sys(ks_mvls_ob(ob, model, &e));
    ks_mvls_fix(sys.get(), &e);
    EXPECT_EQ(e, 0);
    return sys;
}

// Clamped cubic knots 0 .. spans.
inline std::vector<double> cubic_knots(int spans)
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= spans; ++i)
        k.push_back(i);
    k.insert(k.end(), {double(spans), double(spans)});
    return k;
}

// Derivative of order k of basis function i of degree p.
inline double dN(const CoxDeBoor &b, int i, int p, int k, double x)
{
    if (k == 0)
        return b.N(i, p, x);
    double v = 0.0;
    const double d1 = b.t[i + p] - b.t[i], d2 = b.t[i + p + 1] - b.t[i + 1];
    if (d1 > 0)
        v += p / d1 * dN(b, i, p - 1, k - 1, x);
    if (d2 > 0)
        v -= p / d2 * dN(b, i + 1, p - 1, k - 1, x);
    return v;
}

// The (du, dv) partial of a non-rational surface.
inline std::vector<double> sderiv(const ks_surface *s, int du, int dv, double u, double v)
{
    const CoxDeBoor bu(srftest::u_knots(s), s->mu), bv(srftest::v_knots(s), s->mv);
    std::vector<double> out(s->dim, 0.0);
    for (int i = 0; i < s->nu + s->mu; ++i)
        for (int j = 0; j < s->nv + s->mv; ++j) {
            const double f = dN(bu, i, s->mu, du, u) * dN(bv, j, s->mv, dv, v);
            const double *P = srftest::control_point(s, i, j);
            for (int c = 0; c < s->dim; ++c)
                out[c] += f * P[c];
        }
    return out;
}
