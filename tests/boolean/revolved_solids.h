// Closed solids of revolution about an upright axis built from a free-form
// profile, and the independent truth for any two solids of revolution on
// one axis.
//
// A profile is a non-rational B-spline in the (r, z) half-plane (r the
// distance from the axis).  Two shells are built from it:
// - vase_shell: the profile runs from its bottom rim up to its top rim
//   (r > 0 throughout); the lateral face is the profile turned about the
//   axis, closed by two planar discs;
// - ring_shell: the profile is closed (first point = last, tangent
//   continuous there) and runs counter-clockwise in the (r, z) plane away
//   from the axis; one face closed both ways, as the torus is.
//
// The truth works on the meridian section: every solid of revolution on the
// axis is a closed polygon in the (r, z) plane (the profile densely sampled,
// closed along the axis), its volume the integral of 2 pi r over the polygon.
// The volume two such solids have in common is integrated exactly over the
// two polygons' common part: between heights where a vertex lies or two
// sides cross, every boundary radius is linear in z and the integrand a
// quadratic, which two Gauss points per slab integrate exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "shell_boolean_solids.h"

namespace booltest {

using RZ = std::array<double, 2>;

// A non-rational B-spline profile of degree p over [0, 1]: knots in the
// fixtures' form (ends repeated p times, points + p - 1 values), control
// points (r, z).
struct Profile {
    int p = 2;
    std::vector<double> knots;
    std::vector<RZ> pts;
};

// The profile's point at t by de Boor's scheme, independent of the kernel's
// evaluators.
inline RZ profile_point(const Profile &pr, double t)
{
    // Full clamped knot vector: one more value at each end.
    std::vector<double> U;
    U.push_back(pr.knots.front());
    U.insert(U.end(), pr.knots.begin(), pr.knots.end());
    U.push_back(pr.knots.back());
    const int p = pr.p, n = static_cast<int>(pr.pts.size()) - 1;
    int k = p;
    while (k < n && !(t < U[static_cast<size_t>(k) + 1]))
        ++k;
    std::vector<RZ> d(static_cast<size_t>(p) + 1);
    for (int j = 0; j <= p; ++j)
        d[static_cast<size_t>(j)] = pr.pts[static_cast<size_t>(j + k - p)];
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const double lo = U[static_cast<size_t>(j + k - p)], hi = U[static_cast<size_t>(j + 1 + k - r)];
            const double a = hi > lo ? (t - lo) / (hi - lo) : 0.0;
            for (int c = 0; c < 2; ++c)
                d[static_cast<size_t>(j)][c] =
                    (1 - a) * d[static_cast<size_t>(j) - 1][c] + a * d[static_cast<size_t>(j)][c];
        }
    return d[static_cast<size_t>(p)];
}

// The closed quadratic profile through the midpoints of the closed control
// polygon Q (counter-clockwise in (r, z)), tangent continuous where it
// starts and ends (the midpoint of Q's last side).
inline Profile closed_profile(const std::vector<RZ> &Q)
{
    Profile pr;
    pr.p = 2;
    const size_t n = Q.size();
    const RZ M{0.5 * (Q[n - 1][0] + Q[0][0]), 0.5 * (Q[n - 1][1] + Q[0][1])};
    pr.pts.push_back(M);
    pr.pts.insert(pr.pts.end(), Q.begin(), Q.end());
    pr.pts.push_back(M);
    // n + 2 points, n spans.
    pr.knots.push_back(0);
    for (size_t k = 0; k <= n; ++k)
        pr.knots.push_back(static_cast<double>(k) / static_cast<double>(n));
    pr.knots.push_back(1);
    return pr;
}

// The open cubic profile of the control points P (at least four) over
// uniform spans on [0, 1].
inline Profile open_profile(const std::vector<RZ> &P)
{
    Profile pr;
    pr.p = 3;
    pr.pts = P;
    const size_t spans = P.size() - 3;
    pr.knots = {0, 0};
    for (size_t k = 0; k <= spans; ++k)
        pr.knots.push_back(static_cast<double>(k) / static_cast<double>(spans));
    pr.knots.insert(pr.knots.end(), {1, 1});
    return pr;
}

// The profile moved by dz along the axis.
inline Profile shifted(Profile pr, double dz)
{
    for (RZ &q : pr.pts)
        q[1] += dz;
    return pr;
}

// The surface of the profile turned about the axis x = cx, y = cy: u round
// the axis from angle 0 (the rational quadratic circle over [0, 1]), v along
// the profile.
inline ks_surface *revolved_surface(double cx, double cy, const Profile &pr)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const RZ &P : pr.pts)
        for (const auto &c : q)
            pts.insert(pts.end(), {cx + P[0] * c[0], cy + P[0] * c[1], P[1], c[2]});
    return srftest::make_surface(3, 2, pr.p, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pr.knots, pts, 1, 0,
                                 1, 0);
}

// The profile as a 3-D curve in the half-plane y = cy, x >= cx (the seam).
inline ks_curve *meridian(double cx, double cy, const Profile &pr)
{
    std::vector<double> pts;
    for (const RZ &P : pr.pts)
        pts.insert(pts.end(), {cx + P[0], cy, P[1]});
    return curve_of_spline(make_spline(3, pr.p, 0, 0, pr.knots, pts));
}

// The closed solid of the open profile pr (bottom rim first, z rising from
// rim to rim) turned about the axis x = cx, y = cy, closed by planar discs;
// outward normals.  The layout is the frustum's, the straight side replaced
// by the profile.
inline ks_shell *vase_shell(double cx, double cy, const Profile &pr)
{
    const RZ b = pr.pts.front(), t = pr.pts.back();
    const double r0 = b[0], z0 = b[1], r1 = t[0], z1 = t[1];
    ks_surface *lat = revolved_surface(cx, cy, pr);
    using topotest::line;
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, r0, z0, 3), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, meridian(cx, cy, pr), 0.0, 0, -1, 1, line({1, 0}, {1, 1}), 0.0,
                             nullptr);
    ks_tedge *top = ks_bld_te(bot, nullptr, nullptr, circle(cx, cy, r1, z1, 3), 0.0, 1, -1, 1,
                              line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *side = ks_bld_face(nullptr, nullptr, nullptr, lat, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    const double a = cx - r0, bb = cx + r0, c0 = cy - r0, c1 = cy + r0;
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, bb},
                                           {a, c0, z0, a, c1, z0, bb, c0, z0, bb, c1, z0});
    ks_tedge *eb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 0, circle(cx, cy, r0, 0, 2, true, true),
                             0.0, bot);
    ks_face *fb = ks_bld_face(side, nullptr, nullptr, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    const double ta = cx - r1, tb = cx + r1, tc0 = cy - r1, tc1 = cy + r1;
    ks_surface *st = srftest::make_surface(3, 1, 1, {ta, tb}, {tc0, tc1},
                                           {ta, tc0, z1, tb, tc0, z1, ta, tc1, z1, tb, tc1, z1});
    ks_tedge *et = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, circle(cx, cy, r1, 0, 2), 0.0, top);
    ks_face *ft = ks_bld_face(side, nullptr, nullptr, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    int err = 0;
    ks_set_face_mono(fb, &err);
    ks_set_face_mono(ft, &err);
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, side);
}

// The closed solid of the closed profile pr turned about the axis x = cx,
// y = cy: one face closed both ways whose loop is the circle of the
// profile's start and the seam, each twinned with itself once more (the
// torus's layout).  Outward normals for a counter-clockwise profile.
inline ks_shell *ring_shell(double cx, double cy, const Profile &pr)
{
    const RZ s = pr.pts.front();
    ks_surface *srf = revolved_surface(cx, cy, pr);
    using topotest::line;
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, s[0], s[1], 3), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, meridian(cx, cy, pr), 0.0, 0, -1, 1, line({1, 0}, {1, 1}), 0.0,
                             nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, bot);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, f);
}

// ---------------------------------------------------------------- the truth

// Meridian sections, counter-clockwise closed polygons in (r, z).
inline std::vector<RZ> section_of_cylinder(double r, double z0, double z1)
{
    return {{0, z0}, {r, z0}, {r, z1}, {0, z1}};
}

inline std::vector<RZ> section_of_frustum(double r0, double r1, double z0, double z1)
{
    return {{0, z0}, {r0, z0}, {r1, z1}, {0, z1}};
}

// The ball of radius R centred on the axis at height cz, its meridian
// sampled at n + 1 points.
inline std::vector<RZ> section_of_ball(double cz, double R, int n = 8192)
{
    std::vector<RZ> s;
    for (int k = 0; k <= n; ++k) {
        const double a = M_PI * k / n;
        s.push_back({k == 0 || k == n ? 0.0 : R * std::sin(a), cz - R * std::cos(a)});
    }
    return s;
}

// The profile sampled at n spans per knot span, from its first point to its
// last.
inline std::vector<RZ> sampled_profile(const Profile &pr, int per_span = 2048)
{
    std::vector<RZ> s;
    for (size_t i = 0; i + 1 < pr.knots.size(); ++i) {
        const double a = pr.knots[i], b = pr.knots[i + 1];
        if (!(b > a))
            continue;
        for (int k = 0; k < per_span; ++k)
            s.push_back(profile_point(pr, a + (b - a) * k / per_span));
    }
    s.push_back(pr.pts.back());
    return s;
}

inline std::vector<RZ> section_of_vase(const Profile &pr)
{
    std::vector<RZ> s = sampled_profile(pr);
    s.insert(s.begin(), RZ{0, pr.pts.front()[1]});
    s.push_back({0, pr.pts.back()[1]});
    return s;
}

inline std::vector<RZ> section_of_ring(const Profile &pr)
{
    std::vector<RZ> s = sampled_profile(pr);
    s.pop_back(); // the polygon closes itself
    return s;
}

// The volume of the solid of a counter-clockwise section: pi times the
// integral of r^2 dz round it.
inline double section_volume(const std::vector<RZ> &s)
{
    double v = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const RZ &a = s[i], &b = s[(i + 1) % s.size()];
        v += (b[1] - a[1]) * (a[0] * a[0] + a[0] * b[0] + b[0] * b[0]);
    }
    return M_PI * v / 3.0;
}

// The area of the solid's boundary: each side turned about the axis is a
// frustum's mantle (nothing for sides on the axis).
inline double section_area(const std::vector<RZ> &s)
{
    double a = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const RZ &p = s[i], &q = s[(i + 1) % s.size()];
        a += M_PI * (p[0] + q[0]) * std::hypot(q[0] - p[0], q[1] - p[1]);
    }
    return a;
}

// The volume the solids of two sections have in common.
inline double common_section_volume(const std::vector<RZ> &A, const std::vector<RZ> &B)
{
    struct Side {
        double zlo, zhi, r_at_lo, slope; // r(z) = r_at_lo + slope (z - zlo)
        int who;
        double r(double z) const { return r_at_lo + slope * (z - zlo); }
    };
    std::vector<Side> sides;
    std::vector<double> heights;
    for (int who = 0; who < 2; ++who) {
        const std::vector<RZ> &s = who ? B : A;
        for (size_t i = 0; i < s.size(); ++i) {
            RZ a = s[i], b = s[(i + 1) % s.size()];
            heights.push_back(a[1]);
            if (a[1] == b[1])
                continue;
            if (a[1] > b[1])
                std::swap(a, b);
            sides.push_back({a[1], b[1], a[0], (b[0] - a[0]) / (b[1] - a[1]), who});
        }
    }
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    std::sort(sides.begin(), sides.end(), [](const Side &x, const Side &y) { return x.zlo < y.zlo; });
    // The inside of each section at z as sorted radii, taken in pairs.
    std::vector<const Side *> active;
    std::vector<double> ra, rb, cuts;
    auto integrand = [&](double z) {
        ra.clear();
        rb.clear();
        for (const Side *sd : active)
            (sd->who ? rb : ra).push_back(sd->r(z));
        std::sort(ra.begin(), ra.end());
        std::sort(rb.begin(), rb.end());
        double f = 0;
        size_t i = 0, j = 0;
        while (i + 1 < ra.size() && j + 1 < rb.size()) {
            const double lo = std::max(ra[i], rb[j]), hi = std::min(ra[i + 1], rb[j + 1]);
            if (hi > lo)
                f += hi * hi - lo * lo;
            if (ra[i + 1] < rb[j + 1])
                i += 2;
            else
                j += 2;
        }
        return M_PI * f;
    };
    double v = 0;
    size_t next = 0;
    for (size_t h = 0; h + 1 < heights.size(); ++h) {
        const double za = heights[h], zb = heights[h + 1];
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Side *sd) { return sd->zhi <= za; }),
                     active.end());
        while (next < sides.size() && sides[next].zlo <= za) {
            if (sides[next].zhi > za)
                active.push_back(&sides[next]);
            ++next;
        }
        // Heights inside the slab where a side of one section crosses one of
        // the other.
        cuts.assign({za, zb});
        for (size_t i = 0; i < active.size(); ++i)
            for (size_t j = i + 1; j < active.size(); ++j) {
                const Side *p = active[i], *q = active[j];
                if (p->who == q->who || p->slope == q->slope)
                    continue;
                const double z = (q->r(za) - p->r(za)) / (p->slope - q->slope) + za;
                if (z > za && z < zb)
                    cuts.push_back(z);
            }
        std::sort(cuts.begin(), cuts.end());
        const double g = 0.5 / std::sqrt(3.0);
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double m = 0.5 * (cuts[c] + cuts[c + 1]), d = cuts[c + 1] - cuts[c];
            v += 0.5 * d * (integrand(m - g * d) + integrand(m + g * d));
        }
    }
    return v;
}

} // namespace booltest
