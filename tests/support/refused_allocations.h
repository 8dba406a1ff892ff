// Out-of-memory sweeps for operations that build an object: each allocation
// the operation makes is refused in turn.
#ifndef PNKS_TESTS_SUPPORT_REFUSED_ALLOCATIONS_H
#define PNKS_TESTS_SUPPORT_REFUSED_ALLOCATIONS_H

#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"

// Refuses allocation 0, 1, 2 ... of make() in turn until a run meets no
// refusal: every refused run must hand back no object and leave nothing
// allocated; the run without a refusal must build one (then freed).  what
// tags the failure messages.
template <class Make> void expect_refusals_fail_whole(Make make, int what)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_ob *r = make();
        if (mem.refusals() == 0) {
            ASSERT_NE(r, nullptr);
            ks_delete(&r);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, nullptr) << what << " " << k;
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

// Allocations one ks_read of bytes makes (the object read is freed again);
// -1 when the read gives no object.
inline long read_allocations(KsCountingMemory &mem, const std::vector<unsigned char> &bytes)
{
    MemoryStream in(bytes);
    const long before = mem.allocations();
    ks_ob *o = ks_read(in.stream());
    const long needed = mem.allocations() - before;
    if (!o)
        return -1;
    ks_delete(&o);
    return needed;
}

// Refuses allocation k of a ks_read of bytes for k = first, first + step ...
// below needed: each read must meet that one refusal, hand back no object
// and leave as many blocks live as before it.  Refuses none afterwards.
inline void expect_reads_refused_whole(KsCountingMemory &mem, const std::vector<unsigned char> &bytes, long first,
                                       long needed, long step = 1)
{
    for (long k = first; k < needed; k += step) {
        const long live = static_cast<long>(mem.live());
        MemoryStream in(bytes);
        mem.fail_once(k);
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(mem.refusals(), 1) << k;
        EXPECT_EQ(o, nullptr) << "allocation " << k << " refused";
        if (o)
            ks_delete(&o);
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
    }
    mem.fail_from(-1);
}

#endif
