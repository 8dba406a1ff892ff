// Variable-radius fillets: rails on the supports and the trimmed fillet face.
#include "fillet/variable_radius/variable_radius_rails.h"

#include <cmath>
#include <cstring>

#include "object/intersection/face_intersection_records.h"
#include "object/parametric/curve_domain_internal.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "mapping/pullback/pushforward.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"
#include "topology/splitting/curve_imprinting.h"
#include "topology/records/two_curve_lists.h"
#include "query/surface_closest/surface_nearest_hold.h"
#include "eval/span_location.h"
#include "curve/records/spline_records.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "core/refusal_watch_internal.h"
#include "query/surface_closest/surface_closest_point.h"
#include "mapping/pullback/point_pullback.h"

namespace {

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void drop_curve(ks_curve **c)
{
    if (*c)
        ks_db_crv(c);
}

// The iso-curve of the fillet at v as a curve; null on failure.
ks_curve *iso_v(ks_surface *srf, double v)
{
    ks_spline *bs = ks_bs_srf_v(v, srf, nullptr);
    if (!bs)
        return nullptr;
    ks_curve *c = ks_crv_bs(bs);
    if (!c)
        ks_db_bs(&bs);
    return c;
}

// One imprinted piece of the edge E on a support: c3 its 3-D curve and pc
// its parameter curve.  The rail gets its own copies, or, when own is set
// (c3 and pc then the caller's to give) and the rail spans them whole,
// takes them over (*own then cleared).  Dropped when it lies off the
// support by more than 5 tol.
void offer_piece(ks_ob *support, ks_surface *srf, ks_surface *fillet, ks_curve *E, ks_curve *c3,
                 ks_curve *pc, bool open, int side, double tol, const double dom[4],
                 as_vfi_rail_piece **head, bool *own = nullptr)
{
    double d3[2], dp[2];
    if (!c3 || !pc || ks_domain(c3, d3) != 0 || ks_domain(pc, dp) != 0)
        return;
    const double vedge = side ? dom[3] : dom[1];
    const double a = 0.5 * (d3[0] + d3[1]);
    double R[3], uv[2] = {0, 0}, Q[3];
    if (ks_eval1_0(a, c3, R) < 0)
        return;
    // Any support point within reach keeps the piece (the nearest one is
    // no farther): the parameter curve's point at the same parameter
    // usually is one, and only when it is not is the support searched.
    const double ap = a < dp[0] ? dp[0] : (a > dp[1] ? dp[1] : a);
    bool near = false;
    if (ks_eval1_0(ap, pc, uv) >= 0 && ks_eval2_0(uv[0], uv[1], srf, Q) >= 0) {
        const double e[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
        near = std::sqrt(dot(e, e)) <= 5 * tol;
    }
    if (!near) {
        uv[0] = uv[1] = 0;
        if (rma_clspt_srf(srf, R, 0, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, Q) < 0)
            return;
        const double e[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
        if (std::sqrt(dot(e, e)) > 5 * tol)
            return;
    }
    // Which side of the parameter curve lies away from the fillet.
    double F[3], Fu[3], Fv[3], puv[2], duv[2], S[3], Su[3], Sv[3];
    int flag = 0;
    if (ks_eval2_1(a, vedge, fillet, F, Fu, Fv) >= 0 && ks_eval1_1(a, pc, puv, duv) >= 0 &&
        ks_eval2_1(puv[0], puv[1], srf, S, Su, Sv) >= 0) {
        const double s = side ? 1.0 : -1.0;
        double left[3];
        for (int i = 0; i < 3; ++i)
            left[i] = -duv[1] * Su[i] + duv[0] * Sv[i];
        const double out[3] = {s * Fv[0], s * Fv[1], s * Fv[2]};
        flag = dot(left, out) > 0 ? 1 : 0;
    }
    double t0 = dp[0], t1 = dp[1];
    if (open) {
        double P[3], fu[2] = {t0, vedge};
        if (t0 > dom[0] + KS_tol_knot && ks_eval1_0(t0, c3, P) >= 0 &&
            rma_clspt_srf(fillet, P, 0, fu) >= 0)
            t0 = fu[0];
        fu[0] = t1;
        fu[1] = vedge;
        if (t1 < dom[2] - KS_tol_knot && ks_eval1_0(t1, c3, P) >= 0 &&
            rma_clspt_srf(fillet, P, 0, fu) >= 0)
            t1 = fu[0];
    }
    if (!(t1 > t0))
        return;
    const bool take = own && *own && t0 == dp[0] && t1 == dp[1] && d3[0] == t0 && d3[1] == t1;
    ks_curve *rc = take ? c3 : ks_crv_trim(E, t0, t1);
    ks_curve *rp = take ? pc : static_cast<ks_curve *>(ks_copy(pc));
    if (rc && !take)
        ks_crv_chv_ln(rc, t0, t1);
    if (rp && !take)
        ks_crv_chv_ln(rp, t0, t1);
    as_vfi_rail_piece *r =
        (rc && rp) ? as_vfi_rail_bld(*head ? (*head)->prev : nullptr, support, rc, rp, flag)
                   : nullptr;
    if (!r) {
        if (!take) {
            drop_curve(&rc);
            drop_curve(&rp);
        }
        return;
    }
    if (take)
        *own = false;
    if (!*head)
        *head = r;
}

// A plane whose parametrisation is affine, S(u, v) = O + (u - u0) A +
// (v - v0) B: its parameters are a linear function of the point, so the
// parameter curve of a curve lying on it is the curve's own control points
// mapped, exactly, with no fitting.
struct AffinePlane {
    double O[3], A[3], B[3], N[3];
    double dom[4];
    double a, b, c, det; // Gram matrix of A, B and its determinant
};

bool affine_plane(ks_surface *s, AffinePlane *p)
{
    if (!s || s->dim != 3 || s->mu != 1 || s->mv != 1 || s->nu != 1 || s->nv != 1 || s->ratu ||
        s->ratv || s->poleu || s->polev || ks_domain(s, p->dom) != 0)
        return false;
    const double *d = p->dom;
    double P00[3], P10[3], P01[3], P11[3];
    if (!(d[2] > d[0]) || !(d[3] > d[1]) || ks_eval2_0(d[0], d[1], s, P00) < 0 ||
        ks_eval2_0(d[2], d[1], s, P10) < 0 || ks_eval2_0(d[0], d[3], s, P01) < 0 ||
        ks_eval2_0(d[2], d[3], s, P11) < 0)
        return false;
    double twist = 0, size = 0;
    for (int i = 0; i < 3; ++i) {
        const double w = P00[i] + P11[i] - P10[i] - P01[i];
        twist += w * w;
        size = std::fmax(size, std::fmax(std::fabs(P10[i] - P00[i]), std::fabs(P01[i] - P00[i])));
        p->O[i] = P00[i];
        p->A[i] = (P10[i] - P00[i]) / (d[2] - d[0]);
        p->B[i] = (P01[i] - P00[i]) / (d[3] - d[1]);
    }
    if (!(size > 0) || !std::isfinite(size) || std::sqrt(twist) > 1e-12 * size)
        return false;
    p->a = dot(p->A, p->A);
    p->b = dot(p->A, p->B);
    p->c = dot(p->B, p->B);
    p->det = p->a * p->c - p->b * p->b;
    if (!(p->det > 1e-12 * p->a * p->c) || !std::isfinite(p->det))
        return false;
    p->N[0] = p->A[1] * p->B[2] - p->A[2] * p->B[1];
    p->N[1] = p->A[2] * p->B[0] - p->A[0] * p->B[2];
    p->N[2] = p->A[0] * p->B[1] - p->A[1] * p->B[0];
    const double n = std::sqrt(dot(p->N, p->N));
    if (!(n > 0))
        return false;
    for (double &x : p->N)
        x /= n;
    return true;
}

// The parameters of the foot of X on the plane.
void plane_uv(const AffinePlane &p, const double *X, double uv[2])
{
    const double d[3] = {X[0] - p.O[0], X[1] - p.O[1], X[2] - p.O[2]};
    const double da = dot(d, p.A), db = dot(d, p.B);
    uv[0] = p.dom[0] + (p.c * da - p.b * db) / p.det;
    uv[1] = p.dom[1] + (p.a * db - p.b * da) / p.det;
}

// Whether the curve lies within lim of the plane: all its control points
// do, or else a run of its points (two per span, at least sixteen).
bool near_plane(const AffinePlane &p, ks_curve *E, double lim)
{
    // The curve lies in the hull of its control points (positive weights):
    // when they all lie near the plane, so does it.
    bool hull = E->bs0 && E->nbs > 0;
    ks_spline *bs = E->bs0;
    for (int k = 0; hull && k < E->nbs && bs; ++k, bs = bs->next) {
        for (ks_cnode *nd = bs->node0; hull && nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            const double w = bs->rat < 0 ? nd->Pw[3] : 1.0;
            const double e[3] = {nd->Pw[0] / w - p.O[0], nd->Pw[1] / w - p.O[1],
                                 nd->Pw[2] / w - p.O[2]};
            hull = bs->dim == 3 && (!bs->rat || nd->Pw[3] > 0) && std::fabs(dot(e, p.N)) <= lim;
        }
        if (bs->next == E->bs0)
            break;
    }
    if (hull)
        return true;
    double d[2];
    if (ks_domain(E, d) != 0)
        return false;
    int n = 2 * ks_n_sp_in_crv(E);
    n = n < 16 ? 16 : (n > 256 ? 256 : n);
    for (int i = 0; i <= n; ++i) {
        double X[3];
        const double t = i == n ? d[1] : d[0] + (d[1] - d[0]) * i / n;
        if (ks_eval1_0(t, E, X) < 0)
            return false;
        const double e[3] = {X[0] - p.O[0], X[1] - p.O[1], X[2] - p.O[2]};
        if (!(std::fabs(dot(e, p.N)) <= lim))
            return false;
    }
    return true;
}

// The parameter curve on the plane of the 3-D curve E (the image of its
// orthogonal projection), null when it cannot be made; *inside when its
// control points, and with them the whole curve, lie inside the plane's
// domain by more than the knot tolerance.
ks_curve *plane_pcurve(const AffinePlane &p, ks_curve *E, bool *inside)
{
    *inside = false;
    ks_curve *c = ks_crv_copy(E, nullptr);
    if (!c)
        return nullptr;
    const double mu = KS_tol_knot * (p.dom[2] - p.dom[0]), mv = KS_tol_knot * (p.dom[3] - p.dom[1]);
    bool ok = c->dim == 3 && c->bs0 && c->nbs > 0, in = true;
    ks_spline *bs = c->bs0;
    for (int k = 0; ok && k < c->nbs; ++k, bs = bs->next) {
        if (!bs || bs->dim != 3 || bs->rat < -1 || bs->rat > 1) {
            ok = false;
            break;
        }
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            const double w = bs->rat ? nd->Pw[3] : 1.0;
            if (!(w > 0) || !std::isfinite(w)) {
                ok = false;
                break;
            }
            double X[3] = {nd->Pw[0], nd->Pw[1], nd->Pw[2]}, uv[2];
            if (bs->rat < 0)
                for (double &x : X)
                    x /= w;
            plane_uv(p, X, uv);
            if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) {
                ok = false;
                break;
            }
            in = in && uv[0] > p.dom[0] + mu && uv[0] < p.dom[2] - mu && uv[1] > p.dom[1] + mv &&
                 uv[1] < p.dom[3] - mv;
            const double s = bs->rat < 0 ? w : 1.0;
            nd->Pw[0] = uv[0] * s;
            nd->Pw[1] = uv[1] * s;
            nd->Pw[2] = 0.0;
        }
        if (bs->ctype != KS_LINE)
            bs->ctype = KS_CTYPE_NONE; // an affine image of a conic is not the same conic
        if (bs->next == c->bs0)
            break;
    }
    if (!ok || ks_crv_dim_down(c, 2) != 0) {
        ks_db_crv(&c);
        return nullptr;
    }
    bs = c->bs0;
    for (int k = 0; k < c->nbs && bs; ++k, bs = bs->next) {
        ks_boxdel(bs);
        if (bs->next == c->bs0)
            break;
    }
    ks_boxdel(c);
    *inside = in;
    return c;
}

// Whether a piece of a projection runs along a side of the domain [d]:
// both its ends on one side.
bool along_side(ks_curve *uv, const double d[4])
{
    double r[2], A[2], B[2];
    if (ks_domain(uv, r) != 0 || ks_eval1_0(r[0], uv, A) < 0 || ks_eval1_0(r[1], uv, B) < 0)
        return true;
    const double mu = KS_tol_knot * (d[2] - d[0]), mv = KS_tol_knot * (d[3] - d[1]);
    auto near = [](double x, double y, double m) { return std::fabs(x - y) <= m; };
    return (near(A[0], d[0], mu) && near(B[0], d[0], mu)) ||
           (near(A[0], d[2], mu) && near(B[0], d[2], mu)) ||
           (near(A[1], d[1], mv) && near(B[1], d[1], mv)) ||
           (near(A[1], d[3], mv) && near(B[1], d[3], mv));
}

// Whether the uv curve runs within lim of the 3-D curve E on the surface
// (its image sampled once per span, at least eight times, each sample
// against the nearest point of E) and its control points stay in the
// domain d.  The pull-back may parametrise the uv curve its own way (a
// straight one becomes a line), so points are compared by nearness.
bool pcurve_follows(ks_surface *srf, ks_curve *E, ks_curve *pc, const double d[4], double lim)
{
    const double mu = KS_tol_knot * (d[2] - d[0]), mv = KS_tol_knot * (d[3] - d[1]);
    ks_spline *bs = pc->bs0;
    for (int k = 0; k < pc->nbs && bs; ++k, bs = bs->next) {
        if (bs->dim != 2)
            return false;
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            const double w = bs->rat < 0 ? nd->Pw[2] : 1.0;
            const double u = nd->Pw[0] / w, v = nd->Pw[1] / w;
            if (!(u >= d[0] - mu && u <= d[2] + mu && v >= d[1] - mv && v <= d[3] + mv))
                return false;
        }
        if (bs->next == pc->bs0)
            break;
    }
    double pd[2];
    if (ks_domain(pc, pd) != 0)
        return false;
    int n = ks_n_sp_in_crv(pc);
    n = n < 8 ? 8 : (n > 64 ? 64 : n);
    for (int i = 0; i <= n; ++i) {
        const double t = i == n ? pd[1] : pd[0] + (pd[1] - pd[0]) * i / n;
        double uv[2], S[3], P[3], s = t;
        if (ks_eval1_0(t, pc, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, S) < 0 ||
            rma_clspt_crv(E, S, 12, &s) != 0 || ks_eval1_0(s, E, P) < 0)
            return false;
        const double e[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
        if (!(std::sqrt(dot(e, e)) <= lim))
            return false;
    }
    return true;
}

// The foot of X on srf nearest of all into uv.  spine, when not null, is
// the fillet's spine on srf's parameter plane (parametrised like E): its
// point at t starts a local search that stands where the support's closed
// form proves its answer the nearest; the global search otherwise.
bool rail_foot(ks_surface *srf, ks_curve *spine, double t, const double *X, double uv[2])
{
    double d[2];
    if (spine && ks_dim(spine) == 2 && ks_domain(spine, d) == 0) {
        t = t < d[0] ? d[0] : (t > d[1] ? d[1] : t);
        if (ks_eval1_0(t, spine, uv) >= 0 && std::isfinite(uv[0]) && std::isfinite(uv[1]))
            return as_vfi_nearest_foot(srf, X, uv);
    }
    uv[0] = uv[1] = 0;
    return rma_clspt_srf(srf, X, 0, uv) >= 0;
}

// The pullback record of a rail: its global search of a point P of E
// starts a local one from the spine's point at P's parameter along E
// (from the nearest of a few samples of E, followed along E), which stands
// where the support's closed form proves its answer the nearest; anywhere
// else the surface is searched whole, as by default.
struct RailPull {
    rma_pullback_rec base; // first: the pullback hands this back
    ks_curve *E, *spine;
    double ed[2], sd[2];
    static constexpr int kSamples = 16;
    int have = 0; // 1 the samples are made, -1 they could not be
    double X[kSamples + 1][3];

    bool param_of(const double *P, double *t)
    {
        if (have == 0) {
            have = 1;
            for (int i = 0; i <= kSamples && have > 0; ++i)
                if (ks_eval1_0(ed[0] + (ed[1] - ed[0]) * i / kSamples, E, X[i]) < 0)
                    have = -1;
        }
        if (have < 0)
            return false;
        int best = 0;
        double bd = INFINITY;
        for (int i = 0; i <= kSamples; ++i) {
            const double e[3] = {X[i][0] - P[0], X[i][1] - P[1], X[i][2] - P[2]};
            const double d = dot(e, e);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        *t = ed[0] + (ed[1] - ed[0]) * best / kSamples;
        return rma_clspt_crv(E, P, 5, t) == 0 && std::isfinite(*t);
    }
};

int rail_pull_xyz(rma_pullback_rec *rec, const double *P, double uv[2])
{
    RailPull *r = reinterpret_cast<RailPull *>(rec);
    double t = 0, w[2];
    if (r->param_of(P, &t)) {
        t = t < r->sd[0] ? r->sd[0] : (t > r->sd[1] ? r->sd[1] : t);
        if (ks_eval1_0(t, r->spine, w) >= 0 && std::isfinite(w[0]) && std::isfinite(w[1]) &&
            as_vfi_proven_foot(rec->srf, P, w)) {
            uv[0] = w[0];
            uv[1] = w[1];
            return 1;
        }
    }
    int err = 0;
    return ks_cls_pt_srf(rec->srf, P, uv, &err);
}

// rma_pullback of E on srf between the given ends, with the rail's record
// when the spine's parameter curve is at hand.
int rail_pullback(ks_surface *srf, ks_curve *E, ks_curve *spine, const double ed[2],
                  const double *uv0, const double *uv1, double tol, ks_spline **out)
{
    double sd[2];
    if (!spine || ks_dim(spine) != 2 || ks_domain(spine, sd) != 0)
        return rma_pullback(srf, E, ed[0], uv0, nullptr, ed[1], uv1, nullptr, tol, 10, out);
    *out = nullptr;
    RailPull rec;
    rma_pullback_record_init(&rec.base, srf);
    rec.base.crv = E;
    rec.base.tol = tol < KS_tol_dist ? KS_tol_dist : tol;
    rec.base.xyz_clspt = rail_pull_xyz;
    rec.E = E;
    rec.spine = spine;
    rec.ed[0] = ed[0];
    rec.ed[1] = ed[1];
    rec.sd[0] = sd[0];
    rec.sd[1] = sd[1];
    // As in rma_pullback: a refusal inside a point pullback reads as a
    // failed sample, so any refusal fails the whole call.
    ks_mem::RefusalWatch watch;
    const int r = rma_pullback_guts(&rec.base, ed[0], uv0, nullptr, ed[1], uv1, nullptr, 10, out,
                                    0, nullptr);
    if (!watch.refused())
        return r;
    if (*out)
        ks_db_bs(out);
    *out = nullptr;
    return -1;
}

// E's parameter curve on a bare surface in one piece, when E runs inside
// the domain touching a side (the seam of a closed direction) at most at
// its ends: E is pulled back between the feet of its ends and the result
// checked against E.  Null when that does not hold (E crosses a seam or
// leaves the domain, runs off the surface, meets a pole), which the full
// projection settles instead.  spine as for rail_foot.
ks_curve *pcurve_by_pullback(ks_surface *srf, ks_curve *E, ks_curve *spine, double tol)
{
    double sd[4], ed[2];
    if (srf->poleu || srf->polev || ks_domain(srf, sd) != 0 || ks_domain(E, ed) != 0 ||
        !(ed[1] > ed[0]))
        return nullptr;
    // Within a thousandth of the width of a side counts as on it.
    const double q[2] = {1e-3 * (sd[2] - sd[0]), 1e-3 * (sd[3] - sd[1])};
    const int form[2] = {srf->formu, srf->formv};
    double ends[2][2] = {{0, 0}, {0, 0}}, P[2][3];
    bool side[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        double S[3];
        if (ks_eval1_0(ed[k], E, P[k]) < 0 || !rail_foot(srf, spine, ed[k], P[k], ends[k]) ||
            ks_eval2_0(ends[k][0], ends[k][1], srf, S) < 0)
            return nullptr;
        const double e[3] = {S[0] - P[k][0], S[1] - P[k][1], S[2] - P[k][2]};
        if (!(std::sqrt(dot(e, e)) <= tol))
            return nullptr;
        for (int dir = 0; dir < 2; ++dir) {
            const double x = ends[k][dir];
            if (x > sd[dir] + q[dir] && x < sd[dir + 2] - q[dir])
                continue;
            if (form[dir] <= 0)
                return nullptr; // on the side of an open direction
            side[k] = true;
        }
    }
    // A closed E on a closed surface that does not start on its seam
    // crosses it somewhere.
    const double g[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
    if (!side[0] && !side[1] && (form[0] > 0 || form[1] > 0) &&
        std::sqrt(dot(g, g)) <= KS_tol_dist)
        return nullptr;
    // An end on a seam takes the seam's end on the side its neighbour
    // lies; a neighbour still on the seam (E running along it, or leaving
    // it at a glancing angle) is left to the full projection.
    for (int k = 0; k < 2; ++k) {
        if (!side[k])
            continue;
        const double t = ed[k] + (k ? -1.0 : 1.0) * (ed[1] - ed[0]) / 64.0;
        double X[3], w[2] = {0, 0};
        if (ks_eval1_0(t, E, X) < 0 || !rail_foot(srf, spine, t, X, w))
            return nullptr;
        for (int dir = 0; dir < 2; ++dir) {
            double &x = ends[k][dir];
            if (x > sd[dir] + q[dir] && x < sd[dir + 2] - q[dir])
                continue;
            if (!(w[dir] > sd[dir] + q[dir] && w[dir] < sd[dir + 2] - q[dir]))
                return nullptr;
            x = w[dir] < 0.5 * (sd[dir] + sd[dir + 2]) ? sd[dir] : sd[dir + 2];
        }
    }
    ks_spline *bs = nullptr;
    // Only a fit within the tolerance everywhere it looked is taken.
    if (rail_pullback(srf, E, spine, ed, ends[0], ends[1], std::fmax(tol, KS_tol_dist), &bs) != 0 ||
        !bs) {
        if (bs)
            ks_db_bs(&bs);
        return nullptr;
    }
    ks_curve *c = ks_crv_bs(bs);
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    if (!pcurve_follows(srf, E, c, sd, 5 * tol))
        ks_db_crv(&c);
    return c;
}

// The rail pieces on a bare surface (no trimming: its domain bounds it)
// straight from the projection of E, which already cuts it where it leaves
// the domain or crosses a seam.  False, with nothing added, when the
// projection fails or a piece runs along a side of the domain, which the
// imprint on an untrimmed face settles instead.
bool rails_on_bare(ks_ob *support, ks_surface *srf, ks_surface *fillet, ks_curve *E, bool open,
                   int side, double tol, const double dom[4], as_vfi_rail_piece **head)
{
    double sd[4];
    if (ks_domain(srf, sd) != 0)
        return false;
    ks_curve *xyz = ks_crv_copy(E, nullptr);
    if (!xyz)
        return false;
    ks_2crvl *list = nullptr;
    // The imprint's own tolerance for a lone 3-D curve.
    if (ks_3d_crv_and_srf_to_2crvl(xyz, srf, 1, std::fmax(tol, KS_tol_dist), &list) != 0) {
        ks_db_2crvl(&list, 1);
        return false;
    }
    bool plain = list != nullptr;
    ks_2crvl *n = list;
    if (n) {
        do {
            if (!n->uvcrv || !n->xyzcrv || along_side(n->uvcrv, sd))
                plain = false;
            n = n->next;
        } while (plain && n != list);
    }
    if (plain) {
        n = list;
        do {
            double r[2];
            // The imprint drops pieces this short too.
            if (ks::curve_domain(n->uvcrv, r) == 0 && r[1] - r[0] > 10.0 * KS_tol_knot) {
                bool own = true;
                offer_piece(support, srf, fillet, E, n->xyzcrv, n->uvcrv, open, side, tol, dom,
                            head, &own);
                if (!own)
                    n->xyzcrv = n->uvcrv = nullptr; // the rail has them
            }
            n = n->next;
        } while (n != list);
    }
    ks_db_2crvl(&list, 1);
    return plain;
}

// The rail pieces of one support from the edge E imprinted on face (a
// temporary untrimmed one for a bare surface); pc, when not null, is E's
// parameter curve on the support.
void rails_on(ks_ob *support, ks_face *face, ks_surface *srf, ks_surface *fillet, ks_curve *E,
              ks_curve *pc, bool open, int side, double tol, const double dom[4],
              as_vfi_rail_piece **head)
{
    int st = 0;
    KS_TEDL *tedls = ks_pcrv_or_crv_to_tedls(face, pc, E, tol, 1, &st);
    if (!tedls)
        return;
    KS_TEDL *t = tedls;
    do {
        ks_tedge *te = t->te;
        t = t->next;
        if (te)
            offer_piece(support, srf, fillet, E, te->edge, te->pedge, open, side, tol, dom, head);
    } while (t != tedls);
    ks_db_tedl(&tedls);
}

} // namespace

as_vfi_rail_piece *as_vfi_rail(int side, ks_surface *fillet, as_vfi_ve *ve, double tol,
                               int *status)
{
    if (status)
        *status = 0;
    double dom[4];
    if (!fillet || !ve || !std::isfinite(tol) || ks_domain(fillet, dom) != 0)
        return nullptr;
    ks_curve *E = iso_v(fillet, side ? dom[3] : dom[1]);
    if (!E)
        return nullptr;
    double ed[2], P0[3], P1[3];
    bool open = true;
    if (ks_domain(E, ed) == 0 && ks_eval1_0(ed[0], E, P0) >= 0 && ks_eval1_0(ed[1], E, P1) >= 0) {
        const double e[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        open = std::sqrt(dot(e, e)) > KS_tol_dist;
    }
    as_vfi_rail_piece *head = nullptr;
    ks_ob *prev_support = nullptr;
    as_vfi_ve *p = ve;
    do {
        ks_ob *obj = side ? p->objB : p->objA;
        ks_curve *spine = side ? p->pcrvB : p->pcrvA;
        const bool repeat = p != ve && obj == prev_support;
        prev_support = obj;
        p = p->next;
        if (repeat || !obj)
            continue;
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        as_vfi_obj_get_fsrf(obj, 1, &face, &srf);
        if (!srf)
            continue;
        // The support is only read here: its nearest-point table is checked
        // in full once, not at every sample of the projection.
        ks::nearest::TableHold hold(srf);
        // On a plane E's parameter curve is exact and needs no projection.
        AffinePlane pl;
        bool inside = false;
        ks_curve *pc = nullptr;
        if (affine_plane(srf, &pl) && near_plane(pl, E, 5 * tol))
            pc = plane_pcurve(pl, E, &inside);
        if (face) {
            rails_on(obj, face, srf, fillet, E, pc, open, side, tol, dom, &head);
        } else if ((pc && inside) || (!pc && (pc = pcurve_by_pullback(srf, E, spine, tol)) != nullptr)) {
            // One piece, all of E: on the last support the rail takes E
            // and its parameter curve over.
            bool own = p == ve;
            offer_piece(obj, srf, fillet, E, E, pc, open, side, tol, dom, &head, &own);
            if (p == ve && !own)
                E = pc = nullptr;
        } else if (pc || !rails_on_bare(obj, srf, fillet, E, open, side, tol, dom, &head)) {
            // A bare surface is lent to a temporary untrimmed face.
            ks_face *tmp = ks_face_srf(srf);
            if (tmp) {
                rails_on(obj, tmp, srf, fillet, E, pc, open, side, tol, dom, &head);
                tmp->srf = nullptr;
                ks_ob *o = tmp;
                ks_delete(&o);
            }
        }
        drop_curve(&pc);
    } while (p != ve);
    drop_curve(&E);
    return head;
}

namespace {

// Smallest domain start and largest domain end of a rail ring's curves.
bool rail_range(as_vfi_rail_piece *head, double *lo, double *hi)
{
    bool any = false;
    as_vfi_rail_piece *r = head;
    do {
        double d[2];
        if (r->crv && ks::curve_domain(r->crv, d) == 0) {
            if (!any || d[0] < *lo)
                *lo = d[0];
            if (!any || d[1] > *hi)
                *hi = d[1];
            any = true;
        }
        r = r->next;
    } while (r != head);
    return any;
}

// The fillet's iso-curve at v over [a, b] (trimmed only when that is
// inside the domain by more than the knot tolerance).
ks_curve *iso_part(ks_surface *srf, double v, double a, double b, const double dom[4])
{
    ks_curve *c = iso_v(srf, v);
    if (!c || (a <= dom[0] + KS_tol_knot && b >= dom[2] - KS_tol_knot))
        return c;
    ks_curve *t = ks_crv_trim(c, a, b);
    ks_db_crv(&c);
    return t;
}

} // namespace

ks_face *as_vfi_trim(ks_surface *fillet, as_vfi_rail_piece *railsA, as_vfi_rail_piece *railsB,
                     double tol, int *status)
{
    if (status)
        *status = -1;
    double dom[4];
    if (!fillet || !railsA || !railsB || ks_domain(fillet, dom) != 0)
        return nullptr;
    double f = dom[2], e = dom[0], h = dom[2], g = dom[0];
    double lo = 0, hi = 0;
    if (rail_range(railsA, &lo, &hi)) {
        f = lo < dom[2] ? lo : dom[2];
        e = hi > dom[0] ? hi : dom[0];
    }
    if (rail_range(railsB, &lo, &hi)) {
        h = lo < dom[2] ? lo : dom[2];
        g = hi > dom[0] ? hi : dom[0];
    }
    if (f > e || h > g)
        return nullptr;
    const double vmin = dom[1], vmax = dom[3];
    ks_curve *c[4] = {nullptr, nullptr, nullptr, nullptr}, *pc[4] = {nullptr, nullptr, nullptr, nullptr};
    // 1: along v minimum from f to e.
    c[0] = iso_part(fillet, vmin, f, e, dom);
    const double a0[2] = {f, vmin}, a1[2] = {e, vmin};
    pc[0] = ks_crv_line_t2pt(f, e, a0, a1, 2);
    // 2: across from (e, vmin) to (g, vmax).
    const double b0[2] = {e, vmin}, b1[2] = {g, vmax};
    pc[1] = ks_crv_line_t2pt(vmin, vmax, b0, b1, 2);
    ks_spline *s = nullptr;
    if (pc[1] && rma_pushforward(pc[1], fillet, vmin, nullptr, nullptr, vmax, nullptr, nullptr,
                                 tol, 20, &s) >= 0 && s) {
        c[1] = ks_crv_bs(s);
        if (!c[1])
            ks_db_bs(&s);
    }
    // 3: along v maximum from g back to h.
    c[2] = iso_part(fillet, vmax, h, g, dom);
    double d2[2] = {h, g};
    if (c[2]) {
        ks_crv_dir_rev(c[2]);
        ks_domain(c[2], d2);
    }
    const double c0[2] = {g, vmax}, c1[2] = {h, vmax};
    pc[2] = ks_crv_line_t2pt(d2[0], d2[1], c0, c1, 2);
    // 4: across from (h, vmax) to (f, vmin).
    const double e0[2] = {h, vmax}, e1[2] = {f, vmin};
    pc[3] = ks_crv_line_t2pt(vmin, vmax, e0, e1, 2);
    s = nullptr;
    if (pc[3] && rma_pushforward(pc[3], fillet, vmin, nullptr, nullptr, vmax, nullptr, nullptr,
                                 tol, 20, &s) >= 0 && s) {
        c[3] = ks_crv_bs(s);
        if (!c[3])
            ks_db_bs(&s);
    }
    bool ok = true;
    for (int i = 0; i < 4; ++i)
        ok = ok && c[i] && pc[i];
    ks_tedge *te[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; ok && i < 4; ++i) {
        const double et = (i == 1 || i == 3) ? tol : 0.0;
        te[i] = ks_bld_te(nullptr, i ? te[i - 1] : nullptr, nullptr, c[i], et, 0, -1, 1, pc[i], et,
                          nullptr);
        if (!te[i])
            ok = false;
        else
            c[i] = pc[i] = nullptr; // the edge owns them now
    }
    ks_boundary *bnd = ok ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, te[0]) : nullptr;
    ks_face *face = bnd ? ks_bld_face(nullptr, nullptr, nullptr, fillet, 0, 0, bnd) : nullptr;
    if (!face) {
        if (bnd) {
            ks_ob *o = bnd;
            ks_delete(&o);
        } else {
            for (int i = 0; i < 4; ++i)
                if (te[i]) {
                    // Unlink and free each edge with its curves.
                    ks_tedge *t = te[i];
                    t->next = t->prev = t;
                    ks_ob *o = t;
                    ks_delete(&o);
                }
        }
        for (int i = 0; i < 4; ++i) {
            drop_curve(&c[i]);
            drop_curve(&pc[i]);
        }
        return nullptr;
    }
    ks_boxdel(face);
    ks_box(face);
    if (status)
        *status = 0;
    return face;
}
