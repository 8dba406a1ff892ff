// Natural boundaries, the natural-loop test, span counts of a loop and the
// untrimmed face on a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_merge.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "refused_allocations.h"
#include "object/topology/boundary_spans.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

// Follows next from te0 and stops when the ring closes, when a link is null, or after 10 edges, so
// a wrongly linked ring ends the walk instead of hanging the test. te0 itself must not be null.
// Callers assert a size of 4 before they index the result.
std::vector<ks_tedge *> loop_of(ks_boundary *bnd)
{
    std::vector<ks_tedge *> out;
    ks_tedge *te = bnd->te0;
    do {
        out.push_back(te);
        te = te->next;
    } while (te && te != bnd->te0 && out.size() < 10);
    return out;
}

void free_bnd(ks_boundary *bnd)
{
    // ks_delete takes the address of a base pointer, so a local ks_ob pointer stands in for bnd.
    // The caller's own pointer is not changed and must not be used afterwards.
    ks_ob *ob = bnd;
    ks_delete(&ob);
}

// The plane (u, v, 0) over [1, 3] x [2, 5] flagged closed in the given
// directions (the builder reads only the flags).
ks_surface *flagged_plane(int formu, int formv)
{
    ks_surface *s = topotest::plane(1, 3, 2, 5);
    // Only the flags change and the geometry stays a flat rectangle, so sides paired as twins do
    // not coincide in space. Tests can compare them only in the coordinate that runs along the
    // side.
    s->formu = formu;
    s->formv = formv;
    return s;
}

} // namespace

TEST(NaturalBoundary, SidesOfASurfaceClosedInBothDirections)
{
    KsCountingMemory mem;
    // The flags differ, 1 in u and 2 in v, yet the checks below expect twins in both directions:
    // either value counts as closed.
    ks_surface *srf = flagged_plane(1, 2);
    ks_boundary *bnd = ks_bld_srf_bnd(srf, 1);
    ASSERT_NE(bnd, nullptr);
    EXPECT_EQ(bnd->owner, nullptr);
    EXPECT_EQ(bnd->btype, 0);
    const std::vector<ks_tedge *> te = loop_of(bnd);
    ASSERT_EQ(te.size(), 4u);
    // Side starts and the pedges' ranges, counter-clockwise from (1, 2).
    const double start[4][2] = {{1, 2}, {3, 2}, {3, 5}, {1, 5}};
    // Sides 2 and 3 run backwards, so their parameter is the negated coordinate. Side 2 goes from
    // u = 3 to u = 1 while t rises from -3 to -1, which makes u = -t.
    const double range[4][2] = {{1, 3}, {2, 5}, {-3, -1}, {-5, -2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(te[i]->owner, bnd);
        EXPECT_EQ(te[i]->e_tol, 0.0);
        EXPECT_EQ(te[i]->gcon, -1);
        EXPECT_EQ(te[i]->mono, 1);
        EXPECT_EQ(te[i]->pe_tol, 0.0);
        EXPECT_EQ(topotest::domain_of(te[i]->pedge), std::vector<double>({range[i][0], range[i][1]}));
        EXPECT_EQ(topotest::point_at(te[i]->pedge, range[i][0], 2), std::vector<double>({start[i][0], start[i][1]}));
    }
    // Sides i and i + 2 lie opposite each other. The first of a pair holds the shared curve with
    // revedge 0; the second has no edge, carries revedge 1 and reaches the curve through its twin.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(te[i]->edge, nullptr);
        EXPECT_EQ(te[i]->revedge, 0);
        EXPECT_EQ(te[i + 2]->edge, nullptr);
        EXPECT_EQ(te[i + 2]->revedge, 1);
        EXPECT_EQ(te[i + 2]->twin, te[i]);
        EXPECT_EQ(te[i]->twin, te[i + 2]);
        // The twin's pedge at -t is at the shared curve's parameter t in
        // the coordinate along the side (the plane's (u, v) are its x, y).
        const double t = 0.3 * range[i][0] + 0.7 * range[i][1];
        // t lies 70% along the range: 0.3 * 1 + 0.7 * 3 = 2.4 on side 0, and 4.1 on side 1.
        const std::vector<double> P = topotest::point_at(te[i]->edge, t, 3);
        const std::vector<double> uv = topotest::point_at(te[i + 2]->pedge, -t, 2);
        // Index i picks u for side 0 and v for side 1. The other coordinate is left out because
        // the twins really lie apart, for instance at v = 2 and v = 5.
        EXPECT_NEAR(uv[i], P[i], 1e-14);
        EXPECT_NEAR(uv[i], t, 1e-14);
    }
    free_bnd(bnd);
    ks_ob *s = srf;
    ks_delete(&s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(NaturalBoundary, WithoutEdgesThenFilledSideBySide)
{
    KsCountingMemory mem;
    for (int closed = 0; closed < 2; ++closed) {
        SCOPED_TRACE(closed);
        ks_surface *srf = flagged_plane(closed, closed);
        // With 0 as second argument the sides get pedges but no edges, and revedge -1 marks that.
        // Twins are still linked when the surface is flagged closed.
        ks_boundary *bnd = ks_bld_srf_bnd(srf, 0);
        ASSERT_NE(bnd, nullptr);
        const std::vector<ks_tedge *> te = loop_of(bnd);
        ASSERT_EQ(te.size(), 4u);
        const double corner[5][3] = {{1, 2, 0}, {3, 2, 0}, {3, 5, 0}, {1, 5, 0}, {1, 2, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(te[i]->edge, nullptr);
            EXPECT_EQ(te[i]->revedge, -1);
            // On the closed pass the expected twin is the side two places away, in either
            // direction; on the open pass there is none.
            EXPECT_EQ(te[i]->twin, i >= 2 && closed ? te[i - 2] : (closed && i < 2 ? te[i + 2] : nullptr));
            // A nonzero tolerance is planted first, so that the 0.0 expected after the fill proves
            // ks_bnd_add_e resets it.
            te[i]->e_tol = 0.5;
            // The index counts sides from te0. On the closed pass sides 2 and 3 are filled
            // although their twins already hold a curve, and each still gets its own with revedge
            // 0.
            ASSERT_EQ(ks_bnd_add_e(i, bnd, srf), 0);
            ASSERT_NE(te[i]->edge, nullptr);
            EXPECT_EQ(te[i]->revedge, 0);
            EXPECT_EQ(te[i]->e_tol, 0.0);
            // The side runs counter-clockwise from corner i to corner i + 1.
            const std::vector<double> d = topotest::domain_of(te[i]->edge);
            const std::vector<double> A = topotest::point_at(te[i]->edge, d[0], 3), B = topotest::point_at(te[i]->edge, d[1], 3);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(A[k], corner[i][k], 1e-14);
                EXPECT_NEAR(B[k], corner[i + 1][k], 1e-14);
            }
        }
        // A second fill replaces the curve without leaking the first.
        EXPECT_EQ(ks_bnd_add_e(0, bnd, srf), 0);
        free_bnd(bnd);
        ks_ob *s = srf;
        ks_delete(&s);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(NaturalBoundary, NullArgumentsAndRefusedMemory)
{
    KsCountingMemory mem;
    EXPECT_EQ(ks_bld_srf_bnd(nullptr, 1), nullptr);
    ks_curve *not_a_surface = topotest::line({0, 0}, {1, 0});
    // The cast passes a curve record where a surface is expected; a null answer shows that the
    // kind of record is checked, not just the pointer.
    EXPECT_EQ(ks_bld_srf_bnd(reinterpret_cast<ks_surface *>(not_a_surface), 1), nullptr);
    ks_surface *srf = flagged_plane(1, 1);
    ks_boundary *bnd = ks_bld_srf_bnd(srf, 0);
    ASSERT_NE(bnd, nullptr);
    // Valid side indices are 0 to 3, so 4 and -1 test the first value beyond each end.
    EXPECT_EQ(ks_bnd_add_e(4, bnd, srf), -1);
    EXPECT_EQ(ks_bnd_add_e(-1, bnd, srf), -1);
    EXPECT_EQ(ks_bnd_add_e(0, nullptr, srf), -1);
    EXPECT_EQ(ks_bnd_add_e(0, bnd, nullptr), -1);
    // A refused curve leaves the edge as it was.
    const long refused = mem.refusals();
    // Refuses the very next allocation. The refusal count is compared with its earlier value,
    // which confirms that the call did try to allocate and was not rejected for its arguments.
    mem.fail_once(0);
    EXPECT_EQ(ks_bnd_add_e(1, bnd, srf), -1);
    EXPECT_EQ(mem.refusals(), refused + 1);
    EXPECT_EQ(bnd->te0->next->edge, nullptr);
    EXPECT_EQ(bnd->te0->next->revedge, -1);
    free_bnd(bnd);

    for (int flag = 0; flag < 2; ++flag)
        for (int closed = 0; closed < 2; ++closed) {
            // The same surface serves all four combinations, with its flags rewritten in place.
            // The second argument of the helper tells them apart as 0, 1, 10 and 11.
            srf->formu = srf->formv = closed;
            expect_refusals_fail_whole([&] { return static_cast<ks_ob *>(ks_bld_srf_bnd(srf, flag)); },
                                       10 * flag + closed);
        }
    ks_ob *s = srf;
    ks_delete(&s);
    s = not_a_surface;
    ks_delete(&s);
}

TEST(NaturalBoundary, NaturalLoopTest)
{
    KsCountingMemory mem;
    struct Case {
        const char *what;
        std::vector<std::vector<double>> corners; // empty: the natural boundary
        // A positive value is written to the second edge. A negative one is no tolerance but a
        // switch that makes the loop below reverse the last pedge.
        double pe_tol;
        int expected;
    };
    // The sign of the answer gives the loop's sense, 1 counter-clockwise and -1 clockwise, and a
    // nonzero pe_tol doubles it. 0 means not natural: the five-edge loop has the square's outline
    // but a split bottom side, and the inner square stays 0.1 off the borders.
    const Case cases[] = {
        {"natural", {}, 0.0, 1},
        {"natural, one pe_tol", {}, 0.001, 2},
        {"square ccw", topotest::unit_square_ccw(), 0.0, 1},
        {"square cw", topotest::unit_square_cw(), 0.0, -1},
        {"square cw, one pe_tol", topotest::unit_square_cw(), 0.001, -2},
        {"five edges", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.0, 0},
        {"inner square", {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, 0.0, 0},
        {"sides in mixed directions", topotest::unit_square_ccw(), -1.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_face *face;
        if (c.corners.empty()) {
            ks_surface *srf = topotest::plane();
            face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_srf_bnd(srf, 1));
        } else {
            face = topotest::polygon_face(c.corners);
        }
        ASSERT_NE(face, nullptr);
        if (c.pe_tol > 0.0)
            face->ob->te0->next->pe_tol = c.pe_tol;
        if (c.pe_tol < 0.0) // the last side run backwards, from (0, 0) up to (0, 1)
            ks_crv_dir_rev(face->ob->te0->prev->pedge);
        EXPECT_EQ(ks_q_bnd_nat(face->ob), c.expected);
        topotest::free_hand_face(face);
    }
    EXPECT_EQ(ks_q_bnd_nat(nullptr), 0);
    // A loop without face is no natural boundary of anything.
    ks_surface *srf = topotest::plane();
    ks_boundary *loose = ks_bld_srf_bnd(srf, 0);
    EXPECT_EQ(ks_q_bnd_nat(loose), 0);
    free_bnd(loose);
    ks_ob *s = srf;
    ks_delete(&s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(NaturalBoundary, SpanCountOfALoop)
{
    KsCountingMemory mem;
    ks_surface *srf = topotest::plane(0, 4, 0, 1);
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_srf_bnd(srf, 1));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(ks_n_sp_in_bnd(face->ob), 4);
    // Side 0 becomes a quadratic over breaks 0, 1, 1, 2, 4: four spans, one
    // of them empty at the double knot.
    ks_tedge *te = face->ob->te0;
    // The old pedge is freed by hand before the pointer is overwritten; otherwise it would leak
    // and the final live count would not be 0.
    ks_ob *old = te->pedge;
    ks_delete(&old);
    te->pedge = topotest::spline_curve(2, {0, 1, 1, 2, 4}, {{0, 0}, {0.5, 0}, {1, 0}, {1.5, 0}, {2, 0}, {4, 0}});
    ASSERT_EQ(te->pedge->bs0->n, 4);
    // The spline's n is 4 and includes the empty span at the double knot, but the loop count skips
    // it: [0, 1], [1, 2] and [2, 4] give 3, plus 1 for each of the other three sides.
    EXPECT_EQ(ks_n_sp_in_bnd(face->ob), 3 + 3);
    EXPECT_EQ(ks_n_sp_in_bnd(nullptr), 0);
    // A broken ring is counted up to the break.
    face->ob->te0->next->next->next = nullptr;
    // The cut follows the third edge, so the count is 3 for side 0 plus 1 each for sides 1 and 2;
    // side 3 is not reached.
    EXPECT_EQ(ks_n_sp_in_bnd(face->ob), 3 + 2);
    // Only a next link was cut, so the last edge can still be found through te0->prev. The ring
    // must be whole again before the face is freed.
    face->ob->te0->next->next->next = face->ob->te0->prev;
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceOnSurface, PeriodicSurfaceIsClampedAndTwinnedAcrossTheSeam)
{
    KsCountingMemory mem;
    // ks_face_srf changes the surface it is given, so a second, untouched ring is kept to compare
    // shapes with.
    auto ref = srftest::periodic_ring();
    // release() gives up the smart pointer's ownership because the face takes the surface over;
    // ks_db_face frees both at the end.
    ks_surface *srf = srftest::periodic_ring().release();
    ks_face *face = ks_face_srf(srf);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->srf, srf);
    EXPECT_EQ(face->flipnorm, 0);
    EXPECT_EQ(face->ftype, 0);
    EXPECT_EQ(face->owner, nullptr);
    EXPECT_EQ(face->next, face);
    EXPECT_EQ(srf->formu, 1);
    EXPECT_EQ(srf->formv, 0);
    // Clamped at its domain [0, 3] x [0, 1] with the same shape.
    const std::vector<double> uk = srftest::u_knots(srf);
    // Six knots with two equal ones at each end: 0, 0 at the front and 3, 3 at the back.
    ASSERT_EQ(uk.size(), 6u);
    EXPECT_EQ(uk.front(), 0.0);
    EXPECT_EQ(uk[1], 0.0);
    EXPECT_EQ(uk[4], 3.0);
    EXPECT_EQ(uk.back(), 3.0);
    EXPECT_TRUE(srftest::grid_fault(srf).empty()) << srftest::grid_fault(srf);
    for (double u : {0.2, 1.1, 2.9})
        for (double v : {0.25, 0.75})
            EXPECT_LT(srftest::dist(srftest::eval(srf, u, v), srftest::eval(ref.get(), u, v)), 1e-14);
    // The natural boundary: the u-min side is the edgeless twin of the
    // u-max side, which holds the seam line.
    ASSERT_NE(face->ob, nullptr);
    EXPECT_EQ(face->ob->owner, face);
    EXPECT_EQ(face->ob->next, face->ob);
    const std::vector<ks_tedge *> te = loop_of(face->ob);
    ASSERT_EQ(te.size(), 4u);
    EXPECT_EQ(te[3]->edge, nullptr);
    EXPECT_EQ(te[3]->twin, te[1]);
    EXPECT_EQ(te[3]->revedge, 1);
    // The surface is open in v, so side 2 has no twin and needs a curve of its own.
    EXPECT_EQ(te[2]->twin, nullptr);
    EXPECT_NE(te[2]->edge, nullptr);
    EXPECT_EQ(ks_q_bnd_nat(face->ob), 1);
    for (double v : {0.25, 0.75}) {
        const std::vector<double> P = topotest::point_at(te[1]->edge, v, 3);
        // The reference ring is evaluated just short of u = 3, approaching the seam from inside
        // the domain. The looser 1e-9 leaves room for that small offset.
        EXPECT_LT(srftest::dist(P, srftest::eval(ref.get(), 2.999999999999, v)), 1e-9);
    }
    ks_db_face(&face);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(ks_face_srf(nullptr), nullptr);
    ref.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceOnSurface, RefusedMemoryLeavesTheSurfaceAlone)
{
    // Made before any counter exists, so mem.live() below counts just what ks_face_srf leaves
    // behind, not the surface.
    ks_surface *srf = srftest::periodic_ring().release();
    const std::vector<double> knots = srftest::u_knots(srf);
    // Each round refuses a later allocation, until k passes the last one and nothing is refused.
    // That round must succeed and ends the loop. The same surface is reused throughout, which
    // works only because a failed call leaves it unchanged.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_face *face = ks_face_srf(srf);
        if (mem.refusals() == 0) {
            ASSERT_NE(face, nullptr);
            ks_db_face(&face);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(face, nullptr) << k;
        EXPECT_EQ(srftest::u_knots(srf), knots) << k;
        EXPECT_EQ(srf->formu, 2) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// Flat bilinear patches over square domains that do not start at 0: the
// sides running backwards (v-max, u-min) have their knots mirrored, and
// their ends must still be the corners the other sides reach, exactly,
// since the loop's edges carry no tolerance.
TEST(FaceOnSurface, FlatPatchesCheckOnAnyDomain)
{
    struct Case {
        double lo, hi;
        std::vector<double> net; // corners (u0 v0), (u1 v0), (u0 v1), (u1 v1)
    };
    const std::vector<double> unit = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const std::vector<double> wall = {-5, -0.01, -5.01, -5, -0.01, 5.01, -5, 10.01, -5.01, -5, 10.01, 5.01};
    // Bounds such as -0.001, 0.7 or 1000.3 have no exact binary form, so arithmetic that mirrors
    // knots within them can round. The domain [0, 1] is the plain case to compare with.
    const Case cases[] = {{0, 1, unit},          {-0.001, 0.999, unit}, {-0.001, 1.001, unit}, {0.001, 1.001, unit},
                          {-0.5, 0.5, unit},     {0, 1, wall},          {-0.001, 1.001, wall}, {-0.501, 0.501, wall},
                          {0.1, 0.7, unit},      {1e3 + 0.3, 1e3 + 0.9, wall}};
    for (const Case &c : cases) {
        KsCountingMemory mem;
        const double dom[2] = {c.lo, c.hi};
        int st = -1;
        ks_surface *srf = ks_srf_array(1, 1, dom, 1, 1, dom, 0, 0, c.net.data(), 3, 0, &st);
        ASSERT_NE(srf, nullptr) << c.lo;
        ASSERT_EQ(st, 0) << c.lo;
        ks_face *face = ks_face_srf(srf);
        ASSERT_NE(face, nullptr) << c.lo;
        EXPECT_EQ(ks_check(face), 0) << c.lo << " " << c.hi;
        // Side i runs from corner i to corner i + 1, counter-clockwise.
        const double corner[4][3] = {{c.net[0], c.net[1], c.net[2]},
                                     {c.net[3], c.net[4], c.net[5]},
                                     {c.net[9], c.net[10], c.net[11]},
                                     {c.net[6], c.net[7], c.net[8]}};
        const std::vector<ks_tedge *> te = loop_of(face->ob);
        ASSERT_EQ(te.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            double pd[2], ed[2], S[3], E[3];
            ASSERT_EQ(ks_domain(te[i]->pedge, pd), 0);
            ASSERT_EQ(ks_domain(te[i]->edge, ed), 0);
            EXPECT_EQ(ed[0], pd[0]) << c.lo << " side " << i;
            EXPECT_EQ(ed[1], pd[1]) << c.lo << " side " << i;
            // Backward sides also span exactly [lo, hi] here, unlike the negated ranges of twinned
            // sides on a closed surface.
            EXPECT_EQ(pd[0], c.lo) << c.lo << " side " << i;
            EXPECT_EQ(pd[1], c.hi) << c.lo << " side " << i;
            ASSERT_GE(ks_eval1_0(pd[0], te[i]->edge, S), 0);
            ASSERT_GE(ks_evalb1_0(pd[1], te[i]->edge, E), 0);
            for (int k = 0; k < 3; ++k) {
                // Compared for equality, not nearness, because neighbouring sides must meet in the
                // same point. For side 3 the index (i + 1) % 4 wraps round to corner 0.
                EXPECT_EQ(S[k], corner[i][k]) << c.lo << " side " << i;
                EXPECT_EQ(E[k], corner[(i + 1) % 4][k]) << c.lo << " side " << i;
            }
        }
        ks_db_face(&face);
        EXPECT_EQ(mem.live(), 0u);
    }
}
