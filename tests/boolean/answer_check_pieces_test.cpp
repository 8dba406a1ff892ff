// The answer check sees every piece of either operand's boundary that the
// operation keeps or drops: a right result with one piece taken away (a
// component of the result, or a region of about a hundredth of a box) is
// refused, in every operation and for pieces of several sizes; right
// results of the hard families (shared faces, touching, nested, identical
// solids) still pass; and a free-form prism minus its copy turned about its
// axis, whose result once came without its largest piece, is right or
// refused.  Every case runs with the operands as built and after
// kss_prepare.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "core/hooks.h"
#include "host_solids.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"

namespace {

using ks::BooleanOp;

constexpr double kTol = 1e-6;

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

// The box [lo, hi] as a host builds it.
ks_shell *box(const double lo[3], const double hi[3])
{
    const double H[12] = {hi[0] - lo[0], 0, 0, lo[0], 0, hi[1] - lo[1], 0, lo[1], 0, 0, hi[2] - lo[2], lo[2]};
    return kss_box(H);
}

ks_shell *run(BooleanOp op, ks_shell *A, ks_shell *B, int *err)
{
    switch (op) {
    case BooleanOp::unite:
        return ks_sh_union(A, B, kTol, err);
    case BooleanOp::intersect:
        return ks_sh_intsect(A, B, kTol, err);
    default:
        return ks_sh_diff(A, B, kTol, err);
    }
}

const char *name(BooleanOp op)
{
    return op == BooleanOp::unite ? "union" : op == BooleanOp::intersect ? "intersection" : "difference";
}

// The error reports of one run.
struct Reports {
    static std::vector<std::array<int, 2>> seen;
    static int hook(int routine, int location, int, int, int *)
    {
        seen.push_back({routine, location});
        return 0;
    }
    ks_error_fn old;
    Reports() : old(ks_error_init_func(&Reports::hook)) { seen.clear(); }
    ~Reports() { ks_error_init_func(old); }
    bool from_check() const
    {
        return std::any_of(seen.begin(), seen.end(), [](const std::array<int, 2> &e) { return e[0] == 6190; });
    }
};
std::vector<std::array<int, 2>> Reports::seen;

// The faces of the shell joined to seed through twinned edges: one
// component of a result.
std::vector<ks_face *> component(ks_face *seed)
{
    std::vector<ks_face *> out{seed};
    std::set<ks_face *> seen{seed};
    for (size_t i = 0; i < out.size(); ++i) {
        ks_boundary *b = out[i]->ob;
        if (b)
            do {
                ks_tedge *te = b->te0;
                if (te)
                    do {
                        ks_face *g = te->twin && te->twin->owner ? te->twin->owner->owner : nullptr;
                        if (g && seen.insert(g).second)
                            out.push_back(g);
                        te = te->next;
                    } while (te && te != b->te0);
                b = b->next;
            } while (b && b != out[i]->ob);
    }
    return out;
}

int face_count(ks_shell *s)
{
    int n = 0;
    ks_face *f = s->face0;
    if (f)
        do {
            ++n;
            f = f->next;
        } while (f && f != s->face0);
    return n;
}

// Takes away the component of R holding the first face whose box lies
// within [lo, hi]: the number of faces taken (0 when no face lies there,
// or the component is all of R).
int take_component(ks_shell *R, const double lo[3], const double hi[3])
{
    ks_face *seed = nullptr, *f = R->face0;
    do {
        const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(f));
        bool within = b && b->min && b->max;
        for (int k = 0; within && k < 3; ++k)
            within = b->min[k] >= lo[k] && b->max[k] <= hi[k];
        if (within) {
            seed = f;
            break;
        }
        f = f->next;
    } while (f && f != R->face0);
    if (!seed)
        return 0;
    std::vector<ks_face *> piece = component(seed);
    if (static_cast<int>(piece.size()) >= face_count(R))
        return 0;
    for (ks_face *g : piece)
        ks_db_face(&g);
    ks_boxdel(reinterpret_cast<ks_ob *>(R));
    return static_cast<int>(piece.size());
}

int check(BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R)
{
    const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
    ks::SampleSet set;
    if (!ks::sample_operands(A, B, kTol, set))
        return ks::kAnswerNoMemory;
    return ks::check_result(op, A, B, mA, mB, set, R, kTol);
}

// A pair of operands made afresh (the boolean takes the faces of the pair
// it is given).
using MakePair = void (*)(double size, ks_shell **A, ks_shell **B);

// A unit box minus a slab across it that leaves a bottom piece of height
// size and a top piece of 0.4.
void box_minus_slab(double size, ks_shell **A, ks_shell **B)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1}, b0[3] = {-1, -1, size}, b1[3] = {2, 2, 0.6};
    *A = box(a0, a1);
    *B = box(b0, b1);
}

// A unit box and a prism whose U-shaped profile holds the box's strip
// 0 <= x <= size in one leg and 0.5 <= x <= 1 in the other, the bridge
// beyond the box: the intersection is two boxes.
void box_and_u_prism(double size, ks_shell **A, ks_shell **B)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    const double xy[16] = {-0.5, -0.5, size, -0.5, size, 1.5, 0.5, 1.5, 0.5, -0.5, 1.5, -0.5, 1.5, 2.0, -0.5, 2.0};
    const double H[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5};
    *A = box(a0, a1);
    *B = kss_prism(8, xy, 2.0, H);
}

// A unit box and a prism whose U-shaped profile makes two pieces of every
// answer inside the box, the thin one (0.3 <= x <= 0.3 + size) bounded only
// by parts of faces: legs over 0.3 <= x <= 0.3 + size and 0.6 <= x <= 1.5
// for the intersection, -0.5 <= x <= 0.3 and 0.3 + size <= x <= 0.6 for the
// difference, the bridge beyond the box.
void box_and_middle_leg(double size, ks_shell **A, ks_shell **B)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    const double x0 = 0.3, x1 = 0.3 + size;
    const double xy[16] = {x0, -0.5, x1, -0.5, x1, 1.5, 0.6, 1.5, 0.6, -0.5, 1.5, -0.5, 1.5, 2.0, x0, 2.0};
    const double H[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5};
    *A = box(a0, a1);
    *B = kss_prism(8, xy, 2.0, H);
}
void box_and_middle_gap(double size, ks_shell **A, ks_shell **B)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    const double x0 = 0.3, x1 = 0.3 + size;
    const double xy[16] = {-0.5, -0.5, x0, -0.5, x0, 1.5, x1, 1.5, x1, -0.5, 0.6, -0.5, 0.6, 2.0, -0.5, 2.0};
    const double H[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5};
    *A = box(a0, a1);
    *B = kss_prism(8, xy, 2.0, H);
}

// The two-piece difference of box_minus_slab (a right result of the
// library's) and a box across its top piece: in the union the bottom piece
// stays a separate lump.
void lump_and_box(double size, ks_shell **A, ks_shell **B)
{
    ks_shell *a = nullptr, *b = nullptr;
    box_minus_slab(size, &a, &b);
    int err = 0;
    *A = ks_sh_diff(a, b, kTol, &err);
    drop(a);
    drop(b);
    const double b0[3] = {0.2, 0.2, 0.5}, b1[3] = {0.8, 0.8, 1.5};
    *B = box(b0, b1);
}

void prepare(ks_shell *A, ks_shell *B)
{
    ASSERT_EQ(kss_prepare(A), 0);
    ASSERT_EQ(kss_prepare(B), 0);
}

TEST(AnswerCheckPieces, AResultWithAComponentTakenAwayIsRefused)
{
    struct Case {
        const char *what;
        BooleanOp op;
        MakePair make;
        double (*volume)(double size);
        // The component taken away lies within [lo, hi] (hi's coordinate
        // at axis grows with size: hi[axis] + size).
        double lo[3], hi[3];
        int axis;
    } const cases[] = {
        {"difference, the thin bottom piece", BooleanOp::subtract, box_minus_slab,
         [](double s) { return s + 0.4; }, {-0.1, -0.1, -0.1}, {1.1, 1.1, 0.001}, 2},
        {"difference, the top piece", BooleanOp::subtract, box_minus_slab, [](double s) { return s + 0.4; },
         {-0.1, -0.1, 0.599}, {1.1, 1.1, 1.1}, -1},
        {"intersection, the thin leg", BooleanOp::intersect, box_and_u_prism, [](double s) { return s + 0.5; },
         {-0.1, -0.1, -0.1}, {0.001, 1.1, 1.1}, 0},
        {"intersection, the wide leg", BooleanOp::intersect, box_and_u_prism, [](double s) { return s + 0.5; },
         {0.499, -0.1, -0.1}, {1.1, 1.1, 1.1}, -1},
        {"union, the separate thin lump", BooleanOp::unite, lump_and_box,
         [](double s) { return s + 0.4 + 0.36 * 0.6; }, {-0.1, -0.1, -0.1}, {1.1, 1.1, 0.001}, 2},
        {"union, the joined top", BooleanOp::unite, lump_and_box, [](double s) { return s + 0.4 + 0.36 * 0.6; },
         {-0.1, -0.1, 0.499}, {1.1, 1.1, 1.6}, -1},
    };
    for (const Case &c : cases)
        for (double size : {0.01, 0.03, 0.1})
            for (int prepared : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.what << ", size " << size
                                                << (prepared ? ", prepared" : ", as built"));
                ks_shell *A = nullptr, *B = nullptr, *A2 = nullptr, *B2 = nullptr;
                c.make(size, &A, &B);
                c.make(size, &A2, &B2);
                ASSERT_TRUE(A && B && A2 && B2);
                if (prepared) {
                    prepare(A, B);
                    prepare(A2, B2);
                }
                int err = 0;
                ks_shell *R = run(c.op, A2, B2, &err);
                ASSERT_EQ(err, 0);
                ASSERT_NE(R, nullptr);
                int open = -1;
                EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), c.volume(size), 1e-6);
                EXPECT_EQ(open, 0);
                EXPECT_EQ(check(c.op, A, B, R), ks::kAnswerAgrees) << "the whole result";
                double hi[3] = {c.hi[0], c.hi[1], c.hi[2]};
                if (c.axis >= 0)
                    hi[c.axis] += size;
                ASSERT_GT(take_component(R, c.lo, hi), 0);
                EXPECT_EQ(ks_n_sh_null_twin(R, 1), 0);
                EXPECT_NE(check(c.op, A, B, R), ks::kAnswerAgrees) << "the result without the piece";
                drop(R);
                drop(A);
                drop(B);
                drop(A2);
                drop(B2);
            }
}

// A piece bounded by parts of faces alone (the library keeps the strips of
// one face of the box as one face with two loops, so it is not a component
// of its own): the right answer passes, the answer without the thin piece
// (the wide piece alone, a box) is refused.
TEST(AnswerCheckPieces, AResultWithoutAPieceOfPartsOfFacesIsRefused)
{
    struct Case {
        const char *what;
        BooleanOp op;
        MakePair make;
    } const cases[] = {
        {"intersection, the thin middle leg", BooleanOp::intersect, box_and_middle_leg},
        {"difference, the thin middle gap", BooleanOp::subtract, box_and_middle_gap},
    };
    const double w0[3] = {0.6, 0, 0}, w1[3] = {1, 1, 1};
    for (const Case &c : cases)
        for (double size : {0.01, 0.03, 0.1})
            for (int prepared : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.what << ", size " << size
                                                << (prepared ? ", prepared" : ", as built"));
                ks_shell *A = nullptr, *B = nullptr, *A2 = nullptr, *B2 = nullptr;
                c.make(size, &A, &B);
                c.make(size, &A2, &B2);
                ASSERT_TRUE(A && B && A2 && B2);
                if (prepared) {
                    prepare(A, B);
                    prepare(A2, B2);
                }
                int err = 0;
                ks_shell *R = run(c.op, A2, B2, &err);
                ASSERT_EQ(err, 0);
                ASSERT_NE(R, nullptr);
                int open = -1;
                EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), size + 0.4, 1e-6);
                EXPECT_EQ(open, 0);
                EXPECT_EQ(check(c.op, A, B, R), ks::kAnswerAgrees) << "the whole result";
                ks_shell *wide = box(w0, w1);
                EXPECT_NE(check(c.op, A, B, wide), ks::kAnswerAgrees) << "the result without the piece";
                drop(wide);
                drop(R);
                drop(A);
                drop(B);
                drop(A2);
                drop(B2);
            }
}

TEST(AnswerCheckPieces, AResultWithoutARegionOfAHundredthIsRefused)
{
    // Wrong results made by hand whose volume lies within the operation's
    // bounds: each lacks a region of the right answer, of about a hundredth
    // of the unit box A and more.
    struct Case {
        const char *what;
        BooleanOp op;
        double B[2][3], R[2][3];
    } const cases[] = {
        // A block standing out of A's top by 1/16 over 0.4 x 0.4: the
        // union answered as A.
        {"union without the top of B", BooleanOp::unite, {{0.3, 0.3, 0.5}, {0.7, 0.7, 1.0625}}, {{0, 0, 0}, {1, 1, 1}}},
        {"union without a quarter of B", BooleanOp::unite, {{0.3, 0.3, 0.5}, {0.7, 0.7, 1.25}}, {{0, 0, 0}, {1, 1, 1}}},
        // A with its lower part cut away by B but for a wall 0.1 thick: the
        // answer without the top slab over the rest.
        {"difference without a slab of 1/100", BooleanOp::subtract, {{-1, 0.1, -1}, {2, 2, 1 - 1.0 / 90}},
         {{0, 0, 0}, {1, 0.1, 1}}},
        {"difference without a slab of 1/20", BooleanOp::subtract, {{-1, 0.1, -1}, {2, 2, 1 - 1.0 / 18}},
         {{0, 0, 0}, {1, 0.1, 1}}},
        // Half of A: the answer short of a slab 0.02 or 0.1 thick.
        {"intersection without a slab of 1/100", BooleanOp::intersect, {{0.5, -1, -1}, {2, 2, 2}},
         {{0.5, 0, 0}, {1, 1, 0.98}}},
        {"intersection without a slab of 1/20", BooleanOp::intersect, {{0.5, -1, -1}, {2, 2, 2}},
         {{0.5, 0, 0}, {1, 1, 0.9}}},
    };
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    for (const Case &c : cases)
        for (int prepared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = box(a0, a1), *B = box(c.B[0], c.B[1]), *R = box(c.R[0], c.R[1]);
            if (prepared)
                prepare(A, B);
            EXPECT_NE(check(c.op, A, B, R), ks::kAnswerAgrees);
            drop(A);
            drop(B);
            drop(R);
        }
}

// Right results of the families where the operands' faces meet each other
// (shared faces, touching, nested, identical) are not condemned: the
// operation answers right or settles, and never reports that its answer
// failed the check.
TEST(AnswerCheckPieces, RightAnswersOfTheHardFamiliesPass)
{
    struct Case {
        const char *what;
        double B[2][3];
        double vu, vi, vd; // the volumes of union, intersection and difference
    } const cases[] = {
        {"identical", {{0, 0, 0}, {1, 1, 1}}, 1, 1, 0},
        {"half across, faces shared", {{0.5, 0, 0}, {1.5, 1, 1}}, 1.5, 0.5, 0.5},
        {"standing on the top, a face region shared", {{0.25, 0.25, 1}, {0.75, 0.75, 2}}, 1.25, 0, 1},
        {"touching a side along a face", {{1, 0.2, 0.2}, {2, 0.8, 0.8}}, 1.36, 0, 1},
        {"touching along an edge", {{1, 1, 0.2}, {2, 2, 0.8}}, 1.6, 0, 1},
        {"nested", {{0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}}, 1, 0.125, 0.875},
        {"nested on the bottom face", {{0.25, 0.25, 0}, {0.75, 0.75, 0.5}}, 1, 0.125, 0.875},
        {"a corner cut", {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}}, 1.875, 0.125, 0.875},
        {"a notch through the top, sides shared", {{0.25, -0.5, 0.5}, {0.75, 1.5, 1}}, 1.25, 0.25, 0.75},
    };
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    for (const Case &c : cases)
        for (BooleanOp op : {BooleanOp::unite, BooleanOp::intersect, BooleanOp::subtract})
            for (int prepared : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << name(op)
                                                << (prepared ? ", prepared" : ", as built"));
                ks_shell *A = box(a0, a1), *B = box(c.B[0], c.B[1]);
                if (prepared)
                    prepare(A, B);
                const double want = op == BooleanOp::unite ? c.vu : op == BooleanOp::intersect ? c.vi : c.vd;
                Reports reports;
                int err = 0;
                ks_shell *R = run(op, A, B, &err);
                EXPECT_FALSE(reports.from_check());
                if (R) {
                    int open = -1;
                    EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), want, 1e-6);
                    EXPECT_EQ(open, 0);
                }
                drop(R);
                drop(A);
                drop(B);
            }
}

// Right answers of curved solids whose cuts are closed loops inside the
// box's faces (a cylinder through its top and bottom or lying through two
// sides, a sphere through its top) are not condemned either.
TEST(AnswerCheckPieces, RightAnswersOfCurvedSolidsPass)
{
    const double pi = 3.14159265358979323846;
    const double half_ball = 2.0 / 3.0 * pi * 0.125;
    struct Case {
        const char *what;
        int kind; // 0 the cylinder upright, 1 the sphere, 2 the cylinder lying along x
        double vu, vi, vd;
    } const cases[] = {
        {"a cylinder through the top and bottom", 0, 8 + 0.25 * pi, 0.5 * pi, 8 - 0.5 * pi},
        {"a sphere through the top", 1, 8 + half_ball, half_ball, 8 - half_ball},
        {"a cylinder lying across, through two sides", 2, 8 + 0.25 * pi, 0.5 * pi, 8 - 0.5 * pi},
    };
    const double a0[3] = {-1, -1, -1}, a1[3] = {1, 1, 1};
    for (const Case &c : cases)
        for (BooleanOp op : {BooleanOp::unite, BooleanOp::intersect, BooleanOp::subtract})
            for (int prepared : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << name(op)
                                                << (prepared ? ", prepared" : ", as built"));
                ks_shell *A = box(a0, a1), *B = nullptr;
                if (c.kind == 0) {
                    const double H[12] = {1, 0, 0, 0.1, 0, 1, 0, 0.2, 0, 0, 1, -1.5};
                    B = kss_cyl(0.5, 3, H);
                } else if (c.kind == 1) {
                    const double C[3] = {0.1, 0.2, 1};
                    B = kss_sphere(C, 0.5);
                } else {
                    const double H[12] = {0, 0, 1, -1.5, 0, 1, 0, 0.2, -1, 0, 0, 0.1};
                    B = kss_cyl(0.5, 3, H);
                }
                ASSERT_TRUE(A && B);
                if (prepared)
                    prepare(A, B);
                const double want = op == BooleanOp::unite ? c.vu : op == BooleanOp::intersect ? c.vi : c.vd;
                // The sphere's patches hold it to within their fit: the
                // answers may be off the exact ones by as much as its volume.
                const double fit =
                    c.kind == 1 ? std::fabs(kss_ring_volume(B, nullptr, nullptr) - 2 * half_ball) : 0.0;
                EXPECT_LT(fit, 1e-3);
                Reports reports;
                int err = 0;
                ks_shell *R = run(op, A, B, &err);
                EXPECT_FALSE(reports.from_check());
                if (R) {
                    int open = -1;
                    EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), want, 5e-5 + fit);
                    EXPECT_EQ(open, 0);
                }
                drop(R);
                drop(A);
                drop(B);
            }
}

// A closed cubic B-spline prism and its copy turned about z by 0.3966 rad:
// the difference has three pieces, the largest 43 % of it.  Its volume is
// the prism's height times the area of A's profile outside B's, found
// without the kernel: both profiles as closed polygons, the chords outside
// summed over horizontal lines.
class TurnedPrism : public testing::Test {
protected:
    static constexpr double ctrl[18] = {0.66228507705041717,  -0.3269126144694286,  0.76134183182689119,
                                        -0.053643124219812537, 0.59762337313849656,  0.55025727373733124,
                                        -0.25058659283452117, 0.93297265929861817,  -0.82271828657964119,
                                        0.23852890191051299,  -0.8258725060815667,  -0.47486618420722443,
                                        -0.23709972164410001, -0.77601621603829496, 0.56322832227394326,
                                        -0.60018210471904465, 0.66228507705041717,  -0.3269126144694286};
    static constexpr double h = 0.85143921017332236;
    static constexpr double c = 0.92241011807696249, s = 0.38621182538762849;

    // The clamped uniform cubic B-spline of ctrl at t in [0, 1] (de Boor).
    static void profile(double t, double *x, double *y)
    {
        auto knot = [](int i) { return i <= 3 ? 0.0 : i >= 9 ? 1.0 : (i - 3) / 6.0; };
        int sp = static_cast<int>(std::floor(t * 6));
        sp = std::min(std::max(sp, 0), 5) + 3;
        double N[4] = {1, 0, 0, 0}, L[4], R[4];
        for (int j = 1; j <= 3; ++j) {
            double saved = 0;
            L[j] = t - knot(sp + 1 - j);
            R[j] = knot(sp + j) - t;
            for (int r = 0; r < j; ++r) {
                const double tmp = N[r] / (R[r + 1] + L[j - r]);
                N[r] = saved + R[r + 1] * tmp;
                saved = L[j - r] * tmp;
            }
            N[j] = saved;
        }
        *x = *y = 0;
        for (int j = 0; j < 4; ++j) {
            *x += N[j] * ctrl[2 * (sp - 3 + j)];
            *y += N[j] * ctrl[2 * (sp - 3 + j) + 1];
        }
    }

    // The crossings of the closed polygon P (n points) with y = Y, sorted.
    static std::vector<double> crossings(const std::vector<double> &P, double Y)
    {
        std::vector<double> xs;
        const size_t n = P.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const double *p = &P[2 * i], *q = &P[2 * ((i + 1) % n)];
            if ((p[1] > Y) != (q[1] > Y))
                xs.push_back(p[0] + (Y - p[1]) * (q[0] - p[0]) / (q[1] - p[1]));
        }
        std::sort(xs.begin(), xs.end());
        return xs;
    }

    // h times the areas of A's profile and of its part inside B's.
    static void volumes(double *VA, double *VAB)
    {
        const int np = 6000, nlines = 6000;
        std::vector<double> PA(2 * np), PB(2 * np);
        double ylo = 1e300, yhi = -1e300, area = 0;
        for (int i = 0; i < np; ++i) {
            double x, y;
            profile(double(i) / np, &x, &y);
            PA[2 * i] = x;
            PA[2 * i + 1] = y;
            PB[2 * i] = c * x - s * y;
            PB[2 * i + 1] = s * x + c * y;
            ylo = std::min({ylo, y, PB[2 * i + 1]});
            yhi = std::max({yhi, y, PB[2 * i + 1]});
        }
        for (int i = 0; i < np; ++i) {
            const int j = (i + 1) % np;
            area += 0.5 * (PA[2 * i] * PA[2 * j + 1] - PA[2 * j] * PA[2 * i + 1]);
        }
        double inside = 0;
        const double dy = (yhi - ylo) / nlines;
        for (int k = 0; k < nlines; ++k) {
            const double Y = ylo + (k + 0.5) * dy;
            const std::vector<double> xa = crossings(PA, Y), xb = crossings(PB, Y);
            for (size_t a = 0; a + 1 < xa.size(); a += 2)
                for (size_t b = 0; b + 1 < xb.size(); b += 2)
                    inside += std::max(0.0, std::min(xa[a + 1], xb[b + 1]) - std::max(xa[a], xb[b])) * dy;
        }
        *VA = std::fabs(area) * h;
        *VAB = inside * h;
    }

    static void operands(int prepared, ks_shell **A, ks_shell **B)
    {
        const double HA[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const double HB[12] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
        *A = kss_bprism(9, ctrl, h, HA);
        *B = kss_bprism(9, ctrl, h, HB);
        ASSERT_TRUE(*A && *B);
        if (prepared)
            prepare(*A, *B);
    }
};
constexpr double TurnedPrism::ctrl[18];

// Each operation is right or reports a failure; the difference once came
// without its largest piece, as success.
TEST_F(TurnedPrism, EveryOperationIsRightOrRefused)
{
    double VA = 0, VAB = 0;
    volumes(&VA, &VAB);
    EXPECT_NEAR(VA - VAB, 0.0585406, 2e-6) << "the reference difference";
    for (BooleanOp op : {BooleanOp::subtract, BooleanOp::intersect, BooleanOp::unite})
        for (int prepared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name(op) << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = nullptr, *B = nullptr;
            operands(prepared, &A, &B);
            const double want = op == BooleanOp::subtract ? VA - VAB : op == BooleanOp::intersect ? VAB : 2 * VA - VAB;
            int err = 0;
            ks_shell *R = run(op, A, B, &err);
            if (R) {
                int open = -1;
                EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), want, 2e-4);
                EXPECT_EQ(open, 0);
            } else {
                EXPECT_NE(err, 0) << "the prisms cross: no settlement is right";
            }
            drop(R);
            drop(A);
            drop(B);
        }
}

// The prisms cross, so no settlement of a null answer holds for them; the
// points around the crossings of their edges with the other's faces show it
// whatever ks_q_sh_in_sh settles.
TEST_F(TurnedPrism, NoSettlementHolds)
{
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *A = nullptr, *B = nullptr;
        operands(prepared, &A, &B);
        ks::SampleSet set;
        ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
        EXPECT_GT(set.crossings.size(), 0);
        EXPECT_EQ(ks::check_settlement(A, B, set, kTol), ks::kAnswerSettlement);
        drop(A);
        drop(B);
    }
}

// Settlements that hold are not condemned by the crossings of edges with
// faces where the solids only touch: along an edge, at a corner, on a face
// region, nested on a face.
TEST(AnswerCheckPieces, SettlementsOfTouchingSolidsHold)
{
    struct Case {
        const char *what;
        double B[2][3];
    } const cases[] = {
        {"along an edge", {{1, 1, 0.2}, {2, 2, 0.8}}},
        {"at a corner", {{1, 1, 1}, {2, 2, 2}}},
        {"an edge across a face's edge", {{1, 0.2, 1}, {2, 0.8, 2}}},
        {"on a face region", {{0.25, 0.25, 1}, {0.75, 1.5, 2}}},
        {"nested on the bottom face", {{0.25, 0.25, 0}, {0.75, 0.75, 0.5}}},
        {"nested in a corner", {{0, 0, 0}, {0.5, 0.5, 0.5}}},
    };
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    for (const Case &c : cases)
        for (int prepared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = box(a0, a1), *B = box(c.B[0], c.B[1]);
            if (prepared)
                prepare(A, B);
            for (int swap : {0, 1}) {
                ks_shell *X = swap ? B : A, *Y = swap ? A : B;
                ks::SampleSet set;
                ASSERT_TRUE(ks::sample_operands(X, Y, kTol, set));
                EXPECT_EQ(ks::check_settlement(X, Y, set, kTol), ks::kAnswerAgrees) << (swap ? "B, A" : "A, B");
            }
            drop(A);
            drop(B);
        }
}

} // namespace
