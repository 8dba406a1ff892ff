// The hot vector operations in the dimensions the kernel uses most (3-D
// points, 4-D rational points), and binomial coefficients along each of
// their paths.
#include <benchmark/benchmark.h>

#include "numerics/scalar.h"
#include "numerics/vector.h"

namespace {

// Inputs are kept opaque to the optimiser so each call really runs.
struct Operands {
    double A[4] = {1.25, -0.5, 2.0, 0.75};
    double B[4] = {-3.0, 1.5, 0.25, 1.0};
    double out[4] = {0, 0, 0, 0};
};

void BM_dot(benchmark::State &state)
{
    Operands op;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(op.A);
        benchmark::DoNotOptimize(op.B);
        benchmark::DoNotOptimize(ks_v_dot(op.A, op.B, n));
    }
}
BENCHMARK(BM_dot)->Arg(3)->Arg(4);

void BM_dist2(benchmark::State &state)
{
    Operands op;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(op.A);
        benchmark::DoNotOptimize(op.B);
        benchmark::DoNotOptimize(ks_v_dist2(op.A, op.B, n));
    }
}
BENCHMARK(BM_dist2)->Arg(3)->Arg(4);

void BM_ApbB(benchmark::State &state)
{
    Operands op;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ks_V_ApbB(op.A, 0.5, op.B, op.out, n);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(op.out);
}
BENCHMARK(BM_ApbB)->Arg(3)->Arg(4);

void BM_norm(benchmark::State &state)
{
    Operands op;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Restore a non-unit vector each time so the work is the same.
        op.out[0] = op.A[0];
        op.out[1] = op.A[1];
        op.out[2] = op.A[2];
        op.out[3] = op.A[3];
        benchmark::DoNotOptimize(ks_V_norm(op.out, n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_norm)->Arg(3)->Arg(4);

// Arguments (n, k): closed form (k <= 2), cache (odd n <= 51), sum of two
// cached entries (even n <= 52), running product (n > 52).
void BM_binom(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    int k = static_cast<int>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(k);
        benchmark::DoNotOptimize(ks_binom(n, k));
    }
}
BENCHMARK(BM_binom)->Args({30, 2})->Args({41, 17})->Args({40, 17})->Args({80, 30});

} // namespace
