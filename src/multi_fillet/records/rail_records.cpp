// The rails of a multi-surface fillet: the centre rail's pieces and the
// free-rail record with its two rings of pieces.
#include <cmath>

#include "multi_fillet/records/msf_records.h"
#include "multi_fillet/rails/rail_evaluation.h"

#include "multi_fillet/records/msf_alloc_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"

namespace {

// Builds and frees the two rail records a fillet header can own. Centre-rail pieces are appended
// to a circular doubly linked ring; the free rail starts with two empty rings and its mode
// settings. Both teardowns strip their rings from the tail through one shared helper, delete the
// curves held, then release the record through the header. The side test evaluates both rails at
// the middle of the free rail's parameter range.
void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    if (o)
        ks_delete(&o);
}

// Unlinks and frees the last piece of a ring; head is nulled when it was
// the only one.
template <class Piece> void drop_last(Piece **head, void (*drop_curves)(Piece *))
{
    // The ring is circular, so the head's prev is the last piece and no walk is needed; *head must
    // not be null here.
    Piece *last = (*head)->prev;
    if (last == *head) {
        *head = nullptr;
    } else {
        last->prev->next = last->next;
        last->next->prev = last->prev;
    }
    // The curves go first, because their pointers are read from the record freed next.
    drop_curves(last);
    msf::free_record(&last);
}

void drop_cen_curves(as_msf_cenRail_piece *p)
{
    delete_ob(p->crv);
    delete_ob(p->pcrv0);
    delete_ob(p->pcrv1);
}

void drop_free_curve(as_msf_freeRail_piece *p) { delete_ob(p->pcrv); }

} // namespace

// The rail takes over the three curves only when 0 is returned; on -1 they stay with the caller.
// srf0 and srf1 are merely referenced, and the teardown does not delete them.
extern "C" int as_msf_add_cenRail_piece(as_msf_header *hdr, ks_curve *crv, ks_curve *pcrv0,
                                        ks_curve *pcrv1, as_msf_multiSrf_srf *srf0,
                                        as_msf_multiSrf_srf *srf1)
{
    if (!hdr)
        return -1;
    bool made = false;
    if (!hdr->cenRail) {
        hdr->cenRail = msf::new_record<as_msf_cenRail>();
        if (!hdr->cenRail)
            return -1;
        hdr->cenRail->u0 = 0.0;
        hdr->cenRail->u1 = 1.0;
        made = true;
    }
    as_msf_cenRail_piece *p = msf::new_record<as_msf_cenRail_piece>();
    if (!p) {
        // Only a rail made by this call is removed again; an earlier one keeps its pieces.
        if (made)
            msf::free_record(&hdr->cenRail);
        return -1;
    }
    p->crv = crv;
    p->pcrv0 = pcrv0;
    p->pcrv1 = pcrv1;
    p->srf0 = srf0;
    p->srf1 = srf1;
    as_msf_cenRail *r = hdr->cenRail;
    if (!r->head) {
        p->next = p->prev = p;
        r->head = p;
    } else {
        // With ring A, B a new C gets prev B and next A. head->prev is overwritten last, since the
        // line before still reaches B through it.
        p->prev = r->head->prev;
        p->next = r->head;
        r->head->prev->next = p;
        r->head->prev = p;
    }
    ++r->count;
    return 0;
}

extern "C" void as_msf_cenRail_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->cenRail)
        return;
    as_msf_cenRail *r = hdr->cenRail;
    while (r->head) {
        drop_last(&r->head, drop_cen_curves);
        --r->count;
    }
    msf::free_record(&hdr->cenRail);
}

extern "C" int as_msf_freeRail_init(as_msf_header *hdr, int arclen0, int arclen1, int align,
                                    const int align_req[3], int lead_side, int close_mode,
                                    int match_ends, int end_close_mode)
{
    if (!hdr)
        return -1;
    if (!hdr->freeRail) {
        hdr->freeRail = msf::new_record<as_msf_freeRail_data>();
        if (!hdr->freeRail)
            return -1;
    }
    as_msf_freeRail_data *f = hdr->freeRail;
    f->u0 = 0.0;
    f->u1 = 1.0;
    f->count0 = f->count1 = 0;
    f->pieces0 = f->pieces1 = nullptr;
    f->side0 = f->side1 = 0;
    f->align_law0 = f->align_law1 = nullptr;
    f->orig_filSrfs = nullptr;
    f->orig_rail0 = f->orig_rail1 = nullptr;
    f->arclen0 = arclen0;
    f->arclen1 = arclen1;
    // Reduced to a flag: 3 gives 1, -2 gives 0.
    f->align = align > 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        f->align_req[k] = align_req ? align_req[k] : 0;
    f->align_kind = 0;
    f->lead_side = lead_side;
    f->close_mode = close_mode;
    f->match_ends = match_ends;
    f->end_close_mode = end_close_mode;
    return end_close_mode;
}

extern "C" void as_msf_freeRail_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->freeRail)
        return;
    as_msf_freeRail_data *f = hdr->freeRail;
    // The count is left unchanged while it bounds the loop; the record holding it is freed below.
    for (int k = 0; k < f->count0 && f->pieces0; ++k)
        drop_last(&f->pieces0, drop_free_curve);
    for (int k = 0; k < f->count1 && f->pieces1; ++k)
        drop_last(&f->pieces1, drop_free_curve);
    delete_ob(f->align_law0);
    delete_ob(f->align_law1);
    delete_ob(f->orig_filSrfs);
    delete_ob(f->orig_rail0);
    delete_ob(f->orig_rail1);
    msf::free_record(&hdr->freeRail);
}

// Returns 1 when the other rail lies along N x T of the given side's rail, 2 when it lies against
// it, and 0 both within KS_tol_dist and when no answer can be computed.
extern "C" int as_msf_freeRail_side(as_msf_header *hdr, int side)
{
    if (!hdr || !hdr->freeRail || side < 0 || side > 1)
        return 0;
    const double u = 0.5 * (hdr->freeRail->u0 + hdr->freeRail->u1);
    int where = 0;
    double uc = 0, uv[2], duv[2], d2uv[2], P[3], T[3], D2[3], N[3];
    if (!as_msf_find_srfRail_u(hdr, side, u, &where, &uc, uv, duv, d2uv, P, T, D2, N))
        return 0;
    double Q[3], QT[3], QD2[3], QN[3];
    if (!as_msf_find_srfRail_u(hdr, 1 - side, u, &where, &uc, uv, duv, d2uv, Q, QT, QD2, QN))
        return 0;
    const double NxT[3] = {N[1] * T[2] - N[2] * T[1], N[2] * T[0] - N[0] * T[2],
                           N[0] * T[1] - N[1] * T[0]};
    double B[3];
    if (!ks_V_unit_eps(NxT, B, 3, KS_tol_mach10))
        return 0;
    // With T = (1,0,0) and N = (0,0,1), B is (0,1,0); Q - P = (0,2,0.5) gives s = 2, hence 1.
    const double s = (Q[0] - P[0]) * B[0] + (Q[1] - P[1]) * B[1] + (Q[2] - P[2]) * B[2];
    if (s > KS_tol_dist)
        return 1;
    if (s < -KS_tol_dist)
        return 2;
    return 0;
}
