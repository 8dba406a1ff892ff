// A variable-radius fillet run with a constant radius 0.2 through the whole
// driver (surface/surface intersection for the spine, end sections,
// densification, surface fit, rails): the top face of the box [0, 2]^3
// against the cylinder of radius 0.5 about x = y = 1 standing out of it,
// the pair of the constant-distance fillet benchmark.  Peer figure on this
// machine for the same round of the whole solid: 0.96 - 1.33 ms.  Argument:
// the fit mode (1 exact patches, 0 least squares).  Every case runs with the
// fillet's answer check (argument check:1) and without it (check:0), to
// weigh the check against the call.
#include <benchmark/benchmark.h>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "fillet_answer_check_setting.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "object/model/generic.h"

namespace {

// Times the fillet of the plane p (normal side 1) with the cylinder c (side
// sideB), radius 0.2 held, in the given fit mode, the answer check on or
// off.
void time_fillet(benchmark::State &state, ks_surface *p, ks_surface *c, int sideB, int fit_mode,
                 bool checked)
{
    const fillet_bench::AnswerCheckSetting check(checked);
    long made = 0;
    for (auto _ : state) {
        ks_ob *res = nullptr;
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        as_vfi_srf_srf(p, 1, c, sideB, sfil_bench::kDistance, sfil_bench::kDistance, 0, fit_mode,
                       sfil_bench::kFtol, sfil_bench::kSintol, 0, &res, &rA, &rB);
        made += res ? 1 : 0;
        if (res)
            ks_delete(&res);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    }
    benchmark::DoNotOptimize(made);
    state.counters["surfaces"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}

void BM_PlaneCylinderVariableRadiusFillet(benchmark::State &state)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    time_fillet(state, p.get(), c.get(), sideB, static_cast<int>(state.range(0)), state.range(1) != 0);
}

// The pair of a user's comparison with a public kernel: the plane z = 0
// (normal +z) and the cylinder of radius 2 about the z axis standing on it
// (normal outward), constant radius 0.2 through the variable-radius road,
// exact patches, the tolerances above.  Peer figure from a side-by-side run
// (bench/peers/): 1.9 - 2.2 ms on the peer's variable-radius road, 0.5 ms
// where it recognises the constant radius and writes the exact torus.
void BM_PlaneCylinderR2VariableRadiusFillet(benchmark::State &state)
{
    const double P0[3] = {-3, -3, 0}, P1[3] = {3, -3, 0}, P2[3] = {-3, 3, 0};
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
    int err = 0;
    SurfacePtr p(ks_srf_pln(P0, P1, P2)), c(ks_srf_cyl(C0, C1, 2.0, &err));
    double P[3], N[3];
    if (!c || ks_eval2_0normal(0.1, 0.3, reinterpret_cast<ks_ob *>(c.get()), 1, P, N) < 0) {
        state.SkipWithError("no cylinder");
        return;
    }
    time_fillet(state, p.get(), c.get(), P[0] * N[0] + P[1] * N[1] > 0 ? 1 : -1, 1,
                state.range(0) != 0);
}

} // namespace

BENCHMARK(BM_PlaneCylinderVariableRadiusFillet)
    ->ArgNames({"fit", "check"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneCylinderR2VariableRadiusFillet)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
