#include "curve/conics/conic_span.h"

#include <cmath>

#include "eval/span_conversion.h"
#include "core/tolerance.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool unit3(const double *a, double *out)
{
    const double l = std::sqrt(dot3(a, a));
    if (!(l >= KS_tol_mach) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] / l;
    return true;
}

void put(double *out, const double *V, int dim)
{
    if (out)
        for (int i = 0; i < dim; ++i)
            out[i] = V[i];
}

// Control point k (from node0) of a one-span spline into P (three
// coordinates, zero beyond dim) and its Euclidean weight.  false when the
// node is missing or the values are not usable.
bool read_point(const ks_spline *bs, const ks_cnode *nd, double *P, double *w)
{
    if (!nd || !nd->Pw)
        return false;
    const int dim = bs->dim;
    *w = bs->rat ? nd->Pw[dim] : 1.0;
    if (!std::isfinite(*w) || *w == 0.0)
        return false;
    for (int i = 0; i < 3; ++i)
        P[i] = i < dim ? (bs->rat < 0 ? nd->Pw[i] / *w : nd->Pw[i]) : 0.0;
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// Reads the current span of bs (degree 2) into rec's points, weights and
// knots.  A span of a longer spline is brought into Bezier form in local
// storage: the analysis allocates nothing, so "no conic" can never stand
// for refused memory.
bool read_span(ks_spline *bs, ks_conic_span *rec, double P[3][3], double w[3])
{
    if (bs->n == 1) {
        bool ok = bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
        const ks_cnode *nd = ok ? bs->node0 : nullptr;
        for (int k = 0; ok && k < 3; ++k, nd = nd->next)
            ok = read_point(bs, nd, P[k], &w[k]);
        if (ok) {
            rec->t0 = *bs->node0->t;
            rec->t1 = *bs->noden->t;
        }
        return ok;
    }
    // Three points of at most dim 3 plus a weight.
    double pts[3 * 4];
    if (ks_bs_sp_to_Bez_ary(bs, pts, 0) != 0)
        return false;
    const int dimh = bs->rat ? bs->dim + 1 : bs->dim;
    ks_cnode nodes[3] = {};
    for (int k = 0; k < 3; ++k) {
        nodes[k].Pw = pts + k * dimh;
        if (!read_point(bs, &nodes[k], P[k], &w[k]))
            return false;
    }
    // The extraction accepted the span: its cursor and successor carry the
    // span's knots.
    rec->t0 = *bs->node->t;
    rec->t1 = *bs->node->next->t;
    return true;
}

bool current(const ks_spline *bs, const ks_conic_span *rec)
{
    return rec->bs == bs && rec->node == bs->node && rec->dim == bs->dim;
}

// The record of a derived query: rec made current (or a scratch one when
// rec is null), with its kind.
int analysed(ks_spline *bs, ks_conic_span *&rec, ks_conic_span &scratch)
{
    if (!bs)
        return 0;
    if (!rec) {
        scratch = ks_conic_span{};
        rec = &scratch;
    }
    if (current(bs, rec))
        return rec->kind;
    return ks_q_sp_pro(bs, rec);
}

// The unit axis direction of a central conic for the root lambda.
bool axis_dir(const ks_conic_span *r, double lambda, double *out)
{
    const double h = 2.0 * r->lam * r->cross2;
    double g = (2.0 * r->lam - 1.0) * r->cross2 - r->ab * lambda;
    double m = r->aa * lambda - h;
    const double l = r->bb * lambda - h;
    if (std::fabs(l) > std::fabs(m)) {
        m = g;
        g = l;
    }
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = g * r->A[i] + m * r->B[i];
    return unit3(D, out);
}

void point3(const double *P, double *out, int dim)
{
    for (int i = 0; i < 3; ++i)
        out[i] = i < dim ? P[i] : 0.0;
}

} // namespace

extern "C" {

int ks_q_sp_pro(ks_spline *bs, ks_conic_span *rec)
{
    if (!bs)
        return 0;
    if (bs->m == 1)
        return 1;
    if (bs->m != 2 || !rec || (bs->dim != 2 && bs->dim != 3))
        return 0;
    double P[3][3], w[3];
    if (!read_span(bs, rec, P, w))
        return 0;
    const int dim = bs->dim;
    rec->bs = bs;
    rec->node = bs->node;
    rec->dim = dim;
    double *Ps[3] = {rec->P0, rec->P1, rec->P2};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < dim; ++i)
            Ps[k][i] = P[k][i];
        Ps[k][dim] = w[k];
    }
    rec->w0 = w[0];
    rec->w1 = w[1];
    rec->w2 = w[2];
    for (int i = 0; i < 3; ++i) {
        rec->A[i] = P[0][i] - P[1][i];
        rec->B[i] = P[2][i] - P[1][i];
    }
    rec->aa = dot3(rec->A, rec->A);
    rec->ab = dot3(rec->A, rec->B);
    rec->bb = dot3(rec->B, rec->B);
    rec->det = rec->ab * rec->ab - rec->aa * rec->bb;
    if (std::fabs(rec->det) < KS_tol_mach10) {
        rec->kind = 0;
        return 0;
    }
    rec->cc = rec->aa + rec->bb - 2.0 * rec->ab;
    rec->ss = 4.0 * rec->ab + rec->cc;
    rec->lam = rec->w0 * rec->w2 / (4.0 * rec->w1 * rec->w1);
    rec->lam4m1 = 4.0 * rec->lam - 1.0;
    rec->cross2 = rec->aa * rec->bb - rec->ab * rec->ab;
    rec->hh = rec->cc * rec->lam + rec->ab;
    rec->disc = rec->cross2 * rec->lam4m1;
    double AxB[3];
    cross3(rec->A, rec->B, AxB);
    if (dim == 3) {
        const double BxA[3] = {-AxB[0], -AxB[1], -AxB[2]};
        if (!unit3(BxA, rec->normal)) {
            // The record now names this span: it must not keep an old kind.
            rec->kind = 0;
            return 0;
        }
    } else {
        rec->normal[0] = rec->normal[1] = 0.0;
        rec->normal[2] = AxB[2] > 0.0 ? 1.0 : -1.0;
    }
    int kind;
    if (rec->lam4m1 > KS_tol_dist2)
        kind = std::fabs(1.0 - rec->disc / (rec->hh * rec->hh)) < KS_tol_dist ? 3 : 4;
    else if (rec->lam4m1 < -KS_tol_dist2)
        kind = 5;
    else
        kind = 2;
    rec->kind = kind;
    return kind;
}

int ks_type_conic(ks_spline *bs)
{
    ks_conic_span rec{};
    return ks_q_sp_pro(bs, &rec);
}

int ks_pro_cir(ks_spline *bs, ks_conic_span *rec, double *centre, double *radius, double *normal)
{
    ks_conic_span scratch;
    if (analysed(bs, rec, scratch) != 3)
        return 0;
    double s[3], T[3];
    const double f = rec->ab / rec->aa;
    for (int i = 0; i < 3; ++i)
        T[i] = rec->B[i] - f * rec->A[i];
    if (!unit3(T, s))
        return 0;
    double P0[3], P2[3], D[3];
    point3(rec->P0, P0, rec->dim);
    point3(rec->P2, P2, rec->dim);
    for (int i = 0; i < 3; ++i)
        D[i] = P2[i] - P0[i];
    const double x = dot3(rec->B, D) / dot3(rec->B, s);
    double C[3];
    for (int i = 0; i < 3; ++i)
        C[i] = P0[i] + x * s[i];
    put(centre, C, rec->dim);
    if (radius)
        *radius = x;
    put(normal, rec->normal, 3);
    return 1;
}

int ks_pro_prb(ks_spline *bs, ks_conic_span *rec, double *focus, double *vertex, double *normal,
               int *err)
{
    if (err)
        *err = 0;
    ks_conic_span scratch;
    if (analysed(bs, rec, scratch) != 2)
        return 0;
    double P1[3], F[3], V[3];
    point3(rec->P1, P1, rec->dim);
    const double fa = (rec->bb + rec->ab) / rec->ss, fb = (rec->ab + rec->aa) / rec->ss;
    for (int i = 0; i < 3; ++i) {
        F[i] = P1[i] + (rec->bb * rec->A[i] + rec->aa * rec->B[i]) / rec->ss;
        V[i] = P1[i] + fa * fa * rec->A[i] + fb * fb * rec->B[i];
    }
    put(focus, F, rec->dim);
    put(vertex, V, rec->dim);
    put(normal, rec->normal, 3);
    return 1;
}

int ks_pro_ell(ks_spline *bs, ks_conic_span *rec, double *centre, double *focus1,
               double *focus2, double *vmajor, double *vminor, double *a, double *b,
               double *normal, int *err)
{
    if (err)
        *err = 0;
    ks_conic_span scratch;
    if (analysed(bs, rec, scratch) != 4)
        return 0;
    const int dim = rec->dim;
    double P1[3], P2[3], C[3];
    point3(rec->P1, P1, dim);
    point3(rec->P2, P2, dim);
    const double o = 2.0 * rec->lam / rec->lam4m1;
    for (int i = 0; i < 3; ++i)
        C[i] = P1[i] + o * (rec->A[i] + rec->B[i]);
    const double l1 = rec->hh + std::sqrt(std::fmax(0.0, rec->hh * rec->hh - rec->disc));
    const double l2 = rec->disc / l1;
    const double sa = std::sqrt(o * rec->cross2 / l2), sb = std::sqrt(o * rec->cross2 / l1);
    double u1[3], u2[3];
    if (!std::isfinite(sa) || !std::isfinite(sb) || !axis_dir(rec, l2, u1) ||
        !axis_dir(rec, l1, u2))
        return 0;
    if (dot3(P2, u1) <= dot3(C, u1))
        for (double &x : u1)
            x = -x;
    const double c = std::sqrt(std::fmax(0.0, sa * sa - sb * sb));
    double Vmaj[3], Vmin[3], F1[3], F2[3];
    for (int i = 0; i < 3; ++i) {
        Vmaj[i] = C[i] + sa * u1[i];
        Vmin[i] = C[i] + sb * u2[i];
        F1[i] = C[i] + c * u1[i];
        F2[i] = C[i] - c * u1[i];
    }
    put(centre, C, dim);
    put(focus1, F1, dim);
    put(focus2, F2, dim);
    put(vmajor, Vmaj, dim);
    put(vminor, Vmin, dim);
    if (a)
        *a = sa;
    if (b)
        *b = sb;
    put(normal, rec->normal, 3);
    return 1;
}

int ks_pro_hyp(ks_spline *bs, ks_conic_span *rec, double *centre, double *focus, double *vertex,
               double *a, double *asym1, double *asym2, double *normal, int *err)
{
    if (err)
        *err = 0;
    ks_conic_span scratch;
    if (analysed(bs, rec, scratch) != 5)
        return 0;
    const int dim = rec->dim;
    double P0[3], P1[3], P2[3], C[3];
    point3(rec->P0, P0, dim);
    point3(rec->P1, P1, dim);
    point3(rec->P2, P2, dim);
    const double o = 2.0 * rec->lam / rec->lam4m1;
    for (int i = 0; i < 3; ++i)
        C[i] = P1[i] + o * (rec->A[i] + rec->B[i]);
    const double q = std::sqrt(std::fmax(0.0, rec->hh * rec->hh - rec->disc));
    const double lambda = rec->hh > 0.0 ? rec->disc / (q + rec->hh) : rec->hh - q;
    const double sa = std::sqrt(o * rec->cross2 / lambda);
    double u[3];
    if (!std::isfinite(sa) || !axis_dir(rec, lambda, u))
        return 0;
    if (dot3(P2, u) <= dot3(C, u))
        for (double &x : u)
            x = -x;
    double V[3], d[3];
    for (int i = 0; i < 3; ++i) {
        V[i] = C[i] + sa * u[i];
        d[i] = P2[i] - V[i];
    }
    if (dot3(d, d) < KS_tol_dist2)
        for (int i = 0; i < 3; ++i)
            d[i] = P0[i] - V[i];
    const double v = std::fabs(dot3(d, u));
    const double q2 = (dot3(d, d) - v * v) / ((2.0 * sa + v) * v);
    if (!std::isfinite(q2) || q2 < 0.0)
        return 0;
    double w[3];
    if (dim == 3) {
        double AxB[3], n[3];
        cross3(rec->A, rec->B, AxB);
        if (!unit3(AxB, n))
            return 0;
        cross3(n, u, w);
    } else {
        w[0] = -u[1];
        w[1] = u[0];
        w[2] = 0.0;
    }
    const double e = sa * std::sqrt(q2 + 1.0), bw = sa * std::sqrt(q2);
    double F[3], S1[3], S2[3];
    for (int i = 0; i < 3; ++i) {
        F[i] = C[i] + e * u[i];
        S1[i] = V[i] + bw * w[i];
        S2[i] = V[i] - bw * w[i];
    }
    put(centre, C, dim);
    put(focus, F, dim);
    put(vertex, V, dim);
    if (a)
        *a = sa;
    put(asym1, S1, dim);
    put(asym2, S2, dim);
    put(normal, rec->normal, 3);
    return 1;
}

int ks_set_pro_cir(ks_spline *bs, ks_conic_span *rec, ks_cir_data *cir)
{
    if (!cir || !ks_pro_cir(bs, rec, cir->centre, &cir->radius, cir->normal))
        return 0;
    cir->bs = bs;
    cir->node = bs->node;
    cir->dim = bs->dim;
    return 1;
}

int ks_set_pro_prb(ks_spline *bs, ks_conic_span *rec, ks_prb_data *prb, int *err)
{
    if (!prb || !ks_pro_prb(bs, rec, prb->focus, prb->vertex, prb->normal, err))
        return 0;
    prb->bs = bs;
    prb->node = bs->node;
    prb->dim = bs->dim;
    return 1;
}

int ks_set_pro_ell(ks_spline *bs, ks_conic_span *rec, ks_ell_data *ell, int *err)
{
    if (!ell || !ks_pro_ell(bs, rec, ell->centre, ell->focus1, ell->focus2, ell->vmajor,
                            ell->vminor, &ell->a, &ell->b, ell->normal, err))
        return 0;
    ell->bs = bs;
    ell->node = bs->node;
    ell->dim = bs->dim;
    return 1;
}

int ks_set_pro_hyp(ks_spline *bs, ks_conic_span *rec, ks_hyp_data *hyp, int *err)
{
    if (!hyp || !ks_pro_hyp(bs, rec, hyp->centre, hyp->focus, hyp->vertex, &hyp->a, hyp->asym1,
                            hyp->asym2, hyp->normal, err))
        return 0;
    hyp->bs = bs;
    hyp->node = bs->node;
    hyp->dim = bs->dim;
    return 1;
}

int ks_pro_conic(ks_spline *bs, ks_conic_data *conic, int *err)
{
    if (err)
        *err = 0;
    ks_conic_span rec{};
    int kind = ks_q_sp_pro(bs, &rec);
    if (conic) {
        int e = 0;
        bool ok = true;
        switch (kind) {
        case 2: ok = ks_set_pro_prb(bs, &rec, &conic->data.prb, &e) == 1; break;
        case 3: ok = ks_set_pro_cir(bs, &rec, &conic->data.cir) == 1; break;
        case 4: ok = ks_set_pro_ell(bs, &rec, &conic->data.ell, &e) == 1; break;
        case 5: ok = ks_set_pro_hyp(bs, &rec, &conic->data.hyp, &e) == 1; break;
        default: break;
        }
        if (!ok)
            kind = 0;
        conic->kind = kind;
    }
    return kind;
}

int ks_carc_prl(ks_spline *bs, double *P0, double *chord_dir, double *height_dir, double *chord,
                double *height, double *normal)
{
    if (!bs || bs->m != 2 || bs->n != 1 || (bs->dim != 2 && bs->dim != 3) || !bs->node0 ||
        !bs->noden)
        return 0;
    double P[3][3], w;
    if (!read_point(bs, bs->node0, P[0], &w) || !read_point(bs, bs->noden, P[1], &w) ||
        !read_point(bs, bs->noden->next, P[2], &w))
        return 0;
    put(P0, P[0], 3);
    double M[3], MP0[3], MP1[3], C[3];
    for (int i = 0; i < 3; ++i) {
        M[i] = 0.5 * (P[0][i] + P[2][i]);
        MP0[i] = M[i] - P[0][i];
        MP1[i] = P[1][i] - M[i];
        C[i] = P[2][i] - P[0][i];
    }
    const double a = dot3(MP0, MP0), b = dot3(MP1, MP1);
    if (a < KS_tol_mach || b < KS_tol_mach)
        return 0;
    double hd[3], cd[3];
    if (!unit3(MP1, hd) || !unit3(C, cd))
        return 0;
    if (height)
        *height = std::sqrt(a) * std::sqrt(a / b + 1.0) - a / std::sqrt(b);
    put(height_dir, hd, 3);
    put(chord_dir, cd, 3);
    if (chord)
        *chord = std::sqrt(dot3(C, C));
    double N[3] = {0.0, 0.0, 1.0};
    if (bs->dim == 3)
        cross3(cd, hd, N);
    put(normal, N, 3);
    return 1;
}

} // extern "C"
