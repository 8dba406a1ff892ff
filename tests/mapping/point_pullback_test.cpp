// Pullback of points and tangents into a surface's parameter plane, and the
// seam and domain-edge tests of the pullback: results mapped forward by an
// independent evaluation of the surface and compared with the 3-D input.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <random>
#include <stdexcept>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/pullback/point_pullback.h"
#include "mapping/pullback/pullback_seams.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Vec = std::vector<double>;

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec cross(const double *a, const double *b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vec &a)
{
    return std::sqrt(dot(a.data(), a.data()));
}

// Independent point of the surface, the parameters pulled just inside the
// domain (the reference evaluation takes half-open supports).
Vec at(const ks_surface *s, double u, double v)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double eu = 1e-13 * (u1 - u0), ev = 1e-13 * (v1 - v0);
    return srftest::eval(s, std::fmin(std::fmax(u, u0 + eu), u1 - eu),
                         std::fmin(std::fmax(v, v0 + ev), v1 - ev));
}

// Partials by central differences of the independent evaluation.
void partials(const ks_surface *s, double u, double v, Vec &Su, Vec &Sv)
{
    const double h = 1e-6;
    const Vec a = at(s, u + h, v), b = at(s, u - h, v), c = at(s, u, v + h), d = at(s, u, v - h);
    Su = Vec(3);
    Sv = Vec(3);
    for (int i = 0; i < 3; ++i) {
        Su[i] = (a[i] - b[i]) / (2 * h);
        Sv[i] = (c[i] - d[i]) / (2 * h);
    }
}

// Sine of the angle between the image du Su + dv Sv and T.
double image_angle(const ks_surface *s, const double uv[2], const double duv[2], const double *T)
{
    Vec Su, Sv;
    partials(s, uv[0], uv[1], Su, Sv);
    Vec I(3);
    for (int i = 0; i < 3; ++i)
        I[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    const Vec c = cross(I.data(), T);
    return norm(c) / (norm(I) * std::sqrt(dot(T, T)));
}

SurfacePtr closed_cylinder()
{
    SurfacePtr s = srftest::cylinder();
    s->formu = 1;
    return s;
}

SurfacePtr closed_sphere()
{
    SurfacePtr s = anasrf::sphere();
    s->formu = 1;
    return s;
}

// A gently curved bicubic over [0, 3]^2 with random heights.
SurfacePtr bicubic(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> h(-0.4, 0.4);
    std::vector<double> pts;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {0.6 * i, 0.6 * j, h(rng)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 0, 1, 2, 3, 3, 3}, pts);
}

// ---------------------------------------------------------------- helpers

TEST(PullbackHelpers, DecomposeRecoversCoefficients)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> r(-2.0, 2.0);
    for (int k = 0; k < 200; ++k) {
        const double A[3] = {r(rng), r(rng), r(rng)}, B[3] = {r(rng), r(rng), r(rng)};
        const Vec C = cross(A, B);
        if (dot(C.data(), C.data()) < 1e-3)
            continue;
        const double a = r(rng), b = r(rng), c = r(rng);
        double V[3];
        for (int i = 0; i < 3; ++i)
            V[i] = a * A[i] + b * B[i] + c * C[i];
        double x = 0, y = 0;
        ASSERT_EQ(ks_vector_decompose3(A, B, V, &x, &y), 0);
        EXPECT_NEAR(x, a, 1e-10);
        EXPECT_NEAR(y, b, 1e-10);
    }
}

TEST(PullbackHelpers, DecomposeFallbackOnParallelVectors)
{
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 0};
    double a = 9, b = 9;
    const double V1[3] = {3, 1, 0};
    EXPECT_EQ(ks_vector_decompose3(A, B, V1, &a, &b), 1);
    // |V.A| = 3 < |V.B| = 6: a = 0, b = V.B.
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 6.0);
    const double A2[3] = {0, 3, 0}, B2[3] = {0, 1, 0}, V2[3] = {0, 1, 5};
    EXPECT_EQ(ks_vector_decompose3(A2, B2, V2, &a, &b), 1);
    EXPECT_EQ(a, 3.0);
    EXPECT_EQ(b, 0.0);
}

TEST(PullbackHelpers, JacobianCases)
{
    struct Case {
        double E, F, G;
        int degenerate;
    } cases[] = {
        {1, 0, 1, 0},          // orthonormal
        {4, 1, 2, 0},          // skew, regular
        {0, 0, 1, 1},          // Su vanishes
        {1, 0, 0, 1},          // Sv vanishes
        {1, 1, 1, 1},          // parallel
        {1, 1 - 1e-12, 1, 1},  // parallel within the tolerance
    };
    for (const Case &c : cases) {
        double det = -7;
        EXPECT_EQ(rma_eval_Jacobian(c.E, c.F, c.G, &det), c.degenerate) << c.E << " " << c.F;
        EXPECT_DOUBLE_EQ(det, c.E * c.G - c.F * c.F);
        EXPECT_EQ(rma_eval_Jacobian(c.E, c.F, c.G, nullptr), c.degenerate);
    }
}

TEST(PullbackHelpers, NormalRegularDegenerateAndNone)
{
    const double Su[3] = {2, 0, 0}, Sv[3] = {0, 3, 0}, Z[3] = {0, 0, 0};
    double N[3];
    EXPECT_EQ(rma_eval_normal(1, Su, Sv, Z, Z, Z, N), 0);
    EXPECT_NEAR(N[2], 1.0, 1e-15);
    // Cone-like apex: Su = 0, Suv = (0, 1, 0) (the circle's tangent grows
    // with v), Sv = (1, 0, 1).  d(Su x Sv) along (h, l) = l Suv x Sv + h Suu x Sv.
    const double Su0[3] = {0, 0, 0}, Sv0[3] = {1, 0, 1}, Suv[3] = {0, 1, 0};
    Vec expect = cross(Suv, Sv0);
    for (int side = 1; side <= 4; ++side) {
        const double l = side <= 2 ? 1.0 : -1.0;
        ASSERT_EQ(rma_eval_normal(side, Su0, Sv0, Z, Suv, Z, N), 1) << side;
        const double m = norm(expect);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(N[i], l * expect[i] / m, 1e-14) << side;
    }
    EXPECT_EQ(rma_eval_normal(1, Z, Z, Z, Z, Z, N), -1);
    EXPECT_EQ(N[0] * N[0] + N[1] * N[1] + N[2] * N[2], 0.0);
}

// The unit normal of the graph z = f(u, v) = u^2 + 3uv - v^2/2 at (u, v).
Vec graph_normal(double u, double v)
{
    const double fu = 2 * u + 3 * v, fv = 3 * u - v;
    const double m = std::sqrt(fu * fu + fv * fv + 1);
    return {-fu / m, -fv / m, 1 / m};
}

TEST(PullbackHelpers, NormalPartialsMatchDifferences)
{
    for (double u : {-0.7, 0.0, 0.4})
        for (double v : {-0.3, 0.25, 1.1}) {
            const double Su[3] = {1, 0, 2 * u + 3 * v}, Sv[3] = {0, 1, 3 * u - v};
            const double Suu[3] = {0, 0, 2}, Suv[3] = {0, 0, 3}, Svv[3] = {0, 0, -1};
            double Nu[3], Nv[3];
            ASSERT_EQ(rma_eval_normal_partials(Su, Sv, Suu, Suv, Svv, Nu, Nv), 0);
            const double h = 1e-6;
            const Vec a = graph_normal(u + h, v), b = graph_normal(u - h, v);
            const Vec c = graph_normal(u, v + h), d = graph_normal(u, v - h);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(Nu[i], (a[i] - b[i]) / (2 * h), 1e-8);
                EXPECT_NEAR(Nv[i], (c[i] - d[i]) / (2 * h), 1e-8);
            }
        }
    const double Su[3] = {1, 0, 0}, Z[3] = {0, 0, 0};
    double Nu[3] = {5, 5, 5}, Nv[3] = {5, 5, 5};
    EXPECT_EQ(rma_eval_normal_partials(Su, Su, Z, Z, Z, Nu, Nv), -1);
    EXPECT_EQ(Nu[0] + Nu[1] + Nu[2] + Nv[0] + Nv[1] + Nv[2], 0.0);
}

TEST(PullbackOffsetT, TangentAlongNormalGivesNoDirection)
{
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 1, 0}, Z[3] = {0, 0, 0}, T[3] = {0, 0, 1};
    double duv[2];
    EXPECT_EQ(rma_pullback_offset_T(T, 0.0, Su, Sv, Z, Z, Z, duv), -1);
}

TEST(PullbackOffsetT, OnSurfaceDecomposesOnThePartials)
{
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 2, 0}, Z[3] = {0, 0, 0}, T[3] = {1, 1, 0.3};
    double duv[2];
    ASSERT_EQ(rma_pullback_offset_T(T, 0.0, Su, Sv, Z, Z, Z, duv), 0);
    const double m = std::sqrt(1 + 0.25);
    EXPECT_NEAR(duv[0], 1 / m, 1e-15);
    EXPECT_NEAR(duv[1], 0.5 / m, 1e-15);
}

TEST(PullbackOffsetT, OffsetUsesTheOffsetPartials)
{
    // Curved in u only (Suu along the normal): the offset by d = 0.5 along
    // the normal shrinks Su to half, Sv stays; T = (1, 1, 0) then needs
    // du = 2, dv = 1.  On the surface itself it would be du = dv.
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 1, 0}, Suu[3] = {0, 0, 1}, Z[3] = {0, 0, 0};
    const double T[3] = {1, 1, 0};
    double duv[2];
    ASSERT_EQ(rma_pullback_offset_T(T, 0.5, Su, Sv, Suu, Z, Z, duv), 0);
    EXPECT_NEAR(duv[0], 2 / std::sqrt(5.0), 1e-14);
    EXPECT_NEAR(duv[1], 1 / std::sqrt(5.0), 1e-14);
    ASSERT_EQ(rma_pullback_offset_T(T, 0.0, Su, Sv, Suu, Z, Z, duv), 0);
    EXPECT_NEAR(duv[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(duv[1], std::sqrt(0.5), 1e-15);
}

TEST(PullbackOffsetT, InexactTinyAndNonFinite)
{
    const double Su[3] = {1, 0, 0}, Sv[3] = {0, 1, 0}, Z[3] = {0, 0, 0};
    double duv[2];
    // Parallel partials: the fallback, marked inexact.
    const double T1[3] = {1, 1, 0};
    EXPECT_EQ(rma_pullback_offset_T(T1, 0.0, Su, Su, Z, Z, Z, duv), 1);
    EXPECT_NEAR(std::hypot(duv[0], duv[1]), 1.0, 1e-15);
    // d != 0 on a degenerate point: no offset partials, inexact.
    const double Sv2[3] = {2, 0, 0};
    EXPECT_EQ(rma_pullback_offset_T(T1, 0.1, Su, Sv2, Z, Z, Z, duv), 1);
    // A tiny tangent: written normalised, -2.
    const double T2[3] = {1e-12, 0, 0};
    EXPECT_EQ(rma_pullback_offset_T(T2, 0.0, Su, Sv, Z, Z, Z, duv), -2);
    EXPECT_DOUBLE_EQ(duv[0], 1.0);
    EXPECT_EQ(duv[1], 0.0);
    // Very large components do not overflow the length.
    const double T3[3] = {1e300, 1e300, 0};
    EXPECT_EQ(rma_pullback_offset_T(T3, 0.0, Su, Sv, Z, Z, Z, duv), 0);
    EXPECT_NEAR(duv[0], std::sqrt(0.5), 1e-15);
    const double N[3] = {NAN, 0, 0};
    EXPECT_EQ(rma_pullback_offset_T(N, 0.0, Su, Sv, Z, Z, Z, duv), -1);
    EXPECT_EQ(rma_pullback_offset_T(T1, INFINITY, Su, Sv, Z, Z, Z, duv), -1);
    EXPECT_EQ(rma_pullback_offset_T(T1, 0.0, N, Sv, Z, Z, Z, duv), -1);
}

// ------------------------------------------------------ point and tangent

struct SurfaceCase {
    const char *name;
    SurfacePtr (*make)();
};

SurfacePtr bicubic_1() { return bicubic(11); }

TEST(PullbackPandT, PointsAndTangentsMapForward)
{
    const SurfaceCase cases[] = {{"cylinder", closed_cylinder},
                                 {"sphere", closed_sphere},
                                 {"bicubic", bicubic_1}};
    for (const SurfaceCase &c : cases) {
        SurfacePtr s = c.make();
        const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> fu(0.02, 0.98), fv(0.05, 0.95), ang(0, 2 * M_PI);
        for (int k = 0; k < 40; ++k) {
            const double u = u0 + fu(rng) * (u1 - u0), v = v0 + fv(rng) * (v1 - v0);
            const Vec P = at(s.get(), u, v);
            Vec Su, Sv;
            partials(s.get(), u, v, Su, Sv);
            const double a = ang(rng);
            double T[3];
            for (int i = 0; i < 3; ++i)
                T[i] = std::cos(a) * Su[i] + std::sin(a) * Sv[i];
            for (int guess : {0, 1}) {
                double uv[2] = {u + 0.01 * (u1 - u0), v - 0.01 * (v1 - v0)};
                double duv[2] = {NAN, NAN};
                const int r = rma_pullback_P_and_T(P.data(), T, s.get(), guess, uv, duv);
                ASSERT_EQ(r, 0) << c.name << " k " << k << " guess " << guess;
                EXPECT_LT(srftest::dist(at(s.get(), uv[0], uv[1]), P), 1e-7) << c.name;
                EXPECT_NEAR(std::hypot(duv[0], duv[1]), 1.0, 1e-12);
                EXPECT_LT(image_angle(s.get(), uv, duv, T), 1e-6) << c.name << " k " << k;
                // The image points along T, not against it.
                Vec Su2, Sv2;
                partials(s.get(), uv[0], uv[1], Su2, Sv2);
                double I[3];
                for (int i = 0; i < 3; ++i)
                    I[i] = duv[0] * Su2[i] + duv[1] * Sv2[i];
                EXPECT_GT(dot(I, T), 0.0) << c.name;
            }
        }
    }
}

TEST(PullbackPandT, NearTheSpherePolesPointsAndTangentsMapForward)
{
    SurfacePtr s = closed_sphere();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> fu(0.0, 1.0), ang(0, 2 * M_PI);
    for (double v : {1e-4, 3e-3, 1 - 3e-3, 1 - 1e-4})
        for (int k = 0; k < 10; ++k) {
            const double u = fu(rng);
            const Vec P = at(s.get(), u, v);
            Vec Su, Sv;
            partials(s.get(), u, v, Su, Sv);
            const double a = ang(rng);
            double T[3];
            for (int i = 0; i < 3; ++i)
                T[i] = std::cos(a) * Su[i] / norm(Su) + std::sin(a) * Sv[i] / norm(Sv);
            double uv[2] = {0.5, 0.5}, duv[2];
            ASSERT_EQ(rma_pullback_P_and_T(P.data(), T, s.get(), 0, uv, duv), 0) << v << " " << k;
            EXPECT_LT(srftest::dist(at(s.get(), uv[0], uv[1]), P), 1e-7) << v << " " << k;
            EXPECT_LT(image_angle(s.get(), uv, duv, T), 1e-5) << v << " " << k;
        }
}

TEST(PullbackPandT, OffSurfacePointUsesTheOffsetSurface)
{
    // A point 0.5 outside the unit cylinder: its u is the one of its radial
    // projection, and a tangent of the offset circle (radius 1.5) there maps
    // onto a pure u direction.
    SurfacePtr s = closed_cylinder();
    const double a = 0.9;
    const double P[3] = {1.5 * std::cos(a), 1.5 * std::sin(a), 0.4};
    const double T[3] = {-std::sin(a), std::cos(a), 0.0};
    double uv[2] = {0, 0}, duv[2];
    ASSERT_EQ(rma_pullback_P_and_T(P, T, s.get(), 0, uv, duv), 0);
    const Vec S = at(s.get(), uv[0], uv[1]);
    EXPECT_NEAR(S[0], std::cos(a), 1e-7);
    EXPECT_NEAR(S[1], std::sin(a), 1e-7);
    EXPECT_NEAR(S[2], 0.4, 1e-7);
    EXPECT_NEAR(std::fabs(duv[1]), 0.0, 1e-9);
    EXPECT_GT(duv[0], 0.0);
    // A tangent with a rise: on the offset the u partial is 1.5 times longer,
    // so the parameter direction leans more towards v than on the surface.
    const double T2[3] = {-std::sin(a), std::cos(a), 1.0};
    double duv_on[2], uv_on[2] = {uv[0], uv[1]};
    ASSERT_EQ(rma_pullback_P_and_T(P, T2, s.get(), -1, uv, duv), 0);
    ASSERT_EQ(rma_pullback_P_and_T(S.data(), T2, s.get(), -1, uv_on, duv_on), 0);
    Vec Su, Sv;
    partials(s.get(), uv[0], uv[1], Su, Sv);
    // Expected ratios dv/du: |Su| / 1 on the surface, 1.5 |Su| off it.
    EXPECT_NEAR(duv_on[1] / duv_on[0], norm(Su) / norm(Sv), 1e-5);
    EXPECT_NEAR(duv[1] / duv[0], norm(Su) * 1.5 / norm(Sv), 1e-5);
}

TEST(PullbackPandT, TangentAlongTheNormalGivesNoDirection)
{
    // Exactly along the normal (the partials there have exact zeros in the
    // normal's direction): no direction, -3.
    SurfacePtr pl = anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0});
    const double P[3] = {0.7, 0.4, 0.25}, T[3] = {0, 0, -3};
    double uv[2] = {0, 0}, duv[2];
    EXPECT_EQ(rma_pullback_P_and_T(P, T, pl.get(), 0, uv, duv), -3);
    EXPECT_NEAR(uv[0], 0.35, 1e-9);
    EXPECT_NEAR(uv[1], 0.4, 1e-9);
    SurfacePtr s = closed_cylinder();
    const double Q[3] = {1, 0, 0.5}, R[3] = {1, 0, 0};
    EXPECT_EQ(rma_pullback_P_and_T(Q, R, s.get(), 0, uv, duv), -3);
    EXPECT_NEAR(uv[1], 0.5, 1e-9);
}

TEST(PullbackPandT, NegativeGuessKeepsTheCallersParameters)
{
    SurfacePtr s = closed_cylinder();
    // P far from the given (u, v): the parameters are still kept.
    const double P[3] = {-1, 0, 0.2}, T[3] = {0, 0, 1};
    double uv[2] = {0.1, 0.3}, duv[2];
    EXPECT_EQ(rma_pullback_P_and_T(P, T, s.get(), -1, uv, duv), 0);
    EXPECT_EQ(uv[0], 0.1);
    EXPECT_EQ(uv[1], 0.3);
    EXPECT_NEAR(duv[0], 0.0, 1e-12);
    EXPECT_NEAR(duv[1], 1.0, 1e-12);
}

TEST(PullbackPandT, PolesOfSphereAndCone)
{
    SurfacePtr sp = closed_sphere();
    const double T[3] = {1, 0, 0};
    double uv[2] = {0.3, 0.5}, duv[2] = {NAN, NAN};
    const double N[3] = {0, 0, 1}, S[3] = {0, 0, -1};
    EXPECT_EQ(rma_pullback_P_and_T(N, T, sp.get(), 0, uv, duv), 2);
    EXPECT_EQ(uv[1], 1.0);
    EXPECT_NEAR(std::hypot(duv[0], duv[1]), 1.0, 1e-12);
    uv[0] = 0.3;
    uv[1] = 0.5;
    EXPECT_EQ(rma_pullback_P_and_T(S, T, sp.get(), 0, uv, duv), 4);
    EXPECT_EQ(uv[1], 0.0);
    EXPECT_NEAR(std::hypot(duv[0], duv[1]), 1.0, 1e-12);
    // Near the pole but off it: a regular answer that maps forward.
    const double z = std::cos(1e-3);
    const double Q[3] = {std::sin(1e-3), 0, z};
    uv[0] = 0.3;
    uv[1] = 0.5;
    const double Tq[3] = {0, 1, 0};
    ASSERT_EQ(rma_pullback_P_and_T(Q, Tq, sp.get(), 0, uv, duv), 0);
    EXPECT_LT(srftest::dist(at(sp.get(), uv[0], uv[1]), Vec(Q, Q + 3)), 1e-7);
    EXPECT_LT(image_angle(sp.get(), uv, duv, Tq), 1e-5);

    // Cone with its apex at v = 0: a tangent running up a generator comes
    // out of the second derivatives as a pure v direction.
    SurfacePtr cone = anasrf::cone(0.0, 1.0);
    cone->polev = 1;
    cone->formu = 1;
    const double apex[3] = {0, 0, 0}, up[3] = {1, 0, 1};
    uv[0] = 0.4;
    uv[1] = 0.4;
    EXPECT_EQ(rma_pullback_P_and_T(apex, up, cone.get(), 0, uv, duv), 4);
    EXPECT_NEAR(uv[1], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(duv[1]), 1.0, 1e-9);
    // The caller's parameters at the apex: same pole code.
    uv[0] = 0.25;
    uv[1] = 0.0;
    EXPECT_EQ(rma_pullback_P_and_T(apex, up, cone.get(), -1, uv, duv), 4);
    EXPECT_EQ(uv[0], 0.25);
}

TEST(PullbackPandT, RefusesBadInput)
{
    SurfacePtr s = closed_cylinder();
    const double P[3] = {1, 0, 0.5}, T[3] = {0, 1, 0};
    const double bad[3] = {NAN, 0, 0}, inf[3] = {0, INFINITY, 0};
    double uv[2] = {0.1, 0.1}, duv[2];
    EXPECT_EQ(rma_pullback_P_and_T(P, T, nullptr, 0, uv, duv), -1);
    EXPECT_EQ(rma_pullback_P_and_T(bad, T, s.get(), 0, uv, duv), -1);
    EXPECT_EQ(rma_pullback_P_and_T(P, inf, s.get(), 0, uv, duv), -1);
    EXPECT_EQ(rma_pullback_P_and_T(nullptr, T, s.get(), 0, uv, duv), -1);
    EXPECT_EQ(rma_pullback_P_and_T(P, T, s.get(), 0, nullptr, duv), -1);
    double nan_uv[2] = {NAN, 0.2};
    EXPECT_EQ(rma_pullback_P_and_T(P, T, s.get(), -1, nan_uv, duv), -1);
    EXPECT_EQ(rma_pullback_P_and_T_guts(nullptr, P, T, 0, uv, duv), -1);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 0);
}

// A record carrying its own searches: the local one fails (or jumps out),
// the global one answers a fixed value.
struct Watch {
    rma_pullback_rec rec;
    int local_calls = 0, global_calls = 0;
    int formu_seen = -1;
    std::jmp_buf *escape = nullptr;
};

int watch_local(rma_pullback_rec *r, const double *, double *)
{
    Watch *w = reinterpret_cast<Watch *>(r);
    ++w->local_calls;
    w->formu_seen = r->srf->formu;
    if (w->escape)
        std::longjmp(*w->escape, 1);
    return 0;
}

int watch_global(rma_pullback_rec *r, const double *, double *uv)
{
    Watch *w = reinterpret_cast<Watch *>(r);
    ++w->global_calls;
    uv[0] = 0.125;
    uv[1] = 0.5;
    return 1;
}

TEST(PullbackPandT, CallerSearchesAndFormFlags)
{
    SurfacePtr s = closed_cylinder();
    s->formv = 2;
    Watch w;
    rma_pullback_record_init(&w.rec, s.get());
    EXPECT_EQ(w.rec.tol, KS_tol_dist);
    EXPECT_EQ(w.rec.crv, nullptr);
    EXPECT_EQ(w.rec.umin, 0.0);
    EXPECT_EQ(w.rec.umax, 1.0);
    EXPECT_EQ(w.rec.vmax, 1.0);
    w.rec.uv_clspt = watch_local;
    w.rec.xyz_clspt = watch_global;
    const Vec P = at(s.get(), 0.125, 0.5);
    const double T[3] = {0, 0, 1};
    double uv[2] = {0.3, 0.3}, duv[2];
    // Global only: the local search is never asked.
    EXPECT_EQ(rma_pullback_P_and_T_guts(&w.rec, P.data(), T, 0, uv, duv), 0);
    EXPECT_EQ(w.local_calls, 0);
    EXPECT_EQ(w.global_calls, 1);
    // Local first: it fails, the global search answers.
    EXPECT_EQ(rma_pullback_P_and_T_guts(&w.rec, P.data(), T, 1, uv, duv), 0);
    EXPECT_EQ(w.local_calls, 1);
    EXPECT_EQ(w.global_calls, 2);
    EXPECT_EQ(uv[0], 0.125);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 2);
    // A search that leaves by a long jump leaves the forms as they were.
    std::jmp_buf env;
    w.escape = &env;
    if (setjmp(env) == 0)
        rma_pullback_P_and_T_guts(&w.rec, P.data(), T, 1, uv, duv);
    EXPECT_EQ(w.local_calls, 2);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 2);
    // A search that throws: the exception passes, the forms stay.
    w.escape = nullptr;
    w.rec.uv_clspt = [](rma_pullback_rec *, const double *, double *) -> int {
        throw std::runtime_error("search abandoned");
    };
    EXPECT_THROW(rma_pullback_P_and_T_guts(&w.rec, P.data(), T, 1, uv, duv), std::runtime_error);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 2);
    // A global search that fails: -1.
    w.rec.xyz_clspt = nullptr;
    EXPECT_EQ(rma_pullback_P_and_T_guts(&w.rec, P.data(), T, 0, uv, duv), -1);
}

TEST(PullbackPandT, RefusedAllocationsFailCleanly)
{
    SurfacePtr s = bicubic(5);
    const Vec P = at(s.get(), 1.3, 2.1);
    Vec Su, Sv;
    partials(s.get(), 1.3, 2.1, Su, Sv);
    double ref_uv[2] = {0, 0}, ref_duv[2];
    ASSERT_EQ(rma_pullback_P_and_T(P.data(), Su.data(), s.get(), 0, ref_uv, ref_duv), 0);
    for (long k = 0; k < 200; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double uv[2] = {0, 0}, duv[2] = {0, 0};
        const int r = rma_pullback_P_and_T(P.data(), Su.data(), s.get(), 0, uv, duv);
        const long refused = mem.refusals();
        if (r == 0) {
            EXPECT_NEAR(uv[0], ref_uv[0], 1e-8) << k;
            EXPECT_NEAR(uv[1], ref_uv[1], 1e-8) << k;
        } else {
            EXPECT_LT(r, 0) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(s->formu, 0);
        if (refused == 0)
            break;
    }
}

// ------------------------------------------------------------------ seams

TEST(PullbackSeams, SeamFlagsOnClosedCylinder)
{
    SurfacePtr s = closed_cylinder();
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, s.get());
    struct Case {
        double u;
        int on, su;
        double other;
    } cases[] = {
        {0.0, 1, 1, 1.0},
        {1.0, 1, 2, 0.0},
        {5e-11, 1, 1, 1.0},  // within the knot tolerance
        {1e-7, 1, 1, 1.0},   // the surface point within 2 tol of the seam's
        {1 - 1e-7, 1, 2, 0.0},
        {1e-5, 0, 0, 0.0},   // 6e-5 away in space
        {0.5, 0, 0, 0.0},
    };
    for (const Case &c : cases) {
        const double uv[2] = {c.u, 0.3};
        double other[2] = {-5, -5};
        int su = -1, sv = -1;
        EXPECT_EQ(ks_q_seam_P(&rec, uv, other, &su, &sv), c.on) << c.u;
        EXPECT_EQ(su, c.su) << c.u;
        EXPECT_EQ(sv, 0);
        if (c.on) {
            EXPECT_EQ(other[0], c.other);
            EXPECT_EQ(other[1], 0.3);
        } else {
            EXPECT_EQ(other[0], -5.0);
        }
    }
    // Open in both directions: never on a seam.
    s->formu = 0;
    const double uv[2] = {0.0, 0.0};
    double other[2] = {-5, -5};
    EXPECT_EQ(ks_q_seam_P(&rec, uv, other, nullptr, nullptr), 0);
    EXPECT_EQ(other[0], -5.0);
}

TEST(PullbackSeams, SideCodesByDirectionOfTravel)
{
    SurfacePtr s = closed_cylinder();
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, s.get());
    struct Case {
        double u, du;
        int code;
    } cases[] = {
        {0.0, 0.5, 1}, {0.0, -0.5, 2}, {0.0, 0.005, 3}, {0.0, -0.005, 3},
        {1.0, 0.5, 2}, {1.0, -0.5, 1}, {1.0, 0.0, 3},   {0.5, 0.5, 0},
    };
    for (const Case &c : cases) {
        const double uv[2] = {c.u, 0.5};
        const double duv[2] = {c.du, std::sqrt(1 - c.du * c.du)};
        int su = -1, sv = -1;
        EXPECT_EQ(ks_q_seam_P_and_T(&rec, uv, duv, &su, &sv), c.code ? 1 : 0) << c.u << " " << c.du;
        EXPECT_EQ(su, c.code) << c.u << " " << c.du;
        EXPECT_EQ(sv, 0);
    }
    rma_pullback_rec none;
    rma_pullback_record_init(&none, nullptr);
    const double uv[2] = {0, 0}, duv[2] = {1, 0};
    EXPECT_EQ(ks_q_seam_P_and_T(&none, uv, duv, nullptr, nullptr), -1);
}

TEST(PullbackSeams, SnapNearEdgeWithoutGeometricTest)
{
    SurfacePtr s = bicubic(2);
    // P far away: a parameter 1e-9 from the edge still goes onto it.
    const double far[3] = {100, 100, 100};
    double uv[2] = {1e-9, 1.5};
    int pole = -1;
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, far, uv, 1, 1, &pole), 1);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 1.5);
    EXPECT_EQ(pole, 0);
    double uv2[2] = {1.5, 3 - 1e-9};
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, far, uv2, 1, 0, &pole), 0);
    EXPECT_EQ(uv2[1], 3 - 1e-9);
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, far, uv2, 0, 1, &pole), 1);
    EXPECT_EQ(uv2[1], 3.0);
}

TEST(PullbackSeams, SnapByDistanceOfThePoint)
{
    SurfacePtr s = bicubic(2);
    const Vec A = at(s.get(), 0.0, 1.2);
    double uv[2] = {1e-4, 1.2};
    // The 3-D point on the edge: snapped.
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, A.data(), uv, 1, 1, nullptr), 1);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 1.2);
    // The point where the parameters are: too far from the edge.
    const Vec Q = at(s.get(), 1e-4, 1.2);
    double uv2[2] = {1e-4, 1.2};
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, Q.data(), uv2, 1, 1, nullptr), 0);
    EXPECT_EQ(uv2[0], 1e-4);
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), 1.0, 0, Q.data(), uv2, 1, 1, nullptr), 1);
    EXPECT_EQ(uv2[0], 0.0);
    const double bad[3] = {NAN, 0, 0};
    double uv3[2] = {1e-9, 1.2};
    EXPECT_EQ(rma_snap_uv_to_edge(s.get(), KS_tol_dist, 0, bad, uv3, 1, 1, nullptr), 0);
    EXPECT_EQ(uv3[0], 1e-9);
}

TEST(PullbackSeams, NearlyClosedOpenSurfaceShrinksTheTolerance)
{
    // A strip 5e-6 wide in x over u, flagged open: its u edges lie closer
    // than ten tolerances, so a point must lie within a tenth of their
    // distance (5e-7) of one to snap.
    const double w = 5e-6;
    SurfacePtr thin = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, w, 0, 0, 0, 1, 0, w, 1, 0});
    const Vec P = at(thin.get(), 0.15, 0.5); // 7.5e-7 from the u-minimum edge
    double uv[2] = {0.15, 0.5};
    EXPECT_EQ(rma_snap_uv_to_edge(thin.get(), KS_tol_dist, 0, P.data(), uv, 1, 0, nullptr), 0);
    EXPECT_EQ(uv[0], 0.15);
    const Vec Q = at(thin.get(), 0.05, 0.5); // 2.5e-7 away
    double uv2[2] = {0.05, 0.5};
    EXPECT_EQ(rma_snap_uv_to_edge(thin.get(), KS_tol_dist, 0, Q.data(), uv2, 1, 0, nullptr), 1);
    EXPECT_EQ(uv2[0], 0.0);
    // The same distance on a wide strip snaps with the full tolerance.
    SurfacePtr wide = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    const double R[3] = {7.5e-7, 0.5, 0};
    double uv3[2] = {7.5e-7, 0.5};
    EXPECT_EQ(rma_snap_uv_to_edge(wide.get(), KS_tol_dist, 0, R, uv3, 1, 0, nullptr), 1);
    EXPECT_EQ(uv3[0], 0.0);
}

TEST(PullbackSeams, CornerOnSingularEdgeSnapsOnlyThatEdge)
{
    // A fan: the u-minimum edge collapses to the origin.
    SurfacePtr fan = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0});
    fan->poleu = 1;
    const double O[3] = {0, 0, 0};
    double uv[2] = {1e-9, 1e-9};
    int pole = -1;
    EXPECT_EQ(rma_snap_uv_to_edge(fan.get(), KS_tol_dist, 0, O, uv, 1, 1, &pole), 1);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 1e-9);
    EXPECT_EQ(pole, 1);
    // Without the pole flag both coordinates go onto the corner.
    fan->poleu = 0;
    double uv2[2] = {1e-9, 1e-9};
    EXPECT_EQ(rma_snap_uv_to_edge(fan.get(), KS_tol_dist, 0, O, uv2, 1, 1, &pole), 1);
    EXPECT_EQ(uv2[0], 0.0);
    EXPECT_EQ(uv2[1], 0.0);
    EXPECT_EQ(pole, 0);
    // The sphere's north pole edge reports 2.
    SurfacePtr sp = closed_sphere();
    const double N[3] = {0, 0, 1};
    double uv3[2] = {0.3, 1 - 1e-9};
    EXPECT_EQ(rma_snap_uv_to_edge(sp.get(), KS_tol_dist, 0, N, uv3, 1, 1, &pole), 1);
    EXPECT_EQ(uv3[1], 1.0);
    EXPECT_EQ(pole, 2);
}

TEST(PullbackSeams, CurveStartingOnTheSeamTakesItsSide)
{
    SurfacePtr s = closed_cylinder();
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, s.get());
    // Leaving (1, 0, 0.5) towards negative y: into u near the domain end.
    SplinePtr down(make_spline(3, 1, {0, 1}, {{1, 0, 0.5}, {1, -0.2, 0.5}}));
    rec.crv = down.get();
    double uv[2] = {0.0, 0.5};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv), 1);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], 0.5);
    // Already on the proper side: unchanged.
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv), 0);
    EXPECT_EQ(uv[0], 1.0);
    // Towards positive y: u stays at the domain start.
    SplinePtr up(make_spline(3, 1, {0, 1}, {{1, 0, 0.5}, {1, 0.2, 0.5}}));
    rec.crv = up.get();
    double uv2[2] = {1.0, 0.5};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv2), 1);
    EXPECT_EQ(uv2[0], 0.0);
    // The end of a curve arriving at the seam from positive y.
    SplinePtr in(make_spline(3, 1, {0, 1}, {{1, 0.2, 0.5}, {1, 0, 0.5}}));
    rec.crv = in.get();
    double uv3[2] = {1.0, 0.5};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 0, 0.0, 1.0, uv3), 1);
    EXPECT_EQ(uv3[0], 0.0);
    // A probe that lands on a domain edge is taken again further in: a
    // curve along the seam for its first tenth, then turning to negative y.
    SplinePtr along(make_spline(3, 1, {0, 0.05, 1}, {{1, 0, 0.2}, {1, 0, 0.3}, {1, -0.5, 0.3}}));
    rec.crv = along.get();
    double uv6[2] = {0.0, 0.2};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv6), 1);
    EXPECT_EQ(uv6[0], 1.0);
    // Off the seam, or without curve: nothing to do.
    double uv4[2] = {0.4, 0.5};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv4), 0);
    rec.crv = nullptr;
    double uv5[2] = {0.0, 0.5};
    EXPECT_EQ(cwm_ensure_uv_on_proper_seam(&rec, 1, 0.0, 1.0, uv5), 0);
    EXPECT_EQ(uv5[0], 0.0);
}

} // namespace
