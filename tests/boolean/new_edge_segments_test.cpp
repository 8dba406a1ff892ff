// New-edge chains of a boolean: filing of a face pair's edges, chains joined
// at unique vertices inside the face (closed loops, open paths, no joins at
// vertices of three or more edges or on old edges), freeing with and
// without the edges, refused allocations, and the face-pair loop with its
// box test and progress polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "boolean/new_edges/new_edge_chains_internal.h"
#include "boolean/new_edges/new_edge_segments.h"
#include "boolean/classification/edge_face_crossings.h"
#include "boolean/face_face/crossings_to_face_data.h"
#include "boolean/records/crossing_lookup.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/progress.h"
#include "core/progress_internal.h"
#include "object/model/generic.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"

namespace {

struct Spec {
    int v0, v1;
    bool on0, on1; // ends on an old edge
};

// A lone record of a new edge without curves.
KS_TEDL *record(const Spec &s, ks_tedge *old)
{
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, 0, 0, nullptr, 0.0, nullptr);
    KS_TEDL *d = ks_bld_tedl_data(nullptr, nullptr, s.v0, s.v1, te, 0, 0, 1, -1);
    d->ote0 = s.on0 ? old : nullptr;
    d->ote1 = s.on1 ? old : nullptr;
    return d;
}

// The ring of the records in arrival order.
KS_TEDL *ring_of(const std::vector<Spec> &specs, ks_tedge *old)
{
    KS_TEDL *head = nullptr;
    for (const Spec &s : specs) {
        KS_TEDL *d = record(s, old);
        if (head) {
            d->next = head;
            d->prev = head->prev;
            head->prev->next = d;
            head->prev = d;
        } else {
            head = d;
        }
    }
    return head;
}

struct Entry {
    ks_ftes *e = nullptr;
    ks_tedge *old = nullptr;
    Entry()
    {
        e = static_cast<ks_ftes *>(ks_al_mem(sizeof(ks_ftes)));
        e->next = e->prev = e;
        e->face = nullptr;
        e->tesegl = nullptr;
        old = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, 0, 0, nullptr, 0.0, nullptr);
    }
    ~Entry()
    {
        ks_db_ftes(&e, 1);
        ks_db_te(&old);
    }
    std::vector<ks_tesegl *> chains() const
    {
        std::vector<ks_tesegl *> out;
        for (ks_tesegl *c = e->tesegl; c; c = c->next)
            out.push_back(c);
        return out;
    }
};

// The records of a chain, checked for consistent links of records and
// edges, null at both ends.
std::vector<KS_TEDL *> walk(const ks_tesegl *c)
{
    std::vector<KS_TEDL *> out;
    EXPECT_EQ(c->tedl0->prev, nullptr);
    EXPECT_EQ(c->tedl1->next, nullptr);
    EXPECT_EQ(c->tedl0->te->prev, nullptr);
    EXPECT_EQ(c->tedl1->te->next, nullptr);
    for (KS_TEDL *d = c->tedl0; d; d = d->next) {
        out.push_back(d);
        if (d->next) {
            EXPECT_EQ(d->next->prev, d);
            EXPECT_EQ(d->te->next, d->next->te);
            EXPECT_EQ(d->next->te->prev, d->te);
            EXPECT_EQ(d->V_id1, d->next->V_id0);
        }
        if (out.size() > 100)
            break;
    }
    EXPECT_EQ(out.back(), c->tedl1);
    return out;
}

std::vector<std::vector<Spec>> permutations(std::vector<Spec> v)
{
    std::vector<int> idx(v.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = int(i);
    std::vector<std::vector<Spec>> out;
    do {
        std::vector<Spec> p;
        for (int i : idx)
            p.push_back(v[size_t(i)]);
        out.push_back(p);
    } while (std::next_permutation(idx.begin(), idx.end()));
    return out;
}

TEST(NewEdgeChains, GatherPutsTheRingInReverseArrivalOrder)
{
    Entry E;
    KS_TEDL *r = ring_of({{1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 0, 0}}, E.old);
    ASSERT_TRUE(ks::gather_new_edges(E.e, &r));
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(E.chains().size(), 1u);
    std::vector<int> ids;
    for (KS_TEDL *d = E.e->tesegl->tedl0; d; d = d->next)
        ids.push_back(d->V_id0);
    EXPECT_EQ(ids, (std::vector<int>{5, 3, 1}));
    EXPECT_EQ(E.e->tesegl->tedl1->V_id0, 1);
}

TEST(NewEdgeChains, ChainsJoinOnlyAtUniqueInnerVertices)
{
    struct Case {
        const char *what;
        std::vector<Spec> edges;
        size_t chains;   // for every arrival order
        bool closed;     // the one chain is closed
    } cases[] = {
        {"closed single edge", {{5, 5, 0, 0}}, 1, true},
        {"closed loop of three", {{1, 2, 0, 0}, {2, 3, 0, 0}, {3, 1, 0, 0}}, 1, true},
        {"open path of three", {{1, 2, 0, 0}, {2, 3, 0, 0}, {3, 4, 0, 0}}, 1, false},
        {"two in, two out at 7", {{1, 7, 0, 0}, {2, 7, 0, 0}, {7, 3, 0, 0}, {7, 4, 0, 0}}, 4, false},
        {"ends on an old edge", {{1, 2, 0, 1}, {2, 3, 1, 0}}, 2, false},
        {"path between old edges", {{1, 2, 1, 0}, {2, 3, 0, 0}, {3, 4, 0, 1}}, 1, false},
    };
    for (const Case &c : cases) {
        for (const std::vector<Spec> &order : permutations(c.edges)) {
            Entry E;
            KS_TEDL *r = ring_of(order, E.old);
            ASSERT_TRUE(ks::gather_new_edges(E.e, &r));
            ASSERT_TRUE(ks::build_new_edge_chains(E.e));
            const auto chains = E.chains();
            ASSERT_EQ(chains.size(), c.chains) << c.what;
            size_t total = 0;
            for (ks_tesegl *ch : chains) {
                const auto recs = walk(ch);
                total += recs.size();
                const bool closed = ch->tedl0->V_id0 == ch->tedl1->V_id1;
                if (c.chains == 1) {
                    EXPECT_EQ(closed, c.closed) << c.what;
                    if (c.closed) {
                        EXPECT_EQ(ch->tedl0->ote0, nullptr);
                        EXPECT_EQ(ch->tedl1->ote1, nullptr);
                    }
                }
            }
            EXPECT_EQ(total, c.edges.size()) << c.what;
        }
    }
}

TEST(NewEdgeChains, ThreeEdgesAtAnInnerVertexStaySeparate)
{
    // Two edges arrive at 7 and one leaves; the leaving one is placed last
    // (it arrived first), when both arriving edges already end chains.
    Entry E;
    KS_TEDL *r = ring_of({{7, 3, 0, 0}, {1, 7, 0, 0}, {2, 7, 0, 0}}, E.old);
    ASSERT_TRUE(ks::gather_new_edges(E.e, &r));
    ASSERT_TRUE(ks::build_new_edge_chains(E.e));
    const auto chains = E.chains();
    ASSERT_EQ(chains.size(), 3u);
    for (ks_tesegl *c : chains)
        EXPECT_EQ(c->tedl0, c->tedl1);
}

TEST(NewEdgeChains, FreeingWithAndWithoutTheEdges)
{
    KsCountingMemory mem;
    {
        Entry E;
        KS_TEDL *r = ring_of({{1, 2, 0, 0}, {8, 9, 0, 0}}, E.old);
        ks::gather_new_edges(E.e, &r);
        ks::build_new_edge_chains(E.e);
        auto chains = E.chains();
        ASSERT_EQ(chains.size(), 2u);
        // Unlinking the second chain joins its neighbours; flag 0 leaves its
        // edge to the caller.
        ks_tedge *kept = chains[1]->tedl0->te;
        ks_tesegl *c = chains[1];
        ks_db_tesegl(&c, 0);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(chains[0]->next, nullptr);
        ks_db_te(&kept);
    }
    EXPECT_EQ(mem.live(), 0u);
    ks_ftes *none = nullptr;
    ks_db_ftes(&none, 1);
    ks_db_ftes(nullptr, 1);
    ks_db_tesegl(nullptr, 1);
}

TEST(NewEdgeChains, RefusedChainRecordsLeaveTheEntryFreeable)
{
    const std::vector<Spec> edges = {{1, 2, 0, 0}, {5, 6, 0, 0}, {8, 9, 0, 0}, {3, 3, 0, 0}};
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Entry E;
            KS_TEDL *r = ring_of(edges, E.old);
            ks::gather_new_edges(E.e, &r);
            mem.fail_once(k);
            const bool ok = ks::build_new_edge_chains(E.e);
            refused = mem.refusals();
            EXPECT_EQ(ok, refused == 0) << k;
            // Every record is still held (the unplaced ones as one more
            // list), so freeing the entry frees them all.
            size_t total = 0;
            for (ks_tesegl *c : E.chains())
                for (KS_TEDL *d = c->tedl0; d; d = d->next)
                    ++total;
            EXPECT_EQ(total, edges.size()) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

// ------------------------------------------------------------ face pairs

std::vector<std::pair<int, int>> g_ticks;
int g_stop_at = -1;
int tick_hook(int count, int total)
{
    g_ticks.push_back({count, total});
    return int(g_ticks.size()) - 1 == g_stop_at ? 1 : 0;
}

struct TickRun {
    TickRun(int stop_at)
    {
        g_ticks.clear();
        g_stop_at = stop_at;
        ks_register_tick_function(tick_hook);
        ks_tick_start(6188, 10);
    }
    ~TickRun()
    {
        ks_tick_end(6188);
        ks_register_tick_function(nullptr);
    }
};

ks_face *plane_face(double u0, double u1, double v0, double v1, double z = 0.0)
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1},
                                          {u0, v0, z, u1, v0, z, u0, v1, z, u1, v1, z});
    s->stype = KS_PLANE;
    return ks_face_srf(s);
}

ks_face *cylinder_face()
{
    const double P0[3] = {0.5, 0.5, -1}, P1[3] = {0.5, 0.5, 1};
    int err = 0;
    return ks_face_srf(ks_srf_cyl(P0, P1, 0.3, &err));
}

struct ShellPair {
    ks_shell *A, *B;
    ShellPair(ks_face *a, ks_face *b)
        : A(ks_bld_sh(nullptr, nullptr, nullptr, 0, a)), B(ks_bld_sh(nullptr, nullptr, nullptr, 0, b))
    {
    }
    ~ShellPair()
    {
        ks_ob *a = reinterpret_cast<ks_ob *>(A), *b = reinterpret_cast<ks_ob *>(B);
        ks_delete(&a);
        ks_delete(&b);
    }
};

// The face/face data of the two shells as the boolean makes it before this
// stage: every trimming edge against the other shell's faces, both lists
// made consistent and turned into face-pair records.
ks_ffxdh *face_data(ShellPair &S, int *vid)
{
    ks_tefxdh *hA = ks_bld_tefxdh(nullptr), *hB = ks_bld_tefxdh(nullptr);
    int err = 0;
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(S.A), reinterpret_cast<ks_ob *>(S.B), 0.0, 0, hA, &err);
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(S.B), reinterpret_cast<ks_ob *>(S.A), 0.0, 0, hB, &err);
    EXPECT_EQ(err, 0);
    ks_tefxhs_consistent(hA, hB);
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    ks_tef_to_ff(hA, hB, vid, ff, 1);
    ks_db_tefxdh(&hA);
    ks_db_tefxdh(&hB);
    return ff;
}

TEST(NewEdgeSegments, FacesApartAreNeverIntersected)
{
    ShellPair S(plane_face(0, 1, 0, 1), plane_face(0, 1, 0, 1, 3e-6));
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    TickRun run(-1);
    int vid = 0, err = 0;
    ks_ftes *la = reinterpret_cast<ks_ftes *>(1), *lb = reinterpret_cast<ks_ftes *>(1);
    ks_b_new_te_segs(S.A, S.B, ff, &vid, 1e-4, &la, &lb, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(la, nullptr);
    EXPECT_EQ(lb, nullptr);
    EXPECT_EQ(ff->fAfBxd, nullptr);
    EXPECT_EQ(g_ticks.size(), 1u); // only the start of the run
    ks_db_ffxdh(&ff);
}

TEST(NewEdgeSegments, ClosedLoopInsideAFaceIsOneClosedChain)
{
    ShellPair S(plane_face(-1, 2, -1, 2), cylinder_face());
    int vid = 0, err = 0;
    ks_ffxdh *ff = face_data(S, &vid);
    TickRun run(-1);
    ks_ftes *la = nullptr, *lb = nullptr;
    ks_b_new_te_segs(S.A, S.B, ff, &vid, 1e-4, &la, &lb, &err);
    ASSERT_EQ(err, 0);
    // One progress poll for the one pair, the count unchanged.
    ASSERT_EQ(g_ticks.size(), 2u);
    EXPECT_EQ(g_ticks[1], g_ticks[0]);
    ASSERT_NE(la, nullptr);
    EXPECT_EQ(la->next, la);
    EXPECT_EQ(la->face, S.A->face0);
    ASSERT_NE(la->tesegl, nullptr);
    EXPECT_EQ(la->tesegl->next, nullptr);
    const ks_tesegl *c = la->tesegl;
    EXPECT_EQ(c->tedl0->V_id0, c->tedl1->V_id1);
    EXPECT_EQ(c->tedl0->ote0, nullptr);
    EXPECT_EQ(c->tedl1->ote1, nullptr);
    walk(c);
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->face, S.B->face0);
    EXPECT_NE(ff->fAfBxd, nullptr);
    ks_db_ftes(&la, 1);
    ks_db_ftes(&lb, 1);
    EXPECT_EQ(la, nullptr);
    ks_db_ffxdh(&ff);
}

TEST(NewEdgeSegments, HostStopSetsTheFlagAndLeavesFreeableLists)
{
    ShellPair S(plane_face(-1, 2, -1, 2), cylinder_face());
    {
        // A first full run leaves the faces' caches (boxes, surface
        // records) in place.
        int vid = 0, err = 0;
        ks_ffxdh *ff = face_data(S, &vid);
        ks_ftes *la = nullptr, *lb = nullptr;
        ks_b_new_te_segs(S.A, S.B, ff, &vid, 1e-4, &la, &lb, &err);
        ks_db_ftes(&la, 1);
        ks_db_ftes(&lb, 1);
        ks_db_ffxdh(&ff);
    }
    KsCountingMemory mem;
    {
        int vid = 0, err = 0;
        ks_ffxdh *ff = face_data(S, &vid);
        TickRun run(1); // stop at the first poll after the start
        ks_ftes *la = nullptr, *lb = nullptr;
        ks_b_new_te_segs(S.A, S.B, ff, &vid, 1e-4, &la, &lb, &err);
        EXPECT_EQ(err, 1);
        ks_db_ftes(&la, 1);
        ks_db_ftes(&lb, 1);
        ks_db_ffxdh(&ff);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
