// Signed areas of planar curves, natural-edge coverage of trimming edges,
// third-order surface evaluation, 3-D directions in parameter terms and
// vector rotation, each against a closed-form truth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "extensions/direction_to_parameters.h"
#include "extensions/natural_edge_query.h"
#include "extensions/signed_area.h"
#include "extensions/third_order_surface_eval.h"
#include "extensions/vector_rotation.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "query/integrals/mass_properties.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"
#include "vec3.h"

namespace {

// ------------------------------------------------------------ signed areas

// The full circle of radius r about (cx, cy), counter-clockwise about +z
// when ccw, in dim 2 or 3 (z = 0).
ks_spline *circle(double r, bool ccw, int dim, double cx = 0.0, double cy = 0.0)
{
    const double s = ccw ? 1.0 : -1.0;
    const double P0[3] = {cx + r, cy, 0}, P1[3] = {cx, cy + s * r, 0}, P2[3] = {cx - r, cy, 0};
    int err = 0;
    return ks_bs_cir_3pt(P0, P1, P2, dim, &err);
}

TEST(SignedArea, CircleBothWaysIsPlusMinusPiRSquared)
{
    const double N[3] = {0, 0, 1};
    for (int dim : {2, 3})
        for (double r : {0.5, 3.0}) {
            for (bool ccw : {true, false}) {
                ks_spline *bs = circle(r, ccw, dim, 2.0, -1.0);
                ASSERT_NE(bs, nullptr);
                double area = 7.0, magnitude = 0.0;
                int nfail = 9, nf2 = 9;
                ks_signed_area_crv(bs, const_cast<double *>(N), 1e-9, &area, &nfail);
                EXPECT_EQ(nfail, 0);
                EXPECT_NEAR(area, (ccw ? 1.0 : -1.0) * M_PI * r * r, 1e-7) << dim << " " << r;
                // The same spline as a curve, and the unsigned kernel measure.
                ks_curve *crv = curve_of_spline(bs);
                ASSERT_NE(crv, nullptr);
                double area_c = 0.0;
                ks_signed_area_crv_mid(const_cast<double *>(N), 1e-9, &nfail, &area_c, crv);
                EXPECT_NEAR(area_c, area, 1e-9);
                ks_area_crv(crv, N, 1e-9, &magnitude, &nf2);
                EXPECT_NEAR(magnitude, std::fabs(area), 1e-9);
                ks_db_crv(&crv);
            }
        }
}

TEST(SignedArea, NormalSideDecidesTheSignIn3D)
{
    ks_spline *bs = circle(1.0, true, 3);
    double down[3] = {0, 0, -1}, area = 0.0;
    int nfail = 0;
    ks_signed_area_crv(bs, down, 1e-9, &area, &nfail);
    EXPECT_NEAR(area, -M_PI, 1e-7);
    ks_db_bs(&bs);
}

TEST(SignedArea, SquarePolylineIsExact)
{
    // Clockwise square 2 x 3 as a degree-1 curve: exactly -6.
    ks_spline *bs = make_spline(2, 1, {0, 1, 2, 3, 4}, {{0, 0}, {0, 3}, {2, 3}, {2, 0}, {0, 0}});
    double area = 0.0;
    int nfail = 0;
    ks_signed_area_crv(bs, nullptr, 1e-9, &area, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(area, -6.0, 1e-12);
    ks_db_bs(&bs);
}

TEST(SignedArea, SplineInARingIsMeasuredAloneAndKeepsItsLinks)
{
    // Two halves of the unit square's outline in one curve: the first half
    // alone sweeps about the centre of its own box.
    ks_spline *a = make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {1, 1}});
    ks_spline *b = make_spline(2, 1, {2, 3, 4}, {{1, 1}, {0, 1}, {0, 0}});
    a->next = a->prev = b;
    b->next = b->prev = a;
    double area = 0.0;
    int nfail = 0;
    ks_signed_area_crv(a, nullptr, 1e-9, &area, &nfail);
    // Triangle (0,0) (1,0) (1,1) closed through the box centre (0.5, 0.5):
    // the swept area of the open path about the centre.
    const double M[2] = {0.5, 0.5};
    const double P[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    double expect = 0.0;
    for (int i = 0; i < 2; ++i)
        expect += 0.5 * ((P[i][0] - M[0]) * (P[i + 1][1] - M[1]) - (P[i][1] - M[1]) * (P[i + 1][0] - M[0]));
    EXPECT_NEAR(area, expect, 1e-12);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->prev, b);
    a->next = a->prev = a;
    b->next = b->prev = b;
    ks_db_bs(&a);
    ks_db_bs(&b);
}

TEST(SignedArea, RefusedInputsGiveZero)
{
    double area = 5.0;
    int nfail = 5;
    ks_signed_area_crv(nullptr, nullptr, 1e-9, &area, &nfail);
    EXPECT_EQ(area, 0.0);
    EXPECT_EQ(nfail, 0);
    // Not a curve.
    SurfacePtr s = srftest::unit_grid(1, 1);
    ks_signed_area_crv(s.get(), nullptr, 1e-9, &area, &nfail);
    EXPECT_EQ(area, 0.0);
    EXPECT_EQ(nfail, 1);
    // A 3-D circle without its normal, a NaN control point.
    ks_spline *bs = circle(1.0, true, 3);
    ks_signed_area_crv(bs, nullptr, 1e-9, &area, &nfail);
    EXPECT_EQ(area, 0.0);
    EXPECT_GE(nfail, 1);
    ks_db_bs(&bs);
    bs = make_spline(2, 1, {0, 1, 2}, {{0, 0}, {NAN, 0}, {1, 1}});
    ks_signed_area_crv(bs, nullptr, 1e-9, &area, &nfail);
    EXPECT_EQ(area, 0.0);
    EXPECT_GE(nfail, 1);
    ks_db_bs(&bs);
    // Null outputs are left alone without harm.
    bs = circle(1.0, true, 2);
    ks_signed_area_crv(bs, nullptr, 1e-9, nullptr, &nfail);
    ks_signed_area_crv(bs, nullptr, 1e-9, &area, nullptr);
    ks_db_bs(&bs);
}

TEST(SignedArea, RefusedBoxMemoryIsReported)
{
    ks_spline *bs = circle(1.0, true, 2);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        double area = 3.0;
        int nfail = 0;
        ks_signed_area_crv(bs, nullptr, 1e-9, &area, &nfail);
        EXPECT_EQ(area, 0.0);
        EXPECT_EQ(nfail, 1);
        mem.refuse_allocations(false);
        EXPECT_EQ(mem.live(), 0u);
    }
    ks_db_bs(&bs);
}

// ------------------------------------------------------- natural edges

TEST(NaturalEdge, WholeSidesAndPartsOfSides)
{
    // The unit square's own loop: each edge covers its side.
    ks_face *sq = topotest::polygon_face(topotest::unit_square_ccw());
    std::vector<ks_tedge *> e = topotest::edges_of(sq);
    ASSERT_EQ(e.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ks_q_te_nat(e[static_cast<size_t>(i)]), i);
    topotest::free_hand_face(sq);

    // The left half of the square on the whole plane: the bottom and top
    // edges cover half their sides, the middle edge none, the left one all.
    ks_face *half = topotest::polygon_face({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}});
    e = topotest::edges_of(half);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(ks_q_te_nat(e[0]), -1);
    EXPECT_EQ(ks_q_te_nat(e[1]), -1);
    EXPECT_EQ(ks_q_te_nat(e[2]), -1);
    EXPECT_EQ(ks_q_te_nat(e[3]), 3);
    topotest::free_hand_face(half);

    // A domain larger than the loop: no edge reaches the domain's sides.
    ks_face *inner = topotest::polygon_face(topotest::unit_square_ccw(), 0, -1, 2, -1, 2);
    for (ks_tedge *te : topotest::edges_of(inner))
        EXPECT_EQ(ks_q_te_nat(te), -1);
    topotest::free_hand_face(inner);
}

TEST(NaturalEdge, EdgesWithoutSurfaceOrPcurve)
{
    EXPECT_EQ(ks_q_te_nat(nullptr), -1);
    ks_tedge *lone = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    EXPECT_EQ(ks_q_te_nat(lone), -1); // no loop, face or surface
    ks_db_te(&lone);
    ks_tedge *bare = topotest::tedge(nullptr, nullptr);
    ks_face *f = topotest::hand_face(topotest::plane(), 0, bare);
    EXPECT_EQ(ks_q_te_nat(bare), -1);
    topotest::free_hand_face(f);
}

// ------------------------------------------------ third-order evaluation

// S(u, v) = (u, v, u^3 v^2 + u v - 2 v^3) as a bicubic Bezier patch on
// [0, 1]^2: the Bernstein coefficients of u^k are C(i, k) / C(3, k).
double bern_coef(int i, int k)
{
    static const double C[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    return C[i][k] / C[3][k];
}

SurfacePtr cubic_patch()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double z = bern_coef(i, 3) * bern_coef(j, 2) + bern_coef(i, 1) * bern_coef(j, 1) -
                             2.0 * bern_coef(i, 0) * bern_coef(j, 3);
            pts.insert(pts.end(), {bern_coef(i, 1), bern_coef(j, 1), z});
        }
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

// The exact partials of cubic_patch's z.
std::vector<double> z_partials(double u, double v)
{
    return {u * u * u * v * v + u * v - 2 * v * v * v, // P
            3 * u * u * v * v + v,                      // Su
            2 * u * u * u * v + u - 6 * v * v,          // Sv
            6 * u * v * v,                              // Suu
            6 * u * u * v + 1,                          // Suv
            2 * u * u * u - 12 * v,                     // Svv
            6 * v * v,                                  // Suuu
            12 * u * v,                                 // Suuv
            6 * u * u,                                  // Suvv
            -12.0};                                     // Svvv
}

TEST(ThirdOrderEval, MatchesThePolynomialsPartials)
{
    SurfacePtr s = cubic_patch();
    const double xy[10][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0},
                              {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (double u : {0.0, 0.3, 0.75})
        for (double v : {0.1, 0.5, 1.0}) {
            double out[10][3];
            EXPECT_GE(ks_eval2_3(u, v, s.get(), out[0], out[1], out[2], out[3], out[4], out[5],
                                 out[6], out[7], out[8], out[9]),
                      0);
            const std::vector<double> z = z_partials(u, v);
            for (int k = 0; k < 10; ++k) {
                const double x = k == 0 ? u : xy[k][0], y = k == 0 ? v : xy[k][1];
                EXPECT_NEAR(out[k][0], x, 1e-12) << k;
                EXPECT_NEAR(out[k][1], y, 1e-12) << k;
                EXPECT_NEAR(out[k][2], z[static_cast<size_t>(k)], 1e-10) << k << " " << u << " " << v;
            }
        }
}

TEST(ThirdOrderEval, NullOutputsAreSkippedAndBadObjectsRefused)
{
    SurfacePtr s = cubic_patch();
    double Suuv[3] = {9, 9, 9}, Svvv[3] = {9, 9, 9};
    EXPECT_GE(ks_eval2_3(0.5, 0.5, s.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, Suuv, nullptr, Svvv),
              0);
    EXPECT_NEAR(Suuv[2], 12 * 0.25, 1e-10);
    EXPECT_NEAR(Svvv[2], -12.0, 1e-10);
    double P[3];
    EXPECT_LT(ks_eval2_3(0.5, 0.5, nullptr, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr),
              0);
    ks_spline *bs = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_LT(ks_eval2_3(0.5, 0.5, bs, P, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr),
              0);
    ks_db_bs(&bs);
}

// ------------------------------------------------ directions to parameters

TEST(DirectionToParameters, StretchedPlane)
{
    // S(u, v) = (2u, v, 0).
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0});
    struct Case {
        double V[3], du, dv;
    } cases[] = {
        {{2, 0, 0}, 1.0, 0.0},
        {{0, 3, 0}, 0.0, 3.0},
        {{4, -1, 0}, 2.0, -1.0},
        {{2, 0, 5}, 1.0, 0.0}, // the normal part is dropped
        {{0, 0, 1}, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        double duv[2] = {7, 7};
        EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(s.get(), const_cast<double *>(c.V), 0.3, 0.6, duv), 1);
        EXPECT_NEAR(duv[0], c.du, 1e-14);
        EXPECT_NEAR(duv[1], c.dv, 1e-14);
    }
}

TEST(DirectionToParameters, CurvedSurfaceRecoversTangentCoefficients)
{
    // V = a Su + b Sv + c N comes back as (a, b) on the cubic patch.
    SurfacePtr s = cubic_patch();
    for (double u : {0.2, 0.9})
        for (double v : {0.1, 0.7}) {
            const std::vector<double> z = z_partials(u, v);
            const vec3::V3 Su = {1, 0, z[1]}, Sv = {0, 1, z[2]};
            const vec3::V3 N = vec3::unit(vec3::cross(Su, Sv));
            const double a = -1.5, b = 0.25, c = 4.0;
            double V[3];
            for (int i = 0; i < 3; ++i)
                V[i] = a * Su[static_cast<size_t>(i)] + b * Sv[static_cast<size_t>(i)] + c * N[static_cast<size_t>(i)];
            double duv[2];
            ASSERT_EQ(ks_srf_dV_map_duv_not_unitized(s.get(), V, u, v, duv), 1);
            EXPECT_NEAR(duv[0], a, 1e-10);
            EXPECT_NEAR(duv[1], b, 1e-10);
        }
}

TEST(DirectionToParameters, SingularAndRefusedInputs)
{
    // Every column of the grid at one point: Su = 0 everywhere.
    SurfacePtr flat_u = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});
    SurfacePtr plane = srftest::unit_grid(1, 1);
    double V[3] = {1, 1, 0}, duv[2] = {5, 5};
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(flat_u.get(), V, 0.5, 0.5, duv), 0);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
    double bad[3] = {NAN, 0, 0};
    duv[0] = duv[1] = 5;
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(plane.get(), bad, 0.5, 0.5, duv), 0);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(plane.get(), V, INFINITY, 0.5, duv), 0);
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(nullptr, V, 0.5, 0.5, duv), 0);
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(plane.get(), nullptr, 0.5, 0.5, duv), 0);
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(plane.get(), V, 0.5, 0.5, nullptr), 0);
    // A component that would reach 1e10 counts as singular.
    double huge[3] = {1e11, 0, 0};
    EXPECT_EQ(ks_srf_dV_map_duv_not_unitized(plane.get(), huge, 0.5, 0.5, duv), 0);
}

// ------------------------------------------------------------- rotation

// Rodrigues' formula, computed plainly.
vec3::V3 rodrigues(const vec3::V3 &V, const vec3::V3 &A, double t)
{
    const vec3::V3 AxV = vec3::cross(A, V);
    const double d = vec3::dot(A, V);
    vec3::V3 out(3);
    for (size_t i = 0; i < 3; ++i)
        out[i] = V[i] * std::cos(t) + AxV[i] * std::sin(t) + A[i] * d * (1 - std::cos(t));
    return out;
}

TEST(VectorRotation, AgainstRodrigues)
{
    struct Case {
        vec3::V3 V, A;
        double angle;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}, M_PI_2},
        {{0, 1, 0}, {1, 0, 0}, M_PI_2},
        {{0, 0, 1}, {0, 1, 0}, M_PI_2},
        {{1, 2, 3}, vec3::unit({1, 1, 1}), 2.0},
        {{-4, 0.5, 2}, vec3::unit({0.3, -0.2, 0.9}), -0.7},
        {{2, 2, 2}, vec3::unit({1, 1, 1}), 1.1}, // along the axis
        {{1, -1, 0}, vec3::unit({0.1, 0.6, -0.4}), 7.0},
    };
    for (const Case &c : cases) {
        double V[3] = {c.V[0], c.V[1], c.V[2]}, A[3] = {c.A[0], c.A[1], c.A[2]}, out[3];
        EXPECT_EQ(ks_V_rotate_3d(V, c.angle, A, out), out);
        const vec3::V3 expect = rodrigues(c.V, c.A, c.angle);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], expect[i], 1e-14) << c.angle;
    }
    // (1, 0, 0) about z by pi/2 is (0, 1, 0); in place.
    double V[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    ks_V_rotate_3d(V, M_PI_2, Z, V);
    EXPECT_NEAR(V[0], 0.0, 1e-15);
    EXPECT_NEAR(V[1], 1.0, 1e-15);
    EXPECT_NEAR(V[2], 0.0, 1e-15);
}

TEST(VectorRotation, DegenerateAxisLeavesTheVector)
{
    double V[3] = {1, 2, 3}, A[3] = {0, 0, 0}, out[3] = {9, 9, 9};
    ks_V_rotate_3d(V, 1.0, A, out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], 3.0);
    EXPECT_EQ(ks_V_rotate_3d(nullptr, 1.0, A, out), out);
    EXPECT_EQ(ks_V_rotate_3d(V, 1.0, nullptr, out), out);
}

} // namespace
