// IGES boundary (141), curve on a parametric surface (142), bounded surface
// (143) and trimmed parametric surface (144).
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>
#include <cmath>

#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "curve/editing/curve_merge.h"
#include "simple_api/iges/iges_boundaries.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_parameter_maps.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/iges/iges_seams.h"
#include "simple_api/iges/iges_state_internal.h"
#include "surface/knots/knot_insertion.h"
#include "object/topology/topology_records.h"

namespace ks {

namespace {

void free_ob(void *ob)
{
    ks_ob *gone = ob;
    ks_delete(&gone);
}

// Chains c onto *loop (c starts it when *loop is null); c is freed when it
// does not meet the loop's ends.
void chain(ks_curve **loop, ks_curve *c)
{
    if (!c)
        return;
    if (!*loop) {
        *loop = c;
        return;
    }
    ks_curve *joined = ks_crv_chain_up(loop, &c);
    if (joined)
        *loop = joined;
    else
        free_ob(c);
}

// A copy of the surface the entity holds (a face's surface for a face).
ks_surface *surface_copy(ks_ob *ob)
{
    if (!ob)
        return nullptr;
    if (ks_id_object(ob) == KS_FACE_ID)
        ob = static_cast<ks_face *>(ob)->srf;
    if (!ob || ks_id_object(ob) != KS_SURFACE_ID)
        return nullptr;
    return static_cast<ks_surface *>(ks_copy(ob));
}

// A boundary on the surface entity's object from the file's loops.  The
// parameter-space loop is first mapped from the parametrisation the file
// uses for the entity's type onto the object's own (a loop that cannot be
// mapped is dropped, the model-space loop then rebuilds it).  A loop that
// straddles a closed surface's seam is built on a copy of the surface with
// the seam moved into the gap it leaves; the entity's object stays as it
// is for every other entity that uses it, and the face that takes the
// boundary moves the seam of its own copy alike.
ks_boundary *boundary_on(ks_iges_de *sde, ks_curve **loop2, ks_curve **loop3, bool prefer3d)
{
    ks_surface *srf = sde && sde->ob && ks_id_object(sde->ob) == KS_SURFACE_ID ? static_cast<ks_surface *>(sde->ob)
                                                                              : nullptr;
    ks_surface *own = nullptr;
    if (srf && *loop2) {
        if (!iges_map_loop(srf, iges_uv_map(sde), loop2)) {
            ks_iges_log("WARNING: the 2D loop cannot be mapped onto the surface's parameters.\n");
            free_ob(*loop2);
            *loop2 = nullptr;
        } else {
            double mn[2] = {INFINITY, INFINITY}, mx[2] = {-INFINITY, -INFINITY};
            iges_uv_range(*loop2, mn, mx);
            own = iges_reseamed(srf, mn, mx);
        }
    }
    ks_boundary *b = iges_make_bnd(own ? own : srf, loop2, loop3, prefer3d ? 1 : 0);
    free_ob(own);
    return b;
}

// A conversion that failed in two passes in a row fails in every later
// one: by the second pass what it names has been converted.  One failure
// alone may be a refusal of memory that the next pass does not meet, or a
// loop converted before the curve it needs.
bool failed_for_good(int ptr)
{
    return iges_failures(ptr) >= 2;
}

// Whether a face must wait for the boundary entity ptr, which has no
// boundary: in every pass but the last, unless its conversion failed for
// good.  Then the face is built without it at once, as the last pass would
// build it, and an entity built from the face (a group, a shell) finds the
// face wherever it stands in the file.
bool waits_for_boundary(int ptr, int flag)
{
    return flag == 0 && !failed_for_good(ptr);
}

} // namespace

int iges_boundary(std::FILE *fp, ks_ob **out)
{
    ks_iges_int(fp); // TYPE
    const int pref = ks_iges_int(fp);
    ks_iges_de *sde = iges_entry(ks_iges_int(fp));
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(3LL * n))
        return -2;
    ks_curve *loop3 = nullptr, *loop2 = nullptr;
    for (int i = 0; i < n; ++i) {
        ks_curve *c = iges_curve_of(iges_object(ks_iges_int(fp)));
        const int sense = ks_iges_int(fp);
        const int k = ks_iges_int(fp);
        if (k < 0 || (k > 0 && !iges_fields_fit(k))) {
            free_ob(c);
            free_ob(loop3);
            free_ob(loop2);
            return -2;
        }
        if (c && sense == 2)
            ks_crv_dir_rev(c);
        chain(&loop3, c);
        for (int j = 0; j < k; ++j)
            chain(&loop2, iges_curve_of(iges_object(ks_iges_int(fp))));
    }
    ks_boundary *b = boundary_on(sde, &loop2, &loop3, pref == 1);
    if (!b)
        return -2;
    *out = b;
    return 0;
}

int iges_curve_on_surface(std::FILE *fp, int flag, ks_ob **out)
{
    ks_iges_int(fp); // CRTN
    ks_iges_de *sde = iges_entry(ks_iges_int(fp));
    ks_ob *b = iges_object_of(ks_iges_int(fp), KS_CURVE_ID);
    ks_ob *c = iges_object_of(ks_iges_int(fp), KS_CURVE_ID);
    const int pref = ks_iges_int(fp);
    if (!sde)
        return -2;
    ks_ob *srf = sde->ob && ks_id_object(sde->ob) == KS_SURFACE_ID ? sde->ob : nullptr;
    if (!srf || (!b && !c)) {
        if (!flag)
            return 0;
        ks_iges_log("ERROR: Unable to convert IGES 142 to KS_BOUNDARY.\n");
        return srf ? -4 : -3;
    }
    auto *loop2 = b ? static_cast<ks_curve *>(ks_copy(b)) : nullptr;
    auto *loop3 = c ? static_cast<ks_curve *>(ks_copy(c)) : nullptr;
    if ((b && !loop2) || (c && !loop3)) {
        free_ob(loop2);
        free_ob(loop3);
        return -5;
    }
    ks_boundary *bnd = boundary_on(sde, &loop2, &loop3, pref == 2);
    if (!bnd) {
        if (flag)
            ks_iges_log("ERROR: Unable to convert IGES 142 to KS_BOUNDARY.\n");
        return -5;
    }
    *out = bnd;
    return 0;
}

int iges_bounded_surface(std::FILE *fp, int flag, ks_ob **out)
{
    ks_iges_int(fp); // TYPE
    ks_ob *sob = iges_object(ks_iges_int(fp));
    const int n = ks_iges_int(fp);
    if (n < 0 || (n > 0 && !iges_fields_fit(n)))
        return -2;
    ks_surface *srf = surface_copy(sob);
    if (!srf) {
        if (!flag)
            return 0;
        ks_iges_log("ERROR: Unable to get KS_FACE's surface.\n");
        return -2;
    }
    ks_boundary *all = nullptr;
    for (int i = 0; i < n; ++i) {
        const int ptr = ks_iges_int(fp);
        ks_boundary *b = iges_boundary_copy(ptr);
        if (!b) {
            if (waits_for_boundary(ptr, flag)) {
                free_ob(srf);
                iges_free_boundaries(all);
                return 0;
            }
            ks_iges_log(i == 0 ? "WARNING: Unable to get outer boundary from IGES file.\n         Will use surface's boundary.\n"
                               : "WARNING: Unable to get inner boundary from IGES file.\n");
            continue;
        }
        iges_ring_append(&all, b);
    }
    // The outer boundary is the one holding the others: the largest area in
    // the parameter plane, whatever place the file gives it.
    ks_boundary *outer = nullptr;
    double best = -1.0;
    if (all) {
        ks_boundary *b = all;
        do {
            const double a = iges_boundary_area(b);
            if (a > best) {
                best = a;
                outer = b;
            }
            b = b->next;
        } while (b != all);
        ks_boundary *rest = outer->next == outer ? nullptr : outer->next;
        outer->prev->next = outer->next;
        outer->next->prev = outer->prev;
        outer->next = outer->prev = outer;
        all = rest;
    }
    ks_face *face = iges_assemble_face(srf, outer, all);
    if (!face)
        return flag ? -3 : -3;
    *out = face;
    return ks_iges_check(out, 143);
}

int iges_trimmed_surface(std::FILE *fp, int flag, ks_ob **out)
{
    ks_iges_de *sde = iges_entry(ks_iges_int(fp));
    const int n1 = ks_iges_int(fp);
    const int n2 = ks_iges_int(fp);
    const int pto = ks_iges_int(fp);
    if (n2 < 0 || (n2 > 0 && !iges_fields_fit(n2)))
        return -2;
    if (!sde)
        return -2;
    ks_surface *srf = surface_copy(sde->ob);
    if (!srf)
        return flag ? -2 : 0;
    // End knots of less than full multiplicity are clamped.
    if (!ks_q_srf_mek_u(srf)) {
        if (srf->formu == 2)
            srf->formu = 1;
        ks_srf_knmeu(*srf->node0->u, *srf->noden->u, srf);
    }
    if (!ks_q_srf_mek_v(srf)) {
        if (srf->formv == 2)
            srf->formv = 1;
        ks_srf_knmev(*srf->node0->v, *srf->noden->v, srf);
    }
    ks_boundary *outer = nullptr;
    if (n1 == 1) {
        outer = iges_boundary_copy(pto);
        if (!outer) {
            if (waits_for_boundary(pto, flag)) {
                free_ob(srf);
                return 0;
            }
            ks_iges_log("WARNING: Unable to get outer boundary information from\n         IGES file.  Will use surface boundary.\n");
        }
    }
    ks_boundary *inners = nullptr;
    for (int i = 0; i < n2; ++i) {
        const int ptr = ks_iges_int(fp);
        ks_boundary *b = iges_boundary_copy(ptr);
        if (!b) {
            if (waits_for_boundary(ptr, flag)) {
                free_ob(srf);
                iges_free_boundaries(outer);
                iges_free_boundaries(inners);
                return 0;
            }
            ks_iges_log("WARNING: Unable to add an inner boundary - continuing.\n");
            continue;
        }
        iges_ring_insert_second(&inners, b);
    }
    ks_face *face = iges_assemble_face(srf, outer, inners);
    if (!face)
        return -1;
    *out = face;
    return ks_iges_check(out, 144);
}

} // namespace ks
