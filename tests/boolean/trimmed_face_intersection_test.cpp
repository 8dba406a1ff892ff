// Trimmed face/face intersection through the untrimmed surfaces, on planar
// faces whose common pieces are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "boolean/shell_ops/trimmed_face_intersection.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology_fixtures.h"

namespace
{

using topotest::pole_plane_face;

struct FacePtr {
    ks_face *f;
    explicit FacePtr(ks_face *face) : f(face) {}
    ~FacePtr()
    {
        ks_ob *o = f;
        if (o)
            ks_delete(&o);
    }
    FacePtr(const FacePtr &) = delete;
    FacePtr &operator=(const FacePtr &) = delete;
};

std::vector<KS_TEDL *> records(KS_TEDL *ring)
{
    std::vector<KS_TEDL *> out;
    if (!ring)
        return out;
    KS_TEDL *r = ring;
    do {
        out.push_back(r);
        r = r->next;
    } while (r != ring && out.size() < 100);
    return out;
}

void free_ring(KS_TEDL **r)
{
    if (*r)
        ks_db_tedl(r);
    *r = nullptr;
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The 3-D ends of a new edge (in its pcurve's direction), after checking at
// dense samples that the edge's pcurve, mapped by the face's surface, runs
// on its 3-D curve, and that both run on the straight line P0 .. P1 (either
// way round).
void check_edge(const KS_TEDL *rec, ks_face *face, std::vector<double> P0, std::vector<double> P1, double *S, double *E)
{
    ks_tedge *te = rec->te;
    ASSERT_NE(te, nullptr);
    ASSERT_NE(te->edge, nullptr);
    ASSERT_NE(te->pedge, nullptr);
    double d[2], cd[2];
    ASSERT_EQ(ks_domain(te->pedge, d), 0);
    ASSERT_EQ(ks_domain(te->edge, cd), 0);
    EXPECT_NEAR(d[0], te->revedge ? -cd[1] : cd[0], 1e-9);
    EXPECT_NEAR(d[1], te->revedge ? -cd[0] : cd[1], 1e-9);
    const double L[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double LL = L[0] * L[0] + L[1] * L[1] + L[2] * L[2];
    for (int i = 0; i <= 50; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 50.0;
        double uv[2], Ps[3], Pc[3];
        ASSERT_GE(ks_eval1_0(t, te->pedge, uv), 0);
        ASSERT_GE(ks_eval2_0(uv[0], uv[1], face->srf, Ps), 0);
        ASSERT_GE(ks_eval1_0(te->revedge ? -t : t, te->edge, Pc), 0);
        EXPECT_LT(dist(Ps, Pc), 1e-6) << t;
        // Distance of the point from the line.
        const double w[3] = {Pc[0] - P0[0], Pc[1] - P0[1], Pc[2] - P0[2]};
        const double s = (w[0] * L[0] + w[1] * L[1] + w[2] * L[2]) / LL;
        const double F[3] = {P0[0] + s * L[0], P0[1] + s * L[1], P0[2] + s * L[2]};
        EXPECT_LT(dist(F, Pc), 1e-6) << t;
        EXPECT_GT(s, -1e-6);
        EXPECT_LT(s, 1 + 1e-6);
        if (i == 0)
            for (int k = 0; k < 3; ++k)
                S[k] = Ps[k];
        if (i == 50)
            for (int k = 0; k < 3; ++k)
                E[k] = Ps[k];
    }
}

// The square [0, 2]^2 on z = 0, normal +z.
ks_face *floor_face()
{
    return pole_plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2);
}

// A rectangle on the plane x = x0: S(u, v) = (x0, u, v) over [u0, u1] x
// [v0, v1], trimmed by its whole domain.
ks_face *wall_face(double x0, double u0, double u1, double v0, double v1)
{
    return pole_plane_face({x0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, u0, u1, v0, v1);
}

// Both ends of the one edge of a ring, unordered, against the two points.
void expect_ends(const double *S, const double *E, std::vector<double> P, std::vector<double> Q)
{
    const double p[3] = {P[0], P[1], P[2]}, q[3] = {Q[0], Q[1], Q[2]};
    const bool forward = dist(S, p) < 1e-6 && dist(E, q) < 1e-6;
    const bool backward = dist(S, q) < 1e-6 && dist(E, p) < 1e-6;
    EXPECT_TRUE(forward || backward) << S[0] << " " << S[1] << " " << S[2] << " .. " << E[0] << " " << E[1] << " "
                                     << E[2];
}

struct TrimmedFaceIntersection : BalancedMemoryTest {};

TEST_F(TrimmedFaceIntersection, CrossingSquaresShareTheLineInsideBoth)
{
    // The line x = 1, z = 0 runs through the floor for y in [0, 2] and
    // through the wall for y in [0.5, 3]: both faces get y in [0.5, 2].
    for (int type : {0, 1, 2}) {
        FacePtr A(floor_face());
        FacePtr B(wall_face(1.0, 0.5, 3.0, -1.0, 1.0));
        KS_TEDL *nA = reinterpret_cast<KS_TEDL *>(0x1), *nB = reinterpret_cast<KS_TEDL *>(0x1);
        EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, type, &nA, &nB), 0) << type;
        const std::vector<KS_TEDL *> ra = records(nA), rb = records(nB);
        ASSERT_EQ(ra.size(), 1u) << type;
        ASSERT_EQ(rb.size(), 1u) << type;
        double S[3], E[3];
        check_edge(ra[0], A.f, {1, 0.5, 0}, {1, 2, 0}, S, E);
        expect_ends(S, E, {1, 0.5, 0}, {1, 2, 0});
        // The end at y = 2 lies on the floor's edge, the end at y = 0.5
        // inside it.
        const bool A_end_at_2 = std::fabs(E[1] - 2.0) < 1e-6;
        EXPECT_EQ(ra[0]->ote1 != nullptr, A_end_at_2) << type;
        EXPECT_EQ(ra[0]->ote0 != nullptr, !A_end_at_2) << type;
        check_edge(rb[0], B.f, {1, 0.5, 0}, {1, 2, 0}, S, E);
        expect_ends(S, E, {1, 0.5, 0}, {1, 2, 0});
        const bool B_end_at_half = std::fabs(E[1] - 0.5) < 1e-6;
        EXPECT_EQ(rb[0]->ote1 != nullptr, B_end_at_half) << type;
        EXPECT_EQ(rb[0]->ote0 != nullptr, !B_end_at_half) << type;
        free_ring(&nA);
        free_ring(&nB);
    }
}

TEST_F(TrimmedFaceIntersection, LineThroughAHoleOfOneFace)
{
    // The floor with the hole [0.8, 1.2] x [0.8, 1.2] crossed by the wall
    // x = 1 over y in [0.5, 3]: two pieces, y in [0.5, 0.8] and [1.2, 2].
    ks_tedge *outer = topotest::polygon_ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    ks_tedge *hole = topotest::polygon_ring({{0.8, 0.8}, {0.8, 1.2}, {1.2, 1.2}, {1.2, 0.8}});
    ks_boundary *ob = ks_bld_bnd(nullptr, nullptr, nullptr, 0, outer);
    ks_bld_bnd(nullptr, ob, nullptr, 1, hole);
    FacePtr A(ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(0, 2, 0, 2), 0, 0, ob));
    FacePtr B(wall_face(1.0, 0.5, 3.0, -1.0, 1.0));
    KS_TEDL *nA = nullptr, *nB = nullptr;
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 2, &nA, &nB), 0);
    const std::vector<KS_TEDL *> ra = records(nA), rb = records(nB);
    ASSERT_EQ(ra.size(), 2u);
    ASSERT_EQ(rb.size(), 2u);
    double lengths[2];
    for (int i = 0; i < 2; ++i) {
        double S[3], E[3];
        check_edge(ra[static_cast<size_t>(i)], A.f, {1, 0.5, 0}, {1, 2, 0}, S, E);
        lengths[i] = dist(S, E);
        check_edge(rb[static_cast<size_t>(i)], B.f, {1, 0.5, 0}, {1, 2, 0}, S, E);
    }
    const double small = std::fmin(lengths[0], lengths[1]), big = std::fmax(lengths[0], lengths[1]);
    EXPECT_NEAR(small, 0.3, 1e-6);
    EXPECT_NEAR(big, 0.8, 1e-6);
    free_ring(&nA);
    free_ring(&nB);
}

TEST_F(TrimmedFaceIntersection, SurfacesThatDoNotMeet)
{
    for (int type : {0, 1, 2}) {
        FacePtr A(floor_face());
        FacePtr B(pole_plane_face({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2));
        KS_TEDL *nA = nullptr, *nB = nullptr;
        EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, type, &nA, &nB), 0) << type;
        EXPECT_EQ(nA, nullptr);
        EXPECT_EQ(nB, nullptr);
    }
}

TEST_F(TrimmedFaceIntersection, WallBesideTheFloorGivesNothing)
{
    // The wall's plane cuts the floor's surface outside the floor's trimming.
    FacePtr A(pole_plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 2, 0, 2));
    FacePtr B(wall_face(1.5, 0.0, 2.0, -1.0, 1.0));
    KS_TEDL *nA = nullptr, *nB = nullptr;
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 2, &nA, &nB), 0);
    EXPECT_EQ(nA, nullptr);
    EXPECT_EQ(nB, nullptr);
}

TEST_F(TrimmedFaceIntersection, NullFacesAndBadArguments)
{
    FacePtr A(floor_face());
    KS_TEDL *nA = reinterpret_cast<KS_TEDL *>(0x1), *nB = reinterpret_cast<KS_TEDL *>(0x1);
    EXPECT_EQ(ks_ff_intersect(nullptr, A.f, 1e-6, 0, &nA, &nB), 0);
    EXPECT_EQ(nA, nullptr);
    EXPECT_EQ(nB, nullptr);
    EXPECT_EQ(ks_ff_intersect(A.f, nullptr, 1e-6, 0, &nA, &nB), 0);
    EXPECT_EQ(nA, nullptr);
    EXPECT_EQ(nB, nullptr);
    FacePtr B(wall_face(1.0, 0.5, 3.0, -1.0, 1.0));
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, NAN, 0, &nA, &nB), 1);
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, INFINITY, 0, &nA, &nB), 1);
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 0, nullptr, &nB), 1);
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 0, &nA, &nA), 1);
    EXPECT_EQ(nA, nullptr);
    EXPECT_EQ(nB, nullptr);
}

TEST_F(TrimmedFaceIntersection, EdgeOfOneFaceLyingInsideTheOther)
{
    // The floor's right edge x = 2 lies in the wall x = 2 (y in [-1, 3]):
    // with type 0 the wall gets a new edge along it, the floor none.
    FacePtr A(floor_face());
    FacePtr B(wall_face(2.0, -1.0, 3.0, -1.0, 1.0));
    KS_TEDL *nA = nullptr, *nB = nullptr;
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 0, &nA, &nB), 0);
    EXPECT_EQ(records(nA).size(), 0u);
    const std::vector<KS_TEDL *> rb = records(nB);
    ASSERT_EQ(rb.size(), 1u);
    double S[3], E[3];
    check_edge(rb[0], B.f, {2, 0, 0}, {2, 2, 0}, S, E);
    expect_ends(S, E, {2, 0, 0}, {2, 2, 0});
    free_ring(&nA);
    free_ring(&nB);
}

TEST_F(TrimmedFaceIntersection, CoplanarFacesSharingPartOfAnEdge)
{
    // The floor [0, 2]^2 and the square [2, 4] x [1, 3] beside it on
    // z = 0 share the stretch x = 2, y in [1, 2].  The surfaces coincide, so
    // only the edges that lie on the other face give pieces.
    FacePtr A(floor_face());
    FacePtr B(pole_plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{2, 1}, {4, 1}, {4, 3}, {2, 3}}, 2, 4, 1, 3));
    KS_TEDL *nA = nullptr, *nB = nullptr;
    EXPECT_EQ(ks_ff_intersect(A.f, B.f, 1e-6, 1, &nA, &nB), 0);
    const std::vector<KS_TEDL *> ra = records(nA), rb = records(nB);
    ASSERT_GE(ra.size(), 1u);
    ASSERT_GE(rb.size(), 1u);
    for (KS_TEDL *r : ra) {
        double S[3], E[3];
        check_edge(r, A.f, {2, 1, 0}, {2, 2, 0}, S, E);
        expect_ends(S, E, {2, 1, 0}, {2, 2, 0});
    }
    for (KS_TEDL *r : rb) {
        double S[3], E[3];
        check_edge(r, B.f, {2, 1, 0}, {2, 2, 0}, S, E);
        expect_ends(S, E, {2, 1, 0}, {2, 2, 0});
    }
    free_ring(&nA);
    free_ring(&nB);
}

TEST_F(TrimmedFaceIntersection, CurveInsideThenAlongTheBoundary)
{
    // On the floor: from (-1, 1) to (2, 1), then up the floor's right edge
    // to (2, 3).  Inside: x in [0, 2] at y = 1; along: x = 2, y in [1, 2];
    // the rest lies outside.  Face B is a large square holding it all.
    FacePtr A(floor_face());
    FacePtr B(pole_plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, -5, 5, -5, 5));
    ks_curve *crv = topotest::spline_curve(1, {0, 3, 5}, {{-1, 1, 0}, {2, 1, 0}, {2, 3, 0}});
    ks_curve *pc = topotest::spline_curve(1, {0, 3, 5}, {{-1, 1}, {2, 1}, {2, 3}});
    ks_curve *pc2 = topotest::spline_curve(1, {0, 3, 5}, {{-1, 1}, {2, 1}, {2, 3}});
    KS_TEDL *inside = nullptr, *along = nullptr;
    int status = -7;
    KS_TEDL *r = ks_3cvs_to_fa_tedls(A.f, B.f, crv, pc, pc2, 1e-6, &inside, &along, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r, along);
    const std::vector<KS_TEDL *> ri = records(inside), ra = records(along);
    ASSERT_EQ(ri.size(), 1u);
    ASSERT_EQ(ra.size(), 1u);
    double S[3], E[3];
    check_edge(ri[0], A.f, {0, 1, 0}, {2, 1, 0}, S, E);
    expect_ends(S, E, {0, 1, 0}, {2, 1, 0});
    check_edge(ra[0], A.f, {2, 1, 0}, {2, 2, 0}, S, E);
    expect_ends(S, E, {2, 1, 0}, {2, 2, 0});
    // The caller's curves are copied, not consumed.
    double d[2];
    EXPECT_EQ(ks_domain(crv, d), 0);
    EXPECT_EQ(d[1], 5.0);
    free_ring(&inside);
    free_ring(&along);
    for (ks_curve *c : {crv, pc, pc2}) {
        ks_ob *o = c;
        ks_delete(&o);
    }

    int st = 0;
    KS_TEDL *in2 = nullptr, *al2 = nullptr;
    EXPECT_EQ(ks_3cvs_to_fa_tedls(A.f, B.f, nullptr, nullptr, nullptr, 1e-6, &in2, &al2, &st), nullptr);
    EXPECT_EQ(st, 1);
}

struct TrimmedFaceIntersectionRefused : BalancedMemoryTest {};

TEST_F(TrimmedFaceIntersectionRefused, CrossingSquares)
{
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        bool done = false;
        {
            FacePtr A(floor_face());
            FacePtr B(wall_face(1.0, 0.5, 3.0, -1.0, 1.0));
            KS_TEDL *nA = nullptr, *nB = nullptr;
            mem.fail_once(k);
            const int r = ks_ff_intersect(A.f, B.f, 1e-6, 0, &nA, &nB);
            const long refused = mem.refusals();
            mem.fail_once(-1);
            const size_t na = records(nA).size(), nb = records(nB).size();
            free_ring(&nA);
            free_ring(&nB);
            if (refused == 0) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(na, 1u);
                EXPECT_EQ(nb, 1u);
                done = true;
            }
            // A refusal is never a complete answer, and never a part of
            // one: refused, both rings are empty.
            EXPECT_TRUE(r == 1 || (na == 1 && nb == 1)) << k << " " << r;
            if (r == 1) {
                EXPECT_EQ(na, 0u) << k;
                EXPECT_EQ(nb, 0u) << k;
            }
        }
        EXPECT_EQ(mem.live(), live) << k;
        if (done)
            break;
    }
}

TEST_F(TrimmedFaceIntersectionRefused, EdgeOnTheOtherFace)
{
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        bool done = false;
        {
            FacePtr A(floor_face());
            FacePtr B(wall_face(2.0, -1.0, 3.0, -1.0, 1.0));
            KS_TEDL *nA = nullptr, *nB = nullptr;
            mem.fail_once(k);
            const int r = ks_ff_intersect(A.f, B.f, 1e-6, 0, &nA, &nB);
            const long refused = mem.refusals();
            mem.fail_once(-1);
            const size_t nb = records(nB).size();
            free_ring(&nA);
            free_ring(&nB);
            if (refused == 0) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(nb, 1u);
                done = true;
            }
            EXPECT_TRUE(r == 1 || nb == 1) << k << " " << r;
            if (r == 1) {
                EXPECT_EQ(nb, 0u) << k;
            }
        }
        EXPECT_EQ(mem.live(), live) << k;
        if (done)
            break;
    }
}

TEST_F(TrimmedFaceIntersectionRefused, CurveCutAtBothFaces)
{
    // Face A is the floor [0, 2] x [0, 2]; the curve runs from (-1, 1) to
    // (2, 1), then up A's right side to (2, 3).  Face B, on the same plane,
    // either holds it all or cuts the inner piece at x = 1.5 (and the piece
    // along A's side with it).
    struct Case {
        const char *what;
        double b_right; // B's right side
        size_t inside, along;
    };
    const std::vector<Case> cases = {
        {"B holds the whole curve", 5.0, 1u, 1u},
        {"B cuts the inner piece", 1.5, 1u, 0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long refusing_runs = 0;
        for (long k = -1;; ++k) {
            const size_t live = mem.live();
            bool done = false;
            {
                FacePtr A(floor_face());
                FacePtr B(pole_plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                          {{-5, -5}, {c.b_right, -5}, {c.b_right, 5}, {-5, 5}}, -5,
                                          5, -5, 5));
                ks_curve *crv = topotest::spline_curve(1, {0, 3, 5}, {{-1, 1, 0}, {2, 1, 0}, {2, 3, 0}});
                ks_curve *pc = topotest::spline_curve(1, {0, 3, 5}, {{-1, 1}, {2, 1}, {2, 3}});
                KS_TEDL *inside = nullptr, *along = nullptr;
                int status = -7;
                mem.fail_once(k); // k = -1: the unrefused run
                KS_TEDL *r = ks_3cvs_to_fa_tedls(A.f, B.f, crv, pc, pc, 1e-6, &inside, &along, &status);
                const long refused = mem.refusals();
                mem.fail_once(-1);
                const size_t ni = records(inside).size(), na = records(along).size();
                EXPECT_EQ(r, along);
                if (k >= 0 && refused == 0) {
                    done = true;
                } else if (refused == 0) {
                    // The whole answer.
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(ni, c.inside);
                    EXPECT_EQ(na, c.along);
                    for (KS_TEDL *e : records(inside)) {
                        double S[3], E[3];
                        check_edge(e, A.f, {0, 1, 0}, {std::fmin(2.0, c.b_right), 1, 0}, S, E);
                        expect_ends(S, E, {0, 1, 0}, {std::fmin(2.0, c.b_right), 1, 0});
                    }
                } else if (status == 1) {
                    // Refused: no cut at all, reported; never a part of it
                    // passed off as the whole (nor as pieces that merely
                    // failed to imprint).
                    ++refusing_runs;
                    EXPECT_EQ(r, nullptr) << k;
                    EXPECT_EQ(ni, 0u) << k;
                    EXPECT_EQ(na, 0u) << k;
                } else {
                    // A refusal a cache absorbed: the whole answer.
                    ++refusing_runs;
                    EXPECT_EQ(status, 0) << k;
                    EXPECT_EQ(ni, c.inside) << k;
                    EXPECT_EQ(na, c.along) << k;
                }
                free_ring(&inside);
                free_ring(&along);
                for (ks_curve *cv : {crv, pc}) {
                    ks_ob *o = cv;
                    ks_delete(&o);
                }
            }
            EXPECT_EQ(mem.live(), live) << k;
            if (done)
                break;
        }
        EXPECT_GT(refusing_runs, 0);
    }
}

} // namespace
