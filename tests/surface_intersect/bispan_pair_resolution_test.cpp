// Resolution of touching bispan pairs into point segments: the cut of a
// piece into halves, the distribution of points between the halves, the
// depth bound, the abort polls, and whole runs of the pipeline stages
// (trees, edge points, common normals, edge-point distribution, resolution)
// on random bicubic pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../support/abort_hook.h"
#include "../support/error_hooks.h"
#include "../support/ks_test.h"
#include "../support/random_surfaces.h"
#include "../support/surface_fixtures.h"
#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "surface_construction/offset_surface.h"
#include "surface/control_net/surface_copy.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/resolution/bispan_pair_resolution_internal.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

using srftest::RandomShape;
using srftest::random_surface;

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A pipeline run over two surfaces: its two work records, the stages before
// the resolution, and the freeing of everything.
struct Pipeline {
    ks_Hspsp h{};
    KS_XSS_HEADER hs{};
    int vid = 1;
    int err = 0;

    Pipeline(ks_surface *A, ks_surface *B)
    {
        h.srfA = hs.srfA = A;
        h.srfB = hs.srfB = B;
        h.eps = hs.eps = KS_tol_dist;
    }
    ~Pipeline()
    {
        ks_db_Hsegs_contents(&hs);
        ks_db_Hspsp_contents(&h);
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Trees, edge points, common normals and edge-point distribution.
    bool prepare()
    {
        ks_xss_tree_prep(h.srfA, h.srfB, 0, KS_tol_dist, &h.treeA, &h.treeB, &err);
        if (err || !h.treeA || !h.treeB)
            return false;
        ks_xss_g_exbi_all(&h, KS_tol_dist, &err);
        ks_xss_db_ve(&h.ve);
        if (err)
            return false;
        ks_xss_dstrb_cnorm(&h, &hs, 0.0, &vid, &err);
        if (err)
            return false;
        ks_xss_dstrb_exbi(&h, &vid, &err);
        return err == 0;
    }

    int touching_pairs() const
    {
        int n = 0;
        for (ks_xss_tnode *l = ks_xss_tree_init_leaf(h.treeA); l; l = ks_xss_tree_next_leaf(l))
            for (ks_xss_ovref *o = l->tnode; o; o = o->next)
                ++n;
        return n;
    }

    std::vector<ks_xssd *> segment_points() const
    {
        std::vector<ks_xssd *> out;
        ks_xss_ptseg *s = hs.pseg0;
        if (!s)
            return out;
        do {
            ks_xssd *p = s->xssd0;
            if (p)
                do {
                    out.push_back(p);
                    p = p->next;
                } while (p && p != s->xssd0);
            s = s->next;
        } while (s && s != hs.pseg0);
        return out;
    }
};

RandomShape bicubic(int spans) { return RandomShape{3, 3, spans, spans, 0, 0, false, true}; }

// Random bicubic pairs are kept when their boxes meet, so that the stages
// have touching pairs to work on.
std::vector<unsigned> meeting_seeds(int spans, int wanted)
{
    std::vector<unsigned> out;
    for (unsigned seed = 1; out.size() < size_t(wanted) && seed < 400; ++seed) {
        SurfacePtr A = random_surface(bicubic(spans), 2 * seed);
        SurfacePtr B = random_surface(bicubic(spans), 2 * seed + 1);
        if (ks_xss_q_srf2_ov(A.get(), B.get(), KS_tol_dist))
            out.push_back(seed);
    }
    return out;
}

// ------------------------------------------------------------- the halves

// A one-patch random surface serves as its own leaf bispan and patch.
struct OnePatch {
    SurfacePtr srf;
    ks_xss_piece piece{};
    explicit OnePatch(int ratu, unsigned seed)
        : srf(random_surface(RandomShape{3, 3, 1, 1, ratu, 0, false, true}, seed))
    {
        piece.nsplit = 0;
        piece.split_dir = -1;
        piece.srf = srf.get();
        piece.snode = srf->node0;
        piece.bez = srf.get();
    }
    void domain(double lo[2], double hi[2]) const
    {
        ks_get_corner_uv(srf->node0, 0, &lo[0], &lo[1]);
        ks_get_corner_uv(srf->node0, 2, &hi[0], &hi[1]);
    }
};

// Each half reproduces the piece on its side of the cut, checked against the
// evaluation of the whole surface, for cuts in u and in v, plain and
// rational.
TEST(BispanPairResolution, HalvesReproduceThePiece)
{
    for (int ratu : {0, 1})
        for (int dir : {0, 1}) {
            OnePatch P(ratu, 17u + unsigned(dir));
            double lo[2], hi[2];
            P.domain(lo, hi);
            const double x = lo[dir] + 0.37 * (hi[dir] - lo[dir]);
            ks_xss_piece *low = nullptr, *up = nullptr;
            int err = 0;
            ASSERT_TRUE(ks::resolve_halves(&P.piece, dir, x, &low, &up, &err));
            EXPECT_EQ(err, 0);
            EXPECT_EQ(low->nsplit, 1);
            EXPECT_EQ(low->split_dir, dir);
            EXPECT_EQ(up->nsplit, 0);
            EXPECT_EQ(up->split_dir, -1);
            EXPECT_EQ(low->srf, P.srf.get());
            EXPECT_EQ(up->snode, P.srf->node0);
            double llo[2], lhi[2], ulo[2], uhi[2];
            ks_get_corner_uv(low->bez->node0, 0, &llo[0], &llo[1]);
            ks_get_corner_uv(low->bez->node0, 2, &lhi[0], &lhi[1]);
            ks_get_corner_uv(up->bez->node0, 0, &ulo[0], &ulo[1]);
            ks_get_corner_uv(up->bez->node0, 2, &uhi[0], &uhi[1]);
            EXPECT_NEAR(lhi[dir], x, 1e-14);
            EXPECT_NEAR(ulo[dir], x, 1e-14);
            EXPECT_NEAR(llo[dir], lo[dir], 1e-14);
            EXPECT_NEAR(uhi[dir], hi[dir], 1e-14);
            for (double f : {0.05, 0.3, 0.5, 0.8, 0.99})
                for (double g : {0.1, 0.6}) {
                    double uv[2];
                    uv[1 - dir] = lo[1 - dir] + g * (hi[1 - dir] - lo[1 - dir]);
                    double Pw[3], Ph[3];
                    uv[dir] = lo[dir] + f * (x - lo[dir]);
                    ks_eval_srf_0(uv[0], uv[1], P.srf.get(), Pw);
                    ks_eval_srf_0(uv[0], uv[1], low->bez, Ph);
                    EXPECT_LT(dist3(Pw, Ph), 1e-12) << ratu << dir << f;
                    uv[dir] = x + f * (hi[dir] - x);
                    ks_eval_srf_0(uv[0], uv[1], P.srf.get(), Pw);
                    ks_eval_srf_0(uv[0], uv[1], up->bez, Ph);
                    EXPECT_LT(dist3(Pw, Ph), 1e-12) << ratu << dir << f;
                }
            ks_db_xss_piece(&low);
            ks_db_xss_piece(&up);
        }
}

// A cut value outside the leaf bispan, within KS_tol_knot of its ends or not
// finite reports 5880 at location 1 and makes nothing.
TEST(BispanPairResolution, CutOutsideTheBispanIsReported)
{
    OnePatch P(0, 5u);
    double lo[2], hi[2];
    P.domain(lo, hi);
    for (int dir : {0, 1})
        for (double x : {lo[dir] - 0.1, lo[dir] + 0.5 * KS_tol_knot, hi[dir],
                         hi[dir] - 0.5 * KS_tol_knot, hi[dir] + 1.0, std::nan("")}) {
            ErrorLog log;
            ks_xss_piece *low = nullptr, *up = nullptr;
            int err = 0;
            EXPECT_FALSE(ks::resolve_halves(&P.piece, dir, x, &low, &up, &err));
            EXPECT_EQ(err, 5880);
            EXPECT_EQ(ErrorLog::routine, 5880);
            EXPECT_EQ(ErrorLog::location, 1);
            EXPECT_EQ(ErrorLog::kind, 904);
            EXPECT_EQ(low, nullptr);
            EXPECT_EQ(up, nullptr);
        }
}

// Every allocation of a cut refused in turn: reported, nothing made, nothing
// left allocated.
TEST(BispanPairResolution, HalvesUnderRefusedMemory)
{
    OnePatch P(1, 9u);
    double lo[2], hi[2];
    P.domain(lo, hi);
    const double x = 0.5 * (lo[1] + hi[1]);
    ks_bi_Bez_free();
    bool passed = false;
    for (long k = 0; !passed && k < 200; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_xss_piece *low = nullptr, *up = nullptr;
        int err = 0;
        const bool ok = ks::resolve_halves(&P.piece, 1, x, &low, &up, &err);
        if (mem.refusals() == 0) {
            EXPECT_TRUE(ok);
            passed = true;
        } else {
            EXPECT_FALSE(ok) << k;
            EXPECT_EQ(err, 1) << k;
            EXPECT_EQ(low, nullptr);
            EXPECT_EQ(up, nullptr);
        }
        ks_db_xss_piece(&low);
        ks_db_xss_piece(&up);
        ks_bi_Bez_free();
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    EXPECT_TRUE(passed);
}

// --------------------------------------------------- the distribution

// A ring of points with the given u on side A and v on side B.
ks_xssd *ring_of(const std::vector<double> &us)
{
    ks_xssd *head = nullptr;
    int id = 1;
    for (double u : us) {
        ks_xssd proto{};
        proto.next = proto.prev = &proto;
        proto.V_id = id++;
        proto.a.pV[0] = u;
        proto.a.pV[1] = 10.0;
        proto.b.pV[0] = 20.0;
        proto.b.pV[1] = u;
        ks_xssd *x = ks_xssd_copy(&proto);
        ks_xssd_insert(&head, x);
    }
    return head;
}

std::vector<int> ids(ks_xssd *head)
{
    std::vector<int> out;
    if (!head)
        return out;
    ks_xssd *p = head;
    do {
        out.push_back(p->V_id);
        p = p->next;
    } while (p != head);
    return out;
}

// Points go below or above the cut; one within KS_tol_knot of it goes to
// both halves, one just beyond that only to its own side; on either side of
// the pair and in either direction.
TEST(BispanPairResolution, PointsOnTheCutGoToBothHalves)
{
    const double x = 0.5, t = KS_tol_knot;
    const std::vector<double> us = {0.2, x - 0.5 * t, x + 0.9 * t, x + 2 * t, x - 2 * t, 0.9};
    struct Case {
        int side, dir;
    } cases[] = {{0, 0}, {1, 1}};
    for (const Case &c : cases) {
        ks_xssd *pts = ring_of(us);
        ks_xssd *low = nullptr, *up = nullptr;
        int err = 0;
        ASSERT_TRUE(ks::resolve_distribute(c.side, c.dir, x, &pts, &low, &up, &err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pts, nullptr);
        EXPECT_EQ(ids(low), (std::vector<int>{1, 2, 3, 5}));
        EXPECT_EQ(ids(up), (std::vector<int>{2, 3, 4, 6}));
        ks_db_xssdl(&low);
        ks_db_xssdl(&up);
    }
}

// A side or a direction other than 0 and 1 reports 5878 at location 1 or 2
// and moves nothing.
TEST(BispanPairResolution, BadSideOrDirectionIsReported)
{
    struct Case {
        int side, dir, location;
    } cases[] = {{2, 0, 1}, {-1, 1, 1}, {0, 2, 2}, {1, -1, 2}};
    for (const Case &c : cases) {
        ErrorLog log;
        ks_xssd *pts = ring_of({0.1, 0.9});
        ks_xssd *low = nullptr, *up = nullptr;
        int err = 0;
        EXPECT_FALSE(ks::resolve_distribute(c.side, c.dir, 0.5, &pts, &low, &up, &err));
        EXPECT_EQ(err, 5878);
        EXPECT_EQ(ErrorLog::routine, 5878);
        EXPECT_EQ(ErrorLog::location, c.location);
        EXPECT_EQ(ids(pts), (std::vector<int>{1, 2}));
        EXPECT_EQ(low, nullptr);
        EXPECT_EQ(up, nullptr);
        ks_db_xssdl(&pts);
    }
}

// A refused copy of a point on the cut is reported; every point stays in
// exactly one ring, so nothing is lost or freed twice.
TEST(BispanPairResolution, DistributionUnderRefusedMemory)
{
    KsCountingMemory mem;
    ks_xssd *pts = ring_of({0.1, 0.5, 0.9});
    ks_xssd *low = nullptr, *up = nullptr;
    int err = 0;
    mem.fail_once(0);
    EXPECT_FALSE(ks::resolve_distribute(0, 0, 0.5, &pts, &low, &up, &err));
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ids(low), (std::vector<int>{1}));
    EXPECT_EQ(up, nullptr);
    EXPECT_EQ(ids(pts), (std::vector<int>{2, 3}));
    ks_db_xssdl(&pts);
    ks_db_xssdl(&low);
    ks_db_xssdl(&up);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------ whole resolutions

// The depth parameter: the largest degree, 5 for a procedural surface; the
// limit twice that, one more for a rational surface.
TEST(BispanPairResolution, DepthLimitFromTheSurfaces)
{
    SurfacePtr cubic = random_surface(bicubic(2), 3u);
    SurfacePtr quad = random_surface(RandomShape{2, 2, 2, 2, 0, 0, false, true}, 4u);
    SurfacePtr rat = random_surface(RandomShape{2, 3, 2, 2, 1, 0, false, true}, 6u);
    SurfacePtr prc(ks_srf_prc_off(cubic.get(), 0.1, 0));
    ASSERT_NE(prc, nullptr);
    struct Case {
        ks_surface *A, *B;
        int limit;
    } cases[] = {{cubic.get(), quad.get(), 6},
                 {quad.get(), quad.get(), 4},
                 {quad.get(), rat.get(), 7},
                 {prc.get(), quad.get(), 10},
                 {quad.get(), prc.get(), 10}};
    for (const Case &c : cases) {
        Pipeline p(c.A, c.B); // no trees: nothing to resolve
        ks::ResolveTrace trace;
        int err = 5;
        EXPECT_EQ(ks::xss_resolve_traced(&p.h, &p.hs, KS_tol_dist, &p.vid, &err, &trace), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(trace.base_limit, c.limit);
        EXPECT_EQ(trace.calls, 0u);
    }
}

// Null arguments are refused without touching anything.
TEST(BispanPairResolution, NullArguments)
{
    SurfacePtr A = random_surface(bicubic(1), 3u);
    Pipeline p(A.get(), A.get());
    int err = 0, vid = 1;
    EXPECT_EQ(ks_xss_resolve(nullptr, &p.hs, KS_tol_dist, &vid, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_resolve(&p.h, nullptr, KS_tol_dist, &vid, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_resolve(&p.h, &p.hs, KS_tol_dist, nullptr, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_resolve(&p.h, &p.hs, KS_tol_dist, &vid, nullptr), 0);
}

// Random bicubic pairs through the stages and the resolution: every point
// of every point segment lies on both surfaces within the tolerance, the
// cutting stays within six levels plus one per cut at a common normal and
// never below sixteen, and the vertex ids only grow.
TEST(BispanPairResolution, RandomBicubicPairs)
{
    const std::vector<unsigned> seeds = meeting_seeds(2, 6);
    ASSERT_FALSE(seeds.empty());
    const double tol = KS_tol_dist;
    size_t checked = 0;
    for (unsigned seed : seeds) {
        SurfacePtr A = random_surface(bicubic(2), 2 * seed);
        SurfacePtr B = random_surface(bicubic(2), 2 * seed + 1);
        Pipeline p(A.get(), B.get());
        ASSERT_TRUE(p.prepare()) << seed << " " << p.err;
        const int vid0 = p.vid;
        ks::ResolveTrace trace;
        int err = 0;
        ErrorLog log;
        ks::xss_resolve_traced(&p.h, &p.hs, tol, &p.vid, &err, &trace);
        EXPECT_EQ(err, 0) << seed;
        EXPECT_EQ(ErrorLog::calls, 0) << seed;
        EXPECT_GE(p.vid, vid0);
        EXPECT_EQ(trace.base_limit, 6);
        EXPECT_LE(trace.deepest, 16) << seed;
        EXPECT_LE(trace.deepest, 6 + trace.cnorm_splits) << seed;
        EXPECT_LE(trace.deepest, trace.deepest_limit) << seed;
        for (ks_xssd *x : p.segment_points()) {
            ++checked;
            double PA[3], PB[3];
            ks_eval_srf_0(x->a.pV[0], x->a.pV[1], A.get(), PA);
            ks_eval_srf_0(x->b.pV[0], x->b.pV[1], B.get(), PB);
            EXPECT_LT(dist3(PA, x->V), tol) << seed << " " << x->V_id;
            EXPECT_LT(dist3(PB, x->V), tol) << seed << " " << x->V_id;
        }
    }
    EXPECT_GT(checked, 0u);
}

// A hook that always asks to stop ends the resolution at the first leaf's
// poll with -1; nothing is reported to the error hook.
TEST(BispanPairResolution, AbortAtTheLeafPoll)
{
    const std::vector<unsigned> seeds = meeting_seeds(2, 1);
    ASSERT_FALSE(seeds.empty());
    SurfacePtr A = random_surface(bicubic(2), 2 * seeds[0]);
    SurfacePtr B = random_surface(bicubic(2), 2 * seeds[0] + 1);
    Pipeline p(A.get(), B.get());
    ASSERT_TRUE(p.prepare());
    ErrorLog log;
    ks::ResolveTrace trace;
    int err = 0;
    {
        AbortHook hook(1);
        ks::xss_resolve_traced(&p.h, &p.hs, KS_tol_dist, &p.vid, &err, &trace);
        EXPECT_EQ(g_abort_calls, 1);
    }
    EXPECT_EQ(err, -1);
    EXPECT_EQ(trace.calls, 0u);
    EXPECT_EQ(ErrorLog::calls, 0);
}

ks::ResolveTrace *g_trace = nullptr;
int cutting_poll_abort()
{
    ++g_abort_calls;
    return g_trace && g_trace->in_cutting_poll ? 1 : 0;
}

// A hook that asks to stop only at the poll made on every 50th cutting step
// gives 5875 there, unreported; the segments made so far are freed and the
// segment record's head is null, so freeing the record after it is safe.
TEST(BispanPairResolution, AbortAtTheCuttingPoll)
{
    bool seen = false;
    for (unsigned seed : meeting_seeds(3, 8)) {
        SurfacePtr A = random_surface(bicubic(3), 2 * seed);
        SurfacePtr B = random_surface(bicubic(3), 2 * seed + 1);
        Pipeline p(A.get(), B.get());
        ASSERT_TRUE(p.prepare());
        // A run without abort shows whether this pair takes 50 steps.
        {
            Pipeline q(A.get(), B.get());
            ASSERT_TRUE(q.prepare());
            ks::ResolveTrace t;
            int e = 0;
            ks::xss_resolve_traced(&q.h, &q.hs, KS_tol_dist, &q.vid, &e, &t);
            if (e != 0 || t.calls < 50)
                continue;
        }
        ErrorLog log;
        ks::ResolveTrace trace;
        g_trace = &trace;
        const ks_check_abort_fn saved = ks_check_abort_func;
        ks_check_abort_func = cutting_poll_abort;
        int err = 0;
        ks::xss_resolve_traced(&p.h, &p.hs, KS_tol_dist, &p.vid, &err, &trace);
        ks_check_abort_func = saved;
        g_trace = nullptr;
        EXPECT_EQ(err, 5875);
        EXPECT_EQ(trace.calls, 50u);
        EXPECT_EQ(ErrorLog::calls, 0);
        EXPECT_EQ(p.hs.pseg0, nullptr);
        seen = true;
        break;
    }
    EXPECT_TRUE(seen);
}

// Every allocation of a resolution refused in turn: the failure is
// reported, no point segment is left, and once the work records are freed
// nothing stays allocated.
TEST(BispanPairResolution, ResolutionUnderRefusedMemory)
{
    // Two crossing planes over 2 x 2 bispans: z = 0 and z = u - 0.7.
    SurfacePtr A = srftest::unit_grid(2, 2);
    SurfacePtr B = srftest::unit_grid(2, 2, -0.7, 0.0, 0.0, 1.0);
    // A first run fills the caches that live across calls.
    long needed = 0;
    {
        Pipeline p(A.get(), B.get());
        ASSERT_TRUE(p.prepare());
        KsCountingMemory mem;
        int err = 0;
        ks_xss_resolve(&p.h, &p.hs, KS_tol_dist, &p.vid, &err);
        ASSERT_EQ(err, 0);
        needed = mem.allocations();
        EXPECT_NE(p.hs.pseg0, nullptr);
        // A segment runs from a start (negative code) along its points'
        // direction to an end (positive code).
        if (ks_xss_ptseg *s = p.hs.pseg0) {
            const ks_xssd *x0 = s->xssd0, *x1 = s->xssd1;
            EXPECT_LT(x0->s_e_i, 0);
            EXPECT_GT(x1->s_e_i, 0);
            const double chord[3] = {x1->V[0] - x0->V[0], x1->V[1] - x0->V[1],
                                     x1->V[2] - x0->V[2]};
            EXPECT_GT(chord[0] * x0->dV[0] + chord[1] * x0->dV[1] + chord[2] * x0->dV[2], 0.0);
            EXPECT_NEAR(x0->a.pV[0], 0.7, 1e-9);
            EXPECT_NEAR(x1->a.pV[0], 0.7, 1e-9);
        }
        ks_db_Hsegs_contents(&p.hs);
        ks_db_Hspsp_contents(&p.h);
    }
    bool passed = false;
    for (long k = 0; !passed && k <= needed; ++k) {
        KsCountingMemory mem;
        {
            Pipeline p(A.get(), B.get());
            ASSERT_TRUE(p.prepare());
            mem.fail_once(k);
            int err = 0;
            ks_xss_resolve(&p.h, &p.hs, KS_tol_dist, &p.vid, &err);
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0);
                passed = true;
            } else {
                EXPECT_NE(err, 0) << k;
                EXPECT_EQ(p.hs.pseg0, nullptr) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    EXPECT_TRUE(passed);
}

} // namespace
