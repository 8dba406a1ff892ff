// The partner search of the end alignment on two straight rails in the
// right-angle corner between the floor z = 0 and the wall x = 0: side 0
// along x = 1, side 1 along z = 1, side 1's parameter twice side 0's.
// Each iteration finds the side-1 partners of nine side-0 points: 20
// shrinking passes each, 101 pair measures in the first three and 11
// after, every measure two rail frames and two chord angles.
#include <benchmark/benchmark.h>

#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "multi_fillet/ends/alignment_directions.h"
#include "multi_fillet/records/msf_records.h"
#include "core/hooks.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "surface/elementary/plane_constructors.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

void add_piece(as_msf_header *h, int side, const double P[3], const double Q[3], double t1)
{
    as_msf_multiSrf_srf *m = h->multiSrf[side]->head;
    double a[2], b[2];
    ks_close_point(m->srf, P, a);
    ks_close_point(m->srf, Q, b);
    auto *p = static_cast<as_msf_freeRail_piece *>(ks_al_mem(sizeof(as_msf_freeRail_piece)));
    std::memset(static_cast<void *>(p), 0, sizeof(*p));
    p->srf = m;
    p->pcrv = ks_crv_bs(ks_bs_line_t2pt(0, t1, a, b, 2));
    p->next = p->prev = p;
    if (side == 0) {
        h->freeRail->pieces0 = p;
        h->freeRail->count0 = 1;
    } else {
        h->freeRail->pieces1 = p;
        h->freeRail->count1 = 1;
    }
}

void BM_AlignmentPartnerSearch(benchmark::State &state)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
    const double F0[3] = {-1, -1, 0}, F1[3] = {5, -1, 0}, F2[3] = {-1, 5, 0};
    const double W0[3] = {0, -1, 0}, W1[3] = {0, 5, 0}, W2[3] = {0, -1, 5};
    as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(F0, F1, F2)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(W0, W1, W2)), 1, 1, 0);
    as_msf_freeRail_init(h, 0, 0, 1, nullptr, 0, 0, 0, 0);
    const double A0[3] = {1, 0, 0}, A1[3] = {1, 4, 0}, B0[3] = {0, 0, 1}, B1[3] = {0, 4, 1};
    add_piece(h, 0, A0, A1, 4);
    add_piece(h, 1, B0, B1, 8);
    double sum = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 9; ++i) {
            double p = 0;
            if (as_msf_align_partner(h, nullptr, 0, 0.4 * i, &p) != 0) {
                state.SkipWithError("no partner");
                break;
            }
            sum += p;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["points"] = 9;
    as_msf_header_dbl(&h);
}

} // namespace

BENCHMARK(BM_AlignmentPartnerSearch)->Unit(benchmark::kMillisecond);
