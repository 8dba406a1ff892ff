// The ring of cross-sections of the two-sided multi-surface fillet on the
// pair of surface_fillet_bench.cpp: the top face z = 2 of the box [0, 2]^3
// against the cylinder of radius 0.5 about x = y = 1 standing out of it,
// radius 0.2 (the centre rail is the circle of radius 0.7 about the axis
// at height 2.2).
//  - Ring: each iteration drops the sections and builds the ring again on
//    the kept rail (count 40, depth 10, as the entry points ask); the
//    counter is sections made per second.
//  - Whole: each iteration runs a first `as_msf` on a new header: rail,
//    ring, fit.
// On this machine (release, loaded): about 2 ms a ring of 321 sections
// (135k to 170k sections a second), about 9 to 11 ms the whole first call.
#include <benchmark/benchmark.h>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "multi_fillet/sections/cross_section_ring.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/records/msf_records.h"

namespace {

struct PlaneCylinderRing {
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    ks_ob *srfs0[1], *srfs1[1];
    int flips0[1] = {0}, flips1[1] = {0};
    as_msf_header *h = nullptr;

    PlaneCylinderRing()
    {
        srfs0[0] = reinterpret_cast<ks_ob *>(p.get());
        srfs1[0] = reinterpret_cast<ks_ob *>(c.get());
        flips1[0] = sfil_bench::outward(c.get()) > 0 ? 0 : 1;
    }
    ~PlaneCylinderRing() { as_msf_header_dbl(&h); }
    PlaneCylinderRing(const PlaneCylinderRing &) = delete;
    PlaneCylinderRing &operator=(const PlaneCylinderRing &) = delete;

    int call()
    {
        return as_msf(1, srfs0, flips0, 1, srfs1, flips1, 0, sfil_bench::kFtol,
                      sfil_bench::kSintol, sfil_bench::kDistance, nullptr, 0, 0.0, 0, nullptr,
                      0, 0, 0, sfil_bench::kFtol, 10, 100, 3, 1, 0, &h);
    }
};

void BM_SectionRing(benchmark::State &state)
{
    PlaneCylinderRing pc;
    pc.call();
    if (!pc.h || !pc.h->cenRail) {
        state.SkipWithError("no centre rail on the plane/cylinder pair");
        return;
    }
    as_msf_xsections_dbl(pc.h);
    if (as_msf_construct_all_xses(pc.h, 40, 10) != 0) {
        state.SkipWithError("no cross-sections on the plane/cylinder pair");
        return;
    }
    long sections = 0;
    for (auto _ : state) {
        as_msf_xsections_dbl(pc.h);
        if (as_msf_construct_all_xses(pc.h, 40, 10) == 0 && pc.h->xsections)
            sections += pc.h->xsections->count;
    }
    state.counters["sections"] =
        benchmark::Counter(static_cast<double>(sections), benchmark::Counter::kIsRate);
    state.counters["per_ring"] =
        static_cast<double>(sections) / static_cast<double>(state.iterations());
}

void BM_SectionRingWholeFillet(benchmark::State &state)
{
    PlaneCylinderRing pc;
    if (pc.call() < 1) {
        state.SkipWithError("no fillet on the plane/cylinder pair");
        return;
    }
    long fitted = 0;
    for (auto _ : state) {
        as_msf_header_dbl(&pc.h);
        fitted += pc.call() >= 1 ? 1 : 0;
    }
    state.counters["fitted"] =
        static_cast<double>(fitted) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_SectionRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionRingWholeFillet)->Unit(benchmark::kMillisecond);
