// Randomised shell booleans over the hard families: boxes, prisms,
// cylinders and spheres that cross, touch, are tangent, share faces, edges
// or vertices, coincide, nest or lie apart.  Every run ends in one of three
// ways, and each is checked against an independent truth:
// - a result: a closed shell that passes the library's check, whose volume
//   (taken by face integrals) matches the exact volume of the operation
//   within tol x area, and whose faces close (no net vector area);
// - no result with *err 0: both operands are exactly as they were, and the
//   caller's settlement through ks_q_sh_in_sh gives the exact volume;
// - a reported failure (*err set): allowed, and listed in the output.
// The exact volume comes from a closed form where there is one, else from
// the solids' own equations: the length of the common chord of both convex
// solids along each of a dense grid of lines, integrated over the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/shell_fixtures.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "boolean_pair_check.h"
#include "shell_boolean_solids.h"

namespace {

using V3 = std::array<double, 3>;
constexpr double kTol = 1e-6;
constexpr double kOrigin[3] = {0, 0, 0};

V3 add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 mul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 unit(const V3 &a) { return mul(1.0 / std::sqrt(dot(a, a)), a); }

// A rigid motion x -> R x + t, R given by its rows.
struct Motion {
    V3 r0{1, 0, 0}, r1{0, 1, 0}, r2{0, 0, 1}, t{0, 0, 0};
    V3 apply(const V3 &x) const { return add({dot(r0, x), dot(r1, x), dot(r2, x)}, t); }
    V3 turn(const V3 &x) const { return {dot(r0, x), dot(r1, x), dot(r2, x)}; }
    void place(ks_shell *s) const
    {
        const double H[16] = {r0[0], r0[1], r0[2], t[0], r1[0], r1[1], r1[2], t[1],
                              r2[0], r2[1], r2[2], t[2], 0,     0,     0,     1};
        ks_transform_4x4(s, H);
        ks_boxdel(s);
    }
    bool identity() const { return r0 == V3{1, 0, 0} && r1 == V3{0, 1, 0} && r2 == V3{0, 0, 1}; }
};

// The rotation by angle (radians) about the unit axis a, then the shift t.
Motion rotation(const V3 &axis, double angle, const V3 &t = {0, 0, 0})
{
    const V3 a = unit(axis);
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Motion m;
    m.r0 = {c + a[0] * a[0] * k, a[0] * a[1] * k - a[2] * s, a[0] * a[2] * k + a[1] * s};
    m.r1 = {a[1] * a[0] * k + a[2] * s, c + a[1] * a[1] * k, a[1] * a[2] * k - a[0] * s};
    m.r2 = {a[2] * a[0] * k - a[1] * s, a[2] * a[1] * k + a[0] * s, c + a[2] * a[2] * k};
    m.t = t;
    return m;
}

// A convex solid: how to build its shell, its own equations (the chord
// of a line through it), its exact volume and area.
struct Solid {
    enum Kind { Planes, Cylinder, Sphere, Cone, Torus } kind = Planes;
    std::function<ks_shell *()> make;
    std::vector<std::pair<V3, double>> planes; // n . x <= d inside
    V3 c{0, 0, 0}, axis{0, 0, 1};              // cylinder: base centre, unit axis; sphere: centre
    double r = 0, h = 0, r1 = 0;               // radius (cone: at the base, r1 at the top;
                                               // torus: of the centre circle, r1 of the tube); length
    double volume = 0, area = 0;
    V3 lo{0, 0, 0}, hi{0, 0, 0}; // a box around it

    // The parameters s with P + s D inside: false when none.
    bool chord(const V3 &P, const V3 &D, double &s0, double &s1) const
    {
        s0 = -HUGE_VAL;
        s1 = HUGE_VAL;
        auto slab = [&](double a, double b, double lo_, double hi_) {
            // lo_ <= a + s b <= hi_
            if (std::fabs(b) < 1e-300)
                return a >= lo_ && a <= hi_;
            double u = (lo_ - a) / b, v = (hi_ - a) / b;
            if (u > v)
                std::swap(u, v);
            s0 = std::max(s0, u);
            s1 = std::min(s1, v);
            return s0 <= s1;
        };
        if (kind == Planes) {
            for (const auto &pl : planes)
                if (!slab(dot(pl.first, P), dot(pl.first, D), -HUGE_VAL, pl.second))
                    return false;
            return true;
        }
        const V3 Q = sub(P, c);
        if (kind == Cone || kind == Torus) {
            // Upright about the z axis: chords along z only.
            EXPECT_TRUE(D[0] == 0 && D[1] == 0 && D[2] == 1);
            const double rho = std::hypot(Q[0], Q[1]);
            if (kind == Torus) {
                const double q = r1 * r1 - (rho - r) * (rho - r);
                if (q <= 0)
                    return false;
                s0 = -std::sqrt(q) - P[2] + c[2];
                s1 = std::sqrt(q) - P[2] + c[2];
                return true;
            }
            // rho <= r + (r1 - r) z / h, 0 <= z <= h, with z = Q[2] + s.
            const double k = (r1 - r) / h;
            if (k > 0 || k < 0) {
                const double z = (rho - r) / k;
                if (!(k > 0 ? slab(Q[2], 1.0, z, HUGE_VAL) : slab(Q[2], 1.0, -HUGE_VAL, z)))
                    return false;
            } else if (rho > r) {
                return false;
            }
            return slab(Q[2], 1.0, 0.0, h);
        }
        if (kind == Sphere) {
            const double a = dot(D, D), b = dot(Q, D), q = dot(Q, Q) - r * r, disc = b * b - a * q;
            if (disc <= 0)
                return false;
            const double w = std::sqrt(disc);
            s0 = (-b - w) / a;
            s1 = (-b + w) / a;
            return true;
        }
        const V3 Qp = sub(Q, mul(dot(Q, axis), axis)), Dp = sub(D, mul(dot(D, axis), axis));
        const double a = dot(Dp, Dp), b = dot(Qp, Dp), q = dot(Qp, Qp) - r * r;
        if (a < 1e-300) {
            if (q > 0)
                return false;
        } else {
            const double disc = b * b - a * q;
            if (disc <= 0)
                return false;
            const double w = std::sqrt(disc);
            s0 = (-b - w) / a;
            s1 = (-b + w) / a;
        }
        return slab(dot(Q, axis), dot(D, axis), 0.0, h);
    }
};

Solid box(const V3 &lo, const V3 &hi, const Motion &m = Motion())
{
    Solid s;
    s.kind = Solid::Planes;
    s.make = [lo, hi, m] {
        ks_shell *sh = booltest::box_shell(lo.data(), hi.data());
        if (!m.identity() || m.t != V3{0, 0, 0})
            m.place(sh);
        return sh;
    };
    for (int i = 0; i < 3; ++i) {
        V3 n{0, 0, 0};
        n[i] = 1;
        const V3 N = m.turn(n);
        s.planes.push_back({N, dot(N, m.apply(hi))});
        s.planes.push_back({mul(-1, N), -dot(N, m.apply(lo))});
    }
    const V3 e = sub(hi, lo);
    s.volume = e[0] * e[1] * e[2];
    s.area = 2 * (e[0] * e[1] + e[1] * e[2] + e[2] * e[0]);
    s.lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    s.hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < 8; ++k) {
        const V3 p = m.apply({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
        for (int i = 0; i < 3; ++i) {
            s.lo[i] = std::min(s.lo[i], p[i]);
            s.hi[i] = std::max(s.hi[i], p[i]);
        }
    }
    return s;
}

// The closed cylinder of radius r about the z axis through (cx, cy) over
// [z0, z1], then moved by m.
Solid cylinder(double cx, double cy, double r, double z0, double z1, const Motion &m = Motion())
{
    Solid s;
    s.kind = Solid::Cylinder;
    s.make = [=] {
        ks_shell *sh = booltest::cylinder_shell(cx, cy, r, z0, z1);
        if (!m.identity() || m.t != V3{0, 0, 0})
            m.place(sh);
        return sh;
    };
    s.c = m.apply({cx, cy, z0});
    s.axis = m.turn({0, 0, 1});
    s.r = r;
    s.h = z1 - z0;
    s.volume = M_PI * r * r * s.h;
    s.area = 2 * M_PI * r * s.h + 2 * M_PI * r * r;
    const V3 top = add(s.c, mul(s.h, s.axis));
    for (int i = 0; i < 3; ++i) {
        const double ext = r * std::sqrt(std::max(0.0, 1 - s.axis[i] * s.axis[i]));
        s.lo[i] = std::min(s.c[i], top[i]) - ext;
        s.hi[i] = std::max(s.c[i], top[i]) + ext;
    }
    return s;
}

Solid sphere(const V3 &c, double r)
{
    Solid s;
    s.kind = Solid::Sphere;
    s.make = [c, r] {
        double C[3] = {c[0], c[1], c[2]};
        int err = 0;
        return ks_sh_sph_wop(C, r, 1e-6, &err);
    };
    s.c = c;
    s.r = r;
    s.volume = 4.0 / 3.0 * M_PI * r * r * r;
    s.area = 4 * M_PI * r * r;
    for (int i = 0; i < 3; ++i) {
        s.lo[i] = c[i] - r;
        s.hi[i] = c[i] + r;
    }
    return s;
}

// The cone frustum about the z axis through (cx, cy), radius r0 at z0 and
// r1 at z1.
Solid cone(double cx, double cy, double r0, double r1, double z0, double z1)
{
    Solid s;
    s.kind = Solid::Cone;
    s.make = [=] { return booltest::frustum_shell(cx, cy, r0, r1, z0, z1); };
    s.c = {cx, cy, z0};
    s.r = r0;
    s.r1 = r1;
    s.h = z1 - z0;
    s.volume = M_PI * s.h * (r0 * r0 + r0 * r1 + r1 * r1) / 3;
    s.area = M_PI * (r0 + r1) * std::hypot(r1 - r0, s.h) + M_PI * (r0 * r0 + r1 * r1);
    const double rm = std::max(r0, r1);
    s.lo = {cx - rm, cy - rm, z0};
    s.hi = {cx + rm, cy + rm, z1};
    return s;
}

// The closed torus about the z axis through c: centre circle of radius R,
// tube of radius a.  One face on the surface of revolution of the tube's
// circle, closed both ways, whose two pairs of seam edges are twinned.
ks_shell *torus_shell(const V3 &c, double R, double a) { return booltest::torus_shell(c[0], c[1], c[2], R, a); }

Solid torus(const V3 &c, double R, double a)
{
    Solid s;
    s.kind = Solid::Torus;
    s.make = [=] { return torus_shell(c, R, a); };
    s.c = c;
    s.r = R;
    s.r1 = a;
    s.volume = 2 * M_PI * M_PI * R * a * a;
    s.area = 4 * M_PI * M_PI * R * a;
    s.lo = {c[0] - R - a, c[1] - R - a, c[2] - a};
    s.hi = {c[0] + R + a, c[1] + R + a, c[2] + a};
    return s;
}

// The straight prism over the regular n-gon of circumradius r about the z
// axis through (cx, cy), over [z0, z1], turned by phase about its axis.
Solid prism(int n, double cx, double cy, double r, double z0, double z1, double phase)
{
    std::vector<shelltest::Vec> V;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2 * M_PI * k / n;
        V.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z0});
    }
    for (int k = 0; k < n; ++k)
        V.push_back({V[static_cast<size_t>(k)][0], V[static_cast<size_t>(k)][1], z1});
    std::vector<std::vector<int>> faces;
    std::vector<int> bottom, top;
    for (int k = n - 1; k >= 0; --k)
        bottom.push_back(k);
    for (int k = 0; k < n; ++k)
        top.push_back(n + k);
    faces.push_back(bottom);
    faces.push_back(top);
    for (int k = 0; k < n; ++k)
        faces.push_back({k, (k + 1) % n, n + (k + 1) % n, n + k});
    Solid s;
    s.kind = Solid::Planes;
    s.make = [V, faces] {
        shelltest::Polyhedron p(V, faces);
        ks_shell *sh = p.shell;
        p.shell = nullptr;
        return sh;
    };
    s.planes.push_back({{0, 0, -1}, -z0});
    s.planes.push_back({{0, 0, 1}, z1});
    const double side = 2 * r * std::sin(M_PI / n), apothem = r * std::cos(M_PI / n);
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2 * M_PI * (k + 0.5) / n;
        const V3 N{std::cos(a), std::sin(a), 0};
        s.planes.push_back({N, dot(N, {cx, cy, 0}) + apothem});
    }
    const double base = 0.5 * n * side * apothem;
    s.volume = base * (z1 - z0);
    s.area = 2 * base + n * side * (z1 - z0);
    s.lo = {cx - r, cy - r, z0};
    s.hi = {cx + r, cy + r, z1};
    return s;
}

// The volume common to two convex solids: the common chord along each of
// n x n lines parallel to z over the boxes' overlap, summed (midpoint rule).
double common_volume(const Solid &A, const Solid &B, int n = 320)
{
    double lo[2], hi[2];
    for (int i = 0; i < 2; ++i) {
        lo[i] = std::max(A.lo[i], B.lo[i]);
        hi[i] = std::min(A.hi[i], B.hi[i]);
        if (!(lo[i] < hi[i]))
            return 0;
    }
    const double dx = (hi[0] - lo[0]) / n, dy = (hi[1] - lo[1]) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const V3 P{lo[0] + (i + 0.5) * dx, lo[1] + (j + 0.5) * dy, 0};
            double a0, a1, b0, b1;
            if (A.chord(P, {0, 0, 1}, a0, a1) && B.chord(P, {0, 0, 1}, b0, b1))
                sum += std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
        }
    return sum * dx * dy;
}

using Tally = booltest::PairTally;

// One pair under the three operations.  common: the exact volume of A and
// B together, or NaN to take it from the solids' equations.
void check_pair(const std::string &what, const Solid &SA, const Solid &SB, double common, Tally &tally)
{
    const bool exact = !std::isnan(common);
    const double I = exact ? common : common_volume(SA, SB);
    booltest::PairRun p = booltest::pair_of(what, SA, SB, I, kTol);
    // Tolerance of the exact forms: tol x area; of the sampled ones, the
    // sampling's own error on the common part's outline.
    const double slack = kTol * (SA.area + SB.area) + 1e-12;
    p.slack = slack + (exact ? 0.0 : 2e-3 * std::min(SA.volume, SB.volume) + 1e-9);
    p.closing = slack;
    p.sum_slack = 2 * slack;
    booltest::check_three(p, tally);
}

double lens_volume(double r1, double r2, double d)
{
    // Two spheres' common volume with centres d apart.
    if (d >= r1 + r2)
        return 0;
    if (d <= std::fabs(r1 - r2)) {
        const double r = std::min(r1, r2);
        return 4.0 / 3.0 * M_PI * r * r * r;
    }
    return M_PI * (r1 + r2 - d) * (r1 + r2 - d) *
           (d * d + 2 * d * r2 - 3 * r2 * r2 + 2 * d * r1 + 6 * r1 * r2 - 3 * r1 * r1) / (12 * d);
}

double box_common(const V3 &alo, const V3 &ahi, const V3 &blo, const V3 &bhi)
{
    double v = 1;
    for (int i = 0; i < 3; ++i)
        v *= std::max(0.0, std::min(ahi[i], bhi[i]) - std::max(alo[i], blo[i]));
    return v;
}

void report(const char *family, const Tally &t) { t.print(family); }

using BooleanStress = ::testing::Test;

TEST_F(BooleanStress, BoxAndBox)
{
    std::mt19937 rng(9101);
    std::uniform_int_distribution<int> g(0, 8);
    Tally t;
    auto snap = [&](V3 &lo, V3 &hi) {
        for (int i = 0; i < 3; ++i) {
            int a = g(rng), b = g(rng);
            while (a == b)
                b = g(rng);
            lo[i] = std::min(a, b) / 8.0;
            hi[i] = std::max(a, b) / 8.0;
        }
    };
    struct Fixed {
        const char *name;
        V3 alo, ahi, blo, bhi;
    };
    const Fixed fixed[] = {
        {"apart", {0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}},
        {"touching a whole face", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}},
        {"touching part of a face", {0, 0, 0}, {1, 1, 1}, {1, 0.25, 0.25}, {2, 0.75, 0.75}},
        {"sharing an edge", {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {2, 2, 1}},
        {"sharing a vertex", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}},
        {"coplanar overlap", {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0}, {1.5, 1.5, 1}},
        {"nested", {0, 0, 0}, {2, 2, 2}, {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
        {"nested sharing a face", {0, 0, 0}, {2, 2, 2}, {0, 0.5, 0.5}, {1, 1.5, 1.5}},
        {"nested sharing three faces", {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, {1, 1, 1}},
        {"identical", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
        {"overlapping", {0, 0, 0}, {1, 1, 1}, {0.5, 0.25, 0.375}, {1.5, 1.25, 1.375}},
        {"thin slab through", {0, 0, 0}, {1, 1, 1}, {-0.5, -0.5, 0.5}, {1.5, 1.5, 0.51}},
        {"thin slab on a face", {0, 0, 0}, {1, 1, 1}, {-0.5, -0.5, 1}, {1.5, 1.5, 1.01}},
        // Coincidence does not depend on the size, and faces within the
        // tolerance of each other coincide: a box moved by a tenth of the
        // tolerance is the same solid.
        {"identical of edge 2.55", {0, 0, 0}, {2.55, 2.55, 2.55}, {0, 0, 0}, {2.55, 2.55, 2.55}},
        {"identical of edge 0.69", {0, 0, 0}, {0.69, 0.69, 0.69}, {0, 0, 0}, {0.69, 0.69, 0.69}},
        {"moved by tol/10 along x", {0, 0, 0}, {1, 1, 1}, {1e-7, 0, 0}, {1 + 1e-7, 1, 1}},
        {"moved by tol/10 along (1, 1, 1)", {0, 0, 0}, {1, 1, 1}, {1e-7, 1e-7, 1e-7}, {1 + 1e-7, 1 + 1e-7, 1 + 1e-7}},
        {"moved by tol/10 along -y", {0, 0, 0}, {1, 1, 1}, {0, -1e-7, 0}, {1, 1 - 1e-7, 1}},
    };
    for (const Fixed &f : fixed)
        check_pair(std::string("box/box ") + f.name, box(f.alo, f.ahi), box(f.blo, f.bhi),
                   box_common(f.alo, f.ahi, f.blo, f.bhi), t);
    // Edges and vertices of a turned box on the faces of an upright one.
    check_pair("box/box edge on a face", box({0, 0, 0}, {1, 1, 1}),
               box({-0.5, -0.5, 0}, {0.5, 0.5, 1}, rotation({0, 0, 1}, M_PI / 4, {0.5, 1 + std::sqrt(0.5), 0})),
               NAN, t);
    {
        // A cube standing on a vertex that touches the upright box's top.
        const Motion m = rotation(unit({1, -1, 0}), std::acos(1 / std::sqrt(3.0)), {0.5, 0.5, 1.0});
        check_pair("box/box vertex on a face", box({0, 0, 0}, {1, 1, 1}), box({0, 0, 0}, {0.4, 0.4, 0.4}, m), NAN, t);
    }
    for (int k = 0; k < 8; ++k) {
        V3 alo, ahi, blo, bhi;
        snap(alo, ahi);
        snap(blo, bhi);
        check_pair("box/box grid " + std::to_string(k), box(alo, ahi), box(blo, bhi), box_common(alo, ahi, blo, bhi), t);
    }
    std::uniform_real_distribution<double> ang(0.1, 1.4), off(-0.3, 0.3);
    for (int k = 0; k < 3; ++k) {
        const Motion m = rotation({off(rng), off(rng), 1}, ang(rng), {0.5 + off(rng), 0.5 + off(rng), 0.5 + off(rng)});
        check_pair("box/box rotated " + std::to_string(k), box({0, 0, 0}, {1, 1, 1}),
                   box({-0.4, -0.4, -0.4}, {0.4, 0.4, 0.4}, m), NAN, t);
    }
    report("box/box", t);
}

TEST_F(BooleanStress, BoxAndCylinder)
{
    Tally t;
    const double r = 0.25;
    const double disc = M_PI * r * r;
    check_pair("box/cylinder through", box({0, 0, 0}, {1, 1, 1}), cylinder(0.5, 0.5, r, -0.5, 1.5), disc, t);
    check_pair("box/cylinder end inside", box({0, 0, 0}, {1, 1, 1}), cylinder(0.5, 0.5, r, 0.5, 1.5), disc * 0.5, t);
    check_pair("box/cylinder inside", box({0, 0, 0}, {1, 1, 1}), cylinder(0.5, 0.5, r, 0.25, 0.75), disc * 0.5, t);
    check_pair("box/cylinder ends on the faces", box({0, 0, 0}, {1, 1, 1}), cylinder(0.5, 0.5, r, 0, 1), disc, t);
    check_pair("box/cylinder tangent inside", box({0, 0, 0}, {1, 1, 1}), cylinder(r, 0.5, r, -0.5, 1.5), disc, t);
    check_pair("box/cylinder tangent outside", box({0, 0, 0}, {1, 1, 1}), cylinder(-r, 0.5, r, -0.5, 1.5), 0.0, t);
    check_pair("box/cylinder coaxial outside", box({0.4, 0.4, 0}, {0.6, 0.6, 1}), cylinder(0.5, 0.5, r, -0.5, 1.5),
               0.04, t);
    check_pair("box/cylinder across", box({0, 0, 0}, {1, 1, 1}),
               cylinder(0.5, 0.5, r, -0.5, 1.5, rotation({1, 0, 0}, M_PI / 2, {0, 1, 0})), disc, t);
    check_pair("box/cylinder skew", box({0, 0, 0}, {1, 1, 1}),
               cylinder(0, 0, 0.2, -1, 1, rotation(unit({1, 1, 0}), 0.6, {0.5, 0.5, 0.5})), NAN, t);
    check_pair("box/cylinder off a corner", box({0, 0, 0}, {1, 1, 1}), cylinder(1, 1, 0.3, 0.2, 0.8), NAN, t);
    report("box/cylinder", t);
}

TEST_F(BooleanStress, BoxAndSphere)
{
    Tally t;
    const double r = 0.5, S = 4.0 / 3.0 * M_PI * r * r * r;
    check_pair("box/sphere inside", box({0, 0, 0}, {2, 2, 2}), sphere({1, 1, 1}, r), S, t);
    check_pair("box/sphere outside", box({0, 0, 0}, {1, 1, 1}), sphere({2, 2, 2}, r), 0.0, t);
    check_pair("box/sphere crossing a face", box({0, 0, 0}, {1, 1, 1}), sphere({0.5, 0.5, 1.0}, 0.3), NAN, t);
    check_pair("box/sphere half out", box({0, 0, 0}, {1, 1, 1}), sphere({0.5, 0.5, 0.8}, 0.3), NAN, t);
    check_pair("box/sphere tangent inside", box({0, 0, 0}, {1, 1, 1}), sphere({0.5, 0.5, 0.5}, 0.5), 4.0 / 3.0 * M_PI / 8,
               t);
    check_pair("box/sphere tangent outside", box({0, 0, 0}, {1, 1, 1}), sphere({0.5, 0.5, 1.5}, 0.5), 0.0, t);
    check_pair("box/sphere centre on a corner", box({0, 0, 0}, {1, 1, 1}), sphere({0, 0, 0}, r), S / 8, t);
    check_pair("box/sphere centre on an edge", box({0, 0, 0}, {1, 1, 1}), sphere({0, 0, 0.5}, r), S / 4, t);
    check_pair("box/sphere centre on a face", box({0, 0, 0}, {1, 1, 1}), sphere({0.5, 0.5, 0}, 0.3),
               4.0 / 3.0 * M_PI * 0.027 / 2, t);
    // Sphere vertices (its poles) on or just through the box's faces.
    check_pair("box/sphere centre by an edge, poles on the faces", box({0, 0, 0}, {1, 1, 1}),
               sphere({1e-3, 7e-4, 0.5}, 0.5), NAN, t);
    check_pair("box/sphere pole just through a face", box({0, 0, 0}, {1, 1, 1}),
               sphere({1e-3, 7e-4, 0.5 + 3e-4}, 0.5), NAN, t);
    // Circles cut from the side faces that pass the top and bottom edges,
    // or the corners, within about the tolerance.
    check_pair("box/sphere circles by the top and bottom edges", box({0, 0, 0}, {1, 1, 1}),
               sphere({7e-4, 1.2e-3, 0.5}, 0.5), NAN, t);
    check_pair("box/sphere circles by the corners", box({0, 0, 0}, {1, 1, 1}), sphere({7e-4, 5e-4, 0.5}, 0.5),
               NAN, t);
    check_pair("box/sphere rotated box", box({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, rotation({1, 2, 3}, 0.7)),
               sphere({0.3, 0.2, 0.1}, 0.45), NAN, t);
    report("box/sphere", t);
}

TEST_F(BooleanStress, CylinderAndCylinder)
{
    Tally t;
    const double r = 0.5;
    // Axis along x: z -> x.
    const Motion alongx = rotation({1, 1, 1}, 2 * M_PI / 3);
    auto lens_area = [](double ra, double rb, double d) {
        if (d >= ra + rb)
            return 0.0;
        if (d <= std::fabs(ra - rb))
            return M_PI * std::min(ra, rb) * std::min(ra, rb);
        const double a = ra * ra * std::acos((d * d + ra * ra - rb * rb) / (2 * d * ra)) +
                         rb * rb * std::acos((d * d + rb * rb - ra * ra) / (2 * d * rb));
        return a - 0.5 * std::sqrt((-d + ra + rb) * (d + ra - rb) * (d - ra + rb) * (d + ra + rb));
    };
    for (double d : {1.0, 0.6})
        check_pair("cylinder/cylinder parallel " + std::to_string(d), cylinder(0, 0, r, 0, 2, alongx),
                   cylinder(d, 0, r, 0, 2, alongx), lens_area(r, r, d) * 2, t);
    check_pair("cylinder/cylinder parallel unequal", cylinder(0, 0, r, 0, 2), cylinder(0.6, 0, 0.3, 0, 2),
               lens_area(r, 0.3, 0.6) * 2, t);
    check_pair("cylinder/cylinder inner tangent", cylinder(0, 0, r, 0, 2), cylinder(0.2, 0, 0.3, 0, 2),
               M_PI * 0.09 * 2, t);
    check_pair("cylinder/cylinder coaxial nested", cylinder(0, 0, r, 0, 2), cylinder(0, 0, 0.3, 0.5, 1.5),
               M_PI * 0.09, t);
    check_pair("cylinder/cylinder stacked", cylinder(0, 0, r, 0, 1), cylinder(0, 0, r, 1, 2), 0.0, t);
    check_pair("cylinder/cylinder shifted", cylinder(0, 0, r, 0, 1), cylinder(0, 0, r, 0.5, 1.5), M_PI * r * r * 0.5,
               t);
    check_pair("cylinder/cylinder sharing an end", cylinder(0, 0, 0.578125, 0.53125, 1.78125),
               cylinder(0, 0, 0.578125, 0.53125, 1.265625), M_PI * 0.578125 * 0.578125 * (1.265625 - 0.53125), t);
    check_pair("cylinder/cylinder sharing an end, taller second", cylinder(0, 0, 0.578125, 0.53125, 1.265625),
               cylinder(0, 0, 0.578125, 0.53125, 1.78125), M_PI * 0.578125 * 0.578125 * (1.265625 - 0.53125), t);
    // Equal radii crossing at right angles: the Steiner solid 16 r^3 / 3.
    check_pair("cylinder/cylinder right angle", cylinder(0, 0, r, -1, 1),
               cylinder(0, 0, r, -1, 1, rotation({1, 0, 0}, M_PI / 2)), 16.0 / 3.0 * r * r * r, t);
    for (double deg : {30.0, 55.0, 75.0})
        check_pair("cylinder/cylinder at " + std::to_string(int(deg)), cylinder(0, 0, r, -1.5, 1.5),
                   cylinder(0, 0, 0.4, -1.5, 1.5, rotation({1, 0, 0}, deg * M_PI / 180)), NAN, t);
    check_pair("cylinder/cylinder offset", cylinder(0, 0, r, -1, 1),
               cylinder(0, 0.2, 0.3, -1, 1, rotation({1, 0, 0}, M_PI / 2, {0, 0, 0.2})), NAN, t);
    report("cylinder/cylinder", t);
}

TEST_F(BooleanStress, SphereAndSphere)
{
    Tally t;
    struct Pair {
        const char *name;
        double r1, r2, d;
    };
    const Pair pairs[] = {
        {"overlapping", 1, 1, 1},       {"overlapping unequal", 1, 0.6, 0.9}, {"tangent outside", 1, 1, 2},
        {"tangent inside", 1, 0.5, 0.5}, {"near tangent", 1, 1, 2 - 1e-4},    {"concentric", 1, 0.5, 0},
        {"apart", 1, 1, 3},              {"identical", 1, 1, 0},
    };
    for (const Pair &p : pairs)
        check_pair(std::string("sphere/sphere ") + p.name, sphere({0, 0, 0}, p.r1), sphere({p.d, 0, 0}, p.r2),
                   lens_volume(p.r1, p.r2, p.d), t);
    report("sphere/sphere", t);
}

TEST_F(BooleanStress, PrismsAgainstOtherSolids)
{
    Tally t;
    check_pair("prism/box through", prism(6, 0.5, 0.5, 0.3, -0.5, 1.5, 0.2), box({0, 0, 0}, {1, 1, 1}), NAN, t);
    check_pair("prism/box sharing a face plane", prism(3, 0.5, 0.5, 0.4, 0, 1, 0.0), box({0, 0, 0}, {1, 1, 1}), NAN, t);
    check_pair("prism/cylinder crossing", prism(5, 0, 0, 0.5, 0, 1, 0.1), cylinder(0.3, 0, 0.3, -0.5, 0.5), NAN, t);
    check_pair("prism/sphere crossing", prism(4, 0, 0, 0.6, -0.5, 0.5, 0.3), sphere({0.2, 0.1, 0.4}, 0.35), NAN, t);
    report("prism", t);
}

TEST_F(BooleanStress, ConesAndTori)
{
    Tally t;
    // The torus alone must be a sound closed shell of the right volume.
    {
        ks_shell *T = torus_shell({0, 0, 0}, 1, 0.25);
        EXPECT_EQ(ks_check(T), 0);
        EXPECT_EQ(ks_n_sh_null_twin(T, 0), 0);
        EXPECT_NEAR(booltest::integrated_volume(T, kOrigin), 2 * M_PI * M_PI * 0.0625, 1e-9);
        booltest::free_shell(T);
    }
    check_pair("cone/box crossing", cone(0.5, 0.5, 0.4, 0.1, -0.5, 1.5), box({0, 0, 0}, {1, 1, 1}), NAN, t);
    check_pair("cone/cylinder coaxial, touching along a circle", cone(0, 0, 0.5, 0.2, 0, 1),
               cylinder(0, 0, 0.5, -1, 0), 0.0, t);
    check_pair("cone/cylinder coaxial crossing", cone(0, 0, 0.5, 0.1, 0, 1), cylinder(0, 0, 0.3, -0.5, 1.5), NAN, t);
    check_pair("cone/sphere crossing", cone(0, 0, 0.6, 0.2, -0.5, 0.5), sphere({0.3, 0, 0.2}, 0.4), NAN, t);
    check_pair("cone/cone coaxial opposite", cone(0, 0, 0.5, 0.1, 0, 1), cone(0, 0, 0.1, 0.5, 0, 1), NAN, t);
    check_pair("torus/box crossing", torus({0.5, 0.5, 0.5}, 0.5, 0.2), box({0, 0, 0}, {1, 1, 1}), NAN, t);
    check_pair("torus/cylinder through the hole, apart", torus({0, 0, 0}, 1, 0.25), cylinder(0, 0, 0.5, -1, 1), 0.0,
               t);
    check_pair("torus/cylinder tangent in the hole", torus({0, 0, 0}, 1, 0.25), cylinder(0, 0, 0.75, -1, 1), 0.0, t);
    check_pair("torus/cylinder crossing the tube", torus({0, 0, 0}, 1, 0.25), cylinder(1, 0, 0.15, -1, 1), NAN, t);
    check_pair("torus/sphere crossing", torus({0, 0, 0}, 1, 0.3), sphere({1, 0, 0.2}, 0.35), NAN, t);
    check_pair("torus/torus stacked, touching along a circle", torus({0, 0, 0}, 1, 0.25), torus({0, 0, 0.5}, 1, 0.25),
               0.0, t);
    check_pair("torus/torus crossing", torus({0, 0, 0}, 1, 0.25), torus({0.4, 0.3, 0.1}, 1, 0.25), NAN, t);
    check_pair("torus/torus identical", torus({0, 0, 0}, 1, 0.25), torus({0, 0, 0}, 1, 0.25),
               2 * M_PI * M_PI * 0.0625, t);
    report("cones and tori", t);
}

// The number of components of the marked cells of a 6 x 6 x 6 grid, two
// cells joined when they share a face, or with corners, when they share as
// much as a vertex.
int components(std::vector<char> cells, bool corners)
{
    int count = 0;
    for (int start = 0; start < 216; ++start) {
        if (!cells[static_cast<size_t>(start)])
            continue;
        ++count;
        std::vector<int> stack{start};
        cells[static_cast<size_t>(start)] = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int x = c / 36, y = c / 6 % 6, z = c % 6;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        const int steps = std::abs(dx) + std::abs(dy) + std::abs(dz);
                        const int nx = x + dx, ny = y + dy, nz = z + dz;
                        if (steps == 0 || (!corners && steps > 1) || nx < 0 || nx > 5 || ny < 0 || ny > 5 ||
                            nz < 0 || nz > 5)
                            continue;
                        const size_t k = static_cast<size_t>(nx * 36 + ny * 6 + nz);
                        if (cells[k]) {
                            cells[k] = 0;
                            stack.push_back(static_cast<int>(k));
                        }
                    }
        }
    }
    return count;
}

// Chains of boxes snapped to a grid, united one after another; the exact
// volume counts the grid's cells.  A box may be apart from all that came
// before it, or touch it only along an edge or at a vertex (no face pair
// cuts, and the union answers nothing), so the chain keeps a list of
// disjoint parts: each new box is united with every part it meets, those
// parts merging into one, and the parts' volumes add up to the cell count.
TEST(BooleanStressChains, BoxesSnappedToAGridUniteToTheirCellCount)
{
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> g(0, 6), n(3, 5);
    int failures = 0;
    for (int chain = 0; chain < 4; ++chain) {
        SCOPED_TRACE("chain " + std::to_string(chain));
        const int count = n(rng);
        std::vector<std::array<int, 6>> boxes;
        for (int k = 0; k < count; ++k) {
            std::array<int, 6> b{};
            for (int i = 0; i < 3; ++i) {
                int a = g(rng), c = g(rng);
                while (a == c)
                    c = g(rng);
                b[static_cast<size_t>(i)] = std::min(a, c);
                b[static_cast<size_t>(i) + 3] = std::max(a, c);
            }
            boxes.push_back(b);
        }
        std::vector<ks_shell *> parts;
        std::vector<char> cells(216, 0);
        bool failed = false;
        for (const auto &b : boxes) {
            ks_shell *s = booltest::box_shell(b[0] / 4.0, b[1] / 4.0, b[2] / 4.0, b[3] / 4.0, b[4] / 4.0, b[5] / 4.0);
            for (int x = b[0]; x < b[3]; ++x)
                for (int y = b[1]; y < b[4]; ++y)
                    for (int z = b[2]; z < b[5]; ++z)
                        cells[static_cast<size_t>(x * 36 + y * 6 + z)] = 1;
            for (size_t i = 0; s && i < parts.size();) {
                int err = 0;
                ks_shell *r = ks_sh_union(parts[i], s, kTol, &err);
                if (err) {
                    // The operands may be half cut: both go.
                    booltest::free_shell(r);
                    booltest::free_shell(parts[i]);
                    booltest::free_shell(s);
                    parts.erase(parts.begin() + static_cast<long>(i));
                    s = nullptr;
                    failed = true;
                    break;
                }
                if (r) {
                    // The part merges into the box's union and leaves the
                    // list; the others are still to be met.
                    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
                    EXPECT_EQ(ks_check(r), 0);
                    booltest::free_shell(parts[i]);
                    booltest::free_shell(s);
                    parts.erase(parts.begin() + static_cast<long>(i));
                    s = r;
                    continue;
                }
                const int q = ks_q_sh_in_sh(parts[i], s, kTol);
                if (q == 2) {
                    // The part lies inside the box.
                    booltest::free_shell(parts[i]);
                    parts.erase(parts.begin() + static_cast<long>(i));
                } else if (q == 1) {
                    // The box lies inside the part, which is apart from
                    // every other part: nothing more to merge.
                    booltest::free_shell(s);
                    s = nullptr;
                } else {
                    ++i; // apart, or touching without a common face
                }
            }
            if (failed)
                break;
            if (s)
                parts.push_back(s);
        }
        if (!failed) {
            double vol = 0, got = 0;
            for (char c : cells)
                vol += c;
            vol /= 64.0;
            for (ks_shell *p : parts)
                got += booltest::integrated_volume(p, kOrigin);
            EXPECT_NEAR(got, vol, 1e-9);
            // Boxes meeting over a piece of face make one part; boxes
            // apart, two; boxes meeting along an edge or at a vertex only,
            // one or two (a cut there may or may not join them).
            const int parts_count = static_cast<int>(parts.size());
            EXPECT_LE(parts_count, components(cells, false));
            EXPECT_GE(parts_count, components(cells, true));
        } else {
            ++failures;
            std::printf("chain %d ended early (a reported failure)\n", chain);
        }
        for (ks_shell *p : parts)
            booltest::free_shell(p);
    }
    std::printf("[ chains ] %d of 4 ended early\n", failures);
}

} // namespace
