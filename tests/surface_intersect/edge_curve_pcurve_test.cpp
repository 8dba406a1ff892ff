// uv splines of 3-D edge splines through the bispan cell grid: the exact
// plane case, pcurves checked by mapping them back through the surface's
// independent evaluation and measuring the distance to the 3-D spline at
// dense samples, the walk's cell choices at sides and corners, the grid's
// structure and release modes, failures and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "curve/records/curve_records.h"
#include "eval/span_location.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_intersect/curves/edge_curve_pcurve.h"

namespace {

using V = std::vector<double>;

struct GridDeleter {
    void operator()(ks_bsxbi *g) const { ks_db_bsxbi(0, &g); }
};
using GridPtr = std::unique_ptr<ks_bsxbi, GridDeleter>;

// Deletes a result that may be a ring of splines.
struct RingDeleter {
    void operator()(ks_spline *bs) const { ks_db_bs_loop(&bs); }
};
using RingPtr = std::unique_ptr<ks_spline, RingDeleter>;

// The plane z = 0 over [0, 3] x [0, 3] as one bilinear patch, its point at
// (u, v) being (u, v, 0), marked as a plane.
SurfacePtr plane_patch()
{
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 3}, {0, 3}, {0, 0, 0, 3, 0, 0, 0, 3, 0, 3, 3, 0});
    s->stype = KS_PLANE;
    return s;
}

// The saddle (u, v, c (u - 1)(v - 1)) over [0, 2] x [0, 2] in 2 x 2
// bilinear spans: a straight uv line maps to a quadratic in 3-D.
SurfacePtr saddle(double c = 0.5)
{
    std::vector<double> pts;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            pts.insert(pts.end(), {double(i), double(j), c * (i - 1) * (j - 1)});
    return srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1, 2}, pts);
}

double domain_start(const ks_spline *bs) { return *bs->node0->t; }
double domain_end(const ks_spline *bs) { return *bs->noden->t; }

V point_of(ks_spline *bs, double t) { return spline_derivative(bs, t, 0, t >= domain_end(bs) ? -1 : 1); }

// The surface point at uv from the independent evaluation, uv held a hair
// inside the domain (that evaluation is half-open at the upper ends).
V surface_at(const ks_surface *s, double u, double v)
{
    const double umin = *s->node0->u, umax = *s->noden->u, vmin = *s->node0->v, vmax = *s->noden->v;
    const double h = 1e-12;
    u = std::fmin(std::fmax(u, umin), umax - h * (umax - umin));
    v = std::fmin(std::fmax(v, vmin), vmax - h * (vmax - vmin));
    return srftest::eval(s, u, v);
}

// Distance from P to the spline: the nearest of dense samples, refined by a
// golden-section search on the neighbouring intervals.
double distance_to_spline(ks_spline *bs, const V &P, int samples = 400)
{
    const double a = domain_start(bs), b = domain_end(bs);
    int best = 0;
    double bd = HUGE_VAL;
    for (int i = 0; i <= samples; ++i) {
        const double d = srftest::dist(point_of(bs, a + (b - a) * i / samples), P);
        if (d < bd)
            bd = d, best = i;
    }
    double lo = a + (b - a) * std::max(best - 1, 0) / samples;
    double hi = a + (b - a) * std::min(best + 1, samples) / samples;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int k = 0; k < 80; ++k) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (srftest::dist(point_of(bs, x1), P) < srftest::dist(point_of(bs, x2), P))
            hi = x2;
        else
            lo = x1;
    }
    return std::fmin(bd, srftest::dist(point_of(bs, 0.5 * (lo + hi)), P));
}

// The largest distance from the image of the pcurve (every spline of its
// ring) on srf to the 3-D spline, at dense samples; the pcurve's ends must
// map onto the spline's ends within the same bound (checked separately).
double image_deviation(ks_spline *pc, const ks_surface *srf, ks_spline *ebs, int per_spline = 60)
{
    double worst = 0.0;
    ks_spline *bs = pc;
    do {
        const double a = domain_start(bs), b = domain_end(bs);
        for (int i = 0; i <= per_spline; ++i) {
            const V uv = point_of(bs, a + (b - a) * i / per_spline);
            worst = std::fmax(worst, distance_to_spline(ebs, surface_at(srf, uv[0], uv[1])));
        }
        bs = bs->next;
    } while (bs && bs != pc);
    return worst;
}

double end_gap(ks_spline *pc, const ks_surface *srf, ks_spline *ebs)
{
    const V s = point_of(pc, domain_start(pc));
    ks_spline *last = pc->prev ? pc->prev : pc;
    const V e = point_of(last, domain_end(last));
    return std::fmax(srftest::dist(surface_at(srf, s[0], s[1]), point_of(ebs, domain_start(ebs))),
                     srftest::dist(surface_at(srf, e[0], e[1]), point_of(ebs, domain_end(ebs))));
}

int ring_size(const ks_spline *bs)
{
    int n = 0;
    const ks_spline *p = bs;
    do {
        ++n;
        p = p->next;
    } while (p && p != bs);
    return n;
}

std::vector<ks_bsxbi *> cells_of(ks_bsxbi *g)
{
    std::vector<ks_bsxbi *> out;
    while (g->uprev)
        g = g->uprev;
    while (g->vprev)
        g = g->vprev;
    for (ks_bsxbi *col = g; col; col = col->unext)
        for (ks_bsxbi *c = col; c; c = c->vnext)
            out.push_back(c);
    return out;
}


// ---------------------------------------------------------- exact images

// The uv Bezier curve of the given control points at t in [0, 1].
V bezier_at(const std::vector<V> &P, double t)
{
    std::vector<V> w = P;
    for (size_t r = 1; r < w.size(); ++r)
        for (size_t i = 0; i + r < w.size(); ++i)
            for (size_t k = 0; k < w[i].size(); ++k)
                w[i][k] = (1 - t) * w[i][k] + t * w[i + 1][k];
    return w[0];
}

double bernstein(int d, int i, double x)
{
    double c = 1;
    for (int k = 1; k <= i; ++k)
        c = c * (d - i + k) / k;
    return c * std::pow(x, i) * std::pow(1 - x, d - i);
}

// Solves A x = b (n x n, row-major) by elimination with partial pivoting.
std::vector<V> solve(std::vector<V> A, std::vector<V> B)
{
    const size_t n = A.size();
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c]))
                p = r;
        std::swap(A[c], A[p]);
        std::swap(B[c], B[p]);
        for (size_t r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double f = A[r][c] / A[c][c];
            for (size_t k = c; k < n; ++k)
                A[r][k] -= f * A[c][k];
            for (size_t k = 0; k < B[r].size(); ++k)
                B[r][k] -= f * B[c][k];
        }
    }
    for (size_t r = 0; r < n; ++r)
        for (double &x : B[r])
            x /= A[r][r];
    return B;
}

// The 3-D image on a polynomial surface of the uv Bezier curve of degree q
// (inside the domain) as an exact spline over [0, 1]: the image is a
// polynomial of degree q (mu + mv) between the parameters where the uv
// curve crosses a knot line, so one Bezier piece of that degree
// interpolating the image (by the surface's independent evaluation) per
// stretch reproduces it; the pieces meet with C0 joints.
ks_spline *image_spline(const ks_surface *srf, const std::vector<V> &uv)
{
    const int q = static_cast<int>(uv.size()) - 1;
    const int d = q * (srf->mu + srf->mv);
    const std::vector<double> uk = srftest::u_knots(srf), vk = srftest::v_knots(srf);
    std::vector<double> lines[2];
    for (double k : uk)
        if (k > *srf->node0->u && k < *srf->noden->u)
            lines[0].push_back(k);
    for (double k : vk)
        if (k > *srf->node0->v && k < *srf->noden->v)
            lines[1].push_back(k);
    std::vector<double> breaks = {0.0, 1.0};
    const int samples = 4000;
    for (int c = 0; c < 2; ++c)
        for (double k : lines[c])
            for (int i = 0; i < samples; ++i) {
                double a = double(i) / samples, b = double(i + 1) / samples;
                double fa = bezier_at(uv, a)[c] - k, fb = bezier_at(uv, b)[c] - k;
                if (fa == 0 || fa * fb > 0)
                    continue;
                for (int it = 0; it < 200; ++it) {
                    const double m = 0.5 * (a + b), fm = bezier_at(uv, m)[c] - k;
                    if ((fm < 0) == (fa < 0))
                        a = m, fa = fm;
                    else
                        b = m;
                }
                breaks.push_back(0.5 * (a + b));
            }
    std::sort(breaks.begin(), breaks.end());
    std::vector<double> kept;
    for (double b : breaks)
        if (kept.empty() || b - kept.back() > 1e-9)
            kept.push_back(b);
    kept.back() = 1.0;
    std::vector<double> knots;
    std::vector<V> points;
    for (size_t p = 0; p + 1 < kept.size(); ++p) {
        const double t0 = kept[p], t1 = kept[p + 1];
        std::vector<V> A, B;
        for (int i = 0; i <= d; ++i) {
            const double x = double(i) / d;
            V row;
            for (int j = 0; j <= d; ++j)
                row.push_back(bernstein(d, j, x));
            A.push_back(row);
            const V w = bezier_at(uv, t0 + x * (t1 - t0));
            B.push_back(srftest::eval(srf, w[0], w[1]));
        }
        const std::vector<V> C = solve(A, B);
        for (int j = p == 0 ? 0 : 1; j <= d; ++j)
            points.push_back(C[static_cast<size_t>(j)]);
        for (int j = 0; j < d; ++j)
            knots.push_back(t0);
    }
    for (int j = 0; j < d; ++j)
        knots.push_back(1.0);
    return make_spline(3, d, knots, points);
}

// ---------------------------------------------------------------- plane

TEST(EdgeCurvePcurve, QuadraticOnPlaneIsExactControlPointByControlPoint)
{
    SurfacePtr srf = plane_patch();
    SplinePtr ebs(clamped_spline(2, {0, 0.4, 1}, {{0.2, 0.3, 0}, {1.5, 2.6, 0}, {2.7, 0.4, 0}, {2.2, 2.9, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    ASSERT_NE(grid, nullptr);
    int status = 7, err = 0;
    RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), 1e-6, 1e-6, &status, &err));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pc->dim, 2);
    EXPECT_EQ(spline_knots(pc.get()), spline_knots(ebs.get()));
    const auto P = control_points(ebs.get()), Q = control_points(pc.get());
    ASSERT_EQ(P.size(), Q.size());
    for (size_t i = 0; i < P.size(); ++i) {
        EXPECT_NEAR(Q[i][0], P[i][0], 1e-13) << i;
        EXPECT_NEAR(Q[i][1], P[i][1], 1e-13) << i;
    }
}

TEST(EdgeCurvePcurve, CubicOnPlaneGoesThroughTheWalk)
{
    SurfacePtr srf = plane_patch();
    SplinePtr ebs(clamped_spline(3, {0, 0.4, 1}, {{0.2, 0.3, 0}, {1.5, 2.6, 0}, {2.7, 0.4, 0}, {1.2, 1.1, 0}, {2.2, 2.9, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    int status = 7, err = 0;
    const double tol = 1e-5;
    RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), tol, tol, &status, &err));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pc->dim, 2);
    EXPECT_EQ(ring_size(pc.get()), 1);
    EXPECT_LE(image_deviation(pc.get(), srf.get(), ebs.get()), tol);
    EXPECT_LE(end_gap(pc.get(), srf.get(), ebs.get()), tol);
}

// ---------------------------------------------------------------- failures

TEST(EdgeCurvePcurve, StartOffTheSurfaceGivesNoResultAndNoError)
{
    // The start lies 0.01 above the plane z = 0, the rest on it: only the
    // start is looked at before the answer.
    SurfacePtr srf = srftest::unit_grid(3, 3);
    SplinePtr ebs(clamped_spline(3, {0, 1}, {{0.3, 0.3, 0.01}, {0.8, 0.9, 0}, {1.2, 1.4, 0}, {1.7, 1.6, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    for (double tol : {1e-4, 0.01 - KS_tol_dist - 1e-7}) {
        int status = 7, err = 0;
        EXPECT_EQ(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), tol, tol, &status, &err), nullptr);
        EXPECT_EQ(status, -1) << tol;
        EXPECT_EQ(err, 0) << tol;
    }
}

TEST(EdgeCurvePcurve, PullbackWithoutResultSetsTheFlag)
{
    // A cubic that starts in the plane z = 0 along x and turns to run along
    // the plane's normal half-way: the pullback finds no parameter-plane
    // direction there and makes nothing.
    SurfacePtr srf = srftest::unit_grid(3, 3);
    SplinePtr ebs(clamped_spline(3, {0, 1}, {{1.2, 1.5, 0}, {2.0, 1.5, 0}, {2.0, 1.5, 0.5}, {1.2, 1.5, 0.5}}));
    const V T = spline_derivative(ebs.get(), 0.5, 1);
    ASSERT_NEAR(T[0], 0.0, 1e-12);
    ASSERT_NEAR(T[1], 0.0, 1e-12);
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    int status = 7, err = 0;
    EXPECT_EQ(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), 1e-6, 1e-6, &status, &err), nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(status, -1);
}

TEST(EdgeCurvePcurve, BadInputIsRefused)
{
    SurfacePtr srf = saddle();
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    SplinePtr ebs(clamped_spline(1, {0, 1}, {{0.3, 0.3, 0.245}, {1.7, 1.6, 0.245}}));
    SplinePtr flat(clamped_spline(1, {0, 1}, {{0.3, 0.3}, {1.7, 1.6}}));
    const double nan = std::nan("");
    struct Case {
        ks_spline *bs;
        ks_bsxbi *g;
        double tol, pb_tol;
    } cases[] = {{nullptr, grid.get(), 1e-6, 1e-6}, {ebs.get(), nullptr, 1e-6, 1e-6},
                 {flat.get(), grid.get(), 1e-6, 1e-6}, {ebs.get(), grid.get(), nan, 1e-6},
                 {ebs.get(), grid.get(), 1e-6, HUGE_VAL}};
    for (const Case &c : cases) {
        int status = 7, err = 0;
        EXPECT_EQ(ks_pebs_ebs_srf_fit(c.bs, srf.get(), c.g, c.tol, c.pb_tol, &status, &err), nullptr);
        EXPECT_EQ(status, -1);
        EXPECT_NE(err, 0);
    }
    ebs->node0->Pw[1] = nan;
    int status = 7, err = 0;
    EXPECT_EQ(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), 1e-6, 1e-6, &status, &err), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_NE(err, 0);
}

// ---------------------------------------------------------------- walk

TEST(EdgeCurvePcurve, CornerCrossingTakesTheDiagonalCell)
{
    // The line (0.3, 0.3) .. (1.7, 1.7) of the plane z = 0 as a cubic runs
    // through the bispan corner (1, 1) at t = 0.5.
    SurfacePtr srf = srftest::unit_grid(2, 2);
    SplinePtr ebs(clamped_spline(3, {0, 1}, {{0.3, 0.3, 0}, {0.3 + 1.4 / 3, 0.3 + 1.4 / 3, 0},
                                             {0.3 + 2.8 / 3, 0.3 + 2.8 / 3, 0}, {1.7, 1.7, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    ks_bsxbi *ll = grid.get();
    ASSERT_NE(ll->unext, nullptr);
    ks_bsxbi *diag = ll->unext->vnext;
    ASSERT_NE(diag, nullptr);
    int unc = 7, err = 0;
    EXPECT_EQ(ks_bsxbi_step(srf.get(), ebs.get(), 0.5, 1.0, 1.0, ll, 1e-6, &unc, &err), diag);
    EXPECT_EQ(unc, 0);
    EXPECT_EQ(err, 0);
    // Before the corner the spline stays in its cell.
    ks_db_bsxbi(1, &ll);
    EXPECT_EQ(ks_bsxbi_step(srf.get(), ebs.get(), 0.2, 0.58, 0.58, ll, 1e-6, &unc, &err), ll);
    EXPECT_EQ(unc, 0);

    ks_db_bsxbi(1, &ll);
    int status = 7;
    RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), ll, 1e-6, 1e-6, &status, &err));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_LE(image_deviation(pc.get(), srf.get(), ebs.get()), 1e-6);
    // The walk went from the lower-left cell straight to the diagonal one:
    // the side cells it never entered have no patch.
    EXPECT_NE(ll->bez, nullptr);
    EXPECT_NE(diag->bez, nullptr);
}

TEST(EdgeCurvePcurve, StepAlongASideAndNextExit)
{
    SurfacePtr srf = srftest::unit_grid(2, 1);
    // A cubic along u at v = 0.5 crossing u = 1 at t = 0.5.
    SplinePtr ebs(clamped_spline(3, {0, 1}, {{0.4, 0.5, 0}, {0.8, 0.5, 0}, {1.2, 0.5, 0}, {1.6, 0.5, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    ks_bsxbi *left = grid.get(), *right = left->unext;
    ASSERT_NE(right, nullptr);
    int err = 0;
    ks_bsxbi_edge_x(ebs.get(), 1e-6, left, srf.get(), &err);
    ASSERT_EQ(err, 0);
    // The shared side's ring is the neighbour's too.
    EXPECT_EQ(left->edge_state[1], 1);
    EXPECT_EQ(right->edge_state[3], 2);
    EXPECT_EQ(right->edge_x[3], left->edge_x[1]);
    EXPECT_NEAR(ks_bsxbi_next_exit(0.0, left), 0.5, 1e-9);
    EXPECT_EQ(ks_bsxbi_next_exit(0.6, left), HUGE_VAL);
    int unc = 0;
    EXPECT_EQ(ks_bsxbi_step(srf.get(), ebs.get(), 0.5, 1.0, 0.5, left, 1e-6, &unc, &err), right);
    EXPECT_EQ(unc, 0);
    // The pick between the two: after 0.5 the spline is in the right cell.
    int on = 7;
    EXPECT_EQ(ks_bsxbi_pick(ebs.get(), 0.5, srf.get(), left, right, 1e-6, &on, &err), right);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ks_bsxbi_pick(ebs.get(), 0.5, srf.get(), nullptr, right, 1e-6, &on, &err), right);
}

TEST(EdgeCurvePcurve, SplineAlongASideStaysInOneCell)
{
    // The line v = 1 from u = 0.2 to 1.8 runs along the side between the two
    // rows of the 2 x 2 grid.
    SurfacePtr srf = srftest::unit_grid(2, 2);
    SplinePtr ebs(clamped_spline(3, {0, 1}, {{0.2, 1, 0}, {0.2 + 1.6 / 3, 1, 0}, {0.2 + 3.2 / 3, 1, 0}, {1.8, 1, 0}}));
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    int status = 7, err = 0;
    RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), 1e-6, 1e-6, &status, &err));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_LE(image_deviation(pc.get(), srf.get(), ebs.get()), 1e-6);
    EXPECT_LE(end_gap(pc.get(), srf.get(), ebs.get()), 1e-6);
}


TEST(EdgeCurvePcurve, SeamCrossingContinuesWithTheWrappedUv)
{
    // The unit cylinder closed in u (u = 0 and 1 at the point (1, 0, z)) and
    // the arc of angles -45 .. 45 degrees at height 0.5 across that seam,
    // as an exact rational quadratic.
    SurfacePtr srf = srftest::cylinder();
    srf->formu = 1;
    const double c = std::sqrt(0.5);
    SplinePtr ebs(make_spline(3, 2, {0, 0, 1, 1}, {{c, -c, 0.5, 1}, {1 / c, 0, 0.5, c}, {c, c, 0.5, 1}}, 1));
    ASSERT_NE(ebs, nullptr);
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    int status = 7, err = 0;
    const double tol = 1e-6;
    RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), tol, tol, &status, &err));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, 0);
    EXPECT_LE(image_deviation(pc.get(), srf.get(), ebs.get()), tol);
    EXPECT_LE(end_gap(pc.get(), srf.get(), ebs.get()), tol);
    // The pcurve runs up to the seam at u = 1 and on from u = 0: two pieces
    // that do not meet in the parameter plane stay apart in the ring.
    ASSERT_EQ(ring_size(pc.get()), 2);
    const V a = point_of(pc.get(), domain_end(pc.get()));
    const V b = point_of(pc->next, domain_start(pc->next));
    EXPECT_NEAR(a[0], 1.0, 1e-9);
    EXPECT_NEAR(b[0], 0.0, 1e-9);
    EXPECT_NEAR(point_of(pc.get(), domain_start(pc.get()))[0], 0.875, 1e-6);
    EXPECT_NEAR(point_of(pc->next, domain_end(pc->next))[0], 0.125, 1e-6);
}

// ---------------------------------------------------------------- grid

TEST(EdgeCurvePcurve, GridHasOneCellPerNonEmptyBispan)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        srftest::RandomShape shape{3, 2, 5, 4, 0, 0, seed % 2 == 0, true};
        SurfacePtr srf = srftest::random_surface(shape, seed);
        GridPtr grid(ks_bld_bsxbi(srf.get()));
        ASSERT_NE(grid, nullptr);
        const std::vector<ks_bsxbi *> cells = cells_of(grid.get());
        const int cols = shape.double_knot ? shape.nu - 1 : shape.nu;
        const int rows = shape.double_knot ? shape.nv - 1 : shape.nv;
        EXPECT_EQ(static_cast<int>(cells.size()), cols * rows) << seed;
        for (ks_bsxbi *c : cells) {
            // Each corner names a non-empty span: the next node carries the
            // next distinct knot in u and in v.
            EXPECT_LT(*c->snode->u, *c->snode->unext->u);
            EXPECT_LT(*c->snode->v, *c->snode->vnext->v);
            if (c->unext) {
                EXPECT_EQ(c->unext->uprev, c);
                EXPECT_EQ(c->unext->snode->u, c->snode->unext->u);
                EXPECT_EQ(c->unext->snode->v, c->snode->v);
            }
            if (c->vnext) {
                EXPECT_EQ(c->vnext->vprev, c);
                EXPECT_EQ(c->vnext->snode->v, c->snode->vnext->v);
            }
            EXPECT_EQ(c->bez, nullptr);
            EXPECT_EQ(c->bez2, nullptr);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(c->edge_state[i], 0);
                EXPECT_EQ(c->edge_x[i], nullptr);
            }
            // The cursor search lands on this cell's corner.
            const double u = 0.5 * (*c->snode->u + *c->snode->unext->u);
            const double v = 0.5 * (*c->snode->v + *c->snode->vnext->v);
            ks_find_snode(u, v, srf.get());
            EXPECT_EQ(srf->node, c->snode);
            for (ks_bsxbi *from : {cells.front(), cells.back(), c})
                EXPECT_EQ(ks_bsxbi_find(from, c->snode), c);
        }
    }
}

TEST(EdgeCurvePcurve, FindStopsAtAMissingNeighbourAndAfterItsStepBound)
{
    SurfacePtr srf = srftest::unit_grid(3, 2);
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    const std::vector<ks_bsxbi *> cells = cells_of(grid.get());
    ASSERT_EQ(cells.size(), 6u);
    // The domain's upper corner starts no bispan: the walk runs into the
    // grid's border.
    for (ks_bsxbi *c : cells)
        EXPECT_EQ(ks_bsxbi_find(c, srf->noden), nullptr);
    // A node with the knot values of a corner under other knot pointers is
    // no corner of the grid: the walk ends after its step bound.
    double u = *cells[3]->snode->u, v = *cells[3]->snode->v;
    ks_snode stranger{nullptr, nullptr, nullptr, nullptr, nullptr, &u, &v};
    for (ks_bsxbi *c : cells)
        EXPECT_EQ(ks_bsxbi_find(c, &stranger), nullptr);
    EXPECT_EQ(ks_bsxbi_find(nullptr, cells[0]->snode), nullptr);
    EXPECT_EQ(ks_bsxbi_find(cells[0], nullptr), nullptr);

    // With a neighbour link cut the target beyond it is not reached.
    ks_bsxbi *cut = cells[0]->unext;
    cells[0]->unext = nullptr;
    EXPECT_EQ(ks_bsxbi_find(cells[0], cells[5]->snode), nullptr);
    cells[0]->unext = cut;
    EXPECT_EQ(ks_bsxbi_find(cells[0], cells[5]->snode), cells[5]);
}

TEST(EdgeCurvePcurve, ReleaseModesAndReuseOfPatches)
{
    SurfacePtr srf = saddle();
    // The images of two uv parabolas on the saddle.
    std::vector<SplinePtr> on;
    on.emplace_back(image_spline(srf.get(), {{0.3, 0.2}, {1.0, 1.0}, {1.8, 1.7}}));
    on.emplace_back(image_spline(srf.get(), {{0.2, 1.7}, {1.0, 1.0}, {1.7, 0.3}}));
    ASSERT_NE(on[0], nullptr);
    ASSERT_NE(on[1], nullptr);
    GridPtr grid(ks_bld_bsxbi(srf.get()));
    ks_bsxbi *g = grid.get();
    const std::vector<ks_bsxbi *> cells = cells_of(g);
    int status = 7, err = 0;
    RingPtr p1(ks_pebs_ebs_srf_fit(on[0].get(), srf.get(), g, 1e-6, 1e-6, &status, &err));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_LE(image_deviation(p1.get(), srf.get(), on[0].get()), 1e-6);
    std::vector<ks_surface *> patches;
    for (ks_bsxbi *c : cells)
        patches.push_back(c->bez);
    EXPECT_NE(cells.front()->bez, nullptr);
    EXPECT_NE(cells.back()->bez, nullptr);

    ks_db_bsxbi(1, &g);
    EXPECT_EQ(g, grid.get());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->bez, patches[i]);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(cells[i]->edge_state[s], 0);
            EXPECT_EQ(cells[i]->edge_x[s], nullptr);
        }
    }
    RingPtr p2(ks_pebs_ebs_srf_fit(on[1].get(), srf.get(), g, 1e-6, 1e-6, &status, &err));
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_LE(image_deviation(p2.get(), srf.get(), on[1].get()), 1e-6);
    // Patches made for the first spline are used again.
    for (size_t i = 0; i < cells.size(); ++i)
        if (patches[i]) {
            EXPECT_EQ(cells[i]->bez, patches[i]) << i;
        }
    ks_db_bsxbi(2, &g);
    for (ks_bsxbi *c : cells)
        EXPECT_EQ(c->bez, nullptr);
    ks_bsxbi *moved = grid.release();
    ks_db_bsxbi(0, &moved);
    EXPECT_EQ(moved, nullptr);
}

// ---------------------------------------------------------------- random

// Random uv Bezier curves inside the domain of random polynomial surfaces,
// their exact 3-D images as splines; each image's pcurve must map back onto
// it within tol at dense samples, with its ends on the image's ends.
TEST(EdgeCurvePcurve, RandomSplinesOnRandomSurfacesMapBackWithinTol)
{
    std::mt19937 rng(20261214);
    const srftest::RandomShape shapes[] = {{2, 2, 3, 3, 0, 0, false, true},
                                           {3, 3, 3, 2, 0, 0, false, true},
                                           {3, 3, 4, 3, 0, 0, true, true}};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const srftest::RandomShape &shape = shapes[seed % 3];
        SurfacePtr srf = srftest::random_surface(shape, 100 + seed);
        const double umin = *srf->node0->u, umax = *srf->noden->u;
        const double vmin = *srf->node0->v, vmax = *srf->noden->v;
        std::uniform_real_distribution<double> f(0.05, 0.95);
        const int q = shape.mu + shape.mv > 4 ? 1 : 2;
        std::vector<V> P;
        for (int i = 0; i <= q; ++i)
            P.push_back({umin + f(rng) * (umax - umin), vmin + f(rng) * (vmax - vmin)});
        SplinePtr ebs(image_spline(srf.get(), P));
        ASSERT_NE(ebs, nullptr) << seed;
        const double tol = 1e-5;
        GridPtr grid(ks_bld_bsxbi(srf.get()));
        int status = 7, err = 0;
        RingPtr pc(ks_pebs_ebs_srf_fit(ebs.get(), srf.get(), grid.get(), tol, tol, &status, &err));
        ASSERT_NE(pc, nullptr) << seed;
        EXPECT_EQ(status, 1) << seed;
        EXPECT_EQ(err, 0) << seed;
        EXPECT_EQ(ring_size(pc.get()), 1) << seed;
        EXPECT_LE(image_deviation(pc.get(), srf.get(), ebs.get()), tol) << seed;
        EXPECT_LE(end_gap(pc.get(), srf.get(), ebs.get()), tol) << seed;
        // The one-call form agrees.
        err = 0;
        RingPtr again(ks_ebs_to_pebs(ebs.get(), srf.get(), tol, tol, &err));
        ASSERT_NE(again, nullptr) << seed;
        EXPECT_EQ(err, 0);
        EXPECT_LE(image_deviation(again.get(), srf.get(), ebs.get()), tol) << seed;
    }
}

// ---------------------------------------------------------------- memory

TEST(EdgeCurvePcurve, RefusedAllocationsLeaveNothingAndNoFalseResult)
{
    SurfacePtr srf = saddle();
    SplinePtr image(image_spline(srf.get(), {{0.3, 0.2}, {1.8, 1.5}}));
    ASSERT_NE(image, nullptr);
    ks_spline *ebs = image.get();
    const double tol = 1e-6;
    // The spline's own box, made by the first intersection, stays with it.
    ASSERT_NE(ks_box(ebs), nullptr);

    // The grid alone.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_bsxbi *g = ks_bld_bsxbi(srf.get());
        const long refusals = mem.refusals();
        if (refusals) {
            EXPECT_EQ(g, nullptr) << k;
        }
        ks_db_bsxbi(0, &g);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refusals)
            break;
    }
    // The fit through a grid, and the one-call form: a refused run answers
    // nothing (the fit with status -1), or, when a service coped with the
    // refusal, a pcurve that still maps back within tol.  Patches given
    // back to the temporary pool are released before counting.
    for (int one_call = 0; one_call < 2; ++one_call)
        for (long k = 0;; ++k) {
            ks_bi_Bez_free();
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0, status = 7;
            ks_spline *pc = nullptr;
            if (one_call) {
                pc = ks_ebs_to_pebs(ebs, srf.get(), tol, tol, &err);
            } else {
                ks_bsxbi *g = ks_bld_bsxbi(srf.get());
                if (g)
                    pc = ks_pebs_ebs_srf_fit(ebs, srf.get(), g, tol, tol, &status, &err);
                else
                    status = -1;
                ks_db_bsxbi(0, &g);
            }
            const long refusals = mem.refusals();
            mem.fail_from(-1);
            const bool made = pc != nullptr;
            if (pc) {
                EXPECT_EQ(err, 0) << k;
                if (!one_call) {
                    EXPECT_EQ(status, 1) << k;
                }
                EXPECT_LE(image_deviation(pc, srf.get(), ebs), tol) << k;
                ks_db_bs_loop(&pc);
            } else {
                EXPECT_GT(refusals, 0) << k;
                if (!one_call) {
                    EXPECT_EQ(status, -1) << k;
                }
            }
            ks_bi_Bez_free();
            EXPECT_EQ(mem.live(), 0u) << one_call << " " << k;
            if (!refusals) {
                EXPECT_TRUE(made);
                EXPECT_GT(k, 0);
                break;
            }
        }
}

} // namespace
