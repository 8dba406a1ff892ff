// New trimming edges of a boolean, intersected per face pair and sorted per
// face into chains joined at shared vertices.
#include "boolean/new_edges/new_edge_segments.h"
#include "boolean/new_edges/new_edge_chains_internal.h"

#include <functional>

#include "boolean/face_face/face_intersection_driver.h"
#include "topology/records/new_edge_records.h"
#include "core/hooks.h"
#include "core/progress_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"

namespace {

bool before(const void *a, const void *b) { return std::less<const void *>()(a, b); }

// The face-pair record of (fA, fB) in the handle's ring, made when missing;
// the ring is kept in the order of face A's, then face B's address.  Null
// when its memory is refused.
ks_fAfBxd *pair_get(ks_ffxdh *h, ks_face *fA, ks_face *fB)
{
    auto less = [](ks_face *a0, ks_face *b0, ks_face *a1, ks_face *b1) {
        return a0 != a1 ? before(a0, a1) : before(b0, b1);
    };
    ks_fAfBxd *head = h->fAfBxd;
    if (!head) {
        ks_fAfBxd *p = ks_bld_fAfBxd(nullptr, fA, fB, nullptr);
        h->fAfBxd = p;
        return p;
    }
    ks_fAfBxd *p = head;
    do {
        if (p->fA == fA && p->fB == fB)
            return p;
        if (less(fA, fB, p->fA, p->fB))
            break;
        p = p->next;
    } while (p != head);
    ks_fAfBxd *n = ks_bld_fAfBxd(p, fA, fB, nullptr);
    if (n && p == head && less(fA, fB, head->fA, head->fB))
        h->fAfBxd = n;
    return n;
}

ks_tesegl *new_chain(KS_TEDL *first, KS_TEDL *last)
{
    auto *c = static_cast<ks_tesegl *>(ks_al_mem(sizeof(ks_tesegl)));
    if (!c)
        return nullptr;
    c->next = c->prev = nullptr;
    c->tedl0 = first;
    c->tedl1 = last;
    return c;
}

void free_chain_record(ks_tesegl *c)
{
    void *p = c;
    ks_dal_mem(&p, sizeof(ks_tesegl));
}

// The entry of face in the ring *list, made (with an empty working chain)
// when missing; null when memory is refused.
ks_ftes *entry_get(ks_ftes **list, ks_face *face)
{
    if (*list) {
        ks_ftes *e = *list;
        do {
            if (e->face == face)
                return e;
            e = e->next;
        } while (e != *list);
    }
    auto *e = static_cast<ks_ftes *>(ks_al_mem(sizeof(ks_ftes)));
    if (!e)
        return nullptr;
    e->face = face;
    e->tesegl = nullptr;
    if (!*list) {
        e->next = e->prev = e;
        *list = e;
    } else {
        e->next = *list;
        e->prev = (*list)->prev;
        (*list)->prev->next = e;
        (*list)->prev = e;
    }
    return e;
}

void link_after(KS_TEDL *a, KS_TEDL *b)
{
    a->next = b;
    b->prev = a;
    if (a->te && b->te) {
        a->te->next = b->te;
        b->te->prev = a->te;
    }
}

void insert_chain_after_first(ks_ftes *entry, ks_tesegl *c)
{
    ks_tesegl *f = entry->tesegl;
    if (!f) {
        c->next = c->prev = nullptr;
        entry->tesegl = c;
        return;
    }
    c->prev = f;
    c->next = f->next;
    if (f->next)
        f->next->prev = c;
    f->next = c;
}

void unlink_chain(ks_ftes *entry, ks_tesegl *c)
{
    if (c->prev)
        c->prev->next = c->next;
    if (c->next)
        c->next->prev = c->prev;
    if (entry->tesegl == c)
        entry->tesegl = c->next;
    c->next = c->prev = nullptr;
}

} // namespace

namespace ks {

// Takes the ring apart in ring order, putting each record at the front of
// the entry's working chain (made when the entry has none).  false, with
// the ring left whole at *ring, when the working chain cannot be made.
bool gather_new_edges(ks_ftes *entry, KS_TEDL **ring)
{
    if (!entry->tesegl) {
        entry->tesegl = new_chain(nullptr, nullptr);
        if (!entry->tesegl)
            return false;
    }
    ks_tesegl *w = entry->tesegl;
    KS_TEDL *head = *ring;
    KS_TEDL *d = head;
    do {
        KS_TEDL *nx = d->next;
        d->next = w->tedl0;
        d->prev = nullptr;
        if (d->te)
            d->te->next = d->te->prev = nullptr;
        if (w->tedl0)
            w->tedl0->prev = d;
        else
            w->tedl1 = d;
        w->tedl0 = d;
        d = nx;
    } while (d && d != head);
    // Keep the trimming edges linked in the order of their records.
    for (KS_TEDL *r = w->tedl0; r; r = r->next) {
        if (!r->te)
            continue;
        r->te->prev = r->prev ? r->prev->te : nullptr;
        r->te->next = r->next ? r->next->te : nullptr;
    }
    *ring = nullptr;
    return true;
}

// Builds the chains of one entry from its working list.  false when a chain
// record is refused: the records not yet placed then go back to the entry
// as a chain of their own, so the list stays whole for freeing.
bool build_new_edge_chains(ks_ftes *entry)
{
    ks_tesegl *w = entry->tesegl;
    if (!w)
        return true;
    entry->tesegl = nullptr;
    if (w->next) // a working list is always alone; keep anything else
        w->next->prev = nullptr;
    entry->tesegl = w->next;
    w->next = w->prev = nullptr;
    while (w->tedl0) {
        KS_TEDL *E = w->tedl0;
        w->tedl0 = E->next;
        if (w->tedl0)
            w->tedl0->prev = nullptr;
        else
            w->tedl1 = nullptr;
        E->next = E->prev = nullptr;
        if (E->te)
            E->te->next = E->te->prev = nullptr;
        if (w->tedl0 && w->tedl0->te)
            w->tedl0->te->prev = nullptr;

        const int s = E->V_id0, e = E->V_id1;
        int ns = s == e ? 1 : 0, ne = ns;
        for (ks_tesegl *c = entry->tesegl; c; c = c->next) {
            if (c->tedl1->V_id1 == s)
                ++ns;
            if (c->tedl0->V_id0 == e)
                ++ne;
        }
        for (KS_TEDL *r = w->tedl0; r; r = r->next) {
            if (r->V_id1 == s)
                ++ns;
            if (r->V_id0 == e)
                ++ne;
        }
        const bool us = ns <= 1, ue = ne <= 1;
        ks_tesegl *app = nullptr, *pre = nullptr;
        if (!(us && ue && s == e)) {
            for (ks_tesegl *c = entry->tesegl; c && us && !app; c = c->next)
                if (c->tedl1->V_id1 == s && !E->ote0 && !c->tedl1->ote1)
                    app = c;
            for (ks_tesegl *c = entry->tesegl; c && ue && !pre; c = c->next)
                if (c->tedl0->V_id0 == e && !E->ote1 && !c->tedl0->ote0)
                    pre = c;
        }
        if (app && pre && app == pre) {
            // E closes the chain; the ring it would make is cut at E.
            link_after(app->tedl1, E);
            app->tedl1 = E;
        } else if (app && pre) {
            link_after(app->tedl1, E);
            link_after(E, pre->tedl0);
            app->tedl1 = pre->tedl1;
            unlink_chain(entry, pre);
            free_chain_record(pre);
        } else if (app) {
            link_after(app->tedl1, E);
            app->tedl1 = E;
        } else if (pre) {
            link_after(E, pre->tedl0);
            pre->tedl0 = E;
        } else {
            ks_tesegl *c = new_chain(E, E);
            if (!c) {
                // Put E back in front of the waiting records and file them.
                E->next = w->tedl0;
                if (w->tedl0)
                    link_after(E, w->tedl0);
                else
                    w->tedl1 = E;
                w->tedl0 = E;
                w->next = entry->tesegl;
                if (entry->tesegl)
                    entry->tesegl->prev = w;
                entry->tesegl = w;
                return false;
            }
            insert_chain_after_first(entry, c);
        }
    }
    free_chain_record(w);
    return true;
}

} // namespace ks

namespace {

bool build_all(ks_ftes *list)
{
    if (!list)
        return true;
    ks_ftes *e = list;
    do {
        if (!ks::build_new_edge_chains(e))
            return false;
        e = e->next;
    } while (e != list);
    return true;
}

} // namespace

extern "C" {

void ks_db_tesegl(ks_tesegl **seg, int flag)
{
    if (!seg || !*seg)
        return;
    ks_tesegl *c = *seg;
    if (c->prev)
        c->prev->next = c->next;
    if (c->next)
        c->next->prev = c->prev;
    KS_TEDL *d = c->tedl0;
    while (d) {
        KS_TEDL *nx = d == c->tedl1 ? nullptr : d->next;
        if (flag && d->te) {
            d->te->next = d->te->prev = nullptr;
            ks_db_te(&d->te);
        }
        void *p = d;
        ks_dal_mem(&p, sizeof(KS_TEDL));
        d = nx;
    }
    free_chain_record(c);
    *seg = nullptr;
}

void ks_db_ftes(ks_ftes **list, int flag)
{
    if (!list || !*list)
        return;
    ks_ftes *head = *list;
    ks_ftes *e = head;
    do {
        ks_ftes *nx = e->next;
        while (e->tesegl) {
            ks_tesegl *c = e->tesegl;
            e->tesegl = c->next;
            ks_db_tesegl(&c, flag);
        }
        void *p = e;
        ks_dal_mem(&p, sizeof(ks_ftes));
        e = nx;
    } while (e != head);
    *list = nullptr;
}

void ks_b_new_te_segs(ks_shell *A, ks_shell *B, ks_ffxdh *ffxdh, int *vid, double tol, ks_ftes **lA,
                      ks_ftes **lB, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (lA)
        *lA = nullptr;
    if (lB)
        *lB = nullptr;
    if (!A || !B || !ffxdh || !vid || !lA || !lB) {
        *err = 1;
        return;
    }
    if (!A->face0 || !B->face0)
        return;
    const double c = 2.0 * KS_tol_dist;
    ks_face *fA = A->face0;
    do {
        const ks_mmbox *boxA = ks_box(reinterpret_cast<ks_ob *>(fA));
        if (!boxA) {
            *err = 1;
            return;
        }
        ks_face *fB = B->face0;
        do {
            const ks_mmbox *boxB = ks_box(reinterpret_cast<ks_ob *>(fB));
            if (!boxB) {
                *err = 1;
                return;
            }
            if (ks_box_Xover(boxA, boxB, c, 3)) {
                ks_fAfBxd *pair = pair_get(ffxdh, fA, fB);
                if (!pair) {
                    *err = 1;
                    return;
                }
                KS_TEDL *ra = nullptr, *rb = nullptr;
                ks_xff_tedls(vid, pair, tol, &ra, &rb, err);
                if (*err || !ks_tick_step(0)) {
                    // The edges of an unfinished pair belong to no list.
                    ks_db_tedl(&ra);
                    ks_db_tedl(&rb);
                    if (!*err)
                        *err = 1;
                    return;
                }
                ks_ftes *ea = ra ? entry_get(lA, fA) : nullptr;
                if (ra && (!ea || !ks::gather_new_edges(ea, &ra))) {
                    ks_db_tedl(&ra);
                    ks_db_tedl(&rb);
                    *err = 1;
                    return;
                }
                ks_ftes *eb = rb ? entry_get(lB, fB) : nullptr;
                if (rb && (!eb || !ks::gather_new_edges(eb, &rb))) {
                    ks_db_tedl(&rb);
                    *err = 1;
                    return;
                }
            }
            fB = fB->next;
        } while (fB && fB != B->face0);
        fA = fA->next;
    } while (fA && fA != A->face0);
    if (!build_all(*lA) || !build_all(*lB))
        *err = 1;
}

} // extern "C"
