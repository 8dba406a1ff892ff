// Unions of two solids that share a face region, touching from outside
// (the region's two faces lie on each other with opposite normals): the
// union is ONE closed shell without the shared region, its neighbours
// joined across it.  Equal discs (two cylinders stacked end to end, a
// frustum on a cylinder, two frustums, a frustum standing upside down on a
// cylinder or turned about the axis, so that the two discs' edges start at
// different points of the circle), a smaller disc inside a bigger one (the big disc becomes an
// annulus), a square inside a disc (a box on a frustum) and two boxes
// sharing a face.  The intersection of such a pair is empty and the
// difference is the first solid whole.  Every case runs with the operands
// as a host builds them (disc edges unprepared) and prepared, in both
// orders, on the axis z and turned off it; the answers are held to the
// exact volumes (by Green's theorem over the faces, not the kernel's own
// integrals) and areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "../support/ks_test.h"
#include "host_solids.h"

namespace {

constexpr double kTol = 1e-6;

// The volume and the area of a closed result: its shells, its open edges.
struct Measure {
    double volume = 0.0, area = 0.0;
    int shells = 0, open = 0;
};

Measure measure(ks_shell *r)
{
    Measure m;
    m.volume = kss_ring_volume(r, nullptr, &m.open);
    ks_shell *s = r;
    do {
        ks_face *f = s->face0;
        if (f)
            do {
                double a = 0.0, e = 0.0;
                ks_mp_area_fac(f, 1e-10, 1e-9, &a, &e);
                m.area += a;
                f = f->next;
            } while (f && f != s->face0);
        ++m.shells;
        s = s->next;
    } while (s && s != r && m.shells < 1000);
    return m;
}

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
}

// 3x4 row-major placements: x' = H[0..2] x + H[3], ...
struct Place {
    double H[12];
};

// The placement P followed by the turn by the angle a about the unit axis
// k and the move by t.
Place turned(const Place &P, const double k[3], double a, const double t[3])
{
    const double c = std::cos(a), s = std::sin(a), v = 1.0 - c;
    const double R[3][3] = {{v * k[0] * k[0] + c, v * k[0] * k[1] - s * k[2], v * k[0] * k[2] + s * k[1]},
                            {v * k[1] * k[0] + s * k[2], v * k[1] * k[1] + c, v * k[1] * k[2] - s * k[0]},
                            {v * k[2] * k[0] - s * k[1], v * k[2] * k[1] + s * k[0], v * k[2] * k[2] + c}};
    Place out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.H[4 * i + j] = R[i][0] * P.H[j] + R[i][1] * P.H[4 + j] + R[i][2] * P.H[8 + j];
        out.H[4 * i + 3] = R[i][0] * P.H[3] + R[i][1] * P.H[7] + R[i][2] * P.H[11] + t[i];
    }
    return out;
}

Place at(double x, double y, double z) { return Place{{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}}; }

enum class Kind { box, cyl, cone };

// One operand: a unit cube, a cylinder (r, h) or a frustum (r0 at its
// bottom, r1 at its top, h), placed by P.
struct Solid {
    Kind kind;
    double a, b, c;
    Place P;

    ks_shell *make(const Place &P2) const
    {
        switch (kind) {
        case Kind::box:
            return kss_box(P2.H);
        case Kind::cyl:
            return kss_cyl(a, b, P2.H);
        default:
            return kss_cone(a, b, c, P2.H);
        }
    }
};

struct Pair {
    const char *name;
    Solid A, B;
    double VA, VB; // exact volumes
    double area;   // exact area of the union
};

const double kSlant = std::sqrt(1.25); // of a frustum r 1 to 0.5 (or 2 to 1.5) over height 1

// Lateral area of a frustum r0 -> r1 over h.
double frustum_side(double r0, double r1, double h) { return M_PI * (r0 + r1) * std::hypot(r1 - r0, h); }
double frustum_volume(double r0, double r1, double h) { return M_PI * h * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0; }

const Pair kPairs[] = {
    // The reproducer: unit cylinders stacked on the disc z = 2.
    {"cylinders stacked on a common disc", {Kind::cyl, 1, 2, 0, at(0, 0, 0)}, {Kind::cyl, 1, 2, 0, at(0, 0, 2)},
     2 * M_PI, 2 * M_PI, 10 * M_PI},
    {"frustum on a cylinder's disc", {Kind::cyl, 1, 2, 0, at(0, 0, 0)}, {Kind::cone, 1, 0.5, 1, at(0, 0, 2)}, 2 * M_PI,
     frustum_volume(1, 0.5, 1), 4 * M_PI + M_PI + frustum_side(1, 0.5, 1) + 0.25 * M_PI},
    // Turned over (x, y, z) -> (x, -y, -z): its disc's edge runs the other
    // way round the circle than the cylinder's.
    {"frustum upside down on a cylinder's disc",
     {Kind::cyl, 1, 2, 0, at(0, 0, 0)},
     {Kind::cone, 0.5, 1, 1, Place{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 3}}},
     2 * M_PI,
     frustum_volume(0.5, 1, 1),
     4 * M_PI + M_PI + frustum_side(1, 0.5, 1) + 0.25 * M_PI},
    // Turned over about y, (x, y, z) -> (-x, y, -z): its disc's edge
    // starts on the far side of the circle from the cylinder's.
    {"frustum upside down about y on a cylinder's disc",
     {Kind::cyl, 1, 2, 0, at(0, 0, 0)},
     {Kind::cone, 0.5, 1, 1, Place{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 3}}},
     2 * M_PI,
     frustum_volume(0.5, 1, 1),
     4 * M_PI + M_PI + frustum_side(1, 0.5, 1) + 0.25 * M_PI},
    // Turned about the common axis by 0.6: the discs' edges start at
    // different points of one circle.
    {"frustum turned about the axis on a cylinder's disc",
     {Kind::cyl, 1, 2, 0, at(0, 0, 0)},
     {Kind::cone, 1, 0.5, 1, Place{{std::cos(0.6), -std::sin(0.6), 0, 0, std::sin(0.6), std::cos(0.6), 0, 0, 0, 0, 1, 2}}},
     2 * M_PI,
     frustum_volume(1, 0.5, 1),
     4 * M_PI + M_PI + frustum_side(1, 0.5, 1) + 0.25 * M_PI},
    {"two frustums on a common disc", {Kind::cone, 0.5, 1, 1, at(0, 0, 0)}, {Kind::cone, 1, 0.5, 1, at(0, 0, 1)},
     frustum_volume(0.5, 1, 1), frustum_volume(1, 0.5, 1), 2 * frustum_side(1, 0.5, 1) + 2 * 0.25 * M_PI},
    // The square [-0.5, 0.5]^2 inside the frustum's top disc of radius 1.5.
    {"box on a frustum's disc", {Kind::cone, 2, 1.5, 1, at(0, 0, 0)}, {Kind::box, 0, 0, 0, at(-0.5, -0.5, 1)},
     frustum_volume(2, 1.5, 1), 1.0, frustum_side(2, 1.5, 1) + 4 * M_PI + 2.25 * M_PI - 1.0 + 5.0},
    // The big disc becomes an annulus round the small one.
    {"smaller cylinder on a bigger one's disc", {Kind::cyl, 1, 1, 0, at(0, 0, 0)},
     {Kind::cyl, 0.5, 1, 0, at(0.2, 0.1, 1)}, M_PI, 0.25 * M_PI, 4 * M_PI + M_PI + 0.5 * M_PI - 0.5 * M_PI},
    // A frustum's bottom disc inside a cylinder's top disc, and a
    // cylinder's top disc inside a wider frustum's bottom disc.
    {"smaller frustum on a cylinder's disc", {Kind::cyl, 1, 2, 0, at(0, 0, 0)},
     {Kind::cone, 0.5, 0.25, 1, at(0, 0, 2)}, 2 * M_PI, frustum_volume(0.5, 0.25, 1),
     4 * M_PI + 2 * M_PI + frustum_side(0.5, 0.25, 1) + 0.0625 * M_PI - 0.25 * M_PI},
    {"wider frustum on a cylinder's disc", {Kind::cyl, 1, 2, 0, at(0, 0, 0)}, {Kind::cone, 1.5, 0.5, 1, at(0, 0, 2)},
     2 * M_PI, frustum_volume(1.5, 0.5, 1), 4 * M_PI + M_PI + frustum_side(1.5, 0.5, 1) + 0.25 * M_PI + 1.25 * M_PI},
    {"two boxes sharing a face", {Kind::box, 0, 0, 0, at(0, 0, 0)}, {Kind::box, 0, 0, 0, at(1, 0, 0)}, 1.0, 1.0,
     10.0},
};

enum class Op { unite, intersect, subtract };

const char *op_name(Op op) { return op == Op::unite ? "union" : op == Op::intersect ? "intersection" : "difference"; }

// One run of op on the pair (swapped: B op A), the pair turned off the
// axis z when off_axis (by 1.1 rad about (1, 1, 0) / sqrt 2, then moved),
// the operands prepared or as built.  Failures are added to the test with
// the run's description.
void run_case(const Pair &p, bool off_axis, bool swapped, bool prepared, Op op)
{
    const double k[3] = {std::sqrt(0.5), std::sqrt(0.5), 0.0}, t[3] = {0.3, -0.2, 0.1};
    const Solid &SA = swapped ? p.B : p.A, &SB = swapped ? p.A : p.B;
    const double VA = swapped ? p.VB : p.VA, VB = swapped ? p.VA : p.VB;
    ks_shell *A = SA.make(off_axis ? turned(SA.P, k, 1.1, t) : SA.P);
    ks_shell *B = SB.make(off_axis ? turned(SB.P, k, 1.1, t) : SB.P);
    SCOPED_TRACE(std::string(p.name) + ": " + op_name(op) + (swapped ? ", B op A" : ", A op B") +
                 (prepared ? ", prepared" : ", as built") + (off_axis ? ", turned off the axis" : ""));
    ASSERT_TRUE(A && B);
    if (prepared) {
        ASSERT_EQ(kss_prepare(A), 0);
        ASSERT_EQ(kss_prepare(B), 0);
    }
    int err = 0;
    ks_shell *r = op == Op::unite       ? ks_sh_union(A, B, kTol, &err)
                  : op == Op::intersect ? ks_sh_intsect(A, B, kTol, &err)
                                        : ks_sh_diff(A, B, kTol, &err);
    switch (op) {
    case Op::unite: {
        // One closed shell, the shared region gone: no failure passes.
        ASSERT_NE(r, nullptr) << "err " << err;
        EXPECT_EQ(err, 0);
        const Measure m = measure(r);
        EXPECT_EQ(m.shells, 1);
        EXPECT_EQ(m.open, 0);
        EXPECT_EQ(ks_n_sh_null_twin(r, 1), 0);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(r)), 0);
        EXPECT_NEAR(m.volume, VA + VB, 1e-6 * (VA + VB));
        EXPECT_NEAR(m.area, p.area, 1e-6 * p.area);
        break;
    }
    case Op::intersect:
        // Empty: no solid.  Null settled apart, or a reported failure.
        EXPECT_EQ(r, nullptr) << "a solid of volume " << measure(r).volume;
        if (!r && !err) {
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0);
        }
        break;
    case Op::subtract:
        // The first solid whole: null settled apart (the caller keeps A),
        // a result of A's volume, or a reported failure.
        if (r) {
            const Measure m = measure(r);
            EXPECT_EQ(m.shells, 1);
            EXPECT_EQ(m.open, 0);
            EXPECT_NEAR(m.volume, VA, 1e-6 * VA);
        } else if (!err) {
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0);
        }
        break;
    }
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

TEST(SharedFaceUnions, StackedCylindersUniteIntoOneShell)
{
    // Two unit cylinders over [0, 2] and [2, 4]: the cylinder of height 4,
    // volume 4 pi and area 10 pi, one shell without the inner disc.
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        static const double HA[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        static const double HB[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2};
        ks_shell *A = kss_cyl(1, 2, HA), *B = kss_cyl(1, 2, HB);
        ASSERT_TRUE(A && B);
        if (prepared) {
            ASSERT_EQ(kss_prepare(A), 0);
            ASSERT_EQ(kss_prepare(B), 0);
        }
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        ASSERT_NE(r, nullptr) << "err " << err;
        EXPECT_EQ(err, 0);
        const Measure m = measure(r);
        EXPECT_EQ(m.shells, 1);
        EXPECT_EQ(m.open, 0);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(r)), 0);
        EXPECT_NEAR(m.volume, 4 * M_PI, 4e-6 * M_PI);
        EXPECT_NEAR(m.area, 10 * M_PI, 1e-5 * M_PI);
        // The lateral faces and the two end discs: the shared disc is gone.
        EXPECT_EQ(kss_nfaces(r), 4);
        // The operands gave their faces to the result.
        EXPECT_EQ(A->face0, nullptr);
        EXPECT_EQ(B->face0, nullptr);
        free_shell(r);
        free_shell(A);
        free_shell(B);
    }
}

TEST(SharedFaceUnions, RefusedAllocationsFailWholeOrAnswerRight)
{
    // The stacked cylinders' union with allocation k of the boolean
    // refused, k over the run in steps: each run answers the right shell or
    // reports failure (the operands then as they came), and leaves nothing
    // allocated once its shells are freed.
    static const double HA[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    static const double HB[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2};
    long needed = 0;
    {
        KsCountingMemory mem;
        ks_shell *A = kss_cyl(1, 2, HA), *B = kss_cyl(1, 2, HB);
        const long before = mem.allocations();
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        needed = mem.allocations() - before;
        ASSERT_NE(r, nullptr);
        free_shell(r);
        free_shell(A);
        free_shell(B);
        EXPECT_EQ(mem.live(), 0u);
    }
    const long step = std::max(1L, needed / 160);
    for (long k = 0; k < needed; k += step) {
        KsCountingMemory mem;
        ks_shell *A = kss_cyl(1, 2, HA), *B = kss_cyl(1, 2, HB);
        ASSERT_TRUE(A && B);
        mem.fail_once(k);
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        if (r) {
            const Measure m = measure(r);
            EXPECT_EQ(m.shells, 1) << k;
            EXPECT_EQ(m.open, 0) << k;
            EXPECT_NEAR(m.volume, 4 * M_PI, 4e-6 * M_PI) << k;
        } else {
            EXPECT_NE(err, 0) << k;
            EXPECT_NEAR(kss_ring_volume(A, nullptr, nullptr), 2 * M_PI, 1e-9) << k;
            EXPECT_NEAR(kss_ring_volume(B, nullptr, nullptr), 2 * M_PI, 1e-9) << k;
        }
        free_shell(r);
        free_shell(A);
        free_shell(B);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

class SharedFacePairs : public ::testing::TestWithParam<int> {};

TEST_P(SharedFacePairs, UnionIsOneShellIntersectionEmptyDifferenceTheFirst)
{
    const Pair &p = kPairs[GetParam()];
    for (bool off_axis : {false, true})
        for (bool swapped : {false, true})
            for (bool prepared : {false, true})
                for (Op op : {Op::unite, Op::intersect, Op::subtract})
                    run_case(p, off_axis, swapped, prepared, op);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SharedFacePairs, ::testing::Range(0, static_cast<int>(sizeof kPairs / sizeof *kPairs)),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string n;
                             for (const char *c = kPairs[info.param].name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

} // namespace
