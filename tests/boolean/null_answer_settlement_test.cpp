// A shell boolean that cuts nothing answers null with *err 0 and leaves the
// case to the caller, who settles it by ks_q_sh_in_sh (0 apart, 1 B inside
// A, 2 A inside B or coincident).  That settlement must be the truth for the
// pair, the operands must come back byte for byte as they came, and neither
// may depend on whether the operands' disc edges were prepared (mono 0 as
// the host builds them, or after kss_prepare).  Pairs that only touch
// (standing on a disc, resting on a face, sharing an end disc) are never
// nested; pairs that overlap without either holding the other are never
// settled at all: their null answer is refused.  Every answer is held
// against exact volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/error_hooks.h"
#include "../support/ks_test.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "host_solids.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/classification/shell_containment.h"

namespace {

constexpr double kTol = 1e-6;

using Bytes = std::vector<unsigned char>;

// The shell's object file, written to memory.
Bytes bytes_of(ks_shell *s)
{
    ks_databuffer *b = ks_write_buffer(reinterpret_cast<ks_ob *>(s));
    Bytes out;
    if (b && b->data && b->length > 0)
        out.assign(b->data, b->data + b->length);
    ks_db_databuffer(&b);
    return out;
}

void drop(ks_shell *&s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
    s = nullptr;
}

// Affine maps for the host builders (3 x 4, row major).
struct Map {
    double H[12];
};
Map moved(double x, double y, double z) { return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}}; }
Map scaled(double sx, double sy, double sz, double x, double y, double z)
{
    return {{sx, 0, 0, x, 0, sy, 0, y, 0, 0, sz, z}};
}

using Make = std::function<ks_shell *()>;

Make box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return [=] { return kss_box(scaled(x1 - x0, y1 - y0, z1 - z0, x0, y0, z0).H); };
}
Make cylinder(double r, double h, double x, double y, double z)
{
    return [=] { return kss_cyl(r, h, moved(x, y, z).H); };
}
Make frustum(double r0, double r1, double h, double x, double y, double z)
{
    return [=] { return kss_cone(r0, r1, h, moved(x, y, z).H); };
}
Make ball(double x, double y, double z, double r)
{
    return [=] {
        double c[3] = {x, y, z};
        int err = 0;
        ks_shell *s = ks_sh_sph_wop(c, r, 1e-6, &err);
        if (err != 0)
            drop(s);
        return s;
    };
}

double cyl_volume(double r, double h) { return M_PI * r * r * h; }
double ball_volume(double r) { return 4.0 / 3.0 * M_PI * r * r * r; }
double frustum_volume(double r0, double r1, double h) { return M_PI * h * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0; }

enum class Form { as_built, prepared };
enum class Op { unite, intersect, subtract };

const char *form_name(Form f) { return f == Form::as_built ? "as built" : "prepared"; }
const char *op_name(Op op) { return op == Op::unite ? "union" : op == Op::intersect ? "intersection" : "difference"; }

// Both operands in the form asked for; false when they could not be built.
bool build(const Make &a, const Make &b, Form form, ks_shell *&A, ks_shell *&B)
{
    A = a();
    B = b();
    if (A && B && (form == Form::as_built || (kss_prepare(A) == 0 && kss_prepare(B) == 0)))
        return true;
    drop(A);
    drop(B);
    return false;
}

ks_shell *run(Op op, ks_shell *A, ks_shell *B, int *err)
{
    switch (op) {
    case Op::unite:
        return ks_sh_union(A, B, kTol, err);
    case Op::intersect:
        return ks_sh_intsect(A, B, kTol, err);
    default:
        return ks_sh_diff(A, B, kTol, err);
    }
}

// What the caller keeps of a null answer, by the documented settlement.
double settled_volume(Op op, int q, double VA, double VB)
{
    switch (op) {
    case Op::unite:
        return q == 2 ? VB : q == 1 ? VA : VA + VB;
    case Op::intersect:
        return q == 2 ? VA : q == 1 ? VB : 0.0;
    default:
        return q == 2 ? 0.0 : q == 1 ? VA - VB : VA;
    }
}

double exact_volume(Op op, double VA, double VB, double VI)
{
    return op == Op::unite ? VA + VB - VI : op == Op::intersect ? VI : VA - VI;
}

struct Pair {
    const char *name;
    Make a, b;
    int contains; // the truth for ks_q_sh_in_sh(A, B)
    double VA, VB, VI; // volumes of A, B and of their intersection
};

void PrintTo(const Pair &p, std::ostream *os) { *os << p.name; }

// Volumes are held to this: the host's volume by Green's theorem is near
// exact, and the ball's p-curves lie within 1e-6 of its surface.
double volume_slack(double V) { return 1e-6 * std::max(1.0, std::fabs(V)); }

// One operation on a fresh pair in one form: a closed result of the exact
// volume, a null answer whose settlement is the truth with both operands
// byte for byte as they came, or a reported failure (operands as they came
// too).  Refusals are counted into *refused.
void check_operation(const Pair &p, bool swapped, Form form, Op op, int *refused)
{
    const Make &ma = swapped ? p.b : p.a, &mb = swapped ? p.a : p.b;
    const double VA = swapped ? p.VB : p.VA, VB = swapped ? p.VA : p.VB;
    const std::string what = std::string(p.name) + (swapped ? " (swapped), " : ", ") + form_name(form) + ", " +
                             op_name(op);
    ks_shell *A = nullptr, *B = nullptr;
    ASSERT_TRUE(build(ma, mb, form, A, B)) << what;
    const Bytes a0 = bytes_of(A), b0 = bytes_of(B);
    const double want = exact_volume(op, VA, VB, p.VI);
    int err = 0;
    ks_shell *r = nullptr;
    int routine = 0, location = 0;
    {
        ErrorLog log;
        r = run(op, A, B, &err);
        routine = ErrorLog::routine;
        location = ErrorLog::location;
    }
    if (r) {
        EXPECT_EQ(err, 0) << what;
        int open = -1;
        const double V = kss_ring_volume(r, nullptr, &open);
        EXPECT_EQ(open, 0) << what;
        EXPECT_NEAR(V, want, volume_slack(want)) << what;
        drop(r);
    } else {
        EXPECT_TRUE(bytes_of(A) == a0) << what << ": operand A changed by a boolean without result";
        EXPECT_TRUE(bytes_of(B) == b0) << what << ": operand B changed by a boolean without result";
        if (err != 0) {
            ++*refused;
            std::printf("[ refused  ] %s: %d:%d\n", what.c_str(), routine, location);
        } else {
            const int q = ks_q_sh_in_sh(A, B, kTol);
            EXPECT_NEAR(settled_volume(op, q, VA, VB), want, volume_slack(want))
                << what << ": null answer settled by ks_q_sh_in_sh " << q;
        }
    }
    drop(A);
    drop(B);
}

class SettledPairs : public ::testing::TestWithParam<Pair> {};

// ks_q_sh_in_sh answers the truth for the pair in either order and either
// form; a pair that only touches is never nested.
TEST_P(SettledPairs, ContainmentQueryAnswersTheTruth)
{
    const Pair &p = GetParam();
    for (Form form : {Form::as_built, Form::prepared}) {
        for (bool swapped : {false, true}) {
            ks_shell *A = nullptr, *B = nullptr;
            ASSERT_TRUE(build(swapped ? p.b : p.a, swapped ? p.a : p.b, form, A, B)) << p.name;
            // Swapped, B inside A becomes A inside B; coincident stays.
            const int want = swapped && p.contains == 1 ? 2 : p.contains;
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), want)
                << p.name << (swapped ? " (swapped)" : "") << ", " << form_name(form);
            drop(A);
            drop(B);
        }
    }
}

// Union, intersection and difference in either order and either form: each
// answer is right (result, or null settled), or reported.
TEST_P(SettledPairs, EveryAnswerIsRightOrReported)
{
    const Pair &p = GetParam();
    int refused = 0;
    for (Form form : {Form::as_built, Form::prepared})
        for (bool swapped : {false, true})
            for (Op op : {Op::unite, Op::intersect, Op::subtract})
                check_operation(p, swapped, form, op, &refused);
    RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(
    TouchingRestingNestedApart, SettledPairs,
    ::testing::Values(
        // Solids that only touch: apart, whatever order and form.
        Pair{"thin cylinder standing coaxially on a cylinder's top disc", cylinder(1, 2, 0, 0, 0),
             cylinder(0.5, 1, 0, 0, 2), 0, cyl_volume(1, 2), cyl_volume(0.5, 1), 0},
        Pair{"equal cylinders end to end", cylinder(1, 2, 0, 0, 0), cylinder(1, 1, 0, 0, 2), 0, cyl_volume(1, 2),
             cyl_volume(1, 1), 0},
        Pair{"small cylinder off the axis on the top disc", cylinder(1, 2, 0, 0, 0), cylinder(0.3, 1, 0.4, 0.2, 2), 0,
             cyl_volume(1, 2), cyl_volume(0.3, 1), 0},
        Pair{"small cylinder under the bottom disc", cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0.2, 0, -1), 0,
             cyl_volume(1, 2), cyl_volume(0.5, 1), 0},
        Pair{"frustum standing on a cylinder's top disc", cylinder(1, 2, 0, 0, 0), frustum(0.75, 0.25, 1, 0, 0, 2),
             0, cyl_volume(1, 2), frustum_volume(0.75, 0.25, 1), 0},
        Pair{"box on a box face", box(0, 0, 0, 1, 1, 1), box(0.25, 0.25, 1, 0.75, 0.75, 1.5), 0, 1, 0.125, 0},
        Pair{"box standing on a cylinder's top disc", cylinder(1, 2, 0, 0, 0), box(-0.5, -0.5, 2, 0.5, 0.5, 2.5), 0,
             cyl_volume(1, 2), 0.5, 0},
        Pair{"ball resting on a box", box(0, 0, 0, 1, 1, 1), ball(0.5, 0.5, 1.4, 0.4), 0, 1, ball_volume(0.4), 0},
        Pair{"ball resting on a cylinder's top disc", cylinder(1, 2, 0, 0, 0), ball(0, 0, 2.5, 0.5), 0,
             cyl_volume(1, 2), ball_volume(0.5), 0},
        // Nested, also touching the holder from inside.
        Pair{"box nested in a box", box(0, 0, 0, 1.125, 1.125, 1.125), box(0.25, 0.25, 0.25, 0.875, 0.875, 0.875), 1,
             1.125 * 1.125 * 1.125, 0.625 * 0.625 * 0.625, 0.625 * 0.625 * 0.625},
        Pair{"cylinder nested in a cylinder", cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0, 0, 0.5), 1,
             cyl_volume(1, 2), cyl_volume(0.5, 1), cyl_volume(0.5, 1)},
        Pair{"cylinder nested on a cylinder's bottom disc", cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0.2, 0, 0), 1,
             cyl_volume(1, 2), cyl_volume(0.5, 1), cyl_volume(0.5, 1)},
        Pair{"ball inside a box", box(0, 0, 0, 2, 2, 2), ball(1, 1, 1, 0.5), 1, 8, ball_volume(0.5),
             ball_volume(0.5)},
        // Apart within each other's boxes.
        Pair{"ball beyond a box corner", box(0, 0, 0, 1, 1, 1), ball(1.5, 1.5, 1.5, 0.6), 0, 1, ball_volume(0.6), 0},
        Pair{"cylinders side by side", cylinder(1, 2, 0, 0, 0), cylinder(0.3, 1, 1.2, 1.2, 0.5), 0, cyl_volume(1, 2),
             cyl_volume(0.3, 1), 0},
        // Identical: coincident, A inside B either way.
        Pair{"identical boxes", box(0, 0, 0, 1, 1, 1), box(0, 0, 0, 1, 1, 1), 2, 1, 1, 1},
        Pair{"identical cylinders", cylinder(1, 2, 0, 0, 0), cylinder(1, 2, 0, 0, 0), 2, cyl_volume(1, 2),
             cyl_volume(1, 2), cyl_volume(1, 2)},
        // Overlapping without either holding the other: not nested.
        Pair{"ball centred on a cylinder's top disc rim to rim", cylinder(4, 8, 0, 0, 0), ball(0, 0, 8, 4), 0,
             cyl_volume(4, 8), ball_volume(4), ball_volume(4) / 2}),
    [](const ::testing::TestParamInfo<Pair> &info) {
        std::string s;
        for (const char *c = info.param.name; *c; ++c)
            s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return s;
    });

// How many of the shell, its faces and their loops hold a cached box.
int cached_boxes(ks_shell *s)
{
    int n = s->box != nullptr;
    ks_face *f = s->face0;
    if (f)
        do {
            n += f->box != nullptr;
            ks_boundary *b = f->ob;
            if (b)
                do {
                    n += b->box != nullptr;
                    b = b->next;
                } while (b && b != f->ob);
            f = f->next;
        } while (f && f != s->face0);
    return n;
}

const Make kOuterBox = box(0, 0, 0, 1.125, 1.125, 1.125);
const Make kInnerBox = box(0.25, 0.25, 0.25, 0.875, 0.875, 0.875);

// The box [0.25, 0.875]^3 inside [0, 1.125]^3: every operation cuts
// nothing and answers null, settled as B inside A; the operands come back
// byte for byte, without a box cached that they did not hold.
TEST(NullAnswerOperands, NestedBoxesComeBackByteForByte)
{
    const double VA = 1.125 * 1.125 * 1.125, VB = 0.625 * 0.625 * 0.625;
    for (Form form : {Form::as_built, Form::prepared})
        for (Op op : {Op::unite, Op::intersect, Op::subtract}) {
            SCOPED_TRACE(std::string(form_name(form)) + ", " + op_name(op));
            ks_shell *A = nullptr, *B = nullptr;
            ASSERT_TRUE(build(kOuterBox, kInnerBox, form, A, B));
            const Bytes a0 = bytes_of(A), b0 = bytes_of(B);
            const int na = cached_boxes(A), nb = cached_boxes(B);
            int err = 0;
            EXPECT_EQ(run(op, A, B, &err), nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(cached_boxes(A), na);
            EXPECT_EQ(cached_boxes(B), nb);
            EXPECT_EQ(bytes_of(A).size(), a0.size());
            EXPECT_TRUE(bytes_of(A) == a0);
            EXPECT_TRUE(bytes_of(B) == b0);
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 1);
            const double vA = kss_ring_volume(A, nullptr, nullptr), vB = kss_ring_volume(B, nullptr, nullptr);
            EXPECT_NEAR(settled_volume(op, 1, vA, vB), exact_volume(op, VA, VB, VB), 1e-9);
            drop(A);
            drop(B);
        }
}

// Boxes the operands held before (here every box of the shells, faces and
// loops, asked for by the caller) stay, with their corners.
TEST(NullAnswerOperands, BoxesHeldBeforeAreKept)
{
    for (Form form : {Form::as_built, Form::prepared}) {
        SCOPED_TRACE(form_name(form));
        ks_shell *A = nullptr, *B = nullptr;
        ASSERT_TRUE(build(kOuterBox, kInnerBox, form, A, B));
        for (ks_shell *S : {A, B}) {
            ks_box(reinterpret_cast<ks_ob *>(S));
            ks_face *f = S->face0;
            do {
                ks_box(reinterpret_cast<ks_ob *>(f));
                ks_boundary *b = f->ob;
                do {
                    ks_box(reinterpret_cast<ks_ob *>(b));
                    b = b->next;
                } while (b != f->ob);
                f = f->next;
            } while (f != S->face0);
        }
        const int na = cached_boxes(A), nb = cached_boxes(B);
        EXPECT_EQ(na, 13);
        EXPECT_EQ(nb, 13);
        const Bytes a0 = bytes_of(A), b0 = bytes_of(B);
        int err = 0;
        EXPECT_EQ(ks_sh_union(A, B, kTol, &err), nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(cached_boxes(A), na);
        EXPECT_EQ(cached_boxes(B), nb);
        EXPECT_TRUE(bytes_of(A) == a0);
        EXPECT_TRUE(bytes_of(B) == b0);
        drop(A);
        drop(B);
    }
}

// Each allocation of the null road refused in turn (nested boxes, and a
// cylinder standing on another's disc, whose disc edges the check prepares
// as built): a failure reported (or the same null answer where the refusal
// could be done without), the operands byte for byte as they came, nothing
// left allocated once they are freed (the derived data a surface keeps goes
// with it).
TEST(NullAnswerOperands, RefusedAllocationsLeaveOperandsAsTheyCame)
{
    struct Case {
        const char *what;
        Make a, b;
        Op op;
        int contains;
    };
    const Case cases[] = {
        {"nested boxes, union", kOuterBox, kInnerBox, Op::unite, 1},
        {"cylinder standing on a disc, intersection", cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0, 0, 2),
         Op::intersect, 0},
    };
    for (const Case &c : cases)
        for (Form form : {Form::as_built, Form::prepared}) {
            long needed = 0;
            {
                ks_shell *A = nullptr, *B = nullptr;
                ASSERT_TRUE(build(c.a, c.b, form, A, B));
                KsCountingMemory mem;
                int err = 0;
                EXPECT_EQ(run(c.op, A, B, &err), nullptr);
                EXPECT_EQ(err, 0);
                needed = mem.allocations();
                drop(A);
                drop(B);
            }
            const long step = std::max(1L, needed / 200);
            for (long k = 0; k < needed; k += step) {
                SCOPED_TRACE(std::string(c.what) + ", " + form_name(form) + ", allocation " + std::to_string(k));
                KsCountingMemory mem;
                ks_shell *A = nullptr, *B = nullptr;
                ASSERT_TRUE(build(c.a, c.b, form, A, B));
                const Bytes a0 = bytes_of(A), b0 = bytes_of(B);
                int err = 0;
                {
                    ErrorLog log;
                    mem.fail_once(k);
                    ks_shell *r = run(c.op, A, B, &err);
                    mem.fail_from(-1); // a refusal the run did not reach is not carried on
                    EXPECT_EQ(r, nullptr);
                    drop(r);
                }
                EXPECT_TRUE(bytes_of(A) == a0);
                EXPECT_TRUE(bytes_of(B) == b0);
                if (err == 0) {
                    EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), c.contains);
                }
                drop(A);
                drop(B);
                EXPECT_EQ(mem.live(), 0u);
            }
        }
}

// Solids that overlap without either holding the other are not nested,
// whichever sample of theirs comes first (in either order, either form).
TEST(ContainmentQuery, OverlappingSolidsAreNotNested)
{
    struct Case {
        const char *what;
        Make a, b;
    };
    const Case cases[] = {
        {"ball half out of a box face", box(0, 0, 0, 2, 2, 2), ball(2, 1, 1, 0.5)},
        {"ball mostly inside a box", box(0, 0, 0, 2, 2, 2), ball(1.8, 1, 1, 0.5)},
        {"ball across a box corner", box(0, 0, 0, 2, 2, 2), ball(2, 2, 2, 0.75)},
        {"cylinder through a box", box(0, 0, 0, 2, 2, 2), cylinder(0.5, 3, 1, 1, -0.5)},
        {"cylinder sunk into a cylinder's top", cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0.2, 0, 1.5)},
        {"ball centred on a cylinder's top disc", cylinder(4, 8, 0, 0, 0), ball(0, 0, 8, 4)},
        {"ball centred on a cylinder's bottom rim", cylinder(1, 2, 0, 0, 0), ball(1, 0, 0, 0.5)},
    };
    for (const Case &c : cases)
        for (Form form : {Form::as_built, Form::prepared})
            for (bool swapped : {false, true}) {
                ks_shell *A = nullptr, *B = nullptr;
                ASSERT_TRUE(build(swapped ? c.b : c.a, swapped ? c.a : c.b, form, A, B)) << c.what;
                EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0)
                    << c.what << (swapped ? " (swapped), " : ", ") << form_name(form);
                drop(A);
                drop(B);
            }
}

// A = x^2 + y^2 <= 1, 0 <= z <= 2 and the thin B = x^2 + y^2 <= 0.25,
// 2 <= z <= 3 standing on its top disc share no volume: their intersection
// is empty, never B (ks_q_sh_in_sh must not read B's rim on A's disc as
// inside A when the disc's edge is as built).
TEST(TouchingCylinders, IntersectionIsEmptyInBothForms)
{
    for (Form form : {Form::as_built, Form::prepared}) {
        SCOPED_TRACE(form_name(form));
        ks_shell *A = nullptr, *B = nullptr;
        ASSERT_TRUE(build(cylinder(1, 2, 0, 0, 0), cylinder(0.5, 1, 0, 0, 2), form, A, B));
        EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0);
        EXPECT_EQ(ks_q_sh_in_sh(B, A, kTol), 0);
        int err = 0;
        ks_shell *r = ks_sh_intsect(A, B, kTol, &err);
        if (r) {
            EXPECT_NEAR(kss_ring_volume(r, nullptr, nullptr), 0.0, 1e-9);
        } else if (err == 0) {
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0) << "null answer settled to a solid";
        }
        drop(r);
        drop(A);
        drop(B);
    }
}

// The cylinder r 4, h 8 and the ball r 4 centred on its top disc: the
// ball's equator is the disc's rim and its lower half lies inside.  The
// union is the cylinder capped by the upper half ball (128 pi + 128 pi / 3);
// a null answer would be settled wrongly whatever ks_q_sh_in_sh says (the
// solids overlap and neither holds the other), so it must be a result of
// that volume or a reported failure, in both forms.
TEST(BallOnCylinderTop, UnionIsRightOrReported)
{
    const double exact = 128 * M_PI + 128 * M_PI / 3;
    for (Form form : {Form::as_built, Form::prepared}) {
        SCOPED_TRACE(form_name(form));
        ks_shell *A = nullptr, *B = nullptr;
        ASSERT_TRUE(build(cylinder(4, 8, 0, 0, 0), ball(0, 0, 8, 4), form, A, B));
        const Bytes a0 = bytes_of(A), b0 = bytes_of(B);
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        if (r) {
            int open = -1;
            EXPECT_NEAR(kss_ring_volume(r, nullptr, &open), exact, 1e-6 * exact);
            EXPECT_EQ(open, 0);
        } else {
            EXPECT_NE(err, 0) << "null answer for solids that overlap: settled as "
                              << ks_q_sh_in_sh(A, B, kTol);
            EXPECT_TRUE(bytes_of(A) == a0);
            EXPECT_TRUE(bytes_of(B) == b0);
        }
        EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), 0);
        drop(r);
        drop(A);
        drop(B);
    }
}

} // namespace
