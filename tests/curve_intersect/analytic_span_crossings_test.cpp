// One Bezier span against planes, cylinders, cones, spheres and tori in
// closed form.  Candidate lists are checked against the implicit distance of
// the span's own points, evaluated here by de Casteljau's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "curve_intersect/closed_forms/analytic_span_crossings.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "analytic_surfaces.h"
#include "topology_fixtures.h"

namespace {

using Vec = std::array<double, 3>;

// A cubic (or other degree) Bezier span over [ta, tb]: Euclidean points and
// weights, kept beside the library object for independent evaluation.
struct Span {
    std::vector<Vec> P;
    std::vector<double> w;
    double ta = 0, tb = 1;
    int rat = 0;
    SplinePtr bs;

    Vec at(double t) const
    {
        const double s = (t - ta) / (tb - ta);
        std::vector<std::array<double, 4>> q;
        for (size_t i = 0; i < P.size(); ++i)
            q.push_back({P[i][0] * w[i], P[i][1] * w[i], P[i][2] * w[i], w[i]});
        for (size_t r = 1; r < q.size(); ++r)
            for (size_t i = 0; i + r < q.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    q[i][k] = (1 - s) * q[i][k] + s * q[i + 1][k];
        return {q[0][0] / q[0][3], q[0][1] / q[0][3], q[0][2] / q[0][3]};
    }
};

Span make_span(const std::vector<Vec> &P, std::vector<double> w, double ta, double tb, int rat)
{
    Span s;
    s.P = P;
    s.w = w.empty() ? std::vector<double>(P.size(), 1.0) : w;
    s.ta = ta;
    s.tb = tb;
    s.rat = rat;
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots;
    for (int i = 0; i < m; ++i)
        knots.push_back(ta);
    for (int i = 0; i < m; ++i)
        knots.push_back(tb);
    std::vector<double> pts;
    for (size_t i = 0; i < P.size(); ++i)
        push_point(pts, {P[i][0], P[i][1], P[i][2]}, s.w[i], rat);
    s.bs.reset(make_spline(3, m, rat, 0, knots, pts));
    return s;
}

double dot(const Vec &a, const Vec &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec sub(const Vec &a, const Vec &b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double norm(const Vec &a)
{
    return std::sqrt(dot(a, a));
}
// Distance of p from the line through A with unit direction a, and the
// height of p along a.
double radial(const Vec &p, const Vec &A, const Vec &a, double *z = nullptr)
{
    const Vec d = sub(p, A);
    const double h = dot(d, a);
    if (z)
        *z = h;
    const Vec q = {d[0] - h * a[0], d[1] - h * a[1], d[2] - h * a[2]};
    return norm(q);
}

// One analytic surface as a signed distance g (zero on the surface), its
// implicit polynomial f (list B holds the extrema of f along the span) and
// the call that fills the two lists.
struct Figure {
    const char *name;
    std::function<double(const Vec &)> g;
    std::function<double(const Vec &)> f;
    std::function<int(ks_spline *, double *, int *, double *, int *)> lists;
};

std::vector<Figure> figures()
{
    static const Vec O = {0.2, -0.1, 0.3};
    static const Vec N = {0.48, 0.6, 0.64};
    static const Vec A = {0.1, 0.2, -0.3};
    static const Vec a = {0.0, 0.6, 0.8};
    static const Vec B0 = {0.1, 0.0, -1.0}, B1 = {0.1, 0.0, 1.0};
    static const Vec za = {0.0, 0.0, 1.0};
    return {
        {"plane", [](const Vec &p) { return dot(sub(p, O), N); },
         [](const Vec &p) { return dot(sub(p, O), N); },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_ipln_eps(s, O.data(), N.data(), la, na, lb, nb);
         }},
        {"cylinder", [](const Vec &p) { return radial(p, A, a) - 0.9; },
         [](const Vec &p) { return std::pow(radial(p, A, a), 2) - 0.81; },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_icyl_eps(s, A.data(), a.data(), 0.9, la, na, lb, nb);
         }},
        {"cone narrowing", // r0 1.2 at B0, r1 0.4 at B1, height 2
         [](const Vec &p) {
             double z;
             const double rho = radial(p, B0, za, &z);
             return rho - std::fabs(1.2 + (0.4 - 1.2) * z / 2.0);
         },
         [](const Vec &p) { // apex at height 3 above B0
             double z;
             const double rho = radial(p, B0, za, &z);
             return 9.0 * rho * rho - 1.44 * (3.0 - z) * (3.0 - z);
         },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_icne_eps(s, B0.data(), B1.data(), za.data(), 1.2, 0.4, 2.0, 1e-6, la,
                                      na, lb, nb);
         }},
        {"cone widening", // r0 0.3 at B0, r1 1.1 at B1
         [](const Vec &p) {
             double z;
             const double rho = radial(p, B0, za, &z);
             return rho - std::fabs(0.3 + (1.1 - 0.3) * z / 2.0);
         },
         [](const Vec &p) { // apex 2.75 below B1
             double z;
             const double rho = radial(p, B1, za, &z);
             const double H = 1.1 * 2.0 / 0.8;
             return H * H * rho * rho - 1.21 * (H + z) * (H + z);
         },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_icne_eps(s, B0.data(), B1.data(), za.data(), 0.3, 1.1, 2.0, 1e-6, la,
                                      na, lb, nb);
         }},
        {"sphere", [](const Vec &p) { return norm(sub(p, A)) - 1.1; },
         [](const Vec &p) { return dot(sub(p, A), sub(p, A)) - 1.21; },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_isph_eps(s, A.data(), 1.1, la, na, lb, nb);
         }},
        {"torus",
         [](const Vec &p) {
             double z;
             const double rho = radial(p, O, a, &z);
             return std::hypot(rho - 1.0, z) - 0.35;
         },
         [](const Vec &p) { // list B is refined onto the spine circle's extrema
             double z;
             const double rho = radial(p, O, a, &z);
             return (rho - 1.0) * (rho - 1.0) + z * z;
         },
         [](ks_spline *s, double *la, int *na, double *lb, int *nb) {
             return ks_x_Bez_itor_eps(s, O.data(), a.data(), 1.0, 0.35, la, na, lb, nb);
         }},
    };
}

// The parameters in [ta, tb] where g along the span changes sign, by dense
// sampling and bisection.
std::vector<double> sign_changes(const Span &s, const std::function<double(double)> &f)
{
    std::vector<double> out;
    const int n = 4000;
    double t0 = s.ta, f0 = f(t0);
    for (int i = 1; i <= n; ++i) {
        const double t1 = s.ta + (s.tb - s.ta) * i / n, f1 = f(t1);
        if ((f0 < 0 && f1 > 0) || (f0 > 0 && f1 < 0)) {
            double lo = t0, hi = t1, flo = f0;
            for (int k = 0; k < 80; ++k) {
                const double mid = 0.5 * (lo + hi), fm = f(mid);
                if ((fm < 0) == (flo < 0)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            out.push_back(0.5 * (lo + hi));
        }
        t0 = t1;
        f0 = f1;
    }
    return out;
}

bool near_one_of(double t, const double *list, int n, double tol)
{
    for (int i = 0; i < n; ++i)
        if (std::fabs(list[i] - t) <= tol)
            return true;
    return false;
}

} // namespace

// Seeded random cubic spans, polynomial and rational, against every figure:
// every transversal crossing of the dense sampling is in list A, every
// list-A parameter lies on the surface, every list-B parameter is a
// stationary point of the distance, and every sign change of the
// distance's slope is in list B.
TEST(AnalyticSpanClosedForms, RandomCubicSpansMatchDenseSampling)
{
    std::mt19937 rng(38120);
    std::uniform_real_distribution<double> coord(-1.6, 1.6), weight(0.5, 2.0), knot(-1.0, 1.0);
    int crossings_seen = 0;
    for (const Figure &fig : figures()) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(std::string(fig.name) + " trial " + std::to_string(trial));
            const int rat = trial % 3 == 0 ? 0 : (trial % 3 == 1 ? 1 : -1);
            std::vector<Vec> P(4);
            std::vector<double> w(4, 1.0);
            for (auto &p : P)
                p = {coord(rng), coord(rng), coord(rng)};
            if (rat)
                for (double &x : w)
                    x = weight(rng);
            const double ta = knot(rng), tb = ta + 0.5 + std::fabs(knot(rng));
            Span s = make_span(P, w, ta, tb, rat);
            ASSERT_NE(s.bs, nullptr);
            double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
            int na = -5, nb = -5;
            ASSERT_EQ(fig.lists(s.bs.get(), la, &na, lb, &nb), 0);
            ASSERT_GE(na, 0);
            ASSERT_GE(nb, 0);
            auto g = [&](double t) { return fig.g(s.at(t)); };
            for (int i = 0; i < na; ++i) {
                EXPECT_GE(la[i], ta - 1e-12);
                EXPECT_LE(la[i], tb + 1e-12);
                EXPECT_NEAR(g(la[i]), 0.0, 1e-7) << "list A " << la[i];
            }
            for (double t : sign_changes(s, g)) {
                ++crossings_seen;
                EXPECT_TRUE(near_one_of(t, la, na, 1e-7 * (tb - ta))) << "missed crossing " << t;
            }
            // Slope of the implicit polynomial by central differences.
            auto f = [&](double t) { return fig.f(s.at(t)); };
            const double h = 1e-6 * (tb - ta);
            auto slope = [&](double t) {
                const double lo = std::max(ta, t - h), hi = std::min(tb, t + h);
                return (f(hi) - f(lo)) / (hi - lo);
            };
            // The torus's list B is moved by a few guarded Newton steps from
            // the extrema of its quartic towards those of the distance to the
            // spine circle, stopping where a step stops halving: neither set
            // is an exact truth for it, so only its range is checked.
            const bool refined = std::string(fig.name) == "torus";
            for (int i = 0; i < nb; ++i) {
                EXPECT_GE(lb[i], ta - 1e-12);
                EXPECT_LE(lb[i], tb + 1e-12);
                if (!refined && lb[i] > ta + 10 * h && lb[i] < tb - 10 * h) {
                    // The slope changes sign across a stationary point or is
                    // tiny there (a point of inflection).
                    const double sa = slope(lb[i] - 5 * h), sb = slope(lb[i] + 5 * h);
                    EXPECT_TRUE(sa * sb <= 0 || std::fabs(slope(lb[i])) < 1e-4)
                        << "list B " << lb[i] << " slopes " << sa << " " << sb;
                }
            }
            for (double t : refined ? std::vector<double>() : sign_changes(s, slope)) {
                EXPECT_TRUE(near_one_of(t, lb, nb, 1e-5 * (tb - ta))) << "missed extremum " << t;
            }
        }
    }
    EXPECT_GT(crossings_seen, 100);
}

// A straight segment from z = -1 to z = 1 over [2, 4] crosses the plane
// z = 0 at its middle: one list-A value, list B empty (the companion of a
// straight polynomial span is a non-zero constant).
TEST(AnalyticSpanClosedForms, StraightSpanAcrossPlane)
{
    Span s = make_span({{0.3, 0.4, -1.0}, {0.3, 0.4, 1.0}}, {}, 2.0, 4.0, 0);
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    int na = -5, nb = -5;
    ASSERT_EQ(ks_x_Bez_ipln_eps(s.bs.get(), O, N, la, &na, lb, &nb), 0);
    ASSERT_EQ(na, 1);
    EXPECT_NEAR(la[0], 3.0, 1e-12);
    EXPECT_EQ(nb, 0);
    // Lying in the plane: both polynomials vanish.
    Span in = make_span({{0, 0, 0}, {1, 2, 0}, {3, -1, 0}}, {1, 2, 1}, 0.0, 1.0, 1);
    ASSERT_EQ(ks_x_Bez_ipln_eps(in.bs.get(), O, N, la, &na, lb, &nb), 0);
    EXPECT_EQ(na, -1);
    EXPECT_EQ(nb, -1);
    // Parallel to the plane above it: no zero, and a vanishing companion.
    Span par = make_span({{0, 0, 0.5}, {1, 2, 0.5}}, {}, 0.0, 1.0, 0);
    ASSERT_EQ(ks_x_Bez_ipln_eps(par.bs.get(), O, N, la, &na, lb, &nb), 0);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, -1);
}

// A segment passing the cylinder x^2 + y^2 = 1 at height y = 1 + 1e-7
// touches it at x = 0: list B holds the touching parameter.
TEST(AnalyticSpanClosedForms, TangentSpanOfCylinderGivesListBZero)
{
    Span s = make_span({{-2, 1 + 1e-7, 0.5}, {2, 1 + 1e-7, -0.5}}, {}, 0.0, 1.0, 0);
    const double A[3] = {0, 0, 0}, a[3] = {0, 0, 1};
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    int na = -5, nb = -5;
    ASSERT_EQ(ks_x_Bez_icyl_eps(s.bs.get(), A, a, 1.0, la, &na, lb, &nb), 0);
    ASSERT_EQ(nb, 1);
    EXPECT_NEAR(lb[0], 0.5, 1e-9);
    for (int i = 0; i < na; ++i)
        EXPECT_NEAR(la[i], 0.5, 1e-3);
    // A segment along the axis at radius 1 lies on the cylinder.
    Span on = make_span({{1, 0, -1}, {1, 0, 2}}, {}, 0.0, 1.0, 0);
    ASSERT_EQ(ks_x_Bez_icyl_eps(on.bs.get(), A, a, 1.0, la, &na, lb, &nb), 0);
    EXPECT_EQ(na, -1);
    EXPECT_EQ(nb, -1);
}

// Radii closer than eps make the cone a cylinder of radius r0 about the
// axis through B0: the same lists as the cylinder itself.
TEST(AnalyticSpanClosedForms, ConeWithNearlyEqualRadiiIsCylinder)
{
    Span s = make_span({{-2, 0.3, -0.5}, {0.5, 2, 0.2}, {1, -1.5, 1.2}, {2, 0.1, 0.4}},
                       {1, 0.7, 1.3, 1}, 0.0, 2.0, 1);
    const double B0[3] = {0.1, 0.1, -1}, B1[3] = {0.1, 0.1, 1}, a[3] = {0, 0, 1};
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    double ca[KS_X_BEZ_SPEC_LIST], cb[KS_X_BEZ_SPEC_LIST];
    int na, nb, ma, mb;
    ASSERT_EQ(ks_x_Bez_icne_eps(s.bs.get(), B0, B1, a, 1.0, 1.0 + 5e-7, 2.0, 1e-6, la, &na, lb,
                                &nb),
              0);
    ASSERT_EQ(ks_x_Bez_icyl_eps(s.bs.get(), B0, a, 1.0, ca, &ma, cb, &mb), 0);
    ASSERT_EQ(na, ma);
    ASSERT_EQ(nb, mb);
    ASSERT_GT(na, 0);
    for (int i = 0; i < na; ++i)
        EXPECT_EQ(la[i], ca[i]);
    for (int i = 0; i < nb; ++i)
        EXPECT_EQ(lb[i], cb[i]);
    // With the radii 2e-6 apart it is a true cone: different lists.
    ASSERT_EQ(ks_x_Bez_icne_eps(s.bs.get(), B0, B1, a, 1.0, 1.0 + 2e-2, 2.0, 1e-6, la, &na, lb,
                                &nb),
              0);
    ASSERT_EQ(na, ma);
    EXPECT_GT(std::fabs(la[0] - ca[0]), 1e-6);
}

// Unusable input: -1 with both counts 0.
TEST(AnalyticSpanClosedForms, RefusesUnusableInput)
{
    Span s = make_span({{0, 0, -1}, {0, 0, 1}}, {}, 0.0, 1.0, 0);
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, bad[3] = {0, NAN, 0};
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    int na = 7, nb = 7;
    EXPECT_EQ(ks_x_Bez_ipln_eps(nullptr, O, N, la, &na, lb, &nb), -1);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 0);
    na = nb = 7;
    EXPECT_EQ(ks_x_Bez_ipln_eps(s.bs.get(), bad, N, la, &na, lb, &nb), -1);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 0);
    EXPECT_EQ(ks_x_Bez_icyl_eps(s.bs.get(), O, N, INFINITY, la, &na, lb, &nb), -1);
    EXPECT_EQ(ks_x_Bez_icyl_eps(s.bs.get(), O, O, 1.0, la, &na, lb, &nb), -1);
    EXPECT_EQ(ks_x_Bez_itor_eps(s.bs.get(), O, N, NAN, 0.2, la, &na, lb, &nb), -1);
    EXPECT_EQ(ks_x_Bez_icne_eps(s.bs.get(), O, N, N, 1.0, 0.5, NAN, 1e-6, la, &na, lb, &nb), -1);
    Span nanw = make_span({{0, 0, -1}, {0, 0, 1}}, {1, NAN}, 0.0, 1.0, 1);
    EXPECT_EQ(ks_x_Bez_ipln_eps(nanw.bs.get(), O, N, la, &na, lb, &nb), -1);
}

// ---- records of whole spans --------------------------------------------

namespace {

// A header over a curve and surface that the test owns.
struct Scene {
    CurvePtr crv;
    SurfacePtr srf;
    KS_XCS_HEADER *hdr = nullptr;
    Scene(ks_curve *c, ks_surface *s, double eps = 1e-6) : crv(c), srf(s)
    {
        hdr = ks_bld_csxh_eps(c, s, eps, nullptr);
    }
    ~Scene() { ks_db_csxh_eps(&hdr); }
    std::vector<ks_csxd_eps *> ring() const
    {
        std::vector<ks_csxd_eps *> out;
        if (ks_csxd_eps *r = hdr->csxd0)
            do {
                out.push_back(r);
                r = r->next;
            } while (r != hdr->csxd0);
        return out;
    }
};

// The square plane z = 0 over [-2, 2]^2 (u = x + 2, v = y + 2, normal +z).
ks_surface *square_plane()
{
    const double P0[3] = {-2, -2, 0}, P1[3] = {2, -2, 0}, P2[3] = {-2, 2, 0};
    return ks_srf_pln(P0, P1, P2);
}

} // namespace

// A straight span from z = -1 to z = 1 crosses the plane once: one record,
// coming from below and going on above.
TEST(AnalyticSpanRecords, StraightSpanThroughPlane)
{
    Scene sc(topotest::line({0.3, 0.4, -1}, {0.3, 0.4, 1}), square_plane());
    ASSERT_NE(sc.hdr, nullptr);
    int err = -1;
    EXPECT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    const auto r = sc.ring();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.5, 1e-12);
    EXPECT_NEAR(r[0]->uv[0], 2.3, 1e-9);
    EXPECT_NEAR(r[0]->uv[1], 2.4, 1e-9);
    EXPECT_LT(r[0]->dist, 1e-9);
    EXPECT_EQ(r[0]->from, -1);
    EXPECT_EQ(r[0]->to, 1);
    EXPECT_EQ(r[0]->parallel, 0);
    EXPECT_EQ(r[0]->md_C_to_su, 1);
    EXPECT_EQ(r[0]->md_C_to_sv, 1);
}

// A span lying in the planar patch: both lists vanish, and the records come
// from the patch boundary (knot lines) and the span's ends only.
TEST(AnalyticSpanRecords, SpanLyingInPlanarPatch)
{
    {
        // Across the whole patch: it enters at u = 0 and leaves at u = 4,
        // touching the boundary tangentially (from 2 / to 2), and runs on
        // the surface between (0).
        Scene sc(topotest::line({-3, 0.5, 0}, {3, 0.5, 0}), square_plane());
        double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
        int na = 5, nb = 5, err = -1;
        ks_x_Bez_pln_eps(sc.crv->bs, sc.hdr, la, &na, lb, &nb, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(na, -1);
        EXPECT_EQ(nb, -1);
        EXPECT_EQ(sc.hdr->csxd0, nullptr);
        ASSERT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = sc.ring();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(r[0]->t, 1.0 / 6, 1e-12);
        EXPECT_NEAR(r[1]->t, 5.0 / 6, 1e-12);
        EXPECT_EQ(r[0]->uv[0], 0.0);
        EXPECT_EQ(r[1]->uv[0], 4.0);
        EXPECT_EQ(r[0]->parallel, 1);
        EXPECT_EQ(r[0]->from, 2);
        EXPECT_EQ(r[0]->to, 0);
        EXPECT_EQ(r[1]->from, 0);
        EXPECT_EQ(r[1]->to, 2);
    }
    {
        // Inside the patch: the span's two ends, with the curve's ends
        // outside and the overlap between them.
        Scene sc(topotest::line({-1, 0.5, 0}, {1, 0.5, 0}), square_plane());
        int err = -1;
        ASSERT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = sc.ring();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]->t, 0.0);
        EXPECT_EQ(r[1]->t, 1.0);
        EXPECT_EQ(r[0]->at_t_knot, 1);
        EXPECT_EQ(r[0]->from, -2);
        EXPECT_EQ(r[0]->to, 0);
        EXPECT_EQ(r[1]->from, 0);
        EXPECT_EQ(r[1]->to, -2);
    }
}

// A line touching the cylinder x^2 + y^2 = 1 at (1, 0, 0.3): one record,
// tangential, on the same side before and after.  Touching it on its seam
// (u = umin = umax, at (0, 1)), the point lies on two domain edges: one
// record leaves across umin, the other enters across umax.
TEST(AnalyticSpanRecords, SpanTangentToCylinder)
{
    const double P0[3] = {0, 0, -2}, P1[3] = {0, 0, 2};
    int cerr = 0;
    ks_surface *cyl = ks_srf_cyl(P0, P1, 1.0, &cerr);
    ASSERT_NE(cyl, nullptr);
    ASSERT_EQ(ks_get_srf_type(cyl), KS_CYLINDER);
    Scene sc(topotest::line({1, -2, 0.3}, {1, 2, 0.3}), cyl);
    int err = -1;
    ASSERT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    const auto r = sc.ring();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.5, 1e-7);
    EXPECT_EQ(r[0]->parallel, 1);
    EXPECT_EQ(r[0]->from, r[0]->to);
    EXPECT_EQ(std::abs(r[0]->from), 1);
    EXPECT_LT(r[0]->dist, 1e-6);

    Scene seam(topotest::line({-2, 1, 0.3}, {2, 1, 0.3}), nullptr);
    seam.hdr->srf = cyl;
    ASSERT_EQ(ks_x_Bez_srf_spec_eps(seam.crv->bs, seam.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    const auto q = seam.ring();
    ASSERT_EQ(q.size(), 2u);
    for (auto *x : q) {
        EXPECT_NEAR(x->t, 0.5, 1e-7);
        EXPECT_EQ(x->parallel, 1);
    }
    EXPECT_EQ(q[0]->to == 2, q[1]->from == 2);
    EXPECT_NE(q[0]->uv[0], q[1]->uv[0]);
    EXPECT_TRUE((q[0]->from == 2) != (q[0]->to == 2));
}

// A cone with radii 5e-7 apart is intersected as the cylinder of radius r0
// about its axis: the lists from its property record are the cylinder's.
TEST(AnalyticSpanRecords, NearCylindricalConeUsesCylinderForm)
{
    Scene sc(topotest::curve(3, 0, 1, {{-2, 0.2, -1}, {0, 3, 0}, {1, -2, 0.5}, {2, 0.1, 1}}),
             anasrf::cone(1.0, 1.0 + 5e-7).release());
    ASSERT_EQ(ks_get_srf_type(sc.srf.get()), KS_CONE);
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST], ca[KS_X_BEZ_SPEC_LIST],
        cb[KS_X_BEZ_SPEC_LIST];
    int na, nb, ma, mb, err = -1;
    ks_x_Bez_cne_eps(sc.crv->bs, sc.hdr, la, &na, lb, &nb, &err);
    EXPECT_EQ(err, 0);
    const double B0[3] = {0, 0, 0}, a[3] = {0, 0, 1};
    ASSERT_EQ(ks_x_Bez_icyl_eps(sc.crv->bs, B0, a, 1.0, ca, &ma, cb, &mb), 0);
    ASSERT_EQ(na, ma);
    ASSERT_EQ(nb, mb);
    ASSERT_GT(na, 0);
    for (int i = 0; i < na; ++i)
        EXPECT_NEAR(la[i], ca[i], 1e-12);
    for (int i = 0; i < nb; ++i)
        EXPECT_NEAR(lb[i], cb[i], 1e-12);
    // Every confirmed record lies on the surface's part of the cylinder.
    for (ks_csxd_eps *r : sc.ring())
        EXPECT_LT(r->dist, 1e-6);
}

// A record at an interior knot of the curve is made by both spans (to -2,
// then from -2) and merges into one record with both decided codes.
TEST(AnalyticSpanRecords, InteriorKnotRecordMergesDecidedCodes)
{
    Scene sc(topotest::spline_curve(1, {0, 1, 2}, {{0.3, 0.4, -1}, {0.3, 0.4, 0}, {0.5, 0.6, 1}}),
             square_plane());
    Span s1 = make_span({{0.3, 0.4, -1}, {0.3, 0.4, 0}}, {}, 0.0, 1.0, 0);
    Span s2 = make_span({{0.3, 0.4, 0}, {0.5, 0.6, 1}}, {}, 1.0, 2.0, 0);
    int err = -1;
    ASSERT_EQ(ks_x_Bez_srf_spec_eps(s1.bs.get(), sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    auto r = sc.ring();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->from, -1);
    EXPECT_EQ(r[0]->to, -2);
    ASSERT_EQ(ks_x_Bez_srf_spec_eps(s2.bs.get(), sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    r = sc.ring();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->t, 1.0);
    EXPECT_EQ(r[0]->from, -1);
    EXPECT_EQ(r[0]->to, 1);
}

// A surface of another type: nothing done.
TEST(AnalyticSpanRecords, OtherSurfaceTypesAreLeftAlone)
{
    ks_surface *s = square_plane();
    s->stype = KS_STYPE_NONE;
    Scene sc(topotest::line({0.3, 0.4, -1}, {0.3, 0.4, 1}), s);
    int err = -1;
    EXPECT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sc.hdr->csxd0, nullptr);
    // The closed form of a surface without its type's record fails with 1.
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    int na = 3, nb = 3;
    ks_x_Bez_cyl_eps(sc.crv->bs, sc.hdr, la, &na, lb, &nb, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(nb, 0);
    // A plane labelled a cylinder has no cylinder record: the whole span
    // reports the failure instead of answering "no points".
    s->stype = KS_CYLINDER;
    err = 0;
    EXPECT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
    EXPECT_NE(err, 0);
    s->stype = KS_PLANE;
}

// Refusing each allocation in turn: the error flag is set and nothing is
// left behind; the points found are sound records.
TEST(AnalyticSpanRecords, RefusedAllocationsAreReported)
{
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        KsCountingMemory mem;
        const double P0[3] = {0, 0, -2}, P1[3] = {0, 0, 2};
        int cerr = 0;
        ks_surface *srf = which == 0   ? square_plane()
                          : which == 1 ? ks_srf_cyl(P0, P1, 1.0, &cerr)
                          : which == 2 ? anasrf::sphere().release()
                                       : anasrf::torus(1.0, 0.4).release();
        ks_curve *crv =
            which == 0   ? topotest::line({-3, 0.5, 0}, {3, 0.5, 0})
            : which == 1 ? topotest::line({-2, -2, 0.3}, {2, 2, 0.3})
            : which == 2 ? topotest::curve(2, 0, 1, {{-2, 0.1, -0.2}, {0, 0.3, 2}, {2, -0.2, 0.1}})
                         : topotest::curve(3, 0, 1,
                                           {{-2, 0.1, 0.1}, {-0.5, 1, 0.2}, {0.5, -1, 0}, {2, 0, 0.1}});
        Scene sc(crv, srf);
        ASSERT_NE(sc.hdr, nullptr);
        // A first run builds the surface's cached records.
        int err = -1;
        ks_x_Bez_srf_spec_eps(crv->bs, sc.hdr, &err);
        ASSERT_EQ(err, 0);
        const size_t n_good = sc.ring().size();
        ASSERT_GT(n_good, 0u);
        ks_db_csxdl_eps(&sc.hdr->csxd0);
        bool refused_seen = true;
        long k = 0;
        for (; refused_seen && k < 5000; ++k) {
            const size_t live = mem.live();
            mem.fail_once(k);
            err = 0;
            ks_x_Bez_srf_spec_eps(crv->bs, sc.hdr, &err);
            refused_seen = mem.refusals() > 0;
            mem.fail_once(-1);
            if (refused_seen)
                EXPECT_NE(err, 0) << "refusal " << k;
            else
                EXPECT_EQ(sc.ring().size(), n_good);
            for (ks_csxd_eps *r : sc.ring())
                EXPECT_NEAR(r->dist * r->dist,
                            std::pow(r->C[0] - r->S[0], 2) + std::pow(r->C[1] - r->S[1], 2) +
                                std::pow(r->C[2] - r->S[2], 2),
                            1e-15);
            ks_db_csxdl_eps(&sc.hdr->csxd0);
            EXPECT_EQ(mem.live(), live) << "refusal " << k;
        }
        EXPECT_FALSE(refused_seen);
        EXPECT_GT(k, 3);
    }
}

// Seeded random cubic spans, polynomial and rational, through whole
// surfaces that enclose the spans' region: every transversal crossing
// found by dense sampling has a record, and every record lies within eps.
TEST(AnalyticSpanRecords, RandomCubicSpansAgainstSurfaces)
{
    struct Case {
        const char *name;
        std::function<ks_surface *()> make;
        std::function<double(const Vec &)> g;
    };
    const double P0[3] = {0, 0, -3}, P1[3] = {0, 0, 3};
    const std::vector<Case> cases = {
        {"plane", [] { return square_plane(); }, [](const Vec &p) { return p[2]; }},
        {"cylinder",
         [&] {
             int e = 0;
             return ks_srf_cyl(P0, P1, 0.9, &e);
         },
         [](const Vec &p) { return std::hypot(p[0], p[1]) - 0.9; }},
        {"sphere", [] { return anasrf::sphere().release(); },
         [](const Vec &p) { return norm(p) - 1.0; }},
        {"torus", [] { return anasrf::torus(1.0, 0.4).release(); },
         [](const Vec &p) { return std::hypot(std::hypot(p[0], p[1]) - 1.0, p[2]) - 0.4; }},
    };
    std::mt19937 rng(812);
    std::uniform_real_distribution<double> coord(-1.5, 1.5), weight(0.5, 2.0);
    int found = 0;
    for (const Case &c : cases) {
        for (int trial = 0; trial < 25; ++trial) {
            SCOPED_TRACE(std::string(c.name) + " trial " + std::to_string(trial));
            const int rat = trial % 2;
            std::vector<Vec> P(4);
            std::vector<double> w(4, 1.0);
            for (auto &p : P)
                p = {coord(rng), coord(rng), coord(rng)};
            if (rat)
                for (double &x : w)
                    x = weight(rng);
            Span s = make_span(P, w, 0.0, 1.0, rat);
            ks_curve *crv = ks_bld_crv(3);
            ks_spline *bs = s.bs.release();
            bs->next = bs->prev = bs;
            crv->bs0 = crv->bs = bs;
            crv->nbs = 1;
            Scene sc(crv, c.make());
            ASSERT_NE(sc.srf, nullptr);
            int err = -1;
            ASSERT_EQ(ks_x_Bez_srf_spec_eps(bs, sc.hdr, &err), 0);
            EXPECT_EQ(err, 0);
            const auto r = sc.ring();
            for (ks_csxd_eps *x : r) {
                EXPECT_LE(x->dist, 1e-6);
                EXPECT_LE(std::fabs(c.g(s.at(x->t))), 1e-6);
            }
            auto g = [&](double t) { return c.g(s.at(t)); };
            for (double t : sign_changes(s, g)) {
                const Vec p = s.at(t);
                if (std::string(c.name) == "plane" && (std::fabs(p[0]) > 2 || std::fabs(p[1]) > 2))
                    continue;
                ++found;
                bool hit = false;
                for (ks_csxd_eps *x : r)
                    hit = hit || std::fabs(x->t - t) < 1e-6;
                EXPECT_TRUE(hit) << "missed crossing " << t;
            }
            for (size_t i = 1; i < r.size(); ++i)
                EXPECT_LE(r[i - 1]->t, r[i]->t);
        }
    }
    EXPECT_GT(found, 40);
}

// A sphere whose v sides collapse to poles: no iso-curve is taken at a
// collapsed knot, and a span through the pole gives one record there.
TEST(AnalyticSpanRecords, SphereThroughPole)
{
    Scene sc(topotest::line({0.0, 0.0, -2}, {0.0, 0.0, 0}), anasrf::sphere().release());
    ASSERT_EQ(ks_get_srf_type(sc.srf.get()), KS_SPHERE);
    int err = -1;
    ASSERT_EQ(ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err), 0);
    EXPECT_EQ(err, 0);
    const auto r = sc.ring();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.5, 1e-9);
    EXPECT_EQ(r[0]->from, -r[0]->to);
    EXPECT_EQ(std::abs(r[0]->from), 1);
    ks_db_csxdl_eps(&sc.hdr->csxd0);

    // The knot stage builds fewer iso-curves with the poles marked.
    long with_poles, without;
    {
        KsCountingMemory mem;
        ks_x_Bez_knt_eps(sc.crv->bs, sc.hdr, &err);
        EXPECT_EQ(err, 0);
        with_poles = mem.allocations();
    }
    ks_db_csxdl_eps(&sc.hdr->csxd0);
    sc.srf->polev = 0;
    {
        KsCountingMemory mem;
        ks_x_Bez_knt_eps(sc.crv->bs, sc.hdr, &err);
        without = mem.allocations();
    }
    sc.srf->polev = 3;
    EXPECT_LT(with_poles, without);
}

// The same with a fresh surface each time, so that the property record and
// other cached data of the surface are built under the refusal too.
TEST(AnalyticSpanRecords, RefusedAllocationsOnFreshSurfaces)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        KsCountingMemory mem;
        bool refused_seen = true;
        long k = 0;
        for (; refused_seen && k < 5000; ++k) {
            const size_t live = mem.live();
            {
                ks_surface *srf = which == 0 ? square_plane() : anasrf::sphere().release();
                Scene sc(topotest::line({0.3, 0.4, -2}, {0.3, 0.4, 0.5}), srf);
                ASSERT_NE(sc.hdr, nullptr);
                mem.fail_once(k);
                int err = 0;
                ks_x_Bez_srf_spec_eps(sc.crv->bs, sc.hdr, &err);
                refused_seen = mem.refusals() > 0;
                mem.fail_once(-1);
                if (refused_seen)
                    EXPECT_NE(err, 0) << "refusal " << k;
                else
                    EXPECT_EQ(sc.ring().size(), 1u);
            }
            EXPECT_EQ(mem.live(), live) << "refusal " << k;
        }
        EXPECT_FALSE(refused_seen);
        EXPECT_GT(k, 3);
    }
}
