// Face/face intersection through ks_xff_eps: two perpendicular plane faces,
// a plane face across a cylinder face, and two bicubic faces of 8 x 8 spans
// (a bulged sheet and a curved wall crossing it), all fitted within 1e-6.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/support/surface_fixtures.h"
#include "boolean/face_face/face_intersection_driver.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/crossings/face_edge_records.h"
#include "object/model/generic.h"
#include "surface_construction/quadric_constructors.h"

namespace {

constexpr double kFtol = 1e-6;

// The corners go in as O, O + e1, O + e2, O + e1 + e2. The fourth completes a parallelogram, so
// the degree 1 by 1 patch is flat and can be marked KS_PLANE.
ks_face *plane_face(const double O[3], const double e1[3], const double e2[3])
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k)
                pts.push_back(O[k] + i * e1[k] + j * e2[k]);
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts);
    s->stype = KS_PLANE;
    return ks_face_srf(s);
}

// A bicubic face of n x n spans over [0, 1]^2 through the control points
// at(s, t) of a uniform grid.
template <typename F> ks_face *bicubic(int n, F at)
{
    // Each end knot is stored three times, the degree, with the loop supplying the third 0 and the
    // first 1. So n = 8 gives 13 knots and 11 control points each way.
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= n; ++i)
        k.push_back(double(i) / n);
    k.push_back(1);
    k.push_back(1);
    std::vector<double> pts;
    const int c = n + 3;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < c; ++i) {
            // These are poles, not points on the surface, and their even spacing does not make x
            // equal u: for n = 8 the second column has s = 0.1, but its Greville value is 0.125 /
            // 3.
            const std::vector<double> P = at(double(i) / (c - 1), double(j) / (c - 1));
            pts.insert(pts.end(), P.begin(), P.end());
        }
    return ks_face_srf(srftest::make_surface(3, 3, 3, k, k, pts));
}

// Deletes both faces at the end, so each caller passes freshly built ones. Building and freeing
// the header are timed along with the intersection.
void run(benchmark::State &state, ks_face *a, ks_face *b)
{
    long edges = 0;
    for (auto _ : state) {
        KS_XFF_HEADER *h = ks_bld_ffxh(a, b, nullptr, nullptr, kFtol);
        int err = 0;
        ks_xff_eps(h, 1, &err);
        // The edges form a ring, so the walk counts the head before testing for it; a null head
        // adds nothing.
        if (KS_TEDL *r = h->nteAdp) {
            KS_TEDL *x = r;
            do {
                ++edges;
                x = x->next;
            } while (x != r);
        }
        ks_db_ffxh(&h);
    }
    benchmark::DoNotOptimize(edges);
    state.counters["edges"] = static_cast<double>(edges) / static_cast<double>(state.iterations());
    ks_ob *oa = reinterpret_cast<ks_ob *>(a), *ob = reinterpret_cast<ks_ob *>(b);
    ks_delete(&oa);
    ks_delete(&ob);
}

void BM_PlaneFaceAcrossPlaneFace(benchmark::State &state)
{
    const double O1[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, b1[3] = {0, 1, 0};
    const double O2[3] = {0.5, -0.2, -0.5}, a2[3] = {0, 1.4, 0}, b2[3] = {0, 0, 1};
    run(state, plane_face(O1, a1, b1), plane_face(O2, a2, b2));
}

void BM_PlaneFaceAcrossCylinderFace(benchmark::State &state)
{
    const double O[3] = {-1, -1, 0}, a[3] = {3, 0, 0}, b[3] = {0, 3, 0};
    const double P0[3] = {0.5, 0.5, -1}, P1[3] = {0.5, 0.5, 1};
    int err = 0;
    run(state, plane_face(O, a, b), ks_face_srf(ks_srf_cyl(P0, P1, 0.3, &err)));
}

void BM_BicubicFacesOf8x8Spans(benchmark::State &state)
{
    ks_face *sheet = bicubic(8, [](double s, double t) {
        return std::vector<double>{s, t, 0.3 * std::sin(M_PI * s) * std::sin(M_PI * t)};
    });
    // The wall's poles keep x between 0.45 and 0.6 but run from -0.2 to 1.2 in y, beyond the sheet
    // on both sides, so the crossing ends on the sheet's boundary.
    ks_face *wall = bicubic(8, [](double s, double t) {
        return std::vector<double>{0.45 + 0.1 * s * s + 0.05 * std::sin(3 * t), -0.2 + 1.4 * s, -0.5 + 1.5 * t};
    });
    run(state, sheet, wall);
}

} // namespace

BENCHMARK(BM_PlaneFaceAcrossPlaneFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneFaceAcrossCylinderFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicFacesOf8x8Spans)->Unit(benchmark::kMillisecond);
