// Tube ends that run off their surfaces: trimming curves and the side of a
// tube contact point.
#include "multi_fillet/tube_end_trims.h"

#include <cmath>

#include "multi_fillet/fillet_end_extension.h"
#include "multi_fillet/fillet_laws.h"
#include "multi_fillet/msf_vectors_internal.h"
#include "multi_fillet/rail_evaluation.h"
#include "multi_fillet/surface_access.h"
#include "object/list/curve_surface_lists.h"
#include "object/surface/surface_record.h"
#include "topology/crossings/point_face_classification.h"
#include "numerics/vector.h"
#include "object/core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

using msf::as_ob;
using msf::cross;
using msf::dot;

extern "C" int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double *uv,
                                         as_msf_xsection *section)
{
    if (!hdr || !uv || !section || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return -1;
    // The side-0 rail at the section: its tangent and the member's normal
    // give the binormal B that tells the two sides of the section apart.
    int where = 0;
    double uc = 0.0, ruv[2], duv[2], d2uv[2], P[3], T[3], D2[3], N[3];
    if (!as_msf_find_srfRail_u(hdr, 0, uv[0], &where, &uc, ruv, duv, d2uv, P, T, D2, N))
        return -1;
    double B[3];
    cross(N, T, B);
    ks_spline *bs = as_msf_bs_from_xse(hdr, section);
    if (!bs)
        return -1;
    int res = -1;
    if (bs->node0 && bs->node0->t && bs->noden && bs->noden->t) {
        const double a = *bs->node0->t, b = *bs->noden->t;
        double K1[3], K2[3], G[3], S[3], D1[3], D2b[3], t1[3], t2[3];
        // The centre of the circle through the section: the chord between
        // two points either side of the middle, the angle between their
        // tangents, and the middle point give its distance and direction.
        if (ks_eval1_1(0.4 * a + 0.6 * b, as_ob(bs), K1, D1) >= 0 &&
            ks_eval1_1(0.6 * a + 0.4 * b, as_ob(bs), K2, D2b) >= 0 &&
            ks_eval1_0(0.5 * (a + b), as_ob(bs), G) >= 0 && ks_eval1_0(uv[1], as_ob(bs), S) >= 0 &&
            ks_V_unit_eps(D1, t1, 3, KS_tol_mach10) && ks_V_unit_eps(D2b, t2, 3, KS_tol_mach10)) {
            const double l = std::sqrt(std::fabs(1.0 - dot(t1, t2)) / 2.0);
            double M[3], m[3], Z[3];
            for (int k = 0; k < 3; ++k)
                M[k] = 0.5 * (K1[k] + K2[k]) - G[k];
            const double chord = msf::dist3(K1, K2);
            if (ks_V_unit_eps(M, m, 3, KS_tol_mach10) && l > KS_tol_mach10) {
                for (int k = 0; k < 3; ++k)
                    Z[k] = G[k] + chord / (2.0 * l) * m[k];
            } else {
                // A straight middle: the centre lies at infinity; the
                // middle point itself still separates the two ends.
                for (int k = 0; k < 3; ++k)
                    Z[k] = G[k];
            }
            double d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = S[k] - Z[k];
            res = dot(d, B) > 0.0 ? 0 : 1;
        }
    }
    ks_delete(reinterpret_cast<ks_ob **>(&bs));
    return res;
}

namespace msf {

bool msf_rail_runs_off(as_msf_header *hdr, int side, int end, double x)
{
    if (!hdr || !hdr->freeRail || !std::isfinite(x) || x <= 0.0)
        return false;
    as_msf_freeRail_piece *head = side == 0 ? hdr->freeRail->pieces0 : hdr->freeRail->pieces1;
    const int count = side == 0 ? hdr->freeRail->count0 : hdr->freeRail->count1;
    if (!head || count < 1)
        return false;
    as_msf_freeRail_piece *p = end == 0 ? head : head->prev;
    double d[2], c[2], dc[2];
    if (!p->pcrv || ks_domain(as_ob(p->pcrv), d) != 0 ||
        ks_eval1_1(end == 0 ? d[0] : d[1], as_ob(p->pcrv), c, dc) < 0)
        return false;
    if (end == 0) {
        dc[0] = -dc[0];
        dc[1] = -dc[1];
    }
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_fsrf(p->srf, &f, &s);
    double P[3], Su[3], Sv[3], W[3], T[3];
    if (!s || ks_eval2_1(c[0], c[1], as_ob(s), P, Su, Sv) < 0)
        return false;
    for (int k = 0; k < 3; ++k)
        W[k] = dc[0] * Su[k] + dc[1] * Sv[k];
    if (!ks_V_unit_eps(W, T, 3, KS_tol_mach10))
        return false;
    // Only an end at the edge of its member can run off it.
    if (f) {
        int code = 3;
        ks_act_pt_face(f, c, x, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (code == 3)
            return false;
    } else {
        double dom[4];
        if (ks_domain(as_ob(s), dom) != 0)
            return false;
        const double edge[4][2] = {{dom[0], c[1]}, {dom[2], c[1]}, {c[0], dom[1]}, {c[0], dom[3]}};
        bool near = false;
        for (int e = 0; e < 4 && !near; ++e) {
            double Q[3];
            near = ks_eval2_0(edge[e][0], edge[e][1], as_ob(s), Q) >= 0 && msf::dist3(P, Q) <= x;
        }
        if (!near)
            return false;
    }
    double M[3];
    const double step = x * 10.0 / 3.0;
    for (int k = 0; k < 3; ++k)
        M[k] = P[k] + step * T[k];
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2];
    return as_msf_pt_to_multiSrf(hdr, side, M, x, 2.0 * x, 0, &node, uv) == 0;
}

bool msf_rail_edge_reach(as_msf_header *hdr, ks_surface *strip, int end, int side, double x,
                         double max_dist, double *u, as_msf_multiSrf_srf **node, double uv[2])
{
    double dom[4];
    if (!hdr || !strip || ks_domain(as_ob(strip), dom) != 0)
        return false;
    const double v = side == 0 ? dom[1] : dom[3];
    const double joint = end == 1 ? dom[0] : dom[2], far = end == 1 ? dom[2] : dom[0];
    auto found_at = [&](double t, as_msf_multiSrf_srf **nd, double w[2]) {
        double P[3];
        return ks_eval2_0(t, v, as_ob(strip), P) >= 0 &&
               as_msf_pt_to_multiSrf(hdr, side, P, x, max_dist, 0, nd, w) != 0;
    };
    as_msf_multiSrf_srf *nd = nullptr;
    double w[2] = {0.0, 0.0};
    if (!found_at(joint, &nd, w))
        return false;
    *u = joint;
    *node = nd;
    uv[0] = w[0];
    uv[1] = w[1];
    if (found_at(far, &nd, w)) {
        *u = far;
        *node = nd;
        uv[0] = w[0];
        uv[1] = w[1];
        return true;
    }
    double in = joint, out = far;
    for (int i = 0; i < 20; ++i) {
        const double mid = 0.5 * (in + out);
        if (found_at(mid, &nd, w)) {
            in = mid;
            *u = mid;
            *node = nd;
            uv[0] = w[0];
            uv[1] = w[1];
        } else {
            out = mid;
        }
    }
    return true;
}

} // namespace msf

extern "C" void as_msf_non_tan_tube_end_trim(as_msf_header *hdr, ks_curve **start_curve,
                                             ks_curve **end_curve, int *start_status,
                                             int *end_status)
{
    if (start_curve)
        *start_curve = nullptr;
    if (end_curve)
        *end_curve = nullptr;
    if (start_status)
        *start_status = -1;
    if (end_status)
        *end_status = -1;
    if (!hdr || !start_curve || !end_curve || !start_status || !end_status || !hdr->filSrfs ||
        !hdr->filSrfs->srfs0 || hdr->rail_kind != 1 || !hdr->tube || hdr->tube->u_axis > -1.0)
        return;
    const double x = 10.0 * hdr->dist_tol;
    const bool off0 = msf::msf_rail_runs_off(hdr, 0, 0, x);
    const bool off1 = msf::msf_rail_runs_off(hdr, 0, 1, x);
    *start_status = *end_status = -2;
    if (!off0 && !off1)
        return;
    if (as_msf_check_abort()) {
        *start_status = *end_status = -10;
        return;
    }
    // Copies of the end surfaces, so that every way out can leave the
    // fillet as it was.
    ks_srfs *fc = hdr->filSrfs->srfs0, *lc = fc;
    while (lc->next && lc->next != fc)
        lc = lc->next;
    const bool one = fc == lc;
    ks_surface *keep0 = fc->srf ? reinterpret_cast<ks_surface *>(ks_copy(as_ob(fc->srf))) : nullptr;
    ks_surface *keep1 =
        one ? nullptr : (lc->srf ? reinterpret_cast<ks_surface *>(ks_copy(as_ob(lc->srf))) : nullptr);
    if (!keep0 || (!one && !keep1)) {
        ks_delete(reinterpret_cast<ks_ob **>(&keep0));
        ks_delete(reinterpret_cast<ks_ob **>(&keep1));
        *start_status = off0 ? -3 : -2;
        *end_status = off1 ? -3 : -2;
        return;
    }
    // The extension reaches about one tube radius past the end: the arc
    // length round the tube over its angle.
    double beta = (hdr->tube->ang_end - hdr->tube->ang_start) * 3.14159265358979323846 / 180.0;
    beta = std::fmin(std::fmax(beta, 1.0), 6.0);
    double lu = 0.0, lv0 = 0.0, lv1 = 0.0;
    as_msf_get_srf_len(keep0, &lu, &lv0);
    as_msf_get_srf_len(one ? keep0 : keep1, &lu, &lv1);
    const int saved = hdr->ext_ends;
    const int deg = keep0->mu;
    auto extend = [&](int mode, double len) {
        hdr->ext_ends = mode;
        int lim = 0;
        const int e = as_msf_extend_and_refit(hdr, 0, 0, 0, len, deg, hdr->dist_tol,
                                              hdr->angle_tol, hdr->fit_type, hdr->fit_mode,
                                              hdr->fit_tol, hdr->fit_n_min, hdr->fit_n_max, &lim);
        hdr->ext_ends = saved;
        return e > 0;
    };
    if (one) {
        extend(1, lv0 / beta);
    } else {
        if (off0)
            extend(2, lv0 / beta);
        if (off1)
            extend(3, lv1 / beta);
    }
    const bool stop = as_msf_check_abort() != 0;
    // TODO: the crossings of the extended ends with the side-0 boundary,
    // the walls raised along the crossed edges and the trimming curves cut
    // by them come later.  Until then no crossing is found: the unextended
    // surfaces go back and a running-off end has no usable trimming curve.
    ks_srfs *nf = hdr->filSrfs->srfs0, *nl = nf;
    while (nl->next && nl->next != nf)
        nl = nl->next;
    ks_surface *old = nf->srf;
    nf->srf = keep0;
    ks_delete(reinterpret_cast<ks_ob **>(&old));
    if (!one) {
        old = nl->srf;
        nl->srf = keep1;
        ks_delete(reinterpret_cast<ks_ob **>(&old));
    }
    ks_boxdel(as_ob(hdr->filSrfs));
    if (stop) {
        *start_status = *end_status = -10;
        return;
    }
    *start_status = off0 ? -3 : -2;
    *end_status = off1 ? -3 : -2;
}
