// Closed solids of revolution of a free-form profile for the shell boolean
// tests: a clamped cubic B-spline in a plane through the z axis, at the
// distance r(t) > 0 from the axis and the height z(t) rising with t, turned
// about the vertical axis through (cx, cy) by the library's surface of
// revolution constructor and closed by two planar discs.  The profile's own
// evaluation (de Boor, independent of the library) gives the exact volume
// (the integral of pi r^2 dz by Gauss quadrature, exact for the polynomial
// integrand), the area, and the radius along z for chords.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "shell_boolean_solids.h"
#include "curve/editing/curve_merge.h"
#include "least_squares/revolution_fit.h"
#include "surface/editing/surface_orientation.h"

namespace revtest {

// A clamped cubic over [0, 1] in uniform spans: control points (r, z).
struct Profile {
    std::vector<std::array<double, 2>> pts; // spans + 3 of them

    int spans() const { return static_cast<int>(pts.size()) - 3; }
    // The clamped knot vector with four-fold ends: spans + 7 values.
    std::vector<double> knots() const
    {
        const int n = spans();
        std::vector<double> T;
        for (int k = 0; k < n + 7; ++k)
            T.push_back(k <= 3 ? 0.0 : k >= n + 3 ? 1.0 : double(k - 3) / n);
        return T;
    }
    // The point (order 0) or first derivative (order 1) at t in [0, 1].
    std::array<double, 2> at(double t, int order = 0) const
    {
        std::vector<double> T = knots();
        std::vector<std::array<double, 2>> P = pts;
        int deg = 3;
        if (order == 1) {
            // The derivative: degree 2 on the knots without their ends.
            std::vector<std::array<double, 2>> Q;
            for (size_t i = 0; i + 1 < P.size(); ++i) {
                const double den = T[i + 4] - T[i + 1];
                Q.push_back({3 * (P[i + 1][0] - P[i][0]) / den, 3 * (P[i + 1][1] - P[i][1]) / den});
            }
            P = Q;
            T = std::vector<double>(T.begin() + 1, T.end() - 1);
            deg = 2;
        }
        // The span k with T[k] <= t < T[k + 1] (the last one for t = 1).
        size_t k = static_cast<size_t>(deg);
        while (k + 1 < P.size() && t >= T[k + 1])
            ++k;
        std::array<double, 2> d[4];
        for (int j = 0; j <= deg; ++j)
            d[j] = P[k - static_cast<size_t>(deg) + static_cast<size_t>(j)];
        for (int r = 1; r <= deg; ++r)
            for (int j = deg; j >= r; --j) {
                const size_t i = k - static_cast<size_t>(deg) + static_cast<size_t>(j);
                const double a = (t - T[i]) / (T[i + static_cast<size_t>(deg + 1 - r)] - T[i]);
                for (int c = 0; c < 2; ++c)
                    d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
            }
        return d[deg];
    }
    double z0() const { return pts.front()[1]; }
    double z1() const { return pts.back()[1]; }
    double r0() const { return pts.front()[0]; }
    double r1() const { return pts.back()[0]; }
};

// The five-point Gauss-Legendre rule on [-1, 1].
inline const std::array<std::array<double, 2>, 5> &gauss5()
{
    static const std::array<std::array<double, 2>, 5> g = {{{0.0, 128.0 / 225.0},
                                                            {-0.5384693101056831, 0.4786286704993665},
                                                            {0.5384693101056831, 0.4786286704993665},
                                                            {-0.9061798459386640, 0.2369268850561891},
                                                            {0.9061798459386640, 0.2369268850561891}}};
    return g;
}

// pi times the integral of r^2 z' dt: of degree 8 on each span, so five
// Gauss points per span give it exactly.
inline double revolved_volume(const Profile &p)
{
    double v = 0;
    const int n = p.spans();
    for (int s = 0; s < n; ++s) {
        const double a = double(s) / n, b = double(s + 1) / n;
        for (const auto &g : gauss5()) {
            const double t = 0.5 * (a + b) + 0.5 * (b - a) * g[0];
            const auto P = p.at(t), D = p.at(t, 1);
            v += 0.5 * (b - a) * g[1] * P[0] * P[0] * D[1];
        }
    }
    return M_PI * v;
}

// The lateral area 2 pi int r |(r', z')| dt (composite Gauss) and the discs.
inline double revolved_area(const Profile &p)
{
    double a = 0;
    const int m = 64 * p.spans();
    for (int s = 0; s < m; ++s) {
        const double t0 = double(s) / m, t1 = double(s + 1) / m;
        for (const auto &g : gauss5()) {
            const double t = 0.5 * (t0 + t1) + 0.5 * (t1 - t0) * g[0];
            const auto P = p.at(t), D = p.at(t, 1);
            a += 0.5 * (t1 - t0) * g[1] * P[0] * std::hypot(D[0], D[1]);
        }
    }
    return 2 * M_PI * a + M_PI * (p.r0() * p.r0() + p.r1() * p.r1());
}

// The largest radius of the profile (dense sampling, then a margin).
inline double revolved_max_radius(const Profile &p)
{
    double r = 0;
    for (int k = 0; k <= 4000; ++k)
        r = std::max(r, p.at(k / 4000.0)[0]);
    return r * (1 + 1e-9);
}

// A spline along one row (u, fixed v) or column (v, fixed u) of the net of
// srf: coordinates picked by the indices in take (and the weight when the
// net is rational and weighted), the knots of that direction.
inline ks_curve *net_line(ks_surface *s, bool row, int index, const std::vector<int> &take, bool weighted,
                          bool reversed = false)
{
    // The control net from node0 (the grid holds knot-only nodes around it).
    std::vector<std::vector<ks_snode *>> g;
    for (ks_snode *r = s->node0; r; r = r->vnext) {
        g.emplace_back();
        for (ks_snode *n = r; n && n->Pw; n = n->unext)
            g.back().push_back(n);
        if (g.back().empty() || !r->vnext || !r->vnext->Pw) {
            if (g.back().empty())
                g.pop_back();
            break;
        }
    }
    const std::vector<double> uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    std::vector<ks_snode *> nodes;
    if (row) {
        nodes = g[static_cast<size_t>(index < 0 ? static_cast<int>(g.size()) + index : index)];
    } else {
        for (const auto &r : g)
            nodes.push_back(r[static_cast<size_t>(index < 0 ? static_cast<int>(r.size()) + index : index)]);
    }
    const int dim = s->dim;
    std::vector<double> pts;
    for (ks_snode *n : nodes) {
        for (int c : take)
            pts.push_back(n->Pw[c]);
        if (weighted)
            pts.push_back(n->Pw[dim]);
    }
    const int m = row ? s->mu : s->mv;
    const int rat = weighted ? (row ? s->ratu : s->ratv) : 0;
    ks_spline *bs = make_spline(static_cast<int>(take.size()), m, rat, 0, row ? uk : vk, pts);
    if (bs && reversed)
        ks_bs_rev_dir(bs);
    return curve_of_spline(bs);
}

// The closed solid of revolution of p about the vertical axis through
// (cx, cy).  One lateral face on the surface of revolution (u round the axis
// on [0, 1], v along the profile), closed in u with twinned seam edges, and
// two planar discs; outward normals.  Null when the surface cannot be made
// or does not face outward.
inline ks_shell *revolved_shell(const Profile &p, double cx, double cy)
{
    // The profile in the plane x = cx on the side -y of the axis: the sweep
    // starts at the profile turned a quarter (to +x) and runs counter-
    // clockwise seen from +z, so that u x v faces outward.
    std::vector<double> breaks;
    for (int s = 0; s <= p.spans(); ++s)
        breaks.push_back(double(s) / p.spans());
    std::vector<std::vector<double>> cp;
    for (const auto &q : p.pts)
        cp.push_back({cx, cy - q[0], q[1]});
    ks_spline *prof = clamped_spline(3, breaks, cp);
    if (!prof)
        return nullptr;
    const double A[3] = {cx, cy, 0}, D[3] = {0, 0, 1};
    int err = 0;
    ks_surface *srf = ks_srf_rev_fit(prof, A, D, 1, 0.0, &err);
    ks_db_bs(&prof);
    if (!srf || err)
        return nullptr;
    // u round the axis, v along the profile, both over [0, 1].
    ks_srf_chv_lnu(srf, 0, 1);
    ks_srf_chv_lnv(srf, 0, 1);
    {
        // Outward: (Su x Sv) . radial > 0 at a middle point.
        const double u = 0.3, v = 0.4, h = 1e-5;
        const auto P = srftest::eval(srf, u, v), Pu = srftest::eval(srf, u + h, v),
                   Pv = srftest::eval(srf, u, v + h);
        const double a[3] = {Pu[0] - P[0], Pu[1] - P[1], Pu[2] - P[2]},
                     b[3] = {Pv[0] - P[0], Pv[1] - P[1], Pv[2] - P[2]};
        const double n[2] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2]};
        if (!(n[0] * (P[0] - cx) + n[1] * (P[1] - cy) > 0)) {
            ks_db_srf(&srf);
            return nullptr;
        }
    }
    const bool weighted = KS_SRF_DIMH(srf) > srf->dim;
    using topotest::line;
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, net_line(srf, true, 0, {0, 1, 2}, weighted), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, net_line(srf, false, -1, {0, 1, 2}, false), 0.0, 0, -1, 1,
                             line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *top = ks_bld_te(bot, nullptr, nullptr, net_line(srf, true, -1, {0, 1, 2}, weighted), 0.0, 1, -1, 1,
                              line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *side = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    // Bottom disc S(u, v) = (v, u, z0), normal -z: its edge runs the bottom
    // circle backwards, its p-curve the circle's (y, x) reversed.
    const double r0 = p.r0(), r1 = p.r1(), z0 = p.z0(), z1 = p.z1();
    const double a = cx - r0, b = cx + r0, c0 = cy - r0, c1 = cy + r0;
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, b}, {a, c0, z0, a, c1, z0, b, c0, z0, b, c1, z0});
    ks_curve *pb = net_line(side->srf, true, 0, {1, 0}, weighted, true);
    ks_tedge *eb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 0, pb, 0.0, bot);
    ks_face *fb = ks_bld_face(side, nullptr, nullptr, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    // Top disc S(u, v) = (u, v, z1), normal +z: its edge runs the top circle
    // forwards.
    const double ta = cx - r1, tb = cx + r1, tc0 = cy - r1, tc1 = cy + r1;
    ks_surface *st =
        srftest::make_surface(3, 1, 1, {ta, tb}, {tc0, tc1}, {ta, tc0, z1, tb, tc0, z1, ta, tc1, z1, tb, tc1, z1});
    ks_tedge *et = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                             net_line(side->srf, true, -1, {0, 1}, weighted), 0.0, top);
    ks_face *ft = ks_bld_face(side, nullptr, nullptr, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    int e = 0;
    ks_set_face_mono(fb, &e);
    ks_set_face_mono(ft, &e);
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, side);
}

} // namespace revtest
