// Power-basis span evaluation and B-spline basis functions.
#include "eval/power_basis.h"

#include <cmath>
#include <type_traits>

#include "eval/curve_eval_internal.h"
#include "numerics/scalar.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

// The node of the last coefficient c_m (m nodes after node0), or null when
// the chain is short or a coefficient is missing.
const ks_cnode *last_coefficient(const ks_spline *bs)
{
    // The check on Pw comes before the index test, so a non-null result proves that all m + 1
    // coefficients exist and callers can walk them without further tests. A negative m matches no
    // index and ends in null.
    const ks_cnode *node = bs->node0;
    for (int i = 0; node && node->Pw; ++i) {
        if (i == bs->m)
            return node;
        node = node->next;
    }
    return nullptr;
}

// Local parameter s and chain factor b of the span.
bool local_parameter(const ks_spline *bs, double t, double &s, double &b)
{
    if (bs->ctype == KS_POWER01) {
        s = t;
        b = 1.0;
        return true;
    }
    if (!bs->node0 || !bs->node0->t || !bs->node0->next || !bs->node0->next->t)
        return false;
    // Example: with knots 2 and 4, t = 3 gives s = 0.5 and b = 0.5. A derivative of order k in s
    // is later multiplied by b^k to become one in t.
    const double t0 = *bs->node0->t;
    const double t1 = *bs->node0->next->t;
    s = (t - t0) / (t1 - t0);
    b = 1.0 / (t1 - t0);
    return true;
}

// One step of the Cox-de Boor triangle from degree p - 1 to p, in place over
// N[0 .. p]: values, or (derivative) the derivative recurrence.  Deg is int,
// or an integral constant where the degree is known at compile time (the
// cubic, unrolled: the same steps).
template <class Deg> inline void basis_step_of(const double *knot, Deg p, double t, double *N,
                                               bool derivative)
{
#pragma GCC unroll 8
    // Descending order makes the in-place update work: N[a] needs the old N[a - 1] and N[a], and
    // neither has been overwritten yet. The ends have one term each: a = p skips the old N[p],
    // which the lower degree does not have, and a = 0 has no left neighbour.
    for (int a = p; a >= 0; --a) {
        double v = 0.0;
        if (a >= 1) {
            // N_i,p-1 with t_i = knot[a - p], t_i+p = knot[a].
            const double lo = knot[a - p], hi = knot[a];
            if (derivative)
                v += p * N[a - 1] / (hi - lo);
            else
                v += (t - lo) / (hi - lo) * N[a - 1];
        }
        if (a <= p - 1) {
            // N_i+1,p-1 with t_i+1 = knot[a - p + 1], t_i+p+1 = knot[a + 1].
            const double lo = knot[a - p + 1], hi = knot[a + 1];
            if (derivative)
                v -= p * N[a] / (hi - lo);
            else
                v += (hi - t) / (hi - lo) * N[a];
        }
        N[a] = v;
    }
}

void basis_step(const double *knot, int p, double t, double *N, bool derivative)
{
    basis_step_of(knot, p, t, N, derivative);
}

template <int P> inline void basis_step_t(const double *knot, double t, double *N, bool derivative)
{
    basis_step_of(knot, std::integral_constant<int, P>{}, t, N, derivative);
}

} // namespace

extern "C" {

int ks_eval_pow_ws(double t, int n, ks_spline *bs, ks_cpoint *chain, ks_span_ws *ws)
{
    if (!bs)
        return -1;
    if (n < 0)
        n = 0;

    if (bs->sub && ks__layer_operations()->ks_q_bs_prc(bs)) {
        // The exact evaluator speaks the spline's own parameter.
        if (bs->ctype != KS_POWER01) {
            (void)ks_eval_span_ws_cpl(t, n, bs, chain, ws);
            return 0;
        }
        if (!bs->node0 || !bs->node0->t || !bs->noden || !bs->noden->t)
            return 0;
        // For KS_POWER01 the caller's t is a fraction of the knot range, so it is mapped to a knot
        // value for the call and the derivatives are converted back afterwards.
        const double t0 = *bs->node0->t;
        const double t1 = *bs->noden->t;
        (void)ks_eval_span_ws_cpl((1.0 - t) * t0 + t * t1, n, bs, chain, ws);
        // One unit of the caller's parameter spans h knot units, so order k is multiplied by h^k;
        // with h = 2 the second derivative is multiplied by 4. The position, k = 0, stays as it
        // is.
        const double h = t1 - t0;
        double f = 1.0;
        ks_cpoint *cell = chain;
        for (int k = 0; k <= n && cell; ++k, cell = cell->next) {
            if (k > 0)
                f *= h;
            if (k > 0 && cell->P)
                for (int e = 0; e < bs->dim; ++e)
                    cell->P[e] *= f;
        }
        return 0;
    }

    const int m = bs->m;
    const int dim = bs->dim;
    const int dimh = bs->rat ? dim + 1 : dim;
    // The rows first hold the m + 1 coefficients and later the derivatives up to order n, hence
    // the larger of the two counts. The width must include the weight column when the spline is
    // rational.
    if (m < 1 || dim < 1 || ws->rows < (n > m ? n : m) + 1 || ws->width < dimh)
        return -1;
    if (!last_coefficient(bs))
        return -1;
    double s, b;
    if (!local_parameter(bs, t, s, b))
        return -1;

    // Horner, then synthetic division passes: H_j = p^(j)(s) / j!.
    double **H = ws->row;
    const ks_cnode *node = bs->node0;
    for (int r = 0; r <= m; ++r, node = node->next)
        for (int e = 0; e < dimh; ++e)
            H[r][e] = node->Pw[e];
    const int N = n < m ? n : m;
    // Pass j leaves row j final and works only on the rows above it. For 1 + 2s + 3s^2 at s = 2,
    // pass 0 gives rows 17, 8, 3 and pass 1 turns the 8 into 14, the first derivative. Row 2 stays
    // 3 until the factorial below makes it 6.
    for (int j = 0; j <= N; ++j)
        for (int r = m - 1; r >= j; --r)
            for (int e = 0; e < dimh; ++e)
                H[r][e] = s * H[r + 1][e] + H[r][e];

    // Collect the outputs of the first n + 1 cells.
    double **out = ws->out;
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n; ++k) {
        // A short chain or a cell without a P array gives a null entry, and that order is skipped
        // when results are written.
        out[k] = cell ? cell->P : nullptr;
        if (cell)
            cell = cell->next;
    }

    double fact = 1.0;
    for (int j = 2; j <= N; ++j) {
        fact *= j;
        for (int e = 0; e < dimh; ++e)
            H[j][e] *= fact;
    }
    if (!bs->rat) {
        double bk = 1.0;
        // bk advances even for skipped outputs so that it stays b^k. Orders above m are written as
        // zero without reading H, whose rows there were not filled.
        for (int k = 0; k <= n; ++k) {
            if (k > 0)
                bk *= b;
            if (!out[k])
                continue;
            for (int e = 0; e < dim; ++e)
                out[k][e] = k <= m ? bk * H[k][e] : 0.0;
        }
        return 0;
    }

    // Derivatives of a rational curve do not end at order m, so the quotient rule runs up to n and
    // reads these rows, weight column included.
    for (int k = m + 1; k <= n; ++k)
        for (int e = 0; e < dimh; ++e)
            H[k][e] = 0.0;
    // Quotient rule; a vanishing weight is not divided by.
    const double w0 = H[0][dim];
    const double inv = std::fabs(w0) < KS_tol_mach ? 1.0 : 1.0 / w0;
    for (int e = 0; e < dim; ++e)
        H[0][e] *= inv;
    // Rows below k already hold finished curve derivatives, while the weight column keeps the
    // weight's own derivatives. With numerator 6, weight 2 and their derivatives 5 and 1, the
    // point is 3 and the first derivative is (5 - 1 * 3) / 2 = 1.
    for (int k = 1; k <= n; ++k) {
        for (int i = 1; i <= k; ++i) {
            const double f = ks_binom(k, i) * H[i][dim];
            for (int e = 0; e < dim; ++e)
                H[k][e] -= f * H[k - i][e];
        }
        for (int e = 0; e < dim; ++e)
            H[k][e] *= inv;
    }
    // The scaling by b^k waits until here because the recurrence above needs every row in terms of
    // s.
    double bk = 1.0;
    for (int k = 0; k <= n; ++k) {
        if (k > 0)
            bk *= b;
        if (out[k])
            for (int e = 0; e < dim; ++e)
                out[k][e] = bk * H[k][e];
    }
    return 0;
}

int ks_eval_pow(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -1;
    if (n < 0)
        n = 0;
    ks_span_ws ws;
    if (ks__span_ws_open(&ws, n, bs->m, bs->dim) != 0)
        return -1;
    const int result = ks_eval_pow_ws(t, n, bs, chain, &ws);
    ks__span_ws_close(&ws);
    return result;
}

int ks_eval_pow_dP(double t, ks_spline *bs, double *D1)
{
    if (!bs)
        return -1;
    const int dim = bs->dim;
    // The quotient rule needs the position as well, so a two-cell chain is evaluated: the position
    // goes to scratch P and the derivative straight into D1.
    if (bs->rat) {
        double stack_P[10];
        double *P = stack_P;
        if (dim >= 10) {
            P = ks_al_dbl(dim);
            if (!P)
                return -1;
        }
        ks_cpoint cells[2];
        cells[0].prev = nullptr;
        cells[0].next = &cells[1];
        cells[0].P = P;
        cells[1].prev = &cells[0];
        cells[1].next = nullptr;
        cells[1].P = D1;
        const int result = ks_eval_pow(t, 1, bs, cells);
        if (P != stack_P)
            ks_dal_dbl(&P, dim);
        return result;
    }

    const int m = bs->m;
    const ks_cnode *cm = m >= 1 ? last_coefficient(bs) : nullptr;
    if (!cm)
        return -1;
    double s = t, b = 1.0;
    if (bs->ctype != KS_POWER01) {
        if (!bs->node0->t || !bs->node0->next || !bs->node0->next->t)
            return -1;
        const double t0 = *bs->node0->t;
        const double t1 = *bs->node0->next->t;
        // A span no longer than KS_tol_mach is not divided by; s then stays t and b stays 1.
        if (std::fabs(t1 - t0) > KS_tol_mach) {
            s = (t - t0) / (t1 - t0);
            b = 1.0 / (t1 - t0);
        }
    }
    // Horner on the derivative polynomial, from c_m back to c_1.
    for (int e = 0; e < dim; ++e) {
        const ks_cnode *node = cm;
        double acc;
        // For m = 3 with c_1, c_2, c_3 = 2, 3, 4 at s = 2, acc goes 12, then 2 * 3 + 2 * 12 = 30,
        // then 2 * 30 + 2 = 62. The walk relies on the prev links.
        if (m == 1) {
            acc = node->Pw[e];
        } else {
            acc = m * node->Pw[e];
            node = node->prev;
            for (int k = m - 1; k >= 2; --k, node = node->prev)
                acc = k * node->Pw[e] + s * acc;
            acc = s * acc + node->Pw[e];
        }
        D1[e] = acc * b;
    }
    return 0;
}

double ks_eval_taylor_fn_0(double x, const double *c, int n)
{
    if (!c || n < 0)
        return 0.0;
    double a = c[n];
    // Dividing by k at each step builds the factorials: c = {1, 1, 1} at x = 2 gives 1, then 2,
    // then 5, which is 1 + 2 + 4/2.
    for (int k = n; k >= 1; --k)
        a = a * x / k + c[k - 1];
    return a;
}

void ks_basis_eval_nth(const double *knot, int m, double t, double *N, int k)
{
    if (m < 0 || !N)
        return;
    if (k > m) {
        for (int a = 0; a <= m; ++a)
            N[a] = 0.0;
        return;
    }
    if (k < 0)
        k = 0;
    // The k-th derivative takes m - k value steps followed by k derivative steps. For m = 3 and k
    // = 1, degrees 1 and 2 are values and degree 3 is differentiated.
    N[0] = 1.0;
    if (m == 3) {
        // The cubic, the common degree, unrolled.
        basis_step_t<1>(knot, t, N, 1 > 3 - k);
        basis_step_t<2>(knot, t, N, 2 > 3 - k);
        basis_step_t<3>(knot, t, N, 3 > 3 - k);
        return;
    }
    for (int p = 1; p <= m; ++p)
        basis_step(knot, p, t, N, p > m - k);
}

void ks_basis_eval_1(const double *knot, int m, double t, double **rows, int n)
{
    if (m < 0 || !rows)
        return;
    if (n < 0)
        n = 0;
    const int K = n < m ? n : m;
    // Row 0 carries the triangle upwards; the degree m - k values are
    // parked in row k on the way and later differentiated k times.
    double *N = rows[0];
    N[0] = 1.0;
    // The degree 0 values belong in row m, but the loop starts at p = 1 and first parks row m - 1,
    // so row m is seeded here.
    if (K == m && m > 0)
        rows[m][0] = 1.0;
    for (int p = 1; p <= m; ++p) {
        basis_step(knot, p, t, N, false);
        const int k = m - p;
        if (k >= 1 && k <= K)
            for (int a = 0; a <= p; ++a)
                rows[k][a] = N[a];
    }
    // Row k resumes from its parked degree m - k; for m = 3 and k = 2 it holds degree 1 and takes
    // derivative steps 2 and 3.
    for (int k = 1; k <= K; ++k)
        for (int p = m - k + 1; p <= m; ++p)
            basis_step(knot, p, t, rows[k], true);
    for (int k = K + 1; k <= n; ++k)
        for (int a = 0; a <= m; ++a)
            rows[k][a] = 0.0;
}

int ks_basis_to_rat_1(int m, double **rows, int n, const double *w, double **out)
{
    if (m < 0 || !rows || !w || !out)
        return -1;
    if (n < 0)
        n = 0;
    double stack_S[64];
    void *list = nullptr;
    double *S = stack_S;
    if (n >= 64) {
        S = static_cast<double *>(ks_alloca(&list, sizeof(double) * static_cast<size_t>(n + 1)));
        if (!S)
            return -1;
    }
    double W = 0.0;
    for (int a = 0; a <= m; ++a) {
        out[0][a] = w[a] * rows[0][a];
        W += out[0][a];
    }
    for (int a = 0; a <= m; ++a)
        out[0][a] = out[0][a] / W;
    for (int k = 1; k <= n; ++k)
        for (int a = 0; a <= m; ++a)
            out[k][a] = w[a] * rows[k][a] / W;
    // S[k] is the k-th derivative of W divided by W. It has to be summed before the loop below
    // changes the out rows.
    for (int k = 1; k <= n; ++k) {
        double sum = 0.0;
        for (int a = 0; a <= m; ++a)
            sum += out[k][a];
        S[k] = sum;
    }
    // Rising k matters, as each row subtracts multiples of the lower rows, which must already be
    // final rational derivatives.
    for (int k = 1; k <= n; ++k)
        for (int i = 0; i < k; ++i) {
            const double f = ks_binom(k, i) * S[k - i];
            for (int a = 0; a <= m; ++a)
                out[k][a] -= f * out[i][a];
        }
    if (list)
        ks_alloca_end(&list);
    return 0;
}

} // extern "C"
