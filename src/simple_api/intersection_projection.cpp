/*
 * Finds the parameters at which a curve meets a surface, and projects an object onto a plane,
 * reporting failures as negative codes. The intersection converts its inputs, has the crossings
 * gathered in a header's ring, then counts that ring and copies its parameters into a new array.
 * The projection tests its plane first, then works on a copy or, when *result already holds ob, on
 * ob itself.
 */
#include "simple_api/intersection_projection.h"

#include <cmath>

#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "simple_api/conversions.h"
#include "simple_api/finite_values_internal.h"
#include "simple_api/result_handling_internal.h"

using ks_simple::drop;

namespace {

// The records of the header's ring, counted once round; -1 for a ring that
// breaks off.
long ring_length(const ks_csxd_eps *first)
{
    if (!first)
        return 0;
    long n = 0;
    const ks_csxd_eps *r = first;
    do {
        ++n;
        r = r->next;
        // The cap ends the walk on a ring whose links circle without coming back to first.
        if (!r || n > (1L << 30))
            return -1;
    } while (r != first);
    return n;
}

} // namespace

extern "C" {

int Ks_isect_crv_srf_t(ks_ob *crv, ks_ob *srf, int *count, double **params)
{
    if (!count || !params)
        return -1;
    *count = 0;
    *params = nullptr;
    if (!crv || !srf)
        return -2;
    ks_curve *c = nullptr;
    // The last test can refuse a curve that did convert, so c is dropped here too.
    if (Ks_convert_to_crv(crv, &c) != 0 || !c || !ks_simple::finite_curve(c)) {
        drop(c);
        return -3;
    }
    ks_surface *s = nullptr;
    if (Ks_convert_to_srf(srf, &s) != 0 || !s) {
        drop(c);
        drop(s);
        return -4;
    }
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(c, s, 2.0 * ks_simple::object_tolerance(), nullptr);
    int err = 0;
    if (hdr)
        ks_x_crv_srf_eps(hdr, &err);
    const long n = hdr && !err ? ring_length(hdr->csxd0) : 0;
    // Stays null after an error, for an empty ring (0) and for a broken one (-1), so the single
    // test of t below returns -5 for them all.
    double *t = n > 0 && n <= 0x7fffffff ? ks_al_dbl(int(n)) : nullptr;
    if (t) {
        // The ring runs in increasing curve parameter from csxd0.
        const ks_csxd_eps *r = hdr->csxd0;
        for (long i = 0; i < n; ++i, r = r->next)
            t[i] = r->t;
    }
    ks_db_csxh_eps(&hdr);
    drop(c);
    drop(s);
    if (!t)
        return -5;
    *count = int(n);
    *params = t;
    return 0;
}

int Ks_project_obj_onto_plane(ks_ob *ob, const double *P, double *N, ks_ob **result)
{
    if (!result)
        return -1;
    // Must be read before *result is cleared, which would lose the match with ob.
    const bool in_place = ob && *result == ob;
    if (!in_place)
        *result = nullptr;
    if (!ob || !P || !N)
        return -2;
    // The plane is given in three coordinates: an object of another
    // dimension would be projected with too few or too many of them.
    if (!ks_simple::finite_point(P, 3) || !ks_simple::finite_point(N, 3) || ks_dim(ob) != 3)
        return -3;
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // The negated comparison also refuses NaN; finite components can still overflow, as 1e200
    // squared does.
    if (!(len > KS_tol_mach) || !std::isfinite(len))
        return -3;
    int err = 0;
    // From here on the caller's N stays normalised even if a later step fails: (0, 0, 2) has
    // become (0, 0, 1).
    ks_V_unit(N, N, 3, &err);
    if (err)
        return -3;
    ks_ob *target = in_place ? ob : ks_copy(ob);
    if (!target)
        return -3;
    if (ks_project(target, P, N) != 0) {
        if (!in_place)
            ks_delete(&target);
        return -3;
    }
    if (ks_simple::fails_check(target)) {
        if (!in_place)
            ks_delete(&target);
        return -99;
    }
    *result = target;
    return 0;
}

} // extern "C"
