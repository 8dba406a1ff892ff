// A variable-radius fillet run with a constant radius 0.2 through the whole
// driver (surface/surface intersection for the spine, end sections,
// densification, surface fit, rails): the top face of the box [0, 2]^3
// against the cylinder of radius 0.5 about x = y = 1 standing out of it,
// the pair of the constant-distance fillet benchmark.  Peer figure on this
// machine for the same round of the whole solid: 0.96 - 1.33 ms.  Argument:
// the fit mode (1 exact patches, 0 least squares).
#include <benchmark/benchmark.h>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "object/model/generic.h"

namespace {

void BM_PlaneCylinderVariableRadiusFillet(benchmark::State &state)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    const int fit_mode = static_cast<int>(state.range(0));
    long made = 0;
    for (auto _ : state) {
        ks_ob *res = nullptr;
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        as_vfi_srf_srf(p.get(), 1, c.get(), sideB, sfil_bench::kDistance, sfil_bench::kDistance, 0,
                       fit_mode, sfil_bench::kFtol, sfil_bench::kSintol, 0, &res, &rA, &rB);
        made += res ? 1 : 0;
        if (res)
            ks_delete(&res);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    }
    benchmark::DoNotOptimize(made);
    state.counters["surfaces"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_PlaneCylinderVariableRadiusFillet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
