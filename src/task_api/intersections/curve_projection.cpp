#include "task_api/intersections/curve_projection.h"

#include <cmath>

#include "object/intersection/face_intersection_records.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/editing/end_span_extension_internal.h"
#include "curve/records/spline_records.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "task_api/common/tolerances.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "topology/splitting/curve_imprinting.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "mapping/pullback/curve_pullback.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "task_api/curves/curve_joins.h"
#include "task_api/common/result_lists.h"
#include "task_api/surface_edit/surface_extension.h"
#include "task_api/intersections/surface_intersections.h"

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

// Joins the members of the list end to end where they meet, the joints
// kept as they are.  A list of fewer than two members stays as it is.
void join_members(ks_list *list) { KSI_joinCurveList(&list, -1, 0); }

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

// True when the ends of the 3-D curve lie on srf at the ends of the
// parameter-space curve (in either order), within tol.
bool ends_on_surface(ks_curve *pc, ks_curve *ec, ks_surface *srf, double tol)
{
    double pd[2], ed[2];
    if (ks_domain(pc, pd) != 0 || ks_domain(ec, ed) != 0 || ec->dim != 3)
        return false;
    double S[2][3], E[2][3];
    for (int k = 0; k < 2; ++k) {
        double uv[3] = {0, 0, 0};
        if (ks_eval1_0(pd[k], pc, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, S[k]) != 0 ||
            ks_eval1_0(ed[k], ec, E[k]) < 0)
            return false;
    }
    auto d = [](const double *a, const double *b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    const double same = std::fmax(d(S[0], E[0]), d(S[1], E[1]));
    const double crossed = std::fmax(d(S[0], E[1]), d(S[1], E[0]));
    return std::fmin(same, crossed) <= tol;
}

// Takes the curves of every record's trimming edge into the wanted lists
// and frees the records.  With srf given, every 3-D curve must end on srf
// where its parameter-space curve ends (the projection's images): a piece
// left unprojected counts as a failure.  False when memory ran out or a
// piece failed.
bool collect(KS_TEDL *&recs, ks_list *uv, ks_list *xyz, ks_surface *srf = nullptr, double tol = 0)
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
            if (srf && pc && ec && !ends_on_surface(pc, ec, srf, tol))
                ok = false;
            // Owned, so that the joins below free the pieces they replace.
            ok = append(uv, pc, 1) && ok;
            ok = append(xyz, ec, 1) && ok;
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

// ------------------------------------------------ projection along a vector

// The part of the spline between a and b (a < b) as a new spline; null
// when the stretch is empty or the cut fails.
ks_spline *part(ks_spline *bs, double a, double b)
{
    if (!(b - a > KS_tol_knot))
        return nullptr;
    ks_spline *c = nullptr;
    if (KSI_extractPartOfCurve(bs, nullptr, nullptr, a, b, &c) != 0)
        return nullptr;
    return c;
}

// Appends the spline (consumed) as an owned member; false when memory ran
// out (the spline is then freed).
bool add_owned(ks_list *list, ks_spline *bs)
{
    const int before = list->length;
    list->link = nullptr;
    ks_add_link(list, bs, 1);
    if (list->length == before) {
        drop(bs);
        return false;
    }
    return true;
}

// Adds the piece (consumed) whole when it is tangent-continuous, else
// spline by spline after splitting it at its tangent breaks.
bool add_piece(ks_list *list, ks_spline *piece)
{
    if (!piece)
        return true;
    if (ks_q_G1(piece))
        return add_owned(list, piece);
    ks_curve *crv = ks_crv_bs(piece);
    if (!crv) {
        drop(piece);
        return false;
    }
    ks_crv_split_bs_G1(crv);
    bool ok = true;
    ks_spline *s = crv->bs0;
    for (int i = 0; s && i < crv->nbs; ++i, s = s->next) {
        ks_spline *c = ks_bs_copy(s, nullptr, nullptr);
        if (c)
            c->next = c->prev = c;
        ok = c && add_owned(list, c) && ok;
    }
    drop(crv);
    return ok;
}

// The curve divided by its relation to the surface into pieces on it and
// pieces off it (owned members; an empty list is deleted).  False when
// memory ran out.
bool split_against(ks_spline *curve, ks_surface *srf, double fit, ks_list *&on, ks_list *&off)
{
    on = off = nullptr;
    double d[2];
    if (ks_domain(curve, d) != 0)
        return false;
    ks_spline *copy = ks_bs_copy(curve, nullptr, nullptr);
    ks_curve *work = copy ? ks_crv_bs(copy) : nullptr;
    if (!work) {
        drop(copy);
        return false;
    }
    ks_crv_split_bs_G1(work);
    off = new_list();
    if (!off) {
        drop(work);
        return false;
    }
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(work, srf, fit, nullptr);
    int err = 0;
    if (!hdr || ks_x_crv_srf_eps(hdr, &err) < 0 || err || !hdr->csxd0) {
        if (hdr)
            ks_db_csxh_eps(&hdr);
        drop(work);
        ks_spline *whole = static_cast<ks_spline *>(ks_copy(curve));
        return whole && add_owned(off, whole);
    }
    drop(work);
    on = new_list();
    bool ok = on != nullptr;
    bool inside = false;
    double b = d[0], c = 10000.0;
    ks_csxd_eps *p = hdr->csxd0;
    for (long i = 0; ok && p && i < kMaxFaces; ++i) {
        if (p->to == 0 && p->from != 0) {
            ks_spline *piece = part(curve, b, p->t);
            if (piece) {
                ok = add_piece(inside ? on : off, piece);
                b = p->t;
            }
            c = p->t;
            inside = true;
        } else if (p->to == 0) {
            if (!inside)
                b = p->t;
            inside = true;
        } else if (inside) {
            ks_spline *piece = part(curve, b, p->t);
            if (piece)
                ok = add_piece(on, piece);
            c = b = p->t;
            inside = false;
        }
        p = p->next;
        if (p == hdr->csxd0)
            break;
    }
    if (ok && c != d[1]) {
        ks_spline *piece = part(curve, b, d[1]);
        if (piece)
            ok = add_piece(inside ? on : off, piece);
    }
    ks_db_csxh_eps(&hdr);
    if (on && on->length == 0)
        drop(on);
    if (off && off->length == 0)
        drop(off);
    return ok;
}

double norm3(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// True when the piece's unit tangent at one of its knots lies exactly along
// the direction: its extrusion would be no surface.
bool along(ks_spline *bs, const double *dir)
{
    for (ks_cnode *k = bs->node0; k; k = k->next) {
        double P[3], T[3], K[3];
        if (ks_eval1_0tk(*k->t, bs, 1, P, T, K) >= 0) {
            const double dot = T[0] * dir[0] + T[1] * dir[1] + T[2] * dir[2];
            if (dot == 1.0 || dot == -1.0)
                return true;
        }
        if (k == bs->noden)
            break;
    }
    return false;
}

// Makes the list when it is wanted and missing; false when that fails.
bool ensure(ks_list **out, ks_list *&list)
{
    if (out && !list)
        list = new_list();
    return !out || list;
}

// Moves every member of from (then deleted) to the end of list as an owned
// member; with no list the members go with from.  False when memory ran
// out (what was not moved is deleted).
bool move_members(ks_list *&from, ks_list *list)
{
    bool ok = true;
    if (from && list) {
        ks_list_link *l = from->link0;
        for (int i = 0; l && i < from->length; ++i, l = l->next) {
            ks_ob *ob = l->ob;
            if (!ob)
                continue;
            const int before = list->length;
            list->link = nullptr;
            ks_add_link(list, ob, 1);
            if (list->length == before) {
                ok = false;
                continue;
            }
            l->ob = nullptr;
        }
    }
    if (from)
        KSI_deleteListAndObjects(&from);
    from = nullptr;
    return ok;
}

// The target intersected with the extrusion: the 3-D curves and the
// target's parameter-space curves appended to the wanted lists.
bool intersect_extrusion(ks_ob *target, ks_surface *extr, ks_list *uv, ks_list *xyz)
{
    ks_list *onTarget = nullptr, *onExtrusion = nullptr, *curves = nullptr;
    if (KSI_intersectSurfaceWithSurface(target, extr, &onTarget, &onExtrusion, &curves) != 0)
        return false;
    if (onExtrusion)
        KSI_deleteListAndObjects(&onExtrusion);
    const bool okUv = move_members(onTarget, uv);
    const bool okXyz = move_members(curves, xyz);
    return okUv && okXyz;
}

// Hands the list out joined, or answers why not: -2 none made, -3 empty
// (the list is then deleted).
int hand_out(ks_list *&list, ks_list **out)
{
    if (!list)
        return -2;
    if (list->length == 0) {
        drop(list);
        return -3;
    }
    join_members(list);
    *out = list;
    list = nullptr;
    return 0;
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
        // A piece that could not be made leaves the others' images unsure
        // (a refused allocation may keep a piece unprojected): reported as
        // a failed projection rather than handed out.
        if (status) {
            ks_db_tedl(&recs);
            drop(face);
            return fail(-1);
        }
        const bool ok = collect(recs, uv, xyz, face->srf, fit);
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
        join_members(uv);
        *uvOut = uv;
    }
    if (xyz) {
        join_members(xyz);
        *curvesOut = xyz;
    }
    return 0;
}

int KSI_projectCurveVector(ks_ob *target, ks_spline *curve, double length, double direction[3],
                           int bothWays, ks_list **uvOut, ks_list **curvesOut)
{
    if (uvOut)
        *uvOut = nullptr;
    if (curvesOut)
        *curvesOut = nullptr;
    const ks_class_id id = ks_id_object(target);
    if (!target || (id != KS_SURFACE_ID && id != KS_FACE_ID) || ks_dim(target) != 3 || !curve || !direction ||
        !std::isfinite(length) || !ks_curve_internal::finite_spline(curve) || curve->dim != 3)
        return -2;
    const double n = norm3(direction);
    if (!std::isfinite(n) || !(n > KS_tol_mach))
        return -2;
    ks_surface *srf = id == KS_SURFACE_ID ? reinterpret_cast<ks_surface *>(target)
                                          : reinterpret_cast<ks_face *>(target)->srf;
    if (!srf)
        return -2;
    const double fit = fitting_tolerance();

    ks_list *on = nullptr, *off = nullptr, *uv = nullptr, *xyz = nullptr;
    auto cleanup = [&]() {
        drop(on);
        drop(off);
        drop(uv);
        drop(xyz);
    };
    split_against(curve, srf, fit, on, off);

    // Stretches on the surface: pulled back, and kept as they are in 3-D.
    if (on) {
        if (uvOut) {
            uv = new_list();
            ks_list_link *l = on->link0;
            for (int i = 0; uv && l && i < on->length; ++i, l = l->next) {
                ks_spline *bs = reinterpret_cast<ks_spline *>(l->ob);
                double d[2];
                ks_spline *p = nullptr;
                if (ks_domain(bs, d) == 0 && rma_pullback(target, bs, d[0], nullptr, nullptr, d[1], nullptr, nullptr, fit, 10, &p) >= 0 && p)
                    add_owned(uv, p);
            }
        }
        if (curvesOut) {
            xyz = on;
            on = nullptr;
        } else {
            drop(on);
        }
    }

    // Every other piece swept along the direction and met with the target.
    for (int i = 0; i < 3; ++i)
        direction[i] /= n;
    if (off) {
        ks_list_link *l = off->link0;
        for (int i = 0; l && i < off->length; ++i, l = l->next) {
            ks_spline *piece = reinterpret_cast<ks_spline *>(l->ob);
            if (!piece || along(piece, direction))
                continue;
            double reach = length;
            if (reach == 0.0) {
                ks_mmbox *A = ks_box(piece), *B = ks_box(target);
                reach = A && B ? std::sqrt(ks_box_Xgd2(A, B, 3)) : 0.0;
            }
            for (int way = 0; way < (bothWays ? 2 : 1); ++way) {
                double dir[3] = {direction[0], direction[1], direction[2]};
                if (way == 1)
                    for (double &x : dir)
                        x = -x;
                ks_surface *extr = nullptr;
                if (KSI_extrudeCurve(piece, dir, reach, &extr) != 0 || !extr)
                    continue;
                if (ensure(uvOut, uv) && ensure(curvesOut, xyz))
                    intersect_extrusion(target, extr, uv, xyz);
                drop(extr);
            }
        }
    }
    drop(off);

    int rc = 0;
    if (uvOut && (rc = hand_out(uv, uvOut)) != 0) {
        cleanup();
        return rc;
    }
    if (curvesOut && (rc = hand_out(xyz, curvesOut)) != 0) {
        if (uvOut && *uvOut) {
            drop_list(*uvOut);
            *uvOut = nullptr;
        }
        cleanup();
        return rc;
    }
    cleanup();
    return 0;
}

} // extern "C"
