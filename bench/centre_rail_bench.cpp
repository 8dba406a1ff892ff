// The centre rail of a two-sided multi-surface fillet built from scratch:
// the top face of the box [0, 2]^3 on side 0 against the cylinder of radius
// 0.5 about x = y = 1 standing out of it on side 1, radius 0.2 (the pair
// and distance of the constant-distance fillet benchmark), so the rail is
// the circle of radius 0.7 about the axis at height 2.2.  Each iteration
// drops the rail and builds it again: offsets, their intersection, the
// span checks, pieces and the chain.  About 1 ms on this machine
// (release), most of it in evaluating the procedural offsets; exact
// analytic offsets of this pair would take about a third of that.
#include <benchmark/benchmark.h>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "multi_fillet/rails/centre_rail.h"
#include "multi_fillet/records/msf_records.h"

namespace {

void BM_PlaneCylinderCentreRail(benchmark::State &state)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int flip = sfil_bench::outward(c.get()) > 0 ? 0 : 1;
    as_msf_header *h = as_msf_header_bld(0, sfil_bench::kFtol, sfil_bench::kSintol, 0, nullptr, 0);
    if (!h) {
        state.SkipWithError("no header");
        return;
    }
    h->radius = sfil_bench::kDistance;
    as_msf_add_srf_to_multiSrf(h, reinterpret_cast<ks_ob *>(p.get()), 0, 0, 0);
    as_msf_add_srf_to_multiSrf(h, reinterpret_cast<ks_ob *>(c.get()), 1, 0, flip);
    long pieces = 0;
    for (auto _ : state) {
        as_msf_cenRail_dbl(h);
        pieces += as_msf_cenRail_bld(h);
    }
    benchmark::DoNotOptimize(pieces);
    state.counters["pieces"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
    as_msf_header_dbl(&h);
}

} // namespace

BENCHMARK(BM_PlaneCylinderCentreRail)->Unit(benchmark::kMillisecond);
