// Booleans of the simplified interface on closed box shells: cutting
// boxes against exact volumes, boxes inside and apart decided by
// containment, the argument codes, and inputs left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "topology/edits/shell_from_face.h"
#include "topology/records/shell_copy.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "simple_api/booleans.h"
#include "simple_api/settings.h"
#include "simple_api_objects.h"

using namespace apitest;
using booltest::box_shell;
using booltest::bytes_of;
using booltest::volume;

namespace {

enum Op { Union, Intersection, Difference };

int run(Op op, ks_ob *a, ks_ob *b, ks_ob **r)
{
    return op == Union ? Ks_bool_union(a, b, r) : op == Intersection ? Ks_bool_intersection(a, b, r)
                                                                     : Ks_bool_difference(a, b, r);
}

// The volume of a result: a shell's, or the sum over a part's shells (a
// cavity's turned-over faces count negative).
double result_volume(ks_ob *r)
{
    if (ks_id_object(r) == KS_SHELL_ID)
        return volume(static_cast<ks_shell *>(r));
    if (ks_id_object(r) != KS_PART_ID)
        return NAN;
    double V = 0;
    ks_shell *s0 = static_cast<ks_part *>(r)->oshell, *s = s0;
    do {
        V += volume(s);
        s = s->next;
    } while (s && s != s0);
    return V;
}

struct Boxes {
    ks_shell *a, *b;
    std::vector<unsigned char> ba, bb;
    Boxes(const double *alo, const double *ahi, const double *blo, const double *bhi)
        : a(box_shell(alo, ahi)), b(box_shell(blo, bhi)), ba(bytes_of(a)), bb(bytes_of(b))
    {
    }
    ~Boxes()
    {
        booltest::free_shell(a);
        booltest::free_shell(b);
    }
    void expect_unchanged() const
    {
        EXPECT_EQ(bytes_of(a), ba) << "a changed";
        EXPECT_EQ(bytes_of(b), bb) << "b changed";
    }
};

struct BoolCase {
    Op op;
    double alo[3], ahi[3], blo[3], bhi[3];
    int code;
    double vol; // of the result; ignored for negative codes
};

std::ostream &operator<<(std::ostream &os, const BoolCase &c)
{
    return os << (c.op == Union ? "union" : c.op == Intersection ? "intersection" : "difference") << " code "
              << c.code;
}

class SimpleBooleanBoxes : public ::testing::TestWithParam<BoolCase> {};

TEST_P(SimpleBooleanBoxes, CodeAndExactVolume)
{
    const BoolCase &c = GetParam();
    Boxes boxes(c.alo, c.ahi, c.blo, c.bhi);
    ks_ob *r = reinterpret_cast<ks_ob *>(1);
    EXPECT_EQ(run(c.op, boxes.a, boxes.b, &r), c.code);
    if (c.code < 0) {
        EXPECT_EQ(r, nullptr);
    } else {
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, boxes.a);
        EXPECT_NE(r, boxes.b);
        EXPECT_EQ(ks_check(r), 0);
        EXPECT_NEAR(result_volume(r), c.vol, 1e-9);
        drop(r);
    }
    boxes.expect_unchanged();
}

// a = [0, 4]^3 with b = [1, 2]^3 inside; far = [10, 11]^3; c = [2, 6] x
// [0, 4] x [0, 4] overlapping a by half.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SimpleBooleanBoxes,
    ::testing::Values(BoolCase{Union, {0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 1, 64},
                      BoolCase{Intersection, {0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 1, 1},
                      BoolCase{Difference, {0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 1, 63},
                      BoolCase{Union, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {4, 4, 4}, 2, 64},
                      BoolCase{Intersection, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {4, 4, 4}, 2, 1},
                      BoolCase{Difference, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {4, 4, 4}, -7, 0},
                      BoolCase{Union, {0, 0, 0}, {4, 4, 4}, {10, 10, 10}, {11, 11, 11}, -7, 0},
                      BoolCase{Intersection, {0, 0, 0}, {4, 4, 4}, {10, 10, 10}, {11, 11, 11}, -7, 0},
                      BoolCase{Difference, {0, 0, 0}, {4, 4, 4}, {10, 10, 10}, {11, 11, 11}, -8, 0},
                      BoolCase{Union, {0, 0, 0}, {4, 4, 4}, {2, 0.5, 0.5}, {6, 3.5, 3.5}, 0, 64 + 18},
                      BoolCase{Intersection, {0, 0, 0}, {4, 4, 4}, {2, 0.5, 0.5}, {6, 3.5, 3.5}, 0, 18},
                      BoolCase{Difference, {0, 0, 0}, {4, 4, 4}, {2, 0.5, 0.5}, {6, 3.5, 3.5}, 0, 64 - 18}));

TEST(SimpleBooleans, DifferenceOfABoxInsideIsAPartWithACavity)
{
    const double alo[3] = {0, 0, 0}, ahi[3] = {4, 4, 4}, blo[3] = {1, 1, 1}, bhi[3] = {2, 2, 2};
    Boxes boxes(alo, ahi, blo, bhi);
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_bool_difference(boxes.a, boxes.b, &r), 1);
    ASSERT_EQ(ks_id_object(r), KS_PART_ID);
    ks_part *p = static_cast<ks_part *>(r);
    ks_shell *outer = p->oshell, *inner = outer->next;
    ASSERT_NE(inner, outer);
    EXPECT_EQ(inner->next, outer);
    EXPECT_EQ(outer->owner, p);
    EXPECT_EQ(inner->owner, p);
    EXPECT_EQ(outer->outer, 1);
    EXPECT_EQ(inner->outer, -1);
    EXPECT_NEAR(volume(outer), 64.0, 1e-12);
    EXPECT_NEAR(volume(inner), -1.0, 1e-12);
    for (ks_face *f : booltest::faces_of(inner))
        EXPECT_EQ(f->flipnorm, 1);
    drop(r);
}

TEST(SimpleBooleans, ArgumentCodes)
{
    topotest::CubeShell cube, same;
    topotest::CubeShell moved({5, 0, 0});
    ks_ob *r = nullptr;
    for (Op op : {Union, Intersection, Difference}) {
        EXPECT_EQ(run(op, cube.shell, moved.shell, nullptr), -1);
        EXPECT_EQ(run(op, nullptr, moved.shell, &r), -2);
        EXPECT_EQ(run(op, cube.shell, nullptr, &r), -2);
        // The same shell twice, and equal data in two shells.
        EXPECT_EQ(run(op, cube.shell, cube.shell, &r), -3);
        EXPECT_EQ(run(op, cube.shell, same.shell, &r), -3);
        EXPECT_EQ(r, nullptr);
    }
    // A part as an operand does not convert.
    ks_shell *inpart = ks_sh_copy(moved.shell);
    ks_part *part = ks_part_sh(inpart);
    ASSERT_NE(part, nullptr);
    ks_curve *ln = line({0, 0, 0}, {1, 0, 0});
    for (Op op : {Union, Intersection, Difference}) {
        EXPECT_EQ(run(op, part, cube.shell, &r), -4);
        EXPECT_EQ(run(op, cube.shell, part, &r), -5);
        EXPECT_EQ(run(op, ln, cube.shell, &r), -4);
        EXPECT_EQ(r, nullptr);
    }
    drop(ln);
    drop(part);
}

// A shell that is not closed bounds no solid.  With checking on it fails
// the check of its conversion (-4 as a, -5 as b) and the kernel boolean is
// never called; with checking off it converts, and the kernel boolean
// refuses it at once, its only report made before any stage (-6).  Either
// way in both orders, nothing left over and the inputs unchanged.
TEST(SimpleBooleans, AnOpenShellIsRefused)
{
    ks_shell *open_box = booltest::without_top_face(box_shell(0.5, 0.25, 0.25, 1.5, 0.75, 0.75));
    ks_shell *open_cylinder = booltest::without_top_face(booltest::cylinder_shell(0.5, 0.5, 0.25, -0.5, 1.5));
    ks_shell *cube = box_shell(0, 0, 0, 1, 1, 1);
    const std::vector<unsigned char> c0 = bytes_of(cube), b0 = bytes_of(open_box), y0 = bytes_of(open_cylinder);
    // Every case with its code, the kernel's reports and what is left over.
    struct Outcome {
        int code, reports, routine, location;
        size_t live;
        bool result;
    };
    auto each = [&](const std::function<void(const char *, Op, bool, const Outcome &)> &see) {
        for (ks_shell *open : {open_box, open_cylinder})
            for (Op op : {Union, Intersection, Difference})
                for (bool open_first : {true, false}) {
                    KsCountingMemory mem;
                    ErrorLog log;
                    ks_ob *r = reinterpret_cast<ks_ob *>(1);
                    Outcome o{};
                    o.code = open_first ? run(op, open, cube, &r) : run(op, cube, open, &r);
                    o.result = r != nullptr;
                    o.live = mem.live();
                    o.reports = ErrorLog::calls;
                    o.routine = ErrorLog::routine;
                    o.location = ErrorLog::location;
                    see(open == open_box ? "box" : "cylinder", op, open_first, o);
                }
    };
    each([](const char *what, Op op, bool open_first, const Outcome &o) {
        SCOPED_TRACE(::testing::Message() << what << " op " << op << (open_first ? " as a" : " as b"));
        EXPECT_EQ(o.code, open_first ? -4 : -5);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.live, 0u);
        EXPECT_EQ(o.reports, 0);
    });
    auto unchecked = [&] {
        Ks_disable_check();
        int wrong = 0;
        each([&](const char *what, Op op, bool open_first, const Outcome &o) {
            if (o.code == -6 && !o.result && o.live == 0 && o.reports == 1 && o.routine == 6189 && o.location == 8)
                return;
            ++wrong;
            std::fprintf(stderr, "%s op %d %s: code %d, %d reports, last %d/%d, %zu blocks left\n", what,
                         static_cast<int>(op), open_first ? "as a" : "as b", o.code, o.reports, o.routine,
                         o.location, o.live);
        });
        std::exit(wrong);
    };
    EXPECT_EXIT(unchecked(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(bytes_of(cube), c0);
    EXPECT_EQ(bytes_of(open_box), b0);
    EXPECT_EQ(bytes_of(open_cylinder), y0);
    // The lidded box still unites with the cube: half of it sticks out.
    ks_shell *lidded = box_shell(0.5, 0.25, 0.25, 1.5, 0.75, 0.75);
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_bool_union(cube, lidded, &r), 0);
    EXPECT_NEAR(result_volume(r), 1.125, 1e-9);
    drop(r);
    booltest::free_shell(lidded);
    booltest::free_shell(cube);
    booltest::free_shell(open_box);
    booltest::free_shell(open_cylinder);
}

// A shell that belongs to a part converts to a copy of its own, which can
// take a cavity.
TEST(SimpleBooleans, ShellOfAPartAsOperand)
{
    ks_shell *a = box_shell(0, 0, 0, 4, 4, 4);
    ks_part *part = ks_part_sh(a);
    ASSERT_NE(part, nullptr);
    ks_shell *b = box_shell(1, 1, 1, 2, 2, 2);
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_bool_difference(a, b, &r), 1);
    EXPECT_NEAR(result_volume(r), 63.0, 1e-9);
    drop(r);
    drop(part);
    booltest::free_shell(b);
}

TEST(SimpleBooleans, ResultsUncheckedWithCheckingOff)
{
    ks_shell *a = box_shell(0, 0, 0, 4, 4, 4), *b = box_shell(1, 1, 1, 2, 2, 2);
    auto unchecked = [&] {
        Ks_disable_check();
        ks_ob *u = nullptr, *d = nullptr;
        const int cu = Ks_bool_union(a, b, &u), cd = Ks_bool_difference(a, b, &d);
        std::exit(cu == 1 && u && cd == 1 && ks_id_object(d) == KS_PART_ID ? 0 : 1);
    };
    EXPECT_EXIT(unchecked(), ::testing::ExitedWithCode(0), "");
    booltest::free_shell(a);
    booltest::free_shell(b);
}

// Allocations refused on the containment road, every one of a short run and
// an even spread of a long one (the boolean's check of its answer makes
// thousands): a failure code with nothing left over, or the whole result.
TEST(SimpleBooleans, RefusedAllocationsLeaveNothing)
{
    ks_shell *a = box_shell(0, 0, 0, 4, 4, 4), *b = box_shell(1, 1, 1, 2, 2, 2);
    const std::vector<unsigned char> ba = bytes_of(a), bb = bytes_of(b);
    KsCountingMemory mem;
    for (Op op : {Union, Difference}) {
        long needed = 0;
        {
            const long before = mem.allocations();
            ks_ob *r = nullptr;
            ASSERT_EQ(run(op, a, b, &r), 1);
            needed = mem.allocations() - before;
            drop(r);
        }
        const long step = std::max(1L, needed / 300);
        for (long k = 0;; k += step) {
            ASSERT_LT(k, 100000);
            const size_t live = mem.live();
            mem.fail_once(k);
            ks_ob *r = nullptr;
            const int code = run(op, a, b, &r);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (r) {
                EXPECT_EQ(code, 1) << k;
                EXPECT_NEAR(result_volume(r), op == Union ? 64.0 : 63.0, 1e-9) << k;
                drop(r);
            } else {
                EXPECT_LT(code, 0) << k;
            }
            EXPECT_EQ(mem.live(), live) << k;
            if (!refused)
                break;
        }
    }
    EXPECT_EQ(bytes_of(a), ba);
    EXPECT_EQ(bytes_of(b), bb);
    booltest::free_shell(a);
    booltest::free_shell(b);
}

} // namespace
