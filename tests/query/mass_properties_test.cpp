// Areas, volumes, moments, principal axes and moments of inertia.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "query/integrals/mass_properties.h"

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "eval/integration.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

// The moment record of a set of points about the point P.
std::vector<double> moments(const std::vector<std::vector<double>> &pts, const double *P)
{
    std::vector<double> M(10, 0.0);
    for (const auto &q : pts) {
        const double x = q[0] - P[0], y = q[1] - P[1], z = q[2] - P[2];
        M[0] += 1;
        M[1] += x;
        M[2] += y;
        M[3] += z;
        M[4] += x * x;
        M[5] += y * y;
        M[6] += z * z;
        M[7] += y * z;
        M[8] += x * z;
        M[9] += x * y;
    }
    return M;
}

// The corners of an axis-aligned box with sides a, b, c centred at G: the
// coordinate axes are its principal axes, the moments 2 (b^2 + c^2) and so
// on (eight unit masses at half the sides).
TEST(PrincipalAxes, AlignedBoxMovedToItsCentroid)
{
    const double a = 1, b = 2, c = 3, G[3] = {5, -1, 2};
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back({G[0] + (i & 1 ? a : -a) / 2, G[1] + (i & 2 ? b : -b) / 2,
                       G[2] + (i & 4 ? c : -c) / 2});
    // Accumulated about the origin, moved to the centroid.
    const double O[3] = {0, 0, 0};
    const std::vector<double> M = moments(pts, O);
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M.data(), O, G, 1e-12, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 0);
    const double expect[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(A1[i], expect[0][i], 1e-12);
        EXPECT_NEAR(A2[i], expect[1][i], 1e-12);
        EXPECT_NEAR(A3[i], expect[2][i], 1e-12);
    }
    EXPECT_NEAR(I1, 2 * (b * b + c * c), 1e-10);
    EXPECT_NEAR(I2, 2 * (a * a + c * c), 1e-10);
    EXPECT_NEAR(I3, 2 * (a * a + b * b), 1e-10);
}

void rotation(double ax, double ay, double az, double R[3][3])
{
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    const double X[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double Y[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double Z[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double T[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            T[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                T[i][j] += Y[i][k] * X[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                R[i][j] += Z[i][k] * T[k][j];
        }
}

// A rotated box: each output axis is a column of the rotation up to sign,
// the frame is orthonormal, every axis is an eigenvector of the inertia
// tensor with its moment, and the assignment is the one nearest the
// coordinate axes.
TEST(PrincipalAxes, RotatedBoxes)
{
    std::mt19937 rng(6140);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 30; ++rep) {
        double R[3][3];
        rotation(0.6 * u(rng), 0.6 * u(rng), 0.6 * u(rng), R);
        const double half[3] = {1.0, 1.7, 2.6};
        const double G[3] = {u(rng), u(rng), u(rng)};
        std::vector<std::vector<double>> pts;
        for (int i = 0; i < 8; ++i) {
            const double l[3] = {i & 1 ? half[0] : -half[0], i & 2 ? half[1] : -half[1],
                                 i & 4 ? half[2] : -half[2]};
            std::vector<double> p(3);
            for (int r = 0; r < 3; ++r)
                p[r] = G[r] + R[r][0] * l[0] + R[r][1] * l[1] + R[r][2] * l[2];
            pts.push_back(p);
        }
        const double P[3] = {2, 3, 4};
        const std::vector<double> M = moments(pts, P);
        double A[3][3], I[3];
        int status = 9;
        ks_mmt_prax3_std(M.data(), P, G, 1e-13, A[0], A[1], A[2], &I[0], &I[1], &I[2], &status);
        ASSERT_EQ(status, 0);
        // Small rotations keep every box axis nearest its own coordinate
        // axis, with a positive sign.
        const double moment[3] = {8 * (half[1] * half[1] + half[2] * half[2]),
                                  8 * (half[0] * half[0] + half[2] * half[2]),
                                  8 * (half[0] * half[0] + half[1] * half[1])};
        for (int k = 0; k < 3; ++k) {
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(A[k][r], R[r][k], 1e-10) << rep << " axis " << k;
            EXPECT_NEAR(I[k], moment[k], 1e-9) << rep;
            EXPECT_GT(A[k][k], 0.0);
        }
    }
}

TEST(PrincipalAxes, FarAssignmentAndSigns)
{
    // A box whose long side lies along -x and short along z: the axes are
    // still handed out nearest the coordinate axes, positive.
    std::vector<std::vector<double>> pts = {{-3, 0, 0}, {3, 0, 0}, {0, -2, 0},
                                            {0, 2, 0},  {0, 0, -1}, {0, 0, 1}};
    const double O[3] = {0, 0, 0};
    const std::vector<double> M = moments(pts, O);
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M.data(), O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A1[0], 1.0);
    EXPECT_EQ(A2[1], 1.0);
    EXPECT_EQ(A3[2], 1.0);
    EXPECT_DOUBLE_EQ(I1, 2 * 4 + 2 * 1);
    EXPECT_DOUBLE_EQ(I2, 2 * 9 + 2 * 1);
    EXPECT_DOUBLE_EQ(I3, 2 * 9 + 2 * 4);
}

// A record that cannot be diagonalised within the rotation limit reports 1.
TEST(PrincipalAxes, NotConverged)
{
    const double M[10] = {1, 0, 0, 0, 1, 1, 1, 0.5, 0.5, NAN};
    const double O[3] = {0, 0, 0};
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M, O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
    // Infinite on the diagonal only: the rotations would finish, but the
    // moments are not numbers to hand out as a converged answer.
    const double Mi[10] = {1, 0, 0, 0, INFINITY, 1, 2, 0.1, 0.2, 0.3};
    status = 9;
    ks_mmt_prax3_std(Mi, O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
    // A negative tolerance can never be met.
    const double Mg[10] = {3, 0, 0, 0, 1, 2, 3, 0.1, 0.2, 0.3};
    ks_mmt_prax3_std(Mg, O, O, -1.0, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
}

} // namespace

// ------------------------------------------------------------ curve areas

namespace {

// A circle of radius r about C (2 or 3 coordinates: in the plane through C
// spanned by the first two unit vectors e1, e2) as one rational quadratic
// spline of four arcs.
ks_spline *circle_spline(double r, std::vector<double> C, std::vector<double> e1 = {1, 0},
                         std::vector<double> e2 = {0, 1})
{
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<std::vector<double>> pts;
    for (size_t i = 0; i < c.x.size(); ++i) {
        std::vector<double> p;
        for (size_t k = 0; k < C.size(); ++k)
            p.push_back(C[k] + r * (c.x[i] * e1[k] + c.y[i] * e2[k]));
        p.push_back(c.w[i]);
        pts.push_back(p);
    }
    return make_spline(static_cast<int>(C.size()), 2, c.knots, pts, 1);
}

// A curve owning the ring of the given splines, in order.
ks_curve *curve_of(std::vector<ks_spline *> splines)
{
    ks_curve *c = ks_bld_crv(splines[0]->dim);
    const size_t n = splines.size();
    for (size_t i = 0; i < n; ++i) {
        splines[i]->next = splines[(i + 1) % n];
        splines[i]->prev = splines[(i + n - 1) % n];
    }
    c->bs0 = c->bs = splines[0];
    c->nbs = static_cast<int>(n);
    return c;
}

struct Crv {
    ks_curve *c;
    explicit Crv(ks_curve *crv) : c(crv) {}
    ~Crv() { ks_db_crv(&c); }
    Crv(const Crv &) = delete;
    Crv &operator=(const Crv &) = delete;
};

} // namespace

TEST(CurveArea, ClosedCircleGivesPiRSquared)
{
    const double r = 1.7;
    ks_spline *bs = circle_spline(r, {3.0, -2.0});
    double a = 0.0;
    int nfail = 9;
    ks_area_bs(bs, nullptr, 1e-12, &a, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(a, M_PI * r * r, 1e-10);

    Crv crv(curve_of({bs}));
    ks_area_crv(crv.c, nullptr, 1e-12, &a, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(a, M_PI * r * r, 1e-10);

    ks_crvs_list *list = ks_bld_crvl(crv.c);
    ASSERT_NE(list, nullptr);
    ks_area_crvl(list, nullptr, 1e-12, &a, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(a, M_PI * r * r, 1e-10);
    crv.c = nullptr; // the list owns it now
    ks_db_crvl(&list);
}

TEST(CurveArea, CircleInATiltedPlaneWithItsNormal)
{
    const double r = 0.8, s = std::sqrt(0.5);
    const std::vector<double> e1 = {s, 0, s}, e2 = {0, 1, 0};
    ks_spline *bs = circle_spline(r, {1.0, 2.0, 3.0}, e1, e2);
    const double N[3] = {s, 0, -s}; // e1 x e2 up to sign
    double a = 0.0;
    int nfail = 9;
    ks_area_bs(bs, N, 1e-12, &a, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(a, M_PI * r * r, 1e-10);
    // A 3-D spline without a normal is refused.
    ks_area_bs(bs, nullptr, 1e-12, &a, &nfail);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(nfail, 1);
    ks_db_bs(&bs);
}

TEST(CurveArea, PolylinesAreExact)
{
    // An L of area 3 as one closed degree-1 spline.
    ks_spline *bs = clamped_spline(1, {0, 1, 2, 3, 4, 5, 6},
                                   {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}});
    double a = 0.0;
    int nfail = 9;
    ks_area_bs(bs, nullptr, 0.0, &a, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(a, 3.0, 4e-16);
    ks_db_bs(&bs);
}

TEST(CurveArea, SquareOfFourCurvesAnyStoredDirection)
{
    const std::vector<std::vector<double>> P = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    for (int reversed : {-1, 1, 2}) {
        ks_crvs_list *list = ks_bld_crvl(nullptr);
        ks_crvs *last = nullptr;
        for (int i = 0; i < 4; ++i) {
            const auto &A = P[i], &B = P[(i + 1) % 4];
            ks_curve *c = i == reversed ? topotest::line(B, A) : topotest::line(A, B);
            ks_crvs *cell = ks_bld_crvs(nullptr, last, c);
            if (!last)
                list->crvs0 = list->crvs = cell;
            last = cell;
            ++list->n;
        }
        double a = 0.0;
        int nfail = 9;
        ks_area_crvl(list, nullptr, 1e-12, &a, &nfail);
        EXPECT_EQ(nfail, 0);
        EXPECT_NEAR(a, 4.0, 1e-14) << reversed;
        ks_db_crvl(&list);
    }
}

TEST(CurveArea, SweptAreaAboutAPointOfCurvesOfSeveralSplines)
{
    // An open segment swept about R: the triangle (R, A, B).
    Crv seg(topotest::line({1, 0}, {3, 1}));
    const double R[2] = {0, 2};
    double sum = 1.0;
    int nfail = 9;
    ks_area_crv_pt(seg.c, R, nullptr, 1e-12, &sum, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(sum, 1.0 + 0.5 * ((1 - 0) * (1 - 2) - (0 - 2) * (3 - 0)), 1e-14);

    // A parabola arch (quadratic Bezier) closed by its chord, clockwise: its
    // segment is 2/3 of the control triangle.
    ks_spline *arch = clamped_spline(2, {0, 1}, {{0, 0}, {1, 2}, {2, 0}});
    ks_spline *chord = clamped_spline(1, {1, 2}, {{2, 0}, {0, 0}});
    Crv loop(curve_of({arch, chord}));
    const double far[2] = {10, -7};
    sum = 0.0;
    ks_area_crv_pt(loop.c, far, nullptr, 1e-13, &sum, &nfail);
    EXPECT_EQ(nfail, 0);
    EXPECT_NEAR(sum, -4.0 / 3.0, 1e-12);
    double a = 0.0;
    ks_area_crv(loop.c, nullptr, 1e-13, &a, &nfail);
    EXPECT_NEAR(a, 4.0 / 3.0, 1e-12);
}

TEST(CurveArea, RefusedInputs)
{
    double a = 5.0;
    int nfail = 9;
    ks_area_crv(nullptr, nullptr, 1e-9, &a, &nfail);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(nfail, 0);
    ks_area_bs(nullptr, nullptr, 1e-9, &a, &nfail);
    EXPECT_EQ(nfail, 1);
    ks_spline *bs = circle_spline(1.0, {0, 0});
    ks_area_bs(bs, nullptr, NAN, &a, &nfail);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(nfail, 1);
    node_at(bs, 2)->Pw[0] = NAN;
    ks_area_bs(bs, nullptr, 1e-9, &a, &nfail);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(nfail, 1);
    ks_db_bs(&bs);
}

// ----------------------------------------------------- surfaces and volumes

TEST(SurfaceArea, AnalyticSurfacesMatchTheirClosedForms)
{
    struct Case {
        const char *name;
        SurfacePtr srf;
        double area;
    };
    const double R = 2.0, r = 0.5;
    Case cases[] = {
        {"unit square", anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 1.0},
        {"sphere", anasrf::sphere(), 4.0 * M_PI},
        {"cylinder", srftest::cylinder(), 2.0 * M_PI},
        {"torus", anasrf::torus(R, r), 4.0 * M_PI * M_PI * R * r},
        {"cone frustum", anasrf::cone(1.0, 0.5), M_PI * (1.0 + 0.5) * std::sqrt(1.0 + 0.25)},
    };
    for (Case &c : cases) {
        double a = 0.0;
        EXPECT_EQ(ks_area_srf(c.srf.get(), 1e-11, &a), 0) << c.name;
        EXPECT_NEAR(a, c.area, 1e-9) << c.name;
    }
    double a = 3.0;
    EXPECT_EQ(ks_area_srf(nullptr, 1e-9, &a), 1);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(ks_area_srf(cases[0].srf.get(), NAN, &a), 1);
}

TEST(SurfaceArea, SpherePatchAsATrimmedFace)
{
    // One patch of the sphere (u a quarter turn, v the upper half): an
    // eighth of the sphere, through a rectangle boundary inside the domain.
    ks_surface *s = anasrf::sphere().release();
    ks_face *face = topotest::hand_face(s, 0, topotest::polygon_ring({{0, 0.5}, {0.25, 0.5}, {0.25, 1}, {0, 1}}));
    double a = 0.0, e = 0.0;
    EXPECT_EQ(ks_mp_area_fac(face, 1e-11, 0.0, &a, &e), 0);
    EXPECT_NEAR(a, M_PI / 2.0, 1e-9);
    topotest::free_hand_face(face);
}

namespace {

// The six faces of the box [0, a] x [0, b] x [0, c], each a bilinear patch
// with Su x Sv pointing out.
std::vector<SurfacePtr> box_faces(double a, double b, double c)
{
    const double X[3] = {a, 0, 0}, Y[3] = {0, b, 0}, Z[3] = {0, 0, c}, O[3] = {0, 0, 0};
    struct F {
        const double *o, *u, *v;
    };
    const F faces[6] = {{O, Z, Y}, {X, Y, Z}, {O, X, Z}, {Y, Z, X}, {O, Y, X}, {Z, X, Y}};
    std::vector<SurfacePtr> out;
    for (const F &f : faces) {
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                for (int k = 0; k < 3; ++k)
                    pts.push_back(f.o[k] + i * f.u[k] + j * f.v[k]);
        out.push_back(srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts));
    }
    return out;
}

} // namespace

TEST(Volume, UnitCubeAboutItsCentreSumsToThree)
{
    const double G[3] = {0.5, 0.5, 0.5};
    double total = 0.0;
    for (SurfacePtr &s : box_faces(1, 1, 1)) {
        double v = 0.0;
        ASSERT_EQ(ks_vol_srfs(s.get(), G, 1e-12, &v), 0);
        EXPECT_NEAR(v, 0.5, 1e-13); // each face: three times its pyramid
        total += v;
    }
    EXPECT_NEAR(total, 3.0, 1e-12);
    // About a corner the three faces through it add nothing.
    total = 0.0;
    const double O[3] = {0, 0, 0};
    for (SurfacePtr &s : box_faces(1, 1, 1)) {
        double v = 0.0;
        ASSERT_EQ(ks_vol_srfs(s.get(), O, 1e-12, &v), 0);
        total += v;
    }
    EXPECT_NEAR(total, 3.0, 1e-12);
    double v = 1.0;
    EXPECT_EQ(ks_vol_srfs(nullptr, O, 1e-9, &v), 1);
    EXPECT_EQ(v, 0.0);
    SurfacePtr one = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    EXPECT_EQ(ks_vol_srfs(one.get(), nullptr, 1e-9, &v), 1);
}

TEST(Volume, BoxMomentsGiveItsPrincipalAxes)
{
    // The integrand weighs x^k by (S - P0).(Su x Sv); over a closed surface
    // that is (3 + k) times the volume moment of order k (divergence
    // theorem), so the record is scaled back before the axes are found.
    const double a = 1.0, b = 2.0, c = 3.0;
    const double P0[3] = {-1.0, 0.5, 2.0};
    double rec[10] = {};
    for (SurfacePtr &s : box_faces(a, b, c)) {
        ks_vol_srf_data d{s.get(), {P0[0], P0[1], P0[2]}};
        double tol[10], rel[10], v[10], e[10];
        for (int k = 0; k < 10; ++k) {
            tol[k] = 1e-12;
            rel[k] = 0.0;
        }
        ASSERT_EQ(ks_vintgr_srf(s.get(), ks_mp_stdmmt_vol_fn, &d, tol, rel, v, e, 10), 0);
        for (int k = 0; k < 10; ++k)
            rec[k] += v[k];
    }
    const double V = a * b * c;
    // Moments of the box about P0, by hand.
    const double g[3] = {a / 2 - P0[0], b / 2 - P0[1], c / 2 - P0[2]};
    const double side[3] = {a, b, c};
    double sq[3];
    for (int k = 0; k < 3; ++k)
        sq[k] = V * (side[k] * side[k] / 12.0 + g[k] * g[k]);
    const double expect[10] = {3 * V,          4 * V * g[0],    4 * V * g[1],    4 * V * g[2],
                               5 * sq[0],      5 * sq[1],       5 * sq[2],       5 * V * g[1] * g[2],
                               5 * V * g[0] * g[2], 5 * V * g[0] * g[1]};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(rec[k], expect[k], 1e-10 * (1.0 + std::fabs(expect[k]))) << k;

    double M[10];
    for (int k = 0; k < 10; ++k)
        M[k] = rec[k] / (k == 0 ? 3.0 : k < 4 ? 4.0 : 5.0);
    const double G[3] = {a / 2, b / 2, c / 2};
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M, P0, G, 1e-13, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(A1[k], k == 0 ? 1.0 : 0.0, 1e-10);
        EXPECT_NEAR(A2[k], k == 1 ? 1.0 : 0.0, 1e-10);
        EXPECT_NEAR(A3[k], k == 2 ? 1.0 : 0.0, 1e-10);
    }
    EXPECT_NEAR(I1, V * (b * b + c * c) / 12.0, 1e-9);
    EXPECT_NEAR(I2, V * (a * a + c * c) / 12.0, 1e-9);
    EXPECT_NEAR(I3, V * (a * a + b * b) / 12.0, 1e-9);
}

TEST(Volume, IntegrandsRefuseWhatTheyCannotEvaluate)
{
    ks_vol_srf_data d{nullptr, {0, 0, 0}};
    const double uv[2] = {0.5, 0.5};
    double out[10];
    EXPECT_EQ(ks_mp_stdmmt_vol_fn(uv, &d, out), 1);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(ks_vol_srf_fn(uv, &d)));
    ks_surface *none = nullptr;
    EXPECT_TRUE(std::isnan(ks_area_srf_fn(uv, &none)));
    // A plane patch: |Su x Sv| is the area scale of its parametrisation.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    ks_surface *p = s.get();
    EXPECT_NEAR(ks_area_srf_fn(uv, &p), 6.0, 1e-14);
    ks_vol_srf_data dp{p, {0, 0, -1}};
    EXPECT_NEAR(ks_vol_srf_fn(uv, &dp), 6.0, 1e-14);
    ASSERT_EQ(ks_mp_stdmmt_vol_fn(uv, &dp, out), 0);
    const double x = 1.0, y = 1.5, z = 1.0, e = 6.0;
    const double expect[10] = {e, x * e, y * e, z * e, x * x * e, y * y * e, z * z * e, y * z * e, x * z * e, x * y * e};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(out[k], expect[k], 1e-13) << k;
}

TEST_F(BalancedMemoryTest, AreasUnderRefusedAllocations)
{
    for (long k = 0;; ++k) {
        SurfacePtr s = anasrf::torus(2.0, 0.5);
        ks_spline *bs = circle_spline(1.0, {0, 0});
        mem.fail_once(k);
        double a = 0.0, b = 0.0;
        int nfail = 0;
        const int res = ks_area_srf(s.get(), 1e-10, &a);
        ks_area_bs(bs, nullptr, 1e-12, &b, &nfail);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        ks_db_bs(&bs);
        if (res == 0) {
            EXPECT_NEAR(a, 4.0 * M_PI * M_PI, 1e-8) << k;
        }
        if (nfail == 0) {
            EXPECT_NEAR(b, M_PI, 1e-10) << k;
        }
        if (!refused)
            break;
    }
}
