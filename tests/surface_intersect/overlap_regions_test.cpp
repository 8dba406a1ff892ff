// Boundaries of coincident regions: shared boundary pieces, overlap curves
// and corner points, checked against the squares' own geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"
#include "surface_intersect/overlap/overlap_regions.h"
#include "surface_intersect/records/segment_records.h"

namespace {

using P3 = std::array<double, 3>;

// Evaluates the spline at the parameter of its first or last node. A 2-D spline has no third
// coordinate, so the index falls back to 0 and the factor 0.0 makes z zero: a uv end (0.5, 1)
// comes back as (0.5, 1, 0).
P3 end_of(ks_spline *bs, bool start)
{
    double P[3] = {0, 0, 0};
    ks_eval_bs_0(start ? *bs->node0->t : *bs->noden->t, reinterpret_cast<ks_ob *>(bs), P);
    return {P[0], P[1], P[bs->dim > 2 ? 2 : 0] * (bs->dim > 2 ? 1.0 : 0.0)};
}

double d(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A unit square patch in z = 0 from (x0, y0); flip runs u the other way so
// that the normal points down.
SurfacePtr square(double x0, double y0, bool flip = false)
{
    std::vector<double> pts;
    // With flip and x0 = 0 the columns are x = 1, then x = 0, so the u derivative is (-1, 0, 0),
    // the v derivative is (0, 1, 0) and their cross product is (0, 0, -1).
    const double xs[2] = {flip ? x0 + 1 : x0, flip ? x0 : x0 + 1};
    // The point list runs through u fastest, so v is the outer loop.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {xs[i], y0 + j, 0.0});
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// Owns the intersection header of two surfaces for one test and frees it at scope end. Do not copy
// it, since both copies would free the same header. Declare it after the surfaces so that it is
// destroyed before them.
struct Result {
    KS_XSS_3D_HEADER *h;
    Result(ks_surface *a, ks_surface *b) { h = ks_bld_ssxh(a, b, nullptr, nullptr, nullptr, 1e-6); }
    ~Result() { ks_db_ssxh(&h); }
    ks_crvs_list *ov() const { return reinterpret_cast<ks_crvs_list *>(h->x_crvs_ov); }
    ks_cp_list *pts() const { return reinterpret_cast<ks_cp_list *>(h->x_pts); }
    // Gives the two 3D ends of each overlap curve, in list order. The cells form a list ended by
    // null, while the splines within a curve form a ring.
    std::vector<std::pair<P3, P3>> curves() const
    {
        std::vector<std::pair<P3, P3>> out;
        for (ks_crvs *c = ov()->crvs0; c; c = c->next) {
            EXPECT_EQ(c->crv->nbs, 1);
            // The ring's last spline is bs0->prev; with the single spline expected above, that is
            // bs0 itself.
            out.push_back({end_of(c->crv->bs0, true), end_of(c->crv->bs0->prev, false)});
        }
        return out;
    }
    std::vector<P3> points() const
    {
        std::vector<P3> out;
        ks_cpoint *q = pts()->cp1;
        // The walk is bounded by the stored count, so an empty list never touches cp1.
        for (int i = 0; i < pts()->n; ++i, q = q->next)
            out.push_back({q->P[0], q->P[1], q->P[2]});
        return out;
    }
};

// Whether the segment list holds a piece with ends a and b (either way).
bool has_piece(const std::vector<std::pair<P3, P3>> &c, const P3 &a, const P3 &b)
{
    // The 1e-9 here is far tighter than the 1e-6 given to the intersection, so a piece that is
    // only within the working tolerance does not match.
    for (const auto &p : c)
        if ((d(p.first, a) < 1e-9 && d(p.second, b) < 1e-9) ||
            (d(p.first, b) < 1e-9 && d(p.second, a) < 1e-9))
            return true;
    return false;
}

bool has_point(const std::vector<P3> &v, const P3 &a)
{
    return std::any_of(v.begin(), v.end(), [&](const P3 &p) { return d(p, a) < 1e-9; });
}

// Holds the side curves of both surfaces: eA and eB in 3D, uA and uB as the matching lines in uv.
// Sides are numbered counter-clockwise in uv: 0 at v minimum, 1 at u maximum, 2 at v maximum, 3 at
// u minimum. The shared-piece records point at splines of these curves, so the curves must live as
// long as the records are searched.
struct Sides {
    ks_curve *eA[4] = {}, *eB[4] = {}, *uA[4] = {}, *uB[4] = {};
    ~Sides()
    {
        for (ks_curve **s : {eA, eB, uA, uB})
            for (int i = 0; i < 4; ++i)
                if (s[i])
                    ks_db_crv(&s[i]);
    }
};

// Counts the records of a closed ring: the walk stops when next comes back to the start, and a
// null ring counts 0.
int ring_size(ks_exe *l)
{
    int n = 0;
    for (ks_exe *r = l; r; r = r->next == l ? nullptr : r->next)
        ++n;
    return n;
}

} // namespace

// A covers [0, 1] x [0, 1] and B covers [0.5, 1.5] x [0.5, 1.5], so the overlap is [0.5, 1] x
// [0.5, 1]. Two of its edges come from A and two from B. The two points are where a side of A
// crosses a side of B; the overlap's other corners, (1, 1) and (0.5, 0.5), are plain corners of A
// and B and are not listed.
TEST(OverlapRegions, ShiftedSquaresGiveFourHalfEdgesAndTwoCorners)
{
    SurfacePtr A = square(0, 0), B = square(0.5, 0.5);
    Result r(A.get(), B.get());
    int err = 0;
    ASSERT_EQ(ks_xss_ovl_cvs(r.h, 1e-6, &err), 1);
    EXPECT_EQ(err, 0);
    const auto c = r.curves();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_TRUE(has_piece(c, {1, 0.5, 0}, {1, 1, 0}));
    EXPECT_TRUE(has_piece(c, {1, 1, 0}, {0.5, 1, 0}));
    EXPECT_TRUE(has_piece(c, {0.5, 0.5, 0}, {1, 0.5, 0}));
    EXPECT_TRUE(has_piece(c, {0.5, 1, 0}, {0.5, 0.5, 0}));
    // Each piece is straight: its middle lies on its chord.
    for (ks_crvs *cell = r.ov()->crvs0; cell; cell = cell->next) {
        ks_spline *bs = cell->crv->bs0;
        double M[3];
        ks_eval_bs_0(0.5 * (*bs->node0->t + *bs->noden->t), reinterpret_cast<ks_ob *>(bs), M);
        const P3 a = end_of(bs, true), b = end_of(bs, false);
        EXPECT_LT(d({M[0], M[1], M[2]}, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0}), 1e-12);
    }
    const auto p = r.points();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(has_point(p, {1, 0.5, 0}));
    EXPECT_TRUE(has_point(p, {0.5, 1, 0}));
}

TEST(OverlapRegions, IdenticalSquaresSameNormal)
{
    SurfacePtr A = square(0, 0), B = square(0, 0);
    Sides s;
    // Starting rev at -1 makes the check for 0 below prove that the call wrote it.
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(rev, 0);
    ASSERT_EQ(ring_size(l), 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(s.eA[i], nullptr);
        EXPECT_EQ(s.eA[i]->nbs, 1);
        // The third argument picks whose spline is looked up, 0 for A and 1 for B; the fourth is
        // the wanted direction, 1 for the same and -1 for opposite.
        ks_exe *x = ks_exe_f_bs(l, s.eA[i]->bs0, 0, 1);
        ASSERT_NE(x, nullptr) << i;
        EXPECT_EQ(x->edgeA, i);
        EXPECT_EQ(x->edgeB, i);
        // These compare addresses: a record refers to the splines held in the side arrays, not to
        // copies of them.
        EXPECT_EQ(x->pbsA, s.uA[i]->bs0);
        EXPECT_EQ(x->bsB, s.eB[i]->bs0);
        EXPECT_EQ(ks_exe_f_bs(l, s.eA[i]->bs0, 0, -1), nullptr);
    }
    ks_db_srf_exel(&l);
    EXPECT_EQ(l, nullptr);

    Result r(A.get(), B.get());
    ASSERT_EQ(ks_xss_ovl_cvs(r.h, 1e-6, &err), 1);
    const auto c = r.curves();
    // Each side belongs to both squares but is listed once, hence 4 curves and not 8.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_TRUE(has_piece(c, {0, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(has_piece(c, {1, 0, 0}, {1, 1, 0}));
    EXPECT_TRUE(has_piece(c, {1, 1, 0}, {0, 1, 0}));
    EXPECT_TRUE(has_piece(c, {0, 1, 0}, {0, 0, 0}));
    // Every corner once.
    const auto p = r.points();
    ASSERT_EQ(p.size(), 4u);
    for (const P3 &q : std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        EXPECT_TRUE(has_point(p, q));
}

TEST(OverlapRegions, IdenticalPlanarPatchesOppositeNormals)
{
    // Planar quadrilaterals (type 21): the orientation comes from their
    // plane normals, which point apart.
    SurfacePtr A = square(0, 0), B = square(0, 0, true);
    // The type is set by hand on the bilinear patches, and the checks below make sure that it is
    // the type reported.
    A->stype = B->stype = 21;
    ASSERT_EQ(ks_get_srf_type(A.get()), 21);
    ASSERT_EQ(ks_get_srf_type(B.get()), 21);
    Sides s;
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(rev, 0); // two planes facing apart keep B counter-clockwise
    ASSERT_EQ(ring_size(l), 4);
    // This loop has no null test; it relies on the ring size asserted above.
    for (ks_exe *x = l;; x = x->next) {
        // B's side 0 follows its u from (1, 0) to (0, 0), while A's side 0 goes from (0, 0) to (1,
        // 0), so the shared pieces run against each other.
        EXPECT_EQ(x->dir, -1);
        if (x->next == l)
            break;
    }
    ks_db_srf_exel(&l);
    Result r(A.get(), B.get());
    ASSERT_EQ(ks_xss_ovl_cvs(r.h, 1e-6, &err), 1);
    EXPECT_EQ(r.curves().size(), 4u);
}

TEST(OverlapRegions, FreeFormPairFacingApartRunsBClockwise)
{
    // Bent (not planar) patches: the orientation comes from the normals at
    // the domain centres.
    std::vector<double> up, down;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Only the middle control point is raised. Its weight at the centre is 0.5 * 0.5, so
            // the patch rises there to 0.2 * 0.25 = 0.05 and is not a plane.
            const double z = 0.2 * (i == 1) * (j == 1);
            up.insert(up.end(), {0.5 * i, 0.5 * j, z});
            // The same shape with its columns in reverse order, so u runs from x = 1 to x = 0 and
            // the normal turns over.
            down.insert(down.end(), {0.5 * (2 - i), 0.5 * j, z});
        }
    SurfacePtr A = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, up);
    SurfacePtr B = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, down);
    Sides s;
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(rev, 1);
    // Clockwise: B's side 0 runs from its u maximum to its u minimum.
    ASSERT_NE(s.eB[0], nullptr);
    EXPECT_LT(d(end_of(s.eB[0]->bs0, true), {0, 0, 0}), 1e-12);
    // B's u runs against A's, so clockwise B runs with A: same-direction
    // records for all four sides.
    ASSERT_EQ(ring_size(l), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(ks_exe_f_bs(l, s.eA[i]->bs0, 0, 1), nullptr) << i;
    ks_db_srf_exel(&l);
}

TEST(OverlapRegions, PoleSidesTakeNoPart)
{
    const double c[3] = {0, 0, 0};
    int e = 0;
    SurfacePtr S(ks_srf_sph(c, 1.0, &e));
    ASSERT_NE(S, nullptr);
    SurfacePtr T(ks_srf_sph(c, 1.0, &e));
    Sides s;
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(S.get(), T.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    EXPECT_EQ(err, 0);
    int slots = 0;
    for (int i = 0; i < 4; ++i) {
        // Bit 1 of polev or poleu marks a pole at the parameter's minimum and bit 2 one at its
        // maximum, which gives sides 0 and 3, and sides 2 and 1.
        const bool pole = (i == 0 && (S->polev & 1)) || (i == 2 && (S->polev & 2)) ||
                          (i == 1 && (S->poleu & 2)) || (i == 3 && (S->poleu & 1));
        if (pole) {
            EXPECT_EQ(s.eA[i], nullptr) << i;
        }
        slots += s.eA[i] != nullptr;
        // A side has both its 3D curve and its uv line, or neither.
        EXPECT_EQ(s.eA[i] == nullptr, s.uA[i] == nullptr);
    }
    // Makes sure that the sphere has a pole at all; otherwise the loop above would have tested no
    // empty slot.
    EXPECT_TRUE(S->poleu || S->polev);
    EXPECT_LT(slots, 4);
    for (ks_exe *x = l; x; x = x->next == l ? nullptr : x->next) {
        EXPECT_NE(s.eA[x->edgeA], nullptr);
        EXPECT_NE(s.eB[x->edgeB], nullptr);
    }
    ks_db_srf_exel(&l);
}

TEST(OverlapRegions, CrossingAtEndsCutsNothing)
{
    // Squares meeting at one corner: their sides cross only at their ends.
    SurfacePtr A = square(0, 0), B = square(1, 1);
    Sides s;
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    EXPECT_EQ(err, 0);
    // A null ring is a valid answer here, so only err tells "nothing shared" from a failure.
    EXPECT_EQ(l, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.eA[i]->nbs, 1) << i;
        EXPECT_EQ(s.eB[i]->nbs, 1) << i;
        EXPECT_EQ(s.uA[i]->nbs, 1) << i;
    }
}

TEST(OverlapRegions, SideCurvesAndUvLinesStayParallel)
{
    SurfacePtr A = square(0, 0), B = square(0.5, 0.5);
    Sides s;
    int rev = -1, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    ASSERT_EQ(err, 0);
    // A's sides 1 and 2 and B's sides 0 and 3 are cut once.
    EXPECT_EQ(s.eA[1]->nbs, 2);
    // A's side 1 (x = 1) meets B's side 0 (y = 0.5) at (1, 0.5), and A's side 2 (y = 1) meets B's
    // side 3 (x = 0.5) at (0.5, 1). Each cut turns one spline into two.
    EXPECT_EQ(s.eA[2]->nbs, 2);
    EXPECT_EQ(s.eB[0]->nbs, 2);
    EXPECT_EQ(s.eB[3]->nbs, 2);
    // A square's surface point at the uv end equals the 3D end (the unit
    // square maps (u, v) to (x0 + u, y0 + v)).
    for (int i = 0; i < 4; ++i) {
        // The loop below steps through both rings together but tests only the 3D one for its end,
        // so the counts must agree first.
        ASSERT_EQ(s.eA[i]->nbs, s.uA[i]->nbs);
        ks_spline *b = s.eA[i]->bs0, *p = s.uA[i]->bs0;
        do {
            // Exact equality is meant: the 3D curve and its uv line are cut at the same parameter
            // value.
            EXPECT_EQ(*b->node0->t, *p->node0->t);
            EXPECT_EQ(*b->noden->t, *p->noden->t);
            const P3 E = end_of(b, false);
            double U[2];
            ks_eval_bs_0(*p->noden->t, reinterpret_cast<ks_ob *>(p), U);
            EXPECT_LT(d(E, {U[0], U[1], 0}), 1e-12);
            b = b->next, p = p->next;
        } while (b != s.eA[i]->bs0);
    }
    // The shared-piece records: none, the pieces inside only touch.
    EXPECT_EQ(l, nullptr);
}

TEST(OverlapRegions, RecordLookupAndRingFree)
{
    EXPECT_EQ(ks_exe_f_bs(nullptr, nullptr, 0, 1), nullptr);
    ks_exe *l = nullptr;
    ks_db_srf_exel(&l);
    ks_db_srf_exel(nullptr);
    SurfacePtr A = square(0, 0), B = square(0, 0);
    Sides s;
    int rev = 0, err = 0;
    l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    ASSERT_NE(l, nullptr);
    // Only 0 and 1 name a surface; other values find nothing, even for a spline that is in the
    // ring.
    EXPECT_EQ(ks_exe_f_bs(l, s.eA[0]->bs0, 2, 1), nullptr);
    EXPECT_EQ(ks_exe_f_bs(l, s.eA[0]->bs0, -1, 1), nullptr);
    EXPECT_EQ(ks_exe_f_bs(l, s.eB[2]->bs0, 1, 1)->edgeA, 2);
    EXPECT_EQ(ks_exe_f_bs(l, s.eB[2]->bs0, 0, 1), nullptr);
    ks_db_srf_exel(&l);
    EXPECT_EQ(l, nullptr);
}

TEST(OverlapRegions, PointAtSplineEnd)
{
    SurfacePtr A = square(0, 0), B = square(0.5, 0.5);
    Sides s;
    int rev = 0, err = 0;
    ks_exe *l = ks_xss_ovl_exe(A.get(), B.get(), s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err);
    // Freeing the records leaves the side curves usable, as the queries below need them.
    ks_db_srf_exel(&l);
    double Q[3] = {9, 9, 9}, R[2] = {9, 9};
    // (1, 0.5) ends the first piece of A's side 1; its uv end is (1, 0.5).
    const double P[3] = {1, 0.5 + 4e-7, 0};
    // The query point lies 4e-7 from the end, within the tolerance of 1e-6. The outputs are the
    // curve's own end and its uv, not the query point, hence the tight 1e-12 below.
    EXPECT_EQ(ks_q_pt_cvs_bse(P, 1e-6, s.eA, s.uA, Q, R), 1);
    EXPECT_LT(d({Q[0], Q[1], Q[2]}, {1, 0.5, 0}), 1e-12);
    EXPECT_NEAR(R[0], 1.0, 1e-12);
    EXPECT_NEAR(R[1], 0.5, 1e-12);
    // Farther than tol from every end, or in the middle of a side.
    const double far[3] = {1, 0.5 + 2e-6, 0}, inside[3] = {0.25, 0, 0};
    EXPECT_EQ(ks_q_pt_cvs_bse(far, 1e-6, s.eA, s.uA, Q, R), 0);
    EXPECT_EQ(ks_q_pt_cvs_bse(inside, 1e-6, s.eA, s.uA, Q, R), 0);
    const double nan[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_q_pt_cvs_bse(nan, 1e-6, s.eA, s.uA, Q, R), 0);
}

TEST(OverlapRegions, BadArgumentsFail)
{
    SurfacePtr A = square(0, 0);
    Sides s;
    int rev = 0, err = 0;
    EXPECT_EQ(ks_xss_ovl_exe(A.get(), nullptr, s.eA, s.eB, s.uA, s.uB, 1e-6, &rev, &err), nullptr);
    EXPECT_NE(err, 0);
    // Cleared before each call, so that a code left by the previous failure cannot satisfy the
    // next check.
    err = 0;
    EXPECT_EQ(ks_xss_ovl_exe(A.get(), A.get(), s.eA, s.eB, s.uA, s.uB, NAN, &rev, &err), nullptr);
    EXPECT_NE(err, 0);
    // The failed calls left no curve behind in A's slots.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.eA[i], nullptr);
    err = 0;
    EXPECT_EQ(ks_xss_ovl_cvs(nullptr, 1e-6, &err), 0);
    EXPECT_NE(err, 0);
}

TEST(OverlapRegions, RefusedAllocationsFailAndFreeWhatWasMade)
{
    SurfacePtr A = square(0, 0), B = square(0.5, 0.5);
    // Derived data the surfaces keep (boxes, property records) is made by a
    // first run; then each allocation is refused in turn.
    {
        Result r(A.get(), B.get());
        int err = 0;
        ASSERT_EQ(ks_xss_ovl_cvs(r.h, 1e-6, &err), 1);
    }
    // Each pass refuses a later allocation; the loop ends at the first k that the call finishes
    // without reaching.
    for (long k = 0;; ++k) {
        // Declared outside the inner scope, so that the header is already freed when the live
        // count is read.
        KsCountingMemory mem;
        bool refused = false;
        {
            Result r(A.get(), B.get());
            // Set only after the header is built, so that the refusal cannot hit its construction.
            mem.fail_once(k);
            int err = 0;
            const int res = ks_xss_ovl_cvs(r.h, 1e-6, &err);
            refused = mem.refusals() > 0;
            mem.fail_from(-1);
            // A refused allocation may still end in success, but then the result must be complete;
            // a failure is accepted only if an allocation was refused.
            if (res == 1) {
                EXPECT_EQ(err, 0) << k;
                EXPECT_EQ(r.curves().size(), 4u) << k;
                EXPECT_EQ(r.points().size(), 2u) << k;
            } else {
                EXPECT_TRUE(refused) << k;
                EXPECT_NE(err, 0) << k;
            }
        }
        // What went into the header went with it; nothing else stays.
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
        // Keeps the test from running on without end if refusals never stop.
        ASSERT_LT(k, 100000);
    }
}
