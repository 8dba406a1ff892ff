// The surfaces the zero-set benchmark times and the zero-set tests check:
// a wavy bicubic over 20 x 20 spans with its plane section and its parallel
// silhouette.
#pragma once

#include <cmath>
#include <vector>

#include "../support/surface_fixtures.h"

namespace zs_bench {

constexpr double kFtol = 1e-3;
constexpr int kSpans = 20;

// A height field over [0, 20]^2 (clamped uniform knots, control points on
// the integer grid, heights 0.8 sin(0.7 i) cos(0.5 j)).
inline SurfacePtr wavy_bicubic()
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= kSpans; ++i)
        k.push_back(i);
    k.push_back(kSpans);
    k.push_back(kSpans);
    std::vector<double> pts;
    for (int j = 0; j < kSpans + 3; ++j)
        for (int i = 0; i < kSpans + 3; ++i)
            pts.insert(pts.end(), {double(i) * kSpans / (kSpans + 2), double(j) * kSpans / (kSpans + 2),
                                   0.8 * std::sin(0.7 * i) * std::cos(0.5 * j)});
    return srftest::surface(3, 3, 3, k, k, pts);
}

// The section plane: through (10, 10, 0) with normal (1, 0.3, 0.2).
inline const double *plane_point()
{
    static const double P[3] = {10.0, 10.0, 0.0};
    return P;
}
inline const double *plane_normal()
{
    static const double N[3] = {1.0, 0.3, 0.2};
    return N;
}

// The view direction of the silhouette.
inline const double *view()
{
    static const double W[3] = {1.0, 0.3, 0.1};
    return W;
}

} // namespace zs_bench
