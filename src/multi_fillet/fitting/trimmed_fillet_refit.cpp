// Fillet surfaces trimmed to curves in their parameter planes and refitted.
// Each u iso-curve of a surface is cut between the start v and the trimming
// curve; the piece becomes a section of the chosen type in width mode (its
// plane given by the normals at its two ends) between the surface or a
// tangent plane at its start and a tangent plane at its end, and the
// sections are fitted into the new surface.
#include "multi_fillet/fitting/trimmed_fillet_refit.h"

#include <cmath>
#include <utility>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/fillet_laws_internal.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/fitting/surface_edge_join_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface/elementary/plane_constructors.h"
#include "topology/crossings/monotone_pedge_crossings.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

using msf::unit3;

// The section settings of a header, put back when the guard ends, whatever
// path the operation leaves by.
class SettingsGuard {
public:
    explicit SettingsGuard(as_msf_header *h)
        : h_(h), one_rail_(h->one_rail), rail_kind_(h->rail_kind), r_mode_(h->r_mode),
          type_(h->xsect_type), variant_(h->xsect_variant)
    {
        params_[0] = h->xsect_params[0];
        params_[1] = h->xsect_params[1];
    }
    ~SettingsGuard()
    {
        h_->one_rail = one_rail_;
        h_->rail_kind = rail_kind_;
        h_->r_mode = r_mode_;
        h_->xsect_type = type_;
        h_->xsect_params[0] = params_[0];
        h_->xsect_params[1] = params_[1];
        h_->xsect_variant = variant_;
    }
    SettingsGuard(const SettingsGuard &) = delete;
    SettingsGuard &operator=(const SettingsGuard &) = delete;

private:
    as_msf_header *h_;
    int one_rail_, rail_kind_, r_mode_, type_, variant_;
    double params_[2];
};

// What the sections of one surface share.
struct TrimJob {
    as_msf_header *hdr;   // the caller's header
    as_msf_header *tmp;   // the header the sections are fitted in
    ks_surface *S;
    ks_curve *curve;
    double v_start;
    int type, variant;
    double params[2];
    ks_surface *plane0 = nullptr, *plane1 = nullptr; // the tangent-plane supports
    as_msf_multiSrf_srf *remembered = nullptr;
    double remembered_uv[2] = {0, 0};
};

// The unit square of the plane through C spanned by the unit vectors a, b,
// centred at C; built in *pl on first use, rewritten afterwards.
bool square_plane(ks_surface **pl, const double C[3], const double a[3], const double b[3])
{
    double P0[3], P1[3], P2[3];
    for (int k = 0; k < 3; ++k) {
        P0[k] = C[k] - 0.5 * a[k] - 0.5 * b[k];
        P1[k] = P0[k] + a[k];
        P2[k] = P0[k] + b[k];
    }
    if (!*pl) {
        *pl = ks_srf_pln(P0, P1, P2);
        return *pl != nullptr;
    }
    ks_snode *n00 = (*pl)->node0, *n10 = n00 ? n00->unext : nullptr;
    ks_snode *n01 = n00 ? n00->vnext : nullptr, *n11 = n01 ? n01->unext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw)
        return false;
    for (int k = 0; k < 3; ++k) {
        n00->Pw[k] = P0[k];
        n10->Pw[k] = P1[k];
        n01->Pw[k] = P2[k];
        n11->Pw[k] = P1[k] + P2[k] - P0[k];
    }
    ks_boxdel(as_ob(*pl));
    return true;
}

bool unit_normal(ks_surface *S, double u, double v, double N[3])
{
    double P[3], Su[3], Sv[3], W[3];
    if (ks_eval2_1(u, v, as_ob(S), P, Su, Sv) < 0)
        return false;
    cross(Su, Sv, W);
    return unit3(W, N);
}

// The v where the trimming curve crosses the line u = const: the first of
// its splines that does.
bool cut_v(ks_curve *c, double u, double *v)
{
    if (!c || !c->bs0)
        return false;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs && bs; ++i, bs = bs->next) {
        double t = 0.0;
        int flag = 0;
        if (ks_x_bs_rayu_v(u, bs, v, &t, &flag) == 1 && std::isfinite(*v))
            return true;
        if (bs->next == c->bs0)
            break;
    }
    return false;
}

// The section at u, added after *last in the temporary header.  0 or 1 the
// orientation, -1 to -3 as the operation reports them.
int trim_section(TrimJob &job, double u, as_msf_xsection **last)
{
    ks_surface *S = job.S;
    double v_cut = 0.0;
    if (!cut_v(job.curve, u, &v_cut))
        return -1;
    double a = job.v_start, b = v_cut;
    const int orient = a > b ? 1 : 0;
    if (orient)
        std::swap(a, b);
    if (!(b - a > KS_tol_knot) || a < -KS_tol_knot || b > 1.0 + KS_tol_knot)
        return -1;
    ks_spline *iso = ks_bs_srf_u(u, S, nullptr);
    if (!iso)
        return -1;
    const int deg = iso->m;
    if (iso->n != 1 || deg < 1 || deg > 7 || iso->dim != 3 || (iso->rat && job.type == -1)) {
        ks_db_bs(&iso);
        return -1;
    }
    // The piece by two de Casteljau splits on the homogeneous points.
    double H[8][4];
    int i = 0;
    for (ks_cnode *c = iso->node0; c && c->Pw && i <= deg; c = c->next, ++i) {
        const double w = iso->rat ? c->Pw[3] : 1.0;
        const double f = iso->rat == 1 ? w : 1.0; // Euclidean points are weighted here
        for (int k = 0; k < 3; ++k)
            H[i][k] = c->Pw[k] * f;
        H[i][3] = w;
    }
    ks_db_bs(&iso);
    if (i != deg + 1)
        return -1;
    const double cut = b, rest = a / b;
    for (int r = 1; r <= deg; ++r) // keep [0, cut]: the left points
        for (int j = deg; j >= r; --j)
            for (int k = 0; k < 4; ++k)
                H[j][k] = (1.0 - cut) * H[j - 1][k] + cut * H[j][k];
    for (int r = 1; r <= deg; ++r) // keep [rest, 1]: the right points
        for (int j = 0; j <= deg - r; ++j)
            for (int k = 0; k < 4; ++k)
                H[j][k] = (1.0 - rest) * H[j][k] + rest * H[j + 1][k];
    double ctrl[24] = {0};
    for (int j = 0; j <= deg; ++j) {
        const int src = orient ? deg - j : j; // a reversed piece runs from v_start
        if (!(std::fabs(H[src][3]) > KS_tol_mach10))
            return -1;
        for (int k = 0; k < 3; ++k)
            ctrl[3 * j + k] = H[src][k] / H[src][3];
    }
    double L[3], T0[3], E[3], T1[3], D0[3], D1[3];
    for (int k = 0; k < 3; ++k) {
        L[k] = ctrl[k];
        E[k] = ctrl[3 * deg + k];
        D0[k] = ctrl[3 + k] - ctrl[k];
        D1[k] = ctrl[3 * deg + k] - ctrl[3 * (deg - 1) + k];
    }
    const bool ok = unit3(D0, T0) && unit3(D1, T1);
    double N0[3], N1[3];
    if (!ok || !unit_normal(S, u, job.v_start, N0) || !unit_normal(S, u, v_cut, N1))
        return -1;
    double LE[3];
    for (int k = 0; k < 3; ++k)
        LE[k] = E[k] - L[k];
    if (dot(LE, N0) < 0.0)
        for (double &n : N0)
            n = -n;
    if (dot(LE, N1) > 0.0)
        for (double &n : N1)
            n = -n;
    if (job.type >= 0) {
        const double turn = std::atan2(dot(N0, T1), dot(T0, T1)) * 180.0 / M_PI;
        if (!(turn >= 0.0 && turn <= 150.0))
            return -2;
    }

    double r = -1.0, dr = 0.0;
    if (as_msf_get_r(job.hdr, u, &r, &dr) != 0 || !std::isfinite(r))
        r = -1.0;
    double M[3];
    for (int k = 0; k < 3; ++k)
        M[k] = L[k] + r * N0[k];
    as_msf_multiSrf_srf *m0 = job.tmp->multiSrf[0]->head, *m1 = job.tmp->multiSrf[1]->head;
    const double uv0[2] = {u, job.v_start}, uv1[2] = {u, v_cut};
    as_msf_xsection *x = as_msf_new_xsection(u, r, deg, m0, m1, uv0, uv1, M, ctrl);
    if (!x)
        return -1;

    if (job.type != -1) {
        // The supports: copies of member records, so that turning a
        // member's side for this section leaves the caller's member alone.
        as_msf_multiSrf_srf s0{}, s1{};
        double suv0[2] = {0.5, 0.5};
        double a0[3], a1[3];
        cross(T0, N0, a0);
        cross(T1, N1, a1);
        if (job.type == 0 || job.type == 1) {
            if (!unit3(a0, a0) || !square_plane(&job.plane0, L, a0, T0)) {
                as_msf_xsection_dbl(&x);
                return -1;
            }
            s0.srf = as_ob(job.plane0);
        } else {
            as_msf_multiSrf_srf *node = nullptr;
            int where = 0;
            double uc = 0, duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
            as_msf_freeRail_piece *pc = job.hdr->freeRail
                                            ? as_msf_find_srfRail_u(job.hdr, 0, u, &where, &uc,
                                                                    suv0, duv, d2uv, P, D1, D2, N)
                                            : nullptr;
            if (pc && where == 0 && pc->srf) {
                node = pc->srf;
            } else {
                const double tol = job.hdr->dist_tol;
                if (job.remembered && job.hdr->one_rail == 0) {
                    suv0[0] = job.remembered_uv[0];
                    suv0[1] = job.remembered_uv[1];
                    node = job.remembered;
                    if (as_msf_pt_to_multiSrf(job.hdr, 0, L, tol, 10.0 * tol, 1, &node, suv0) != 1)
                        node = nullptr;
                }
                if (!node && as_msf_pt_to_multiSrf(job.hdr, 0, L, tol, 10.0 * tol, 0, &node,
                                                   suv0) != 1)
                    node = nullptr;
            }
            double Sx[3], Su[3], Sv[3], NM[3], Nu[3], Nv[3];
            if (!node ||
                as_msf_obj_nrm_eval(node, suv0[0], suv0[1], Sx, Su, Sv, NM, Nu, Nv) != 0) {
                as_msf_xsection_dbl(&x);
                return -1;
            }
            job.remembered = node;
            job.remembered_uv[0] = suv0[0];
            job.remembered_uv[1] = suv0[1];
            s0 = *node;
            s0.next = s0.prev = nullptr;
            if (dot(NM, N0) < 0.0)
                s0.flip = s0.flip ? 0 : 1;
        }
        if (!unit3(a1, a1) || !square_plane(&job.plane1, E, a1, T1)) {
            as_msf_xsection_dbl(&x);
            return -1;
        }
        s1.srf = as_ob(job.plane1);
        x->srf0 = &s0;
        x->srf1 = &s1;
        x->uv0[0] = suv0[0];
        x->uv0[1] = suv0[1];
        x->uv1[0] = x->uv1[1] = 0.5;
        cross(N1, N0, x->aux);
        for (int k = 0; k < 3; ++k)
            x->ctrl[3 * deg + k] = E[k];
        int shaped;
        {
            as_msf_header *h = job.hdr;
            SettingsGuard keep(h);
            h->one_rail = 0;
            h->rail_kind = 0;
            h->r_mode = 1;
            h->xsect_type = job.type;
            h->xsect_params[0] = job.params[0];
            h->xsect_params[1] = job.params[1];
            h->xsect_variant = job.variant;
            shaped = as_msf_xse_Bez_coeffs(h, x);
        }
        if (shaped != 0 && job.type == 2) {
            // The second point into the tangent plane at the start.
            double *P1 = x->ctrl + 3;
            double q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = P1[k] - L[k];
            const double h = dot(q, N0);
            for (int k = 0; k < 3; ++k)
                P1[k] -= h * N0[k];
        }
        x->srf0 = m0;
        x->srf1 = m1;
        x->uv0[0] = x->uv1[0] = u;
        x->uv0[1] = job.v_start;
        x->uv1[1] = v_cut;
        if (shaped == 0) {
            as_msf_xsection_dbl(&x);
            return -3;
        }
    }
    if (!as_msf_add_xsection(job.tmp, x, *last)) {
        as_msf_xsection_dbl(&x);
        return -1;
    }
    *last = x;
    return orient;
}

int sections_inside(const as_msf_header *hdr, double u0, double u1)
{
    int n = 0;
    if (!hdr->xsections || !hdr->xsections->first)
        return 0;
    const as_msf_xsection *x = hdr->xsections->first;
    for (int i = 0; i < hdr->xsections->count && x; ++i, x = x->next)
        if (x->u > u0 && x->u < u1)
            ++n;
    return n;
}

// Sections of job along its surface; the common orientation, or -1 to -4,
// -10.
int trim_sections(TrimJob &job, const double dom[4])
{
    ks_surface *S = job.S;
    int m = msf::srf_section_count(S, S->mu);
    const int inside = sections_inside(job.hdr, dom[0], dom[2]);
    if (inside > m)
        m = inside;
    if (job.type == 1)
        m *= 2;
    else if (job.type == 2)
        m *= 4;
    if (m > 500)
        m = 500;
    const double step = (dom[2] - dom[0]) / m;
    ks_spline *knots = ks_bs_srf_v(dom[1], S, nullptr);
    if (!knots)
        return -1;
    as_msf_xsection *last = nullptr;
    int orient = -1, result = 0;
    const auto add = [&](double u) {
        if (as_msf_check_abort())
            return -10;
        const int r = trim_section(job, u, &last);
        if (r < 0)
            return r;
        if (orient >= 0 && r != orient)
            return -4;
        orient = r;
        return 0;
    };
    ks_cnode *nd = knots->node0;
    for (int j = 0; j < knots->n && result == 0 && nd && nd->next; ++j, nd = nd->next) {
        const double ua = *nd->t, ub = *nd->next->t;
        if (!(ub > ua))
            continue;
        const int steps = msf::span_step_count(nd, step);
        for (int i = 0; i < steps && result == 0; ++i)
            result = add(ua + (ub - ua) * i / steps);
    }
    if (result == 0)
        result = add(dom[2]);
    ks_db_bs(&knots);
    return result < 0 ? result : orient;
}

double worst_of(const double *a) { return a[0] > a[1] ? a[0] : a[1]; }

// The surface fitted through the temporary header's sections, or null.
ks_surface *fit_sections(TrimJob &job, int max_spans)
{
    as_msf_header *t = job.tmp;
    int lim = 0;
    const double tol = job.hdr->fit_tol;
    const int deg = job.S->mu;
    if (as_msf_fit_srf(t, 4, 0, tol, 4, max_spans, deg, 1, 1, &lim) < 0 || !t->filSrfs ||
        !t->filSrfs->srfs0 || !t->filSrfs->srfs0->srf)
        return nullptr;
    ks_surface *out = t->filSrfs->srfs0->srf;
    t->filSrfs->srfs0->srf = nullptr;
    if (worst_of(t->max_dist_err) > job.hdr->dist_tol ||
        worst_of(t->max_angle_err) > job.hdr->angle_tol) {
        // Without the estimated end tangents the fit may keep closer.
        ks_db_srfl(&t->filSrfs);
        if (as_msf_fit_srf(t, 4, 0, tol, 4, max_spans, deg, 0, 1, &lim) >= 0 && t->filSrfs &&
            t->filSrfs->srfs0 && t->filSrfs->srfs0->srf &&
            worst_of(t->max_dist_err) <= job.hdr->dist_tol &&
            worst_of(t->max_angle_err) <= job.hdr->angle_tol) {
            ks_db_srf(&out);
            out = t->filSrfs->srfs0->srf;
            t->filSrfs->srfs0->srf = nullptr;
        }
    }
    return out;
}

// The interior knot of S nearest (by its point at v) to P.
double nearest_knot(ks_surface *S, const ks_spline *knots, double u0, double u1, double v,
                    const double P[3])
{
    double best = -1.0, bu = u0;
    const ks_cnode *nd = knots->node0;
    for (int j = 0; j < knots->n && nd && nd->next; ++j, nd = nd->next) {
        const double k = *nd->next->t;
        if (!(k > u0 && k < u1) || !(k > *nd->t))
            continue;
        double Q[3];
        if (ks_eval2_0(k, v, as_ob(S), Q) < 0)
            continue;
        const double d = msf::dist3(P, Q);
        if (best < 0.0 || d < best) {
            best = d;
            bu = k;
        }
    }
    return bu;
}

// When the header fits its surfaces at surface transitions and holds one,
// the rebuilt surface should break where the header's own fit by runs
// between transitions breaks: a copy of S keeps single only the knots
// nearest those breaks, the others doubled so that the fit along S's knots
// passes them over.  The copy replaces S in the temporary header; nothing
// changes without a fit of the header's sections.
void prepare_knots(TrimJob &job, const double dom[4])
{
    as_msf_header *h = job.hdr;
    if (h->fit_type != 2 || !h->filSrfs || h->filSrfs->n != 1 || !h->xsections)
        return;
    ks_srfs_list *kept = h->filSrfs;
    double dist[2], ang[2], curv[2];
    for (int i = 0; i < 2; ++i) {
        dist[i] = h->max_dist_err[i];
        ang[i] = h->max_angle_err[i];
        curv[i] = h->max_curv_err[i];
    }
    h->filSrfs = nullptr;
    int lim = 0;
    as_msf_fit_srf(h, 3, 2, h->fit_tol, 1, h->fit_n_max, 3, 1, 1, &lim);
    ks_srfs_list *pieces = h->filSrfs;
    h->filSrfs = kept;
    for (int i = 0; i < 2; ++i) {
        h->max_dist_err[i] = dist[i];
        h->max_angle_err[i] = ang[i];
        h->max_curv_err[i] = curv[i];
    }
    ks_spline *knots = pieces && pieces->srfs0 ? ks_bs_srf_v(dom[1], job.S, nullptr) : nullptr;
    ks_surface *copy = knots ? reinterpret_cast<ks_surface *>(ks_copy(as_ob(job.S))) : nullptr;
    if (copy) {
        const ks_cnode *nd = knots->node0;
        for (int j = 0; j < knots->n && nd && nd->next; ++j, nd = nd->next) {
            const double k = *nd->next->t;
            if (!(k > dom[0] && k < dom[2]) || !(k > *nd->t))
                continue;
            bool kept_single = false;
            for (ks_srfs *c = pieces->srfs0; c && c->next && !kept_single; c = c->next) {
                double pd[4], P[3];
                if (!c->srf || ks_domain(as_ob(c->srf), pd) != 0 ||
                    ks_eval2_0(pd[2], pd[1], as_ob(c->srf), P) < 0)
                    continue;
                const double near = nearest_knot(job.S, knots, dom[0], dom[2], pd[1], P);
                kept_single = std::fabs(near - k) < KS_tol_mach10;
            }
            if (!kept_single)
                ks_srf_add_knu(k, 2, copy, KS_tol_knot);
        }
        as_msf_multiSrf_srf *m0 = job.tmp->multiSrf[0]->head, *m1 = job.tmp->multiSrf[1]->head;
        m0->srf = as_ob(copy);
        m0->owned = 1;
        m1->srf = as_ob(copy);
        m1->owned = 0;
    }
    ks_db_bs(&knots);
    ks_db_srfl(&pieces);
}

// The surface S rebuilt between v_start and its curve; *code the
// orientation (0, 1) with a surface, else -1 to -5, -10.
ks_surface *trim_surface(as_msf_header *hdr, ks_surface *S, ks_curve *curve, double v_start,
                         double dist_tol, double angle_tol, int type, const double params[2],
                         int variant, int span_bound, int *code)
{
    *code = -1;
    double dom[4];
    // The start v and the crossings are fractions of the v range, which
    // must therefore be [0, 1].
    if (!S || !curve || ks_domain(as_ob(S), dom) != 0 || !(dom[2] > dom[0]) ||
        !(std::fabs(dom[1]) <= KS_tol_knot) || !(std::fabs(dom[3] - 1.0) <= KS_tol_knot))
        return nullptr;
    int fit_type = type;
    if (type == -1) {
        fit_type = S->mv == 3 ? 0 : (S->mv == 5 || S->mv == 6) ? 2 : S->mv == 7 ? 6 : -2;
        if (fit_type == -2)
            return nullptr;
    }
    as_msf_header *tmp = as_msf_header_bld(1, dist_tol, angle_tol, 0, params, variant);
    if (!tmp)
        return nullptr;
    tmp->radius = -1.0;
    tmp->ext_ends = 0;
    // The sections carry the radius at their u but their aux holds the
    // plane normal of a width section, not a ball centre: the fit takes
    // the edge normals from the surface itself.
    tmp->r_mode = 1;
    if (as_msf_add_srf_to_multiSrf(tmp, as_ob(S), 0, 0, 0) != 0 ||
        as_msf_add_srf_to_multiSrf(tmp, as_ob(S), 1, 0, 0) != 0) {
        as_msf_header_dbl(&tmp);
        return nullptr;
    }
    TrimJob job{hdr, tmp, S, curve, v_start, type, variant, {params[0], params[1]}};
    const int orient = trim_sections(job, dom);
    ks_db_srf(&job.plane0);
    ks_db_srf(&job.plane1);
    ks_surface *out = nullptr;
    if (orient < 0) {
        *code = orient;
    } else if (as_msf_check_abort()) {
        *code = -10;
    } else {
        tmp->xsect_type = fit_type;
        prepare_knots(job, dom);
        const int su = ks_n_spu_in_srf(S);
        int spans = span_bound > su ? span_bound : su;
        if (hdr->fit_n_max < spans)
            spans = hdr->fit_n_max;
        out = fit_sections(job, spans);
        *code = out ? orient : -5;
    }
    as_msf_header_dbl(&tmp);
    return out;
}

} // namespace

extern "C" int as_msf_tube_trim_to_pcrvs(as_msf_header *hdr, double v_start, ks_crvs_list *curves,
                                         double dist_tol, double angle_tol, int type,
                                         const double params[2], int variant,
                                         ks_srfs_list **result)
{
    if (result)
        *result = nullptr;
    if (!hdr || !curves || !result || !params || !hdr->filSrfs || !hdr->filSrfs->srfs0 ||
        !std::isfinite(v_start) || !std::isfinite(dist_tol) || !std::isfinite(angle_tol) ||
        !std::isfinite(params[0]) || !std::isfinite(params[1]) || type < -1 || type > 2)
        return -1;
    const SettingsGuard keep(hdr);
    double su = 0.0, sv = 0.0;
    for (ks_srfs *c = hdr->filSrfs->srfs0; c; c = c->next) {
        double lu = 0.0, lv = 0.0;
        as_msf_get_srf_len(c->srf, &lu, &lv);
        su += lu;
        sv += lv;
        if (c->next == hdr->filSrfs->srfs0)
            break;
    }
    const double g = 0.001 * (su + sv) / 2.0;
    ks_srfs_list *out = ks_bld_srfl(nullptr);
    if (!out)
        return -5;
    int orient = -1;
    ks_crvs *cc = curves->crvs0;
    for (ks_srfs *c = hdr->filSrfs->srfs0; c; c = c->next, cc = cc ? cc->next : nullptr) {
        double lu = 0.0, lv = 0.0;
        as_msf_get_srf_len(c->srf, &lu, &lv);
        int bound = hdr->fit_n_max;
        if (g > KS_tol_dist) {
            const double q = std::trunc(((lu + lv) / 2.0) / g);
            bound = q > 1e9 ? 1000000000 : static_cast<int>(q);
        }
        int code = -1;
        ks_surface *made = trim_surface(hdr, c->srf, cc ? cc->crv : nullptr, v_start, dist_tol,
                                        angle_tol, type, params, variant, bound, &code);
        if (made && orient >= 0 && code != orient) {
            ks_db_srf(&made);
            code = -4;
        }
        if (!made) {
            ks_db_srfl(&out);
            return code;
        }
        orient = code;
        const int n = out->n;
        ks_srfl_app_srf(out, made);
        if (out->n != n + 1) {
            ks_db_srf(&made);
            ks_db_srfl(&out);
            return -5;
        }
        if (c->next == hdr->filSrfs->srfs0)
            break;
    }
    for (ks_srfs *c = out->srfs0; c; c = c->next) {
        ks_srfs *next = c->next ? c->next : out->srfs0;
        msf::join_srf_edges(c->srf, next->srf, dist_tol, angle_tol);
        if (c->next == out->srfs0)
            break;
    }
    *result = out;
    return orient;
}
