// Deep copy of a face: every record and curve is new, twin links inside the
// face are made again between the copies.
#include "topology/records/face_copy.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "topology/records/face_copy_internal.h"
#include "curve/records/curve_records.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_ring_internal.h"
#include "surface/control_net/surface_copy.h"
#include "topology/records/topology_builders.h"

namespace {

bool valid_box(const ks_mmbox *box)
{
    return box && box->min && box->max && box->min[0] <= box->max[0];
}

// A new box of d coordinates equal to a valid src; true with *out null when
// src is not valid; false when memory runs out.
bool copy_valid_box(const ks_mmbox *src, int d, ks_mmbox **out)
{
    *out = nullptr;
    if (d <= 0 || !valid_box(src))
        return true;
    *out = ks_bld_mmbox(d);
    if (!*out)
        return false;
    ks_box_copy(src, *out, d);
    return true;
}

// A copy of crv (true with *out null for a null crv); false when memory
// runs out.
bool copy_curve(ks_curve *crv, ks_curve **out)
{
    *out = nullptr;
    if (!crv)
        return true;
    *out = ks_crv_copy(crv, nullptr);
    return *out != nullptr;
}

bool by_source(const ks::te_copy_pair &a, const ks::te_copy_pair &b)
{
    return std::less<const ks_tedge *>()(a.src, b.src);
}

// The copy of src among the sorted pairs, or null when src is not there.
ks_tedge *copy_of(const ks::te_copy_pair *pairs, long long n, const ks_tedge *src)
{
    const ks::te_copy_pair key = {const_cast<ks_tedge *>(src), nullptr};
    const ks::te_copy_pair *end = pairs + n;
    const ks::te_copy_pair *at = std::lower_bound(pairs, end, key, by_source);
    return at != end && at->src == src ? at->dst : nullptr;
}

// The ring of copies of the trimming edges of the whole ring from te0, each
// recorded in pairs[*made ...]; null with nothing left over when memory
// runs out.  The copies have no twins yet.
ks_tedge *copy_edges(ks_tedge *te0, long long count, ks::te_copy_pair *pairs, long long *made)
{
    ks_tedge *first = nullptr;
    const long long start = *made;
    ks_tedge *te = te0;
    for (long long i = 0; i < count; ++i, te = te->next) {
        ks_curve *edge = nullptr, *pedge = nullptr;
        ks_tedge *copy = nullptr;
        if (copy_curve(te->edge, &edge) && copy_curve(te->pedge, &pedge))
            copy = ks_bld_te(first, nullptr, nullptr, edge, te->e_tol, te->revedge, te->gcon, te->mono, pedge,
                             te->pe_tol, nullptr);
        if (!copy) {
            ks_db_crv(&edge);
            ks_db_crv(&pedge);
            if (first)
                ks_db_te_l(&first);
            *made = start;
            return nullptr;
        }
        if (!first)
            first = copy;
        pairs[*made].src = te;
        pairs[*made].dst = copy;
        ++*made;
    }
    return first;
}

// Trimming edges of the face, loop by loop; -1 for a broken ring.
long long count_edges(ks_face *face)
{
    const long long loops = ks::ring_length(face->ob);
    if (loops < 0)
        return -1;
    long long total = 0;
    ks_boundary *b = face->ob;
    for (long long i = 0; i < loops; ++i, b = b->next) {
        const long long n = ks::ring_length(b->te0);
        if (n < 0)
            return -1;
        total += n;
    }
    return total;
}

// The copy of the face, each trimming edge with its copy recorded in pairs
// from pairs[*made] on; *made grows by their number.  Twins are not linked.
// Null, *made unchanged, when memory runs out.
ks_face *copy_records(ks_face *face, ks::te_copy_pair *pairs, long long *made)
{
    const long long start = *made;
    ks_surface *srf = nullptr;
    if (face->srf) {
        srf = ks_srf_copy(face->srf, nullptr);
        if (!srf)
            return nullptr;
    }
    ks_face *copy = ks_bld_face(nullptr, nullptr, nullptr, srf, face->flipnorm, face->ftype, nullptr);
    if (!copy) {
        ks_db_srf(&srf);
        return nullptr;
    }
    auto fail = [&]() -> ks_face * {
        ks_ob *gone = copy;
        ks_delete(&gone);
        *made = start;
        return nullptr;
    };
    if (!copy_valid_box(face->box, srf ? ks_dim(srf) : 0, &copy->box))
        return fail();
    const long long loops = ks::ring_length(face->ob);
    ks_boundary *b = face->ob;
    for (long long i = 0; i < loops; ++i, b = b->next) {
        const long long n = ks::ring_length(b->te0);
        ks_tedge *te0 = n > 0 ? copy_edges(b->te0, n, pairs, made) : nullptr;
        ks_boundary *bnd = nullptr;
        if (te0 || n == 0)
            bnd = ks_bld_bnd(copy->ob, nullptr, copy, b->btype, te0);
        if (!bnd) {
            if (te0)
                ks_db_te_l(&te0);
            return fail();
        }
        if (!copy->ob)
            copy->ob = bnd;
        if (!copy_valid_box(b->box, 2, &bnd->box))
            return fail();
    }
    return copy;
}

// Every copy left without twin and without curve whose source's twin (in
// another face) holds the curve gets a copy of it; an edge whose curve is
// held by its twin keeps the relation its revedge flag states, so the copy
// serves it unchanged.  False when memory runs out.
bool take_outside_curves(ks::te_copy_pair *pairs, long long n)
{
    for (long long i = 0; i < n; ++i) {
        ks_tedge *src = pairs[i].src, *dst = pairs[i].dst;
        if (dst->twin || dst->edge || !src->twin || !src->twin->edge)
            continue;
        dst->edge = ks_crv_copy(src->twin->edge, nullptr);
        if (!dst->edge)
            return false;
    }
    return true;
}

} // namespace

namespace ks {

long long face_edge_count(ks_face *face) { return count_edges(face); }

ks_face *copy_face_recording(ks_face *face, te_copy_pair *pairs, long long *made)
{
    return copy_records(face, pairs, made);
}

void relink_twins(te_copy_pair *pairs, long long n)
{
    std::sort(pairs, pairs + n, by_source);
    for (long long i = 0; i < n; ++i)
        if (ks_tedge *tw = pairs[i].src->twin)
            pairs[i].dst->twin = copy_of(pairs, n, tw);
}

te_copy_pair *alloc_pairs(long long n)
{
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(te_copy_pair))
        return nullptr;
    return static_cast<te_copy_pair *>(ks_al_mem(static_cast<size_t>(n) * sizeof(te_copy_pair)));
}

void free_pairs(te_copy_pair **pairs, long long n)
{
    if (*pairs)
        ks_dal_mem(reinterpret_cast<void **>(pairs), static_cast<size_t>(n) * sizeof(te_copy_pair));
}

} // namespace ks

extern "C" ks_face *ks_face_copy(ks_face *face, int copy_twin_curves)
{
    if (!face || ks_id_object(face) != KS_FACE_ID)
        return nullptr;
    const long long n = ks::face_edge_count(face);
    if (n < 0)
        return nullptr;
    ks::te_copy_pair *pairs = nullptr;
    if (n > 0) {
        pairs = ks::alloc_pairs(n);
        if (!pairs)
            return nullptr;
    }
    long long made = 0;
    ks_face *copy = ks::copy_face_recording(face, pairs, &made);
    if (copy) {
        ks::relink_twins(pairs, made);
        if (copy_twin_curves && !take_outside_curves(pairs, made)) {
            ks_ob *gone = copy;
            ks_delete(&gone);
            copy = nullptr;
        }
    }
    ks::free_pairs(&pairs, n);
    return copy;
}
