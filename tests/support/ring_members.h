// The members of a circular linked ring, read from its head in ring order.
#pragma once

#include <cstddef>
#include <vector>

// Empty for a null head.
template <typename T> std::vector<T *> ring_members(T *head)
{
    std::vector<T *> out;
    if (!head)
        return out;
    T *p = head;
    do {
        out.push_back(p);
        p = p->next;
    } while (p != head);
    return out;
}

// Links the records of a vector (which must not grow afterwards) into a
// ring through next and prev; the first record, null for none.
template <typename T> T *link(std::vector<T> &v)
{
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        v[i].next = &v[(i + 1) % n];
        v[i].prev = &v[(i + n - 1) % n];
    }
    return n ? &v[0] : nullptr;
}
