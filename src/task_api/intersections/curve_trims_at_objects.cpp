#include "task_api/intersections/curve_trims_at_objects.h"

#include "boolean/shell_ops/shell_connectivity.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/refusal_watch_internal.h"
#include "object/model/generic.h"
#include "task_api/intersections/curve_intersections.h"
#include "task_api/faces/face_rings.h"
#include "task_api/common/tolerances.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/face_splitting.h"
#include "topology/records/two_curve_lists.h"

namespace {

void drop(void *ob)
{
    ks_ob *o = ob;
    ks_delete(&o);
}

// Takes bs out of whatever ring it lies in, leaving it a lone spline.
void unlink_spline(ks_spline *bs)
{
    if (bs->next && bs->next != bs) {
        bs->prev->next = bs->next;
        bs->next->prev = bs->prev;
    }
    bs->next = bs->prev = bs;
}

// The parameters where the curve meets the object come in rising order
// along the curve; only the two at either end matter for a trim.
struct Crossings {
    long n = 0;
    double first[2] = {0.0, 0.0};
    double last[2] = {0.0, 0.0}; // last[0] the last, last[1] the one before
    void push_back(double t)
    {
        if (n < 2)
            first[n] = t;
        last[1] = last[0];
        last[0] = t;
        ++n;
    }
};

// False for another kind of object, a failed intersection or refused
// memory.
bool crossing_parameters(ks_spline *curve, ks_ob *object, Crossings &params)
{
    double otol = 0.0;
    KSI_getObjectTolerance(&otol);
    const ks_class_id id = ks_id_object(object);
    int err = 0;
    if (id == 11) {
        ks_spline *a = static_cast<ks_spline *>(ks_copy(curve));
        ks_spline *b = static_cast<ks_spline *>(ks_copy(object));
        ks_curve *ca = nullptr, *cb = nullptr;
        bool ok = a && b && KSI_convertToCurve(a, &ca) == 0 && KSI_convertToCurve(b, &cb) == 0;
        KS_XCC_HEADER *h = ok ? ks_bld_ccxh_eps(ca, cb, 2.0 * otol, nullptr) : nullptr;
        ok = ok && h;
        if (ok)
            ks_x_crv_crv_eps(h, &err);
        ok = ok && !err;
        if (ok && h->ccxd0) {
            const ks_ccxd_eps *r = h->ccxd0;
            do {
                params.push_back(r->s);
                r = r->next;
            } while (r && r != h->ccxd0);
        }
        ks_db_ccxh_eps(&h);
        // The wrappers go with the copies they hold.
        if (ca)
            drop(ca);
        else if (a)
            drop(a);
        if (cb)
            drop(cb);
        else if (b)
            drop(b);
        return ok;
    }
    if (id == 20) {
        ks_curve *c = nullptr;
        if (KSI_convertToCurve(curve, &c) != 0)
            return false;
        KS_XCS_HEADER *h = ks_bld_csxh_eps(c, static_cast<ks_surface *>(object), otol, nullptr);
        bool ok = h != nullptr;
        if (ok)
            ks_x_crv_srf_eps(h, &err);
        ok = ok && !err;
        if (ok && h->csxd0) {
            const ks_csxd_eps *r = h->csxd0;
            do {
                params.push_back(r->t);
                r = r->next;
            } while (r && r != h->csxd0);
        }
        ks_db_csxh_eps(&h);
        KSI_deleteCurveNotBs(&c);
        return ok;
    }
    if (id == 27) {
        ks_spline *a = static_cast<ks_spline *>(ks_copy(curve));
        ks_curve *c = nullptr;
        if (!a || KSI_convertToCurve(a, &c) != 0) {
            drop(a);
            return false;
        }
        // Edge tolerance 0: the 3-D curve itself is the edge's exact shape.
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, c, 0.0, 0, -1, 0, nullptr, 0.0, nullptr);
        if (!te) {
            drop(c);
            return false;
        }
        ks_tefxdp *ring = nullptr;
        int status = 0;
        ks_x_te_face_eps(te, static_cast<ks_face *>(object), otol, &ring, &status, &err);
        const bool ok = !err && status == 0;
        if (ok && ring) {
            const ks_tefxdp *r = ring;
            do {
                params.push_back(r->t);
                r = r->next;
            } while (r && r != ring);
        }
        ks_db_tefxdpl(&ring);
        drop(te); // with its curve and the copy it holds
        return ok;
    }
    return false;
}

} // namespace

extern "C" int KSI_trimCurveToObject(ks_spline *curve, ks_ob *object, int from_end, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!curve || !object || !out || !curve->node0 || !curve->noden)
        return -1;
    Crossings params;
    if (!crossing_parameters(curve, object, params) || params.n == 0)
        return -1;
    const double t0 = *curve->node0->t, t1 = *curve->noden->t;
    const long n = params.n;
    double t;
    if (!from_end) {
        // A crossing exactly at the start is where the curve already ends.
        if (params.first[0] != t0)
            t = params.first[0];
        else if (n > 1)
            t = params.first[1];
        else
            return -2;
        if (!(t < t1))
            return -1;
        // Cut a copy, so that a cut that fails leaves the caller's spline
        // exactly as it was; the rest then moves into the caller's record.
        ks_spline *rest = static_cast<ks_spline *>(ks_copy(curve));
        if (!rest)
            return -1;
        ks_spline *front = ks_bs_div(rest, t);
        if (!front || front == rest) {
            drop(rest);
            return -1;
        }
        unlink_spline(front);
        ks_bs_transfer(curve, &rest);
        *out = front;
        return 0;
    }
    if (params.last[0] != t1)
        t = params.last[0];
    else if (n > 1)
        t = params.last[1];
    else
        return -2;
    if (!(t < t1))
        return -1;
    ks_spline *copy = static_cast<ks_spline *>(ks_copy(curve));
    if (!copy)
        return -1;
    if (t > t0) {
        ks_spline *front = ks_bs_div(copy, t);
        if (!front || front == copy) {
            drop(copy);
            return -1;
        }
        unlink_spline(front);
        drop(front);
    }
    *out = copy;
    return 0;
}

extern "C" int KSI_splitSurface(ks_face **ring, ks_crvs_list *curves)
{
    if (!ring || !*ring || !curves || !(*ring)->srf)
        return -1;
    double ftol = 0.0;
    KSI_getFittingTolerance(&ftol);
    ks_2crvl *pairs = nullptr;
    if (ks_2d_crvlist_and_srf_to_2crvl(curves, (*ring)->srf, ftol, &pairs) != 0 || !pairs) {
        ks_db_2crvl(&pairs, 1);
        return -1;
    }
    if (KSI_copyEachSurface(ring) != 0) {
        ks_db_2crvl(&pairs, 1);
        return -2;
    }
    // Faces split off a face follow it in the ring: step over them to the
    // next face of the ring as it was given.
    const int n = KSI_getNumberFacesinList(*ring);
    ks_face *f = *ring;
    int total = 0;
    for (int i = 0; i < n && f; ++i) {
        ks_face *next = f->next;
        int nnew = 0, err = 0;
        if (ks_f_split_2crvl(f, pairs, ftol, &nnew, &err) > 0)
            total += nnew;
        f = next;
    }
    ks_db_2crvl(&pairs, 1);
    return total > 0 ? 0 : -2;
}

extern "C" int KSI_trimSurface(ks_face **ring, ks_curve *uv, ks_curve *xyz)
{
    if (!ring || !*ring || (!uv && !xyz))
        return -1;
    // The splitter drops a piece of the curve it could not copy or imprint
    // and splits along the rest without saying so, so a refused allocation
    // can leave the faces cut along only part of the curve; any refusal on
    // the way fails the trim.
    ks_mem::RefusalWatch watch;
    if (KSI_copyEachSurface(ring) != 0)
        return -1;
    double otol = 0.0;
    KSI_getObjectTolerance(&otol);
    const int n = KSI_getNumberFacesinList(*ring);
    ks_face *f = *ring;
    ks_face *loop = nullptr;
    int total = 0;
    for (int i = 0; i < n && f; ++i) {
        ks_face *next = f->next;
        // On a ring of its own the split cannot reach the other faces.
        if (f->next && f->next != f) {
            f->prev->next = f->next;
            f->next->prev = f->prev;
        }
        f->next = f->prev = f;
        int nnew = 0, nslot = 0, err = 0;
        const int r = xyz ? ks_f_split_t(f, xyz, uv, 0, otol, 1, &nnew, &nslot, &err)
                          : ks_f_split_t(f, nullptr, uv, 0, otol, 0, &nnew, &nslot, &err);
        if (r > 0 && nnew > 0)
            total += nnew + 1;
        // The face and the faces split off it, in ring order, onto the new
        // loop (each one's links are rewritten as it is added).
        ks_face *g = f;
        do {
            ks_face *gn = g->next;
            ks_f_add_to_loop(g, &loop);
            g = gn;
        } while (g && g != f);
        f = next;
    }
    if (!loop)
        return -1;
    // After a refusal the pieces are still sound faces and stay in the
    // caller's ring, but the ring is not the trimmed one.
    *ring = loop;
    return total > 0 && !watch.refused() ? 0 : -1;
}
