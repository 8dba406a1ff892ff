// Walking and freeing the rings of point, segment and edge records held by
// the intersection results.  C++ only, not exported.
#ifndef KS_OBJECT_INTERSECTION_RESULT_RINGS_INTERNAL_H
#define KS_OBJECT_INTERSECTION_RESULT_RINGS_INTERNAL_H

#include "core/hooks.h"
#include "object/model/class_registration_internal.h"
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

// Frees every record of the ring (or null-ended chain) at head with
// free_one (which frees what the record holds and then the record) and
// nulls head.  The ring is opened first, so the walk ends at the null link
// whatever form the links take.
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

// Copies the ring at src into dst (left as it is when src is null); false
// when memory runs out, with nothing of the copy left allocated.
template <typename T> bool copy_value_ring_into(T *&dst, T *src)
{
    if (!src)
        return true;
    dst = copy_value_ring(src);
    return dst != nullptr;
}

// What the size operation of a header H holding one ring of value records
// answers: the header and every record of the ring.
template <typename H, typename T> int ring_result_size(T *head)
{
    const long long n = ring_count(head);
    return ks__size_answer(static_cast<long long>(sizeof(H)) + n * static_cast<long long>(sizeof(T)));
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

// Displays the point A of an intersection and, when the two objects miss
// each other there (dist > 0), the point B on the other one too.  False
// when either point could not be made.
inline bool display_point_pair(double *A, double *B, double dist, int dim)
{
    bool made = display_at(A, dim) != -2;
    if (dist > 0.0 && display_at(B, dim) == -2)
        made = false;
    return made;
}

} // namespace ks

#endif
