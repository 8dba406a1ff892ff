// Mesh vertices, edges and faces as objects: their queries, the edge and
// face evaluators, the midpoint on the exact geometry, the triangle in
// parameter space, checks, prints, object-file bodies and refused
// allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "topology_fixtures.h"

#include "core/tolerance.h"
#include "object/file/object_file.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_edge_class.h"
#include "object/mesh/mesh_face_class.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_internal.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/spline/spline_record.h"
#include "eval/compact/compact_eval.h"

namespace {

using Bytes = std::vector<unsigned char>;
using V3 = std::vector<double>;

// ks_delete takes the address of the pointer, so the handle is first copied into a local of type
// ks_ob *. The mesh owns its vertices, edges and faces, and a test must not delete them again
// after this deleter has run.
struct MeshDeleter {
    void operator()(KS_MESH *m) const
    {
        ks_ob *ob = m;
        ks_delete(&ob);
    }
};
using MeshPtr = std::unique_ptr<KS_MESH, MeshDeleter>;

// The assignment from void * compiles without a cast because ks_ob is itself an alias of void, so
// one deleter can serve objects of different classes.
struct ObDeleter {
    void operator()(void *p) const
    {
        ks_ob *ob = p;
        ks_delete(&ob);
    }
};
using ObPtr = std::unique_ptr<void, ObDeleter>;

// Deleting a mesh vertex also deletes the edges that meet it, and deleting an edge deletes its
// faces. The tests therefore call this on the vertices and leave the edges and faces built on them
// alone. The refused-allocation loop also calls it with null pointers.
void del(void *p)
{
    ks_ob *ob = p;
    ks_delete(&ob);
}

V3 v3(const double *P) { return V3(P, P + 3); }

// The tolerance is absolute and applies to each coordinate separately, so it suits the small
// coordinates used here. Three values are read from both sides, and a shorter initializer list for
// want would be read past its end.
void expect_point(const double *P, const V3 &want, double eps = 1e-12)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(P[i], want[i], eps) << "coordinate " << i;
}

// A mesh of one edge from A to B (vertex labels 1, 2, edge label 1).
KS_MESH *segment_mesh(const double *A, const double *B)
{
    const double *pts[2] = {A, B};
    // Vertex numbers are 1-based and refer to positions in pts: 1 is A and 2 is B. The edge runs
    // from A to B, so parameter 0 is at A.
    const int edges[1][2] = {{1, 2}};
    return ks_bld_mesh(2, 1, 0, pts, edges, nullptr);
}

// The triangle V1 = (0, 0, 0), V2 = (1, 0, 0), V3 = (0, 1, 0) built from the
// vertex numbers (1, 2, 3).
const double kO[3] = {0, 0, 0}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kXY[3] = {1, 1, 0};
KS_MESH *triangle_mesh()
{
    const double *pts[3] = {kO, kX, kY};
    const int faces[1][3] = {{1, 2, 3}};
    return ks_bld_mesh(3, 0, 1, pts, nullptr, faces);
}

// The unit square split along the diagonal from 3 to 1: faces (1, 2, 3) and
// (1, 3, 4).
KS_MESH *square_mesh()
{
    // Vertex labels follow this order, 1 to 4. Face 1 creates edges e1 (2 to 3), e2 (3 to 1) and
    // e3 (1 to 2). Face 2 creates e4 (3 to 4) and e5 (4 to 1) and reuses e2 backwards for its side
    // from 1 to 3. Many expected labels and signs below rest on this numbering.
    const double *pts[4] = {kO, kX, kXY, kY};
    const int faces[2][3] = {{1, 2, 3}, {1, 3, 4}};
    return ks_bld_mesh(4, 0, 2, pts, nullptr, faces);
}

const ks_class_record *rec(ks_class_id id) { return ks_get_class_record(id); }

// Linking two hand-made elements without the mesh builder.
void link_edge(KS_MESHVERTEX *v, KS_MESHEDGE *e)
{
    // Only the vertex's edge array is extended; the vertex pointers in the edge stay as they are,
    // which lets the check tests build one-sided links. A failed ASSERT here returns from this
    // helper alone, and the calling test goes on.
    ASSERT_EQ(ks::meshvertex_add_edge(v, e), 0);
}

// ======================================================================
// Edges as one-parameter objects

struct MeshEdgeEval : BalancedMemoryTest {};

// The parameter is the projection onto the chord divided by its length, clamped to [0, 1]. With a
// chord of length 2, x = 1.5 gives 0.75, x = 5 would give 2.5 and becomes 1, and x = -3 would give
// -1.5 and becomes 0.
TEST_F(MeshEdgeEval, ClosestPointAndPointOnTheSegment)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    MeshPtr m(segment_mesh(A, B));
    ASSERT_TRUE(m);
    KS_MESHEDGE *e = m->edge0;
    ASSERT_TRUE(e);

    struct Case {
        V3 P;
        double t;
    } cases[] = {{{1.5, 3, 0}, 0.75}, {{5, 0, 0}, 1.0}, {{-3, 1, 0}, 0.0}, {{0.5, -2, 7}, 0.25}};
    for (const Case &c : cases) {
        // The start value lies outside [0, 1], so a call that returns 0 without writing t shows
        // up.
        double t = -9;
        EXPECT_EQ(ks_close_point(e, c.P.data(), &t), 0);
        EXPECT_DOUBLE_EQ(t, c.t) << c.P[0] << " " << c.P[1];
    }

    // This point is 0.1 away from the segment at its middle, so it counts as on for a tolerance of
    // 0.2 and off for 0.05.
    const double Q[3] = {1, 0.1, 0};
    double t = -9;
    EXPECT_EQ(ks_point_on(e, Q, 0.2, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_EQ(ks_point_on(e, Q, 0.05, &t), 0);
    // The tolerance itself counts as on.
    const double R[3] = {1, 0.5, 0};
    EXPECT_EQ(ks_point_on(e, R, 0.5, &t), 1);
}

// With both vertices at one place the chord has length zero and the projection has nothing to
// divide by. The expected answer is parameter 0, and the vertex position itself still counts as on
// with a tolerance of zero.
TEST_F(MeshEdgeEval, CoincidentVerticesGiveTheStart)
{
    const double A[3] = {1, 2, 3};
    MeshPtr m(segment_mesh(A, A));
    ASSERT_TRUE(m);
    const double P[3] = {4, 4, 4};
    double t = -9;
    EXPECT_EQ(ks_close_point(m->edge0, P, &t), 0);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(ks_point_on(m->edge0, A, 0.0, &t), 1);
}

TEST_F(MeshEdgeEval, PointAndDerivativesOfTheSegment)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    MeshPtr m(segment_mesh(A, B));
    ASSERT_TRUE(m);
    // D2 starts with nines because its right answer is zero: a segment has no curvature, and an
    // evaluator that skipped the second derivative would otherwise pass unnoticed.
    double P[3], D1[3], D2[3] = {9, 9, 9};
    EXPECT_GE(ks_eval1_2(0.25, m->edge0, P, D1, D2), 0);
    expect_point(P, {0.5, 0, 0});
    expect_point(D1, {2, 0, 0});
    expect_point(D2, {0, 0, 0});

    // Only the slots given are written.
    double D[3] = {7, 7, 7};
    // Output slots are indexed by derivative order, with the point in slot 0 and the first
    // derivative in slot 1. Null entries mark results that the caller does not want.
    double *out[3] = {nullptr, D, nullptr};
    EXPECT_GE(ks_eval1_n(0.25, m->edge0, 1, 2, out), 0);
    expect_point(D, {2, 0, 0});

    double dom[2];
    EXPECT_EQ(ks_domain(m->edge0, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 1.0);
    // The edge is a single span over [0, 1], so the vector holds one more value than there are
    // spans: the two ends.
    EXPECT_EQ(ks_span_count(m->edge0), 1);
    double br[2];
    EXPECT_EQ(ks_span_vector(m->edge0, br), 2);
    EXPECT_EQ(br[0], 0.0);
    EXPECT_EQ(br[1], 1.0);
    // Edges cannot be split through the generic divide call, even at a parameter well inside the
    // domain.
    EXPECT_EQ(ks_divide1(m->edge0, 0.5), nullptr);
}

// The answer codes are 1 for inside, 2 for inside or on the end within the tolerance, 3 for just
// outside within the tolerance, and 0 for outside. So 1 + 1e-11 gives 3, because it overshoots by
// less than 1e-10, while 1 + 1e-9 gives 0.
TEST_F(MeshEdgeEval, ActiveAgainstTheKnotTolerance)
{
    // The table below depends on this value: 1e-11 must fall within the tolerance and 1e-9 beyond
    // it. A changed default stops the test here instead of producing puzzling failures further
    // down.
    ASSERT_EQ(KS_tol_knot, 1e-10);
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    MeshPtr m(segment_mesh(A, B));
    ASSERT_TRUE(m);
    struct Case {
        double t;
        int want;
    } cases[] = {{1e-11, 2}, {-1e-11, 3}, {-1, 0}, {0.5, 1}, {0, 2}, {1, 2},
                 {1 - 1e-11, 2}, {1 + 1e-11, 3}, {1 + 1e-9, 0}, {-1e-9, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ks_active1(m->edge0, c.t), c.want) << "t = " << c.t;
}

TEST_F(MeshEdgeEval, TangentsStoredOrFromTheChord)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    MeshPtr m(segment_mesh(A, B));
    ASSERT_TRUE(m);
    KS_MESHEDGE *e = m->edge0;
    double T0[3], T1[3];
    // Without stored tangents each end gets a third of the chord, pointing into the edge: (2, 0,
    // 0) / 3 at the start and its negative at the end. That is the spacing of control points for a
    // cubic Bezier that traces a straight line.
    EXPECT_EQ(ks_get_meshedge_tangent(e, T0, T1), 0);
    expect_point(T0, {2.0 / 3, 0, 0});
    expect_point(T1, {-2.0 / 3, 0, 0});

    e->tangent[1][0] = -1;
    e->tangent[1][1] = 0.5;
    e->tangent[1][2] = 0;
    // The vector alone has no effect; this bit tells the getter to use it. The start has no such
    // bit set and keeps its chord tangent, so the two ends are decided separately.
    ks_me_set_tangent1(e, 1);
    EXPECT_EQ(ks_get_meshedge_tangent(e, T0, T1), 0);
    expect_point(T0, {2.0 / 3, 0, 0});
    expect_point(T1, {-1, 0.5, 0});
    // A null output is skipped and is no error, whereas a null edge is.
    EXPECT_EQ(ks_get_meshedge_tangent(e, nullptr, T1), 0);
    EXPECT_EQ(ks_get_meshedge_tangent(nullptr, T0, T1), -1);
}

TEST_F(MeshEdgeEval, BoxOfTheVerticesAndNoMoves)
{
    const double A[3] = {3, -1, 2}, B[3] = {1, 4, 2};
    MeshPtr m(segment_mesh(A, B));
    ASSERT_TRUE(m);
    double lo[3], hi[3];
    // The low and high corners mix coordinates of both vertices: x runs from B's 1 to A's 3, while
    // y runs from A's -1 to B's 4.
    EXPECT_EQ(ks_box_get(m->edge0, lo, hi), 0);
    expect_point(lo, {1, -1, 2});
    expect_point(hi, {3, 4, 2});
    const double V[3] = {1, 1, 1};
    // The translate slot answers success but leaves the coordinates alone. They belong to the
    // vertices, which other edges may share, and moving them once per edge would shift a shared
    // vertex several times.
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->translate(m->edge0, V), 0);
    double P0[3], P1[3];
    EXPECT_EQ(ks_get_meshedge_coord(m->edge0, P0, P1), 0);
    expect_point(P0, v3(A));
    EXPECT_EQ(ks_dim(m->edge0), 3);
}

// ======================================================================
// Edge queries

struct MeshEdgeQueries : BalancedMemoryTest {};

TEST_F(MeshEdgeQueries, FindVerticesCoordinatesAndLabels)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    // The builder keeps vertices in a ring in the order of their numbers, so stepping along next
    // from vertex0 visits labels 1 to 4.
    KS_MESHVERTEX *v1 = m->vertex0, *v2 = v1->next, *v3 = v2->next, *v4 = v3->next;
    // The search works from either end: asking for (v3, v1) or (v1, v3) finds the same edge.
    // Vertices 2 and 4 are joined by none, because the square is split along the other diagonal.
    KS_MESHEDGE *diag = ks_get_meshedge(v3, v1);
    ASSERT_TRUE(diag);
    EXPECT_EQ(ks_get_meshedge(v1, v3), diag);
    EXPECT_EQ(ks_get_meshedge(v2, v4), nullptr);
    EXPECT_EQ(ks_get_meshedge(nullptr, v4), nullptr);

    KS_MESHVERTEX *s = nullptr, *t = nullptr;
    // The start is vertex 3 and the end vertex 1, whatever order the search used, because face 1
    // created the edge while running from its third vertex back to its first.
    EXPECT_EQ(ks_get_meshedge_vertex(diag, &s, &t), 0);
    EXPECT_EQ(s, v3);
    EXPECT_EQ(t, v1);
    EXPECT_EQ(ks_get_meshedge_vertex(diag, nullptr, &t), 0);
    EXPECT_EQ(ks_get_meshedge_vertex(nullptr, &s, &t), -1);
    EXPECT_EQ(ks_get_meshedge_label(diag), 2);
    EXPECT_EQ(ks_get_meshedge_label(nullptr), 0);

    double P0[3], P1[3];
    EXPECT_EQ(ks_get_meshedge_coord(diag, P0, P1), 0);
    expect_point(P0, {1, 1, 0});
    expect_point(P1, {0, 0, 0});
    const double Q0[3] = {5, 5, 5};
    // The new position is written into the start vertex itself, so each edge and face that uses
    // vertex 3 moves with it. The null second pointer leaves vertex 1 where it was.
    EXPECT_EQ(ks_set_meshedge_coord(Q0, nullptr, diag), 0);
    expect_point(v3->coord, {5, 5, 5});
    expect_point(v1->coord, {0, 0, 0});
    EXPECT_EQ(ks_set_meshedge_coord(Q0, Q0, nullptr), -1);

    ks_ob *o0, *o1;
    double p0[2], p1[2];
    // Vertices built from plain coordinates lie on no curve or surface, so there is no object to
    // report for either end.
    EXPECT_EQ(ks_get_meshedge_object(diag, &o0, p0, &o1, p1), -1);
}

TEST_F(MeshEdgeQueries, MissingVertexIsReported)
{
    // An edge made by the class registry starts with null vertex pointers, which is the state the
    // queries below have to report.
    KS_MESHEDGE *e = static_cast<KS_MESHEDGE *>(ks_create(KS_MESHEDGE_ID));
    ASSERT_TRUE(e);
    KS_MESHVERTEX *s = nullptr;
    EXPECT_EQ(ks_get_meshedge_vertex(e, &s, nullptr), -1);
    // Nothing was asked for, so nothing is missing: the getter complains about a null vertex only
    // when the caller wants that vertex.
    EXPECT_EQ(ks_get_meshedge_vertex(e, nullptr, nullptr), 0);
    double P[3];
    EXPECT_EQ(ks_get_meshedge_coord(e, P, P), -1);
    EXPECT_EQ(ks_close_point(e, P, P), -1);
    double T[3];
    EXPECT_EQ(ks_get_meshedge_tangent(e, T, nullptr), -1);
    del(e);
}

// ======================================================================
// The midpoint on the exact geometry

struct MeshEdgeMidpoint : ::testing::Test {
    // A quadratic over [0, 4] whose point at t is the Bezier point at t / 4
    // of (0, 0, 0), (2, 4, 0), (4, 0, 0).
    static V3 quad(double t)
    {
        // With these control points x works out to 4s, which is t itself, and y is 8s(1 - s). So
        // quad(1) is (1, 1.5, 0), quad(2) is (2, 2, 0) and quad(3) is (3, 1.5, 0).
        const double s = t / 4;
        return {2 * s * (1 - s) * 2 + s * s * 4, 2 * s * (1 - s) * 4, 0};
    }
};

TEST_F(MeshEdgeMidpoint, OnTheCommonCurve)
{
    ks_curve *c = topotest::curve(2, 0, 4, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}});
    ASSERT_TRUE(c);
    KS_MESHVERTEX *a = ks_bld_meshvertex_one(c, 1), *b = ks_bld_meshvertex_one(c, 3);
    ASSERT_TRUE(a && b);
    expect_point(a->coord, quad(1));
    KS_MESHEDGE *e = ks_bld_meshedge(a, b);
    ASSERT_TRUE(e);

    double P[3], params[2] = {-1, -1};
    ks_ob *owner = nullptr;
    // The result is the count of parameters that describe the midpoint: 1 on a curve, 2 on a
    // surface, 0 for a plain coordinate midpoint, and -1 on failure. Here the mean of 1 and 3 is
    // 2, and the point is then evaluated on the curve.
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 1);
    EXPECT_EQ(owner, c);
    EXPECT_DOUBLE_EQ(params[0], 2.0);
    expect_point(P, quad(2));

    // Without an owner output the coordinates' midpoint is the answer.
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, nullptr, params), 0);
    // The chord's middle is (2, 1.5, 0), half a unit below the curve point (2, 2, 0), so the two
    // kinds of answer cannot be confused.
    expect_point(P, {0.5 * (quad(1)[0] + quad(3)[0]), 0.5 * (quad(1)[1] + quad(3)[1]), 0});

    // Both ends marked at the same end of the common curve: no midpoint.
    ks_me_set_at_end0(e, 2);
    // Mark 2 replaces the vertex's own parameter by the end of the domain. Both ends then sit at
    // 4, and no stretch of curve lies between them.
    ks_me_set_at_end1(e, 2);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), -1);
    EXPECT_EQ(owner, nullptr);
    // One end marked at the start takes the domain start.
    ks_me_set_at_end0(e, 1);
    // Mark 1 stands for the domain start and 0 for no mark, so the ends are taken at 0 and 3,
    // whose mean is 1.5.
    ks_me_set_at_end1(e, 0);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 1);
    EXPECT_DOUBLE_EQ(params[0], 1.5);
    expect_point(P, quad(1.5));

    // The edge goes with its first vertex, and the second then has none left. The curve is deleted
    // last because the vertices refer to it.
    del(a);
    del(b);
    ks_db_crv(&c);
}

TEST_F(MeshEdgeMidpoint, OneFreeVertexGivesTheCoordinateMidpoint)
{
    ks_curve *c = topotest::curve(2, 0, 4, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}});
    KS_MESHVERTEX *a = ks_bld_meshvertex_one(c, 1);
    const double F[3] = {9, 9, 9};
    KS_MESHVERTEX *b = ks_bld_meshvertex(F);
    KS_MESHEDGE *e = ks_bld_meshedge(a, b);
    ASSERT_TRUE(e);
    double P[3], params[2];
    // The owner starts as the curve, so the null expected afterwards proves that the call clears
    // it when it falls back to coordinates.
    ks_ob *owner = c;
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 0);
    EXPECT_EQ(owner, nullptr);
    const V3 A = quad(1);
    // Vertex a is at (1, 1.5, 0) and the free one at (9, 9, 9), which gives (5, 5.25, 4.5).
    expect_point(P, {(A[0] + 9) / 2, (A[1] + 9) / 2, 4.5});
    del(a);
    del(b);
    ks_db_crv(&c);
}

TEST_F(MeshEdgeMidpoint, AtTheEndOfTheNeighbouringCurve)
{
    // The line ends at the origin, where the quadratic starts. Each vertex is built on its own
    // curve, so the edge has no common object until a mark says how one end relates to the other
    // curve.
    ks_curve *first = topotest::line({-4, 0, 0}, {0, 0, 0}, 0, 1);
    ks_curve *second = topotest::curve(2, 0, 4, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}});
    // Vertex 0 lies on the first curve at its end, which is the second
    // curve's start... marked as lying at the end of the second's domain.
    KS_MESHVERTEX *a = ks_bld_meshvertex_one(first, 1), *b = ks_bld_meshvertex_one(second, 1);
    KS_MESHEDGE *e = ks_bld_meshedge(a, b);
    ASSERT_TRUE(e);
    double P[3], params[2];
    ks_ob *owner = nullptr;
    // Neither mark: two curves and no common one.
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), -1);
    // The mark says that vertex 0 lies at an end of the curve belonging to the other vertex. Its
    // parameter there becomes 4, and the mean with vertex 1's parameter of 1 is 2.5. The marks
    // decide here; the vertex's coordinates are not compared with the curve.
    ks_me_set_at_end0(e, 2);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 1);
    EXPECT_EQ(owner, second);
    EXPECT_DOUBLE_EQ(params[0], 2.5);
    expect_point(P, quad(2.5));
    // Both marks: which curve is meant is unknown.
    ks_me_set_at_end1(e, 1);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), -1);
    del(a);
    del(b);
    ks_db_crv(&first);
    ks_db_crv(&second);
}

TEST_F(MeshEdgeMidpoint, OnASurfaceWithAPole)
{
    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *a = ks_bld_meshvertex_two(s, 0.9, 0), *b = ks_bld_meshvertex_two(s, 0.2, 0.5);
    ASSERT_TRUE(a && b);
    // At this pole the whole range of u collapses to one point, so the vertex's own u of 0.9
    // carries no meaning. The midpoint takes u = 0.2 from the other vertex and averages v alone:
    // (0 + 0.5) / 2 = 0.25.
    ks_mv_set_singular(a, 1);
    KS_MESHEDGE *e = ks_bld_meshedge(a, b);
    double P[3], params[2];
    ks_ob *owner = nullptr;
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 2);
    EXPECT_EQ(owner, s);
    EXPECT_DOUBLE_EQ(params[0], 0.2);
    EXPECT_DOUBLE_EQ(params[1], 0.25);
    expect_point(P, {0.2, 0.25, 0});

    // Without the mark the plain mean.
    ks_mv_set_singular(a, 0);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), 2);
    // Both parameters are ordinary again, so u is the mean of 0.9 and 0.2.
    EXPECT_DOUBLE_EQ(params[0], 0.55);

    // Vertices on two different surfaces have no common one.
    ks_surface *other = topotest::plane(0, 2, 0, 2);
    const double uv[2] = {0.2, 0.5};
    // Reassigning b puts the two vertices on different surfaces, whose parameters cannot be
    // averaged. The failure also clears the owner left over from the calls above.
    EXPECT_EQ(ks_set_meshvertex_object(other, uv, b), 0);
    EXPECT_EQ(ks_get_meshedge_midpoint(e, P, &owner, params), -1);
    EXPECT_EQ(owner, nullptr);
    del(a);
    del(b);
    ks_db_srf(&s);
    ks_db_srf(&other);
}

TEST_F(MeshEdgeMidpoint, TrimmingEdgesAndTheirFace)
{
    // The unit square on z = 0 as one face; its first trimming edge runs
    // along v = 0 from (0, 0) to (1, 0), its second along u = 1 upwards.
    ks_face *face = topotest::polygon_face(topotest::unit_square_ccw());
    ASSERT_TRUE(face);
    ks_tedge *bottom = face->ob->te0, *right = bottom->next;
    // Seen in the face's parameters, a is at (0.5, 0), b at (1, 0.5), c at (0.2, 0.1) and d at
    // (0.25, 0). The expected values below are means of these pairs.
    KS_MESHVERTEX *a = ks_bld_meshvertex_one(bottom, 0.5), *b = ks_bld_meshvertex_one(right, 0.5);
    KS_MESHVERTEX *c = ks_bld_meshvertex_two(face, 0.2, 0.1), *d = ks_bld_meshvertex_one(bottom, 0.25);
    ASSERT_TRUE(a && b && c && d);
    expect_point(a->coord, {0.5, 0, 0});
    double P[3], params[2];
    ks_ob *owner = nullptr;

    // A trimming edge's vertex and one on its face: in the face's parameters.
    KS_MESHEDGE *ac = ks_bld_meshedge(a, c);
    // The vertex on the trimming edge is first carried over to the face's parameters, which gives
    // ((0.5 + 0.2) / 2, (0 + 0.1) / 2) = (0.35, 0.05).
    EXPECT_EQ(ks_get_meshedge_midpoint(ac, P, &owner, params), 2);
    EXPECT_EQ(owner, face);
    EXPECT_DOUBLE_EQ(params[0], 0.35);
    EXPECT_DOUBLE_EQ(params[1], 0.05);
    expect_point(P, {0.35, 0.05, 0});
    KS_MESHEDGE *ca = ks_bld_meshedge(c, a);
    // The same pair with the ends exchanged must give the same parameters, since either end may be
    // the one on the trimming edge.
    EXPECT_EQ(ks_get_meshedge_midpoint(ca, P, &owner, params), 2);
    EXPECT_DOUBLE_EQ(params[0], 0.35);

    // Two trimming edges of one face crossed by the edge.
    KS_MESHEDGE *ab = ks_bld_meshedge(a, b);
    // The edge crosses the face between (0.5, 0) and (1, 0.5), so the midpoint is inside the face
    // and on neither trimming edge.
    EXPECT_EQ(ks_get_meshedge_midpoint(ab, P, &owner, params), 2);
    EXPECT_EQ(owner, face);
    EXPECT_DOUBLE_EQ(params[0], 0.75);
    EXPECT_DOUBLE_EQ(params[1], 0.25);
    // Said to run along a trimming edge, it needs an end mark to know which.
    ks_me_set_on_tedge(ab, 1);
    EXPECT_EQ(ks_get_meshedge_midpoint(ab, P, &owner, params), -1);

    // Along one trimming edge: on the edge itself, or across the face when
    // it does not run along it.
    KS_MESHEDGE *ad = ks_bld_meshedge(a, d);
    EXPECT_EQ(ks_get_meshedge_midpoint(ad, P, &owner, params), 2);
    EXPECT_EQ(owner, face);
    // Two vertices on one trimming edge do not prove that the mesh edge runs along it. This mark
    // does, and the answer changes from two face parameters to one on the trimming edge: (0.5 +
    // 0.25) / 2 = 0.375.
    ks_me_set_on_tedge(ad, 1);
    EXPECT_EQ(ks_get_meshedge_midpoint(ad, P, &owner, params), 1);
    EXPECT_EQ(owner, bottom);
    EXPECT_DOUBLE_EQ(params[0], 0.375);
    expect_point(P, {0.375, 0, 0});

    // Removing the four vertices takes all the mesh edges with them, and this happens before the
    // face beneath them is freed.
    for (KS_MESHVERTEX *v : {a, b, c, d})
        del(v);
    topotest::free_hand_face(face);
}

// ======================================================================
// Faces as two-parameter objects

struct MeshFaceEval : BalancedMemoryTest {};

// A point is (1 - u - v) V1 + u V2 + v V3. The partials are therefore the constant vectors V2 - V1
// and V3 - V1, and the second derivatives vanish.
TEST_F(MeshFaceEval, BarycentricPointAndPartials)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f = m->face0;
    double P[3], Su[3], Sv[3];
    EXPECT_GE(ks_eval2_1(0.25, 0.5, f, P, Su, Sv), 0);
    expect_point(P, {0.25, 0.5, 0});
    expect_point(Su, {1, 0, 0});
    expect_point(Sv, {0, 1, 0});

    // The partials without the point.
    double A[3] = {9, 9, 9}, B[3] = {9, 9, 9};
    // The slots are ordered as the point, the u partial and the v partial. With the first one null
    // the partials must still be computed.
    double *out[3] = {nullptr, A, B};
    EXPECT_GE(ks_eval2_n(0.25, 0.5, f, 1, 1, out), 0);
    expect_point(A, {1, 0, 0});
    expect_point(B, {0, 1, 0});

    double D2[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_GE(ks_eval2_2(0.1, 0.1, f, P, Su, Sv, D2[0], D2[1], D2[2]), 0);
    for (auto &D : D2)
        expect_point(D, {0, 0, 0});

    double dom[4];
    EXPECT_EQ(ks_domain(f, dom), 0);
    // The box is given as both lower bounds followed by both upper bounds, not as a u pair and a v
    // pair. It encloses the parameter triangle, so half of it lies outside the face.
    EXPECT_EQ(std::vector<double>(dom, dom + 4), (std::vector<double>{0, 0, 1, 1}));
    int nu = 0, nv = 0;
    EXPECT_EQ(ks_span2_count(f, &nu, &nv), 0);
    EXPECT_EQ(nu, 1);
    EXPECT_EQ(nv, 1);
    // Faces offer neither a closest point nor a point-on query; both calls answer -1, and dom
    // serves merely as an output buffer.
    EXPECT_EQ(ks_close_point(f, P, dom), -1);
    EXPECT_EQ(ks_point_on(f, P, 1.0, dom), -1);
}

// The codes mean the same as for edges, with u + v <= 1 as a third side. So (0.6, 0.6) is outside
// although both values are below 1, and (0.5, 0.5 + 1e-11) passes the slanted side by less than
// the tolerance and gives 3.
TEST_F(MeshFaceEval, ActiveOverTheTriangle)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    struct Case {
        double u, v;
        int want;
    } cases[] = {{0.3, 0.3, 1}, {0, 0.5, 2}, {-1e-11, 0.5, 3}, {0.6, 0.6, 0},
                 {0.5, 0.5, 2}, {0.5, 0.5 + 1e-11, 3}, {-1e-9, 0.5, 0}, {1e-11, 1e-11, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(ks::mesh::face_active(m->face0, c.u, c.v), c.want) << c.u << ", " << c.v;
}

// The normal at a corner is the cross product of the tangents of its two edges and is not scaled
// to unit length. At V1 these are (1/3, 0, 0) and (0, 1/3, 0), which gives 1/9 along z; the other
// corners come to the same value.
TEST_F(MeshFaceEval, NormalsFromTheEdgeChords)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    double N1[3], N2[3], N3[3];
    EXPECT_EQ(ks_get_meshface_normal(m->face0, N1, N2, N3), 0);
    for (const double *N : {N1, N2, N3})
        expect_point(N, {0, 0, 1.0 / 9});

    // The reversed face points the other way.
    ASSERT_EQ(ks_reverse_meshface(m->face0), 0);
    EXPECT_EQ(ks_get_meshface_normal(m->face0, N1, nullptr, N3), 0);
    expect_point(N1, {0, 0, -1.0 / 9});
    expect_point(N3, {0, 0, -1.0 / 9});
}

TEST_F(MeshFaceEval, NormalsFollowStoredTangents)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f = m->face0;
    // edge[2] runs from V1 to V2; give it a tangent at V1 lifted out of the
    // plane.
    KS_MESHEDGE *e2 = f->edge[2];
    // The tangent set below is stored at the edge's own start. That is V1 only while the face uses
    // the edge forwards; in a reversed edge, slot 0 would belong to the other corner.
    ASSERT_EQ(ks_mf_reverse(f, 2), 0u);
    e2->tangent[0][0] = 1;
    e2->tangent[0][1] = 0;
    e2->tangent[0][2] = 1;
    ks_me_set_tangent0(e2, 1);
    double N1[3];
    EXPECT_EQ(ks_get_meshface_normal(f, N1, nullptr, nullptr), 0);
    // (1, 0, 1) x (0, 1/3, 0)
    expect_point(N1, {-1.0 / 3, 0, 1.0 / 3});
}

TEST_F(MeshFaceEval, IsoCurvesAcrossTheTriangle)
{
    const double A[3] = {1, 1, 1}, B[3] = {3, 1, 1}, C[3] = {1, 5, 1};
    const double *pts[3] = {A, B, C};
    const int faces[1][3] = {{1, 2, 3}};
    MeshPtr m(ks_bld_mesh(3, 0, 1, pts, nullptr, faces));
    ASSERT_TRUE(m);
    KS_MESHFACE *f = m->face0;
    // An independent evaluation of the triangle for the expected end points. The third coordinate
    // is written as 1 because all three corners have z = 1.
    auto S = [&](double u, double v) {
        return V3{(1 - u - v) * A[0] + u * B[0] + v * C[0], (1 - u - v) * A[1] + u * B[1] + v * C[1], 1};
    };
    struct Case {
        // Kind 1 holds u fixed and kind 2 holds v fixed, while kind 7 holds the remaining weight 1
        // - u - v fixed and so runs from the V2 side to the V3 side.
        int kind;
        V3 from, to;
    } cases[] = {{1, S(0.25, 0), S(0.25, 0.75)}, {2, S(0, 0.25), S(0.75, 0.25)}, {7, S(0.75, 0), S(0, 0.75)}};
    for (const Case &c : cases) {
        // The generic dispatcher knows only kinds 1 and 2: the class's own
        // slot answers every kind.
        ks_spline *bs = static_cast<ks_spline *>(rec(KS_MESHFACE_ID)->onetwo(f, 0.25, c.kind));
        ASSERT_TRUE(bs) << c.kind;
        EXPECT_EQ(bs->m, 1);
        EXPECT_EQ(bs->rat, 0);
        EXPECT_EQ(bs->dim, 3);
        EXPECT_EQ(bs->ctype, KS_LINE);
        double dom[2];
        ASSERT_EQ(ks_domain(bs, dom), 0);
        EXPECT_EQ(dom[0], 0.0);
        // Holding one weight at 0.25 leaves 1 - 0.25 = 0.75 for the other two to share, and the
        // curve's parameter covers just that length.
        EXPECT_EQ(dom[1], 0.75);
        double P[3];
        ASSERT_GE(ks_eval1_0(0.0, bs, P), 0);
        expect_point(P, c.from);
        ASSERT_GE(ks_eval1_0(0.75, bs, P), 0);
        expect_point(P, c.to);
        // Each returned line belongs to the caller, and the fixture's memory balance would show
        // one that was left behind.
        ks_ob *ob = bs;
        ks_delete(&ob);
    }
    ks_ob *through = ks_onetwo(f, 0.25, 1);
    ASSERT_TRUE(through);
    ks_delete(&through);
    // At u = 1 the line shrinks to the single point V2, so there is no curve to return. A negative
    // parameter lies outside the triangle and is refused as well.
    EXPECT_EQ(rec(KS_MESHFACE_ID)->onetwo(f, 1.0, 1), nullptr);
    EXPECT_EQ(rec(KS_MESHFACE_ID)->onetwo(f, -0.1, 2), nullptr);
}

TEST_F(MeshFaceEval, BoxOfTheVertices)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(m->face0, lo, hi), 0);
    expect_point(lo, {0, 0, 0});
    expect_point(hi, {1, 1, 0});
    // A face stores no box object, so the pointer query answers null although ks_box_get works the
    // limits out from the vertices.
    EXPECT_EQ(ks_box(m->face0), nullptr);
    // A face without edges has no way to reach any vertex, hence no box. It belongs to no mesh and
    // has to be deleted here.
    KS_MESHFACE *bare = static_cast<KS_MESHFACE *>(ks_create(KS_MESHFACE_ID));
    EXPECT_EQ(ks_box_get(bare, lo, hi), -1);
    del(bare);
}

// ======================================================================
// Face queries

struct MeshFaceQueries : BalancedMemoryTest {};

TEST_F(MeshFaceQueries, VerticesEdgesAndCoordinates)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0, *v2 = v1->next, *v3 = v2->next, *v4 = v3->next;
    KS_MESHFACE *f2 = m->face0->next;
    KS_MESHVERTEX *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(ks_get_meshface_vertex(f2, &a, &b, &c), 0);
    EXPECT_EQ(a, v1);
    EXPECT_EQ(b, v3);
    EXPECT_EQ(c, v4);

    KS_MESHEDGE *e0, *e1, *e2;
    int r0 = -1, r1 = -1, r2 = -1;
    EXPECT_EQ(ks_get_meshface_edge(f2, &e0, &r0, &e1, &r1, &e2, &r2), 0);
    // Side 2 of face (1, 3, 4) runs from 1 to 3, but the shared edge was created by face 1 from 3
    // to 1. The face therefore holds the same edge with its reverse flag set. Side 0, from 3 to 4,
    // was created by this face and is used forwards.
    EXPECT_EQ(e2, ks_get_meshedge(v1, v3));
    EXPECT_EQ(r2, 1);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(ks_get_meshface_edge(nullptr, &e0, &r0, nullptr, nullptr, nullptr, nullptr), -1);

    double P1[3], P2[3], P3[3];
    EXPECT_EQ(ks_get_meshface_coord(f2, P1, P2, P3), 0);
    expect_point(P1, {0, 0, 0});
    expect_point(P2, {1, 1, 0});
    expect_point(P3, {0, 1, 0});
    const double Q[3] = {2, 2, 2};
    // Only the second position is given, so only vertex 3 moves. Face 1 uses the same vertex and
    // changes shape too.
    EXPECT_EQ(ks_set_meshface_coord(nullptr, Q, nullptr, f2), 0);
    expect_point(v1->coord, {0, 0, 0});
    expect_point(v3->coord, {2, 2, 2});
    EXPECT_EQ(ks_get_meshface_label(f2), 2);
    EXPECT_EQ(ks_get_meshface_label(nullptr), 0);
    (void)v2;
}

// The sign of a corner's label tells whether the edge leaving that corner has two faces. The
// number is still the vertex label, so callers have to take its absolute value before using it.
TEST_F(MeshFaceQueries, VertexLabelsMarkInteriorEdges)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f1 = m->face0, *f2 = f1->next;
    int l1, l2, l3;
    // Face 1 is (1, 2, 3): V3 = 3 leaves along the shared edge 3 -> 1.
    EXPECT_EQ(ks_get_meshface_vertex_label(f1, &l1, &l2, &l3), 0);
    EXPECT_EQ(l1, 1);
    EXPECT_EQ(l2, 2);
    EXPECT_EQ(l3, -3);
    // Face 2 is (1, 3, 4): V1 = 1 leaves along the shared edge.
    EXPECT_EQ(ks_get_meshface_vertex_label(f2, &l1, &l2, &l3), 0);
    EXPECT_EQ(l1, -1);
    EXPECT_EQ(l2, 3);
    EXPECT_EQ(l3, 4);

    // Edge 0 of face 2 runs from V2 (vertex 3): with two faces V2 is negative.
    KS_MESHVERTEX *v3 = m->vertex0->next->next;
    EXPECT_EQ(ks_get_meshface_vertex_label(f1, &l1, &l2, &l3), 0);
    // Zero cannot carry a sign, so a label of 0 makes the query fail with the negated position of
    // the corner, here V3.
    v3->label = 0;
    EXPECT_EQ(ks_get_meshface_vertex_label(f1, &l1, &l2, &l3), -3);
    // With several zero labels the highest position is reported. Face 1 now has zeros at V1 and V3
    // and answers -3; face 2 has them at V1 and V2 and answers -2.
    m->vertex0->label = 0;
    EXPECT_EQ(ks_get_meshface_vertex_label(f1, &l1, &l2, &l3), -3);
    EXPECT_EQ(ks_get_meshface_vertex_label(f2, &l1, &l2, &l3), -2);

    KS_MESHFACE *bare = static_cast<KS_MESHFACE *>(ks_create(KS_MESHFACE_ID));
    // The sevens show that the outputs are cleared even on failure. Joining the three values with
    // | gives zero only when each of them is zero.
    l1 = l2 = l3 = 7;
    EXPECT_EQ(ks_get_meshface_vertex_label(bare, &l1, &l2, &l3), -4);
    EXPECT_EQ(l1 | l2 | l3, 0);
    del(bare);
}

TEST_F(MeshFaceQueries, ReversingTwiceRestores)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f = m->face0;
    // A plain copy of the struct keeps the bit word and the three edge pointers for the comparison
    // at the end. It is a snapshot on the stack and is not linked to anything.
    const KS_MESHFACE before = *f;
    KS_MESHVERTEX *a, *b, *c;
    ASSERT_EQ(ks_get_meshface_vertex(f, &a, &b, &c), 0);
    ks_mf_set_flag(f, 1);
    ASSERT_EQ(ks_reverse_meshface(f), 0);
    KS_MESHVERTEX *a2, *b2, *c2;
    ASSERT_EQ(ks_get_meshface_vertex(f, &a2, &b2, &c2), 0);
    // Reversal keeps V1 and exchanges V2 with V3. That turns the orientation around while the face
    // still starts at the same vertex.
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, c);
    EXPECT_EQ(c2, b);
    EXPECT_EQ(ks_check(f), 0);
    EXPECT_EQ(ks_mf_flag(f), 1u);
    ASSERT_EQ(ks_reverse_meshface(f), 0);
    // The flag was set after the snapshot was taken, and it has to go before the two bit words can
    // be equal.
    ks_mf_set_flag(f, 0);
    EXPECT_EQ(f->bits, before.bits);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f->edge[k], before.edge[k]);
    EXPECT_EQ(ks_reverse_meshface(nullptr), -1);
}

// ======================================================================
// The triangle in parameter space

struct MeshFaceUv : ::testing::Test {};

// A face of three vertices on obj at the given parameters.
struct UvFace {
    KS_MESHVERTEX *v[3] = {nullptr, nullptr, nullptr};
    KS_MESHEDGE *e[3] = {nullptr, nullptr, nullptr};
    KS_MESHFACE *f = nullptr;
    // Each pair in uv becomes one corner on obj. The edges are built head to tail around the
    // triangle, so the face uses all three forwards and is oriented like the corner order.
    UvFace(ks_ob *obj, const double uv[3][2])
    {
        for (int i = 0; i < 3; ++i)
            v[i] = ks_bld_meshvertex_two(obj, uv[i][0], uv[i][1]);
        // edge 0 from V2 to V3, edge 1 from V3 to V1, edge 2 from V1 to V2.
        e[0] = ks_bld_meshedge(v[1], v[2]);
        e[1] = ks_bld_meshedge(v[2], v[0]);
        e[2] = ks_bld_meshedge(v[0], v[1]);
        f = ks_bld_meshface(e[0], 0, e[1], 0, e[2], 0);
    }
    ~UvFace()
    {
        // Deleting the vertices removes the edges and, through them, the face. Deleting e or f
        // here as well would free them twice.
        for (KS_MESHVERTEX *x : v)
            del(x);
    }
};

TEST_F(MeshFaceUv, OrientationOnASurfaceAndAFace)
{
    ks_surface *s = topotest::plane();
    const double ccw[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    {
        // The inner scope lets the vertices, edges and face go before the surface under them is
        // freed.
        UvFace t(s, ccw);
        ASSERT_TRUE(t.f);
        EXPECT_EQ(ks_check(t.f), 0);
        ks_surface *under = nullptr;
        int flipped = -1;
        double a[2], b[2], c[2];
        EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), 0);
        EXPECT_EQ(under, s);
        EXPECT_EQ(flipped, 0);
        EXPECT_EQ(b[0], 1.0);
        // The orientation check answers 0 when the triangle agrees with the surface and 1 when it
        // is turned the other way. Each reversal exchanges the two answers.
        EXPECT_EQ(rma_check_meshface_orientation(t.f), 0);
        ASSERT_EQ(ks_reverse_meshface(t.f), 0);
        EXPECT_EQ(rma_check_meshface_orientation(t.f), 1);
        ASSERT_EQ(ks_reverse_meshface(t.f), 0);
        EXPECT_EQ(rma_check_meshface_orientation(t.f), 0);
    }
    const double same[3][2] = {{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}};
    {
        UvFace t(s, same);
        // Three equal parameter pairs enclose no area, so the triangle has no direction, and 2
        // reports that.
        EXPECT_EQ(rma_check_meshface_orientation(t.f), 2);
    }
    ks_db_srf(&s);

    // The second argument gives the face the opposite sense to its surface. The same
    // counter-clockwise triangle then counts as wrongly oriented, because the comparison is with
    // the face and not with the bare plane.
    ks_face *face = topotest::hand_face(topotest::plane(), 1, topotest::polygon_ring(topotest::unit_square_ccw()));
    ASSERT_TRUE(face);
    {
        UvFace t(face, ccw);
        ks_surface *under = nullptr;
        int flipped = 0;
        double a[2], b[2], c[2];
        EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), 0);
        EXPECT_EQ(under, face->srf);
        EXPECT_EQ(flipped, 1);
        EXPECT_EQ(rma_check_meshface_orientation(t.f), 1);
    }
    topotest::free_hand_face(face);
}

TEST_F(MeshFaceUv, PoleVertexTakesItsNeighboursMean)
{
    ks_surface *s = topotest::plane();
    const double uv[3][2] = {{0.9, 0}, {0.2, 0.5}, {0.6, 0.5}};
    {
        UvFace t(s, uv);
        ks_mv_set_singular(t.v[0], 1);
        ks_surface *under;
        int flipped;
        double a[2], b[2], c[2];
        EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), 0);
        // The pole vertex's own u of 0.9 is replaced by the mean of its neighbours, (0.2 + 0.6) /
        // 2, and its v stays at 0.
        EXPECT_DOUBLE_EQ(a[0], 0.4);
        EXPECT_EQ(a[1], 0.0);
        // Both neighbours at one u: the vertex keeps its own.
        t.v[2]->param[0] = 0.2;
        EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), 0);
        EXPECT_EQ(a[0], 0.9);
        // A right pole moves v instead.
        t.v[2]->param[0] = 0.6;
        // For this mark the neighbours' v values are compared. Both are 0.5, so there is no spread
        // to average over, and the vertex keeps its v of 0 as well as its u of 0.9.
        ks_mv_set_singular(t.v[0], 2);
        EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), 0);
        EXPECT_EQ(a[0], 0.9);
        EXPECT_EQ(a[1], 0.0);
    }
    ks_db_srf(&s);
}

TEST_F(MeshFaceUv, FailuresAreNumbered)
{
    ks_surface *s = topotest::plane(), *other = topotest::plane(0, 2, 0, 2);
    const double uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    UvFace t(s, uv);
    // Preset values show that a refused call still resets its outputs: the surface pointer becomes
    // null and the flag becomes 0.
    ks_surface *under = s;
    int flipped = 5;
    double a[2], b[2], c[2];
    EXPECT_EQ(rma_get_meshface_uv(t.f, &under, nullptr, a, b, c), -1);
    EXPECT_EQ(under, nullptr);
    EXPECT_EQ(rma_get_meshface_uv(nullptr, &under, &flipped, a, b, c), -1);
    EXPECT_EQ(flipped, 0);
    const double p[2] = {0.5, 0.5};
    // Moving one corner to a second surface leaves the triangle without common parameters. The
    // orientation check hands the number -7 on unchanged.
    ASSERT_EQ(ks_set_meshvertex_object(other, p, t.v[1]), 0);
    EXPECT_EQ(rma_get_meshface_uv(t.f, &under, &flipped, a, b, c), -7);
    EXPECT_EQ(rma_check_meshface_orientation(t.f), -7);

    // A free vertex in place of V3.
    const double F[3] = {0, 0, 0};
    KS_MESHVERTEX *free_v = ks_bld_meshvertex(F);
    KS_MESHEDGE *x = ks_bld_meshedge(t.v[1], free_v), *y = ks_bld_meshedge(free_v, t.v[0]);
    // This face borrows edge 2 of the first triangle, so that edge now has two faces. The failure
    // number -3 names the corner that lies on no object.
    KS_MESHFACE *g = ks_bld_meshface(x, 0, y, 0, t.e[2], 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(rma_get_meshface_uv(g, &under, &flipped, a, b, c), -3);
    // Deleting the free vertex removes edges x and y and with them the second face. The borrowed
    // edge survives and is left to the fixture.
    del(free_v);
    KS_MESHFACE *bare = static_cast<KS_MESHFACE *>(ks_create(KS_MESHFACE_ID));
    EXPECT_EQ(rma_get_meshface_uv(bare, &under, &flipped, a, b, c), -8);
    del(bare);
    ks_db_srf(&s);
    ks_db_srf(&other);
}

// ======================================================================
// Vertices

struct MeshVertex : ::testing::Test {};

TEST_F(MeshVertex, OnCurvesSurfacesAndTrimmingEdges)
{
    ks_curve *c = topotest::curve(2, 0, 4, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}});
    KS_MESHVERTEX *v = ks_bld_meshvertex_one(c, 2);
    ASSERT_TRUE(v);
    EXPECT_EQ(ks_mv_type(v), 1u);
    EXPECT_EQ(ks_mv_flag(v), 0u);
    EXPECT_EQ(v->param[0], 2.0);
    // A curve has a single parameter, which is stored in both slots.
    EXPECT_EQ(v->param[1], 2.0);
    expect_point(v->coord, {2, 2, 0});
    EXPECT_EQ(ks_get_meshvertex_label(v), 0);
    ks_ob *o = nullptr;
    double p[2];
    EXPECT_EQ(ks_get_meshvertex_object(v, &o, p), 0);
    EXPECT_EQ(o, c);
    EXPECT_EQ(ks_check(v), 0);
    // A parameter that is not a number is refused. The two builders also keep to their kinds: one
    // parameter goes with curves and trimming edges, two with surfaces and faces.
    EXPECT_EQ(ks_bld_meshvertex_one(c, std::nan("")), nullptr);
    ks_surface *s = topotest::plane();
    EXPECT_EQ(ks_bld_meshvertex_one(s, 0.5), nullptr);
    EXPECT_EQ(ks_bld_meshvertex_two(c, 0.5, 0.5), nullptr);

    // On a reversed trimming edge the pedge parameter is matched through
    // the 3-D curve at -t: B's pedge, stretched over [-2, 0], meets the
    // point (1, 0.25, 0) at -0.5.
    topotest::TwinPair pair;
    ks_db_crv(&pair.b->pedge);
    pair.b->pedge = topotest::line({1, 1}, {1, 0}, -2, 0);
    KS_MESHVERTEX *w = ks_bld_meshvertex_one(pair.b, -0.25);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->param[0], -0.25);
    // The vertex parameter -0.25 means 0.25 on the 3-D curve, the point (1, 0.25, 0). The new
    // pedge falls from v = 1 at -2 to v = 0 at 0, so v = 0.25 is reached at -0.5. The looser
    // tolerance allows for the matching.
    EXPECT_NEAR(w->param[1], -0.5, 1e-9);
    expect_point(w->coord, {1, 0.25, 0});

    // Moving the vertex onto a surface.
    const double uv[2] = {0.25, 0.75};
    EXPECT_EQ(ks_set_meshvertex_object(s, uv, v), 0);
    EXPECT_EQ(ks_mv_type(v), 2u);
    EXPECT_EQ(v->param[1], 0.75);
    // Attaching a vertex to another object changes its type, object and parameters but not its
    // position. The coordinates still come from the curve.
    expect_point(v->coord, {2, 2, 0});
    EXPECT_EQ(ks_set_meshvertex_object(s, nullptr, v), -1);
    // A point object has no parameters, so a vertex cannot be put on it.
    ks_point *pt = ks_bld_pt(3, nullptr);
    EXPECT_EQ(ks_set_meshvertex_object(pt, uv, v), -1);
    del(pt);

    // A free vertex stays free.
    KS_MESHVERTEX *f = ks_bld_meshvertex(nullptr);
    // A free vertex cannot be attached later through this call, and the refusal leaves its type at
    // 0.
    EXPECT_EQ(ks_set_meshvertex_object(s, uv, f), -1);
    EXPECT_EQ(ks_mv_type(f), 0u);
    EXPECT_EQ(ks_get_meshvertex_object(f, &o, p), -1);

    del(v);
    del(w);
    del(f);
    ks_db_crv(&c);
    ks_db_srf(&s);
}

TEST_F(MeshVertex, MovesSetTheFlagOfVerticesOnObjects)
{
    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *v = ks_bld_meshvertex_two(s, 0.25, 0.5);
    ASSERT_TRUE(v);
    const double V[3] = {1, 2, 3};
    EXPECT_EQ(ks_translate(v, V), 0);
    expect_point(v->coord, {1.25, 2.5, 3});
    // The move changes the coordinates but not the surface or the parameters. The flag records
    // that the position no longer has to match the object at those parameters.
    EXPECT_EQ(ks_mv_flag(v), 1u);
    EXPECT_EQ(v->param[0], 0.25);
    EXPECT_EQ(v->param[1], 0.5);

    const double one[3] = {1, 0, 0}, O[3] = {0, 0, 0};
    KS_MESHVERTEX *f = ks_bld_meshvertex(one);
    // The plane passes through the origin with normal (1, 0, 0), so only x changes sign. A free
    // vertex has no object to disagree with, and its flag stays 0.
    EXPECT_EQ(ks_mirror(f, O, one), 0);
    expect_point(f->coord, {-1, 0, 0});
    EXPECT_EQ(ks_mv_flag(f), 0u);
    const double C[3] = {1, 1, 1};
    // Scaling by 2 about (1, 1, 1) turns x = -1 into 1 + 2(-1 - 1) = -3 and each zero into 1 + 2(0
    // - 1) = -1.
    EXPECT_EQ(ks_scale(f, C, 2), 0);
    expect_point(f->coord, {-3, -1, -1});

    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(f, lo, hi), 0);
    expect_point(lo, {-3, -1, -1});
    expect_point(hi, {-3, -1, -1});
    EXPECT_EQ(ks_box(f), nullptr);
    EXPECT_EQ(ks_box_set(f, lo, hi), -1);
    // Null coordinates mean the origin, while a null vertex is an error.
    EXPECT_EQ(ks_set_meshvertex_coord(nullptr, f), 0);
    expect_point(f->coord, {0, 0, 0});
    EXPECT_EQ(ks_set_meshvertex_coord(C, nullptr), -1);
    EXPECT_EQ(ks_get_meshvertex_coord(f, nullptr), -1);
    del(v);
    del(f);
    ks_db_srf(&s);
}

TEST_F(MeshVertex, CopyOfAVertexOnASurface)
{
    ks_surface *s = topotest::plane(0, 2, 0, 2);
    KS_MESHVERTEX *v = ks_bld_meshvertex_two(s, 0.5, 1.5);
    ASSERT_TRUE(v);
    v->label = 17;
    ks_mv_set_on_seam(v, 2);
    ks_mv_set_singular(v, 3);
    KS_MESHVERTEX *c = static_cast<KS_MESHVERTEX *>(ks_copy(v));
    ASSERT_TRUE(c);
    EXPECT_NE(c, v);
    expect_point(c->coord, {0.5, 1.5, 0});
    EXPECT_EQ(c->label, 17);
    EXPECT_EQ(ks_mv_on_seam(c), 2u);
    EXPECT_EQ(ks_mv_singular(c), 3u);
    EXPECT_EQ(ks_mv_edgecnt(c), 0u);
    EXPECT_EQ(c->edge, nullptr);
    // The copy refers to the same surface and does not own one, which is why the surface is freed
    // once, after both vertices.
    EXPECT_EQ(c->object, s);
    EXPECT_EQ(ks_compare(v, c), 0);
    del(c);

    // Coordinates set apart from the surface travel with the copy.
    const double P[3] = {7, 7, 7};
    ks_set_meshvertex_coord(P, v);
    c = static_cast<KS_MESHVERTEX *>(ks_copy(v));
    ASSERT_TRUE(c);
    expect_point(c->coord, {7, 7, 7});
    EXPECT_EQ(ks_mv_flag(c), 1u);
    EXPECT_EQ(ks_compare(v, c), 0);
    del(c);
    del(v);
    ks_db_srf(&s);
}

struct MeshVertexMemory : BalancedMemoryTest {};

TEST_F(MeshVertexMemory, CopyCarriesTheEdgeCountWithNullEntries)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0;
    // Vertex 1 meets e2, e3 and e5.
    ASSERT_EQ(ks_mv_edgecnt(v1), 3u);
    KS_MESHVERTEX *c = static_cast<KS_MESHVERTEX *>(ks_copy(v1));
    ASSERT_TRUE(c);
    EXPECT_EQ(ks_mv_edgecnt(c), 3u);
    ASSERT_TRUE(c->edge);
    // Edge arrays are allocated in blocks of eight, so a count of 3 still means eight slots. They
    // are null because the copy belongs to none of the original's edges, yet the bit word with the
    // count was carried over.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c->edge[i], nullptr);
    EXPECT_EQ(ks_size(c), static_cast<int>(KS_MESHVERTEX_SHORT_SIZE + 8 * sizeof(void *)));
    EXPECT_EQ(ks_compare(v1, c), 0);
    // Its null entries are what its delete reports.
    ks_ob *ob = c;
    // Calling the class slot directly shows its own answer. The -1 reports the null entries; the
    // memory is still given back, as the fixture's balance requires.
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->destroy(&ob), -1);
}

TEST_F(MeshVertexMemory, DeletingAVertexWithALoopDeletesItOnce)
{
    KS_MESHVERTEX *v = ks_bld_meshvertex(nullptr), *w = ks_bld_meshvertex(nullptr);
    KS_MESHEDGE *loop = ks_bld_meshedge(v, v), *e = ks_bld_meshedge(v, w);
    ASSERT_TRUE(loop && e);
    // A loop is listed once for each of its ends, so one loop and one ordinary edge make 3. The
    // delete has to recognise the second listing and not free the loop again.
    ASSERT_EQ(ks_mv_edgecnt(v), 3u);
    EXPECT_EQ(ks_check(v), 0);
    EXPECT_EQ(ks_check(loop), 0);
    ks_ob *ob = v;
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->destroy(&ob), 0);
    EXPECT_EQ(ks_mv_edgecnt(w), 0u);
    // When the last entry goes, the array is freed and the pointer cleared, so a count of 0 goes
    // together with a null array.
    EXPECT_EQ(w->edge, nullptr);
    del(w);
}

TEST_F(MeshVertexMemory, IndexCountAndRing)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0;
    EXPECT_EQ(ks_count(v1), 3);
    // Indexes wrap around the edge count in both directions: with three edges, 4 becomes 1 and -1
    // becomes 2. A vertex without edges has nothing to wrap around and answers null.
    EXPECT_EQ(ks_index(v1, 0), v1->edge[0]);
    EXPECT_EQ(ks_index(v1, 4), v1->edge[1]);
    EXPECT_EQ(ks_index(v1, -1), v1->edge[2]);
    EXPECT_EQ(ks_next(v1), v1->next);
    EXPECT_EQ(ks_prev(v1), v1->prev);
    EXPECT_EQ(ks_owner(v1), nullptr);
    EXPECT_EQ(ks_dim(v1), 3);
    KS_MESHVERTEX *lone = ks_bld_meshvertex(nullptr);
    EXPECT_EQ(ks_index(lone, 0), nullptr);
    EXPECT_EQ(ks_count(lone), 0);
    del(lone);
}

TEST_F(MeshVertexMemory, DisplayOnlyOfBareFreeVertices)
{
    KS_MESHVERTEX *v = ks_bld_meshvertex(kX);
    EXPECT_EQ(ks_display(v), -1);
    ks_mv_set_on_seam(v, 1);
    EXPECT_EQ(ks_display(v), 0);
    del(v);
}

TEST_F(MeshVertexMemory, ChecksOfTheEdgeArray)
{
    KS_MESHVERTEX *v = ks_bld_meshvertex(nullptr), *w = ks_bld_meshvertex(nullptr);
    KS_MESHEDGE *e = ks_bld_meshedge(v, w);
    ASSERT_TRUE(e);
    EXPECT_EQ(ks_check(v), 0);
    // The same non-loop edge listed twice.
    link_edge(v, e);
    EXPECT_EQ(ks_check(v), 7);
    ks::mesh::remove_edge_from_vertex(v, e);
    // One removal takes out both listings of the edge, so the count falls from 2 to 0 and the
    // array is freed.
    EXPECT_EQ(ks_mv_edgecnt(v), 0u);
    EXPECT_EQ(ks_check(v), 0);
    EXPECT_EQ(ks_check(e), 4);  // v has no edge array now
    link_edge(v, e);
    EXPECT_EQ(ks_check(e), 0);

    // A loop listed once.
    KS_MESHEDGE *loop = static_cast<KS_MESHEDGE *>(ks_create(KS_MESHEDGE_ID));
    // The loop is put together by hand so that it can be listed once, which ks_bld_meshedge would
    // not do. A loop needs exactly two listings, and any other edge needs one.
    loop->vertex[0] = loop->vertex[1] = v;
    link_edge(v, loop);
    EXPECT_EQ(ks_check(v), 8);
    link_edge(v, loop);
    EXPECT_EQ(ks_check(v), 0);

    // An entry that belongs to other vertices.
    KS_MESHEDGE *stranger = ks_bld_meshedge(w, w);
    link_edge(v, stranger);
    EXPECT_EQ(ks_check(v), 6);
    ks::mesh::remove_edge_from_vertex(v, stranger);

    // Ring rules.
    KS_MESHVERTEX *keep = v->next;
    // The next three steps break the ring one way at a time: a null next gives 10, a prev whose
    // next is not v gives 11, and a next whose prev is not v gives 12.
    v->next = nullptr;
    EXPECT_EQ(ks_check(v), 10);
    v->next = w;  // v->prev is still v
    EXPECT_EQ(ks_check(v), 11);
    v->prev = w;
    w->next = v;  // w->prev is still w
    EXPECT_EQ(ks_check(v), 12);
    // The ring is put back before anything is deleted, because a delete unlinks the vertex through
    // these pointers.
    w->next = w;
    v->prev = keep;
    v->next = keep;

    // Marks on objects that cannot carry them.
    ks_mv_set_singular(v, 5);
    EXPECT_EQ(ks_check(v), 0);  // free vertices are not looked at further
    ks_mv_set_singular(v, 0);

    int answer = -1;
    link_edge(v, e);
    // The same fault number 7 arrives through the debug route, whose own answer is 100.
    std::vector<int> got = debug_numbers(v, 0, &answer);
    EXPECT_EQ(answer, 100);
    EXPECT_EQ(got, std::vector<int>{7});
    // Removal drops both listings, and the link that follows restores the single one, so the
    // vertices are consistent when they are deleted.
    ks::mesh::remove_edge_from_vertex(v, e);
    link_edge(v, e);
    del(v);
    del(w);
}

TEST(MeshVertexChecks, MarksOnObjects)
{
    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *v = ks_bld_meshvertex_two(s, 0.5, 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(ks_check(v), 0);
    // On a surface the mark is compared with the geometry: a claim that this side of the plane is
    // a pole gives 19. Marks 4 and 6 have numbers of their own.
    ks_mv_set_singular(v, 1);
    EXPECT_EQ(ks_check(v), 19);  // the plane has no pole
    ks_mv_set_singular(v, 4);
    EXPECT_EQ(ks_check(v), 22);
    ks_mv_set_singular(v, 6);
    EXPECT_EQ(ks_check(v), 23);
    ks_mv_set_singular(v, 0);
    // A seam mark is accepted on a surface vertex, while the same mark on a curve vertex further
    // down gives 18.
    ks_mv_set_on_seam(v, 1);
    EXPECT_EQ(ks_check(v), 0);
    // The type has to agree with the class of the object: 15 for type 3 and 13 for type 1 on a
    // surface, and 14 for type 2 on a curve. The true type is restored before the vertices are
    // deleted.
    ks_mv_set_type(v, 3);
    EXPECT_EQ(ks_check(v), 15);
    ks_mv_set_type(v, 1);
    EXPECT_EQ(ks_check(v), 13);
    ks_mv_set_type(v, 2);

    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0});
    KS_MESHVERTEX *w = ks_bld_meshvertex_one(c, 0.5);
    ks_mv_set_on_seam(w, 1);
    EXPECT_EQ(ks_check(w), 18);
    ks_mv_set_on_seam(w, 0);
    ks_mv_set_singular(w, 2);
    EXPECT_EQ(ks_check(w), 20);
    ks_mv_set_type(w, 2);
    EXPECT_EQ(ks_check(w), 14);
    ks_mv_set_type(w, 1);
    del(v);
    del(w);
    ks_db_srf(&s);
    ks_db_crv(&c);
}

TEST(MeshVertexCompare, FirstDifference)
{
    KS_MESHVERTEX *a = ks_bld_meshvertex(kX), *b = ks_bld_meshvertex(kX);
    // Only the remainder after division by 500 is looked at here; the exact numbers are read from
    // the class slot below.
    EXPECT_EQ(ks_compare(a, b) % 500, 0);
    b->label = 3;
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->compare(a, b), 3);
    // From here on the differences pile up, and each new one has a smaller number than those
    // before it. The result falls from 7 to 6, 5 and 1, which shows that the first difference in
    // the order of the numbers wins.
    ks_mv_set_singular(a, 1);
    b->label = 0;
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->compare(a, b), 7);
    ks_mv_set_on_seam(b, 1);
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->compare(a, b), 6);
    ks_mv_set_flag(b, 1);
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->compare(a, b), 5);
    b->coord[2] = 1;
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->compare(a, b), 1);
    del(a);
    del(b);
}

TEST(MeshVertexPrint, LinesOfAVertexInAMesh)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0;
    PrintCapture cap;
    EXPECT_EQ(ks_print(v1, 0), 0);
    cap.clear();
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->print(v1, 0), 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->print(v1, 1), 0);
    // The sign shows the direction at this vertex: plus for an edge that ends here, minus for one
    // that starts here. Edges e2 (3 to 1) and e5 (4 to 1) arrive, while e3 (1 to 2) leaves.
    EXPECT_EQ(cap.masked("P"), "vertex label:      1  pointer: P\n"
                               "  coordinates:    [ 0 0 0 ]\n"
                               "  3 edges in vertex's ->edge[] array\n"
                               "    { +e2 -e3 +e5 }\n");

    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *v = ks_bld_meshvertex_two(s, 0.5, 0.25);
    ks_mv_set_singular(v, 2);
    // The value 3 is no valid seam mark. Printing has to name it and go on, since prints are most
    // needed for damaged objects.
    ks_mv_set_on_seam(v, 3);
    // Setting coordinates on a vertex that lies on a surface raises its flag, which is where
    // FLAG=1 in the expected text comes from.
    ks_set_meshvertex_coord(kX, v);
    cap.clear();
    EXPECT_EQ(rec(KS_MESHVERTEX_ID)->print(v, 2), 0);
    EXPECT_EQ(cap.masked("P"), "vertex label:      0  pointer: P FLAG=1\n"
                               "  coordinates:    [ 1 0 0 ]\n"
                               "  object: P ( KS_SURFACE )  parameter: ( 0.5, 0.25 )\n"
                               "  singular = 2: right singular point\n"
                               "  on_seam = ILLEGAL VALUE\n"
                               "  0 edges in vertex's ->edge[] array\n");
    del(v);
    ks_db_srf(&s);
}

TEST(MeshVertexFile, BodyRoundTripAndRefusals)
{
    KS_MESHVERTEX *v = ks_bld_meshvertex(kXY);
    v->label = 42;
    ks_mv_set_on_seam(v, 2);
    {
        MemoryStream ms;
        ASSERT_EQ(ks_write(v, ms.stream()), 0);
        ms.rewind();
        KS_MESHVERTEX *r = static_cast<KS_MESHVERTEX *>(ks_read(ms.stream()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->label, 42);
        expect_point(r->coord, {1, 1, 0});
        EXPECT_EQ(r->bits, v->bits);
        EXPECT_EQ(ks_compare(v, r) % 500, 0);
        del(r);
    }
    // A word with three edges gives an array of eight null entries.
    {
        // The record is the class name, the label, three coordinates and the bit word. The edge
        // count sits in the lowest bits, so a word of 3 means three edges.
        MemoryStream ms(FileBytes().name("KS_MESHVERTEX").i(5).d(1).d(2).d(3).i(3).b);
        KS_MESHVERTEX *r = static_cast<KS_MESHVERTEX *>(ks_read(ms.stream()));
        ASSERT_TRUE(r);
        EXPECT_EQ(ks_mv_edgecnt(r), 3u);
        ASSERT_TRUE(r->edge);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(r->edge[i], nullptr);
        EXPECT_EQ(ks_size(r), static_cast<int>(KS_MESHVERTEX_SHORT_SIZE + 8 * sizeof(void *)));
        del(r);
    }
    // A word that claims an object, and coordinates that are not numbers.
    {
        // The type bits begin at bit 16, so this word says that the vertex lies on a curve. The
        // record holds no object to go with it, and the reader gives up.
        MemoryStream ms(FileBytes().name("KS_MESHVERTEX").i(5).d(1).d(2).d(3).i(1 << 16).b);
        EXPECT_EQ(ks_read(ms.stream()), nullptr);
    }
    {
        MemoryStream ms(FileBytes().name("KS_MESHVERTEX").i(5).d(1).d(std::nan("")).d(3).i(0).b);
        EXPECT_EQ(ks_read(ms.stream()), nullptr);
    }
    // The writer refuses what the reader refuses, before any byte.
    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *on = ks_bld_meshvertex_two(s, 0.5, 0.5);
    {
        MemoryStream ms;
        // Calling the class slot leaves out the class name, so an empty stream afterwards proves
        // that the body writer checks everything before its first byte.
        EXPECT_EQ(rec(KS_MESHVERTEX_ID)->write(on, ms.stream()), -1);
        v->coord[0] = INFINITY;
        EXPECT_EQ(rec(KS_MESHVERTEX_ID)->write(v, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty());
    }
    del(on);
    del(v);
    ks_db_srf(&s);
}

// ======================================================================
// Edges as objects

struct MeshEdgeObject : BalancedMemoryTest {};

TEST_F(MeshEdgeObject, DeletingAnEdgeOfTwoFaces)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0, *v3 = v1->next->next;
    KS_MESHEDGE *diag = ks_get_meshedge(v3, v1);
    ASSERT_EQ(ks_me_facecnt(diag), 2u);
    KS_MESHFACE *f1 = m->face0;
    KS_MESHEDGE *side = f1->edge[0];  // 2 -> 3
    ASSERT_EQ(ks_me_facecnt(side), 1u);
    ks_ob *ob = diag;
    // An edge takes its faces with it, since a face cannot stand with a side missing. Both faces
    // are also removed from the remaining edges, and the diagonal from its two vertices, whose
    // counts drop from 3 to 2.
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->destroy(&ob), 0);
    EXPECT_EQ(ks_me_facecnt(side), 0u);
    EXPECT_EQ(side->face, nullptr);
    EXPECT_EQ(ks_mv_edgecnt(v1), 2u);
    EXPECT_EQ(ks_mv_edgecnt(v3), 2u);
    EXPECT_EQ(ks_get_meshedge(v1, v3), nullptr);
    // The mesh's face ring is gone with both faces; the rest is whole.
    m->face0 = nullptr;
    // The ring is closed and has no null end, so the loop stops once it is back at the first
    // vertex, after having checked each vertex once.
    for (KS_MESHVERTEX *v = v1;;) {
        EXPECT_EQ(ks_check(v), 0);
        v = v->next;
        if (v == v1)
            break;
    }
    EXPECT_EQ(ks_check(side), 0);
}

TEST_F(MeshEdgeObject, ChecksOfTheEnds)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHEDGE *e = m->edge0;
    EXPECT_EQ(ks_check(e), 0);
    KS_MESHVERTEX *end = e->vertex[1];
    // Only the vertex's side of the link is cut; the edge still points at the vertex. The check
    // compares both sides and answers 11.
    ks::mesh::remove_edge_from_vertex(end, e);
    EXPECT_EQ(ks_check(e), 11);
    link_edge(end, e);
    e->vertex[1] = nullptr;
    EXPECT_EQ(ks_check(e), 7);
    int answer = -1;
    EXPECT_EQ(debug_numbers(e, 0, &answer), std::vector<int>{7});
    EXPECT_EQ(answer, 100);
    e->vertex[1] = end;
    // The end marks run from 0 to 2, so 3 is out of range.
    ks_me_set_at_end1(e, 3);
    EXPECT_EQ(ks_check(e), 18);
    ks_me_set_at_end1(e, 0);
    // A face that does not use the edge.
    KS_MESHFACE *f = m->face0->next;
    // The face is added to the edge's array alone. None of the face's three sides is this edge,
    // and the check reports 16.
    ASSERT_EQ(ks::meshedge_add_face(e, f), 0);
    EXPECT_EQ(ks_check(e), 16);
    ks::mesh::remove_face_from_edge(e, f);
    EXPECT_EQ(ks_check(e), 0);
}

TEST_F(MeshEdgeObject, CopyCompareAndFile)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0, *v3 = v1->next->next;
    KS_MESHEDGE *diag = ks_get_meshedge(v3, v1);
    ks_me_set_on_tedge(diag, 1);
    ks_me_set_at_end0(diag, 2);
    ks_me_set_radial(diag, 1);
    ks_me_set_tangent1(diag, 1);
    diag->tangent[1][0] = 0.5;
    // Setting the spare bits as well makes the comparison of the whole word show that a copy
    // carries bits which have no accessor here.
    diag->bits = ks_mesh_bits_put(diag->bits, KS_ME_SPARE_SHIFT, KS_ME_SPARE_MASK, 3);
    KS_MESHEDGE *c = static_cast<KS_MESHEDGE *>(ks_copy(diag));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bits, diag->bits);
    EXPECT_EQ(c->label, 2);
    // The copy keeps labels, bits and tangents but none of the links. Its face array exists with
    // null entries because the copied word still counts two faces.
    EXPECT_EQ(c->vertex[0], nullptr);
    ASSERT_TRUE(c->face);
    EXPECT_EQ(c->face[0], nullptr);
    EXPECT_EQ(c->face[1], nullptr);
    EXPECT_EQ(c->tangent[1][0], 0.5);
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->compare(diag, c), 1);
    // The original's vertices are lent to the copy so that the comparison gets past them and
    // reaches the tangents, whose difference is number 12.
    c->vertex[0] = v3;
    c->vertex[1] = v1;
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->compare(diag, c), 0);
    c->tangent[1][0] = 0.25;
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->compare(diag, c), 12);
    // The borrowed vertices are taken out again, because the delete would otherwise try to unlink
    // the copy from vertices that do not list it.
    c->vertex[0] = c->vertex[1] = nullptr;
    ks_ob *ob = c;
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->destroy(&ob), -1);

    MemoryStream ms;
    ASSERT_EQ(ks_write(diag, ms.stream()), 0);
    ms.rewind();
    KS_MESHEDGE *r = static_cast<KS_MESHEDGE *>(ks_read(ms.stream()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, 2);
    // The file holds the label and the two tangents, each with a presence number. The other marks
    // set above are not stored and come back as 0.
    EXPECT_EQ(ks_me_tangent0(r), 0u);
    EXPECT_EQ(ks_me_tangent1(r), 1u);
    EXPECT_EQ(r->tangent[1][0], 0.5);
    EXPECT_EQ(ks_me_on_tedge(r), 0u);
    del(r);

    // After the label comes the presence number of the first tangent, which may be 0 or 1. A 2 is
    // refused.
    MemoryStream bad(FileBytes().name("KS_MESHEDGE").i(1).i(2).b);
    EXPECT_EQ(ks_read(bad.stream()), nullptr);
    MemoryStream nan(FileBytes().name("KS_MESHEDGE").i(1).i(1).d(0).d(std::nan("")).d(0).i(0).b);
    EXPECT_EQ(ks_read(nan.stream()), nullptr);
    diag->tangent[1][2] = NAN;
    MemoryStream out;
    // A tangent that is in use has to be finite. The test is made before writing, so no partial
    // record reaches the stream.
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->write(diag, out.stream()), -1);
    EXPECT_TRUE(out.bytes().empty());
}

TEST(MeshEdgePrint, LinesOfAnInteriorEdge)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0, *v3 = v1->next->next;
    KS_MESHEDGE *diag = ks_get_meshedge(v3, v1);
    ks_me_set_at_end1(diag, 3);
    ks_me_set_flag(diag, 1);
    PrintCapture cap;
    EXPECT_EQ(rec(KS_MESHEDGE_ID)->print(diag, 1), 0);
    // The signs tell how each face uses the edge: face 1 runs along it from 3 to 1, face 2 against
    // it. An illegal end mark is printed with a warning and does not stop the rest.
    EXPECT_EQ(cap.masked("P"), "edge label:      2  pointer: P FLAG=1\n"
                               "  v3  to  v1\n"
                               "  at_end1 = 3: (ILLEGAL VALUE!)\n"
                               "  2 faces in edge's ->face[] array.\n"
                               "    { +f1 -f2 }\n");
}

TEST(MeshFacePrint, LinesOfAFace)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f2 = m->face0->next;
    PrintCapture cap;
    EXPECT_EQ(rec(KS_MESHFACE_ID)->print(f2, 3), 0);
    // The sides appear in order 0, 1, 2: edge 4 from 3 to 4, edge 5 from 4 to 1, and the shared
    // edge 2 taken backwards from 1 to 3.
    EXPECT_EQ(cap.masked("P"), "face label      2:  pointer: P\n  { +e4 +e5 -e2 }\n");
}

// ======================================================================
// Faces as objects

struct MeshFaceObject : BalancedMemoryTest {};

TEST_F(MeshFaceObject, ChecksCompareCopyAndFile)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f = m->face0;
    EXPECT_EQ(ks_check(f), 0);
    KS_MESHEDGE *e1 = f->edge[1];
    f->edge[1] = nullptr;
    EXPECT_EQ(ks_check(f), 6);
    int answer = -1;
    EXPECT_EQ(debug_numbers(f, 0, &answer), (std::vector<int>{6}));
    f->edge[1] = e1;
    // A wrong reverse bit makes side 1 run from vertex 1 to 3, so the three sides no longer join
    // head to tail, and the check gives 14.
    ks_mf_set_reverse(f, 1, 1);
    EXPECT_EQ(ks_check(f), 14);
    ks_mf_set_reverse(f, 1, 0);
    // The face still points at the edge, but the edge no longer lists the face. That one-sided
    // link is number 9.
    ks::mesh::remove_face_from_edge(e1, f);
    EXPECT_EQ(ks_check(f), 9);
    ASSERT_EQ(ks::meshedge_add_face(e1, f), 0);
    EXPECT_EQ(ks_check(f), 0);

    KS_MESHFACE *c = static_cast<KS_MESHFACE *>(ks_copy(f));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, 1);
    EXPECT_EQ(c->edge[0], nullptr);
    EXPECT_EQ(rec(KS_MESHFACE_ID)->compare(f, c), 5);
    for (int k = 0; k < 3; ++k)
        c->edge[k] = f->edge[k];
    // With the original's edges lent to it the copy compares equal; a single reverse bit then
    // makes the difference number 4.
    EXPECT_EQ(rec(KS_MESHFACE_ID)->compare(f, c), 0);
    ks_mf_set_reverse(c, 2, 1);
    EXPECT_EQ(rec(KS_MESHFACE_ID)->compare(f, c), 4);
    // The lent edges are taken out before the delete, so that it cannot touch edges that still
    // belong to the mesh.
    for (int k = 0; k < 3; ++k)
        c->edge[k] = nullptr;
    del(c);

    MemoryStream ms;
    ASSERT_EQ(ks_write(f, ms.stream()), 0);
    ms.rewind();
    KS_MESHFACE *r = static_cast<KS_MESHFACE *>(ks_read(ms.stream()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, 1);
    EXPECT_EQ(r->bits, 0u);
    del(r);
    // A face has three fixed sides and no array of its own, so its size is that of the struct.
    EXPECT_EQ(ks_size(f), static_cast<int>(sizeof(KS_MESHFACE)));
}

TEST_F(MeshFaceObject, DeletingAFaceLeavesItsEdges)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHFACE *f1 = m->face0, *f2 = f1->next;
    KS_MESHEDGE *diag = f2->edge[2];
    // The mesh's head pointer is moved on first; otherwise it would point at freed memory when the
    // mesh is deleted at the end of the test.
    m->face0 = f2;
    ks_ob *ob = f1;
    EXPECT_EQ(ks_delete(&ob), 0);
    // The remaining face is a ring of one, pointing at itself. In the shared edge its entry has
    // moved down to slot 0, since the array keeps no gaps.
    EXPECT_EQ(f2->next, f2);
    EXPECT_EQ(ks_me_facecnt(diag), 1u);
    EXPECT_EQ(diag->face[0], f2);
    EXPECT_EQ(ks_check(diag), 0);
    EXPECT_EQ(ks_check(f2), 0);
}

// ======================================================================
// Display through the Bezier hook

std::vector<int> g_bez_counts;
int count_bez(int count, double *pts)
{
    g_bez_counts.push_back(count);
    // Points arrive with four values each, the fourth being the weight, which is 1 for these
    // non-rational pieces.
    EXPECT_EQ(pts[3], 1.0);
    return 0;
}

TEST_F(MeshFaceObject, DisplayOfEdgesAndFaces)
{
    MeshPtr m(triangle_mesh());
    ASSERT_TRUE(m);
    // The hook is shared by the whole process. The previous one is kept and put back at the end so
    // that other tests do not draw into this counter.
    ks_display_bez_fn before = ks_display_bez_set(count_bez);
    g_bez_counts.clear();
    KS_MESHEDGE *e = m->edge0;
    EXPECT_EQ(ks_display(e), 0);
    // Without stored tangents an edge is drawn as a straight piece with two control points. With
    // both tangents it becomes a cubic with four.
    EXPECT_EQ(g_bez_counts, std::vector<int>{2});
    ks_me_set_tangent0(e, 1);
    ks_me_set_tangent1(e, 1);
    g_bez_counts.clear();
    EXPECT_EQ(ks_display(e), 0);
    EXPECT_EQ(g_bez_counts, std::vector<int>{4});
    ks_me_set_tangent0(e, 0);
    ks_me_set_tangent1(e, 0);
    // A normal segment at each corner, each followed by an edge.
    g_bez_counts.clear();
    EXPECT_EQ(ks_display(m->face0), 0);
    // Three corner normals and three straight sides make six pieces of two points each.
    EXPECT_EQ(g_bez_counts, (std::vector<int>{2, 2, 2, 2, 2, 2}));
    ks_display_bez_set(before);
}

// ======================================================================
// Incidence arrays shrink in blocks

TEST_F(MeshEdgeObject, VertexArrayShrinksByBlocks)
{
    KS_MESHVERTEX *hub = ks_bld_meshvertex(nullptr);
    std::vector<KS_MESHVERTEX *> rim;
    std::vector<KS_MESHEDGE *> spokes;
    for (int i = 0; i < 9; ++i) {
        rim.push_back(ks_bld_meshvertex(nullptr));
        spokes.push_back(ks_bld_meshedge(hub, rim.back()));
    }
    ASSERT_EQ(ks_mv_edgecnt(hub), 9u);
    // Nine entries need two blocks of eight, so the array has 16 slots. Removing one entry brings
    // the count to 8, and the array shrinks to a single block.
    EXPECT_EQ(ks_size(hub), static_cast<int>(KS_MESHVERTEX_SHORT_SIZE + 16 * sizeof(void *)));
    del(spokes[4]);
    EXPECT_EQ(ks_mv_edgecnt(hub), 8u);
    EXPECT_EQ(ks_size(hub), static_cast<int>(KS_MESHVERTEX_SHORT_SIZE + 8 * sizeof(void *)));
    // The later entries move down by one and keep their order; the last one is not moved into the
    // gap.
    EXPECT_EQ(hub->edge[4], spokes[5]);
    EXPECT_EQ(ks_check(hub), 0);
    // The eight remaining spokes go with the hub, which leaves each rim vertex with no edges.
    del(hub);
    for (KS_MESHVERTEX *v : rim) {
        EXPECT_EQ(ks_mv_edgecnt(v), 0u);
        del(v);
    }
}

// ======================================================================
// Refused allocations

TEST(MeshElementMemory, CopiesAndReadsGiveNothingWhenMemoryIsRefused)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    KS_MESHVERTEX *v1 = m->vertex0;
    KS_MESHEDGE *diag = ks_get_meshedge(v1->next->next, v1);
    ks_surface *s = topotest::plane();
    KS_MESHVERTEX *on = ks_bld_meshvertex_two(s, 0.5, 0.5);
    ks_mv_set_flag(on, 1);
    // The word 9 asks for nine edges, so reading this vertex needs an array of two blocks besides
    // the vertex itself. That gives the loop an allocation to refuse in the middle of a read.
    const Bytes body = FileBytes().name("KS_MESHVERTEX").i(5).d(1).d(2).d(3).i(9).b;
    const Bytes edge_body = FileBytes().name("KS_MESHEDGE").i(5).i(1).d(1).d(2).d(3).i(0).b;

    // Each round refuses one allocation, the one numbered k, and runs the same sequence again. The
    // loop ends in the first round that finishes without a refusal, so every allocation in the
    // sequence has had its turn.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        // A braced list is evaluated from left to right, so the allocations come in the same order
        // each round and k has a fixed meaning.
        ks_ob *copies[4] = {ks_copy(v1), ks_copy(diag), ks_copy(m->face0), ks_copy(on)};
        MemoryStream ms(body), es(edge_body);
        ks_ob *read = ks_read(ms.stream());
        ks_ob *read_edge = ks_read(es.stream());
        KS_MESHVERTEX *built = ks_bld_meshvertex_two(s, 0.25, 0.25);
        // The refusal count is read before the deletes below, so it covers the building steps
        // alone.
        const bool refused = mem.refusals() > 0;
        int nulls = !read + !read_edge + !built;
        for (ks_ob *&c : copies) {
            nulls += !c;
            if (c) {
                // Copies hold null incidence entries; their deletes say so.
                ks_delete(&c);
            }
        }
        del(read);
        del(read_edge);
        del(built);
        // Whatever had been allocated for the object that failed must be given back by the call
        // itself, because the caller gets only a null pointer.
        EXPECT_EQ(mem.allocations(), mem.frees()) << "k = " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "k = " << k;
        if (!refused) {
            EXPECT_EQ(nulls, 0);
            break;
        }
        // One refusal costs exactly one result: the call that met it answers null, and the calls
        // after it succeed again.
        EXPECT_EQ(nulls, 1) << "k = " << k;
    }
    del(on);
    ks_db_srf(&s);
}

TEST(MeshElementMemory, RemovingNeverFailsWhenTheSmallerArrayIsRefused)
{
    KsCountingMemory mem;
    KS_MESHVERTEX *hub = ks_bld_meshvertex(nullptr);
    std::vector<KS_MESHVERTEX *> rim;
    std::vector<KS_MESHEDGE *> spokes;
    for (int i = 0; i < 9; ++i) {
        rim.push_back(ks_bld_meshvertex(nullptr));
        spokes.push_back(ks_bld_meshedge(hub, rim.back()));
    }
    // Going from nine edges to eight asks for a smaller array. With the request refused, the
    // removal has to finish inside the old block of 16 slots.
    mem.refuse_allocations(true);
    del(spokes[0]);
    mem.refuse_allocations(false);
    EXPECT_EQ(ks_mv_edgecnt(hub), 8u);
    EXPECT_EQ(hub->edge[0], spokes[1]);
    EXPECT_EQ(hub->edge[7], spokes[8]);
    EXPECT_EQ(ks_check(hub), 0);
    // The array kept its larger block: it grows into it again without a
    // new block, and every block goes back with the size it was taken with.
    const long long before = mem.allocations();
    rim.push_back(ks_bld_meshvertex(nullptr));
    ASSERT_NE(ks_bld_meshedge(hub, rim.back()), nullptr);
    EXPECT_EQ(ks_mv_edgecnt(hub), 9u);
    // The hub's array is not among the three, because its ninth entry fits into the block it had
    // kept.
    EXPECT_EQ(mem.allocations() - before, 3) << "the new vertex, its edge array and the edge";
    EXPECT_EQ(ks_check(hub), 0);
    del(hub);
    for (KS_MESHVERTEX *v : rim)
        del(v);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// Removals refused their smaller arrays twice in a row leave an array two
// blocks larger than its count needs; it is still grown into, measured and
// handed back with the size it was taken with.
TEST(MeshElementMemory, RepeatedlyRefusedShrinksKeepTheirTrueSize)
{
    KsCountingMemory mem;
    KS_MESHVERTEX *hub = ks_bld_meshvertex(nullptr);
    std::vector<KS_MESHVERTEX *> rim;
    std::vector<KS_MESHEDGE *> spokes;
    for (int i = 0; i < 17; ++i) {
        rim.push_back(ks_bld_meshvertex(nullptr));
        spokes.push_back(ks_bld_meshedge(hub, rim.back()));
    }
    const long ptr = static_cast<long>(sizeof(void *));
    // Seventeen entries take three blocks of eight, hence 24 slots.
    EXPECT_EQ(ks_size(hub), static_cast<long>(KS_MESHVERTEX_SHORT_SIZE) + 24 * ptr);
    mem.refuse_allocations(true);
    for (int i = 0; i < 10; ++i)
        del(spokes[i]); // 17 -> 7: past 16 and past 8, both smaller arrays refused
    mem.refuse_allocations(false);
    ASSERT_EQ(ks_mv_edgecnt(hub), 7u);
    // The first ten spokes are gone, and the other seven, numbers 10 to 16, have moved to the
    // front in their old order.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(hub->edge[i], spokes[10 + i]);
    EXPECT_EQ(ks_check(hub), 0);
    // The size follows the slots really held, not the count: seven edges would need one block, but
    // the array still has three. The size handed back when it is freed has to match this.
    EXPECT_EQ(ks_size(hub), static_cast<long>(KS_MESHVERTEX_SHORT_SIZE) + 24 * ptr);
    // Growing back past a block boundary needs no new array.
    const long before = mem.allocations();
    for (int i = 0; i < 3; ++i) {
        rim.push_back(ks_bld_meshvertex(nullptr));
        spokes.push_back(ks_bld_meshedge(hub, rim.back()));
        ASSERT_NE(spokes.back(), nullptr);
    }
    // The hub goes from 7 to 10 entries inside its 24 slots, so the nine allocations are three for
    // each new spoke and none for the hub.
    EXPECT_EQ(mem.allocations() - before, 9) << "three vertices, their edge arrays and three edges";
    EXPECT_EQ(ks_mv_edgecnt(hub), 10u);
    // New edges are appended behind the seven that were left, so spokes 17 to 19 sit at positions
    // 7 to 9.
    EXPECT_EQ(hub->edge[7], spokes[17]);
    EXPECT_EQ(hub->edge[9], spokes[19]);
    EXPECT_EQ(ks_check(hub), 0);
    // A removal that is granted its smaller array makes the array exact.
    del(spokes[10]);
    EXPECT_EQ(ks_mv_edgecnt(hub), 9u);
    // Nine entries need two blocks, so the array goes from 24 slots straight to 16, making up for
    // the earlier refusals.
    EXPECT_EQ(ks_size(hub), static_cast<long>(KS_MESHVERTEX_SHORT_SIZE) + 16 * ptr);
    EXPECT_EQ(ks_check(hub), 0);
    del(hub);
    for (KS_MESHVERTEX *v : rim)
        del(v);
    // Each block has to be freed with the size it was allocated with. An array whose size was
    // worked out from its count after a refused shrink would be counted here.
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

} // namespace
