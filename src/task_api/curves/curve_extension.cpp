#include "task_api/curves/curve_extension.h"

#include <cmath>

#include "object/intersection/face_intersection_records.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/editing/end_span_extension_internal.h"
#include "curve/conics/lines_circles.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve/editing/spline_split.h"
#include "surface/editing/surface_extension.h"
#include "task_api/surface_edit/surface_extension.h"
#include "mapping/pullback/pushforward.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/cached_box_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "task_api/curves/curve_joins.h"
#include "task_api/intersections/curve_trims_at_objects.h"
#include "task_api/common/tolerances.h"
#include "object/topology/topology_records.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

constexpr int kMaxDim = 16;
constexpr double kTwoPi = 6.283185307179586;

template <class T> void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

double distance_tolerance()
{
    double tol = 1e-6;
    KSI_getDistanceTolerance(&tol);
    return tol;
}

double fitting_tolerance()
{
    double tol = 0.01;
    KSI_getFittingTolerance(&tol);
    return tol;
}

// A curve the extensions can read: finite values of a usable dimension.
bool usable(ks_spline *bs)
{
    return bs && bs->dim >= 1 && bs->dim <= kMaxDim && ks_curve_internal::finite_spline(bs);
}

// Closed counts as open here; only a periodic spline has no end to extend.
bool periodic(ks_spline *bs)
{
    const int form = ks_get_form_bs(bs);
    return form != 0 && form != 1;
}

bool domain(ks_spline *bs, double *t0, double *t1)
{
    double d[2];
    if (ks_domain(bs, d) != 0 || !std::isfinite(d[0]) || !std::isfinite(d[1]) || !(d[0] < d[1]))
        return false;
    *t0 = d[0];
    *t1 = d[1];
    return true;
}

double norm(const double *v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return std::sqrt(s);
}

// Point and first derivative at the chosen end, each from inside the
// domain (the right-hand limit at the start, the left-hand one at the end).
bool end_derivative(ks_spline *bs, int atStart, double t, double *P, double *D)
{
    double *out[2] = {P, D};
    ks_cnode *cursor = bs->node;
    const int rc = ks_eval1_n(t, bs, atStart ? 1 : -1, 1, out);
    bs->node = cursor;
    return rc >= 0 && std::isfinite(norm(P, bs->dim)) && std::isfinite(norm(D, bs->dim));
}

// A lone copy of bs.
ks_spline *lone_copy(ks_spline *bs)
{
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (c)
        c->next = c->prev = c;
    return c;
}

// Unlinks both parts of a division and deletes the one not kept.
ks_spline *keep_part(ks_spline *left, ks_spline *right, bool keep_left)
{
    left->next = left->prev = left;
    right->next = right->prev = right;
    ks_spline *gone = keep_left ? right : left;
    drop(gone);
    return keep_left ? left : right;
}

// The straight segment from the chosen end along the unit tangent, its
// parameter length equal to its length; dim coordinates (3 when three is
// set, the missing ones 0).  Null when the end has no direction.
ks_spline *segment(ks_spline *bs, double length, int atStart, bool three)
{
    double t0, t1;
    if (!domain(bs, &t0, &t1))
        return nullptr;
    double P[kMaxDim] = {0}, D[kMaxDim] = {0};
    if (!end_derivative(bs, atStart, atStart ? t0 : t1, P, D))
        return nullptr;
    const int dim = three ? 3 : bs->dim;
    const double s = norm(D, bs->dim);
    if (!(s > KS_tol_mach))
        return nullptr;
    double Q[kMaxDim] = {0};
    for (int i = 0; i < dim; ++i) {
        if (i >= bs->dim)
            P[i] = D[i] = 0;
        Q[i] = P[i] + (atStart ? -length : length) * D[i] / s;
    }
    return atStart ? ks_bs_line_t2pt(t0 - length, t0, Q, P, dim)
                   : ks_bs_line_t2pt(t1, t1 + length, P, Q, dim);
}

int circular(ks_spline *bs, double length, int atStart, ks_spline **out)
{
    double t0, t1;
    if (!domain(bs, &t0, &t1))
        return -1;
    const double t = atStart ? t0 : t1;
    double P[kMaxDim] = {0}, T[kMaxDim] = {0}, K[kMaxDim] = {0};
    ks_cnode *cursor = bs->node;
    const int rc = ks_eval1_0tk(t, bs, atStart ? 1 : -1, P, T, K);
    bs->node = cursor;
    if (rc < 0 || !std::isfinite(norm(P, bs->dim)) || !std::isfinite(norm(T, bs->dim)) ||
        !std::isfinite(norm(K, bs->dim)))
        return -1;
    // Three components throughout: a plane curve is read in z = 0.
    for (int i = bs->dim; i < 3; ++i)
        P[i] = T[i] = K[i] = 0;
    const double kappa = norm(K, 3);
    if (kappa <= distance_tolerance()) {
        ks_spline *line = segment(bs, length, atStart, true);
        if (!line)
            return -2;
        *out = line;
        return 0;
    }
    const double theta = kappa * length;
    if (theta >= kTwoPi)
        return atStart ? -6 : -8;
    // From P to the centre of curvature, and the tangent at the circle's
    // radius.
    double R[3], S[3];
    for (int i = 0; i < 3; ++i) {
        R[i] = K[i] / (kappa * kappa);
        S[i] = T[i] / kappa;
    }
    auto at = [&](double phi, double *Q) {
        for (int i = 0; i < 3; ++i)
            Q[i] = P[i] + std::sin(phi) * S[i] + (1 - std::cos(phi)) * R[i];
    };
    double A[3], M[3], B[3];
    if (atStart) {
        at(-theta, A);
        at(-theta / 2, M);
        for (int i = 0; i < 3; ++i)
            B[i] = P[i];
    } else {
        for (int i = 0; i < 3; ++i)
            A[i] = P[i];
        at(theta / 2, M);
        at(theta, B);
    }
    int err = 0;
    ks_spline *arc = ks_bs_carc_3pt(A, M, B, 3, &err);
    if (!arc)
        return -2;
    if (atStart)
        ks_bs_chv_ln(arc, t0 - length, t0);
    else
        ks_bs_chv_ln(arc, t1, t1 + length);
    double a, b;
    if (!domain(arc, &a, &b)) {
        drop(arc);
        return -2;
    }
    *out = arc;
    return 0;
}

// The extension in a style; null for any other style or when none is made.
ks_spline *extension(ks_spline *bs, int style, double length, int atStart)
{
    ks_spline *ext = nullptr;
    switch (style) {
    case 0:
        KSI_extendCurveLinear(bs, length, atStart, &ext);
        break;
    case 1:
        KSI_extendCurveCircular(bs, length, atStart, &ext);
        break;
    case 2:
        KSI_extendCurveExtrapolate(bs, length, atStart, &ext);
        break;
    default:
        break;
    }
    return ext;
}

// True when the two ends of the spline lie within tol of each other.
bool ends_meet(ks_spline *bs, double tol)
{
    double A[kMaxDim] = {0}, B[kMaxDim] = {0};
    ks_set_pt_soe_bs(bs, 0, A);
    ks_set_pt_soe_bs(bs, 1, B);
    double gap[kMaxDim] = {0};
    for (int i = 0; i < bs->dim; ++i)
        gap[i] = B[i] - A[i];
    return norm(gap, bs->dim) < tol;
}

// first and second (meeting end to start) joined into a new spline, the
// joint smoothed; neither is changed.  KSI_joinCurves finds the ends that
// meet by itself, but when the curve's own ends meet (a closed curve) or
// the extension is shorter than the object tolerance more than one pair of
// ends meets and it may join at the wrong pair (running the curve
// backwards): then copies are joined in the order known here.  0 or the
// join's failure code.
int join_in_order(ks_spline *first, ks_spline *second, ks_spline **out)
{
    double tol = 0.001;
    KSI_getObjectTolerance(&tol);
    if (!ends_meet(first, tol) && !ends_meet(second, tol))
        return KSI_joinCurves(first, second, 1, 0, out);
    ks_spline *a = static_cast<ks_spline *>(ks_copy(first));
    ks_spline *b = a ? static_cast<ks_spline *>(ks_copy(second)) : nullptr;
    const int rc = b ? KSI_joinOrderedCurves(a, b, 1, out) : -5;
    if (rc != 0) {
        drop(a);
        drop(b);
    }
    return rc;
}

// The extension alone or joined to the curve (the extension first when
// the start was extended), the joint smoothed; the separate extension goes.
int by_distance(ks_spline *curve, int style, double length, int atStart, int join,
                ks_spline **out)
{
    ks_spline *ext = extension(curve, style, length, atStart);
    if (!ext)
        return -3;
    if (join) {
        ks_spline *joined = nullptr;
        const int rc = atStart ? join_in_order(ext, curve, &joined) : join_in_order(curve, ext, &joined);
        drop(ext);
        if (rc != 0 || !joined)
            return -3;
        ext = joined;
    }
    *out = ext;
    return 0;
}

// The greatest distance between the boxes of a and b; NaN when either has
// no box or the two do not have the same number of coordinates.
double box_reach(ks_ob *a, ks_ob *b)
{
    const int dim = ks::box_coords(a);
    if (dim < 1 || dim != ks::box_coords(b))
        return NAN;
    ks_mmbox *A = ks_box(a), *B = ks_box(b);
    if (!A || !B)
        return NAN;
    return std::sqrt(ks_box_Xgd2(A, B, dim));
}

} // namespace

extern "C" {

int KSI_extendCurveToPoint(ks_spline *curve, double point[3], int atStart, int whole,
                           ks_spline **out)
{
    if (!out || !point || !usable(curve) || periodic(curve))
        return -1;
    const int dim = curve->dim < 3 ? curve->dim : 3;
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(point[i]))
            return -1;
    double t0, t1;
    if (!domain(curve, &t0, &t1))
        return -2;
    double E[kMaxDim] = {0}, Q[kMaxDim] = {0};
    ks_set_pt_soe_bs(curve, atStart ? 0 : 1, E);
    for (int i = 0; i < dim; ++i)
        Q[i] = point[i];
    double gap[kMaxDim] = {0};
    for (int i = 0; i < curve->dim; ++i)
        gap[i] = Q[i] - E[i];
    if (norm(gap, curve->dim) <= distance_tolerance())
        return -3;
    ks_spline *copy = lone_copy(curve);
    if (!copy)
        return -2;
    if (ks_bs_xtd_to_pt(copy, Q, atStart ? 0 : 1) != 1) {
        drop(copy);
        return -2;
    }
    if (!whole) {
        ks_spline *left = ks_bs_div(copy, atStart ? t0 : t1);
        if (!left || left == copy) {
            drop(copy);
            return -2;
        }
        copy = keep_part(left, copy, atStart != 0);
    }
    *out = copy;
    return 0;
}

int KSI_extendCurveLinear(ks_spline *curve, double length, int atStart, ks_spline **out)
{
    if (!out || !usable(curve) || !std::isfinite(length) || !(length > 0))
        return -1;
    ks_spline *line = segment(curve, length, atStart, false);
    if (!line)
        return -1;
    *out = line;
    return 0;
}

int KSI_extendCurveCircular(ks_spline *curve, double length, int atStart, ks_spline **out)
{
    if (!out || !usable(curve) || !std::isfinite(length) || !(length > 0))
        return -1;
    return circular(curve, length, atStart, out);
}

int KSI_extendCurveExtrapolate(ks_spline *curve, double length, int atStart, ks_spline **out)
{
    if (!out || !usable(curve))
        return -1;
    // The simplified interface's check switch is process-wide: extending a
    // curve here must not turn checking off for every later Ks_ call, so
    // the unchecked extension is called directly.
    ks_spline *piece = nullptr;
    if (ks_curve_internal::extend_end_span(curve, length, atStart ? 0 : 1, &piece) != 0 || !piece)
        return -1;
    *out = piece;
    return 0;
}

int KSI_extendCurveByDistance(ks_spline *curve, int style, double length, int atStart, int join,
                              ks_spline **out)
{
    if (!out || !usable(curve) || !std::isfinite(length) || !(length > KS_tol_knot))
        return -1;
    if (periodic(curve))
        return -2;
    return by_distance(curve, style, length, atStart, join, out);
}

int KSI_extendCurveToObject(ks_spline *curve, ks_ob *target, int style, int atStart, int join,
                            double *direction, ks_spline **out)
{
    if (!out || !usable(curve) || !target || periodic(curve))
        return -1;
    if (direction)
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(direction[i]))
                return -1;
    // Only a target in the curve's own space can be met (a boundary lies in
    // its face's parameter plane).
    if (ks_id_object(target) == KS_BOUNDARY_ID || ks_dim(target) != curve->dim)
        return -4;
    // Far enough to pass every point of the target.
    const double length = box_reach(curve, target);
    ks_spline *ext = nullptr;
    if (!std::isfinite(length) || KSI_extendCurveByDistance(curve, style, length, atStart, join, &ext) != 0)
        return -2;
    // Cut on the side of the extended end: before the first meeting when
    // the end was extended, after the last when the start was.
    const int from_end = atStart ? 1 : 0;
    ks_spline *piece = nullptr;
    int rc = KSI_trimCurveToObject(ext, target, from_end, &piece);
    if (rc != 0 && direction && ks_id_object(target) == KS_SPLINE_ID) {
        ks_surface *wall = nullptr;
        if (KSI_extrudeCurve(reinterpret_cast<ks_spline *>(target), direction, length, &wall) == 0 && wall) {
            rc = KSI_trimCurveToObject(ext, wall, from_end, &piece);
            drop(wall);
        }
    }
    drop(ext);
    if (rc != 0 || !piece) {
        drop(piece);
        return -4;
    }
    *out = piece;
    return 0;
}

int KSI_extendCoSToBoundary(ks_spline *uvCurve, ks_ob *target, int style, int atStart, int join,
                            ks_spline **out)
{
    const ks_class_id id = ks_id_object(target);
    if (!out || !usable(uvCurve) || uvCurve->dim != 2 || (id != KS_SURFACE_ID && id != KS_FACE_ID))
        return -1;
    if (periodic(uvCurve))
        return -1;
    double t0, t1;
    if (!domain(uvCurve, &t0, &t1))
        return -2;

    // A surface gets a face of its own for the time of the call; the
    // caller's surface is taken out of it again before it goes.
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    if (id == KS_SURFACE_ID) {
        srf = reinterpret_cast<ks_surface *>(target);
        face = ks_face_srf(srf);
        if (!face)
            return -2;
    } else {
        face = reinterpret_cast<ks_face *>(target);
        srf = face->srf;
    }
    auto release = [&]() {
        if (id == KS_SURFACE_ID && face) {
            face->srf = nullptr;
            drop(face);
        }
    };
    if (!srf) {
        release();
        return -2;
    }

    // End points and 3-D unit tangents of the uv curve's image.
    double P[2][3], T[2][3];
    for (int e = 0; e < 2; ++e) {
        double uv[kMaxDim] = {0}, duv[kMaxDim] = {0}, Su[3], Sv[3];
        if (!end_derivative(uvCurve, e == 0, e == 0 ? t0 : t1, uv, duv) ||
            ks_eval2_1(uv[0], uv[1], srf, P[e], Su, Sv) != 0) {
            release();
            return -2;
        }
        for (int i = 0; i < 3; ++i)
            T[e][i] = duv[0] * Su[i] + duv[1] * Sv[i];
        const double s = norm(T[e], 3);
        if (!(s > KS_tol_mach) || !std::isfinite(s)) {
            release();
            return -2;
        }
        for (int i = 0; i < 3; ++i)
            T[e][i] /= s;
    }
    const double fit = fitting_tolerance();
    ks_spline *image = nullptr;
    if (rma_pushforward(uvCurve, srf, t0, P[0], T[0], t1, P[1], T[1], fit, 10, &image) < 0 ||
        !image) {
        release();
        return -2;
    }
    const double length = box_reach(target, image);
    ks_spline *ext = nullptr;
    if (!std::isfinite(length) || KSI_extendCurveByDistance(image, style, length, atStart, join, &ext) != 0) {
        drop(image);
        release();
        return -2;
    }
    drop(image);
    ks_curve *crv = ks_crv_bs(ext);
    if (!crv) {
        drop(ext);
        release();
        return -3;
    }
    int status = 0;
    KS_TEDL *recs = ks_pcrv_or_crv_to_tedls(face, nullptr, crv, fit, 0, &status);
    drop(crv);
    ks_spline *uv = nullptr;
    if (recs && recs->te && recs->te->pedge)
        uv = ks_bs_crv(recs->te->pedge);
    if (uv && uv->next != uv) {
        ks_db_bs_loop(&uv);
        uv = nullptr;
    }
    if (recs)
        ks_db_tedl(&recs);
    release();
    if (!uv)
        return -3;
    *out = uv;
    return 0;
}

} // extern "C"
