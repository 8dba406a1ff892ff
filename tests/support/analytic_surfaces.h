// Exact NURBS forms of analytic surfaces for tests: circles in rational
// quadratic arcs, surfaces of revolution about z built from them (spheres,
// tori, cones) and bilinear planes, each carrying its analytic type code.
#pragma once

#include <cmath>
#include <vector>

#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace anasrf {

// A full circle of radius 1 about the origin in k equal rational quadratic
// arcs, counter-clockwise from (1, 0): 2k + 1 points (x, y, weight) and the
// surface-style knot vector (end knots doubled, interior ones doubled).
struct Circle {
    std::vector<double> x, y, w;
    std::vector<double> knots;
};

inline Circle circle(int k)
{
    Circle c;
    const double half = M_PI / k;
    const double cw = std::cos(half);
    for (int i = 0; i <= 2 * k; ++i) {
        const double a = half * i;
        const bool corner = i % 2 == 1;
        const double r = corner ? 1.0 / cw : 1.0;
        c.x.push_back(r * std::cos(a));
        c.y.push_back(r * std::sin(a));
        c.w.push_back(corner ? cw : 1.0);
    }
    c.x.back() = 1.0;
    c.y.back() = 0.0;
    for (int i = 0; i <= k; ++i) {
        c.knots.push_back(double(i) / k);
        c.knots.push_back(double(i) / k);
    }
    return c;
}

// A half circle (meridian) from angle -90 to +90 degrees in two arcs, as
// (rho, z, weight).
struct Meridian {
    double rho[5] = {0, 1, 1, 1, 0};
    double z[5] = {-1, -1, 0, 1, 1};
    double w[5] = {1, M_SQRT1_2, 1, M_SQRT1_2, 1};
};

// A surface of revolution about z: u runs around the axis (k arcs), v along
// the profile (rho_j, z_j, w_j) of degree mv with knots vk.  Points stored
// Euclidean with the product weight.
inline SurfacePtr revolve(int stype, int k, const std::vector<double> &rho,
                          const std::vector<double> &z, const std::vector<double> &pw, int mv,
                          const std::vector<double> &vk, bool rational_v)
{
    const Circle c = circle(k);
    std::vector<double> pts;
    for (size_t j = 0; j < rho.size(); ++j)
        for (size_t i = 0; i < c.x.size(); ++i)
            pts.insert(pts.end(), {rho[j] * c.x[i], rho[j] * c.y[i], z[j], c.w[i] * pw[j]});
    SurfacePtr s = srftest::surface(3, 2, mv, c.knots, vk, pts, 1, rational_v ? 1 : 0);
    if (s)
        s->stype = stype;
    return s;
}

inline SurfacePtr sphere()
{
    Meridian m;
    SurfacePtr s = revolve(KS_SPHERE, 4, {m.rho, m.rho + 5}, {m.z, m.z + 5}, {m.w, m.w + 5}, 2,
                           {0, 0, 0.5, 0.5, 1, 1}, true);
    s->polev = 3;
    return s;
}

inline SurfacePtr torus(double R, double r)
{
    const Circle t = circle(4);
    std::vector<double> rho, z;
    for (size_t j = 0; j < t.x.size(); ++j) {
        rho.push_back(R + r * t.x[j]);
        z.push_back(r * t.y[j]);
    }
    return revolve(KS_TORUS, 4, rho, z, t.w, 2, t.knots, true);
}

// Cone about z: rows at z = 0 (radius r0) and z = 1 (radius r1), linear in v.
inline SurfacePtr cone(double r0, double r1)
{
    return revolve(KS_CONE, 4, {r0, r1}, {0, 1}, {1, 1}, 1, {0, 1}, false);
}

inline SurfacePtr plane(int stype, const std::vector<double> &pts)
{
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
    s->stype = stype;
    return s;
}

} // namespace anasrf
