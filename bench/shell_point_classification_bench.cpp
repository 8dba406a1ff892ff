// Points against a closed shell: a 5 x 5 x 1 block drilled with 4 x 4 round
// holes (radius 0.3) by ks_sh_diff, its top and bottom single planar patches
// with 16 holes each, and 1000 seeded points spread over its box and near
// its faces, classified with the closed forms for planes and cylinders
// (road 0) and through the general trimming-edge/face intersection only
// (road 1).  Both roads give the same answers (the tests hold them against
// each other); the counter reports the points found inside.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "boolean/shell_ops/shell_booleans.h"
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

void BM_DrilledBlockPoints(benchmark::State &state)
{
    const bool general = state.range(0) != 0;
    ks_shell *s = drilled(4);
    if (!s) {
        state.SkipWithError("the block could not be drilled");
        return;
    }
    // Half of the points anywhere in the box, half on or near a face.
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
        pts.insert(pts.end(), {-0.2 + 5.4 * unit(rng), -0.2 + 5.4 * unit(rng), -0.2 + 1.4 * unit(rng)});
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
    ks_ob *b = s;
    ks_delete(&b);
}

} // namespace

BENCHMARK(BM_DrilledBlockPoints)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
