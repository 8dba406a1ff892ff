// Booleans of boxes whose faces lie within, or just beyond, the distance
// tolerance of each other: a small box piercing a face of a larger one by a
// depth of a tenth of the tolerance up to ten times it, overlapping slivers
// from a tenth of the tolerance up to a hundred times it, along each axis,
// and cubes turned or moved by less than the tolerance.
//
// Faces within the tolerance of each other coincide: a sliver thinner than
// the tolerance is nothing, one thicker is a thin solid that must come out
// whole.  Each operation ends in one of three ways:
// - a result: a closed shell that passes the library's check, whose volume
//   matches the exact one within tol x area;
// - no result with *err 0: both operands as they were, and the settlement by
//   containment gives the exact volume within tol x area;
// - a reported failure, never a wrong shell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

using P3 = std::array<double, 3>;
constexpr double kTol = 1e-6;

enum Op { Union, Intersection, Difference };
const char *const kOps[3] = {"union", "intersection", "difference"};

// A box [lo, hi], turned about the z axis through its centre by angle.
struct BoxSpec {
    P3 lo, hi;
    double turn = 0.0;
};

ks_shell *make_box(const BoxSpec &b)
{
    ks_shell *s = booltest::box_shell(b.lo.data(), b.hi.data());
    if (s && b.turn != 0.0) {
        const double c = std::cos(b.turn), n = std::sin(b.turn);
        const double cx = 0.5 * (b.lo[0] + b.hi[0]), cy = 0.5 * (b.lo[1] + b.hi[1]);
        const double H[16] = {c, -n, 0, cx - c * cx + n * cy, n, c, 0, cy - n * cx - c * cy, 0, 0, 1, 0, 0, 0, 0, 1};
        ks_transform_4x4(s, H);
        ks_boxdel(s);
    }
    return s;
}

double box_volume(const BoxSpec &b) { return (b.hi[0] - b.lo[0]) * (b.hi[1] - b.lo[1]) * (b.hi[2] - b.lo[2]); }

double box_area(const BoxSpec &b)
{
    const double x = b.hi[0] - b.lo[0], y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
    return 2 * (x * y + y * z + z * x);
}

// The common volume of two upright boxes.
double overlap(const BoxSpec &a, const BoxSpec &b)
{
    double v = 1;
    for (int i = 0; i < 3; ++i)
        v *= std::max(0.0, std::min(a.hi[i], b.hi[i]) - std::max(a.lo[i], b.lo[i]));
    return v;
}

// The outcome of one operation: the volume it answers (NaN on a reported
// failure) and whether a shell was answered.
struct Outcome {
    double volume = NAN;
    bool shell = false;
    bool failed = false;
};

Outcome run_op(Op op, const BoxSpec &SA, const BoxSpec &SB)
{
    Outcome out;
    ks_shell *A = make_box(SA), *B = make_box(SB);
    EXPECT_NE(A, nullptr);
    EXPECT_NE(B, nullptr);
    if (!A || !B) {
        booltest::free_shell(A);
        booltest::free_shell(B);
        out.failed = true;
        return out;
    }
    const std::vector<unsigned char> a0 = booltest::bytes_of(A), b0 = booltest::bytes_of(B);
    int err = 0;
    ks_shell *r = op == Union          ? ks_sh_union(A, B, kTol, &err)
                  : op == Intersection ? ks_sh_intsect(A, B, kTol, &err)
                                       : ks_sh_diff(A, B, kTol, &err);
    const double va = box_volume(SA), vb = box_volume(SB);
    if (err != 0) {
        EXPECT_EQ(r, nullptr);
        out.failed = true;
    } else if (!r) {
        EXPECT_TRUE(booltest::bytes_of(A) == a0) << "operand A changed";
        EXPECT_TRUE(booltest::bytes_of(B) == b0) << "operand B changed";
        const int q = ks_q_sh_in_sh(A, B, kTol);
        if (op == Union)
            out.volume = q == 2 ? vb : q == 1 ? va : va + vb;
        else if (op == Intersection)
            out.volume = q == 2 ? va : q == 1 ? vb : 0.0;
        else
            out.volume = q == 2 ? 0.0 : q == 1 ? va - vb : va;
    } else {
        out.shell = true;
        EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << "open result";
        EXPECT_EQ(ks_check(r), 0) << "result fails the check";
        out.volume = booltest::volume(r);
        EXPECT_FALSE(std::isnan(out.volume)) << "a face of the result cannot be integrated";
        booltest::free_shell(r);
    }
    booltest::free_shell(A);
    booltest::free_shell(B);
    return out;
}

// A sliver, pierce or turn at least this thick is a solid of its own, far
// enough beyond every tolerance band that the operation must answer it.
constexpr double kClear = 3 * kTol;

// The three operations on A and B, held to the common volume I.  Where
// faces of the two lie within the tolerance of each other (thin) the volume
// may be off by tol x area; where they lie farther apart (a sliver or a
// pierce thicker than the tolerance) the result is a solid of its own,
// every face on a plane of the operands, and its volume must be exact.
// Each operation must answer when must_answer; otherwise a reported failure
// is allowed too, a wrong answer never.
void check_case(const std::string &what, const BoxSpec &SA, const BoxSpec &SB, double I, bool thin,
                bool must_answer)
{
    const double va = box_volume(SA), vb = box_volume(SB);
    const double want[3] = {va + vb - I, I, va - I};
    for (int o = 0; o < 3; ++o) {
        SCOPED_TRACE(what + " " + kOps[o]);
        const double slack = thin ? kTol * (box_area(SA) + box_area(SB)) + 1e-12 : 1e-6 * want[o] + 1e-12;
        const Outcome got = run_op(static_cast<Op>(o), SA, SB);
        if (got.failed) {
            // Allowed where the operation may refuse, and listed.
            std::printf("reported failure: %s %s\n", what.c_str(), kOps[o]);
            EXPECT_FALSE(must_answer) << "reported failure";
            continue;
        }
        EXPECT_NEAR(got.volume, want[o], slack) << (got.shell ? "result" : "settled") << " volume";
    }
}

std::string num(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

const char *const kAxis[3] = {"x", "y", "z"};

// A = [0,1]^3, B a 0.4-wide post through the middle of A's face x_k = 1,
// reaching depth d into A and 0.5 out of it.
TEST(NearToleranceBooleans, PostPiercingAFace)
{
    const double depths[] = {1e-7, 5e-7, 2e-6, 3e-6, 5e-6, 1e-5};
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    for (int k = 0; k < 3; ++k)
        for (double d : depths) {
            BoxSpec B{{0.3, 0.3, 0.3}, {0.7, 0.7, 0.7}};
            B.lo[k] = 1 - d;
            B.hi[k] = 1.5;
            check_case(std::string("post along ") + kAxis[k] + " depth " + num(d), A, B, overlap(A, B), d <= kTol,
                       d >= kClear);
        }
}

// A = [0,1]^3 and B a 0.4 x 0.4 post turned by 45 degrees about the
// vertical, one of its vertical edges reaching depth d into A through the
// face x = 1: the overlap is a wedge of section d^2 (a right angle at the
// edge) over B's height.  The wedge is thinner than its depth: the widest
// disc in its section has radius d / (1 + sqrt 2), and that is what must
// clear the tolerance bands for the operation to be bound to answer.
TEST(NearToleranceBooleans, DiagonalPostPiercingAFace)
{
    const double depths[] = {1e-7, 5e-7, 2e-6, 3e-6, 5e-6, 1e-5};
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    const double half = 0.2, reach = half * std::sqrt(2.0);
    for (double d : depths) {
        const double cx = 1 - d + reach;
        BoxSpec B{{cx - half, 0.5 - half, 0.3}, {cx + half, 0.5 + half, 0.7}};
        B.turn = std::atan(1.0);
        // The edge as the turn places it: the corner (lo.x, hi.y) turned
        // by 45 degrees about the post's centre.
        const double c = std::cos(B.turn), n = std::sin(B.turn);
        const double depth = 1 - (cx - c * half - n * half);
        const double I = depth * depth * (B.hi[2] - B.lo[2]);
        check_case("diagonal post depth " + num(d), A, B, I, d <= kTol, d / (1 + std::sqrt(2.0)) >= kClear);
    }
}

// A = [0,1]^3 and B beyond A's face x_k = 1 overlapping it by w: B's
// section the whole face (edges shared), a part of it (no edge shared), or
// offset generically across the face's edges.
TEST(NearToleranceBooleans, SliverOverlap)
{
    const double widths[] = {1e-7, 1e-6, 1e-5, 1e-4};
    struct Section {
        const char *name;
        P3 lo, hi; // B's extent across the axis (the axis' own entries unused)
    };
    const Section sections[] = {
        {"whole face", {0, 0, 0}, {1, 1, 1}},
        {"inner part", {0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}},
        {"offset", {0.3, -0.2, 0.4}, {1.4, 0.6, 1.3}},
    };
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    for (const Section &s : sections)
        for (int k = 0; k < 3; ++k)
            for (double w : widths) {
                BoxSpec B{s.lo, s.hi};
                B.lo[k] = 1 - w;
                B.hi[k] = 2;
                check_case(std::string("sliver ") + s.name + " along " + kAxis[k] + " width " + num(w), A,
                           B, overlap(A, B), w <= kTol, w >= kClear);
            }
}

// The unit cube and itself turned about its vertical axis by an angle that
// moves its corners by less than the tolerance, or by more.
TEST(NearToleranceBooleans, CubeTurnedByATinyAngle)
{
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    struct Turn {
        double angle;
        bool within; // corners moved by less than the tolerance
    };
    // A corner lies sqrt(1/2) from the axis: it moves by about 0.71 angle.
    const Turn turns[] = {{1e-7, true}, {-1e-7, true}, {1e-6, true}, {1e-5, false}, {-1e-4, false}};
    for (const Turn &t : turns) {
        BoxSpec B = A;
        B.turn = t.angle;
        // The unit square and itself turned by a about its centre share the
        // octagon of area 2 / (1 + sin |a| + cos |a|).  Within the tolerance
        // the cubes coincide, and that is the cube within tol x area.
        const double a = std::fabs(t.angle);
        check_case("cube turned by " + num(t.angle), A, B, 2.0 / (1.0 + std::sin(a) + std::cos(a)), t.within,
                   !t.within);
    }
}

// The intersection of the unit cube and itself turned by less than the
// tolerance: every face of one lies on a face of the other and every corner
// edge on a corner edge, so nothing is cut.  The answer is the cube within
// tol x area, as a result or settled with both operands unchanged -- never
// a reported failure.  (The pairs of perpendicular faces at a corner edge
// must not cut each face along its own boundary there.)
TEST(NearToleranceBooleans, CubeTurnedWithinToleranceIntersectsToTheCube)
{
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    const double slack = kTol * 2 * box_area(A) + 1e-12;
    for (double angle : {1e-7, -1e-7, 5e-7, -5e-7, 1e-6, -1e-6}) {
        SCOPED_TRACE("turn " + num(angle));
        BoxSpec B = A;
        B.turn = angle;
        const Outcome got = run_op(Intersection, A, B);
        EXPECT_FALSE(got.failed) << "reported failure";
        if (!got.failed) {
            EXPECT_NEAR(got.volume, 1.0, slack);
        }
    }
}

// Cubes moved by a tenth of the tolerance along a face's normal and along a
// diagonal: the same solid.
TEST(NearToleranceBooleans, CubeMovedWithinTolerance)
{
    const BoxSpec A{{0, 0, 0}, {1, 1, 1}};
    const BoxSpec moved[] = {
        {{1e-7, 0, 0}, {1 + 1e-7, 1, 1}},
        {{0, 0, -1e-7}, {1, 1, 1 - 1e-7}},
        {{1e-7, 1e-7, 1e-7}, {1 + 1e-7, 1 + 1e-7, 1 + 1e-7}},
    };
    for (const BoxSpec &B : moved)
        check_case("cube moved to " + num(B.lo[0]) + "," + num(B.lo[1]) + "," + num(B.lo[2]),
                   A, B, 1.0, true, false);
}

// Facing walls of two boxes form a double wall (faces on each other, to be
// dropped from a result) only when they lie within the tolerance bands of
// each other; farther apart they bound a thin solid or a thin gap.
TEST(NearToleranceBooleans, DoubleWallOnlyWithinTolerance)
{
    struct Gap {
        double g;
        int pairs;
    };
    const Gap gaps[] = {{0.0, 1}, {1.5e-6, 1}, {5e-6, 0}, {1e-5, 0}, {-1e-5, 0}};
    for (const Gap &c : gaps) {
        SCOPED_TRACE("gap " + num(c.g));
        ks_shell *A = booltest::box_shell(0, 0, 0, 1, 1, 1), *B = booltest::box_shell(1 + c.g, 0, 0, 2, 1, 1);
        int pairs = 0;
        for (ks_face *f : booltest::faces_of(A))
            for (ks_face *g : booltest::faces_of(B))
                pairs += ks::faces_form_double_wall(f, g);
        EXPECT_EQ(pairs, c.pairs);
        booltest::free_shell(A);
        booltest::free_shell(B);
    }
}

} // namespace
