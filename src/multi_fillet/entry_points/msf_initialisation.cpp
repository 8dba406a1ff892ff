// Initialisers of the multi-surface fillet header: build it, or compare the
// new inputs with the stored ones and drop exactly the stages they make
// stale, so that the entry points rebuild only what is missing.
#include <cmath>

#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/rails/free_rail_sync.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/entry_points/msf_host_side_internal.h"
#include "multi_fillet/entry_points/msf_init_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace msf {

// The header's pointers are cleared after each deletion, so calling this twice, or on a header
// that was never fitted, does nothing. A null filSrfs or filMesh is how the header says that the
// result is missing.
void drop_results(as_msf_header *h)
{
    // ks_delete needs the address of a ks_ob pointer, so it works on this local copy; the field
    // itself still holds the old address until it is cleared below.
    ks_ob *o = as_ob(h->filSrfs);
    if (o)
        ks_delete(&o);
    h->filSrfs = nullptr;
    if (h->filMesh)
        ks_delete(&h->filMesh);
    h->filMesh = nullptr;
}

void drop_sections(as_msf_header *h)
{
    // The results are made from the sections, so they never outlive them. Callers that free a rail
    // call this next for the same reason.
    as_msf_xsections_dbl(h);
    drop_results(h);
}

// Overwrites the values that the initialisers compare against, so it must run after the comparison
// and after change_fit, which still reads the old fit_type.
void store_fit(as_msf_header *h, int fit_type, int fit_mode, double fit_tol, int fit_n_min,
               int fit_n_max, int fit_deg, int fit_cont)
{
    h->fit_type = fit_type;
    h->fit_mode = fit_mode;
    h->fit_tol = fit_tol;
    h->fit_n_min = fit_n_min;
    h->fit_n_max = fit_n_max;
    h->fit_deg = fit_deg;
    h->fit_cont = fit_cont;
}

} // namespace msf

namespace {

using msf::store_fit;

using msf::indices_valid;

using msf::as_ob;
using msf::drop_results;
using msf::drop_sections;

// The tolerance is absolute, not relative to the size of the values. A NaN on either side makes
// the test false, so it counts as a change and leads to a rebuild rather than to reuse.
bool same(double a, double b) { return std::fabs(a - b) <= KS_tol_mach10; }

bool is_finite(double x) { return std::isfinite(x); }

// Two radius laws are the same when the stored one matches the given one,
// or when there is neither.
bool laws_same(ks_spline *stored, ks_spline *given)
{
    // One law present and the other absent counts as a difference, even if the law present is
    // constant.
    if (!stored)
        return !given;
    if (!given)
        return false;
    // r starts at 0, so a comparison that sets no answer counts as different and the sections are
    // rebuilt.
    int r = 0;
    ks_q_bs_same(stored, given, KS_tol_mach10, &r);
    return r == 1;
}

// Replaces the stored radius law by a copy of law (or null); false when
// memory is refused (the stored law is then gone too).
bool store_law(as_msf_header *h, ks_spline *law)
{
    // The stored law is deleted before the copy is made, so law must not be h->r_law itself. The
    // header owns its copy and the host keeps its own spline.
    if (h->r_law) {
        ks_ob *o = as_ob(h->r_law);
        ks_delete(&o);
        h->r_law = nullptr;
    }
    if (!law)
        return true;
    h->r_law = reinterpret_cast<ks_spline *>(ks_copy(as_ob(law)));
    return h->r_law != nullptr;
}

// The member of side's ring holding obj, or null.
as_msf_multiSrf_srf *member_of(as_msf_header *h, int side, ks_ob *obj)
{
    // The members form a ring without a null end, so the walk is bounded by count. Surfaces match
    // by pointer, and if one was added twice the first member is returned.
    as_msf_multiSrf *L = h->multiSrf[side];
    if (!L || !L->head)
        return nullptr;
    as_msf_multiSrf_srf *m = L->head;
    for (int i = 0; i < L->count; ++i, m = m->next)
        if (m->srf == obj)
            return m;
    return nullptr;
}

// The host's surface array with its flags is usable.
bool side_valid(int n, ks_ob **srfs, const int *flips)
{
    // An empty side passes with null arrays, because nothing will read them.
    return n <= 0 || (srfs && flips);
}

// Adds the surfaces to side (not owned); false when memory is refused.
bool fill_side(as_msf_header *h, int side, int n, ks_ob **srfs, const int *flips)
{
    // The add call answers with the flag it was given when it succeeds, so a surface with flag 2
    // must give back 2; another answer is a failure. Surfaces added before the failure stay in the
    // list, which is why the callers free the header.
    for (int i = 0; i < n; ++i)
        if (as_msf_add_srf_to_multiSrf(h, srfs[i], side, 0, flips[i]) != flips[i])
            return false;
    return true;
}

// A change of the fitting settings drops the results; switching the
// preview type 5 on or off drops the sections too.
void change_fit(as_msf_header *h, int fit_type)
{
    // Going from fit type 2 to 5, or from 5 to 2, frees the sections as well; going from 2 to 3
    // keeps them and refits only.
    if (fit_type != h->fit_type && (fit_type == 5 || h->fit_type == 5))
        as_msf_xsections_dbl(h);
    drop_results(h);
}

// Sections whose shape the recomputation did not reach are never fitted:
// they go with the results.
void recompute_section_shapes(as_msf_header *h)
{
    // The call returns how many sections got their new shape. If it reports 12 of 20, all 20 are
    // freed, since a mix of old and new shapes must not reach the fit. The results go in either
    // case, because they were fitted to the old shapes.
    const int n = as_msf_xse_Bez_coeffs_all(h);
    if (h->xsections && n < h->xsections->count)
        as_msf_xsections_dbl(h);
    drop_results(h);
}

// The given centre-rail curves as the header's rail; false when memory is
// refused (no rail then).
bool take_given_rail(as_msf_header *h, int n_crv, ks_curve **crvs, ks_ob **srfs0,
                     const int *idx0, ks_ob **srfs1, const int *idx1)
{
    // The rail gets copies, so the host's curves stay its own. On each failure the pieces added so
    // far are freed too, so a partial rail is never left behind.
    for (int i = 0; i < n_crv; ++i) {
        ks_curve *c = reinterpret_cast<ks_curve *>(ks_copy(as_ob(crvs[i])));
        if (!c) {
            as_msf_cenRail_dbl(h);
            return false;
        }
        // The indices refer to the host's arrays, while the rail refers to ring members, so the
        // side lists must be filled before this runs.
        as_msf_multiSrf_srf *m0 = member_of(h, 0, srfs0[idx0[i]]);
        as_msf_multiSrf_srf *m1 = member_of(h, 1, srfs1[idx1[i]]);
        // The rail takes the copy over only when this returns 0; otherwise the copy still belongs
        // to this function and is deleted here.
        if (as_msf_add_cenRail_piece(h, c, nullptr, nullptr, m0, m1) != 0) {
            ks_ob *o = as_ob(c);
            ks_delete(&o);
            as_msf_cenRail_dbl(h);
            return false;
        }
    }
    // The rail's range runs from the start of the first curve to the end of the last, so curves
    // over [0, 1] and [1, 3] give u0 = 0 and u1 = 3. The curves must therefore come in rail order,
    // and n_crv must be at least 1, which the caller checks.
    double a[2] = {0, 0}, b[2] = {0, 0};
    if (ks_domain(as_ob(crvs[0]), a) != 0 || ks_domain(as_ob(crvs[n_crv - 1]), b) != 0) {
        as_msf_cenRail_dbl(h);
        return false;
    }
    h->cenRail->u0 = a[0];
    h->cenRail->u1 = b[1];
    h->cenRail->given = 1.0;
    return true;
}

// The extra inputs of a round edge; a null pointer to this struct selects the plain two-sided
// fillet. The pointers are borrowed for the duration of one call.
struct RoundEdgeArgs {
    int n_crv;
    ks_curve **crvs;
    const int *idx0, *idx1;
    int ext_type;
    double ext_dist;
};

// Works from the earliest stage to the latest: sides, rail, size, section shape, fit, ends. Each
// step compares an input with the stored value first and overwrites it afterwards; storing earlier
// would hide the change and leave stale stages in use.
int init_two_sided(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                   const int *flips1, int replace, double dist_tol, double angle_tol,
                   double radius, ks_spline *r_law, int r_mode, double r_const, int xsect_type,
                   const double xsect_params[2], int xsect_variant, int fit_type, int fit_mode,
                   double fit_tol, int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                   int ext_ends, const RoundEdgeArgs *re, as_msf_header **hdr)
{
    if (!hdr || !side_valid(nsrf0, srfs0, flips0) || !side_valid(nsrf1, srfs1, flips1))
        return -1;
    // Checked before the header is touched. A NaN that got stored would differ from every later
    // input and force a rebuild on each call.
    if (!is_finite(dist_tol) || !is_finite(angle_tol) || !is_finite(radius) || !is_finite(r_const) ||
        !is_finite(fit_tol) || (xsect_params && (!is_finite(xsect_params[0]) ||
                                              !is_finite(xsect_params[1]))))
        return -1;
    if (re) {
        if (!is_finite(re->ext_dist))
            return -1;
        if (re->n_crv > 0 && (!re->crvs || !indices_valid(re->n_crv, re->idx0, nsrf0) ||
                              !indices_valid(re->n_crv, re->idx1, nsrf1)))
            return -1;
        for (int i = 0; i < re->n_crv; ++i)
            if (!re->crvs[i])
                return -1;
    }
    // Null parameters mean {0, 0}, the same reading as in as_msf_xsectType_compat.
    const double zero_params[2] = {0, 0};
    const double *params = xsect_params ? xsect_params : zero_params;

    // 1. Build, or clear what a replacement discards.
    as_msf_header *h = *hdr;
    // Remembers whether stored values exist to compare with; a header built below has none from an
    // earlier call, so the comparisons are skipped for it.
    const bool old = h != nullptr;
    // Dropping the lists makes step 2 read the host's arrays again. Without replace, an existing
    // list is kept and not compared with srfs0 or srfs1, so a host that changes its surfaces must
    // set replace.
    if (old && replace) {
        as_msf_multiSrf_dbl(h, 0);
        as_msf_multiSrf_dbl(h, 1);
        as_msf_cenRail_dbl(h);
        drop_sections(h);
    }
    if (!old) {
        h = as_msf_header_bld(0, dist_tol, angle_tol, xsect_type, params, xsect_variant);
        if (!h)
            return -1;
        *hdr = h;
    }

    // 2. The side lists.  A side left half filled would be reused as it
    // is by the next call, so refused memory frees the header.
    if (!h->multiSrf[0] && (!re || nsrf0 > 0) && !fill_side(h, 0, nsrf0, srfs0, flips0)) {
        as_msf_header_dbl(hdr);
        return -1;
    }
    if (!h->multiSrf[1] && !fill_side(h, 1, nsrf1, srfs1, flips1)) {
        as_msf_header_dbl(hdr);
        return -1;
    }

    // 3. Tolerances carry the rail.
    if (old && (!same(dist_tol, h->dist_tol) || !same(angle_tol, h->angle_tol))) {
        as_msf_cenRail_dbl(h);
        drop_sections(h);
    }
    h->dist_tol = dist_tol;
    h->angle_tol = angle_tol;

    // 4. The section size carries the sections (the rail stays).
    if (old) {
        // Switching the mode drops the sections even if the numbers agree. In mode 0 both the
        // radius and its law must match, and r_const is not looked at.
        bool keep = r_mode == h->r_mode;
        if (keep && r_mode == 1)
            keep = same(r_const, h->r_const) && same(radius, h->radius);
        else if (keep && r_mode == 0)
            keep = same(radius, h->radius) && laws_same(h->r_law, r_law);
        if (!keep)
            drop_sections(h);
    }

    // 5. Store the size.
    h->r_mode = r_mode;
    if (r_mode != 0) {
        h->r_const = r_const;
        h->r_mode = 1;
    } else {
        h->radius = radius;
        // Replaces the law that step 4 compared with, so it has to follow that step.
        if (!store_law(h, r_law)) {
            as_msf_header_dbl(hdr);
            return -1;
        }
    }
    // Runs after steps 1 and 3, which may have dropped the rail, and after step 2, which supplies
    // the members the pieces refer to. A rail that is still there is kept and the given curves are
    // ignored.
    if (re && !h->cenRail && re->n_crv > 0 &&
        !take_given_rail(h, re->n_crv, re->crvs, srfs0, re->idx0, srfs1, re->idx1)) {
        as_msf_header_dbl(hdr);
        return -1;
    }

    // 6. Section settings.
    const int compat = old ? as_msf_xsectType_compat(xsect_type, h->xsect_type, params,
                                                            h->xsect_params, xsect_variant,
                                                            h->xsect_variant)
                                  : 0;
    h->xsect_type = xsect_type;
    h->xsect_params[0] = params[0];
    h->xsect_params[1] = params[1];
    h->xsect_variant = xsect_variant;
    if (!compat)
        recompute_section_shapes(h);

    // 7. Fitting settings carry the results (and the sections when the
    // preview type 5 is switched on or off).
    if (old) {
        // Only settings that the fit type uses are compared. With type 1, moving fit_tol from 0.01
        // to 0.1 keeps the results; with type 2 it drops them. fit_cont counts for type 3 alone,
        // while the span limits and the degree count for each type.
        bool same_fit = fit_type == h->fit_type;
        if (same_fit && (fit_type == 1 || fit_type == 5))
            same_fit = fit_mode == h->fit_mode;
        if (same_fit && (fit_type == 2 || fit_type == 3))
            same_fit = same(fit_tol, h->fit_tol) && fit_mode == h->fit_mode;
        if (same_fit && fit_type == 3)
            same_fit = fit_cont == h->fit_cont;
        same_fit = same_fit && fit_n_min == h->fit_n_min && fit_n_max == h->fit_n_max &&
                   fit_deg == h->fit_deg;
        if (!same_fit)
            change_fit(h, fit_type);
    }
    store_fit(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont);

    // 8, 9. End mode.
    if (!re) {
        // Stored 2 and new 0 drops the results, but stored 2 and new 1 keeps them, and so does any
        // change from a stored 0.
        if (old && h->ext_ends != 0 && h->ext_ends != ext_ends && ext_ends != 1)
            drop_results(h);
    } else {
        // ext_dist only matters to the extension kind 1; compared exactly.
        if (old && h->ext_ends > 0 &&
            (ext_ends != h->ext_ends || re->ext_type != h->ext_type ||
             (re->ext_type == 1 && re->ext_dist != h->ext_dist)))
            drop_results(h);
        h->ext_dist = re->ext_dist;
        h->ext_type = re->ext_type;
    }
    // Fit type 5 stores no end mode, so the next call finds 0 and its end-mode test drops nothing.
    h->ext_ends = fit_type == 5 ? 0 : ext_ends;
    return old ? 1 : 0;
}

} // namespace

extern "C" int as_msf_xsectType_compat(int type_a, int type_b, const double params_a[2],
                                       const double params_b[2], int variant_a, int variant_b)
{
    if (type_a != type_b)
        return 0;
    const double zero[2] = {0, 0};
    const double *pa = params_a ? params_a : zero;
    const double *pb = params_b ? params_b : zero;
    // Compares only what each type depends on. Types outside both groups, such as 0, need nothing
    // but equal types: {-0.5, 0.5} and {0, 0} are then the same.
    switch (type_a) {
    case 1:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
        if (!same(pa[0], pb[0]))
            return 0;
        break;
    case 2:
    case 4:
    case 5:
    case 10:
        // The first parameter counts only when the variant is not 0. For type 2 with values 0.3
        // and 0.7, variant 0 on both sides passes, while variant 1 on both sides gives 0.
        if (variant_a != variant_b || (variant_a != 0 && variant_b != 0 && !same(pa[0], pb[0])))
            return 0;
        break;
    default:
        break;
    }
    // These types also use the second parameter. For type 1, {0.5, 0.1} and {0.5, 0.9} are still
    // the same.
    if ((type_a == 3 || type_a == 6 || type_a == 7) && !same(pa[1], pb[1]))
        return 0;
    return 1;
}

extern "C" int as_msf_init(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                           const int *flips1, int replace, double dist_tol, double angle_tol,
                           double radius, ks_spline *r_law, int r_mode, double r_const,
                           int xsect_type, const double xsect_params[2], int xsect_variant,
                           int fit_type, int fit_mode, double fit_tol, int fit_n_min,
                           int fit_n_max, int fit_deg, int fit_cont, int ext_ends,
                           as_msf_header **hdr)
{
    return init_two_sided(nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, replace, dist_tol,
                          angle_tol, radius, r_law, r_mode, r_const, xsect_type, xsect_params,
                          xsect_variant, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max,
                          fit_deg, fit_cont, ext_ends, nullptr, hdr);
}

extern "C" int as_msf_init_round_edge(
    int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1, const int *flips1,
    int n_crv, ks_curve **crvs, const int *idx0, const void *, const int *idx1, int,
    int replace, double dist_tol, double angle_tol, double radius, ks_spline *r_law, int r_mode,
    double r_const, int xsect_type, const double xsect_params[2], int xsect_variant,
    int fit_type, int fit_mode, double fit_tol, int fit_n_min, int fit_n_max, int fit_deg,
    int fit_cont, int ext_ends, int ext_type, double ext_dist, as_msf_header **hdr)
{
    // The struct may live on the stack, because the header keeps copies of the curves and the
    // extension values, not pointers into it.
    const RoundEdgeArgs re = {n_crv, crvs, idx0, idx1, ext_type, ext_dist};
    return init_two_sided(nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, replace, dist_tol,
                          angle_tol, radius, r_law, r_mode, r_const, xsect_type, xsect_params,
                          xsect_variant, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max,
                          fit_deg, fit_cont, ext_ends, &re, hdr);
}

// Follows the same compare-then-store order as init_two_sided, with one side list and a free rail
// in place of the centre rail. The section type is fixed when the header is built, so there is no
// step for section settings.
extern "C" int as_msf_init_1rail(int rail_kind, int n, ks_ob **srfs, const int *flips, int npc,
                                 const int *pc_index, ks_curve **pcrvs, int replace,
                                 double dist_tol, double angle_tol, int arclen, double radius,
                                 ks_spline *r_law, int fit_type, int fit_mode, double fit_tol,
                                 int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                                 int ext_ends, as_msf_header **hdr)
{
    if (!hdr || !side_valid(n, srfs, flips) || !indices_valid(npc, pc_index, n) ||
        (npc > 0 && !pcrvs))
        return -1;
    if (!is_finite(dist_tol) || !is_finite(angle_tol) || !is_finite(radius) || !is_finite(fit_tol))
        return -1;
    for (int i = 0; i < npc; ++i)
        if (!pcrvs[i])
            return -1;
    as_msf_header *h = *hdr;
    const bool old = h != nullptr;
    // A rail on a surface flagged 2 (left out) cannot be carried.
    if (!old || replace || !h->multiSrf[0])
        for (int i = 0; i < npc; ++i)
            if (flips[pc_index[i]] == 2)
                return -1;

    // 1.
    if (old && replace) {
        as_msf_multiSrf_dbl(h, 0);
        as_msf_freeRail_dbl(h);
        drop_sections(h);
    }
    if (!old) {
        const double params[2] = {-0.5, 0.5};
        h = as_msf_header_bld(1, dist_tol, angle_tol, 0, params, 0);
        if (!h)
            return -1;
        // Set only on building; an existing header keeps its kind whatever rail_kind says.
        h->rail_kind = rail_kind;
        *hdr = h;
    }

    // 2. Side 0 without the surfaces flagged 2.
    if (!h->multiSrf[0])
        for (int i = 0; i < n; ++i)
            if (flips[i] != 2 && as_msf_add_srf_to_multiSrf(h, srfs[i], 0, 0, flips[i]) != flips[i]) {
                as_msf_header_dbl(hdr);
                return -1;
            }

    // 3. Tolerances carry the free rail.
    if (old && (!same(dist_tol, h->dist_tol) || !same(angle_tol, h->angle_tol))) {
        as_msf_freeRail_dbl(h);
        drop_sections(h);
    }
    h->dist_tol = dist_tol;
    h->angle_tol = angle_tol;

    // 4.
    if (old) {
        // Sections without their rail cannot be reused. A different arclen means another rail, so
        // the rail is dropped here and rebuilt in step 5.
        if (!h->freeRail) {
            drop_sections(h);
        } else if (h->freeRail->arclen0 != arclen) {
            as_msf_freeRail_dbl(h);
            drop_sections(h);
        }
    }

    // 5. The free rail from the host's curves.
    if (!h->freeRail) {
        if (as_msf_freeRail_init(h, arclen, 0, 0, nullptr, 0, 0, 0, 0) != 0) {
            as_msf_header_dbl(hdr);
            return -1;
        }
        // The pieces refer to members of side 0, so step 2 must come first. The host's curves are
        // copied, as for the centre rail.
        for (int i = 0; i < npc; ++i) {
            as_msf_multiSrf_srf *m = member_of(h, 0, srfs[pc_index[i]]);
            ks_curve *c = reinterpret_cast<ks_curve *>(ks_copy(as_ob(pcrvs[i])));
            // A null copy skips the add call, which is why the clean-up tests o before deleting. A
            // copy the rail refused is deleted here, apart from the header.
            if (!c || as_msf_add_freeRail_piece(h, 0, arclen, m, c) < 0) {
                ks_ob *o = as_ob(c);
                if (o)
                    ks_delete(&o);
                as_msf_header_dbl(hdr);
                return -1;
            }
            if (as_msf_check_abort())
                return -10;
        }
        // Runs once, after the last piece has been added.
        as_msf_freeRail_sync(h);
    }

    // 6. Radius and its law carry the sections.
    if (old && (!same(radius, h->radius) || !laws_same(h->r_law, r_law)))
        drop_sections(h);
    h->radius = radius;
    if (!store_law(h, r_law)) {
        as_msf_header_dbl(hdr);
        return -1;
    }

    // 7. Fitting settings.
    if (old) {
        bool same_fit = fit_type == h->fit_type;
        if (same_fit && fit_type == 1)
            same_fit = fit_mode == h->fit_mode;
        if (same_fit && (fit_type == 2 || fit_type == 3)) {
            // Modes 1 and 3 match only themselves, and all others count as one: going from 0 to 2
            // keeps the results, from 0 to 1 drops them. Fit type 1 above needs the exact mode.
            bool modes = fit_mode == 1   ? h->fit_mode == 1
                         : fit_mode == 3 ? h->fit_mode == 3
                                         : h->fit_mode != 1 && h->fit_mode != 3;
            same_fit = same(fit_tol, h->fit_tol) && modes &&
                       (fit_type != 3 || fit_cont == h->fit_cont);
        }
        same_fit = same_fit && fit_n_min == h->fit_n_min && fit_n_max == h->fit_n_max &&
                   fit_deg == h->fit_deg;
        if (!same_fit)
            change_fit(h, fit_type);
    }
    store_fit(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont);

    // 8.
    if (old && h->ext_ends != 0 && h->ext_ends != ext_ends && ext_ends != 1)
        drop_results(h);
    h->ext_ends = fit_type == 5 ? 0 : ext_ends;
    return old ? 1 : 0;
}
