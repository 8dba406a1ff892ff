// Points of Bezier curves computed directly from their control points, as
// a truth independent of the kernel's evaluators.
#pragma once

#include <cstddef>
#include <vector>

// The point of the Bezier curve with control points P over [a, b] at x, by
// de Casteljau's construction.
inline std::vector<double> casteljau(const std::vector<std::vector<double>> &P, double x,
                                     double a = 0.0, double b = 1.0)
{
    const double u = (x - a) / (b - a);
    std::vector<std::vector<double>> Q = P;
    for (size_t r = 1; r < Q.size(); ++r)
        for (size_t i = 0; i + r < Q.size(); ++i)
            for (size_t e = 0; e < Q[i].size(); ++e)
                Q[i][e] = (1.0 - u) * Q[i][e] + u * Q[i + 1][e];
    return Q[0];
}
