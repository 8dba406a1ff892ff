// Crossings of a strip with the trimming edges of the side-0 members,
// against the exact meeting point of a plane strip with the straight edges
// of the tube header's floor (z = 0 over x in [-3, 3], y in [-1, 11]).
#include <gtest/gtest.h>

#include <cmath>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/ends/strip_boundary_crossing_internal.h"
#include "object/parametric/parametric.h"

namespace {

using namespace msftest;

// The plane strip through A with u along A -> B and v along A -> C.
ks_surface *strip(const double A[3], const double B[3], const double C[3])
{
    return ks_srf_pln(A, B, C);
}

void strip_point(ks_surface *s, const double uv[2], double P[3])
{
    ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(s), P), 0);
}

} // namespace

TEST(MsfStripBoundaryCrossing, FarthestCrossingOfTheFloorEdges)
{
    as_msf_header *h = tube_header(11, -2.0);
    ASSERT_NE(h, nullptr);
    struct Case {
        double A[3], B[3], C[3];
        int end;
        bool found;
        double hit[3];
    } cases[] = {
        // Upright across the far edge y = 11, square to it and oblique.
        {{0, 9, -1}, {0, 13, -1}, {0, 9, 1}, 1, true, {0, 11, 0}},
        {{0, 9, -1}, {0, 13, -1}, {0, 9, 1}, 0, true, {0, 11, 0}},
        {{-1, 9, -1}, {1, 13, -1}, {-1, 9, 1}, 1, true, {0, 11, 0}},
        // Across both edges y = -1 and y = 11: the one farthest from the
        // joint (u-max for end 1, u-min for end 0).
        {{0.5, -3, -1}, {0.5, 13, -1}, {0.5, -3, 1}, 1, true, {0.5, 11, 0}},
        {{0.5, -3, -1}, {0.5, 13, -1}, {0.5, -3, 1}, 0, true, {0.5, -1, 0}},
        // Running the other way round: u grows toward y = -1.
        {{0.5, 13, -1}, {0.5, -3, -1}, {0.5, 13, 1}, 1, true, {0.5, -1, 0}},
        // Inside the floor: no edge is crossed.
        {{0, 2, -1}, {0, 8, -1}, {0, 2, 1}, 1, false, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        ks_surface *s = strip(c.A, c.B, c.C);
        ASSERT_NE(s, nullptr);
        msf::msf_boundary_hit hit{};
        const bool found = msf::msf_srf_boundary_crossing(h, s, 2, c.end, &hit);
        EXPECT_EQ(found, c.found) << c.A[1] << " " << c.end;
        if (found && c.found) {
            double P[3];
            strip_point(s, hit.uv, P);
            EXPECT_LT(dist(P, c.hit), 1e-6) << c.A[1] << " " << c.end;
            EXPECT_EQ(hit.node, h->multiSrf[0]->head);
            // The floor is a bare surface: the side of its natural boundary.
            EXPECT_EQ(hit.edge, nullptr);
            EXPECT_GE(hit.side_index, 0);
            EXPECT_LT(hit.side_index, 4);
        }
        ks_ob *o = ob(s);
        ks_delete(&o);
    }
    as_msf_header_dbl(&h);
}

TEST(MsfStripBoundaryCrossing, RefusedAllocationsBalance)
{
    KsCountingMemory mem;
    as_msf_header *h = tube_header(11, -2.0);
    ASSERT_NE(h, nullptr);
    const double A[3] = {0.5, -3, -1}, B[3] = {0.5, 13, -1}, C[3] = {0.5, -3, 1};
    ks_surface *s = strip(A, B, C);
    ASSERT_NE(s, nullptr);
    msf::msf_boundary_hit first{};
    ASSERT_TRUE(msf::msf_srf_boundary_crossing(h, s, 2, 1, &first));
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        msf::msf_boundary_hit hit{};
        const bool found = msf::msf_srf_boundary_crossing(h, s, 2, 1, &hit);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        EXPECT_EQ(mem.live(), live) << k;
        // A refusal may lose a crossing but never invents one.
        if (found) {
            EXPECT_NEAR(hit.uv[0], first.uv[0], 1e-9) << k;
        }
        if (!refused) {
            EXPECT_TRUE(found);
            break;
        }
    }
    ks_ob *o = ob(s);
    ks_delete(&o);
    as_msf_header_dbl(&h);
}
