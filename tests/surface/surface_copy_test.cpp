// Copying a surface into a target whose knot runs differ from the source's.
#include <gtest/gtest.h>

#include <vector>

#include "object/surface/surface_record.h"
#include "random_surfaces.h"
#include "surface/control_net/surface_copy.h"
#include "surface_fixtures.h"

// The knot values are written through the target's own pointers, so a
// target whose columns (rows) share pointers elsewhere than the source's
// would end up with other knots; it is refused and left alone.
TEST(SurfaceCopyTarget, OtherKnotRunsAreRefused)
{
    struct Case {
        const char *name;
        bool src_double, dst_double;
    } cases[] = {{"target has a double knot", false, true},
                 {"source has a double knot", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr src = srftest::random_surface({2, 2, 4, 4, 0, 0, c.src_double, true}, 1);
        SurfacePtr dst = srftest::random_surface({2, 2, 4, 4, 0, 0, c.dst_double, true}, 2);
        ASSERT_TRUE(src && dst);
        const std::vector<double> uk = srftest::u_knots(dst.get());
        const std::vector<double> vk = srftest::v_knots(dst.get());
        const std::vector<double> pts = srftest::points(dst.get());
        EXPECT_EQ(ks_srf_copy(src.get(), dst.get()), nullptr);
        EXPECT_EQ(srftest::u_knots(dst.get()), uk);
        EXPECT_EQ(srftest::v_knots(dst.get()), vk);
        EXPECT_EQ(srftest::points(dst.get()), pts);
    }
    // The same runs are accepted.
    SurfacePtr src = srftest::random_surface({2, 2, 4, 4, 0, 0, true, true}, 3);
    SurfacePtr dst = srftest::random_surface({2, 2, 4, 4, 0, 0, true, true}, 4);
    ASSERT_TRUE(src && dst);
    EXPECT_EQ(ks_srf_copy(src.get(), dst.get()), dst.get());
    EXPECT_EQ(srftest::u_knots(dst.get()), srftest::u_knots(src.get()));
    EXPECT_EQ(srftest::v_knots(dst.get()), srftest::v_knots(src.get()));
    EXPECT_EQ(srftest::points(dst.get()), srftest::points(src.get()));
    EXPECT_EQ(srftest::grid_fault(dst.get()), "");
}
