// Iso-parameter lists of the initial grid and the crease tests behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "tessellate/face/tss_crease.h"
#include "tessellate/face/tss_iso_lists.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"

namespace {

// A fetched setup, returned at the end of scope.
struct TssSetup {
    ks_tss_setup *s = ks_tss_fetch_setup();
    ~TssSetup() { ks_tss_return_setup(&s); }
    ks_tss_setup *operator->() { return s; }
};

// The list of one direction; rc is the answer.
struct IsoList {
    int rc = 0;
    std::vector<double> values;
    int alloc = 0;
};

IsoList iso_list(ks_surface *srf, ks_tss_setup *setup, int dir)
{
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(srf), &ctx);
    double *list = nullptr;
    int count = -1, alloc = -1;
    IsoList out;
    out.rc = ks_tss_get_iso_list(&ctx, setup, dir, &list, &count, &alloc);
    if (list)
        out.values.assign(list, list + count);
    out.alloc = alloc;
    if (list)
        ks_dal_mem(reinterpret_cast<void **>(&list), sizeof(double) * alloc);
    return out;
}

void expect_values(const std::vector<double> &got, const std::vector<double> &want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << i;
}

// A bicubic strip over [0, 1] x [0, 1], flat on the first half and bent
// up by `angle` degrees on the second, with an interior u knot 0.5 of the
// given multiplicity (2 or 3).
SurfacePtr kinked_strip(int multiplicity, double angle)
{
    std::vector<double> uk = {0, 0, 0};
    for (int i = 0; i < multiplicity; ++i)
        uk.push_back(0.5);
    uk.insert(uk.end(), {1, 1, 1});
    const int ncols = static_cast<int>(uk.size()) - 3 + 1;
    const double a = angle * M_PI / 180.0;
    // Columns along x up to the middle column, then turned up.
    const int mid = ncols / 2;
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < ncols; ++i) {
            double x = i <= mid ? i : mid + (i - mid) * std::cos(a);
            double z = i <= mid ? 0.0 : (i - mid) * std::sin(a);
            pts.insert(pts.end(), {x, double(j), z});
        }
    return srftest::surface(3, 3, 1, uk, {0, 1}, pts);
}

// A bilinear strip of two u spans [0, 1], [1, 2] whose first span is 1
// long in x and second `second` long.
SurfacePtr two_speed_strip(double second)
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (double x : {0.0, 1.0, 1.0 + second})
            pts.insert(pts.end(), {x, double(j), 0.0});
    return srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1}, pts);
}

} // namespace

TEST(TssIsoList, PerSpanCountHoldsEveryKnot)
{
    // Three u spans, two values per span, and the domain end.
    SurfacePtr s = srftest::unit_grid(3, 1);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 3, 2, 0, 2, 2, 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(u.rc, 0);
    expect_values(u.values, {0, 0.5, 1, 1.5, 2, 2.5, 3}, 0.0);
    IsoList v = iso_list(s.get(), st.s, 1);
    expect_values(v.values, {0, 1}, 0.0);
}

TEST(TssIsoList, UniformInParameterAndPoles)
{
    // One u interval from a count of 1; three values where both sides of
    // the direction are poles (the sphere's v sides), not in the other.
    SurfacePtr plane = srftest::unit_grid(1, 1);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 2, 1, 0, 2, 1, 0);
    expect_values(iso_list(plane.get(), st.s, 0).values, {0, 1}, 0.0);
    SurfacePtr sphere = anasrf::sphere();
    ASSERT_EQ(sphere->polev, 3);
    expect_values(iso_list(sphere.get(), st.s, 0).values, {0, 1}, 0.0);
    expect_values(iso_list(sphere.get(), st.s, 1).values, {0, 0.5, 1}, 1e-15);
    // A larger count is uniform in parameter.
    ks_tss_setup_ini_mesh_isoparam(st.s, 2, 5, 0, 2, 2, 0);
    expect_values(iso_list(plane.get(), st.s, 0).values, {0, 0.25, 0.5, 0.75, 1}, 1e-15);
}

TEST(TssIsoList, ArcLengthPlacement)
{
    // x = u^2 along u: arc length is u^2, so uniform arc length puts the
    // values at sqrt(k / 4).
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (double x : {0.0, 0.0, 1.0})
            pts.insert(pts.end(), {x, double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 1, 5, 0, 2, 2, 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(u.rc, 0);
    expect_values(u.values, {0, 0.5, std::sqrt(0.5), std::sqrt(0.75), 1}, 5e-3);
    EXPECT_EQ(u.values.front(), 0.0);
    EXPECT_EQ(u.values.back(), 1.0);
}

TEST(TssIsoList, BySpacingInModelSpace)
{
    // A strip 10 long in u: spacing 1.5 gives int(10 / 1.5) = 6 values,
    // uniform in arc length; a spacing of 0 gives 3.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (double x : {0.0, 10.0})
            pts.insert(pts.end(), {x, double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
    ks_tss_obp ctx;
    ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
    EXPECT_NEAR(ks_tss_avg_iso_length(&ctx, 0), 10.0, 1e-12);
    EXPECT_NEAR(ks_tss_avg_iso_length(&ctx, 1), 1.0, 1e-12);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 0, 0, 1.5, 0, 0, 0.0);
    expect_values(iso_list(s.get(), st.s, 0).values, {0, 0.2, 0.4, 0.6, 0.8, 1}, 1e-12);
    expect_values(iso_list(s.get(), st.s, 1).values, {0, 0.5, 1}, 1e-12);
}

TEST(TssIsoList, TripleKnotCreaseBecomesAForcedIso)
{
    SurfacePtr s = kinked_strip(3, 10.0);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 2, 4, 0, 2, 2, 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(u.rc, 0);
    ASSERT_EQ(st->num_forced_u_isos, 1);
    EXPECT_EQ(st->u_isos[0], 0.5);
    EXPECT_EQ(st->num_forced_v_isos, 0);
    expect_values(u.values, {0, 1.0 / 3, 0.5, 2.0 / 3, 1}, 1e-15);
    // A second call finds the same crease and keeps one forced iso.
    iso_list(s.get(), st.s, 0);
    EXPECT_EQ(st->num_forced_u_isos, 1);
    // The crease tests by node and by value.
    ks_snode *n = s->node0;
    while (*n->u != 0.5)
        n = n->unext;
    while (n->unext && n->unext->u == n->u)
        n = n->unext;
    EXPECT_EQ(ks_tss_q_no_crease_at_node(s.get(), n, 0), 0);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.5), 0);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.5 + 0.5 * KS_tol_knot), 0);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.4), 1);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.0), 1);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 1, 0.5), 1);
}

TEST(TssIsoList, CreaseAcrossVIsFoundInV)
{
    // The kinked strip with u and v exchanged.
    SurfacePtr k = kinked_strip(3, 10.0);
    std::vector<double> pts;
    const int ncols = static_cast<int>(srftest::u_knots(k.get()).size()) - 3 + 1;
    for (int i = 0; i < ncols; ++i)
        for (int j = 0; j < 2; ++j) {
            const double *P = srftest::control_point(k.get(), i, j);
            pts.insert(pts.end(), {P[1], P[0], P[2]});
        }
    SurfacePtr s = srftest::surface(3, 1, 3, {0, 1}, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, pts);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 2, 2, 0, 2, 2, 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(st->num_forced_u_isos, 0);
    expect_values(u.values, {0, 1}, 0.0);
    IsoList v = iso_list(s.get(), st.s, 1);
    ASSERT_EQ(st->num_forced_v_isos, 1);
    EXPECT_EQ(st->v_isos[0], 0.5);
    expect_values(v.values, {0, 0.5, 1}, 0.0);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 1, 0.5), 0);
    EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.5), 1);
}

TEST(TssIsoList, NoForcedIsoWithoutACrease)
{
    struct Case {
        int multiplicity;
        double angle;
    } cases[] = {{2, 10.0}, {3, 0.3}, {3, 0.0}};
    for (const Case &c : cases) {
        SurfacePtr s = kinked_strip(c.multiplicity, c.angle);
        TssSetup st;
        ks_tss_setup_ini_mesh_isoparam(st.s, 2, 2, 0, 2, 2, 0);
        IsoList u = iso_list(s.get(), st.s, 0);
        EXPECT_EQ(u.rc, 0);
        EXPECT_EQ(st->num_forced_u_isos, 0) << c.multiplicity << " " << c.angle;
        expect_values(u.values, {0, 1}, 0.0);
        EXPECT_EQ(ks_tss_q_no_crease_at_value(s.get(), 0, 0.5), 1);
    }
}

TEST(TssIsoList, SpeedJumpNeedsAToleranceCriterion)
{
    struct Case {
        double second;
        bool ftol, chord, per_span;
        int forced;
    } cases[] = {
        {150.0, true, false, false, 1},  // 150-fold with ftol: the knot
        {150.0, false, true, false, 1},  // the chord ratio counts too
        {150.0, false, false, false, 0}, // no criterion: nothing
        {1.0 / 150, true, false, false, 1}, // slower second span
        {99.0, true, false, false, 0},   // below a factor 100
        {150.0, true, false, true, 0},   // per-span lists skip the search
    };
    for (const Case &c : cases) {
        SurfacePtr s = two_speed_strip(c.second);
        TssSetup st;
        ks_tss_setup_ini_mesh_isoparam(st.s, c.per_span ? 3 : 2, 2, 0, 2, 2, 0);
        if (c.ftol)
            ks_tss_setup_subd_crit_ftol(st.s, 0.01);
        if (c.chord)
            ks_tss_setup_subd_crit_chord_height_ratio(st.s, 0.1);
        IsoList u = iso_list(s.get(), st.s, 0);
        EXPECT_EQ(u.rc, 0);
        ASSERT_EQ(st->num_forced_u_isos, c.forced) << c.second;
        if (c.forced) {
            EXPECT_EQ(st->u_isos[0], 1.0);
            expect_values(u.values, {0, 1, 2}, 0.0);
        }
    }
}

TEST(TssIsoList, ForcedIsosMerge)
{
    SurfacePtr s = srftest::unit_grid(1, 1);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 2, 5, 0, 2, 2, 0);
    // Outside the domain or on its ends: ignored; an existing value: kept
    // once; a new value: added in order; two forced isos close together:
    // both stay.
    double forced[] = {-0.5, 0.0, 1.0 + 1e-12, 1.5, 0.25, 0.6, 0.61};
    ASSERT_EQ(ks_tss_setup_forced_u_isos(st.s, 7, forced), 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(u.rc, 0);
    expect_values(u.values, {0, 0.25, 0.5, 0.6, 0.61, 0.75, 1}, 0.0);
    EXPECT_GE(u.alloc, 7);
    EXPECT_EQ(ks_tss_q_value_in_list(0.61, u.values.data(), 7), 1);
    EXPECT_EQ(ks_tss_q_value_in_list(0.61 + 0.5 * KS_tol_knot, u.values.data(), 7), 1);
    EXPECT_EQ(ks_tss_q_value_in_list(0.62, u.values.data(), 7), 0);
    EXPECT_EQ(ks_tss_q_value_in_list(0.0, nullptr, 0), 0);
}

TEST(TssIsoList, UnknownTypeGivesAnEmptyList)
{
    SurfacePtr s = srftest::unit_grid(1, 1);
    TssSetup st;
    ks_tss_setup_ini_mesh_isoparam(st.s, 4, 2, 0, 2, 2, 0);
    IsoList u = iso_list(s.get(), st.s, 0);
    EXPECT_EQ(u.rc, 0);
    EXPECT_TRUE(u.values.empty());
}

TEST(TssIsoList, RefusedAllocationsGiveNoList)
{
    // The crease adds a forced iso, the speed comparison takes scratch, the
    // arc-length placement takes scratch: every allocation refused in turn.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool refused;
        {
            SurfacePtr s = kinked_strip(3, 10.0);
            ks_tss_setup *st = ks_tss_fetch_setup();
            ks_tss_setup_ini_mesh_isoparam(st, 1, 4, 0, 2, 2, 0);
            ks_tss_setup_subd_crit_ftol(st, 0.01);
            ks_tss_obp ctx;
            ks_tss_obp_init(reinterpret_cast<ks_ob *>(s.get()), &ctx);
            double *list = nullptr;
            int count = 0, alloc = 0;
            mem.fail_once(k);
            const int rc = ks_tss_get_iso_list(&ctx, st, 0, &list, &count, &alloc);
            refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_EQ(rc, -1) << k;
                EXPECT_EQ(list, nullptr) << k;
                EXPECT_EQ(count, 0) << k;
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(count, 5);
                EXPECT_EQ(st->num_forced_u_isos, 1);
            }
            if (list)
                ks_dal_mem(reinterpret_cast<void **>(&list), sizeof(double) * alloc);
            ks_tss_return_setup(&st);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}
