#include "eval/knot_insertion.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "eval/knot_chain_internal.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "least_squares/spline_fit.h"
#include "object/model/attributes.h"
#include "object/curve/curve_predicates.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "task_api/common/tolerances.h"

namespace {

using namespace ks::knots;

bool has_domain(const ks_spline *bs)
{
    return bs && bs->m >= 1 && bs->dim >= 1 && bs->node0 && bs->noden && bs->node0->t &&
           bs->noden->t;
}

void copy_point(const double *src, double *dst, int dimh)
{
    std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(dimh));
}

// Number of nodes from a forward to b; -1 when b is not reached within
// limit steps.
int distance(const ks_cnode *a, const ks_cnode *b, int limit)
{
    for (int k = 0; a && k <= limit; ++k, a = a->next)
        if (a == b)
            return k;
    return -1;
}

// ------------------------------------------------------------- insertion

// The span node N_j holding t, u_0 <= t < u_n: the last node from node0 on,
// before noden, whose knot is <= t.  The walk starts from the cursor when
// the cursor is a node with a control point.
ks_cnode *span_of(ks_spline *bs, double t)
{
    ks_cnode *c = bs->node && bs->node->t && bs->node->Pw ? bs->node : bs->node0;
    while (c != bs->node0 && c->prev && *c->t > t)
        c = c->prev;
    while (c->next && c->next != bs->noden && c->next->t && *c->next->t <= t)
        c = c->next;
    return c;
}

// Where a knot at t goes: the value ubar it takes (snapped to a knot within
// eps), that knot's stored double (null for a new knot), its present
// multiplicity s counted by equal values, and the node before its run.
struct Snap {
    ks_cnode *before;
    double *stored;
    double ubar;
    int s;
};

// False when t is too close to an end of the domain or not inside it.  A t
// equal to a knot always snaps to it: a second double with the same value
// would split one knot into two runs.  Leaves the cursor on snap.before.
bool snap_knot(ks_spline *bs, double t, double eps, Snap &out)
{
    const double u0 = *bs->node0->t;
    const double un = *bs->noden->t;
    if (!(t > u0 && t < un) || t - u0 < eps || un - t < eps)
        return false;
    ks_cnode *nj = span_of(bs, t);
    const double uj = *nj->t;
    out.s = 0;
    if (t - uj < eps || t == uj) {
        // uj > u0 here, so the run ends before node0's knot.
        out.ubar = uj;
        out.stored = nj->t;
        ks_cnode *c = nj;
        for (; c && c->t && *c->t == uj; c = c->prev)
            ++out.s;
        out.before = c;
    } else if (nj->next && nj->next->t && *nj->next->t - t < eps) {
        out.ubar = *nj->next->t;
        out.stored = nj->next->t;
        for (ks_cnode *c = nj->next; c && c->t && *c->t == out.ubar; c = c->next)
            ++out.s;
        out.before = nj;
    } else {
        out.ubar = t;
        out.stored = nullptr;
        out.before = nj;
    }
    bs->node = out.before;
    return out.before != nullptr;
}

// out = (1 - a) A + a B; for rat 1 the blend is made in homogeneous space.
// out may be A.
void blend(const double *A, const double *B, double a, double *out, int dim, int rat)
{
    if (rat == 1) {
        const double w = (1.0 - a) * A[dim] + a * B[dim];
        const double b = w != 0.0 ? a * B[dim] / w : a;
        for (int c = 0; c < dim; ++c)
            out[c] = (1.0 - b) * A[c] + b * B[c];
        out[dim] = w;
    } else {
        const int dimh = dim + (rat ? 1 : 0);
        for (int c = 0; c < dimh; ++c)
            out[c] = (1.0 - a) * A[c] + a * B[c];
    }
}

double alpha(double ubar, const ks_cnode *lo, const ks_cnode *hi)
{
    return (ubar - *lo->t) / (*hi->t - *lo->t);
}

int insert_plain(ks_spline *bs, double t, int mult, double eps, bool *refused = nullptr)
{
    if (!has_domain(bs))
        return 0;
    Snap sn;
    if (!snap_knot(bs, t, eps, sn))
        return 0;
    const int k = mult - sn.s;
    if (k <= 0)
        return 0;
    const int m = bs->m;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *last = step(sn.before, sn.s); // last node of the run, or N_j
    double *knot = sn.stored;
    int done = 0;
    for (int q = 0; q < k; ++q) {
        const int s = sn.s + q;
        // Everything the insertion needs is allocated before a control
        // point changes, so running out of memory leaves a whole spline.
        double *Pw = ks::new_point(dimh, nullptr);
        const bool new_knot = !knot;
        if (new_knot)
            knot = new_double(t);
        ks_cnode *nd = Pw && knot ? ks_bld_cnd(nullptr, nullptr, Pw, knot) : nullptr;
        if (!nd) {
            ks::free_point(&Pw, dimh);
            if (new_knot && knot)
                free_double(knot);
            if (refused)
                *refused = true;
            break;
        }
        if (s >= m) {
            copy_point(last->Pw, Pw, dimh);
        } else {
            // Q_i = (1 - a_i) P_(i-1) + a_i P_i for i = j+s+1 .. j+m, with
            // a_i = (ubar - u_(i-m)) / (u_i - u_(i-m)), from the values before
            // this insertion.  The first goes to the new node, each later
            // one replaces P_(i-1) (no longer needed) in its node.
            ks_cnode *lo = step(last, -(m - 1));
            ks_cnode *hi = last->next;
            blend(last->Pw, hi->Pw, alpha(sn.ubar, lo, hi), Pw, dim, rat);
            for (int i = s + 2; i <= m; ++i) {
                lo = lo->next;
                ks_cnode *prev = hi;
                hi = hi->next;
                blend(prev->Pw, hi->Pw, alpha(sn.ubar, lo, hi), prev->Pw, dim, rat);
            }
        }
        nd->prev = last;
        nd->next = last->next;
        if (last->next)
            last->next->prev = nd;
        last->next = nd;
        last = nd;
        ++done;
    }
    if (done > 0) {
        bs->n += done;
        mark_changed(bs, false);
    }
    return done;
}

int insert_periodic_in_place(ks_spline *bs, double t, int mult, double eps, bool *refused)
{
    if (!has_domain(bs))
        return 0;
    const int m = bs->m;
    const ks_cnode *um = step(bs->node0, m - 1);
    const ks_cnode *unm = step(bs->noden, -(m - 1));
    if (um && unm && um->t && unm->t && *um->t < t && t < *unm->t)
        return insert_plain(bs, t, mult, eps, refused);
    const double u0 = *bs->node0->t;
    const double un = *bs->noden->t;
    // Outside the domain the nodes would go where the chain is cut back
    // afterwards; the same knot one period on is the caller's to ask for.
    if (!(t >= u0 && t <= un))
        return 0;
    const double p = un - u0;
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *const N0 = bs->node0;
    ks_cnode *const Nn = bs->noden;
    const int n0 = bs->n;

    // Unwrap: the m - 1 nodes before N_0 take the control points one period
    // on (N_-k gets P_(n-k)), and m - 1 knot-only nodes in front of them carry
    // u_-k = u_(n-k) - p, sharing doubles where their sources do.
    bool ok = true;
    ks_cnode *tg = N0;
    for (int k = 1; k < m && ok; ++k) {
        tg = tg->prev;
        const ks_cnode *src = step(Nn, -k);
        ok = tg && src && src->Pw && !tg->Pw;
        if (ok) {
            ks_cnode_bld_Pw(tg, dimh, src->Pw);
            ok = tg->Pw != nullptr;
        }
    }
    ks_cnode *first = first_node(N0);
    for (int k = m; ok && k <= 2 * m - 2; ++k) {
        const ks_cnode *src = step(Nn, -k);
        ok = src && src->t && first->t;
        if (!ok)
            break;
        const bool share = src->next && src->next->t == src->t;
        double *d = share ? first->t : new_double(p < KS_tol_mach ? *src->t : *src->t - p);
        ks_cnode *nd = d ? ks_bld_cnd(first, nullptr, nullptr, d) : nullptr;
        if (!nd) {
            if (d && !share)
                free_double(d);
            ok = false;
            break;
        }
        first = nd;
    }

    int result = 0;
    if (!ok)
        *refused = true;
    if (ok) {
        bs->node0 = step(N0, -(m - 1));
        bs->n = n0 + m - 1;
        bs->node = bs->node0;
        result = insert_plain(bs, t, mult, eps, refused);
        if (result > 0)
            for (double q = t - p; insert_plain(bs, q, mult, eps, refused) > 0; q -= p) {
            }
        bs->node0 = N0;
    }

    // Wrap up: the m - 1 nodes before N_0 carry knots only again, and
    // everything before them goes.
    ks_cnode *keep = N0;
    for (int k = 1; k < m && keep->prev; ++k) {
        keep = keep->prev;
        ks_cnode_db_Pw(keep, dimh);
    }
    while (keep->prev) {
        ks_cnode *dead = keep->prev;
        ks_db_cnd(&dead, dimh);
    }
    bs->node = N0;
    if (result <= 0) {
        bs->n = n0;
        return 0;
    }

    // The m - 1 nodes after N_n repeat the m - 1 after N_0 one period on.
    const ks_cnode *src = N0->next;
    ks_cnode *tgt = Nn->next;
    for (int k = 1; k < m && src && tgt; ++k, src = src->next, tgt = tgt->next) {
        const double v = *src->t + p;
        const bool share =
            src->prev->t == src->t || (tgt->prev->t && v == *tgt->prev->t);
        if (!set_knot_forward(tgt, v, share)) {
            *refused = true;
            break;
        }
        if (tgt->Pw && src->Pw)
            copy_point(src->Pw, tgt->Pw, dimh);
    }
    int n = 0;
    for (const ks_cnode *c = N0; c && c != Nn; c = c->next)
        ++n;
    bs->n = n;
    mark_changed(bs, false);
    ks_find_cnode(t - KS_tol_knot, bs);
    return result;
}

// A copy of the whole node chain of bs (knots shared where the source
// shares them) with the nodes matching node0, noden and the cursor; null
// when memory is refused (nothing left allocated).
ks_cnode *copy_chain(const ks_spline *bs, ks_cnode **node0, ks_cnode **noden, ks_cnode **cursor)
{
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *head = nullptr, *tail = nullptr;
    *node0 = *noden = *cursor = nullptr;
    for (ks_cnode *c = first_node(bs->node0); c; c = c->next) {
        const bool share = tail && c->prev && c->t && c->prev->t == c->t;
        double *Pw = c->Pw ? ks::new_point(dimh, c->Pw) : nullptr;
        double *knot = share ? tail->t : (c->t ? new_double(*c->t) : nullptr);
        ks_cnode *nd = (!c->Pw || Pw) && (!c->t || knot) ? ks_bld_cnd(nullptr, tail, Pw, knot) : nullptr;
        if (!nd) {
            ks::free_point(&Pw, dimh);
            if (knot && !share)
                free_double(knot);
            if (head)
                ks_db_cnd_l(&head, dimh);
            return nullptr;
        }
        if (tail)
            tail->next = nd;
        else
            head = nd;
        tail = nd;
        if (c == bs->node0)
            *node0 = nd;
        if (c == bs->noden)
            *noden = nd;
        if (c == bs->node)
            *cursor = nd;
    }
    if (!*node0 || !*noden) {
        if (head)
            ks_db_cnd_l(&head, dimh);
        return nullptr;
    }
    return head;
}

// The periodic insertion near the seam changes the chain in several steps
// (unwrapping, two insertions a period apart, rewrapping), each of which
// may be refused memory; it runs on a copy of the chain that replaces the
// spline's only when every step succeeded, so a refusal leaves the spline
// as it was and answers 0.
int insert_periodic(ks_spline *bs, double t, int mult, double eps)
{
    if (!has_domain(bs))
        return 0;
    const int m = bs->m;
    const ks_cnode *um = step(bs->node0, m - 1);
    const ks_cnode *unm = step(bs->noden, -(m - 1));
    if (um && unm && um->t && unm->t && *um->t < t && t < *unm->t)
        return insert_plain(bs, t, mult, eps);
    ks_cnode *n0 = nullptr, *nn = nullptr, *cur = nullptr;
    ks_cnode *head = copy_chain(bs, &n0, &nn, &cur);
    if (!head)
        return 0;
    ks_spline work = *bs;
    work.node0 = n0;
    work.noden = nn;
    work.node = cur;
    work.box = nullptr;
    work.sub = nullptr;
    bool refused = false;
    const int result = insert_periodic_in_place(&work, t, mult, eps, &refused);
    const int dimh = KS_BS_DIMH(bs);
    if (refused || result <= 0) {
        ks_cnode *any = first_node(work.node0);
        ks_db_cnd_l(&any, dimh);
        return refused ? 0 : result;
    }
    ks_cnode *old = first_node(bs->node0);
    ks_db_cnd_l(&old, dimh);
    bs->node0 = work.node0;
    bs->noden = work.noden;
    bs->node = work.node;
    bs->n = work.n;
    mark_changed(bs, false);
    return result;
}

int add_knot(double t, int mult, ks_spline *bs, double eps)
{
    return ks_q_bsp(bs, KS_tol_knot, KS_tol_dist) == 2 ? insert_periodic(bs, t, mult, eps)
                                                      : insert_plain(bs, t, mult, eps);
}

// --------------------------------------------------------------- removal

// The run of the knot at the cursor.
struct Run {
    ks_cnode *first;
    ks_cnode *last;
    int mult;
};

bool removal_run(ks_spline *bs, Run &r)
{
    if (!has_domain(bs) || !bs->node || !bs->node->t)
        return false;
    const double *d = bs->node->t;
    if (d == bs->node0->t || d == bs->noden->t)
        return false;
    if (!(*d > *bs->node0->t && *d < *bs->noden->t))
        return false;
    r.first = bs->node;
    while (r.first->prev && r.first->prev->t == d)
        r.first = r.first->prev;
    r.last = bs->node;
    while (r.last->next && r.last->next->t == d)
        r.last = r.last->next;
    r.mult = distance(r.first, r.last, bs->n + 2 * bs->m) + 1;
    return r.mult > 0;
}

// Removes the first node N_j of the run once (mode 1 within tol, mode 2
// always) or only tells whether that is possible (mode 0).  The m + 1
// control points P_(j-1) .. P_(j+m-1) that the knot vector without u_j needs
// are solved forwards from P_(j-1); what removal cannot reproduce is the
// distance between the last of them and P_(j+m).
int remove_plain(ks_spline *bs, const Run &r, double tol, int mode)
{
    const int m = bs->m;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    // m + 2 points of the spline's own size and the 2m + 1 knots u_(j-m) ..
    // u_(j+m): one work area per call.
    ks::scratch<64> work((m + 2) * dimh + 2 * m + 1);
    if (!work)
        return 0;
    double *R = work.get();
    double *U = R + (m + 2) * dimh;
    const ks_cnode *c = r.first->prev;
    for (int k = 0; k <= m + 1; ++k, c = c->next) {
        if (!c || !c->Pw)
            return 0;
        to_hom(c->Pw, R + k * dimh, dim, rat);
    }
    c = step(r.first, -m);
    for (int i = 0; i <= 2 * m; ++i, c = c->next) {
        if (!c || !c->t)
            return 0;
        U[i] = *c->t;
    }
    const double ubar = *r.first->t;
    for (int k = 1; k <= m; ++k) {
        const double lo = U[k - 1]; // u_(j+k-1-m)
        const double den = ubar - lo;
        if (!(den > 0.0))
            return 0;
        const double f = (U[m + k] - lo) / den; // u_(j+k)
        const double *A = R + (k - 1) * dimh;
        double *B = R + k * dimh;
        for (int e = 0; e < dimh; ++e)
            B[e] = A[e] + (B[e] - A[e]) * f;
        if (rat && B[dim] < KS_tol_mach)
            return 0;
    }
    double dev = 0.0;
    for (int e = 0; e < dimh; ++e)
        dev += std::fabs(R[m * dimh + e] - R[(m + 1) * dimh + e]);
    if (mode == 0)
        return dev <= tol ? 1 : 0;
    if (mode == 1 && !(dev <= tol))
        return 0;

    ks_cnode *nd = r.first->next;
    for (int k = 1; k < m; ++k, nd = nd->next)
        from_hom(R + k * dimh, nd->Pw, dim, rat);
    ks_cnode *cursor = r.mult >= 2 ? r.last : r.first->prev;
    if (distance(cursor, bs->noden, bs->n + 2 * bs->m) < 0)
        cursor = bs->noden; // never beyond noden
    ks_cnode *dead = r.first;
    ks_db_cnd(&dead, dimh);
    bs->n -= 1;
    bs->node = cursor;
    mark_changed(bs, false);
    return 1;
}

// Removal near the seam of a periodic spline with at least m spans: plain
// removal, then the nodes beyond the domain are rebuilt from their
// counterparts one period away, around the removed value.
int remove_periodic(ks_spline *bs, const Run &r)
{
    const double v = *r.first->t;
    if (!remove_plain(bs, r, 0.0, 2))
        return 0;
    const int m = bs->m;
    const int n = bs->n;
    const int dimh = KS_BS_DIMH(bs);
    const double p = *bs->noden->t - *bs->node0->t;
    double tk = 0.0;
    KSI_getKnotTolerance(&tk);

    // N_r: the first node after N_0 whose knot is not below v - tk.
    int ri = 1;
    ks_cnode *nr = bs->node0->next;
    while (nr != bs->noden && *nr->t < v - tk) {
        nr = nr->next;
        ++ri;
    }
    // Every node from N_(r+n) on repeats the node n places earlier.
    ks_cnode *S = nr;
    ks_cnode *T = step(nr, n);
    for (; S && T; S = S->next, T = T->next) {
        if (T->Pw && S->Pw)
            copy_point(S->Pw, T->Pw, dimh);
        if (!set_knot_forward(T, *S->t + p, S->prev && S->prev->t == S->t))
            break;
    }
    // Every node from N_(r-n+m) back repeats the node n places later; only
    // the nodes up to N_(m-1) have such a node.
    int i0 = ri - n + m;
    if (i0 > m - 1)
        i0 = m - 1;
    if (i0 >= -(m - 1)) {
        T = step(bs->node0, i0);
        S = step(T, n);
        for (; T && S; T = T->prev, S = S->prev) {
            if (T->Pw && S->Pw)
                copy_point(S->Pw, T->Pw, dimh);
            const double val = *S->t - p;
            const bool share = S->next ? S->next->t == S->t
                                       : T->next && T->next->t && val == *T->next->t;
            if (!set_knot_backward(T, val, share))
                break;
        }
    }
    mark_changed(bs, false);
    bs->form = 2;
    return 1;
}

// Knots beyond the domain of a periodic spline from those inside it, one
// period away, with the sharing of stored doubles mirrored.
void rebuild_periodic_knots(ks_spline *bs)
{
    const int m = bs->m;
    const double p = *bs->noden->t - *bs->node0->t;
    ks_cnode *T = bs->noden->next;
    ks_cnode *S = bs->node0->next;
    for (int k = 1; k < m && T && S; ++k, T = T->next, S = S->next)
        if (!set_knot_forward(T, *S->t + p, S->prev->t == S->t))
            return;
    T = bs->node0->prev;
    S = bs->noden->prev;
    for (int k = 1; k < m && T && S; ++k, T = T->prev, S = S->prev)
        if (!set_knot_backward(T, *S->t - p, S->next->t == S->t))
            return;
}

// Removal from a periodic spline with fewer spans than its degree: the
// knot goes and the control points are refitted to samples of the old
// curve.  The work is done on a homogeneous, non-rational copy that
// replaces the spline's chain only once the fit has succeeded.
int remove_refit(ks_spline *bs, const Run &r)
{
    const int m = bs->m;
    const int n = bs->n;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    const int total = n + 2 * m - 1;
    const int jidx = distance(first_node(bs->node0), r.first, total);
    if (jidx < 0)
        return 0;
    const double tkn = KS_tol_knot;

    ks_spline *w = ks_bld_bs(dimh, nullptr, nullptr, 0, m, n, 0, 2);
    if (!w)
        return 0;
    ks_set_bs_dup_kn(bs, w);
    w->form = 2;
    for (ks_cnode *a = bs->node0, *b = w->node0; a && b; a = a->next, b = b->next)
        to_hom(a->Pw, b->Pw, dim, rat);

    const int ncand = 2 * (n + m) - 1;
    const size_t doubles = static_cast<size_t>(total + ncand + dimh + ncand * dimh);
    auto *block = static_cast<double *>(ks_al_mem(sizeof(double) * doubles));
    auto *points = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(ncand)));
    int result = 0;
    if (block && points) {
        double *K = block;                // u_-(m-1) .. u_(n+m-1)
        double *params = K + total;       // kept sample parameters
        double *start = params + ncand;   // the point at u_0
        double *samples = start + dimh;   // the point at each parameter
        ks_kn_bs_to_ary(w, K + (m - 1));
        const double u0 = K[m - 1];
        const double un = K[n + m - 1];
        // Greville abscissae with the midpoints between them.
        int np = 0;
        double prev = 0.0;
        for (int k = 0; k < n + m; ++k) {
            double xi = 0.0;
            for (int i = k; i < k + m; ++i)
                xi += K[i];
            xi /= m;
            const double cand[2] = {0.5 * (prev + xi), xi};
            for (int c = k > 0 ? 0 : 1; c < 2; ++c)
                if (cand[c] >= u0 + tkn && cand[c] <= un - tkn)
                    params[np++] = cand[c];
            prev = xi;
        }
        bool ok = ks_eval1_0(u0, w, start) >= 0;
        for (int i = 0; ok && i < np; ++i) {
            points[i] = samples + i * dimh;
            ok = ks_eval1_0(params[i], w, points[i]) >= 0;
        }
        if (ok) {
            ks_cnode *last_eval = w->node;
            ks_cnode *wj = step(first_node(w->node0), jidx);
            ks_cnode *cursor;
            if (r.mult >= 2)
                cursor = step(wj, r.mult - 1);
            else if (!last_eval || last_eval == wj || last_eval->prev == wj)
                cursor = wj->prev;
            else
                cursor = last_eval->prev;
            ks_db_cnd(&wj, dimh);
            w->n -= 1;
            rebuild_periodic_knots(w);
            if (ks_bs_lsq_fit_1(w, np, points, params, start, nullptr, nullptr, nullptr, -1.0,
                                -1.0) == 0) {
                ks::scratch<16> tmp(dimh);
                for (ks_cnode *c = w->node0; c && tmp; c = c->next) {
                    from_hom(c->Pw, tmp.get(), dim, rat);
                    copy_point(tmp.get(), c->Pw, dimh);
                }
                std::swap(bs->node0, w->node0);
                std::swap(bs->noden, w->noden);
                std::swap(bs->n, w->n);
                bs->node = cursor;
                w->node = w->node0;
                mark_changed(bs, false);
                bs->form = 2;
                result = 1;
            }
        }
    }
    if (block) {
        void *mem = block;
        ks_dal_mem(&mem, sizeof(double) * doubles);
    }
    if (points) {
        void *mem = points;
        ks_dal_mem(&mem, sizeof(double *) * static_cast<size_t>(ncand));
    }
    ks_db_bs(&w);
    return result;
}

} // namespace

extern "C" {

int ks_bs_add_kn_eps(double t, int mult, ks_spline *bs, double eps)
{
    return insert_plain(bs, t, mult, eps);
}

int ks_bsp_add_kn_eps(double t, int mult, ks_spline *bs, double eps)
{
    return insert_periodic(bs, t, mult, eps);
}

int ks_bs_add_knot(double t, int mult, ks_spline *bs, double eps)
{
    if (!bs)
        return 0;
    const int k = add_knot(t, mult, bs, eps);
    if (k > 0 && has_domain(bs)) {
        if (*bs->node0->t <= t && t <= *bs->noden->t) {
            ks_cnode *c = bs->noden;
            while (c != bs->node0 && c->prev && *c->t > t)
                c = c->prev;
            bs->node = c;
        }
        if (bs->ctype == KS_BEZIER || bs->ctype == KS_BEZIER01)
            bs->ctype = 0;
    }
    return k;
}

int ks_bs_add_kn(double t, int mult, ks_spline *bs)
{
    if (!bs)
        return 0;
    return add_knot(t, mult, bs, KS_tol_knot);
}

int ks_bs_ins_kn(double t, int mult, ks_spline *bs)
{
    if (!has_domain(bs))
        return 0;
    Snap sn;
    if (!snap_knot(bs, t, KS_tol_knot, sn))
        return 0;
    const int k = mult - sn.s;
    if (k <= 0)
        return 0;
    const int dimh = KS_BS_DIMH(bs);
    double *knot = sn.stored;
    if (!knot && !(knot = new_double(t)))
        return 0;
    ks_cnode *after = sn.before;
    int added = 0;
    for (; added < k; ++added) {
        double *Pw = ks_al_dbl(dimh);
        ks_cnode *nd = Pw ? ks_bld_cnd(after->next, after, Pw, knot) : nullptr;
        if (!nd) {
            if (Pw)
                ks_dal_dbl(&Pw, dimh);
            break;
        }
        for (int e = 0; e < dimh; ++e)
            Pw[e] = 0.0;
        after = nd;
    }
    if (added == 0) {
        if (!sn.stored)
            free_double(knot);
        return 0;
    }
    bs->n += added;
    // The caller fills the new control points and owns the shape from here:
    // box and form stay as they were; only the derived data, which hold
    // node pointers, go.
    ks_sub_str_clr(&bs->sub);
    return added;
}

int ks_bs_rem_knot(ks_spline *bs, double tol, int mode)
{
    if (mode < 0 || mode > 2)
        return 0;
    Run r;
    if (!removal_run(bs, r))
        return 0;
    if (mode == 0)
        return remove_plain(bs, r, tol, 0);

    ks_cnode *const cursor = bs->node;
    const int form = ks_get_form_bs(bs);
    bs->node = cursor;
    const int m = bs->m;
    const int n = bs->n;
    const int k = distance(bs->node0, r.last, n);
    if (k < 0)
        return 0;
    if (form != 2 || (n >= m && 2 * m <= k && k <= n - m)) {
        return remove_plain(bs, r, tol, mode);
    }
    if (mode == 1) {
        if (!remove_plain(bs, r, tol, 0))
            return 0;
        bs->node = cursor;
    }
    return n >= m ? remove_periodic(bs, r) : remove_refit(bs, r);
}

int ks_bs_rem_kn_red(ks_spline *bs, double tol)
{
    if (!has_domain(bs) || !bs->node0->next)
        return 0;
    int any = 0;
    bs->node = bs->node0->next;
    while (bs->node && bs->node != bs->noden) {
        while (ks_bs_rem_knot(bs, tol, 1))
            any = 1;
        if (!bs->node || bs->node == bs->noden)
            break;
        bs->node = bs->node->next;
    }
    bs->node = bs->node0;
    return any;
}

int ks_bs_rem_kn_mult(ks_spline *bs)
{
    if (!has_domain(bs))
        return 0;
    const double u0 = *bs->node0->t;
    const double un = *bs->noden->t;
    if (u0 == un)
        return -1;
    const int m = bs->m;
    const int dimh = KS_BS_DIMH(bs);
    int removed = 0;
    // Empty spans at the start: the chain loses its first node and node0
    // moves on; the old node0 then carries a knot only.
    while (bs->node0->next && bs->node0->next != bs->noden && bs->node0->next->t &&
           *bs->node0->next->t == u0) {
        ks_cnode *first = first_node(bs->node0);
        ks_cnode *old0 = bs->node0;
        bs->node0 = old0->next;
        if (first != old0)
            ks_cnode_db_Pw(old0, dimh);
        ks_db_cnd(&first, dimh);
        --bs->n;
        ++removed;
    }
    // Empty spans at the end: the chain loses its last node and noden moves
    // back.
    while (bs->noden->prev && bs->noden->prev != bs->node0 && bs->noden->prev->t &&
           *bs->noden->prev->t == un) {
        ks_cnode *last = bs->noden;
        while (last->next)
            last = last->next;
        bs->noden = bs->noden->prev;
        ks_db_cnd(&last, dimh);
        --bs->n;
        ++removed;
    }
    // Inside: every node beyond the m-th of a run of equal values.
    double value = 0.0;
    int run = 0;
    for (ks_cnode *c = bs->node0; c && c != bs->noden;) {
        ks_cnode *next = c->next;
        if (c == bs->node0 || !c->t || *c->t != value) {
            value = c->t ? *c->t : 0.0;
            run = 1;
        } else if (++run > m) {
            ks_db_cnd(&c, dimh);
            --bs->n;
            ++removed;
        }
        c = next;
    }
    bs->node = bs->node0;
    if (removed)
        mark_changed(bs, false);
    return removed;
}

} // extern "C"
