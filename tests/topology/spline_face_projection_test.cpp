// Projection of splines onto surfaces and faces, along a direction and
// along the normals: the fitted pieces against the exact projection, the
// pieces at a face's hole, the span budget, the input's own knots, jumps of
// the projection, refused arguments and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/quadric_constructors.h"
#include "topology/projection/spline_face_projection.h"
#include "topology_fixtures.h"

namespace {

using V = std::vector<double>;
using Pts = std::vector<V>;

double dist(const V &a, const V &b) { return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])); }

// Owns the result list of one projection.
struct Result {
    ks_proj_seg *segs = nullptr;
    double maxdev = -1.0;
    int r = 0;
    ~Result() { ks_delete_proj_seg_list(&segs); }
    std::vector<ks_proj_seg *> list() const
    {
        std::vector<ks_proj_seg *> out;
        for (ks_proj_seg *s = segs; s; s = s->next)
            out.push_back(s);
        return out;
    }
};

void project(Result &res, ks_ob *target, ks_spline *bs, const double *dir, int degree, int mode, double tol,
             int budget)
{
    res.r = ks_proj_bs_face(target, bs, dir, degree, mode, tol, budget, &res.segs, &res.maxdev);
}

V at(ks_spline *bs, double t)
{
    V P(3, NAN);
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

std::vector<double> dom(ks_spline *bs)
{
    double d[2] = {NAN, NAN};
    EXPECT_EQ(ks_domain(bs, d), 0);
    return {d[0], d[1]};
}

// n + 1 points of the spline at equal parameter steps.
Pts points_of(ks_spline *bs, int n)
{
    const V d = dom(bs);
    Pts out;
    for (int i = 0; i <= n; ++i)
        out.push_back(at(bs, d[0] + (d[1] - d[0]) * i / n));
    return out;
}

// Distance of X from the polyline.
double to_polyline(const V &X, const Pts &poly)
{
    double best2 = INFINITY;
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const double *A = poly[i].data(), *B = poly[i + 1].data();
        const double AB[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double L = AB[0] * AB[0] + AB[1] * AB[1] + AB[2] * AB[2];
        double s = L > 0 ? ((X[0] - A[0]) * AB[0] + (X[1] - A[1]) * AB[1] + (X[2] - A[2]) * AB[2]) / L : 0.0;
        s = std::fmax(0.0, std::fmin(1.0, s));
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double e = X[k] - (A[k] + s * AB[k]);
            d2 += e * e;
        }
        best2 = std::fmin(best2, d2);
    }
    return std::sqrt(best2);
}

// The largest distance of the fitted points from the exact projection's
// dense polyline.
double off_truth(const Pts &fit, const Pts &truth)
{
    double worst = 0.0;
    for (const V &X : fit)
        worst = std::fmax(worst, to_polyline(X, truth));
    return worst;
}

// The fit lies on the exact projection and runs from its start to its end.
void expect_follows(const Pts &fit, const Pts &truth, double tol)
{
    EXPECT_LT(off_truth(fit, truth), tol);
    EXPECT_LT(dist(fit.front(), truth.front()), tol);
    EXPECT_LT(dist(fit.back(), truth.back()), tol);
}

// The exact projection of the input over [t0, t1]: proj maps a point.
template <class Proj> Pts exact(ks_spline *bs, double t0, double t1, int n, Proj proj)
{
    Pts out;
    for (int i = 0; i <= n; ++i)
        out.push_back(proj(at(bs, t0 + (t1 - t0) * i / n)));
    return out;
}

V onto_plane(const V &P) { return {P[0], P[1], 0.0}; }

// Onto the unit cylinder about z along its normals.
V onto_cylinder(const V &P)
{
    const double r = std::hypot(P[0], P[1]);
    return {P[0] / r, P[1] / r, P[2]};
}

// A cubic of one span above the unit square, x running from 0.1 to 0.9 in
// step with t over [0, 1]; y stays inside [0.4, 0.6].
SplinePtr cubic_over_square()
{
    return SplinePtr(clamped_spline(3, {0, 1},
                                    {{0.1, 0.45, 1.0}, {0.36666666666666664, 0.58, 1.3},
                                     {0.6333333333333333, 0.42, 0.7}, {0.9, 0.52, 1.1}}));
}

const double kDown[3] = {0, 0, -1};

} // namespace

TEST(SplineFaceProjectionTest, ASplineAboveAPlaneProjectsIntoOnePieceOnThePlane)
{
    SplinePtr bs(clamped_spline(3, {0, 0.4, 1},
                                {{-1.0, -0.5, 1.0}, {-0.3, 0.8, 2.0}, {0.2, -0.9, 0.5}, {0.9, 0.7, 1.5}, {1.2, -0.2, 1.0}}));
    SurfacePtr plane(topotest::plane(-2, 2, -2, 2));
    ks_face *face = topotest::polygon_face({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}, 0, -2, 2, -2, 2);
    const double tol = 1e-4;
    struct Case {
        const char *name;
        ks_ob *target;
        const double *dir;
        int mode;
    } cases[] = {
        {"surface, direction, chord length", plane.get(), kDown, 0},
        {"face, direction, input parameters", face, kDown, 1},
        {"face, normals, chord length", face, nullptr, 0},
        {"surface, normals, input knots", plane.get(), nullptr, 2},
    };
    const Pts truth = exact(bs.get(), 0, 1, 4000, onto_plane);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result res;
        project(res, c.target, bs.get(), c.dir, 3, c.mode, tol, 50);
        ASSERT_EQ(res.r, 0);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 1u);
        ASSERT_NE(segs[0]->bs, nullptr);
        EXPECT_LE(segs[0]->dev, tol);
        EXPECT_EQ(res.maxdev, segs[0]->dev);
        const Pts fit = points_of(segs[0]->bs, 200);
        for (const V &Q : fit)
            EXPECT_NEAR(Q[2], 0.0, 1e-12) << "on the plane";
        expect_follows(fit, truth, 2 * tol);
        // The piece's ends are the projection's ends.
        EXPECT_LT(dist(fit.front(), truth.front()), 1e-9);
        EXPECT_LT(dist(fit.back(), truth.back()), 1e-9);
    }
    topotest::free_hand_face(face);
}

TEST(SplineFaceProjectionTest, AHoleSplitsTheProjectionAtItsBoundary)
{
    SplinePtr bs = cubic_over_square();
    ks_face *face = topotest::make_square_face_with_hole(0.4, 0.6);
    const double tol = 1e-5;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Result res;
        project(res, face, bs.get(), kDown, 3, mode, tol, 50);
        ASSERT_EQ(res.r, 0);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 2u);
        // x = 0.1 + 0.8 t meets the hole at t = 0.375 and t = 0.625.
        const double ends[2][2] = {{0.0, 0.375}, {0.625, 1.0}};
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(segs[k]->bs, nullptr);
            EXPECT_LE(segs[k]->dev, tol);
            const Pts fit = points_of(segs[k]->bs, 200);
            const Pts truth = exact(bs.get(), ends[k][0], ends[k][1], 2000, onto_plane);
            expect_follows(fit, truth, 2 * tol);
            if (mode == 1) {
                // Fitted in the input's parameter: the domain is the run's
                // range of t.
                const V d = dom(segs[k]->bs);
                EXPECT_NEAR(d[0], ends[k][0], KS_tol_knot);
                EXPECT_NEAR(d[1], ends[k][1], KS_tol_knot);
            }
            // The ends at the hole lie on its sides x = 0.4 and x = 0.6.
            EXPECT_NEAR((k == 0 ? fit.back() : fit.front())[0], k == 0 ? 0.4 : 0.6, 1e-9);
        }
    }
    topotest::free_hand_face(face);
}

TEST(SplineFaceProjectionTest, TheSpanBudgetBoundsTheFits)
{
    SplinePtr bs = cubic_over_square();
    // Two pieces, a budget of one span: the second piece is left.
    {
        ks_face *face = topotest::make_square_face_with_hole(0.4, 0.6);
        Result res;
        project(res, face, bs.get(), kDown, 2, 0, 1e-6, 1);
        EXPECT_EQ(res.r, 2);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 1u);
        ASSERT_NE(segs[0]->bs, nullptr);
        EXPECT_EQ(segs[0]->bs->n, 1);
        topotest::free_hand_face(face);
    }
    // One piece needing more than one quadratic span: the fit stops at the
    // budget and its deviation tells.
    {
        SurfacePtr plane(topotest::plane(0, 1, 0, 1));
        Result res;
        project(res, plane.get(), bs.get(), kDown, 2, 0, 1e-6, 1);
        EXPECT_EQ(res.r, 0);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0]->bs->n, 1);
        EXPECT_GT(res.maxdev, 1e-6);
    }
}

TEST(SplineFaceProjectionTest, ModeTwoKeepsTheInputsKnotsAndDegree)
{
    SplinePtr bs(clamped_spline(3, {0, 0.3, 0.7, 1},
                                {{0.1, 0.2, 1.0}, {0.3, 0.9, 2.0}, {0.5, 0.1, 0.5}, {0.6, 0.8, 1.2}, {0.8, 0.3, 0.9}, {0.9, 0.6, 1.0}}));
    SurfacePtr plane(topotest::plane(0, 1, 0, 1));
    for (const double *dir : {kDown, static_cast<const double *>(nullptr)}) {
        Result res;
        project(res, plane.get(), bs.get(), dir, 7, 2, 1e-6, 0);
        ASSERT_EQ(res.r, 0);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 1u);
        ASSERT_NE(segs[0]->bs, nullptr);
        EXPECT_EQ(segs[0]->bs->m, 3);
        EXPECT_EQ(spline_knots(segs[0]->bs), spline_knots(bs.get()));
        // A plane projection of a cubic is the cubic flattened: exact.
        EXPECT_LT(segs[0]->dev, 1e-9);
        expect_follows(points_of(segs[0]->bs, 100), exact(bs.get(), 0, 1, 4000, onto_plane), 1e-6);
    }
}

TEST(SplineFaceProjectionTest, AlongTheNormalsOntoACylinder)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = 0;
    SurfacePtr cyl(ks_srf_cyl(P0, P1, 1.0, &err));
    ASSERT_NE(cyl, nullptr);
    // Round the axis at radius 2, climbing: from 120 to 240 degrees, and
    // from 30 to 150 degrees across the cylinder's seam at 90 degrees.
    const double tol = 1e-5;
    for (double from : {120.0, 30.0}) {
        Pts ctrl;
        const double z[4] = {0.5, 0.8, 1.2, 1.5};
        for (int i = 0; i < 4; ++i) {
            const double a = (from + 40.0 * i) * M_PI / 180;
            ctrl.push_back({2 * std::cos(a), 2 * std::sin(a), z[i]});
        }
        SplinePtr bs(clamped_spline(3, {0, 1}, ctrl));
        const Pts truth = exact(bs.get(), 0, 1, 4000, onto_cylinder);
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "from " << from << " mode " << mode);
            Result res;
            project(res, cyl.get(), bs.get(), nullptr, 3, mode, tol, 50);
            ASSERT_EQ(res.r, 0);
            const auto segs = res.list();
            ASSERT_EQ(segs.size(), 1u);
            ASSERT_NE(segs[0]->bs, nullptr);
            EXPECT_LE(segs[0]->dev, tol);
            const Pts fit = points_of(segs[0]->bs, 200);
            for (const V &Q : fit)
                EXPECT_NEAR(std::hypot(Q[0], Q[1]), 1.0, 2 * tol) << "on the cylinder";
            expect_follows(fit, truth, 2 * tol);
        }
    }
}

TEST(SplineFaceProjectionTest, TheRunAfterAJumpOfTheProjectionIsSkipped)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = 0;
    SurfacePtr cyl(ks_srf_cyl(P0, P1, 1.0, &err));
    ASSERT_NE(cyl, nullptr);
    // Lines through the cylinder's axis at t = 5 / 12: there the nearest
    // point along the normals, and the nearer hit of a ray along x through
    // the axis, jump to the opposite side.
    const double along_x[3] = {1, 0, 0};
    struct Case {
        const char *name;
        Pts line;
        const double *dir;
    } cases[] = {{"normals", {{-0.5, -0.3, 0.5}, {0.7, 0.42, 1.5}}, nullptr},
                 {"direction", {{-0.5, 0.0, 0.5}, {0.7, 0.0, 1.5}}, along_x}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SplinePtr bs(clamped_spline(1, {0, 1}, c.line));
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(mode);
            Result res;
            project(res, cyl.get(), bs.get(), c.dir, 3, mode, 1e-5, 50);
            ASSERT_GE(res.r, 0);
            EXPECT_TRUE(res.r & 1) << res.r;
            const auto segs = res.list();
            ASSERT_GE(segs.size(), 1u);
            // The first piece runs up the cylinder on the side the line
            // comes from, from the start to (nearly) the jump.
            ASSERT_NE(segs[0]->bs, nullptr);
            const Pts fit = points_of(segs[0]->bs, 100);
            const double a = std::atan2(c.line[0][1], c.line[0][0]);
            for (const V &Q : fit) {
                EXPECT_NEAR(Q[0], std::cos(a), 1e-6);
                EXPECT_NEAR(Q[1], std::sin(a), 1e-6);
            }
            EXPECT_NEAR(fit.front()[2], 0.5, 1e-9);
            EXPECT_NEAR(fit.back()[2], 0.5 + 5.0 / 12.0, 1e-2);
            EXPECT_LT(fit.back()[2], 0.5 + 5.0 / 12.0);
            // Nothing is kept from the far side.
            for (ks_proj_seg *sg : segs) {
                const Pts pts = sg->bs ? points_of(sg->bs, 20) : Pts{{sg->P[0], sg->P[1], sg->P[2]}};
                for (const V &Q : pts)
                    EXPECT_LT(Q[0], 1e-6);
            }
        }
    }
}

TEST(SplineFaceProjectionTest, AJumpTheRayCannotExplainFailsTheProjection)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = 0;
    SurfacePtr cyl(ks_srf_cyl(P0, P1, 1.0, &err));
    // Inside the cylinder, off its axis: the nearer hit of the ray along x
    // changes sides halfway, where the ray neither follows the normal nor
    // grazes the surface.
    SplinePtr bs(clamped_spline(1, {0, 1}, {{-0.5, 0.5, 0.5}, {0.7, 0.5, 1.5}}));
    const double along_x[3] = {1, 0, 0};
    Result res;
    res.maxdev = 7.0;
    project(res, cyl.get(), bs.get(), along_x, 3, 0, 1e-5, 50);
    EXPECT_EQ(res.r, -2);
    EXPECT_EQ(res.segs, nullptr);
    EXPECT_EQ(res.maxdev, 0.0);
}

TEST(SplineFaceProjectionTest, AClosedSplineAndAnUnsolvableFit)
{
    // A periodic cubic of six spans round (0.5, 0.5), waving in height.
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        const double a = (i % 6) * M_PI / 3;
        pts.insert(pts.end(), {0.5 + 0.3 * std::cos(a), 0.5 + 0.25 * std::sin(a), 1 + 0.2 * std::cos(2 * a)});
    }
    SplinePtr bs(make_spline(3, 3, 0, 2, periodic_knot_vector(3, {1, 1, 1, 1, 1, 1}), pts, 0));
    ASSERT_NE(bs, nullptr);
    SurfacePtr plane(topotest::plane(0, 1, 0, 1));
    const double tol = 1e-5;
    const Pts truth = exact(bs.get(), 0, 6, 4000, onto_plane);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Result res;
        project(res, plane.get(), bs.get(), kDown, 3, mode, tol, 60);
        ASSERT_EQ(res.r, 0);
        const auto segs = res.list();
        ASSERT_EQ(segs.size(), 1u);
        ASSERT_NE(segs[0]->bs, nullptr);
        EXPECT_EQ(segs[0]->bs->form, 2) << "the whole loop is fitted closed";
        EXPECT_LE(segs[0]->dev, tol);
        expect_follows(points_of(segs[0]->bs, 300), truth, 2 * tol);
    }
    // In the input's parameters the loop starts from one closed span of
    // degree 3, whose least-squares system cannot tie its ends: the failure
    // is reported, not fitted over.
    Result res;
    project(res, plane.get(), bs.get(), kDown, 3, 1, tol, 60);
    EXPECT_EQ(res.r, -2);
    EXPECT_EQ(res.segs, nullptr);
}

TEST(SplineFaceProjectionTest, BadArgumentsAreRefused)
{
    SplinePtr bs = cubic_over_square();
    SurfacePtr plane(topotest::plane(0, 1, 0, 1));
    const double nan_dir[3] = {0, NAN, -1}, zero_dir[3] = {0, 0, 0};
    struct Case {
        const char *name;
        ks_ob *target;
        const double *dir;
        int degree, mode;
        double tol;
    } cases[] = {
        {"a spline as target", bs.get(), kDown, 3, 0, 1e-5},
        {"mode 3", plane.get(), kDown, 3, 3, 1e-5},
        {"mode -1", plane.get(), kDown, 3, -1, 1e-5},
        {"degree 0", plane.get(), kDown, 0, 1, 1e-5},
        {"NaN tol", plane.get(), kDown, 3, 0, NAN},
        {"zero tol", plane.get(), kDown, 3, 0, 0.0},
        {"infinite tol", plane.get(), kDown, 3, 0, INFINITY},
        {"NaN direction", plane.get(), nan_dir, 3, 0, 1e-5},
        {"zero direction", plane.get(), zero_dir, 3, 0, 1e-5},
        {"no target", nullptr, kDown, 3, 0, 1e-5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result res;
        res.segs = reinterpret_cast<ks_proj_seg *>(&res); // must be cleared
        res.r = ks_proj_bs_face(c.target, bs.get(), c.dir, c.degree, c.mode, c.tol, 10, &res.segs, &res.maxdev);
        EXPECT_EQ(res.r, -1);
        EXPECT_EQ(res.segs, nullptr);
        EXPECT_EQ(res.maxdev, 0.0);
    }
    EXPECT_EQ(ks_proj_bs_face(plane.get(), bs.get(), kDown, 3, 0, 1e-5, 10, nullptr, nullptr), -1);
    EXPECT_EQ(ks_delete_proj_seg_list(nullptr), 0);
    ks_proj_seg *none = nullptr;
    EXPECT_EQ(ks_delete_proj_seg_list(&none), 0);
}

TEST(SplineFaceProjectionTest, RefusedAllocationsFailWhole)
{
    SplinePtr quad(clamped_spline(2, {0, 1}, {{0.2, 0.2, 1.0}, {0.5, 0.9, 1.5}, {0.8, 0.3, 0.8}}));
    SplinePtr line(clamped_spline(1, {0, 1}, {{0.2, 0.5, 1.0}, {0.8, 0.5, 1.5}}));
    ks_face *face = topotest::make_square_face_with_hole(0.4, 0.6);
    SurfacePtr plane(topotest::plane(0, 1, 0, 1));
    // Every ray along a direction makes about a hundred allocations inside
    // the intersection service, all refused alike: that case refuses every
    // 13th allocation, the others each in turn.
    struct Case {
        const char *name;
        ks_ob *target;
        ks_spline *bs;
        const double *dir;
        int mode;
        long stride;
    } cases[] = {{"face with a hole, normals, chord length", face, quad.get(), nullptr, 0, 1},
                 {"surface, normals, input parameters", plane.get(), quad.get(), nullptr, 1, 1},
                 {"surface, direction, input knots", plane.get(), line.get(), kDown, 2, 13}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Caches the inputs keep (boxes, derived data) are made first.
            Result warm;
            project(warm, c.target, c.bs, c.dir, 2, c.mode, 1e-4, 20);
            ASSERT_EQ(warm.r, 0);
            ASSERT_GE(warm.list().size(), 1u);
        }
        for (long k = 0;; k += c.stride) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_proj_seg *segs = nullptr;
            double maxdev = -1.0;
            const int r = ks_proj_bs_face(c.target, c.bs, c.dir, 2, c.mode, 1e-4, 20, &segs, &maxdev);
            if (mem.refusals() == 0) {
                EXPECT_EQ(r, 0);
                EXPECT_NE(segs, nullptr);
                ks_delete_proj_seg_list(&segs);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(r, -2) << k;
            EXPECT_EQ(segs, nullptr) << k;
            EXPECT_EQ(mem.live(), 0u) << k;
            if (segs)
                ks_delete_proj_seg_list(&segs);
        }
    }
    topotest::free_hand_face(face);
}
