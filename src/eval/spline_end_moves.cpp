#include "eval/spline_end_moves.h"

#include <cmath>

#include "eval/knot_chain_internal.h"
#include "eval/spline_extend_internal.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace ks {
namespace extend {

using namespace ks::knots;

end_move::end_move(ks_spline *bs, double x, bool left) : bs_(bs), x_(x), left_(left)
{
    if (!bs || bs->m < 1 || bs->n < 1 || bs->dim < 1 || !bs->node0 || !bs->noden ||
        !std::isfinite(x))
        return;
    const int m = bs->m;
    ks_cnode *end = left ? bs->node0 : bs->noden;
    ks_cnode *inner = left ? end->next : end->prev;
    if (!end->t || !inner || !inner->t)
        return;
    if (left ? !(x < *inner->t - KS_tol_knot) : !(x > *inner->t + KS_tol_knot))
        return;
    // The window: 2m knots from m nodes inside the end to the outermost
    // node, and m + 1 control points from the one before the end piece's
    // last on.
    ks_cnode *far = step(end, left ? -(m - 1) : m - 1);
    ks_cnode *deep = step(end, left ? m : -m);
    if (!far || !deep)
        return;
    for (ks_cnode *c = left ? far : deep;; c = c->next) {
        if (!c || !c->t)
            return;
        if (c == (left ? deep : far))
            break;
    }
    for (ks_cnode *c = left ? end : inner;; c = c->next) {
        if (!c || !c->Pw)
            return;
        if (c == (left ? step(end, m) : far))
            break;
    }
    usable_ = true;
    const int dimh = KS_BS_DIMH(bs);
    const long long doubles = 2LL * m + static_cast<long long>(m + 1) * dimh;
    const long long bytes = static_cast<long long>(m + 1) * sizeof(double *);
    if (doubles > 0x7fffffffLL || bytes > 0x7fffffffLL)
        return;
    work_ = static_cast<double *>(ks_al_mem(static_cast<size_t>(doubles) * sizeof(double)));
    rows_ = static_cast<double **>(ks_al_mem(static_cast<size_t>(bytes)));
    dx_ = new_double(x);
    if (work_ && rows_ && dx_)
        ready_ = true;
}

end_move::~end_move()
{
    const int m = bs_ ? bs_->m : 0;
    const int dimh = bs_ ? KS_BS_DIMH(bs_) : 0;
    if (work_)
        ks_dal_mem(reinterpret_cast<void **>(&work_),
                   static_cast<size_t>(2 * m + (m + 1) * dimh) * sizeof(double));
    if (rows_)
        ks_dal_mem(reinterpret_cast<void **>(&rows_), static_cast<size_t>(m + 1) * sizeof(double *));
    if (dx_)
        free_double(dx_);
}

void end_move::apply()
{
    if (!ready_)
        return;
    ready_ = false;
    ks_spline *bs = bs_;
    const int m = bs->m;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *end = left_ ? bs->node0 : bs->noden;
    double *T = work_ + m; // T[-m] .. T[m-1]
    double *H = work_ + 2 * m;
    double **P = rows_ + 1; // P[-1] .. P[m-1]
    // Knots read inwards to outwards: at the end forwards from m nodes
    // before noden, at the start backwards from m nodes after node0.
    ks_cnode *c = step(end, left_ ? m : -m);
    for (int i = -m; i < m; ++i, c = left_ ? c->prev : c->next)
        T[i] = *c->t;
    c = step(end, left_ ? m : -1);
    for (int i = -1; i < m; ++i, c = left_ ? c->prev : c->next) {
        P[i] = H + (i + 1) * dimh;
        to_hom(c->Pw, P[i], dim, rat);
    }
    ks_xtd_bs_comp(P, T, x_, m, dimh);
    // Write back P[0] .. P[m-1]: at the end from noden on, at the start from
    // node0 backwards is node m-1 .. node0, so node0 + (m-1-i).
    for (int i = 0; i < m; ++i) {
        ks_cnode *dst = left_ ? step(end, m - 1 - i) : step(end, i);
        from_hom(P[i], dst->Pw, dim, rat);
    }
    // The end knot: end and the m - 1 nodes beyond it share the new double.
    ks_cnode *from = left_ ? step(end, -(m - 1)) : end;
    ks_cnode *to = left_ ? end : step(end, m - 1);
    release_range(from, to);
    for (c = from;; c = c->next) {
        c->t = dx_;
        if (c == to)
            break;
    }
    dx_ = nullptr;
    mark_changed(bs, true);
}

int move_ends(ks_spline *bs, bool do_left, double xl, bool do_right, double xr)
{
    end_move left(do_left ? bs : nullptr, xl, true);
    end_move right(do_right ? bs : nullptr, xr, false);
    if ((left.usable() && !left.ready()) || (right.usable() && !right.ready()))
        return -1;
    // With one span the start moved first is the end piece's inner knot.
    bool do_r = right.ready();
    if (do_r && left.ready() && bs->n == 1 && !(xr > xl + KS_tol_knot))
        do_r = false;
    const int moved = (left.ready() ? 1 : 0) + (do_r ? 1 : 0);
    left.apply();
    if (do_r)
        right.apply();
    return moved;
}

} // namespace extend
} // namespace ks

extern "C" {

void ks_xtd_bs_comp(double **P, double *T, double x, int m, int n)
{
    for (int round = 0; round < m; ++round) {
        for (int i = m - 1; i >= 0; --i) {
            const double a = (x - T[i - m]) / (T[i] - T[i - m]);
            double *Q = P[i];
            const double *R = P[i - 1];
            for (int k = 0; k < n; ++k)
                Q[k] = a * Q[k] + (1.0 - a) * R[k];
            T[i] = T[i - 1];
        }
        T[0] = x;
    }
}

} // extern "C"
