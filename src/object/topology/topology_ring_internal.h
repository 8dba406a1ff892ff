// Walking the rings of the boundary representation (the trimming edges of a
// loop, the loops of a face, ...), and the owned rings as the object file
// holds them.  A ring read from a file or edited by hand may
// be broken: a null link, or a chain that runs into a cycle which never comes
// back to where the walk began.  The walks here notice both, so no count or
// write loops for ever.  C++ only, not exported.
#ifndef KS_OBJECT_TOPOLOGY_RING_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_RING_INTERNAL_H

#include <climits>
#include <cstdio>

#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"

namespace ks {

// Members of the ring from first along next until the walk is back at
// first: 0 for a null first, -1 when a null link is met or the walk falls
// into a cycle that does not pass through first.
template <class T> long long ring_length(const T *first)
{
    if (!first)
        return 0;
    long long count = 0;
    const T *walk = first;
    const T *slow = first; // advances every second step: meets walk on a stray cycle
    do {
        walk = walk->next;
        ++count;
        if (!walk)
            return -1;
        if (walk == first)
            return count;
        if ((count & 1) == 0) {
            slow = slow->next;
            if (slow == walk)
                return -1;
        }
    } while (true);
}

// Distinct members reachable from first along next: the walk stops at a null
// link or at the first member met again, so each is counted once even in a
// broken ring.  *closed is set true only for a whole ring (one that comes
// back to first).
template <class T> long long ring_members(T *first, bool *closed)
{
    *closed = false;
    if (!first)
        return 0;
    // Brent's cycle search: power-of-two windows find the cycle length lam.
    long long power = 1, lam = 1;
    T *tortoise = first;
    T *hare = first->next;
    long long steps = 1;
    while (hare != tortoise) {
        if (!hare)
            return steps; // a chain ending in a null link
        if (power == lam) {
            tortoise = hare;
            power *= 2;
            lam = 0;
        }
        hare = hare->next;
        ++lam;
        ++steps;
    }
    // The first member of the cycle is mu steps from first.
    T *a = first;
    T *b = first;
    for (long long i = 0; i < lam; ++i)
        b = b->next;
    long long mu = 0;
    while (a != b) {
        a = a->next;
        b = b->next;
        ++mu;
    }
    *closed = mu == 0;
    return mu + lam;
}

// Appends m as the last member of the ring whose first member is *first.
template <class T> void link_last(T **first, T *m)
{
    if (!*first) {
        m->next = m->prev = m;
        *first = m;
        return;
    }
    T *last = (*first)->prev;
    m->prev = last;
    m->next = *first;
    last->next = m;
    (*first)->prev = m;
}

// The member i steps from first: forward along next for i > 0, back along
// prev for i < 0; null when a null link is met on the way.
template <class T> T *ring_at(T *first, int i)
{
    T *m = first;
    for (; m && i > 0; --i)
        m = m->next;
    for (; m && i < 0; ++i)
        m = m->prev;
    return m;
}

// Calls op on each member reachable from first, once each even in a broken
// ring.
template <class T, class Op> void ring_each(T *first, Op op)
{
    bool closed = false;
    const long long count = ring_members(first, &closed);
    T *m = first;
    for (long long i = 0; i < count && m; ++i, m = m->next)
        op(m);
}

// Applies op to each member of the ring from first; false when there is no
// member, one failed or the ring is broken (a null link).
template <class T, class Op> bool ring_all(T *first, Op op)
{
    bool closed = false;
    const long long count = ring_members(first, &closed);
    T *m = first;
    bool ok = closed;
    for (long long i = 0; i < count && m; ++i, m = m->next)
        if (op(m) != 0)
            ok = false;
    return ok;
}

// Deletes the owned ring from *first, each member once even in a broken
// ring; every member is cut loose first so its own delete leaves the
// (already emptied) owner alone.
template <class T> void delete_ring(T **first)
{
    bool closed = false;
    const long long count = ring_members(*first, &closed);
    T *m = *first;
    *first = nullptr;
    for (long long i = 0; i < count && m; ++i) {
        T *next = m->next;
        m->next = m->prev = nullptr;
        m->owner = nullptr;
        ks_ob *gone = m;
        ks_delete(&gone);
        m = next;
    }
}

// Appends to the ring *into, owned by owner, a copy of each member of the
// whole ring from first; false when the ring is broken or a copy fails (the
// copies made so far stay linked for the owner's delete to free).
template <class T, class O> bool copy_ring(T *first, O *owner, T **into)
{
    const long long count = ring_length(first);
    if (count < 0)
        return false;
    T *m = first;
    for (long long i = 0; i < count; ++i, m = m->next) {
        auto *copy = static_cast<T *>(ks_copy(m));
        if (!copy)
            return false;
        copy->owner = owner;
        link_last(into, copy);
    }
    return true;
}

// Compares the rings from a and b member by member over count members:
// true when every pair compares equal (a ring that ends early ends the walk).
template <class T> bool rings_equal(T *a, T *b, int count)
{
    for (int i = 0; i < count && a && b; ++i, a = a->next, b = b->next)
        if (ks_compare(a, b) != 0)
            return false;
    return true;
}

// Writes the number of members of the ring from first (0 for none) and then
// each member.  -1, before a byte is written, for a broken ring, one too
// long for the count, or one holding a member of another class than id: the
// reader takes nothing else.
template <class T> int write_ring(T *first, ks_class_id id, FILE *stream)
{
    bool closed = false;
    const long long count = ring_members(first, &closed);
    if ((first && !closed) || count > INT_MAX)
        return -1;
    T *m = first;
    for (long long i = 0; i < count; ++i, m = m->next)
        if (ks_id_object(m) != id)
            return -1;
    const int n = static_cast<int>(count);
    if (ks_fwrite_ints(&n, 1, stream) != 1)
        return -1;
    m = first;
    for (int i = 0; i < n; ++i, m = m->next)
        if (ks_write(m, stream) != 0)
            return -1;
    return 0;
}

// Reads count members of class id, appending each, owned by owner, to the
// ring *first.  The ring grows one record at a time, so a count the stream
// does not back costs no more than what is actually there.  -1 at the first
// member that cannot be read or is of another class (that one is freed; the
// members before it stay linked for the owner's delete).
template <class T, class O> int read_ring(FILE *stream, int count, ks_class_id id, O *owner, T **first)
{
    for (int i = 0; i < count; ++i) {
        ks_ob *read = ks_read(stream);
        if (!read)
            return -1;
        if (ks_id_object(read) != id) {
            ks_delete(&read);
            return -1;
        }
        auto *m = static_cast<T *>(read);
        m->owner = owner;
        link_last(first, m);
    }
    return 0;
}

// Reads members of class id, each after a flag 1, up to a flag 0, appending
// each, owned by owner, to the ring *first.  -1 at a flag other than 0 or 1
// and at a member that cannot be read or is of another class (that one is
// freed; the members before it stay linked for the owner's delete).
template <class T, class O> int read_flagged_ring(FILE *stream, ks_class_id id, O *owner, T **first)
{
    for (;;) {
        int more = 0;
        if (ks_fread_ints(&more, 1, stream) != 1 || (more != 0 && more != 1))
            return -1;
        if (more == 0)
            return 0;
        if (read_ring(stream, 1, id, owner, first) != 0)
            return -1;
    }
}

} // namespace ks

#endif
