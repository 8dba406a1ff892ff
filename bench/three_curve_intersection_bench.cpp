// Surface/surface intersection into curve segments with both pcurves, on
// the two pairs of the driver's bench (tests/surface_intersect/
// surface_intersection_bench_set.h): a bicubic patch over 8 x 8 control
// points against a vertical wall, and a NURBS cylinder against a sphere
// meeting it in one closed curve, with the driver bench's fit tolerance
// (the piece fitter raises it to 100 KS_tol_dist).  The accuracy of the results is
// checked by the three-curve intersection tests, not here.
#include <benchmark/benchmark.h>

#include "../tests/surface_intersect/surface_intersection_bench_set.h"
#include "core/tolerance.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/curves/surface_segments.h"

namespace {

void run(benchmark::State &state, ks_surface *a, ks_surface *b, double ftol)
{
    long segments = 0;
    for (auto _ : state) {
        KS_XSS_HEADER h{KS_XSS_HEADER_ID, a, b, KS_tol_dist, ftol, nullptr, nullptr, nullptr};
        int err = 0;
        ks_xss_3cvs(&h, 0, &err);
        if (ks_xss_crvseg *c = h.cseg0)
            do {
                ++segments;
                c = c->next;
            } while (c != h.cseg0);
        ks_db_Hsegs_contents(&h);
    }
    benchmark::DoNotOptimize(segments);
    state.counters["segments"] =
        static_cast<double>(segments) / static_cast<double>(state.iterations());
}

void BM_ThreeCurveBicubicPatchAgainstWall(benchmark::State &state)
{
    SurfacePtr s = ssx_bench::bicubic(), w = ssx_bench::wall();
    run(state, s.get(), w.get(), ssx_bench::kFtol);
}

void BM_ThreeCurveNurbsCylinderAgainstSphere(benchmark::State &state)
{
    SurfacePtr c = ssx_bench::cylinder(), s = ssx_bench::sphere();
    run(state, c.get(), s.get(), ssx_bench::kFtol);
}

} // namespace

BENCHMARK(BM_ThreeCurveBicubicPatchAgainstWall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeCurveNurbsCylinderAgainstSphere)->Unit(benchmark::kMillisecond);
