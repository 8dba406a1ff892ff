// The free-rail fillet and its initialiser: the host's two rails become
// the header's free rails (synchronised to one parameter), then the
// cross-sections and the fit run on what the initialiser left to rebuild.
#include "multi_fillet/entry_points/free_rail_fillet.h"

#include <cmath>

#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/rails/free_rail_sync.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/entry_points/msf_host_side_internal.h"
#include "multi_fillet/entry_points/msf_init_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"

namespace {

using msf::as_ob;
using msf::drop_results;
using msf::drop_sections;

bool same(double a, double b) { return std::fabs(a - b) <= KS_tol_mach10; }

// The free rails go with everything built along them.
void drop_rails(as_msf_header *h)
{
    as_msf_freeRail_dbl(h);
    drop_sections(h);
}

using Side = msf::HostSide;
using msf::indices_valid;

// Adds the surfaces not flagged 2 (not owned); false when memory is refused.
bool fill_side(as_msf_header *h, int side, const Side &s)
{
    for (int i = 0; i < s.n; ++i)
        if (s.flips[i] != 2 &&
            as_msf_add_srf_to_multiSrf(h, s.srfs[i], side, 0, s.flips[i]) != s.flips[i])
            return false;
    return true;
}

// The member of side's ring holding obj, else the member at position pos;
// null when the ring lacks obj and the host left it out (a rail there
// would be carried by another surface).
as_msf_multiSrf_srf *member_for(as_msf_header *h, int side, ks_ob *obj, int pos, int flag)
{
    as_msf_multiSrf *L = h->multiSrf[side];
    if (!L || !L->head)
        return nullptr;
    as_msf_multiSrf_srf *m = L->head;
    for (int i = 0; i < L->count; ++i, m = m->next)
        if (m->srf == obj)
            return m;
    if (flag == 2)
        return nullptr;
    m = L->head;
    for (int i = 0; i < pos; ++i)
        m = m->next;
    return m;
}

// Adds copies of the side's rail pieces: 0, -1 when memory is refused or a
// piece is not taken, -10 on abort.
int add_pieces(as_msf_header *h, int side, int arclen, const Side &s)
{
    for (int i = 0; i < s.npc; ++i) {
        const int k = s.pc_index[i];
        as_msf_multiSrf_srf *m = member_for(h, side, s.srfs[k], k, s.flips[k]);
        ks_curve *c = reinterpret_cast<ks_curve *>(ks_copy(as_ob(s.pcrvs[i])));
        if (!c || !m || as_msf_add_freeRail_piece(h, side, arclen, m, c) < 0) {
            ks_ob *o = as_ob(c);
            if (o)
                ks_delete(&o);
            return -1;
        }
        if (as_msf_check_abort())
            return -10;
    }
    return 0;
}

// The side code of one rail under the host's rule.
int side_code(as_msf_header *h, int side, int type, int given, int alt)
{
    if (type == 2) {
        if (as_msf_freeRail_collinear(h, side) != 1)
            type = alt == 2 ? 3 : alt; // an alternative 2 takes the rail as along lines
        else
            type = 3;
    }
    if (type == 1)
        return given != 0 ? given : as_msf_freeRail_side(h, side);
    if (type == 3) {
        const int code = given != 0 ? given : as_msf_freeRail_side(h, side);
        return code == 0 ? 0 : code + 2;
    }
    return 0;
}

} // namespace

extern "C" int as_msf_init_ff(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                              ks_ob **srfs1, const int *flips1, int npc0, const int *pc_index0,
                              ks_curve **pcrvs0, int npc1, const int *pc_index1,
                              ks_curve **pcrvs1, int replace, double dist_tol, double angle_tol,
                              int ext_ends, int arclen0, int arclen1, int lead_side,
                              int close_mode, int match_ends, int end_close_mode,
                              int rail_type0, int side0, int rail_type0_alt, int rail_type1,
                              int side1, int rail_type1_alt, int xsect_type,
                              const double xsect_params[2], int xsect_variant, int fit_type,
                              int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                              int fit_deg, int fit_cont, as_msf_header **hdr)
{
    const Side S[2] = {{nsrf0, srfs0, flips0, npc0, pc_index0, pcrvs0},
                       {nsrf1, srfs1, flips1, npc1, pc_index1, pcrvs1}};
    if (!hdr || !S[0].valid() || !S[1].valid())
        return -1;
    if (!std::isfinite(dist_tol) || !std::isfinite(angle_tol) || !std::isfinite(fit_tol) ||
        (xsect_params && (!std::isfinite(xsect_params[0]) || !std::isfinite(xsect_params[1]))))
        return -1;
    const double zero_params[2] = {0, 0};
    const double *params = xsect_params ? xsect_params : zero_params;

    as_msf_header *h = *hdr;
    const bool old = h != nullptr;
    // Checked before anything is built: a side about to be (re)filled must
    // not carry a rail on a surface it leaves out.
    for (int s = 0; s < 2; ++s)
        if ((!old || replace || !h->multiSrf[s]) && S[s].rail_on_left_out())
            return -1;

    // 1, 2.
    bool fit_tol_changed = false;
    if (!old) {
        h = as_msf_header_bld(1, dist_tol, angle_tol, xsect_type, params, xsect_variant);
        if (!h)
            return -1;
        h->rail_kind = 0;
        *hdr = h;
    } else {
        fit_tol_changed = !same(fit_tol, h->fit_tol);
    }
    h->fit_tol = fit_tol;

    // 3, 4. The side lists; a side left half filled would be reused as it
    // is by the next call, so refused memory frees the header.
    if (old && replace) {
        as_msf_multiSrf_dbl(h, 0);
        as_msf_multiSrf_dbl(h, 1);
        drop_rails(h);
    }
    for (int s = 0; s < 2; ++s)
        if (!h->multiSrf[s] && !fill_side(h, s, S[s])) {
            as_msf_header_dbl(hdr);
            return -1;
        }

    // 5. Tolerances carry the rails.
    if (old && (!same(dist_tol, h->dist_tol) || !same(angle_tol, h->angle_tol)))
        drop_rails(h);
    h->dist_tol = dist_tol;
    h->angle_tol = angle_tol;

    // 6. The end mode carries the rails.
    if (old && ext_ends != h->ext_ends)
        drop_rails(h);
    h->ext_ends = fit_type == 5 ? 0 : ext_ends;

    // 7. The rail settings carry the rails; a rail re-cut at its ends is
    // rebuilt from the host's curves.
    if (old && h->freeRail) {
        const as_msf_freeRail_data *F = h->freeRail;
        if (F->arclen0 != arclen0 || F->arclen1 != arclen1 || F->lead_side != lead_side ||
            F->close_mode != close_mode || F->match_ends != match_ends ||
            F->end_close_mode != end_close_mode || F->align_law0 || F->align_law1)
            drop_rails(h);
    } else if (old) {
        drop_sections(h);
    }

    // 8. The free rails from the host's curves, on one parameter.
    if (!h->freeRail) {
        if (as_msf_freeRail_init(h, arclen0, arclen1, 0, nullptr, lead_side, close_mode,
                                 match_ends, end_close_mode) < 0) {
            as_msf_header_dbl(hdr);
            return -1;
        }
        const int arclen[2] = {arclen0, arclen1};
        for (int s = 0; s < 2; ++s) {
            const int r = add_pieces(h, s, arclen[s], S[s]);
            if (r == -10) {
                // Half-built rails would be taken as they are next time.
                drop_rails(h);
                return -10;
            }
            if (r != 0) {
                as_msf_header_dbl(hdr);
                return -1;
            }
        }
        as_msf_freeRail_sync(h);
        if (as_msf_check_abort()) {
            drop_rails(h);
            return -10;
        }
    }

    // 9, 10. Side codes and section shape.
    const int code0 = side_code(h, 0, rail_type0, side0, rail_type0_alt);
    const int code1 = side_code(h, 1, rail_type1, side1, rail_type1_alt);
    const bool shape_kept =
        old && code0 == h->freeRail->side0 && code1 == h->freeRail->side1 &&
        as_msf_xsectType_compat(xsect_type, h->xsect_type, params, h->xsect_params,
                                xsect_variant, h->xsect_variant);
    h->freeRail->side0 = code0;
    h->freeRail->side1 = code1;
    h->xsect_type = xsect_type;
    h->xsect_params[0] = params[0];
    h->xsect_params[1] = params[1];
    h->xsect_variant = xsect_variant;
    if (!shape_kept) {
        // Sections whose shape the recomputation did not reach are never
        // fitted: they go with the results.
        const int n = as_msf_xse_Bez_coeffs_all(h);
        if (h->xsections && n < h->xsections->count)
            as_msf_xsections_dbl(h);
        drop_results(h);
    }

    // 11. Fitting settings carry the results (and the sections when the
    // preview type 5 is switched on or off).
    if (old) {
        if (fit_type != h->fit_type) {
            if (fit_type == 5 || h->fit_type == 5)
                as_msf_xsections_dbl(h);
            drop_results(h);
        } else {
            bool keep = fit_n_min == h->fit_n_min && fit_n_max == h->fit_n_max &&
                        fit_deg == h->fit_deg;
            if (fit_type == 1 || fit_type == 5)
                keep = keep && fit_mode == h->fit_mode;
            if (fit_type == 2 || fit_type == 3)
                keep = keep && !fit_tol_changed && fit_mode == h->fit_mode;
            if (fit_type == 3)
                keep = keep && fit_cont == h->fit_cont;
            if (!keep)
                drop_results(h);
        }
    }
    h->fit_type = fit_type;
    h->fit_mode = fit_mode;
    h->fit_n_min = fit_n_min;
    h->fit_n_max = fit_n_max;
    h->fit_deg = fit_deg;
    h->fit_cont = fit_cont;
    return old ? 1 : 0;
}

extern "C" int as_msf_ff(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                         const int *flips1, int npc0, const int *pc_index0, ks_curve **pcrvs0,
                         int npc1, const int *pc_index1, ks_curve **pcrvs1, int replace,
                         double dist_tol, double angle_tol, int ext_ends, int arclen0,
                         int arclen1, int lead_side, int close_mode, int, int end_close_mode,
                         int rail_type0, int side0, int rail_type0_alt, int rail_type1,
                         int side1, int rail_type1_alt, int xsect_type,
                         const double xsect_params[2], int xsect_variant, int fit_type,
                         int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                         int fit_deg, int fit_cont, as_msf_header **hdr)
{
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    const int r = as_msf_init_ff(
        nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, npc0, pc_index0, pcrvs0, npc1, pc_index1,
        pcrvs1, replace, dist_tol, angle_tol, ext_ends, arclen0, arclen1, lead_side, close_mode,
        ext_ends != 1, end_close_mode, rail_type0, side0, rail_type0_alt, rail_type1, side1,
        rail_type1_alt, xsect_type, xsect_params, xsect_variant, fit_type, fit_mode, fit_tol,
        fit_n_min, fit_n_max, fit_deg, fit_cont, hdr);
    if (r < 0 || !*hdr || as_msf_check_abort()) {
        const bool abort = r == -10 || (r >= 0 && *hdr);
        if (*hdr)
            as_msf_header_dbl(hdr);
        return abort ? -10 : -1;
    }
    as_msf_header *h = *hdr;
    const int xs = as_msf_construct_all_xses(h, 40, 10);
    if (xs != 0 || as_msf_check_abort()) {
        drop_sections(h);
        return xs == 0 ? -10 : -2;
    }
    int limit = 0;
    const int F = as_msf_fit_srf(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg,
                                 1, fit_cont, &limit);
    if (F == -1 || as_msf_check_abort()) {
        drop_results(h);
        return F != -1 ? -10 : (fit_type == 5 ? -7 : -3);
    }
    if (F == 0)
        return 0;
    if (limit && as_msf_get_max_filSrf_nu_count(h->filSrfs) >= fit_n_max)
        return 2;
    return 1;
}
