// Task-level surface skeletons and refits.  Knot structures are checked
// against the values worked out by hand, shapes against the input surface
// sampled densely with an independent de Boor evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/surface_edit/surface_refits.h"

namespace {

using SurfaceRefits = BalancedMemoryTest;


void expect_knots(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-14) << what << " " << i;
}

// A bicubic height field over [0, 1]^2 with 2 x 2 spans.
SurfacePtr height_field()
{
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {i / 4.0, j / 4.0, 0.2 * std::sin(1.3 * i) * std::cos(0.9 * j)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}, pts);
}

// A bicubic patch whose v-min row is collapsed to the apex (0, 0, 1).
SurfacePtr apex_patch()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {(i / 3.0 - 0.5) * j / 3.0, j / 3.0, 1.0 - j / 3.0 + 0.05 * i * j / 9.0});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    s->polev = 1;
    return s;
}

// Largest distance between a and b over a dense grid of their common
// domain [u0, u1] x [v0, v1] (b's parameters mapped linearly from a's).
double deviation(const ks_surface *a, const ks_surface *b)
{
    const double au0 = *a->node0->u, au1 = *a->noden->u, av0 = *a->node0->v, av1 = *a->noden->v;
    const double bu0 = *b->node0->u, bu1 = *b->noden->u, bv0 = *b->node0->v, bv1 = *b->noden->v;
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double s = 0.001 + 0.998 * i / 20.0, t = 0.001 + 0.998 * j / 20.0;
            worst = std::fmax(worst, srftest::dist(srftest::eval(a, au0 + s * (au1 - au0), av0 + t * (av1 - av0)),
                                                   srftest::eval(b, bu0 + s * (bu1 - bu0), bv0 + t * (bv1 - bv0))));
        }
    return worst;
}

// Largest distance from points of a (a dense grid) to the surface b, each
// found by a grid search over b refined around its best point.
double gap(const ks_surface *a, const ks_surface *b)
{
    const double au0 = *a->node0->u, au1 = *a->noden->u, av0 = *a->node0->v, av1 = *a->noden->v;
    const double bu0 = *b->node0->u, bu1 = *b->noden->u, bv0 = *b->node0->v, bv1 = *b->noden->v;
    auto at = [&](double u, double v) {
        u = std::fmin(std::fmax(u, bu0 + 1e-9), bu1 - 1e-9);
        v = std::fmin(std::fmax(v, bv0 + 1e-9), bv1 - 1e-9);
        return srftest::eval(b, u, v);
    };
    double worst = 0.0;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            const auto P = srftest::eval(a, au0 + (au1 - au0) * (0.001 + 0.998 * i / 6),
                                         av0 + (av1 - av0) * (0.001 + 0.998 * j / 6));
            double best = 1e300, bu = bu0, bv = bv0, hu = (bu1 - bu0) / 10, hv = (bv1 - bv0) / 10;
            for (int k = 0; k <= 10; ++k)
                for (int l = 0; l <= 10; ++l) {
                    const double d = srftest::dist(P, at(bu0 + k * hu, bv0 + l * hv));
                    if (d < best)
                        best = d, bu = bu0 + k * hu, bv = bv0 + l * hv;
                }
            for (int level = 0; level < 10; ++level) {
                const double cu = bu, cv = bv;
                for (int k = -2; k <= 2; ++k)
                    for (int l = -2; l <= 2; ++l) {
                        const double d = srftest::dist(P, at(cu + k * hu / 2, cv + l * hv / 2));
                        if (d < best)
                            best = d, bu = cu + k * hu / 2, bv = cv + l * hv / 2;
                    }
                hu /= 2;
                hv /= 2;
            }
            worst = std::fmax(worst, best);
        }
    return worst;
}

void free_ob(void *o)
{
    ks_ob *x = o;
    if (x)
        ks_delete(&x);
}

TEST_F(SurfaceRefits, SplineWithSimpleKnotsDropsMultiplicities)
{
    struct Case {
        int dim, m, rat;
        std::vector<double> knots;
        std::vector<double> want;
    } cases[] = {
        // Interior knot 1 doubled: one empty span dropped.
        {3, 3, 0, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 2, 2, 2}},
        // A rational quadratic with a triple interior knot and a simple one.
        {2, 2, 1, {0, 0, 0.5, 0.5, 0.5, 0.7, 1, 1}, {0, 0, 0.5, 0.7, 1, 1}},
    };
    for (const Case &c : cases) {
        const int n = static_cast<int>(c.knots.size()) - 2 * c.m + 1;
        std::vector<double> pts;
        for (int i = 0; i < n + c.m; ++i)
            for (int e = 0; e < c.dim + (c.rat ? 1 : 0); ++e)
                pts.push_back(e < c.dim ? i + 0.1 * e : 1.0);
        ks_spline *bs = make_spline(c.dim, c.m, c.rat, 0, c.knots, pts);
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_buildSplineWithSimpleKnots(bs, &out), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->dim, c.dim);
        EXPECT_EQ(out->m, c.m);
        EXPECT_EQ(out->rat, c.rat);
        EXPECT_EQ(out->n, static_cast<int>(c.want.size()) - 2 * c.m + 1);
        expect_knots(spline_knots(out), c.want, "simple knots");
        expect_knots(spline_knots(bs), c.knots, "input kept");
        free_ob(out);
        free_ob(bs);
    }
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_buildSplineWithSimpleKnots(nullptr, &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SurfaceRefits, SkeletonsCarryTheKnotStructure)
{
    ks_surface *u = nullptr;
    EXPECT_EQ(KSI_buildUniformSurface(3, 2, 2, 1, 0, 0, &u), 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dim, 3);
    EXPECT_EQ(u->ratu + u->ratv, 0);
    expect_knots(srftest::u_knots(u), {0, 0, 1, 2, 3, 3}, "uniform u");
    expect_knots(srftest::v_knots(u), {0, 1, 2}, "uniform v");
    free_ob(u);

    // Non-rational skeleton of a surface with a doubled interior u knot,
    // with its own knot values and uniformly spread.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0, 1.0 + 0.1 * i});
    SurfacePtr s = srftest::surface(3, 2, 2, {2, 2, 3, 3, 5, 5}, {0, 0, 1, 1}, pts, 1, 0);
    struct Case {
        int uniform;
        std::vector<double> u, v;
    } cases[] = {{0, {2, 2, 3, 5, 5}, {0, 0, 1, 1}}, {1, {2, 2, 3.5, 5, 5}, {0, 0, 1, 1}}};
    for (const Case &c : cases) {
        ks_surface *nr = nullptr;
        EXPECT_EQ(KSI_buildNonRationalSurface(s.get(), c.uniform, &nr), 0);
        ASSERT_NE(nr, nullptr);
        EXPECT_EQ(nr->ratu + nr->ratv, 0);
        EXPECT_EQ(nr->nu, 2);
        EXPECT_EQ(nr->nv, 1);
        expect_knots(srftest::u_knots(nr), c.u, "non-rational u");
        expect_knots(srftest::v_knots(nr), c.v, "non-rational v");
        free_ob(nr);
    }
}

TEST_F(SurfaceRefits, SurfaceToMatchIsABezierPatchForOnePatch)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * j)});
    SurfacePtr one = srftest::surface(3, 3, 3, {2, 2, 2, 5, 5, 5}, {0, 0, 0, 1, 1, 1}, pts);
    one->polev = 2;
    ks_surface *m = nullptr;
    EXPECT_EQ(KSI_buildSurfaceToMatch(one.get(), &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nu, 1);
    EXPECT_EQ(m->nv, 1);
    EXPECT_EQ(m->mu, 3);
    EXPECT_EQ(m->mv, 3);
    EXPECT_EQ(m->polev, 2);
    expect_knots(srftest::u_knots(m), {2, 2, 2, 5, 5, 5}, "patch u");
    expect_knots(srftest::v_knots(m), {0, 0, 0, 1, 1, 1}, "patch v");
    free_ob(m);

    SurfacePtr h = height_field();
    EXPECT_EQ(KSI_buildSurfaceToMatch(h.get(), &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nu, 2);
    EXPECT_EQ(m->nv, 2);
    expect_knots(srftest::u_knots(m), srftest::u_knots(h.get()), "knots copied u");
    expect_knots(srftest::v_knots(m), srftest::v_knots(h.get()), "knots copied v");
    free_ob(m);
}

TEST_F(SurfaceRefits, ForcedUniformKnotsKeepThePoints)
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i * 1.5, double(j), 0.3 * i});
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 0.1, 0.5, 1}, {0, 1}, pts);
    struct Case {
        int in_u, in_v;
        std::vector<double> u;
    } cases[] = {{1, 0, {0, 1.0 / 3, 2.0 / 3, 1}}, {0, 1, {0, 0.1, 0.5, 1}}, {1, 1, {0, 1.0 / 3, 2.0 / 3, 1}}};
    for (const Case &c : cases) {
        ks_surface *out = nullptr;
        EXPECT_EQ(KSI_forceUniformSurface(s.get(), c.in_u, c.in_v, &out), 0);
        ASSERT_NE(out, nullptr);
        expect_knots(srftest::u_knots(out), c.u, "respaced u");
        expect_knots(srftest::v_knots(out), {0, 1}, "v");
        EXPECT_EQ(srftest::points(out), pts);
        expect_knots(srftest::u_knots(s.get()), {0, 0.1, 0.5, 1}, "input kept");
        free_ob(out);
    }
}

TEST_F(SurfaceRefits, KnotRemovalKeepsTheShapeWithinTolerance)
{
    // A bilinear plane with needless interior knots: all go.
    SurfacePtr g = srftest::unit_grid(4, 3, 0.0, 0.0, 0.0, 0.25);
    for (int dir = 0; dir < 3; ++dir) {
        ks_surface *out = nullptr;
        ASSERT_EQ(KSI_refitSurfaceReduce(g.get(), dir, 1e-6, &out), 0);
        EXPECT_EQ(out->nu, dir == 1 ? 4 : 1) << dir;
        EXPECT_EQ(out->nv, dir == 0 ? 3 : 1) << dir;
        EXPECT_LT(deviation(g.get(), out), 1e-9);
        EXPECT_EQ(g->nu, 4);
        free_ob(out);
    }
    ks_surface *out = nullptr;
    EXPECT_EQ(KSI_refitSurfaceReduce(g.get(), 0, NAN, &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SurfaceRefits, SampledRefitsStayWithinTolerance)
{
    SurfacePtr h = height_field();
    const double tol = 0.001;
    ks_surface *out = nullptr;
    ASSERT_EQ(KSI_refitSurfaceToTolerance(h.get(), tol, &out), 0);
    EXPECT_LT(gap(h.get(), out), 2 * tol);
    free_ob(out);

    for (int uniform = 0; uniform < 2; ++uniform)
        for (int corners = 0; corners < 2; ++corners) {
            out = nullptr;
            ASSERT_EQ(KSI_refitSurfaceNonRational(h.get(), tol, uniform, corners, &out), 0);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->ratu + out->ratv, 0);
            EXPECT_LT(deviation(h.get(), out), 2 * tol) << uniform << corners;
            free_ob(out);
        }

    // Matched to a template's structure and domain: same knots, shape kept.
    ks_surface *t = nullptr;
    KSI_buildUniformSurface(2, 2, 3, 3, 0, 0, &t);
    SurfacePtr templ(t);
    out = nullptr;
    ASSERT_EQ(KSI_refitSurfaceMatch(h.get(), templ.get(), tol, &out), 0);
    ASSERT_NE(out, nullptr);
    expect_knots(srftest::u_knots(out), {0, 0, 0, 1, 2, 2, 2}, "template u");
    // One faired fitting round, not driven to the tolerance: close, in the
    // template's parametrisation mapped from the input's.
    EXPECT_LT(deviation(h.get(), out), 0.02);
    free_ob(out);
}

TEST_F(SurfaceRefits, UniformRefitKeepsPolesAndSpanCounts)
{
    SurfacePtr a = apex_patch();
    const double tol = 0.001;
    ks_surface *out = nullptr;
    ASSERT_EQ(KSI_refitSurfaceUniform(a.get(), 1, 1, 3, 3, tol, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->nu, 1);
    EXPECT_EQ(out->nv, 1);
    for (ks_snode *n = out->node0; n; n = n->unext) {
        EXPECT_NEAR(n->Pw[0], 0.0, 1e-12);
        EXPECT_NEAR(n->Pw[1], 0.0, 1e-12);
        EXPECT_NEAR(n->Pw[2], 1.0, 1e-12);
    }
    EXPECT_LT(deviation(a.get(), out), 2 * tol);
    free_ob(out);

    // The height field on its own span counts gains no knots; on finer
    // counts it takes them uniformly.
    SurfacePtr h = height_field();
    struct Case {
        int nu, nv;
        std::vector<double> u;
    } cases[] = {{2, 2, {0, 0, 0, 0.5, 1, 1, 1}}, {3, 2, {0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1}}};
    for (const Case &c : cases) {
        out = nullptr;
        ASSERT_EQ(KSI_refitSurfaceUniform(h.get(), c.nu, c.nv, 3, 3, tol, &out), 0);
        ASSERT_NE(out, nullptr);
        if (c.nu == 2) {
            EXPECT_EQ(out->nu, 2);
            EXPECT_EQ(out->nv, 2);
            expect_knots(srftest::u_knots(out), c.u, "uniform refit u");
        }
        EXPECT_LT(deviation(h.get(), out), 2 * tol);
        free_ob(out);
    }
}

// Each allocation of a skeleton or copy refused in turn: nothing handed
// out (or the failure code), nothing left over.
// The sampling refits fit a 3-D surface to the points of their input (and
// the uniform refit copies its boundary points as three coordinates): an
// input of another dimension is refused as a bad argument, nothing handed
// out.  The uniform refit of the 2-D patch is what the old code read past a
// block for (a fault AddressSanitizer reports in the test build).
TEST_F(SurfaceRefits, SampledRefitsRefuseSurfacesThatAreNotThreeDimensional)
{
    SurfacePtr flat2 = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    SurfacePtr line1 = srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {0, 1, 2, 3});
    SurfacePtr good = height_field();
    for (ks_surface *S : {flat2.get(), line1.get()}) {
        SCOPED_TRACE(S->dim);
        ks_surface *out = reinterpret_cast<ks_surface *>(1);
        EXPECT_EQ(KSI_refitSurfaceUniform(S, 2, 2, 3, 3, 0.01, &out), 1);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<ks_surface *>(1);
        EXPECT_EQ(KSI_refitSurfaceNonRational(S, 0.01, 0, 1, &out), 1);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<ks_surface *>(1);
        EXPECT_EQ(KSI_refitSurfaceMatch(S, good.get(), 0.01, &out), 1);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(SurfaceRefits, RefusedAllocationsHandOutNothing)
{
    SurfacePtr h = height_field();
    ks_spline *bs = make_spline(3, 3, 0, 0, {0, 0, 0, 1, 1, 2, 2, 2}, std::vector<double>(18, 0.5));
    using Build = std::function<int(ks_ob **)>;
    const Build builds[] = {
        [&](ks_ob **o) { return KSI_buildSplineWithSimpleKnots(bs, reinterpret_cast<ks_spline **>(o)); },
        [&](ks_ob **o) { return KSI_buildUniformSurface(3, 2, 3, 3, 0, 2, reinterpret_cast<ks_surface **>(o)); },
        [&](ks_ob **o) { return KSI_buildNonRationalSurface(h.get(), 1, reinterpret_cast<ks_surface **>(o)); },
        [&](ks_ob **o) { return KSI_buildSurfaceToMatch(h.get(), reinterpret_cast<ks_surface **>(o)); },
        [&](ks_ob **o) { return KSI_forceUniformSurface(h.get(), 1, 1, reinterpret_cast<ks_surface **>(o)); },
        [&](ks_ob **o) { return KSI_refitSurfaceReduce(h.get(), 2, 1e-3, reinterpret_cast<ks_surface **>(o)); },
    };
    int which = 0;
    for (const Build &build : builds) {
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            ks_ob *o = nullptr;
            mem.fail_once(k);
            const int rc = build(&o);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(rc, 0) << which;
                EXPECT_NE(o, nullptr) << which;
                free_ob(o);
                break;
            }
            if (o) {
                // A refusal the build absorbed must still give a whole result.
                EXPECT_EQ(rc, 0) << which << " " << k;
                free_ob(o);
            }
            EXPECT_EQ(mem.live(), live) << which << " " << k;
        }
        ++which;
    }
    free_ob(bs);
}

// Each allocation of a sampled refit refused in turn: a failure code and
// nothing handed out, or a whole result; nothing left over either way.
TEST_F(SurfaceRefits, RefusedRefitsBalance)
{
    SurfacePtr a = apex_patch();
    // A single bicubic patch without collapsed edges.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i / 3.0, j / 3.0, 0.1 * std::sin(1.3 * i + 0.7 * j)});
    SurfacePtr plain(srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts));
    ks_surface *t = nullptr;
    KSI_buildUniformSurface(1, 1, 3, 3, 0, 0, &t);
    SurfacePtr templ(t);
    using Refit = std::function<int(ks_surface **)>;
    const Refit refits[] = {
        [&](ks_surface **o) { return KSI_refitSurfaceUniform(a.get(), 1, 1, 3, 3, 0.001, o); },
        [&](ks_surface **o) { return KSI_refitSurfaceMatch(plain.get(), templ.get(), 0.01, o); },
        [&](ks_surface **o) { return KSI_refitSurfaceNonRational(plain.get(), 0.01, 0, 1, o); },
        [&](ks_surface **o) { return KSI_refitSurfaceToTolerance(plain.get(), 0.01, o); },
    };
    int which = 0;
    for (const Refit &refit : refits) {
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            ks_surface *out = nullptr;
            mem.fail_once(k);
            const int rc = refit(&out);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (rc == 0) {
                ASSERT_NE(out, nullptr) << which << " " << k;
                EXPECT_EQ(out->mu, 3) << which << " " << k;
                free_ob(out);
            } else {
                EXPECT_TRUE(refused) << which << " " << k;
                EXPECT_EQ(out, nullptr) << which << " " << k;
            }
            EXPECT_EQ(mem.live(), live) << which << " " << k;
            if (!refused)
                break;
        }
        ++which;
    }
}

} // namespace
