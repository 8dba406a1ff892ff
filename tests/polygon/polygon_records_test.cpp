// Polygons and contact records: building, derived properties, flattening,
// bounding disks and the merge of contact records into a ring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ks_test.h"
#include "core/tolerance.h"
#include "polygon/polygon_records.h"
#include "polygon_fixtures.h"

namespace {

// Checks polygon records and contact records through their public calls. Polygons are built by
// aa_pgn_bld, aa_pgn_from_varray or the make_pgon fixture; the derived centroid, normal, radius
// and max_dist are then compared with values worked out by hand. Ownership is tested by releasing
// records through aa_db_pgon while KsCountingMemory tracks what is still held and refuses chosen
// allocations. The last tests link contact records into a circular list with aa_pgn_mrg_sAxpB,
// where the return value tells the caller whether it still owns the record.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PolygonRecords, SquareOfSideTwoHasItsMiddleNormalRadiusAndNoWarp)
{
    Pgon g = make_pgon(3, {{1, 1, 5}, {3, 1, 5}, {3, 3, 5}, {1, 3, 5}});
    EXPECT_DOUBLE_EQ(g->centroid[0], 2.0);
    EXPECT_DOUBLE_EQ(g->centroid[1], 2.0);
    EXPECT_DOUBLE_EQ(g->centroid[2], 5.0);
    EXPECT_DOUBLE_EQ(g->normal[0], 0.0);
    EXPECT_DOUBLE_EQ(g->normal[1], 0.0);
    EXPECT_DOUBLE_EQ(g->normal[2], 1.0);
    // The radius runs from the centroid to the farthest vertex: from (2, 2) to (1, 1) is the
    // square root of 1 + 1.
    EXPECT_DOUBLE_EQ(g->radius, std::sqrt(2.0));
    EXPECT_EQ(g->max_dist, 0.0);
    // Clockwise order turns the normal over.
    Pgon cw = make_pgon(3, {{1, 3, 5}, {3, 3, 5}, {3, 1, 5}, {1, 1, 5}});
    EXPECT_DOUBLE_EQ(cw->normal[2], -1.0);
}

TEST(PolygonRecords, CentroidIsTheBoundaryCentroidAndATrianglesTheVertexAverage)
{
    // A triangle's vertex average differs from its wire centroid.
    Pgon t = make_pgon(3, {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}});
    // The edges are 4, 4.472 and 2 long, so a length-weighted centroid would lie near (1.618,
    // 0.618). The expected (1.333, 0.667) is the plain mean of the three corners.
    EXPECT_DOUBLE_EQ(t->centroid[0], 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(t->centroid[1], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(t->normal[2], 1.0);
    // A quadrilateral with one long edge: the wire centroid leans to it.
    Pgon q = make_pgon(2, {{0, 0}, {6, 0}, {6, 1}, {0, 1}});
    // Edges 6, 1, 6, 1 with midpoints (3,0), (6,0.5), (3,1), (0,0.5).
    EXPECT_DOUBLE_EQ(q->centroid[0], 3.0);
    // Weighted by length: (6 * 0 + 1 * 0.5 + 6 * 1 + 1 * 0.5) / 14 = 0.5.
    EXPECT_DOUBLE_EQ(q->centroid[1], 0.5);
    EXPECT_EQ(q->centroid[2], 0.0);
    // A 2-D polygon has no normal and no warp.
    EXPECT_EQ(q->normal[0], 0.0);
    EXPECT_EQ(q->normal[1], 0.0);
    EXPECT_EQ(q->normal[2], 0.0);
    EXPECT_EQ(q->max_dist, 0.0);
    EXPECT_DOUBLE_EQ(q->radius, std::sqrt(9.0 + 0.25));
    // Uneven vertices: the wire centroid, not the vertex average.
    Pgon u = make_pgon(2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}});
    EXPECT_DOUBLE_EQ(u->centroid[0], 1.5);
    // y is the coordinate that tells the two rules apart: the vertex average is 6 / 6 = 1, while
    // the edges give (4.5 + 9 + 4.5) / 12 = 1.5. In x both come to 1.5.
    EXPECT_DOUBLE_EQ(u->centroid[1], 1.5);
}

TEST(PolygonRecords, CoincidentVerticesGiveTheVertexAndNoNormal)
{
    // Built by hand because make_pgon drops the result of aa_pgn_set_fields, which is checked
    // here.
    aa_pgon *g = aa_pgn_bld(4, 3, 1);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 4; ++i) {
        g->vertices[i][0] = 1.0;
        g->vertices[i][1] = -2.0;
        g->vertices[i][2] = 3.0;
    }
    // With a perimeter of 0 there are no lengths to weight by. The answer is 1, distinct from the
    // -1 given for unreadable vertices, and the common vertex is stored exactly.
    EXPECT_EQ(aa_pgn_set_centroid(g), 1);
    EXPECT_EQ(g->centroid[0], 1.0);
    EXPECT_EQ(g->centroid[1], -2.0);
    EXPECT_EQ(g->centroid[2], 3.0);
    // A -1 here does not mean untouched fields: the normal and the radius read as zero afterwards.
    EXPECT_EQ(aa_pgn_set_fields(g), -1);
    EXPECT_EQ(g->normal[0], 0.0);
    EXPECT_EQ(g->normal[1], 0.0);
    EXPECT_EQ(g->normal[2], 0.0);
    EXPECT_EQ(g->radius, 0.0);
    aa_db_pgon(&g, 1);
    EXPECT_EQ(g, nullptr);
}

TEST(PolygonRecords, RefusedInputsAndUnreadablePolygonsAnswerTheirFailure)
{
    double v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    double *vp[3] = {v[0], v[1], v[2]};
    // The row array itself is valid but its middle row is null, so the rows have to be checked one
    // by one.
    double *holes[3] = {v[0], nullptr, v[2]};
    struct Case {
        double **vp;
        int n, dim;
    } cases[] = {{vp, 0, 3}, {vp, -1, 3}, {vp, 3, 4}, {vp, 3, 1}, {nullptr, 3, 3}, {holes, 3, 3}};
    for (const Case &c : cases) {
        // Starts at a value that is not expected, so the check on rc shows that the call wrote it
        // even though it returned null.
        int rc = 7;
        EXPECT_EQ(aa_pgn_from_varray(c.vp, c.n, c.dim, &rc), nullptr) << c.n << " " << c.dim;
        EXPECT_EQ(rc, -1);
    }
    EXPECT_EQ(aa_pgn_bld(0, 3, 1), nullptr);
    EXPECT_EQ(aa_pgn_bld(3, 4, 1), nullptr);
    // 2^30 vertices of 3 coordinates are 3221225472 doubles, more than a 32-bit int can count, and
    // 24 GiB of coordinates.
    EXPECT_EQ(aa_pgn_bld(1 << 30, 3, 1), nullptr);
    EXPECT_EQ(aa_pgn_copy(nullptr), nullptr);
    // A polygon whose vertices the caller has not filled in yet.
    aa_pgon *bare = aa_pgn_bld(3, 3, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->vertices, nullptr);
    EXPECT_EQ(aa_pgn_set_centroid(bare), -1);
    EXPECT_EQ(aa_pgn_set_fields(bare), -1);
    // The radius is returned directly, with no separate status, so NaN is the failure answer.
    EXPECT_TRUE(std::isnan(aa_pgn_radius(bare)));
    EXPECT_EQ(aa_pgn_copy(bare), nullptr);
    aa_db_pgon(&bare, 1);
    aa_db_pgon(&bare, 1); // null is ignored
    EXPECT_EQ(aa_pgn_set_centroid(nullptr), -1);
    EXPECT_EQ(aa_pgn_set_normal(nullptr), -1);
    EXPECT_EQ(aa_pgn_make_planar(nullptr), -1);
    // A non-finite vertex is measured as nothing.
    v[1][2] = kNaN;
    int rc = 0;
    // A measuring failure still returns a polygon: rc is -1 but g is not null, so the caller must
    // release it. Testing the pointer alone does not show that the derived fields are usable.
    aa_pgon *g = aa_pgn_from_varray(vp, 3, 3, &rc);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(aa_pgn_set_centroid(g), -1);
    EXPECT_EQ(aa_pgn_set_normal(g), -1);
    EXPECT_TRUE(std::isnan(aa_pgn_max_dist(g)));
    EXPECT_EQ(aa_pgn_make_planar(g), -1);
    aa_db_pgon(&g, 1);
}

TEST(PolygonRecords, BorrowedVerticesAreNeverFreedAndCopiesOwnTheirs)
{
    // Set up before the first build so that live() accounts for the allocations made below.
    KsCountingMemory mem;
    double v[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    double *vp[4] = {v[0], v[1], v[2], v[3]};
    int rc = 7;
    aa_pgon *g = aa_pgn_from_varray(vp, 4, 3, &rc);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(rc, 0);
    // Pointer equality: the record refers to the caller's own row array, so vp and v must outlive
    // g.
    EXPECT_EQ(g->vertices, vp);
    EXPECT_DOUBLE_EQ(g->centroid[0], 1.0);
    aa_pgon *c = aa_pgn_copy(g);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->vertices, vp);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c->vertices[i][k], v[i][k]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c->centroid[k], g->centroid[k]);
        EXPECT_EQ(c->normal[k], g->normal[k]);
    }
    // Exact comparison, since the copy must carry the same derived values and not merely close
    // ones.
    EXPECT_EQ(c->radius, g->radius);
    EXPECT_EQ(c->max_dist, g->max_dist);
    // Asking to free the vertices of a borrowing polygon frees the record
    // only: the caller's arrays stay as they were.
    aa_db_pgon(&g, 1);
    EXPECT_EQ(g, nullptr);
    // v lives on the stack, so it must never reach the deallocator; reading it after the release
    // shows the coordinates unchanged.
    EXPECT_EQ(v[2][1], 2.0);
    aa_db_pgon(&c, 1);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // An owned block kept by free_vertices 0 stays the caller's to free.
    aa_pgon *o = aa_pgn_bld(3, 2, 1);
    ASSERT_NE(o, nullptr);
    // Saved before the release, because aa_db_pgon sets o to null and the block would then be
    // unreachable.
    double **kept = o->vertices;
    aa_db_pgon(&o, 0);
    EXPECT_GT(mem.live(), 0u);
    // Same count 3 and dim 2 as the block it is about to adopt, so the record describes what it
    // holds.
    aa_pgon *tmp = aa_pgn_bld(3, 2, 0);
    ASSERT_NE(tmp, nullptr);
    tmp->vertices = kept;
    // The flag passed to aa_db_pgon is not enough on its own: the record must also be marked as
    // owner, or the adopted block would stay allocated.
    tmp->own = 1;
    aa_db_pgon(&tmp, 1);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PolygonRecords, EveryRefusedAllocationGivesNullAndLeavesNothing)
{
    double v[5][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}, {0, 2, 0}, {-1, 1, 0}};
    double *vp[5] = {v[0], v[1], v[2], v[3], v[4]};
    using Make = aa_pgon *(*)(double **);
    // The lambdas capture nothing, so they convert to plain function pointers and share one
    // signature; the two direct builds ignore the argument.
    const Make makers[] = {
        [](double **) { return aa_pgn_bld(5, 3, 1); },
        [](double **) { return aa_pgn_bld(5, 2, 0); },
        [](double **p) {
            int rc = 0;
            return aa_pgn_from_varray(p, 5, 3, &rc);
        },
        [](double **p) {
            int rc = 0;
            aa_pgon *src = aa_pgn_from_varray(p, 5, 3, &rc);
            // The cast below gives both return statements the type aa_pgon *; a bare nullptr would
            // make return type deduction fail.
            if (!src)
                return static_cast<aa_pgon *>(nullptr);
            aa_pgon *c = aa_pgn_copy(src);
            // The source is released whether or not the copy succeeded, so a leak found later
            // belongs to the copy.
            aa_db_pgon(&src, 0);
            return c;
        },
    };
    int which = 0;
    for (Make make : makers) {
        // Moves the refusal one allocation further each round and stops at the first k the maker
        // never reaches, so no allocation count is written down here.
        for (long k = 0;; ++k) {
            // A fresh counter each round keeps live() and refusals() from carrying over.
            KsCountingMemory mem;
            mem.fail_once(k);
            aa_pgon *g = make(vp);
            if (mem.refusals() == 0) {
                ASSERT_NE(g, nullptr) << which;
                aa_db_pgon(&g, 1);
                EXPECT_EQ(mem.live(), 0u) << which;
                break;
            }
            EXPECT_EQ(g, nullptr) << which << " refused " << k;
            // g should be null here and the call then does nothing; if a maker wrongly returned a
            // polygon, this releases it.
            aa_db_pgon(&g, 1);
            EXPECT_EQ(mem.live(), 0u) << which << " refused " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << which;
        }
        ++which;
    }
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    double p[3] = {1, 2, 3};
    EXPECT_EQ(aa_bld_sAxpB(0, 0.5, -1, 0.0, p, 0.0, 3), nullptr);
}

TEST(PolygonRecords, MakePlanarFlattensAWarpedQuadrilateralOntoItsMeanPlane)
{
    // Nothing to do within ten machine epsilons.
    Pgon flat = make_pgon(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 1e-17}, {0, 1, 0}});
    ASSERT_LE(flat->max_dist, KS_tol_mach10);
    // The 1e-17 offset is kept for an exact comparison: within the tolerance the vertices must not
    // be rewritten at all.
    const double before = flat->vertices[2][2];
    EXPECT_EQ(aa_pgn_make_planar(flat.get()), 0);
    EXPECT_EQ(flat->vertices[2][2], before);

    Pgon w = make_pgon(3, {{0, 0, 0}, {2, 0, 0.3}, {2, 2, 0}, {0, 2, 0.3}});
    // The corners alternate between z = 0 and 0.3 about a mean plane at 0.15, so each is 0.15 off
    // it.
    ASSERT_GT(w->max_dist, 0.1);
    // Copied beforehand because flattening works in place and must leave the centroid and normal
    // exactly as they were.
    double K[3], N[3];
    for (int k = 0; k < 3; ++k)
        K[k] = w->centroid[k], N[k] = w->normal[k];
    EXPECT_EQ(aa_pgn_make_planar(w.get()), 0);
    EXPECT_EQ(w->max_dist, 0.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(w->centroid[k], K[k]);
        EXPECT_EQ(w->normal[k], N[k]);
    }
    double rmax = 0.0;
    for (int i = 0; i < 4; ++i) {
        double h = 0.0, r2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Signed height of the vertex above the saved plane; r2 gathers the squared distance
            // to the centroid for the radius check.
            h += (w->vertices[i][k] - K[k]) * N[k];
            r2 += (w->vertices[i][k] - K[k]) * (w->vertices[i][k] - K[k]);
        }
        EXPECT_NEAR(h, 0.0, 1e-15) << i;
        rmax = std::max(rmax, std::sqrt(r2));
    }
    // Flattening moves the vertices, so the radius must be renewed: it shrinks from sqrt(2 +
    // 0.0225) to sqrt(2).
    EXPECT_DOUBLE_EQ(w->radius, rmax);
    // The stored max_dist is exactly 0, but measuring again may show rounding, hence the margin.
    EXPECT_NEAR(aa_pgn_max_dist(w.get()), 0.0, 1e-15);
    // Fewer than three vertices cannot be flattened.
    Pgon seg = make_pgon(3, {{0, 0, 0}, {1, 0, 1}});
    // Set by hand above the flatness tolerance, so the call cannot answer 0 for having nothing to
    // do.
    seg->max_dist = 0.5;
    EXPECT_EQ(aa_pgn_make_planar(seg.get()), -1);
}

TEST(PolygonRecords, DiskOverlapTests)
{
    const double tol = 1e-3;
    double C1[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    // Both radii are 1, so coplanar disks meet up to a centre distance of 2 + tol. In the crossing
    // cases disk 2 stands upright: centred at z = 0.9 it reaches down to -0.1 and cuts plane 1, at
    // 1.5 it stops at 0.5.
    struct Case {
        double C2[3];
        double N2[3];
        double tol;
        int dim;
        int want;
    } cases[] = {
        {{2 + tol, 0, 0}, {0, 0, 1}, tol, 3, 1},        // coplanar, touching within tol
        {{2 + 2 * tol, 0, 0}, {0, 0, 1}, tol, 3, 0},    // coplanar, apart
        {{0, 0, 1}, {0, 0, 1}, 0.5, 3, 0},              // parallel planes 1 apart
        {{0.3, 0, 1}, {0, 0, 1}, 0.5, 3, 0},
        {{0, 0, 0.9}, {1, 0, 0}, 0.0, 3, 1},            // crossing planes
        {{0, 0, 1.5}, {1, 0, 0}, 0.0, 3, 0},            // disk 2 cannot reach plane 1
        {{2 + 2 * tol, 0, 5}, {0, 0, 1}, tol, 2, 0},    // 2-D: only the centres count
        {{1.5, 0, 5}, {0, 0, 1}, tol, 2, 1},
    };
    for (const Case &c : cases) {
        double C2[3] = {c.C2[0], c.C2[1], c.C2[2]}, N2[3] = {c.N2[0], c.N2[1], c.N2[2]};
        EXPECT_EQ(aa_q_disk_over(C1, N, 1.0, C2, N2, 1.0, c.tol, c.dim), c.want)
            << c.C2[0] << " " << c.C2[2] << " dim " << c.dim;
        // Swapping the disks must not change the answer.
        EXPECT_EQ(aa_q_disk_over(C2, N2, 1.0, C1, N, 1.0, c.tol, c.dim), c.want);
    }
    double bad[3] = {kNaN, 0, 0};
    // Non-finite input answers 0, the same as disks apart; there is no separate error code to test
    // for.
    EXPECT_EQ(aa_q_disk_over(C1, N, 1.0, bad, N, 1.0, tol, 3), 0);
    EXPECT_EQ(aa_q_disk_over(C1, N, 1.0, C1, N, kNaN, tol, 3), 0);
    // Polygons: the warps widen the slab.
    Pgon a = unit_square3();
    Pgon b = make_pgon(3, {{0, 0, 0.2}, {1, 0, 0.2}, {1, 1, 0.2}, {0, 1, 0.2}});
    EXPECT_EQ(aa_pgn_q_disks_over(a.get(), b.get(), 0.1), 0);
    // The planes are 0.2 apart: a tolerance of 0.1 falls short, while 0.1 + 0.15 = 0.25 reaches.
    b->max_dist = 0.15;
    EXPECT_EQ(aa_pgn_q_disks_over(a.get(), b.get(), 0.1), 1);
    EXPECT_EQ(aa_pgn_q_disks_over(a.get(), nullptr, 0.1), 0);
}

// Owns a contact ring for one test block and frees the linked records at its end, so add only has
// to deal with records the ring did not take.
struct Ring {
    aa_sAxpB *head = nullptr;
    ~Ring() { free_ring(&head); }
    // Merges a new record; the record is freed when it matched.
    int add(int ea, double ta, int eb, double tb, double x, double y, int n = 6, double tol = 1e-6)
    {
        double P[3] = {x, y, 0};
        aa_sAxpB *r = aa_bld_sAxpB(ea, ta, eb, tb, P, 0.0, 3);
        EXPECT_NE(r, nullptr);
        // 1 means the record is now linked in and belongs to the ring; 0 means it was not linked
        // and remains the caller's. n is the number of A's edges, needed to tell which edge
        // follows the last one.
        const int m = aa_pgn_mrg_sAxpB(r, &head, n, tol);
        if (m == 0)
            aa_db_sAxpB(&r);
        return m;
    }
};

TEST(PolygonRecords, ContactRecordsAreSelfLinkedAndCopyTheirPoint)
{
    double P2[2] = {3, 4};
    aa_sAxpB *r = aa_bld_sAxpB(2, 0.25, -1, 0.0, P2, 0.5, 2);
    ASSERT_NE(r, nullptr);
    // A new record is already a closed ring of one, so next and prev can be followed without null
    // checks.
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(r->prev, r);
    EXPECT_EQ(r->point[0], 3.0);
    EXPECT_EQ(r->point[1], 4.0);
    // Only two coordinates are read from P2 when dim is 2; the third is filled with 0.
    EXPECT_EQ(r->point[2], 0.0);
    EXPECT_EQ(r->dim, 2);
    EXPECT_EQ(r->dev, 0.5);
    aa_db_sAxpB(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(aa_bld_sAxpB(0, 0, 0, 0, P2, 0, 4), nullptr);
    EXPECT_EQ(aa_bld_sAxpB(0, 0, 0, 0, nullptr, 0, 2), nullptr);
    aa_sAxpB *head = nullptr;
    EXPECT_EQ(aa_pgn_mrg_sAxpB(nullptr, &head, 4, 1e-6), 0);
}

TEST(PolygonRecords, MergeKeepsOneRecordPerPlaceInEdgeOrder)
{
    {
        // The end of edge 3 is the start of edge 4: the ring keeps its record.
        Ring ring;
        EXPECT_EQ(ring.add(4, 0.0, -1, 0.0, 1, 1), 1);
        EXPECT_EQ(ring.add(3, 1.0, 2, 0.5, 1, 1), 0);
        auto m = ring_members(ring.head);
        ASSERT_EQ(m.size(), 1u);
        // The surviving record keeps its own position on A, edge 4 at 0, and only takes over B's
        // side from the discarded one.
        EXPECT_EQ(m[0]->edge_a, 4);
        EXPECT_EQ(m[0]->t_a, 0.0);
        // A contact on B's boundary wins over one inside B.
        EXPECT_EQ(m[0]->edge_b, 2);
        EXPECT_EQ(m[0]->t_b, 0.5);
    }
    {
        // The start of edge 0 follows the end of the last edge.
        Ring ring;
        EXPECT_EQ(ring.add(0, 0.0, 1, 0.25, 0, 0, 4), 1);
        // With n = 4 the edge after 3 is (3 + 1) % 4 = 0, so both records name the same corner.
        // Under the default of 6, edge 3 would be followed by edge 4.
        EXPECT_EQ(ring.add(3, 1.0, -1, 0.0, 0, 0, 4), 0);
        auto m = ring_members(ring.head);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0]->edge_a, 0);
        EXPECT_EQ(m[0]->edge_b, 1); // an inside contact does not overwrite
    }
    {
        // The ring's record at the end of an edge takes the next edge's start.
        Ring ring;
        EXPECT_EQ(ring.add(1, 1.0, -1, 0.0, 2, 2), 1);
        EXPECT_EQ(ring.add(2, 0.0, -1, 0.0, 2, 2), 0);
        auto m = ring_members(ring.head);
        ASSERT_EQ(m.size(), 1u);
        // The match rewrites the record already in the ring: edge 1 at 1 becomes edge 2 at 0, so a
        // corner is named by the edge that starts there whichever record came first.
        EXPECT_EQ(m[0]->edge_a, 2);
        EXPECT_EQ(m[0]->t_a, 0.0);
    }
    {
        // Same edge and parameter: one record; near in space but elsewhere
        // on A: two; apart in space: two; order of arrival kept.
        Ring ring;
        EXPECT_EQ(ring.add(0, 0.5, -1, 0.0, 0.5, 0), 1);
        EXPECT_EQ(ring.add(0, 0.5, -1, 0.0, 0.5, 0), 0);
        // The same point in space, but edge 2 at 0.5 is neither the same place on A as edge 0 at
        // 0.5 nor a shared corner, so it stays separate.
        EXPECT_EQ(ring.add(2, 0.5, -1, 0.0, 0.5, 0), 1);
        // Edge and parameter match the first record, yet the points are 0.1 apart against a
        // tolerance of 1e-6.
        EXPECT_EQ(ring.add(0, 0.5, -1, 0.0, 0.6, 0), 1);
        EXPECT_EQ(ring.add(1, 0.25, 3, 0.0, 1, 0.25), 1);
        auto m = ring_members(ring.head);
        ASSERT_EQ(m.size(), 4u);
        // The edges read 0, 2, 0, 1: new records go to the end and are not sorted by edge, so a
        // ring in edge order needs contacts added in that order.
        EXPECT_EQ(m[0]->edge_a, 0);
        EXPECT_EQ(m[1]->edge_a, 2);
        EXPECT_EQ(m[2]->edge_a, 0);
        EXPECT_EQ(m[3]->edge_a, 1);
        for (size_t i = 0; i < m.size(); ++i) {
            // Checks both links around the closed ring, including last to first. Adding m.size()
            // before subtracting 1 keeps the unsigned index from wrapping at i = 0.
            EXPECT_EQ(m[i]->next, m[(i + 1) % m.size()]);
            EXPECT_EQ(m[i]->prev, m[(i + m.size() - 1) % m.size()]);
        }
    }
}

} // namespace
