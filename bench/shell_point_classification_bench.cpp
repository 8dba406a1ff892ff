// Points against closed shells, 1000 seeded points each spread over its
// box and near its faces, classified with the closed forms (road 0) and
// through the general trimming-edge/face intersection only (road 1): a
// 5 x 5 x 1 block drilled with 4 x 4 round holes (radius 0.3) by
// ks_sh_diff, its top and bottom single planar patches with 16 holes each
// (planes and cylinders); a unit cube whose six faces are bicubics of 8 x 8
// spans bulged by 0.05 sin(pi s) sin(pi t) along their outward normals
// (polynomial B-spline faces); the union of two spheres of eight octant
// faces each (ks_sh_sph_wop).  Both roads give the same answers (the tests
// hold them against each other); the counter reports the points found
// inside.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "curve/conics/lines_circles.h"
#include "topology/records/topology_builders.h"
#include "bulged_cube.h"
#include "host_solids.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/classification/shell_containment_internal.h"

namespace {

ks_shell *drilled(int n)
{
    const double H[12] = {n + 1.0, 0, 0, 0, 0, n + 1.0, 0, 0, 0, 0, 1, 0};
    ks_shell *block = kss_box(H);
    for (int i = 0; i < n * n && block; ++i) {
        const double C[12] = {1, 0, 0, 1.0 + i % n, 0, 1, 0, 1.0 + i / n, 0, 0, 1, -0.5};
        ks_shell *hole = kss_cyl(0.3, 2.0, C);
        int err = 0;
        ks_shell *r = ks_sh_diff(block, hole, 1e-6, &err);
        ks_ob *b = block, *h = hole;
        ks_delete(&b);
        ks_delete(&h);
        block = r;
    }
    return block;
}

// 1000 seeded points against the shell by the closed forms (road 0) or the
// general road (1): half anywhere in the box lo .. hi, half on or near a
// face.
void time_points(benchmark::State &state, ks_shell *s, const double lo[3], const double hi[3])
{
    const bool general = state.range(0) != 0;
    std::mt19937 rng(150);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> pts;
    std::vector<ks_face *> faces;
    ks_face *f = s->face0;
    do {
        faces.push_back(f);
        f = f->next;
    } while (f && f != s->face0);
    for (int i = 0; i < 500; ++i)
        pts.insert(pts.end(), {lo[0] + (hi[0] - lo[0]) * unit(rng), lo[1] + (hi[1] - lo[1]) * unit(rng),
                               lo[2] + (hi[2] - lo[2]) * unit(rng)});
    for (int i = 0; i < 500; ++i) {
        ks_face *g = faces[i % faces.size()];
        double dom[4], S[3], N[3];
        if (ks_domain(g->srf, dom) != 0)
            continue;
        const double u = dom[0] + unit(rng) * (dom[2] - dom[0]), v = dom[1] + unit(rng) * (dom[3] - dom[1]);
        if (ks_eval2_0normal(u, v, g->srf, 1, S, N) < 0)
            continue;
        const double o = (unit(rng) - 0.5) * 0.02;
        pts.insert(pts.end(), {S[0] + o * N[0], S[1] + o * N[1], S[2] + o * N[2]});
    }
    const bool was = ks::general_crossings_only(general);
    long inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (size_t i = 0; i + 2 < pts.size(); i += 3)
            inside += ks::classify_point(&pts[i], s, 1e-6, 1e-6) == ks::PointSide::inside;
    }
    ks::general_crossings_only(was);
    state.counters["inside"] = static_cast<double>(inside);
}

void BM_DrilledBlockPoints(benchmark::State &state)
{
    ks_shell *s = drilled(4);
    if (!s) {
        state.SkipWithError("the block could not be drilled");
        return;
    }
    const double lo[3] = {-0.2, -0.2, -0.2}, hi[3] = {5.2, 5.2, 1.2};
    time_points(state, s, lo, hi);
    ks_ob *b = s;
    ks_delete(&b);
}

void BM_BulgedCubePoints(benchmark::State &state)
{
    ks_shell *s = host::bulged_cube_at(0.0);
    if (!s) {
        state.SkipWithError("the cube could not be built");
        return;
    }
    const double lo[3] = {-0.2, -0.2, -0.2}, hi[3] = {1.2, 1.2, 1.2};
    time_points(state, s, lo, hi);
    ks_ob *b = s;
    ks_delete(&b);
}

// The spheres of radius 1 round the origin and 0.8 round (0.9, 0.3, 0.2).
void BM_TwoSpheresPoints(benchmark::State &state)
{
    double C1[3] = {0, 0, 0}, C2[3] = {0.9, 0.3, 0.2};
    int err = 0;
    ks_shell *a = ks_sh_sph_wop(C1, 1.0, 1e-6, &err), *b = ks_sh_sph_wop(C2, 0.8, 1e-6, &err);
    ks_shell *s = a && b ? ks_sh_union(a, b, 1e-6, &err) : nullptr;
    ks_ob *oa = a, *ob = b;
    ks_delete(&oa);
    ks_delete(&ob);
    if (!s) {
        state.SkipWithError("the spheres could not be united");
        return;
    }
    const double lo[3] = {-1.1, -1.1, -1.1}, hi[3] = {1.8, 1.2, 1.1};
    time_points(state, s, lo, hi);
    ks_ob *u = s;
    ks_delete(&u);
}

} // namespace

BENCHMARK(BM_DrilledBlockPoints)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulgedCubePoints)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoSpheresPoints)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
