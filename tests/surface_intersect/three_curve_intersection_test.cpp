// Intersection of two surfaces into curve segments with both pcurves: the
// piece fitter over a run of intersection points, the fit of point segments
// span pair by span pair, the overlap segments along shared boundaries, the
// competition of overlap and traced results, and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "../support/ks_test.h"
#include "../support/height_fields.h"
#include "../support/random_surfaces.h"
#include "../support/surface_fixtures.h"
#include "surface_intersect/curves/piece_chain_fit.h"
#include "mapping/pullback/point_pullback.h"
#include "surface_construction/quadric_constructors.h"
#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "object/model/eval_records.h"
#include "curve_intersect/trees/patch_record.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/overlap/overlap_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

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
SurfacePtr patch(double x0, double x1, double y0, double y1)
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

// The distance from P to the curve c, sampled at the parameters ts into
// the points pts: the eight chords of that polyline nearest P are taken,
// and the distance to the curve itself is minimised over the parameters of
// each with its two neighbours (golden section), since the polyline alone
// strays from a curve that bends or runs fast between its samples.
double to_curve(const std::vector<double> &P, ks_ob *c, const std::vector<double> &ts,
                const std::vector<std::vector<double>> &pts)
{
    // The eight nearest chords, kept in order as the polyline is scanned.
    constexpr size_t kKeep = 8;
    std::pair<double, size_t> chords[kKeep];
    size_t keep = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double *a = pts[i].data(), *b = pts[i + 1].data();
        double ab2 = 0.0, ap_ab = 0.0;
        for (int k = 0; k < 3; ++k) {
            ab2 += (b[k] - a[k]) * (b[k] - a[k]);
            ap_ab += (P[k] - a[k]) * (b[k] - a[k]);
        }
        const double s = ab2 > 0.0 ? std::min(1.0, std::max(0.0, ap_ab / ab2)) : 0.0;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double f = a[k] + s * (b[k] - a[k]) - P[k];
            d2 += f * f;
        }
        if (keep == kKeep && !(d2 < chords[kKeep - 1].first))
            continue;
        size_t j = keep < kKeep ? keep++ : kKeep - 1;
        for (; j > 0 && d2 < chords[j - 1].first; --j)
            chords[j] = chords[j - 1];
        chords[j] = {d2, i};
    }
    auto d = [&](double t) {
        double Q[3] = {0.0, 0.0, 0.0};
        EXPECT_GE(ks_eval1_0(t, c, Q), 0);
        return std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                         (Q[2] - P[2]) * (Q[2] - P[2]));
    };
    const double r = 0.5 * (std::sqrt(5.0) - 1.0);
    double best = HUGE_VAL;
    for (size_t j = 0; j < keep; ++j) {
        const size_t i = chords[j].second;
        double lo = ts[i > 0 ? i - 1 : 0], hi = ts[std::min(i + 2, ts.size() - 1)];
        double x1 = hi - r * (hi - lo), x2 = lo + r * (hi - lo), f1 = d(x1), f2 = d(x2);
        for (int it = 0; it < 40 && hi - lo > 1e-15 * (1.0 + std::fabs(hi)); ++it) {
            if (f1 <= f2)
                hi = x2, x2 = x1, f2 = f1, x1 = hi - r * (hi - lo), f1 = d(x1);
            else
                lo = x1, x1 = x2, f1 = f2, x2 = lo + r * (hi - lo), f2 = d(x2);
        }
        best = std::min({best, f1, f2, d(lo), d(hi)});
    }
    return best;
}

// The largest distance of the images of both pcurves (n + 1 samples each)
// from the 3-D curve, and of the pcurves' end images from the curve's ends;
// the three curves share one domain, but not their inner parameters, so
// each image point is measured to the nearest point of the curve.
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
    std::vector<double> ts;
    std::vector<std::vector<double>> line;
    for (int i = 0; i <= 1000; ++i) {
        ts.push_back(dom[0] + (dom[1] - dom[0]) * i / 1000);
        line.push_back(at(ob(cs->crv), ts.back(), 3));
    }
    double worst = 0.0;
    for (int e = 0; e < 2; ++e) {
        ks_curve *pc = e ? cs->pcrvB : cs->pcrvA;
        ks_surface *S = e ? B : A;
        const double *d = e ? db : da;
        for (int i = 0; i <= n; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / n;
            const std::vector<double> Q = srf_at(S, at(ob(pc), t, 2));
            worst = std::max(worst, to_curve(Q, ob(cs->crv), ts, line));
            if (i == 0)
                worst = std::max(worst, dist(Q, line.front()));
            if (i == n)
                worst = std::max(worst, dist(Q, line.back()));
        }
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

// Two surfaces that share the run's end points and nothing between them:
// the plane z = 0 and a strip of the plane y = 1 that rises above z = 0
// between x = 0.2 and 1.4.  No point between the ends is on both, and the
// straight lines the piece fitter leaves then are no fit of a run: the
// chain fails and hands out nothing.
TEST(PieceChainFit, EndsWithNothingBetweenThemOnBothSurfacesAreNoPiece)
{
    SurfacePtr A = bilinear(0, 2, 0, 2, 2, [](double u, double v) { return std::vector<double>{u, v, 0.0}; });
    SurfacePtr B = bilinear(0.2, 1.4, 0, 1, 4, [](double u, double v) {
        const double bump = 0.3 * (u - 0.2) * (1.4 - u) / 0.36;
        return std::vector<double>{u, 1.0, bump + v};
    });
    std::vector<ks_xssd *> r = line_chain({0.2, 1.4}, {-2, 2});
    ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
    double d = -1, da = -1, db = -1;
    EXPECT_EQ(ks_xff_fit_piece(nullptr, nullptr, A.get(), B.get(), 1e-4, r[0], r[1], &crv, &pa, &pb, &d, &da, &db),
              0);
    EXPECT_TRUE(!crv && !pa && !pb);
    EXPECT_TRUE(d == 0.0 && da == 0.0 && db == 0.0);
    for (ks_curve **c : {&crv, &pa, &pb})
        if (*c) {
            ks_ob *o = reinterpret_cast<ks_ob *>(*c);
            ks_delete(&o);
        }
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

// Points of the curve where the plane z = s x + h (A, uv = x, y) meets the
// cylinder of radius R about the z axis (B), at the given angles about the
// axis, with the given codes, as one ring; empty when B's uv between two
// of them runs across its seam (not a case for one run).
std::vector<ks_xssd *> cut_chain(ks_surface *cyl, double R, double s, double h, const std::vector<double> &phi,
                                 const std::vector<int> &codes)
{
    // A jump of B's uv between close points along the arc is its seam.
    double dom[4];
    EXPECT_EQ(ks_domain(ob(cyl), dom), 0);
    std::vector<double> prev;
    for (int i = 0; i <= 64; ++i) {
        const double a = phi.front() + (phi.back() - phi.front()) * i / 64;
        const double P[3] = {R * std::cos(a), R * std::sin(a), s * R * std::cos(a) + h};
        std::vector<double> uv(2, 0.0);
        EXPECT_GE(ks_close_point(ob(cyl), P, uv.data()), 0);
        if (i > 0 && (std::fabs(uv[0] - prev[0]) > 0.25 * (dom[2] - dom[0]) ||
                      std::fabs(uv[1] - prev[1]) > 0.25 * (dom[3] - dom[1])))
            return {};
        prev = uv;
    }
    std::vector<ks_xssd *> r;
    for (size_t i = 0; i < phi.size(); ++i) {
        const double c = std::cos(phi[i]), sn = std::sin(phi[i]);
        double T[3] = {-sn, c, -s * sn};
        const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (double &x : T)
            x /= l;
        ks_xssd *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        *x = ks_xssd{};
        r.push_back(x);
        x->V_id = static_cast<int>(i) + 1;
        x->s_e_i = codes[i];
        x->V[0] = R * c, x->V[1] = R * sn, x->V[2] = s * R * c + h;
        std::copy(T, T + 3, x->dV);
        const double lt = std::hypot(T[0], T[1]);
        x->a.pV[0] = x->V[0], x->a.pV[1] = x->V[1];
        x->a.dpV[0] = T[0] / lt, x->a.dpV[1] = T[1] / lt;
        EXPECT_GE(ks_close_point(ob(cyl), x->V, x->b.pV), 0);
        EXPECT_GE(rma_pullback_P_and_T(x->V, T, cyl, -1, x->b.pV, x->b.dpV), 0);
        EXPECT_LE(dist(srf_at(cyl, {x->b.pV[0], x->b.pV[1]}), {x->V[0], x->V[1], x->V[2]}), 1e-12);
    }
    for (size_t i = 0; i < r.size(); ++i) {
        r[i]->next = r[(i + 1) % r.size()];
        r[i]->prev = r[(i + r.size() - 1) % r.size()];
    }
    return r;
}

// A plane and a cylinder meet in a circle or an ellipse, which the piece
// fitter's working floor of 100 distance tolerances would leave tens of
// tolerances off.  Asked for the distance tolerance, the run comes out within
// it: the deviations say so, and the 3-D curve lies on both surfaces by
// their own equations, the uv curves' images on the 3-D curve.
TEST(PieceChainFit, PlaneAndCylinderHoldTheToleranceAskedFor)
{
    const double tol = KS_tol_dist;
    struct Case {
        const char *name;
        double R, s, h;
        std::vector<double> phi;
        std::vector<int> codes;
    } cases[] = {
        {"small circle", 0.15, 0.0, 0.3, {2.0, 3.5}, {-2, 2}},
        {"unit circle", 1.0, 0.0, -0.2, {1.8, 3.3}, {-2, 2}},
        {"unit circle, joint", 1.0, 0.0, 0.0, {1.9, 2.7, 2.7, 3.6}, {-1, 1, -1, 1}},
        {"ellipse", 0.5, 0.6, 0.1, {2.2, 3.8}, {-2, 2}},
        {"steep ellipse", 0.3, 2.5, 0.0, {3.0, 4.0, 5.0}, {-2, 0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr A = bilinear(-2, 2, -2, 2, 1, [&c](double u, double v) {
            return std::vector<double>{u, v, c.s * u + c.h};
        });
        int err = 0;
        const double C0[3] = {0, 0, -6}, C1[3] = {0, 0, 6};
        SurfacePtr B(ks_srf_cyl(C0, C1, c.R, &err));
        ASSERT_NE(B, nullptr);
        std::vector<ks_xssd *> r = cut_chain(B.get(), c.R, c.s, c.h, c.phi, c.codes);
        ASSERT_FALSE(r.empty()) << "the run crosses the cylinder's seam";
        ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
        double d = -1, da = -1, db = -1;
        ASSERT_EQ(ks_xff_fit_piece(nullptr, nullptr, A.get(), B.get(), tol, r.front(), r.back(), &crv, &pa, &pb,
                                   &d, &da, &db),
                  1);
        ASSERT_TRUE(crv && pa && pb);
        // The least the fitter reports short of an exact fit.
        const double held = 1.01 * KS_tol_dist;
        EXPECT_LE(d, held);
        EXPECT_LE(da, held);
        EXPECT_LE(db, held);
        double dom[2];
        ASSERT_EQ(ks_domain(ob(crv), dom), 0);
        EXPECT_LE(dist(at(ob(crv), dom[0], 3), {r.front()->V[0], r.front()->V[1], r.front()->V[2]}), 1e-9);
        EXPECT_LE(dist(at(ob(crv), dom[1], 3), {r.back()->V[0], r.back()->V[1], r.back()->V[2]}), 1e-9);
        double off_plane = 0.0, off_cylinder = 0.0;
        for (int i = 0; i <= 400; ++i) {
            const std::vector<double> Q = at(ob(crv), dom[0] + (dom[1] - dom[0]) * i / 400, 3);
            off_plane = std::max(off_plane, std::fabs(Q[2] - c.s * Q[0] - c.h) / std::sqrt(1 + c.s * c.s));
            off_cylinder = std::max(off_cylinder, std::fabs(std::hypot(Q[0], Q[1]) - c.R));
        }
        EXPECT_LE(off_plane, tol);
        EXPECT_LE(off_cylinder, tol);
        ks_xss_crvseg cs{};
        cs.crv = crv, cs.pcrvA = pa, cs.pcrvB = pb;
        EXPECT_LE(pcurve_gap(&cs, A.get(), B.get()), tol);
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_delete(reinterpret_cast<ks_ob **>(&pa));
        ks_delete(reinterpret_cast<ks_ob **>(&pb));
        ks_xssd *hd = r.front();
        ks_db_xssdl(&hd);
    }
}

// A refusal anywhere in a run that is halved to hold the tolerance: the
// run fails with nothing, or answers whole curves; nothing is left behind.
TEST(PieceChainFit, RefusalsWhileHalvingLeaveNothing)
{
    SurfacePtr A = flat(-2, 2, 0.3);
    int err = 0;
    const double C0[3] = {0, 0, -6}, C1[3] = {0, 0, 6};
    SurfacePtr B(ks_srf_cyl(C0, C1, 0.15, &err));
    ASSERT_NE(B, nullptr);
    std::vector<ks_xssd *> r = cut_chain(B.get(), 0.15, 0.0, 0.3, {2.0, 3.5}, {-2, 2});
    ASSERT_FALSE(r.empty());
    long total = 0;
    {
        KsCountingMemory mem;
        ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
        double d, da, db;
        ASSERT_EQ(ks_xff_fit_piece(nullptr, nullptr, A.get(), B.get(), KS_tol_dist, r[0], r[1], &crv, &pa, &pb,
                                   &d, &da, &db),
                  1);
        total = mem.allocations();
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_delete(reinterpret_cast<ks_ob **>(&pa));
        ks_delete(reinterpret_cast<ks_ob **>(&pb));
        EXPECT_EQ(mem.live(), 0u);
    }
    ASSERT_GT(total, 0);
    const long stride = std::max(1L, total / 400);
    for (long k = 0; k < total; k += stride) {
        ks_curve *crv = nullptr, *pa = nullptr, *pb = nullptr;
        double d = 0, da = 0, db = 0;
        KsCountingMemory mem;
        mem.fail_once(k);
        const int ok = ks_xff_fit_piece(nullptr, nullptr, A.get(), B.get(), KS_tol_dist, r[0], r[1], &crv, &pa,
                                        &pb, &d, &da, &db);
        if (ok) {
            EXPECT_TRUE(crv && pa && pb) << k;
            EXPECT_TRUE(std::isfinite(d) && std::isfinite(da) && std::isfinite(db)) << k;
        } else {
            EXPECT_TRUE(!crv && !pa && !pb) << k;
        }
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_delete(reinterpret_cast<ks_ob **>(&pa));
        ks_delete(reinterpret_cast<ks_ob **>(&pb));
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    ks_xssd *hd = r.front();
    ks_db_xssdl(&hd);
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

// Two single-span fitting checks of the walk along a chain: fewer than two
// records, a record without span pair, a span pair holding one record.
TEST(ThreeCurveFit, ChainsTheWalkCannotFollowGiveNothing)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 0.25);
    ks_Hspsp hs{};
    hs.srfA = A.get(), hs.srfB = B.get();
    std::vector<ks_xssd *> r = line_chain({0.1, 0.2, 0.3}, {-2, 0, 2});
    ks_xss_spA spA1{}, spA2{};
    spA1.nodeA = A->node0;
    spA2.nodeA = A->node0->unext;
    ks_xss_spAspB p1{}, p2{};
    p1.owner = &spA1, p1.nodeB = B->node0;
    p2.owner = &spA2, p2.nodeB = B->node0;
    ks_xss_ptseg seg{};
    seg.next = seg.prev = &seg;
    ks_curve *c = reinterpret_cast<ks_curve *>(1), *a = c, *b = c;
    // One record.
    ks_xssd *lone = line_chain({0.5}, {-2}).front();
    lone->spAspB = &p1;
    seg.xssd0 = seg.xssd1 = lone;
    EXPECT_EQ(ks_xss3_fit_seg(&hs, 1e-4, &seg, &c, &a, &b), 0);
    EXPECT_TRUE(!c && !a && !b);
    ks_db_xssdl(&lone);
    // No span pair at the first record.
    seg.xssd0 = r[0], seg.xssd1 = r[2];
    EXPECT_EQ(ks_xss3_fit_seg(&hs, 1e-4, &seg, &c, &a, &b), 0);
    // The first span pair holds only the first record.
    r[0]->spAspB = &p1;
    r[1]->spAspB = r[2]->spAspB = &p2;
    EXPECT_EQ(ks_xss3_fit_seg(&hs, 1e-4, &seg, &c, &a, &b), 0);
    EXPECT_TRUE(!c && !a && !b);
    EXPECT_EQ(ks_xss3_fit_seg(&hs, 1e-4, nullptr, &c, &a, &b), 0);
    ks_xssd *h = r[0];
    ks_db_xssdl(&h);
    // No point segments: nothing to count.
    KS_XSS_HEADER none{};
    none.srfA = A.get(), none.srfB = B.get();
    EXPECT_EQ(ks_xss3_fit_segs(&hs, &none), 0);
}

// --------------------------------------------------------- whole runs

TEST(ThreeCurveIntersection, BoxesApartGiveAnEmptyHeaderAndNoError)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 3.0);
    Header H(A.get(), B.get(), 0.5);
    int err = 7;
    err = 0;
    ks_xss_3cvs(&H.h, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(H.h.pseg0, nullptr);
    EXPECT_EQ(H.h.cseg0, nullptr);
    EXPECT_EQ(H.h.refpt0, nullptr);
    EXPECT_EQ(H.h.eps, 0.5) << "eps restored";
    ks_xss_3cvs_ll(&H.h, 0, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(H.h.cseg0, nullptr);
    // Bad headers are refused.
    ks_xss_3cvs(nullptr, 0, &err);
    EXPECT_NE(err, 0);
    err = 0;
    H.h.ftol = NAN;
    ks_xss_3cvs(&H.h, 0, &err);
    EXPECT_NE(err, 0);
}

TEST(ThreeCurveIntersection, SaddleAndPlaneGiveTwoSegmentsWithThreeCurves)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 0.25);
    Header H(A.get(), B.get(), 0.5, 1e-4);
    int err = 0;
    ks_xss_3cvs(&H.h, 0, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(H.h.eps, 0.5);
    const auto segs = ring(H.h.cseg0);
    ASSERT_EQ(segs.size(), 2u);
    for (ks_xss_crvseg *cs : segs) {
        ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB);
        EXPECT_LT(pcurve_gap(cs, A.get(), B.get()), H.h.ftol);
        EXPECT_NE(cs->V_id0, cs->V_id1);
        // Both ends on the saddle's boundary: x or y is +-1.
        double dom[2];
        ASSERT_EQ(ks_domain(ob(cs->crv), dom), 0);
        for (double t : {dom[0], dom[1]}) {
            const std::vector<double> P = at(ob(cs->crv), t, 3);
            EXPECT_NEAR(std::max(std::fabs(P[0]), std::fabs(P[1])), 1.0, 1e-6);
            EXPECT_NEAR(P[0] * P[1], 0.25, 1e-6);
        }
    }
    EXPECT_EQ(ring(H.h.pseg0).size(), 2u);
}

TEST(ThreeCurveIntersection, ThePeriodicDirectionIsFittedAsOpenAndKeepsItsForm)
{
    SurfacePtr A = srftest::periodic_ring(), B = flat(-2, 2, 0.5);
    ASSERT_EQ(A->formu, 2);
    Header H(A.get(), B.get(), KS_tol_dist, 1e-4);
    int err = 0;
    ks_xss_3cvs(&H.h, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(A->formu, 2);
    EXPECT_EQ(A->formv, 0);
    const auto segs = ring(H.h.cseg0);
    EXPECT_FALSE(segs.empty());
    for (ks_xss_crvseg *cs : segs) {
        ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB);
        EXPECT_LT(pcurve_gap(cs, A.get(), B.get()), H.h.ftol);
    }
}

// ------------------------------------------------------ overlap segments

// Two patches of the plane z = 0 that share the piece x in [0.5, 1] of
// the line y = 1: A below it, B above.
struct HalfEdgePair {
    SurfacePtr A = patch(0, 1, 0, 1);
    SurfacePtr B = patch(0.5, 1.5, 1, 2);
};

TEST(OverlapSegments, CoplanarPatchesSharingHalfAnEdgeGiveOneSegment)
{
    HalfEdgePair P;
    Header H(P.A.get(), P.B.get(), KS_tol_dist, 1e-4);
    int err = 0;
    ks_xss_ovl_3cvs(&H.h, 0, &err);
    ASSERT_EQ(err, 0);
    const auto segs = ring(H.h.cseg0);
    ASSERT_EQ(segs.size(), 1u);
    const ks_xss_crvseg *cs = segs[0];
    ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB);
    EXPECT_LT(pcurve_gap(cs, P.A.get(), P.B.get()), 1e-9);
    // A lies left of the piece (which runs along A's boundary, counter-
    // clockwise), B right of it.
    EXPECT_EQ(cs->lhsA, 10);
    EXPECT_EQ(cs->rhsA, 0);
    EXPECT_EQ(cs->lhsB, 0);
    EXPECT_EQ(cs->rhsB, 10);
    EXPECT_EQ(cs->tan0, -2);
    EXPECT_EQ(cs->tan1, -2);
    double dom[2];
    ASSERT_EQ(ks_domain(ob(cs->crv), dom), 0);
    const std::vector<double> P0 = at(ob(cs->crv), dom[0], 3), P1 = at(ob(cs->crv), dom[1], 3);
    EXPECT_LT(dist(P0, {1, 1, 0}), 1e-9);
    EXPECT_LT(dist(P1, {0.5, 1, 0}), 1e-9);
    const auto ps = ring(H.h.pseg0);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0]->xssd0->s_e_i, -2);
    EXPECT_EQ(ps[0]->xssd1->s_e_i, 2);
    EXPECT_EQ(ps[0]->xssd0->next, ps[0]->xssd1);
    EXPECT_EQ(ps[0]->xssd0->V_id, cs->V_id0);
    EXPECT_EQ(ps[0]->xssd1->V_id, cs->V_id1);
    EXPECT_EQ(ps[0]->xssd0->a.pc_on_s, 1);
    EXPECT_EQ(ps[0]->xssd0->a.udir, 1);
    // The point (1, 1, 0), where A's edge x = 1 ends on B's edge y = 1, is
    // a segment end and so no reference point; (0.5, 1, 0) is a corner of
    // B only.
    for (ks_xss_refpt *r : ring(H.h.refpt0))
        EXPECT_GT(dist({r->Va[0], r->Va[1], r->Va[2]}, {1, 1, 0}), 1e-9);
}

TEST(OverlapSegments, ASignificantOverlapIsTheWholeThreeCurveResult)
{
    HalfEdgePair P;
    {
        Header H(P.A.get(), P.B.get(), KS_tol_dist, 1e-4);
        int err = 0;
        ks_xss_3cvs(&H.h, 0, &err);
        ASSERT_EQ(err, 0);
        const auto segs = ring(H.h.cseg0);
        ASSERT_FALSE(segs.empty());
        for (ks_xss_crvseg *cs : segs)
            EXPECT_TRUE(cs->lhsA == 10 || cs->rhsA == 10 || cs->lhsA == -10 || cs->rhsA == -10);
    }
    {
        Header H(P.A.get(), P.B.get(), KS_tol_dist, 1e-4);
        int err = 0;
        ks_xss_3cvs_ll(&H.h, 0, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(H.h.cseg0, nullptr);
        EXPECT_EQ(H.h.pseg0, nullptr);
        EXPECT_EQ(H.h.refpt0, nullptr);
    }
}

TEST(OverlapSegments, CoincidentPatchesAreNoSingleBoundaryCrossing)
{
    SurfacePtr A = patch(0, 1, 0, 1), B = patch(0, 1, 0, 1);
    Header H(A.get(), B.get(), KS_tol_dist, 1e-4);
    EXPECT_EQ(ks_xss_3cvs_bibez_e(&H.h), 2);
    EXPECT_EQ(H.h.cseg0, nullptr);
    EXPECT_EQ(H.h.pseg0, nullptr);
    EXPECT_EQ(H.h.refpt0, nullptr);
    // Apart: 0.
    SurfacePtr C = patch(3, 4, 0, 1);
    Header F(A.get(), C.get(), KS_tol_dist, 1e-4);
    EXPECT_EQ(ks_xss_3cvs_bibez_e(&F.h), 0);
}

TEST(OverlapSegments, ABoundaryPieceCrossingTheOtherSurfaceIsOneBibezSegment)
{
    // B stands upright on A along its lower edge y = 0.5, z = 0.
    SurfacePtr A = patch(0, 1, 0, 1);
    SurfacePtr B = bilinear(0, 1, 0, 1, 1, [](double u, double v) {
        return std::vector<double>{0.2 + 0.6 * u, 0.5, v};
    });
    {
        Header H(A.get(), B.get(), KS_tol_dist, 1e-4);
        int err = 0;
        ks_xss_ovl_3cvs(&H.h, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(H.h.cseg0, nullptr) << "crossing, not tangent: no overlap segment";
    }
    Header H(A.get(), B.get(), KS_tol_dist, 1e-4);
    ASSERT_EQ(ks_xss_3cvs_bibez_e(&H.h), 1);
    const auto segs = ring(H.h.cseg0);
    ASSERT_EQ(segs.size(), 1u);
    const ks_xss_crvseg *cs = segs[0];
    ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB);
    EXPECT_LT(pcurve_gap(cs, A.get(), B.get()), 1e-4);
    EXPECT_EQ(cs->tan0, 0);
    EXPECT_EQ(cs->lhsA, 0);
    EXPECT_EQ(cs->rhsB, 0);
    // The tangent follows nB x nA: nA = z, nB = +-y.
    double dom[2], P[3], T[3];
    ASSERT_EQ(ks_domain(ob(cs->crv), dom), 0);
    ASSERT_GE(ks_eval_crv_0_t(0.5 * (dom[0] + dom[1]), ob(cs->crv), P, T), 0);
    double nA[3], nB[3], Q[3];
    const std::vector<double> uvA = at(ob(cs->pcrvA), 0.5 * (dom[0] + dom[1]), 2);
    const std::vector<double> uvB = at(ob(cs->pcrvB), 0.5 * (dom[0] + dom[1]), 2);
    ASSERT_GE(ks_eval2_0normal(uvA[0], uvA[1], ob(A.get()), 0, Q, nA), 0);
    ASSERT_GE(ks_eval2_0normal(uvB[0], uvB[1], ob(B.get()), 0, Q, nB), 0);
    const double X[3] = {nB[1] * nA[2] - nB[2] * nA[1], nB[2] * nA[0] - nB[0] * nA[2],
                         nB[0] * nA[1] - nB[1] * nA[0]};
    EXPECT_GT(T[0] * X[0] + T[1] * X[1] + T[2] * X[2], 0.0);
}

TEST(OverlapSegments, SegmentEndsTakeNearVertexIdsOrCountUp)
{
    HalfEdgePair P;
    Header H(P.A.get(), P.B.get(), KS_tol_dist, 1e-4);
    auto line = [](double x0, double x1, int dim) {
        std::vector<double> pts = {x0, 1.0, 0.0, x1, 1.0, 0.0};
        if (dim == 2)
            pts = {x0, 1.0, x1, 1.0};
        ks_spline *bs = ks_bs_array(1, 1, std::vector<double>{0.0, 1.0}.data(), dim, pts.data(),
                                    dim, 0, nullptr);
        return ks_crv_bs(bs);
    };
    int counter = 0;
    ks_xss_crvseg *s1 = ks_xss_ovl_seg(&H.h, line(1, 0.5, 3), line(1, 0.5, 2), line(1, 0.5, 2),
                                       2, -1, &counter, 0);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->V_id0, 1);
    EXPECT_EQ(s1->V_id1, 2);
    // A second segment starting where the first ended takes its id.
    ks_xss_crvseg *s2 = ks_xss_ovl_seg(&H.h, line(0.5, 0.2, 3), line(0.5, 0.2, 2),
                                       line(0.5, 0.2, 2), 2, -1, &counter, 1);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->V_id0, 2);
    EXPECT_EQ(s2->V_id1, 3);
    EXPECT_EQ(s2->tan0, 2) << "reversed boundary";
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(ring(H.h.cseg0).size(), 2u);
    EXPECT_EQ(ring(H.h.pseg0).size(), 2u);
    EXPECT_EQ(ks_xss_ovl_seg(&H.h, nullptr, line(0, 1, 2), line(0, 1, 2), 0, 0, &counter, 0),
              nullptr);
}

// ----------------------------------------------------- random surfaces

TEST(ThreeCurveIntersection, RandomBicubicPairsHavePcurvesOnTheirCurves)
{
    // Random bicubic pairs meet along curves that wind between the traced
    // points (hairpins, small loops and tips where the surfaces nearly
    // touch, inside one span pair): every segment's pcurves must lie along
    // its 3-D curve within ftol at dense samples.
    const srftest::RandomShape shape{3, 3, 2, 2, 0, 0, false, true};
    const double ftol = 1e-3;
    int segments = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SurfacePtr A = srftest::random_surface(shape, 100 + seed);
        SurfacePtr B = srftest::random_surface(shape, 200 + seed);
        Header H(A.get(), B.get(), KS_tol_dist, ftol);
        int err = 0;
        ks_xss_3cvs(&H.h, 0, &err);
        EXPECT_EQ(err, 0) << seed;
        for (ks_xss_crvseg *cs : ring(H.h.cseg0)) {
            ASSERT_TRUE(cs->crv && cs->pcrvA && cs->pcrvB) << seed;
            EXPECT_LE(pcurve_gap(cs, A.get(), B.get(), 400), ftol) << "seed " << seed;
            ++segments;
        }
    }
    EXPECT_GT(segments, 100);
}

// Crossing bicubic height fields of one to three spans each way: every
// segment's 3-D curve lies on both fields within a few fit tolerances, at
// dense samples measured with the fields' own evaluation.
TEST(ThreeCurveIntersection, RandomHeightFieldsGiveSegmentsOnBothFields)
{
    for (double ftol : {1e-3, 1e-5}) {
        int segments = 0;
        for (unsigned seed = 61; seed <= 68; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int> spans(1, 3);
            const int a1 = spans(rng), a2 = spans(rng), b1 = spans(rng), b2 = spans(rng);
            const hfield::HeightField a(rng, a1, a2, 0.5), b(rng, b1, b2, 0.5);
            SurfacePtr A = a.surface(), B = b.surface();
            ASSERT_EQ(ks_check(ob(A.get())), 0) << seed;
            ASSERT_EQ(ks_check(ob(B.get())), 0) << seed;
            Header H(A.get(), B.get(), KS_tol_dist, ftol);
            int err = 0;
            ks_xss_3cvs(&H.h, 0, &err);
            ASSERT_EQ(err, 0) << seed;
            for (ks_xss_crvseg *cs : ring(H.h.cseg0)) {
                ++segments;
                double dom[2];
                ASSERT_EQ(ks_domain(ob(cs->crv), dom), 0) << seed;
                double worst = 0.0;
                for (int i = 0; i <= 160; ++i) {
                    const std::vector<double> X = at(ob(cs->crv), dom[0] + (dom[1] - dom[0]) * i / 160, 3);
                    const hfield::P3 P{X[0], X[1], X[2]};
                    worst = std::max(worst, std::max(a.off(P), b.off(P)));
                }
                EXPECT_LE(worst, 10 * ftol) << "ftol " << ftol << " seed " << seed;
            }
        }
        EXPECT_GT(segments, 8) << ftol;
    }
}

// ------------------------------------------------ refused allocations

// Refuses each allocation of run() in turn: a refusal is reported or
// leaves a result no richer than the full one, and nothing stays behind.
void sweep(ks_surface *A, ks_surface *B, double ftol,
           const std::function<int(KS_XSS_HEADER *, int *)> &run, const char *what)
{
    size_t full = 0;
    {
        Header H(A, B, KS_tol_dist, ftol);
        int err = 0;
        run(&H.h, &err);
        ASSERT_EQ(err, 0) << what;
        full = ring(H.h.cseg0).size();
    }
    ks_bi_Bez_free();
    bool passed = false;
    for (long k = 0; !passed && k < 20000; ++k) {
        KsCountingMemory mem;
        {
            Header H(A, B, KS_tol_dist, ftol);
            mem.fail_once(k);
            int err = 0;
            run(&H.h, &err);
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0) << what;
                EXPECT_EQ(ring(H.h.cseg0).size(), full) << what;
                passed = true;
            } else if (!err) {
                EXPECT_LE(ring(H.h.cseg0).size(), full) << what << " " << k;
            }
        }
        ks_bi_Bez_free();
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << what << " " << k;
    }
    EXPECT_TRUE(passed) << what;
}

TEST(ThreeCurveIntersection, RefusedAllocationsAreReportedOrDropAndLeaveNothing)
{
    SurfacePtr A = saddle(), B = flat(-1.5, 1.5, 0.25);
    sweep(A.get(), B.get(), 1e-4,
          [](KS_XSS_HEADER *h, int *err) {
              ks_xss_3cvs(h, 0, err);
              return 0;
          },
          "saddle");
    HalfEdgePair P;
    sweep(P.A.get(), P.B.get(), 1e-4,
          [](KS_XSS_HEADER *h, int *err) {
              ks_xss_ovl_3cvs(h, 0, err);
              return 0;
          },
          "overlap");
    SurfacePtr C = patch(0, 1, 0, 1);
    SurfacePtr D = bilinear(0, 1, 0, 1, 1, [](double u, double v) {
        return std::vector<double>{0.2 + 0.6 * u, 0.5, v};
    });
    sweep(C.get(), D.get(), 1e-4,
          [](KS_XSS_HEADER *h, int *err) {
              const int r = ks_xss_3cvs_bibez_e(h);
              if (r < 0)
                  *err = 1;
              return r;
          },
          "bibez");
}

} // namespace
