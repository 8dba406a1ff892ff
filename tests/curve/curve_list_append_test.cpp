// Appending curves to a curve list.
#include <gtest/gtest.h>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

ks_curve *segment(double y)
{
    // The height y tells the segments apart.
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, clamped_spline(1, {0, 1}, {{0, y}, {1, y}}));
    return c;
}

// The pointer is passed by value, so the caller's variable is not cleared and must not be used
// afterwards.
void del(ks_crvs_list *l) { ks_delete(reinterpret_cast<ks_ob **>(&l)); }

TEST_F(BalancedMemoryTest, CurveListAppendGoesAtTheEndAndLeavesTheCursor)
{
    auto *l = static_cast<ks_crvs_list *>(ks_create(KS_CRVS_LIST_ID));
    ks_curve *a = segment(0), *b = segment(1), *c = segment(2);
    ks_crvl_app_crv(l, a);
    EXPECT_EQ(l->n, 1);
    EXPECT_EQ(l->crvs0->crv, a);
    // The cursor stays null even for the first cell. It is then set by hand, so the next two
    // appends show that a cursor in use is not moved either.
    EXPECT_EQ(l->crvs, nullptr);
    l->crvs = l->crvs0;
    ks_crvl_app_crv(l, b);
    ks_crvl_app_crv(l, c);
    EXPECT_EQ(l->n, 3);
    EXPECT_EQ(l->crvs, l->crvs0);
    EXPECT_EQ(l->crvs0->next->crv, b);
    EXPECT_EQ(l->crvs0->next->next->crv, c);
    EXPECT_EQ(l->crvs0->next->next->prev, l->crvs0->next);
    EXPECT_EQ(l->crvs0->next->next->next, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    ks_crvl_app_crv(nullptr, a);
    ks_crvl_app_crv(l, nullptr);
    EXPECT_EQ(l->n, 3);

    // Refused: nothing changes and the curve stays with the caller.
    ks_curve *d = segment(3);
    mem.refuse_allocations(true);
    ks_crvl_app_crv(l, d);
    mem.refuse_allocations(false);
    EXPECT_EQ(l->n, 3);
    EXPECT_EQ(ks_check(l), 0);
    // The refused curve is freed here because the list never took it. The curves a, b and c are
    // not freed one by one: they go with the list.
    ks_db_crv(&d);
    del(l);
}

} // namespace
