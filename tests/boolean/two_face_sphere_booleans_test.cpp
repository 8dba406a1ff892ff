// Union, intersection and difference of two spheres of two faces each (the
// "tennis ball" sphere of ks_sh_sph), against the exact volumes of the
// balls and their lens.
//
// The seam of these spheres is exact in 3-D, but where a face's p-curve
// runs off its surface's iso-lines it strays from the seam by up to 0.00158 r
// (a little beyond the edges' pe_tol, 0.002 r / sqrt 2), always past it, so
// that the two faces overlap in thin strips and the faces bound a little
// more than the ball.  The strips are measured here on each operand
// independently of the boolean (the surface images of the p-curves against
// the seam's circles, computed from the seam's planes), and split into the
// parts inside and outside the other ball: a result holds the strips of
// the seam parts it keeps.  So each result's volume is predicted up to the
// ends of the kept seam parts, where the boolean joins the seam's p-curve
// to the new edge at the exact crossing and so bends the p-curve's last
// span within the strip.
#include <gtest/gtest.h>

#include <cmath>

#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "shell_boolean_solids.h"
#include "object/topology/tedge_accessors.h"

namespace {

using namespace booltest;

constexpr double kTol = 1e-6;

double ball(double r)
{
    return 4.0 / 3.0 * M_PI * r * r * r;
}

// The common volume of the balls of radii r0 and r1 with centres d apart.
double lens(double r0, double r1, double d)
{
    if (d >= r0 + r1)
        return 0.0;
    if (d <= std::fabs(r0 - r1))
        return ball(std::min(r0, r1));
    const double s = r0 + r1 - d;
    return M_PI * s * s * (d * d + 2 * d * r1 - 3 * r1 * r1 + 2 * d * r0 + 6 * r0 * r1 - 3 * r0 * r0) / (12 * d);
}

struct V3 {
    double x, y, z;
};

V3 sub(const double *a, const double *b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double norm(const V3 &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The area enters only the slack (the tolerance times the area), so a
// few digits are all it needs.
double shell_area(ks_shell *s)
{
    double A = 0.0;
    for (ks_face *f : faces_of(s)) {
        ks_surface *srf = f->srf;
        double a = 0.0, e = 0.0;
        if (ks_integ_face(f, ks_area_srf_fn, &srf, &srf, 1e-8, 1e-8, 0, &a, &e) > 1)
            return NAN;
        A += a;
    }
    return A;
}

// The strips of one operand sphere (centre c, radius r), relative to the
// other ball (centre co, radius ro): the volume they add as the faces'
// integral sees it (a cone from the origin over each strip), split into the
// strips along seam parts inside and outside the other ball, and the sum of
// the strays where the seam enters or leaves the other ball.
struct Strips {
    double in = 0.0, out = 0.0, at_cuts = 0.0;
};

Strips strips_of(ks_shell *sh, const double *c, double r, const double *co, double ro)
{
    Strips S;
    // The seam's quarter circles, two in each of the planes y = 1, z = -1,
    // y = -1, z = 1 of the sphere of radius sqrt 2, circles of radius 1
    // about the planes' points on the axes; scaled and moved.
    const double q = r / std::sqrt(2.0);
    const int axis[4] = {1, 2, 1, 2};
    const double side[4] = {1, -1, -1, 1};
    for (ks_face *f : faces_of(sh)) {
        ks_tedge *te = f->ob->te0;
        double pd[4];
        if (ks_domain(te->pedge, pd) != 0) {
            ADD_FAILURE() << "p-curve domain";
            return S;
        }
        const int n = 2000;
        double prevQ[3] = {0, 0, 0};
        int prev_in = -1;
        double prev_w = 0.0;
        for (int i = 0; i <= n; ++i) {
            const double s = pd[0] + (pd[1] - pd[0]) * i / n;
            double uv[3] = {0, 0, 0}, Q[3];
            if (ks_eval_crv_0(s, te->pedge, uv) < 0 || ks_eval_srf_0(uv[0], uv[1], f->srf, Q) < 0) {
                ADD_FAILURE() << "evaluation";
                return S;
            }
            // The seam's circle of this piece, and its point nearest Q.
            const double t = te->revedge ? -s : s;
            const int k = std::min(3, std::max(0, static_cast<int>(std::floor(t / 2.0))));
            double C[3] = {c[0], c[1], c[2]};
            C[axis[k]] += side[k] * q;
            double P[3] = {Q[0], Q[1], Q[2]};
            P[axis[k]] = C[axis[k]];
            const V3 rad = sub(P, C);
            const double lr = norm(rad);
            const double R[3] = {C[0] + q * rad.x / lr, C[1] + q * rad.y / lr, C[2] + q * rad.z / lr};
            const double w = norm(sub(Q, R));
            const int inside = norm(sub(R, co)) < ro ? 1 : 0;
            if (prev_in >= 0 && inside != prev_in)
                S.at_cuts += std::max(w, prev_w);
            prev_in = inside;
            prev_w = w;
            if (i > 0) {
                // Cone from the origin over the strip: width times length
                // times the height of the origin over the tangent plane.
                const double ds = norm(sub(Q, prevQ));
                const V3 nrm = sub(Q, c);
                const double h = (Q[0] * nrm.x + Q[1] * nrm.y + Q[2] * nrm.z) / r;
                (inside ? S.in : S.out) += w * ds * h / 3.0;
            }
            for (int d = 0; d < 3; ++d)
                prevQ[d] = Q[d];
        }
    }
    return S;
}

double box_reach(const double *c, double r)
{
    return norm({std::fabs(c[0]) + r, std::fabs(c[1]) + r, std::fabs(c[2]) + r});
}

struct Case {
    const char *name;
    double c[3];
    double r0, r1;
};

TEST(TwoFaceSphereBooleans, LensTableAgainstExactVolumes)
{
    const Case cases[] = {
        {"skew, equal radii", {1, 0.3, 0.2}, 1, 1},
        {"along x", {1, 0, 0}, 1, 1},
        {"along y", {0, 1, 0}, 1, 1},
        {"along z", {0, 0, 1}, 1, 1},
        {"along -z", {0, 0, -1}, 1, 1},
        {"half a radius along x", {0.5, 0, 0}, 1, 1},
        {"half a radius along y", {0, 0.5, 0}, 1, 1},
        {"skew, below", {0.3, 0.4, -0.5}, 1, 1},
        {"shallow overlap", {1.9, 0.1, 0.1}, 1, 1},
        {"nearly concentric", {0.05, 0.02, 0.03}, 1, 1},
        {"unequal, skew", {1.2, 0.1, -0.3}, 1, 0.5},
        {"unequal, along x", {0.8, 0, 0}, 1, 0.5},
        {"unequal, small one's top point outside", {0, 0, 0.9}, 1, 0.4},
        {"unequal, larger second", {0, 0, 0.3}, 1, 1.2},
        {"unequal, both large", {0.4, -0.3, 1.1}, 2, 1.5},
        // Each sphere's point on the other's side along z lies inside the
        // other ball, the far points outside.
        {"top and bottom points inside each other", {0.1, 0.1, 1.5}, 1, 1},
        {"poles inside, unequal", {0.05, -0.1, 0.7}, 0.6, 0.5},
    };
    const double O[3] = {0, 0, 0};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        const double d = norm({cs.c[0], cs.c[1], cs.c[2]});
        const double L = lens(cs.r0, cs.r1, d), VA = ball(cs.r0), VB = ball(cs.r1);
        const double exact[3] = {VA + VB - L, L, VA - L};
        double vol[3] = {NAN, NAN, NAN}, slack[3] = {0, 0, 0};
        // The operands' strips and their own volumes, once per pair.
        Strips sA, sB;
        double VAm = NAN, VBm = NAN;
        {
            ks_shell *A = ks_sh_sph(const_cast<double *>(O), cs.r0);
            ks_shell *B = ks_sh_sph(const_cast<double *>(cs.c), cs.r1);
            ASSERT_NE(A, nullptr);
            ASSERT_NE(B, nullptr);
            sA = strips_of(A, O, cs.r0, cs.c, cs.r1);
            sB = strips_of(B, cs.c, cs.r1, O, cs.r0);
            VAm = volume(A);
            VBm = volume(B);
            // The strips account for all the operands' own excess volume.
            EXPECT_NEAR(VAm - VA, sA.in + sA.out, 1e-5 * VA);
            EXPECT_NEAR(VBm - VB, sB.in + sB.out, 1e-5 * VB);
            free_shell(A);
            free_shell(B);
        }
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(op == 0 ? "union" : op == 1 ? "intersection" : "difference");
            ks_shell *A = ks_sh_sph(const_cast<double *>(O), cs.r0);
            ks_shell *B = ks_sh_sph(const_cast<double *>(cs.c), cs.r1);
            ASSERT_NE(A, nullptr);
            ASSERT_NE(B, nullptr);
            int err = 0;
            ks_shell *R = op == 0   ? ks_sh_union(A, B, kTol, &err)
                          : op == 1 ? ks_sh_intsect(A, B, kTol, &err)
                                    : ks_sh_diff(A, B, kTol, &err);
            EXPECT_EQ(err, 0);
            if (!R) {
                ADD_FAILURE() << "no result";
                free_shell(A);
                free_shell(B);
                continue;
            }
            EXPECT_EQ(ks_n_sh_null_twin(R, 0), 0);
            EXPECT_EQ(ks_check(R), 0);
            EXPECT_EQ(R->outer, 1);
            const double predicted = exact[op] + (op == 0   ? sA.out + sB.out
                                                  : op == 1 ? sA.in + sB.in
                                                            : sA.out - sB.in);
            // At each end of a kept seam part the end control point of the
            // seam's p-curve is moved onto the exact crossing, by the stray
            // there: that bends the last span (at most a quarter of a seam
            // circle) by a strip whose area is at most a third of the move
            // times the span for these quadratics, under a cone of the
            // operand's reach from the origin.
            const double quarter_A = M_PI / 2 * cs.r0 / std::sqrt(2.0);
            const double quarter_B = M_PI / 2 * cs.r1 / std::sqrt(2.0);
            const double bend = (sA.at_cuts * quarter_A * box_reach(O, cs.r0) +
                                 sB.at_cuts * quarter_B * box_reach(cs.c, cs.r1)) /
                                9.0;
            slack[op] = bend + kTol * shell_area(R);
            vol[op] = volume(R);
            EXPECT_NEAR(vol[op], predicted, slack[op]) << "exact " << exact[op];
            free_shell(R);
            free_shell(A);
            free_shell(B);
        }
        // Every face piece of the operands goes to exactly one of union and
        // intersection, and to one of difference and intersection.
        EXPECT_NEAR(vol[0] + vol[1], VAm + VBm, slack[0] + slack[1]);
        EXPECT_NEAR(vol[2] + vol[1], VAm, slack[2] + slack[1]);
    }
}

// Pairs that touch, nest or coincide cut no face: no result, no error, both
// operands whole (two faces each), and containment tells the case.
TEST(TwoFaceSphereBooleans, PairsThatCutNoFaceAreLeftToContainment)
{
    const struct {
        const char *name;
        double c[3];
        double r0, r1;
        int contained; // ks_q_sh_in_sh(A, B)
    } cases[] = {
        {"identical", {0, 0, 0}, 1, 1, 2},
        {"touching outside", {1.2, 1.6, 0}, 1, 1, 0},
        {"touching inside", {0, 0, 0.5}, 1, 0.5, 1},
        {"concentric", {0, 0, 0}, 1, 0.5, 1},
        {"nested off centre", {0.2, 0.3, 0.1}, 1, 0.5, 1},
        {"apart", {3, 0, 0}, 1, 1, 0},
    };
    const double O[3] = {0, 0, 0};
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        for (int op = 0; op < 3; ++op) {
            ks_shell *A = ks_sh_sph(const_cast<double *>(O), cs.r0);
            ks_shell *B = ks_sh_sph(const_cast<double *>(cs.c), cs.r1);
            ASSERT_NE(A, nullptr);
            ASSERT_NE(B, nullptr);
            int err = 0;
            ks_shell *R = op == 0   ? ks_sh_union(A, B, kTol, &err)
                          : op == 1 ? ks_sh_intsect(A, B, kTol, &err)
                                    : ks_sh_diff(A, B, kTol, &err);
            EXPECT_EQ(R, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(faces_of(A).size(), 2u);
            EXPECT_EQ(faces_of(B).size(), 2u);
            EXPECT_EQ(A->outer, 1);
            EXPECT_EQ(B->outer, 1);
            EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), cs.contained);
            free_shell(R);
            free_shell(A);
            free_shell(B);
        }
    }
}

} // namespace
