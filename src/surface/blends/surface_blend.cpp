#include "surface/blends/surface_blend.h"

#include <cmath>

#include "curve/fitting/periodic_cubic.h"
#include "eval/curve_eval.h"
#include "eval/knot_vectors.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/point/point_list.h"
#include "object/surface/surface_attributes.h"
#include "surface/knots/knot_insertion.h"
#include "surface/editing/surface_orientation.h"

namespace {

// Per sample: t, uv1, uv2, P1, N1, P2, N2, M1, M2, M3.
enum { kT = 0, kUV1 = 1, kUV2 = 3, kP1 = 5, kN1 = 8, kP2 = 11, kN2 = 14, kM1 = 17, kM2 = 20,
       kM3 = 23, kStride = 26 };
// The data of the five rows, u index 0 .. 4.
const int kRowData[5] = {kP1, kM1, kM2, kM3, kP2};

bool finite_n(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The distinct knot values of bs from its domain start to its end into t
// (when not null); their number, 0 when the knots are unusable.
int distinct_knots(const ks_spline *bs, double *t)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return 0;
    int count = 0;
    double last = 0.0;
    for (const ks_cnode *c = bs->node0;; c = c->next) {
        if (!c || !c->t || !std::isfinite(*c->t))
            return 0;
        if (count == 0 || *c->t > last + KS_tol_knot) {
            last = *c->t;
            if (t)
                t[count] = last;
            ++count;
        } else if (*c->t < last - KS_tol_knot) {
            return 0;
        }
        if (c == bs->noden)
            break;
    }
    return count;
}

// The second control point of a clamped cubic interpolating Q0, Q1, Q2 at
// t0, t1, t2 (the parabola rule), dim coordinates.
void parabola_end(const double *Q0, const double *Q1, const double *Q2, double t0, double t1,
                  double t2, int dim, double *out)
{
    const double s = (t1 - t0) / (t2 - t0);
    for (int c = 0; c < dim; ++c) {
        const double B =
            (Q1[c] - (1.0 - s) * (1.0 - s) * Q0[c] - s * s * Q2[c]) / (2.0 * s * (1.0 - s));
        out[c] = Q0[c] + (2.0 * s / 3.0) * (B - Q0[c]);
    }
}

// The second (at_end false) or last but one control point of the row of
// data at offset off in the samples, dim coordinates.
void end_point(const double *S, int k, int off, int dim, bool at_end, double *out)
{
    if (k == 1) {
        const double *A = S + (at_end ? k : 0) * kStride + off;
        const double *B = S + (at_end ? 0 : k) * kStride + off;
        for (int c = 0; c < dim; ++c)
            out[c] = (2.0 * A[c] + B[c]) / 3.0;
        return;
    }
    const int i0 = at_end ? k : 0, i1 = at_end ? k - 1 : 1, i2 = at_end ? k - 2 : 2;
    parabola_end(S + i0 * kStride + off, S + i1 * kStride + off, S + i2 * kStride + off,
                 S[i0 * kStride + kT], S[i1 * kStride + kT], S[i2 * kStride + kT], dim, out);
}

// The boundary row's end point taken through the surface: the image of
// the uv end control point, scaled along the chord.  False when the
// surface cannot be evaluated there.
bool boundary_end(ks_surface *srf, const double *S, int k, int uvoff, int poff, bool at_end,
                  double *out)
{
    double w[2];
    end_point(S, k, uvoff, 2, at_end, w);
    const int i0 = at_end ? k : 0, i1 = at_end ? k - 1 : 1;
    const double *uv = S + i0 * kStride + uvoff;
    const double *P0 = S + i0 * kStride + poff;
    const double *P1 = S + i1 * kStride + poff;
    double P[3], Su[3], Sv[3], Q[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0 || ks_eval_srf_0(w[0], w[1], srf, Q) < 0)
        return false;
    double D[3], E[3], B[3];
    for (int c = 0; c < 3; ++c) {
        D[c] = (w[0] - uv[0]) * Su[c] + (w[1] - uv[1]) * Sv[c];
        E[c] = Q[c] - P0[c];
        B[c] = P1[c] - P0[c];
    }
    double db = dot3(D, B);
    // Keeps the end point finite when the chord is orthogonal to the image
    // of the uv end tangent.
    if (db >= 0.0 && db < 1e-6)
        db = 1e-6;
    else if (db < 0.0 && db > -1e-6)
        db = -1e-6;
    const double f = dot3(E, B) / db;
    for (int c = 0; c < 3; ++c)
        out[c] = P0[c] + f * D[c];
    return finite_n(out, 3);
}

// The four cubic basis values at u = U[r] of the full knot vector U.
void basis_at(const double *U, int r, double u, double *N)
{
    double left[4], right[4];
    N[0] = 1.0;
    for (int j = 1; j <= 3; ++j) {
        left[j] = u - U[r + 1 - j];
        right[j] = U[r + j] - u;
        double saved = 0.0;
        for (int q = 0; q < j; ++q) {
            const double den = right[q + 1] + left[j - q];
            const double tmp = den != 0.0 ? N[q] / den : 0.0;
            N[q] = saved + right[q + 1] * tmp;
            saved = left[j - q] * tmp;
        }
        N[j] = saved;
    }
}

// The k + 3 control points (3 coordinates each) of the clamped cubic row
// interpolating the data at offset off; C[3], C[3k + 3] given already.
// False when the system is singular or memory runs out.
bool solve_open_row(const double *S, int k, int off, double *C)
{
    for (int c = 0; c < 3; ++c) {
        C[c] = S[off + c];
        C[3 * (k + 2) + c] = S[k * kStride + off + c];
    }
    if (k < 2)
        return true;
    const int nU = k + 7;
    const int m = k - 1; // unknowns C[2] .. C[k]
    double *work = ks_al_dbl(nU + 3 * m);
    if (!work)
        return false;
    double *U = work, *a = U + nU, *b = a + m, *g = b + m;
    for (int i = 0; i < 4; ++i) {
        U[i] = S[kT];
        U[k + 3 + i] = S[k * kStride + kT];
    }
    for (int j = 1; j < k; ++j)
        U[3 + j] = S[j * kStride + kT];
    for (int j = 1; j < k; ++j) {
        double N[4];
        basis_at(U, 3 + j, U[3 + j], N);
        a[j - 1] = N[0];
        b[j - 1] = N[1];
        g[j - 1] = N[2];
    }
    const double N0first = a[0];
    // Forward elimination of the tridiagonal system (sub-diagonal a,
    // diagonal b, super-diagonal g); the modified diagonal goes into b.
    bool ok = std::fabs(b[0]) > KS_tol_mach;
    for (int j = 1; j < m && ok; ++j) {
        a[j] /= b[j - 1];
        b[j] -= a[j] * g[j - 1];
        ok = std::fabs(b[j]) > KS_tol_mach;
    }
    for (int c = 0; c < 3 && ok; ++c) {
        // Unknown j (0 .. m-1) is C[j + 2]; its right-hand side is written
        // there first.
        for (int j = 0; j < m; ++j) {
            double r = S[(j + 1) * kStride + off + c];
            if (j == 0)
                r -= N0first * C[3 + c];
            if (j == m - 1)
                r -= g[m - 1] * C[3 * (k + 1) + c];
            C[3 * (j + 2) + c] = r;
        }
        for (int j = 1; j < m; ++j)
            C[3 * (j + 2) + c] -= a[j] * C[3 * (j + 1) + c];
        C[3 * (m + 1) + c] /= b[m - 1];
        for (int j = m - 2; j >= 0; --j)
            C[3 * (j + 2) + c] = (C[3 * (j + 2) + c] - g[j] * C[3 * (j + 3) + c]) / b[j];
    }
    ks_dal_dbl(&work, nU + 3 * m);
    return ok;
}

// The clamped (form 0) or periodic (form 2) cubic template of the rows
// along v: knots at the sample parameters.  Null when memory runs out.
ks_spline *row_template(const double *S, int k, int form)
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, k, 0, form, 1);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    int i = 0;
    double *last = c->t;
    *c->t = S[kT];
    for (c = c->next; c && i < k; c = c->next) {
        if (form != 2 && c->t == last)
            continue;
        ++i;
        last = c->t;
        *c->t = S[i * kStride + kT];
        if (form == 2 && c == bs->noden)
            break;
    }
    // A clamped end run shares its value already; the knots beyond the
    // ends of a periodic row continue the period.
    if (form == 2 && ks_bsp_end_kn(bs) != 0)
        ks_db_bs(&bs);
    return bs;
}

// Writes the row control points C[i] (count points of 3 doubles) into the
// grid: row i is the line along v at u index i.
void fill_grid(ks_surface *srf, double *const *C, int count)
{
    ks_snode *row = srf->node0;
    for (int j = 0; j < count && row; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i < 5 && n; ++i, n = n->unext)
            for (int c = 0; c < 3; ++c)
                n->Pw[c] = C[i][3 * j + c];
    }
}

bool closed_boundary(ks_spline *crv)
{
    if (ks_get_form_bs(crv) <= 0)
        return false;
    // The end tangent is the limit from inside the domain: evaluating a
    // closed spline at its end parameter answers for its start.
    const double a = *crv->node0->t, b = *crv->noden->t;
    double P[3], T0[3], T1[3];
    if (ks_eval_bs_0_t(a, reinterpret_cast<ks_ob *>(crv), P, T0) < 0 ||
        ks_eval_bs_0_t(b - 1e-9 * (b - a), reinterpret_cast<ks_ob *>(crv), P, T1) < 0)
        return false;
    return dot3(T0, T1) > KS_tol_parall;
}

ks_surface *build(ks_surface *srf1, ks_surface *srf2, ks_spline *crv1, ks_spline *crv2,
                  double *S, int k, double *ctrl)
{
    const bool closed = k >= 3 && closed_boundary(crv1) && closed_boundary(crv2);
    const int count = k + 3;
    double *C[5];
    for (int i = 0; i < 5; ++i)
        C[i] = ctrl + 3 * count * i;

    ks_spline *sv = row_template(S, k, closed ? 2 : 0);
    if (!sv)
        return nullptr;
    ks_surface *srf = nullptr;
    bool ok = true;
    if (!closed) {
        for (int i = 0; i < 5 && ok; ++i) {
            const int off = kRowData[i];
            if (i == 0) {
                ok = boundary_end(srf1, S, k, kUV1, kP1, false, C[i] + 3) &&
                     boundary_end(srf1, S, k, kUV1, kP1, true, C[i] + 3 * (k + 1));
            } else if (i == 4) {
                ok = boundary_end(srf2, S, k, kUV2, kP2, false, C[i] + 3) &&
                     boundary_end(srf2, S, k, kUV2, kP2, true, C[i] + 3 * (k + 1));
            } else {
                end_point(S, k, off, 3, false, C[i] + 3);
                end_point(S, k, off, 3, true, C[i] + 3 * (k + 1));
            }
            if (ok)
                ok = solve_open_row(S, k, off, C[i]);
        }
    } else {
        ks_cp_list *pts = ks_bld_cpl(nullptr, nullptr, k, 3);
        ok = pts != nullptr;
        for (int i = 0; i < 5 && ok; ++i) {
            int j = 0;
            for (ks_cpoint *p = pts->cp1; p && j < k; p = p->next, ++j)
                for (int c = 0; c < 3; ++c)
                    p->P[c] = S[j * kStride + kRowData[i] + c];
            int e = 0;
            ks_bsp_cub_coef(sv, pts->cp1, &e);
            if (e == 3) {
                ok = false;
                break;
            }
            j = 0;
            for (ks_cnode *n = sv->node0; n && j < count; n = n->next, ++j)
                for (int c = 0; c < 3; ++c)
                    C[i][3 * j + c] = n->Pw[c];
        }
        if (pts)
            ks_db_cpl(&pts);
    }
    for (int i = 0; i < 5 && ok; ++i)
        ok = finite_n(C[i], 3 * count);
    if (ok) {
        ks_spline *su = ks_bld_bs_kn(1, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
        if (su) {
            srf = ks_bld_srf_uv_bs(3, su, sv);
            ks_db_bs(&su);
        }
    }
    ks_db_bs(&sv);
    if (!srf)
        return nullptr;
    fill_grid(srf, C, count);
    ks_set_poleuv(srf);
    if (!closed)
        ks_srf_knmev(S[kT], S[k * kStride + kT], srf);
    const double L = ks_d_chd_srf(srf, 0, 4);
    if (!(L > 0.0) || !std::isfinite(L) || !ks_srf_chv_lnu(srf, 0.0, L))
        ks_db_srf(&srf);
    return srf;
}

} // namespace

extern "C" {

ks_surface *ks_srf_blend(ks_surface *srf1, ks_surface *srf2, ks_spline *crv1, ks_spline *crv2,
                         ks_spline *pc1, ks_spline *pc2)
{
    if (!srf1 || !srf2 || !crv1 || !crv2 || !pc1 || !pc2 || srf1->dim != 3 || srf2->dim != 3 ||
        crv1->dim != 3 || crv2->dim != 3 || pc1->dim != 2 || pc2->dim != 2)
        return nullptr;
    if (!crv2->node0 || !crv2->noden || !crv2->node0->t || !crv2->noden->t ||
        !std::isfinite(*crv2->node0->t) || !std::isfinite(*crv2->noden->t))
        return nullptr;
    const int nk = distinct_knots(crv1, nullptr);
    if (nk < 2)
        return nullptr;
    const int k = nk - 1;
    const long long total = static_cast<long long>(nk) * kStride + 15LL * (k + 3);
    if (total > 0x7fffffffLL)
        return nullptr;
    double *work = ks_al_dbl(static_cast<int>(total));
    if (!work)
        return nullptr;
    double *S = work;
    double *ctrl = work + static_cast<long long>(nk) * kStride;
    ks_surface *srf = nullptr;
    bool ok = true;
    for (int i = 0; i < nk; ++i)
        S[i * kStride + kT] = 0.0;
    {
        // The sample parameters, then the samples.
        int i = 0;
        double last = 0.0;
        for (const ks_cnode *c = crv1->node0;; c = c->next) {
            if (i == 0 || *c->t > last + KS_tol_knot) {
                last = *c->t;
                S[i++ * kStride + kT] = last;
            }
            if (c == crv1->noden)
                break;
        }
    }
    for (int i = 0; i < nk && ok; ++i) {
        double *s = S + i * kStride;
        ok = ks_eval_bs_0(s[kT], reinterpret_cast<ks_ob *>(pc1), s + kUV1) >= 0 &&
             ks_eval_bs_0(s[kT], reinterpret_cast<ks_ob *>(pc2), s + kUV2) >= 0 &&
             finite_n(s + kUV1, 4) &&
             ks_eval_srf_0_n(s[kUV1], s[kUV1 + 1], srf1, s + kP1, s + kN1) >= 0 &&
             ks_eval_srf_0_n(s[kUV2], s[kUV2 + 1], srf2, s + kP2, s + kN2) >= 0 &&
             finite_n(s + kP1, 12);
        if (!ok)
            break;
        double H[3], F[3], G[3];
        for (int c = 0; c < 3; ++c)
            H[c] = 0.5 * (s[kP1 + c] + s[kP2 + c]);
        double d1[3], d2[3];
        for (int c = 0; c < 3; ++c) {
            d1[c] = H[c] - s[kP1 + c];
            d2[c] = H[c] - s[kP2 + c];
        }
        const double h1 = dot3(d1, s + kN1), h2 = dot3(d2, s + kN2);
        for (int c = 0; c < 3; ++c) {
            F[c] = H[c] - h1 * s[kN1 + c];
            G[c] = H[c] - h2 * s[kN2 + c];
            s[kM1 + c] = 0.5 * (s[kP1 + c] + F[c]);
            s[kM2 + c] = 0.5 * (F[c] + G[c]);
            s[kM3 + c] = 0.5 * (G[c] + s[kP2 + c]);
        }
    }
    if (ok)
        srf = build(srf1, srf2, crv1, crv2, S, k, ctrl);
    ks_dal_dbl(&work, static_cast<int>(total));
    return srf;
}

} // extern "C"
