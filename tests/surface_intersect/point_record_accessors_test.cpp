// Start/end reading and parameter access of intersection points and inactive
// points.
#include <gtest/gtest.h>

#include <cstring>

#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/surface_pair_records.h"

namespace {

ks_xssd blank()
{
    ks_xssd x;
    // Zeroing first lets each test set just the fields it reads; the rest hold 0.
    std::memset(&x, 0, sizeof x);
    x.next = x.prev = &x;
    return x;
}

TEST(PointRecordAccessors, StartEndCodes)
{
    // Codes -3 to -1 read as -1 and 1 to 3 as 1. The rows for -4, 4 and 100 expect 0, so a plain
    // sign test would fail here.
    struct Case {
        int code, soe;
    } cases[] = {{-4, 0}, {-3, -1}, {-2, -1}, {-1, -1}, {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {100, 0}};
    ks_xssd x = blank();
    for (const Case &c : cases) {
        x.s_e_i = c.code;
        EXPECT_EQ(ks_q_xssd_soe(&x), c.soe) << c.code;
    }
    EXPECT_EQ(ks_q_xssd_soe(nullptr), 0);
}

TEST(PointRecordAccessors, ParametersAndDirectionsOfBothSides)
{
    ks_xssd x = blank();
    // All eight stored values differ, so a mixed-up side, component or derivative cannot pass by
    // chance.
    x.a.pV[0] = 0.1;
    x.a.pV[1] = 0.2;
    x.b.pV[0] = 0.3;
    x.b.pV[1] = 0.4;
    x.a.dpV[0] = -0.6;
    x.a.dpV[1] = 0.8;
    x.b.dpV[0] = 1.0;
    x.b.dpV[1] = -1.0;
    // With deriv 0 the value comes from pV, with 1 from dpV; k picks the component and side picks
    // a or b, so {1, 0, 1} reads b.dpV[0] = 1.0.
    struct Case {
        int deriv, k, side;
        double want;
    } cases[] = {
        {0, 0, 0, 0.1},  {0, 1, 0, 0.2},  {0, 0, 1, 0.3},  {0, 1, 1, 0.4},
        {1, 0, 0, -0.6}, {1, 1, 0, 0.8},  {1, 0, 1, 1.0},  {1, 1, 1, -1.0},
        // Out-of-range side or index: B's v component of the field.
        {0, 2, 0, 0.4},  {0, 0, 2, 0.4},  {1, -1, 0, -1.0}, {1, 0, -1, -1.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_xssd_get_uorv(c.deriv, c.k, c.side, &x), c.want)
            << c.deriv << " " << c.k << " " << c.side;
    EXPECT_EQ(ks_xssd_get_uorv(0, 0, 0, nullptr), 0.0);
}

TEST(PointRecordAccessors, InactivePointParameters)
{
    ks_xss_inact p;
    std::memset(&p, 0, sizeof p);
    p.pVa[0] = 1.5;
    p.pVa[1] = 2.5;
    p.pVb[0] = -3.5;
    p.pVb[1] = 4.5;
    // Here the surface comes before the component, the reverse of ks_xssd_get_uorv: (1, 0) is
    // pVb[0] = -3.5.
    EXPECT_EQ(ks_get_uorv_srfno_inact(&p, 0, 0), 1.5);
    EXPECT_EQ(ks_get_uorv_srfno_inact(&p, 0, 1), 2.5);
    EXPECT_EQ(ks_get_uorv_srfno_inact(&p, 1, 0), -3.5);
    EXPECT_EQ(ks_get_uorv_srfno_inact(&p, 1, 1), 4.5);
    EXPECT_EQ(ks_get_uorv_srfno_inact(nullptr, 0, 0), 0.0);
}

} // namespace
