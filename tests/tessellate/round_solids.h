// Round solids for the tessellation tests: the closed cylinder (a lateral
// face closed in u with a twinned seam, two planar discs trimmed by the
// twins of its circles), a planar disc bounded by one circle edge of its
// own, and distances of points to these shapes.
#pragma once

#include <cmath>
#include <vector>

#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/records/face_settings.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"
#include "topology_fixtures.h"

namespace roundtest {

// The full rational quadratic circle of radius r about (cx, cy) at height z
// over [0, 1] (four quarter arcs from (cx + r, cy)), in 3-D, or in 2-D as
// (a, b) = (x, y) or swapped (y, x); with reversed, over [-1, 0] and
// running the other way (the point at t is the forward one at -t).
inline ks_curve *circle(double cx, double cy, double r, double z, int dim, bool swap = false, bool reversed = false)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int k = 0; k < 9; ++k) {
        const auto &c = q[reversed ? 8 - k : k];
        const double x = cx + r * c[0], y = cy + r * c[1];
        pts.push_back(swap ? y : x);
        pts.push_back(swap ? x : y);
        if (dim == 3)
            pts.push_back(z);
        pts.push_back(c[2]);
    }
    std::vector<double> knots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    if (reversed)
        knots = {-1, -1, -0.75, -0.75, -0.5, -0.5, -0.25, -0.25, 0, 0};
    return curve_of_spline(make_spline(dim, 2, 1, 0, knots, pts));
}

// The closed cylinder of radius r about the axis x = cx, y = cy over
// [z0, z1]: one lateral face on a ruled surface closed in u (u around the
// axis from angle 0, v along it) whose two seam edges are twinned, and two
// planar discs on bilinear planes, each trimmed by the twin of a circle of
// the lateral face; all normals outward.  The discs' edges are prepared
// (split into monotone pieces) like any boundary the kernel builds, unless
// raw is set, when their p-curves stay whole circles.
inline ks_shell *cylinder_shell(double cx, double cy, double r, double z0, double z1, bool raw = false)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int k = 0; k < 2; ++k) {
        const double z = k ? z1 : z0;
        for (const auto &c : q)
            pts.insert(pts.end(), {cx + r * c[0], cy + r * c[1], z, c[2]});
    }
    ks_surface *lat = srftest::make_surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts, 1, 0,
                                            1, 0);
    using topotest::line;
    // Lateral loop: bottom circle, seam up at u = 1, top circle back, seam
    // down at u = 0.
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, r, z0, 3), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, line({cx + r, cy, z0}, {cx + r, cy, z1}), 0.0, 0, -1, 1,
                             line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *top = ks_bld_te(bot, nullptr, nullptr, circle(cx, cy, r, z1, 3), 0.0, 1, -1, 1,
                              line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *side = ks_bld_face(nullptr, nullptr, nullptr, lat, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    // Bottom disc: S(u, v) = (v, u, z0), normal -z; its edge runs the
    // bottom circle backwards.
    const double a = cx - r, b = cx + r, c0 = cy - r, c1 = cy + r;
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, b}, {a, c0, z0, a, c1, z0, b, c0, z0, b, c1, z0});
    ks_tedge *eb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 0, circle(cx, cy, r, 0, 2, true, true),
                             0.0, bot);
    ks_face *fb = ks_bld_face(side, nullptr, nullptr, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    // Top disc: S(u, v) = (u, v, z1), normal +z; its edge runs the top
    // circle forwards.
    ks_surface *st = srftest::make_surface(3, 1, 1, {a, b}, {c0, c1}, {a, c0, z1, b, c0, z1, a, c1, z1, b, c1, z1});
    ks_tedge *et = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, circle(cx, cy, r, 0, 2), 0.0, top);
    ks_face *ft = ks_bld_face(side, nullptr, nullptr, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    if (!raw) {
        int err = 0;
        ks_set_face_mono(fb, &err);
        ks_set_face_mono(ft, &err);
    }
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, side);
}

// The planar disc of radius r about (cx, cy) on z = 0, on the plane
// S(u, v) = (u, v, 0) over the disc's square, bounded by one circle edge of
// its own (no twin) that holds its 3-D circle; prepared (its p-curve split
// into monotone pieces) unless raw.
inline ks_face *disc_face(double cx, double cy, double r, bool raw = false)
{
    const double a = cx - r, b = cx + r, c0 = cy - r, c1 = cy + r;
    ks_surface *s = srftest::make_surface(3, 1, 1, {a, b}, {c0, c1}, {a, c0, 0, b, c0, 0, a, c1, 0, b, c1, 0});
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, r, 0, 3), 0.0, 0, -1, 0, circle(cx, cy, r, 0, 2),
                             0.0, nullptr);
    ks_face *f = topotest::hand_face(s, 0, te);
    if (!raw) {
        int err = 0;
        ks_set_face_mono(f, &err);
    }
    return f;
}

inline std::vector<ks_face *> faces_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    if (!s || !s->face0)
        return out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != s->face0);
    return out;
}

// Distance of P to the closed cylinder's surface (axis x = cx, y = cy,
// radius r, over [z0, z1]).
inline double cylinder_distance(const double *P, double cx, double cy, double r, double z0, double z1)
{
    const double d = std::hypot(P[0] - cx, P[1] - cy);
    const double dr = d - r;                                 // > 0 outside the wall
    const double dz = std::fmax(z0 - P[2], P[2] - z1);       // > 0 beyond a cap
    if (dr <= 0.0 && dz <= 0.0)
        return std::fmin(-dr, -dz);
    return std::hypot(std::fmax(dr, 0.0), std::fmax(dz, 0.0));
}

} // namespace roundtest
