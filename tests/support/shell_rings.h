// Reading a shell's face ring in tests, and dropping any kernel object.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "object/model/generic.h"
#include "object/topology/topology_records.h"

namespace shellring {

// Deletes any kernel object through its class record; null does nothing.
inline void drop(void *ob)
{
    ks_ob *o = static_cast<ks_ob *>(ob);
    if (o)
        ks_delete(&o);
}

// The faces of the shell's ring from face0; checks the prev links and the
// owner on the way (and stops after 100 faces on a broken ring).
inline std::vector<ks_face *> ring_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    ks_face *f = s->face0;
    if (!f)
        return out;
    do {
        EXPECT_EQ(f->owner, s);
        EXPECT_EQ(f->next->prev, f);
        out.push_back(f);
        f = f->next;
    } while (f != s->face0 && out.size() < 100);
    return out;
}

} // namespace shellring
