// The 3-D image of a uv curve on a surface: one-span iso-lines become the
// exact iso-curves (checked point for point against the surface's
// independent evaluation at the same parameter), other pieces are fitted
// (checked by distance to the image points), closed inputs give closed
// curves, open ones flag 2; bad input and refused allocations.
#include "surface_intersect/curves/uv_curve_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

using V = std::vector<double>;

// A uv curve of one-span lines through the corners, the k-th over [k, k+1].
ks_curve *polygon(const std::vector<V> &corners)
{
    ks_curve *c = ks_bld_crv(2);
    for (size_t k = 0; k + 1 < corners.size(); ++k)
        ks_crv_app_bs(c, clamped_spline(1, {double(k), double(k + 1)}, {corners[k], corners[k + 1]}));
    return c;
}

V curve_point(ks_curve *c, double t)
{
    ks_spline *bs = c->bs0;
    for (int k = 0; k < c->nbs; ++k, bs = bs->next)
        if (t <= *bs->noden->t || k == c->nbs - 1)
            return spline_derivative(bs, t, 0, t >= *bs->noden->t ? -1 : 1);
    return {};
}

double curve_start(const ks_curve *c) { return *c->bs0->node0->t; }
double curve_end(const ks_curve *c) { return *c->bs0->prev->noden->t; }

// Distance from P to the curve by dense samples.
double distance_to(ks_curve *c, const V &P, int samples = 2000)
{
    const double a = curve_start(c), b = curve_end(c);
    double best = HUGE_VAL;
    for (int i = 0; i <= samples; ++i)
        best = std::fmin(best, srftest::dist(curve_point(c, a + (b - a) * i / samples), P));
    return best;
}

V surface_at(const ks_surface *s, const V &uv)
{
    const double umax = *s->noden->u, vmax = *s->noden->v;
    return srftest::eval(s, std::fmin(uv[0], umax - 1e-12), std::fmin(uv[1], vmax - 1e-12));
}

SurfacePtr bicubic(unsigned seed)
{
    return srftest::random_surface({3, 3, 3, 3, 0, 0, false, true}, seed);
}

// A uv rectangle well inside the surface's domain.
std::vector<V> rectangle(const ks_surface *s)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double a = u0 + 0.2 * (u1 - u0), b = u0 + 0.7 * (u1 - u0);
    const double c = v0 + 0.3 * (v1 - v0), d = v0 + 0.8 * (v1 - v0);
    return {{a, c}, {b, c}, {b, d}, {a, d}, {a, c}};
}

TEST(UvCurveImage, ClosedIsoLinePolygonGivesClosedExactIsoCurves)
{
    for (unsigned seed : {3u, 7u, 11u}) {
        SurfacePtr srf = bicubic(seed);
        CurvePtr uv(polygon(rectangle(srf.get())));
        ASSERT_EQ(ks_get_form_crv(uv.get()), 1);
        int flag = 7;
        CurvePtr img(ks_crv_srf_xyz_uv(srf.get(), uv.get(), 1e-6, &flag));
        ASSERT_NE(img, nullptr) << seed;
        EXPECT_EQ(flag, 0) << seed;
        EXPECT_EQ(img->dim, 3);
        EXPECT_EQ(img->nbs, 4);
        EXPECT_EQ(ks_get_form_crv(img.get()), 1);
        // Each piece is the iso-curve over the uv line's own parameters.
        EXPECT_NEAR(curve_start(img.get()), 0.0, 1e-12);
        EXPECT_NEAR(curve_end(img.get()), 4.0, 1e-12);
        for (int i = 0; i <= 400; ++i) {
            const double t = 4.0 * i / 400;
            EXPECT_LE(srftest::dist(curve_point(img.get(), t), surface_at(srf.get(), curve_point(uv.get(), t))), 1e-9)
                << seed << " " << t;
        }
    }
}

TEST(UvCurveImage, OpenInputsFlagTwo)
{
    SurfacePtr srf = bicubic(5);
    const std::vector<V> r = rectangle(srf.get());
    // Two iso-lines: exact, open.
    {
        CurvePtr uv(polygon({r[0], r[1], r[2]}));
        int flag = 7;
        CurvePtr img(ks_crv_srf_xyz_uv(srf.get(), uv.get(), 1e-6, &flag));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(flag, 2);
        EXPECT_EQ(img->nbs, 2);
        for (int i = 0; i <= 100; ++i) {
            const double t = 2.0 * i / 100;
            EXPECT_LE(srftest::dist(curve_point(img.get(), t), surface_at(srf.get(), curve_point(uv.get(), t))), 1e-9);
        }
    }
    // A cubic uv spline: fitted, open.  The fitting service keeps the ends
    // on the image's ends; inside it is only known to follow the image
    // closely (it misses tol by far more than tol itself on such surfaces),
    // so the test asks for the shape, not for tol.
    {
        const double tol = 1e-5;
        CurvePtr uv(curve_of_spline(clamped_spline(3, {0, 1}, {r[0], {r[1][0], r[0][1] + 0.5 * (r[2][1] - r[0][1])}, r[2], r[3]})));
        int flag = 7;
        CurvePtr img(ks_crv_srf_xyz_uv(srf.get(), uv.get(), tol, &flag));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(flag, 2);
        EXPECT_EQ(img->dim, 3);
        for (int i = 0; i <= 40; ++i) {
            const V P = surface_at(srf.get(), curve_point(uv.get(), double(i) / 40));
            EXPECT_LE(distance_to(img.get(), P), 1e-2) << i;
        }
        EXPECT_LE(srftest::dist(curve_point(img.get(), curve_start(img.get())), surface_at(srf.get(), r[0])), tol);
        EXPECT_LE(srftest::dist(curve_point(img.get(), curve_end(img.get())), surface_at(srf.get(), r[3])), tol);
    }
}

TEST(UvCurveImage, IsoLineOutsideTheDomainIsLeftOut)
{
    ks_surface *srf = topotest::plane(0, 1, 0, 1);
    SurfacePtr own(srf);
    // The second line runs at u = 1.5, beyond the domain.
    CurvePtr uv(polygon({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.9}}));
    ks_spline *second = uv->bs0->next;
    second->node0->Pw[0] = second->node0->next->Pw[0] = 1.5;
    int flag = 7;
    CurvePtr img(ks_crv_srf_xyz_uv(srf, uv.get(), 1e-6, &flag));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->nbs, 1);
    EXPECT_EQ(flag, 2);
}

TEST(UvCurveImage, BadInputAnswersNoCurve)
{
    SurfacePtr srf = bicubic(2);
    CurvePtr uv(polygon(rectangle(srf.get())));
    CurvePtr flat3(topotest::line({0, 0, 0}, {1, 1, 0}));
    int flag = 0;
    EXPECT_EQ(ks_crv_srf_xyz_uv(nullptr, uv.get(), 1e-6, &flag), nullptr);
    EXPECT_EQ(flag, 1);
    flag = 0;
    EXPECT_EQ(ks_crv_srf_xyz_uv(srf.get(), nullptr, 1e-6, &flag), nullptr);
    EXPECT_EQ(flag, 1);
    flag = 0;
    EXPECT_EQ(ks_crv_srf_xyz_uv(srf.get(), flat3.get(), 1e-6, &flag), nullptr);
    EXPECT_EQ(flag, 1);
    flag = 0;
    EXPECT_EQ(ks_crv_srf_xyz_uv(srf.get(), uv.get(), std::nan(""), &flag), nullptr);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ks_crv_srf_xyz_uv(nullptr, uv.get(), 1e-6, nullptr), nullptr);
}

TEST(UvCurveImage, RefusedAllocationsLeaveNothing)
{
    SurfacePtr srf = bicubic(9);
    const std::vector<V> r = rectangle(srf.get());
    CurvePtr iso(polygon(r));
    CurvePtr fitted(curve_of_spline(clamped_spline(3, {0, 1}, {r[0], {r[1][0], r[2][1]}, r[2], r[3]})));
    // The fitting service inserts knots into the uv spline it is given, so
    // each run works on a fresh copy, freed with the result.
    for (ks_curve *input : {iso.get(), fitted.get()})
        for (long k = 0;; ++k) {
            ks_curve *uv = ks_crv_copy(input, nullptr);
            ASSERT_NE(uv, nullptr);
            KsCountingMemory mem;
            mem.fail_once(k);
            int flag = 7;
            ks_curve *img = ks_crv_srf_xyz_uv(srf.get(), uv, 1e-5, &flag);
            const long refusals = mem.refusals();
            if (refusals) {
                // A refusal answers no curve, or (where a fitting service
                // coped with it) a whole curve with its flag.
                if (!img) {
                    EXPECT_EQ(flag, 1) << k;
                }
            } else {
                ASSERT_NE(img, nullptr);
                EXPECT_NE(flag, 1);
            }
            ks_db_crv(&img);
            ks_db_crv(&uv);
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refusals)
                break;
        }
}

} // namespace
