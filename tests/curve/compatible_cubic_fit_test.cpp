// Compatible cubic fits of several rows of points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cox_de_boor.h"
#include "least_squares/compatible_cubic_fit.h"
#include "curve/fitting/cubic_interp.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/list/point_list_list.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "point_chain.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// The dimension comes from the first point, so pts must not be empty and no later point may have
// fewer coordinates. The caller owns the list and frees it, or hands it to Rows.
ks_cp_list *make_list(const Pts &pts)
{
    const int dim = static_cast<int>(pts[0].size());
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, static_cast<int>(pts.size()), dim);
    ks_cpoint *c = l->cp1;
    for (const auto &P : pts) {
        for (int e = 0; e < dim; ++e)
            c->P[e] = P[static_cast<size_t>(e)];
        c = c->next;
    }
    return l;
}

// A list of lists owning its rows.
struct Rows {
    ks_cpl_list *l = nullptr;
    explicit Rows(const std::vector<Pts> &rows)
    {
        // The rows are linked both ways first, and ks_bld_cpl_l then receives the two ends of the
        // finished chain. The order of the rows is kept, which lets the tests match fit i to row
        // i.
        ks_cp_list *first = nullptr, *last = nullptr;
        for (const auto &r : rows) {
            ks_cp_list *cpl = make_list(r);
            if (last) {
                last->next = cpl;
                cpl->prev = last;
            } else {
                first = cpl;
            }
            last = cpl;
        }
        l = ks_bld_cpl_l(static_cast<int>(rows.size()), first, last);
    }
    ~Rows() { ks_db_cpl_l(&l); }
};

// Independent evaluation of an open or periodic cubic from its stored knots
// and control points.
struct Curve {
    // Control points are stored flat: coordinate e of point i is at i * dim + e.
    std::vector<double> pts;
    CoxDeBoor basis;
    double a, b;
    int dim;
    explicit Curve(const ks_spline *bs) : basis(spline_knots(bs), 3), dim(bs->dim)
    {
        // Takes dim coordinates per point and ignores a weight, so this evaluation holds for
        // non-rational splines, which expect_compatible checks through rat.
        for (const auto &P : control_points(bs))
            pts.insert(pts.end(), P.begin(), P.begin() + dim);
        a = *bs->node0->t;
        b = *bs->noden->t;
    }
    std::vector<double> at(double x) const
    {
        // The support test below is half open, so at the last knot of a clamped curve no basis
        // function would count and the result would be the origin. Pulling x inside by 1e-13 of
        // the domain avoids that, and also clamps parameters outside it. The ends are therefore
        // not hit exactly, which is why tests compare end points through control points.
        const double eps = 1e-13 * (b - a);
        x = std::min(std::max(x, a + eps), b - eps);
        // Only the four basis functions whose support holds x.
        std::vector<double> P(static_cast<size_t>(dim), 0.0);
        const int count = static_cast<int>(pts.size()) / dim;
        for (int i = 0; i < count; ++i) {
            if (!(basis.t[static_cast<size_t>(i)] <= x && x < basis.t[static_cast<size_t>(i) + 4]))
                continue;
            const double w = basis.N(i, 3, x);
            for (int e = 0; e < dim; ++e)
                P[static_cast<size_t>(e)] += w * pts[static_cast<size_t>(i * dim + e)];
        }
        return P;
    }
    // Closest distance from P: dense samples, then a local ternary search.
    double distance(const std::vector<double> &P) const
    {
        // Returns the squared distance, which has its minimum at the same place. The root is taken
        // once, at the end.
        auto d = [&](double x) {
            auto Q = at(x);
            double s = 0;
            for (int e = 0; e < dim; ++e)
                s += (Q[e] - P[e]) * (Q[e] - P[e]);
            return s;
        };
        const int N = 600;
        int best = 0;
        double bd = d(a);
        for (int i = 1; i <= N; ++i) {
            double v = d(a + (b - a) * i / N);
            if (v < bd) {
                bd = v;
                best = i;
            }
        }
        // The bracket reaches one sample step to each side of the best sample, cut off at the
        // domain ends: for best = 0 it runs from a to a + (b - a) / 600.
        double lo = a + (b - a) * std::max(best - 1, 0) / N;
        double hi = a + (b - a) * std::min(best + 1, N) / N;
        // Each pass keeps two thirds of the bracket, so 60 passes shrink it by a factor of about
        // 3e-11.
        for (int it = 0; it < 60; ++it) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (d(m1) < d(m2))
                hi = m2;
            else
                lo = m1;
        }
        // Keeping the best sample ensures that the search can't make the answer worse. The result
        // belongs to a point that was evaluated on the curve, so it may overstate the closest
        // distance but, rounding aside, not understate it. A tolerance check that passes is
        // therefore meaningful.
        return std::sqrt(std::min(bd, d(0.5 * (lo + hi))));
    }
};

double norm_diff(const std::vector<double> &A, const std::vector<double> &B)
{
    double s = 0;
    for (size_t e = 0; e < A.size(); ++e)
        s += (A[e] - B[e]) * (A[e] - B[e]);
    return std::sqrt(s);
}

// Collects the splines in link order and stops on returning to the start or at a null link. first
// itself must not be null, since its link is read before any test.
std::vector<ks_spline *> ring(ks_spline *first)
{
    std::vector<ks_spline *> out;
    ks_spline *s = first;
    do {
        out.push_back(s);
        s = s->next;
    } while (s && s != first);
    return out;
}

// Takes the pointer by reference and clears it, so the caller keeps no stale pointer. A null ring
// is accepted.
void free_ring(ks_spline *&first)
{
    if (first)
        ks_db_bs_loop(&first);
    first = nullptr;
}

// The fits share degree, span count and knot values, each a cubic of its own
// knot doubles.
void expect_compatible(const std::vector<ks_spline *> &fits)
{
    for (ks_spline *f : fits) {
        EXPECT_EQ(f->m, 3);
        EXPECT_EQ(f->rat, 0);
        EXPECT_EQ(f->n, fits[0]->n);
        // The knot values are compared exactly, as compatible fits must agree to the last bit. The
        // pointer check that follows asks the opposite of the storage: equal values, but not the
        // same doubles.
        EXPECT_EQ(spline_knots(f), spline_knots(fits[0]));
        if (f != fits[0]) {
            EXPECT_NE(f->node0->t, fits[0]->node0->t);
        }
    }
}

// Samples s from 0 to 1 with both ends included. n must be at least 2, because the step divides by
// n - 1.
Pts sampled(int n, double (*x)(double), double (*y)(double), double (*z)(double))
{
    Pts p;
    for (int i = 0; i < n; ++i) {
        double s = static_cast<double>(i) / (n - 1);
        p.push_back({x(s), y(s), z(s)});
    }
    return p;
}

// Rows of 5, 7 and 12 points with different shapes, all with x from 0 to 3. Unequal counts mean
// that no row's own knots could simply be used for the others point by point.
std::vector<Pts> three_rows()
{
    return {sampled(5, [](double s) { return 3 * s; }, [](double s) { return std::sin(2 * s); },
                    [](double) { return 0.0; }),
            sampled(7, [](double s) { return 3 * s; }, [](double s) { return std::cos(3 * s); },
                    [](double) { return 1.0; }),
            sampled(12, [](double s) { return 3 * s; },
                    [](double s) { return 0.5 * std::sin(5 * s); },
                    [](double s) { return 2.0 + 0.2 * s * s; })};
}

} // namespace

// The codes refused memory comes back as: the fit's own 4, the open
// solver's 1 (its scratch) or the periodic routines' 3.
bool memory_code(int err, int periodic) { return err == 4 || err == (periodic ? 3 : 1); }

TEST(CompatibleCubicFit, RowsOfDifferentLengthsShareKnotsAndStayWithinTolerance)
{
    const auto rows = three_rows();
    for (double tol : {1e-2, 1e-4}) {
        Rows r(rows);
        int err = -1;
        // The third argument can carry start directions, one per row, and null leaves them to the
        // fit. The codes 1, 1 ask for open curves, while the periodic tests pass 2, 2.
        ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, tol, nullptr, nullptr, 1, 1, &err);
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(err, 0);
        auto fits = ring(fit);
        ASSERT_EQ(fits.size(), 3u);
        expect_compatible(fits);
        // 12 points give four starting spans, never fewer.
        EXPECT_GE(fit->n, 4);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(fits[i]->form, 0);
            Curve c(fits[i]);
            // Clamped ends on the row's end points.
            EXPECT_LT(norm_diff(control_points(fits[i]).front(), rows[i].front()), 1e-12);
            EXPECT_LT(norm_diff(control_points(fits[i]).back(), rows[i].back()), 1e-12);
            // Measures the closest distance to the curve and not the distance at a given
            // parameter, since the shared knots don't tie a point to a known parameter. The factor
            // 1.001 leaves room for the numerical search.
            for (const auto &P : rows[i])
                EXPECT_LE(c.distance(P), tol * 1.001) << tol << " row " << i;
        }
        // Four spans can't follow these rows to 1e-4, so knots must have been added. At 1e-2
        // nothing beyond the lower bound above is required.
        if (tol < 1e-3) {
            EXPECT_GT(fit->n, 4);
        }
        free_ring(fit);
    }
}

TEST(CompatibleCubicFit, StraightRowsAddNoKnotABentRowAddsThemToAll)
{
    auto line = [](double z) {
        Pts p;
        // Each step is (1, 0.5) with length sqrt(1.25), so the seven steps give a chord length of
        // about 7.83, the last knot expected below.
        for (int i = 0; i < 8; ++i)
            p.push_back({1.0 * i, 0.5 * i, z});
        return p;
    };
    {
        Rows r({line(0), line(1)});
        int err = -1;
        ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, 1e-4, nullptr, nullptr, 1, 1, &err);
        ASSERT_NE(fit, nullptr);
        // Two spans are where eight points start. Both rows are straight, so the tolerance is met
        // without adding any.
        EXPECT_EQ(fit->n, 2);
        EXPECT_EQ(fit->next->n, 2);
        // Knots from 0 to the mean chord length.
        EXPECT_NEAR(*fit->noden->t, 7 * std::sqrt(1.25), 1e-9);
        free_ring(fit);
    }
    // Flat up to (3, 0), then rising by 2 per step: the corner is what the two starting spans
    // can't follow.
    Pts bent;
    for (int i = 0; i < 8; ++i)
        bent.push_back({1.0 * i, i < 4 ? 0.0 : 2.0 * (i - 3), 2.0});
    Rows r({line(0), bent, line(1)});
    int err = -1;
    ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, 1e-3, nullptr, nullptr, 1, 1, &err);
    ASSERT_NE(fit, nullptr);
    auto fits = ring(fit);
    expect_compatible(fits);
    // fit is the first row's curve, which is straight and needs no extra knot itself. Its larger
    // span count shows that knots added for the bent row reach the others.
    EXPECT_GT(fit->n, 2);
    Curve c(fits[1]);
    for (const auto &P : bent)
        EXPECT_LE(c.distance(P), 1e-3 * 1.001);
    free_ring(fit);
}

TEST(CompatibleCubicFit, PeriodicRowsGivePeriodicFitsOfAtLeastFourSpans)
{
    std::vector<Pts> rows;
    for (int k = 0; k < 2; ++k) {
        Pts p;
        const int n = k == 0 ? 6 : 9;
        for (int i = 0; i <= n; ++i) {
            // The modulo makes the closing point an exact copy of the first. Evaluating the sine
            // at 2 pi would leave about -2e-16 in place of 0, and the row would not close bit for
            // bit.
            const double a = 2 * M_PI * (i % n) / n;
            p.push_back({(2 + k) * std::cos(a), (1.5 + k) * std::sin(a), 1.0 * k});
        }
        rows.push_back(p);
    }
    Rows r(rows);
    int err = -1;
    const double tol = 1e-3;
    ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, tol, nullptr, nullptr, 2, 2, &err);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(err, 0);
    auto fits = ring(fit);
    expect_compatible(fits);
    for (size_t i = 0; i < fits.size(); ++i) {
        EXPECT_EQ(fits[i]->form, 2);
        // Four spans to start with, refined (across the seam too) for 1e-3.
        EXPECT_GT(fits[i]->n, 4);
        auto P = control_points(fits[i]);
        // A periodic cubic of n spans stores n + 3 control points, the last three repeating the
        // first three. With n = 8 there are 11, and points 8, 9 and 10 equal points 0, 1 and 2.
        const size_t n = static_cast<size_t>(fits[i]->n);
        ASSERT_EQ(P.size(), n + 3);
        for (size_t j = 0; j < 3; ++j)
            EXPECT_LT(norm_diff(P[j], P[j + n]), 1e-12);
        Curve c(fits[i]);
        for (const auto &Q : rows[i])
            EXPECT_LE(c.distance(Q), tol * 1.001);
    }
    free_ring(fit);
}

TEST(CompatibleCubicFit, EndDirectionsFromTangentCells)
{
    const auto rows = three_rows();
    Rows r(rows);
    // One direction per row, so three cells for three rows. A chain of two is refused with code 5
    // in the test of refused input.
    PointChain t0({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    int err = -1;
    ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, 1e-3, t0.head(), nullptr, 1, 1, &err);
    ASSERT_NE(fit, nullptr);
    for (ks_spline *f : ring(fit)) {
        auto P = control_points(f);
        // A clamped cubic leaves its first control point towards the second, so the difference of
        // the two must be a positive multiple of (0, 1, 0). Its length is left open.
        const double dx = P[1][0] - P[0][0], dy = P[1][1] - P[0][1], dz = P[1][2] - P[0][2];
        EXPECT_NEAR(dx, 0.0, 1e-12);
        EXPECT_NEAR(dz, 0.0, 1e-12);
        EXPECT_GT(dy, 0.0);
    }
    free_ring(fit);
}

TEST(CompatibleCubicFit, RefusedInputAnswersItsCode)
{
    const auto rows = three_rows();
    struct Case {
        const char *what;
        std::vector<Pts> rows;
        double tol;
        int code0;
        int err;
    };
    Pts dup = rows[0];
    // Two neighbouring points coincide, so the chord between them has length zero. This gives the
    // interpolation's code 2, unlike the other cases, which give 5.
    dup[2] = dup[1];
    Pts nan = rows[1];
    nan[3][1] = NAN;
    // Closed, but with only two distinct points.
    Pts three_closed = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const std::vector<Case> cases = {
        {"zero tolerance", rows, 0.0, 1, 5},
        {"negative tolerance", rows, -1.0, 1, 5},
        {"NaN tolerance", rows, NAN, 1, 5},
        {"infinite tolerance", rows, INFINITY, 1, 5},
        // The interpolation's own codes come through; rows it refuses
        // without one are unusable arguments.
        {"one point", {rows[0], {{1, 2, 3}}}, 1e-3, 1, 5},
        {"duplicate points", {rows[1], dup}, 1e-3, 1, 2},
        {"NaN point", {rows[0], nan}, 1e-3, 1, 5},
        {"periodic of three points", {three_closed}, 1e-3, 2, 5},
        {"mixed dimensions", {rows[0], {{0, 0}, {1, 1}, {2, 0}}}, 1e-3, 1, 5},
    };
    for (const auto &c : cases) {
        // Created before the input rows, so those are counted too. The inner block destroys Rows
        // before live() is read, and moving that check inside would count the input as still held.
        KsCountingMemory mem;
        {
            Rows r(c.rows);
            int err = -1;
            EXPECT_EQ(ks_bs_cmp_cub_fit_pts(r.l, c.tol, nullptr, nullptr, c.code0, c.code0, &err),
                      nullptr)
                << c.what;
            EXPECT_EQ(err, c.err) << c.what;
        }
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
    int err = -1;
    EXPECT_EQ(ks_bs_cmp_cub_fit_pts(nullptr, 1e-3, nullptr, nullptr, 1, 1, &err), nullptr);
    EXPECT_EQ(err, 5);
    Rows r(rows);
    // Two directions for three rows: a chain of the wrong length is refused, not padded.
    PointChain short_chain({{0, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(ks_bs_cmp_cub_fit_pts(r.l, 1e-3, short_chain.head(), nullptr, 1, 1, &err), nullptr);
    EXPECT_EQ(err, 5);
}

TEST(CompatibleCubicFit, RefusedAllocationsFreeEverything)
{
    const auto rows = three_rows();
    for (int periodic = 0; periodic < 2; ++periodic) {
        std::vector<Pts> in = rows;
        // The periodic fit expects each row to end on a copy of its first point, so the open rows
        // are closed here.
        if (periodic)
            for (auto &p : in)
                p.push_back(p.front());
        // Built before mem exists, so k counts the requests of the fit alone and none of the
        // input's.
        Rows r(in);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            ks_spline *fit = ks_bs_cmp_cub_fit_pts(r.l, 1e-4, nullptr, nullptr,
                                                   periodic ? 2 : 1, periodic ? 2 : 1, &err);
            // No refusal means that k has passed the last request of the fit. This run must
            // succeed, and it ends the loop.
            if (mem.refusals() == 0) {
                ASSERT_NE(fit, nullptr);
                free_ring(fit);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            if (fit) {
                // A refusal absorbed by an evaluation cache: the fits are whole.
                EXPECT_EQ(err, 0);
                expect_compatible(ring(fit));
                free_ring(fit);
            } else {
                EXPECT_TRUE(memory_code(err, periodic)) << err << " " << periodic << " " << k;
            }
            EXPECT_EQ(mem.live(), 0u) << periodic << " " << k;
        }
    }
}

namespace {

// A grid of nv rows of nu 3-D points, row j given by f(i, j).
struct Grid {
    ks_sp_array *g;
    // f is a plain function pointer, so the tests can pass only functions and lambdas without
    // captures.
    Grid(int nu, int nv, std::vector<double> (*f)(int, int))
    {
        g = ks_bld_sp_ary(nu, nv, 3);
        ks_spoint *row = g->sp1;
        // vnext leads to the next row and unext along a row. The row head is kept apart from c,
        // because the inner loop moves c past the end of the row.
        for (int j = 0; j < nv; ++j, row = row->vnext) {
            ks_spoint *c = row;
            for (int i = 0; i < nu; ++i, c = c->unext) {
                auto P = f(i, j);
                for (int e = 0; e < 3; ++e)
                    c->P[e] = P[static_cast<size_t>(e)];
            }
        }
    }
    ~Grid() { ks_db_sp_ary(&g); }
    std::vector<double> at(int i, int j) const
    {
        // Walks from the first cell on each call, j rows up and then i cells along. There is no
        // range check, so i and j must stay below nu and nv.
        ks_spoint *c = g->sp1;
        for (int k = 0; k < j; ++k)
            c = c->vnext;
        for (int k = 0; k < i; ++k)
            c = c->unext;
        return {c->P[0], c->P[1], c->P[2]};
    }
};

// The x spacing grows along a row (0, 0.44, 0.96, 1.56), and the offset 0.1 sin(x) doesn't depend
// on j, so y rises by one from each row to the next. At i = 0 y equals j, which the tests of the
// extra rows use to tell on which side of a grid row they lie.
std::vector<double> wavy(int i, int j)
{
    const double x = 0.4 * i * (1 + 0.1 * i);
    return {x, 1.0 * j + 0.1 * std::sin(x), std::sin(1.3 * x + 0.5 * j)};
}

// The distinct knot values of the domain.
std::vector<double> domain_knots(const ks_spline *bs)
{
    // The value is stored before the end test, so both domain ends are included and n spans
    // without repeated knots give n + 1 values.
    std::vector<double> out;
    for (ks_cnode *c = bs->node0;; c = c->next) {
        out.push_back(*c->t);
        if (c == bs->noden)
            break;
    }
    return out;
}

} // namespace

TEST(CompatibleCubicRowInterpolation, WithoutToleranceEveryFitInterpolatesItsRow)
{
    Grid g(7, 4, wavy);
    int err = -1;
    // Both outputs start as a non-null dummy that is not dereferenced. Finding null afterwards
    // proves that the call clears them when no cross tangents are given.
    ks_spline *f0 = reinterpret_cast<ks_spline *>(1), *f1 = f0;
    // Tolerance 0 asks for interpolation on the shared knots with no refinement. Seven points then
    // give exactly six spans.
    ks_spline *fit = ks_bs_cmp_cub_rintp(g.g, 0.0, nullptr, nullptr, 1, 1, nullptr, nullptr, &f0,
                                         &f1, &err);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f0, nullptr);
    EXPECT_EQ(f1, nullptr);
    auto fits = ring(fit);
    ASSERT_EQ(fits.size(), 4u);
    expect_compatible(fits);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(fits[static_cast<size_t>(j)]->n, 6);
        Curve c(fits[static_cast<size_t>(j)]);
        auto u = domain_knots(fits[static_cast<size_t>(j)]);
        // Interior knot i is the parameter of point i, so the curve is evaluated there. The two
        // end points are checked through the control points, because Curve::at stays slightly
        // inside the domain.
        for (int i = 1; i + 1 < 7; ++i)
            EXPECT_LT(norm_diff(c.at(u[static_cast<size_t>(i)]), g.at(i, j)), 1e-12) << i << j;
        auto P = control_points(fits[static_cast<size_t>(j)]);
        EXPECT_LT(norm_diff(P.front(), g.at(0, j)), 1e-12);
        EXPECT_LT(norm_diff(P.back(), g.at(6, j)), 1e-12);
    }
    free_ring(fit);
}

TEST(CompatibleCubicRowInterpolation, ToleranceRefinesAllRowsAndKeepsThePoints)
{
    // Rows spaced very differently: the shared knots suit none of them
    // exactly, so the fits must be refined to follow their interpolants.
    auto bend = [](int i, int j) -> std::vector<double> {
        // Row 1 has x = 0, 0.25, 1, 2.25, 4, 6.25, 9 while the others step evenly from 0 to 6. Row
        // 2 also has a corner in z at x = 3.
        const double x = j == 1 ? 0.25 * i * i : 1.0 * i;
        return {x, 1.0 * j, j == 2 ? std::fabs(x - 3.0) * 2.0 : std::sin(x)};
    };
    Grid g(7, 3, bend);
    int err = -1;
    ks_spline *fit = ks_bs_cmp_cub_rintp(g.g, 1e-5, nullptr, nullptr, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr, &err);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(err, 0);
    auto fits = ring(fit);
    expect_compatible(fits);
    EXPECT_GT(fit->n, 6);
    for (int j = 0; j < 3; ++j) {
        Curve c(fits[static_cast<size_t>(j)]);
        Pts row;
        for (int i = 0; i < 7; ++i) {
            // The bound is far below the tolerance of 1e-5: refinement may add knots but must
            // still pass through the grid points.
            EXPECT_LT(c.distance(g.at(i, j)), 1e-9) << i << " " << j;
            row.push_back(g.at(i, j));
        }
        // Between the points the fit follows the row's interpolant within
        // the tolerance scaled by the interpolant's parameter steps.
        ks_cp_list *l = make_list(row);
        int e = -1;
        // The row's own interpolant, built separately, serves as the reference curve. It and its
        // point list belong to this loop and are freed at the end of each pass.
        ks_spline *Q = ks_bs_cub_intp_cpl(l, nullptr, 1, nullptr, 1, 0, &e);
        ASSERT_NE(Q, nullptr);
        auto qk = domain_knots(Q);
        // The widest knot interval of the reference, used to scale the allowed distance.
        double step = 0;
        for (size_t i = 1; i < qk.size(); ++i)
            step = std::max(step, qk[i] - qk[i - 1]);
        for (int i = 0; i <= 120; ++i) {
            std::vector<double> P(3);
            // The samples run from 0 to the last knot, which relies on the reference starting at
            // parameter 0.
            ks_eval1_0(qk.back() * i / 120, reinterpret_cast<ks_ob *>(Q), P.data());
            EXPECT_LT(c.distance(P), 2e-5 * step) << j << " " << i;
        }
        ks_db_bs(&Q);
        ks_db_cpl(&l);
    }
    free_ring(fit);
}

TEST(CompatibleCubicRowInterpolation, ExtraRowsFromCrossTangents)
{
    Grid g(5, 4, wavy);
    // Start row from given tangents: first + |first - second|/3 * D.
    PointChain d0({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    int err = -1;
    // f1 starts non-null to show that it is cleared when end tangents aren't given, even though
    // the start row is built.
    ks_spline *f0 = nullptr, *f1 = reinterpret_cast<ks_spline *>(1);
    ks_spline *fit = ks_bs_cmp_cub_rintp(g.g, 0.0, nullptr, nullptr, 1, 1, d0.head(), nullptr,
                                         &f0, &f1, &err);
    ASSERT_NE(fit, nullptr);
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(f1, nullptr);
    EXPECT_EQ(ring(fit).size(), 4u);
    // The extra row is a ring of its own and not a member of the fits' ring. It therefore needs
    // its own ks_db_bs, since free_ring on the fits does not reach it.
    EXPECT_EQ(f0->next, f0);
    auto all = ring(fit);
    all.push_back(f0);
    expect_compatible(all);
    Curve c(f0);
    auto u = domain_knots(f0);
    for (int i = 1; i < 4; ++i) {
        auto E = g.at(i, 0), H = g.at(i, 1);
        // One third of the distance between the first two rows at this column. The direction is
        // (0, 1, 0), so only y moves, and the extra row must pass through the shifted point at the
        // column's knot.
        const double h = norm_diff(E, H) / 3;
        std::vector<double> X = {E[0], E[1] + h, E[2]};
        EXPECT_LT(norm_diff(c.at(u[static_cast<size_t>(i)]), X), 1e-12) << i;
    }
    ks_db_bs(&f0);
    free_ring(fit);

    // End row from derived tangents (the cubic through the last four rows),
    // which lies before the last row.
    PointChain none(std::vector<std::vector<double>>(5, std::vector<double>{0, 0, 0}));
    fit = ks_bs_cmp_cub_rintp(g.g, 0.0, nullptr, nullptr, 1, 1, nullptr, none.head(), &f0, &f1,
                              &err);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(f0, nullptr);
    ASSERT_NE(f1, nullptr);
    auto P = control_points(f1);
    // At the first column y equals the row number, so the start of the extra row must have y
    // between 2 and 3.
    EXPECT_LT(P.front()[1], g.at(0, 3)[1]);
    EXPECT_GT(P.front()[1], g.at(0, 2)[1]);
    ks_db_bs(&f1);
    free_ring(fit);

    // Two rows and three rows use the chord and the circle.
    for (int nv : {2, 3}) {
        Grid h(5, nv, wavy);
        fit = ks_bs_cmp_cub_rintp(h.g, 0.0, nullptr, nullptr, 1, 1, none.head(), none.head(), &f0,
                                  &f1, &err);
        ASSERT_NE(fit, nullptr) << nv;
        ASSERT_NE(f0, nullptr);
        ASSERT_NE(f1, nullptr);
        auto Q0 = control_points(f0), Q1 = control_points(f1);
        // The start row must lie beyond the first grid row and the end row before the last, so
        // both are offset towards the inside of the grid.
        EXPECT_GT(Q0.front()[1], h.at(0, 0)[1]);
        EXPECT_LT(Q1.front()[1], h.at(0, nv - 1)[1]);
        ks_db_bs(&f0);
        ks_db_bs(&f1);
        free_ring(fit);
    }
}

TEST(CompatibleCubicRowInterpolation, PeriodicRows)
{
    auto closed = [](int i, int j) -> std::vector<double> {
        // i % 8 makes the ninth cell an exact copy of the first, which closes the row. The eight
        // distinct points account for the lower bound of eight spans below.
        const double a = 2 * M_PI * (i % 8) / 8;
        return {(2.0 + j) * std::cos(a), (2.0 + 0.5 * j) * std::sin(a), 1.0 * j};
    };
    Grid g(9, 3, closed);
    int err = -1;
    ks_spline *fit = ks_bs_cmp_cub_rintp(g.g, 1e-4, nullptr, nullptr, 2, 2, nullptr, nullptr,
                                         nullptr, nullptr, &err);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(err, 0);
    auto fits = ring(fit);
    expect_compatible(fits);
    for (int j = 0; j < 3; ++j) {
        ks_spline *f = fits[static_cast<size_t>(j)];
        EXPECT_EQ(f->form, 2);
        EXPECT_GE(f->n, 8);
        Curve c(f);
        // Includes i = 8, so the point on the seam is checked as well.
        for (int i = 0; i < 9; ++i)
            EXPECT_LT(c.distance(g.at(i, j)), 1e-9);
    }
    free_ring(fit);
}

TEST(CompatibleCubicRowInterpolation, RefusedInputAnswersItsCode)
{
    int err = -1;
    EXPECT_EQ(ks_bs_cmp_cub_rintp(nullptr, 0.0, nullptr, nullptr, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 5);
    Grid g(5, 3, wavy);
    EXPECT_EQ(ks_bs_cmp_cub_rintp(g.g, NAN, nullptr, nullptr, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 5);
    // One cell for five columns, refused with code 5 just like a chain of the wrong length in the
    // fit of point rows.
    PointChain shortc({{0, 1, 0}});
    ks_spline *f0 = nullptr, *f1 = nullptr;
    EXPECT_EQ(ks_bs_cmp_cub_rintp(g.g, 0.0, nullptr, nullptr, 1, 1, shortc.head(), nullptr, &f0,
                                  &f1, &err),
              nullptr);
    EXPECT_EQ(err, 5);
    // Starts after g and shortc were made, so they don't count. The grids and chains of the block
    // below do, and the block must close before live() is read.
    KsCountingMemory mem;
    {
        Grid one(1, 3, wavy);
        EXPECT_EQ(ks_bs_cmp_cub_rintp(one.g, 0.0, nullptr, nullptr, 1, 1, nullptr, nullptr,
                                      nullptr, nullptr, &err),
                  nullptr);
        EXPECT_EQ(err, 5) << "a row of one point";
        Grid bad(5, 3, [](int i, int j) -> std::vector<double> {
            return {1.0 * i, j == 2 && i == 3 ? NAN : 1.0 * j, 0.0};
        });
        EXPECT_EQ(ks_bs_cmp_cub_rintp(bad.g, 0.0, nullptr, nullptr, 1, 1, nullptr, nullptr,
                                      nullptr, nullptr, &err),
                  nullptr);
        EXPECT_EQ(err, 5) << "a coordinate that is not finite";
        // For i = 2 the x is 1.0, the same as for i = 1, so points 1 and 2 of each row coincide.
        Grid dup(5, 3, [](int i, int j) -> std::vector<double> {
            return {i == 2 ? 1.0 : 1.0 * i, 1.0 * j, 0.0};
        });
        EXPECT_EQ(ks_bs_cmp_cub_rintp(dup.g, 1e-3, nullptr, nullptr, 1, 1, nullptr, nullptr,
                                      nullptr, nullptr, &err),
                  nullptr);
        EXPECT_EQ(err, 2) << "the interpolation's code for coincident points";
        // A single row has no neighbour to take a cross tangent from.
        Grid row(5, 1, wavy);
        PointChain d({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
        EXPECT_EQ(ks_bs_cmp_cub_rintp(row.g, 0.0, nullptr, nullptr, 1, 1, d.head(), nullptr, &f0,
                                      &f1, &err),
                  nullptr);
        EXPECT_EQ(err, 3);
        // Three coincident column points give no circle tangent.
        Grid flat(5, 3, [](int i, int) -> std::vector<double> { return {1.0 * i, 0.0, 0.0}; });
        PointChain none(std::vector<std::vector<double>>(5, std::vector<double>{0, 0, 0}));
        EXPECT_EQ(ks_bs_cmp_cub_rintp(flat.g, 0.0, nullptr, nullptr, 1, 1, nullptr, none.head(),
                                      &f0, &f1, &err),
                  nullptr);
        EXPECT_EQ(err, 3);
        // Failing on the end row must also leave both outputs null, so a caller has nothing to
        // free after an error.
        EXPECT_EQ(f0, nullptr);
        EXPECT_EQ(f1, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CompatibleCubicRowInterpolation, RefusedAllocationsFreeEverything)
{
    // The grids and the chain are made before mem, so only the requests of the interpolation are
    // refused.
    Grid g(6, 4, wavy);
    Grid closed(7, 3, [](int i, int j) -> std::vector<double> {
        const double a = 2 * M_PI * (i % 6) / 6;
        return {(2.0 + j) * std::cos(a), 2.0 * std::sin(a), 1.0 * j};
    });
    // Six zero directions, one per column of g. Passing them for both ends also exercises the
    // allocations for deriving tangents and building the two extra rows.
    PointChain d(std::vector<std::vector<double>>(6, std::vector<double>{0, 0, 0}));
    for (int periodic = 0; periodic < 2; ++periodic) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            ks_spline *f0 = nullptr, *f1 = nullptr;
            ks_spline *fit = periodic ? ks_bs_cmp_cub_rintp(closed.g, 1e-3, nullptr, nullptr, 2, 2,
                                                            nullptr, nullptr, &f0, &f1, &err)
                                      : ks_bs_cmp_cub_rintp(g.g, 1e-3, nullptr, nullptr, 1, 1,
                                                            d.head(), d.head(), &f0, &f1, &err);
            if (mem.refusals() == 0) {
                ASSERT_NE(fit, nullptr);
                ks_db_bs(&f0);
                ks_db_bs(&f1);
                free_ring(fit);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            if (fit) {
                EXPECT_EQ(err, 0);
                // Only the open call passes directions, so both extra rows must exist there and
                // neither in the periodic case. A half-built pair would show up here.
                EXPECT_EQ(f0 != nullptr, periodic == 0);
                EXPECT_EQ(f1 != nullptr, periodic == 0);
                ks_db_bs(&f0);
                ks_db_bs(&f1);
                free_ring(fit);
            } else {
                EXPECT_TRUE(memory_code(err, periodic)) << err << " " << k;
                EXPECT_EQ(f0, nullptr);
                EXPECT_EQ(f1, nullptr);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}
