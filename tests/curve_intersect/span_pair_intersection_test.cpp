// Span/span intersection within a tolerance: the shared-end and identical
// span cases, the closed forms for lines and arcs, the general case's side
// marking and clean-up, checked against independent evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/span_pairs/span_pair_general.h"
#include "curve_intersect/span_pairs/span_pair_intersection.h"
#include "curve_intersect/trees/span_record.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/spline/spline_class.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A one-span Bezier spline over [a, b] (weights empty: plain, else stored
// Euclidean + weight).
ks_spline *bezier(int dim, const Pts &P, double a = 0.0, double b = 1.0,
                  const std::vector<double> &w = {}, int ctype = KS_BEZIER)
{
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots;
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    std::vector<double> pts;
    for (size_t i = 0; i < P.size(); ++i) {
        for (int e = 0; e < dim; ++e)
            pts.push_back(P[i][static_cast<size_t>(e)]);
        if (!w.empty())
            pts.push_back(w[i]);
    }
    return make_spline(dim, m, w.empty() ? 0 : 1, 0, knots, pts, ctype);
}

// Independent point of a one-span spline at x.
std::vector<double> at(const ks_spline *bs, double x)
{
    std::vector<double> flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    const double a = *bs->node0->t, b = *bs->noden->t;
    const double y = x >= b ? b - 1e-14 * (b - a) : x;
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, y);
}

double dist(const std::vector<double> &A, const std::vector<double> &B)
{
    double s = 0.0;
    for (size_t i = 0; i < A.size() && i < B.size(); ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

struct Rec {
    double s, t, dist;
    int from, to, at_s_knot, at_t_knot, parallel;
};

// A span pair over two one-span splines the test owns through the records.
struct Pair {
    ks_ply *A = nullptr, *B = nullptr;
    ks_plyd X{};
    Pair(int dim, ks_spline *a, ks_spline *b, double eps = 1e-6)
    {
        A = ks_bld_ply(dim);
        B = ks_bld_ply(dim);
        A->Bez = a;
        B->Bez = b;
        X.eps = eps;
        X.plyA = A;
        X.plyB = B;
        X.ccxd0 = nullptr;
    }
    ~Pair()
    {
        ks_db_ccxdl_eps(&X.ccxd0);
        ks_db_ply(&A);
        ks_db_ply(&B);
    }
    int run(int *err) { return ks_x_ply_ply_eps(&X, err); }
    std::vector<Rec> records() const
    {
        std::vector<Rec> out;
        const ks_ccxd_eps *r = X.ccxd0;
        if (!r)
            return out;
        do {
            out.push_back({r->s, r->t, r->dist, r->from, r->to, r->at_s_knot, r->at_t_knot,
                           r->parallel});
            r = r->next;
        } while (r != X.ccxd0);
        return out;
    }
    // Every record's stored points match independent evaluation of both
    // spans and lie within eps; the ring is ordered.
    void check_records() const
    {
        const ks_ccxd_eps *r = X.ccxd0;
        if (!r)
            return;
        double prev_s = -1e300;
        do {
            const auto PA = at(A->Bez, r->s), PB = at(B->Bez, r->t);
            EXPECT_LE(r->dist, X.eps);
            EXPECT_LE(dist(PA, PB), X.eps + 1e-12);
            for (int k = 0; k < A->Bez->dim; ++k) {
                EXPECT_NEAR(r->A[k], PA[static_cast<size_t>(k)], 1e-9);
                EXPECT_NEAR(r->B[k], PB[static_cast<size_t>(k)], 1e-9);
            }
            EXPECT_GE(r->s, prev_s - KS_tol_knot);
            prev_s = r->s;
            EXPECT_EQ(r->next->prev, r);
            r = r->next;
        } while (r != X.ccxd0);
    }
};

const double r2 = std::sqrt(0.5);

// ------------------------------------------------------------ shared ends

TEST(SpanPairEnds, ContinuingSegmentsGiveOneRecordAtTheSharedEnd)
{
    KsCountingMemory mem;
    {
        Pair p(2, bezier(2, {{0, 0}, {1, 0}}), bezier(2, {{1, 0}, {2, 0}}));
        int err = -1;
        EXPECT_EQ(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].s, 1.0);
        EXPECT_EQ(r[0].t, 0.0);
        EXPECT_EQ(r[0].from, 1);
        EXPECT_EQ(r[0].to, -1);
        p.check_records();
    }
    {
        // The shared end is A's start: the sides swap.
        Pair p(2, bezier(2, {{1, 0}, {2, 0}}, 3, 5), bezier(2, {{0, 0}, {1, 0}}, -1, 0));
        int err = -1;
        EXPECT_EQ(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].s, 3.0);
        EXPECT_EQ(r[0].t, 0.0);
        EXPECT_EQ(r[0].from, -1);
        EXPECT_EQ(r[0].to, 1);
    }
    {
        // A cubic leaving a segment's end on the other side, in space.
        Pair p(3, bezier(3, {{0, 0, 0}, {1, 0, 0}}),
               bezier(3, {{1, 0, 0}, {2, 1, 0}, {3, -1, 1}, {4, 0, 0}}));
        int err = -1;
        EXPECT_EQ(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(p.records().size(), 1u);
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairEnds, AcuteVAtASharedEndGoesOnToTheGeneralCase)
{
    KsCountingMemory mem;
    {
        Pair p(2, bezier(2, {{0, 0}, {1, 0}}), bezier(2, {{0, 0}, {1, 0.3}}));
        int err = -1;
        EXPECT_EQ(ks_x_ply_ply_end_on(&p.X, &err), -1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p.X.ccxd0, nullptr);
        EXPECT_NE(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        // The general case finds the shared start and nothing else.
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].s, 0.0, 1e-12);
        EXPECT_NEAR(r[0].t, 0.0, 1e-12);
        EXPECT_EQ(r[0].from, -1);
        EXPECT_EQ(r[0].to, 1);
        p.check_records();
    }
    {
        // Nearly perpendicular ends are not decided by the test either.
        Pair p(2, bezier(2, {{0, 0}, {1, 0}}), bezier(2, {{0, 0}, {0, 1}}));
        int err = -1;
        EXPECT_EQ(ks_x_ply_ply_end_on(&p.X, &err), -1);
        EXPECT_EQ(err, 0);
    }
    {
        // No coinciding ends at all.
        Pair p(2, bezier(2, {{0, 0}, {1, 0}}), bezier(2, {{0, 1e-3}, {1, 1}}));
        int err = -1;
        EXPECT_EQ(ks_x_ply_ply_end_on(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairEnds, DegenerateSpanAtASharedEndIsAFailure)
{
    KsCountingMemory mem;
    {
        Pair p(2, bezier(2, {{0, 0}, {0, 0}, {0, 0}}), bezier(2, {{0, 0}, {1, 0}}));
        int err = 0;
        EXPECT_EQ(ks_x_ply_ply_end_on(&p.X, &err), 0);
        EXPECT_EQ(err, 1);
        err = 0;
        p.run(&err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(p.X.ccxd0, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// --------------------------------------------------------- identical spans

TEST(SpanPairSame, CopyAndReversedCopyGiveTheOverlap)
{
    KsCountingMemory mem;
    const Pts cubic = {{0, 0}, {1, 2}, {2, -1}, {3, 0.5}};
    Pts rev(cubic.rbegin(), cubic.rend());
    {
        Pair p(2, bezier(2, cubic, 0, 1), bezier(2, rev, 2, 4));
        int err = -1;
        EXPECT_EQ(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].s, 0.0);
        EXPECT_EQ(r[0].t, 4.0);
        EXPECT_EQ(r[0].from, -1);
        EXPECT_EQ(r[0].to, 0);
        EXPECT_EQ(r[1].s, 1.0);
        EXPECT_EQ(r[1].t, 2.0);
        EXPECT_EQ(r[1].from, 0);
        EXPECT_EQ(r[1].to, -1);
        p.check_records();
    }
    {
        Pair p(2, bezier(2, cubic, 0, 1), bezier(2, cubic, 5, 6));
        int err = -1;
        EXPECT_EQ(p.run(&err), 1);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].t, 5.0);
        EXPECT_EQ(r[1].t, 6.0);
        EXPECT_EQ(r[0].to, 0);
        EXPECT_EQ(r[1].from, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairSame, ToleranceGrowsWithDistanceFromOrigin)
{
    KsCountingMemory mem;
    // Control points moved by 1.5 tolerances: the same piece near 10000
    // (tolerance about twice KS_tol_dist), not near the origin.
    struct Case {
        double base, shift;
        int same;
    } cases[] = {{2500.0, 1.5, 1}, {0.0, 1.5, 0}, {2500.0, 2.5, 0}, {0.0, 0.5, 1}};
    for (const auto &c : cases) {
        const double b = c.base, d = c.shift * KS_tol_dist;
        Pts P = {{b, b}, {b + 0.3, b + 1}, {b + 0.6, b}, {b + 1, b + 0.5}};
        Pts Q = P;
        Q[1][1] += d;
        Q[2][0] += d;
        Pair p(2, bezier(2, P), bezier(2, Q));
        int err = -1;
        EXPECT_EQ(ks_x_ply_ply_q_same(&p.X, &err) != 0, c.same != 0) << c.base << " " << c.shift;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p.records().size(), c.same ? 2u : 0u);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------- boxes apart

TEST(SpanPairBoxes, BoxesApartGiveNothing)
{
    KsCountingMemory mem;
    const double eps = 1e-3;
    // Gaps of 1.5 eps (boxes apart) and 1.2 eps (boxes overlap once widened,
    // the curves still apart): nothing either way.
    for (double gap : {1.5 * eps, 1.2 * eps}) {
        Pair p(2, bezier(2, {{0, 0}, {0.5, 1}, {1, 0}}),
               bezier(2, {{0, 1 + gap}, {0.5, 1 + gap}, {1, 2}}), eps);
        int err = -1;
        EXPECT_EQ(p.run(&err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p.X.ccxd0, nullptr) << gap;
    }
    EXPECT_EQ(mem.live(), 0u);
}

// -------------------------------------------------------------- crossings

TEST(SpanPairCross, CrossingSegmentsGiveOnePartingRecord)
{
    KsCountingMemory mem;
    {
        Pair p(2, bezier(2, {{0, 0}, {2, 2}}), bezier(2, {{0, 2}, {2, 0}}, 3, 5));
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].s, 0.5, 1e-12);
        EXPECT_NEAR(r[0].t, 4.0, 1e-12);
        EXPECT_EQ(r[0].from, 1);
        EXPECT_EQ(r[0].to, 1);
        EXPECT_EQ(r[0].parallel, 0);
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairCross, LineAgainstCubicByClosedForm)
{
    KsCountingMemory mem;
    // y(t) = 3t(1 - t) on the cubic; the line y = 0.25 meets it where
    // t(1 - t) = 1/12.
    const Pts cubic = {{0, 0}, {-1, 1}, {2, 1}, {1, 0}};
    const double ta = 0.5 * (1 - std::sqrt(2.0 / 3.0)), tb = 0.5 * (1 + std::sqrt(2.0 / 3.0));
    for (int swap = 0; swap < 2; ++swap) {
        ks_spline *line = bezier(2, {{-2, 0.25}, {3, 0.25}});
        ks_spline *cub = bezier(2, cubic);
        Pair p(2, swap ? cub : line, swap ? line : cub);
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const double tc = swap ? r[static_cast<size_t>(i)].s : r[static_cast<size_t>(i)].t;
            EXPECT_NEAR(tc, swap ? (i ? tb : ta) : 0.0, swap ? 1e-9 : 1.0);
            EXPECT_EQ(r[static_cast<size_t>(i)].from, 1);
            EXPECT_EQ(r[static_cast<size_t>(i)].to, 1);
        }
        if (!swap) {
            // Ordered by s on the line: by x, the larger t first.
            const double tc[2] = {r[0].t, r[1].t};
            EXPECT_TRUE((std::fabs(tc[0] - ta) < 1e-9 && std::fabs(tc[1] - tb) < 1e-9) ||
                        (std::fabs(tc[0] - tb) < 1e-9 && std::fabs(tc[1] - ta) < 1e-9));
        }
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairCross, ArcAndCubicTouchingTangentially)
{
    KsCountingMemory mem;
    {
        // Quarter circle about the origin and a straight cubic along the
        // tangent x + y = sqrt(2) at 45 degrees.
        const double c = std::sqrt(2.0);
        ks_spline *arc = bezier(2, {{1, 0}, {1, 1}, {0, 1}}, 0, 1, {1, r2, 1}, KS_CIRCLE);
        ks_spline *cub = bezier(2, {{c - 0.1, 0.1}, {c - 0.5, 0.5}, {c - 0.9, 0.9}, {c - 1.3, 1.3}});
        Pair p(2, arc, cub);
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NE(r[0].parallel, 0);
        EXPECT_NEAR(r[0].s, 0.5, 1e-6);
        EXPECT_NEAR(r[0].t, (r2 - 0.1) / 1.2, 1e-6);
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairCross, TangentCubicsGiveOneParallelRecord)
{
    KsCountingMemory mem;
    // x = 3t on both; y = 3t(1 - t) against 1.5 - 3t(1 - t): they touch at
    // t = 0.5, the second raised by eps/2 for a contact within eps.
    const double eps = 1e-6;
    for (double lift : {0.0, 0.5 * eps}) {
        Pair p(2, bezier(2, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}),
               bezier(2, {{0, 1.5 + lift}, {1, 0.5 + lift}, {2, 0.5 + lift}, {3, 1.5 + lift}}),
               eps);
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        // The contact gives exactly one record: a start that stops short of
        // it (Newton converges only linearly at a double root) must not
        // leave a second, less precise root beside it.
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u) << lift;
        EXPECT_EQ(std::abs(r[0].parallel), 1) << lift;
        EXPECT_NEAR(r[0].s, 0.5, 1e-4) << lift;
        EXPECT_NEAR(r[0].t, 0.5, 1e-4) << lift;
        EXPECT_LE(r[0].dist, eps) << lift;
        EXPECT_EQ(r[0].from, 1) << lift;
        EXPECT_EQ(r[0].to, 1) << lift;
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Far from the origin: a span starting just off the interior of a cubic and
// leaving it at a right angle.  An end beyond eps gives no record (neither
// the quick rejection nor the point-on test may take the root finder's
// rounding for contact); an end within eps gives exactly its end record, at
// its true distance.
TEST(SpanPairCross, EndJustOffASpanFarFromOrigin)
{
    KsCountingMemory mem;
    const double eps = 1e-6;
    ks_spline *probe = bezier(2, {{1000, 1000}, {1001, 1002}, {1003, 999}, {1004, 1001}});
    for (double t0 : {0.3, 0.6}) {
        const auto C = at(probe, t0);
        const auto Cm = at(probe, t0 - 1e-6), Cp = at(probe, t0 + 1e-6);
        const double T[2] = {Cp[0] - Cm[0], Cp[1] - Cm[1]};
        const double n = std::hypot(T[0], T[1]);
        const double N[2] = {-T[1] / n, T[0] / n};
        for (double off : {1.26e-6, 1.05e-6, 0.8e-6}) {
            // B: a straight cubic from C + off N outwards along N.
            std::vector<std::vector<double>> Q;
            for (int i = 0; i < 4; ++i) {
                const double h = off + i / 3.0;
                Q.push_back({C[0] + h * N[0], C[1] + h * N[1]});
            }
            Pair p(2, bezier(2, {{1000, 1000}, {1001, 1002}, {1003, 999}, {1004, 1001}}),
                   bezier(2, Q), eps);
            int err = -1;
            p.run(&err);
            EXPECT_EQ(err, 0);
            const auto r = p.records();
            if (off > eps) {
                EXPECT_TRUE(r.empty()) << t0 << ' ' << off << ' ' << r.size();
                continue;
            }
            ASSERT_EQ(r.size(), 1u) << t0 << ' ' << off;
            EXPECT_NEAR(r[0].s, t0, 1e-4);
            EXPECT_EQ(r[0].t, 0.0);
            EXPECT_NEAR(r[0].dist, off, 1e-9);
            p.check_records();
        }
    }
    ks_db_bs(&probe);
    EXPECT_EQ(mem.live(), 0u);
}

// ---------------------------------------------------- sides and clean-up

// y = k (t - a)(t - b) over x = t in [0, 1] as a quadratic Bezier.
ks_spline *parabola(double k, double a, double b)
{
    const double c0 = k * a * b, c1 = -k * (a + b), c2 = k;
    return bezier(2, {{0, c0}, {0.5, c0 + 0.5 * c1}, {1, c0 + c1 + c2}});
}

TEST(SpanPairSides, CloseCrossingsBoundAnOverlapAndAGapPartsThem)
{
    KsCountingMemory mem;
    const double eps = 1e-3;
    for (int general = 0; general < 2; ++general) {
        // Crossings 0.5 eps apart, the curves within eps between them.
        {
            const double a = 0.5 - 0.25 * eps, b = 0.5 + 0.25 * eps;
            // The line as a cubic keeps the pair off the closed forms.
            ks_spline *A = general ? bezier(2, {{0, 0}, {1.0 / 3, 0}, {2.0 / 3, 0}, {1, 0}})
                                   : bezier(2, {{0, 0}, {1, 0}});
            Pair p(2, A, parabola(1.0, a, b), eps);
            int err = -1;
            p.run(&err);
            EXPECT_EQ(err, 0);
            // Both crossings are found; whatever else lies between them is
            // within eps, and the curves stay together from the first
            // record to the last.
            const auto r = p.records();
            ASSERT_GE(r.size(), 2u) << general;
            bool at_a = false, at_b = false;
            for (size_t i = 0; i < r.size(); ++i) {
                at_a = at_a || std::fabs(r[i].s - a) < 1e-9;
                at_b = at_b || std::fabs(r[i].s - b) < 1e-9;
                EXPECT_GT(r[i].s, a - eps);
                EXPECT_LT(r[i].s, b + eps);
                if (i + 1 < r.size()) {
                    EXPECT_EQ(r[i].to, 0) << general;
                    EXPECT_EQ(r[i + 1].from, 0) << general;
                }
            }
            EXPECT_TRUE(at_a && at_b) << general;
            EXPECT_EQ(r.front().from, 1);
            EXPECT_EQ(r.back().to, 1);
            p.check_records();
        }
        // Crossings far apart with a gap between: the near miss at the
        // vertex goes and both crossings part on both sides.
        {
            ks_spline *A = general ? bezier(2, {{0, 0}, {1.0 / 3, 0}, {2.0 / 3, 0}, {1, 0}})
                                   : bezier(2, {{0, 0}, {1, 0}});
            Pair p(2, A, parabola(1.0, 0.2, 0.8), eps);
            int err = -1;
            p.run(&err);
            EXPECT_EQ(err, 0);
            const auto r = p.records();
            ASSERT_EQ(r.size(), 2u) << general;
            EXPECT_NEAR(r[0].s, 0.2, 1e-9);
            EXPECT_NEAR(r[1].s, 0.8, 1e-9);
            for (const auto &x : r) {
                EXPECT_EQ(x.from, 1);
                EXPECT_EQ(x.to, 1);
            }
            p.check_records();
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairSides, RecordsAtTheEndsOfAGetUnsettledOuterSides)
{
    KsCountingMemory mem;
    {
        Pair p(2, bezier(2, {{0, 0}, {1, 0}}), bezier(2, {{0, 0}, {0.5, 1}, {1, 0}}));
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].s, 0.0);
        EXPECT_EQ(r[1].s, 1.0);
        EXPECT_EQ(r[0].from, -1);
        EXPECT_EQ(r[0].to, 1);
        EXPECT_EQ(r[1].from, 1);
        EXPECT_EQ(r[1].to, -1);
        EXPECT_EQ(r[0].at_s_knot, 1);
        EXPECT_EQ(r[1].at_s_knot, 1);
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanPairSides, EndsMeetingAtAnAngleWithinEps)
{
    KsCountingMemory mem;
    {
        // Starts 0.5 KS_tol_dist apart (not a shared end), leaving on
        // opposite sides of the plane normal to u - w: the contact at the
        // start is settled by the tangential iteration from there.
        const double g = 0.5 * KS_tol_dist;
        Pair p(2, bezier(2, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}),
               bezier(2, {{0, g}, {-1, 1}, {-2, 1}, {-3, 0}}));
        int err = -1;
        EXPECT_EQ(ks_x_ply_ply_end_on(&p.X, &err), 0);
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        // The start of B also has a perpendicular foot on A a hair inside
        // the span: the contact may be two records with the curves
        // together between them, all at the start.
        ASSERT_GE(r.size(), 1u);
        EXPECT_LE(r.size(), 2u);
        EXPECT_NEAR(r[0].s, 0.0, 1e-9);
        EXPECT_NEAR(r[0].t, 0.0, 1e-9);
        for (const auto &x : r) {
            EXPECT_NEAR(x.s, 0.0, 1e-6);
            EXPECT_NEAR(x.t, 0.0, 1e-6);
        }
        EXPECT_EQ(r.front().from, -1);
        EXPECT_EQ(r.back().to, 1);
        p.check_records();
    }
    EXPECT_EQ(mem.live(), 0u);
}

// An end of one span near the other span: found when within eps, also
// just outside the other span's control-point box or right above its apex
// (where the squared distance nearly touches zero), and not found when
// farther than eps.
TEST(SpanPairEndsNear, EndsJustWithinEpsAreFoundAndBeyondAreNot)
{
    const double e = 1e-6;
    struct Case {
        const char *what;
        double gap;          // distance of A's start from B, in eps
        bool beside;         // beside B's end (outside its box), else above the apex
        bool found;
    };
    const Case cases[] = {
        {"beside the end, 0.5 eps", 0.5, true, true},
        {"beside the end, 0.99 eps", 0.99, true, true},
        {"beside the end, 2 eps", 2.0, true, false},
        {"above the apex, 0.5 eps", 0.5, false, true},
        {"above the apex, 0.99 eps", 0.99, false, true},
        {"above the apex, 3 eps", 3.0, false, false},
        {"beside the end, 50 eps", 50.0, true, false},
        {"above the apex, 50 eps", 50.0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            const double g = c.gap * e;
            // B's apex is (1.5, 0.75) at t = 0.5; its end (3, 0) at t = 1.
            const Pts pa = c.beside ? Pts{{3 + g, 0}, {4, -1}, {5, -1}, {6, 0}}
                                    : Pts{{1.5, 0.75 + g}, {1.5, 2}, {2, 3}, {3, 3}};
            const double t_expect = c.beside ? 1.0 : 0.5;
            Pair p(2, bezier(2, pa), bezier(2, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}), e);
            int err = -1;
            p.run(&err);
            EXPECT_EQ(err, 0);
            bool hit = false;
            for (const auto &x : p.records())
                if (std::fabs(x.s) < 1e-9 && std::fabs(x.t - t_expect) < 1e-3) {
                    hit = true;
                    EXPECT_NEAR(x.dist, g, 1e-9);
                }
            EXPECT_EQ(hit, c.found);
            p.check_records();
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

// ------------------------------------------------------------ span types

TEST(SpanPairSpec, SpanTypes)
{
    KsCountingMemory mem;
    ks_spline *line = bezier(2, {{0, 0}, {1, 0}});
    ks_spline *wline = bezier(2, {{0, 0}, {1, 0}}, 0, 1, {1, 2});
    ks_spline *arc = bezier(2, {{1, 0}, {1, 1}, {0, 1}}, 0, 1, {1, r2, 1}, KS_CIRCLE);
    ks_spline *cub = bezier(2, {{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    int a = -1, b = -1;
    EXPECT_EQ(ks_q_Bez_Bez_spec(line, cub, &a, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, KS_BEZIER);
    EXPECT_EQ(ks_q_Bez_Bez_spec(cub, arc, &a, &b), 1);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(ks_q_Bez_Bez_spec(wline, cub, &a, &b), 0);
    EXPECT_NE(a, 1);
    EXPECT_EQ(ks_q_Bez_Bez_spec(cub, cub, &a, &b), 0);
    // Neither closed form takes a pair without a line or an arc, nor
    // spans of different dimensions.
    ks_ccxd_eps *ring = reinterpret_cast<ks_ccxd_eps *>(1);
    int ef = -1;
    EXPECT_EQ(ks_x_Bez_Bez_spec_eps_noend(cub, cub, KS_BEZIER, KS_BEZIER, 1e-6, &ring, &ef), 0);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(ef, 0);
    ks_spline *l3 = bezier(3, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(ks_x_Bez_line_eps_noend(cub, l3, nullptr, 0), 1);
    ks_db_bs(&line);
    ks_db_bs(&wline);
    ks_db_bs(&arc);
    ks_db_bs(&cub);
    ks_db_bs(&l3);
    EXPECT_EQ(mem.live(), 0u);
}

// ----------------------------------------------- random pairs, brute force

// Transversal crossings of two plane spans over [0, 1] by a dense grid of
// segment crossings refined by Newton's method on A(s) = B(t).
std::vector<std::pair<double, double>> brute_crossings(const ks_spline *A, const ks_spline *B)
{
    const int n = 400;
    std::vector<std::vector<double>> PA, PB;
    for (int i = 0; i <= n; ++i) {
        PA.push_back(at(A, double(i) / n));
        PB.push_back(at(B, double(i) / n));
    }
    std::vector<std::pair<double, double>> out;
    auto d1 = [](const ks_spline *S, double x, int k) {
        const double h = 1e-7;
        return (at(S, std::min(1.0, x + h))[static_cast<size_t>(k)] -
                at(S, std::max(0.0, x - h))[static_cast<size_t>(k)]) /
               (std::min(1.0, x + h) - std::max(0.0, x - h));
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double *a0 = PA[i].data(), *a1 = PA[i + 1].data();
            const double *b0 = PB[j].data(), *b1 = PB[j + 1].data();
            const double ux = a1[0] - a0[0], uy = a1[1] - a0[1];
            const double vx = b1[0] - b0[0], vy = b1[1] - b0[1];
            const double den = ux * vy - uy * vx;
            if (std::fabs(den) < 1e-14)
                continue;
            const double wx = b0[0] - a0[0], wy = b0[1] - a0[1];
            const double p = (wx * vy - wy * vx) / den, q = (wx * uy - wy * ux) / den;
            if (p < 0 || p >= 1 || q < 0 || q >= 1)
                continue;
            double s = (i + p) / n, t = (j + q) / n;
            for (int it = 0; it < 30; ++it) {
                const auto Pa = at(A, s), Pb = at(B, t);
                const double ax = d1(A, s, 0), ay = d1(A, s, 1);
                const double bx = d1(B, t, 0), by = d1(B, t, 1);
                const double fx = Pa[0] - Pb[0], fy = Pa[1] - Pb[1];
                const double dd = -ax * by + ay * bx;
                if (std::fabs(dd) < 1e-14)
                    break;
                s -= (fx * -by - fy * -bx) / dd;
                t -= (ax * fy - ay * fx) / dd;
            }
            // Transversal and well inside both spans.
            const double ax = d1(A, s, 0), ay = d1(A, s, 1), bx = d1(B, t, 0), by = d1(B, t, 1);
            const double sn = std::fabs(ax * by - ay * bx) /
                              (std::hypot(ax, ay) * std::hypot(bx, by));
            if (s > 1e-3 && s < 1 - 1e-3 && t > 1e-3 && t < 1 - 1e-3 && sn > 0.05 &&
                dist(at(A, s), at(B, t)) < 1e-12) {
                bool dup = false;
                for (const auto &o : out)
                    dup = dup || (std::fabs(o.first - s) < 1e-7 && std::fabs(o.second - t) < 1e-7);
                if (!dup)
                    out.push_back({s, t});
            }
        }
    return out;
}

TEST(SpanPairRandom, CrossingsAgainstDenseSampling)
{
    std::mt19937 rng(36112);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int found_total = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int mA = 2 + trial % 2, mB = 2 + (trial / 2) % 2;
        Pts PA, PB;
        for (int i = 0; i <= mA; ++i)
            PA.push_back({double(i) / mA * 2 - 1 + 0.3 * U(rng), U(rng)});
        for (int i = 0; i <= mB; ++i)
            PB.push_back({0.6 * U(rng), double(i) / mB * 2 - 1 + 0.3 * U(rng)});
        ks_spline *A = bezier(2, PA), *B = bezier(2, PB);
        const auto truth = brute_crossings(A, B);
        Pair p(2, A, B);
        int err = -1;
        p.run(&err);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        for (const auto &c : truth) {
            bool hit = false;
            for (const auto &x : r)
                hit = hit || (std::fabs(x.s - c.first) < 1e-9 && std::fabs(x.t - c.second) < 1e-9);
            EXPECT_TRUE(hit) << "trial " << trial << " s " << c.first << " t " << c.second;
            ++found_total;
        }
        p.check_records();
    }
    EXPECT_GT(found_total, 5);
}

// --------------------------------------------------- refused allocations

struct AllocCase {
    const char *name;
    int dim;
    Pts A, B;
    std::vector<double> wA;
    int ctypeA;
};

TEST(SpanPairMemory, EachRefusedAllocationIsReportedOrHarmless)
{
    const double c = std::sqrt(2.0);
    const AllocCase cases[] = {
        {"segments", 2, {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {}, KS_BEZIER},
        {"reversed", 2, {{0, 0}, {1, 2}, {2, -1}, {3, 0.5}}, {{3, 0.5}, {2, -1}, {1, 2}, {0, 0}}, {}, KS_BEZIER},
        {"shared end", 2, {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {}, KS_BEZIER},
        {"line/cubic", 2, {{-2, 0.25}, {3, 0.25}}, {{0, 0}, {-1, 1}, {2, 1}, {1, 0}}, {}, KS_BEZIER},
        {"arc/cubic", 2, {{1, 0}, {1, 1}, {0, 1}},
         {{c - 0.1, 0.1}, {c - 0.5, 0.5}, {c - 0.9, 0.9}, {c - 1.3, 1.3}}, {1, r2, 1}, KS_CIRCLE},
        {"tangent cubics", 2, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, {{0, 1.5}, {1, 0.5}, {2, 0.5}, {3, 1.5}}, {}, KS_BEZIER},
        {"crossing cubics", 3, {{0, 0, 0}, {1, 2, 0.5}, {2, -2, -0.5}, {3, 0, 0}},
         {{0, -1, 0}, {1, 1.0 / 3, 0}, {2, 1.0 / 3, 0}, {3, -1, 0}}, {}, KS_BEZIER},
    };
    for (const auto &cs : cases) {
        auto make = [&](Pair **pp) {
            *pp = new Pair(cs.dim, bezier(cs.dim, cs.A, 0, 1, cs.wA, cs.ctypeA), bezier(cs.dim, cs.B));
        };
        std::vector<Rec> ref;
        {
            Pair *p;
            make(&p);
            int err = -1;
            p->run(&err);
            ASSERT_EQ(err, 0) << cs.name;
            ref = p->records();
            delete p;
        }
        ASSERT_FALSE(ref.empty()) << cs.name;
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            Pair *p;
            make(&p);
            mem.fail_once(k);
            int err = 0;
            p->run(&err);
            const long refused = mem.refusals();
            if (err == 0) {
                // A refusal the work could do without changes nothing.
                const auto r = p->records();
                EXPECT_EQ(r.size(), ref.size()) << cs.name << " k " << k;
                for (size_t i = 0; i < r.size() && i < ref.size(); ++i) {
                    EXPECT_NEAR(r[i].s, ref[i].s, 1e-9) << cs.name << " k " << k;
                    EXPECT_NEAR(r[i].t, ref[i].t, 1e-9) << cs.name << " k " << k;
                    EXPECT_EQ(r[i].from, ref[i].from) << cs.name << " k " << k;
                    EXPECT_EQ(r[i].to, ref[i].to) << cs.name << " k " << k;
                }
            }
            delete p; // frees the ring, the forms and any tree
            EXPECT_EQ(mem.live(), 0u) << cs.name << " k " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << cs.name;
            if (refused == 0)
                break;
        }
    }
}

} // namespace
