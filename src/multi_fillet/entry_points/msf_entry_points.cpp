// The four entry points of the multi-surface fillets: each initialises the
// host's header and then runs the stages that the initialiser left to
// rebuild (rail, cross-sections, fit, end extension), reusing the rest.
#include "multi_fillet/entry_points/msf_entry_points.h"

#include <cmath>

#include "multi_fillet/rails/centre_rail.h"
#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/fitting/rolling_ball_deviation.h"
#include "multi_fillet/entry_points/msf_init_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "multi_fillet/tubes/tube_surface_fit.h"
#include "core/tolerance.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"

namespace {

using msf::as_ob;
using msf::drop_results;
using msf::drop_sections;

// The test against this limit is strict: an end at exactly 60 degrees is still extended.
constexpr double kSteepEnd = 1.0471975511965976; // pi / 3

// The header's distance tolerance set to a narrower one for the fit, and
// back however the fit ends (the initialiser compares the stored one).
struct FitTolerance {
    as_msf_header *h;
    double saved;
    // Only ever narrows. With a stored tolerance of 0.01 and sections 0.004 off the ball, the fit
    // sees 0.006; sections that are not ball arcs pass an arc_off of 0, which leaves the tolerance
    // as it is.
    FitTolerance(as_msf_header *hdr, double tol) : h(hdr), saved(hdr->dist_tol)
    {
        if (tol < h->dist_tol)
            h->dist_tol = tol;
    }
    ~FitTolerance() { h->dist_tol = saved; }
    // A copy would write the saved tolerance back a second time, possibly over a value set since.
    FitTolerance(const FitTolerance &) = delete;
    FitTolerance &operator=(const FitTolerance &) = delete;
};

// The rail, sections, fit and extension stages of the two-sided fillets.
int two_sided_stages(as_msf_header **hdr, int prev_ext, int ext_type, double ext_dist,
                     int fit_type, int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                     int fit_deg, int fit_cont, double dist_tol, double angle_tol)
{
    // Results: 0 everything reused, 1 something rebuilt, 2 rebuilt with a piece at the span limit;
    // -1 rail, -2 sections, -3 fit or ball check, -7 fit of type 5, -4 extension, -10 abort. A
    // failing stage drops its own product and keeps the stages before it, so that the next call on
    // the same header can go on from there.
    as_msf_header *h = *hdr;
    const int pieces = as_msf_cenRail_bld(h);
    if (pieces <= 0 || as_msf_check_abort()) {
        // A rail that failed outranks a pending abort: -10 is returned only when pieces were
        // built. The later stages order the two in the same way.
        const bool abort = pieces > 0;
        as_msf_cenRail_dbl(h);
        drop_sections(h);
        return abort ? -10 : -1;
    }
    const int xs = as_msf_construct_all_xses(h, 40, 10);
    if (xs != 0 || as_msf_check_abort()) {
        drop_sections(h);
        return xs == 0 ? -10 : -2;
    }
    // Circular sections are arcs of the rolling ball: a section whose form
    // cannot hold its arc within the distance tolerance (one cubic across
    // a wide arc) makes no fillet.
    const bool ball = msf::rolls_ball(h);
    const double arc_off = ball ? msf::sections_off_ball(h) : 0.0;
    // Written as a negated <= so that a deviation that is not a number is refused as well.
    if (ball && !(arc_off <= dist_tol)) {
        drop_sections(h);
        return -2;
    }
    // The fit holds the sections' edges within its distance tolerance, and
    // the fitted surface then lies that far from the sections, which lie up
    // to arc_off from the ball themselves (a cubic is no arc): the fit gets
    // what the arcs leave of the tolerance, so that the fillet keeps within
    // dist_tol of the ball.
    int limit1 = 0, limit2 = 0;
    int F;
    {
        // The inner block ends the narrowing right after the fit: the checks and the extension
        // below run with the stored tolerance back in place.
        FitTolerance narrowed(h, dist_tol - arc_off);
        F = as_msf_fit_srf(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, 1,
                           fit_cont, &limit1);
    }
    if (F == -1 || as_msf_check_abort()) {
        drop_results(h);
        return F != -1 ? -10 : (fit_type == 5 ? -7 : -3);
    }
    // The fitted surfaces follow the ball between the sections too,
    // measured on the side surfaces themselves and whatever parameters the
    // fit gave the rail.  A varying radius keeps the measure at the
    // sections' own balls.
    if (ball && F == 1 && h->filSrfs && fit_type != 5 && ks::fillet_answer_check_on()) {
        // Reached only after a new fit (F is 1); reused surfaces are not measured again, and fit
        // type 5 is left out.
        const bool constant = msf::constant_ball(h);
        const double off = constant ? msf::fillet_off_rolling_balls(h, dist_tol)
                                    : msf::fit_off_ball(h);
        // A constant radius is held to dist_tol alone, a varying one to the wider of the two
        // tolerances. With dist_tol 0.001 and fit_tol 0.01 the limits are 0.001 and 0.01. The
        // negated test again refuses a value that is not a number.
        if (!(off <= (constant ? dist_tol : std::fmax(dist_tol, fit_tol)))) {
            drop_results(h);
            return -3;
        }
    }
    // After a new fit the previous extension mode is passed as 0, because it described surfaces
    // that are gone; only reused surfaces go in with the mode they had before this call.
    const int E = as_msf_extend_and_refit(h, F != 0 ? 0 : prev_ext, 0, ext_type, ext_dist,
                                          fit_deg, dist_tol, angle_tol, fit_type, fit_mode,
                                          fit_tol, fit_n_min, fit_n_max, &limit2);
    if (E == -1 || as_msf_check_abort()) {
        drop_results(h);
        return E != -1 ? -10 : -4;
    }
    // Reuse is reported only when neither the fit nor the extension did anything; a changed
    // extension over a reused fit still returns 1 or 2.
    if (E == 0 && F == 0)
        return 0;
    // Both signs are needed: a limit flag from the fit or the refit, and a surface whose span
    // count has really reached fit_n_max.
    if ((limit1 || limit2) && as_msf_get_max_filSrf_nu_count(h->filSrfs) >= fit_n_max)
        return 2;
    return 1;
}

// The fitted surface whose u domain holds u (the first before the first
// domain, the last after the last), or null.
ks_surface *surface_at(const ks_srfs_list *L, double u)
{
    // Takes the first match in list order. For surfaces on 0..1 and 1..2, u = 1 gives the earlier
    // one, u = -5 the first and u = 7 the last. Cells without a surface are passed over, and a
    // domain that cannot be read ends the search with null.
    if (!L)
        return nullptr;
    ks_surface *last = nullptr;
    bool first = true;
    for (const ks_srfs *c = L->srfs0; c; c = c->next) {
        if (!c->srf)
            continue;
        double d[4]; // u0, v0, u1, v1
        if (ks_domain(as_ob(c->srf), d) != 0)
            return nullptr;
        if (first && u < d[0] - KS_tol_knot)
            return c->srf;
        first = false;
        if (u >= d[0] - KS_tol_knot && u <= d[2] + KS_tol_knot)
            return c->srf;
        last = c->srf;
    }
    return last;
}

} // namespace

// Fillet along a computed centre rail: initialise, then run the shared stages with the fixed
// extension type 1 and distance 0.
extern "C" int as_msf(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                      const int *flips1, int replace, double dist_tol, double angle_tol,
                      double radius, ks_spline *r_law, int r_mode, double r_const,
                      int xsect_type, const double xsect_params[2], int xsect_variant,
                      int fit_type, int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                      int fit_deg, int fit_cont, int ext_ends, as_msf_header **hdr)
{
    // An abort left over from an earlier call would otherwise stop this one at its first check.
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    // Must be read before the initialiser, which is handed the new ext_ends for the same header. A
    // header not yet built counts as mode 0.
    const int prev_ext = *hdr ? (*hdr)->ext_ends : 0;
    // A refused or unusable input leaves no header to build on.
    if (as_msf_init(nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, replace, dist_tol, angle_tol,
                    radius, r_law, r_mode, r_const, xsect_type, xsect_params, xsect_variant,
                    fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont,
                    ext_ends, hdr) < 0 ||
        !*hdr)
        return -1;
    if (as_msf_check_abort()) {
        as_msf_header_dbl(hdr);
        return -10;
    }
    return two_sided_stages(hdr, prev_ext, 1, 0.0, fit_type, fit_mode, fit_tol, fit_n_min,
                            fit_n_max, fit_deg, fit_cont, dist_tol, angle_tol);
}

// Differs from as_msf in its initialiser, which also takes the edge curves with their surface
// indices, and in letting the host choose the extension type and distance.
extern "C" int as_msf_round_edge(
    int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1, const int *flips1,
    int n_crv, ks_curve **crvs, const int *idx0, const void *unused0, const int *idx1,
    int unused1, int replace, double dist_tol, double angle_tol, double radius,
    ks_spline *r_law, int r_mode, double r_const, int xsect_type, const double xsect_params[2],
    int xsect_variant, int fit_type, int fit_mode, double fit_tol, int fit_n_min,
    int fit_n_max, int fit_deg, int fit_cont, int ext_ends, int ext_type, double ext_dist,
    as_msf_header **hdr)
{
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    const int prev_ext = *hdr ? (*hdr)->ext_ends : 0;
    if (as_msf_init_round_edge(nsrf0, srfs0, flips0, nsrf1, srfs1, flips1, n_crv, crvs, idx0,
                               unused0, idx1, unused1, replace, dist_tol, angle_tol, radius,
                               r_law, r_mode, r_const, xsect_type, xsect_params, xsect_variant,
                               fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg,
                               fit_cont, ext_ends, ext_type, ext_dist, hdr) < 0 ||
        !*hdr)
        return -1;
    if (as_msf_check_abort()) {
        as_msf_header_dbl(hdr);
        return -10;
    }
    // The round edge goes on only if the initialiser left a centre rail on the header. The header
    // itself stays with the host here.
    if (!(*hdr)->cenRail)
        return -1;
    return two_sided_stages(hdr, prev_ext, ext_type, ext_dist, fit_type, fit_mode, fit_tol,
                            fit_n_min, fit_n_max, fit_deg, fit_cont, dist_tol, angle_tol);
}

// One-rail fillet with a tube section. The tube data must be up to date before the sections are
// built, and the sections before the fit. Each stage has its own code: -8 bump or groove, -2 tube
// data, -3 sections, -4 fit (-7 for type 5), -5 extension.
extern "C" int as_msf_tube(int n, ks_ob **srfs, const int *flips, int npc, const int *pc_index,
                           ks_curve **pcrvs, int replace, double dist_tol, double angle_tol,
                           int arclen, int bump_mode, double dir_c, double dir_s, int arc_deg,
                           int arc_spans, double ang_start, double ang_end, int cap_flag0,
                           int cap_flag1, double cap_value0, double cap_value1, double radius,
                           ks_spline *r_law, int fit_type, int fit_mode, double fit_tol,
                           int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                           int ext_ends, as_msf_header **hdr)
{
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    const int prev_ext = *hdr ? (*hdr)->ext_ends : 0;
    const int init = as_msf_init_1rail(1, n, srfs, flips, npc, pc_index, pcrvs, replace,
                                       dist_tol, angle_tol, arclen, radius, r_law, fit_type,
                                       fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg,
                                       fit_cont, ext_ends, hdr);
    if (init < 0 || !*hdr || as_msf_check_abort()) {
        as_msf_header_dbl(hdr);
        return init == -1 || !*hdr ? -1 : -10;
    }
    as_msf_header *h = *hdr;
    // The two angles go in by address, so as_msf_update_tube_data below works with whatever values
    // this call leaves in them; the order of the two calls matters.
    const int bg = as_msf_tube_bump_groove(h, bump_mode, dir_c, dir_s, &ang_start, &ang_end);
    if (bg < 0 || as_msf_check_abort()) {
        as_msf_tube_data_dbl(h);
        drop_sections(h);
        return bg < 0 ? -8 : -10;
    }
    const int td = as_msf_update_tube_data(h, dir_c, dir_s, arc_deg, arc_spans, ang_start,
                                           ang_end, cap_flag0, cap_flag1, cap_value0,
                                           cap_value1);
    // Refused memory (-1) leaves no usable arc either.
    if (td != 1 || as_msf_check_abort()) {
        as_msf_tube_data_dbl(h);
        drop_sections(h);
        return td == 1 ? -10 : -2;
    }
    const int xs = as_msf_construct_all_xses(h, 40, 10);
    if (xs != 0 || as_msf_check_abort()) {
        drop_sections(h);
        return xs == 0 ? -10 : -3;
    }
    int flag = 0;
    const int F =
        as_msf_fit_tube(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont,
                        &flag);
    if (F == -1 || as_msf_check_abort()) {
        drop_results(h);
        return F != -1 ? -10 : (fit_type == 5 ? -7 : -4);
    }
    // A steep end is not extended: the other end's mode, or none.
    const int kept = h->ext_ends;
    // Mode 1 extends both ends, 2 only end 0, 3 only end 1. The loop rereads the mode it changes:
    // starting from 1, a steep end 0 gives 3, and a steep end 1 then gives 0.
    if (h->tube && h->tube->u_axis < -1.0) {
        for (int i = 0; i < 2; ++i) {
            if (!(h->ext_ends == 1 || h->ext_ends == i + 2))
                continue;
            if (as_msf_tube_end_angle(h, i) > kSteepEnd)
                h->ext_ends = h->ext_ends == 1 ? (i == 0 ? 3 : 2) : 0;
        }
    }
    const int E = as_msf_extend_and_refit(h, F != 0 ? 0 : prev_ext, 0, 1, 0.0, fit_deg, dist_tol,
                                          angle_tol, fit_type, fit_mode, fit_tol, fit_n_min,
                                          fit_n_max, &flag);
    // Restored before the result is looked at, so that failures also leave the header with its own
    // mode, which the next call reads as prev_ext.
    h->ext_ends = kept;
    if (E == -1 || as_msf_check_abort()) {
        drop_results(h);
        return E != -1 ? -10 : -5;
    }
    // The span limit flag is not evaluated for tubes, so there is no result 2 here.
    return E == 0 && F == 0 ? 0 : 1;
}

// Largest angle in radians, over 21 points across the tube's end, between the surface's u
// direction and the rail's tangent. Gives 0 for a header that is no tube, and pi where something
// cannot be evaluated, which as_msf_tube treats as steep and therefore does not extend.
extern "C" double as_msf_tube_end_angle(as_msf_header *hdr, int end)
{
    if (!hdr || hdr->one_rail != 1 || hdr->rail_kind != 1)
        return 0.0;
    if (!hdr->freeRail)
        return M_PI;
    const double u = end == 0 ? hdr->freeRail->u0 : hdr->freeRail->u1;
    double P[3], T[3] = {0, 0, 0};
    as_msf_eval_freeRail(hdr, u, 0, P, T);
    if (!(msf::dot(T, T) > 0.0)) // no rail piece there
        return M_PI;
    // Minus infinity lies before any domain, so this yields the first surface in the list; its v
    // range is used for the sampling even when S is a later surface.
    ks_surface *first = surface_at(hdr->filSrfs, -HUGE_VAL);
    ks_surface *S = surface_at(hdr->filSrfs, u);
    double d[4]; // u0, v0, u1, v1
    if (!first || !S || ks_domain(as_ob(first), d) != 0)
        return M_PI;
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i) {
        const double s = i / 20.0;
        const double v = (1.0 - s) * d[1] + s * d[3];
        double Q[3], Su[3], Sv[3];
        if (ks_eval2_1(u, v, as_ob(S), Q, Su, Sv) < 0)
            return M_PI;
        // A vanishing u derivative has no direction to compare, hence the answer pi.
        const double len = std::sqrt(msf::dot(Su, Su));
        if (!(len > KS_tol_mach10))
            return M_PI;
        double c = msf::dot(Su, T) / len;
        // Rounding can push the quotient just past 1 or -1, where acos has no value.
        c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
        worst = std::fmax(worst, std::acos(c));
    }
    return worst;
}

// One-rail fillet against a wall. The stages run as for the tube, with wall data in place of the
// tube data, but no extension follows the fit, and the span limit is not reported.
extern "C" int as_msf_railWall(int n, ks_ob **srfs, const int *flips, int npc,
                               const int *pc_index, ks_curve **pcrvs, int replace,
                               double dist_tol, double angle_tol, int arclen, int wall_kind,
                               double wall_value, ks_spline *wall_law, double wall_dir[3],
                               int wall_mode, double radius, ks_spline *r_law, int fit_type,
                               int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                               int fit_deg, int fit_cont, as_msf_header **hdr)
{
    as_msf_check_abort_set_false();
    if (!hdr)
        return -1;
    // There is no extension argument, so the header's own mode is handed back to the initialiser,
    // which then sees it unchanged.
    const int ext = *hdr ? (*hdr)->ext_ends : 0;
    const int init = as_msf_init_1rail(2, n, srfs, flips, npc, pc_index, pcrvs, replace,
                                       dist_tol, angle_tol, arclen, radius, r_law, fit_type,
                                       fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg,
                                       fit_cont, ext, hdr);
    if (init < 0 || !*hdr || as_msf_check_abort()) {
        as_msf_header_dbl(hdr);
        return init == -1 || !*hdr ? -1 : -10;
    }
    as_msf_header *h = *hdr;
    const int wd = as_msf_update_railWall_data(h, wall_kind, wall_value, wall_law, wall_dir,
                                               wall_mode);
    // Only 0 is success. A result of 1 becomes -2 and any other becomes -3; in each case the wall
    // data and the sections are dropped, so that neither is reused by the next call.
    if (wd != 0 || as_msf_check_abort()) {
        as_msf_railWall_data_dbl(h);
        drop_sections(h);
        return wd == 0 ? -10 : (wd == 1 ? -2 : -3);
    }
    const int xs = as_msf_construct_all_xses(h, 40, 10);
    if (xs != 0 || as_msf_check_abort()) {
        drop_sections(h);
        return xs == 0 ? -10 : -4;
    }
    int flag = 0;
    const int F = as_msf_fit_srf(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg,
                                 1, fit_cont, &flag);
    if (F == -1 || as_msf_check_abort()) {
        drop_results(h);
        return F != -1 ? -10 : (fit_type == 5 ? -7 : -5);
    }
    return F != 0 ? 1 : 0;
}
