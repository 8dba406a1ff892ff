#include "simple_api/curve_trims.h"

#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "query/curve_closest/curve_closest_point.h"
#include "simple_api/conversions.h"
#include "simple_api/finite_values_internal.h"
#include "simple_api/result_handling_internal.h"
#include "topology/crossings/face_crossings.h"
#include "object/topology/topology_records.h"

using ks_simple::drop;
using ks_simple::fails_check;

namespace {

// A converted copy of the object as a curve with finite values; null when
// there is none.
ks_curve *converted_curve(ks_ob *ob)
{
    ks_curve *c = nullptr;
    if (Ks_convert_to_crv(ob, &c) != 0 || !c || !ks_simple::finite_curve(c)) {
        drop(c);
        return nullptr;
    }
    return c;
}

// The parameter of the curve point nearest P; false when P is null or not
// finite or no point is found.
bool nearest_parameter(ks_curve *c, const double *P, double *t)
{
    if (!P || !ks_simple::finite_point(P, c->dim))
        return false;
    int err = 0;
    return ks_cls_pt_crv(c, P, t, &err) == 1 && err == 0 && std::isfinite(*t);
}

// Moves t onto the nearer end of dom when it lies outside by at most
// KS_tol_knot; false when it is not finite or lies farther out.
bool onto_domain(double *t, const double dom[2])
{
    if (!std::isfinite(*t) || *t < dom[0] - KS_tol_knot || *t > dom[1] + KS_tol_knot)
        return false;
    if (*t < dom[0])
        *t = dom[0];
    else if (*t > dom[1])
        *t = dom[1];
    return true;
}

// Appends ob to the list as an owned member; false (ob left with the
// caller) when the link cannot be had.
bool append_owned(ks_list *list, ks_ob *ob)
{
    const int before = list->length;
    ks_add_link(list, ob, 1);
    return list->length != before;
}

// The part of c from t1 to its end followed by the part from its start to
// t2, on a closed curve; null when neither holds anything or memory runs
// out.
ks_curve *wrapped_piece(ks_curve *c, const double dom[2], double t1, double t2)
{
    const bool tail = t1 < dom[1] - KS_tol_knot, head = t2 > dom[0] + KS_tol_knot;
    ks_curve *a = tail ? ks_crv_trim(c, t1, dom[1]) : nullptr;
    ks_curve *b = head ? ks_crv_trim(c, dom[0], t2) : nullptr;
    if ((tail && !a) || (head && !b)) {
        drop(a);
        drop(b);
        return nullptr;
    }
    if (!a)
        return b;
    if (b) {
        ks_crv_combine(a, b);
        drop(b);
        ks_set_form_crv_invalid(a);
        ks_get_form_crv(a);
    }
    return a;
}

} // namespace

extern "C" {

int Ks_trim_crv_pt(ks_ob *crv, const double *P, double *t, ks_ob **pieces)
{
    if (!pieces)
        return -1;
    *pieces = nullptr;
    if (!crv)
        return -2;
    const ks_class_id id = ks_id_object(crv);
    if (id != KS_SPLINE_ID && id != KS_CURVE_ID)
        return -3;
    ks_curve *c = converted_curve(crv);
    if (!c)
        return -4;
    double dom[2];
    if (ks_dom_def_crv(c, dom) != 0) {
        drop(c);
        return -4;
    }
    double at = 0;
    if (t) {
        at = *t;
        if (!onto_domain(&at, dom)) {
            drop(c);
            return -6;
        }
        *t = at;
    } else if (!nearest_parameter(c, P, &at)) {
        drop(c);
        return -5;
    }
    if (std::fabs(at - dom[0]) < KS_tol_knot) {
        drop(c);
        return -7;
    }
    if (std::fabs(at - dom[1]) < KS_tol_knot) {
        drop(c);
        return -8;
    }
    ks_curve *before = ks_crv_div(c, at);
    if (!before || before == c) {
        drop(c);
        return -9;
    }
    ks_list *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    if (!list || !append_owned(list, before)) {
        ks_simple::drop(list);
        drop(before);
        drop(c);
        return -9;
    }
    if (!append_owned(list, c)) {
        ks_simple::drop(list);
        drop(c);
        return -9;
    }
    if (fails_check(before) || fails_check(c)) {
        ks_simple::drop(list);
        return -99;
    }
    *pieces = list;
    return 0;
}

int Ks_trim_crv_2pt(ks_ob *crv, const double *P, const double *Q, double t1, double t2, ks_curve **piece)
{
    if (!piece)
        return -1;
    *piece = nullptr;
    if (!crv)
        return -2;
    ks_curve *c = converted_curve(crv);
    double dom[2];
    if (!c || ks_dom_def_crv(c, dom) != 0) {
        drop(c);
        return -3;
    }
    if (t1 == t2) {
        if (!nearest_parameter(c, P, &t1) || !nearest_parameter(c, Q, &t2)) {
            drop(c);
            return -4;
        }
        if (std::fabs(t1 - t2) < KS_tol_knot) {
            drop(c);
            return -5;
        }
    }
    if (!onto_domain(&t1, dom) || !onto_domain(&t2, dom)) {
        drop(c);
        return -6;
    }
    ks_curve *part = nullptr;
    if (t1 > t2 && ks_q_crv_clsd(c))
        part = wrapped_piece(c, dom, t1, t2);
    else
        part = t1 < t2 ? ks_crv_trim(c, t1, t2) : ks_crv_trim(c, t2, t1);
    drop(c);
    if (!part)
        return -7;
    *piece = part;
    return ks_simple::checked(*piece, 0);
}

int Ks_trim_crv_face_bnd(ks_ob *crv, ks_ob *face, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    if (!crv || !face)
        return -2;
    ks_curve *c = converted_curve(crv);
    if (!c)
        return -3;
    // A face is read as it is; anything else through a converted copy.
    ks_face *f = nullptr, *made = nullptr;
    if (ks_id_object(face) == KS_FACE_ID) {
        f = static_cast<ks_face *>(face);
    } else if (Ks_convert_to_face(face, &made) == 0 && made) {
        f = made;
    } else {
        drop(made);
        drop(c);
        return -4;
    }
    int err = 0;
    ks_cvxbnd *ring = ks_crv_x_bnds(f, c, ks_simple::object_tolerance(), &err);
    ks_list *list = nullptr;
    int code = 0;
    if (!ring || err) {
        code = -4;
    } else {
        list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
        if (!list)
            code = -4;
        // The last record holds the curve's end: no part follows it.
        for (ks_cvxbnd *r = ring; list && code == 0 && r != ring->prev; r = r->next) {
            if (r->kind == 2 || r->next->t - r->t < KS_tol_knot)
                continue;
            ks_curve *part = ks_crv_trim(c, r->t, r->next->t);
            if (!part || !append_owned(list, part)) {
                drop(part);
                code = -4;
            }
        }
    }
    // The records name the face's edges: they go before the face does.
    ks_dbl_cvxbnd(&ring);
    drop(made);
    drop(c);
    if (code == 0 && list->length == 0)
        code = -5;
    if (code != 0) {
        ks_simple::drop(list);
        return code;
    }
    for (ks_list_link *k = list->link0; k; k = k->next == list->link0 ? nullptr : k->next) {
        if (fails_check(k->ob)) {
            ks_simple::drop(list);
            return -99;
        }
    }
    if (list->length > 1) {
        *result = list;
        return 0;
    }
    // One part: handed out as itself, the list let go of it.
    ks_list_link *only = list->link0;
    *result = only->ob;
    only->owned = 0;
    ks_simple::drop(list);
    return 0;
}

} // extern "C"
