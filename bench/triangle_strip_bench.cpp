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

// The surface is passed itself as the object to mesh, with no face record or trimming edges around
// it. The caller gives the mesh back; the setup is returned here whether or not meshing succeeds.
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
    ks_surface *srf = benchsrf::torus9(3.0, 1.0);
    long triangles = 0, strips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KS_TSS_MESH *mesh = torus_mesh(srf);
        state.ResumeTiming();
        // SkipWithError does not leave the loop body, so without the break the null mesh would be
        // dereferenced below.
        if (!mesh) {
            state.SkipWithError("tessellation failed");
            break;
        }
        strips = ks_tss_tri_strip_sort(mesh, 1 << 20);
        // Keeps the mesh's release off the clock; timing resumes afterwards because the next
        // round's PauseTiming needs a running timer.
        state.PauseTiming();
        triangles = mesh->num_poly;
        ks_tss_return_mesh(&mesh);
        state.ResumeTiming();
    }
    // Both counts are overwritten each round, so these report the last completed round, not a sum.
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["strips"] = static_cast<double>(strips);
    ks_ob *o = reinterpret_cast<ks_ob *>(srf);
    ks_delete(&o);
}
BENCHMARK(BM_TriStripSortTorus)->Unit(benchmark::kMillisecond);

} // namespace
