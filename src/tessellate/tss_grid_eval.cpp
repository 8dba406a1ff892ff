// Grid evaluators: iso curves evaluated along their spans, and forward
// differencing over Bezier patches.
#include "tessellate/tss_grid_eval.h"

#include <cmath>
#include <cstdint>

#include "curve/procedural/iso_curve.h"
#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/span_patch.h"

namespace {

// Highest degree along the iso curves the evaluators take.
const int max_iso_degree = 5;
// Highest order the forward-difference tables cover.
const int max_fdiff_order = 32;
// Highest order forward differencing stays accurate at: the power basis it
// marches in loses digits fast with the degree (about 5e-9 off at degree
// 20, 6e-3 at degree 31 on a unit patch), so higher orders go along iso
// curves like those beyond the tables.
const int max_accurate_fdiff_order = 18;

using Link = ks_snode *ks_snode::*;
using Knot = double *ks_snode::*;

// The arguments every grid evaluator needs sound: counts, ascending finite
// values, a three-dimensional surface with its corners, and a grid.
bool grid_args_ok(int nu, const double *u, int nv, const double *v, const ks_surface *srf,
                  double ***P)
{
    if (nu < 1 || nv < 1 || !u || !v || !srf || !P || srf->dim != 3 || !srf->node0 ||
        !srf->noden)
        return false;
    for (int i = 0; i < nu; ++i)
        if (!std::isfinite(u[i]) || (i > 0 && u[i] < u[i - 1]))
            return false;
    for (int j = 0; j < nv; ++j)
        if (!std::isfinite(v[j]) || (j > 0 && v[j] < v[j - 1]))
            return false;
    return true;
}

// The start nodes of the non-empty spans of one direction, walked from
// node0 along `along` over `spans` steps.  Calls f(node, start knot, end
// knot, index) for each; answers the number of non-empty spans.
template <class F> int for_each_span(const ks_surface *s, int spans, Link along, Knot knot, F f)
{
    int count = 0;
    ks_snode *n = s->node0;
    for (int i = 0; i < spans && n && n->*along; ++i, n = n->*along) {
        ks_snode *m = n->*along;
        if (n->*knot != m->*knot) {
            f(n, *(n->*knot), *(m->*knot), count);
            ++count;
        }
    }
    return count;
}

// The number of samples strictly inside each span when the n values are
// uniform per span of the direction (u for dir 0, v otherwise), else 0.
int uniform_count(int n, const double *vals, const ks_surface *s, int dir)
{
    const Link along = dir == 0 ? &ks_snode::unext : &ks_snode::vnext;
    const Knot knot = dir == 0 ? &ks_snode::u : &ks_snode::v;
    const int spans = dir == 0 ? s->nu : s->nv;
    const int N = for_each_span(s, spans, along, knot, [](ks_snode *, double, double, int) {});
    if (N <= 0 || (static_cast<int64_t>(n) - 1) % N != 0)
        return 0;
    const int b = (n - 1) / N;
    if (b < 1)
        return 0;
    bool ok = true;
    for_each_span(s, spans, along, knot, [&](ks_snode *, double a, double c, int k) {
        const double step = (c - a) / b;
        double x = a;
        for (int i = 0; i <= b && ok; ++i) {
            if (std::fabs(vals[static_cast<int64_t>(k) * b + i] - x) > KS_tol_knot)
                ok = false;
            x += step;
        }
    });
    return ok ? b - 1 : 0;
}

// A block of doubles from the memory hooks, freed on scope exit.
class dbl_block {
public:
    explicit dbl_block(int64_t n) : n_(n)
    {
        if (n > 0 && n <= INT32_MAX)
            data_ = ks_al_dbl(static_cast<int>(n));
    }
    ~dbl_block()
    {
        if (data_)
            ks_dal_dbl(&data_, static_cast<int>(n_));
    }
    dbl_block(const dbl_block &) = delete;
    dbl_block &operator=(const dbl_block &) = delete;
    double *get() const { return data_; }

private:
    int64_t n_;
    double *data_ = nullptr;
};

void write_point(double ***P, int i, int j, const double *X)
{
    double *out = P[i][j];
    out[0] = X[0];
    out[1] = X[1];
    out[2] = X[2];
}

// Evaluates the grid along iso curves: outer_u set cuts one curve per u
// value (curves in v), else one per v value (curves in u).
int iso_grid(int nu, double *u, int nv, double *v, ks_surface *srf, double ***P, bool outer_u)
{
    if (!grid_args_ok(nu, u, nv, v, srf, P))
        return -1;
    const int d = outer_u ? srf->mv : srf->mu;
    if (d > max_iso_degree || d < 1)
        return -1;
    const int n_out = outer_u ? nu : nv, n_in = outer_u ? nv : nu;
    double *out_vals = outer_u ? u : v, *in_vals = outer_u ? v : u;
    const int c = uniform_count(n_in, in_vals, srf, outer_u ? 1 : 0);

    // Bernstein values at the c interior positions of a span.
    dbl_block bern(static_cast<int64_t>(c) * (d + 1));
    if (c > 0 && !bern.get())
        return -1;
    for (int i = 0; i < c; ++i) {
        const double a = static_cast<double>(i + 1) / (c + 1);
        double *B = bern.get() + static_cast<int64_t>(i) * (d + 1);
        B[0] = std::pow(1.0 - a, d);
        for (int k = 1; k <= d; ++k)
            B[k] = B[k - 1] * (d - k + 1) / k * a / (1.0 - a);
    }

    ks_spline *curve = nullptr;
    ks_spline *bez = nullptr;
    int result = 0;
    double Q[max_iso_degree + 1][4]; // the cached span, weighted, with weights
    for (int o = 0; o < n_out && result == 0; ++o) {
        ks_spline *next = ks_bs_srf_u_v(outer_u ? 0 : 1, out_vals[o], srf, curve);
        if (!next) {
            result = -1;
            break;
        }
        curve = next;
        curve->node = curve->node0;
        const bool rational = curve->rat != 0;
        ks_cnode *converted = nullptr;
        double P0 = 0.0, P1 = 1.0;
        for (int j = 0; j < n_in; ++j) {
            const double x = in_vals[j];
            double X[4];
            ks_find_cnode(x, curve);
            const int k = c > 0 ? j % (c + 1) : 0;
            if (c > 0) {
                if (!converted || curve->node != converted) {
                    ks_spline *b = ks_bs_sp_to_Bez(curve, bez);
                    if (!b) {
                        result = -1;
                        break;
                    }
                    bez = b;
                    converted = curve->node;
                    P0 = *bez->node0->t;
                    P1 = *bez->noden->t;
                    ks_cnode *cn = bez->node0;
                    for (int q = 0; q <= d; ++q, cn = cn->next) {
                        const double w = rational ? cn->Pw[3] : 1.0;
                        const double f = bez->rat == 1 ? w : 1.0;
                        Q[q][0] = cn->Pw[0] * f;
                        Q[q][1] = cn->Pw[1] * f;
                        Q[q][2] = cn->Pw[2] * f;
                        Q[q][3] = w;
                    }
                }
                const double U = (x - P0) / (P1 - P0);
                const double *src = nullptr;
                if (U < KS_tol_knot)
                    src = Q[0];
                else if (U > 1.0 - KS_tol_knot)
                    src = Q[d];
                if (src) {
                    for (int q = 0; q < 3; ++q)
                        X[q] = src[q] / src[3];
                } else if (k >= 1) {
                    const double *B = bern.get() + static_cast<int64_t>(k - 1) * (d + 1);
                    double s[4] = {0.0, 0.0, 0.0, 0.0};
                    for (int q = 0; q <= d; ++q)
                        for (int r = 0; r < 4; ++r)
                            s[r] += B[q] * Q[q][r];
                    for (int q = 0; q < 3; ++q)
                        X[q] = rational ? s[q] / s[3] : s[q];
                } else if (ks_eval_span_0(x, curve, X) < 0) {
                    result = -1;
                    break;
                }
            } else if (ks_eval_span_0(x, curve, X) < 0) {
                result = -1;
                break;
            }
            if (outer_u)
                write_point(P, o, j, X);
            else
                write_point(P, j, o, X);
        }
    }
    if (bez)
        ks_Bez_ret(&bez);
    if (curve)
        ks_db_bs(&curve);
    return result;
}

// Bernstein-to-power matrix of order o (degree o - 1): power coefficient j
// is the sum over i <= j of C(n, j) C(j, i) (-1)^(j - i) b_i.  Then the
// forward-difference matrix with step h is applied on the left: difference
// 0 is a_0, difference k is the sum over j >= k of a_j h^j k! S(j, k).
void difference_matrix(int o, double h, double *M)
{
    const int n = o - 1;
    double B[max_fdiff_order][max_fdiff_order];
    for (int j = 0; j < o; ++j)
        for (int i = 0; i < o; ++i)
            B[j][i] = i <= j ? KS_binom[n][j] * KS_binom[j][i] * (((j - i) & 1) ? -1.0 : 1.0) : 0.0;
    // T[j][k] = k! S(j, k) by T[j][k] = k (T[j-1][k] + T[j-1][k-1]).
    double T[max_fdiff_order][max_fdiff_order] = {};
    T[0][0] = 1.0;
    for (int j = 1; j < o; ++j)
        for (int k = 1; k <= j; ++k)
            T[j][k] = k * (T[j - 1][k] + T[j - 1][k - 1]);
    double F[max_fdiff_order][max_fdiff_order] = {};
    double hj = 1.0;
    for (int j = 0; j < o; ++j, hj *= h)
        for (int k = 0; k <= j; ++k)
            F[k][j] = hj * T[j][k];
    for (int r = 0; r < o; ++r)
        for (int c = 0; c < o; ++c) {
            double s = 0.0;
            for (int q = 0; q < o; ++q)
                s += F[r][q] * B[q][c];
            M[r * o + c] = s;
        }
}

} // namespace

extern "C" {

int ks_tss_grid_eval_bs_srf(int nu, double *u, int nv, double *v, ks_surface *srf, double ***P)
{
    return iso_grid(nu, u, nv, v, srf, P, !(nv < nu));
}

int ks_tss_grid_eval_bs_srf_u(int nu, double *u, int nv, double *v, ks_surface *srf, double ***P)
{
    return iso_grid(nu, u, nv, v, srf, P, true);
}

int ks_tss_grid_eval_bs_srf_v(int nu, double *u, int nv, double *v, ks_surface *srf, double ***P)
{
    return iso_grid(nu, u, nv, v, srf, P, false);
}

int ks_tss_grid_eval_kspp(int nu, double *u, int nv, double *v, ks_tss_obp *obp, double ***P)
{
    if (!obp || !obp->srf)
        return -1;
    return ks_tss_grid_eval_bs_srf(nu, u, nv, v, obp->srf, P);
}

int ks_tss_grid_eval_fdiff(int nu, double *u, int nv, double *v, ks_surface *srf, double ***P)
{
    if (!grid_args_ok(nu, u, nv, v, srf, P))
        return -1;
    const int cu = uniform_count(nu, u, srf, 0);
    const int cv = uniform_count(nv, v, srf, 1);
    const int ou = srf->mu + 1, ov = srf->mv + 1;
    // Orders beyond the tables, or beyond where differencing stays
    // accurate, go along iso curves instead.
    static_assert(max_accurate_fdiff_order <= max_fdiff_order, "orders beyond the tables");
    if (cu == 0 || cv == 0 || ou < 2 || ov < 2 || ou > max_accurate_fdiff_order ||
        ov > max_accurate_fdiff_order)
        return ks_tss_grid_eval_bs_srf(nu, u, nv, v, srf, P);
    const int bu = cu + 1, bv = cv + 1;
    const bool rational = srf->ratu != 0 || srf->ratv != 0;
    const int ncoord = rational ? 4 : 3;

    // Mu (ou x ou), Mv (ov x ov), C and D per coordinate (ou x ov), a
    // product scratch (ou x ov) and the marching column per coordinate.
    const int64_t need = static_cast<int64_t>(ou) * ou + static_cast<int64_t>(ov) * ov +
                         2 * static_cast<int64_t>(ncoord) * ou * ov + static_cast<int64_t>(ou) * ov +
                         static_cast<int64_t>(ncoord) * ou;
    dbl_block mem(need);
    if (!mem.get())
        return -1;
    double *Mu = mem.get();
    double *Mv = Mu + ou * ou;
    double *C = Mv + ov * ov;
    double *D = C + ncoord * ou * ov;
    double *tmp = D + ncoord * ou * ov;
    double *col = tmp + ou * ov;
    difference_matrix(ou, 1.0 / bu, Mu);
    difference_matrix(ov, 1.0 / bv, Mv);

    ks_surface *patch = nullptr;
    ks_snode *const saved = srf->node;
    int result = 0;
    for_each_span(srf, srf->nu, &ks_snode::unext, &ks_snode::u,
                  [&](ks_snode *ucol, double, double, int su) {
        if (result != 0)
            return;
        for_each_span(srf, srf->nv, &ks_snode::vnext, &ks_snode::v,
                      [&](ks_snode *vrow, double, double, int sv) {
            if (result != 0)
                return;
            // The patch's lower-left node: the column of ucol on the row
            // of vrow.
            ks_snode *node = ucol;
            for (ks_snode *r = srf->node0; r && r != vrow && node; r = r->vnext)
                node = node->vnext;
            if (!node) {
                result = -1;
                return;
            }
            srf->node = node;
            int err = 0;
            ks_surface *b = ks_srf_sp_to_Bez(srf, patch, &err);
            if (!b) {
                result = -1;
                return;
            }
            patch = b;
            // Control points into C (weighted when rational).
            ks_snode *rowstart = patch->node0;
            for (int i = 0; i < ou; ++i, rowstart = rowstart ? rowstart->unext : nullptr) {
                ks_snode *p = rowstart;
                for (int j = 0; j < ov; ++j, p = p ? p->vnext : nullptr) {
                    if (!p || !p->Pw) {
                        result = -1;
                        return;
                    }
                    const double w = rational ? p->Pw[3] : 1.0;
                    const double f = (patch->ratu == 1 || patch->ratv == 1) ? w : 1.0;
                    for (int q = 0; q < 3; ++q)
                        C[(q * ou + i) * ov + j] = p->Pw[q] * f;
                    if (rational)
                        C[(3 * ou + i) * ov + j] = w;
                }
            }
            // D = Mu C Mv^T per coordinate.
            for (int q = 0; q < ncoord; ++q) {
                const double *Cq = C + q * ou * ov;
                double *Dq = D + q * ou * ov;
                for (int r = 0; r < ou; ++r)
                    for (int c = 0; c < ov; ++c) {
                        double s = 0.0;
                        for (int k = 0; k < ou; ++k)
                            s += Mu[r * ou + k] * Cq[k * ov + c];
                        tmp[r * ov + c] = s;
                    }
                for (int r = 0; r < ou; ++r)
                    for (int c = 0; c < ov; ++c) {
                        double s = 0.0;
                        for (int k = 0; k < ov; ++k)
                            s += tmp[r * ov + k] * Mv[c * ov + k];
                        Dq[r * ov + c] = s;
                    }
            }
            // March: v samples outside, u samples inside.
            for (int iv = 0; iv <= bv; ++iv) {
                for (int q = 0; q < ncoord; ++q)
                    for (int r = 0; r < ou; ++r)
                        col[q * ou + r] = D[(q * ou + r) * ov];
                for (int iu = 0; iu <= bu; ++iu) {
                    double X[3];
                    for (int q = 0; q < 3; ++q)
                        X[q] = rational ? col[q * ou] / col[3 * ou] : col[q * ou];
                    write_point(P, su * bu + iu, sv * bv + iv, X);
                    for (int q = 0; q < ncoord; ++q)
                        for (int r = 0; r + 1 < ou; ++r)
                            col[q * ou + r] += col[q * ou + r + 1];
                }
                for (int q = 0; q < ncoord; ++q)
                    for (int r = 0; r < ou; ++r)
                        for (int c = 0; c + 1 < ov; ++c)
                            D[(q * ou + r) * ov + c] += D[(q * ou + r) * ov + c + 1];
            }
        });
    });
    srf->node = saved;
    if (patch)
        ks_ret_bi_Bez(&patch);
    return result;
}

} // extern "C"
