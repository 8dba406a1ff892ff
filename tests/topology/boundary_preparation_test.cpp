// Boundary preparation: gap closing and monotone division of pedges, with
// the original geometry as the truth the pieces must reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cox_de_boor.h"
#include "eval/curve_eval.h"
#include "error_hooks.h"
#include "core/hooks.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

void free_ring(ks_tedge *te0)
{
    ks_boundary *b = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    ks_ob *ob = b;
    ks_delete(&ob);
}

std::vector<double> point_at(ks_curve *c, double t)
{
    double P[2] = {0, 0};
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P);
    return {P[0], P[1]};
}

// Every spline of the curve has a control polygon monotone in u and in v.
bool all_monotone(const ks_curve *c)
{
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        const auto P = control_points(bs);
        for (int k = 0; k < 2; ++k) {
            bool rise = false, fall = false;
            for (size_t j = 1; j < P.size(); ++j) {
                const double d = P[j][k] - P[j - 1][k];
                if (d > 1e-10)
                    rise = true;
                if (d < -1e-10)
                    fall = true;
            }
            if (rise && fall)
                return false;
        }
    }
    return true;
}

TEST(BoundaryPreparation, QuadraticBulgeDividedAtItsExtremum)
{
    ks_curve *pc = curve(2, 0.0, 1.0, {{0, 0}, {1, 2}, {2, 0}});
    std::vector<std::vector<double>> before;
    for (int i = 0; i <= 10; ++i)
        before.push_back(point_at(pc, i / 10.0));
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
    int err = 9;
    ks_tes_pre_bnd(te, te, nullptr, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(te->mono, 1);
    ASSERT_EQ(pc->nbs, 2);
    EXPECT_EQ(*pc->bs0->noden->t, 0.5);
    EXPECT_TRUE(all_monotone(pc));
    for (int i = 0; i <= 10; ++i) {
        const auto P = point_at(pc, i / 10.0);
        EXPECT_NEAR(P[0], before[i][0], 1e-14);
        EXPECT_NEAR(P[1], before[i][1], 1e-14);
    }
    free_ring(te);
}

TEST(BoundaryPreparation, LinearPolygonTurningOrFlatteningIsDivided)
{
    struct Case {
        std::vector<std::vector<double>> P;
        int pieces;
    } cases[] = {
        {{{0, 0}, {1, 1}, {0.5, 2}}, 2},         // u turns back at the vertex
        {{{0, 0}, {1, 0.5}, {2, 0.5}}, 2},       // v rising, then constant
        {{{0, 0}, {1, 1}, {2, 3}, {3, 3.5}}, 1}, // monotone: left alone
    };
    for (const Case &c : cases) {
        std::vector<double> breaks;
        for (size_t i = 0; i < c.P.size(); ++i)
            breaks.push_back(static_cast<double>(i));
        ks_curve *pc = spline_curve(1, breaks, c.P);
        ASSERT_NE(pc, nullptr);
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
        int err = 0;
        ks_tes_pre_bnd(te, te, nullptr, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(pc->nbs, c.pieces);
        EXPECT_TRUE(all_monotone(pc));
        free_ring(te);
    }
}

TEST(BoundaryPreparation, JointGapsClosed)
{
    // A's last leg is vertical (flat in u); B starts 5e-7 to the right: the
    // joint moves onto A's side, code 3.
    ks_tedge *A = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *B = ks_bld_te(nullptr, A, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({1 + 5e-7, 1}, {0, 1}), 0.0, nullptr);
    EXPECT_EQ(ks_tes_pe_g0(A, B, nullptr, 0), 3);
    EXPECT_EQ(control_points(B->pedge->bs0)[0][0], 1.0);
    EXPECT_EQ(control_points(A->pedge->bs0).back()[0], 1.0);
    EXPECT_EQ(ks_tes_pe_g0(A, B, nullptr, 0), 0) << "closed now";
    // A coordinate within 10 machine epsilons of zero becomes zero, and
    // tiny gaps get their codes.
    ks_tedge *C = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({0, 0}, {1e-17, 1}), 0.0, nullptr);
    ks_tedge *D = ks_bld_te(nullptr, C, nullptr, nullptr, 0.0, 0, -1, 0,
                            line({0, 1 + 1e-12}, {2, 2}), 0.0, nullptr);
    EXPECT_EQ(ks_tes_pe_g0(C, D, nullptr, 0), 2);
    EXPECT_EQ(control_points(C->pedge->bs0).back()[0], 0.0);
    EXPECT_EQ(control_points(C->pedge->bs0).back()[1], control_points(D->pedge->bs0)[0][1]);
    EXPECT_EQ(ks_tes_pe_g0(nullptr, D, nullptr, 0), -1);
    // An inner joint without pedge.
    ks_tedge *E = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, nullptr, 0.0, nullptr);
    ks_tedge *F = ks_bld_te(nullptr, E, nullptr, nullptr, 0.0, 0, -1, 0, line({0, 0}, {1, 0}), 0.0,
                            nullptr);
    EXPECT_EQ(ks_tes_pe_g0(E, F, nullptr, 0), -2);
    int err = 0;
    {
        ErrorLog quiet;
        ks_tes_pre_bnd(E, F, nullptr, &err);
    }
    EXPECT_NE(err, 0);
    free_ring(A);
    free_ring(C);
    free_ring(E);
}

TEST(BoundaryPreparation, KnotMonotonyAcrossMultipleKnot)
{
    // Degree 2 with a double knot at 1: polygons (0,0) (1,1) (2,2) and
    // (2,2) (3,3) (4,4) keep going; (2,2) (1,3) (0,4) turns back in u.
    ks_spline *go = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    ks_spline *back = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}});
    ASSERT_TRUE(go && back);
    ks_cnode *k1 = node_at(go, 1), *k2 = node_at(back, 1);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(go, k1), 1);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(back, k2), 0);
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(back, back->node0), 1) << "domain start";
    EXPECT_EQ(ks_mono_poly_multi_internal_knot(nullptr, k2), 1);
    ks_db_bs(&go);
    ks_db_bs(&back);
}

TEST(BoundaryPreparation, RefusedAllocationsKeepTheGeometry)
{
    for (long k = 0;; ++k) {
        ks_curve *pc = curve(2, 0.0, 1.0, {{0, 0}, {1, 2}, {2, 0}});
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
        int err = 0;
        long refused = 0;
        {
            KsCountingMemory mem;
            ErrorLog quiet;
            mem.fail_once(k);
            ks_tes_pre_bnd(te, te, nullptr, &err);
            refused = mem.refusals();
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
        // Either the failure is told and the tedge stays unmarked, or the
        // refusal did not matter and the preparation is complete.
        if (err) {
            EXPECT_EQ(te->mono, 0) << k;
        } else {
            EXPECT_EQ(te->mono, 1) << k;
            EXPECT_TRUE(all_monotone(pc)) << k;
        }
        for (int i = 0; i <= 8; ++i) {
            const double t = i / 8.0;
            const auto P = point_at(pc, t);
            EXPECT_NEAR(P[0], 2 * t, 1e-14) << k;
            EXPECT_NEAR(P[1], 4 * t * (1 - t), 1e-14) << k;
        }
        free_ring(te);
        if (!refused)
            break;
    }
}

// ---------------------------------------------------------------- degree 3 and more

// A spline as it was: the truth its pieces must reproduce, evaluated by
// Cox-de Boor from the stored knots.
struct Snapshot {
    int m = 0, rat = 0;
    double t0 = 0.0, t1 = 0.0;
    std::vector<double> knots, pts;
    explicit Snapshot(const ks_spline *bs)
        : m(bs->m), rat(bs->rat), t0(*bs->node0->t), t1(*bs->noden->t), knots(spline_knots(bs))
    {
        for (const auto &P : control_points(bs))
            pts.insert(pts.end(), P.begin(), P.end());
    }
    std::vector<double> at(double t) const { return CoxDeBoor(knots, m).point(pts, 2, rat, t); }
};

// The point of the pedge at t (strictly inside one piece's domain), from
// the piece's own stored knots and control points.
std::vector<double> piece_point(const ks_curve *c, double t)
{
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        if (*bs->node0->t <= t && t < *bs->noden->t)
            return Snapshot(bs).at(t);
    return {NAN, NAN};
}

// The pieces cover [t0, t1] one after the other.
bool pieces_contiguous(const ks_curve *c, double t0, double t1)
{
    const ks_spline *bs = c->bs0;
    double at = t0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        if (*bs->node0->t != at)
            return false;
        at = *bs->noden->t;
    }
    return bs == c->bs0 && at == t1;
}

// Error reports in the order they came.
struct ErrorTrail {
    static std::vector<std::pair<int, int>> &reports()
    {
        static std::vector<std::pair<int, int>> r;
        return r;
    }
    static int hook(int routine, int location, int, int, int *err)
    {
        reports().emplace_back(routine, location);
        if (err)
            *err = 77;
        return 0;
    }
    ErrorTrail()
    {
        reports().clear();
        ks_error_init_func(hook);
    }
    ~ErrorTrail() { ks_error_init_func(nullptr); }
    ErrorTrail(const ErrorTrail &) = delete;
    ErrorTrail &operator=(const ErrorTrail &) = delete;
};

// A lone tedge on pc after a preparation that neither reports nor fails.
ks_tedge *prepared_quietly(ks_curve *pc)
{
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
    int err = 9;
    {
        ErrorTrail log;
        ks_tes_pre_bnd(te, te, nullptr, &err);
        EXPECT_TRUE(ErrorTrail::reports().empty());
    }
    EXPECT_EQ(err, 0);
    return te;
}

// A lone tedge on pc prepared without a report: err 0, marked monotone, its
// pieces monotone and still joined over the domain was had.
ks_tedge *prepared_cleanly(ks_curve *pc, const Snapshot &was)
{
    ks_tedge *te = prepared_quietly(pc);
    EXPECT_EQ(te->mono, 1);
    EXPECT_TRUE(all_monotone(pc));
    EXPECT_TRUE(pieces_contiguous(pc, was.t0, was.t1));
    return te;
}

// Degree 3 and more: a span turning inside is divided at the turning point
// (the derivative's zero, found here by the quadratic formula of the cubic's
// derivative); a spline monotone only in Bezier form is refined by midpoint
// knots, the curve kept and not divided.
TEST(BoundaryPreparation, HighDegreeDividedAtTurnsOrRefined)
{
    struct Case {
        const char *what;
        int m;
        std::vector<double> breaks;
        std::vector<std::vector<double>> P;
        std::vector<double> splits; // the division parameters
    } cases[] = {
        {"cubic bulging in v", 3, {0, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, {0.5}},
        {"cubic bulging off-centre in v", 3, {0, 2}, {{0, 0}, {1, 2}, {2, 1}, {3, 0.5}}, {-1}},
        {"cubic turning in u and in v", 3, {0, 1}, {{0, 0}, {2, 1}, {2, 2}, {0, 3}}, {0.5}},
        {"quartic monotone only in Bezier form", 4, {0, 1, 2, 3},
         {{0, 0}, {1, 1}, {2, 2}, {1.95, 3}, {4, 4}, {5, 5}, {6, 6}}, {}},
        {"quartic, two dips", 4, {0, 1, 2, 3},
         {{0, 0}, {1, 1}, {2, 2}, {1.95, 2.9}, {4, 4}, {5, 5}, {6, 6}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_curve *pc = spline_curve(c.m, c.breaks, c.P);
        ASSERT_NE(pc, nullptr);
        const Snapshot was(pc->bs0);
        const int n_was = pc->bs0->n;
        ks_tedge *te = prepared_cleanly(pc, was);
        ASSERT_EQ(pc->nbs, static_cast<int>(c.splits.size()) + 1);
        if (c.splits.empty()) {
            EXPECT_GT(pc->bs0->n, n_was) << "refined by midpoint knots";
        } else if (c.splits[0] < 0) {
            // v' = 3 [(1-s)^2 a + 2 s (1-s) b + s^2 c] with the legs a, b, c
            // in v, on s = t / 2.
            const double a = 2, b = -1, cc = -0.5;
            const double A = a - 2 * b + cc, B = 2 * (b - a), C = a;
            const double s1 = (-B - std::sqrt(B * B - 4 * A * C)) / (2 * A);
            const double s2 = (-B + std::sqrt(B * B - 4 * A * C)) / (2 * A);
            const double s = (s1 > 0 && s1 < 1) ? s1 : s2;
            EXPECT_NEAR(*pc->bs0->noden->t, 2 * s, 1e-12);
        } else {
            EXPECT_NEAR(*pc->bs0->noden->t, c.splits[0], 1e-12);
        }
        std::mt19937 rng(54);
        std::uniform_real_distribution<double> T(was.t0, was.t1);
        for (int i = 0; i < 50; ++i) {
            const double t = T(rng);
            const auto P = piece_point(pc, t), Q = was.at(t);
            EXPECT_NEAR(P[0], Q[0], 1e-12) << t;
            EXPECT_NEAR(P[1], Q[1], 1e-12) << t;
        }
        free_ring(te);
    }
}

// A turning point too near a span's start to be divided at: the refinement
// cannot make that span monotone, runs out of passes and says so, and the
// preparation stops with the earlier tedge prepared and the curve kept.
TEST(BoundaryPreparation, RefinementThatCannotSucceedIsReported)
{
    // v falls by about 2.5e-10 until s = 5e-7, then rises.
    ks_tedge *good = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                               curve(3, 0.0, 1.0, {{-3, 0}, {-2, 1}, {-1, 1}, {0, 0}}), 0.0, nullptr);
    ks_curve *pc = curve(3, 0.0, 1.0, {{0, 0}, {1, -1e-3}, {2, 1000 - 1e-3}, {3, 1000}});
    ks_tedge *bad = ks_bld_te(nullptr, good, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
    const Snapshot was(pc->bs0);
    int err = 0;
    std::vector<std::pair<int, int>> trail;
    {
        ErrorTrail log;
        ks_tes_pre_bnd(good, bad, nullptr, &err);
        trail = ErrorTrail::reports();
    }
    EXPECT_NE(err, 0);
    EXPECT_EQ(good->mono, 1);
    EXPECT_EQ(good->pedge->nbs, 2);
    EXPECT_EQ(bad->mono, 0);
    const std::vector<std::pair<int, int>> expected = {{6085, 1}, {6077, 1}, {6156, 2}};
    EXPECT_EQ(trail, expected);
    EXPECT_TRUE(pieces_contiguous(pc, 0.0, 1.0));
    for (int i = 1; i < 20; ++i) {
        const double t = i / 20.0;
        const auto P = piece_point(pc, t), Q = was.at(t);
        EXPECT_NEAR(P[0], Q[0], 1e-12) << t;
        EXPECT_NEAR(P[1], Q[1], 1e-9) << t;
    }
    free_ring(good);
}

// The point of the Bezier curve over [0, 1] with the control points P.
std::vector<double> de_casteljau(std::vector<std::vector<double>> P, double t)
{
    for (size_t r = 1; r < P.size(); ++r)
        for (size_t i = 0; i + r < P.size(); ++i)
            for (size_t k = 0; k < P[i].size(); ++k)
                P[i][k] = (1 - t) * P[i][k] + t * P[i + 1][k];
    return P[0];
}

// Every allocation refused in turn, for a division at a turning point, a
// refinement, and a degree whose derivative needs coefficient blocks from
// the memory hooks: either the failure is told (6156 at location 2 when the
// search for the monotone end failed) and the tedge stays unmarked, or the
// preparation is complete; the curve is kept either way.
TEST(BoundaryPreparation, HighDegreeRefusedAllocations)
{
    std::vector<std::vector<double>> bulge21;
    for (int i = 0; i <= 21; ++i)
        bulge21.push_back({static_cast<double>(i), i == 0 || i == 21 ? 0.0 : 1.0});
    struct Case {
        const char *what;
        int m;
        std::vector<double> breaks;
        std::vector<std::vector<double>> P;
    } cases[] = {
        {"cubic bulge", 3, {0, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}},
        {"quartic refined", 4, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, 2}, {1.95, 3}, {4, 4}, {5, 5}, {6, 6}}},
        {"degree 21 bulge", 21, {0, 1}, bulge21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool search_failure_seen = false;
        for (long k = 0;; ++k) {
            ks_curve *pc = spline_curve(c.m, c.breaks, c.P);
            const Snapshot was(pc->bs0);
            ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
            int err = 0;
            long refused = 0;
            std::vector<std::pair<int, int>> trail;
            {
                KsCountingMemory mem;
                ErrorTrail log;
                mem.fail_once(k);
                ks_tes_pre_bnd(te, te, nullptr, &err);
                refused = mem.refusals();
                trail = ErrorTrail::reports();
                EXPECT_EQ(mem.wrong_sizes(), 0);
            }
            if (err) {
                EXPECT_EQ(te->mono, 0) << k;
                ASSERT_FALSE(trail.empty()) << k;
                EXPECT_EQ(trail.back().first, 6156) << k;
                if (trail.back() == std::make_pair(6156, 2))
                    search_failure_seen = true;
            } else {
                EXPECT_TRUE(trail.empty()) << k;
                EXPECT_EQ(te->mono, 1) << k;
                EXPECT_TRUE(all_monotone(pc)) << k;
            }
            EXPECT_TRUE(pieces_contiguous(pc, was.t0, was.t1)) << k;
            for (int i = 1; i < 16; ++i) {
                const double t = was.t0 + (was.t1 - was.t0) * i / 16.0;
                // Degree 21 is past what the recursive basis can do in
                // time: the kernel's point of the pieces against de
                // Casteljau on the original Bezier points.
                const auto P = c.m > 5 ? point_at(pc, t) : piece_point(pc, t);
                const auto Q = c.m > 5 ? de_casteljau(c.P, t) : was.at(t);
                EXPECT_NEAR(P[0], Q[0], 1e-12) << k << " " << t;
                EXPECT_NEAR(P[1], Q[1], 1e-12) << k << " " << t;
            }
            free_ring(te);
            if (!refused)
                break;
        }
        EXPECT_TRUE(search_failure_seen);
    }
}

// Random runs of joined pedges of the given degrees (double and full
// interior knots among them, some rational), prepared: every tedge marked
// afterwards has monotone polygons, and every pedge still runs through the
// original curve.  Answers the number of tedges left unmarked.
int prepare_random_runs(unsigned seed, const std::vector<int> &degrees)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U01(0.0, 1.0);
    int unmarked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        ks_tedge *te0 = nullptr, *last = nullptr;
        std::vector<Snapshot> was;
        std::vector<double> joint = {U01(rng), U01(rng)};
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < count; ++e) {
            const int m = degrees[rng() % degrees.size()];
            const int rat = m >= 2 && rng() % 4 == 0 ? 1 : 0;
            const double t0 = -1.0 + 2.0 * U01(rng);
            std::vector<double> knots(static_cast<size_t>(m), t0);
            double t = t0;
            const int inner = static_cast<int>(rng() % 4);
            for (int i = 0; i < inner; ++i) {
                t += 0.2 + U01(rng);
                const int mult = m == 1 ? 1 : (rng() % 3 == 0 ? 1 + static_cast<int>(rng() % m) : 1);
                knots.insert(knots.end(), static_cast<size_t>(mult), t);
            }
            t += 0.2 + U01(rng);
            knots.insert(knots.end(), static_cast<size_t>(m), t);
            const int n = static_cast<int>(knots.size()) - 2 * m + 1;
            std::vector<double> pts;
            std::vector<double> P = joint;
            for (int i = 0; i < n + m; ++i) {
                if (i > 0)
                    P = {P[0] + 2.0 * U01(rng) - 0.8, P[1] + 2.0 * U01(rng) - 0.8};
                pts.push_back(P[0]);
                pts.push_back(P[1]);
                if (rat)
                    pts.push_back(i == 0 || i == n + m - 1 ? 1.0 : 0.5 + 1.5 * U01(rng));
            }
            joint = P;
            ks_curve *pc = curve_of_spline(make_spline(2, m, rat, -2, knots, pts));
            if (!pc) {
                ADD_FAILURE() << "pedge not built";
                break;
            }
            was.emplace_back(pc->bs0);
            last = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, pc, 0.0, nullptr);
            if (!te0)
                te0 = last;
        }
        int err = 9;
        {
            ErrorTrail log;
            ks_tes_pre_bnd(te0, last, nullptr, &err);
            EXPECT_TRUE(ErrorTrail::reports().empty());
        }
        EXPECT_EQ(err, 0);
        ks_tedge *te = te0;
        for (const Snapshot &s : was) {
            if (te->mono)
                EXPECT_TRUE(all_monotone(te->pedge)) << "degree " << s.m << " rat " << s.rat;
            else
                ++unmarked;
            EXPECT_TRUE(pieces_contiguous(te->pedge, s.t0, s.t1));
            std::uniform_real_distribution<double> T(s.t0, s.t1);
            for (int i = 0; i < 20; ++i) {
                const double x = T(rng);
                const auto P = piece_point(te->pedge, x), Q = s.at(x);
                EXPECT_NEAR(P[0], Q[0], 1e-12) << x;
                EXPECT_NEAR(P[1], Q[1], 1e-12) << x;
            }
            te = te->next;
        }
        free_ring(te0);
    }
    return unmarked;
}

TEST(BoundaryPreparation, RandomJoinedPedgesBecomeMonotone)
{
    EXPECT_EQ(prepare_random_runs(5454, {1, 3, 4, 5}), 0);
    EXPECT_EQ(prepare_random_runs(5455, {3, 4, 5}), 0);
}

// u falls by 1.5e-10 (more than the knot tolerance) and turns at about
// t = 5e-11, too near the start to divide at: the tedge stays unmarked, the
// curve as it was, and this is no failure.
TEST(BoundaryPreparation, QuadraticTurnTooNearTheStartLeavesTheTedgeUnmarked)
{
    ks_curve *pc = curve(2, 0.0, 1.0, {{0, 0}, {-1.5e-10, 1}, {3, 2}});
    const Snapshot was(pc->bs0);
    ks_tedge *te = prepared_quietly(pc);
    EXPECT_EQ(te->mono, 0);
    EXPECT_EQ(pc->nbs, 1);
    for (int i = 0; i < 8; ++i) {
        const double t = i / 8.0;
        const auto P = piece_point(pc, t), Q = was.at(t);
        EXPECT_NEAR(P[0], Q[0], 1e-12) << t;
        EXPECT_NEAR(P[1], Q[1], 1e-12) << t;
    }
    free_ring(te);
}

// Quadratic pedges among the others, on domains that start at negative
// parameters as often as not.
TEST(BoundaryPreparation, RandomJoinedQuadraticPedgesBecomeMonotone)
{
    EXPECT_EQ(prepare_random_runs(5454, {1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(prepare_random_runs(5456, {2}), 0);
}

// The parameter of the extremum of coordinate k of the quadratic spline
// inside its span [a, b]: the vertex of the parabola through three inner
// points of the span, evaluated by Cox-de Boor from the original knots.
double parabola_vertex(const Snapshot &s, double a, double b, int k)
{
    const double h = 0.25 * (b - a), c = a + 2.0 * h;
    const double ya = s.at(c - h)[k], yc = s.at(c)[k], yb = s.at(c + h)[k];
    return c + h * (ya - yb) / (2.0 * (ya - 2.0 * yc + yb));
}

// Quadratic splines turning in u, in v, in both, at a double knot and near
// either end of a span: divided at the turning points and nowhere else.
TEST(BoundaryPreparation, QuadraticTurnsDividedAtTheirExtrema)
{
    // A division expected at the knot a (k < 0) or at the extremum of
    // coordinate k inside the span [a, b] (for the rational arc, the middle
    // of its symmetric span).
    struct Div {
        double a, b;
        int k;
    };
    struct Case {
        const char *what;
        int rat;
        std::vector<double> knots;
        std::vector<double> pts; // x, y (and w when rational)
        std::vector<Div> divs;
    } cases[] = {
        {"u turns between two double knots, negative parameters",
         0,
         {-0.607, -0.607, -0.0333, -0.0333, 0.92, 0.92},
         {1.57, 1.53, 2.17, 2.18, 1.47, 3.13, 2.03, 3.84, 2.5, 4.5},
         {{-0.607, -0.0333, 0}, {-0.0333, 0, -1}}},
        {"v turns", 0, {-2, -2, -1, -1}, {0, 0, 1, 2, 2, -1}, {{-2, -1, 1}}},
        {"both turn, v first", 0, {0, 0, 1, 1}, {0, 0, 2, 1, -1, -2}, {{0, 1, 1}, {0, 1, 0}}},
        {"turn at a double knot", 0, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 2, 1, 3, 0, 4}, {{1, 0, -1}}},
        {"u turns just before a simple knot", 0, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 0.996, 2, 0, 3},
         {{0, 1, 0}}},
        {"u turns just after a simple knot", 0, {0, 0, 1, 2, 2}, {0, 3, 0.996, 2, 1, 1, 0, 0},
         {{1, 2, 0}}},
        {"rational arc bulging in v", 1, {0.5, 0.5, 1.5, 1.5}, {0, 0, 1, 1, 1, 2, 2, 0, 1},
         {{0.5, 1.5, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_curve *pc = curve_of_spline(make_spline(2, 2, c.rat, -2, c.knots, c.pts));
        ASSERT_NE(pc, nullptr);
        const Snapshot was(pc->bs0);
        std::vector<double> expect;
        for (const Div &d : c.divs)
            expect.push_back(d.k < 0 ? d.a
                             : c.rat ? 0.5 * (d.a + d.b)
                                     : parabola_vertex(was, d.a, d.b, d.k));
        std::sort(expect.begin(), expect.end());
        ks_tedge *te = prepared_cleanly(pc, was);
        EXPECT_EQ(pc->nbs, static_cast<int>(expect.size()) + 1);
        const ks_spline *bs = pc->bs0;
        for (size_t i = 0; i < expect.size() && static_cast<int>(i) + 1 < pc->nbs; ++i, bs = bs->next)
            EXPECT_NEAR(*bs->noden->t, expect[i], 1e-12) << i;
        std::mt19937 rng(54);
        std::uniform_real_distribution<double> T(was.t0, was.t1);
        for (int i = 0; i < 50; ++i) {
            const double t = T(rng);
            const auto P = piece_point(pc, t), Q = was.at(t);
            EXPECT_NEAR(P[0], Q[0], 1e-12) << t;
            EXPECT_NEAR(P[1], Q[1], 1e-12) << t;
        }
        free_ring(te);
    }
}

} // namespace
