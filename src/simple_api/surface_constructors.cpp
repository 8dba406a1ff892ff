/*
 * Builds surfaces and shells from four corners, a swept curve or a sequence of curves. The
 * curve-based constructors first turn their inputs into splines of their own through
 * member_spline, so reversing and matching work on those and not on the caller's objects. The
 * ruled constructor keeps its splines in a SplineArray, makes a strip shell from each neighbouring
 * pair and joins the strips one by one into a growing result. A finished result leaves through
 * checked, which may still delete it.
 */
#include "simple_api/surface_constructors.h"

#include <cmath>

#include "boolean/shell_construction/tangent_split.h"
#include "curve/forms/spline_compat.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "simple_api/conversions.h"
#include "simple_api/directions.h"
#include "simple_api/finite_values_internal.h"
#include "simple_api/result_handling_internal.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/editing/surface_orientation.h"
#include "topology/records/shell_joining.h"
#include "object/topology/topology_records.h"

using ks_simple::checked;
using ks_simple::drop;

namespace {

// True when the triangles (a, b, c) and (c, d, a) turn the same way.
bool same_turn(const double *a, const double *b, const double *c, const double *d)
{
    double N1[3], N2[3];
    ks_set_nrm_3pt(a, b, c, N1);
    ks_set_nrm_3pt(c, d, a, N2);
    // A zero product counts as agreement. For the square (0,0), (1,0), (1,1), (0,1) both normals
    // point along +z and the product is positive; with the last two corners swapped they oppose
    // each other and it is negative.
    return ks_v_dot(N1, N2, 3) >= 0.0;
}

// The spline of a member, converted; null (its code dropped) when the
// member does not convert.
ks_spline *member_spline(ks_ob *member)
{
    ks_spline *bs = nullptr;
    // A positive answer of the conversion is accepted. The spline may exist and still hold values
    // that are not finite, so the failure branch has to free it.
    if (!member || Ks_convert_to_bs(member, &bs) < 0 || !bs || !ks_simple::finite_spline(bs)) {
        drop(bs);
        return nullptr;
    }
    return bs;
}

// The ruled strip from a to b over [i, i + 1] in u as a shell of
// tangent-continuous faces; null when it cannot be made.
ks_shell *strip_shell(ks_spline *a, ks_spline *b, int i)
{
    // Making two splines compatible alters them, and an inner curve serves two strips, so the work
    // is done on copies and the converted splines stay as they are for the next strip.
    ks_spline *ca = static_cast<ks_spline *>(ks_copy(a));
    ks_spline *cb = static_cast<ks_spline *>(ks_copy(b));
    ks_surface *srf = nullptr;
    if (ca && cb && ks_bs_compat(ca, cb) == 0)
        srf = ks_srf_rule(ca, cb, double(i), double(i + 1), 0);
    drop(ca);
    drop(cb);
    if (!srf)
        return nullptr;
    ks_shell *sh = ks_shell_srf(&srf);
    // Frees the surface if the pointer is still set after the call; drop does nothing for null.
    drop(srf);
    return sh;
}

// The splines of the members, kept on the stack for the usual short lists.
constexpr int kLocalMembers = 128;

// Owns the converted splines, so a constructor can return at any point without freeing them
// itself. Up to 128 pointers sit in local; a longer list, say 200, gets a heap array.
struct SplineArray {
    ks_spline *local[kLocalMembers] = {};
    ks_spline **at = local;
    int n = 0;

    bool reserve(int count)
    {
        if (count > kLocalMembers) {
            at = static_cast<ks_spline **>(ks_al_mem(sizeof(ks_spline *) * size_t(count)));
            if (!at) {
                // Back to local, so that the destructor does not take the null pointer for a heap
                // array.
                at = local;
                return false;
            }
            // The slots must be null before n covers them: if a later member fails to convert, the
            // destructor walks the whole range and drops just the splines that were made.
            for (int i = 0; i < count; ++i)
                at[i] = nullptr;
        }
        n = count;
        return true;
    }
    ~SplineArray()
    {
        for (int i = 0; i < n; ++i)
            drop(at[i]);
        if (at != local) {
            void *p = at;
            ks_dal_mem(&p, sizeof(ks_spline *) * size_t(n));
        }
    }
    SplineArray() = default;
    // A copy would delete the same splines twice, and its pointer could refer to the other
    // object's local array.
    SplineArray(const SplineArray &) = delete;
    SplineArray &operator=(const SplineArray &) = delete;
};

// The members of a KS_LIST or KS_CRVS_LIST converted to splines in order,
// each turned round when it runs against the one before.  0, -5 or -6.
int convert_members(ks_ob *list, SplineArray &splines)
{
    // The caller must have tested the class already; anything that is not a KS_CRVS_LIST is cast
    // to ks_list here.
    const bool crvs = ks_id_object(list) == KS_CRVS_LIST_ID;
    const int count = crvs ? static_cast<ks_crvs_list *>(list)->n : static_cast<ks_list *>(list)->length;
    if (!splines.reserve(count))
        return -6;
    const ks_list_link *link = crvs ? nullptr : static_cast<ks_list *>(list)->link0;
    const ks_crvs *cell = crvs ? static_cast<ks_crvs_list *>(list)->crvs0 : nullptr;
    for (int i = 0; i < count; ++i) {
        ks_ob *member = nullptr;
        if (crvs) {
            member = cell ? cell->crv : nullptr;
            cell = cell ? cell->next : nullptr;
        } else {
            // A chain shorter than the stated count yields a null member, which ends in -5.
            member = link ? link->ob : nullptr;
            link = link ? link->next : nullptr;
        }
        splines.at[i] = member_spline(member);
        if (!splines.at[i])
            return -5;
        // The comparison uses the previous spline after its own possible reversal, so one
        // direction carries through the list. For curves running right, left, right the second is
        // flipped and the third stays.
        if (i > 0 && Ks_crvs_have_same_dir(splines.at[i - 1], splines.at[i]) == 0) {
            ks_ob *o = splines.at[i];
            Ks_flip_direction(&o);
        }
    }
    return 0;
}

} // namespace

extern "C" {

int Ks_constr_srf_4pt(const double *P0, const double *P1, const double *P2, const double *P3, ks_surface **srf)
{
    if (!srf)
        return -1;
    *srf = nullptr;
    if (!P0 || !P1 || !P2 || !P3)
        return -2;
    using ks_simple::finite_point;
    const bool finite = finite_point(P0, 3) && finite_point(P1, 3) && finite_point(P2, 3) && finite_point(P3, 3);
    if (!finite)
        return -4;
    // Two coinciding corners still make a triangle; three do not.
    const double tol = KS_tol_dist;
    // Four triples of corners are possible. With P0 on P1, the third corner is P2 or P3; otherwise
    // the triple must be P2 and P3 together with P0 or with P1.
    if (ks_q_dist(P0, P1, tol, 3)) {
        if (ks_q_dist(P0, P2, tol, 3) || ks_q_dist(P0, P3, tol, 3))
            return -3;
    } else if ((ks_q_dist(P0, P2, tol, 3) && ks_q_dist(P0, P3, tol, 3)) ||
               (ks_q_dist(P1, P2, tol, 3) && ks_q_dist(P1, P3, tol, 3))) {
        return -3;
    }
    bool transpose = false;
    // The first order that turns consistently wins. Corners (0,0), (1,0), (0,1), (1,1) fail as
    // given and pass as P0 P1 P3 P2; corners (0,0), (1,1), (1,0), (0,1) pass only as P0 P2 P1 P3.
    if (same_turn(P0, P1, P2, P3)) {
        *srf = ks_srf_4pt(P0, P1, P2, P3);
    } else if (same_turn(P0, P1, P3, P2)) {
        *srf = ks_srf_4pt(P0, P1, P3, P2);
    } else if (same_turn(P0, P2, P1, P3)) {
        *srf = ks_srf_4pt(P0, P2, P1, P3);
        transpose = true;
    } else {
        return -4;
    }
    if (!*srf)
        return -5;
    if (transpose)
        ks_srf_trns(*srf);
    return checked(*srf, 0);
}

int Ks_constr_srf_tabcyl(ks_ob *crv, const double *V, double length, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    if (!crv || !V)
        return -2;
    if (ks_dim(crv) != 3)
        return -3;
    if (!std::isfinite(length) || std::fabs(length) <= KS_tol_dist)
        return -4;
    double D[3];
    int err = 0;
    if (!ks_simple::finite_point(V, 3))
        return -5;
    ks_V_unit(V, D, 3, &err);
    if (err)
        return -5;
    ks_spline *bs = member_spline(crv);
    if (!bs)
        return -6;
    // D has unit length, so length alone sets the distance and the sign of the sweep.
    ks_surface *srf = ks_srf_extr_bs(bs, D, length, 0.0, 1.0);
    drop(bs);
    if (!srf)
        return -7;
    if (ks_q_G1(srf)) {
        *result = srf;
        return checked(*result, 0);
    }
    // A crease rules out a single surface, so the extrusion goes on as a shell.
    ks_shell *sh = ks_shell_srf(&srf);
    if (!sh) {
        drop(srf);
        return -8;
    }
    *result = sh;
    return checked(*result, 0);
}

int Ks_constr_srf_ruled(ks_ob *list, ks_shell **shell)
{
    if (!shell)
        return -1;
    *shell = nullptr;
    if (!list)
        return -2;
    const ks_class_id id = ks_id_object(list);
    if (id != KS_CRVS_LIST_ID && id != KS_LIST_ID)
        return -3;
    const int count = id == KS_CRVS_LIST_ID ? static_cast<ks_crvs_list *>(list)->n
                                            : static_cast<ks_list *>(list)->length;
    if (count < 2)
        return -4;
    SplineArray splines;
    const int code = convert_members(list, splines);
    if (code != 0)
        return code;
    // Read once so that the joins of this call share one tolerance, 0.001 unless it has been set
    // otherwise.
    const double tol = ks_simple::object_tolerance();
    ks_shell *result = nullptr;
    for (int i = 0; i + 1 < count; ++i) {
        ks_shell *strip = strip_shell(splines.at[i], splines.at[i + 1], i);
        if (!strip) {
            drop(result);
            return -6;
        }
        if (!result) {
            // The first strip becomes the result itself; the later ones are joined to it.
            result = strip;
            continue;
        }
        // The strip's faces move into the result when any edge joins; the
        // emptied strip shell is freed either way.
        const int joined = ks_sh_join_sh(result, strip, tol, nullptr);
        drop(strip);
        if (joined <= 0) {
            drop(result);
            return -7;
        }
    }
    *shell = result;
    return checked(*shell, 0);
}

} // extern "C"
