#include "eval/spline_knots.h"

#include <cmath>

#include "eval/spline_extend_internal.h"
#include "eval/curve_eval.h"
#include "eval/knot_chain_internal.h"
#include "numerics/vector.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_internal.h"
#include "core/tolerance.h"

namespace {

using namespace ks::knots;

int chain_length(const ks_spline *bs)
{
    int count = 0;
    for (const ks_cnode *c = ks__bs_first_node(bs); c; c = c->next)
        ++count;
    return count;
}

// Replaces the spline's knots: node i of the chain (first node 0) gets
// value(i), in the double of its predecessor when share(i) says so, else in
// a fresh one.  Every value is taken and every fresh double allocated before
// the doubles held before are released, so when memory runs out the spline
// keeps its knots untouched and the answer is false.  A spline that had
// knots is re-parametrised, so its box and form are stale; one without knots
// is being made, and its maker's box and form stand.
template <class Value, class Share> bool lay_out(ks_spline *bs, Value value, Share share)
{
    ks_cnode *first = ks__bs_first_node(bs);
    if (!first)
        return false;
    ks_cnode *last = first;
    bool had_knots = false;
    int count = 1;
    for (; last->next; last = last->next, ++count)
        had_knots = had_knots || last->t;
    had_knots = had_knots || last->t;
    // fresh[i]: node i's new double, null where it shares its predecessor's.
    void *block = ks_al_mem(sizeof(double *) * static_cast<size_t>(count));
    if (!block)
        return false;
    double **fresh = static_cast<double **>(block);
    bool ok = true;
    int i = 0;
    for (ks_cnode *c = first; c; c = c->next, ++i) {
        fresh[i] = nullptr;
        if (ok && !(i > 0 && share(i))) {
            fresh[i] = ks::new_knot(value(i));
            ok = fresh[i] != nullptr;
        }
    }
    if (!ok) {
        for (i = 0; i < count; ++i)
            ks::free_knot(&fresh[i]);
    } else {
        release_range(first, last);
        i = 0;
        for (ks_cnode *c = first; c; c = c->next, ++i)
            c->t = fresh[i] ? fresh[i] : c->prev->t;
        if (had_knots)
            mark_changed(bs, true);
        else
            ks_sub_str_clr(&bs->sub);
    }
    ks_dal_mem(&block, sizeof(double *) * static_cast<size_t>(count));
    return ok;
}

// Clamped layout from the domain values u[0 .. n]: the nodes before node0
// share u[0]'s double and those after noden share u[n]'s.
void lay_out_clamped(ks_spline *bs, const double *u)
{
    const int before = bs->m - 1;
    const int n = bs->n;
    lay_out(
        bs,
        [&](int i) {
            const int k = i - before;
            return u[k < 0 ? 0 : (k > n ? n : k)];
        },
        [&](int i) {
            const int k = i - before;
            return k <= 0 ? i > 0 : k > n;
        });
}

// Euclidean coordinates of a stored control point.
void euclidean(const double *Pw, int dim, int rat, double *out)
{
    const double w = rat == -1 && Pw[dim] != 0.0 ? Pw[dim] : 1.0;
    for (int i = 0; i < dim; ++i)
        out[i] = Pw[i] / w;
}

} // namespace

extern "C" {

int ks_mlt_kn_bs(const ks_cnode *node)
{
    if (!node || !node->t)
        return 0;
    const double *t = node->t;
    while (node->prev && node->prev->t == t)
        node = node->prev;
    int count = 0;
    for (; node && node->t == t; node = node->next)
        ++count;
    return count;
}

void ks_kn_bs_to_ary(const ks_spline *bs, double *a)
{
    int k = -(bs->m - 1);
    for (const ks_cnode *c = ks__bs_first_node(bs); c; c = c->next, ++k)
        a[k] = c->t ? *c->t : 0.0;
}

void ks_set_bs_kn(ks_spline *bs, const ks_cpoint *cp, int type)
{
    if (!bs || !cp || type < 0 || type > 3 || !bs->node0)
        return;
    const int n = bs->n;
    const int dim = bs->dim;
    if (n < 0 || dim < 1)
        return;
    // The chain must hold the n + 1 points the layout reads.
    int have = 0;
    for (const ks_cpoint *q = cp; q && have <= n; q = q->next)
        ++have;
    if (have < n + 1)
        return;
    ks::scratch<64> work(n + 1);
    if (!work)
        return;
    double *u = work.get();

    if (type == 3) {
        const ks_cpoint *q = cp;
        for (int k = 0; k <= n; ++k, q = q->next) {
            u[k] = q->P[dim];
            if (k > 0 && u[k] - u[k - 1] < KS_tol_knot)
                type = 1;
        }
    }
    if (type == 2 && n == 1)
        type = 0;
    if (type != 3) {
        double sum_c = 0.0;
        double sum_root = 0.0;
        u[0] = 0.0;
        const ks_cpoint *q = cp;
        for (int k = 1; k <= n; ++k, q = q->next) {
            double step = 1.0;
            if (type != 1) {
                const double c = std::fmax(ks_v_dist(q->P, q->next->P, dim), KS_tol_dist);
                sum_c += c;
                sum_root += std::sqrt(c);
                step = type == 0 ? c : std::sqrt(c);
            }
            u[k] = u[k - 1] + step;
        }
        if (type == 2) {
            const double f = sum_root != 0.0 ? sum_c / sum_root : 1.0;
            for (int k = 1; k < n; ++k)
                u[k] *= f;
            u[n] = sum_c;
        }
    }
    lay_out_clamped(bs, u);
}

void ks_set_bs_unif_kn(double a, double b, ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden)
        return;
    const int n = bs->n;
    const int before = bs->m - 1;
    const double e = n > 0 ? (b - a) / n : 0.0;
    // The form decides the layout beyond the ends; it is only worked out from
    // the spline when the spline has knots to work it out from.
    int form = bs->form;
    if (form == -2 && bs->node0->t && bs->noden->t)
        form = ks_get_form_bs(bs);
    const bool periodic = form == 2;

    // Accumulated steps, as the domain knots are laid out one after another.
    ks::scratch<64> work(n + 1 > 1 ? n + 1 : 1);
    if (!work)
        return;
    double *u = work.get();
    u[0] = a;
    for (int k = 1; k < n; ++k)
        u[k] = u[k - 1] + e;
    if (n > 0)
        u[n] = b;
    lay_out(
        bs,
        [&](int i) {
            const int k = i - before;
            if (k < 0)
                return periodic ? a + k * e : a;
            if (k > n)
                return periodic ? b + (k - n) * e : b;
            return u[k];
        },
        [&](int i) {
            const int k = i - before;
            return !periodic && (k <= 0 ? i > 0 : k > n);
        });
}

void ks_set_bs_dup_kn(const ks_spline *src, ks_spline *dst)
{
    ks::knots::dup_knots(src, dst);
}

} // extern "C"

bool ks::knots::dup_knots(const ks_spline *src, ks_spline *dst)
{
    if (!src || !dst || src == dst)
        return false;
    const ks_cnode *s0 = ks__bs_first_node(src);
    if (!s0)
        return false;
    // The source is walked in step with the target (lay_out asks for the
    // nodes in chain order).
    const ks_cnode *s = s0;
    int at = 0;
    auto source = [&](int i) {
        for (; s && at < i; ++at)
            s = s->next;
        return s;
    };
    return lay_out(
        dst,
        [&](int i) {
            const ks_cnode *c = source(i);
            return c && c->t ? *c->t : 0.0;
        },
        [&](int i) {
            const ks_cnode *c = source(i);
            return c && c->prev && c->t && c->prev->t == c->t;
        });
}

extern "C" {

void ks_set_bs_ave_kn(int count, ks_spline *first, ks_spline *target)
{
    if (count < 1 || !first || !target)
        return;
    const int total = chain_length(target);
    if (total < 1)
        return;
    // Sum of the splines' knot steps at each node, and where the first
    // spline shares a knot with its predecessor (1) or not (0).
    ks::scratch<64> work(2 * total);
    if (!work)
        return;
    double *steps = work.get();
    double *shared = steps + total;
    for (int i = 0; i < 2 * total; ++i)
        steps[i] = 0.0;
    ks_spline *s = first;
    for (int j = 0; j < count && s; ++j, s = s->next) {
        const ks_cnode *c = ks__bs_first_node(s);
        for (int i = 0; c && i < total; ++i, c = c->next) {
            if (i > 0 && c->t && c->prev->t)
                steps[i] += *c->t - *c->prev->t;
            if (j == 0)
                shared[i] = i > 0 && c->t && c->prev->t == c->t ? 1.0 : 0.0;
        }
        s->node = s->node0;
    }
    double *u = steps; // turned into the knot values in place
    u[0] = 0.0;
    for (int i = 1; i < total; ++i)
        u[i] = shared[i] != 0.0 ? u[i - 1] : u[i - 1] + steps[i] / count;
    lay_out(
        target, [&](int i) { return u[i]; }, [&](int i) { return shared[i] != 0.0; });
}

void ks_set_cnd_ave_kn(ks_spline *first, ks_spline *target)
{
    if (!first || !target || target->n < 0)
        return;
    const int n = target->n;
    const int dim = first->dim;
    if (dim < 1)
        return;
    ks::scratch<64> work(n + 1 + 2 * dim);
    if (!work)
        return;
    double *u = work.get();
    double *A = u + n + 1;
    double *B = A + dim;
    u[0] = 0.0;
    ks_spline *prev = first;
    for (int k = 1; k <= n; ++k) {
        ks_spline *cur = prev->next;
        double sum = 0.0;
        int pairs = 0;
        if (cur) {
            const ks_cnode *p = prev->node0;
            const ks_cnode *q = cur->node0;
            for (; p && q && p->Pw && q->Pw; p = p->next, q = q->next, ++pairs) {
                euclidean(p->Pw, dim, prev->rat, A);
                euclidean(q->Pw, dim, cur->rat, B);
                sum += ks_v_dist(A, B, dim);
            }
        }
        u[k] = u[k - 1] + (pairs > 0 ? sum / pairs : 0.0);
        prev = cur ? cur : prev;
    }
    lay_out_clamped(target, u);
}

void ks_set_bs_new_kn(ks_spline *bs, int count, const ks_cpoint *cp)
{
    if (!bs || !bs->node || count < 1 || !cp || bs->dim < 1)
        return;
    ks_cnode *const cursor = bs->node;
    ks_cnode *end = step(cursor, count + 1);
    if (!cursor->t || !end || !end->t)
        return;
    for (ks_cnode *c = cursor->next; c != end; c = c->next)
        if (!c->t)
            return;
    const int dim = bs->dim;
    const double b = *cursor->t;
    const double e = *end->t;
    // Two passes over the chords instead of a table of partial sums: the
    // work block does not grow with count.
    ks::scratch<64> work(2 * dim);
    if (!work)
        return;
    double *Pb = work.get();
    double *Pe = Pb + dim;
    ks_cpoint cell{nullptr, nullptr, Pb};
    const int rb = ks_eval_bs(b, 0, bs, &cell);
    cell.P = Pe;
    const int re = ks_eval_bs(e, 0, bs, &cell);
    bs->node = cursor;
    if (rb < 0 || re < 0)
        return;

    double sum = 0.0;
    const double *prev = Pb;
    const ks_cpoint *q = cp;
    for (int i = 0; i < count; ++i, q = q->next) {
        if (!q || !q->P)
            return;
        sum += ks_v_dist(prev, q->P, dim);
        prev = q->P;
    }
    sum += ks_v_dist(prev, Pe, dim);
    if (!(sum > 0.0))
        return;
    double partial = 0.0;
    prev = Pb;
    q = cp;
    ks_cnode *c = cursor->next;
    for (int i = 0; i < count; ++i, c = c->next, q = q->next) {
        partial += ks_v_dist(prev, q->P, dim);
        prev = q->P;
        *c->t = b + (e - b) * partial / sum;
    }
    mark_changed(bs, true);
}

double ks_d_chd_bs(ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden || bs->dim < 1)
        return 0.0;
    const int dim = bs->dim;
    ks::scratch<64> work(3 * dim);
    if (!work)
        return 0.0;
    double *A = work.get(); // start of the span
    double *M = A + dim;
    double *B = M + dim;
    ks_set_pt_soe_bs(bs, 0, A);
    double length = 0.0;
    for (ks_cnode *k = bs->node0; k != bs->noden && k->next; k = k->next) {
        if (!k->t || !k->next->t)
            return 0.0;
        const double u0 = *k->t;
        const double u1 = *k->next->t;
        if (u1 == u0)
            continue;
        if (ks_eval1_0(0.5 * (u0 + u1), bs, M) < 0 || ks_eval1_0(u1, bs, B) < 0)
            return 0.0;
        length += ks_v_dist(M, A, dim) + ks_v_dist(B, M, dim);
        ks_V_copy(B, A, dim);
    }
    return length;
}

int ks_bs_mek(ks_spline *bs, int end)
{
    if (!bs || end < -1 || end > 1 || bs->m <= 0)
        return 1;
    const int m = bs->m;
    bool clamp_start = false;
    bool clamp_end = false;
    if (end <= 0) {
        const ks_cnode *n0 = bs->node0;
        if (!n0 || !n0->next || !n0->t)
            return 2;
        int run = 1;
        for (const ks_cnode *c = n0->prev; c && c->t == n0->t; c = c->prev)
            ++run;
        if (run > m)
            return 2;
        if (run < m) {
            if (!n0->next->t || !(*n0->next->t - *n0->t > KS_tol_knot))
                return 2;
            clamp_start = true;
        }
    }
    if (end >= 0) {
        const ks_cnode *nn = bs->noden;
        if (!nn || !nn->prev || !nn->t)
            return 3;
        int run = 1;
        for (const ks_cnode *c = nn->next; c && c->t == nn->t; c = c->next)
            ++run;
        if (run > m)
            return 3;
        if (run < m) {
            if (!nn->prev->t || !(*nn->t - *nn->prev->t > KS_tol_knot))
                return 3;
            clamp_end = true;
        }
    }
    // Clamping at the ends' own parameters leaves the curve as it was, so
    // the form survives, except that clamped control data are not periodic.
    // Both ends are clamped or neither: when memory runs out the answer
    // names the end that was asked for first.
    const int form = bs->form;
    if (clamp_start || clamp_end) {
        const int moved = ks::extend::move_ends(bs, clamp_start, *bs->node0->t, clamp_end,
                                                *bs->noden->t);
        if (moved < 0)
            return clamp_start ? 2 : 3;
    }
    bs->form = form == 2 ? 1 : form;
    return 0;
}

} // extern "C"
