// Class KS_CURVE: registration, check and compare rules, copy, print, the
// object-file body (round trips, truncated and hostile bodies), boxes,
// transformations, ring access, domain, activity, spans and evaluation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_class.h"
#include "object/curve/curve_record.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "print_capture.h"
#include "spline_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pt = std::vector<double>;

// ------------------------------------------------------------------ helpers

ks_spline *line(const Pt &P, const Pt &Q, double a, double b)
{
    // With degree 1, the two knots a and b are the whole knot vector, and the curve runs evenly
    // from P to Q. Its derivative is therefore (Q - P) / (b - a).
    return clamped_spline(1, {a, b}, {P, Q});
}

// The curve takes over the pieces, so a test must not free them itself. They are appended in the
// given order, and making ends and knots meet is left to the caller.
ks_curve *curve_of(int dim, const std::vector<ks_spline *> &pieces)
{
    ks_curve *c = ks_bld_crv(dim);
    for (ks_spline *s : pieces)
        ks_crv_app_bs(c, s);
    return c;
}

// Open: (0,0,0) -> (1,0,0) over [0, 1], then -> (1,1,0) over [1, 2].
ks_curve *two_lines()
{
    return curve_of(3, {line({0, 0, 0}, {1, 0, 0}, 0, 1), line({1, 0, 0}, {1, 1, 0}, 1, 2)});
}

// Closed triangle (0,0) -> (1,0) -> (0,1) -> (0,0) over [0, 3].
ks_curve *triangle()
{
    // The last piece ends where the first one starts, so the computed form is 1 (closed), while
    // the two-line curve gives 0 (open).
    return curve_of(2, {line({0, 0}, {1, 0}, 0, 1), line({1, 0}, {0, 1}, 1, 2),
                        line({0, 1}, {0, 0}, 2, 3)});
}

// A null answer passes through the cast unchanged, so the result can be compared with nullptr when
// the ring is broken or empty.
ks_spline *nth(ks_curve *c, int i) { return static_cast<ks_spline *>(ks_index(c, i)); }

// The pointer is taken by reference, so the test's own variable is cleared and can't be used by
// mistake afterwards.
void del(ks_curve *&c)
{
    ks_db_crv(&c);
    EXPECT_EQ(c, nullptr);
}

// The bytes are returned even if the write failed, since the expectation does not end the
// function. A failure still marks the test as failed.
Bytes record_of(ks_ob *ob)
{
    MemoryStream ms;
    EXPECT_EQ(ks_write(ob, ms.stream()), 0);
    return ms.bytes();
}

// A curve record around the given spline records and box record.
Bytes curve_record(int dim, int form, int nbs, const std::vector<Bytes> &splines, const Bytes &box)
{
    // Nothing is checked here: nbs is written as given and need not match the number of spline
    // records. The hostile cases use this to claim more or fewer splines than the bytes contain.
    Bytes b;
    put_name(b, "KS_CURVE");
    put_int(b, dim);
    put_int(b, form);
    put_int(b, nbs);
    for (const Bytes &s : splines)
        b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), box.begin(), box.end());
    return b;
}

// Every test of this file builds and frees through counting hooks.
struct CurveClass : BalancedMemoryTest {};

// ------------------------------------------------------------ registration

TEST(CurveClassRecord, IsRegisteredUnderItsId)
{
    const ks_class_record *rec = ks_get_class_record(KS_CURVE_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->name, "KS_CURVE");
    EXPECT_EQ(rec->parent, KS_POB1_ID);
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_curve)));
    EXPECT_EQ(rec->nparams, 1);
    EXPECT_EQ(ks_id("KS_CURVE"), KS_CURVE_ID);
    EXPECT_EQ(ks_child(KS_CURVE_ID, KS_POB1_ID), 1);
    EXPECT_NE(rec->divide1, nullptr);
    EXPECT_EQ(rec->onetwo, nullptr);
}

TEST(CurveClassRecord, MessageTables)
{
    ks_curve *c = ks_bld_crv(3);
    // The number selects the table as well as the entry. Low numbers read the check messages, and
    // 507 reads entry 7 of the compare messages, whose text starts with its own number.
    EXPECT_STREQ(ks_message(c, 1), "1: KS_CURVE object class record is corrupt.");
    EXPECT_STREQ(ks_message(c, 12), "12: Neighboring bsplines not continuously parametrized.");
    EXPECT_STREQ(ks_message(c, 14), "14: ->bs does not point to a bspline in curve's loop.");
    EXPECT_STREQ(ks_message(c, 507), "7: Different -bs bsplines.");
    EXPECT_STREQ(ks_message(c, 509), "9: Curves have different bounding boxes");
    const ks_class_record *rec = ks_get_class_record(KS_CURVE_ID);
    // Entry 0 of each table states how many messages follow it, so it has to be changed together
    // with the table.
    EXPECT_STREQ(rec->messages->check[0], "0: 14 (number of valid KS_CURVE ks_check() messages)");
    EXPECT_STREQ(rec->messages->compare[0], "0: 9 (number of valid KS_CURVE ks_compare() messages)");
    del(c);
}

// ----------------------------------------------------- create and delete

TEST_F(CurveClass, BuilderGivesAnEmptyCurve)
{
    ks_curve *c = ks_bld_crv(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, KS_CURVE_ID);
    EXPECT_EQ(c->dim, 3);
    EXPECT_EQ(c->nbs, 0);
    // Form -2 means that the form has not been computed yet. It is worked out on demand to -1 (not
    // joined), 0 (open) or 1 (closed).
    EXPECT_EQ(c->form, -2);
    EXPECT_EQ(c->bs0, nullptr);
    EXPECT_EQ(c->bs, nullptr);
    EXPECT_EQ(c->box, nullptr);
    // The general constructor knows no dimension, so it leaves 0, which the copy, write and box
    // calls refuse until it is set.
    ks_ob *made = ks_create(KS_CURVE_ID);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<ks_curve *>(made)->dim, 0);
    ks_delete(&made);
    del(c);
}

TEST_F(CurveClass, DeleteFreesSplinesAndBox)
{
    ks_curve *c = triangle();
    // The box is made first, so that the delete has a box to free besides the splines.
    ASSERT_NE(ks_box(c), nullptr);
    EXPECT_EQ(ks_db_crv(&c), 0);
    EXPECT_EQ(c, nullptr);
}

// ------------------------------------------------------------------ check

TEST_F(CurveClass, SoundCurvesCheck)
{
    ks_curve *open = two_lines();
    ks_curve *closed = triangle();
    EXPECT_EQ(ks_check(open), 0);
    EXPECT_EQ(ks_check(closed), 0);
    EXPECT_EQ(ks_get_form_crv(open), 0);
    EXPECT_EQ(ks_get_form_crv(closed), 1);
    // The answer starts at -1, so the 0 expected below must have been written by the call.
    int answer = -1;
    EXPECT_TRUE(debug_numbers(closed, 0, &answer).empty());
    EXPECT_EQ(answer, 0);
    del(open);
    del(closed);
}

TEST_F(CurveClass, CheckRulesOneByOne)
{
    // Each case breaks one thing of a sound three-spline triangle and puts
    // it back before the curve is freed.
    struct Case {
        const char *what;
        int expected;
        // The lambdas capture nothing and so convert to plain function pointers. A pointer that a
        // case overwrites is kept in the void pointer slot and taken back from it by the repair.
        void (*breakit)(ks_curve *, void **);
        void (*repair)(ks_curve *, void **);
    };
    const Case cases[] = {
        {"nbs 0", 3, [](ks_curve *c, void **) { c->nbs = 0; }, [](ks_curve *c, void **) { c->nbs = 3; }},
        {"form 3", 4, [](ks_curve *c, void **) { c->form = 3; }, [](ks_curve *c, void **) { c->form = 1; }},
        {"form -3", 4, [](ks_curve *c, void **) { c->form = -3; }, [](ks_curve *c, void **) { c->form = 1; }},
        {"no bs0->prev", 5,
         [](ks_curve *c, void **keep) {
             *keep = c->bs0->prev;
             // The ring has to be linked both ways. Without this link the last spline can't be
             // reached from the first one.
             c->bs0->prev = nullptr;
         },
         [](ks_curve *c, void **keep) { c->bs0->prev = static_cast<ks_spline *>(*keep); }},
        {"bs0->prev->next elsewhere", 6,
         [](ks_curve *c, void **) { c->bs0->prev->next = c->bs0->next; },
         [](ks_curve *c, void **) { c->bs0->prev->next = c->bs0; }},
        {"domain knot missing", 7,
         [](ks_curve *c, void **keep) {
             *keep = c->bs0->node0->t;
             // The first node's knot is the start of the curve's domain, so without it the domain
             // can't be read and rule 7 fails.
             c->bs0->node0->t = nullptr;
         },
         [](ks_curve *c, void **keep) { c->bs0->node0->t = static_cast<double *>(*keep); }},
        {"bs0 corrupt", 8, [](ks_curve *c, void **) { c->bs0->rat = 7; },
         [](ks_curve *c, void **) { c->bs0->rat = 0; }},
        {"last corrupt", 9, [](ks_curve *c, void **) { c->bs0->prev->rat = 7; },
         [](ks_curve *c, void **) { c->bs0->prev->rat = 0; }},
        {"middle corrupt", 10, [](ks_curve *c, void **) { c->bs0->next->rat = 7; },
         [](ks_curve *c, void **) { c->bs0->next->rat = 0; }},
        {"curve dim", 11, [](ks_curve *c, void **) { c->dim = 3; }, [](ks_curve *c, void **) { c->dim = 2; }},
        {"nbs above the ring", 13, [](ks_curve *c, void **) { c->nbs = 4; },
         [](ks_curve *c, void **) { c->nbs = 3; }},
        {"nbs below the ring", 13, [](ks_curve *c, void **) { c->nbs = 2; },
         [](ks_curve *c, void **) { c->nbs = 3; }},
        {"ring cut in the middle", 13,
         [](ks_curve *c, void **keep) {
             *keep = c->bs0->next->next;
             // Backward links stay whole, so the last spline is still found through bs0->prev. The
             // break shows only when the ring is walked forward.
             c->bs0->next->next = nullptr;
         },
         [](ks_curve *c, void **keep) { c->bs0->next->next = static_cast<ks_spline *>(*keep); }},
    };
    for (const Case &k : cases) {
        // Each case gets its own triangle, so a cursor moved or a form stored by one case can't
        // reach the next.
        ks_curve *c = triangle();
        // This check comes before the damage, so the form is already settled when the broken rule
        // is tested, and the form repairs can put back 1.
        ASSERT_EQ(ks_check(c), 0);
        void *keep = nullptr;
        // Form -2 would hide the knot rule behind a recomputed -1; the
        // domain case needs a stored joined form.
        k.breakit(c, &keep);
        // The check stops at its first broken rule and returns that number.
        EXPECT_EQ(ks_check(c), k.expected) << k.what;
        int answer = 0;
        const std::vector<int> printed = debug_numbers(c, 0, &answer);
        EXPECT_EQ(answer, 100) << k.what;
        ASSERT_FALSE(printed.empty()) << k.what;
        // Only the first printed number is compared, because one fault may break later rules as
        // well. It must agree with what ks_check returned.
        EXPECT_EQ(printed.front(), k.expected) << k.what;
        k.repair(c, &keep);
        // The ring has to be whole again here, since deleting the curve follows the same links.
        EXPECT_EQ(ks_check(c), 0) << k.what;
        del(c);
    }
}

TEST_F(CurveClass, CheckWithoutFirstSpline)
{
    ks_curve *c = ks_bld_crv(2);
    // An empty curve is valid to build but not sound: having no first spline is rule 2.
    EXPECT_EQ(ks_check(c), 2);
    c->form = 9; // rule 4 fails too, but a missing bs0 ends the tests
    int answer = 0;
    EXPECT_EQ(debug_numbers(c, 0, &answer), (std::vector<int>{2}));
    EXPECT_EQ(answer, 100);
    del(c);
}

TEST_F(CurveClass, CheckCorruptSplineLeavesTheCursorOnIt)
{
    ks_curve *c = triangle();
    ks_spline *middle = nth(c, 1);
    middle->rat = 7;
    // The cursor is set to the first spline beforehand, so its later position on the middle one
    // comes from the check.
    c->bs = c->bs0;
    EXPECT_EQ(ks_check(c), 10);
    EXPECT_EQ(c->bs, middle);

    // The messages: the corrupt first spline prints 8 and 10, the middle one
    // 10; the cursor ends on the last one found.
    c->bs0->rat = 7;
    // With debugging the tests go on after a failure. The first spline is tested alone (8) and
    // then again in the walk over the ring (10), where the middle one adds the second 10.
    int answer = 0;
    EXPECT_EQ(debug_numbers(c, 0, &answer), (std::vector<int>{8, 10, 10}));
    EXPECT_EQ(answer, 100);
    EXPECT_EQ(c->bs, middle);
    c->bs0->rat = 0;
    middle->rat = 0;
    del(c);
}

TEST_F(CurveClass, OneCorruptSplinePrintsEightNineAndTen)
{
    ks_curve *c = curve_of(2, {line({0, 0}, {1, 0}, 0, 1)});
    ASSERT_EQ(ks_check(c), 0);
    // In a ring of one, bs0 is its own predecessor. The same spline is thus tested as the first,
    // as the last and in the walk, which gives the three numbers, while ks_check returns the
    // lowest.
    c->bs0->rat = 7;
    EXPECT_EQ(ks_check(c), 8);
    int answer = 0;
    EXPECT_EQ(debug_numbers(c, 0, &answer), (std::vector<int>{8, 9, 10}));
    c->bs0->rat = 0;
    del(c);
}

TEST_F(CurveClass, DimensionRuleMovesTheCursor)
{
    ks_curve *c = two_lines();
    c->bs = nullptr;
    // The splines keep dimension 3, so the first one visited already differs and the cursor goes
    // from null to it.
    c->dim = 2;
    EXPECT_EQ(ks_check(c), 11);
    EXPECT_EQ(c->bs, c->bs0);
    c->dim = 3;
    del(c);
}

TEST_F(CurveClass, ContinuityRuleAtTheKnotTolerance)
{
    // Domain length 1: the joint may open by KS_tol_knot.
    ks_curve *c = curve_of(2, {line({0, 0}, {1, 0}, 0, 0.5), line({1, 0}, {1, 1}, 0.5, 1)});
    // The second spline now starts 1e-9 after the first one ends, while the points still meet.
    ks_bs_re_par(0.5 + 1e-9, c->bs0->next);
    // A form computed now would call the curve not joined and skip the rule;
    // a stored open form has the rule tested.
    ks_set_form_crv_value(c, 0);
    EXPECT_EQ(ks_check(c), 12);
    int answer = 0;
    EXPECT_EQ(debug_numbers(c, 0, &answer), (std::vector<int>{12}));

    const double saved = KS_tol_knot;
    // The tolerance is a global. A gap of 1e-9 lies below 2e-9 and passes, and the old value must
    // be put back before the next step, which depends on it.
    KS_tol_knot = 2e-9;
    EXPECT_EQ(ks_check(c), 0) << "a gap below the tolerance";
    KS_tol_knot = saved;

    // A gap of 0.5e-10 passes with the usual tolerance, where 1e-9 failed, so the two steps
    // enclose the limit.
    ks_bs_re_par(0.5 + 0.5e-10, c->bs0->next);
    EXPECT_EQ(ks_check(c), 0);
    del(c);
}

TEST_F(CurveClass, ContinuityRuleNeverTestsTheClosingStep)
{
    // The triangle runs over [0, 3]: the last spline ends at 3, the first
    // starts at 0.
    ks_curve *c = triangle();
    ks_set_form_crv_value(c, 1);
    // Going from the last spline back to the first, the parameter drops from 3 to 0. That is no
    // gap, so the rule covers the inner joints only.
    EXPECT_EQ(ks_check(c), 0);
    del(c);
}

TEST_F(CurveClass, CursorOutsideTheRing)
{
    ks_curve *c = two_lines();
    // This spline is sound in itself and has the right dimension, so nothing but its absence from
    // the ring breaks the rule.
    ks_spline *stranger = line({0, 0, 0}, {1, 1, 1}, 0, 1);
    c->bs = stranger;
    EXPECT_EQ(ks_check(c), 14);
    c->bs = nth(c, 1);
    EXPECT_EQ(ks_check(c), 0);
    // A curve may have no cursor at all, so null passes.
    c->bs = nullptr;
    EXPECT_EQ(ks_check(c), 0);
    // The curve does not own a spline that is merely its cursor, so the stranger is freed by
    // itself.
    ks_db_bs(&stranger);
    del(c);
}

// ---------------------------------------------------------------- compare

TEST_F(CurveClass, CompareRules)
{
    ks_curve *a = triangle();
    ks_curve *b = triangle();
    EXPECT_EQ(ks_compare(a, b), 0);

    // Dimension, form and count are compared before any spline, so each of these changes gives its
    // own number although the splines are still equal.
    b->dim = 3;
    EXPECT_EQ(ks_compare(a, b), 501);
    b->dim = 2;

    ks_set_form_crv_value(b, 0);
    EXPECT_EQ(ks_compare(a, b), 502);
    ks_set_form_crv_value(b, 1);

    b->nbs = 2;
    EXPECT_EQ(ks_compare(a, b), 503);
    b->nbs = 3;

    ks_spline *P = nth(b, 0), *Q = nth(b, 1), *R = nth(b, 2);
    // The first pair of splines is compared first, then the last pair, then those between. A
    // changed first, last or middle spline therefore gives 505, 506 or 507.
    P->node0->Pw[0] += 0.5;
    EXPECT_EQ(ks_compare(a, b), 505);
    P->node0->Pw[0] -= 0.5;
    R->node0->Pw[1] += 0.5;
    EXPECT_EQ(ks_compare(a, b), 506);
    R->node0->Pw[1] -= 0.5;

    // Both cursors are cleared so that the test can see the compare set them: each ends on its own
    // curve's spline of the differing pair.
    a->bs = b->bs = nullptr;
    Q->node0->Pw[1] += 0.5;
    EXPECT_EQ(ks_compare(a, b), 507);
    EXPECT_EQ(a->bs, nth(a, 1));
    EXPECT_EQ(b->bs, Q);
    Q->node0->Pw[1] -= 0.5;

    // The first and last splines are still found, since bs0->prev is untouched, and both match.
    // Only the forward walk runs out early, which gives 508.
    Q->next = nullptr; // b's ring breaks after two splines
    EXPECT_EQ(ks_compare(a, b), 508);
    // The link is restored before the delete, which would otherwise miss the third spline.
    Q->next = R;
    EXPECT_EQ(ks_compare(a, b), 0);
    del(a);
    del(b);
}

TEST_F(CurveClass, CompareNegativeCounts)
{
    ks_curve *a = ks_bld_crv(2);
    ks_curve *b = ks_bld_crv(2);
    // Equal counts are not enough: a negative one is refused with 504, while two curves without
    // splines are equal.
    a->nbs = b->nbs = -1;
    EXPECT_EQ(ks_compare(a, b), 504);
    a->nbs = b->nbs = 0;
    EXPECT_EQ(ks_compare(a, b), 0);
    del(a);
    del(b);
}

// ------------------------------------------------------------------- copy

TEST_F(CurveClass, CopyIsDeepAndEqual)
{
    ks_curve *c = triangle();
    ASSERT_NE(ks_box(c), nullptr);
    // The corner -4 serves as a marker: a box built anew from the triangle would start at 0, so
    // finding -4 in the copy shows that the stored values were taken over.
    c->box->min[0] = -4.0; // a box that recomputing would not give
    c->bs = nth(c, 2);
    auto *d = static_cast<ks_curve *>(ks_copy(c));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->box, nullptr) << "the box is copied";
    EXPECT_NE(d->box, c->box);
    EXPECT_EQ(d->box->min[0], -4.0);
    EXPECT_EQ(d->box->max[1], 1.0);
    // The marker is not the true box, so both boxes are made stale before the check and the
    // compare.
    ks_set_box_crv(c);
    ks_set_box_crv(d);

    EXPECT_EQ(ks_check(d), 0);
    EXPECT_EQ(ks_compare(c, d), 0);
    EXPECT_EQ(d->nbs, 3);
    EXPECT_EQ(d->form, c->form);
    // The source's cursor stood on its third spline, but the copy starts with its cursor on the
    // first.
    EXPECT_EQ(d->bs, d->bs0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(nth(c, i), nth(d, i));
    // Changing the copy leaves the source alone.
    nth(d, 1)->node0->Pw[0] = 7.0;
    EXPECT_EQ(nth(c, 1)->node0->Pw[0], 1.0);
    del(d);
    del(c);
}

TEST_F(CurveClass, CopyRefusals)
{
    ks_curve *empty = ks_bld_crv(2);
    // A curve without splines can be built and deleted, but not copied.
    EXPECT_EQ(ks_copy(empty), nullptr);
    del(empty);

    ks_curve *c = two_lines();
    c->dim = 0;
    EXPECT_EQ(ks_copy(c), nullptr);
    c->dim = 3;

    // A ring shorter than nbs: the half-made copy is freed.
    c->nbs = 3;
    c->bs0->next->next = nullptr;
    EXPECT_EQ(ks_copy(c), nullptr);
    // The second spline is linked back to the first one and the count is set to 2 again, so that
    // the delete meets a whole ring.
    c->bs0->next->next = c->bs0;
    c->nbs = 2;
    del(c);
}

// ------------------------------------------------------------------ print

TEST_F(CurveClass, PrintLevels)
{
    ks_curve *c = two_lines();
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(c, 0), 0);
        EXPECT_EQ(cap.masked("<p>"), "CLASS: KS_CURVE\n");
    }
    // The field block is shared by levels 1 and 2. Its form is -2 because printing shows the
    // stored value and does not compute one.
    const std::string header = "curve pointer: <p>\n"
                               "->dim          3\n"
                               "->form         -2\n"
                               "->nbs          2\n"
                               "->bs0          <p>\n"
                               "->bs           <p>\n";
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(c, 1), 0);
        EXPECT_EQ(cap.masked("<p>"), "CLASS: KS_CURVE\n" + header) << "the stored form";
    }
    // The box has to exist before level 2 is printed, or the text would have no box part to find.
    ASSERT_NE(ks_box(c), nullptr);
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(c, 2), 0);
        const std::string out = cap.masked("<p>");
        EXPECT_EQ(out.find("CLASS: KS_CURVE\ncurve pointer"), 0u);
        EXPECT_NE(out.find("bounding box min"), std::string::npos);
        size_t splines = 0;
        // The splines are counted by their class lines, so the test does not depend on the layout
        // of the spline text.
        for (size_t at = out.find("CLASS: KS_SPLINE\n"); at != std::string::npos;
             at = out.find("CLASS: KS_SPLINE\n", at + 1))
            ++splines;
        EXPECT_EQ(splines, 2u);
    }
    {
        // A ring broken after the first spline.
        PrintCapture cap;
        ks_spline *second = c->bs0->next;
        c->bs0->next = nullptr;
        // Level 2 has to reach as many splines as nbs states. With the link gone it finds one of
        // two and answers -1.
        EXPECT_EQ(ks_print(c, 2), -1);
        c->bs0->next = second;
    }
    del(c);

    ks_curve *empty = ks_bld_crv(3);
    PrintCapture cap;
    EXPECT_EQ(ks_print(empty, 1), 0);
    // Level 1 only needs the curve's own fields, while level 2 needs splines and so fails on an
    // empty curve.
    EXPECT_EQ(ks_print(empty, 2), -1);
    del(empty);
}

// ------------------------------------------------------------ object file

TEST_F(CurveClass, RoundTripThroughBuffers)
{
    // One curve is open with dimension 3 and the other closed with dimension 2, so both forms and
    // two sizes of box go through the buffer.
    for (ks_curve *c : {two_lines(), triangle()}) {
        // Making the box first puts a box with corners into the record, so that the corners can be
        // compared after reading.
        ASSERT_NE(ks_box(c), nullptr);
        ks_databuffer *buf = ks_write_buffer(c);
        ASSERT_NE(buf, nullptr);
        ks_ob *back = ks_read_buffer(buf);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ks_id_object(back), KS_CURVE_ID);
        EXPECT_EQ(ks_check(back), 0);
        EXPECT_EQ(ks_compare(c, back), 0);
        auto *r = static_cast<ks_curve *>(back);
        // The cursor is not part of what comes back: the reader sets it to the first spline.
        EXPECT_EQ(r->bs, r->bs0);
        EXPECT_EQ(r->nbs, c->nbs);
        ASSERT_NE(r->box, nullptr);
        for (int k = 0; k < c->dim; ++k) {
            EXPECT_EQ(r->box->min[k], c->box->min[k]);
            EXPECT_EQ(r->box->max[k], c->box->max[k]);
        }
        ks_delete(&back);
        ks_db_databuffer(&buf);
        del(c);
    }
}

TEST_F(CurveClass, WriterStoresTheComputedForm)
{
    ks_curve *c = triangle();
    ASSERT_EQ(c->form, -2);
    const Bytes bytes = record_of(c);
    // Writing changes the curve: the form -2 is replaced by the computed 1, both in the object and
    // in the record.
    EXPECT_EQ(c->form, 1);
    // "KS_CURVE\0", then dim, form and nbs big-endian.
    ASSERT_GE(bytes.size(), 21u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data())), "KS_CURVE");
    // The name takes 8 letters and a zero byte, so the three 4-byte integers fill bytes 9 to 20:
    // dimension 2, form 1 and 3 splines.
    EXPECT_EQ(hex(Bytes(bytes.begin() + 9, bytes.begin() + 21)),
              hex({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}));
    // The body ends with the box record of the curve as it stands after the
    // write (the form computation may have made the box).
    MemoryStream box;
    ASSERT_EQ(ks_box_write(c->box, c->dim, box.stream()), 0);
    ASSERT_GE(bytes.size(), box.bytes().size());
    // The box record has no fixed offset, because the spline records before it vary in length. It
    // is therefore compared from the end backwards.
    EXPECT_EQ(hex(Bytes(bytes.end() - static_cast<long>(box.bytes().size()), bytes.end())),
              hex(box.bytes()));
    del(c);
}

TEST_F(CurveClass, WriterRefusals)
{
    ks_curve *empty = ks_bld_crv(2);
    MemoryStream ms;
    EXPECT_EQ(ks_write(empty, ms.stream()), -1) << "no splines";
    del(empty);

    ks_curve *c = two_lines();
    c->dim = 0;
    EXPECT_EQ(ks_write(c, ms.stream()), -1);
    c->dim = 3;
    c->nbs = -1;
    EXPECT_EQ(ks_write(c, ms.stream()), -1);
    // The count promises three splines, but the cut leaves two to be reached.
    c->nbs = 3; // the ring ends before
    c->bs0->next->next = nullptr;
    EXPECT_EQ(ks_write(c, ms.stream()), -1);
    c->bs0->next->next = c->bs0;
    c->nbs = 2;

    // Every short write fails the record.
    const size_t full = record_of(c).size();
    // Each limit cuts the output at another byte, from the very first to the last one of the box
    // record, and no failed write may be reported as success.
    for (size_t limit = 0; limit < full; ++limit) {
        MemoryStream shortms;
        shortms.fail_after(static_cast<long>(limit));
        EXPECT_NE(ks_write(c, shortms.stream()), 0) << "limit " << limit;
    }
    del(c);
}

// The writer refuses, before the curve's first byte, every curve whose record
// the reader would refuse, down to its splines.
TEST_F(CurveClass, WriterRefusesWhatTheReaderRefusesBeforeTheFirstByte)
{
    // Each maker returns a curve with one thing spoilt that the caller owns. The loop below undoes
    // spoilt counts and dimensions before it frees the curve.
    struct Spoil {
        const char *what;
        ks_curve *(*make)();
    };
    const Spoil spoils[] = {
        {"a spline of degree 65",
         [] {
             // The first 65 knots are 1 and the last 65 are 2. For degree 65 and 66 points that
             // makes 66 + 65 - 1 = 130 knots, so the spline is well formed apart from its degree.
             std::vector<double> knots(65, 1.0);
             knots.insert(knots.end(), 65, 2.0);
             std::vector<std::vector<double>> pts;
             for (int k = 0; k <= 65; ++k)
                 pts.push_back({1, static_cast<double>(k), 0});
             pts.front() = {1, 0, 0};
             return curve_of(3, {line({0, 0, 0}, {1, 0, 0}, 0, 1), make_spline(3, 65, knots, pts)});
         }},
        {"a spline with a NaN knot",
         [] {
             // The damage is in the last knot of the last spline. A writer that tested each spline
             // just before writing it would already have put out the header and the first spline.
             ks_curve *c = two_lines();
             *c->bs0->prev->noden->t = std::nan("");
             return c;
         }},
        {"a spline with an infinite point",
         [] {
             ks_curve *c = two_lines();
             // The infinite value is again in the last spline, behind sound data that must not be
             // written.
             c->bs0->prev->noden->Pw[1] = INFINITY;
             return c;
         }},
        {"a spline of another dimension",
         [] {
             ks_curve *c = two_lines();
             c->dim = 2;
             return c;
         }},
        {"no spline counted",
         [] {
             ks_curve *c = two_lines();
             c->nbs = 0;
             return c;
         }},
        {"more splines than the reader takes",
         [] {
             ks_curve *c = two_lines();
             // This is one above the limit, while the ring still has two splines. The count is put
             // back to 2 before the delete.
             c->nbs = KS_CURVE_MAX_READ_SPLINES + 1;
             return c;
         }},
        {"a NaN box corner",
         [] {
             ks_curve *c = two_lines();
             // The box is made from sound splines first and then spoilt, so the splines alone give
             // no reason to refuse.
             ks_box(c)->max[0] = std::nan("");
             return c;
         }},
    };
    for (const Spoil &sp : spoils) {
        ks_curve *c = sp.make();
        const int nbs = c->nbs, dim = c->dim;
        MemoryStream ms;
        EXPECT_EQ(ks_write(c, ms.stream()), -1) << sp.what;
        // The return value alone would not show a header that was already written, so the stream
        // itself must be empty.
        EXPECT_TRUE(ms.bytes().empty()) << sp.what << ": " << hex(ms.bytes());
        EXPECT_EQ(ks_write_buffer(c), nullptr) << sp.what;
        // The curves here have two splines and dimension 3. A count of 0 or one above the limit
        // goes back to 2 and a dimension of 2 goes back to 3, so that the delete sees the true
        // ring.
        c->nbs = nbs == KS_CURVE_MAX_READ_SPLINES + 1 || nbs == 0 ? 2 : nbs;
        c->dim = dim == 2 ? 3 : dim;
        del(c);
    }
}

TEST_F(CurveClass, TruncatedBodiesFailCleanly)
{
    ks_curve *c = triangle();
    // With a box in the record, some of the cuts fall inside its corner values too.
    ASSERT_NE(ks_box(c), nullptr);
    const Bytes bytes = record_of(c);
    del(c);
    // The lengths run from 1 to one byte short of the record, so a body that misses just its final
    // byte is tested as well.
    for (size_t len = 1; len < bytes.size(); ++len) {
        MemoryStream ms(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << "length " << len;
    }
    MemoryStream ms(bytes);
    ks_ob *ob = ks_read(ms.stream());
    ASSERT_NE(ob, nullptr);
    // The whole record must be used up exactly, with no byte left and none read beyond it.
    EXPECT_EQ(ms.position(), bytes.size());
    ks_delete(&ob);
}

TEST_F(CurveClass, HostileBodiesFailCleanly)
{
    ks_spline *s2 = line({0, 0}, {1, 0}, 0, 1);
    ks_spline *s3 = line({0, 0, 0}, {1, 0, 0}, 0, 1);
    ks_point *pt = ks_bld_pt(2, nullptr);
    // The records are kept as plain bytes, so the objects can be freed at once and the damaged
    // bodies put together from the pieces.
    const Bytes spline2 = record_of(s2), spline3 = record_of(s3), point = record_of(pt);
    ks_db_bs(&s2);
    ks_db_bs(&s3);
    ks_ob *p = pt;
    ks_delete(&p);
    // A box record starts with its dimension, and a 0 stands for no box, with no corner values
    // behind it.
    const Bytes no_box = int_bytes(0);
    Bytes box3 = int_bytes(3);
    for (int k = 0; k < 6; ++k)
        put_double(box3, k);
    // A box of dimension 2 needs four corner values, two for each corner. This one ends after the
    // first.
    Bytes box2_short = int_bytes(2);
    put_double(box2_short, 1.0);

    // Counts are refused before anything is read: the reader then holds no
    // more than the curve record itself.
    const long header_only = 1, any = 1000;
    struct Case {
        const char *what;
        Bytes bytes;
        // The bound shows when the refusal came. A bad header may cost one allocation, and a claim
        // of 1 << 20 splines must stay below 1000, so memory can't be set aside by the claimed
        // count.
        long max_allocations;
    };
    const Case cases[] = {
        {"dim 0", curve_record(0, 0, 1, {spline2}, no_box), header_only},
        {"form 3", curve_record(2, 3, 1, {spline2}, no_box), header_only},
        {"form -3", curve_record(2, -3, 1, {spline2}, no_box), header_only},
        {"nbs 0", curve_record(2, 0, 0, {}, no_box), header_only},
        {"negative nbs", curve_record(2, 0, INT_MIN, {spline2}, no_box), header_only},
        {"nbs beyond the limit", curve_record(2, 0, KS_CURVE_MAX_READ_SPLINES + 1, {spline2}, no_box),
         header_only},
        {"huge nbs", curve_record(2, 0, INT_MAX, {spline2}, no_box), header_only},
        {"more splines claimed than present", curve_record(2, 0, 1 << 20, {spline2, spline2}, no_box), any},
        {"a point where a spline belongs", curve_record(2, 0, 2, {spline2, point}, no_box), any},
        {"a spline of another dimension", curve_record(2, 0, 2, {spline2, spline3}, no_box), any},
        {"box of another dimension", curve_record(2, 0, 1, {spline2}, box3), any},
        {"negative box dimension", curve_record(2, 0, 1, {spline2}, int_bytes(-1)), any},
        {"box doubles missing", curve_record(2, 0, 1, {spline2}, box2_short), any},
        {"box record missing", curve_record(2, 0, 1, {spline2}, {}), any},
        {"header cut", Bytes{'K', 'S', '_', 'C', 'U', 'R', 'V', 'E', 0, 0, 0, 0, 2}, header_only},
    };
    for (const Case &c : cases) {
        // A counter of its own for each case starts at zero, so the numbers below belong to this
        // one read.
        KsCountingMemory local;
        MemoryStream ms(c.bytes);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << c.what;
        // Whatever was read before the refusal has to be freed again, for instance the first
        // spline when the second record turns out to be a point.
        EXPECT_EQ(local.allocations(), local.frees()) << c.what;
        EXPECT_LE(local.allocations(), c.max_allocations) << c.what;
    }
    {
        // A count at the limit is taken: the spline present is read before
        // the missing ones fail the record.
        KsCountingMemory local;
        MemoryStream ms(curve_record(2, 0, KS_CURVE_MAX_READ_SPLINES, {spline2}, no_box));
        EXPECT_EQ(ks_read(ms.stream()), nullptr);
        EXPECT_EQ(local.allocations(), local.frees());
        // More than one allocation shows that the header passed and a spline was begun, so the
        // limit itself is an allowed count.
        EXPECT_GT(local.allocations(), header_only);
    }

    // The same records with sound counts are read.
    MemoryStream ms(curve_record(2, -2, 2, {spline2, spline2}, no_box));
    // Both splines run over [0, 1] from the same start and do not join. The reader accepts that,
    // and form -2 too, since it tests the parts and not whether they meet.
    ks_ob *ob = ks_read(ms.stream());
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(ks_count(ob), 2);
    ks_delete(&ob);
}

TEST_F(CurveClass, RandomlyDamagedBodiesNeverCrash)
{
    ks_curve *c = triangle();
    ASSERT_NE(ks_box(c), nullptr);
    const Bytes bytes = record_of(c);
    del(c);
    // A fixed sequence of byte damages: each read either fails or gives a
    // curve that can be checked and freed.
    uint32_t state = 12345u;
    // The sequence is the same in every run, so a failing round can be repeated. The unsigned
    // product wraps around by definition, and the shift drops the low bits, which vary least in
    // such a generator.
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = bytes;
        const int hits = 1 + static_cast<int>(next() % 4);
        // Offsets start at 9, behind the name and its zero byte, so each damaged record still goes
        // to the curve reader and not to a failed class lookup.
        for (int h = 0; h < hits; ++h)
            damaged[9 + next() % (damaged.size() - 9)] = static_cast<unsigned char>(next());
        MemoryStream ms(damaged);
        ks_ob *ob = ks_read(ms.stream());
        if (ob) {
            // The result is ignored on purpose: a curve that was read may still break a rule, and
            // the check just has to finish on it.
            ks_check(ob);
            ks_delete(&ob);
        }
    }
}

// ------------------------------------------------------------------ boxes

TEST_F(CurveClass, BoxJoinsTheSplineBoxes)
{
    ks_curve *c = two_lines();
    ks_mmbox *box = ks_box(c);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, c->box);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(box->min[k], lo[k]);
        EXPECT_EQ(box->max[k], hi[k]);
    }
    // Cached until marked stale.
    nth(c, 1)->noden->Pw[1] = 5.0;
    // Only the spline's box is made stale. The curve is not told, so its own box still ends at y =
    // 1 until it is marked too.
    ks_boxdel(nth(c, 1));
    EXPECT_EQ(ks_box(c)->max[1], 1.0);
    EXPECT_EQ(ks_set_box_crv(c), 0);
    // A stale box is marked by a min above its max. The memory is kept, and the next ks_box call
    // fills it again.
    EXPECT_GT(c->box->min[0], c->box->max[0]);
    EXPECT_EQ(ks_box(c)->max[1], 5.0);

    double mn[3], mx[3];
    EXPECT_EQ(ks_box_get(c, mn, mx), 0);
    EXPECT_EQ(mx[1], 5.0);
    EXPECT_EQ(mn[2], 0.0);
    const double smin[3] = {-1, -2, -3}, smax[3] = {4, 5, 6};
    // Stored corners are believed as they are: ks_box returns them without looking at the splines
    // until the box is marked stale.
    EXPECT_EQ(ks_box_set(c, smin, smax), 0);
    EXPECT_EQ(ks_box(c)->min[2], -3.0);
    EXPECT_EQ(ks_box(c)->max[0], 4.0);
    del(c);
}

TEST_F(CurveClass, NoBoxWithoutSplinesOrDimension)
{
    ks_curve *c = ks_bld_crv(2);
    EXPECT_EQ(ks_box(c), nullptr);
    ASSERT_NE(c->box, nullptr) << "made, and left stale";
    EXPECT_GT(c->box->min[0], c->box->max[0]);
    double mn[2];
    // The call fails before a missing max corner could matter, as there is no box to hand out.
    EXPECT_EQ(ks_box_get(c, mn, nullptr), -1);
    del(c);

    ks_curve *d = two_lines();
    d->dim = 0;
    EXPECT_EQ(ks_box(d), nullptr);
    // The true dimension is restored and a valid box made, so that the null answer further down
    // comes from the dimensions that differ and not from a box that was never made.
    d->dim = 3;
    // A spline of another dimension does not go into the box.
    ASSERT_NE(ks_box(d), nullptr);
    ks_boxdel(d);
    d->dim = 2;
    EXPECT_EQ(ks_box(d), nullptr);
    d->dim = 3;
    del(d);
}

// A spline box refused its memory is not left out of the curve's box: the
// answer is null and the stored box stays stale, so the next call rebuilds it.
TEST_F(CurveClass, BoxWithRefusedMemoryIsNotStoredAsValid)
{
    long failed = 0;
    for (long k = 0;; ++k) {
        ks_curve *c = two_lines();
        // Each round refuses one allocation, further along each time: first the curve's own box,
        // later those of its splines. The loop ends when a round passes without a refusal.
        mem.fail_once(k);
        ks_mmbox *box = ks_box(c);
        const bool refused = mem.refusals() > 0;
        // The refusal is disarmed, so that the second ks_box call below can get its memory.
        mem.fail_once(-1);
        // A box may be returned even in a round with a refusal, but then it must cover both
        // splines. A box with one left out would end at y = 0.
        if (box) {
            const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(box->min[i], lo[i]) << "refusal " << k;
                EXPECT_EQ(box->max[i], hi[i]) << "refusal " << k;
            }
        } else {
            ASSERT_TRUE(refused);
            ++failed;
            if (c->box) {
                EXPECT_GT(c->box->min[0], c->box->max[0]) << "stale after refusal " << k;
            }
            // The second call succeeds only if the failed one left the box stale. A half-joined
            // box stored as valid would be returned as it is.
            ks_mmbox *again = ks_box(c);
            ASSERT_NE(again, nullptr) << k;
            EXPECT_EQ(again->max[1], 1.0) << "the second spline joined in after refusal " << k;
            EXPECT_EQ(again->max[0], 1.0);
        }
        del(c);
        if (!refused)
            break;
    }
    // The curve has two splines, so at least three box allocations have to be refused in turn.
    EXPECT_GE(failed, 3) << "the curve box and each spline box";
}

// --------------------------------------------------------- transformations

TEST_F(CurveClass, TranslateAndScaleCarryTheBox)
{
    ks_curve *c = two_lines();
    ASSERT_NE(ks_box(c), nullptr);
    const double V[3] = {1, 2, 3};
    EXPECT_EQ(ks_translate(c, V), 0);
    // The box moves along with the points: the low corner goes from (0, 0, 0) to (1, 2, 3) and the
    // high one from (1, 1, 0) to (2, 3, 3).
    EXPECT_EQ(c->box->min[0], 1.0);
    EXPECT_EQ(c->box->max[1], 3.0);
    EXPECT_EQ(nth(c, 1)->noden->Pw[1], 3.0);
    const double P[3] = {1, 2, 3};
    // The centre is the curve's new start point. The high x of 2 becomes 1 + 2 * (2 - 1) = 3, both
    // in the box and in the first spline's last point.
    EXPECT_EQ(ks_scale(c, P, 2.0), 0);
    EXPECT_EQ(c->box->max[0], 3.0);
    EXPECT_EQ(nth(c, 0)->noden->Pw[0], 3.0);
    EXPECT_LE(c->box->min[0], c->box->max[0]) << "moved in place, not marked stale";
    del(c);
}

TEST_F(CurveClass, MirrorAndTransformMarkTheBoxStale)
{
    ks_curve *c = two_lines();
    ASSERT_NE(ks_box(c), nullptr);
    const double P[3] = {0, 0, 0}, N[3] = {1, 0, 0};
    // The plane is x = 0, so the x range [0, 1] turns into [-1, 0]. The box is not mirrored but
    // marked stale and built again on request.
    EXPECT_EQ(ks_mirror(c, P, N), 0);
    EXPECT_GT(c->box->min[0], c->box->max[0]);
    EXPECT_EQ(ks_box(c)->min[0], -1.0);

    double rows[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The call takes an array of row pointers, not the two-dimensional array itself. The shift of
    // 5 stands in the last column of the first row.
    double *M[4] = {rows[0], rows[1], rows[2], rows[3]};
    EXPECT_EQ(ks_transform(c, M), 0);
    EXPECT_GT(c->box->min[0], c->box->max[0]);
    // The mirrored range [-1, 0] moved by 5 gives [4, 5].
    EXPECT_EQ(ks_box(c)->min[0], 4.0);
    EXPECT_EQ(ks_box(c)->max[0], 5.0);
    del(c);
}

// ------------------------------------------------- ring access and counts

TEST_F(CurveClass, IndexWalksTheRing)
{
    ks_curve *c = triangle();
    ks_spline *a = c->bs0, *b = a->next, *l = a->prev;
    EXPECT_EQ(nth(c, 0), a);
    EXPECT_EQ(nth(c, 1), b);
    EXPECT_EQ(nth(c, -1), l);
    EXPECT_EQ(nth(c, -2), b);
    EXPECT_EQ(nth(c, 3), a) << "the ring is walked, not bounded";
    // Seven steps around a ring of three end at 7 - 6 = 1, and negative indices go backwards from
    // the first spline, so -1 is the last one.
    EXPECT_EQ(nth(c, 7), b);
    EXPECT_EQ(ks_count(c), 3);
    EXPECT_EQ(ks_next(c), nullptr);
    EXPECT_EQ(ks_prev(c), nullptr);
    EXPECT_EQ(ks_owner(c), nullptr);
    EXPECT_EQ(ks_dim(c), 2);
    // Without the link, two steps forward lead to null, and the walk returns that instead of
    // following it.
    b->next = nullptr;
    EXPECT_EQ(nth(c, 2), nullptr);
    b->next = l;
    del(c);

    ks_curve *empty = ks_bld_crv(2);
    EXPECT_EQ(nth(empty, 0), nullptr);
    EXPECT_EQ(nth(empty, -1), nullptr);
    del(empty);
}

TEST_F(CurveClass, SizeCountsSplinesAndBox)
{
    ks_curve *c = triangle();
    // The sum is taken anew at each call, because the splines grow when their boxes are made. A
    // stored value from before the ks_box call would be too small.
    auto splines = [c]() {
        long bytes = 0;
        for (int i = 0; i < 3; ++i)
            bytes += ks_size(nth(c, i));
        return bytes;
    };
    EXPECT_EQ(ks_size(c), static_cast<long>(sizeof(ks_curve)) + splines());
    // The curve's box brings the spline boxes along.
    ASSERT_NE(ks_box(c), nullptr);
    // The curve's own box is counted beside the splines, by the box size for dimension 2.
    EXPECT_EQ(ks_size(c), static_cast<long>(sizeof(ks_curve)) + splines() + ks_box_size(c->box, 2));
    del(c);
}

// The display hook is a plain function pointer and can't carry state, so the count and the answer
// to give are kept in globals that the test resets before each run.
int g_display_calls = 0;
int g_display_answer = 0;
int count_display(int, double *)
{
    ++g_display_calls;
    return g_display_answer;
}

TEST_F(CurveClass, DisplayHandsEverySplineOn)
{
    ks_curve *empty = ks_bld_crv(3);
    EXPECT_EQ(ks_display(empty), 0);
    del(empty);

    ks_curve *c = two_lines();
    // The hook is shared by the whole program, so the previous one is kept and put back at the
    // end.
    const ks_display_bez_fn previous = ks_display_bez_set(count_display);
    g_display_calls = 0;
    g_display_answer = 0;
    EXPECT_EQ(ks_display(c), 0);
    // A line is a single polynomial piece, so two splines give two calls.
    EXPECT_EQ(g_display_calls, 2);
    // A refusal of the first spline still has the second one sent.
    g_display_calls = 0;
    g_display_answer = 1;
    // One refusal is enough for a failing answer, although the remaining splines are still sent.
    EXPECT_EQ(ks_display(c), -1);
    EXPECT_EQ(g_display_calls, 2);
    ks_display_bez_set(previous);
    del(c);
}

// ------------------------------------------------------- domain and active

TEST_F(CurveClass, Domain)
{
    ks_curve *c = two_lines();
    double d[2] = {-1, -1};
    EXPECT_EQ(ks_domain(c, d), 0);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 2.0);
    EXPECT_EQ(c->form, 0) << "computed on demand";

    // Splines that do not meet: no domain.
    nth(c, 1)->node0->Pw[0] = 3.0;
    // Moving a control point directly does not touch the stored form 0, so it has to be
    // invalidated. The next call then sees that one piece ends at x = 1 and the other starts at x
    // = 3.
    ks_set_form_crv_invalid(c);
    EXPECT_EQ(ks_domain(c, d), -1);
    nth(c, 1)->node0->Pw[0] = 1.0;
    del(c);

    // The domain is taken from the knots and need not start at 0: a single spline over [2, 5]
    // gives exactly those ends.
    ks_curve *one = curve_of(2, {line({0, 0}, {1, 0}, 2, 5)});
    EXPECT_EQ(ks_domain(one, d), 0);
    EXPECT_EQ(d[0], 2.0);
    EXPECT_EQ(d[1], 5.0);
    del(one);

    ks_curve *empty = ks_bld_crv(2);
    EXPECT_EQ(ks_domain(empty, d), -1);
    del(empty);
}

TEST_F(CurveClass, ActiveClassification)
{
    ks_curve *c = two_lines(); // [0, 2]
    // The tolerance grows with the domain, so for a length of 2 it is twice KS_tol_knot. Half of e
    // lies within it and 2 * e lies outside.
    const double e = 2.0 * KS_tol_knot;
    struct Case {
        double t;
        int expected;
    };
    // The answers are 0 for outside, 1 for inside and 2 for an end or a value just within it. A
    // value just beyond an end but within the tolerance gives 3, so 2 + 0.5 * e is told apart from
    // 2 - 0.5 * e.
    const Case cases[] = {{-1.0, 0}, {-2 * e, 0}, {-0.5 * e, 3}, {0.0, 2}, {0.5 * e, 2}, {1.0, 1},
                          {2.0 - 0.5 * e, 2}, {2.0, 2}, {2.0 + 0.5 * e, 3}, {2.0 + 2 * e, 0}};
    for (const Case &k : cases)
        EXPECT_EQ(ks_active1(c, k.t), k.expected) << k.t;
    del(c);

    ks_curve *closed = triangle();
    // A closed curve has no ends, so a value far beyond [0, 3] still counts as inside.
    EXPECT_EQ(ks_active1(closed, 17.0), 1);
    del(closed);

    ks_curve *empty = ks_bld_crv(2);
    EXPECT_EQ(ks_active1(empty, 0.0), -1);
    del(empty);
}

// ------------------------------------------------------------------ spans

TEST_F(CurveClass, SpanCountAndVector)
{
    // The first spline has one span and the second has two, so the curve has three.
    ks_curve *c = curve_of(1, {clamped_spline(1, {0, 1}, {{0}, {1}}),
                               clamped_spline(1, {1, 2, 3}, {{1}, {2}, {3}})});
    EXPECT_EQ(ks_span_count(c), 3);
    // The array is filled with -1, so the test can see that nothing is written past the values
    // reported.
    double out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Three spans have four limits: 0, 1, 2 and 3. The joint at 1 belongs to both splines but is
    // stored once.
    EXPECT_EQ(ks_span_vector(c, out), 4);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0, 1, 2, 3, -1}));
    del(c);

    ks_curve *empty = ks_bld_crv(2);
    EXPECT_EQ(ks_span_count(empty), 0);
    EXPECT_EQ(ks_span_vector(empty, out), 0);
    del(empty);
}

// ------------------------------------------------------------- evaluation

// The point of a line piece from P to Q over [a, b] at t.
Pt on_line(const Pt &P, const Pt &Q, double a, double b, double t)
{
    // The share of the way, (t - a) / (b - a), is applied to each coordinate, so b must differ
    // from a. At t = 1.5 over [1, 2] it is one half.
    Pt X(P.size());
    for (size_t k = 0; k < P.size(); ++k)
        X[k] = P[k] + (t - a) / (b - a) * (Q[k] - P[k]);
    return X;
}

int eval(ks_curve *c, double t, int side, Pt &P, Pt &D)
{
    // Both vectors are sized by the curve's dimension before their addresses are taken, as the
    // evaluator writes through those pointers.
    P.assign(static_cast<size_t>(c->dim), 0.0);
    D.assign(static_cast<size_t>(c->dim), 0.0);
    // Row 0 receives the point and row 1 the first derivative, which fits the derivative order 1
    // in the call.
    double *out[2] = {P.data(), D.data()};
    return ks_eval1_n(t, c, side, 1, out);
}

void expect_near(const Pt &a, const Pt &b, const char *what)
{
    // A difference in size ends this helper before the loop could index past the shorter vector.
    // The calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-14) << what << " coordinate " << k;
}

TEST_F(CurveClass, EvaluationAtJunctionsOfAnOpenCurve)
{
    ks_curve *c = two_lines();
    Pt P, D;
    // Inside each piece: the line's point and its derivative.
    EXPECT_EQ(eval(c, 0.25, 1, P, D), 0);
    expect_near(P, {0.25, 0, 0}, "first piece");
    expect_near(D, {1, 0, 0}, "first piece");
    EXPECT_EQ(eval(c, 1.5, 1, P, D), 0);
    expect_near(P, {1, 0.5, 0}, "second piece");
    expect_near(D, {0, 1, 0}, "second piece");
    // The evaluation leaves the cursor on the spline it used, and the next search starts from
    // there.
    EXPECT_EQ(c->bs, nth(c, 1));

    // At the junction: both sides answer 1, each with its own derivative.
    EXPECT_EQ(eval(c, 1.0, 1, P, D), 1);
    expect_near(P, {1, 0, 0}, "junction from the right");
    expect_near(D, {0, 1, 0}, "junction from the right");
    EXPECT_EQ(eval(c, 1.0, -1, P, D), 1);
    expect_near(P, {1, 0, 0}, "junction from the left");
    expect_near(D, {1, 0, 0}, "junction from the left");
    // Coming from the left, the point at t = 1 belongs to the first spline, so the cursor goes
    // back to it.
    EXPECT_EQ(c->bs, c->bs0);

    // The curve's own ends are no junctions.
    EXPECT_EQ(eval(c, 0.0, 1, P, D), 0);
    // To the left of an open curve's start there is no other spline, so the side makes no
    // difference and the answer is 0 and not 1.
    EXPECT_EQ(eval(c, 0.0, -1, P, D), 0);
    EXPECT_EQ(eval(c, 2.0, 1, P, D), 0);
    EXPECT_EQ(eval(c, 2.0, -1, P, D), 0);
    expect_near(P, {1, 1, 0}, "end");
    del(c);
}

TEST_F(CurveClass, EvaluationFindsTheSplineFromTheCursor)
{
    // A zigzag of five pieces, each over [i, i + 1].
    std::vector<ks_spline *> pieces;
    // The corners alternate between y = 0 and y = 1, so neighbouring pieces slope in opposite
    // directions and a wrong piece gives a wrong point.
    auto corner = [](int i) { return Pt{double(i), double(i % 2)}; };
    for (int i = 0; i < 5; ++i)
        pieces.push_back(line(corner(i), corner(i + 1), i, i + 1));
    ks_curve *c = curve_of(2, pieces);
    Pt P, D;
    // The values jump forward and back, so the search has to leave the cursor's spline in both
    // directions. From 3.5 to 1.25 it goes back two pieces.
    for (double t : {3.5, 1.25, 2.75, 0.5, 4.5, 2.25, 1.75}) {
        EXPECT_EQ(eval(c, t, 1, P, D), 0) << t;
        // Piece i covers [i, i + 1], so cutting off the fraction gives its index: 2.75 lies in
        // piece 2.
        const int i = static_cast<int>(t);
        expect_near(P, on_line(corner(i), corner(i + 1), i, i + 1, t), "piece");
        EXPECT_EQ(c->bs, nth(c, i)) << t;
    }
    del(c);
}

TEST_F(CurveClass, EvaluationOfAClosedCurveWrapsAround)
{
    ks_curve *c = triangle(); // [0, 3], closed
    Pt P, D, Q, E;
    // The period is the domain length 3, so 3.25 is taken back to 0.25.
    EXPECT_EQ(eval(c, 3.25, 1, P, D), 0);
    EXPECT_EQ(eval(c, 0.25, 1, Q, E), 0);
    expect_near(P, Q, "one period later");
    expect_near(P, {0.25, 0}, "first piece");

    // The end of the domain from the right is the start of the first piece.
    EXPECT_EQ(eval(c, 3.0, 1, P, D), 1);
    expect_near(P, {0, 0}, "closing point");
    // The derivative tells the two pieces apart where the point can't: the first piece runs along
    // (1, 0) and the last one along (0, -1).
    expect_near(D, {1, 0}, "first piece's derivative");
    EXPECT_EQ(c->bs, c->bs0);
    // The start from the left is the end of the last piece.
    EXPECT_EQ(eval(c, 0.0, -1, P, D), 1);
    expect_near(P, {0, 0}, "closing point");
    expect_near(D, {0, -1}, "last piece's derivative");
    EXPECT_EQ(c->bs, c->bs0->prev);
    del(c);
}

TEST_F(CurveClass, EvaluationOfACurveThatIsNotJoinedFails)
{
    ks_curve *c = two_lines();
    // The second piece now starts at (1, 0.5, 0), while the first ends at (1, 0, 0). The form has
    // not been computed yet, so it needs no invalidation here.
    nth(c, 1)->node0->Pw[1] = 0.5;
    Pt P, D;
    // The value 0.5 lies in the sound first piece, yet the call fails, because a curve that is not
    // joined has no common domain to search.
    EXPECT_EQ(eval(c, 0.5, 1, P, D), -1);
    del(c);
    ks_curve *empty = ks_bld_crv(3);
    EXPECT_EQ(eval(empty, 0.5, 1, P, D), -1);
    del(empty);
}

// ------------------------------------------------------ point tests

TEST_F(CurveClass, PointOnAsksTheSplinesInRingOrder)
{
    ks_curve *c = two_lines();
    // The second point is inside the curve's box but half a unit away from both pieces, so the box
    // test alone can't decide it.
    const double on_second[3] = {1, 0.25, 0}, inside_box_only[3] = {0.5, 0.5, 0};
    double t = -1;
    EXPECT_EQ(ks_point_on(c, on_second, 1e-6, &t), 1);
    // The point is a quarter of the way along the second piece over [1, 2], so its parameter is 1
    // + 0.25.
    EXPECT_NEAR(t, 1.25, 1e-12);
    EXPECT_EQ(ks_point_on(c, inside_box_only, 1e-6, &t), 0);
    del(c);
}

TEST_F(CurveClass, PointOnAndClosePointRefusals)
{
    ks_curve *c = two_lines();
    const double far[3] = {10, 10, 10};
    double t = -1;
    EXPECT_EQ(ks_point_on(c, far, 1e-6, &t), 0) << "outside the box";
    del(c);

    ks_curve *empty = ks_bld_crv(3);
    // A sound curve that misses the point answers 0, while a curve without splines can't be asked
    // and gives -1.
    EXPECT_EQ(ks_point_on(empty, far, 1e-6, &t), -1);
    EXPECT_EQ(ks_close_point(empty, far, &t), -1);
    del(empty);
}

} // namespace
