// Cylinder and cone against a plane: exact sections between crossings,
// tangent rulings, random planes against a cylinder face checked against
// the surfaces themselves, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "boolean/closed_forms/plane_sections.h"
#include "closed_form_support.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "owned_objects.h"
#include "surface/recognition/surface_properties.h"

using namespace cftest;

namespace {

const double kPi = M_PI;

// A cylinder (r0 = r1) or cone face about the z axis from z = 0 to z = 2,
// with the data to place crossings on it.
struct Quadric {
    double r0, r1;
    ks_surface *srf = nullptr;
    int k = 0;           // uv index running round the axis
    double lo = 0, hi = 0; // its range
    double seam = 0;     // angle of the seam
    bool u_with_angle = true;
    Quadric(double r0_, double r1_) : r0(r0_), r1(r1_)
    {
        const V3 P0 = {0, 0, 0}, P1 = {0, 0, 2};
        int e = 0;
        srf = r0 == r1 ? ks_srf_cyl(P0.data(), P1.data(), r0, &e) : ks_srf_cne(P0.data(), P1.data(), r0, r1, &e);
        k = srf->mu == 2 ? 0 : 1;
        lo = k == 0 ? *srf->node0->u : *srf->node0->v;
        hi = k == 0 ? *srf->noden->u : *srf->noden->v;
        const double mid = k == 0 ? *srf->node0->v : *srf->node0->u;
        const V3 S = k == 0 ? eval_srf(srf, lo, mid) : eval_srf(srf, mid, lo);
        seam = std::atan2(S[1], S[0]);
        const double step = lo + 0.01 * (hi - lo);
        const V3 T = k == 0 ? eval_srf(srf, step, mid) : eval_srf(srf, mid, step);
        u_with_angle = S[0] * T[1] - S[1] * T[0] > 0;
    }
    double radius(double z) const { return r0 + (r1 - r0) * z / 2.0; }
    // Distance of Q from the surface, measured radially (slanted for cones).
    double off(const V3 &Q) const
    {
        const double slope = (r1 - r0) / 2.0;
        return std::fabs(std::hypot(Q[0], Q[1]) - radius(Q[2])) / std::sqrt(1 + slope * slope);
    }
};

struct PlaneDef {
    V3 O, n, X, Y;
    PlaneDef(const V3 &O_, const V3 &n_) : O(O_), n(unit(n_))
    {
        const V3 a = std::fabs(n[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
        X = unit(cross(n, a));
        Y = cross(n, X);
    }
    double off(const V3 &Q) const { return std::fabs(dot(sub(Q, O), n)); }
};

// Crossing records of a plane against the quadric face over z in [0, 2]:
// the section runs with increasing angle about z; its crossings with the
// end circles and the seam are start or end records.
struct Section {
    Quadric &q;
    PlaneDef pl;
    // z of the section at angle phi (the plane through O with normal n
    // meets the quadric's ruling at phi).
    bool point(double phi, V3 &P) const
    {
        // Point on the ruling: (r(z) cos, r(z) sin, z); solve n.(P - O) = 0
        // (linear in z).
        const double c = std::cos(phi), s = std::sin(phi);
        const double slope = (q.r1 - q.r0) / 2.0;
        const double a = pl.n[0] * c + pl.n[1] * s;
        const double den = a * slope + pl.n[2];
        if (std::fabs(den) < 1e-12)
            return false;
        const double z = (dot(pl.O, pl.n) - a * q.r0) / den;
        const double r = q.r0 + slope * z;
        P = {r * c, r * s, z};
        return true;
    }
    V3 tangent(double phi) const
    {
        V3 A, B;
        point(phi - 1e-6, A);
        point(phi + 1e-6, B);
        return unit(sub(B, A));
    }
};

std::vector<double> uv_on(ks_surface *s, const V3 &P) { return uv_of(s, P); }

// Builds the records of the section of pl with the face q; answers the
// number of start records.
int add_crossings(Pair &pr, Quadric &q, const PlaneDef &pl, int *id)
{
    Section sec{q, pl};
    ks_surface *sB = pr.p->fB->srf;
    int starts = 0;
    // End circles z = 0 and z = 2: scan the angle for sign changes of z - h.
    for (double h : {0.0, 2.0}) {
        const int N = 3600;
        for (int i = 0; i < N; ++i) {
            double a = q.seam + 2 * kPi * i / N, b = q.seam + 2 * kPi * (i + 1) / N;
            V3 A, B;
            if (!sec.point(a, A) || !sec.point(b, B))
                continue;
            if ((A[2] - h) * (B[2] - h) > 0 || A[2] == h)
                continue;
            for (int it = 0; it < 200; ++it) {
                const double m = 0.5 * (a + b);
                V3 M;
                sec.point(m, M);
                if ((A[2] - h) * (M[2] - h) <= 0) {
                    b = m;
                } else {
                    a = m;
                    A = M;
                }
            }
            V3 P;
            sec.point(0.5 * (a + b), P);
            P[2] = h;
            const V3 T = sec.tangent(0.5 * (a + b));
            const bool start = h == 0.0 ? T[2] > 0 : T[2] < 0;
            auto ua = uv_on(q.srf, P), ub = uv_on(sB, P);
            pr.add(++*id, P, T, start ? -2 : 2, ua.data(), ub.data());
            starts += start;
        }
    }
    // The seam.
    V3 S;
    if (sec.point(q.seam, S) && S[2] > 1e-3 && S[2] < 2 - 1e-3) {
        const V3 T = sec.tangent(q.seam);
        auto ua = uv_on(q.srf, S), ub = uv_on(sB, S);
        std::vector<double> us = ua, ue = ua;
        us[q.k] = q.u_with_angle ? q.lo : q.hi;
        ue[q.k] = q.u_with_angle ? q.hi : q.lo;
        ++*id;
        pr.add(*id, S, T, -2, us.data(), ub.data());
        pr.add(*id, S, T, 2, ue.data(), ub.data());
        ++starts;
    }
    return starts;
}

// Every edge's 3-D curve on both surfaces within 1e-9 at 50 samples, and
// each p-curve's image within its tolerance (at least 1e-9) of the edge.
void check_edges(const Rings &r, const Quadric &q, const PlaneDef &pl, ks_surface *sA, ks_surface *sB, double ftol,
                 const char *what)
{
    std::vector<KS_TEDL *> a = members(r.A), b = members(r.B);
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        ks_tedge *ta = a[i]->te, *tb = b[i]->te;
        ASSERT_EQ(ta->twin, tb);
        ks_curve *c = ta->edge;
        ASSERT_NE(c, nullptr);
        double t0, t1;
        domain(c, &t0, &t1);
        ASSERT_LT(t0, t1);
        EXPECT_LE(ta->pe_tol, ftol);
        for (int k = 0; k <= 50; ++k) {
            const double t = t0 + (t1 - t0) * k / 50.0;
            const V3 C = eval_crv(c, t);
            EXPECT_LT(q.off(C), 1e-9) << what << " edge " << i << " t " << t;
            EXPECT_LT(pl.off(C), 1e-9) << what << " edge " << i << " t " << t;
            EXPECT_GE(C[2], -1e-9);
            EXPECT_LE(C[2], 2 + 1e-9);
            const V3 ua = eval_crv(ta->pedge, t), ub = eval_crv(tb->pedge, t);
            const V3 SA = eval_srf(sA, ua[0], ua[1]), SB = eval_srf(sB, ub[0], ub[1]);
            // An exact p-curve follows the edge point for point; a fitted one
            // runs on its own parametrisation, so its image is held to the
            // other surface instead (on its own surface it lies by
            // construction), and its ends to the edge's.
            const ks_tedge *te[2] = {ta, tb};
            const V3 S[2] = {SA, SB};
            for (int j = 0; j < 2; ++j) {
                const double tol = std::fmax(te[j]->pe_tol, 1e-9);
                if (te[j]->pe_tol == 0.0 || k == 0 || k == 50) {
                    EXPECT_LE(std::sqrt(dot(sub(S[j], C), sub(S[j], C))), tol)
                        << what << " edge " << i << " side " << j << " t " << t;
                } else {
                    EXPECT_LE(j == 0 ? pl.off(S[j]) : q.off(S[j]), tol) << what << " edge " << i << " side " << j;
                }
            }
        }
        EXPECT_EQ(a[i]->lhs, 1);
        EXPECT_EQ(a[i]->rhs, -1);
        EXPECT_EQ(b[i]->lhs, -1);
        EXPECT_EQ(b[i]->rhs, 1);
    }
}

TEST(CylinderPlane, PerpendicularPlaneGivesExactPcurves)
{
    Quadric q(1, 1);
    const PlaneDef pl({0, 0, 1.25}, {0, 0, 1});
    Pair pr(bare_face(q.srf), plane_face(pl.O, pl.X, pl.Y, 5));
    int id = 0;
    ASSERT_EQ(add_crossings(pr, q, pl, &id), 1);
    Rings r;
    int err = 0;
    ks_te_cyl_pln(pr.p, 1e-4, &r.A, &r.B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(r.A), 1);
    // A full turn from the seam back to it, one vertex at both ends.
    EXPECT_EQ(r.A->V_id0, r.A->V_id1);
    ks_spline *pa = r.A->te->pedge->bs0;
    EXPECT_EQ(pa->m, 1); // a straight uv line
    EXPECT_EQ(r.B->te->pe_tol, 0.0);
    check_edges(r, q, pl, q.srf, pr.p->fB->srf, 1e-4, "perpendicular");
    // The uv line runs at the height's v and covers the whole turn.
    double t0, t1;
    domain(r.A->te->pedge, &t0, &t1);
    const V3 s = eval_crv(r.A->te->pedge, t0), e = eval_crv(r.A->te->pedge, t1);
    EXPECT_NEAR(std::fabs(e[q.k] - s[q.k]), q.hi - q.lo, 1e-12);
    EXPECT_NEAR(s[1 - q.k], e[1 - q.k], 1e-12);
}

TEST(CylinderPlane, PlaneTangentAlongARulingGivesTangentCodes)
{
    Quadric q(1, 1);
    Pair pr(bare_face(q.srf), plane_face({0, 1, 1}, {1, 0, 0}, {0, 0, 1}, 5));
    ks_surface *sB = pr.p->fB->srf;
    const V3 X = {0, 1, 0.25}, Y = {0, 1, 1.75}, D = {0, 0, 1};
    pr.add(1, X, D, -2, uv_of(q.srf, X).data(), uv_of(sB, X).data(), 1);
    pr.add(2, Y, D, 2, uv_of(q.srf, Y).data(), uv_of(sB, Y).data(), 1);
    Rings r;
    int err = 0;
    ks_te_cyl_pln(pr.p, 1e-4, &r.A, &r.B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(r.A), 1);
    EXPECT_EQ(r.A->te->gcon, 1);
    EXPECT_EQ(std::abs(r.A->lhs), 2);
    EXPECT_EQ(r.A->lhs, r.A->rhs);
    EXPECT_EQ(std::abs(r.B->lhs), 2);
    EXPECT_EQ(r.B->lhs, r.B->rhs);
    double t0, t1;
    domain(r.A->te->edge, &t0, &t1);
    EXPECT_NEAR(t1 - t0, 1.5, 1e-12);
}

TEST(CylinderPlane, RandomPlanesGiveEdgesOnBothSurfaces)
{
    std::mt19937 rng(68);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int built = 0, cases = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // Tilt below 60 degrees from the axis; heights that cut the end
        // circles in about half of the cases.
        V3 n = {U(rng), U(rng), 0};
        n[2] = 0.6 + 0.4 * std::fabs(U(rng));
        const double h = 1.0 + 0.9 * U(rng);
        Quadric q(1, 1);
        const PlaneDef pl({0, 0, h}, n);
        Pair pr(bare_face(q.srf), plane_face(pl.O, pl.X, pl.Y, 6, trial % 2));
        int id = 0;
        const int starts = add_crossings(pr, q, pl, &id);
        if (starts == 0)
            continue;
        ++cases;
        Rings r;
        int err = 0;
        ks_te_cyl_pln(pr.p, 1e-5, &r.A, &r.B, &err);
        EXPECT_EQ(err, 0) << trial;
        EXPECT_EQ(ring_size(r.A), starts) << trial;
        built += ring_size(r.A);
        check_edges(r, q, pl, q.srf, pr.p->fB->srf, 1e-5, "random");
    }
    EXPECT_GT(cases, 20);
    EXPECT_GT(built, cases);
}

TEST(ConePlane, PerpendicularPlaneGivesTheCircle)
{
    Quadric q(0.5, 1.5);
    const PlaneDef pl({0, 0, 0.8}, {0, 0, 1});
    Pair pr(bare_face(q.srf), plane_face(pl.O, pl.X, pl.Y, 5));
    int id = 0;
    ASSERT_EQ(add_crossings(pr, q, pl, &id), 1);
    Rings r;
    int err = 0;
    ks_te_cne_pln(pr.p, 1e-5, &r.A, &r.B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(r.A), 1);
    EXPECT_EQ(r.A->te->pedge->bs0->m, 1);
    check_edges(r, q, pl, q.srf, pr.p->fB->srf, 1e-5, "cone circle");
}

TEST(ConePlane, TiltedPlanesGiveConicPieces)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (int trial = 0; trial < 10; ++trial) {
        V3 n = {0.3 * U(rng), 0.3 * U(rng), 1.0};
        Quadric q(0.5, 1.5);
        const PlaneDef pl({0, 0, 1.0 + 0.6 * U(rng)}, n);
        Pair pr(bare_face(q.srf), plane_face(pl.O, pl.X, pl.Y, 6));
        int id = 0;
        const int starts = add_crossings(pr, q, pl, &id);
        Rings r;
        int err = 0;
        ks_te_cne_pln(pr.p, 1e-5, &r.A, &r.B, &err);
        EXPECT_EQ(err, 0) << trial;
        EXPECT_EQ(ring_size(r.A), starts) << trial;
        check_edges(r, q, pl, q.srf, pr.p->fB->srf, 1e-5, "cone");
    }
}

// Refusing each allocation: the builder ends with the flag set or without
// the edges it could not make; nothing leaks.
void sweep(double r0, double r1, const V3 &n, double h, int want)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            Quadric q(r0, r1);
            const PlaneDef pl({0, 0, h}, n);
            Pair pr(bare_face(q.srf), plane_face(pl.O, pl.X, pl.Y, 6));
            int id = 0;
            add_crossings(pr, q, pl, &id);
            Rings r;
            int err = 0;
            mem.fail_once(k);
            if (r0 == r1)
                ks_te_cyl_pln(pr.p, 1e-5, &r.A, &r.B, &err);
            else
                ks_te_cne_pln(pr.p, 1e-5, &r.A, &r.B, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(ring_size(r.A), want);
                done = true;
            } else {
                // With the flag the run ended early.  Without it a callee got
                // over the refusal on its own, or answered it as "not found"
                // (the closest-point search under the span-wise pullback
                // does), and the builder skipped that piece as it skips any
                // piece without a p-curve.
                if (err != 0) {
                    EXPECT_LT(ring_size(r.A), want) << k;
                } else {
                    EXPECT_LE(ring_size(r.A), want) << k;
                }
                EXPECT_EQ(ring_size(r.A), ring_size(r.B)) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        ASSERT_LT(k, 20000);
    }
}

TEST(CylinderPlane, RefusedAllocationsEndWithTheFlag) { sweep(1, 1, {0.3, 0.2, 1}, 0.2, 1); }

TEST(ConePlane, RefusedAllocationsEndWithTheFlag) { sweep(0.5, 1.5, {0.2, -0.1, 1}, 1.0, 1); }

} // namespace
