// Ring operations on intersection points.
#include "surface_intersect/data_point_rings.h"

#include <cstring>

#include "object/core/hooks.h"

// Splices the whole ring in before *head, which is its tail end, so both rings keep their order
// and *head stays first. With an empty list, ring itself becomes the list.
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

// Cuts the run first .. last out and closes it into a ring of its own. Answers the element that
// followed it, or null when the run was the whole ring, whose links then stay as they are.
extern "C" ks_xssd *ks_xssd_extract(ks_xssd **head, ks_xssd *first, ks_xssd *last)
{
    if (!first || !last)
        return nullptr;
    ks_xssd *after = last->next;
    ks_xssd *before = first->prev;
    if (after == first) {
        // The run is the whole ring.
        if (head)
            *head = nullptr;
        return nullptr;
    }
    // This walk must come before the relinking, while next still leads from first to last.
    bool head_in_run = false;
    if (head && *head) {
        for (ks_xssd *p = first;; p = p->next) {
            if (p == *head) {
                head_in_run = true;
                break;
            }
            if (p == last)
                break;
        }
    }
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
    // The byte copy brought the neighbours' links along; the copy must start as a ring of one.
    c->next = c->prev = c;
    return c;
}

extern "C" void ks_db_xssdl(ks_xssd **head)
{
    if (!head || !*head)
        return;
    ks_xssd *h = *head;
    // Opening the ring gives the loop a null to stop at.
    h->prev->next = nullptr;
    while (h) {
        ks_xssd *n = h->next;
        void *block = h;
        ks_dal_mem(&block, sizeof(ks_xssd));
        h = n;
    }
    *head = nullptr;
}
