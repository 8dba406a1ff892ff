// Tube surfaces with end caps: the cap's parameter range in units of the
// arc's length, its place (flat on the floor the tube lies on, as long as
// asked), no caps with a radius law, the preview, and refused
// allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/tubes/tube_surface_fit.h"
#include "object/model/temp_pools.h"
#include "object/list/curve_surface_lists.h"
#include "tessellate/tss_mesh.h"

namespace {

using namespace msftest;

int fit_tube(as_msf_header *h, int type = 0, int *at_limit = nullptr)
{
    int lim = -1;
    return as_msf_fit_tube(h, type, 0, 1e-3, 10, 100, 3, 1, at_limit ? at_limit : &lim);
}

constexpr double kArcLength = M_PI / 2; // quarter circle of radius 1

// Largest distance of dense samples of the surface over [v0, v1] from the
// tube (radius 1 about x = 0, z = 1).
double off_tube(ks_surface *s, double v0, double v1)
{
    double dom[4];
    EXPECT_EQ(ks_domain(ob(s), dom), 0);
    double worst = 0.0;
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3];
            EXPECT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 100.0, v0 + (v1 - v0) * j / 20.0,
                                 ob(s), P),
                      0);
            worst = std::max(worst, std::fabs(std::hypot(P[0], P[2] - 1.0) - 1.0));
        }
    return worst;
}

TEST(MsfTubeFit, StartCapLiesOnTheFloorAsLongAsAsked)
{
    as_msf_header *h = tube_header(11, 0.0);
    ASSERT_NE(h, nullptr);
    const double cap = 0.3;
    h->tube->cap_flag[0] = 1;
    h->tube->cap_value[0] = cap;
    int lim = -1;
    ASSERT_EQ(fit_tube(h, 0, &lim), 1);
    EXPECT_EQ(lim, 0);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    double dom[4];
    surface_domain(s, dom);
    EXPECT_NEAR(dom[1], -cap / kArcLength, 1e-12);
    EXPECT_NEAR(dom[3], 1.0, 1e-12);
    EXPECT_EQ(s->mv, 3);
    // The arc part still on the tube, the cap flat on the floor between
    // the contact line x = 0 and x = cap, its far edge at x = cap.
    EXPECT_LE(off_tube(s, 0.0, 1.0), 1e-3);
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 10; ++j) {
            double P[3];
            const double u = dom[0] + (dom[2] - dom[0]) * i / 100.0;
            const double v = dom[1] * (1.0 - j / 10.0);
            ASSERT_GE(ks_eval2_0(u, v, ob(s), P), 0);
            EXPECT_NEAR(P[2], 0.0, 1e-3) << u << " " << v;
            EXPECT_GE(P[0], -1e-3);
            EXPECT_LE(P[0], cap + 1e-3);
            if (j == 0) {
                EXPECT_NEAR(P[0], cap, 2e-3) << u;
            }
        }
    // A second call keeps the surfaces: no further cap.
    EXPECT_EQ(fit_tube(h), 0);
    surface_domain(first_surface(h), dom);
    EXPECT_NEAR(dom[1], -cap / kArcLength, 1e-12);
    as_msf_header_dbl(&h);
}

// The end cap continues the arc's end (-1, y, 1) straight up.
TEST(MsfTubeFit, EndCapContinuesTheArcEnd)
{
    as_msf_header *h = tube_header(11, 0.0);
    const double cap = 0.5;
    h->tube->cap_flag[1] = 1;
    h->tube->cap_value[1] = cap;
    ASSERT_EQ(fit_tube(h), 1);
    ks_surface *s = first_surface(h);
    ASSERT_NE(s, nullptr);
    double dom[4];
    surface_domain(s, dom);
    EXPECT_NEAR(dom[1], 0.0, 1e-12);
    EXPECT_NEAR(dom[3], 1.0 + cap / kArcLength, 1e-12);
    for (int i = 0; i <= 50; ++i) {
        double P[3];
        ASSERT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 50.0, dom[3], ob(s), P), 0);
        EXPECT_NEAR(P[0], -1.0, 2e-3);
        EXPECT_NEAR(P[2], 1.0 + cap, 2e-3);
    }
    as_msf_header_dbl(&h);
}

TEST(MsfTubeFit, RadiusLawMeansNoCaps)
{
    as_msf_header *h = tube_header(11, 0.0);
    h->tube->cap_flag[0] = h->tube->cap_flag[1] = 1;
    h->tube->cap_value[0] = h->tube->cap_value[1] = 0.3;
    const double t[2] = {0, 1}, y[2] = {1, 1};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, y, &h->r_law), 0);
    ASSERT_EQ(fit_tube(h), 1);
    double dom[4];
    surface_domain(first_surface(h), dom);
    EXPECT_NEAR(dom[1], 0.0, 1e-12);
    EXPECT_NEAR(dom[3], 1.0, 1e-12);
    as_msf_header_dbl(&h);
}

// The preview of a capped tube tessellates the capped linear surface and
// keeps no surfaces.
TEST(MsfTubeFit, PreviewTessellatesTheCappedSurface)
{
    as_msf_header *h = tube_header(11, 0.0);
    const double cap = 0.3;
    h->tube->cap_flag[0] = 1;
    h->tube->cap_value[0] = cap;
    ASSERT_EQ(fit_tube(h, 5), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    ASSERT_NE(h->filMesh, nullptr);
    auto *mesh = reinterpret_cast<KS_TSS_MESH *>(h->filMesh);
    double xmax = -1e300;
    ks_tss_vert *v = mesh->vert;
    for (int i = 0; i < mesh->num_vert; ++i, v = v->next)
        xmax = std::max(xmax, v->xyz[0]);
    EXPECT_NEAR(xmax, cap, 1e-9); // the cap's far edge is meshed
    ks_ob *kept = h->filMesh;
    EXPECT_EQ(fit_tube(h, 5), 0);
    EXPECT_EQ(h->filMesh, kept);
    as_msf_header_dbl(&h);
}

TEST(MsfTubeFit, TooFewSectionsFail)
{
    as_msf_header *h = tube_header(1, 0.0);
    h->tube->cap_flag[0] = 1;
    h->tube->cap_value[0] = 0.3;
    EXPECT_EQ(fit_tube(h), -1);
    EXPECT_EQ(fit_tube(h, 5), -1);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_EQ(h->filMesh, nullptr);
    as_msf_header_dbl(&h);
}

TEST(MsfTubeFit, RefusedAllocationsFailWhole)
{
    long failed = 0;
    for (long k = 0;; ++k) {
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        as_msf_header *h = tube_header(11, 0.0);
        ASSERT_NE(h, nullptr);
        h->tube->cap_flag[0] = h->tube->cap_flag[1] = 1;
        h->tube->cap_value[0] = h->tube->cap_value[1] = 0.3;
        const std::vector<as_msf_xsection *> ring = section_ring(h);
        mem.fail_once(k);
        const int r = fit_tube(h);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 1);
            as_msf_header_dbl(&h);
            ks_Bez_free();
            ks_bi_Bez_free();
            ks_free_box_store();
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        ++failed;
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(h->filSrfs, nullptr) << k;
        EXPECT_EQ(section_ring(h), ring) << k;
        as_msf_header_dbl(&h);
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    EXPECT_GT(failed, 0);
}

} // namespace
