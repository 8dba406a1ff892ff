/*
 * Intersects surfaces and face rings and hands the result out as three lists of copied single
 * splines: 3-D curves, and parameter curves on each side. Each intersector clears the caller's
 * outputs, lets the kernel build its own records, copies their curves into a Lists and frees the
 * records. Only a complete, non-empty set reaches the caller; on failure the partial lists are
 * freed and the outputs stay null. The dispatcher picks the intersector by class id, and the
 * yes/no test at the end builds no lists.
 */
#include "task_api/intersections/surface_intersections.h"

#include <initializer_list>

#include "object/intersection/face_intersection_records.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "boolean/shell_ops/trimmed_face_intersection.h"
#include "curve/editing/curve_merge.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/driver/interference_test.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/segment_records.h"
#include "task_api/faces/face_rings.h"
#include "task_api/common/result_lists.h"
#include "task_api/common/tolerances.h"

namespace {

// Runs before the callers' argument checks, so each output may itself be null here.
void clear(ks_list **uvA, ks_list **uvB, ks_list **curves)
{
    if (uvA)
        *uvA = nullptr;
    if (uvB)
        *uvB = nullptr;
    if (curves)
        *curves = nullptr;
}

// Three result lists, all or none.
struct Lists {
    ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
    // All three creations are tried even when one fails, so after false some members may be set
    // and free_all is still needed.
    bool make()
    {
        uvA = static_cast<ks_list *>(ks_create(6));
        uvB = static_cast<ks_list *>(ks_create(6));
        crv = static_cast<ks_list *>(ks_create(6));
        return uvA && uvB && crv;
    }
    void free_all()
    {
        for (ks_list **l : {&uvA, &uvB, &crv})
            if (*l)
                KSI_deleteListAndObjects(l);
    }
    void hand_out(ks_list **a, ks_list **b, ks_list **c)
    {
        *a = uvA;
        *b = uvB;
        *c = crv;
        // Ownership has passed to the caller; with the members null, a later free_all would find
        // nothing to delete.
        uvA = uvB = crv = nullptr;
    }
};

// Appends a single-spline copy of the curve to the list; false when
// memory runs out (nothing appended then).  A null curve adds nothing.
bool append_copy(ks_list *list, ks_curve *c)
{
    if (!c)
        return true;
    ks_spline *bs = ks_bs_crv(c);
    if (!bs)
        return false;
    // A single spline is a ring of one, its next pointing to itself; for anything longer the whole
    // ring is freed.
    if (bs->next != bs) {
        // Pieces that would not merge: not a single spline.
        ks_db_bs_loop(&bs);
        return false;
    }
    // A refused link shows only as an unchanged length; the spline then belongs to no list and
    // must be deleted here.
    const int before = list->length;
    ks_add_link(list, bs, 0);
    if (list->length == before) {
        ks_ob *o = bs;
        ks_delete(&o);
        return false;
    }
    return true;
}

// Appends copies of the curves of every trimming edge of the rings held by
// the records: 3-D curves to crv (when given) and pcurves to uv.
bool append_edges(KS_TEDL *ring, ks_list *crv, ks_list *uv)
{
    // A null ring means this pair of faces gave no edges, which is not an error.
    if (!ring)
        return true;
    KS_TEDL *d = ring;
    long guard = 0;
    do {
        ks_tedge *te0 = d->te;
        ks_tedge *te = te0;
        long n = 0;
        // The counter bounds the walk at 2^24 edges should the chain never return to te0; a null
        // next also ends it.
        while (te && n++ < (1L << 24)) {
            // The 3-D curve may hang on only one of two twin edges, so the twin is asked when this
            // one has none.
            ks_curve *edge = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
            if (crv && !append_copy(crv, edge))
                return false;
            if (!append_copy(uv, te->pedge))
                return false;
            te = te->next;
            if (te == te0)
                break;
        }
        d = d->next;
    } while (d && d != ring && ++guard < (1L << 24));
    return true;
}

} // namespace

extern "C" int KSI_intersectSurfaces(ks_surface *a, ks_surface *b, ks_list **uvA, ks_list **uvB, ks_list **curves)
{
    clear(uvA, uvB, curves);
    if (!a || !b || !uvA || !uvB || !curves)
        return -1;
    double otol = 0.0, ftol = 0.0;
    KSI_getObjectTolerance(&otol);
    KSI_getFittingTolerance(&ftol);
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(a, b, otol, ftol, nullptr, nullptr, nullptr);
    if (!h)
        return -1;
    int err = 0;
    ks_xss_3cvs(h, 0, &err);
    // No segment at all is -1; the -2 further down is for segments of which none carries a 3-D
    // curve.
    if (err || !h->cseg0) {
        ks_db_Hsegs(&h);
        return -1;
    }
    Lists out;
    bool ok = out.make();
    const ks_xss_crvseg *c = h->cseg0;
    for (long i = 0; ok && c && i < (1L << 24); ++i) {
        ok = append_copy(out.crv, c->crv) && append_copy(out.uvA, c->pcrvA) && append_copy(out.uvB, c->pcrvB);
        c = c->next;
        if (c == h->cseg0)
            break;
    }
    // The lists hold copies, so the segment records can go whether or not the copying succeeded.
    ks_db_Hsegs(&h);
    if (!ok) {
        out.free_all();
        return -1;
    }
    if (out.crv->length == 0) {
        out.free_all();
        return -2;
    }
    out.hand_out(uvA, uvB, curves);
    return 0;
}

extern "C" int KSI_intersectTrimmedSurfaces(ks_face *a, ks_face *b, ks_list **uvA, ks_list **uvB,
                                            ks_list **curves)
{
    clear(uvA, uvB, curves);
    if (!a || !b || !uvA || !uvB || !curves)
        return -1;
    double ftol = 0.0;
    KSI_getFittingTolerance(&ftol);
    Lists out;
    if (!out.make()) {
        out.free_all();
        return -1;
    }
    // The counts end the loops, since a ring has no null end: rings of 2 and 3 faces give 6 pairs.
    const int na = KSI_getNumberFacesinList(a), nb = KSI_getNumberFacesinList(b);
    bool ok = true;
    ks_face *fa = a;
    for (int i = 0; ok && i < na && fa; ++i, fa = fa->next) {
        ks_face *fb = b;
        for (int j = 0; ok && j < nb && fb; ++j, fb = fb->next) {
            KS_TEDL *ea = nullptr, *eb = nullptr;
            ks_ff_intersect(fa, fb, ftol, 1, &ea, &eb);
            // The 3-D curves are taken from the first face's edges only; taking them from eb as
            // well would list each intersection twice. If the first append fails the second is
            // skipped, but both rings are still freed below.
            ok = append_edges(ea, out.crv, out.uvA) && append_edges(eb, nullptr, out.uvB);
            if (ea)
                ks_db_tedl(&ea);
            if (eb)
                ks_db_tedl(&eb);
        }
    }
    // Finding no curve is -1 here, not the -2 of KSI_intersectSurfaces.
    if (!ok || out.crv->length == 0) {
        out.free_all();
        return -1;
    }
    out.hand_out(uvA, uvB, curves);
    return 0;
}

extern "C" int KSI_intersectSurfaceWithSurface(ks_ob *a, ks_ob *b, ks_list **uvA, ks_list **uvB,
                                               ks_list **curves)
{
    clear(uvA, uvB, curves);
    // A null object gets id 0, so it fails the class tests below like any unsuitable object. From
    // the casts, 20 is a surface and 27 a face.
    const ks_class_id ia = a ? ks_id_object(a) : 0, ib = b ? ks_id_object(b) : 0;
    if (ia != 20 && ia != 27)
        return -1;
    if (ia == 27 && ib != 20 && ib != 27)
        return -2;
    if (ia == 20 && ib != 20 && ib != 27)
        return -4;
    if (ia == 20 && ib == 20)
        return KSI_intersectSurfaces(static_cast<ks_surface *>(a), static_cast<ks_surface *>(b), uvA, uvB, curves);
    if (ia == 27 && ib == 27)
        return KSI_intersectTrimmedSurfaces(static_cast<ks_face *>(a), static_cast<ks_face *>(b), uvA, uvB,
                                            curves);
    // A surface with a face: the surface as an untrimmed face on a copy.
    ks_surface *copy = static_cast<ks_surface *>(ks_copy(ia == 20 ? a : b));
    // Once built, the face holds the copy, so the copy is deleted on its own only when no face was
    // made.
    ks_face *tmp = copy ? ks_face_srf(copy) : nullptr;
    if (!tmp) {
        ks_ob *o = copy;
        if (o)
            ks_delete(&o);
        return -5;
    }
    // The temporary face takes the place of the surface it stands for, so uvA still belongs to a
    // and uvB to b.
    const int r = ia == 20 ? KSI_intersectTrimmedSurfaces(tmp, static_cast<ks_face *>(b), uvA, uvB, curves)
                           : KSI_intersectTrimmedSurfaces(static_cast<ks_face *>(a), tmp, uvA, uvB, curves);
    ks_ob *o = tmp;
    ks_delete(&o);
    return r;
}

extern "C" int KSI_doSurfacesIntersect(ks_surface *a, ks_surface *b)
{
    if (!a || !b)
        return -1;
    double otol = 0.0;
    KSI_getObjectTolerance(&otol);
    // The contact flag and parameter points are filled by the call but not used; only the return
    // value and err decide.
    int touched = 0, err = 0;
    double uvA[2], uvB[2];
    const int r = ks_xss_intf_chk(a, b, otol, 0, &touched, uvA, uvB, nullptr, nullptr, &err);
    return r < 0 || err ? -1 : r;
}
