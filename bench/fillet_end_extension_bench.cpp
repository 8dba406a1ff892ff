// Extension of a fitted fillet to the sides' boundary: the right-angle
// corner between the floor z = 0 and the wall x = 0, rounded by radius 1
// about x = z = 1 along y in [0, 10], both sides running on to y = 11.
// Each iteration puts the freshly fitted surface back and extends its end:
// the growing raw strips, the rail-edge reaches, the extension's sections
// and fit, the merge and the refit of the merged surface.  About 0.45 ms on
// this machine (release).
#include <benchmark/benchmark.h>

#include "multi_fillet/ends/fillet_end_extension.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/elementary/plane_constructors.h"

namespace {

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

as_msf_header *corner()
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->radius = 1.0;
    const double F0[3] = {-1, -1, 0}, F1[3] = {3, -1, 0}, F2[3] = {-1, 11, 0};
    const double W0[3] = {0, -1, -1}, W1[3] = {0, 11, -1}, W2[3] = {0, -1, 2};
    as_msf_add_srf_to_multiSrf(h, as_ob(ks_srf_pln(F0, F1, F2)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, as_ob(ks_srf_pln(W0, W1, W2)), 1, 1, 0);
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = h->multiSrf[1]->head;
    as_msf_xsection *prev = nullptr;
    const double q = 0.5523;
    for (int i = 0; i <= 10; ++i) {
        const double y = i;
        const double ctrl[12] = {1, y, 0, 1 - q, y, 0, 0, y, 1 - q, 0, y, 1};
        const double aux[3] = {1, y, 1}, P0[3] = {1, y, 0}, P3[3] = {0, y, 1};
        double uv0[2], uv1[2];
        ks_close_point(A->srf, P0, uv0);
        ks_close_point(B->srf, P3, uv1);
        as_msf_xsection *x = as_msf_new_xsection(y / 10, 1.0, 3, A, B, uv0, uv1, aux, ctrl);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    int lim = 0;
    if (as_msf_fit_srf(h, 0, 0, 1e-3, 10, 100, 3, 1, 1, &lim) != 1)
        as_msf_header_dbl(&h);
    return h;
}

void BM_CornerFilletExtendToBoundary(benchmark::State &state)
{
    as_msf_header *h = corner();
    if (!h) {
        state.SkipWithError("no fitted corner");
        return;
    }
    ks_ob *fitted = ks_copy(as_ob(h->filSrfs));
    h->ext_ends = 3;
    long extended = 0;
    for (auto _ : state) {
        ks_db_srfl(&h->filSrfs);
        h->filSrfs = reinterpret_cast<ks_srfs_list *>(ks_copy(fitted));
        int changed = 0;
        extended += as_msf_extend_and_refit(h, 0, 0, 1, 0.0, 3, 1e-3, 0.01, 0, 0, 1e-3, 10,
                                            100, &changed) == 3;
    }
    state.counters["extended"] =
        static_cast<double>(extended) / static_cast<double>(state.iterations());
    ks_delete(&fitted);
    as_msf_header_dbl(&h);
}

} // namespace

BENCHMARK(BM_CornerFilletExtendToBoundary)->Unit(benchmark::kMillisecond);
