// Random bicubic height fields over [0, 1]^2 for the surface/surface tests:
// x = u and y = v exactly (control points at the Greville abscissae of
// clamped knots with random interior spacing), z random.  Their own de
// Boor evaluation and a Gauss-Newton foot give the distance of a point
// from the field without the kernel's evaluators.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "surface_fixtures.h"

namespace hfield {

using P3 = std::array<double, 3>;

struct HeightField {
    std::vector<double> uk, vk; // stored knots: 0 0 0 interior 1 1 1
    std::vector<double> z;      // (nu + 3) x (nv + 3), u fastest
    int nu = 1, nv = 1;

    // nu x nv spans, heights uniform in [-amp, amp].
    HeightField(std::mt19937 &rng, int nu_, int nv_, double amp) : nu(nu_), nv(nv_)
    {
        std::uniform_real_distribution<double> height(-amp, amp), step(0.5, 1.5);
        auto knots = [&](int n) {
            std::vector<double> at{0.0};
            for (int i = 0; i < n; ++i)
                at.push_back(at.back() + step(rng));
            std::vector<double> k{0.0, 0.0, 0.0};
            for (int i = 1; i < n; ++i)
                k.push_back(at[static_cast<size_t>(i)] / at.back());
            k.insert(k.end(), {1.0, 1.0, 1.0});
            return k;
        };
        uk = knots(nu);
        vk = knots(nv);
        for (int j = 0; j < nv + 3; ++j)
            for (int i = 0; i < nu + 3; ++i)
                z.push_back(height(rng));
    }

    static double greville(const std::vector<double> &k, int i)
    {
        return (k[static_cast<size_t>(i)] + k[static_cast<size_t>(i) + 1] +
                k[static_cast<size_t>(i) + 2]) /
               3.0;
    }

    SurfacePtr surface() const
    {
        std::vector<double> pts;
        for (int j = 0; j < nv + 3; ++j)
            for (int i = 0; i < nu + 3; ++i)
                pts.insert(pts.end(), {greville(uk, i), greville(vk, j),
                                       z[static_cast<size_t>(j * (nu + 3) + i)]});
        return srftest::surface(3, 3, 3, uk, vk, pts);
    }

    // The four cubic B-splines that are not zero at x (clamped to [0, 1])
    // and the index of the first.
    static int basis(const std::vector<double> &k, int n, double x, double N[4])
    {
        x = std::min(1.0, std::max(0.0, x));
        // Full knots: 0 (x4), interior, 1 (x4); span s in [0, n).
        std::vector<double> t{0.0};
        t.insert(t.end(), k.begin(), k.end());
        t.push_back(1.0);
        int s = 0;
        while (s < n - 1 && x >= t[static_cast<size_t>(s) + 4])
            ++s;
        const int mu = s + 3; // t[mu] <= x < t[mu + 1]
        double left[4], right[4];
        N[0] = 1.0;
        for (int j = 1; j <= 3; ++j) {
            left[j] = x - t[static_cast<size_t>(mu + 1 - j)];
            right[j] = t[static_cast<size_t>(mu + j)] - x;
            double saved = 0.0;
            for (int r = 0; r < j; ++r) {
                const double tmp = N[r] / (right[r + 1] + left[j - r]);
                N[r] = saved + right[r + 1] * tmp;
                saved = left[j - r] * tmp;
            }
            N[j] = saved;
        }
        return s;
    }

    double height(double u, double v) const
    {
        double Nu[4], Nv[4];
        const int su = basis(uk, nu, u, Nu), sv = basis(vk, nv, v, Nv);
        double h = 0.0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                h += Nu[i] * Nv[j] * z[static_cast<size_t>((sv + j) * (nu + 3) + su + i)];
        return h;
    }

    // Distance of P from the field: Gauss-Newton on the foot (u, v) from
    // (P.x, P.y), slopes by central differences; the foot found bounds the
    // distance from above, and from a start this close it is the nearest.
    double off(const P3 &P) const
    {
        auto clamp = [](double t) { return std::min(1.0, std::max(0.0, t)); };
        double u = clamp(P[0]), v = clamp(P[1]);
        const double h = 1e-6;
        for (int it = 0; it < 30; ++it) {
            const double zu = (height(clamp(u + h), v) - height(clamp(u - h), v)) / (2 * h);
            const double zv = (height(u, clamp(v + h)) - height(u, clamp(v - h))) / (2 * h);
            const double r[3] = {u - P[0], v - P[1], height(u, v) - P[2]};
            const double a11 = 1 + zu * zu, a12 = zu * zv, a22 = 1 + zv * zv;
            const double b1 = r[0] + zu * r[2], b2 = r[1] + zv * r[2];
            const double det = a11 * a22 - a12 * a12;
            const double du = (a22 * b1 - a12 * b2) / det, dv = (a11 * b2 - a12 * b1) / det;
            u = clamp(u - du), v = clamp(v - dv);
            if (std::fabs(du) + std::fabs(dv) < 1e-15)
                break;
        }
        const double d[3] = {u - P[0], v - P[1], height(u, v) - P[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
};

} // namespace hfield
