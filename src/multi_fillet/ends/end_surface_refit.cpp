// Refit of an end fillet surface whose knot vector a merge left with empty
// spans: the surface is rebuilt from sections taken from its own
// u-iso-curves, the surface itself standing in for both sides.
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/ends/extension_sections_internal.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/fillet_laws_internal.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace msf {

int refit_section_type(int mv)
{
    switch (mv) {
    case 5:
    case 6:
        return 2;
    case 7:
        return 6;
    default:
        return 0;
    }
}

namespace {

// Appends the section at u; false when it cannot be made.
bool add_section(as_msf_header *t, ks_surface *srf, double u, const double dom[4],
                 ks_spline **bs, as_msf_xsection **last)
{
    double P[24];
    const int n = srf->mv;
    if (iso_ctrl_points(srf, u, 0, 0, P, 8, bs) != n + 1)
        return false;
    const double uv0[2] = {u, dom[1]}, uv1[2] = {u, dom[3]}, zero[3] = {0, 0, 0};
    as_msf_xsection *x = as_msf_new_xsection(u, -1.0, n, t->multiSrf[0]->head,
                                             t->multiSrf[1]->head, uv0, uv1, zero, P);
    if (!x)
        return false;
    if (!as_msf_add_xsection(t, x, *last)) {
        as_msf_xsection_dbl(&x);
        return false;
    }
    *last = x;
    return true;
}

// The sections along the surface's u knot spans (empty spans skipped),
// each span in at least two equal steps, and the domain's end.
bool build_sections(as_msf_header *t, ks_surface *srf, int extra, ks_spline **bs)
{
    double dom[4];
    if (ks_domain(as_ob(srf), dom) != 0 || !(dom[2] > dom[0]))
        return false;
    const int H = srf_section_count(srf, extra);
    const double h = (dom[2] - dom[0]) / H;
    ks_spline *row = ks_bs_srf_v(dom[1], srf, nullptr);
    if (!row)
        return false;
    as_msf_xsection *last = nullptr;
    bool ok = true;
    for (ks_cnode *nd = row->node0; ok && nd && nd != row->noden; nd = nd->next) {
        if (!nd->next)
            break;
        const double a = *nd->t, b = *nd->next->t;
        if (!(b > a))
            continue;
        const int steps = span_step_count(nd, h);
        for (int i = 0; ok && i < steps; ++i) {
            if (as_msf_check_abort())
                ok = false;
            else
                ok = add_section(t, srf, a + (b - a) * i / steps, dom, bs, &last);
        }
    }
    if (ok)
        ok = add_section(t, srf, dom[2], dom, bs, &last);
    ks_db_bs(&row);
    return ok;
}

} // namespace

ks_surface *refit_end_srf(as_msf_header *hdr, ks_surface *srf, int extra, double dist_tol,
                          double angle_tol, int fit_type, int fit_option, double fit_tol,
                          int fit_iterations, int fit_max_spans, int *changed)
{
    if (changed)
        *changed = 0;
    // One-rail families are not rebuilt here: their sections come from
    // their own rails.
    if (!hdr || !srf || hdr->one_rail != 0 || srf->mv < 1 || srf->mv > 7 || srf->dim != 3)
        return nullptr;
    if (extra == -1)
        extra = srf->mu;
    const double params[2] = {-0.5, 0.5};
    as_msf_header *t = as_msf_header_bld(1, dist_tol, angle_tol, refit_section_type(srf->mv),
                                         params, hdr->xsect_variant);
    if (!t)
        return nullptr;
    t->rail_kind = 0;
    t->radius = -1.0;
    t->ext_ends = 0;
    ks_spline *bs = nullptr;
    ks_surface *out = nullptr;
    // The fitter reads sections of its type's degree; a surface of
    // another v degree cannot be rebuilt through them without changing its
    // shape, so it is kept as it is.
    if (as_msf_deg_from_xsectType(t) == srf->mv &&
        as_msf_add_srf_to_multiSrf(t, as_ob(srf), 0, 0, 0) == 0 &&
        as_msf_add_srf_to_multiSrf(t, as_ob(srf), 1, 0, 0) == 0 &&
        build_sections(t, srf, extra, &bs) && !as_msf_check_abort()) {
        int lim = 0;
        if (as_msf_fit_srf(t, fit_type, fit_option, fit_tol, fit_iterations, fit_max_spans,
                           extra, 1, 1, &lim) == 1 &&
            t->filSrfs && t->filSrfs->srfs0 && t->filSrfs->srfs0->srf) {
            out = reinterpret_cast<ks_surface *>(ks_copy(as_ob(t->filSrfs->srfs0->srf)));
            if (out && changed)
                *changed = lim != 0;
        }
    }
    if (bs)
        ks_db_bs(&bs);
    as_msf_header_dbl(&t);
    return out;
}

} // namespace msf
