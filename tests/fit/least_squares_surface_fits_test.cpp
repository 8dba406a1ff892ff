// Least-squares refits of surfaces: one surface, a pair and a list that
// follow each other in u, point rows, refits on simple knots and offsets;
// their checks, the handling of the caller's start surface, the accuracy of
// the results against their inputs, and what they free when memory is
// refused.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fit/surface_refit/least_squares_surface_fits.h"
#include "fit/surface_refit/refit_samples_internal.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"

namespace {



struct LeastSquaresSurfaceFits : BalancedMemoryTest {};

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

void free_srf(ks_surface **s)
{
    ks_ob *o = ob(*s);
    ks_delete(&o);
    *s = nullptr;
}

// A Bezier patch of degrees mu, mv over [u0, u1] x [0, 1]: x = x0 + u - u0
// scaled by width, y = v, z a fixed wave of height h.
ks_surface *patch(int mu, int mv, double h, double x0 = 0.0, double width = 1.0)
{
    std::vector<double> uk(static_cast<size_t>(2 * mu), 0.0), vk(static_cast<size_t>(2 * mv), 0.0);
    for (int i = mu; i < 2 * mu; ++i)
        uk[static_cast<size_t>(i)] = 1.0;
    for (int j = mv; j < 2 * mv; ++j)
        vk[static_cast<size_t>(j)] = 1.0;
    std::vector<double> pts;
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu; ++i) {
            const double s = double(i) / mu, t = double(j) / mv;
            pts.insert(pts.end(), {x0 + width * s, t, h * std::sin(3.0 * s + 1.0) * std::cos(2.0 * t)});
        }
    return srftest::make_surface(3, mu, mv, uk, vk, pts);
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval2_0(u, v, ob(s), P.data());
    return P;
}

// Largest distance from an n x n grid of samples of a (over its domain) to
// the surface b (global closest points).
double deviation(ks_surface *a, ks_surface *b, int n = 50)
{
    const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            const std::vector<double> P = at(a, u, v);
            double uv[2] = {0, 0};
            int err = 0;
            ks_cls_pt_srf(b, P.data(), uv, &err);
            worst = std::fmax(worst, srftest::dist(P, at(b, uv[0], uv[1])));
        }
    return worst;
}


// Control points and knots of a surface, to see that it was left alone.
std::vector<double> contents(const ks_surface *s)
{
    std::vector<double> c = srftest::points(s);
    for (double x : srftest::u_knots(s))
        c.push_back(x);
    for (double x : srftest::v_knots(s))
        c.push_back(x);
    c.insert(c.end(), {double(s->mu), double(s->mv), double(s->nu), double(s->nv)});
    return c;
}

// The same surface with a pole flag set.
ks_surface *with_pole(ks_surface *s, int u, int v)
{
    s->poleu = u;
    s->polev = v;
    return s;
}

// Rows of points on a patch for the point-row fit.
struct PointRows {
    std::vector<std::vector<double>> block;
    std::vector<std::vector<double *>> rows;
    std::vector<double **> row_ptrs;
    std::vector<int> counts;
    PointRows(ks_surface *s, int nrows, int per_row)
    {
        block.resize(static_cast<size_t>(nrows));
        rows.resize(static_cast<size_t>(nrows));
        for (int r = 0; r < nrows; ++r) {
            auto &b = block[static_cast<size_t>(r)];
            b.resize(3 * static_cast<size_t>(per_row));
            for (int i = 0; i < per_row; ++i) {
                const std::vector<double> P = at(s, double(i) / (per_row - 1), double(r) / (nrows - 1));
                for (int e = 0; e < 3; ++e)
                    b[3 * static_cast<size_t>(i) + static_cast<size_t>(e)] = P[static_cast<size_t>(e)];
            }
            for (int i = 0; i < per_row; ++i)
                rows[static_cast<size_t>(r)].push_back(&b[3 * static_cast<size_t>(i)]);
        }
        for (auto &r : rows)
            row_ptrs.push_back(r.data());
        counts.assign(static_cast<size_t>(nrows), per_row);
    }
    int n() const { return static_cast<int>(counts.size()); }
};

// Every entry, each with an input surface s (and for the pair and the list
// its copy shifted to follow it), answering its code and result.
struct Entry {
    const char *name;
    int (*run)(ks_surface *s, double tol, ks_surface **out);
};

int run_single(ks_surface *s, double tol, ks_surface **out)
{
    return ks_srf_lsq_fit_to_surface(s, tol, out, nullptr);
}
// A Bezier patch whose u-min side is s's u-max side, running on in x.
ks_surface *follower(ks_surface *s)
{
    ks_surface *f = patch(s->mu, s->mv, 0.0);
    ks_snode *a = s->node0, *b = f->node0;
    for (; a && b; a = a->vnext, b = b->vnext) {
        ks_snode *last = a;
        while (last->unext && last->unext->Pw)
            last = last->unext;
        int i = 0;
        for (ks_snode *n = b; n; n = n->unext, ++i) {
            n->Pw[0] = last->Pw[0] + 0.5 * i / s->mu;
            n->Pw[1] = last->Pw[1];
            n->Pw[2] = last->Pw[2];
        }
    }
    return f;
}

int run_pair(ks_surface *s, double tol, ks_surface **out)
{
    ks_surface *two[2] = {s, follower(s)};
    const int code = ks_srf_lsq_fit_to_srf_pair(two, tol, out, nullptr);
    free_srf(&two[1]);
    return code;
}
int run_list(ks_surface *s, double tol, ks_surface **out)
{
    ks_surface *two[2] = {s, follower(s)};
    const int code = ks_srf_lsq_fit_to_srf_list(2, two, tol, out, nullptr);
    free_srf(&two[1]);
    return code;
}
int run_skn(ks_surface *s, double tol, ks_surface **out)
{
    return ks_srf_lsq_refit_to_surface_skn(s, tol, 0, 1, out);
}
int run_offset(ks_surface *s, double tol, ks_surface **out)
{
    return ks_srf_lsq_offset_to_srf(s, nullptr, tol, s, out);
}
int run_opsets(ks_surface *s, double tol, ks_surface **out)
{
    PointRows r(s, 3, 4);
    return ks_srf_lsq_fit_opsets(r.n(), r.counts.data(), r.row_ptrs.data(), nullptr, tol,
                                 s->poleu || s->polev ? s : nullptr, out);
}

const Entry kEntries[] = {{"fit_to_surface", run_single}, {"pair", run_pair},
                          {"list", run_list},             {"refit_skn", run_skn},
                          {"offset", run_offset},         {"opsets", run_opsets}};

TEST_F(LeastSquaresSurfaceFits, EveryEntryRefusesASurfaceWithAPole)
{
    for (const Entry &e : kEntries)
        for (int pole : {1, 2, 3})
            for (int dir = 0; dir < 2; ++dir) {
                ks_surface *s = with_pole(patch(3, 3, 0.1), dir == 0 ? pole : 0, dir == 1 ? pole : 0);
                ks_surface *out = nullptr;
                EXPECT_EQ(e.run(s, 1e-2, &out), 1) << e.name << " pole " << pole << " dir " << dir;
                EXPECT_EQ(out, nullptr) << e.name;
                free_srf(&s);
            }
}

TEST_F(LeastSquaresSurfaceFits, NullArgumentsAreRefused)
{
    ks_surface *s = patch(3, 3, 0.1);
    ks_surface *out = nullptr;
    EXPECT_EQ(ks_srf_lsq_fit_to_surface(nullptr, 1e-2, &out, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-2, nullptr, nullptr), 1);
    ks_surface *half[2] = {s, nullptr};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(half, 1e-2, &out, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(nullptr, 1e-2, &out, nullptr), 1);
    ks_surface *one[1] = {s};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_list(0, one, 1e-2, &out, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_list(1, one, 1e-2, nullptr, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_surface_skn(nullptr, 1e-2, 0, 0, &out), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_surface_skn(s, 1e-2, 0, 0, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_offset_to_srf(s, nullptr, 1e-2, nullptr, &out), 1);
    EXPECT_EQ(ks_srf_lsq_offset_to_srf(nullptr, nullptr, 1e-2, s, &out), 1);
    EXPECT_EQ(ks_srf_lsq_offset_to_srf(s, nullptr, 1e-2, s, nullptr), 1);
    // Tolerances that are not numbers are refused, not floored.
    for (double bad : {NAN, INFINITY}) {
        EXPECT_EQ(ks_srf_lsq_fit_to_surface(s, bad, &out, nullptr), 1);
        EXPECT_EQ(ks_srf_lsq_refit_to_surface_skn(s, bad, 0, 0, &out), 1);
        EXPECT_EQ(ks_srf_lsq_offset_to_srf(s, nullptr, bad, s, &out), 1);
    }
    EXPECT_EQ(out, nullptr);
    free_srf(&s);
}

TEST_F(LeastSquaresSurfaceFits, PointRowChecks)
{
    ks_surface *s = patch(3, 3, 0.1);
    PointRows r(s, 3, 4);
    ks_surface *out = s; // written null on every refusal past the first checks
    EXPECT_EQ(ks_srf_lsq_fit_opsets(1, r.counts.data(), r.row_ptrs.data(), nullptr, 1e-2, nullptr, &out), 1);
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, nullptr, r.row_ptrs.data(), nullptr, 1e-2, nullptr, &out), 1);
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, r.counts.data(), nullptr, nullptr, 1e-2, nullptr, &out), 1);
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, r.counts.data(), r.row_ptrs.data(), nullptr, 1e-2, nullptr, nullptr), 1);
    std::vector<int> short_row = r.counts;
    short_row[1] = 1;
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, short_row.data(), r.row_ptrs.data(), nullptr, 1e-2, nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
    std::vector<double **> missing = r.row_ptrs;
    missing[2] = nullptr;
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, r.counts.data(), missing.data(), nullptr, 1e-2, nullptr, &out), 1);
    const double saved = r.block[1][4];
    r.block[1][4] = NAN;
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, r.counts.data(), r.row_ptrs.data(), nullptr, 1e-2, nullptr, &out), 1);
    r.block[1][4] = saved;
    with_pole(s, 1, 0);
    EXPECT_EQ(ks_srf_lsq_fit_opsets(3, r.counts.data(), r.row_ptrs.data(), nullptr, 1e-2, s, &out), 1);
    EXPECT_EQ(out, nullptr);
    free_srf(&s);
}

// A tolerance of 0 (or anything below KS_tol_dist) fits exactly as 1e-3.
TEST_F(LeastSquaresSurfaceFits, ToleranceZeroActsAsOneThousandthExceptInTheMeetingTest)
{
    ks_surface *s = patch(3, 3, 0.2);
    for (const Entry &e : kEntries) {
        ks_surface *a = nullptr, *b = nullptr, *c = nullptr;
        ASSERT_EQ(e.run(s, 0.0, &a), 0) << e.name;
        ASSERT_EQ(e.run(s, 1e-3, &b), 0) << e.name;
        ASSERT_EQ(e.run(s, 1e-9, &c), 0) << e.name;
        EXPECT_EQ(contents(a), contents(b)) << e.name;
        EXPECT_EQ(contents(c), contents(b)) << e.name;
        free_srf(&a);
        free_srf(&b);
        free_srf(&c);
    }
    free_srf(&s);
}

TEST_F(LeastSquaresSurfaceFits, UnusableStartSurfacesAreRefusedAndLeftAsTheyWere)
{
    ks_surface *s = patch(3, 3, 0.2);
    struct Bad {
        const char *what;
        ks_surface *start;
    } bad[] = {{"degree 1 in u", patch(1, 3, 0.1)},
               {"degree 1 in v", patch(3, 1, 0.1)},
               {"pole", with_pole(patch(3, 3, 0.1), 0, 2)}};
    ks_surface *rational = patch(3, 3, 0.1);
    ks_surface *rat = srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                                            std::vector<double>(9 * 4, 1.0), 1, 0);
    free_srf(&rational);
    for (const Bad &b : bad) {
        ks_surface *out = b.start;
        const std::vector<double> before = contents(b.start);
        EXPECT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-2, &out, nullptr), 1) << b.what;
        ASSERT_EQ(out, b.start) << b.what;
        EXPECT_EQ(contents(out), before) << b.what;
        ks_surface *two[2] = {s, follower(s)};
        EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(two, 1e-2, &out, nullptr), 1) << b.what;
        free_srf(&two[1]);
        ks_surface *one[1] = {s};
        EXPECT_EQ(ks_srf_lsq_fit_to_srf_list(1, one, 1e-2, &out, nullptr), 1) << b.what;
        ASSERT_EQ(out, b.start) << b.what;
        free_srf(&out);
    }
    ks_surface *out = rat;
    EXPECT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-2, &out, nullptr), 1);
    EXPECT_EQ(out, rat);
    free_srf(&rat);
    free_srf(&s);
}

// Without a start surface a degree-1 direction becomes cubic; a start
// surface sets the result's degrees and is deleted on success.
TEST_F(LeastSquaresSurfaceFits, DegreesComeFromTheStartSurface)
{
    struct Case {
        int mu, mv, want_u, want_v;
    } cases[] = {{1, 1, 3, 3}, {1, 2, 3, 2}, {2, 3, 2, 3}, {3, 3, 3, 3}};
    for (const Case &c : cases) {
        ks_surface *s = patch(c.mu, c.mv, c.mu == 1 || c.mv == 1 ? 0.0 : 0.1);
        ks_surface *out = nullptr;
        ASSERT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-3, &out, nullptr), 0) << c.mu << c.mv;
        EXPECT_EQ(out->mu, c.want_u);
        EXPECT_EQ(out->mv, c.want_v);
        EXPECT_EQ(out->ratu, 0);
        EXPECT_EQ(out->ratv, 0);
        EXPECT_LE(deviation(s, out, 20), 1e-3);
        free_srf(&out);
        free_srf(&s);
    }
    // A biquadratic start on a bicubic input: the start goes, the result is
    // biquadratic (the fixture checks that every block came back).
    ks_surface *s = patch(3, 3, 0.1);
    ks_surface *out = patch(2, 2, 0.0);
    ASSERT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-3, &out, nullptr), 0);
    EXPECT_EQ(out->mu, 2);
    EXPECT_EQ(out->mv, 2);
    EXPECT_LE(deviation(s, out, 20), 1e-3);
    free_srf(&out);
    free_srf(&s);
}

TEST_F(LeastSquaresSurfaceFits, RefitOfABicubicLiesWithinTolerance)
{
    ks_surface *srf = patch(3, 3, 0.3);
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_surface(srf, 1e-3, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_LE(deviation(srf, out), 1e-3);
    EXPECT_LE(deviation(out, srf), 1e-3);
    // The corners of the input are corners of the result.
    const double du = *out->noden->u, dv = *out->noden->v;
    EXPECT_LE(srftest::dist(at(srf, 0, 0), at(out, *out->node0->u, *out->node0->v)), 1e-9);
    EXPECT_LE(srftest::dist(at(srf, 1, 1), at(out, du, dv)), 1e-9);
    free_srf(&out);
    free_srf(&srf);
}

// A failure after the checks gives the caller's start surface back
// untouched; each refused allocation makes one.
TEST_F(LeastSquaresSurfaceFits, RefusedAllocationsLeaveTheStartSurfaceUntouched)
{
    ks_surface *s = patch(2, 2, 0.05);
    ks_surface *start = patch(2, 2, 0.0);
    const std::vector<double> before = contents(start);
    for (long k = 0;; ++k) {
        ks_surface *out = start;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = ks_srf_lsq_fit_to_surface(s, 1e-2, &out, nullptr);
        if (mem.refusals() == 0) {
            mem.fail_from(-1);
            ASSERT_EQ(code, 0);
            EXPECT_NE(out, start);
            free_srf(&out);
            break;
        }
        mem.fail_from(-1);
        ASSERT_GE(code, 3) << k;
        ASSERT_EQ(out, start) << k;
        EXPECT_EQ(contents(start), before) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
    free_srf(&s);
}

// Refuses allocation 0, 1, 2 ... of run in turn until a run meets no
// refusal: each refused run must
// fail with no result and give back every block it took; the run without a
// refusal must succeed.
template <class Run> void expect_refusals_fail(KsCountingMemory &mem, Run run, const char *what)
{
    for (long k = 0;; ++k) {
        ks_surface *out = nullptr;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = run(&out);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            ASSERT_EQ(code, 0) << what;
            ASSERT_NE(out, nullptr) << what;
            free_srf(&out);
            break;
        }
        EXPECT_NE(code, 0) << what << " " << k;
        EXPECT_EQ(out, nullptr) << what << " " << k;
        if (out)
            free_srf(&out);
        EXPECT_EQ(mem.live(), live) << what << " " << k;
    }
}

TEST_F(LeastSquaresSurfaceFits, RefusedAllocationsFailEveryEntryWhole)
{
    ks_surface *s = patch(2, 2, 0.05);
    ks_surface *next = follower(s);
    ks_surface *third = follower(next);
    ks_surface *start = patch(2, 2, 0.0);
    ks_surface *cyl = srftest::make_surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, [] {
        const double w = std::sqrt(0.5);
        const double c[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                                {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        std::vector<double> pts;
        for (int z = 0; z < 2; ++z)
            for (const auto &p : c)
                pts.insert(pts.end(), {p[0], p[1], double(z), p[2]});
        return pts;
    }(), 1, 0);
    ks_surface *dist = srftest::make_surface(1, 1, 1, {0, 1}, {0, 1}, {0.0, 0.1, 0.0, 0.1});
    PointRows rows(s, 4, 5);
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_fit_to_surface(s, 1e-2, out, nullptr); }, "fit_to_surface");
    ks_surface *two[2] = {s, next};
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_fit_to_srf_pair(two, 1e-2, out, nullptr); }, "pair");
    ks_surface *three[3] = {s, next, third};
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_fit_to_srf_list(3, three, 1e-2, out, nullptr); }, "list");
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_fit_opsets(rows.n(), rows.counts.data(), rows.row_ptrs.data(), nullptr,
                                     1e-2, nullptr, out); }, "opsets");
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_refit_to_surface_skn(s, 1e-2, 0, 1, out); }, "refit_skn");
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_refit_to_surface_skn(cyl, 1e-2, 1, 0, out); }, "refit_skn closed");
    expect_refusals_fail(mem, [&](ks_surface **out) {
        return ks_srf_lsq_offset_to_srf(s, dist, 1e-2, start, out); }, "offset");
    for (ks_surface **p : {&s, &next, &third, &start, &cyl, &dist})
        free_srf(p);
}

// The sample grid of the fits: spans of a bilinear side get int(L rho)
// samples clamped to [4, 30]; the interior flag drops the domain's edges;
// rows alternate direction.
TEST_F(LeastSquaresSurfaceFits, SampleGridCountsEdgesAndOrder)
{
    auto sq = srftest::unit_grid(1, 1);
    struct Case {
        double rho;
        bool interior;
        long per_dir;
    } cases[] = {{5.0, false, 6}, {5.0, true, 4}, {10.0, false, 11}, {10.0, true, 9},
                 {1.0, false, 5}, {100.0, true, 29}};
    for (const Case &c : cases) {
        ks_fit::RefitSamples smp;
        ASSERT_EQ(ks_fit::refit_grid_samples(sq.get(), nullptr, c.rho, c.interior, true, nullptr, smp), 0);
        ASSERT_EQ(smp.n, c.per_dir * c.per_dir) << c.rho << " " << c.interior;
        double lo = 1.0, hi = 0.0;
        for (long i = 0; i < smp.n; ++i) {
            // Each point is the surface at its (u, v).
            EXPECT_NEAR(smp.P[i][0], smp.uv[i][0], 1e-15);
            EXPECT_NEAR(smp.P[i][1], smp.uv[i][1], 1e-15);
            lo = std::fmin(lo, std::fmin(smp.uv[i][0], smp.uv[i][1]));
            hi = std::fmax(hi, std::fmax(smp.uv[i][0], smp.uv[i][1]));
        }
        if (c.interior) {
            EXPECT_GT(lo, 0.0);
            EXPECT_LT(hi, 1.0);
        } else {
            EXPECT_EQ(lo, 0.0);
            EXPECT_EQ(hi, 1.0);
        }
        // Row 1 starts at the last column and runs back.
        const long n = c.per_dir;
        EXPECT_EQ(smp.uv[n][0], smp.uv[n - 1][0]);
        EXPECT_EQ(smp.uv[2 * n - 1][0], smp.uv[0][0]);
        EXPECT_GT(smp.uv[n][1], smp.uv[n - 1][1]);
        ks_fit::free_refit_samples(smp);
    }
    // Boundaries of length 200 (four spans of 50) at density 1: the
    // estimate 200 x 200 is above 5000, so both densities shrink by
    // sqrt(5000 / 40000) = 0.3536 and each span gets int(50 x 0.3536) = 17.
    auto big = srftest::unit_grid(4, 4);
    for (ks_snode *r = big->node0; r; r = r->vnext)
        for (ks_snode *nd = r; nd; nd = nd->unext) {
            nd->Pw[0] *= 50.0;
            nd->Pw[1] *= 50.0;
        }
    ks_fit::RefitSamples smp;
    ASSERT_EQ(ks_fit::refit_grid_samples(big.get(), nullptr, 1.0, false, false, nullptr, smp), 0);
    EXPECT_EQ(smp.n, 69 * 69);
    ks_fit::free_refit_samples(smp);
    // Below the estimate's limit the density stays: int(50 x 0.3) = 15.
    ASSERT_EQ(ks_fit::refit_grid_samples(big.get(), nullptr, 0.3, false, false, nullptr, smp), 0);
    EXPECT_EQ(smp.n, 61 * 61);
    ks_fit::free_refit_samples(smp);
}

TEST_F(LeastSquaresSurfaceFits, PairOfSurfacesThatDoNotMeetGivesTwo)
{
    ks_surface *a = patch(3, 3, 0.0, 0.0);
    ks_surface *b = patch(3, 3, 0.0, 1.0 + 1e-5);
    ks_surface *out = nullptr;
    ks_surface *two[2] = {a, b};
    // The gap 1e-5 is above the given tolerances, though the floor would
    // have raised them to 1e-3.
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(two, 0.0, &out, nullptr), 2);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(two, 5e-6, &out, nullptr), 2);
    ks_surface *list[2] = {a, b};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_list(2, list, 5e-6, &out, nullptr), 2);
    // Checked before the start surface.
    ks_surface *bad = patch(1, 1, 0.0);
    out = bad;
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(two, 5e-6, &out, nullptr), 2);
    EXPECT_EQ(out, bad);
    free_srf(&bad);
    out = nullptr;
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_pair(two, 2e-5, &out, nullptr), 0);
    free_srf(&out);
    free_srf(&a);
    free_srf(&b);
}

// Two and three surfaces side by side in u: the refit covers all of them.
TEST_F(LeastSquaresSurfaceFits, PairsAndListsCoverEverySurface)
{
    // Halves of one wave: the second starts where the first ends.
    auto piece = [](double x0, double width) {
        std::vector<double> pts;
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 3; ++i) {
                const double x = x0 + width * i / 3.0, y = j / 3.0;
                pts.insert(pts.end(), {x, y, 0.2 * x * x - 0.1 * y * y});
            }
        return srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    };
    ks_surface *p[3] = {piece(0.0, 1.0), piece(1.0, 0.5), piece(1.5, 1.5)};
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_pair(p, 1e-3, &out, nullptr), 0);
    // Samples stop short of the shared side, so the seam may lie a little
    // farther off than the tolerance.
    for (int i = 0; i < 2; ++i)
        EXPECT_LE(deviation(p[i], out, 20), 2e-3) << i;
    EXPECT_LE(srftest::dist(at(out, *out->noden->u, *out->noden->v), at(p[1], 1, 1)), 1e-9);
    free_srf(&out);
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_list(3, p, 1e-3, &out, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(deviation(p[i], out, 20), 3e-3) << i;
    free_srf(&out);
    // A degree-2 piece is raised to meet the cubic ones.
    ks_surface *q = patch(2, 2, 0.0, 3.0, 0.5);
    for (ks_snode *r = q->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[2] = 0.2 * n->Pw[0] * n->Pw[0] - 0.1 * n->Pw[1] * n->Pw[1];
    ks_surface *four[4] = {p[0], p[1], p[2], q};
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_list(4, four, 1e-3, &out, nullptr), 0);
    EXPECT_EQ(out->mu, 3);
    free_srf(&out);
    free_srf(&q);
    for (auto &s : p)
        free_srf(&s);
}

TEST_F(LeastSquaresSurfaceFits, KeepFlagsHoldTheStartSides)
{
    ks_surface *s = patch(3, 3, 0.2);
    // A start whose sides 0 and 2 are the input's own sides.
    ks_surface *start = patch(3, 3, 0.2);
    int keep[4] = {1, 0, 1, 0};
    ks_surface *out = start;
    ASSERT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-3, &out, keep), 0);
    // The kept sides are the start's: the same curves over the same knots.
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
        EXPECT_LE(srftest::dist(at(out, t, 0.0), at(s, t, 0.0)), 1e-12) << t;
        EXPECT_LE(srftest::dist(at(out, t, *out->noden->v), at(s, t, 1.0)), 1e-12) << t;
    }
    EXPECT_LE(deviation(s, out, 20), 1e-3);
    free_srf(&out);
    free_srf(&s);
}

TEST_F(LeastSquaresSurfaceFits, PointRowsGiveASurfaceThroughThem)
{
    ks_surface *s = patch(3, 3, 0.2);
    PointRows r(s, 6, 7);
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_opsets(r.n(), r.counts.data(), r.row_ptrs.data(), nullptr, 1e-3,
                                    nullptr, &out), 0);
    EXPECT_EQ(out->mu, 3);
    EXPECT_EQ(out->mv, 3);
    for (auto &row : r.rows)
        for (double *P : row) {
            double uv[2];
            int err = 0;
            ks_cls_pt_srf(out, P, uv, &err);
            EXPECT_LE(srftest::dist(std::vector<double>(P, P + 3), at(out, uv[0], uv[1])), 1e-3);
        }
    // The corner points are met.
    EXPECT_LE(srftest::dist(at(out, *out->node0->u, *out->node0->v), at(s, 0, 0)), 1e-9);
    EXPECT_LE(srftest::dist(at(out, *out->noden->u, *out->noden->v), at(s, 1, 1)), 1e-9);
    free_srf(&out);
    // Two rows: no interior points, the boundary fits alone; end normals.
    PointRows two(s, 2, 5);
    double up[3] = {0, 0, 1};
    double *ends[4] = {up, up, up, up};
    ASSERT_EQ(ks_srf_lsq_fit_opsets(2, two.counts.data(), two.row_ptrs.data(), ends, 1e-3, s, &out), 0);
    EXPECT_EQ(out->mu, 3);
    EXPECT_LE(srftest::dist(at(out, *out->noden->u, *out->node0->v), at(s, 1, 0)), 1e-9);
    free_srf(&out);
    free_srf(&s);
}

// Knot values of a spline direction, each distinct value once.
std::vector<double> distinct(const std::vector<double> &k)
{
    std::vector<double> d;
    for (double x : k)
        if (d.empty() || x != d.back())
            d.push_back(x);
    return d;
}

TEST_F(LeastSquaresSurfaceFits, SimpleKnotRefitKeepsTheKnotValues)
{
    // A bicubic with a double interior knot in u.
    std::vector<double> pts;
    const std::vector<double> uk = {0, 0, 0, 0.4, 0.4, 1, 1, 1}, vk = {0, 0, 0, 0.3, 1, 1, 1};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {i / 5.0, j / 4.0, 0.1 * std::sin(i + 2.0 * j)});
    ks_surface *s = srftest::make_surface(3, 3, 3, uk, vk, pts);
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_surface_skn(s, 1e-3, 0, 1, &out), 0);
    EXPECT_EQ(out->ratu, 0);
    EXPECT_EQ(out->ratv, 0);
    EXPECT_EQ(out->mu, 3);
    EXPECT_EQ(out->mv, 3);
    // Every knot value of the input stays a knot of the result, once.
    const std::vector<double> ru = distinct(srftest::u_knots(out));
    for (double x : {0.0, 0.4, 1.0})
        EXPECT_NE(std::find(ru.begin(), ru.end(), x), ru.end()) << x;
    EXPECT_LE(deviation(s, out, 30), 1e-3);
    // Corners met exactly (hard data), with their normals.
    for (double u : {0.0, 1.0})
        for (double v : {0.0, 1.0}) {
            EXPECT_LE(srftest::dist(at(s, u, v), at(out, u, v)), 1e-9) << u << v;
            double P[3], N1[3], N2[3];
            ks_eval2_0normal(u, v, ob(s), 1, P, N1);
            ks_eval2_0normal(u, v, ob(out), 1, P, N2);
            EXPECT_NEAR(N1[0] * N2[0] + N1[1] * N2[1] + N1[2] * N2[2], 1.0, 1e-9);
        }
    free_srf(&out);
    // Uniform knots: evenly spread over the domain.
    ASSERT_EQ(ks_srf_lsq_refit_to_surface_skn(s, 1e-3, 1, 0, &out), 0);
    const std::vector<double> uu = distinct(srftest::u_knots(out));
    ASSERT_GE(uu.size(), 3u);
    for (size_t i = 1; i < uu.size(); ++i)
        EXPECT_NEAR(uu[i] - uu[i - 1], uu[1] - uu[0], 1e-12);
    EXPECT_EQ(uu.front(), 0.0);
    EXPECT_EQ(uu.back(), 1.0);
    EXPECT_LE(deviation(s, out, 30), 1e-3);
    free_srf(&out);
    free_srf(&s);
}

// A surface closed in u gets seam sets; the refit stays closed.
TEST_F(LeastSquaresSurfaceFits, SimpleKnotRefitOfAClosedSurface)
{
    auto cyl = srftest::cylinder();
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_surface_skn(cyl.get(), 1e-3, 0, 0, &out), 0);
    EXPECT_EQ(out->ratu, 0);
    EXPECT_LE(deviation(cyl.get(), out, 30), 1e-3);
    // The result's seam sides lie on one another.
    for (double v : {0.0, 0.5, 1.0})
        EXPECT_LE(srftest::dist(at(out, *out->node0->u, v), at(out, *out->noden->u, v)), 1e-3);
    free_srf(&out);
    auto ring = srftest::periodic_ring();
    ASSERT_EQ(ks_srf_lsq_refit_to_surface_skn(ring.get(), 1e-3, 0, 0, &out), 0);
    EXPECT_EQ(out->formu, 2);
    // Outer knots of the periodic direction repeat the domain's spans.
    const std::vector<double> k = srftest::u_knots(out);
    EXPECT_NEAR(k.back() - k[k.size() - 2], k[static_cast<size_t>(out->mu)] - k[static_cast<size_t>(out->mu) - 1], 1e-12);
    EXPECT_LE(deviation(ring.get(), out, 30), 1e-3);
    free_srf(&out);
}

TEST_F(LeastSquaresSurfaceFits, OffsetFitFollowsTheDistanceSurface)
{
    ks_surface *s = patch(3, 3, 0.0);
    ks_surface *start = patch(3, 3, 0.0);
    ks_surface *out = nullptr;
    // Without a distance surface: the surface itself on start's knots.
    ASSERT_EQ(ks_srf_lsq_offset_to_srf(s, nullptr, 1e-3, start, &out), 0);
    EXPECT_LE(deviation(s, out, 20), 1e-3);
    free_srf(&out);
    // Constant distance 0.1 over a plane: the plane moved along its normal.
    auto scalar = [](double a, double b) {
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                pts.push_back(i == 0 ? a : b);
        return srftest::make_surface(1, 1, 1, {0, 1}, {0, 1}, pts);
    };
    ks_surface *d = scalar(0.1, 0.1);
    double P[3], N[3];
    ks_eval2_0normal(0.5, 0.5, ob(s), 1, P, N);
    ASSERT_EQ(ks_srf_lsq_offset_to_srf(s, d, 1e-3, start, &out), 0);
    for (double u : {0.0, 0.4, 1.0})
        for (double v : {0.0, 0.7, 1.0}) {
            const std::vector<double> Q = at(s, u, v), R = at(out, u, v);
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(R[static_cast<size_t>(e)], Q[static_cast<size_t>(e)] + 0.1 * N[e], 1e-3);
        }
    free_srf(&out);
    free_srf(&d);
    // A distance growing from 0 to 0.2 along u.
    d = scalar(0.0, 0.2);
    ASSERT_EQ(ks_srf_lsq_offset_to_srf(s, d, 1e-3, start, &out), 0);
    for (double u : {0.0, 0.5, 1.0}) {
        const std::vector<double> Q = at(s, u, 0.5), R = at(out, u, 0.5);
        EXPECT_NEAR(srftest::dist(Q, R), 0.2 * u, 1e-3) << u;
    }
    free_srf(&out);
    free_srf(&d);
    // Values that agree within KS_tol_dist count as a constant offset: the
    // corners then carry the surface's normals exactly.
    ks_surface *curved = patch(3, 3, 0.2);
    d = scalar(0.1, 0.1 + 5e-7);
    ASSERT_EQ(ks_srf_lsq_offset_to_srf(curved, d, 1e-3, start, &out), 0);
    for (double u : {0.0, 1.0})
        for (double v : {0.0, 1.0}) {
            double Q[3], N1[3], N2[3];
            ks_eval2_0normal(u, v, ob(curved), 1, Q, N1);
            ks_eval2_0normal(u, v, ob(out), 1, P, N2);
            EXPECT_NEAR(N1[0] * N2[0] + N1[1] * N2[1] + N1[2] * N2[2], 1.0, 1e-9) << u << v;
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(P[e], Q[e] + 0.1 * N1[e], 1e-6) << u << v;
        }
    free_srf(&out);
    free_srf(&d);
    free_srf(&curved);
    // Domains that differ are refused.
    d = srftest::make_surface(1, 1, 1, {0, 2}, {0, 1}, {0.1, 0.1, 0.1, 0.1});
    EXPECT_EQ(ks_srf_lsq_offset_to_srf(s, d, 1e-3, start, &out), 1);
    EXPECT_EQ(ks_srf_lsq_offset_to_srf(s, nullptr, 1e-3, d, &out), 1);
    EXPECT_EQ(out, nullptr);
    free_srf(&d);
    free_srf(&start);
    free_srf(&s);
}

// Random bicubic surfaces refitted at 1e-4 lie within 1e-4 of their input
// at 2500 samples.
TEST_F(LeastSquaresSurfaceFits, RandomBicubicRefitsLieWithinTolerance)
{
    std::mt19937 rng(74);
    std::uniform_real_distribution<double> bump(-0.3, 0.3);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> pts;
        const int nu = 2 + trial % 2, nv = 2;
        std::vector<double> uk = {0, 0, 0}, vk = {0, 0, 0};
        for (int i = 1; i < nu; ++i)
            uk.push_back(double(i) / nu + 0.1 * bump(rng));
        for (int i = 1; i < nv; ++i)
            vk.push_back(double(i) / nv + 0.1 * bump(rng));
        uk.insert(uk.end(), {1, 1, 1});
        vk.insert(vk.end(), {1, 1, 1});
        for (int j = 0; j < nv + 3; ++j)
            for (int i = 0; i < nu + 3; ++i)
                pts.insert(pts.end(), {i / (nu + 2.0) + 0.05 * bump(rng), j / (nv + 2.0) + 0.05 * bump(rng), 0.3 * bump(rng)});
        ks_surface *s = srftest::make_surface(3, 3, 3, uk, vk, pts);
        ks_surface *out = nullptr;
        ASSERT_EQ(ks_srf_lsq_fit_to_surface(s, 1e-4, &out, nullptr), 0) << trial;
        EXPECT_LE(deviation(s, out, 50), 1e-4) << trial;
        free_srf(&out);
        free_srf(&s);
    }
}

// Graphs of random bicubics of three by three spans: x and y at the
// Greville abscissae of the knots (so x = u and y = v), heights in
// [-0.2, 0.2].  The Coons patch of their fitted sides lies farther from
// such data than its own curvature radius, so parameters found by
// projection onto it fold; the fit must still meet 1e-4 everywhere,
// measured both ways by dense sampling, or answer a failure.
//
// The fit holds only its samples to tol.  Left alone, the surface strays
// between them: in the strip between the held boundary and the first
// sample row (seeds 1, 7, 22 and 46 by 1.1e-4 to 1.6e-4), and where a
// fitted side wiggles between the boundary fit's own samples (seed 31, a
// side 1.3e-3 off near its start).  Seeds 11, 47 and 3 fit at once; 1, 2,
// 7, 22, 31 and 46 fit after the surface or its sides are refitted
// tighter.  Seed 29's parameter surface starts with 780 span cells and its
// first refinement passes the face driver's cell limit, so it may answer
// failure 6, never a surface off by more than 1e-4.
TEST_F(LeastSquaresSurfaceFits, RandomThreeByThreeSpanGraphsFitWithinTolerance)
{
    const double g[6] = {0, 1.0 / 9, 1.0 / 3, 2.0 / 3, 8.0 / 9, 1};
    const std::vector<double> kn = {0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1};
    const std::vector<unsigned> may_fail = {29u};
    int reported = 0;
    for (unsigned seed : {11u, 47u, 3u, 1u, 2u, 7u, 29u, 22u, 31u, 46u}) {
        const bool strict = std::find(may_fail.begin(), may_fail.end(), seed) == may_fail.end();
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> h(-0.2, 0.2);
        std::vector<double> pts;
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i)
                pts.insert(pts.end(), {g[i], g[j], h(rng)});
        ks_surface *s = srftest::make_surface(3, 3, 3, kn, kn, pts);
        ks_surface *out = nullptr;
        const int rc = ks_srf_lsq_fit_to_surface(s, 1e-4, &out, nullptr);
        if (strict) {
            EXPECT_EQ(rc, 0) << seed;
        }
        if (rc != 0) {
            EXPECT_EQ(rc, 6) << seed;
            EXPECT_EQ(out, nullptr) << seed;
            ++reported;
            std::printf("random graph, seed %u: fit reported failure %d\n", seed, rc);
            free_srf(&out);
            free_srf(&s);
            continue;
        }
        // A fit answered as success lies within the tolerance, both ways.
        EXPECT_LE(deviation(s, out, 61), 1e-4) << seed;
        EXPECT_LE(deviation(out, s, 61), 1e-4) << seed;
        free_srf(&out);
        free_srf(&s);
    }
    std::printf("random graphs: %d of 10 reported failure\n", reported);
}

} // namespace
