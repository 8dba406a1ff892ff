// Turning sense of closed planar splines and curves about a normal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/analysis/planar_orientation.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;

// A full unit circle about the origin in the plane z = 0, counter-clockwise
// seen from +z: four rational quadratic arcs, stored as rat says.
ks_spline *circle(int rat, bool reversed = false)
{
    const double w = std::sqrt(0.5);
    const double pts[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                              {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<V> stored;
    for (int k = 0; k < 9; ++k) {
        const auto &p = pts[reversed ? 8 - k : k];
        if (rat == -1)
            stored.push_back({p[0] * p[2], p[1] * p[2], 0.0, p[2]});
        else
            stored.push_back({p[0], p[1], 0.0, p[2]});
    }
    return make_spline(3, 2, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, stored, rat);
}

void drop(ks_spline *bs)
{
    ks_ob *ob = bs;
    ks_delete(&ob);
}

TEST(PlanarOrientation, CircleSenseAboutTheNormal)
{
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    for (int rat : {1, -1}) {
        ks_spline *ccw = circle(rat);
        ks_spline *cw = circle(rat, true);
        EXPECT_EQ(ks_get_3D_planar_bs_dir(ccw, up), 1) << rat;
        EXPECT_EQ(ks_get_3D_planar_bs_dir(ccw, down), -1) << rat;
        EXPECT_EQ(ks_get_3D_planar_bs_dir(cw, up), -1) << rat;
        ccw->node = ccw->node0->next->next;
        ks_cnode *hint = ccw->node;
        ks_get_3D_planar_bs_dir(ccw, up);
        EXPECT_EQ(ccw->node, hint); // the cursor is kept
        drop(ccw);
        drop(cw);
    }
    // Tilted normal, x axis first: the plane frame still works.
    const double side[3] = {1, 0, 0};
    ks_spline *c = circle(1);
    EXPECT_EQ(ks_get_3D_planar_bs_dir(c, side), 0); // seen edge-on: no area
    drop(c);
}

TEST(PlanarOrientation, NoOrientation)
{
    const double up[3] = {0, 0, 1};
    ks_spline *flat2d = make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(ks_get_3D_planar_bs_dir(flat2d, up), 0);
    drop(flat2d);
    EXPECT_EQ(ks_get_3D_planar_bs_dir(nullptr, up), 0);

    ks_spline *bad = circle(-1);
    bad->node0->next->next->Pw[3] = -1.0; // an inner homogeneous weight <= 0
    EXPECT_EQ(ks_get_3D_planar_bs_dir(bad, up), 0);
    drop(bad);
}

TEST(PlanarOrientation, CurvesSumTheirSplines)
{
    const double up[3] = {0, 0, 1};
    // A square from four lines, counter-clockwise about +z.
    const std::vector<V> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    ks_curve *crv = ks_bld_crv(3);
    for (size_t k = 0; k + 1 < corners.size(); ++k)
        ks_crv_app_bs(crv, make_spline(3, 1, {0, 1}, {corners[k], corners[k + 1]}));
    EXPECT_EQ(ks_get_3D_planar_crv_dir(crv, up), 1);
    const double down[3] = {0, 0, -1};
    EXPECT_EQ(ks_get_3D_planar_crv_dir(crv, down), -1);
    ks_db_crv(&crv);
    EXPECT_EQ(ks_get_3D_planar_crv_dir(nullptr, up), 0);
    ks_curve *flat = ks_bld_crv(2);
    EXPECT_EQ(ks_get_3D_planar_crv_dir(flat, up), 0);
    ks_db_crv(&flat);
}

} // namespace
