// The two-sided multi-surface fillet entry point on the pair of
// surface_fillet_bench.cpp: the top face z = 2 of the box [0, 2]^3 against
// the cylinder of radius 0.5 about x = y = 1 standing out of it, radius 0.2,
// so the centre rail is the circle of radius 0.7 about the axis at height
// 2.2.  The first call builds the rail; the sections (the ideal cubic
// quarter arcs of the round) are then put on it by hand in place of the
// constructed ones, so that the fit times stay comparable.
//  - Refit: each iteration drops the fitted surfaces and calls again: the
//    initialiser's comparisons keep the rail and the sections, the fit runs.
//  - Reuse: each iteration calls again with the result in place (code 0).
// About 13 ms a refit on this machine (release; 41 sections once round the
// closed rail), nearly all of it in the fit; a reused call about 60 ns.
// Both run with the fillet's answer check (argument check:1) and without it
// (check:0), to weigh the check against the call.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/fillet/surface_fillet_bench_set.h"
#include "fillet_answer_check_setting.h"
#include "../tests/multi_fillet/fillet_sections.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"

namespace {

constexpr int kSections = 41;

struct PlaneCylinder {
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    ks_ob *srfs0[1], *srfs1[1];
    int flips0[1] = {0}, flips1[1] = {0};
    as_msf_header *h = nullptr;

    PlaneCylinder()
    {
        srfs0[0] = reinterpret_cast<ks_ob *>(p.get());
        srfs1[0] = reinterpret_cast<ks_ob *>(c.get());
        flips1[0] = sfil_bench::outward(c.get()) > 0 ? 0 : 1;
    }
    ~PlaneCylinder() { as_msf_header_dbl(&h); }
    PlaneCylinder(const PlaneCylinder &) = delete;
    PlaneCylinder &operator=(const PlaneCylinder &) = delete;

    int call()
    {
        return as_msf(1, srfs0, flips0, 1, srfs1, flips1, 0, sfil_bench::kFtol,
                      sfil_bench::kSintol, sfil_bench::kDistance, nullptr, 0, 0.0, 0, nullptr,
                      0, 0, 0, sfil_bench::kFtol, 10, 100, 3, 1, 0, &h);
    }

    // The ideal section at each of kSections rail parameters, at the angle
    // of the rail point about the axis.
    bool add_sections()
    {
        if (!h || !h->cenRail)
            return false;
        as_msf_xsection *prev = nullptr;
        for (int i = 0; i < kSections; ++i) {
            const double u =
                h->cenRail->u0 + (h->cenRail->u1 - h->cenRail->u0) * i / (kSections - 1);
            double C[3], D1[3], D2[3];
            if (!as_msf_find_railpiece_u(h, u, C, D1, D2))
                return false;
            const double a = std::atan2(C[1] - 1.0, C[0] - 1.0);
            const msftest::IdealSections s = msftest::ideal_sections({a}, 1.0);
            const double aux[3] = {C[0], C[1], C[2]};
            as_msf_xsection *x =
                as_msf_new_xsection(u, msftest::kFilletR, 3, h->multiSrf[0]->head,
                                    h->multiSrf[1]->head, nullptr, nullptr, aux, s.ctrl.data());
            if (!x || !as_msf_add_xsection(h, x, prev))
                return false;
            prev = x;
        }
        return true;
    }

    // The first call builds the rail and its own sections; these are
    // replaced by the ideal ones, which the second call fits.
    bool prepare()
    {
        if (call() < 1 || !h)
            return false;
        as_msf_xsections_dbl(h);
        ks_db_srfl(&h->filSrfs);
        return add_sections() && call() >= 1;
    }
};

void BM_FilletEntryPointRefit(benchmark::State &state)
{
    const fillet_bench::AnswerCheckSetting check(state.range(0) != 0);
    PlaneCylinder pc;
    if (!pc.prepare()) {
        state.SkipWithError("no fillet on the plane/cylinder pair");
        return;
    }
    long fitted = 0;
    for (auto _ : state) {
        ks_db_srfl(&pc.h->filSrfs);
        fitted += pc.call() >= 1 ? 1 : 0;
    }
    state.counters["fitted"] =
        static_cast<double>(fitted) / static_cast<double>(state.iterations());
}

void BM_FilletEntryPointReuse(benchmark::State &state)
{
    const fillet_bench::AnswerCheckSetting check(state.range(0) != 0);
    PlaneCylinder pc;
    if (!pc.prepare()) {
        state.SkipWithError("no fillet on the plane/cylinder pair");
        return;
    }
    long reused = 0;
    for (auto _ : state)
        reused += pc.call() == 0 ? 1 : 0;
    state.counters["reused"] =
        static_cast<double>(reused) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_FilletEntryPointRefit)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilletEntryPointReuse)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
