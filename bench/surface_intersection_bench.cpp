// Surface/surface intersection through the driver: a bicubic patch over
// 8 x 8 control points against a vertical wall (a plane crossing it), and a
// NURBS cylinder against a sphere (the general case, which the closed forms
// leave to the pipeline), both fitted within 1e-8.  Peer figures on this
// machine: 17 ms and 36 ms.  The accuracy of both results is checked by the
// surface intersection tests on the same pairs
// (tests/surface_intersect/surface_intersection_bench_set.h).
#include <benchmark/benchmark.h>

#include "../tests/surface_intersect/surface_intersection_bench_set.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/driver/surface_intersection_driver.h"

namespace {

void run(benchmark::State &state, ks_surface *a, ks_surface *b)
{
    long curves = 0;
    for (auto _ : state) {
        KS_XSS_3D_HEADER *h = ks_bld_ssxh(a, b, nullptr, nullptr, nullptr, ssx_bench::kFtol);
        int err = 0;
        ks_x_srf_srf_eps(h, KS_tol_dist, 0, 1, &err);
        curves += reinterpret_cast<ks_crvs_list *>(h->x_crvs)->n;
        ks_db_ssxh(&h);
    }
    benchmark::DoNotOptimize(curves);
    state.counters["curves"] = static_cast<double>(curves) / static_cast<double>(state.iterations());
}

void BM_BicubicPatchAgainstWall(benchmark::State &state)
{
    SurfacePtr s = ssx_bench::bicubic(), w = ssx_bench::wall();
    run(state, s.get(), w.get());
}

void BM_NurbsCylinderAgainstSphere(benchmark::State &state)
{
    SurfacePtr c = ssx_bench::cylinder(), s = ssx_bench::sphere();
    run(state, c.get(), s.get());
}

} // namespace

BENCHMARK(BM_BicubicPatchAgainstWall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsCylinderAgainstSphere)->Unit(benchmark::kMillisecond);
