#include "surface_intersect/zero_sets/derived_patches.h"

#include <cmath>
#include <cstring>

#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace {

// Set when a function of this family could not build its result, so that
// the zero-set engine can tell a failed derivation from a bispan without a
// zero (both answer null).
int g_failed = 0;

ks_surface *failed()
{
    g_failed = 1;
    return nullptr;
}

int dimh(const ks_surface *s) { return KS_SRF_DIMH(s); }

bool rational(const ks_surface *s) { return s->ratu || s->ratv; }

// The control node (i, j) of a one-patch surface, walking from node0; null
// when the net is shorter.
ks_snode *at(ks_surface *s, int i, int j)
{
    ks_snode *n = s->node0;
    for (int k = 0; n && k < j; ++k)
        n = n->vnext;
    for (int k = 0; n && k < i; ++k)
        n = n->unext;
    return n;
}

// A patch of the given shape: a net of (mu + 1) x (mv + 1) control nodes
// reachable from node0, each with a point.
bool walkable(ks_surface *s)
{
    if (!s || s->mu < 1 || s->mv < 1 || !s->node0)
        return false;
    ks_snode *row = s->node0;
    for (int j = 0; j <= s->mv; ++j) {
        if (!row)
            return false;
        ks_snode *n = row;
        for (int i = 0; i <= s->mu; ++i) {
            if (!n || !n->Pw)
                return false;
            n = n->unext;
        }
        row = row->vnext;
    }
    return true;
}

// A new non-rational one-patch surface on the knots 0 .. 1, all control
// values 0.
ks_surface *zero_patch(int dim, int mu, int mv)
{
    ks_surface *s = ks_bld_srf_Bez(dim, 0, mu, mv, 0, 0, 0, 0);
    if (!s)
        return nullptr;
    ks_snode *row = s->node0;
    for (int j = 0; j <= mv; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= mu; ++i, n = n->unext)
            std::memset(n->Pw, 0, sizeof(double) * (size_t)dim);
    }
    s->node = s->node0;
    return s;
}

// Either difference patch: dir 0 in u, 1 in v.
ks_surface *difference(ks_surface *p, int dir)
{
    if (!walkable(p))
        return nullptr;
    const int m = dir == 0 ? p->mu : p->mv;
    const int md = m > 1 ? m - 1 : 1;
    ks_surface *r = ks_bld_srf_Bez(p->dim, 0, dir == 0 ? md : p->mu, dir == 0 ? p->mv : md,
                                   p->ratu, p->ratv, 0, 0);
    if (!r)
        return failed();
    const int h = dimh(p);
    const int nu = r->mu, nv = r->mv;
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            // Result point (i, j) is P(k + 1) - P(k) with k the index along
            // dir, clamped so that degree 1 repeats its one difference.
            const int k = (dir == 0 ? i : j) < m ? (dir == 0 ? i : j) : m - 1;
            ks_snode *a = dir == 0 ? at(p, k, j) : at(p, i, k);
            ks_snode *b = dir == 0 ? at(p, k + 1, j) : at(p, i, k + 1);
            double *t = at(r, i, j)->Pw;
            for (int c = 0; c < h; ++c)
                t[c] = b->Pw[c] - a->Pw[c];
        }
    }
    p->node = p->node0;
    r->node = r->node0;
    return r;
}

// Adds the six products of the cross product (U x V)[k] . s[k] into
// coordinate it of T (component k to coordinate k when s is null).
bool cross_into(ks_surface *U, ks_surface *V, const double *s, ks_surface *T, int it)
{
    static const int a[3] = {1, 2, 0};
    static const int b[3] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const double f = s ? s[k] : 1.0;
        const int to = s ? it : k;
        if (!ks_bez_product(U, a[k], V, b[k], f, T, to) ||
            !ks_bez_product(U, b[k], V, a[k], -f, T, to))
            return false;
    }
    return true;
}

void drop(ks_surface **s)
{
    if (*s)
        ks_db_srf(s);
}

} // namespace

int ks_bez_take_failure(void)
{
    const int f = g_failed;
    g_failed = 0;
    return f;
}

void ks_srf_const(ks_surface *patch, const double *V)
{
    if (!walkable(patch) || !V)
        return;
    const int h = dimh(patch);
    ks_snode *row = patch->node0;
    for (int j = 0; j <= patch->mv; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= patch->mu; ++i, n = n->unext)
            std::memcpy(n->Pw, V, sizeof(double) * (size_t)h);
    }
    patch->node = patch->node0;
}

ks_surface *ks_bez_dot(ks_surface *patch, double *V)
{
    if (!walkable(patch) || !V)
        return nullptr;
    ks_surface *r = ks_bld_srf_Bez(1, 0, patch->mu, patch->mv, 0, 0, 0, 0);
    if (!r)
        return failed();
    const int h = dimh(patch);
    ks_snode *row = patch->node0, *rrow = r->node0;
    for (int j = 0; j <= patch->mv; ++j, row = row->vnext, rrow = rrow->vnext) {
        ks_snode *n = row, *rn = rrow;
        for (int i = 0; i <= patch->mu; ++i, n = n->unext, rn = rn->unext) {
            double d = 0.0;
            for (int c = 0; c < h; ++c)
                d += V[c] * n->Pw[c];
            rn->Pw[0] = d;
        }
    }
    patch->node = patch->node0;
    r->node = r->node0;
    return r;
}

ks_surface *ks_bez_dot_fast(ks_surface *patch, double *V)
{
    if (!walkable(patch) || !V)
        return nullptr;
    if (patch->mu > 5 || patch->mv > 5 || dimh(patch) != 4)
        return ks_bez_dot(patch, V);
    double table[6][6];
    bool above = true, below = true;
    ks_snode *row = patch->node0;
    for (int j = 0; j <= patch->mv; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= patch->mu; ++i, n = n->unext) {
            const double *P = n->Pw;
            const double d = V[0] * P[0] + V[1] * P[1] + V[2] * P[2] + V[3] * P[3];
            table[j][i] = d;
            if (!(d > KS_tol_dist))
                above = false;
            if (!(d < -KS_tol_dist))
                below = false;
        }
    }
    patch->node = patch->node0;
    if (above || below)
        return nullptr;
    ks_surface *r = ks_bld_srf_Bez(1, 0, patch->mu, patch->mv, 0, 0, 0, 0);
    if (!r)
        return failed();
    ks_snode *rrow = r->node0;
    for (int j = 0; j <= patch->mv; ++j, rrow = rrow->vnext) {
        ks_snode *rn = rrow;
        for (int i = 0; i <= patch->mu; ++i, rn = rn->unext)
            rn->Pw[0] = table[j][i];
    }
    r->node = r->node0;
    return r;
}

ks_surface *ks_bez_u_der(ks_surface *patch) { return difference(patch, 0); }

ks_surface *ks_bez_v_der(ks_surface *patch) { return difference(patch, 1); }

int ks_bez_product(ks_surface *A, int ia, ks_surface *B, int ib, double s, ks_surface *T, int it)
{
    if (!walkable(A) || !walkable(B) || !walkable(T) || ia < 0 || ib < 0 || it < 0 ||
        it >= dimh(T)) {
        g_failed = 1;
        return 0;
    }
    const int ma = A->mu, na = A->mv, mb = B->mu, nb = B->mv;
    // The binomial table has rows up to KS_BEZ_MAX_DEGREE: a larger degree
    // sum (a draft function of a high-degree surface) cannot be expressed.
    if ((long long)ma + mb > KS_BEZ_MAX_DEGREE || (long long)na + nb > KS_BEZ_MAX_DEGREE) {
        int err = 0;
        ks_error(KS_BEZ_PRODUCT_ROUTINE, 1, KS_ERR_KIND_FAIL, 2, &err);
        g_failed = 1;
        return 0;
    }
    if (T->mu != ma + mb || T->mv != na + nb) {
        g_failed = 1;
        return 0;
    }
    const int ha = dimh(A), hb = dimh(B);
    ks_snode *arow = A->node0, *trow = T->node0;
    for (int j1 = 0; j1 <= na; ++j1, arow = arow->vnext, trow = trow->vnext) {
        ks_snode *an = arow, *tcol = trow;
        for (int i1 = 0; i1 <= ma; ++i1, an = an->unext, tcol = tcol->unext) {
            const double a = ia < ha ? an->Pw[ia] : 1.0;
            const double ca = s * a * KS_binom[ma][i1] * KS_binom[na][j1];
            ks_snode *brow = B->node0, *tbrow = tcol;
            for (int j2 = 0; j2 <= nb; ++j2, brow = brow->vnext, tbrow = tbrow->vnext) {
                ks_snode *bn = brow, *tn = tbrow;
                for (int i2 = 0; i2 <= mb; ++i2, bn = bn->unext, tn = tn->unext) {
                    const double b = ib < hb ? bn->Pw[ib] : 1.0;
                    tn->Pw[it] += ca * b * KS_binom[mb][i2] * KS_binom[nb][j2] /
                                  (KS_binom[ma + mb][i1 + i2] * KS_binom[na + nb][j1 + j2]);
                }
            }
        }
    }
    A->node = A->node0;
    B->node = B->node0;
    T->node = T->node0;
    return 1;
}

ks_surface *ks_normal_surface(ks_surface *patch)
{
    if (!walkable(patch) || patch->dim != 3)
        return nullptr;
    ks_surface *U = ks_bez_u_der(patch);
    ks_surface *V = U ? ks_bez_v_der(patch) : nullptr;
    ks_surface *Ue = nullptr, *Ve = nullptr, *N = nullptr;
    bool ok = U && V;
    if (ok && rational(patch)) {
        // Numerators of the Euclidean partials: U[k] w - w_u P[k].
        const int w = patch->dim;
        Ue = zero_patch(3, U->mu + patch->mu, U->mv + patch->mv);
        Ve = Ue ? zero_patch(3, V->mu + patch->mu, V->mv + patch->mv) : nullptr;
        ok = Ue && Ve;
        for (int k = 0; ok && k < 3; ++k)
            ok = ks_bez_product(U, k, patch, w, 1.0, Ue, k) &&
                 ks_bez_product(U, w, patch, k, -1.0, Ue, k) &&
                 ks_bez_product(V, k, patch, w, 1.0, Ve, k) &&
                 ks_bez_product(V, w, patch, k, -1.0, Ve, k);
    }
    ks_surface *a = Ue ? Ue : U, *b = Ve ? Ve : V;
    if (ok) {
        N = zero_patch(3, a->mu + b->mu, a->mv + b->mv);
        ok = N && cross_into(a, b, nullptr, N, 0);
    }
    drop(&U);
    drop(&V);
    drop(&Ue);
    drop(&Ve);
    if (!ok) {
        drop(&N);
        return failed();
    }
    return N;
}

ks_surface *ks_bez_normal(ks_surface *patch, double *data)
{
    if (!walkable(patch) || patch->dim != 3 || !data)
        return nullptr;
    const double W[3] = {data[0], data[1], data[2]};
    const double e = data[3];
    const bool rat = rational(patch);
    ks_surface *U = ks_bez_u_der(patch);
    ks_surface *V = U ? ks_bez_v_der(patch) : nullptr;
    ks_surface *M = nullptr, *R = nullptr;
    bool ok = U && V;
    const int du = ok ? U->mu + V->mu : 0, dv = ok ? U->mv + V->mv : 0;
    if (ok && !rat && e == 0.0) {
        // (Au x Av) . W directly.
        R = zero_patch(1, du, dv);
        ok = R && cross_into(U, V, W, R, 0);
    } else if (ok) {
        const int w = patch->dim;
        R = zero_patch(1, du + patch->mu, dv + patch->mv);
        M = R ? zero_patch(3, du, dv) : nullptr;
        ok = R && M && cross_into(U, V, nullptr, M, 0); // n = Au x Av
        // w n . W
        for (int k = 0; ok && k < 3; ++k)
            ok = ks_bez_product(patch, w, M, k, W[k], R, 0);
        // -e A . n
        for (int k = 0; ok && k < 3; ++k)
            ok = ks_bez_product(patch, k, M, k, -e, R, 0);
        if (ok && rat) {
            // (A x Q) . W with Q = wv Au - wu Av: the terms of the
            // weight derivatives, wv (A x Au) + wu (Av x A).
            const double zero[3] = {0.0, 0.0, 0.0};
            ks_srf_const(M, zero);
            for (int k = 0; ok && k < 3; ++k)
                ok = ks_bez_product(U, k, V, w, 1.0, M, k) &&
                     ks_bez_product(U, w, V, k, -1.0, M, k);
            if (ok)
                ok = cross_into(patch, M, W, R, 0);
        }
    }
    drop(&U);
    drop(&V);
    drop(&M);
    if (!ok) {
        drop(&R);
        return failed();
    }
    return R;
}

ks_surface *ks_bez_draft(ks_surface *patch, double *data)
{
    if (!walkable(patch) || patch->dim != 3 || !data)
        return nullptr;
    int uerr = 0;
    double Vh[3];
    ks_V_unit(data, Vh, 3, &uerr);
    if (uerr) {
        // A zero direction is taken as the z axis.
        Vh[0] = 0.0;
        Vh[1] = 0.0;
        Vh[2] = 1.0;
    }
    data[0] = Vh[0];
    data[1] = Vh[1];
    data[2] = Vh[2];
    const double c = data[3];
    ks_surface *N = ks_normal_surface(patch);
    if (!N)
        return failed();
    ks_surface *R = zero_patch(1, 2 * N->mu, 2 * N->mv);
    ks_surface *D = R ? ks_bez_dot(N, Vh) : nullptr;
    bool ok = R && D && ks_bez_product(D, 0, D, 0, 1.0, R, 0);
    for (int k = 0; ok && k < 3; ++k)
        ok = ks_bez_product(N, k, N, k, -c * c, R, 0);
    drop(&N);
    drop(&D);
    if (!ok) {
        drop(&R);
        return failed();
    }
    return R;
}
