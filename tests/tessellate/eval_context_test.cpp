// The evaluation wrappers: the generic evaluators without a callback, the
// host's callbacks with the user word when given.
#include <gtest/gtest.h>

#include "analytic_surfaces.h"
#include "object/parametric/parametric.h"
#include "tessellate/tss_eval_context.h"

namespace {

struct Calls {
    int n = 0;
    double u = 0, v = 0;
    int side = 0;
};

int point_cb(void *user, double u, double v, double *xyz)
{
    auto *c = static_cast<Calls *>(user);
    ++c->n;
    c->u = u;
    c->v = v;
    xyz[0] = 100;
    xyz[1] = 200;
    xyz[2] = 300;
    return u < 0 ? -1 : 5;
}

int normal_cb(void *user, double u, double v, int side, double *P, double *N)
{
    auto *c = static_cast<Calls *>(user);
    ++c->n;
    c->u = u;
    c->v = v;
    c->side = side;
    P[0] = P[1] = P[2] = 1;
    N[0] = N[1] = 0;
    N[2] = 1;
    return -1;
}

TEST(TssEvalContext, WithoutCallbackEveryWrapperIsTheGenericEvaluator)
{
    SurfacePtr s = anasrf::torus(3, 1);
    ks_tss_obp obp;
    ASSERT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    const double uv[][2] = {{0.1, 0.2}, {0.5, 0.75}, {0.9, 0.05}};
    for (const auto &p : uv) {
        double A[3], B[3], Su[3], Sv[3], Tu[3], Tv[3], N[3], M[3];
        EXPECT_EQ(ks_tss_eval2_0(p[0], p[1], &obp, A), ks_eval2_0(p[0], p[1], s.get(), B));
        EXPECT_TRUE(A[0] == B[0] && A[1] == B[1] && A[2] == B[2]);
        EXPECT_EQ(ks_tss_eval2_0_srf_cb(p[0], p[1], &obp, A, nullptr, nullptr), ks_eval2_0(p[0], p[1], s.get(), B));
        EXPECT_TRUE(A[0] == B[0] && A[1] == B[1] && A[2] == B[2]);
        EXPECT_EQ(ks_tss_eval2_1(p[0], p[1], &obp, A, Su, Sv), ks_eval2_1(p[0], p[1], s.get(), B, Tu, Tv));
        EXPECT_TRUE(Su[0] == Tu[0] && Su[2] == Tu[2] && Sv[1] == Tv[1]);
        for (int side = 1; side <= 4; ++side) {
            EXPECT_EQ(ks_tss_eval2_0normal(p[0], p[1], &obp, side, A, N),
                      ks_eval2_0normal(p[0], p[1], s.get(), side, B, M));
            EXPECT_TRUE(N[0] == M[0] && N[1] == M[1] && N[2] == M[2] && A[0] == B[0]);
            EXPECT_EQ(ks_tss_eval2_0normal_srf_cb(p[0], p[1], &obp, side, A, N, nullptr, nullptr),
                      ks_eval2_0normal(p[0], p[1], s.get(), side, B, M));
            EXPECT_TRUE(N[0] == M[0] && N[1] == M[1] && N[2] == M[2]);
        }
    }
}

TEST(TssEvalContext, CallbacksGetTheUserWordAndTheirAnswerStands)
{
    SurfacePtr s = anasrf::torus(3, 1);
    ks_tss_obp obp;
    ASSERT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    Calls c;
    double P[3], N[3];
    EXPECT_EQ(ks_tss_eval2_0_srf_cb(0.25, 0.5, &obp, P, point_cb, &c), 5);
    EXPECT_TRUE(c.n == 1 && c.u == 0.25 && c.v == 0.5 && P[1] == 200);
    EXPECT_EQ(ks_tss_eval2_0_srf_cb(-1, 0.5, &obp, P, point_cb, &c), -1);
    EXPECT_EQ(ks_tss_eval2_0normal_srf_cb(0.3, 0.4, &obp, 3, P, N, normal_cb, &c), -1);
    EXPECT_TRUE(c.n == 3 && c.u == 0.3 && c.v == 0.4 && c.side == 3 && N[2] == 1);
    // A failing generic evaluation gives its failure: no object.
    ks_tss_obp none = {nullptr, nullptr, nullptr};
    EXPECT_LT(ks_tss_eval2_0(0.1, 0.1, &none, P), 0);
}

} // namespace
