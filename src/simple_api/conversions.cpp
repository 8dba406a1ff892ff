#include "simple_api/conversions.h"

#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/shell_copy.h"
#include "topology/edits/shell_from_face.h"
#include "topology/records/topology_queries.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "simple_api/joins.h"
#include "simple_api/settings.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// A list holding itself (directly or through other one-member lists) would
// otherwise be followed for ever.
constexpr int kMaxListNesting = 64;
thread_local int g_list_nesting = 0;

struct ListDescent {
    bool ok;
    ListDescent() : ok(g_list_nesting < kMaxListNesting) { ++g_list_nesting; }
    ~ListDescent() { --g_list_nesting; }
    ListDescent(const ListDescent &) = delete;
    ListDescent &operator=(const ListDescent &) = delete;
};

// The member of a one-member list, else null.
ks_ob *only_member(ks_ob *list) { return ks_count(list) == 1 ? ks_index(list, 0) : nullptr; }

template <class T> void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

// The check of the interface: a result that fails it is deleted.
template <class T> int checked(T *&out, int code)
{
    if (Ks_get_check_status() && ks_check(out) != 0) {
        drop(out);
        return -99;
    }
    return code;
}

// A copy of the trimming edge's 3-D curve, running the way the edge runs;
// null when it has none or memory runs out.
ks_curve *tedge_curve(const ks_tedge *te)
{
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return nullptr;
    ks_curve *c = ks_crv_copy(edge, nullptr);
    if (c && te->revedge)
        ks_crv_rev_dir(c);
    return c;
}

// The edges of a boundary that meet another boundary, or stand alone with a
// curve of their own, chained into one curve.  0, -5 or -6 as documented.
int boundary_curve(const ks_boundary *bnd, ks_curve **out)
{
    *out = nullptr;
    ks_tedge *const first = bnd->te0;
    if (!first)
        return -6;
    ks_curve *result = nullptr;
    // The slow walker moves every second step: meeting it again before the
    // first edge shows a ring that does not come back to its start.
    const ks_tedge *slow = first;
    long steps = 0;
    const ks_tedge *te = first;
    do {
        const bool counts = te->twin ? te->twin->owner != bnd : te->edge != nullptr;
        if (counts) {
            ks_curve *piece = tedge_curve(te);
            if (!piece) {
                drop(result);
                return -5;
            }
            if (!result) {
                result = piece;
            } else {
                ks_crv_combine(result, piece);
                drop(piece);
            }
        }
        te = te->next;
        if (!te) {
            drop(result);
            return -6;
        }
        if (++steps % 2 == 0)
            slow = slow->next;
        if (te == slow && te != first) {
            drop(result);
            return -6;
        }
    } while (te != first);
    if (!result)
        return -5;
    *out = result;
    return 0;
}

// Several objects joined end to end on a working list that refers to the
// members: only objects made by the join are owned and freed.
int joined_list_curve(ks_list *src, ks_curve **out)
{
    ks_ob *work = ks_create(KS_LIST_ID);
    if (!work)
        return -3;
    ks_list *w = static_cast<ks_list *>(work);
    const ks_list_link *k = src->link0;
    for (int i = 0; i < src->length && k; ++i, k = k->next) {
        const int before = w->length;
        ks_add_link(w, k->ob, 0);
        if (w->length == before) {
            ks_delete(&work);
            return -3;
        }
    }
    if (Ks_join_list(&work) != 0) {
        if (work)
            ks_delete(&work);
        return -3;
    }
    const int code = Ks_convert_to_crv(work, out);
    ks_delete(&work);
    return code == -99 ? -99 : code != 0 || !*out ? -3 : 0;
}

int surface_of_face(ks_face *face, ks_surface **out)
{
    if (!ks_q_f_bnd_eq_srf(face))
        return -3;
    *out = static_cast<ks_surface *>(ks_copy(face->srf));
    if (!*out)
        return -6;
    if (face->flipnorm)
        ks_srf_trns(*out);
    return 0;
}

} // namespace

extern "C" {

int Ks_convert_to_crv(ks_ob *ob, ks_curve **crv)
{
    if (!crv)
        return -1;
    *crv = nullptr;
    if (!ob)
        return -2;
    ks_curve *c = nullptr;
    // Set where the input holds a curve to copy, so that a copy refused for
    // want of memory is told from an input without any curve.
    bool to_copy = false;
    switch (ks_id_object(ob)) {
    case KS_LIST_ID: {
        ListDescent d;
        if (!d.ok)
            return -3;
        if (ks_count(ob) == 1) {
            ks_curve *m = nullptr;
            const int code = Ks_convert_to_crv(ks_index(ob, 0), &m);
            // A member that makes no curve leaves the output null with 0,
            // unless it failed its check or memory ran out; one made was
            // finished and checked by the call.
            if (!m)
                return code == -99 || code == -4 ? code : 0;
            *crv = m;
            return code;
        }
        // The joined curve was finished and checked by its conversion.
        const int code = joined_list_curve(static_cast<ks_list *>(ob), &c);
        if (code != 0) {
            drop(c);
            return code;
        }
        *crv = c;
        return 0;
    }
    case KS_SPLINE_ID: {
        to_copy = true;
        ks_spline *bs = static_cast<ks_spline *>(ks_copy(ob));
        if (bs) {
            c = ks_crv_bs(bs);
            if (!c)
                drop(bs);
        }
        break;
    }
    case KS_CURVE_ID:
        to_copy = true;
        c = static_cast<ks_curve *>(ks_copy(ob));
        break;
    case KS_CRVS_LIST_ID: {
        const ks_crvs_list *l = static_cast<const ks_crvs_list *>(ob);
        to_copy = l->n == 1 && l->crvs0 && l->crvs0->crv;
        if (to_copy)
            c = ks_crv_copy(l->crvs0->crv, nullptr);
        break;
    }
    case KS_TEDGE_ID:
        to_copy = ks_edge_of_te(static_cast<ks_tedge *>(ob)) != nullptr;
        c = tedge_curve(static_cast<ks_tedge *>(ob));
        break;
    case KS_BOUNDARY_ID: {
        const int code = boundary_curve(static_cast<ks_boundary *>(ob), &c);
        if (code != 0)
            return code;
        break;
    }
    default:
        return -3;
    }
    if (!c)
        return to_copy ? -4 : 0;
    ks_set_form_crv_invalid(c);
    if (ks_get_form_crv(c) < 0) {
        drop(c);
        return -9;
    }
    ks_crv_split_bs_G1(c);
    *crv = c;
    return checked(*crv, 0);
}

int Ks_convert_to_bs(ks_ob *ob, ks_spline **bs)
{
    if (!bs)
        return -1;
    *bs = nullptr;
    if (!ob)
        return -2;
    ks_spline *s = nullptr;
    // A copy or merge refused for want of memory is reported; a curve
    // conversion that makes no curve goes on to the check.
    if (ks_id_object(ob) == KS_SPLINE_ID) {
        s = static_cast<ks_spline *>(ks_copy(ob));
        if (!s)
            return -4;
    } else {
        ks_curve *c = nullptr;
        if (Ks_convert_to_crv(ob, &c) != 0)
            return -3;
        if (c) {
            s = ks_bs_crv(c);
            drop(c);
            if (!s)
                return -4;
        }
    }
    if (!Ks_get_check_status()) {
        *bs = s;
        return 0;
    }
    const int rule = ks_check(s);
    if (rule == 0 || rule == 31) {
        *bs = s;
        return rule == 0 ? 0 : 1;
    }
    drop(s);
    return -99;
}

int Ks_convert_to_srf(ks_ob *ob, ks_surface **srf)
{
    if (!srf)
        return -1;
    *srf = nullptr;
    if (!ob)
        return -2;
    ks_surface *s = nullptr;
    switch (ks_id_object(ob)) {
    case KS_LIST_ID: {
        ListDescent d;
        ks_ob *m = d.ok ? only_member(ob) : nullptr;
        if (!m)
            return -3;
        // Only a copy refused for want of memory is passed on.
        if (Ks_convert_to_srf(m, &s) == -6)
            return -6;
        break;
    }
    case KS_SURFACE_ID:
        s = static_cast<ks_surface *>(ks_copy(ob));
        if (!s)
            return -6;
        break;
    case KS_FACE_ID: {
        const int code = surface_of_face(static_cast<ks_face *>(ob), &s);
        if (code != 0)
            return code;
        break;
    }
    case KS_SHELL_ID: {
        if (ks_count(ob) != 1)
            return -4;
        ks_ob *m = ks_index(ob, 0);
        if (ks_id_object(m) != KS_FACE_ID)
            return -5;
        const int code = surface_of_face(static_cast<ks_face *>(m), &s);
        if (code != 0)
            return code;
        break;
    }
    default:
        return -3;
    }
    if (s)
        ks_box(s);
    *srf = s;
    return checked(*srf, 0);
}

int Ks_convert_to_face(ks_ob *ob, ks_face **face)
{
    if (!face)
        return -1;
    *face = nullptr;
    if (!ob)
        return -2;
    ks_face *f = nullptr;
    switch (ks_id_object(ob)) {
    case KS_LIST_ID: {
        ListDescent d;
        ks_ob *m = d.ok ? only_member(ob) : nullptr;
        if (m)
            Ks_convert_to_face(m, &f);
        if (!f)
            return -8;
        // Made and checked by the call.
        *face = f;
        return 0;
    }
    case KS_SURFACE_ID: {
        ks_ob *copy = ks_copy(ob);
        f = copy ? ks_face_srf(static_cast<ks_surface *>(copy)) : nullptr;
        if (!f) {
            if (copy)
                ks_delete(&copy);
            return -4;
        }
        break;
    }
    case KS_FACE_ID:
        // Edge curves held by twins in other faces are copied too: the copy
        // has no twins outside itself and keeps every 3-D edge.
        f = ks_face_copy(static_cast<ks_face *>(ob), 1);
        if (!f)
            return -5;
        break;
    case KS_SHELL_ID: {
        if (ks_count(ob) != 1)
            return -7;
        ks_ob *m = ks_index(ob, 0);
        if (ks_id_object(m) != KS_FACE_ID)
            return -6;
        f = ks_face_copy(static_cast<ks_face *>(m), 1);
        if (!f)
            return -5;
        break;
    }
    default:
        return -3;
    }
    *face = f;
    return checked(*face, 0);
}

int Ks_convert_to_sh(ks_ob *ob, ks_shell **sh)
{
    if (!sh)
        return -1;
    *sh = nullptr;
    if (!ob)
        return -2;
    ks_shell *s = nullptr;
    switch (ks_id_object(ob)) {
    case KS_LIST_ID: {
        ListDescent d;
        ks_ob *m = d.ok ? only_member(ob) : nullptr;
        if (!m)
            return -3;
        // Only a copy refused for want of memory is passed on.
        if (Ks_convert_to_sh(m, &s) == -6)
            return -6;
        break;
    }
    case KS_SURFACE_ID:
    case KS_FACE_ID: {
        ks_face *f = nullptr;
        if (Ks_convert_to_face(ob, &f) != 0)
            return -4;
        s = ks_sh_face(f);
        if (!s) {
            drop(f);
            return -3;
        }
        break;
    }
    case KS_SHELL_ID:
        s = ks_sh_copy(static_cast<ks_shell *>(ob));
        if (!s)
            return -6;
        // The copy is a ring of one that no part holds.
        s->owner = nullptr;
        break;
    default:
        return -3;
    }
    *sh = s;
    return checked(*sh, 0);
}

} // extern "C"
