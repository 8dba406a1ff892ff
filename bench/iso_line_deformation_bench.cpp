// Surface deformation through iso-line curves on a 20 x 20 bicubic with
// five cubics along v: the one-time set-up (symbolic solve) against one
// update (parameters fed through the modifier, no solve).  The update is
// meant for interactive dragging, so it should cost a small fraction of
// the set-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "least_squares/least_squares_modifier.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "task_api/surface_build/iso_line_deformation.h"

namespace {

std::vector<double> clamped_knots(int spans, double length)
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= spans; ++i)
        k.push_back(length * i / spans);
    k.push_back(length);
    k.push_back(length);
    return k;
}

ks_surface *plane20()
{
    const std::vector<double> k = clamped_knots(20, 20.0);
    std::vector<double> pts;
    for (int j = 0; j < 23; ++j)
        for (int i = 0; i < 23; ++i)
            pts.insert(pts.end(), {20.0 * i / 22, 20.0 * j / 22, 0.0});
    return benchsrf::build(3, 3, 0, k, k, pts);
}

// A cubic along v over [0, 20] with eight spans, lifted by amp.
ks_spline *cubic(double x, double amp)
{
    const std::vector<double> k = clamped_knots(8, 20.0);
    ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, 3, 8, 0, 0);
    ks_cnode *n = bs->node0;
    while (n->prev)
        n = n->prev;
    double *last = nullptr;
    for (size_t i = 0; i < k.size() && n; ++i, n = n->next) {
        n->t = last && *last == k[i] ? last : ks_cnode_bld_t(n, k[i]);
        last = n->t;
    }
    int i = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next, ++i) {
        c->Pw[0] = x;
        c->Pw[1] = 20.0 * i / 10;
        c->Pw[2] = amp * std::sin(0.9 * i);
    }
    return bs;
}

struct Setup {
    ks_surface *srf = plane20();
    ks_list *curves = static_cast<ks_list *>(ks_create(6));
    double values[5] = {3.5, 7.0, 10.5, 14.0, 17.5};
    Setup()
    {
        for (double x : values)
            ks_add_link(curves, cubic(x, 1.0), 1);
    }
    ~Setup()
    {
        ks_ob *o[] = {srf, curves};
        for (ks_ob *x : o)
            ks_delete(&x);
    }
};

void BM_IsoLineSetUp(benchmark::State &state)
{
    Setup s;
    for (auto _ : state) {
        ks_mvls_mod *mod = nullptr;
        benchmark::DoNotOptimize(KSI_InitSurfaceToInterpolateIsoLines(s.srf, s.curves, s.values, 5, 0, &mod));
        KSI_DeleteModifier(mod);
    }
}

void BM_IsoLineUpdate(benchmark::State &state)
{
    Setup s;
    ks_mvls_mod *mod = nullptr;
    if (KSI_InitSurfaceToInterpolateIsoLines(s.srf, s.curves, s.values, 5, 0, &mod) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    double lift = 0.0;
    ks_spline *dragged = static_cast<ks_spline *>(s.curves->link0->ob);
    for (auto _ : state) {
        // Drag one curve a little each round, as a host would.
        lift += 1e-3;
        dragged->node0->next->Pw[2] = lift;
        benchmark::DoNotOptimize(KSI_UpdateSurfaceToInterpolateIsoLines(mod, s.curves));
    }
    KSI_DeleteModifier(mod);
}

} // namespace

BENCHMARK(BM_IsoLineSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsoLineUpdate)->Unit(benchmark::kMicrosecond);
