// The seam of a cylinder crossing another cylinder at a grazing angle.  Two
// cylinders on one base centre, the second turned 30 degrees about the x
// axis through it, radii 1 and 1 - d (d a tolerance or two, either way):
// the smaller one's seam is the ruling (r, 0, z) of its own frame (r its
// radius), which in the larger one's frame runs (r, -z / 2, z sqrt(3) / 2)
// and lies at distance sqrt(r^2 + z^2 / 4) from the larger one's axis.  It
// crosses the larger lateral face where that is the larger radius R:
// z = 2 sqrt(R^2 - r^2), a few thousandths up, at an angle of z / 4 to the
// face.  There the faces' traced curve crosses the seam, and the crossing
// of the seam edge must be the exact point: one good to the tolerance
// across the face only is off by the tolerance over that angle along the
// seam (1.5e-5), and the curve's piece on the seam's far side cannot be
// fitted to it without a kink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "boolean_placements.h"
#include "host_solid_edges.h"
#include "host_solids.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "query/iterations/tedge_evaluation.h"
#include "topology/crossings/edge_face_crossings_internal.h"

namespace {

using namespace boolplace;

// One copy of the lateral face's seam.
ks_tedge *seam_of(ks_shell *s) { return edge_twinned_on(s->face0, s->face0); }

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
}

TEST(SeamGrazingCrossings, SmallerSeamMeetsTheLargerLateralFaceAtTheExactPoint)
{
    const M34 moves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2))};
    for (double d : {1.5e-6, 2e-6, -1.5e-6, -2e-6}) {
        for (int m = 0; m < 2; ++m) {
            char label[64];
            std::snprintf(label, sizeof label, "d %.3g, placement %d", d, m);
            SCOPED_TRACE(label);
            const M34 G = moves[m], T = compose(G, turn(1, 0, 0, M_PI / 6));
            ks_shell *A = kss_cone(1, 1, 4, G.data()), *B = kss_cone(1 - d, 1 - d, 4, T.data());
            ASSERT_TRUE(A && B);
            // The smaller cylinder's seam against the larger's lateral face,
            // each in its own frame.
            ks_shell *small = d > 0 ? B : A, *large = d > 0 ? A : B;
            const M34 &Fs = d > 0 ? T : G, &Fl = d > 0 ? G : T;
            const double r = d > 0 ? 1 - d : 1, R = d > 0 ? 1 : 1 - d;
            const double z = 2 * std::sqrt(R * R - r * r);
            for (int copy = 0; copy < 2; ++copy) {
                ks_tedge *te = seam_of(small);
                ASSERT_NE(te, nullptr);
                if (copy)
                    te = te->twin;
                ks_tefxdp *ring = nullptr;
                int status = 0, err = 0;
                ks_x_te_face_eps(te, large->face0, 0.0, &ring, &status, &err);
                EXPECT_EQ(err, 0);
                ASSERT_NE(ring, nullptr) << "the seam's crossing is lost";
                bool found = false;
                ks_tefxdp *q = ring;
                do {
                    double X[3], Y[3];
                    local(Fs, q->P, X);
                    local(Fl, q->P, Y);
                    // On the seam, on the larger surface, where the two meet.
                    EXPECT_NEAR(X[0], r, 1e-9);
                    EXPECT_NEAR(X[1], 0.0, 1e-9);
                    EXPECT_NEAR(std::hypot(Y[0], Y[1]), R, 1e-10);
                    EXPECT_NEAR(X[2], z, 1e-7) << "off the exact crossing along the seam";
                    found = found || std::fabs(X[2] - z) < 1e-7;
                    q = q->next;
                } while (q != ring);
                EXPECT_TRUE(found);
                ks_db_tefxdpl(&ring);
            }
            free_shell(A);
            free_shell(B);
        }
    }
}

// The ball of radius rho = 4 + 1e-5 about the centre (0, 0, 8) of the top
// disc of the cylinder r 4 over [0, 8]: its great circles through the poles
// meet the wall where x^2 + y^2 = 16, z = 8 - sqrt(rho^2 - 16) (8.9e-3
// below the rim), at an angle whose sine is sqrt(rho^2 - 16) / rho, 0.0022.
// Every crossing of a ball edge with a cylinder face near that height is
// that point: on the wall and on the ball, at the closed-form height, and
// the edge at the crossing's parameter is the crossing's point (a
// crossing moved along the edge without its parameter, or the other way,
// shows here).
TEST(SeamGrazingCrossings, BallGreatCirclesMeetTheWallItOverhangsAtTheClosedFormPoint)
{
    const double rho = 4 + 1e-5, h = std::sqrt(rho * rho - 16), z = 8 - h;
    ks_shell *cyl = kss_cyl(4, 8, identity().data());
    double c[3] = {0, 0, 8};
    int err = 0;
    ks_shell *ball = ks_sh_sph_wop(c, rho, 1e-6, &err);
    ASSERT_TRUE(cyl && ball && err == 0);
    int found = 0;
    ks_face *bf = ball->face0;
    do {
        ks_boundary *b0 = bf->ob, *b = b0;
        do {
            ks_tedge *t0 = b->te0, *te = t0;
            do {
                ks_face *cf = cyl->face0;
                do {
                    ks_tefxdp *ring = nullptr;
                    int status = 0, e = 0;
                    ks_x_te_face_eps(te, cf, 0.0, &ring, &status, &e);
                    EXPECT_EQ(e, 0);
                    if (ring) {
                        ks_tefxdp *q = ring;
                        do {
                            if (std::fabs(q->P[2] - z) < 1e-3) {
                                ++found;
                                char label[96];
                                std::snprintf(label, sizeof label, "crossing at (%.9g, %.9g, %.9g)", q->P[0],
                                              q->P[1], q->P[2]);
                                SCOPED_TRACE(label);
                                EXPECT_NEAR(std::hypot(q->P[0], q->P[1]), 4.0, 1e-10);
                                EXPECT_NEAR(std::sqrt(q->P[0] * q->P[0] + q->P[1] * q->P[1] +
                                                      (q->P[2] - 8) * (q->P[2] - 8)),
                                            rho, 1e-10);
                                EXPECT_NEAR(q->P[2], z, 1e-9);
                                double X[3] = {0, 0, 0};
                                ks_cpoint D = {nullptr, nullptr, X};
                                int st = 0, ee = 0;
                                ks_eval_te(q->t, 0, te, 0, &D, nullptr, nullptr, nullptr, nullptr, &st, &ee);
                                EXPECT_EQ(ee, 0);
                                EXPECT_NEAR(std::sqrt((X[0] - q->P[0]) * (X[0] - q->P[0]) +
                                                      (X[1] - q->P[1]) * (X[1] - q->P[1]) +
                                                      (X[2] - q->P[2]) * (X[2] - q->P[2])),
                                            0.0, 1e-9)
                                    << "the edge at the crossing's parameter";
                            }
                            q = q->next;
                        } while (q != ring);
                        ks_db_tefxdpl(&ring);
                    }
                    cf = cf->next;
                } while (cf && cf != cyl->face0);
                te = te->next;
            } while (te && te != t0);
            b = b->next;
        } while (b && b != b0);
        bf = bf->next;
    } while (bf && bf != ball->face0);
    EXPECT_GT(found, 0) << "no crossing of the ball's edges with the wall";
    free_shell(cyl);
    free_shell(ball);
}

// The same ball united with the cylinder: the answer keeps pieces of the
// ball's great circles in the planes x = 0 and y = 0, from the rim
// crossing (radius 4, z = 8 - sqrt(rho^2 - 16)) up to the equator (radius
// rho, z = 8).  Each such piece lies in the plane y = 0 (or x = 0) of the
// box [0, 10]^2 x [-5, 15] that cuts the answer next, and meets that plane
// at both its ends: a crossing of each end, none left out for a second
// copy of the other.  Two of the rim crossings moved by rounding in the
// union left the piece at +x with its crossings both at the rim end, and
// the cut was refused.
TEST(SeamGrazingCrossings, UnionPiecesOfTheBallsGreatCirclesMeetTheCuttingPlaneAtBothEnds)
{
    const double rho = 4 + 1e-5, z = 8 - std::sqrt(rho * rho - 16);
    ks_shell *cyl = kss_cyl(4, 8, identity().data());
    double c[3] = {0, 0, 8};
    int err = 0;
    ks_shell *ball = ks_sh_sph_wop(c, rho, 1e-6, &err);
    ASSERT_TRUE(cyl && ball && err == 0);
    ks_shell *R = ks_sh_union(cyl, ball, 1e-6, &err);
    ASSERT_TRUE(R) << err;
    const M34 H = compose(shift(0, 0, -5), scale(10, 10, 20));
    ks_shell *box = kss_box(H.data());
    ASSERT_NE(box, nullptr);
    auto edge_at = [](ks_tedge *te, double t, double X[3]) {
        ks_cpoint D = {nullptr, nullptr, X};
        int st = 0, e = 0;
        ks_eval_te(t, 0, te, 0, &D, nullptr, nullptr, nullptr, nullptr, &st, &e);
        return e == 0;
    };
    int pieces = 0;
    for (int axis = 0; axis < 2; ++axis) {
        // The box's face in the plane: the coordinate 1 - axis vanishes on
        // it (axis 0: y = 0).
        const int k = 1 - axis;
        ks_face *plane = nullptr, *f = box->face0;
        do {
            double uv[2] = {0.5, 0.5}, S[3];
            double r[4];
            if (ks_efx_srf_range(f->srf, r) == 0) {
                uv[0] = 0.5 * (r[0] + r[2]);
                uv[1] = 0.5 * (r[1] + r[3]);
            }
            if (ks_eval2_0(uv[0], uv[1], f->srf, S) >= 0 && std::fabs(S[k]) < 1e-12)
                plane = f;
            f = f->next;
        } while (f && f != box->face0);
        ASSERT_NE(plane, nullptr);
        ks_face *rf = R->face0;
        do {
            ks_boundary *b0 = rf->ob, *b = b0;
            do {
                ks_tedge *t0 = b->te0, *te = t0;
                do {
                    double tr[2], A[3], B[3], M[3];
                    ASSERT_EQ(ks_efx_crv_range(ks_edge_of_te(te), tr), 0);
                    ASSERT_TRUE(edge_at(te, tr[0], A) && edge_at(te, tr[1], B) &&
                                edge_at(te, 0.5 * (tr[0] + tr[1]), M));
                    // A piece of a great circle in the plane, from the rim
                    // crossing to the equator, on the box's side.
                    const bool in_plane = std::fabs(A[k]) < 1e-9 && std::fabs(B[k]) < 1e-9 && std::fabs(M[k]) < 1e-9;
                    const bool piece = std::fabs(std::min(A[2], B[2]) - z) < 1e-7 &&
                                       std::fabs(std::max(A[2], B[2]) - 8) < 1e-7 && A[axis] > 1 && B[axis] > 1;
                    if (in_plane && piece) {
                        ++pieces;
                        char label[96];
                        std::snprintf(label, sizeof label, "piece in the plane %s = 0, edge %p", axis ? "x" : "y",
                                      static_cast<void *>(te));
                        SCOPED_TRACE(label);
                        ks_tefxdp *ring = nullptr;
                        int status = 0, e = 0;
                        ks_x_te_face_eps(te, plane, 0.0, &ring, &status, &e);
                        EXPECT_EQ(e, 0);
                        bool at[2] = {false, false};
                        if (ring) {
                            ks_tefxdp *q = ring;
                            do {
                                for (int j = 0; j < 2; ++j) {
                                    const double *V = j ? B : A;
                                    at[j] = at[j] || std::sqrt((q->P[0] - V[0]) * (q->P[0] - V[0]) +
                                                               (q->P[1] - V[1]) * (q->P[1] - V[1]) +
                                                               (q->P[2] - V[2]) * (q->P[2] - V[2])) < 1e-9;
                                }
                                q = q->next;
                            } while (q != ring);
                            ks_db_tefxdpl(&ring);
                        }
                        EXPECT_TRUE(at[0])
                            << "no crossing at the start (" << A[0] << ", " << A[1] << ", " << A[2] << ")";
                        EXPECT_TRUE(at[1]) << "no crossing at the end (" << B[0] << ", " << B[1] << ", " << B[2]
                                           << ")";
                    }
                    te = te->next;
                } while (te && te != t0);
                b = b->next;
            } while (b && b != b0);
            rf = rf->next;
        } while (rf && rf != R->face0);
    }
    EXPECT_GT(pieces, 0) << "no piece of a great circle in the cutting planes";
    free_shell(R);
    free_shell(box);
    free_shell(cyl);
    free_shell(ball);
}

} // namespace
