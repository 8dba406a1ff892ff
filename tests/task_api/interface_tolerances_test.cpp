// The tolerance states of the task-level and the simplified interface, the
// check switch, and the list utility of the task level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ks_test.h"
#include "object/model/startup.h"
#include "core/tolerance.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "simple_api/settings.h"
#include "task_api/common/result_lists.h"
#include "task_api/common/tolerances.h"

namespace {

// Checks that two interfaces each keep tolerance values of their own while writing to one shared
// set of kernel globals. The fixture reads the interface values and the globals before a test body
// and restores them afterwards, so a test may leave any accepted value behind. Within a test the
// calls build on each other, since whether a setter accepts a value can depend on what an earlier
// call stored. The last two tests stand outside the fixture: one tries the check switch in a child
// process, the other deletes lists under a counting allocator.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Puts both interfaces and the kernel globals back as the test found them.
class InterfaceTolerances : public ::testing::Test {
protected:
    double kfit = 0, kobj = 0, kknot = 0, sfit = 0, sobj = 0, sang = 0;
    // These initialisers run when the fixture object is constructed, which gtest does afresh for
    // each test, so they hold the globals as they were before SetUp and the test body.
    double dist = KS_tol_dist, dist2 = KS_tol_dist2, dist10 = KS_tol_dist10;
    double parall = KS_tol_parall, ortho = KS_tol_ortho, ortho2 = KS_tol_ortho2;
    void SetUp() override
    {
        KSI_getFittingTolerance(&kfit);
        KSI_getObjectTolerance(&kobj);
        KSI_getKnotTolerance(&kknot);
        Ks_get_fitting_tolerance(&sfit);
        Ks_get_object_tolerance(&sobj);
        Ks_get_angle_tolerance(&sang);
    }
    void TearDown() override
    {
        // Force is needed here and on the next line because a test may have left a fitting
        // tolerance that the saved object tolerance would exceed, or the other way round.
        ASSERT_EQ(KSI_setObjectTolerance(kobj, 1), 0);
        ASSERT_EQ(KSI_setFittingTolerance(kfit, 1), 0);
        ASSERT_EQ(KSI_setKnotTolerance(kknot), 0);
        // The simplified setters have no force argument, so the order matters. Raising the fitting
        // tolerance to 1.0 first makes room for the saved object tolerance; the saved fitting
        // tolerance then goes back last, when it is compared with the right object value.
        ASSERT_EQ(Ks_set_fitting_tolerance(1.0), 0);
        ASSERT_EQ(Ks_set_object_tolerance(sobj), 0);
        ASSERT_EQ(Ks_set_fitting_tolerance(sfit), 0);
        ASSERT_EQ(Ks_set_angle_tolerance(sang), 0);
        // The globals must come after the setters, because the object and angle setters write to
        // them as well.
        KS_tol_dist = dist, KS_tol_dist2 = dist2, KS_tol_dist10 = dist10;
        KS_tol_parall = parall, KS_tol_ortho = ortho, KS_tol_ortho2 = ortho2;
    }
};

TEST_F(InterfaceTolerances, ValuesFromLoadAndKernelAgreementAfterStartUp)
{
    // Nothing in this executable sets them before this suite runs; start-up
    // does not touch them.
    ASSERT_EQ(ks_init(), 0);
    double x = 0;
    EXPECT_EQ(KSI_getFittingTolerance(&x), 0);
    EXPECT_EQ(x, 0.01);
    EXPECT_EQ(KSI_getObjectTolerance(&x), 0);
    EXPECT_EQ(x, 0.001);
    EXPECT_EQ(KSI_getDistanceTolerance(&x), 0);
    EXPECT_EQ(x, 1e-6);
    EXPECT_EQ(KSI_getKnotTolerance(&x), 0);
    EXPECT_EQ(x, 1e-10);
    EXPECT_EQ(KSI_getAngleTolerance(&x), 0);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(Ks_get_fitting_tolerance(&x), 0);
    EXPECT_EQ(x, 0.01);
    EXPECT_EQ(Ks_get_object_tolerance(&x), 0);
    EXPECT_EQ(x, 0.001);
    EXPECT_EQ(Ks_get_angle_tolerance(&x), 0);
    EXPECT_EQ(x, 0.5);
    // The kernel's own defaults are what the two object and angle values
    // stand for.
    EXPECT_EQ(KS_tol_dist, 1e-6);
    // The factor is pi/180, so the expected value is the sine of half a degree, about 0.0087.
    EXPECT_NEAR(KS_tol_ortho, std::sin(0.5 * 0.017453292519943295), 1e-16);
    // Getters refuse a null out.
    EXPECT_EQ(KSI_getFittingTolerance(nullptr), -1);
    EXPECT_EQ(KSI_getObjectTolerance(nullptr), -1);
    EXPECT_EQ(KSI_getDistanceTolerance(nullptr), -1);
    EXPECT_EQ(KSI_getKnotTolerance(nullptr), -1);
    EXPECT_EQ(KSI_getAngleTolerance(nullptr), -1);
    EXPECT_EQ(Ks_get_fitting_tolerance(nullptr), -1);
    EXPECT_EQ(Ks_get_object_tolerance(nullptr), -1);
    EXPECT_EQ(Ks_get_angle_tolerance(nullptr), -1);
}

TEST_F(InterfaceTolerances, TheKernelFollowsWhicheverObjectSetterRanLast)
{
    // 0.01 equals the current fitting tolerance and is accepted without force. The kernel distance
    // becomes a thousandth of it, 1e-5, with its square 1e-10 and its tenfold 1e-4 kept in step.
    EXPECT_EQ(KSI_setObjectTolerance(0.01, 0), 0);
    EXPECT_DOUBLE_EQ(KS_tol_dist, 1e-5);
    EXPECT_DOUBLE_EQ(KS_tol_dist2, 1e-10);
    EXPECT_DOUBLE_EQ(KS_tol_dist10, 1e-4);
    double x = 0;
    // The task-level distance tolerance stays at 1e-6 although the kernel's is now 1e-5, so this
    // getter does not report the kernel global.
    KSI_getDistanceTolerance(&x);
    EXPECT_EQ(x, 1e-6);
    Ks_get_object_tolerance(&x);
    EXPECT_EQ(x, 0.001);
    EXPECT_EQ(Ks_set_object_tolerance(0.0001), 0);
    EXPECT_DOUBLE_EQ(KS_tol_dist, 1e-7);
    KSI_getObjectTolerance(&x);
    EXPECT_EQ(x, 0.01);
    // ks_init leaves the interfaces' values alone.
    ASSERT_EQ(ks_init(), 0);
    KSI_getObjectTolerance(&x);
    EXPECT_EQ(x, 0.01);
    Ks_get_object_tolerance(&x);
    EXPECT_EQ(x, 0.0001);
}

TEST_F(InterfaceTolerances, TaskLevelSettersAnswerTheirCodesAndChangeNothingOnRefusal)
{
    // Force lifts only the comparison with the fitting tolerance: 100 and 1e-5 are refused even
    // with force 1, while 0.02 gets -3 because it exceeds 0.01 with force 0. Minus infinity
    // answers -1, the code for too large, and not -2. The accepted 0.005 comes last so that the
    // refusals are compared with an unchanged state.
    struct Case {
        double tol;
        int force, want;
    } object_cases[] = {{100, 1, -1}, {1e-5, 1, -2}, {0.02, 0, -3}, {kNaN, 1, -1},
                        {kInf, 1, -1}, {-kInf, 1, -1}, {0.005, 0, 0}};
    for (const Case &c : object_cases) {
        const double before = KS_tol_dist;
        double obj0 = 0;
        KSI_getObjectTolerance(&obj0);
        EXPECT_EQ(KSI_setObjectTolerance(c.tol, c.force), c.want) << c.tol;
        if (c.want != 0) {
            double obj = 0;
            KSI_getObjectTolerance(&obj);
            EXPECT_EQ(obj, obj0) << c.tol;
            EXPECT_EQ(KS_tol_dist, before) << c.tol;
        }
    }
    // With force an object tolerance above the fitting tolerance is kept.
    EXPECT_EQ(KSI_setObjectTolerance(0.02, 1), 0);
    double x = 0;
    KSI_getFittingTolerance(&x);
    EXPECT_EQ(x, 0.01);
    // Back to 0.001, so that 0.0005 below lies under the object tolerance and needs force.
    ASSERT_EQ(KSI_setObjectTolerance(0.001, 1), 0);
    EXPECT_EQ(KSI_setFittingTolerance(0.0005, 0), -1);
    EXPECT_EQ(KSI_setFittingTolerance(0.0005, 1), 0);
    EXPECT_EQ(KSI_setFittingTolerance(0.0, 1), -1);
    EXPECT_EQ(KSI_setFittingTolerance(kNaN, 1), -1);
    KSI_getFittingTolerance(&x);
    EXPECT_EQ(x, 0.0005);
    // The task-level knot tolerance is a separate value: setting it leaves the kernel's global
    // alone. Its range excludes both ends, 0 and 0.001.
    const double knot = KS_tol_knot;
    EXPECT_EQ(KSI_setKnotTolerance(0.001), -1);
    EXPECT_EQ(KSI_setKnotTolerance(0.0009), 0);
    EXPECT_EQ(KS_tol_knot, knot);
    KSI_getKnotTolerance(&x);
    EXPECT_EQ(x, 0.0009);
    EXPECT_EQ(KSI_setKnotTolerance(0.0), -1);
    EXPECT_EQ(KSI_setKnotTolerance(-1e-12), -1);
    EXPECT_EQ(KSI_setKnotTolerance(kNaN), -1);
    KSI_getKnotTolerance(&x);
    EXPECT_EQ(x, 0.0009);
}

TEST_F(InterfaceTolerances, SimplifiedSettersAnswerTheirCodes)
{
    // Fitting: equal to the object tolerance is accepted, below is not.
    EXPECT_EQ(Ks_set_fitting_tolerance(0.001), 0);
    EXPECT_EQ(Ks_set_fitting_tolerance(0.000999), -1);
    // NaN compares false with every number, so a plain "smaller than" test would let it through.
    EXPECT_EQ(Ks_set_fitting_tolerance(kNaN), -1);
    EXPECT_EQ(Ks_set_fitting_tolerance(0.01), 0);
    const double dist0 = KS_tol_dist;
    EXPECT_EQ(Ks_set_object_tolerance(100), -1);
    EXPECT_EQ(Ks_set_object_tolerance(1e-5), -2);
    EXPECT_EQ(Ks_set_object_tolerance(0.05), -3);
    EXPECT_EQ(Ks_set_object_tolerance(kInf), -1);
    EXPECT_EQ(Ks_set_object_tolerance(kNaN), -1);
    EXPECT_EQ(KS_tol_dist, dist0);
    // Both ends of the range, 0.001 and 5 degrees, are accepted; above it the answer is -1, below
    // it -2.
    EXPECT_EQ(Ks_set_angle_tolerance(5), 0);
    EXPECT_EQ(Ks_set_angle_tolerance(0.001), 0);
    EXPECT_EQ(Ks_set_angle_tolerance(5.01), -1);
    EXPECT_EQ(Ks_set_angle_tolerance(0.0009), -2);
    EXPECT_EQ(Ks_set_angle_tolerance(kNaN), -1);
    EXPECT_EQ(Ks_set_angle_tolerance(1), 0);
    // One degree in radians. The angle setter stores its sine for orthogonality, its cosine for
    // parallelism and the squared sine in the third global.
    const double r = 0.017453292519943295;
    EXPECT_DOUBLE_EQ(KS_tol_ortho, std::sin(r));
    EXPECT_DOUBLE_EQ(KS_tol_parall, std::cos(r));
    EXPECT_DOUBLE_EQ(KS_tol_ortho2, std::sin(r) * std::sin(r));
    double x = 0;
    Ks_get_angle_tolerance(&x);
    EXPECT_EQ(x, 1.0);
}

// Checking can only be turned off, once for the whole process: the switch
// is tried in a child process so that this one keeps checking.
TEST(InterfaceCheckSwitch, OnFromLoadOffForGood)
{
    EXPECT_EQ(Ks_get_check_status(), 1);
    // The second call to disable must leave the status at 0, which shows that it does not toggle.
    // The child reports through its exit code, as a failed expectation there would not reach this
    // process.
    EXPECT_EXIT(
        {
            Ks_disable_check();
            const int once = Ks_get_check_status();
            Ks_disable_check();
            std::exit(once == 0 && Ks_get_check_status() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Ks_get_check_status(), 1);
}

TEST(TaskLevelLists, DeleteListAndObjectsFreesEveryRecordOnce)
{
    // Declared before the list and the points, so that the live count covers them all and zero
    // means nothing was left behind.
    KsCountingMemory mem;
    ks_list *list = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ASSERT_NE(list, nullptr);
    ks_ob *a = ks_create(KS_POINT_ID), *b = ks_create(KS_POINT_ID), *c = ks_create(KS_POINT_ID);
    ASSERT_TRUE(a && b && c);
    ks_add_link(list, a, 0);
    ks_add_link(list, b, 0);
    ks_add_link(list, c, 0);
    // The same object twice, owned once: still freed once.
    ks_add_link(list, b, 1);
    EXPECT_EQ(KSI_deleteListAndObjects(&list), 0);
    // The caller's pointer is cleared, which is why the repeated call below answers -1 instead of
    // touching freed memory.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(KSI_deleteListAndObjects(&list), -1);
    EXPECT_EQ(KSI_deleteListAndObjects(nullptr), -1);
    // When the sorting array is refused, every member still goes once.
    ks_list *l2 = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_ob *d = ks_create(KS_POINT_ID);
    ks_add_link(l2, d, 0);
    ks_add_link(l2, d, 0);
    // Refuses the very next allocation. As d is linked twice, the path without the array must
    // still recognise the duplicate, and the call still answers 0.
    mem.fail_once(0);
    EXPECT_EQ(KSI_deleteListAndObjects(&l2), 0);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
