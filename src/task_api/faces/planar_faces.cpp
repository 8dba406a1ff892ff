// Flat faces from a closed planar curve: the plane patch is trimmed by the
// curve and the pieces are kept or dropped by the parity of their nesting.
#include "task_api/faces/planar_faces.h"


#include "boolean/records/face_extraction.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/edits/shell_from_face.h"
#include "boolean/shell_ops/shell_connectivity.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "task_api/curves/curve_splitting.h"
#include "task_api/intersections/curve_trims_at_objects.h"
#include "task_api/faces/face_extraction.h"
#include "task_api/faces/face_rings.h"

namespace {

void delete_ob(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// Deletes every face of an ownerless ring, one by one.
void delete_ring(ks_face *f)
{
    while (f) {
        ks_face *next = f->next != f ? f->next : nullptr;
        if (next) {
            f->prev->next = f->next;
            f->next->prev = f->prev;
            f->next = f->prev = f;
        }
        delete_ob(f);
        f = next;
    }
}

// Drops every later spline that repeats an earlier one of the ring.
void remove_duplicates(ks_curve *crv)
{
    if (!crv->bs0)
        return;
    bool changed = false;
    ks_spline *a = crv->bs0;
    do {
        ks_spline *b = a->next;
        while (b != crv->bs0) {
            ks_spline *next = b->next;
            int same = 0;
            if (ks_q_bs_same(a, b, 0.01, &same) != 0) {
                b->prev->next = b->next;
                b->next->prev = b->prev;
                b->next = b->prev = b;
                if (crv->bs == b)
                    crv->bs = crv->bs0;
                delete_ob(b);
                --crv->nbs;
                changed = true;
            }
            b = next;
        }
        a = a->next;
    } while (a != crv->bs0);
    if (changed) {
        ks_set_form_crv_invalid(crv);
        ks_boxdel(crv);
    }
}

// Join of the boxes of the curve's splines.
ks_mmbox *curve_box(ks_curve *crv)
{
    ks_mmbox *box = ks_bld_mmbox(3);
    if (!box)
        return nullptr;
    bool first = true;
    ks_spline *s = crv->bs0;
    for (int i = 0; i < crv->nbs && s; ++i, s = s->next) {
        ks_mmbox *b = ks_box(s);
        if (!b)
            continue;
        for (int e = 0; e < 3; ++e) {
            if (first || b->min[e] < box->min[e])
                box->min[e] = b->min[e];
            if (first || b->max[e] > box->max[e])
                box->max[e] = b->max[e];
        }
        first = false;
    }
    if (first)
        ks_db_mmbox(&box, 3);
    return box;
}

// Number of faces containing f: steps through the twin of an edge of the
// first boundary that lies on an inner boundary of its own face.
int nesting_depth(ks_face *f)
{
    int depth = 0;
    ks_face *at = f;
    for (;;) {
        ks_face *outer = nullptr;
        if (at->ob && at->ob->te0) {
            ks_tedge *te = at->ob->te0;
            do {
                ks_tedge *tw = te->twin;
                if (tw && tw->owner && tw->owner->owner && tw->owner != tw->owner->owner->ob) {
                    outer = tw->owner->owner;
                    break;
                }
                te = te->next;
            } while (te && te != at->ob->te0);
        }
        if (!outer || outer == f)
            return depth;
        ++depth;
        at = outer;
        if (depth > 100000)
            return depth; // a corrupt cycle that never leads back
    }
}

// The curve and every spline of its ring hold three coordinates: the plane,
// its box and the trimming all read points and boxes as 3-D.
bool three_dimensional(const ks_curve *crv)
{
    if (crv->dim != 3)
        return false;
    const ks_spline *s = crv->bs0;
    do {
        if (s->dim != 3)
            return false;
        s = s->next;
    } while (s && s != crv->bs0);
    return true;
}

bool first_edge_untwinned(ks_face *f) { return f->ob && f->ob->te0 && !f->ob->te0->twin; }

} // namespace

extern "C" int KSI_createPlanarTrimSurface(ks_curve **curve, ks_face **out, int outside)
{
    if (out)
        *out = nullptr;
    if (!curve || !*curve || !out || !(*curve)->bs0 || !three_dimensional(*curve))
        return -1;
    // Services below (the self-intersection split, the merge of the pieces)
    // may take a refused allocation for an ordinary answer and carry on;
    // a face built after any refusal is not handed out.
    ks_mem::RefusalWatch watch;
    ks_curve *crv = *curve;
    remove_duplicates(crv);
    double N[3];
    if (ks_q_crv_planar(crv, N) != 1)
        return -3;
    ks_mmbox *box = curve_box(crv);
    ks_spline *s0 = crv->bs0;
    double P[3] = {0, 0, 0};
    if (s0->node0 && s0->node0->Pw) {
        const double w = s0->rat == -1 ? s0->node0->Pw[s0->dim] : 1.0;
        for (int e = 0; e < 3 && e < s0->dim; ++e)
            P[e] = s0->node0->Pw[e] / w;
    }
    ks_surface *plane = box ? ks_srf_ipl(P, N, box) : nullptr;
    if (box)
        ks_db_mmbox(&box, 3);
    if (!plane)
        return -4;
    ks_srf_chv_lnu(plane, 0.0, 1.0);
    ks_srf_chv_lnv(plane, 0.0, 1.0);
    KSI_splitSelfIntersectingCurve(curve);
    crv = *curve;
    ks_face *face = ks_face_srf(plane);
    if (!face) {
        ks_db_srf(&plane);
        return -4;
    }
    const int code = KSI_trimSurface(&face, nullptr, crv);
    if (code != 0) {
        delete_ring(face);
        return code;
    }
    if (KSI_getNumberFacesinList(face) < 2) {
        *out = face;
        return 0;
    }
    ks_shell *sh = ks_sh_face(face);
    if (!sh) {
        delete_ring(face);
        return -4;
    }
    ks_face *result = nullptr;
    // The remainder of the patch around the curve: its outer loop starts
    // with an edge of the patch's own side, which has no twin.
    ks_face *rest = nullptr;
    {
        ks_face *f = sh->face0;
        do {
            if (first_edge_untwinned(f))
                rest = f;
            f = f->next;
        } while (f != sh->face0);
    }
    // A face that could not leave the shell (a refused allocation) would
    // stay in it and be handed out with the even faces: fail instead.
    if (rest) {
        const int r = ks_face_ext(sh, rest);
        if (r < 0) {
            delete_ob(sh);
            return -4;
        }
        if (r == 1) {
            if (outside)
                ks_f_add_to_loop(rest, &result);
            else
                delete_ob(rest);
        }
    }
    // Depths are taken before any face leaves, since leaving drops twins.
    int count = 0;
    if (sh->face0) {
        ks_face *f = sh->face0;
        do {
            ++count;
            f = f->next;
        } while (f && f != sh->face0);
    }
    const bool several = count > 1;
    int nodd = 0;
    ks_face **odd = nullptr;
    if (several) {
        odd = static_cast<ks_face **>(ks_al_mem(static_cast<size_t>(count) * sizeof(ks_face *)));
        if (!odd) {
            delete_ob(sh);
            delete_ring(result);
            return -4;
        }
        ks_face *f = sh->face0;
        for (int i = 0; i < count; ++i, f = f->next)
            if (nesting_depth(f) % 2 == 1)
                odd[nodd++] = f;
    }
    bool stuck = false;
    for (int i = 0; i < nodd && !stuck; ++i) {
        ks_face *f = odd[i];
        const int r = ks_face_ext(sh, f);
        stuck = r < 0;
        if (r != 1)
            continue;
        if (outside)
            ks_f_add_to_loop(f, &result);
        else
            delete_ob(f);
    }
    if (odd)
        ks_dal_mem(reinterpret_cast<void **>(&odd), static_cast<size_t>(count) * sizeof(ks_face *));
    if (stuck) {
        delete_ob(sh);
        delete_ring(result);
        return -4;
    }
    if (outside) {
        delete_ob(sh);
    } else {
        // The faces of even depth leave the shell as one loop (the only
        // faces of the result when the outside is not kept).
        if (sh->face0) {
            const int r = KSI_extractFacesFromShell2(sh, &result);
            if (r != 0) {
                // The faces taken out so far are in result, the rest still
                // in the shell: neither is handed out.
                delete_ring(result);
                delete_ob(sh);
                return -4;
            }
        } else {
            delete_ob(sh);
        }
    }
    if (!result)
        return -4;
    for (ks_face *f = result;;) {
        f->owner = nullptr;
        f = f->next;
        if (f == result)
            break;
    }
    if (several) {
        KSI_shareSameSurface(result);
        KSI_mergeFacesOnSurface(result);
        KSI_shrinkFaces(result);
    }
    if (watch.refused()) {
        delete_ring(result);
        return -4;
    }
    *out = result;
    return 0;
}
