// The compact spline itself: layout, conversion from and to kernel splines,
// reuse of its storage, caches, the rational test, copies, refusals and the
// dump.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compact_spline_fixtures.h"
#include "ks_test.h"

using namespace csptest;
using zmKS::ksCompactSpline;

namespace {

// Walks the valid index range, both ends included. For degree 3 and 4 spans that is -3 to 7, so 11
// values, with the extra end knots among them.
std::vector<double> stored_knots(const ksCompactSpline &c)
{
    std::vector<double> k;
    for (int i = c.knotFirst; i <= c.knotLast; ++i)
        k.push_back(c.knot(i));
    return k;
}

// Copies the points in one piece, which relies on them lying back to back from CV(0), dimh doubles
// each. For a rational spline the weight is therefore part of every point.
std::vector<double> stored_points(const ksCompactSpline &c)
{
    return std::vector<double>(c.CV(0), c.CV(0) + c.ncvs * c.dimh);
}

// Gives the kernel spline's points in the same flat order as stored_points, so the two vectors can
// be compared directly.
std::vector<double> flat_points(const ks_spline *bs)
{
    std::vector<double> f;
    for (const auto &p : control_points(bs))
        f.insert(f.end(), p.begin(), p.end());
    return f;
}

} // namespace

// Checks the index arithmetic. With degree m and n spans, the kernel spline has n + 2m - 1 knots,
// the compact one n + 2m + 1, running from -m to n + m, and both have n + m points. For m = 3 and
// n = 4 this gives 9, 11 and 7.
TEST(CompactSpline, KnotCountsAndExtraEndKnots)
{
    // A clamped cubic with 4 spans: 11 knots held, 9 in the kernel spline.
    SplinePtr bs = random_spline(3, 3, 4, true, 11);
    ksCompactSpline c(bs.get());
    ASSERT_NE(c.block, nullptr);
    EXPECT_EQ(c.getNumKnots(), 11);
    EXPECT_EQ(spline_knots(bs.get()).size(), 9u);
    EXPECT_EQ(c.getNumCVs(), 7);
    EXPECT_EQ(c.ncvs, 7);
    EXPECT_EQ(c.order, 4);
    EXPECT_EQ(c.knotFirst, -3);
    EXPECT_EQ(c.knotLast, 7);
    const std::vector<double> k = spline_knots(bs.get());
    // Kernel knot i lies at index i - (m - 1), here i - 2, so that index 0 is the start of the
    // domain and index 4, the number of spans, its end.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c.knot(i - 2), k[static_cast<size_t>(i)]);
    // Clamped ends: the extra knots repeat the end knots.
    EXPECT_EQ(c.knot(-3), c.knot(-2));
    EXPECT_EQ(c.knot(7), c.knot(6));
    double a, b;
    c.getDomain(a, b);
    EXPECT_EQ(a, *bs->node0->t);
    EXPECT_EQ(b, *bs->noden->t);
    // Both accessors must reach the same storage, hence the comparison of addresses and not of
    // values.
    EXPECT_EQ(c.knots(0), &c.knot(0));

    // Unclamped: one first (last) interval again beyond each end.
    SplinePtr u = random_spline(2, 3, 5, false, 12);
    ksCompactSpline cu(u.get());
    ASSERT_NE(cu.block, nullptr);
    // The kernel's ten knots take indices -2 to 7, so -3 and 8 are the two that the conversion has
    // to make up. The tolerant comparison allows for rounding in the sums.
    EXPECT_DOUBLE_EQ(cu.knot(-3), cu.knot(-2) - (cu.knot(-1) - cu.knot(-2)));
    EXPECT_DOUBLE_EQ(cu.knot(8), cu.knot(7) + (cu.knot(7) - cu.knot(6)));

    // Degree 1: the extra knots equal the end knots.
    SplinePtr l = SplinePtr(make_spline(2, 1, {0, 1, 3}, {{0, 0}, {1, 1}, {3, 0}}));
    ksCompactSpline cl(l.get());
    ASSERT_NE(cl.block, nullptr);
    EXPECT_EQ(cl.getNumKnots(), 5);
    // Repeating the first and last interval, as for the unclamped cubic, would give -1 and 5 at
    // the ends instead of 0 and 3.
    EXPECT_EQ(stored_knots(cl), (std::vector<double>{0, 0, 1, 3, 3}));
}

// toKS(fromKS(bs)) gives bs back: knots, points, sizes and flags.
TEST(CompactSpline, RoundTripThroughKernelSpline)
{
    struct Case {
        SplinePtr bs;
        // Expected doubles per stored point: dim, plus one for the weight when the kernel spline
        // has rat == 1.
        int dimh;
    };
    std::vector<Case> cases;
    cases.push_back({random_spline(3, 3, 6, true, 21), 3});
    cases.push_back({random_spline(1, 1, 3, false, 22), 1});
    cases.push_back({random_spline(5, 4, 5, false, 23, 1), 5});
    cases.push_back({quarter_circle3(), 4});
    cases.push_back({full_circle(), 4});
    cases.push_back({periodic_cubic(), 2});
    // Rational in 4-D: all five doubles of each point kept.
    cases.push_back({SplinePtr(make_spline(4, 2, 1, 0, {0, 0, 1, 2, 2},
                                           {1, 2, 3, 4, 0.5, 2, 3, 4, 5, 2, 3, 4, 5, 6, 1.5,
                                            4, 5, 6, 7, 1})),
                     5});
    for (size_t k = 0; k < cases.size(); ++k) {
        ks_spline *bs = cases[k].bs.get();
        ASSERT_NE(bs, nullptr) << k;
        ksCompactSpline c(bs);
        ASSERT_NE(c.block, nullptr) << k;
        EXPECT_EQ(c.dimh, cases[k].dimh) << k;
        EXPECT_EQ(c.inputRat, bs->rat == 1) << k;
        EXPECT_EQ(c.form, bs->form) << k;
        // Compared without tolerance, so coordinates and weights have to pass through the
        // conversion unchanged, not be multiplied or divided by each other.
        EXPECT_EQ(stored_points(c), flat_points(bs)) << k;
        SplinePtr back(c.toKS());
        ASSERT_NE(back, nullptr) << k;
        EXPECT_EQ(back->dim, bs->dim) << k;
        EXPECT_EQ(back->m, bs->m) << k;
        EXPECT_EQ(back->n, bs->n) << k;
        EXPECT_EQ(back->rat, bs->rat) << k;
        EXPECT_EQ(back->form, bs->form) << k;
        EXPECT_EQ(spline_knots(back.get()), spline_knots(bs)) << k;
        EXPECT_EQ(flat_points(back.get()), flat_points(bs)) << k;
        // Equal neighbours share one value again.
        for (ks_cnode *n = back->node0->prev ? back->node0->prev : back->node0; n && n->next;
             n = n->next)
            if (*n->t == *n->next->t) {
                // Compares addresses, not values: neighbouring nodes of a multiple knot must point
                // at one shared double, not at two equal ones.
                EXPECT_EQ(n->t, n->next->t) << k;
            }
    }

    // Weights multiplied in: held as a plain spline of one more coordinate,
    // and given back so.
    SplinePtr wm(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {1, 0, 1, 0.5, 0.5, 0.5, 0, 1, 1}));
    // With rat == -1 the two coordinates and the weight count as three plain coordinates. The way
    // back gives dim 3 and rat 0, so only the numbers survive the round trip, not the original
    // flag.
    ksCompactSpline cw(wm.get());
    ASSERT_NE(cw.block, nullptr);
    EXPECT_EQ(cw.dim, 3);
    EXPECT_EQ(cw.dimh, 3);
    EXPECT_FALSE(cw.inputRat);
    SplinePtr wb(cw.toKS());
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(wb->dim, 3);
    EXPECT_EQ(wb->rat, 0);
    EXPECT_EQ(flat_points(wb.get()), flat_points(wm.get()));

    ksCompactSpline empty;
    EXPECT_EQ(empty.toKS(), nullptr);
}

TEST(CompactSpline, MalformedSplinesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One object is used for all the cases, so a refusal must also leave it empty and ready for
    // the next conversion.
    ksCompactSpline c;
    EXPECT_FALSE(c.fromKS(nullptr));
    // Non-finite or decreasing knots, an empty domain, non-finite points.
    const std::vector<std::vector<double>> knots = {
        {0, 0, nan, 2, 2}, {0, 0, 1, inf, inf}, {0, 0, 2, 1, 3}, {1, 1, 1, 1, 1}};
    for (const auto &k : knots) {
        SplinePtr bs(make_spline(2, 2, 0, 0, k, {0, 0, 1, 1, 2, 0, 3, 1}));
        // The kernel spline itself is built even with bad knots, which shows that the refusal
        // below comes from fromKS.
        ASSERT_NE(bs, nullptr);
        EXPECT_FALSE(c.fromKS(bs.get()));
        EXPECT_EQ(c.block, nullptr);
        EXPECT_EQ(c.span, 0);
        EXPECT_EQ(c.ncvs, 0);
    }
    SplinePtr p(make_spline(2, 2, 0, 0, {0, 0, 1, 2, 2}, {0, 0, 1, nan, 2, 0, 3, 1}));
    EXPECT_FALSE(c.fromKS(p.get()));
    // A chain cut before its end, and one with a node too many in front.
    SplinePtr cut = random_spline(2, 3, 4, true, 31);
    // Kept so that the rest of the chain can be hooked on again; the same spline must then be
    // accepted.
    ks_cnode *last = cut->noden->next;
    cut->noden->next = nullptr;
    EXPECT_FALSE(c.fromKS(cut.get()));
    cut->noden->next = last;
    EXPECT_TRUE(c.fromKS(cut.get()));
    ks_cnode *first = cut->node0->prev->prev;
    // Shares the first node's parameter, so the knot values stay in order and only the number of
    // nodes is wrong.
    ks_cnode extra = {first, nullptr, nullptr, first->t};
    first->prev = &extra;
    EXPECT_FALSE(c.fromKS(cut.get()));
    EXPECT_EQ(c.block, nullptr);
    // The extra node lives on the stack and must be unlinked before it goes out of scope, while
    // the spline still owns the rest of the chain.
    first->prev = nullptr;
    // Sizes that do not fit the 64-bit count or are below 1.
    EXPECT_FALSE(c.initialize(0, 3, 0, 3, false));
    EXPECT_FALSE(c.initialize(3, 0, 0, 3, false));
    EXPECT_FALSE(c.initialize(3, 3, 0, 0, false));
    // 2^30 + 3 points still fit a 32-bit int, but three doubles for each of them do not.
    EXPECT_FALSE(c.initialize(1 << 30, 3, 0, 3, false));
    EXPECT_FALSE(c.initialize(1 << 20, 3, 0, 1 << 20, true));
    // Here the number of points alone, 2147483000 + 1000, already exceeds the largest 32-bit int,
    // 2147483647.
    EXPECT_FALSE(c.initialize(2147483000, 1000, 0, 3, false));
    EXPECT_EQ(c.block, nullptr);
    EXPECT_EQ(c.dimh, 0);
}

TEST(CompactSpline, InitializeKeepsTheStorageForEqualSizes)
{
    // The arguments are span, degree, form, dimension and rational flag: 4 spans of degree 3 give
    // 7 points of 4 doubles.
    ksCompactSpline c(4, 3, 0, 3, true);
    ASSERT_NE(c.block, nullptr);
    EXPECT_EQ(c.dimh, 4);
    for (int i = c.knotFirst; i <= c.knotLast; ++i)
        c.knot(i) = i;
    for (int i = 0; i < c.ncvs; ++i)
        for (int e = 0; e < 4; ++e)
            c.CV(i)[e] = 10 * i + e + 1;
    double lo[3], hi[3];
    c.getBoundingBox(lo, hi);
    EXPECT_TRUE(c.boxValid);
    c.setReallyRational(1e-9);
    EXPECT_TRUE(c.reallyRatKnown);
    // Set by hand to something other than 0, so that the reset below can be seen.
    c.spanHint = 2;
    double *const block = c.block;
    const std::vector<double> knots = stored_knots(c), points = stored_points(c);

    // Same sizes, and same sizes with another form: block and contents stay,
    // caches dropped.
    for (int form : {0, 2}) {
        EXPECT_TRUE(c.initialize(4, 3, form, 3, true));
        EXPECT_EQ(c.block, block);
        EXPECT_EQ(c.form, form);
        EXPECT_EQ(stored_knots(c), knots);
        EXPECT_EQ(stored_points(c), points);
        EXPECT_FALSE(c.boxValid);
        EXPECT_FALSE(c.reallyRatKnown);
        // With the cached answer dropped, reallyRat falls back to the declared flag.
        EXPECT_TRUE(c.reallyRat);
        EXPECT_EQ(c.spanHint, 0);
    }
    // Other sizes: new storage laid out for them.
    EXPECT_TRUE(c.initialize(5, 2, 0, 2, false));
    EXPECT_EQ(c.dimh, 2);
    EXPECT_EQ(c.ncvs, 7);
    // One block holds everything. Span 5 and degree 2 need 10 knots, with index 0 two places in;
    // the 7 points of 2 doubles follow at 10, then the two box corners of 2 doubles each.
    EXPECT_EQ(c.knotArray, c.block + 2);
    EXPECT_EQ(c.cvs, c.block + 10);
    EXPECT_EQ(c.boxMin, c.cvs + 14);
    EXPECT_EQ(c.boxMax, c.boxMin + 2);
}

TEST(CompactSpline, ReallyRationalAndBox)
{
    // The flag rational is what the spline is declared as; really is the answer expected with a
    // tolerance of 1e-9.
    struct Case {
        std::vector<double> weights;
        bool rational, really;
    };
    // The first set differs by only 1e-12 and so counts as equal weights. The last one is never
    // stored, since a non-rational spline has no place for weights.
    const Case cases[] = {{{1, 1, 1 + 1e-12}, true, false},
                          {{1, 2, 1}, true, true},
                          {{1, 1, 1}, true, false},
                          {{3, 3, 3}, false, false}};
    for (const Case &k : cases) {
        ksCompactSpline c(1, 2, 0, 2, k.rational);
        for (int i = 0; i < 3; ++i) {
            c.CV(i)[0] = i;
            c.CV(i)[1] = -i * i;
            if (k.rational)
                c.CV(i)[2] = k.weights[static_cast<size_t>(i)];
        }
        EXPECT_EQ(c.reallyRat, k.rational);
        c.setReallyRational(1e-9);
        EXPECT_TRUE(c.reallyRatKnown);
        EXPECT_EQ(c.reallyRat, k.really);
        // Settled once: another tolerance changes nothing until modified.
        c.setReallyRational(10.0);
        EXPECT_EQ(c.reallyRat, k.really);
        c.modified();
        EXPECT_EQ(c.reallyRat, k.rational);
        // Under this tolerance even the weights 1, 2, 1 count as equal, so every case ends as not
        // really rational. The same call above had no effect because the answer was still cached.
        c.setReallyRational(10.0);
        EXPECT_FALSE(c.reallyRat);

        double lo[2], hi[2];
        c.getBoundingBox(lo, hi);
        EXPECT_EQ(lo[0], 0);
        EXPECT_EQ(hi[0], 2);
        EXPECT_EQ(lo[1], -4);
        EXPECT_EQ(hi[1], 0);
        // Writing through CV goes unnoticed by the caches, so whoever changes points has to call
        // modified() afterwards.
        c.CV(1)[1] = 7; // cached until modified
        c.getBoundingBox(lo, hi);
        EXPECT_EQ(hi[1], 0);
        c.modified();
        c.getBoundingBox(lo, hi);
        // The box is taken from the stored coordinates as they are: in the case with weight 2 at
        // this point the bound is still 7, not 3.5.
        EXPECT_EQ(hi[1], 7);
    }
}

TEST(CompactSpline, CopiesAreDeep)
{
    SplinePtr bs = quarter_circle3();
    ksCompactSpline c(bs.get());
    // Both caches are filled before copying, to show that the copy takes them over along with the
    // data.
    c.setReallyRational(1e-9);
    double lo[3], hi[3];
    c.getBoundingBox(lo, hi);
    ksCompactSpline d(c);
    ASSERT_NE(d.block, nullptr);
    EXPECT_NE(d.block, c.block);
    EXPECT_EQ(stored_knots(d), stored_knots(c));
    EXPECT_EQ(stored_points(d), stored_points(c));
    EXPECT_EQ(d.reallyRatKnown, true);
    EXPECT_EQ(d.reallyRat, true);
    EXPECT_TRUE(d.boxValid);
    double dl[3], dh[3];
    d.getBoundingBox(dl, dh);
    EXPECT_EQ(std::vector<double>(dl, dl + 3), std::vector<double>(lo, lo + 3));
    EXPECT_EQ(std::vector<double>(dh, dh + 3), std::vector<double>(hi, hi + 3));
    d.CV(0)[0] = 99;
    EXPECT_EQ(c.CV(0)[0], 1);

    d = d; // self-assignment keeps everything
    EXPECT_EQ(d.CV(0)[0], 99);
    ksCompactSpline e;
    e = c;
    EXPECT_EQ(stored_points(e), stored_points(c));
    // The cast selects the assignment from a kernel spline; a null one empties the target.
    e = static_cast<const ks_spline *>(nullptr);
    EXPECT_EQ(e.block, nullptr);
    EXPECT_EQ(e.span, 0);
    e = bs.get();
    EXPECT_EQ(stored_points(e), stored_points(c));
    ksCompactSpline empty;
    // The target holds a full spline at this point, so assigning an empty one has to clear it.
    e = empty;
    EXPECT_EQ(e.block, nullptr);
}

// Every refused allocation leaves an empty object (or a null spline) and no
// block behind.
TEST(CompactSpline, RefusedAllocations)
{
    SplinePtr bs = full_circle();
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        ksCompactSpline c;
        EXPECT_FALSE(c.initialize(3, 3, 0, 3, false));
        EXPECT_FALSE(c.fromKS(bs.get()));
        EXPECT_EQ(c.block, nullptr);
        mem.refuse_allocations(false);
        EXPECT_EQ(mem.live(), 0u);
    }
    ksCompactSpline c(bs.get());
    ASSERT_NE(c.block, nullptr);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        // A constructor has no return value to report the refusal, so callers have to test block.
        ksCompactSpline d(c);
        EXPECT_EQ(d.block, nullptr);
        EXPECT_EQ(d.span, 0);
        mem.refuse_allocations(false);
    }
    long used;
    {
        // A trial run counts the allocations of one successful conversion; the loop below then
        // refuses each of them in turn.
        KsCountingMemory mem;
        SplinePtr t(c.toKS());
        ASSERT_NE(t, nullptr);
        used = mem.allocations();
        // Freed while the counting memory is still in place, as the spline was allocated under it.
        t.reset();
    }
    ASSERT_GT(used, 2);
    for (long k = 0; k < used; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        SplinePtr t(c.toKS());
        mem.fail_from(-1);
        // A spline may come back despite the refusal, but then it must be complete.
        if (t) {
            EXPECT_EQ(spline_knots(t.get()), spline_knots(bs.get())) << k;
            EXPECT_EQ(flat_points(t.get()), flat_points(bs.get())) << k;
            t.reset();
        }
        // Holds for both outcomes, provided the spline has been freed first.
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

namespace {
// The print callback takes only the line and no user pointer, so the lines are gathered in a
// global, which each use clears first.
std::vector<std::string> g_lines;
void collect(const char *line) { g_lines.emplace_back(line); }
} // namespace

TEST(CompactSpline, PrintThroughTheCallbackAndToAStream)
{
    SplinePtr bs(make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 2}, {2, -1}, {3, 0.5}}));
    ksCompactSpline c(bs.get());
    ASSERT_NE(c.block, nullptr);
    g_lines.clear();
    c.print(collect);
    // Seven header lines, 2 + 2 * 2 + 1 = 7 knots, the points heading and 4 points.
    ASSERT_EQ(g_lines.size(), 7u + 7 + 1 + 4);
    EXPECT_EQ(g_lines[0], "--------------------");
    EXPECT_EQ(g_lines[1], "ksCompactSpline: degree: 2");
    EXPECT_EQ(g_lines[2], "                 span: 2");
    EXPECT_EQ(g_lines[3], "                 form: -2");
    EXPECT_EQ(g_lines[4], "                 dim dimh: 2 2");
    EXPECT_EQ(g_lines[5], "                  input rat: 0 really rat: 0");
    EXPECT_EQ(g_lines[6], "knots: ");
    EXPECT_EQ(g_lines[7], "       : 0.000000");
    EXPECT_EQ(g_lines[13], "       : 2.000000");
    EXPECT_EQ(g_lines[14], "CVs:");
    // Two values on each point line of a planar non-rational spline.
    EXPECT_EQ(g_lines[16], "  cv: 1.000000 2.000000 ");
    EXPECT_EQ(g_lines.back(), "  cv: 3.000000 0.500000 ");

    // Values wider than the line buffer are written whole.
    ksCompactSpline w(1, 1, 0, 4, true);
    ASSERT_NE(w.block, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 5; ++e) {
            w.CV(i)[e] = (e % 2 ? -1e300 : 1e300);
            w.knot(i) = i;
        }
    w.knot(-1) = 0;
    w.knot(2) = 1;
    g_lines.clear();
    w.print(collect);
    std::string want = "  cv: ";
    for (int e = 0; e < 5; ++e) {
        // 1e300 prints as 301 digits, a point and 6 decimals; with sign, space and terminator that
        // is 311 characters.
        char v[400];
        std::snprintf(v, sizeof v, "%f ", e % 2 ? -1e300 : 1e300);
        want += v;
    }
    EXPECT_GT(want.size(), 1500u);
    EXPECT_EQ(g_lines.back(), want);
    {
        // Refused: the line is cut to the buffer, not lost.
        KsCountingMemory mem;
        // Without memory for a longer line, print has only its fixed buffer: 1023 characters and
        // the terminating null.
        mem.refuse_allocations(true);
        g_lines.clear();
        w.print(collect);
        mem.refuse_allocations(false);
        EXPECT_EQ(g_lines.size(), 7u + 4 + 1 + 2);
        EXPECT_EQ(g_lines.back(), want.substr(0, 1023));
    }

    c.CV(3)[0] = 1e20;
    g_lines.clear();
    c.print(collect);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    c.print(f);
    // Needed between writing and reading the same stream, and to start from the beginning.
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(ch));
    std::fclose(f);
    std::string joined;
    for (const std::string &l : g_lines)
        joined += l + "\n";
    EXPECT_EQ(text, joined);

    // An empty object prints its header lines only.
    ksCompactSpline e;
    g_lines.clear();
    e.print(collect);
    // The seven header lines and the points heading, with no knots or points between or after
    // them.
    EXPECT_EQ(g_lines.size(), 8u);
    // A null callback or stream must simply be ignored; the casts choose the overload.
    e.print(static_cast<void (*)(const char *)>(nullptr));
    e.print(static_cast<FILE *>(nullptr));
}
