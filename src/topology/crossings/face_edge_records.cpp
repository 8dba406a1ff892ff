// Builders and destructors of the face/face and trimming-edge/face records.
#include "topology/crossings/face_edge_records.h"

#include "core/hooks.h"
#include "object/model/generic.h"
#include "surface_intersect/resolution/pole_branches.h"

namespace {

// Builds, links and frees the nested rings that carry face/face and trimming-edge/face crossings.
// Builders allocate a record, fill it and link it in last, so a refused allocation leaves the
// given ring as it was. Destructors work from the inside out: a holder's inner ring goes first,
// then the holder is taken out of its own ring and freed. The KS_XFF_HEADER is the exception,
// being an object made by ks_create and removed by ks_delete.
template <typename T> T *alloc_record()
{
    return static_cast<T *>(ks_al_mem(sizeof(T)));
}

// The size handed back is that of T, so p must have the type the block was allocated for. Only the
// local copy goes to ks_dal_mem, and callers null their own pointers.
template <typename T> void free_record(T *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(T));
}

// Links p into the ring of member just before it, or makes p a ring of one.
template <typename T> void link_before(T *p, T *member)
{
    if (!member) {
        p->next = p->prev = p;
        return;
    }
    // Read before member->prev is overwritten. In a ring of one, before is member itself, so both
    // of its links end up on p.
    T *before = member->prev;
    p->next = member;
    p->prev = before;
    before->next = p;
    member->prev = p;
}

// Takes p out of its ring, leaving it a ring of one.
template <typename T> void unlink(T *p)
{
    // Only the neighbours are relinked. A holder whose head is p must move its head itself, or it
    // loses the rest of the ring.
    if (p->next && p->prev && p->next != p) {
        p->prev->next = p->next;
        p->next->prev = p->prev;
    }
    p->next = p->prev = p;
}

void copy_or_zero(double *dst, const double *src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src ? src[i] : 0.0;
}

} // namespace

extern "C" {

// The header takes over the two rings only on success; after a null result they still belong to
// the caller.
KS_XFF_HEADER *ks_bld_ffxh(ks_face *fA, ks_face *fB, KS_TEDL *nteAdp, KS_TEDL *nteBdp, double ftol)
{
    auto *h = static_cast<KS_XFF_HEADER *>(ks_create(KS_XFF_HEADER_ID));
    if (!h)
        return nullptr;
    h->fA = fA;
    h->fB = fB;
    h->ftol = ftol;
    h->nteAdp = nteAdp;
    h->nteBdp = nteBdp;
    return h;
}

KS_TEDL *ks_bld_tedl(void)
{
    KS_TEDL *d = alloc_record<KS_TEDL>();
    if (!d)
        return nullptr;
    *d = KS_TEDL{};
    // The zero fill leaves both links null, whereas link_before and unlink rely on a lone record
    // pointing to itself.
    d->next = d->prev = d;
    return d;
}

ks_ffxdh *ks_bld_ffxdh(ks_fAfBxd *head)
{
    ks_ffxdh *h = alloc_record<ks_ffxdh>();
    if (!h)
        return nullptr;
    h->fAfBxd = head;
    return h;
}

ks_fAfBxd *ks_bld_fAfBxd(ks_fAfBxd *member, ks_face *fA, ks_face *fB, ks_ffxd *ffxd)
{
    ks_fAfBxd *n = alloc_record<ks_fAfBxd>();
    if (!n)
        return nullptr;
    *n = ks_fAfBxd{};
    n->fA = fA;
    n->fB = fB;
    n->ffxd = ffxd;
    link_before(n, member);
    return n;
}

// The vectors are copied, so the caller's arrays may go away after the call; the faces' edges are
// stored as plain references and must outlive the record.
ks_ffxd *ks_bld_ffxd(ks_ffxd *member, int V_id0, int V_id1, const double *P, const double *D,
                     int dir0, int dir1, const double *uvA, const double *uvB, const double *duvA,
                     const double *duvB, int flagA, int flagB, ks_tedge *teA, ks_tedge *teB,
                     double tA, double tB, int codeA, int codeB)
{
    ks_ffxd *r = alloc_record<ks_ffxd>();
    if (!r)
        return nullptr;
    *r = ks_ffxd{};
    r->V_id0 = V_id0;
    r->V_id1 = V_id1;
    copy_or_zero(r->P, P, 3);
    copy_or_zero(r->D, D, 3);
    r->dir0 = dir0;
    r->dir1 = dir1;
    copy_or_zero(r->uvA, uvA, 2);
    copy_or_zero(r->uvB, uvB, 2);
    copy_or_zero(r->duvA, duvA, 2);
    copy_or_zero(r->duvB, duvB, 2);
    r->flagA = flagA;
    r->flagB = flagB;
    r->teA = teA;
    r->teB = teB;
    r->tA = tA;
    r->tB = tB;
    r->codeA = codeA;
    r->codeB = codeB;
    link_before(r, member);
    return r;
}

ks_tefxdh *ks_bld_tefxdh(ks_tefxde *head)
{
    ks_tefxdh *h = alloc_record<ks_tefxdh>();
    if (!h)
        return nullptr;
    h->tefxde = head;
    return h;
}

ks_tefxde *ks_bld_tefxde(ks_tefxde *member, ks_tedge *te, ks_tefxdp *tefxdp)
{
    ks_tefxde *n = alloc_record<ks_tefxde>();
    if (!n)
        return nullptr;
    *n = ks_tefxde{};
    n->te = te;
    n->tefxdp = tefxdp;
    link_before(n, member);
    return n;
}

// uv4 is split in pairs: 0.1, 0.2, 0.7, 0.8 gives uv (0.1, 0.2) and uv_twin (0.7, 0.8). Missing
// coordinates get a marker instead of zero, because zero is a valid coordinate. t, s and s_twin
// are stored as given, so a caller that has yet to compute them passes its own marker.
ks_tefxdp *ks_bld_tefxdp(ks_tefxdp *member, int code, const double *P, const double *uv4, double t,
                         double s, double s_twin, int64_t work, ks_tefxd *tefxd)
{
    ks_tefxdp *p = alloc_record<ks_tefxdp>();
    if (!p)
        return nullptr;
    *p = ks_tefxdp{}; // sing null, Q and X zero
    p->code = code;
    for (int i = 0; i < 3; ++i)
        p->P[i] = P ? P[i] : KS_TEFX_UNSET;
    for (int i = 0; i < 2; ++i) {
        p->uv[i] = uv4 ? uv4[i] : KS_TEFX_UNSET;
        p->uv_twin[i] = uv4 ? uv4[2 + i] : KS_TEFX_UNSET;
    }
    p->t = t;
    p->s = s;
    p->s_twin = s_twin;
    p->work = work;
    p->tefxd = tefxd;
    link_before(p, member);
    return p;
}

// A null tan leaves 0, which reads as transversal, and a null side leaves 0, which reads as none.
// A caller whose codes are still open must pass KS_TEFX_TAN_TODO and KS_TEFX_SIDE_TODO explicitly.
ks_tefxd *ks_bld_tefxd(ks_tefxd *member, ks_face *face, const double *uv, const int *tan,
                       const int *side, ks_tedge *bte, double bt)
{
    ks_tefxd *r = alloc_record<ks_tefxd>();
    if (!r)
        return nullptr;
    *r = ks_tefxd{};
    r->face = face;
    copy_or_zero(r->uv, uv, 2);
    if (tan) {
        r->tan = tan[0];
        r->tan_twin = tan[1];
    }
    if (side) {
        r->side_in = side[0];
        r->side_out = side[1];
    }
    r->bte = bte;
    r->bt = bt;
    link_before(r, member);
    return r;
}

int ks_db_ffxh(KS_XFF_HEADER **h)
{
    if (!h || !*h)
        return 0;
    // ks_delete takes the address of a base pointer, hence the local copy. The caller's pointer is
    // nulled whatever the result, so a failed delete cannot be repeated through it.
    ks_ob *ob = *h;
    int r = ks_delete(&ob);
    *h = nullptr;
    return r;
}

void ks_db_ffxdl(ks_ffxd **head)
{
    if (!head || !*head)
        return;
    ks_ffxd *p = *head;
    // With the last link cut, the loop ends on null and never compares with a freed head. A ring
    // of one cuts its own link and is freed in a single pass.
    p->prev->next = nullptr; // open the ring
    *head = nullptr;
    while (p) {
        ks_ffxd *next = p->next;
        free_record(p);
        p = next;
    }
}

int ks_db_fAfBxd(ks_fAfBxd **node)
{
    if (!node || !*node)
        return 1;
    ks_fAfBxd *n = *node;
    // A node freed while still linked would leave its neighbours pointing at
    // freed memory: take it out first.
    unlink(n);
    // The inner ring is reached through n, so it has to go before n itself.
    ks_db_ffxdl(&n->ffxd);
    free_record(n);
    *node = nullptr;
    return 0;
}

int ks_db_fAfBxdl(ks_fAfBxd **head)
{
    if (!head)
        return 1;
    ks_fAfBxd *p = *head;
    if (!p)
        return 0;
    p->prev->next = nullptr; // open the ring
    *head = nullptr;
    while (p) {
        ks_fAfBxd *next = p->next;
        // Without this, unlink would follow stale links. In a ring A, B, C, removing A would set
        // C's next back to B and undo the opening, and removing B would write into the freed A.
        p->next = p->prev = p; // already taken out of the opened ring
        ks_db_fAfBxd(&p);
        p = next;
    }
    return 0;
}

int ks_db_ffxdh(ks_ffxdh **h)
{
    if (!h || !*h)
        return 1;
    // Works on the handle's own field, so the handle must still be alive; an empty ring is
    // accepted.
    ks_db_fAfBxdl(&(*h)->fAfBxd);
    free_record(*h);
    *h = nullptr;
    return 0;
}

// Unlike ks_db_fAfBxd, a null argument counts as success here. The point holding the ring keeps
// its head pointer, so a caller removing the head record must move it first.
int ks_db_tefxd(ks_tefxd **rec)
{
    if (!rec || !*rec)
        return 0;
    unlink(*rec);
    free_record(*rec);
    *rec = nullptr;
    return 0;
}

int ks_db_tefxdp(ks_tefxdp **pt)
{
    if (!pt || !*pt)
        return 0;
    ks_tefxdp *p = *pt;
    if (p->sing)
        ks_db_xss_sing_pt(&p->sing);
    ks_tefxd *head = p->tefxd;
    if (head) {
        // The head's successor is removed until the head stands alone, so the ring stays closed
        // throughout and unlink meets only live records. For H, A, B the order is A, B, H.
        while (head->next != head) {
            ks_tefxd *victim = head->next;
            ks_db_tefxd(&victim);
        }
        ks_db_tefxd(&head);
        p->tefxd = nullptr;
    }
    unlink(p);
    free_record(p);
    *pt = nullptr;
    return 0;
}

int ks_db_tefxdpl(ks_tefxdp **head)
{
    if (!head || !*head)
        return 0;
    ks_tefxdp *h = *head;
    // Each removal unlinks the victim, which brings the next point up to h->next; the loop ends
    // when h points to itself.
    while (h->next != h) {
        ks_tefxdp *victim = h->next;
        ks_db_tefxdp(&victim);
    }
    ks_db_tefxdp(&h);
    *head = nullptr;
    return 0;
}

int ks_db_tefxde(ks_tefxde **node)
{
    if (!node || !*node)
        return 0;
    ks_tefxde *n = *node;
    // An empty ring is accepted, so an edge without crossings needs no special case.
    ks_db_tefxdpl(&n->tefxdp);
    unlink(n);
    free_record(n);
    *node = nullptr;
    return 0;
}

int ks_db_tefxdh(ks_tefxdh **h)
{
    if (!h || !*h)
        return 0;
    ks_tefxde *head = (*h)->tefxde;
    if (head) {
        // The nodes go the same way as the points, head last. head is a local copy, so the
        // handle's field is stale from here on, until the handle is freed below.
        while (head->next != head) {
            ks_tefxde *victim = head->next;
            ks_db_tefxde(&victim);
        }
        ks_db_tefxde(&head);
    }
    free_record(*h);
    *h = nullptr;
    return 0;
}

} // extern "C"
