// The surface/surface intersection driver: arguments it refuses, the
// general pipeline on a saddle and on random bicubic height fields checked
// against independent sampling, free-edge reference points, and refused
// allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "curve/conics/lines_circles.h"
#include "eval/curve_eval.h"
#include "height_fields.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "surface_construction/quadric_constructors.h"
#include "owned_objects.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/driver/surface_intersection_driver.h"
#include "surface_intersect/driver/surface_intersection_driver_internal.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersection_bench_set.h"

namespace {

using P3 = std::array<double, 3>;

double dist(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

P3 at(ks_curve *crv, double t)
{
    double buf[3] = {0, 0, 0};
    ks_cpoint cell{nullptr, nullptr, buf};
    EXPECT_GE(ks_eval_crv(t, 0, crv, &cell), 0);
    return {buf[0], buf[1], buf[2]};
}

struct Result {
    KS_XSS_3D_HEADER *h;
    Result(ks_surface *a, ks_surface *b, double ftol = 1e-5)
    {
        h = ks_bld_ssxh(a, b, nullptr, nullptr, nullptr, ftol);
    }
    ~Result() { ks_db_ssxh(&h); }
    ks_crvs_list *crvs() const { return reinterpret_cast<ks_crvs_list *>(h->x_crvs); }
    ks_crvs_list *ov() const { return reinterpret_cast<ks_crvs_list *>(h->x_crvs_ov); }
    ks_cp_list *pts() const { return reinterpret_cast<ks_cp_list *>(h->x_pts); }
    // n points per curve, evenly in parameter.
    std::vector<std::vector<P3>> samples(int n) const
    {
        std::vector<std::vector<P3>> out;
        for (ks_crvs *c = crvs() ? crvs()->crvs0 : nullptr; c; c = c->next) {
            double d[2] = {0, 0};
            EXPECT_EQ(ks_dom_def_crv(c->crv, d), 0);
            std::vector<P3> s;
            for (int i = 0; i < n; ++i)
                s.push_back(at(c->crv, d[0] + (d[1] - d[0]) * i / (n - 1)));
            out.push_back(s);
        }
        return out;
    }
};

int count(const ks_crvs_list *l) { return l ? l->n : 0; }

// z = x y on [-1, 1]^2 as a bilinear patch.
SurfacePtr saddle()
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-1, -1, 1, 1, -1, -1, -1, 1, -1, 1, 1, 1});
}

// The plane z = h over [-2, 2]^2 as a bilinear patch, tilted by slope in x.
SurfacePtr flat(double h, double slope = 0.0)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-2, -2, h - 2 * slope, 2, -2, h + 2 * slope, -2, 2, h - 2 * slope,
                             2, 2, h + 2 * slope});
}

} // namespace

TEST(SurfaceIntersectionDriver, RefusedArgumentsGiveNothing)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    {
        Result r(S.get(), S.get());
        int err = 0;
        ks_x_srf_srf_eps(r.h, 1e-6, 0, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count(r.crvs()), 0);
        EXPECT_EQ(count(r.ov()), 0);
        EXPECT_EQ(r.pts()->n, 0);
    }
    {
        Result r(S.get(), F.get());
        int err = 0;
        ks_x_srf_srf_eps(r.h, -1e-9, 0, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count(r.crvs()), 0);
        EXPECT_EQ(r.pts()->n, 0);
    }
    int err = 0;
    ks_x_srf_srf_eps(nullptr, 1e-6, 0, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_xss_plnr_ovl(nullptr, 1e-6, &err), 0);
}

// A header made without one of its surfaces (ks_bld_ssxh takes a null one
// for the zero-set functions) names nothing to intersect: both the driver
// and the general pipeline refuse it as a bad argument through *err rather
// than answer an intersection found empty, and leave the lists empty; a
// code already in the flag stays.
TEST(SurfaceIntersectionDriver, HeaderWithoutBothSurfacesIsRefused)
{
    SurfacePtr S = saddle();
    struct Case {
        const char *what;
        ks_surface *a, *b;
    };
    const Case cases[] = {
        {"no first surface", nullptr, S.get()},
        {"no second surface", S.get(), nullptr},
        {"neither", nullptr, nullptr},
    };
    for (const Case &c : cases)
        for (int pipeline = 0; pipeline < 2; ++pipeline) {
            SCOPED_TRACE(std::string(c.what) + (pipeline ? ", ks_x_srfsrf_eps" : ", ks_x_srf_srf_eps"));
            Result r(c.a, c.b);
            ASSERT_NE(r.h, nullptr);
            EXPECT_EQ(r.pts()->dim, 3);
            for (int start : {0, 5}) {
                int err = start;
                if (pipeline)
                    ks_x_srfsrf_eps(r.h, 1e-6, 0, 0, &err);
                else
                    ks_x_srf_srf_eps(r.h, 1e-6, 0, 0, &err);
                EXPECT_EQ(err, start ? start : 1);
                EXPECT_EQ(count(r.crvs()), 0);
                EXPECT_EQ(count(r.ov()), 0);
                EXPECT_EQ(r.pts()->n, 0);
            }
        }
}

TEST(SurfaceIntersectionDriver, BoxesApartGiveEmptyLists)
{
    SurfacePtr S = saddle(), F = flat(5.0);
    Result r(S.get(), F.get());
    int err = 0;
    ks_x_srf_srf_eps(r.h, 0.0, 0, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count(r.crvs()), 0);
    EXPECT_EQ(r.pts()->n, 0);
}

TEST(SurfaceIntersectionDriver, SaddleAgainstPlaneGivesTwoBranchesToTheBoundary)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    Result r(S.get(), F.get());
    ks_ob *pts_before = r.h->x_pts;
    int err = 0;
    ks_x_srf_srf_eps(r.h, 0.0, 0, 0, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(count(r.crvs()), 2);
    EXPECT_EQ(count(r.ov()), 0);
    EXPECT_EQ(r.h->x_pts, pts_before);
    EXPECT_EQ(r.pts()->n, 0);
    int positive = 0;
    for (const auto &s : r.samples(200)) {
        for (const P3 &P : s) {
            EXPECT_NEAR(P[2], 0.25, 1e-5);
            EXPECT_NEAR(P[0] * P[1], 0.25, 1e-5);
        }
        // Both ends on the saddle's boundary: |x| = 1 or |y| = 1.
        for (const P3 &E : {s.front(), s.back()})
            EXPECT_NEAR(std::max(std::fabs(E[0]), std::fabs(E[1])), 1.0, 1e-6);
        // The branch spans x from 0.25 to 1 (or -1 to -0.25).
        double lo = 9, hi = -9;
        for (const P3 &P : s)
            lo = std::min(lo, std::fabs(P[0])), hi = std::max(hi, std::fabs(P[0]));
        EXPECT_NEAR(lo, 0.25, 1e-6);
        EXPECT_NEAR(hi, 1.0, 1e-6);
        positive += s.front()[0] > 0;
    }
    EXPECT_EQ(positive, 1);
}

TEST(SurfaceIntersectionDriver, EpsOnlyDecidesWhetherToRun)
{
    SurfacePtr S = saddle(), F = flat(0.25, 0.1);
    Result r0(S.get(), F.get()), r1(S.get(), F.get());
    int e0 = 0, e1 = 0;
    ks_x_srf_srf_eps(r0.h, 0.0, 0, 0, &e0);
    ks_x_srf_srf_eps(r1.h, 1.0, 0, 0, &e1);
    ASSERT_EQ(e0, 0);
    ASSERT_EQ(e1, 0);
    ASSERT_GT(count(r0.crvs()), 0);
    ASSERT_EQ(count(r0.crvs()), count(r1.crvs()));
    const auto a = r0.samples(50), b = r1.samples(50);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[i].size(); ++j)
            EXPECT_EQ(dist(a[i][j], b[i][j]), 0.0);
    EXPECT_EQ(r0.pts()->n, r1.pts()->n);
}

TEST(SurfaceIntersectionDriver, SamePlaneGoesToTheOverlapCurves)
{
    // A planar free-form patch (bicubic, not recognised as a plane) on the
    // plane z = 0 with a bilinear square: the planar-overlap step.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {0.5 + i / 3.0 + 0.05 * (j == 1), 0.5 + j / 3.0, 0.0});
    SurfacePtr P = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    SurfacePtr Q = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    Result r(Q.get(), P.get());
    int err = 0;
    EXPECT_EQ(ks_xss_plnr_ovl(r.h, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_GT(count(r.ov()), 0);
    // Every overlap curve lies in z = 0 inside both squares.
    for (ks_crvs *c = r.ov()->crvs0; c; c = c->next) {
        double d[2];
        ks_dom_def_crv(c->crv, d);
        for (int i = 0; i <= 10; ++i) {
            const P3 X = at(c->crv, d[0] + (d[1] - d[0]) * i / 10);
            EXPECT_NEAR(X[2], 0.0, 1e-9);
            EXPECT_GE(X[0], 0.5 - 1e-9);
            EXPECT_LE(X[0], 1.0 + 1e-9);
        }
    }
    // Not in one plane: 0.
    SurfacePtr S = saddle();
    Result r2(Q.get(), S.get());
    EXPECT_EQ(ks_xss_plnr_ovl(r2.h, KS_tol_dist, &err), 0);
}

// ------------------------------------------------------ free-edge points

namespace {

// Two one-span patches, their trees and one span pair holding an inactive
// point at A's corner (u0, v0), where both surfaces pass through the
// origin.
struct FreeEdgeCase {
    SurfacePtr A, B;
    ks_Hspsp h{};
    KS_XSS_HEADER hs{};
    explicit FreeEdgeCase(double tilt_deg)
    {
        // A: the unit square in z = 0; B: a square through the origin
        // turned about the y axis by tilt_deg.
        A = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        const double c = std::cos(tilt_deg * M_PI / 180), s = std::sin(tilt_deg * M_PI / 180);
        B = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                             {-c, -1, -s, c, -1, s, -c, 1, -s, c, 1, s});
        h.srfA = hs.srfA = A.get();
        h.srfB = hs.srfB = B.get();
        h.eps = hs.eps = 1e-6;
        int err = 0;
        ks_xss_tree_prep(A.get(), B.get(), 0, 1e-6, &h.treeA, &h.treeB, &err);
        EXPECT_EQ(err, 0);
        ks_xss_tnode *LA = ks_xss_tree_init_leaf(h.treeA);
        EXPECT_NE(LA, nullptr);
        EXPECT_NE(LA->tnode, nullptr);
        ks_spAspB *pair = nullptr;
        EXPECT_EQ(ks_xss_find_AB(&h, LA->snode, LA->tnode->leaf->snode, &pair), 1);
        auto *p = static_cast<ks_xss_inact *>(ks_al_mem(sizeof(ks_xss_inact)));
        *p = ks_xss_inact{};
        p->next = p->prev = p;
        p->owner = pair;
        p->V_id = 7;
        p->Va[0] = p->Va[1] = p->Va[2] = 0.0;
        p->Vb[0] = 2e-7;
        p->pVa[0] = p->pVa[1] = 0.0;
        p->pVb[0] = 0.5 + 1e-7 / c;
        p->pVb[1] = 0.5;
        p->dist = 2e-7;
        p->cornerA = 0;
        p->edgeA = p->cornerB = p->edgeB = -1;
        pair->inact0 = p;
    }
    ~FreeEdgeCase()
    {
        ks_db_Hspsp_contents(&h);
        ks_db_Hsegs_contents(&hs);
    }
};

} // namespace

TEST(SurfaceIntersectionDriver, FreeEdgePointWhereTheSurfacesCross)
{
    FreeEdgeCase c(30.0);
    ks_xss_near_pts(&c.hs, &c.h);
    ASSERT_NE(c.hs.refpt0, nullptr);
    EXPECT_EQ(c.hs.refpt0->next, c.hs.refpt0);
    EXPECT_EQ(c.hs.refpt0->V_id, 7);
    EXPECT_EQ(c.hs.refpt0->ptype, 0);
    // Into the header: x_pts replaced by the point.
    Result r(c.A.get(), c.B.get());
    ks_xss_extr_seg_cvs_pts(r.h, &c.hs, 1);
    ASSERT_EQ(r.pts()->n, 1);
    EXPECT_EQ(r.pts()->dim, 3);
    EXPECT_EQ(r.pts()->cp1->P[0], 0.0);
    // Run again: the same point is not added twice.
    ks_xss_near_pts(&c.hs, &c.h);
    EXPECT_EQ(c.hs.refpt0->next, c.hs.refpt0);
}

TEST(SurfaceIntersectionDriver, FreeEdgePointWhereTheSurfacesTouchIsDropped)
{
    // Normals 2 degrees apart: |nA.nB| = cos 2 deg > 0.999.
    FreeEdgeCase c(2.0);
    ks_xss_near_pts(&c.hs, &c.h);
    EXPECT_EQ(c.hs.refpt0, nullptr);
    // 3 degrees: cos 3 deg < 0.999, the point is taken.
    FreeEdgeCase d(3.0);
    ks_xss_near_pts(&d.hs, &d.h);
    EXPECT_NE(d.hs.refpt0, nullptr);
}

TEST(SurfaceIntersectionDriver, FreeEdgePointNeedsACornerAndSmallGap)
{
    {
        FreeEdgeCase c(30.0);
        ks_xss_inact *p = c.h.spA0->spAspB0->inact0;
        p->cornerA = -1;
        p->edgeA = 0; // on side 0, but no corner on either surface
        ks_xss_near_pts(&c.hs, &c.h);
        EXPECT_EQ(c.hs.refpt0, nullptr);
    }
    {
        FreeEdgeCase c(30.0);
        c.h.spA0->spAspB0->inact0->dist = 2e-6; // not below eps
        ks_xss_near_pts(&c.hs, &c.h);
        EXPECT_EQ(c.hs.refpt0, nullptr);
    }
    {
        // A point segment passing by the point hides it.
        FreeEdgeCase c(30.0);
        auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        *x = ks_xssd{};
        x->next = x->prev = x;
        x->V[0] = 3e-7;
        c.hs.pseg0 = ks_bld_xss_ptseg(nullptr, x, x, 0, 0, 0, 0);
        ASSERT_NE(c.hs.pseg0, nullptr);
        ks_xss_near_pts(&c.hs, &c.h);
        EXPECT_EQ(c.hs.refpt0, nullptr);
    }
}

TEST(SurfaceIntersectionDriver, ExtractionSortsOverlapCurvesAndKeepsPointsWithoutReferences)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    Result r(S.get(), F.get());
    const double P[3] = {1, 2, 3};
    ks_cpl_app_pt(r.pts(), P, 3);
    ks_ob *pts = r.h->x_pts;
    KS_XSS_HEADER hs{};
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    for (int k = 0; k < 2; ++k) {
        ks_curve *crv = ks_crv_bs(ks_bs_line_2pt(a, b, 3));
        ASSERT_NE(crv, nullptr);
        ks_xss_crvseg *s = ks_bld_xss_crvseg(hs.cseg0, 1, 2, crv, nullptr, nullptr, 0, 0,
                                             k ? -10 : 0, 0, 0, 0);
        ASSERT_NE(s, nullptr);
        if (!hs.cseg0)
            hs.cseg0 = s;
    }
    ks_xss_extr_seg_cvs_pts(r.h, &hs, 0);
    EXPECT_EQ(count(r.crvs()), 1);
    EXPECT_EQ(count(r.ov()), 1);
    EXPECT_EQ(hs.cseg0->crv, nullptr);
    EXPECT_EQ(hs.cseg0->next->crv, nullptr);
    EXPECT_EQ(r.h->x_pts, pts);
    EXPECT_EQ(r.pts()->n, 1);
    ks_db_Hsegs_contents(&hs);
}

// Two coincident cylinders of radius 1 over z in [0, 2] and [1, 3] share
// the band 1 <= z <= 2: the overlap curves, regrouped into chains, must be
// curves a caller can use, each with a domain and every point of it on
// both cylinders.
TEST(SurfaceIntersectionDriver, RegroupedOverlapChainsOfCoincidentCylindersEvaluate)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2}, Q0[3] = {0, 0, 1}, Q1[3] = {0, 0, 3};
    int e = 0;
    SurfacePtr A(ks_srf_cyl(P0, P1, 1.0, &e)), B(ks_srf_cyl(Q0, Q1, 1.0, &e));
    ASSERT_EQ(e, 0);
    for (int order = 0; order < 2; ++order) {
        Result r(order ? B.get() : A.get(), order ? A.get() : B.get());
        int err = 0;
        ks_x_srf_srf_eps(r.h, KS_tol_dist, 0, 1, &err);
        ASSERT_EQ(err, 0) << order;
        ASSERT_GT(count(r.ov()), 0) << order;
        const double eps = KS_tol_dist;
        bool at_one = false, at_two = false;
        for (ks_crvs *c = r.ov()->crvs0; c; c = c->next) {
            EXPECT_GE(ks_get_form_crv(c->crv), 0) << order;
            double d[2] = {0, 0};
            ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(c->crv), d), 0) << order;
            ASSERT_LT(d[0], d[1]);
            for (int i = 0; i <= 400; ++i) {
                double X[3] = {0, 0, 0};
                ks_cpoint cell{nullptr, nullptr, X};
                ASSERT_GE(ks_eval_crv(d[0] + (d[1] - d[0]) * i / 400, 0, c->crv, &cell), 0);
                EXPECT_NEAR(std::hypot(X[0], X[1]), 1.0, eps) << order << " " << i;
                EXPECT_GE(X[2], 1.0 - eps) << order << " " << i;
                EXPECT_LE(X[2], 2.0 + eps) << order << " " << i;
                at_one = at_one || std::fabs(X[2] - 1.0) < eps;
                at_two = at_two || std::fabs(X[2] - 2.0) < eps;
            }
        }
        // Both rims of the band are among the overlap curves.
        EXPECT_TRUE(at_one && at_two) << order;
    }
}

// ------------------------------------------------------------- random

namespace {

// A bicubic Bezier height field over [0, 1]^2: x = u, y = v, z from the
// 4 x 4 heights.
struct Height {
    std::array<double, 16> z;
    static double bern(int i, double t)
    {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
    }
    double at(double u, double v) const
    {
        double s = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                s += bern(i, u) * bern(j, v) * z[4 * j + i];
        return s;
    }
    SurfacePtr surface() const
    {
        std::vector<double> pts;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                pts.insert(pts.end(), {i / 3.0, j / 3.0, z[4 * j + i]});
        return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    }
    // Distance of P from the height field over [0, 1]^2: Gauss-Newton on
    // the foot (u, v), derivatives by central differences.
    double off(const P3 &P) const
    {
        auto clamp = [](double t) { return std::min(1.0, std::max(0.0, t)); };
        double u = clamp(P[0]), v = clamp(P[1]);
        const double h = 1e-6;
        for (int it = 0; it < 20; ++it) {
            const double z = at(u, v);
            const double zu = (at(clamp(u + h), v) - at(clamp(u - h), v)) / (2 * h);
            const double zv = (at(u, clamp(v + h)) - at(u, clamp(v - h))) / (2 * h);
            // Residual r = S(u, v) - P, S_u = (1, 0, zu), S_v = (0, 1, zv).
            const double r[3] = {u - P[0], v - P[1], z - P[2]};
            const double a11 = 1 + zu * zu, a12 = zu * zv, a22 = 1 + zv * zv;
            const double b1 = r[0] + zu * r[2], b2 = r[1] + zv * r[2];
            const double det = a11 * a22 - a12 * a12;
            const double du = (a22 * b1 - a12 * b2) / det, dv = (a11 * b2 - a12 * b1) / det;
            u = clamp(u - du), v = clamp(v - dv);
            if (std::fabs(du) + std::fabs(dv) < 1e-15)
                break;
        }
        return dist(P, {u, v, at(u, v)});
    }
};

double to_polyline(const P3 &X, const std::vector<P3> &s)
{
    double best = 1e9;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        P3 d{s[i + 1][0] - s[i][0], s[i + 1][1] - s[i][1], s[i + 1][2] - s[i][2]};
        const double L2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        double t = L2 > 0 ? ((X[0] - s[i][0]) * d[0] + (X[1] - s[i][1]) * d[1] +
                             (X[2] - s[i][2]) * d[2]) /
                                L2
                          : 0;
        t = std::min(1.0, std::max(0.0, t));
        best = std::min(best, dist(X, {s[i][0] + t * d[0], s[i][1] + t * d[1], s[i][2] + t * d[2]}));
    }
    return best;
}

} // namespace

TEST(SurfaceIntersectionDriver, RandomBicubicPairsAgreeWithDenseMarching)
{
    const double ftol = 1e-5;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> z(-0.3, 0.3);
        Height a, b;
        for (int k = 0; k < 16; ++k)
            a.z[k] = z(rng), b.z[k] = z(rng);
        SurfacePtr A = a.surface(), B = b.surface();
        Result r(A.get(), B.get(), ftol);
        int err = 0;
        ks_x_srf_srf_eps(r.h, KS_tol_dist, 0, 1, &err);
        ASSERT_EQ(err, 0) << seed;
        const auto curves = r.samples(400);
        // The fit is checked against both surfaces at sample points of each
        // piece; between them the deviation may pass ftol by a hair.
        const double on_tol = 1.01 * ftol;
        for (const auto &s : curves)
            for (const P3 &P : s) {
                EXPECT_LT(a.off(P), on_tol) << seed;
                EXPECT_LT(b.off(P), on_tol) << seed;
            }
        // Dense marching: every sign change of a - b along the grid lines,
        // located by bisection, lies near a result curve.
        const int n = 160;
        int crossings = 0;
        auto f = [&](double u, double v) { return a.at(u, v) - b.at(u, v); };
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                for (int dir = 0; dir < 2; ++dir) {
                    const double u0 = double(i) / n, v0 = double(j) / n;
                    const double u1 = dir == 0 ? double(i + 1) / n : u0;
                    const double v1 = dir == 1 ? double(j + 1) / n : v0;
                    if (u1 > 1 || v1 > 1)
                        continue;
                    double f0 = f(u0, v0), f1 = f(u1, v1);
                    if ((f0 > 0) == (f1 > 0))
                        continue;
                    double lo = 0, hi = 1;
                    for (int it = 0; it < 60; ++it) {
                        const double m = 0.5 * (lo + hi);
                        const double fm = f(u0 + m * (u1 - u0), v0 + m * (v1 - v0));
                        ((fm > 0) == (f0 > 0) ? lo : hi) = m;
                    }
                    const double u = u0 + lo * (u1 - u0), v = v0 + lo * (v1 - v0);
                    const P3 X{u, v, a.at(u, v)};
                    double best = 1e9;
                    for (const auto &s : curves)
                        best = std::min(best, to_polyline(X, s));
                    EXPECT_LT(best, 10 * ftol) << seed << " at " << u << ", " << v;
                    ++crossings;
                }
        if (crossings > 0) {
            EXPECT_GT(curves.size(), 0u) << seed;
        }
    }
}

// Crossing bicubic height fields of one to three spans each way: every
// point of every curve lies on both fields, within the fit tolerance when
// each piece is checked against the surfaces (at sample points of the
// piece; between them the deviation may pass it by a few per cent) and
// within a few tolerances when it is not (each piece still keeps to the
// points traced for it).
TEST(SurfaceIntersectionDriver, RandomHeightFieldsGiveCurvesOnBothFields)
{
    struct Case {
        double ftol;
        int fitopt;
        double bound; // in fit tolerances
    } const cases[] = {{1e-3, 1, 1.1}, {1e-5, 1, 1.1}, {1e-3, 0, 10.0}, {1e-5, 0, 10.0}};
    for (const Case &c : cases) {
        int curves = 0;
        for (unsigned seed = 41; seed <= 48; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int> spans(1, 3);
            const int a1 = spans(rng), a2 = spans(rng), b1 = spans(rng), b2 = spans(rng);
            const hfield::HeightField a(rng, a1, a2, 0.5), b(rng, b1, b2, 0.5);
            SurfacePtr A = a.surface(), B = b.surface();
            ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(A.get())), 0) << seed;
            ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(B.get())), 0) << seed;
            Result r(A.get(), B.get(), c.ftol);
            int err = 0;
            ks_x_srf_srf_eps(r.h, KS_tol_dist, 0, c.fitopt, &err);
            ASSERT_EQ(err, 0) << seed;
            double worst = 0.0;
            for (const auto &s : r.samples(160)) {
                ++curves;
                for (const P3 &P : s)
                    worst = std::max(worst, std::max(a.off(P), b.off(P)));
            }
            EXPECT_LE(worst, c.bound * c.ftol)
                << "ftol " << c.ftol << " fitopt " << c.fitopt << " seed " << seed;
        }
        EXPECT_GT(curves, 8) << c.ftol << " " << c.fitopt;
    }
}

// ------------------------------------------------------ refused memory

TEST(SurfaceIntersectionDriver, RefusedAllocationsFailWithTheHeaderUntouched)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    {
        // Derived data kept by the surfaces is made once.
        Result r(S.get(), F.get());
        int err = 0;
        ks_x_srf_srf_eps(r.h, 0.0, 0, 0, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(count(r.crvs()), 2);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool refused = false;
        {
            Result r(S.get(), F.get());
            mem.fail_once(k);
            int err = 0;
            ks_x_srf_srf_eps(r.h, 0.0, 0, 0, &err);
            refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (err == 0) {
                EXPECT_EQ(count(r.crvs()), 2) << k;
            } else {
                // A failure before the pipeline's curves reach the header
                // leaves it empty; one while they are regrouped leaves them
                // as the pipeline gave them, whole.
                EXPECT_TRUE(refused) << k;
                for (const auto &c : r.samples(20))
                    for (const P3 &P : c) {
                        EXPECT_NEAR(P[2], 0.25, 1e-5) << k;
                        EXPECT_NEAR(P[0] * P[1], 0.25, 1e-5) << k;
                    }
                EXPECT_EQ(r.pts()->n, 0) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
        ASSERT_LT(k, 1000000);
    }
}

// ------------------------------------------------------- bench pairs

namespace {

// Distance of P from a surface by Gauss-Newton on the foot, with the
// fixtures' own evaluation, from the foot found for the previous point
// (*hu, *hv) or, without one (*hu NaN), from the nearest point of a coarse
// grid; any foot found bounds the distance from above.
double srf_dist(const ks_surface *s, const P3 &P, double *hu, double *hv)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double e = 1e-12 * (u1 - u0 + v1 - v0);
    auto cu = [&](double u) { return std::min(u1 - e, std::max(u0 + e, u)); };
    auto cv = [&](double v) { return std::min(v1 - e, std::max(v0 + e, v)); };
    auto S = [&](double u, double v) {
        const std::vector<double> X = srftest::eval(s, cu(u), cv(v));
        return P3{X[0], X[1], X[2]};
    };
    double bu = *hu, bv = *hv, best = 1e300;
    const int n = std::isnan(*hu) ? 80 : -1;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n;
            const double d = dist(S(u, v), P);
            if (d < best)
                best = d, bu = u, bv = v;
        }
    double u = cu(bu), v = cv(bv);
    const double h = 1e-6;
    for (int it = 0; it < 40; ++it) {
        const P3 X = S(u, v), Xu1 = S(u + h, v), Xu0 = S(u - h, v), Xv1 = S(u, v + h),
                 Xv0 = S(u, v - h);
        double Su[3], Sv[3], r[3];
        for (int k = 0; k < 3; ++k) {
            Su[k] = (Xu1[k] - Xu0[k]) / (2 * h);
            Sv[k] = (Xv1[k] - Xv0[k]) / (2 * h);
            r[k] = X[k] - P[k];
        }
        const double a11 = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
        const double a12 = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
        const double a22 = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
        const double b1 = Su[0] * r[0] + Su[1] * r[1] + Su[2] * r[2];
        const double b2 = Sv[0] * r[0] + Sv[1] * r[1] + Sv[2] * r[2];
        const double det = a11 * a22 - a12 * a12;
        if (!(std::fabs(det) > 0))
            break;
        const double du = (a22 * b1 - a12 * b2) / det, dv = (a11 * b2 - a12 * b1) / det;
        u = cu(u - du), v = cv(v - dv);
        best = std::min(best, dist(S(u, v), P));
        if (std::fabs(du) + std::fabs(dv) < 1e-14)
            break;
    }
    *hu = u, *hv = v;
    return best;
}

// Length of all curves of the list: polylines of n and 2n chords per
// curve, extrapolated (the chord error falls with the square of n).
// Total length of the curves: a polygon of n points per curve, spread over
// the knot spans (where a curve may have a corner, as at a branch point),
// refined by Richardson's rule within each span.
double length(const ks_crvs_list *l, int n)
{
    auto point = [](ks_spline *bs, double t) {
        P3 X{0, 0, 0};
        EXPECT_EQ(ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(bs), X.data()), 0);
        return X;
    };
    auto poly = [&](ks_spline *bs, double a, double b, int m) {
        double L = 0;
        P3 prev = point(bs, a);
        for (int i = 1; i <= m; ++i) {
            const P3 X = point(bs, a + (b - a) * i / m);
            L += dist(prev, X);
            prev = X;
        }
        return L;
    };
    double total = 0;
    for (ks_crvs *c = l->crvs0; c; c = c->next) {
        std::vector<std::pair<ks_spline *, std::pair<double, double>>> spans;
        ks_spline *bs = c->crv->bs0;
        do {
            for (ks_cnode *k = bs->node0; k && k != bs->noden; k = k->next)
                if (*k->next->t > *k->t)
                    spans.push_back({bs, {*k->t, *k->next->t}});
            bs = bs->next;
        } while (bs && bs != c->crv->bs0);
        const int m = std::max(16, n / std::max<int>(1, static_cast<int>(spans.size())));
        for (const auto &[sp, ab] : spans)
            total += (4 * poly(sp, ab.first, ab.second, 2 * m) - poly(sp, ab.first, ab.second, m)) / 3;
    }
    return total;
}

} // namespace

TEST(SurfaceIntersectionDriver, BicubicAgainstWallWithinTheFitTolerance)
{
    SurfacePtr S = ssx_bench::bicubic(), W = ssx_bench::wall();
    Result r(S.get(), W.get(), ssx_bench::kFtol);
    int err = 0;
    ks_x_srf_srf_eps(r.h, KS_tol_dist, 0, 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GT(count(r.crvs()), 0);
    // The wall's unit normal.
    const double *P0 = ssx_bench::kWallP0, *P1 = ssx_bench::kWallP1, *P2 = ssx_bench::kWallP2;
    const double a[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double b[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    double N[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double &x : N)
        x /= len;
    double worst = 0;
    for (const auto &c : r.samples(120)) {
        double hu = NAN, hv = NAN;
        for (const P3 &X : c) {
            const double dw = std::fabs((X[0] - P0[0]) * N[0] + (X[1] - P0[1]) * N[1] +
                                        (X[2] - P0[2]) * N[2]);
            worst = std::max(worst, std::max(dw, srf_dist(S.get(), X, &hu, &hv)));
        }
    }
    EXPECT_LE(worst, 1e-8);
}

TEST(SurfaceIntersectionDriver, CylinderAgainstSphereHasTheExactLength)
{
    SurfacePtr C = ssx_bench::cylinder(), Z = ssx_bench::sphere();
    Result r(C.get(), Z.get(), ssx_bench::kFtol);
    int err = 0;
    ks_x_srf_srf_eps(r.h, KS_tol_dist, 0, 1, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GT(count(r.crvs()), 0);
    const double *c = ssx_bench::kSphC;
    double worst = 0;
    for (const auto &s : r.samples(400))
        for (const P3 &X : s) {
            worst = std::max(worst, std::fabs(std::hypot(X[0], X[1]) - ssx_bench::kCylR));
            worst = std::max(worst, std::fabs(dist(X, {c[0], c[1], c[2]}) - ssx_bench::kSphR));
        }
    EXPECT_LE(worst, 1e-8);
    // The curve (cos t, sin t, 0.3 +- sqrt(cos t - 0.25)) for |t| <= t0,
    // t0 = acos(0.25).  A quarter of it by Simpson's rule in s, t = t0 - s^2,
    // which takes the square-root end away.
    const double t0 = std::acos(0.25), s1 = std::sqrt(t0);
    auto g = [&](double s) {
        const double t = t0 - s * s, q = std::cos(t) - 0.25;
        if (s == 0.0)
            return std::sqrt(std::sin(t0)); // the limit of 2 s |dz/dt|
        return 2 * s * std::sqrt(1 + std::sin(t) * std::sin(t) / (4 * q));
    };
    const int m = 200000;
    double sum = g(0) + g(s1);
    for (int i = 1; i < m; ++i)
        sum += (i % 2 ? 4 : 2) * g(s1 * i / m);
    const double exact = 4 * sum * (s1 / m) / 3;
    EXPECT_NEAR(length(r.crvs(), 20000), exact, 1e-8);
}

TEST(SurfaceIntersectionDriver, RefusedReferencePointIsReported)
{
    for (long k = 0;; ++k) {
        FreeEdgeCase c(30.0);
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks::xss_near_pts(&c.hs, &c.h);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(c.hs.refpt0, nullptr);
            break;
        }
        // The only allocation is the new reference point.
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(c.hs.refpt0, nullptr) << k;
        ASSERT_LT(k, 1000);
    }
}

TEST(SurfaceIntersectionDriver, RefusedExtractionLeavesBothRecordsAsTheyWere)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    for (int copy = 0; copy < 2; ++copy)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            bool refused = false;
            {
                Result r(S.get(), F.get());
                ks_delete(&r.h->x_crvs_ov); // a missing list is made when needed
                ks_ob *pts = r.h->x_pts;
                KS_XSS_HEADER hs{};
                const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
                std::vector<ks_curve *> mine;
                for (int i = 0; i < 3; ++i) {
                    ks_curve *crv = ks_crv_bs(ks_bs_line_2pt(a, b, 3));
                    ks_xss_crvseg *s = ks_bld_xss_crvseg(hs.cseg0, 1, 2, crv, nullptr, nullptr, 0,
                                                         0, 0, i == 1 ? 10 : 0, 0, 0);
                    if (!hs.cseg0)
                        hs.cseg0 = s;
                    mine.push_back(crv);
                }
                const double V[3] = {0.5, 0.5, 0.25};
                hs.refpt0 = ks_bld_xss_seg_refpt(nullptr, 3, V, V, V, V, 0.0, 0);
                mem.fail_once(k);
                const int res = ks::xss_extr_seg_cvs_pts(r.h, &hs, copy);
                refused = mem.refusals() > 0;
                mem.fail_from(-1);
                if (res == 0) {
                    EXPECT_EQ(count(r.crvs()), 2) << k;
                    EXPECT_EQ(count(r.ov()), 1) << k;
                    ASSERT_NE(r.h->x_pts, pts) << k;
                    ASSERT_EQ(r.pts()->n, 1) << k;
                    EXPECT_EQ(r.pts()->cp1->P[0], 0.5);
                    EXPECT_EQ(hs.cseg0->crv == nullptr, copy == 0) << k;
                } else {
                    EXPECT_TRUE(refused) << k;
                    EXPECT_EQ(count(r.crvs()), 0) << k;
                    EXPECT_EQ(r.h->x_crvs_ov, nullptr) << k;
                    EXPECT_EQ(r.h->x_pts, pts) << k;
                    EXPECT_EQ(hs.cseg0->crv, mine[0]) << k;
                }
                ks_db_Hsegs_contents(&hs);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refused)
                break;
            ASSERT_LT(k, 1000);
        }
}

TEST(SurfaceIntersectionDriver, NanEpsRunsLikeAnyOther)
{
    SurfacePtr S = saddle(), F = flat(0.25);
    Result r(S.get(), F.get());
    int err = 0;
    ks_x_srf_srf_eps(r.h, NAN, 0, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count(r.crvs()), 2);
}

// The unit sphere against a cylinder of radius 0.5 along z whose axis passes
// at a from the centre.  For a below 0.5 the intersection is two closed
// curves (x, y) = (a + cos t / 2, sin t / 2), z = +-sqrt(1 - x^2 - y^2), and
// for a above 0.5 one closed curve where the cylinder leaves the sphere;
// at a = 0.5 the cylinder touches the sphere from inside at (1, 0, 0),
// which is a pole of the sphere's parametrization, and the two curves
// become Viviani's figure eight, z = sin(t / 2) over [0, 4 pi), whose
// branches cross there.  Every curve answered lies on both surfaces and the
// total length is exact, the touching case included (its branches leave
// the pole along their own meridians).  Where the surfaces come within the
// tolerance of touching without touching (a within 1e-6 of 0.5) the call
// may instead fail, but then it answers no curve at all: with the cylinder
// first and a = 0.4999999 it used to answer the lower curve with a stretch
// of length 1.06 missing, as a success.
TEST(SurfaceIntersectionDriver, SphereAgainstInnerCylinderHasTheExactLengthOrFails)
{
    // Adaptive Simpson: the curves' speed changes sharply where the
    // surfaces nearly touch.
    std::function<double(const std::function<double(double)> &, double, double, double, double,
                         double, double, int)>
        step = [&](const std::function<double(double)> &f, double x0, double x1, double f0,
                   double fm, double f1, double whole, int depth) {
            const double m = 0.5 * (x0 + x1), fl = f(0.5 * (x0 + m)), fr = f(0.5 * (m + x1));
            const double left = (m - x0) / 6 * (f0 + 4 * fl + fm),
                         right = (x1 - m) / 6 * (fm + 4 * fr + f1);
            if (depth > 40 || std::fabs(left + right - whole) < 1e-13)
                return left + right + (left + right - whole) / 15;
            return step(f, x0, m, f0, fl, fm, left, depth + 1) +
                   step(f, m, x1, fm, fr, f1, right, depth + 1);
        };
    auto integral = [&](double x0, double x1, const std::function<double(double)> &f) {
        const double f0 = f(x0), fm = f(0.5 * (x0 + x1)), f1 = f(x1);
        return step(f, x0, x1, f0, fm, f1, (x1 - x0) / 6 * (f0 + 4 * fm + f1), 0);
    };
    for (const auto &[a, cylinder_first] :
         std::vector<std::pair<double, bool>>{{0.49, false},        {0.499, false},
                                              {0.4999999, false},   {0.5 - 1e-9, false},
                                              {0.5, false},         {0.5 + 1e-9, false},
                                              {0.5000001, false},   {0.501, false},
                                              {0.49, true},         {0.4999999, true},
                                              {0.5, true},          {0.5000001, true},
                                              {0.501, true}}) {
        SCOPED_TRACE(testing::Message() << "a " << a << (cylinder_first ? ", cylinder first" : ""));
        const double O[3] = {0, 0, 0}, C0[3] = {a, 0, -2}, C1[3] = {a, 0, 2};
        int err = 0;
        SurfacePtr S(ks_srf_sph(O, 1.0, &err)), C(ks_srf_cyl(C0, C1, 0.5, &err));
        ASSERT_TRUE(S && C);
        Result r(cylinder_first ? C.get() : S.get(), cylinder_first ? S.get() : C.get(), 1e-6);
        ks_x_srf_srf_eps(r.h, 1e-6, 0, 1, &err);
        if (a != 0.5 && std::fabs(a - 0.5) <= 1e-6 && err != 0) {
            EXPECT_EQ(count(r.crvs()), 0);
            continue;
        }
        ASSERT_EQ(err, 0);
        ASSERT_GT(count(r.crvs()), 0);
        double worst = 0;
        for (const auto &c : r.samples(200))
            for (const P3 &X : c) {
                worst = std::max(worst, std::fabs(dist(X, {0, 0, 0}) - 1));
                worst = std::max(worst, std::fabs(std::hypot(X[0] - a, X[1]) - 0.5));
            }
        EXPECT_LE(worst, 1e-6);
        // On the cylinder, (x, y) = (a + cos t / 2, sin t / 2) and
        // z^2 = 0.75 - a^2 - a cos t, written so that no difference of near
        // equals is taken where z is small.
        double exact;
        if (a > 0.5) {
            // One closed curve over t0 <= |t| <= pi, where z vanishes at
            // t0; with t = t0 + s^2 the square-root ends go.
            const double t0 = 2 * std::asin(std::sqrt((a - 0.5) * (a + 1.5) / (2 * a)));
            exact = 4 * integral(0, std::sqrt(M_PI - t0), [a, t0](double s) {
                        if (s == 0)
                            return std::sqrt(a * std::sin(t0));
                        const double t = t0 + s * s;
                        const double z = std::sqrt(2 * a * std::sin(0.5 * (t + t0)) * std::sin(0.5 * s * s));
                        const double w = s * a * std::sin(t) / z; // 2 s dz/dt
                        return std::sqrt(s * s + w * w);
                    });
        } else if (a == 0.5) {
            exact = integral(0, 4 * M_PI,
                             [](double t) { return 0.5 * std::sqrt(1 + std::pow(std::cos(t / 2), 2)); });
        } else {
            // Two closed curves, z of either sign.
            exact = 4 * integral(0, M_PI, [a](double t) {
                        const double z = std::sqrt((0.5 - a) * (1.5 + a) +
                                                   2 * a * std::pow(std::sin(0.5 * t), 2));
                        const double dz = a * std::sin(t) / (2 * z);
                        return std::sqrt(0.25 + dz * dz);
                    });
        }
        // Within the tolerance of touching, the surfaces lie within 1e-6 of
        // each other over a band about 1e-3 wide around (1, 0, 0): the
        // touching figure eight and the curves that pass the point apart
        // are both answers there, and their lengths differ by the size of
        // that band.
        const bool near_touching = std::fabs(a - 0.5) <= 1e-6 && a != 0.5;
        EXPECT_NEAR(length(r.crvs(), 2000), exact, near_touching ? 1e-3 : 1e-5);
    }
}
