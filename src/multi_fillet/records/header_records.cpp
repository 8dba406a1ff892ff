// The multi-surface fillet header, its per-family records and the
// end-alignment record: builders and destructors.
#include "multi_fillet/records/msf_records.h"

#include "multi_fillet/records/msf_alloc_internal.h"
#include "object/model/generic.h"

namespace {

// Takes void * so that fields of types only forward-declared here, such as ks_spline or
// ks_srfs_list, pass without a cast. ks_delete gets the address of the local copy, so the caller's
// field keeps its old value: the caller must null it or free the record holding it. Null is
// skipped.
void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    if (o)
        ks_delete(&o);
}

} // namespace

// new_record zeroes the block, so only the fields whose starting value is not 0 or null, or comes
// from an argument, are set here.
extern "C" as_msf_header *as_msf_header_bld(int one_rail, double dist_tol, double angle_tol,
                                            int xsect_type, const double xsect_params[2],
                                            int xsect_variant)
{
    as_msf_header *h = msf::new_record<as_msf_header>();
    if (!h)
        return nullptr;
    h->dist_tol = dist_tol;
    h->angle_tol = angle_tol;
    h->one_rail = one_rail;
    h->r_const = -1.0;
    h->radius = -1.0;
    h->xsect_type = xsect_type;
    // With null xsect_params both values stay 0 from the zeroed block.
    if (xsect_params) {
        h->xsect_params[0] = xsect_params[0];
        h->xsect_params[1] = xsect_params[1];
    }
    h->xsect_variant = xsect_variant;
    h->fit_tol = dist_tol;
    h->fit_n_min = 10;
    h->fit_n_max = 100;
    h->fit_deg = 3;
    h->fit_cont = 1;
    // A measured deviation can be 0, so -1 is what marks a maximum as not yet set.
    for (int k = 0; k < 2; ++k) {
        h->max_dist_err[k] = -1.0;
        h->max_angle_err[k] = -1.0;
        h->max_curv_err[k] = -1.0;
    }
    return h;
}

extern "C" void as_msf_header_dbl(as_msf_header **hdr)
{
    if (!hdr || !*hdr)
        return;
    as_msf_header *h = *hdr;
    // Once the side members are freed, the srf, srf0 and srf1 pointers in the rails and sections
    // dangle; the destructors that follow must not read through them.
    as_msf_multiSrf_dbl(h, 0);
    as_msf_multiSrf_dbl(h, 1);
    delete_ob(h->r_law);
    h->r_law = nullptr;
    as_msf_cenRail_dbl(h);
    as_msf_freeRail_dbl(h);
    as_msf_xsections_dbl(h);
    delete_ob(h->filSrfs);
    h->filSrfs = nullptr;
    delete_ob(h->filMesh);
    h->filMesh = nullptr;
    // Each of these returns at once when its record is null, so all three are called whatever
    // rail_kind says.
    as_msf_tube_data_dbl(h);
    as_msf_railWall_data_dbl(h);
    as_msf_profile_data_dbl(h);
    msf::free_record(hdr);
}

extern "C" void as_msf_tube_data_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->tube)
        return;
    delete_ob(hdr->tube->arc);
    msf::free_record(&hdr->tube);
}

extern "C" void as_msf_railWall_data_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->railWall)
        return;
    delete_ob(hdr->railWall->law);
    msf::free_record(&hdr->railWall);
}

// On a null return profiles has not been taken over and stays the caller's. The fields not set
// below (closed, stations, prof_crvs, blend_law) start as 0 or null.
extern "C" as_msf_profile_data *as_msf_init_profileDat(as_msf_header *hdr, int prof_mode,
                                                       ks_ob *profiles, int end_cond0,
                                                       double end_angle0, int end_cond1,
                                                       double end_angle1)
{
    if (!hdr)
        return nullptr;
    as_msf_profile_data *p = msf::new_record<as_msf_profile_data>();
    if (!p)
        return nullptr;
    p->prof_mode = prof_mode;
    p->profiles = profiles;
    p->end_cond[0] = end_cond0;
    p->end_cond[1] = end_cond1;
    p->end_angle[0] = end_angle0;
    p->end_angle[1] = end_angle1;
    hdr->profile = p;
    return p;
}

extern "C" void as_msf_profile_data_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->profile)
        return;
    as_msf_profile_data *p = hdr->profile;
    delete_ob(p->profiles);
    delete_ob(p->prof_crvs);
    delete_ob(p->stations);
    delete_ob(p->blend_law);
    msf::free_record(&hdr->profile);
}

extern "C" as_msf_align_data *as_msf_bld_align_data(void *, void *, void *)
{
    as_msf_align_data *a = msf::new_record<as_msf_align_data>();
    if (!a)
        return nullptr;
    a->u_range[0] = a->u_range[1] = -1.0;
    a->u_start[0] = a->u_start[1] = -1.0;
    a->u_end[0] = a->u_end[1] = -1.0;
    for (int k = 0; k < 4; ++k) {
        a->idx[k] = -1;
        a->val[k] = -1.0;
    }
    return a;
}

extern "C" void as_msf_dbl_align_data(as_msf_align_data **a)
{
    if (!a || !*a)
        return;
    // Empty slots are skipped, so a partly filled record can be freed too.
    for (int k = 0; k < 5; ++k)
        delete_ob((*a)->obj[k]);
    msf::free_record(a);
}
