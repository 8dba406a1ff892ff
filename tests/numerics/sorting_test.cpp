// Heap sorts: in place, by index and through callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "numerics/sorting.h"

namespace {

// The documented walk, written out plainly over an index array: sift down
// taking the right child only when strictly greater, stop when the child is
// not strictly greater; build from (n - 2) / 2, then pop into the end.  Ties
// come out in the order this walk leaves them, which callers rely on.
std::vector<int> reference_order(const std::vector<double> &keys)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> idx(keys.size());
    for (int k = 0; k < n; ++k)
        idx[k] = k;
    auto gt = [&](int i, int j) { return keys[idx[i]] > keys[idx[j]]; };
    auto sift = [&](int b, int m) {
        while (2 * b + 1 < m) {
            int c = 2 * b + 1;
            if (c + 1 < m && gt(c + 1, c))
                c = c + 1;
            if (!gt(c, b))
                break;
            std::swap(idx[b], idx[c]);
            b = c;
        }
    };
    if (n < 2)
        return idx;
    for (int b = (n - 2) / 2; b >= 0; --b)
        sift(b, n);
    for (int m = n - 1; m >= 1; --m) {
        std::swap(idx[0], idx[m]);
        sift(0, m);
    }
    return idx;
}

TEST(HeapSort, DocumentedThreeItems)
{
    double v[3] = {3, 1, 2};
    ks_heap_sort_d(v, 3);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.0);

    const double keys[3] = {3, 1, 2};
    int idx[3] = {-1, -1, -1};
    ks_heap_sort_dk(keys, idx, 3);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 0);
    EXPECT_EQ(keys[0], 3.0) << "keys are left as they were";
    EXPECT_EQ(keys[1], 1.0);
    EXPECT_EQ(keys[2], 2.0);

    const int ikeys[3] = {3, 1, 2};
    int iidx[3] = {-1, -1, -1};
    ks_heap_sort_ik(ikeys, iidx, 3);
    EXPECT_EQ(iidx[0], 1);
    EXPECT_EQ(iidx[1], 2);
    EXPECT_EQ(iidx[2], 0);
}

TEST(HeapSort, ShortInputs)
{
    double v[2] = {5, 4};
    ks_heap_sort_d(v, 1);
    ks_heap_sort_d(v, 0);
    ks_heap_sort_d(v, -3);
    EXPECT_EQ(v[0], 5.0);
    EXPECT_EQ(v[1], 4.0);
    int iv[2] = {5, 4};
    ks_heap_sort_i(iv, 1);
    ks_heap_sort_i(iv, -1);
    EXPECT_EQ(iv[0], 5);

    // One key still gets its identity permutation; none writes nothing.
    const double keys[1] = {7};
    int idx[2] = {9, 9};
    ks_heap_sort_dk(keys, idx, 1);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 9);
    idx[0] = 9;
    ks_heap_sort_dk(keys, idx, 0);
    ks_heap_sort_dk(keys, idx, -2);
    EXPECT_EQ(idx[0], 9);
    const int ikeys[1] = {7};
    ks_heap_sort_ik(ikeys, idx, 1);
    EXPECT_EQ(idx[0], 0);

    // The callback forms make no call for fewer than two items.
    static int calls;
    calls = 0;
    ks_heap_sort([](int, int) { ++calls; }, [](int, int) { return ++calls; }, 1);
    ks_heap_sort_dat([](int, int, void *) { ++calls; }, [](int, int, void *) { return ++calls; }, 0,
                     nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(HeapSort, RandomArraysAgainstStdSort)
{
    std::mt19937 rng(106);
    for (int n : {2, 3, 4, 5, 7, 8, 16, 31, 100, 1000}) {
        for (int rep = 0; rep < 5; ++rep) {
            // Few distinct values on alternate rounds, so that ties abound.
            std::uniform_int_distribution<int> pick(0, rep % 2 ? 5 : 1000000);
            std::vector<double> d(n);
            std::vector<int> i(n);
            for (int k = 0; k < n; ++k) {
                i[k] = pick(rng) - 3;
                d[k] = i[k] * 0.25;
            }
            std::vector<double> ds = d;
            std::vector<int> is = i;
            ks_heap_sort_d(ds.data(), n);
            ks_heap_sort_i(is.data(), n);
            std::vector<double> de = d;
            std::vector<int> ie = i;
            std::sort(de.begin(), de.end());
            std::sort(ie.begin(), ie.end());
            EXPECT_EQ(ds, de) << n;
            EXPECT_EQ(is, ie) << n;

            std::vector<int> idx(n, -1), iidx(n, -1);
            const std::vector<double> dkeep = d;
            ks_heap_sort_dk(d.data(), idx.data(), n);
            ks_heap_sort_ik(i.data(), iidx.data(), n);
            EXPECT_EQ(d, dkeep);
            std::vector<int> seen = idx;
            std::sort(seen.begin(), seen.end());
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(seen[k], k) << "idx is a permutation";
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(d[idx[k]], de[k]);
                EXPECT_EQ(i[iidx[k]], ie[k]);
            }
            // Ties in the order of the documented walk; int keys, being the
            // same order, leave them alike.
            EXPECT_EQ(idx, reference_order(d)) << n;
            EXPECT_EQ(iidx, idx) << n;
        }
    }
}

// Items known only through callbacks: the callbacks see indices inside the
// array only, and the result is ascending.
std::vector<double> *g_items;
bool g_out_of_range;
void swap_items(int i, int j)
{
    const int n = static_cast<int>(g_items->size());
    if (i < 0 || j < 0 || i >= n || j >= n)
        g_out_of_range = true;
    else
        std::swap((*g_items)[i], (*g_items)[j]);
}
int greater_items(int i, int j)
{
    const int n = static_cast<int>(g_items->size());
    if (i < 0 || j < 0 || i >= n || j >= n) {
        g_out_of_range = true;
        return 0;
    }
    return (*g_items)[i] > (*g_items)[j];
}

struct Pairs {
    std::vector<int> key, tag;
};
void swap_pairs(int i, int j, void *data)
{
    auto *p = static_cast<Pairs *>(data);
    std::swap(p->key[i], p->key[j]);
    std::swap(p->tag[i], p->tag[j]);
}
int greater_pairs(int i, int j, void *data)
{
    const auto *p = static_cast<const Pairs *>(data);
    return p->key[i] > p->key[j] ? 7 : 0; // any non-zero counts
}

TEST(HeapSort, ThroughCallbacks)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {2, 3, 9, 64, 257}) {
        std::vector<double> items(n);
        for (double &x : items)
            x = u(rng);
        std::vector<double> expected = items;
        std::sort(expected.begin(), expected.end());
        g_items = &items;
        g_out_of_range = false;
        ks_heap_sort(swap_items, greater_items, n);
        EXPECT_FALSE(g_out_of_range);
        EXPECT_EQ(items, expected);
    }

    // The data pointer reaches both callbacks; the pairs move together and
    // ties leave the order of the documented walk.
    Pairs p;
    std::vector<double> keys;
    for (int k = 0; k < 40; ++k) {
        p.key.push_back((k * 7) % 5);
        p.tag.push_back(k);
        keys.push_back(p.key.back());
    }
    ks_heap_sort_dat(swap_pairs, greater_pairs, 40, &p);
    EXPECT_EQ(p.tag, reference_order(keys));
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(p.key[k], keys[p.tag[k]]);
    EXPECT_TRUE(std::is_sorted(p.key.begin(), p.key.end()));
}

} // namespace
