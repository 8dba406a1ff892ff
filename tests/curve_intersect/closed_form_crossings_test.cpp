// Closed-form intersections: Bezier spans against planes and spheres, lines,
// planes and spheres with each other, and the curve pairs of lines,
// circular arcs and conic spans, each checked against geometry computed
// here independently (points on both curves, analytic crossing points).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/conics/conic_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/span_conversion.h"
#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

const double kSqrtHalf = std::sqrt(0.5);

ks_ob *ob(ks_spline *bs) { return reinterpret_cast<ks_ob *>(bs); }

void del(ks_spline *bs)
{
    ks_ob *o = ob(bs);
    ks_delete(&o);
}

std::vector<double> at(ks_spline *bs, double t)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval_bs_0(t, ob(bs), P.data()), 0);
    return P;
}

double dist(const double *A, const double *B, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

std::vector<ks_ccxd *> ring_of(ks_ccxd *head)
{
    std::vector<ks_ccxd *> v;
    if (!head)
        return v;
    ks_ccxd *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        v.push_back(p);
        p = p->next;
    } while (p != head && v.size() < 1000);
    return v;
}

// Every record's point is the point of A at s and of B at t.
void expect_on_both(ks_ccxh *H, ks_spline *A, ks_spline *B, int dim, double tol = 1e-12)
{
    for (ks_ccxd *d : ring_of(H->ccxd0)) {
        EXPECT_LT(dist(at(A, d->s).data(), d->P, dim), tol) << "s " << d->s;
        EXPECT_LT(dist(at(B, d->t).data(), d->P, dim), tol) << "t " << d->t;
    }
}

// A plain header without curves and an empty ring, freed at the end.
struct Header {
    ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
    ~Header() { ks_db_ccxh(&h); }
    size_t size() const { return ring_of(h->ccxd0).size(); }
};

ks_spline *line(std::initializer_list<double> P, std::initializer_list<double> Q, double t0 = 0.0,
                double t1 = 1.0)
{
    const std::vector<double> p(P), q(Q);
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, p.data(), q.data(), static_cast<int>(p.size()));
    EXPECT_NE(bs, nullptr);
    return bs;
}

// The circle of centre Z and radius r in the plane spanned by the unit
// vectors U and V (dim 2: U, V the axes), as four rational quarter arcs on
// [0, 4], circle type.
ks_spline *circle(const double *Z, double r, int dim, const double *U = nullptr,
                  const double *V = nullptr)
{
    static const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    if (!U)
        U = ex;
    if (!V)
        V = ey;
    const double cs[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? kSqrtHalf : 1.0;
        for (int k = 0; k < dim; ++k)
            pts.push_back(Z[k] + r * (cs[i][0] * U[k] + cs[i][1] * V[k]));
        pts.push_back(w);
    }
    return make_spline(dim, 2, 1, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, KS_CIRCLE);
}

ks_spline *cubic(const std::vector<std::vector<double>> &pts, double t0 = 0.0, double t1 = 1.0,
                 int rat = 0)
{
    return make_spline(static_cast<int>(pts[0].size()) - (rat ? 1 : 0), 3, {t0, t0, t0, t1, t1, t1},
                       pts, rat);
}

// Value of a power-basis polynomial.
double horner(const double *c, int n, double u)
{
    double v = 0.0;
    for (int i = n; i >= 0; --i)
        v = v * u + c[i];
    return v;
}

// Value of a Bezier polynomial by de Casteljau.
double casteljau(std::vector<double> b, double u)
{
    for (size_t k = 1; k < b.size(); ++k)
        for (size_t i = 0; i + k < b.size(); ++i)
            b[i] = (1 - u) * b[i] + u * b[i + 1];
    return b[0];
}

} // namespace

// ---- coefficients ------------------------------------------------------

TEST(ClosedFormCoefficients, PowerFormAgreesWithBezierForm)
{
    for (const std::vector<double> &b :
         {std::vector<double>{2.5}, std::vector<double>{1, -3}, std::vector<double>{0.3, -2, 5, 1.5},
          std::vector<double>{1, 4, -2, 7, 0.5, -1.25}}) {
        std::vector<double> c = b;
        ks_get_pow_Bez(c.data(), static_cast<int>(c.size()) - 1);
        for (double u : {0.0, 0.2, 0.5, 0.77, 1.0})
            EXPECT_NEAR(horner(c.data(), static_cast<int>(c.size()) - 1, u), casteljau(b, u), 1e-12);
    }
    // c_i = (n over i) times the i-th forward difference of c_0.
    double c[4] = {1, 2, 4, 8};
    ks_get_pow_Bez(c, 3);
    EXPECT_DOUBLE_EQ(c[0], 1);
    EXPECT_DOUBLE_EQ(c[1], 3 * 1);
    EXPECT_DOUBLE_EQ(c[2], 3 * 1);
    EXPECT_DOUBLE_EQ(c[3], 1);
}

TEST(ClosedFormCoefficients, SlotsOfFourWithTheWeight)
{
    ks_spline *bz = make_spline(2, 2, {0, 0, 1, 1}, {{1, 2, 1}, {3, 4, 0.5}, {5, 6, 2}}, 1);
    double out[12];
    std::fill(out, out + 12, -7.0);
    ks_get_coef_Bez(bz, out);
    const double want[12] = {1, 2, 1, -7, 3, 4, 0.5, -7, 5, 6, 2, -7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    del(bz);
}

// ---- a span against a plane --------------------------------------------

TEST(ClosedFormPlane, BezierSpanCrossings)
{
    const double P[3] = {0, 0, 0}, Nz[3] = {0, 0, 1}, Ny[3] = {0, 1, 0};
    // y(u) = 9 u (1 - u)(1 - 2u): zeros at both ends and the middle of [0, 2].
    ks_spline *s = cubic({{0, 0, 0}, {1, 3, 0}, {2, -3, 0}, {3, 0, 0}}, 0.0, 2.0);
    double roots[4];
    ASSERT_EQ(ks_x_Bez_ipl(s, P, Ny, roots), 3);
    EXPECT_NEAR(roots[0], 0.0, 1e-12);
    EXPECT_NEAR(roots[1], 1.0, 1e-12);
    EXPECT_NEAR(roots[2], 2.0, 1e-12);
    // The cubic lies in the plane z = 0.
    EXPECT_EQ(ks_x_Bez_ipl(s, P, Nz, roots), -1);
    // A plane x = 1.7 crossed once; the point lies in it.
    const double Q[3] = {1.7, 0, 0}, Nx[3] = {1, 0, 0};
    ASSERT_EQ(ks_x_Bez_ipl(s, Q, Nx, roots), 1);
    EXPECT_NEAR(at(s, roots[0])[0], 1.7, 1e-12);
    // Beyond the span: nothing.
    const double Far[3] = {5, 0, 0};
    EXPECT_EQ(ks_x_Bez_ipl(s, Far, Nx, roots), 0);
    del(s);

    // Rational span, both storage forms: the crossing lies in the plane.
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        push_point(pts, {0, 0, 0}, 1.0, rat);
        push_point(pts, {1, 2, 1}, 3.0, rat);
        push_point(pts, {2, -1, 2}, 0.5, rat);
        push_point(pts, {3, 1, 0}, 1.0, rat);
        ks_spline *r = make_spline(3, 3, rat, 0, {1, 1, 1, 4, 4, 4}, pts);
        const double Q2[3] = {1.2, 0, 0};
        ASSERT_EQ(ks_x_Bez_ipl(r, Q2, Nx, roots), 1) << rat;
        EXPECT_GE(roots[0], 1.0);
        EXPECT_LE(roots[0], 4.0);
        EXPECT_NEAR(at(r, roots[0])[0], 1.2, 1e-12) << rat;
        del(r);
    }
}

TEST(ClosedFormPlane, PowerFormMatchesBezierForm)
{
    const double Q[3] = {0.4, 0.1, 0}, N[3] = {0.6, 0.8, 0};
    for (int rat : {0, 1}) {
        std::vector<double> pts;
        push_point(pts, {0, 0, 0}, 1.0, rat);
        push_point(pts, {1, 2, 1}, 2.0, rat);
        push_point(pts, {2, -2, 2}, 0.5, rat);
        push_point(pts, {3, 1, 0}, 1.0, rat);
        ks_spline *bz = make_spline(3, 3, rat, 0, {1, 1, 1, 3, 3, 3}, pts);
        ks_spline *pw = reinterpret_cast<ks_spline *>(ks_copy(ob(bz)));
        ASSERT_NE(ks_bs_Bez_to_pow(pw), nullptr);
        ASSERT_EQ(pw->ctype, KS_POWER);
        double rb[4], rp[4];
        const int nb = ks_x_Bez_ipl(bz, Q, N, rb);
        ASSERT_GE(nb, 1);
        ASSERT_EQ(ks_x_pow_ipl(pw, Q, N, rp), nb) << rat;
        for (int i = 0; i < nb; ++i)
            EXPECT_NEAR(rp[i], rb[i], 1e-10) << rat;
        // The plane holding the whole span (z = 0 for a flat one) is not
        // here; the plane of the first point with the normal (0, 0, 1) is
        // crossed: the power form sees the same.
        del(pw);
        del(bz);
    }
    // A flat span in power form lies in its plane.
    ks_spline *flat = cubic({{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    ks_spline *pw = reinterpret_cast<ks_spline *>(ks_copy(ob(flat)));
    ASSERT_NE(ks_bs_Bez_to_pow(pw), nullptr);
    const double O[2] = {5, 0}, Ny[2] = {0, 1}, Nx[2] = {1, 0};
    double r[4];
    EXPECT_EQ(ks_x_Bez_ipl(flat, O, Ny, r), 3);
    EXPECT_EQ(ks_x_pow_ipl(pw, O, Ny, r), 3);
    EXPECT_EQ(ks_x_pow_ipl(pw, O, Nx, r), 0);
    ks_spline *straight = line({0, 0}, {3, 0});
    ks_spline *spw = reinterpret_cast<ks_spline *>(ks_copy(ob(straight)));
    ASSERT_NE(ks_bs_Bez_to_pow(spw), nullptr);
    EXPECT_EQ(ks_x_pow_ipl(spw, O, Ny, r), -1);
    // A Bezier span is not a power form.
    EXPECT_EQ(ks_x_pow_ipl(flat, O, Ny, r), -2);
    del(spw);
    del(straight);
    del(pw);
    del(flat);
}

TEST(ClosedFormPlane, UnusableInputHasNoAnswer)
{
    ks_spline *s = cubic({{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    const double P[2] = {0, 0}, N[2] = {0, 1}, Bad[2] = {NAN, 0};
    double r[4];
    EXPECT_EQ(ks_x_Bez_ipl(nullptr, P, N, r), -2);
    EXPECT_EQ(ks_x_Bez_ipl(s, Bad, N, r), -2);
    EXPECT_EQ(ks_x_Bez_ipl(s, P, Bad, r), -2);
    EXPECT_EQ(ks_x_Bez_isph(s, Bad, 1.0, r), -2);
    EXPECT_EQ(ks_x_Bez_isph(s, P, INFINITY, r), -2);
    del(s);
}

// ---- a span against a sphere -------------------------------------------

TEST(ClosedFormSphere, SpanCrossings)
{
    const double O[3] = {0, 0, 0};
    double r[8];
    // A diameter of the unit sphere on [0, 4]: crossings at 1 and 3.
    ks_spline *d = line({-2, 0, 0}, {2, 0, 0}, 0.0, 4.0);
    ASSERT_EQ(ks_x_Bez_isph(d, O, 1.0, r), 2);
    EXPECT_NEAR(r[0], 1.0, 1e-12);
    EXPECT_NEAR(r[1], 3.0, 1e-12);
    EXPECT_EQ(ks_x_Bez_isph(d, O, 0.0, r), 1);
    EXPECT_NEAR(r[0], 2.0, 1e-6);
    // Starting on the sphere: the end zero is true and kept.
    ks_spline *e = line({1, 0, 0}, {2, 0, 0}, 5.0, 6.0);
    ASSERT_EQ(ks_x_Bez_isph(e, O, 1.0, r), 1);
    EXPECT_EQ(r[0], 5.0);
    // Missing the sphere.
    ks_spline *m = line({-2, 3, 0}, {2, 3, 0});
    EXPECT_EQ(ks_x_Bez_isph(m, O, 1.0, r), 0);
    // A rational quarter circle lies on its sphere.
    ks_spline *q = make_spline(3, 2, {0, 0, 1, 1}, {{2, 0, 0, 1}, {2, 2, 0, kSqrtHalf}, {0, 2, 0, 1}}, 1);
    EXPECT_EQ(ks_x_Bez_isph(q, O, 2.0, r), -1);
    // ... and crosses a smaller sphere around its start once.
    const double S[3] = {2, 0, 0};
    ASSERT_EQ(ks_x_Bez_isph(q, S, 1.0, r), 1);
    const std::vector<double> X = at(q, r[0]);
    EXPECT_NEAR(dist(X.data(), S, 3), 1.0, 1e-12);
    for (ks_spline *bs : {d, e, m, q})
        del(bs);
}

// ---- lines, planes and spheres -----------------------------------------

TEST(ClosedFormRays, RayAgainstPlane)
{
    const double Q[3] = {0, 0, 1}, N[3] = {0, 0, 1};
    double X[3] = {9, 9, 9};
    const double P[3] = {1, 2, 3}, Dpar[3] = {1, 1, 0};
    EXPECT_EQ(ks_x_ray_pln(P, Dpar, Q, N, X, 3), 0); // parallel, at distance 2
    const double Pin[3] = {1, 2, 1};
    EXPECT_EQ(ks_x_ray_pln(Pin, Dpar, Q, N, X, 3), -1); // inside the plane
    const double D[3] = {1, 0, -1};
    ASSERT_EQ(ks_x_ray_pln(P, D, Q, N, X, 3), 1);
    EXPECT_NEAR(X[0], 3, 1e-15);
    EXPECT_NEAR(X[1], 2, 1e-15);
    EXPECT_NEAR(X[2], 1, 1e-15);
    // Starting in the plane: X is the start itself.
    ASSERT_EQ(ks_x_ray_pln(Pin, D, Q, N, X, 3), 1);
    EXPECT_EQ(X[0], 1);
    EXPECT_EQ(X[2], 1);
    const double Bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_x_ray_pln(Bad, D, Q, N, X, 3), 0);

    double lam = 7;
    EXPECT_EQ(ks_x_ln_pln(P, D, Q, N, &lam, 3), 0);
    EXPECT_DOUBLE_EQ(lam, 2.0);
    lam = 7;
    EXPECT_EQ(ks_x_ln_pln(P, Dpar, Q, N, &lam, 3), 1);
    EXPECT_EQ(lam, 7);
}

TEST(ClosedFormRays, RayAgainstSphere)
{
    const double Z[2] = {1, 1};
    double X1[2], X2[2];
    const double P[2] = {-3, 1}, D[2] = {2, 0};
    ASSERT_EQ(ks_x_ray_sph(P, D, Z, 2.0, X1, X2, 2), 2);
    EXPECT_NEAR(std::fmax(X1[0], X2[0]), 3.0, 1e-14);
    EXPECT_NEAR(std::fmin(X1[0], X2[0]), -1.0, 1e-14);
    const double Pt[2] = {-3, 3};
    ASSERT_EQ(ks_x_ray_sph(Pt, D, Z, 2.0, X1, X2, 2), 1);
    EXPECT_NEAR(X1[0], 1.0, 1e-14);
    EXPECT_NEAR(X1[1], 3.0, 1e-14);
    const double Po[2] = {-3, 3.5};
    EXPECT_EQ(ks_x_ray_sph(Po, D, Z, 2.0, X1, X2, 2), 0);
    const double D0[2] = {0, 0};
    EXPECT_EQ(ks_x_ray_sph(P, D0, Z, 2.0, X1, X2, 2), 0);
}

TEST(ClosedFormRays, PlaneAgainstPlane)
{
    const double P1[3] = {0, 0, 2}, N1[3] = {0, 0, 1}, P2[3] = {1, 5, 7}, N2[3] = {1, 0, 0};
    double X[3], D[3];
    ASSERT_EQ(ks_x_pln_pln(P1, N1, P2, N2, X, D), 1);
    EXPECT_DOUBLE_EQ(D[0], 0); // N1 x N2, not normalised
    EXPECT_DOUBLE_EQ(D[1], 1);
    EXPECT_DOUBLE_EQ(D[2], 0);
    EXPECT_NEAR(X[0], 1, 1e-15); // on both planes
    EXPECT_NEAR(X[2], 2, 1e-15);
    const double N3[3] = {0, 0, -2};
    EXPECT_EQ(ks_x_pln_pln(P1, N1, P2, N3, X, D), 0);
}

// ---- lines -------------------------------------------------------------

TEST(ClosedFormLines, CrossingSegments)
{
    struct Case {
        std::vector<double> a0, a1, b0, b1;
        int records;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 1},
        {{0, 0, 0}, {2, 2, 2}, {0, 2, 2}, {2, 0, 0}, 1},
        {{0, 0, 5}, {0, 4, 5}, {-1, 1, 3}, {1, 1, 7}, 1},
        {{0, 0}, {1, 1}, {3, 0}, {2, 1}, 0},       // the lines cross beyond both spans
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 0}, // skew
    };
    for (const Case &c : cases) {
        const int dim = static_cast<int>(c.a0.size());
        ks_spline *A = ks_bs_line_t2pt(1.0, 3.0, c.a0.data(), c.a1.data(), dim);
        ks_spline *B = ks_bs_line_t2pt(-2.0, 0.0, c.b0.data(), c.b1.data(), dim);
        Header H;
        EXPECT_EQ(ks_x_line_line(A, B, H.h), 1);
        ASSERT_EQ(H.size(), static_cast<size_t>(c.records)) << c.a0[0] << c.b0[0];
        expect_on_both(H.h, A, B, dim);
        if (c.records) {
            EXPECT_EQ(H.h->ccxd0->flag, 0);
        }
        del(A);
        del(B);
    }
}

TEST(ClosedFormLines, CrossingAtASegmentEnd)
{
    // B ends where it meets A's line plus or minus a small parameter step.
    ks_spline *A = line({0, 0}, {4, 0}, 0.0, 4.0);
    for (double eps : {0.0, 0.3e-10, -0.3e-10, 1e-8}) {
        const double b0[2] = {2, 1}, b1[2] = {2, -eps};
        ks_spline *B = ks_bs_line_t2pt(0.0, 1.0, b0, b1, 2);
        Header H;
        EXPECT_EQ(ks_x_line_line(A, B, H.h), 1);
        if (eps > 1e-9) {
            EXPECT_EQ(H.size(), 1u); // the crossing lies inside B
            EXPECT_LT(H.h->ccxd0->t, 1.0);
        } else {
            ASSERT_EQ(H.size(), 1u) << eps;
            EXPECT_EQ(H.h->ccxd0->t, 1.0) << eps; // snapped to B's end
            EXPECT_NEAR(H.h->ccxd0->s, 2.0, 1e-15);
        }
        del(B);
    }
    // Beyond B's end by more than the knot tolerance: nothing.
    const double c0[2] = {2, 1}, c1[2] = {2, 1e-6};
    ks_spline *C = ks_bs_line_t2pt(0.0, 1.0, c0, c1, 2);
    Header H;
    EXPECT_EQ(ks_x_line_line(A, C, H.h), 1);
    EXPECT_EQ(H.size(), 0u);
    del(C);
    del(A);
}

TEST(ClosedFormLines, RationalLineParameters)
{
    // Unequal end weights: the record's parameters still give its point.
    ks_spline *A = make_spline(2, 1, {0, 2}, {{0, 0, 1}, {4, 4, 3}}, 1);
    ks_spline *B = make_spline(2, 1, {5, 6}, {{0, 4, 0.5}, {4, 0, 2}}, 1);
    Header H;
    EXPECT_EQ(ks_x_line_line(A, B, H.h), 1);
    ASSERT_EQ(H.size(), 1u);
    EXPECT_NEAR(H.h->ccxd0->P[0], 2.0, 1e-12);
    EXPECT_NEAR(H.h->ccxd0->P[1], 2.0, 1e-12);
    expect_on_both(H.h, A, B, 2);
    del(A);
    del(B);
}

TEST(ClosedFormLines, CollinearOverlapsAndTouches)
{
    struct Case {
        std::vector<double> a0, a1, b0, b1;
        size_t records;
        double x0, x1; // x of the records' points in ring order
    } cases[] = {
        {{0, 0}, {4, 0}, {1, 0}, {6, 0}, 2, 1, 4},             // B starts inside A
        {{0, 0}, {4, 0}, {6, 0}, {1, 0}, 2, 1, 4},             // B reversed
        {{1, 1}, {3, 3}, {0, 0}, {4, 4}, 2, 1, 3},             // A inside B
        {{0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 2, 1, 2}, // B inside A
        {{0, 0}, {2, 0}, {2, 0}, {5, 0}, 1, 2, 0},             // end to end
        {{0, 0}, {2, 0}, {-3, 0}, {0, 0}, 1, 0, 0},            // end to start
        {{0, 0}, {2, 0}, {3, 0}, {5, 0}, 0, 0, 0},             // apart on one line
        {{0, 0}, {4, 0}, {1, 0.01}, {3, 0.01}, 0, 0, 0},       // parallel, off the line
    };
    for (const Case &c : cases) {
        const int dim = static_cast<int>(c.a0.size());
        ks_spline *A = ks_bs_line_2pt(c.a0.data(), c.a1.data(), dim); // arc length on A
        ks_spline *B = ks_bs_line_t2pt(10.0, 20.0, c.b0.data(), c.b1.data(), dim);
        Header H;
        EXPECT_EQ(ks_x_line_line(A, B, H.h), 1);
        std::vector<ks_ccxd *> r = ring_of(H.h->ccxd0);
        ASSERT_EQ(r.size(), c.records) << c.b0[0];
        const double x[2] = {c.x0, c.x1};
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i]->P[0], x[i], 1e-12);
            EXPECT_NEAR(r[i]->s, dist(r[i]->P, c.a0.data(), dim), 1e-12);
            EXPECT_EQ(r[i]->flag, r.size() == 2 && i == 0 ? 1 : 0);
        }
        if (r.size() == 2) {
            EXPECT_LT(r[0]->s, r[1]->s);
        }
        expect_on_both(H.h, A, B, dim);
        del(A);
        del(B);
    }
}

TEST(ClosedFormLines, AppendsBehindTheRing)
{
    ks_spline *A = line({0, 0}, {2, 2});
    ks_spline *B = line({0, 2}, {2, 0});
    const double P[2] = {9, 9};
    Header H;
    H.h->ccxd0 = ks_bld_ccxd(nullptr, nullptr, 0.1, 0.2, P, 2);
    ks_ccxd *first = H.h->ccxd0;
    EXPECT_EQ(ks_x_line_line(A, B, H.h), 1);
    std::vector<ks_ccxd *> r = ring_of(H.h->ccxd0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], first);
    EXPECT_NEAR(r[1]->s, 0.5, 1e-15);
    // Different dimensions are not handled.
    ks_spline *C = line({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(ks_x_line_line(A, C, H.h), 0);
    EXPECT_EQ(H.size(), 2u);
    // Boxes apart: handled, nothing found.
    ks_spline *D = line({5, 5}, {6, 7});
    EXPECT_EQ(ks_x_line_line(A, D, H.h), 1);
    EXPECT_EQ(H.size(), 2u);
    for (ks_spline *bs : {A, B, C, D})
        del(bs);
}

TEST(ClosedFormLines, UnusableSpansAreNotHandled)
{
    ks_spline *A = line({0, 0}, {2, 2});
    ks_spline *N = make_spline(2, 1, {0, 1}, {{0, 2}, {NAN, 0}});
    const double O[2] = {0, 0};
    ks_spline *C = circle(O, 1.0, 2);
    Header H;
    int err = 0;
    EXPECT_EQ(ks_x_line_line(A, N, H.h), 0);
    EXPECT_EQ(ks_x_line_line(A, nullptr, H.h), 0);
    EXPECT_EQ(ks_x_line_line(A, A, nullptr), 0);
    EXPECT_EQ(ks_x_cir_cir(C, A, H.h, &err), 0); // A has no circle
    EXPECT_EQ(ks_x_Bez_conic(A, C, H.h, 0, nullptr), 0);
    EXPECT_EQ(H.size(), 0u);
    for (ks_spline *bs : {A, N, C})
        del(bs);
}

// ---- lines and circles -------------------------------------------------

TEST(ClosedFormCircles, LineAgainstCircle)
{
    const double Z[2] = {1, 2};
    ks_spline *C = circle(Z, 2.0, 2);
    struct Case {
        std::vector<double> a0, a1;
        size_t records;
    } cases[] = {
        {{-2, 2}, {4, 2}, 2},  // through the centre
        {{-2, 4}, {4, 4}, 1},  // tangent at (1, 4)
        {{-2, 5}, {4, 5}, 0},  // outside
        {{1, 2}, {4, 2}, 1},   // from the centre outwards
        {{1, 2}, {1.5, 2}, 0}, // inside
    };
    for (const Case &c : cases) {
        ks_spline *A = line({c.a0[0], c.a0[1]}, {c.a1[0], c.a1[1]});
        for (int swap : {0, 1}) {
            Header H;
            int err = 5;
            EXPECT_EQ(ks_x_line_cir(A, C, H.h, swap, &err), 1);
            EXPECT_EQ(err, 0);
            ASSERT_EQ(H.size(), c.records) << c.a0[1];
            for (ks_ccxd *d : ring_of(H.h->ccxd0)) {
                EXPECT_NEAR(dist(d->P, Z, 2), 2.0, 1e-9);
                EXPECT_NEAR(d->P[1], c.a0[1], 1e-9);
                ks_spline *first = swap ? C : A;
                ks_spline *second = swap ? A : C;
                EXPECT_LT(dist(at(first, d->s).data(), d->P, 2), 1e-9);
                EXPECT_LT(dist(at(second, d->t).data(), d->P, 2), 1e-9);
            }
        }
        del(A);
    }
    // Not a circle: not handled.
    ks_spline *L = line({0, 0}, {1, 1});
    ks_spline *Q = cubic({{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    Header H;
    int err = 0;
    EXPECT_EQ(ks_x_line_cir(L, Q, H.h, 0, &err), 0);
    del(Q);
    del(L);
    del(C);
}

TEST(ClosedFormCircles, CircleAgainstCircle)
{
    const double O[2] = {0, 0};
    ks_spline *A = circle(O, 1.0, 2);
    struct Case {
        double cx, cy, r;
        int result;
        size_t records;
    } cases[] = {
        {1, 0, 1, 1, 2},   // unit circles centred (0, 0) and (1, 0)
        {2, 0, 1, 1, 1},   // tangent from outside at (1, 0)
        {0.5, 0, 0.5, 1, 1}, // tangent from inside at (1, 0)
        {3, 0, 1, 1, 0},   // apart
        {0, 0, 2, 0, 0},   // concentric
    };
    for (const Case &c : cases) {
        const double Z[2] = {c.cx, c.cy};
        ks_spline *B = circle(Z, c.r, 2);
        Header H;
        int err = 3;
        EXPECT_EQ(ks_x_cir_cir(A, B, H.h, &err), c.result) << c.cx;
        EXPECT_EQ(err, 0);
        ASSERT_EQ(H.size(), c.records) << c.cx;
        for (ks_ccxd *d : ring_of(H.h->ccxd0)) {
            EXPECT_NEAR(dist(d->P, O, 2), 1.0, 1e-6);
            EXPECT_NEAR(dist(d->P, Z, 2), c.r, 1e-6);
        }
        if (c.records == 2) {
            std::vector<ks_ccxd *> r = ring_of(H.h->ccxd0);
            EXPECT_NEAR(r[0]->P[0], 0.5, 1e-12);
            EXPECT_NEAR(std::fabs(r[0]->P[1]), std::sqrt(0.75), 1e-12);
            EXPECT_NEAR(r[0]->P[1], -r[1]->P[1], 1e-12);
            expect_on_both(H.h, A, B, 2, 1e-12);
        }
        del(B);
    }
    del(A);
}

TEST(ClosedFormCircles, CirclesInSpace)
{
    // Perpendicular planes through a common chord from (0, -0.6, 0) to
    // (0, 0.6, 0): the chord's ends.
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    const double Z1[3] = {0.8, 0, 0}, Z2[3] = {0, 0, 0.8};
    ks_spline *A = circle(Z1, 1.0, 3, ex, ey);
    ks_spline *B = circle(Z2, 1.0, 3, ez, ey);
    Header H;
    int err = 0;
    EXPECT_EQ(ks_x_cir_cir(A, B, H.h, &err), 1);
    EXPECT_EQ(err, 0);
    std::vector<ks_ccxd *> r = ring_of(H.h->ccxd0);
    ASSERT_EQ(r.size(), 2u);
    for (ks_ccxd *d : r) {
        EXPECT_NEAR(d->P[0], 0, 1e-12);
        EXPECT_NEAR(std::fabs(d->P[1]), 0.6, 1e-12);
        EXPECT_NEAR(d->P[2], 0, 1e-12);
    }
    expect_on_both(H.h, A, B, 3, 1e-12);
    // Parallel planes one unit apart: no common plane, not handled.
    const double Z3[3] = {0.5, 0, 1};
    ks_spline *C = circle(Z3, 1.0, 3, ex, ey);
    Header H2;
    EXPECT_EQ(ks_x_cir_cir(A, C, H2.h, &err), 0);
    EXPECT_EQ(H2.size(), 0u);
    del(C);
    del(A);
    del(B);
}

// ---- conics ------------------------------------------------------------

// A quarter of the ellipse x^2/9 + y^2/4 = 1 from (3, 0) to (0, 2), lifted
// by z = h when dim is 3.
ks_spline *ellipse_arc(int dim, double h = 0.0)
{
    std::vector<double> p0 = {3, 0}, p1 = {3, 2}, p2 = {0, 2};
    if (dim == 3) {
        p0.push_back(h);
        p1.push_back(h);
        p2.push_back(h);
    }
    return ks_bs_conic_w1(p0.data(), p1.data(), p2.data(), kSqrtHalf, nullptr, nullptr, dim,
                          KS_ELLIPSE);
}

bool on_ellipse(const double *P) { return std::fabs(P[0] * P[0] / 9 + P[1] * P[1] / 4 - 1) < 1e-9; }

TEST(ClosedFormConics, LineAgainstConic)
{
    // Plane case: the diagonal y = 2x/3 meets the quarter ellipse once at
    // (3/sqrt2, sqrt2).
    ks_spline *E = ellipse_arc(2);
    ks_spline *A = line({0, 0}, {3, 2});
    for (int swap : {0, 1}) {
        Header H;
        int err = 4;
        EXPECT_EQ(ks_x_line_conic(A, E, H.h, swap, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(H.size(), 1u);
        ks_ccxd *d = H.h->ccxd0;
        EXPECT_NEAR(d->P[0], 3 / std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(d->P[1], std::sqrt(2.0), 1e-9);
        EXPECT_TRUE(on_ellipse(d->P));
        if (swap)
            expect_on_both(H.h, E, A, 2, 1e-12);
        else
            expect_on_both(H.h, A, E, 2, 1e-12);
    }
    // A line missing the arc.
    ks_spline *M = line({0, 3}, {4, 3});
    Header H;
    int err = 0;
    EXPECT_EQ(ks_x_line_conic(M, E, H.h, 0, &err), 1);
    EXPECT_EQ(H.size(), 0u);
    del(M);
    del(A);
    del(E);

    // In space: a line piercing the arc's plane at an arc point, one lying
    // in the plane, and one parallel to the plane above it.
    ks_spline *E3 = ellipse_arc(3, 1.0);
    const double X[3] = {3 / std::sqrt(2.0), std::sqrt(2.0), 1.0};
    ks_spline *P = line({X[0] - 1, X[1] + 1, 0}, {X[0] + 1, X[1] - 1, 2});
    ks_spline *I = line({0, 0, 1}, {3, 2, 1});
    ks_spline *U = line({0, 0, 2}, {3, 2, 2});
    for (ks_spline *L : {P, I, U}) {
        Header H3;
        EXPECT_EQ(ks_x_line_conic(L, E3, H3.h, 0, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(H3.size(), L == U ? 0u : 1u);
        if (L != U) {
            EXPECT_LT(dist(H3.h->ccxd0->P, X, 3), 1e-9);
            expect_on_both(H3.h, L, E3, 3, 1e-12);
        }
    }
    for (ks_spline *bs : {E3, P, I, U})
        del(bs);
}

TEST(ClosedFormConics, BezierAgainstConic)
{
    ks_spline *E = ellipse_arc(2);
    // A cubic through (1, 0), rising across the quarter ellipse once.
    ks_spline *A = cubic({{1, 0}, {2, 1}, {2.5, 1.5}, {4, 3}}, 2.0, 5.0);
    for (int swap : {0, 1}) {
        Header H;
        int err = 1;
        EXPECT_EQ(ks_x_Bez_conic(A, E, H.h, swap, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(H.size(), 1u);
        EXPECT_TRUE(on_ellipse(H.h->ccxd0->P));
        if (swap)
            expect_on_both(H.h, E, A, 2, 1e-12);
        else
            expect_on_both(H.h, A, E, 2, 1e-12);
    }
    // A rational quadratic on the same ellipse (another quarter) crosses
    // nothing of this arc except a shared end.
    const double q0[2] = {0, 2}, q1[2] = {-3, 2}, q2[2] = {-3, 0};
    ks_spline *Q = ks_bs_conic_w1(q0, q1, q2, kSqrtHalf, nullptr, nullptr, 2, KS_ELLIPSE);
    Header Hq;
    int err = 0;
    EXPECT_EQ(ks_x_Bez_conic(Q, E, Hq.h, 0, &err), 0); // lies on the conic
    // The arc itself lies on its own conic.
    ks_spline *E2 = ellipse_arc(2);
    EXPECT_EQ(ks_x_Bez_conic(E2, E, Hq.h, 0, &err), 0);
    EXPECT_EQ(Hq.size(), 0u);
    // Boxes apart.
    ks_spline *F = cubic({{10, 0}, {11, 1}, {12, 1}, {13, 0}});
    EXPECT_EQ(ks_x_Bez_conic(F, E, Hq.h, 0, &err), 0);
    // A straight span goes the line's way.
    ks_spline *L = line({0, 0}, {3, 2});
    EXPECT_EQ(ks_x_Bez_conic(L, E, Hq.h, 0, &err), 1);
    EXPECT_EQ(Hq.size(), 1u);
    for (ks_spline *bs : {E, A, Q, E2, F, L})
        del(bs);
}

TEST(ClosedFormConics, BezierAgainstConicInSpace)
{
    ks_spline *E = ellipse_arc(3, 0.0);
    const double X[3] = {3 / std::sqrt(2.0), std::sqrt(2.0), 0.0};
    // A cubic leaving the plane, passing through X at its middle.
    ks_spline *A = cubic({{X[0] - 1, X[1], -1}, {X[0] - 0.5, X[1], -0.2}, {X[0] + 0.5, X[1], 0.2},
                          {X[0] + 1, X[1], 1}});
    Header H;
    int err = 0;
    EXPECT_EQ(ks_x_Bez_conic(A, E, H.h, 0, &err), 1);
    ASSERT_EQ(H.size(), 1u);
    EXPECT_LT(dist(H.h->ccxd0->P, X, 3), 1e-9);
    EXPECT_NEAR(H.h->ccxd0->s, 0.5, 1e-9);
    expect_on_both(H.h, A, E, 3, 1e-12);
    // The same cubic flattened into the plane z = 0 crosses the arc once
    // through the implicit path.
    ks_spline *B = cubic({{X[0] - 1, X[1], 0}, {X[0] - 0.5, X[1], 0}, {X[0] + 0.5, X[1], 0},
                          {X[0] + 1, X[1], 0}});
    Header H2;
    EXPECT_EQ(ks_x_Bez_conic(B, E, H2.h, 0, &err), 1);
    ASSERT_EQ(H2.size(), 1u);
    EXPECT_LT(dist(H2.h->ccxd0->P, X, 3), 1e-9);
    del(A);
    del(B);
    del(E);
}

// ---- refused memory ----------------------------------------------------

// Refuses each allocation of run() in turn.  A refused run either reports
// the failure (result 0 with the ring as it was, one record already in it;
// or err set, when only records found before the failing point-on test may
// have been appended), or, when the refusal was met inside a service that can do
// without, finds the full result; nothing stays allocated either way.  The
// run without a refusal appends want records.
// strict false: the point-on test of conic spans answers "not on" when its
// own memory is refused, without a failure, so a refusal there can cost a
// record silently; only the balance and the ring's head are checked then,
// and the refusal of the record itself (the last allocation) strictly.
template <class Run> void expect_refusals_leave_ring(Run run, size_t want, bool strict = true)
{
    {
        // Once beforehand, so that the evaluators' lasting workspaces exist.
        Header warm;
        int err = 0;
        ASSERT_EQ(run(warm.h, &err), 1);
        ASSERT_EQ(warm.size(), want);
    }
    for (long k = 0;; ++k) {
        const double P[3] = {7, 7, 7};
        KsCountingMemory mem;
        ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        h->ccxd0 = ks_bld_ccxd(nullptr, nullptr, -1, -1, P, 3);
        ASSERT_NE(h->ccxd0, nullptr);
        ks_ccxd *first = h->ccxd0;
        mem.fail_once(k);
        int err = 0;
        const int r = run(h, &err);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(ring_of(h->ccxd0).size(), want + 1);
            ks_db_ccxh(&h);
            EXPECT_EQ(mem.live(), 0u);
            if (!strict && k > 0) {
                // The record's own allocation was the last one: refused, the
                // failure is reported and the ring is as it was.
                KsCountingMemory mem2;
                ks_ccxh *h2 = ks_bld_ccxh(nullptr, nullptr, nullptr);
                mem2.fail_once(k - 1);
                int err2 = 0;
                const int r2 = run(h2, &err2);
                EXPECT_TRUE(r2 == 0 || err2 != 0);
                EXPECT_EQ(h2->ccxd0, nullptr);
                ks_db_ccxh(&h2);
                EXPECT_EQ(mem2.live(), 0u);
            }
            break;
        }
        EXPECT_EQ(h->ccxd0, first) << k;
        if (r == 0) {
            EXPECT_EQ(ring_of(h->ccxd0).size(), 1u) << k;
        } else if (err != 0) {
            EXPECT_LE(ring_of(h->ccxd0).size(), want) << k;
        } else if (strict) {
            EXPECT_EQ(ring_of(h->ccxd0).size(), want + 1) << k;
        }
        ks_db_ccxh(&h);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(ClosedFormMemory, RefusedRecordsLeaveTheRingAlone)
{
    ks_spline *A = line({0, 0}, {4, 0});
    ks_spline *B = line({1, 0}, {6, 0});
    expect_refusals_leave_ring([&](ks_ccxh *h, int *) { return ks_x_line_line(A, B, h); }, 2);

    const double Z[2] = {0, 0}, Z2[2] = {1, 0};
    ks_spline *C = circle(Z, 1.0, 2);
    ks_spline *D = circle(Z2, 1.0, 2);
    ks_spline *L = line({-2, 0}, {2, 0});
    expect_refusals_leave_ring([&](ks_ccxh *h, int *err) { return ks_x_line_cir(L, C, h, 0, err); }, 2);
    expect_refusals_leave_ring([&](ks_ccxh *h, int *err) { return ks_x_cir_cir(C, D, h, err); }, 2);

    ks_spline *E = ellipse_arc(2);
    ks_spline *S = cubic({{1, 0}, {2, 1}, {2.5, 1.5}, {4, 3}});
    ks_spline *M = line({0, 0}, {3, 2});
    {
        SCOPED_TRACE("cubic and conic");
        expect_refusals_leave_ring([&](ks_ccxh *h, int *err) { return ks_x_Bez_conic(S, E, h, 1, err); }, 1,
                                   false);
    }
    expect_refusals_leave_ring([&](ks_ccxh *h, int *err) { return ks_x_line_conic(M, E, h, 0, err); }, 1,
                               false);
    for (ks_spline *bs : {A, B, C, D, L, E, S, M})
        del(bs);
}
