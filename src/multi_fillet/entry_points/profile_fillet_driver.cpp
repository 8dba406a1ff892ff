// The profile fillet: the initialiser decides how much of a kept header
// the new inputs invalidate (side lists -> rails and placed profiles ->
// sections -> results) and rebuilds the rails and profiles aside, so a
// failure leaves the host's header as it was; the entry point then builds
// the sections, fits, and optionally aligns the ends and rebuilds from
// profiles re-sampled across the aligned fillet.
#include "multi_fillet/entry_points/profile_fillet_driver.h"

#include <cmath>

#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "multi_fillet/sections/cross_section_ring.h"
#include "multi_fillet/ends/end_alignment.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/rails/free_rail_sync.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/entry_points/msf_host_side_internal.h"
#include "multi_fillet/entry_points/msf_init_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/sections/profile_fillets.h"
#include "multi_fillet/sections/profile_fillets_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/rails/rail_frames.h"
#include "multi_fillet/common/surface_access.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::drop_results;
using msf::drop_sections;

bool near_dist(double a, double b) { return std::fabs(a - b) <= KS_tol_dist; }

using Side = msf::HostSide;
using msf::indices_valid;

void delete_ob(void *p)
{
    ks_ob *o = as_ob(p);
    if (o)
        ks_delete(&o);
}

// The member of side's ring holding obj, else the member at position pos.
as_msf_multiSrf_srf *member_for(as_msf_header *h, int side, ks_ob *obj, int pos)
{
    as_msf_multiSrf *L = h->multiSrf[side];
    if (!L || !L->head || pos < 0)
        return nullptr;
    as_msf_multiSrf_srf *m = L->head;
    for (int i = 0; i < L->count; ++i, m = m->next)
        if (m->srf == obj)
            return m;
    if (pos >= L->count)
        return nullptr;
    m = L->head;
    for (int i = 0; i < pos; ++i)
        m = m->next;
    return m;
}

// Copies of the side's rail pieces on h: 0, -1, or -10 on abort.
int add_pieces(as_msf_header *h, int side, int arclen, const Side &s)
{
    for (int i = 0; i < s.npc; ++i) {
        const int k = s.pc_index[i];
        as_msf_multiSrf_srf *m = member_for(h, side, s.srfs[k], k);
        ks_curve *c = reinterpret_cast<ks_curve *>(ks_copy(as_ob(s.pcrvs[i])));
        if (!c || !m || as_msf_add_freeRail_piece(h, side, arclen, m, c) < 0) {
            delete_ob(c);
            return -1;
        }
        if (as_msf_check_abort())
            return -10;
    }
    return 0;
}

// ------------------------------------------------------------ profiles

// The surface point of the side nearest P within tol: its distance to Q.
bool foot(as_msf_header *h, int side, const double P[3], double tol, double F[3])
{
    as_msf_multiSrf_srf *m = nullptr;
    double uv[2];
    if (as_msf_pt_to_multiSrf(h, side, P, tol, tol, 0, &m, uv) != 1 || !m)
        return false;
    return ks_eval2_0(uv[0], uv[1], m->srf, F) >= 0;
}

// A non-rational spline with the points of the rational bs whose weights
// are all equal within the distance tolerance; null otherwise.
ks_spline *plain_copy(ks_spline *bs)
{
    const double w0 = bs->node0->Pw[bs->dim];
    for (ks_cnode *c = bs->node0; c; c = c->next)
        if (!c->Pw || !near_dist(c->Pw[bs->dim], w0))
            return nullptr;
    ks_spline *p = ks_bld_bskn(bs, bs->dim, nullptr, nullptr, 0, 0, bs->form, 0.0);
    if (!p)
        return nullptr;
    ks_cnode *d = p->node0;
    for (ks_cnode *c = bs->node0; c && d; c = c->next, d = d->next)
        for (int q = 0; q < bs->dim; ++q)
            d->Pw[q] = c->Pw[q];
    return p;
}

// Prepares the copied profile curve in place: one plain 3-D spline on
// [0, 1] running from side 0 to side 1.
bool prepare_profile(as_msf_header *h, ks_curve *crv)
{
    if (!crv || crv->nbs != 1 || crv->dim != 3 || !crv->bs0)
        return false;
    ks_spline *bs = crv->bs0;
    if (bs->dim != 3 || bs->rat == -1 || !bs->node0 || !bs->noden)
        return false;
    if (bs->rat == 1) {
        ks_spline *p = plain_copy(bs);
        if (!p)
            return false;
        p->next = p->prev = p;
        crv->bs0 = crv->bs = p;
        bs->next = bs->prev = bs;
        delete_ob(bs);
        bs = p;
    }
    ks_bs_chv_ln(bs, 0.0, 1.0);
    double R0[3], R1[3], F0[3], F1[3];
    if (ks_eval1_0(0.0, as_ob(bs), R0) < 0 || ks_eval1_0(1.0, as_ob(bs), R1) < 0)
        return false;
    bool reverse;
    if (foot(h, 0, R0, h->dist_tol, F0) && foot(h, 1, R1, h->dist_tol, F1)) {
        reverse = msf::dist3(R0, F0) > msf::dist3(R0, F1);
    } else {
        if (!foot(h, 0, R1, h->dist_tol, F0) || !foot(h, 1, R0, h->dist_tol, F1))
            return false;
        reverse = msf::dist3(R1, F0) < msf::dist3(R1, F1);
    }
    if (reverse) {
        if (ks_bs_rev_dir(bs) != 0)
            return false;
        ks_bs_chv_ln(bs, 0.0, 1.0);
    }
    ks_set_box_crv(crv);
    return true;
}

// A prepared copy of the host's profiles; null when one is unusable or
// memory is refused.
ks_crvs_list *prepared_profiles(as_msf_header *h, ks_crvs_list *profiles)
{
    if (!profiles || ks_id_object(as_ob(profiles)) != KS_CRVS_LIST_ID || profiles->n < 1)
        return nullptr;
    for (ks_crvs *c = profiles->crvs0; c; c = c->next)
        if (!c->crv || ks_id_object(as_ob(c->crv)) != KS_CURVE_ID)
            return nullptr;
    ks_crvs_list *copy = reinterpret_cast<ks_crvs_list *>(ks_copy(as_ob(profiles)));
    if (!copy)
        return nullptr;
    int n = 0;
    for (ks_crvs *c = copy->crvs0; c; c = c->next, ++n)
        if (!prepare_profile(h, c->crv)) {
            delete_ob(copy);
            return nullptr;
        }
    if (n != profiles->n) {
        delete_ob(copy);
        return nullptr;
    }
    return copy;
}

// The host's profiles are those kept in the record: as many, and pairwise
// the same first splines (either way round, as placing may turn them).
bool same_profiles(ks_crvs_list *given, ks_ob *kept_ob)
{
    if (!given || !kept_ob || ks_id_object(as_ob(given)) != KS_CRVS_LIST_ID ||
        ks_id_object(kept_ob) != KS_CRVS_LIST_ID)
        return false;
    ks_crvs_list *kept = reinterpret_cast<ks_crvs_list *>(kept_ob);
    if (given->n != kept->n)
        return false;
    ks_crvs *a = given->crvs0, *b = kept->crvs0;
    for (; a && b; a = a->next, b = b->next) {
        if (!a->crv || !b->crv || !a->crv->bs0 || !b->crv->bs0)
            return false;
        if (ks_q_bs_same(a->crv->bs0, b->crv->bs0, KS_tol_dist, nullptr) == 0)
            return false;
    }
    return !a && !b;
}

// The profile degree the end conditions need.
int end_degree(int c0, int c1)
{
    if (c0 == 2 || c1 == 2)
        return 5;
    return c0 != 0 || c1 != 0 ? 3 : 1;
}

bool ends_same(const as_msf_profile_data *pd, int c0, double a0, int c1, double a1)
{
    return c0 == pd->end_cond[0] && (c0 != -1 || near_dist(a0, pd->end_angle[0])) &&
           c1 == pd->end_cond[1] && (c1 != -1 || near_dist(a1, pd->end_angle[1]));
}

// Placed profiles whose degree is below what the end conditions need
// cannot take the end corrections in their own degree, and sections made
// from them would leave the placed profiles' net: they are raised to it
// (the same curves), all of them or none.  false when memory is refused.
bool raise_placed(as_msf_profile_data *pd, int need)
{
    ks_crvs_list *l = reinterpret_cast<ks_crvs_list *>(pd->prof_crvs);
    if (!l || l->n < 1)
        return true;
    bool low = false;
    for (ks_crvs *c = l->crvs0; c; c = c->next)
        low = low || (c->crv && c->crv->bs0 && c->crv->bs0->m < need);
    if (!low)
        return true;
    ks_spline *raised[64];
    ks_spline **R = raised;
    if (l->n > 64)
        R = static_cast<ks_spline **>(ks_al_mem(sizeof(ks_spline *) * static_cast<size_t>(l->n)));
    if (!R)
        return false;
    bool ok = true;
    int i = 0;
    for (ks_crvs *c = l->crvs0; c && i < l->n; c = c->next, ++i) {
        R[i] = ok && c->crv && c->crv->bs0 ? ks_bs_copy(c->crv->bs0, nullptr, nullptr) : nullptr;
        ok = ok && R[i] && (R[i]->m >= need || ks_set_deg_bs(R[i], need) == 0);
    }
    ok = ok && i == l->n;
    i = 0;
    for (ks_crvs *c = l->crvs0; c && i < l->n; c = c->next, ++i) {
        if (ok) {
            ks_spline *old = c->crv->bs0;
            R[i]->next = R[i]->prev = R[i];
            c->crv->bs0 = c->crv->bs = R[i];
            ks_set_box_crv(c->crv);
            old->next = old->prev = old;
            delete_ob(old);
        } else if (R[i]) {
            R[i]->next = R[i]->prev = R[i];
            delete_ob(R[i]);
        }
    }
    if (R != raised) {
        void *mem = R;
        ks_dal_mem(&mem, sizeof(ks_spline *) * static_cast<size_t>(l->n));
    }
    return ok;
}

struct Fit {
    int type, mode;
    double tol;
    int n_min, n_max, deg, cont;
};

bool fit_unchanged(const as_msf_header *h, const Fit &f)
{
    if (f.type != h->fit_type)
        return false;
    if ((f.type == 1 || f.type == 5) && f.mode != h->fit_mode)
        return false;
    if ((f.type == 2 || f.type == 3) &&
        (std::fabs(f.tol - h->fit_tol) > KS_tol_mach10 || f.mode != h->fit_mode))
        return false;
    if (f.type == 3 && f.cont != h->fit_cont)
        return false;
    return f.n_min == h->fit_n_min && f.n_max == h->fit_n_max && f.deg == h->fit_deg;
}

void store_fit(as_msf_header *h, const Fit &f)
{
    msf::store_fit(h, f.type, f.mode, f.tol, f.n_min, f.n_max, f.deg, f.cont);
}

// Frees the staging header; side lists borrowed from the host's header
// are handed back first.
void drop_stage(as_msf_header **T, bool borrowed)
{
    if (!*T)
        return;
    if (borrowed)
        (*T)->multiSrf[0] = (*T)->multiSrf[1] = nullptr;
    as_msf_header_dbl(T);
}

} // namespace

extern "C" int as_msf_init_profile(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                                   ks_ob **srfs1, const int *flips1, int npc0,
                                   const int *pc_index0, ks_curve **pcrvs0, int npc1,
                                   const int *pc_index1, ks_curve **pcrvs1, int replace,
                                   double dist_tol, double angle_tol, int arclen0, int arclen1,
                                   int prof_mode, ks_crvs_list *profiles, int end_cond0,
                                   double end_angle0, int end_cond1, double end_angle1,
                                   int ext_ends, int fit_type, int fit_mode, double fit_tol,
                                   int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                                   as_msf_header **hdr)
{
    const Side S[2] = {{nsrf0, srfs0, flips0, npc0, pc_index0, pcrvs0},
                       {nsrf1, srfs1, flips1, npc1, pc_index1, pcrvs1}};
    if (!hdr || !S[0].valid() || !S[1].valid())
        return -1;
    if (!std::isfinite(dist_tol) || !std::isfinite(angle_tol) || !std::isfinite(fit_tol) ||
        !std::isfinite(end_angle0) || !std::isfinite(end_angle1))
        return -1;
    // A rail on a surface left out cannot be carried.
    if (S[0].rail_on_left_out() || S[1].rail_on_left_out())
        return -1;
    const Fit fit{fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont};

    as_msf_header *h = *hdr;
    const bool old = h != nullptr;

    // The rebuild level.
    int L = 4;
    if (!old || replace) {
        L = 1;
    } else if (!h->profile || !h->freeRail || !near_dist(dist_tol, h->dist_tol) ||
               !near_dist(angle_tol, h->angle_tol) || arclen0 != h->freeRail->arclen0 ||
               arclen1 != h->freeRail->arclen1) {
        L = 2;
    } else if (prof_mode != h->profile->prof_mode || ext_ends != h->ext_ends ||
               !same_profiles(profiles, h->profile->profiles) || !h->profile->stations ||
               !h->profile->prof_crvs) {
        L = 2;
    } else if (!h->xsections ||
               !ends_same(h->profile, end_cond0, end_angle0, end_cond1, end_angle1)) {
        L = 3;
    } else if (fit_unchanged(h, fit)) {
        return 1;
    }

    if (L <= 2) {
        // Rails and profiles are rebuilt on a staging header and moved over
        // only when all of them are made.
        const double params[2] = {0.5, 0.5};
        as_msf_header *T = as_msf_header_bld(1, dist_tol, angle_tol, 0, params, 0);
        if (!T)
            return -1;
        T->rail_kind = 3;
        T->ext_ends = ext_ends;
        const bool borrowed = L == 2;
        if (borrowed) {
            T->multiSrf[0] = h->multiSrf[0];
            T->multiSrf[1] = h->multiSrf[1];
        } else {
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < S[s].n; ++i)
                    if (S[s].flips[i] != 2 &&
                        as_msf_add_srf_to_multiSrf(T, S[s].srfs[i], s, 0, S[s].flips[i]) !=
                            S[s].flips[i]) {
                        drop_stage(&T, false);
                        return -1;
                    }
            if (as_msf_check_abort()) {
                drop_stage(&T, false);
                return -10;
            }
        }
        if (as_msf_freeRail_init(T, arclen0, arclen1, 0, nullptr, 0, 0, 0, 0) < 0) {
            drop_stage(&T, borrowed);
            return -1;
        }
        const int arclen[2] = {arclen0, arclen1};
        for (int s = 0; s < 2; ++s) {
            const int r = add_pieces(T, s, arclen[s], S[s]);
            if (r != 0) {
                drop_stage(&T, borrowed);
                return r;
            }
        }
        ks_crvs_list *copy = prepared_profiles(T, profiles);
        if (!copy) {
            drop_stage(&T, borrowed);
            return -4;
        }
        if (!as_msf_init_profileDat(T, prof_mode, as_ob(copy), end_cond0, end_angle0, end_cond1,
                                    end_angle1)) {
            delete_ob(copy);
            drop_stage(&T, borrowed);
            return -4;
        }
        const int sync = as_msf_freeRail_sync_to_profiles(T);
        if (sync != 0 || as_msf_check_abort()) {
            drop_stage(&T, borrowed);
            return sync != 0 ? -4 : -10;
        }
        if (!old) {
            store_fit(T, fit);
            *hdr = T;
            return 0;
        }
        // The host's header takes the new rails and profiles.
        if (!borrowed) {
            as_msf_multiSrf_dbl(h, 0);
            as_msf_multiSrf_dbl(h, 1);
            h->multiSrf[0] = T->multiSrf[0];
            h->multiSrf[1] = T->multiSrf[1];
        }
        T->multiSrf[0] = T->multiSrf[1] = nullptr;
        as_msf_freeRail_dbl(h);
        as_msf_profile_data_dbl(h);
        h->freeRail = T->freeRail;
        h->profile = T->profile;
        T->freeRail = nullptr;
        T->profile = nullptr;
        as_msf_header_dbl(&T);
        h->ext_ends = ext_ends;
        h->rail_kind = 3;
        h->one_rail = 1;
    }
    if (L == 3 && !raise_placed(h->profile, end_degree(end_cond0, end_cond1)))
        return -1;
    h->dist_tol = dist_tol;
    h->angle_tol = angle_tol;
    if (L <= 3)
        drop_sections(h);
    drop_results(h);
    // The sections are made under these end conditions from now on.
    h->profile->end_cond[0] = end_cond0;
    h->profile->end_angle[0] = end_angle0;
    h->profile->end_cond[1] = end_cond1;
    h->profile->end_angle[1] = end_angle1;
    if (as_msf_check_abort())
        return -10;
    store_fit(h, fit);
    return 1;
}

namespace {

// The wanted end derivative of a re-sampled profile: the normal part of D
// kept, the tangential length turned along the aligned fillet's cross
// direction Sv; Sv itself without a frame.
void wanted_end(const as_msf_rail_frame *F, const double D[3], const double Sv[3], double W[3])
{
    double s[3];
    if (!F || !ks_V_unit_eps(Sv, s, 3, KS_tol_mach10)) {
        for (int q = 0; q < 3; ++q)
            W[q] = Sv[q];
        return;
    }
    const double dn = dot(D, F->N);
    const double t[3] = {D[0] - dn * F->N[0], D[1] - dn * F->N[1], D[2] - dn * F->N[2]};
    const double len = std::sqrt(dot(t, t));
    for (int q = 0; q < 3; ++q)
        W[q] = dn * F->N[q] + len * s[q];
}

// The profile across the aligned surface A at its parameter w, made from
// the first-pass fillet's profiles at the rail parameters facing A's edge
// points.  Null when it cannot be made.
ks_spline *resampled_profile(as_msf_header *h, ks_crvs_list *rails0, ks_crvs_list *rails1,
                             ks_surface *A, double w)
{
    double d[4];
    if (ks_domain(as_ob(A), d) != 0)
        return nullptr;
    double P0[3], Su0[3], Sv0[3], P1[3], Su1[3], Sv1[3];
    if (ks_eval2_1(w, d[1], as_ob(A), P0, Su0, Sv0) < 0 ||
        ks_eval2_1(w, d[3], as_ob(A), P1, Su1, Sv1) < 0)
        return nullptr;
    double uv0[2] = {0, 0}, uv1[2] = {0, 0};
    ks_surface *on = nullptr;
    as_msf_clspt_to_filSrf_rail(0, rails0, rails1, h->filSrfs, P0, uv0, &on);
    as_msf_clspt_to_filSrf_rail(1, rails0, rails1, h->filSrfs, P1, uv1, &on);
    const double e0 = uv0[0], e1 = uv1[0];
    ks_spline *C0 = as_msf_calc_profile_at_u(h, e0, nullptr, nullptr, nullptr, nullptr);
    ks_spline *C1 = as_msf_calc_profile_at_u(h, e1, nullptr, nullptr, nullptr, nullptr);
    double E0[3], E1[3];
    bool ok = C0 && C1 && ks_eval1_0(1.0, as_ob(C0), E0) >= 0 &&
              ks_eval1_0(1.0, as_ob(C1), E1) >= 0;
    if (ok) {
        const double lin[6] = {0, 0, 0, E1[0] - E0[0], E1[1] - E0[1], E1[2] - E0[2]};
        ok = msf::add_bezier_correction(C0, 1, lin);
    }
    double Q[3], D0[3], D1[3];
    ok = ok && ks_eval1_1(0.0, as_ob(C0), Q, D0) >= 0 && ks_eval1_1(1.0, as_ob(C0), Q, D1) >= 0;
    if (ok) {
        as_msf_rail_frame F0, F1;
        const bool f0 = as_msf_get_rail_frame(h, 0, e0, &F0) != 0;
        const bool f1 = as_msf_get_rail_frame(h, 1, e1, &F1) != 0;
        double W0[3], W1[3];
        wanted_end(f0 ? &F0 : nullptr, D0, Sv0, W0);
        wanted_end(f1 ? &F1 : nullptr, D1, Sv1, W1);
        double c[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int q = 0; q < 3; ++q) {
            c[3 + q] = (W0[q] - D0[q]) / 3.0;
            c[6 + q] = -(W1[q] - D1[q]) / 3.0;
        }
        ok = msf::add_bezier_correction(C0, 3, c);
    }
    delete_ob(C1);
    if (!ok) {
        delete_ob(C0);
        return nullptr;
    }
    return C0;
}

// Profiles re-sampled at the start of every aligned surface and at the end
// of the last.  *list null when the aligned fillet has fewer than two
// surfaces; false on failure (abort: *aborted).
bool resample(as_msf_header *h, ks_srfs_list *aligned, ks_crvs_list **list, bool *aborted)
{
    *list = nullptr;
    *aborted = false;
    if (!aligned || aligned->n < 2)
        return true;
    ks_crvs_list *rails0 = as_msf_get_filSrf_rail(0, h->filSrfs);
    ks_crvs_list *rails1 = as_msf_get_filSrf_rail(1, h->filSrfs);
    bool ok = rails0 && rails1;
    for (ks_srfs *c = aligned->srfs0; ok && c; c = c->next) {
        double d[4];
        ok = c->srf && ks_domain(as_ob(c->srf), d) == 0;
        for (int end = 0; ok && end < (c->next ? 1 : 2); ++end) {
            ks_spline *R = resampled_profile(h, rails0, rails1, c->srf, end ? d[2] : d[0]);
            ks_curve *crv = R ? ks_crv_bs(R) : nullptr;
            if (!crv) {
                delete_ob(R);
                ok = false;
                break;
            }
            if (!*list) {
                *list = ks_bld_crvl(crv);
                ok = *list != nullptr;
            } else {
                const int n = (*list)->n;
                ks_crvl_app_crv(*list, crv);
                ok = (*list)->n == n + 1;
            }
            if (!ok)
                delete_ob(crv);
            if (ok && as_msf_check_abort()) {
                *aborted = true;
                ok = false;
            }
        }
    }
    delete_ob(rails0);
    delete_ob(rails1);
    if (!ok) {
        delete_ob(*list);
        *list = nullptr;
    }
    return ok;
}

} // namespace

extern "C" int as_msf_profile(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                              ks_ob **srfs1, const int *flips1, int npc0, const int *pc_index0,
                              ks_curve **pcrvs0, int npc1, const int *pc_index1,
                              ks_curve **pcrvs1, int replace, double dist_tol, double angle_tol,
                              int arclen0, int arclen1, int align_ends, int prof_mode,
                              ks_crvs_list *profiles, int end_cond0, double end_angle0,
                              int end_cond1, double end_angle1, int ext_ends, int fit_type,
                              int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                              int fit_deg, int fit_cont, as_msf_header **hdr)
{
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    // One pass: initialise, build the sections, fit.  0 or 1 as the fit
    // answered, else the failure code.
    auto pass = [&](ks_crvs_list *profs, int type, int mode) -> int {
        const int r = as_msf_init_profile(
            nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, npc0, pc_index0, pcrvs0, npc1, pc_index1,
            pcrvs1, replace, dist_tol, angle_tol, arclen0, arclen1, prof_mode, profs, end_cond0,
            end_angle0, end_cond1, end_angle1, ext_ends, fit_type, fit_mode, fit_tol, fit_n_min,
            fit_n_max, fit_deg, fit_cont, hdr);
        if (r < 0 || !*hdr || as_msf_check_abort()) {
            as_msf_header_dbl(hdr);
            return r == -1 || r == -4 ? r : -10;
        }
        as_msf_header *h = *hdr;
        const int xs = as_msf_construct_all_xses(h, 40, 10);
        if (xs != 0 || as_msf_check_abort()) {
            drop_sections(h);
            return xs == 0 ? -10 : -2;
        }
        int limit = 0;
        const int F = as_msf_fit_srf(h, type, mode, fit_tol, fit_n_min, fit_n_max, fit_deg, 1,
                                     fit_cont, &limit);
        if (F == -1 || as_msf_check_abort()) {
            drop_results(h);
            return F != -1 ? -10 : (fit_type == 5 ? -7 : -3);
        }
        return F != 0 ? 1 : 0;
    };

    if (!align_ends)
        return pass(profiles, fit_type, fit_mode);
    const int F = pass(profiles, 3, 2);
    if (F < 0)
        return F;
    as_msf_header *h = *hdr;

    // Ends aligned, then profiles re-sampled across the aligned fillet.
    const int req[3] = {0, 1, 0};
    ks_srfs_list *aligned = nullptr;
    const int a = as_msf_eAlign(h, req, fit_deg, fit_cont, &aligned);
    if (a < 0 || as_msf_check_abort()) {
        delete_ob(aligned);
        drop_sections(h);
        return a >= 0 ? -10 : -5;
    }
    ks_crvs_list *resampled = nullptr;
    bool aborted = false;
    const bool made = resample(h, aligned, &resampled, &aborted);
    delete_ob(aligned);
    if (aborted) {
        drop_sections(h);
        return -10;
    }
    if (!made) {
        // Without the re-sampled profiles the rebuild could not follow the
        // aligned ends.
        drop_sections(h);
        return -5;
    }
    // The rails are rebuilt with the new profiles.
    as_msf_freeRail_dbl(h);
    const int r = pass(resampled ? resampled : profiles, fit_type, fit_mode);
    delete_ob(resampled);
    return r < 0 ? r : 1;
}
