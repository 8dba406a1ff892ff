// Records of the compact classes for tests: owning pointers, records made
// around a compact copy of a kernel object, and the bytes ks_write gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "memory_stream.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object_layer/compact/compact_class_ops_internal.h"
#include "object_layer/compact/compact_classes.h"

namespace crtest {

struct ObDeleter {
    void operator()(void *o) const
    {
        ks_ob *ob = o;
        ks_delete(&ob);
    }
};
using ObPtr = std::unique_ptr<void, ObDeleter>;

template <class R> R *rec(const ObPtr &p) { return static_cast<R *>(p.get()); }

// A record of class id holding the compact copy (type C) of k; null when
// the copy cannot be made.
template <class R, class C, class K> ObPtr holding(ks_class_id id, const K *k)
{
    ObPtr r(ks_create(id));
    if (!r)
        return r;
    C *c = ks::compact_class::make_empty<C>();
    if (!c)
        return ObPtr();
    rec<R>(r)->compact = c;
    if (!c->fromKS(k))
        return ObPtr();
    return r;
}

inline std::vector<unsigned char> written(ks_ob *ob)
{
    MemoryStream out;
    EXPECT_EQ(ks_write(ob, out.stream()), 0);
    return out.bytes();
}


} // namespace crtest
