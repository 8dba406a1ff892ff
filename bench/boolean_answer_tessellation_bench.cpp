// Meshing the answers of shell booleans against meshing their operands: the
// crossing cylinders (r 0.25 on z, r 0.2 on x), a cylinder through a
// torus's tube and a frustum cut by a ball, each union, intersection and
// difference; and a closed cylinder as a host builds it, its disc edges
// not prepared, against the same cylinder prepared.  Each shell is made
// once, outside the timing, and meshed as the README's mesh row does it
// (ks_sh_no_flipnrm, ks_tss_shell, face tolerance 1e-3), with the default
// initial grid (second argument 0) or one cell per knot span (1).  The
// counters give the polygons and the time per polygon; the operands'
// benchmark (operation "operands") meshes both operands, one after the
// other, so that an answer's time per polygon can be read against theirs.
#include <benchmark/benchmark.h>

#include "host_solids.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"

namespace {

const double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

struct Pair {
    ks_shell *a, *b;
};

// The operands of case k, prepared as the booleans leave their answers.
Pair operands(int k)
{
    switch (k) {
    case 0: {
        const double HA[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5};
        const double HB[12] = {0, 0, 1, -0.5, 0, 1, 0, 0, -1, 0, 0, 0};
        return {kss_cyl(0.25, 1.0, HA), kss_cyl(0.2, 1.0, HB)};
    }
    case 1: {
        // The cylinder stands on the x-z plane through the tube at x = 0.5.
        const double HC[12] = {1, 0, 0, 0.52, 0, 0, -1, 0.75, 0, 1, 0, 0.03};
        return {kss_torus(0.5, 0.2, kIdentity), kss_cyl(0.1, 1.5, HC)};
    }
    default: {
        const double HF[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5};
        double C[3] = {0.15, -0.1, 0.35};
        int err = 0;
        return {kss_cone(0.4, 0.2, 1.0, HF), ks_sh_sph_wop(C, 0.3, 1e-6, &err)};
    }
    }
}

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
}

// Meshes the shell once; its polygons, or -1 when the mesh is refused.
long mesh_once(ks_shell *s, bool per_span)
{
    ks_tss_setup *setup = ks_tss_fetch_setup();
    ks_tss_setup_subd_crit_ftol(setup, 1e-3);
    if (per_span)
        ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0.0, 3, 1, 0.0);
    KS_TSS_MESH *mesh = nullptr;
    const int code = ks_tss_shell(s, setup, &mesh);
    const long polygons = code == 0 && mesh ? mesh->num_poly : -1;
    ks_tss_return_mesh(&mesh);
    ks_tss_return_setup(&setup);
    return polygons;
}

void report(benchmark::State &state, long polygons)
{
    state.counters["polygons"] = static_cast<double>(polygons);
    state.counters["time_per_polygon"] = benchmark::Counter(
        static_cast<double>(polygons), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: case (0 crossing cylinders, 1 torus and cylinder, 2 frustum
// and ball), operation (0 union, 1 intersection, 2 difference, 3 the
// operands), initial grid (0 default, 1 one cell per knot span).
void BM_BooleanAnswerTessellation(benchmark::State &state)
{
    const int k = static_cast<int>(state.range(0)), op = static_cast<int>(state.range(1));
    const bool per_span = state.range(2) != 0;
    Pair p = operands(k);
    if (!p.a || !p.b || kss_prepare(p.a) != 0 || kss_prepare(p.b) != 0) {
        state.SkipWithError("operands not built");
        return;
    }
    ks_shell *shells[2] = {p.a, p.b};
    int count = 2;
    if (op < 3) {
        int err = 0;
        ks_shell *r = op == 0   ? ks_sh_union(p.a, p.b, 1e-6, &err)
                      : op == 1 ? ks_sh_intsect(p.a, p.b, 1e-6, &err)
                                : ks_sh_diff(p.a, p.b, 1e-6, &err);
        if (!r || err != 0) {
            state.SkipWithError("the boolean refused");
            return;
        }
        ks_sh_no_flipnrm(r);
        shells[0] = r;
        count = 1;
    }
    long polygons = 0;
    for (auto _ : state) {
        polygons = 0;
        for (int i = 0; i < count; ++i) {
            const long n = mesh_once(shells[i], per_span);
            if (n < 0)
                state.SkipWithError("the mesh was refused");
            polygons += n;
        }
    }
    report(state, polygons);
    for (int i = 0; i < count; ++i)
        free_shell(shells[i]);
}
BENCHMARK(BM_BooleanAnswerTessellation)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The closed cylinder r 0.5, h 1 as a host builds it (argument 0: its disc
// edges unprepared, mono 0) and after ks_set_face_mono on every face (1).
void BM_HostCylinderTessellation(benchmark::State &state)
{
    ks_shell *s = kss_cyl(0.5, 1.0, kIdentity);
    if (!s || (state.range(0) != 0 && kss_prepare(s) != 0)) {
        state.SkipWithError("cylinder not built");
        return;
    }
    long polygons = 0;
    for (auto _ : state) {
        polygons = mesh_once(s, false);
        if (polygons < 0)
            state.SkipWithError("the mesh was refused");
    }
    report(state, polygons);
    free_shell(s);
}
BENCHMARK(BM_HostCylinderTessellation)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
