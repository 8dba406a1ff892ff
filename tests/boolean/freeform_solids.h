// Free-form solids for the shell boolean tests, with the independent truth
// to check results against:
// - the free-form prism: a closed cubic B-spline profile in the xy plane
//   (clamped, its ends meeting with one tangent) extruded along z; its
//   lateral face lies on the extrusion surface, closed in u with a twinned
//   seam, and its two planar caps are trimmed by the profile;
// - the capped block: a box whose top face is a bicubic patch with straight
//   (level) borders.
// Each solid knows its exact volume (Green's theorem by Gauss quadrature of
// the profile; the patch's height by Gauss quadrature) and its chord along
// any vertical line (point in profile by a dense polygon; the patch's
// height by the test's own de Boor evaluation), so common volumes come from
// summing chords over a grid, as for the convex solids of the stress test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "boolean_pair_check.h"
#include "shell_boolean_solids.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/face_settings.h"
#include "topology/records/topology_queries.h"

namespace fftest {

using V3 = std::array<double, 3>;
using V2 = std::array<double, 2>;
constexpr double kFfTol = 1e-6;

inline V3 ff_add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 ff_sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 ff_mul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double ff_dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 ff_unit(const V3 &a) { return ff_mul(1.0 / std::sqrt(ff_dot(a, a)), a); }

// Gauss-Legendre nodes and weights on [-1, 1], five points (exact for
// degree nine).
inline const double (&gauss5())[5][2]
{
    static const double g[5][2] = {{-0.9061798459386640, 0.2369268850561891},
                                   {-0.5384693101056831, 0.4786286704993665},
                                   {0.0, 0.5688888888888889},
                                   {0.5384693101056831, 0.4786286704993665},
                                   {0.9061798459386640, 0.2369268850561891}};
    return g;
}

// A clamped cubic B-spline's value and first derivative at t by de Boor,
// the knots given as the library stores them (each end three times),
// control points of dim coordinates.
inline void deboor3(const std::vector<double> &knots, const std::vector<std::vector<double>> &P, double t,
                    std::vector<double> &value, std::vector<double> &deriv)
{
    // Full knot vector: one more knot at each end.
    std::vector<double> k;
    k.push_back(knots.front());
    k.insert(k.end(), knots.begin(), knots.end());
    k.push_back(knots.back());
    const size_t dim = P[0].size();
    // The span: k[s] <= t < k[s + 1], 3 <= s <= n - 1.
    size_t s = 3;
    while (s + 1 < P.size() && t >= k[s + 1])
        ++s;
    std::vector<std::vector<double>> d(4, std::vector<double>(dim));
    for (size_t j = 0; j < 4; ++j)
        d[j] = P[s - 3 + j];
    // Derivative from the differences of the first level.
    deriv.assign(dim, 0.0);
    std::vector<std::vector<double>> q(3, std::vector<double>(dim));
    for (size_t j = 0; j < 3; ++j) {
        const size_t i = s - 2 + j;
        const double den = k[i + 3] - k[i];
        for (size_t c = 0; c < dim; ++c)
            q[j][c] = 3 * (P[i][c] - P[i - 1][c]) / den;
    }
    for (size_t r = 1; r <= 3; ++r)
        for (size_t j = 3; j >= r; --j) {
            const size_t i = s - 3 + j;
            const double a = (t - k[i]) / (k[i + 4 - r] - k[i]);
            for (size_t c = 0; c < dim; ++c)
                d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
        }
    // The quadratic of the derivative points over the same span.
    for (size_t r = 1; r <= 2; ++r)
        for (size_t j = 2; j >= r; --j) {
            const size_t i = s - 2 + j;
            const double a = (t - k[i]) / (k[i + 3 - r] - k[i]);
            for (size_t c = 0; c < dim; ++c)
                q[j][c] = (1 - a) * q[j - 1][c] + a * q[j][c];
        }
    value = d[3];
    deriv = q[2];
}

// A closed profile over [0, 1], running counter-clockwise, built from n
// base points Q (n >= 4), in one of two forms:
// - clamped: a cubic B-spline whose first and last control points coincide
//   and whose end tangents agree: the control polygon is m, Q0, ..., Qn-1,
//   m with m the midpoint of Qn-1 and Q0 (n - 1 equal spans);
// - periodic: the uniform cubic B-spline of the cyclic control polygon Q
//   (n equal spans; the stored points are Q0, ..., Qn-1, Q0, Q1, Q2).
struct Profile {
    bool periodic = false;
    size_t spans = 0;
    std::vector<std::vector<double>> P;     // control points, 2-D, as stored
    std::vector<double> knots;              // as stored (clamped: each end three times)
    std::vector<V2> poly;                   // dense polygon of the curve
    std::vector<std::vector<size_t>> bands; // the polygon's sides by the bands of y they span
    double area = 0, perimeter = 0;
    V2 lo{0, 0}, hi{0, 0};

    V2 at(double t, V2 *d = nullptr) const
    {
        if (periodic) {
            const double s = std::min(std::max(t, 0.0), 1.0) * double(spans);
            const size_t j = std::min(spans - 1, size_t(s));
            const double w = s - double(j), c = 1 - w;
            const double b[4] = {c * c * c / 6, (3 * w * w * w - 6 * w * w + 4) / 6,
                                 (-3 * w * w * w + 3 * w * w + 3 * w + 1) / 6, w * w * w / 6};
            const double db[4] = {-c * c / 2, (3 * w * w - 4 * w) / 2, (-3 * w * w + 2 * w + 1) / 2, w * w / 2};
            V2 v{0, 0}, dv{0, 0};
            for (size_t k = 0; k < 4; ++k)
                for (size_t e = 0; e < 2; ++e) {
                    v[e] += b[k] * P[j + k][e];
                    dv[e] += db[k] * double(spans) * P[j + k][e];
                }
            if (d)
                *d = dv;
            return v;
        }
        std::vector<double> v, dv;
        deboor3(knots, P, t, v, dv);
        if (d)
            *d = {dv[0], dv[1]};
        return {v[0], v[1]};
    }
    // Even-odd rule against the dense polygon, over the sides that span the
    // band of y.
    bool inside(double x, double y) const
    {
        if (!(y >= lo[1] && y <= hi[1] && x >= lo[0] && x <= hi[0]))
            return false;
        bool in = false;
        for (size_t i : bands[band(y)]) {
            const V2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
            if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
                in = !in;
        }
        return in;
    }
    size_t band(double y) const
    {
        const double f = (y - lo[1]) / (hi[1] - lo[1]) * double(bands.size());
        return std::min(bands.size() - 1, size_t(std::max(0.0, f)));
    }
};

inline Profile make_profile(const std::vector<V2> &Q, bool periodic = false)
{
    Profile p;
    p.periodic = periodic;
    const size_t n = Q.size();
    if (periodic) {
        p.spans = n;
        for (size_t i = 0; i < n + 3; ++i)
            p.P.push_back({Q[i % n][0], Q[i % n][1]});
        p.knots = periodic_knot_vector(3, std::vector<double>(n, 1.0 / double(n)), 0.0);
    } else {
        const V2 m{0.5 * (Q[n - 1][0] + Q[0][0]), 0.5 * (Q[n - 1][1] + Q[0][1])};
        p.P.push_back({m[0], m[1]});
        for (const V2 &q : Q)
            p.P.push_back({q[0], q[1]});
        p.P.push_back({m[0], m[1]});
        // n + 2 control points, n - 1 spans of equal length over [0, 1].
        p.spans = n - 1;
        p.knots = {0, 0, 0};
        for (size_t i = 1; i < p.spans; ++i)
            p.knots.push_back(double(i) / double(p.spans));
        p.knots.insert(p.knots.end(), {1, 1, 1});
    }
    const size_t spans = p.spans;
    // Area by Green's theorem, perimeter by quadrature: both exact up to
    // the quadrature's error on each span (the area's integrand is a
    // polynomial of degree five: exact).
    const auto &g = gauss5();
    for (size_t s = 0; s < spans; ++s) {
        const double a = double(s) / double(spans), b = double(s + 1) / double(spans);
        for (const auto &gw : g) {
            const double t = 0.5 * (a + b) + 0.5 * (b - a) * gw[0], w = 0.5 * (b - a) * gw[1];
            V2 d;
            const V2 c = p.at(t, &d);
            p.area += 0.5 * w * (c[0] * d[1] - c[1] * d[0]);
            p.perimeter += w * std::hypot(d[0], d[1]);
        }
    }
    const int N = 4000;
    p.lo = {HUGE_VAL, HUGE_VAL};
    p.hi = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < N; ++i) {
        const V2 c = p.at(double(i) / N);
        p.poly.push_back(c);
        for (int k = 0; k < 2; ++k) {
            p.lo[k] = std::min(p.lo[k], c[k]);
            p.hi[k] = std::max(p.hi[k], c[k]);
        }
    }
    p.bands.resize(256);
    for (size_t i = 0; i < p.poly.size(); ++i) {
        const double ya = p.poly[i][1], yb = p.poly[(i + 1) % p.poly.size()][1];
        for (size_t b = p.band(std::min(ya, yb)); b <= p.band(std::max(ya, yb)); ++b)
            p.bands[b].push_back(i);
    }
    return p;
}

// A rounded profile about (cx, cy): n base points on the ellipse of
// semi-axes a, b turned by phase, each pushed out by the factor 1 + bump[i]
// (bump cycles when shorter than n).
inline Profile rounded_profile(double cx, double cy, double a, double b, int n, double phase,
                               const std::vector<double> &bump = {0.0}, bool periodic = false)
{
    std::vector<V2> Q;
    for (int i = 0; i < n; ++i) {
        const double t = phase + 2 * M_PI * i / n, f = 1 + bump[size_t(i) % bump.size()];
        Q.push_back({cx + f * a * std::cos(t), cy + f * b * std::sin(t)});
    }
    return make_profile(Q, periodic);
}

// The profile's curve as a library curve: in 3-D at height z, or in 2-D as
// (x, y), or swapped (y, x); reversed runs it backwards over [-1, 0].
inline ks_curve *profile_curve(const Profile &p, double z, int dim, bool swap = false, bool reversed = false)
{
    std::vector<double> pts;
    const size_t n = p.P.size();
    for (size_t k = 0; k < n; ++k) {
        const auto &c = p.P[reversed ? n - 1 - k : k];
        pts.push_back(swap ? c[1] : c[0]);
        pts.push_back(swap ? c[0] : c[1]);
        if (dim == 3)
            pts.push_back(z);
    }
    std::vector<double> knots = p.knots;
    if (reversed) {
        knots.clear();
        for (size_t k = p.knots.size(); k-- > 0;)
            knots.push_back(-p.knots[k]);
    }
    return curve_of_spline(make_spline(dim, 3, 0, p.periodic ? 2 : 0, knots, pts));
}

// The free-form prism over [z0, z1]: one lateral face on the extrusion of
// the profile, u along the profile (closed), v along z over [0, 1], its
// loop the bottom curve, the seam up at u = 1, the top curve back and the
// seam down at u = 0 (twinned with the one up); and two planar caps, the
// bottom on S(u, v) = (v, u, z0) and the top on S(u, v) = (u, v, z1) over
// the profile's box, trimmed by the profile.  Outward normals.
inline ks_shell *prism_shell(const Profile &p, double z0, double z1)
{
    std::vector<double> pts;
    for (double z : {z0, z1})
        for (const auto &c : p.P)
            pts.insert(pts.end(), {c[0], c[1], z});
    ks_surface *lat = srftest::make_surface(3, 3, 1, p.knots, {0, 1}, pts, 0, 0, p.periodic ? 2 : 1, 0);
    using topotest::line;
    const V2 start = p.at(0);
    // A periodic curve's ends come from different spans, equal only to
    // rounding: its edges get a tolerance to meet within.
    const double etol = p.periodic ? 1e-12 : 0.0;
    const std::vector<double> P0{start[0], start[1], z0}, P1{start[0], start[1], z1};
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, profile_curve(p, z0, 3), etol, 0, -1, 1, line({0, 0}, {1, 0}),
                              0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, line(P0, P1), etol, 0, -1, 1, line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *top = ks_bld_te(bot, nullptr, nullptr, profile_curve(p, z1, 3), etol, 1, -1, 1,
                              line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, etol, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *side = ks_bld_face(nullptr, nullptr, nullptr, lat, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    const double a = p.lo[0] - 0.1, b = p.hi[0] + 0.1, c0 = p.lo[1] - 0.1, c1 = p.hi[1] + 0.1;
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, b}, {a, c0, z0, a, c1, z0, b, c0, z0, b, c1, z0});
    ks_tedge *eb =
        ks_bld_te(nullptr, nullptr, nullptr, nullptr, etol, 1, -1, 0, profile_curve(p, 0, 2, true, true), 0.0, bot);
    ks_face *fb = ks_bld_face(side, nullptr, nullptr, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    ks_surface *st = srftest::make_surface(3, 1, 1, {a, b}, {c0, c1}, {a, c0, z1, b, c0, z1, a, c1, z1, b, c1, z1});
    ks_tedge *et = ks_bld_te(nullptr, nullptr, nullptr, nullptr, etol, 0, -1, 0, profile_curve(p, 0, 2), 0.0, top);
    ks_face *ft = ks_bld_face(side, nullptr, nullptr, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    int err = 0;
    ks_set_face_mono(fb, &err);
    ks_set_face_mono(ft, &err);
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, side);
}

// The capped block: [x0, x1] x [y0, y1] x [z0, H] whose top face is the
// bicubic patch of two spans each way (knots 0, 0, 0, 1, 2, 2, 2), level at
// height H on its borders, its nine inner control points raised by lift
// (row by row, x fastest).  The patch's x and y are linear in u and v
// (control points at the Greville abscissae), so its borders are the top
// square's edges.
struct CappedBlock {
    double x0 = 0, y0 = 0, z0 = 0, x1 = 1, y1 = 1, H = 1;
    std::array<double, 9> lift{};

    static double greville(int i)
    {
        static const double g[5] = {0, 1.0 / 3, 1, 5.0 / 3, 2};
        return g[i] / 2;
    }
    double ctrl_z(int i, int j) const
    {
        if (i == 0 || j == 0 || i == 4 || j == 4)
            return H;
        return H + lift[size_t((j - 1) * 3 + (i - 1))];
    }
    // The four cubic B-spline basis values at t in [0, 2] over the knots
    // 0, 0, 0, 0, 1, 2, 2, 2, 2 (Cox-de Boor), and the first of the four
    // control points they weigh.
    static size_t basis(double t, double N[4])
    {
        static const double k[9] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
        const size_t s = t < 1 ? 3 : 4;
        double left[4], right[4];
        N[0] = 1;
        for (size_t j = 1; j <= 3; ++j) {
            left[j] = t - k[s + 1 - j];
            right[j] = k[s + j] - t;
            double saved = 0;
            for (size_t r = 0; r < j; ++r) {
                const double tmp = N[r] / (right[r + 1] + left[j - r]);
                N[r] = saved + right[r + 1] * tmp;
                saved = left[j - r] * tmp;
            }
            N[j] = saved;
        }
        return s - 3;
    }
    // The patch's height at (x, y) inside the square.
    double height(double x, double y) const
    {
        const double u = std::min(2.0, std::max(0.0, 2 * (x - x0) / (x1 - x0)));
        const double v = std::min(2.0, std::max(0.0, 2 * (y - y0) / (y1 - y0)));
        double Nu[4], Nv[4];
        const size_t iu = basis(u, Nu), iv = basis(v, Nv);
        double z = 0;
        for (size_t j = 0; j < 4; ++j)
            for (size_t i = 0; i < 4; ++i)
                z += Nu[i] * Nv[j] * ctrl_z(int(iu + i), int(iv + j));
        return z;
    }
    // Volume and the patch's area by Gauss quadrature over the four bispans
    // (the height is bicubic: exact; the area to quadrature accuracy,
    // refined by splitting each bispan).
    void measure(double &volume, double &area) const
    {
        const auto &g = gauss5();
        const double sx = x1 - x0, sy = y1 - y0, h = 1e-6;
        volume = 0;
        double patch = 0;
        const int cut = 8;
        for (int ix = 0; ix < cut; ++ix)
            for (int iy = 0; iy < cut; ++iy)
                for (const auto &gx : g)
                    for (const auto &gy : g) {
                        const double x = x0 + sx * (ix + 0.5 + 0.5 * gx[0]) / cut,
                                     y = y0 + sy * (iy + 0.5 + 0.5 * gy[0]) / cut;
                        const double w = sx * sy * 0.25 * gx[1] * gy[1] / (cut * cut);
                        const double f = height(x, y);
                        volume += w * (f - z0);
                        const double fx = (height(std::min(x + h, x1), y) - height(std::max(x - h, x0), y)) /
                                          (std::min(x + h, x1) - std::max(x - h, x0));
                        const double fy = (height(x, std::min(y + h, y1)) - height(x, std::max(y - h, y0))) /
                                          (std::min(y + h, y1) - std::max(y - h, y0));
                        patch += w * std::sqrt(1 + fx * fx + fy * fy);
                    }
        area = patch + sx * sy + 2 * (sx + sy) * (H - z0);
    }
};

// The capped block's shell: the box's six faces (the unit cube fixture
// stretched and moved), the top one then put on the patch.
inline ks_shell *capped_block_shell(const CappedBlock &cb)
{
    topotest::CubeShell c;
    const double H[16] = {cb.x1 - cb.x0, 0, 0, cb.x0, 0, cb.y1 - cb.y0, 0, cb.y0, 0, 0, cb.H - cb.z0,
                          cb.z0,         0, 0, 0,     1};
    ks_transform_4x4(c.shell, H);
    // The top face is S(u, v) = (u, v, 1) on the unit cube: its patch keeps
    // that parametrisation, so the loop's p-curves still fit.
    ks_face *top = c.faces[1];
    const std::vector<double> k{0, 0, 0, 0.5, 1, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {cb.x0 + (cb.x1 - cb.x0) * CappedBlock::greville(i),
                                   cb.y0 + (cb.y1 - cb.y0) * CappedBlock::greville(j), cb.ctrl_z(i, j)});
    ks_surface *patch = srftest::make_surface(3, 3, 3, k, k, pts);
    if (!patch)
        return nullptr;
    ks_db_srf(&top->srf);
    top->srf = patch;
    ks_boxdel(c.shell);
    return c.release();
}

// A rigid motion x -> R x + t, R given by its rows.
struct Motion {
    V3 r0{1, 0, 0}, r1{0, 1, 0}, r2{0, 0, 1}, t{0, 0, 0};
    V3 apply(const V3 &x) const { return ff_add({ff_dot(r0, x), ff_dot(r1, x), ff_dot(r2, x)}, t); }
    V3 turn(const V3 &x) const { return {ff_dot(r0, x), ff_dot(r1, x), ff_dot(r2, x)}; }
    bool moves() const { return !(r0 == V3{1, 0, 0} && r1 == V3{0, 1, 0} && r2 == V3{0, 0, 1} && t == V3{0, 0, 0}); }
    void place(ks_shell *s) const
    {
        const double H[16] = {r0[0], r0[1], r0[2], t[0], r1[0], r1[1], r1[2], t[1],
                              r2[0], r2[1], r2[2], t[2], 0,     0,     0,     1};
        ks_transform_4x4(s, H);
        ks_boxdel(s);
    }
};

// The rotation by angle (radians) about the axis, then the shift t.
inline Motion turned(const V3 &axis, double angle, const V3 &t = {0, 0, 0})
{
    const V3 a = ff_unit(axis);
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Motion m;
    m.r0 = {c + a[0] * a[0] * k, a[0] * a[1] * k - a[2] * s, a[0] * a[2] * k + a[1] * s};
    m.r1 = {a[1] * a[0] * k + a[2] * s, c + a[1] * a[1] * k, a[1] * a[2] * k - a[0] * s};
    m.r2 = {a[2] * a[0] * k - a[1] * s, a[2] * a[1] * k + a[0] * s, c + a[2] * a[2] * k};
    m.t = t;
    return m;
}

// A solid of the tests: how to build its shell, its exact volume and
// area, a box around it, and its chord along the vertical line through
// (x, y): the z range inside it (every solid here meets a vertical line in
// one interval at most).
struct FfSolid {
    std::function<ks_shell *()> make;
    std::function<bool(double, double, double &, double &)> zchord;
    double volume = 0, area = 0;
    V3 lo{0, 0, 0}, hi{0, 0, 0};
};

inline FfSolid ff_prism(const Profile &p, double z0, double z1)
{
    FfSolid s;
    s.make = [p, z0, z1] { return prism_shell(p, z0, z1); };
    s.zchord = [p, z0, z1](double x, double y, double &a, double &b) {
        a = z0;
        b = z1;
        return p.inside(x, y);
    };
    s.volume = p.area * (z1 - z0);
    s.area = 2 * p.area + p.perimeter * (z1 - z0);
    s.lo = {p.lo[0], p.lo[1], z0};
    s.hi = {p.hi[0], p.hi[1], z1};
    return s;
}

inline FfSolid ff_capped(const CappedBlock &cb)
{
    FfSolid s;
    s.make = [cb] { return capped_block_shell(cb); };
    s.zchord = [cb](double x, double y, double &a, double &b) {
        if (x < cb.x0 || x > cb.x1 || y < cb.y0 || y > cb.y1)
            return false;
        a = cb.z0;
        b = cb.height(x, y);
        return true;
    };
    cb.measure(s.volume, s.area);
    double top = cb.H;
    for (double l : cb.lift)
        top = std::max(top, cb.H + l);
    s.lo = {cb.x0, cb.y0, cb.z0};
    s.hi = {cb.x1, cb.y1, top};
    return s;
}

inline FfSolid ff_box(const V3 &lo, const V3 &hi, const Motion &m = Motion())
{
    FfSolid s;
    s.make = [lo, hi, m] {
        ks_shell *sh = booltest::box_shell(lo.data(), hi.data());
        if (m.moves())
            m.place(sh);
        return sh;
    };
    std::vector<std::pair<V3, double>> planes; // n . x <= d inside
    for (int i = 0; i < 3; ++i) {
        V3 n{0, 0, 0};
        n[size_t(i)] = 1;
        const V3 N = m.turn(n);
        planes.push_back({N, ff_dot(N, m.apply(hi))});
        planes.push_back({ff_mul(-1, N), -ff_dot(N, m.apply(lo))});
    }
    s.zchord = [planes](double x, double y, double &a, double &b) {
        a = -HUGE_VAL;
        b = HUGE_VAL;
        for (const auto &pl : planes) {
            const double c = pl.first[0] * x + pl.first[1] * y, nz = pl.first[2];
            if (std::fabs(nz) < 1e-300) {
                if (c > pl.second)
                    return false;
                continue;
            }
            const double z = (pl.second - c) / nz;
            if (nz > 0)
                b = std::min(b, z);
            else
                a = std::max(a, z);
        }
        return a < b;
    };
    const V3 e = ff_sub(hi, lo);
    s.volume = e[0] * e[1] * e[2];
    s.area = 2 * (e[0] * e[1] + e[1] * e[2] + e[2] * e[0]);
    s.lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    s.hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < 8; ++k) {
        const V3 p = m.apply({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
        for (size_t i = 0; i < 3; ++i) {
            s.lo[i] = std::min(s.lo[i], p[i]);
            s.hi[i] = std::max(s.hi[i], p[i]);
        }
    }
    return s;
}

inline FfSolid ff_sphere(const V3 &c, double r)
{
    FfSolid s;
    s.make = [c, r] {
        double C[3] = {c[0], c[1], c[2]};
        int err = 0;
        return ks_sh_sph_wop(C, r, 1e-6, &err);
    };
    s.zchord = [c, r](double x, double y, double &a, double &b) {
        const double q = r * r - (x - c[0]) * (x - c[0]) - (y - c[1]) * (y - c[1]);
        if (q <= 0)
            return false;
        a = c[2] - std::sqrt(q);
        b = c[2] + std::sqrt(q);
        return true;
    };
    s.volume = 4.0 / 3.0 * M_PI * r * r * r;
    s.area = 4 * M_PI * r * r;
    s.lo = {c[0] - r, c[1] - r, c[2] - r};
    s.hi = {c[0] + r, c[1] + r, c[2] + r};
    return s;
}

// The upright closed cylinder of radius r about (cx, cy) over [z0, z1].
inline FfSolid ff_cylinder(double cx, double cy, double r, double z0, double z1)
{
    FfSolid s;
    s.make = [=] { return booltest::cylinder_shell(cx, cy, r, z0, z1); };
    s.zchord = [=](double x, double y, double &a, double &b) {
        a = z0;
        b = z1;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
    };
    s.volume = M_PI * r * r * (z1 - z0);
    s.area = 2 * M_PI * r * (z1 - z0) + 2 * M_PI * r * r;
    s.lo = {cx - r, cy - r, z0};
    s.hi = {cx + r, cy + r, z1};
    return s;
}

// The volume common to two solids: the common chord along each of n x n
// vertical lines over the boxes' overlap, summed (midpoint rule).
inline double ff_common_volume(const FfSolid &A, const FfSolid &B, int n = 300)
{
    double lo[2], hi[2];
    for (size_t i = 0; i < 2; ++i) {
        lo[i] = std::max(A.lo[i], B.lo[i]);
        hi[i] = std::min(A.hi[i], B.hi[i]);
        if (!(lo[i] < hi[i]))
            return 0;
    }
    const double dx = (hi[0] - lo[0]) / n, dy = (hi[1] - lo[1]) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = lo[0] + (i + 0.5) * dx, y = lo[1] + (j + 0.5) * dy;
            double a0, a1, b0, b1;
            if (A.zchord(x, y, a0, a1) && B.zchord(x, y, b0, b1))
                sum += std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
        }
    return sum * dx * dy;
}

inline double ff_shell_volume(ks_shell *s, const V3 &O) { return booltest::integrated_volume(s, O.data()); }

using FfTally = booltest::PairTally;

// One pair under the three operations, each run on fresh shells, both
// moved by the motion scene (which changes no volume), every answer held to
// the exact volume (common: the exact common volume, or NaN to sum the
// solids' chords).
inline void ff_check_pair(const std::string &what, const FfSolid &SA, const FfSolid &SB, double common, FfTally &tally,
                          const Motion &scene = Motion())
{
    const bool exact = !std::isnan(common);
    const double I = exact ? common : ff_common_volume(SA, SB);
    booltest::PairRun p = booltest::pair_of(what, SA, SB, I, kFfTol);
    if (scene.moves())
        p.place = [&scene](ks_shell *s) { scene.place(s); };
    const double slack = kFfTol * (SA.area + SB.area) + 1e-12;
    p.slack = slack + (exact ? 0.0 : 2e-3 * std::min(SA.volume, SB.volume) + 1e-9);
    p.closing = slack;
    p.sum_slack = 2 * slack;
    booltest::check_three(p, tally);
}

} // namespace fftest
