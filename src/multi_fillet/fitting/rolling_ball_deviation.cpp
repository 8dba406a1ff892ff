// Distance of a two-sided circular fillet, its sections and its fitted
// surfaces, from the ball rolling on its two sides.
#include "multi_fillet/fitting/rolling_ball_deviation.h"

#include <cmath>
#include <cstring>

#include "core/tolerance.h"
#include "curve/procedural/iso_curve.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "eval/compact/compact_eval_internal.h"
#include "eval/surface_eval_internal.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"
#include "numerics/scalar.h"
#include "object/surface/surface_internal.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

// The section's ball, or false for a section that names none.
bool has_ball(const as_msf_xsection *x)
{
    return x->r > 0.0 && std::isfinite(x->r) && x->deg >= 1 && x->deg <= 7 &&
           std::isfinite(x->aux[0]) && std::isfinite(x->aux[1]) && std::isfinite(x->aux[2]);
}

double ball_gap(const as_msf_xsection *x, const double *P)
{
    const double d = std::sqrt((P[0] - x->aux[0]) * (P[0] - x->aux[0]) +
                               (P[1] - x->aux[1]) * (P[1] - x->aux[1]) +
                               (P[2] - x->aux[2]) * (P[2] - x->aux[2]));
    const double g = std::fabs(d - x->r);
    return std::isfinite(g) ? g : HUGE_VAL;
}

// The section's Bezier at t (de Casteljau).
void section_point(const as_msf_xsection *x, double t, double *P)
{
    double Q[8][3];
    for (int j = 0; j <= x->deg; ++j)
        for (int k = 0; k < 3; ++k)
            Q[j][k] = x->ctrl[3 * j + k];
    for (int r = x->deg; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                Q[j][k] = (1.0 - t) * Q[j][k] + t * Q[j + 1][k];
    for (int k = 0; k < 3; ++k)
        P[k] = Q[0][k];
}

// The fitted surface whose u domain holds u within the knot tolerance,
// with its domain; null when none does.
ks_surface *surface_at(const ks_srfs_list *L, double u, double d[4])
{
    for (const ks_srfs *c = L ? L->srfs0 : nullptr; c; c = c->next)
        if (c->srf && ks_domain(reinterpret_cast<ks_ob *>(c->srf), d) == 0 &&
            u >= d[0] - KS_tol_knot && u <= d[2] + KS_tol_knot)
            return c->srf;
    return nullptr;
}

// The points of S at u and at the rising parameters v[0 .. n-1] (n >= 2),
// as ks_eval2_0 gives each of them.  The two ends go through ks_eval2_0;
// when both settle on the same patch of a surface of the kernel's own
// evaluation (no plane, no compact copy), every v between lies on that patch
// too, and the points between are read from it directly through the patch
// kernel the surface's evaluation ends in, with one workspace for all.
// False when a point cannot be evaluated.
bool column(ks_surface *S, double u, const double *v, int n, double (*P)[3],
            bool one_span_across = false)
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);
    if (ks_eval2_0(u, v[0], ob, P[0]) < 0)
        return false;
    const ks_snode *first = S->node;
    // A surface of one span across has its whole column on the first
    // point's patch: the last point is read from it with the others.
    const int end = one_span_across ? n : n - 1; // points 1 .. end-1 from the patch
    if (!one_span_across && ks_eval2_0(u, v[n - 1], ob, P[n - 1]) < 0)
        return false;
    const ks__layer_ops *ops = ks__layer_operations();
    const ks_class_record *rec = ks_get_class_record(KS_SURFACE_ID);
    const bool plain = first && S->node == first && ks_id_object(ob) == KS_SURFACE_ID &&
                       !ks_eval2_n_registered(ob) && rec && rec->eval_n.two == ks__srf_eval_n_op &&
                       !ops->ks_q_pln(S);
    if (!plain) {
        for (int j = 1; j < end; ++j)
            if (ks_eval2_0(u, v[j], ob, P[j]) < 0)
                return false;
        return true;
    }
    // Parameters of a closed direction moved into its domain first, as
    // the evaluation does (the patch was found with them).
    const double umin = *S->node0->u, vmin = *S->node0->v;
    const double umax = *S->noden->u, vmax = *S->noden->v;
    if (S->formu > 0)
        ks_period_shift(umin, umax, &u);
    constexpr int kMax = 16;
    double vs[kMax];
    double *out[kMax];
    const int m = end - 1 < kMax ? end - 1 : kMax;
    for (int j = 0; j < m; ++j) {
        vs[j] = v[j + 1];
        if (S->formv > 0)
            ks_period_shift(vmin, vmax, &vs[j]);
        out[j] = P[j + 1];
    }
    ks_bisp_ws ws;
    int r = ops->ks__bisp_ws_open(&ws, 0, 0, S);
    // The whole column with one look-up of the patch, when the surface's
    // evaluation ends in the kernel's own patch evaluation.
    int done = 0;
    if (r == 0 && ops->ks_eval_bisp_ws == ks_eval_bisp_ws) {
        const int c = ks_eval_bisp_ws_col(u, vs, m, S, out, &ws);
        if (c < 0)
            r = -1;
        else if (c == 0)
            done = m;
    }
    for (int j = done; r == 0 && j + 1 < end; ++j) {
        double vj = v[j + 1];
        if (S->formv > 0)
            ks_period_shift(vmin, vmax, &vj);
        ws.out[0] = P[j + 1];
        if (ops->ks_eval_bisp_ws(u, vj, 0, 0, S, ws.out, &ws) < 0)
            r = -1;
    }
    ops->ks__bisp_ws_close(&ws);
    return r == 0;
}

// Whether the surface's control net has one span across (v): two
// distinct v knots along its first column.
bool one_v_span(const ks_surface *S)
{
    int distinct = 0;
    double last = 0.0;
    for (const ks_snode *nd = S->node0; nd; nd = nd->vnext) {
        if (!nd->v)
            return false;
        if (distinct == 0 || *nd->v > last + KS_tol_knot) {
            ++distinct;
            last = *nd->v;
        }
    }
    return distinct == 2;
}

template <class F> void each_section(const as_msf_header *hdr, F f)
{
    if (!hdr->xsections || !hdr->xsections->first)
        return;
    const as_msf_xsection *x = hdr->xsections->first;
    for (int i = 0; i < hdr->xsections->count && x; ++i, x = x->next) {
        if (has_ball(x))
            f(x);
        if (x->next == hdr->xsections->first)
            break;
    }
}

// The surface of a side member (a face's surface), or null.
ks_surface *member_surface(const as_msf_multiSrf_srf *m)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    if (!m || as_msf_get_fsrf(m, &f, &s) == 0)
        return nullptr;
    return s;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

bool unit(double *a)
{
    const double l = std::sqrt(dot3(a, a));
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    a[0] /= l;
    a[1] /= l;
    a[2] /= l;
    return true;
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The point, partials and normal Su x Sv (not unit) of the surface at
// uv; where the partials' cross product vanishes, the normal that the
// evaluation takes from the second partials.
bool surface_normal(ks_ob *ob, const double *uv, double *G, double *Su, double *Sv, double *N)
{
    if (ks_eval2_1(uv[0], uv[1], ob, G, Su, Sv) < 0 || !finite3(G))
        return false;
    cross3(Su, Sv, N);
    const double nn = dot3(N, N), ss = dot3(Su, Su) * dot3(Sv, Sv);
    if (nn > 1e-20 * ss && std::isfinite(nn))
        return true;
    return ks_eval2_1normal(uv[0], uv[1], ob, 1, G, Su, Sv, N) >= 0 && finite3(G);
}

// A section's ball as the side surfaces place it: its centre C, the feet
// of C on both sides with their unit normals turned towards the ball, the
// distances of C from them, the line of centres' direction T (across both
// normals, along the rail) and the radius asked.
struct Ball {
    double C[3], F0[3], F1[3], N0[3], N1[3], T[3];
    double d0, d1, r;
    double Q[4][3]; // the line of centres to the next ball: sum of Q[i] t^i
};

// The foot of P on the member near the parameters uv, with the member's
// unit normal there turned as its flip asks: the parameters themselves
// when P - S(uv) stands along the normal there (P at its foot), else the
// surface's own closest point (searched from uv, or over the whole
// surface for a null uv).  False when none is found.
bool foot_near(const as_msf_multiSrf_srf *m, const double *P, const double *uv, double *F,
               double *N, double *d)
{
    ks_surface *S = member_surface(m);
    if (!S)
        return false;
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);
    double G[3], Su[3], Sv[3];
    bool foot = uv && surface_normal(ob, uv, G, Su, Sv, N);
    foot = foot && ks::fillet_is_foot(P, G, Su, Sv);
    if (!foot) {
        double w[2];
        if (ks::fillet_foot_distance(S, P, uv, w, G) < 0.0 || !surface_normal(ob, w, G, Su, Sv, N))
            return false;
    }
    if (!unit(N))
        return false;
    if (m->flip)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    for (int k = 0; k < 3; ++k)
        F[k] = G[k];
    const double r[3] = {P[0] - G[0], P[1] - G[1], P[2] - G[2]};
    *d = std::sqrt(dot3(r, r));
    return std::isfinite(*d);
}

// The section's ball measured on the side surfaces, and how far it is
// from what the section asks (distance r from both sides, on their
// normals' side, the circle through the contacts on their normals of
// radius r); infinite when it cannot be measured.
double measure_ball(const as_msf_xsection *x, Ball *b)
{
    if (!has_ball(x) || !x->srf0 || !x->srf1)
        return HUGE_VAL;
    for (int k = 0; k < 3; ++k)
        b->C[k] = x->aux[k];
    b->r = x->r;
    if (!foot_near(x->srf0, b->C, x->uv0, b->F0, b->N0, &b->d0) ||
        !foot_near(x->srf1, b->C, x->uv1, b->F1, b->N1, &b->d1))
        return HUGE_VAL;
    double a0[3] = {b->C[0] - b->F0[0], b->C[1] - b->F0[1], b->C[2] - b->F0[2]};
    double a1[3] = {b->C[0] - b->F1[0], b->C[1] - b->F1[1], b->C[2] - b->F1[2]};
    // A foot searched from parameters that are not the section's contact
    // (a section a host made without them) can settle where the distance
    // is largest, across the support: the whole surface's nearest point
    // then decides.
    if (!(dot3(a0, b->N0) > 0.0) && foot_near(x->srf0, b->C, nullptr, b->F0, b->N0, &b->d0))
        for (int k = 0; k < 3; ++k)
            a0[k] = b->C[k] - b->F0[k];
    if (!(dot3(a1, b->N1) > 0.0) && foot_near(x->srf1, b->C, nullptr, b->F1, b->N1, &b->d1))
        for (int k = 0; k < 3; ++k)
            a1[k] = b->C[k] - b->F1[k];
    if (!(dot3(a0, b->N0) > 0.0) || !(dot3(a1, b->N1) > 0.0))
        return HUGE_VAL; // the ball on the far side of a support
    double worst = std::fmax(std::fabs(b->d0 - b->r), std::fabs(b->d1 - b->r));
    double O[3], rad = 0.0, gap = 0.0;
    if (ks::fillet_contact_circle(b->F0, b->N0, b->F1, b->N1, O, &rad, &gap))
        worst = std::fmax(worst, std::fmax(std::fabs(rad - b->r), gap));
    cross3(b->N0, b->N1, b->T);
    if (!(dot3(b->T, b->T) > 1e-16) || !unit(b->T))
        b->T[0] = b->T[1] = b->T[2] = 0.0; // (nearly) tangent supports: the chords serve
    return std::isfinite(worst) ? worst : HUGE_VAL;
}

// The line of centres from ball a to ball b, the cubic through their
// centres along their directions (Hermite on the chord's length), into
// a's power coefficients.
void set_segment(Ball &a, const Ball &b)
{
    const double ch[3] = {b.C[0] - a.C[0], b.C[1] - a.C[1], b.C[2] - a.C[2]};
    const double h = std::sqrt(dot3(ch, ch));
    for (int k = 0; k < 3; ++k) {
        const double m0 = a.T[k] * h, m1 = b.T[k] * h;
        a.Q[0][k] = a.C[k];
        a.Q[1][k] = m0;
        a.Q[2][k] = 3.0 * ch[k] - 2.0 * m0 - m1;
        a.Q[3][k] = -2.0 * ch[k] + m0 + m1;
    }
}

// The line of centres from ball a at t in [0, 1]: the centre, its first
// and second derivatives.
void centre_at(const Ball &a, double t, double *C, double *D1, double *D2)
{
    for (int k = 0; k < 3; ++k) {
        C[k] = a.Q[0][k] + t * (a.Q[1][k] + t * (a.Q[2][k] + t * a.Q[3][k]));
        D1[k] = a.Q[1][k] + t * (2.0 * a.Q[2][k] + 3.0 * t * a.Q[3][k]);
        D2[k] = 2.0 * a.Q[2][k] + 6.0 * t * a.Q[3][k];
    }
}

// The balls of the sections in ring order and how the nearest ball of a
// point is found among them.
struct Balls {
    Ball *b = nullptr;
    long n = 0;
    bool closed = false; // the last ball is the first: the walk wraps

    // The nearest point of the line of centres to P: segment *k (from
    // ball *k to the next), parameter *t; the walk starts at *k.
    void locate(const double *P, int *k, double *t) const
    {
        const int nseg = static_cast<int>(n) - 1;
        int dir = 0;
        for (long step = 0; step <= n; ++step) {
            const Ball &a = b[*k], &c = b[*k + 1];
            const double ch[3] = {c.C[0] - a.C[0], c.C[1] - a.C[1], c.C[2] - a.C[2]};
            const double hh = dot3(ch, ch);
            const double D[3] = {P[0] - a.C[0], P[1] - a.C[1], P[2] - a.C[2]};
            *t = hh > 0.0 ? dot3(D, ch) / hh : 0.0;
            if (*t < 0.0 && dir <= 0 && (*k > 0 || closed)) {
                *k = *k > 0 ? *k - 1 : nseg - 1;
                dir = -1;
                continue;
            }
            if (*t > 1.0 && dir >= 0 && (*k < nseg - 1 || closed)) {
                *k = *k < nseg - 1 ? *k + 1 : 0;
                dir = 1;
                continue;
            }
            break;
        }
        *t = std::fmin(std::fmax(*t, 0.0), 1.0);
        // Newton's steps on (P - C(t)).C'(t) = 0 along the cubic, into
        // the neighbouring segment where a step leaves this one (inside a
        // bend a point may lie beyond both chords).
        int moves = 0;
        for (int it = 0; it < 8; ++it) {
            double C[3], D1[3], D2[3];
            centre_at(b[*k], *t, C, D1, D2);
            const double D[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
            const double f = dot3(D, D1), df = dot3(D, D2) - dot3(D1, D1);
            if (!(df < 0.0))
                break;
            double nt = *t - f / df;
            if (nt < 0.0 && moves < 2 && (*k > 0 || closed)) {
                *k = *k > 0 ? *k - 1 : nseg - 1;
                *t = 1.0;
                ++moves;
                continue;
            }
            if (nt > 1.0 && moves < 2 && (*k < nseg - 1 || closed)) {
                *k = *k < nseg - 1 ? *k + 1 : 0;
                *t = 0.0;
                ++moves;
                continue;
            }
            nt = std::fmin(std::fmax(nt, 0.0), 1.0);
            const bool done = std::fabs(nt - *t) < 1e-10;
            *t = nt;
            if (done)
                break;
        }
    }

    // How far P lies from the ball of the line of centres nearest it; with
    // side 0 or 1, how far it lies from that ball's contact on the side.
    // With steps, P lies close to the point of segment *k at *t that a
    // point near it found (the previous point of its column, or the
    // previous column's edge): that many Newton steps from there serve
    // while they stay in the segment; else the nearest point is searched
    // from segment *k.  *t is left at P's.
    double off(const double *P, int side, int *k, double *t, int steps) const
    {
        double C[3], D1[3], D2[3];
        bool found = steps > 0;
        for (int it = 0; it < steps && found; ++it) {
            centre_at(b[*k], *t, C, D1, D2);
            const double D[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
            const double f = dot3(D, D1), df = dot3(D, D2) - dot3(D1, D1);
            const double nt = df < 0.0 ? *t - f / df : -1.0;
            found = nt >= 0.0 && nt <= 1.0;
            if (found)
                *t = nt;
        }
        if (!found)
            locate(P, k, t);
        const Ball &a = b[*k], &c = b[*k + 1];
        centre_at(a, *t, C, D1, D2);
        const double D[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
        const double r = a.r + *t * (c.r - a.r);
        double g = std::fabs(std::sqrt(dot3(D, D)) - r);
        if (side >= 0) {
            // The contact: from the centre along the side's normal (the
            // normals turned in between, the distance linear).
            const double *na = side == 0 ? a.N0 : a.N1, *nc = side == 0 ? c.N0 : c.N1;
            const double s = *t;
            const double d = side == 0 ? a.d0 + s * (c.d0 - a.d0) : a.d1 + s * (c.d1 - a.d1);
            double N[3] = {na[0] + s * (nc[0] - na[0]), na[1] + s * (nc[1] - na[1]),
                           na[2] + s * (nc[2] - na[2])};
            if (!unit(N))
                return HUGE_VAL;
            const double E[3] = {P[0] - C[0] + d * N[0], P[1] - C[1] + d * N[1],
                                 P[2] - C[2] + d * N[2]};
            g = std::fmax(g, std::sqrt(dot3(E, E)));
        }
        return std::isfinite(g) ? g : HUGE_VAL;
    }

    // How far the column's points P[0 .. m-1] (P[0] on side 0, P[m-1] on
    // side 1) lie from the balls, as off() measures each: P[0] finds its
    // nearest point of the line of centres (from *k, *t as off() does),
    // and the points across, which stand within the fit's errors of the
    // plane normal to that line there, are measured against the ball
    // there with their offsets along the line taken out (the line's
    // curvature over such offsets is far below the tolerances).
    double column_off(double (*P)[3], int m, int *k, double *t, int steps) const
    {
        double g = off(P[0], 0, k, t, steps);
        const Ball &a = b[*k], &c = b[*k + 1];
        double C[3], D1[3], D2[3];
        centre_at(a, *t, C, D1, D2);
        if (!unit(D1))
            return HUGE_VAL;
        const double s = *t;
        const double r = a.r + s * (c.r - a.r), d = a.d1 + s * (c.d1 - a.d1);
        double N[3] = {a.N1[0] + s * (c.N1[0] - a.N1[0]), a.N1[1] + s * (c.N1[1] - a.N1[1]),
                       a.N1[2] + s * (c.N1[2] - a.N1[2])};
        if (!unit(N))
            return HUGE_VAL;
        for (int j = 1; j < m; ++j) {
            const double D[3] = {P[j][0] - C[0], P[j][1] - C[1], P[j][2] - C[2]};
            const double along = dot3(D, D1);
            g = std::fmax(g, std::fabs(std::sqrt(std::fmax(dot3(D, D) - along * along, 0.0)) - r));
            if (j == m - 1) {
                double E[3] = {D[0] + d * N[0], D[1] + d * N[1], D[2] + d * N[2]};
                const double e = dot3(E, D1);
                for (int q = 0; q < 3; ++q)
                    E[q] -= e * D1[q];
                g = std::fmax(g, std::sqrt(dot3(E, E)));
            }
        }
        return std::isfinite(g) ? g : HUGE_VAL;
    }
};

} // namespace

namespace msf {

bool rolls_ball(const as_msf_header *hdr)
{
    return hdr && hdr->one_rail == 0 && hdr->r_mode == 0 && hdr->xsect_type == 0;
}

bool constant_ball(const as_msf_header *hdr)
{
    bool same = true;
    const as_msf_xsection *first = hdr->xsections ? hdr->xsections->first : nullptr;
    each_section(hdr, [first, &same](const as_msf_xsection *x) {
        if (!(std::fabs(x->r - first->r) <= KS_tol_dist))
            same = false;
    });
    return same;
}

double sections_off_ball(const as_msf_header *hdr)
{
    double worst = 0.0;
    each_section(hdr, [&worst](const as_msf_xsection *x) {
        for (int j = 1; j <= 9; ++j) {
            double P[3];
            section_point(x, j / 10.0, P);
            worst = std::fmax(worst, ball_gap(x, P));
        }
    });
    return worst;
}

double fit_off_ball(const as_msf_header *hdr)
{
    double worst = 0.0;
    each_section(hdr, [hdr, &worst](const as_msf_xsection *x) {
        double d[4]; // u0, v0, u1, v1
        ks_surface *S = surface_at(hdr->filSrfs, x->u, d);
        if (!S) {
            worst = HUGE_VAL;
            return;
        }
        const double u = std::fmin(std::fmax(x->u, d[0]), d[2]);
        double v[11], P[11][3];
        for (int j = 0; j <= 10; ++j)
            v[j] = d[1] + (d[3] - d[1]) * j / 10.0;
        if (!column(S, u, v, 11, P)) {
            worst = HUGE_VAL;
            return;
        }
        for (int j = 0; j <= 10; ++j)
            worst = std::fmax(worst, ball_gap(x, P[j]));
    });
    return worst;
}

double fillet_off_rolling_balls(const as_msf_header *hdr, double limit)
{
    if (!hdr || !hdr->xsections || !hdr->xsections->first || !hdr->filSrfs)
        return HUGE_VAL;
    const long count = hdr->xsections->count;
    if (count < 2)
        return HUGE_VAL;
    Balls balls;
    balls.b = new_array<Ball>(count);
    if (!balls.b)
        return HUGE_VAL;
    balls.n = count;
    double worst = 0.0;
    // The sections' balls on the side surfaces.
    const as_msf_xsection *x = hdr->xsections->first;
    for (long i = 0; i < count && worst <= limit; ++i, x = x->next)
        worst = x ? std::fmax(worst, measure_ball(x, &balls.b[i])) : HUGE_VAL;
    if (worst <= limit) {
        // Each ball's direction along the rail, the chord's where the
        // supports are tangent.
        for (long i = 0; i < count; ++i) {
            Ball &c = balls.b[i];
            const Ball &p = balls.b[i > 0 ? i - 1 : 0], &q = balls.b[i + 1 < count ? i + 1 : i];
            double ch[3] = {q.C[0] - p.C[0], q.C[1] - p.C[1], q.C[2] - p.C[2]};
            if (dot3(c.T, c.T) == 0.0 && unit(ch))
                std::memcpy(c.T, ch, sizeof ch);
            if (dot3(c.T, ch) < 0.0)
                for (int k = 0; k < 3; ++k)
                    c.T[k] = -c.T[k];
        }
        for (long i = 0; i + 1 < count; ++i)
            set_segment(balls.b[i], balls.b[i + 1]);
        const Ball &f = balls.b[0], &l = balls.b[count - 1];
        const double fl[3] = {l.C[0] - f.C[0], l.C[1] - f.C[1], l.C[2] - f.C[2]};
        balls.closed = count > 2 && std::sqrt(dot3(fl, fl)) <= KS_tol_dist;
        // The fitted surfaces' columns at every section and three rail
        // parameters between each pair: seven points across at the
        // sections, four between.
        int seg = 0;
        double seg_t = 0.0;
        bool started = false;
        const ks_surface *across_of = nullptr;
        bool across = false;
        // The seven rows v = j / 6 of the surface in hand, as iso-curves in
        // u read span by span along the rising rail (without them, its
        // columns one by one).
        constexpr int kRows = 7;
        ks_spline *iso[kRows] = {};
        bool rows = false;
        ks::SplineWalker walk[kRows] = {ks::SplineWalker(nullptr), ks::SplineWalker(nullptr),
                                        ks::SplineWalker(nullptr), ks::SplineWalker(nullptr),
                                        ks::SplineWalker(nullptr), ks::SplineWalker(nullptr),
                                        ks::SplineWalker(nullptr)};
        const auto drop_rows = [&]() {
            for (ks_spline *&c : iso)
                if (c)
                    ks_db_bs(&c);
            rows = false;
        };
        const auto make_rows = [&](ks_surface *S, const double *d) {
            drop_rows();
            rows = true;
            for (int j = 0; j < kRows; ++j) {
                iso[j] = ks_bs_srf_v(d[1] + (d[3] - d[1]) * j / (kRows - 1.0), S, nullptr);
                rows = rows && iso[j] && iso[j]->dim == 3 && *iso[j]->node0->t == d[0] &&
                       *iso[j]->noden->t == d[2];
                walk[j] = ks::SplineWalker(iso[j]);
            }
        };
        x = hdr->xsections->first;
        for (long i = 0; i < count && worst <= limit; ++i, x = x->next) {
            const bool last = i + 1 == count;
            for (int k = 0; k < (last ? 1 : 4) && worst <= limit; ++k) {
                const double u = x->u + k / 4.0 * ((last ? x : x->next)->u - x->u);
                double d[4]; // u0, v0, u1, v1
                ks_surface *S = surface_at(hdr->filSrfs, u, d);
                const int m = k == 0 ? 7 : 4;
                double v[11], P[11][3];
                for (int j = 0; j < m; ++j)
                    v[j] = d[1] + (d[3] - d[1]) * j / (m - 1.0);
                if (S && S != across_of) {
                    across_of = S;
                    across = one_v_span(S);
                    make_rows(S, d);
                }
                const double uc = std::fmin(std::fmax(u, d[0]), d[2]);
                bool read = S != nullptr;
                if (read && rows) {
                    for (int j = 0; j < m && read; ++j)
                        read = walk[m == kRows ? j : 2 * j].at(uc, P[j]);
                } else {
                    read = read && column(S, uc, v, m, P, across);
                }
                if (!read) {
                    worst = HUGE_VAL;
                    break;
                }
                worst = std::fmax(worst, balls.column_off(P, m, &seg, &seg_t, started ? 2 : 0));
                started = true;
            }
        }
        drop_rows();
    }
    void *mem = balls.b;
    ks_dal_mem(&mem, static_cast<size_t>(count) * sizeof(Ball));
    return worst;
}

} // namespace msf
