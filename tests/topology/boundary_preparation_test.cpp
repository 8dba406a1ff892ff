// Boundary preparation: gap closing and monotone division of pedges, with
// the original geometry as the truth the pieces must reproduce.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/curve_eval.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"
#include "topology/boundary_preparation.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

void free_ring(ks_tedge *te0)
{
    ks_boundary *b = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    ks_ob *ob = b;
    ks_delete(&ob);
}

std::vector<double> point_at(ks_curve *c, double t)
{
    double P[2] = {0, 0};
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P);
    return {P[0], P[1]};
}

// Every spline of the curve has a control polygon monotone in u and in v.
bool all_monotone(const ks_curve *c)
{
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        const auto P = control_points(bs);
        for (int k = 0; k < 2; ++k) {
            bool rise = false, fall = false;
            for (size_t j = 1; j < P.size(); ++j) {
                const double d = P[j][k] - P[j - 1][k];
                if (d > 1e-10)
                    rise = true;
                if (d < -1e-10)
                    fall = true;
            }
            if (rise && fall)
                return false;
        }
    }
    return true;
}

TEST(BoundaryPreparation, QuadraticBulgeDividedAtItsExtremum)
{
    ks_curve *pc = curve(2, 0.0, 1.0, {{0, 0}, {1, 2}, {2, 0}});
    std::vector<std::vector<double>> before;
    for (int i = 0; i <= 10; ++i)
        before.push_back(point_at(pc, i / 10.0));
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
    int err = 9;
    ks_tes_pre_bnd(te, te, nullptr, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(te->mono, 1);
    ASSERT_EQ(pc->nbs, 2);
    EXPECT_EQ(*pc->bs0->noden->t, 0.5);
    EXPECT_TRUE(all_monotone(pc));
    for (int i = 0; i <= 10; ++i) {
        const auto P = point_at(pc, i / 10.0);
        EXPECT_NEAR(P[0], before[i][0], 1e-14);
        EXPECT_NEAR(P[1], before[i][1], 1e-14);
    }
    free_ring(te);
}

TEST(BoundaryPreparation, LinearPolygonTurningOrFlatteningIsDivided)
{
    struct Case {
        std::vector<std::vector<double>> P;
        int pieces;
    } cases[] = {
        {{{0, 0}, {1, 1}, {0.5, 2}}, 2},         // u turns back at the vertex
        {{{0, 0}, {1, 0.5}, {2, 0.5}}, 2},       // v rising, then constant
        {{{0, 0}, {1, 1}, {2, 3}, {3, 3.5}}, 1}, // monotone: left alone
    };
    for (const Case &c : cases) {
        std::vector<double> breaks;
        for (size_t i = 0; i < c.P.size(); ++i)
            breaks.push_back(static_cast<double>(i));
        ks_curve *pc = spline_curve(1, breaks, c.P);
        ASSERT_NE(pc, nullptr);
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
        int err = 0;
        ks_tes_pre_bnd(te, te, nullptr, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(pc->nbs, c.pieces);
        EXPECT_TRUE(all_monotone(pc));
        free_ring(te);
    }
}

TEST(BoundaryPreparation, JointGapsClosed)
{
    // A's last leg is vertical (flat in u); B starts 5e-7 to the right: the
    // joint moves onto A's side, code 3.
    ks_tedge *A = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *B = ks_bld_te(nullptr, A, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({1 + 5e-7, 1}, {0, 1}), 0.0, nullptr);
    EXPECT_EQ(ks_tes_pe_g0(A, B, nullptr, 0), 3);
    EXPECT_EQ(control_points(B->pedge->bs0)[0][0], 1.0);
    EXPECT_EQ(control_points(A->pedge->bs0).back()[0], 1.0);
    EXPECT_EQ(ks_tes_pe_g0(A, B, nullptr, 0), 0) << "closed now";
    // A coordinate within 10 machine epsilons of zero becomes zero, and
    // tiny gaps get their codes.
    ks_tedge *C = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({0, 0}, {1e-17, 1}), 0.0, nullptr);
    ks_tedge *D = ks_bld_te(nullptr, C, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({0, 1 + 1e-12}, {2, 2}), 0.0, nullptr);
    EXPECT_EQ(ks_tes_pe_g0(C, D, nullptr, 0), 2);
    EXPECT_EQ(control_points(C->pedge->bs0).back()[0], 0.0);
    EXPECT_EQ(control_points(C->pedge->bs0).back()[1], control_points(D->pedge->bs0)[0][1]);
    EXPECT_EQ(ks_tes_pe_g0(nullptr, D, nullptr, 0), -1);
    // An inner joint without pedge.
    ks_tedge *E = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, nullptr, 0.0, nullptr);
    ks_tedge *F = ks_bld_te(nullptr, E, nullptr, nullptr, 0.0, 0, -1, 0, line({0, 0}, {1, 0}), 0.0,
                            nullptr);
    EXPECT_EQ(ks_tes_pe_g0(E, F, nullptr, 0), -2);
    int err = 0;
    {
        ErrorLog quiet;
        ks_tes_pre_bnd(E, F, nullptr, &err);
    }
    EXPECT_NE(err, 0);
    free_ring(A);
    free_ring(C);
    free_ring(E);
}

TEST(BoundaryPreparation, KnotMonotonyAcrossMultipleKnot)
{
    // Degree 2 with a double knot at 1: polygons (0,0) (1,1) (2,2) and
    // (2,2) (3,3) (4,4) keep going; (2,2) (1,3) (0,4) turns back in u.
    ks_spline *go = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    ks_spline *back = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}});
    ASSERT_TRUE(go && back);
    ks_cnode *k1 = node_at(go, 1), *k2 = node_at(back, 1);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(go, k1), 1);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(back, k2), 0);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(back, back->node0), 1) << "domain start";
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(nullptr, k2), 1);
    ks_db_bs(&go);
    ks_db_bs(&back);
}

TEST(BoundaryPreparation, RefusedAllocationsKeepTheGeometry)
{
    for (long k = 0;; ++k) {
        ks_curve *pc = curve(2, 0.0, 1.0, {{0, 0}, {1, 2}, {2, 0}});
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
        int err = 0;
        long refused = 0;
        {
            KsCountingMemory mem;
            ErrorLog quiet;
            mem.fail_once(k);
            ks_tes_pre_bnd(te, te, nullptr, &err);
            refused = mem.refusals();
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
        // Either the failure is told and the tedge stays unmarked, or the
        // refusal did not matter and the preparation is complete.
        if (err) {
            EXPECT_EQ(te->mono, 0) << k;
        } else {
            EXPECT_EQ(te->mono, 1) << k;
            EXPECT_TRUE(all_monotone(pc)) << k;
        }
        for (int i = 0; i <= 8; ++i) {
            const double t = i / 8.0;
            const auto P = point_at(pc, t);
            EXPECT_NEAR(P[0], 2 * t, 1e-14) << k;
            EXPECT_NEAR(P[1], 4 * t * (1 - t), 1e-14) << k;
        }
        free_ring(te);
        if (!refused)
            break;
    }
}

} // namespace
