// Face/face crossings merged into the traced point segments of a face
// pair, and the segments cut to the pieces inside both faces.
#include "boolean/face_face/crossing_point_merge.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "surface_intersect/curves/quadratic_piece_data.h"
#include "boolean/records/crossing_record_helpers.h"
#include "curve_intersect/trees/patch_record.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/derivative_grids.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "numerics/ray_ray.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/resolution/branch_directions.h"
#include "surface_intersect/resolution/domain_edge_segments.h"
#include "surface_intersect/resolution/point_segment_joining.h"
#include "topology/crossings/point_face_classification.h"

namespace {

// Calls f on every point of every segment (first to last) until f answers
// true.
template <typename F> void each_point(KS_XSS_HEADER *segs, F f)
{
    ks_xss_ptseg *ps = segs ? segs->pseg0 : nullptr;
    if (!ps)
        return;
    do {
        ks_xssd *p = ps->xssd0;
        if (p) {
            do {
                if (f(ps, p))
                    return;
                if (p == ps->xssd1)
                    break;
                p = p->next;
            } while (p && p != ps->xssd0);
        }
        ps = ps->next;
    } while (ps && ps != segs->pseg0);
}

// The least cosine between a chord's direction where a crossing's plane
// cuts it and the crossing's direction for the cut to place the crossing
// on the chord.
constexpr double kCutCosine = 0.1;

// The mark a crossing point takes: -3 where a piece starts, else 3.
int mark_of(const ks_xssd *y) { return ks_q_xssd_soe(y) == -1 ? -3 : 3; }

// The containment of uv in the face, by the codes of ks_act_pt_face: 1
// inside, -1 on the boundary, 0 outside.
int in_face(ks_face *f, const double uv[2])
{
    int code = 0;
    ks_act_pt_face(f, uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (code < -1)
        return 0;
    if (code <= 1)
        return -1;
    return 1;
}

bool in_faces(ks_face *fA, ks_face *fB, const double uvA[2], const double uvB[2])
{
    return in_face(fA, uvA) == 1 && in_face(fB, uvB) == 1;
}

bool in_faces(ks_face *fA, ks_face *fB, const ks_xssd *x) { return in_faces(fA, fB, x->a.pV, x->b.pV); }

void bez_point(const double b[4][3], double t, double out[3])
{
    const double s = 1.0 - t;
    for (int i = 0; i < 3; ++i) {
        const double p01 = s * b[0][i] + t * b[1][i], p12 = s * b[1][i] + t * b[2][i],
                     p23 = s * b[2][i] + t * b[3][i];
        const double q0 = s * p01 + t * p12, q1 = s * p12 + t * p23;
        out[i] = s * q0 + t * q1;
    }
}

// The unit tangent of the cubic b at t (zero where the derivative
// vanishes).
void bez_tangent(const double b[4][3], double t, double out[3])
{
    const double s = 1.0 - t;
    double n = 0.0;
    for (int i = 0; i < 3; ++i) {
        out[i] = s * s * (b[1][i] - b[0][i]) + 2.0 * s * t * (b[2][i] - b[1][i]) + t * t * (b[3][i] - b[2][i]);
        n += out[i] * out[i];
    }
    n = std::sqrt(n);
    for (int i = 0; i < 3; ++i)
        out[i] = n > 0.0 ? out[i] / n : 0.0;
}

// The points of the cubic b where (B(t) - X) . D = 0, t strictly inside
// (0, 1); their count.
int bez_cut(const double b[4][3], const double X[3], const double D[3], double ts[4], double pts[4][3])
{
    double c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = ks_v_difdot(b[i], X, D, 3);
    double roots[4];
    const int n = ks_Bez_zero(c, 3, 0.0, 0, 1.0, 0, roots);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (roots[i] > 0.0 && roots[i] < 1.0) {
            ts[k] = roots[i];
            bez_point(b, roots[i], pts[k]);
            ++k;
        }
    }
    return k;
}

// The nearest traced point (code -2 .. 2, x's start/end reading, direction
// within 0.999) closer than 1.0.
ks_xssd *near_xssd(KS_XSS_HEADER *segs, const ks_xssd *x)
{
    ks_xssd *best = nullptr;
    double bd = 1.0;
    const int soe = ks_q_xssd_soe(x);
    each_point(segs, [&](ks_xss_ptseg *, ks_xssd *p) {
        if (p->s_e_i < -2 || p->s_e_i > 2 || ks_q_xssd_soe(p) != soe || ks_v_dot(p->dV, x->dV, 3) <= 0.999)
            return false;
        const double d = ks_v_dist(p->V, x->V, 3);
        if (d < bd) {
            bd = d;
            best = p;
        }
        return false;
    });
    return best;
}

void free_point(ks_xssd **x)
{
    (*x)->next = (*x)->prev = *x;
    ks_db_xssdl(x);
    *x = nullptr;
}

// Splices the lone point x in just after p.
void splice_after(ks_xssd *p, ks_xssd *x)
{
    ks_xssd *nx = p->next;
    ks_xssd_insert(&nx, x);
}

int edge_no(int side, ks_face *fA, ks_face *fB, const ks_ffxd *x)
{
    ks_surface *srf = side == 0 ? fA->srf : fB->srf;
    const double *uv = side == 0 ? x->uvA : x->uvB;
    const double *duv = side == 0 ? x->duvA : x->duvB;
    double d[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), d) != 0)
        return -1;
    if (std::fabs(duv[0]) > 0.5)
        return std::fabs(uv[1] - d[1]) < std::fabs(uv[1] - d[3]) ? 0 : 2;
    return std::fabs(uv[0] - d[0]) < std::fabs(uv[0] - d[2]) ? 3 : 1;
}

// The middle of a chain of two points on the intersection, as uv on both
// surfaces; false when it cannot be found.
bool two_point_middle(ks_surface *SA, ks_surface *SB, ks_xssd *x0, ks_xssd *x1, double *uvA, double *uvB,
                      int *err)
{
    if (!SA || !SB)
        return false;
    // Surface data of both surfaces (planes set up from their patch).
    double uA[2] = {x0->a.pV[0], x0->a.pV[1]}, uB[2] = {x0->b.pV[0], x0->b.pV[1]};
    double PA[3], SuA[3], SvA[3], NA[3], PB[3], SuB[3], SvB[3], NB[3];
    ks_spoint tA[3], tB[3];
    ks_set_sp1(&tA[0], &tA[1], &tA[2], PA, SuA, SvA);
    ks_set_sp1(&tB[0], &tB[1], &tB[2], PB, SuB, SvB);
    ks_srfd sdA, sdB;
    ks_set_srfdat(SA, uA, PA, SuA, SvA, NA, &tA[0], nullptr, &sdA);
    ks_set_srfdat(SB, uB, PB, SuB, SvB, NB, &tB[0], nullptr, &sdB);
    if (ks_get_srf_type(SA) == KS_PLANE)
        ks_srfd_init_pl(&sdA);
    if (ks_get_srf_type(SB) == KS_PLANE)
        ks_srfd_init_pl(&sdB);
    // The piece between the two points, its middle bound to local arrays.
    double Pm[3], Tm[3], uvAm[2], duvAm[2], uvBm[2], duvBm[2], t0 = 0.0, tm = 0.5, t1 = 1.0;
    ks_fqd fqd{};
    ks_fqd_init(Pm, Tm, uvAm, duvAm, uvBm, duvBm, &t0, &tm, &t1, &fqd);
    ks_fqd_upd(x0, x1, &fqd);
    double X0[3], X1[3], M[3], N[3];
    const int type = ks_quad_rayray(x0->V, x0->dV, x1->V, x1->dV, X0, X1);
    if (!ks_pln_quad_midchd(x0->V, X0, X1, x1->V, type, M, N))
        return false;
    int e = 0;
    if (!ks_fqd_Qm_set(M, N, &sdA, &sdB, &fqd, &e) || e) {
        if (e)
            *err = e;
        return false;
    }
    uvA[0] = uvAm[0], uvA[1] = uvAm[1];
    uvB[0] = uvBm[0], uvB[1] = uvBm[1];
    return true;
}

// Whether a segment without crossings lies inside both faces, by its middle
// point (a computed one for a chain of two points).
bool pseg_inside(ks_face *fA, ks_face *fB, ks_xss_ptseg *ps, int *err)
{
    if (!ps || !ps->xssd0 || ps->xssd0 == ps->xssd1)
        return false;
    size_t count = 0;
    ks_xssd *p = ps->xssd0;
    do {
        ++count;
        if (p == ps->xssd1)
            break;
        p = p->next;
    } while (p && p != ps->xssd0);
    if (count >= 3) {
        ks_xssd *m = ps->xssd0;
        for (size_t k = 0; k < count / 2; ++k)
            m = m->next;
        return in_faces(fA, fB, m);
    }
    if (count != 2)
        return false;
    double uvA[2], uvB[2];
    if (!two_point_middle(fA->srf, fB->srf, ps->xssd0, ps->xssd0->next, uvA, uvB, err))
        return false;
    return in_faces(fA, fB, uvA, uvB);
}

// One surface's data at a parameter point, to second order: the point, the
// derivative triangle and the unit normal.
struct Local2 {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], N[3];
    ks_spoint sp[6];
    ks_spoint *grid = nullptr;
    bool at(ks_surface *srf, const double uv[2])
    {
        grid = ks_set_sp2(&sp[0], &sp[1], &sp[2], &sp[3], &sp[4], &sp[5], P, Su, Sv, Suu, Suv, Svv);
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || ks_eval_srf(uv[0], uv[1], 2, 2, srf, grid) < 0)
            return false;
        ks_V_AxB(Su, Sv, N);
        return ks_V_unit_eps(N, N, 3, KS_tol_mach10) == 1;
    }
};

// The surfaces' second-order contact at a tangent point of a piece, in the
// frame of A's normal with x along the piece's direction T and y across it:
// their heights differ by g x^2 + t x y + h y^2.  Along a curve where the
// surfaces touch, g and t vanish and h does not.  false when the point is
// not a tangency of the two or cannot be evaluated.
bool contact_form(ks_surface *SA, ks_surface *SB, const ks_xssd *p, double *h, double *g, double *t)
{
    Local2 a, b;
    if (!a.at(SA, p->a.pV) || !b.at(SB, p->b.pV))
        return false;
    double X[3];
    ks_V_AxB(a.N, b.N, X);
    if (ks_v_dot(X, X, 3) > 1e-6 || ks_v_dist(a.P, b.P, 3) > 10.0 * KS_tol_dist)
        return false;
    double T[3], W[3];
    const double along = ks_v_dot(p->dV, a.N, 3);
    for (int i = 0; i < 3; ++i)
        T[i] = p->dV[i] - along * a.N[i];
    if (ks_V_unit_eps(T, T, 3, KS_tol_machsqrt) != 1)
        return false;
    ks_V_AxB(a.N, T, W);
    double a0[3] = {0, 0, 0}, a1[2] = {0, 0}, a2[1] = {0};
    double b0[3] = {0, 0, 0}, b1[2] = {0, 0}, b2[1] = {0};
    double *outA[3] = {a0, a1, a2}, *outB[3] = {b0, b1, b2};
    ks_der2_srf_tan_fr(a.grid, T, W, a.N, outA);
    ks_der2_srf_tan_fr(b.grid, T, W, a.N, outB);
    *g = a2[0] - b2[0];
    *t = 2.0 * (a1[1] - b1[1]);
    *h = a0[2] - b0[2];
    const double scale = std::fabs(a0[2]) + std::fabs(b0[2]) + std::fabs(a2[0]) + std::fabs(b2[0]);
    return std::isfinite(*g) && std::isfinite(*t) && std::isfinite(*h) && std::isfinite(scale) &&
           std::fabs(*h) > 1e-3 * scale && std::fabs(*h) > KS_tol_machsqrt;
}

// The signed gap from the point of S at uv to the other surface O along
// S's normal there, O's foot found from uvO; false when the foot cannot be
// had.
bool gap_to(ks_surface *S, ks_surface *O, const double uv[2], const double uvO[2], double *gap)
{
    double PS[3], NS[3];
    if (ks_eval_srf_0_n(uv[0], uv[1], S, PS, NS) < 0)
        return false;
    double at[2] = {uvO[0], uvO[1]}, P[3], Su[3], Sv[3], N[3], Q[3];
    ks_spoint tri[3];
    ks_set_sp1(&tri[0], &tri[1], &tri[2], P, Su, Sv);
    ks_srfd sd;
    ks_set_srfdat(O, at, P, Su, Sv, N, &tri[0], nullptr, &sd);
    if (ks_get_srf_type(O) == KS_PLANE)
        ks_srfd_init_pl(&sd);
    if (ks_d_pt_srf_it(PS, &sd, Q, KS_tol_dist) <= 0)
        return false;
    *gap = ks_v_difdot(P, PS, NS, 3);
    return std::isfinite(*gap);
}

// uv1 moved by whole periods of a closed direction to lie within half a
// period of uv0.
void near_period(ks_surface *srf, const double uv0[2], double uv1[2])
{
    double d[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), d) != 0)
        return;
    const int form[2] = {srf->formu, srf->formv};
    for (int k = 0; k < 2; ++k) {
        const double w = d[k + 2] - d[k];
        if (form[k] == 0 || !(w > 0.0))
            continue;
        if (uv1[k] - uv0[k] > 0.5 * w)
            uv1[k] -= w;
        else if (uv0[k] - uv1[k] > 0.5 * w)
            uv1[k] += w;
    }
}

// Whether uv1 lies more than half a period from uv0 in a closed direction
// of srf: the two sit on opposite copies of its seam.
bool across_period(ks_surface *srf, const double uv0[2], const double uv1[2])
{
    double moved[2] = {uv1[0], uv1[1]};
    near_period(srf, uv0, moved);
    return moved[0] != uv1[0] || moved[1] != uv1[1];
}

// Whether the traced point P reads the surfaces on the other copy of a
// seam than the crossing x does, on either surface.
bool other_seam_copy(ks_surface *SA, ks_surface *SB, const ks_xssd *x, const ks_xssd *P)
{
    return (SA && across_period(SA, x->a.pV, P->a.pV)) || (SB && across_period(SB, x->b.pV, P->b.pV));
}

// uv brought into the domain by whole periods of a closed direction.
void into_domain(ks_surface *srf, double uv[2])
{
    double d[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), d) != 0)
        return;
    const int form[2] = {srf->formu, srf->formv};
    for (int k = 0; k < 2; ++k) {
        const double w = d[k + 2] - d[k];
        if (form[k] == 0 || !(w > 0.0))
            continue;
        if (uv[k] < d[k])
            uv[k] += w;
        else if (uv[k] > d[k + 2])
            uv[k] -= w;
    }
}

// How well the straight parameter chord from uv0 to uv1 follows the
// curve's parameter directions d0 and d1 at its ends: the smaller of the
// two cosines (1 along an iso-line).
double chord_fit(const double uv0[2], const double uv1[2], const double d0[2], const double d1[2])
{
    const double c[2] = {uv1[0] - uv0[0], uv1[1] - uv0[1]};
    const double lc = std::hypot(c[0], c[1]), l0 = std::hypot(d0[0], d0[1]), l1 = std::hypot(d1[0], d1[1]);
    if (!(lc > 0.0) || !(l0 > 0.0) || !(l1 > 0.0))
        return -1.0;
    const double a = std::fabs(c[0] * d0[0] + c[1] * d0[1]) / (lc * l0);
    const double b = std::fabs(c[0] * d1[0] + c[1] * d1[1]) / (lc * l1);
    return std::min(a, b);
}

// The traced point t takes the crossing x's place: its point, direction
// and parameters on both surfaces.
void take_point(ks_xssd *t, const ks_xssd *x)
{
    t->V_id = x->V_id;
    for (int i = 0; i < 3; ++i)
        t->V[i] = x->V[i], t->dV[i] = x->dV[i];
    for (int i = 0; i < 2; ++i) {
        t->a.pV[i] = x->a.pV[i], t->a.dpV[i] = x->a.dpV[i];
        t->b.pV[i] = x->b.pV[i], t->b.dpV[i] = x->b.dpV[i];
    }
}

// The copy of the traced point n at the other side of a boundary between
// two bispan pairs' runs (n ends one run and its copy starts the next, or
// the other way): the neighbour with n's id, the other reading and n's
// point; null where there is none.
ks_xssd *run_copy(ks_xssd *n)
{
    if (n->s_e_i != 1 && n->s_e_i != -1)
        return nullptr;
    ks_xssd *c = n->s_e_i == 1 ? n->next : n->prev;
    if (!c || c == n || c->V_id != n->V_id || c->s_e_i != -n->s_e_i ||
        !(ks_v_dist(c->V, n->V, 3) <= 0.01 * KS_tol_dist))
        return nullptr;
    return c;
}

// The parameter direction duv on S at P (partials Su, Sv) whose image is
// the unit direction W in the tangent plane, and the length of that image
// per unit of duv; false where it cannot be had.
bool uv_along(double P[3], double Su[3], double Sv[3], double W[3], double duv[2], double *len)
{
    ks_spoint tri[3];
    ks_set_sp1(&tri[0], &tri[1], &tri[2], P, Su, Sv);
    int e = 0;
    ks_dV_to_dpV(&tri[0], W, duv, 0, &e);
    if (e)
        return false;
    double img[3];
    for (int i = 0; i < 3; ++i)
        img[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    *len = std::sqrt(ks_v_dot(img, img, 3));
    return *len > 0.0 && std::isfinite(*len);
}

// Whether the surfaces do not cross between the neighbouring tangent
// points p and q of a piece.  The middle is taken on the surface whose
// parameter chord follows the piece best (there it lies on the contact
// curve when that is an iso-line); across the piece, a tenth of the chord
// to either side of it and at it, the gap to the other surface must not
// take both signs beyond the tolerance.
bool no_crossing_between(ks_surface *SA, ks_surface *SB, const ks_xssd *p, const ks_xssd *q)
{
    double qa[2] = {q->a.pV[0], q->a.pV[1]}, qb[2] = {q->b.pV[0], q->b.pV[1]};
    near_period(SA, p->a.pV, qa);
    near_period(SB, p->b.pV, qb);
    const bool onA =
        chord_fit(p->a.pV, qa, p->a.dpV, q->a.dpV) >= chord_fit(p->b.pV, qb, p->b.dpV, q->b.dpV);
    ks_surface *S = onA ? SA : SB, *O = onA ? SB : SA;
    const double *s0 = onA ? p->a.pV : p->b.pV, *s1 = onA ? qa : qb;
    const double *o0 = onA ? p->b.pV : p->a.pV, *o1 = onA ? qb : qa;
    double mS[2] = {0.5 * (s0[0] + s1[0]), 0.5 * (s0[1] + s1[1])};
    double mO[2] = {0.5 * (o0[0] + o1[0]), 0.5 * (o0[1] + o1[1])};
    into_domain(S, mS);
    into_domain(O, mO);
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(mS[0], mS[1], S, P, Su, Sv) < 0)
        return false;
    double N[3], C[3], W[3];
    ks_V_AxB(Su, Sv, N);
    for (int i = 0; i < 3; ++i)
        C[i] = q->V[i] - p->V[i];
    ks_V_AxB(N, C, W);
    const double chord = ks_v_dist(p->V, q->V, 3);
    if (ks_V_unit_eps(N, N, 3, KS_tol_mach10) != 1 || ks_V_unit_eps(W, W, 3, KS_tol_mach10) != 1 ||
        !(chord > 0.0))
        return false;
    // The step across the piece in S's parameters for a tenth of the chord.
    double duv[2], len = 0.0;
    if (!uv_along(P, Su, Sv, W, duv, &len))
        return false;
    const double step = 0.1 * chord / len;
    const double slack = 10.0 * KS_tol_dist;
    bool above = false, below = false;
    for (int k = -1; k <= 1; ++k) {
        double uv[2] = {mS[0] + k * step * duv[0], mS[1] + k * step * duv[1]};
        into_domain(S, uv);
        double gap = 0.0;
        if (!gap_to(S, O, uv, mO, &gap))
            return false;
        above = above || gap > slack;
        below = below || gap < -slack;
    }
    return !(above && below);
}

// Whether the piece from .. to runs along a curve where the two surfaces
// touch without crossing: every point a tangency whose contact form
// vanishes along the piece and keeps one sign across it, and no crossing
// between neighbouring points.  Such a piece bounds nothing: the faces on
// either side of it stay whole.
bool touching_piece(ks_face *fA, ks_face *fB, ks_xssd *from, ks_xssd *to)
{
    ks_surface *SA = fA->srf, *SB = fB->srf;
    int sign = 0;
    for (ks_xssd *p = from;; p = p->next) {
        if (!p || !p->ss_tan)
            return false;
        double h = 0.0, g = 0.0, t = 0.0;
        if (!contact_form(SA, SB, p, &h, &g, &t))
            return false;
        if (std::fabs(g) > 1e-2 * std::fabs(h) || std::fabs(t) > 1e-1 * std::fabs(h))
            return false;
        const int sg = h > 0.0 ? 1 : -1;
        if (sign != 0 && sg != sign)
            return false;
        sign = sg;
        if (p == to)
            break;
        if (!no_crossing_between(SA, SB, p, p->next))
            return false;
    }
    return sign != 0;
}

// Whether the traced point m is one of the two crossings close together
// of surfaces that are tangent within the tolerance beside it (a plane
// within the tolerance inside a cylinder's tangent plane meets it along two
// lines 2 sqrt(2 r e) apart, their normals turned from each other by
// sqrt(2 e / r)): across the curve, on one side, the gap between them turns
// back (through zero, or to less than half its largest) within the reach
// where a gap that stays within the tolerance can turn (4 tol / the angle
// of the normals), never more than the tolerance apart on the way.  The exact tangency has one touching
// line there, which cuts neither face.
bool twin_within_tolerance(ks_surface *SA, ks_surface *SB, const ks_xssd *m, double tol)
{
    double PA[3], NA[3], PB[3], NB[3], X[3];
    if (ks_eval_srf_0_n(m->a.pV[0], m->a.pV[1], SA, PA, NA) < 0 ||
        ks_eval_srf_0_n(m->b.pV[0], m->b.pV[1], SB, PB, NB) < 0)
        return false;
    ks_V_AxB(NA, NB, X);
    const double angle = std::sqrt(ks_v_dot(X, X, 3));
    if (!(angle > KS_tol_machsqrt) || angle > 0.05 || ks_v_dot(NA, NB, 3) == 0.0)
        return false;
    double P[3], Su[3], Sv[3], N[3], W[3];
    if (ks_eval_srf_1(m->a.pV[0], m->a.pV[1], SA, P, Su, Sv) < 0)
        return false;
    ks_V_AxB(Su, Sv, N);
    ks_V_AxB(N, m->dV, W);
    if (ks_V_unit_eps(N, N, 3, KS_tol_mach10) != 1 || ks_V_unit_eps(W, W, 3, KS_tol_mach10) != 1)
        return false;
    double duv[2], len = 0.0;
    if (!uv_along(P, Su, Sv, W, duv, &len))
        return false;
    constexpr int kSteps = 16;
    const double step = 4.0 * tol / angle / kSteps / len;
    for (int sense = -1; sense <= 1; sense += 2) {
        double first = 0.0, most = 0.0;
        for (int k = 1; k <= kSteps; ++k) {
            double uv[2] = {m->a.pV[0] + sense * k * step * duv[0], m->a.pV[1] + sense * k * step * duv[1]};
            into_domain(SA, uv);
            double gap = 0.0;
            if (!gap_to(SA, SB, uv, m->b.pV, &gap) || std::fabs(gap) > tol)
                break;
            if (k == 1)
                first = gap;
            // Through zero, or back to less than half the largest gap: a
            // crossing without a twin only grows apart.
            const double along = first < 0.0 ? -gap : gap;
            if (k > 1 && (along < 0.0 || (most > 0.0 && along < 0.5 * most)))
                return most > 0.0;
            most = std::max(most, along);
        }
    }
    return false;
}

// Whether the segment ps, with no crossing on it, is one of the two
// lines of a tangency within the tolerance (by its middle point).
bool twin_segment(ks_face *fA, ks_face *fB, ks_xss_ptseg *ps)
{
    if (!ps || !ps->xssd0 || ps->xssd0 == ps->xssd1)
        return false;
    size_t count = 0;
    for (ks_xssd *p = ps->xssd0;; p = p->next) {
        ++count;
        if (p == ps->xssd1 || !p->next || p->next == ps->xssd0)
            break;
    }
    if (count < 3)
        return false;
    ks_xssd *m = ps->xssd0;
    for (size_t k = 0; k < count / 2; ++k)
        m = m->next;
    return twin_within_tolerance(fA->srf, fB->srf, m, KS_tol_dist);
}

} // namespace

extern "C" {

ks_xssd *ks_xff_ff_to_ss(ks_face *fA, ks_face *fB, ks_ffxd *x)
{
    if (!fA || !fB || !x)
        return nullptr;
    ks_xssd r{};
    r.V_id = x->V_id0;
    r.ss_tan = x->dir1;
    r.s_e_i = x->dir0;
    for (int i = 0; i < 3; ++i)
        r.V[i] = x->P[i], r.dV[i] = x->D[i];
    ks_find_snode(x->uvA[0], x->uvA[1], fA->srf);
    r.a.node = fA->srf ? fA->srf->node : nullptr;
    ks_find_snode(x->uvB[0], x->uvB[1], fB->srf);
    r.b.node = fB->srf ? fB->srf->node : nullptr;
    for (int i = 0; i < 2; ++i) {
        r.a.pV[i] = x->uvA[i], r.a.dpV[i] = x->duvA[i];
        r.b.pV[i] = x->uvB[i], r.b.dpV[i] = x->duvB[i];
    }
    if (fA->flipnorm != fB->flipnorm) {
        r.s_e_i = -r.s_e_i;
        for (int i = 0; i < 3; ++i)
            r.dV[i] = -r.dV[i];
        for (int i = 0; i < 2; ++i)
            r.a.dpV[i] = -r.a.dpV[i], r.b.dpV[i] = -r.b.dpV[i];
    }
    return ks_xssd_copy(&r);
}

int ks_xff_f_eq_xssd(KS_XSS_HEADER *segs, ks_xssd *x, ks_xss_ptseg **ps, ks_xssd **y)
{
    ks_xss_ptseg *eps = nullptr, *ops = nullptr;
    ks_xssd *eq = nullptr, *op = nullptr;
    if (x) {
        const int soe = ks_q_xssd_soe(x);
        each_point(segs, [&](ks_xss_ptseg *s, ks_xssd *p) {
            if (ks_v_dot(p->dV, x->dV, 3) <= 0.99999 || !ks_q_dist(p->V, x->V, KS_tol_dist, 3))
                return false;
            if (p->s_e_i >= -2 && p->s_e_i <= 2 && ks_q_xssd_soe(p) == soe) {
                eps = s, eq = p;
                return true;
            }
            if (!op && (p->s_e_i == 3 || p->s_e_i == -3) && ks_q_xssd_soe(p) == -soe)
                ops = s, op = p;
            return false;
        });
    }
    if (ps)
        *ps = eq ? eps : op ? ops : nullptr;
    if (y)
        *y = eq ? eq : op;
    return eq ? 1 : op ? -1 : 0;
}

} // extern "C"

namespace {

// Whether x's parameters on srf lie on (or beyond) an edge of its domain
// in an open direction, and how far x's point is from the surface's point
// there (brought into the domain): the distance, or -1 when x is inside
// the domain or it cannot be had.
double at_domain_edge(ks_surface *srf, const double X[3], const double uv[2])
{
    double d[4];
    if (!srf || ks_domain(reinterpret_cast<ks_ob *>(srf), d) != 0)
        return -1.0;
    const int form[2] = {srf->formu, srf->formv};
    double at[2] = {uv[0], uv[1]};
    bool edge = false;
    for (int k = 0; k < 2; ++k) {
        if (form[k] != 0)
            continue;
        at[k] = std::clamp(at[k], d[k], d[k + 2]);
        edge = edge || std::fabs(at[k] - d[k]) <= KS_tol_knot || std::fabs(at[k] - d[k + 2]) <= KS_tol_knot;
    }
    double P[3];
    if (!edge || ks_eval_srf_0(at[0], at[1], srf, P) < 0)
        return -1.0;
    return ks_v_dist(P, X, 3);
}

// A traced segment end that stops short of the crossing x, where x lies
// on a domain edge of one surface within reach of it: the intersection
// curve leaves the surface there within the tolerance, to touch the other
// face's boundary at x (a plane face's edge within the tolerance inside a
// cylinder's tangent plane, its circle with the cylinder leaving the
// plane's domain on either side of the point where the edge touches the
// cylinder).  The exact placement has the trace reach x; the nearest such
// end, unmarked, of x's start/end reading, its direction within 0.999 of
// x's, with x ahead of it along the curve, or null.
ks_xssd *short_free_end(KS_XSS_HEADER *segs, ks_surface *SA, ks_surface *SB, const ks_xssd *x, double reach)
{
    const int soe = ks_q_xssd_soe(x);
    const double bA = at_domain_edge(SA, x->V, x->a.pV), bB = at_domain_edge(SB, x->V, x->b.pV);
    if (!((bA >= 0.0 && bA <= reach) || (bB >= 0.0 && bB <= reach)))
        return nullptr;
    ks_xssd *best = nullptr;
    double bd = 1.0;
    each_point(segs, [&](ks_xss_ptseg *s, ks_xssd *p) {
        if (p->s_e_i != 2 * soe || (soe > 0 ? p != s->xssd1 : p != s->xssd0) ||
            ks_v_dot(p->dV, x->dV, 3) <= 0.999)
            return false;
        if (soe * ks_v_difdot(x->V, p->V, x->dV, 3) <= 0.0)
            return false;
        const double d = ks_v_dist(p->V, x->V, 3);
        if (d < bd) {
            bd = d;
            best = p;
        }
        return false;
    });
    return best;
}

// Where the crossing's second reading took the end the trace left short
// on its side (at zV), the first reading y may have gone onto the trace's
// piece between the two ends left short: a piece of its own from the one
// end to the other, past the point, within the tolerance of a surface's
// domain edge (a cube's edge through the base disc of a frustum within the
// tolerance of its circle, the side of the cube cutting the lateral face
// along a curve that leaves the surface's domain at the two crossings of
// edge and circle, the two read as one touch between them).  The exact
// touch has the trace pass through the point in one piece: y goes to the
// end left short on its own side, and the piece between, beyond the
// domain edge but for the tolerance, is left with no crossing on it.
void first_reading_to_short_end(KS_XSS_HEADER *segs, ks_Hspsp *ctx, ks_xss_ptseg *ps, ks_xssd *y,
                                const double zV[3], double reach)
{
    if (!ps || !y || y == ps->xssd0 || y == ps->xssd1)
        return;
    ks_xssd *f = ps->xssd0, *l = ps->xssd1;
    if (!f || !l || f->s_e_i != -2 || l->s_e_i != 2)
        return;
    ks_xssd *w = short_free_end(segs, ctx->srfA, ctx->srfB, y, reach);
    if (!w || w == f || w == l)
        return;
    const bool fz = ks_q_dist(f->V, zV, KS_tol_dist, 3) && ks_q_dist(l->V, w->V, KS_tol_dist, 3);
    const bool lz = ks_q_dist(l->V, zV, KS_tol_dist, 3) && ks_q_dist(f->V, w->V, KS_tol_dist, 3);
    if (!fz && !lz)
        return;
    w->s_e_i = mark_of(w);
    take_point(w, y);
    ks_xssd *head = ps->xssd0;
    ks_xssd_extract(&head, y, y);
    free_point(&y);
}

// ks_xff_mrg_xssd with the distance within which a chord may take the
// point: reach, at least tol.
int merge_point(KS_XSS_HEADER *segs, ks_Hspsp *ctx, ks_xssd **xp, double tol, double reach, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!segs || !ctx || !xp || !*xp)
        return 0;
    ks_xssd *x = *xp;
    ks_xss_ptseg *ps = nullptr;
    ks_xssd *y = nullptr;
    const int eq = ks_xff_f_eq_xssd(segs, x, &ps, &y);
    if (eq == 1) {
        y->s_e_i = mark_of(y);
        y->V_id = x->V_id;
        free_point(xp);
        return 1;
    }
    // The other reading of a crossing on a seam, taken by the run on the
    // other copy of the seam, says nothing of where this one goes.
    if (eq == -1 && !other_seam_copy(ctx->srfA, ctx->srfB, x, y)) {
        // The crossing already took one end of a run that the trace left
        // short of it on either side: its other reading takes the end
        // left short on the other side, as the exact touch gives them.
        ks_xssd *z = short_free_end(segs, ctx->srfA, ctx->srfB, x, reach);
        if (z) {
            const double zV[3] = {z->V[0], z->V[1], z->V[2]};
            z->s_e_i = mark_of(z);
            take_point(z, x);
            free_point(xp);
            first_reading_to_short_end(segs, ctx, ps, y, zV, reach);
            return 1;
        }
        if (ks_q_xssd_soe(y) == -1) {
            x->s_e_i = 3;
            ks_xssd *h = y;
            ks_xssd_insert(&h, x);
            x->spAspB = x->prev->spAspB;
            if (ps->xssd0 == y)
                ps->xssd0 = x;
        } else {
            x->s_e_i = -3;
            splice_after(y, x);
            x->spAspB = x->next->spAspB;
            if (ps->xssd1 == y)
                ps->xssd1 = x;
        }
        *xp = nullptr;
        return 1;
    }
    // The chord that x's plane cuts nearest to x.
    ks_surface *SA = ctx->srfA, *SB = ctx->srfB;
    ks_xssd *bestP = nullptr;
    double bestD = 0.0;
    ks_xss_ptseg *s = segs->pseg0;
    if (s) {
        do {
            for (ks_xssd *P = s->xssd0; P && P != s->xssd1; P = P->next) {
                ks_xssd *Q = P->next;
                if (!Q)
                    break;
                const double d = ks_v_dist(P->V, Q->V, 3);
                // A crossing on a seam is filed once for each copy of it,
                // the curve's end on one and its start on the other: each
                // reading goes to the chord on its own copy.  Where the
                // trace stops at the seam a little short of the crossing
                // (surfaces within the tolerance of tangent there, the
                // curve's place along the seam ill-defined), the plane of
                // the crossing cuts only the chord arriving on the first
                // copy, and the start taken there would leave the run on
                // the second copy with no start at all.
                if (d > 0.01 * KS_tol_dist && !other_seam_copy(SA, SB, x, P) && !other_seam_copy(SA, SB, x, Q)) {
                    double b[4][3];
                    for (int i = 0; i < 3; ++i) {
                        b[0][i] = P->V[i];
                        b[1][i] = P->V[i] + d / 3.0 * P->dV[i];
                        b[2][i] = Q->V[i] - d / 3.0 * Q->dV[i];
                        b[3][i] = Q->V[i];
                    }
                    double ts[4], pts[4][3];
                    const int n = bez_cut(b, x->V, x->dV, ts, pts);
                    if (n > 0) {
                        double allowance = d;
                        double uvA[2], uvB[2], PA[3], PB[3], uo[2], vo[2], Po[3], Qo[3], dist = 0.0;
                        for (int i = 0; i < 2; ++i) {
                            uvA[i] = 0.5 * (P->a.pV[i] + Q->a.pV[i]);
                            uvB[i] = 0.5 * (P->b.pV[i] + Q->b.pV[i]);
                        }
                        if (SA && SB && ks_eval_srf_0(uvA[0], uvA[1], SA, PA) >= 0 &&
                            ks_eval_srf_0(uvB[0], uvB[1], SB, PB) >= 0 &&
                            ks_uvuv_to_ss_it(SA, SB, uvA, uvB, PA, PB, uo, vo, Po, Qo, &dist) > 0) {
                            double M[3];
                            bez_point(b, 0.5, M);
                            allowance = 2.0 * ks_v_dist(M, Po, 3);
                        }
                        const double lim = std::max(std::max(tol, reach), allowance);
                        for (int k = 0; k < n; ++k) {
                            // A chord that runs nearly within x's plane is
                            // cut anywhere along it by the rounding of its
                            // sagitta: the cut says nothing of where x lies
                            // on it.  Such a chord belongs to another
                            // branch, one that passes x's point across x's
                            // direction (two crossed cylinders whose walls
                            // meet in two ellipses that cross just outside
                            // the face: the end of one branch at the face's
                            // edge lies a few tolerances from the other
                            // branch, which runs there nearly in its plane).
                            double T[3];
                            bez_tangent(b, ts[k], T);
                            if (std::fabs(ks_v_dot(T, x->dV, 3)) < kCutCosine)
                                continue;
                            const double dx = ks_v_dist(pts[k], x->V, 3);
                            if (dx < lim && (!bestP || dx < bestD)) {
                                bestP = P;
                                bestD = dx;
                            }
                        }
                    }
                }
            }
            s = s->next;
        } while (s && s != segs->pseg0);
    }
    if (bestP) {
        splice_after(bestP, x);
        x->s_e_i = mark_of(x);
        x->spAspB = x->next->spAspB;
        *xp = nullptr;
        ks_xss_spAspB *link = x->spAspB;
        if (link && link->owner) {
            ks_xss_tnode *LA = ks_xss_tree_find_Anode(ctx->treeA, link->owner->nodeA, nullptr);
            ks_xss_tnode *LB = ks_xss_tree_find_Anode(ctx->treeB, link->nodeB, nullptr);
            ks_surface *pA = LA && LA->bsp ? ks_Bez_biply(LA->bsp) : nullptr;
            ks_surface *pB = LB && LB->bsp ? ks_Bez_biply(LB->bsp) : nullptr;
            if (pA && pB)
                ks_xssd_adj_to_spsp(SA, SB, pA, pB, x, link, tol, err);
        }
        return *err ? 0 : 1;
    }
    ks_xssd *n = near_xssd(segs, x);
    if (!n)
        return 0;
    // Where n ends or starts a bispan pair's run, the next run starts or
    // the last one ends at its copy: the copy moves with it, or the curve
    // would come back to the old place beside the crossing (a crossing
    // within the tolerance of the traced curve, not on it) and the piece
    // from the crossing on could not be fitted.
    ks_xssd *copy = run_copy(n);
    n->s_e_i = mark_of(n);
    take_point(n, x);
    if (copy) {
        const int id = copy->V_id;
        take_point(copy, x);
        copy->V_id = id;
    }
    free_point(xp);
    return 1;
}

// The reach of a crossing: the fitting tolerance and the tolerances of the
// trimming edges it lies on.  A crossing of an edge that a fit placed within
// its own tolerance of the surfaces (as a boolean leaves its new edges) lies
// that far off the traced curve; within the fitting tolerance alone it would
// find no chord, and the nearest traced point would take its data instead,
// moving an end of the curve onto it.
double crossing_reach(const ks_ffxd *x, double tol)
{
    double e = 0.0;
    for (const ks_tedge *te : {x->teA, x->teB}) {
        if (!te)
            continue;
        if (std::isfinite(te->e_tol))
            e = std::max(e, te->e_tol);
        if (te->twin && std::isfinite(te->twin->e_tol))
            e = std::max(e, te->twin->e_tol);
    }
    return tol + e;
}

} // namespace

extern "C" {

int ks_xff_mrg_xssd(KS_XSS_HEADER *segs, ks_Hspsp *ctx, ks_xssd **xp, double tol, int *err)
{
    return merge_point(segs, ctx, xp, tol, tol, err);
}

int ks_xff_find_pseg(ks_face *fA, ks_face *fB, ks_xss_ptseg *ps, ks_xssd **cursor, ks_xssd **from,
                     ks_xssd **to, int *err)
{
    (void)err;
    if (from)
        *from = nullptr;
    if (to)
        *to = nullptr;
    if (!ps || !cursor || !*cursor || !ps->xssd0)
        return 0;
    ks_xssd *first = ps->xssd0;
    auto starts = [&](ks_xssd *p) {
        return p->s_e_i == -3 || (p->s_e_i == -2 && p->ss_tan && in_faces(fA, fB, p));
    };
    auto ends = [&](ks_xssd *p) {
        return p->s_e_i == 3 || (p->s_e_i == 2 && p->ss_tan && in_faces(fA, fB, p));
    };
    ks_xssd *p = *cursor;
    while (!starts(p)) {
        p = p->next;
        if (!p || p == first)
            return 0;
    }
    ks_xssd *q = p->next;
    if (!q || q == first)
        return 0;
    while (!ends(q)) {
        q = q->next;
        if (!q || q == first)
            return 0;
    }
    if (from)
        *from = p;
    if (to)
        *to = q;
    *cursor = q == ps->xssd1 ? nullptr : q->next;
    return 1;
}

int ks_xff_psegs_cut(ks_face *fA, ks_face *fB, KS_XSS_HEADER *segs, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!segs)
        return 0;
    if (!segs->pseg0)
        return 1;
    ks_xss_ptseg *out = nullptr;
    bool ok = true;
    ks_xss_ptseg *ps = segs->pseg0;
    do {
        ks_xssd *f = ps->xssd0, *l = ps->xssd1;
        if (f && l && f->s_e_i == -1 && l->s_e_i == 1 && f->V_id == l->V_id && !f->ss_tan && !l->ss_tan) {
            // A closed chain starts at its first crossing, when it has one.
            ks_xssd *p = f;
            do {
                if (p->s_e_i == -3) {
                    ps->xssd0 = p;
                    ps->xssd1 = p->prev;
                    break;
                }
                p = p->next;
            } while (p && p != f);
        }
        bool found = false;
        ks_xssd *cursor = ps->xssd0, *from = nullptr, *to = nullptr;
        while (ok && cursor && ks_xff_find_pseg(fA, fB, ps, &cursor, &from, &to, err)) {
            found = true;
            // A piece along which the faces only touch cuts neither face.
            const bool touching = from->ss_tan && to->ss_tan && touching_piece(fA, fB, from, to);
            // The segment's ends move off the run that leaves.
            bool first_in = false, last_in = false;
            for (ks_xssd *q = from;; q = q->next) {
                first_in = first_in || q == ps->xssd0;
                last_in = last_in || q == ps->xssd1;
                if (q == to)
                    break;
            }
            ks_xssd *before = from->prev, *after = to->next;
            ks_xssd *head = ps->xssd0;
            ks_xssd_extract(&head, from, to);
            if (!head) {
                ps->xssd0 = ps->xssd1 = nullptr;
                cursor = nullptr;
            } else {
                if (first_in)
                    ps->xssd0 = after;
                if (last_in)
                    ps->xssd1 = before;
            }
            if (touching) {
                ks_db_xssdl(&from);
            } else if (!ks_xssdl_add_to_xss_segs(&out, from)) {
                ks_db_xssdl(&from);
                *err = 1;
                ok = false;
            }
        }
        if (!found && ps->xssd0) {
            bool marked = false;
            for (ks_xssd *p = ps->xssd0; p != ps->xssd1 && !marked;) {
                p = p->next;
                if (!p)
                    break;
                marked = p->s_e_i == 3 || p->s_e_i == -3;
            }
            if (!marked && !touching_piece(fA, fB, ps->xssd0, ps->xssd1) && !twin_segment(fA, fB, ps) &&
                pseg_inside(fA, fB, ps, err)) {
                ks_xssd *r = ps->xssd0;
                if (ks_xssdl_add_to_xss_segs(&out, r)) {
                    ps->xssd0 = ps->xssd1 = nullptr;
                } else {
                    *err = 1;
                    ok = false;
                }
            }
            if (*err)
                ok = false;
        }
        ps = ps->next;
    } while (ok && ps && ps != segs->pseg0);
    ks_db_xss_ptsegl(&segs->pseg0);
    segs->pseg0 = out;
    return ok ? 1 : 0;
}

int ks_xff_psegs(ks_fAfBxd *pair, KS_XSS_HEADER *segs, ks_Hspsp *ctx, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!pair || !segs || !ctx)
        return 3;
    ks_face *fA = pair->fA, *fB = pair->fB;
    if (pair->ffxd) {
        ks_ffxd *x = pair->ffxd;
        do {
            ks_xssd *p = ks_xff_ff_to_ss(fA, fB, x);
            if (!p) {
                *err = 1;
                return 1;
            }
            if (!merge_point(segs, ctx, &p, tol, crossing_reach(x, tol), err) && p)
                free_point(&p);
            x = x->next;
        } while (x && x != pair->ffxd);
    }
    if (!ks_xff_psegs_cut(fA, fB, segs, err) || *err)
        return 3;
    ks_xss_ptseg *ps = segs->pseg0;
    if (!ps)
        return 0;
    do {
        int eA = -1, eB = -1;
        ks_ptseg_on_edge(fA->srf, fB->srf, ps, &eA, &eB, err);
        if (*err)
            return 3;
        if ((eA != -1 || eB != -1) && ps->xssd0) {
            const ks_xssd *f = ps->xssd0;
            double dir[3];
            int side = -1;
            for (int i = 0; i < 3; ++i)
                dir[i] = f->dV[i];
            if (fA->flipnorm != fB->flipnorm) {
                side = 1;
                for (int i = 0; i < 3; ++i)
                    dir[i] = -dir[i];
            }
            ks_ffxd *x = ks_ffxd_find_dV(f->V_id, side, dir, pair->ffxd, KS_tol_ortho);
            if (x) {
                const int e[2] = {eA, eB};
                for (int k = 0; k < 2; ++k) {
                    if (e[k] == -1)
                        continue;
                    const int n = edge_no(k, fA, fB, x);
                    if (n >= 0 && n % 2 == e[k] % 2)
                        ks_pseg_to_e_no(ctx, ps, k, n);
                }
            }
        }
        ps = ps->next;
    } while (ps && ps != segs->pseg0);
    return 0;
}

} // extern "C"
