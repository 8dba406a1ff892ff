// The closest-point benchmark's curve and points: a clamped cubic through 20
// seeded random control points in 3-D (knots 0 .. 17) and 10^5 seeded
// random points around it.  The benchmark (bench/closest_point_bench.cpp)
// builds the same set from the same seed; the test checks every query.
#pragma once

#include <random>
#include <vector>

#include "object/model/attributes.h"
#include "object/spline/spline_record.h"

namespace cls_bench {

constexpr unsigned kSeed = 61010u;
constexpr int kQueries = 100000;

inline ks_spline *cubic20(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> coord(0.0, 10.0);
    const int m = 3, n = 17;
    ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, m, n, 0, 0);
    ks_cnode *c = bs->node0;
    for (int i = 1; i < m; ++i)
        c = c->prev;
    // Stored knots 0, 0, 0, 1, .., 16, 17, 17, 17.
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= n; ++i)
        knots.push_back(i);
    knots.push_back(n);
    knots.push_back(n);
    ks_cnode *prev = nullptr;
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (prev && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, prev);
        else
            ks_cnode_bld_t(c, knots[i]);
        prev = c;
    }
    c = bs->node0;
    for (int i = 0; i < n + m; ++i, c = c->next)
        for (int e = 0; e < 3; ++e)
            c->Pw[e] = coord(rng);
    ks_set_form_bs_value(bs, 0);
    return bs;
}

// Query points in [-2, 12]^3, drawn after the control points.
inline std::vector<double> queries(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> coord(-2.0, 12.0);
    std::vector<double> P(static_cast<size_t>(kQueries) * 3);
    for (double &x : P)
        x = coord(rng);
    return P;
}

} // namespace cls_bench
