// Lenient object checks: the findings each object type forgives, the ones
// it passes on, and the relaxation counters and the spline G1 switch left as
// they were on every path.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ks_test.h"
#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object_layer/checks/lenient_checks.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "object/topology/tedge_accessors.h"
#include "topology_fixtures.h"

namespace {

// The six relaxation counters and the G1 switch.
std::array<int, 7> relax_state()
{
    return {ks_o_check_srf_kinks_allowed(),           ks_o_check_edge_kinks_allowed(),
            ks_o_check_pedge_kinks_allowed(),         ks_o_check_edge_srf_tolerance_allowed(),
            ks_o_check_empty_face_boundaries_allowed(), ks_o_check_bad_normals_allowed(),
            ks__bs_G1_check_on()};
}

// A cubic through four points scaled by s.
ks_spline *cubic(double s, int form)
{
    ks_spline *bs = clamped_spline(3, {0, 1}, {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}});
    bs->form = form;
    return bs;
}

// A closed cubic loop scaled by s (first and last points equal).
ks_spline *loop(double s, int form)
{
    ks_spline *bs = clamped_spline(3, {0, 1}, {{0, 0, 0}, {s, -s, 0}, {s, s, 0}, {0, 0, 0}});
    bs->form = form;
    return bs;
}

} // namespace

TEST(LenientChecks, SplineFormFindingsForgivenOnlyWhereTheyMeanNothing)
{
    KsCountingMemory mem;
    struct Case {
        const char *name;
        ks_spline *bs;
        int lenient;
    };
    Case cases[] = {
        {"tiny closed loop claimed closed", loop(1e-8, 1), 0},
        {"closed loop claimed open", loop(1.0, 0), 0},
        {"open curve claimed closed", cubic(1.0, 1), 27},
        {"open curve claimed periodic", cubic(1.0, 2), 27},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel finds a wrong form flag in each.
        const int strict = ks_check(c.bs);
        EXPECT_EQ(strict, 27);
        const std::array<int, 7> before = relax_state();
        EXPECT_EQ(zmKS::ks_check(c.bs), c.lenient) << "kernel check: " << strict;
        EXPECT_EQ(relax_state(), before);
        ks_db_bs(&c.bs);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(LenientChecks, PolylineEdgeKinkForgiven)
{
    KsCountingMemory mem;
    // The bottom and right sides of the unit square as one trimming edge of
    // degree-1 splines with a corner at (1, 0).
    ks_tedge *te0 = ks_bld_te(nullptr, nullptr, nullptr,
                              topotest::spline_curve(1, {0.0, 1.0, 2.0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 0.0, 0, -1, 1,
                              topotest::spline_curve(1, {0.0, 1.0, 2.0}, {{0, 0}, {1, 0}, {1, 1}}), 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, topotest::line({1, 1, 0}, {0, 1, 0}), 0.0, 0, -1, 1,
              topotest::line({1, 1}, {0, 1}), 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, topotest::line({0, 1, 0}, {0, 0, 0}), 0.0, 0, -1, 1,
              topotest::line({0, 1}, {0, 0}), 0.0, nullptr);
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te0);
    // The kernel finds the kink, and the loop's bad edge because of it.
    const int strict = ks_check(te0);
    EXPECT_EQ(strict, 35);
    EXPECT_EQ(ks_check(face->ob), 2);
    const std::array<int, 7> before = relax_state();
    EXPECT_EQ(zmKS::ks_check(te0), 0) << "kernel check: " << strict;
    EXPECT_EQ(zmKS::ks_check(face->ob), 0);
    EXPECT_EQ(zmKS::ks_check(face), 0);
    EXPECT_EQ(relax_state(), before);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

// The kernel's own edge check, with kinks allowed, checks the 3-D curve
// with the spline G1 rule off: afterwards the switch is what the host had,
// not simply on.
TEST(LenientChecks, KernelEdgeCheckKeepsTheHostsG1Switch)
{
    KsCountingMemory mem;
    ks_tedge *te0 = ks_bld_te(nullptr, nullptr, nullptr,
                              topotest::spline_curve(1, {0.0, 1.0, 2.0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 0.0, 0, -1, 1,
                              topotest::spline_curve(1, {0.0, 1.0, 2.0}, {{0, 0}, {1, 0}, {1, 1}}), 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, topotest::line({1, 1, 0}, {0, 1, 0}), 0.0, 0, -1, 1,
              topotest::line({1, 1}, {0, 1}), 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, topotest::line({0, 1, 0}, {0, 0, 0}), 0.0, 0, -1, 1,
              topotest::line({0, 1}, {0, 0}), 0.0, nullptr);
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te0);
    ks_o_check_allow_edge_kinks(1);
    for (const int host_on : {0, 1}) {
        if (host_on)
            ks_o_check_bs_G1_on();
        else
            ks_o_check_bs_G1_off();
        ks_check(te0);
        EXPECT_EQ(ks__bs_G1_check_on(), host_on);
    }
    ks_o_check_allow_edge_kinks(0);
    ks_o_check_bs_G1_on();
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(LenientChecks, EveryOverloadRestoresTheRelaxationsOnEveryPath)
{
    KsCountingMemory mem;
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    ks_face *f = box.faces[0];
    ks_tedge *te = f->ob->te0;
    ks_curve *crv = ks_edge_of_te(te);
    for (int g1 : {1, 0}) {
        SCOPED_TRACE(g1 ? "G1 rule on" : "G1 rule off by the host");
        if (!g1)
            ks_o_check_bs_G1_off();
        const std::array<int, 7> before = relax_state();
        // Passing objects, null objects (negative codes) alike.
        EXPECT_EQ(zmKS::ks_check(box.shell), 0);
        EXPECT_EQ(zmKS::ks_check(f), 0);
        EXPECT_EQ(zmKS::ks_check(f->ob), 0);
        EXPECT_EQ(zmKS::ks_check(te), 0);
        EXPECT_EQ(zmKS::ks_check(f->srf), 0);
        EXPECT_EQ(zmKS::ks_check(crv), 0);
        EXPECT_EQ(zmKS::ks_check(crv->bs0), 0);
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_shell *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_face *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_boundary *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_tedge *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_surface *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_curve *>(nullptr)), ks_check(nullptr));
        EXPECT_EQ(zmKS::ks_check(static_cast<ks_spline *>(nullptr)), ks_check(nullptr));
        EXPECT_LT(ks_check(nullptr), 0);
        EXPECT_EQ(relax_state(), before);
        ks_o_check_bs_G1_on();
    }
}

TEST(LenientChecks, FindingsNotOnTheListArePassedOn)
{
    KsCountingMemory mem;
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    ks_face *f = box.faces[0];
    ks_tedge *te = f->ob->te0;
    // A p-curve that leaves the face's surface domain far behind.
    double *P = te->pedge->bs0->node0->Pw;
    const double saved = P[0];
    P[0] = 50.0;
    ks_boxdel(te->pedge->bs0);
    ks_boxdel(te->pedge);
    const int strict_te = ks_check(te);
    ASSERT_NE(strict_te, 0);
    const int lenient_te = zmKS::ks_check(te);
    EXPECT_NE(lenient_te, 0);
    // The parents keep their own numbers when a child fails.
    const int strict_face = ks_check(f);
    EXPECT_NE(strict_face, 0);
    EXPECT_NE(zmKS::ks_check(f), 0);
    EXPECT_NE(zmKS::ks_check(f->ob), 0);
    P[0] = saved;
    ks_boxdel(te->pedge->bs0);
    ks_boxdel(te->pedge);
}
