// The operations the two compact classes share, written once over the
// record type R (ks_compact_surface_record or ks_compact_spline_record),
// its compact type C and the kernel type K the compact object converts to
// and from.  C++ only, not exported.
//
// C needs: a default constructor, a copy constructor and fromKS(const K *)
// that leave an empty object (no block) when they fail, toKS() answering a
// new K or null, and print(FILE *).
#ifndef KS_OBJECT_LAYER_COMPACT_CLASS_OPS_INTERNAL_H
#define KS_OBJECT_LAYER_COMPACT_CLASS_OPS_INTERNAL_H

#include <cstdio>
#include <new>

#include "core/hooks.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/file/object_file_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object_layer/compact/compact_classes.h"

namespace ks {
namespace compact_class {

// Compact objects live in blocks from the kernel's memory hooks.
template <class C> C *make_empty()
{
    void *p = ks_al_mem(sizeof(C));
    return p ? new (p) C() : nullptr;
}

template <class C> void destroy(C **c)
{
    if (!*c)
        return;
    (*c)->~C();
    void *p = *c;
    ks_dal_mem(&p, sizeof(C));
    *c = nullptr;
}

// A copy of c; null when a block is refused (a copy left empty while c is
// not counts as refused).
template <class C> C *make_copy(const C &c)
{
    void *p = ks_al_mem(sizeof(C));
    if (!p)
        return nullptr;
    C *copy = new (p) C(c);
    if (c.block && !copy->block)
        destroy(&copy);
    return copy;
}

template <class R> R *as_rec(ks_ob *ob) { return static_cast<R *>(ob); }

template <class R, ks_class_id Id> ks_ob *create()
{
    auto *r = static_cast<R *>(ks_al_mem(sizeof(R)));
    if (!r)
        return nullptr;
    r->id = Id;
    r->compact = nullptr;
    r->box = nullptr;
    return r;
}

template <class R, class C, int (*BoxDim)(const R *)> int destroy_record(ks_ob **ob)
{
    R *r = as_rec<R>(*ob);
    ks_db_mmbox(&r->box, BoxDim(r));
    destroy<C>(&r->compact);
    ks_dal_mem(ob, sizeof(R));
    return 0;
}

// A new record holding a copy of the compact object (the box is not
// copied); null without a compact object or when memory runs out.
template <class R, class C, ks_class_id Id> ks_ob *copy(ks_ob *ob)
{
    const R *r = as_rec<R>(ob);
    if (!r->compact)
        return nullptr;
    ks_ob *made = ks_create(Id);
    if (!made)
        return nullptr;
    C *c = make_copy(*r->compact);
    if (!c) {
        ks_delete(&made);
        return nullptr;
    }
    as_rec<R>(made)->compact = c;
    return made;
}

template <class R> int print(ks_ob *ob, int)
{
    if (const R *r = as_rec<R>(ob); r->compact)
        r->compact->print(stdout);
    return 0;
}

// The file body: a flag int, then after a 1 the compact object as a record
// of class Kid.  The nested record must be of that class: any other one, a
// compact record included, is refused by its name, without being entered,
// so nested compact records cannot recurse.  -1 for a missing or bad
// nested record and for one the compact form does not hold.
// BoxDim gives the dimension the record's box was made with.
template <class R, class C, class K, ks_class_id Kid, int (*BoxDim)(const R *)>
int read(FILE *stream, ks_ob *ob)
{
    int flag = 0;
    if (ks_fread_ints(&flag, 1, stream) != 1)
        return -1;
    R *r = as_rec<R>(ob);
    ks_db_mmbox(&r->box, BoxDim(r));
    destroy<C>(&r->compact);
    if (flag == 0)
        return 0;
    ks_ob *nested = ks__read_of_class(stream, Kid);
    if (!nested)
        return -1;
    C *c = make_empty<C>();
    const bool held = c && c->fromKS(static_cast<const K *>(nested));
    ks_delete(&nested);
    if (!held) {
        destroy(&c);
        return -1;
    }
    r->compact = c;
    return 0;
}

// 0 after writing the body; -1 when the conversion or a write fails.
template <class R, class K> int write(ks_ob *ob, FILE *stream)
{
    const R *r = as_rec<R>(ob);
    if (!r->compact) {
        const int none = 0;
        return ks_fwrite_ints(&none, 1, stream) == 1 ? 0 : -1;
    }
    K *k = r->compact->toKS();
    if (!k)
        return -1;
    const int one = 1;
    int answer = -1;
    if (ks_fwrite_ints(&one, 1, stream) == 1 && ks_write(k, stream) == 0)
        answer = 0;
    ks_ob *temp = k;
    ks_delete(&temp);
    return answer;
}

// Runs op on a temporary kernel conversion of the compact object; without
// one, answers without; when the conversion fails, -1.
template <class R, class K, class Op> int on_conversion(ks_ob *ob, int without, Op op)
{
    const R *r = as_rec<R>(ob);
    if (!r->compact)
        return without;
    K *k = r->compact->toKS();
    if (!k)
        return -1;
    const int answer = op(k);
    ks_ob *temp = k;
    ks_delete(&temp);
    return answer;
}

template <class R> int boxdel(ks_ob *ob)
{
    if (R *r = as_rec<R>(ob); r->compact)
        r->compact->modified();
    return 0;
}

template <class R> int dim(ks_ob *ob)
{
    const R *r = as_rec<R>(ob);
    return r->compact ? r->compact->dim : 0;
}

inline int compare(ks_ob *, ks_ob *) { return -5; }
inline int sound(ks_ob *) { return 0; }
inline int sound_debug(ks_ob *, int) { return 0; }
inline ks_ob *none(ks_ob *) { return nullptr; }
inline ks_ob *none_at(ks_ob *, int) { return nullptr; }
inline int zero(ks_ob *) { return 0; }
inline int unchanged_box(ks_ob *, const double *, const double *) { return 0; }
inline int unchanged_mirror(ks_ob *, const double *, const double *) { return 0; }
inline int unchanged_scale(ks_ob *, const double *, double) { return 0; }
inline int unchanged_transform(ks_ob *, double **) { return 0; }
inline int unchanged_translate(ks_ob *, const double *) { return 0; }

// The class record of a compact class R holding a C made from a kernel
// record K of class Kid: everything the two compact classes have in common,
// on the record base of parent; the caller adds what differs.
template <class R, class C, class K, ks_class_id Id, ks_class_id Kid, int (*BoxDim)(const R *)>
ks_class_record common_record(ks_class_id parent, const char *name)
{
    ks_class_record r = *ks__base_class_record(parent);
    r.parent = parent;
    r.name = name;
    r.size = static_cast<int>(sizeof(R));
    r.messages = nullptr;
    r.check = sound;
    r.check_debug = sound_debug;
    r.compare = compare;
    r.copy = copy<R, C, Id>;
    r.create = create<R, Id>;
    r.destroy = destroy_record<R, C, BoxDim>;
    r.print = print<R>;
    r.read = read<R, C, K, Kid, BoxDim>;
    r.write = write<R, K>;
    r.next = none;
    r.prev = none;
    r.owner = none;
    r.index = none_at;
    r.count = zero;
    r.boxdel = boxdel<R>;
    r.box_set = unchanged_box;
    r.dim = dim<R>;
    r.mirror = unchanged_mirror;
    r.scale = unchanged_scale;
    r.transform = unchanged_transform;
    r.translate = unchanged_translate;
    r.active = [](ks_ob *, double) { return 0; };
    return r;
}

} // namespace compact_class
} // namespace ks

#endif
