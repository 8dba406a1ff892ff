// Common-normal records, their header and reference points.
#include "surface_intersect/bispan/common_normal_records.h"

#include <cstring>

#include "core/hooks.h"
#include "object/point/box.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/records/record_blocks_internal.h"

namespace {

using ks_sxrec::alloc_zeroed;
using ks_sxrec::free_block;

// Links p between prev and next; with one of them missing, p goes beside the
// one given (before next, after prev); with both missing p is a ring alone.
template <typename T> void link_between(T *p, T *next, T *prev)
{
    if (!next && !prev) {
        p->next = p->prev = p;
        return;
    }
    // The neighbours are read before any link changes. In a ring of one, next->prev is next
    // itself, so the four assignments below make a proper ring of two.
    if (!prev)
        prev = next->prev;
    if (!next)
        next = prev->next;
    p->next = next;
    p->prev = prev;
    prev->next = p;
    next->prev = p;
}

// A null source leaves dst as it is; the builder calling this passes a freshly zeroed record, so
// such a vector stays all zeros.
void copy_vec(double *dst, const double *src, int n)
{
    if (src)
        std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(n));
}

// Gives a box of zero extent, min equal to max in u and v, which the caller then owns.
ks_mmbox *point_box(const double *uv)
{
    ks_mmbox *b = ks_bld_mmbox(2);
    if (!b)
        return nullptr;
    for (int i = 0; i < 2; ++i)
        b->min[i] = b->max[i] = uv[i];
    return b;
}

// Copies bounds, not pointers, so both boxes must already exist and each record goes on owning its
// own.
void copy_box(const ks_mmbox *src, ks_mmbox *dst)
{
    for (int i = 0; i < 2; ++i) {
        dst->min[i] = src->min[i];
        dst->max[i] = src->max[i];
    }
}

// Folds code 21 into 1 so that closed_form_pair tests a single code for both planar types. A null
// surface gives 0, which matches no pair there.
int srf_type(ks_surface *srf)
{
    const int t = srf ? ks_get_srf_type(srf) : 0;
    return t == 21 ? 1 : t;
}

// Expects codes already folded by srf_type. For example (2, 5) and (4, 1) are accepted, while (1,
// 1), (1, 2) and anything with 0 are not.
bool closed_form_pair(int a, int b)
{
    const bool a_quadric = a >= 2 && a <= 5;
    const bool b_quadric = b >= 2 && b <= 5;
    if (a_quadric && b_quadric)
        return true;
    if (a == 1 && (b == 4 || b == 5))
        return true;
    return b == 1 && (a == 4 || a == 5);
}

} // namespace

extern "C" {

ks_cnormd *ks_bld_cnormd(ks_cnormd *next, ks_cnormd *prev)
{
    ks_cnormd *c = alloc_zeroed<ks_cnormd>();
    if (!c)
        return nullptr;
    c->V_id = -1;
    c->dist = -1.0;
    link_between(c, next, prev);
    return c;
}

ks_cnormd *ks_bld_cnorm_data_rec(ks_cnormd *before, void *owner, int V_id, const double *Va,
                                 const double *Vb, const double *Na, const double *Nb,
                                 const double *pVa, const double *pVb, const double *uva,
                                 const double *uvb)
{
    ks_cnormd *c = alloc_zeroed<ks_cnormd>();
    if (!c)
        return nullptr;
    c->owner = owner;
    c->V_id = V_id;
    copy_vec(c->Va, Va, 3);
    copy_vec(c->Vb, Vb, 3);
    copy_vec(c->Na, Na, 3);
    copy_vec(c->Nb, Nb, 3);
    copy_vec(c->pVa, pVa, 2);
    copy_vec(c->pVb, pVb, 2);
    copy_vec(c->uva, uva, 2);
    copy_vec(c->uvb, uvb, 2);
    // The distance is signed along Na: Va = (0,0,0), Vb = (0,0,2) and Na = (0,0,1) give 2, and a
    // reversed Na gives -2. It is the true length only when Na is a unit vector parallel to the
    // chord. Perpendicular normals give same = 0 and so samedir 0.
    double dist = 0.0, same = 0.0;
    for (int i = 0; i < 3; ++i) {
        dist += (c->Vb[i] - c->Va[i]) * c->Na[i];
        same += c->Na[i] * c->Nb[i];
    }
    c->dist = dist;
    c->samedir = same > 0.0 ? 1 : 0;
    // The cast is needed because the template cannot deduce its record type from a bare nullptr.
    link_between(c, before, static_cast<ks_cnormd *>(nullptr));
    return c;
}

ks_cnormd *ks_add_cnormd_refd(ks_cnormd **ring)
{
    if (!ring)
        return nullptr;
    // Passing the head as next puts the record just before it, which is the end of the ring, so
    // the head changes only when the ring was empty.
    ks_cnormd *c = ks_bld_cnormd(*ring, nullptr);
    if (c && !*ring)
        *ring = c;
    return c;
}

ks_cnormd *ks_add_cnormd(ks_cnormh *cnormh)
{
    return cnormh ? ks_add_cnormd_refd(&cnormh->cnormd0) : nullptr;
}

int ks_ck_cnorm_uvboxes(ks_cnormd *cnormd)
{
    if (!cnormd)
        return -1;
    // A null here means either that the box is already present or that the allocation failed; the
    // test below tells the two apart. Neither new box is stored until both are secured.
    ks_mmbox *a = cnormd->uvboxa ? nullptr : point_box(cnormd->pVa);
    if (!cnormd->uvboxa && !a)
        return -1;
    ks_mmbox *b = cnormd->uvboxb ? nullptr : point_box(cnormd->pVb);
    if (!cnormd->uvboxb && !b) {
        ks_db_mmbox(&a, 2);
        return -1;
    }
    if (a)
        cnormd->uvboxa = a;
    if (b)
        cnormd->uvboxb = b;
    return 0;
}

int ks_copy_cnormd(ks_cnormd *src, ks_cnormd *dst)
{
    if (!src || !dst)
        return -1;
    // Copying a record onto itself would hand memcpy overlapping memory, so only the missing boxes
    // are made.
    if (src == dst)
        return ks_ck_cnorm_uvboxes(src);
    // The source's boxes are made from its own parameters; the target's new
    // boxes are made here too so that a refusal leaves the target as it was.
    ks_mmbox *sa = src->uvboxa, *sb = src->uvboxb;
    if (ks_ck_cnorm_uvboxes(src) != 0)
        return -1;
    ks_mmbox *da = dst->uvboxa ? nullptr : ks_bld_mmbox(2);
    ks_mmbox *db = dst->uvboxb ? nullptr : ks_bld_mmbox(2);
    if ((!dst->uvboxa && !da) || (!dst->uvboxb && !db)) {
        ks_db_mmbox(&da, 2);
        ks_db_mmbox(&db, 2);
        // Boxes the source did not hold before are not left behind either.
        if (!sa)
            ks_db_mmbox(&src->uvboxa, 2);
        if (!sb)
            ks_db_mmbox(&src->uvboxb, 2);
        return -1;
    }
    // Nothing from here on can fail, which is why the target is first modified at this point.
    if (da)
        dst->uvboxa = da;
    if (db)
        dst->uvboxb = db;
    dst->V_id = src->V_id;
    std::memcpy(dst->Va, src->Va, sizeof dst->Va);
    std::memcpy(dst->Vb, src->Vb, sizeof dst->Vb);
    std::memcpy(dst->Na, src->Na, sizeof dst->Na);
    std::memcpy(dst->Nb, src->Nb, sizeof dst->Nb);
    std::memcpy(dst->pVa, src->pVa, sizeof dst->pVa);
    std::memcpy(dst->pVb, src->pVb, sizeof dst->pVb);
    std::memcpy(dst->uva, src->uva, sizeof dst->uva);
    std::memcpy(dst->uvb, src->uvb, sizeof dst->uvb);
    dst->samedir = src->samedir;
    dst->dist = src->dist;
    // Both records are sure to hold both boxes by now, so no null test is needed.
    copy_box(src->uvboxa, dst->uvboxa);
    copy_box(src->uvboxb, dst->uvboxb);
    return 0;
}

void ks_db_cnorml(ks_cnormd **ring)
{
    if (!ring || !*ring)
        return;
    ks_cnormd *p = *ring;
    // Opens the ring by ending its last record with null, so the loop below stops. In a ring of
    // one, prev is the record itself and its own next becomes null.
    if (p->prev)
        p->prev->next = nullptr;
    *ring = nullptr;
    while (p) {
        // The successor has to be read before the record is freed.
        ks_cnormd *next = p->next;
        ks_db_mmbox(&p->uvboxa, 2);
        ks_db_mmbox(&p->uvboxb, 2);
        free_block(p);
        p = next;
    }
}

int ks_Hspsp_cnormh_init(ks_Hspsp *hspsp)
{
    if (!hspsp)
        return -1;
    if (hspsp->cnormh)
        return 0;
    const int a = srf_type(hspsp->srfA);
    const int b = srf_type(hspsp->srfB);
    ks_cnormh *h = alloc_zeroed<ks_cnormh>();
    if (!h)
        return -1;
    h->state = closed_form_pair(a, b) ? 0 : -1;
    h->cnormd0 = nullptr;
    // Attached only once filled in, so a refused allocation leaves the pair without a header and a
    // later call can try again.
    hspsp->cnormh = h;
    return 0;
}

ks_xss_refpt *ks_bld_xss_seg_refpt(ks_xss_refpt *before, int V_id, const double *Va,
                                   const double *Vb, const double *pVa, const double *pVb,
                                   double dist, int ptype)
{
    ks_xss_refpt *r = alloc_zeroed<ks_xss_refpt>();
    if (!r)
        return nullptr;
    r->V_id = V_id;
    if (Va)
        std::memcpy(r->Va, Va, sizeof r->Va);
    if (Vb)
        std::memcpy(r->Vb, Vb, sizeof r->Vb);
    if (pVa)
        std::memcpy(r->pVa, pVa, sizeof r->pVa);
    if (pVb)
        std::memcpy(r->pVb, pVb, sizeof r->pVb);
    r->dist = dist;
    r->ptype = ptype;
    // Linking comes last, after the only step that can fail, so a refusal never disturbs the
    // existing ring.
    link_between(r, before, static_cast<ks_xss_refpt *>(nullptr));
    return r;
}

} // extern "C"
