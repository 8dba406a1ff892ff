// Shell union of two bulged cubes: six faces each on 8 x 8-span bicubic
// surfaces (unit cubes whose faces bulge by 0.05 sin(pi s) sin(pi t) along
// their outward normals, straight borders), the second moved by
// (0.5, 0.5, 0.5).  Reports the time of one union and the result's face
// count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "curve/lines_circles.h"
#include "topology/records/topology_builders.h"
#include "object/model/generic.h"

namespace {

// The bicubic of 8 x 8 spans over [0, 1]^2 on the face with corner O and
// sides e1 (along s) and e2 (along t), bulged by 0.05 sin(pi s) sin(pi t)
// along the unit normal e1 x e2.
ks_surface *bulged(const double O[3], const double e1[3], const double e2[3])
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 8; ++i)
        knots.push_back(i / 8.0);
    knots.push_back(1);
    knots.push_back(1);
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    std::vector<double> pts;
    const int c = 11;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < c; ++i) {
            const double s = double(i) / (c - 1), t = double(j) / (c - 1);
            const double h = 0.05 * std::sin(M_PI * s) * std::sin(M_PI * t) / l;
            for (int k = 0; k < 3; ++k)
                pts.push_back(O[k] + s * e1[k] + t * e2[k] + h * n[k]);
        }
    return benchsrf::build(3, 3, 0, knots, knots, pts);
}

// The unit cube at (at, at, at) with bulged faces, outward normals, edges
// twinned along its twelve straight borders.
ks_shell *bulged_cube(double at)
{
    // Corner numbers are the bits x + 2y + 4z; each face lists the corners
    // at (s, t) = (0, 0), (1, 0), (0, 1), (1, 1).
    static const int corners[6][4] = {{0, 2, 1, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                      {2, 6, 3, 7}, {0, 4, 2, 6}, {1, 3, 5, 7}};
    static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto point = [&](int c, double *P) {
        P[0] = at + (c & 1);
        P[1] = at + ((c >> 1) & 1);
        P[2] = at + ((c >> 2) & 1);
    };
    ks_tedge *held[8][8] = {};
    ks_face *first = nullptr;
    for (const auto &fc : corners) {
        double O[3], P1[3], P2[3], e1[3], e2[3];
        point(fc[0], O);
        point(fc[1], P1);
        point(fc[2], P2);
        for (int k = 0; k < 3; ++k) {
            e1[k] = P1[k] - O[k];
            e2[k] = P2[k] - O[k];
        }
        const int loop[4] = {fc[0], fc[1], fc[3], fc[2]};
        ks_tedge *te0 = nullptr;
        for (int i = 0; i < 4; ++i) {
            const int A = loop[i], B = loop[(i + 1) % 4];
            const double *a = uv[i], *b = uv[(i + 1) % 4];
            ks_tedge *te;
            if (!held[B][A]) {
                double PA[3], PB[3];
                point(A, PA);
                point(B, PB);
                te = ks_bld_te(te0, nullptr, nullptr, ks_crv_line_t2pt(0, 1, PA, PB, 3), 0.0, 0, -1, 1,
                               ks_crv_line_t2pt(0, 1, a, b, 2), 0.0, nullptr);
                held[A][B] = te;
            } else {
                te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, ks_crv_line_t2pt(-1, 0, a, b, 2), 0.0,
                               held[B][A]);
            }
            if (!te0)
                te0 = te;
        }
        ks_face *f = ks_bld_face(first, nullptr, nullptr, bulged(O, e1, e2), 0, 0,
                                 ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0));
        if (!first)
            first = f;
    }
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, first);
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
