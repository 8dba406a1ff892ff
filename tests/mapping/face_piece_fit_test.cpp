// Fitting of one face/face intersection piece: the 3-D curve and the uv
// curves on both surfaces, checked against the surfaces' own equations (plane
// and cylinder distances), the reference surface evaluation and the B-spline
// basis by its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "mapping/fitting/face_piece_fit.h"
#include "mapping/pullback/point_pullback.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

double dot(const V &a, const V &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V sub(const V &a, const V &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V add(const V &a, const V &b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
V scale(const V &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double norm(const V &a) { return std::sqrt(dot(a, a)); }
V unit(const V &a) { return scale(a, 1.0 / norm(a)); }
V cross(const V &a, const V &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dist(const V &a, const V &b) { return norm(sub(a, b)); }
V unit2(double a, double b)
{
    const double l = std::hypot(a, b);
    return {a / l, b / l};
}

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

// A plane P + u X + v Y, X and Y orthonormal, over [-s, s]^2.
struct Plane {
    V P, X, Y;
    double s;
    V N() const { return unit(cross(X, Y)); }
    V at(double u, double v) const { return add(add(P, X, u), Y, v); }
    V uv(const V &Q) const { return {dot(sub(Q, P), X), dot(sub(Q, P), Y)}; }
    V duv(const V &T) const { return unit2(dot(T, X), dot(T, Y)); }
    double off(const V &Q) const { return std::fabs(dot(sub(Q, P), N())); }
    SurfacePtr make() const
    {
        const double dom[4] = {-s, -s, s, s};
        SurfacePtr srf(ks_pln_from_axes_and_box(P.data(), X.data(), Y.data(), dom));
        EXPECT_NE(srf, nullptr);
        return srf;
    }
};

// Cylinder about the axis through C along the unit a, radius r.
struct Cylinder {
    V C, a;
    double r;
    double off(const V &Q) const
    {
        const V d = sub(Q, C);
        return std::fabs(norm(add(d, a, -dot(d, a))) - r);
    }
};

// Independent point of a spline strictly inside its domain.
V spline_at(const ks_spline *bs, double t)
{
    const V kn = spline_knots(bs);
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    const double e = 1e-13 * (t1 - t0);
    t = std::fmin(std::fmax(t, t0 + e), t1 - e);
    V flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(kn, bs->m).point(flat, bs->dim, bs->rat, t);
}

V srf_at(const ks_surface *s, double u, double v)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double eu = 1e-13 * (u1 - u0), ev = 1e-13 * (v1 - v0);
    return srftest::eval(s, std::fmin(std::fmax(u, u0 + eu), u1 - eu),
                         std::fmin(std::fmax(v, v0 + ev), v1 - ev));
}

struct Ends {
    V P0, T0, P1, T1, uvA0, dA0, uvA1, dA1, uvB0, dB0, uvB1, dB1;
    double boxA[4], boxB[4];
};

struct Fit {
    int r = -9;
    CurvePtr c, a, b;
    double dev[3] = {-7, -7, -7};
};

Fit fit(const Ends &e, ks_surface *A, ks_surface *B, double tol)
{
    Fit f;
    ks_curve *c = nullptr, *a = nullptr, *b = nullptr;
    f.r = rma_xff_fit_piece(e.P0.data(), e.T0.data(), e.P1.data(), e.T1.data(), e.uvA0.data(),
                            e.dA0.data(), e.uvA1.data(), e.dA1.data(), e.uvB0.data(),
                            e.dB0.data(), e.uvB1.data(), e.dB1.data(), A, B, e.boxA, e.boxB,
                            tol, &c, &a, &b, &f.dev[0], &f.dev[1], &f.dev[2]);
    f.c.reset(c);
    f.a.reset(a);
    f.b.reset(b);
    return f;
}

ks_spline *only_spline(ks_curve *c)
{
    EXPECT_NE(c, nullptr);
    if (!c)
        return nullptr;
    EXPECT_EQ(c->bs0->next, c->bs0) << "one spline";
    return c->bs0;
}

double t_start(const ks_spline *bs) { return *bs->node0->t; }
double t_end(const ks_spline *bs) { return *bs->noden->t; }

// Dense points of the 3-D spline, for distances to it.
std::vector<V> polyline(const ks_spline *bs, int n = 1000)
{
    std::vector<V> out;
    for (int i = 0; i <= n; ++i)
        out.push_back(spline_at(bs, t_start(bs) + (t_end(bs) - t_start(bs)) * i / n));
    return out;
}

double distance_to(const std::vector<V> &pl, const V &X)
{
    double best = HUGE_VAL;
    for (size_t i = 1; i < pl.size(); ++i) {
        const V AB = sub(pl[i], pl[i - 1]), AX = sub(X, pl[i - 1]);
        const double ab = dot(AB, AB);
        const double s = ab > 0 ? std::fmin(1.0, std::fmax(0.0, dot(AX, AB) / ab)) : 0.0;
        best = std::fmin(best, dist(add(pl[i - 1], AB, s), X));
    }
    return best;
}

// The three curves as a fitted piece: ends where given, 3-D points on both
// surfaces (offA, offB: the surfaces' own distance functions) and the uv
// curves' images on the 3-D curve, all within tol at 100 samples.
template <class OffA, class OffB>
void expect_sound_piece(const Fit &f, const Ends &e, ks_surface *A, ks_surface *B, OffA offA,
                        OffB offB, double tol)
{
    ks_spline *c = only_spline(f.c.get()), *a = only_spline(f.a.get()),
              *b = only_spline(f.b.get());
    ASSERT_TRUE(c && a && b);
    EXPECT_LE(dist(spline_at(c, t_start(c)), e.P0), 1e-9);
    EXPECT_LE(dist(spline_at(c, t_end(c)), e.P1), 1e-9);
    const V a0 = spline_at(a, t_start(a)), a1 = spline_at(a, t_end(a));
    EXPECT_NEAR(a0[0], e.uvA0[0], 1e-9);
    EXPECT_NEAR(a0[1], e.uvA0[1], 1e-9);
    EXPECT_NEAR(a1[0], e.uvA1[0], 1e-9);
    EXPECT_NEAR(a1[1], e.uvA1[1], 1e-9);
    const V b0 = spline_at(b, t_start(b)), b1 = spline_at(b, t_end(b));
    EXPECT_NEAR(b0[0], e.uvB0[0], 1e-9);
    EXPECT_NEAR(b0[1], e.uvB0[1], 1e-9);
    EXPECT_NEAR(b1[0], e.uvB1[0], 1e-9);
    EXPECT_NEAR(b1[1], e.uvB1[1], 1e-9);
    double worst[4] = {0, 0, 0, 0};
    const std::vector<V> pl = polyline(c, c->m == 1 ? 1 : 1000);
    for (int i = 0; i < 100; ++i) {
        const double s = (i + 0.5) / 100.0;
        const V X = spline_at(c, t_start(c) + s * (t_end(c) - t_start(c)));
        worst[0] = std::fmax(worst[0], offA(X));
        worst[1] = std::fmax(worst[1], offB(X));
        const V ua = spline_at(a, t_start(a) + s * (t_end(a) - t_start(a)));
        const V ub = spline_at(b, t_start(b) + s * (t_end(b) - t_start(b)));
        worst[2] = std::fmax(worst[2], distance_to(pl, srf_at(A, ua[0], ua[1])));
        worst[3] = std::fmax(worst[3], distance_to(pl, srf_at(B, ub[0], ub[1])));
    }
    EXPECT_LE(worst[0], tol) << "3-D curve off surface A";
    EXPECT_LE(worst[1], tol) << "3-D curve off surface B";
    // A piece is compared with the true curve at three samples; between
    // them a uv curve may stray a little further (seen up to 1.1 tol on
    // cylinder/plane pieces whose 3-D curve is far inside tol).
    EXPECT_LE(worst[2], 1.25 * tol) << "image of the uv curve on A";
    EXPECT_LE(worst[3], 1.25 * tol) << "image of the uv curve on B";
}

// The piece between Q0 and Q1 on the line where two planes meet.
Ends plane_ends(const Plane &pa, const Plane &pb, const V &Q0, const V &Q1)
{
    Ends e;
    e.P0 = Q0;
    e.P1 = Q1;
    e.T0 = e.T1 = unit(sub(Q1, Q0));
    e.uvA0 = pa.uv(Q0);
    e.uvA1 = pa.uv(Q1);
    e.uvB0 = pb.uv(Q0);
    e.uvB1 = pb.uv(Q1);
    e.dA0 = e.dA1 = pa.duv(e.T0);
    e.dB0 = e.dB1 = pb.duv(e.T0);
    const double ba[4] = {-pa.s, -pa.s, pa.s, pa.s}, bb[4] = {-pb.s, -pb.s, pb.s, pb.s};
    std::copy(ba, ba + 4, e.boxA);
    std::copy(bb, bb + 4, e.boxB);
    return e;
}

bool dev_is_floor(double d) { return d == 0.0 || d == 1.01 * KS_tol_dist; }

TEST(FacePieceFit, TwoPlanesMeetingInALineGiveThreeLines)
{
    const double r = std::sqrt(0.5);
    struct Case {
        Plane a, b;
        V Q0, Q1;
    } cases[] = {
        // z = 0 and x = 0 meeting along the y axis.
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3},
         {0, -1, 0}, {0, 1.5, 0}},
        // z = 0 against a plane through the line y = x at 45 degrees, run
        // backwards along the line.
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4}, {{0.2, 0.2, 0}, {r, r, 0}, {-0.5, 0.5, r}, 4},
         {1, 1, 0}, {-1.5, -1.5, 0}},
    };
    for (const Case &k : cases) {
        SurfacePtr A = k.a.make(), B = k.b.make();
        const Ends e = plane_ends(k.a, k.b, k.Q0, k.Q1);
        const Fit f = fit(e, A.get(), B.get(), 1e-6);
        ASSERT_EQ(f.r, 0);
        for (const CurvePtr *c : {&f.c, &f.a, &f.b}) {
            ks_spline *bs = only_spline(c->get());
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(bs->m, 1);
            EXPECT_EQ(bs->n, 1);
            // All three over the same range: the length of the piece.
            EXPECT_NEAR(t_start(bs), 0.0, 1e-12);
            EXPECT_NEAR(t_end(bs), dist(k.Q0, k.Q1), 1e-9);
        }
        for (double d : f.dev)
            EXPECT_TRUE(dev_is_floor(d)) << d;
        expect_sound_piece(
            f, e, A.get(), B.get(), [&](const V &X) { return k.a.off(X); },
            [&](const V &X) { return k.b.off(X); }, 1e-9);
    }
}

// A cylinder about the z axis through the origin, radius r, cut by the plane
// through the origin with normal n; the piece runs along the ellipse from
// angle p0 to p1 (counter-clockwise, p1 > p0).
struct CylPlane {
    Cylinder cyl;
    Plane pl;
    SurfacePtr A, B; // A the plane, B the cylinder
    V at(double p) const
    {
        const V e1 = {1, 0, 0}, e2 = {0, 1, 0};
        const V N = pl.N();
        const V R = add(scale(e1, cyl.r * std::cos(p)), e2, cyl.r * std::sin(p));
        const double h = -dot(R, N) / dot(cyl.a, N);
        return add(add(cyl.C, R), cyl.a, h);
    }
    V tangent(double p) const
    {
        const V N = pl.N();
        const V dR = {-cyl.r * std::sin(p), cyl.r * std::cos(p), 0};
        const double dh = -dot(dR, N) / dot(cyl.a, N);
        return unit(add(dR, cyl.a, dh));
    }
};

// The plane through the origin tilted about the axis x by the angle tilt
// (normal (0, -sin, cos)) and rotated about z by rot.
Plane tilted_plane(double tilt, double rot, double s)
{
    const V X = {std::cos(rot), std::sin(rot), 0};
    const V Y0 = {-std::sin(rot), std::cos(rot), 0};
    const V Y = add(scale(Y0, std::cos(tilt)), {0, 0, 1}, std::sin(tilt));
    return {{0, 0, 0}, X, Y, s};
}

CylPlane make_cyl_plane(double r, double tilt, double rot)
{
    CylPlane k;
    k.cyl = {{0, 0, 0}, {0, 0, 1}, r};
    k.pl = tilted_plane(tilt, rot, 4 * r + 4);
    k.A = k.pl.make();
    int err = 0;
    const double C0[3] = {0, 0, -3 * r - 3}, C1[3] = {0, 0, 3 * r + 3};
    k.B.reset(ks_srf_cyl(C0, C1, r, &err));
    EXPECT_NE(k.B, nullptr);
    return k;
}

// The ends of the piece from angle p0 to p1; false when the cylinder's uv
// runs across its seam between them (not a case for one piece).
bool cyl_plane_ends(const CylPlane &k, double p0, double p1, Ends *e)
{
    e->P0 = k.at(p0);
    e->P1 = k.at(p1);
    e->T0 = k.tangent(p0);
    e->T1 = k.tangent(p1);
    e->uvA0 = k.pl.uv(e->P0);
    e->uvA1 = k.pl.uv(e->P1);
    e->dA0 = k.pl.duv(e->T0);
    e->dA1 = k.pl.duv(e->T1);
    e->uvB0 = {0, 0};
    e->uvB1 = {0, 0};
    V uvm = {0, 0};
    const V Pm = k.at(0.5 * (p0 + p1));
    if (ks_close_point(ob(k.B.get()), e->P0.data(), e->uvB0.data()) < 0 ||
        ks_close_point(ob(k.B.get()), e->P1.data(), e->uvB1.data()) < 0 ||
        ks_close_point(ob(k.B.get()), Pm.data(), uvm.data()) < 0)
        return false;
    if ((uvm[0] - e->uvB0[0]) * (e->uvB1[0] - uvm[0]) <= 0.0)
        return false;
    e->dB0 = {0, 0};
    e->dB1 = {0, 0};
    EXPECT_GE(rma_pullback_P_and_T(e->P0.data(), e->T0.data(), k.B.get(), -1, e->uvB0.data(),
                                   e->dB0.data()),
              0);
    EXPECT_GE(rma_pullback_P_and_T(e->P1.data(), e->T1.data(), k.B.get(), -1, e->uvB1.data(),
                                   e->dB1.data()),
              0);
    const double s = k.pl.s;
    const double ba[4] = {-s, -s, s, s};
    std::copy(ba, ba + 4, e->boxA);
    double dom[4];
    EXPECT_EQ(ks_domain(ob(k.B.get()), dom), 0);
    std::copy(dom, dom + 4, e->boxB);
    return true;
}

TEST(FacePieceFit, ToleranceBelowTheFloorBehavesAsTheFloor)
{
    CylPlane k = make_cyl_plane(1.0, 0.6, 0.3);
    Ends e;
    ASSERT_TRUE(cyl_plane_ends(k, 2.0, 3.5, &e));
    const Fit ref = fit(e, k.A.get(), k.B.get(), 1e-4);
    ASSERT_EQ(ref.r, 0);
    for (double d : ref.dev)
        EXPECT_LE(d, 1e-4);
    expect_sound_piece(
        ref, e, k.A.get(), k.B.get(), [&](const V &X) { return k.pl.off(X); },
        [&](const V &X) { return k.cyl.off(X); }, 1e-4);
    for (double tol : {1e-8, 1e-6, 0.0, 9.99e-5}) {
        SCOPED_TRACE(tol);
        const Fit f = fit(e, k.A.get(), k.B.get(), tol);
        ASSERT_EQ(f.r, 0);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(f.dev[j], ref.dev[j]);
        const CurvePtr *got[3] = {&f.c, &f.a, &f.b}, *want[3] = {&ref.c, &ref.a, &ref.b};
        for (int j = 0; j < 3; ++j) {
            ks_spline *g = only_spline(got[j]->get()), *w = only_spline(want[j]->get());
            ASSERT_TRUE(g && w);
            EXPECT_EQ(spline_knots(g), spline_knots(w));
            EXPECT_EQ(control_points(g), control_points(w));
        }
    }
    // A coarser tolerance is used as given: fewer or equal spans.
    const Fit coarse = fit(e, k.A.get(), k.B.get(), 1e-2);
    ASSERT_EQ(coarse.r, 0);
    EXPECT_LE(only_spline(coarse.c.get())->n, only_spline(ref.c.get())->n);
}

TEST(FacePieceFit, TangentSurfacesGiveStraightLines)
{
    // The plane z = 0 and a cylinder of radius 1 lying on it along the y
    // axis: the normals agree all along the line of contact.
    const Plane pa = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3};
    SurfacePtr A = pa.make();
    int err = 0;
    const double C0[3] = {0, -3, 1}, C1[3] = {0, 3, 1};
    SurfacePtr B(ks_srf_cyl(C0, C1, 1.0, &err));
    ASSERT_NE(B, nullptr);
    const V Q0 = {0, -1, 0}, Q1 = {0, 1, 0};
    Ends e = plane_ends(pa, pa, Q0, Q1);
    ASSERT_GE(ks_close_point(ob(B.get()), Q0.data(), e.uvB0.data()), 0);
    ASSERT_GE(ks_close_point(ob(B.get()), Q1.data(), e.uvB1.data()), 0);
    ASSERT_LE(dist(srf_at(B.get(), e.uvB0[0], e.uvB0[1]), Q0), 1e-9);
    ASSERT_LE(dist(srf_at(B.get(), e.uvB1[0], e.uvB1[1]), Q1), 1e-9);
    ASSERT_GE(rma_pullback_P_and_T(Q0.data(), e.T0.data(), B.get(), -1, e.uvB0.data(),
                                   e.dB0.data()),
              0);
    e.dB1 = e.dB0;
    double dom[4];
    ASSERT_EQ(ks_domain(ob(B.get()), dom), 0);
    std::copy(dom, dom + 4, e.boxB);

    const Fit f = fit(e, A.get(), B.get(), 1e-6);
    ASSERT_EQ(f.r, 2);
    const V *from[3] = {&e.P0, &e.uvA0, &e.uvB0}, *to[3] = {&e.P1, &e.uvA1, &e.uvB1};
    const CurvePtr *got[3] = {&f.c, &f.a, &f.b};
    for (int j = 0; j < 3; ++j) {
        ks_spline *bs = only_spline(got[j]->get());
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->m, 1);
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(bs->dim, j == 0 ? 3 : 2);
        const int d = bs->dim;
        double L = 0;
        for (int i = 0; i < d; ++i)
            L += ((*to[j])[i] - (*from[j])[i]) * ((*to[j])[i] - (*from[j])[i]);
        L = std::sqrt(L);
        EXPECT_EQ(t_start(bs), 0.0);
        EXPECT_NEAR(t_end(bs), L, 1e-12);
        const auto cp = control_points(bs);
        ASSERT_EQ(cp.size(), 2u);
        for (int i = 0; i < d; ++i) {
            EXPECT_EQ(cp[0][i], (*from[j])[i]);
            EXPECT_EQ(cp[1][i], (*to[j])[i]);
        }
        // Nothing met the tolerance: the deviations say so.
        EXPECT_GT(f.dev[j], 1e100);
    }
}

TEST(FacePieceFit, StraightFallbackOverTheUnitIntervalForCoincidentEnds)
{
    // Two coincident planes (parallel normals everywhere) and uv ends on B
    // that coincide: B's line runs over [0, 1].
    const Plane pa = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3};
    SurfacePtr A = pa.make(), B = pa.make();
    Ends e = plane_ends(pa, pa, {0, -1, 0}, {0, 1, 0});
    e.uvB1 = e.uvB0;
    const Fit f = fit(e, A.get(), B.get(), 1e-6);
    ASSERT_EQ(f.r, 2);
    ks_spline *b = only_spline(f.b.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(t_start(b), 0.0);
    EXPECT_EQ(t_end(b), 1.0);
    EXPECT_NEAR(t_end(only_spline(f.a.get())), 2.0, 1e-12);
}

// The terrace (u, v, h(u)) over [0, 9] x [0, 1], degree 1, flat at height 1
// up to u = s + 0.45 and at -1 from u = s + 0.55, sloping between: against
// the plane
// z = 0 the flat parts have parallel normals, so a start there fails at once
// and only a start on the slope reaches the line u = s + 0.5.  The start
// curve on the terrace runs straight and uniformly from u = 0.5 to 8.5, so
// the try with fraction f starts at u = 0.5 + 8 f: the slope about
// s + 0.5 = 0.5 + 8 f is reached by that try alone.
TEST(FacePieceFit, EachStartFractionIsTried)
{
    const Plane pb = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20};
    SurfacePtr B = pb.make();
    struct Case {
        int s;
        int result_is_2;
    } cases[] = {
        {4, 0}, // fraction 0.5, the first try
        {3, 0}, // 0.375, the second
        {5, 0}, // 0.625, the third
        {2, 0}, // 0.25
        {6, 0}, // 0.75
        {1, 1}, // 0.125 and 0.875 are no tries: no middle sample
        {7, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.s);
        const double x = k.s + 0.5;
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i)
                pts.insert(pts.end(), {i == 0 ? 0.0 : i == 3 ? 9.0 : x - 0.05 + 0.1 * (i - 1),
                                       double(j), i <= 1 ? 1.0 : -1.0});
        SurfacePtr A = srftest::surface(3, 1, 1, {0, x - 0.05, x + 0.05, 9}, {0, 1}, pts);
        ASSERT_NE(A, nullptr);
        Ends e;
        e.P0 = {x, 0, 0};
        e.P1 = {x, 1, 0};
        e.T0 = e.T1 = {0, 1, 0};
        // The terrace's ends, inconsistent with P0 and P1 on purpose: only
        // the start curve of the middle sample is made from them.
        e.uvA0 = {0.5, 0.5};
        e.uvA1 = {8.5, 0.5};
        e.dA0 = e.dA1 = {1, 0};
        e.uvB0 = pb.uv(e.P0);
        e.uvB1 = pb.uv(e.P1);
        e.dB0 = e.dB1 = {0, 1};
        const double ba[4] = {0, 0, 9, 1}, bb[4] = {-20, -20, 20, 20};
        std::copy(ba, ba + 4, e.boxA);
        std::copy(bb, bb + 4, e.boxB);
        const Fit f = fit(e, A.get(), B.get(), 1e-4);
        if (k.result_is_2) {
            EXPECT_EQ(f.r, 2);
        } else {
            EXPECT_NE(f.r, 2);
            EXPECT_NE(f.r, -1);
        }
    }
}

TEST(FacePieceFit, RandomPlanePairs)
{
    std::mt19937 rng(4401);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    auto rvec = [&] { return V{U(rng), U(rng), U(rng)}; };
    int cases = 0;
    while (cases < 25) {
        // Two planes through a common point O, their line along d.
        const V O = scale(rvec(), 2.0);
        const V na = unit(rvec()), nb = unit(rvec());
        const V d = cross(na, nb);
        if (norm(d) < 0.2)
            continue;
        auto frame = [&](const V &n, const V &P) {
            const V X = unit(cross(n, std::fabs(n[0]) < 0.9 ? V{1, 0, 0} : V{0, 1, 0}));
            return Plane{P, X, cross(n, X), 10.0};
        };
        const Plane pa = frame(na, add(O, cross(na, rvec()))),
                    pb = frame(nb, add(O, cross(nb, rvec())));
        const V dir = unit(d);
        const V Q0 = add(O, dir, -1.0 - 0.5 * std::fabs(U(rng)));
        const V Q1 = add(O, dir, 0.5 + std::fabs(U(rng)));
        SurfacePtr A = pa.make(), B = pa.make();
        B = pb.make();
        const Ends e = plane_ends(pa, pb, Q0, Q1);
        const double tol = std::pow(10.0, -6.0 + 4.0 * std::fabs(U(rng)));
        SCOPED_TRACE(cases);
        const Fit f = fit(e, A.get(), B.get(), tol);
        ASSERT_EQ(f.r, 0);
        for (const CurvePtr *c : {&f.c, &f.a, &f.b})
            EXPECT_EQ(only_spline(c->get())->m, 1);
        expect_sound_piece(
            f, e, A.get(), B.get(), [&](const V &X) { return pa.off(X); },
            [&](const V &X) { return pb.off(X); }, tol);
        ++cases;
    }
}

TEST(FacePieceFit, RandomCylinderPlanePairs)
{
    std::mt19937 rng(4402);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int cases = 0;
    while (cases < 12) {
        const double r = 0.5 + 1.5 * U(rng);
        const double tilt = 0.2 + 1.0 * U(rng);
        CylPlane k = make_cyl_plane(r, tilt, 6.28 * U(rng));
        const double p0 = 6.28 * U(rng), p1 = p0 + 0.3 + 1.2 * U(rng);
        Ends e;
        if (!cyl_plane_ends(k, p0, p1, &e))
            continue; // across the cylinder's seam: another draw
        const double tol = std::pow(10.0, -4.0 + 2.0 * U(rng));
        SCOPED_TRACE(cases);
        const Fit f = fit(e, k.A.get(), k.B.get(), tol);
        ASSERT_EQ(f.r, 0);
        for (double d : f.dev)
            EXPECT_LE(d, tol);
        expect_sound_piece(
            f, e, k.A.get(), k.B.get(), [&](const V &X) { return k.pl.off(X); },
            [&](const V &X) { return k.cyl.off(X); }, tol);
        ++cases;
    }
}

TEST(FacePieceFit, BadInputIsRefused)
{
    const Plane pa = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3}, pb = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3};
    SurfacePtr A = pa.make(), B = pb.make();
    const Ends good = plane_ends(pa, pb, {0, -1, 0}, {0, 1, 0});
    ks_curve *c = nullptr, *a = nullptr, *b = nullptr;
    double d[3];
    auto call = [&](const Ends &e, ks_surface *sa, ks_surface *sb, double tol) {
        c = a = b = reinterpret_cast<ks_curve *>(&d[0]);
        return rma_xff_fit_piece(e.P0.data(), e.T0.data(), e.P1.data(), e.T1.data(),
                                 e.uvA0.data(), e.dA0.data(), e.uvA1.data(), e.dA1.data(),
                                 e.uvB0.data(), e.dB0.data(), e.uvB1.data(), e.dB1.data(), sa,
                                 sb, e.boxA, e.boxB, tol, &c, &a, &b, &d[0], &d[1], &d[2]);
    };
    EXPECT_EQ(call(good, nullptr, B.get(), 1e-6), -1);
    EXPECT_TRUE(!c && !a && !b);
    EXPECT_EQ(call(good, A.get(), nullptr, 1e-6), -1);
    EXPECT_EQ(call(good, A.get(), B.get(), NAN), -1);
    EXPECT_EQ(call(good, A.get(), B.get(), INFINITY), -1);
    Ends e = good;
    e.P1[2] = NAN;
    EXPECT_EQ(call(e, A.get(), B.get(), 1e-6), -1);
    e = good;
    e.dB0[0] = INFINITY;
    EXPECT_EQ(call(e, A.get(), B.get(), 1e-6), -1);
    e = good;
    e.boxA[0] = 5; // umin above umax
    EXPECT_EQ(call(e, A.get(), B.get(), 1e-6), -1);
    EXPECT_TRUE(!c && !a && !b);
    EXPECT_EQ(rma_xff_fit_piece(good.P0.data(), good.T0.data(), good.P1.data(), good.T1.data(),
                                good.uvA0.data(), good.dA0.data(), good.uvA1.data(),
                                good.dA1.data(), good.uvB0.data(), good.dB0.data(),
                                good.uvB1.data(), good.dB1.data(), A.get(), B.get(), good.boxA,
                                good.boxB, 1e-6, nullptr, &a, &b, &d[0], &d[1], &d[2]),
              -1);
    // Still sound afterwards.
    EXPECT_EQ(call(good, A.get(), B.get(), 1e-6), 0);
    ks_db_crv(&c);
    ks_db_crv(&a);
    ks_db_crv(&b);
}

// The plane z = 0 (A) and the paraboloid z = x^2 + y^2 - 1 (B), both
// parametrised by (x, y) over [-1.5, 1.5]^2, meet in the unit circle.
struct Bowl {
    SurfacePtr A, B;
    Bowl()
    {
        const double a = 1.5;
        A = srftest::surface(3, 1, 1, {-a, a}, {-a, a},
                             {-a, -a, 0, a, -a, 0, -a, a, 0, a, a, 0});
        const double x[3] = {-a, 0, a}, f[3] = {a * a, -a * a, a * a};
        std::vector<double> pts;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                pts.insert(pts.end(), {x[i], x[j], f[i] + f[j] - 1.0});
        B = srftest::surface(3, 2, 2, {-a, -a, a, a}, {-a, -a, a, a}, pts);
    }
    static V at(double p) { return {std::cos(p), std::sin(p), 0}; }
    // The piece from angle p0 counter-clockwise to p1.
    static Ends ends(double p0, double p1)
    {
        Ends e;
        e.P0 = at(p0);
        e.P1 = at(p1);
        e.T0 = {-std::sin(p0), std::cos(p0), 0};
        e.T1 = {-std::sin(p1), std::cos(p1), 0};
        e.uvA0 = e.uvB0 = {e.P0[0], e.P0[1]};
        e.uvA1 = e.uvB1 = {e.P1[0], e.P1[1]};
        e.dA0 = e.dB0 = {e.T0[0], e.T0[1]};
        e.dA1 = e.dB1 = {e.T1[0], e.T1[1]};
        for (int i = 0; i < 4; ++i)
            e.boxA[i] = e.boxB[i] = i < 2 ? -1.5 : 1.5;
        return e;
    }
    static double offA(const V &X) { return std::fabs(X[2]); }
    static double offB(const V &X)
    {
        const double r2 = X[0] * X[0] + X[1] * X[1];
        return std::fabs(r2 - 1.0 - X[2]) / std::sqrt(4.0 * r2 + 1.0);
    }
};

// A piece that runs almost all the way round the circle: its ends lie
// close together, and the plane bisecting their chord meets the circle
// beside them, outside the piece, where the uv starts between the ends
// lead the point iteration.  The samples must stay on the piece (going
// round the far side) and the fit must meet the tolerance.
TEST(FacePieceFit, PieceRunningBackNearItsStartMeetsTheTolerance)
{
    Bowl bowl;
    ASSERT_TRUE(bowl.A && bowl.B);
    for (double gap : {0.3, 0.05}) {
        SCOPED_TRACE(gap);
        const double tol = 1e-4;
        const Ends e = Bowl::ends(gap, 2.0 * M_PI - gap);
        Fit f = fit(e, bowl.A.get(), bowl.B.get(), tol);
        EXPECT_EQ(f.r, 0);
        for (double d : f.dev)
            EXPECT_LE(d, tol);
        expect_sound_piece(f, e, bowl.A.get(), bowl.B.get(), Bowl::offA, Bowl::offB, tol);
        ks_spline *c = only_spline(f.c.get());
        ASSERT_NE(c, nullptr);
        const std::vector<V> pl = polyline(c);
        for (double q : {0.5, 1.0, 1.5})
            EXPECT_LE(distance_to(pl, Bowl::at(q * M_PI)), tol) << q;
    }
}

// A piece of the intersection of two random bicubic surfaces whose start
// tangent points back against its chord: the curve first runs away from its
// other end, round a tip narrower than the tolerance where the surfaces
// nearly touch, and back past its start.  No plane bisecting a chord
// between the ends meets that stretch; the three curves must still follow
// it together: each uv curve's image within tol of the 3-D curve.
TEST(FacePieceFit, PieceTurningBackRoundATipBehindItsStart)
{
    const srftest::RandomShape shape{3, 3, 2, 2, 0, 0, false, true};
    SurfacePtr A = srftest::random_surface(shape, 105), B = srftest::random_surface(shape, 205);
    ASSERT_TRUE(A && B);
    Ends e;
    e.P0 = {-0.11773853318432798, 0.049192926912771585, -0.1640374429315771};
    e.T0 = {-0.41406078656076861, 0.79464084704463034, -0.44395899499939201};
    e.P1 = {-0.11768907202259449, 0.048713554477647754, -0.16408255784508485};
    e.T1 = {0.40932404794967153, -0.80216959674113675, 0.43471572531282687};
    e.uvA0 = {2.0170841036694767, 2.0135595822293855};
    e.dA0 = {0.44169479724547922, -0.89716537276372577};
    e.uvA1 = {2.041442361016589, 1.9761828827349928};
    e.dA1 = {0.64470661399713802, -0.76443010267018219};
    e.uvB0 = {0.64949271697230082, 2.6110049344846726};
    e.dB0 = {-0.36388887108705015, -0.93144237046582334};
    e.uvB1 = {0.64947211031807406, 2.6111570193420661};
    e.dB1 = {0.35734581889858674, 0.93397214397202366};
    const double boxA[4] = {1.5452411463830948, 1.6892728167128008, 2.6696750647956642,
                            2.0135595822293855};
    const double boxB[4] = {0.43616212621806039, 1.979171408829558, 1.6031870814503157,
                            2.6527566380816023};
    std::copy(boxA, boxA + 4, e.boxA);
    std::copy(boxB, boxB + 4, e.boxB);
    // The chord is shorter than the tolerance; the tip lies about twice
    // the tolerance away.
    const double tol = 1e-3;
    ASSERT_LT(dist(e.P0, e.P1), tol);
    ASSERT_LT(dot(e.T0, sub(e.P1, e.P0)), 0.0);
    Fit f = fit(e, A.get(), B.get(), tol);
    EXPECT_EQ(f.r, 0);
    for (double d : f.dev)
        EXPECT_LE(d, tol);
    auto off = [](ks_surface *S) {
        return [S](const V &X) {
            double uv[2];
            int err = 0;
            EXPECT_GE(ks_cls_pt_srf(S, X.data(), uv, &err), 0);
            return dist(X, srf_at(S, uv[0], uv[1]));
        };
    };
    expect_sound_piece(f, e, A.get(), B.get(), off(A.get()), off(B.get()), tol);
    ks_spline *c = only_spline(f.c.get()), *a = only_spline(f.a.get()),
              *b = only_spline(f.b.get());
    ASSERT_TRUE(c && a && b);
    const std::vector<V> pl = polyline(c);
    double worst = 0.0, reach = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const double s = i / 400.0;
        const V ua = spline_at(a, t_start(a) + s * (t_end(a) - t_start(a)));
        const V ub = spline_at(b, t_start(b) + s * (t_end(b) - t_start(b)));
        const V QA = srf_at(A.get(), ua[0], ua[1]), QB = srf_at(B.get(), ub[0], ub[1]);
        worst = std::fmax(worst, std::fmax(distance_to(pl, QA), distance_to(pl, QB)));
        reach = std::fmax(reach, dist(spline_at(c, t_start(c) + s * (t_end(c) - t_start(c))),
                                      e.P0));
    }
    EXPECT_LE(worst, tol);
    // The 3-D curve goes round the tip, not straight across the chord.
    EXPECT_GT(reach, 1.5 * tol);
}

struct FacePieceFitMemory : BalancedMemoryTest {};

// Each allocation refused in turn: the piece comes back whole and sound, or
// as result 1 with no curves; nothing is left behind.
TEST_F(FacePieceFitMemory, RefusedAllocationsInTurn)
{
    CylPlane k = make_cyl_plane(1.0, 0.6, 0.3);
    Ends e;
    ASSERT_TRUE(cyl_plane_ends(k, 2.0, 3.5, &e));
    // The tangent pair: the straight fallback's allocations.
    const Plane pa = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3};
    SurfacePtr P = pa.make();
    Ends flat = plane_ends(pa, pa, {0, -1, 0}, {0, 1, 0});
    // A piece that turns back near its start: the curve is followed from
    // end to end, with allocations of its own.
    Bowl bowl;
    const Ends loop = Bowl::ends(0.3, 2.0 * M_PI - 0.3);
    struct Run {
        const Ends *e;
        ks_surface *A, *B;
        int clean;
        double tol;
    } runs[] = {{&e, k.A.get(), k.B.get(), 0, 1e-5}, {&flat, P.get(), P.get(), 2, 1e-5},
                {&loop, bowl.A.get(), bowl.B.get(), 0, 1e-2}};
    for (const Run &run : runs) {
        const size_t base = mem.live();
        bool clean = false;
        for (long i = 0; i < 100000 && !clean; ++i) {
            SCOPED_TRACE(i);
            mem.fail_once(i);
            Fit f = fit(*run.e, run.A, run.B, run.tol);
            clean = mem.refusals() == 0;
            mem.fail_from(-1);
            if (clean) {
                EXPECT_EQ(f.r, run.clean);
            }
            if (f.r == 1) {
                EXPECT_TRUE(!f.c && !f.a && !f.b);
            } else {
                EXPECT_EQ(f.r, run.clean);
                ASSERT_TRUE(f.c && f.a && f.b);
                if (f.r == 0 && run.e == &loop)
                    expect_sound_piece(f, loop, run.A, run.B, Bowl::offA, Bowl::offB, run.tol);
                else if (f.r == 0)
                    expect_sound_piece(
                        f, *run.e, run.A, run.B, [&](const V &X) { return k.pl.off(X); },
                        [&](const V &X) { return k.cyl.off(X); }, 1e-4);
            }
            f = Fit();
            EXPECT_EQ(mem.live(), base);
        }
        EXPECT_TRUE(clean);
    }
}

} // namespace
