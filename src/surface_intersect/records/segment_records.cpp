// The result headers of surface/surface intersection, the segment rings they
// hold and the start of a pipeline run's work records.
#include "surface_intersect/records/segment_records.h"

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/record_blocks_internal.h"

namespace {

using ks_sxrec::alloc_zeroed;
using ks_sxrec::free_block;

using ks_sxrec::link_before;

// Takes p out of its ring, joining its neighbours; p is left alone.
template <typename T> void unlink(T *p)
{
    if (p->next && p->next != p)
        p->next->prev = p->prev;
    if (p->prev && p->prev != p)
        p->prev->next = p->next;
    p->next = p->prev = p;
}

// Frees every record of the ring at *head with free_one (which frees what
// the record holds and then the record) and nulls the head.  The ring is
// opened first, so the walk ends at the null link whatever form the links
// take.
template <typename T, typename F> void free_ring(T **head, F free_one)
{
    if (!head || !*head)
        return;
    T *p = *head;
    *head = nullptr;
    if (p->prev)
        p->prev->next = nullptr;
    while (p) {
        T *next = p->next;
        free_one(p);
        p = next;
    }
}

void free_ptseg(ks_xss_ptseg *seg)
{
    ks_db_xssdl(&seg->xssd0);
    seg->xssd1 = nullptr;
    free_block(seg);
}

void free_crvseg(ks_xss_crvseg *seg)
{
    ks_db_crv(&seg->crv);
    ks_db_crv(&seg->pcrvA);
    ks_db_crv(&seg->pcrvB);
    free_block(seg);
}

void free_refpt(ks_xss_refpt *r) { free_block(r); }

// The dimension of the empty point list of a new list header.
int point_dim(const ks_surface *a, const ks_surface *b)
{
    if (!a || !b)
        return 3;
    return a->dim > b->dim ? a->dim : b->dim;
}

} // namespace

extern "C" {

KS_XSS_3D_HEADER *ks_bld_ssxh(ks_surface *srfA, ks_surface *srfB, ks_crvs_list *x_crvs,
                              ks_cp_list *x_pts, ks_crvs_list *x_crvs_ov, double ftol)
{
    // The missing lists are made first so that a refusal can give back what
    // was made without touching the lists the caller handed in.
    ks_ob *made[3] = {nullptr, nullptr, nullptr};
    bool failed = false;
    if (!x_crvs && !(made[0] = ks_bld_crvl(nullptr)))
        failed = true;
    if (!failed && !x_pts && !(made[1] = ks_bld_cpl(nullptr, nullptr, 0, point_dim(srfA, srfB))))
        failed = true;
    if (!failed && !x_crvs_ov && !(made[2] = ks_bld_crvl(nullptr)))
        failed = true;
    auto *h = failed ? nullptr : static_cast<KS_XSS_3D_HEADER *>(ks_create(KS_XSS_3D_HEADER_ID));
    if (!h) {
        for (ks_ob *&list : made)
            ks_delete(&list);
        return nullptr;
    }
    h->srfA = srfA;
    h->srfB = srfB;
    h->ftol = ftol;
    h->x_crvs = x_crvs ? static_cast<ks_ob *>(x_crvs) : made[0];
    h->x_pts = x_pts ? static_cast<ks_ob *>(x_pts) : made[1];
    h->x_crvs_ov = x_crvs_ov ? static_cast<ks_ob *>(x_crvs_ov) : made[2];
    return h;
}

int ks_db_ssxh(KS_XSS_3D_HEADER **h)
{
    if (!h)
        return 0;
    ks_ob *ob = *h;
    const int r = ks_delete(&ob);
    *h = static_cast<KS_XSS_3D_HEADER *>(ob);
    return r;
}

KS_XSS_HEADER *ks_bld_xss_Hsegs(ks_surface *srfA, ks_surface *srfB, double eps, double ftol,
                                ks_xss_ptseg *pseg0, ks_xss_crvseg *cseg0, ks_xss_refpt *refpt0)
{
    auto *h = static_cast<KS_XSS_HEADER *>(ks_create(KS_XSS_HEADER_ID));
    if (!h)
        return nullptr;
    h->srfA = srfA;
    h->srfB = srfB;
    h->eps = eps;
    h->ftol = ftol;
    h->pseg0 = pseg0;
    h->cseg0 = cseg0;
    h->refpt0 = refpt0;
    return h;
}

ks_xss_ptseg *ks_bld_xss_ptseg(ks_xss_ptseg *before, ks_xssd *xssd0, ks_xssd *xssd1, int lhsA,
                               int rhsA, int lhsB, int rhsB)
{
    ks_xss_ptseg *s = alloc_zeroed<ks_xss_ptseg>();
    if (!s)
        return nullptr;
    s->xssd0 = xssd0;
    s->xssd1 = xssd1;
    s->lhsA = lhsA;
    s->rhsA = rhsA;
    s->lhsB = lhsB;
    s->rhsB = rhsB;
    link_before(s, before);
    return s;
}

ks_xss_crvseg *ks_bld_xss_crvseg(ks_xss_crvseg *before, int V_id0, int V_id1, ks_curve *crv,
                                 ks_curve *pcrvA, ks_curve *pcrvB, int tan0, int tan1, int lhsA,
                                 int rhsA, int lhsB, int rhsB)
{
    ks_xss_crvseg *s = alloc_zeroed<ks_xss_crvseg>();
    if (!s)
        return nullptr;
    s->V_id0 = V_id0;
    s->V_id1 = V_id1;
    s->crv = crv;
    s->pcrvA = pcrvA;
    s->pcrvB = pcrvB;
    s->tan0 = tan0;
    s->tan1 = tan1;
    s->lhsA = lhsA;
    s->rhsA = rhsA;
    s->lhsB = lhsB;
    s->rhsB = rhsB;
    link_before(s, before);
    return s;
}

void ks_db_xss_ptseg(ks_xss_ptseg **seg)
{
    if (!seg || !*seg)
        return;
    ks_xss_ptseg *s = *seg;
    *seg = nullptr;
    unlink(s);
    free_ptseg(s);
}

void ks_db_xss_ptsegl(ks_xss_ptseg **pseg0)
{
    free_ring(pseg0, free_ptseg);
}

void ks_db_xss_crvsegl(ks_xss_crvseg **cseg0)
{
    free_ring(cseg0, free_crvseg);
}

void ks_db_xss_refptl(ks_xss_refpt **refpt0)
{
    free_ring(refpt0, free_refpt);
}

void ks_db_Hsegs_contents(KS_XSS_HEADER *hsegs)
{
    if (!hsegs)
        return;
    ks_db_xss_ptsegl(&hsegs->pseg0);
    ks_db_xss_crvsegl(&hsegs->cseg0);
    ks_db_xss_refptl(&hsegs->refpt0);
}

void ks_db_Hsegs(KS_XSS_HEADER **hsegs)
{
    if (!hsegs || !*hsegs)
        return;
    ks_db_Hsegs_contents(*hsegs);
    free_block(*hsegs);
    *hsegs = nullptr;
}

int ks_init_Hspsp_Hsegs(const KS_XSS_3D_HEADER *ssxh, double eps, ks_Hspsp *hspsp,
                        KS_XSS_HEADER *hsegs)
{
    if (!ssxh || !hspsp || !hsegs)
        return -1;
    *hspsp = ks_Hspsp{};
    hspsp->srfA = ssxh->srfA;
    hspsp->srfB = ssxh->srfB;
    hspsp->eps = eps;
    hspsp->ftol = ssxh->ftol;
    hsegs->srfA = ssxh->srfA;
    hsegs->srfB = ssxh->srfB;
    hsegs->eps = eps;
    hsegs->ftol = ssxh->ftol;
    hsegs->pseg0 = nullptr;
    hsegs->cseg0 = nullptr;
    hsegs->refpt0 = nullptr;
    return 0;
}

} // extern "C"
