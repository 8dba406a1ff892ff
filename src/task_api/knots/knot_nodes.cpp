// Knot nodes at the task level: chain ends, separating and joining shared
// knot values, repair of over-long runs and of nearly equal knots, removal
// of knots beyond the degree's multiplicity, spreading of close knots.
//
// The spline chain and the two directions of a surface are the same walk:
// a sequence of positions with a value pointer each, where setting the
// pointer of a surface position sets it for the whole column (row).
#include "task_api/knots/knot_nodes.h"

#include <cmath>
#include <initializer_list>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface/knots/knot_removal.h"
#include "surface/editing/surface_orientation.h"
#include "task_api/common/tolerances.h"

namespace {

double *new_value(double x)
{
    auto *t = static_cast<double *>(ks_al_mem(sizeof(double)));
    if (t)
        *t = x;
    return t;
}

void free_value(double *t)
{
    void *mem = t;
    ks_dal_mem(&mem, sizeof(double));
}

// Knots closer than this are one knot; the smallest gap between distinct
// knots after a repair.
constexpr double kMinGap = 1e-10;

// The step that moves a knot b off its predecessor a: 2e-10, or a step
// relative to their size where that is larger (so it stays above the
// spacing of doubles there).
double separation(double a, double b)
{
    const double rel = 0.5 * (std::fabs(a) + std::fabs(b)) * 1e-15;
    return rel > 2.0 * kMinGap ? rel : 2.0 * kMinGap;
}

struct SplineChain {
    ks_spline *bs;
    using Node = ks_cnode *;
    Node first() const { return KSI_getFirstSplineNode(bs); }
    static Node next(Node n) { return n->next; }
    static Node prev(Node n) { return n->prev; }
    static double *get(Node n) { return n->t; }
    static void set(Node n, double *p) { n->t = p; }
    Node domain_start() const { return bs->node0; }
    Node domain_end() const { return bs->noden; }
    int degree() const { return bs->m; }
};

// The u chain (along_v false) walks the first row and sets whole columns;
// the v chain walks the first column and sets whole rows.
struct SurfaceChain {
    ks_surface *srf;
    bool along_v;
    using Node = ks_snode *;
    Node first() const { return KSI_getFirstSurfaceNode(srf); }
    Node next(Node n) const { return along_v ? n->vnext : n->unext; }
    Node prev(Node n) const { return along_v ? n->vprev : n->uprev; }
    double *get(Node n) const { return along_v ? n->v : n->u; }
    void set(Node n, double *p) const
    {
        if (along_v) {
            for (ks_snode *m = KSI_getFirstSurfaceNodeU(n); m; m = m->unext)
                m->v = p;
        } else {
            for (ks_snode *m = KSI_getFirstSurfaceNodeV(n); m; m = m->vnext)
                m->u = p;
        }
    }
    // The chain's position in the column (row) of a control node.
    Node position_of(Node n) const
    {
        if (!n)
            return nullptr;
        return along_v ? KSI_getFirstSurfaceNodeU(n) : KSI_getFirstSurfaceNodeV(n);
    }
    Node domain_start() const { return position_of(srf->node0); }
    Node domain_end() const { return position_of(srf->noden); }
    int degree() const { return along_v ? srf->mv : srf->mu; }
};

template <class Chain> void separate(const Chain &c)
{
    typename Chain::Node n = c.first();
    if (!n)
        return;
    double *prev_orig = c.get(n);
    for (n = c.next(n); n; n = c.next(n)) {
        double *orig = c.get(n);
        if (orig && orig == prev_orig) {
            if (double *p = new_value(*orig))
                c.set(n, p);
        }
        prev_orig = orig;
    }
}

// The positions from m on that share m's value (old) get one new copy of
// it.
template <class Chain> void give_copy_from(const Chain &c, typename Chain::Node m, double *old)
{
    double *p = new_value(*old);
    if (!p)
        return;
    for (; m && c.get(m) == old; m = c.next(m))
        c.set(m, p);
}

// The domain's start knot kept apart from interior knots equal to it: the
// positions after the start that share its value get a copy of their own.
template <class Chain> void split_after_start(const Chain &c, typename Chain::Node s)
{
    if (!s || !c.next(s) || !c.get(s) || c.get(c.next(s)) != c.get(s))
        return;
    give_copy_from(c, c.next(s), c.get(s));
}

// The same at the end: the end position and those after it get a copy of
// their own when an interior position before it shares the value.
template <class Chain> void split_from_end(const Chain &c, typename Chain::Node e)
{
    if (!e || !c.prev(e) || !c.get(e) || c.get(c.prev(e)) != c.get(e))
        return;
    give_copy_from(c, e, c.get(e));
}

// Runs longer than the degree give their surplus nodes a value 1e-10
// higher; a run closer than 1e-10 above its predecessor moves up by the
// separation.  One change per pass, until a pass changes nothing.
template <class Chain> void repair_runs(const Chain &c, int degree)
{
    long count = 0;
    for (typename Chain::Node n = c.first(); n; n = c.next(n))
        ++count;
    const long max_passes = 64 * (count + 1);
    for (long pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        typename Chain::Node n = c.first();
        while (n && !changed) {
            double *val = c.get(n);
            typename Chain::Node m = c.next(n);
            int len = 1;
            while (m && val && c.get(m) == val) {
                ++len;
                m = c.next(m);
            }
            if (val && degree >= 1 && len > degree) {
                typename Chain::Node q = n;
                for (int k = 0; k < degree; ++k)
                    q = c.next(q);
                double *p = new_value(*val + kMinGap);
                if (!p)
                    return;
                for (typename Chain::Node r = q; r != m; r = c.next(r))
                    c.set(r, p);
                changed = true;
                break;
            }
            if (m && val && c.get(m) && *c.get(m) - *val < kMinGap) {
                *c.get(m) = *val + separation(*val, *c.get(m));
                changed = true;
                break;
            }
            n = m;
        }
        if (!changed)
            return;
    }
}

template <class Chain> double largest(const Chain &c, typename Chain::Node last)
{
    typename Chain::Node f = c.first();
    if (!f || !last || !c.get(f) || !c.get(last))
        return 0.0;
    const double a = std::fabs(*c.get(f)), b = std::fabs(*c.get(last));
    const double m = a > b ? a : b;
    return m > kMinGap ? m : kMinGap;
}

template <class Chain> void join(const Chain &c, double largest_knot)
{
    if (!c.first())
        return;
    separate(c);
    const double tol = largest_knot * kMinGap > KS_tol_knot ? largest_knot * kMinGap : KS_tol_knot;
    typename Chain::Node prev = c.first();
    for (typename Chain::Node n = c.next(prev); n; prev = n, n = c.next(n)) {
        double *a = c.get(prev), *b = c.get(n);
        if (a && b && a != b && *b - *a < tol) {
            // Every position still holding b (a copy the separation could
            // not make) moves with it, so b is freed once and never read.
            c.set(n, a);
            while (c.next(n) && c.get(c.next(n)) == b) {
                n = c.next(n);
                c.set(n, a);
            }
            free_value(b);
        }
    }
    // The domain's end knots stay apart from interior ones.
    split_after_start(c, c.domain_start());
    split_from_end(c, c.domain_end());
    repair_runs(c, c.degree());
}

double remove_over_multiple(ks_surface *srf, bool along_v)
{
    if (!srf || !srf->node0)
        return 0.0;
    const SurfaceChain c{srf, along_v};
    const int degree = c.degree();
    double last = 0.0;
    // Runs whose removal was refused are passed over afterwards.
    const double *refused[64];
    int nrefused = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        ks_snode *target = nullptr;
        for (ks_snode *n = c.first(); n && !target;) {
            double *val = c.get(n);
            ks_snode *m = c.next(n);
            int len = 1;
            while (m && val && c.get(m) == val) {
                ++len;
                m = c.next(m);
            }
            bool skip = false;
            for (int k = 0; k < nrefused; ++k)
                skip = skip || refused[k] == val;
            if (val && len > degree && !skip)
                target = n;
            n = m;
        }
        if (!target)
            break;
        // The cursor on the run, in the control node's row (column).
        double *val = c.get(target);
        ks_snode *cursor = nullptr;
        for (ks_snode *n = along_v ? KSI_getFirstSurfaceNodeV(srf->node0)
                                   : KSI_getFirstSurfaceNodeU(srf->node0);
             n && !cursor; n = along_v ? n->vnext : n->unext)
            if ((along_v ? n->v : n->u) == val)
                cursor = n;
        int err = 0;
        if (cursor) {
            srf->node = cursor;
            const double r = ks_srf_rem_kn(srf, along_v ? 1 : 0, -1, 0, &err);
            if (!err)
                last = r;
        }
        if (!cursor || err) {
            if (nrefused == 64)
                break;
            refused[nrefused++] = val;
        }
    }
    srf->node = srf->node0;
    return last;
}

// Distinct values of the chain closer than c to their predecessor (before
// any change) are moved up by c, cumulatively.  Sets *last to each value
// written.
void spread(const SurfaceChain &ch, double c, double *last)
{
    ks_snode *n = ch.first();
    if (!n || !ch.get(n))
        return;
    double *prev_ptr = ch.get(n);
    double prev_before = *prev_ptr, total = 0.0;
    for (n = ch.next(n); n; n = ch.next(n)) {
        double *p = ch.get(n);
        if (!p || p == prev_ptr)
            continue;
        const double before = *p;
        if (before - prev_before < c)
            total += c;
        *p = before + total;
        *last = *p;
        prev_ptr = p;
        prev_before = before;
    }
}

// Gives the control region's nodes that share their predecessor's value a
// value of their own (whole columns or rows).
void separate_control_region(ks_surface *srf, bool along_v)
{
    const SurfaceChain c{srf, along_v};
    ks_snode *n = srf->node0;
    const int spans = along_v ? srf->nv : srf->nu;
    double *prev_orig = c.get(n);
    for (int k = 0; k < spans && n; ++k) {
        n = c.next(n);
        if (!n)
            break;
        double *orig = c.get(n);
        if (orig && orig == prev_orig) {
            if (double *p = new_value(*orig))
                c.set(n, p);
        }
        prev_orig = orig;
    }
}

bool domain_of(const ks_surface *srf, bool along_v, double *a, double *b)
{
    if (!srf->node0 || !srf->noden)
        return false;
    const double *s = along_v ? srf->node0->v : srf->node0->u;
    const double *e = along_v ? srf->noden->v : srf->noden->u;
    if (!s || !e)
        return false;
    *a = *s;
    *b = *e;
    return true;
}

void separate_ends(ks_surface *srf, bool along_v)
{
    if (!srf || !srf->node0)
        return;
    const SurfaceChain c{srf, along_v};
    ks_snode *corner = c.first();
    // The first value: every later position that shares it, each its own.
    double *f = c.get(corner);
    for (ks_snode *n = c.next(corner); n && f && c.get(n) == f; n = c.next(n)) {
        double *p = new_value(*f);
        if (!p)
            return;
        c.set(n, p);
    }
    // The last value: going back from the last position.
    ks_snode *last = corner;
    while (c.next(last))
        last = c.next(last);
    double *v = c.get(last);
    for (ks_snode *n = along_v ? last->vprev : last->uprev; n && v && c.get(n) == v;
         n = along_v ? n->vprev : n->uprev) {
        double *p = new_value(*v);
        if (!p)
            return;
        c.set(n, p);
    }
}

} // namespace

extern "C" {

ks_cnode *KSI_getFirstSplineNode(ks_spline *bs)
{
    if (!bs || !bs->node0)
        return nullptr;
    ks_cnode *n = bs->node0;
    while (n->prev)
        n = n->prev;
    return n;
}

ks_cnode *KSI_getLastSplineNode(ks_spline *bs)
{
    if (!bs || !bs->noden)
        return nullptr;
    ks_cnode *n = bs->noden;
    while (n->next)
        n = n->next;
    return n;
}

double KSI_getLargestSplineKnot(ks_spline *bs)
{
    if (!bs)
        return 0.0;
    return largest(SplineChain{bs}, KSI_getLastSplineNode(bs));
}

void KSI_separateSplineKnotPointers(ks_spline *bs)
{
    if (bs)
        separate(SplineChain{bs});
}

void KSI_joinSplineKnotPointers(ks_spline *bs)
{
    if (bs && bs->node0)
        join(SplineChain{bs}, KSI_getLargestSplineKnot(bs));
}

ks_snode *KSI_getFirstSurfaceNode(ks_surface *srf)
{
    if (!srf || !srf->node0)
        return nullptr;
    return KSI_getFirstSurfaceNodeV(KSI_getFirstSurfaceNodeU(srf->node0));
}

ks_snode *KSI_getLastSurfaceNode(ks_surface *srf)
{
    if (!srf || !srf->noden)
        return nullptr;
    return KSI_getLastSurfaceNodeV(KSI_getLastSurfaceNodeU(srf->noden));
}

ks_snode *KSI_getFirstSurfaceNodeU(ks_snode *node)
{
    if (!node)
        return nullptr;
    while (node->uprev)
        node = node->uprev;
    return node;
}

ks_snode *KSI_getLastSurfaceNodeU(ks_snode *node)
{
    if (!node)
        return nullptr;
    while (node->unext)
        node = node->unext;
    return node;
}

ks_snode *KSI_getFirstSurfaceNodeV(ks_snode *node)
{
    if (!node)
        return nullptr;
    while (node->vprev)
        node = node->vprev;
    return node;
}

ks_snode *KSI_getLastSurfaceNodeV(ks_snode *node)
{
    if (!node)
        return nullptr;
    while (node->vnext)
        node = node->vnext;
    return node;
}

double KSI_getLargestKnotU(ks_surface *srf)
{
    if (!srf)
        return 0.0;
    return largest(SurfaceChain{srf, false}, KSI_getLastSurfaceNodeU(KSI_getFirstSurfaceNode(srf)));
}

double KSI_getLargestKnotV(ks_surface *srf)
{
    if (!srf)
        return 0.0;
    return largest(SurfaceChain{srf, true}, KSI_getLastSurfaceNodeV(KSI_getFirstSurfaceNode(srf)));
}

void KSI_separateEndKnotPointersInU(ks_surface *srf)
{
    separate_ends(srf, false);
}

void KSI_separateEndKnotPointersInV(ks_surface *srf)
{
    separate_ends(srf, true);
}

void KSI_separateKnotPointersInU(ks_surface *srf)
{
    if (srf && srf->node0)
        separate(SurfaceChain{srf, false});
}

void KSI_separateKnotPointersInV(ks_surface *srf)
{
    if (srf && srf->node0)
        separate(SurfaceChain{srf, true});
}

void KSI_joinKnotPointersInU(ks_surface *srf)
{
    if (srf && srf->node0)
        join(SurfaceChain{srf, false}, KSI_getLargestKnotU(srf));
}

void KSI_joinKnotPointersInV(ks_surface *srf)
{
    if (srf && srf->node0)
        join(SurfaceChain{srf, true}, KSI_getLargestKnotV(srf));
}

double KSI_removeOverMultipleKnotsInU(ks_surface *srf)
{
    return remove_over_multiple(srf, false);
}

double KSI_removeOverMultipleKnotsInV(ks_surface *srf)
{
    return remove_over_multiple(srf, true);
}

double KSI_separateSurfaceKnots(ks_surface *srf, int separate_pointers)
{
    if (!srf || !srf->node0)
        return 0.0;
    if (separate_pointers) {
        separate_control_region(srf, false);
        separate_control_region(srf, true);
    }
    double ktol = 1e-10;
    KSI_getKnotTolerance(&ktol);
    double last = 0.0;
    for (bool along_v : {false, true}) {
        const SurfaceChain c{srf, along_v};
        ks_snode *f = c.first();
        ks_snode *l = f;
        while (l && c.next(l))
            l = c.next(l);
        if (!f || !c.get(f) || !c.get(l))
            continue;
        double step = (*c.get(l) - *c.get(f)) * ktol;
        if (!(step >= kMinGap))
            step = kMinGap;
        spread(c, step, &last);
    }
    return last;
}

double KSI_scaleSurfaceKnots(ks_surface *srf, int force)
{
    if (!srf || !srf->node0)
        return 0.0;
    double a, b;
    if (domain_of(srf, false, &a, &b) && (force || srf->nu > b - a))
        ks_srf_chv_lnu(srf, 0.0, srf->nu);
    if (domain_of(srf, true, &a, &b) && (force || srf->nv > b - a))
        ks_srf_chv_lnv(srf, 0.0, srf->nv);
    return KSI_separateSurfaceKnots(srf, 0);
}

} // extern "C"
