// Tube and rail-wall data: the arc spline against the unit circle, which
// cached results a change keeps, refused inputs and refused memory; the
// edge sense of p-curves on surfaces and faces.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/ks_test.h"
#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/span_location.h"
#include "curve/conics/lines_circles.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/rail_edge_flow.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

using namespace msftest;

namespace {

// Starts with neither a tube nor a railWall record, which the refusal tests rely on when they
// expect a null pointer after a rejected update. The caller deletes it with as_msf_header_dbl.
as_msf_header *header() { return as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0); }

// Stand-ins for cached results: a section list and fitted surfaces.
void add_results(as_msf_header *h)
{
    // The contents don't matter: the tests only ask whether xsections and filSrfs are still set
    // after an update. Both hang on the header afterwards, so no test deletes them itself.
    as_msf_xsection *x = as_msf_new_xsection(0, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    as_msf_add_xsection(h, x, nullptr);
    h->filSrfs = ks_bld_srfl(plane_patch(0, 1, 0, 1));
}

// In degrees, and limited by atan2 to -180 through 180, so callers must compare modulo 360: an arc
// end at 250 reads as -110 here.
double angle_of(const double *P) { return std::atan2(P[1], P[0]) * 180.0 / M_PI; }

} // namespace

TEST(MsfTubeData, ArcFollowsTheUnitCircle)
{
    struct Case {
        // The degree plus the span count gives the control points, 5 to 8 in these cases. The
        // allowed radial error is set per case, since a wide arc on few spans fits the circle less
        // closely.
        int deg, spans;
        double a0, a1, radial;
    } cases[] = {{3, 2, 10, 100, 1e-3}, {5, 1, -45, 45, 1e-4}, {3, 4, 0, 360, 1e-2}, {4, 4, 30, 250, 1e-3}};
    for (const Case &c : cases) {
        as_msf_header *h = header();
        // The direction (0.3, 0.4) lies along neither axis, which is why u_axis is expected at -2
        // below even for the full circle.
        ASSERT_EQ(as_msf_update_tube_data(h, 0.3, 0.4, c.deg, c.spans, c.a0, c.a1, 0, 0, 0, 0), 1);
        ks_spline *arc = h->tube->arc;
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->dim, 3);
        EXPECT_EQ(arc->m, c.deg);
        EXPECT_EQ(arc->rat, 0);
        EXPECT_EQ(ks_n_sp_in_bs(arc), c.spans);
        double d[2];
        ks_domain(ob(arc), d);
        EXPECT_EQ(d[0], 0.0);
        EXPECT_EQ(d[1], 1.0);
        double P[3];
        ks_eval1_0(0.0, ob(arc), P);
        // Adding 720 keeps the argument of fmod positive, as the angle is at least -180 and a0 at
        // most 30.
        EXPECT_NEAR(std::fmod(angle_of(P) - c.a0 + 720.0, 360.0), 0.0, 1e-9);
        ks_eval1_0(1.0, ob(arc), P);
        // The signed remainder accepts any whole turn: for a1 = 250 the angle is -110, the
        // difference -360 and the remainder 0.
        EXPECT_NEAR(std::remainder(angle_of(P) - c.a1, 360.0), 0.0, 1e-9);
        double worst = 0;
        for (int i = 0; i <= 400; ++i) {
            ks_eval1_0(i / 400.0, ob(arc), P);
            // Compared exactly: the arc is stored with three coordinates but must stay in its
            // plane without any rounding residue.
            EXPECT_EQ(P[2], 0.0);
            worst = std::fmax(worst, std::fabs(std::hypot(P[0], P[1]) - 1.0));
        }
        EXPECT_LT(worst, c.radial) << c.deg << " " << c.spans;
        // arc_xy holds the plane coordinates of the control points in order.
        int i = 0;
        // The node list goes on past the last control point with nodes that carry only knots, so
        // the loop stops at the first one without Pw.
        for (ks_cnode *n = arc->node0; n && n->Pw; n = n->next, ++i) {
            EXPECT_EQ(h->tube->arc_xy[2 * i], n->Pw[0]);
            EXPECT_EQ(h->tube->arc_xy[2 * i + 1], n->Pw[1]);
        }
        EXPECT_EQ(i, c.deg + c.spans);
        // Slots past the last control point must read zero. With degree 3 and 2 spans these are
        // points 5 to 7; with degree 4 and 4 spans all 8 are used and the loop does not run.
        for (; i < 8; ++i)
            EXPECT_EQ(h->tube->arc_xy[2 * i], 0.0);
        EXPECT_EQ(h->tube->u_axis, -2.0);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfTubeData, StoredValuesAndRefusedInputs)
{
    as_msf_header *h = header();
    // Out-of-range values are adjusted, not rejected: an end angle below the start turns into the
    // full 0 to 360, and the direction (3, -2) is clamped to (1, -1). The call returns 0 although
    // the record is stored, so 0 alone does not mean that nothing changed.
    EXPECT_EQ(as_msf_update_tube_data(h, 3.0, -2.0, 3, 2, 200, 100, 1, 0, 0.5, 0.25), 0);
    EXPECT_EQ(h->tube->ang_start, 0.0);
    EXPECT_EQ(h->tube->ang_end, 360.0);
    EXPECT_EQ(h->tube->dir[0], 1.0);
    EXPECT_EQ(h->tube->dir[1], -1.0);
    EXPECT_EQ(h->tube->cap_flag[0], 1);
    EXPECT_EQ(h->tube->cap_value[1], 0.25);
    as_msf_header_dbl(&h);

    // 5 + 4 and 8 + 1 would both need 9 control points, one more than the 8 slots read in the arc
    // test. The others have a zero degree, a zero span count or a NaN direction.
    struct Bad {
        int deg, spans;
        double c;
    } bad[] = {{5, 4, 1}, {0, 3, 1}, {3, 0, 1}, {8, 1, 1}, {3, 2, NAN}};
    for (const Bad &b : bad) {
        as_msf_header *g = header();
        EXPECT_EQ(as_msf_update_tube_data(g, b.c, 0, b.deg, b.spans, 0, 90, 0, 0, 0, 0), 0);
        EXPECT_EQ(g->tube, nullptr) << b.deg << " " << b.spans;
        // An existing record stays as it was.
        ASSERT_EQ(as_msf_update_tube_data(g, 1, 0, 3, 2, 0, 90, 0, 0, 0, 0), 1);
        ks_spline *arc = g->tube->arc;
        // The end angle of 45 differs from the stored 90, so a record written before the inputs
        // were checked would show up in ang_end, even for the NaN case whose degree and spans
        // match the stored ones.
        EXPECT_EQ(as_msf_update_tube_data(g, b.c, 0, b.deg, b.spans, 0, 45, 0, 0, 0, 0), 0);
        EXPECT_EQ(g->tube->arc, arc);
        EXPECT_EQ(g->tube->ang_end, 90.0);
        EXPECT_EQ(g->tube->arc_deg, 3);
        as_msf_header_dbl(&g);
    }
}

TEST(MsfTubeData, WhatAChangeDrops)
{
    // The steps share one header and each changes a single value against the call before it, so
    // their order matters. The 9.0 passed for the first cap is therefore repeated in the later
    // calls.
    as_msf_header *h = header();
    ASSERT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 180, 0, 1, 0, 2.0), 1);
    ks_spline *arc = h->tube->arc;
    add_results(h);
    // The same values: arc and results kept.
    EXPECT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 180, 0, 1, 0, 2.0), 1);
    EXPECT_EQ(h->tube->arc, arc);
    EXPECT_NE(h->xsections, nullptr);
    EXPECT_NE(h->filSrfs, nullptr);
    // The first cap value while its flag is 0: kept.
    EXPECT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 180, 0, 1, 9.0, 2.0), 1);
    EXPECT_NE(h->filSrfs, nullptr);
    // The second cap value while its flag is 1: results dropped, sections kept.
    EXPECT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 180, 0, 1, 9.0, 3.0), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_NE(h->xsections, nullptr);
    EXPECT_EQ(h->tube->arc, arc);
    EXPECT_EQ(h->tube->cap_value[1], 3.0);
    // A new angle: a new arc, sections and results dropped.
    h->filSrfs = ks_bld_srfl(plane_patch(0, 1, 0, 1));
    // The surfaces were put back just before, because the cap change had dropped them; the section
    // list is still the one from add_results.
    EXPECT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 170, 0, 1, 9.0, 3.0), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->tube->ang_end, 170.0);
    as_msf_header_dbl(&h);
}

TEST(MsfTubeData, AxisParameter)
{
    struct Case {
        double c, a0, a1;
        // The point looked for is (c, 0). With c = 1 an arc from 90 to 180 never reaches (1, 0),
        // so no parameter is found; with c = -1 the same arc ends on (-1, 0).
        double point_x; // 0: u_axis stays -2
    } cases[] = {{1, 0, 360, 1}, {1, 90, 180, 0}, {-1, 90, 180, -1}, {-1, 0, 90, 0}, {1, -30, 30, 1}};
    for (const Case &c : cases) {
        as_msf_header *h = header();
        ASSERT_EQ(as_msf_update_tube_data(h, c.c, 0, 3, 4, c.a0, c.a1, 0, 0, 0, 0), 1);
        if (c.point_x == 0) {
            EXPECT_EQ(h->tube->u_axis, -2.0) << c.c << " " << c.a0;
        } else {
            double P[3];
            EXPECT_GE(h->tube->u_axis, 0.0) << c.c << " " << c.a0 << " " << c.a1;
            // Checked through the point and not the parameter, since on the full circle both 0 and
            // 1 lead to (1, 0).
            ks_eval1_0(h->tube->u_axis, ob(h->tube->arc), P);
            EXPECT_NEAR(P[0], c.point_x, 1e-4) << c.a0;
            EXPECT_NEAR(P[1], 0.0, 1e-3) << c.a0;
        }
        if (c.c == -1 && c.a1 == 180) {
            // 180 degrees is the end of this arc, so the parameter must be the end of the domain
            // and not merely close by.
            EXPECT_NEAR(h->tube->u_axis, 1.0, 1e-9);
        }
        as_msf_header_dbl(&h);
    }
}

// The arc fit allocates in every one of its many least-squares solves:
// the first allocations are refused one by one, the rest at a stride.
TEST(MsfTubeData, RefusedMemoryLeavesTheHeader)
{
    // The first pass updates a header that already has a 0 to 90 arc, the second one without a
    // tube record, so both replacing and creating are covered.
    for (int fresh = 0; fresh < 2; ++fresh) {
        long total = 0;
        {
            KsCountingMemory mem;
            as_msf_header *h = header();
            if (!fresh) {
                ASSERT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 90, 0, 0, 0, 0), 1);
            }
            // Only allocations of the update itself are counted, so that every k below the total
            // falls inside that call.
            const long before = mem.allocations();
            ASSERT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 120, 0, 0, 0, 0), 1);
            total = mem.allocations() - before;
            as_msf_header_dbl(&h);
        }
        // With a total of 1000, k runs from 0 to 40 by ones and then goes on to 81, 122 and so on
        // in steps of 41.
        for (long k = 0; k < total; k += k < 40 ? 1 : total / 25 + 1) {
            KsCountingMemory mem;
            as_msf_header *h = header();
            if (!fresh) {
                ASSERT_EQ(as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 90, 0, 0, 0, 0), 1);
            }
            as_msf_tube_data *before = h->tube;
            ks_spline *arc = before ? before->arc : nullptr;
            const size_t live = mem.live();
            mem.fail_once(k);
            const int rc = as_msf_update_tube_data(h, 1, 0, 3, 2, 0, 120, 0, 0, 0, 0);
            EXPECT_EQ(mem.refusals(), 1) << k;
            // Refusals are switched off before the checks and the deletion, so only the update
            // runs under them.
            mem.fail_from(-1);
            if (rc == -1) {
                EXPECT_EQ(h->tube, before) << k;
                if (before) {
                    EXPECT_EQ(h->tube->arc, arc);
                    EXPECT_EQ(h->tube->ang_end, 90.0);
                }
                // A failed update must release whatever it had built so far, leaving the count
                // where it was before the call.
                EXPECT_EQ(mem.live(), live) << k;
            } else {
                // A refused solve only leaves out one candidate of the search.
                EXPECT_EQ(rc, 1) << k;
                EXPECT_EQ(h->tube->ang_end, 120.0);
            }
            as_msf_header_dbl(&h);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}

TEST(MsfRailWallData, AngleLimitDirectionAndChanges)
{
    as_msf_header *h = header();
    double dir[3] = {0, 3, 4};
    // For kind 1 the limit is 60 inclusive: 60.000001 is refused here and 60 accepted below.
    // Result 1 reports the angle, 2 a missing or zero direction.
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 60.000001, nullptr, dir, 0), 1);
    EXPECT_EQ(h->railWall, nullptr);
    double zero[3] = {0, 0, 0};
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 30, nullptr, zero, 0), 2);
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 30, nullptr, nullptr, 0), 2);
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, NAN, nullptr, dir, 0), 1);
    EXPECT_EQ(h->railWall, nullptr);
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 60, nullptr, dir, 2), 0);
    // The caller's own array is scaled to unit length, (0, 3, 4) / 5 = (0, 0.6, 0.8). Later calls
    // pass this unit vector, which must still compare equal to the stored one.
    EXPECT_NEAR(dir[1], 0.6, 1e-15);
    EXPECT_NEAR(dir[2], 0.8, 1e-15);
    EXPECT_EQ(h->railWall->dir[2], dir[2]);
    EXPECT_EQ(h->railWall->mode, 2);
    EXPECT_EQ(h->railWall->value, 60.0);
    add_results(h);
    // Unchanged: results kept.
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 60, nullptr, dir, 2), 0);
    EXPECT_NE(h->xsections, nullptr);
    EXPECT_NE(h->filSrfs, nullptr);
    // A new mode drops them.
    EXPECT_EQ(as_msf_update_railWall_data(h, 1, 60, nullptr, dir, 1), 0);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->filSrfs, nullptr);
    // Kind 0 keeps no direction; a law is copied and compared.
    const double a[1] = {10}, b[1] = {20};
    ks_spline *law = ks_bs_line_t2pt(0, 1, a, b, 1);
    // The 60 limit does not hold for kind 0, which takes 75. The mode 3 passed is stored as 0.
    EXPECT_EQ(as_msf_update_railWall_data(h, 0, 75, law, dir, 3), 0);
    EXPECT_NE(h->railWall->law, law);
    EXPECT_EQ(h->railWall->dir[0], 0.0);
    EXPECT_EQ(h->railWall->mode, 0);
    add_results(h);
    // The header holds its own copy of the law, so this call can count as unchanged only if the
    // splines are compared by content and not by pointer. The ignored mode and direction must not
    // count as a change either.
    EXPECT_EQ(as_msf_update_railWall_data(h, 0, 75, law, dir, 3), 0);
    EXPECT_NE(h->filSrfs, nullptr);
    ks_ob *o = ob(law);
    ks_delete(&o);
    as_msf_header_dbl(&h);
}

TEST(MsfRailWallData, RefusedMemoryLeavesTheHeader)
{
    // No bound is needed: the loop ends at the first k beyond the allocations the call makes, and
    // that run must succeed.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        as_msf_header *h = header();
        const double a[1] = {10}, b[1] = {20};
        ks_spline *law = ks_bs_line_t2pt(0, 1, a, b, 1);
        double dir[3] = {1, 0, 0};
        // Taken after the header and the law exist, so it covers just what the update adds.
        const size_t live = mem.live();
        mem.fail_once(k);
        const int rc = as_msf_update_railWall_data(h, 1, 45, law, dir, 0);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(h->railWall, nullptr);
        } else {
            EXPECT_EQ(rc, -1) << k;
            EXPECT_EQ(h->railWall, nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        ks_ob *o = ob(law);
        ks_delete(&o);
        as_msf_header_dbl(&h);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

TEST(MsfRailEdgeFlow, EdgeSenseOnSurfacesAndFaces)
{
    ks_surface *s = plane_patch(0, 1, 0, 1);
    struct Case {
        double a0, a1, b0, b1;
        // Sense -1 gives flow 0 and sense +1 gives 1. A curve off the edges also gives 0, so flow
        // alone does not tell these apart.
        int on_edge, flow; // flow of a rail wall with flags {0}
    } cases[] = {
        {1, 0, 0, 0, 1, 0},       // v-min edge towards decreasing u: sense -1
        {0, 0, 1, 0, 1, 1},       // v-min edge towards increasing u: +1
        {1, 0, 1, 1, 1, 1},       // u-max edge upwards: +1
        {0.2, 0.5, 0.8, 0.5, 0, 0}, // inside: no edge
    };
    for (const Case &c : cases) {
        const double A[2] = {c.a0, c.a1}, B[2] = {c.b0, c.b1};
        ks_spline *p = ks_bs_line_t2pt(0, 1, A, B, 2);
        ks_ob *objs[1] = {ob(s)}, *pcrvs[1] = {ob(p)};
        const int idx[1] = {0}, flips[1] = {0};
        EXPECT_EQ(as_msf_pcrv_on_srfobj_edge(1, objs, 1, idx, pcrvs), c.on_edge) << c.a0;
        EXPECT_EQ(as_msf_railWall_rail_flow(1, objs, flips, 1, idx, pcrvs), c.flow) << c.a0;
        // A tube along (1, 0) flows the other way than along (-1, 0).
        if (c.on_edge) {
            const int t1 = as_msf_tan_tube_rail_flow(1, objs, flips, 1, idx, pcrvs, 1, 0);
            const int t2 = as_msf_tan_tube_rail_flow(1, objs, flips, 1, idx, pcrvs, -1, 0);
            EXPECT_NE(t1, t2);
        }
        // A tube direction along neither axis gives 0 whether or not the curve lies on an edge.
        EXPECT_EQ(as_msf_tan_tube_rail_flow(1, objs, flips, 1, idx, pcrvs, 0.6, 0.8), 0);
        // Index 1 points past the single object, which is reported as -1 and not as "no edge".
        const int bad[1] = {1};
        EXPECT_EQ(as_msf_pcrv_on_srfobj_edge(1, objs, 1, bad, pcrvs), -1);
        EXPECT_EQ(as_msf_railWall_rail_flow(1, objs, flips, 1, bad, pcrvs), -1);
        ks_ob *o = ob(p);
        ks_delete(&o);
    }
    // On a face: the same edge found among its trimming edges.
    ks_face *f = ks_face_srf(s);
    ASSERT_NE(f, nullptr);
    // The first curve covers only part of the v-min edge, from u = 0.9 to 0.1, and still counts as
    // on it. The second starts on that edge but ends inside, so one end on an edge is not enough.
    const double A[2] = {0.9, 0}, B[2] = {0.1, 0}, C[2] = {0.1, 0.9};
    ks_spline *along = ks_bs_line_t2pt(0, 1, A, B, 2), *across = ks_bs_line_t2pt(0, 1, A, C, 2);
    ks_ob *objs[1] = {ob(f)}, *pa[1] = {ob(along)}, *pc[1] = {ob(across)};
    const int idx[1] = {0};
    EXPECT_EQ(as_msf_pcrv_on_srfobj_edge(1, objs, 1, idx, pa), 1);
    EXPECT_EQ(as_msf_pcrv_on_srfobj_edge(1, objs, 1, idx, pc), 0);
    const int flips[1] = {0};
    const int f0 = as_msf_railWall_rail_flow(1, objs, flips, 1, idx, pa);
    // Reversed in place, so pa still refers to the same spline and only its direction differs
    // between the two calls.
    ks_bs_rev_dir(along);
    EXPECT_NE(as_msf_railWall_rail_flow(1, objs, flips, 1, idx, pa), f0);
    ks_ob *o = ob(along);
    ks_delete(&o);
    o = ob(across);
    ks_delete(&o);
    // The surface went into the face and is not deleted separately.
    o = ob(f);
    ks_delete(&o);
}
