// The surface closest-point benchmark's surfaces and points: a clamped
// bicubic over 8 x 8 seeded random control points (a height field over a
// jittered grid, knots 0 .. 5) and the exact NURBS torus of radii 3 and 1,
// each with 10^5 seeded random points around it.  The benchmark
// (bench/surface_closest_point_bench.cpp) builds the same sets from the same
// seed; the query test checks every answer against a brute-force search.
#pragma once

#include <random>
#include <vector>

#include "../support/analytic_surfaces.h"
#include "../support/surface_fixtures.h"

namespace scls_bench {

constexpr unsigned kSeed = 61020u;
constexpr int kQueries = 100000;

inline SurfacePtr bicubic8(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> jitter(-0.3, 0.3), height(-2.0, 2.0);
    std::vector<double> pts;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            pts.insert(pts.end(), {i + jitter(rng), j + jitter(rng), height(rng)});
    const std::vector<double> k = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    return srftest::surface(3, 3, 3, k, k, pts);
}

// Points in [-2, 9]^2 x [-4, 4], reaching beyond every edge of the
// bicubic, drawn after its control points.
inline std::vector<double> bicubic_queries(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> xy(-2.0, 9.0), z(-4.0, 4.0);
    std::vector<double> P(static_cast<size_t>(kQueries) * 3);
    for (size_t i = 0; i < P.size(); i += 3) {
        P[i] = xy(rng);
        P[i + 1] = xy(rng);
        P[i + 2] = z(rng);
    }
    return P;
}

inline SurfacePtr torus() { return anasrf::torus(3.0, 1.0); }

// Points in [-5, 5]^2 x [-2.5, 2.5]; every tenth lies within 10^-3 of the
// axis, where every point of the inner equator is nearly as near.
inline std::vector<double> torus_queries(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> xy(-5.0, 5.0), z(-2.5, 2.5), axis(-1e-3, 1e-3);
    std::vector<double> P(static_cast<size_t>(kQueries) * 3);
    for (size_t i = 0; i < P.size(); i += 3) {
        const bool near_axis = (i / 3) % 10 == 0;
        P[i] = near_axis ? axis(rng) : xy(rng);
        P[i + 1] = near_axis ? axis(rng) : xy(rng);
        P[i + 2] = z(rng);
    }
    return P;
}

} // namespace scls_bench
