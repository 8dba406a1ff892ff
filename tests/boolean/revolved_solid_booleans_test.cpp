// Shell booleans of solids of revolution (tori, cone frusta and solids of
// revolution of a free-form cubic profile) against boxes and cylinders
// placed off their axes: boxes crossing and turned, cylinders off the axis
// and across it, tori crossed by cylinders through the tube, tangent to it
// or across it, cones against boxes; then chains whose results are used
// again as operands.  Every run ends in one of three ways, each checked
// against an independent truth:
// - a result: a closed shell that passes the library's check, whose volume
//   (by face integrals) matches the exact volume within tol x area plus the
//   sampling's own error, and whose faces close;
// - no result with *err 0: both operands as they were, and the settlement
//   through ks_q_sh_in_sh gives the exact volume;
// - a reported failure: listed at the end of the run.
// The truth is the solids' own equations: along each of a dense grid of
// vertical lines, the parts of the line inside each solid (closed forms for
// boxes, cylinders, cones and tori; the profile's radius along z for the
// solids of revolution), combined by the operation and integrated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "revolved_solid_shells.h"
#include "boolean_pair_check.h"
#include "shell_boolean_solids.h"

namespace {

using V3 = std::array<double, 3>;
constexpr double kTol = 1e-6;

V3 vadd(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 vsub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 vmul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double vdot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 vunit(const V3 &a) { return vmul(1.0 / std::sqrt(vdot(a, a)), a); }

// A rigid motion x -> R x + t, R given by its rows.
struct Motion {
    V3 r0{1, 0, 0}, r1{0, 1, 0}, r2{0, 0, 1}, t{0, 0, 0};
    V3 apply(const V3 &x) const { return vadd({vdot(r0, x), vdot(r1, x), vdot(r2, x)}, t); }
    V3 turn(const V3 &x) const { return {vdot(r0, x), vdot(r1, x), vdot(r2, x)}; }
    bool identity() const
    {
        return r0 == V3{1, 0, 0} && r1 == V3{0, 1, 0} && r2 == V3{0, 0, 1} && t == V3{0, 0, 0};
    }
    void place(ks_shell *s) const
    {
        if (identity())
            return;
        const double H[16] = {r0[0], r0[1], r0[2], t[0], r1[0], r1[1], r1[2], t[1],
                              r2[0], r2[1], r2[2], t[2], 0,     0,     0,     1};
        ks_transform_4x4(s, H);
        ks_boxdel(s);
    }
};

// The rotation by angle (radians) about the axis, then the shift t.
Motion turning(const V3 &axis, double angle, const V3 &t = {0, 0, 0})
{
    const V3 a = vunit(axis);
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Motion m;
    m.r0 = {c + a[0] * a[0] * k, a[0] * a[1] * k - a[2] * s, a[0] * a[2] * k + a[1] * s};
    m.r1 = {a[1] * a[0] * k + a[2] * s, c + a[1] * a[1] * k, a[1] * a[2] * k - a[0] * s};
    m.r2 = {a[2] * a[0] * k - a[1] * s, a[2] * a[1] * k + a[0] * s, c + a[2] * a[2] * k};
    m.t = t;
    return m;
}

// The motion a after the motion b.
Motion after(const Motion &a, const Motion &b)
{
    const V3 c0 = a.turn({b.r0[0], b.r1[0], b.r2[0]}), c1 = a.turn({b.r0[1], b.r1[1], b.r2[1]}),
             c2 = a.turn({b.r0[2], b.r1[2], b.r2[2]});
    Motion m;
    m.r0 = {c0[0], c1[0], c2[0]};
    m.r1 = {c0[1], c1[1], c2[1]};
    m.r2 = {c0[2], c1[2], c2[2]};
    m.t = a.apply(b.t);
    return m;
}

// Sorted, disjoint intervals of z along one vertical line.
using Spans = std::vector<std::pair<double, double>>;

// a and b into out (neither of them), cleared first.
void spans_and(const Spans &a, const Spans &b, Spans &out)
{
    out.clear();
    for (const auto &x : a)
        for (const auto &y : b) {
            const double lo = std::max(x.first, y.first), hi = std::min(x.second, y.second);
            if (lo < hi)
                out.push_back({lo, hi});
        }
    std::sort(out.begin(), out.end());
}

Spans spans_and(const Spans &a, const Spans &b)
{
    Spans out;
    spans_and(a, b, out);
    return out;
}

Spans spans_or(const Spans &a, const Spans &b)
{
    Spans all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    Spans out;
    for (const auto &x : all) {
        if (!out.empty() && x.first <= out.back().second)
            out.back().second = std::max(out.back().second, x.second);
        else
            out.push_back(x);
    }
    return out;
}

Spans spans_minus(const Spans &a, const Spans &b)
{
    Spans out;
    for (const auto &x : a) {
        double lo = x.first;
        for (const auto &y : b) {
            if (y.second <= lo || y.first >= x.second)
                continue;
            if (y.first > lo)
                out.push_back({lo, y.first});
            lo = std::max(lo, y.second);
        }
        if (lo < x.second)
            out.push_back({lo, x.second});
    }
    return out;
}

double spans_length(const Spans &a)
{
    double s = 0;
    for (const auto &x : a)
        s += x.second - x.first;
    return s;
}

// A solid: its shell, the parts of the vertical line through (x, y) inside
// it, its exact volume and area and a box around it.
struct Body {
    std::string name;
    std::function<ks_shell *()> make;
    std::function<void(double, double, Spans &)> line; // into out, cleared first
    double volume = 0, area = 0;
    V3 lo{0, 0, 0}, hi{0, 0, 0};
};

// lo <= a + s b <= hi narrows [s0, s1]; false when it empties.
bool slab_clip(double a, double b, double lo, double hi, double &s0, double &s1)
{
    if (std::fabs(b) < 1e-300)
        return a >= lo && a <= hi;
    double u = (lo - a) / b, v = (hi - a) / b;
    if (u > v)
        std::swap(u, v);
    s0 = std::max(s0, u);
    s1 = std::min(s1, v);
    return s0 < s1;
}

Body box_body(const V3 &lo, const V3 &hi, const Motion &m = Motion())
{
    Body s;
    s.make = [lo, hi, m] {
        ks_shell *sh = booltest::box_shell(lo.data(), hi.data());
        m.place(sh);
        return sh;
    };
    std::vector<std::pair<V3, double>> planes;
    for (int i = 0; i < 3; ++i) {
        V3 n{0, 0, 0};
        n[i] = 1;
        const V3 N = m.turn(n);
        planes.push_back({N, vdot(N, m.apply(hi))});
        planes.push_back({vmul(-1, N), -vdot(N, m.apply(lo))});
    }
    s.line = [planes](double x, double y, Spans &out) {
        out.clear();
        double s0 = -HUGE_VAL, s1 = HUGE_VAL;
        for (const auto &pl : planes)
            if (!slab_clip(vdot(pl.first, {x, y, 0}), pl.first[2], -HUGE_VAL, pl.second, s0, s1))
                return;
        out.push_back({s0, s1});
    };
    const V3 e = vsub(hi, lo);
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

// The cylinder of radius r about the z axis through (cx, cy) over [z0, z1],
// then moved by m.
Body cylinder_body(double cx, double cy, double r, double z0, double z1, const Motion &m = Motion())
{
    Body s;
    s.make = [=] {
        ks_shell *sh = booltest::cylinder_shell(cx, cy, r, z0, z1);
        m.place(sh);
        return sh;
    };
    const V3 c = m.apply({cx, cy, z0}), axis = m.turn({0, 0, 1});
    const double h = z1 - z0;
    s.line = [c, axis, r, h](double x, double y, Spans &out) {
        out.clear();
        const V3 Q = vsub({x, y, 0}, c), D{0, 0, 1};
        const V3 Qp = vsub(Q, vmul(vdot(Q, axis), axis)), Dp = vsub(D, vmul(vdot(D, axis), axis));
        const double a = vdot(Dp, Dp), b = vdot(Qp, Dp), q = vdot(Qp, Qp) - r * r;
        double s0 = -HUGE_VAL, s1 = HUGE_VAL;
        if (a < 1e-300) {
            if (q > 0)
                return;
        } else {
            const double disc = b * b - a * q;
            if (disc <= 0)
                return;
            const double w = std::sqrt(disc);
            s0 = (-b - w) / a;
            s1 = (-b + w) / a;
        }
        if (!slab_clip(vdot(Q, axis), axis[2], 0.0, h, s0, s1))
            return;
        out.push_back({s0, s1});
    };
    s.volume = M_PI * r * r * h;
    s.area = 2 * M_PI * r * h + 2 * M_PI * r * r;
    const V3 top = vadd(c, vmul(h, axis));
    for (int i = 0; i < 3; ++i) {
        const double ext = r * std::sqrt(std::max(0.0, 1 - axis[i] * axis[i]));
        s.lo[i] = std::min(c[i], top[i]) - ext;
        s.hi[i] = std::max(c[i], top[i]) + ext;
    }
    return s;
}

// The cone frustum about the vertical axis through (cx, cy): radius r0 at
// z0, r1 at z1.
Body cone_body(double cx, double cy, double r0, double r1, double z0, double z1)
{
    Body s;
    s.make = [=] { return booltest::frustum_shell(cx, cy, r0, r1, z0, z1); };
    s.line = [=](double x, double y, Spans &out) {
        out.clear();
        // rho <= r0 + (r1 - r0) (z - z0) / (z1 - z0).
        const double rho = std::hypot(x - cx, y - cy), k = (r1 - r0) / (z1 - z0);
        double s0 = z0, s1 = z1;
        if (k == 0) {
            if (rho > r0)
                return;
        } else {
            const double z = z0 + (rho - r0) / k;
            if (k > 0)
                s0 = std::max(s0, z);
            else
                s1 = std::min(s1, z);
        }
        if (s0 < s1)
            out.push_back({s0, s1});
    };
    const double h = z1 - z0;
    s.volume = M_PI * h * (r0 * r0 + r0 * r1 + r1 * r1) / 3;
    s.area = M_PI * (r0 + r1) * std::hypot(r1 - r0, h) + M_PI * (r0 * r0 + r1 * r1);
    const double rm = std::max(r0, r1);
    s.lo = {cx - rm, cy - rm, z0};
    s.hi = {cx + rm, cy + rm, z1};
    return s;
}

// The torus about the vertical axis through c, centre circle R, tube a,
// its seam turned by turn radians.
Body torus_body(const V3 &c, double R, double a, double turn = 0.0)
{
    Body s;
    s.make = [=] { return booltest::torus_shell(c[0], c[1], c[2], R, a, turn); };
    s.line = [=](double x, double y, Spans &out) {
        out.clear();
        const double rho = std::hypot(x - c[0], y - c[1]), q = a * a - (rho - R) * (rho - R);
        if (q <= 0)
            return;
        out.push_back({c[2] - std::sqrt(q), c[2] + std::sqrt(q)});
    };
    s.volume = 2 * M_PI * M_PI * R * a * a;
    s.area = 4 * M_PI * M_PI * R * a;
    s.lo = {c[0] - R - a, c[1] - R - a, c[2] - a};
    s.hi = {c[0] + R + a, c[1] + R + a, c[2] + a};
    return s;
}

// The profile's radius along z, tabulated densely in t and split into runs
// on which the radius is monotone: the crossings of a radius are found by
// bisection in each run and interpolated linearly.
struct ProfileTable {
    std::vector<double> z, r;
    std::vector<size_t> runs; // run k covers [runs[k], runs[k + 1]]

    explicit ProfileTable(const revtest::Profile &p, int n = 20000)
    {
        for (int k = 0; k <= n; ++k) {
            const auto P = p.at(double(k) / n);
            z.push_back(P[1]);
            r.push_back(P[0]);
        }
        runs.push_back(0);
        for (size_t k = 1; k + 1 < r.size(); ++k)
            if ((r[k] - r[k - 1]) * (r[k + 1] - r[k]) < 0)
                runs.push_back(k);
        runs.push_back(r.size() - 1);
    }

    // {z : r(z) >= rho} into out.
    void inside(double rho, Spans &out) const
    {
        cuts.clear();
        for (size_t k = 0; k + 1 < runs.size(); ++k) {
            size_t a = runs[k], b = runs[k + 1];
            if ((r[a] - rho) * (r[b] - rho) >= 0)
                continue;
            const bool rising = r[b] > r[a];
            while (b - a > 1) {
                const size_t m = (a + b) / 2;
                if ((r[m] < rho) == rising)
                    a = m;
                else
                    b = m;
            }
            const double f = (rho - r[a]) / (r[b] - r[a]);
            cuts.push_back(z[a] + f * (z[b] - z[a]));
        }
        std::sort(cuts.begin(), cuts.end());
        out.clear();
        bool in = r.front() >= rho;
        double from = z.front();
        for (double c : cuts) {
            if (in)
                out.push_back({from, c});
            in = !in;
            from = c;
        }
        if (in)
            out.push_back({from, z.back()});
    }

    // The crossings of one look-up, kept between look-ups so that the
    // sampled truths' hundreds of thousands of lines allocate nothing.
    mutable std::vector<double> cuts;
};

Body revolved_body(const revtest::Profile &p, double cx, double cy)
{
    Body s;
    s.make = [=] { return revtest::revolved_shell(p, cx, cy); };
    const auto table = std::make_shared<ProfileTable>(p);
    s.line = [table, cx, cy](double x, double y, Spans &out) { table->inside(std::hypot(x - cx, y - cy), out); };
    s.volume = revtest::revolved_volume(p);
    s.area = revtest::revolved_area(p);
    const double rm = revtest::revolved_max_radius(p);
    s.lo = {cx - rm, cy - rm, p.z0()};
    s.hi = {cx + rm, cy + rm, p.z1()};
    return s;
}

// Profiles: a vase with a waist and a bulge, a bell widening upwards, a
// spindle bulging in the middle.
revtest::Profile vase()
{
    return {{{0.5, -0.6}, {0.8, -0.4}, {0.2, -0.1}, {0.3, 0.2}, {0.9, 0.4}, {0.4, 0.6}}};
}
revtest::Profile bell() { return {{{0.2, -0.5}, {0.25, -0.2}, {0.35, 0.1}, {0.7, 0.5}}}; }
revtest::Profile spindle() { return {{{0.15, -0.7}, {0.6, -0.4}, {0.7, 0.0}, {0.6, 0.4}, {0.15, 0.7}}}; }

// The midpoints of about n cells over [lo, hi], each cell within one of
// the intervals the breaks cut it into, with its width.
std::vector<std::pair<double, double>> cell_midpoints(double lo, double hi, std::vector<double> breaks, int n)
{
    breaks.push_back(lo);
    breaks.push_back(hi);
    std::sort(breaks.begin(), breaks.end());
    std::vector<std::pair<double, double>> out;
    for (size_t k = 0; k + 1 < breaks.size(); ++k) {
        const double a = std::max(lo, breaks[k]), b = std::min(hi, breaks[k + 1]);
        if (!(a < b))
            continue;
        const int m = std::max(1, static_cast<int>(std::lround(n * (b - a) / (hi - lo))));
        for (int i = 0; i < m; ++i)
            out.push_back({a + (i + 0.5) * (b - a) / m, (b - a) / m});
    }
    return out;
}

// The volume of the combination of the solids (combine: their spans along
// one line to the result's) over about n x n vertical lines (midpoint rule)
// of the solids' boxes together, or with common set, of their overlap (a
// part that needs all of them lies there).  The cells never straddle a
// side of a solid's box: the faces of boxes and the silhouettes of
// cylinders parallel to the lines fall on cell edges, not between lines.
double sampled_volume(const std::vector<const Body *> &bodies,
                      const std::function<void(const std::vector<Spans> &, Spans &)> &combine, bool common = false,
                      int n = 400)
{
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    if (common) {
        lo[0] = lo[1] = -HUGE_VAL;
        hi[0] = hi[1] = HUGE_VAL;
    }
    std::vector<double> breaks[2];
    for (const Body *b : bodies)
        for (int i = 0; i < 2; ++i) {
            lo[i] = common ? std::max(lo[i], b->lo[i]) : std::min(lo[i], b->lo[i]);
            hi[i] = common ? std::min(hi[i], b->hi[i]) : std::max(hi[i], b->hi[i]);
            breaks[i].push_back(b->lo[i]);
            breaks[i].push_back(b->hi[i]);
        }
    if (!(lo[0] < hi[0] && lo[1] < hi[1]))
        return 0;
    const auto xs = cell_midpoints(lo[0], hi[0], breaks[0], n), ys = cell_midpoints(lo[1], hi[1], breaks[1], n);
    double sum = 0;
    // The lines' spans go to buffers kept from line to line: allocating
    // them afresh for each of the n x n lines costs more than the rest.
    std::vector<Spans> per(bodies.size());
    Spans combined;
    for (const auto &x : xs)
        for (const auto &y : ys) {
            for (size_t k = 0; k < bodies.size(); ++k)
                bodies[k]->line(x.first, y.first, per[k]);
            combine(per, combined);
            sum += spans_length(combined) * x.second * y.second;
        }
    return sum;
}

double common_part(const Body &A, const Body &B)
{
    return sampled_volume({&A, &B}, [](const std::vector<Spans> &s, Spans &out) { spans_and(s[0], s[1], out); },
                          true);
}

double rv_shell_volume(ks_shell *s, const V3 &O, double tol = 1e-9)
{
    return booltest::integrated_volume(s, O.data(), tol);
}

enum RvOp { RvUnion, RvIntersection, RvDifference };

using RvTally = booltest::PairTally;

// A result shell must be closed, pass the check and hold the volume want
// within slack, with faces that close.
void check_result(ks_shell *r, double want, double slack, double &got)
{
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << "open result";
    EXPECT_EQ(ks_check(r), 0) << "result fails the check";
    // Integrated well inside the slack they are held to.
    const double tol = std::max(1e-9, 1e-3 * slack);
    got = rv_shell_volume(r, {0, 0, 0}, tol);
    EXPECT_FALSE(std::isnan(got)) << "a face of the result cannot be integrated";
    const double shifted = rv_shell_volume(r, {0.7, -0.4, 0.9}, tol);
    EXPECT_NEAR(shifted, got, slack) << "faces do not close";
    EXPECT_NEAR(got, want, slack) << "result volume";
}

// One pair under the three operations, against the sampled truth.
void rv_check_pair(const std::string &what, const Body &SA, const Body &SB, RvTally &tally)
{
    const double I = common_part(SA, SB);
    booltest::PairRun p = booltest::pair_of(what, SA, SB, I, kTol);
    p.slack = p.closing = kTol * (SA.area + SB.area) + 2e-3 * std::min(SA.volume, SB.volume) + 1e-9;
    p.sum_slack = 2 * (kTol * (SA.area + SB.area) + 1e-9);
    booltest::check_three(p, tally);
}

void rv_report(const char *family, const RvTally &t) { t.print(family); }

// The solid of revolution alone: a sound closed shell whose volume by face
// integrals is the profile's exact one.
TEST(RevolvedSolidShells, AreClosedSoundAndOfTheProfilesVolume)
{
    for (const auto &p : {vase(), bell(), spindle()}) {
        ks_shell *s = revtest::revolved_shell(p, 0.3, -0.2);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ks_check(s), 0);
        EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
        const double v = revtest::revolved_volume(p);
        EXPECT_NEAR(rv_shell_volume(s, {0, 0, 0}), v, 1e-9);
        EXPECT_NEAR(rv_shell_volume(s, {1, 2, -1}), v, 1e-9);
        // The sampled truth agrees with the exact volume: the grid's error
        // is well inside the slack the pairs allow.
        const Body b = revolved_body(p, 0.3, -0.2);
        const double sampled =
            sampled_volume({&b}, [](const std::vector<Spans> &sp, Spans &out) { out = sp[0]; });
        EXPECT_NEAR(sampled, v, 5e-4 * v);
        booltest::free_shell(s);
    }
}

TEST(RevolvedSolidBooleans, NamedCases)
{
    const Motion kTilted = turning({0.36140012919830022, 0.18478756409454933, 0}, 1.5057023950648161,
                                   {0, 0.22371281094895507, 0.12274496340780212});
    RvTally t;
    const V3 o{0, 0, 0};
    struct Case {
        const char *name;
        Body a, b;
    };
    const Case cases[] = {
        // Solids of revolution against boxes.
        {"vase/box through the waist", revolved_body(vase(), 0, 0), box_body({-1, -0.15, -0.25}, {1, 0.15, 0.1})},
        {"vase/box off the axis", revolved_body(vase(), 0, 0), box_body({0.2, -0.3, -1}, {1.2, 0.4, 1})},
        {"vase/box corner into the bulge", revolved_body(vase(), 0, 0), box_body({0.5, 0.5, 0.3}, {1.5, 1.5, 1.5})},
        {"bell/box turned", revolved_body(bell(), 0, 0),
         box_body({-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3}, turning({1, 2, 0.5}, 0.7, {0.35, 0.1, 0.2}))},
        {"spindle/box turned about z", revolved_body(spindle(), 0, 0),
         box_body({-0.4, -0.4, -0.2}, {0.4, 0.4, 0.2}, turning({0, 0, 1}, 0.4, {0.5, 0.2, 0.1}))},
        {"spindle/box across", revolved_body(spindle(), 0, 0), box_body({-1, -0.2, -0.2}, {1, 0.2, 0.2})},
        // Solids of revolution against cylinders off the axis or across it.
        {"vase/cylinder off the axis", revolved_body(vase(), 0, 0), cylinder_body(0.6, 0.1, 0.25, -1, 1)},
        {"spindle/cylinder across", revolved_body(spindle(), 0, 0),
         cylinder_body(0, 0, 0.2, -1, 1, turning({1, 0, 0}, M_PI / 2, {0, 0, 0.1}))},
        {"bell/cylinder across off the axis", revolved_body(bell(), 0, 0),
         cylinder_body(0, 0, 0.15, -1, 1, turning({0, 1, 0}, M_PI / 2, {0, 0.2, 0.3}))},
        {"vase/cylinder across, tilted", revolved_body(vase(), 0, 0),
         cylinder_body(0, 0, 0.203300001601184, -1.5, 1.5, kTilted)},
        // The tilted cylinder comes within about 8e-4 of the vase's wall
        // without touching it: the two curves each turn back on either side
        // of the gap, close to the cylinder's seam.  The same placement with
        // the seams moved, the operands swapped, and the gap narrowed or
        // closed (the curves then join across it the other way).
        {"vase/cylinder across, tilted, cylinder's seam turned", revolved_body(vase(), 0, 0),
         cylinder_body(0, 0, 0.203300001601184, -1.5, 1.5, after(kTilted, turning({0, 0, 1}, 0.8)))},
        {"vase/cylinder across, tilted, both turned about the vase's axis", revolved_body(vase(), 0, 0),
         cylinder_body(0, 0, 0.203300001601184, -1.5, 1.5, after(turning({0, 0, 1}, 1.1), kTilted))},
        {"cylinder/vase across, tilted", cylinder_body(0, 0, 0.203300001601184, -1.5, 1.5, kTilted),
         revolved_body(vase(), 0, 0)},
        {"vase/cylinder across, tilted, narrower gap", revolved_body(vase(), 0, 0),
         cylinder_body(0, 0, 0.2036, -1.5, 1.5, kTilted)},
        {"vase/cylinder across, tilted, gap closed", revolved_body(vase(), 0, 0),
         cylinder_body(0, 0, 0.2045, -1.5, 1.5, kTilted)},
        // Tori against cylinders and boxes.
        {"torus/cylinder through the tube", torus_body(o, 1, 0.3), cylinder_body(1, 0, 0.15, -1, 1)},
        {"torus/cylinder through the tube, seam turned", torus_body(o, 1, 0.3, 0.3), cylinder_body(0, 1, 0.15, -1, 1)},
        {"torus/cylinder through the tube off its centre", torus_body(o, 1, 0.3), cylinder_body(0.85, 0.3, 0.1, -1, 1)},
        {"torus/cylinder cutting the tube's side", torus_body(o, 1, 0.3), cylinder_body(1.35, 0, 0.2, -1, 1)},
        {"torus/cylinder through the tube's inner side", torus_body(o, 1, 0.3),
         cylinder_body(0.16668666838541546, -0.6609320759880607, 0.066535308984509239, -1, 1)},
        {"torus/cylinder tangent to the tube outside", torus_body(o, 1, 0.3), cylinder_body(1.5, 0, 0.2, -1, 1)},
        {"torus/cylinder across the hole", torus_body(o, 1, 0.3),
         cylinder_body(0, 0, 0.15, -2, 2, turning({1, 0, 0}, M_PI / 2))},
        {"torus/cylinder across, above the centre plane", torus_body(o, 1, 0.3),
         cylinder_body(0, 0, 0.12, -2, 2, turning({0, 1, 0}, M_PI / 2, {0, 0.1, 0.1}))},
        {"torus/cylinder across the tube", torus_body(o, 1, 0.3),
         cylinder_body(0, 0, 0.1, -0.5, 0.5, turning({1, 0, 0}, M_PI / 2, {1, 0, 0}))},
        {"torus/box crossing", torus_body({0.2, 0.1, 0}, 0.6, 0.2), box_body({0, 0, -0.5}, {1, 1, 0.5})},
        {"torus/box turned", torus_body(o, 0.7, 0.2),
         box_body({-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3}, turning({1, 1, 0}, 0.5, {0.6, 0.2, 0}))},
        // Cones against boxes.
        {"cone/box crossing the side", cone_body(0, 0, 0.5, 0.2, -0.5, 0.5), box_body({0.1, -0.2, -1}, {1, 0.3, 1})},
        {"cone/box turned", cone_body(0, 0, 0.5, 0.1, -0.5, 0.5),
         box_body({-0.25, -0.25, -0.25}, {0.25, 0.25, 0.25}, turning({1, -1, 0.3}, 0.8, {0.3, 0.1, 0}))},
        {"cone/box cutting both ends", cone_body(0.1, 0.2, 0.2, 0.6, -0.4, 0.4), box_body({-1, 0.25, -1}, {1, 1, 1})},
        {"cone/cylinder across", cone_body(0, 0, 0.5, 0.2, -0.5, 0.5),
         cylinder_body(0, 0, 0.1, -1, 1, turning({1, 0, 0}, M_PI / 2, {0, 0, 0.1}))},
    };
    for (const Case &c : cases)
        rv_check_pair(c.name, c.a, c.b, t);
    rv_report("named revolved cases", t);
}

// Random placements with fixed seeds: boxes of random size and turn over
// the solid of revolution, cylinders parallel to its axis or across it at
// random offsets, tori crossed by cylinders, cones against boxes.
TEST(RevolvedSolidBooleans, RandomPlacements)
{
    RvTally t;
    std::mt19937 rng(13101);
    std::uniform_real_distribution<double> u(-1, 1), half(0.1, 0.45), ang(0.1, 1.4);
    const revtest::Profile profiles[3] = {vase(), bell(), spindle()};
    for (int k = 0; k < 6; ++k) {
        const revtest::Profile &p = profiles[k % 3];
        const Motion m = turning({u(rng), u(rng), u(rng) + 1.5}, ang(rng), {0.5 * u(rng), 0.5 * u(rng), 0.3 * u(rng)});
        const V3 e{half(rng), half(rng), half(rng)};
        rv_check_pair("revolved/box random " + std::to_string(k), revolved_body(p, 0, 0),
                      box_body(vmul(-1, e), e, m), t);
    }
    for (int k = 0; k < 4; ++k) {
        const revtest::Profile &p = profiles[k % 3];
        const double r = 0.5 * half(rng);
        if (k % 2)
            rv_check_pair("revolved/cylinder parallel random " + std::to_string(k), revolved_body(p, 0, 0),
                          cylinder_body(0.6 * u(rng), 0.6 * u(rng), r, -1, 1), t);
        else
            rv_check_pair("revolved/cylinder across random " + std::to_string(k), revolved_body(p, 0, 0),
                          cylinder_body(0, 0, r, -1.5, 1.5,
                                        turning({u(rng), u(rng), 0}, M_PI / 2 - 0.3 * u(rng), {0, 0.3 * u(rng), 0.4 * u(rng)})),
                          t);
    }
    for (int k = 0; k < 5; ++k) {
        const double phi = M_PI * u(rng), rho = 1 + 0.35 * u(rng), r = 0.05 + 0.15 * half(rng);
        if (k % 2)
            rv_check_pair("torus/cylinder parallel random " + std::to_string(k), torus_body({0, 0, 0}, 1, 0.3),
                          cylinder_body(rho * std::cos(phi), rho * std::sin(phi), r, -1, 1), t);
        else
            rv_check_pair("torus/cylinder across random " + std::to_string(k), torus_body({0, 0, 0}, 1, 0.3),
                          cylinder_body(0, 0, r, -2, 2, turning({std::cos(phi), std::sin(phi), 0}, M_PI / 2,
                                                               {0, 0, 0.15 * u(rng)})),
                          t);
    }
    for (int k = 0; k < 4; ++k) {
        const Motion m = turning({u(rng), u(rng), 1}, ang(rng), {0.4 * u(rng), 0.4 * u(rng), 0.3 * u(rng)});
        const V3 e{half(rng), half(rng), half(rng)};
        rv_check_pair("cone/box random " + std::to_string(k), cone_body(0, 0, 0.5, 0.15, -0.5, 0.5),
                      box_body(vmul(-1, e), e, m), t);
    }
    rv_report("random revolved placements", t);
}

// Results used again as operands: (box u cylinder) - torus, (solid of
// revolution - box) u cylinder, (cone n box) u torus.  Each step's result
// is checked against the combined truth; a reported failure ends the chain.
TEST(RevolvedSolidBooleans, ChainsUseResultsAsOperands)
{
    struct Step {
        RvOp op;
        Body with;
    };
    struct Chain {
        const char *name;
        Body first;
        std::vector<Step> steps;
    };
    const Chain chains[] = {
        {"(box u cylinder) - torus", box_body({-0.6, -0.6, -0.2}, {0.6, 0.6, 0.2}),
         {{RvUnion, cylinder_body(0.6, 0.1, 0.2, -0.5, 0.5)}, {RvDifference, torus_body({0, 0, 0}, 1, 0.25)}}},
        {"(vase - box) u cylinder", revolved_body(vase(), 0, 0),
         {{RvDifference, box_body({0.1, -1, -0.2}, {1, 1, 0.3})}, {RvUnion, cylinder_body(0.2, 0.3, 0.15, -1, 1)}}},
        {"(cone n box) u torus", cone_body(0, 0, 0.5, 0.2, -0.5, 0.5),
         {{RvIntersection, box_body({-1, -0.3, -1}, {1, 1, 1})}, {RvUnion, torus_body({0, 0, 0.1}, 0.35, 0.12)}}},
        {"(spindle u box) - cylinder - torus", revolved_body(spindle(), 0, 0),
         {{RvUnion, box_body({-0.2, -0.2, -0.9}, {0.2, 0.2, 0.9})},
          {RvDifference, cylinder_body(0, 0, 0.1, -1, 1, turning({1, 0, 0}, M_PI / 2))},
          {RvDifference, torus_body({0, 0, 0.3}, 0.6, 0.12)}}},
    };
    int ended = 0;
    for (const Chain &c : chains) {
        SCOPED_TRACE(c.name);
        ks_shell *cur = c.first.make();
        ASSERT_NE(cur, nullptr);
        std::vector<const Body *> bodies{&c.first};
        std::vector<RvOp> ops;
        double area = c.first.area, minv = c.first.volume;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step &s = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k) + " " + booltest::op_name(s.op));
            bodies.push_back(&s.with);
            ops.push_back(s.op);
            area += s.with.area;
            minv = std::min(minv, s.with.volume);
            ks_shell *B = s.with.make();
            ASSERT_NE(B, nullptr);
            int err = 0;
            booltest::error_trace().clear();
            ks_error_fn old = ks_error_init_func(booltest::record_error);
            ks_shell *r = booltest::run_boolean(s.op, cur, B, kTol, &err);
            ks_error_init_func(old);
            booltest::free_shell(B);
            if (err || !r) {
                // Every step of these chains cuts faces: no answer is a
                // reported failure.
                EXPECT_EQ(r, nullptr);
                std::printf("chain %s ended at step %zu (err %d) [%s]\n", c.name, k, err, booltest::error_trace().c_str());
                ++ended;
                booltest::free_shell(r);
                break;
            }
            booltest::free_shell(cur);
            cur = r;
            // The tori's chords end in square roots at their silhouettes, a
            // slow edge for the midpoint rule over the whole chain's box:
            // a finer grid.
            const double want = sampled_volume(bodies, [&ops](const std::vector<Spans> &sp, Spans &acc) {
                acc = sp[0];
                for (size_t i = 0; i < ops.size(); ++i)
                    acc = ops[i] == RvUnion ? spans_or(acc, sp[i + 1])
                          : ops[i] == RvIntersection ? spans_and(acc, sp[i + 1])
                                                     : spans_minus(acc, sp[i + 1]);
            }, false, 800);
            double got = NAN;
            check_result(cur, want, kTol * area + 2e-3 * minv + 1e-9, got);
        }
        booltest::free_shell(cur);
    }
    std::printf("[ revolved chains ] %d of 4 ended early\n", ended);
}

} // namespace
