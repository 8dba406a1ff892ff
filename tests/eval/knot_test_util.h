// Chains of splines read back, the layout rules of a knot chain, and an
// independent de Boor evaluator, for the tests of knot insertion, removal and
// knot vectors (the splines themselves come from make_spline).
#pragma once

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace knottest {

inline ks_cnode *first(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

inline std::vector<double> knots(const ks_spline *bs)
{
    std::vector<double> out;
    for (const ks_cnode *c = first(bs); c; c = c->next)
        out.push_back(c->t ? *c->t : NAN);
    return out;
}

// Control points from node0 on, in storage form.
inline std::vector<double> points(const ks_spline *bs)
{
    std::vector<double> out;
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        for (int e = 0; e < dimh; ++e)
            out.push_back(c->Pw ? c->Pw[e] : NAN);
    return out;
}

// Which nodes share their predecessor's double.
inline std::vector<bool> sharing(const ks_spline *bs)
{
    std::vector<bool> out;
    for (const ks_cnode *c = first(bs); c; c = c->next)
        out.push_back(c->prev && c->t && c->prev->t == c->t);
    return out;
}

// The rules of a chain: n + 2m - 1 nodes with node0 m - 1 from the start
// and noden n after node0; control points exactly from node0 on; every node
// a knot; values never falling; equal neighbouring values in one double and
// every double held by one run of nodes.
inline ::testing::AssertionResult layout_ok(const ks_spline *bs)
{
    const int m = bs->m;
    const int n = bs->n;
    int index = 0;
    int i0 = -1;
    int in = -1;
    std::set<const double *> seen;
    const double *prev_t = nullptr;
    for (const ks_cnode *c = first(bs); c; c = c->next, ++index) {
        if (c->next && c->next->prev != c)
            return ::testing::AssertionFailure() << "broken back link at " << index;
        if (c == bs->node0)
            i0 = index;
        if (c == bs->noden)
            in = index;
        const bool before0 = i0 < 0;
        if (before0 != (c->Pw == nullptr))
            return ::testing::AssertionFailure() << "control point rule broken at " << index;
        if (!c->t)
            return ::testing::AssertionFailure() << "no knot at " << index;
        if (c->t != prev_t) {
            if (seen.count(c->t))
                return ::testing::AssertionFailure() << "double shared across runs at " << index;
            seen.insert(c->t);
        }
        if (c->prev) {
            if (*c->t < *c->prev->t)
                return ::testing::AssertionFailure() << "knots fall at " << index;
            if (*c->t == *c->prev->t && c->t != c->prev->t)
                return ::testing::AssertionFailure() << "equal knots in two doubles at " << index;
        }
        prev_t = c->t;
    }
    if (index != n + 2 * m - 1)
        return ::testing::AssertionFailure() << index << " nodes for n " << n << ", m " << m;
    if (i0 != m - 1 || in != i0 + n)
        return ::testing::AssertionFailure() << "node0 at " << i0 << ", noden at " << in;
    return ::testing::AssertionSuccess();
}

// De Boor's algorithm on the stored knots and control points, in
// homogeneous form; the Euclidean point (dim doubles).  t is clamped to the
// domain; at a knot the span to the right is used (the last non-empty one
// at the end).
inline std::vector<double> eval(const ks_spline *bs, double t)
{
    const int m = bs->m;
    const int n = bs->n;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);
    const std::vector<double> K = knots(bs);
    auto u = [&](int i) { return K[static_cast<size_t>(i + m - 1)]; };
    std::vector<std::vector<double>> P;
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        std::vector<double> h(c->Pw, c->Pw + dimh);
        if (bs->rat == 1)
            for (int e = 0; e < dim; ++e)
                h[e] *= h[dim];
        P.push_back(h);
    }
    if (t < u(0))
        t = u(0);
    if (t > u(n))
        t = u(n);
    int j = -1;
    for (int k = 0; k < n; ++k)
        if (u(k) <= t && u(k) < u(k + 1))
            j = k;
    std::vector<std::vector<double>> d(P.begin() + j, P.begin() + j + m + 1);
    for (int r = 1; r <= m; ++r)
        for (int l = m; l >= r; --l) {
            const double lo = u(j + l - m);
            const double hi = u(j + l + 1 - r);
            const double a = (t - lo) / (hi - lo);
            for (int e = 0; e < dimh; ++e)
                d[l][e] = (1.0 - a) * d[l - 1][e] + a * d[l][e];
        }
    std::vector<double> out(d[m].begin(), d[m].begin() + dim);
    if (bs->rat)
        for (double &x : out)
            x /= d[m][dim];
    return out;
}

// Largest distance between a's and b's points over count + 1 parameters
// evenly spread over [lo, hi].
inline double max_gap(const ks_spline *a, const ks_spline *b, double lo, double hi, int count = 64)
{
    double worst = 0.0;
    for (int i = 0; i <= count; ++i) {
        const double t = lo + (hi - lo) * i / count;
        const std::vector<double> p = eval(a, t);
        const std::vector<double> q = eval(b, t);
        double s = 0.0;
        for (size_t e = 0; e < p.size(); ++e)
            s += (p[e] - q[e]) * (p[e] - q[e]);
        worst = std::fmax(worst, std::sqrt(s));
    }
    return worst;
}

} // namespace knottest
