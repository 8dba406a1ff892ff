// Dividing trimming edges at points, and re-pairing overlapping twins.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "topology/classification/edge_continuity.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "topology/splitting/tedge_cut_at_point.h"
#include "topology/splitting/tedge_cut_at_point_internal.h"
#include "topology_fixtures.h"

namespace {

using topotest::domain_of;
using topotest::point_at;

std::vector<ks_tedge *> ring_of(ks_tedge *te)
{
    std::vector<ks_tedge *> out;
    ks_tedge *x = te;
    do {
        out.push_back(x);
        x = x->next;
    } while (x && x != te && out.size() < 100);
    return out;
}

double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// ---------------------------------------------------------------- random tedges

// A cubic trimming edge alone in the loop of a face on the plane
// (u, v) -> (u, v, 0) over [0, 4]^2: its edge over [a, b] is the pedge
// lifted, run backwards against the pedge when revedge is 1.
struct CubicEdge {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    ks_curve *E = nullptr, *p = nullptr; // untouched copies of the curves
    CubicEdge(std::mt19937 &rng, int revedge)
    {
        std::uniform_real_distribution<double> c(0.5, 3.5), s(-3.0, 3.0), w(0.5, 4.0);
        std::vector<std::vector<double>> uv(4);
        for (auto &q : uv)
            q = {c(rng), c(rng)};
        const double a = s(rng), b = a + w(rng);
        std::vector<std::vector<double>> xyz;
        for (auto &q : uv)
            xyz.push_back({q[0], q[1], 0.0});
        ks_curve *edge, *pedge;
        if (revedge == 1) {
            std::vector<std::vector<double>> back(xyz.rbegin(), xyz.rend());
            edge = topotest::curve(3, a, b, back);
            pedge = topotest::curve(3, -b, -a, uv);
        } else {
            edge = topotest::curve(3, a, b, xyz);
            pedge = topotest::curve(3, a, b, uv);
        }
        te = topotest::tedge(pedge, edge, revedge);
        face = topotest::hand_face(topotest::plane(0, 4, 0, 4), 0, te);
        E = static_cast<ks_curve *>(ks_copy(edge));
        p = static_cast<ks_curve *>(ks_copy(pedge));
    }
    ~CubicEdge()
    {
        ks_ob *o = E;
        ks_delete(&o);
        o = p;
        ks_delete(&o);
        topotest::free_hand_face(face);
    }
    CubicEdge(const CubicEdge &) = delete;
    CubicEdge &operator=(const CubicEdge &) = delete;
};

// Both pieces of a divided tedge run as the original: edge and pedge, with
// the pedge over the (negated) range of its edge piece, and the two edge
// ranges joining into the original one.
void expect_pieces_follow(ks_tedge *x, ks_tedge *y, ks_curve *E, ks_curve *p, double tol)
{
    const std::vector<double> ed = domain_of(E);
    std::vector<double> lo, hi;
    for (ks_tedge *piece : {x, y}) {
        ks_curve *e = ks_edge_of_te(piece);
        ASSERT_NE(e, nullptr);
        const std::vector<double> d = domain_of(e), pd = domain_of(piece->pedge);
        const double sg = piece->revedge == 1 ? -1.0 : 1.0;
        EXPECT_NEAR(pd[0], piece->revedge == 1 ? -d[1] : d[0], 1e-12);
        EXPECT_NEAR(pd[1], piece->revedge == 1 ? -d[0] : d[1], 1e-12);
        lo.push_back(d[0]);
        hi.push_back(d[1]);
        for (int k = 0; k <= 20; ++k) {
            const double t = d[0] + (d[1] - d[0]) * k / 20.0;
            EXPECT_LE(dist(point_at(e, t, 3), point_at(E, t, 3)), tol) << "edge at " << t;
            EXPECT_LE(dist(point_at(piece->pedge, sg * t, 2), point_at(p, sg * t, 2)), tol) << "pedge at " << t;
        }
    }
    // The pieces share the division parameter and cover the whole range.
    const double mid = std::fmax(lo[0], lo[1]);
    EXPECT_NEAR(std::fmin(hi[0], hi[1]), mid, 1e-12);
    EXPECT_NEAR(std::fmin(lo[0], lo[1]), ed[0], 1e-12);
    EXPECT_NEAR(std::fmax(hi[0], hi[1]), ed[1], 1e-12);
}

TEST(TedgeDivAtPoint, RandomDivisionsKeepTheCurves)
{
    std::mt19937 rng(66);
    std::uniform_real_distribution<double> f(0.05, 0.95);
    for (int round = 0; round < 40; ++round) {
        const int rev = round % 2;
        CubicEdge c(rng, rev);
        const std::vector<double> ed = domain_of(c.E);
        const double t = ed[0] + f(rng) * (ed[1] - ed[0]);
        const std::vector<double> P = point_at(c.E, t, 3);
        int err = 7;
        ks_tedge *r = ks_te_div_at_pt(t, c.te, P.data(), &err);
        ASSERT_EQ(err, 0) << round;
        ASSERT_EQ(r, c.te) << round;
        ASSERT_EQ(ring_of(c.te).size(), 2u);
        ks_tedge *made = c.te->next;
        EXPECT_EQ(made->owner, c.te->owner);
        EXPECT_EQ(made->revedge, rev);
        EXPECT_EQ(made->twin, nullptr);
        // te keeps the first piece in loop order: it ends at P.
        const std::vector<double> pd = domain_of(c.te->pedge);
        std::vector<double> end = point_at(c.te->pedge, pd[1], 2);
        EXPECT_NEAR(end[0], P[0], 1e-12);
        EXPECT_NEAR(end[1], P[1], 1e-12);
        expect_pieces_follow(c.te, made, c.E, c.p, 1e-12);
    }
}

TEST(TedgeDivAtPoint, SplitLeftRightWithDirectParameters)
{
    std::mt19937 rng(67);
    for (int rev = 0; rev < 2; ++rev) {
        CubicEdge c(rng, rev);
        const std::vector<double> ed = domain_of(c.E);
        const double t = 0.3 * ed[0] + 0.7 * ed[1];
        const double tp = rev == 1 ? -t : t;
        std::vector<double> P(3), T(3), uv(2), duv(2);
        ASSERT_GE(ks_eval1_0tk(t, c.E, 1, P.data(), T.data(), nullptr), 0);
        ASSERT_GE(ks_eval1_0tk(tp, c.p, 1, uv.data(), duv.data(), nullptr), 0);
        int status = 7;
        ks_te_split_lr(c.te, tp, t, uv.data(), duv.data(), duv.data(), P.data(), T.data(), T.data(), &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ring_of(c.te).size(), 2u);
        EXPECT_EQ(c.te->next->mono, 1);
        EXPECT_EQ(c.te->edge->form, 0);
        expect_pieces_follow(c.te, c.te->next, c.E, c.p, 1e-12);
    }
}

// A snapshot of a tedge's fields and curves, to see it untouched.
struct Snapshot {
    ks_tedge before;
    ks_ob *edge = nullptr, *pedge = nullptr;
    explicit Snapshot(ks_tedge *te) : before(*te)
    {
        edge = te->edge ? ks_copy(te->edge) : nullptr;
        pedge = ks_copy(te->pedge);
    }
    ~Snapshot()
    {
        ks_delete(&edge);
        ks_delete(&pedge);
    }
    void expect_same(ks_tedge *te, long k) const
    {
        EXPECT_EQ(te->next, before.next) << k;
        EXPECT_EQ(te->prev, before.prev) << k;
        EXPECT_EQ(te->edge, before.edge) << k;
        EXPECT_EQ(te->pedge, before.pedge) << k;
        EXPECT_EQ(te->twin, before.twin) << k;
        EXPECT_EQ(te->revedge, before.revedge) << k;
        EXPECT_EQ(te->gcon, before.gcon) << k;
        EXPECT_EQ(te->mono, before.mono) << k;
        if (te->edge) {
            EXPECT_EQ(ks_compare(te->edge, edge), 0) << k;
        }
        EXPECT_EQ(ks_compare(te->pedge, pedge), 0) << k;
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
};

TEST(TedgeDivAtPoint, SplitRefusesWithoutTwoPiecesAndLeavesTheEdge)
{
    std::mt19937 rng(68);
    CubicEdge c(rng, 0);
    const std::vector<double> ed = domain_of(c.E);
    std::vector<double> P(3), T(3), uv(2), duv(2);
    ks_eval1_0tk(ed[1], c.E, -1, P.data(), T.data(), nullptr);
    ks_eval1_0tk(ed[1], c.p, -1, uv.data(), duv.data(), nullptr);
    Snapshot snap(c.te);
    struct Case {
        double tp, t;
    } cases[] = {
        {ed[1], ed[1]},                      // both at the end
        {0.5 * (ed[0] + ed[1]), ed[1]},      // the edge at its end
        {ed[1], 0.5 * (ed[0] + ed[1])},      // the pcurve at its end
        {ed[1] + 1.0, 0.5 * (ed[0] + ed[1])}, // the pcurve beyond its end
        {NAN, 0.5},
    };
    for (const Case &k : cases) {
        int status = 0;
        ks_te_split_lr(c.te, k.tp, k.t, uv.data(), duv.data(), duv.data(), P.data(), T.data(), T.data(),
                       &status);
        EXPECT_NE(status, 0) << k.tp << " " << k.t;
        snap.expect_same(c.te, 0);
    }
}

TEST(TedgeDivAtPoint, SplitRefusedAllocationsLeaveTheEdge)
{
    std::mt19937 rng(69);
    for (int rev = 0; rev < 2; ++rev) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            CubicEdge c(rng, rev);
            const std::vector<double> ed = domain_of(c.E);
            const double t = 0.6 * ed[0] + 0.4 * ed[1];
            std::vector<double> P(3), T(3), uv(2), duv(2);
            ks_eval1_0tk(t, c.E, 1, P.data(), T.data(), nullptr);
            ks_eval1_0tk(rev ? -t : t, c.p, 1, uv.data(), duv.data(), nullptr);
            Snapshot snap(c.te);
            const size_t live = mem.live();
            mem.fail_once(k);
            int status = 0;
            ks_te_split_lr(c.te, rev ? -t : t, t, uv.data(), duv.data(), duv.data(), P.data(), T.data(),
                           T.data(), &status);
            // A refusal the work can do without (a cache) may still end
            // in a whole cut; any other ends with the edge as it was.
            if (status == 0) {
                EXPECT_EQ(ring_of(c.te).size(), 2u) << k;
                expect_pieces_follow(c.te, c.te->next, c.E, c.p, 1e-12);
            } else {
                EXPECT_EQ(mem.live(), live) << k;
                snap.expect_same(c.te, k);
            }
            if (mem.refusals() == 0) {
                EXPECT_EQ(status, 0);
                break;
            }
            ASSERT_LT(k, 5000);
        }
    }
}

// ---------------------------------------------------------------- ends and errors

// The unit square as a loop of four trimming edges over [0, 1]; with rev
// set its first edge runs its 3-D line backwards against the pedge.
struct Square {
    ks_face *face = nullptr;
    ks_tedge *te0 = nullptr;
    explicit Square(int rev)
    {
        face = topotest::polygon_face(topotest::unit_square_ccw());
        te0 = face->ob->te0;
        if (rev) {
            ks_ob *old = te0->edge;
            ks_delete(&old);
            te0->edge = topotest::line({1, 0, 0}, {0, 0, 0});
            te0->revedge = 1;
            ks_crv_chv_ln(te0->pedge, -1.0, 0.0);
        }
    }
    ~Square() { topotest::free_hand_face(face); }
    Square(const Square &) = delete;
    Square &operator=(const Square &) = delete;
};

TEST(TedgeDivAtPoint, ParameterAtAnEndDividesNothing)
{
    const double tk = KS_tol_knot;
    struct Case {
        int rev;
        double t;
        bool prev; // answers te0->prev, else te0
    } cases[] = {
        {0, 0.0, true},        {0, 0.5 * tk, true},  {0, -0.5 * tk, true}, {0, 1.0, false},
        {0, 1.0 - 0.5 * tk, false}, {0, 1.0 + 0.5 * tk, false}, {1, 0.0, false}, {1, 0.5 * tk, false},
        {1, 1.0, true},        {1, 1.0 - 0.5 * tk, true},
    };
    for (const Case &c : cases) {
        Square sq(c.rev);
        const double P[3] = {0.5, 0, 0};
        int err = 7;
        ks_tedge *r = ks_te_div_at_pt(c.t, sq.te0, P, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(r, c.prev ? sq.te0->prev : sq.te0) << c.rev << " " << c.t;
        EXPECT_EQ(ring_of(sq.te0).size(), 4u);
    }
}

TEST(TedgeDivAtPoint, ReportsParameterOutsideAndMissingCurve)
{
    Square sq(0);
    const double P[3] = {0.5, 0, 0};
    {
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_te_div_at_pt(1.0 + 3 * KS_tol_knot, sq.te0, P, &err), nullptr);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ErrorLog::routine, 6958);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 909);
        EXPECT_EQ(ErrorLog::calls, 1);
    }
    {
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_te_div_at_pt(-0.25, sq.te0, P, &err), nullptr);
        EXPECT_EQ(ErrorLog::location, 1);
    }
    ks_ob *old = sq.te0->edge;
    ks_delete(&old);
    sq.te0->edge = nullptr;
    {
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_te_div_at_pt(0.5, sq.te0, P, &err), nullptr);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ErrorLog::routine, 6958);
        EXPECT_EQ(ErrorLog::location, 2);
        EXPECT_EQ(ErrorLog::kind, 909);
    }
    EXPECT_EQ(ring_of(sq.te0).size(), 4u);
}

TEST(TedgeDivAtPoint, PointOffTheEdgeDividesNothingSilently)
{
    Square sq(0);
    const double P[3] = {0.5, 0.25, 0}; // inside the face, not on the edge
    ErrorLog log;
    int err = 7;
    EXPECT_EQ(ks_te_div_at_pt(0.5, sq.te0, P, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ErrorLog::calls, 0);
    EXPECT_EQ(ring_of(sq.te0).size(), 4u);
}

// ---------------------------------------------------------------- twins

// A trimming edge and its twin, each on its face's surface, checked for
// the pairing rules: one twin each, one curve per pair, the pedges over the
// shared curve's range, and their images on their surfaces on the curve.
void expect_pair(ks_tedge *x, ks_tedge *y)
{
    EXPECT_EQ(x->twin, y);
    EXPECT_EQ(y->twin, x);
    EXPECT_TRUE((x->edge != nullptr) != (y->edge != nullptr));
    ks_curve *e = ks_edge_of_te(x);
    ASSERT_NE(e, nullptr);
    const std::vector<double> d = domain_of(e);
    for (ks_tedge *z : {x, y}) {
        const std::vector<double> pd = domain_of(z->pedge);
        EXPECT_NEAR(pd[0], z->revedge == 1 ? -d[1] : d[0], 1e-12);
        EXPECT_NEAR(pd[1], z->revedge == 1 ? -d[0] : d[1], 1e-12);
        for (int k = 0; k <= 10; ++k) {
            const double t = d[0] + (d[1] - d[0]) * k / 10.0;
            const std::vector<double> uv = point_at(z->pedge, z->revedge == 1 ? -t : t, 2);
            std::vector<double> S(3);
            ks_eval2_0(uv[0], uv[1], z->owner->owner->srf, S.data());
            EXPECT_LE(dist(S, point_at(e, t, 3)), 1e-9) << t;
        }
    }
}

TEST(TedgeDivAtPoint, TwinPairBecomesTwoPairs)
{
    for (double t : {0.25, 0.5, 0.8}) {
        topotest::TwinPair p;
        int err = 0;
        p.a->gcon = p.b->gcon = -1;
        const int g = ks_gcon_of_te(p.a, &err); // the pair's code before
        const double P[3] = {1, t, 0};
        ks_tedge *r = ks_te_div_at_pt(t, p.a, P, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(r, p.a);
        ASSERT_EQ(ring_of(p.a).size(), 2u);
        ASSERT_EQ(ring_of(p.b).size(), 2u);
        ks_tedge *a2 = p.a->next, *b2 = p.b->next;
        // a runs up, b (revedge 1) down: a's lower piece pairs b's second.
        expect_pair(p.a, b2);
        expect_pair(a2, p.b);
        for (ks_tedge *x : {p.a, a2, p.b, b2})
            EXPECT_EQ(x->gcon, g);
        EXPECT_NEAR(domain_of(ks_edge_of_te(p.a))[1], t, 1e-12);
    }
}

TEST(TedgeDivAtPoint, TwinDivisionWithFlippedNeighbour)
{
    // B's face flipped: its tedge then runs with the shared line.
    topotest::TwinPair p;
    p.fb->flipnorm = 1;
    ks_crv_chv_ln(p.b->pedge, 0.0, 1.0);
    ks_ob *pe = p.b->pedge;
    ks_delete(&pe);
    p.b->pedge = topotest::line({1, 0}, {1, 1});
    p.b->revedge = 0;
    int err = 0;
    const double P[3] = {1, 0.4, 0};
    ASSERT_EQ(ks_te_div_at_pt(0.4, p.b, P, &err), p.b);
    ASSERT_EQ(err, 0);
    expect_pair(p.a, p.b);
    expect_pair(p.a->next, p.b->next);
}

// ---------------------------------------------------------------- overlaps

// A tedge on a face of the plane (u, v, 0) over [-10, 10]^2 holding its
// own 3-D curve c, its pedge c projected (or run backwards over the negated
// range when rev is 1).
struct FreeEdge {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    FreeEdge(int m, double t0, double t1, const std::vector<std::vector<double>> &xyz, int rev = 0, int flip = 0)
    {
        std::vector<std::vector<double>> uv;
        for (auto &q : xyz)
            uv.push_back({q[0], q[1]});
        ks_curve *pedge;
        if (rev == 1) {
            std::vector<std::vector<double>> back(uv.rbegin(), uv.rend());
            pedge = topotest::curve(m, -t1, -t0, back);
        } else {
            pedge = topotest::curve(m, t0, t1, uv);
        }
        te = topotest::tedge(pedge, topotest::curve(m, t0, t1, xyz), rev);
        face = topotest::hand_face(topotest::plane(-10, 10, -10, 10), flip, te);
    }
    ~FreeEdge() { topotest::free_hand_face(face); }
    FreeEdge(const FreeEdge &) = delete;
    FreeEdge &operator=(const FreeEdge &) = delete;
};

TEST(TedgeTwinOverlap, EndsCoincidingPairwiseGiveNoDivision)
{
    // The same line on two faces, B running it backwards.
    FreeEdge A(1, 0, 2, {{0, 0, 0}, {2, 0, 0}});
    FreeEdge B(1, 0, 2, {{0, 0, 0}, {2, 0, 0}}, 1);
    int nA = 9, nB = 9, err = 0;
    ASSERT_EQ(ks_tediv::overlap_division_count(A.te, B.te, KS_tol_dist, &nA, &nB, &err), 1);
    EXPECT_EQ(nA, 0);
    EXPECT_EQ(nB, 0);
    EXPECT_EQ(ks_te_twin_overlap(A.te, B.te, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_of(A.te).size(), 1u);
    EXPECT_EQ(ring_of(B.te).size(), 1u);
    expect_pair(A.te, B.te);
}

TEST(TedgeTwinOverlap, PartialOverlapIsCutAndPaired)
{
    // A along [0, 4], B along [1, 3] backwards: A in three pieces, the
    // middle one twinned with B.
    FreeEdge A(1, 0, 4, {{0, 0, 0}, {4, 0, 0}});
    FreeEdge B(1, 1, 3, {{1, 0, 0}, {3, 0, 0}}, 1);
    int nA = 0, nB = 0, err = 0;
    ASSERT_EQ(ks_tediv::overlap_division_count(A.te, B.te, KS_tol_dist, &nA, &nB, &err), 1);
    EXPECT_EQ(nA, 2);
    EXPECT_EQ(nB, 0);
    EXPECT_EQ(ks_te_twin_overlap(A.te, B.te, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_of(A.te).size(), 3u);
    expect_pair(A.te->next, B.te);
    EXPECT_EQ(A.te->twin, nullptr);
    EXPECT_EQ(A.te->next->next->twin, nullptr);
    EXPECT_NEAR(domain_of(A.te->edge)[1], 1.0, 1e-12);
}

// A unit direction at 60 degrees to the x axis whose x component the
// kernel's tangent evaluation gives as exactly one half.
TEST(TedgeTwinOverlap, TangentTestOfExactlyOneHalfGivesNoDivision)
{
    FreeEdge A(1, 0, 4, {{0, 0, 0}, {4, 0, 0}});
    bool found = false;
    for (double len : {1.0, 2.0, 0.5, 4.0, 3.0, 1.5}) {
        for (double y : {std::sqrt(3.0), std::nextafter(std::sqrt(3.0), 2.0), std::nextafter(std::sqrt(3.0), 1.0)}) {
            FreeEdge B(1, 0, len, {{2, 0, 0}, {2 + len * 0.5, len * 0.5 * y, 0}});
            double T[3];
            ks_eval1_0tk(0.0, B.te->edge, 1, nullptr, T, nullptr);
            if (T[0] != 0.5)
                continue;
            found = true;
            int nA = 9, nB = 9, err = 0;
            ASSERT_EQ(ks_tediv::overlap_division_count(A.te, B.te, KS_tol_dist, &nA, &nB, &err), 1);
            EXPECT_EQ(nA, 0);
            EXPECT_EQ(nB, 0);
        }
    }
    ASSERT_TRUE(found);
    // Just above one half the foot counts.
    FreeEdge C(1, 0, 1, {{2, 0, 0}, {2.6, 0.8, 0}});
    int nA = 0, nB = 0, err = 0;
    ASSERT_EQ(ks_tediv::overlap_division_count(A.te, C.te, KS_tol_dist, &nA, &nB, &err), 1);
    EXPECT_EQ(nA, 1);
}

TEST(TedgeTwinOverlap, ClosedCurveGivesOneDivisionOnly)
{
    FreeEdge A(1, 0, 4, {{-1, 0, 0}, {5, 0, 0}});
    // A closed quartic loop from (2, 0) back to it, leaving and arriving
    // along +x.
    FreeEdge B(4, 0, 1, {{2, 0, 0}, {3, 0, 0}, {2, 3, 0}, {1, 0, 0}, {2, 0, 0}});
    B.te->edge->bs0->form = -2;
    ks_set_form_crv_invalid(B.te->edge);
    ASSERT_GT(ks_get_form_crv(B.te->edge), 0);
    int nA = 0, nB = 0, err = 0;
    ASSERT_EQ(ks_tediv::overlap_division_count(A.te, B.te, KS_tol_dist, &nA, &nB, &err), 1);
    EXPECT_EQ(nA, 1);
    // The same loop left open by a hair gives its second foot too.
    FreeEdge O(4, 0, 1, {{2, 0, 0}, {3, 0, 0}, {2, 3, 0}, {1, 0, 0}, {2 + 1e-3, 0, 0}});
    O.te->edge->bs0->form = -2;
    ks_set_form_crv_invalid(O.te->edge);
    ASSERT_EQ(ks_get_form_crv(O.te->edge), 0);
    ASSERT_EQ(ks_tediv::overlap_division_count(A.te, O.te, KS_tol_dist, &nA, &nB, &err), 1);
    EXPECT_EQ(nA, 2);
}

TEST(TedgeTwinOverlap, RefusesTedgesWithoutCurves)
{
    FreeEdge A(1, 0, 2, {{0, 0, 0}, {2, 0, 0}});
    FreeEdge B(1, 0, 2, {{0, 0, 0}, {2, 0, 0}}, 1);
    ks_ob *old = B.te->edge;
    ks_delete(&old);
    B.te->edge = nullptr;
    int err = 0;
    EXPECT_EQ(ks_te_twin_overlap(A.te, B.te, KS_tol_dist, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(A.te->twin, nullptr);
}

TEST(TedgeDivAtPoint, TwinDivisionRefusedAllocations)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        const size_t live0 = mem.live();
        {
            topotest::TwinPair p;
            const size_t live = mem.live();
            mem.fail_once(k);
            int err = 0;
            const double P[3] = {1, 0.375, 0};
            ks_tedge *r = ks_te_div_at_pt(0.375, p.a, P, &err);
            if (r) {
                // Done despite the refusal (a cache it can do without).
                EXPECT_EQ(r, p.a) << k;
                EXPECT_EQ(err, 0) << k;
                expect_pair(p.a, p.b->next);
                expect_pair(p.a->next, p.b);
            } else {
                EXPECT_NE(err, 0) << k;
                // Nothing half done: the pair is as it was.
                EXPECT_EQ(ring_of(p.a).size(), 1u) << k;
                EXPECT_EQ(ring_of(p.b).size(), 1u) << k;
                // Boxes and search data cached on the curves and surfaces
                // may stay; they go with their objects (checked below).
                EXPECT_GE(mem.live(), live) << k;
                expect_pair(p.a, p.b);
            }
            if (mem.refusals() == 0) {
                EXPECT_NE(r, nullptr);
                break;
            }
        }
        EXPECT_EQ(mem.live(), live0) << k;
        ASSERT_LT(k, 5000);
    }
}

} // namespace

namespace {

// Each tedge of the ring holds or shares a curve whose range its pedge
// runs over.
void expect_ring_sound(ks_tedge *te)
{
    for (ks_tedge *x : ring_of(te)) {
        EXPECT_EQ(x->next->prev, x);
        ks_curve *e = ks_edge_of_te(x);
        ASSERT_NE(e, nullptr);
        if (x->twin) {
            EXPECT_EQ(x->twin->twin, x);
        }
        const std::vector<double> d = domain_of(e), pd = domain_of(x->pedge);
        EXPECT_NEAR(pd[0], x->revedge == 1 ? -d[1] : d[0], 1e-12);
        EXPECT_NEAR(pd[1], x->revedge == 1 ? -d[0] : d[1], 1e-12);
    }
}

TEST(TedgeTwinOverlap, RefusedAllocationsReportAndKeepEdgesSound)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        {
            FreeEdge A(1, 0, 4, {{0, 0, 0}, {4, 0, 0}});
            FreeEdge B(1, 1, 3, {{1, 0, 0}, {3, 0, 0}}, 1);
            mem.fail_once(k);
            int err = 0;
            const int n = ks_te_twin_overlap(A.te, B.te, KS_tol_dist, &err);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (n == 1) {
                EXPECT_EQ(err, 0) << k;
                expect_pair(A.te->next, B.te);
            } else {
                EXPECT_EQ(n, 0) << k;
                EXPECT_NE(err, 0) << k; // a refusal is no "no overlap"
            }
            expect_ring_sound(A.te);
            expect_ring_sound(B.te);
            if (refused == 0) {
                EXPECT_EQ(n, 1);
                break;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 5000);
    }
}

} // namespace
