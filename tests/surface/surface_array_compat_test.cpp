// Making arrays of surfaces compatible and merging knot vectors: results are
// checked against the recursive basis definition over the stored knots and
// points (surfaces are compared at linearly corresponding parameters, since
// domains move), and every refused operation must leave the array alone.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/surface_array_compat.h"
#include "surface/control_net/surface_copy.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_orientation.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

// Equality is exact, double by double, so a test can show that a refused call changed nothing. A
// NaN in the knots or points makes a State unequal even to itself.
struct State {
    int dim, mu, mv, nu, nv, ratu, ratv;
    std::vector<double> uk, vk, pts;
    bool operator==(const State &o) const
    {
        return dim == o.dim && mu == o.mu && mv == o.mv && nu == o.nu && nv == o.nv &&
               ratu == o.ratu && ratv == o.ratv && uk == o.uk && vk == o.vk && pts == o.pts;
    }
};

State state(const ks_surface *s)
{
    return {s->dim, s->mu, s->mv, s->nu, s->nv, s->ratu, s->ratv,
            srftest::u_knots(s), srftest::v_knots(s), srftest::points(s)};
}

struct Domain {
    double u0, u1, v0, v1;
};

// The knots are read through the node pointers, so the result is a snapshot: a later linear change
// of the surface's parameter range does not alter a Domain already taken.
Domain domain(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

// The point at the fractions (a, b) of the domain.
std::vector<double> at(const ks_surface *s, double a, double b)
{
    // Working in fractions lets surfaces with different domains be compared. On u in [1, 3] the
    // fraction 0.25 means u = 1.5, while on [0, 1] it means 0.25.
    const Domain d = domain(s);
    return srftest::eval(s, d.u0 + a * (d.u1 - d.u0), d.v0 + b * (d.v1 - d.v0));
}

// Fractions strictly inside the domain, 9 x 9.
std::vector<std::pair<double, double>> fractions()
{
    std::vector<std::pair<double, double>> out;
    // The offsets keep samples away from the domain ends: u fractions run from 0.31 / 9, about
    // 0.034, to 8.31 / 9, about 0.923. Differing offsets in u and v also keep the samples off the
    // diagonal.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            out.emplace_back((i + 0.31) / 9.0, (j + 0.73) / 9.0);
    return out;
}

// b is a (possibly re-parametrised linearly) copy of a's shape.
void expect_same_surface(const ks_surface *a, const ks_surface *b, double eps)
{
    // Both surfaces are sampled at the same fractions, so a shifted or stretched domain passes,
    // while a non-linear change of parameter fails even if the set of points stays the same.
    for (auto f : fractions())
        EXPECT_LT(srftest::dist(at(a, f.first, f.second), at(b, f.first, f.second)), eps)
            << f.first << " " << f.second;
}

void expect_knots_near(const std::vector<double> &a, const std::vector<double> &b, double eps)
{
    // The sizes must agree before b is indexed by a's length. A fatal failure here leaves this
    // helper and not the calling test, which carries on with its next check.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], eps) << k;
}

// A bilinear patch over [u0, u1] x [v0, v1] with corner points given by f.
template <class F> SurfacePtr bilinear(double u0, double u1, double v0, double v1, F f)
{
    // Points are listed with u running fastest, the order the fixture takes. F is called at the
    // four corners alone and must return three coordinates, so any bend it has between corners
    // does not reach the patch.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const auto p = f(i ? u1 : u0, j ? v1 : v0);
            pts.insert(pts.end(), p.begin(), p.end());
        }
    return srftest::surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
}

// An owned array of surfaces, row by row, with the row pointers the
// function takes.
struct Grid {
    // Columns come first in the constructor, but operator() takes the row first. Grid(2, 1, ...)
    // is one row of two surfaces, the second being g(0, 1).
    int ncol, nrow;
    std::vector<SurfacePtr> owned;
    // These are borrowed pointers to what owned holds. The entries of rows point into this
    // vector's buffer, so it must not be resized after construction. Moving a Grid is fine,
    // because a moved vector hands over its buffer.
    std::vector<ks_surface *> cells;
    std::vector<ks_surface **> rows;
    Grid(int nc, int nr, std::vector<SurfacePtr> s) : ncol(nc), nrow(nr), owned(std::move(s))
    {
        for (auto &p : owned)
            cells.push_back(p.get());
        for (int r = 0; r < nrow; ++r)
            rows.push_back(cells.data() + static_cast<size_t>(r) * ncol);
    }
    ks_surface *operator()(int r, int c) const { return rows[r][c]; }
    int run(int ch)
    {
        // The starting value is no result the tests expect, so a call that never writes the flag
        // cannot pass for success.
        int err = -77;
        ks_srf_ary_compat(rows.data(), ncol, nrow, ch, &err);
        return err;
    }
    std::vector<State> states() const
    {
        std::vector<State> out;
        for (auto *s : cells)
            out.push_back(state(s));
        return out;
    }
    // Deep copies are taken before a run so that shapes can be evaluated afterwards. A State is
    // enough for showing that nothing changed, but not for comparing surfaces whose knots or
    // degrees have moved.
    std::vector<SurfacePtr> copies() const
    {
        std::vector<SurfacePtr> out;
        for (auto *s : cells)
            out.emplace_back(ks_srf_copy(s, nullptr));
        return out;
    }
};

// Rational and plain surfaces of mixed degrees, spans and knot spacings.
Grid mixed_grid(int ncol, int nrow, unsigned seed)
{
    const RandomShape shapes[] = {
        {3, 2, 3, 2, 0, 0, true, false}, {2, 3, 2, 3, 1, 1, true, true},
        {1, 2, 4, 1, 0, 0, false, true}, {2, 1, 1, 4, -1, -1, false, false},
        {3, 3, 2, 2, 0, 1, false, true}, {2, 2, 3, 3, 1, 1, true, false},
    };
    std::vector<SurfacePtr> s;
    // Each cell gets its own seed as well as its own shape, and the same arguments rebuild the
    // same grid. The allocation test relies on that when it repeats a run with a different request
    // refused.
    for (int k = 0; k < ncol * nrow; ++k)
        s.push_back(srftest::random_surface(shapes[k % 6], seed + k));
    return Grid(ncol, nrow, std::move(s));
}

} // namespace

// ------------------------------------------------------------- knot merging

namespace {

// from: u knots 0 0 0 1 1 2 3 3 3 (interior 1 twice, 2 once), v one span.
SurfacePtr knotted_from()
{
    // Stored knots leave out the extra one at each end, so a clamped end of degree m holds m equal
    // knots. The point count is knots - degree + 1: 9 - 3 + 1 = 7 in u and 4 - 2 + 1 = 3 in v.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(i * 1.0 + j)});
    return srftest::surface(3, 3, 2, {0, 0, 0, 1, 1, 2, 3, 3, 3}, {0, 0, 1, 1}, pts);
}

// to: quadratic, one span over [0, 3] in u, rational.
SurfacePtr plain_to()
{
    SurfacePtr to = srftest::random_surface({2, 2, 1, 2, 1, 1, false, true}, 7);
    // The target needs the same u range as knotted_from, so that the knots 1 and 2 fall inside its
    // domain.
    ks_srf_chv_lnu(to.get(), 0.0, 3.0);
    return to;
}

} // namespace

TEST(SurfaceRefine, InteriorKnotsWithTheirMultiplicitiesAreCopied)
{
    SurfacePtr from = knotted_from();
    SurfacePtr to = plain_to();
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    const State from_before = state(from.get());
    SurfacePtr shape(ks_srf_copy(to.get(), nullptr));
    ks_surface *record = to.get();
    // The result counts inserted knots with multiplicity: 1 twice and 2 once make 3. The end knots
    // 0 and 3 are not merged, although the cubic source holds three of each and the quadratic
    // target two.
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), 1e-10), 3);
    EXPECT_EQ(to.get(), record);
    EXPECT_TRUE(state(from.get()) == from_before);
    EXPECT_EQ(srftest::u_knots(to.get()), std::vector<double>({0, 0, 1, 1, 2, 3, 3}));
    EXPECT_EQ(srftest::grid_fault(to.get()), "");
    expect_same_surface(shape.get(), to.get(), 1e-13);
    // Held already: nothing more; from has no interior v knots.
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), 1e-10), 0);
    EXPECT_EQ(ks_refine_srf_v(from.get(), to.get(), 1e-10), 0);
    // The other way round in v: to's interior v knot goes into from.
    const auto to_v = srftest::v_knots(to.get());
    // Merging in v needs equal v ranges first. For degree 2 the second knot from either end bounds
    // the domain, hence the indices 1 and size - 2.
    ks_srf_chv_lnv(from.get(), to_v[1], to_v[to_v.size() - 2]);
    SurfacePtr from_shape(ks_srf_copy(from.get(), nullptr));
    EXPECT_EQ(ks_refine_srf_v(to.get(), from.get(), 1e-10), 1);
    // The source began with the four v knots 0 0 1 1, and one interior knot has joined them.
    EXPECT_EQ(srftest::v_knots(from.get()).size(), 5u);
    expect_same_surface(from_shape.get(), from.get(), 1e-13);
}

TEST(SurfaceRefine, KnotsWithinTheToleranceRaiseTheKnotThere)
{
    SurfacePtr from = knotted_from();
    SurfacePtr to = plain_to();
    // The insertion tolerance of 1e-10 is far below the offset of 1e-7, so this makes a separate
    // knot next to 1. The merge below uses 1e-6 and treats the two as the same.
    ks_srf_add_knu(1.0 + 1e-7, 1, to.get(), 1e-10);
    ASSERT_EQ(srftest::u_knots(to.get()).size(), 5u);
    // 1 lies within 1e-6 of the knot 1 + 1e-7, which gains one; 2 is new.
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), 1e-6), 2);
    const auto k = srftest::u_knots(to.get());
    // The comparison is exact, so it also proves that the added knot repeats the target's stored
    // value 1 + 1e-7 instead of bringing in a 1.0 beside it.
    EXPECT_EQ(k, std::vector<double>({0, 0, 1 + 1e-7, 1 + 1e-7, 2, 3, 3}));
}

TEST(SurfaceRefine, RefusalsLeaveTheTargetAlone)
{
    SurfacePtr from = knotted_from();
    SurfacePtr to = plain_to();
    const State before = state(to.get());
    EXPECT_EQ(ks_refine_srf_u(nullptr, to.get(), 1e-10), -1);
    EXPECT_EQ(ks_refine_srf_u(from.get(), nullptr, 1e-10), -1);
    EXPECT_EQ(ks_refine_srf_v(nullptr, nullptr, 1e-10), -1);
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), NAN), -1);
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), INFINITY), -1);
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), -1.0), -1);
    srftest::control_point(from.get(), 1, 1)[0] = NAN;
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), 1e-10), -1);
    // A finite value is enough here: the source is not compared in this test, and it has to be
    // acceptable again so that the next refusal can come from the target alone.
    srftest::control_point(from.get(), 1, 1)[0] = 0.0;
    srftest::control_point(to.get(), 0, 1)[3] = INFINITY;
    EXPECT_EQ(ks_refine_srf_u(from.get(), to.get(), 1e-10), -1);
    // The snapshot holds four doubles per point with u fastest. The target has three points per u
    // row, so point (0, 1) is number 3 and its weight is entry 3 * 4 + 3 = 15. Restoring exactly
    // that value matters, because the last check is exact.
    srftest::control_point(to.get(), 0, 1)[3] = before.pts[3 * 4 + 3];
    EXPECT_TRUE(state(to.get()) == before);
}

TEST(SurfaceRefine, RefusedAllocationsLeaveTheTargetAsItWas)
{
    // Round k refuses request k of the merge. The loop ends at the first round in which nothing
    // was refused, so every request the successful merge makes has been refused once before that.
    for (long k = 0;; ++k) {
        // The counter is declared outside the inner block, so the surfaces are destroyed before
        // live() is read. Inside the block their own memory would still be counted.
        KsCountingMemory mem;
        bool done = false;
        {
            SurfacePtr from = knotted_from();
            SurfacePtr to = plain_to();
            const State before = state(to.get());
            const State from_before = state(from.get());
            // The refusal is armed after the surfaces and snapshots exist, so that it strikes the
            // merge and not the preparation.
            mem.fail_once(k);
            const int r = ks_refine_srf_u(from.get(), to.get(), 1e-10);
            EXPECT_TRUE(state(from.get()) == from_before);
            if (mem.refusals() == 0) {
                EXPECT_EQ(r, 3);
                done = true;
            } else {
                EXPECT_EQ(r, -1) << k;
                EXPECT_TRUE(state(to.get()) == before) << k;
                EXPECT_EQ(srftest::grid_fault(to.get()), "") << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
    }
}

// ------------------------------------------------------- array compatibility

TEST(SurfaceArrayCompat, MixedSurfacesShareDegreesAndKnotsAndKeepTheirShapes)
{
    for (const auto &dims : {std::pair<int, int>{3, 2}, {1, 3}, {2, 2}, {4, 1}}) {
        for (unsigned seed : {5u, 50u}) {
            SCOPED_TRACE(::testing::Message() << dims.first << " x " << dims.second << " seed "
                                              << seed);
            Grid g = mixed_grid(dims.first, dims.second, seed);
            const std::vector<SurfacePtr> before = g.copies();
            const std::vector<ks_surface *> records = g.cells;
            // The expected common degrees are the largest in the array and must be collected
            // before the run, which overwrites the originals.
            int mu = 0, mv = 0;
            bool any_rational = false, any_plain = false;
            for (auto *s : g.cells) {
                mu = std::max(mu, s->mu);
                mv = std::max(mv, s->mv);
                any_rational = any_rational || s->ratu || s->ratv;
                any_plain = any_plain || !(s->ratu || s->ratv);
            }
            // A negative selector -n runs steps 1 to n in order, while a positive one runs that
            // single step. A step's failure code is the step number times 100 plus 1, such as 201
            // for step 2.
            ASSERT_EQ(g.run(-7), 0);
            // The surfaces must be changed in place. The grid's owning pointers still refer to the
            // old records, so a swapped record would leave them pointing at the wrong ones.
            EXPECT_EQ(g.cells, records);
            for (size_t k = 0; k < g.cells.size(); ++k) {
                const ks_surface *s = g.cells[k];
                SCOPED_TRACE(k);
                EXPECT_EQ(srftest::grid_fault(s), "");
                EXPECT_EQ(s->mu, mu);
                EXPECT_EQ(s->mv, mv);
                // One rational surface among plain ones turns the whole array rational in both
                // directions. Nothing is demanded of the flags when the array was all of one kind.
                if (any_rational && any_plain) {
                    EXPECT_EQ(s->ratu, 1);
                    EXPECT_EQ(s->ratv, 1);
                }
                // Clamped: the end knots have full multiplicity.
                const auto uk = srftest::u_knots(s), vk = srftest::v_knots(s);
                EXPECT_EQ(uk.front(), uk[static_cast<size_t>(s->mu) - 1]);
                EXPECT_EQ(vk.back(), vk[vk.size() - static_cast<size_t>(s->mv)]);
                expect_same_surface(before[k].get(), s, 1e-12);
            }
            // Agreement is needed along one direction at a time: surfaces in a column share u
            // knots and surfaces in a row share v knots. Different columns may keep different u
            // knots.
            for (int c = 0; c < g.ncol; ++c)
                for (int r = 1; r < g.nrow; ++r)
                    expect_knots_near(srftest::u_knots(g(r, c)), srftest::u_knots(g(0, c)), 1e-10);
            for (int r = 0; r < g.nrow; ++r)
                for (int c = 1; c < g.ncol; ++c)
                    expect_knots_near(srftest::v_knots(g(r, c)), srftest::v_knots(g(r, 0)), 1e-10);
            // Columns follow each other in u, rows in v.
            for (int c = 1; c < g.ncol; ++c)
                EXPECT_EQ(domain(g(0, c)).u0, domain(g(0, c - 1)).u1);
            for (int r = 1; r < g.nrow; ++r)
                EXPECT_EQ(domain(g(r, 0)).v0, domain(g(r - 1, 0)).v1);
        }
    }
}

TEST(SurfaceArrayCompat, PiecesOfOneSurfaceComeBackTogetherThroughAllSteps)
{
    SurfacePtr whole = srftest::random_surface({3, 2, 4, 4, 1, 1, false, true}, 23);
    ASSERT_NE(whole, nullptr);
    const Domain d = domain(whole.get());
    const double um = 0.5 * (d.u0 + d.u1) + 0.1, vm = 0.5 * (d.v0 + d.v1) - 0.05;
    ks_surface *left = ks_srf_copy(whole.get(), nullptr), *right = nullptr;
    ks_surface *left_top = nullptr, *right_top = nullptr;
    // Direction 1 cuts in u and 2 in v. The lower part stays in the first pointer and the upper
    // part arrives in the second, so three cuts turn one copy into four pieces. They are raw
    // pointers until the vector below takes ownership.
    ASSERT_EQ(ks_srf_div(um, 1, &left, &right), 0);
    ASSERT_EQ(ks_srf_div(vm, 2, &left, &left_top), 0);
    ASSERT_EQ(ks_srf_div(vm, 2, &right, &right_top), 0);
    ASSERT_TRUE(left && right && left_top && right_top);
    // Disturb the pieces without changing their shapes.
    ks_surface *raised = ks_srf_deg_up_uv(right);
    ASSERT_NE(raised, nullptr);
    // Degree elevation returned a new surface, so the old piece must be released before its
    // pointer is replaced.
    ks_db_srf(&right);
    right = raised;
    ks_srf_add_knu(um - 0.2, 1, left_top, 1e-10);
    // One common factor on all the weights cancels between numerator and denominator, so the shape
    // stays while the weights no longer match those of the neighbouring pieces.
    for (ks_snode *row = right_top->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            n->Pw[3] *= 3.0;
    std::vector<SurfacePtr> s;
    s.emplace_back(left);
    s.emplace_back(right);
    s.emplace_back(left_top);
    s.emplace_back(right_top);
    Grid g(2, 2, std::move(s));
    ASSERT_EQ(g.run(-11), 0);
    // The order follows the grid's cells row by row: left, right, left_top, right_top. These are
    // the parts of the whole before the run. The pieces' own domains may have moved since, which
    // is why they are sampled by fraction.
    const Domain piece[4] = {{d.u0, um, d.v0, vm}, {um, d.u1, d.v0, vm}, {d.u0, um, vm, d.v1},
                             {um, d.u1, vm, d.v1}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const ks_surface *p = g.cells[static_cast<size_t>(k)];
        EXPECT_EQ(srftest::grid_fault(p), "");
        // The whole has degrees 3 and 2. Raising one piece by one in both directions obliges the
        // other three to follow, giving 4 and 3.
        EXPECT_EQ(p->mu, 4);
        EXPECT_EQ(p->mv, 3);
        for (auto f : fractions()) {
            const Domain &q = piece[k];
            const auto want = srftest::eval(whole.get(), q.u0 + f.first * (q.u1 - q.u0),
                                            q.v0 + f.second * (q.v1 - q.v0));
            EXPECT_LT(srftest::dist(at(p, f.first, f.second), want), 1e-10);
        }
    }
    // Shared edges hold identical control points and weights.
    auto edge = [](const ks_surface *s, bool last, bool along_u) {
        // The number of control points in a direction is spans plus degree, so the far edge has
        // index nu - 1 or nv - 1. All four doubles are taken, so that weights are compared too.
        std::vector<double> out;
        const int nu = s->nu + s->mu, nv = s->nv + s->mv;
        for (int k = 0; k < (along_u ? nu : nv); ++k) {
            const double *p = along_u ? srftest::control_point(s, k, last ? nv - 1 : 0)
                                      : srftest::control_point(s, last ? nu - 1 : 0, k);
            out.insert(out.end(), p, p + 4);
        }
        return out;
    };
    // These comparisons are exact: both sides of a boundary must store the same doubles, not
    // merely close ones. Row 0's last v edge meets row 1's first, and column 0's last u edge meets
    // column 1's first.
    EXPECT_EQ(edge(g(0, 0), true, true), edge(g(1, 0), false, true));
    EXPECT_EQ(edge(g(0, 1), true, true), edge(g(1, 1), false, true));
    EXPECT_EQ(edge(g(0, 0), true, false), edge(g(0, 1), false, false));
    EXPECT_EQ(edge(g(1, 0), true, false), edge(g(1, 1), false, false));
}

TEST(SurfaceArrayCompat, SelectorsOutsideTheStepsDoNothing)
{
    for (int ch : {0, 12, 1000}) {
        Grid g = mixed_grid(2, 2, 3);
        const auto before = g.states();
        EXPECT_EQ(g.run(ch), 0) << ch;
        EXPECT_TRUE(g.states() == before) << ch;
    }
    // A missing error flag is no fault.
    Grid g = mixed_grid(2, 1, 3);
    ks_srf_ary_compat(g.rows.data(), 2, 1, -7, nullptr);
    // With no flag to read, success shows in the degrees: the two surfaces start with u degrees 3
    // and 2.
    EXPECT_EQ(g(0, 0)->mu, g(0, 1)->mu);
}

TEST(SurfaceArrayCompat, OneSurfaceIsOnlyClampedAndMadePositive)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 1, 1, false, false}, 31);
    // Changing the sign of all the weights leaves each point as it was, so the copy taken
    // afterwards is still a valid reference for the shape once the run has made the weights
    // positive.
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            n->Pw[3] = -n->Pw[3];
    SurfacePtr shape(ks_srf_copy(s.get(), nullptr));
    const Domain d = domain(s.get());
    std::vector<SurfacePtr> v;
    v.push_back(std::move(s));
    Grid g(1, 1, std::move(v));
    // A selector below -11 runs the steps there are, whereas 12 does nothing. With a single
    // surface there is no neighbour to match, and the mean width is its own, so its domain must
    // come back exactly.
    ASSERT_EQ(g.run(-20), 0);
    const ks_surface *r = g(0, 0);
    EXPECT_EQ(r->mu, 3);
    EXPECT_EQ(r->mv, 2);
    EXPECT_EQ(r->ratu, 1);
    const Domain e = domain(r);
    EXPECT_EQ(e.u0, d.u0);
    EXPECT_EQ(e.u1, d.u1);
    EXPECT_EQ(e.v0, d.v0);
    EXPECT_EQ(e.v1, d.v1);
    const auto uk = srftest::u_knots(r);
    EXPECT_EQ(uk.front(), e.u0);
    EXPECT_EQ(uk.back(), e.u1);
    EXPECT_GT(r->node0->Pw[3], 0.0);
    expect_same_surface(shape.get(), r, 1e-12);
}

TEST(SurfaceArrayCompat, ColumnDomainsTakeTheMeanWidthFromTheMeanStart)
{
    auto flat = [](double u, double v) { return std::vector<double>{u, v, 0.0}; };
    std::vector<SurfacePtr> s;
    s.push_back(bilinear(0, 1, 0, 1, flat));
    s.push_back(bilinear(2, 5, 1, 2, flat));
    Grid g(1, 2, std::move(s));
    // The u domains [0, 1] and [2, 5] have mean start (0 + 2) / 2 = 1 and mean width (1 + 3) / 2 =
    // 2, so both surfaces of the column move to [1, 3].
    ASSERT_EQ(g.run(4), 0);
    for (int r = 0; r < 2; ++r) {
        EXPECT_DOUBLE_EQ(domain(g(r, 0)).u0, 1.0);
        EXPECT_DOUBLE_EQ(domain(g(r, 0)).u1, 3.0);
    }
    EXPECT_EQ(domain(g(1, 0)).v0, 1.0) << "v is step 5's";
    // Step 5 on the same pair: v [0, 1] and [1, 2] in one column are rows.
    ASSERT_EQ(g.run(5), 0);
    EXPECT_EQ(domain(g(0, 0)).v0, 0.0);
    EXPECT_EQ(domain(g(1, 0)).v0, 1.0);
    EXPECT_EQ(domain(g(1, 0)).v1, 2.0);
}

TEST(SurfaceArrayCompat, SpeedsAreMatchedAtColumnAndRowBoundaries)
{
    // u: left Su length 2, right Su length 1.
    {
        std::vector<SurfacePtr> s;
        s.push_back(bilinear(0, 1, 0, 1, [](double u, double v) {
            return std::vector<double>{2 * u, v, 0};
        }));
        s.push_back(bilinear(1, 2, 0, 1, [](double u, double v) {
            return std::vector<double>{1 + u, v, 0};
        }));
        Grid g(2, 1, std::move(s));
        SurfacePtr shape(ks_srf_copy(g(0, 1), nullptr));
        // The right surface's width is multiplied by its own speed over the left one's, 1 / 2, so
        // [1, 2] becomes [1, 1.5]. Covering the same length in half the parameter range doubles
        // its speed to 2.
        ASSERT_EQ(g.run(10), 0);
        EXPECT_DOUBLE_EQ(domain(g(0, 1)).u0, 1.0);
        EXPECT_DOUBLE_EQ(domain(g(0, 1)).u1, 1.5);
        expect_same_surface(shape.get(), g(0, 1), 1e-14);
    }
    // v: lower Sv length 1, upper 4: the upper row's v width grows four-fold.
    {
        std::vector<SurfacePtr> s;
        s.push_back(bilinear(0, 1, 0, 1, [](double u, double v) {
            return std::vector<double>{u, v, 0};
        }));
        s.push_back(bilinear(0, 1, 1, 2, [](double u, double v) {
            return std::vector<double>{u, 1 + 4 * (v - 1), 0};
        }));
        Grid g(1, 2, std::move(s));
        ASSERT_EQ(g.run(11), 0);
        EXPECT_DOUBLE_EQ(domain(g(1, 0)).v0, 1.0);
        EXPECT_DOUBLE_EQ(domain(g(1, 0)).v1, 5.0);
    }
    // Lengths too far apart, or one vanishing: 1001 and 1101.
    for (double len : {1e-7, 0.0, 1e8}) {
        std::vector<SurfacePtr> s;
        s.push_back(bilinear(0, 1, 0, 1, [](double u, double v) {
            return std::vector<double>{2 * u, v, 0};
        }));
        // The length varies but the left edge stays at x = 2, where the first patch ends, so the
        // two still meet and the speeds alone are at odds: 2 / 1e-7 = 2e7, 1e8 / 2 = 5e7, or a
        // speed of zero.
        s.push_back(bilinear(1, 2, 0, 1, [len](double u, double v) {
            return std::vector<double>{2 + len * (u - 1), v, 0};
        }));
        Grid g(2, 1, std::move(s));
        const auto before = g.states();
        EXPECT_EQ(g.run(10), 1001) << len;
        EXPECT_TRUE(g.states() == before);
        std::vector<SurfacePtr> t;
        t.push_back(bilinear(0, 1, 0, 1, [](double u, double v) {
            return std::vector<double>{u, 2 * v, 0};
        }));
        t.push_back(bilinear(0, 1, 1, 2, [len](double u, double v) {
            return std::vector<double>{u, 2 + len * (v - 1), 0};
        }));
        Grid h(1, 2, std::move(t));
        EXPECT_EQ(h.run(11), 1101) << len;
    }
}

TEST(SurfaceArrayCompat, DegreesOfThirtyTwo)
{
    {
        std::vector<SurfacePtr> s;
        s.push_back(srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 1));
        // A clamped single span of degree 32 takes 32 equal knots at each end, 64 in all, and 64 -
        // 32 + 1 = 33 points along u.
        std::vector<double> uk(32, 0.0);
        uk.insert(uk.end(), 32, 1.0);
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 33; ++i)
                pts.insert(pts.end(), {double(i), double(j), 0.0});
        s.push_back(srftest::surface(3, 32, 1, uk, {0, 1}, pts));
        Grid g(1, 2, std::move(s));
        const auto before = g.states();
        // Step 2 would have to raise the quadratic surface to degree 32 and refuses. The pair
        // further down, where both have degree 32 already, is accepted because nothing needs
        // raising.
        EXPECT_EQ(g.run(2), 201);
        EXPECT_TRUE(g.states() == before);
        EXPECT_EQ(g.run(-7), 201) << "steps 1 and 2 run; the clamped pair stays as it was";
    }
    {
        std::vector<SurfacePtr> s;
        for (int k = 0; k < 2; ++k) {
            std::vector<double> uk(32, 0.0);
            uk.insert(uk.end(), 32, 1.0);
            std::vector<double> pts;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 33; ++i)
                    pts.insert(pts.end(), {double(i), double(j + k), 0.0});
            s.push_back(srftest::surface(3, 32, 1, uk, {double(k), double(k + 1)}, pts));
        }
        Grid g(1, 2, std::move(s));
        const auto before = g.states();
        EXPECT_EQ(g.run(2), 0);
        EXPECT_TRUE(g.states() == before);
    }
}

TEST(SurfaceArrayCompat, ExtraKnotsOfTheThirdSurfaceReachTheWholeColumn)
{
    std::vector<SurfacePtr> s;
    for (int k = 0; k < 3; ++k) {
        // The extra knots sit in the last surface on purpose: handing knots on from the first to
        // the later ones would miss the first two, so they must be gathered before they are
        // distributed.
        std::vector<double> uk = k == 2 ? std::vector<double>{0, 0, 0.3, 0.7, 0.7, 1, 1}
                                        : std::vector<double>{0, 0, 1, 1};
        // Spans are knots - 2 * degree + 1, here size - 3, and points are spans + 2. Seven knots
        // give 4 spans and 6 points; four knots give 1 span and 3 points.
        const int nu = static_cast<int>(uk.size()) - 3;
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < nu + 2; ++i)
                pts.insert(pts.end(), {double(i), double(j + k), std::cos(i + 0.5 * k)});
        s.push_back(srftest::surface(3, 2, 1, uk, {double(k), double(k + 1)}, pts));
    }
    Grid g(1, 3, std::move(s));
    const auto before = g.copies();
    // Step 6 can run by itself because the column already has one degree and the common u domain
    // [0, 1].
    ASSERT_EQ(g.run(6), 0);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(srftest::u_knots(g(r, 0)), std::vector<double>({0, 0, 0.3, 0.7, 0.7, 1, 1})) << r;
        expect_same_surface(before[static_cast<size_t>(r)].get(), g(r, 0), 1e-13);
    }
}

TEST(SurfaceArrayCompat, SharedEdgesBecomeTheirMidPoints)
{
    auto a = [](double u, double v) { return std::vector<double>{u, v, 0.0}; };
    // At the shared edge u = 1 the height is 0.2 and at u = 2 it is 1. The first patch has height
    // 0 there, so the mid-point is (0 + 0.2) / 2 = 0.1.
    auto b = [](double u, double v) { return std::vector<double>{u, v, u > 1.5 ? 1.0 : 0.2}; };
    std::vector<SurfacePtr> s;
    s.push_back(bilinear(0, 1, 0, 1, a));
    s.push_back(bilinear(1, 2, 0, 1, b));
    Grid g(2, 1, std::move(s));
    ASSERT_EQ(g.run(9), 0);
    for (int j = 0; j < 2; ++j) {
        const double *l = srftest::control_point(g(0, 0), 1, j);
        const double *r = srftest::control_point(g(0, 1), 0, j);
        EXPECT_EQ(std::vector<double>(l, l + 3), std::vector<double>(r, r + 3));
        EXPECT_DOUBLE_EQ(l[2], 0.1);
        EXPECT_EQ(srftest::control_point(g(0, 0), 0, j)[2], 0.0) << "far edges stay";
        EXPECT_EQ(srftest::control_point(g(0, 1), 1, j)[2], 1.0);
    }
    // Edges that cannot be walked together are refused.
    std::vector<SurfacePtr> t;
    t.push_back(bilinear(0, 1, 0, 1, a));
    // With v degree 2 and two v spans this edge has 2 + 2 = 4 control points against the first
    // patch's 2, so there is no pairing to average.
    t.push_back(srftest::random_surface({1, 2, 1, 2, 0, 0, false, true}, 3));
    Grid h(2, 1, std::move(t));
    const auto before = h.states();
    EXPECT_EQ(h.run(9), 901);
    EXPECT_TRUE(h.states() == before);
}

TEST(SurfaceArrayCompat, WeightsContinueAcrossBoundariesOrAPlainSurfaceIsReported)
{
    // Three rational pieces in a row with unrelated weight scales.
    std::vector<SurfacePtr> s;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                // The weights at j = 0 and j = 1 are -1 and -1.5, then 2 and 3, then 3 and 4.5.
                // The ratio is 1.5 in each piece, so one factor per surface can match a boundary
                // at both of its ends.
                const double w = (k + 1) * (k == 0 ? -1.0 : 1.0) * (1.0 + 0.5 * j);
                pts.insert(pts.end(), {double(k + i), double(j), 0.3 * i * j, w});
            }
        s.push_back(srftest::surface(3, 1, 1, {double(k), double(k + 1)}, {0, 1}, pts, 1, 1));
    }
    Grid g(3, 1, std::move(s));
    const auto shapes = g.copies();
    ASSERT_EQ(g.run(8), 0);
    for (int c = 0; c < 3; ++c) {
        expect_same_surface(shapes[static_cast<size_t>(c)].get(), g(0, c), 1e-14);
        EXPECT_GT(srftest::control_point(g(0, c), 0, 0)[3], 0.0);
    }
    for (int c = 1; c < 3; ++c)
        for (int j = 0; j < 2; ++j)
            EXPECT_DOUBLE_EQ(srftest::control_point(g(0, c - 1), 1, j)[3],
                             srftest::control_point(g(0, c), 0, j)[3]);
    // A plain surface after the first: 801, the first keeps its new sign.
    std::vector<SurfacePtr> t;
    // The new array takes over this surface. The first grid's cells still hold its address but no
    // longer own it, so that grid must not be run again.
    t.push_back(std::move(g.owned[0]));
    t.push_back(bilinear(1, 2, 0, 1, [](double u, double v) {
        return std::vector<double>{u, v, 0.0};
    }));
    // The previous run left these weights positive. Making them negative again lets the check
    // after the failed run tell whether the sign was dealt with before the plain neighbour was
    // met.
    for (ks_snode *row = t[0]->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            n->Pw[3] = -n->Pw[3];
    Grid h(2, 1, std::move(t));
    EXPECT_EQ(h.run(8), 801);
    EXPECT_GT(h(0, 0)->node0->Pw[3], 0.0);
}

TEST(SurfaceArrayCompat, BadArraysAreRefusedWithNothingChanged)
{
    Grid g = mixed_grid(2, 2, 9);
    const auto before = g.states();
    int err = 5;
    ks_srf_ary_compat(nullptr, 2, 2, -7, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(g.run(0), 0);
    ks_srf_ary_compat(g.rows.data(), 0, 2, -7, &err);
    EXPECT_EQ(err, -1);
    ks_srf_ary_compat(g.rows.data(), 2, -1, -7, &err);
    EXPECT_EQ(err, -1);
    ks_surface **row1 = g.rows[1];
    g.rows[1] = nullptr;
    EXPECT_EQ(g.run(-7), -1);
    g.rows[1] = row1;
    // The rows point into cells, so clearing this entry is what the call sees as a missing surface
    // in row 1, column 1. The pointer is put back before the states are read, since reading them
    // dereferences each cell.
    ks_surface *keep = g.cells[3];
    g.cells[3] = nullptr;
    EXPECT_EQ(g.run(-7), -1);
    g.cells[3] = keep;
    EXPECT_TRUE(g.states() == before);
    for (int which = 0; which < 3; ++which) {
        ks_surface *s = g(1, 0);
        // One bad number at a time: a coordinate, the last u knot, then a coordinate of the first
        // point. The last case is infinite where the first two are NaN.
        double *x = which == 0   ? &srftest::control_point(s, 1, 1)[1]
                    : which == 1 ? s->noden->u
                                 : &srftest::control_point(s, 0, 0)[0];
        const double old = *x;
        *x = which == 2 ? INFINITY : NAN;
        const auto bad = g.states();
        EXPECT_EQ(g.run(-11), -1) << which;
        // Cell 2 is g(1, 0), the surface holding the bad number. It is skipped because a NaN never
        // equals itself, so its State would differ even when untouched.
        for (size_t k = 0; k < bad.size(); ++k)
            if (k != 2) {
                EXPECT_TRUE(g.states()[k] == bad[k]) << which << " " << k;
            }
        *x = old;
    }
    EXPECT_TRUE(g.states() == before);
    // A surface without a domain of positive length.
    SurfacePtr flat = bilinear(1, 1 + 1e-300, 0, 1, [](double u, double v) {
        return std::vector<double>{u, v, 0.0};
    });
    *flat->noden->u = 1.0;
    std::vector<SurfacePtr> one;
    one.push_back(std::move(flat));
    Grid h(1, 1, std::move(one));
    // The answer is -1, the code for a bad array, and not a step's own code in the hundreds,
    // although a single step was asked for.
    EXPECT_EQ(h.run(1), -1);
}

TEST(SurfaceArrayCompat, RefusedAllocationsLeaveTheArrayAsItWas)
{
    for (int ch : {-7, -11, 2, 6}) {
        long needed = -1;
        for (long k = 0;; ++k) {
            // As in the merging test, the counter outlives the grid, so live() must be zero once
            // the surfaces are gone, whether or not the run succeeded.
            KsCountingMemory mem;
            bool done = false;
            {
                Grid g = mixed_grid(2, 2, 61);
                const auto before = g.states();
                mem.fail_once(k);
                const int err = g.run(ch);
                if (mem.refusals() == 0) {
                    // With no refusal the full sequence may still stop at step 10 or 11, because
                    // the speeds of unrelated random surfaces can be too far apart. Those two
                    // codes say nothing about memory.
                    EXPECT_TRUE(err == 0 || err == 1001 || err == 1101) << ch << " " << err;
                    done = true;
                } else {
                    // The exact code is left open, since it may depend on the step that ran short.
                    // What must hold is that it is not zero and that work done by earlier steps is
                    // not left in the array.
                    EXPECT_NE(err, 0) << ch << " " << k;
                    EXPECT_TRUE(g.states() == before) << ch << " " << k << " err " << err;
                    for (auto *s : g.cells)
                        EXPECT_EQ(srftest::grid_fault(s), "") << ch << " " << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << ch << " " << k;
            if (done) {
                needed = k;
                break;
            }
        }
        // If a selector made no request at all, the loop would end in its first round with no
        // refusal tested. This check keeps such a run from passing.
        EXPECT_GT(needed, 0) << ch;
    }
}
