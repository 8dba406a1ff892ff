// Builders, ring extraction and destructors of the round-preparation records.
#include "fillet/rounds/round_records.h"

#include <cmath>

#include "object/intersection/face_intersection_records.h"
#include "object/parametric/curve_domain_internal.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/arc_length.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// The memory comes raw from ks_al_mem; assigning R{} puts links, counts and owned pointers in
// their empty state, so a half-built record can go straight to its destructor.
template <class R> R *alloc_record()
{
    R *r = static_cast<R *>(ks_al_mem(sizeof(R)));
    if (r) {
        *r = R{};
    }
    return r;
}

template <class R> void free_record(R **r)
{
    void *p = *r;
    ks_dal_mem(&p, sizeof(R));
    *r = nullptr;
}

// Links the lone record r just before pos (at the ring's tail when pos is
// the head), or makes it a ring of its own without pos.
template <class R> void link_before(R *r, R *pos)
{
    // Neither the head nor a count is touched; that is left to the callers. In a ring A, B with
    // head A, linking r before A gives A, B, r.
    if (!pos) {
        r->next = r->prev = r;
        return;
    }
    // pos->prev is overwritten last, because until then it is the only way used to reach the old
    // neighbour.
    r->next = pos;
    r->prev = pos->prev;
    pos->prev->next = r;
    pos->prev = r;
}

// Returns the record before rec, as a place to go on from, or the lone record itself when the ring
// becomes empty. rec must belong to the ring; it is not freed, and counts in the owner stay as
// they were.
template <class R> R *extract(R *rec, R **head)
{
    if (!head || !*head || !rec)
        return nullptr;
    R *h = *head;
    if (h->next == h) {
        *head = nullptr;
        return h;
    }
    if (rec == h)
        *head = rec->next;
    R *before = rec->prev;
    before->next = rec->next;
    rec->next->prev = before;
    rec->next = rec->prev = rec;
    return before;
}

// Takes the head out and frees it until the ring is empty.
template <class R> void free_loop(R **head, void (*dbl)(R **))
{
    if (!head)
        return;
    while (*head) {
        // The extraction comes first, so the ring is whole while dbl runs and *head is null once
        // the last record has gone.
        R *h = *head;
        extract(h, head);
        dbl(&h);
    }
}

void delete_curve(ks_curve **c)
{
    ks_ob *o = *c;
    ks_delete(&o);
    *c = nullptr;
}

void delete_object(ks_ob **o)
{
    if (*o)
        ks_delete(o);
    *o = nullptr;
}

} // namespace

// ------------------------------------------------------------- builders

extern "C" al_rnd_rnd_h *al_rnd_bld_rnd_h(ks_shell *shell, double tol, double tol2)
{
    al_rnd_rnd_h *h = alloc_record<al_rnd_rnd_h>();
    if (!h)
        return nullptr;
    // The shell is only referred to; al_rnd_dbl_rnd_h does not delete it.
    h->shell = shell;
    h->tol = tol;
    h->tol2 = tol2;
    return h;
}

// On success ve takes over ori and frees it with its own ring; on null ori stays with the caller.
// The head and count of the ring around pos are the caller's to update.
extern "C" al_rnd_vis_ed *al_rnd_bld_vis_ed(al_rnd_vis_ed *pos, int kind, al_rnd_ori_te *ori)
{
    if (!ori || !ori->crv)
        return nullptr;
    ks_spline *bs = ks_bs_crv(ori->crv);
    if (!bs)
        return nullptr;
    al_rnd_vis_ed *ve = alloc_record<al_rnd_vis_ed>();
    if (!ve) {
        ks_db_bs(&bs);
        return nullptr;
    }
    ve->kind = kind;
    ve->bs = bs;
    ve->t0 = ori->t0;
    ve->t1 = ori->t1;
    ve->n_ori_te = 1;
    ve->ori_te = ori;
    link_before(ve, pos);
    return ve;
}

// Copies the edge and both pedges, makes them run one way and gives all three the domain 0 to L,
// with L normally the edge length. Linking comes last, so a failure leaves the ring around pos
// unchanged.
extern "C" al_rnd_ori_te *al_rnd_bld_ori_te(al_rnd_ori_te *pos, ks_tedge *te)
{
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return nullptr;
    al_rnd_ori_te *o = alloc_record<al_rnd_ori_te>();
    if (!o)
        return nullptr;
    o->te = te;
    o->crv = ks_crv_copy(edge, nullptr);
    bool ok = o->crv != nullptr;
    if (ok && te->pedge) {
        o->pcrv = ks_crv_copy(te->pedge, nullptr);
        ok = o->pcrv != nullptr;
        // A pedge with revedge set runs against its edge; turning the copy makes both run the same
        // way, so that one common reversal below can serve all.
        if (ok && te->revedge)
            ks_crv_rev_dir(o->pcrv);
    }
    ks_tedge *tw = te->twin;
    if (ok && tw && tw->pedge) {
        o->pcrv_tw = ks_crv_copy(tw->pedge, nullptr);
        ok = o->pcrv_tw != nullptr;
        if (ok && tw->revedge)
            ks_crv_rev_dir(o->pcrv_tw);
    }
    if (!ok) {
        al_rnd_dbl_ori_te(&o);
        return nullptr;
    }
    const ks_face *f = te->owner ? te->owner->owner : nullptr;
    const int flip = f ? f->flipnorm : 0;
    // Equal flags keep the edge's direction, unequal ones turn it: revedge 1 with flip 1 gives 1,
    // revedge 1 with flip 0 gives -1. A tedge without a face counts as flip 0.
    o->ori = te->revedge == flip ? 1 : -1;
    if (o->ori < 0) {
        ks_crv_rev_dir(o->crv);
        if (o->pcrv)
            ks_crv_rev_dir(o->pcrv);
        if (o->pcrv_tw)
            ks_crv_rev_dir(o->pcrv_tw);
    }
    // Length to a tolerance relative to the curve's size.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    double diag = 0;
    if (ks_box_get(o->crv, lo, hi) >= 0)
        diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // A box of 3 by 4 by 0 has diag 5 and asks for 0.05; small curves, or a failed box with diag
    // 0, fall back on KS_tol_dist.
    const double tol = std::fmax(KS_tol_dist, 0.01 * diag);
    int unconverged = 0;
    double L = ks_len_crv(o->crv, tol, &unconverged);
    double dom[2] = {0, 0};
    const bool have_dom = ks::curve_domain(o->crv, dom) >= 0;
    // Without a usable length the width of the curve's own domain stands in; !(L > 0) also catches
    // NaN.
    if (unconverged > 0 || !(L > 0) || !std::isfinite(L))
        L = have_dom ? dom[1] - dom[0] : 0;
    if (!(L > 0) || !std::isfinite(L)) {
        al_rnd_dbl_ori_te(&o);
        return nullptr;
    }
    ks_crv_chv_ln(o->crv, 0, L);
    if (o->pcrv)
        ks_crv_chv_ln(o->pcrv, 0, L);
    if (o->pcrv_tw)
        ks_crv_chv_ln(o->pcrv_tw, 0, L);
    o->t0 = 0;
    o->t1 = L;
    link_before(o, pos);
    return o;
}

extern "C" al_rnd_vise_f *al_rnd_bld_vise_f(al_rnd_vis_ed *ve, ks_face *face, int side)
{
    if (!ve)
        return nullptr;
    // Side 0 picks face0, any other value face1. A face already on that side returns its existing
    // record. New ones go to the tail, so the ring keeps the order of adding, which is the order
    // the profile searches follow.
    al_rnd_vise_f **head = side == 0 ? &ve->face0 : &ve->face1;
    int *count = side == 0 ? &ve->n_face0 : &ve->n_face1;
    if (*head) {
        al_rnd_vise_f *c = *head;
        do {
            if (c->face == face)
                return c;
            c = c->next;
        } while (c != *head);
    }
    al_rnd_vise_f *c = alloc_record<al_rnd_vise_f>();
    if (!c)
        return nullptr;
    c->face = face;
    if (*head) {
        link_before(c, *head);
        ++*count;
    } else {
        link_before(c, static_cast<al_rnd_vise_f *>(nullptr));
        *head = c;
        *count = 1;
    }
    return c;
}

// The result is not stored in ve here; al_rnd_vis_ed_set_profile_types does that. ve only lends
// its parameter range.
extern "C" al_rnd_bl_def *al_rnd_bld_bl_def(al_rnd_vis_ed *ve, int prof_kind, int varying, int sect_type)
{
    al_rnd_bl_def *d = alloc_record<al_rnd_bl_def>();
    if (!d)
        return nullptr;
    d->prof_kind = prof_kind;
    d->varying = varying;
    d->sect_type = sect_type;
    if (ve) {
        d->t0 = ve->t0;
        d->t1 = ve->t1;
    }
    return d;
}

static void copy_n(double *out, const double *in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = in ? in[i] : 0.0;
}

// On success the profile owns sect, which al_rnd_dbl_profil deletes; the faces are only referred
// to. On null sect stays with the caller.
extern "C" al_rnd_profil *al_rnd_bld_profil(al_rnd_profil *pos, al_rnd_bl_def *def, double t, const double *P,
                                            const double *T, double val0, double val1, ks_ob *sect,
                                            ks_face *face0, const double *uv0, const double *duv0, ks_face *face1,
                                            const double *uv1, const double *duv1, const double *N)
{
    if (!def)
        return nullptr;
    al_rnd_profil *p = alloc_record<al_rnd_profil>();
    if (!p)
        return nullptr;
    p->t = t;
    copy_n(p->P, P, 3);
    copy_n(p->T, T, 3);
    p->val0 = val0;
    p->val1 = val1;
    p->sect = sect;
    p->face0 = face0;
    copy_n(p->uv0, uv0, 2);
    copy_n(p->duv0, duv0, 2);
    p->face1 = face1;
    copy_n(p->uv1, uv1, 2);
    copy_n(p->duv1, duv1, 2);
    copy_n(p->N, N, 3);
    // A null pos is for an empty ring, since that branch starts head and count afresh.
    if (pos) {
        link_before(p, pos);
        ++def->n_prof;
        // With pos the head, t = 12 in a ring from 0 to 10 lands at the tail and the head stays; t
        // = -1 becomes the new head, which keeps the ring sorted from def->prof.
        if (pos == def->prof && t < pos->t)
            def->prof = p;
    } else {
        link_before(p, static_cast<al_rnd_profil *>(nullptr));
        def->prof = p;
        def->n_prof = 1;
    }
    return p;
}

// ------------------------------------------------------- ring extraction

extern "C" al_rnd_vis_ed *al_rnd_vis_ed_extract_from_loop(al_rnd_vis_ed *rec, al_rnd_vis_ed **head)
{
    return extract(rec, head);
}
extern "C" al_rnd_corner *al_rnd_corner_extract_from_loop(al_rnd_corner *rec, al_rnd_corner **head)
{
    return extract(rec, head);
}
extern "C" al_rnd_ori_te *al_rnd_ori_te_extract_from_loop(al_rnd_ori_te *rec, al_rnd_ori_te **head)
{
    return extract(rec, head);
}
extern "C" al_rnd_vise_f *al_rnd_vise_f_extract_from_loop(al_rnd_vise_f *rec, al_rnd_vise_f **head)
{
    return extract(rec, head);
}
extern "C" al_rnd_profil *al_rnd_profil_extract_from_loop(al_rnd_profil *rec, al_rnd_profil **head)
{
    return extract(rec, head);
}

// ----------------------------------------------------------- destructors

extern "C" void al_rnd_dbl_rnd_h(al_rnd_rnd_h **hdr)
{
    if (!hdr || !*hdr)
        return;
    al_rnd_rnd_h *h = *hdr;
    // The counts decide here, so whoever links records must keep n_vis_ed and n_corner, or the
    // rings are not freed.
    if (h->n_vis_ed)
        al_rnd_dbl_vis_ed_loop(&h->vis_ed);
    if (h->n_corner)
        al_rnd_dbl_corner_loop(&h->corner);
    delete_object(&h->obj0);
    delete_object(&h->obj1);
    free_record(hdr);
}

// Does not unlink the record, so one in a ring has to be extracted first, as free_loop does.
extern "C" void al_rnd_dbl_vis_ed(al_rnd_vis_ed **ve)
{
    if (!ve || !*ve)
        return;
    al_rnd_vis_ed *v = *ve;
    if (v->bs)
        ks_db_bs(&v->bs);
    if (v->n_ori_te)
        al_rnd_dbl_ori_te_loop(&v->ori_te);
    al_rnd_dbl_vise_f_loop(&v->face0);
    al_rnd_dbl_vise_f_loop(&v->face1);
    al_rnd_dbl_bl_def(&v->bl_def);
    al_rnd_dbl_bl_ftd(&v->bl_ftd);
    free_record(ve);
}

extern "C" void al_rnd_dbl_ori_te(al_rnd_ori_te **ote)
{
    if (!ote || !*ote)
        return;
    al_rnd_ori_te *o = *ote;
    delete_curve(&o->crv);
    delete_curve(&o->pcrv);
    delete_curve(&o->pcrv_tw);
    free_record(ote);
}

extern "C" void al_rnd_dbl_vise_f(al_rnd_vise_f **vf)
{
    if (!vf || !*vf)
        return;
    // The face itself is not deleted.
    free_record(vf);
}

extern "C" void al_rnd_dbl_bl_def(al_rnd_bl_def **def)
{
    if (!def || !*def)
        return;
    al_rnd_bl_def *d = *def;
    delete_object(&d->obj0);
    delete_object(&d->obj1);
    al_rnd_dbl_profil_loop(&d->prof);
    free_record(def);
}

extern "C" void al_rnd_dbl_profil(al_rnd_profil **prof)
{
    if (!prof || !*prof)
        return;
    delete_object(&(*prof)->sect);
    free_record(prof);
}

extern "C" void al_rnd_dbl_corner(al_rnd_corner **corner)
{
    if (!corner || !*corner)
        return;
    al_rnd_dbl_bl_ftd(&(*corner)->bl_ftd);
    free_record(corner);
}

extern "C" void al_rnd_dbl_bl_ftd(al_rnd_bl_ftd **ftd)
{
    if (!ftd || !*ftd)
        return;
    al_rnd_bl_ftd *f = *ftd;
    delete_object(&f->obj);
    // ks_db_tedl leaves the caller's pointer as it was.
    if (f->tedl0)
        ks_db_tedl(&f->tedl0);
    f->tedl0 = nullptr;
    if (f->tedl1)
        ks_db_tedl(&f->tedl1);
    f->tedl1 = nullptr;
    free_record(ftd);
}

// These loops null the head but leave the owner's count, which a caller that keeps the owner has
// to reset.
extern "C" void al_rnd_dbl_vis_ed_loop(al_rnd_vis_ed **head) { free_loop(head, al_rnd_dbl_vis_ed); }
extern "C" void al_rnd_dbl_ori_te_loop(al_rnd_ori_te **head) { free_loop(head, al_rnd_dbl_ori_te); }
extern "C" void al_rnd_dbl_vise_f_loop(al_rnd_vise_f **head) { free_loop(head, al_rnd_dbl_vise_f); }
extern "C" void al_rnd_dbl_profil_loop(al_rnd_profil **head) { free_loop(head, al_rnd_dbl_profil); }
extern "C" void al_rnd_dbl_corner_loop(al_rnd_corner **head) { free_loop(head, al_rnd_dbl_corner); }
