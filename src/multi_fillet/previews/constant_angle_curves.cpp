// Curves of constant section angle on finished fillet surfaces, and the
// pieces of a rail where the fillet's sections rest on one member.
#include "multi_fillet/previews/constant_angle_curves.h"

#include <cmath>

#include "least_squares/cubic_fit.h"
#include "curve/records/curve_records.h"
#include "multi_fillet/common/fillet_laws.h"
#include "growable_vector.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/surface_orientation.h"

using msf::as_ob;
using msf::cross;
using msf::dot;

namespace {

// Finds the v at which a section of a fillet surface reaches a given angle, and traces that v
// along whole surfaces. as_msf_v_at_angle turns the angle into a direction R and a value c held in
// a Section, and v_root_search then looks for the zero of N.R - c on that record alone.
// as_msf_pcrvs_at_angle repeats this for 41 values of u per surface and fits the (u, v) pairs,
// reversing the caller's surfaces in place beforehand when asked and restoring them afterwards. A
// separate routine cuts a rail into pieces from the header's list of sections.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// One section: the surface, its u, the orientation sign of its normals,
// the target direction R and value c.
struct Section {
    ks_surface *srf;
    double u;
    // Plus or minus 1, settled once at v = 0 and kept for the whole section, so that g does not
    // jump between samples.
    double sign;
    double R[3];
    // 0 when the turn is measured from the start, cos(90 + angle) when it is measured against D.
    double c;
};

// Oriented unit normal and unit v tangent at (u, v); false when either
// cannot be had.
bool frame_at(ks_surface *s, double u, double v, double sign, double N[3], double Sv[3])
{
    double P[3], Su[3], Dv[3], W[3];
    if (ks_eval2_1(u, v, as_ob(s), P, Su, Dv) < 0)
        return false;
    cross(Su, Dv, W);
    // Where Su vanishes or runs parallel to Dv, W has no usable length; the frame is refused and
    // the caller fails rather than going on with a meaningless normal.
    if (!ks_V_unit_eps(W, N, 3, KS_tol_mach10) || !ks_V_unit_eps(Dv, Sv, 3, KS_tol_mach10))
        return false;
    for (int k = 0; k < 3; ++k)
        N[k] *= sign;
    return true;
}

// g(v) = N.R - c and whether the section runs along R there.
bool g_at(const Section &x, double v, double *g, bool *along)
{
    double N[3], Sv[3];
    if (!frame_at(x.srf, x.u, v, x.sign, N, Sv))
        return false;
    *g = dot(N, x.R) - x.c;
    *along = dot(Sv, x.R) > 0.0;
    return std::isfinite(*g);
}

// A root of g on [v0, v1] where the section runs along R: twenty samples,
// then bisection of the first bracket.  Positive step count with *v, or 0.
int v_root_search(const Section &x, double v0, double v1, double *v)
{
    const double tol = KS_tol_mach10;
    double g0 = 0.0;
    bool a0 = false;
    if (!g_at(x, v0, &g0, &a0))
        return 0;
    // A zero at the very start counts only with the section running along R; otherwise it is the
    // zero half a turn away from the wanted one.
    if (std::fabs(g0) < tol && a0) {
        *v = v0;
        return 1;
    }
    double lo = v0, glo = g0, hi = v0, vprev = v0;
    bool bracket = false;
    int steps = 1;
    for (int j = 1; j <= 20; ++j) {
        // The last sample is v1 itself, so rounding cannot push the evaluation past the end of the
        // range.
        const double vj = j == 20 ? v1 : v0 + j * (v1 - v0) / 20.0;
        double gj = 0.0;
        bool aj = false;
        if (!g_at(x, vj, &gj, &aj))
            return 0;
        ++steps;
        if (std::fabs(gj) < tol && aj) {
            *v = vj;
            return steps;
        }
        // For a round section g is the sine of (turn - angle), which is also zero half a turn
        // further on, where the tangent points against R. Asking for the right direction at both
        // ends of the interval keeps that second zero out.
        if (a0 && aj && ((g0 < 0.0) != (gj < 0.0))) {
            lo = vprev;
            glo = g0;
            hi = vj;
            bracket = true;
            break;
        }
        g0 = gj;
        a0 = aj;
        vprev = vj;
    }
    if (!bracket)
        return 0;
    double mid = 0.5 * (lo + hi);
    // Starting from a twentieth of the range, 20 halvings leave about 5e-8 of it. The last
    // midpoint is taken even if g is still above the tolerance.
    for (int i = 0; i < 20; ++i) {
        mid = 0.5 * (lo + hi);
        double gm = 0.0;
        bool am = false;
        if (!g_at(x, mid, &gm, &am))
            return 0;
        ++steps;
        if (std::fabs(gm) < tol)
            break;
        // lo keeps the sign g had at the lower end, so the zero stays between lo and hi.
        if ((gm < 0.0) == (glo < 0.0)) {
            lo = mid;
            glo = gm;
        } else {
            hi = mid;
        }
    }
    *v = mid;
    return steps;
}

double wrap360(double a)
{
    // fmod keeps the sign of its argument, so negative results are lifted by a turn: -30 becomes
    // 330.
    a = std::fmod(a, 360.0);
    return a < 0.0 ? a + 360.0 : a;
}

} // namespace

extern "C" int as_msf_v_at_angle(ks_surface *srf, double u, int draft, double angle,
                                 const double D[3], double *v, double *end_angle)
{
    if (end_angle)
        *end_angle = 0.0;
    // D is read in the draft case only, so it may be null otherwise.
    if (!srf || !v || !end_angle || !std::isfinite(u) || !std::isfinite(angle) ||
        (draft && (!D || !std::isfinite(D[0]) || !std::isfinite(D[1]) || !std::isfinite(D[2]))))
        return -2;
    double dom[4];
    if (ks_domain(as_ob(srf), dom) != 0)
        return -2;
    if (u < dom[0] - KS_tol_knot || u > dom[2] + KS_tol_knot)
        return -2;
    // A u just outside the range, or within the knot tolerance of an end, is moved onto that end
    // before anything is evaluated.
    if (u < dom[0] + KS_tol_knot)
        u = dom[0];
    else if (u > dom[2] - KS_tol_knot)
        u = dom[2];
    const double vmin = dom[1], vmax = dom[3];
    // The frame at the section's start: the normal points away from the
    // side the section bends to, so that the middle lies below it.
    Section x{srf, u, 1.0, {0, 0, 0}, 0.0};
    double N0[3], Sv0[3], S0[3], M[3];
    if (!frame_at(srf, u, 0.0, 1.0, N0, Sv0) || ks_eval2_0(u, 0.0, as_ob(srf), S0) < 0)
        return -2;
    // Half way along the longer side of v = 0: 0.5 for a range of 0 to 1, -0.5 for a range of -1
    // to 0.
    const double vm = vmax >= -vmin ? 0.5 * vmax : 0.5 * vmin;
    if (ks_eval2_0(u, vm, as_ob(srf), M) < 0)
        return -2;
    double d[3] = {M[0] - S0[0], M[1] - S0[1], M[2] - S0[2]};
    // N0 has to turn together with x.sign, because R is built from N0 below while g uses the sign.
    if (dot(d, N0) > 0.0) {
        x.sign = -1.0;
        for (int k = 0; k < 3; ++k)
            N0[k] = -N0[k];
    }
    const double a = angle * kDeg;
    // R is the tangent a round section has after turning by the angle, and its normal there is
    // square to R. For 30 degrees g starts at sin(-30) = -0.5 and reaches 0 when the section has
    // turned by 30.
    if (!draft) {
        for (int k = 0; k < 3; ++k)
            x.R[k] = std::cos(a) * Sv0[k] - std::sin(a) * N0[k];
        x.c = 0.0;
    } else {
        // D is turned so that R never points to the same side as the starting normal. c is minus
        // the sine of the angle, 0 for 0 degrees and -0.5 for 30, which holds as an angle only if
        // D has unit length.
        const double s = dot(D, N0) > 0.0 ? -1.0 : 1.0;
        for (int k = 0; k < 3; ++k)
            x.R[k] = s * D[k];
        x.c = std::cos(a + 0.5 * 3.14159265358979323846);
    }
    double vr = 0.0;
    if (v_root_search(x, vmin, vmax, &vr) > 0) {
        *v = vr;
        return 0;
    }
    // Not reached: how far the section's end still is from the angle.
    double N1[3], Sv1[3];
    if (!frame_at(srf, u, vmax, x.sign, N1, Sv1))
        return -2;
    // If the section went on turning by x beyond its end, N.R would be m cos(x - t), with t the
    // direction of R in the end frame. The missing turn is therefore t plus or minus the angle
    // whose cosine is c / m.
    const double gN = dot(x.R, N1), gT = dot(x.R, Sv1);
    const double m = std::sqrt(std::fabs(gN * gN + gT * gT));
    // R square to the section's plane at its end: no further turn changes N.R, so there is no
    // missing angle to report.
    if (!(m >= KS_tol_mach10))
        return -2;
    const double t = wrap360(std::atan2(gT / m, gN / m) / kDeg);
    double half = 90.0;
    if (draft) {
        const double q = x.c / m;
        // A value above m is out of reach for every turn. At -m or below, the two solutions fall
        // together at 180 degrees, which also keeps acos inside its range.
        if (q > 1.0 - KS_tol_mach10)
            return -2;
        half = q < KS_tol_mach10 - 1.0 ? 180.0 : std::acos(q) / kDeg;
    }
    // The smaller of the two turns, each brought into one round, is reported. A section that
    // stopped at 60 degrees for a target of 90 has t = 120 and half = 90, giving 210 and 30, so 30
    // is missing.
    double hi = t + half;
    while (hi >= 360.0)
        hi -= 360.0;
    const double e = std::fmin(wrap360(t - half), hi);
    *end_angle = e;
    return -1;
}

namespace {

// Fits the (u, v) points of one surface; null when the fit fails.
ks_curve *fit_points(const zm::vector<double> &uv, ks_surface *s, double tol, const double dom[4])
{
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 0, 2);
    if (!cpl)
        return nullptr;
    const int n = uv.size() / 2;
    for (int i = 0; i < n; ++i) {
        // The append is judged by the list's count; a point that was not added ends the fit, since
        // the curve would miss a sample.
        const int before = cpl->n;
        ks_cpl_app_pt(cpl, &uv[2 * i], 2);
        if (cpl->n != before + 1) {
            ks_db_cpl(&cpl);
            return nullptr;
        }
    }
    double len_u = 0.0, len_v = 0.0;
    as_msf_get_srf_len(s, &len_u, &len_v);
    // Turns half the tolerance from model length into v units: with tol 0.01, a v range of 1 and
    // len_v 5 the fit gets 0.001.
    const double ftol = tol * 0.5 * (dom[3] - dom[1]) / len_v;
    ks_curve *c = nullptr;
    // A zero len_v makes ftol infinite or NaN; that and a tolerance of zero or less end in a null
    // curve.
    if (std::isfinite(ftol) && ftol > 0.0) {
        int err = 0;
        c = ks_crv_cub_fit_cpl(cpl, ftol, nullptr, 0, nullptr, 0, 0, &err);
    }
    ks_db_cpl(&cpl);
    return c;
}

// Mirrors the v coordinates of the curve's first spline onto [va, vb].
void mirror_v(ks_curve *c, double va, double vb)
{
    if (!c || !c->bs0)
        return;
    ks_spline *bs = c->bs0;
    const int dimh = KS_BS_DIMH(bs);
    const double w = 1.0;
    for (ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
        // With rat negative the stored coordinate is weight times v, so the mirrored value va + vb
        // - v is scaled by the weight too: v = 0.2 with weight 2 on [0, 1] goes from 0.4 to 1.6,
        // which is v = 0.8.
        const double wt = bs->rat ? n->Pw[dimh - 1] : w;
        if (bs->rat < 0)
            n->Pw[1] = wt * vb - (n->Pw[1] - wt * va);
        else
            n->Pw[1] = vb - (n->Pw[1] - va);
    }
    // The control points have moved, so boxes kept for the old shape must not be used again.
    ks_boxdel(as_ob(bs));
    ks_boxdel(as_ob(c));
}

} // namespace

extern "C" int as_msf_pcrvs_at_angle(ks_srfs_list *srfs, double tol, int draft, double angle,
                                     ks_spline *law, const double D[3], int reverse_v,
                                     int no_curves, double *max_angle, ks_crvs_list **curves)
{
    if (max_angle)
        *max_angle = 0.0;
    if (curves)
        *curves = nullptr;
    if (!srfs || !srfs->srfs0 || !max_angle || (!no_curves && !curves) || !std::isfinite(tol))
        return -2;
    // The surfaces in order, with their domains.
    zm::vector<ks_surface *> list;
    zm::vector<double> doms, uv;
    for (ks_srfs *c = srfs->srfs0; c; c = c->next) {
        double d[4];
        if (!c->srf || ks_domain(as_ob(c->srf), d) != 0 || !list.push_back(c->srf))
            return -2;
        for (double x : d)
            if (!doms.push_back(x))
                return -2;
        // The list may be closed into a ring, so the walk also ends on coming back to its first
        // cell.
        if (c->next == srfs->srfs0)
            break;
    }
    // Room for the 41 samples of a surface, taken before anything changes.
    if (!uv.reserve(82))
        return -2;
    const int ns = list.size();
    double lawd[2] = {0.0, 1.0};
    if (law && ks_domain(as_ob(law), lawd) != 0)
        return -2;
    // The law is spread from the start of the first surface to the end of the last, which relies
    // on the surfaces' u ranges following one another.
    const double U0 = doms[0], U1 = doms[4 * (ns - 1) + 2];
    ks_crvs_list *out = nullptr;
    if (!no_curves) {
        out = ks_bld_crvl(nullptr);
        if (!out)
            return -2;
    }
    // This changes the caller's surfaces, and each v range is put back to its old numbers after
    // the reversal. From here until they are reversed again, errors must set flags or break; a
    // return would leave them turned round.
    if (reverse_v)
        for (int i = 0; i < ns; ++i) {
            ks_srf_rev_dir_v(list[i]);
            ks_srf_chv_lnv(list[i], doms[4 * i + 1], doms[4 * i + 3]);
        }
    bool failed = false, missed = false;
    double worst = -1e300;
    for (int i = 0; i < ns; ++i) {
        const double *dom = &doms[4 * i];
        uv.clear();
        bool surf_failed = false, surf_missed = false;
        for (int j = 0; j <= 40 && !surf_failed; ++j) {
            const double u = j == 40 ? dom[2] : dom[0] + j * (dom[2] - dom[0]) / 40.0;
            double a = angle;
            if (law) {
                // The share of the whole u range covered so far, carried over to the law's own
                // domain: u = 1 in a chain from 0 to 4 reads the law a quarter of the way along.
                const double s = U1 > U0 ? (u - U0) / (U1 - U0) : 0.0;
                double L[3];
                if (ks_eval1_0(lawd[0] + s * (lawd[1] - lawd[0]), as_ob(law), L) < 0) {
                    surf_failed = true;
                    break;
                }
                a = L[0];
            }
            double v = 0.0, e = 0.0;
            const int r = as_msf_v_at_angle(list[i], u, draft, a, D, &v, &e);
            if (r == -2) {
                surf_failed = true;
            } else if (r == -1) {
                // A miss does not stop the sampling, so that worst covers the remaining sections
                // as well; a failure does stop it.
                surf_missed = true;
                worst = std::fmax(worst, e);
            } else {
                // The pushes go unchecked because 41 pairs fill exactly the 82 places reserved
                // above.
                uv.push_back(u);
                uv.push_back(v);
            }
        }
        ks_curve *c = nullptr;
        // A curve is fitted only when all 41 sections gave a point, so it is never drawn across a
        // gap.
        if (!surf_failed && !surf_missed && !no_curves) {
            c = fit_points(uv, list[i], tol, dom);
            if (!c)
                surf_failed = true;
        }
        failed = failed || surf_failed;
        missed = missed || surf_missed;
        if (out) {
            // One entry per surface, empty where none was fitted.
            ks_crvs *last = out->crvs0;
            while (last && last->next)
                last = last->next;
            ks_crvs *cell = ks_bld_crvs(nullptr, last, c);
            if (!cell) {
                // Without a cell the fitted curve has no owner and is deleted here. The break
                // still passes through the step that turns the surfaces back.
                ks_delete(reinterpret_cast<ks_ob **>(&c));
                failed = true;
                break;
            }
            if (!out->crvs0)
                out->crvs0 = out->crvs = cell;
            ++out->n;
        }
    }
    if (reverse_v) {
        for (int i = 0; i < ns; ++i) {
            ks_srf_rev_dir_v(list[i]);
            ks_srf_chv_lnv(list[i], doms[4 * i + 1], doms[4 * i + 3]);
        }
        if (out)
            for (ks_crvs *c = out->crvs0; c; c = c->next)
                mirror_v(c->crv, doms[1], doms[3]);
    }
    // The list is handed over on -1 and -2 as well, so the caller has to release it whatever the
    // result.
    if (curves)
        *curves = out;
    if (failed) {
        *max_angle = 0.0;
        return -2;
    }
    if (missed) {
        // 2.5 degrees are added before rounding up to a multiple of 5: 12 missing gives 15, while
        // 13 gives 20.
        const double g = worst + 2.5;
        *max_angle = g > 0.0 ? 5.0 * std::ceil(g / 5.0) : 0.0;
        return -1;
    }
    return 0;
}

extern "C" ks_spline *as_msf_trim_rail3d_to_obj(as_msf_header *hdr, ks_ob *obj, int side,
                                                ks_spline *rail)
{
    if (!hdr || !obj || !rail || (side != 0 && side != 1) || !hdr->xsections ||
        !hdr->xsections->first)
        return nullptr;
    double rd[2];
    if (ks_domain(as_ob(rail), rd) != 0)
        return nullptr;
    // The runs of consecutive sections resting on obj.
    zm::vector<double> runs;
    as_msf_xsection *x = hdr->xsections->first;
    bool in = false;
    // The walk is bounded by the count and not by a null link, so a ring of sections is fine.
    for (int i = 0; i < hdr->xsections->count; ++i, x = x->next) {
        const as_msf_multiSrf_srf *m = side == 0 ? x->srf0 : x->srf1;
        const bool on = m && m->srf == obj;
        if (on && !in) {
            // The parameter goes in twice, as start and end of the new run, so a run of a single
            // section is already complete. Later sections only move the end, which relies on u
            // rising along the list.
            if (!runs.push_back(x->u) || !runs.push_back(x->u))
                return nullptr;
        } else if (on) {
            runs[runs.size() - 1] = x->u;
        }
        in = on;
    }
    if (runs.empty())
        return nullptr;
    const int nr = runs.size() / 2;
    // Each run is widened by a twentieth of the rail's range, since the true change of member lies
    // somewhere between two sections.
    const double a = 0.05 * (rd[1] - rd[0]);
    zm::vector<double> w;
    if (!w.reserve(runs.size()))
        return nullptr;
    // Where two runs are less than two margins apart, both stop at the middle of the gap, so
    // pieces never overlap. On a rail from 0 to 1, runs 0.1 to 0.4 and 0.46 to 0.8 become 0.05 to
    // 0.43 and 0.43 to 0.85.
    for (int k = 0; k < nr; ++k) {
        double s = runs[2 * k] - a, e = runs[2 * k + 1] + a;
        if (k == 0)
            s = std::fmax(s, rd[0]);
        if (k + 1 == nr)
            e = std::fmin(e, rd[1]);
        if (k > 0 && s < runs[2 * k - 1] + a)
            s = 0.5 * (runs[2 * k - 1] + runs[2 * k]);
        if (k + 1 < nr && e > runs[2 * k + 2] - a)
            e = 0.5 * (runs[2 * k + 1] + runs[2 * k + 2]);
        w.push_back(s);
        w.push_back(e);
    }
    ks_spline *first = nullptr, *last = nullptr;
    for (int k = 0; k < nr; ++k) {
        ks_spline *p = ks_bs_trim(w[2 * k], w[2 * k + 1], rail);
        if (!p) {
            // Nothing half built: the chain goes as a whole.
            while (first) {
                // The next piece is noted first, then this one is linked to itself so that it is
                // deleted without any tie to its neighbours.
                ks_spline *nx = first->next;
                first->next = first->prev = first;
                ks_delete(reinterpret_cast<ks_ob **>(&first));
                first = nx;
            }
            return nullptr;
        }
        p->prev = last;
        p->next = nullptr;
        if (last)
            last->next = p;
        else
            first = p;
        last = p;
    }
    return first;
}
