// The 3-D image of a uv curve is not available in this build: it answers
// no curve and the fitting-problem flag.
#include "surface_intersect/uv_curve_image.h"

#include <gtest/gtest.h>

#include "topology_fixtures.h"

namespace {

TEST(UvCurveImage, NotAvailableAnswersNoCurve)
{
    ks_surface *srf = topotest::plane();
    ks_curve *uv = topotest::line({0, 0}, {1, 1});
    int flag = 0;
    EXPECT_EQ(ks_crv_srf_xyz_uv(srf, uv, 1e-6, &flag), nullptr);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ks_crv_srf_xyz_uv(srf, uv, 1e-6, nullptr), nullptr);
    ks_ob *a = srf, *b = uv;
    ks_delete(&a);
    ks_delete(&b);
}

} // namespace
