// Joins: curves end to end in every orientation, closing rings, lists
// joined until nothing more joins, faces and shells sewn edge to edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ks_test.h"
#include "simple_api/conversions.h"
#include "simple_api/joins.h"
#include "simple_api/settings.h"
#include "simple_api_objects.h"

using namespace apitest;

namespace {

// The two pieces as their four ends. In each row of the table below the shared point is (1, 0, 0),
// held by either end of either piece.
struct LineCase {
    P3 a0, a1, b0, b1;
};

// However the two pieces run, the join runs from a's far end to b's far end
// along both, and the inputs stay as they were.
TEST(SimpleJoins, TwoLinesInEveryOrientation)
{
    // The rows meet end to start, end to end, start to start and start to end. The far ends are x
    // = 0 for a and x = 2 for b in all four, so one set of expectations serves every row.
    const LineCase cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},
    };
    KsCountingMemory mem;
    for (const LineCase &c : cases) {
        ks_curve *a = line(c.a0, c.a1), *b = line(c.b0, c.b1);
        ks_curve *j = nullptr;
        ASSERT_EQ(Ks_join_crv_crv(a, b, &j), 0);
        ASSERT_NE(j, nullptr);
        EXPECT_LT(dist3(start_of(j), {0, 0, 0}), 1e-15);
        EXPECT_LT(dist3(end_of(j), {2, 0, 0}), 1e-15);
        EXPECT_EQ(ks_get_form_crv(j), 0);
        EXPECT_NEAR(polygon_length(j), 2.0, 1e-12);
        EXPECT_LT(off_polygon(j, {{0, 0, 0}, {2, 0, 0}}, false), 1e-15);
        // In the second row b runs from x = 2 to x = 1 and has to be walked backwards. A join that
        // turned b itself instead of a copy would leave its start at x = 1 and fail here.
        EXPECT_LT(dist3(start_of(a), c.a0), 1e-15);
        EXPECT_LT(dist3(start_of(b), c.b0), 1e-15);
        // Ks_join dispatches curves the same way.
        ks_ob *k = nullptr;
        // The first argument is a->bs0 and not a, yet the result must compare equal to the curve
        // joined from a and b directly.
        ASSERT_EQ(Ks_join(a->bs0, b, &k), 0);
        EXPECT_EQ(ks_compare(k, j), 0);
        drop(k);
        drop(j);
        drop(a);
        drop(b);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleJoins, RingsCloseAndClosedCurvesRefuse)
{
    // Head to tail at both ends: a closed curve.
    ks_curve *a = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // b starts where a ends and ends where a starts, so both pairs of ends meet. Each piece is two
    // unit sides long, which gives the length of 4 below.
    ks_curve *b = polyline({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    ks_curve *j = nullptr;
    ASSERT_EQ(Ks_join_crv_crv(a, b, &j), 0);
    EXPECT_EQ(j->form, 1);
    EXPECT_EQ(ks_check(j), 0);
    EXPECT_NEAR(polygon_length(j), 4.0, 1e-12);
    // This line touches the ring at its corner (0, 0, 0), so the -6 in both argument orders comes
    // from the ring being closed and not from a gap.
    ks_curve *more = line({0, 0, 0}, {-1, 0, 0}), *k = nullptr;
    EXPECT_EQ(Ks_join_crv_crv(j, more, &k), -6);
    EXPECT_EQ(Ks_join_crv_crv(more, j, &k), -6);
    // Ends farther apart than the object tolerance.
    ks_curve *gap = line({1.002, 0, 0}, {2, 0, 0});
    // The two starts bracket the tolerance: a gap of 0.002 from the end of base is refused, one of
    // 0.0009 is joined.
    ks_curve *near = line({1.0009, 0, 0}, {2, 0, 0});
    ks_curve *base = line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(Ks_join_crv_crv(base, gap, &k), -6);
    EXPECT_EQ(Ks_join_crv_crv(base, near, &k), 0);
    ASSERT_NE(k, nullptr);
    // Closing the gap of 0.0009 must not shift the far end, which stays at x = 2.
    EXPECT_LT(dist3(end_of(k), {2, 0, 0}), 1e-15);
    drop(k);
    // Codes of the arguments.
    EXPECT_EQ(Ks_join_crv_crv(a, b, nullptr), -1);
    EXPECT_EQ(Ks_join_crv_crv(nullptr, b, &k), -2);
    EXPECT_EQ(Ks_join_crv_crv(a, a, &k), -3);
    ks_surface *s = plane(0, 1, 0, 1);
    // The code tells which argument has the wrong class: -4 for the first, -5 for the second.
    EXPECT_EQ(Ks_join_crv_crv(s, b, &k), -4);
    EXPECT_EQ(Ks_join_crv_crv(a, s, &k), -5);
    EXPECT_EQ(k, nullptr);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one from pointers to different records.
    for (ks_ob *ob : {static_cast<ks_ob *>(a), static_cast<ks_ob *>(b), static_cast<ks_ob *>(j),
                      static_cast<ks_ob *>(more), static_cast<ks_ob *>(gap), static_cast<ks_ob *>(near),
                      static_cast<ks_ob *>(base), static_cast<ks_ob *>(s)})
        drop(ob);
}

TEST(SimpleJoins, SurfacesAndUnjoinableClasses)
{
    // The patches share the side x = 1, so the -5 below is not for want of a common edge.
    // FaceIntoShellAndShellIntoShell sews the same pair as faces.
    ks_surface *a = plane(0, 1, 0, 1), *b = plane(1, 2, 0, 1);
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    ks_ob *r = nullptr;
    EXPECT_EQ(Ks_join_srf_srf(a, b, &r), -5);
    EXPECT_EQ(Ks_join(a, b, &r), -5);
    EXPECT_EQ(Ks_join_srf_srf(c, b, &r), -3);
    EXPECT_EQ(Ks_join_srf_srf(a, c, &r), -4);
    EXPECT_EQ(Ks_join_srf_srf(a, nullptr, &r), -2);
    EXPECT_EQ(Ks_join_srf_srf(a, b, nullptr), -1);
    // Here -3 stands for a pair of classes that do not go together, whichever comes first; from
    // Ks_join_srf_srf the same number means that the first argument is no surface.
    EXPECT_EQ(Ks_join(c, a, &r), -3);
    EXPECT_EQ(Ks_join(a, c, &r), -3);
    EXPECT_EQ(Ks_join(nullptr, c, &r), -2);
    // The pair is also unjoinable, so this fixes the order of the tests: the missing result
    // variable is reported before the classes are.
    EXPECT_EQ(Ks_join(a, c, nullptr), -1);
    EXPECT_EQ(r, nullptr);
    drop(a);
    drop(b);
    drop(c);
}

// The four sides of the unit square, shuffled and some reversed.
TEST(SimpleJoins, ListOfShuffledSquareSidesJoinsIntoOneRing)
{
    const std::vector<P3> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The fixed seed repeats the same eight trials on every run of a build, so a failure can be
    // found again by its trial number.
    std::mt19937 rng(7);
    KsCountingMemory mem;
    for (int trial = 0; trial < 8; ++trial) {
        std::vector<int> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<ks_ob *> sides;
        for (int i : order) {
            // Side i runs from corner i to the next, wrapping at the end: side 3 goes from (0, 1,
            // 0) back to (0, 0, 0).
            const P3 &A = corners[size_t(i)], &B = corners[size_t((i + 1) % 4)];
            sides.push_back((rng() & 1) ? line(A, B) : line(B, A));
        }
        ks_list *l = list_of({});
        for (ks_ob *s : sides)
            ks_add_link(l, s, 1);
        // Ks_join_list puts its result into the variable it is given. After the call only ob may
        // be used, since the list l named is gone once the sides have become one curve.
        ks_ob *ob = l;
        ASSERT_EQ(Ks_join_list(&ob), 0) << trial;
        ASSERT_EQ(ks_id_object(ob), KS_CURVE_ID);
        ks_curve *c = static_cast<ks_curve *>(ob);
        EXPECT_EQ(ks_get_form_crv(c), 1) << trial;
        EXPECT_LT(off_polygon(c, corners, true), 1e-15);
        EXPECT_NEAR(polygon_length(c), 4.0, 1e-12);
        drop(ob);
        EXPECT_EQ(mem.live(), 0u) << trial;
    }

    // Two lines apart: both stay.
    ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({0, 5, 0}, {1, 5, 0});
    // This list does not own its members: a and b outlive drop(pair), a goes into another list
    // below, and both are dropped by hand at the end.
    ks_ob *pair = list_of({a, b});
    EXPECT_EQ(Ks_join_list(&pair), 1);
    ASSERT_EQ(ks_id_object(pair), KS_LIST_ID);
    EXPECT_EQ(ks_count(pair), 2);
    // Pointers are compared, not shapes: pieces that join nothing stay the caller's own objects,
    // in their order.
    EXPECT_EQ(ks_index(pair, 0), a);
    EXPECT_EQ(ks_index(pair, 1), b);
    drop(pair);
    // Codes.
    ks_ob *none = nullptr;
    EXPECT_EQ(Ks_join_list(nullptr), -1);
    EXPECT_EQ(Ks_join_list(&none), -1);
    ks_ob *single = list_of({a});
    EXPECT_EQ(Ks_join_list(&single), -3);
    ks_ob *notalist = a;
    EXPECT_EQ(Ks_join_list(&notalist), -2);
    EXPECT_EQ(notalist, a);
    drop(single);
    drop(a);
    drop(b);
    EXPECT_EQ(mem.live(), 0u);
}

// A chain of pieces given out of order joins fully, also when a piece
// could only meet a joined object after its own turn in the scan.
TEST(SimpleJoins, ListJoinsChainsThatMeetLate)
{
    KsCountingMemory mem;
    ks_ob *l = list_of({});
    // x pieces 0-1, 3-4, 1-2, 2-3: 0-1 meets 1-2 only, 3-4 meets 2-3 only.
    for (const std::pair<double, double> &p : {std::pair<double, double>{0, 1}, {3, 4}, {1, 2}, {2, 3}})
        ks_add_link(static_cast<ks_list *>(l), line({p.first, 0, 0}, {p.second, 0, 0}), 1);
    // One pass growing 0-1 would skip 3-4, take 1-2 and 2-3 to reach 0-3, and stop with 3-4
    // already behind it. Reaching 0-4 needs the skipped piece tried again.
    ASSERT_EQ(Ks_join_list(&l), 0);
    ks_curve *c = static_cast<ks_curve *>(l);
    const P3 s = start_of(c), e = end_of(c);
    // The direction of the joined chain is left open, so each end of the span is looked for at
    // both ends of the curve.
    EXPECT_NEAR(std::fmin(dist3(s, {0, 0, 0}), dist3(e, {0, 0, 0})), 0.0, 1e-15);
    EXPECT_NEAR(std::fmin(dist3(s, {4, 0, 0}), dist3(e, {4, 0, 0})), 0.0, 1e-15);
    EXPECT_NEAR(polygon_length(c), 4.0, 1e-12);
    drop(l);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleJoins, CurveListIsJoinedThroughCopies)
{
    KsCountingMemory mem;
    {
        ks_crvs_list *cl = crvs_list_of({line({1, 0, 0}, {2, 0, 0}), line({0, 0, 0}, {1, 0, 0})});
        ks_ob *ob = cl;
        ASSERT_EQ(Ks_join_list(&ob), 0);
        ASSERT_EQ(ks_id_object(ob), KS_CURVE_ID);
        EXPECT_NEAR(polygon_length(static_cast<ks_curve *>(ob)), 2.0, 1e-12);
        drop(ob);
    }
    {
        ks_crvs_list *cl = crvs_list_of({line({0, 0, 0}, {1, 0, 0}), line({0, 3, 0}, {1, 3, 0})});
        ks_ob *ob = cl;
        ASSERT_EQ(Ks_join_list(&ob), 1);
        // Even with nothing joined the class changes, from a curve list to a plain list of two, so
        // a caller cannot go on using the result as a ks_crvs_list.
        ASSERT_EQ(ks_id_object(ob), KS_LIST_ID);
        EXPECT_EQ(ks_count(ob), 2);
        drop(ob); // owns the copies
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Faces and shells: two unit squares sharing the side x = 1.
TEST(SimpleJoins, FaceIntoShellAndShellIntoShell)
{
    KsCountingMemory mem;
    {
        // a and b lie side by side, c will lie above a and d above b, filling [0, 2] x [0, 2]; far
        // touches none of them. Bare surfaces are passed where faces are expected, and they remain
        // the caller's to drop.
        ks_surface *a = plane(0, 1, 0, 1), *b = plane(1, 2, 0, 1), *far = plane(5, 6, 0, 1);
        ks_shell *sh = nullptr;
        ASSERT_EQ(Ks_join_face_sh(a, b, &sh), 0);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(ks_count(sh), 2);
        EXPECT_EQ(ks_check(sh), 0);
        // Joined into the caller's own shell variable: the old shell goes.
        ks_surface *c = plane(0, 1, 1, 2);
        ks_shell *old = sh;
        ASSERT_EQ(Ks_join_face_sh(c, sh, &sh), 0);
        // old serves only as an address here; the shell it pointed to must not be read any more.
        EXPECT_NE(sh, old);
        EXPECT_EQ(ks_count(sh), 3);
        // Nothing shared: -5 and the variable as it was.
        ks_shell *kept = sh;
        EXPECT_EQ(Ks_join_face_sh(far, sh, &sh), -5);
        EXPECT_EQ(sh, kept);
        // A face turned over still joins.
        ks_face *d = plane_face(1, 2, 1, 2);
        // d meets b along y = 1 and c along x = 1. Its normal now opposes the others', so the join
        // has to bring it round for the normals checked below to agree.
        d->flipnorm = 1;
        ks_ob *r = nullptr;
        // The result goes to r and not to sh, so sh keeps its three faces and both are dropped
        // separately.
        ASSERT_EQ(Ks_join(d, sh, &r), 0);
        EXPECT_EQ(ks_count(r), 4);
        EXPECT_EQ(ks_check(r), 0);
        // Every face's oriented normal on the same side.
        for (ks_face *f : booltest::faces_of(static_cast<ks_shell *>(r))) {
            double Q[3], N[3];
            ASSERT_TRUE(booltest::face_probe(f, 0.01, Q, N));
            EXPECT_NEAR(N[2], 1.0, 1e-12);
        }
        drop(r);

        // Two shells.
        ks_shell *s1 = nullptr, *s2 = nullptr, *j = nullptr;
        ASSERT_EQ(Ks_join_face_sh(a, b, &s1), 0);
        ASSERT_EQ(Ks_convert_to_sh(c, &s2), 0);
        ASSERT_EQ(Ks_join_sh_sh(s1, s2, &j), 0);
        EXPECT_EQ(ks_count(j), 3);
        EXPECT_EQ(ks_count(s1), 2) << "inputs unchanged";
        EXPECT_EQ(ks_count(s2), 1);
        drop(j);
        EXPECT_EQ(Ks_join_sh_sh(s1, far, &j), -5);
        EXPECT_EQ(Ks_join_sh_sh(nullptr, far, &j), -2);
        ks_curve *ln = line({0, 0, 0}, {1, 0, 0});
        EXPECT_EQ(Ks_join_sh_sh(ln, s1, &j), -3);
        EXPECT_EQ(Ks_join_sh_sh(s1, ln, &j), -4);
        EXPECT_EQ(Ks_join_face_sh(ln, s1, &sh), -3);
        EXPECT_EQ(Ks_join_face_sh(a, ln, &sh), -4);
        EXPECT_EQ(j, nullptr);
        for (ks_ob *ob : {static_cast<ks_ob *>(a), static_cast<ks_ob *>(b), static_cast<ks_ob *>(c),
                          static_cast<ks_ob *>(far), static_cast<ks_ob *>(sh), static_cast<ks_ob *>(d),
                          static_cast<ks_ob *>(s1), static_cast<ks_ob *>(s2), static_cast<ks_ob *>(ln)})
            drop(ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleJoins, RefusedAllocationsLeaveNothing)
{
    ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({2, 0, 0}, {1, 0, 0});
    ks_surface *sa = plane(0, 1, 0, 1), *sb = plane(1, 2, 0, 1);
    KsCountingMemory mem;
    for (int which = 0; which < 3; ++which) {
        // Round k refuses one allocation, a later one each time, until a round ends with none
        // refused. A call making three allocations is refused at k = 0, 1 and 2 and runs through
        // at k = 3, so each point of failure has been visited.
        for (long k = 0;; ++k) {
            ASSERT_LT(k, 100000);
            // Taken before the list and its copies are built, so these too must be gone after
            // drop(out).
            const size_t live = mem.live();
            ks_ob *out = nullptr;
            if (which == 2) {
                // A list of copies, joined in place: on any failure the
                // pieces stay in a list.
                ks_list *l = list_of({});
                ks_add_link(l, ks_copy(a), 1);
                ks_add_link(l, ks_copy(b), 1);
                out = l;
            }
            // Armed only now, so that building the list cannot be what fails.
            mem.fail_once(k);
            int code = 0;
            if (which == 0) {
                ks_curve *c = nullptr;
                code = Ks_join_crv_crv(a, b, &c);
                out = c;
            } else if (which == 1) {
                ks_shell *s = nullptr;
                code = Ks_join_face_sh(sa, sb, &s);
                out = s;
            } else {
                code = Ks_join_list(&out);
            }
            // Read before refusals are switched off; the checks and the drop that follow need
            // memory to be granted again.
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (which == 2) {
                // A refusal gives no negative code for a list: either the join still succeeds, or
                // it returns 1 with both pieces kept.
                ASSERT_TRUE(code == 0 || code == 1) << k;
                EXPECT_EQ(ks_id_object(out), code == 0 ? KS_CURVE_ID : KS_LIST_ID) << k;
                if (code == 0)
                    EXPECT_NEAR(polygon_length(static_cast<ks_curve *>(out)), 2.0, 1e-12) << k;
                else
                    EXPECT_EQ(ks_count(out), 2) << k;
            } else if (out) {
                EXPECT_EQ(code, 0) << which << " " << k;
                EXPECT_EQ(ks_check(out), 0) << which << " " << k;
            } else {
                // With the branch above, this ties result and code together: an object comes only
                // with 0, and no object only with a negative code.
                EXPECT_LT(code, 0) << which << " " << k;
            }
            drop(out);
            EXPECT_EQ(mem.live(), live) << which << " " << k;
            if (!refused)
                break;
        }
    }
    drop(a);
    drop(b);
    drop(sa);
    drop(sb);
}

} // namespace
