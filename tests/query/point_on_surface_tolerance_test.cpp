#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using Vec = std::vector<double>;

double norm(const Vec &a)
{
    double s = 0.0;
    for (double x : a)
        s += x * x;
    return std::sqrt(s);
}

// Unit normal at (u, v) from central differences of the independent
// evaluation (accurate to about 1e-10, plenty for moves of 1e-3).
Vec unit_normal(const ks_surface *s, double u, double v)
{
    const double h = 1e-6;
    const Vec a = srftest::eval(s, u + h, v), b = srftest::eval(s, u - h, v);
    const Vec c = srftest::eval(s, u, v + h), d = srftest::eval(s, u, v - h);
    double Su[3], Sv[3];
    for (int i = 0; i < 3; ++i) {
        Su[i] = a[i] - b[i];
        Sv[i] = c[i] - d[i];
    }
    Vec N = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
             Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = norm(N);
    for (double &x : N)
        x /= l;
    return N;
}

// The fixture cylinder (radius 1 about z, height 1) marked as a cylinder.
SurfacePtr cylinder()
{
    SurfacePtr s = srftest::cylinder();
    s->stype = KS_CYLINDER;
    return s;
}

// Half a cylinder of radius 1 about z (angles 0 .. pi in u, height 1 in v).
SurfacePtr half_cylinder()
{
    const double w = std::sqrt(0.5);
    const double arc[5][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1}};
    Vec pts;
    for (int z = 0; z < 2; ++z)
        for (const auto &c : arc)
            pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 0.5, 0.5, 1, 1}, {0, 1}, pts, 1, 0);
    s->stype = KS_CYLINDER;
    return s;
}

// A free-form bicubic over [0, 2]^2 with one interior knot (0.5) in each
// direction: gentle heights, so a point off it by 2e-3 has its foot where
// it was moved from.
SurfacePtr bicubic()
{
    Vec pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {0.5 * i, 0.5 * j, 0.2 * std::sin(1.0 + i + 2.0 * j)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}, pts);
}

// The plane z = 0 over [0, 2] x [0, 1] (u along x, v along y).
SurfacePtr flat_plane()
{
    return anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0});
}

// A planar quadrilateral that is no parallelogram, tilted out of z = 0.
SurfacePtr planar_quad()
{
    const double c[4][2] = {{0, 0}, {2, 0}, {0, 1}, {3, 2}};
    Vec pts;
    for (const auto &p : c)
        pts.insert(pts.end(), {p[0], p[1], 0.5 * p[0] + 0.25 * p[1]});
    return anasrf::plane(KS_PLNQUAD, pts);
}

using EpsFn = int (*)(ks_surface *, double *, double *, double *, double, double *, int *);
using EpsXFn = int (*)(ks_surface *, double *, ks_pt_on_srf_res *, double, int *);

struct Case {
    const char *name;
    std::function<SurfacePtr()> make;
    int type;     // the analytic type the surface must be recognised as
    EpsFn eps;    // its own test (null for a free-form surface)
    EpsXFn eps_x; // and the record form
    bool signed_distance;
};

const Case kCases[] = {
    {"plane", flat_plane, KS_PLANE, ks_pt_on_pln_eps, ks_pt_on_pln_eps_x, true},
    {"planar quad", planar_quad, KS_PLNQUAD, ks_pt_on_pln_eps, ks_pt_on_pln_eps_x, true},
    {"cylinder", cylinder, KS_CYLINDER, ks_pt_on_cyl_eps, ks_pt_on_cyl_eps_x, true},
    {"cone", [] { return anasrf::cone(1.0, 0.5); }, KS_CONE, ks_pt_on_cne_eps, ks_pt_on_cne_eps_x,
     false},
    {"sphere", anasrf::sphere, KS_SPHERE, ks_pt_on_sph_eps, ks_pt_on_sph_eps_x, true},
    {"torus", [] { return anasrf::torus(2.0, 0.5); }, KS_TORUS, ks_pt_on_tor_eps,
     ks_pt_on_tor_eps_x, true},
    {"bicubic", bicubic, 0, nullptr, nullptr, true},
};

// Interior parameters of the one-patch-per-direction domains used here.
double domain_max(const ks_surface *s, int dir)
{
    return dir == 0 ? *s->noden->u : *s->noden->v;
}

// Points half the tolerance off either side of every surface are on, with
// the distance and parameters of the point they were moved from; twice the
// tolerance off they are not.
TEST(PointOnSurfaceTolerance, HalfTolOnTwiceTolOff)
{
    const double tol = 1e-3;
    for (const Case &c : kCases) {
        SurfacePtr s = c.make();
        ASSERT_TRUE(s) << c.name;
        ASSERT_EQ(ks_get_srf_type(s.get()), c.type) << c.name;
        std::mt19937 rng(7);
        const double u0 = *s->node0->u, u1 = domain_max(s.get(), 0);
        const double v0 = *s->node0->v, v1 = domain_max(s.get(), 1);
        std::uniform_real_distribution<double> fu(0.05, 0.95);
        for (int q = 0; q < 12; ++q) {
            const double u = u0 + (u1 - u0) * fu(rng), v = v0 + (v1 - v0) * fu(rng);
            const Vec S = srftest::eval(s.get(), u, v);
            const Vec N = unit_normal(s.get(), u, v);
            for (int side = -1; side <= 1; side += 2) {
                const std::string at = std::string(c.name) + " q" + std::to_string(q) +
                                       (side < 0 ? " below" : " above");
                double near[3], far[3];
                for (int i = 0; i < 3; ++i) {
                    near[i] = S[i] + side * 0.5 * tol * N[i];
                    far[i] = S[i] + side * 2.0 * tol * N[i];
                }
                // The dispatcher and the type's own test.
                std::vector<EpsFn> fns = {ks_pnt_on_srf_eps};
                if (c.eps)
                    fns.push_back(c.eps);
                for (EpsFn fn : fns) {
                    double pu = 1e15, pv = 1e15, d = kNaN;
                    int err = -5;
                    EXPECT_EQ(fn(s.get(), near, &pu, &pv, tol, &d, &err), 1) << at;
                    EXPECT_EQ(err, 0) << at;
                    // Unsigned for cones and free-form surfaces.
                    const double shown = c.signed_distance && c.type != 0 ? std::fabs(d) : d;
                    EXPECT_NEAR(shown, 0.5 * tol, 1e-9) << at;
                    const Vec F = srftest::eval(s.get(), pu, pv);
                    EXPECT_LT(srftest::dist(F, S), 1e-9) << at << " u " << pu << " v " << pv;
                    pu = pv = 1e15;
                    EXPECT_EQ(fn(s.get(), far, &pu, &pv, tol, &d, &err), 0) << at;
                    EXPECT_NEAR(std::fabs(d), 2.0 * tol, 1e-9) << at;
                }
                // The record forms.
                ks_pt_on_srf_res res;
                double uv[2] = {1e15, 1e15};
                int err = -5;
                EXPECT_EQ(ks_pt_on_srf_eps(near, s.get(), tol, uv, &res, &err), 1) << at;
                EXPECT_EQ(res.on, 1) << at;
                EXPECT_NEAR(std::fabs(res.d), 0.5 * tol, 1e-9) << at;
                EXPECT_LT(srftest::dist(Vec(res.S, res.S + 3), S), 1e-9) << at;
                EXPECT_LT(srftest::dist(srftest::eval(s.get(), res.uv[0], res.uv[1]), S), 1e-9)
                    << at;
                EXPECT_EQ(ks_pt_on_srf_eps(far, s.get(), tol, uv, &res, &err), 0) << at;
                EXPECT_EQ(res.on, 0) << at;
                EXPECT_EQ(res.u_hit, 0) << at;
                EXPECT_EQ(res.v_hit, 0) << at;
                if (c.eps_x) {
                    EXPECT_EQ(c.eps_x(s.get(), near, &res, tol, &err), 1) << at;
                    EXPECT_EQ(res.on, 1) << at;
                    EXPECT_EQ(c.eps_x(s.get(), far, &res, tol, &err), 0) << at;
                }
            }
        }
    }
}

// Each analytic test answers 0 for a surface of another type.
TEST(PointOnSurfaceTolerance, OtherTypeRefused)
{
    SurfacePtr cyl = cylinder();
    double P[3] = {1, 0, 0.5}, u = 7, v = 7, d = 7;
    ks_pt_on_srf_res res;
    int err = 0;
    EXPECT_EQ(ks_pt_on_cyl_eps(cyl.get(), P, &u, &v, 1e-3, &d, &err), 1);
    u = v = d = 7;
    for (EpsFn fn : {ks_pt_on_pln_eps, ks_pt_on_cne_eps, ks_pt_on_sph_eps, ks_pt_on_tor_eps}) {
        EXPECT_EQ(fn(cyl.get(), P, &u, &v, 1e-3, &d, &err), 0);
        EXPECT_EQ(u, 7);
        EXPECT_EQ(d, 7);
    }
    for (EpsXFn fn :
         {ks_pt_on_pln_eps_x, ks_pt_on_cne_eps_x, ks_pt_on_sph_eps_x, ks_pt_on_tor_eps_x})
        EXPECT_EQ(fn(cyl.get(), P, &res, 1e-3, &err), 0);
    SurfacePtr free_form = bicubic();
    EXPECT_EQ(ks_pt_on_sph_eps(free_form.get(), P, &u, &v, 10.0, &d, &err), 0);
}

// A sphere of dyadic radius about the origin: a point exactly tol off it
// passes, the next double outward does not.
TEST(PointOnSurfaceTolerance, SphereExactlyAtTolerance)
{
    SurfacePtr s = anasrf::sphere();
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_SPHERE);
    int err = 0;
    const ks_pro_sph *pro = static_cast<const ks_pro_sph *>(ks_get_srf_pro(s.get(), &err));
    ASSERT_NE(pro, nullptr);
    // The construction relies on the record holding the exact sphere.
    ASSERT_EQ(pro->radius, 1.0);
    ASSERT_EQ(pro->centre[0], 0.0);
    ASSERT_EQ(pro->centre[1], 0.0);
    ASSERT_EQ(pro->centre[2], 0.0);
    const double tol = 0.125;
    double P[3] = {1.125, 0, 0};
    double uv[2] = {1e15, 1e15};
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pt_on_srf_eps(P, s.get(), tol, uv, &res, &err), 1);
    EXPECT_EQ(res.d, tol);
    EXPECT_EQ(res.on, 1);
    EXPECT_NEAR(res.S[0], 1.0, 1e-15);
    double F[3];
    ASSERT_GE(ks_eval_srf_0(res.uv[0], res.uv[1], s.get(), F), 0);
    EXPECT_NEAR(F[0], 1.0, 1e-9);
    EXPECT_NEAR(F[1], 0.0, 1e-9);
    EXPECT_NEAR(F[2], 0.0, 1e-9);
    double u = 1e15, v = 1e15, d = 0;
    EXPECT_EQ(ks_pt_on_sph_eps(s.get(), P, &u, &v, tol, &d, &err), 1);
    EXPECT_EQ(d, tol);
    // Inside by exactly tol passes as well.
    double Q[3] = {0.875, 0, 0};
    EXPECT_EQ(ks_pt_on_sph_eps(s.get(), Q, &u, &v, tol, &d, &err), 1);
    EXPECT_EQ(d, -tol);
    P[0] = std::nextafter(1.125, 2.0);
    EXPECT_EQ(ks_pt_on_sph_eps(s.get(), P, &u, &v, tol, &d, &err), 0);
    EXPECT_EQ(ks_pt_on_srf_eps(P, s.get(), tol, uv, &res, &err), 0);
}

// A plane with an exact unit normal: a point exactly tol above it passes,
// the next double above does not.
TEST(PointOnSurfaceTolerance, PlaneExactlyAtTolerance)
{
    SurfacePtr s = flat_plane();
    const double tol = 0.125;
    double P[3] = {1.0, 0.5, tol}, u = 1e15, v = 1e15, d = 0;
    int err = 0;
    EXPECT_EQ(ks_pt_on_pln_eps(s.get(), P, &u, &v, tol, &d, &err), 1);
    EXPECT_EQ(d, tol);
    EXPECT_NEAR(u, 0.5, 1e-12);
    EXPECT_NEAR(v, 0.5, 1e-12);
    P[2] = -tol;
    EXPECT_EQ(ks_pt_on_pln_eps(s.get(), P, &u, &v, tol, &d, &err), 1);
    EXPECT_EQ(d, -tol);
    P[2] = std::nextafter(tol, 1.0);
    EXPECT_EQ(ks_pt_on_pln_eps(s.get(), P, &u, &v, tol, &d, &err), 0);
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pt_on_pln_eps_x(s.get(), P, &res, tol, &err), 0);
}

// The first request builds the analytic record: with any one allocation
// refused the answer is still right or "not on", never a false "on", and
// the surface takes all of it back when deleted.
TEST(PointOnSurfaceTolerance, RefusedAllocationsOnFirstRequest)
{
    const double tol = 1e-3;
    double near[3] = {0.6, 0.8, 0.5 * tol}, far[3] = {0.6, 0.8, 2.0 * tol};
    // Points relative to the unit sphere: near is 0.5 tol off radially.
    const double r = std::sqrt(0.36 + 0.64 + 0.25 * tol * tol);
    for (int i = 0; i < 3; ++i)
        near[i] *= (1.0 + 0.5 * tol) / r;
    const double rf = std::sqrt(1.0 + 4.0 * tol * tol);
    for (int i = 0; i < 3; ++i)
        far[i] *= (1.0 + 2.0 * tol) / rf;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        SurfacePtr s = anasrf::sphere();
        ASSERT_TRUE(s);
        mem.fail_once(k);
        double u = 1e15, v = 1e15, dist = 0;
        int err = 0;
        const int a = ks_pt_on_sph_eps(s.get(), near, &u, &v, tol, &dist, &err);
        const int b = ks_pt_on_sph_eps(s.get(), far, &u, &v, tol, &dist, &err);
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(b, 0) << k;
        if (!refused) {
            EXPECT_EQ(a, 1);
        } else if (a) {
            EXPECT_LT(srftest::dist(srftest::eval(s.get(), u, v),
                                    Vec{near[0] / (1.0 + 0.5 * tol), near[1] / (1.0 + 0.5 * tol),
                                        near[2] / (1.0 + 0.5 * tol)}),
                      1e-9)
                << k;
        }
        s.reset();
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (!refused)
            break;
    }
}

// A point within tol of a plane but beyond the edge of its rectangle: the
// foot test refuses it, the record form finds it on the boundary knot curve.
TEST(PointOnSurfaceTolerance, PlaneBeyondRectangleFoundOnBoundary)
{
    SurfacePtr s = flat_plane();
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_PLANE);
    const double tol = 1e-3;
    // 0.25 tol beyond the edge x = 2 (u = 1), 0.5 tol above the plane: 0.56
    // tol from the edge line.
    double P[3] = {2.0 + 0.25 * tol, 0.5, 0.5 * tol};
    double u = 1e15, v = 1e15, d = 0;
    int err = 0;
    EXPECT_EQ(ks_pt_on_pln_eps(s.get(), P, &u, &v, tol, &d, &err), 0);
    EXPECT_NEAR(d, 0.5 * tol, 1e-15);
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pt_on_pln_eps_x(s.get(), P, &res, tol, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(res.on, 0);
    EXPECT_EQ(res.u_hit, 1);
    EXPECT_EQ(res.u_val, 1.0);
    ASSERT_TRUE(res.u_res.foot_ok);
    EXPECT_NEAR(res.u_res.foot_t, 0.5, 1e-9);
    EXPECT_NEAR(res.u_res.foot_P[0], 2.0, 1e-12);
    EXPECT_NEAR(res.u_res.foot_P[1], 0.5, 1e-12);
    EXPECT_EQ(res.v_hit, 0);
    EXPECT_NEAR(res.S[0], P[0], 1e-15);
    EXPECT_EQ(res.S[2], 0.0);
    double uv[2];
    EXPECT_EQ(ks_pt_on_srf_eps(P, s.get(), tol, uv, &res, &err), 1);
    EXPECT_EQ(res.u_hit, 1);
    // Twice as far beyond the edge it is more than tol from the edge.
    P[0] = 2.0 + 2.0 * tol;
    EXPECT_EQ(ks_pt_on_pln_eps_x(s.get(), P, &res, tol, &err), 0);
    EXPECT_EQ(res.u_hit, 0);
}

// The inversion of the foot uses KS_tol_dist whatever tol was: a point on
// the full cylinder just past the end of a half cylinder's arc is not on
// the half cylinder even with a tolerance far above its distance from the
// arc's end.
TEST(PointOnSurfaceTolerance, InversionKeepsDistanceTolerance)
{
    SurfacePtr s = half_cylinder();
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_CYLINDER);
    const double a = -0.05;
    double P[3] = {std::cos(a), std::sin(a), 0.5};
    double u = 1e15, v = 1e15, d = 7;
    int err = 0;
    EXPECT_EQ(ks_pt_on_cyl_eps(s.get(), P, &u, &v, 1.0, &d, &err), 0);
    EXPECT_NEAR(d, 0.0, 1e-15);
    EXPECT_EQ(ks_pnt_on_srf_eps(s.get(), P, &u, &v, 1.0, &d, &err), 0);
    // The record form: the foot is not on it, though the edge u = 0 lies
    // within the large tolerance.
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pt_on_cyl_eps_x(s.get(), P, &res, 1.0, &err), 1);
    EXPECT_EQ(res.on, 0);
    EXPECT_EQ(res.u_hit, 1);
    EXPECT_EQ(res.u_val, 0.0);
    // On the arc itself it is found with the parameter of its angle.
    const double b = 0.3;
    double Q[3] = {std::cos(b), std::sin(b), 0.25};
    EXPECT_EQ(ks_pt_on_cyl_eps(s.get(), Q, &u, &v, 1.0, &d, &err), 1);
    const Vec F = srftest::eval(s.get(), u, v);
    EXPECT_LT(srftest::dist(F, Vec(Q, Q + 3)), 1e-9);
}

// A point on a torus's axis is never on the torus, however large tol; so
// is a point on a cone's axis away from an apex.
TEST(PointOnSurfaceTolerance, AxisPoints)
{
    SurfacePtr tor = anasrf::torus(2.0, 0.5);
    ASSERT_EQ(ks_get_srf_type(tor.get()), KS_TORUS);
    for (double z : {0.0, 0.3, -4.0}) {
        double P[3] = {0, 0, z}, u = 7, v = 7, d = 7;
        int err = 0;
        EXPECT_EQ(ks_pt_on_tor_eps(tor.get(), P, &u, &v, 100.0, &d, &err), 0) << z;
        EXPECT_EQ(ks_pnt_on_srf_eps(tor.get(), P, &u, &v, 100.0, &d, &err), 0) << z;
        EXPECT_EQ(u, 7);
        ks_pt_on_srf_res res;
        double uv[2];
        EXPECT_EQ(ks_pt_on_tor_eps_x(tor.get(), P, &res, 100.0, &err), 0) << z;
        EXPECT_EQ(ks_pt_on_srf_eps(P, tor.get(), 100.0, uv, &res, &err), 0) << z;
        EXPECT_EQ(res.on, 0);
        EXPECT_EQ(res.u_hit + res.v_hit, 0);
    }
    SurfacePtr cne = anasrf::cone(1.0, 0.5);
    ASSERT_EQ(ks_get_srf_type(cne.get()), KS_CONE);
    double P[3] = {0, 0, 0.5}, u = 7, v = 7, d = 7;
    int err = 0;
    EXPECT_EQ(ks_pt_on_cne_eps(cne.get(), P, &u, &v, 100.0, &d, &err), 0);
}

// The knot curves of a free-form surface: a point on an interior knot line
// in u, one on an interior knot line in v only, one on a boundary, and one
// on no knot line.
TEST(PointOnSurfaceTolerance, KnotCurves)
{
    SurfacePtr s = bicubic();
    const double tol = 1e-6;
    struct K {
        double u, v;
        int u_hit, v_hit;
        double val; // the knot of the first hit
        double t;   // the parameter along that curve
    } table[] = {
        {0.5, 0.3, 1, 0, 0.5, 0.3},  {0.3, 0.5, 0, 1, 0.5, 0.3},  {0.0, 0.7, 1, 0, 0.0, 0.7},
        {0.8, 0.0, 0, 1, 0.0, 0.8},  {0.3, 0.7, 0, 0, 0.0, 0.0},  {0.5, 0.5, 1, 1, 0.5, 0.5},
    };
    for (const K &k : table) {
        double P[3];
        ASSERT_GE(ks_eval_srf_0(k.u, k.v, s.get(), P), 0);
        ks_pt_on_srf_res res;
        res.u_hit = res.v_hit = 9;
        const int r = ks_pt_on_kntcrv_eps(s.get(), P, &res, tol);
        EXPECT_EQ(r, (k.u_hit || k.v_hit) ? 1 : 0) << k.u << " " << k.v;
        EXPECT_EQ(res.u_hit, k.u_hit) << k.u << " " << k.v;
        EXPECT_EQ(res.v_hit, k.v_hit) << k.u << " " << k.v;
        if (k.u_hit) {
            EXPECT_EQ(res.u_val, k.val);
            ASSERT_TRUE(res.u_res.foot_ok || res.u_res.end_ok);
            const double t = res.u_res.foot_ok ? res.u_res.foot_t : res.u_res.end_t;
            EXPECT_NEAR(t, k.v, 1e-6);
        } else if (k.v_hit) {
            EXPECT_EQ(res.v_val, k.val);
            ASSERT_TRUE(res.v_res.foot_ok || res.v_res.end_ok);
            const double t = res.v_res.foot_ok ? res.v_res.foot_t : res.v_res.end_t;
            EXPECT_NEAR(t, k.u, 1e-6);
        }
    }
    // Off the surface by twice the tolerance above a knot line: no curve.
    double P[3];
    ASSERT_GE(ks_eval_srf_0(0.5, 0.3, s.get(), P), 0);
    P[2] += 2.0 * KS_tol_dist;
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pt_on_kntcrv_eps(s.get(), P, &res, KS_tol_dist), 0);
}

// A point on a seam of a general surface that the foot test refuses is
// still found by the knot curves, which test with at least KS_tol_dist.
TEST(PointOnSurfaceTolerance, SeamPointFoundByKnotCurve)
{
    SurfacePtr s = bicubic();
    double S[3];
    ASSERT_GE(ks_eval_srf_0(0.5, 0.4, s.get(), S), 0);
    const Vec N = unit_normal(s.get(), 0.5, 0.4);
    double P[3];
    for (int i = 0; i < 3; ++i)
        P[i] = S[i] + 0.5 * KS_tol_dist * N[i];
    const double tol = 1e-9;
    double uv[2] = {1e15, 1e15};
    ks_pt_on_srf_res res;
    int err = 0;
    EXPECT_EQ(ks_pt_on_srf_eps(P, s.get(), tol, uv, &res, &err), 1);
    EXPECT_EQ(res.on, 0);
    EXPECT_NEAR(res.d, 0.5 * KS_tol_dist, 1e-12);
    EXPECT_NEAR(uv[0], 0.5, 1e-9);
    EXPECT_NEAR(uv[1], 0.4, 1e-9);
    EXPECT_EQ(res.u_hit, 1);
    EXPECT_EQ(res.u_val, 0.5);
    double u = 0, v = 0, d = 0;
    EXPECT_EQ(ks_pnt_on_srf_eps(s.get(), P, &u, &v, tol, &d, &err), 0);
    EXPECT_NEAR(d, 0.5 * KS_tol_dist, 1e-12);
}

// Null arguments, points and tolerances that are not finite answer 0 and
// come back (nothing waits on them).
TEST(PointOnSurfaceTolerance, BadArguments)
{
    SurfacePtr sph = anasrf::sphere();
    SurfacePtr ff = bicubic();
    double good[3] = {1, 0, 0};
    const double bad_points[][3] = {{kNaN, 0, 0}, {0, kInf, 0}, {1, 0, -kInf}};
    for (ks_surface *s : {sph.get(), ff.get()}) {
        double u = 7, v = 7, d = 7, uv[2] = {7, 7};
        int err = 0;
        ks_pt_on_srf_res res;
        for (const auto &bp : bad_points) {
            double P[3] = {bp[0], bp[1], bp[2]};
            EXPECT_EQ(ks_pnt_on_srf_eps(s, P, &u, &v, 1.0, &d, &err), 0);
            EXPECT_EQ(ks_pt_on_srf_eps(P, s, 1.0, uv, &res, &err), 0);
            EXPECT_EQ(ks_pt_on_kntcrv_eps(s, P, &res, 1.0), 0);
            EXPECT_EQ(ks_pt_on_sph_eps(s, P, &u, &v, 1.0, &d, &err), 0);
            EXPECT_EQ(ks_pt_on_sph_eps_x(s, P, &res, 1.0, &err), 0);
        }
        for (double t : {kNaN, kInf, -kInf}) {
            EXPECT_EQ(ks_pnt_on_srf_eps(s, good, &u, &v, t, &d, &err), 0) << t;
            EXPECT_EQ(ks_pt_on_srf_eps(good, s, t, uv, &res, &err), 0) << t;
            EXPECT_EQ(ks_pt_on_kntcrv_eps(s, good, &res, t), 0) << t;
        }
        EXPECT_EQ(u, 7);
        EXPECT_EQ(uv[0], 7);
        // A negative tolerance accepts nothing.
        EXPECT_EQ(ks_pnt_on_srf_eps(s, good, &u, &v, -1.0, &d, &err), 0);
        EXPECT_EQ(ks_pt_on_srf_eps(good, s, -1.0, uv, &res, &err), 0);
        EXPECT_EQ(ks_pnt_on_srf_eps(s, nullptr, &u, &v, 1.0, &d, &err), 0);
        EXPECT_EQ(ks_pnt_on_srf_eps(s, good, nullptr, &v, 1.0, &d, &err), 0);
        EXPECT_EQ(ks_pnt_on_srf_eps(s, good, &u, &v, 1.0, nullptr, &err), 0);
        EXPECT_EQ(ks_pt_on_srf_eps(good, s, 1.0, nullptr, &res, &err), 0);
        EXPECT_EQ(ks_pt_on_srf_eps(good, s, 1.0, uv, nullptr, &err), 0);
        EXPECT_EQ(ks_pt_on_kntcrv_eps(s, good, nullptr, 1.0), 0);
        EXPECT_EQ(ks_pt_on_sph_eps_x(s, good, nullptr, 1.0, &err), 0);
    }
    double u, v, d, uv[2];
    int err = 0;
    ks_pt_on_srf_res res;
    EXPECT_EQ(ks_pnt_on_srf_eps(nullptr, good, &u, &v, 1.0, &d, &err), 0);
    EXPECT_EQ(ks_pt_on_srf_eps(good, nullptr, 1.0, uv, &res, &err), 0);
    EXPECT_EQ(ks_pt_on_kntcrv_eps(nullptr, good, &res, 1.0), 0);
    for (EpsFn fn : {ks_pt_on_pln_eps, ks_pt_on_cyl_eps, ks_pt_on_cne_eps, ks_pt_on_sph_eps,
                     ks_pt_on_tor_eps})
        EXPECT_EQ(fn(nullptr, good, &u, &v, 1.0, &d, &err), 0);
    // A null err is allowed.
    EXPECT_EQ(ks_pt_on_sph_eps(sph.get(), good, &u, &v, 1e-3, &d, nullptr), 1);
    EXPECT_EQ(ks_pt_on_srf_eps(good, sph.get(), 1e-3, uv, &res, nullptr), 1);
}

// Refused allocations: every call gives back all it took, never answers
// "on" for a point that is not, and never names a wrong knot curve.
TEST(PointOnSurfaceTolerance, RefusedAllocations)
{
    SurfacePtr ff = bicubic();
    SurfacePtr pl = flat_plane();
    ASSERT_EQ(ks_get_srf_type(pl.get()), KS_PLANE); // cache the record first
    double off[3], seam[3];
    ASSERT_GE(ks_eval_srf_0(0.3, 0.7, ff.get(), off), 0);
    off[2] += 0.01;
    ASSERT_GE(ks_eval_srf_0(0.3, 0.5, ff.get(), seam), 0);
    double beyond[3] = {2.0 + 0.25e-3, 0.5, 0.5e-3};
    ks_pt_on_srf_res res;
    double uv[2];
    int err = 0;
    // Warm the per-surface caches of the searches outside the counting.
    ASSERT_EQ(ks_pt_on_srf_eps(off, ff.get(), 1e-3, uv, &res, &err), 0);
    ASSERT_EQ(ks_pt_on_kntcrv_eps(ff.get(), seam, &res, 1e-6), 1);
    ASSERT_EQ(ks_pt_on_pln_eps_x(pl.get(), beyond, &res, 1e-3, &err), 1);

    struct Run {
        const char *what;
        std::function<int()> call;
        int truth;
    } runs[] = {
        {"off", [&] { return ks_pt_on_srf_eps(off, ff.get(), 1e-3, uv, &res, &err); }, 0},
        {"seam", [&] { return ks_pt_on_kntcrv_eps(ff.get(), seam, &res, 1e-6); }, 1},
        {"beyond", [&] { return ks_pt_on_pln_eps_x(pl.get(), beyond, &res, 1e-3, &err); }, 1},
    };
    for (const Run &r : runs) {
        KsCountingMemory mem;
        ASSERT_EQ(r.call(), r.truth) << r.what;
        const long used = mem.allocations();
        ASSERT_EQ(used, mem.frees()) << r.what;
        bool any_err = false;
        for (long k = 0; k < used; ++k) {
            mem.fail_once(k);
            err = 0;
            const int got = r.call();
            if (r.truth == 0) {
                EXPECT_EQ(got, 0) << r.what << " " << k;
            } else if (got) {
                // A hit under refusal must still be the right curve.
                if (std::string(r.what) == "seam") {
                    EXPECT_EQ(res.u_hit, 0) << k;
                    EXPECT_EQ(res.v_hit, 1) << k;
                    EXPECT_EQ(res.v_val, 0.5) << k;
                } else {
                    EXPECT_EQ(res.u_hit, 1) << k;
                    EXPECT_EQ(res.u_val, 1.0) << k;
                }
            }
            any_err = any_err || err != 0;
            EXPECT_EQ(mem.allocations(), mem.frees()) << r.what << " " << k;
        }
        if (std::string(r.what) == "beyond") {
            EXPECT_TRUE(any_err) << "a refused iso-curve is reported";
        }
    }
}

} // namespace
