// Point sets, their chains and the surface fitted to a chain: the records
// as built (the parameter matrix taken over, released with the set), hard
// conditions met exactly, the pass limit, the defaults, a stage that fails,
// and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "fillet/surface_fits/point_sets.h"
#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "least_squares/surface_deviation.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_fixtures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// z = 0.1 sin(pi x) sin(pi y) at the cell centres of an n x n grid over the
// unit square, with (u, v) = (x, y).
struct Bulge {
    int n;
    std::vector<double> pts, uvs;
    std::vector<double *> P, uv;
    explicit Bulge(int n_) : n(n_)
    {
        pts.resize(3 * static_cast<size_t>(n * n));
        uvs.resize(2 * static_cast<size_t>(n * n));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(j * n + i);
                const double x = (i + 0.5) / n, y = (j + 0.5) / n;
                pts[3 * k] = x;
                pts[3 * k + 1] = y;
                pts[3 * k + 2] = 0.1 * std::sin(kPi * x) * std::sin(kPi * y);
                uvs[2 * k] = x;
                uvs[2 * k + 1] = y;
            }
        for (size_t k = 0; k < static_cast<size_t>(n * n); ++k) {
            P.push_back(&pts[3 * k]);
            uv.push_back(&uvs[2 * k]);
        }
    }
    int count() const { return n * n; }
    // The parameters as a new ks_al_pdps matrix, as a point set takes it
    // over; null when memory is refused.
    double **matrix() const
    {
        double **m = ks_al_pdps(count(), 2);
        for (int k = 0; m && k < count(); ++k) {
            m[k][0] = uvs[2 * static_cast<size_t>(k)];
            m[k][1] = uvs[2 * static_cast<size_t>(k) + 1];
        }
        return m;
    }
};

// The bicubic plane z = 0 over the unit square with nu x nv spans.
ks_surface *flat(int nu, int nv)
{
    auto knots = [](int n) {
        std::vector<double> k = {0, 0, 0};
        for (int i = 1; i < n; ++i)
            k.push_back(double(i) / n);
        k.insert(k.end(), {1, 1, 1});
        return k;
    };
    const std::vector<double> uk = knots(nu), vk = knots(nv);
    auto greville = [](const std::vector<double> &k, int i) {
        return (k[static_cast<size_t>(i)] + k[static_cast<size_t>(i + 1)] +
                k[static_cast<size_t>(i + 2)]) / 3.0;
    };
    std::vector<double> pts;
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i)
            pts.insert(pts.end(), {greville(uk, i), greville(vk, j), 0.0});
    return srftest::make_surface(3, 3, 3, uk, vk, pts);
}

void drop(ks_surface *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
}

// Distinct u knot values of a surface less one: its non-empty u spans.
int u_spans(const ks_surface *s)
{
    int n = 0;
    double last = *s->node0->u;
    for (const ks_snode *c = s->node0; c && c->Pw && c != s->noden; c = c->unext) {
        if (!c->unext || !c->unext->u)
            break;
        if (*c->unext->u > last && *c->unext->u <= *s->noden->u) {
            ++n;
            last = *c->unext->u;
        }
    }
    return n;
}

// The set references the caller's arrays; the parameter matrix becomes the
// set's and is released with it (the counting hooks see every block of it
// given back without the test freeing it).  A refused build leaves the
// matrix with the caller.
TEST(PointSets, BuildReferencesItsArraysAndTakesTheParameterMatrix)
{
    KsCountingMemory mem;
    Bulge b(3);
    std::vector<double> nrm(3 * 9, 0.0);
    std::vector<double *> N;
    for (size_t k = 0; k < 9; ++k) {
        nrm[3 * k + 2] = 1.0;
        N.push_back(&nrm[3 * k]);
    }
    for (int with_normals = 0; with_normals < 2; ++with_normals) {
        double **uv = b.matrix();
        ASSERT_NE(uv, nullptr);
        double *const row0 = uv[0];
        ks_pnt_set *s = as_buildPointSet(9, b.P.data(), with_normals ? N.data() : nullptr, uv,
                                         1e-3, 0.01, 0.8);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->n, 9);
        EXPECT_EQ(s->P, b.P.data());
        EXPECT_EQ(s->N, with_normals ? N.data() : nullptr);
        EXPECT_EQ(s->uv, uv);
        EXPECT_EQ(s->w, 1.0);
        EXPECT_EQ(s->tol, 1e-3);
        EXPECT_EQ(s->atol, 0.01);
        EXPECT_EQ(s->frac, 0.8);
        EXPECT_EQ(s->next, nullptr);
        EXPECT_EQ(s->nw != nullptr, with_normals == 1);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(s->uv[k], row0 + 2 * k);
            EXPECT_EQ(s->uv[k][0], b.uv[static_cast<size_t>(k)][0]);
            EXPECT_EQ(s->uv[k][1], b.uv[static_cast<size_t>(k)][1]);
            EXPECT_EQ(s->pw[k], 1.0);
            EXPECT_EQ(s->dev[k], -99.0);
            if (with_normals) {
                EXPECT_EQ(s->nw[k], 1.0);
            }
        }
        ks_ffb_pnt_sets_free(&s);
        EXPECT_EQ(mem.live(), 0u) << "the matrix is released with the set";
    }
    // Without parameters; and the refusals, which leave a matrix with the
    // caller untouched.
    ks_pnt_set *s = as_buildPointSet(9, b.P.data(), nullptr, nullptr, 1e-3, 0.01, 1.0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->uv, nullptr);
    ks_ffb_pnt_sets_free(&s);
    EXPECT_EQ(as_buildPointSet(-1, b.P.data(), nullptr, nullptr, 1e-3, 0.01, 1.0), nullptr);
    EXPECT_EQ(as_buildPointSet(4, nullptr, nullptr, nullptr, 1e-3, 0.01, 1.0), nullptr);
    double **uv = b.matrix();
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(as_buildPointSet(4, b.P.data(), nullptr, uv, std::nan(""), 0.01, 1.0), nullptr);
    uv[2][1] = std::nan("");
    EXPECT_EQ(as_buildPointSet(4, b.P.data(), nullptr, uv, 1e-3, 0.01, 1.0), nullptr);
    uv[2][1] = 0.5;
    b.pts[4] = std::nan("");
    EXPECT_EQ(as_buildPointSet(4, b.P.data(), nullptr, uv, 1e-3, 0.01, 1.0), nullptr);
    EXPECT_EQ(uv[3][0], b.uvs[6]);
    ks_dal_pdps(&uv, 9, 2);
    EXPECT_EQ(mem.live(), 0u);
}

// A host hands its ks_al_pdps matrix to the set and never frees it: the fit
// of the chain releases it, on the plane z = 0.1 x + 0.2 y given as both
// parameter and start surface and one pass.
TEST(PointSets, TheFitReleasesTheMatrixTheHostHandedOver)
{
    KsCountingMemory mem;
    enum { N = 9 };
    double pts[N][3], *P[N];
    double **uv = ks_al_pdps(N, 2);
    ASSERT_NE(uv, nullptr);
    for (int k = 0; k < N; ++k) {
        pts[k][0] = (k % 3) / 2.0;
        pts[k][1] = (k / 3) / 2.0;
        pts[k][2] = 0.1 * pts[k][0] + 0.2 * pts[k][1];
        P[k] = pts[k];
        uv[k][0] = pts[k][0];
        uv[k][1] = pts[k][1];
    }
    ks_pnt_set *set = as_buildPointSet(N, P, nullptr, uv, 1e-6, 0.01, 1.0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->uv, uv);
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0.1}, Y[3] = {0, 1, 0.2};
    ks_surface *psrf = ks_srf_pln(O, X, Y);
    ASSERT_NE(psrf, nullptr);
    int layers[4] = {0, 0, 0, 0}, limits[5] = {1, 10, 10, 0, 0}, conv = 0;
    double dev = 0;
    ks_surface *srf = nullptr;
    EXPECT_EQ(as_srf_from_psets_uv(1, set, 0, psrf, psrf, layers, limits, &dev, &conv, &srf), 0);
    ASSERT_NE(srf, nullptr);
    EXPECT_EQ(conv, 1);
    EXPECT_LE(dev, 1e-6);
    drop(srf);
    drop(psrf);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointSets, BuildRefusedAtEachAllocationLeavesNothing)
{
    Bulge b(3);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        double **uv = b.matrix();
        ASSERT_NE(uv, nullptr);
        mem.fail_once(k);
        ks_pnt_set *s = as_buildPointSet(9, b.P.data(), nullptr, uv, 1e-3, 0.01, 1.0);
        if (mem.refusals() == 0) {
            ASSERT_NE(s, nullptr);
            ks_ffb_pnt_sets_free(&s);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // Refused: the matrix is still the caller's, and nothing else is left.
        EXPECT_EQ(s, nullptr) << k;
        ks_dal_pdps(&uv, 9, 2);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(PointSets, AddStartsAnEmptyChainAndAppends)
{
    KsCountingMemory mem;
    Bulge b(2);
    ks_pnt_set *first = nullptr;
    ks_pnt_set *s[3];
    for (ks_pnt_set *&p : s)
        p = as_buildPointSet(4, b.P.data(), nullptr, nullptr, 1e-3, 0.01, 1.0);
    EXPECT_EQ(as_addPointSet(s[0], &first), 0);
    EXPECT_EQ(first, s[0]);
    EXPECT_EQ(as_addPointSet(s[1], &first), 0);
    EXPECT_EQ(as_addPointSet(s[2], &first), 0);
    EXPECT_EQ(first, s[0]);
    EXPECT_EQ(s[0]->next, s[1]);
    EXPECT_EQ(s[1]->next, s[2]);
    EXPECT_EQ(s[2]->next, nullptr);
    EXPECT_NE(as_addPointSet(nullptr, &first), 0);
    EXPECT_NE(as_addPointSet(s[0], nullptr), 0);
    ks_ffb_pnt_sets_free(&first);
    EXPECT_EQ(mem.live(), 0u);
}

// Fits the bulge with the given limits (null for the defaults) and the
// position tolerance tol; answers the code and the surface.
int fit_bulge(const Bulge &b, double tol, int *limits, int nsets, ks_surface **srf, double *dev,
              int *conv)
{
    ks_surface *start = flat(2, 2);
    ks_pnt_set *set = as_buildPointSet(b.count(), const_cast<double **>(b.P.data()), nullptr,
                                       b.matrix(), tol, 0.01, 1.0);
    const int r = as_srf_from_psets_uv(nsets, set, 0.0, nullptr, start, nullptr, limits, dev, conv,
                                       srf);
    drop(start);
    return r;
}

TEST(PointSets, SurfaceMeetsTheSetsAndWalksOnlyTheChain)
{
    KsCountingMemory mem;
    Bulge b(8);
    for (int nsets : {1, 5}) {
        ks_surface *srf = nullptr;
        double dev = 7;
        int conv = 7;
        ASSERT_EQ(fit_bulge(b, 1e-3, nullptr, nsets, &srf, &dev, &conv), 0) << nsets;
        ASSERT_NE(srf, nullptr);
        EXPECT_EQ(conv, 1);
        EXPECT_GE(dev, 0.0);
        EXPECT_LE(dev, 1e-3);
        // Every point lies at its own parameters within the tolerance.
        for (int k = 0; k < b.count(); ++k) {
            const std::vector<double> p = srftest::eval(srf, b.uv[static_cast<size_t>(k)][0],
                                                        b.uv[static_cast<size_t>(k)][1]);
            const double *q = b.P[static_cast<size_t>(k)];
            EXPECT_LE(std::hypot(p[0] - q[0], std::hypot(p[1] - q[1], p[2] - q[2])), 1e-3 + 1e-9);
        }
        drop(srf);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointSets, OnePassGivesTheFirstFitUnrefined)
{
    KsCountingMemory mem;
    Bulge b(8);
    int one[5] = {1, 1200, 1200, 0, 0};
    ks_surface *srf = nullptr;
    double dev = 7;
    int conv = 7;
    ASSERT_EQ(fit_bulge(b, 1e-7, one, 1, &srf, &dev, &conv), 0);
    ASSERT_NE(srf, nullptr);
    EXPECT_EQ(u_spans(srf), 2);
    EXPECT_EQ(conv, 0);
    EXPECT_GT(dev, 1e-7); // checked, not met
    drop(srf);
    // Without limits denser data is refined well beyond two passes.
    Bulge d(24);
    int two[5] = {2, 1200, 1200, 0, 0};
    ASSERT_EQ(fit_bulge(d, 1e-7, two, 1, &srf, &dev, &conv), 0);
    const int s2 = u_spans(srf);
    drop(srf);
    ASSERT_EQ(fit_bulge(d, 1e-7, nullptr, 1, &srf, &dev, &conv), 0);
    EXPECT_GT(u_spans(srf), s2);
    drop(srf);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointSets, ZeroTolerancesMakePointsAndNormalsHard)
{
    KsCountingMemory mem;
    Bulge b(6);
    // Four points of the sphere of radius 3 about (0.5, 0.5, -3), with its
    // normals; the bulge around them as a soft set.
    std::vector<double> hp, hn, huv;
    const double at[4][2] = {{0.3, 0.3}, {0.7, 0.3}, {0.3, 0.7}, {0.7, 0.7}};
    for (const auto &a : at) {
        const double dx = a[0] - 0.5, dy = a[1] - 0.5, dz = std::sqrt(9.0 - dx * dx - dy * dy);
        hp.insert(hp.end(), {a[0], a[1], dz - 3.0});
        hn.insert(hn.end(), {dx / 3.0, dy / 3.0, dz / 3.0});
        huv.insert(huv.end(), {a[0], a[1]});
    }
    std::vector<double *> HP, HN;
    double **HUV = ks_al_pdps(4, 2);
    ASSERT_NE(HUV, nullptr);
    for (size_t k = 0; k < 4; ++k) {
        HP.push_back(&hp[3 * k]);
        HN.push_back(&hn[3 * k]);
        HUV[k][0] = huv[2 * k];
        HUV[k][1] = huv[2 * k + 1];
    }
    ks_pnt_set *chain = as_buildPointSet(4, HP.data(), HN.data(), HUV, 0.0, 0.0, 1.0);
    ASSERT_EQ(as_addPointSet(as_buildPointSet(b.count(), b.P.data(), nullptr, b.matrix(), 1e-3,
                                              0.01, 1.0),
                             &chain),
              0);
    ks_surface *start = flat(2, 2), *srf = nullptr;
    int limits[5] = {2, 1200, 1200, 0, 0};
    double dev = 7;
    int conv = 7;
    ASSERT_EQ(as_srf_from_psets_uv(2, chain, 0.0, nullptr, start, nullptr, limits, &dev, &conv,
                                   &srf),
              0);
    ASSERT_NE(srf, nullptr);
    for (size_t k = 0; k < 4; ++k) {
        double P[3], Su[3], Sv[3];
        ASSERT_GE(ks_eval_srf_1(huv[2 * k], huv[2 * k + 1], srf, P, Su, Sv), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(P[i], hp[3 * k + i], 1e-9) << k;
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        const double c = (N[0] * hn[3 * k] + N[1] * hn[3 * k + 1] + N[2] * hn[3 * k + 2]) / l;
        EXPECT_NEAR(c, 1.0, 1e-9) << k;
    }
    drop(srf);
    drop(start);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointSets, AStageFailingBeforeTheCheckLeavesNoSurface)
{
    KsCountingMemory mem;
    // Every point the same: no plane for the parameters, nothing to fit on.
    std::vector<double> same(3 * 6, 0.25);
    std::vector<double *> P;
    for (size_t k = 0; k < 6; ++k)
        P.push_back(&same[3 * k]);
    ks_pnt_set *set = as_buildPointSet(6, P.data(), nullptr, nullptr, 1e-3, 0.01, 1.0);
    ks_surface *srf = reinterpret_cast<ks_surface *>(&P);
    double dev = 7;
    int conv = 7;
    EXPECT_NE(as_srf_from_psets_uv(1, set, 0.0, nullptr, nullptr, nullptr, nullptr, &dev, &conv,
                                   &srf),
              0);
    EXPECT_EQ(dev, -1.0);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(srf, nullptr);
    // No chain at all, and missing results.
    srf = reinterpret_cast<ks_surface *>(&P);
    const int r = as_srf_from_psets_uv(0, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr, &dev,
                                       &conv, &srf);
    if (r != 0) {
        EXPECT_EQ(srf, nullptr);
    }
    drop(srf);
    set = as_buildPointSet(6, P.data(), nullptr, nullptr, 1e-3, 0.01, 1.0);
    EXPECT_NE(as_srf_from_psets_uv(1, set, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, &conv,
                                   &srf),
              0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointSets, SurfaceRefusedAtEachAllocationFailsWhole)
{
    Bulge b(4);
    ks_surface *start = flat(1, 1);
    int limits[5] = {2, 1200, 1200, 0, 0};
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_pnt_set *set = as_buildPointSet(b.count(), b.P.data(), nullptr, b.matrix(), 1e-4, 0.01,
                                           1.0);
        ASSERT_NE(set, nullptr);
        mem.fail_once(k);
        ks_surface *srf = nullptr;
        double dev = 0;
        int conv = 0;
        const int r = as_srf_from_psets_uv(1, set, 0.0, nullptr, start, nullptr, limits, &dev,
                                           &conv, &srf);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
            ASSERT_NE(srf, nullptr);
            drop(srf);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_NE(r, 0) << k;
        EXPECT_EQ(srf, nullptr) << k;
        EXPECT_EQ(dev, -1.0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    drop(start);
}

} // namespace
