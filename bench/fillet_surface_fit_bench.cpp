// The fitting driver of a multi-surface fillet with automatic knots on 41
// ideal cubic sections of the constant-distance fillet between the top face
// z = 2 of the box [0, 2]^3 and the cylinder of radius 0.5 about x = y = 1
// (radius 0.2, half way round the cylinder; the pair of
// surface_fillet_bench.cpp): the degree-1 pre-pass choosing the knots, the
// cubic fit to 1e-4 with end tangents and the try with fewer spans.  The
// fitted surface is checked against the exact torus by the fitting tests
// on the same sections.
#include <benchmark/benchmark.h>

#include "../tests/multi_fillet/fillet_sections.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"

namespace {

// The sections as a header; the side members are the top face's plane and
// a stand-in for the cylinder (the fit with automatic knots takes the side
// normals from the sections' centres).
as_msf_header *torus_header(const msftest::IdealSections &s)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 0.01, 0, nullptr, 0);
    h->radius = msftest::kFilletR;
    const double A0[3] = {-1, -1, 2}, A1[3] = {3, -1, 2}, A2[3] = {-1, 3, 2};
    const double C0[3] = {1.5, -1, 0}, C1[3] = {1.5, 3, 0}, C2[3] = {1.5, -1, 3};
    as_msf_add_srf_to_multiSrf(h, reinterpret_cast<ks_ob *>(ks_srf_pln(A0, A1, A2)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, reinterpret_cast<ks_ob *>(ks_srf_pln(C0, C1, C2)), 1, 1, 0);
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < s.count; ++i) {
        const double *P = &s.ctrl[static_cast<size_t>(12 * i)];
        const double aux[3] = {P[0], P[1], P[2] + msftest::kFilletR};
        as_msf_xsection *x =
            as_msf_new_xsection(s.u[static_cast<size_t>(i)], msftest::kFilletR, 3,
                                h->multiSrf[0]->head, h->multiSrf[1]->head, nullptr, nullptr,
                                aux, P);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    return h;
}

void BM_FilletSurfaceFitAutomaticKnots(benchmark::State &state)
{
    const msftest::IdealSections s = msftest::ideal_sections(msftest::uniform_params(41));
    as_msf_header *h = torus_header(s);
    long spans = 0, made = 0;
    for (auto _ : state) {
        int at_limit = 0;
        if (as_msf_fit_srf(h, 0, 0, 1e-4, 10, 100, 3, 1, 1, &at_limit) == 1) {
            spans += h->filSrfs->srfs0->srf->nu;
            ++made;
        }
        ks_db_srfl(&h->filSrfs);
    }
    as_msf_header_dbl(&h);
    state.counters["spans"] = made ? static_cast<double>(spans) / static_cast<double>(made) : 0.0;
    state.counters["fits"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_FilletSurfaceFitAutomaticKnots)->Unit(benchmark::kMillisecond);
