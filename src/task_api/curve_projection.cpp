#include "task_api/curve_projection.h"

#include <cmath>

#include "boolean/records/face_intersection_records.h"
#include "boolean/records/face_shell_edits.h"
#include "boolean/records/new_edge_records.h"
#include "curve/curve_merge.h"
#include "curve/curve_records.h"
#include "curve/end_span_extension_internal.h"
#include "curve/spline_records.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "task_api/tolerances.h"
#include "topology/records/tedge_accessors.h"
#include "topology/records/topology_records.h"
#include "topology/splitting/curve_imprinting.h"
#include "boolean/shell_ops/trimmed_face_intersection.h"
#include "curve/spline_extend.h"
#include "curve_intersect/curve_surface_crossings.h"
#include "curve_intersect/surface_crossing_ring.h"
#include "mapping/curve_pullback.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "task_api/surface_extension.h"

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

// ------------------------------------------------ projection along a vector

// The part of the spline between a and b as a new lone spline; null when
// the stretch is empty or memory runs out.
ks_spline *part(ks_spline *bs, double a, double b)
{
    if (!(b - a > KS_tol_knot))
        return nullptr;
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (!c)
        return nullptr;
    c->next = c->prev = c;
    if (ks_bs_end_trim(a, b, c) < 0) {
        drop(c);
        return nullptr;
    }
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
        ks_spline *whole = part(curve, d[0], d[1]);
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

// The target intersected with the extrusion: the 3-D curves and the
// target's parameter-space curves appended to the wanted lists.
bool intersect_extrusion(ks_ob *target, ks_surface *extr, double fit, ks_list *uv, ks_list *xyz)
{
    bool ok = true;
    if (ks_id_object(target) == KS_SURFACE_ID) {
        double obj = 0.001;
        KSI_getObjectTolerance(&obj);
        KS_XSS_HEADER *h = ks_bld_xss_Hsegs(reinterpret_cast<ks_surface *>(target), extr, obj, fit, nullptr,
                                            nullptr, nullptr);
        if (!h)
            return false;
        int err = 0;
        ks_xss_3cvs(h, 0, &err);
        ks_xss_crvseg *s = h->cseg0;
        for (long i = 0; !err && s && i < kMaxFaces; ++i) {
            ok = append(xyz, s->crv, 1) && ok;
            ok = append(uv, s->pcrvA, 1) && ok;
            s = s->next;
            if (s == h->cseg0)
                break;
        }
        drop(h);
        return ok;
    }
    ks_surface *copy = reinterpret_cast<ks_surface *>(ks_copy(extr));
    ks_face *ef = copy ? ks_face_srf(copy) : nullptr;
    if (!ef) {
        drop(copy);
        return false;
    }
    ks_face *first = reinterpret_cast<ks_face *>(target);
    ks_face *f = first;
    for (long i = 0; f && i < kMaxFaces; ++i) {
        KS_TEDL *nA = nullptr, *nB = nullptr;
        ks_ff_intersect(f, ef, fit, 1, &nA, &nB);
        KS_TEDL *r = nA;
        for (long j = 0; r && j < kMaxFaces; ++j) {
            if (r->te) {
                ok = append(xyz, ks_edge_of_te(r->te), 1) && ok;
                ok = append(uv, r->te->pedge, 1) && ok;
            }
            r = r->next;
            if (r == nA)
                break;
        }
        if (nA)
            ks_db_tedl(&nA);
        if (nB)
            ks_db_tedl(&nB);
        f = f->next;
        if (f == first)
            break;
    }
    drop(ef);
    return ok;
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
    join_members(list, 1);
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
        join_members(uv, 0);
        *uvOut = uv;
    }
    if (xyz) {
        join_members(xyz, 0);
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
    if (!target || (id != KS_SURFACE_ID && id != KS_FACE_ID) || !curve || !direction ||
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
                    intersect_extrusion(target, extr, fit, uv, xyz);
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
