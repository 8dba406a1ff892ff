// Walking and freeing the rings of point, segment and edge records held by
// the intersection results.  C++ only, not exported.
#ifndef KS_OBJECT_INTERSECTION_RESULT_RINGS_INTERNAL_H
#define KS_OBJECT_INTERSECTION_RESULT_RINGS_INTERNAL_H

#include "object/core/hooks.h"
#include "object/model/generic.h"
#include "object/point/point.h"

namespace ks {

// Calls f on each record from head along next until the walk comes back to
// head or meets a null link.
template <typename T, typename F> void for_each_in_ring(T *head, F f)
{
    for (T *p = head; p;) {
        T *next = p->next;
        f(p);
        if (next == head)
            break;
        p = next;
    }
}

template <typename T> int ring_count(T *head)
{
    int n = 0;
    for_each_in_ring(head, [&n](T *) { ++n; });
    return n;
}

template <typename T> void free_result_record(T *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(T));
}

// Frees every record of the ring at head with free_one (which frees what the
// record holds and then the record) and nulls head.  The ring is opened
// first, so the walk ends at the null link.
template <typename T, typename F> void free_result_ring(T *&head, F free_one)
{
    if (!head)
        return;
    if (head->prev)
        head->prev->next = nullptr;
    T *p = head;
    head = nullptr;
    while (p) {
        T *next = p->next;
        free_one(p);
        p = next;
    }
}

// A copy of every record of the ring at head, linked in the same order, or
// null with nothing left allocated when memory runs out (or head is null).
// Only the values are copied; the records must hold no owned pointers.
template <typename T> T *copy_value_ring(T *head)
{
    T *first = nullptr;
    bool failed = false;
    for_each_in_ring(head, [&](T *src) {
        if (failed)
            return;
        T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
        if (!p) {
            failed = true;
            return;
        }
        *p = *src;
        if (!first) {
            p->next = p->prev = p;
            first = p;
        } else {
            T *last = first->prev;
            p->prev = last;
            p->next = first;
            last->next = p;
            first->prev = p;
        }
    });
    if (failed)
        free_result_ring(first, free_result_record<T>);
    return first;
}

// Displays a temporary point over the dim coordinates at P; the point only
// borrows them.  -2 when the point cannot be made, else what its display
// answered.
inline int display_at(double *P, int dim)
{
    ks_point *pt = ks_bld_pt(dim, P);
    if (!pt)
        return -2;
    const int shown = ks_display(pt);
    pt->dim = 0;
    pt->array = nullptr;
    ks_ob *dead = pt;
    ks_delete(&dead);
    return shown;
}

} // namespace ks

#endif
