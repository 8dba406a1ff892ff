// The two-sided multi-surface fillet (as_msf, circular sections of the
// rolling ball) on curved supports, a new header each call: rail, sections,
// fit and the rolling-ball checks.
//   - cylinder/plane: the exact cylinder of radius 2 about the z axis from
//     z = -1 to z = 3 standing on (crossing) the plane z = 0 (the patch
//     [-4, 4]^2), fillet radius 0.2 outside the cylinder above the plane;
//   - sphere/plane: the exact sphere of radius 2 centred 1 above the same
//     plane, fillet radius 0.2 outside the sphere above the plane.
// Tolerances as the fillet's tests use for such pairs: distance 1e-3,
// angle 0.01, fit tolerance 1e-3, fit_n_min 10, fit_n_max 100, cubic,
// continuity 1.
// Peer figures from a side-by-side run (bench/peers/): 0.51 - 0.58 ms for
// the cylinder/plane round of the solid's edge (the exact torus), 1.15 -
// 1.25 ms through the peer's general road to the fillet surfaces alone.  The
// accuracy of both fillets is checked by tests/multi_fillet/curved_supports_test.cpp.
// Both run with the fillet's answer check (argument check:1) and without it
// (check:0), to weigh the check against the call.
#include <benchmark/benchmark.h>

#include "../tests/multi_fillet/curved_supports_pair.h"
#include "fillet_answer_check_setting.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"

namespace {

using msf_curved::Pair;

void run(benchmark::State &state, bool sphere)
{
    const fillet_bench::AnswerCheckSetting check(state.range(0) != 0);
    Pair p(sphere);
    long made = 0, surfaces = 0, sections = 0;
    for (auto _ : state) {
        as_msf_header *h = nullptr;
        const int res = p.run(&h);
        made += res >= 1;
        surfaces += h && h->filSrfs ? h->filSrfs->n : 0;
        sections += h && h->xsections ? h->xsections->count : 0;
        as_msf_header_dbl(&h);
    }
    benchmark::DoNotOptimize(surfaces);
    const double n = static_cast<double>(state.iterations());
    state.counters["made"] = static_cast<double>(made) / n;
    state.counters["surfaces"] = static_cast<double>(surfaces) / n;
    state.counters["sections"] = static_cast<double>(sections) / n;
}

void BM_MsfCylinderPlane(benchmark::State &state) { run(state, false); }
void BM_MsfSpherePlane(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_MsfCylinderPlane)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsfSpherePlane)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
