// Face domains: snapping to surface knots, trimming a face's surface to its
// outer loop, and re-parametrising a face with its trimming edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/boundary/face_domain.h"
#include "object/topology/tedge_accessors.h"
#include "topology_fixtures.h"

namespace {

using topotest::domain_of;
using topotest::point_at;

// The bilinear surface over the u knots uk and v knots vk whose point at
// (u, v) is (sx u, sy v, 0).
ks_surface *scaled_grid(const std::vector<double> &uk, const std::vector<double> &vk, double sx, double sy)
{
    std::vector<double> pts;
    for (double v : vk)
        for (double u : uk)
            pts.insert(pts.end(), {sx * u, sy * v, 0.0});
    return srftest::make_surface(3, 1, 1, uk, vk, pts);
}

std::vector<double> range_of(ks_surface *s)
{
    return {*s->node0->u, *s->node0->v, *s->noden->u, *s->noden->v};
}

// A face on srf (point (sx u, sy v, 0)) whose one loop is the polygon of uv
// corners, each side a trimming edge over [0, 1] with its 3-D line.
ks_face *polygon_on(ks_surface *srf, const std::vector<std::vector<double>> &uv, double sx, double sy)
{
    ks_tedge *te0 = nullptr;
    const size_t n = uv.size();
    for (size_t i = 0; i < n; ++i) {
        const auto &A = uv[i], &B = uv[(i + 1) % n];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr,
                                 topotest::line({sx * A[0], sy * A[1], 0}, {sx * B[0], sy * B[1], 0}), 0.0, 0, -1,
                                 1, topotest::line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    return topotest::hand_face(srf, 0, te0);
}

TEST(FaceDomainKnots, SnapDownAndUpToSurfaceKnots)
{
    SurfacePtr s(scaled_grid({0, 1, 2.5, 4}, {-1, 0, 3}, 1, 1));
    struct Case {
        double x;
        int dir;
        double down, up;
    } cases[] = {
        {-0.5, 0, -0.5, 0.0}, // below the first knot: the value itself
        {0.0, 0, 0.0, 0.0},   // on a knot: that knot
        {2.5, 0, 2.5, 2.5},   {1.7, 0, 1.0, 2.5}, {3.9, 0, 2.5, 4.0},
        {4.2, 0, 4.0, 4.2}, // above the last: up gives the value
        {-3.0, 1, -3.0, -1.0}, {-1.0, 1, -1.0, -1.0}, {0.5, 1, 0.0, 3.0}, {3.0, 1, 3.0, 3.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ks_adjust_trim_srf_knot_down(s.get(), c.x, c.dir), c.down) << c.x << " dir " << c.dir;
        EXPECT_EQ(ks_adjust_trim_srf_knot_up(s.get(), c.x, c.dir), c.up) << c.x << " dir " << c.dir;
    }
    EXPECT_EQ(ks_adjust_trim_srf_knot_down(nullptr, 1.25, 0), 1.25);
}

TEST(FaceDomainSubTrim, NaturalTrimWidensOrSnaps)
{
    const std::vector<std::vector<double>> loop = {{1.5, 0.25}, {3.5, 0.25}, {3.5, 0.75}, {1.5, 0.75}};
    struct Case {
        int eu, ev;
        std::vector<double> range;
    } cases[] = {
        {1, 0, {1.5 - 0.04, 0.0, 3.5 + 0.04, 1.0}},
        {0, 0, {1.0, 0.0, 4.0, 1.0}},
        {0, 1, {1.0, 0.25 - 0.01, 4.0, 0.75 + 0.01}},
        {1, 1, {1.46, 0.24, 3.54, 0.76}},
    };
    for (const Case &c : cases) {
        ks_face *f = polygon_on(scaled_grid({0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}, 1, 1), loop, 1, 1);
        ks_face_sub_trim_natural(f, c.eu, c.ev);
        const std::vector<double> r = range_of(f->srf);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(r[i], c.range[i], 1e-12) << c.eu << c.ev << " " << i;
        // The surface still has its shape: (u, v) -> (u, v, 0).
        std::vector<double> P(3);
        ks_eval2_0(2.25, 0.5, f->srf, P.data());
        EXPECT_NEAR(P[0], 2.25, 1e-12);
        EXPECT_NEAR(P[1], 0.5, 1e-12);
        topotest::free_hand_face(f);
    }
}

// Every trimming edge's pedge runs over its edge's range (negated for
// revedge 1), and its image on the face's surface follows the edge.
void expect_consistent(ks_face *f, const char *what)
{
    for (ks_tedge *te : topotest::edges_of(f)) {
        ks_curve *e = ks_edge_of_te(te);
        if (!e)
            continue;
        const std::vector<double> ed = domain_of(e), pd = domain_of(te->pedge);
        const double s = te->revedge == 1 ? -1.0 : 1.0;
        EXPECT_NEAR(pd[0], te->revedge == 1 ? -ed[1] : ed[0], 1e-12) << what;
        EXPECT_NEAR(pd[1], te->revedge == 1 ? -ed[0] : ed[1], 1e-12) << what;
        for (int k = 0; k <= 8; ++k) {
            const double t = ed[0] + (ed[1] - ed[0]) * k / 8.0;
            const std::vector<double> uv = point_at(te->pedge, s * t, 2);
            std::vector<double> S(3);
            ks_eval2_0(uv[0], uv[1], f->srf, S.data());
            const std::vector<double> E = point_at(e, t, 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(S[i], E[i], 1e-9) << what << " t " << t;
        }
    }
}

TEST(FaceDomainSubTrim, ThirdOfTheRangeGoesToChordLengths)
{
    // u over [0, 6] maps to x = 3u; the loop uses u in [0, 2].
    ks_face *f = polygon_on(scaled_grid({0, 1, 2, 3, 4, 5, 6}, {0, 1}, 3, 2),
                            {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 3, 2);
    EXPECT_EQ(ks_face_sub_trim(f), 1);
    const std::vector<double> r = range_of(f->srf);
    EXPECT_NEAR(r[0], 0.0, 1e-12);
    EXPECT_NEAR(r[2], 6.0, 1e-9); // the chord length of the iso-lines in u
    EXPECT_NEAR(r[1], 0.0, 1e-12);
    EXPECT_NEAR(r[3], 2.0, 1e-9);
    expect_consistent(f, "sub-trimmed");
    topotest::free_hand_face(f);

    // Using most of the range: trimmed, not re-parametrised.
    f = polygon_on(scaled_grid({0, 1, 2, 3}, {0, 1}, 3, 2), {{0, 0}, {2.5, 0}, {2.5, 1}, {0, 1}}, 3, 2);
    EXPECT_EQ(ks_face_sub_trim(f), 0);
    EXPECT_NEAR(range_of(f->srf)[2], 2.5, 1e-12);
    topotest::free_hand_face(f);
    EXPECT_EQ(ks_face_sub_trim(nullptr), 0);
}

TEST(FaceDomainReparam, DegenerateSideFollowsTheNewRange)
{
    // A triangle on a surface whose u-min side is a pole: its edge along
    // u = 0 has no 3-D curve and a v-line pedge over [0, 1].
    ks_surface *s = scaled_grid({0, 1}, {0, 1}, 1, 1);
    s->poleu = 1;
    ks_tedge *t0 = ks_bld_te(nullptr, nullptr, nullptr, topotest::line({0, 0, 0}, {1, 0, 0}), 0, 0, -1, 1,
                             topotest::line({0, 0}, {1, 0}), 0, nullptr);
    ks_bld_te(t0, nullptr, nullptr, topotest::line({1, 0, 0}, {1, 1, 0}), 0, 0, -1, 1,
              topotest::line({1, 0}, {1, 1}), 0, nullptr);
    ks_tedge *pole = ks_bld_te(t0, nullptr, nullptr, nullptr, 0, 0, -1, 1, topotest::line({0, 1}, {0, 0}), 0,
                               nullptr);
    ks_face *f = topotest::hand_face(s, 0, t0);
    ks_curve *u_line = t0->pedge; // along u: its parameter stays with the v map
    EXPECT_EQ(ks_face_chv_ln(f, 2.0, 5.0, 1), 1);
    EXPECT_EQ(domain_of(pole->pedge), (std::vector<double>{2.0, 5.0}));
    EXPECT_NEAR(point_at(pole->pedge, 2.0, 2)[1], 5.0, 1e-12);
    EXPECT_NEAR(point_at(pole->pedge, 5.0, 2)[1], 2.0, 1e-12);
    EXPECT_EQ(range_of(s)[1], 2.0);
    EXPECT_EQ(range_of(s)[3], 5.0);
    EXPECT_EQ(t0->pedge, u_line);
    expect_consistent(f, "v map");
    // A degenerate target range or a null face changes nothing.
    EXPECT_EQ(ks_face_chv_ln(f, 1.0, 1.0, 0), 0);
    EXPECT_EQ(range_of(s)[0], 0.0);
    EXPECT_EQ(ks_face_chv_ln(nullptr, 0.0, 1.0, 0), 0);
    EXPECT_EQ(ks_face_chv_ln(f, 0.0, NAN, 0), 0);
    topotest::free_hand_face(f);
}

// Two faces sharing the side x = 2: A on [0, 2] x [0, 1] holds the line,
// B on [2, 5] x [0, 1] runs it backwards as its twin.
struct SharedSide {
    ks_face *fa = nullptr, *fb = nullptr;
    SharedSide()
    {
        ks_surface *sa = scaled_grid({0, 1, 2}, {0, 1}, 1, 1);
        ks_surface *sb = scaled_grid({0, 1, 2, 3}, {0, 1}, 1, 1);
        // B's point at (u, v) is (u + 2, v, 0).
        for (ks_snode *r = sb->node0; r; r = r->vnext)
            for (ks_snode *n = r; n; n = n->unext)
                n->Pw[0] += 2.0;
        fa = polygon_on(sa, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 1, 1);
        fb = polygon_on(sb, {{0, 0}, {3, 0}, {3, 1}, {0, 1}}, 1, 1);
        for (ks_tedge *te : topotest::edges_of(fb)) // 3-D edges shifted
            for (ks_spline *bs = te->edge->bs0;;) {
                for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
                    nd->Pw[0] += 2.0;
                break;
            }
        // A's side 1 (x = 2, up) and B's side 3 (x = 2, down) become twins.
        ks_tedge *a1 = fa->ob->te0->next, *b3 = fb->ob->te0->prev;
        ks_ob *old = b3->edge;
        ks_delete(&old);
        b3->edge = nullptr;
        b3->revedge = 1;
        ks_crv_chv_ln(b3->pedge, -1.0, 0.0);
        b3->twin = a1;
        a1->twin = b3;
    }
    ~SharedSide()
    {
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
    SharedSide(const SharedSide &) = delete;
    SharedSide &operator=(const SharedSide &) = delete;
};

TEST(FaceDomainReparam, SharedEdgeKeepsBothFacesConsistent)
{
    std::mt19937 rng(661);
    std::uniform_real_distribution<double> start(-5.0, 5.0), width(0.5, 10.0);
    for (int round = 0; round < 24; ++round) {
        SharedSide p;
        expect_consistent(p.fa, "A before");
        expect_consistent(p.fb, "B before");
        const int dir = round % 2;
        const double a = start(rng), b = a + width(rng);
        ks_face *f = round % 4 < 2 ? p.fa : p.fb;
        EXPECT_EQ(ks_face_chv_ln(f, a, b, dir), 1);
        EXPECT_EQ(range_of(f->srf)[dir], a);
        EXPECT_EQ(range_of(f->srf)[dir + 2], b);
        expect_consistent(p.fa, "A after");
        expect_consistent(p.fb, "B after");
    }
}

} // namespace

namespace {

TEST(FaceDomainSubTrim, RefusedAllocationsLeaveAConsistentFace)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        {
            ks_face *f = polygon_on(scaled_grid({0, 1, 2, 3, 4, 5, 6}, {0, 1}, 3, 2),
                                    {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 3, 2);
            mem.fail_once(k);
            const int r = ks_face_sub_trim(f);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            // Trimmed or not, re-parametrised or not: never half done.
            expect_consistent(f, "after a refusal");
            if (r == 1) {
                EXPECT_NEAR(range_of(f->srf)[2], 6.0, 1e-9) << k;
                EXPECT_NEAR(range_of(f->srf)[3], 2.0, 1e-9) << k;
            }
            topotest::free_hand_face(f);
            if (refused == 0) {
                EXPECT_EQ(r, 1);
                break;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 5000);
    }
}

} // namespace
