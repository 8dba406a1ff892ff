// Point and first partials of surfaces: a bicubic B-spline surface of 8 x 8
// control points, one of 40 x 40 (more patches than the evaluator keeps
// polynomials for), and rational torus, cylinder and sphere, at a million
// random parameter pairs per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_surfaces.h"
#include "eval/surface_eval.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"

namespace {

constexpr int kParams = 1000000;

using benchsrf::bicubic8;
using benchsrf::build;

// Clamped bicubic, 40 x 40 control points (37 x 37 patches, more than the
// evaluator keeps polynomials for), knots 0 .. 37.
ks_surface *bicubic40()
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 37; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {37, 37});
    std::vector<double> pts;
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 40; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return build(3, 3, 0, knots, knots, pts);
}

// Torus of radii 2 and 0.5 from two nine-point circles, weights stored with
// the coordinates.
ks_surface *torus()
{
    const double w = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    const std::vector<double> knots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double rad = 2.0 + 0.5 * cx[j];
            pts.insert(pts.end(), {rad * cx[i], rad * cy[i], 0.5 * cy[j], cw[i] * cw[j]});
        }
    return build(2, 2, 1, knots, knots, pts);
}

// Cylinder of radius 1 and height 2: the nine-point circle in u times a
// line in v, weights stored with the coordinates.
ks_surface *cylinder()
{
    const double w = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    const std::vector<double> uk = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i)
            pts.insert(pts.end(), {cx[i], cy[i], 2.0 * j, cw[i]});
    return build(2, 1, 1, uk, {0, 1}, pts);
}

// Unit sphere: the nine-point circle in u times a five-point half circle
// from pole to pole in v, weights stored with the coordinates.
ks_surface *sphere()
{
    const double w = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    const double mr[5] = {0, 1, 1, 1, 0}, mz[5] = {-1, -1, 0, 1, 1}, mw[5] = {1, w, 1, w, 1};
    const std::vector<double> uk = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    const std::vector<double> vk = {0, 0, 0.5, 0.5, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i)
            pts.insert(pts.end(), {mr[j] * cx[i], mr[j] * cy[i], mz[j], cw[i] * mw[j]});
    return build(2, 2, 1, uk, vk, pts);
}

std::vector<double> parameters(double a, double b, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(a, b);
    std::vector<double> t(kParams);
    for (double &v : t)
        v = x(rng);
    return t;
}

// Through the public evaluator (patch location, then the kernel).
void run_eval(benchmark::State &state, ks_surface *s, double umax, double vmax)
{
    const std::vector<double> u = parameters(0, umax, 1), v = parameters(0, vmax, 2);
    double P[3], Su[3], Sv[3];
    for (auto _ : state) {
        for (int k = 0; k < kParams; ++k) {
            ks_eval_srf_1(u[k], v[k], s, P, Su, Sv);
            benchmark::DoNotOptimize(P[0] + Su[0] + Sv[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_srf(&s);
}

// Through the class's evaluation operation (ks_eval2_1).
void run_class(benchmark::State &state, ks_surface *s, double umax, double vmax)
{
    const std::vector<double> u = parameters(0, umax, 1), v = parameters(0, vmax, 2);
    double P[3], Su[3], Sv[3];
    for (auto _ : state) {
        for (int k = 0; k < kParams; ++k) {
            ks_eval2_1(u[k], v[k], s, P, Su, Sv);
            benchmark::DoNotOptimize(P[0] + Su[0] + Sv[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_srf(&s);
}

// Row by row over a grid of parameters, as tessellation asks.
void run_grid(benchmark::State &state, ks_surface *s, double umax, double vmax)
{
    const int side = 1000;
    double P[3], Su[3], Sv[3];
    for (auto _ : state) {
        for (int j = 0; j < side; ++j) {
            const double v = vmax * (j + 0.5) / side;
            for (int i = 0; i < side; ++i) {
                ks_eval_srf_1(umax * (i + 0.5) / side, v, s, P, Su, Sv);
                benchmark::DoNotOptimize(P[0] + Su[0] + Sv[0]);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    ks_db_srf(&s);
}

void BM_Bicubic8x8PointAndPartials(benchmark::State &state) { run_eval(state, bicubic8(), 5, 5); }
void BM_Bicubic8x8Grid(benchmark::State &state) { run_grid(state, bicubic8(), 5, 5); }
void BM_Bicubic40x40PointAndPartials(benchmark::State &state)
{
    run_eval(state, bicubic40(), 37, 37);
}
void BM_TorusPointAndPartials(benchmark::State &state) { run_eval(state, torus(), 1, 1); }
void BM_CylinderPointAndPartials(benchmark::State &state) { run_eval(state, cylinder(), 1, 1); }
void BM_SpherePointAndPartials(benchmark::State &state) { run_eval(state, sphere(), 1, 1); }
void BM_Bicubic8x8PointAndPartialsClassOp(benchmark::State &state)
{
    run_class(state, bicubic8(), 5, 5);
}
void BM_TorusPointAndPartialsClassOp(benchmark::State &state) { run_class(state, torus(), 1, 1); }

} // namespace

BENCHMARK(BM_Bicubic8x8PointAndPartials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bicubic8x8Grid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bicubic40x40PointAndPartials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorusPointAndPartials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CylinderPointAndPartials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpherePointAndPartials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bicubic8x8PointAndPartialsClassOp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorusPointAndPartialsClassOp)->Unit(benchmark::kMillisecond);
