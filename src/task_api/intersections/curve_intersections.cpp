/*
 * Intersects curves with curves and with surfaces through the kernel's toleranced intersectors and
 * hands the results out as plain arrays of points and parameters. Splines are first wrapped as
 * one-piece curves that borrow them, so the wrappers are taken apart afterwards and the splines
 * kept. The curve/curve calls clear their outputs, choose a tolerance and meet in one routine that
 * counts the records of the result ring, allocates, and copies before the ring's header is freed.
 * The curve/surface call fills a result record in the same way and also cuts out pieces of the
 * curve; a separate cleanup call releases that record.
 */
#include "task_api/intersections/curve_intersections.h"

#include <cmath>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "task_api/curves/curve_joins.h"
#include "task_api/faces/face_rings.h"
#include "task_api/common/tolerances.h"
#include "object/topology/topology_records.h"

// The wrapper points at s itself, not at a copy, so s must outlive it and the wrapper is to be
// freed with KSI_deleteCurveNotBs. The box, by contrast, is the wrapper's own copy.
extern "C" int KSI_convertToCurve(ks_spline *s, ks_curve **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!s)
        return -2;
    ks_curve *c = ks_bld_crv(s->dim);
    if (!c)
        return -3;
    if (s->box) {
        c->box = ks_bld_mmbox(s->dim);
        if (!c->box) {
            // A plain ks_delete will do here because s is not attached to the wrapper yet.
            ks_ob *o = reinterpret_cast<ks_ob *>(c);
            ks_delete(&o);
            return -3;
        }
        ks_box_copy(s->box, c->box, s->dim);
    }
    c->form = s->form;
    c->nbs = 1;
    c->bs0 = s;
    c->bs = s;
    *out = c;
    return 0;
}

namespace {

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// A curve to intersect: the object itself when it is a curve, a wrapper
// when it is a spline (taken apart again by release).
struct CurveArg {
    ks_curve *crv = nullptr;
    // True only for a wrapper made by take, so release leaves a curve that came from the caller
    // alone.
    bool wrapped = false;
    bool take(ks_ob *ob)
    {
        if (!ob)
            return false;
        const ks_class_id id = ks_id_object(ob);
        if (id == 12) {
            crv = static_cast<ks_curve *>(ob);
            return true;
        }
        if (id == 11 && KSI_convertToCurve(static_cast<ks_spline *>(ob), &crv) == 0) {
            wrapped = true;
            return true;
        }
        return false;
    }
    void release()
    {
        if (wrapped)
            KSI_deleteCurveNotBs(&crv);
        crv = nullptr;
        wrapped = false;
    }
};

long ring_length(const ks_ccxd_eps *first)
{
    if (!first)
        return 0;
    long n = 0;
    const ks_ccxd_eps *r = first;
    do {
        ++n;
        r = r->next;
    } while (r && r != first && n < (1L << 28));
    return n;
}

// Result arrays of n doubles (3n for points), all or none.
bool take_arrays(long n, double **points, double **s, double **t)
{
    // The cap keeps 3 * k within an int: 3 x 2^28 is 805306368, below 2147483647. A refused count
    // leaves the outputs untouched.
    if (n <= 0 || n > (1L << 28))
        return false;
    const int k = int(n);
    *s = ks_al_dbl(k);
    *t = ks_al_dbl(k);
    if (points)
        *points = ks_al_dbl(3 * k);
    if (*s && *t && (!points || *points))
        return true;
    ks_dal_dbl(s, k);
    ks_dal_dbl(t, k);
    if (points)
        ks_dal_dbl(points, 3 * k);
    return false;
}

// The toleranced curve/curve intersection of a and b into the caller's
// arrays; with overlap_ends only the ends of overlapping stretches are
// kept (and an empty selection still answers 0).
int curve_curve(ks_curve *a, ks_curve *b, double eps, bool overlap_ends, int *count, double **points,
                double **s, double **t)
{
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(a, b, eps, nullptr);
    if (!h)
        return -3;
    int err = 0;
    ks_x_crv_crv_eps(h, &err);
    // An empty result answers -3 just as a failed run does, so callers cannot tell the two apart.
    if (err || !h->ccxd0) {
        ks_db_ccxh_eps(&h);
        return -3;
    }
    const long total = ring_length(h->ccxd0);
    long n = 0;
    const ks_ccxd_eps *r = h->ccxd0;
    // With overlap_ends a record counts when exactly one of from and to is nonzero: (0, 1) and (1,
    // 0) are kept, (0, 0) and (1, 1) are not. The copy loop below must select in the same way,
    // because the arrays are sized by this count.
    for (long i = 0; i < total; ++i, r = r->next)
        if (!overlap_ends || ((r->from != 0) != (r->to != 0)))
            ++n;
    if (n > 0 && !take_arrays(n, points, s, t)) {
        ks_db_ccxh_eps(&h);
        return -3;
    }
    long k = 0;
    r = h->ccxd0;
    for (long i = 0; i < total && k < n; ++i, r = r->next) {
        if (overlap_ends && ((r->from != 0) == (r->to != 0)))
            continue;
        if (points)
            for (int c = 0; c < 3; ++c)
                (*points)[3 * k + c] = r->A[c];
        (*s)[k] = r->s;
        (*t)[k] = r->t;
        ++k;
    }
    *count = int(n);
    ks_db_ccxh_eps(&h);
    return 0;
}

// Clears the caller's outputs; false when a required one is missing.
bool clear_outputs(int *count, double **points, double **s, double **t)
{
    if (count)
        *count = 0;
    if (points)
        *points = nullptr;
    if (s)
        *s = nullptr;
    if (t)
        *t = nullptr;
    // points is optional and skipped when null; the other three are required.
    return count && s && t;
}

int any_curves(ks_ob *a, ks_ob *b, double eps, int *count, double **points, double **s, double **t)
{
    CurveArg ca, cb;
    if (!ca.take(a) || !cb.take(b)) {
        ca.release();
        return -3;
    }
    const int r = curve_curve(ca.crv, cb.crv, eps, false, count, points, s, t);
    ca.release();
    cb.release();
    return r;
}

double object_tolerance()
{
    double tol = 0.0;
    KSI_getObjectTolerance(&tol);
    return tol;
}

} // namespace

extern "C" int KSI_intersectKsCurvesToTolerance(ks_ob *a, ks_ob *b, double tol, int *count, double **points,
                                                double **s, double **t)
{
    if (!clear_outputs(count, points, s, t) || !std::isfinite(tol))
        return -3;
    // A tolerance of 1e-7 or less, negative ones included, is replaced by 1e-4, while 1e-6 is used
    // as given.
    return any_curves(a, b, tol > 1e-7 ? tol : 1e-4, count, points, s, t);
}

extern "C" int KSI_intersectKsCurves(ks_ob *a, ks_ob *b, int *count, double **points, double **s, double **t)
{
    if (!clear_outputs(count, points, s, t))
        return -3;
    // Five times the object tolerance, against twice in KSI_intersectCurves: with 0.001 the two
    // calls work at 0.005 and 0.002, so they may differ on the same pair.
    return any_curves(a, b, 5.0 * object_tolerance(), count, points, s, t);
}

extern "C" int KSI_intersectKsCurvesForOverlap(ks_spline *a, ks_spline *b, double tol, int *count, double **s,
                                               double **t)
{
    if (!clear_outputs(count, nullptr, s, t) || !std::isfinite(tol) || !a || !b)
        return -3;
    ks_curve *ca = nullptr, *cb = nullptr;
    if (KSI_convertToCurve(a, &ca) != 0 || KSI_convertToCurve(b, &cb) != 0) {
        KSI_deleteCurveNotBs(&ca);
        return -3;
    }
    const int r = curve_curve(ca, cb, 2.0 * tol, true, count, nullptr, s, t);
    KSI_deleteCurveNotBs(&ca);
    KSI_deleteCurveNotBs(&cb);
    return r;
}

extern "C" int KSI_intersectCurves(ks_spline *a, ks_spline *b, int *count, double **points, double **s,
                                   double **t)
{
    // The answer is kept until both splines are wrapped, so a bad a (-1) or b (-2) is reported
    // ahead of a missing output (-3).
    const bool outputs = clear_outputs(count, points, s, t);
    ks_curve *ca = nullptr, *cb = nullptr;
    if (KSI_convertToCurve(a, &ca) != 0)
        return -1;
    if (KSI_convertToCurve(b, &cb) != 0) {
        KSI_deleteCurveNotBs(&ca);
        return -2;
    }
    const int r = outputs ? curve_curve(ca, cb, 2.0 * object_tolerance(), false, count, points, s, t) : -3;
    KSI_deleteCurveNotBs(&ca);
    KSI_deleteCurveNotBs(&cb);
    return r;
}

extern "C" int KSI_intersectCurveSurfaceCleanup(KSI_crv_srf_result *res)
{
    if (!res)
        return -1;
    // The arrays are released by the sizes they were made with, n and 3n, so count must not be
    // changed between the intersection and this call.
    const int n = res->count > 0 ? res->count : 0;
    if (res->params)
        ks_dal_dbl(&res->params, n);
    if (res->points)
        ks_dal_dbl(&res->points, 3 * n);
    if (res->pieces) {
        ks_ob *l = res->pieces;
        ks_delete(&l);
    }
    res->params = nullptr;
    res->points = nullptr;
    res->pieces = nullptr;
    res->count = 0;
    return 0;
}

extern "C" int KSI_intersectCurveSurface(ks_spline *c, ks_ob *surface, double tol, KSI_crv_srf_result *res)
{
    if (!res)
        return -1;
    // The old contents are overwritten, not freed, so a record used before must go through the
    // cleanup first.
    res->count = 0;
    res->params = res->points = nullptr;
    res->pieces = nullptr;
    if (!c || !surface || !std::isfinite(tol))
        return -1;
    ks_surface *srf = nullptr;
    const ks_class_id id = ks_id_object(surface);
    // Of a face only the surface is used. Its boundaries play no part, so crossings outside the
    // trimmed region are reported too.
    if (id == 20)
        srf = static_cast<ks_surface *>(surface);
    else if (id == 27)
        srf = static_cast<ks_face *>(surface)->srf;
    if (!srf)
        return -1;
    ks_curve *wrap = nullptr;
    if (KSI_convertToCurve(c, &wrap) != 0)
        return -1;
    KS_XCS_HEADER *h = ks_bld_csxh_eps(wrap, srf, tol, nullptr);
    int err = h ? 0 : 1;
    if (h)
        ks_x_crv_srf_eps(h, &err);
    long n = 0;
    if (!err && h->csxd0) {
        const ks_csxd_eps *r = h->csxd0;
        do {
            ++n;
            r = r->next;
        } while (r && r != h->csxd0 && n < (1L << 28));
    }
    // No crossing at all ends in -1, like a failure.
    bool ok = !err && n > 0;
    if (ok) {
        res->params = ks_al_dbl(int(n));
        res->points = ks_al_dbl(int(3 * n));
        res->pieces = static_cast<ks_list *>(ks_create(6));
        // Set before the allocations are checked, because the cleanup takes the array sizes from
        // it.
        res->count = int(n);
        ok = res->params && res->points && res->pieces;
    }
    if (ok) {
        const ks_csxd_eps *r = h->csxd0;
        bool open = false;
        double from = 0.0;
        for (long i = 0; i < n && ok; ++i, r = r->next) {
            res->params[i] = r->t;
            for (int k = 0; k < 3; ++k)
                res->points[3 * i + k] = r->C[k];
            // A record with to at 0 opens a stretch or continues the open one, and the next with a
            // nonzero to closes it. For to values 0, 0, 1 at t = 1, 2, 3, one piece from 1 to 3 is
            // cut, while all three records stay in params and points.
            if (r->to == 0) {
                if (!open) {
                    open = true;
                    from = r->t;
                }
            } else if (open) {
                open = false;
                ks_spline *piece = nullptr;
                const int e = KSI_extractPartOfCurve(c, nullptr, nullptr, from, r->t, &piece);
                // A code other than 0 and -4 just leaves this piece out; its end points are in the
                // arrays already.
                if (e == 0) {
                    const int before = res->pieces->length;
                    ks_add_link(res->pieces, piece, 1);
                    // The list did not take the piece, so it has to be freed here.
                    if (res->pieces->length == before) {
                        drop(piece);
                        ok = false;
                    }
                } else if (e == -4) {
                    ok = false; // refused memory: the pieces would be incomplete
                }
            }
        }
    }
    ks_db_csxh_eps(&h);
    KSI_deleteCurveNotBs(&wrap);
    if (!ok) {
        KSI_intersectCurveSurfaceCleanup(res);
        return -1;
    }
    // An empty list becomes null, so callers test pieces itself before reading its length.
    if (res->pieces->length == 0) {
        ks_ob *l = res->pieces;
        ks_delete(&l);
        res->pieces = nullptr;
    }
    return 0;
}
