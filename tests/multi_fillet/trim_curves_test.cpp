// Trim curves of a fitted fillet on its side members: one cell per member,
// the curves on the members along the exact contact lines, nothing for
// members the fillet does not touch or touches over no length, and
// refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/ends/fillet_trim_curves.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"

namespace {

using namespace msftest;

int fit_corner(as_msf_header *h)
{
    int lim = 0;
    return as_msf_fit_srf(h, 0, 0, 1e-3, 10, 100, 3, 1, 1, &lim);
}

std::vector<ks_curve *> cells(const ks_crvs_list *l)
{
    std::vector<ks_curve *> v;
    for (const ks_crvs *c = l->crvs0; c; c = c->next)
        v.push_back(c->crv);
    return v;
}

// Samples every spline of the uv curve densely and maps the points onto
// the member surface; calls f with each 3-D point.
template <class F> void on_member(ks_curve *crv, ks_surface *srf, F f)
{
    ks_spline *bs = crv->bs0;
    for (int k = 0; k < crv->nbs; ++k, bs = bs->next) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int i = 0; i <= 100; ++i) {
            double uv[2], P[3];
            ASSERT_GE(ks_eval1_0(t0 + (t1 - t0) * i / 100.0, ob(bs), uv), 0);
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(srf), P), 0);
            f(P);
        }
    }
}

TEST(MsfTrimCurves, WithoutSurfacesNothingIsMade)
{
    as_msf_header *h = corner_header();
    ks_crvs_list *l0 = reinterpret_cast<ks_crvs_list *>(1), *l1 = l0;
    EXPECT_EQ(as_msf_fit_trim_crvs(h, &l0, &l1, 1), -1);
    EXPECT_EQ(l0, nullptr);
    EXPECT_EQ(l1, nullptr);
    as_msf_header_dbl(&h);
}

// The corner with a second floor patch far off and a third touched only
// over a length below the distance tolerance: three cells on side 0, the
// first holding the contact line x = 1 on the floor, the others empty;
// one cell on side 1 holding the line z = 1 on the wall.
TEST(MsfTrimCurves, CurvesFollowTheContactLines)
{
    for (int merge : {0, 1}) {
        as_msf_header *h = corner_header();
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(5, 6, 0, 10)), 0, 1, 0), 0);
        const double tiny = KS_tol_dist / 4;
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0.5, 1.5, 10 - tiny, 12)), 0, 1, 0),
                  0);
        ASSERT_EQ(fit_corner(h), 1);
        ks_crvs_list *l0 = nullptr, *l1 = nullptr;
        ASSERT_EQ(as_msf_fit_trim_crvs(h, &l0, &l1, merge), 0);
        ASSERT_NE(l0, nullptr);
        ASSERT_NE(l1, nullptr);
        const std::vector<ks_curve *> c0 = cells(l0), c1 = cells(l1);
        ASSERT_EQ(l0->n, 3);
        ASSERT_EQ(c0.size(), 3u);
        ASSERT_EQ(l1->n, 1);
        ASSERT_EQ(c1.size(), 1u);
        ASSERT_NE(c0[0], nullptr);
        EXPECT_EQ(c0[1], nullptr);
        EXPECT_EQ(c0[2], nullptr);
        ASSERT_NE(c1[0], nullptr);
        EXPECT_EQ(c0[0]->dim, 2);
        ks_surface *A = reinterpret_cast<ks_surface *>(h->multiSrf[0]->head->srf);
        ks_surface *B = reinterpret_cast<ks_surface *>(h->multiSrf[1]->head->srf);
        double ymin = 1e300, ymax = -1e300;
        on_member(c0[0], A, [&](const double *P) {
            EXPECT_NEAR(P[0], 1.0, 2e-3);
            EXPECT_NEAR(P[2], 0.0, 1e-9);
            ymin = std::min(ymin, P[1]);
            ymax = std::max(ymax, P[1]);
        });
        EXPECT_NEAR(ymin, 0.0, 1e-3);
        EXPECT_NEAR(ymax, 10.0, 1e-3);
        on_member(c1[0], B, [&](const double *P) {
            EXPECT_NEAR(P[2], 1.0, 2e-3);
            EXPECT_NEAR(P[0], 0.0, 1e-9);
        });
        ks_db_crvl(&l0);
        ks_db_crvl(&l1);
        as_msf_header_dbl(&h);
    }
}

// The fitted corner is made once; after a first call has built the caches
// the fixture keeps (boxes of the surfaces), allocation k of the call is
// refused for k = 0, 1, ... until a call meets no refusal.
TEST(MsfTrimCurves, RefusedAllocationsFailWhole)
{
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    KsCountingMemory mem;
    as_msf_header *h = corner_header(4);
    ASSERT_EQ(fit_corner(h), 1);
    ks_srfs_list *fitted = h->filSrfs;
    ks_crvs_list *l0 = nullptr, *l1 = nullptr;
    ASSERT_EQ(as_msf_fit_trim_crvs(h, &l0, &l1, 1), 0);
    ks_db_crvl(&l0);
    ks_db_crvl(&l1);
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    const size_t live = mem.live();
    long failed = 0;
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const int r = as_msf_fit_trim_crvs(h, &l0, &l1, 1);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(h->filSrfs, fitted);
        if (!refused) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(l0, nullptr);
            ks_db_crvl(&l0);
            ks_db_crvl(&l1);
            break;
        }
        ++failed;
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(l0, nullptr) << k;
        EXPECT_EQ(l1, nullptr) << k;
        ks_db_crvl(&l0);
        ks_db_crvl(&l1);
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        EXPECT_EQ(mem.live(), live) << k;
    }
    EXPECT_GT(failed, 0);
    as_msf_header_dbl(&h);
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
