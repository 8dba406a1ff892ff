// Surface constructors: bilinear patches on four corners in every corner
// order, extrusions of open and closed curves, and ruled shells through
// sequences of curves, checked against the exact plane, square and
// straight rulings between the rails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "simple_api/directions.h"
#include "simple_api/settings.h"
#include "simple_api/surface_constructors.h"
#include "simple_api_objects.h"

using namespace apitest;

namespace {

P3 srf_point(ks_surface *s, double u, double v)
{
    P3 P(3, 0.0);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// The domain as {umin, umax, vmin, vmax}.
void srf_domain(ks_surface *s, double dom[4])
{
    double d[4] = {NAN, NAN, NAN, NAN};
    ASSERT_EQ(ks_domain(s, d), 0);
    dom[0] = d[0];
    dom[1] = d[2];
    dom[2] = d[1];
    dom[3] = d[3];
}

P3 lerp(const P3 &a, const P3 &b, double s)
{
    return {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
}

// The u range of the face's outer loop in its surface's parameter plane.
void loop_u_range(ks_face *f, double *lo, double *hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    ks_tedge *te = f->ob->te0;
    do {
        for (int end = 0; end < 2; ++end) {
            double Q[2];
            ks_q_crv_soe(te->pedge, end, Q);
            *lo = std::min(*lo, Q[0]);
            *hi = std::max(*hi, Q[0]);
        }
        te = te->next;
    } while (te != f->ob->te0);
}

int twinned_edges(ks_shell *s)
{
    int n = 0;
    for (ks_face *f : booltest::faces_of(s)) {
        ks_boundary *b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                n += te->twin ? 1 : 0;
                te = te->next;
            } while (te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
    }
    return n;
}

// Distance of P's (x, y) from the unit square's perimeter.
double off_square(const P3 &P)
{
    const double x = std::clamp(P[0], 0.0, 1.0), y = std::clamp(P[1], 0.0, 1.0);
    const double dx = P[0] - x, dy = P[1] - y;
    const double inside = std::min(std::min(x, 1 - x), std::min(y, 1 - y));
    return std::sqrt(dx * dx + dy * dy) + inside;
}

const P3 kA = {0, 0, 0}, kB = {1, 0, 0}, kC = {1, 1, 0}, kD = {0, 1, 0};

// The corners in loop order give the unit square as P0 + u (P1 - P0) +
// v (P3 - P0); in bow-tie order the same square comes back transposed (its
// point at (u, v) is the loop-order one at (v, u), its normal turned over).
TEST(SimpleSurfaceConstructors, FourPointSquareInLoopAndBowTieOrder)
{
    KsCountingMemory mem;
    ks_surface *loop = nullptr, *bow = nullptr;
    ASSERT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kC.data(), kD.data(), &loop), 0);
    ASSERT_EQ(Ks_constr_srf_4pt(kA.data(), kC.data(), kB.data(), kD.data(), &bow), 0);
    double d1[4], d2[4];
    srf_domain(loop, d1);
    srf_domain(bow, d2);
    EXPECT_NEAR(d1[1] - d1[0], 1.0, 1e-15);
    EXPECT_NEAR(d1[3] - d1[2], 1.0, 1e-15);
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const double s = i / 8.0, t = j / 8.0;
            EXPECT_LT(dist3(srf_point(loop, d1[0] + s, d1[2] + t), {s, t, 0}), 1e-15) << s << " " << t;
            EXPECT_LT(dist3(srf_point(bow, d2[0] + s, d2[2] + t), {t, s, 0}), 1e-15) << s << " " << t;
        }
    }
    double N1[3], N2[3];
    ks_eval_srf_n(d1[0] + 0.5, d1[2] + 0.5, loop, N1);
    ks_eval_srf_n(d2[0] + 0.5, d2[2] + 0.5, bow, N2);
    EXPECT_NEAR(N1[2], 1.0, 1e-15);
    EXPECT_NEAR(N2[2], -1.0, 1e-15);
    // The order P0 P1 P3 P2 is mended too, without transposing.
    ks_surface *swapped = nullptr;
    ASSERT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kD.data(), kC.data(), &swapped), 0);
    EXPECT_LT(dist3(srf_point(swapped, d1[0] + 0.25, d1[2] + 0.75), {0.25, 0.75, 0}), 1e-15);
    drop(loop);
    drop(bow);
    drop(swapped);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleSurfaceConstructors, FourPointDegenerateAndRefusedCorners)
{
    // A skew quadrilateral: the bilinear patch through its corners.
    const P3 lifted = {1, 1, 1};
    ks_surface *s = nullptr;
    ASSERT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), lifted.data(), kD.data(), &s), 0);
    double d[4];
    srf_domain(s, d);
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.6, 1.0}) {
            const double x = u * (d[1] - d[0]) + d[0], y = v * (d[3] - d[2]) + d[2];
            const P3 P = srf_point(s, x, y);
            // The hyperbolic paraboloid z = xy through the corners.
            EXPECT_NEAR(P[2], P[0] * P[1], 1e-14) << u << " " << v;
        }
    drop(s);
    // P2 on P3: a triangle, its points inside the triangle A B C.
    ASSERT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kC.data(), kC.data(), &s), 0);
    srf_domain(s, d);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const P3 P = srf_point(s, d[0] + (d[1] - d[0]) * i / 4, d[2] + (d[3] - d[2]) * j / 4);
            EXPECT_GE(P[0] + 1e-15, P[1]);
            EXPECT_LE(P[0], 1 + 1e-15);
            EXPECT_GE(P[1], -1e-15);
        }
    drop(s);
    // Three corners on one point; a corner inside the triangle of the
    // others (a reflex corner in every order); a coordinate that is not a
    // number; null arguments.
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), kA.data(), kA.data(), kD.data(), &s), -3);
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kA.data(), kA.data(), &s), -3);
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kB.data(), kB.data(), &s), -3);
    const P3 big_b = {4, 0, 0}, big_c = {0, 4, 0}, inner = {1, 1, 0};
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), big_b.data(), big_c.data(), inner.data(), &s), -5);
    const P3 nan_pt = {NAN, 0, 0}, inf_pt = {0, INFINITY, 0};
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), nan_pt.data(), kD.data(), &s), -4);
    EXPECT_EQ(Ks_constr_srf_4pt(inf_pt.data(), kB.data(), kC.data(), kD.data(), &s), -4);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), kB.data(), kC.data(), kD.data(), nullptr), -1);
    EXPECT_EQ(Ks_constr_srf_4pt(kA.data(), nullptr, kC.data(), kD.data(), &s), -2);
}

// A straight line swept by (0, 0, 2) over length 1: the unit-height plane
// strip, one smooth surface; a negative length sweeps downward.
TEST(SimpleSurfaceConstructors, TabulatedCylinderOfALine)
{
    KsCountingMemory mem;
    ks_curve *l = line({0, 0, 0}, {3, 0, 0});
    const double V[3] = {0, 0, 2};
    for (double len : {1.0, -0.5}) {
        ks_ob *r = nullptr;
        ASSERT_EQ(Ks_constr_srf_tabcyl(l, V, len, &r), 0);
        ASSERT_EQ(ks_id_object(r), KS_SURFACE_ID);
        ks_surface *s = static_cast<ks_surface *>(r);
        double d[4];
        srf_domain(s, d);
        EXPECT_NEAR(d[2], 0.0, 1e-15);
        EXPECT_NEAR(d[3], 1.0, 1e-15);
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const double u = d[0] + (d[1] - d[0]) * i / 6, v = j / 6.0;
                const P3 P = srf_point(s, u, v);
                EXPECT_NEAR(P[1], 0.0, 1e-15);
                EXPECT_NEAR(P[2], len * v, 1e-15);
                EXPECT_NEAR(P[0], 3.0 * i / 6, 1e-14);
            }
        drop(r);
    }
    drop(l);
    EXPECT_EQ(mem.live(), 0u);
}

// A closed square polyline swept upward: a shell of one plane face per side,
// each face's region lying over its own side of the square.
TEST(SimpleSurfaceConstructors, TabulatedCylinderOfAClosedPolylineHasAFacePerSide)
{
    KsCountingMemory mem;
    ks_curve *sq = polyline({kA, kB, kC, kD, kA});
    const double V[3] = {0, 0, 5};
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_constr_srf_tabcyl(sq, V, 1.0, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_SHELL_ID);
    ks_shell *sh = static_cast<ks_shell *>(r);
    EXPECT_EQ(ks_check(sh), 0);
    const std::vector<ks_face *> faces = booltest::faces_of(sh);
    ASSERT_EQ(faces.size(), 4u);
    const std::vector<P3> mids = {{0.5, 0, 0.5}, {1, 0.5, 0.5}, {0.5, 1, 0.5}, {0, 0.5, 0.5}};
    std::vector<int> hits(4, 0);
    for (ks_face *f : faces) {
        double lo, hi, d[4];
        loop_u_range(f, &lo, &hi);
        srf_domain(f->srf, d);
        const P3 M = srf_point(f->srf, 0.5 * (lo + hi), d[2] + 0.5 * (d[3] - d[2]));
        for (size_t k = 0; k < 4; ++k)
            if (dist3(M, mids[k]) < 1e-12)
                ++hits[k];
        // Every point of the face's region lies on the wall over the square.
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 4; ++j) {
                const P3 P = srf_point(f->srf, lo + (hi - lo) * i / 8, d[2] + (d[3] - d[2]) * j / 4);
                EXPECT_LT(off_square(P), 1e-15);
                EXPECT_GE(P[2], -1e-15);
                EXPECT_LE(P[2], 1 + 1e-15);
            }
    }
    EXPECT_EQ(hits, std::vector<int>(4, 1));
    drop(r);
    drop(sq);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleSurfaceConstructors, TabulatedCylinderCodes)
{
    ks_curve *l = line({0, 0, 0}, {1, 0, 0});
    ks_curve *flat = topotest::curve(1, 0.0, 1.0, {{0, 0}, {1, 0}});
    ks_surface *pl = plane(0, 1, 0, 1);
    const double V[3] = {0, 0, 1}, zero[3] = {0, 0, 0}, nanV[3] = {0, NAN, 1};
    ks_ob *r = nullptr;
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, 1.0, nullptr), -1);
    EXPECT_EQ(Ks_constr_srf_tabcyl(nullptr, V, 1.0, &r), -2);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, nullptr, 1.0, &r), -2);
    EXPECT_EQ(Ks_constr_srf_tabcyl(flat, V, 1.0, &r), -3);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, 0.0, &r), -4);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, 1e-7, &r), -4);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, NAN, &r), -4);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, INFINITY, &r), -4);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, zero, 1.0, &r), -5);
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, nanV, 1.0, &r), -5);
    EXPECT_EQ(Ks_constr_srf_tabcyl(pl, V, 1.0, &r), -6);
    l->bs0->node0->Pw[1] = NAN;
    EXPECT_EQ(Ks_constr_srf_tabcyl(l, V, 1.0, &r), -6);
    EXPECT_EQ(r, nullptr);
    drop(l);
    drop(flat);
    drop(pl);
}

// The quadratic Bezier rail through the three points over [0, 1].
ks_curve *rail(const P3 &a, const P3 &b, const P3 &c) { return topotest::curve(2, 0.0, 1.0, {a, b, c}); }

P3 bezier2(const P3 &a, const P3 &b, const P3 &c, double t)
{
    const double s = 1 - t;
    return {s * s * a[0] + 2 * s * t * b[0] + t * t * c[0], s * s * a[1] + 2 * s * t * b[1] + t * t * c[1],
            s * s * a[2] + 2 * s * t * b[2] + t * t * c[2]};
}

// Three rails, the middle one given running backwards: it is taken
// reversed, and the shell holds two strips joined along it; every point of
// strip i at (u, v) lies on the straight segment from rail i to rail i + 1
// at v, at the fraction u - i.
TEST(SimpleSurfaceConstructors, RuledShellThroughThreeRailsTheMiddleReversed)
{
    KsCountingMemory mem;
    const P3 r0[3] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}};
    const P3 r1[3] = {{0, 1, 0.5}, {1, 1, 1.2}, {2, 1, 0.5}};
    const P3 r2[3] = {{0, 2.5, 0}, {1, 2.5, 2}, {2, 2.5, 0}};
    ks_curve *c0 = rail(r0[0], r0[1], r0[2]);
    ks_curve *c1 = rail(r1[2], r1[1], r1[0]);
    ks_curve *c2 = rail(r2[0], r2[1], r2[2]);
    for (int kind = 0; kind < 2; ++kind) {
        ks_ob *list = kind == 0 ? static_cast<ks_ob *>(list_of({c0, c1, c2}))
                                : static_cast<ks_ob *>(crvs_list_of({static_cast<ks_curve *>(ks_copy(c0)),
                                                                      static_cast<ks_curve *>(ks_copy(c1)),
                                                                      static_cast<ks_curve *>(ks_copy(c2))}));
        ks_shell *sh = nullptr;
        ASSERT_EQ(Ks_constr_srf_ruled(list, &sh), 0) << kind;
        EXPECT_EQ(ks_check(sh), 0);
        const std::vector<ks_face *> faces = booltest::faces_of(sh);
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_EQ(twinned_edges(sh), 2);
        std::vector<int> strips;
        for (ks_face *f : faces) {
            double d[4];
            srf_domain(f->srf, d);
            const int i = int(std::floor(0.5 * (d[0] + d[1])));
            strips.push_back(i);
            ASSERT_TRUE(i == 0 || i == 1);
            EXPECT_NEAR(d[0], i, 1e-15);
            EXPECT_NEAR(d[1], i + 1, 1e-15);
            const P3 *a = i == 0 ? r0 : r1, *b = i == 0 ? r1 : r2;
            for (int p = 0; p <= 6; ++p)
                for (int q = 0; q <= 6; ++q) {
                    const double s = p / 6.0, v = d[2] + (d[3] - d[2]) * q / 6;
                    const double tv = (v - d[2]) / (d[3] - d[2]);
                    const P3 truth = lerp(bezier2(a[0], a[1], a[2], tv), bezier2(b[0], b[1], b[2], tv), s);
                    EXPECT_LT(dist3(srf_point(f->srf, i + s, v), truth), 1e-14) << i << " " << s << " " << v;
                }
        }
        std::sort(strips.begin(), strips.end());
        EXPECT_EQ(strips, (std::vector<int>{0, 1}));
        drop(sh);
        drop(list);
    }
    // The inputs are not changed: the middle rail still runs backwards.
    EXPECT_LT(dist3(start_of(c1), r1[2]), 1e-15);
    drop(c0);
    drop(c1);
    drop(c2);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleSurfaceConstructors, RuledShellCodes)
{
    ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({0, 1, 0}, {1, 1, 0});
    ks_ob *pt = ks_create(KS_POINT_ID);
    ks_list *one = list_of({a}), *with_point = list_of({a, pt, b}), *empty = list_of({});
    ks_shell *sh = nullptr;
    EXPECT_EQ(Ks_constr_srf_ruled(one, nullptr), -1);
    EXPECT_EQ(Ks_constr_srf_ruled(nullptr, &sh), -2);
    EXPECT_EQ(Ks_constr_srf_ruled(a, &sh), -3);
    EXPECT_EQ(Ks_constr_srf_ruled(one, &sh), -4);
    EXPECT_EQ(Ks_constr_srf_ruled(empty, &sh), -4);
    EXPECT_EQ(Ks_constr_srf_ruled(with_point, &sh), -5);
    EXPECT_EQ(sh, nullptr);
    drop(one);
    drop(with_point);
    drop(empty);
    drop(pt);
    drop(a);
    drop(b);
}

// Two coinciding rails make a strip of no width: refused by the check while
// checking is on (nothing left behind), handed out as built once it is off.
TEST(SimpleSurfaceConstructors, FailedCheckAndCheckingOff)
{
    ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({0, 0, 0}, {1, 0, 0});
    ks_list *l = list_of({a, b});
    {
        KsCountingMemory mem;
        ks_shell *sh = nullptr;
        EXPECT_EQ(Ks_constr_srf_ruled(l, &sh), -99);
        EXPECT_EQ(sh, nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EXIT(
        {
            Ks_disable_check();
            ks_shell *sh = nullptr;
            const int code = Ks_constr_srf_ruled(l, &sh);
            const bool kept = code == 0 && sh && ks_check(sh) != 0 && booltest::faces_of(sh).size() == 1;
            std::exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    drop(l);
    drop(a);
    drop(b);
}

// More rails than the stack array holds: the spline array comes from the
// memory hook, and every strip joins the one before it.
TEST(SimpleSurfaceConstructors, RuledShellThroughManyRails)
{
    KsCountingMemory mem;
    std::vector<ks_curve *> rails;
    for (int i = 0; i < 131; ++i)
        rails.push_back(line({0, double(i), 0.0}, {1, double(i), 0.1 * (i % 2)}));
    ks_crvs_list *list = crvs_list_of(rails);
    ks_shell *sh = nullptr;
    ASSERT_EQ(Ks_constr_srf_ruled(list, &sh), 0);
    EXPECT_EQ(booltest::faces_of(sh).size(), 130u);
    drop(sh);
    drop(list);
    EXPECT_EQ(mem.live(), 0u);
}

// Every allocation refused in turn: each constructor either answers 0 with
// a sound object or a negative code with nothing left behind.
TEST(SimpleSurfaceConstructors, RefusedAllocationsInTurn)
{
    ks_curve *sq = polyline({kA, kB, kC, kD, kA});
    ks_curve *c0 = rail({0, 0, 0}, {1, 0, 1}, {2, 0, 0});
    ks_curve *c1 = rail({2, 1, 0}, {1, 1, 1}, {0, 1, 0});
    ks_curve *c2 = rail({0, 2, 0}, {1, 2, 1}, {2, 2, 0});
    ks_list *rails = list_of({c0, c1, c2});
    const double V[3] = {0, 0, 1};
    KsCountingMemory mem;
    for (int which = 0; which < 3; ++which) {
        for (long k = 0;; ++k) {
            ASSERT_LT(k, 200000);
            const size_t live = mem.live();
            mem.fail_once(k);
            ks_ob *out = nullptr;
            int code = 0;
            if (which == 0) {
                ks_surface *s = nullptr;
                code = Ks_constr_srf_4pt(kA.data(), kC.data(), kB.data(), kD.data(), &s);
                out = s;
            } else if (which == 1) {
                code = Ks_constr_srf_tabcyl(sq, V, 1.0, &out);
            } else {
                ks_shell *s = nullptr;
                code = Ks_constr_srf_ruled(rails, &s);
                out = s;
            }
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (code == 0) {
                ASSERT_NE(out, nullptr) << which << " " << k;
                EXPECT_EQ(ks_check(out), 0) << which << " " << k;
                if (which > 0) {
                    const size_t faces = booltest::faces_of(static_cast<ks_shell *>(out)).size();
                    EXPECT_EQ(faces, which == 1 ? 4u : 2u) << k;
                }
            } else {
                EXPECT_LT(code, 0) << which << " " << k;
                EXPECT_EQ(out, nullptr) << which << " " << k;
            }
            drop(out);
            EXPECT_EQ(mem.live(), live) << which << " " << k;
            if (!refused)
                break;
        }
    }
    drop(rails);
    drop(c0);
    drop(c1);
    drop(c2);
    drop(sq);
}

} // namespace
