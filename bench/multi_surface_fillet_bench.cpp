// The two-sided multi-surface fillet (as_msf, circular sections of the
// rolling ball) on curved supports, a new header each call: rail, sections,
// fit and the rolling-ball checks.
//   - cylinder/plane: the exact cylinder of radius 2 about the z axis from
//     z = -1 to z = 3 standing on (crossing) the plane z = 0 (the patch
//     [-4, 4]^2), fillet radius 0.2 outside the cylinder above the plane;
//   - sphere/plane: the exact sphere of radius 2 centred 1 above the same
//     plane, fillet radius 0.2 outside the sphere above the plane.
// Tolerances as the fillet's tests use for such pairs: distance 1e-3,
// angle 0.01, fit tolerance 1e-3, fit_n_min 10, fit_n_max 100, cubic,
// continuity 1.
// Peer figure from a side-by-side run: 0.74 ms for the
// cylinder/plane round (the peer rounds the solid's edge, more work).  The
// accuracy of both fillets is checked by tests/multi_fillet/curved_supports_test.cpp.
#include <benchmark/benchmark.h>

#include <cmath>

#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/construction/quadric_constructors.h"
#include "surface/elementary/plane_constructors.h"

namespace {

constexpr double kTol = 1e-3, kAngleTol = 0.01, kRadius = 0.2;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

// The floor and the curved support, with the flips that turn both normals
// towards the fillet (up, away from the centre).
struct Pair {
    ks_ob *floor[1] = {nullptr}, *curved[1] = {nullptr};
    int flips0[1] = {0}, flips1[1] = {0};
    explicit Pair(bool sphere)
    {
        const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
        floor[0] = as_ob(ks_srf_pln(P0, P1, P2));
        int err = 0;
        if (sphere) {
            const double C[3] = {0, 0, 1};
            curved[0] = as_ob(ks_srf_sph(C, 2.0, &err));
        } else {
            const double A0[3] = {0, 0, -1}, A1[3] = {0, 0, 3};
            curved[0] = as_ob(ks_srf_cyl(A0, A1, 2.0, &err));
        }
        double d[4], P[3], N[3];
        if (curved[0] && ks_domain(curved[0], d) == 0 &&
            ks_eval2_0normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), curved[0], 1, P, N) >= 0) {
            const double C[3] = {0, 0, sphere ? 1.0 : P[2]};
            const double out =
                (P[0] - C[0]) * N[0] + (P[1] - C[1]) * N[1] + (P[2] - C[2]) * N[2];
            flips1[0] = out > 0 ? 0 : 1;
        }
    }
    ~Pair()
    {
        ks_delete(&floor[0]);
        ks_delete(&curved[0]);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

void run(benchmark::State &state, bool sphere)
{
    Pair p(sphere);
    long made = 0, surfaces = 0, sections = 0;
    for (auto _ : state) {
        as_msf_header *h = nullptr;
        const int res = as_msf(1, p.floor, p.flips0, 1, p.curved, p.flips1, 0, kTol, kAngleTol,
                               kRadius, nullptr, 0, 0.0, 0, nullptr, 0, 0, 0, kTol, 10, 100, 3,
                               1, 0, &h);
        made += res >= 1;
        surfaces += h && h->filSrfs ? h->filSrfs->n : 0;
        sections += h && h->xsections ? h->xsections->count : 0;
        as_msf_header_dbl(&h);
    }
    benchmark::DoNotOptimize(surfaces);
    const double n = static_cast<double>(state.iterations());
    state.counters["made"] = static_cast<double>(made) / n;
    state.counters["surfaces"] = static_cast<double>(surfaces) / n;
    state.counters["sections"] = static_cast<double>(sections) / n;
}

void BM_MsfCylinderPlane(benchmark::State &state) { run(state, false); }
void BM_MsfSpherePlane(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_MsfCylinderPlane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsfSpherePlane)->Unit(benchmark::kMillisecond);
