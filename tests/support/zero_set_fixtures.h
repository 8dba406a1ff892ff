// Bezier patches and a direct Bernstein evaluator for the zero-set tests:
// patches are built from Euclidean control points and weights, stored in
// homogeneous form (w x, w y, w z, w) when rational, as the zero-set engine
// takes them; the evaluator sums the Bernstein basis itself, independently
// of the kernel's evaluation.
#pragma once

#include <cmath>
#include <vector>

#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace zerotest {

// Control point (i, j) of a (mu + 1) x (mv + 1) net: x, y, z and weight.
struct Cp {
    double x, y, z, w;
};

// A one-patch surface over [u0, u1] x [v0, v1]; rational (homogeneous,
// flags -1) when hom is set, else the weights are ignored.
inline SurfacePtr patch(int mu, int mv, const std::vector<Cp> &net, bool hom, double u0 = 0,
                        double u1 = 1, double v0 = 0, double v1 = 1)
{
    std::vector<double> uk(mu, u0), vk(mv, v0), pts;
    uk.insert(uk.end(), mu, u1);
    vk.insert(vk.end(), mv, v1);
    for (const Cp &c : net) {
        if (hom)
            pts.insert(pts.end(), {c.w * c.x, c.w * c.y, c.w * c.z, c.w});
        else
            pts.insert(pts.end(), {c.x, c.y, c.z});
    }
    return srftest::surface(3, mu, mv, uk, vk, pts, hom ? -1 : 0, hom ? -1 : 0);
}

inline double bernstein(int n, int i, double t)
{
    double c = 1.0;
    for (int k = 1; k <= i; ++k)
        c = c * (n - i + k) / k;
    return c * std::pow(t, i) * std::pow(1.0 - t, n - i);
}

// All stored coordinates of a one-patch surface at local (s, t) in [0, 1]^2
// as the Bernstein sum of its control values (no rational division).
inline std::vector<double> bernstein_sum(const ks_surface *p, double s, double t)
{
    const int h = KS_SRF_DIMH(p);
    std::vector<double> out(h, 0.0);
    for (int j = 0; j <= p->mv; ++j)
        for (int i = 0; i <= p->mu; ++i) {
            const double *c = srftest::control_point(p, i, j);
            const double b = bernstein(p->mu, i, s) * bernstein(p->mv, j, t);
            for (int k = 0; k < h; ++k)
                out[k] += b * c[k];
        }
    return out;
}

// The Euclidean point of a (possibly homogeneous) 3-D patch at local (s, t).
inline std::vector<double> point(const ks_surface *p, double s, double t)
{
    std::vector<double> q = bernstein_sum(p, s, t);
    if (p->ratu || p->ratv)
        return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    return {q[0], q[1], q[2]};
}

inline double weight(const ks_surface *p, double s, double t)
{
    return (p->ratu || p->ratv) ? bernstein_sum(p, s, t)[3] : 1.0;
}

// Partials in the local parameters by central differences.
inline void partials(const ks_surface *p, double s, double t, double *Xs, double *Xt)
{
    const double h = 1e-6;
    const auto a = point(p, s + h, t), b = point(p, s - h, t);
    const auto c = point(p, s, t + h), d = point(p, s, t - h);
    for (int k = 0; k < 3; ++k) {
        Xs[k] = (a[k] - b[k]) / (2 * h);
        Xt[k] = (c[k] - d[k]) / (2 * h);
    }
}

inline void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

inline double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace zerotest
