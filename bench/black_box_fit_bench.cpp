// The surface fitted to a caller's evaluator: the evaluator is the wavy
// 8 x 8 bicubic (knots 0 .. 5, mapped onto [0, 1]^2), fitted with five
// cubic spans each way to 1e-6; the counters give the evaluator calls of
// one fit, the spans reached and the deviations met.
#include <benchmark/benchmark.h>

#include "bench_surfaces.h"
#include "eval/surface_eval.h"
#include "fillet/surface_fits/black_box_fit.h"
#include "object/surface/surface_record.h"

namespace {

struct Evaluator {
    ks_surface *srf;
    long calls = 0;
};

void bicubic_eval(void *data, double u, double v, double *P, double *Su, double *Sv, double *Suv)
{
    auto *e = static_cast<Evaluator *>(data);
    ++e->calls;
    constexpr double s = 5.0; // the surface's domain is [0, 5]^2
    double Q[3], Qu[3], Qv[3], Quu[3], Quv[3], Qvv[3];
    if (Suv)
        ks_eval_srf_2(s * u, s * v, e->srf, Q, Qu, Qv, Quu, Quv, Qvv);
    else
        ks_eval_srf_1(s * u, s * v, e->srf, Q, Qu, Qv);
    for (int k = 0; k < 3; ++k) {
        if (P)
            P[k] = Q[k];
        if (Su)
            Su[k] = s * Qu[k];
        if (Sv)
            Sv[k] = s * Qv[k];
        if (Suv)
            Suv[k] = s * s * Quv[k];
    }
}

void BM_BlackBoxFitBicubic8(benchmark::State &state)
{
    Evaluator e{benchsrf::bicubic8()};
    int ok[5] = {0};
    double dev[5] = {0}, ang[4] = {0};
    int nu = 0, nv = 0;
    long calls = 0;
    for (auto _ : state) {
        e.calls = 0;
        ks_surface *srf = nullptr;
        as_fit_black_box_srf(&e, bicubic_eval, nullptr, 3, 3, 5, 5, 0, 4, 1e-6, 1e-3, ok, dev,
                             ang, &srf);
        calls = e.calls;
        if (srf) {
            nu = srf->nu;
            nv = srf->nv;
            ks_db_srf(&srf);
        }
        benchmark::DoNotOptimize(ok);
    }
    state.counters["evaluator_calls"] = static_cast<double>(calls);
    state.counters["spans_u"] = nu;
    state.counters["spans_v"] = nv;
    state.counters["sides_met"] = ok[0] + ok[1] + ok[2] + ok[3];
    state.counters["interior_met"] = ok[4];
    state.counters["interior_dev"] = dev[4];
    ks_db_srf(&e.srf);
}
BENCHMARK(BM_BlackBoxFitBicubic8)->Unit(benchmark::kMillisecond);

} // namespace
