// Derivative sequences of products, quotients, roots, inverses and
// compositions of functions whose own derivatives are known at one point.
#include "eval/derivative_algebra.h"

#include <cmath>

#include "numerics/scalar.h"
#include "core/tolerance.h"

namespace {

// Highest order the binomial table serves.
constexpr int kMaxLeibnizOrder = KS_BINOM_ROWS - 1;

// The cell k places along the chain (k = 0: the chain itself), also stored
// in *cell when given; null when the chain ends first.
const ks_cpoint *ks_cpt_nth(const ks_cpoint *chain, const ks_cpoint **cell, int k)
{
    const ks_cpoint *c = chain;
    for (int i = 0; c && i < k; ++i)
        c = c->next;
    if (cell)
        *cell = c;
    return c;
}

ks_cpoint *ks_cpt_nth(ks_cpoint *chain, int k)
{
    const ks_cpoint *c = nullptr;
    ks_cpt_nth(chain, &c, k);
    return const_cast<ks_cpoint *>(c);
}

// True when the chain has at least count cells, each with coordinates.
bool chain_holds(const ks_cpoint *chain, int count)
{
    const ks_cpoint *c = chain;
    for (int i = 0; i < count; ++i, c = c->next)
        if (!c || !c->P)
            return false;
    return true;
}

bool leibniz_order_ok(int n)
{
    return n >= 0 && n <= kMaxLeibnizOrder;
}

double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c)
        s += a[c] * b[c];
    return s;
}

// State of the composition recursion: the two input sequences of the
// current call and the factorials 0! .. 9!.
thread_local const double *fog_f = nullptr;
thread_local const double *fog_g = nullptr;
thread_local double fog_fact[KS_DER1_FOG_MAX_ORDER + 1];

// Sum over the partitions of m into parts of size at most k, with a parts
// already chosen, of f^(a + parts) * prod_i (g_i / i!)^j_i / j_i!.
double ks_fdb_rec(int k, int m, int a)
{
    if (k < 2)
        return ks_pow(fog_g[1], m) * fog_f[m + a] / fog_fact[m];
    const double gk = fog_g[k] / fog_fact[k];
    double sum = 0.0;
    double term = 1.0; // (g_k / k!)^j / j!
    for (int j = 0; j * k <= m; ++j) {
        if (j > 0)
            term *= gk / j;
        sum += ks_fdb_rec(k - 1, m - j * k, a + j) * term;
    }
    return sum;
}

} // namespace

extern "C" {

void ks_der1_prod_1m(const double *f, const ks_cpoint *A, int dim, ks_cpoint *out, int n)
{
    if (!f || !leibniz_order_ok(n) || !chain_holds(A, n + 1) || !chain_holds(out, n + 1))
        return;
    // From the top order down, so that out may overwrite A: order i reads
    // only A's orders 0 .. i.
    for (int i = n; i >= 0; --i) {
        double *o = ks_cpt_nth(out, i)->P;
        const double *binom = KS_binom[i];
        for (int c = 0; c < dim; ++c) {
            double s = 0.0;
            const ks_cpoint *a = A;
            for (int m = 0; m <= i; ++m, a = a->next)
                s += binom[m] * f[i - m] * a->P[c];
            o[c] = s;
        }
    }
}

int ks_der1_quot_1m(const ks_cpoint *A, int dim, const double *w, ks_cpoint *out, int n)
{
    if (!w || !leibniz_order_ok(n) || !chain_holds(A, n + 1) || !chain_holds(out, n + 1))
        return -1;
    // Rising order, from A = w out: order i needs out's lower orders only,
    // so out may overwrite A.
    const ks_cpoint *a = A;
    ks_cpoint *o = out;
    for (int i = 0; i <= n; ++i, a = a->next, o = o->next) {
        const double *binom = KS_binom[i];
        for (int c = 0; c < dim; ++c) {
            double s = a->P[c];
            const ks_cpoint *lower = out;
            for (int j = 0; j < i; ++j, lower = lower->next)
                s -= binom[j] * w[i - j] * lower->P[c];
            o->P[c] = s / w[0];
        }
    }
    return n;
}

void ks_der1_prod_x(const ks_cpoint *A, const ks_cpoint *B, ks_cpoint *out, int n)
{
    if (!leibniz_order_ok(n) || !chain_holds(A, n + 1) || !chain_holds(B, n + 1) ||
        !chain_holds(out, n + 1))
        return;
    for (int i = n; i >= 0; --i) {
        const double *binom = KS_binom[i];
        double s[3] = {0.0, 0.0, 0.0};
        const ks_cpoint *a = A;
        for (int j = 0; j <= i; ++j, a = a->next) {
            const double *p = a->P;
            const double *q = ks_cpt_nth(B, nullptr, i - j)->P;
            s[0] += binom[j] * (p[1] * q[2] - p[2] * q[1]);
            s[1] += binom[j] * (p[2] * q[0] - p[0] * q[2]);
            s[2] += binom[j] * (p[0] * q[1] - p[1] * q[0]);
        }
        double *o = ks_cpt_nth(out, i)->P;
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
    }
}

void ks_der1_norm_2(const ks_cpoint *A, int dim, double *out, int n)
{
    if (!out || !leibniz_order_ok(n) || !chain_holds(A, n + 1))
        return;
    for (int i = 0; i <= n; ++i) {
        const double *binom = KS_binom[i];
        // Terms j and i - j are equal: take the lower half twice and the
        // middle term, for even i, once.
        double s = 0.0;
        const ks_cpoint *a = A;
        for (int j = 0; 2 * j < i; ++j, a = a->next)
            s += binom[j] * dot(a->P, ks_cpt_nth(A, nullptr, i - j)->P, dim);
        s *= 2.0;
        if (i % 2 == 0)
            s += binom[i / 2] * dot(a->P, a->P, dim);
        out[i] = s;
    }
}

int ks_der1_sqrt(const double *f, double *g, int n)
{
    if (!f || !g || !leibniz_order_ok(n))
        return -1;
    // From f = g^2; order i reads f_i and g's lower orders, so g may be f.
    g[0] = std::sqrt(f[0]);
    for (int i = 1; i <= n; ++i) {
        const double *binom = KS_binom[i];
        double s = 0.0;
        for (int j = 1; 2 * j < i; ++j)
            s += binom[j] * g[j] * g[i - j];
        double r = f[i] - 2.0 * s;
        if (i % 2 == 0)
            r -= binom[i / 2] * g[i / 2] * g[i / 2];
        g[i] = r / (2.0 * g[0]);
    }
    return n;
}

void ks_der1_inv(const double *x, double *t, int n)
{
    if (!x || !t || n < 0)
        return;
    t[0] = x[0];
    if (n == 0)
        return;
    const double a = 1.0 / x[1];
    t[1] = a;
    if (n == 1)
        return;
    const double a2 = a * a;
    t[2] = -a2 * a * x[2];
    if (n == 2)
        return;
    t[3] = -(3.0 * x[2] * t[2] + a2 * x[3]) * a2;
    if (n == 3)
        return;
    t[4] = -(a2 * a2 * x[4] + 6.0 * x[3] * a2 * t[2] + 4.0 * x[2] * a * t[3] +
             3.0 * x[2] * t[2] * t[2]) *
           a;
}

double ks_der1_fog(const double *f, const double *g, int n)
{
    // The factorial table ends at the highest order; a higher one has no
    // answer here.
    if (!f || !g || n < 0 || n > KS_DER1_FOG_MAX_ORDER)
        return NAN;
    fog_fact[0] = 1.0;
    for (int i = 1; i <= n; ++i)
        fog_fact[i] = fog_fact[i - 1] * i;
    fog_f = f;
    fog_g = g;
    return fog_fact[n] * ks_fdb_rec(n, n, 0);
}

void ks_der1_crv_xy(const ks_cpoint *Q, int n, const double *O, const double *X,
                    const double *Y, double *yx, double *tx, int dim)
{
    constexpr int kMax = KS_DER1_FOG_MAX_ORDER;
    if (n < 0 || !O || !X || !Y || !yx)
        return;
    const int top = n < kMax ? n : kMax;
    if (!chain_holds(Q, top + 1))
        return;
    double x[kMax + 1];
    double y[kMax + 1];
    double local_t[kMax + 1];
    double *t = tx ? tx : local_t;
    const ks_cpoint *q = Q;
    for (int k = 0; k <= top; ++k, q = q->next) {
        if (k == 0) {
            x[0] = 0.0;
            y[0] = 0.0;
            for (int c = 0; c < dim; ++c) {
                x[0] += (q->P[c] - O[c]) * X[c];
                y[0] += (q->P[c] - O[c]) * Y[c];
            }
        } else {
            x[k] = dot(q->P, X, dim);
            y[k] = dot(q->P, Y, dim);
        }
    }
    ks_der1_inv(x, t, top);
    // Orders 5 and up of t(x), from x(t(x)) = x: the k-th derivative of the
    // composition vanishes for k >= 2 and holds t_k only in x_1 t_k.
    for (int k = 5; k <= top; ++k) {
        t[k] = 0.0;
        t[k] = -ks_der1_fog(x, t, k) / x[1];
    }
    for (int k = 0; k <= n; ++k)
        yx[k] = ks_der1_fog(y, t, k);
}

void ks_D_cv_prj_cv(const ks_cpoint *A, const ks_cpoint *B, ks_cpoint *out, int n, int dim,
                    int type, int *err)
{
    int local_err = 0;
    if (!err)
        err = &local_err;
    *err = 0;
    if ((type != 1 && type != 2) || n < 0)
        return;
    int top = n < 2 ? n : 2;
    if (!chain_holds(A, top + 1) || !chain_holds(B, top + 2) || !chain_holds(out, top + 1)) {
        *err = 1;
        return;
    }
    const double *A0 = A->P;
    const double *B0 = B->P;
    const double *B1 = B->next->P;
    const double *B2 = top >= 1 ? B->next->next->P : nullptr;
    const double *A1 = top >= 1 ? A->next->P : nullptr;
    const double *A2 = top >= 2 ? A->next->next->P : nullptr;
    const double *B3 = top >= 2 ? B->next->next->next->P : nullptr;

    // The scalars first, then the outputs from the top order down: each
    // output order reads only the same and lower orders of its source, so
    // out may be A or B.
    double d1 = 0.0; // s'(t) or t'(s)
    double d2 = 0.0; // s''(t) or t''(s)
    if (top >= 1) {
        double DB2 = 0.0;
        for (int c = 0; c < dim; ++c)
            DB2 += (A0[c] - B0[c]) * B2[c];
        const double g = dot(A1, B1, dim);
        const double h = dot(B1, B1, dim) - DB2;
        const double denom = type == 1 ? g : h;
        if (denom == 0.0) {
            *err = 1;
            top = 0;
        } else if (type == 1) {
            d1 = h / g;
            if (top >= 2) {
                double s = 0.0;
                for (int c = 0; c < dim; ++c) {
                    const double T1 = d1 * A1[c] - B1[c];
                    const double T2 = d1 * d1 * A2[c] - B2[c];
                    s += T2 * B1[c] + (A0[c] - B0[c]) * B3[c] + 2.0 * T1 * B2[c];
                }
                d2 = -s / g;
            }
        } else {
            d1 = g / h;
            if (top >= 2) {
                double s = 0.0;
                for (int c = 0; c < dim; ++c)
                    s += (A2[c] - d1 * d1 * B2[c]) * B1[c] +
                         2.0 * d1 * (A1[c] - d1 * B1[c]) * B2[c] +
                         d1 * d1 * (A0[c] - B0[c]) * B3[c];
                d2 = s / h;
            }
        }
    }
    // A(s(t)) for type 1, B(t(s)) for type 2.
    const double *S0 = type == 1 ? A0 : B0;
    const double *S1 = type == 1 ? A1 : B1;
    const double *S2 = type == 1 ? A2 : B2;
    if (top >= 2) {
        double *o = out->next->next->P;
        for (int c = 0; c < dim; ++c)
            o[c] = d1 * d1 * S2[c] + d2 * S1[c];
    }
    if (top >= 1) {
        double *o = out->next->P;
        for (int c = 0; c < dim; ++c)
            o[c] = d1 * S1[c];
    }
    double *o = out->P;
    for (int c = 0; c < dim; ++c)
        o[c] = S0[c];
}

} // extern "C"
