// The closest point on splines and curves takes shortcuts on common shapes:
// fixed-length loops for cubic and linear 3-D and rational quadratic 3-D
// spans, kept spline boxes read in place, the full sort of a curve's
// splines only when the least bound does not decide, and a one-span table
// that is no nearer than the distance already reached answering without
// the uncached search.
// Each must give the same bits as the general road, which these tests run
// beside it: the general loops (ks__cls_fixed_shapes off), the search with
// no kept tables, and a curve search written out here from the public box,
// sort and spline functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "numerics/sorting.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/model/temp_pools.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/closest_point_internal.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/curve_closest/spline_closest_point.h"
#include "spline_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Sets the fixed-shape loops for the life of the guard.
struct FixedShapes {
    int before;
    explicit FixedShapes(bool on) : before(ks__cls_fixed_shapes(on ? 1 : 0)) {}
    ~FixedShapes() { ks__cls_fixed_shapes(before); }
};

// One answer of ks_cls_bs and what it leaves behind.
struct Hit {
    int found = -1;
    int err = -1;
    double t = -7.0;
    double d2 = -2.0;
    const ks_cnode *node = nullptr;
};

Hit ask_bs(ks_spline *bs, const double *P, double d2)
{
    Hit h;
    h.d2 = d2;
    h.err = 5;
    h.found = ks_cls_bs(bs, ks__cls_point_cand, nullptr, P, &h.d2, &h.t, &h.err);
    h.node = bs->node;
    return h;
}

void expect_same(const Hit &a, const Hit &b, const std::string &what)
{
    EXPECT_EQ(a.found, b.found) << what;
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_TRUE(same_bits(a.t, b.t)) << what << ": t " << a.t << " vs " << b.t;
    EXPECT_TRUE(same_bits(a.d2, b.d2)) << what << ": d2 " << a.d2 << " vs " << b.d2;
    EXPECT_EQ(a.node, b.node) << what;
}

// A rational quadratic arc of the circle of centre Z and radius r in the
// plane of the unit vectors U, V, from angle a0 to a1 (less than pi apart):
// end points of weight 1 and the corner of weight cos h, h half the sweep.
void push_arc(std::vector<double> &pts, const double *Z, const double *U, const double *V,
              double r, double a0, double a1, int rat, bool first)
{
    const double h = 0.5 * (a1 - a0), mid = 0.5 * (a0 + a1);
    auto push = [&](double a, double s, double w) {
        double X[3];
        for (int e = 0; e < 3; ++e)
            X[e] = Z[e] + s * r * (std::cos(a) * U[e] + std::sin(a) * V[e]);
        push_point(pts, {X[0], X[1], X[2]}, w, rat);
    };
    if (first)
        push(a0, 1.0, 1.0);
    push(mid, 1.0 / std::cos(h), std::cos(h));
    push(a1, 1.0, 1.0);
}

struct Circle {
    double Z[3], U[3], V[3], r;
};

const Circle kUnit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0};
// Centre off the origin, in a tilted plane.
const Circle kTilted{{1.0, -2.0, 0.5},
                     {0.70710678118654752, -0.70710678118654752, 0.0},
                     {0.40824829046386302, 0.40824829046386302, -0.81649658092772603},
                     3.0};

// The arc of c from a0 to a1 in `spans` equal rational quadratic spans of
// one spline (double interior knots).
ks_spline *circle_arc(const Circle &c, double a0, double a1, int spans, int rat)
{
    std::vector<double> pts, knots{0.0, 0.0};
    for (int i = 0; i < spans; ++i) {
        push_arc(pts, c.Z, c.U, c.V, c.r, a0 + (a1 - a0) * i / spans,
                 a0 + (a1 - a0) * (i + 1) / spans, rat, i == 0);
        knots.push_back(i + 1.0);
        knots.push_back(i + 1.0);
    }
    return make_spline(3, 2, rat, spans > 1 && std::fabs(a1 - a0 - 2 * M_PI) < 1e-12 ? 1 : 0,
                       knots, pts);
}

// The squared distance from P to the whole circle c: the in-plane offset
// from the circle and the height over its plane.
double circle_d2(const Circle &c, const double *P)
{
    double D[3], u = 0.0, v = 0.0;
    for (int e = 0; e < 3; ++e)
        D[e] = P[e] - c.Z[e];
    for (int e = 0; e < 3; ++e) {
        u += D[e] * c.U[e];
        v += D[e] * c.V[e];
    }
    const double rho = std::hypot(u, v);
    const double h2 = D[0] * D[0] + D[1] * D[1] + D[2] * D[2] - rho * rho;
    return (rho - c.r) * (rho - c.r) + (h2 > 0.0 ? h2 : 0.0);
}

// A point at angle a of c, lifted by `lift` along the plane normal and
// pushed out by `out` along the radius.
std::vector<double> circle_point(const Circle &c, double a, double out, double lift)
{
    const double N[3] = {c.U[1] * c.V[2] - c.U[2] * c.V[1], c.U[2] * c.V[0] - c.U[0] * c.V[2],
                         c.U[0] * c.V[1] - c.U[1] * c.V[0]};
    std::vector<double> P(3);
    for (int e = 0; e < 3; ++e)
        P[e] = c.Z[e] + (c.r + out) * (std::cos(a) * c.U[e] + std::sin(a) * c.V[e]) + lift * N[e];
    return P;
}

// A random spline of degree m and dimension dim with 1 to 6 spans: clamped
// open (form 0), closed (1) or periodic (2), rational in storage form rat
// (0, 1, -1).
ks_spline *random_shape(std::mt19937 &rng, int dim, int m, int rat, int form)
{
    return random_form_spline(rng, dim, m, rat, form, 6);
}

// Query points for bs: its ends, every distinct knot (span junctions) and
// random points of the curve, each as is, a hair off and well off; far
// points; and a point with a NaN coordinate.
std::vector<std::vector<double>> queries(std::mt19937 &rng, ks_spline *bs)
{
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<double> ts = distinct_domain_knots(bs);
    const double a = *bs->node0->t, b = *bs->noden->t;
    for (int i = 0; i < 4; ++i)
        ts.push_back(a + (b - a) * U(rng));
    std::vector<std::vector<double>> out;
    for (double t : ts) {
        std::vector<double> X(3, 0.0);
        EXPECT_GE(ks_eval1_0(t, bs, X.data()), 0);
        out.push_back(X);
        for (double off : {1e-9, 0.3}) {
            std::vector<double> Y = X;
            for (int e = 0; e < bs->dim; ++e)
                Y[e] += off * (U(rng) - 0.5);
            out.push_back(Y);
        }
    }
    for (double far : {40.0, 1e6}) {
        std::vector<double> Y(3, 0.0);
        for (int e = 0; e < bs->dim; ++e)
            Y[e] = far * (U(rng) - 0.5);
        out.push_back(Y);
    }
    std::vector<double> Y = out.front();
    Y[static_cast<size_t>(bs->dim - 1)] = kNaN;
    out.push_back(Y);
    return out;
}

// ks_cls_bs on bs at P from the distance start, three times from no kept
// table (the uncached search, then a table built, then reused), with the
// general loops and with the fixed ones: each query must give the same bits
// on both, including the span cursor it leaves on the spline.
void check_fixed_loops(ks_spline *bs, const double *P, double start, const std::string &what)
{
    ks_cnode *cursor = bs->node;
    Hit general[3];
    for (bool fixed : {false, true}) {
        FixedShapes set(fixed);
        ks__cls_span_table_clear();
        bs->node = cursor;
        static const char *const kRoad[3] = {" uncached", " built", " reused"};
        for (int i = 0; i < 3; ++i) {
            const Hit h = ask_bs(bs, P, start);
            if (!fixed)
                general[i] = h;
            else
                expect_same(h, general[i], what + kRoad[i]);
        }
    }
    bs->node = cursor;
}

// check_fixed_loops from no distance known and from distances about the
// answer: equal, a step nearer and farther, zero and a quarter.
void check_all_roads(ks_spline *bs, const double *P, const std::string &what)
{
    check_fixed_loops(bs, P, -2.0, what + " from no distance");
    ks__cls_span_table_clear();
    const Hit h = ask_bs(bs, P, -2.0);
    if (h.found != 1 || !std::isfinite(h.d2))
        return;
    for (double start : {h.d2, std::nextafter(h.d2, 0.0), std::nextafter(h.d2, 1e300), 0.0,
                         0.25 * h.d2})
        check_fixed_loops(bs, P, start, what + " from d2 " + std::to_string(start));
}

// A one-span spline asked with a distance no larger than its nearest
// point's: nothing is found, and the distance and the parameter stay as
// they were.  The kept table answers that as the uncached search does,
// which also leaves the span cursor on the span it examined: from a cursor
// on that span and from one on the domain's last node.
void check_nothing_nearer(ks_spline *bs, const double *P, const std::string &what)
{
    ks__cls_span_table_clear();
    const Hit h = ask_bs(bs, P, -2.0);
    ASSERT_EQ(h.found, 1) << what;
    ASSERT_TRUE(std::isfinite(h.d2)) << what;
    ks_cnode *const cursors[2] = {bs->node, bs->noden};
    for (ks_cnode *cursor : cursors)
        for (double start : {h.d2, std::nextafter(h.d2, 0.0), 0.5 * h.d2}) {
            const std::string tag = what + " from d2 " + std::to_string(start) +
                                    (cursor == bs->noden ? " last node" : " span node");
            ks__cls_span_table_clear();
            bs->node = cursor;
            const Hit fresh = ask_bs(bs, P, start);
            EXPECT_EQ(fresh.found, 0) << tag;
            EXPECT_EQ(fresh.err, 0) << tag;
            EXPECT_TRUE(same_bits(fresh.d2, start)) << tag;
            EXPECT_TRUE(same_bits(fresh.t, -7.0)) << tag;
            // The table is built on the second query and reused after.
            for (int i = 0; i < 3; ++i) {
                bs->node = cursor;
                expect_same(ask_bs(bs, P, start), fresh, tag + " kept " + std::to_string(i));
            }
        }
    bs->node = cursors[0];
}

} // namespace

TEST(ClosestPointRoads, RationalQuadraticArcsAnswerAsTheGeneralLoopsAndTheCircle)
{
    std::mt19937 rng(4242);
    struct Arc {
        const char *name;
        const Circle *c;
        double a0, a1;
        int spans;
    };
    const Arc arcs[] = {
        {"quarter", &kUnit, 0.0, M_PI / 2, 1},
        {"third tilted", &kTilted, 0.3, 0.3 + 2 * M_PI / 3, 1},
        {"half in two spans", &kUnit, -M_PI / 2, M_PI / 2, 2},
        {"full circle in four spans", &kUnit, 0.0, 2 * M_PI, 4},
        {"full tilted circle in three spans", &kTilted, 1.0, 1.0 + 2 * M_PI, 3},
    };
    for (const Arc &arc : arcs)
        for (int rat : {1, -1}) {
            ks_spline *bs = circle_arc(*arc.c, arc.a0, arc.a1, arc.spans, rat);
            ASSERT_NE(bs, nullptr) << arc.name;
            const std::string name = std::string(arc.name) + " rat " + std::to_string(rat);
            std::vector<std::vector<double>> Ps = queries(rng, bs);
            // Points whose foot lies inside the arc, where the circle itself
            // gives the distance; the centre, where every point is a foot.
            std::vector<std::vector<double>> inside;
            for (double f : {0.0, 0.25, 0.5, 0.999}) {
                const double a = arc.a0 + (arc.a1 - arc.a0) * f;
                for (double out : {0.0, 0.5, -0.4})
                    for (double lift : {0.0, 0.7})
                        inside.push_back(circle_point(*arc.c, a, out, lift));
            }
            Ps.insert(Ps.end(), inside.begin(), inside.end());
            Ps.push_back(std::vector<double>(arc.c->Z, arc.c->Z + 3));
            for (size_t q = 0; q < Ps.size(); ++q) {
                check_all_roads(bs, Ps[q].data(), name + " query " + std::to_string(q));
                if (arc.spans == 1 && std::isfinite(Ps[q][0]) && std::isfinite(Ps[q][1]) &&
                    std::isfinite(Ps[q][2]))
                    check_nothing_nearer(bs, Ps[q].data(), name + " query " + std::to_string(q));
            }
            for (const std::vector<double> &P : inside) {
                ks__cls_span_table_clear();
                const Hit h = ask_bs(bs, P.data(), -2.0);
                ASSERT_EQ(h.found, 1) << name;
                const double truth = circle_d2(*arc.c, P.data());
                EXPECT_NEAR(h.d2, truth, 1e-12 * (1.0 + truth)) << name;
                double X[3];
                ASSERT_GE(ks_eval1_0(h.t, bs, X), 0);
                const double d2 = (X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]) +
                                  (X[2] - P[2]) * (X[2] - P[2]);
                EXPECT_NEAR(d2, truth, 1e-12 * (1.0 + truth)) << name;
            }
            // A NaN point: every road answers alike.
            const double bad[3] = {0.5, kNaN, 0.0};
            check_all_roads(bs, bad, name + " NaN");
            ks_db_bs(&bs);
        }
}

TEST(ClosestPointRoads, SplinesOfEveryDegreeAndFormAnswerAsTheGeneralLoops)
{
    std::mt19937 rng(90210);
    for (int dim : {2, 3})
        for (int m = 1; m <= 5; ++m)
            for (int rat : {0, 1, -1})
                for (int form : {0, 1, 2}) {
                    if (form == 2 && m == 1)
                        continue;
                    ks_spline *bs = random_shape(rng, dim, m, rat, form);
                    ASSERT_NE(bs, nullptr);
                    const std::string name = "dim " + std::to_string(dim) + " degree " +
                                             std::to_string(m) + " rat " + std::to_string(rat) +
                                             " form " + std::to_string(form);
                    const std::vector<std::vector<double>> Ps = queries(rng, bs);
                    const bool one_span = distinct_domain_knots(bs).size() == 2;
                    for (size_t q = 0; q < Ps.size(); ++q) {
                        const std::string tag = name + " query " + std::to_string(q);
                        check_all_roads(bs, Ps[q].data(), tag);
                        if (one_span && q + 1 < Ps.size())
                            check_nothing_nearer(bs, Ps[q].data(), tag);
                    }
                    ks_db_bs(&bs);
                }
}

// A one-span straight 3-D segment from A to B over [t0, t1].
ks_spline *segment(const double *A, const double *B, double t0, double t1)
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    std::memcpy(bs->node0->Pw, A, 3 * sizeof(double));
    std::memcpy(bs->noden->Pw, B, 3 * sizeof(double));
    return bs;
}

// Straight segments, the edges of a linear fit: every road answers as the
// general loops, and the answer is the exact foot on the segment (the
// projection clamped to its ends), for points along it, off its interior,
// beyond either end, at its ends, far away; a segment of zero length and
// one of a hair's length.
TEST(ClosestPointRoads, StraightSegmentsAnswerAsTheGeneralLoopsAndTheExactFoot)
{
    std::mt19937 rng(1717);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    struct Case {
        const char *name;
        double len; // 0: random end points
    };
    const Case cases[] = {{"random", 0.0}, {"unit", 1.0}, {"hair", 1e-9}, {"point", -1.0}};
    for (const Case &c : cases)
        for (int trial = 0; trial < 6; ++trial) {
            double A[3], B[3], D[3];
            for (int e = 0; e < 3; ++e) {
                A[e] = 3.0 * U(rng);
                D[e] = U(rng);
            }
            const double dn = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
            for (int e = 0; e < 3; ++e)
                B[e] = c.len == 0.0    ? 3.0 * U(rng)
                       : c.len < 0.0 ? A[e]
                                     : A[e] + c.len * D[e] / dn;
            const double t0 = 2.0 * U(rng), t1 = t0 + 0.5 + std::fabs(U(rng));
            ks_spline *bs = segment(A, B, t0, t1);
            ASSERT_NE(bs, nullptr);
            const std::string name = std::string(c.name) + " " + std::to_string(trial);
            // Points at fractions f along AB (before, at and beyond the
            // ends), pushed off by random offsets of three sizes.
            std::vector<std::vector<double>> Ps;
            for (double f : {-0.5, 0.0, 1e-12, 0.3, 0.5, 0.999, 1.0, 1.7})
                for (double off : {0.0, 1e-9, 0.4}) {
                    std::vector<double> P(3);
                    for (int e = 0; e < 3; ++e)
                        P[e] = A[e] + f * (B[e] - A[e]) + off * U(rng);
                    Ps.push_back(P);
                }
            Ps.push_back({1e6 * U(rng), 1e6 * U(rng), 1e6 * U(rng)});
            for (size_t q = 0; q < Ps.size(); ++q) {
                const double *P = Ps[q].data();
                const std::string tag = name + " query " + std::to_string(q);
                check_all_roads(bs, P, tag);
                check_nothing_nearer(bs, P, tag);
                ks__cls_span_table_clear();
                const Hit h = ask_bs(bs, P, -2.0);
                ASSERT_EQ(h.found, 1) << tag;
                // The exact foot, clamped to the segment.
                double AB2 = 0.0, APAB = 0.0;
                for (int e = 0; e < 3; ++e) {
                    AB2 += (B[e] - A[e]) * (B[e] - A[e]);
                    APAB += (P[e] - A[e]) * (B[e] - A[e]);
                }
                const double f = AB2 > 0.0 ? std::min(1.0, std::max(0.0, APAB / AB2)) : 0.0;
                double truth = 0.0, scale = 1.0;
                for (int e = 0; e < 3; ++e) {
                    const double d = A[e] + f * (B[e] - A[e]) - P[e];
                    truth += d * d;
                    scale += P[e] * P[e] + A[e] * A[e];
                }
                EXPECT_NEAR(h.d2, truth, 1e-13 * scale) << tag;
                EXPECT_GE(h.t, t0) << tag;
                EXPECT_LE(h.t, t1) << tag;
                double X[3];
                ASSERT_GE(ks_eval1_0(h.t, bs, X), 0);
                double d2 = 0.0;
                for (int e = 0; e < 3; ++e)
                    d2 += (X[e] - P[e]) * (X[e] - P[e]);
                EXPECT_NEAR(d2, truth, 1e-13 * scale) << tag;
                // A clear interior foot is found where it lies.
                if (AB2 > 1e-6 && f > 1e-6 && f < 1.0 - 1e-6) {
                    EXPECT_NEAR(h.t, t0 + f * (t1 - t0), 1e-9 * (t1 - t0)) << tag;
                }
            }
            const double bad[3] = {A[0], kNaN, A[2]};
            check_all_roads(bs, bad, name + " NaN");
            ks_db_bs(&bs);
        }
}

// The one-span road on bs, read once, against ks_cls_bs from no kept
// table (uncached, built, reused) at every query point: the same parameter
// bits and the same span cursor left on the spline, from a cursor left
// elsewhere; at a point that is not finite it answers nothing and writes
// nothing.
void check_one_span_road(ks_spline *bs, const std::vector<std::vector<double>> &Ps,
                         const std::string &name)
{
    ks__cls_one_span S;
    ASSERT_EQ(ks__cls_one_span_read(bs, &S), 1) << name;
    for (size_t q = 0; q < Ps.size(); ++q) {
        const double *P = Ps[q].data();
        const std::string tag = name + " query " + std::to_string(q);
        const bool finite = std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
        ks__cls_span_table_clear();
        for (int i = 0; i < 3; ++i) {
            bs->node = bs->noden;
            const Hit h = ask_bs(bs, P, -2.0);
            bs->node = bs->noden;
            double t = -7.0;
            const int r = ks__cls_one_span_point(&S, bs, P, &t);
            if (!finite) {
                EXPECT_EQ(r, 0) << tag;
                EXPECT_TRUE(same_bits(t, -7.0)) << tag;
                EXPECT_EQ(bs->node, bs->noden) << tag;
                continue;
            }
            ASSERT_EQ(h.found, 1) << tag;
            EXPECT_EQ(r, 1) << tag;
            EXPECT_TRUE(same_bits(t, h.t)) << tag << ": " << t << " vs " << h.t;
            EXPECT_EQ(bs->node, h.node) << tag;
        }
    }
}

// Points about a one-span spline: queries() and, for a cubic road, points
// on a grid of parameters pushed off along random directions by sizes from
// a hair to far, where the distance has several local minima or none.
std::vector<std::vector<double>> road_points(std::mt19937 &rng, ks_spline *bs)
{
    std::vector<std::vector<double>> Ps = queries(rng, bs);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    const double a = *bs->node0->t, b = *bs->noden->t;
    for (int i = 0; i <= 8; ++i)
        for (double off : {1e-12, 1e-3, 0.2, 3.0}) {
            std::vector<double> X(3, 0.0);
            EXPECT_GE(ks_eval1_0(a + (b - a) * i / 8.0, bs, X.data()), 0);
            for (int e = 0; e < 3; ++e)
                X[static_cast<size_t>(e)] += off * U(rng);
            Ps.push_back(X);
        }
    return Ps;
}

// A one-span Bezier record of the temporary pool (as fits use for their
// work curves) of degree m over [a, b] through random points.
ks_spline *pooled_bezier(std::mt19937 &rng, int m, double a, double b)
{
    std::uniform_real_distribution<double> U(-2.0, 2.0);
    ks_spline *bs = ks_Bez_get(m, 0, 0, 3);
    if (!bs)
        return nullptr;
    *bs->node0->t = a;
    *bs->noden->t = b;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        for (int e = 0; e < 3; ++e)
            c->Pw[e] = U(rng);
    return bs;
}

// The one-span road: polynomial 3-D splines of one span, degrees 1 to 5,
// built and taken from the temporary pool, answer as ks_cls_bs bit for
// bit; splines it does not serve (rational, 2-D, several spans, degree 6,
// a point that is not finite) are declined, and a reading answers only
// for the spline it was read from.
TEST(ClosestPointRoads, OneSpanRoadAnswersAsTheSplineSearch)
{
    std::mt19937 rng(2718);
    for (int m = 1; m <= 5; ++m)
        for (int trial = 0; trial < 3; ++trial) {
            const std::string deg = "degree " + std::to_string(m) + " trial " +
                                    std::to_string(trial);
            ks_spline *bs = random_shape(rng, 3, m, 0, 0);
            ASSERT_NE(bs, nullptr);
            // random_shape gives 1 to 6 spans: rebuild until one.
            while (distinct_domain_knots(bs).size() != 2) {
                ks_db_bs(&bs);
                bs = random_form_spline(rng, 3, m, 0, 0, 1);
                ASSERT_NE(bs, nullptr);
            }
            check_one_span_road(bs, road_points(rng, bs), "built " + deg);
            ks_db_bs(&bs);
            ks_spline *bz = pooled_bezier(rng, m, -0.5 + trial, 1.25 + 2 * trial);
            ASSERT_NE(bz, nullptr);
            check_one_span_road(bz, road_points(rng, bz), "pooled " + deg);
            // Edited and read again, it answers for its new points.
            bz->node0->next->Pw[1] += 0.75;
            ks_boxdel(bz);
            check_one_span_road(bz, road_points(rng, bz), "edited " + deg);
            ks_Bez_ret(&bz);
        }
    // Declined.
    struct Decline {
        const char *name;
        int dim, m, rat;
        bool several, not_finite;
    };
    const Decline declines[] = {
        {"rational", 3, 3, 1, false, false},  {"rational stored", 3, 2, -1, false, false},
        {"2-D", 2, 3, 0, false, false},       {"several spans", 3, 3, 0, true, false},
        {"degree 6", 3, 6, 0, false, false},  {"infinite point", 3, 3, 0, false, true},
    };
    for (const Decline &d : declines) {
        ks_spline *bs = random_form_spline(rng, d.dim, d.m, d.rat, 0, d.several ? 6 : 1);
        ASSERT_NE(bs, nullptr) << d.name;
        while (d.several && distinct_domain_knots(bs).size() < 3) {
            ks_db_bs(&bs);
            bs = random_form_spline(rng, d.dim, d.m, d.rat, 0, 6);
            ASSERT_NE(bs, nullptr) << d.name;
        }
        if (d.not_finite)
            bs->node0->next->Pw[2] = HUGE_VAL;
        ks__cls_one_span S;
        S.bs = bs;
        EXPECT_EQ(ks__cls_one_span_read(bs, &S), 0) << d.name;
        EXPECT_EQ(S.bs, nullptr) << d.name;
        const double P[3] = {0.1, 0.2, 0.3};
        double t = -7.0;
        EXPECT_EQ(ks__cls_one_span_point(&S, bs, P, &t), 0) << d.name;
        EXPECT_TRUE(same_bits(t, -7.0)) << d.name;
        ks_db_bs(&bs);
    }
    // A reading answers for its own spline only.
    ks_spline *a = pooled_bezier(rng, 3, 0.0, 1.0), *b = pooled_bezier(rng, 3, 0.0, 1.0);
    ASSERT_TRUE(a && b);
    ks__cls_one_span S;
    ASSERT_EQ(ks__cls_one_span_read(a, &S), 1);
    const double P[3] = {0.1, 0.2, 0.3};
    double t = -7.0;
    EXPECT_EQ(ks__cls_one_span_point(&S, b, P, &t), 0);
    EXPECT_TRUE(same_bits(t, -7.0));
    ks_Bez_ret(&a);
    ks_Bez_ret(&b);
}

namespace {

// The curve search as the splines' boxes, their distances and one full
// sort order it: every spline in ascending bound order until a bound lies
// beyond the distance reached.
int sorted_search(ks_curve *crv, const double *P, double *d2, double *t, int *err)
{
    *err = 0;
    std::vector<ks_spline *> splines;
    std::vector<double> bound;
    for (ks_spline *bs = crv->bs0; bs && static_cast<int>(splines.size()) < crv->nbs;
         bs = bs->next) {
        splines.push_back(bs);
        ks_mmbox *box = ks_box(bs);
        bound.push_back(box ? ks_box_Vld2(box, P, bs->dim) : 0.0);
    }
    const int k = static_cast<int>(splines.size());
    std::vector<int> idx(static_cast<size_t>(k) + 1);
    ks_heap_sort_dk(bound.data(), idx.data(), k);
    ks_spline *winner = nullptr;
    for (int i = 0; i < k; ++i) {
        const int j = idx[i];
        if (*d2 > -1.0 && bound[j] > *d2)
            break;
        int e = 0;
        if (ks_cls_bs(splines[j], ks__cls_point_cand, nullptr, P, d2, t, &e))
            winner = splines[j];
        if (e)
            *err = 1;
    }
    if (!winner)
        return 0;
    crv->bs = winner;
    return 1;
}

struct CurveHit {
    int found = -1, err = -1;
    double t = -7.0, d2 = -2.0;
    ks_spline *winner = nullptr;
    std::vector<const ks_cnode *> nodes;
};

// One search on crv at P from the distance d2, tables kept from before.
template <class Search>
CurveHit ask_crv(ks_curve *crv, const double *P, double d2, Search search)
{
    CurveHit h;
    h.d2 = d2;
    crv->bs = nullptr;
    h.found = search(crv, P, &h.d2, &h.t, &h.err);
    h.winner = crv->bs;
    int n = 0;
    for (ks_spline *bs = crv->bs0; bs && n < crv->nbs; bs = bs->next, ++n)
        h.nodes.push_back(bs->node);
    return h;
}

void expect_same(const CurveHit &a, const CurveHit &b, const std::string &what)
{
    EXPECT_EQ(a.found, b.found) << what;
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_TRUE(same_bits(a.t, b.t)) << what << ": t " << a.t << " vs " << b.t;
    EXPECT_TRUE(same_bits(a.d2, b.d2)) << what << ": d2 " << a.d2 << " vs " << b.d2;
    EXPECT_EQ(a.winner, b.winner) << what;
    EXPECT_EQ(a.nodes, b.nodes) << what;
}

int library_search(ks_curve *crv, const double *P, double *d2, double *t, int *err)
{
    return ks_cls_crv(crv, ks__cls_point_cand, nullptr, P, d2, t, err);
}

// Resets every spline's span cursor to its first span, so that both
// searches start alike.
void rewind_cursors(ks_curve *crv)
{
    int n = 0;
    for (ks_spline *bs = crv->bs0; bs && n < crv->nbs; bs = bs->next, ++n)
        bs->node = bs->node0;
}

// Both searches on crv at P, from no distance and from distances about
// the answer, each three times in a row from no kept table and the same
// span cursors: the splines are asked in the same order, so the tables
// they keep evolve alike, and every answer must agree bit for bit.
void check_curve(ks_curve *crv, const double *P, const std::string &what)
{
    rewind_cursors(crv);
    ks__cls_span_table_clear();
    const CurveHit first = ask_crv(crv, P, -2.0, sorted_search);
    std::vector<double> starts{-2.0};
    if (first.found == 1 && std::isfinite(first.d2))
        starts.insert(starts.end(), {first.d2, std::nextafter(first.d2, 0.0),
                                     std::nextafter(first.d2, 1e300), 0.0, 4.0 * first.d2});
    for (double start : starts) {
        const std::string tag = what + " from d2 " + std::to_string(start);
        CurveHit ref[3];
        rewind_cursors(crv);
        ks__cls_span_table_clear();
        for (CurveHit &r : ref)
            r = ask_crv(crv, P, start, sorted_search);
        rewind_cursors(crv);
        ks__cls_span_table_clear();
        for (int i = 0; i < 3; ++i)
            expect_same(ask_crv(crv, P, start, library_search), ref[i],
                        tag + " query " + std::to_string(i));
    }
}

// A curve of the given splines, in order.
ks_curve *curve_of(const std::vector<ks_spline *> &parts)
{
    ks_curve *crv = ks_bld_crv(parts.front()->dim);
    for (ks_spline *s : parts)
        ks_crv_app_bs(crv, s);
    return crv;
}

} // namespace

TEST(ClosestPointRoads, CurveSearchAnswersAsTheFullySortedSearch)
{
    std::mt19937 rng(1729);
    struct Shape {
        const char *name;
        std::vector<ks_spline *> parts;
    };
    std::vector<Shape> shapes;
    // A circle of eight one-span arcs: junction points lie in two boxes
    // (equal bounds), the centre equally far from all.
    {
        Shape s{"circle of eight arcs", {}};
        for (int i = 0; i < 8; ++i)
            s.parts.push_back(circle_arc(kUnit, i * M_PI / 4, (i + 1) * M_PI / 4, 1, 1));
        shapes.push_back(s);
    }
    {
        Shape s{"tilted circle of three arcs in two spans each", {}};
        for (int i = 0; i < 3; ++i)
            s.parts.push_back(
                circle_arc(kTilted, i * 2 * M_PI / 3, (i + 1) * 2 * M_PI / 3, 2, -1));
        shapes.push_back(s);
    }
    // Random splines of one dimension, many degrees and forms.
    for (int dim : {2, 3})
        for (int count : {1, 2, 5, 12}) {
            Shape s{"random", {}};
            for (int i = 0; i < count; ++i) {
                const int m = 1 + static_cast<int>(rng() % 5);
                const int form = m == 1 ? 0 : static_cast<int>(rng() % 3);
                s.parts.push_back(random_shape(rng, dim, m, static_cast<int>(rng() % 3) - 1, form));
            }
            shapes.push_back(s);
        }
    for (Shape &shape : shapes) {
        ks_curve *crv = curve_of(shape.parts);
        ASSERT_NE(crv, nullptr);
        ASSERT_EQ(crv->nbs, static_cast<int>(shape.parts.size()));
        std::vector<std::vector<double>> Ps;
        for (ks_spline *bs : shape.parts) {
            const std::vector<std::vector<double>> more = queries(rng, bs);
            Ps.insert(Ps.end(), more.begin(), more.end());
        }
        Ps.push_back({0.0, 0.0, 0.0});
        const std::string name = std::string(shape.name) + " of " +
                                 std::to_string(shape.parts.size()) + " dim " +
                                 std::to_string(crv->dim);
        for (size_t q = 0; q < Ps.size(); ++q)
            check_curve(crv, Ps[q].data(), name + " query " + std::to_string(q));
        // Boxes made stale by an edit are formed again, on either search.
        for (ks_spline *bs : shape.parts)
            if (bs->box && bs->box->min && bs->box->max) {
                bs->box->min[0] = 1.0;
                bs->box->max[0] = -1.0;
            }
        check_curve(crv, Ps.front().data(), name + " stale boxes");
        ks_db_crv(&crv);
    }
}

TEST(ClosestPointRoads, TheCircleOfArcsAnswersItsExactDistance)
{
    // Independent truth for the curve search: the distance to the circle.
    std::vector<ks_spline *> parts;
    for (int i = 0; i < 4; ++i)
        parts.push_back(circle_arc(kTilted, 0.2 + i * M_PI / 2, 0.2 + (i + 1) * M_PI / 2, 1, 1));
    ks_curve *crv = curve_of(parts);
    ASSERT_NE(crv, nullptr);
    for (int i = 0; i < 24; ++i)
        for (double out : {0.0, 1e-7, 2.0, -1.5})
            for (double lift : {0.0, -0.9}) {
                // Every 15 degrees from the first junction: junctions too.
                const std::vector<double> P =
                    circle_point(kTilted, 0.2 + i * M_PI / 12, out, lift);
                double t = -7.0;
                int err = 5;
                ASSERT_EQ(ks_cls_pt_crv(crv, P.data(), &t, &err), 1);
                EXPECT_EQ(err, 0);
                double X[3];
                ASSERT_GE(ks_eval1_0(t, crv->bs, X), 0);
                const double d2 = (X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]) +
                                  (X[2] - P[2]) * (X[2] - P[2]);
                const double truth = circle_d2(kTilted, P.data());
                EXPECT_NEAR(d2, truth, 1e-12 * (1.0 + truth)) << i << " " << out << " " << lift;
            }
    const double bad[3] = {kNaN, 0.0, 0.0};
    check_curve(crv, bad, "NaN");
    ks_db_crv(&crv);
}

namespace {

// A box operation standing in for the spline class's, counting its calls.
int g_box_calls = 0;
ks_mmbox *(*g_own_box)(ks_ob *) = nullptr;

ks_mmbox *counting_box(ks_ob *ob)
{
    ++g_box_calls;
    return g_own_box(ob);
}

} // namespace

TEST(ClosestPointRoads, AReplacedBoxOperationIsAskedForEverySpline)
{
    std::vector<ks_spline *> parts;
    for (int i = 0; i < 6; ++i)
        parts.push_back(circle_arc(kUnit, i * M_PI / 3, (i + 1) * M_PI / 3, 1, 1));
    ks_curve *crv = curve_of(parts);
    ASSERT_NE(crv, nullptr);
    const double P[3] = {0.3, 0.2, 0.1};
    // Each spline's kept box, formed by the class's own operation.
    for (ks_spline *bs : parts)
        ASSERT_NE(ks_box(bs), nullptr);
    ks_class_record *rec = ks_get_class_record(KS_SPLINE_ID);
    ASSERT_NE(rec, nullptr);
    g_own_box = rec->box;
    rec->box = counting_box;
    g_box_calls = 0;
    rewind_cursors(crv);
    ks__cls_span_table_clear();
    const CurveHit ref = ask_crv(crv, P, -2.0, sorted_search);
    const int per_search = g_box_calls;
    g_box_calls = 0;
    rewind_cursors(crv);
    ks__cls_span_table_clear();
    const CurveHit h = ask_crv(crv, P, -2.0, library_search);
    const int library_calls = g_box_calls;
    rec->box = g_own_box;
    EXPECT_GE(per_search, 6);
    EXPECT_EQ(library_calls, per_search);
    expect_same(h, ref, "replaced box operation");
    ks_db_crv(&crv);
}

TEST(ClosestPointRoads, SplinesLeftWithoutABoxAreSearchedUnpruned)
{
    // Boxes refused for want of memory: every bound is 0 and both searches
    // visit every spline in the sort's order.
    std::mt19937 rng(55);
    std::vector<ks_spline *> parts;
    for (int i = 0; i < 5; ++i)
        parts.push_back(random_shape(rng, 3, 2 + i % 3, i % 2, 0));
    ks_curve *crv = curve_of(parts);
    ASSERT_NE(crv, nullptr);
    for (ks_spline *bs : parts)
        ks_db_mmbox(&bs->box, bs->dim);
    const double P[3] = {1.0, -0.5, 2.0};
    CurveHit ref, h;
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        rewind_cursors(crv);
        ks__cls_span_table_clear();
        ref = ask_crv(crv, P, -2.0, sorted_search);
        for (ks_spline *bs : parts)
            EXPECT_EQ(bs->box, nullptr);
        rewind_cursors(crv);
        ks__cls_span_table_clear();
        h = ask_crv(crv, P, -2.0, library_search);
        for (ks_spline *bs : parts)
            EXPECT_EQ(bs->box, nullptr);
    }
    expect_same(h, ref, "no boxes");
    EXPECT_EQ(h.found, 1);
    ks_db_crv(&crv);
}
