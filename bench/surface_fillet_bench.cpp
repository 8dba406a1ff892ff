// A constant-distance fillet through the whole driver (offsets, offset/offset
// intersection, circular fit with checking, joining): the top face of the
// box [0, 2]^3 against the cylinder of radius 0.5 about x = y = 1 standing
// out of it, distance 0.2.  Peer figure on this machine for the same round
// of the whole solid: 0.96 - 1.33 ms.  The accuracy of the result is checked
// by the fillet tests on the same pair (tests/fillet/surface_fillet_bench_set.h).
// Argument sections: 0 exact conic sections (ks_rbf_srf_srf), 1 cubic ones
// (ks_nrf_srf_srf; a cubic holds the quarter arc of radius 0.2 within
// 6e-5).  Runs with the fillet's answer check (argument check:1) and without it
// (check:0), to weigh the check against the call.
#include <benchmark/benchmark.h>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "fillet_answer_check_setting.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "object/list/curve_surface_lists.h"

namespace {

void BM_PlaneCylinderFillet(benchmark::State &state)
{
    const bool cubic = state.range(0) != 0;
    const fillet_bench::AnswerCheckSetting check(state.range(1) != 0);
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const double r2 = sfil_bench::outward(c.get());
    long surfaces = 0;
    for (auto _ : state) {
        int err = 0;
        ks_srfs_list *l = cubic ? ks_nrf_srf_srf(p.get(), c.get(), sfil_bench::kDistance, r2, 0,
                                                 sfil_bench::kFtol, sfil_bench::kSintol, &err)
                                : ks_rbf_srf_srf(p.get(), c.get(), sfil_bench::kDistance, r2, 0,
                                                 sfil_bench::kFtol, sfil_bench::kSintol, &err);
        surfaces += l ? l->n : 0;
        ks_db_srfl(&l);
    }
    benchmark::DoNotOptimize(surfaces);
    state.counters["surfaces"] =
        static_cast<double>(surfaces) / static_cast<double>(state.iterations());
}

// The tee of two equal pipes (tests/fillet/surface_fillet_bench_set.h): the
// fillet closes to a point where the pipes touch, which asks most of the
// tangency along the rails.
void BM_TeeFillet(benchmark::State &state)
{
    const bool cubic = state.range(0) != 0;
    const fillet_bench::AnswerCheckSetting check(state.range(1) != 0);
    SurfacePtr a = sfil_bench::tee_run(), b = sfil_bench::tee_branch();
    const double r1 = sfil_bench::tee_outward(a.get(), 0), r2 = sfil_bench::tee_outward(b.get(), 2);
    long surfaces = 0;
    for (auto _ : state) {
        int err = 0;
        ks_srfs_list *l = cubic ? ks_nrf_srf_srf(a.get(), b.get(), r1, r2, 0, sfil_bench::kFtol,
                                                 sfil_bench::kSintol, &err)
                                : ks_rbf_srf_srf(a.get(), b.get(), r1, r2, 0, sfil_bench::kFtol,
                                                 sfil_bench::kSintol, &err);
        surfaces += l ? l->n : 0;
        ks_db_srfl(&l);
    }
    benchmark::DoNotOptimize(surfaces);
    state.counters["surfaces"] =
        static_cast<double>(surfaces) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_TeeFillet)
    ->ArgNames({"sections", "check"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PlaneCylinderFillet)
    ->ArgNames({"sections", "check"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
