// Booleans of frustums in blocks and of cylinders sharing a base centre,
// around their tangencies: a frustum standing on a block's face whose base
// circle touches the block's sides (four, two opposite, two adjacent), a
// wider frustum touching two sides and turned about the block's edge it
// touches, and two equal cylinders on one base centre, one tilted about a
// line through that centre (their lateral faces touch where the base
// circles meet).  Each family runs with the contact exact, within 1 and 10
// tolerances on both sides and a few hundred tolerances apart, the whole
// pair under rigid motions from a fixed seed, the operands as built and
// prepared, under union and intersection in both orders and both
// differences.  Every answer is held to its volume and area and to the
// number of shells it comes in; a null answer to the settlement by
// containment.
//
// The truth is independent of the kernel: all these solids are convex, so
// a line meets each in one interval, in closed form (slabs for the block; a
// quadratic and the two end planes for the frustum).  Each face of either
// solid is swept by lines (a rectangle's parallels, a disc's chords, a
// lateral face's rulings), and one adaptive quadrature across the sweep
// gives the face's area inside the other solid, on the other's boundary
// facing the same way or the other way, and (the flux of x - c, constant
// along each line of a plane or a ruling) its share of the common volume.
// The truth is itself held to closed forms (a frustum inside a block, a
// half cylinder, a cylinder's segment, the Steinmetz solid, a frustum
// halved through its axis).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "topology/classification/shell_containment.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;
using boolmeasure::free_ring;

constexpr double kTol = 1e-6;

// ------------------------------------------------------------ placements

using V3 = std::array<double, 3>;

V3 column(const M34 &H, int j) { return {H[j], H[4 + j], H[8 + j]}; }

double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 add(const V3 &a, const V3 &b, double s = 1.0) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
V3 mul(const V3 &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 unit(const V3 &a) { return mul(a, 1.0 / std::sqrt(dot(a, a))); }

// ------------------------------------------------------------ the truth

// Gauss-Kronrod (7, 15) on [a, b] of g(t), halved where the two differ,
// for an integrand with jumps (a line family crossing a plane it is
// parallel to switches from outside to inside at once): a jump between an
// end and the node next to it escapes both rules, so the values at the
// ends are held to the nodes' too, by what a jump there could miss.
template <class G>
double adaptive_jumps(const G &g, double a, double b, double tol)
{
    static const double xk[8] = {0.991455371120812639, 0.949107912342758525, 0.864864423359769073,
                                 0.741531185599394440, 0.586087235467691130, 0.405845151377397167,
                                 0.207784955007898468, 0.0};
    static const double wk[8] = {0.022935322010529225, 0.063092092629978553, 0.104790010322250184,
                                 0.140653259715525919, 0.169004726639267903, 0.190350578064785410,
                                 0.204432940075298892, 0.209482141084727828};
    static const double wg[4] = {0.129484966168869693, 0.279705391489276668, 0.381830050505118945,
                                 0.417959183673469388};
    const double c = 0.5 * (a + b), hl = 0.5 * (b - a);
    double k15 = wk[7] * g(c), g7 = wg[3] * g(c), lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int j = 0; j < 7; ++j) {
        const double gl = g(c - hl * xk[j]), gh = g(c + hl * xk[j]);
        if (j < 2)
            lo[j] = gl, hi[j] = gh;
        k15 += wk[j] * (gl + gh);
        if (j % 2 == 1)
            g7 += wg[j / 2] * (gl + gh);
    }
    // Each end against the line through the two nodes next to it: a smooth
    // integrand meets it closely, one with a jump there does not.
    const double lean = (1 - xk[0]) / (xk[0] - xk[1]);
    const double miss = std::fabs(g(a) - lo[0] - lean * (lo[0] - lo[1])) + std::fabs(g(b) - hi[0] - lean * (hi[0] - hi[1]));
    const double gap = (1 - xk[0]) * hl * miss;
    if ((std::fabs(hl * (k15 - g7)) > tol || gap > tol) && hl > 1e-10)
        return adaptive_jumps(g, a, c, 0.5 * tol) + adaptive_jumps(g, c, b, 0.5 * tol);
    return hl * k15;
}

struct Span {
    double lo = 1, hi = 0; // empty where lo >= hi
    double length() const { return hi > lo ? hi - lo : 0.0; }
};

Span meet(Span a, Span b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// A convex solid the builders make: the block H([0, 1]^3) (H affine, its
// columns orthogonal), or the frustum of radii r0 (z = 0) and r1 (z = h)
// in the rigid frame H (a cylinder where r0 = r1).
struct Solid {
    bool block = true;
    M34 H = identity();
    double r0 = 0, r1 = 0, h = 0;

    ks_shell *build() const { return block ? kss_box(H.data()) : kss_cone(r0, r1, h, H.data()); }

    double volume() const
    {
        if (block)
            return std::sqrt(dot(column(H, 0), column(H, 0)) * dot(column(H, 1), column(H, 1)) *
                             dot(column(H, 2), column(H, 2)));
        return M_PI * h / 3 * (r0 * r0 + r0 * r1 + r1 * r1);
    }

    double area() const
    {
        if (block) {
            const double a = std::sqrt(dot(column(H, 0), column(H, 0))), b = std::sqrt(dot(column(H, 1), column(H, 1))),
                         c = std::sqrt(dot(column(H, 2), column(H, 2)));
            return 2 * (a * b + b * c + c * a);
        }
        return M_PI * (r0 * r0 + r1 * r1) + M_PI * (r0 + r1) * std::hypot(h, r1 - r0);
    }

    // The stretch of the line O + t D (D a unit vector) inside the solid.
    Span cross(const V3 &O, const V3 &D) const
    {
        const V3 o = column(H, 3);
        if (block) {
            Span s{-1e9, 1e9};
            for (int i = 0; i < 3; ++i) {
                const V3 e = column(H, i);
                const double L2 = dot(e, e), p = dot(add(O, o, -1), e) / L2, d = dot(D, e) / L2;
                if (d == 0) {
                    if (p < 0 || p > 1)
                        return {};
                    continue;
                }
                double a = -p / d, b = (1 - p) / d;
                if (a > b)
                    std::swap(a, b);
                s = meet(s, {a, b});
            }
            return s;
        }
        const V3 rel = add(O, o, -1);
        const double px = dot(rel, column(H, 0)), py = dot(rel, column(H, 1)), pz = dot(rel, column(H, 2));
        const double dx = dot(D, column(H, 0)), dy = dot(D, column(H, 1)), dz = dot(D, column(H, 2));
        const double k = (r1 - r0) / h;
        Span s{-1e9, 1e9};
        if (dz == 0) {
            if (pz < 0 || pz > h)
                return {};
        } else {
            double a = -pz / dz, b = (h - pz) / dz;
            if (a > b)
                std::swap(a, b);
            s = meet(s, {a, b});
        }
        if (!(s.hi > s.lo))
            return {};
        // x^2 + y^2 - rho(z)^2 along the line: A t^2 + B t + C.  Within
        // the end planes rho > 0, so the set where it is <= 0 is one
        // interval; find it among the roots and the ends.
        const double rp = r0 + k * pz;
        const double A = dx * dx + dy * dy - k * k * dz * dz, B = 2 * (px * dx + py * dy - k * dz * rp),
                     C = px * px + py * py - rp * rp;
        auto q = [&](double t) { return (A * t + B) * t + C; };
        std::vector<double> cut = {s.lo, s.hi};
        if (std::fabs(A) > 1e-14 * (std::fabs(B) + std::fabs(C) + 1)) {
            const double disc = B * B - 4 * A * C;
            if (disc >= 0) {
                const double sq = std::sqrt(disc), qq = -0.5 * (B + (B >= 0 ? sq : -sq));
                if (qq != 0)
                    cut.push_back(C / qq);
                cut.push_back(qq / A);
            }
        } else if (B != 0)
            cut.push_back(-C / B);
        std::sort(cut.begin(), cut.end());
        Span in{};
        for (size_t i = 0; i + 1 < cut.size(); ++i) {
            const double a = std::max(cut[i], s.lo), b = std::min(cut[i + 1], s.hi);
            if (!(b > a) || q(0.5 * (a + b)) > 0)
                continue;
            in = in.hi > in.lo ? Span{std::min(in.lo, a), std::max(in.hi, b)} : Span{a, b};
        }
        return in;
    }
};

// What a solid's boundary has in the other solid: the area strictly inside
// it, the area on its boundary where both face the same way and where they
// face each other, and the flux of x - c over the first and second parts.
struct Share {
    double inside = 0, same = 0, facing = 0, flux_inside = 0, flux_same = 0;
};

// A face swept by lines: at s in [s0, s1] the line O(s) + t D(s) over
// [t0(s), t1(s)], with area density w0 + w1 t along it and dA = that times
// ds; n(s) the outward normal (constant along the line, square to D).
struct Sweep {
    double s0, s1;
    std::function<void(double s, V3 &O, V3 &D, V3 &n, double &t0, double &t1, double &w0, double &w1)> line;
};

std::vector<Sweep> sweeps(const Solid &S)
{
    std::vector<Sweep> out;
    if (S.block) {
        const V3 o = column(S.H, 3);
        for (int i = 0; i < 3; ++i) {
            const V3 a = column(S.H, i), b = column(S.H, (i + 1) % 3), c = column(S.H, (i + 2) % 3);
            const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
            const V3 ua = unit(a), ub = unit(b), nc = unit(c);
            for (int side = 0; side < 2; ++side) {
                const V3 base = side ? add(o, c) : o;
                const V3 n = side ? nc : mul(nc, -1);
                out.push_back({0, la, [=](double s, V3 &O, V3 &D, V3 &N, double &t0, double &t1, double &w0,
                                          double &w1) {
                                   O = add(base, ua, s), D = ub, N = n, t0 = 0, t1 = lb, w0 = 1, w1 = 0;
                               }});
            }
        }
        return out;
    }
    const V3 o = column(S.H, 3), e1 = column(S.H, 0), e2 = column(S.H, 1), ax = column(S.H, 2);
    // The discs: chords parallel to e2 at s = r sin(phi) along e1.
    for (int top = 0; top < 2; ++top) {
        const double r = top ? S.r1 : S.r0;
        const V3 C = top ? add(o, ax, S.h) : o, n = top ? ax : mul(ax, -1);
        out.push_back({-0.5 * M_PI, 0.5 * M_PI,
                       [=](double phi, V3 &O, V3 &D, V3 &N, double &t0, double &t1, double &w0, double &w1) {
                           O = add(C, e1, r * std::sin(phi)), D = e2, N = n;
                           t1 = r * std::cos(phi), t0 = -t1, w0 = r * std::cos(phi), w1 = 0;
                       }});
    }
    // The lateral face: rulings at theta, t along the slant from the base.
    const double slant = std::hypot(S.h, S.r1 - S.r0), r0 = S.r0, r1 = S.r1, h = S.h;
    out.push_back({0, 2 * M_PI, [=](double th, V3 &O, V3 &D, V3 &N, double &t0, double &t1, double &w0, double &w1) {
                       const V3 rad = add(mul(e1, std::cos(th)), e2, std::sin(th));
                       O = add(o, rad, r0);
                       D = unit(add(mul(rad, r1 - r0), ax, h));
                       N = unit(add(mul(rad, h), ax, r0 - r1));
                       t0 = 0, t1 = slant, w0 = r0, w1 = (r1 - r0) / slant;
                   }});
    return out;
}

// The share of S's boundary in T, the flux about c.  Each line is moved a
// hair along its normal both ways: where both copies lie inside T the face
// is inside; where only the inner one does it lies on T's boundary facing
// the same way; where only the outer one, facing T.
Share share(const Solid &S, const Solid &T, const V3 &c, double qtol)
{
    constexpr double kHair = 1e-11;
    Share sh;
    for (const Sweep &sw : sweeps(S)) {
        auto measure = [&](double s, int which) {
            V3 O, D, n;
            double t0, t1, w0, w1;
            sw.line(s, O, D, n, t0, t1, w0, w1);
            const Span face{t0, t1};
            const Span in = meet(face, T.cross(add(O, n, -kHair), D)), out = meet(face, T.cross(add(O, n, kHair), D));
            auto weight = [&](Span x) {
                return x.hi > x.lo ? w0 * (x.hi - x.lo) + 0.5 * w1 * (x.hi * x.hi - x.lo * x.lo) : 0.0;
            };
            const double both = weight(meet(in, out));
            const double f = dot(add(O, c, -1), n) / 3.0;
            switch (which) {
            case 0: return both;
            case 1: return weight(in) - both;
            case 2: return weight(out) - both;
            case 3: return f * both;
            default: return f * (weight(in) - both);
            }
        };
        // Cut the sweep into pieces so that the rule sees the turns of the
        // other solid's outline (the lines' stretches change form there).
        const int pieces = 16;
        for (int which = 0; which < 5; ++which) {
            double acc = 0;
            for (int p = 0; p < pieces; ++p)
                acc += adaptive_jumps([&](double s) { return measure(s, which); }, sw.s0 + (sw.s1 - sw.s0) * p / pieces,
                                sw.s0 + (sw.s1 - sw.s0) * (p + 1) / pieces, qtol / pieces);
            double *dst[5] = {&sh.inside, &sh.same, &sh.facing, &sh.flux_inside, &sh.flux_same};
            *dst[which] += acc;
        }
    }
    return sh;
}

// The volumes and areas of a pair: A's and B's, their common volume, and
// the shares of each boundary in the other.
struct Truth {
    double va, vb, common, aa, ab;
    Share a_in_b, b_in_a;
};

Truth truth(const Solid &A, const Solid &B, double qtol = 1e-7)
{
    Truth t{};
    const V3 c = column(A.H, 3);
    t.va = A.volume(), t.vb = B.volume(), t.aa = A.area(), t.ab = B.area();
    t.a_in_b = share(A, B, c, qtol);
    t.b_in_a = share(B, A, c, qtol);
    // The common part's boundary: A inside B, B inside A, and once the
    // faces of both on one plane facing the same way.
    t.common = t.a_in_b.flux_inside + t.a_in_b.flux_same + t.b_in_a.flux_inside;
    return t;
}

double want_volume(const Truth &t, Op op)
{
    switch (op) {
    case Union:
    case UnionBA: return t.va + t.vb - t.common;
    case Intersection:
    case IntersectionBA: return t.common;
    case AminusB: return t.va - t.common;
    default: return t.vb - t.common;
    }
}

// Faces facing each other drop out of the union (a wall inside it) and
// stay in each difference; faces on one plane facing the same way stay
// once in the union and the intersection and drop out of the differences.
double want_area(const Truth &t, Op op)
{
    const Share &a = t.a_in_b, &b = t.b_in_a;
    const double a_out = t.aa - a.inside - a.same - a.facing, b_out = t.ab - b.inside - b.same - b.facing;
    switch (op) {
    case Union:
    case UnionBA: return a_out + b_out + a.same;
    case Intersection:
    case IntersectionBA: return a.inside + b.inside + a.same;
    case AminusB: return a_out + a.facing + b.inside;
    default: return b_out + b.facing + a.inside;
    }
}

// The truth against closed forms.
TEST(FrustumBlockTruth, AgreesWithClosedForms)
{
    const double tol = 1e-8;
    auto block = [](double x0, double x1, double y0, double y1, double z0, double z1, const M34 &G) {
        Solid s;
        s.H = compose(G, compose(shift(x0, y0, z0), scale(x1 - x0, y1 - y0, z1 - z0)));
        return s;
    };
    auto frustum = [](double r0, double r1, double h, const M34 &H) {
        Solid s;
        s.block = false, s.r0 = r0, s.r1 = r1, s.h = h, s.H = H;
        return s;
    };
    const M34 G = compose(shift(0.3, -1.2, 2.0), turn(1, -2, 0.5, 0.9));
    // A frustum standing on a block's face, its base circle touching four
    // sides: wholly inside, its base on the bottom face, its top on the top.
    {
        const Solid A = block(0, 4, 0, 4, 0, 4, G), B = frustum(2, 1, 4, compose(G, shift(2, 2, 0)));
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, 28 * M_PI / 3, tol);
        EXPECT_NEAR(t.b_in_a.inside, 3 * std::sqrt(17) * M_PI, tol);
        EXPECT_NEAR(t.b_in_a.same, 5 * M_PI, tol);
        EXPECT_NEAR(t.a_in_b.same, 5 * M_PI, tol);
        EXPECT_NEAR(t.a_in_b.inside + t.a_in_b.facing + t.b_in_a.facing, 0.0, tol);
        EXPECT_NEAR(want_area(t, AminusB), 96 - 5 * M_PI + 3 * std::sqrt(17) * M_PI, tol);
    }
    // The same frustum on the block's top, facing it: they only touch.
    {
        const Solid A = block(0, 4, 0, 4, 0, 4, G), B = frustum(2, 1, 4, compose(G, shift(2, 2, 4)));
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, 0.0, tol);
        EXPECT_NEAR(t.a_in_b.facing, 4 * M_PI, tol);
        EXPECT_NEAR(want_area(t, Union), 96 + 3 * std::sqrt(17) * M_PI + M_PI - 4 * M_PI, tol);
    }
    // A cylinder halved by a block face through its axis, and cut by one
    // parallel to it at 0.4 (a segment of the disc along the height).
    for (double x0 : {0.0, 0.4}) {
        const double r = 1.5, h = 2, seg = r * r * std::acos(x0 / r) - x0 * std::sqrt(r * r - x0 * x0);
        const Solid A = frustum(r, r, h, G), B = block(x0, 5, -5, 5, -1, 3, G);
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, seg * h, tol);
        EXPECT_NEAR(t.a_in_b.inside, 2 * seg + 2 * r * std::acos(x0 / r) * h, tol);
        EXPECT_NEAR(t.b_in_a.inside, 2 * std::sqrt(r * r - x0 * x0) * h, tol);
    }
    // A frustum halved by a block face through its axis.
    {
        const Solid A = frustum(2, 1, 3, G), B = block(0, 5, -5, 5, -1, 4, G);
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, 0.5 * A.volume(), tol);
        EXPECT_NEAR(t.a_in_b.inside, 0.5 * A.area(), tol);
        EXPECT_NEAR(t.b_in_a.inside, 3 * (2 + 1), tol);
    }
    // The Steinmetz solid of two cylinders of radius r whose axes cross
    // square: volume 16 r^3 / 3, each lateral face 8 r^2 inside the other.
    {
        const double r = 0.7;
        const Solid A = frustum(r, r, 4, compose(G, shift(0, 0, -2)));
        const Solid B = frustum(r, r, 4, compose(G, compose(turn(1, 0, 0, 0.5 * M_PI), shift(0, 0, -2))));
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, 16 * r * r * r / 3, tol);
        EXPECT_NEAR(t.a_in_b.inside, 8 * r * r, tol);
        EXPECT_NEAR(t.b_in_a.inside, 8 * r * r, tol);
    }
    // Two cylinders of radius r on one base centre, the second turned by
    // a about a line through it square to both axes.  Across that line at
    // x, each cylinder is a strip of half-width w = sqrt(r^2 - x^2) about
    // its axis, the two crossing in a rhombus of area 4 w^2 / sin a.  The
    // base planes keep the part on the near side of both: the half of the
    // rhombus beyond the line across the axes' bisector, 2 w^2 / sin a,
    // less a triangle of area w^2 tan(a / 2) / 2 behind either plane.
    // Over x that is a common volume of 4 r^3 / 3 (2 / sin a - tan(a / 2)),
    // while the tops lie beyond r cot(a / 2) along either axis.
    for (double a : {M_PI / 6, M_PI / 4}) {
        const double r = 1, h = 4;
        const Solid A = frustum(r, r, h, G), B = frustum(r, r, h, compose(G, turn(1, 0, 0, a)));
        const Truth t = truth(A, B);
        EXPECT_NEAR(t.common, 4 * r * r * r / 3 * (2 / std::sin(a) - std::tan(0.5 * a)), tol) << a;
    }
}

// ------------------------------------------------------------ measuring

bool verbose() { return std::getenv("KS_FRUSTUM_BLOCK_VERBOSE") != nullptr; }

// ------------------------------------------------------------ the cases

// One placement of a pair: the solids, the shells the union and the
// intersection come in (0: the intersection is empty), which operand
// forms to run, and, where a placement is still refused, why.
struct Case {
    std::string label;
    Solid A, B;
    int union_shells = 1, common_shells = 1;
    bool as_built = true, prepared = true;
    bool both_orders = true; // union and intersection also as (B, A)
    // Refused today in some operation or operand form (the note says where
    // and why); any answer given is still held to the measures, but for
    // the area of a difference that wrong_area names as still wrong.
    std::string refused, wrong_area;
};

// Runs every operation on the case and holds each answer to the truth.
void check(const Case &c)
{
    const Truth t = truth(c.A, c.B);
    const double vslack = 2 * kTol * (t.aa + t.ab), aslack = 2 * vslack;
    for (int prepared = 0; prepared < 2; ++prepared) {
        if ((prepared && !c.prepared) || (!prepared && !c.as_built))
            continue;
        for (Op op : {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA}) {
            if (!c.both_orders && (op == UnionBA || op == IntersectionBA))
                continue;
            const std::string what = c.label + (prepared ? ", prepared, " : ", as built, ") + kOpName[op];
            ks_shell *A = c.A.build(), *B = c.B.build();
            ASSERT_TRUE(A && B) << what;
            if (prepared) {
                ASSERT_EQ(kss_prepare(A), 0) << what;
                ASSERT_EQ(kss_prepare(B), 0) << what;
            }
            const bool BA = op == BminusA || op == UnionBA || op == IntersectionBA;
            ks_shell *X = BA ? B : A, *Y = BA ? A : B;
            const double vx = BA ? t.vb : t.va, vy = BA ? t.va : t.vb;
            int err = 0;
            g_trace.clear();
            ks_error_init_func(record);
            ks_shell *r = run(op, A, B, &err);
            ks_error_init_func(nullptr);
            const double want = want_volume(t, op), wantA = want_area(t, op);
            char line[400];
            bool ok = true;
            if (c.refused.empty()) {
                EXPECT_EQ(err, 0) << what << ": reported " << g_trace;
            }
            if (r) {
                const V3 centre = column(c.A.H, 3);
                // Integrated to a thousandth of the least slack per trimming edge:
                // finer, measuring would dominate the test's time.
                const boolmeasure::Measure m = boolmeasure::measure_ring(r, centre.data(), 1e-3 * vslack);
                std::snprintf(line, sizeof line,
                              "result %d shells V %.9f (%.9f) A %.7f (%.7f) open %d unsound %d net %.1e", m.shells,
                              m.volume, want, m.area, wantA, m.open, m.unsound, m.varea);
                const int shells = op == Union || op == UnionBA               ? c.union_shells
                                   : op == Intersection || op == IntersectionBA ? c.common_shells
                                                                                : m.shells;
                ok = std::fabs(m.volume - want) <= vslack && std::fabs(m.area - wantA) <= aslack && m.open == 0 &&
                     m.unsound == 0 && m.varea < aslack && m.shells == shells;
                EXPECT_NEAR(m.volume, want, vslack) << what;
                const bool known_wrong = !c.wrong_area.empty() && (op == AminusB || op == BminusA);
                if (!known_wrong) {
                    EXPECT_NEAR(m.area, wantA, aslack) << what;
                } else if (std::fabs(m.area - wantA) > aslack) {
                    std::printf("[ wrong    ] %s: area %.7f, exact %.7f (%s)\n", what.c_str(), m.area, wantA,
                                c.wrong_area.c_str());
                }
                EXPECT_EQ(m.open, 0) << what;
                EXPECT_EQ(m.unsound, 0) << what;
                EXPECT_LT(m.varea, aslack) << what << ": the faces do not close";
                EXPECT_EQ(m.shells, shells) << what;
            } else if (!err) {
                const int q = ks_q_sh_in_sh(X, Y, kTol);
                const double v = settled(op, q, vx, vy);
                const double v0 = kss_ring_volume(X, nullptr, nullptr), v1 = kss_ring_volume(Y, nullptr, nullptr);
                std::snprintf(line, sizeof line, "null, settled %d: V %.9f (%.9f)", q, v, want);
                ok = std::fabs(v - want) <= vslack;
                EXPECT_NEAR(v, want, vslack) << what << ": settled " << q;
                // The operands come back whole.
                EXPECT_NEAR(v0, vx, 1e-6 * std::max(1.0, vx)) << what;
                EXPECT_NEAR(v1, vy, 1e-6 * std::max(1.0, vy)) << what;
            } else {
                ok = false;
                std::snprintf(line, sizeof line, "refused %s", g_trace.c_str());
                if (!c.refused.empty())
                    std::printf("[ refused  ] %s: %s (%s)\n", what.c_str(), g_trace.c_str(), c.refused.c_str());
            }
            if (verbose())
                std::printf("%s %-70s %s\n", ok ? "ok " : "BAD", what.c_str(), line);
            free_ring(r);
            ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
            ks_delete(&oa);
            ks_delete(&ob);
        }
    }
}

// A rigid motion from the generator: a turn about a random axis and a
// shift of a few units.
M34 motion(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double ax = u(rng), ay = u(rng), az = u(rng) + 1.5, angle = M_PI * u(rng);
    return compose(shift(3 * u(rng), 3 * u(rng), 3 * u(rng)), turn(ax, ay, az, angle));
}

// The offsets of a contact tried: exact, within 1 and 10 tolerances on
// either side, a few hundred apart on either side; each but the exact one
// drawn within a fifth of its size.
std::vector<double> offsets(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(0.8, 1.2);
    std::vector<double> v = {0.0};
    for (double k : {1.0, 10.0, 300.0})
        for (double sg : {1.0, -1.0})
            v.push_back(sg * k * kTol * (k == 1.0 ? 0.9 : u(rng)));
    return v;
}

Solid block_of(double x1, double y1, double z1, const M34 &G)
{
    Solid s;
    s.H = compose(G, scale(x1, y1, z1));
    return s;
}

Solid frustum_at(double r0, double r1, double h, const M34 &H)
{
    Solid s;
    s.block = false, s.r0 = r0, s.r1 = r1, s.h = h, s.H = H;
    return s;
}

std::string offset_label(double d)
{
    char b[64];
    std::snprintf(b, sizeof b, "inside by %.3g", d);
    return b;
}

// Each placement of a family: the exact contact as built in both forms,
// and under a motion in one, with union and intersection in both operand
// orders; then the offsets, each under a motion of its own, in the forms by
// turns and the operations in one order.  sides: 0 every offset, 1 the
// contact and those inside, 2 those outside, 3 the contact alone, 4 those
// inside (the heavier families run as two or three tests; the draws are
// the same).
template <class Make>
void run_family(unsigned seed, const Make &make, int sides = 0)
{
    std::mt19937 rng(seed);
    const std::vector<double> ds = offsets(rng);
    int k = 0;
    for (double d : ds) {
        for (int moved = d == 0.0 ? 0 : 1; moved < 2; ++moved) {
            const M34 G = moved ? motion(rng) : identity();
            if ((sides == 1 && d < 0) || (sides == 2 && d >= 0) || (sides == 3 && d != 0) ||
                (sides == 4 && d <= 0)) {
                k += d != 0.0 || moved;
                continue;
            }
            Case c = make(d, G);
            c.label += ", " + offset_label(d) + (moved ? ", moved" : "");
            if (d != 0.0 || moved) {
                c.as_built = k % 2 == 0;
                c.prepared = !c.as_built;
                ++k;
            }
            c.both_orders = d == 0.0;
            check(c);
        }
    }
}

// A frustum r0 -> r1, height 4, on the bottom of the block [0, x1] x
// [0, y1] x [0, 4], its base centre (cx, cy, 0); the base radius less by
// d (d > 0: the circle clears the sides it touches by d).
Case frustum_on_block(const std::string &label, double x1, double y1, double cx, double cy, double r0, double r1,
                      double d, const M34 &G)
{
    Case c;
    c.label = label;
    c.A = block_of(x1, y1, 4, G);
    c.B = frustum_at(r0 - d, r1, 4, compose(G, shift(cx, cy, 0)));
    return c;
}

// Where the base disc lies on the block's bottom and its circle pokes
// through a side by a little (within a few hundred tolerances), the block's
// bottom edge along that side crosses the base circle at a grazing angle
// (under a degree), at two points close together on either side of the
// cone's seam, and the side cuts the lateral face along a short arc between
// them.  Each point must read as a crossing of that edge with the lateral
// face, not as a touch from outside, or no crossing of the circle is filed
// where the arc ends and the arc's chain is left open (7732:4 / 6189:6).
// Within the tolerance outside, the edge's stretch between the two points
// lies within the tolerance of the lateral face and along its circle: it
// still reads as the two crossings (the side cuts the arc all the same),
// not as the one touch of a box edge within the tolerance of a cylinder
// whose side is the cylinder's tangent plane.
TEST(FrustumBlockBooleans, BaseCircleTouchingFourSides)
{
    run_family(1621, [](double d, const M34 &G) {
        return frustum_on_block("frustum r 2 -> 1 on the cube [0, 4]^3 at (2, 2)", 4, 4, 2, 2, 2, 1, d, G);
    });
}

TEST(FrustumBlockBooleans, BaseCircleTouchingTwoOppositeSides)
{
    run_family(1622, [](double d, const M34 &G) {
        return frustum_on_block("frustum r 2 -> 1 on [0, 4] x [0, 5] x [0, 4] at (2, 2.5)", 4, 5, 2, 2.5, 2, 1, d, G);
    });
}

TEST(FrustumBlockBooleans, BaseCircleTouchingTwoAdjacentSides)
{
    run_family(1623, [](double d, const M34 &G) {
        return frustum_on_block("frustum r 2 -> 1 on [0, 5] x [0, 5] x [0, 4] at (2, 2)", 5, 5, 2, 2, 2, 1, d, G);
    });
}

// Beyond the families' offsets: the circle poking through two opposite or
// two adjacent sides by up to about 3.3e-4, where its crossings with the
// bottom edges come within a degree of tangent (0.3 to 0.9 degrees here),
// each placement as built or prepared by turns, as it comes and moved.
TEST(FrustumBlockBooleans, BaseCircleThroughTheSidesAtAGrazingAngle)
{
    std::mt19937 rng(1628);
    int k = 0;
    for (bool opposite : {true, false}) {
        for (double d : {-3e-5, -2.5e-4}) {
            for (int moved = 0; moved < 2; ++moved) {
                const M34 G = moved ? motion(rng) : identity();
                Case c = opposite ? frustum_on_block("frustum r 2 -> 1 through the sides x = 0, 4 of [0, 4] x [0, 5] x "
                                                     "[0, 4] at (2, 2.5)",
                                                     4, 5, 2, 2.5, 2, 1, d, G)
                                  : frustum_on_block("frustum r 2 -> 1 through the sides x = 0, y = 0 of [0, 5] x [0, 5] "
                                                     "x [0, 4] at (2, 2)",
                                                     5, 5, 2, 2, 2, 1, d, G);
                c.label += ", " + offset_label(d) + (moved ? ", moved" : "");
                c.as_built = k % 2 == 0;
                c.prepared = !c.as_built;
                c.both_orders = false;
                ++k;
                check(c);
            }
        }
    }
}

// A frustum r 3 -> 2, height 4, whose base circle touches the cube
// [0, 4]^3's sides x = 0 and y = 0 at (3, 3, 0), turned by angle about the
// cube's edge along x: the circle still touches the side x = 0 and now
// touches the edge at (3, 0, 0); the cube cuts the frustum across.
Case turned_frustum(double angle, double d, const M34 &G)
{
    Case c;
    char b[80];
    std::snprintf(b, sizeof b, "frustum r 3 -> 2 turned %.0f deg about the cube's edge", angle * 180 / M_PI);
    c.label = b;
    c.A = block_of(4, 4, 4, G);
    c.B = frustum_at(3 - d, 2, 4, compose(G, compose(turn(1, 0, 0, angle), shift(3, 3, 0))));
    return c;
}

// The frustum lifted off the bottom of [0, 4] x [0, 5] x [0, 5] to z = 0.5
// (base centre (2, 2.5, 0.5)): its base circle touches the sides x = 0 and
// x = 4 with the disc inside the block, and every placement answers.
TEST(FrustumBlockBooleans, LiftedBaseCircleTouchingTwoSides)
{
    run_family(1627, [](double d, const M34 &G) {
        Case c;
        c.label = "frustum r 2 -> 1 lifted in [0, 4] x [0, 5] x [0, 5] at (2, 2.5, 0.5)";
        c.A = block_of(4, 5, 5, G);
        c.B = frustum_at(2 - d, 1, 4, compose(G, shift(2, 2.5, 0.5)));
        return c;
    });
}

// Upright, the base disc lies on the cube's bottom as above, its circle
// touching the sides x = 0 and y = 0 where the cone's patches meet (its
// knots at a half and three quarters of a turn): poking through a side, the
// circle crosses the bottom edge there at a grazing angle, and the two
// sides' parameters of one crossing of the edge with the circle differ by
// more than the knot tolerance under some motions, where the crossing must
// still be paired with itself from either side.  Every placement answers.
TEST(FrustumBlockBooleans, WideFrustumTouchingTwoSides)
{
    run_family(1624, [](double d, const M34 &G) { return turned_frustum(0.0, d, G); });
}

// Turned, the base circle touches the cube's edge at (3, 0, 0), in the
// base plane, and the side y = 0 cuts the lateral face along a curve
// tangent to the edge and to the circle there, inside both faces on either
// side of the point: the curve must be split there and both edges with it,
// each face's pieces meeting at the point (the side's two pieces either
// side of the curve, the lateral face's inside and outside the cube).
// Within the tolerance inside, the curve passes a few tolerances from the
// point where the circle comes nearest the edge; its traced points there
// must move to the point with the crossing.  Within the tolerance outside,
// the circle crosses the edge twice, a few thousandths apart, the base disc
// poking through the edge between: the edge's stretch between the two
// crossings lies within the tolerance of the lateral face and of the base
// disc, and is read as the touch halfway along it that the exact contact
// gives; the side's curve on the lateral face leaves the surface's domain
// at the two crossings, and its two pieces must end and start at that
// touch.
Case turned_about_the_edge(double d, const M34 &G) { return turned_frustum(M_PI / 6, d, G); }

TEST(FrustumBlockBooleans, WideFrustumTurnedAboutTheEdgeTouching)
{
    run_family(1625, turned_about_the_edge, 3);
}

TEST(FrustumBlockBooleans, WideFrustumTurnedAboutTheEdgeInside)
{
    run_family(1625, turned_about_the_edge, 4);
}

TEST(FrustumBlockBooleans, WideFrustumTurnedAboutTheEdgeOutside)
{
    run_family(1625, turned_about_the_edge, 2);
}

// The circle 0.9 tolerances outside the edge, which the family runs moved
// and as built only: as placed, in both forms.
TEST(FrustumBlockBooleans, WideFrustumTurnedAboutTheEdgeJustOutsideInBothForms)
{
    Case c = turned_about_the_edge(-0.9 * kTol, identity());
    c.label += ", " + offset_label(-0.9 * kTol);
    c.both_orders = false;
    check(c);
}

TEST(FrustumBlockBooleans, SolidsTurnedAboutTheEdgeTouchingIt)
{
    struct Turned {
        double r1, angle;
        bool moved, prepared;
        const char *what;
    };
    const Turned table[] = {
        {2.0, M_PI / 3, true, true, "frustum r 3 -> 2 turned 60 deg"},
        {3.5, M_PI / 4, false, false, "frustum r 3 -> 3.5 turned 45 deg"},
        {3.0, M_PI / 6, false, true, "cylinder r 3 turned 30 deg"},
    };
    std::mt19937 rng(1629);
    for (const Turned &t : table) {
        const M34 G = t.moved ? motion(rng) : identity();
        Case c;
        c.label = std::string(t.what) + " about the cube's edge" + (t.moved ? ", moved" : "");
        c.A = block_of(4, 4, 4, G);
        c.B = frustum_at(3, t.r1, 4, compose(G, compose(turn(1, 0, 0, t.angle), shift(3, 3, 0))));
        c.as_built = !t.prepared;
        c.prepared = t.prepared;
        c.both_orders = false;
        check(c);
    }
}

// Two cylinders r 1, height 4, on one base centre, the second turned 30
// degrees about the line through that centre along x (its radius less by
// d): their lateral faces touch at (+-1, 0, 0), where the base circles
// meet, and the base discs cross along a diameter.
Case sharing_a_base_centre(double d, const M34 &G)
{
    Case c;
    c.label = "cylinders r 1 on one base centre, one turned 30 deg";
    c.A = frustum_at(1, 1, 4, G);
    c.B = frustum_at(1 - d, 1 - d, 4, compose(G, turn(1, 0, 0, M_PI / 6)));
    return c;
}

TEST(FrustumBlockBooleans, CylindersSharingABaseCentreTouchingOrInside)
{
    run_family(1626, sharing_a_base_centre, 1);
}

TEST(FrustumBlockBooleans, CylindersSharingABaseCentreOutside)
{
    run_family(1626, sharing_a_base_centre, 2);
}

// Beyond the family's offsets, radii a hair apart (from a thousandth to a
// tenth of the tolerance), either way: the larger base circle crosses the
// smaller disc's plane just outside the square patch the disc lies on, and
// passes within the band of the smaller lateral face from the rim point to
// a crossing well inside it (sqrt(8 |d|) round).  Each placement in one
// form, as it comes or moved (by a motion of its own, or by the family's
// first).
TEST(FrustumBlockBooleans, CylindersSharingABaseCentreAHairApart)
{
    struct Apart {
        double d;
        int moved; // 0 as it comes, 1 a motion of its own, 2 the family's first motion
        bool prepared;
        const char *refused;
    };
    // Within a tenth of the tolerance some placements are still refused:
    // the traced curve of the lateral faces ends short of a rim point (by
    // up to about 1e-3, within the patch where the surfaces lie within the
    // band of each other), the crossing at the point is not joined to that
    // end, and the end is left off every edge (6124:1, or 7732:4 where it
    // reaches the combination).  Under the family's first motion, 1e-8
    // apart, the trace stops where it crosses a seam sqrt(8 d) from the
    // rim point and goes on from the seam's other copy, with no crossing
    // of the seam filed there (the seam lies within the band of the other
    // face all along that stretch): the rim crossing takes the end of the
    // short run past the seam, and neither run has both ends.
    const char *const stub = "6124:1 / 6189:7 or 7732:4 / 6189:6: the lateral faces' traced curve near a rim "
                             "point, under some motions within a tenth of the tolerance";
    const Apart table[] = {
        {1e-9, 0, false, nullptr}, {-1e-9, 1, true, nullptr}, {-1e-7, 1, false, nullptr}, {1e-8, 2, false, stub}};
    std::mt19937 rng(1630), family(1626);
    offsets(family);
    const M34 first = motion(family);
    for (const Apart &a : table) {
        const M34 G = a.moved == 1 ? motion(rng) : a.moved == 2 ? first : identity();
        Case c = sharing_a_base_centre(a.d, G);
        c.label += ", " + offset_label(a.d) + (a.moved ? ", moved" : "");
        c.as_built = !a.prepared;
        c.prepared = a.prepared;
        c.both_orders = false;
        if (a.refused)
            c.refused = a.refused;
        check(c);
    }
}

// Radii a tolerance and a little more apart, either way: the base circle of
// the larger cylinder crosses the smaller lateral face sqrt(8 |d|) round
// from each rim point and passes within the band of it all the way to the
// rim point, and the lateral faces' curve turns by some 30 degrees over that
// stretch.  Both cylinders' seams run through the rim point at +x, so the
// curve crosses a seam there a few thousandths from the rim: its start on
// the seam's far copy must be taken by the traced run on that copy, and the
// seam's crossing must be the exact point.  Exactly a tolerance apart the
// rims pass each other at the band's edge: the kernel reads them apart (the
// distance comes out a hair over the tolerance), and the smaller rim's
// stretch within the band of the larger lateral face must start clear of
// that face's rim at both rim points, away from the seams as on them.  Each
// offset once, as it comes or under a motion of its own, as built or
// prepared, by turns; exactly a tolerance apart also the other form.
struct Apart {
    double k; // d in tolerances
    bool moved, prepared;
    const char *refused; // why the placement is still refused, or null
};

void run_apart(const Apart *table, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) {
        const Apart &a = table[i];
        const M34 G = a.moved ? motion(rng) : identity();
        const double d = a.k * kTol;
        Case c = sharing_a_base_centre(d, G);
        c.label += ", " + offset_label(d) + (a.moved ? ", moved" : "");
        c.as_built = !a.prepared;
        c.prepared = a.prepared;
        c.both_orders = false;
        if (a.refused)
            c.refused = a.refused;
        check(c);
    }
}

TEST(FrustumBlockBooleans, CylindersSharingABaseCentreATolerancesApart)
{
    // The larger radius exactly a tolerance wider: the rims are read
    // touching (the distance comes out a hair under the tolerance), and each
    // rim's crossing with the other cylinder's disc must be read on that
    // disc's rim at both rim points, as the lateral faces read the touch
    // (it came out inside the disc at one, or was lost as just outside it).
    const Apart table[] = {{1, false, false, nullptr},   {-1, true, true, nullptr}, {1.5, true, false, nullptr},
                           {-1.5, false, true, nullptr}, {1, false, true, nullptr}};
    run_apart(table, 5, 1631);
}

// Exactly a tolerance apart under a motion whose rounding reads the rims
// apart at both rim points by the lateral faces but the smaller rim's
// crossing with the larger disc within the tolerance of that disc's rim at
// +x (where the smaller seam ruling, starting there, was left with no
// crossing of the disc at all).
TEST(FrustumBlockBooleans, CylindersSharingABaseCentreATolerancesApartMoved)
{
    const Apart table[] = {{1, true, false, nullptr}};
    run_apart(table, 1, 1631);
}

TEST(FrustumBlockBooleans, CylindersSharingABaseCentreTwoTolerancesApart)
{
    // Two tolerances apart, under some motions (a quarter of those tried),
    // the faces are read as touching at a point inside both near a rim
    // point, and that touch is merged into the traced curve on a long
    // chord past the curve's next point, so that the piece from the rim
    // crossing to it doubles back and is not fitted (7732:4).
    const char *const touch_inside = "7732:4 / 6189:6 or 6189:7 under some motions: a touch of the lateral faces "
                                     "read inside both near a rim point, merged on the wrong chord";
    const Apart table[] = {{2, false, true, nullptr}, {-2, true, false, touch_inside}};
    run_apart(table, 2, 1632);
}

} // namespace
