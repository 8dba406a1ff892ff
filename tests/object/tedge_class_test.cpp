// Class KS_TEDGE: the trimming edge as an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "topology_fixtures.h"

#include "core/tolerance.h"
#include "object/file/object_file.h"
#include "object/model/checking.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/tedge_class.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/face_settings.h"

using namespace topotest;

namespace {

using Bytes = std::vector<unsigned char>;

// The inherited member mem records released blocks and can refuse one chosen allocation; the
// deletion, copy and read tests drive it directly.
struct TedgeClass : BalancedMemoryTest {};

// ks_delete takes the address of a base pointer, so a local one is handed over. The caller's te is
// left as it was and must not be used afterwards.
void del(ks_tedge *te)
{
    ks_ob *ob = te;
    ks_delete(&ob);
}

// A failed evaluation is reported but does not stop the test, so the caller still gets three
// numbers to compare.
std::vector<double> at(ks_ob *ob, double t)
{
    std::vector<double> P(3, 0.0);
    EXPECT_EQ(ks_eval1_0(t, ob, P.data()), 0) << "t = " << t;
    return P;
}

// Evaluation with n derivatives, each of three coordinates.
std::vector<std::vector<double>> derivs(ks_ob *ob, double t, int side, int n, int *answer)
{
    // Row 0 takes the point and row k the k-th derivative, so n derivatives need n + 1 rows.
    std::vector<std::vector<double>> out(static_cast<size_t>(n) + 1, std::vector<double>(3, 0.0));
    // ks_eval1_n writes through an array of row pointers. They point into out, which must not grow
    // between here and the call.
    std::vector<double *> rows;
    for (auto &r : out)
        rows.push_back(r.data());
    *answer = ks_eval1_n(t, ob, side, n, rows.data());
    return out;
}

// A quadratic shared curve through the control points Q (in the plane):
// A's pedge runs it upwards over [0, 1], B's downwards over [-1, 0]
// (reversed against the 3-D curve, which A holds).  Both faces cover
// [0, 2] x [0, 1] of the plane z = 0.  By default the curve bends from
// (1, 0) towards (1.6, 1) and runs monotone in u and in v, as the edges'
// mono flags promise.
struct CurvedPair {
    // The edges hang on the faces: fa carries a and fb carries b. Only a holds the 3-D curve; b
    // reaches it through its twin link.
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *a = nullptr, *b = nullptr;
    explicit CurvedPair(const std::vector<std::vector<double>> &Q = {{1, 0}, {1.6, 0.5}, {1.6, 1}})
    {
        // On the plane z = 0 the surface point equals (u, v, 0), so lifting the control points by
        // a zero gives a 3-D curve that agrees with the pedge at each parameter.
        std::vector<std::vector<double>> Q3;
        for (const auto &P : Q)
            Q3.push_back({P[0], P[1], 0});
        a = tedge(curve(2, 0, 1, Q), curve(2, 0, 1, Q3));
        // Taking the control points backwards over [-1, 0] makes B at -t meet A at t. With the
        // default Q, A at 0.5 and B at -0.5 both give (1.45, 0.5). Q must hold exactly three
        // points.
        b = tedge(curve(2, -1, 0, {Q[2], Q[1], Q[0]}), nullptr, 1, -1, 0.0, 0.0, a);
        fa = hand_face(plane(0, 2, 0, 1), 0, a);
        fb = hand_face(plane(0, 2, 0, 1), 0, b);
    }
    // The trimming edges go with their faces, so there is no separate del for a and b. Whichever
    // goes first, the shared curve passes to the survivor and is freed with it.
    ~CurvedPair()
    {
        free_hand_face(fa);
        free_hand_face(fb);
    }
};

// A triangle on z = 0 whose v-min side is collapsed to the origin; the
// trimming edge along that side is degenerate and has no 3-D curve.
struct PoleFace {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    PoleFace()
    {
        // The first two control points coincide at the origin, the other two are (-1, 1, 0) and
        // (1, 1, 0). The surface is therefore v * (2u - 1, 1, 0): the whole side v = 0 is one
        // point, while v = 1 is a proper segment.
        ks_surface *srf =
            srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 0, -1, 1, 0, 1, 1, 0});
        // The pedge runs along v = 0. Neither a curve nor a twin is given, which is allowed only
        // because that side is collapsed.
        te = tedge(line({0, 0}, {1, 0}), nullptr);
        face = hand_face(srf, 0, te);
    }
    ~PoleFace() { free_hand_face(face); }
};

// True only for exactly one release of the block: zero means it still lives, two would be a double
// free. An address can be handed out again, so the record has to be cleared before a test counts
// on it.
bool released(const KsCountingMemory &mem, const void *block)
{
    long n = 0;
    for (const auto &r : mem.released())
        n += r.first == block;
    return n == 1;
}

} // namespace

// ------------------------------------------------------------- class record

TEST_F(TedgeClass, RegisteredUnderPob1)
{
    EXPECT_STREQ(ks_name(KS_TEDGE_ID), "KS_TEDGE");
    EXPECT_EQ(ks_id("KS_TEDGE"), KS_TEDGE_ID);
    EXPECT_EQ(ks_check_class_rec(KS_TEDGE_ID, KS_POB1_ID, "KS_TEDGE", sizeof(ks_tedge)), 0);
    EXPECT_TRUE(ks_child(KS_TEDGE_ID, KS_POB1_ID));
    const ks_class_record *r = ks_get_class_record(KS_TEDGE_ID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nparams, 1);
    // Entry 0 carries the number of the last valid message, so it has to move along with the table
    // when a check is added; the same holds for the compare messages below.
    EXPECT_STREQ(r->messages->check[0], "0: 44 (number of valid KS_TEDGE ks_check() messages)");
    EXPECT_STREQ(r->messages->check[43], "43: unknown trouble with edge and pedge");
    EXPECT_STREQ(r->messages->check[44], "44: tedge->mono is 1 but a pedge spline is not monotone in u and v");
    EXPECT_STREQ(r->messages->compare[0], "0: 7 (number of valid KS_TEDGE ks_compare() messages)");
    EXPECT_STREQ(r->messages->compare[7], "7: Different parameter space edges");
}

// A fresh trimming edge has null links and no ring, unlike one read from a file, which comes back
// as a ring of one.
TEST_F(TedgeClass, CreateIsUnlinked)
{
    auto *te = static_cast<ks_tedge *>(ks_create(KS_TEDGE_ID));
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->id, KS_TEDGE_ID);
    EXPECT_EQ(te->next, nullptr);
    EXPECT_EQ(te->prev, nullptr);
    EXPECT_EQ(te->owner, nullptr);
    EXPECT_EQ(te->twin, nullptr);
    EXPECT_EQ(te->edge, nullptr);
    EXPECT_EQ(te->pedge, nullptr);
    EXPECT_EQ(te->gcon, -1);
    EXPECT_EQ(te->revedge, 0);
    EXPECT_EQ(te->mono, 0);
    EXPECT_EQ(te->e_tol, 0.0);
    EXPECT_EQ(te->pe_tol, 0.0);
    // The missing ring link is the first rule broken, so 2 hides the missing face, surface and
    // curves.
    EXPECT_EQ(ks_check(te), 2);
    del(te);
}

// ------------------------------------------------------------------ delete

TEST_F(TedgeClass, DeletingOneTwinHandsOverTheCurve)
{
    // Both orders matter: deleting a has to move the curve over to b, while deleting b has to
    // leave it where it already is.
    for (int first = 0; first < 2; ++first) {
        // The second round may get the same addresses again, and releases left over from the first
        // would spoil the count.
        mem.forget_released();
        ks_curve *shared = line({1, 0, 0}, {1, 1, 0});
        ks_tedge *a = tedge(line({1, 0}, {1, 1}), shared, 0, 1);
        // b is given no curve of its own; naming a as its twin links the two both ways.
        ks_tedge *b = tedge(line({1, 1}, {1, 0}, -1, 0), nullptr, 1, 1, 0, 0, a);
        ASSERT_EQ(a->twin, b);
        ks_tedge *gone = first == 0 ? a : b, *kept = first == 0 ? b : a;
        del(gone);
        EXPECT_EQ(kept->edge, shared) << "the survivor holds the curve";
        EXPECT_EQ(kept->twin, nullptr);
        // Both sides started with continuity 1. Without a twin there is nothing to be continuous
        // with, so the code falls back to -1, the value the check accepts for a lone edge.
        EXPECT_EQ(kept->gcon, -1);
        EXPECT_FALSE(released(mem, shared));
        del(kept);
        EXPECT_TRUE(released(mem, shared)) << "freed exactly once";
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

TEST_F(TedgeClass, DeleteCutsTheRingLoose)
{
    ks_tedge *a = tedge(line({0, 0}, {1, 0}), line({0, 0, 0}, {1, 0, 0}));
    // Passing the preceding edge inserts the new one after it, so the ring grows from a alone to
    // a, b and finally a, b, c.
    ks_tedge *b = ks_bld_te(nullptr, a, nullptr, line({1, 0, 0}, {1, 1, 0}), 0, 0, -1, 1,
                            line({1, 0}, {1, 1}), 0, nullptr);
    ks_tedge *c = ks_bld_te(nullptr, b, nullptr, line({1, 1, 0}, {0, 0, 0}), 0, 0, -1, 1,
                            line({1, 1}, {0, 0}), 0, nullptr);
    ASSERT_EQ(a->next, b);
    ASSERT_EQ(c->next, a);
    del(b);
    // Deletion nulls the two links that pointed at b and does not join a to c across the gap. The
    // link from c to a is untouched, so what remains is an open chain.
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
    EXPECT_EQ(c->next, a);
    del(a);
    del(c);
}

// ------------------------------------------------------------------- check

TEST_F(TedgeClass, ValidPairsCheckZero)
{
    {
        TwinPair p;
        EXPECT_EQ(ks_check(p.a), 0);
        EXPECT_EQ(ks_check(p.b), 0);
        int answer = -1;
        // debug_numbers collects the message numbers of the check that goes on after a finding.
        // The list is empty and the answer 0 for a valid edge; with findings the answer is 100.
        EXPECT_TRUE(debug_numbers(p.b, 0, &answer).empty());
        EXPECT_EQ(answer, 0);
    }
    {
        CurvedPair p;
        EXPECT_EQ(ks_check(p.a), 0);
        EXPECT_EQ(ks_check(p.b), 0);
    }
}

TEST_F(TedgeClass, TwinOwnershipAndDirection)
{
    TwinPair p;
    // Both own a curve.
    p.b->edge = line({1, 0, 0}, {1, 1, 0});
    // The fault belongs to the pair, so checking either side gives the same number.
    EXPECT_EQ(ks_check(p.a), 6);
    EXPECT_EQ(ks_check(p.b), 6);
    // This also has to leave the pointer null again, or rule 6 would mask the cases that follow.
    ks_db_crv(&p.b->edge);
    // Neither owns one.
    ks_curve *held = p.a->edge;
    p.a->edge = nullptr;
    EXPECT_EQ(ks_check(p.a), 7);
    p.a->edge = held;
    // Same direction: equal flipnorm and equal revedge.
    p.b->revedge = 0;
    // Two faces of equal orientation must run their common edge in opposite directions, so equal
    // flipnorm demands different revedge.
    EXPECT_EQ(ks_check(p.b), 9);
    // Faces of opposite orientation with equal revedge pass the direction
    // test (and then meet the domain test of a forward edge).
    p.fb->flipnorm = 1;
    // B now counts as forward, so its pedge would have to cover the curve's [0, 1]. It still
    // covers [-1, 0], and the mismatch at the start gives 22.
    EXPECT_EQ(ks_check(p.b), 22);
    p.fb->flipnorm = 0;
    p.b->revedge = 1;
    EXPECT_EQ(ks_check(p.b), 0);
    // A twin that is the edge itself.
    p.a->twin = p.a;
    EXPECT_EQ(ks_check(p.a), 5);
    // The link is put back so that the pair can be taken down in the normal way.
    p.a->twin = p.b;
}

TEST_F(TedgeClass, ContinuityCodes)
{
    {
        TwinPair p;
        // With a twin, codes from -2 to 2 are in range; the steps just outside, -3 and 3, give 39.
        p.a->gcon = -2;
        EXPECT_EQ(ks_check(p.a), 0);
        p.a->gcon = 2;
        EXPECT_EQ(ks_check(p.a), 0);
        p.a->gcon = -3;
        EXPECT_EQ(ks_check(p.a), 39);
        p.a->gcon = 3;
        EXPECT_EQ(ks_check(p.a), 39) << "with a twin";
    }
    {
        // A reversed edge without twin whose flag is out of range.
        ks_tedge *te = tedge(line({1, 1}, {1, 0}, -1, 0), line({1, 0, 0}, {1, 1, 0}), 1);
        // The edge needs a face, since the rules on ring, owner and surface come before the one on
        // the flag.
        ks_face *f = hand_face(plane(), 0, te);
        EXPECT_EQ(ks_check(te), 0);
        te->revedge = 2;
        EXPECT_EQ(ks_check(te), 40);
        free_hand_face(f);
    }
    ks_tedge *te = tedge(line({0, 0}, {1, 0}), line({0, 0, 0}, {1, 0, 0}), 0, 3);
    ks_face *f = hand_face(plane(), 0, te);
    // For a lone edge the rule is stricter than the range: 3 gives 33 rather than 39, and even 0,
    // harmless with a twin, is refused. Of the values tried here only -1 passes.
    EXPECT_EQ(ks_check(te), 33) << "no twin";
    te->gcon = 0;
    EXPECT_EQ(ks_check(te), 33);
    te->gcon = -1;
    EXPECT_EQ(ks_check(te), 0);
    free_hand_face(f);
}

// The check stops at the first broken rule, so each step spoils one thing and mends it before the
// next. A step left unmended would mask all those that come later in the order.
TEST_F(TedgeClass, CheckRulesInOrder)
{
    TwinPair p;
    ks_tedge *te = p.a;
    struct Case {
        const char *what;
        int expected;
    };
    // Ring
    te->next = nullptr;
    EXPECT_EQ(ks_check(te), 2);
    // p.b is a ring of its own and does not point back at te, so the forward link exists but the
    // return link fails.
    te->next = p.b;
    EXPECT_EQ(ks_check(te), 3);
    te->next = te;
    // Face
    ks_boundary *bnd = te->owner;
    te->owner = nullptr;
    EXPECT_EQ(ks_check(te), 4);
    te->owner = bnd;
    ks_boundary *tb = p.b->owner;
    // The same fault on the twin's side has its own number, 8, and is found while checking A.
    p.b->owner = nullptr;
    EXPECT_EQ(ks_check(te), 8);
    p.b->owner = tb;
    // Surface
    ks_surface *srf = p.fa->srf;
    p.fa->srf = nullptr;
    EXPECT_EQ(ks_check(te), 10);
    p.fa->srf = srf;
    srf->dim = 2;
    EXPECT_EQ(ks_check(te), 11);
    srf->dim = 3;
    // The 3-D edge
    te->edge->dim = 2;
    EXPECT_EQ(ks_check(te), 13) << "the curve's own check sees its spline's dimension";
    te->edge->dim = 3;
    // The pedge
    ks_curve *pe = te->pedge;
    te->pedge = nullptr;
    EXPECT_EQ(ks_check(te), 15);
    // A pedge lives in the parameter plane, so a curve with three coordinates is refused even
    // though its first two would fit.
    te->pedge = line({1, 0, 0}, {1, 1, 0});
    EXPECT_EQ(ks_check(te), 17);
    ks_db_crv(&te->pedge);
    te->pedge = pe;
    te->mono = 0;
    EXPECT_EQ(ks_check(te), 36);
    te->mono = 1;
    // Domains
    ks_db_crv(&te->pedge);
    // A forward pedge has to cover the curve's domain [0, 1]. Here only the end differs, 2 against
    // 1; the next case moves only the start, 0.5 against 0.
    te->pedge = line({1, 0}, {1, 1}, 0, 2);
    EXPECT_EQ(ks_check(te), 23);
    ks_db_crv(&te->pedge);
    te->pedge = line({1, 0}, {1, 1}, 0.5, 1);
    EXPECT_EQ(ks_check(te), 22);
    ks_db_crv(&p.b->pedge);
    // For a reversed edge the curve's [0, 1] is mirrored to [-1, 0]. A start of -2 breaks the
    // match with the curve's end and gives 21; an end of 0.5 breaks the match with its start and
    // gives 20.
    p.b->pedge = line({1, 1}, {1, 0}, -2, 0);
    EXPECT_EQ(ks_check(p.b), 21);
    ks_db_crv(&p.b->pedge);
    p.b->pedge = line({1, 1}, {1, 0}, -1, 0.5);
    EXPECT_EQ(ks_check(p.b), 20);
    ks_db_crv(&p.b->pedge);
    p.b->pedge = line({1, 1}, {1, 0}, -1, 0);
    ks_db_crv(&te->pedge);
    // End points
    te->pedge = line({1, 0.5}, {1, 1});
    EXPECT_EQ(ks_check(te), 30);
    // The pedge starts at (1, 0.5) and the curve at (1, 0, 0), a gap of 0.5. An e_tol of 0.6
    // covers it; along the edge the gap shrinks to zero.
    te->e_tol = 0.6;
    EXPECT_EQ(ks_check(te), 0) << "within the tolerance";
    te->e_tol = 0.0;
    // The relaxations are switches outside the object, so each has to be set back or it would leak
    // into the following tests.
    ks_o_check_allow_edge_srf_tolerance(0);
    EXPECT_EQ(ks_check(te), 0) << "the tolerance test relaxed";
    ks_o_check_allow_edge_srf_tolerance(1);
    ks_db_crv(&te->pedge);
    te->pedge = line({1, 0}, {1, 0.5});
    EXPECT_EQ(ks_check(te), 31);
    ks_db_crv(&te->pedge);
    // Outside the surface's domain: A's plane is [0, 1] x [0, 1].
    ks_curve *edge = te->edge;
    // The curve is stretched together with the pedge so that the end points agree; what is left to
    // find is v = 1.5 beyond the surface's limit of 1.
    te->edge = line({1, 0, 0}, {1, 1.5, 0});
    te->pedge = line({1, 0}, {1, 1.5});
    EXPECT_EQ(ks_check(te), 32);
    ks_o_check_allow_pedge_outside_test(0);
    EXPECT_EQ(ks_check(te), 0);
    ks_o_check_allow_pedge_outside_test(1);
    // The stretched curve is freed before the saved one returns; the assignment alone would lose
    // it.
    ks_db_crv(&te->edge);
    ks_db_crv(&te->pedge);
    te->edge = edge;
    te->pedge = line({1, 0}, {1, 1});
    EXPECT_EQ(ks_check(te), 0);
}

TEST_F(TedgeClass, FlaggedPedgesThatTurnBack)
{
    // The ray tests of the parameter plane count a flagged pedge spline's
    // crossings from its end points alone: one that turns back breaks the
    // flag's promise, whatever else is right about the edge.
    struct Case {
        const char *what;
        std::vector<std::vector<double>> Q;
        int expected;
    };
    // The second row reaches u = 1.3 at t = 0.5 and returns to 1. The third has v = 2.8t - 1.8t^2,
    // which peaks near 1.089 at t = 0.78 before ending at 1. In the last row the curve itself
    // strays by only a quarter of the knot tolerance.
    const Case cases[] = {
        {"bends and runs monotone", {{1, 0}, {1.6, 0.5}, {1.6, 1}}, 0},
        {"bulges out and back in u", {{1, 0}, {1.6, 0.5}, {1, 1}}, 44},
        {"overshoots in v", {{1, 0}, {1.3, 1.4}, {1.6, 1}}, 44},
        {"turns back by less than the knot tolerance", {{1, 0}, {1 + 0.5 * KS_tol_knot, 0.5}, {1, 1}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CurvedPair p(c.Q);
        EXPECT_EQ(ks_check(p.a), c.expected);
        // Reversing the parameter turns rising into falling, which is still monotone, so both
        // sides must agree in each case.
        EXPECT_EQ(ks_check(p.b), c.expected) << "the reversed twin";
        int answer = 0;
        const std::vector<int> found = debug_numbers(p.a, 0, &answer);
        // The message comes once per edge, also when the other findings are counted separately.
        EXPECT_EQ(std::count(found.begin(), found.end(), 44), c.expected == 44 ? 1 : 0);
        // Unflagged, the edge fails for that alone.
        p.a->mono = 0;
        EXPECT_EQ(ks_check(p.a), 36);
    }

    // A control polygon may turn back where the curve does not: the cubic
    // with u controls 0, 0.6, 0.5, 1 has u' > 0 throughout.
    {
        // The derivative is 1.8(1-t)^2 - 0.6t(1-t) + 1.5t^2, for instance 0.675 at t = 0.5,
        // although the control polygon steps back from 0.6 to 0.5. The test must therefore look at
        // the curve and not at its control points.
        TwinPair p;
        ks_db_crv(&p.a->pedge);
        ks_db_crv(&p.a->edge);
        p.a->pedge = curve(3, 0, 1, {{0, 0}, {0.6, 0.3}, {0.5, 0.6}, {1, 1}});
        // A now follows a diagonal while B keeps its old pedge. The check of A compares its own
        // pedge with the curve, not with the twin's pedge, so the result is still 0.
        p.a->edge = curve(3, 0, 1, {{0, 0, 0}, {0.6, 0.3, 0}, {0.5, 0.6, 0}, {1, 1, 0}});
        EXPECT_EQ(ks_check(p.a), 0);
    }

    // A whole circle as one pedge of four rational quarter arcs, the one
    // trimming edge of a disc: flagged, it is reported; divided into its
    // monotone quarters (a curve of four splines) it passes.
    {
        const double w = std::sqrt(0.5);
        // Each row is x, y and weight, with x and y not multiplied by the weight. The middle of
        // the first quarter is then (0.25 + 0.5w) / (0.5 + 0.5w) = 0.7071 in both coordinates,
        // which lies on the unit circle.
        const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        std::vector<double> pts2, pts3;
        for (const auto &c : q) {
            pts2.insert(pts2.end(), {c[0], c[1], c[2]});
            pts3.insert(pts3.end(), {c[0], c[1], 0, c[2]});
        }
        // Nine control points of degree 2 take ten knots here, as the extra knot at each end is
        // left out. The double inner knots mark the joints of the quarters.
        const std::vector<double> knots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
        ks_tedge *te = tedge(curve_of_spline(make_spline(2, 2, 1, 0, knots, pts2)),
                             curve_of_spline(make_spline(3, 2, 1, 0, knots, pts3)));
        ks_face *disc = hand_face(plane(-1, 1, -1, 1), 0, te);
        EXPECT_EQ(ks_check(te), 44);
        // The promise is withdrawn first; ks_set_face_mono then divides the pedge where needed and
        // sets the flag itself.
        te->mono = 0;
        int err = 0;
        EXPECT_EQ(ks_set_face_mono(disc, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(te->mono, 1);
        // The circle turns back in u or v at its quarter points, so at least four pieces are
        // needed; a finer division would also do.
        EXPECT_GE(te->pedge->nbs, 4);
        EXPECT_EQ(ks_check(te), 0);
        free_hand_face(disc);
    }
}

TEST_F(TedgeClass, PedgeSplineBoxes)
{
    TwinPair p;
    ks_spline *bs = p.a->pedge->bs0;
    ASSERT_EQ(ks_check(p.a), 0);
    // Any box already there goes first, so that the test works on one whose limits it knows.
    ks_db_mmbox(&bs->box, bs->dim);
    add_box(bs); // -1 .. 1: holds both ends (1, 0) and (1, 1)
    EXPECT_EQ(ks_check(p.a), 0);
    bs->box->max[1] = 0.5; // the end (1, 1) lies above it
    EXPECT_EQ(ks_check(p.a), 38);
    int answer = 0;
    EXPECT_EQ(debug_numbers(p.a, 0, &answer), (std::vector<int>{38}));
    bs->box->min[1] = 0.25; // and the end (1, 0) below it: two bounds violated
    // Each violated bound is reported on its own, hence the same number twice, while the plain
    // check would stop at the first.
    EXPECT_EQ(debug_numbers(p.a, 0, &answer), (std::vector<int>{38, 38}));
    EXPECT_EQ(answer, 100);
    // Equal limits in x mark the box as empty. It is then skipped altogether, though its y limits
    // are still wrong.
    bs->box->max[0] = bs->box->min[0] = 0.0; // a box empty in x is not tested
    EXPECT_EQ(ks_check(p.a), 0);
}

TEST_F(TedgeClass, ShortEdgeDoesNotJibe)
{
    // An edge whose domain end lies within the knot tolerance of its start
    // (here by rounding: one unit in the last place at 2^19 is just above
    // the tolerance, so the splines still check) has no direction.
    const double a = 524288.0, b = std::nextafter(a, 1e9);
    // Both lines can hold because of rounding. Doubles just above 2^19 lie 2^-33 apart, slightly
    // more than the tolerance, so b - a exceeds it; a plus the tolerance falls nearer to b than to
    // a and rounds up to b.
    ASSERT_GT(b - a, KS_tol_knot);
    ASSERT_GE(a + KS_tol_knot, b);
    ks_tedge *te = tedge(line({0, 0}, {1, 0}, a, b), line({0, 0, 0}, {1, 0, 0}, a, b));
    ks_face *f = hand_face(plane(), 0, te);
    EXPECT_EQ(ks_check(te), 42);
    int answer = 0;
    EXPECT_EQ(debug_numbers(te, 0, &answer), (std::vector<int>{42}));
    free_hand_face(f);
}

TEST_F(TedgeClass, DegenerateEdgeChecksAndEvaluates)
{
    PoleFace pf;
    EXPECT_EQ(ks_check(pf.te), 0);
    int answer = -1;
    // The value comes from the surface along the collapsed side, so the point is the pole and all
    // derivatives vanish instead of the call failing for want of a curve.
    auto d = derivs(pf.te, 0.3, 1, 2, &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(d[0], (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(d[1], (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(d[2], (std::vector<double>{0, 0, 0}));
    const double P[3] = {0.5, 0.5, 0};
    double t = -7;
    // All parameters give the same point, so there is no unique answer; the start of the pedge is
    // returned by convention.
    EXPECT_EQ(ks_close_point(pf.te, P, &t), 0);
    EXPECT_EQ(t, 0.0) << "the start of the pedge";
    t = -7;
    // The point (0.5, 0.5, 0) lies 0.7071 from the pole: off it with a tolerance of 0.1, on it
    // with 0.75 below.
    EXPECT_EQ(ks_point_on(pf.te, P, 0.1, &t), 0);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(ks_point_on(pf.te, P, 0.75, &t), 1);
    EXPECT_EQ(ks_dim(pf.te), 3);
    // Boxes and spans belong to the 3-D curve. Without one they answer null, 0 or -1, even though
    // the edge itself is valid.
    EXPECT_EQ(ks_box(pf.te), nullptr);
    double bmin[3], bmax[3];
    EXPECT_EQ(ks_box_get(pf.te, bmin, bmax), -1);
    EXPECT_EQ(ks_span_count(pf.te), 0);
    double spans[4];
    EXPECT_EQ(ks_span_vector(pf.te, spans), -1);

    // Off the pole side it is no degenerate edge.
    ks_db_crv(&pf.te->pedge);
    // The side v = 1 runs from (-1, 1, 0) to (1, 1, 0). It has length, so the missing curve is now
    // an error and the evaluations fail as well.
    pf.te->pedge = line({0, 1}, {1, 1});
    EXPECT_EQ(ks_check(pf.te), 12);
    d = derivs(pf.te, 0.3, 1, 1, &answer);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(ks_close_point(pf.te, P, &t), -1);
    EXPECT_EQ(ks_point_on(pf.te, P, 0.1, &t), -1);
}

TEST_F(TedgeClass, CheckDebugGoesOn)
{
    TwinPair p;
    // Three independent faults are planted; the plain check would name just one. The test looks
    // for each number without fixing the order or ruling out further ones.
    p.a->mono = 0;
    p.a->gcon = 5;
    p.a->revedge = -1;
    int answer = 0;
    const auto numbers = debug_numbers(p.a, 0, &answer);
    EXPECT_EQ(answer, 100);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 36), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 39), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 40), numbers.end());
    // A trimming edge with nothing at all is reported without a crash.
    auto *bare = static_cast<ks_tedge *>(ks_create(KS_TEDGE_ID));
    const auto bare_numbers = debug_numbers(bare, 0, &answer);
    EXPECT_EQ(answer, 100);
    // Of the bare list only the first entry is fixed, and it agrees with what the plain check
    // returns for an unlinked edge.
    EXPECT_EQ(bare_numbers.front(), 2);
    del(bare);
}

// -------------------------------------------------------------- evaluation

TEST_F(TedgeClass, ReversedEvaluationNegatesOddDerivatives)
{
    // A cubic 3-D curve on [0, 1]; the reversed edge runs over [-1, 0].
    ks_curve *edge = curve(3, 0, 1, {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 1}, {3, 1, -1}});
    ks_tedge *fw = tedge(line({0, 0}, {1, 0}), edge);
    ks_tedge *rv = tedge(line({1, 0}, {0, 0}, -1, 0), nullptr, 1, -1, 0, 0, fw);
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        int ra = 0, rb = 0;
        const auto E = derivs(edge, t, 1, 3, &ra);
        // The reversed edge is R(s) = E(-s), so each derivative brings a factor of -1: odd ones
        // change sign, even ones do not. The side is turned too, as approaching -t from the left
        // means approaching t from the right.
        const auto R = derivs(rv, -t, -1, 3, &rb);
        ASSERT_EQ(ra, rb);
        for (int k = 0; k <= 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_DOUBLE_EQ(R[k][i], (k % 2 ? -1 : 1) * E[k][i]) << "t " << t << " k " << k;
    }
    // The borrower goes first; fw holds the curve and frees it last.
    del(rv);
    del(fw);
}

TEST_F(TedgeClass, ReversedOneSidedLimitsSwap)
{
    // A polyline kinked at the curve's 0.5: left of it the tangent is
    // (0, 2, 0), right of it (2, 2, 0).
    ks_spline *bs = clamped_spline(1, {0, 0.5, 1}, {{1, 0, 0}, {1, 1, 0}, {2, 2, 0}});
    ks_curve *edge = ks_bld_crv(3);
    // The spline is linked to itself because a curve keeps its splines in a ring, here a ring of
    // one.
    bs->next = bs->prev = bs;
    edge->bs0 = edge->bs = bs;
    edge->nbs = 1;
    ks_tedge *fw = tedge(line({0, 0}, {1, 0}), edge);
    ks_tedge *rv = tedge(line({1, 0}, {0, 0}, -1, 0), nullptr, 1, -1, 0, 0, fw);
    int r = 0;
    // The right-hand limit of the reversed edge is the left-hand one of the
    // curve, with the direction turned.
    auto d = derivs(rv, -0.5, 1, 1, &r);
    EXPECT_GE(r, 0);
    EXPECT_NEAR(d[1][0], 0.0, 1e-12);
    EXPECT_NEAR(d[1][1], -2.0, 1e-12);
    // This is the other half of the swap: the left limit at -0.5 is the curve's right limit (2, 2,
    // 0) negated.
    d = derivs(rv, -0.5, -1, 1, &r);
    EXPECT_GE(r, 0);
    EXPECT_NEAR(d[1][0], -2.0, 1e-12);
    EXPECT_NEAR(d[1][1], -2.0, 1e-12);
    d = derivs(fw, 0.5, 1, 1, &r);
    EXPECT_NEAR(d[1][0], 2.0, 1e-12);
    del(rv);
    del(fw);
}

TEST_F(TedgeClass, OneParameterQueriesOfAReversedEdge)
{
    TwinPair p;
    double dom[2];
    ASSERT_EQ(ks_domain(p.b, dom), 0);
    EXPECT_EQ(dom[0], -1.0);
    EXPECT_EQ(dom[1], 0.0);
    // The parameter is negated before the shared curve is evaluated: -0.25 asks for the curve at
    // 0.25.
    EXPECT_EQ(at(p.b, -0.25), (std::vector<double>{1, 0.25, 0}));
    // P lies 0.2 to the side of the edge. It has a closest point at height 0.25, but it is not on
    // the edge, as the last query of this group confirms.
    const double P[3] = {1.2, 0.25, 0};
    double t = 0;
    EXPECT_EQ(ks_close_point(p.b, P, &t), 0);
    EXPECT_NEAR(t, -0.25, 1e-12);
    EXPECT_EQ(ks_close_point(p.a, P, &t), 0);
    EXPECT_NEAR(t, 0.25, 1e-12);
    const double Q[3] = {1, 0.75, 0};
    EXPECT_EQ(ks_point_on(p.b, Q, 1e-9, &t), 1);
    EXPECT_NEAR(t, -0.75, 1e-12);
    EXPECT_EQ(ks_point_on(p.b, P, 1e-9, &t), 0);

    // Activity over the trimming edge's own domain, forward and reversed.
    for (ks_tedge *te : {p.a, p.b}) {
        ASSERT_EQ(ks_domain(te, dom), 0);
        // The margin is the knot tolerance scaled by the length of the domain, here 1.
        const double a = dom[0], b = dom[1], e = (b - a) * KS_tol_knot;
        // The answers are 1 inside, 2 at either end, 3 just before the start but within the
        // margin, and 0 beyond it. They hold alike for [0, 1] and [-1, 0], so the reversed edge is
        // judged in its own parameters.
        EXPECT_EQ(ks_active1(te, 0.5 * (a + b)), 1);
        EXPECT_EQ(ks_active1(te, a), 2);
        EXPECT_EQ(ks_active1(te, b), 2);
        EXPECT_EQ(ks_active1(te, a - 0.5 * e), 3);
        EXPECT_EQ(ks_active1(te, b + 2 * e), 0);
    }

    EXPECT_EQ(ks_span_count(p.b), 1);
    double spans[2];
    // One span has two limits, and the return value counts the limits. For the reversed edge they
    // are negated and put in rising order, so 0, 1 becomes -1, 0.
    EXPECT_EQ(ks_span_vector(p.b, spans), 2);
    EXPECT_EQ(spans[0], -1.0);
    EXPECT_EQ(spans[1], 0.0);
    EXPECT_EQ(ks_span_vector(p.a, spans), 2);
    EXPECT_EQ(spans[0], 0.0);
    EXPECT_EQ(spans[1], 1.0);

    // A twinned edge is not divided alone: the pair would no longer match.
    EXPECT_EQ(ks_divide1(p.a, 0.5), nullptr);
}

// ------------------------------------------------------ boxes and moving

TEST_F(TedgeClass, BoxesAndTransformsGoToTheOwnEdge)
{
    TwinPair p;
    EXPECT_EQ(ks_dim(p.a), 3);
    EXPECT_EQ(ks_dim(p.b), 3);
    ks_mmbox *box = ks_box(p.b);
    ASSERT_NE(box, nullptr);
    // It is the very same box object, not an equal one, so B reads what is stored on A's curve.
    EXPECT_EQ(box, ks_box(p.a->edge));
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(p.b, lo, hi), 0);
    EXPECT_EQ(lo[0], 1.0);
    EXPECT_EQ(hi[1], 1.0);
    // Changing a box through the trimming edge is refused, although reading it works.
    EXPECT_EQ(ks_boxdel(p.a), -1);
    EXPECT_EQ(ks_box_set(p.a, lo, hi), -1);

    const double V[3] = {0, 0, 2};
    // B owns no curve, so the call succeeds without moving anything. Transforming both sides of a
    // pair therefore moves the shared curve once and not twice.
    EXPECT_EQ(ks_translate(p.b, V), 0);
    EXPECT_EQ(at(p.a->edge, 0), (std::vector<double>{1, 0, 0})) << "the twin's curve stays";
    EXPECT_EQ(ks_translate(p.a, V), 0);
    EXPECT_EQ(at(p.a->edge, 0), (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(at(p.a->pedge, 0)[0], 1.0) << "the pedge stays";
    const double O[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(p.a, O, 2.0), 0);
    // The end (1, 1, 0) was lifted to (1, 1, 2) by the one effective move and then doubled to (2,
    // 2, 4).
    EXPECT_EQ(at(p.a->edge, 1), (std::vector<double>{2, 2, 4}));
    EXPECT_EQ(ks_scale(p.b, O, 2.0), 0);
    EXPECT_EQ(at(p.a->edge, 1), (std::vector<double>{2, 2, 4}));
}

// ----------------------------------------------------------- sub-objects

TEST_F(TedgeClass, SubObjects)
{
    TwinPair p;
    // The count covers the two curve slots, even when the edge slot is empty as on B.
    EXPECT_EQ(ks_count(p.a), 2);
    EXPECT_EQ(ks_index(p.a, 0), p.a->edge);
    EXPECT_EQ(ks_index(p.a, 1), p.a->pedge);
    EXPECT_EQ(ks_index(p.a, 2), p.b) << "the twin, although the count is 2";
    EXPECT_EQ(ks_index(p.a, 3), nullptr);
    EXPECT_EQ(ks_index(p.b, 0), nullptr);
    EXPECT_EQ(ks_next(p.a), p.a);
    EXPECT_EQ(ks_prev(p.a), p.a);
    EXPECT_EQ(ks_owner(p.a), p.fa->ob);
    EXPECT_EQ(ks_size(p.a), static_cast<int>(sizeof(ks_tedge)) + ks_size(p.a->edge) +
                                ks_size(p.a->pedge));
    // The shared curve is counted on the side that holds it, so adding the sizes of a pair does
    // not count it twice.
    EXPECT_EQ(ks_size(p.b), static_cast<int>(sizeof(ks_tedge)) + ks_size(p.b->pedge));
}

// ------------------------------------------------------- copy and compare

TEST_F(TedgeClass, CopyStandsAlone)
{
    TwinPair p;
    p.a->gcon = 1;
    p.a->e_tol = 0.25;
    auto *c = static_cast<ks_tedge *>(ks_copy(p.a));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
    EXPECT_EQ(c->owner, nullptr);
    EXPECT_EQ(c->twin, nullptr);
    // A different pointer shows that the curve was duplicated; c can be deleted without touching
    // p.a.
    EXPECT_NE(c->edge, p.a->edge);
    EXPECT_EQ(c->gcon, 1);
    EXPECT_EQ(c->mono, 1);
    EXPECT_EQ(c->e_tol, 0.25);
    EXPECT_EQ(ks_compare(p.a, c), 0);
    del(c);

    c = static_cast<ks_tedge *>(ks_copy(p.b));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->edge, nullptr) << "the curve was the twin's";
    EXPECT_EQ(c->revedge, 1);
    // Comparing B uses the curve it reaches through its twin. The copy has lost the twin and with
    // it the curve.
    EXPECT_EQ(ks_compare(p.b, c), 506) << "an edge against none";
    del(c);
}

TEST_F(TedgeClass, CopyUnderRefusedAllocations)
{
    TwinPair p;
    // Each round refuses the k-th allocation. The first round in which nothing was refused has
    // gone past the last one, which ends the loop without knowing how many there are.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_ob *c = ks_copy(p.a);
        // The count is read before the refusal is switched off again, while it still belongs to
        // this copy.
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(ks_compare(p.a, c), 0);
            ks_delete(&c);
            break;
        }
        EXPECT_EQ(c, nullptr) << "allocation " << k;
    }
}

TEST_F(TedgeClass, CompareFirstDifferenceWins)
{
    TwinPair p;
    auto *c = static_cast<ks_tedge *>(ks_copy(p.a));
    ASSERT_NE(c, nullptr);
    c->e_tol = 1e-3;
    EXPECT_EQ(ks_compare(p.a, c), 501);
    c->pe_tol = 1e-3;
    c->e_tol = 0;
    EXPECT_EQ(ks_compare(p.a, c), 502);
    c->pe_tol = 0;
    c->revedge = 1;
    EXPECT_EQ(ks_compare(p.a, c), 503);
    c->revedge = 0;
    c->gcon = 2;
    EXPECT_EQ(ks_compare(p.a, c), 0) << "unknown continuity matches any";
    // Both codes are now known and differ, 1 against 2, so the leniency towards -1 no longer
    // applies.
    p.a->gcon = 1;
    EXPECT_EQ(ks_compare(p.a, c), 504);
    p.a->gcon = -1;
    c->gcon = -1;
    c->mono = 0;
    EXPECT_EQ(ks_compare(p.a, c), 505);
    c->mono = 1;
    const double V[3] = {0, 0, 1};
    // Moving c shifts its 3-D curve but not its pedge, so the curves are found different first.
    // The move back by the same whole number is exact and restores equality.
    ks_translate(c, V);
    EXPECT_EQ(ks_compare(p.a, c), 506);
    const double W[3] = {0, 0, -1};
    ks_translate(c, W);
    EXPECT_EQ(ks_compare(p.a, c), 0);
    ks_db_crv(&c->pedge);
    // The curves agree again and the end in the parameter plane is moved from (1, 1) to (1, 2), so
    // only the last comparison is left to fail.
    c->pedge = line({1, 0}, {1, 2});
    EXPECT_EQ(ks_compare(p.a, c), 507);
    del(c);
}

// ------------------------------------------------------------------- print

TEST_F(TedgeClass, PrintLevels)
{
    TwinPair p;
    p.a->e_tol = 0.5;
    p.a->gcon = 1;
    // Addresses change from run to run, so the capture replaces each by a fixed mark and the rest
    // can be compared as exact text.
    const std::string lines = "tedge pointer: <p>\n"
                              "->next         <p>\n"
                              "->prev         <p>\n"
                              "->owner        <p>\n"
                              "->edge         <p>\n"
                              "->pedge        <p>\n"
                              "->e_tol        0.500000\n"
                              "->pe_tol       0.000000\n"
                              "->revedge      0\n"
                              "->gcon         1\n"
                              "->mono         1\n"
                              "->twin         <p>\n";
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p.a, 0), 0);
        EXPECT_EQ(cap.masked("<p>"), "CLASS: KS_TEDGE\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p.a, 1), 0);
        EXPECT_EQ(cap.masked("<p>"), "CLASS: KS_TEDGE\n" + lines);
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(p.a, 2), 0);
        const std::string text = cap.masked("<p>");
        // The 16 characters are the class line with its newline. Level 2 repeats the text of level
        // 1 and then goes on with the curves, whose exact layout is not fixed here.
        EXPECT_EQ(text.substr(0, lines.size() + 16), "CLASS: KS_TEDGE\n" + lines);
        EXPECT_NE(text.find("curve pointer"), std::string::npos);
        EXPECT_EQ(text.find("Singular"), std::string::npos);
    }
    PoleFace pf;
    PrintCapture cap;
    EXPECT_EQ(ks_print(pf.te, 2), 0);
    // A degenerate edge has no curve to print, so the point it collapses to is shown instead.
    EXPECT_NE(cap.text().find("Singular twin edge at ( 0 0 0 )\n"), std::string::npos);
}

// ------------------------------------------------------------- object file

namespace {

// The bytes written so far are returned even after a failure, so a test can see how far the writer
// got.
Bytes written(ks_ob *ob, int *answer)
{
    MemoryStream ms;
    *answer = ks_write(ob, ms.stream());
    return ms.bytes();
}

ks_ob *read_back(const Bytes &bytes)
{
    MemoryStream ms(bytes);
    return ks_read(ms.stream());
}

// Overwrites eight bytes in place, in the form put_double gives them. The length stays the same,
// and at + 8 must not pass the end.
void put_double_at(Bytes &b, size_t at, double v)
{
    Bytes one;
    put_double(one, v);
    std::copy(one.begin(), one.end(), b.begin() + static_cast<long>(at));
}

} // namespace

TEST_F(TedgeClass, FileRoundTrip)
{
    TwinPair p;
    p.a->gcon = -2;
    p.a->e_tol = 0.125;
    p.a->pe_tol = 0.5;
    int r = -1;
    const Bytes bytes = written(p.a, &r);
    ASSERT_EQ(r, 0);
    auto *back = static_cast<ks_tedge *>(read_back(bytes));
    ASSERT_NE(back, nullptr);
    // The reader closes the ring on the single edge, whereas a copy is left with null links.
    EXPECT_EQ(back->next, back);
    EXPECT_EQ(back->prev, back);
    EXPECT_EQ(back->twin, nullptr);
    EXPECT_EQ(back->owner, nullptr);
    EXPECT_EQ(back->gcon, -2);
    EXPECT_EQ(back->e_tol, 0.125);
    EXPECT_EQ(back->pe_tol, 0.5);
    EXPECT_EQ(ks_compare(p.a, back), 0);
    del(back);

    // The side whose twin holds the curve writes no edge.
    const Bytes tb = written(p.b, &r);
    ASSERT_EQ(r, 0);
    back = static_cast<ks_tedge *>(read_back(tb));
    ASSERT_NE(back, nullptr);
    // A curve held by the twin is neither written nor rebuilt, so reading B alone gives an edge
    // without one.
    EXPECT_EQ(back->edge, nullptr);
    EXPECT_EQ(back->revedge, 1);
    EXPECT_EQ(ks_compare(back->pedge, p.b->pedge), 0);
    del(back);

    // The body's tail: revedge, gcon, mono, e_tol, pe_tol.
    const Bytes tail = FileBytes().i(0).i(-2).i(1).d(0.125).d(0.5).b;
    // The tail is 28 bytes, three integers of 4 and two doubles of 8. The reader tests count back
    // from the end with the same layout.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(hex(Bytes(bytes.end() - static_cast<long>(tail.size()), bytes.end())), hex(tail));
}

TEST_F(TedgeClass, WriterRefusesBeforeTheBody)
{
    TwinPair p;
    // A refused object may leave the class name in the stream but nothing of its body, so the
    // length of that name is the limit for all the cases.
    const size_t header = FileBytes().name("KS_TEDGE").b.size();
    // Each case changes one field and then restores it, since one pair serves them all. The
    // lambdas capture nothing and so fit plain function pointers.
    struct Case {
        const char *what;
        void (*spoil)(ks_tedge *);
        void (*mend)(ks_tedge *);
    };
    const Case cases[] = {
        {"gcon 3", [](ks_tedge *t) { t->gcon = 3; }, [](ks_tedge *t) { t->gcon = -1; }},
        {"gcon -3", [](ks_tedge *t) { t->gcon = -3; }, [](ks_tedge *t) { t->gcon = -1; }},
        {"negative e_tol", [](ks_tedge *t) { t->e_tol = -1e-9; }, [](ks_tedge *t) { t->e_tol = 0; }},
        {"negative pe_tol", [](ks_tedge *t) { t->pe_tol = -1; }, [](ks_tedge *t) { t->pe_tol = 0; }},
        {"NaN e_tol", [](ks_tedge *t) { t->e_tol = std::nan(""); }, [](ks_tedge *t) { t->e_tol = 0; }},
        {"infinite pe_tol", [](ks_tedge *t) { t->pe_tol = INFINITY; },
         [](ks_tedge *t) { t->pe_tol = 0; }},
        {"revedge 2", [](ks_tedge *t) { t->revedge = 2; }, [](ks_tedge *t) { t->revedge = 0; }},
        {"revedge -1", [](ks_tedge *t) { t->revedge = -1; }, [](ks_tedge *t) { t->revedge = 0; }},
    };
    for (const Case &c : cases) {
        c.spoil(p.a);
        int r = 0;
        const Bytes b = written(p.a, &r);
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_LE(b.size(), header) << c.what;
        c.mend(p.a);
    }
    // A 3-D edge of a class without one parameter.
    ks_curve *edge = p.a->edge;
    // The pointer type is a pretence: the object is a surface with two parameters, and the writer
    // has to notice by its class. It is cast back and freed as a surface before the real curve
    // returns.
    p.a->edge = reinterpret_cast<ks_curve *>(plane());
    int r = 0;
    const Bytes b = written(p.a, &r);
    EXPECT_EQ(r, -1);
    EXPECT_LE(b.size(), header);
    ks_surface *srf = reinterpret_cast<ks_surface *>(p.a->edge);
    ks_db_srf(&srf);
    p.a->edge = edge;
    // A stream that fails anywhere fails the write.
    const Bytes whole = written(p.a, &r);
    ASSERT_EQ(r, 0);
    // Each limit is short of the full length, so no write may succeed. As 3 shares no factor with
    // the field sizes, the breaks fall inside numbers as well as between them.
    for (size_t limit = 0; limit < whole.size(); limit += 3) {
        MemoryStream ms;
        ms.fail_after(static_cast<long>(limit));
        EXPECT_EQ(ks_write(p.a, ms.stream()), -1) << "limit " << limit;
    }
}

TEST_F(TedgeClass, ReaderRefusals)
{
    TwinPair p;
    int r = 0;
    const Bytes good = written(p.a, &r);
    ASSERT_EQ(r, 0);
    const size_t n = good.size();
    // Offsets are taken from the end because the nested curve records before the tail vary in
    // length.
    const size_t revedge = n - 28, gcon = n - 24, mono = n - 20, e_tol = n - 16, pe_tol = n - 8;
    // The flag that tells whether a curve record follows comes straight after the class name; only
    // 0 and 1 are accepted.
    const size_t edge_flag = FileBytes().name("KS_TEDGE").b.size();
    struct Case {
        const char *what;
        size_t at;
        int value;
    };
    const Case ints[] = {
        {"edge flag 2", edge_flag, 2},   {"edge flag -1", edge_flag, -1}, {"revedge 2", revedge, 2},
        {"revedge -1", revedge, -1},     {"gcon 3", gcon, 3},             {"gcon -3", gcon, -3},
        {"mono 2", mono, 2},             {"mono -1", mono, -1},
    };
    for (const Case &c : ints) {
        // Each case starts from a good copy, so the changed field is the sole reason for the
        // refusal.
        Bytes b = good;
        set_int(b, c.at, c.value);
        EXPECT_EQ(read_back(b), nullptr) << c.what;
    }
    // Even a tiny negative tolerance is refused. NaN needs its own case because it is not less
    // than zero either.
    for (double bad : {-1e-12, -1.0, std::nan(""), double(INFINITY)}) {
        Bytes b = good;
        put_double_at(b, e_tol, bad);
        EXPECT_EQ(read_back(b), nullptr) << "e_tol " << bad;
        b = good;
        put_double_at(b, pe_tol, bad);
        EXPECT_EQ(read_back(b), nullptr) << "pe_tol " << bad;
    }
    // A file broken off at any of these points must give null and not a partly filled edge.
    for (size_t cut = 0; cut < n; cut += 5)
        EXPECT_EQ(read_back(Bytes(good.begin(), good.begin() + static_cast<long>(cut))), nullptr)
            << "cut at " << cut;

    // A nested record of a class without one parameter.
    ks_surface *srf = plane();
    MemoryStream ms;
    ASSERT_EQ(ks_write(srf, ms.stream()), 0);
    ks_db_srf(&srf);
    // The flag promises a curve and a surface record follows. The rest of the good file is
    // appended after its own flag, hence the + 4, so the input does not simply run out.
    Bytes b = FileBytes().name("KS_TEDGE").i(1).b;
    b.insert(b.end(), ms.bytes().begin(), ms.bytes().end());
    b.insert(b.end(), good.begin() + static_cast<long>(edge_flag) + 4, good.end());
    EXPECT_EQ(read_back(b), nullptr);
}

TEST_F(TedgeClass, ReadUnderRefusedAllocations)
{
    TwinPair p;
    int r = 0;
    const Bytes good = written(p.a, &r);
    ASSERT_EQ(r, 0);
    // The same scheme as for the copy: the refused allocation moves on by one until a read gets
    // through untouched.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_ob *back = read_back(good);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(back, nullptr);
            ks_delete(&back);
            break;
        }
        EXPECT_EQ(back, nullptr) << "allocation " << k;
    }
}

// ---------------------------------------------------------- relaxations

TEST_F(TedgeClass, KinkedEdgeAndItsRelaxation)
{
    // A polyline bent at its middle, on the plane z = 0.
    auto kinked = [](int dim) {
        std::vector<std::vector<double>> pts = {{1, 0, 0}, {1, 0.5, 0}, {1.5, 1, 0}};
        // For the pedge the third coordinate is dropped. Curve and pedge thus share the polyline
        // and agree everywhere, leaving the kink as the one finding.
        for (auto &p : pts)
            p.resize(static_cast<size_t>(dim));
        ks_spline *bs = clamped_spline(1, {0, 0.5, 1}, pts);
        ks_curve *c = ks_bld_crv(dim);
        bs->next = bs->prev = bs;
        c->bs0 = c->bs = bs;
        c->nbs = 1;
        return c;
    };
    ks_tedge *te = tedge(kinked(2), kinked(3));
    ks_face *f = hand_face(plane(0, 2, 0, 1), 0, te);
    // The direction jumps from (0, 1, 0) to (1, 1, 0) at the inner knot 0.5.
    EXPECT_EQ(ks_check(te), 35) << "the 3-D edge is not G1";
    int answer = 0;
    EXPECT_EQ(debug_numbers(te, 0, &answer), (std::vector<int>{35}));
    ks_o_check_allow_edge_kinks(1);
    EXPECT_EQ(ks_check(te), 0);
    // The check with messages consults no relaxation.
    EXPECT_EQ(debug_numbers(te, 0, &answer), (std::vector<int>{35}));
    ks_o_check_allow_edge_kinks(0);
    free_hand_face(f);
}

TEST_F(TedgeClass, BadNormalsRelaxationKeepsTheEndTests)
{
    TwinPair p;
    ks_o_check_allow_bad_normals(1);
    EXPECT_EQ(ks_check(p.a), 0);
    ks_db_crv(&p.a->pedge);
    p.a->pedge = line({1, 0.5}, {1, 1});
    // With the relaxation on, the pedge still has to start where the curve does; the gap of 0.5 is
    // reported until e_tol covers it.
    EXPECT_EQ(ks_check(p.a), 30);
    p.a->e_tol = 0.6;
    EXPECT_EQ(ks_check(p.a), 0);
    ks_o_check_allow_bad_normals(0);
}

TEST_F(TedgeClass, DisplayNeedsADimension)
{
    auto *bare = static_cast<ks_tedge *>(ks_create(KS_TEDGE_ID));
    // The dimension of a trimming edge comes from what it is attached to. A bare one has nothing
    // to ask, and display refuses on the same ground instead of drawing.
    EXPECT_EQ(ks_dim(bare), -1);
    EXPECT_EQ(ks_display(bare), -1);
    del(bare);
}
