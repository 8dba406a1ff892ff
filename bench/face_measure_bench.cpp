// Face measures as the shell booleans' answer check takes them: the volume
// and area integrals of the faces of one shell, by the 2-D cubature of
// ks_vintgr_face at the check's loose tolerances (method 0) and loop by
// loop by Green's theorem (measure_loop, method 1) at 1e-3 tol times the
// area scale.  Shapes: a face of the bulged cube (8 x 8-span bicubic), the
// three faces of a cylinder, the eight faces of a sphere shell, and the
// top face of a 9 x 9 x 1 block drilled with 8 x 8 holes (65 loops).
// BM_FaceMeasureTolerance follows the loop measure's cost over tolerances
// from 1e-5 to 1e-11 D^2; BM_FaceMeasureOnce runs each case once, for
// instruction counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/face_measure_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "curve/conics/lines_circles.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/integrals/face_integrals.h"
#include "topology/records/topology_builders.h"
#include "host_solids.h"

namespace {

// The bulged face of the shell boolean bench: 8 x 8-span bicubic over the
// unit square bulged by 0.05 sin(pi s) sin(pi t), one loop of four lines.
ks_shell *bulged_face_shell()
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 8; ++i)
        knots.push_back(i / 8.0);
    knots.push_back(1);
    knots.push_back(1);
    std::vector<double> pts;
    const int c = 11;
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < c; ++i) {
            const double s = double(i) / (c - 1), t = double(j) / (c - 1);
            pts.push_back(s);
            pts.push_back(t);
            pts.push_back(0.05 * std::sin(M_PI * s) * std::sin(M_PI * t));
        }
    ks_surface *srf = benchsrf::build(3, 3, 0, knots, knots, pts);
    static const double uv[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    ks_tedge *te0 = nullptr;
    for (int i = 0; i < 4; ++i) {
        double A[3] = {uv[i][0], uv[i][1], 0}, B[3] = {uv[i + 1][0], uv[i + 1][1], 0};
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, ks_crv_line_t2pt(0, 1, A, B, 3), 0.0, 0, -1, 1,
                                 ks_crv_line_t2pt(0, 1, uv[i], uv[i + 1], 2), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0));
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, f);
}

ks_shell *cylinder_shell()
{
    const double C[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, -0.5};
    return kss_cyl(0.3, 2.0, C);
}

ks_shell *sphere_shell()
{
    double C[3] = {0.9, 0.3, 0.2};
    int err = 0;
    return ks_sh_sph_wop(C, 0.8, 1e-6, &err);
}

// The block drilled with 8 x 8 holes (check off while it is made).
ks_shell *drilled_block()
{
    ks::set_answer_check_for_bench(false);
    const double H[12] = {9, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0};
    ks_shell *block = kss_box(H);
    for (int i = 0; i < 64 && block; ++i) {
        const double C[12] = {1, 0, 0, 1.0 + i % 8, 0, 1, 0, 1.0 + i / 8, 0, 0, 1, -0.5};
        ks_shell *hole = kss_cyl(0.3, 2.0, C);
        int err = 0;
        ks_shell *r = ks_sh_diff(block, hole, 1e-6, &err);
        ks_ob *b = block, *h = hole;
        ks_delete(&b);
        ks_delete(&h);
        block = r;
    }
    ks::set_answer_check_for_bench(true);
    return block;
}

int loops_of(ks_face *f)
{
    int n = 0;
    ks_boundary *b = f->ob;
    do {
        ++n;
        b = b->next;
    } while (b && b != f->ob);
    return n;
}

struct Fixture {
    ks_shell *shell = nullptr;
    std::vector<ks_face *> faces;
    double O[3] = {0, 0, 0}, D = 0.0;
};

// Shapes 0 bulged face, 1 cylinder, 2 sphere, 3 drilled block's top face.
Fixture &fixture(int shape)
{
    static Fixture fx[4];
    Fixture &f = fx[shape];
    if (f.shell)
        return f;
    f.shell = shape == 0 ? bulged_face_shell() : shape == 1 ? cylinder_shell() : shape == 2 ? sphere_shell() : drilled_block();
    const ks_mmbox *box = ks_box(f.shell);
    ks_pt_mid_box(box, f.O, 3);
    for (int k = 0; k < 3; ++k)
        f.D += (box->max[k] - box->min[k]) * (box->max[k] - box->min[k]);
    f.D = std::sqrt(f.D);
    ks_face *face = f.shell->face0;
    ks_face *most = face;
    do {
        if (shape != 3)
            f.faces.push_back(face);
        else if (loops_of(face) > loops_of(most))
            most = face;
        face = face->next;
    } while (face && face != f.shell->face0);
    if (shape == 3)
        f.faces.push_back(most);
    return f;
}

struct VolumeAreaData {
    ks_surface *srf;
    double P0[3];
};

int volume_and_area(const double *uv, void *data, double *out)
{
    auto *d = static_cast<VolumeAreaData *>(data);
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], d->srf, P, Su, Sv) < 0)
        return 1;
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    out[0] = (P[0] - d->P0[0]) * n[0] + (P[1] - d->P0[1]) * n[1] + (P[2] - d->P0[2]) * n[2];
    out[1] = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return 0;
}

// Arg 0: shape; arg 1: method (0 the 2-D cubature, 1 loop by loop at
// 1e-9 D^2, k > 1 loop by loop at 1e-k D^2).
void BM_FaceMeasure(benchmark::State &state)
{
    Fixture &fx = fixture(static_cast<int>(state.range(0)));
    const bool loops = state.range(1) != 0;
    const double rel = state.range(1) > 1 ? std::pow(10.0, -static_cast<double>(state.range(1))) : 1e-9;
    const double D = fx.D;
    double volume = 0.0, error = 0.0;
    for (auto _ : state) {
        volume = error = 0.0;
        for (ks_face *f : fx.faces) {
            if (loops) {
                ks_boundary *b = f->ob;
                do {
                    const ks::LoopMeasure m = ks::measure_loop(f, b, fx.O, rel * D * D);
                    volume += m.volume;
                    error += m.error;
                    b = b->next;
                } while (b && b != f->ob);
            } else {
                VolumeAreaData d{f->srf, {fx.O[0], fx.O[1], fx.O[2]}};
                const double abs_tol[2] = {1e-2 * D * D * D, 1e-1 * D * D}, rel_tol[2] = {1e-2, 1e-1};
                double value[2] = {0, 0}, err[2] = {0, 0};
                ks_vintgr_face(f, volume_and_area, &d, &d.srf, abs_tol, rel_tol, 1, value, err, 2);
                volume += value[0] / 3.0;
                error += std::fabs(err[0]) / 3.0;
            }
        }
        benchmark::DoNotOptimize(volume);
    }
    state.counters["volume"] = volume;
    state.counters["error"] = error;
}

} // namespace

BENCHMARK(BM_FaceMeasure)
    ->ArgNames({"shape", "loops"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
// How the cost follows the tolerance.
BENCHMARK(BM_FaceMeasure)
    ->Name("BM_FaceMeasureTolerance")
    ->ArgNames({"shape", "tol"})
    ->ArgsProduct({{0, 1, 2, 3}, {5, 7, 9, 11}})
    ->Unit(benchmark::kMicrosecond);
// One run each, for instruction counts (callgrind --toggle-collect on
// ks_vintgr_face or ks::measure_loop).
BENCHMARK(BM_FaceMeasure)
    ->Name("BM_FaceMeasureOnce")
    ->ArgNames({"shape", "loops"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
