// The register roads of spline and patch evaluation held to the portable
// one: each kernel and each road's answers compared bit for bit on inputs
// that reach every case the kernels tell apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/span_cache_internal.h"
#include "eval/surface_eval.h"
#include "form_switch.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const double *a, const double *b, int n)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

// ks_eval_bs to order 0 at t into P.
int eval_point(ks_spline *bs, double t, double *P)
{
    ks_cpoint cell = {};
    cell.P = P;
    return ks_eval_bs(t, 0, bs, &cell);
}

// The register roads built here (and run by the processor), besides the
// portable road 0: a road answers -2 where it is not.
template <class Probe>
std::vector<int> built_roads(Probe probe)
{
    std::vector<int> roads;
    for (int road = 1; road <= 2; ++road)
        if (probe(road) != -2)
            roads.push_back(road);
    return roads;
}

// ---------------------------------------------------------- test objects

// A clamped cubic in dim coordinates over spans unit spans, knots 0 ..
// spans, without weights, its form known.
SplinePtr clamped_cubic(int spans, int dim)
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= spans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(spans), double(spans)});
    std::vector<double> pts;
    for (int i = 0; i < spans + 3; ++i)
        for (int e = 0; e < dim; ++e)
            pts.push_back(e == 0 ? double(i) : std::sin(0.7 * i + e) * e);
    ks_spline *bs = make_spline(dim, 3, 0, 0, knots, pts);
    ks_set_form_bs_value(bs, 0);
    return SplinePtr(bs);
}

// Degree m in 3-D over uneven knots with a double interior knot, rational
// (rat 1 or -1) or not.
SplinePtr uneven(int m, int rat)
{
    std::vector<double> knots(static_cast<size_t>(m - 1), 0.0);
    for (double k : {0.0, 0.4, 1.1, 1.1, 2.0, 2.3, 3.7, 4.0})
        knots.push_back(k);
    knots.insert(knots.end(), static_cast<size_t>(m - 1), 4.0);
    const int count = static_cast<int>(knots.size()) - m + 1;
    std::vector<double> pts;
    for (int i = 0; i < count; ++i)
        push_point(pts, {std::sin(0.9 * i), 2 * std::sin(0.9 * i + 1), 3 * std::cos(1.1 * i)},
                   0.6 + 0.3 * std::cos(1.3 * i), rat);
    return SplinePtr(make_spline(3, m, rat, 0, knots, pts));
}

// The unit circle as four rational quadratic arcs in 2-D.
SplinePtr circle(int rat)
{
    const double w = std::sqrt(0.5);
    const double P[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : P)
        push_point(pts, {p[0], p[1]}, p[2], rat);
    return SplinePtr(make_spline(2, 2, rat, 0, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pts));
}

// A bicubic sheet of cols x rows control points over uneven knots.
SurfacePtr bicubic(int cols, int rows)
{
    std::vector<double> uk = {0, 0, 0}, vk = {0, 0, 0};
    for (int i = 1; i < cols - 3; ++i)
        uk.push_back(i + 0.3 * std::sin(1.7 * i));
    for (int j = 1; j < rows - 3; ++j)
        vk.push_back(0.8 * j + 0.2 * std::cos(1.3 * j));
    const double ue = cols - 3 + 0.5, ve = 0.8 * (rows - 3) + 0.4;
    uk.insert(uk.end(), {ue, ue, ue});
    vk.insert(vk.end(), {ve, ve, ve});
    std::vector<double> pts;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return srftest::surface(3, 3, 3, uk, vk, pts);
}

// ------------------------------------------------- the directory's count

// The span directory's count of starts at or below t, on a table of start
// lists: every length around the four-lane steps, t before the first start,
// on every start, between starts, after the last, and at a signed zero.
TEST(CurveRoads, StartCountsAgreeAcrossRoads)
{
    constexpr int kMaxStarts = 32;
    const std::vector<int> roads = built_roads([](int road) {
        const double s[4] = {0, kInf, kInf, kInf};
        return ks__curve_road_starts(s, 1, 0.5, road);
    });
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31, 32}) {
        double start[kMaxStarts];
        for (int i = 0; i < kMaxStarts; ++i)
            start[i] = i < count ? -3.0 + 0.75 * i : kInf;
        // A start at 0 (when the list reaches it), so that -0 meets +0.
        if (count > 4)
            start[4] = 0.0;
        const int steps = (count + 3) / 4;
        std::vector<double> ts = {-1e300, -3.5, -0.0, 0.0, 1e300};
        for (int i = 0; i < count; ++i) {
            ts.push_back(start[i]);
            ts.push_back(std::nextafter(start[i], -kInf));
            ts.push_back(std::nextafter(start[i], kInf));
        }
        for (double t : ts) {
            int truth = 0;
            for (int i = 0; i < 4 * steps; ++i)
                truth += start[i] <= t ? 1 : 0;
            SCOPED_TRACE("count " + std::to_string(count) + ", t " + std::to_string(t));
            ASSERT_EQ(ks__curve_road_starts(start, steps, t, 0), truth);
            for (int road : roads)
                EXPECT_EQ(ks__curve_road_starts(start, steps, t, road), truth) << "road " << road;
        }
        // A NaN is below nothing and at nothing.
        for (int road : roads)
            EXPECT_EQ(ks__curve_road_starts(start, steps, kNaN, road),
                      ks__curve_road_starts(start, steps, kNaN, 0));
        EXPECT_EQ(ks__curve_road_starts(start, steps, kNaN, 0), 0);
    }
}

// ------------------------------------------------ the proof of an entry

// The window of the cursor's span of a cubic: the knots of nodes
// cursor - 2 .. cursor + 3 and the points of cursor .. cursor + 3.
struct CubicWindow {
    ks_cnode *node[6];
    explicit CubicWindow(ks_spline *bs)
    {
        node[2] = bs->node;
        node[1] = node[2]->prev;
        node[0] = node[1]->prev;
        node[3] = node[2]->next;
        node[4] = node[3]->next;
        node[5] = node[4]->next;
    }
};

// Every road's verdict on the cursor's entry of a cubic 3-D spline, after
// one change to its window (or none): each changed knot or coordinate
// (last bit, sign of a zero, a NaN), an array swapped for an equal one, a
// missing knot, point or link.  The truth: current exactly when no value's
// bits changed and the window is whole.
TEST(CurveRoads, CubicProofAgreesAcrossRoads)
{
    const FormSwitch wide(ks__curve_eval_wide);
    wide.use(1);
    SplinePtr bs = clamped_cubic(20, 3);
    double P[3];
    struct Change {
        std::string name;
        std::function<void(CubicWindow &)> make, undo;
        int current;
    };
    double kept = 0.0;
    double twin[4];
    double *swapped = nullptr;
    ks_cnode *link = nullptr;
    std::vector<Change> changes = {{"none", [](CubicWindow &) {}, [](CubicWindow &) {}, 1}};
    for (int k = 0; k < 6; ++k) {
        changes.push_back({"knot " + std::to_string(k) + " last bit",
                           [k, &kept](CubicWindow &w) {
                               kept = *w.node[k]->t;
                               *w.node[k]->t = std::nextafter(kept, kInf);
                           },
                           [k, &kept](CubicWindow &w) { *w.node[k]->t = kept; }, 0});
        changes.push_back({"knot " + std::to_string(k) + " in an equal array",
                           [k, &twin, &swapped](CubicWindow &w) {
                               twin[0] = *w.node[k]->t;
                               swapped = w.node[k]->t;
                               w.node[k]->t = twin;
                           },
                           [k, &swapped](CubicWindow &w) { w.node[k]->t = swapped; }, 1});
        changes.push_back({"knot " + std::to_string(k) + " missing",
                           [k, &swapped](CubicWindow &w) {
                               swapped = w.node[k]->t;
                               w.node[k]->t = nullptr;
                           },
                           [k, &swapped](CubicWindow &w) { w.node[k]->t = swapped; }, 0});
    }
    for (int k = 2; k < 6; ++k) {
        for (int x = 0; x < 3; ++x) {
            changes.push_back({"point " + std::to_string(k) + "." + std::to_string(x) + " last bit",
                               [k, x, &kept](CubicWindow &w) {
                                   kept = w.node[k]->Pw[x];
                                   w.node[k]->Pw[x] = std::nextafter(kept, -kInf);
                               },
                               [k, x, &kept](CubicWindow &w) { w.node[k]->Pw[x] = kept; }, 0});
            changes.push_back({"point " + std::to_string(k) + "." + std::to_string(x) + " NaN",
                               [k, x, &kept](CubicWindow &w) {
                                   kept = w.node[k]->Pw[x];
                                   w.node[k]->Pw[x] = kNaN;
                               },
                               [k, x, &kept](CubicWindow &w) { w.node[k]->Pw[x] = kept; }, 0});
        }
        changes.push_back({"point " + std::to_string(k) + " in an equal array",
                           [k, &twin, &swapped](CubicWindow &w) {
                               std::memcpy(twin, w.node[k]->Pw, 3 * sizeof(double));
                               swapped = w.node[k]->Pw;
                               w.node[k]->Pw = twin;
                           },
                           [k, &swapped](CubicWindow &w) { w.node[k]->Pw = swapped; }, 1});
        changes.push_back({"point " + std::to_string(k) + " missing",
                           [k, &swapped](CubicWindow &w) {
                               swapped = w.node[k]->Pw;
                               w.node[k]->Pw = nullptr;
                           },
                           [k, &swapped](CubicWindow &w) { w.node[k]->Pw = swapped; }, 0});
    }
    // Links the proof follows: back from the cursor, forward past its next
    // node.
    changes.push_back({"no link before the cursor's previous node",
                       [&link](CubicWindow &w) {
                           link = w.node[1]->prev;
                           w.node[1]->prev = nullptr;
                       },
                       [&link](CubicWindow &w) { w.node[1]->prev = link; }, 0});
    changes.push_back({"no link before the cursor",
                       [&link](CubicWindow &w) {
                           link = w.node[2]->prev;
                           w.node[2]->prev = nullptr;
                       },
                       [&link](CubicWindow &w) { w.node[2]->prev = link; }, 0});
    for (int k = 3; k < 5; ++k)
        changes.push_back({"no link after node " + std::to_string(k),
                           [k, &link](CubicWindow &w) {
                               link = w.node[k]->next;
                               w.node[k]->next = nullptr;
                           },
                           [k, &link](CubicWindow &w) { w.node[k]->next = link; }, 0});

    // The first span (its window reaches node0 and holds the signed zeros
    // of the first point), one in the middle and the last.
    for (double t : {0.5, 9.5, 19.5}) {
        for (const Change &c : changes) {
            SCOPED_TRACE("t " + std::to_string(t) + ": " + c.name);
            ASSERT_GE(eval_point(bs.get(), t, P), 0);
            CubicWindow w(bs.get());
            c.make(w);
            const int truth = c.current;
            // (A missing knot of the cursor or its next node is refused
            // before any road runs.)
            const bool cursor_knot = c.name == "knot 2 missing" || c.name == "knot 3 missing";
            const int portable = ks__curve_road_cubic3_current(bs.get(), 0);
            EXPECT_EQ(portable, cursor_knot ? -1 : truth);
            for (int road = 1; road <= 2; ++road) {
                const int r = ks__curve_road_cubic3_current(bs.get(), road);
                if (r != -2) {
                    EXPECT_EQ(r, portable) << "road " << road;
                }
            }
            c.undo(w);
        }
        // A signed zero: the first point is (0, 0, 1).
        if (t == 0.5) {
            ASSERT_GE(eval_point(bs.get(), t, P), 0);
            CubicWindow w(bs.get());
            ASSERT_EQ(w.node[2]->Pw[0], 0.0);
            w.node[2]->Pw[0] = -0.0;
            EXPECT_EQ(ks__curve_road_cubic3_current(bs.get(), 0), 0);
            for (int road = 1; road <= 2; ++road) {
                const int r = ks__curve_road_cubic3_current(bs.get(), road);
                if (r != -2) {
                    EXPECT_EQ(r, 0) << "road " << road;
                }
            }
            w.node[2]->Pw[0] = 0.0;
        }
    }

    // Entries of other shapes are never a cubic 3-D one's.
    for (int which = 0; which < 3; ++which) {
        SplinePtr other = which == 0 ? uneven(3, 1) : which == 1 ? uneven(2, 0) : clamped_cubic(5, 2);
        double Q[3];
        ASSERT_GE(eval_point(other.get(), 1.5, Q), 0);
        for (int road = 0; road <= 2; ++road) {
            const int r = ks__curve_road_cubic3_current(other.get(), road);
            if (r != -2) {
                EXPECT_EQ(r, 0) << "shape " << which << ", road " << road;
            }
        }
    }
}

// ---------------------------------------------------- the whole evaluation

// A chain of five cells for the orders of ks_eval_bs; cells whose bit is
// set in holes have no array.
struct Chain {
    double P[5][4];
    ks_cpoint cell[5];
    Chain(int cells, unsigned holes)
    {
        for (int k = 0; k < 5; ++k) {
            for (double &x : P[k])
                x = -7.25; // never an answer
            cell[k].P = (holes >> k) & 1u ? nullptr : P[k];
            cell[k].prev = k ? &cell[k - 1] : nullptr;
            cell[k].next = k + 1 < cells ? &cell[k + 1] : nullptr;
        }
    }
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;
};

// ks_eval_bs on the portable road and on every register road gives the same
// result and the same bits in every cell, whatever the shape, order, chain
// and parameter: t inside spans, on knots, at and beyond the ends, in
// order (the cursor's entry answers) and scattered (the span is located,
// through the directory once a spline has been located often).
TEST(CurveRoads, PortableRoadMatchesRegisterRoads)
{
    const FormSwitch wide(ks__curve_eval_wide);
    struct Shape {
        const char *name;
        SplinePtr bs;
    };
    std::vector<Shape> shapes;
    shapes.push_back({"cubic 3-D, 20 spans", clamped_cubic(20, 3)});
    shapes.push_back({"cubic 3-D, 32 spans", clamped_cubic(32, 3)});
    shapes.push_back({"cubic 3-D, 40 spans (not kept)", clamped_cubic(40, 3)});
    shapes.push_back({"cubic 2-D", clamped_cubic(9, 2)});
    shapes.push_back({"quadratic 3-D, double knot", uneven(2, 0)});
    shapes.push_back({"cubic 3-D rational", uneven(3, 1)});
    shapes.push_back({"cubic 3-D weighted coordinates", uneven(3, -1)});
    shapes.push_back({"circle", circle(1)});

    std::mt19937 rng(20261217);
    for (Shape &s : shapes) {
        ks_spline *bs = s.bs.get();
        const double a = *bs->node0->t, b = *bs->noden->t;
        std::vector<double> ts;
        // In order, through every knot and just around it.
        for (ks_cnode *c = bs->node0; c; c = c->next) {
            ts.push_back(*c->t);
            ts.push_back(std::nextafter(*c->t, kInf));
            ts.push_back(*c->t + 0.3 * (b - a) / bs->n);
        }
        // Scattered, more than enough calls for the directory to be made.
        std::uniform_real_distribution<double> in(a, b);
        for (int i = 0; i < 40; ++i)
            ts.push_back(in(rng));
        ts.insert(ts.end(), {a, b, a - 0.5, b + 0.5, std::nextafter(b, -kInf)});

        for (int n : {-1, 0, 1, 2, 3}) {
            for (unsigned holes : {0u, 1u, 2u, 4u, 5u, 6u}) {
                for (int cells : {1, 2, 5}) {
                    // Each road from the same state: cursor at the start,
                    // no entry kept.
                    std::vector<std::vector<double>> answers;
                    for (int road = 0; road <= wide.forms(); ++road) {
                        ks__curve_span_cache_clear();
                        bs->node = bs->node0;
                        if (road > 0)
                            wide.use(road - 1);
                        std::vector<double> all;
                        for (double t : ts) {
                            Chain ch(cells, holes);
                            const int r = road == 0 ? ks__eval_bs_portable(t, n, bs, ch.cell)
                                                    : ks_eval_bs(t, n, bs, ch.cell);
                            all.push_back(r);
                            for (int k = 0; k < 5; ++k)
                                all.insert(all.end(), ch.P[k], ch.P[k] + 4);
                        }
                        answers.push_back(all);
                    }
                    for (size_t road = 1; road < answers.size(); ++road) {
                        ASSERT_EQ(answers[road].size(), answers[0].size());
                        EXPECT_TRUE(same_bits(answers[road].data(), answers[0].data(),
                                              static_cast<int>(answers[0].size())))
                            << s.name << ", order " << n << ", holes " << holes << ", cells "
                            << cells << ", form " << road - 1;
                    }
                }
            }
        }
    }
}

// -------------------------------------------------- the patch kernels

// The count of a shape entry's knots below a parameter: eight knots, the
// first nu finite and the rest +inf, for every nu; x before, on, between
// and after them, at a signed zero and a NaN.
TEST(SurfaceRoads, CountBelowAgreesAcrossRoads)
{
    const std::vector<int> roads = built_roads([](int road) {
        const double k[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        return ks__patch_count_below(k, 0.5, road);
    });
    for (int nu = 0; nu <= 8; ++nu) {
        double k[8];
        for (int t = 0; t < 8; ++t)
            k[t] = t < nu ? -1.5 + 0.5 * t : kInf;
        std::vector<double> xs = {-1e300, -0.0, 0.0, 1e300, kInf, kNaN};
        for (int t = 0; t < nu; ++t)
            xs.insert(xs.end(), {k[t], std::nextafter(k[t], -kInf), std::nextafter(k[t], kInf)});
        for (double x : xs) {
            int truth = 0;
            for (int t = 0; t < 8; ++t)
                truth += k[t] < x ? 1 : 0;
            SCOPED_TRACE("nu " + std::to_string(nu) + ", x " + std::to_string(x));
            EXPECT_EQ(ks__patch_count_below(k, x, 0), truth);
            for (int road : roads)
                EXPECT_EQ(ks__patch_count_below(k, x, road), truth) << "road " << road;
        }
    }
}

// The point and first partials of a bicubic patch from its kept
// coefficients: the same bits on every road for every set of asked slots,
// in patches at the corners and the middle of the sheet and close to
// their edges; the partials those of the point (central differences).
TEST(SurfaceRoads, BicubicPointPartialsAgreeAcrossRoads)
{
    SurfacePtr srf = bicubic(7, 6);
    const std::vector<int> roads = built_roads([&](int road) {
        double P[3];
        double *out[3] = {P, nullptr, nullptr};
        ks_eval_srf_0(0.5, 0.5, srf.get(), P);
        return ks__patch_point_partials(0.5, 0.5, srf.get(), out, road);
    });
    const double ue = *srf->noden->u, ve = *srf->noden->v;
    std::vector<std::pair<double, double>> uvs;
    for (double fu : {0.01, 0.3, 0.5, 0.77, 0.99})
        for (double fv : {0.02, 0.45, 0.98})
            uvs.push_back({fu * ue, fv * ve});
    // Just inside a patch's corner.
    for (ks_snode *c = srf->node0; c && c->unext; c = c->unext)
        uvs.push_back({std::nextafter(*c->u, kInf), std::nextafter(0.8, kInf)});
    for (const auto &uv : uvs) {
        const double u = uv.first, v = uv.second;
        SCOPED_TRACE("(" + std::to_string(u) + ", " + std::to_string(v) + ")");
        double P[3], Su[3], Sv[3];
        // The cursor on the patch of (u, v).
        ASSERT_GE(ks_eval_srf_1(u, v, srf.get(), P, Su, Sv), 0);
        for (unsigned holes = 0; holes < 8; ++holes) {
            double A[3][3], B[3][3];
            double *oa[3], *ob[3];
            for (int k = 0; k < 3; ++k) {
                for (int x = 0; x < 3; ++x)
                    A[k][x] = B[k][x] = -7.25;
                oa[k] = (holes >> k) & 1u ? nullptr : A[k];
                ob[k] = (holes >> k) & 1u ? nullptr : B[k];
            }
            ASSERT_EQ(ks__patch_point_partials(u, v, srf.get(), oa, 0), 0);
            for (int road : roads) {
                for (int k = 0; k < 3; ++k)
                    for (int x = 0; x < 3; ++x)
                        B[k][x] = -7.25;
                EXPECT_EQ(ks__patch_point_partials(u, v, srf.get(), ob, road), 0);
                EXPECT_TRUE(same_bits(&A[0][0], &B[0][0], 9)) << "road " << road << ", holes "
                                                              << holes;
            }
            if (holes == 0) {
                // The answer ks_eval_srf_1 gives, and partials that are the
                // point's.
                EXPECT_TRUE(same_bits(A[0], P, 3));
                EXPECT_TRUE(same_bits(A[1], Su, 3));
                EXPECT_TRUE(same_bits(A[2], Sv, 3));
                const double h = 1e-5;
                if (u - h <= 0 || u + h >= ue || v - h <= 0 || v + h >= ve)
                    continue;
                double Pp[3], Pm[3];
                ks_eval_srf_0(u + h, v, srf.get(), Pp);
                ks_eval_srf_0(u - h, v, srf.get(), Pm);
                for (int x = 0; x < 3; ++x)
                    EXPECT_NEAR(A[1][x], (Pp[x] - Pm[x]) / (2 * h), 1e-6);
                ks_eval_srf_0(u, v + h, srf.get(), Pp);
                ks_eval_srf_0(u, v - h, srf.get(), Pm);
                for (int x = 0; x < 3; ++x)
                    EXPECT_NEAR(A[2][x], (Pp[x] - Pm[x]) / (2 * h), 1e-6);
                ASSERT_GE(ks_eval_srf_1(u, v, srf.get(), P, Su, Sv), 0);
            }
        }
    }
    // Other shapes have no such kernel.
    SurfacePtr quadratic = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                                            std::vector<double>(27, 0.5));
    double P[3];
    double *out[3] = {P, nullptr, nullptr};
    for (int road = 0; road <= 1; ++road)
        EXPECT_EQ(ks__patch_point_partials(0.5, 0.5, quadratic.get(), out, road), -3);
}

} // namespace
