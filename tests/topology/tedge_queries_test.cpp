// The face of a trimming edge and the degenerate-edge test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/curve/curve_record.h"
#include "object/topology/tedge_queries.h"
#include "topology_fixtures.h"

namespace {

// A trimming edge without 3-D curve, alone in a loop of a face on srf.
struct EdgeOnFace {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    EdgeOnFace(ks_surface *srf, ks_curve *pedge, ks_curve *edge = nullptr)
    {
        te = topotest::tedge(pedge, edge);
        face = topotest::hand_face(srf, 0, te);
    }
    ~EdgeOnFace() { topotest::free_hand_face(face); }
    EdgeOnFace(const EdgeOnFace &) = delete;
    EdgeOnFace &operator=(const EdgeOnFace &) = delete;
};

// The plane (u, v, 0) over [0, 2] x [1, 4], every side flagged as a pole.
ks_surface *all_poles_plane()
{
    ks_surface *s = topotest::plane(0, 2, 1, 4);
    s->poleu = 3;
    s->polev = 3;
    return s;
}

// A 2-D curve of one straight spline over the breaks (one span per gap).
ks_curve *polyline(const std::vector<double> &breaks, const std::vector<std::vector<double>> &pts)
{
    ks_spline *bs = clamped_spline(1, breaks, pts);
    ks_curve *c = ks_bld_crv(2);
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

} // namespace

TEST(TedgeQueries, FaceOfTedge)
{
    EXPECT_EQ(ks_face_of_te(nullptr), nullptr);
    ks_tedge *loose = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    EXPECT_EQ(ks_face_of_te(loose), nullptr);
    ks_ob *ob = loose;
    ks_delete(&ob);

    EdgeOnFace e(topotest::plane(), topotest::line({0, 0}, {1, 0}));
    EXPECT_EQ(ks_face_of_te(e.te), e.face);
    e.te->owner->owner = nullptr; // a loop without face
    EXPECT_EQ(ks_face_of_te(e.te), nullptr);
    e.te->owner->owner = e.face;
}

struct SingCase {
    const char *what;
    std::vector<double> P0, P1;
    double t0, t1;
    int strict;
    int expected;
};

// On a plane whose four sides are all flagged as poles, every side's edge is
// degenerate; strict asks for the natural side's parametrisation.
TEST(TedgeQueries, DegenerateSideOfAFlaggedSurface)
{
    const double eu = 2.0 * 1e-10; // domain width times the knot tolerance
    const std::vector<SingCase> cases = {
        {"v-min natural", {0, 1}, {2, 1}, 0, 2, 1, 1},
        {"v-min other range", {0, 1}, {2, 1}, 5, 7, 1, 0},
        {"v-min other range, loose", {0, 1}, {2, 1}, 5, 7, 0, 1},
        {"v-min reversed", {2, 1}, {0, 1}, 0, 2, 1, 0},
        {"v-min reversed, loose", {2, 1}, {0, 1}, 0, 2, 0, 1},
        {"u-max natural", {2, 1}, {2, 4}, 1, 4, 1, 2},
        {"u-max reversed", {2, 4}, {2, 1}, 1, 4, 1, 0},
        {"u-max reversed, loose", {2, 4}, {2, 1}, 1, 4, 0, 2},
        {"v-max natural", {2, 4}, {0, 4}, 0, 2, 1, 3},
        {"v-max forward", {0, 4}, {2, 4}, 0, 2, 1, 0},
        {"v-max forward, loose", {0, 4}, {2, 4}, 0, 2, 0, 3},
        {"u-min natural", {0, 4}, {0, 1}, 1, 4, 1, 4},
        {"u-min forward", {0, 1}, {0, 4}, 1, 4, 1, 0},
        {"u-min forward, loose", {0, 1}, {0, 4}, 1, 4, 0, 4},
        {"inner u line", {1, 1}, {1, 4}, 1, 4, 0, 0},
        {"inner v line", {0, 2}, {2, 2}, 0, 2, 0, 0},
        {"diagonal", {0, 1}, {2, 4}, 0, 1, 0, 0},
        {"u-min within the tolerance", {0.5 * eu, 4}, {0.5 * eu, 1}, 1, 4, 1, 4},
        {"u-min beyond the tolerance", {2 * eu, 4}, {2 * eu, 1}, 1, 4, 1, 0},
        {"v-max within the tolerance", {2, 4 - 0.5 * 3e-10}, {0, 4 - 0.5 * 3e-10}, 0, 2, 1, 3},
        {"v-max beyond the tolerance", {2, 4 - 6e-10}, {0, 4 - 6e-10}, 0, 2, 1, 0},
    };
    for (const SingCase &c : cases) {
        SCOPED_TRACE(c.what);
        EdgeOnFace e(all_poles_plane(), topotest::line(c.P0, c.P1, c.t0, c.t1));
        double P[3] = {7, 7, 7};
        EXPECT_EQ(ks_q_te_sing(e.te, c.strict, P), c.expected);
        if (c.expected) {
            // The surface point at the pedge's start.
            EXPECT_NEAR(P[0], c.P0[0], 1e-14);
            EXPECT_NEAR(P[1], c.P0[1], 1e-14);
            EXPECT_EQ(P[2], 0.0);
        } else {
            EXPECT_EQ(P[0], 7.0);
            EXPECT_EQ(P[1], 7.0);
            EXPECT_EQ(P[2], 7.0);
        }
        EXPECT_EQ(ks_q_te_sing(e.te, c.strict, nullptr), c.expected);
    }
}

// Without pole flags the singular side is found from the control points,
// and the answer carries the pole.
TEST(TedgeQueries, DegenerateSideOfACone)
{
    // v = 0 collapses into the apex (0, 0, 1).
    ks_surface *cone = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                             {0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0});
    EdgeOnFace e(cone, topotest::line({0, 0}, {1, 0}));
    double P[3] = {9, 9, 9};
    EXPECT_EQ(ks_q_te_sing(e.te, 1, P), 1);
    EXPECT_NEAR(P[0], 0.0, 1e-15);
    EXPECT_NEAR(P[1], 0.0, 1e-15);
    EXPECT_NEAR(P[2], 1.0, 1e-15);

    // The opposite side v = 1 is a proper edge.
    EdgeOnFace top(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                         {0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0}),
                   topotest::line({1, 1}, {0, 1}));
    EXPECT_EQ(ks_q_te_sing(top.te, 1, P), 0);
}

TEST(TedgeQueries, OnlyAnEdgelessStraightPedgeWithoutTwinCanBeDegenerate)
{
    EXPECT_EQ(ks_q_te_sing(nullptr, 0, nullptr), 0);
    {
        // Not a pole side of this surface.
        ks_surface *s = topotest::plane(0, 2, 1, 4);
        s->poleu = 2;
        EdgeOnFace e(s, topotest::line({0, 4}, {0, 1}, 1, 4));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0);
    }
    {
        // No pole at all.
        EdgeOnFace e(topotest::plane(0, 2, 1, 4), topotest::line({0, 1}, {2, 1}, 0, 2));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0);
    }
    {
        EdgeOnFace e(all_poles_plane(), topotest::line({0, 1}, {2, 1}, 0, 2),
                     topotest::line({0, 1, 0}, {2, 1, 0}, 0, 2));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "has a 3-D curve";
    }
    {
        EdgeOnFace e(all_poles_plane(), topotest::line({0, 1}, {2, 1}, 0, 2));
        ks_tedge *other = topotest::tedge(topotest::line({2, 1}, {0, 1}, -2, 0), nullptr, 1);
        other->twin = e.te;
        e.te->twin = other;
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "has a twin";
        e.te->twin = nullptr;
        other->twin = nullptr;
        ks_ob *ob = other;
        ks_delete(&ob);
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 1);
        // A loop without face, a face without surface.
        e.te->owner->owner = nullptr;
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0);
        e.te->owner->owner = e.face;
        ks_surface *srf = e.face->srf;
        e.face->srf = nullptr;
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0);
        e.face->srf = srf;
    }
    {
        EdgeOnFace e(all_poles_plane(), topotest::curve(2, 0, 2, {{0, 1}, {1, 1}, {2, 1}}));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "degree 2";
    }
    {
        EdgeOnFace e(all_poles_plane(), polyline({0, 1, 2}, {{0, 1}, {1, 1}, {2, 1}}));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "two spans";
    }
    {
        EdgeOnFace e(all_poles_plane(), topotest::line({0, 1, 0}, {2, 1, 0}, 0, 2));
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "a 3-D pedge";
    }
    {
        // A pedge of two splines.
        ks_curve *c = topotest::line({0, 1}, {1, 1}, 0, 1);
        ks_spline *second = clamped_spline(1, {1, 2}, {{1, 1}, {2, 1}});
        second->next = c->bs0;
        second->prev = c->bs0;
        c->bs0->next = second;
        c->bs0->prev = second;
        c->nbs = 2;
        EdgeOnFace e(all_poles_plane(), c);
        EXPECT_EQ(ks_q_te_sing(e.te, 0, nullptr), 0) << "two splines";
    }
}
