// Face tessellation of the exact rational biquadratic torus R = 3, r = 1
// (two nine-point circles, 9 x 9 poles), bare, face tolerance 0.001,
// triangles out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

namespace {

void BM_FaceTessellationTorus(benchmark::State &state)
{
    ks_surface *srf = benchsrf::torus9(3.0, 1.0);
    long triangles = 0;
    for (auto _ : state) {
        // The setup is fetched, filled and returned within the loop, so its cost is part of each
        // pass; only the surface is shared between passes.
        ks_tss_setup *setup = ks_tss_fetch_setup();
        ks_tss_setup_output_type(setup, 0);
        ks_tss_setup_subd_crit_ftol(setup, 0.001);
        KS_TSS_MESH *mesh = nullptr;
        const int code = ks_tss_face(reinterpret_cast<ks_ob *>(srf), setup, &mesh);
        if (code != 0)
            state.SkipWithError("tessellation failed");
        // Overwritten rather than summed, so the counter shows the last pass's triangles. The
        // count is read before the mesh is returned, and a null mesh gives 0.
        triangles = mesh ? mesh->num_poly : 0;
        ks_tss_return_mesh(&mesh);
        ks_tss_return_setup(&setup);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    // ks_delete takes the address of a ks_ob pointer, hence this cast copy.
    ks_ob *o = reinterpret_cast<ks_ob *>(srf);
    ks_delete(&o);
}
BENCHMARK(BM_FaceTessellationTorus)->Unit(benchmark::kMillisecond);

} // namespace
