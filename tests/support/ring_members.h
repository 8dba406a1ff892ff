// The members of a circular linked ring, read from its head in ring order.
#pragma once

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
