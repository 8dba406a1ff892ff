// Zero sets of a surface: the plane section and the parallel silhouette of a
// wavy bicubic over 20 x 20 spans, fitted within 1e-3 with refinement.  The
// accuracy of both results is checked by the zero-set tests on the same
// surface (tests/surface_intersect/zero_set_bench_set.h).
#include <benchmark/benchmark.h>

#include "../tests/surface_intersect/zero_set_bench_set.h"
#include "object/list/curve_surface_lists.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/derived_zero_sets.h"

namespace {

void count(benchmark::State &state, long curves)
{
    benchmark::DoNotOptimize(curves);
    state.counters["curves"] = static_cast<double>(curves) / static_cast<double>(state.iterations());
}

void BM_BicubicPlaneSection(benchmark::State &state)
{
    SurfacePtr s = zs_bench::wavy_bicubic();
    long curves = 0;
    for (auto _ : state) {
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), zs_bench::plane_point(),
                                             zs_bench::plane_normal(), zs_bench::kFtol, &err);
        curves += reinterpret_cast<ks_crvs_list *>(h->x_crvs)->n;
        ks_db_ssxh(&h);
    }
    count(state, curves);
}

void BM_BicubicSilhouette(benchmark::State &state)
{
    SurfacePtr s = zs_bench::wavy_bicubic();
    long curves = 0;
    for (auto _ : state) {
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_horizon(s.get(), zs_bench::view(), 0, zs_bench::kFtol, &err);
        curves += reinterpret_cast<ks_crvs_list *>(h->x_crvs)->n;
        ks_db_ssxh(&h);
    }
    count(state, curves);
}

} // namespace

BENCHMARK(BM_BicubicPlaneSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicSilhouette)->Unit(benchmark::kMillisecond);
