// Seams of closed analytic surfaces: whether a curve meets one, and turning
// cylinders, cones and spheres so that it does not; and the face of a ring
// whose outer loop follows a curve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "topology/boundary/outer_loop_matching.h"
#include "topology/boundary/seam_shifting.h"
#include "topology_fixtures.h"

namespace {

using V = std::vector<double>;

V sub(const V &a, const V &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V add(const V &a, const V &b, double s) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
double dot(const V &a, const V &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len(const V &a) { return std::sqrt(dot(a, a)); }
V unit(const V &a) { return add({0, 0, 0}, a, 1.0 / len(a)); }

V domain4(ks_surface *s)
{
    double d[4] = {NAN, NAN, NAN, NAN};
    EXPECT_EQ(ks_domain(s, d), 0);
    return {d[0], d[1], d[2], d[3]};
}

V surface_point(ks_surface *s, double u, double v)
{
    V P(3, NAN);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

// The point of the u seam (u = umin) halfway up the domain.
V u_seam_point(ks_surface *s)
{
    const V d = domain4(s);
    return surface_point(s, d[0], 0.5 * (d[1] + d[3]));
}

// A new curve of the full circle through three points.
CurvePtr circle3(const V &a, const V &b, const V &c)
{
    int err = 0;
    ks_spline *bs = ks_bs_cir_3pt(a.data(), b.data(), c.data(), 3, &err);
    EXPECT_NE(bs, nullptr) << err;
    return CurvePtr(curve_of_spline(bs));
}

// A new curve of the arc from a through b to c.
CurvePtr arc3(const V &a, const V &b, const V &c)
{
    int err = 0;
    ks_spline *bs = ks_bs_carc_3pt(a.data(), b.data(), c.data(), 3, &err);
    EXPECT_NE(bs, nullptr) << err;
    return CurvePtr(curve_of_spline(bs));
}

// The circle through two points of the u seam (u = umin) a little below
// and above the middle of the domain and the surface point a little past the
// seam between them: it crosses the seam twice.
CurvePtr circle_across_seam(ks_surface *s)
{
    const V d = domain4(s);
    const double vm = 0.5 * (d[1] + d[3]), dv = 0.05 * (d[3] - d[1]), du = 0.02 * (d[2] - d[0]);
    return circle3(surface_point(s, d[0], vm - dv), surface_point(s, d[0] + du, vm), surface_point(s, d[0], vm + dv));
}

const V kZ = {0, 0, 1};
const V kO = {0, 0, 0};

SurfacePtr make_cylinder()
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = 0;
    SurfacePtr s(ks_srf_cyl(P0, P1, 1.0, &err));
    EXPECT_NE(s, nullptr) << err;
    return s;
}

SurfacePtr make_cone()
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = 0;
    SurfacePtr s(ks_srf_cne(P0, P1, 1.0, 0.5, &err));
    EXPECT_NE(s, nullptr) << err;
    return s;
}

// The sphere's axis is x through its centre.
SurfacePtr make_sphere()
{
    const double Pc[3] = {0, 0, 0};
    int err = 0;
    SurfacePtr s(ks_srf_sph(Pc, 1.0, &err));
    EXPECT_NE(s, nullptr) << err;
    return s;
}

SurfacePtr make_torus()
{
    const double Pc[3] = {0, 0, 0};
    double A[3] = {0, 0, 1};
    int err = 0;
    SurfacePtr s(ks_srf_tor(Pc, A, 3.0, 1.0, &err));
    EXPECT_NE(s, nullptr) << err;
    return s;
}

// Every point of a coarse grid of the surface lies at distance r of the
// axis through A along D, and for a cone at the radius the height gives.
double largest_radius_error(ks_surface *s, const V &A, const V &D, double r0, double r1, double h)
{
    const V d = domain4(s);
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 4; ++j) {
            const V P = surface_point(s, d[0] + (d[2] - d[0]) * i / 8, d[1] + (d[3] - d[1]) * j / 4);
            const V AP = sub(P, A);
            const double along = dot(AP, D);
            const double want = r0 + (r1 - r0) * along / h;
            worst = std::fmax(worst, std::fabs(len(add(AP, D, -along)) - want));
        }
    return worst;
}

} // namespace

TEST(SeamShiftingTest, TurnsEachRoundSurfaceSoThatTheCrossingCircleLeavesItsSeam)
{
    struct Case {
        const char *name;
        SurfacePtr (*make)();
        V A, D;
        double r0, r1, h; // radius at A, at A + h D
    };
    const Case cases[] = {
        {"cylinder", make_cylinder, kO, kZ, 1.0, 1.0, 2.0},
        {"cone", make_cone, kO, kZ, 1.0, 0.5, 2.0},
        {"sphere", make_sphere, kO, {1, 0, 0}, 0.0, 0.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr s = c.make();
        ASSERT_NE(s, nullptr);
        const V S = u_seam_point(s.get());
        CurvePtr crv = circle_across_seam(s.get());
        ASSERT_NE(crv, nullptr);
        EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 1);

        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 1);
        EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 0);
        // The seam now lies opposite the curve, the surface where it was.
        const V S2 = u_seam_point(s.get());
        const V from = sub(S, c.A), to = sub(S2, c.A);
        const V fr = add(from, c.D, -dot(from, c.D)), tr = add(to, c.D, -dot(to, c.D));
        EXPECT_LT(dot(unit(fr), unit(tr)), -0.999) << "the centroid of the samples lies close to the circle's centre";
        EXPECT_NEAR(dot(from, c.D), dot(to, c.D), 1e-9);
        if (c.r0 > 0.0) {
            EXPECT_LT(largest_radius_error(s.get(), c.A, c.D, c.r0, c.r1, c.h), 1e-9);
        }
        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 0) << "a second call has nothing to do";
    }
}

TEST(SeamShiftingTest, AnArcSweepingMostOfTheWayRoundLandsTheSeamInItsGap)
{
    // The arc runs round the cylinder from 10 degrees before the seam to 160
    // degrees after it; its centroid lies 75 degrees past the seam, so the
    // seam must go to 255 degrees, in the arc's gap.
    SurfacePtr s = make_cylinder();
    const V S = u_seam_point(s.get());
    const double s0 = std::atan2(S[1], S[0]);
    auto at = [&](double deg) {
        const double a = s0 + deg * M_PI / 180.0;
        return V{std::cos(a), std::sin(a), 1.0};
    };
    CurvePtr crv = arc3(at(-10), at(75), at(160));
    ASSERT_NE(crv, nullptr);
    ASSERT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 1);
    EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 1);
    // The arc is symmetric about its middle, and so is the centroid of the
    // samples.
    const V S2 = u_seam_point(s.get());
    double moved = (std::atan2(S2[1], S2[0]) - s0) * 180.0 / M_PI;
    while (moved < 0.0)
        moved += 360.0;
    EXPECT_NEAR(moved, 255.0, 1e-7);
}

// An arc round the axis, symmetric about its middle and crossing the u
// seam: the seam must land exactly opposite that middle, whatever the
// surface and however far round the arc reaches.
TEST(SeamShiftingTest, TheSeamLandsOppositeTheMiddleOfASymmetricArc)
{
    struct Case {
        const char *name;
        SurfacePtr (*make)();
        V A, D;
    };
    const Case surfaces[] = {
        {"cylinder", make_cylinder, kO, kZ},
        {"cone", make_cone, kO, kZ},
        {"sphere", make_sphere, kO, {1, 0, 0}},
    };
    // The arc's middle and half width, as fractions of a turn from the
    // seam, and the height (fraction of the v domain) of its parallel.
    const struct {
        double mid, half, v;
    } arcs[] = {{0.06, 0.15, 0.5}, {-0.11, 0.2, 0.3}, {0.23, 0.3, 0.7}, {0.02, 0.04, 0.55}};
    for (const Case &c : surfaces)
        for (const auto &a : arcs) {
            SCOPED_TRACE(::testing::Message() << c.name << " mid " << a.mid << " half " << a.half);
            SurfacePtr s = c.make();
            ASSERT_NE(s, nullptr);
            const V d = domain4(s.get());
            const double v = d[1] + a.v * (d[3] - d[1]);
            auto point = [&](double turn) {
                const double f = turn - std::floor(turn);
                return surface_point(s.get(), d[0] + f * (d[2] - d[0]), v);
            };
            // The middle of the parallel's arc between the two ends, on the
            // side of the point at the middle parameter (u is not
            // proportional to the angle).
            const V P0 = point(a.mid - a.half), P2 = point(a.mid + a.half);
            const V q = add(c.A, c.D, dot(sub(P0, c.A), c.D));
            const V bis = add(sub(P0, q), sub(P2, q), 1.0);
            const double sense = dot(sub(point(a.mid), q), bis) > 0 ? 1.0 : -1.0;
            const V M = add(q, unit(bis), sense * len(sub(P0, q)));
            CurvePtr crv = arc3(P0, M, P2);
            ASSERT_NE(crv, nullptr);
            ASSERT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 1);
            EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 1);
            const V S2 = u_seam_point(s.get());
            const V m = sub(M, c.A), to = sub(S2, c.A);
            const V mr = unit(add(m, c.D, -dot(m, c.D))), tr = unit(add(to, c.D, -dot(to, c.D)));
            // The angle between the new seam and the direction opposite
            // the arc's middle.
            const V cr = {mr[1] * tr[2] - mr[2] * tr[1], mr[2] * tr[0] - mr[0] * tr[2], mr[0] * tr[1] - mr[1] * tr[0]};
            EXPECT_LT(std::atan2(len(cr), -dot(mr, tr)), 1e-9);
        }
}

TEST(SeamShiftingTest, RefusalsLeaveTheSurfaceAsItWas)
{
    // A full circle round the axis: its centroid lies on the axis, no turn
    // can move the seam off it.
    {
        SurfacePtr s = make_cylinder();
        CurvePtr crv = circle3({1, 0, 1}, {0, 1, 1}, {-1, 0, 1});
        const std::vector<double> before = srftest::points(s.get());
        EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 1);
        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), -1);
        EXPECT_EQ(srftest::points(s.get()), before);
    }
    // A torus that the curve crosses at its seam, and the same cylinder
    // without its analytic type.
    struct Case {
        const char *name;
        SurfacePtr (*make)();
        bool untype;
        int want;
    };
    const Case cases[] = {{"torus", make_torus, false, -1}, {"untyped cylinder", make_cylinder, true, -2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr s = c.make();
        ASSERT_NE(s, nullptr);
        if (c.untype)
            s->stype = 0;
        CurvePtr crv = circle_across_seam(s.get());
        const std::vector<double> before = srftest::points(s.get());
        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), c.want);
        EXPECT_EQ(srftest::points(s.get()), before);
    }
}

TEST(SeamShiftingTest, NothingToDoForAPlaneOrACurveAwayFromTheSeam)
{
    {
        SurfacePtr s(topotest::plane(0, 2, 0, 2));
        s->stype = KS_PLANE;
        // The circle crosses the side u = 0 of the plane, which is no seam.
        CurvePtr crv = circle3({0.2, 1, 0}, {0, 1.2, 0}, {-0.2, 1, 0});
        const std::vector<double> before = srftest::points(s.get());
        EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 1);
        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 0);
        EXPECT_EQ(srftest::points(s.get()), before);
    }
    {
        SurfacePtr s = make_cylinder();
        const V S = u_seam_point(s.get());
        // A circle round the axis that stops short of the seam.
        const double s0 = std::atan2(S[1], S[0]);
        auto at = [&](double deg) {
            const double a = s0 + deg * M_PI / 180.0;
            return V{std::cos(a), std::sin(a), 1.0};
        };
        CurvePtr crv = arc3(at(20), at(90), at(160));
        const std::vector<double> before = srftest::points(s.get());
        EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6), 0);
        EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), 1e-6), 0);
        EXPECT_EQ(srftest::points(s.get()), before);
    }
}

TEST(SeamShiftingTest, CheckAnswersOnlyWhatItCanTell)
{
    SurfacePtr s = make_sphere();
    const V S = u_seam_point(s.get());
    CurvePtr crv = circle_across_seam(s.get());
    // The sphere's v-min side is its pole: no seam there.
    EXPECT_EQ(ks_srf_check_seam(s.get(), 1, crv.get(), 1e-6), 0);
    EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), NAN), -1);
    EXPECT_EQ(ks_srf_check_seam(s.get(), 0, crv.get(), INFINITY), -1);
    EXPECT_EQ(ks_srf_check_seam(nullptr, 0, crv.get(), 1e-6), -1);
    EXPECT_EQ(ks_srf_check_seam(s.get(), 0, nullptr, 1e-6), -1);
    EXPECT_EQ(ks_srf_shift_seam(nullptr, crv.get(), 1e-6), -1);
    EXPECT_EQ(ks_srf_shift_seam(s.get(), nullptr, 1e-6), -1);
    const std::vector<double> before = srftest::points(s.get());
    EXPECT_EQ(ks_srf_shift_seam(s.get(), crv.get(), NAN), -1);
    EXPECT_EQ(srftest::points(s.get()), before);
}

TEST(SeamShiftingTest, RefusedAllocationsNeverPassForNoCrossing)
{
    SurfacePtr s = make_cylinder();
    CurvePtr crv = circle_across_seam(s.get());
    const std::vector<double> before = srftest::points(s.get());
    // The surface's property record and the curve's box stay with them.
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_CYLINDER);
    double lo[3], hi[3];
    ASSERT_EQ(ks_box_get(crv.get(), lo, hi), 0);
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks_srf_check_seam(s.get(), 0, crv.get(), 1e-6);
        EXPECT_EQ(mem.live(), 0u);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        EXPECT_NE(r, 0) << "a refusal must not read as no crossing";
    }
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        SurfacePtr t(static_cast<ks_surface *>(ks_copy(s.get())));
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks_srf_shift_seam(t.get(), crv.get(), 1e-6);
        const long refused = mem.refusals();
        if (refused == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        // A refusal the intersection could do without may still end in a
        // true success; otherwise the answer is a failure.
        EXPECT_NE(r, 0);
        if (r == 1) {
            mem.fail_from(-1);
            EXPECT_EQ(ks_srf_check_seam(t.get(), 0, crv.get(), 1e-6), 0);
        }
    }
    EXPECT_EQ(srftest::points(s.get()), before);
}

// ---------------------------------------------------------------- outer loops

namespace {

// A ring of faces on the plane z = 0, one per polygon, in ring order.
struct FaceRing {
    std::vector<ks_face *> faces;
    explicit FaceRing(const std::vector<std::vector<std::vector<double>>> &polygons)
    {
        for (const auto &p : polygons)
            faces.push_back(topotest::polygon_face(p, 0, -10, 10, -10, 10));
        const size_t n = faces.size();
        for (size_t i = 0; i < n; ++i) {
            faces[i]->next = faces[(i + 1) % n];
            faces[i]->prev = faces[(i + n - 1) % n];
        }
    }
    ~FaceRing()
    {
        for (ks_face *f : faces)
            f->next = f->prev = f;
        for (ks_face *f : faces)
            topotest::free_hand_face(f);
    }
    FaceRing(const FaceRing &) = delete;
    FaceRing &operator=(const FaceRing &) = delete;
};

std::vector<std::vector<double>> square(double x0, double y0, double a)
{
    return {{x0, y0}, {x0 + a, y0}, {x0 + a, y0 + a}, {x0, y0 + a}};
}

// The closed polyline through the square's corners at z = 0.
CurvePtr square_curve(double x0, double y0, double a)
{
    const std::vector<std::vector<double>> c = square(x0, y0, a);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i <= 4; ++i)
        pts.push_back({c[i % 4][0], c[i % 4][1], 0.0});
    return CurvePtr(topotest::spline_curve(1, {0, 1, 2, 3, 4}, pts));
}

} // namespace

TEST(OuterLoopMatchingTest, TheFaceWhoseOuterLoopFollowsTheCurveWins)
{
    CurvePtr crv = square_curve(0, 0, 1);
    FaceRing ring({square(3, 0, 1), square(0.01, 0, 1), square(0, 0, 2)});
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], crv.get()), ring.faces[1]);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[2], crv.get()), ring.faces[1]) << "any face may start the ring";
}

TEST(OuterLoopMatchingTest, OfEquallyCloseFacesTheLaterOneInTheRingWins)
{
    CurvePtr crv = square_curve(0, 0, 1);
    // Two faces with one outer loop, 0.1 off the curve, and a far one.
    FaceRing ring({square(5, 5, 1), square(0.1, 0, 1), square(0.1, 0, 1)});
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], crv.get()), ring.faces[2]);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[1], crv.get()), ring.faces[2]);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[2], crv.get()), ring.faces[1]);
}

TEST(OuterLoopMatchingTest, FacesThatCannotBeMeasuredTakeNoPart)
{
    CurvePtr crv = square_curve(0, 0, 1);
    FaceRing ring({square(0.2, 0, 1), square(0, 0, 1)});
    // The exact face loses one edge's 3-D curve and its pcurve: it can no
    // longer be measured and must not win by default.
    ks_tedge *te = ring.faces[1]->ob->te0;
    ks_ob *e = te->edge, *p = te->pedge;
    ks_delete(&e);
    ks_delete(&p);
    te->edge = nullptr;
    te->pedge = nullptr;
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], crv.get()), ring.faces[0]);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[1], crv.get()), ring.faces[0]);
    // A face without outer loop neither.
    ks_boundary *ob = ring.faces[0]->ob;
    ring.faces[0]->ob = nullptr;
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], crv.get()), nullptr);
    ring.faces[0]->ob = ob;
    EXPECT_EQ(ks_f_match_ob_to_crv(nullptr, crv.get()), nullptr);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], nullptr), nullptr);
}

TEST(OuterLoopMatchingTest, AnEdgeWithoutThreeDCurveIsMeasuredAtItsPcurveStart)
{
    CurvePtr crv = square_curve(0, 0, 1);
    FaceRing ring({square(0, 0, 1), square(0, 0.5, 1)});
    for (ks_face *f : ring.faces)
        for (ks_tedge *te : topotest::edges_of(f)) {
            ks_ob *e = te->edge;
            ks_delete(&e);
            te->edge = nullptr;
        }
    // Both are measured at their corners: the first face's lie on the curve,
    // two of the second face's miss it by 0.5.
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[1], crv.get()), ring.faces[0]);
    // Far beyond 1000 box diagonals nothing matches.
    CurvePtr tiny = square_curve(-1e-4, -1e-4, 1e-6);
    EXPECT_EQ(ks_f_match_ob_to_crv(ring.faces[0], tiny.get()), nullptr);
}
