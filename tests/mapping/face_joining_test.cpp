// Joining faces along coincident free edges: overlap detection, splitting,
// twinning and the callbacks.
#include "topology/records/face_joining.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "topology_fixtures.h"

namespace {

using topotest::join_face;
using topotest::loop_edges;

ks_curve *edge_curve(ks_tedge *te) { return te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr); }

std::array<double, 2> dom(ks_ob *c)
{
    double d[2] = {0, 0};
    EXPECT_EQ(ks_domain(c, d), 0);
    return {d[0], d[1]};
}

// The 3-D point of the edge at its own parameter t (its parameter-space
// curve's), through its 3-D curve (negated parameter when reversed).
std::array<double, 3> edge_xyz(ks_tedge *te, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(te->revedge ? -t : t, edge_curve(te), P), 0);
    return {P[0], P[1], P[2]};
}

// The surface point of the edge's parameter-space curve at t.
std::array<double, 3> edge_on_surface(ks_tedge *te, double t)
{
    double uv[2], P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, te->pedge, uv), 0);
    EXPECT_GE(ks_eval2_0(uv[0], uv[1], te->owner->owner->srf, P), 0);
    return {P[0], P[1], P[2]};
}

double dist(const std::array<double, 3> &a, const std::array<double, 3> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The edge's parameter-space curve and its 3-D curve agree at samples.
void expect_edge_consistent(ks_tedge *te, double tol)
{
    const std::array<double, 2> d = dom(te->pedge);
    for (int i = 0; i <= 20; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 20.0;
        EXPECT_LE(dist(edge_on_surface(te, t), edge_xyz(te, t)), tol) << t;
    }
}

// Everything about a face's loop that a join may change.
std::vector<double> signature(ks_face *f, bool with_gcon = true)
{
    std::vector<double> s;
    for (ks_tedge *te : loop_edges(f)) {
        s.push_back(te->edge ? 1 : 0);
        s.push_back(te->twin ? 1 : 0);
        s.push_back(te->revedge);
        s.push_back(with_gcon ? te->gcon : 0);
        s.push_back(te->e_tol);
        s.push_back(te->pe_tol);
        const std::array<double, 2> pd = dom(te->pedge);
        s.insert(s.end(), pd.begin(), pd.end());
        if (te->edge) {
            const std::array<double, 2> d = dom(te->edge);
            s.insert(s.end(), d.begin(), d.end());
            for (double t : {d[0], 0.5 * (d[0] + d[1]), d[1]}) {
                double P[3];
                ks_eval1_0(t, te->edge, P);
                s.insert(s.end(), P, P + 3);
            }
        }
    }
    return s;
}

struct Faces {
    ks_face *a, *b;
    Faces(ks_face *fa, ks_face *fb) : a(fa), b(fb) {}
    ~Faces()
    {
        topotest::free_hand_face(a);
        topotest::free_hand_face(b);
    }
    Faces(const Faces &) = delete;
    Faces &operator=(const Faces &) = delete;
};

// Unit squares [0, 1]^2 and [1 + gap, 2] x [0, 1], both counter-clockwise
// seen from +z.
Faces *side_by_side(double gap = 0.0)
{
    return new Faces(join_face(topotest::unit_square_ccw(), 0, 1, 0, 1),
                     join_face({{1 + gap, 0}, {2, 0}, {2, 1}, {1 + gap, 1}}, 1, 2, 0, 1));
}

int join(Faces &f, double tol = 1e-6, int count_only = 0, double *max_dev = nullptr, int mode = 0)
{
    return rma_join_face_face(f.a, f.b, tol, tol, mode, mode == 1 ? 3 : 10, count_only, max_dev, nullptr, nullptr,
                              nullptr, nullptr);
}

TEST(FaceJoining, SquaresSharingASideBecomeTwins)
{
    for (int mode : {0, 1}) {
        std::unique_ptr<Faces> f(side_by_side());
        double max_dev = -1.0;
        EXPECT_EQ(join(*f, 1e-6, 0, &max_dev, mode), 1) << mode;
        EXPECT_GE(max_dev, 0.0);
        EXPECT_LE(max_dev, 1e-12);
        ks_tedge *ra = loop_edges(f->a)[1]; // (1, 0) -> (1, 1)
        ks_tedge *lb = loop_edges(f->b)[3]; // (1, 1) -> (1, 0)
        EXPECT_EQ(loop_edges(f->a).size(), 4u);
        EXPECT_EQ(loop_edges(f->b).size(), 4u);
        ASSERT_EQ(ra->twin, lb);
        ASSERT_EQ(lb->twin, ra);
        // A's edge keeps the curve (tolerances tie); B's runs against it.
        ASSERT_NE(ra->edge, nullptr);
        EXPECT_EQ(lb->edge, nullptr);
        EXPECT_EQ(ra->revedge, 0);
        EXPECT_EQ(lb->revedge, 1);
        const std::array<double, 2> kd = dom(ra->edge), pd = dom(lb->pedge);
        EXPECT_EQ(pd[0], -kd[1]);
        EXPECT_EQ(pd[1], -kd[0]);
        EXPECT_EQ(ra->gcon, lb->gcon);
        EXPECT_NE(ra->gcon, -1);
        expect_edge_consistent(ra, 1e-12);
        expect_edge_consistent(lb, 1e-12);
        // The other sides stay free.
        for (ks_face *face : {f->a, f->b})
            for (ks_tedge *te : loop_edges(face))
                if (te != ra && te != lb) {
                    EXPECT_EQ(te->twin, nullptr);
                }
        // Joined edges are not free any more: nothing left to join.
        EXPECT_EQ(join(*f), 0);
    }
}

TEST(FaceJoining, OppositeNormalsTwinWithoutReversal)
{
    // B seen from below: its loop runs clockwise and its normal is flipped,
    // so its side runs with A's.
    Faces f(join_face(topotest::unit_square_ccw(), 0, 1, 0, 1),
            join_face({{1, 0}, {1, 1}, {2, 1}, {2, 0}}, 1, 2, 0, 1, 1));
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ks_tedge *ra = loop_edges(f.a)[1];
    ks_tedge *lb = loop_edges(f.b)[0]; // (1, 0) -> (1, 1)
    ASSERT_EQ(ra->twin, lb);
    EXPECT_EQ(lb->edge, nullptr);
    EXPECT_EQ(lb->revedge, 0);
    EXPECT_EQ(dom(lb->pedge), dom(ra->edge));
    expect_edge_consistent(lb, 1e-12);
}

TEST(FaceJoining, LongSideIsSplitInThree)
{
    Faces f(join_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2),
            join_face({{2, 0.5}, {3, 0.5}, {3, 1.5}, {2, 1.5}}, 2, 3, 0.5, 1.5));
    ks_tedge *right = loop_edges(f.a)[1]; // (2, 0) -> (2, 2) over [0, 1]
    ks_tedge *short_side = loop_edges(f.b)[3];
    int split_calls = 0;
    struct Ctx {
        ks_tedge *expect;
        int *calls;
    } ctx{right, &split_calls};
    auto split = [](void *user, ks_tedge *te) -> int {
        Ctx *c = static_cast<Ctx *>(user);
        EXPECT_EQ(te, c->expect);
        ++*c->calls;
        return 0;
    };
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, split, &ctx), 1);
    EXPECT_EQ(split_calls, 1);
    std::vector<ks_tedge *> ea = loop_edges(f.a);
    ASSERT_EQ(ea.size(), 6u);
    ASSERT_EQ(ea[1], right);
    ks_tedge *p[3] = {ea[1], ea[2], ea[3]};
    // The pieces cover the old side: (2, 0) .. (2, 0.5) .. (2, 1.5) .. (2, 2).
    const double ys[4] = {0, 0.5, 1.5, 2};
    for (int i = 0; i < 3; ++i) {
        const std::array<double, 2> d = dom(p[i]->pedge);
        EXPECT_EQ(p[i]->owner, f.a->ob);
        EXPECT_LE(dist(edge_xyz(p[i], d[0]), {2, ys[i], 0}), 1e-12) << i;
        EXPECT_LE(dist(edge_xyz(p[i], d[1]), {2, ys[i + 1], 0}), 1e-12) << i;
        if (i > 0) {
            EXPECT_EQ(dom(p[i - 1]->pedge)[1], d[0]);
        }
        expect_edge_consistent(p[i], 1e-12);
        for (int k = 0; k <= 10; ++k) {
            const std::array<double, 3> P = edge_xyz(p[i], d[0] + (d[1] - d[0]) * k / 10.0);
            EXPECT_NEAR(P[0], 2.0, 1e-12);
            EXPECT_NEAR(P[2], 0.0, 1e-12);
            EXPECT_GE(P[1], ys[i] - 1e-12);
            EXPECT_LE(P[1], ys[i + 1] + 1e-12);
        }
    }
    // The pieces' parameters run over the old domain [0, 1].
    EXPECT_EQ(dom(p[0]->pedge)[0], 0.0);
    EXPECT_EQ(dom(p[2]->pedge)[1], 1.0);
    EXPECT_EQ(p[0]->twin, nullptr);
    EXPECT_EQ(p[2]->twin, nullptr);
    ASSERT_EQ(p[1]->twin, short_side);
    EXPECT_EQ(short_side->twin, p[1]);
    EXPECT_EQ(short_side->edge, nullptr);
    EXPECT_EQ(short_side->revedge, 1);
    expect_edge_consistent(short_side, 1e-12);
    // The ring is whole both ways.
    for (size_t i = 0; i < ea.size(); ++i) {
        EXPECT_EQ(ea[i]->next, ea[(i + 1) % ea.size()]);
        EXPECT_EQ(ea[(i + 1) % ea.size()]->prev, ea[i]);
    }
}

TEST(FaceJoining, ShortSideContainedInTheLongOneFromEitherFace)
{
    // The same pair with the roles of the faces exchanged: B's edge splits.
    Faces f(join_face({{2, 0.5}, {3, 0.5}, {3, 1.5}, {2, 1.5}}, 2, 3, 0.5, 1.5),
            join_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2));
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(loop_edges(f.a).size(), 4u);
    std::vector<ks_tedge *> eb = loop_edges(f.b);
    ASSERT_EQ(eb.size(), 6u);
    EXPECT_EQ(eb[2]->twin, loop_edges(f.a)[3]);
    for (ks_tedge *te : eb)
        expect_edge_consistent(te, 1e-12);
}

TEST(FaceJoining, NoJoinWhereFacesOnlyTouchOrLieApart)
{
    {
        // Touching at the corner (1, 1) only.
        Faces f(join_face(topotest::unit_square_ccw(), 0, 1, 0, 1),
                join_face({{1, 1}, {2, 1}, {2, 2}, {1, 2}}, 1, 2, 1, 2));
        const std::vector<double> sa = signature(f.a), sb = signature(f.b);
        EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(signature(f.a), sa);
        EXPECT_EQ(signature(f.b), sb);
    }
    {
        // Collinear sides meeting end to end: (0, 0)-(1, 0) and (1, 0)-(2, 0).
        Faces f(join_face(topotest::unit_square_ccw(), 0, 1, 0, 1),
                join_face({{1, -1}, {2, -1}, {2, 0}, {1, 0}}, 1, 2, -1, 0));
        EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // A gap wider than tol: none; a gap within KS_tol_dist joins even for a
    // smaller tol, which is raised to it.
    struct Case {
        double gap, tol;
        int joins;
    };
    const Case cases[] = {{1e-3, 1e-6, 0}, {1e-3, 1e-4, 0}, {1e-3, 2e-3, 1}, {5e-7, 1e-12, 1},
                          {5e-7, 0.0, 1},  {3e-6, 1e-12, 0}};
    for (const Case &c : cases) {
        std::unique_ptr<Faces> f(side_by_side(c.gap));
        EXPECT_EQ(join(*f, c.tol), c.joins) << c.gap << " " << c.tol;
        if (c.joins) {
            ks_tedge *ra = loop_edges(f->a)[1];
            ASSERT_NE(ra->twin, nullptr);
            // The twin's parameter-space curve follows the kept curve within
            // the joining tolerance.
            expect_edge_consistent(ra->twin, std::max(c.tol, KS_tol_dist) * 1.01);
        }
    }
}

TEST(FaceJoining, CountOnlyLeavesTheFacesUnchanged)
{
    Faces f(join_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2),
            join_face({{2, 0.5}, {3, 0.5}, {3, 1.5}, {2, 1.5}}, 2, 3, 0.5, 1.5));
    const std::vector<double> sa = signature(f.a), sb = signature(f.b);
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 5, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(signature(f.a), sa);
    EXPECT_EQ(signature(f.b), sb);
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(FaceJoining, DegenerateArgumentsJoinNothing)
{
    std::unique_ptr<Faces> f(side_by_side());
    EXPECT_EQ(rma_join_face_face(nullptr, f->b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rma_join_face_face(f->a, nullptr, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rma_join_face_face(f->a, f->a, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rma_join_face_face(f->a, f->b, NAN, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    f->b->ob->btype = -1;
    EXPECT_EQ(join(*f), 0);
    f->b->ob->btype = 0;
    EXPECT_EQ(join(*f), 1);
}

struct Calls {
    int overlap = 0, done = 0, last_n = -1;
    double last_dev = -1;
    int answer = 0, fill_n = 0;
};

int overlap_cb(void *user, ks_tedge *, ks_tedge *, int, int, int, int *counts, int *pairs, double *, double *,
               double *max_dev, int *n)
{
    Calls *c = static_cast<Calls *>(user);
    ++c->overlap;
    EXPECT_NE(max_dev, nullptr);
    if (c->answer) {
        counts[0] = counts[1] = 0;
        pairs[0] = 0;
        *n = c->fill_n;
    }
    return c->answer;
}

int done_cb(void **user, ks_tedge *, ks_tedge *, int flipA, int flipB, int, int *counts, int *pairs, double *,
            double *, double max_dev, int n)
{
    Calls *c = static_cast<Calls *>(*user);
    ++c->done;
    c->last_n = n;
    c->last_dev = max_dev;
    EXPECT_EQ(flipA, 0);
    EXPECT_EQ(flipB, 0);
    if (n == 0) {
        EXPECT_EQ(counts[0], 0);
        EXPECT_EQ(pairs[0], 0);
        EXPECT_EQ(max_dev, 0.0);
    } else {
        EXPECT_EQ(counts[0], 1);
        EXPECT_EQ(pairs[0], 1);
    }
    return 0;
}

TEST(FaceJoining, CallbacksAndANullMaxDev)
{
    {
        // The built-in detection tells every result; no max_dev given.
        std::unique_ptr<Faces> f(side_by_side());
        Calls c;
        EXPECT_EQ(rma_join_face_face(f->a, f->b, 1e-6, 1e-6, 0, 10, 0, nullptr, overlap_cb, done_cb, nullptr, &c), 1);
        EXPECT_EQ(c.overlap, c.done);
        EXPECT_GE(c.done, 1);
        EXPECT_GE(c.last_dev, 0.0);
    }
    {
        // An overlap_fn that answers settles alone: done_fn is not told.
        std::unique_ptr<Faces> f(side_by_side());
        Calls c;
        c.answer = 1;
        EXPECT_EQ(rma_join_face_face(f->a, f->b, 1e-6, 1e-6, 0, 10, 0, nullptr, overlap_cb, done_cb, nullptr, &c), 0);
        EXPECT_GE(c.overlap, 1);
        EXPECT_EQ(c.done, 0);
        EXPECT_EQ(loop_edges(f->a)[1]->twin, nullptr);
    }
    {
        // Straight to rma_get_te_overlap: a null max_dev with done_fn.
        std::unique_ptr<Faces> f(side_by_side());
        Calls c;
        int counts[2], pairs[6];
        double t3d[8], tpc[8];
        ks_tedge *ra = loop_edges(f->a)[1], *lb = loop_edges(f->b)[3];
        EXPECT_EQ(rma_get_te_overlap(ra, lb, counts, pairs, t3d, tpc, 1e-6, 1e-6, 0, 10, f->a->srf, f->b->srf,
                                     nullptr, nullptr, done_cb, &c),
                  1);
        EXPECT_EQ(c.done, 1);
        EXPECT_EQ(c.last_n, 1);
        EXPECT_EQ(counts[0], 1);
        EXPECT_EQ(counts[1], 1);
        EXPECT_EQ(pairs[0], 1);
        EXPECT_EQ(pairs[3], 1);
        EXPECT_EQ(t3d[0], 0.0);
        EXPECT_EQ(t3d[1], 1.0);
        EXPECT_EQ(t3d[4], 0.0);
        EXPECT_EQ(t3d[5], 1.0);
        // Nothing overlapping: done_fn is told count 0.
        ks_tedge *bottom = loop_edges(f->b)[0];
        EXPECT_EQ(rma_get_te_overlap(ra, bottom, counts, pairs, t3d, tpc, 1e-6, 1e-6, 0, 10, f->a->srf, f->b->srf,
                                     nullptr, nullptr, done_cb, &c),
                  0);
        EXPECT_EQ(c.last_n, 0);
    }
}

TEST(FaceJoining, OverlapSplitParametersOnBothEdges)
{
    // Two overlapping stretches: A's side y in [0, 1.5], B's y in [0.5, 2]:
    // each holds one end of the other.
    Faces f(join_face({{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}, 0, 2, 0, 1.5),
            join_face({{2, 0.5}, {3, 0.5}, {3, 2}, {2, 2}}, 2, 3, 0.5, 2));
    ks_tedge *ra = loop_edges(f.a)[1], *lb = loop_edges(f.b)[3];
    int counts[2], pairs[6];
    double t3d[8], tpc[8], dev = 0;
    EXPECT_EQ(rma_get_te_overlap(ra, lb, counts, pairs, t3d, tpc, 1e-6, 1e-6, 1, 4, f.a->srf, f.b->srf, &dev,
                                 nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 2);
    EXPECT_NEAR(t3d[1], 1.0 / 3.0, 1e-12); // y = 0.5 on [0, 1.5]
    EXPECT_NEAR(tpc[1], 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(t3d[5], 1.0 / 3.0, 1e-12); // y = 1.5 on B's side from y = 2 down
    EXPECT_EQ(pairs[0], 0);
    EXPECT_EQ(pairs[1], 2);
    EXPECT_EQ(pairs[3], 0);
    EXPECT_EQ(pairs[4], 2);
    EXPECT_LE(dev, 1e-12);
    EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 1, 4, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(loop_edges(f.a).size(), 5u);
    EXPECT_EQ(loop_edges(f.b).size(), 5u);
    EXPECT_EQ(ra->twin, nullptr);
    EXPECT_EQ(lb->twin, nullptr);
    EXPECT_EQ(ra->next->twin, lb->next);
    expect_edge_consistent(lb->next, 1e-12);
}

TEST(FaceJoining, RefusedMemoryLeavesThePairUndone)
{
    // The join as it comes out with all memory granted.
    std::vector<double> joined_a, joined_b;
    {
        Faces f(join_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2),
                join_face({{2, 0.5}, {3, 0.5}, {3, 1.5}, {2, 1.5}}, 2, 3, 0.5, 1.5));
        ASSERT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        joined_a = signature(f.a, false);
        joined_b = signature(f.b, false);
    }
    bool done = false, refused = false;
    for (long k = 0; !done; ++k) {
        KsCountingMemory mem;
        {
            Faces f(join_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2),
                    join_face({{2, 0.5}, {3, 0.5}, {3, 1.5}, {2, 1.5}}, 2, 3, 0.5, 1.5));
            // Boxes made first, so that the comparison sees them alike.
            ks_box(f.a);
            ks_box(f.b);
            const std::vector<double> sa = signature(f.a), sb = signature(f.b);
            mem.fail_once(k);
            const int r =
                rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
            done = mem.refusals() == 0;
            if (r == 0) {
                refused = true;
                EXPECT_FALSE(done);
                EXPECT_EQ(signature(f.a), sa) << k;
                EXPECT_EQ(signature(f.b), sb) << k;
            } else {
                // A refusal that the kernel got round (a cached box or the
                // continuity code, which then stays unknown) must not
                // change the join.
                EXPECT_EQ(r, 1) << k;
                EXPECT_EQ(signature(f.a, false), joined_a) << k;
                EXPECT_EQ(signature(f.b, false), joined_b) << k;
            }
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        ASSERT_LT(k, 20000);
    }
    EXPECT_TRUE(refused);
}

} // namespace

namespace {

TEST(FaceJoining, ClosedEdgesAroundAHole)
{
    for (int mode : {0, 1}) {
        topotest::ClosedEdgeFaces f;
        EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, mode, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
                  1)
            << mode;
        ASSERT_EQ(f.inner_a->twin, f.inner_b) << mode;
        EXPECT_EQ(f.inner_b->edge, nullptr);
        EXPECT_EQ(f.inner_b->revedge, 1);
        // Loops of one edge stay so.
        EXPECT_EQ(f.inner_a->next, f.inner_a);
        EXPECT_EQ(f.inner_b->next, f.inner_b);
        expect_edge_consistent(f.inner_a, 1e-12);
        expect_edge_consistent(f.inner_b, 1e-12);
    }
    {
        // The hole's edge turned to run with the disk's (orientations
        // disagree): the quarter points come in the wrong order.
        topotest::ClosedEdgeFaces f;
        f.b->flipnorm = 1;
        EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, 0, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(f.inner_a->twin, nullptr);
    }
}

TEST(FaceJoining, ReversedFreeEdgeIsTurnedToRunWithItsLoop)
{
    std::unique_ptr<Faces> f(side_by_side());
    ks_tedge *ra = loop_edges(f->a)[1];
    ks_ob *old = ra->edge;
    ks_delete(&old);
    ra->edge = topotest::line({1, 1, 0}, {1, 0, 0}, -1.0, 0.0);
    ra->revedge = 1;
    expect_edge_consistent(ra, 1e-15);
    EXPECT_EQ(join(*f), 1);
    EXPECT_EQ(ra->revedge, 0);
    ASSERT_NE(ra->edge, nullptr);
    EXPECT_EQ(dom(ra->edge), (std::array<double, 2>{0.0, 1.0}));
    expect_edge_consistent(ra, 1e-15);
    expect_edge_consistent(ra->twin, 1e-15);
}

TEST(FaceJoining, GapIsClosedAtTheVertices)
{
    // B lies 5e-7 to the right: after the join the curve ends at each end
    // of the shared side meet exactly.
    std::unique_ptr<Faces> f(side_by_side(5e-7));
    EXPECT_EQ(join(*f), 1);
    std::vector<ks_tedge *> ea = loop_edges(f->a), eb = loop_edges(f->b);
    ks_tedge *ra = ea[1];
    ASSERT_EQ(ra->twin, eb[3]);
    auto end_of = [](ks_tedge *te, bool at_start) {
        const std::array<double, 2> d = dom(te->pedge);
        return edge_xyz(te, at_start ? d[0] : d[1]);
    };
    // Vertex (1, 0): A's bottom end, A's side start, B's bottom start.
    EXPECT_EQ(end_of(ea[0], false), end_of(ra, true));
    EXPECT_EQ(end_of(eb[0], true), end_of(ra, true));
    // Vertex (1, 1): A's side end, A's top start, B's top end.
    EXPECT_EQ(end_of(ea[2], true), end_of(ra, false));
    EXPECT_EQ(end_of(eb[2], false), end_of(ra, false));
    // The mean of the three ends.
    EXPECT_NEAR(end_of(ra, true)[0], 1.0 + 5e-7 / 3.0, 1e-15);
    // Each edge still follows its face within its tolerances.
    for (ks_tedge *te : {ea[0], ea[1], ea[2], eb[0], eb[2], eb[3]})
        expect_edge_consistent(te, te->e_tol + te->pe_tol + (te->twin ? te->twin->e_tol : 0) + 1e-15);
    EXPECT_GE(eb[0]->e_tol, KS_tol_dist);
}

} // namespace

namespace {

TEST(FaceJoining, EdgeOfSmallerToleranceKeepsTheCurve)
{
    std::unique_ptr<Faces> f(side_by_side());
    ks_tedge *ra = loop_edges(f->a)[1], *lb = loop_edges(f->b)[3];
    ra->e_tol = 1e-7;
    ks_curve *kept = lb->edge;
    EXPECT_EQ(join(*f), 1);
    ASSERT_EQ(ra->twin, lb);
    EXPECT_EQ(ra->edge, nullptr);
    EXPECT_EQ(ra->revedge, 1);
    ASSERT_NE(lb->edge, nullptr);
    EXPECT_EQ(lb->revedge, 0);
    EXPECT_NE(lb->edge, kept); // a copy made aside replaced it
    const std::array<double, 2> kd = dom(lb->edge), pd = dom(ra->pedge);
    EXPECT_EQ(pd[0], -kd[1]);
    EXPECT_EQ(pd[1], -kd[0]);
    expect_edge_consistent(ra, 1e-12);
    expect_edge_consistent(lb, 1e-12);
}

} // namespace

namespace {

TEST(FaceJoining, CreaseBetweenAFloorAndAWall)
{
    // A on z = 0, B the wall x = 1 (S(u, v) = (1, u, v)) whose clockwise
    // loop runs its side on z = 0 from (1, 1, 0) to (1, 0, 0), against A's.
    for (int mode : {0, 1}) {
        Faces f(join_face(topotest::unit_square_ccw(), 0, 1, 0, 1),
                topotest::pole_plane_face({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 0, 1, 0,
                                          1));
        double max_dev = 0.0;
        EXPECT_EQ(rma_join_face_face(f.a, f.b, 1e-6, 1e-6, mode, 4, 0, &max_dev, nullptr, nullptr, nullptr, nullptr),
                  1)
            << mode;
        ks_tedge *ra = loop_edges(f.a)[1], *wall = loop_edges(f.b)[3];
        ASSERT_EQ(ra->twin, wall);
        EXPECT_EQ(wall->revedge, 1);
        EXPECT_EQ(ra->gcon, 0); // the normals meet at a right angle
        EXPECT_EQ(wall->gcon, 0);
        EXPECT_LE(max_dev, 1e-12);
        expect_edge_consistent(wall, 1e-12);
        // The wall's other sides stay free; the floor's too.
        EXPECT_EQ(loop_edges(f.b)[0]->twin, nullptr);
        EXPECT_EQ(loop_edges(f.a)[0]->twin, nullptr);
    }
}

} // namespace

namespace {

TEST(FaceJoining, OverlapRefusesEdgesThatAreNotFree)
{
    std::unique_ptr<Faces> f(side_by_side());
    ks_tedge *ra = loop_edges(f->a)[1], *lb = loop_edges(f->b)[3];
    int counts[2] = {7, 7}, pairs[6] = {7, 7, 7, 7, 7, 7};
    double t3d[8], tpc[8];
    auto overlap = [&](ks_tedge *A, ks_tedge *B, ks_surface *sa, ks_surface *sb) {
        return rma_get_te_overlap(A, B, counts, pairs, t3d, tpc, 1e-6, 1e-6, 0, 10, sa, sb, nullptr, nullptr, nullptr,
                                  nullptr);
    };
    EXPECT_EQ(overlap(ra, lb, f->a->srf, f->b->srf), 1);
    EXPECT_EQ(rma_get_te_overlap(ra, lb, nullptr, pairs, t3d, tpc, 1e-6, 1e-6, 0, 10, f->a->srf, f->b->srf, nullptr,
                                 nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(overlap(nullptr, lb, f->a->srf, f->b->srf), 0);
    EXPECT_EQ(overlap(ra, ra, f->a->srf, f->a->srf), 0);
    EXPECT_EQ(overlap(ra, lb, nullptr, f->b->srf), 0);
    EXPECT_EQ(counts[0], 0); // zeroed on the way out
    EXPECT_EQ(pairs[0], 0);
    // Once twinned, neither edge is free.
    EXPECT_EQ(join(*f), 1);
    EXPECT_EQ(overlap(ra, lb, f->a->srf, f->b->srf), 0);
    EXPECT_EQ(overlap(ra, loop_edges(f->b)[0], f->a->srf, f->b->srf), 0);
}

} // namespace
