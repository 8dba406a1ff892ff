// The closed rims of a prism against the faces of a copy moved along its
// walls: where the walls lie on each other and a rim of one lies on the
// other's wall or bounds a cap across it.  The rim's closure point sits on
// the walls' seams, and the measurements there must not depend on how the
// rim's curve and the wall close (a periodic spline's control points lie
// off the curve; a clamped wall closes with one tangent only).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_surface/face_tangency.h"
#include "freeform_solids.h"
#include "object/parametric/parametric.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "topology/crossings/point_face_classification.h"

namespace {

using namespace fftest;

Profile rim_profile(bool periodic)
{
    return rounded_profile(0, 0, 0.5, 0.35, 8, 0.0, {0.0, 0.08, -0.05, 0.12, 0.03, -0.04, 0.1, 0.0}, periodic);
}

// The faces of a prism as prism_shell lays them out: the wall, the bottom
// cap, the top cap.
struct PrismFaces {
    ks_face *wall, *bottom, *top;
    explicit PrismFaces(ks_shell *s) : wall(s->face0), bottom(s->face0->next), top(s->face0->next->next) {}
};

// A point of a cap's rim, measured against the cap: on its edge, whichever
// point of the profile it is -- its start included, where a periodic
// spline's first control point lies off the curve.
TEST(ClosedRimCrossings, RimPointsOfACapLieOnItsEdge)
{
    for (bool periodic : {false, true}) {
        const Profile p = rim_profile(periodic);
        ks_shell *S = prism_shell(p, 0, 1);
        const PrismFaces f(S);
        for (double s : {0.0, 1e-9, 0.3, 1.0 - 1e-9, 1.0}) {
            SCOPED_TRACE(std::string(periodic ? "periodic" : "clamped") + " at " + std::to_string(s));
            const V2 q = p.at(s);
            // The bottom cap is parametrised by (y, x), the top one by (x, y).
            for (ks_face *cap : {f.bottom, f.top}) {
                const double uv[2] = {cap == f.top ? q[0] : q[1], cap == f.top ? q[1] : q[0]};
                int code = 0, flag = 0;
                double P[3], t = 0, tp = 0, dist = 1;
                ks_tedge *te = nullptr;
                ks_act_pt_face(cap, uv, kFfTol, &code, P, &te, &t, &tp, &dist, &flag);
                EXPECT_TRUE(code == KS_ACT_IN_NEAR || code == KS_ACT_OUT_NEAR) << "code " << code;
                EXPECT_NEAR(dist, 0.0, 1e-12);
                EXPECT_EQ(te, cap->ob->te0);
                EXPECT_NEAR(P[0], q[0], 1e-12);
                EXPECT_NEAR(P[1], q[1], 1e-12);
            }
        }
        booltest::free_shell(S);
    }
}

// Two walls on one extrusion surface meet at their seams: whichever sheet
// of either seam a point is taken on, the walls lie on each other there.  A
// profile closed with one tangent only has sheets that agree only to first
// order across the seam, which must not make the walls merely tangent.
TEST(ClosedRimCrossings, WallsOnOneSurfaceCoincideAcrossTheirSeams)
{
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic ? "periodic" : "clamped");
        const Profile p = rim_profile(periodic);
        ks_shell *A = prism_shell(p, -0.5, 0.5), *B = prism_shell(p, 0, 1);
        ks_face *wa = A->face0, *wb = B->face0;
        // A's v = 0.75 is z = 0.25, B's v = 0.25 the same height.
        for (double ua : {0.0, 1.0})
            for (double ub : {0.0, 1.0}) {
                const double uvA[2] = {ua, 0.75}, uvB[2] = {ub, 0.25};
                double nA[3], nB[3];
                ASSERT_GE(ks_eval2_normal(uvA[0], uvA[1], reinterpret_cast<ks_ob *>(wa->srf), 1, nA), 0);
                ASSERT_GE(ks_eval2_normal(uvB[0], uvB[1], reinterpret_cast<ks_ob *>(wb->srf), 1, nB), 0);
                EXPECT_EQ(ks_ff_tan(wa, uvA, nA, wb, uvB, nB), 2) << "u " << ua << " against u " << ub;
                // Turned inside out, one wall faces the other.
                wb->flipnorm = 1;
                EXPECT_EQ(ks_ff_tan(wa, uvA, nA, wb, uvB, nB), -2) << "u " << ua << " against u " << ub;
                wb->flipnorm = 0;
            }
        booltest::free_shell(A);
        booltest::free_shell(B);
    }
}

// The raised copy's bottom rim lies on the lower prism's wall all round:
// its crossings with that wall are its two ends, the closure point met
// once from each end of the rim's range, in that order -- also where the
// scene is turned and the refinement onto the wall could answer either end
// of the range for the closure point.
TEST(ClosedRimCrossings, ARimOnTheOtherWallKeepsBothEnds)
{
    const Motion scenes[] = {Motion(), turned({-2, 1, 0.5}, 1.9, {0.0, 0.3, -0.1}),
                             turned({1, 2, 3}, 0.8, {0.1, -0.2, 0.3})};
    for (bool periodic : {false, true})
        for (const Motion &scene : scenes) {
            SCOPED_TRACE(std::string(periodic ? "periodic" : "clamped") + (scene.moves() ? ", turned" : ""));
            const Profile p = rim_profile(periodic);
            ks_shell *A = prism_shell(p, -0.5, 0.5), *B = prism_shell(p, 0, 1);
            scene.place(A);
            scene.place(B);
            ks_tedge *rim = B->face0->ob->te0; // the wall's bottom edge
            double range[2];
            ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(rim->edge), range), 0);
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(rim, A->face0, kFfTol, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr);
            std::vector<double> t;
            const ks_tefxdp *q = ring;
            do {
                t.push_back(q->t);
                q = q->next;
            } while (q != ring);
            ASSERT_EQ(t.size(), 2u);
            EXPECT_NEAR(t[0], range[0], 1e-9);
            EXPECT_NEAR(t[1], range[1], 1e-9);
            ks_db_tefxdpl(&ring);
            booltest::free_shell(A);
            booltest::free_shell(B);
        }
}

} // namespace
