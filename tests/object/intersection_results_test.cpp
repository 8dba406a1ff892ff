// The intersection result classes: curve/curve, curve/surface,
// surface/surface (lists and segments) and face/face results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "object/intersection/face_intersection_records.h"
#include "curve/editing/curve_edit.h"
#include "object/intersection/curve_intersection_records.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/file/object_file.h"
#include "object/intersection/intersection_classes.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "print_capture.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/intersection_records.h"
#include "topology/records/topology_builders.h"

namespace {

using Pt = std::vector<double>;

// ------------------------------------------------------------------ helpers

ks_curve *line_curve(const Pt &P, const Pt &Q)
{
    // The dimension is taken from P, so both points need the same length: two values give a
    // parameter curve, three a space curve. With a single span over [0, 1] the parameter is the
    // fraction of the way from P to Q. Whoever receives the curve must release it or hand it to a
    // record that does.
    ks_curve *c = ks_bld_crv(static_cast<int>(P.size()));
    ks_crv_app_bs(c, clamped_spline(1, {0, 1}, {P, Q}));
    return c;
}

// The unit square in the plane z = h, bilinear over [0, 1] x [0, 1].
ks_surface *flat_square(double h)
{
    // The corners are listed with x changing fastest: (0,0), (1,0), (0,1), (1,1), each at height
    // h.
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, h, 1, 0, h, 0, 1, h, 1, 1, h});
}

// A record of a result ring, allocated as the class frees it and linked in
// last (a ring of one when head is null).
template <typename T> T *append(T *&head)
{
    T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
    // Zeroing matters beyond tidiness. Fields a helper leaves alone then compare equal between two
    // results, and nested ring heads and curve pointers start out null, which add_pseg and
    // add_cseg rely on.
    std::memset(static_cast<void *>(p), 0, sizeof(T));
    if (!head) {
        // A single record is its own neighbour on both sides, so the general insertion below works
        // from the second record on.
        p->next = p->prev = p;
        head = p;
    } else {
        // The old tail is reachable through head->prev until the last of these four assignments,
        // so head->prev must be overwritten last. Moving it earlier would leave the old tail
        // pointing at the wrong record.
        p->prev = head->prev;
        p->next = head;
        head->prev->next = p;
        head->prev = p;
    }
    return p;
}

// Counts by walking next until it comes back to head. A null head gives 0 and a null next ends the
// walk, but a ring that closes on some record other than head would loop forever.
template <typename T> int ring_size(T *head)
{
    int n = 0;
    for (T *p = head; p; p = p->next == head ? nullptr : p->next)
        ++n;
    return n;
}

// Appends a made-up intersection point. A and B receive the same coordinates, so the zeroed dist
// agrees with them: s = 0.25 gives t = 0.75 and A = B = (0.25, 1.25, 2.25).
ks_ccxd_eps *add_ccxd(KS_XCC_HEADER *h, double s)
{
    ks_ccxd_eps *p = append(h->ccxd0);
    p->s = s;
    p->t = 1.0 - s;
    for (int k = 0; k < 3; ++k) {
        p->A[k] = s + k;
        p->B[k] = s + k;
    }
    p->from = 1;
    p->to = 1;
    return p;
}

// Builds a result whose points sit at s = 0, 0.25, 0.5 and so on, so the fourth has s = 0.75. Both
// curves are borrowed: the caller keeps them alive while the header is used and frees them itself.
KS_XCC_HEADER *xcc(ks_curve *a, ks_curve *b, int points)
{
    auto *h = static_cast<KS_XCC_HEADER *>(ks_create(KS_XCC_HEADER_ID));
    h->eps = 1e-6;
    h->crvA = a;
    h->crvB = b;
    for (int i = 0; i < points; ++i)
        add_ccxd(h, 0.25 * i);
    return h;
}

// Appends a point at curve parameter t with C = (t, 0.5, 0), and uv equal to the x and y of C, as
// on the flat unit square.
ks_csxd_eps *add_csxd(KS_XCS_HEADER *h, double t, double gap)
{
    ks_csxd_eps *p = append(h->csxd0);
    p->t = t;
    p->uv[0] = t;
    p->uv[1] = 0.5;
    const double C[3] = {t, 0.5, 0.0};
    for (int k = 0; k < 3; ++k) {
        p->C[k] = C[k];
        p->S[k] = C[k];
    }
    // Only z of S is raised, so |C - S| equals gap, the value stored in dist. The class check
    // compares the two, and a record that disagreed would fail with 5.
    p->S[2] = gap;
    p->dist = gap;
    p->from = -1;
    p->to = 1;
    return p;
}

// Takes any object pointer, because ks_delete wants the address of a ks_ob pointer and a typed
// header pointer cannot supply one. Just the local copy is reset, so the caller's own pointer must
// not be used afterwards.
void delete_ob(void *ob)
{
    ks_ob *o = ob;
    ks_delete(&o);
}

// Writes to a stream in memory and passes on the answer of ks_write. The number of bytes that
// arrived goes into *bytes, which must not be null.
int write_answer(ks_ob *ob, size_t *bytes)
{
    MemoryStream ms;
    ErrorLog log;
    const int r = ks_write(ob, ms.stream());
    *bytes = ms.bytes().size();
    return r;
}

// Records the spans handed to the Bezier display hook while it lives: the
// first and last point (x, y, z) of each.
struct DisplayedSpans {
    // Static because the display hook is a plain function with no object to store into. The list
    // outlives a DisplayedSpans object, and the next one constructed empties it.
    static std::vector<std::vector<double>> spans;
    ks_display_bez_fn previous;
    // Installing the hook returns the one it replaces, and the destructor puts that back. The
    // object therefore has to stay in scope across the ks_display call being watched.
    DisplayedSpans() : previous(ks_display_bez_set(hook)) { spans.clear(); }
    ~DisplayedSpans() { ks_display_bez_set(previous); }
    static int hook(int count, double *pts)
    {
        // Points arrive as four doubles x, y, z, w, so the last one starts at 4 * (count - 1): for
        // a two-point span, at pts + 4.
        const double *P = pts, *Q = pts + 4 * (count - 1);
        // Dividing by the weight turns the homogeneous points into plain coordinates, which tests
        // can compare with positions on the curve.
        spans.push_back({P[0] / P[3], P[1] / P[3], P[2] / P[3], Q[0] / Q[3], Q[1] / Q[3], Q[2] / Q[3]});
        return 0;
    }
};
std::vector<std::vector<double>> DisplayedSpans::spans;

// ------------------------------------------------------------- all classes

struct ClassCase {
    ks_class_id id;
    const char *name;
};

// The tests in this section loop over this table, so a class added here goes through the checks on
// registration, writing, links and refused memory as well.
const ClassCase kClasses[] = {
    {KS_XCC_HEADER_ID, "KS_XCC_HEADER"}, {KS_XCS_HEADER_ID, "KS_XCS_HEADER"},
    {KS_XSS_3D_HEADER_ID, "KS_XSS_3D_HEADER"}, {KS_XSS_HEADER_ID, "KS_XSS_HEADER"},
    {KS_XFF_HEADER_ID, "KS_XFF_HEADER"},
};

// Looks the class up in both directions, id to name and name to id, so a wrong entry in either
// mapping shows up.
TEST(IntersectionResults, RegisteredUnderTheirIdsWithParentOb)
{
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        const ks_class_record *rec = ks_get_class_record(c.id);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->parent, KS_OB_ID);
        EXPECT_STREQ(ks_name(c.id), c.name);
        EXPECT_EQ(ks_id(c.name), c.id);
    }
}

TEST(IntersectionResults, CannotBeWrittenOrRead)
{
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        ks_ob *ob = ks_create(c.id);
        ASSERT_NE(ob, nullptr);
        // Calls the class's own write function with a null stream first: it has to answer -2
        // without touching the stream. The general ks_write is tried next and must pass the same
        // answer on.
        EXPECT_EQ(ks_get_class_record(c.id)->write(ob, nullptr), -2);
        // Starts at a value other than 0, so the later 0 must have come from write_answer.
        size_t bytes = 99;
        EXPECT_EQ(write_answer(ob, &bytes), -2);
        EXPECT_EQ(bytes, 0u) << "nothing reaches the stream";
        ks_delete(&ob);

        // A stream naming the class never yields an object of it.
        std::vector<unsigned char> named(c.name, c.name + std::strlen(c.name) + 1);
        // The name keeps its terminating zero byte, and 64 zero bytes follow it, so the stream
        // does not simply end where the object's data would begin.
        named.resize(named.size() + 64, 0);
        MemoryStream in(named);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
    }
}

TEST(IntersectionResults, LinksAreNullAndCreatedRecordsEmpty)
{
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.name);
        ks_ob *ob = ks_create(c.id);
        EXPECT_EQ(ks_next(ob), nullptr);
        EXPECT_EQ(ks_prev(ob), nullptr);
        EXPECT_EQ(ks_owner(ob), nullptr);
        EXPECT_EQ(ks_count(ob), 0);
        EXPECT_EQ(ks_index(ob, 0), nullptr);
        // With no contents attached, the total size comes down to the fixed size in the class
        // record.
        EXPECT_EQ(ks_size(ob), ks_get_class_record(c.id)->size);
        ks_delete(&ob);
    }
    auto *h = static_cast<KS_XCC_HEADER *>(ks_create(KS_XCC_HEADER_ID));
    // A fresh curve/curve header has eps -1, while the surface/surface segment header further down
    // starts at 0. Code that fills these headers cannot assume one common starting value.
    EXPECT_EQ(h->eps, -1.0);
    EXPECT_EQ(h->crvA, nullptr);
    EXPECT_EQ(h->ccxd0, nullptr);
    delete_ob(h);
    auto *s = static_cast<KS_XSS_HEADER *>(ks_create(KS_XSS_HEADER_ID));
    EXPECT_EQ(s->eps, 0.0);
    EXPECT_EQ(s->pseg0, nullptr);
    EXPECT_EQ(s->cseg0, nullptr);
    EXPECT_EQ(s->refpt0, nullptr);
    delete_ob(s);
}

TEST(IntersectionResults, CreateReportsRefusedMemory)
{
    for (const ClassCase &c : kClasses) {
        KsCountingMemory mem;
        // The memory object lives for one pass of the loop, so each class is created under its own
        // refusal.
        mem.refuse_allocations(true);
        EXPECT_EQ(ks_create(c.id), nullptr) << c.name;
    }
}

// ---------------------------------------------------------- curve / curve

struct XccTest : BalancedMemoryTest {
    // The curves cross at (0.5, 0, 0), halfway along both. The tests attach invented points rather
    // than computed ones, so the geometry matters just where the curves themselves are compared.
    ks_curve *a = nullptr, *b = nullptr;
    void SetUp() override
    {
        a = line_curve({0, 0, 0}, {1, 0, 0});
        b = line_curve({0.5, -1, 0}, {0.5, 1, 0});
    }
    void TearDown() override
    {
        // The curves go before the base class's TearDown, which checks the memory balance and
        // would count them as leaks.
        ks_db_crv(&a);
        ks_db_crv(&b);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(XccTest, DeleteFreesThePointsAndLeavesBothCurves)
{
    ks_ob *h = xcc(a, b, 3);
    // An independent copy taken beforehand, so that the curve can be compared with its earlier
    // state and not merely checked for soundness.
    ks_curve *a_copy = static_cast<ks_curve *>(ks_copy(a));
    const size_t before = mem.live();
    // Empties the list of released blocks so that it holds just what the next ks_delete frees.
    mem.forget_released();
    ks_delete(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), before - 4) << "the header and its three points";
    for (const auto &r : mem.released()) {
        EXPECT_NE(r.first, static_cast<void *>(a));
        EXPECT_NE(r.first, static_cast<void *>(b));
    }
    EXPECT_EQ(ks_check(a), 0);
    EXPECT_EQ(ks_check(b), 0);
    EXPECT_EQ(ks_compare(a, a_copy), 0);
    ks_db_crv(&a_copy);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// The three leading points agree in both results, so the length alone decides. The code also tells
// which side is longer: 504 when the second has more points, 503 when the first has.
TEST_F(XccTest, PointRingsOfThreeAndFourCompareByCount)
{
    ks_ob *three = xcc(a, b, 3), *four = xcc(a, b, 4);
    EXPECT_EQ(ks_compare(three, four), 504);
    EXPECT_EQ(ks_compare(four, three), 503);
    ks_ob *other = xcc(a, b, 3);
    EXPECT_EQ(ks_compare(three, other), 0);
    // The tolerance of the result is not compared.
    static_cast<KS_XCC_HEADER *>(other)->eps = 7;
    EXPECT_EQ(ks_compare(three, other), 0);
    for (ks_ob *o : {three, four, other})
        delete_ob(o);
}

TEST_F(XccTest, CompareNamesTheFirstDifferingField)
{
    // One row changes the second of two equal results and states what ks_compare must then answer.
    struct Case {
        const char *what;
        std::function<void(ks_ccxd_eps *)> change;
        int expected;
    };
    // The expected codes rise from 505 to 516 in the order in which the fields are compared. A new
    // field compared in the middle would shift the later numbers.
    const Case cases[] = {
        {"s", [](ks_ccxd_eps *p) { p->s += 1e-6; }, 505},
        {"t", [](ks_ccxd_eps *p) { p->t += 1e-6; }, 506},
        {"A", [](ks_ccxd_eps *p) { p->A[2] += 1e-6; }, 507},
        {"B", [](ks_ccxd_eps *p) { p->B[1] += 1e-6; }, 508},
        {"dist", [](ks_ccxd_eps *p) { p->dist = 1e-3; }, 509},
        {"at_s_knot", [](ks_ccxd_eps *p) { p->at_s_knot = 1; }, 510},
        {"at_t_knot", [](ks_ccxd_eps *p) { p->at_t_knot = 1; }, 511},
        {"md_A_to_B", [](ks_ccxd_eps *p) { p->md_A_to_B = 1; }, 512},
        {"md_B_to_A", [](ks_ccxd_eps *p) { p->md_B_to_A = 1; }, 513},
        {"parallel", [](ks_ccxd_eps *p) { p->parallel = -1; }, 514},
        {"from", [](ks_ccxd_eps *p) { p->from = 0; }, 515},
        {"to", [](ks_ccxd_eps *p) { p->to = -1; }, 516},
        // Relative equality: a change at the rounding level is no change.
        {"s within rounding", [](ks_ccxd_eps *p) { p->s *= 1 + 1e-16; }, 0},
        // An earlier field wins over a later one.
        {"s and to", [](ks_ccxd_eps *p) { p->s += 1; p->to = 5; }, 505},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_ob *x = xcc(a, b, 3), *y = xcc(a, b, 3);
        // The change is made to the second point of the ring, so the comparison has to get past a
        // first point that is equal.
        c.change(static_cast<KS_XCC_HEADER *>(y)->ccxd0->next);
        EXPECT_EQ(ks_compare(x, y), c.expected);
        delete_ob(x);
        delete_ob(y);
    }
}

TEST_F(XccTest, CompareLooksAtTheCurvesFirst)
{
    ks_curve *c = line_curve({0, 0, 0}, {2, 0, 0});
    // Besides the exchanged curve, y and z have four points against three in x. The answers are
    // still 501 and 502 rather than a point count code, which shows that the curves are compared
    // before the points.
    ks_ob *x = xcc(a, b, 3), *y = xcc(c, b, 4), *z = xcc(a, c, 4);
    EXPECT_EQ(ks_compare(x, y), 501);
    EXPECT_EQ(ks_compare(x, z), 502);
    for (ks_ob *o : {x, y, z})
        delete_ob(o);
    ks_db_crv(&c);
}

TEST_F(XccTest, CheckRules)
{
    // Starts from an empty header and supplies what is missing one piece at a time, so the first
    // failure moves from 2 to 3 to 4 and then to 0.
    auto *h = static_cast<KS_XCC_HEADER *>(ks_create(KS_XCC_HEADER_ID));
    EXPECT_EQ(ks_check(h), 2);
    int answer = -1;
    // ks_check stops at its first failure, while the debug run goes on and reports all three. Its
    // overall answer is 100 when something failed and 0 when nothing did.
    EXPECT_EQ(debug_numbers(h, 0, &answer), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(answer, 100);
    h->crvA = a;
    EXPECT_EQ(ks_check(h), 3);
    h->crvB = b;
    EXPECT_EQ(ks_check(h), 4) << "a result without points";
    add_ccxd(h, 0.5);
    EXPECT_EQ(ks_check(h), 0);
    EXPECT_TRUE(debug_numbers(h, 0, &answer).empty());
    EXPECT_EQ(answer, 0);
    delete_ob(h);
}

TEST_F(XccTest, CopySharesTheCurvesAndCopiesThePointsInOrder)
{
    KS_XCC_HEADER *src = xcc(a, b, 4);
    src->eps = 0.125;
    // Marking the second point shows that the copy carries the flags over and keeps the order,
    // since the mark must turn up in the same place.
    src->ccxd0->next->md_A_to_B = 1;
    auto *cp = static_cast<KS_XCC_HEADER *>(ks_copy(src));
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->eps, 0.125);
    EXPECT_EQ(cp->crvA, a);
    EXPECT_EQ(cp->crvB, b);
    EXPECT_EQ(ring_size(cp->ccxd0), 4);
    EXPECT_NE(cp->ccxd0, src->ccxd0);
    // The copied ring must be closed on itself. A last record still pointing into the source ring
    // would fail here.
    EXPECT_EQ(cp->ccxd0->prev->next, cp->ccxd0);
    EXPECT_EQ(cp->ccxd0->next->md_A_to_B, 1);
    // The record before the head is the last of four, made with s = 0.25 * 3 = 0.75.
    EXPECT_EQ(cp->ccxd0->prev->s, 0.75);
    EXPECT_EQ(ks_compare(src, cp), 0);
    delete_ob(cp);

    // A created header, never filled, copies with its eps of -1.
    ks_ob *blank = ks_create(KS_XCC_HEADER_ID);
    auto *blank_copy = static_cast<KS_XCC_HEADER *>(ks_copy(blank));
    EXPECT_EQ(blank_copy->eps, -1.0);
    delete_ob(blank);
    delete_ob(blank_copy);
    delete_ob(src);
}

TEST_F(XccTest, CopyGivesBackEverythingWhenMemoryIsRefused)
{
    KS_XCC_HEADER *src = xcc(a, b, 3);
    // Copying three points needs four blocks, one for the header and one per point. Each pass
    // refuses a different one of them, and the copy must then release whatever it had already
    // obtained.
    for (long k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const size_t before = mem.live();
        mem.fail_once(k);
        EXPECT_EQ(ks_copy(src), nullptr);
        EXPECT_EQ(mem.live(), before);
    }
    // An argument of -1 arms no refusal, so the calls that follow get their memory again.
    mem.fail_once(-1);
    EXPECT_EQ(ring_size(src->ccxd0), 3);
    delete_ob(src);
}

TEST_F(XccTest, SizeCountsTheHeaderAndItsPointsButNotTheCurves)
{
    ks_ob *h = xcc(a, b, 3);
    // Curves are left out because the header just borrows them; counting them would charge the
    // same memory to each result that uses them.
    EXPECT_EQ(ks_size(h), static_cast<int>(sizeof(KS_XCC_HEADER) + 3 * sizeof(ks_ccxd_eps)));
    delete_ob(h);
}

TEST_F(XccTest, PrintsTheHeaderAndOneBlockPerPoint)
{
    // Planar curves keep the expected text short: the listing follows the curve's dimension, so
    // two of the three stored coordinates are printed.
    ks_curve *p2 = line_curve({0, 0}, {1, 0});
    ks_curve *q2 = line_curve({0, 1}, {1, -1});
    KS_XCC_HEADER *h = xcc(p2, q2, 0);
    h->eps = 0.5;
    // With s = 0.5 the stored A and B are (0.5, 1.5, 2.5). The expected text shows 0.5 and 1.5 and
    // leaves the third out.
    ks_ccxd_eps *p = add_ccxd(h, 0.5);
    p->dist = 0.25;
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(h, 1), 0);
        // Addresses differ from run to run, so the capture replaces each with P before the text is
        // compared. Level 1 stops after the header line.
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_XCC_HEADER\neps = 0.5  crvA = P  crvB = P  1 points.\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(h, 2), 0);
        EXPECT_EQ(cap.masked("P"),
                  "CLASS: KS_XCC_HEADER\neps = 0.5  crvA = P  crvB = P  1 points.\n"
                  "crvA(       0.5) =          0.5    crvB(       0.5) =          0.5    |A-B| =       0.25\n"
                  "                            1.5                                1.5\n");
    }
    {
        // Without both curves the points are not listed.
        h->crvB = nullptr;
        PrintCapture cap;
        ks_print(h, 2);
        // The header line looks the same as before because a null pointer is masked as P too. The
        // difference from the previous block is the missing point lines.
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_XCC_HEADER\neps = 0.5  crvA = P  crvB = P  1 points.\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(h, 0), 0);
        EXPECT_EQ(cap.text(), "CLASS: KS_XCC_HEADER\n");
    }
    delete_ob(h);
    ks_db_crv(&p2);
    ks_db_crv(&q2);
}

// Display builds temporary points from the coordinates of the records. These must neither be
// altered nor freed by that, which the checks on A[1] and on the ring size cover.
TEST_F(XccTest, DisplayNeedsBothCurves)
{
    KS_XCC_HEADER *h = xcc(a, b, 2);
    h->ccxd0->dist = 0.5;
    EXPECT_EQ(ks_display(h), 0);
    EXPECT_EQ(h->ccxd0->A[1], 1.0) << "the displayed points only borrow the coordinates";
    h->crvA = nullptr;
    EXPECT_EQ(ks_display(h), -1);
    h->crvA = a;
    // A temporary point that cannot be made is a failed display.
    for (long k = 0; k < 3; ++k) {
        // The display has to ask for at least three blocks for each of these refusals to take
        // effect. The answer must be -1 whichever of them is refused.
        mem.fail_once(k);
        EXPECT_EQ(ks_display(h), -1) << k;
    }
    mem.fail_once(-1);
    EXPECT_EQ(ring_size(h->ccxd0), 2);
    delete_ob(h);
}

TEST_F(XccTest, PrintOfAFourDimensionalCurveStopsAtTheStoredCoordinates)
{
    // The points keep three coordinates whatever the curve's dimension.
    ks_curve *c4 = line_curve({0, 0, 0, 0}, {1, 1, 1, 1});
    // One curve can stand on both sides, since the header owns neither and the curve is freed once
    // at the end.
    KS_XCC_HEADER *h = xcc(c4, c4, 1);
    PrintCapture cap;
    EXPECT_EQ(ks_print(h, 2), 0);
    const std::string text = cap.text();
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_EQ(lines, 5u) << text; // class, header, first coordinate, two more
    EXPECT_EQ(ks_display(h), 0);
    delete_ob(h);
    ks_db_crv(&c4);
}

// -------------------------------------------------------- curve / surface

struct XcsTest : BalancedMemoryTest {
    // The fixture keeps its own pointers to the curve and the surface. Tests may clear or exchange
    // the header's pointers without losing either object.
    ks_curve *c = nullptr;
    ks_surface *s = nullptr;
    KS_XCS_HEADER *h = nullptr;
    void SetUp() override
    {
        // The curve runs along y = 0.5 inside the plane of the square, so curve parameter t lies
        // at surface parameters (t, 0.5), matching what add_csxd stores.
        c = line_curve({0, 0.5, 0}, {1, 0.5, 0});
        s = flat_square(0);
        h = static_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID));
        h->eps = 1e-3;
        h->crv = c;
        h->srf = s;
    }
    void TearDown() override
    {
        // The header borrows the curve and the surface, so it is deleted first and they follow.
        delete_ob(h);
        ks_db_crv(&c);
        ks_db_srf(&s);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(XcsTest, CheckRules)
{
    add_csxd(h, 0.25, 0);
    add_csxd(h, 0.75, 1e-4);
    EXPECT_EQ(ks_check(h), 0);
    h->eps = -1e-9;
    EXPECT_EQ(ks_check(h), 4);
    // A comparison with NaN is false, so a plain test for a negative value would let it through.
    // The check must reject NaN as well as negatives, while 0 is accepted.
    h->eps = NAN;
    EXPECT_EQ(ks_check(h), 4);
    h->eps = 0;
    EXPECT_EQ(ks_check(h), 0);
    // The curve and the surface may be missing.
    h->crv = nullptr;
    h->srf = nullptr;
    EXPECT_EQ(ks_check(h), 0);
    h->crv = c;
    h->srf = s;

    // dist against |C - S| in the squares, with the machine tolerance.
    ks_csxd_eps *p = h->csxd0->next;
    // The second point has a gap of 1e-4, so |C - S| squared is 1e-8. Here dist squared exceeds
    // that by half of KS_tol_mach and passes; two lines further the excess is twice the tolerance
    // and the answer is 5.
    p->dist = std::sqrt(1e-8 + 0.5 * KS_tol_mach);
    EXPECT_EQ(ks_check(h), 0);
    p->dist = std::sqrt(1e-8 + 2 * KS_tol_mach);
    EXPECT_EQ(ks_check(h), 5);
    p->dist = NAN;
    EXPECT_EQ(ks_check(h), 5);
    int answer = 0;
    h->eps = -1;
    // dist is still NaN from the step before, so the debug run reports both the negative eps and
    // that point.
    EXPECT_EQ(debug_numbers(h, 0, &answer), (std::vector<int>{4, 5}));
    EXPECT_EQ(answer, 100);
}

TEST_F(XcsTest, CheckOfAFaultyCurve)
{
    add_csxd(h, 0.5, 0);
    c->dim = -1; // corrupt
    EXPECT_EQ(ks_check(h), 2);
    // The dimension is restored before TearDown releases the curve, so the release sees the curve
    // as it was built.
    c->dim = 3;
    EXPECT_EQ(ks_check(h), 0);
}

TEST_F(XcsTest, CompareNamesTheFirstDifferingField)
{
    add_csxd(h, 0.25, 0);
    add_csxd(h, 0.75, 0);
    struct Case {
        const char *what;
        std::function<void(KS_XCS_HEADER *)> change;
        int expected;
    };
    // Curve and surface parameters are compared within KS_tol_knot, and the points C and S within
    // KS_tol_dist. The rows step by half and by twice the tolerance to land on either side of the
    // limit.
    const double knot = KS_tol_knot;
    // The code for eps is 518, the highest, and the comparison there is exact: a step to the next
    // double above 1e-3 already counts as a difference.
    const Case cases[] = {
        {"nothing", [](KS_XCS_HEADER *) {}, 0},
        {"t within KS_tol_knot", [knot](KS_XCS_HEADER *y) { y->csxd0->t += 0.5 * knot; }, 0},
        {"t", [knot](KS_XCS_HEADER *y) { y->csxd0->t += 2 * knot; }, 504},
        {"uv[0]", [knot](KS_XCS_HEADER *y) { y->csxd0->uv[0] += 2 * knot; }, 505},
        {"uv[1]", [knot](KS_XCS_HEADER *y) { y->csxd0->next->uv[1] -= 2 * knot; }, 506},
        {"C within tolerance", [](KS_XCS_HEADER *y) { y->csxd0->C[0] += 0.5 * KS_tol_dist; }, 0},
        {"C", [](KS_XCS_HEADER *y) { y->csxd0->C[0] += 2 * KS_tol_dist; }, 507},
        {"S", [](KS_XCS_HEADER *y) { y->csxd0->S[2] += 2 * KS_tol_dist; }, 508},
        {"at_t_knot", [](KS_XCS_HEADER *y) { y->csxd0->at_t_knot = 1; }, 509},
        {"at_u_knot", [](KS_XCS_HEADER *y) { y->csxd0->at_u_knot = 1; }, 510},
        {"at_v_knot", [](KS_XCS_HEADER *y) { y->csxd0->at_v_knot = 1; }, 511},
        {"md_C_to_su", [](KS_XCS_HEADER *y) { y->csxd0->md_C_to_su = 1; }, 512},
        {"md_C_to_sv", [](KS_XCS_HEADER *y) { y->csxd0->md_C_to_sv = 1; }, 513},
        {"md_S_to_C", [](KS_XCS_HEADER *y) { y->csxd0->md_S_to_C = 1; }, 514},
        {"parallel", [](KS_XCS_HEADER *y) { y->csxd0->parallel = 1; }, 515},
        {"from", [](KS_XCS_HEADER *y) { y->csxd0->from = 0; }, 516},
        {"to", [](KS_XCS_HEADER *y) { y->csxd0->to = -2; }, 517},
        {"eps, exactly", [](KS_XCS_HEADER *y) { y->eps = std::nextafter(y->eps, 1.0); }, 518},
        {"one point more", [](KS_XCS_HEADER *y) { add_csxd(y, 0.9, 0); }, 503},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        // Starting from a copy gives a result equal to h in all compared fields, as the first row
        // confirms, so a difference can come just from the change.
        auto *y = static_cast<KS_XCS_HEADER *>(ks_copy(h));
        ASSERT_NE(y, nullptr);
        cs.change(y);
        EXPECT_EQ(ks_compare(h, y), cs.expected);
        delete_ob(y);
    }
    ks_surface *other = flat_square(1);
    auto *y = static_cast<KS_XCS_HEADER *>(ks_copy(h));
    // The copy now borrows the other surface. Deleting the copy leaves that surface alone, so it
    // has to be freed separately.
    y->srf = other;
    EXPECT_EQ(ks_compare(h, y), 502);
    delete_ob(y);
    ks_db_srf(&other);
}

TEST_F(XcsTest, CopyAndCountAndSize)
{
    for (double t : {0.1, 0.2, 0.3})
        add_csxd(h, t, 0);
    EXPECT_EQ(ks_count(h), 3);
    EXPECT_EQ(ks_size(h), static_cast<int>(sizeof(KS_XCS_HEADER) + 3 * sizeof(ks_csxd_eps)));
    auto *cp = static_cast<KS_XCS_HEADER *>(ks_copy(h));
    EXPECT_EQ(cp->crv, c);
    EXPECT_EQ(cp->srf, s);
    EXPECT_EQ(cp->eps, h->eps);
    EXPECT_EQ(cp->csxd0->next->t, 0.2);
    delete_ob(cp);
    // Four blocks again, the header and three points, each refused in turn.
    for (long k = 0; k < 4; ++k) {
        const size_t before = mem.live();
        mem.fail_once(k);
        EXPECT_EQ(ks_copy(h), nullptr) << k;
        EXPECT_EQ(mem.live(), before);
    }
    mem.fail_once(-1);
}

TEST_F(XcsTest, PrintsEachPointWithItsMarksAndSides)
{
    h->eps = 0.5;
    // A gap of 0.5 puts S at (0.25, 0.5, 0.5) and dist at 0.5, which are the numbers in the
    // expected text.
    ks_csxd_eps *p = add_csxd(h, 0.25, 0.5);
    p->at_t_knot = 1;
    p->at_v_knot = 1;
    p->parallel = 1;
    p->from = -2;
    p->to = 0;
    PrintCapture cap;
    EXPECT_EQ(ks_print(h, 2), 0);
    // The marks appear where the flags were set: after the curve parameter 0.25 and after the
    // second surface parameter, but not after the first. from = -2 is printed as the left end of
    // the curve and to = 0 as within the surface.
    EXPECT_EQ(cap.masked("P"),
              "CLASS: KS_XCS_HEADER\n"
              "eps = 0.5  crv = P  srf = P  1 intersection points.\n"
              "\nC = crv(0.25(knot)) = (0.25  0.5  0)\n"
              "S = srf(0.25  0.5(knot)) = (0.25  0.5  0.5)\n"
              "|C - S| = 0.5\n"
              "The curve's tangent is perpidicular to the surface's normal.\n"
              "Curve is from left end of curve, to within surface.\n");
    cap.clear();
    // At level 3 the curve and the surface are printed in full as well. Their class lines are
    // enough to show it.
    ks_print(h, 3);
    EXPECT_NE(cap.text().find("CLASS: KS_CURVE\n"), std::string::npos);
    EXPECT_NE(cap.text().find("CLASS: KS_SURFACE\n"), std::string::npos);
}

TEST_F(XcsTest, DisplayShowsThePiecesWithinTheSurface)
{
    // A piece is shown between two neighbouring points when the first has to = 0 and the next from
    // = 0, meaning the curve stays within the surface between them.
    add_csxd(h, 0.25, 0)->to = 0;
    add_csxd(h, 0.75, 0)->from = 0;
    {
        DisplayedSpans shown;
        EXPECT_EQ(ks_display(h), 0);
        // One piece: the curve from t = 0.25 to t = 0.75, nothing from the
        // last point back to the first.
        ASSERT_EQ(DisplayedSpans::spans.size(), 1u);
        expect_near_all(DisplayedSpans::spans[0], {0.25, 0.5, 0, 0.75, 0.5, 0}, 1e-12);
    }
    EXPECT_EQ(h->csxd0->C[0], 0.25);
    // Points that leave the surface between them show no piece.
    h->csxd0->to = 1;
    {
        DisplayedSpans shown;
        EXPECT_EQ(ks_display(h), 0);
        EXPECT_TRUE(DisplayedSpans::spans.empty());
    }
}

// ------------------------------------------- surface / surface as lists

struct Xss3dTest : BalancedMemoryTest {
    // The two squares are parallel and do not meet. The lists below are invented contents for
    // testing the record, not the result of an intersection.
    ks_surface *sa = nullptr, *sb = nullptr;
    KS_XSS_3D_HEADER *h = nullptr;
    void SetUp() override
    {
        sa = flat_square(0);
        sb = flat_square(1);
        h = static_cast<KS_XSS_3D_HEADER *>(ks_create(KS_XSS_3D_HEADER_ID));
        h->srfA = sa;
        h->srfB = sb;
        h->ftol = 1e-4;
        // The header takes over the lists, and the list takes over the curve made here. Deleting
        // the header releases them all, whereas the two surfaces stay with the fixture.
        h->x_crvs = ks_bld_crvl(line_curve({0, 0, 0}, {1, 1, 0}));
        h->x_pts = ks_bld_cpl(nullptr, nullptr, 0, 3);
        h->x_crvs_ov = ks_bld_crvl(nullptr);
    }
    void TearDown() override
    {
        delete_ob(h);
        ks_db_srf(&sa);
        ks_db_srf(&sb);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(Xss3dTest, DeleteFreesTheListsAndLeavesTheSurfaces)
{
    ks_ob *ob = h;
    // TearDown deletes h again, so the member is cleared here. Otherwise the same header would be
    // deleted twice.
    h = nullptr;
    mem.forget_released();
    ks_delete(&ob);
    for (const auto &r : mem.released()) {
        EXPECT_NE(r.first, static_cast<void *>(sa));
        EXPECT_NE(r.first, static_cast<void *>(sb));
    }
    EXPECT_EQ(ks_check(sa), 0);
    EXPECT_EQ(ks_check(sb), 0);
    // TearDown checks that the lists and their curve are gone.
}

TEST_F(Xss3dTest, CopyCompareCheckIndexAndCount)
{
    EXPECT_EQ(ks_check(h), 0);
    // The count is that of the curve list: one curve, with the point list and the other curve list
    // both empty. ks_index draws from the same list and yields that curve.
    EXPECT_EQ(ks_count(h), 1);
    ASSERT_NE(ks_index(h, 0), nullptr);
    EXPECT_EQ(ks_id_object(ks_index(h, 0)), KS_CURVE_ID);
    auto *cp = static_cast<KS_XSS_3D_HEADER *>(ks_copy(h));
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->srfA, sa);
    // Lists are duplicated while surfaces are shared, so the copy can be deleted without affecting
    // the original.
    EXPECT_NE(cp->x_crvs, h->x_crvs);
    EXPECT_EQ(ks_compare(h, cp), 0);
    cp->ftol = 2e-4;
    EXPECT_EQ(ks_compare(h, cp), 506);
    cp->ftol = h->ftol;
    // sa lies at height 0 and sb at height 1, so pointing the copy at sa makes its second surface
    // differ. ftol was set back first, which leaves this as the one difference.
    cp->srfB = sa;
    EXPECT_EQ(ks_compare(h, cp), 502);
    delete_ob(cp);

    // Even a tiny negative ftol is refused: no tolerance applies around 0.
    h->ftol = -1e-12;
    EXPECT_EQ(ks_check(h), 7);
    h->ftol = NAN;
    EXPECT_EQ(ks_check(h), 7);
    h->ftol = 0;
    EXPECT_EQ(ks_size(h), static_cast<int>(sizeof(KS_XSS_3D_HEADER)) + ks_size(h->x_crvs) +
                              ks_size(h->x_pts) + ks_size(h->x_crvs_ov));
}

TEST_F(Xss3dTest, CopyGivesBackEverythingWhenMemoryIsRefused)
{
    // The number of blocks a copy needs depends on the lists, so k rises until a copy succeeds.
    // The limit of 40 merely bounds the loop.
    for (long k = 0; k < 40; ++k) {
        const size_t before = mem.live();
        mem.fail_once(k);
        ks_ob *cp = ks_copy(h);
        // Read before the refusal is switched off. A copy that was returned although a block had
        // been refused would be incomplete, so success must go with no refusals.
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (cp) {
            EXPECT_EQ(refused, 0) << k;
            delete_ob(cp);
            break;
        }
        EXPECT_EQ(mem.live(), before) << k;
    }
}

TEST_F(Xss3dTest, PrintsTheHeaderLines)
{
    PrintCapture cap;
    EXPECT_EQ(ks_print(h, 1), 0);
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_XSS_3D_HEADER\n"
                               "ssx header ponter:  P\n"
                               "->ftol              0.0001\n"
                               "->srfA              P\n"
                               "->srfB              P\n"
                               "->x_crvs            P  ( 1 curves )\n"
                               "->x_pts             P  ( 0 points )\n"
                               "->x_crvs_ov         P  ( 0 curves )\n");
}

// ----------------------------------------- surface / surface as segments

ks_xss_refpt *add_refpt(KS_XSS_HEADER *h, int id)
{
    // Appends a reference point with Va = (id, id + 1, id + 2) and Vb half a unit further in each
    // coordinate.
    ks_xss_refpt *r = append(h->refpt0);
    r->V_id = id;
    for (int k = 0; k < 3; ++k) {
        r->Va[k] = id + k;
        r->Vb[k] = id + k + 0.5;
    }
    r->pVa[0] = r->pVb[1] = 0.5;
    // Three differences of 0.5 give sqrt(3 * 0.25) = sqrt(0.75), so dist agrees with the two
    // points and prints as 0.866025.
    r->dist = std::sqrt(0.75);
    r->ptype = 1;
    return r;
}

ks_xss_crvseg *add_cseg(KS_XSS_HEADER *h, int id, bool with_pcurves = true)
{
    // The segment owns its three curves and they are freed with the ring. The space curve ends at
    // (1, id, 0), so segments with different ids have different curves.
    ks_xss_crvseg *s = append(h->cseg0);
    s->V_id0 = id;
    s->V_id1 = id + 1;
    s->crv = line_curve({0, 0, 0}, {1, double(id), 0});
    if (with_pcurves) {
        s->pcrvA = line_curve({0, 0}, {1, 1});
        s->pcrvB = line_curve({1, 0}, {0, 1});
    }
    // tan0 and lhsA are nonzero and the other marks stay 0. The comparison rows below depend on
    // that: they set these two to 0 and the rest to something else to produce a difference.
    s->tan0 = 1;
    s->lhsA = 2;
    return s;
}

// Appends a point segment holding its own ring of points numbered from 0.
ks_xss_ptseg *add_pseg(KS_XSS_HEADER *h, int points)
{
    ks_xss_ptseg *s = append(h->pseg0);
    for (int i = 0; i < points; ++i)
        append(s->xssd0)->V_id = i;
    // xssd1 refers to the last point of the ring, which is the one before its head. A segment
    // without points has null at both ends.
    s->xssd1 = s->xssd0 ? s->xssd0->prev : nullptr;
    return s;
}

struct XssTest : BalancedMemoryTest {
    ks_surface *sa = nullptr, *sb = nullptr;
    void SetUp() override
    {
        sa = flat_square(0);
        sb = flat_square(0.5);
    }
    void TearDown() override
    {
        ks_db_srf(&sa);
        ks_db_srf(&sb);
        BalancedMemoryTest::TearDown();
    }
    // Builds a result with the given number of records in each ring. Curve segments get ids 0, 2,
    // 4 and so on, point segments have 2, 3, 4 points, and reference points are numbered from 10.
    // The caller deletes the header; the surfaces belong to the fixture.
    KS_XSS_HEADER *segs(int csegs, int psegs, int refpts)
    {
        auto *h = static_cast<KS_XSS_HEADER *>(ks_create(KS_XSS_HEADER_ID));
        h->srfA = sa;
        h->srfB = sb;
        h->eps = 1e-6;
        h->ftol = 1e-4;
        for (int i = 0; i < csegs; ++i)
            add_cseg(h, 2 * i);
        for (int i = 0; i < psegs; ++i)
            add_pseg(h, i + 2);
        for (int i = 0; i < refpts; ++i)
            add_refpt(h, 10 + i);
        return h;
    }
};

TEST_F(XssTest, EqualResultsCompareEqualAndVaAloneGives520)
{
    KS_XSS_HEADER *x = segs(2, 1, 3), *y = segs(2, 1, 3);
    EXPECT_EQ(ks_compare(x, y), 0);
    // The second reference point has id 11, so its Va[1] goes from 12 to 12.000001. Everything
    // before it is equal, which leaves 520 as the answer.
    y->refpt0->next->Va[1] += 1e-6;
    EXPECT_EQ(ks_compare(x, y), 520);
    delete_ob(x);
    delete_ob(y);
}

TEST_F(XssTest, CompareNamesTheFirstDifference)
{
    struct Case {
        const char *what;
        // The test object is passed in so that a row can reach the fixture's surfaces and exchange
        // one for the other.
        std::function<void(XssTest *, KS_XSS_HEADER *)> change;
        int expected;
    };
    // The codes follow the order of comparison: surfaces and tolerances, then the three ring
    // lengths, then the fields of curve segments, and finally those of reference points.
    const Case cases[] = {
        {"srfA", [](XssTest *t, KS_XSS_HEADER *y) { y->srfA = t->sb; }, 501},
        {"srfB", [](XssTest *t, KS_XSS_HEADER *y) { y->srfB = t->sa; }, 502},
        {"eps", [](XssTest *, KS_XSS_HEADER *y) { y->eps *= 2; }, 503},
        {"ftol", [](XssTest *, KS_XSS_HEADER *y) { y->ftol *= 2; }, 504},
        {"two csegs more", [](XssTest *, KS_XSS_HEADER *y) { add_cseg(y, 4); add_cseg(y, 6); }, 505},
        {"V_id0", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->next->V_id0 = 99; }, 508},
        {"V_id1", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->V_id1 = 99; }, 509},
        {"3D curve",
         [](XssTest *, KS_XSS_HEADER *y) {
             // The segment owns its curve, so the old one must be freed before the pointer is
             // replaced. The new one is released with the result.
             ks_db_crv(&y->cseg0->crv);
             y->cseg0->crv = line_curve({0, 0, 0}, {2, 0, 0});
         },
         510},
        {"pcrvA missing", [](XssTest *, KS_XSS_HEADER *y) { ks_db_crv(&y->cseg0->pcrvA); }, 511},
        {"pcrvB missing", [](XssTest *, KS_XSS_HEADER *y) { ks_db_crv(&y->cseg0->pcrvB); }, 512},
        {"tan0", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->tan0 = 0; }, 513},
        {"tan1", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->tan1 = 1; }, 514},
        {"lhsA", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->lhsA = 0; }, 515},
        {"rhsA", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->rhsA = 1; }, 516},
        {"lhsB", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->lhsB = 1; }, 517},
        {"rhsB", [](XssTest *, KS_XSS_HEADER *y) { y->cseg0->rhsB = 10; }, 518},
        {"one pseg more", [](XssTest *, KS_XSS_HEADER *y) { add_pseg(y, 2); }, 506},
        {"one refpt more", [](XssTest *, KS_XSS_HEADER *y) { add_refpt(y, 20); }, 507},
        {"V_id", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->V_id = 0; }, 519},
        {"Vb", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->Vb[0] = 0; }, 521},
        {"pVa", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->pVa[1] = 1; }, 522},
        {"pVb", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->pVb[0] = 1; }, 523},
        {"dist", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->dist = 0; }, 524},
        {"ptype", [](XssTest *, KS_XSS_HEADER *y) { y->refpt0->ptype = 0; }, 525},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two fresh results per row, so a change made by one row cannot carry over to the next.
        KS_XSS_HEADER *x = segs(2, 1, 2), *y = segs(2, 1, 2);
        c.change(this, y);
        EXPECT_EQ(ks_compare(x, y), c.expected);
        delete_ob(x);
        delete_ob(y);
    }
}

TEST_F(XssTest, CurveSegmentRingsOfTwoAndFourGive505)
{
    KS_XSS_HEADER *two = segs(0, 0, 0), *four = segs(0, 0, 0);
    // All segments are identical on purpose. A comparison that walked round the shorter ring while
    // following the longer one would find two equal to four, so the lengths themselves must be
    // compared.
    for (int i = 0; i < 2; ++i)
        add_cseg(two, 0);
    for (int i = 0; i < 4; ++i)
        add_cseg(four, 0);
    EXPECT_EQ(ks_compare(two, four), 505);
    EXPECT_EQ(ks_compare(four, two), 505);
    // An empty ring has a null head, so this pair also shows that the length test copes with it on
    // either side.
    KS_XSS_HEADER *none = segs(0, 0, 0);
    EXPECT_EQ(ks_compare(none, two), 505);
    EXPECT_EQ(ks_compare(two, none), 505);
    for (KS_XSS_HEADER *h : {two, four, none})
        delete_ob(h);
}

TEST_F(XssTest, SegmentsWithoutParameterCurvesCompareEqual)
{
    KS_XSS_HEADER *x = segs(0, 0, 0), *y = segs(0, 0, 0);
    // Both parameter curves are null on both sides, which counts as equal. A null on one side
    // alone gives 511 or 512 in the table above.
    add_cseg(x, 0, false);
    add_cseg(y, 0, false);
    EXPECT_EQ(ks_compare(x, y), 0);
    delete_ob(x);
    delete_ob(y);
}

TEST_F(XssTest, CheckRules)
{
    KS_XSS_HEADER *h = segs(2, 2, 2);
    EXPECT_EQ(ks_check(h), 0);
    int answer = -1;
    EXPECT_TRUE(debug_numbers(h, 0, &answer).empty());
    EXPECT_EQ(answer, 0);

    h->srfA = nullptr;
    EXPECT_EQ(ks_check(h), 2) << "a missing surface is bad";
    h->srfA = sa;
    h->srfB = nullptr;
    EXPECT_EQ(ks_check(h), 3);
    h->srfB = sb;
    h->eps = -1;
    EXPECT_EQ(ks_check(h), 4);
    h->eps = NAN;
    EXPECT_EQ(ks_check(h), 4);
    h->eps = 0;
    h->ftol = -1;
    EXPECT_EQ(ks_check(h), 5);
    h->ftol = NAN;
    EXPECT_EQ(ks_check(h), 5);
    h->ftol = 0;

    // A record whose successor does not link back to it.
    ks_xss_crvseg *second = h->cseg0->next;
    // The ring has two records. The first now fails because its successor no longer points back to
    // it, while the second still has a correct successor link. That is why the debug run lists a
    // single 6.
    second->prev = second;
    EXPECT_EQ(ks_check(h), 6);
    EXPECT_EQ(debug_numbers(h, 0, &answer), (std::vector<int>{6}));
    second->prev = h->cseg0;
    EXPECT_EQ(ks_check(h), 0);
    // Each failed link test of a record is reported: here both links are
    // missing.
    ks_xss_crvseg *first = h->cseg0, *last = first->prev;
    first->next = first->prev = nullptr;
    EXPECT_EQ(ks_check(h), 6);
    EXPECT_EQ(debug_numbers(h, 0, &answer), (std::vector<int>{6, 6}));
    EXPECT_EQ(answer, 100);
    first->next = second;
    first->prev = last;
    EXPECT_EQ(ks_check(h), 0);

    ks_curve *keep = second->pcrvB;
    // The curve is held in keep while the segment lacks it. It must be put back, because the
    // segment is what frees it when the result is deleted.
    second->pcrvB = nullptr;
    EXPECT_EQ(ks_check(h), 9);
    second->pcrvB = keep;
    keep = h->cseg0->crv;
    h->cseg0->crv = nullptr;
    EXPECT_EQ(ks_check(h), 7);
    h->cseg0->crv = keep;

    ks_xss_ptseg *ps = h->pseg0->prev;
    // One broken link in each of the other two rings: a missing prev among the point segments
    // gives 10, a missing next among the reference points gives 11.
    h->pseg0->prev = nullptr;
    EXPECT_EQ(ks_check(h), 10);
    h->pseg0->prev = ps;

    ks_xss_refpt *rp = h->refpt0->next;
    h->refpt0->next = nullptr;
    EXPECT_EQ(ks_check(h), 11);
    h->refpt0->next = rp;
    EXPECT_EQ(ks_check(h), 0);
    delete_ob(h);
}

TEST_F(XssTest, DeleteFreesTheRingsWithTheirCurvesAndLeavesTheSurfaces)
{
    KS_XSS_HEADER *h = segs(3, 2, 2);
    ks_ob *ob = h;
    mem.forget_released();
    ks_delete(&ob);
    for (const auto &r : mem.released()) {
        EXPECT_NE(r.first, static_cast<void *>(sa));
        EXPECT_NE(r.first, static_cast<void *>(sb));
    }
    // Each block has to be released with the size it was allocated with, including the points
    // nested in the point segments and the curves of the curve segments.
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(ks_check(sa), 0);
}

TEST_F(XssTest, ContentsAreFreedWhileTheRecordStays)
{
    KS_XSS_HEADER *h = segs(2, 3, 1);
    // Frees the three rings and sets their heads to null, but leaves the header and its surface
    // pointers in place. The null heads are what make the second call below harmless.
    ks_db_Hsegs_contents(h);
    EXPECT_EQ(h->pseg0, nullptr);
    EXPECT_EQ(h->cseg0, nullptr);
    EXPECT_EQ(h->refpt0, nullptr);
    EXPECT_EQ(h->srfA, sa);
    EXPECT_EQ(h->srfB, sb);
    // The header and both surfaces are still allocated.
    EXPECT_EQ(mem.live() > 0, true);
    ks_db_Hsegs_contents(h); // again: nothing left to free
    ks_db_Hsegs_contents(nullptr);
    EXPECT_EQ(ks_check(h), 0) << "an empty segment result is sound";
    delete_ob(h);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(XssTest, IndexCountAndSize)
{
    KS_XSS_HEADER *h = segs(3, 1, 2);
    EXPECT_EQ(ks_count(h), 3);
    EXPECT_EQ(ks_index(h, 0), h->cseg0->crv);
    EXPECT_EQ(ks_index(h, 1), h->cseg0->next->crv);
    // Indexes run round the ring in both directions: with three segments, -1 is the last one and 3
    // is the first again.
    EXPECT_EQ(ks_index(h, -1), h->cseg0->prev->crv);
    EXPECT_EQ(ks_index(h, 3), h->cseg0->crv) << "the ring wraps";
    // The first point segment made by segs has two points, hence two ks_xssd records. The loop
    // below adds each curve segment with its three curves, and the borrowed surfaces are left out.
    long long expected = sizeof(KS_XSS_HEADER) + sizeof(ks_xss_ptseg) + 2 * sizeof(ks_xssd) +
                         2 * sizeof(ks_xss_refpt);
    for (ks_xss_crvseg *s = h->cseg0; s; s = s->next == h->cseg0 ? nullptr : s->next)
        expected += sizeof(ks_xss_crvseg) + ks_size(s->crv) + ks_size(s->pcrvA) + ks_size(s->pcrvB);
    EXPECT_EQ(ks_size(h), expected);
    EXPECT_EQ(ks_copy(h), nullptr) << "segment results are not copied";
    delete_ob(h);
}

TEST_F(XssTest, DisplayShowsEachSegmentCurve)
{
    KS_XSS_HEADER *h = segs(2, 1, 0);
    {
        DisplayedSpans shown;
        EXPECT_EQ(ks_display(h), 0);
        // Two curve segments give two spans, so neither the parameter curves nor the point segment
        // is drawn. The second segment has id 2, and its curve therefore ends at (1, 2, 0).
        ASSERT_EQ(DisplayedSpans::spans.size(), 2u);
        expect_near_all(DisplayedSpans::spans[1], {0, 0, 0, 1, 2, 0}, 1e-12);
    }
    // Without a display hook every curve fails to show.
    EXPECT_EQ(ks_display(h), -1);
    delete_ob(h);
}

TEST_F(XssTest, PrintsTheHeaderAndTheReferencePoints)
{
    KS_XSS_HEADER *h = segs(0, 1, 1);
    PrintCapture cap;
    EXPECT_EQ(ks_print(h, 1), 0);
    const std::string head = "CLASS: KS_XSS_HEADER\n"
                             "KS_XSS_SEGSHP:    P\n"
                             "->srfA            P\n"
                             "->srfB            P\n"
                             "->eps             1e-06\n"
                             "->ftol            0.0001\n"
                             "->pseg0           P\n"
                             "->cseg0           P\n"
                             "->refpt0          P\n"
                             "Number of psegs:  1\n"
                             "Number of csegs:  0\n"
                             "Number of refpts: 1\n";
    EXPECT_EQ(cap.masked("P"), head);
    cap.clear();
    EXPECT_EQ(ks_print(h, 2), 0);
    const std::string text = cap.masked("P");
    // At level 2 the surfaces are printed between the header and the reference points. The test
    // compares the beginning and the end exactly and looks for just one heading in between.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\nSurface B\n"), std::string::npos);
    const std::string tail = "\nReferenct Point 0:\n"
                             "  Va = ( 10  11  12 )\n"
                             "  Vb = ( 10.5  11.5  12.5 )\n"
                             "  |Va - Vb| = 0.866025   ptype = 1\n";
    // The subtraction below is unsigned and would wrap round if the text were shorter than the
    // tail, so the test stops here in that case.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    h->srfA = nullptr;
    EXPECT_EQ(ks_print(h, 2), -1);
    delete_ob(h);
}

// ------------------------------------------------------------ face / face

// The unit square at height h as a face with one counter-clockwise loop of
// four trimming edges.
ks_face *square_face(double h)
{
    // The first corner is repeated as a fifth entry, so edge i runs from corner i to corner i + 1
    // and the last edge closes the loop without special treatment.
    const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    ks_tedge *te0 = nullptr, *last = nullptr;
    for (int i = 0; i < 4; ++i) {
        const double *P = corner[i], *Q = corner[i + 1];
        // Passing the previous edge links the new one behind it. On this square the surface
        // parameters equal x and y, so the parameter curve uses the same corners without the
        // height.
        last = ks_bld_te(nullptr, last, nullptr, line_curve({P[0], P[1], h}, {Q[0], Q[1], h}), 1e-6, 0,
                         -1, 1, line_curve({P[0], P[1]}, {Q[0], Q[1]}), 1e-6, nullptr);
        if (!te0)
            te0 = last;
    }
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    // The face takes over the surface and the loop with its edges, so deleting the face releases
    // everything built here.
    return ks_bld_face(nullptr, nullptr, nullptr, flat_square(h), 0, 0, bnd);
}

// Appends a new trimming edge to one of the result's rings. The edge in te belongs to the record
// and is freed with it, whereas ote is an existing edge of a face, or null, and is just referred
// to.
KS_TEDL *add_tedl(KS_TEDL *&ring, ks_tedge *ote)
{
    KS_TEDL *d = append(ring);
    d->te = ks_bld_te(nullptr, nullptr, nullptr, line_curve({0, 0.5, 0}, {1, 0.5, 0}), 1e-6, 0, -1, 1,
                      line_curve({0, 0.5}, {1, 0.5}), 1e-6, nullptr);
    d->eonf0 = d->eonf1 = 1;
    d->ote0 = ote;
    d->t0 = 0.5;
    return d;
}

struct XffTest : BalancedMemoryTest {
    ks_face *fa = nullptr, *fb = nullptr;
    void SetUp() override
    {
        fa = square_face(0);
        fb = square_face(1);
        // A face that could not be built ends the set-up here, since result() reads through both
        // pointers.
        ASSERT_NE(fa, nullptr);
        ASSERT_NE(fb, nullptr);
    }
    void TearDown() override
    {
        delete_ob(fa);
        delete_ob(fb);
        BalancedMemoryTest::TearDown();
    }
    // Gives face A two new edges and face B one, three in all. The first edge in each ring refers
    // to an edge of its face, and the second one of face A refers to none.
    KS_XFF_HEADER *result()
    {
        auto *h = static_cast<KS_XFF_HEADER *>(ks_create(KS_XFF_HEADER_ID));
        h->fA = fa;
        h->fB = fb;
        h->ftol = 1e-5;
        add_tedl(h->nteAdp, fa->ob->te0);
        add_tedl(h->nteAdp, nullptr);
        add_tedl(h->nteBdp, fb->ob->te0);
        return h;
    }
};

TEST_F(XffTest, DeleteFreesTheNewTrimmingEdgesAndNeitherFace)
{
    KS_XFF_HEADER *h = result();
    // The edge addresses are gathered while the rings exist. After the deletion they are compared
    // as bare addresses and not followed.
    std::vector<void *> edges;
    for (KS_TEDL *ring : {h->nteAdp, h->nteBdp})
        for (KS_TEDL *d = ring; d; d = d->next == ring ? nullptr : d->next)
            edges.push_back(d->te);
    ASSERT_EQ(edges.size(), 3u);
    ks_ob *ob = h;
    mem.forget_released();
    const size_t before = mem.live();
    ks_delete(&ob);
    std::vector<void *> freed;
    for (const auto &r : mem.released())
        freed.push_back(r.first);
    for (void *te : edges)
        EXPECT_NE(std::find(freed.begin(), freed.end(), te), freed.end()) << "new edge freed";
    // The old edges are included because the result refers to two of them through ote0. Deleting
    // the result must not follow that reference and free them.
    for (void *kept : {static_cast<void *>(fa), static_cast<void *>(fb), static_cast<void *>(fa->srf),
                       static_cast<void *>(fa->ob->te0), static_cast<void *>(fb->ob->te0)})
        EXPECT_EQ(std::find(freed.begin(), freed.end(), kept), freed.end());
    EXPECT_LT(mem.live(), before);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(ks_check(fa), 0);
    EXPECT_EQ(ks_check(fb), 0);
}

TEST_F(XffTest, CompareAlwaysAnswersMinusTwo)
{
    KS_XFF_HEADER *x = result(), *y = result();
    EXPECT_EQ(ks_compare(x, y), -2);
    // Even a result compared with itself gives -2, so the answer does not depend on the contents
    // and must not be read as a difference.
    EXPECT_EQ(ks_compare(x, x), -2);
    EXPECT_EQ(ks_copy(x), nullptr) << "face/face results are not copied";
    delete_ob(x);
    delete_ob(y);
}

TEST_F(XffTest, DisplayShowsTheNewEdgesOfBothRings)
{
    KS_XFF_HEADER *h = result();
    {
        DisplayedSpans shown;
        EXPECT_EQ(ks_display(h), 0);
        // Two edges for face A and one for face B, each a straight space curve of one span. The
        // parameter curves are not drawn.
        EXPECT_EQ(DisplayedSpans::spans.size(), 3u);
    }
    delete_ob(h);
}

TEST_F(XffTest, CheckRules)
{
    KS_XFF_HEADER *h = result();
    EXPECT_EQ(ks_check(h), 0);
    h->fA = nullptr;
    EXPECT_EQ(ks_check(h), 2) << "a missing face is bad";
    h->fA = fa;
    h->fB = nullptr;
    EXPECT_EQ(ks_check(h), 3);
    h->fB = fb;
    h->ftol = NAN;
    EXPECT_EQ(ks_check(h), 4);
    h->ftol = -1;
    EXPECT_EQ(ks_check(h), 4);
    int answer = 0;
    h->fA = nullptr;
    // ftol is still -1 at this point, so the debug run reports the missing face and the tolerance
    // together.
    EXPECT_EQ(debug_numbers(h, 0, &answer), (std::vector<int>{2, 4}));
    EXPECT_EQ(answer, 100);
    h->fA = fa;
    delete_ob(h);
}

TEST_F(XffTest, SizeAndPrint)
{
    KS_XFF_HEADER *h = result();
    long long expected = sizeof(KS_XFF_HEADER);
    // Each record counts with its new edge and that edge's curves. The faces and the old edges
    // referred to are not part of the result's size.
    for (KS_TEDL *ring : {h->nteAdp, h->nteBdp})
        for (KS_TEDL *d = ring; d; d = d->next == ring ? nullptr : d->next)
            expected += sizeof(KS_TEDL) + ks_size(d->te);
    EXPECT_EQ(ks_size(h), expected);

    PrintCapture cap;
    EXPECT_EQ(ks_print(h, 2), 0);
    // These lines are the same for all three records, because add_tedl sets just the two eonf
    // marks and the rest stays 0.
    const std::string record = "                  eonf0 =    1     eonf1 =    1\n"
                               "                ff_tan0 =    0   ff_tan1 =    0\n"
                               "                    lhs =    0       rhs =    0\n"
                               "                ->te = P\n";
    // The t0 line follows ote0 where an old edge is set, so it appears for the first record of
    // each ring and is absent for the second record of face A. Numbering starts again at 0 in the
    // second ring.
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_XFF_HEADER\n"
                               "KS_FFXHP:  P\n"
                               "->fA       P\n"
                               "->fB       P\n"
                               "->ftol     1e-05\n"
                               "->nteAdp   P\n"
                               "->nteBdp   P\n"
                               "Number new face A tedges:  2\n"
                               "Number new face B tedges:  1\n"
                               "\nList of KS_TEDLs in ->nteAdp\n"
                               "->nteAdp   0:     V_id0 =    0     V_id1 =    0\n" +
                                   record + "ote0: P\n  (t0 = 0.5)\note1: P\n\n" +
                                   "->nteAdp   1:     V_id0 =    0     V_id1 =    0\n" + record +
                                   "ote0: P\n\note1: P\n\n"
                                   "\nList of KS_TEDLs in ->nteBdp\n"
                                   "->nteAdp   0:     V_id0 =    0     V_id1 =    0\n" +
                                   record + "ote0: P\n  (t0 = 0.5)\note1: P\n\n");
    delete_ob(h);
}

} // namespace
