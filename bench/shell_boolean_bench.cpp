// Shell union of two bulged cubes: six faces each on 8 x 8-span bicubic
// surfaces (unit cubes whose faces bulge by 0.05 sin(pi s) sin(pi t) along
// their outward normals, straight borders), the second moved by
// (0.5, 0.5, 0.5).  Reports the time of one union and the result's face
// count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/support/topology_fixtures.h"
#include "bench_surfaces.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"

namespace {

// The bicubic of 8 x 8 spans over [0, 1]^2 through the bulged points of the
// bilinear face surface flat.
ks_surface *bulged(ks_surface *flat)
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 8; ++i)
        knots.push_back(i / 8.0);
    knots.push_back(1);
    knots.push_back(1);
    std::vector<double> pts;
    const int c = 11;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < c; ++i) {
            const double s = double(i) / (c - 1), t = double(j) / (c - 1);
            double P[3], Su[3], Sv[3];
            ks_eval_srf_1(s, t, flat, P, Su, Sv);
            double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                           Su[0] * Sv[1] - Su[1] * Sv[0]};
            const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const double h = 0.05 * std::sin(M_PI * s) * std::sin(M_PI * t) / l;
            pts.insert(pts.end(), {P[0] + h * n[0], P[1] + h * n[1], P[2] + h * n[2]});
        }
    return benchsrf::build(3, 3, 0, knots, knots, pts);
}

ks_shell *bulged_cube(double at)
{
    topotest::CubeShell cube({at, at, at});
    for (ks_face *f : cube.faces) {
        ks_surface *b = bulged(f->srf);
        ks_ob *old = f->srf;
        f->srf = b;
        ks_delete(&old);
        ks_boxdel(f);
    }
    ks_boxdel(cube.shell);
    return cube.release();
}

void BM_UnionOfBulgedCubes(benchmark::State &state)
{
    long faces = 0, failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ks_shell *A = bulged_cube(0), *B = bulged_cube(0.5);
        state.ResumeTiming();
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, 1e-6, &err);
        state.PauseTiming();
        if (r) {
            ks_face *f = r->face0;
            do {
                ++faces;
                f = f->next;
            } while (f && f != r->face0);
            ks_ob *o = r;
            ks_delete(&o);
        } else {
            ++failed;
        }
        ks_ob *a = A, *b = B;
        ks_delete(&a);
        ks_delete(&b);
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces) / static_cast<double>(state.iterations());
    state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_UnionOfBulgedCubes)->Unit(benchmark::kMillisecond)->Iterations(3);
