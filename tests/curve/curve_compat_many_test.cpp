// Making three or more curves compatible: every curve's splines must end up
// with the knots of the last curve's, including those the last curve only
// gained from curves paired after them, and every curve must keep its shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

constexpr int kSamples = 200;

// How the curves of a case are made.  Each curve has the same breaks and,
// in every piece, interior knots of its own.
struct Case {
    const char *name;
    int count;       // curves
    int pieces;      // splines per curve
    bool mixed;      // degrees 2 and 3 and one rational curve, else cubics
    double jitter;   // > 0: every piece also gets a knot at its middle,
                     // moved by curve index * jitter (within the knot
                     // tolerance, so those knots are snapped together)
    unsigned seed;
};

const Case kCases[] = {
    {"three single cubics", 3, 1, false, 0.0, 11},
    {"four single cubics", 4, 1, false, 0.0, 12},
    {"five single cubics", 5, 1, false, 0.0, 13},
    {"three curves of three pieces", 3, 3, false, 0.0, 21},
    {"four curves of three pieces", 4, 3, false, 0.0, 22},
    {"five curves of three pieces", 5, 3, false, 0.0, 23},
    {"four curves of mixed degree and weight", 4, 2, true, 0.0, 31},
    {"five curves of mixed degree and weight", 5, 3, true, 0.0, 32},
    {"five curves with nearly equal knots", 5, 2, false, 2e-11, 41},
    {"four mixed curves with nearly equal knots", 4, 3, true, 3e-11, 42},
};

// Ascending random values inside (a, b), none nearer than sep to another
// or to any value already in taken (which receives them).
std::vector<double> fresh_knots(std::mt19937 &rng, double a, double b, int k, double sep,
                                std::vector<double> &taken)
{
    std::uniform_real_distribution<double> u(a + 0.02 * (b - a), b - 0.02 * (b - a));
    std::vector<double> out;
    while (static_cast<int>(out.size()) < k) {
        const double t = u(rng);
        bool clear = true;
        for (double s : taken)
            clear = clear && std::fabs(s - t) > sep;
        if (!clear)
            continue;
        taken.push_back(t);
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The curves of a case, each over [0, 1] with breaks at 0, 1/pieces, ...
std::vector<ks_curve *> make_curves(const Case &c)
{
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), weight(0.5, 2.0);
    std::uniform_int_distribution<int> how_many(1, 4);
    std::vector<ks_curve *> curves;
    for (int i = 0; i < c.count; ++i)
        curves.push_back(ks_bld_crv(3));
    // Each piece starts where the curve's previous piece ended.
    std::vector<std::vector<double>> ends(static_cast<size_t>(c.count));
    for (int p = 0; p < c.pieces; ++p) {
        const double a = double(p) / c.pieces, b = double(p + 1) / c.pieces;
        std::vector<double> taken{0.5 * (a + b)};
        for (int i = 0; i < c.count; ++i) {
            const int m = c.mixed && i % 2 == 1 ? 2 : 3;
            const int rat = c.mixed && i == 1 ? 1 : 0;
            std::vector<double> inner = fresh_knots(rng, a, b, how_many(rng), 1e-3, taken);
            if (c.jitter > 0.0) {
                inner.push_back(0.5 * (a + b) + i * c.jitter);
                std::sort(inner.begin(), inner.end());
            }
            std::vector<double> knots(static_cast<size_t>(m), a);
            knots.insert(knots.end(), inner.begin(), inner.end());
            knots.insert(knots.end(), static_cast<size_t>(m), b);
            const size_t npts = inner.size() + 1 + static_cast<size_t>(m);
            std::vector<std::vector<double>> pts;
            for (size_t q = 0; q < npts; ++q) {
                std::vector<double> P{coord(rng), coord(rng), coord(rng)};
                if (q == 0 && p > 0)
                    P = ends[static_cast<size_t>(i)];
                if (q + 1 == npts)
                    ends[static_cast<size_t>(i)] = P;
                // End weights 1: other end weights would be made 1 by a
                // change of parameter, which keeps the shape but not the
                // points at given parameters.
                if (rat)
                    P.push_back(q == 0 || q + 1 == npts ? 1.0 : weight(rng));
                pts.push_back(P);
            }
            ks_spline *s = make_spline(3, m, knots, pts, rat);
            if (!s) {
                ADD_FAILURE() << "spline not made";
                continue;
            }
            ks_crv_app_bs(curves[static_cast<size_t>(i)], s);
        }
    }
    return curves;
}

void free_curves(std::vector<ks_curve *> &curves)
{
    for (ks_curve *&c : curves)
        ks_db_crv(&c);
}

// The points of a curve at kSamples parameters over [0, 1], ends included.
std::vector<std::vector<double>> samples(ks_curve *c)
{
    std::vector<std::vector<double>> out;
    for (int k = 0; k < kSamples; ++k) {
        std::vector<double> P(3, 0.0);
        const double t = double(k) / (kSamples - 1);
        EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P.data()), 0) << t;
        out.push_back(P);
    }
    return out;
}

void expect_same_points(const std::vector<std::vector<double>> &now,
                        const std::vector<std::vector<double>> &before, const char *what, int i)
{
    ASSERT_EQ(now.size(), before.size());
    for (size_t k = 0; k < now.size(); ++k) {
        double d = 0.0, len = 0.0;
        for (int j = 0; j < 3; ++j) {
            d = std::max(d, std::fabs(now[k][j] - before[k][j]));
            len = std::max(len, std::fabs(before[k][j]));
        }
        EXPECT_LE(d, 1e-9 * std::max(1.0, len)) << what << " curve " << i << " sample " << k;
    }
}

// Corresponding splines of all curves have one degree, one rational flag
// and one knot vector, knot for knot within tol.
void expect_compatible(const std::vector<ks_curve *> &curves, double tol, const char *what)
{
    const ks_curve *ref = curves.back();
    for (size_t i = 0; i < curves.size(); ++i) {
        ASSERT_EQ(curves[i]->nbs, ref->nbs) << what << " curve " << i;
        const ks_spline *s = curves[i]->bs0, *r = ref->bs0;
        for (int p = 0; p < ref->nbs; ++p, s = s->next, r = r->next) {
            EXPECT_EQ(s->m, r->m) << what << " curve " << i << " piece " << p;
            EXPECT_EQ(s->n, r->n) << what << " curve " << i << " piece " << p;
            EXPECT_EQ(s->rat != 0, r->rat != 0) << what << " curve " << i << " piece " << p;
            const std::vector<double> ks = spline_knots(s), kr = spline_knots(r);
            ASSERT_EQ(ks.size(), kr.size()) << what << " curve " << i << " piece " << p;
            for (size_t q = 0; q < ks.size(); ++q)
                EXPECT_NEAR(ks[q], kr[q], tol)
                    << what << " curve " << i << " piece " << p << " node " << q;
        }
    }
}

// Knots drawn apart must come out equal but for rounding; knots within the
// knot tolerance of each other are snapped, and count as one within it.
double knot_tolerance(const Case &c) { return c.jitter > 0.0 ? KS_tol_knot : 1e-12; }

TEST(CurveCompatMany, EveryCurveTakesEveryKnotAndKeepsItsShape)
{
    for (const Case &c : kCases) {
        std::vector<ks_curve *> curves = make_curves(c);
        std::vector<std::vector<std::vector<double>>> before;
        for (ks_curve *x : curves)
            before.push_back(samples(x));
        ASSERT_EQ(ks_crv_compat(c.count, curves.data()), 0) << c.name;
        expect_compatible(curves, knot_tolerance(c), c.name);
        for (size_t i = 0; i < curves.size(); ++i) {
            EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(curves[i])), 0) << c.name << " " << i;
            expect_same_points(samples(curves[i]), before[i], c.name, static_cast<int>(i));
        }
        free_curves(curves);
    }
}

TEST(CurveCompatMany, RefusedAllocationsLeaveEveryCurveAsItWas)
{
    const Case &c = kCases[6];
    for (long k = 0;; ++k) {
        std::vector<ks_curve *> curves = make_curves(c);
        std::vector<std::vector<double>> knots_before;
        std::vector<std::vector<std::vector<double>>> before;
        for (ks_curve *x : curves) {
            before.push_back(samples(x));
            const ks_spline *s = x->bs0;
            knots_before.emplace_back();
            for (int p = 0; p < x->nbs; ++p, s = s->next)
                for (double t : spline_knots(s))
                    knots_before.back().push_back(t);
        }
        long refused = 0;
        int r = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = ks_crv_compat(c.count, curves.data());
            refused = mem.refusals();
            if (r != 0) {
                EXPECT_EQ(mem.live(), 0u) << k;
            }
        }
        if (r != 0) {
            EXPECT_TRUE(refused) << k;
            for (size_t i = 0; i < curves.size(); ++i) {
                std::vector<double> now;
                const ks_spline *s = curves[i]->bs0;
                for (int p = 0; p < curves[i]->nbs; ++p, s = s->next)
                    for (double t : spline_knots(s))
                        now.push_back(t);
                EXPECT_EQ(now, knots_before[i]) << "refusal " << k << " curve " << i;
                expect_same_points(samples(curves[i]), before[i], "refusal", static_cast<int>(i));
            }
        } else {
            expect_compatible(curves, knot_tolerance(c), "after refusals");
        }
        free_curves(curves);
        if (!refused)
            break;
    }
}

} // namespace

namespace {

// A curve may stand in the array more than once; it is one curve all the
// same, moved along once per spline position and kept in shape.
TEST(CurveCompatMany, CurveGivenMoreThanOnce)
{
    const std::vector<std::vector<int>> lists = {
        {0, 1, 0, 2}, {0, 1, 2, 2}, {2, 0, 1, 2}, {0, 0, 1}, {1, 0, 2, 1, 0}};
    for (const std::vector<int> &list : lists) {
        std::vector<ks_curve *> curves = make_curves(kCases[4]); // three pieces
        std::vector<std::vector<std::vector<double>>> before;
        for (ks_curve *x : curves)
            before.push_back(samples(x));
        std::vector<ks_curve *> given;
        std::string name = "list";
        for (int i : list) {
            given.push_back(curves[static_cast<size_t>(i)]);
            name += " " + std::to_string(i);
        }
        ASSERT_EQ(ks_crv_compat(static_cast<int>(given.size()), given.data()), 0) << name;
        // Only the curves in the list are paired.
        std::vector<ks_curve *> used;
        for (size_t i = 0; i < curves.size(); ++i)
            if (std::find(list.begin(), list.end(), static_cast<int>(i)) != list.end())
                used.push_back(curves[i]);
        expect_compatible(used, 1e-12, name.c_str());
        for (size_t i = 0; i < curves.size(); ++i) {
            EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(curves[i])), 0) << name << " " << i;
            expect_same_points(samples(curves[i]), before[i], name.c_str(), static_cast<int>(i));
        }
        free_curves(curves);
    }
}

} // namespace
