// The rolling-ball fillet between the plane z = 2 (normal +z) and the
// cylinder of radius 0.5 about x = y = 1 (normal outward): radius 0.2,
// distance tolerance 1e-4, angle tolerance 0.01.  The ball runs round the
// cylinder, so the centre chain closes.  Peer figure on this machine (the
// same pair through a public kernel's rolling-ball fillet): 0.96 - 1.33 ms
// under load.  The result is checked by the fillet tests on the same pair
// (tests/fillet/rolling_ball_test.cpp, RingAroundAnUprightCylinderOnAPlane).
//
// Beside it two curved supports crossing a plane, both with fillet radius
// 0.2, distance tolerance 1e-4, angle tolerance 0.01 and fit tolerance
// 1e-4, the ball above the plane and outside the solid:
//  - BM_RollingBallPlaneCylinderR2: the cylinder of radius 2 about the z
//    axis, z from -1 to 3, standing on (crossing) the plane z = 0.  Peer
//    figures from a side-by-side run (bench/peers/): 0.51 - 0.58 ms where
//    the peer fillets the solid's edge (it recognises the pair and writes
//    the exact torus), 1.15 - 1.25 ms through its general road to the
//    fillet surfaces alone.
//  - BM_RollingBallPlaneSphereR2: the sphere of radius 2 about (0, 0, 1)
//    crossing the plane z = 0, filleted at the edge of the dome above the
//    plane: the ball inside the sphere (normal inward), its sections
//    turning by about 64 degrees.  Same target as the cylinder's.
//  - BM_RollingBallBiasPlaneCylinderR2: the cylinder of radius 2 on the
//    plane through as_rbf_srf_srf_bias, bias mode 1 without a bias (circular
//    sections by the bias road).
//  - BM_RollingBallFloorSphereFine: the floor z = 0 and the sphere of
//    radius 1 about (0, 0, 0.5), the ball of radius 0.25 above the floor
//    and outside the sphere, its sections turning by 101.5 degrees, at the
//    distance and fit tolerances 1e-4, 1e-5 and 1e-6 (argument tol: the
//    exponent): more than one cubic across holds, the arcs are cut into
//    pieces.
// All are checked against their exact canal surfaces by
// tests/fillet/rolling_ball_truth_test.cpp.
//
// Every case runs with the fillet's answer check (argument check:1) and
// without it (check:0), to weigh the check against the call.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fillet_answer_check_setting.h"

#include "eval/surface_eval.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/editing/surface_orientation.h"

namespace {

// Turns s round unless its normal points away from C along the axes the
// mask keeps.
void face_away_from(ks_surface *s, const double *C, const double *mask)
{
    if (!s)
        return;
    double P[3], Su[3], Sv[3];
    const double u = 0.37 * *s->node0->u + 0.63 * *s->noden->u;
    const double v = 0.41 * *s->node0->v + 0.59 * *s->noden->v;
    ks_eval_srf_1(u, v, s, P, Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    double o = 0.0;
    for (int k = 0; k < 3; ++k)
        o += (P[k] - C[k]) * mask[k] * N[k];
    if (o < 0.0)
        ks_srf_rev_dir_u(s);
}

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

void run(benchmark::State &state, ks_surface *pl, ks_surface *other, int bias_mode = 0,
         double r = 0.2, double tol = 1e-4)
{
    const fillet_bench::AnswerCheckSetting check(state.range(0) != 0);
    long fillets = 0, failed = 0;
    for (auto _ : state) {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf_bias(pl, other, r, bias_mode, nullptr, tol, 0.01, tol, &st);
        fillets += l ? l->count : 0;
        failed += st != 0;
        as_db_fillets_list(&l, 0);
    }
    state.counters["fillets"] = static_cast<double>(fillets) / static_cast<double>(state.iterations());
    state.counters["failed"] = static_cast<double>(failed);
    ks_ob *a = reinterpret_cast<ks_ob *>(pl), *b = reinterpret_cast<ks_ob *>(other);
    ks_delete(&a);
    ks_delete(&b);
}

void BM_RollingBallPlaneCylinder(benchmark::State &state)
{
    const double P0[3] = {-1, -1, 2}, P1[3] = {3, -1, 2}, P2[3] = {-1, 3, 2};
    run(state, ks_srf_pln(P0, P1, P2), upright_cylinder());
}

// The floor z = 0 (normal +z) over [-4, 4] squared.
ks_surface *floor_plane()
{
    const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
    return ks_srf_pln(P0, P1, P2);
}

void BM_RollingBallPlaneCylinderR2(benchmark::State &state)
{
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3}, O[3] = {0, 0, 0}, radial[3] = {1, 1, 0};
    int err = 0;
    ks_surface *cy = ks_srf_cyl(C0, C1, 2.0, &err);
    face_away_from(cy, O, radial);
    run(state, floor_plane(), cy);
}

void BM_RollingBallBiasPlaneCylinderR2(benchmark::State &state)
{
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3}, O[3] = {0, 0, 0}, radial[3] = {1, 1, 0};
    int err = 0;
    ks_surface *cy = ks_srf_cyl(C0, C1, 2.0, &err);
    face_away_from(cy, O, radial);
    run(state, floor_plane(), cy, 1);
}

void BM_RollingBallPlaneSphereR2(benchmark::State &state)
{
    const double C[3] = {0, 0, 1}, all[3] = {1, 1, 1};
    int err = 0;
    ks_surface *sp = ks_srf_sph(C, 2.0, &err);
    face_away_from(sp, C, all);
    if (sp)
        ks_srf_rev_dir_u(sp);
    run(state, floor_plane(), sp);
}

void BM_RollingBallFloorSphereFine(benchmark::State &state)
{
    const double C[3] = {0, 0, 0.5}, all[3] = {1, 1, 1};
    const double P0[3] = {-3, -3, 0}, P1[3] = {3, -3, 0}, P2[3] = {-3, 3, 0};
    int err = 0;
    ks_surface *sp = ks_srf_sph(C, 1.0, &err);
    face_away_from(sp, C, all);
    run(state, ks_srf_pln(P0, P1, P2), sp, 0, 0.25, std::pow(10.0, -static_cast<double>(state.range(1))));
}

} // namespace

BENCHMARK(BM_RollingBallFloorSphereFine)
    ->ArgNames({"check", "tol"})
    ->Args({1, 4})
    ->Args({1, 5})
    ->Args({1, 6})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollingBallPlaneCylinder)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollingBallPlaneCylinderR2)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollingBallBiasPlaneCylinderR2)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollingBallPlaneSphereR2)->ArgName("check")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
