// Grid evaluators against point-by-point evaluation and exact geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "surface_fixtures.h"
#include "tessellate/tss_grid_eval.h"

namespace {

// A grid of nu x nv three-double points, every coordinate preset to a
// sentinel.
struct Grid {
    // Three layers make the double *** the evaluators take: rows point into cells, and cells point
    // into store. A copied Grid would still point into the original's vectors, so each one is used
    // where it is built.
    std::vector<double> store;
    std::vector<double *> cells;
    std::vector<double **> rows;
    int nu, nv;
    // The vectors are declared before nu and nv and are therefore initialised first, which is why
    // their sizes come from the parameters and not from the members.
    Grid(int nu_, int nv_) : store(3 * nu_ * nv_, 12345.0), cells(nu_ * nv_), rows(nu_), nu(nu_), nv(nv_)
    {
        // v runs fastest: point (i, j) is cell i * nv + j. In a 7 x 7 grid, point (2, 3) is cell
        // 17 and starts at store[51].
        for (int i = 0; i < nu * nv; ++i)
            cells[i] = &store[3 * i];
        for (int i = 0; i < nu; ++i)
            rows[i] = &cells[i * nv];
    }
    double ***P() { return rows.data(); }
    bool untouched() const
    {
        // The comparison is exact, so a single coordinate changed by a call that should have
        // refused is enough to answer false.
        for (double x : store)
            if (x != 12345.0)
                return false;
        return true;
    }
};

// A bicubic of 3 x 3 spans over [0, 3] x [0, 2] with uneven knots and a
// curved net.
SurfacePtr bicubic(int mv = 3)
{
    // The end knots are repeated as often as the degree, not once more, so the number of control
    // points is knots - degree + 1: here 8 - 3 + 1 = 6.
    std::vector<double> uk = {0, 0, 0, 1, 1.5, 3, 3, 3};
    std::vector<double> vk;
    for (int k = 0; k < mv; ++k)
        vk.push_back(0);
    vk.push_back(0.5);
    vk.push_back(1.25);
    for (int k = 0; k < mv; ++k)
        vk.push_back(2);
    // The two inner knots add two control points to the mv + 1 of a single span. With mv = 6 there
    // are 14 knots in v and 9 rows of points.
    const int cu = 6, cv = 3 + mv;
    std::vector<double> pts;
    // The net is stored with the u index running fastest, the opposite of Grid's order.
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            pts.insert(pts.end(), {i + 0.1 * j * j, j - 0.2 * i, std::sin(0.7 * i + 0.3 * j)});
    return srftest::surface(3, 3, mv, uk, vk, pts);
}

// Values uniform per span: b steps per span over the given breaks.
std::vector<double> per_span(const std::vector<double> &breaks, int b)
{
    std::vector<double> out;
    for (size_t k = 0; k + 1 < breaks.size(); ++k) {
        // Rounding from the repeated addition stays within a span, since x restarts at the exact
        // break. Breaks {0, 1, 1.5, 3} with b = 2 give 0, 0.5, 1, 1.25, 1.5, 2.25, 3.
        const double step = (breaks[k + 1] - breaks[k]) / b;
        double x = breaks[k];
        for (int i = 0; i < b; ++i, x += step)
            out.push_back(x);
    }
    // Each span leaves out its own end, so the last break is added here, exactly; the total is b *
    // spans + 1 values.
    out.push_back(breaks.back());
    return out;
}

using GridFn = int (*)(int, double *, int, double *, ks_surface *, double ***);

struct Named {
    const char *name;
    GridFn fn;
    double tol;
};

// Forward differencing builds each point from earlier sums and so gathers rounding, hence its
// wider tolerance.
const Named evaluators[] = {
    {"bs_srf", ks_tss_grid_eval_bs_srf, 1e-12},
    {"bs_srf_u", ks_tss_grid_eval_bs_srf_u, 1e-12},
    {"bs_srf_v", ks_tss_grid_eval_bs_srf_v, 1e-12},
    {"fdiff", ks_tss_grid_eval_fdiff, 1e-9},
};

// Largest distance between a grid point and the same point from ks_eval_srf_0. A failed evaluation
// is reported without stopping the loop.
double max_error(ks_surface *s, std::vector<double> &u, std::vector<double> &v, Grid &g)
{
    double worst = 0.0;
    for (size_t i = 0; i < u.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j) {
            double Q[3];
            EXPECT_GE(ks_eval_srf_0(u[i], v[j], s, Q), 0);
            const double *X = g.rows[i][j];
            worst = std::max(worst, std::sqrt((X[0] - Q[0]) * (X[0] - Q[0]) + (X[1] - Q[1]) * (X[1] - Q[1]) +
                                              (X[2] - Q[2]) * (X[2] - Q[2])));
        }
    return worst;
}

class GridEval : public ::testing::Test {};

TEST_F(GridEval, EveryEvaluatorMatchesPointEvaluation)
{
    SurfacePtr s = bicubic();
    // 7 values per direction: two per span (uniform, one inside); 5 u
    // values are not uniform over 3 spans; values only at the knots.
    struct Case {
        std::vector<double> u, v;
    } cases[] = {
        {per_span({0, 1, 1.5, 3}, 2), per_span({0, 0.5, 1.25, 2}, 2)},
        {{0, 0.7, 1.2, 2.2, 3}, per_span({0, 0.5, 1.25, 2}, 2)},
        {per_span({0, 1, 1.5, 3}, 1), per_span({0, 0.5, 1.25, 2}, 1)},
        {per_span({0, 1, 1.5, 3}, 4), per_span({0, 0.5, 1.25, 2}, 3)},
        {per_span({0, 1, 1.5, 3}, 3), {0.1, 1.9}},
    };
    for (auto &c : cases)
        for (const Named &e : evaluators) {
            // A new grid for each call: a point the evaluator skipped keeps 12345 and shows up as
            // a huge error, not as a good value left by the evaluator before.
            Grid g(int(c.u.size()), int(c.v.size()));
            ASSERT_EQ(e.fn(g.nu, c.u.data(), g.nv, c.v.data(), s.get(), g.P()), 0) << e.name;
            EXPECT_LT(max_error(s.get(), c.u, c.v, g), e.tol) << e.name << " " << c.u.size() << "x" << c.v.size();
        }
    // The context form evaluates the context's surface.
    auto u = per_span({0, 1, 1.5, 3}, 2), v = per_span({0, 0.5, 1.25, 2}, 2);
    // ks_tss_grid_eval_kspp takes this context in place of the surface, so it cannot stand in the
    // evaluators table and is checked apart.
    ks_tss_obp obp;
    ASSERT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    Grid g(7, 7);
    ASSERT_EQ(ks_tss_grid_eval_kspp(7, u.data(), 7, v.data(), &obp, g.P()), 0);
    EXPECT_LT(max_error(s.get(), u, v, g), 1e-12);
}

TEST_F(GridEval, InnerDegreeAboveFiveIsDeclinedWithoutWriting)
{
    // Only the degree in v rises to 6; u stays cubic, so the two iso-curve evaluators must answer
    // differently on one surface.
    SurfacePtr s = bicubic(6);
    auto u = per_span({0, 1, 1.5, 3}, 2), v = per_span({0, 0.5, 1.25, 2}, 2);
    Grid g(7, 7);
    EXPECT_EQ(ks_tss_grid_eval_bs_srf_u(7, u.data(), 7, v.data(), s.get(), g.P()), -1);
    EXPECT_TRUE(g.untouched());
    // Curves in u are cubic: accepted.
    EXPECT_EQ(ks_tss_grid_eval_bs_srf_v(7, u.data(), 7, v.data(), s.get(), g.P()), 0);
    EXPECT_LT(max_error(s.get(), u, v, g), 1e-12);
    // Forward differencing covers degree 6.
    Grid h(7, 7);
    EXPECT_EQ(ks_tss_grid_eval_fdiff(7, u.data(), 7, v.data(), s.get(), h.P()), 0);
    EXPECT_LT(max_error(s.get(), u, v, h), 1e-9);
}

TEST_F(GridEval, RefusesUnsoundArguments)
{
    SurfacePtr s = bicubic();
    std::vector<double> u = {0, 1, 2, 3}, v = {0, 1, 2};
    // One list hides a NaN between valid ends, the other turns back from 2 to 1, so looking at the
    // first and last values alone would not catch the NaN.
    std::vector<double> bad = {0, NAN, 3}, desc = {0, 2, 1};
    for (const Named &e : evaluators) {
        Grid g(4, 3);
        EXPECT_EQ(e.fn(4, u.data(), 3, bad.data(), s.get(), g.P()), -1) << e.name;
        EXPECT_EQ(e.fn(4, u.data(), 3, desc.data(), s.get(), g.P()), -1) << e.name;
        EXPECT_EQ(e.fn(0, u.data(), 3, v.data(), s.get(), g.P()), -1) << e.name;
        EXPECT_EQ(e.fn(4, u.data(), 3, v.data(), nullptr, g.P()), -1) << e.name;
        // One check covers the four refused calls above, since they share the grid.
        EXPECT_TRUE(g.untouched()) << e.name;
    }
    // A context without a surface must be refused like the null surface above.
    ks_tss_obp empty = {nullptr, nullptr, nullptr};
    Grid g(4, 3);
    EXPECT_EQ(ks_tss_grid_eval_kspp(4, u.data(), 3, v.data(), &empty, g.P()), -1);
}

TEST_F(GridEval, TorusPointsLieOnTheTorus)
{
    const double R = 3.0, r = 1.0;
    SurfacePtr s = anasrf::torus(R, r);
    std::vector<double> ub, vb;
    // Repeated knots are dropped to leave the breaks; a span of zero length would make per_span
    // repeat the same value.
    for (double x : srftest::u_knots(s.get()))
        if (ub.empty() || x != ub.back())
            ub.push_back(x);
    for (double x : srftest::v_knots(s.get()))
        if (vb.empty() || x != vb.back())
            vb.push_back(x);
    auto u = per_span(ub, 2), v = per_span(vb, 2);
    for (const Named &e : evaluators) {
        Grid g(int(u.size()), int(v.size()));
        ASSERT_EQ(e.fn(g.nu, u.data(), g.nv, v.data(), s.get(), g.P()), 0) << e.name;
        double worst = 0.0;
        for (double *X : g.cells) {
            // rho is the signed distance from the tube's centre circle, measured in the xy plane.
            // For (4, 0, 0) it is 1, and hypot(1, 0) - r = 0 puts the point on the torus.
            const double rho = std::hypot(X[0], X[1]) - R;
            worst = std::max(worst, std::fabs(std::hypot(rho, X[2]) - r));
        }
        EXPECT_LT(worst, e.tol) << e.name;
        EXPECT_LT(max_error(s.get(), u, v, g), e.tol) << e.name;
    }
}

TEST_F(GridEval, RefusedAllocationsFailAndLeakNothing)
{
    SurfacePtr s = bicubic();
    auto u = per_span({0, 1, 1.5, 3}, 2), v = per_span({0, 0.5, 1.25, 2}, 2);
    for (const Named &e : evaluators)
        for (long k = 0;; ++k) {
            Grid g(7, 7);
            KsCountingMemory mem;
            // Refuses one allocation, a later one on each pass, so every failure path is taken in
            // turn.
            mem.fail_once(k);
            const int rc = e.fn(7, u.data(), 7, v.data(), s.get(), g.P());
            // No refusal means k has passed the last allocation: this run was undisturbed, must
            // succeed, and ends the loop.
            if (mem.refusals() == 0) {
                EXPECT_EQ(rc, 0) << e.name;
                EXPECT_EQ(mem.allocations(), mem.frees()) << e.name;
                break;
            }
            EXPECT_EQ(rc, -1) << e.name << " " << k;
            EXPECT_EQ(mem.allocations(), mem.frees()) << e.name << " " << k;
        }
}

} // namespace

namespace {

// Orders above 32 lie beyond the difference tables, and differencing in the
// power basis loses digits well before that (5e-9 at degree 20): forward
// differencing hands such a grid to the iso-curve evaluator, which still
// answers exactly.
TEST(GridEvalOrders, ForwardDifferencesOfHighOrdersGoAlongIsoCurves)
{
    // Degrees 7 and 17 are differenced; 20, 25 and 31 are not, and 32 and
    // 33 (orders 33 and 34) lie beyond the tables.
    for (int mu : {7, 17, 20, 25, 31, 32, 33}) {
        // mu zeros and mu ones leave one span without inner knots, so the surface has mu + 1
        // points in u and 2 in v.
        std::vector<double> uk(mu, 0.0), vk = {0, 1};
        uk.insert(uk.end(), mu, 1.0);
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= mu; ++i)
                pts.insert(pts.end(), {double(i) / mu, double(j), std::cos(0.3 * i) + 0.1 * j});
        SurfacePtr s = srftest::surface(3, mu, 1, uk, vk, pts);
        ASSERT_NE(s, nullptr);
        auto u = per_span({0, 1}, 4), v = per_span({0, 1}, 4);
        Grid g(5, 5);
        ASSERT_EQ(ks_tss_grid_eval_fdiff(5, u.data(), 5, v.data(), s.get(), g.P()), 0) << mu;
        // The bound is the same for all degrees and lies below the 5e-9 that differencing loses at
        // degree 20, so a grid differenced there would not pass.
        EXPECT_LT(max_error(s.get(), u, v, g), 1e-9) << mu;
    }
}

} // namespace
