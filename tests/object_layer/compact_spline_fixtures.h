// Kernel splines for the compact-spline tests, and evaluation of them
// through the kernel's class records as the reference.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "object/parametric/parametric.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace csptest {

// A random non-rational spline of degree m with n spans in dim coordinates:
// clamped or not, knot steps between 0.5 and 2, with one interior knot
// doubled when the spline has room for it.
inline SplinePtr random_spline(int dim, int m, int n, bool clamped, unsigned seed, int form = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.5, 2.0), coord(-3.0, 3.0);
    std::vector<double> k;
    double t = -1.0;
    for (int i = 0; i < n + 2 * m - 1; ++i) {
        k.push_back(t);
        t += step(rng);
    }
    if (clamped)
        for (int i = 0; i < m - 1; ++i) {
            k[static_cast<size_t>(i)] = k[static_cast<size_t>(m - 1)];
            k[k.size() - 1 - static_cast<size_t>(i)] = k[k.size() - static_cast<size_t>(m)];
        }
    if (n >= 4 && m >= 2)
        k[static_cast<size_t>(m + 1)] = k[static_cast<size_t>(m)]; // a double knot inside
    std::vector<double> pts;
    for (int i = 0; i < (n + m) * dim; ++i)
        pts.push_back(coord(rng));
    return SplinePtr(make_spline(dim, m, 0, form, k, pts));
}

// The rational quadratic quarter of the unit circle in the x-y plane of
// 3-D, from (1, 0, 0) to (0, 1, 0) over [0, 1].
inline SplinePtr quarter_circle2()
{
    const double w = std::sqrt(0.5);
    return SplinePtr(make_spline(3, 2, 1, 0, {0, 0, 1, 1},
                                 {1, 0, 0, 1, 1, 1, 0, w, 0, 1, 0, 1}));
}

// The same arc raised to degree 3 (same parametrisation).
inline SplinePtr quarter_circle3()
{
    const double w = std::sqrt(0.5);
    const double a = (1 + 2 * w) / 3, b = 2 * w / (1 + 2 * w);
    return SplinePtr(make_spline(3, 3, 1, 0, {0, 0, 0, 1, 1, 1},
                                 {1, 0, 0, 1, 1, b, 0, a, b, 1, 0, a, 0, 1, 0, 1}));
}

// The whole unit circle from four quadratic arcs, joined at double knots
// (three empty spans between them), over [0, 4].
inline SplinePtr full_circle()
{
    const double w = std::sqrt(0.5);
    const double P[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : P)
        pts.insert(pts.end(), {p[0], p[1], 0.0, p[2]});
    return SplinePtr(make_spline(3, 2, 1, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts));
}

// A periodic cubic in the plane over [0, 5] with uneven spans: its last
// three control points repeat its first three.
inline SplinePtr periodic_cubic()
{
    const std::vector<double> steps = {1.0, 0.5, 1.5, 1.25, 0.75};
    const std::vector<double> k = periodic_knot_vector(3, steps);
    std::vector<double> pts;
    const int n = 5;
    for (int i = 0; i < n + 3; ++i) {
        const double a = 2.0 * M_PI * (i % n) / n;
        pts.insert(pts.end(), {std::cos(a) * (1.0 + 0.2 * (i % n)), std::sin(a)});
    }
    return SplinePtr(make_spline(2, 3, 0, 2, k, pts));
}

// Derivatives 0 .. order of the kernel spline at t from the given side,
// dim doubles each, one after the other; empty when the kernel refuses.
inline std::vector<double> kernel_eval(ks_spline *bs, double t, bool side, int order)
{
    const int dim = bs->dim;
    std::vector<double> flat(static_cast<size_t>(dim * (order + 1)), 0.0);
    std::vector<double *> out;
    for (int k = 0; k <= order; ++k)
        out.push_back(flat.data() + k * dim);
    if (ks_eval1_n(t, static_cast<ks_ob *>(static_cast<void *>(bs)), side ? 1 : -1, order,
                   out.data()) < 0)
        flat.clear();
    return flat;
}

// Largest |a - b| of one derivative block against the size of b (at least 1).
inline double rel_diff(const double *a, const double *b, int width)
{
    double d = 0.0, s = 0.0;
    for (int e = 0; e < width; ++e) {
        d += (a[e] - b[e]) * (a[e] - b[e]);
        s += b[e] * b[e];
    }
    return std::sqrt(d) / std::max(1.0, std::sqrt(s));
}

} // namespace csptest
