// Trimming splines and curves at parameters that are not finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CurveTrim : BalancedMemoryTest {};

// Parameter pairs of which at least one is not finite: each against the
// domain [0, 1] of the spline and [0, 3] of the curve, with the finite
// partner inside, at an end or outside.
struct Pair {
    double t0, t1;
};
const std::vector<Pair> kNonFinite = {
    {kNaN, 0.7}, {0.3, kNaN}, {kNaN, kNaN}, {-kInf, 0.7}, {0.3, kInf},  {-kInf, kInf},
    {kInf, 0.7}, {0.3, -kInf}, {kInf, -kInf}, {kNaN, kInf}, {-kInf, kNaN}, {kNaN, 5.0},
    {-5.0, kNaN}, {kInf, kInf}, {-kInf, -kInf},
};

// A curve of three splines over [0, 1], [1, 2] and [2, 3].
ks_curve *three_pieces()
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    ks_crv_app_bs(c, make_spline(2, 3, {1, 1, 1, 1.5, 2, 2, 2},
                                 {{1, 1}, {1.3, 2}, {1.5, 0}, {1.7, -1}, {2, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {2, 3}, {{2, 0}, {3, 2}}));
    return c;
}

TEST_F(CurveTrim, SplineRefusesParametersThatAreNotFinite)
{
    // An open quadratic and a periodic one (form 2: its division wraps the
    // parameter by whole periods).
    ks_spline *open = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 2}, {2, -1}, {3, 0}});
    ks_spline *periodic = make_spline(2, 2, 0, 2, {-1.0 / 3, 0, 1.0 / 3, 2.0 / 3, 1, 4.0 / 3},
                                      {0, 0, 1, 0, 1, 1, 0, 0, 1, 0});
    for (ks_spline *bs : {open, periodic}) {
        const std::vector<double> knots = spline_knots(bs);
        for (const Pair &p : kNonFinite) {
            ks_spline *r = ks_bs_trim(p.t0, p.t1, bs);
            EXPECT_EQ(r, nullptr) << p.t0 << " " << p.t1 << " form " << bs->form;
            if (r)
                ks_db_bs(&r);
        }
        // The spline asked about is as it was.
        EXPECT_EQ(spline_knots(bs), knots);
        // Finite parameters around the same places still cut.
        ks_spline *piece = ks_bs_trim(0.3, 0.7, bs);
        ASSERT_NE(piece, nullptr);
        EXPECT_DOUBLE_EQ(*piece->node0->t, 0.3);
        EXPECT_DOUBLE_EQ(*piece->noden->t, 0.7);
        double P[2], Q[2];
        ASSERT_GE(ks_eval1_0(0.5, bs, P), 0);
        ASSERT_GE(ks_eval1_0(0.5, piece, Q), 0);
        EXPECT_NEAR(P[0], Q[0], 1e-12);
        EXPECT_NEAR(P[1], Q[1], 1e-12);
        ks_db_bs(&piece);
    }
    ks_db_bs(&open);
    ks_db_bs(&periodic);
}

TEST_F(CurveTrim, CurveRefusesParametersThatAreNotFinite)
{
    ks_curve *crv = three_pieces();
    for (const Pair &p : kNonFinite) {
        ks_curve *r = ks_crv_trim(crv, p.t0, p.t1);
        EXPECT_EQ(r, nullptr) << p.t0 << " " << p.t1;
        if (r)
            ks_db_crv(&r);
    }
    EXPECT_EQ(crv->nbs, 3);
    double dom[2];
    ASSERT_EQ(ks_dom_def_crv(crv, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 3.0);
    // A finite start before the domain is still moved onto it.
    ks_curve *piece = ks_crv_trim(crv, -5.0, 1.5);
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(ks_dom_def_crv(piece, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 1.5);
    ks_db_crv(&piece);
    ks_db_crv(&crv);
}

} // namespace
