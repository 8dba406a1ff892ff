// Fitting point segments into 3-D curves.  The traced points are exact
// intersection points of a surface swept linearly in z (z = v) with the
// horizontal plane z = h: the iso curve v = h, with its tangent from the
// surface's independent evaluation.  The fitted curves are checked against
// the cylinder in closed form and against the periodic ring by closest
// points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "eval/curve_eval.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/curves/point_segment_fitting.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_pair_context.h"

namespace {

const double kH = 0.4; // height of the plane

// The plane z = kH over [-2, 2] x [-2, 2]: u = (x + 2) / 4, v = (y + 2) / 4.
SurfacePtr level_plane()
{
    std::vector<double> pts;
    for (double y : {-2.0, 2.0})
        for (double x : {-2.0, 2.0})
            pts.insert(pts.end(), {x, y, kH});
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

struct Sweep {
    SurfacePtr A;
    SurfacePtr B = level_plane();
    SurfacePairContext ctx;
    explicit Sweep(SurfacePtr a, double ftol = 1e-4)
        : A(std::move(a)), ctx(A.get(), B.get())
    {
        ctx.hs.ftol = ftol;
        ctx.h.ftol = ftol;
    }

    // The intersection point at u of A, its record alone in a ring.
    ks_xssd *point(double u, int id, int code) const
    {
        auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        std::memset(x, 0, sizeof *x);
        x->next = x->prev = x;
        x->V_id = id;
        x->s_e_i = code;
        const double d = 1e-6;
        const std::vector<double> P = srftest::eval(A.get(), u, kH);
        const std::vector<double> P1 = srftest::eval(A.get(), u + d, kH),
                                  P0 = srftest::eval(A.get(), u - d, kH);
        double T[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (int k = 0; k < 3; ++k) {
            x->V[k] = P[k];
            x->dV[k] = T[k] / l;
        }
        x->a.pV[0] = u;
        x->a.pV[1] = kH;
        x->a.dpV[0] = 1;
        x->b.pV[0] = (P[0] + 2) / 4;
        x->b.pV[1] = (P[1] + 2) / 4;
        const double lb = std::hypot(T[0], T[1]);
        x->b.dpV[0] = T[0] / lb;
        x->b.dpV[1] = T[1] / lb;
        return x;
    }

    // A segment over the points at us (ids from id0, codes -2, 0 .., 2)
    // appended to the segment record.
    ks_xss_ptseg *segment(const std::vector<double> &us, int id0 = 1)
    {
        ks_xssd *head = nullptr;
        for (size_t k = 0; k < us.size(); ++k) {
            const int code = k == 0 ? -2 : (k + 1 == us.size() ? 2 : 0);
            ks_xssd_insert(&head, point(us[k], id0 + int(k), code));
        }
        return add(head);
    }

    ks_xss_ptseg *add(ks_xssd *head)
    {
        ks_xss_ptseg *s = ks_bld_xss_ptseg(ctx.hs.pseg0, head, head->prev, 1, -1, 3, -3);
        if (!ctx.hs.pseg0)
            ctx.hs.pseg0 = s;
        return s;
    }

    int fit(int fitopt, int *err) { return ks_xss_fit_crv_segs(&ctx.h, &ctx.hs, fitopt, err); }
};

// Samples of the curve: n points over each spline's domain.
std::vector<std::vector<double>> samples(ks_curve *crv, int n = 40)
{
    std::vector<std::vector<double>> out;
    ks_spline *bs = crv->bs0;
    for (int s = 0; s < crv->nbs; ++s, bs = bs->next) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int k = 0; k <= n; ++k) {
            std::vector<double> P(3);
            ks_eval_bs_0(t0 + (t1 - t0) * k / n, reinterpret_cast<ks_ob *>(bs), P.data());
            out.push_back(P);
        }
    }
    return out;
}

std::vector<double> crv_end(ks_curve *crv, int which)
{
    ks_spline *bs = which ? crv->bs0->prev : crv->bs0;
    std::vector<double> P(3);
    ks_eval_bs_0(which ? *bs->noden->t : *bs->node0->t, reinterpret_cast<ks_ob *>(bs), P.data());
    return P;
}

double gap(const std::vector<double> &P, const double *Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

TEST(PointSegmentFitting, CircleOfACylinderWithinTheTolerance)
{
    for (int fitopt : {0, 1}) {
        Sweep f(srftest::cylinder());
        ks_xss_ptseg *s = f.segment({0.05, 0.2, 0.4, 0.55, 0.7, 0.9});
        int err = 0;
        ASSERT_EQ(f.fit(fitopt, &err), 1) << fitopt;
        EXPECT_EQ(err, 0);
        ks_xss_crvseg *c = f.ctx.hs.cseg0;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->next, c);
        EXPECT_EQ(c->V_id0, 1);
        EXPECT_EQ(c->V_id1, 6);
        EXPECT_EQ(c->tan0, 0);
        EXPECT_EQ(c->tan1, 0);
        EXPECT_EQ(c->lhsA, 1);
        EXPECT_EQ(c->rhsA, -1);
        EXPECT_EQ(c->lhsB, 3);
        EXPECT_EQ(c->rhsB, -3);
        EXPECT_EQ(c->pcrvA, nullptr);
        EXPECT_EQ(c->pcrvB, nullptr);
        ASSERT_NE(c->crv, nullptr);
        EXPECT_EQ(c->crv->form, -2); // left to be computed
        EXPECT_LT(gap(crv_end(c->crv, 0), s->xssd0->V), 1e-9);
        EXPECT_LT(gap(crv_end(c->crv, 1), s->xssd1->V), 1e-9);
        for (const auto &P : samples(c->crv)) {
            EXPECT_LE(std::fabs(std::hypot(P[0], P[1]) - 1), 1e-4) << fitopt;
            EXPECT_LE(std::fabs(P[2] - kH), 1e-9) << fitopt;
        }
    }
}

TEST(PointSegmentFitting, PeriodicSurfaceIsPeriodicAgainAfterTheFit)
{
    Sweep f(srftest::periodic_ring());
    ASSERT_EQ(f.A->formu, 2);
    f.segment({0.2, 0.7, 1.3, 1.9, 2.4, 2.8});
    int err = 0;
    ASSERT_EQ(f.fit(1, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f.A->formu, 2);
    EXPECT_EQ(f.A->formv, 0);
    // On both surfaces within the tolerance, by closest points.
    for (const auto &P : samples(f.ctx.hs.cseg0->crv)) {
        for (ks_surface *srf : {f.A.get(), f.B.get()}) {
            double uv[2];
            int e = 0;
            ASSERT_TRUE(ks_cls_pt_srf(srf, P.data(), uv, &e));
            ASSERT_EQ(e, 0);
            EXPECT_LE(srftest::dist(srftest::eval(srf, uv[0], uv[1]), P), 1e-4);
        }
    }
    // A flag already set: nothing is fitted, the form is still put back.
    err = 7;
    EXPECT_EQ(f.fit(1, &err), 0);
    EXPECT_EQ(err, 7);
    EXPECT_EQ(f.A->formu, 2);
    EXPECT_EQ(f.ctx.hs.cseg0, nullptr); // the earlier ring was freed
}

TEST(PointSegmentFitting, OnePointSegmentGivesNoCurve)
{
    Sweep f(srftest::cylinder());
    f.segment({0.3});
    int err = 0;
    EXPECT_EQ(f.fit(1, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f.ctx.hs.cseg0, nullptr);
    EXPECT_EQ(ks_xss_fit_cvseg(&f.ctx.h, 1e-4, f.ctx.hs.pseg0, 1, &err), nullptr);
    EXPECT_EQ(ks_xss_fit_cvseg(&f.ctx.h, 1e-4, nullptr, 1, &err), nullptr);
    // And no spline for a run of one point.
    ks_xssd *x = f.ctx.hs.pseg0->xssd0;
    EXPECT_EQ(ks_xss_fit_bs_to_spsp(f.A.get(), f.B.get(), nullptr, nullptr, x, x, 1e-4, 1, 0,
                                    &err),
              nullptr);
    EXPECT_EQ(err, 0);
}

// Points 0.05 .. 0.9 with a joint (an end and the start of the next run,
// copies of one point) at the third.
ks_xssd *with_joint(Sweep &f, int after_code)
{
    ks_xssd *head = nullptr;
    const double us[] = {0.05, 0.2, 0.4, 0.55, 0.7};
    int id = 1;
    for (int k = 0; k < 5; ++k) {
        const int code = k == 0 ? -2 : (k == 4 ? 2 : 0);
        ks_xssd_insert(&head, f.point(us[k], id, code));
        if (k == 2) {
            head->prev->s_e_i = 1;
            ks_xssd_insert(&head, f.point(us[k], id, after_code));
        }
        ++id;
    }
    return head;
}

TEST(PointSegmentFitting, JointInsideARunIsNotFitted)
{
    Sweep f(srftest::cylinder());
    ks_xssd *head = with_joint(f, -1);
    f.add(head);
    // Directly: one spline of four spans (the joint step is left out).
    int err = 0;
    SplinePtr bs(ks_xss_fit_bs_to_spsp(f.A.get(), f.B.get(), nullptr, nullptr, head, head->prev,
                                       1e-4, 0, 0, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->next, bs.get());
    // Through the whole step: one curve of one spline through both ends.
    ASSERT_EQ(f.fit(1, &err), 1);
    ks_curve *crv = f.ctx.hs.cseg0->crv;
    EXPECT_EQ(crv->nbs, 1);
    EXPECT_LT(gap(crv_end(crv, 0), head->V), 1e-9);
    EXPECT_LT(gap(crv_end(crv, 1), head->prev->V), 1e-9);
    for (const auto &P : samples(crv))
        EXPECT_LE(std::fabs(std::hypot(P[0], P[1]) - 1), 1e-4);
}

TEST(PointSegmentFitting, StartWithoutAnEndAbandonsTheRun)
{
    // The point after the joint's end is an inner point and a start code
    // follows no end: neither is fitted across, and no curve results.
    for (int variant = 0; variant < 2; ++variant) {
        Sweep f(srftest::cylinder());
        ks_xssd *head = with_joint(f, 0);
        if (variant == 1) {
            head->next->next->s_e_i = -1; // start code inside the run
            head->next->next->next->s_e_i = 0;
        }
        f.add(head);
        int err = 0;
        EXPECT_EQ(ks_xss_fit_bs_to_spsp(f.A.get(), f.B.get(), nullptr, nullptr, head, head->prev,
                                        1e-4, 1, 0, &err),
                  nullptr)
            << variant;
        EXPECT_EQ(f.fit(1, &err), 0) << variant;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(f.ctx.hs.cseg0, nullptr);
    }
}

TEST(PointSegmentFitting, RunOfOnePointEndsTheWalk)
{
    // Points 0, 1 on the pair of A's first bispan, point 2 alone on the
    // next one, points 3, 4 back on the first: only the first run is
    // fitted.
    Sweep f(srftest::cylinder());
    ks_snode *first = f.A->node0;
    while (first->unext && !(*first->unext->u > 0))
        first = first->unext;
    ks_snode *second = first->unext;
    while (second->unext && !(*second->unext->u > *second->u))
        second = second->unext;
    ks_spAspB *p1 = nullptr, *p2 = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&f.ctx.h, first, f.B->node0, &p1), 1);
    ASSERT_EQ(ks_xss_find_AB(&f.ctx.h, second, f.B->node0, &p2), 1);
    ks_xss_ptseg *s = f.segment({0.05, 0.15, 0.2, 0.22, 0.24});
    ks_xssd *x = s->xssd0;
    for (int k = 0; k < 5; ++k, x = x->next)
        x->spAspB = k == 2 ? p2 : p1;
    int err = 0;
    ASSERT_EQ(f.fit(1, &err), 1);
    ks_curve *crv = f.ctx.hs.cseg0->crv;
    EXPECT_LT(gap(crv_end(crv, 0), s->xssd0->V), 1e-9);
    EXPECT_LT(gap(crv_end(crv, 1), s->xssd0->next->V), 1e-9);
}

TEST(PointSegmentFitting, PieceRecordPointsAtTheTwoPoints)
{
    ks_xssd a{}, b{};
    ks_qdata q = ks_qdata();
    ks_qd_xss_spsp_upd(&a, &b, &q);
    EXPECT_EQ(q.P0, a.V);
    EXPECT_EQ(q.T0, a.dV);
    EXPECT_EQ(q.uv0A, a.a.pV);
    EXPECT_EQ(q.d0A, a.a.dpV);
    EXPECT_EQ(q.uv0B, a.b.pV);
    EXPECT_EQ(q.d0B, a.b.dpV);
    EXPECT_EQ(q.P1, b.V);
    EXPECT_EQ(q.T1, b.dV);
    EXPECT_EQ(q.uv1A, b.a.pV);
    EXPECT_EQ(q.d1A, b.a.dpV);
    EXPECT_EQ(q.uv1B, b.b.pV);
    EXPECT_EQ(q.d1B, b.b.dpV);
    ks_qd_xss_spsp_upd(nullptr, &b, &q);
    EXPECT_EQ(q.P0, a.V);
}

TEST(PointSegmentFitting, RefusedMemoryIsReportedAndNothingLeaks)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refusals = 0;
        {
            Sweep f(srftest::periodic_ring());
            f.segment({0.2, 0.7, 1.3, 1.9});
            f.segment({2.1, 2.5, 2.8}, 10);
            int err = 0;
            mem.fail_once(k);
            const int n = f.fit(1, &err);
            refusals = mem.refusals();
            EXPECT_EQ(f.A->formu, 2) << k;
            const long made = static_cast<long>(SurfacePairContext::ring(f.ctx.hs.cseg0).size());
            EXPECT_EQ(made, n) << k;
            if (refusals) {
                EXPECT_NE(err, 0) << k;
                EXPECT_LT(n, 2) << k;
            } else {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(n, 2);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refusals) {
            EXPECT_GT(k, 0); // the fit did allocate
            break;
        }
    }
}

} // namespace
