#include "curve/spline_extend.h"

#include "eval/knot_chain_internal.h"
#include "object/core/scratch_internal.h"
#include "object/core/tolerance.h"

namespace {

using namespace ks::knots;

// Re-expresses the polynomial of the span [u_0, u_1] over the knots
// (x, .., x, u_1, .., u_m) by blossoming.  K holds the 2m knots
// u_-(m-1) .. u_m of the piece (u_i = K[i + m - 1]), W its m + 1 control
// points in homogeneous form, d doubles each.  On return W[i] (i < m) is
// the control point with the knots x (m - i times) and u_1 .. u_i; W[m]
// is unchanged.  x may lie outside the span: the polynomial is continued.
void clamp_piece(double *W, const double *K, int m, int d, double x)
{
    for (int r = 1; r <= m; ++r)
        for (int j = 0; j <= m - r; ++j) {
            const double lo = K[j + r - 1]; // u_(j - m + r)
            const double hi = K[j + m];     // u_(j + 1)
            const double a = (x - lo) / (hi - lo);
            double *A = W + j * d;
            const double *B = A + d;
            for (int c = 0; c < d; ++c)
                A[c] = (1.0 - a) * A[c] + a * B[c];
        }
}

// The start (left) or the end, mirrored so that the same blossoming serves:
// at the end the knots are negated and read backwards.
int clamp_end(ks_spline *bs, double x, bool left)
{
    if (!bs || bs->m < 1 || bs->n < 1 || bs->dim < 1 || !bs->node0 || !bs->noden)
        return 0;
    const int m = bs->m;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *end = left ? bs->node0 : bs->noden;
    ks_cnode *inner = left ? end->next : end->prev;
    if (!end->t || !inner || !inner->t)
        return 0;
    if (left ? !(x < *inner->t - KS_tol_knot) : !(x > *inner->t + KS_tol_knot))
        return 0;

    // The 2m knots and m + 1 control points of the end piece, in chain order.
    ks_cnode *k0 = step(end, left ? -(m - 1) : -m);
    ks_cnode *p0 = left ? end : inner;
    ks::scratch<64> work(2 * m + (m + 1) * dimh);
    if (!k0 || !work)
        return 0;
    double *K = work.get();
    double *W = K + 2 * m;
    ks_cnode *c = k0;
    for (int i = 0; i < 2 * m; ++i, c = c->next) {
        if (!c || !c->t)
            return 0;
        const int at = left ? i : 2 * m - 1 - i;
        K[at] = left ? *c->t : -*c->t;
    }
    c = p0;
    for (int i = 0; i <= m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return 0;
        to_hom(c->Pw, W + (left ? i : m - i) * dimh, dim, rat);
    }
    // The region that takes the clamped knot: node0 and the m - 1 nodes
    // before it, or noden and the m - 1 after it.
    ks_cnode *from = left ? k0 : end;
    ks_cnode *to = left ? end : step(end, m - 1);
    if (!to)
        return 0;
    double *dx = new_double(x);
    if (!dx)
        return 0;

    clamp_piece(W, K, m, dimh, left ? x : -x);
    c = left ? end : to;
    for (int i = 0; i < m; ++i) {
        from_hom(W + i * dimh, c->Pw, dim, rat);
        c = left ? c->next : c->prev;
    }
    release_range(from, to);
    for (c = from;; c = c->next) {
        c->t = dx;
        if (c == to)
            break;
    }
    mark_changed(bs, true);
    return 1;
}

} // namespace

extern "C" {

int ks_bs_xtd_left(ks_spline *bs, double x) { return clamp_end(bs, x, true); }

int ks_bs_xtd_right(ks_spline *bs, double x) { return clamp_end(bs, x, false); }

} // extern "C"
