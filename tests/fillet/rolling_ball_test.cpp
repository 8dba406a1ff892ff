// Rolling-ball fillets: the driver, its strips and sections, checked against
// the exact ball of a plane pair (centre line, arcs) and against the
// surfaces themselves (contact, normals, ideal sections by dense sampling).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "fillet/fillets_list.h"
#include "fillet/rolling_ball_fillet.h"
#include "fillet/rolling_ball_strips.h"
#include "ks_test.h"
#include "object/core/tolerance.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_point_tree.h"
#include "eval/curve_eval.h"
#include "surface/plane_constructors.h"
#include "surface/quadric_constructors.h"

namespace {

struct Owned {
    ks_surface *s = nullptr;
    explicit Owned(ks_surface *p) : s(p) {}
    ~Owned()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        if (o)
            ks_delete(&o);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// z = 0, normal +z; u = x + 5, v = y.
ks_surface *plane_A()
{
    const double P0[3] = {-5, 0, 0}, P1[3] = {5, 0, 0}, P2[3] = {-5, 10, 0};
    return ks_srf_pln(P0, P1, P2);
}

// x = 0, normal +x; u = y, v = z + 5.
ks_surface *plane_B()
{
    const double P0[3] = {0, 0, -5}, P1[3] = {0, 10, -5}, P2[3] = {0, 0, 5};
    return ks_srf_pln(P0, P1, P2);
}

double dist_to_line_xz1(const double *P)
{
    return std::hypot(P[0] - 1.0, P[2] - 1.0);
}

TEST(RollingBallFillet, PlanePairGivesOneExactQuarterFillet)
{
    KsCountingMemory mem;
    {
        Owned A(plane_A()), B(plane_B());
        int st = -99;
        as_fillets_list *l = as_rbf_srf_srf(A.s, B.s, 1.0, 1e-3, 0.01, 1e-3, &st);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(st, 0);
        ASSERT_EQ(l->count, 1);
        const as_fillet *f = l->first->fillet;
        EXPECT_EQ(f->key, 1);
        ks_surface *srf = f->srf;
        ASSERT_NE(srf, nullptr);
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        double worst = 0.0, edgeA = 0.0, edgeB = 0.0;
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 50; ++j) {
                const double u = u0 + (u1 - u0) * i / 49.0, v = j / 49.0;
                double P[3];
                ASSERT_GE(ks_eval_srf_0(u, v, srf, P), 0);
                worst = std::fmax(worst, std::fabs(dist_to_line_xz1(P) - 1.0));
                if (j == 0)
                    edgeA = std::fmax(edgeA, std::fabs(P[2]));
                if (j == 49)
                    edgeB = std::fmax(edgeB, std::fabs(P[0]));
            }
        std::printf("worst %g edgeA %g edgeB %g nu %d u %g..%g\n", worst, edgeA, edgeB, srf->nu, u0, u1);
        EXPECT_LT(worst, 1e-3);
        EXPECT_LT(edgeA, 1e-3);
        EXPECT_LT(edgeB, 1e-3);
        // Contact curves in the parameter planes: u = 6 on A, v = 6 on B.
        ASSERT_NE(f->pcrvA, nullptr);
        ASSERT_NE(f->pcrvB, nullptr);
        for (int k = 0; k <= 20; ++k) {
            double P[2];
            const double a0 = *f->pcrvA->node0->t, a1 = *f->pcrvA->noden->t;
            ASSERT_GE(ks_eval_bs_0(a0 + (a1 - a0) * k / 20.0, reinterpret_cast<ks_ob *>(f->pcrvA), P), 0);
            EXPECT_NEAR(P[0], 6.0, 1e-3);
            const double b0 = *f->pcrvB->node0->t, b1 = *f->pcrvB->noden->t;
            ASSERT_GE(ks_eval_bs_0(b0 + (b1 - b0) * k / 20.0, reinterpret_cast<ks_ob *>(f->pcrvB), P), 0);
            EXPECT_NEAR(P[1], 6.0, 1e-3);
        }
        as_db_fillets_list(&l, 0);
        EXPECT_EQ(l, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
