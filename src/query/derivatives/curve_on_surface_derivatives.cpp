// Derivatives of curves on and between surfaces by the chain rule, and the
// directions that leave a surface's pole along a given 3-D direction.
#include "query/derivatives/curve_on_surface_derivatives.h"

#include <cmath>

#include "eval/derivative_algebra.h"
#include "numerics/linear_solvers.h"
#include "numerics/matrix.h"
#include "numerics/roots.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "eval/compact/compact_eval.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// Orders 0 to 4 in each parameter, the highest compose handles; cell (1, 2) is at index 7.
constexpr int kN = 5; // cells per parameter of a grid table

// Coordinates of the grid cells (i, j) with i + j <= m into tab[5 i + j];
// false when one is missing.
bool grid_table(const ks_spoint *S, const double **tab, int m)
{
    // Checked before any cell is stored, since an order above 4 would run past the 25 entries of
    // the table.
    if (!S || m < 0 || m > 4)
        return false;
    // Rows are reached through unext from the first column and cells through vnext within a row.
    // Entries with i + j > m are left as the caller set them, hence the tables start out null.
    const ks_spoint *row = S;
    for (int i = 0; i <= m; ++i, row = row->unext) {
        if (!row)
            return false;
        const ks_spoint *c = row;
        for (int j = 0; i + j <= m; ++j, c = c->vnext) {
            if (!c || !c->P)
                return false;
            tab[i * kN + j] = c->P;
        }
    }
    return true;
}

// The n + 1 cells of a chain; false when it is shorter or a cell has no
// coordinates.
bool chain_cells(const ks_cpoint *c, double **cells, int n)
{
    for (int k = 0; k <= n; ++k, c = c->next) {
        if (!c || !c->P)
            return false;
        // The cells are pointers into the chain, not copies, so the same helper serves for reading
        // inputs and for writing results.
        cells[k] = c->P;
    }
    return true;
}

inline double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Derivatives 0 .. n (n <= 4) of S(u(t), v(t)) from the parameter
// derivatives u[1..n], v[1..n] and the grid table s (orders up to n).
void compose(const double *u, const double *v, const double *const *s, double (*K)[3], int n,
             int dim)
{
    // A cell is read only inside the branch for its order, so null entries above order n are not
    // touched. For S = u v with u = v = t the second derivative comes from the mixed term alone: 2
    // * 1 * 1 * 1 = 2.
    auto S = [&](int i, int j) { return s[i * kN + j]; };
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e < dim; ++e)
            K[k][e] = 0.0;
    for (int e = 0; e < dim; ++e) {
        K[0][e] = S(0, 0)[e];
        if (n >= 1)
            K[1][e] = u[1] * S(1, 0)[e] + v[1] * S(0, 1)[e];
        if (n >= 2)
            K[2][e] = u[2] * S(1, 0)[e] + v[2] * S(0, 1)[e] + u[1] * u[1] * S(2, 0)[e] +
                      2.0 * u[1] * v[1] * S(1, 1)[e] + v[1] * v[1] * S(0, 2)[e];
        if (n >= 3)
            K[3][e] = u[3] * S(1, 0)[e] + v[3] * S(0, 1)[e] + 3.0 * u[1] * u[2] * S(2, 0)[e] +
                      3.0 * (u[2] * v[1] + u[1] * v[2]) * S(1, 1)[e] +
                      3.0 * v[1] * v[2] * S(0, 2)[e] + u[1] * u[1] * u[1] * S(3, 0)[e] +
                      3.0 * u[1] * u[1] * v[1] * S(2, 1)[e] +
                      3.0 * u[1] * v[1] * v[1] * S(1, 2)[e] + v[1] * v[1] * v[1] * S(0, 3)[e];
        if (n >= 4) {
            const double u1 = u[1], u2 = u[2], u3 = u[3], u4 = u[4];
            const double v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4];
            K[4][e] = u4 * S(1, 0)[e] + v4 * S(0, 1)[e] +
                      (3.0 * u2 * u2 + 4.0 * u1 * u3) * S(2, 0)[e] +
                      (6.0 * u2 * v2 + 4.0 * u3 * v1 + 4.0 * u1 * v3) * S(1, 1)[e] +
                      (3.0 * v2 * v2 + 4.0 * v1 * v3) * S(0, 2)[e] +
                      6.0 * u1 * u1 * u2 * S(3, 0)[e] +
                      (12.0 * u1 * u2 * v1 + 6.0 * u1 * u1 * v2) * S(2, 1)[e] +
                      (6.0 * u2 * v1 * v1 + 12.0 * u1 * v1 * v2) * S(1, 2)[e] +
                      6.0 * v1 * v1 * v2 * S(0, 3)[e] + u1 * u1 * u1 * u1 * S(4, 0)[e] +
                      4.0 * u1 * u1 * u1 * v1 * S(3, 1)[e] +
                      6.0 * u1 * u1 * v1 * v1 * S(2, 2)[e] +
                      4.0 * u1 * v1 * v1 * v1 * S(1, 3)[e] + v1 * v1 * v1 * v1 * S(0, 4)[e];
        }
    }
}

} // namespace

void ks_D2_crv_srf(const ks_cpoint *uv, const ks_spoint *S, ks_cpoint *out, int n, int dim)
{
    if (n < 0 || dim < 1 || !uv || !S || !out)
        return;
    // Orders above 4 are not composed; they are set to zero at the end, and neither the grid nor
    // the uv chain needs to reach them.
    const int m = n < 4 ? n : 4;
    const double *s[kN * kN] = {};
    double *in[kN];
    if (!grid_table(S, s, m) || !chain_cells(uv, in, m))
        return;
    // The output chain must hold every order before anything is written.
    const ks_cpoint *c = out;
    for (int k = 0; k <= n; ++k, c = c->next)
        if (!c || !c->P)
            return;
    // The parameter derivatives are copied out before any output is written. Index 0, the
    // parameter point itself, is not needed because the grid already belongs to it.
    double u[kN] = {}, v[kN] = {};
    for (int k = 1; k <= m; ++k) {
        u[k] = in[k][0];
        v[k] = in[k][1];
    }
    // Vectors of any dimension: compose one block of three coordinates at a
    // time.
    ks_cpoint *o = out;
    double K[kN][3];
    for (int e0 = 0; e0 < dim; e0 += 3) {
        // The last block may be narrower: dim = 4 is done as coordinates 0 to 2 and then
        // coordinate 3 alone.
        const int w = dim - e0 < 3 ? dim - e0 : 3;
        const double *sb[kN * kN];
        // Shifts each cell to the current block; missing cells stay null rather than becoming an
        // offset from null.
        for (int k = 0; k < kN * kN; ++k)
            sb[k] = s[k] ? s[k] + e0 : nullptr;
        compose(u, v, sb, K, m, w);
        o = out;
        for (int k = 0; k <= m; ++k, o = o->next)
            for (int e = 0; e < w; ++e)
                o->P[e0 + e] = K[k][e];
    }
    // After the last block o already stands at order m + 1, so this loop carries on from there.
    for (int k = m + 1; k <= n; ++k, o = o->next)
        for (int e = 0; e < dim; ++e)
            o->P[e] = 0.0;
}

void ks_D_prj_cv_sf_nm(const ks_cpoint *K, const ks_spoint *S, ks_cpoint *uv, ks_cpoint *F,
                       ks_cpoint *off, int n)
{
    // The conditions involve Su and Sv, so S is needed to order n + 1; with n at most 3 this stays
    // within the table's order 4.
    if (n < 0 || n > 3 || !K || !S || !S->unext || !S->vnext)
        return;
    const double *s[kN * kN] = {}, *su[kN * kN] = {}, *sv[kN * kN] = {};
    double *k[kN], *ouv[kN], *oF[kN], *oD[kN];
    // Starting the walk one cell further along u or v reads the same grid as the derivatives of Su
    // or Sv. From S->vnext the rows are followed through that cell's own unext links, so those
    // must be set as well.
    if (!grid_table(S, s, n + 1) || !grid_table(S->unext, su, n) ||
        !grid_table(S->vnext, sv, n) || !chain_cells(K, k, n))
        return;
    // Outputs are optional, but those given must be long enough before anything is written. The uv
    // chain is left alone for n = 0, since its order 0 cell is not an output.
    if ((uv && n >= 1 && !chain_cells(uv, ouv, n)) || (F && !chain_cells(F, oF, n)) ||
        (off && !chain_cells(off, oD, n)))
        return;
    // (F - K).Su = 0 and (F - K).Sv = 0 along the curve: the k-th derivative
    // of each is linear in (u^(k), v^(k)) with the matrix below; the rest is
    // the same derivative with the k-th order parameter derivatives at 0.
    const double *Su = s[1 * kN], *Sv = s[1];
    // Vector from the curve point to the surface point; it brings the second partials into the
    // matrix when the curve lies off the surface.
    double d[3];
    for (int e = 0; e < 3; ++e)
        d[e] = s[0][e] - k[0][e];
    // The second partials are only in the grid when a derivative is asked.
    double a11 = 0.0, a12 = 0.0, a22 = 0.0;
    if (n >= 1) {
        // Coefficients of u' and v' in the differentiated conditions. The matrix is symmetric and
        // the same for each order, so it is built once.
        a11 = dot3(d, s[2 * kN]) + dot3(Su, Su);
        a12 = dot3(Su, Sv) + dot3(d, s[1 * kN + 1]);
        a22 = dot3(d, s[2]) + dot3(Sv, Sv);
    }
    double u[kN] = {}, v[kN] = {};
    double Fk[kN][3], Uk[kN][3], Vk[kN][3], D[kN][3];
    for (int ord = 1; ord <= n; ++ord) {
        // With the unknown order set to zero, compose yields just the terms known from lower
        // orders. The orders therefore have to be solved in ascending sequence.
        u[ord] = v[ord] = 0.0;
        compose(u, v, s, Fk, ord, 3);
        compose(u, v, su, Uk, ord, 3);
        compose(u, v, sv, Vk, ord, 3);
        for (int j = 0; j <= ord; ++j)
            for (int e = 0; e < 3; ++e)
                D[j][e] = Fk[j][e] - k[j][e];
        // Leibniz's rule for the derivative of (F - K).Su and (F - K).Sv, moved to the right side.
        // For the plane (u, v, 0) and the curve (t, 0, 5) order 1 gives r1 = 1, r2 = 0 and the
        // unit matrix, hence u' = 1 and v' = 0.
        double r1 = 0.0, r2 = 0.0;
        for (int j = 0; j <= ord; ++j) {
            const double c = KS_binom[ord][j];
            r1 -= c * dot3(D[j], Uk[ord - j]);
            r2 -= c * dot3(D[j], Vk[ord - j]);
        }
        double x[2];
        ks_slv_2x2(x, a11, a12, r1, a12, a22, r2); // singular: zeros
        u[ord] = x[0];
        v[ord] = x[1];
    }
    // Composed once more because the pass for the highest order ran while its u and v were still
    // zero. For n = 0 this is the first and sole call and gives the surface point.
    compose(u, v, s, Fk, n, 3);
    for (int ord = 1; uv && ord <= n; ++ord) {
        ouv[ord][0] = u[ord];
        ouv[ord][1] = v[ord];
    }
    for (int j = 0; j <= n; ++j)
        for (int e = 0; e < 3; ++e) {
            if (F)
                oF[j][e] = Fk[j][e];
            if (off)
                oD[j][e] = Fk[j][e] - k[j][e];
        }
}

void ks_D_sxs(const ks_spoint *S1, const ks_spoint *S2, ks_cpoint *out, const double *q, int n,
              int *err)
{
    int dummy = 0;
    int &e = err ? *err : dummy;
    e = 0;
    const double *a[kN * kN] = {}, *b[kN * kN] = {};
    double *o[3];
    // q may be null for n = 0, where no direction is needed to fix the speed of the curve.
    if (n < 0 || n > 2 || !out || !grid_table(S1, a, n) || !grid_table(S2, b, n) ||
        !chain_cells(out, o, n) || (n > 0 && !q)) {
        e = 1;
        return;
    }
    // For the point alone the result is the mean of the two surface points; with derivatives
    // asked, the point of S1 is taken.
    if (n == 0) {
        for (int c = 0; c < 3; ++c)
            o[0][c] = 0.5 * (a[0][c] + b[0][c]);
        return;
    }
    for (int c = 0; c < 3; ++c)
        o[0][c] = a[0][c];
    const double *S1u = a[1 * kN], *S1v = a[1], *S2u = b[1 * kN], *S2v = b[1];
    // Unknowns are the derivatives of the two parameter pairs. Three rows demand that both
    // surfaces move alike, and the fourth that the curve advance along q at unit rate. The matrix
    // is singular where the tangent planes coincide or q is perpendicular to the intersection.
    double r[4][4] = {{S1u[0], S1v[0], -S2u[0], -S2v[0]},
                      {S1u[1], S1v[1], -S2u[1], -S2v[1]},
                      {S1u[2], S1v[2], -S2u[2], -S2v[2]},
                      {dot3(S1u, q), dot3(S1v, q), 0.0, 0.0}};
    double inv[4][4];
    double *M[4] = {r[0], r[1], r[2], r[3]};
    double *Mi[4] = {inv[0], inv[1], inv[2], inv[3]};
    double det = 0.0;
    // A failure leaves the order 0 cell already written and the derivative cells untouched.
    if (ks_M_inv(M, 4, Mi, &det) != 0) {
        e = 1;
        return;
    }
    double p1[4];
    // The right side for the first derivative is (0, 0, 0, 1), so the solution is the last column
    // of the inverse.
    for (int i = 0; i < 4; ++i)
        p1[i] = inv[i][3];
    for (int c = 0; c < 3; ++c)
        o[1][c] = p1[0] * S1u[c] + p1[1] * S1v[c];
    if (n < 2)
        return;
    double w1[3], w2[3];
    // Parts of the second derivatives that come from the first-order parameter speeds, for S1 and
    // S2 in turn.
    for (int c = 0; c < 3; ++c) {
        w1[c] = p1[0] * p1[0] * a[2 * kN][c] + 2.0 * p1[0] * p1[1] * a[1 * kN + 1][c] +
                p1[1] * p1[1] * a[2][c];
        w2[c] = p1[2] * p1[2] * b[2 * kN][c] + 2.0 * p1[2] * p1[3] * b[1 * kN + 1][c] +
                p1[3] * p1[3] * b[2][c];
    }
    // Differentiating the system once more keeps its matrix, so the inverse is used again. The
    // curve's advance along q is constant, so q.C'' = 0, which gives -q.w1 in the last row: with q
    // = (1, 0, 0) the x coordinate has derivative 1 and second derivative 0.
    const double rhs[4] = {w2[0] - w1[0], w2[1] - w1[1], w2[2] - w1[2], -dot3(q, w1)};
    double p2[4];
    for (int i = 0; i < 4; ++i)
        p2[i] = inv[i][0] * rhs[0] + inv[i][1] * rhs[1] + inv[i][2] * rhs[2] + inv[i][3] * rhs[3];
    for (int c = 0; c < 3; ++c)
        o[2][c] = p2[0] * S1u[c] + p2[1] * S1v[c] + w1[c];
}

void ks_D_sxs_prj_cv(const ks_spoint *S1, const ks_spoint *S2, const ks_cpoint *E,
                     ks_cpoint *out, int n, int *status)
{
    int dummy = 0;
    int &st = status ? *status : dummy;
    st = 0;
    if (n < 0 || n > 2) {
        // An order out of range is told apart by status 2; the other failures report 1.
        st = 2;
        return;
    }
    double *ec[kN];
    // E must reach one order beyond n. Its first derivative is used below as the direction q.
    if (!E || !out || !chain_cells(E, ec, n + 1)) {
        st = 1;
        return;
    }
    double buf[3][3];
    // A chain on the stack for the intersection's derivatives, cut after order n so that walking
    // it ends there.
    ks_cpoint loc[3];
    for (int k = 0; k < 3; ++k) {
        loc[k].P = buf[k];
        loc[k].prev = k > 0 ? &loc[k - 1] : nullptr;
        loc[k].next = k < n ? &loc[k + 1] : nullptr;
    }
    int err = 0;
    // Gives the intersection curve with speed fixed along E's tangent; the call after it combines
    // these derivatives with those of E.
    ks_D_sxs(S1, S2, loc, ec[1], n, &err);
    if (err) {
        st = 1;
        return;
    }
    int s = 0;
    ks_D_cv_prj_cv(loc, E, out, n, 3, 1, &s);
    st = s ? 1 : 0;
}

namespace {

// The patch's domain.
void patch_range(const ks_surface *p, double u[2], double v[2])
{
    ks_dom_def_srf(p, u, v);
}

} // namespace

int ks_biBez_sing_duv(const ks_surface *patch, const double *T, int mode, int edge, double *u,
                      double *v, double *du, double *dv)
{
    // Bad arguments answer 0 as if no direction existed; -1 is kept for a failure of the zero
    // search.
    if (!patch || !T || !u || !v || !du || !dv || edge < 0 || edge > 3 || patch->dim != 3 ||
        patch->mu < 1 || patch->mv < 1 || !patch->node0 || !patch->noden)
        return 0;
    const bool along_u = edge == 0 || edge == 2;
    const int deg = along_u ? patch->mu : patch->mv;
    // The arrays below hold 65 control points, so degree 64 along the edge is the limit.
    if (deg > 64)
        return 0;
    const bool rational = patch->ratu || patch->ratv;
    const bool hom = patch->ratu < 0 || patch->ratv < 0;
    // Pole point (first control point of the pole row or column) and the
    // adjacent row (edges 0, 2) or column (edges 1, 3).
    int pi = 0, pj = 0, ai = 0, aj = 0;
    // Edges 0 and 2 are the low and high end of v, edges 1 and 3 the high and low end of u. The
    // walk along the edge supplies the other index.
    switch (edge) {
    case 0: pj = 0; aj = 1; break;
    case 1: pi = patch->mu; ai = patch->mu - 1; break;
    case 2: pj = patch->mv; aj = patch->mv - 1; break;
    default: pi = 0; ai = 1; break;
    }
    // Delivers the Euclidean point together with its weight. A zero weight counts as unusable and
    // makes the whole function answer 0.
    auto point = [&](int i, int j, double *P, double *w) -> bool {
        const ks_snode *nd = ks_snd_ij(patch, i, j);
        if (!nd || !nd->Pw)
            return false;
        const double wt = rational ? nd->Pw[3] : 1.0;
        if (rational && wt == 0.0)
            return false;
        for (int c = 0; c < 3; ++c)
            P[c] = hom ? nd->Pw[c] / wt : nd->Pw[c];
        *w = wt;
        return true;
    };
    double Q[3], wq;
    if (!point(pi, pj, Q, &wq))
        return 0;
    double P[65][3], W[65];
    for (int k = 0; k <= deg; ++k)
        if (!point(along_u ? k : ai, along_u ? aj : k, P[k], &W[k]))
            return 0;
    double test[3];
    // In mode 1 T itself is the test vector, so the directions found are perpendicular to T.
    if (mode == 1) {
        for (int c = 0; c < 3; ++c)
            test[c] = T[c];
    } else {
        const double *A = P[0], *B = P[deg];
        const double a[3] = {A[0] - Q[0], A[1] - Q[1], A[2] - Q[2]};
        const double b[3] = {B[0] - Q[0], B[1] - Q[1], B[2] - Q[2]};
        // Otherwise the vectors from the pole to both ends of the adjacent row span a plane with
        // normal nrm, and nrm x T is the test vector. A leaving direction in that plane that is
        // perpendicular to it runs along T or against it; the caller has to tell which.
        const double nrm[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                               a[0] * b[1] - a[1] * b[0]};
        test[0] = nrm[1] * T[2] - nrm[2] * T[1];
        test[1] = nrm[2] * T[0] - nrm[0] * T[2];
        test[2] = nrm[0] * T[1] - nrm[1] * T[0];
    }
    double c[65], roots[66];
    for (int k = 0; k <= deg; ++k) {
        const double d[3] = {P[k][0] - Q[0], P[k][1] - Q[1], P[k][2] - Q[2]};
        // The edge is collapsed to Q, so the direction leaving it at s is the Bernstein sum of
        // weight times (P[k] - Q), up to a factor. For rows ending at (1, 0, 0) and (0, 1, 0) with
        // Q = 0, degree 1 and T = (1, 1, 0), the coefficients are -1 and 1 and the zero is s =
        // 0.5.
        c[k] = dot3(d, test) * (rational ? W[k] : 1.0);
    }
    const int nr = ks_Bez_zero(c, deg, 0.0, 1, 1.0, 1, roots);
    if (nr < 0)
        return -1;
    double ur[2], vr[2];
    patch_range(patch, ur, vr);
    // Parameter direction pointing from each edge into the patch.
    static const double dir[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    int count = 0;
    // Up to deg + 1 results are written, so the caller's four arrays need that much room.
    for (int r = 0; r < nr && r <= deg; ++r) {
        const double s = roots[r];
        if (along_u) {
            u[count] = ur[0] + s * (ur[1] - ur[0]);
            v[count] = edge == 0 ? vr[0] : vr[1];
        } else {
            v[count] = vr[0] + s * (vr[1] - vr[0]);
            u[count] = edge == 1 ? ur[1] : ur[0];
        }
        du[count] = dir[edge][0];
        dv[count] = dir[edge][1];
        ++count;
    }
    return count;
}

int ks_srf_sing_duv(ks_surface *srf, const double *P, const double *T, int sign, double *uv,
                    double *duv, int *err)
{
    int dummy = 0;
    int &e = err ? *err : dummy;
    e = 0;
    if (!srf || !P || !T || !uv || !duv || srf->dim != 3 || !srf->node0 || !srf->noden)
        return 0;
    if (!(srf->poleu & 3) && !(srf->polev & 3))
        return 0;
    const double tl = std::sqrt(dot3(T, T));
    // Written so that a NaN length is turned away along with one too short to give a direction.
    if (!(tl >= KS_tol_mach10))
        return 0;
    double ud[2], vd[2];
    ks_dom_def_srf(srf, ud, vd);
    // Candidate edges whose stated corner lies at P.
    const bool flag[4] = {(srf->polev & 1) != 0, (srf->poleu & 2) != 0, (srf->polev & 2) != 0,
                          (srf->poleu & 1) != 0};
    const double corner[4][2] = {{ud[0], vd[0]}, {ud[1], vd[0]}, {ud[1], vd[1]}, {ud[0], vd[1]}};
    bool cand[4] = {false, false, false, false};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (!flag[k])
            continue;
        double X[3];
        double *out[1] = {X};
        // One corner is enough to place the edge, since a pole edge is a single point in space. If
        // it cannot be evaluated, the edge is dropped without an error.
        if (ks_eval2_n(corner[k][0], corner[k][1], reinterpret_cast<ks_ob *>(srf), 1, 0, out) < 0)
            continue;
        const double d[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
        if (dot3(d, d) <= KS_tol_dist2)
            cand[k] = any = true;
    }
    if (!any)
        return 0;
    const int deg = srf->mu > srf->mv ? srf->mu : srf->mv;
    // Taken over both degrees, so the result arrays of 65 entries suffice whichever way the edge
    // runs.
    if (deg > 64)
        return 0;
    ks_surface *patch = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, srf->dim);
    if (!patch) {
        e = -1;
        return 0;
    }
    // The surface's current node is borrowed to select spans and put back after each conversion.
    ks_snode *keep = srf->node;
    int found = 0;
    // Stops at the first edge that yields a direction or at the first error.
    for (int k = 0; k < 4 && !found && e == 0; ++k) {
        if (!cand[k])
            continue;
        const bool along_u = k == 0 || k == 2;
        // The first span of the walk: the corner span of the edge.
        ks_snode *start = srf->node0;
        // Edge 1 lies at the high end of u, so its walk starts from the last node in that
        // direction and then goes along v. Edge 2 does the same with u and v exchanged.
        if (k == 1)
            for (ks_snode *nx = start; nx; nx = ks_srf_next_node(srf, nx, 1))
                start = nx;
        if (k == 2)
            for (ks_snode *nx = start; nx; nx = ks_srf_next_node(srf, nx, 0))
                start = nx;
        for (ks_snode *nd = start; nd && !found; nd = ks_srf_next_node(srf, nd, along_u)) {
            const ks_snode *nx = along_u ? nd->unext : nd->vnext;
            if (!nx || !nd->u || !nd->v || !(along_u ? nx->u : nx->v))
                continue;
            const double len = along_u ? *nx->u - *nd->u : *nx->v - *nd->v;
            // Spans of no length at repeated knots have no patch of their own.
            if (!(len > KS_tol_knot))
                continue;
            srf->node = nd;
            int pe = 0;
            ks_surface *p = ks_srf_sp_to_Bez(srf, patch, &pe);
            srf->node = keep;
            if (pe) {
                e = pe;
                break;
            }
            if (!p)
                continue;
            double us[65], vs[65], dus[65], dvs[65];
            // Mode 0 looks for directions along T; the edge number stays valid because the walk
            // keeps to spans lying on that edge.
            const int ns = ks_biBez_sing_duv(p, T, 0, k, us, vs, dus, dvs);
            if (ns < 0) {
                e = -1;
                break;
            }
            for (int r = 0; r < ns && !found; ++r) {
                // A non-zero sign reverses the parameter direction, so that the derivative against
                // the inward direction is matched with T.
                const double s = sign ? -1.0 : 1.0;
                const double a = s * dus[r], b = s * dvs[r];
                double X[3], Xu[3], Xv[3];
                double *out[3] = {X, Xu, Xv};
                if (ks_eval2_n(us[r], vs[r], reinterpret_cast<ks_ob *>(p), 1, 1, out) < 0)
                    continue;
                const double D[3] = {a * Xu[0] + b * Xv[0], a * Xu[1] + b * Xv[1],
                                     a * Xu[2] + b * Xv[2]};
                const double dl = std::sqrt(dot3(D, D));
                // A vanishing derivative has no direction to compare and would divide by zero
                // below.
                if (!(dl > 0.0))
                    continue;
                // The zero search accepts T and its opposite alike. The cosine has to be close to
                // 1, so a candidate running against T, with cosine -1, is passed over.
                if (dot3(D, T) / (dl * tl) > KS_tol_parall) {
                    uv[0] = us[r];
                    uv[1] = vs[r];
                    duv[0] = a;
                    duv[1] = b;
                    found = 1;
                }
            }
        }
    }
    srf->node = keep;
    // The one patch was reused for all spans, so it is given back here once, on success and on
    // error.
    ks_ret_bi_Bez(&patch);
    return found;
}
