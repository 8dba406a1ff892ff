// Whether a parameter lies at an end of a curve or trimming edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/classification/vertex_parameter.h"
#include "core/tolerance.h"
#include "topology_fixtures.h"

namespace {

TEST(VertexParameter, EndsWithinTheKnotTolerance)
{
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0}, 2.0, 5.0);
    const double tk = KS_tol_knot;
    struct Case {
        double t;
        int want;
    };
    const std::vector<Case> cases = {
        {2.0 + tk, -1}, {2.0, -1}, {1.0, -1}, {2.0 + 3 * tk, 0}, {3.5, 0},
        {5.0 - 3 * tk, 0}, {5.0 - tk, 1}, {5.0, 1}, {7.0, 1},
        {NAN, 2}, {INFINITY, 2},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ks_at_V_edge(k.t, c), k.want) << k.t;
    EXPECT_EQ(ks_at_V_edge(2.0, nullptr), 2);
    ks_delete(reinterpret_cast<ks_ob **>(&c));
}

TEST(VertexParameter, TrimmingEdgeUsesItsCurveOrItsTwinsOrItsPcurve)
{
    topotest::TwinPair tp; // a holds the 3-D line over [0, 1]; b runs over [-1, 0]
    EXPECT_EQ(ks_at_V_tedge(0.0, tp.a), -1);
    EXPECT_EQ(ks_at_V_tedge(1.0, tp.a), 1);
    EXPECT_EQ(ks_at_V_tedge(0.5, tp.a), 0);
    // b has no curve of its own: its twin's line over [0, 1].
    EXPECT_EQ(ks_at_V_tedge(1.0, tp.b), 1);
    EXPECT_EQ(ks_at_V_tedge(-0.5, tp.b), -1);
    // Without any 3-D curve the pcurve's domain [-1, 0] counts.
    ks_tedge *lone = topotest::tedge(topotest::line({1, 1}, {1, 0}, -1.0, 0.0), nullptr);
    EXPECT_EQ(ks_at_V_tedge(-1.0, lone), -1);
    EXPECT_EQ(ks_at_V_tedge(-0.5, lone), 0);
    EXPECT_EQ(ks_at_V_tedge(0.0, lone), 1);
    ks_db_te(&lone);
    ks_tedge *bare = topotest::tedge(nullptr, nullptr);
    EXPECT_EQ(ks_at_V_tedge(0.0, bare), 2);
    ks_db_te(&bare);
    EXPECT_EQ(ks_at_V_tedge(0.0, nullptr), 2);
}

} // namespace
