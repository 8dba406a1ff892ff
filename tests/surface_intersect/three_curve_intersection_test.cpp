// Intersection of two surfaces into curve segments with both pcurves: the
// piece fitter over a run of intersection points, the fit of point segments
// span pair by span pair, the overlap segments along shared boundaries, the
// competition of overlap and traced results, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../support/ks_test.h"
#include "../support/random_surfaces.h"
#include "../support/surface_fixtures.h"
#include "boolean/piece_chain_fit.h"
#include "curve_intersect/patch_record.h"
#include "object/core/hooks.h"
#include "object/core/temp_pools.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/bispan_pair_resolution.h"
#include "surface_intersect/bispan_tree.h"
#include "surface_intersect/common_normal_distribution.h"
#include "surface_intersect/data_point_rings.h"
#include "surface_intersect/edge_bispan_points.h"
#include "surface_intersect/edge_point_distribution.h"
#include "surface_intersect/overlap_segments.h"
#include "surface_intersect/segment_records.h"
#include "surface_intersect/surface_pair_contents.h"
#include "surface_intersect/surface_segments.h"
#include "surface_intersect/vertex_edge_cache.h"

namespace {



ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

template <typename T> std::vector<T *> ring(T *head)
{
    std::vector<T *> out;
    if (!head)
        return out;
    T *p = head;
    do {
        out.push_back(p);
        p = p->next;
    } while (p && p != head);
    return out;
}

// A degree-1 surface over [u0, u1] x [v0, v1] with n x n spans whose point
// at (u, v) is f(u, v) (exact when f is bilinear on every span).
SurfacePtr bilinear(double u0, double u1, double v0, double v1, int n,
                    const std::function<std::vector<double>(double, double)> &f)
{
    std::vector<double> uk, vk, pts;
    for (int i = 0; i <= n; ++i) {
        uk.push_back(u0 + (u1 - u0) * i / n);
        vk.push_back(v0 + (v1 - v0) * i / n);
    }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const std::vector<double> P = f(uk[i], vk[j]);
            pts.insert(pts.end(), P.begin(), P.end());
        }
    return srftest::surface(3, 1, 1, uk, vk, pts);
}

SurfacePtr saddle()
{
    return bilinear(-1, 1, -1, 1, 4, [](double u, double v) {
        return std::vector<double>{u, v, u * v};
    });
}

// The plane z = h over [lo, hi]^2 in x and y.
SurfacePtr flat(double lo, double hi, double h, int n = 1)
{
    return bilinear(lo, hi, lo, hi, n, [h](double u, double v) {
        return std::vector<double>{u, v, h};
    });
}

// The plane z = 0 over [x0, x1] x [y0, y1].
[[maybe_unused]] SurfacePtr patch(double x0, double x1, double y0, double y1)
{
    return bilinear(0, 1, 0, 1, 1, [=](double u, double v) {
        return std::vector<double>{x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, 0.0};
    });
}

std::vector<double> at(ks_ob *o, double t, int d)
{
    std::vector<double> P(static_cast<size_t>(d), 0.0);
    EXPECT_GE(ks_eval1_0(t, o, P.data()), 0);
    return P;
}

std::vector<double> srf_at(ks_surface *s, const std::vector<double> &uv)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval2_0(uv[0], uv[1], ob(s), P.data()), 0);
    return P;
}

double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The largest distance between the 3-D curve and the images of both
// pcurves at n + 1 samples over the 3-D curve's domain.
double pcurve_gap(const ks_xss_crvseg *cs, ks_surface *A, ks_surface *B, int n = 64)
{
    double dom[2], da[2], db[2];
    EXPECT_EQ(ks_domain(ob(cs->crv), dom), 0);
    EXPECT_EQ(ks_domain(ob(cs->pcrvA), da), 0);
    EXPECT_EQ(ks_domain(ob(cs->pcrvB), db), 0);
    EXPECT_NEAR(da[0], dom[0], 1e-9);
    EXPECT_NEAR(da[1], dom[1], 1e-9);
    EXPECT_NEAR(db[0], dom[0], 1e-9);
    EXPECT_NEAR(db[1], dom[1], 1e-9);
    double worst = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * i / n;
        const std::vector<double> P = at(ob(cs->crv), t, 3);
        worst = std::max(worst, dist(P, srf_at(A, at(ob(cs->pcrvA), t, 2))));
        worst = std::max(worst, dist(P, srf_at(B, at(ob(cs->pcrvB), t, 2))));
    }
    return worst;
}

// A segment header over two surfaces, freed with its rings.
struct Header {
    KS_XSS_HEADER h{};
    Header(ks_surface *A, ks_surface *B, double eps = KS_tol_dist, double ftol = 1e-4)
    {
        h.id = KS_XSS_HEADER_ID;
        h.srfA = A, h.srfB = B, h.eps = eps, h.ftol = ftol;
    }
    ~Header() { ks_db_Hsegs_contents(&h); }
    Header(const Header &) = delete;
    Header &operator=(const Header &) = delete;
};

// The pipeline stages up to the resolution on a work record of its own.
struct Stages {
    ks_Hspsp hs{};
    int err = 0;
    Stages(KS_XSS_HEADER *h)
    {
        hs.srfA = h->srfA, hs.srfB = h->srfB, hs.eps = h->eps, hs.ftol = h->ftol;
        int vid = 1;
        ks_xss_tree_prep(hs.srfA, hs.srfB, 0, hs.eps, &hs.treeA, &hs.treeB, &err);
        if (err)
            return;
        ks_xss_g_exbi_all(&hs, hs.eps, &err);
        ks_xss_db_ve(&hs.ve);
        if (!err)
            ks_xss_dstrb_cnorm(&hs, h, hs.eps, &vid, &err);
        if (!err)
            ks_xss_dstrb_exbi(&hs, &vid, &err);
        if (!err)
            ks_xss_resolve(&hs, h, hs.eps, &vid, &err);
    }
    ~Stages() { ks_db_Hspsp_contents(&hs); }
    Stages(const Stages &) = delete;
    Stages &operator=(const Stages &) = delete;
};

// ------------------------------------------------- fitting of point segments

TEST(ThreeCurveFit, SaddleAndPlaneGiveTwoBranchesWithBothPcurves)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 0.25);
    Header H(A.get(), B.get());
    Stages S(&H.h);
    ASSERT_EQ(S.err, 0);
    const auto psegs = ring(H.h.pseg0);
    ASSERT_EQ(psegs.size(), 2u);
    for (ks_xss_ptseg *p : psegs) {
        std::printf("seg:");
        for (ks_xssd *x : ring(p->xssd0))
            std::printf(" %d", x->s_e_i);
        std::printf("\n");
    }
    EXPECT_EQ(ks_xss3_fit_segs(&S.hs, &H.h), 2);
    const auto segs = ring(H.h.cseg0);
    ASSERT_EQ(segs.size(), 2u);
    for (ks_xss_crvseg *cs : segs) {
        ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB);
        EXPECT_LT(pcurve_gap(cs, A.get(), B.get()), H.h.ftol);
        // The 3-D curve lies on the hyperbola x y = 1/4, z = 1/4.
        double dom[2];
        ASSERT_EQ(ks_domain(ob(cs->crv), dom), 0);
        for (int i = 0; i <= 32; ++i) {
            const std::vector<double> P = at(ob(cs->crv), dom[0] + (dom[1] - dom[0]) * i / 32, 3);
            EXPECT_NEAR(P[2], 0.25, 1e-6);
            EXPECT_NEAR(P[0] * P[1], 0.25, 2e-4);
        }
    }
}

} // namespace
