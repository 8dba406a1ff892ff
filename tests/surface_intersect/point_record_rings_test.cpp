// Splicing and cutting rings of intersection points, against a plain model
// of the rings as sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "surface_intersect/records/data_point_rings.h"

namespace {

// n records with ids id0, id0 + 1, ... in one ring, headed by the first.
std::vector<ks_xssd *> ring(int n, int id0)
{
    std::vector<ks_xssd *> r;
    for (int k = 0; k < n; ++k) {
        auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        std::memset(x, 0, sizeof *x);
        x->V_id = id0 + k;
        r.push_back(x);
    }
    for (int k = 0; k < n; ++k) {
        r[k]->next = r[(k + 1) % n];
        r[k]->prev = r[(k + n - 1) % n];
    }
    return r;
}

// Ids from the head along next; every link checked for symmetry.
std::vector<int> ids(const ks_xssd *head)
{
    std::vector<int> out;
    if (!head)
        return out;
    const ks_xssd *x = head;
    do {
        EXPECT_EQ(x->next->prev, x);
        out.push_back(x->V_id);
        x = x->next;
    } while (x != head && out.size() < 1000);
    return out;
}

using PointRings = BalancedMemoryTest;

TEST_F(PointRings, InsertingGoesAtTheEnd)
{
    std::vector<ks_xssd *> two = ring(2, 1), three = ring(3, 10);
    ks_xssd *head = nullptr;
    ks_xssd_insert(&head, two[0]);
    EXPECT_EQ(head, two[0]);
    ks_xssd_insert(&head, three[0]);
    EXPECT_EQ(head, two[0]);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 10, 11, 12}));
    ks_xssd_insert(nullptr, three[0]);
    EXPECT_EQ(ids(head).size(), 5u);
    ks_db_xssdl(&head);
}

TEST_F(PointRings, ExtractingRuns)
{
    std::vector<ks_xssd *> r = ring(5, 1);
    ks_xssd *head = r[0];
    // Not holding the head: the head stays, the record after the run comes
    // back, the run closes on itself.
    EXPECT_EQ(ks_xssd_extract(&head, r[1], r[2]), r[3]);
    EXPECT_EQ(head, r[0]);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(ids(r[1]), (std::vector<int>{2, 3}));
    // Holding the head (wrapping round it): the head moves past the run.
    EXPECT_EQ(ks_xssd_extract(&head, r[4], r[0]), r[3]);
    EXPECT_EQ(head, r[3]);
    EXPECT_EQ(ids(head), (std::vector<int>{4}));
    EXPECT_EQ(ids(r[4]), (std::vector<int>{5, 1}));
    // The whole ring: the head empties.
    EXPECT_EQ(ks_xssd_extract(&head, r[3], r[3]), nullptr);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(ids(r[3]), (std::vector<int>{4}));
    ks_xssd *whole = r[4];
    EXPECT_EQ(ks_xssd_extract(&whole, r[0], r[4]), nullptr);
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(ids(r[4]), (std::vector<int>{5, 1}));
    for (ks_xssd *h : {r[1], r[3], r[4]})
        ks_db_xssdl(&h);
}

TEST_F(PointRings, RunOffTheRingChangesNothing)
{
    std::vector<ks_xssd *> r = ring(4, 1), other = ring(2, 10);
    ks_xssd *head = r[0];
    EXPECT_EQ(ks_xssd_extract(&head, r[1], other[0]), nullptr);
    EXPECT_EQ(head, r[0]);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ks_xssd_extract(&head, nullptr, r[1]), nullptr);
    EXPECT_EQ(ks_xssd_extract(&head, r[1], nullptr), nullptr);
    EXPECT_EQ(head, r[0]);
    // A ring whose links loop past first: the walk ends, nothing changes.
    r[3]->next = r[2];
    EXPECT_EQ(ks_xssd_extract(&head, r[0], other[1]), nullptr);
    EXPECT_EQ(head, r[0]);
    r[3]->next = r[0];
    ks_xssd *o = other[0];
    ks_db_xssdl(&head);
    ks_db_xssdl(&o);
}

// Random splicing and cutting of rings over 40 records, mirrored on
// sequences: every ring keeps symmetric links and the model's order, and no
// record is lost or doubled.
TEST_F(PointRings, RandomSplicesKeepEveryRingWhole)
{
    std::mt19937 rng(20240);
    const int N = 40;
    std::vector<ks_xssd *> recs = ring(N, 0);
    for (ks_xssd *x : recs)
        x->next = x->prev = x;
    std::vector<ks_xssd *> heads(recs.begin(), recs.end());
    std::vector<std::vector<int>> model;
    for (int k = 0; k < N; ++k)
        model.push_back({k});
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int step = 0; step < 2000; ++step) {
        if (heads.size() > 1 && (pick(2) == 0 || heads.size() > 12)) {
            // Insert ring j into ring i.
            size_t i = pick(heads.size()), j = pick(heads.size() - 1);
            if (j >= i)
                ++j;
            ks_xssd_insert(&heads[i], heads[j]);
            model[i].insert(model[i].end(), model[j].begin(), model[j].end());
            heads.erase(heads.begin() + j);
            model.erase(model.begin() + j);
        } else {
            // Cut a run out of ring i.
            const size_t i = pick(heads.size());
            const std::vector<int> seq = model[i];
            const size_t n = seq.size(), a = pick(n), len = 1 + pick(n);
            ks_xssd *first = recs[seq[a]], *last = recs[seq[(a + len - 1) % n]];
            ks_xssd *after = ks_xssd_extract(&heads[i], first, last);
            std::vector<int> run, rest;
            bool head_in_run = false;
            for (size_t k = 0; k < len; ++k) {
                run.push_back(seq[(a + k) % n]);
                head_in_run = head_in_run || (a + k) % n == 0;
            }
            for (size_t k = len; k < n; ++k)
                rest.push_back(seq[(a + k) % n]);
            if (rest.empty()) {
                EXPECT_EQ(after, nullptr);
                EXPECT_EQ(heads[i], nullptr);
                heads[i] = first;
                model[i] = run;
                continue;
            }
            EXPECT_EQ(after, recs[rest[0]]);
            if (!head_in_run) {
                // The old head stays: the rest read from it.
                size_t h = 0;
                while (rest[h] != seq[0])
                    ++h;
                std::vector<int> rot(rest.begin() + h, rest.end());
                rot.insert(rot.end(), rest.begin(), rest.begin() + h);
                rest = rot;
            }
            model[i] = rest;
            heads.push_back(first);
            model.push_back(run);
        }
        size_t total = 0;
        for (size_t i = 0; i < heads.size(); ++i) {
            ASSERT_EQ(ids(heads[i]), model[i]) << "step " << step << " ring " << i;
            total += model[i].size();
        }
        ASSERT_EQ(total, static_cast<size_t>(N)) << step;
    }
    for (ks_xssd *&h : heads)
        ks_db_xssdl(&h);
}

} // namespace

// Freeing a ring frees each record once: a sound ring, a list ended by a
// null link, and a chain that loops back past its head (left alone rather
// than freed twice; its records are freed here by hand).
TEST_F(PointRings, FreeingBrokenRings)
{
    std::vector<ks_xssd *> a = ring(4, 1);
    ks_xssd *head = a[0];
    ks_db_xssdl(&head);
    EXPECT_EQ(head, nullptr);

    std::vector<ks_xssd *> b = ring(3, 1);
    b[2]->next = nullptr;
    b[0]->prev = nullptr;
    head = b[0];
    ks_db_xssdl(&head);
    EXPECT_EQ(head, nullptr);

    std::vector<ks_xssd *> c = ring(3, 1);
    c[2]->next = c[1];
    head = c[0];
    ks_db_xssdl(&head);
    EXPECT_EQ(head, nullptr);
    for (ks_xssd *x : c) {
        void *block = x;
        ks_dal_mem(&block, sizeof(ks_xssd));
    }
}
