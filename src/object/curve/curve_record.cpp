// The curve record: builder and destructor, refinement at given parameters,
// and making several curves compatible.
#include "object/curve/curve_record.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/spline/spline_internal.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

double start_of(const ks_spline *bs) { return *bs->node0->t; }
double end_of(const ks_spline *bs) { return *bs->noden->t; }
bool has_knot_ends(const ks_spline *bs)
{
    return bs && bs->node0 && bs->node0->t && bs->noden && bs->noden->t;
}

// KS_tol_knot scaled by a parameter length above 1.
double knot_tol_for(double length) { return length > 1.0 ? length * KS_tol_knot : KS_tol_knot; }

// A work array of doubles: on the stack up to 64 values, else allocated.
class break_buffer {
public:
    explicit break_buffer(int n) : n_(n)
    {
        data_ = n_ <= kStack ? stack_ : ks_al_dbl(n_);
    }
    ~break_buffer()
    {
        if (data_ && data_ != stack_)
            ks_dal_dbl(&data_, n_);
    }
    break_buffer(const break_buffer &) = delete;
    break_buffer &operator=(const break_buffer &) = delete;
    double *get() { return data_; }

private:
    static constexpr int kStack = 64;
    int n_;
    double stack_[kStack];
    double *data_;
};

// The start knots of the second to last splines of the curve, ascending:
// its interior breaks.  Stops at a missing spline or knot.
int interior_breaks(const ks_curve *c, double *out)
{
    int k = 0;
    const ks_spline *s = c->bs0 ? c->bs0->next : nullptr;
    for (int i = 1; i < c->nbs && s && s != c->bs0; ++i, s = s->next) {
        if (!s->node0 || !s->node0->t)
            break;
        out[k++] = *s->node0->t;
    }
    return k;
}

} // namespace

extern "C" {

ks_curve *ks_bld_crv(int dim)
{
    auto *c = static_cast<ks_curve *>(ks_create(KS_CURVE_ID));
    if (c)
        c->dim = dim;
    return c;
}

int ks_db_crv(ks_curve **crv)
{
    if (!crv)
        return 0;
    ks_ob *ob = *crv;
    const int r = ks_delete(&ob);
    *crv = static_cast<ks_curve *>(ob);
    return r;
}

int ks_set_box_crv(ks_curve *crv) { return ks_boxdel(crv); }

int ks_crv_refine(ks_curve *crv, double eps, int count, const double *values)
{
    if (count <= 0 || !values)
        return 0;
    if (!crv)
        return -1;
    if (!crv->bs0 || crv->nbs <= 0)
        return 0;
    if (eps < 0.0) {
        double dom[2];
        const double length = ks__crv_domain(crv, dom) == 0 ? dom[1] - dom[0] : 0.0;
        eps = knot_tol_for(length);
    }

    ks_spline *s = crv->bs0;
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        ks_spline *last = crv->bs0->prev;
        if (!has_knot_ends(s) || !last)
            return -(i + 1);
        while (s != crv->bs0 && start_of(s) >= v - eps) {
            s = s->prev;
            if (!has_knot_ends(s))
                return -(i + 1);
        }
        while (s != last && end_of(s) <= v + eps) {
            s = s->next;
            if (!has_knot_ends(s))
                return -(i + 1);
        }
        if (!(v - eps > start_of(s) && v + eps < end_of(s)))
            continue; // at an existing break, or outside the domain
        ks_spline *left = ks__layer_operations()->ks_bs_div(s, v);
        if (!left || left == s)
            return -(i + 1);
        ++crv->nbs;
        if (s == crv->bs0)
            crv->bs0 = left;
    }
    return 0;
}

} // extern "C"

namespace {

// The arguments every compatibility function refuses before it starts: 0
// when they are usable, else the answer.
int compat_arguments(int count, ks_curve **curves)
{
    if (!curves)
        return -1;
    for (int i = 0; i < count; ++i)
        if (!curves[i])
            return -(i + 1);
    return 0;
}

// Gives the curves the same breaks, in place; the answer of
// ks_crv_compat_nbs.  A failure may leave them partly changed.
int common_breaks(int count, ks_curve **curves)
{
    // Curves whose splines do not meet get a continuous parametrisation
    // first, the first curve too: its breaks set the pattern for the others.
    int most = 0;
    for (int i = 0; i < count; ++i) {
        ks_curve *c = curves[i];
        if (c->bs0 && c->bs0->node0 && c->bs0->node0->t && ks_get_form_crv(c) == -1)
            ks__layer_operations()->ks_crv_re_par(*c->bs0->node0->t, c);
        if (c->nbs > most)
            most = c->nbs;
    }

    // Domains are the parameter ranges of the rings, which the step above
    // made continuous.
    double first[2] = {0.0, 0.0};
    ks__crv_knot_range(curves[0], first);
    const double a = first[0], b = first[1];
    double tol = knot_tol_for(b - a);
    bool remap = false;
    for (int i = 1; i < count && !remap; ++i) {
        double d[2] = {0.0, 0.0};
        ks__crv_knot_range(curves[i], d);
        remap = std::fabs(d[0] - a) > tol || std::fabs(d[1] - b) > tol;
    }
    if (remap) {
        for (int i = 0; i < count; ++i)
            ks__layer_operations()->ks_crv_chv_ln(curves[i], 0.0, 1.0);
        tol = KS_tol_knot;
    }
    if (most <= 1 || count == 1)
        return 0;

    // Room for every interior break of every curve, three times over: the
    // merged list so far, one curve's breaks, and the next merged list.
    long long total = 0;
    for (int i = 0; i < count; ++i)
        total += curves[i]->nbs > 1 ? curves[i]->nbs - 1 : 0;
    if (total > INT_MAX / 3)
        return -1;
    const int room = static_cast<int>(total);
    break_buffer buffer(3 * room);
    double *merged = buffer.get();
    if (!merged)
        return -1;
    double *own = merged + room, *next = own + room;
    int n = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int k = interior_breaks(curves[i], own);
        n = ks_merge_sorted_arrays(tol, merged, n, own, k, next);
        double *swap = merged;
        merged = next;
        next = swap;
    }

    for (int i = count - 1; i >= 0; --i)
        if (ks_crv_refine(curves[i], tol, n, merged) != 0)
            return -(i + 1);
    return 0;
}

// Whether curves[i] is the first entry of the array holding that curve.
bool first_entry(ks_curve **curves, int i)
{
    for (int j = 0; j < i; ++j)
        if (curves[j] == curves[i])
            return false;
    return true;
}

// Whether two splines are compatible: the same degree, span count and
// rational form, and knot vectors equal node for node within the knot
// tolerance, the knot-only nodes before the first control point included.
bool same_layout(const ks_spline *a, const ks_spline *b)
{
    if (a == b)
        return true;
    if (!ks_q_bs2_compat(a, b))
        return false;
    const ks_cnode *x = a->node0, *y = b->node0;
    for (; x && y; x = x->prev, y = y->prev)
        if (!x->t || !y->t || std::fabs(*x->t - *y->t) > KS_tol_knot)
            return false;
    return !x && !y;
}

// Makes the curves compatible, in place; the answer of ks_crv_compat.  A
// failure may leave them partly changed.
int full_compat(int count, ks_curve **curves)
{
    const int r = common_breaks(count, curves);
    if (r != 0 || count < 2)
        return r;

    double dom[2] = {0.0, 0.0};
    ks__crv_knot_range(curves[0], dom);
    const double tol = 0.5 * knot_tol_for(dom[1] - dom[0]);

    // Splines are paired by position, so every curve must hold a closed
    // ring of as many splines as the last one; pairing pieces of curves
    // that differ would reparametrise unrelated pieces onto each other.
    ks_curve *ref = curves[count - 1];
    for (int i = 0; i < count; ++i)
        if (curves[i]->nbs != ref->nbs || !ks__crv_ring_ok(curves[i]))
            return 1;

    int result = 0;
    for (int pos = 0; pos < ref->nbs; ++pos) {
        ks_spline *S = ref->bs0;
        for (int j = count - 2; j >= 0; --j)
            if (curves[j]->bs0 != S && ks__layer_operations()->ks_bs_compat_eps(S, tol, curves[j]->bs0, tol) != 0)
                result = 1;
        // Every pair moves S too: it gains the knots its partner had, and
        // the snapping of nearly equal knots and the mapping onto the mean
        // domain shift its knot values.  A partner paired before S moved
        // on has to follow it again, until a whole round finds every
        // partner in step; one that will not settle is a failed pair.
        bool settled = result != 0;
        for (int round = 0; round < count + 2 && !settled; ++round) {
            settled = true;
            for (int j = count - 2; j >= 0; --j) {
                if (same_layout(S, curves[j]->bs0))
                    continue;
                settled = false;
                if (ks__layer_operations()->ks_bs_compat_eps(S, tol, curves[j]->bs0, tol) != 0)
                    result = 1;
            }
        }
        if (!settled)
            result = 1;
        // A curve given more than once is one record: it moves on once.
        for (int i = 0; i < count; ++i)
            if (first_entry(curves, i))
                curves[i]->bs0 = curves[i]->bs0->next;
    }
    for (int i = 0; i < count; ++i)
        ks_boxdel(curves[i]);
    return result;
}

// ------------------------------------------------- work on copies

// Whether two splines hold the same shape record: degree, spans, storage,
// knot values with their sharing, and control points.
bool same_spline(const ks_spline *a, const ks_spline *b)
{
    if (a->ctype != b->ctype || a->dim != b->dim || a->m != b->m || a->n != b->n ||
        a->rat != b->rat || !a->node0 || !b->node0)
        return false;
    const ks_cnode *x = ks__bs_first_node(a), *y = ks__bs_first_node(b);
    const size_t bytes = sizeof(double) * static_cast<size_t>(KS_BS_DIMH(a));
    bool points = false;
    for (; x && y; x = x->next, y = y->next) {
        if (!x->t || !y->t || !(*x->t == *y->t) || (x == a->node0) != (y == b->node0))
            return false;
        if (x->prev && (x->prev->t == x->t) != (y->prev->t == y->t))
            return false;
        points = points || x == a->node0;
        if (points && (!x->Pw || !y->Pw || std::memcmp(x->Pw, y->Pw, bytes) != 0))
            return false;
    }
    return !x && !y;
}

// Exchanges everything two spline records hold except their class id and
// ring links.
void swap_contents(ks_spline *a, ks_spline *b)
{
    std::swap(a->ctype, b->ctype);
    std::swap(a->dim, b->dim);
    std::swap(a->m, b->m);
    std::swap(a->n, b->n);
    std::swap(a->rat, b->rat);
    std::swap(a->form, b->form);
    std::swap(a->node0, b->node0);
    std::swap(a->noden, b->noden);
    std::swap(a->node, b->node);
    std::swap(a->box, b->box);
    std::swap(a->sub, b->sub);
}

// A spline of a caller's curve and its copy, ordered by the copy.
struct Twin {
    ks_spline *copy;
    ks_spline *orig;
};

bool by_copy(const Twin &a, const Twin &b) { return std::less<ks_spline *>()(a.copy, b.copy); }

// The members of the ring from c->bs0, c->nbs of them, into out; false when
// the ring is broken or does not close after them.
bool ring_members(const ks_curve *c, ks_spline **out)
{
    ks_spline *s = c->bs0;
    for (int k = 0; k < c->nbs; ++k, s = s->next) {
        if (!s)
            return false;
        out[k] = s;
    }
    return c->nbs == 0 || s == c->bs0;
}

// Links the count splines of list into a ring in that order.
void link_ring(ks_spline **list, int count)
{
    for (int k = 0; k < count; ++k) {
        list[k]->next = list[(k + 1) % count];
        list[k]->prev = list[(k + count - 1) % count];
    }
}

// Room for pointers, from the memory hooks, freed on leaving.
class pointer_block {
public:
    explicit pointer_block(long long count)
    {
        if (count > 0 && static_cast<unsigned long long>(count) <= SIZE_MAX / sizeof(void *)) {
            bytes_ = static_cast<size_t>(count) * sizeof(void *);
            data_ = ks_al_mem(bytes_);
        }
    }
    ~pointer_block()
    {
        if (data_)
            ks_dal_mem(&data_, bytes_);
    }
    pointer_block(const pointer_block &) = delete;
    pointer_block &operator=(const pointer_block &) = delete;
    template <class T> T *as() { return static_cast<T *>(data_); }
    bool ok(long long count) const { return count <= 0 || data_ != nullptr; }

private:
    void *data_ = nullptr;
    size_t bytes_ = 0;
};

// Runs step on copies of the count curves (a curve given twice is one copy
// given twice) and, when it answers 0, moves the results into the caller's
// records: each spline record of a curve stays in its curve and receives
// the content of its copy (unless the step left that equal, when the record
// keeps all it had), splines the step added join in their places, and the
// curve takes the new count, form, first spline and box.  Any other answer
// leaves every curve and spline exactly as it was: the steps change splines
// pair by pair and curve by curve, and a late failure must not strand the
// earlier changes.  -1 when the copies cannot be made or their rings come
// out broken.
template <class Step> int on_copies(int count, ks_curve **curves, Step step)
{
    pointer_block work_block(count);
    if (!work_block.ok(count))
        return -1;
    ks_curve **work = work_block.as<ks_curve *>();
    int made = 0, result = 0;
    long long twins = 0;
    for (; made < count; ++made) {
        ks_curve *c = curves[made];
        if (!first_entry(curves, made)) {
            for (int j = 0; j < made; ++j)
                if (curves[j] == c)
                    work[made] = work[j];
            continue;
        }
        // The class copy takes the records as they are: no form or box is
        // worked out on the caller's curve on the way.
        ks_curve *w = nullptr;
        if (c->bs0) {
            w = static_cast<ks_curve *>(ks_copy(c));
        } else if ((w = ks_bld_crv(c->dim)) != nullptr) {
            w->nbs = c->nbs;
            w->form = c->form;
        }
        work[made] = w;
        if (!w) {
            result = -1;
            break;
        }
        twins += c->bs0 ? c->nbs : 0;
    }

    // Each spline record with its copy, taken while the rings match.
    pointer_block twin_block(2 * twins);
    if (result == 0 && !twin_block.ok(2 * twins))
        result = -1;
    Twin *pairs = twin_block.as<Twin>();
    for (int i = 0, k = 0; i < count && result == 0; ++i) {
        if (!first_entry(curves, i) || !curves[i]->bs0)
            continue;
        ks_spline *o = curves[i]->bs0, *w = work[i]->bs0;
        for (int q = 0; q < curves[i]->nbs; ++q, o = o->next, w = w->next) {
            if (!o || !w) {
                result = -1;
                break;
            }
            pairs[k++] = Twin{w, o};
        }
        if (result == 0 && (o != curves[i]->bs0 || w != work[i]->bs0))
            result = -1;
    }
    if (result == 0)
        result = step(count, work);

    // The copies' rings now; every copy must still be in its curve's ring
    // before anything is handed over.
    long long total = 0;
    for (int i = 0; i < count && result == 0; ++i)
        if (first_entry(curves, i))
            total += work[i]->nbs > 0 ? work[i]->nbs : 0;
    pointer_block ring_block(total);
    if (result == 0 && !ring_block.ok(total))
        result = -1;
    ks_spline **rings = ring_block.as<ks_spline *>();
    if (result == 0) {
        std::sort(pairs, pairs + twins, by_copy);
        long long at = 0;
        for (int i = 0; i < count && result == 0; ++i) {
            if (!first_entry(curves, i))
                continue;
            const int nbs = work[i]->nbs > 0 ? work[i]->nbs : 0;
            if (!ring_members(work[i], rings + at)) {
                result = -1;
                break;
            }
            int found = 0;
            for (int q = 0; q < nbs; ++q) {
                const Twin *t = std::lower_bound(pairs, pairs + twins, Twin{rings[at + q], nullptr},
                                                 by_copy);
                found += t != pairs + twins && t->copy == rings[at + q];
            }
            if (found != (curves[i]->bs0 ? curves[i]->nbs : 0))
                result = -1;
            at += nbs;
        }
    }

    // Hand over: nothing can fail from here on.
    if (result == 0) {
        long long at = 0;
        for (int i = 0; i < count; ++i) {
            if (!first_entry(curves, i))
                continue;
            ks_curve *c = curves[i], *w = work[i];
            const int nbs = w->nbs > 0 ? w->nbs : 0;
            ks_spline **ring = rings + at;
            at += nbs;
            // The caller's records take their copies' places; the copies,
            // holding what the records held, become w's ring, deleted
            // with it.
            ks_spline *old_first = nullptr, *old_last = nullptr;
            int old_count = 0;
            for (int q = 0; q < nbs; ++q) {
                const Twin *t = std::lower_bound(pairs, pairs + twins, Twin{ring[q], nullptr},
                                                 by_copy);
                if (t == pairs + twins || t->copy != ring[q])
                    continue; // a spline the step added
                if (!same_spline(t->orig, t->copy))
                    swap_contents(t->orig, t->copy);
                ring[q] = t->orig;
                if (old_last)
                    old_last->next = t->copy;
                else
                    old_first = t->copy;
                t->copy->prev = old_last;
                old_last = t->copy;
                ++old_count;
            }
            if (nbs > 0)
                link_ring(ring, nbs);
            if (old_first) {
                old_first->prev = old_last;
                old_last->next = old_first;
            }
            c->bs0 = nbs > 0 ? ring[0] : nullptr;
            c->nbs = w->nbs;
            c->form = w->form;
            std::swap(c->box, w->box);
            w->bs0 = w->bs = old_first;
            w->nbs = old_count;
        }
    }
    for (int i = 0; i < made; ++i)
        if (first_entry(curves, i))
            ks_db_crv(&work[i]);
    return result;
}

} // namespace

extern "C" {

int ks_crv_compat_nbs(int count, ks_curve **curves)
{
    if (count <= 0)
        return 0;
    const int r = compat_arguments(count, curves);
    return r != 0 ? r : on_copies(count, curves, common_breaks);
}

int ks_crv_compat(int count, ks_curve **curves)
{
    if (count <= 0)
        return 0;
    const int r = compat_arguments(count, curves);
    return r != 0 ? r : on_copies(count, curves, full_compat);
}

} // extern "C"
