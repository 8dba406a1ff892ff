// Surface/surface intersection through the driver: a bicubic patch over
// 8 x 8 control points against a vertical wall (a plane crossing it), and a
// NURBS cylinder against a sphere whose centre lies on the cylinder (the
// general case, which the closed forms leave to the pipeline).  Peer
// figures on this machine: 17 ms and 36 ms.  The accuracy of both results
// is checked by the surface intersection tests, not here.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/query/surface_closest_point_bench_set.h"
#include "object/core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "surface/plane_constructors.h"
#include "surface/quadric_constructors.h"
#include "surface_intersect/segment_records.h"
#include "surface_intersect/surface_intersection_driver.h"

namespace {

void run(benchmark::State &state, ks_surface *a, ks_surface *b, double ftol)
{
    long curves = 0;
    for (auto _ : state) {
        KS_XSS_3D_HEADER *h = ks_bld_ssxh(a, b, nullptr, nullptr, nullptr, ftol);
        int err = 0;
        ks_x_srf_srf_eps(h, KS_tol_dist, 0, 0, &err);
        curves += reinterpret_cast<ks_crvs_list *>(h->x_crvs)->n;
        ks_db_ssxh(&h);
    }
    benchmark::DoNotOptimize(curves);
    state.counters["curves"] = static_cast<double>(curves) / static_cast<double>(state.iterations());
}

void BM_BicubicPatchAgainstWall(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const double P0[3] = {3.4, -2, -5}, P1[3] = {3.6, 10, -5}, P2[3] = {3.4, -2, 5};
    SurfacePtr wall(ks_srf_pln(P0, P1, P2));
    run(state, s.get(), wall.get(), 1e-8);
}

void BM_NurbsCylinderAgainstSphere(benchmark::State &state)
{
    const double C0[3] = {0, 0, -2}, C1[3] = {0, 0, 2}, Z[3] = {1, 0, 0};
    int e = 0;
    SurfacePtr cyl(ks_srf_cyl(C0, C1, 1.0, &e));
    SurfacePtr sph(ks_srf_sph(Z, 1.0, &e));
    run(state, cyl.get(), sph.get(), 1e-8);
}

} // namespace

BENCHMARK(BM_BicubicPatchAgainstWall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsCylinderAgainstSphere)->Unit(benchmark::kMillisecond);
