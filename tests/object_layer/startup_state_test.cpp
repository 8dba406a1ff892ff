// The object layer's process-wide state as a freshly loaded library has it:
// no compact surface registered (the generic evaluator goes through the
// class records) and no shared records alive.  Checked in a process of its
// own, started anew, so that no other test has touched the state before.

#include <gtest/gtest.h>

#include <cstdlib>

#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_registration.h"
#include "object_layer/handles/shared_handles.h"
#include "topology_fixtures.h"

namespace {

// 0 when the state is as loaded, else the number of the first difference.
int state_at_load()
{
    const zmKS::ks_eval2_compact_surfaces reg = zmKS::ks_eval2_compact_srf_get(false);
    if (reg.srf1 || reg.srf2 || reg.csrf1 || reg.csrf2 || reg.ctx1 || reg.ctx2)
        return 1;
    if (zmKS::number_of_active_ks_entities() != 0)
        return 2;
    // The plane (u, v, 0) through the generic evaluator.
    ks_surface *srf = topotest::plane(0.0, 2.0, 0.0, 3.0);
    double P[3], Su[3], Sv[3];
    double *out[3] = {P, Su, Sv};
    const int r = ks_eval2_n(0.5, 1.25, srf, 1, 1, out);
    ks_ob *ob = srf;
    ks_delete(&ob);
    if (r != 0)
        return 3;
    if (P[0] != 0.5 || P[1] != 1.25 || P[2] != 0.0 || Su[0] != 1.0 || Su[1] != 0.0 || Sv[1] != 1.0 ||
        Sv[0] != 0.0)
        return 4;
    return 0;
}

} // namespace

TEST(ObjectLayerStartUpDeathTest, FreshProcessStartsWithEmptyRegistration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(state_at_load()), ::testing::ExitedWithCode(0), "");
}
