// IGES boundary (141), curve on a parametric surface (142), bounded surface
// (143) and trimmed parametric surface (144).
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>
#include <cmath>

#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/core/tolerance.h"
#include "surface/sub_surface.h"
#include "surface/surface_join.h"
#include "surface/surface_orientation.h"
#include "object/spline/spline_record.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "curve/curve_merge.h"
#include "simple_api/iges/iges_boundaries.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_parameters.h"
#include "surface/knot_insertion.h"
#include "topology/records/topology_records.h"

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

// IGES runs a tabulated cylinder's u over [0, 1]; the kernel's runs over
// its directrix's own domain [u0, u1]: the file's parameter-space curve is
// mapped onto it, so that the face covers the region the file trims.
void map_file_u(ks_curve *crv, double u0, double u1)
{
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
            nd->Pw[0] = u0 * w + (u1 - u0) * nd->Pw[0];
        }
        ks_boxdel(bs);
    }
    ks_boxdel(crv);
}

// The closed surface with its seam moved to t in u (along_v false) or v:
// the pieces on either side of t swapped and joined, the domain becoming
// [t, t + period].  Null when that cannot be done.
ks_surface *reseam(ks_surface *srf, double t, bool along_v)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double lo = along_v ? v0 : u0, hi = along_v ? v1 : u1;
    if (!(t > lo + KS_tol_knot && t < hi - KS_tol_knot))
        return nullptr;
    auto *a = static_cast<ks_surface *>(ks_copy(srf));
    auto *b = static_cast<ks_surface *>(ks_copy(srf));
    if (!a || !b) {
        free_ob(a);
        free_ob(b);
        return nullptr;
    }
    const double a0[2] = {along_v ? u0 : t, along_v ? t : v0}, a1[2] = {u1, v1};
    const double b0[2] = {u0, v0}, b1[2] = {along_v ? u1 : t, along_v ? t : v1};
    ks_srf_sub_trim(a0, a1, a);
    ks_srf_sub_trim(b0, b1, b);
    const double period = hi - lo;
    bool ok = along_v ? ks_srf_chv_lnv(b, hi, t + period) != 0 : ks_srf_chv_lnu(b, hi, t + period) != 0;
    ok = ok && std::fabs((along_v ? *a->node0->v : *a->node0->u) - t) <= KS_tol_knot;
    if (ok) {
        if (along_v)
            ks_srf_mrg_v(a, &b);
        else
            ks_srf_mrg_u(a, &b);
        ok = b == nullptr;
    }
    if (!ok) {
        free_ob(a);
        free_ob(b);
        return nullptr;
    }
    ks_box(a);
    return a;
}

// A parameter-space loop on a closed surface may straddle the seam: it
// lies in one period but not in the domain, whole periods aside.  The
// surface's seam is then moved into the gap the loop leaves, so that the
// loop lands inside the domain.  The entity's surface is replaced.
void land_seam(ks_iges_de *sde, ks_curve *loop)
{
    auto *srf = static_cast<ks_surface *>(sde->ob);
    for (int d = 0; d < 2; ++d) {
        const bool closed = d == 0 ? srf->formu != 0 : srf->formv != 0;
        const double lo = d == 0 ? *srf->node0->u : *srf->node0->v;
        const double hi = d == 0 ? *srf->noden->u : *srf->noden->v;
        const double period = hi - lo;
        if (!closed || !(period > KS_tol_knot))
            continue;
        double mn = INFINITY, mx = -INFINITY;
        ks_spline *bs = loop->bs0;
        for (int i = 0; i < loop->nbs && bs; ++i, bs = bs->next)
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
                const double x = bs->rat < 0 ? nd->Pw[d] / nd->Pw[bs->dim] : nd->Pw[d];
                mn = std::min(mn, x);
                mx = std::max(mx, x);
            }
        if (!std::isfinite(mn) || !std::isfinite(mx) || mx - mn > period + KS_tol_knot)
            continue;
        // Whole periods first, as make_bnd shifts them.
        const double k = std::round((0.5 * (mn + mx) - 0.5 * (lo + hi)) / period);
        mn -= k * period;
        mx -= k * period;
        if (mn >= lo - KS_tol_knot && mx <= hi + KS_tol_knot)
            continue;
        // Far out the shift is lost to rounding and the loop stays away from
        // the domain: no seam can land it, make_bnd refuses it.  Within a
        // period of the domain the steps below end after two turns.
        if (!(mn >= lo - period && mx <= hi + period))
            continue;
        double t = mn - 0.5 * (period - (mx - mn));
        while (t <= lo)
            t += period;
        while (t >= hi)
            t -= period;
        ks_surface *moved = reseam(srf, t, d == 1);
        if (!moved)
            continue;
        ks_iges_log("Seam of the surface moved to %.15g in %c for its loop\n", t, d == 0 ? 'u' : 'v');
        ks_delete(&sde->ob);
        sde->ob = moved;
        srf = moved;
    }
}

} // namespace

int iges_boundary(std::FILE *fp, ks_ob **out)
{
    ks_iges_int(fp); // TYPE
    const int pref = ks_iges_int(fp);
    ks_ob *srf = iges_object_of(ks_iges_int(fp), KS_SURFACE_ID);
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
    ks_boundary *b = iges_make_bnd(static_cast<ks_surface *>(srf), &loop2, &loop3, pref == 1);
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
    if (loop2 && sde->typ == 122) {
        auto *sf = static_cast<ks_surface *>(srf);
        map_file_u(loop2, *sf->node0->u, *sf->noden->u);
    }
    if (loop2) {
        land_seam(sde, loop2);
        srf = sde->ob;
    }
    ks_boundary *bnd = iges_make_bnd(static_cast<ks_surface *>(srf), &loop2, &loop3, pref == 2);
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
        ks_boundary *b = iges_boundary_copy(ks_iges_int(fp));
        if (!b) {
            if (!flag) {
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
            if (!flag) {
                free_ob(srf);
                return 0;
            }
            ks_iges_log("WARNING: Unable to get outer boundary information from\n         IGES file.  Will use surface boundary.\n");
        }
    }
    ks_boundary *inners = nullptr;
    for (int i = 0; i < n2; ++i) {
        ks_boundary *b = iges_boundary_copy(ks_iges_int(fp));
        if (!b) {
            if (!flag) {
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
