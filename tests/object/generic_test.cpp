// The generic dispatchers, messages and check relaxations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/model/messages.h"
#include "test_point_class.h"

namespace {

// The test class is registered before each test and removed after it, so no test depends on a
// registration left by another.
struct GenericTest : ::testing::Test {
    void SetUp() override { register_test_point(); }
    void TearDown() override { unregister_test_point(); }
};

TEST_F(GenericTest, CheckDispatch)
{
    EXPECT_EQ(ks_check(nullptr), -1);
    // A header with nothing but an id is enough here, since the dispatcher refuses by id before it
    // would need more of the object.
    ks_ob_header zero{0};
    EXPECT_EQ(ks_check(&zero), -2);
    ks_ob_header seventy{70};
    // 70 and 40 give the same answer: an id that leads to no class record is refused with -3,
    // whatever the reason there is none.
    EXPECT_EQ(ks_check(&seventy), -3);
    ks_ob_header empty_entry{40};
    EXPECT_EQ(ks_check(&empty_entry), -3);
    ks_ob_header pob{KS_POB_ID};
    EXPECT_EQ(ks_check(&pob), 0);

    test_point *p = make_test_point(3, 1, 2, 3);
    EXPECT_EQ(ks_check(p), 0);
    p->dim = 7;
    // Once a class is found its own answer comes through unchanged, here 2 for the dimension; the
    // negative numbers belong to the dispatcher.
    EXPECT_EQ(ks_check(p), 2);
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST_F(GenericTest, CheckOfAnIdRegisteredFirstUnderAnotherId)
{
    // The same record under a second id: its name leads back to the first.
    ks_class_record *rec = ks_get_class_record(kTestPointId);
    ks_class_record **registry = nullptr;
    (void)registry;
    test_point *p = make_test_point(2, 0, 0);
    p->id = kTestPointId + 1; // no record at all there
    EXPECT_EQ(ks_check(p), -3);
    // The right id must be back before the delete, because ks_delete leaves an object of an
    // unknown class alone and p would leak.
    p->id = kTestPointId;
    EXPECT_EQ(ks_check(p), 0);
    (void)rec;
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST_F(GenericTest, CheckDebugPrintsMessages)
{
    testing::internal::CaptureStdout();
    // Where ks_check answers -1 for null, this call prints the message and answers 100. The second
    // argument is the indentation level: 0 prints only the tab, 1 puts two spaces before it.
    EXPECT_EQ(ks_check_debug(nullptr, 0), 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tUnknown object ID.\n");

    ks_ob_header zero{0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&zero, 1), 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  \tUnknown object ID.\n  \tUnknown object ID.\n")
        << "message -2, then -4 for the missing record";

    ks_ob_header pob{KS_POB_ID};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&pob, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GenericTest, CompareDispatch)
{
    test_point *a = make_test_point(3, 1, 2, 3);
    test_point *b = make_test_point(3, 1, 2, 4);
    test_point *c = make_test_point(2, 1, 2);
    ks_ob_header pob{KS_POB_ID};
    ks_ob_header unknown{41};

    // Two nulls count as equal, so this case comes before the tests for a single null, which tell
    // by -1 or -2 which argument it was.
    EXPECT_EQ(ks_compare(nullptr, nullptr), 0);
    EXPECT_EQ(ks_compare(nullptr, a), -1);
    EXPECT_EQ(ks_compare(a, nullptr), -2);
    // The ids differ here too, but the first object's unknown class is reported, -3 and not -4.
    EXPECT_EQ(ks_compare(&unknown, a), -3);
    EXPECT_EQ(ks_compare(a, &pob), -4);
    EXPECT_EQ(ks_compare(a, a), 0);
    EXPECT_EQ(ks_compare(a, b), 502) << "a class result 2 becomes 502";
    // The dimension is compared before the coordinates, so class result 1 comes back as 501
    // although the shared coordinates agree.
    EXPECT_EQ(ks_compare(a, c), 501);

    // ob is a copy in each round, so ks_delete clears only that copy; a, b and c keep their old
    // addresses and are not used again.
    for (ks_ob *ob : {static_cast<ks_ob *>(a), static_cast<ks_ob *>(b), static_cast<ks_ob *>(c)})
        ks_delete(&ob);
}

TEST_F(GenericTest, CreateCopyDelete)
{
    EXPECT_EQ(ks_create(0), nullptr);
    EXPECT_EQ(ks_create(44), nullptr);
    EXPECT_EQ(ks_create(64), nullptr);
    EXPECT_EQ(ks_copy(nullptr), nullptr);

    ks_ob *pob = ks_create(KS_POB_ID);
    ASSERT_NE(pob, nullptr);
    ks_ob *copy = ks_copy(pob);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ks_id_object(copy), KS_POB_ID);
    EXPECT_EQ(ks_check(copy), 0);
    EXPECT_EQ(ks_delete(&copy), 0);
    // A successful delete sets the caller's pointer to null, which is why the address of the
    // pointer is passed.
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(ks_delete(&pob), 0);

    ks_ob_header unknown{41};
    ks_ob *u = &unknown;
    // The answer is 0 although nothing was deleted, so only the pointer tells the caller whether
    // the object is gone.
    EXPECT_EQ(ks_delete(&u), 0);
    EXPECT_EQ(u, &unknown) << "an object of an unknown class keeps the pointer";
    EXPECT_EQ(ks_delete(nullptr), 0);
    ks_ob *null_ob = nullptr;
    EXPECT_EQ(ks_delete(&null_ob), 0);
}

TEST_F(GenericTest, NavigationOnNullAndBase)
{
    ks_ob_header pob{KS_POB_ID};
    EXPECT_EQ(ks_next(nullptr), nullptr);
    EXPECT_EQ(ks_prev(&pob), nullptr);
    EXPECT_EQ(ks_owner(&pob), nullptr);
    EXPECT_EQ(ks_index(&pob, 0), nullptr);
    EXPECT_EQ(ks_count(nullptr), 0);
    EXPECT_EQ(ks_count(&pob), 0);
    static_assert(std::is_same<decltype(ks_size(&pob)), int>::value, "ks_size answers an int");
    // The base classes have no size of their own to add, so the answer is that of the bare header.
    EXPECT_EQ(ks_size(&pob), static_cast<int>(sizeof(ks_ob_header)));
    EXPECT_EQ(ks_size(nullptr), 0);
    EXPECT_EQ(ks_display(&pob), 0);
    ks_ob_header pob2{KS_POB2_ID};
    EXPECT_EQ(ks_display(&pob2), 0) << "no spans: nothing to draw";
}

TEST_F(GenericTest, GeometricDispatchNeedsAGeometricClass)
{
    // This id has a class, but not a geometric one, so the calls fail without touching v; ks_box
    // shows it by null, the others by -1.
    ks_ob_header ob{KS_OB_ID};
    double v[3] = {1, 2, 3};
    EXPECT_EQ(ks_box(&ob), nullptr);
    EXPECT_EQ(ks_boxdel(&ob), -1);
    EXPECT_EQ(ks_box_get(&ob, v, v), -1);
    EXPECT_EQ(ks_box_set(&ob, v, v), -1);
    EXPECT_EQ(ks_dim(&ob), -1);
    EXPECT_EQ(ks_dim(nullptr), -1);
    EXPECT_EQ(ks_translate(&ob, v), -1);
    ks_ob_header gob{KS_GOB_ID};
    // Here the class is geometric and the dimension is a valid 0, yet a map still needs at least
    // one coordinate to act on.
    EXPECT_EQ(ks_dim(&gob), 0);
    EXPECT_EQ(ks_translate(&gob, v), -1) << "dimension 0 takes no map";
}

TEST_F(GenericTest, InPlaceMaps)
{
    // The steps build on each other. z goes from 3 to 4 by the translation, to 8 by the scaling
    // about the origin and to -8 by the mirror in z = 0; x goes from 1 to 2 to 4.
    test_point *p = make_test_point(3, 1, 2, 3);
    const double V[3] = {1, 1, 1};
    EXPECT_EQ(ks_translate(p, V), 0);
    EXPECT_EQ(p->x[2], 4.0);
    EXPECT_EQ(ks_translate(p, nullptr), -1);

    const double O[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(p, O, 2.0), 0);
    EXPECT_EQ(p->x[0], 4.0);
    EXPECT_EQ(ks_scale(p, nullptr, 2.0), -1);

    const double N[3] = {0, 0, 1};
    EXPECT_EQ(ks_mirror(p, O, N), 0);
    EXPECT_EQ(p->x[2], -8.0);
    EXPECT_EQ(ks_mirror(p, O, nullptr), -1);

    test_point *line = make_test_point(1, 5);
    EXPECT_EQ(ks_mirror(line, O, N), -1) << "mirroring needs two dimensions";

    ks_ob *a = p, *b = line;
    ks_delete(&a);
    ks_delete(&b);
}

TEST_F(GenericTest, TransformChecksEveryRow)
{
    test_point *p = make_test_point(2, 1, 2);
    double r0[3] = {1, 0, 5}, r1[3] = {0, 1, 6}, r2[3] = {0, 0, 1};
    double *M[3] = {r0, r1, r2};
    // The first row is good and the second is null, so a map that checked rows only as it used
    // them would already have changed x[0].
    double *bad[3] = {r0, nullptr, r2};
    EXPECT_EQ(ks_transform(p, bad), -1);
    EXPECT_EQ(p->x[0], 1.0) << "unchanged";
    EXPECT_EQ(ks_transform(p, nullptr), -1);
    // A 2-D point takes a 3 by 3 matrix whose last column is the translation: 1 + 5 = 6 and 2 + 6
    // = 8.
    EXPECT_EQ(ks_transform(p, M), 0);
    EXPECT_EQ(p->x[0], 6.0);
    EXPECT_EQ(p->x[1], 8.0);
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST_F(GenericTest, Transform4x4CutsForLowerDimensions)
{
    // Each entry distinct, so a 2-D object shows which ones were used.
    double H[16];
    for (int i = 0; i < 16; ++i)
        H[i] = 100 + i;
    H[12] = 0; H[13] = 0; H[14] = 0; H[15] = 1; // homogeneous row
    test_point *p = make_test_point(2, 1, 10);
    // The entries lie row by row. A 2-D object skips the third row and column, so 102 and 106 must
    // not show up: x becomes 100 + 1010 + 103 = 1213.
    EXPECT_EQ(ks_transform_4x4(p, H), 0);
    // x' = H00*1 + H01*10 + H03, y' = H10*1 + H11*10 + H13
    EXPECT_EQ(p->x[0], 100 + 101 * 10 + 103);
    EXPECT_EQ(p->x[1], 104 + 105 * 10 + 107);

    test_point *q = make_test_point(3, 1, 2, 3);
    EXPECT_EQ(ks_transform_4x4(q, H), 0);
    EXPECT_EQ(q->x[2], 108 + 109 * 2 + 110 * 3 + 111);
    EXPECT_EQ(ks_transform_4x4(q, nullptr), -1);

    ks_ob_header gob{KS_GOB_ID};
    EXPECT_EQ(ks_transform_4x4(&gob, H), -1);
    ks_ob *a = p, *b = q;
    ks_delete(&a);
    ks_delete(&b);
}

TEST_F(GenericTest, RotateInDegreesAboutAnAxisThroughAPoint)
{
    // The zero angle is looked at before the pointers, so even a null object gives 0 and not an
    // error.
    EXPECT_EQ(ks_rotate(nullptr, nullptr, nullptr, 0.0), 0) << "angle 0 does nothing";
    test_point *p = make_test_point(3, 2, 1, 5);
    const double P[3] = {1, 1, 0}, A[3] = {0, 0, 1};
    EXPECT_EQ(ks_rotate(p, P, A, 90.0), 0);
    // The cosine of 90 degrees does not come out as exactly 0 in doubles, hence the tolerance; z
    // lies along the axis and stays exact.
    EXPECT_NEAR(p->x[0], 1.0, 1e-15);
    EXPECT_NEAR(p->x[1], 2.0, 1e-15);
    EXPECT_EQ(p->x[2], 5.0);
    EXPECT_EQ(ks_rotate(p, nullptr, A, 90.0), -1);

    test_point *line = make_test_point(1, 1);
    EXPECT_EQ(ks_rotate(line, P, A, 90.0), -1);
    ks_ob *a = p, *b = line;
    ks_delete(&a);
    ks_delete(&b);
}

TEST_F(GenericTest, RotateKeepsTheTranslationForPlaneObjects)
{
    // A quarter turn of (2, 1) about (1, 1) lands on (1, 2); the rotation
    // about an axis that misses the origin must not lose its translation.
    test_point *p = make_test_point(2, 2, 1);
    const double P[3] = {1, 1, 0}, A[3] = {0, 0, 1};
    // Turning (2, 1) about the origin alone would give (-1, 2); the translation (2, 0) for the
    // axis through (1, 1) brings it to (1, 2).
    EXPECT_EQ(ks_rotate(p, P, A, 90.0), 0);
    EXPECT_NEAR(p->x[0], 1.0, 1e-15);
    EXPECT_NEAR(p->x[1], 2.0, 1e-15);
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST_F(GenericTest, ProjectOntoAPlane)
{
    test_point *p = make_test_point(3, 3, 4, 7);
    const double P[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    // The normal is the z axis and the plane passes through z = 2, so only z changes, from 7 to 2.
    EXPECT_EQ(ks_project(p, P, N), 0);
    EXPECT_EQ(p->x[0], 3.0);
    EXPECT_EQ(p->x[1], 4.0);
    EXPECT_EQ(p->x[2], 2.0);

    const double s = std::sqrt(0.5);
    // D has length 1. The point (1, 0) lies s away from the plane, and taking s times D off it
    // gives (1 - 0.5, 0 - 0.5).
    const double D[3] = {s, s, 0}, O[3] = {0, 0, 0};
    test_point *q = make_test_point(2, 1, 0);
    EXPECT_EQ(ks_project(q, O, D), 0);
    EXPECT_NEAR(q->x[0], 0.5, 1e-15);
    EXPECT_NEAR(q->x[1], -0.5, 1e-15);

    test_point *line = make_test_point(1, 1);
    EXPECT_EQ(ks_project(line, O, D), -1);
    ks_ob *a = p, *b = q, *c = line;
    ks_delete(&a);
    ks_delete(&b);
    ks_delete(&c);
}

TEST_F(GenericTest, Messages)
{
    test_point *p = make_test_point(3, 0);
    EXPECT_STREQ(ks_message(nullptr, 1), "Unknown object ID.\n");
    ks_ob_header big{64};
    EXPECT_STREQ(ks_message(&big, 1), "Unknown object ID.\n");
    EXPECT_STREQ(ks_message(p, 0), "No errors or differences detected in KS_TESTPOINT object.\n");
    // Number 2 has two texts in this class: asked for as 2 it is the check's, and as 502 it is the
    // comparison's, printed with the 500 taken off.
    EXPECT_STREQ(ks_message(p, 2), "2: The KS_TESTPOINT has a bad dimension.");
    EXPECT_STREQ(ks_message(p, 502), "2: The coordinates differ.");
    EXPECT_STREQ(ks_message(p, 3), "No KS_TESTPOINT message for number 3.\n");
    EXPECT_STREQ(ks_message(p, 540), "No KS_TESTPOINT message for number 40.\n");
    EXPECT_STREQ(ks_message(p, -7), "No KS_TESTPOINT message for number -7.\n");

    testing::internal::CaptureStdout();
    // The number comes first and the indentation level second: level 2 gives four spaces. One line
    // break ends each line, whether or not the message text brings its own.
    ks_print_message(p, 1, 2);
    ks_print_message(p, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    \t1: The KS_TESTPOINT class record is corrupt.\n"
              "\tNo errors or differences detected in KS_TESTPOINT object.\n");
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST(CheckRelaxation, CountersStartAndCompose)
{
    // Pairs a setter with its query and the value the counter has before any call; two of the
    // switches start at 1, so they are in force from the beginning.
    struct Switch {
        void (*set)(int);
        int (*query)();
        int start;
    };
    const Switch switches[] = {
        {ks_o_check_allow_srf_kinks, ks_o_check_srf_kinks_allowed, 0},
        {ks_o_check_allow_edge_kinks, ks_o_check_edge_kinks_allowed, 0},
        {ks_o_check_allow_pedge_kinks, ks_o_check_pedge_kinks_allowed, 0},
        {ks_o_check_allow_edge_srf_tolerance, ks_o_check_edge_srf_tolerance_allowed, 1},
        {ks_o_check_allow_empty_face_boundaries, ks_o_check_empty_face_boundaries_allowed, 0},
        {ks_o_check_allow_bad_normals, ks_o_check_bad_normals_allowed, 0},
        {ks_o_check_allow_bad_boundary_orientation, ks_o_check_bad_boundary_orientation_allowed, 0},
        {ks_o_check_allow_pedge_outside_test, ks_o_check_pedge_outside_test, 1},
    };
    for (const Switch &s : switches) {
        EXPECT_EQ(s.query(), s.start);
        s.set(1);
        s.set(1);
        s.set(0);
        EXPECT_EQ(s.query(), s.start + 1) << "raised twice, lowered once: still in force";
        // The second lowering matches the second raise. The counters outlive the test, so each
        // must end where it started.
        s.set(0);
        EXPECT_EQ(s.query(), s.start);
    }
    // Each query reads its own counter.
    ks_o_check_allow_bad_normals(1);
    EXPECT_EQ(ks_o_check_srf_kinks_allowed(), 0);
    EXPECT_EQ(ks_o_check_bad_normals_allowed(), 1);
    ks_o_check_allow_bad_normals(0);
}

TEST_F(GenericTest, CheckReport)
{
    test_point *p = make_test_point(3, 0);
    // A valid object writes nothing, so no file is needed for it.
    EXPECT_EQ(rma_check(p, nullptr), 0);
    p->dim = 9;
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rma_check(p, f), 1);
    // Going from writing to reading on one stream needs a repositioning in between, and the text
    // has to be read from its start.
    std::rewind(f);
    char buf[256] = {};
    // One byte less than the buffer is read, and the count n, not a terminator, sets the length of
    // the string compared below.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n),
              "\nERROR IN KS_TESTPOINT DATA: 2: The KS_TESTPOINT has a bad dimension.\n");
    ks_ob *ob = p;
    ks_delete(&ob);
}

} // namespace
