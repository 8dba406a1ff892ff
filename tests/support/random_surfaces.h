// Random B-spline surfaces for the surface tests: random knot spacing
// (optionally one double interior knot in each direction), random control
// points in [-1, 1]^dim and random weights in [0.5, 2] when rational.
#pragma once

#include <random>
#include <vector>

#include "surface_fixtures.h"

namespace srftest {

struct RandomShape {
    int mu, mv, nu, nv;
    int ratu, ratv;   // storage flags: 0, 1 or -1
    bool double_knot; // one interior knot of multiplicity 2 in each direction
    bool clamped;     // end knots of full multiplicity
};

inline std::vector<double> random_knots(std::mt19937 &rng, int m, int n, bool double_knot,
                                        bool clamped)
{
    std::uniform_real_distribution<double> step(0.3, 1.2);
    const int count = n + 2 * m - 1;
    std::vector<double> k(static_cast<size_t>(count));
    k[0] = -1.0 + step(rng);
    for (int i = 1; i < count; ++i)
        k[static_cast<size_t>(i)] = k[static_cast<size_t>(i) - 1] + step(rng);
    if (clamped)
        for (int i = 0; i < m - 1; ++i) {
            k[static_cast<size_t>(i)] = k[static_cast<size_t>(m) - 1];
            k[static_cast<size_t>(count - 1 - i)] = k[static_cast<size_t>(count - m)];
        }
    // Domain knots sit at indices m-1 .. n+m-1; double the one after the
    // first interior knot when there is room.
    if (double_knot && n >= 3)
        k[static_cast<size_t>(m + 1)] = k[static_cast<size_t>(m)];
    return k;
}

inline SurfacePtr random_surface(const RandomShape &s, unsigned seed, int dim = 3)
{
    std::mt19937 rng(seed);
    const std::vector<double> uk = random_knots(rng, s.mu, s.nu, s.double_knot, s.clamped);
    const std::vector<double> vk = random_knots(rng, s.mv, s.nv, s.double_knot, s.clamped);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), weight(0.5, 2.0);
    std::vector<double> pts;
    const bool rational = s.ratu || s.ratv;
    const bool homogeneous = s.ratu == -1 || s.ratv == -1;
    for (int j = 0; j < s.nv + s.mv; ++j)
        for (int i = 0; i < s.nu + s.mu; ++i) {
            const double w = rational ? weight(rng) : 1.0;
            for (int e = 0; e < dim; ++e)
                pts.push_back(homogeneous ? coord(rng) * w : coord(rng));
            if (rational)
                pts.push_back(w);
        }
    return surface(dim, s.mu, s.mv, uk, vk, pts, s.ratu, s.ratv);
}

} // namespace srftest
