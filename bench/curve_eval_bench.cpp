// Point and two derivatives of splines: a cubic with 20 control points, ones
// with 36 and 1000 (more spans than the evaluator keeps polynomials for) and
// a rational quadratic circle, at a million random and a million sorted
// parameters per iteration, one spline alone or several taking turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/span_cache_internal.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

constexpr int kParams = 1000000;

ks_spline *build(int dim, int m, int rat, const std::vector<double> &knots,
                 const std::vector<double> &pts)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, 0);
    ks_cnode *c = bs->node0;
    for (int i = 1; i < m; ++i)
        c = c->prev;
    ks_cnode *prev = nullptr;
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (prev && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, prev);
        else
            ks_cnode_bld_t(c, knots[i]);
        prev = c;
    }
    const int dimh = KS_BS_DIMH(bs);
    c = bs->node0;
    for (int i = 0; i < n + m; ++i, c = c->next)
        for (int e = 0; e < dimh; ++e)
            c->Pw[e] = pts[static_cast<size_t>(i * dimh + e)];
    ks_set_form_bs_value(bs, 0);
    return bs;
}

// Clamped cubic in 3-D through the count control points (i, sin 0.7i,
// cos 0.3i), knots 0 .. count - 3 with the end knots threefold.
ks_spline *clamped_cubic(int count)
{
    const int last = count - 3;
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= last; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(last), double(last)});
    std::vector<double> pts;
    for (int i = 0; i < count; ++i)
        pts.insert(pts.end(), {double(i), std::sin(0.7 * i), std::cos(0.3 * i)});
    return build(3, 3, 0, knots, pts);
}

// 17 spans: within what the evaluator keeps polynomials for.
ks_spline *cubic20() { return clamped_cubic(20); }

// 33 spans: just more than the evaluator keeps polynomials for, so
// evaluated by the direct scheme.
ks_spline *cubic36() { return clamped_cubic(36); }

// 997 spans: far more than the evaluator keeps polynomials for.
ks_spline *cubic1000() { return clamped_cubic(1000); }

// Unit circle from nine control points stored with their weights (rat 1),
// quarter arcs on [0, 1/4], .. [3/4, 1].
ks_spline *circle()
{
    const double w = std::sqrt(0.5);
    const double P[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : P)
        pts.insert(pts.end(), {p[0], p[1], p[2]});
    return build(2, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pts);
}

std::vector<double> parameters(double a, double b, bool sorted)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(a, b);
    std::vector<double> t(kParams);
    for (double &x : t)
        x = u(rng);
    if (sorted)
        std::sort(t.begin(), t.end());
    return t;
}

// A chain of three cells for the point and two derivatives.
struct ThreeCells {
    double P[3], D1[3], D2[3];
    ks_cpoint cells[3];
    ThreeCells()
    {
        double *arrays[3] = {P, D1, D2};
        for (int k = 0; k < 3; ++k) {
            cells[k].P = arrays[k];
            cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
            cells[k].next = k < 2 ? &cells[k + 1] : nullptr;
        }
    }
};

// Through the curve evaluator with a chain of three cells.
void run_chain(benchmark::State &state, ks_spline *bs, const std::vector<double> &t)
{
    ThreeCells c;
    double *P = c.P, *D1 = c.D1, *D2 = c.D2;
    ks_cpoint *cells = c.cells;
    for (auto _ : state) {
        for (double x : t) {
            ks_eval_bs(x, 2, bs, cells);
            benchmark::DoNotOptimize(P[0] + D1[0] + D2[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_bs(&bs);
}

// Through the class's evaluation operation (ks_eval1_2).
void run_class(benchmark::State &state, ks_spline *bs, const std::vector<double> &t)
{
    double P[3], D1[3], D2[3];
    for (auto _ : state) {
        for (double x : t) {
            ks_eval1_2(x, bs, P, D1, D2);
            benchmark::DoNotOptimize(P[0] + D1[0] + D2[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_bs(&bs);
}

// The span kernel alone against the class's evaluation operation, both at
// random parameters inside one span [a, b) of the spline: ks_eval_span_n
// with the cursor set once, and ks_eval1_n (class dispatch, span location,
// then the same kernel).
void run_span(benchmark::State &state, ks_spline *bs, double a, double b, bool class_op)
{
    ks_cnode *node = bs->node0;
    while (node->next && node->next->t && *node->next->t <= a)
        node = node->next;
    bs->node = node;
    std::vector<double> t = parameters(a, b, false);
    double P[3], D1[3], D2[3];
    double *out[3] = {P, D1, D2};
    for (auto _ : state) {
        for (double x : t) {
            if (class_op)
                ks_eval1_n(x, bs, 1, 2, out);
            else
                ks_eval_span_n(x, 2, bs, out);
            benchmark::DoNotOptimize(P[0] + D1[0] + D2[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_bs(&bs);
}

// count records of a spline taking turns at scattered parameters, in runs
// of run calls each.  Eight 17-span cubics hold 136 spans: what splines
// taking turns cost when their spans fit the evaluator's tables; 32 hold
// 544, more than the tables keep, so these measure what tables that
// thrash cost.  The 33-span cubics are evaluated by the direct scheme (no
// tables), the measure to hold the others against.
void run_turns(benchmark::State &state, int run, int count, ks_spline *(*make)(), double end)
{
    ks_spline *bs[32];
    for (int i = 0; i < count; ++i)
        bs[i] = make();
    const std::vector<double> t = parameters(0, end, false);
    ThreeCells c;
    double *P = c.P, *D1 = c.D1, *D2 = c.D2;
    ks_cpoint *cells = c.cells;
    for (auto _ : state) {
        for (int i = 0; i < kParams; ++i) {
            ks_eval_bs(t[static_cast<size_t>(i)], 2, bs[(i / run) % count], cells);
            benchmark::DoNotOptimize(P[0] + D1[0] + D2[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    for (int i = 0; i < count; ++i)
        ks_db_bs(&bs[i]);
}

void BM_Cubic20EightInTurn(benchmark::State &state) { run_turns(state, 1, 8, cubic20, 17); }
void BM_Cubic20EightInRunsOfFour(benchmark::State &state) { run_turns(state, 4, 8, cubic20, 17); }
void BM_Cubic20ThirtyTwoInTurn(benchmark::State &state) { run_turns(state, 1, 32, cubic20, 17); }
void BM_Cubic36EightInTurn(benchmark::State &state) { run_turns(state, 1, 8, cubic36, 33); }
void BM_Cubic36ThirtyTwoInTurn(benchmark::State &state) { run_turns(state, 1, 32, cubic36, 33); }

void BM_Cubic20OneSpanKernel(benchmark::State &state) { run_span(state, cubic20(), 8, 9, false); }
void BM_Cubic20OneSpanClassOp(benchmark::State &state) { run_span(state, cubic20(), 8, 9, true); }
void BM_CircleOneSpanKernel(benchmark::State &state)
{
    run_span(state, circle(), 0.25, 0.5, false);
}
void BM_CircleOneSpanClassOp(benchmark::State &state)
{
    run_span(state, circle(), 0.25, 0.5, true);
}

void BM_Cubic20RandomParams(benchmark::State &state)
{
    run_chain(state, cubic20(), parameters(0, 17, false));
}
void BM_Cubic20SortedParams(benchmark::State &state)
{
    run_chain(state, cubic20(), parameters(0, 17, true));
}
void BM_Cubic1000RandomParams(benchmark::State &state)
{
    run_chain(state, cubic1000(), parameters(0, 997, false));
}
void BM_Cubic1000SortedParams(benchmark::State &state)
{
    run_chain(state, cubic1000(), parameters(0, 997, true));
}
void BM_CircleRandomParams(benchmark::State &state)
{
    run_chain(state, circle(), parameters(0, 1, false));
}
void BM_CircleSortedParams(benchmark::State &state)
{
    run_chain(state, circle(), parameters(0, 1, true));
}
// The same two cases on the 128-bit road, which processors without AVX2
// take (the switch is set back afterwards).
void BM_Cubic20RandomParamsNarrow(benchmark::State &state)
{
    const int before = ks__curve_eval_wide(0);
    run_chain(state, cubic20(), parameters(0, 17, false));
    ks__curve_eval_wide(before);
}
void BM_Cubic20SortedParamsNarrow(benchmark::State &state)
{
    const int before = ks__curve_eval_wide(0);
    run_chain(state, cubic20(), parameters(0, 17, true));
    ks__curve_eval_wide(before);
}
void BM_Cubic20RandomParamsClassOp(benchmark::State &state)
{
    run_class(state, cubic20(), parameters(0, 17, false));
}
void BM_Cubic20SortedParamsClassOp(benchmark::State &state)
{
    run_class(state, cubic20(), parameters(0, 17, true));
}
void BM_CircleRandomParamsClassOp(benchmark::State &state)
{
    run_class(state, circle(), parameters(0, 1, false));
}
void BM_CircleSortedParamsClassOp(benchmark::State &state)
{
    run_class(state, circle(), parameters(0, 1, true));
}

} // namespace

BENCHMARK(BM_Cubic20RandomParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20SortedParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20RandomParamsNarrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20SortedParamsNarrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20EightInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20EightInRunsOfFour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20ThirtyTwoInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic36EightInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic36ThirtyTwoInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic1000RandomParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic1000SortedParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleRandomParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleSortedParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20RandomParamsClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20SortedParamsClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleRandomParamsClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleSortedParamsClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20OneSpanKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubic20OneSpanClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleOneSpanKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleOneSpanClassOp)->Unit(benchmark::kMillisecond);
