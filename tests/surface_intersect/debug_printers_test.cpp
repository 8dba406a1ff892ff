// Debug printers of the surface/surface pipeline: what they print for
// small hand-built records, captured from the standard output.  Addresses
// and byte totals are not pinned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ks_test.h"
#include "object/point/box.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/debug_printers.h"
#include "surface_pair_context.h"

namespace {

// Runs the surface/surface debug printers on small records built by hand and compares the text
// they write to standard output, as a whole where it is short and by counted fragments where it is
// long. A test fills records on its stack, closes them into circular lists with ring, hangs them
// on a header and passes the printer call to captured. The records refer to each other by raw
// address, so they must outlive that call. TreePair and SmallCache wire up the two larger
// structures, which several tests share. The tree tests also need a SurfacePairContext, because
// that printer creates span pairs as it walks.
template <class F> std::string captured(F f)
{
    testing::internal::CaptureStdout();
    f();
    // Pushes text still held in the stdio buffer into the redirected stream before the capture is
    // read back.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

size_t occurrences(const std::string &s, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count separately:
    // "aa" occurs twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// Links the records into a ring in the given order.
template <class T> T *ring(std::vector<T *> v)
{
    // With three records, v[0] gets v[2] as prev and v[2] gets v[0] as next; a single record
    // points to itself both ways. Adding v.size() before subtracting 1 keeps the unsigned index
    // from wrapping at i = 0. The links are overwritten, so a record belongs to the last ring it
    // was put in.
    for (size_t i = 0; i < v.size(); ++i) {
        v[i]->next = v[(i + 1) % v.size()];
        v[i]->prev = v[(i + v.size() - 1) % v.size()];
    }
    // An empty list yields null, which is how the headers mark a missing ring.
    return v.empty() ? nullptr : v[0];
}

ks_xssd point(int vid, int sei, double x)
{
    // Zeroing first leaves both surface sides without a node, so a printer shows just their
    // headings unless the test sets one.
    ks_xssd d{};
    d.V_id = vid;
    d.s_e_i = sei;
    d.V[0] = x;
    d.V[1] = 2.0;
    d.V[2] = 3.0;
    d.dV[0] = 1.0;
    return d;
}

// ------------------------------------------------------------- segments

TEST(DebugPrinters, SegmentRecordPrintsEveryPointWithItsFields)
{
    // A header without segments gets the title and one line; the tolerances are not printed.
    KS_XSS_HEADER hs{};
    EXPECT_EQ(captured([&] { ks_pr_xss_segs("run 1", &hs); }),
              "Surface/surface inters. segment data for run 1\nno point segments\n");

    ks_snode node{};
    // The field values are mostly distinct, so that two fields printed in swapped order would
    // change the text.
    ks_xssd p = point(7, -1, 1.5);
    p.ss_tan = 1;
    p.m_seg = 4;
    p.a.node = &node;
    p.a.pV[0] = 0.25;
    p.a.pV[1] = 0.5;
    p.a.dpV[0] = 1.0;
    p.a.sing = 1;
    p.a.pc_on_s = 2;
    p.a.udir = -1;
    p.a.vdir = 1;
    p.a.lhs = 3;
    p.a.rhs = 4;
    ks_xssd *r = ring<ks_xssd>({&p});
    ks_xss_ptseg seg{};
    // One point serves as both ends, so the walk has to print it once and stop.
    seg.xssd0 = seg.xssd1 = r;
    seg.lhsA = 1;
    seg.rhsA = 2;
    seg.lhsB = 3;
    seg.rhsB = 4;
    hs.pseg0 = ring<ks_xss_ptseg>({&seg});
    hs.eps = 0.001;
    hs.ftol = 1e-6;
    // Pins field order, spacing and number format together: 1e-6 appears as 1e-06, and vectors put
    // one number on a line with a blank line after the last. Side B has no node, so the text ends
    // at its heading.
    const std::string want = "Surface/surface inters. segment data for run 1\n"
                             "eps  = 0.001 ftol = 1e-06\n"
                             "point segments:\n"
                             "\n   point segment # 1   lhsA, rhsA, lhsB, rhsB: 1  2  3  4\n"
                             "\n   span/span data  1\n"
                             "   V_id 7   ss_tan 1   s_e_i -1\n"
                             "   V :  1.5\n 2\n 3\n\n"
                             "   dV:  1\n 0\n 0\n\n"
                             "   m_seg? 4\n"
                             "   point data span A :\n"
                             "      pV :  0.25\n 0.5\n\n"
                             "      dpV:  1\n 0\n\n"
                             "      sing: 1  pc_on_s: 2  udir: -1  vdir: 1  lhs: 3  rhs: 4\n"
                             "   point data span B :\n";
    EXPECT_EQ(captured([&] { ks_pr_xss_segs("run 1", &hs); }), want);
}

TEST(DebugPrinters, SegmentRecordNumbersSegmentsAndTheirPoints)
{
    ks_xssd a = point(1, -1, 0.0), b = point(2, 0, 1.0), c = point(3, 1, 2.0);
    ks_xssd d = point(4, -1, 5.0), e = point(5, 1, 6.0);
    ks_xss_ptseg s1{}, s2{};
    s1.xssd0 = ring<ks_xssd>({&a, &b, &c});
    // xssd1 names the last point of the ring, here the one just before xssd0 when going round.
    s1.xssd1 = &c;
    s2.xssd0 = ring<ks_xssd>({&d, &e});
    s2.xssd1 = &e;
    KS_XSS_HEADER hs{};
    hs.pseg0 = ring<ks_xss_ptseg>({&s1, &s2});
    // A null title is allowed and prints as nothing, leaving the space after "for" in place.
    const std::string out = captured([&] { ks_pr_xss_segs(nullptr, &hs); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("Surface/surface inters. segment data for \n", 0), 0u);
    EXPECT_EQ(occurrences(out, "   point segment # 1"), 1u);
    EXPECT_EQ(occurrences(out, "   point segment # 2"), 1u);
    // Point numbers restart in each segment: the first has points 1 to 3 and the second 1 and 2,
    // so "3" shows up once and "2" twice.
    EXPECT_EQ(occurrences(out, "span/span data  3\n"), 1u);
    EXPECT_EQ(occurrences(out, "span/span data  2\n"), 2u);
    // Three points plus two, each printed once even though the rings are closed.
    EXPECT_EQ(occurrences(out, "   V_id "), 5u);
    // No surface node: the side headings alone.
    EXPECT_EQ(occurrences(out, "      pV "), 0u);
    EXPECT_EQ(occurrences(out, "   point data span B :\n"), 5u);
}

TEST(DebugPrinters, UnfinishedSegmentsAreThoseWhoseEndsDiffer)
{
    // A closed loop: the same vertex at both ends.
    ks_xssd a = point(3, -1, 0.0), b = point(4, 0, 1.0), c = point(3, 1, 0.0);
    ks_xss_ptseg loop{};
    loop.xssd0 = ring<ks_xssd>({&a, &b, &c});
    loop.xssd1 = &c;
    KS_XSS_HEADER hs{};
    hs.pseg0 = ring<ks_xss_ptseg>({&loop});
    // When segments exist but all are finished, a message says so; compare the header without
    // segments at the end of this test.
    EXPECT_EQ(captured([&] { ks_pr_xss_unfin(&hs); }), "  No unfinished point segments\n");

    // A run from a -2 start to a 2 end counts as finished as well.
    ks_xssd d = point(8, -2, 0.0), e = point(9, 2, 1.0);
    // The vertices 8 and 9 differ here, so it is the s_e_i values -2 and 2 alone that make this
    // run finished.
    ks_xss_ptseg run{};
    run.xssd0 = ring<ks_xssd>({&d, &e});
    run.xssd1 = &e;
    // Open: different vertices, ends -1 and 1.
    ks_xssd f = point(10, -1, 0.0), g = point(11, 1, 1.0);
    ks_xss_ptseg open{};
    open.xssd0 = ring<ks_xssd>({&f, &g});
    open.xssd1 = &g;
    ks_xss_ptseg broken{};
    // xssd1 stays null. The point f still carries the links of the ring made for the open segment,
    // and the printer has to report this segment without following them.
    broken.xssd0 = &f;
    // Puts loop, until now a ring of its own, into a ring of four. The order fixes the numbers in
    // the output: open is 3 and broken is 4.
    hs.pseg0 = ring<ks_xss_ptseg>({&loop, &run, &open, &broken});
    const std::string out = captured([&] { ks_pr_xss_unfin(&hs); });
    EXPECT_EQ(occurrences(out, "\npoint segment # 3 is unfinished:\n"), 1u);
    // Numbers count all segments, finished ones included, so the single unfinished segment is
    // reported as 3, not 1.
    EXPECT_EQ(occurrences(out, "is unfinished"), 1u);
    EXPECT_EQ(occurrences(out, "\n   span/span data  ssxd0\n   V_id 10"), 1u);
    EXPECT_EQ(occurrences(out, "\n   span/span data  ssxd1\n   V_id 11"), 1u);
    // A segment lacking an end gets its own line and is left out of the total, which stays at 1.
    EXPECT_EQ(occurrences(out, "\npoint segment 4 has null end xssd\n"), 1u);
    const std::string tail = "\nTotal of 1 unfinished point segments\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

    KS_XSS_HEADER empty{};
    // No segments, or no header at all, gives no output, not even the message about finished
    // segments.
    EXPECT_EQ(captured([&] { ks_pr_xss_unfin(&empty); }), "");
    EXPECT_EQ(captured([&] { ks_pr_xss_unfin(nullptr); }), "");
}

// ------------------------------------------------------ bispan-pair record

TEST(DebugPrinters, PairRecordPrintsItsRingsAndCommonNormalState)
{
    ks_Hspsp h{};
    std::string out = captured([&] { ks_pr_xss_ph("empty", &h); });
    // Without a common-normal header no line about it.
    EXPECT_EQ(out, "Surface bispan intersection data for empty\n"
                   "no undistributed ssxds\n"
                   "no nodeA nodes\n");

    // Pairs a state with the presence of a ring. State 1 needs both rows, since the ring decides
    // between "none were found" and the listing.
    struct Case {
        int state;
        bool ring;
        const char *line;
    } cases[] = {{-1, false, "no global common normal points; not special case\n"},
                 {0, false, "special case global cnorms not yet computed\n"},
                 {1, false, "no special case global cnorms were found\n"},
                 {1, true, "special case global cnorms\n"}};
    for (const Case &c : cases) {
        ks_cnormd n{};
        n.V_id = 6;
        n.samedir = 1;
        n.dist = 0.5;
        // Corners with four different numbers show that the low corner is printed before the high
        // one.
        double lo[2] = {0.1, 0.2}, hi[2] = {0.3, 0.4};
        ks_mmbox box{lo, hi};
        n.uvboxa = &box;
        // The header and its ring live for one pass of the loop only.
        ks_cnormh ch{c.state, c.ring ? ring<ks_cnormd>({&n}) : nullptr};
        h.cnormh = &ch;
        out = captured([&] { ks_pr_xss_ph("cn", &h); });
        // The newline at the end of each expected line matters: without it "special case global
        // cnorms" would also match the "not yet computed" line.
        EXPECT_EQ(occurrences(out, c.line), 1u) << c.state;
        EXPECT_EQ(occurrences(out, "common normal data  1\n"), c.ring ? 1u : 0u);
        if (c.ring) {
            EXPECT_EQ(occurrences(out, "      V_id 6      samedir 1      dist :  0.5\n\n"), 1u);
            EXPECT_EQ(occurrences(out, "       uvboxa :  0.1\n 0.2\n\n              :  0.3\n 0.4\n"),
                      1u);
            // uvboxb was left null, and a null box is skipped without a heading.
            EXPECT_EQ(occurrences(out, "uvboxb"), 0u);
        }
    }
    // The last ch is gone once the loop ends, so h must drop its pointer before it is printed
    // again.
    h.cnormh = nullptr;

    // Undistributed points, and a span-A record with two span pairs, the
    // second holding one of each kind of point.
    ks_xssd u1 = point(1, 0, 0.0), u2 = point(2, 0, 1.0);
    h.xssd0 = ring<ks_xssd>({&u1, &u2});
    ks_xss_spA a{};
    // p1 stays empty to bring out the three "loop is null" lines, while p2 carries one record of
    // each kind.
    ks_xss_spAspB p1{}, p2{};
    ks_xssd q = point(3, 0, 0.0);
    ks_cnormd n{};
    ks_xss_inact in{};
    in.V_id = 12;
    in.type = 2;
    in.cornerA = 1;
    in.edgeB = 3;
    p2.xssd0 = ring<ks_xssd>({&q});
    p2.cnormd0 = ring<ks_cnormd>({&n});
    p2.inact0 = ring<ks_xss_inact>({&in});
    a.spAspB0 = ring<ks_xss_spAspB>({&p1, &p2});
    // A span-A record without any span pair, which must give the "no nodeB nodes" line.
    ks_xss_spA a2{};
    h.spA0 = ring<ks_xss_spA>({&a, &a2});
    out = captured([&] { ks_pr_xss_ph("full", &h); });
    EXPECT_EQ(occurrences(out, "undistributed ssxd points\n\n  intersection points\n"), 1u);
    EXPECT_EQ(occurrences(out, "srf/srf spanA/span  1\n  node A\n"), 1u);
    EXPECT_EQ(occurrences(out, "srf/srf spanA/span  2\n  node A\n  no nodeB nodes\n"), 1u);
    EXPECT_EQ(occurrences(out, "  spanA/spanB  1  for node B\n  ssxd loop is null\n"
                               "  cnorm loop is null\n  inactive point loop is null\n"),
              1u);
    EXPECT_EQ(occurrences(out, "  spanA/spanB  2  for node B\n\n  intersection points\n"), 1u);
    EXPECT_EQ(occurrences(out, "\n  common normal points\n    common normal data  1\n"), 1u);
    EXPECT_EQ(occurrences(out, "\n  inactive points\n    inactive point data  1\n"
                               "      V_id = 12  type = 2\n"),
              1u);
    // Fields that were not set print as 0, so the 1 and the 3 also show that the A and B columns
    // are not mixed up.
    EXPECT_EQ(occurrences(out, "      cornerA = 1  edgeA = 0  singA = 0\n"
                               "      cornerB = 0  edgeB = 3  singB = 0\n"),
              1u);
}

// -------------------------------------------------------------- trees

struct TreePair {
    // A has two bispans along u and B has one, so a leaf on A's second bispan starts at u = 1 and
    // can be told from B's leaf at u = 0.
    SurfacePtr A = srftest::unit_grid(2, 1), B = srftest::unit_grid(1, 1, 0.0, 0.5, 0.0);
    ks_xss_tnode leafA{}, leafB{};
    ks_xss_ovref linkA{}, linkB{};
    ks_csxd_eps x{};
    // The constructor stores addresses of the object's own members, so a TreePair must stay where
    // it was built.
    TreePair()
    {
        leafA.nu = leafA.nv = leafB.nu = leafB.nv = 1;
        leafA.snode = A->node0->unext; // the bispan [1, 2] x [0, 1]
        leafB.snode = B->node0;
        // Each leaf's list names the overlapping leaf of the other tree, so the same pair is
        // reached once from treeA and once from treeB.
        linkA.leaf = &leafB;
        linkB.leaf = &leafA;
        leafA.tnode = &linkA;
        leafB.tnode = &linkB;
        x.t = 0.5;
        x.uv[0] = 0.25;
        x.uv[1] = 0.75;
        x.dist = 1e-9;
        x.at_u_knot = 1;
        x.md_S_to_C = -1;
        x.from = -2;
        x.to = 1;
        // Only A's link gets a crossing, on edge 1. The walk from treeB must therefore print the
        // leaf pair without an edge block.
        linkA.exbi[1] = ring<ks_csxd_eps>({&x});
    }
};

TEST(DebugPrinters, TreePrinterWalksBothTreesAndMakesTheirSpanPairs)
{
    TreePair t;
    // The context is declared after t and so is destroyed first, while the surfaces it was given
    // still exist.
    SurfacePairContext cx(t.A.get(), t.B.get());
    cx.h.treeA = &t.leafA;
    cx.h.treeB = &t.leafB;
    const std::string out = captured([&] { ks_pr_xss_treecs(&cx.h); });
    const std::string want_head =
        "\nLooping over treeA's leaves\n"
        "\n  nodeA: u = 1.00000000000000e+00 , v = 0.00000000000000e+00 \n"
        "\n    tnodeB: u = 0.00000000000000e+00 , v = 0.00000000000000e+00 \n"
        "\n      edge 1 of nodeA vs tnodeB\n"
        "\n        t: 5.00000000000000e-01 \n"
        "        u: 2.50000000000000e-01 \n"
        "        v: 7.50000000000000e-01 \n";
    // Compares the beginning exactly; the rest is checked by fragments below.
    EXPECT_EQ(out.substr(0, want_head.size()), want_head);
    EXPECT_EQ(occurrences(out, "        dist: 1.00000000000000e-09 \n"
                               "        atkn .. t: 0, u: 1, v: 0\n"
                               "        md .. CSu: 0, CSv: 0, SC: -1\n"
                               "        parallel: 0, from: -2, to: 1\n"),
              1u);
    EXPECT_EQ(occurrences(out, "\nLooping over treeB's leaves\n"
                               "\n  nodeB: u = 0.00000000000000e+00 , v = 0.00000000000000e+00 \n"
                               "\n    tnodeA: u = 1.00000000000000e+00 , v = 0.00000000000000e+00 \n"),
              1u);
    EXPECT_EQ(occurrences(out, "edge 1 of nodeB"), 0u);
    // The one touching pair now has its span pair (made once).
    ASSERT_EQ(cx.pairs().size(), 1u);
    // The lookup takes the node of A first and the node of B second.
    EXPECT_NE(cx.pair(t.leafA.snode, t.leafB.snode), nullptr);
}

TEST(DebugPrinters, TreePrinterWithoutMemoryStillPrintsAndChangesNothing)
{
    TreePair t;
    SurfacePairContext cx(t.A.get(), t.B.get());
    cx.h.treeA = &t.leafA;
    cx.h.treeB = &t.leafB;
    // Output of a run with nothing refused, the yardstick for the runs below.
    const std::string full = captured([&] { ks_pr_xss_treecs(&cx.h); });
    // Drops the span pair made by that run, so that the next run has to allocate it again.
    cx.release();
    KsCountingMemory mem;
    // Repeats the print with the refusals starting at a later request each time, until a run gets
    // through without one. The text must be the same in every run, since the span pair is a
    // by-product of printing.
    for (long k = 0;; ++k) {
        mem.fail_from(k);
        const std::string out = captured([&] { ks_pr_xss_treecs(&cx.h); });
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(out, full) << k;
        if (!refused) {
            EXPECT_EQ(cx.pairs().size(), 1u);
            break;
        }
        // Whatever was refused, the index holds the pair or nothing.
        EXPECT_LE(cx.pairs().size(), 1u) << k;
        // A pair that was made belongs to the context, so it is released before checking that no
        // counted block is left.
        cx.release();
        EXPECT_EQ(mem.live(), 0u) << k;
        // Stops the loop should the refusals never end.
        ASSERT_LT(k, 50);
    }
    // mem is destroyed before cx, so the pair from the last run has to be released while mem is
    // still there.
    cx.release();
    EXPECT_EQ(captured([&] { ks_pr_xss_treecs(nullptr); }), "");
}

// ------------------------------------------------------ vertex/edge cache

struct SmallCache {
    // A different knot for each level, 1 to 4 from the outside in, lets the output show which
    // level a line came from.
    double ku = 1.0, kv = 2.0, kub = 3.0, kvb = 4.0;
    ks_xss_ve root{};
    ks_xss_ve_ua ua{};
    ks_xss_ve_va va{};
    ks_xss_ve_ub ub{};
    ks_xss_ve_vb vb1{}, vb2{};
    ks_pt_on_srf_res on{};
    ks_pt_on_res onE{};
    ks_ccxd_eps c1{}, c2{};
    SmallCache()
    {
        // Nests the levels as ua, va, ub, vb, each record holding the ring of the next level. Only
        // the innermost ring has two records.
        root.ua0 = ring<ks_xss_ve_ua>({&ua});
        root.cur = &vb1;
        ua.knot = &ku;
        ua.va0 = ring<ks_xss_ve_va>({&va});
        va.knot = &kv;
        va.ub0 = ring<ks_xss_ve_ub>({&ub});
        ub.knot = &kub;
        ub.vb0 = ring<ks_xss_ve_vb>({&vb1, &vb2});
        vb1.knot = vb2.knot = &kvb;
        // vb1: a vertex of A on B's bispan, an edge/edge crossing of two
        // points; vb2: a vertex of B on an edge of A computed, and a second
        // edge-on result that is computed but empty.
        on.on = 1;
        on.uv[0] = 0.5;
        vb1.VAonSB = &on;
        // The bits in q say which relations were computed, while the pointers hold the results. A
        // relation may have its bit set and still have no result.
        vb1.q = 1u << KS_XSS_VE_Q_VASB | 1u << KS_XSS_VE_Q_EAEB(0, 1);
        vb1.EAxEB[0][1] = ring<ks_ccxd_eps>({&c1, &c2});
        onE.foot_ok = 1;
        vb2.VBonEA[1] = &onE;
        // The VAEB(0) bit is set on purpose without a VAonEB[0] record.
        vb2.q = 1u << KS_XSS_VE_Q_VBEA(1) | 1u << KS_XSS_VE_Q_VAEB(0);
    }
};

TEST(DebugPrinters, CacheSummaryAloneWithoutPrint)
{
    SmallCache c;
    int last = 0;
    const std::string out = captured([&] { last = ks_xss_pr_ve(&c.root, 0); });
    // The one curve result comes from vb2, the one surface result from vb1, and the two crossings
    // from the ring in vb1.
    const std::string head = "\n***** SUMMARY OF VE DATA MEMORY ******\n"
                             "   number of uA's: 1\n"
                             "   number of vA's: 1\n"
                             "   number of uB's: 1\n"
                             "   number of vB's: 2\n"
                             "   number of poncrv's: 1\n"
                             "   number of ponsrf's: 1\n"
                             "   number of ccxeps's: 2\n"
                             "   total bytes allocated for VE data: ";
    ASSERT_EQ(out.substr(0, head.size()), head);
    const std::string rest = out.substr(head.size());
    // One more line: a number, then the end.
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), '\n');
    // The first character that is not a digit must be the final newline, so the line holds a plain
    // number and nothing else.
    EXPECT_EQ(rest.find_first_not_of("0123456789"), rest.size() - 1);
    EXPECT_GT(std::stoul(rest), 0u);
    // The result is that of the last printf: the length of that line.
    EXPECT_EQ(last, (int)(out.size() - out.rfind("   total bytes")));

    // A null root still gets the summary, with zero counts and zero bytes.
    const std::string none = captured([&] { ks_xss_pr_ve(nullptr, 0); });
    EXPECT_EQ(occurrences(none, "number of vB's: 0\n"), 1u);
    EXPECT_EQ(occurrences(none, "total bytes allocated for VE data: 0\n"), 1u);
}

TEST(DebugPrinters, CachePrintsEveryRecordThenTheSameSummary)
{
    SmallCache c;
    // Taken first without the records, to be found again unchanged at the end of the full print.
    const std::string summary = captured([&] { ks_xss_pr_ve(&c.root, 0); });
    const std::string out = captured([&] { ks_xss_pr_ve(&c.root, 1); });
    ASSERT_GT(out.size(), summary.size());
    EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
    EXPECT_EQ(out.rfind("\nV/E data structure\n\nRoot UA node: ", 0), 0u);
    EXPECT_EQ(occurrences(out, "\n******** UA RECORD #1 *********\nknot::  1\n\nfirst VA: "), 1u);
    EXPECT_EQ(occurrences(out, "\n  ******** VA RECORD #1 *********\nknot::  2\n\n  first UB: "),
              1u);
    // The UB level prints its knot with one colon and six decimals, unlike the other levels; the
    // text is pinned as it is.
    EXPECT_EQ(occurrences(out, "\n    ******** UB RECORD #1 *********\n    knot: 3.000000\n"), 1u);
    EXPECT_EQ(occurrences(out, "      ******** VB RECORD #1 *********\n      knot::  4\n\n\n"
                               "      q_VASB, q_VBSA: 1 0\n      VAonSB: \n"),
              1u);
    EXPECT_EQ(occurrences(out, "      ******** VB RECORD #2 *********\n"), 1u);
    EXPECT_EQ(occurrences(out, "          at_u_knot: 0\n          at_v_knot: 0\n"
                               "          perp: 1\n          uv:  0.5\n 0\n\n"),
              1u);
    // vb2: VAonEB[0] computed but without a result prints nothing more.
    EXPECT_EQ(occurrences(out, "      q_VAEB: 1 0\n      q_VBEA: 0 1\n      VBonEA[1]: \n"
                               "             at_knot: 0\n             perp: 1\n"),
              1u);
    EXPECT_EQ(occurrences(out, "VAonEB["), 0u);
    // Comes from vb2, which has no edge/edge bit set. vb1 has one, so its bits are listed singly,
    // including those that are 0.
    EXPECT_EQ(occurrences(out, "      All q_ExE's = 0\n"), 1u);
    EXPECT_EQ(occurrences(out, "      q_EAEB[0][1]: 1\n      EAxEB[0][1]: \n"), 1u);
    EXPECT_EQ(occurrences(out, "      q_EBEA[1][1]: 0\n"), 1u);
    // One block for each crossing in the two-record ring.
    EXPECT_EQ(occurrences(out, "\n          ccxd: "), 2u);
    EXPECT_EQ(occurrences(out, "          to: 0\n"), 2u);
}

} // namespace
