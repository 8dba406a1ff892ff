// Face/face records for trimming edges that run on a face of the other
// side: one start and one end record per stretch, the codes that count,
// vertex ids spread over both lists, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/face_face/edges_on_other_face.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "topology_fixtures.h"

namespace {

using topotest::line;

// The trimming edge of a polygon face from corner i to corner i + 1.
ks_tedge *side_of(ks_face *f, int i)
{
    ks_tedge *te = f->ob->te0;
    while (i-- > 0)
        te = te->next;
    return te;
}

std::vector<ks_ffxd *> records_of(ks_fAfBxd *pair)
{
    std::vector<ks_ffxd *> out;
    if (!pair || !pair->ffxd)
        return out;
    ks_ffxd *x = pair->ffxd;
    do {
        out.push_back(x);
        x = x->next;
    } while (x != pair->ffxd);
    return out;
}

int pair_count(const ks_ffxdh *h)
{
    int n = 0;
    if (h->fAfBxd) {
        const ks_fAfBxd *p = h->fAfBxd;
        do {
            ++n;
            p = p->next;
        } while (p != h->fAfBxd);
    }
    return n;
}

// Face F (side B): the square [0, 3] x [-1, 1] of the plane z = 0, whose
// surface maps (u, v) to (u, v, 0).  Face E (side A): a face of the plane
// y = 0, (u, v) -> (u, 0, v), whose edge E0 runs along the x axis from
// (-1, 0, 0) to (4, 0, 0) over [0, 1].  E0 lies in F's plane and crosses
// F's boundary at x = 0 (t = 0.2, F's side 3 at its parameter 0.5) and at
// x = 3 (t = 0.8, F's side 1 at 0.5).  List X holds E0's two crossing
// points, each with one hit on F; list Y holds three points of F's side 3:
// one within KS_tol_dist of (0, 0, 0), one farther, one already numbered
// at (3, 0, 0).
struct EdgeInFace {
    ks_face *F = nullptr, *E = nullptr;
    ks_tedge *E0 = nullptr;
    ks_tefxdh *X = nullptr, *Y = nullptr;
    ks_tefxdp *P = nullptr, *Q = nullptr;
    ks_tefxd *S = nullptr, *T = nullptr;
    ks_tefxdp *near = nullptr, *far = nullptr, *numbered = nullptr;
    ks_ffxdh *ff = nullptr;
    EdgeInFace(int after = 3, int before_end = 3, int tan = 2)
    {
        F = topotest::polygon_face({{0, -1}, {3, -1}, {3, 1}, {0, 1}}, 0, -2, 5, -2, 2);
        E0 = topotest::tedge(line({-1, 0}, {4, 0}), line({-1, 0, 0}, {4, 0, 0}));
        E = topotest::hand_face(srftest::make_surface(3, 1, 1, {-2, 5}, {0, 1}, {-2, 0, 0, 5, 0, 0, -2, 0, 1, 5, 0, 1}),
                                0, E0);
        const int tans[2] = {tan, KS_TEFX_TAN_TODO};
        const int s0[2] = {1, after}, s1[2] = {before_end, 1};
        const double uv0[2] = {0, 0}, uv1[2] = {3, 0};
        S = ks_bld_tefxd(nullptr, F, uv0, tans, s0, side_of(F, 3), 0.5);
        T = ks_bld_tefxd(nullptr, F, uv1, tans, s1, side_of(F, 1), 0.5);
        const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 0};
        const double a0[4] = {0, 0, 1e20, 1e20}, a1[4] = {3, 0, 1e20, 1e20};
        P = ks_bld_tefxdp(nullptr, 0, P0, a0, 0.2, 0.2, 0.0, 0, S);
        Q = ks_bld_tefxdp(P, 0, P1, a1, 0.8, 0.8, 0.0, 0, T);
        X = ks_bld_tefxdh(ks_bld_tefxde(nullptr, E0, P));
        const double n0[3] = {0, 0, 0.5 * KS_tol_dist}, f0[3] = {0, 0, 3 * KS_tol_dist};
        near = ks_bld_tefxdp(nullptr, 0, n0, nullptr, 0.5, 0.5, 0.0, 0, nullptr);
        far = ks_bld_tefxdp(near, 0, f0, nullptr, 0.5, 0.5, 0.0, 0, nullptr);
        numbered = ks_bld_tefxdp(near, 7, P1, nullptr, 0.5, 0.5, 0.0, 0, nullptr);
        Y = ks_bld_tefxdh(ks_bld_tefxde(nullptr, side_of(F, 3), near));
        ff = ks_bld_ffxdh(nullptr);
    }
    ~EdgeInFace()
    {
        ks_db_ffxdh(&ff);
        ks_db_tefxdh(&X);
        ks_db_tefxdh(&Y);
        topotest::free_hand_face(E);
        topotest::free_hand_face(F);
    }
    EdgeInFace(const EdgeInFace &) = delete;
    EdgeInFace &operator=(const EdgeInFace &) = delete;
};

void expect_vec(const double *a, std::vector<double> b, const char *what)
{
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12) << what << " " << i;
}

using EdgesOnOtherFace = BalancedMemoryTest;

TEST_F(EdgesOnOtherFace, EdgeInAPlanarFaceGivesOneStartAndOneEnd)
{
    EdgeInFace s;
    int count = 0, err = 0;
    ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(pair_count(s.ff), 1);
    ks_fAfBxd *pair = s.ff->fAfBxd;
    EXPECT_EQ(pair->fA, s.E);
    EXPECT_EQ(pair->fB, s.F);
    const std::vector<ks_ffxd *> r = records_of(pair);
    ASSERT_EQ(r.size(), 2u);
    struct Want {
        int id, code;
        std::vector<double> V, uv;
        double tA;
        ks_tedge *teB;
    };
    const Want w[2] = {{1, -2, {0, 0, 0}, {0, 0}, 0.2, side_of(s.F, 3)}, {2, 2, {3, 0, 0}, {3, 0}, 0.8, side_of(s.F, 1)}};
    for (int i = 0; i < 2; ++i) {
        const ks_ffxd *x = r[static_cast<size_t>(i)];
        EXPECT_EQ(x->V_id0, w[i].id);
        EXPECT_EQ(x->V_id1, w[i].id);
        EXPECT_EQ(x->dir0, w[i].code) << "start, then end, along the edge";
        EXPECT_EQ(x->dir1, 2) << "the crossings' tangency code";
        expect_vec(x->P, w[i].V, "V");
        expect_vec(x->D, {1, 0, 0}, "the edge's tangent");
        expect_vec(x->uvA, w[i].uv, "uv on E");
        expect_vec(x->uvB, w[i].uv, "uv on F");
        expect_vec(x->duvA, {1, 0}, "E0's uv tangent");
        expect_vec(x->duvB, {-1, 0}, "the direction on F, negated as F is not flipped");
        EXPECT_EQ(x->flagA, 0);
        EXPECT_EQ(x->flagB, 1);
        EXPECT_EQ(x->teA, s.E0);
        EXPECT_EQ(x->teB, w[i].teB);
        EXPECT_DOUBLE_EQ(x->tA, w[i].tA);
        EXPECT_DOUBLE_EQ(x->tB, 0.5);
        EXPECT_EQ(x->codeA, 1);
        EXPECT_EQ(x->codeB, 0);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.P->code, 1);
    EXPECT_EQ(s.Q->code, 2);
    EXPECT_EQ(s.near->code, 1) << "within KS_tol_dist of the new vertex in the other list";
    EXPECT_EQ(s.far->code, 0);
    EXPECT_EQ(s.numbered->code, 7) << "a numbered point keeps its id";
}

TEST_F(EdgesOnOtherFace, GivenVertexIdsAreUsed)
{
    EdgeInFace s;
    s.P->code = 5;
    s.Q->code = 6;
    int count = 9, err = 0;
    ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
    const std::vector<ks_ffxd *> r = records_of(s.ff->fAfBxd);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->V_id0, 5);
    EXPECT_EQ(r[1]->V_id0, 6);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(s.near->code, 0);
}

TEST_F(EdgesOnOtherFace, WhichCodesMakeAStretch)
{
    struct Case {
        int after, before_end, flag;
        bool twin_curve; // F's boundary edge at the start holds no 3-D curve
        size_t records;
        int sideB;
        const char *what;
    };
    const Case cases[] = {
        {3, 3, 0, false, 2, 0, "on the face"},
        {3, 3, 1, false, 2, 0, "on the face, side B's list"},
        {4, 4, 0, false, 2, 1, "along a boundary edge owning its curve"},
        {4, 4, 1, false, 0, 0, "along a boundary edge, side B's list"},
        {4, 4, 0, true, 0, 0, "along a boundary edge whose twin owns the curve"},
        {3, 1, 0, false, 0, 0, "the next point does not arrive on the face"},
        {1, 1, 0, false, 0, 0, "off the face"},
        {0, 0, 0, false, 0, 0, "code 0"},
    };
    for (const Case &c : cases) {
        EdgeInFace s(c.after, c.before_end);
        ks_tedge *bare = topotest::tedge(line({0, 1}, {0, -1}), nullptr);
        if (c.twin_curve)
            s.S->bte = bare;
        int count = 0, err = 0;
        ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, c.flag, &err);
        EXPECT_EQ(err, 0) << c.what;
        const std::vector<ks_ffxd *> r = records_of(s.ff->fAfBxd);
        EXPECT_EQ(r.size(), c.records) << c.what;
        for (const ks_ffxd *x : r)
            EXPECT_EQ(c.flag ? x->codeA : x->codeB, c.sideB) << c.what;
        if (!r.empty()) {
            EXPECT_EQ(s.ff->fAfBxd->fA, c.flag ? s.F : s.E) << c.what;
            EXPECT_EQ(s.ff->fAfBxd->fB, c.flag ? s.E : s.F) << c.what;
        } else {
            EXPECT_EQ(count, 0) << c.what;
        }
        s.S->bte = side_of(s.F, 3);
        ks_db_te(&bare);
    }
}

TEST_F(EdgesOnOtherFace, SideBListTurnsTheRecordsRound)
{
    struct Case {
        int tan;
        int revedge;
        int start_code; // after the exchange
    };
    // The start code is -2 (the edge runs with its face's loop) or 2
    // (reversed edge); it is negated for a negative tangency code, or for
    // code 0 on a reversed edge, and the exchange negates it once more.
    for (const Case c : {Case{2, 0, 2}, Case{-2, 0, -2}, Case{0, 0, 2}, Case{0, 1, 2}, Case{2, 1, -2}}) {
        EdgeInFace s(3, 3, c.tan);
        s.E0->revedge = c.revedge;
        // The pcurve then runs against the 3-D curve: parameter s = -t.
        if (c.revedge) {
            ks_ob *pe = s.E0->pedge;
            ks_delete(&pe);
            s.E0->pedge = line({4, 0}, {-1, 0}, -1.0, 0.0);
            s.P->s = -0.2;
            s.Q->s = -0.8;
        }
        int count = 0, err = 0;
        ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 1, &err);
        EXPECT_EQ(err, 0);
        const std::vector<ks_ffxd *> r = records_of(s.ff->fAfBxd);
        ASSERT_EQ(r.size(), 2u) << c.tan << " " << c.revedge;
        EXPECT_EQ(r[0]->dir0, c.start_code) << c.tan << " " << c.revedge;
        EXPECT_EQ(r[1]->dir0, -c.start_code) << c.tan << " " << c.revedge;
        const ks_ffxd *x = r[0];
        expect_vec(x->D, {-1, 0, 0}, "negated: E is not flipped");
        expect_vec(x->duvA, {1, 0}, "F's direction, negated twice");
        expect_vec(x->duvB, {c.revedge ? 1.0 : -1.0, 0}, "E0's uv tangent, negated");
        EXPECT_EQ(x->flagA, 1);
        EXPECT_EQ(x->flagB, c.revedge);
        EXPECT_EQ(x->teA, side_of(s.F, 3));
        EXPECT_EQ(x->teB, s.E0);
        EXPECT_DOUBLE_EQ(x->tB, 0.2);
        EXPECT_EQ(x->codeB, 1);
        EXPECT_EQ(x->codeA, 0);
    }
}

TEST_F(EdgesOnOtherFace, FailedUvDirectionEndsTheRunKeepingEarlierRecords)
{
    // A third crossing point carries on from Q onto face G, whose surface
    // has no partials: the first stretch's records stay, G gets none.
    EdgeInFace s;
    ks_face *G = topotest::polygon_face({{0, -1}, {3, -1}, {3, 1}, {0, 1}});
    ks_ob *flat = G->srf;
    ks_delete(&flat);
    G->srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0});
    const int tans[2] = {2, 2}, s0[2] = {1, 3}, s1[2] = {3, 1};
    const double uv[2] = {0.5, 0.5};
    ks_bld_tefxd(s.T, G, uv, tans, s0, nullptr, 0.0);
    const double R0[3] = {3.5, 0, 0}, a[4] = {3.5, 0, 1e20, 1e20};
    ks_bld_tefxdp(s.P, 0, R0, a, 0.9, 0.9, 0.0, 0, ks_bld_tefxd(nullptr, G, uv, tans, s1, nullptr, 0.0));
    int count = 0, err = 0;
    {
        ErrorLog log;
        ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
        EXPECT_EQ(ErrorLog::calls, 1);
    }
    EXPECT_NE(err, 0);
    ASSERT_EQ(pair_count(s.ff), 1);
    EXPECT_EQ(s.ff->fAfBxd->fB, s.F);
    EXPECT_EQ(records_of(s.ff->fAfBxd).size(), 2u);
    topotest::free_hand_face(G);
}

TEST_F(EdgesOnOtherFace, PointsAtAPoleAreSkipped)
{
    // E's surface with its u-min side collapsed to the origin; E0's start
    // crossing is given uv on that side.  With the pole flag set the
    // stretch is skipped, without it the records come.
    for (int pole : {1, 0}) {
        EdgeInFace s;
        ks_ob *old = s.E->srf;
        ks_delete(&old);
        s.E->srf = srftest::make_surface(3, 1, 1, {-2, 5}, {0, 1}, {0, 0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 1});
        s.E->srf->poleu = pole;
        s.P->uv[0] = -2.0;
        s.P->uv[1] = 0.5;
        int count = 0, err = 0;
        ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(records_of(s.ff->fAfBxd).size(), pole ? 0u : 2u) << pole;
    }
}

TEST_F(EdgesOnOtherFace, NullArgumentsAndSetErrorDoNothing)
{
    EdgeInFace s;
    int count = 0, err = 0;
    ks_tef_to_ff_eof(nullptr, s.Y, &count, s.ff, 0, &err);
    ks_tef_to_ff_eof(s.X, s.Y, nullptr, s.ff, 0, &err);
    ks_tef_to_ff_eof(s.X, s.Y, &count, nullptr, 0, &err);
    ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, nullptr);
    err = 3;
    ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(s.ff->fAfBxd, nullptr);
    EXPECT_EQ(count, 0);
    err = 0;
    ks_tef_to_ff_eof(s.X, nullptr, &count, s.ff, 0, &err);
    EXPECT_EQ(records_of(s.ff->fAfBxd).size(), 2u) << "list Y may be missing";
    ks_tefxdh_set_V_id(nullptr, 3, s.P->P);
    ks_tefxdh_set_V_id(s.X, 3, nullptr);
}

TEST(EdgesOnOtherFaceMemory, RefusedRecordsEndTheRunAndLeaveNothingBehind)
{
    KsCountingMemory mem;
    int reported = 0;
    for (long k = 0;; ++k) {
        long refusals = 0;
        {
            EdgeInFace s;
            {
                // A first run leaves the evaluators' cached data in place,
                // so that the tested run's balance shows.
                int c = 0, e = 0;
                ks_tef_to_ff_eof(s.X, s.Y, &c, s.ff, 0, &e);
                ks_db_fAfBxdl(&s.ff->fAfBxd);
                s.P->code = s.Q->code = s.near->code = 0;
            }
            const size_t live = mem.live();
            int count = 0, err = 0;
            mem.fail_once(k);
            ks_tef_to_ff_eof(s.X, s.Y, &count, s.ff, 0, &err);
            refusals = mem.refusals();
            mem.fail_from(-1);
            const size_t n = records_of(s.ff->fAfBxd).size();
            if (err == 0) {
                EXPECT_EQ(n, 2u) << k;
            } else {
                ++reported;
                EXPECT_NE(refusals, 0) << k;
                EXPECT_EQ(err, 1) << k;
                EXPECT_LT(n, 2u) << k;
            }
            ks_db_fAfBxdl(&s.ff->fAfBxd);
            EXPECT_EQ(mem.live(), live) << k;
        }
        if (refusals == 0)
            break;
    }
    EXPECT_GT(reported, 0);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
