// Collars along a curve on a surface and four-sided faces turned into
// surfaces: the collar leaves the curve in its tangent planes or bends with
// the curvature asked for; a rectangular face is mapped bilinearly and its
// surface reproduced; other faces are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "fillet/surface_fits/collar_surface.h"
#include "fillet/surface_fits/four_sided_face.h"
#include "ks_test.h"
#include "topology_fixtures.h"

using namespace topotest;

namespace {

// Samples of a curve with its surface normals, outward directions and
// curvatures, with the pointer tables the collar takes.
struct Samples {
    std::vector<std::vector<double>> P, N, D;
    std::vector<double> k;
    std::vector<double *> p, n, d;
    void add(std::vector<double> a, std::vector<double> b, std::vector<double> c, double kv = 0.0)
    {
        P.push_back(a);
        N.push_back(b);
        D.push_back(c);
        k.push_back(kv);
    }
    void tables()
    {
        p.clear();
        n.clear();
        d.clear();
        for (size_t i = 0; i < P.size(); ++i) {
            p.push_back(P[i].data());
            n.push_back(N[i].data());
            d.push_back(D[i].data());
        }
    }
};

// The quarter circle of radius 1 at z = 0 on the cylinder x^2 + y^2 = 1,
// leaving upward with a tilt along the normal that the collar must drop.
Samples cylinder_samples(int count)
{
    Samples s;
    for (int i = 0; i < count; ++i) {
        const double a = 0.5 * M_PI * i / (count - 1);
        const double c = std::cos(a), si = std::sin(a);
        s.add({c, si, 0.0}, {2 * c, 2 * si, 0.0}, {0.3 * c, 0.3 * si, 1.0});
    }
    s.tables();
    return s;
}

struct Collar {
    ks_surface *srf = nullptr;
    double dev = 0, ang = 0, extra = 0;
    ~Collar()
    {
        if (srf)
            ks_db_srf(&srf);
    }
};

ks_snode *net(ks_surface *s, int i, int j)
{
    ks_snode *p = s->node0;
    for (; i > 0; --i)
        p = p->unext;
    for (; j > 0; --j)
        p = p->vnext;
    return p;
}

} // namespace

TEST(CollarSurface, RefusedArguments)
{
    Samples s = cylinder_samples(5);
    Collar c;
    // A negative span limit.
    EXPECT_EQ(as_collar_srf(1, 3, 1e-4, 1e-2, 0.0, 1, -1, 3, 0.5, 5, s.p.data(), s.n.data(),
                            s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang, &c.extra),
              -1);
    EXPECT_EQ(c.srf, nullptr);
    EXPECT_EQ(c.dev, -1.0);
    EXPECT_EQ(c.extra, -1.0);
    // One sample, and samples that all coincide, have no chord to divide by.
    EXPECT_EQ(as_collar_srf(1, 3, 1e-4, 1e-2, 0.0, 1, 0, 3, 0.5, 1, s.p.data(), s.n.data(),
                            s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang, &c.extra),
              -1);
    Samples same;
    for (int i = 0; i < 4; ++i)
        same.add({1, 2, 3}, {0, 0, 1}, {1, 0, 0});
    same.tables();
    EXPECT_EQ(as_collar_srf(2, 3, 1e-4, 1e-2, 0.0, 1, 0, 3, 0.5, 4, same.p.data(), same.n.data(),
                            same.d.data(), same.k.data(), &c.srf, &c.dev, &c.ang, &c.extra),
              -1);
    EXPECT_EQ(c.srf, nullptr);
    // A non-finite sample.
    s.P[2][1] = NAN;
    EXPECT_EQ(as_collar_srf(1, 3, 1e-4, 1e-2, 0.0, 1, 0, 3, 0.5, 5, s.p.data(), s.n.data(),
                            s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang, &c.extra),
              -1);
}

TEST(CollarSurface, FlatCollarRowsLieInTheTangentPlanes)
{
    // Degree 1 across, and degree 2 across with curvature 0: both are ruled.
    for (int vdeg : {1, 2}) {
        Samples s = cylinder_samples(41);
        const double tol = 1e-5, width = 0.5;
        Collar c;
        const int r = as_collar_srf(vdeg, 3, tol, 1e-3, 7.0, 2, 32, 6, width, 41, s.p.data(),
                                    s.n.data(), s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang,
                                    &c.extra);
        ASSERT_NE(c.srf, nullptr);
        EXPECT_EQ(r, 1) << vdeg;
        EXPECT_LE(c.dev, tol);
        EXPECT_LE(c.ang, 1e-3);
        EXPECT_EQ(c.extra, 7.0);
        EXPECT_EQ(c.srf->mv, vdeg);
        EXPECT_EQ(c.srf->nv, 1);
        // The tangent plane of the cylinder along a generator holds the axis
        // direction: every row sits straight above row 0.
        double h = 0.0;
        for (int i = 1; i < 41; ++i)
            h += std::hypot(s.P[i][0] - s.P[i - 1][0], s.P[i][1] - s.P[i - 1][1]);
        for (int i = 0; i < c.srf->nu + c.srf->mu; ++i) {
            const double *b = net(c.srf, i, 0)->Pw;
            for (int j = 1; j <= vdeg; ++j) {
                const double *q = net(c.srf, i, j)->Pw;
                EXPECT_NEAR(q[0], b[0], 1e-9) << vdeg << " " << i << " " << j;
                EXPECT_NEAR(q[1], b[1], 1e-9) << vdeg << " " << i << " " << j;
                EXPECT_NEAR(q[2] - b[2], h * width * j / vdeg, 1e-9);
            }
        }
        // The side along the curve lies on the cylinder.
        for (int i = 0; i <= 100; ++i) {
            double P[3];
            ks_eval_srf_0(i / 100.0, 0.0, c.srf, P);
            EXPECT_LE(std::fabs(std::hypot(P[0], P[1]) - 1.0), tol) << i;
            EXPECT_NEAR(P[2], 0.0, 1e-9);
        }
    }
}

TEST(CollarSurface, BentCollarHasTheCurvatureAsked)
{
    // A straight curve on the plane z = 0 leaving along +y and bending up.
    for (double kappa : {0.5, -2.0}) {
        Samples s;
        for (int i = 0; i < 11; ++i)
            s.add({0.2 * i, 0.0, 0.0}, {0.0, 0.0, 3.0}, {0.0, 1.0, 0.0}, kappa);
        s.tables();
        Collar c;
        ASSERT_EQ(as_collar_srf(2, 3, 1e-8, 1e-6, 0.0, 1, 0, 2, 0.25, 11, s.p.data(), s.n.data(),
                                s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang, &c.extra),
                  1);
        for (double u : {0.0, 0.3, 1.0}) {
            double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
            ks_eval_srf_2(u, 0.0, c.srf, P, Su, Sv, Suu, Suv, Svv);
            // The section leaves along +y with curvature kappa toward +z.
            EXPECT_NEAR(Sv[0], 0.0, 1e-9);
            EXPECT_NEAR(Sv[2], 0.0, 1e-9);
            EXPECT_GT(Sv[1], 0.0);
            const double k = (Sv[1] * Svv[2] - Sv[2] * Svv[1]) / std::pow(Sv[1], 3);
            EXPECT_NEAR(k, kappa, 1e-9) << u;
            EXPECT_NEAR(P[0], 2.0 * u, 1e-5);
        }
    }
}

TEST(CollarSurface, RefusedAllocationsLeaveNothing)
{
    Samples s = cylinder_samples(21);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        Collar c;
        const int r = as_collar_srf(2, 3, 1e-4, 1e-2, 0.0, 1, 8, 3, 0.5, 21, s.p.data(),
                                    s.n.data(), s.d.data(), s.k.data(), &c.srf, &c.dev, &c.ang,
                                    &c.extra);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            ASSERT_NE(c.srf, nullptr);
            ks_db_srf(&c.srf);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_EQ(c.srf, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 100000);
    }
}

namespace {

// The bicubic Bezier patch b over [0, 1]^2, evaluated from its Bernstein
// form.
struct Bicubic {
    double b[4][4][3];
    Bicubic()
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                b[i][j][0] = i;
                b[i][j][1] = j + 0.2 * i;
                b[i][j][2] = 0.4 * std::cos(0.7 * i + 1.1 * j) + 0.1 * i * j;
            }
    }
    void at(double u, double v, double *P) const
    {
        auto B = [](double t, double *o) {
            const double s = 1 - t;
            o[0] = s * s * s;
            o[1] = 3 * t * s * s;
            o[2] = 3 * t * t * s;
            o[3] = t * t * t;
        };
        double bu[4], bv[4];
        B(u, bu);
        B(v, bv);
        for (int k = 0; k < 3; ++k) {
            P[k] = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    P[k] += bu[i] * bv[j] * b[i][j][k];
        }
    }
    ks_surface *surface() const
    {
        std::vector<double> pts;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < 3; ++k)
                    pts.push_back(b[i][j][k]);
        return srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    }
};

struct FourSided {
    int ok[5];
    double dev[5], ang[4];
    ks_surface *srf = nullptr;
    ~FourSided()
    {
        if (srf)
            ks_db_srf(&srf);
    }
};

} // namespace

TEST(FourSidedFace, FacesThatAreNotFourSidedAreRefused)
{
    Bicubic patch;
    const std::vector<std::vector<std::vector<double>>> polygons = {
        {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.8}},
        {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.5}, {0.5, 0.9}, {0.1, 0.5}},
    };
    for (const auto &poly : polygons) {
        ks_face *face = hand_face(patch.surface(), 0, polygon_ring(poly));
        FourSided f;
        EXPECT_EQ(as_4sided_face_to_srf(face, 3, 3, 1, 1, 2, 1e-6, 1e-3, f.ok, f.dev, f.ang,
                                        &f.srf),
                  -1)
            << poly.size();
        EXPECT_EQ(f.srf, nullptr);
        free_hand_face(face);
    }
    ks_face *holed = make_square_face_with_hole();
    FourSided f;
    EXPECT_EQ(as_4sided_face_to_srf(holed, 3, 3, 1, 1, 2, 1e-6, 1e-3, f.ok, f.dev, f.ang, &f.srf),
              -1);
    free_hand_face(holed);
    EXPECT_EQ(as_4sided_face_to_srf(nullptr, 3, 3, 1, 1, 2, 1e-6, 1e-3, f.ok, f.dev, f.ang,
                                    &f.srf),
              -1);
}

TEST(FourSidedFace, RectangleIsMappedBilinearlyAndItsSurfaceReproduced)
{
    Bicubic patch;
    // The loop from different first corners and in both senses: side 0
    // follows the first edge, side 3 runs from the first corner to the last.
    const std::vector<std::vector<std::vector<double>>> loops = {
        {{0.2, 0.1}, {0.7, 0.1}, {0.7, 0.9}, {0.2, 0.9}},
        {{0.7, 0.9}, {0.2, 0.9}, {0.2, 0.1}, {0.7, 0.1}},
        {{0.2, 0.1}, {0.2, 0.9}, {0.7, 0.9}, {0.7, 0.1}},
    };
    // One span each way is the corner patch itself; with two the interior
    // is fitted (with its smoothing) and met within the tolerance.
    struct Fit {
        int spans;
        double tol;
    };
    for (const Fit fit : {Fit{1, 1e-9}, Fit{2, 1e-5}}) {
        for (const auto &c : loops) {
            const double tol = fit.tol;
            ks_face *face = hand_face(patch.surface(), 0, polygon_ring(c));
            FourSided f;
            ASSERT_EQ(as_4sided_face_to_srf(face, 3, 3, fit.spans, fit.spans, 2, tol, 1e-3, f.ok,
                                            f.dev, f.ang, &f.srf),
                      1);
            ASSERT_NE(f.srf, nullptr);
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(f.ok[k], 1) << k;
            double worst = 0.0;
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    const double u = i / 20.0, v = j / 20.0;
                    double uv[2], P[3], Q[3];
                    for (int k = 0; k < 2; ++k)
                        uv[k] = (1 - u) * (1 - v) * c[0][k] + u * (1 - v) * c[1][k] +
                                u * v * c[2][k] + (1 - u) * v * c[3][k];
                    patch.at(uv[0], uv[1], Q);
                    ks_eval_srf_0(u, v, f.srf, P);
                    worst = std::max(worst, std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]));
                }
            EXPECT_LE(worst, tol) << fit.spans;
            EXPECT_LE(f.dev[4], tol);
            free_hand_face(face);
        }
    }
}

TEST(FourSidedFace, CurvedSideIsFollowedByTheBoundary)
{
    // On the plane (u, v, 0): the bottom edge bulges down along a parabola,
    // so its side takes the arc-length treatment; the fitted side 0 traces
    // it within the tolerance (checked on the parabola's equation).
    auto ring = []() {
        ks_tedge *te0 = nullptr;
        const std::vector<std::vector<std::vector<double>>> pedges = {
            {{0, 0}, {0.5, -0.4}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};
        for (const auto &pe : pedges) {
            std::vector<std::vector<double>> e3;
            for (const auto &p : pe)
                e3.push_back({p[0], p[1], 0.0});
            const int m = static_cast<int>(pe.size()) - 1;
            ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, curve(m, 0, 1, e3), 0.0, 0, -1, 1,
                                     curve(m, 0, 1, pe), 0.0, nullptr);
            if (!te0)
                te0 = te;
        }
        return te0;
    };
    for (int deg : {2, 3}) {
        ks_face *face = hand_face(plane(-1, 2, -1, 2), 0, ring());
        FourSided f;
        const double tol = 1e-5;
        ASSERT_EQ(as_4sided_face_to_srf(face, deg, 3, 2, 2, 6, tol, 1e-2, f.ok, f.dev, f.ang,
                                        &f.srf),
                  1);
        EXPECT_EQ(f.ok[0], 1);
        EXPECT_LE(f.dev[0], tol);
        for (int i = 0; i <= 50; ++i) {
            double P[3];
            ks_eval_srf_0(i / 50.0, 0.0, f.srf, P);
            // The parabola y = -0.8 x (1 - x) for x in [0, 1].
            EXPECT_NEAR(P[1], -0.8 * P[0] * (1 - P[0]), 2 * tol) << deg << " " << i;
            EXPECT_NEAR(P[2], 0.0, 1e-9);
            // The opposite side stays on y = 1.
            ks_eval_srf_0(i / 50.0, 1.0, f.srf, P);
            EXPECT_NEAR(P[1], 1.0, tol);
        }
        free_hand_face(face);
    }
}

TEST(FourSidedFace, RefusedAllocationsLeaveNothing)
{
    Bicubic patch;
    // Straight sides on the domain's lines, and a curved first side that
    // takes the arc-length treatment.
    ks_tedge *curved = nullptr;
    const std::vector<std::vector<std::vector<double>>> pedges = {
        {{0.2, 0.1}, {0.45, 0.0}, {0.7, 0.1}}, {{0.7, 0.1}, {0.7, 0.9}}, {{0.7, 0.9}, {0.2, 0.9}},
        {{0.2, 0.9}, {0.2, 0.1}}};
    for (const auto &pe : pedges) {
        const int m = static_cast<int>(pe.size()) - 1;
        ks_tedge *te = ks_bld_te(curved, nullptr, nullptr, nullptr, 0.0, 0, -1, 1,
                                 curve(m, 0, 1, pe), 0.0, nullptr);
        if (!curved)
            curved = te;
    }
    ks_face *faces[2] = {
        hand_face(patch.surface(), 0,
                  polygon_ring({{0.2, 0.1}, {0.7, 0.1}, {0.7, 0.9}, {0.2, 0.9}})),
        hand_face(patch.surface(), 0, curved)};
    for (ks_face *face : faces) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            FourSided f;
            const int r =
                as_4sided_face_to_srf(face, 3, 3, 1, 1, 1, 1e-6, 1e-3, f.ok, f.dev, f.ang, &f.srf);
            if (mem.refusals() == 0) {
                EXPECT_EQ(r, 1);
                ASSERT_NE(f.srf, nullptr);
                ks_db_srf(&f.srf);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(f.srf, nullptr) << k;
            EXPECT_EQ(mem.live(), 0u) << k;
            ASSERT_LT(k, 100000);
        }
        free_hand_face(face);
    }
}
