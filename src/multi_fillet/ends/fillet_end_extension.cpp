// End extension of the fitted fillet surfaces.  The fillet usually stops
// where its rail stopped; each end surface is lengthened past the rail end,
// to where the extension leaves the two side sets or by a given length.
// The extension is not a plain continuation: a raw strip continued across
// the end edge is re-fitted as a fillet between the sides from sections
// built on it, then merged into the end surface (or kept as a surface of
// its own).  An end surface the merge left with empty knot spans is
// refitted.
#include "multi_fillet/ends/fillet_end_extension.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/ends/extension_sections_internal.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/ends/strip_boundary_crossing_internal.h"
#include "multi_fillet/tubes/tube_end_trims.h"
#include "multi_fillet/common/surface_access.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "surface/editing/sub_surface.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_extension.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"

namespace {

using msf::as_ob;

void free_srf(ks_surface **s)
{
    if (*s) {
        ks_ob *o = as_ob(*s);
        ks_delete(&o);
    }
    *s = nullptr;
}

bool domain(ks_surface *s, double dom[4])
{
    return s && ks_domain(as_ob(s), dom) == 0 && std::isfinite(dom[0]) &&
           std::isfinite(dom[1]) && std::isfinite(dom[2]) && std::isfinite(dom[3]);
}

ks_srfs *last_cell(ks_srfs_list *l)
{
    ks_srfs *c = l->srfs0;
    for (int i = 1; c && c->next && i < l->n; ++i)
        c = c->next;
    return c;
}

bool is_tube(const as_msf_header *h) { return h->rail_kind == 1 && h->tube; }

// The fillet runs round on itself when the last surface's u-max edge and
// the first surface's u-min edge meet within tol, each sampled at six v
// onto the other's edge curve.
bool edges_meet(ks_surface *from, double u_from, ks_surface *onto, double u_onto, double tol)
{
    double dom[4];
    if (!domain(from, dom))
        return false;
    ks_curve *c = ks_crv_srf_u(u_onto, onto, nullptr);
    if (!c)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < 6; ++i) {
        const double v = i == 0 ? dom[1] : i == 5 ? dom[3] : dom[1] + (dom[3] - dom[1]) * i / 5.0;
        double P[3], Q[3], t = 0.0;
        ok = ks_eval2_0(u_from, v, as_ob(from), P) >= 0 && rma_clspt_crv(as_ob(c), P, 0, &t) == 0 &&
             ks_eval1_0(t, as_ob(c), Q) >= 0 && msf::dist3(P, Q) <= tol;
    }
    ks_ob *o = as_ob(c);
    ks_delete(&o);
    return ok;
}

bool fillet_closes(ks_surface *F, ks_surface *L, double tol)
{
    double dF[4], dL[4];
    return domain(F, dF) && domain(L, dL) && edges_meet(L, dL[2], F, dF[0], tol) &&
           edges_meet(F, dF[0], L, dL[2], tol);
}

// Sum of the fitted surfaces' mean u lengths and the largest mean v length.
void fillet_lengths(const as_msf_header *h, double *sum_u, double *max_v)
{
    *sum_u = 0.0;
    *max_v = 0.0;
    int i = 0;
    for (ks_srfs *c = h->filSrfs ? h->filSrfs->srfs0 : nullptr; c && i < h->filSrfs->n;
         c = c->next, ++i) {
        double lu = 0.0, lv = 0.0;
        as_msf_get_srf_len(c->srf, &lu, &lv);
        *sum_u += lu;
        if (lv > *max_v)
            *max_v = lv;
    }
}

// Raises the strip's u degree to mu; false (strip deleted) when it fails.
bool raise_to(ks_surface **strip, int mu)
{
    while (*strip && (*strip)->mu < mu) {
        ks_surface *r = ks_srf_deg_up_u(*strip);
        free_srf(strip);
        *strip = r;
    }
    return *strip != nullptr;
}

// The ruled strip continuing S across its end edge with the width len,
// its u running on from the joint.
ks_surface *strip_of(ks_surface *S, int end, double len, const double dom[4])
{
    ks_surface *s = ks_srf_edge_dir(S, end == 1 ? 1 : 3, len);
    if (s && !(end == 1 ? ks_srf_chv_lnu(s, dom[2], dom[2] + len)
                        : ks_srf_chv_lnu(s, dom[0] - len, dom[0])))
        free_srf(&s);
    return s;
}

// The raw strip of a two-sided fillet: by length, or grown in ten steps
// until neither far corner lies on its side any more.
ks_surface *raw_extension(as_msf_header *h, ks_surface *S, int end, bool to_boundary,
                          double length, double *len)
{
    // Of the one-rail families only tubes are extended.
    if (h->one_rail != 0 && !is_tube(h))
        return nullptr;
    double dom[4];
    if (!domain(S, dom))
        return nullptr;
    ks_surface *strip = nullptr;
    if (!to_boundary) {
        strip = strip_of(S, end, length, dom);
        *len = length;
    } else if (h->one_rail != 0) {
        // A tube goes on about one section width and stops where it last
        // crosses the boundary of the surfaces it rolls on.
        double sum_u = 0.0, e = 0.0;
        fillet_lengths(h, &sum_u, &e);
        if (!(e > 0.0) || !std::isfinite(e))
            return nullptr;
        strip = strip_of(S, end, e, dom);
        double sd[4];
        msf::msf_boundary_hit hit{};
        if (!strip || !domain(strip, sd) ||
            !msf::msf_srf_boundary_crossing(h, strip, 2, end, &hit)) {
            free_srf(&strip);
            return nullptr;
        }
        const double j = end == 1 ? sd[0] : sd[2];
        const double kept = std::fabs(hit.uv[0] - j);
        if (!(kept > h->dist_tol) || !std::isfinite(kept)) {
            free_srf(&strip);
            return nullptr;
        }
        const double uv0[2] = {end == 1 ? j : hit.uv[0], sd[1]};
        const double uv1[2] = {end == 1 ? hit.uv[0] : j, sd[3]};
        ks_srf_sub_trim(uv0, uv1, strip);
        double cd[4];
        if (!domain(strip, cd) || std::fabs((cd[2] - cd[0]) - kept) > KS_tol_knot) {
            free_srf(&strip);
            return nullptr;
        }
        *len = kept;
    } else {
        double sum_u = 0.0, e = 0.0;
        fillet_lengths(h, &sum_u, &e);
        const double step = (sum_u > 2.0 * e ? 0.5 * sum_u : e) / 10.0;
        if (!(step > 0.0) || !std::isfinite(step))
            return nullptr;
        for (int k = 1; k <= 10; ++k) {
            free_srf(&strip);
            const double L = step * k;
            strip = strip_of(S, end, L, dom);
            if (!strip)
                return nullptr;
            *len = L;
            double sd[4];
            if (!domain(strip, sd)) {
                free_srf(&strip);
                return nullptr;
            }
            const double uf = end == 1 ? sd[2] : sd[0];
            bool found = false;
            for (int side = 0; side < 2 && !found; ++side) {
                double P[3], uv[2] = {0, 0};
                as_msf_multiSrf_srf *node = nullptr;
                found = ks_eval2_0(uf, side == 0 ? sd[1] : sd[3], as_ob(strip), P) >= 0 &&
                        as_msf_pt_to_multiSrf(h, side, P, KS_tol_dist, L, 0, &node, uv) != 0;
            }
            if (!found || as_msf_check_abort())
                break;
        }
    }
    if (!strip || !raise_to(&strip, S->mu))
        return nullptr;
    return strip;
}

// How far along its v-min (side 0) or v-max (side 1) edge the strip stays
// on the side's members: false when the joint point is not on them.
bool rail_edge_reach(as_msf_header *t, ks_surface *strip, int end, int side, double tol,
                     double max_dist, double *reach)
{
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2];
    return msf::msf_rail_edge_reach(t, strip, end, side, tol, max_dist, reach, &node, uv);
}

// Sections over an extension from u0 to u1: one more than the degree, or
// as many as keep the spacing of the fillet's own sections.
int extension_section_count(const as_msf_header *h, int degree, double u0, double u1)
{
    int c = degree + 1;
    if (h->xsections && h->xsections->count > 1 && h->filSrfs) {
        double sum_u = 0.0, e = 0.0;
        fillet_lengths(h, &sum_u, &e);
        if (sum_u > 0.0) {
            const double q = std::trunc(std::fabs(u1 - u0) / (sum_u / (h->xsections->count - 1)));
            if (q > c)
                c = q < 1000.0 ? static_cast<int>(q) : 1000;
        }
    }
    return c;
}

// A one-rail header over copies of both side lists, for fitting an
// extension between them.
as_msf_header *extension_header(const as_msf_header *h)
{
    const double params[2] = {-0.5, 0.5};
    as_msf_header *t =
        as_msf_header_bld(1, h->dist_tol, h->angle_tol, h->xsect_type, params, h->xsect_variant);
    if (!t)
        return nullptr;
    t->rail_kind = 0;
    for (int s = 0; s < 2; ++s) {
        const as_msf_multiSrf *l = h->multiSrf[s];
        as_msf_multiSrf_srf *m = l ? l->head : nullptr;
        for (int i = 0; m && i < l->count; ++i, m = m->next)
            if (as_msf_add_srf_to_multiSrf(t, m->srf, s, 0, m->flip) != m->flip) {
                as_msf_header_dbl(&t);
                return nullptr;
            }
    }
    return t;
}

// The fitted extension through the strip's sections from the joint j to
// far, o and m the reaches of the two rail edges.
ks_surface *fit_extension(as_msf_header *h, as_msf_header *t, ks_surface *S, ks_surface *strip,
                          int end, double len, double j, double far, double o, double m)
{
    const int N = extension_section_count(h, S->mu, j, far);
    as_msf_xsection *ref0 = nullptr, *ref1 = nullptr, *prev = nullptr;
    ks_spline *bs = nullptr;
    bool ok = N >= 2;
    // Sections in rising u: from the joint outwards at end 1, from the far
    // end in at end 0.
    const double a = end == 1 ? j : far, b = end == 1 ? far : j;
    for (int i = 0; ok && i < N; ++i) {
        const double u = i == N - 1 ? b : a + (b - a) * i / (N - 1);
        as_msf_xsection *x = nullptr;
        ok = !as_msf_check_abort() &&
             msf::extension_section(t, strip, end, KS_tol_dist, len, u, o, &ref0, m, &ref1, &bs,
                                    &x) > 0;
        if (ok && !as_msf_add_xsection(t, x, prev)) {
            as_msf_xsection_dbl(&x);
            ok = false;
        }
        prev = x;
    }
    ks_surface *out = nullptr;
    int lim = 0;
    if (ok && as_msf_fit_srf(t, 1, 1, 0.0, 7, 100, S->mu, 1, 1, &lim) == 1 && t->filSrfs &&
        t->filSrfs->srfs0 && t->filSrfs->srfs0->srf)
        out = reinterpret_cast<ks_surface *>(ks_copy(as_ob(t->filSrfs->srfs0->srf)));
    as_msf_xsection_dbl(&ref0);
    as_msf_xsection_dbl(&ref1);
    if (bs)
        ks_db_bs(&bs);
    return out;
}

// One extension step across S's end edge; *more is set when both rails
// go on past the result.
ks_surface *extension_step(as_msf_header *h, ks_surface *S, int end, bool to_boundary,
                           double length, bool *more)
{
    *more = false;
    double len = 0.0;
    ks_surface *strip = raw_extension(h, S, end, to_boundary, length, &len);
    if (!strip || h->one_rail != 0)
        return strip; // a tube's strip is already its own section shape
    as_msf_header *t = extension_header(h);
    double dom[4];
    if (!t || !domain(strip, dom)) {
        free_srf(&strip);
        as_msf_header_dbl(&t);
        return nullptr;
    }
    const double j = end == 1 ? dom[0] : dom[2];
    const double dt = h->dist_tol;
    double o = j, m = j;
    bool f0 = rail_edge_reach(t, strip, end, 0, KS_tol_dist, len, &o);
    bool f1 = rail_edge_reach(t, strip, end, 1, KS_tol_dist, len, &m);
    auto goes_on = [&](double r) { return end == 1 ? r >= j + dt : r <= j - dt; };
    ks_surface *out = nullptr;
    bool keep_strip = false;
    if (to_boundary) {
        // A side whose joint is off its members stays pinned at the joint.
        if (f0 || f1) {
            if (!f0)
                o = j;
            if (!f1)
                m = j;
            f0 = f1 = true;
        }
    } else if (!(f0 && f1)) {
        keep_strip = (!f0 && !f1) || !goes_on(f0 ? o : m);
        f0 = f1 = false;
    }
    if (f0 && f1) {
        const bool g0 = goes_on(o), g1 = goes_on(m);
        if (!g0 && !g1) {
            keep_strip = !to_boundary;
        } else {
            double far;
            if (!g0) {
                o = j;
                far = m;
            } else if (!g1) {
                m = j;
                far = o;
            } else {
                *more = true;
                far = end == 1 ? std::fmin(o, m) : std::fmax(o, m);
            }
            out = fit_extension(h, t, S, strip, end, len, j, far, o, m);
            if (!out)
                *more = false;
        }
    }
    as_msf_header_dbl(&t);
    if (keep_strip)
        return strip;
    free_srf(&strip);
    return out;
}

// Pins the extension's joint column onto the edge column of the surface it
// continues when they agree within tol, so that the two join exactly.
void pin_joint(ks_surface *ext, int end, ks_surface *S, double tol)
{
    if (ext->mv != S->mv || ext->nv != S->nv || KS_SRF_DIMH(ext) != 3 || KS_SRF_DIMH(S) != 3)
        return;
    // The joint column of ext runs up from its corner at the joint; S's
    // edge column from its corner on that side.
    ks_snode *a = end == 1 ? ext->node0 : nullptr, *b = end == 1 ? nullptr : S->node0;
    if (end == 1) {
        for (b = S->noden; b && b->vprev && b->vprev->Pw; b = b->vprev) {
        }
    } else {
        for (a = ext->noden; a && a->vprev && a->vprev->Pw; a = a->vprev) {
        }
    }
    ks_snode *x = a, *y = b;
    for (; x && y && x->Pw && y->Pw; x = x->vnext, y = y->vnext)
        if (msf::dist3(x->Pw, y->Pw) > tol)
            return;
    if ((x && x->Pw) || (y && y->Pw))
        return;
    for (x = a, y = b; x && y && x->Pw && y->Pw; x = x->vnext, y = y->vnext)
        for (int k = 0; k < 3; ++k)
            x->Pw[k] = y->Pw[k];
}

// Joins next onto ext along the extension's direction (next consumed);
// false, next deleted, when the join is refused.
bool join_steps(ks_surface **ext, ks_surface **next, int end, double tol)
{
    pin_joint(*next, end, *ext, tol);
    if (end == 1) {
        ks_srf_mrg_u(*ext, next);
        if (*next) {
            free_srf(next);
            return false;
        }
        return true;
    }
    ks_srf_mrg_u(*next, ext);
    if (*ext) {
        free_srf(next);
        return false;
    }
    *ext = *next;
    *next = nullptr;
    return true;
}

double u_width(ks_surface *s)
{
    double d[4];
    return domain(s, d) ? d[2] - d[0] : 0.0;
}

// The extension of S at end, its u range rescaled to S's parameter speed.
ks_surface *extend_end(as_msf_header *h, ks_surface *S, int end, bool to_boundary, double length)
{
    if (h->one_rail != 0 && !is_tube(h))
        return nullptr;
    bool more = false;
    ks_surface *E = extension_step(h, S, end, to_boundary, length, &more);
    if (!E)
        return nullptr;
    if (to_boundary) {
        if (more && !as_msf_check_abort()) {
            bool more2 = false;
            ks_surface *E2 = extension_step(h, E, end, true, 0.0, &more2);
            if (E2)
                join_steps(&E, &E2, end, h->dist_tol);
        }
    } else {
        for (int k = 0; k < 2; ++k) {
            const double rest = length - u_width(E);
            if (!(std::fabs(rest) > KS_tol_knot) || !(rest > 0.0) || as_msf_check_abort())
                break;
            bool m2 = false;
            ks_surface *E2 = extension_step(h, E, end, false, rest, &m2);
            if (!E2 || !join_steps(&E, &E2, end, h->dist_tol))
                break;
        }
    }
    double lu_e = 0.0, lu_s = 0.0, lv = 0.0, dE[4], dS[4];
    as_msf_get_srf_len(E, &lu_e, &lv);
    as_msf_get_srf_len(S, &lu_s, &lv);
    if (domain(E, dE) && domain(S, dS) && lu_s > 0.0) {
        const double w = lu_e * (dS[2] - dS[0]) / lu_s;
        if (w > 0.0 && std::isfinite(w)) {
            if (end == 1)
                ks_srf_chv_lnu(E, dE[0], dE[0] + w);
            else
                ks_srf_chv_lnu(E, dE[2] - w, dE[2]);
        }
    }
    return E;
}

int refit_type(int fit_type)
{
    switch (fit_type) {
    case 1:
        return 1;
    case 2:
    case 4:
        return 4;
    default:
        return 0;
    }
}

} // namespace

extern "C" int as_msf_xtd_filSrf(as_msf_header *hdr, int end, int separate, int to_boundary,
                                 double length)
{
    if (!hdr || (end != 0 && end != 1) || (!to_boundary && !std::isfinite(length)))
        return -1;
    if (hdr->one_rail != 0) {
        // A tube is extended only where its rail runs off its surfaces;
        // other one-rail families never.
        if (!is_tube(hdr) || hdr->tube->u_axis > -1.0 ||
            !msf::msf_rail_runs_off(hdr, 0, end, 10.0 * hdr->dist_tol))
            return 0;
    }
    ks_srfs_list *L = hdr->filSrfs;
    if (!L || !L->srfs0 || !L->srfs0->srf)
        return -1;
    if (!std::isfinite(hdr->dist_tol) || !(hdr->dist_tol > 0.0) || (!to_boundary && !(length > 0.0)))
        return 0;
    // A closure test or an extension made while memory was refused
    // somewhere below cannot be trusted: nothing is put in, the call fails.
    ks_mem::RefusalWatch watch;
    ks_srfs *first = L->srfs0, *last = last_cell(L);
    if (!last || !last->srf || fillet_closes(first->srf, last->srf, hdr->dist_tol))
        return watch.refused() ? -1 : 0;
    ks_srfs *cell = end == 0 ? first : last;
    ks_surface *E = extend_end(hdr, cell->srf, end, to_boundary != 0, length);
    if (watch.refused()) {
        free_srf(&E);
        return -1;
    }
    if (!E)
        return 0;
    if (separate) {
        if (end == 1) {
            const int n = L->n;
            ks_srfl_app_srf(L, E);
            if (L->n == n) {
                free_srf(&E);
                return 0;
            }
            return 1;
        }
        ks_srfs *c = ks_bld_srfs(first, nullptr, E);
        if (!c) {
            free_srf(&E);
            return 0;
        }
        L->srfs0 = c;
        ++L->n;
        return 1;
    }
    pin_joint(E, end, cell->srf, hdr->dist_tol);
    if (end == 1) {
        ks_srf_mrg_u(cell->srf, &E);
        if (E) {
            free_srf(&E);
            return 0;
        }
        return 1;
    }
    ks_srf_mrg_u(E, &cell->srf);
    if (cell->srf) {
        free_srf(&E);
        return 0;
    }
    cell->srf = E;
    return 1;
}

extern "C" int as_msf_extend_and_refit(as_msf_header *hdr, int prev_ext, int mode, int ext_type,
                                       double ext_dist, int deg, double dist_tol,
                                       double angle_tol, int fit_type, int fit_mode,
                                       double fit_tol, int n_min, int n_max, int *at_limit)
{
    if (at_limit)
        *at_limit = 0;
    if (!hdr)
        return -1;
    if (fit_type == 5)
        return 0;
    if (!hdr->filSrfs || !hdr->filSrfs->srfs0)
        return -1;
    if (hdr->one_rail != 0 && (!is_tube(hdr) || hdr->tube->u_axis > -1.0))
        return 0;
    const int want = hdr->ext_ends;
    if (want < 0 || want > 3 || prev_ext < 0 || prev_ext > 3)
        return -1;
    // The wanted mode against the one the surfaces already carry: only
    // the ends still missing are extended; a mode that would take an
    // extension back is refused.
    if (want == prev_ext)
        return 0;
    if (want == 0 || (want != 1 && prev_ext != 0))
        return -1;
    const bool start = want == 2 || (want == 1 && prev_ext != 2);
    const bool finish = want == 3 || (want == 1 && prev_ext != 3);
    if (!std::isfinite(dist_tol) || !std::isfinite(angle_tol) || !std::isfinite(fit_tol) ||
        (!ext_type && !std::isfinite(ext_dist)))
        return -1;
    ks_mem::RefusalWatch watch;
    int s = 0, e = 0;
    if (start && (s = as_msf_xtd_filSrf(hdr, 0, mode, ext_type, ext_dist)) < 0)
        return -1;
    if (as_msf_check_abort())
        return -1;
    if (finish && (e = as_msf_xtd_filSrf(hdr, 1, mode, ext_type, ext_dist)) < 0)
        return -1;
    if (s != 1 && e != 1)
        return watch.refused() ? -1 : 0;
    if (!mode) {
        ks_srfs_list *L = hdr->filSrfs;
        ks_srfs *cells[2] = {L->srfs0, last_cell(L)};
        for (int i = 0; i < 2; ++i) {
            ks_srfs *c = cells[i];
            if (!c || !c->srf || (i == 1 && c == cells[0]) ||
                ks_n_spu_in_srf(c->srf) >= c->srf->nu)
                continue;
            int changed = 0;
            ks_surface *R = msf::refit_end_srf(hdr, c->srf, deg, dist_tol, angle_tol,
                                               refit_type(fit_type), fit_mode, fit_tol, n_min,
                                               n_max, &changed);
            if (watch.refused()) {
                free_srf(&R);
                return -1;
            }
            if (!R)
                continue;
            ks_surface *old = c->srf;
            c->srf = R;
            free_srf(&old);
            if (changed && at_limit)
                *at_limit = 1;
        }
    }
    if (watch.refused())
        return -1;
    return s == 1 && e == 1 ? 1 : s == 1 ? 2 : 3;
}
