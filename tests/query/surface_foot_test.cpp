// Foot-point and distance iterations on surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"

namespace {

// A patch of the unit sphere about the origin: azimuth 0 .. 90 degrees in u,
// latitude 0 .. 60 degrees in v, both rational quadratic arcs over [0, 1].
SurfacePtr sphere_patch()
{
    const double s = std::sqrt(0.5), c30 = std::sqrt(0.75);
    const double cx[3] = {1, 1, 0}, cy[3] = {0, 1, 1}, cw[3] = {1, s, 1};
    const double mr[3] = {1, 1, 0.5}, mz[3] = {0, std::tan(M_PI / 6), c30}, mw[3] = {1, c30, 1};
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {mr[j] * cx[i], mr[j] * cy[i], mz[j], cw[i] * mw[j]});
    return srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts, 1, 1);
}

// A bilinear plane patch z = h over [-2, 2] x [-2, 2] in x, y, parameters
// over [0, 1].
SurfacePtr plane(double h)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-2, -2, h, 2, -2, h, -2, 2, h, 2, 2, h});
}

// A surface-data record over its own storage.
struct Record {
    double uv[2];
    double S[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    ks_spoint cS, cSu, cSv;
    ks_srfd d;
    Record(ks_surface *srf, double u, double v, ks_mmbox *box = nullptr) : uv{u, v}
    {
        ks_set_sp1(&cS, &cSu, &cSv, S, Su, Sv);
        ks_set_srfdat(srf, uv, S, Su, Sv, N, &cS, box, &d);
    }
};

double len(const double *a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

TEST(SurfaceFoot, TangentPlaneStep)
{
    const double S[3] = {1, 1, 1};
    double duv[2];
    // Independent partials: the exact solution of the normal equations.
    const double Su[3] = {2, 0, 0}, Sv[3] = {1, 1, 0}, P[3] = {4, 3, 9};
    EXPECT_EQ(ks_tanpl_duv(P, S, Su, Sv, duv), 1);
    // S + du Su + dv Sv = (4, 3, 1), the foot of P in the plane z = 1.
    EXPECT_NEAR(S[0] + duv[0] * Su[0] + duv[1] * Sv[0], 4.0, 1e-14);
    EXPECT_NEAR(S[1] + duv[0] * Su[1] + duv[1] * Sv[1], 3.0, 1e-14);
    // Sv = 0: along Su alone.
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(ks_tanpl_duv(P, S, Su, zero, duv), 1);
    EXPECT_DOUBLE_EQ(duv[0], 1.5);
    EXPECT_EQ(duv[1], 0.0);
    // Parallel partials: the longer one alone.
    const double Sv2[3] = {0, 3, 0}, Sv3[3] = {0, 6, 0};
    EXPECT_EQ(ks_tanpl_duv(P, S, Sv2, Sv3, duv), 1);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_DOUBLE_EQ(duv[1], 2.0 * 6.0 / 36.0);
    // No partials at all.
    const double tiny[3] = {1e-9, 0, 0};
    duv[0] = duv[1] = 7.0;
    EXPECT_EQ(ks_tanpl_duv(P, S, tiny, zero, duv), 0);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
}

TEST(SurfaceFoot, StepRuleWrapsPeriodicAndClampsOpenDirections)
{
    SurfacePtr ring = srftest::periodic_ring(); // periodic in u over [0, 3], v over [0, 1]
    struct Case {
        const char *why;
        double uv[2], duv[2], want[2];
    } cases[] = {
        {"inside", {1, 0.5}, {0.5, 0.25}, {1.5, 0.75}},
        {"past the u end by a period and a bit", {2.5, 0.5}, {4.0, 0}, {0.5, 0.5}},
        {"before the u start", {0.5, 0.5}, {-7.0, 0}, {2.5, 0.5}},
        {"beyond the v end", {1, 0.5}, {0, 3}, {1, 1 + KS_tol_knot}},
        {"before the v start", {1, 0.5}, {0, -3}, {1, -KS_tol_knot}},
        {"non-finite step not applied", {1, 0.5}, {NAN, INFINITY}, {1, 0.5}},
    };
    for (const Case &c : cases) {
        double uv[2] = {c.uv[0], c.uv[1]};
        ks_set_duv(uv, c.duv, nullptr, ring.get());
        EXPECT_NEAR(uv[0], c.want[0], 1e-12) << c.why;
        EXPECT_NEAR(uv[1], c.want[1], 1e-15) << c.why;
    }
    // A huge step still ends in the domain, by whole periods.
    double uv[2] = {1.0, 0.5};
    const double huge[2] = {3e12 + 0.5, 0};
    ks_set_duv(uv, huge, nullptr, ring.get());
    EXPECT_GE(uv[0], 0.0);
    EXPECT_LE(uv[0], 3.0);
    EXPECT_NEAR(uv[0], 1.5, 1e-3);

    // With a box the box bounds the step, in every direction.
    double lo[2] = {0.5, 0.25}, hi[2] = {1.0, 0.75};
    ks_mmbox box{lo, hi};
    double b[2] = {0.75, 0.5};
    const double out[2] = {2.0, -1.0};
    ks_set_duv(b, out, &box, ring.get());
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[1], 0.25);
}

TEST(SurfaceFoot, FootOnASphereLiesAlongTheRadius)
{
    SurfacePtr s = sphere_patch();
    // Points above the patch in the directions of azimuth 50 degrees and
    // latitudes 20 and 45 degrees.  Each pass moves the foot by the factor
    // 1 - r of the remaining error (r the distance from the centre), so the
    // farther point needs more of the 17 passes.  A tolerance in [-1e-6, 0)
    // stops once the step falls a few hundred times below it.
    struct Case {
        double r, tol, eps;
    } cases[] = {
        {1.1, 0.0, 1e-9},  {1.2, 0.0, 1e-9},  {1.1, -1e-7, 1e-9},
        {1.3, 0.0, 1e-8},  {1.1, -1.0, 1e-8}, {1.2, -1e-6, 1e-8},
    };
    for (double lat : {20.0, 45.0})
        for (const Case &c : cases) {
            const double az = 50.0 * M_PI / 180, la = lat * M_PI / 180;
            const double dir[3] = {std::cos(la) * std::cos(az), std::cos(la) * std::sin(az),
                                   std::sin(la)};
            const double P[3] = {c.r * dir[0], c.r * dir[1], c.r * dir[2]};
            Record rec(s.get(), 0.2, 0.8);
            double Q[3];
            const int n = ks_d_pt_srf_it(P, &rec.d, Q, c.tol);
            EXPECT_GT(n, 0) << lat << " " << c.r << " " << c.tol;
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(rec.S[e], dir[e], c.eps) << lat << " " << c.r << " " << c.tol;
            EXPECT_NEAR(len(rec.S), 1.0, 1e-12);
            // The record holds the foot's point at its uv, and the normal.
            double S[3];
            ks_eval_srf_0(rec.uv[0], rec.uv[1], s.get(), S);
            for (int e = 0; e < 3; ++e) {
                EXPECT_NEAR(S[e], rec.S[e], 1e-15);
                EXPECT_NEAR(std::fabs(rec.N[e]), std::fabs(dir[e]), 1e-8);
            }
        }
}

TEST(SurfaceFoot, PositiveToleranceStopsWithinIt)
{
    SurfacePtr s = sphere_patch();
    const double dir[3] = {0.6, 0.48, 0.64};
    const double P[3] = {1.2 * dir[0], 1.2 * dir[1], 1.2 * dir[2]};
    Record rec(s.get(), 0.5, 0.5);
    double Q[3];
    const int n = ks_d_pt_srf_it(P, &rec.d, Q, 1e-3);
    EXPECT_GT(n, 0);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(rec.S[e], dir[e], 1e-3);
    // A tolerance below the distance tolerance is raised to it.
    Record fine(s.get(), 0.5, 0.5);
    EXPECT_GT(ks_d_pt_srf_it(P, &fine.d, Q, 1e-30), 0);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(fine.S[e], dir[e], 1e-5);
}

TEST(SurfaceFoot, PointOnTheSurfaceAnswersOne)
{
    SurfacePtr s = sphere_patch();
    for (double tol : {0.0, -1.0, 1e-6}) {
        double P[3], Su[3], Sv[3];
        ks_eval_srf_1(0.3, 0.6, s.get(), P, Su, Sv);
        Record rec(s.get(), 0.3, 0.6);
        double Q[3];
        EXPECT_EQ(ks_d_pt_srf_it(P, &rec.d, Q, tol), 1) << tol;
        EXPECT_EQ(rec.uv[0], 0.3);
        EXPECT_EQ(rec.uv[1], 0.6);
    }
}

TEST(SurfaceFoot, FootOnAPlaneAndClampedAtTheBox)
{
    SurfacePtr pl = plane(1.0);
    const double P[3] = {1.0, -0.5, 4.0};
    Record rec(pl.get(), 0.1, 0.9);
    double Q[3];
    EXPECT_GT(ks_d_pt_srf_it(P, &rec.d, Q, 0.0), 0);
    EXPECT_NEAR(rec.S[0], 1.0, 1e-12);
    EXPECT_NEAR(rec.S[1], -0.5, 1e-12);
    EXPECT_NEAR(rec.S[2], 1.0, 1e-15);
    EXPECT_NEAR(rec.uv[0], 0.75, 1e-12);
    EXPECT_NEAR(rec.uv[1], 0.375, 1e-12);

    // The box keeps the parameters in [0, 0.5]^2: the iteration cannot reach
    // the foot and fails, the record at the box edge.
    double lo[2] = {0, 0}, hi[2] = {0.5, 0.5};
    ks_mmbox box{lo, hi};
    Record boxed(pl.get(), 0.1, 0.1, &box);
    EXPECT_EQ(ks_d_pt_srf_it(P, &boxed.d, Q, 0.0), 0);
    EXPECT_EQ(boxed.uv[0], 0.5);
    EXPECT_LE(boxed.uv[1], 0.5);

    // Beyond the domain edge the parameters stop at the edge widened by the
    // knot tolerance.
    const double far[3] = {5.0, 0.0, 2.0};
    Record open(pl.get(), 0.5, 0.5);
    EXPECT_EQ(ks_d_pt_srf_it(far, &open.d, Q, 0.0), 0);
    EXPECT_NEAR(open.uv[0], 1.0 + KS_tol_knot, 1e-15);
}

TEST(SurfaceFoot, RefusesIncompleteRecords)
{
    SurfacePtr s = sphere_patch();
    const double P[3] = {1, 1, 1};
    double Q[3];
    Record rec(s.get(), 0.5, 0.5);
    EXPECT_EQ(ks_d_pt_srf_it(nullptr, &rec.d, Q, 0.0), 0);
    EXPECT_EQ(ks_d_pt_srf_it(P, nullptr, Q, 0.0), 0);
    EXPECT_EQ(ks_d_pt_srf_it(P, &rec.d, Q, NAN), 0);
    Record none(nullptr, 0.5, 0.5);
    EXPECT_EQ(ks_d_pt_srf_it(P, &none.d, Q, 0.0), 0);
    SurfacePtr flat = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    Record two(flat.get(), 0.5, 0.5);
    EXPECT_EQ(ks_d_pt_srf_it(P, &two.d, Q, 0.0), 0);
    int err = -1;
    EXPECT_EQ(ks_d_pt_s_ipl_it2(P, &two.d, P, P, 0.0, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_d_pt_ss_it(P, &rec.d, &two.d, Q, 0.0), 0);
}

// A point near the circle z = 0.5 of the unit sphere (1.1 times its radius
// from the axis, at azimuth 40 degrees, above the plane).
const double kNear[3] = {1.1 * std::sqrt(0.75) * std::cos(40 * M_PI / 180),
                         1.1 * std::sqrt(0.75) * std::sin(40 * M_PI / 180), 0.9};

// The point of the circle z = 0.5 on the unit sphere nearest P.
std::vector<double> circle_foot(const double *P)
{
    const double rho = std::sqrt(0.75), h = std::hypot(P[0], P[1]);
    return {rho * P[0] / h, rho * P[1] / h, 0.5};
}

TEST(SurfaceFoot, NearestPointOnASurfacePlaneSection)
{
    SurfacePtr s = sphere_patch();
    const double Pp[3] = {3, -2, 0.5}, Np[3] = {0, 0, 1};
    for (double tol : {0.0, 1e-8}) {
        const double *P = kNear;
        Record rec(s.get(), 0.2, 0.2);
        int err = -1;
        const int n = ks_d_pt_s_ipl_it2(P, &rec.d, Pp, Np, tol, &err);
        EXPECT_GT(n, 0);
        EXPECT_EQ(err, 0);
        expect_near_all({rec.S[0], rec.S[1], rec.S[2]}, circle_foot(P), 1e-7);
        EXPECT_NEAR(len(rec.N), 1.0, 1e-12);
    }
    // A plane that misses the patch: no convergence, 0.
    const double Pfar[3] = {0, 0, 5};
    const double *P = kNear;
    Record rec(s.get(), 0.2, 0.2);
    int err = -1;
    EXPECT_EQ(ks_d_pt_s_ipl_it2(P, &rec.d, Pfar, Np, 0.0, &err), 0);
    EXPECT_EQ(err, 0);
    // The plane parallel to the tangent plane: no common line.
    SurfacePtr pl = plane(0.0);
    Record flat(pl.get(), 0.5, 0.5);
    EXPECT_EQ(ks_d_pt_s_ipl_it2(P, &flat.d, Pp, Np, 0.0, &err), 0);
}

TEST(SurfaceFoot, NearestPointOnTheIntersectionOfTwoSurfaces)
{
    SurfacePtr s = sphere_patch();
    SurfacePtr pl = plane(0.5);
    for (double tol : {0.0, 1e-8}) {
        const double *P = kNear;
        Record a(s.get(), 0.2, 0.2), b(pl.get(), 0.5, 0.5);
        double Q[3];
        const int n = ks_d_pt_ss_it(P, &a.d, &b.d, Q, tol);
        EXPECT_GT(n, 0);
        expect_near_all({Q[0], Q[1], Q[2]}, circle_foot(P), 1e-7);
        // Either order of the surfaces.
        Record c(s.get(), 0.2, 0.2), d(pl.get(), 0.5, 0.5);
        EXPECT_GT(ks_d_pt_ss_it(P, &d.d, &c.d, Q, tol), 0);
        expect_near_all({Q[0], Q[1], Q[2]}, circle_foot(P), 1e-7);
    }
    // Parallel normals at the start: 0.
    SurfacePtr other = plane(2.0);
    Record a(pl.get(), 0.5, 0.5), b(other.get(), 0.3, 0.3);
    const double P[3] = {0, 0, 1};
    double Q[3];
    EXPECT_EQ(ks_d_pt_ss_it(P, &a.d, &b.d, Q, 0.0), 0);
}

TEST(SurfaceFoot, IterationsAllocateNothing)
{
    SurfacePtr s = sphere_patch();
    SurfacePtr pl = plane(0.5);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    const double *P = kNear;
    const double Pp[3] = {0, 0, 0.5}, Np[3] = {0, 0, 1};
    Record a(s.get(), 0.2, 0.2), b(pl.get(), 0.5, 0.5), c(s.get(), 0.4, 0.4);
    double Q[3];
    int err;
    EXPECT_GT(ks_d_pt_srf_it(P, &a.d, Q, 0.0), 0);
    EXPECT_GT(ks_d_pt_s_ipl_it2(P, &c.d, Pp, Np, 0.0, &err), 0);
    Record e(s.get(), 0.2, 0.2);
    EXPECT_GT(ks_d_pt_ss_it(P, &e.d, &b.d, Q, 0.0), 0);
    EXPECT_EQ(mem.refusals(), 0);
}

// ------------------------------------------------ distance to analytic surfaces

// The mirror image in the x-z plane: the same point set (all the shapes
// here are symmetric about it) with the normals reversed.
SurfacePtr mirrored(SurfacePtr s)
{
    for (auto &row : srftest::rows(s.get()))
        for (ks_snode *n : row)
            if (n->Pw)
                n->Pw[1] = -n->Pw[1];
    return s;
}

SurfacePtr typed_cylinder()
{
    SurfacePtr s = srftest::cylinder();
    s->stype = KS_CYLINDER;
    return s;
}

double rho(const double *P) { return std::hypot(P[0], P[1]); }

// Points around the shapes below, none at a place where the distance has
// a kink (axis of a sphere's centre, a cone's apex, a torus's core circle).
const double kProbes[][3] = {
    {0.3, 0.4, 0.5},   {2.0, -1.0, 0.7},  {-1.5, 0.2, -0.4}, {0.9, 0.9, 0.1},
    {3.2, 0.1, 0.3},   {-2.5, -2.5, 1.2}, {0.05, -0.7, 0.6}, {0.0, 4.1, -0.3},
    {1.0, 0.0, 0.0},   {-0.6, 0.2, 1.7},
};

TEST(SurfaceFootSpec, SignedDistanceToRecognisedSurfaces)
{
    struct Case {
        const char *name;
        SurfacePtr s;
        double (*truth)(const double *P);
    };
    Case cases[] = {
        {"plane", anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0}),
         [](const double *P) { return P[2]; }},
        {"tilted plane", anasrf::plane(KS_PLANE, {0, 0, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2}),
         [](const double *P) { return (P[2] - 1.0 - P[0]) / std::sqrt(2.0); }},
        {"planar quadrilateral",
         anasrf::plane(KS_PLNQUAD, {0, 0, 0.5, 2, 0, 0.5, 0, 3, 0.5, 4, 5, 0.5}),
         [](const double *P) { return P[2] - 0.5; }},
        {"cylinder", typed_cylinder(), [](const double *P) { return rho(P) - 1.0; }},
        {"cylinder, normals inward", mirrored(typed_cylinder()),
         [](const double *P) { return 1.0 - rho(P); }},
        // Radius 2 at z = 0 down to 1 at z = 1: the generator rho = 2 - z.
        {"cone narrowing", anasrf::cone(2, 1),
         [](const double *P) { return (rho(P) - (2.0 - P[2])) / std::sqrt(2.0); }},
        {"cone widening", anasrf::cone(1, 2),
         [](const double *P) { return (rho(P) - (1.0 + P[2])) / std::sqrt(2.0); }},
        {"cone, normals inward", mirrored(anasrf::cone(1, 3)),
         [](const double *P) { return -(rho(P) - (1.0 + 2.0 * P[2])) / std::sqrt(5.0); }},
        {"sphere", anasrf::sphere(),
         [](const double *P) { return std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1; }},
        {"sphere, normals inward", mirrored(anasrf::sphere()),
         [](const double *P) { return 1 - std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]); }},
        {"torus", anasrf::torus(3, 1),
         [](const double *P) { return std::hypot(rho(P) - 3.0, P[2]) - 1.0; }},
        {"torus, normals inward", mirrored(anasrf::torus(2, 0.5)),
         [](const double *P) { return 0.5 - std::hypot(rho(P) - 2.0, P[2]); }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.s);
        for (const auto &P : kProbes) {
            int err = 7;
            const double d = ks_d_pt_srf_spec(P, c.s.get(), &err);
            EXPECT_EQ(err, 0);
            EXPECT_NEAR(d, c.truth(P), 1e-12) << P[0] << " " << P[1] << " " << P[2];
        }
        // Points on the surface itself are at distance 0.
        for (double u : {0.1, 0.45, 0.8})
            for (double v : {0.2, 0.5, 0.9}) {
                const std::vector<double> S = srftest::eval(c.s.get(), u, v);
                int err = 7;
                EXPECT_NEAR(ks_d_pt_srf_spec(S.data(), c.s.get(), &err), 0.0, 1e-12)
                    << u << " " << v;
                EXPECT_EQ(err, 0);
            }
    }
}

TEST(SurfaceFootSpec, CentresAndAxes)
{
    // On the axis of a cylinder: minus the radius, plus it with the normals
    // toward the axis; likewise at a sphere's centre and a torus's centre.
    const double axis[3] = {0, 0, 0.3}, centre[3] = {0, 0, 0};
    struct Case {
        const char *name;
        SurfacePtr s;
        const double *P;
        double expected;
    } cases[] = {
        {"cylinder", typed_cylinder(), axis, -1.0},
        {"cylinder inward", mirrored(typed_cylinder()), axis, 1.0},
        {"sphere", anasrf::sphere(), centre, -1.0},
        {"sphere inward", mirrored(anasrf::sphere()), centre, 1.0},
        // From the torus's centre every point of the core circle is R away.
        {"torus", anasrf::torus(3, 1), centre, 2.0},
        // On a cone's axis the distance to the generator line.
        {"cone axis", anasrf::cone(1, 2), axis, -(1.3) / std::sqrt(2.0)},
    };
    for (Case &c : cases) {
        int err = 7;
        EXPECT_NEAR(ks_d_pt_srf_spec(c.P, c.s.get(), &err), c.expected, 1e-14) << c.name;
        EXPECT_EQ(err, 0) << c.name;
    }
}

TEST(SurfaceFootSpec, ConeBeyondTheApexAndRecordWithEndsExchanged)
{
    // Radius 2 at z = 0, 1 at z = 1: the apex at z = 2.  Beyond it the other
    // nappe, rho = z - 2, is the nearer one.
    SurfacePtr s = anasrf::cone(2, 1);
    int err = 7;
    const double P[3] = {0.3, 0.0, 3.0};
    EXPECT_NEAR(ks_d_pt_srf_spec(P, s.get(), &err), (0.3 - 1.0) / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(err, 0);
    // A record that keeps its wide end first is read with the ends
    // exchanged: the same distances, the record itself unchanged.
    auto *p = static_cast<ks_pro_cne *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    ASSERT_LT(p->r0, p->r1);
    for (int i = 0; i < 3; ++i) {
        std::swap(p->centre0[i], p->centre1[i]);
        p->axis[i] = -p->axis[i];
    }
    std::swap(p->r0, p->r1);
    const ks_pro_cne saved = *p;
    for (const auto &Q : kProbes) {
        EXPECT_NEAR(ks_d_pt_srf_spec(Q, s.get(), &err), (rho(Q) - (2.0 - Q[2])) / std::sqrt(2.0),
                    1e-12);
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(p->r0, saved.r0);
    EXPECT_EQ(p->axis[2], saved.axis[2]);
}

TEST(SurfaceFootSpec, OtherSurfacesAreRefused)
{
    const double P[3] = {1, 2, 3};
    // A surface of revolution has a record but no distance rule.
    SurfacePtr rev = anasrf::revolve(KS_SRF_REV, 4, {1, 2, 1.5}, {0, 1, 2}, {1, 1, 1}, 2,
                                     {0, 0, 1, 1}, false);
    // A bilinear patch stored as a cylinder is not one.
    SurfacePtr fake = anasrf::plane(KS_CYLINDER, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    // A curved patch stored as a plane.
    SurfacePtr bent = anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0.1});
    // No analytic type at all.
    SurfacePtr general = anasrf::plane(0, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    for (ks_surface *s : {rev.get(), fake.get(), bent.get(), general.get()}) {
        int err = 0;
        EXPECT_EQ(ks_d_pt_srf_spec(P, s, &err), 0.0) << s->stype;
        EXPECT_EQ(err, 1) << s->stype;
    }
    EXPECT_EQ(ks_get_srf_type(rev.get()), KS_SRF_REV) << "recognised, all the same";
    int err = 0;
    EXPECT_EQ(ks_d_pt_srf_spec(P, nullptr, &err), 0.0);
    EXPECT_EQ(err, 1);
    SurfacePtr sph = anasrf::sphere();
    err = 0;
    EXPECT_EQ(ks_d_pt_srf_spec(nullptr, sph.get(), &err), 0.0);
    EXPECT_EQ(err, 1);
    // err may be left out.
    EXPECT_NEAR(ks_d_pt_srf_spec(P, sph.get(), nullptr), std::sqrt(14.0) - 1.0, 1e-12);
}

TEST(SurfaceFootSpec, RefusedRecordGivesAnErrorAndLeavesNothing)
{
    const double P[3] = {0.5, -1.5, 2.0};
    struct Case {
        const char *name;
        SurfacePtr (*make)();
        double truth;
    } cases[] = {
        {"sphere", [] { return anasrf::sphere(); }, std::sqrt(6.5) - 1.0},
        {"cone", [] { return anasrf::cone(1, 2); }, (std::sqrt(2.5) - 3.0) / std::sqrt(2.0)},
        {"torus", [] { return anasrf::torus(3, 1); }, std::hypot(std::sqrt(2.5) - 3.0, 2.0) - 1},
    };
    for (const Case &c : cases) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            SurfacePtr s = c.make();
            ASSERT_TRUE(s);
            const size_t before = mem.live();
            mem.fail_once(k);
            int err = 7;
            const double d = ks_d_pt_srf_spec(P, s.get(), &err);
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0) << c.name;
                EXPECT_NEAR(d, c.truth, 1e-12) << c.name;
                break;
            }
            if (err == 0) {
                EXPECT_NEAR(d, c.truth, 1e-12) << c.name << " " << k;
                continue;
            }
            EXPECT_EQ(err, 1) << c.name << " " << k;
            EXPECT_EQ(d, 0.0) << c.name << " " << k;
            EXPECT_EQ(s->sub, nullptr) << c.name << " " << k;
            EXPECT_EQ(mem.live(), before) << c.name << " " << k;
            // With memory the next request answers.
            EXPECT_NEAR(ks_d_pt_srf_spec(P, s.get(), &err), c.truth, 1e-12) << c.name << " " << k;
            EXPECT_EQ(err, 0);
        }
    }
}

} // namespace
