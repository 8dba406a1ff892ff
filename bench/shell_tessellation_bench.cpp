// Shell tessellation of the one-face shell of the exact rational
// biquadratic torus R = 3, r = 1: its natural boundary, the two seams each a
// pair of twinned trimming edges; face tolerance 0.001, triangles out.  And
// the two-face unit sphere at face tolerances 0.1 down to 1e-5, and the
// check of its mesh's polygons that ks_tss_shell runs before it answers
// (its share of the whole).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace {

// The straight parameter-space curve from A to B over [t0, t1].
ks_curve *pline(double a0, double a1, double b0, double b1, double t0, double t1)
{
    const double A[2] = {a0, a1}, B[2] = {b0, b1};
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, A, B, 2);
    ks_curve *c = ks_bld_crv(2);
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

// The torus as the one face of a shell: bottom v = 0 and right u = 1 own
// their iso curves; top and left are their twins along the seams.
ks_shell *torus_shell()
{
    ks_surface *srf = benchsrf::torus9(3.0, 1.0);
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, ks_crv_srf_v(0.0, srf, nullptr), 0.0, 0, -1, 1,
                                 pline(0, 0, 1, 0, 0, 1), 0.0, nullptr);
    ks_tedge *right = ks_bld_te(bottom, nullptr, nullptr, ks_crv_srf_u(1.0, srf, nullptr), 0.0, 0, -1, 1,
                                pline(1, 0, 1, 1, 0, 1), 0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, pline(1, 1, 0, 1, -1, 0), 0.0, bottom);
    ks_bld_te(bottom, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, pline(0, 1, 0, 0, -1, 0), 0.0, right);
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, bottom);
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, face);
}

void BM_ShellTessellationTorus(benchmark::State &state)
{
    ks_shell *shell = torus_shell();
    long triangles = 0, open = 0;
    for (auto _ : state) {
        ks_tss_setup *setup = ks_tss_fetch_setup();
        ks_tss_setup_output_type(setup, 0);
        ks_tss_setup_subd_crit_ftol(setup, 0.001);
        KS_TSS_MESH *mesh = nullptr;
        const int code = ks_tss_shell(shell, setup, &mesh);
        if (code != 0)
            state.SkipWithError("tessellation failed");
        triangles = mesh ? mesh->num_poly : 0;
        open = 0;
        ks_tss_edge *e = mesh ? mesh->edge : nullptr;
        for (int i = 0; mesh && i < mesh->num_edge; ++i, e = e->next)
            open += e->twin == nullptr;
        ks_tss_return_mesh(&mesh);
        ks_tss_return_setup(&setup);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["open_edges"] = static_cast<double>(open);
    ks_ob *o = reinterpret_cast<ks_ob *>(shell);
    ks_delete(&o);
}
BENCHMARK(BM_ShellTessellationTorus)->Unit(benchmark::kMillisecond);

// The two-face sphere of radius 1; the argument n gives the face tolerance
// 10^-n.  Its faces' borders lie up to 1.4e-3 apart across their seam (the
// p-curves' tolerance): from ftol 1e-5 on the border edges are no longer,
// and the time per triangle shows whether the stitch still keeps pace.
void BM_ShellTessellationSphere(benchmark::State &state)
{
    ks_shell *shell = ks_sh_sph(nullptr, 1.0);
    const double ftol = std::pow(10.0, -static_cast<double>(state.range(0)));
    long triangles = 0, open = 0;
    for (auto _ : state) {
        ks_tss_setup *setup = ks_tss_fetch_setup();
        ks_tss_setup_output_type(setup, 0);
        ks_tss_setup_subd_crit_ftol(setup, ftol);
        KS_TSS_MESH *mesh = nullptr;
        const int code = ks_tss_shell(shell, setup, &mesh);
        if (code != 0)
            state.SkipWithError("tessellation failed");
        triangles = mesh ? mesh->num_poly : 0;
        open = 0;
        ks_tss_edge *e = mesh ? mesh->edge : nullptr;
        for (int i = 0; mesh && i < mesh->num_edge; ++i, e = e->next)
            open += e->twin == nullptr;
        ks_tss_return_mesh(&mesh);
        ks_tss_return_setup(&setup);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["open_edges"] = static_cast<double>(open);
    // Seconds per triangle (shown with its prefix, e.g. 1.3u): the cost
    // should grow with the mesh, the same at every tolerance.
    state.counters["time_per_triangle"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ks_ob *o = reinterpret_cast<ks_ob *>(shell);
    ks_delete(&o);
}
BENCHMARK(BM_ShellTessellationSphere)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// The same sphere's two faces meshed each alone (no stitch): the time per
// triangle the shell's should stay near at every tolerance.
void BM_ShellTessellationSphereFacesAlone(benchmark::State &state)
{
    ks_shell *shell = ks_sh_sph(nullptr, 1.0);
    const double ftol = std::pow(10.0, -static_cast<double>(state.range(0)));
    long triangles = 0;
    for (auto _ : state) {
        ks_tss_setup *setup = ks_tss_fetch_setup();
        ks_tss_setup_output_type(setup, 0);
        ks_tss_setup_subd_crit_ftol(setup, ftol);
        // Both meshes held to the end, as the shell's are before the stitch.
        KS_TSS_MESH *mesh[2] = {nullptr, nullptr};
        triangles = 0;
        ks_face *f = shell->face0;
        for (KS_TSS_MESH *&m : mesh) {
            if (ks_tss_face(reinterpret_cast<ks_ob *>(f), setup, &m) != 0)
                state.SkipWithError("tessellation failed");
            triangles += m ? m->num_poly : 0;
            f = f->next;
        }
        for (KS_TSS_MESH *&m : mesh)
            ks_tss_return_mesh(&m);
        ks_tss_return_setup(&setup);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["time_per_triangle"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ks_ob *o = reinterpret_cast<ks_ob *>(shell);
    ks_delete(&o);
}
BENCHMARK(BM_ShellTessellationSphereFacesAlone)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// The check before success (ks_tss_mesh_check_polygons: rings, twins,
// areas and the facing of every polygon against its face's normal) on the
// two-face sphere's mesh at ftol 10^-n, the mesh made once.  Its share of
// the shell tessellation, which runs it once, is its time over
// BM_ShellTessellationSphere's at the same n (a tenth to a fifth).
void BM_ShellMeshCheckSphere(benchmark::State &state)
{
    ks_shell *shell = ks_sh_sph(nullptr, 1.0);
    const double ftol = std::pow(10.0, -static_cast<double>(state.range(0)));
    ks_tss_setup *setup = ks_tss_fetch_setup();
    ks_tss_setup_output_type(setup, 0);
    ks_tss_setup_subd_crit_ftol(setup, ftol);
    KS_TSS_MESH *mesh = nullptr;
    if (ks_tss_shell(shell, setup, &mesh) != 0 || !mesh)
        state.SkipWithError("tessellation failed");
    int answer = 0;
    for (auto _ : state) {
        answer = mesh ? ks_tss_mesh_check_polygons(mesh) : 1;
        benchmark::DoNotOptimize(answer);
    }
    if (answer != 0)
        state.SkipWithError("the mesh was refused");
    const double polygons = mesh ? mesh->num_poly : 0;
    state.counters["polygons"] = polygons;
    state.counters["time_per_polygon"] =
        benchmark::Counter(polygons, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ks_tss_return_mesh(&mesh);
    ks_tss_return_setup(&setup);
    ks_ob *o = reinterpret_cast<ks_ob *>(shell);
    ks_delete(&o);
}
BENCHMARK(BM_ShellMeshCheckSphere)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

} // namespace
