// What the intersection result classes share in their class records and in
// making and copying their headers.  C++ only, not exported.
#ifndef KS_OBJECT_INTERSECTION_RESULT_CLASS_INTERNAL_H
#define KS_OBJECT_INTERSECTION_RESULT_CLASS_INTERNAL_H

#include <cstdio>

#include "core/hooks.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"

namespace ks {

// Results are made in memory by the operations that find them: they have no
// file body, stand in no list, belong to no owner and, unless the class says
// otherwise, are neither copied, indexed nor counted.
inline int result_fail_read(FILE *, ks_ob *) { return -2; }
inline int result_fail_write(ks_ob *, FILE *) { return -2; }
inline ks_ob *result_null_link(ks_ob *) { return nullptr; }
inline ks_ob *result_null_copy(ks_ob *) { return nullptr; }
inline ks_ob *result_null_index(ks_ob *, int) { return nullptr; }
inline int result_zero_count(ks_ob *) { return 0; }

// The class record of a result class with those shared answers over the
// object base; the class fills in the rest.
inline ks_class_record result_class_record(const char *name, int size, const ks_class_messages *messages)
{
    ks_class_record r = *ks__base_class_record(KS_OB_ID);
    r.parent = KS_OB_ID;
    r.name = name;
    r.size = size;
    r.messages = messages;
    r.copy = result_null_copy;
    r.read = result_fail_read;
    r.write = result_fail_write;
    r.next = result_null_link;
    r.prev = result_null_link;
    r.owner = result_null_link;
    r.index = result_null_index;
    r.count = result_zero_count;
    return r;
}

// A new header set to blank, or null when memory runs out.
template <typename H> ks_ob *new_result_header(const H &blank)
{
    auto *h = static_cast<H *>(ks_al_mem(sizeof(H)));
    if (!h)
        return nullptr;
    *h = blank;
    return h;
}

// Deletes a copy that could not be finished; null to hand back.
inline ks_ob *drop_unfinished_copy(ks_ob *h)
{
    ks_delete(&h);
    return nullptr;
}

} // namespace ks

#endif
