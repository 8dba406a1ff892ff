// Point in face: 10^6 seeded random uv points against the plane square
// [0, 10]^2 with 20 spline holes (rational circles and polynomial ovals),
// without and with a slot in every loop.  The answers are checked against
// winding numbers, and the absence of allocations is checked, by the
// topology tests on the same face (tests/topology/
// face_point_classification_bench_set.h).  The counters report the memory
// hook and scratch-block calls seen during the timed loop, which must stay 0.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/topology/face_point_classification_bench_set.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "topology/crossings/point_face_classification.h"

namespace {

long g_calls = 0;
ks_al_mem_fn g_al = nullptr;
ks_alloca_fn g_scratch = nullptr;

void *counting_al(size_t bytes)
{
    ++g_calls;
    return g_al(bytes);
}

void *counting_scratch(void **list, size_t bytes)
{
    ++g_calls;
    return g_scratch(list, bytes);
}

void run(benchmark::State &state, bool slots)
{
    std::mt19937 rng(fpc_bench::kSeed);
    const std::vector<fpc_bench::Hole> hs = fpc_bench::holes(rng);
    ks_face *face = fpc_bench::holed_face(hs, slots);
    if (!face) {
        state.SkipWithError("the face could not be built");
        return;
    }
    const std::vector<double> P = fpc_bench::queries(rng, fpc_bench::kQueries);
    // Warm-up: the loops' and pcurves' boxes are made on first need.
    int flag = 0;
    for (const fpc_bench::Hole &h : hs)
        ks_q_f_uv_act(face, h.cx, h.cy, &flag);
    g_calls = 0;
    g_al = ks_al_mem;
    g_scratch = ks_alloca;
    ks_al_mem = counting_al;
    ks_alloca = counting_scratch;
    long inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (size_t i = 0; i < P.size(); i += 2)
            inside += ks_q_f_uv_act(face, P[i], P[i + 1], &flag) > 0;
        benchmark::DoNotOptimize(inside);
    }
    ks_al_mem = g_al;
    ks_alloca = g_scratch;
    state.SetItemsProcessed(state.iterations() * fpc_bench::kQueries);
    state.counters["inside"] = static_cast<double>(inside);
    state.counters["allocs"] = static_cast<double>(g_calls);
    ks_ob *ob = face;
    ks_delete(&ob);
}

void BM_PointInFaceSplineHoles(benchmark::State &state) { run(state, false); }
void BM_PointInFaceSplineHolesWithSlots(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_PointInFaceSplineHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointInFaceSplineHolesWithSlots)->Unit(benchmark::kMillisecond);
