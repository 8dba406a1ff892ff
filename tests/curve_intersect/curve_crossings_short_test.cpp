// Toleranced curve/curve intersection of a curve far shorter than a unit
// against a bent one passing within eps of it: every such pair of points is
// reported, at the curves' nearest approach, whatever the short curve's
// degree, length and place, and in either order of the two curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "ring_members.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

const double kGap = 5e-8;

// Bezier ordinates over x in [a, a + L] of the polynomial sum c[j] x^j.
std::vector<double> ordinates(const std::vector<double> &c, double a, double L)
{
    const int n = static_cast<int>(c.size()) - 1;
    std::vector<double> p(n + 1, 0.0); // power form in u, x = a + L u
    for (int j = 0; j <= n; ++j) {
        double binom = 1.0;
        for (int i = 0; i <= j; ++i) {
            p[i] += c[j] * binom * std::pow(a, j - i) * std::pow(L, i);
            binom = binom * (j - i) / (i + 1);
        }
    }
    auto C = [](int nn, int kk) {
        double r = 1.0;
        for (int i = 1; i <= kk; ++i)
            r = r * (nn - kk + i) / i;
        return r;
    };
    std::vector<double> b(n + 1, 0.0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= i; ++j)
            b[i] += C(i, j) / C(n, j) * p[j];
    return b;
}

void point(ks_curve *c, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c->bs0), P);
}

double dist3(const double *P, const double *Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

void unit(double *v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
}

// The parabola arcs the short curve passes; each lies on one side of any of
// its tangent lines, in its own plane.
const double kParabolas[][3][3] = {
    {{-1, 1, 0}, {0, -1, 0}, {1, 1, 0}},
    {{0.3, 0.1, 0.2}, {1.1, 0.9, -0.4}, {2.0, 0.2, 0.5}},
    {{10, 10, 0}, {10.5, 10.02, 0}, {11, 10, 0}},
};

struct Case {
    int deg;      // of the short curve: 1 a line, 2 nearly straight, 3 bent at its own scale
    double L;     // its length along its chord
    bool skew;    // offset out of the parabola's plane (else in it, away from its bend)
    double th;    // angle of the short curve's chord to the parabola's tangent
    double u;     // share of the chord before the nearest point
};

// Builds the parabola B and the short curve A, placed so that the distance
// of the two is exactly kGap, reached at A's parameter u and B's tb: A lies
// in the plane kGap above B's plane (skew) and crosses over B there, or in
// B's plane kGap outside its tangent line at tb, starting there (th > 0) or
// touching it (th = 0), bent away from B.
void build(const Case &c, int bi, double tb, ks_curve **A, ks_curve **B)
{
    Pts PB;
    for (int i = 0; i < 3; ++i)
        PB.push_back({kParabolas[bi][i][0], kParabolas[bi][i][1], kParabolas[bi][i][2]});
    double Q[3] = {0, 0, 0}, T[3], acc[3], N[3];
    for (int i = 0; i < 3; ++i) {
        const double p0 = PB[0][i], p1 = PB[1][i], p2 = PB[2][i];
        Q[i] = (1 - tb) * (1 - tb) * p0 + 2 * tb * (1 - tb) * p1 + tb * tb * p2;
        T[i] = 2 * (1 - tb) * (p1 - p0) + 2 * tb * (p2 - p1);
        acc[i] = 2 * (p2 - 2 * p1 + p0);
    }
    unit(T);
    const double ad = acc[0] * T[0] + acc[1] * T[1] + acc[2] * T[2];
    for (int i = 0; i < 3; ++i)
        N[i] = -(acc[i] - ad * T[i]); // away from the parabola's bend
    unit(N);
    const double Z[3] = {T[1] * N[2] - T[2] * N[1], T[2] * N[0] - T[0] * N[2],
                         T[0] * N[1] - T[1] * N[0]};
    const double *off = c.skew ? Z : N;
    double D[3], E[3];
    for (int i = 0; i < 3; ++i) {
        D[i] = std::cos(c.th) * T[i] + std::sin(c.th) * N[i];
        E[i] = -std::sin(c.th) * T[i] + std::cos(c.th) * N[i];
    }
    // y(x) = k x^2 + m x^3 >= 0 on the chord, along E (away from B in the
    // plane case, within the offset plane in the skew one).
    const double k = c.deg == 1 ? 0.0 : (c.deg == 2 ? 1.0 : 0.5 / c.L);
    std::vector<double> cy = {0.0, 0.0};
    if (c.deg >= 2)
        cy.push_back(k);
    if (c.deg == 3)
        cy.push_back(k / (2 * c.L));
    if (std::cos(c.th) < 0)
        for (double &v : cy)
            v = -v;
    const double a = -c.u * c.L;
    const auto by = ordinates(cy, a, c.L);
    const int n = static_cast<int>(by.size()) - 1;
    Pts PA;
    for (int i = 0; i <= n; ++i) {
        const double x = a + c.L * i / n;
        std::vector<double> P(3);
        for (int j = 0; j < 3; ++j)
            P[j] = Q[j] + kGap * off[j] + x * D[j] + by[i] * E[j];
        PA.push_back(P);
    }
    *A = curve_of_spline(clamped_spline(n, {0, 1}, PA));
    *B = curve_of_spline(clamped_spline(2, {0, 1}, PB));
}

// Runs one case in one order and checks every record against the curves
// and the analytic nearest approach: each record's distance is that of the
// curves' points at its parameters and at most eps, and the approach at
// (u on A, tb on B) is a record at distance kGap, or lies inside an overlap
// piece when the whole neighbourhood is within eps.
void check(const Case &c, int bi, double tb, double eps, bool swap)
{
    ks_curve *A = nullptr, *B = nullptr;
    build(c, bi, tb, &A, &B);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    KS_XCC_HEADER *h = swap ? ks_bld_ccxh_eps(B, A, eps, nullptr) : ks_bld_ccxh_eps(A, B, eps, nullptr);
    ASSERT_NE(h, nullptr);
    int err = -1;
    ks_x_crv_crv_eps(h, &err);
    EXPECT_EQ(err, 0);
    const auto recs = ring_members(h->ccxd0);
    bool at_gap = false, in_piece = false;
    const double short_par = c.u; // A's parameter is linear in its chord
    for (size_t i = 0; i < recs.size(); ++i) {
        const ks_ccxd_eps *d = recs[i];
        double PA[3], PB[3];
        point(h->crvA, d->s, PA);
        point(h->crvB, d->t, PB);
        EXPECT_NEAR(dist3(PA, PB), d->dist, 1e-12);
        EXPECT_LE(dist3(PA, d->A), 1e-12);
        EXPECT_LE(dist3(PB, d->B), 1e-12);
        EXPECT_LE(d->dist, eps);
        EXPECT_GE(d->dist, kGap - 1e-12);
        if (std::fabs(d->dist - kGap) <= 1e-12)
            at_gap = true;
        if (d->to == 0 && i + 1 < recs.size() && recs[i + 1]->from == 0) {
            const double p0 = swap ? d->t : d->s, p1 = swap ? recs[i + 1]->t : recs[i + 1]->s;
            if (std::min(p0, p1) <= short_par && short_par <= std::max(p0, p1))
                in_piece = true;
        }
    }
    EXPECT_TRUE(at_gap || in_piece) << recs.size() << " records";
    ks_db_ccxh_eps(&h);
    ks_db_crv(&A);
    ks_db_crv(&B);
}

// One case against each parabola, at several places along it, with both
// tolerances and in both orders.
void check_everywhere(const Case &c)
{
    for (int bi = 0; bi < 3; ++bi)
        for (double tb : {0.5, 0.31, 0.9})
            for (double eps : {1e-6, 1e-3})
                for (bool swap : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "deg " << c.deg << " L " << c.L << " th " << c.th << " u "
                                 << c.u << " parabola " << bi << " tb " << tb << " eps " << eps
                                 << " swap " << swap);
                    check(c, bi, tb, eps, swap);
                }
}

} // namespace

// A short curve passing over a parabola out of its plane, kGap above it:
// the nearest approach is a point pair in the middle of the short curve or
// near one of its ends, with the curves at any angle.  A line 1e-4 long
// used to be taken for a curve lying on the parabola (its distance
// polynomials below the distance tolerance) and nothing was reported.
TEST(ShortCurveNearMiss, PassesOverABentCurveOutOfItsPlane)
{
    const Case cases[] = {
        {1, 1e-4, true, 0.3, 0.5},  {1, 1e-4, true, 1.0, 0.02}, {1, 1e-4, true, 1.5707963, 0.0},
        {1, 1e-4, true, 2.5, 0.5},  {1, 1e-3, true, 1.0, 0.5},  {1, 1e-2, true, 1.0, 0.02},
        {2, 1e-4, true, 0.3, 0.5},  {2, 1e-4, true, 1.0, 0.02}, {2, 1e-4, true, 2.5, 0.0},
        {3, 1e-4, true, 0.3, 0.5},  {3, 1e-4, true, 1.0, 0.02}, {3, 1e-4, true, 2.5, 0.0},
        {3, 1e-3, true, 1.5707963, 0.5},
    };
    for (const Case &c : cases)
        check_everywhere(c);
}

// A short curve in the parabola's plane, kGap outside its tangent line:
// starting there and leaving at an angle, or touching it in its middle or
// at an end while bent away from it.
TEST(ShortCurveNearMiss, LeavesOrTouchesABentCurveInItsPlane)
{
    const Case cases[] = {
        {1, 1e-4, false, 0.3, 0.0}, {1, 1e-4, false, 1.5707963, 0.0}, {1, 1e-4, false, 2.5, 0.0},
        {2, 1e-4, false, 1.0, 0.0}, {3, 1e-4, false, 0.3, 0.0},       {3, 1e-4, false, 2.5, 0.0},
        {3, 1e-4, false, 0.0, 0.0}, {3, 1e-3, false, 0.0, 0.5},       {3, 1e-2, false, 0.0, 0.02},
    };
    for (const Case &c : cases)
        check_everywhere(c);
}
