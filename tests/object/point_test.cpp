// Class KS_POINT: builder, class operations, checks, print and object file.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/point/point.h"
#include "print_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Allocates the array with ks_al_dbl because the point takes it over and ks_delete frees it with
// the record. An empty list passes no array at all, since ks_bld_pt refuses dim 0 together with an
// array.
ks_point *new_point(std::vector<double> xs)
{
    double *a = xs.empty() ? nullptr : ks_al_dbl(static_cast<int>(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i)
        a[i] = xs[i];
    return ks_bld_pt(static_cast<int>(xs.size()), a);
}

// Reads exactly dim doubles from array, so a point with dim above 0 must have its array. For dim 0
// and a null array both ends of the range are equal and the result is empty.
std::vector<double> coords(const ks_point *p)
{
    return std::vector<double>(p->array, p->array + p->dim);
}

// ks_delete wants the address of a ks_ob pointer, hence the local. Only that local is handed over:
// the caller's own pointer keeps its old value and must not be used again unless it is reassigned.
void del(ks_point *p)
{
    ks_ob *ob = p;
    ks_delete(&ob);
}

// --------------------------------------------------------------- the class

TEST(PointClass, Registration)
{
    const ks_class_record *rec = ks_get_class_record(KS_POINT_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    EXPECT_STREQ(rec->name, "KS_POINT");
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_point)));
    EXPECT_EQ(ks_id("KS_POINT"), KS_POINT_ID);
    EXPECT_EQ(ks_child(KS_POINT_ID, KS_GOB_ID), 1);
    EXPECT_EQ(ks_child(KS_POINT_ID, KS_POB_ID), 0);
    EXPECT_EQ(rec->close_point, nullptr) << "a geometric class holds no parametric slots";
}

TEST(PointClass, CreateGivesAZeroedPoint)
{
    // Declared before the first allocation so that its counts cover the whole life of the point.
    // The same pattern recurs below: live() has to come back to 0 and wrong_sizes() has to stay 0.
    KsCountingMemory mem;
    auto *p = static_cast<ks_point *>(ks_create(KS_POINT_ID));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, KS_POINT_ID);
    EXPECT_EQ(p->dim, 0);
    EXPECT_EQ(p->array, nullptr);
    EXPECT_EQ(p->box, nullptr);
    EXPECT_EQ(ks_check(p), 0);
    del(p);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointBuild, OverAZeroedOrAGivenArray)
{
    KsCountingMemory mem;
    // Without an array the builder allocates one of dim doubles itself and fills it with zeros, so
    // the point owns it just as it owns an array that was passed in.
    ks_point *z = ks_bld_pt(3, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->dim, 3);
    EXPECT_EQ(coords(z), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(ks_check(z), 0);

    // This array must come from the library's allocator, as deleting g frees it. The values can be
    // set before the build because the point keeps the very same pointer.
    double *a = ks_al_dbl(2);
    a[0] = 1.5;
    a[1] = -2;
    ks_point *g = ks_bld_pt(2, a);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->array, a) << "the array is taken over, not copied";
    EXPECT_EQ(coords(g), (std::vector<double>{1.5, -2}));

    ks_point *e = ks_bld_pt(0, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dim, 0);
    EXPECT_EQ(e->array, nullptr);

    // A negative dimension without an array is a point of dimension 0.
    ks_point *n = ks_bld_pt(-1, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->dim, 0);
    EXPECT_EQ(n->array, nullptr);
    EXPECT_EQ(ks_check(n), 0);
    del(n);

    del(z);
    del(g);
    del(e);
    EXPECT_EQ(mem.live(), 0u) << "deleting the point frees the array it holds";
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointBuild, RefusesWhatCannotBeAPoint)
{
    KsCountingMemory mem;
    // An array on the stack will do here because each build that receives it is refused, and a
    // refused build leaves the array with the caller. Were one of them to succeed, deleting the
    // point would try to free stack memory.
    double lent[2] = {1, 2};
    EXPECT_EQ(ks_bld_pt(-1, lent), nullptr) << "a negative dim holds no array";
    EXPECT_EQ(ks_bld_pt(0, lent), nullptr) << "a point of no coordinates holds none";
    EXPECT_EQ(mem.live(), 0u);

    // The number counts the allocations that still succeed: with 0 the record itself cannot be
    // made, with 1 the record is made and the array is not. In the second case the builder has to
    // free the record again, which the live() check below proves.
    mem.fail_from(0);
    EXPECT_EQ(ks_bld_pt(2, lent), nullptr) << "no record";
    mem.fail_from(1);
    EXPECT_EQ(ks_bld_pt(2, nullptr), nullptr) << "no array";
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(lent[0], 1.0);
}

// Shows how a point can work on memory it must not free: build over the array, use the point, then
// detach the array before deleting.
TEST(PointBuild, ALentArrayIsHandedBackBeforeDeleting)
{
    KsCountingMemory mem;
    double lent[3] = {1, 2, 3};
    ks_point *p = ks_bld_pt(3, lent);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ks_translate(p, std::vector<double>{1, 1, 1}.data()), 0);
    EXPECT_EQ(lent[2], 4.0) << "the point works on the caller's array";
    // Both fields are cleared together. Leaving the array would make ks_delete free stack memory,
    // and clearing only the array would leave dim 3 without coordinates, which breaks rule 3.
    p->dim = 0;
    p->array = nullptr;
    del(p);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // The array outlives the point and keeps the translated value, 1 + 1 = 2.
    EXPECT_EQ(lent[0], 2.0);
}

// ------------------------------------------------------------ check rules

TEST(PointCheck, RulesInOrder)
{
    // The arrays are combined into boxes: empty has min {1, 0} and max {0, 1}, so min exceeds max
    // in coordinate 0. The box called half lacks its min. Using a for both corners gives a box of
    // zero extent, which is sound.
    double a[2] = {0, 1}, b[2] = {1, 0};
    ks_mmbox good{a, a}, empty{b, a}, half{nullptr, a};
    // Each row gives the number of the first broken rule, or 0. The row with dim -1 and a box
    // breaks rules 2 and 5 at once and must answer 2, which pins the order of the checks.
    struct Case {
        const char *what;
        int dim;
        double *array;
        ks_mmbox *box;
        int expected;
    } cases[] = {
        {"sound", 2, a, nullptr, 0},
        {"sound with its box", 2, a, &good, 0},
        {"no coordinates", 0, nullptr, nullptr, 0},
        {"negative dim", -1, nullptr, nullptr, 2},
        {"negative dim before the box", -1, nullptr, &good, 2},
        {"no array", 2, nullptr, nullptr, 3},
        {"array without dim", 0, a, nullptr, 4},
        {"box with min above max", 2, a, &empty, 5},
        {"box without min", 2, a, &half, 5},
        {"box of a point without coordinates", 0, nullptr, &good, 5},
    };
    for (const Case &c : cases) {
        // The fields are given in the order id, dim, box, array, which differs from the order in
        // Case. The point lives on the stack and borrows its parts, so it is never passed to
        // ks_delete.
        ks_point p{KS_POINT_ID, c.dim, c.box, c.array};
        EXPECT_EQ(ks_check(&p), c.expected) << c.what;
    }
}

TEST(PointCheck, CorruptClassRecordIsRuleOne)
{
    double a[1] = {0};
    ks_point p{KS_POINT_ID, 1, nullptr, a};
    ks_class_record *rec = ks_get_class_record(KS_POINT_ID);
    // The class record is shared by the whole program. The size is put back right after the check
    // and before anything is asserted, so that neither ks_message nor a later test meets the
    // altered record.
    const int saved = rec->size;
    rec->size = saved + 1;
    const int r = ks_check(&p);
    rec->size = saved;
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(ks_message(&p, 1), "1: The KS_POINT object class record is corrupt.");
}

TEST(PointCheck, DebugPrintsEveryFailedRule)
{
    double a[2] = {1, 0};
    ks_mmbox bad{a, a + 1};
    // Two rules are broken at once: dim 0 with an array breaks rule 4, and any box on a point of
    // dim 0 breaks rule 5. A plain ks_check would stop at 4, whereas the debug form has to report
    // both.
    ks_point p{KS_POINT_ID, 0, &bad, a};
    // The debug check prints to standard output, so the capture must be started before the call
    // and collected before the results are compared.
    testing::internal::CaptureStdout();
    const int r = ks_check_debug(&p, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // The debug check answers 100 when rules fail, not the number of a rule; the numbers appear
    // only in the printed text.
    EXPECT_EQ(r, 100);
    EXPECT_EQ(out, "  \t4: ->dim equals 0, but ->array is not NULL\n"
                   "  \t5: ->box is incorrectly set\n");

    ks_point sound{KS_POINT_ID, 2, nullptr, a};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&sound, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PointCheck, MessageTables)
{
    // The object only selects the class whose messages are looked up. Its contents do not matter:
    // this point is sound, yet each rule's text can be asked for.
    ks_point p{KS_POINT_ID, 0, nullptr, nullptr};
    EXPECT_STREQ(ks_message(&p, 2), "2: ->dim < 0");
    EXPECT_STREQ(ks_message(&p, 3), "3: ->dim > 0 but ->array is NULL");
    EXPECT_STREQ(ks_message(&p, 5), "5: ->box is incorrectly set");
    EXPECT_STREQ(ks_message(&p, 6), "No KS_POINT message for number 6.\n");
    // Numbers from 501 on are the results of ks_compare. The text shows the number less 500, so
    // 504 reads as message 4.
    EXPECT_STREQ(ks_message(&p, 501), "1: Different dimensions.");
    EXPECT_STREQ(ks_message(&p, 502), "2: First point has a NULL ->array pointer.");
    EXPECT_STREQ(ks_message(&p, 503), "3: Second point has a NULL ->array pointer.");
    EXPECT_STREQ(ks_message(&p, 504), "4: Points have different values.");
    EXPECT_STREQ(ks_message(&p, 505), "5: Bounding boxes have different values");
}

// ----------------------------------------------------------------- compare

TEST(PointCompare, Results)
{
    // The last value of c is the next double above 3, a difference of about 4e-16, and must still
    // count as equal. That of b is off by 0.5 and must not. The comparison therefore works with a
    // tolerance.
    double a[3] = {1, 2, 3}, b[3] = {1, 2, 3.5}, c[3] = {1, 2, 3.0000000000000004};
    // The dimensions are compared first: the 501 row shares one array between both points and
    // still differs. For equal dims of 0 or less no coordinate is looked at, so the negative row
    // is equal although a and b differ.
    struct Case {
        const char *what;
        ks_point x, y;
        int expected;
    } cases[] = {
        {"equal", {KS_POINT_ID, 3, nullptr, a}, {KS_POINT_ID, 3, nullptr, c}, 0},
        {"dims differ", {KS_POINT_ID, 3, nullptr, a}, {KS_POINT_ID, 2, nullptr, a}, 501},
        {"both empty", {KS_POINT_ID, 0, nullptr, nullptr}, {KS_POINT_ID, 0, nullptr, a}, 0},
        {"both negative", {KS_POINT_ID, -2, nullptr, a}, {KS_POINT_ID, -2, nullptr, b}, 0},
        {"first without array", {KS_POINT_ID, 3, nullptr, nullptr}, {KS_POINT_ID, 3, nullptr, a},
         502},
        {"second without array", {KS_POINT_ID, 3, nullptr, a}, {KS_POINT_ID, 3, nullptr, nullptr},
         503},
        {"values differ", {KS_POINT_ID, 3, nullptr, a}, {KS_POINT_ID, 3, nullptr, b}, 504},
    };
    for (Case &k : cases)
        EXPECT_EQ(ks_compare(&k.x, &k.y), k.expected) << k.what;
}

// -------------------------------------------------------------------- copy

TEST(PointCopy, CopiesCoordinatesAndTheBox)
{
    KsCountingMemory mem;
    // The first copy is taken before the point has a box and the second after ks_box has made one,
    // so both branches of the copy are covered by the same source.
    ks_point *p = new_point({1, 2, 3});
    auto *c = static_cast<ks_point *>(ks_copy(p));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->array, p->array);
    EXPECT_EQ(coords(c), coords(p));
    EXPECT_EQ(c->box, nullptr) << "no box without a box in the source";
    EXPECT_EQ(ks_compare(p, c), 0);
    del(c);

    ASSERT_NE(ks_box(p), nullptr);
    c = static_cast<ks_point *>(ks_copy(p));
    ASSERT_NE(c->box, nullptr);
    // Had the copy kept the source's corner pointers, translating the copy would leave its box
    // behind, and deleting the source would leave the box pointing at freed memory.
    EXPECT_EQ(c->box->min, c->array) << "the copy's box refers to its own coordinates";
    EXPECT_EQ(c->box->max, c->array);
    const double v[3] = {10, 0, -1};
    EXPECT_EQ(ks_translate(c, v), 0);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(c, lo, hi), 0);
    // The translated copy is (1 + 10, 2 + 0, 3 - 1) = (11, 2, 2). Reading this through the box
    // proves that the box needs no update of its own.
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{11, 2, 2}));
    EXPECT_EQ(ks_box(c)->max[0], 11.0) << "a copied box follows the translated point";
    EXPECT_EQ(coords(p), (std::vector<double>{1, 2, 3})) << "the source stays";
    del(c);
    del(p);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// A point of dim 0 is valid and copies to another empty point. A negative dim, or a dim above 0
// without coordinates, makes the copy fail, and the final live() check shows that nothing is left
// behind.
TEST(PointCopy, DegeneratePoints)
{
    KsCountingMemory mem;
    ks_point empty{KS_POINT_ID, 0, nullptr, nullptr};
    auto *c = static_cast<ks_point *>(ks_copy(&empty));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dim, 0);
    EXPECT_EQ(c->array, nullptr);
    del(c);

    ks_point negative{KS_POINT_ID, -1, nullptr, nullptr};
    ks_point hollow{KS_POINT_ID, 2, nullptr, nullptr};
    EXPECT_EQ(ks_copy(&negative), nullptr);
    EXPECT_EQ(ks_copy(&hollow), nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointCopy, OutOfMemoryLeavesNothing)
{
    KsCountingMemory mem;
    ks_point *p = new_point({1, 2});
    // The box is needed to reach the third allocation: a copy then takes a record, an array and a
    // box, and the loop lets each of the three fail in turn.
    ASSERT_NE(ks_box(p), nullptr);
    const size_t before = mem.live();
    for (long k = 0; k < 3; ++k) {
        mem.fail_from(k);
        EXPECT_EQ(ks_copy(p), nullptr) << "allocation " << k << " fails";
        // Comparing with the count before the copy, not with 0, allows for the source, which stays
        // alive. Equality means that the parts made before the failure were freed.
        EXPECT_EQ(mem.live(), before);
    }
    // A value of -1 switches the simulated failures off again.
    mem.fail_from(-1);
    del(p);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------ queries and the box

TEST(PointQueries, CountDimSizeNavigationDisplay)
{
    ks_point *p = new_point({4, 5, 6, 7});
    EXPECT_EQ(ks_count(p), 4);
    EXPECT_EQ(ks_dim(p), 4);
    EXPECT_EQ(ks_size(p), static_cast<long>(sizeof(ks_point) + 4 * sizeof(double)));
    ASSERT_NE(ks_box(p), nullptr);
    // Making the box adds only the size of its record. The corners add nothing, as they are the
    // point's own array, which is already counted.
    EXPECT_EQ(ks_size(p),
              static_cast<long>(sizeof(ks_point) + 4 * sizeof(double) + sizeof(ks_mmbox)));
    EXPECT_EQ(ks_next(p), nullptr);
    EXPECT_EQ(ks_prev(p), nullptr);
    EXPECT_EQ(ks_owner(p), nullptr);
    EXPECT_EQ(ks_index(p, 0), nullptr);
    EXPECT_EQ(ks_display(p), -1) << "a point has no display hook";
    del(p);

    // Without an array the size falls back to the bare record, while the count still reports dim.
    // The size therefore depends on the array being present, not on dim alone.
    ks_point hollow{KS_POINT_ID, 3, nullptr, nullptr};
    EXPECT_EQ(ks_size(&hollow), static_cast<long>(sizeof(ks_point)));
    EXPECT_EQ(ks_count(&hollow), 3);
}

TEST(PointBox, FollowsTheCoordinates)
{
    KsCountingMemory mem;
    ks_point *p = new_point({1, -2});
    ks_mmbox *b = ks_box(p);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->min, p->array);
    EXPECT_EQ(b->max, p->array);
    EXPECT_EQ(ks_box(p), b) << "made once";
    const double P[2] = {0, 0};
    // Scaling (1, -2) by 2 about the origin gives (2, -4). The box pointer b taken earlier is read
    // again without another call to ks_box, because both of its corners are the array that was
    // just scaled.
    EXPECT_EQ(ks_scale(p, P, 2.0), 0);
    EXPECT_EQ(b->min[1], -4.0) << "moving the point moves its box";
    EXPECT_EQ(ks_boxdel(p), 0);
    // For other uses a dropped box would be made anew; here the call succeeds and leaves the same
    // record in place, so pointers to it remain valid.
    EXPECT_EQ(ks_box(p), b) << "boxdel leaves a box that always follows the point";
    EXPECT_EQ(ks_check(p), 0);

    // The nines are markers. After the call with a null hi, hi[0] must still be 9, which shows
    // that either corner may be left out and that only the requested one is written.
    double lo[2] = {9, 9}, hi[2] = {9, 9};
    EXPECT_EQ(ks_box_get(p, lo, nullptr), 0);
    EXPECT_EQ(lo[0], 2.0);
    EXPECT_EQ(hi[0], 9.0);
    EXPECT_EQ(ks_box_get(p, nullptr, hi), 0);
    EXPECT_EQ(hi[1], -4.0);
    EXPECT_EQ(ks_box_set(p, lo, hi), -1) << "a point's box cannot be set";
    del(p);
    EXPECT_EQ(mem.live(), 0u) << "the box record is freed, its corners with the point";
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// A box would have to point at the coordinates, so without them ks_box gives null and ks_box_get
// answers -1. This holds for dim 0 and for a dim of 2 whose array is missing.
TEST(PointBox, NoneWithoutCoordinates)
{
    ks_point empty{KS_POINT_ID, 0, nullptr, nullptr};
    ks_point hollow{KS_POINT_ID, 2, nullptr, nullptr};
    double lo[2], hi[2];
    EXPECT_EQ(ks_box(&empty), nullptr);
    EXPECT_EQ(ks_box(&hollow), nullptr);
    EXPECT_EQ(ks_box_get(&empty, lo, hi), -1);
    EXPECT_EQ(ks_box_get(&hollow, lo, hi), -1);
}

TEST(PointBox, FollowsAnExchangedArray)
{
    KsCountingMemory mem;
    ks_point *p = new_point({1, 2});
    ASSERT_NE(ks_box(p), nullptr);
    double *other = ks_al_dbl(2);
    other[0] = 5;
    other[1] = 6;
    // From here until the next ks_box call the box still points at the freed array. Code that
    // exchanges the array must call ks_box before it reads the box, as that call sets the corners
    // to the new array.
    ks_dal_dbl(&p->array, 2);
    p->array = other;
    EXPECT_EQ(ks_box(p)->min, other);
    EXPECT_EQ(ks_box(p)->max[1], 6.0);
    del(p);
    EXPECT_EQ(mem.live(), 0u);
}

// -------------------------------------------------------- transformations

TEST(PointMaps, AgainstHandComputedImages)
{
    const double P[3] = {0, 0, 1}, N[3] = {0, 0, 1};
    const double Q[3] = {1, 1, 1};
    const double V[3] = {0.5, -1, 2};
    const double s2 = std::sqrt(0.5);
    const double D[3] = {s2, s2, 0};
    const double O[3] = {0, 0, 0};
    ks_point *p = nullptr;
    // The image of (1, 2, 3) under each map, worked out by hand.
    auto check = [&](const char *what, int r, std::vector<double> expected) {
        EXPECT_EQ(r, 0) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p->array[i], expected[i], 1e-14) << what << " coordinate " << i;
        del(p);
    };
    p = new_point({1, 2, 3});
    // Only z changes: the plane lies at 1 and the point at 3, so the image is 2 * 1 - 3 = -1.
    check("mirror in z = 1", ks_mirror(p, P, N), {1, 2, -1});
    p = new_point({1, 2, 3});
    // The product of (1, 2, 3) with the normal is -s2. Subtracting twice that along the normal
    // adds 1 to x and takes 1 from y, because 2 * s2 * s2 = 1, which swaps the two.
    check("mirror in x = y through 0", ks_mirror(p, O, std::vector<double>{s2, -s2, 0}.data()),
          {2, 1, 3});
    p = new_point({1, 2, 3});
    // Each coordinate becomes 1 + 3 * (c - 1), so 1 stays, 2 goes to 4 and 3 to 7.
    check("scale by 3 about (1,1,1)", ks_scale(p, Q, 3.0), {1, 4, 7});
    p = new_point({1, 2, 3});
    check("scale by -1 about 0", ks_scale(p, O, -1.0), {-1, -2, -3});
    p = new_point({1, 2, 3});
    check("translate", ks_translate(p, V), {1.5, 1, 5});
    p = new_point({1, 2, 3});
    // Relative to Q the point is (0, 1, 2). A quarter turn about z makes that (-1, 0, 2), and
    // adding Q back gives (0, 1, 3). The angle is in degrees.
    check("rotate 90 degrees about z through (1,1,1)",
          ks_rotate(p, Q, std::vector<double>{0, 0, 1}.data(), 90.0), {0, 1, 3});
    p = new_point({1, 2, 3});
    // The product with the normal is 3 * s2, so twice the projection takes 3 from both x and y: 1
    // - 3 = -2 and 2 - 3 = -1.
    check("mirror in the plane through 0 with normal (1,1,0)/sqrt2", ks_mirror(p, O, D),
          {-2, -1, 3});
}

TEST(PointMaps, HomogeneousTransform)
{
    // x' = (2x + 1) / w, y' = (y - z) / w, z' = (3z) / w, w = x + 1.
    double r0[4] = {2, 0, 0, 1}, r1[4] = {0, 1, -1, 0}, r2[4] = {0, 0, 3, 0}, r3[4] = {1, 0, 0, 1};
    // H is an array of row pointers with one row and one column more than dim. The last column
    // holds the translation and the last row yields the divisor w.
    double *H[4] = {r0, r1, r2, r3};
    ks_point *p = new_point({1, 2, 3});
    EXPECT_EQ(ks_transform(p, H), 0);
    // With x = 1 the divisor is 2, giving 3 / 2, -1 / 2 and 9 / 2. These values are exact in
    // binary, so no tolerance is needed.
    EXPECT_EQ(coords(p), (std::vector<double>{1.5, -0.5, 4.5}));
    del(p);

    // With x = -1 the divisor is 0. The transform answers -1 but has already replaced the
    // coordinates, so after this failure a caller cannot count on the old point.
    p = new_point({-1, 2, 3});
    EXPECT_EQ(ks_transform(p, H), -1) << "mapped to infinity";
    EXPECT_EQ(coords(p), (std::vector<double>{-1, -1, 9})) << "the undivided image";
    del(p);
}

TEST(PointMaps, TransformOfManyCoordinatesUsesAllocatedScratch)
{
    // The dims lie around the bound of 10 used further down: above it the transform must fail when
    // no memory can be had, and for 10 itself no such failure is demanded.
    for (int dim : {10, 11, 40}) {
        std::vector<double> x(dim);
        for (int i = 0; i < dim; ++i)
            x[i] = i + 1;
        KsCountingMemory mem;
        ks_point *p = new_point(x);
        // A map that reverses the coordinates and adds 1 to each.
        std::vector<std::vector<double>> rows(dim + 1, std::vector<double>(dim + 1, 0.0));
        std::vector<double *> H(dim + 1);
        for (int i = 0; i < dim; ++i) {
            // Row i picks coordinate dim - 1 - i, whose value is dim - i, and the last column adds
            // 1. For dim 10 the first result is 11 and the last is 2.
            rows[i][dim - 1 - i] = 1;
            rows[i][dim] = 1;
        }
        // The last row is zero but for this 1, so the divisor is always 1 and the results stay
        // whole numbers.
        rows[dim][dim] = 1;
        for (int i = 0; i <= dim; ++i)
            H[i] = rows[i].data();
        const size_t before = mem.live();
        EXPECT_EQ(ks_transform(p, H.data()), 0);
        EXPECT_EQ(mem.live(), before) << "scratch is given back";
        for (int i = 0; i < dim; ++i)
            EXPECT_EQ(p->array[i], dim - i + 1.0) << dim << " " << i;
        if (dim > 10) {
            mem.fail_from(0);
            // The scratch must be obtained before any coordinate is written. A second reversal
            // would have put 2 + 1 = 3 in front, so finding dim + 1 there proves that the point
            // was not touched.
            EXPECT_EQ(ks_transform(p, H.data()), -1) << "no scratch";
            EXPECT_EQ(p->array[0], dim + 1.0) << "unchanged";
            mem.fail_from(-1);
        }
        del(p);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// Calls the functions stored in the class record directly, so that their own refusal is tested and
// not one made by the public calls. The matrix is the identity and of the right size for dim 2, so
// only the missing coordinates can cause the -1.
TEST(PointMaps, NothingToMap)
{
    const ks_class_record *rec = ks_get_class_record(KS_POINT_ID);
    const double P[2] = {0, 0}, N[2] = {1, 0};
    double r0[3] = {1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0, 0, 1};
    double *H[3] = {r0, r1, r2};
    ks_point hollow{KS_POINT_ID, 2, nullptr, nullptr};
    ks_point empty{KS_POINT_ID, 0, nullptr, nullptr};
    for (ks_point *p : {&hollow, &empty}) {
        EXPECT_EQ(rec->mirror(p, P, N), -1);
        EXPECT_EQ(rec->scale(p, P, 2.0), -1);
        EXPECT_EQ(rec->transform(p, H), -1);
        EXPECT_EQ(rec->translate(p, P), -1);
    }
}

// ------------------------------------------------------------------- print

TEST(PointPrint, Levels)
{
    ks_point *p = new_point({1.5, -2, 1e20});
    {
        // Each capture sits in its own block, so it ends before the next print starts. Addresses
        // differ from run to run, hence masked() puts a fixed word in their place.
        PrintCapture cap;
        EXPECT_EQ(ks_print(p, 0), 0);
        EXPECT_EQ(cap.masked("PTR"), "CLASS: KS_POINT\n");
    }
    const std::string head = "CLASS: KS_POINT\n"
                             "point pointer: PTR\n"
                             "->dim          3\n"
                             "->array        PTR\n"
                             "->box          PTR\n";
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p, 1), 0);
        EXPECT_EQ(cap.masked("PTR"), head);
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p, 2), 0);
        EXPECT_EQ(cap.masked("PTR"), head + "( 1.5 -2 1e+20 )\n");
    }
    // Level 3 adds the box lines ahead of the coordinates, and these need a box. It is made only
    // now so that the lower levels are printed without one.
    ASSERT_NE(ks_box(p), nullptr);
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p, 3), 0);
        EXPECT_EQ(cap.masked("PTR"), head +
                                            "bounding box min        1.5         -2      1e+20\n"
                                            "             max        1.5         -2      1e+20\n"
                                            "( 1.5 -2 1e+20 )\n");
    }
    del(p);

    ks_point empty{KS_POINT_ID, 0, nullptr, nullptr};
    PrintCapture cap;
    EXPECT_EQ(ks_print(&empty, 2), 0);
    // At level 2 a point without coordinates prints no list, not even empty brackets. Its null
    // pointers are masked in the same way as real addresses.
    EXPECT_EQ(cap.masked("PTR"), "CLASS: KS_POINT\npoint pointer: PTR\n->dim          0\n"
                                    "->array        PTR\n->box          PTR\n");
}

// ------------------------------------------------------------- object file

TEST(PointFile, BodyBytes)
{
    ks_point *p = new_point({1.0, -2.0});
    MemoryStream ms;
    EXPECT_EQ(ks_write(p, ms.stream()), 0);
    EXPECT_EQ(ms.bytes(), FileBytes().name("KS_POINT").i(2).d(1.0).d(-2.0).i(0).b);
    ASSERT_NE(ks_box(p), nullptr);
    MemoryStream withBox;
    EXPECT_EQ(ks_write(p, withBox.stream()), 0);
    // The record holds the class name, dim, the coordinates and a flag for the box. With a box
    // only the flag changes from 0 to 1; no corners follow, since they equal the coordinates.
    EXPECT_EQ(withBox.bytes(), FileBytes().name("KS_POINT").i(2).d(1.0).d(-2.0).i(1).b);
    del(p);

    ks_point empty{KS_POINT_ID, 0, nullptr, nullptr};
    MemoryStream e;
    EXPECT_EQ(ks_write(&empty, e.stream()), 0);
    EXPECT_EQ(e.bytes(), FileBytes().name("KS_POINT").i(0).b) << "no box flag without coordinates";
}

TEST(PointFile, RoundTrips)
{
    KsCountingMemory mem;
    for (bool with_box : {false, true}) {
        // The lists cover no coordinates, one, several and many, each with and without a box.
        for (const std::vector<double> &x :
             {std::vector<double>{}, {3.25}, {1, -2, 3e-300}, std::vector<double>(17, -0.5)}) {
            ks_point *p = new_point(x);
            if (with_box)
                ks_box(p);
            ks_databuffer *buf = ks_write_buffer(p);
            ASSERT_NE(buf, nullptr);
            auto *q = static_cast<ks_point *>(ks_read_buffer(buf));
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(ks_compare(p, q), 0);
            // Compared exactly as well, because ks_compare allows a tolerance and could take a
            // lost 3e-300 for 0.
            EXPECT_EQ(coords(q), x);
            // An empty point never gets a box, even when one is asked for, so the flag alone does
            // not decide what is expected.
            EXPECT_EQ(q->box != nullptr, with_box && !x.empty());
            EXPECT_EQ(ks_check(q), 0);
            ks_db_databuffer(&buf);
            del(p);
            del(q);
        }
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointFile, ABoxReadFromFileIsThePointItself)
{
    MemoryStream ms(FileBytes().name("KS_POINT").i(3).d(1).d(2).d(3).i(1).b);
    auto *p = static_cast<ks_point *>(ks_read(ms.stream()));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->box, nullptr);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(p, lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{1, 2, 3}));
    // The file stores only the flag, so the reader has to point both corners at the array it has
    // just read. The translation below then moves the box too, from 3 to 4 in the last coordinate.
    EXPECT_EQ(p->box->min, p->array);
    EXPECT_EQ(p->box->max, p->array);
    const double V[3] = {1, 1, 1};
    EXPECT_EQ(ks_translate(p, V), 0);
    EXPECT_EQ(ks_box(p)->min[2], 4.0) << "moving the point moves the box";
    del(p);
}

TEST(PointFile, HostileAndTruncatedBodiesFailCleanly)
{
    const Bytes good = FileBytes().name("KS_POINT").i(2).d(1).d(2).i(1).b;
    // These bodies are wrong in dim or in the box flag. A dim must be refused when it is negative
    // or above KS_POINT_MAX_READ_DIM, and a permitted dim must still fail when its data is
    // missing. The flag may only be 0 or 1.
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"negative dim", FileBytes().name("KS_POINT").i(-1).b},
        {"most negative dim", FileBytes().name("KS_POINT").i(INT_MIN).b},
        {"huge dim without data", FileBytes().name("KS_POINT").i(INT_MAX).b},
        {"dim above the read limit", FileBytes().name("KS_POINT").i(KS_POINT_MAX_READ_DIM + 1).b},
        {"dim at the limit, data missing",
         FileBytes().name("KS_POINT").i(KS_POINT_MAX_READ_DIM).d(1).b},
        {"box flag 2", FileBytes().name("KS_POINT").i(1).d(1).i(2).b},
        {"box flag -1", FileBytes().name("KS_POINT").i(1).d(1).i(-1).b},
    };
    KsCountingMemory mem;
    for (const Case &c : cases) {
        MemoryStream ms(c.bytes);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << c.what;
    }
    // Cuts the sound record at every length from 1 byte to one short of the end, so the break
    // falls in the name, in dim, within a coordinate and within the flag.
    for (size_t len = 1; len < good.size(); ++len) {
        MemoryStream ms(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << "cut after " << len << " bytes";
    }
    // Equal totals show that each failed read freed whatever it had allocated before it met the
    // bad or missing bytes.
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// What the reader refuses, the writer refuses too, writing nothing; what the
// reader takes, the writer writes and it reads back equal.
TEST(PointFile, WriterAndReaderRefuseTheSamePoints)
{
    struct Case {
        const char *what;
        int dim;
        double value;
        bool readable;
    };
    const Case cases[] = {
        {"dim at the read limit", KS_POINT_MAX_READ_DIM, 1.5, true},
        {"dim above the read limit", KS_POINT_MAX_READ_DIM + 1, 1.5, false},
        {"NaN coordinate", 3, std::nan(""), false},
        {"infinite coordinate", 3, -INFINITY, false},
        {"huge but finite coordinate", 3, 1e300, true},
    };
    KsCountingMemory mem;
    for (const Case &c : cases) {
        ks_point *p = new_point(std::vector<double>(static_cast<size_t>(c.dim), c.value));
        ASSERT_NE(p, nullptr) << c.what;
        MemoryStream written;
        EXPECT_EQ(ks_write(p, written.stream()), c.readable ? 0 : -1) << c.what;
        if (c.readable) {
            ks_ob *back = ks_read(written.stream());
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(ks_compare(p, back), 0) << c.what;
            ks_delete(&back);
        } else {
            // The writer has to examine dim and all coordinates before it emits the name.
            // Otherwise a refused point would leave the start of a record in the stream.
            EXPECT_TRUE(written.bytes().empty()) << c.what;
        }
        // The record is put together by hand because the writer refuses the bad points, and the
        // reader has to be shown to refuse them on its own.
        FileBytes body;
        body.name("KS_POINT").i(c.dim);
        // Only the last coordinate carries the tested value, so a reader that checked just the
        // first ones would be caught.
        for (int k = 0; k < c.dim; ++k)
            body.d(k == c.dim - 1 ? c.value : 1.5);
        body.i(0);
        MemoryStream hand(body.b);
        ks_ob *read = ks_read(hand.stream());
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        // For the refused cases the pointer is null here, so the test also relies on ks_delete
        // accepting the address of a null pointer.
        ks_delete(&read);
        del(p);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointFile, ReadOutOfMemoryFailsCleanly)
{
    const Bytes good = FileBytes().name("KS_POINT").i(2).d(1).d(2).i(1).b;
    KsCountingMemory mem;
    // Reading a point with a box takes three allocations, and each fails once. The stream is made
    // anew in every round because a failed read may have consumed part of it.
    for (long k = 0; k < 3; ++k) {
        mem.fail_from(k);
        MemoryStream ms(good);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << "allocation " << k;
        EXPECT_EQ(mem.live(), 0u);
    }
    mem.fail_from(-1);
    MemoryStream ms(good);
    ks_ob *p = ks_read(ms.stream());
    EXPECT_NE(p, nullptr) << "three allocations suffice";
    ks_delete(&p);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointFile, WriteFailures)
{
    ks_point negative{KS_POINT_ID, -1, nullptr, nullptr};
    ks_point hollow{KS_POINT_ID, 2, nullptr, nullptr};
    {
        MemoryStream ms;
        EXPECT_EQ(ks_write(&negative, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty()) << "no record for a negative dim, not even the name";
    }
    {
        MemoryStream ms;
        EXPECT_EQ(ks_write(&hollow, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty()) << "no record without coordinates";
    }
    ks_point *p = new_point({1, 2});
    // The size of the full record without a box. Every smaller limit tried in the loop must make
    // the write fail, including those that cut only the closing box flag.
    const size_t full = FileBytes().name("KS_POINT").i(2).d(1).d(2).i(0).b.size();
    for (size_t limit = 9; limit < full; ++limit) {
        MemoryStream ms;
        ms.fail_after(static_cast<long>(limit));
        EXPECT_EQ(ks_write(p, ms.stream()), -1) << "room for " << limit << " bytes";
    }
    EXPECT_EQ(ks_write_buffer(&negative), nullptr);
    del(p);
}

TEST(PointLifecycle, BuildAndDeleteBalance)
{
    KsCountingMemory mem;
    for (int dim = 0; dim < 6; ++dim) {
        ks_point *p = ks_bld_pt(dim, nullptr);
        ASSERT_NE(p, nullptr);
        ks_box(p);
        auto *c = static_cast<ks_point *>(ks_copy(p));
        // The source goes first, so the copy must not depend on the source's array or box. For dim
        // 0 neither has any, and the same calls still have to balance.
        del(p);
        del(c);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
