// Triangle strips over the face mesh of the exact rational biquadratic
// torus R = 3, r = 1 (face tolerance 0.001, triangles): the strip sort
// alone is timed, on a fresh mesh each round.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/mesh_use/tss_tri_strip.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

namespace {

// The torus about z, closed in both directions: u around the axis, v around
// the tube, each a circle of four rational quadratic arcs.
ks_surface *strip_torus(double R, double r)
{
    std::vector<double> x, y, w, knots;
    const double cw = std::cos(M_PI / 4);
    for (int i = 0; i <= 8; ++i) {
        const double a = M_PI / 4 * i;
        const bool corner = i % 2 == 1;
        const double s = corner ? 1.0 / cw : 1.0;
        x.push_back(i == 8 ? 1.0 : s * std::cos(a));
        y.push_back(i == 8 ? 0.0 : s * std::sin(a));
        w.push_back(corner ? cw : 1.0);
    }
    for (int i = 0; i <= 4; ++i) {
        knots.push_back(i / 4.0);
        knots.push_back(i / 4.0);
    }
    std::vector<double> pts;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i) {
            const double rho = R + r * x[j], z = r * y[j];
            pts.insert(pts.end(), {rho * x[i], rho * y[i], z, w[i] * w[j]});
        }
    ks_surface *s = benchsrf::build(2, 2, 1, knots, knots, pts);
    s->stype = KS_TORUS;
    s->formu = s->formv = 1;
    return s;
}

KS_TSS_MESH *torus_mesh(ks_surface *srf)
{
    ks_tss_setup *setup = ks_tss_fetch_setup();
    ks_tss_setup_output_type(setup, 0);
    ks_tss_setup_subd_crit_ftol(setup, 0.001);
    KS_TSS_MESH *mesh = nullptr;
    if (ks_tss_face(reinterpret_cast<ks_ob *>(srf), setup, &mesh) != 0)
        ks_tss_return_mesh(&mesh);
    ks_tss_return_setup(&setup);
    return mesh;
}

void BM_TriStripSortTorus(benchmark::State &state)
{
    ks_surface *srf = strip_torus(3.0, 1.0);
    long triangles = 0, strips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KS_TSS_MESH *mesh = torus_mesh(srf);
        state.ResumeTiming();
        if (!mesh) {
            state.SkipWithError("tessellation failed");
            break;
        }
        strips = ks_tss_tri_strip_sort(mesh, 1 << 20);
        state.PauseTiming();
        triangles = mesh->num_poly;
        ks_tss_return_mesh(&mesh);
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["strips"] = static_cast<double>(strips);
    ks_ob *o = reinterpret_cast<ks_ob *>(srf);
    ks_delete(&o);
}
BENCHMARK(BM_TriStripSortTorus)->Unit(benchmark::kMillisecond);

} // namespace
