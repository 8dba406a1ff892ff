// Shell booleans.  The union of two bulged cubes: six faces each on 8 x 8-span
// bicubic surfaces (unit cubes whose faces bulge by 0.05 sin(pi s) sin(pi t)
// along their outward normals, straight borders), the second moved by
// (0.5, 0.5, 0.5).  And union, intersection and difference of common
// transversal pairs: the flat cube (the same surfaces without the bulge)
// against a turned one, against a sphere of eight patches crossing a
// corner, two overlapping spheres; and the union of the unit box and a
// cylinder passing through it.  Each reports the time of one run, the
// result's face count and how many runs failed.  And a block drilled
// with 8 x 8 holes one difference at a time.  Every case runs with the
// answer check (last argument 1) and without it (0), to weigh the check
// against the operation it checks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "curve/conics/lines_circles.h"
#include "topology/records/topology_builders.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "bulged_cube.h"
#include "host_solids.h"

namespace {

// The unit cube at (at, at, at) with faces on 8 x 8 span bicubics bulged
// by bulge (0: flat), outward normals, edges twinned.
ks_shell *bulged_cube(double at, double bulge = 0.05)
{
    return host::bulged_cube_at(at, bulge);
}

// The answer check on or off for one case, on again when it ends.
struct CheckSetting {
    explicit CheckSetting(bool on) { ks::set_answer_check_for_bench(on); }
    ~CheckSetting() { ks::set_answer_check_for_bench(true); }
};

// One boolean of two shells made afresh for each run, timed alone; the
// case's argument at check_arg turns the answer check on (1) or off (0).
template <class Make, class Op> void time_boolean(benchmark::State &state, int check_arg, Make make, Op op)
{
    CheckSetting setting(state.range(check_arg) != 0);
    long faces = 0, failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ks_shell *A = nullptr, *B = nullptr;
        make(A, B);
        state.ResumeTiming();
        int err = 0;
        ks_shell *r = op(A, B, &err);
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

ks_shell *unite(ks_shell *A, ks_shell *B, int *err) { return ks_sh_union(A, B, 1e-6, err); }

void BM_UnionOfBulgedCubes(benchmark::State &state)
{
    time_boolean(
        state, 0,
        [](ks_shell *&A, ks_shell *&B) {
            A = bulged_cube(0);
            B = bulged_cube(0.5);
        },
        unite);
}

ks_shell *sphere(double x, double y, double z, double r)
{
    double C[3] = {x, y, z};
    int err = 0;
    return ks_sh_sph_wop(C, r, 1e-6, &err);
}

// Arg 0 / 1 / 2: union, intersection, difference; the pair is the bench's
// template argument.
template <int Pair> void BM_TransversalBoolean(benchmark::State &state)
{
    const int op = static_cast<int>(state.range(0));
    time_boolean(
        state, 1,
        [](ks_shell *&A, ks_shell *&B) {
            if (Pair == 0) {
                // The flat cube and one turned by 30 degrees about z and
                // lifted: every crossing transversal.
                A = bulged_cube(0, 0);
                B = bulged_cube(0.3, 0);
                const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
                const double H[16] = {c, -s, 0, 0.55, s, c, 0, -0.05, 0, 0, 1, 0.2, 0, 0, 0, 1};
                ks_transform_4x4(B, H);
                ks_boxdel(B);
            } else if (Pair == 1) {
                A = bulged_cube(0, 0);
                B = sphere(0.9, 0.85, 0.8, 0.4);
            } else {
                A = sphere(0, 0, 0, 1);
                B = sphere(0.9, 0.3, 0.2, 0.8);
            }
        },
        [op](ks_shell *A, ks_shell *B, int *err) {
            return op == 0 ? ks_sh_union(A, B, 1e-6, err)
                           : op == 1 ? ks_sh_intsect(A, B, 1e-6, err) : ks_sh_diff(A, B, 1e-6, err);
        });
}

// The union of the unit box and a cylinder of radius 0.3 passing through
// it: arg 0 along z through the top and bottom faces (two circles), 1
// along x through two side faces; every crossing a plane/cylinder piece.
void BM_BoxAndCylinder(benchmark::State &state)
{
    const int place = static_cast<int>(state.range(0));
    time_boolean(
        state, 1,
        [place](ks_shell *&A, ks_shell *&B) {
            const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            A = kss_box(I);
            // Along z from z = -0.5; along x the cylinder's axis turned onto
            // x (z -> x, x -> -z), from x = -0.5.
            const double Z[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, -0.5};
            const double X[12] = {0, 0, 1, -0.5, 0, 1, 0, 0.5, -1, 0, 0, 0.5};
            B = kss_cyl(0.3, 2.0, place == 0 ? Z : X);
        },
        unite);
}

// A block 9 x 9 x 1 drilled with 8 x 8 holes of radius 0.3 on a unit grid,
// one ks_sh_diff of a cylinder through it at a time, each hole cut from
// the result of the one before.  Only the differences are timed; the
// counters give the first 8 steps' time, the last 8 steps' and their
// ratio (how a step's time grows with the faces already there).
void BM_DrilledBlock(benchmark::State &state)
{
    CheckSetting setting(state.range(0) != 0);
    constexpr int n = 8;
    double first = 0.0, last = 0.0;
    long failed = 0, faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double H[12] = {n + 1.0, 0, 0, 0, 0, n + 1.0, 0, 0, 0, 0, 1, 0};
        ks_shell *block = kss_box(H);
        for (int i = 0; i < n * n && block; ++i) {
            const double C[12] = {1, 0, 0, 1.0 + i % n, 0, 1, 0, 1.0 + i / n, 0, 0, 1, -0.5};
            ks_shell *hole = kss_cyl(0.3, 2.0, C);
            int err = 0;
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            ks_shell *r = ks_sh_diff(block, hole, 1e-6, &err);
            const double dt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            state.PauseTiming();
            if (i < n)
                first += dt;
            if (i >= n * n - n)
                last += dt;
            ks_ob *b = block, *h = hole;
            ks_delete(&b);
            ks_delete(&h);
            block = r;
            if (!r)
                ++failed;
        }
        if (block) {
            faces += kss_nfaces(block);
            ks_ob *b = block;
            ks_delete(&b);
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first8_ms"] = first / runs;
    state.counters["last8_ms"] = last / runs;
    state.counters["growth"] = first > 0.0 ? last / first : 0.0;
    state.counters["faces"] = static_cast<double>(faces) / runs;
    state.counters["failed"] = static_cast<double>(failed) / runs;
}

} // namespace

BENCHMARK(BM_UnionOfBulgedCubes)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_TransversalBoolean, 0)->Name("BM_TurnedCubes")->ArgNames({"op", "check"})->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(BM_TransversalBoolean, 1)->Name("BM_CubeAndSphere")->ArgNames({"op", "check"})->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(BM_TransversalBoolean, 2)->Name("BM_TwoSpheres")->ArgNames({"op", "check"})->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BoxAndCylinder)->ArgNames({"along", "check"})->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DrilledBlock)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
