// Curve derivatives carried onto a surface (against exact polynomial
// derivatives), copies of closed one-span surfaces with a middle knot
// (against independent evaluation), and ruled surfaces between a spline and
// its parallel offset (against the offset's geometric definition).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "extensions/closed_single_span.h"
#include "extensions/curve_derivatives_on_surface.h"
#include "extensions/parallel_ruled_surface.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "vec3.h"

namespace {

// ------------------------------------------------------------ polynomials

// Coefficients from the constant term up.
using Poly = std::vector<double>;

Poly mul(const Poly &a, const Poly &b)
{
    Poly out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            out[i + j] += a[i] * b[j];
    return out;
}

Poly add(const Poly &a, const Poly &b, double s = 1.0)
{
    Poly out(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        out[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i)
        out[i] += s * b[i];
    return out;
}

Poly pw(const Poly &a, int k)
{
    Poly out{1.0};
    for (int i = 0; i < k; ++i)
        out = mul(out, a);
    return out;
}

// The k-th derivative at t.
double deriv(Poly p, int k, double t)
{
    for (int d = 0; d < k; ++d) {
        Poly q;
        for (size_t i = 1; i < p.size(); ++i)
            q.push_back(static_cast<double>(i) * p[i]);
        p = q.empty() ? Poly{0.0} : q;
    }
    double v = 0.0;
    for (size_t i = p.size(); i-- > 0;)
        v = v * t + p[i];
    return v;
}

// The bicubic patch S(u, v) = (u, v, u^3 v^2 + u v - 2 v^3) on [0, 1]^2.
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

// The uv curve u = 0.2 + 0.5 t, v = 0.3 + 0.2 t + 0.3 t^2 on [0, 1] as a
// quadratic Bezier, and the exact coordinates of its image on cubic_patch.
const Poly kU = {0.2, 0.5}, kV = {0.3, 0.2, 0.3};

ks_spline *uv_curve()
{
    // Bernstein coefficients of the quadratic polynomials.
    return make_spline(2, 2, {0, 0, 1, 1}, {{0.2, 0.3}, {0.45, 0.4}, {0.7, 0.8}});
}

std::vector<Poly> image()
{
    const Poly z = add(add(mul(pw(kU, 3), pw(kV, 2)), mul(kU, kV)), pw(kV, 3), -2.0);
    return {kU, kV, z};
}

TEST(CurveDerivativesOnSurface, ChainRuleOfACurveOnTheSurface)
{
    SurfacePtr s = cubic_patch();
    ks_spline *q = uv_curve();
    const std::vector<Poly> C = image();
    for (int keep_foot : {1, 0})
        for (double t : {0.0, 0.35, 0.8}) {
            double P[3], D[3][3];
            for (int c = 0; c < 3; ++c) {
                P[c] = deriv(C[static_cast<size_t>(c)], 0, t);
                for (int k = 0; k < 3; ++k)
                    D[k][c] = deriv(C[static_cast<size_t>(c)], k + 1, t);
            }
            double S[3], E[3][3], u = -1, v = -1;
            ASSERT_EQ(ks_crv_derivs_to_srf(3, 2, P, D[0], D[1], D[2], s.get(), q, keep_foot, S, E[0],
                                           E[1], E[2], &u, &v),
                      1)
                << t;
            EXPECT_NEAR(u, deriv(kU, 0, t), 1e-7);
            EXPECT_NEAR(v, deriv(kV, 0, t), 1e-7);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(S[c], P[c], 1e-7);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(E[k][c], D[k][c], 1e-6) << "order " << k + 1 << " t " << t;
            }
        }
    ks_db_bs(&q);
}

TEST(CurveDerivativesOnSurface, LowerOrdersStopEarly)
{
    SurfacePtr s = cubic_patch();
    const std::vector<Poly> C = image();
    const double t = 0.5;
    double P[3], D1[3], D2[3];
    for (int c = 0; c < 3; ++c) {
        P[c] = deriv(C[static_cast<size_t>(c)], 0, t);
        D1[c] = deriv(C[static_cast<size_t>(c)], 1, t);
        D2[c] = deriv(C[static_cast<size_t>(c)], 2, t);
    }
    double S[3], E1[3], E2[3] = {9, 9, 9}, E3[3] = {9, 9, 9}, u, v;
    ASSERT_EQ(ks_crv_derivs_to_srf(2, 2, P, D1, D2, nullptr, s.get(), nullptr, 1, S, E1, E2, E3, &u, &v), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(E1[c], D1[c], 1e-6);
        EXPECT_NEAR(E2[c], D2[c], 1e-6);
        EXPECT_EQ(E3[c], 9.0); // order 2 leaves the third alone
    }
    // Order 0 without derivatives: the foot and the point only.
    ASSERT_EQ(ks_crv_derivs_to_srf(0, 2, P, nullptr, nullptr, nullptr, s.get(), nullptr, 1, S, nullptr,
                                   nullptr, nullptr, &u, &v),
              1);
    EXPECT_NEAR(u, 0.45, 1e-7);
    EXPECT_NEAR(S[2], P[2], 1e-7);
}

TEST(CurveDerivativesOnSurface, FixedDirectionsKeepOneParameter)
{
    // The plane (u, v, 0): with fix 1 (along v only) E1 is D1's component
    // along Sv; with fix 0 along Su; otherwise its projection on the plane.
    SurfacePtr s = srftest::unit_grid(1, 1);
    double P[3] = {0.3, 0.4, 0.0}, D1[3] = {0.2, 1.5, 0.7}, D2[3] = {-1.0, 2.0, 3.0};
    struct Case {
        int fix;
        double E1[3], E2[3];
    } cases[] = {
        {1, {0, 1.5, 0}, {0, 2.0, 0}},
        {0, {0.2, 0, 0}, {-1.0, 0, 0}},
        {2, {0.2, 1.5, 0}, {-1.0, 2.0, 0}},
    };
    for (const Case &c : cases) {
        double S[3], E1[3], E2[3], u, v;
        ASSERT_EQ(ks_crv_derivs_to_srf(2, c.fix, P, D1, D2, nullptr, s.get(), nullptr, 1, S, E1, E2,
                                       nullptr, &u, &v),
                  1);
        EXPECT_NEAR(u, 0.3, 1e-9);
        EXPECT_NEAR(v, 0.4, 1e-9);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(E1[i], c.E1[i], 1e-12) << c.fix;
            EXPECT_NEAR(E2[i], c.E2[i], 1e-12) << c.fix;
        }
    }
}

TEST(CurveDerivativesOnSurface, FootSlidesAlongTheUvCurve)
{
    // P lies above the plane's line v = 0.5 from (0, 0.5) to (1, 0.5) and
    // off it in u; the foot of P is (0.7, 0.9) but the uv curve is the line,
    // so with keep_foot 0 the foot ends on the line at u = 0.7.
    SurfacePtr s = srftest::unit_grid(1, 1);
    ks_spline *q = make_spline(2, 1, {0, 1}, {{0, 0.5}, {1, 0.5}});
    double P[3] = {0.7, 0.9, 0.2}, D1[3] = {1, 0, 0}, S[3], E1[3], u, v;
    ASSERT_EQ(ks_crv_derivs_to_srf(1, 2, P, D1, nullptr, nullptr, s.get(), q, 1, S, E1, nullptr, nullptr, &u, &v), 1);
    EXPECT_NEAR(v, 0.9, 1e-9);
    ASSERT_EQ(ks_crv_derivs_to_srf(1, 2, P, D1, nullptr, nullptr, s.get(), q, 0, S, E1, nullptr, nullptr, &u, &v), 1);
    EXPECT_NEAR(u, 0.7, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-12);
    EXPECT_NEAR(S[1], 0.5, 1e-12);
    ks_db_bs(&q);
}

TEST(CurveDerivativesOnSurface, RefusedAllocationsAnswerZeroOrTheSame)
{
    SurfacePtr s = cubic_patch();
    ks_spline *q = uv_curve();
    const std::vector<Poly> C = image();
    double P[3], D[3][3];
    for (int c = 0; c < 3; ++c) {
        P[c] = deriv(C[static_cast<size_t>(c)], 0, 0.35);
        for (int k = 0; k < 3; ++k)
            D[k][c] = deriv(C[static_cast<size_t>(c)], k + 1, 0.35);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double S[3], E[3][3], u = -1, v = -1;
        const int r = ks_crv_derivs_to_srf(3, 2, P, D[0], D[1], D[2], s.get(), q, 0, S, E[0], E[1], E[2], &u, &v);
        const bool refused = mem.refusals() > 0;
        if (r == 1) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(E[2][c], D[2][c], 1e-6) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
    }
    ks_db_bs(&q);
}

TEST(CurveDerivativesOnSurface, RefusedInputs)
{
    SurfacePtr s = srftest::unit_grid(1, 1);
    SurfacePtr line = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});
    double P[3] = {0.3, 0.4, 0.0}, D[3] = {1, 1, 0}, S[3], E[3], u, v;
    double nan3[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_crv_derivs_to_srf(-1, 2, P, D, D, D, s.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(4, 2, P, D, D, D, s.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, nan3, D, D, D, s.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(2, 2, P, D, nan3, D, s.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, P, nullptr, D, D, s.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, P, D, D, D, nullptr, nullptr, 1, S, E, E, E, &u, &v), 0);
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, P, D, D, D, s.get(), nullptr, 0, S, E, E, E, &u, &v), 0)
        << "keep_foot 0 needs the uv curve";
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, P, D, D, D, s.get(), nullptr, 1, S, E, E, E, nullptr, &v), 0);
    // Su vanishes everywhere: the first-order equations are singular.
    EXPECT_EQ(ks_crv_derivs_to_srf(1, 2, P, D, D, D, line.get(), nullptr, 1, S, E, E, E, &u, &v), 0);
}

// ---------------------------------------------------- closed single spans

// A cubic teardrop loop in one direction (first and last control columns
// equal), linear with `spans` unit spans in the other; transposed when
// along_v.  Its forms are left open for the function to find.
SurfacePtr teardrop(bool along_v, int spans = 2)
{
    const double loop[4][2] = {{0, 0}, {3, 3}, {-3, 3}, {0, 0}};
    std::vector<double> lin, pts;
    for (int k = 0; k <= spans; ++k)
        lin.push_back(k);
    const std::vector<double> cub = {0, 0, 0, 1, 1, 1};
    if (!along_v) {
        for (int j = 0; j <= spans; ++j)
            for (int i = 0; i < 4; ++i)
                pts.insert(pts.end(), {loop[i][0], loop[i][1], double(j)});
        return srftest::surface(3, 3, 1, cub, lin, pts);
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i <= spans; ++i)
            pts.insert(pts.end(), {loop[j][0], loop[j][1], double(i)});
    return srftest::surface(3, 1, 3, lin, cub, pts);
}

// Largest distance between two surfaces over a grid of their common domain.
double shape_gap(const ks_surface *a, const ks_surface *b, double u0, double u1, double v0, double v1)
{
    double worst = 0.0;
    for (int i = 1; i < 20; ++i)
        for (int j = 1; j < 20; ++j) {
            const double u = u0 + (u1 - u0) * i / 20.0, v = v0 + (v1 - v0) * j / 20.0;
            worst = std::max(worst, srftest::dist(srftest::eval(a, u, v), srftest::eval(b, u, v)));
        }
    return worst;
}

// Refuses allocation 0, 1, 2 ... of make() in turn until a run meets no
// refusal.  A refusal the operation can work around may still give a
// surface, which must then be the reference surface; otherwise the run gives
// null.  Either way nothing built in the run is left live.
template <class Make> void expect_refusals_whole_or_right(Make make, const ks_surface *ref, double u1, double v1)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *r = make();
        const bool refused = mem.refusals() > 0;
        if (!refused) {
            ASSERT_NE(r, nullptr);
        }
        if (r) {
            EXPECT_EQ(r->nu, ref->nu) << k;
            EXPECT_EQ(r->nv, ref->nv) << k;
            EXPECT_EQ(srftest::grid_fault(r), "") << k;
            EXPECT_EQ(srftest::u_knots(r), srftest::u_knots(ref)) << k;
            EXPECT_EQ(srftest::v_knots(r), srftest::v_knots(ref)) << k;
            EXPECT_LT(shape_gap(r, ref, 0, u1, 0, v1), 1e-12) << k;
            ks_db_srf(&r);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(ClosedSingleSpan, ClosedOneSpanDirectionGetsAMiddleKnot)
{
    for (bool along_v : {false, true}) {
        SurfacePtr s = teardrop(along_v);
        ks_surface *c = ks_srf_avoid_closed_single_span(s.get());
        ASSERT_NE(c, nullptr) << along_v;
        // The input's forms were worked out on the way.
        EXPECT_EQ(along_v ? s->formv : s->formu, 1);
        EXPECT_EQ(along_v ? s->formu : s->formv, 0);
        const std::vector<double> k = along_v ? srftest::v_knots(c) : srftest::u_knots(c);
        EXPECT_EQ(std::count(k.begin(), k.end(), 0.5), 1) << along_v;
        EXPECT_EQ(along_v ? ks_n_spv_in_srf(c) : ks_n_spu_in_srf(c), 2);
        EXPECT_EQ(along_v ? ks_n_spu_in_srf(c) : ks_n_spv_in_srf(c), 2); // the other untouched
        EXPECT_EQ(srftest::grid_fault(c), "");
        EXPECT_LT(shape_gap(s.get(), c, 0, along_v ? 2 : 1, 0, along_v ? 1 : 2), 1e-12);
        ks_ob *ob = c;
        ks_delete(&ob);
    }
}

TEST(ClosedSingleSpan, ClosedBothWaysGetsBothKnots)
{
    // A one-patch bicubic whose opposite boundary rows and columns coincide.
    const double loop[4] = {0, 3, -3, 0};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {loop[i] + 0.1 * loop[j], loop[j] + std::fabs(loop[i]), double(i * (3 - i) + j * (3 - j))});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    ks_surface *c = ks_srf_avoid_closed_single_span(s.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 1);
    EXPECT_EQ(ks_n_spu_in_srf(c), 2);
    EXPECT_EQ(ks_n_spv_in_srf(c), 2);
    EXPECT_LT(shape_gap(s.get(), c, 0, 1, 0, 1), 1e-12);
    ks_ob *ob = c;
    ks_delete(&ob);
}

TEST(ClosedSingleSpan, NothingNeededGivesNull)
{
    // Open: null, and a wrong closed mark is put right.
    SurfacePtr open = srftest::unit_grid(1, 1);
    open->formu = 1;
    EXPECT_EQ(ks_srf_avoid_closed_single_span(open.get()), nullptr);
    EXPECT_EQ(open->formu, 0);
    // Closed but with three spans.
    SurfacePtr ring = srftest::periodic_ring();
    EXPECT_EQ(ks_srf_avoid_closed_single_span(ring.get()), nullptr);
    EXPECT_EQ(ring->formu, 2);
    EXPECT_EQ(ks_srf_avoid_closed_single_span(nullptr), nullptr);
}

TEST(ClosedSingleSpan, RefusedAllocations)
{
    SurfacePtr s = teardrop(false);
    ks_surface *ref = ks_srf_avoid_closed_single_span(s.get());
    ASSERT_NE(ref, nullptr);
    expect_refusals_whole_or_right([&] { return ks_srf_avoid_closed_single_span(s.get()); }, ref, 1, 2);
    ks_db_srf(&ref);
}

// -------------------------------------------------- parallel ruled surface

std::vector<double> at(ks_ob *ob, double u, double v)
{
    double P[3];
    EXPECT_GE(ks_eval2_0(u, v, ob, P), 0);
    return {P[0], P[1], P[2]};
}

vec3::V3 diff(const vec3::V3 &a, const vec3::V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

TEST(ParallelRuledSurface, PlanarCircleGivesATranslatedStrip)
{
    const vec3::V3 N = vec3::unit({1, 1, 1});
    double n[3] = {N[0], N[1], N[2]}, Z[3] = {1, -2, 0.5};
    int err = 0;
    ks_spline *c = ks_bs_cir_CrN(Z, 2.0, n, 3, &err);
    ASSERT_NE(c, nullptr);
    const double d = 0.75;
    ks_surface *s = ks_srf_parallel_ruled_srf(c, d, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mv, 1);
    const vec3::V3 R0 = diff(at(s, 0.0, 1.0), at(s, 0.0, 0.0));
    for (int i = 0; i <= 40; ++i) {
        const double u = i / 40.0;
        const vec3::V3 P = at(s, u, 0.0), R = diff(at(s, u, 1.0), P);
        // The near edge is the circle; every ruling is the same vector of
        // length d along the plane's normal.
        EXPECT_NEAR(std::sqrt(vec3::dot(diff(P, {Z[0], Z[1], Z[2]}), diff(P, {Z[0], Z[1], Z[2]}))), 2.0, 1e-9);
        EXPECT_NEAR(vec3::dot(diff(P, {Z[0], Z[1], Z[2]}), N), 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(vec3::dot(R, N)), d, 1e-9) << u;
        EXPECT_LT(std::sqrt(vec3::dot(diff(R, R0), diff(R, R0))), 1e-9) << u;
    }
    ks_db_srf(&s);
    ks_db_bs(&c);
}

// A twisted cubic on the helix x = cos a, y = sin a, z = 0.3 a / 0.6.
ks_spline *helix()
{
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back({std::cos(0.6 * i), std::sin(0.6 * i), 0.3 * i});
    return clamped_spline(3, {0, 1, 2, 3, 4, 5}, pts);
}

// Least distance from X to the spline by dense sampling and refinement.
double dist_to(ks_spline *c, const vec3::V3 &X, double *tbest)
{
    double best = 1e300, tb = 0.0;
    for (int i = 0; i <= 2000; ++i) {
        const double t = 5.0 * i / 2000;
        const std::vector<double> P = spline_derivative(c, t, 0);
        const double dd = std::sqrt(vec3::dot(diff(P, X), diff(P, X)));
        if (dd < best)
            best = dd, tb = t;
    }
    double lo = std::max(0.0, tb - 0.0025), hi = std::min(5.0, tb + 0.0025);
    for (int k = 0; k < 60; ++k) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        const std::vector<double> A = spline_derivative(c, m1, 0), B = spline_derivative(c, m2, 0);
        if (vec3::dot(diff(A, X), diff(A, X)) < vec3::dot(diff(B, X), diff(B, X)))
            hi = m2;
        else
            lo = m1;
    }
    *tbest = 0.5 * (lo + hi);
    const std::vector<double> P = spline_derivative(c, *tbest, 0);
    return std::sqrt(vec3::dot(diff(P, X), diff(P, X)));
}

TEST(ParallelRuledSurface, HelixGivesAFittedCubicOffset)
{
    ks_spline *c = helix();
    const double d = 0.5;
    ks_surface *s = ks_srf_parallel_ruled_srf(c, d, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mu, 3);
    EXPECT_EQ(s->mv, 1);
    EXPECT_EQ(s->ratu, 0);
    EXPECT_EQ(ks_n_spu_in_srf(s), 5); // the helix's five spans
    double spread = 0.0;
    const vec3::V3 R0 = diff(at(s, 0.0, 1.0), at(s, 0.0, 0.0));
    for (int i = 1; i < 40; ++i) {
        const double u = i / 40.0;
        const vec3::V3 P = at(s, u, 0.0), Q = at(s, u, 1.0), R = diff(Q, P);
        // The near edge is the helix itself; the far edge keeps the distance
        // d from it, reached square to the helix's tangent.
        const std::vector<double> Y = spline_derivative(c, 5.0 * u, 0);
        EXPECT_LT(std::sqrt(vec3::dot(diff(P, Y), diff(P, Y))), 1e-9) << u;
        double t = 0.0;
        EXPECT_NEAR(dist_to(c, Q, &t), d, 0.02) << u;
        const vec3::V3 T = vec3::unit(spline_derivative(c, 5.0 * u, 1));
        EXPECT_LT(std::fabs(vec3::dot(vec3::unit(R), T)), 0.05) << u;
        spread = std::max(spread, std::sqrt(vec3::dot(diff(R, R0), diff(R, R0))));
    }
    EXPECT_GT(spread, 0.1) << "the offset direction turns with the helix";
    ks_db_srf(&s);
    ks_db_bs(&c);
}

TEST(ParallelRuledSurface, StraightLinesTowardAPointOrSquareToThem)
{
    ks_spline *line = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {4, 0, 0}});
    double P[3] = {1, 3, 0};
    ks_surface *s = ks_srf_parallel_ruled_srf(line, 2.0, 1, P);
    ASSERT_NE(s, nullptr);
    const std::vector<std::vector<double>> corners = {at(s, 0, 0), at(s, 1, 0), at(s, 0, 1), at(s, 1, 1)};
    const std::vector<std::vector<double>> expect = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 0}};
    for (size_t i = 0; i < 4; ++i)
        expect_near_all(corners[i], expect[i], 1e-12);
    ks_db_srf(&s);
    // Without a point: a straight line is offset square to itself.
    s = ks_srf_parallel_ruled_srf(line, 2.0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    const vec3::V3 R = diff(at(s, 0.5, 1), at(s, 0.5, 0));
    EXPECT_NEAR(std::sqrt(vec3::dot(R, R)), 2.0, 1e-12);
    EXPECT_NEAR(R[0], 0.0, 1e-12);
    ks_db_srf(&s);
    ks_db_bs(&line);
}

TEST(ParallelRuledSurface, RefusedInputs)
{
    ks_spline *line = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {4, 0, 0}});
    ks_spline *flat = make_spline(2, 1, {0, 1}, {{0, 0}, {4, 0}});
    double on[3] = {2, 0, 0}, nan3[3] = {NAN, 1, 0};
    EXPECT_EQ(ks_srf_parallel_ruled_srf(line, 1.0, 1, on), nullptr) << "point on the line";
    EXPECT_EQ(ks_srf_parallel_ruled_srf(line, 1.0, 1, nan3), nullptr);
    EXPECT_EQ(ks_srf_parallel_ruled_srf(line, 1.0, 1, nullptr), nullptr);
    EXPECT_EQ(ks_srf_parallel_ruled_srf(line, NAN, 0, nullptr), nullptr);
    EXPECT_EQ(ks_srf_parallel_ruled_srf(line, INFINITY, 0, nullptr), nullptr);
    EXPECT_EQ(ks_srf_parallel_ruled_srf(flat, 1.0, 0, nullptr), nullptr);
    EXPECT_EQ(ks_srf_parallel_ruled_srf(nullptr, 1.0, 0, nullptr), nullptr);
    ks_db_bs(&line);
    ks_db_bs(&flat);
}

TEST(ParallelRuledSurface, RefusedAllocations)
{
    double n[3] = {0, 0, 1}, Z[3] = {0, 0, 0};
    int err = 0;
    ks_spline *circle = ks_bs_cir_CrN(Z, 1.0, n, 3, &err);
    ks_spline *twisted = helix();
    for (ks_spline *c : {circle, twisted}) {
        ks_surface *ref = ks_srf_parallel_ruled_srf(c, 0.5, 0, nullptr);
        ASSERT_NE(ref, nullptr);
        expect_refusals_whole_or_right([&] { return ks_srf_parallel_ruled_srf(c, 0.5, 0, nullptr); }, ref, 1, 1);
        ks_db_srf(&ref);
    }
    ks_db_bs(&circle);
    ks_db_bs(&twisted);
}

} // namespace
