// Splines built from plain lists, their chains read back, the layout rules
// of a knot chain, and an independent de Boor evaluator, for the tests of
// knot insertion, removal and knot vectors.
#pragma once

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object/spline_record.h"

namespace knottest {

// A spline of degree m over the full stored knot vector t(-(m-1)) ..
// t(n+m-1) (consecutive equal values share one double) with n + m control
// points of dim (+1 when rational) doubles each, in storage form.
inline ks_spline *build(int dim, int m, int rat, int form, const std::vector<double> &knots,
                        const std::vector<double> &pts)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, form);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, c->prev);
        else
            ks_cnode_bld_t(c, knots[i]);
    }
    const int dimh = KS_BS_DIMH(bs);
    c = bs->node0;
    for (int i = 0; i < n + m; ++i, c = c->next)
        for (int e = 0; e < dimh; ++e)
            c->Pw[e] = pts[static_cast<size_t>(i * dimh + e)];
    bs->node = bs->node0;
    return bs;
}

inline ks_cnode *first(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

// The node k places after node0 (before it for negative k).
inline ks_cnode *at(const ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

inline std::vector<double> knots(const ks_spline *bs)
{
    std::vector<double> out;
    for (const ks_cnode *c = first(bs); c; c = c->next)
        out.push_back(c->t ? *c->t : NAN);
    return out;
}

// Control points from node0 on, in storage form.
inline std::vector<double> points(const ks_spline *bs)
{
    std::vector<double> out;
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        for (int e = 0; e < dimh; ++e)
            out.push_back(c->Pw ? c->Pw[e] : NAN);
    return out;
}

// Which nodes share their predecessor's double.
inline std::vector<bool> sharing(const ks_spline *bs)
{
    std::vector<bool> out;
    for (const ks_cnode *c = first(bs); c; c = c->next)
        out.push_back(c->prev && c->t && c->prev->t == c->t);
    return out;
}

// The rules of a chain: n + 2m - 1 nodes with node0 m - 1 from the start
// and noden n after node0; control points exactly from node0 on; every node
// a knot; values never falling; equal neighbouring values in one double and
// every double held by one run of nodes.
inline ::testing::AssertionResult layout_ok(const ks_spline *bs)
{
    const int m = bs->m;
    const int n = bs->n;
    int index = 0;
    int i0 = -1;
    int in = -1;
    std::set<const double *> seen;
    const double *prev_t = nullptr;
    for (const ks_cnode *c = first(bs); c; c = c->next, ++index) {
        if (c->next && c->next->prev != c)
            return ::testing::AssertionFailure() << "broken back link at " << index;
        if (c == bs->node0)
            i0 = index;
        if (c == bs->noden)
            in = index;
        const bool before0 = i0 < 0;
        if (before0 != (c->Pw == nullptr))
            return ::testing::AssertionFailure() << "control point rule broken at " << index;
        if (!c->t)
            return ::testing::AssertionFailure() << "no knot at " << index;
        if (c->t != prev_t) {
            if (seen.count(c->t))
                return ::testing::AssertionFailure() << "double shared across runs at " << index;
            seen.insert(c->t);
        }
        if (c->prev) {
            if (*c->t < *c->prev->t)
                return ::testing::AssertionFailure() << "knots fall at " << index;
            if (*c->t == *c->prev->t && c->t != c->prev->t)
                return ::testing::AssertionFailure() << "equal knots in two doubles at " << index;
        }
        prev_t = c->t;
    }
    if (index != n + 2 * m - 1)
        return ::testing::AssertionFailure() << index << " nodes for n " << n << ", m " << m;
    if (i0 != m - 1 || in != i0 + n)
        return ::testing::AssertionFailure() << "node0 at " << i0 << ", noden at " << in;
    return ::testing::AssertionSuccess();
}

// De Boor's algorithm on the stored knots and control points, in
// homogeneous form; the Euclidean point (dim doubles).  t is clamped to the
// domain; at a knot the span to the right is used (the last non-empty one
// at the end).
inline std::vector<double> eval(const ks_spline *bs, double t)
{
    const int m = bs->m;
    const int n = bs->n;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);
    const std::vector<double> K = knots(bs);
    auto u = [&](int i) { return K[static_cast<size_t>(i + m - 1)]; };
    std::vector<std::vector<double>> P;
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        std::vector<double> h(c->Pw, c->Pw + dimh);
        if (bs->rat == 1)
            for (int e = 0; e < dim; ++e)
                h[e] *= h[dim];
        P.push_back(h);
    }
    if (t < u(0))
        t = u(0);
    if (t > u(n))
        t = u(n);
    int j = -1;
    for (int k = 0; k < n; ++k)
        if (u(k) <= t && u(k) < u(k + 1))
            j = k;
    std::vector<std::vector<double>> d(P.begin() + j, P.begin() + j + m + 1);
    for (int r = 1; r <= m; ++r)
        for (int l = m; l >= r; --l) {
            const double lo = u(j + l - m);
            const double hi = u(j + l + 1 - r);
            const double a = (t - lo) / (hi - lo);
            for (int e = 0; e < dimh; ++e)
                d[l][e] = (1.0 - a) * d[l - 1][e] + a * d[l][e];
        }
    std::vector<double> out(d[m].begin(), d[m].begin() + dim);
    if (bs->rat)
        for (double &x : out)
            x /= d[m][dim];
    return out;
}

// Largest distance between a's and b's points over count + 1 parameters
// evenly spread over [lo, hi].
inline double max_gap(const ks_spline *a, const ks_spline *b, double lo, double hi, int count = 64)
{
    double worst = 0.0;
    for (int i = 0; i <= count; ++i) {
        const double t = lo + (hi - lo) * i / count;
        const std::vector<double> p = eval(a, t);
        const std::vector<double> q = eval(b, t);
        double s = 0.0;
        for (size_t e = 0; e < p.size(); ++e)
            s += (p[e] - q[e]) * (p[e] - q[e]);
        worst = std::fmax(worst, std::sqrt(s));
    }
    return worst;
}

} // namespace knottest

#include <cstdlib>
#include <map>

#include "object/hooks.h"

namespace knottest {

// Memory hooks that check every release against its allocation: the same
// block, released once, with the size it was allocated with.
class SizedMemory {
public:
    SizedMemory()
    {
        blocks().clear();
        faults_ref() = 0;
        ks_mem_init_func(alloc, release);
    }
    ~SizedMemory() { ks_mem_init_func(nullptr, nullptr); }
    SizedMemory(const SizedMemory &) = delete;
    SizedMemory &operator=(const SizedMemory &) = delete;

    // Blocks allocated under these hooks and not yet released.
    size_t live() const { return blocks().size(); }
    // Releases of unknown blocks or with a wrong size.
    int faults() const { return faults_ref(); }

private:
    static std::map<void *, size_t> &blocks()
    {
        static std::map<void *, size_t> b;
        return b;
    }
    static int &faults_ref()
    {
        static int f = 0;
        return f;
    }
    static void *alloc(size_t bytes)
    {
        void *p = std::malloc(bytes ? bytes : 1);
        if (p)
            blocks()[p] = bytes;
        return p;
    }
    static void release(void **p, size_t bytes)
    {
        if (!p || !*p)
            return;
        auto it = blocks().find(*p);
        if (it == blocks().end() || it->second != bytes)
            ++faults_ref();
        if (it != blocks().end())
            blocks().erase(it);
        std::free(*p);
        *p = nullptr;
    }
};

} // namespace knottest
