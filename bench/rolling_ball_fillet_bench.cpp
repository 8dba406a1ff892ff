// The rolling-ball fillet between the plane z = 2 (normal +z) and the
// cylinder of radius 0.5 about x = y = 1 (normal outward): radius 0.2,
// distance tolerance 1e-4, angle tolerance 0.01.  The ball runs round the
// cylinder, so the centre chain closes.  Peer figure on this machine (the
// same pair through a public kernel's rolling-ball fillet): 0.96 - 1.33 ms
// under load.  The result is checked by the fillet tests on the same pair
// (tests/fillet/rolling_ball_test.cpp, RingAroundAnUprightCylinderOnAPlane).
#include <benchmark/benchmark.h>

#include "eval/surface_eval.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/construction/quadric_constructors.h"
#include "surface/editing/surface_orientation.h"

namespace {

ks_surface *upright_cylinder()
{
    const double P0[3] = {1.0, 1.0, 0.0}, P1[3] = {1.0, 1.0, 4.0};
    int err = 0;
    ks_surface *c = ks_srf_cyl(P0, P1, 0.5, &err);
    if (!c)
        return nullptr;
    double P[3], Su[3], Sv[3];
    ks_eval_srf_1(0.5 * (*c->node0->u + *c->noden->u), 0.5 * (*c->node0->v + *c->noden->v), c, P,
                  Su, Sv);
    const double N[2] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2]};
    if (N[0] * (P[0] - 1.0) + N[1] * (P[1] - 1.0) < 0.0)
        ks_srf_rev_dir_u(c);
    return c;
}

void BM_RollingBallPlaneCylinder(benchmark::State &state)
{
    const double P0[3] = {-1, -1, 2}, P1[3] = {3, -1, 2}, P2[3] = {-1, 3, 2};
    ks_surface *pl = ks_srf_pln(P0, P1, P2), *cy = upright_cylinder();
    long fillets = 0, failed = 0;
    for (auto _ : state) {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf(pl, cy, 0.2, 1e-4, 0.01, 1e-4, &st);
        fillets += l ? l->count : 0;
        failed += st != 0;
        as_db_fillets_list(&l, 0);
    }
    state.counters["fillets"] = static_cast<double>(fillets) / static_cast<double>(state.iterations());
    state.counters["failed"] = static_cast<double>(failed);
    ks_ob *a = reinterpret_cast<ks_ob *>(pl), *b = reinterpret_cast<ks_ob *>(cy);
    ks_delete(&a);
    ks_delete(&b);
}

} // namespace

BENCHMARK(BM_RollingBallPlaneCylinder)->Unit(benchmark::kMillisecond);
