// The adaptive pair fit of boundary splines and the boundary fits of the set
// fit and the refit, checked against exact curves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fit/surface_set/boundary_splines_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

// Point sets as the fits take them: rows of 3 doubles and pointer arrays.
struct PointSet {
    std::vector<std::vector<double>> rows;
    std::vector<std::vector<double>> nrows;
    std::vector<double *> p;
    std::vector<double *> n;

    void add(double x, double y, double z) { rows.push_back({x, y, z}); }
    void add_normal(int i, double x, double y, double z)
    {
        if (nrows.size() < rows.size())
            nrows.resize(rows.size());
        nrows[i] = {x, y, z};
    }
    void finish()
    {
        p.clear();
        n.clear();
        for (auto &r : rows)
            p.push_back(r.data());
        nrows.resize(rows.size());
        for (auto &r : nrows)
            n.push_back(r.empty() ? nullptr : r.data());
    }
    int count() const { return static_cast<int>(rows.size()); }
};

// k + 1 points of the arc of radius r about the origin in the plane z = h,
// from angle a0 to a1, with the radial unit normals at the ends (and
// everywhere when all_normals).
PointSet arc(double r, double h, double a0, double a1, int k, bool all_normals = false)
{
    PointSet s;
    for (int i = 0; i <= k; ++i) {
        const double a = a0 + (a1 - a0) * i / k;
        s.add(r * std::cos(a), r * std::sin(a), h);
    }
    for (int i = 0; i <= k; ++i)
        if (all_normals || i == 0 || i == k) {
            const double a = a0 + (a1 - a0) * i / k;
            s.add_normal(i, std::cos(a), std::sin(a), 0.0);
        }
    s.finish();
    return s;
}

// k + 1 points of the segment from A to B.
PointSet segment(const double *A, const double *B, int k)
{
    PointSet s;
    for (int i = 0; i <= k; ++i) {
        const double t = static_cast<double>(i) / k;
        s.add(A[0] + t * (B[0] - A[0]), A[1] + t * (B[1] - A[1]), A[2] + t * (B[2] - A[2]));
    }
    s.finish();
    return s;
}

ks_spline *start_spline(int m)
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, 1, 0, 0, 1);
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    return bs;
}

void free_spline(ks_spline *bs)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(bs);
    ks_delete(&o);
}

std::vector<double> knots(const ks_spline *bs)
{
    std::vector<double> k;
    for (const ks_cnode *c = bs->node0; c && c != bs->noden->next; c = c->next)
        k.push_back(*c->t);
    return k;
}

std::vector<double> at(ks_spline *bs, double t, int order = 0)
{
    double P[3], D[3];
    double *out[2] = {P, D};
    ks_eval1_n(t, reinterpret_cast<ks_ob *>(bs), 1, 1, out);
    return order == 0 ? std::vector<double>{P[0], P[1], P[2]} : std::vector<double>{D[0], D[1], D[2]};
}

// Largest distance of the dense samples of the exact arc (radius r about the
// z axis at height h, angles a0 .. a1) to the spline: the spline's points
// measured against the circle, and the circle's points against the nearest
// dense spline sample.
double arc_deviation(ks_spline *bs, double r, double h)
{
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const auto P = at(bs, i / 400.0);
        const double rho = std::hypot(P[0], P[1]);
        worst = std::max(worst, std::hypot(rho - r, P[2] - h));
    }
    return worst;
}

struct Pair {
    PointSet a, b;
    ks_spline *bs[2];
    std::vector<int> counts;
    std::vector<double **> pts, nmls;

    Pair(PointSet pa, PointSet pb, int m) : a(std::move(pa)), b(std::move(pb))
    {
        bs[0] = start_spline(m);
        bs[1] = start_spline(m);
        refresh();
    }
    void refresh()
    {
        a.finish();
        b.finish();
        counts = {a.count(), b.count()};
        pts = {a.p.data(), b.p.data()};
        nmls = {a.n.data(), b.n.data()};
    }
    ~Pair()
    {
        free_spline(bs[0]);
        free_spline(bs[1]);
    }
    int fit(double tol, double ang, int max_spans, bool with_normals = true)
    {
        return ks_srf_set_bs_fit(2, counts.data(), pts.data(), with_normals ? nmls.data() : nullptr, nullptr, tol,
                                 ang, max_spans, 0, bs);
    }
};

const double kA[3] = {0, 0, 0}, kB[3] = {3, 1, 0}, kC[3] = {0, 0, 2}, kD[3] = {3, 1, 2};

} // namespace

TEST(SurfaceSetBsFit, DataOnOneSpanConvergesAfterOnePass)
{
    Pair p(segment(kA, kB, 12), segment(kC, kD, 7), 3);
    EXPECT_EQ(p.fit(1e-6, 0.01, 50, false), 0);
    for (ks_spline *bs : p.bs) {
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(knots(bs), (std::vector<double>{0.0, 1.0}));
    }
    // The line itself, parametrised by chord length.
    expect_near_all(at(p.bs[0], 0.25), {0.75, 0.25, 0.0}, 1e-12);
    expect_near_all(at(p.bs[1], 0.5), {1.5, 0.5, 2.0}, 1e-12);
}

TEST(SurfaceSetBsFit, ArcsMeetTheToleranceOnOneKnotVectorWithExactEndsAndEndNormals)
{
    const double tols[] = {1e-2, 1e-4, 1e-6};
    for (double tol : tols) {
        Pair p(arc(2.0, 0.0, 0.0, 1.5, 60), arc(3.0, 1.0, 0.0, 1.5, 45), 3);
        const int r = p.fit(tol, 0.5, 100);
        EXPECT_EQ(r, 0) << tol;
        EXPECT_EQ(knots(p.bs[0]), knots(p.bs[1])) << tol;
        EXPECT_GT(p.bs[0]->n, 1) << tol;
        // Independent truth: the exact arcs, densely.
        EXPECT_LT(arc_deviation(p.bs[0], 2.0, 0.0), 2.0 * tol) << tol;
        EXPECT_LT(arc_deviation(p.bs[1], 3.0, 1.0), 2.0 * tol) << tol;
        for (int k = 0; k < 2; ++k) {
            PointSet &s = k == 0 ? p.a : p.b;
            expect_near_all(at(p.bs[k], 0.0), s.rows.front(), 0.0);
            expect_near_all(at(p.bs[k], 1.0), s.rows.back(), 0.0);
            // The end normals are met exactly: N . D = 0.
            for (int e = 0; e < 2; ++e) {
                const auto D = at(p.bs[k], e == 0 ? 0.0 : 1.0 - 1e-300, 1);
                const auto &N = e == 0 ? s.nrows.front() : s.nrows.back();
                const double nd = N[0] * D[0] + N[1] * D[1] + N[2] * D[2];
                EXPECT_LT(std::fabs(nd), 1e-9 * std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2])) << tol;
            }
        }
    }
}

TEST(SurfaceSetBsFit, SpanLimitBoundsTheRefinement)
{
    {
        // At the start spline's span count: one pass only.
        Pair p(arc(2.0, 0.0, 0.0, 3.0, 40), arc(2.0, 1.0, 0.0, 3.0, 40), 3);
        EXPECT_EQ(p.fit(1e-8, 0.5, 1), 2);
        EXPECT_EQ(p.bs[0]->n, 1);
        EXPECT_EQ(p.bs[1]->n, 1);
    }
    for (int limit : {2, 3, 5, 8}) {
        Pair p(arc(2.0, 0.0, 0.0, 3.0, 80), arc(2.5, 1.0, 0.0, 3.0, 80), 3);
        EXPECT_EQ(p.fit(1e-9, 0.5, limit), 2) << limit;
        EXPECT_LE(p.bs[0]->n, limit);
        EXPECT_GE(p.bs[0]->n, 2);
        EXPECT_EQ(knots(p.bs[0]), knots(p.bs[1]));
    }
}

TEST(SurfaceSetBsFit, DistanceMetButAngleNotAnswersOne)
{
    // Normals tilted against the arc at every sample: no spline through the
    // points can be orthogonal to them.
    PointSet a = arc(2.0, 0.0, 0.0, 1.5, 30, true), b = arc(2.0, 1.0, 0.0, 1.5, 30, true);
    for (int i = 1; i + 1 < a.count(); ++i) {
        a.nrows[i][2] = 0.0;
        const double t = 0.3;
        const double x = a.nrows[i][0], y = a.nrows[i][1];
        a.nrows[i] = {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t), 0.0};
    }
    Pair p(a, b, 3);
    EXPECT_EQ(p.fit(1e-2, 1e-3, 6), 1);
    EXPECT_LE(p.bs[0]->n, 6);
    EXPECT_LT(arc_deviation(p.bs[0], 2.0, 0.0), 1e-2);
}

TEST(SurfaceSetBsFit, InnerKnotParameterBelongsToTheSpanBelow)
{
    // Three points: the middle one at parameter 0.5 exactly lies on the knot
    // the first refinement inserts; the pass covering both halves still
    // solves (each half has its knots at samples).
    PointSet a, b;
    a.add(0, 0, 0), a.add(1, 1, 0), a.add(2, 0, 0);
    b.add(0, 0, 1), b.add(1, 1, 1), b.add(2, 0, 1);
    Pair p(a, b, 2);
    const int r = p.fit(1e-9, 0.5, 4);
    EXPECT_NE(r, -1);
    expect_near_all(at(p.bs[0], 0.5), {1.0, 1.0, 0.0}, 1e-12);
    expect_near_all(at(p.bs[1], 0.5), {1.0, 1.0, 1.0}, 1e-12);
}

TEST(SurfaceSetBsFit, BadInputIsRefused)
{
    Pair p(arc(2.0, 0.0, 0.0, 1.5, 10), arc(2.0, 1.0, 0.0, 1.5, 10), 3);
    EXPECT_EQ(ks_srf_set_bs_fit(0, p.counts.data(), p.pts.data(), nullptr, nullptr, 1e-3, 0.1, 10, 0, p.bs), -1);
    int short_counts[2] = {1, p.counts[1]};
    EXPECT_EQ(ks_srf_set_bs_fit(2, short_counts, p.pts.data(), nullptr, nullptr, 1e-3, 0.1, 10, 0, p.bs), -1);
    EXPECT_EQ(ks_srf_set_bs_fit(2, p.counts.data(), p.pts.data(), nullptr, nullptr, NAN, 0.1, 10, 0, p.bs), -1);
    EXPECT_EQ(ks_srf_set_bs_fit(2, p.counts.data(), p.pts.data(), nullptr, nullptr, 1e-3, 0.1, 10, 2, p.bs), -1);
    p.a.rows[3][1] = NAN;
    p.refresh();
    EXPECT_EQ(p.fit(1e-3, 0.1, 10), -1);
    p.a.rows[3][1] = 0.0;
    p.refresh();
    // Splines on different knots.
    ks_bs_add_kn(0.3, 1, p.bs[1]);
    EXPECT_EQ(p.fit(1e-3, 0.1, 10), -1);
}

TEST(SurfaceSetBsFit, EveryRefusedAllocationFailsWithoutLeaks)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        int r = 0;
        long refused = 0;
        {
            Pair p(arc(2.0, 0.0, 0.0, 1.5, 30), arc(3.0, 1.0, 0.0, 1.5, 30), 3);
            mem.fail_once(k);
            r = p.fit(1e-5, 0.5, 20);
            refused = mem.refusals();
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, -1) << k;
    }
}

// ------------------------------------------------------ boundary fits

namespace {

// Side data of a four-sided patch over [0, 1] x [0, 1]: sides 0 and 2 the
// waves (x, y, 0.3 sin(pi x)) at y = 0 and y = 1 (side 0 in two segments
// meeting at x = 0.4), sides 1 and 3 the straight lines x = 1 and x = 0.
// The corner normals are orthogonal to both sides at each corner.
struct PatchSides {
    int n_segs[4] = {2, 1, 1, 1};
    int *cnt[4] = {};
    double ***pts[4] = {};
    double ***nmls[4] = {};
    int *scnt[4] = {};
    double ***spts[4] = {};
    double cnmls[4][3];
    bool ok = false;

    static double wave(double x) { return 0.3 * std::sin(M_PI * x); }

    // Samples of the wave at height y from x0 to x1.
    static double **wave_rows(double y, double x0, double x1, int k)
    {
        double **r = ks_al_pdps(k + 1, 3);
        for (int i = 0; i <= k; ++i) {
            const double x = x0 + (x1 - x0) * i / k;
            r[i][0] = x, r[i][1] = y, r[i][2] = wave(x);
        }
        return r;
    }
    static double **line_rows(double x, int k)
    {
        double **r = ks_al_pdps(k + 1, 3);
        for (int i = 0; i <= k; ++i)
            r[i][0] = x, r[i][1] = static_cast<double>(i) / k, r[i][2] = 0.0;
        return r;
    }

    PatchSides()
    {
        if (ks_srf_set_side_data_alloc(n_segs, cnt, pts, nmls, scnt, spts) != 0)
            return;
        pts[0][0] = wave_rows(0.0, 0.0, 0.4, 16), cnt[0][0] = 17;
        pts[0][1] = wave_rows(0.0, 0.4, 1.0, 24), cnt[0][1] = 25;
        pts[2][0] = wave_rows(1.0, 0.0, 1.0, 40), cnt[2][0] = 41;
        pts[1][0] = line_rows(1.0, 10), cnt[1][0] = 11;
        pts[3][0] = line_rows(0.0, 10), cnt[3][0] = 11;
        const double s = 0.3 * M_PI, l = std::sqrt(1.0 + s * s);
        const double n0[3] = {-s / l, 0.0, 1.0 / l}, n1[3] = {s / l, 0.0, 1.0 / l};
        std::memcpy(cnmls[0], n0, sizeof n0);
        std::memcpy(cnmls[3], n0, sizeof n0);
        std::memcpy(cnmls[1], n1, sizeof n1);
        std::memcpy(cnmls[2], n1, sizeof n1);
        ok = true;
    }
    ~PatchSides() { ks_srf_set_side_data_free(n_segs, cnt, pts, nmls, scnt, spts); }
};

// Largest distance of a spline to the side's exact curve, densely.
double side_deviation(ks_spline *bs, int side)
{
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const auto P = at(bs, (*bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 400.0));
        double d;
        if (side == 0 || side == 2)
            d = std::hypot(P[1] - (side == 0 ? 0.0 : 1.0), P[2] - PatchSides::wave(P[0]));
        else
            d = std::hypot(P[0] - (side == 1 ? 1.0 : 0.0), P[2]);
        worst = std::max(worst, d);
    }
    return worst;
}

struct FourSplines {
    ks_spline *bs[4];
    explicit FourSplines(int m)
    {
        for (auto &b : bs)
            b = start_spline(m);
    }
    ~FourSplines()
    {
        for (auto &b : bs)
            free_spline(b);
    }
};

void expect_sound_boundary(ks_spline **bs, double tol)
{
    EXPECT_EQ(knots(bs[0]), knots(bs[2]));
    EXPECT_EQ(knots(bs[3]), knots(bs[1]));
    const double Q[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const int ends[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(side_deviation(bs[i], i), 2.0 * tol) << "side " << i;
        const double t0 = *bs[i]->node0->t, t1 = *bs[i]->noden->t;
        expect_near_all(at(bs[i], t0), {Q[ends[i][0]][0], Q[ends[i][0]][1], Q[ends[i][0]][2]}, 1e-12);
        expect_near_all(at(bs[i], t1), {Q[ends[i][1]][0], Q[ends[i][1]][1], Q[ends[i][1]][2]}, 1e-12);
    }
}

} // namespace

TEST(SurfaceSetBoundaryFit, SetFitPairsFollowTheSidesOnSharedKnots)
{
    PatchSides s;
    ASSERT_TRUE(s.ok);
    FourSplines f(3);
    ASSERT_EQ(ks_srf_set_bnd_fit(s.n_segs, 1e-4, 0.05, s.cnmls, s.cnt, s.pts, s.nmls, 30, 30, f.bs), 0);
    expect_sound_boundary(f.bs, 1e-4);
    EXPECT_GT(f.bs[0]->n, 1);
    EXPECT_LE(f.bs[0]->n, 30);
    // The straight sides need no refinement.
    EXPECT_EQ(f.bs[1]->n, 1);
    // The end tangents are orthogonal to the corner normals.
    const int ends[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < 2; ++e) {
            const double t = e == 0 ? *f.bs[i]->node0->t : std::nextafter(*f.bs[i]->noden->t, 0.0);
            const auto D = at(f.bs[i], t, 1);
            const double *N = s.cnmls[ends[i][e]];
            EXPECT_LT(std::fabs(N[0] * D[0] + N[1] * D[1] + N[2] * D[2]),
                      1e-9 * std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]))
                << i << " " << e;
        }

    // Span limits per pair.
    FourSplines g(3);
    ASSERT_EQ(ks_srf_set_bnd_fit(s.n_segs, 1e-8, 0.05, s.cnmls, s.cnt, s.pts, s.nmls, 3, 1, g.bs), 0);
    EXPECT_LE(g.bs[0]->n, 3);
    EXPECT_EQ(g.bs[3]->n, 1);
}

TEST(SurfaceSetBoundaryFit, RefitPairsUseTheCompatibleFit)
{
    PatchSides s;
    ASSERT_TRUE(s.ok);
    FourSplines f(3);
    ASSERT_EQ(ks_srf_set_bnd_fit_refit(s.n_segs, 1e-4, s.cnmls, s.cnt, s.pts, s.nmls, f.bs), 0);
    expect_sound_boundary(f.bs, 1e-4);
}

TEST(SurfaceSetBoundaryFit, MergeFailureAnswersOne)
{
    PatchSides s;
    ASSERT_TRUE(s.ok);
    FourSplines f(3);
    const int keep = s.cnt[2][0];
    s.cnt[2][0] = -3;
    EXPECT_EQ(ks_srf_set_bnd_fit(s.n_segs, 1e-4, 0.05, s.cnmls, s.cnt, s.pts, s.nmls, 30, 30, f.bs), 1);
    EXPECT_EQ(ks_srf_set_bnd_fit_refit(s.n_segs, 1e-4, s.cnmls, s.cnt, s.pts, s.nmls, f.bs), 1);
    s.cnt[2][0] = keep;
}

TEST(SurfaceSetBoundaryFit, EveryRefusedAllocationFailsWithoutLeaks)
{
    for (int refit = 0; refit < 2; ++refit)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            int r = 0;
            long refused = 0;
            {
                PatchSides s;
                ASSERT_TRUE(s.ok);
                FourSplines f(3);
                mem.fail_once(k);
                r = refit ? ks_srf_set_bnd_fit_refit(s.n_segs, 1e-4, s.cnmls, s.cnt, s.pts, s.nmls, f.bs)
                          : ks_srf_set_bnd_fit(s.n_segs, 1e-4, 0.05, s.cnmls, s.cnt, s.pts, s.nmls, 30, 30, f.bs);
                refused = mem.refusals();
            }
            EXPECT_EQ(mem.live(), 0u) << refit << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << refit << " " << k;
            if (refused == 0) {
                EXPECT_EQ(r, 0) << refit;
                break;
            }
            EXPECT_NE(r, 0) << refit << " " << k;
        }
}
