// Ring operations on intersection points.
#include "surface_intersect/records/data_point_rings.h"

#include <cstring>

#include "core/hooks.h"
#include "surface_intersect/records/ring_walk_internal.h"

extern "C" void ks_xssd_insert(ks_xssd **head, ks_xssd *ring)
{
    if (!head || !ring)
        return;
    if (!*head) {
        *head = ring;
        return;
    }
    ks_xssd *h = *head;
    ks_xssd *tail = h->prev;
    ks_xssd *rlast = ring->prev;
    tail->next = ring;
    ring->prev = tail;
    rlast->next = h;
    h->prev = rlast;
}

extern "C" ks_xssd *ks_xssd_extract(ks_xssd **head, ks_xssd *first, ks_xssd *last)
{
    if (!first || !last)
        return nullptr;
    // Find last from first, never walking further than once round the ring,
    // and note whether the head lies in the run.
    const long n = ks_ringwalk::length(first);
    bool found = false, head_in_run = false;
    const ks_xssd *p = first;
    for (long i = 0; i < n; ++i, p = p->next) {
        if (head && p == *head)
            head_in_run = true;
        if (p == last) {
            found = true;
            break;
        }
    }
    if (!found)
        return nullptr; // last is not on first's ring (or the ring is broken)
    ks_xssd *after = last->next;
    ks_xssd *before = first->prev;
    if (after == first) {
        // The run is the whole ring.
        if (head)
            *head = nullptr;
        return nullptr;
    }
    if (!before)
        return nullptr;
    before->next = after;
    after->prev = before;
    first->prev = last;
    last->next = first;
    if (head_in_run)
        *head = after;
    return after;
}

extern "C" ks_xssd *ks_xssd_copy(const ks_xssd *x)
{
    if (!x)
        return nullptr;
    void *block = ks_al_mem(sizeof(ks_xssd));
    if (!block)
        return nullptr;
    ks_xssd *c = static_cast<ks_xssd *>(block);
    std::memcpy(c, x, sizeof(ks_xssd));
    c->next = c->prev = c;
    return c;
}

extern "C" void ks_db_xssdl(ks_xssd **head)
{
    if (!head || !*head)
        return;
    // A sound ring frees its n records; a chain broken by a null link frees
    // what it reaches; a chain that loops back past the head is left alone,
    // since freeing along it would free a record twice.
    long n = ks_ringwalk::length(*head);
    if (n < 0)
        n = ks_ringwalk::chain_length(*head);
    ks_xssd *h = *head;
    for (long i = 0; i < n && h; ++i) {
        ks_xssd *nx = h->next;
        void *block = h;
        ks_dal_mem(&block, sizeof(ks_xssd));
        h = nx;
    }
    *head = nullptr;
}

extern "C" int ks_q_xssd_soe(const ks_xssd *x)
{
    if (!x)
        return 0;
    if (x->s_e_i >= -3 && x->s_e_i <= -1)
        return -1;
    if (x->s_e_i >= 1 && x->s_e_i <= 3)
        return 1;
    return 0;
}

extern "C" double ks_xssd_get_uorv(int deriv, int k, int side, const ks_xssd *x)
{
    if (!x)
        return 0.0;
    const double *a = deriv == 0 ? x->a.pV : x->a.dpV;
    const double *b = deriv == 0 ? x->b.pV : x->b.dpV;
    if (side == 0 && (k == 0 || k == 1))
        return a[k];
    if (side == 1 && k == 0)
        return b[0];
    return b[1];
}

extern "C" double ks_get_uorv_srfno_inact(const ks_xss_inact *p, int side, int k)
{
    if (!p)
        return 0.0;
    const double *uv = side == 0 ? p->pVa : p->pVb;
    return k == 0 ? uv[0] : uv[1];
}
