// Shared pieces of the compact-surface tests: surfaces, parameter samples
// and evaluation through the kernel's class records.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "core/hooks.h"
#include "object/model/generic.h"
#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_registration.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"

namespace cmptest {

// Number of derivative entries up to total order n.
inline int entries(int n) { return (n + 1) * (n + 2) / 2; }

// ks_eval2_n into a flat array of entries(n) points of width doubles each.
inline int eval2(const ks_surface *s, double u, double v, int type, int n, int width,
                 std::vector<double> &flat)
{
    flat.assign(static_cast<size_t>(entries(n) * width), 0.0);
    std::vector<double *> out;
    for (int k = 0; k < entries(n); ++k)
        out.push_back(flat.data() + k * width);
    return ks_eval2_n(u, v, const_cast<ks_surface *>(s), type, n, out.data());
}

// Distinct knots of the domain (ends included), the middles of the spans
// between them and a few random interior values.
inline std::vector<double> samples(const double *k, int n, unsigned seed)
{
    std::vector<double> t;
    for (int i = 0; i <= n; ++i)
        if (i == 0 || k[i] != k[i - 1])
            t.push_back(k[i]);
    for (int i = 0; i < n; ++i)
        if (k[i + 1] > k[i])
            t.push_back(0.5 * (k[i] + k[i + 1]));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(k[0], k[n]);
    for (int r = 0; r < 3; ++r)
        t.push_back(at(rng));
    return t;
}

// |a - b| against the size of b, entry block by entry block.
inline double rel_diff(const double *a, const double *b, int width)
{
    double d = 0.0, s = 0.0;
    for (int e = 0; e < width; ++e) {
        d += (a[e] - b[e]) * (a[e] - b[e]);
        s += b[e] * b[e];
    }
    return std::sqrt(d) / std::max(1.0, std::sqrt(s));
}

} // namespace cmptest
