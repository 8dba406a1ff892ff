#include "task_api/curve_projection.h"

#include <cmath>

#include "boolean/records/face_intersection_records.h"
#include "boolean/records/face_shell_edits.h"
#include "boolean/records/new_edge_records.h"
#include "curve/curve_merge.h"
#include "curve/curve_records.h"
#include "curve/end_span_extension_internal.h"
#include "curve/spline_records.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "task_api/tolerances.h"
#include "topology/records/tedge_accessors.h"
#include "topology/records/topology_records.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

template <class T> void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

// Faces of a ring, at most this many (a ring that does not come back is
// walked no further).
constexpr long kMaxFaces = 1L << 20;

double fitting_tolerance()
{
    double tol = 0.01;
    KSI_getFittingTolerance(&tol);
    return tol;
}

ks_list *new_list() { return reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID)); }

// The member splines of the list, then the list itself.
void drop_list(ks_list *&list)
{
    if (!list)
        return;
    ks_list_link *l = list->link0;
    for (int i = 0; l && i < list->length; ++i, l = l->next)
        if (!l->owned && l->ob) {
            ks_ob *o = l->ob;
            l->ob = nullptr;
            ks_delete(&o);
        }
    drop(list);
}

// A lone spline for the curve (consumed): its splines merged into one; null
// when they do not make one.
ks_spline *single_spline(ks_curve *&crv)
{
    ks_spline *one = crv ? ks_bs_crv(crv) : nullptr;
    drop(crv);
    if (one && one->next != one) {
        ks_db_bs_loop(&one);
        return nullptr;
    }
    return one;
}

// a and b joined end to end (either may be reversed, either may come
// first) into one new spline; null when their ends do not meet.  Neither
// is changed.
ks_spline *joined(ks_spline *a, ks_spline *b)
{
    ks_spline *ca = ks_bs_copy(a, nullptr, nullptr);
    ks_spline *cb = ks_bs_copy(b, nullptr, nullptr);
    ks_curve *A = ca ? ks_crv_bs(ca) : nullptr;
    ks_curve *B = cb ? ks_crv_bs(cb) : nullptr;
    if (!A || !B) {
        if (!A)
            drop(ca);
        if (!B)
            drop(cb);
        drop(A);
        drop(B);
        return nullptr;
    }
    ks_curve *both = ks_crv_chain_up(&A, &B);
    drop(A);
    drop(B);
    return both ? single_spline(both) : nullptr;
}

// Removes the link from the list, deleting its member.
void remove_link(ks_list *list, ks_list_link *link)
{
    if (!link->owned && link->ob) {
        ks_ob *o = link->ob;
        link->ob = nullptr;
        ks_delete(&o);
    }
    list->link = link;
    ks_del_link(list);
}

// Joins the first two members of the list that meet end to end; the
// joined spline takes the place of its two pieces (with the list's
// ownership flag).  1 joined, 0 none meet, -1 memory ran out.
int join_once(ks_list *list, int owned)
{
    ks_list_link *q = list->link0;
    for (int i = 0; i < list->length; ++i, q = q->next) {
        ks_list_link *r = q->next;
        for (int j = i + 1; j < list->length; ++j, r = r->next) {
            if (ks_id_object(q->ob) != KS_SPLINE_ID || ks_id_object(r->ob) != KS_SPLINE_ID)
                continue;
            ks_spline *one = joined(reinterpret_cast<ks_spline *>(q->ob), reinterpret_cast<ks_spline *>(r->ob));
            if (!one)
                continue;
            const int before = list->length;
            list->link = nullptr;
            ks_add_link(list, one, owned);
            if (list->length == before) {
                drop(one);
                return -1;
            }
            remove_link(list, r);
            remove_link(list, q);
            return 1;
        }
    }
    return 0;
}

// Joins members of the list end to end wherever two meet, until no two do.
void join_members(ks_list *list, int owned)
{
    while (list->length >= 2 && join_once(list, owned) == 1) {
    }
}

// Appends a single-spline copy of the curve to the list when one is
// wanted; false when memory runs out.
bool append(ks_list *list, ks_curve *crv, int owned)
{
    if (!list || !crv)
        return true;
    ks_spline *one = ks_bs_crv(crv);
    if (one && one->next != one) {
        ks_db_bs_loop(&one);
        return true; // pieces that do not merge add nothing
    }
    if (!one)
        return false;
    const int before = list->length;
    list->link = nullptr;
    ks_add_link(list, one, owned);
    if (list->length == before) {
        drop(one);
        return false;
    }
    return true;
}

// Takes the curves of every record's trimming edge into the wanted lists
// and frees the records.  False when memory ran out.
bool collect(KS_TEDL *&recs, ks_list *uv, ks_list *xyz)
{
    bool ok = true;
    KS_TEDL *rec = recs;
    for (long i = 0; rec && i < kMaxFaces; ++i) {
        ks_tedge *te = rec->te;
        if (te) {
            ks_curve *pc = te->pedge;
            te->pedge = nullptr;
            ks_curve *ec = ks_edge_of_te(te);
            if (ec && te->edge == ec)
                te->edge = nullptr;
            else
                ec = nullptr; // held by a twin: left where it is
            ok = append(uv, pc, 0) && ok;
            ok = append(xyz, ec, 0) && ok;
            drop(pc);
            drop(ec);
        }
        rec = rec->next;
        if (rec == recs)
            break;
    }
    if (recs)
        ks_db_tedl(&recs);
    recs = nullptr;
    return ok;
}

} // namespace

extern "C" {

int KSI_projectCurveNormal(ks_ob *target, ks_spline *curve, ks_list **uvOut, ks_list **curvesOut)
{
    if (uvOut)
        *uvOut = nullptr;
    if (curvesOut)
        *curvesOut = nullptr;
    const ks_class_id id = ks_id_object(target);
    if (!target || (id != KS_SURFACE_ID && id != KS_FACE_ID))
        return -2;
    if (!curve || !ks_curve_internal::finite_spline(curve))
        return -2;

    ks_spline *copy = ks_bs_copy(curve, nullptr, nullptr);
    ks_curve *work = copy ? ks_crv_bs(copy) : nullptr;
    if (!work) {
        drop(copy);
        return -1;
    }
    ks_crv_split_bs_G1(work);
    const double fit = fitting_tolerance();
    ks_list *uv = uvOut ? new_list() : nullptr;
    ks_list *xyz = curvesOut ? new_list() : nullptr;
    auto fail = [&](int code) {
        drop(work);
        drop_list(uv);
        drop_list(xyz);
        return code;
    };
    if ((uvOut && !uv) || (curvesOut && !xyz))
        return fail(-1);

    if (id == KS_SURFACE_ID) {
        ks_surface *srf = reinterpret_cast<ks_surface *>(ks_copy(target));
        ks_face *face = srf ? ks_face_srf(srf) : nullptr;
        if (!face) {
            drop(srf);
            return fail(-1);
        }
        int status = 0;
        KS_TEDL *recs = ks_tedls_from_splines_of_crv(face, work, fit, 0, &status);
        if (!recs) {
            drop(face);
            return fail(status ? -1 : -2);
        }
        const bool ok = collect(recs, uv, xyz);
        drop(face);
        if (!ok)
            return fail(-1);
    } else {
        ks_face *first = reinterpret_cast<ks_face *>(target);
        ks_face *f = first;
        for (long i = 0; f && i < kMaxFaces; ++i) {
            int status = 0;
            KS_TEDL *recs = ks_tedls_from_splines_of_crv(f, work, fit, 1, &status);
            if (recs && !collect(recs, uv, xyz))
                return fail(-1);
            f = f->next;
            if (f == first)
                break;
        }
    }
    drop(work);
    if (uv) {
        join_members(uv, 0);
        *uvOut = uv;
    }
    if (xyz) {
        join_members(xyz, 0);
        *curvesOut = xyz;
    }
    return 0;
}

} // extern "C"
