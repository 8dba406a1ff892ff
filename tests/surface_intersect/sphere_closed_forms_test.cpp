// Sphere closed forms and the circle helpers, checked against the exact
// surfaces: every sampled curve point lies on both bounded surfaces, breaks
// lie on knot lines, orientations follow the header's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "curve/conics/circular_arcs.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "quadric_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"
#include "surface_intersect/analytic/circle_helpers.h"
#include "surface_intersect/analytic/sphere_closed_forms.h"

namespace {

using namespace quadric_fixtures;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

V3 v3(const double *p) { return {p[0], p[1], p[2]}; }

// The exact unit sphere about z (u around the axis in four arcs, v from the
// south pole through the equator at v = 0.5), moved to centre c and scaled
// to radius R; flip reverses u and so the normal.
struct Sphere {
    // The exact sphere that samples are measured against, kept apart from the spline surface built
    // from it. The distance is unsigned, so points inside and outside count alike.
    V3 c;
    double R;
    double off(const V3 &X) const { return std::fabs(dist(X, c) - R); }
};

SurfacePtr make_sphere(const Sphere &s, bool flip = false)
{
    // The control points are moved in place, and the shift is added without a weight factor
    // because Pw holds plain coordinates. The weights stay as they are, which keeps the rational
    // surface an exact sphere under scaling and shifting.
    SurfacePtr srf = anasrf::sphere();
    for (ks_snode *row = srf->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if (n->Pw)
                for (int i = 0; i < 3; ++i)
                    n->Pw[i] = s.c[i] + s.R * n->Pw[i];
    if (flip)
        ks_srf_rev_dir_u(srf.get());
    // The closed forms rely on the surface being recognised as a sphere, so recognition is checked
    // again after the net was moved and perhaps reversed.
    EXPECT_EQ(ks_get_srf_type(srf.get()), KS_SPHERE);
    return srf;
}

int orientation(ks_surface *s)
{
    int err = 0;
    const auto *p = static_cast<const ks_pro_sph *>(ks_get_srf_pro(s, &err));
    EXPECT_NE(p, nullptr);
    // The 0 stands for missing properties. It is neither of the two orientations, so a caller that
    // asserts 1 or -1 stops there.
    return p ? p->orient : 0;
}

// A header has no list until something is stored in it, so a null list counts as zero results.
int count_pts(const Header &h) { return h.pts() ? h.pts()->n : 0; }
int count_crvs(const Header &h) { return h.crvs() ? h.crvs()->n : 0; }

// The direction the curve turns about: (P1 - P0) x (P2 - P1) over three
// close samples in the middle of its domain.
V3 turn_axis(ks_curve *crv)
{
    double d[2] = {0, 0};
    EXPECT_EQ(ks_dom_def_crv(crv, d), 0);
    // The samples lie in the middle of the domain, a thousandth of its length apart, so they stay
    // clear of the seam of a closed curve. Counter-clockwise motion seen from +z gives an axis of
    // (0, 0, 1).
    const double t = 0.5 * (d[0] + d[1]), e = 1e-3 * (d[1] - d[0]);
    const V3 a = at(crv, t - e), b = at(crv, t), c = at(crv, t + e);
    return unit(cross(sub(b, a), sub(c, b)));
}

// Every sampled point of the header's curves on the sphere and on the other
// surface (off(X) its distance), and the points likewise.
template <class Other>
void expect_on_both(const Header &h, const Sphere &s, const Other &o, const char *what)
{
    // Curve samples are held to 1e-9 on both surfaces, while the single points below are allowed
    // 1e-6.
    for (const V3 &X : samples(h.crvs(), 200)) {
        EXPECT_LT(s.off(X), 1e-9) << what;
        EXPECT_LT(o.off(X, 1e-7), 1e-9) << what;
    }
    int left = count_pts(h);
    // The loop stops at a null pointer or after the counted number of points, whichever comes
    // first, so it also ends on a list that is closed into a ring.
    for (ks_cpoint *q = h.pts() ? h.pts()->cp1 : nullptr; q && left > 0; q = q->next, --left) {
        EXPECT_LT(s.off(v3(q->P)), 1e-6) << what;
        EXPECT_LT(o.off(v3(q->P), 1e-6), 1e-6) << what;
    }
}

// Lets a second sphere take the place of the other surface in expect_on_both, which calls off with
// two arguments. A full sphere has no edge, so the second one is ignored.
struct SphereAsOther {
    Sphere s;
    double off(const V3 &X, double) const { return s.off(X); }
};

// ------------------------------------------------------------ sphere/plane

TEST(SpherePlane, TouchingGivesOnePointNoCurve)
{
    // The sphere's top is at z = 0.1 + 1.0 = 1.1, exactly the height of the plane, and the contact
    // (0.3, -0.2) is well inside the plane's square.
    const Sphere s{{0.3, -0.2, 0.1}, 1.0};
    const Plane pl{{0.3, -0.2, 1.1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr S = make_sphere(s), P = make_plane(pl);
    Header h(S.get(), P.get());
    // Starting err at 5 shows that the routine itself sets it to 0 on success.
    int err = 5;
    ASSERT_EQ(ks_x_sph_pln(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count_crvs(h), 0);
    ASSERT_EQ(count_pts(h), 1);
    EXPECT_LT(dist(v3(h.pts()->cp1->P), {0.3, -0.2, 1.1}), 1e-9);

    // The same contact outside the bounded plane gives nothing.
    const Plane away{{5, 5, 1.1}, {1, 0, 0}, {0, 1, 0}, 1};
    // This square covers x and y in [4, 6], so the contact of the unbounded plane falls outside.
    // The routine still answers 1: the pair was handled and the result is empty.
    SurfacePtr Q = make_plane(away);
    Header g(Q.get(), S.get());
    ASSERT_EQ(ks_x_sph_pln(g.h, 1, &err), 1);
    EXPECT_EQ(count_pts(g), 0);
    EXPECT_EQ(count_crvs(g), 0);
}

TEST(SpherePlane, GreatCircleAxisFollowsSwapAndOrientation)
{
    const Sphere s{{0, 0, 0}, 1.0};
    const Plane pl{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr P = make_plane(pl);
    for (bool flip : {false, true}) {
        SurfacePtr S = make_sphere(s, flip);
        const int orient = orientation(S.get());
        ASSERT_TRUE(orient == 1 || orient == -1);
        for (int swap : {0, 1}) {
            // The flag passed to the routine must fit the order of the surfaces in the header:
            // swap 1 says that the plane comes first.
            Header h(swap ? P.get() : S.get(), swap ? S.get() : P.get());
            int err = 0;
            ASSERT_EQ(ks_x_sph_pln(h.h, swap, &err), 1);
            EXPECT_EQ(err, 0);
            ASSERT_EQ(count_crvs(h), 1) << flip << swap;
            EXPECT_EQ(count_pts(h), 0);
            expect_on_both(h, s, pl, "great circle");
            // The whole circle: closed, of length 2 pi.
            ks_curve *crv = h.crvs()->crvs0->crv;
            double d[2];
            ASSERT_EQ(ks_dom_def_crv(crv, d), 0);
            EXPECT_LT(dist(at(crv, d[0]), at(crv, d[1])), 1e-9);
            double len = 0;
            V3 prev = at(crv, d[0]);
            // The length is summed over 2000 chords. Even steps would make the sum about 2.6e-6
            // shorter than the true circle, which the allowance of 1e-5 covers, while a half
            // circle or a double turn is far off.
            for (int i = 1; i <= 2000; ++i) {
                const V3 X = at(crv, d[0] + (d[1] - d[0]) * i / 2000);
                len += dist(prev, X);
                prev = X;
            }
            EXPECT_NEAR(len, 2 * kPi, 1e-5);
            // Orientation 1 with swap 0 turns about -N, with swap 1 about +N;
            // the other orientation the other way.
            const double want = (orient == 1) == (swap == 1) ? 1.0 : -1.0;
            // The plane's normal is +z, so the z component alone decides. With orientation -1 and
            // swap 0 both comparisons are false and therefore equal, which gives +1.
            EXPECT_NEAR(turn_axis(crv)[2], want, 1e-6) << flip << swap;
        }
    }
}

TEST(SpherePlane, HalfCoveredGreatCircleIsOneArcBrokenAtTheEdge)
{
    // The plane z = 0 on x in [0, 3], y in [-1.5, 1.5]: its edge x = 0 cuts
    // the great circle at (0, -1, 0) and (0, 1, 0).
    const Sphere s{{0, 0, 0}, 1.0};
    const Plane pl{{1.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5};
    SurfacePtr S = make_sphere(s), P = make_plane(pl);
    for (int swap : {0, 1}) {
        Header h(swap ? P.get() : S.get(), swap ? S.get() : P.get());
        int err = 0;
        ASSERT_EQ(ks_x_sph_pln(h.h, swap, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(count_crvs(h), 1);
        EXPECT_EQ(count_pts(h), 0);
        expect_on_both(h, s, pl, "half circle");
        ks_curve *crv = h.crvs()->crvs0->crv;
        double d[2];
        ASSERT_EQ(ks_dom_def_crv(crv, d), 0);
        const V3 a = at(crv, d[0]), b = at(crv, d[1]);
        // The arc may start at either break, because its direction depends on the order of the
        // surfaces. Each end is compared with both places, and the distance check below makes sure
        // that they are not the same one.
        EXPECT_LT(std::min(dist(a, {0, -1, 0}), dist(a, {0, 1, 0})), 1e-9);
        EXPECT_LT(std::min(dist(b, {0, -1, 0}), dist(b, {0, 1, 0})), 1e-9);
        EXPECT_GT(dist(a, b), 1.9);
        // It runs through (1, 0, 0), the covered half.
        bool through = false;
        // The ends alone do not tell which half was kept. Samples on the half circle are about pi
        // / 200 = 0.016 apart, so one of them comes within 0.01 of (1, 0, 0) if the arc runs
        // there.
        for (const V3 &X : samples(h.crvs(), 201))
            through = through || dist(X, {1, 0, 0}) < 1e-2;
        EXPECT_TRUE(through);
    }
}

TEST(SpherePlane, CircleTouchingTheBoundedPlaneAtAnEdgePoint)
{
    // The plane z = 0 on x in [1, 3]: its edge x = 1 touches the equator at
    // (1, 0, 0) only.
    const Sphere s{{0, 0, 0}, 1.0};
    const Plane pl{{2, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1};
    SurfacePtr S = make_sphere(s), P = make_plane(pl);
    Header h(S.get(), P.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_pln(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count_crvs(h), 0);
    // A contact in one place must become a point, not a curve of no length, even though the
    // unbounded plane cuts a full great circle.
    ASSERT_EQ(count_pts(h), 1);
    EXPECT_LT(dist(v3(h.pts()->cp1->P), {1, 0, 0}), 1e-9);
}

TEST(SpherePlane, OffCentreCircleAndMisses)
{
    // The tilted plane passes about 0.96 from the centre and cuts a circle of radius about 1.76,
    // which fits inside its square of half side 4. The other plane is 2.5 above the centre, more
    // than the radius of 2.
    const Sphere s{{1, 2, 3}, 2.0};
    const Plane cut{{1, 2, 4}, {1, 0, 0}, unit({0, 1, 0.3}), 4};
    const Plane miss{{1, 2, 5.5}, {1, 0, 0}, {0, 1, 0}, 4};
    SurfacePtr S = make_sphere(s), C = make_plane(cut), M = make_plane(miss);
    Header h(S.get(), C.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_pln(h.h, 0, &err), 1);
    ASSERT_EQ(count_crvs(h), 1);
    expect_on_both(h, s, cut, "small circle");
    Header g(S.get(), M.get());
    ASSERT_EQ(ks_x_sph_pln(g.h, 0, &err), 1);
    EXPECT_EQ(count_crvs(g) + count_pts(g), 0);
}

TEST(SpherePlane, TypesThatDoNotFit)
{
    const Sphere s{{0, 0, 0}, 1.0};
    SurfacePtr S = make_sphere(s), T = make_sphere({{0.5, 0, 0}, 1.0});
    const Plane pl{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr P = make_plane(pl);
    int err = 0;
    // The sphere is first in this header, so swap 1 contradicts the order. The answer 0 means that
    // the pair was not handled, unlike a miss, which answers 1 with nothing stored.
    Header wrong_swap(S.get(), P.get());
    EXPECT_EQ(ks_x_sph_pln(wrong_swap.h, 1, &err), 0);
    Header two(S.get(), T.get());
    EXPECT_EQ(ks_x_sph_pln(two.h, 0, &err), 0);
    EXPECT_EQ(ks_x_sph_pln(nullptr, 0, &err), 0);
    // A refused pair leaves the header as it was built, without even an empty list.
    EXPECT_EQ(wrong_swap.crvs(), nullptr);
}

TEST(SpherePlane, PlanarPatchTouchingAndCutting)
{
    // A planar quadrilateral (type 21) in z = 1 touching the unit sphere at
    // its pole, and one in z = 0.5 cutting a latitude it covers in part.
    const Sphere s{{0, 0, 0}, 1.0};
    SurfacePtr S = make_sphere(s);
    // The four corners go around the outline and no two sides are parallel, so the patch is a
    // general quadrilateral. The point below the pole, (0, 0), lies well inside it.
    const double A[3] = {-2, -2, 1}, B[3] = {2, -1.5, 1}, C[3] = {2, 2, 1}, D[3] = {-1.5, 2, 1};
    SurfacePtr Q(ks_srf_4pt(A, B, C, D));
    ASSERT_NE(Q, nullptr);
    ASSERT_EQ(ks_get_srf_type(Q.get()), KS_PLNQUAD);
    Header h(Q.get(), S.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_pln(h.h, 1, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count_crvs(h), 0);
    ASSERT_EQ(count_pts(h), 1);
    EXPECT_LT(dist(v3(h.pts()->cp1->P), {0, 0, 1}), 1e-9);

    // This patch covers x in [0, 2], so it keeps the half of the latitude with positive x and cuts
    // it on the line x = 0.
    const double E[3] = {0, -2, 0.5}, F[3] = {2, -2, 0.5}, G[3] = {2, 2, 0.5}, H[3] = {0, 2, 0.5};
    SurfacePtr R(ks_srf_4pt(E, F, G, H));
    ASSERT_EQ(ks_get_srf_type(R.get()), KS_PLNQUAD);
    Header g(S.get(), R.get());
    ASSERT_EQ(ks_x_sph_pln(g.h, 0, &err), 1);
    ASSERT_EQ(count_crvs(g), 1);
    // The reference square reaches only y = -1 to 1 while the patch goes to 2. That is enough,
    // because the latitude at z = 0.5 has radius sqrt(0.75), about 0.866.
    const Plane cover{{1, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, 1};
    expect_on_both(g, s, cover, "patch latitude");
    const double rho = std::sqrt(0.75);
    for (const V3 &X : samples(g.crvs(), 50))
        EXPECT_GT(X[0], -1e-9);
    double d[2];
    ks_curve *crv = g.crvs()->crvs0->crv;
    ASSERT_EQ(ks_dom_def_crv(crv, d), 0);
    // The cut at x = 0 puts the ends at y = rho and y = -rho. The absolute value leaves the
    // direction of the arc open.
    EXPECT_NEAR(std::fabs(at(crv, d[0])[1]), rho, 1e-9);
    EXPECT_NEAR(std::fabs(at(crv, d[1])[1]), rho, 1e-9);
}

TEST(SpherePlane, TrimmingOpenArcs)
{
    // Against the sphere and the plane z = 0 on x in [0, 3]: an open arc
    // leaving the plane at its start keeps that start as a point; an arc
    // lying on both is kept whole.
    const Sphere s{{0, 0, 0}, 1.0};
    const Plane pl{{1.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5};
    SurfacePtr S = make_sphere(s), P = make_plane(pl);
    const double Z[3] = {0, 0, 0}, A[3] = {0, 0, 1};
    const double top[3] = {0, 1, 0}, bottom[3] = {0, -1, 0};
    {
        // The quarter turn counter-clockwise from (0, 1, 0) ends at (-1, 0, 0). Beyond its start
        // it has negative x and is off the plane, which is why one point remains.
        SplinePtr arc(ks_bs_carc_ang(Z, A, 1.0, top, 0.0, kPi / 2, 3));
        ASSERT_NE(arc, nullptr);
        Header h(S.get(), P.get());
        int err = 5;
        ks_xss_bs_trim(h.h, arc.get(), &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count_crvs(h), 0);
        ASSERT_EQ(count_pts(h), 1);
        EXPECT_LT(dist(v3(h.pts()->cp1->P), {0, 1, 0}), 1e-9);
    }
    {
        // Half a turn from (0, -1, 0) passes (1, 0, 0) and ends at (0, 1, 0), so the whole arc
        // stays over x >= 0. The header has the plane first here, as trimming takes no swap flag.
        SplinePtr arc(ks_bs_carc_ang(Z, A, 1.0, bottom, 0.0, kPi, 3));
        ASSERT_NE(arc, nullptr);
        Header h(P.get(), S.get());
        int err = 5;
        ks_xss_bs_trim(h.h, arc.get(), &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count_pts(h), 0);
        ASSERT_EQ(count_crvs(h), 1);
        // The arc has to be compared with both exact surfaces while its trimmed form is in the
        // header; the ownership of the input spline remains with the test.
        expect_on_both(h, s, pl, "kept arc");
        // The arc itself is untouched by the trimming.
        EXPECT_EQ(arc->id, KS_SPLINE_ID);
    }
    int err = 0;
    // Null input is reported through err, since the trimming has no return value in use here to
    // signal a refusal.
    ks_xss_bs_trim(nullptr, nullptr, &err);
    EXPECT_NE(err, 0);
}

// --------------------------------------------------------- sphere/cylinder

TEST(SphereCylinder, CentredOnTheAxis)
{
    // Equal radii at both ends make the cone fixture a cylinder, here of radius 1 with z in [-2,
    // 2].
    const Cone cyl{{0, 0, -2}, {0, 0, 2}, 1, 1};
    SurfacePtr C = make_cone(cyl);
    struct Case {
        double R;
        int circles;
    } cases[] = {{1.0, 1}, {1.5, 2}};
    // A sphere centred on the axis meets the cylinder at z = +-sqrt(R * R - 1). For R = 1 both
    // heights fall together in one circle at z = 0; for R = 1.5 they are +-1.118, inside the
    // cylinder's length.
    for (const Case &c : cases) {
        const Sphere s{{0, 0, 0}, c.R};
        SurfacePtr S = make_sphere(s);
        for (int swap : {0, 1}) {
            Header h(swap ? C.get() : S.get(), swap ? S.get() : C.get());
            int err = 0;
            ASSERT_EQ(ks_x_sph_cyl(h.h, swap, &err), 1) << c.R << swap;
            EXPECT_EQ(err, 0);
            ASSERT_EQ(count_crvs(h), c.circles) << c.R << swap;
            expect_on_both(h, s, cyl, "cylinder circle");
            const double hz = std::sqrt(c.R * c.R - 1.0);
            for (const V3 &X : samples(h.crvs(), 20))
                EXPECT_NEAR(std::fabs(X[2]), hz, 1e-9);
            // The two circles of a pair turn opposite ways about the axis.
            if (c.circles == 2) {
                const double a = turn_axis(h.crvs()->crvs0->crv)[2];
                const double b = turn_axis(h.crvs()->crvs0->next->crv)[2];
                // Both axes are unit vectors along z, so their z components are 1 or -1 and a
                // product of -1 means opposite turns, whichever circle comes first in the list.
                EXPECT_NEAR(a * b, -1.0, 1e-6);
            }
        }
    }
}

TEST(SphereCylinder, GeneralCaseIsLeftToTheGeneralMethod)
{
    const Cone cyl{{0, 0, -2}, {0, 0, 2}, 1, 1};
    // The sphere spans x in [0.5, 2.5] and crosses the wall at x = 1 with its centre off the axis,
    // so the intersection is not made of circles.
    SurfacePtr C = make_cone(cyl), S = make_sphere({{1.5, 0, 0}, 1.0});
    Header h(S.get(), C.get());
    int err = 0;
    EXPECT_EQ(ks_x_sph_cyl(h.h, 0, &err), 0);
    // The answer 0 without an error means that another method has to take over. The header must
    // therefore come back without partial results, which would otherwise be counted twice.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    EXPECT_EQ(h.pts(), nullptr);
}

TEST(SphereCylinder, TouchingPointAndMiss)
{
    const Cone cyl{{0, 0, -2}, {0, 0, 2}, 1, 1};
    // The distance from the axis is 3 and the radius 2, so the sphere reaches in to x = 1 and just
    // touches the cylinder there, at its own height 0.5.
    SurfacePtr C = make_cone(cyl), S = make_sphere({{3, 0, 0.5}, 2.0});
    Header h(C.get(), S.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_cyl(h.h, 1, &err), 1);
    EXPECT_EQ(count_crvs(h), 0);
    ASSERT_EQ(count_pts(h), 1);
    EXPECT_LT(dist(v3(h.pts()->cp1->P), {1, 0, 0.5}), 1e-9);
    // This sphere comes no closer than x = 4, so the pair is handled and the result is empty.
    SurfacePtr F = make_sphere({{5, 0, 0}, 1.0});
    Header g(F.get(), C.get());
    ASSERT_EQ(ks_x_sph_cyl(g.h, 0, &err), 1);
    EXPECT_EQ(count_crvs(g) + count_pts(g), 0);
    // Types that do not fit.
    Header wrong(C.get(), F.get());
    EXPECT_EQ(ks_x_sph_cyl(wrong.h, 0, &err), 0);
}

// ----------------------------------------------------------- sphere/sphere

TEST(SphereSphere, CircleTouchAndApart)
{
    const Sphere a{{0, 0, 0}, 1.0};
    SurfacePtr A = make_sphere(a);
    // The rows cover the distance d between centres against the radii: touching from outside at d
    // = 2 = 1 + 1, touching from inside at d = 0.5 = 1 - 0.5, apart at d = 3, and one sphere
    // inside the other at d = 0.1.
    struct Case {
        Sphere b;
        int crvs, pts;
    } cases[] = {
        {{{1, 0.2, 0.1}, 1.0}, 1, 0},
        {{{0, 0, 1}, 1.0}, 1, 0},
        {{{2, 0, 0}, 1.0}, 0, 1},
        {{{0.5, 0, 0}, 0.5}, 0, 1},
        {{{3, 0, 0}, 1.0}, 0, 0},
        {{{0.1, 0, 0}, 0.5}, 0, 0},
    };
    for (const Case &c : cases) {
        SurfacePtr B = make_sphere(c.b);
        Header h(A.get(), B.get());
        int err = 0;
        ASSERT_EQ(ks_x_sph_sph(h.h, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count_crvs(h), c.crvs) << c.b.c[0];
        EXPECT_EQ(count_pts(h), c.pts) << c.b.c[0];
        expect_on_both(h, a, SphereAsOther{c.b}, "two spheres");
    }
    // The error pointer is null as well, so the refusal must work without a place to report to.
    EXPECT_EQ(ks_x_sph_sph(nullptr, nullptr), 0);
}

TEST(SphereSphere, PointProjection)
{
    int err = 0;
    SurfacePtr S = make_sphere({{1, 2, 3}, 2.0});
    const auto *p = static_cast<const ks_pro_sph *>(ks_get_srf_pro(S.get(), &err));
    ASSERT_NE(p, nullptr);
    // From the centre (1, 2, 3) this is the offset (3, 4, 0) of length 5. Scaled to the radius 2
    // it becomes (1.2, 1.6, 0), which gives the expected point.
    const double P[3] = {4, 6, 3};
    double Q[3] = {7, 7, 7};
    ASSERT_EQ(ks_pt_to_sph(P, p, Q), 1);
    EXPECT_NEAR(dist(v3(Q), {1 + 1.2, 2 + 1.6, 3}), 0.0, 1e-12);
    // Z is 1e-7 from the centre, too close to give a usable direction. Both refusals must leave Q
    // with the earlier result, so a caller has to test the answer before using Q.
    const double Z[3] = {1, 2, 3 + 1e-7}, bad[3] = {kNaN, 0, 0};
    EXPECT_EQ(ks_pt_to_sph(Z, p, Q), 0);
    EXPECT_EQ(ks_pt_to_sph(bad, p, Q), 0);
    EXPECT_NEAR(Q[0], 2.2, 1e-12); // untouched
}

// ----------------------------------------------------------- circle helpers

TEST(CircleHelpers, KnotLinePlanesHoldTheirLines)
{
    const Sphere s{{0.5, 0, 0}, 2.0};
    SurfacePtr S = make_sphere(s);
    const Plane pl{{0, 0, 1}, unit({1, 0.3, 0}), unit({-0.3, 1, 0.2}), 2};
    SurfacePtr P = make_plane(pl);
    // Direction 0 holds u fixed and direction 1 holds v fixed. On the sphere these are meridians,
    // the equator and another latitude; on the plane they are two edges of its domain.
    struct Line {
        ks_surface *srf;
        int dir;
        double k;
    } lines[] = {{S.get(), 0, 0.25}, {S.get(), 0, 0.5}, {S.get(), 1, 0.5},
                 {S.get(), 1, 0.25}, {P.get(), 0, -2},  {P.get(), 1, 2}};
    for (const Line &l : lines) {
        double O[3], N[3];
        ASSERT_EQ(ks_srf_uv_pln(l.srf, l.dir, l.k, O, N), 1) << l.dir << " " << l.k;
        EXPECT_NEAR(norm(v3(N)), 1.0, 1e-12);
        for (int i = 1; i < 10; ++i) {
            const double t = i / 10.0;
            // The iso-line point from the stored net (a planar patch's
            // domain is [-2, 2]).
            const bool plane = l.srf == P.get();
            const double a = plane ? -2 + 4 * t : t;
            // The evaluation on the plane is moved 1e-9 inward from the edge of the domain. The
            // limit of 1e-8 below leaves room for that shift.
            const double kk = plane ? (l.k < 0 ? -2 + 1e-9 : 2 - 1e-9) : l.k;
            const V3 X = l.dir == 0 ? srftest::eval(l.srf, kk, a) : srftest::eval(l.srf, a, kk);
            EXPECT_LT(std::fabs(dot(sub(X, v3(O)), v3(N))), 1e-8) << l.dir << " " << l.k;
        }
    }
    // The plane of a straight knot line stands upright on the surface.
    double O[3], N[3];
    // A straight line lies in many planes, so the curve alone does not fix the answer. The chosen
    // plane contains the surface normal, which makes N perpendicular to it.
    ASSERT_EQ(ks_srf_uv_pln(P.get(), 0, -2, O, N), 1);
    EXPECT_NEAR(dot(v3(N), pl.N()), 0.0, 1e-12);
    // Refusals.
    EXPECT_EQ(ks_srf_uv_pln(nullptr, 0, 0.5, O, N), 0);
    // Refused here are a direction other than 0 or 1 and, next, a parameter that is not a number.
    EXPECT_EQ(ks_srf_uv_pln(S.get(), 2, 0.5, O, N), 0);
    EXPECT_EQ(ks_srf_uv_pln(S.get(), 0, kNaN, O, N), 0);
    // The pole "line" v = 0 of the sphere is a point: no plane.
    EXPECT_EQ(ks_srf_uv_pln(S.get(), 1, 0.0, O, N), 0);
}

TEST(CircleHelpers, CircleCrossingsOfTheSpheresKnotLines)
{
    // A latitude at height 0.5 crosses the four meridian knot lines once
    // each; the pole lines are skipped, the equator line is parallel.
    const Sphere s{{0, 0, 0}, 1.0};
    SurfacePtr S = make_sphere(s);
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
    const double M[3] = {0, 0, 0.5}, A[3] = {0, 0, 1};
    // The latitude at height 0.5 on the unit sphere has radius sqrt(1 - 0.25). Passing a radius
    // that does not fit M would put the circle off the sphere.
    const double rho = std::sqrt(0.75);
    int err = 0;
    ks_x_cirsrf_knpl(S.get(), M, A, rho, KS_tol_machsqrt, list, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(list->n, 4);
    for (ks_cpoint *c = list->cp1; c; c = c->next) {
        const V3 X = v3(c->P);
        EXPECT_LT(s.off(X), 1e-12);
        EXPECT_NEAR(X[2], 0.5, 1e-12);
        // On a meridian at a multiple of 90 degrees.
        const double a = std::atan2(X[1], X[0]) / (kPi / 2);
        EXPECT_NEAR(a, std::round(a), 1e-9);
    }
    // A second call finds the same points and adds none.
    ks_x_cirsrf_knpl(S.get(), M, A, rho, KS_tol_machsqrt, list, &err);
    // Points already in the list are recognised within the tolerance, so one list can be passed
    // through several calls without collecting duplicates.
    EXPECT_EQ(list->n, 4);
    // A null list is a failure.
    ks_x_cirsrf_knpl(S.get(), M, A, rho, KS_tol_machsqrt, nullptr, &err);
    EXPECT_NE(err, 0);
    ks_db_cpl(&list);
}

TEST(CircleHelpers, ArcBrokenAtListedAngles)
{
    const double Z[3] = {1, 0, 0}, A[3] = {0, 0, 1}, S[3] = {3, 0, 0};
    const double r = 2.0;
    // Angles are counted from the direction of S, which lies at (1 + 2, 0, 0) and so has angle 0
    // about Z.
    auto point_at = [&](double a) {
        return V3{Z[0] + r * std::cos(a), Z[1] + r * std::sin(a), Z[2]};
    };
    // Points given out of order; their angles come back as the fourth
    // coordinate, sorted.
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
    for (double a : {3.5, 1.0, 2.0}) {
        const V3 X = point_at(a);
        ks_cpl_app_pt(list, X.data(), 3);
    }
    CurvePtr crv(ks_cir_kn_at_pts(Z, A, r, S, 2 * kPi, list));
    ASSERT_NE(crv, nullptr);
    const double want[3] = {1.0, 2.0, 3.5};
    int i = 0;
    for (ks_cpoint *c = list->cp1; c; c = c->next, ++i) {
        // The list is changed by the call: it is sorted and each point receives its angle in P[3].
        // Code that needs the original order has to keep its own copy.
        EXPECT_NEAR(c->P[3], want[i], 1e-12);
        EXPECT_LT(dist(v3(c->P), point_at(want[i])), 1e-12);
    }
    ks_db_cpl(&list);
    ASSERT_EQ(crv->nbs, 1);
    ks_spline *bs = crv->bs0;
    EXPECT_EQ(bs->ctype, KS_CIRCLE);
    // Every listed angle is a knot of the spline, and every knot point lies
    // on the circle.
    std::vector<V3> knot_pts;
    // The last knot has to be taken before leaving the loop, so the test against noden comes after
    // the point was stored.
    for (ks_cnode *n = bs->node0; n; n = n->next) {
        knot_pts.push_back(at(crv.get(), *n->t));
        if (n == bs->noden)
            break;
    }
    for (const V3 &K : knot_pts)
        EXPECT_NEAR(dist(K, v3(Z)), r, 1e-12);
    // Breaks are compared as points in space, because the parameter of a circle's spline need not
    // equal the angle.
    for (double a : want) {
        double best = 1e9;
        for (const V3 &K : knot_pts)
            best = std::min(best, dist(K, point_at(a)));
        EXPECT_LT(best, 1e-9) << a;
    }
    // It starts and ends at S and runs counter-clockwise about A.
    double d[2];
    ASSERT_EQ(ks_dom_def_crv(crv.get(), d), 0);
    EXPECT_LT(dist(at(crv.get(), d[0]), v3(S)), 1e-12);
    EXPECT_LT(dist(at(crv.get(), d[1]), v3(S)), 1e-12);
    EXPECT_GT(turn_axis(crv.get())[2], 0.999);
}

TEST(CircleHelpers, PointsAtTheEndsOnlyGiveOneWholeArc)
{
    const double Z[3] = {0, 0, 0}, A[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
    // The angles of P0 and P1 are 0 and just under 2 pi, and they are appended in reverse. Both
    // coincide with an end of the full circle within tolerance, so neither may add a break.
    const double P0[3] = {1, 0, 0}, P1[3] = {1, -1e-9, 0};
    ks_cpl_app_pt(list, P1, 3);
    ks_cpl_app_pt(list, P0, 3);
    CurvePtr crv(ks_cir_kn_at_pts(Z, A, 1.0, S, 2 * kPi, list));
    ks_db_cpl(&list);
    ASSERT_NE(crv, nullptr);
    SplinePtr plain(ks_bs_carc_ang(Z, A, 1.0, S, 0.0, 2 * kPi, 3));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(crv->nbs, 1);
    // An equal count of control points shows that no knot was inserted: the result has the size of
    // a plain full circle.
    EXPECT_EQ(crv->bs0->n, plain->n);
    // Without a list too.
    CurvePtr bare(ks_cir_kn_at_pts(Z, A, 1.0, S, 2 * kPi, nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->bs0->n, plain->n);
    // A part sweep.
    CurvePtr part(ks_cir_kn_at_pts(Z, A, 1.0, S, kPi / 2, nullptr));
    ASSERT_NE(part, nullptr);
    double d[2];
    ASSERT_EQ(ks_dom_def_crv(part.get(), d), 0);
    // A quarter turn from (1, 0, 0) about +z must end at (0, 1, 0), so the sweep is an angle
    // measured from S and not an end parameter.
    EXPECT_LT(dist(at(part.get(), d[1]), {0, 1, 0}), 1e-12);
    // Degenerate input.
    EXPECT_EQ(ks_cir_kn_at_pts(Z, A, 0.0, S, kPi, nullptr), nullptr);
    EXPECT_EQ(ks_cir_kn_at_pts(Z, A, 1.0, S, kNaN, nullptr), nullptr);
}

TEST(CircleHelpers, EqualAnglesKeepTheListOrder)
{
    // Three points in one direction from the centre (distances in powers of
    // two, so their angles are bit-equal) and one before them.
    const double Z[3] = {0, 0, 0}, A[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    const double c = std::cos(2.0), s = std::sin(2.0);
    // The points with factors 2, 1 and 4 lie off the circle or on it, but share the angle 2.0; the
    // third entry has angle 1.0. Only the direction from the centre counts for sorting.
    const double P[4][3] = {{2 * c, 2 * s, 0}, {c, s, 0}, {std::cos(1.0), std::sin(1.0), 0}, {4 * c, 4 * s, 0}};
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
    for (const auto &X : P)
        ks_cpl_app_pt(list, X, 3);
    CurvePtr crv(ks_cir_kn_at_pts(Z, A, 1.0, S, 2 * kPi, list));
    ASSERT_NE(crv, nullptr);
    // The point at angle 1.0, index 2, moves to the front and the three equal ones keep their
    // order 0, 1, 3. An unstable sort could exchange them.
    const int want[4] = {2, 0, 1, 3};
    int i = 0;
    for (ks_cpoint *q = list->cp1; q && i < 4; q = q->next, ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(q->P[j], P[want[i]][j]) << i << " " << j;
    EXPECT_EQ(i, 4);
    ks_db_cpl(&list);
}

TEST(CircleHelpers, RefusedMemoryLeavesTheListAsItWas)
{
    const double Z[3] = {1, 0, 0}, A[3] = {0, 0, 1}, S[3] = {3, 0, 0};
    const double angles[3] = {3.5, 1.0, 2.0};
    // Each round refuses one later allocation, starting with the first. The loop ends at the first
    // round in which nothing was refused, because the call then needed no more than k allocations.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
        ASSERT_NE(list, nullptr);
        for (double a : angles) {
            const double X[3] = {Z[0] + 2 * std::cos(a), Z[1] + 2 * std::sin(a), 0};
            ks_cpl_app_pt(list, X, 3);
        }
        ASSERT_EQ(list->n, 3);
        // Counted after the list is complete and before refusal is armed, so the figure covers the
        // caller's own memory and a failed call must return exactly to it.
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_curve *crv = ks_cir_kn_at_pts(Z, A, 2.0, S, 2 * kPi, list);
        // Whether a refusal took place is read before the memory is switched back to normal, and
        // the switch must come before the checks and the clean-up.
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            ASSERT_NE(crv, nullptr);
            ks_db_crv(&crv);
            ks_db_cpl(&list);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(crv, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
        ASSERT_EQ(list->n, 3) << k;
        ks_db_cpl(&list);
        EXPECT_EQ(mem.live(), 0u) << k;
        // A bound on the rounds, so a call that keeps meeting refusals ends the test with a
        // failure instead of running on.
        ASSERT_LT(k, 1000);
    }
}

// ---------------------------------------------------------- refused memory

struct SphereMemory : BalancedMemoryTest {};

// Refuses each allocation of one call in turn: the call either gives the
// answer of the unrefused run or fails (0) with the header untouched.
template <class Call>
void sweep_header(KsCountingMemory &mem, ks_surface *a, ks_surface *b, Call call, int crvs,
                  int pts)
{
    for (long k = 0;; ++k) {
        // The header is new in each round and is built before the refusal is armed, so the refused
        // allocation belongs to the tested call and results of earlier rounds cannot be counted.
        Header h(a, b);
        mem.fail_once(k);
        int err = 0;
        const int r = call(h.h, &err);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(count_crvs(h), crvs);
            EXPECT_EQ(count_pts(h), pts);
            break;
        }
        // A refusal need not make the call fail, but an answer of 1 then requires the full result.
        // A shorter list with answer 1 would look like a correct intersection to the caller.
        if (r == 1) {
            EXPECT_EQ(count_crvs(h), crvs) << k;
            EXPECT_EQ(count_pts(h), pts) << k;
        } else {
            // After a failure the lists must still be null, not merely empty, so that another
            // method can start on an unused header.
            EXPECT_EQ(h.crvs(), nullptr) << k;
            EXPECT_EQ(h.pts(), nullptr) << k;
        }
        ASSERT_LT(k, 100000);
    }
}

TEST_F(SphereMemory, SpherePlaneRefusedInTurn)
{
    const Sphere s{{0, 0, 0}, 1.0};
    // The half plane leads to one arc, the plane with its edge at x = 1 to a single touching
    // point. Together they send refusals through both the storing of curves and the storing of
    // points.
    const Plane half{{1.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5};
    const Plane edge{{2, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1};
    SurfacePtr S = make_sphere(s), H = make_plane(half), E = make_plane(edge);
    // The types are checked while memory is still granted, so an unsuitable fixture is reported as
    // such and not as a failed sweep.
    ASSERT_EQ(ks_get_srf_type(H.get()), KS_PLANE);
    ASSERT_EQ(ks_get_srf_type(E.get()), KS_PLANE);
    auto call = [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_sph_pln(h, 0, e); };
    sweep_header(mem, S.get(), H.get(), call, 1, 0);
    sweep_header(mem, S.get(), E.get(), call, 0, 1);
}

TEST_F(SphereMemory, SphereSphereAndCylinderRefusedInTurn)
{
    // With radius 1.5 the sphere cuts the unit cylinder in two circles at z = +-1.118. It meets B
    // in one circle, since the distance 1 lies between the radii's difference 0.5 and their sum
    // 2.5.
    const Sphere a{{0, 0, 0}, 1.5};
    SurfacePtr A = make_sphere(a), B = make_sphere({{1, 0, 0}, 1.0});
    const Cone cyl{{0, 0, -2}, {0, 0, 2}, 1, 1};
    SurfacePtr C = make_cone(cyl);
    ASSERT_EQ(ks_get_srf_type(C.get()), KS_CYLINDER);
    sweep_header(mem, A.get(), B.get(),
                 [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_sph_sph(h, e); }, 1, 0);
    sweep_header(mem, A.get(), C.get(),
                 [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_sph_cyl(h, 0, e); }, 2, 0);
}

TEST_F(SphereMemory, CircleHelpersRefusedInTurn)
{
    const double Z[3] = {0, 0, 0}, A[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    for (long k = 0;; ++k) {
        ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
        const double P[3] = {0, 1, 0}, Q[3] = {-1, 0, 0};
        ks_cpl_app_pt(list, P, 3);
        ks_cpl_app_pt(list, Q, 3);
        mem.fail_once(k);
        ks_curve *crv = ks_cir_kn_at_pts(Z, A, 1.0, S, 2 * kPi, list);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        // The curve does not depend on the list after the call, so the list can go first, which
        // also frees it on every way out of the loop.
        ks_db_cpl(&list);
        if (!refused) {
            ASSERT_NE(crv, nullptr);
            ks_db_crv(&crv);
            break;
        }
        EXPECT_EQ(crv, nullptr) << k;
        ks_db_crv(&crv);
        ASSERT_LT(k, 10000);
    }
    SurfacePtr Sph = make_sphere({{0, 0, 0}, 1.0});
    ASSERT_EQ(ks_get_srf_type(Sph.get()), KS_SPHERE);
    const double M[3] = {0, 0, 0.5};
    for (long k = 0;; ++k) {
        ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
        int err = 0;
        mem.fail_once(k);
        ks_x_cirsrf_knpl(Sph.get(), M, A, std::sqrt(0.75), KS_tol_machsqrt, list, &err);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        // The count is taken before the list is destroyed, since the checks come after the
        // clean-up.
        const int n = list->n;
        ks_db_cpl(&list);
        if (!refused) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(n, 4);
            break;
        }
        // Either an error is reported or all four crossings are present. A list with fewer points
        // and no error would silently lose breaks on the knot lines.
        EXPECT_TRUE(err != 0 || n == 4) << k;
        ASSERT_LT(k, 10000);
    }
}

TEST_F(SphereMemory, SpanTrimmingRefusedInTurn)
{
    const Sphere s{{0, 0, 0}, 1.0};
    const Plane pl{{1.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.5};
    SurfacePtr S = make_sphere(s), P = make_plane(pl);
    ASSERT_EQ(ks_get_srf_type(P.get()), KS_PLANE);
    const double Z[3] = {0, 0, 0}, A[3] = {0, 0, 1};
    const double top[3] = {0, 1, 0}, bottom[3] = {0, -1, 0};
    SplinePtr leaving(ks_bs_carc_ang(Z, A, 1.0, top, 0.0, kPi / 2, 3));
    // This arc turns 270 degrees from (0, -1, 0). The first 180 degrees lie over the plane and the
    // rest, with negative x, does not, so trimming has to cut it and keep one piece.
    SplinePtr kept(ks_bs_carc_ang(Z, A, 1.0, bottom, 0.0, 1.5 * kPi, 3));
    ASSERT_NE(leaving, nullptr);
    ASSERT_NE(kept, nullptr);
    struct Case {
        ks_spline *bs;
        int crvs, pts;
    } cases[] = {{leaving.get(), 0, 1}, {kept.get(), 1, 0}};
    // The same two splines serve all the rounds, so the trimming must neither change nor free its
    // input, also when it fails halfway.
    for (const Case &c : cases) {
        for (long k = 0;; ++k) {
            Header h(S.get(), P.get());
            int err = 0;
            mem.fail_once(k);
            ks_xss_bs_trim(h.h, c.bs, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(count_crvs(h), c.crvs);
                EXPECT_EQ(count_pts(h), c.pts);
                break;
            }
            // The trimming reports through err alone. With an error set the header must be unused,
            // and without one the result must be as complete as in the round without a refusal.
            if (err) {
                EXPECT_EQ(h.crvs(), nullptr) << k;
                EXPECT_EQ(h.pts(), nullptr) << k;
            } else {
                EXPECT_EQ(count_crvs(h), c.crvs) << k;
                EXPECT_EQ(count_pts(h), c.pts) << k;
            }
            ASSERT_LT(k, 100000);
        }
    }
}

} // namespace
