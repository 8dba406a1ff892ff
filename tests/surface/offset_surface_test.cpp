// Offset surfaces: analytic offsets, the procedural offset and the
// approximated offset, each checked against the base point moved by d along
// the base's own unit normal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "curve/conics/circular_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "least_squares/revolution_fit.h"
#include "ks_test.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "query/iterations/foot_iteration.h"
#include "surface_construction/offset_surface.h"
#include "surface/control_net/surface_copy.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> expected(ks_surface *base, double u, double v, double d)
{
    double P[3], N[3];
    EXPECT_EQ(ks_eval_srf_0_n(u, v, base, P, N), 0);
    return {P[0] + d * N[0], P[1] + d * N[1], P[2] + d * N[2]};
}

std::vector<double> point(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

double gap(const std::vector<double> &a, const std::vector<double> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The domain of s sampled inside, away from the poles.
template <class F> void sample(ks_surface *s, F f)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    for (int i = 0; i <= 8; ++i)
        for (int j = 1; j < 8; ++j)
            f(u0 + (u1 - u0) * i / 8.0, v0 + (v1 - v0) * (j + 0.37) / 8.5);
}

// A bicubic free-form patch on [0, 1] x [0, 2] with two spans in u.
SurfacePtr freeform()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {i * 0.25, j * 0.6, 0.3 * std::sin(i + 2.0 * j) + 0.1 * i * j});
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 2, 2, 2}, pts);
}

// A cylinder of radius 2 about z, normals pointing away from the axis.
SurfacePtr cylinder2()
{
    SurfacePtr c = srftest::cylinder();
    for (ks_snode *r = c->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            n->Pw[0] *= 2;
            n->Pw[1] *= 2;
        }
    double P[3], N[3];
    ks_eval_srf_0_n(0.1, 0.5, c.get(), P, N);
    if (P[0] * N[0] + P[1] * N[1] < 0) {
        // Swap u and v roles would be heavier: mirror z instead, which turns
        // the normal round.
        for (ks_snode *r = c->node0; r; r = r->vnext)
            for (ks_snode *n = r; n; n = n->unext)
                n->Pw[2] = -n->Pw[2];
    }
    c->stype = KS_CYLINDER;
    return c;
}

struct OffsetSurface : BalancedMemoryTest {};

TEST_F(OffsetSurface, SphereOffsetsAreTheSphereOfRadiusRPlusD)
{
    for (double d : {0.5, -0.25, 2.0}) {
        SurfacePtr sph = anasrf::sphere();
        int err = -1;
        SurfacePtr a(ks_sph_off(sph.get(), d, &err));
        ASSERT_TRUE(a) << d;
        EXPECT_EQ(err, 0);
        SurfacePtr p(ks_srf_prc_off(sph.get(), d, 1));
        ASSERT_TRUE(p);
        SurfacePtr q(ks_srf_prc_off(sph.get(), d, 0));
        ASSERT_TRUE(q);
        EXPECT_NE(ks_sub_str_get(&q->sub, 38), nullptr);
        sample(sph.get(), [&](double u, double v) {
            const auto want = expected(sph.get(), u, v, d);
            EXPECT_LT(gap(point(a.get(), u, v), want), 1e-12) << d << " " << u << " " << v;
            EXPECT_LT(gap(point(p.get(), u, v), want), 1e-12) << d << " " << u << " " << v;
            EXPECT_LT(gap(point(q.get(), u, v), want), 1e-12) << d << " " << u << " " << v;
            // On the sphere of radius |1 + d orient|.
            const auto P = point(q.get(), u, v);
            const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
            EXPECT_NEAR(r, std::fabs(gap(want, {0, 0, 0})), 1e-12);
        });
    }
}

TEST_F(OffsetSurface, InwardSphereShrinksByD)
{
    SurfacePtr sph = anasrf::sphere();
    int err = 0;
    auto *pro = static_cast<ks_pro_sph *>((ks_get_srf_type(sph.get()), ks_get_srf_pro(sph.get(), &err)));
    ASSERT_TRUE(pro);
    const int orient = pro->orient;
    SurfacePtr a(ks_sph_off(sph.get(), 0.5, &err));
    ASSERT_TRUE(a);
    const auto P = point(a.get(), 0.3, 0.4);
    EXPECT_NEAR(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]), 1 + 0.5 * orient, 1e-12);
    // An offset that would shrink the radius to nothing answers null.
    EXPECT_EQ(ks_sph_off(sph.get(), -1.0 * orient, &err), nullptr);
}

TEST_F(OffsetSurface, CylinderOffsetToZeroRadiusIsNull)
{
    SurfacePtr cyl = cylinder2();
    ASSERT_EQ(ks_get_srf_type(cyl.get()), KS_CYLINDER);
    int err = -1;
    auto *pro = static_cast<ks_pro_cyl *>(ks_get_srf_pro(cyl.get(), &err));
    ASSERT_TRUE(pro);
    ASSERT_EQ(pro->orient, 1);
    EXPECT_NEAR(pro->radius, 2, 1e-12);
    EXPECT_EQ(ks_cyl_off(cyl.get(), -2.0, &err), nullptr);
    EXPECT_EQ(err, 0);
    // The procedural path takes over.
    SurfacePtr p(ks_srf_prc_off(cyl.get(), -2.0, 1));
    ASSERT_TRUE(p);
    EXPECT_NE(ks_sub_str_get(&p->sub, 38), nullptr);
    // A workable offset is the cylinder of radius 2 + d.
    SurfacePtr c(ks_cyl_off(cyl.get(), 0.5, &err));
    ASSERT_TRUE(c);
    sample(cyl.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(c.get(), u, v), expected(cyl.get(), u, v, 0.5)), 1e-12);
    });
}

TEST_F(OffsetSurface, PlaneMovesEveryControlPointAlongTheNormal)
{
    SurfacePtr pl = anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 1, 1});
    int err = -1;
    ASSERT_EQ(ks_get_srf_type(pl.get()), KS_PLANE);
    auto *pro = static_cast<ks_pro_pln *>(ks_get_srf_pro(pl.get(), &err));
    ASSERT_TRUE(pro);
    SurfacePtr o(ks_pln_off(pl.get(), 0.75, &err));
    ASSERT_TRUE(o);
    const auto a = srftest::points(pl.get()), b = srftest::points(o.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(b[i + k], a[i + k] + 0.75 * pro->N[k], 1e-14);
    // The record's normal is the surface's own.
    sample(pl.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(o.get(), u, v), expected(pl.get(), u, v, 0.75)), 1e-12);
    });
    // The source is left alone.
    EXPECT_EQ(srftest::points(pl.get()), a);
}

TEST_F(OffsetSurface, TorusAndConeOffsetsFollowTheNormal)
{
    {
        SurfacePtr tor = anasrf::torus(3, 1);
        int err = -1;
        SurfacePtr o(ks_tor_off(tor.get(), 0.3, &err));
        ASSERT_TRUE(o);
        sample(tor.get(), [&](double u, double v) {
            EXPECT_LT(gap(point(o.get(), u, v), expected(tor.get(), u, v, 0.3)), 1e-10);
        });
    }
    {
        SurfacePtr cne = anasrf::cone(2, 1);
        int err = -1;
        ASSERT_EQ(ks_get_srf_type(cne.get()), KS_CONE);
        SurfacePtr o(ks_cne_off(cne.get(), 0.2, &err));
        ASSERT_TRUE(o);
        // The offset cone is parallel to the base at distance |d|: the
        // point moved along the normal lies on it.
        SurfacePtr p(ks_srf_prc_off(cne.get(), 0.2, 0));
        ASSERT_TRUE(p);
        sample(cne.get(), [&](double u, double v) {
            const auto want = expected(cne.get(), u, v, 0.2);
            EXPECT_LT(gap(point(p.get(), u, v), want), 1e-12);
        });
    }
}

TEST_F(OffsetSurface, ProceduralOffsetEvaluatesExactlyWithDerivatives)
{
    SurfacePtr base = freeform();
    const double d = 0.3;
    SurfacePtr off(ks_srf_prc_off(base.get(), d, 1));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->mu, 1);
    EXPECT_EQ(off->mv, 1);
    EXPECT_EQ(off->nu, 2);
    EXPECT_EQ(off->nv, 1);
    sample(base.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(off.get(), u, v), expected(base.get(), u, v, d)), 1e-12);
        // First partials against central differences of the exact offset.
        double P[3], Su[3], Sv[3];
        double *out[3] = {P, Su, Sv};
        // Kernel order for (1, 1): P, Su, Sv.
        ASSERT_EQ(ks_eval_srf_off(u, v, 1, 1, off.get(), out), 1);
        const double h = 1e-6;
        const auto pu = expected(base.get(), u + h, v, d), mu = expected(base.get(), u - h, v, d);
        const auto pv = expected(base.get(), u, v + h, d), mv = expected(base.get(), u, v - h, d);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(Su[k], (pu[k] - mu[k]) / (2 * h), 1e-6);
            EXPECT_NEAR(Sv[k], (pv[k] - mv[k]) / (2 * h), 1e-6);
        }
    });
    double X[3];
    double *out[16] = {X};
    EXPECT_EQ(ks_eval_srf_off(0.5, 0.5, 4, 0, off.get(), out), 0);
}

TEST_F(OffsetSurface, ProceduralOffsetOutlivesItsBase)
{
    ks_surface *base = freeform().release();
    SurfacePtr off(ks_srf_prc_off(base, -0.2, 0));
    ASSERT_TRUE(off);
    std::vector<std::vector<double>> before;
    sample(base, [&](double u, double v) { before.push_back(point(off.get(), u, v)); });
    ks_db_srf(&base);
    // Evaluating after the base is gone reads only the offset's own data.
    size_t i = 0;
    sample(off.get(), [&](double, double) {});
    SurfacePtr ref = freeform();
    sample(ref.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(off.get(), u, v), before[i++]), 1e-15);
    });
    // A copy shares the data and outlives the original too.
    SurfacePtr copy(ks_srf_copy(off.get(), nullptr));
    ASSERT_TRUE(copy);
    off.reset();
    i = 0;
    sample(ref.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(copy.get(), u, v), before[i++]), 1e-15);
    });
}

TEST_F(OffsetSurface, ApproximatedOffset)
{
    SurfacePtr base = freeform();
    const double d = 0.15, tol = 1e-4;
    int err = -1;
    SurfacePtr o(ks_srf_offset(base.get(), d, tol, 8, &err));
    ASSERT_TRUE(o);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_sub_str_get(&o->sub, 38), nullptr);
    sample(base.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(o.get(), u, v), expected(base.get(), u, v, d)), 10 * tol);
    });
    // Analytic input gives the analytic offset.
    SurfacePtr sph = anasrf::sphere();
    SurfacePtr s(ks_srf_offset(sph.get(), 0.5, tol, 1, &err));
    ASSERT_TRUE(s);
    sample(sph.get(), [&](double u, double v) {
        EXPECT_LT(gap(point(s.get(), u, v), expected(sph.get(), u, v, 0.5)), 1e-12);
    });
}

TEST_F(OffsetSurface, ProceduralOffsetAtAPoleUsesTheLimitNormal)
{
    SurfacePtr sph = anasrf::sphere();
    int err = 0;
    ks_get_srf_type(sph.get());
    auto *pro = static_cast<ks_pro_sph *>(ks_get_srf_pro(sph.get(), &err));
    ASSERT_TRUE(pro);
    const double d = 0.5, r = 1 + d * pro->orient;
    SurfacePtr q(ks_srf_prc_off(sph.get(), d, 0));
    ASSERT_TRUE(q);
    for (double v : {0.0, 1.0})
        for (double u : {0.0, 0.3, 0.8}) {
            double P[3], Su[3], Sv[3];
            double *out[3] = {P, Su, Sv};
            EXPECT_EQ(ks_eval_srf_off(u, v, 1, 1, q.get(), out), 1) << u << " " << v;
            for (double x : P)
                EXPECT_TRUE(std::isfinite(x));
            // The poles of the sphere of radius r on the z axis.
            EXPECT_NEAR(std::fabs(P[2]), r, 1e-9) << u << " " << v;
            EXPECT_NEAR(std::hypot(P[0], P[1]), 0, 1e-9) << u << " " << v;
        }
}

TEST_F(OffsetSurface, CollapsedSideIsCutAndExtendedBack)
{
    // A bicubic patch whose v = vmin row collapses into one point.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double s = j / 3.0;
            pts.insert(pts.end(), {s * (i - 1.5), s * 2.0 + 0.1 * i * s, 0.2 * s * s * i});
        }
    SurfacePtr base = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    base->polev = 1;
    int err = -1;
    const double d = 0.1, tol = 1e-4;
    SurfacePtr o(ks_srf_offset(base.get(), d, tol, 8, &err));
    ASSERT_TRUE(o);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(*o->node0->v, 0.0);
    EXPECT_DOUBLE_EQ(*o->noden->v, 1.0);
    EXPECT_DOUBLE_EQ(*o->node0->u, 0.0);
    EXPECT_DOUBLE_EQ(*o->noden->u, 1.0);
    // Where the exact offset was interpolated (beyond the cut at v = 0.1).
    for (int i = 0; i <= 6; ++i)
        for (double v : {0.15, 0.4, 0.7, 0.95}) {
            const double u = i / 6.0;
            EXPECT_LT(gap(point(o.get(), u, v), expected(base.get(), u, v, d)), 10 * tol)
                << u << " " << v;
        }
}

TEST_F(OffsetSurface, BoxesHoldTheExactOffset)
{
    SurfacePtr base = freeform();
    const double d = -0.4;
    SurfacePtr off(ks_srf_prc_off(base.get(), d, 0));
    ASSERT_TRUE(off);
    double mn[3], mx[3];
    ks_mmbox box{mn, mx};
    auto inside = [&](const std::vector<double> &P) {
        for (int k = 0; k < 3; ++k)
            if (P[k] < mn[k] - 1e-12 || P[k] > mx[k] + 1e-12)
                return false;
        return true;
    };
    ASSERT_EQ(ks_srf_box_off(off.get(), 0, &box), 0);
    sample(base.get(), [&](double u, double v) {
        EXPECT_TRUE(inside(expected(base.get(), u, v, d))) << u << " " << v;
    });
    // Each span's box holds the offset over that span.
    for (double uc : {0.25, 0.75}) {
        ks_find_snode(uc, 1.0, off.get());
        ASSERT_EQ(ks_srf_box_off(off.get(), 1, &box), 0);
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const double u = uc - 0.25 + 0.5 * i / 6, v = 2.0 * j / 6;
                EXPECT_TRUE(inside(expected(base.get(), u, v, d))) << u << " " << v;
            }
    }
    // Without offset data: 1.
    EXPECT_EQ(ks_srf_box_off(base.get(), 0, &box), 1);
}

// Mode <= 0 fits the offset by least squares.  The fit measures itself on
// a grid of (spans x degree + 1) samples per direction and stops once that
// grid is within the tolerance, so between its samples the true deviation
// may exceed the tolerance somewhat: over a 20 x 20 grid of this base it
// reaches about 1.27 tol.  Checked here: a non-rational surface whose
// deviation from the exact offset P + d N stays within 1.5 tol at those 400
// samples, and within tol over most of them.
TEST_F(OffsetSurface, LeastSquaresModeFitsTheOffsetWithinTolerance)
{
    SurfacePtr base = freeform();
    const double d = 0.1, tol = 1e-3;
    for (int mode : {0, -1}) {
        int err = -1;
        SurfacePtr o(ks_srf_offset(base.get(), d, tol, mode, &err));
        ASSERT_TRUE(o) << mode;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(o->ratu, 0);
        EXPECT_EQ(o->ratv, 0);
        EXPECT_EQ(ks_check(o.get()), 0);
        double worst = 0;
        int within = 0;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                const double u = i / 19.0, v = 2.0 * j / 19.0;
                const auto want = expected(base.get(), u, v, d);
                double uu = u, vv = v;
                ks_pt_nrm_srf_it2(o.get(), want.data(), &uu, &vv, nullptr);
                const auto got = point(o.get(), uu, vv);
                worst = std::max(worst, gap(got, want));
                within += gap(got, want) < tol ? 1 : 0;
            }
        EXPECT_LT(worst, 1.5 * tol) << mode;
        EXPECT_GE(within, 390) << mode;
    }
}

TEST_F(OffsetSurface, RefusesNonFiniteDistancesAndTolerances)
{
    SurfacePtr base = freeform();
    SurfacePtr sph = anasrf::sphere();
    int err = 0;
    EXPECT_EQ(ks_srf_prc_off(base.get(), kNan, 0), nullptr);
    EXPECT_EQ(ks_srf_prc_off(sph.get(), INFINITY, 1), nullptr);
    EXPECT_EQ(ks_sph_off(sph.get(), kNan, &err), nullptr);
    EXPECT_EQ(ks_srf_offset(base.get(), kNan, 1e-3, 1, &err), nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_offset(base.get(), 0.1, kNan, 1, &err), nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_offset(nullptr, 0.1, 1e-3, 1, &err), nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_prc_off(nullptr, 0.1, 1), nullptr);
    // Another type answers null from the analytic offsets.
    EXPECT_EQ(ks_cyl_off(sph.get(), 0.1, &err), nullptr);
    EXPECT_EQ(ks_pln_off(base.get(), 0.1, &err), nullptr);
}

TEST_F(OffsetSurface, DistinctKnotChains)
{
    // Degree 1 in u with knots 0, 0, 1, 1, 2: an empty span at each double
    // knot.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 0, 1, 1, 2}, {0, 3},
                                    std::vector<double>(5 * 2 * 3, 0.0));
    ks_cpoint *u = ks_cpts_u_kn(s.get());
    std::vector<double> got;
    for (ks_cpoint *c = u; c; c = c->next)
        got.push_back(c->P[0]);
    EXPECT_EQ(got, (std::vector<double>{0, 1, 2}));
    ks_db_cpts(&u, 1);
    ks_cpoint *v = ks_cpts_v_kn(s.get());
    got.clear();
    for (ks_cpoint *c = v; c; c = c->next)
        got.push_back(c->P[0]);
    EXPECT_EQ(got, (std::vector<double>{0, 3}));
    ks_db_cpts(&v, 1);
}

TEST_F(OffsetSurface, RefusedAllocationsInTurnLeaveNothing)
{
    SurfacePtr base = freeform();
    SurfacePtr sph = anasrf::sphere();
    ks_get_srf_type(sph.get()); // property record made outside the count
    struct Op {
        const char *name;
        ks_surface *(*run)(ks_surface *, ks_surface *);
    };
    const Op ops[] = {
        {"prc_off", [](ks_surface *b, ks_surface *) { return ks_srf_prc_off(b, 0.2, 0); }},
        {"sph_off", [](ks_surface *, ks_surface *s) {
             int e = 0;
             return ks_sph_off(s, 0.2, &e);
         }},
        {"offset", [](ks_surface *b, ks_surface *) {
             int e = 0;
             return ks_srf_offset(b, 0.2, 1e-2, 2, &e);
         }},
    };
    for (const Op &op : ops) {
        bool done = false;
        for (long k = 0; k < 20000 && !done; ++k) {
            const size_t before = mem.live();
            mem.fail_once(k);
            ks_surface *r = op.run(base.get(), sph.get());
            if (mem.refusals() == 0) {
                ASSERT_TRUE(r) << op.name;
                done = true;
            } else if (r) {
                // A refusal absorbed by a lower layer's fallback (caches
                // that are only an acceleration) must still give the
                // whole, correct surface.
                mem.fail_once(-1);
                ks_surface *whole = op.run(base.get(), sph.get());
                ASSERT_TRUE(whole);
                EXPECT_EQ(r->nu, whole->nu) << op.name << " " << k;
                EXPECT_EQ(r->nv, whole->nv) << op.name << " " << k;
                sample(whole, [&](double u, double v) {
                    EXPECT_LT(gap(point(r, u, v), point(whole, u, v)), 1e-12)
                        << op.name << " " << k;
                });
                ks_db_srf(&whole);
            }
            if (r)
                ks_db_srf(&r);
            EXPECT_EQ(mem.live(), before) << op.name << " " << k;
        }
        EXPECT_TRUE(done) << op.name;
    }
    mem.fail_once(-1);
}

// The exact offset of a plane and of a sphere made afresh, so that the
// call also builds their property records, with each allocation refused in
// turn: no offset, or the very analytic offset the call makes with all its
// memory (never the procedural offset in its place).
TEST_F(OffsetSurface, ARefusedAllocationNeverTradesTheExactOffsetForAnother)
{
    struct Base {
        const char *name;
        SurfacePtr (*make)();
    };
    const Base bases[] = {
        {"plane", [] {
             const double P0[3] = {0, 0, 1}, P1[3] = {2, 0, 1}, P2[3] = {0, 3, 1};
             return SurfacePtr(ks_srf_pln(P0, P1, P2));
         }},
        {"sphere", anasrf::sphere},
    };
    for (const Base &b : bases) {
        SurfacePtr whole;
        {
            SurfacePtr s = b.make();
            whole.reset(ks_srf_prc_off(s.get(), 0.2, 1));
        }
        ASSERT_NE(whole, nullptr) << b.name;
        ASSERT_EQ(ks_q_srf_prc(whole.get()), 0) << b.name << ": the analytic offset";
        bool refused = true;
        for (long k = 0; refused; ++k) {
            const size_t before = mem.live();
            SurfacePtr s = b.make();
            mem.fail_once(k);
            SurfacePtr r(ks_srf_prc_off(s.get(), 0.2, 1));
            refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (r) {
                EXPECT_EQ(ks_q_srf_prc(r.get()), 0) << b.name << " " << k;
                EXPECT_EQ(r->stype, whole->stype) << b.name << " " << k;
                sample(whole.get(), [&](double u, double v) {
                    EXPECT_LT(gap(point(r.get(), u, v), point(whole.get(), u, v)), 1e-12)
                        << b.name << " " << k;
                });
            } else {
                EXPECT_TRUE(refused) << b.name << " " << k;
            }
            r.reset();
            s.reset();
            EXPECT_EQ(mem.live(), before) << b.name << " " << k;
        }
    }
}

} // namespace

namespace {

// The surface of revolution about z of the profile through the given points
// (two: a line; three: a circular arc), full or between the angles a0 and
// a1, as a file reader or a host's own revolve builds it: typed only as a
// surface of revolution.
SurfacePtr revolved(std::vector<std::array<double, 3>> pts, double a0 = 0.0, double a1 = 0.0)
{
    ks_spline *profile = nullptr;
    int e = 0;
    if (pts.size() == 2)
        profile = ks_bs_line_2pt(pts[0].data(), pts[1].data(), 3);
    else
        profile = ks_bs_carc_3pt(pts[0].data(), pts[1].data(), pts[2].data(), 3, &e);
    if (!profile)
        return nullptr;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    ks_surface *s = a1 != a0 ? ks_srf_rev_seg_fit(profile, O, Z, a0, a1, 0, 0.0, &e)
                             : ks_srf_rev_fit(profile, O, Z, 0, 0.0, &e);
    ks_db_bs(&profile);
    return SurfacePtr(s);
}

} // namespace

// A surface of revolution of a line or an arc is a cylinder, cone, sphere
// or torus without carrying that type.  Its offset is the quadric's exact
// one, the base point moved by d along the base's normal at the same
// parameters, not a fit within tol; a skew line's hyperboloid is no
// quadric of these and is fitted within tol.
TEST_F(OffsetSurface, UntypedSurfacesOfRevolutionOffsetExactly)
{
    const double s60 = 2.0 * std::sin(M_PI / 3);
    struct Case {
        const char *name;
        std::vector<std::array<double, 3>> profile;
        double a0, a1, d;
    };
    const Case cases[] = {
        {"cylinder", {{{2, 0, 0}, {2, 0, 3}}}, 0, 0, 0.5},
        {"cylinder part, inwards", {{{2, 0, 0}, {2, 0, 3}}}, 0.3, 2.0, -0.7},
        {"cone", {{{1, 0, 0}, {2, 0, 3}}}, 0, 0, 0.25},
        {"cone part", {{{2, 0, 0}, {1, 0, 3}}}, -1.0, 1.5, -0.4},
        {"sphere zone", {{{1, 0, -s60}, {2, 0, 0}, {1, 0, s60}}}, 0, 0, 0.3},
        {"torus part", {{{3, 0, -1}, {4, 0, 0}, {3, 0, 1}}}, 0.0, 2.5, 0.2},
    };
    for (const Case &c : cases) {
        SurfacePtr base = revolved(c.profile, c.a0, c.a1);
        ASSERT_TRUE(base) << c.name;
        ASSERT_NE(base->stype, KS_CYLINDER) << c.name;
        ASSERT_NE(base->stype, KS_CONE) << c.name;
        int err = -1;
        SurfacePtr o(ks_srf_offset(base.get(), c.d, 1e-3, 0, &err));
        ASSERT_TRUE(o) << c.name;
        EXPECT_EQ(err, 0) << c.name;
        EXPECT_EQ(ks_check(o.get()), 0) << c.name;
        sample(base.get(), [&](double u, double v) {
            EXPECT_LT(gap(point(o.get(), u, v), expected(base.get(), u, v, c.d)), 1e-9)
                << c.name << " at " << u << ", " << v;
        });
    }
    // The line from (2, -1, 0) to (2, 1, 3) misses the axis: a hyperboloid.
    SurfacePtr hyp = revolved({{{2, -1, 0}, {2, 1, 3}}});
    ASSERT_TRUE(hyp);
    int err = -1;
    const double tol = 1e-3;
    SurfacePtr o(ks_srf_offset(hyp.get(), 0.3, tol, 0, &err));
    ASSERT_TRUE(o);
    double worst = 0;
    sample(hyp.get(), [&](double u, double v) {
        const auto want = expected(hyp.get(), u, v, 0.3);
        double uu = u, vv = v;
        ks_pt_nrm_srf_it2(o.get(), want.data(), &uu, &vv, nullptr);
        worst = std::max(worst, gap(point(o.get(), uu, vv), want));
    });
    EXPECT_LT(worst, 1.5 * tol);
}

// With each allocation of the offset of an untyped cone refused in turn:
// no offset (err -2 or the fit's own failure), never a fitted surface in
// place of the exact one.
TEST_F(OffsetSurface, RefusedMemoryNeverTradesTheRecognisedOffsetForAFit)
{
    SurfacePtr base = revolved({{{1, 0, 0}, {2, 0, 3}}});
    ASSERT_TRUE(base);
    int err = 0;
    SurfacePtr whole(ks_srf_offset(base.get(), 0.25, 1e-3, 0, &err));
    ASSERT_TRUE(whole);
    bool refused = true;
    for (long k = 0; refused; ++k) {
        const size_t before = mem.live();
        mem.fail_once(k);
        ks_surface *r = ks_srf_offset(base.get(), 0.25, 1e-3, 0, &err);
        refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (r) {
            EXPECT_EQ(r->nu, whole->nu) << k;
            EXPECT_EQ(r->nv, whole->nv) << k;
            sample(whole.get(), [&](double u, double v) {
                EXPECT_LT(gap(point(r, u, v), point(whole.get(), u, v)), 1e-12) << k;
            });
            ks_db_srf(&r);
        } else {
            EXPECT_TRUE(refused) << k;
            EXPECT_NE(err, 0) << k;
        }
        EXPECT_EQ(mem.live(), before) << k;
    }
}
