// Curve and surface queries of the task-level interface.
#include "task_api/intersections/curve_surface_queries.h"

#include <cmath>

#include "boolean/face_face/boundary_curves.h"
#include "topology/edits/face_shell_edits.h"
#include "eval/span_conversion.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/integrals/mass_properties.h"
#include "query/point_on/point_on_surface.h"
#include "query/surface_closest/surface_point_tree.h"
#include "query/iterations/tedge_evaluation.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "task_api/common/tolerances.h"
#include "topology/crossings/face_iso_curves.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/records/topology_builders.h"

namespace {

// Rings are walked until they close or a null link; the bound keeps a ring
// that does not come back to its start from holding a walk forever.
constexpr long kRingLimit = 1L << 24;

// Calls fn on every member of the ring from first (next links) until fn
// answers false.
template <class T, class Fn> void each_in_ring(T *first, Fn fn)
{
    // k serves as the bound on the walk and as the zero-based position handed to fn, which
    // KSI_getClosestEdge reports as face, boundary and edge numbers.
    long k = 0;
    for (T *x = first; x && k < kRingLimit; ++k) {
        if (!fn(x, static_cast<int>(k)))
            return;
        // The link is read after fn has run, so fn must not delete x or take it out of the ring.
        x = x->next;
        // Testing after the step lets a ring of one member, whose next is itself, be visited
        // exactly once.
        if (x == first)
            return;
    }
}

bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// The face of face's loop whose material holds (u, v) (on a loop counts as
// in), or null.
ks_face *face_holding(ks_face *face, double u, double v)
{
    // Values that are not finite count as outside, so the callers need no test of their own before
    // asking about a face.
    if (!finite2(u, v))
        return nullptr;
    ks_face *found = nullptr;
    each_in_ring(face, [&](ks_face *f, int) {
        int flag = 0;
        // Any non-zero answer counts as inside, and the walk stops there: where several faces hold
        // the point, the first in ring order wins.
        if (ks_q_f_uv_act(f, u, v, &flag) != 0) {
            found = f;
            return false;
        }
        return true;
    });
    return found;
}

// Neither cast checks the class; callers compare ks_id_object first.
ks_surface *as_surface(ks_ob *obj) { return static_cast<ks_surface *>(obj); }
ks_face *as_face(ks_ob *obj) { return static_cast<ks_face *>(obj); }

// Appends s to list unowned; false, s left to the caller, when the list
// cannot grow.
bool append_alone(ks_list *list, ks_spline *s)
{
    // Success is read from the list's length, which stays the same when no link could be added.
    const int before = list->length;
    ks_add_link(list, s, 0);
    return list->length != before;
}

// Moves every spline of crv into list, each as a ring of its own, and
// deletes the curve record; splines the list cannot take are deleted.
void move_splines(ks_curve *crv, ks_list *list)
{
    // The ring is taken out of the record first, so that deleting crv at the end does not take the
    // splines with it.
    ks_spline *s = crv->bs0;
    const int n = crv->nbs;
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    for (int i = 0; i < n && s; ++i) {
        // The successor is noted before s is relinked. A spline linked to itself is the last one
        // left, and null then ends the loop.
        ks_spline *next = (s->next == s) ? nullptr : s->next;
        if (next) {
            // Closes the remaining ring around the gap. With A, B, C, taking A links C to B;
            // taking B leaves C linked to itself.
            s->prev->next = next;
            next->prev = s->prev;
        }
        s->next = s->prev = s;
        if (!append_alone(list, s)) {
            ks_ob *o = s;
            ks_delete(&o);
        }
        s = next;
    }
    ks_ob *o = crv;
    ks_delete(&o);
}

// The squared distance from P (dim doubles) to the point of obj at t;
// infinity when it cannot be evaluated.
double dist2_at(ks_ob *obj, double t, const double *P, int dim)
{
    double Q[16];
    // Infinity loses every "nearer than" comparison in the callers, so a point that cannot be
    // evaluated, or a distance that is not finite, is never chosen.
    if (ks_eval1_0(t, obj, Q) < 0)
        return INFINITY;
    double d = 0.0;
    for (int i = 0; i < dim; ++i)
        d += (Q[i] - P[i]) * (Q[i] - P[i]);
    return std::isfinite(d) ? d : INFINITY;
}

// The face-loop part of KSI_getClosestPoint once the surface's own answer
// lies outside the loop: the nearest point of the loop's edge curves.
int closest_on_edges(ks_face *face, const double *P, double *uv)
{
    ks_tedge *best = nullptr;
    double best_t = 0.0, best_d = INFINITY;
    each_in_ring(face, [&](ks_face *f, int) {
        each_in_ring(f->ob, [&](ks_boundary *b, int) {
            each_in_ring(b->te0, [&](ks_tedge *te, int) {
                // The 3-D curve may be held by the trimming edge itself or by its twin; with
                // neither, the edge is passed over.
                ks_curve *c = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
                double t = 0.0;
                int err = 0;
                if (c && ks_cls_pt_crv(c, P, &t, &err) == 1 && !err) {
                    const double d = dist2_at(c, t, P, 3);
                    // Strictly nearer, so of two edges at equal distance, such as neighbours
                    // meeting at the closest corner, the one met first stays.
                    if (d < best_d) {
                        best_d = d;
                        best = te;
                        best_t = t;
                    }
                }
                return true;
            });
            return true;
        });
        return true;
    });
    if (!best)
        return -1;
    int status = 0, err = 0;
    // The winner is known only by its edge curve parameter; evaluating the trimming edge there
    // turns that into the surface parameters uv. A status without error is passed on, and
    // KSI_getClosestPoint takes any answer from 0 up as success.
    ks_eval_te(best_t, 0, best, 0, nullptr, uv, nullptr, nullptr, nullptr, &status, &err);
    return err ? -1 : status;
}

// The spline parameters inside spans where the first coordinate of a
// non-rational cubic is stationary; fn(t) for each.
template <class Fn> void stationary_points(ks_spline *bs, Fn fn)
{
    const double eps = KS_tol_machsqrt, tiny = KS_tol_mach10;
    // bs->node is moved from span to span below to tell the Bezier conversion which one to
    // convert. The loop keeps its own place in n, so fn may evaluate bs meanwhile, and the
    // caller's node is put back at the end.
    ks_cnode *keep = bs->node;
    ks_cnode *n = bs->node0;
    for (int i = 0; n && n->next && i < bs->n; ++i, n = n->next) {
        const double t0 = *n->t, t1 = *n->next->t;
        // Repeated knots give spans of no length, which hold no curve to examine.
        if (!(t1 > t0))
            continue;
        bs->node = n;
        // Four control points of two coordinates each, so bs must be a non-rational cubic in two
        // dimensions; the first coordinates sit at the even places. KSI_findEdgeOfSurface checks
        // this before calling.
        double B[8];
        if (ks_bs_sp_to_Bez_ary(bs, B, 0) != 0)
            continue;
        const double x0 = B[0], x1 = B[2], x2 = B[4], x3 = B[6];
        // The derivative of the first coordinate over the span is 3 (k2 s^2 + k1 s + k0), with s
        // running from 0 to 1. For control values 0, 3, -2, 1 this gives k2 = 16, k1 = -16, k0 = 3
        // and D = 64, hence s = 0.75 and s = 0.25; on a span from t = 2 to t = 4 fn receives 3.5
        // and 2.5.
        const double k2 = x3 - 3 * x2 + 3 * x1 - x0, k1 = 2 * (x0 - 2 * x1 + x2), k0 = x1 - x0;
        const double D = k1 * k1 - 4 * k2 * k0;
        auto take = [&](double sv) {
            // The small margin keeps a root at a span end from being lost to rounding. A root at a
            // knot may therefore be reported from both neighbouring spans, and t may fall slightly
            // outside its span.
            if (sv > -eps && sv < 1 + eps)
                fn(t0 + sv * (t1 - t0));
        };
        // Clearly negative: the first coordinate has no stationary point in this span.
        if (D < -tiny)
            continue;
        // Both roots coincide here, so the value is reported once, and the square root of a
        // slightly negative D is avoided.
        if (std::fabs(D) <= tiny) {
            if (std::fabs(k2) > std::fabs(k1) * tiny)
                take(-k1 / (2 * k2));
            continue;
        }
        const double r = std::sqrt(D);
        const double nums[2] = {r - k1, -r - k1};
        for (double num : nums)
            if (std::fabs(2 * k2) > std::fabs(num) * tiny)
                take(num / (2 * k2));
    }
    bs->node = keep;
}

// True when (u, v) lies exactly on a side of the surface's domain.
bool on_side(ks_surface *srf, const double *uv)
{
    // The domain comes as low u, low v, high u, high v. The comparison is exact, without a
    // tolerance, and a domain that cannot be had counts as not on a side.
    double d[4];
    if (ks_domain(srf, d) != 0)
        return false;
    return uv[0] == d[0] || uv[0] == d[2] || uv[1] == d[1] || uv[1] == d[3];
}

} // namespace

// For a spline only a is used, and b is ignored. P must have room for the object's dimension. The
// negative answers tell the cases apart: -1 null argument, -2 spline or surface not evaluated, -3
// outside the face's material, -4 face surface not evaluated, -5 another class.
int KSI_getPointAtParameterValue(ks_ob *obj, double a, double b, double *P)
{
    if (!obj || !P)
        return -1;
    switch (ks_id_object(obj)) {
    case KS_SPLINE_ID:
        return (std::isfinite(a) && ks_eval1_0(a, obj, P) >= 0) ? 0 : -2;
    case KS_SURFACE_ID:
        return (finite2(a, b) && ks_eval2_0(a, b, obj, P) >= 0) ? 0 : -2;
    case KS_FACE_ID:
        if (!face_holding(as_face(obj), a, b))
            return -3;
        // The loop of faces only decides whether the point is allowed; it is evaluated on the
        // surface of the face passed in, whichever face of the loop holds it.
        return ks_eval2_0(a, b, as_face(obj)->srf, P) >= 0 ? 0 : -4;
    default:
        return -5;
    }
}

int KSI_getNormalAtPoint(ks_ob *obj, double u, double v, double *P, double *N)
{
    if (!obj || !N)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    ks_ob *srf = obj;
    // The answer codes depend on whether P is wanted and on the class. For a face with P, a failed
    // evaluation gives -6 and a positive evaluator result gives 6; for a surface without P the
    // pair is -2 and 2.
    int fail = P ? -3 : -2, limit = P ? 3 : 2;
    if (id == KS_FACE_ID) {
        if (!face_holding(as_face(obj), u, v))
            return -4;
        srf = as_face(obj)->srf;
        fail = P ? -6 : -5;
        limit = P ? 6 : 5;
    } else if (id != KS_SURFACE_ID) {
        return 0;
    }
    // A face has already been through this test in face_holding; here it catches surfaces.
    if (!finite2(u, v))
        return fail;
    const int r = P ? ks_eval2_0normal(u, v, srf, 1, P, N) : ks_eval2_normal(u, v, srf, 1, N);
    return r < 0 ? fail : (r > 0 ? limit : 0);
}

int KSI_getTangentAtPoint(ks_ob *obj, double u, double v, double *P, double *Su, double *Sv)
{
    if (!obj || !Su || !Sv)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    ks_ob *srf = obj;
    int fail = P ? -3 : -2;
    if (id == KS_FACE_ID) {
        if (!face_holding(as_face(obj), u, v))
            return -4;
        srf = as_face(obj)->srf;
        fail = P ? -6 : -5;
    } else if (id != KS_SURFACE_ID) {
        return -1;
    }
    if (!finite2(u, v))
        return fail;
    // Takes the point when the caller does not want it, since the evaluator is given a place for
    // it in either case.
    double Q[4];
    return ks_eval2_1(u, v, srf, P ? P : Q, Su, Sv) < 0 ? fail : 0;
}

int KSI_isParameterValueActive(ks_ob *obj, double u, double v, ks_face **which)
{
    const ks_class_id id = obj ? ks_id_object(obj) : 0;
    // A surface is answered by its own activity test, and *which is left untouched. On the other
    // path *which is set to the holding face, or to null when there is none, obj is null or the
    // class is another one.
    if (id == KS_SURFACE_ID)
        return finite2(u, v) ? ks_q_srf_uv_act(as_surface(obj), u, v) : 0;
    ks_face *f = id == KS_FACE_ID ? face_holding(as_face(obj), u, v) : nullptr;
    if (which)
        *which = f;
    return f ? 1 : 0;
}

int KSI_isPointOnSurface(ks_ob *obj, double *P, double tol)
{
    if (!obj || !P)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    ks_surface *srf = id == KS_SURFACE_ID ? as_surface(obj)
                      : id == KS_FACE_ID  ? as_face(obj)->srf
                                          : nullptr;
    if (!srf)
        return -2;
    double u = 0.0, v = 0.0;
    // Besides the yes or no, this yields the parameters u, v of the point on the surface, which
    // the trimming test below needs.
    if (ks_pt_on_srf(srf, P, &u, &v, tol, nullptr) != 1)
        return -2;
    // Lying on the underlying surface is not enough for a face: the point must also fall within
    // the material of some face in the loop.
    if (id == KS_FACE_ID && !face_holding(as_face(obj), u, v))
        return -2;
    return 0;
}

int KSI_getSurfaceArea(ks_ob *obj, double tol, double *area)
{
    if (!obj || !area)
        return -1;
    *area = 0.0;
    const ks_class_id id = ks_id_object(obj);
    if (id == KS_SURFACE_ID) {
        double a = 0.0;
        if (ks_area_srf(as_surface(obj), tol, &a) != 0 || !std::isfinite(a))
            return -2;
        *area = a;
    } else if (id == KS_FACE_ID) {
        double sum = 0.0;
        each_in_ring(as_face(obj), [&](ks_face *f, int) {
            double a = 0.0, err = 0.0;
            // A face whose area cannot be computed, or is not a positive finite number, adds
            // nothing to the sum; the other faces still count.
            if (ks_mp_area_fac(f, tol, tol, &a, &err) == 0 && std::isfinite(a) && a > 0.0)
                sum += a;
            return true;
        });
        *area = sum;
    }
    // An object of another class also ends here, with *area at 0.
    return 0;
}

// param carries the starting guess in when useGuess is set, and the answer out: one value for a
// spline or curve, two for a surface or face. It must have room for two doubles in the latter case
// even without a guess, as both are read below.
int KSI_getClosestPoint(ks_ob *obj, double *P, int useGuess, double *param)
{
    if (!obj || !P || !param)
        return -1;
    const ks_class_id id = ks_id_object(obj);
    if (id == KS_SPLINE_ID || id == KS_CURVE_ID)
        return rma_clspt_crv(obj, P, useGuess ? 1 : 0, param);
    ks_surface *srf = id == KS_SURFACE_ID ? as_surface(obj)
                      : id == KS_FACE_ID  ? as_face(obj)->srf
                                          : nullptr;
    if (!srf)
        return -1;
    // The search works on a copy, so the surface and face branches leave param as it was when they
    // fail.
    double uv[2] = {param[0], param[1]};
    int local = useGuess ? 1 : 0;
    // A guess that is not finite or lies outside the active part of the surface is dropped, and
    // the search runs without one instead of failing.
    if (local && (!finite2(uv[0], uv[1]) || !ks_q_srf_uv_act(srf, uv[0], uv[1])))
        local = 0;
    double dist = 0.0;
    if (as_clsp_srf(srf, P, local, uv, 0, &dist) != 1 || !finite2(uv[0], uv[1]))
        return -1;
    // The closest point of the whole surface is also the face's answer when the material holds it.
    // Otherwise the face's nearest point is sought on its boundary, so the loop's edge curves are
    // searched.
    if (id == KS_SURFACE_ID || face_holding(as_face(obj), uv[0], uv[1])) {
        param[0] = uv[0];
        param[1] = uv[1];
        return 0;
    }
    const int r = closest_on_edges(as_face(obj), P, uv);
    if (r >= 0) {
        param[0] = uv[0];
        param[1] = uv[1];
    }
    return r;
}

// Distances are measured in the parameter plane, between uv and the parameter-space curves, not in
// 3-D. Each output may be null when not wanted; the others are zeroed before anything is checked,
// so they are defined on failure too.
int KSI_getClosestEdge(ks_ob *obj, double *uv, int *face, int *boundary, int *edge, double *t)
{
    if (face)
        *face = 0;
    if (boundary)
        *boundary = 0;
    if (edge)
        *edge = 0;
    if (t)
        *t = 0.0;
    const ks_class_id id = obj ? ks_id_object(obj) : 0;
    if (id != KS_SURFACE_ID && id != KS_FACE_ID)
        return -1;
    if (!uv || !finite2(uv[0], uv[1]))
        return -1;
    // A squared distance, like the values from dist2_at: only curves nearer than 1000 parameter
    // units replace it, and with none the outputs stay at zero.
    double best = 1000.0 * 1000.0;
    // Keeps the candidate when it comes nearer than every earlier one.
    auto consider = [&](ks_ob *pcrv, int fi, int bi, int ei) {
        double s = 0.0;
        if (!pcrv || rma_clspt_crv(pcrv, uv, 0, &s) != 0)
            return;
        const double d = dist2_at(pcrv, s, uv, 2);
        if (d < best) {
            best = d;
            // A surface has no faces or boundaries to number, so these two outputs keep their zero
            // and only the side number is reported.
            if (face && id == KS_FACE_ID)
                *face = fi;
            if (boundary && id == KS_FACE_ID)
                *boundary = bi;
            if (edge)
                *edge = ei;
            if (t)
                *t = s;
        }
    };
    if (id == KS_SURFACE_ID) {
        for (int e = 0; e < 4; ++e) {
            // The side curve is made for this one comparison. consider keeps only numbers from it,
            // so it can be deleted at once.
            ks_ob *side = ks_crv_srf_uv_e(as_surface(obj), e);
            consider(side, 0, 0, e);
            ks_delete(&side);
        }
        return 0;
    }
    each_in_ring(as_face(obj), [&](ks_face *f, int fi) {
        each_in_ring(f->ob, [&](ks_boundary *b, int bi) {
            // Edge numbers start again at 0 in each boundary, and boundary numbers in each face:
            // the third edge of the second boundary of the first face is reported as 0, 1, 2.
            each_in_ring(b->te0, [&](ks_tedge *te, int ei) {
                consider(te->pedge, fi, bi, ei);
                return true;
            });
            return true;
        });
        return true;
    });
    return 0;
}

int KSI_getCurveFromPCurve(ks_ob *surface, ks_spline *uvCurve, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!surface || !uvCurve || !out || ks_id_object(uvCurve) != KS_SPLINE_ID)
        return -1;
    const ks_class_id id = ks_id_object(surface);
    ks_ob *srf = id == KS_SURFACE_ID ? surface
                 : id == KS_FACE_ID  ? static_cast<ks_ob *>(as_face(surface)->srf)
                                     : nullptr;
    if (!srf)
        return -1;
    double fit = 0.01;
    KSI_getFittingTolerance(&fit);
    // Splitting at the tangent breaks changes the spline, so it is done on a copy and the caller's
    // curve stays whole.
    ks_spline *copy = static_cast<ks_spline *>(ks_copy(uvCurve));
    ks_curve *uvc = copy ? ks_crv_bs(copy) : nullptr;
    // When no curve record was made, the copy belongs to nobody else and has to be deleted here;
    // later it goes with uvc.
    if (!uvc) {
        ks_ob *o = copy;
        ks_delete(&o);
        return -1;
    }
    ks_crv_split_bs_G1(uvc);
    ks_curve *xyz = ks_bld_crv(3);
    // Stays at -1 when no piece gets as far as the mapping.
    int code = -1;
    ks_spline *piece = uvc->bs0;
    for (int i = 0; xyz && piece && i < uvc->nbs; ++i, piece = piece->next) {
        double d[2];
        if (ks_domain(piece, d) != 0)
            continue;
        ks_spline *s = nullptr;
        code = rma_pushforward(piece, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, fit, 10, &s);
        if (code >= 0 && s)
            ks_crv_app_bs(xyz, s);
    }
    ks_ob *o = uvc;
    ks_delete(&o);
    // The 3-D pieces are merged into a new spline, so xyz can be deleted afterwards. Pieces that
    // do not merge come back as a ring of several splines.
    if (xyz && xyz->nbs > 0)
        *out = ks_bs_crv(xyz);
    o = xyz;
    ks_delete(&o);
    // Without a curve the answer is negative, even if the last mapping reported success.
    if (!*out)
        return code < 0 ? code : -1;
    return code;
}

// Splines are added to the caller's existing list, which is not created here, behind whatever it
// already holds. For a face only its own boundaries are taken, not those of the other faces in its
// loop.
int KSI_getBoundaries(ks_ob *obj, ks_list **list)
{
    if (!list || !*list)
        return -1;
    if (!obj)
        return -2;
    const ks_class_id id = ks_id_object(obj);
    ks_face *face = nullptr;
    if (id == KS_SURFACE_ID) {
        // A temporary face around the caller's surface supplies boundaries, so both classes can
        // share the walk below.
        face = ks_face_srf(as_surface(obj));
        if (!face)
            return (*list)->length ? 0 : -4;
    } else if (id == KS_FACE_ID) {
        face = as_face(obj);
    } else {
        return -3;
    }
    each_in_ring(face->ob, [&](ks_boundary *b, int) {
        // move_splines uses up the curve made for this boundary: its splines go to the list and
        // the record is deleted.
        if (ks_curve *c = ks_crv_bnd(b))
            move_splines(c, *list);
        return true;
    });
    if (id == KS_SURFACE_ID) {
        // The surface still belongs to the caller; it is detached first so that deleting the
        // temporary face leaves it alone.
        face->srf = nullptr;
        ks_ob *o = face;
        ks_delete(&o);
    }
    // Judged by the whole list, including members it held on entry.
    return (*list)->length ? 0 : -4;
}

// Far more lines than any display draws; a larger count is a caller's
// mistake that would otherwise run for minutes and fill memory.
constexpr int kMostDisplayLines = 10000;

int KSI_getDisplayLines(ks_ob *obj, int count, ks_list **list)
{
    if (!list)
        return -1;
    *list = nullptr;
    if (!obj)
        return -2;
    // The list is handed out before the object and count are checked, so the answers -3 and -4 can
    // come with an empty list that the caller has to delete.
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    *list = l;
    if (!l)
        return -4;
    const ks_class_id id = ks_id_object(obj);
    if (id != KS_SURFACE_ID && id != KS_FACE_ID)
        return -3;
    ks_surface *srf = id == KS_SURFACE_ID ? as_surface(obj) : as_face(obj)->srf;
    double dom[4];
    // Rejecting a count of zero or less here also protects the divisions below.
    if (count <= 0 || count > kMostDisplayLines || !srf || ks_domain(srf, dom) != 0)
        return -4;
    // Lines start on the low side and stop one step short of the high side: a domain from 0 to 1
    // with count 4 gives lines at 0, 0.25, 0.5 and 0.75.
    const double du = (dom[2] - dom[0]) / count, dv = (dom[3] - dom[1]) / count;
    for (int dir = 0; dir < 2; ++dir) {
        // The first pass holds u at x, the second holds v at x.
        double x = dir == 0 ? dom[0] : dom[1];
        const double step = dir == 0 ? du : dv;
        for (int i = 0; i < count; ++i, x += step) {
            if (id == KS_SURFACE_ID) {
                ks_spline *s = dir == 0 ? ks_bs_srf_u(x, srf, nullptr) : ks_bs_srf_v(x, srf, nullptr);
                if (s && !append_alone(l, s)) {
                    ks_ob *o = s;
                    ks_delete(&o);
                }
                continue;
            }
            // On a face each line is cut by the boundaries of every face in the loop in turn, so
            // one x may give several splines or none.
            each_in_ring(as_face(obj), [&](ks_face *f, int) {
                int err = 0;
                ks_curve *c = dir == 0 ? ks_crv_uface(x, srf, f->ob, &err) : ks_crv_vface(x, srf, f->ob, &err);
                if (c)
                    move_splines(c, l);
                return true;
            });
        }
    }
    return l->length ? 0 : -4;
}

// Intersects a with b and answers with one point of the intersection, as parameters on a. The
// stages build on one another through hs and segs and run only while code is 0; -2 to -6 name the
// stage that stopped.
int KSI_findEdgeOfSurface(ks_surface *a, ks_surface *b, double tol, double fitTol, double *uv)
{
    if (!a || !b || !uv || !std::isfinite(tol) || !std::isfinite(fitTol))
        return -1;
    // Surfaces that do not overlap within tol give the same -1 as bad arguments. Nothing has been
    // built yet, so returning directly leaves nothing to free.
    if (!ks_xss_q_srf2_ov(a, b, tol))
        return -1;
    // Both headers start zeroed because the clean-up at the end runs over them however early a
    // stage stopped.
    ks_Hspsp hs{};
    hs.srfA = a;
    hs.srfB = b;
    hs.eps = tol;
    hs.ftol = fitTol;
    KS_XSS_HEADER segs{};
    segs.id = KS_XSS_HEADER_ID;
    segs.srfA = a;
    segs.srfB = b;
    segs.eps = tol;
    segs.ftol = fitTol;
    int err = 0, code = 0, counter = 1;
    ks_spline *bs = nullptr;
    ks_xss_tree_prep(a, b, 0, tol, &hs.treeA, &hs.treeB, &err);
    if (err || !hs.treeA || !hs.treeB) {
        code = -2;
    } else {
        ks_xss_g_exbi_all(&hs, tol, &err);
        // The cache serves only the edge point stage, and is freed before err is examined so that
        // it goes on failure as well.
        ks_xss_db_ve(&hs.ve);
        if (err)
            code = -3;
    }
    // The comma runs the stage for its effect and then tests the err it set; the next two stages
    // are written the same way.
    if (!code && (ks_xss_dstrb_cnorm(&hs, &segs, tol, &counter, &err), err))
        code = -4;
    if (!code && (ks_xss_dstrb_exbi(&hs, &counter, &err), err))
        code = -5;
    // Ending without an error but also without a segment counts as failure, so segs.pseg0 is not
    // null in the block below.
    if (!code && ((ks_xss_resolve(&hs, &segs, tol, &counter, &err), err) || !segs.pseg0))
        code = -6;
    if (!code) {
        if (ks_xss3_fit_segs(&hs, &segs) > 0 && segs.cseg0 && segs.cseg0->pcrvB)
            bs = ks_bs_crv(segs.cseg0->pcrvB);
        bool done = false;
        // These are the conditions stationary_points relies on: cubic, non-rational, two
        // coordinates. Any other curve goes to the fallback.
        if (bs && bs->m == 3 && bs->rat == 0 && bs->dim == 2) {
            double best_t = 0.0, best_v = -INFINITY;
            stationary_points(bs, [&](double t) {
                double q[2];
                // Among the points where the first parameter on b is stationary along the curve,
                // the one with the largest second parameter is kept.
                if (ks_eval1_0(t, bs, q) >= 0 && q[1] > best_v) {
                    best_v = q[1];
                    best_t = t;
                }
            });
            double q[2], P[3], r[2] = {0.0, 0.0};
            // The chosen point is known in b's parameters; it is evaluated on b in 3-D, and the
            // closest point of a to it gives the parameters asked for.
            if (best_v > -INFINITY && ks_eval1_0(best_t, bs, q) >= 0 && ks_eval2_0(q[0], q[1], b, P) >= 0 &&
                rma_clspt_srf(a, P, 0, r) >= 0 && finite2(r[0], r[1])) {
                uv[0] = r[0];
                uv[1] = r[1];
                done = true;
            }
        }
        // Without a usable fitted curve, an end of the first unfitted segment answers. The first
        // end is preferred if it lies exactly on a side of a; otherwise the second end is taken
        // without that test.
        if (!done) {
            ks_xssd *x0 = segs.pseg0->xssd0, *x1 = segs.pseg0->xssd1;
            const double *p = x0 ? x0->a.pV : nullptr;
            if (p && !on_side(a, p) && x1)
                p = x1->a.pV;
            if (p) {
                uv[0] = p[0];
                uv[1] = p[1];
            } else {
                code = -6;
            }
        }
    }
    // p points into the segment data, so uv has to be filled before this runs. The merged spline
    // bs is not part of either header and is deleted separately.
    ks_db_Hsegs_contents(&segs);
    ks_db_Hspsp_contents(&hs);
    ks_ob *o = bs;
    ks_delete(&o);
    return code;
}
