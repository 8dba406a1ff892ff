// Ring lists of trimming-edge cells.
#include "topology/records/tedge_cells.h"

#include "core/hooks.h"
#include "topology/records/topology_builders.h"

namespace {

void free_cell(ks_tel *c)
{
    void *block = c;
    ks_dal_mem(&block, sizeof(ks_tel));
}

void unlink_cell(ks_tel *c)
{
    c->prev->next = c->next;
    c->next->prev = c->prev;
}

// Calls f on every cell from head along next until the walk comes back to
// head or meets a null link; f may not free the cell it is given.
template <typename F> void for_each_cell(ks_tel *head, F f)
{
    ks_tel *c = head;
    do {
        f(c);
        c = c->next;
    } while (c && c != head);
}

// True when te is named by a cell of the list.
bool named_by(const ks_tel *head, const ks_tedge *te)
{
    const ks_tel *c = head;
    do {
        if (c->te == te)
            return true;
        c = c->next;
    } while (c && c != head);
    return false;
}

// True when te is another member of first's loop: the search runs along
// next from first's successor until it comes back to first or meets a null
// link.
// Whether te follows first in first's loop.  A loop whose links run into a
// cycle that misses first would keep the walk going for ever: a checkpoint
// moved to the walk's position at doubling distances meets such a cycle
// within two of its rounds, and the walk then stops.
bool in_loop_after(const ks_tedge *first, const ks_tedge *te)
{
    const ks_tedge *mark = first;
    unsigned long long steps = 0, next_move = 1;
    for (const ks_tedge *p = first->next; p && p != first; p = p->next) {
        if (p == te)
            return true;
        if (p == mark)
            return false;
        if (++steps == next_move) {
            mark = p;
            next_move *= 2;
        }
    }
    return false;
}

} // namespace

extern "C" {

void ks_tel_add(ks_tedge *te, ks_tel **list)
{
    if (!list)
        return;
    auto *c = static_cast<ks_tel *>(ks_al_mem(sizeof(ks_tel)));
    if (!c)
        return;
    c->te = te;
    ks_tel *head = *list;
    if (!head) {
        c->next = c->prev = c;
        *list = c;
        return;
    }
    c->prev = head;
    c->next = head->next;
    head->next->prev = c;
    head->next = c;
}

void ks_tel_delete(ks_tedge *te, ks_tel **list)
{
    if (!list || !*list)
        return;
    ks_tel *head = *list;
    ks_tel *c = head;
    do {
        if (c->te == te) {
            if (c == head)
                *list = c->next != c ? c->next : nullptr;
            if (c->next != c)
                unlink_cell(c);
            free_cell(c);
            return;
        }
        c = c->next;
    } while (c && c != head);
}

ks_tel *ks_tedl_del(ks_tel **list)
{
    if (!list)
        return nullptr;
    ks_tel *head = *list;
    *list = nullptr;
    if (!head)
        return nullptr;
    if (head->prev)
        head->prev->next = nullptr;
    for (ks_tel *c = head; c;) {
        ks_tel *next = c->next;
        // Each delete cuts the edge's neighbours loose from it, so the walk
        // along next ends when the loop is used up.
        for (ks_tedge *te = c->te; te;) {
            ks_tedge *after = te->next != te ? te->next : nullptr;
            // A later cell naming an edge of this loop must not reach it
            // once it is freed.
            for (ks_tel *d = next; d; d = d->next)
                if (d->te == te)
                    d->te = nullptr;
            ks_db_te(&te);
            te = after;
        }
        free_cell(c);
        c = next;
    }
    return nullptr;
}

void ks_tes_clean(ks_tel **list)
{
    if (!list || !*list)
        return;
    ks_tel *head = *list;
    ks_tel *c = head;
    do {
        ks_tedge *first = c->te;
        if (first && first->next && first->next != first) {
            for (ks_tel *d = c->next; d != head;) {
                ks_tel *after = d->next;
                if (in_loop_after(first, d->te)) {
                    unlink_cell(d);
                    free_cell(d);
                }
                d = after;
            }
        }
        c = c->next;
    } while (c != head);
}

void ks_check_delete_start(ks_tel **listA, ks_tel **listB, int *result)
{
    if (!result)
        return;
    *result = 0;
    if (!listA || !listB || !*listA || !*listB)
        return;
    ks_tel *a = *listA;
    do {
        ks_tedge *first = a->te;
        for (ks_tedge *te = first; te;) {
            if (named_by(*listB, te)) {
                *result = 1;
                return;
            }
            ks_tedge *succ = te->next;
            if (succ && succ->prev != te) {
                *result = 2;
                return;
            }
            te = succ != first ? succ : nullptr;
        }
        a = a->next;
    } while (a && a != *listA);
}

} // extern "C"
