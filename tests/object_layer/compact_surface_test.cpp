// The compact surface itself: layout, conversion from and to kernel
// surfaces, caches, the rational test, copies, refusals and the dump.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compact_test_util.h"
#include "ks_test.h"

using namespace cmptest;
using srftest::RandomShape;

// Checks how ksCompactSurface stores a kernel surface and hands it back. Typically a seeded
// srftest surface is converted by the constructor or by fromKS, the public fields, knots and
// control points are read directly, and toKS yields a kernel surface to compare with the source.
// The bounding box is cached, so writes through CV stay unseen until modified() is called. An
// object that holds nothing has a null block, which is also what refused input or refused memory
// must leave behind.
TEST(CompactSurface, KnotCountsAndExtraEndKnots)
{
    // Clamped cubic in u, degree 1 in v.
    SurfacePtr s = srftest::random_surface({3, 1, 4, 3, 0, 0, false, true}, 41);
    zmKS::ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    // A direction with n spans of degree m holds n + 2m + 1 knots, indexed from -m to n + m, and n
    // + m control points. Here u has 11 knots at -3 to 7 and 7 control points; v has 6 knots at -1
    // to 4 and 4 control points.
    EXPECT_EQ(c.getNumUKnots(), 4 + 2 * 3 + 1);
    EXPECT_EQ(c.getNumVKnots(), 3 + 2 * 1 + 1);
    EXPECT_EQ(c.getNumUCVs(), 7);
    EXPECT_EQ(c.getNumVCVs(), 4);
    // The outermost knot at either end is added to those of the kernel and at a clamped end
    // repeats its neighbour. In v, of degree 1, this holds although the first stored interval is
    // not empty.
    EXPECT_EQ(c.knotU(-3), c.knotU(-2));
    EXPECT_EQ(c.knotU(7), c.knotU(6));
    EXPECT_EQ(c.knotV(-1), c.knotV(0));
    EXPECT_EQ(c.knotV(4), c.knotV(3));
    // The knots the kernel stores, in order.
    const std::vector<double> uk = srftest::u_knots(s.get());
    // The kernel stores nu + 2 mu - 1 = 9 knots, and the first of them sits at compact index 1 -
    // mu = -2. A larger count would carry the loop past the knots of c.
    ASSERT_EQ(uk.size(), 4u + 2 * 3 - 1);
    for (int i = 0; i < static_cast<int>(uk.size()); ++i)
        EXPECT_EQ(c.knotU(i - 2), uk[static_cast<size_t>(i)]);

    // An unclamped periodic cubic: one first (last) interval beyond.
    std::vector<double> k;
    for (int i = 0; i < 4 + 5; ++i)
        k.push_back(0.5 * i * i / 8.0 + i);
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {std::cos(i), std::sin(i), double(j)});
    SurfacePtr p = srftest::surface(3, 3, 1, k, {0, 1, 2, 3}, pts, 0, 0, 2, 0);
    ASSERT_NE(p, nullptr);
    zmKS::ksCompactSurface cp(p.get());
    ASSERT_NE(cp.block, nullptr);
    // With k[0] = 0 and k[1] = 1.0625 the knot added in front is -1.0625. Behind, k ends in
    // 10.0625 and 12, so the added knot is 12 + 1.9375 = 13.9375.
    EXPECT_DOUBLE_EQ(cp.knotU(-3), k[0] - (k[1] - k[0]));
    EXPECT_DOUBLE_EQ(cp.knotU(cp.nu + 3), k.back() + (k.back() - k[k.size() - 2]));
    double a, b;
    cp.getUDomain(a, b);
    // The domain runs from knot 0 to knot nu, which are k[2] = 2.25 and k[6] = 8.25 here.
    EXPECT_EQ(a, k[2]);
    EXPECT_EQ(b, k[k.size() - 3]);
}

// toKS(fromKS(s)) gives s back for equal rational flags 0 or 1.
TEST(CompactSurface, RoundTripThroughKernelSurface)
{
    // Plain and rational nets both occur with clamped and with unclamped ends, and the degrees
    // differ between u and v in three of the four shapes.
    const RandomShape shapes[] = {{3, 3, 4, 5, 0, 0, true, true},
                                  {2, 3, 3, 4, 1, 1, false, true},
                                  {5, 1, 2, 3, 0, 0, false, false},
                                  {1, 2, 3, 2, 1, 1, false, false}};
    unsigned seed = 50;
    for (const RandomShape &shape : shapes) {
        SurfacePtr s = srftest::random_surface(shape, ++seed);
        zmKS::ksCompactSurface c(s.get());
        SurfacePtr t(c.toKS());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mu, s->mu);
        EXPECT_EQ(t->mv, s->mv);
        EXPECT_EQ(t->nu, s->nu);
        EXPECT_EQ(t->nv, s->nv);
        EXPECT_EQ(t->ratu, s->ratu);
        EXPECT_EQ(t->ratv, s->ratv);
        EXPECT_EQ(t->formu, s->formu);
        EXPECT_EQ(t->formv, s->formv);
        EXPECT_EQ(srftest::u_knots(t.get()), srftest::u_knots(s.get()));
        EXPECT_EQ(srftest::v_knots(t.get()), srftest::v_knots(s.get()));
        EXPECT_EQ(srftest::points(t.get()), srftest::points(s.get()));
        EXPECT_EQ(srftest::grid_fault(t.get()), "");
        // The check result is compared with that of the source, not with a fixed value, so the
        // conversion must neither add nor hide a complaint.
        EXPECT_EQ(ks_check(t.get()), ks_check(s.get()));
    }
    zmKS::ksCompactSurface empty;
    EXPECT_EQ(empty.toKS(), nullptr);
}

TEST(CompactSurface, WeightsMultipliedInBecomeAFourthCoordinate)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, -1, -1, true, true}, 61);
    zmKS::ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    EXPECT_EQ(c.dim, 4);
    EXPECT_EQ(c.dimh, 4);
    EXPECT_FALSE(c.inputRat);
    SurfacePtr t(c.toKS());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dim, 4);
    // The flags go in as -1 and come back as 0, because the fourth value is now a coordinate and
    // no longer a weight. The points survive this round trip, the flags do not.
    EXPECT_EQ(t->ratu, 0);
    EXPECT_EQ(t->ratv, 0);
    EXPECT_EQ(srftest::points(t.get()), srftest::points(s.get()));
    // Four plain coordinates evaluate as such.
    double P[4];
    // The net is clamped, so the surface starts exactly at its corner control point. P needs room
    // for dim = 4 values.
    ASSERT_TRUE(c.eval(c.uknots[0], c.vknots[0], P));
    const double *Q = c.CV(0, 0);
    for (int e = 0; e < 4; ++e)
        EXPECT_DOUBLE_EQ(P[e], Q[e]);
}

TEST(CompactSurface, ReallyRational)
{
    SurfacePtr s = srftest::cylinder(); // weights 1 and sqrt(1/2)
    zmKS::ksCompactSurface c(s.get());
    EXPECT_TRUE(c.reallyRat);
    c.setReallyRational(1e-12);
    EXPECT_TRUE(c.reallyRat);

    // All weights 1: not really rational, and evaluated without them.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * j), 1.0});
    SurfacePtr r = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts, 1, 1);
    zmKS::ksCompactSurface cr(r.get());
    double Pw[3], Su[3], Sv[3];
    // Evaluated before the weights are tested, to have a reference for the later result. The net
    // gives x = 2u, y = 2v and z = 4uv, so the point is (0.6, 1.2, 0.72).
    ASSERT_TRUE(cr.eval(0.3, 0.6, Pw, Su, Sv));
    cr.setReallyRational(1e-12);
    EXPECT_FALSE(cr.reallyRat);
    EXPECT_TRUE(cr.reallyRatKnown);
    double P[3], U[3], V[3];
    ASSERT_TRUE(cr.eval(0.3, 0.6, P, U, V));
    EXPECT_LE(rel_diff(P, Pw, 3), 1e-14);
    EXPECT_LE(rel_diff(U, Su, 3), 1e-14);
    EXPECT_LE(rel_diff(V, Sv, 3), 1e-14);
    // After an edit the verdict no longer holds: reallyRat goes back to true and is marked as not
    // known. A stale false would leave out weights that may have changed.
    cr.modified();
    EXPECT_TRUE(cr.reallyRat);
    EXPECT_FALSE(cr.reallyRatKnown);
}

TEST(CompactSurface, BoxIgnoresWeightsAndFollowsModified)
{
    SurfacePtr s = srftest::cylinder();
    zmKS::ksCompactSurface c(s.get());
    double lo[3], hi[3];
    c.getBoundingBox(lo, hi);
    EXPECT_EQ(lo[0], -1.0);
    EXPECT_EQ(hi[1], 1.0);
    EXPECT_EQ(lo[2], 0.0);
    EXPECT_EQ(hi[2], 1.0);
    // CV returns a pointer into the stored net, so the object cannot notice this write. The box
    // keeps its old top of 1 until modified() drops it.
    c.CV(0, 0)[2] = 5.0;
    c.getBoundingBox(lo, hi);
    EXPECT_EQ(hi[2], 1.0); // cached
    c.modified();
    c.getBoundingBox(lo, hi);
    EXPECT_EQ(hi[2], 5.0);
}

TEST(CompactSurface, CopiesAndAssignments)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 1, 1, true, true}, 62);
    zmKS::ksCompactSurface c(s.get());
    zmKS::ksCompactSurface d(c);
    ASSERT_NE(d.block, c.block);
    // The range covers the added end knots as well as those of the kernel.
    for (int i = c.uknotFirst; i <= c.uknotLast; ++i)
        EXPECT_EQ(d.knotU(i), c.knotU(i));
    for (int j = 0; j < c.vcvs; ++j)
        for (int i = 0; i < c.ucvs; ++i)
            for (int e = 0; e < 4; ++e)
                EXPECT_EQ(d.CV(i, j)[e], c.CV(i, j)[e]);
    // Going through a reference makes this a self-assignment. An operator that freed its block
    // before copying would lose the data here.
    zmKS::ksCompactSurface &self = d;
    d = self;
    EXPECT_NE(d.block, nullptr);
    // The cast gives the null the type of a kernel surface pointer; assigning it empties the
    // object.
    d = static_cast<const ks_surface *>(nullptr);
    EXPECT_EQ(d.block, nullptr);
    EXPECT_EQ(d.nu, 0);
}

// Sizes that are not held leave the object empty.
TEST(CompactSurface, RefusedLayoutsAndSizes)
{
    SurfacePtr s5 = srftest::random_surface({2, 2, 2, 2, 0, 0, true, true}, 63, 5);
    ASSERT_NE(s5, nullptr);
    zmKS::ksCompactSurface c5(s5.get());
    EXPECT_EQ(c5.block, nullptr);
    SurfacePtr s2 = srftest::random_surface({2, 2, 2, 2, 0, 0, true, true}, 64, 2);
    zmKS::ksCompactSurface c2;
    EXPECT_FALSE(c2.fromKS(s2.get()));
    EXPECT_EQ(c2.block, nullptr);
    zmKS::ksCompactSurface big;
    // Each direction would need 2^30 + 3 control points, and a net of that many squared, at 3
    // doubles each, takes about 2^64.6 bytes. The size computation must refuse this and not wrap
    // round to a small block.
    EXPECT_FALSE(big.initialize(1 << 30, 1 << 30, 3, 3, 0, 0, 3, false));
    EXPECT_EQ(big.block, nullptr);
    EXPECT_EQ(big.ucvs, 0);
    // INT32_MAX + 3 does not fit a 32-bit int, so the count for one direction already overflows.
    EXPECT_FALSE(big.initialize(INT32_MAX, 2, 3, 3, 0, 0, 3, false));
    EXPECT_FALSE(big.initialize(2, 2, 0, 3, 0, 0, 3, false));
    // Four coordinates are accepted only without a weight: the same call with false succeeds on
    // the next line.
    EXPECT_FALSE(big.initialize(2, 2, 3, 3, 0, 0, 4, true));
    EXPECT_TRUE(big.initialize(2, 2, 3, 3, 0, 0, 4, false));
    // The object holds a block at this point, so a failed fromKS must also drop the earlier
    // contents.
    EXPECT_FALSE(big.fromKS(nullptr));
    EXPECT_EQ(big.block, nullptr);
    double P[3];
    EXPECT_FALSE(big.eval(0.0, 0.0, P));
}

// Every refused allocation leaves an empty object (or a null surface) and
// no block behind.
TEST(CompactSurface, RefusedAllocations)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 2, 1, 1, true, true}, 65);
    {
        // The source surface was built before this counter, so its memory is neither refused nor
        // counted here.
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        zmKS::ksCompactSurface c;
        EXPECT_FALSE(c.initialize(3, 3, 3, 3, 0, 0, 3, false));
        EXPECT_FALSE(c.fromKS(s.get()));
        EXPECT_EQ(c.block, nullptr);
        EXPECT_EQ(zmKS::getSurfaceEvalCtx(3, 3, 3, 3), nullptr);
        mem.refuse_allocations(false);
        EXPECT_EQ(mem.live(), 0u);
    }
    zmKS::ksCompactSurface c(s.get());
    long used;
    {
        KsCountingMemory mem;
        SurfacePtr t(c.toKS());
        ASSERT_NE(t, nullptr);
        // The number of allocations in an undisturbed toKS bounds the loop below, which refuses
        // them one at a time.
        used = mem.allocations();
        t.reset();
    }
    for (long k = 0; k < used; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        SurfacePtr t(c.toKS());
        mem.fail_from(-1);
        // A refusal need not make toKS fail, but a surface that does come back must be complete.
        // It is released inside the scope so that its frees count towards the balance.
        if (t) {
            EXPECT_EQ(srftest::points(t.get()), srftest::points(s.get())) << k;
            t.reset();
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

namespace {
// The print callback receives only the line, so the lines gather in this shared vector, which has
// to be cleared before another print. Each line is copied into a string of its own.
std::vector<std::string> g_lines;
void collect(const char *line) { g_lines.emplace_back(line); }
} // namespace

TEST(CompactSurface, PrintThroughTheCallbackAndToAStream)
{
    SurfacePtr s = srftest::random_surface({2, 1, 2, 1, -1, -1, true, true}, 66);
    zmKS::ksCompactSurface c(s.get());
    g_lines.clear();
    c.print(collect);
    // Seven header lines, then a heading and 2 + 2 * 2 + 1 = 7 knots in u, a heading and 1 + 2 * 1
    // + 1 = 4 knots in v, and a heading with 4 * 2 control points: 29 lines.
    ASSERT_EQ(g_lines.size(), 7u + 1 + 7 + 1 + 4 + 1 + 4u * 2);
    EXPECT_EQ(g_lines[0], "--------------------");
    EXPECT_EQ(g_lines[1], "ksCompactSurface: mu mv: 2 1");
    EXPECT_EQ(g_lines[5], "                  dim dimh: 4 4");
    EXPECT_EQ(g_lines[6], "                  input rat: 0 really rat: 0");
    EXPECT_EQ(g_lines[7], "U-knots: ");
    char want[200];
    const double *Q = c.CV(3, 1);
    std::snprintf(want, sizeof want, "  cv %3d %3d: %f %f %f %f", 3, 1, Q[0], Q[1], Q[2], Q[3]);
    EXPECT_EQ(g_lines.back(), want);

    // Values wider than a short buffer are written whole.
    c.CV(3, 1)[0] = 1e200;
    g_lines.clear();
    c.print(collect);
    // With %f, 1e200 alone takes 201 digits, a point and 6 decimals, which is 208 characters.
    EXPECT_GT(g_lines.back().size(), 200u);

    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    c.print(f);
    std::rewind(f);
    std::string text;
    // The character is kept as an int so that EOF stays distinct from any byte. The text must
    // equal the callback lines, the wide one included, with a newline after each.
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(ch));
    std::fclose(f);
    std::string joined;
    for (const std::string &l : g_lines)
        joined += l + "\n";
    EXPECT_EQ(text, joined);
}
