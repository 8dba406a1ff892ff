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

// ---------------------------------------------------------- piece fitter

// Points of the line (x, 1, 0) where the plane z = 0 (A, uv = x, y) meets
// the plane y = 1 (B, uv = x, z), with the given codes, as one ring.
std::vector<ks_xssd *> line_chain(const std::vector<double> &xs, const std::vector<int> &codes)
{
    std::vector<ks_xssd *> r;
    for (size_t i = 0; i < xs.size(); ++i) {
        ks_xssd *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        *x = ks_xssd{};
        x->V_id = static_cast<int>(i) + 1;
        x->s_e_i = codes[i];
        x->V[0] = xs[i], x->V[1] = 1.0, x->V[2] = 0.0;
        x->dV[0] = 1.0;
        x->a.pV[0] = xs[i], x->a.pV[1] = 1.0, x->a.dpV[0] = 1.0;
        x->b.pV[0] = xs[i], x->b.pV[1] = 0.0, x->b.dpV[0] = 1.0;
        r.push_back(x);
    }
    for (size_t i = 0; i < r.size(); ++i) {
        r[i]->next = r[(i + 1) % r.size()];
        r[i]->prev = r[(i + r.size() - 1) % r.size()];
    }
    return r;
}

struct TwoPlanes {
    SurfacePtr A = bilinear(0, 2, 0, 2, 2, [](double u, double v) {
        return std::vector<double>{u, v, 0.0};
    });
    SurfacePtr B = bilinear(0, 2, -1, 1, 1, [](double u, double v) {
        return std::vector<double>{u, 1.0, v};
    });
};

TEST(PieceChainFit, RunsWithJointsAndInteriorPointsFollowTheLine)
{
    TwoPlanes P;
    const double tol = 1e-4;
    struct Case {
        std::vector<double> xs;
        std::vector<int> codes;
        double x0, x1;
    } cases[] = {
        {{0.2, 1.4}, {-2, 2}, 0.2, 1.4},
        {{0.2, 0.8, 0.8, 1.4}, {-1, 1, -1, 1}, 0.2, 1.4},
        {{0.2, 0.8, 1.4}, {-2, 0, 2}, 0.2, 1.4},
        {{0.2, 0.5, 0.8, 0.8, 1.4}, {-2, 0, 1, -1, 2}, 0.2, 1.4},
    };
    for (const Case &c : cases) {
        std::vector<ks_xssd *> r = line_chain(c.xs, c.codes);
        ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
        double d = -1, da = -1, db = -1;
        ASSERT_EQ(ks_xff_fit_piece(nullptr, nullptr, P.A.get(), P.B.get(), tol, r.front(),
                                   r.back(), &crv, &pa, &pb, &d, &da, &db),
                  1)
            << c.xs.size();
        ASSERT_TRUE(crv && pa && pb);
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, tol);
        EXPECT_LT(da, tol);
        EXPECT_LT(db, tol);
        ks_xss_crvseg cs{};
        cs.crv = crv, cs.pcrvA = pa, cs.pcrvB = pb;
        EXPECT_LT(pcurve_gap(&cs, P.A.get(), P.B.get()), tol);
        double dom[2];
        ASSERT_EQ(ks_domain(ob(crv), dom), 0);
        EXPECT_NEAR(at(ob(crv), dom[0], 3)[0], c.x0, 1e-9);
        EXPECT_NEAR(at(ob(crv), dom[1], 3)[0], c.x1, 1e-9);
        for (int i = 0; i <= 20; ++i) {
            const std::vector<double> Q = at(ob(crv), dom[0] + (dom[1] - dom[0]) * i / 20, 3);
            EXPECT_NEAR(Q[1], 1.0, 1e-9);
            EXPECT_NEAR(Q[2], 0.0, 1e-9);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_delete(reinterpret_cast<ks_ob **>(&pa));
        ks_delete(reinterpret_cast<ks_ob **>(&pb));
        ks_xssd *h = r.front();
        ks_db_xssdl(&h);
    }
}

TEST(PieceChainFit, CodesOutOfOrderAndBadInputFailWithNullCurves)
{
    TwoPlanes P;
    struct Case {
        std::vector<int> codes;
        int last; // index of last; -1 a record outside the ring
    } cases[] = {
        {{2, 2}, 1},      // starts with an end
        {{0, 2}, 1},      // starts inside a run
        {{-2, -2}, 1},    // a start after a start
        {{-1, 1, 1}, 2},  // a joint not followed by a start
        {{-2, 0, 2}, -1}, // last never reached
    };
    ks_xssd *outside = line_chain({1.0}, {2}).front();
    for (const Case &c : cases) {
        std::vector<double> xs;
        for (size_t i = 0; i < c.codes.size(); ++i)
            xs.push_back(0.2 + 0.4 * static_cast<double>(i));
        std::vector<ks_xssd *> r = line_chain(xs, c.codes);
        ks_curve *crv = reinterpret_cast<ks_curve *>(1), *pa = crv, *pb = crv;
        double d = 7, da = 7, db = 7;
        EXPECT_EQ(ks_xff_fit_piece(nullptr, nullptr, P.A.get(), P.B.get(), 1e-4, r.front(),
                                   c.last < 0 ? outside : r[static_cast<size_t>(c.last)], &crv,
                                   &pa, &pb, &d, &da, &db),
                  0);
        EXPECT_EQ(crv, nullptr);
        EXPECT_EQ(pa, nullptr);
        EXPECT_EQ(pb, nullptr);
        EXPECT_EQ(d, 0.0);
        ks_xssd *h = r.front();
        ks_db_xssdl(&h);
    }
    ks_db_xssdl(&outside);
    // A null first: success with nothing; a non-finite point: failure.
    ks_curve *crv = reinterpret_cast<ks_curve *>(1), *pa = crv, *pb = crv;
    double d = 7, da = 7, db = 7;
    EXPECT_EQ(ks_xff_fit_piece(nullptr, nullptr, P.A.get(), P.B.get(), 1e-4, nullptr, nullptr,
                               &crv, &pa, &pb, &d, &da, &db),
              1);
    EXPECT_TRUE(!crv && !pa && !pb);
    EXPECT_TRUE(d == 0.0 && da == 0.0 && db == 0.0);
    std::vector<ks_xssd *> r = line_chain({0.2, 1.4}, {-2, 2});
    r[1]->V[0] = NAN;
    EXPECT_EQ(ks_xff_fit_piece(nullptr, nullptr, P.A.get(), P.B.get(), 1e-4, r[0], r[1], &crv,
                               &pa, &pb, &d, &da, &db),
              0);
    EXPECT_EQ(crv, nullptr);
    // No surface at all.
    r[1]->V[0] = 1.4;
    EXPECT_EQ(ks_xff_fit_piece(nullptr, nullptr, nullptr, P.B.get(), 1e-4, r[0], r[1], &crv,
                               &pa, &pb, &d, &da, &db),
              0);
    ks_xssd *h = r[0];
    ks_db_xssdl(&h);
}

TEST(PieceChainFit, SurfaceDataRecordsStandInForMissingSurfacesAndNarrowTheDomain)
{
    TwoPlanes P;
    std::vector<ks_xssd *> r = line_chain({0.2, 1.4}, {-2, 2});
    double uv[2] = {0.5, 1.0}, S[3], Su[3], Sv[3], N[3];
    ks_spoint t[3];
    ks_set_sp1(&t[0], &t[1], &t[2], S, Su, Sv);
    ks_srfd sdA, sdB;
    ks_set_srfdat(P.A.get(), uv, S, Su, Sv, N, &t[0], nullptr, &sdA);
    ks_set_srfdat(P.B.get(), uv, S, Su, Sv, N, &t[0], nullptr, &sdB);
    ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
    double d, da, db;
    EXPECT_EQ(ks_xff_fit_piece(&sdA, &sdB, nullptr, nullptr, 1e-4, r[0], r[1], &crv, &pa, &pb,
                               &d, &da, &db),
              1);
    ASSERT_NE(crv, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    ks_delete(reinterpret_cast<ks_ob **>(&pa));
    ks_delete(reinterpret_cast<ks_ob **>(&pb));
    // A uv box that is not ordered, or that reaches past the domain, is
    // not a limit: the fit is made on the whole domain.
    double lo[2] = {1.5, -1.0}, hi[2] = {0.5, 3.0};
    ks_mmbox box{lo, hi};
    sdA.aux = &box;
    EXPECT_EQ(ks_xff_fit_piece(&sdA, &sdB, nullptr, nullptr, 1e-4, r[0], r[1], &crv, &pa, &pb,
                               &d, &da, &db),
              1);
    ASSERT_NE(crv, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    ks_delete(reinterpret_cast<ks_ob **>(&pa));
    ks_delete(reinterpret_cast<ks_ob **>(&pb));
    ks_xssd *h = r[0];
    ks_db_xssdl(&h);
}

TEST(PieceChainFit, RefusedAllocationsLeaveNothing)
{
    TwoPlanes P;
    bool passed = false;
    for (long k = 0; !passed && k < 5000; ++k) {
        std::vector<ks_xssd *> r = line_chain({0.2, 0.5, 0.8, 0.8, 1.4}, {-2, 0, 1, -1, 2});
        ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
        double d, da, db;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            const int ok = ks_xff_fit_piece(nullptr, nullptr, P.A.get(), P.B.get(), 1e-4, r[0],
                                            r[4], &crv, &pa, &pb, &d, &da, &db);
            if (mem.refusals() == 0) {
                EXPECT_EQ(ok, 1);
                passed = true;
            } else if (!ok) {
                EXPECT_TRUE(!crv && !pa && !pb) << k;
            } else {
                EXPECT_TRUE(crv && pa && pb) << k;
            }
            ks_delete(reinterpret_cast<ks_ob **>(&crv));
            ks_delete(reinterpret_cast<ks_ob **>(&pa));
            ks_delete(reinterpret_cast<ks_ob **>(&pb));
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
        ks_xssd *h = r[0];
        ks_db_xssdl(&h);
    }
    EXPECT_TRUE(passed);
}

// ------------------------------------------------- fitting of point segments

TEST(ThreeCurveFit, SaddleAndPlaneGiveTwoBranchesWithBothPcurves)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 0.25);
    Header H(A.get(), B.get());
    Stages S(&H.h);
    ASSERT_EQ(S.err, 0);
    const auto psegs = ring(H.h.pseg0);
    ASSERT_EQ(psegs.size(), 2u);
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
