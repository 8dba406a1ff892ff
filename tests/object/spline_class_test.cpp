// Class KS_SPLINE: check rules, compare, copy, print, object file, box, maps,
// spans; and the spline/curve form functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "eval/spline_rational.h"
#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_class.h"
#include "core/tolerance.h"
#include "print_capture.h"
#include "spline_fixtures.h"

namespace {

using Points = std::vector<std::vector<double>>;

// An open cubic in 3-D over [0, 3] with one interior double knot.
ks_spline *open_cubic()
{
    // The point count equals the knot count minus m - 1: nine knots and degree 3 give seven
    // points. They make n = 7 - 3 = 4 spans, one of them empty because the knot 2 is double. node0
    // is the third knot node and carries the first point; noden lies n nodes further on, at 3.
    return make_spline(3, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3},
                       {{0, 0, 0}, {1, 2, 0}, {2, 3, 1}, {3, 3, 1}, {4, 1, 0}, {5, 0, 2}, {6, 1, 1}});
}

// A rational quadratic quarter circle of radius 1, stored with rat 1.
ks_spline *quarter_circle(int rat = 1)
{
    // The middle weight of a 90 degree arc is cos 45 = sqrt(0.5). With rat 1 a point holds plain
    // coordinates followed by its weight; with rat -1 the coordinates are multiplied by the weight
    // first, so the middle point (1, 1, w) becomes (w, w, w), while the ends keep their numbers
    // because their weight is 1.
    const double w = std::sqrt(0.5);
    Points pts = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};
    if (rat == -1)
        for (auto &p : pts)
            p = {p[0] * p[2], p[1] * p[2], p[2]};
    return make_spline(2, 2, {0, 0, 1, 1}, pts, rat);
}

// Taken by reference so that ks_db_bs gets the address of the caller's own pointer and not of a
// local copy.
void del(ks_spline *&bs) { ks_db_bs(&bs); }

struct SplineClass : BalancedMemoryTest {};

TEST_F(SplineClass, SoundSplinesCheck)
{
    ks_spline *a = open_cubic();
    ks_spline *b = quarter_circle();
    EXPECT_EQ(ks_check(a), 0);
    EXPECT_EQ(ks_check(b), 0);
    // The debug check answers 0 for a sound spline and 100 for a faulty one, whichever rule
    // failed; the rule itself shows up only in the text it prints.
    EXPECT_EQ(ks_check_debug(a, 0), 0);
    del(a);
    del(b);
}

TEST_F(SplineClass, MessageTable)
{
    ks_spline *a = open_cubic();
    // One function serves two number ranges: small numbers are check rules, and 500 plus a number
    // is a difference found by compare, printed without the 500, so 508 gives "8: ...". A number
    // outside both tables, here 40, gets a fallback text instead of an entry.
    EXPECT_STREQ(ks_message(a, 0), "No errors or differences detected in KS_SPLINE object.\n");
    EXPECT_STREQ(ks_message(a, 20), "20: knot with multiplicity > degree");
    EXPECT_STREQ(ks_message(a, 508), "8: Different knot values");
    EXPECT_STREQ(ks_message(a, 40), "No KS_SPLINE message for number 40.\n");
    EXPECT_STREQ(ks_get_class_record(KS_SPLINE_ID)->messages->check[0],
                 "0: 31 (number of valid KS_SPLINE ks_check() messages)");
    del(a);
}

// Malformed splines: each breaks one rule; the check answers its number.
struct Breakage {
    const char *what;
    int rule;
    // A plain function pointer, so the lambdas in the table can't capture; each one works just on
    // the spline it is handed.
    void (*apply)(ks_spline *);
};

// Each entry may change the record itself or the double behind noden->t, because those are the two
// things the test below puts back. An entry that alters another node, knot or point needs its own
// undo there. The rows follow the order of the rule numbers, and each must trip no earlier rule
// than its own.
const Breakage kBreakages[] = {
    {"null node0", 2, [](ks_spline *bs) { bs->node = bs->node0; bs->node0 = nullptr; }},
    {"null noden", 3, [](ks_spline *bs) { bs->noden = nullptr; }},
    {"dimension 0", 4, [](ks_spline *bs) { bs->dim = 0; }},
    {"degree 0", 5, [](ks_spline *bs) { bs->m = 0; }},
    {"no spans", 6, [](ks_spline *bs) { bs->n = 0; }},
    {"rat 2", 7, [](ks_spline *bs) { bs->rat = 2; }},
    {"form 3", 8, [](ks_spline *bs) { bs->form = 3; }},
    {"ctype 300", 9, [](ks_spline *bs) { bs->ctype = 300; }},
    {"degree too high for the chain", 10, [](ks_spline *bs) { bs->m = 5; }},
    {"noden misplaced", 14, [](ks_spline *bs) { bs->noden = bs->noden->prev; }},
    {"cursor outside", 17, [](ks_spline *bs) { bs->node = reinterpret_cast<ks_cnode *>(bs); }},
    {"reversed domain", 19, [](ks_spline *bs) { *bs->noden->t = -1.0; }},
    {"ctype 7", 30, [](ks_spline *bs) { bs->ctype = 7; }},
};

TEST_F(SplineClass, MalformedSplinesAnswerTheirRule)
{
    for (const Breakage &b : kBreakages) {
        ks_spline *bs = open_cubic();
        // This copies the record alone, not the nodes it points to. The end knot lives outside the
        // record, so the next line keeps it separately for the "reversed domain" entry.
        ks_spline saved = *bs;
        const double saved_end = *bs->noden->t;
        b.apply(bs);
        EXPECT_EQ(ks_check(bs), b.rule) << b.what;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ks_check_debug(bs, 0), 100) << b.what;
        const std::string printed = testing::internal::GetCapturedStdout();
        // ks_check_debug answers 100 for every entry, so the printed text is what shows that it
        // stopped at the same rule as ks_check.
        EXPECT_NE(printed.find(ks_message(bs, b.rule)), std::string::npos) << b.what << printed;
        // Put the record back; the check may have made a box meanwhile.
        ks_mmbox *box = bs->box;
        *bs = saved;
        // The saved record was taken before any check, so its box pointer is older than a box made
        // since. Without this line that box would have no owner left and would leak. The record
        // also has to be whole before the end knot is written back, as one entry sets noden to
        // null.
        bs->box = box;
        *bs->noden->t = saved_end;
        // Deleting comes after the repair because the spline is taken down through the pointers
        // that the entry may have broken.
        del(bs);
    }
}

TEST_F(SplineClass, MultiplicityAboveTheDegree)
{
    // Knot run of m + 1 equal pointers.
    ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1, 1, 2, 2},
                                {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}});
    ASSERT_NE(bs, nullptr);
    // The run of three knots at 1 is one longer than the degree 2 allows. make_spline still builds
    // such a spline, which leaves the complaint to the check.
    EXPECT_EQ(ks_check(bs), 20);
    del(bs);
    // A C2 cubic must be a cubic.
    ks_spline *q = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    // The data stay a sound quadratic; the type flag alone makes the spline break rule 29.
    q->ctype = KS_C2_CUBIC;
    EXPECT_EQ(ks_check(q), 29);
    del(q);
}

TEST_F(SplineClass, KnotsTooCloseFailAtTheToleranceToo)
{
    // Knots 0 and gap: the difference is exactly the gap.
    for (double gap : {0.5 * KS_tol_knot, KS_tol_knot}) {
        // The second gap equals the tolerance itself, so the pass over both values shows that the
        // rule fails on "less than or equal" and not just on "less than". The knots start at -1 to
        // put the pair away from the ends, and one of the pair is 0 so that no rounding enters the
        // difference.
        ks_spline *bs = make_spline(2, 2, {-1, -1, 0, gap, 1, 1},
                                    {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(ks_check(bs), 21) << gap;
        del(bs);
    }
    ks_spline *ok = make_spline(2, 2, {-1, -1, 0, 4 * KS_tol_knot, 1, 1},
                                {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    // This asserts only that the knot distance rule stays quiet at four times the tolerance, not
    // that the spline passes every other rule.
    EXPECT_NE(ks_check(ok), 21);
    del(ok);
}

TEST_F(SplineClass, NonPositiveWeights)
{
    ks_spline *bs = quarter_circle(1);
    // node0 carries the first point, so node0->next carries the middle one, and index 2 is its
    // weight in this planar spline.
    bs->node0->next->Pw[2] = 0.0;
    EXPECT_EQ(ks_check(bs), 23);
    del(bs);

    // Homogeneous storage: a zero weight at an interior full-multiplicity
    // knot fails rule 26 before 24 and 25 are looked at.
    ks_spline *h = make_spline(1, 2, {0, 0, 1, 1, 2, 2},
                               {{0, 1}, {1, 1}, {0, 0}, {1, 1}, {2, 1}}, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ks_check(h), 26);
    del(h);
}

TEST_F(SplineClass, CheckRunsRulesInTableOrder)
{
    // Both 26 and 24 would fail for an unclamped homogeneous spline with a
    // bad end weight; the table puts 26 first.
    ks_spline *bs = make_spline(1, 1, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 1}}, -1);
    ASSERT_NE(bs, nullptr);
    // The zero weight sits on the third point, which belongs to node0->next->next in h above; here
    // it is the first weight that is zero, and again the lower numbered rule 24 isn't the one
    // reported.
    EXPECT_EQ(ks_check(bs), 26);
    del(bs);
}

TEST_F(SplineClass, CompareAnswersTheFirstDifference)
{
    ks_spline *a = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    ks_spline *b = make_spline(2, 2, {5, 5, 5.5, 6, 6}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    // Both knot vectors have the steps 0, 0.5, 0.5, so a comparison of spacing alone would call
    // them equal. The values themselves have to be compared.
    EXPECT_EQ(ks_compare(a, b), 508) << "same spacing, shifted domain";
    ks_spline *c = static_cast<ks_spline *>(ks_copy(a));
    EXPECT_EQ(ks_compare(a, c), 0);
    // c is a copy, so changing one coordinate of it leaves a alone, and the points are then the
    // one thing that differs.
    c->node0->next->Pw[1] += 1e-3;
    EXPECT_EQ(ks_compare(a, c), 511);
    ks_spline *d = make_spline(2, 2, {0, 0, 0.5, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    // d has an extra knot and an extra point, hence three spans against two. It differs from a in
    // several ways and the answer is the first of them in compare's order, so moving a rule in
    // that order changes the numbers expected here.
    EXPECT_EQ(ks_compare(a, d), 505);
    ks_spline *e = make_spline(3, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    EXPECT_EQ(ks_compare(a, e), 501);
    for (ks_spline *s : {a, b, c, d, e})
        del(s);
}

TEST_F(SplineClass, CopyKeepsKnotSharingInItsOwnDoubles)
{
    ks_spline *a = open_cubic();
    // The box is made before the copy so that the copy has one to duplicate; the box expectations
    // at the end rest on it.
    ks_box(a);
    ks_spline *c = static_cast<ks_spline *>(ks_copy(a));
    ASSERT_NE(c, nullptr);
    // A copy belongs to no curve yet, so its next pointer closes a ring of one on itself, and its
    // cursor starts at node0 wherever the source's cursor stood.
    EXPECT_EQ(c->next, c);
    EXPECT_EQ(c->node, c->node0);
    EXPECT_EQ(ks_compare(a, c), 0);
    // Equal knot values behind different addresses: the copy has its own doubles, so changing or
    // deleting one spline can't reach the other.
    EXPECT_NE(c->node0->t, a->node0->t);
    EXPECT_EQ(spline_knots(c), spline_knots(a));
    // Sharing mirrors the source's.
    const ks_cnode *sa = a->node0->prev->prev, *sc = c->node0->prev->prev;
    // The walk starts at the first knot node, m - 1 = 2 before node0 for this cubic. For each
    // neighbouring pair it asks whether both nodes point to the same double, as the three nodes at
    // knot 0 may do, and wants the same answer in both chains.
    for (; sa && sc; sa = sa->next, sc = sc->next) {
        if (sa->prev) {
            EXPECT_EQ(sa->prev->t == sa->t, sc->prev->t == sc->t);
        }
    }
    ASSERT_NE(c->box, nullptr);
    // A shared box would be freed twice, once with each spline.
    EXPECT_NE(c->box, a->box);
    EXPECT_EQ(c->box->max[0], a->box->max[0]);
    del(a);
    del(c);
}

TEST_F(SplineClass, CopyRefusedAnyAllocationGivesNullAndKeepsNothing)
{
    // Every allocation of a copy, refused in turn: null each time, nothing
    // leaked, the source untouched; with no refusal the copy is whole.
    for (int which = 0; which < 3; ++which) {
        // The three rounds cover a plain spline with a box, a rat 1 spline without one and a rat
        // -1 spline with one, so the box allocation is among those refused in two of them.
        ks_spline *a = which == 0 ? open_cubic() : quarter_circle(which == 1 ? 1 : -1);
        if (which != 1)
            ks_box(a);
        const std::vector<double> knots = spline_knots(a);
        long needed = 0;
        {
            // A first copy with nothing refused counts how many allocations a copy takes. That
            // count bounds the loop below, so the loop follows along when the number of
            // allocations changes.
            const long before = mem.allocations();
            ks_ob *c = ks_copy(a);
            needed = mem.allocations() - before;
            ASSERT_NE(c, nullptr);
            ks_delete(&c);
        }
        // Guards against an empty loop: with a count of 0 the refusals below would pass without
        // testing anything.
        ASSERT_GT(needed, 2);
        for (long k = 0; k < needed; ++k) {
            // Counted after the source and its box exist, so any difference after the failed copy
            // is memory which the copy itself left behind.
            const long live = static_cast<long>(mem.live());
            mem.fail_once(k);
            ks_ob *c = ks_copy(a);
            // Exactly one refusal proves that allocation k was reached and that the copy did ask
            // for it; without this a null could come from elsewhere.
            EXPECT_EQ(mem.refusals(), 1) << which << " " << k;
            EXPECT_EQ(c, nullptr) << which << ": allocation " << k << " refused";
            if (c)
                ks_delete(&c);
            // The copy has to give back whatever it had built before the refused allocation,
            // whether that was the first or the last.
            EXPECT_EQ(static_cast<long>(mem.live()), live) << which << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0);
            EXPECT_EQ(spline_knots(a), knots);
        }
        // Refusals are switched off before the source is deleted and the next round builds its
        // spline, since a leftover refusal would hit the setup instead of the copy.
        mem.fail_from(-1);
        del(a);
    }
}

TEST_F(SplineClass, ProjectiveTransformWithoutRoomForWeightsChangesNothing)
{
    // A projective map makes a plain spline rational; when the weights
    // cannot be had the spline stays as it was and the map answers -1.
    double r0[3] = {1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0.1, 0.2, 1};
    // The matrix goes in as an array of row pointers. The last row gives the new weight, 0.1x +
    // 0.2y + 1, so the points get the weights 1, 1.5 and 1.2, all positive.
    double *M[3] = {r0, r1, r2};
    // The number of allocations isn't counted beforehand here: k grows until a map runs through
    // without a refusal, and that round checks success and ends the loop. 32 is just an upper
    // bound.
    for (long k = 0; k < 32; ++k) {
        ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 2}, {2, 0}});
        const auto points = control_points(bs);
        // Set after the spline and the snapshot of its points are made, so that k counts
        // allocations of the map alone.
        mem.fail_once(k);
        const int r = ks_transform(bs, M);
        // Read before the next line switches the refusals off.
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(bs->rat, 0);
            del(bs);
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(bs->rat, 0) << k;
        // Exact comparison on purpose: the points must not have been multiplied or moved before
        // the weights were secured, since a partial map could not be told from a finished one.
        EXPECT_EQ(control_points(bs), points) << k;
        del(bs);
    }
}

TEST_F(SplineClass, ObjectFileRoundTrip)
{
    for (int which = 0; which < 3; ++which) {
        ks_spline *a = which == 0 ? open_cubic() : quarter_circle(which == 1 ? 1 : -1);
        if (which == 0)
            ks_box(a);
        // -2 means that no form has been computed yet. Writing a spline therefore changes it,
        // which matters to a caller who compares a spline before and after it is saved.
        EXPECT_EQ(a->form, -2);
        ks_databuffer *buf = ks_write_buffer(a);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(a->form, 0) << "writing computes and stores the form";
        ks_ob *back = ks_read_buffer(buf);
        ASSERT_NE(back, nullptr);
        // A box is optional in the record. Just the first round makes one, so this covers both a
        // record with a box and records without.
        EXPECT_EQ(static_cast<ks_spline *>(back)->box != nullptr, a->box != nullptr);
        EXPECT_EQ(static_cast<ks_spline *>(back)->form, 0);
        EXPECT_EQ(ks_check(back), 0);
        EXPECT_EQ(ks_compare(a, back), 0);
        ks_db_databuffer(&buf);
        ks_delete(&back);
        del(a);
    }
}

// The bytes begin with the class name, not with the fields, so an offset into the body has to add
// the header length. They are copied out because the buffer is freed here. Like any write, this
// also stores the form in bs.
std::vector<unsigned char> body_bytes(ks_spline *bs)
{
    ks_databuffer *buf = ks_write_buffer(bs);
    std::vector<unsigned char> out(buf->data, buf->data + buf->length);
    ks_db_databuffer(&buf);
    return out;
}

TEST_F(SplineClass, HostileBodiesFailCleanly)
{
    ks_spline *a = open_cubic();
    const std::vector<unsigned char> whole = body_bytes(a);
    del(a);
    // Nine letters and the terminating zero. Each of the six fields that follow is a 4-byte
    // integer, so the field with index 3, the degree, starts at byte 10 + 12 = 22.
    const size_t header = 10; // "KS_SPLINE\0"
    // dim, form, ctype, m, n, rat
    struct Field {
        int index, value;
    };
    for (Field f : {Field{0, 0}, Field{0, 1 << 30}, Field{1, 5}, Field{3, 0}, Field{3, 1 << 30},
                    Field{4, 0}, Field{4, 0x7fffffff}, Field{5, 3}}) {
        // Every pass patches a fresh copy, so exactly one field is wrong at a time. The huge
        // values are there because sizes computed from the dimension, degree or span count could
        // overflow or ask for enormous storage; the reader has to reject the number before it uses
        // it.
        std::vector<unsigned char> b = whole;
        set_int(b, header + 4 * f.index, f.value);
        ks_databuffer d{static_cast<int>(b.size()), b.data()};
        EXPECT_EQ(ks_read_buffer(&d), nullptr) << f.index << " " << f.value;
    }
    // A run longer than the degree.
    std::vector<unsigned char> b = whole;
    // Byte 24 after the header is just past the six fields, where the multiplicity of the first
    // knot run is stored. A run of 4 is more than the degree 3 permits.
    set_int(b, header + 24, 4);
    ks_databuffer d{static_cast<int>(b.size()), b.data()};
    EXPECT_EQ(ks_read_buffer(&d), nullptr);
    // Every truncation fails.
    for (size_t n = 1; n < whole.size(); ++n) {
        // The cut is a separate vector of exactly n bytes, so a read past its end leaves the
        // allocation instead of quietly finding the rest of the record.
        std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        ks_databuffer c{static_cast<int>(n), cut.data()};
        ks_ob *ob = ks_read_buffer(&c);
        EXPECT_EQ(ob, nullptr) << n;
        ks_delete(&ob);
    }
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> r = whole;
        // Up to three bytes change, all behind the header: the class name stays intact and the
        // damage reaches the spline reader instead of being turned away at the name.
        for (int i = 0; i < 3; ++i)
            r[header + rng() % (r.size() - header)] = static_cast<unsigned char>(rng());
        ks_databuffer rd{static_cast<int>(r.size()), r.data()};
        ks_ob *ob = ks_read_buffer(&rd);
        if (ob) {
            // The answer is ignored because a damaged record may still be readable and then break
            // a rule or none. What counts is that reading, checking and deleting all come to an
            // end on such data.
            ks_check(ob);
            ks_delete(&ob);
        }
    }
}

// ------------------------------------------- writer and reader in agreement

// A clamped one-span spline of degree m in dim coordinates over [t0, t1],
// every coordinate of point k being k * scale, with weights w (rat != 0).
ks_spline *one_span(int dim, int m, double t0, double t1, double scale = 1.0, int rat = 0,
                    double w = 1.0)
{
    // m copies of each end make 2m knots, which fits m + 1 points: (m + 1) + (m - 1) = 2m.
    std::vector<double> knots(static_cast<size_t>(m), t0);
    knots.insert(knots.end(), static_cast<size_t>(m), t1);
    Points pts;
    for (int k = 0; k <= m; ++k) {
        std::vector<double> P(static_cast<size_t>(dim), k * scale);
        // The first coordinate doesn't follow scale, so a NaN or infinite scale needs at least two
        // dimensions to have any effect. With an infinite scale, point 0 gets 0 * inf = NaN and
        // the later points get infinity.
        P[0] = k; // distinct points even for scale 0
        if (rat)
            P.push_back(w);
        pts.push_back(P);
    }
    return make_spline(dim, m, knots, pts, rat);
}

// The record the writer would make of one_span(dim, m, t0, t1, scale), as
// bytes: header, the two runs, the points, no box.
std::vector<unsigned char> one_span_record(int dim, int m, double t0, double t1,
                                           double scale = 1.0)
{
    FileBytes f;
    // After the name come dim, form 0, ctype 0, degree, one span and rat 0, then each run as
    // multiplicity and value. This layout has to be kept in step with the writer; it is spelled
    // out by hand so that the reader can be tried on records which the writer refuses to make.
    f.name("KS_SPLINE").i(dim).i(0).i(0).i(m).i(1).i(0).i(m).d(t0).i(m).d(t1);
    for (int k = 0; k <= m; ++k) {
        f.d(k);
        for (int e = 1; e < dim; ++e)
            f.d(k * scale);
    }
    // The closing 0 says that no box follows.
    f.i(0);
    return f.b;
}

// What the reader refuses, the writer refuses too, before writing a single
// byte; what the reader takes, the writer writes and it reads back equal.
TEST_F(SplineClass, WriterAndReaderRefuseTheSameSplines)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char *what;
        int dim, m;
        double t0, t1, scale;
        bool readable;
    };
    // The limits are tested on both sides, the last allowed value and the next one. The 1e200 row
    // is readable: the numbers are finite, although their squares, near 1e400, overflow a double.
    // A test for finite data must look at the numbers and not at a length computed from them.
    const Case cases[] = {
        {"degree 64", 1, KS_BS_MAX_DEGREE, 0, 1, 1, true},
        {"degree 65", 1, KS_BS_MAX_DEGREE + 1, 0, 1, 1, false},
        {"dimension 64", KS_BS_MAX_DIM, 2, 0, 1, 1, true},
        {"dimension 65", KS_BS_MAX_DIM + 1, 2, 0, 1, 1, false},
        {"NaN end knot", 2, 2, 0, nan, 1, false},
        {"domain -Inf to +Inf", 2, 2, -inf, inf, 1, false},
        {"NaN coordinates", 2, 2, 0, 1, nan, false},
        {"infinite coordinates", 2, 2, 0, 1, inf, false},
        {"coordinates near 1e200", 2, 2, 0, 1, 1e200, true},
    };
    for (const Case &c : cases) {
        ks_spline *bs = one_span(c.dim, c.m, c.t0, c.t1, c.scale);
        ASSERT_NE(bs, nullptr) << c.what;
        MemoryStream written;
        EXPECT_EQ(ks_write(bs, written.stream()), c.readable ? 0 : -1) << c.what;
        if (!c.readable) {
            // An early partial write would leave a broken record in a file that may already hold
            // other objects, so the writer has to look at everything before its first byte.
            EXPECT_TRUE(written.bytes().empty()) << c.what << ": nothing is written";
            EXPECT_EQ(ks_write_buffer(bs), nullptr) << c.what;
        } else {
            ks_ob *back = ks_read(written.stream());
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(ks_compare(bs, back), 0) << c.what;
            ks_delete(&back);
        }
        // The same spline as hand-made bytes puts the question to the reader on its own, also in
        // the rows where the writer produced nothing to read.
        MemoryStream hand(one_span_record(c.dim, c.m, c.t0, c.t1, c.scale));
        ks_ob *read = ks_read(hand.stream());
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        ks_delete(&read);
        del(bs);
    }
}

TEST_F(SplineClass, WriterRefusesNonFiniteWeightsInteriorKnotsAndBoxes)
{
    struct Spoil {
        const char *what;
        std::function<ks_spline *()> make;
    };
    const std::vector<Spoil> spoils = {
        {"NaN interior knot",
         [] {
             // The value is spoiled after building, so make_spline sees sound data and the writer
             // is the first to meet the NaN.
             ks_spline *bs = open_cubic();
             *node_at(bs, 1)->t = std::nan("");
             return bs;
         }},
        {"infinite weight",
         [] {
             ks_spline *bs = quarter_circle(1);
             bs->node0->next->Pw[2] = INFINITY;
             return bs;
         }},
        {"NaN homogeneous weight",
         [] {
             ks_spline *bs = quarter_circle(-1);
             bs->node0->next->Pw[2] = std::nan("");
             return bs;
         }},
        {"box with an infinite corner",
         [] {
             ks_spline *bs = open_cubic();
             // The spline itself stays sound here; the refusal can come only from the box, which
             // the writer stores along with it.
             ks_box(bs)->max[1] = INFINITY;
             return bs;
         }},
    };
    for (const Spoil &sp : spoils) {
        ks_spline *bs = sp.make();
        MemoryStream ms;
        EXPECT_EQ(ks_write(bs, ms.stream()), -1) << sp.what;
        EXPECT_TRUE(ms.bytes().empty()) << sp.what;
        del(bs);
    }
    // A sound body whose weight or box corner is made non-finite is refused
    // by the reader.
    ks_spline *a = quarter_circle(1);
    // With a box present, the last eight bytes of the record are a box coordinate, which the
    // second offset below relies on.
    ks_box(a);
    std::vector<unsigned char> whole = body_bytes(a);
    del(a);
    // The name and six integers take 34 bytes, each run 4 + 8 = 12, and each point three doubles,
    // 24. The first offset is 34 + 24 + 24 + 16 = 98: past the first point and past two
    // coordinates of the second, at the middle weight.
    const size_t header = 10 + 24, runs = 2 * 12, point = 24;
    for (size_t at : {header + runs + point + 16, whole.size() - 8}) {
        std::vector<unsigned char> b = whole;
        for (int i = 0; i < 8; ++i)
            b[at + i] = 0;
        ks_databuffer d{static_cast<int>(b.size()), b.data()};
        ks_ob *zero = ks_read_buffer(&d);
        // The control case: with zeros at the same place the record is still read, so the later
        // refusals come from the value and not from a damaged layout. It also shows that the
        // reader accepts a weight of zero and leaves judging it to the check.
        EXPECT_NE(zero, nullptr) << at << ": zero is a finite number";
        ks_delete(&zero);
        // Doubles are stored with the most significant byte first, so two bytes on top of six
        // zeros are enough: 7F F0 is infinity and 7F F8 a NaN.
        b[at] = 0x7F;
        b[at + 1] = 0xF0; // +Inf
        d.data = b.data();
        EXPECT_EQ(ks_read_buffer(&d), nullptr) << at;
        b[at + 1] = 0xF8; // NaN
        EXPECT_EQ(ks_read_buffer(&d), nullptr) << at;
    }
}

// Knots, coordinates and weights that are not finite fail the check under
// the knot, control-point and weight rules, also with messages.
TEST_F(SplineClass, NonFiniteDataFailTheCheck)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char *what;
        int rule;
        std::function<ks_spline *()> make;
    };
    // A NaN makes each ordered comparison false, so a rule written as "fail if the gap is too
    // small" would let it pass; these rows hold the rules to catching it. The lambdas capture nan
    // and inf by reference and must not outlive this test.
    const std::vector<Case> cases = {
        {"NaN interior knot", 21,
         [&] { return make_spline(2, 1, {0, nan, 2}, {{0, 0}, {1, 0}, {0, 1}}); }},
        {"NaN end knot", 21,
         [&] { return make_spline(2, 1, {0, 1, nan}, {{0, 0}, {1, 0}, {0, 1}}); }},
        {"domain -Inf to +Inf", 21,
         [&] { return make_spline(2, 1, {-inf, 0, inf}, {{0, 0}, {1, 0}, {0, 1}}); }},
        {"infinite knot beyond the domain", 21,
         [&] { return make_spline(2, 2, {0, 0, 1, inf}, {{0, 0}, {1, 0}, {0, 1}}); }},
        {"NaN coordinate", 22,
         [&] { return make_spline(2, 1, {0, 1, 2}, {{0, 0}, {nan, 0}, {1, 1}}); }},
        {"infinite coordinate", 22,
         [&] { return make_spline(2, 1, {0, 1, 2}, {{0, 0}, {inf, 0}, {1, 1}}); }},
        {"NaN last coordinate", 22,
         [&] { return make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {nan, 1}}); }},
        {"infinite weight", 23,
         [&] { return make_spline(2, 1, {0, 1}, {{0, 0, 1}, {1, 0, inf}}, 1); }},
        {"NaN homogeneous weight", 23,
         [&] { return make_spline(2, 1, {0, 1}, {{0, 0, 1}, {1, 0, nan}}, -1); }},
        {"infinite homogeneous weight", 23,
         [&] { return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0, 1}, {1, 1, -inf}, {2, 0, 1}}, -1); }},
    };
    for (const Case &c : cases) {
        ks_spline *bs = c.make();
        ASSERT_NE(bs, nullptr) << c.what;
        EXPECT_EQ(ks_check(bs), c.rule) << c.what;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ks_check_debug(bs, 0), 100) << c.what;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(ks_message(bs, c.rule)), std::string::npos) << c.what << printed;
        del(bs);
    }
}

// The form that writing computes and stores must not turn a spline that
// passes the check into one that fails it: the check accepts the form the
// kernel computes for the spline, and the spline reads back sound.
TEST_F(SplineClass, CheckAgreesBeforeAndAfterWritingComputesTheForm)
{
    struct Case {
        const char *what;
        int form; // what writing stores
        std::function<ks_spline *()> make;
    };
    // The rows at 1e200 repeat shapes whose squared lengths overflow, so a closure test built on
    // plain squares would go wrong. In the row with the relative gap the ends are about 1e185
    // apart, tiny against the curve but not zero, and the form expected is open.
    const std::vector<Case> cases = {
        {"quadratic Bezier whose ends meet", 0,
         [] { return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {0, 0}}); }},
        {"the same at 1e200", 0,
         [] { return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1e200, 1e200}, {0, 0}}); }},
        // Box diagonal about 0.045: the distance tolerance scales to 4.5e-8,
        // so a gap of 5e-7 between the ends is open, though below
        // KS_tol_dist.
        {"small loop with a gap below the distance tolerance", 0,
         [] {
             return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                                {{0, 0}, {0.02, 0.02}, {-0.02, 0.02}, {5e-7, 0}});
         }},
        {"closed cubic at 1e200", 1,
         [] {
             return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                                {{0, 0}, {2e200, 2e200}, {-2e200, 2e200}, {0, 0}});
         }},
        {"open cubic at 1e200 with a relative gap of 1e-15", 0,
         [] {
             return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                                {{1e200, 0}, {2e200, 2e200}, {-2e200, 2e200},
                                 {1e200 * (1 + 1e-15), 0}});
         }},
        {"closed polygon at 1e200", 2,
         [] {
             return make_spline(2, 1, {0, 1, 2, 3}, {{0, 0}, {1e200, 0}, {1e200, 1e200}, {0, 0}});
         }},
    };
    for (const Case &c : cases) {
        ks_spline *bs = c.make();
        ASSERT_NE(bs, nullptr) << c.what;
        // With -2 the first check has no form to judge, so a disagreement about the form could
        // show only after the write below has stored one.
        ASSERT_EQ(bs->form, -2);
        EXPECT_EQ(ks_check(bs), 0) << c.what << ": before";
        MemoryStream ms;
        ASSERT_EQ(ks_write(bs, ms.stream()), 0) << c.what;
        EXPECT_EQ(bs->form, c.form) << c.what;
        EXPECT_EQ(ks_check(bs), 0) << c.what << ": after writing stored the form";
        testing::internal::CaptureStdout();
        EXPECT_EQ(ks_check_debug(bs, 0), 0) << c.what;
        // The text isn't needed, but the capture must be ended, because GoogleTest permits one
        // stdout capture at a time and the next pass starts another.
        testing::internal::GetCapturedStdout();
        ks_ob *back = ks_read(ms.stream());
        ASSERT_NE(back, nullptr) << c.what;
        EXPECT_EQ(ks_check(back), 0) << c.what << ": read back";
        EXPECT_EQ(ks_compare(bs, back), 0) << c.what;
        ks_delete(&back);
        del(bs);
    }
    // A form that the kernel would not compute still fails.
    ks_spline *q = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
    // The ends (0, 0) and (2, 0) lie far apart, so closed is wrong at any tolerance.
    q->form = 1;
    EXPECT_EQ(ks_check(q), 27);
    del(q);
}

std::string printed_with_masked_pointers(ks_ob *ob, int level)
{
    PrintCapture out;
    ks_print(ob, level);
    // Addresses change from run to run, and a null pointer prints as (nil) with some C libraries,
    // so both are replaced by one word before the text is compared.
    return std::regex_replace(out.text(), std::regex("0x[0-9a-f]+|\\(nil\\)"), "PTR");
}

TEST_F(SplineClass, Print)
{
    ks_spline *a = open_cubic();
    EXPECT_EQ(printed_with_masked_pointers(a, 1),
              "CLASS: KS_SPLINE\n"
              "dimension: 3\n"
              "degree 3  spans 4\n"
              "->rat 0 (not rational)\n"
              "B-spline type: 0 (nothing special)\n"
              "->form -2  (invalid)\n"
              "->prev PTR  ->next PTR\n");
    const std::string two = printed_with_masked_pointers(a, 2);
    // Level 2 adds the knots as runs and the two end points; the five points counted in between
    // are the seven of this spline less those two. Level 3 lists the points one by one, numbered
    // from 0.
    EXPECT_NE(two.find("knot vector (multiplicity) value\n(3) 0  (1) 1  (2) 2  (3) 3\n"),
              std::string::npos)
        << two;
    EXPECT_NE(two.find("\nControl points: { 0, 0, 0 }, ... ( 5 control points ) ..., { 6, 1, 1 }\n"),
              std::string::npos)
        << two;
    const std::string three = printed_with_masked_pointers(a, 3);
    EXPECT_NE(three.find("  6: { 6, 1, 1 }\n"), std::string::npos) << three;
    del(a);
}

TEST_F(SplineClass, Boxes)
{
    ks_spline *a = open_cubic();
    ks_mmbox *box = ks_box(a);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->min[0], 0.0);
    EXPECT_EQ(box->max[0], 6.0);
    EXPECT_EQ(box->max[1], 3.0);
    // The box bounds the control points, not the curve itself: 2 comes from the point {5, 0, 2},
    // which the curve never reaches because its other points lie at 1 or below.
    EXPECT_EQ(box->max[2], 2.0);
    double mn[3], mx[3];
    EXPECT_EQ(ks_box_get(a, mn, mx), 0);
    EXPECT_EQ(mx[1], 3.0);
    // Dropping the box keeps the record and marks it by min > max in the first coordinate. Code
    // that reads a->box directly has to test for this mark; ks_box fills a stale box again.
    EXPECT_EQ(ks_boxdel(a), 0);
    EXPECT_GT(a->box->min[0], a->box->max[0]) << "stale";
    EXPECT_EQ(ks_box(a)->max[0], 6.0) << "refilled";

    // For this type ks_box has no answer. The box is marked stale by hand first, since a box still
    // valid from before could simply be handed back. The second call checks that the failed one
    // didn't leave something behind that looks like a valid box.
    a->ctype = KS_POWER;
    a->box->min[0] = 1;
    a->box->max[0] = -1;
    EXPECT_EQ(ks_box(a), nullptr);
    EXPECT_EQ(ks_box(a), nullptr) << "asking again still answers null";
    // The type is put back before deletion so that the spline is taken down as the ordinary
    // B-spline it is.
    a->ctype = 0;
    del(a);

    // Homogeneous points are boxed in Euclidean coordinates.
    ks_spline *c = quarter_circle(-1);
    ks_mmbox *cb = ks_box(c);
    ASSERT_NE(cb, nullptr);
    // The stored middle point is (w, w, w) with w about 0.707; divided by its weight it is (1, 1).
    // Boxing the stored numbers would also give 1 from the end points, but the division is what
    // makes the corner point count correctly.
    EXPECT_NEAR(cb->max[0], 1.0, 1e-15);
    EXPECT_NEAR(cb->max[1], 1.0, 1e-15);
    del(c);
}

TEST_F(SplineClass, RationalBezierBoxSplitsAtSignChanges)
{
    // Weights 1, -1, 1: the polygon crosses infinity, the end weights agree.
    double p0[] = {0, 0, 1}, p1[] = {-1, -2, -1}, p2[] = {2, 0, 1};
    // The denominator is (1-s)^2 - 2s(1-s) + s^2 = (1-2s)^2, which is zero at s = 0.5, so no
    // finite box exists although both end weights are 1.
    double *W[] = {p0, p1, p2};
    double mn[2], mx[2];
    EXPECT_NE(ks_box_rat_Bez(2, 2, W, mn, mx), 0) << "the curve runs through infinity";
    EXPECT_GT(mn[0], mx[0]) << "the box is left empty";
    double q0[] = {0, 0, 1}, q1[] = {1, 1, 2}, q2[] = {2, 0, 1};
    double *Q[] = {q0, q1, q2};
    EXPECT_EQ(ks_box_rat_Bez(2, 2, Q, mn, mx), 0);
    EXPECT_EQ(mn[0], 0.0);
    EXPECT_EQ(mx[0], 2.0);
    // The middle point is (1, 1) with weight 2, that is (0.5, 0.5) after division, which gives the
    // largest y.
    EXPECT_EQ(mx[1], 0.5);
    double e0[] = {0, 0, 1}, e2[] = {2, 0, -1};
    double *E[] = {e0, q1, e2};
    // Weights of opposite sign at the ends force the denominator through zero somewhere between,
    // so this is refused from the end weights.
    EXPECT_EQ(ks_box_rat_Bez(2, 2, E, mn, mx), -1) << "end weights of opposite sign";
}

TEST_F(SplineClass, MapsMoveControlPointsAndBox)
{
    ks_spline *a = open_cubic();
    ks_box(a);
    const double V[3] = {1, 0, 0};
    EXPECT_EQ(ks_translate(a, V), 0);
    EXPECT_EQ(a->node0->Pw[0], 1.0);
    // The x range 0 to 6 becomes 1 to 7, then 2 to 14 under the scaling by 2 about the origin.
    // Translation and scaling update the box in place, whereas the mirror marks it stale and
    // leaves the work to the next ks_box.
    EXPECT_EQ(a->box->max[0], 7.0) << "the box moves along";
    const double P[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(a, P, 2.0), 0);
    EXPECT_EQ(a->box->max[0], 14.0);
    const double N[3] = {1, 0, 0};
    EXPECT_EQ(ks_mirror(a, P, N), 0);
    EXPECT_EQ(a->node0->Pw[0], -2.0);
    EXPECT_GT(a->box->min[0], a->box->max[0]) << "mirror marks the box stale";
    del(a);

    // A homogeneous circle translated stays on the moved circle.
    ks_spline *c = quarter_circle(-1);
    // With stored coordinates already multiplied by the weight, a translation has to add the
    // weight times D to each point. Adding D itself would bend the arc, and the distance from (3,
    // 4) would no longer be 1.
    const double D[2] = {3, 4};
    EXPECT_EQ(ks_translate(c, D), 0);
    for (double t : {0.0, 0.3, 0.77, 1.0}) {
        double X[2];
        ASSERT_GE(ks_eval1_0(t, c, X), 0);
        EXPECT_NEAR(std::hypot(X[0] - 3, X[1] - 4), 1.0, 1e-14);
    }
    del(c);
}

TEST_F(SplineClass, ProjectiveTransformMakesTheSplineRational)
{
    ks_spline *a = make_spline(2, 1, {0, 1}, {{1, 0}, {2, 0}});
    // The last row gives the weight x + 1. The point (1, 0) gets weight 2 and lands at 1/2, the
    // point (2, 0) gets weight 3 and lands at 2/3.
    double r0[] = {1, 0, 0}, r1[] = {0, 1, 0}, r2[] = {1, 0, 1};
    double *M[] = {r0, r1, r2};
    EXPECT_EQ(ks_transform(a, M), 0);
    EXPECT_EQ(a->rat, 1) << "weights stayed positive: back to coordinates plus weight";
    double X[2];
    ASSERT_GE(ks_eval1_0(0.0, a, X), 0);
    EXPECT_DOUBLE_EQ(X[0], 0.5);
    ASSERT_GE(ks_eval1_0(1.0, a, X), 0);
    EXPECT_DOUBLE_EQ(X[0], 2.0 / 3.0);
    del(a);

    ks_spline *b = make_spline(2, 1, {0, 1}, {{1, 0}, {2, 0}});
    double z[] = {0, 0, 0};
    double *Z[] = {r0, r1, z};
    // Such a row would give every point the weight 0. The map has to notice this before it touches
    // the points, as the next line checks.
    EXPECT_EQ(ks_transform(b, Z), -1) << "a zero homogeneous row";
    EXPECT_EQ(b->node0->Pw[0], 1.0);
    del(b);
}

TEST_F(SplineClass, DomainAndSpans)
{
    ks_spline *a = make_spline(1, 3, {0, 0, 0, 1, 1, 2, 3, 3, 3},
                               {{0}, {1}, {2}, {3}, {4}, {5}, {6}});
    ASSERT_NE(a, nullptr);
    double dom[2];
    EXPECT_EQ(ks_domain(a, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 3.0);
    // n is 4 here, but the double knot at 1 makes one span empty, and the count leaves it out. The
    // span vector holds one value more than there are spans: 0, 1, 2, 3.
    EXPECT_EQ(ks_span_count(a), 3);
    double breaks[8];
    EXPECT_EQ(ks_span_vector(a, breaks), 4);
    EXPECT_EQ(breaks[1], 1.0);
    EXPECT_EQ(breaks[2], 2.0);
    // For this type the domain is [0, 1] whatever the knots say, so code that needs the domain
    // should ask ks_domain and not read node0 and noden.
    a->ctype = KS_BEZIER01;
    EXPECT_EQ(ks_domain(a, dom), 0);
    EXPECT_EQ(dom[1], 1.0);
    a->ctype = 0;
    del(a);

    // n = 3 with knots 0, 1 (double), 2 from node0: 0, 1, 2 and two spans.
    ks_spline *b = make_spline(1, 2, {0, 0, 1, 1, 2, 2}, {{0}, {1}, {2}, {3}, {4}});
    EXPECT_EQ(b->n, 3);
    EXPECT_EQ(ks_span_vector(b, breaks), 3);
    EXPECT_EQ(breaks[2], 2.0);
    EXPECT_EQ(ks_span_count(b), 2);
    del(b);
}

TEST_F(SplineClass, SpecialForms)
{
    const double c45 = std::cos(M_PI / 4);
    struct Case {
        double w1;
        int type;
    };
    // With end weights of 1, the middle weight decides the conic: below 1 an ellipse, at 1 a
    // parabola, above 1 a hyperbola. All three share the same three points.
    for (Case c : {Case{c45, KS_ELLIPSE}, Case{1.0, KS_PARABOLA}, Case{2.0, KS_HYPERBOLA}}) {
        ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, c.w1}, {0, 1, 1}}, 1);
        EXPECT_EQ(ks_set_type_bs(bs), c.type) << c.w1;
        EXPECT_EQ(bs->ctype, c.type);
        del(bs);
    }
    ks_spline *line = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}});
    EXPECT_EQ(ks_set_type_bs(line), KS_LINE);
    del(line);
    EXPECT_EQ(ks_set_type_bs(nullptr), 0);
}

TEST_F(SplineClass, Forms)
{
    // A quadratic Bezier whose ends coincide is open whatever its form says.
    ks_spline *q = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {0, 0}});
    q->form = 1;
    // The curve is 2s(1-s) times (1, 1): it runs out to (0.5, 0.5) and returns on the same line,
    // so meeting ends don't make a closed loop.
    ks_set_form_bs(q);
    EXPECT_EQ(q->form, 0);
    del(q);

    // A clamped closed cubic is closed; a tiny one is open.
    ks_spline *c = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                               {{0, 0}, {2, 0}, {2, 2}, {-2, 2}, {0, 0}});
    EXPECT_EQ(ks_get_form_bs(c), 1);
    EXPECT_EQ(ks_q_bsp(c, KS_tol_knot, KS_tol_dist), 1);
    del(c);
    ks_spline *tiny = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                                  {{0, 0}, {2e-7, 0}, {2e-7, 2e-7}, {-2e-7, 2e-7}, {0, 0}});
    EXPECT_EQ(ks_get_form_bs(tiny), 0);
    del(tiny);

    // A uniform periodic cubic with wrapped control points.
    ks_spline *p = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                               {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}});
    // The last three points repeat the first three, as many as the degree, and the knots are
    // evenly spaced, so the curve joins itself smoothly across the ends of its domain [0, 4].
    EXPECT_EQ(ks_q_bsp(p, KS_tol_knot, KS_tol_dist), 2);
    EXPECT_EQ(ks_get_form_bs(p), 2);
    del(p);

    ks_spline *open = open_cubic();
    EXPECT_EQ(ks_get_form_bs(open), 0);
    // This setter stores the value without looking at the geometry, so a wrong value stays until
    // the check or a new computation meets it.
    ks_set_form_bs_value(open, 1);
    EXPECT_EQ(open->form, 1);
    EXPECT_EQ(ks_check(open), 27) << "a form that disagrees with the geometry";
    ks_set_form_bs_invalid(open);
    EXPECT_EQ(open->form, -2);
    del(open);
}

TEST_F(SplineClass, DegreeOneFormAllowanceOnlyInThePlainCheck)
{
    // A closed polygon (degree 1) whose form claims periodic data.
    ks_spline *bs = make_spline(2, 1, {0, 1, 2, 3}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    ASSERT_EQ(ks_q_bsp(bs, KS_tol_knot, KS_tol_dist), 2);
    bs->form = 1;
    // The computed form is 2 and the stored one is 1. The plain check lets this pair through for
    // degree 1, while the debug check reports rule 27, so the two can disagree on the same spline.
    EXPECT_EQ(ks_check(bs), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(bs, 0), 100);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("27: an incorrect ->form flag"),
              std::string::npos);
    del(bs);
}

TEST_F(SplineClass, EndPointsOfUnclampedAndHomogeneousSplines)
{
    ks_spline *c = quarter_circle(-1);
    double P[2];
    ks_set_pt_soe_bs(c, 0, P);
    EXPECT_DOUBLE_EQ(P[0], 1.0);
    ks_set_pt_soe_bs(c, 1, P);
    EXPECT_DOUBLE_EQ(P[1], 1.0);
    del(c);
    // Unclamped uniform quadratic: its ends are not control points.
    ks_spline *u = make_spline(1, 2, {0, 1, 2, 3}, {{0}, {2}, {4}});
    // The domain is [1, 2]. At a uniform knot a quadratic is the mean of two neighbouring points:
    // (0 + 2) / 2 = 1 at the start and (2 + 4) / 2 = 3 at the end.
    ks_set_pt_soe_bs(u, 0, P);
    EXPECT_DOUBLE_EQ(P[0], 1.0);
    ks_set_pt_soe_bs(u, 1, P);
    EXPECT_DOUBLE_EQ(P[0], 3.0);
    del(u);
}

TEST_F(SplineClass, NodeByNodeFilling)
{
    ks_spline *bs = ks_bld_bs(2, nullptr, nullptr, 0, 2, 2, 0, -2);
    double P0[] = {0, 0}, P1[] = {1, 1}, P2[] = {2, 0}, P3[] = {3, 1};
    double t1 = 1.0, t2 = 2.0;
    // The calls must come in this order: the first sets the start knot and point, and each later
    // one appends a node. A null knot pointer for the last point repeats the knot before it, which
    // gives the double 2 at the end.
    ks_set_cnode_1(bs, 0.0, P0, 1.0);
    ks_set_cnode_2(bs, &t1, P1, 1.0);
    ks_set_cnode_2(bs, &t2, P2, 1.0);
    ks_set_cnode_2(bs, nullptr, P3, 1.0);
    EXPECT_EQ(spline_knots(bs), (std::vector<double>{0, 0, 1, 2, 2}));
    EXPECT_EQ(ks_check(bs), 0);
    del(bs);
}

} // namespace

namespace {

// The display hook is a plain function without a context argument, so the spans have to reach the
// test through a global. It has to be cleared before each ks_display call or the counts add up.
std::vector<std::vector<double>> g_spans;
int collect_span(int count, double *points)
{
    // Each point arrives as four doubles, x, y, z and weight, and is copied so that the test can
    // look at it after ks_display has returned.
    g_spans.emplace_back(points, points + 4 * count);
    return 0;
}

// A point of a homogeneous Bezier polygon at s in [0, 1] by de Casteljau.
std::vector<double> bezier_at(std::vector<double> pts, double s)
{
    // pts is taken by value because it serves as the work array. Each level overwrites entry i
    // from entries i and i + 1, which is sound going upward, as i + 1 still holds the previous
    // level. After n - 1 levels the first four numbers are the point, to be divided by a weight
    // that must not be zero.
    const size_t n = pts.size() / 4;
    for (size_t level = 1; level < n; ++level)
        for (size_t i = 0; i + level < n; ++i)
            for (int c = 0; c < 4; ++c)
                pts[4 * i + c] = (1 - s) * pts[4 * i + c] + s * pts[4 * (i + 1) + c];
    return {pts[0] / pts[3], pts[1] / pts[3], pts[2] / pts[3]};
}

TEST(SplineDisplay, SpansArriveAsBezierPolygonsOfTheSameCurve)
{
    // The hook is state shared by the whole program, so it is kept and put back at the end;
    // otherwise later tests would still call collect_span.
    ks_display_bez_fn saved = ks_display_bez_set(collect_span);
    for (int rat : {0, 1, -1}) {
        g_spans.clear();
        ks_spline *bs;
        if (rat == 0) {
            bs = open_cubic();
        } else {
            // The same knots as the plain cubic, but with uneven weights, so a span which drops or
            // misplaces a weight yields a different curve. For rat -1 the finished spline is
            // converted in place.
            bs = make_spline(3, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3},
                             {{0, 0, 0, 1}, {1, 2, 0, 2}, {2, 3, 1, 0.5}, {3, 3, 1, 1},
                              {4, 1, 0, 3}, {5, 0, 2, 1}, {6, 1, 1, 1}},
                             1);
            if (rat == -1)
                ks_bs_to_hom(bs);
        }
        EXPECT_EQ(ks_display(bs), 0);
        ASSERT_EQ(g_spans.size(), 3u) << "four spans, one empty";
        const double starts[] = {0, 1, 2}, ends[] = {1, 2, 3};
        for (size_t k = 0; k < 3; ++k)
            for (double s : {0.0, 0.3, 0.5, 1.0}) {
                // Both sides are taken at the same place: s within the Bezier polygon and start +
                // s * (end - start) on the spline. For example, s = 0.5 of the last span is t =
                // 2.5.
                const std::vector<double> p = bezier_at(g_spans[k], s);
                double X[3];
                ASSERT_GE(ks_eval1_0(starts[k] + s * (ends[k] - starts[k]), bs, X), 0);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], X[c], 1e-12) << rat << " span " << k << " s " << s;
            }
        ks_db_bs(&bs);
    }
    ks_display_bez_set(saved);
    ks_spline *bs = open_cubic();
    // The hook from before is back by now, and this expects that none was installed.
    EXPECT_EQ(ks_display(bs), -1) << "no hook";
    ks_db_bs(&bs);
}

TEST(SplineDisplay, OneDimensionalSplinesShowTheirGraph)
{
    ks_display_bez_fn saved = ks_display_bez_set(collect_span);
    for (int rat : {0, 1}) {
        g_spans.clear();
        ks_spline *bs = rat ? make_spline(1, 2, {0, 0, 2, 2}, {{1, 1}, {3, 2}, {2, 1}}, 1)
                            : make_spline(1, 2, {0, 0, 2, 2}, {{1}, {3}, {2}});
        EXPECT_EQ(ks_display(bs), 0);
        ASSERT_EQ(g_spans.size(), 1u);
        // The graph has the parameter itself as its x coordinate. Over a quadratic denominator, x
        // becomes t times that denominator, which has degree 3 and needs four points, 4 * 4 = 16
        // numbers, against 3 * 4 = 12 for the plain span.
        EXPECT_EQ(g_spans[0].size(), rat ? 16u : 12u) << "a rational span is raised by one degree";
        for (double s : {0.0, 0.25, 0.6, 1.0}) {
            const std::vector<double> p = bezier_at(g_spans[0], s);
            double X[1];
            // x of the displayed point is the spline's own parameter in [0, 2], not s, so it can
            // go straight into the evaluation.
            ASSERT_GE(ks_eval1_0(p[0], bs, X), 0);
            EXPECT_NEAR(p[1], X[0], 1e-12) << "the point lies on the graph at its x";
        }
        ks_db_bs(&bs);
    }
    ks_display_bez_set(saved);
}

} // namespace

namespace {

TEST(SplineQueries, ClosestPointOfASegmentIsSolvedDirectly)
{
    ks_spline *bs = make_spline(2, 1, {2, 4}, {{0, 0}, {4, 0}});
    struct Case {
        double x, y, t;
    };
    // x runs from 0 to 4 while t runs from 2 to 4, so t = 2 + x / 2: x = 1 gives 2.5. Feet before
    // or beyond the segment, x = -5 and x = 9, are held to the ends 2 and 4.
    for (Case c : {Case{1, 3, 2.5}, Case{-5, 1, 2}, Case{9, -1, 4}, Case{4, 0, 4}}) {
        const double P[2] = {c.x, c.y};
        double t = -1;
        EXPECT_EQ(ks_close_point(bs, P, &t), 0);
        EXPECT_DOUBLE_EQ(t, c.t) << c.x;
    }
    ks_db_bs(&bs);
}

TEST(SplineQueries, PointOnAPolylineSpanBySpan)
{
    // Three segments over [0, 3]: (0,0) (1,0) (1,1) (2,1).
    ks_spline *bs = make_spline(2, 1, {0, 1, 2, 3}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}});
    // The middle segment runs from (1, 0) to (1, 1) over t from 1 to 2, so height 0.25 is t =
    // 1.25. The near point is 5e-7 off it, between the two tolerances tried. The off point lies
    // inside the box, so the box alone can't reject it.
    const double on[2] = {1, 0.25}, off[2] = {0.5, 0.5}, near[2] = {1.0000005, 0.75};
    double t = -1;
    EXPECT_EQ(ks_point_on(bs, on, 1e-6, &t), 1);
    EXPECT_DOUBLE_EQ(t, 1.25);
    EXPECT_EQ(ks_point_on(bs, near, 1e-6, &t), 1) << "within eps of the middle segment";
    EXPECT_DOUBLE_EQ(t, 1.75);
    EXPECT_EQ(ks_point_on(bs, near, 1e-7, &t), 0);
    EXPECT_EQ(ks_point_on(bs, off, 1e-6, &t), 0);
    const double far[2] = {10, 10};
    EXPECT_EQ(ks_point_on(bs, far, 1e-6, &t), 0) << "outside the box";
    ks_cnode *cursor = bs->node;
    EXPECT_EQ(ks_point_on(bs, on, 1e-6, &t), 1);
    EXPECT_EQ(bs->node, cursor) << "the cursor is restored";
    ks_db_bs(&bs);
}

TEST(SplineQueries, CurvedSplinesFindTheClosestPoint)
{
    ks_spline *bs = open_cubic();
    // This is the second control point, which the curve passes by without touching, so the
    // distance is greater than zero.
    const double P[3] = {1, 2, 0};
    double t = -1;
    ASSERT_EQ(ks_close_point(bs, P, &t), 0);
    ASSERT_GE(t, 0.0);
    ASSERT_LE(t, 3.0);
    // Nearer than every one of a dense set of samples, and a foot of the
    // perpendicular (t lies inside the domain here).
    double X[3], D[3];
    ASSERT_GE(ks_eval1_1(t, bs, X, D), 0);
    const double d2 = (X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]) +
                      (X[2] - P[2]) * (X[2] - P[2]);
    for (int i = 0; i <= 3000; ++i) {
        double S[3];
        ASSERT_GE(ks_eval1_0(i / 1000.0, bs, S), 0);
        const double q = (S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                         (S[2] - P[2]) * (S[2] - P[2]);
        ASSERT_LE(d2, q + 1e-12) << i;
    }
    // At a closest point inside the domain the squared distance has derivative zero, which means
    // the difference vector is perpendicular to the tangent. At an end of the domain this need not
    // hold.
    EXPECT_NEAR((X[0] - P[0]) * D[0] + (X[1] - P[1]) * D[1] + (X[2] - P[2]) * D[2], 0.0, 1e-10);
    // A point of the curve gives back its own parameter.
    double Q[3];
    ASSERT_GE(ks_eval1_0(1.5, bs, Q), 0);
    ASSERT_EQ(ks_close_point(bs, Q, &t), 0);
    EXPECT_NEAR(t, 1.5, 1e-9);

    // Curved spans are searched through their span records: the point off
    // the curve is off, the point of the curve is on, at its parameter.
    EXPECT_EQ(ks_point_on(bs, P, 1e-6, &t), 0);
    // Reset so that a value left over from an earlier call can't pass for an answer.
    t = -1;
    EXPECT_EQ(ks_point_on(bs, Q, 1e-6, &t), 1);
    EXPECT_NEAR(t, 1.5, 1e-6);
    // Outside the box the answer needs no search.
    const double far[3] = {50, 50, 50};
    EXPECT_EQ(ks_point_on(bs, far, 1e-6, &t), 0);
    // On a curve of such splines ks_q_pt_on_crv now answers through the
    // closest-point search.
    ks_curve *crv = ks_bld_crv(3);
    // From here on the spline belongs to the curve, and deleting the curve at the end deletes it
    // too; a separate ks_db_bs would free it twice.
    ks_crv_app_bs(crv, bs);
    // Set to a value the call doesn't return here, so that the 0 expected below must have been
    // written by it.
    int err = 5;
    t = -1;
    EXPECT_EQ(ks_q_pt_on_crv(Q, crv, 1e-6, &t, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t, 1.5, 1e-9);
    err = 5;
    EXPECT_EQ(ks_q_pt_on_crv(P, crv, 1e-6, &t, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_crv(&crv);
}

} // namespace

namespace {

// A quadratic whose middle weight is negative but whose denominator
// 1 - 3s + 3s^2 never vanishes: a finite curve boxed by subdivision.
ks_spline *negative_middle_weight(int spans)
{
    // The middle point is (-1, 1) after division, yet at s = 0.5 the denominator is 0.25 and the
    // curve is at (2, -1), outside the triangle of the three points. With a negative weight the
    // control points no longer enclose the curve, so a box taken straight from them would be
    // wrong.
    ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0, 1}, {0.5, -0.5, -0.5}, {1, 0, 1}}, -1);
    if (spans == 2)
        ks_bs_add_knot(0.5, 1, bs, KS_tol_knot);
    return bs;
}

TEST(SplineBox, NonPositiveWeightsAreBoxedWithoutRunningAway)
{
    for (int spans : {1, 2}) {
        ks_spline *bs = negative_middle_weight(spans);
        ASSERT_NE(bs, nullptr);
        // One span before, and two once the knot at 0.5 is inserted; the insertion leaves the
        // curve as it was, so both rounds test the same points.
        ASSERT_EQ(bs->n, spans);
        double X[2];
        ASSERT_GE(ks_eval1_0(0.25, bs, X), 0) << "evaluation does not recurse forever";
        ks_mmbox *box = ks_box(bs);
        ASSERT_NE(box, nullptr) << spans;
        for (int i = 0; i <= 40; ++i) {
            ASSERT_GE(ks_eval1_0(i / 40.0, bs, X), 0);
            for (int c = 0; c < 2; ++c) {
                // The curve is sampled at 41 parameters, s = 0.5 among them, where it swings
                // farthest; the slack of 1e-12 allows for rounding.
                EXPECT_GE(X[c], box->min[c] - 1e-12) << spans << " " << i;
                EXPECT_LE(X[c], box->max[c] + 1e-12) << spans << " " << i;
            }
        }
        ks_db_bs(&bs);
    }
}

} // namespace
