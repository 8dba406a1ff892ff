// The compact surface as a kernel object (class KS_COMPACT_SURFACE): its
// record, object-file body, evaluation through the class, box, maps and
// conversions, hostile files and refused allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "compact_record_util.h"
#include "compact_test_util.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object_layer/compact/compact_class_ops_internal.h"
#include "object_layer/compact/compact_classes.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"

using namespace cmptest;
using zmKS::ksCompactSurface;
using Rec = ks_compact_surface_record;

namespace {

using crtest::ObPtr;
using crtest::written;

Rec *rec(const ObPtr &p) { return crtest::rec<Rec>(p); }

// A record holding the compact copy of s.
ObPtr holding(const ks_surface *s)
{
    return crtest::holding<Rec, ksCompactSurface>(KS_COMPACT_SURFACE_ID, s);
}

// Same sizes, flags, knots (extra end knots included) and points.
void expect_same(const ksCompactSurface &a, const ksCompactSurface &b)
{
    // An ASSERT in a helper leaves the helper and not the test that called it. It keeps the loops
    // below from reading knots and points of an empty surface; the caller goes on with its own
    // checks.
    ASSERT_NE(a.block, nullptr);
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(a.nu, b.nu);
    EXPECT_EQ(a.nv, b.nv);
    EXPECT_EQ(a.mu, b.mu);
    EXPECT_EQ(a.mv, b.mv);
    EXPECT_EQ(a.formu, b.formu);
    EXPECT_EQ(a.formv, b.formv);
    EXPECT_EQ(a.dim, b.dim);
    EXPECT_EQ(a.dimh, b.dimh);
    EXPECT_EQ(a.inputRat, b.inputRat);
    // Runs mu knots past the domain on both sides, nu + 2 * mu + 1 in all: 3 spans of degree 2
    // compare the eight knots -2 to 5. A difference in the extra knots would not show in the
    // domain ends.
    for (int i = -a.mu; i <= a.nu + a.mu; ++i)
        EXPECT_EQ(a.knotU(i), b.knotU(i)) << i;
    for (int j = -a.mv; j <= a.nv + a.mv; ++j)
        EXPECT_EQ(a.knotV(j), b.knotV(j)) << j;
    for (int j = 0; j < a.vcvs; ++j)
        for (int i = 0; i < a.ucvs; ++i)
            for (int e = 0; e < a.dimh; ++e)
                EXPECT_EQ(a.CV(i, j)[e], b.CV(i, j)[e]) << i << " " << j;
}

// The surfaces of the tests: plain, rational with a double interior knot,
// periodic in u.
std::vector<SurfacePtr> surfaces()
{
    std::vector<SurfacePtr> s;
    s.push_back(srftest::random_surface({3, 2, 3, 2, 0, 0, false, true}, 7));
    s.push_back(srftest::random_surface({2, 3, 4, 3, 1, 1, true, true}, 8));
    s.push_back(srftest::periodic_ring());
    return s;
}

// A compact-surface body nested depth times around the record of s.
std::vector<unsigned char> nested(int depth, const ks_surface *s)
{
    std::vector<unsigned char> b;
    // A level is a class name and a flag of 1, with nothing after the inner record to close it. So
    // depth 1 is a good file, depth 2 puts a compact surface in a compact surface, and depth 1000
    // grows the file by names and flags alone.
    for (int k = 0; k < depth; ++k) {
        put_name(b, "KS_COMPACT_SURFACE");
        put_int(b, 1);
    }
    MemoryStream inner;
    EXPECT_EQ(ks_write(const_cast<ks_surface *>(s), inner.stream()), 0);
    b.insert(b.end(), inner.bytes().begin(), inner.bytes().end());
    return b;
}

} // namespace

TEST(CompactSurfaceClass, RecordWithoutCompactObject)
{
    EXPECT_EQ(ks_child(KS_COMPACT_SURFACE_ID, KS_POB2_ID), 1);
    EXPECT_EQ(ks_get_class_record(KS_COMPACT_SURFACE_ID)->size, static_cast<int>(sizeof(Rec)));
    KsCountingMemory mem;
    {
        ObPtr r(ks_create(KS_COMPACT_SURFACE_ID));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rec(r)->id, KS_COMPACT_SURFACE_ID);
        EXPECT_EQ(rec(r)->compact, nullptr);
        EXPECT_EQ(rec(r)->box, nullptr);
        EXPECT_EQ(ks_copy(r.get()), nullptr);
        // Filled with 7 so that the zeros checked below must have been written by ks_domain, which
        // answers 0 even though there is no surface.
        double dom[4] = {7, 7, 7, 7};
        EXPECT_EQ(ks_domain(r.get(), dom), 0);
        for (double d : dom)
            EXPECT_EQ(d, 0.0);
        EXPECT_EQ(ks_dim(r.get()), 0);
        EXPECT_EQ(ks_box(r.get()), nullptr);
        double lo[3], hi[3];
        EXPECT_EQ(ks_box_get(r.get(), lo, hi), -1);
        EXPECT_EQ(ks_size(r.get()), static_cast<int>(sizeof(Rec)));
        EXPECT_EQ(ks_check(r.get()), 0);
        const double P[3] = {0, 0, 0};
        double uv[2];
        EXPECT_EQ(ks_close_point(r.get(), P, uv), -1);
        EXPECT_EQ(ks_point_on(r.get(), P, 1e-3, uv), 0);
        // Nothing to evaluate: reported, not answered.
        double out0[3];
        double *out[1] = {out0};
        EXPECT_EQ(ks_eval2_n(0, 0, r.get(), 1, 0, out), -1);

        // Flag 0 in the file: written and read back without an object.
        const std::vector<unsigned char> bytes = written(r.get());
        // The flag tells the reader whether a surface record follows. With 0 the body ends at the
        // flag, so the reader makes no compact object and the pointer stays null.
        EXPECT_EQ(bytes, FileBytes().name("KS_COMPACT_SURFACE").i(0).b);
        MemoryStream in(bytes);
        ObPtr back(ks_read(in.stream()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(rec(back)->compact, nullptr);
        EXPECT_EQ(written(back.get()), bytes);

        ObPtr other(ks_create(KS_COMPACT_SURFACE_ID));
        EXPECT_EQ(ks_compare(r.get(), other.get()), -5);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(CompactSurfaceClass, FileHoldsTheSurfaceRecordAndReadsBackEqual)
{
    KsCountingMemory mem;
    for (const SurfacePtr &s : surfaces()) {
        ObPtr r = holding(s.get());
        ASSERT_NE(r, nullptr);
        // The body: flag 1 and the complete record of the kernel surface.
        const std::vector<unsigned char> bytes = written(r.get());
        std::vector<unsigned char> expected = FileBytes().name("KS_COMPACT_SURFACE").i(1).b;
        MemoryStream plain;
        ASSERT_EQ(ks_write(s.get(), plain.stream()), 0);
        expected.insert(expected.end(), plain.bytes().begin(), plain.bytes().end());
        EXPECT_EQ(hex(bytes), hex(expected));

        MemoryStream in(bytes);
        ObPtr back(ks_read(in.stream()));
        ASSERT_NE(back, nullptr);
        // The reader must consume the record to its last byte and no further, since in a longer
        // file the next record begins there.
        EXPECT_EQ(in.position(), bytes.size());
        ASSERT_NE(rec(back)->compact, nullptr);
        expect_same(*rec(back)->compact, ksCompactSurface(s.get()));
        // ks_compare answers -5 although expect_same has just compared the surface read back with
        // the original, and the two empty records above get -5 as well. For this class it cannot
        // serve as an equality test, which is why the tests compare fields and written bytes.
        EXPECT_EQ(ks_compare(r.get(), back.get()), -5);

        ObPtr copy(ks_copy(r.get()));
        ASSERT_NE(copy, nullptr);
        // The copy has a compact surface of its own. If the pointer were shared, an edit through
        // one record would show in the other.
        EXPECT_NE(rec(copy)->compact, rec(r)->compact);
        expect_same(*rec(copy)->compact, *rec(r)->compact);
        EXPECT_EQ(written(copy.get()), bytes);
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(CompactSurfaceClass, HostileFilesAreRefusedWithoutRecursion)
{
    SurfacePtr s = srftest::random_surface({3, 3, 2, 2, 0, 0, false, true}, 11);
    SurfacePtr flat = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 12, 2);
    MemoryStream spline_bytes;
    SplinePtr bs(plain_bezier(3, {{0, 0, 0}, {1, 2, 3}, {2, 0, 1}}));
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(ks_write(bs.get(), spline_bytes.stream()), 0);

    // by_name: refused once the nested record's name is read, so nothing
    // but the outer record is ever made.
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        bool by_name;
    };
    std::vector<Case> cases;
    cases.push_back({"compact surfaces nested 1000 deep", nested(1000, s.get()), true});
    cases.push_back({"a compact surface in a compact surface", nested(2, s.get()), true});
    std::vector<unsigned char> spline = FileBytes().name("KS_COMPACT_SURFACE").i(1).b;
    spline.insert(spline.end(), spline_bytes.bytes().begin(), spline_bytes.bytes().end());
    cases.push_back({"a spline where the surface belongs", spline, true});
    cases.push_back({"an unknown class",
                     FileBytes().name("KS_COMPACT_SURFACE").i(1).name("KS_NONE").i(0).b, true});
    cases.push_back({"no nested record", FileBytes().name("KS_COMPACT_SURFACE").i(1).b, true});
    cases.push_back({"no flag", FileBytes().name("KS_COMPACT_SURFACE").b, true});
    cases.push_back({"a 2-D surface", nested(1, flat.get()), false});

    for (const Case &c : cases) {
        KsCountingMemory mem;
        MemoryStream in(c.bytes);
        ks_ob *ob = ks_read(in.stream());
        EXPECT_EQ(ob, nullptr) << c.what;
        if (ob)
            ks_delete(&ob);
        EXPECT_EQ(mem.live(), 0u) << c.what;
        EXPECT_EQ(mem.wrong_sizes(), 0) << c.what;
        // The one allocation is the outer record. Nesting 1000 deep must cost no more than nesting
        // twice, which shows that the reader looks at the inner name before it makes or descends
        // into anything. The 2-D surface has a proper class name and is refused later, so its
        // count is left open.
        if (c.by_name) {
            EXPECT_EQ(mem.allocations(), 1) << c.what;
        }
    }

    // Every cut of a good file fails cleanly.
    const std::vector<unsigned char> good = nested(1, s.get());
    {
        MemoryStream in(good);
        // Proves first that the uncut file reads, so that the refusals in the loop come from the
        // missing bytes and not from a bad fixture.
        ks_ob *ob = ks_read(in.stream());
        ASSERT_NE(ob, nullptr);
        ks_delete(&ob);
    }
    KsCountingMemory mem;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        MemoryStream in(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)));
        ks_ob *ob = ks_read(in.stream());
        EXPECT_EQ(ob, nullptr) << cut;
        if (ob)
            ks_delete(&ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CompactSurfaceClass, FailedNestedWriteWritesNothing)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 2, 0, 0, false, true}, 13);
    ObPtr r = holding(s.get());
    ASSERT_NE(r, nullptr);
    // A NaN coordinate makes the nested surface unwritable. The failure has to come before the
    // outer class name goes out, which is why the stream is expected to stay empty.
    rec(r)->compact->CV(1, 1)[2] = std::numeric_limits<double>::quiet_NaN();
    KsCountingMemory mem;
    MemoryStream out;
    EXPECT_NE(ks_write(r.get(), out.stream()), 0);
    EXPECT_TRUE(out.bytes().empty());
    // The class body itself answers -1.
    EXPECT_EQ(ks_get_class_record(KS_COMPACT_SURFACE_ID)->write(r.get(), out.stream()), -1);
    EXPECT_EQ(mem.live(), 0u);

    // An empty compact object has no surface to write; its size is the
    // record and the object alone.
    ObPtr e(ks_create(KS_COMPACT_SURFACE_ID));
    // Differs from a record whose compact pointer is null. Null is a legal state, written as flag
    // 0; here there is an object without surface data in it, and the write fails instead of
    // passing it off as flag 0.
    rec(e)->compact = ks::compact_class::make_empty<ksCompactSurface>();
    EXPECT_EQ(ks_size(e.get()), static_cast<int>(sizeof(Rec) + sizeof(ksCompactSurface)));
    MemoryStream out2;
    EXPECT_NE(ks_write(e.get(), out2.stream()), 0);
    EXPECT_TRUE(out2.bytes().empty());

    // A stream that stops taking bytes part-way.
    rec(r)->compact->CV(1, 1)[2] = 0.25;
    // With the finite value back the surface can be written, so this is the length of a whole
    // record. The limits stop the stream at the first byte, after 19 bytes (the 18 letters of the
    // name and its terminator), at two points further on, and one byte short of the end.
    const size_t whole = written(r.get()).size();
    for (long limit : {0L, 19L, 22L, 40L, static_cast<long>(whole) - 1}) {
        MemoryStream cut;
        cut.fail_after(limit);
        EXPECT_NE(ks_write(r.get(), cut.stream()), 0) << limit;
    }
}

TEST(CompactSurfaceClass, RefusedAllocationsFailWhole)
{
    SurfacePtr s = srftest::random_surface({2, 3, 3, 2, 1, 1, false, true}, 14);
    ObPtr r = holding(s.get());
    ASSERT_NE(r, nullptr);
    expect_refusals_fail_whole([&] { return ks_copy(r.get()); }, 1);

    const std::vector<unsigned char> bytes = written(r.get());
    KsCountingMemory mem;
    // Counts the allocations of a good read, which gives the refusal run its range. More than two
    // are required, so that the refusals reach beyond the outer record into the nested surface.
    const long needed = read_allocations(mem, bytes);
    ASSERT_GT(needed, 2);
    expect_reads_refused_whole(mem, bytes, 0, needed);

    // The write converts the compact surface: a refused conversion writes
    // nothing and frees what it built.
    for (long k = 0;; ++k) {
        // A new counter for each k; the loop ends with the first write in which nothing is
        // refused, and that one must succeed. The record is made outside the loop, so live()
        // covers what the write itself allocated.
        KsCountingMemory m;
        m.fail_once(k);
        MemoryStream out;
        const int w = ks_write(r.get(), out.stream());
        if (m.refusals() == 0) {
            EXPECT_EQ(w, 0);
            break;
        }
        EXPECT_NE(w, 0) << k;
        // A conversion refused after the trial run leaves the class name
        // alone in the stream: never a flag without its surface.
        EXPECT_LE(out.bytes().size(), sizeof "KS_COMPACT_SURFACE") << k;
        EXPECT_EQ(m.live(), 0u) << k;
    }
}

// Through ks_eval2_n the record answers what its compact surface evaluates,
// and that agrees with the kernel surface it came from.
TEST(CompactSurfaceClass, EvaluationThroughTheClass)
{
    for (const SurfacePtr &s : surfaces()) {
        ObPtr r = holding(s.get());
        ASSERT_NE(r, nullptr);
        const ksCompactSurface &c = *rec(r)->compact;
        const int n = c.inputRat ? 3 : 4;
        const int width = 3;
        const std::vector<double> us = samples(c.knotsU(0), c.nu, 3);
        const std::vector<double> vs = samples(c.knotsV(0), c.nv, 4);
        std::vector<double> viaClass, own, kernel;
        for (double u : us)
            for (double v : vs)
                for (int type = 1; type <= 4; ++type) {
                    ASSERT_EQ(eval2(reinterpret_cast<ks_surface *>(r.get()), u, v, type, n, width,
                                    viaClass),
                              0);
                    own.assign(viaClass.size(), 0.0);
                    std::vector<double *> out;
                    for (int k = 0; k < entries(n); ++k)
                        out.push_back(own.data() + k * width);
                    // Translates the side type into the two flags of eval_n: 1 sets both, 2 sets
                    // vSide alone, 3 sets neither and 4 sets uSide alone. The side matters on knot
                    // lines, where derivatives can jump and the four types may give different
                    // answers.
                    const bool uSide = type == 1 || type == 4, vSide = type <= 2;
                    ASSERT_TRUE(c.eval_n(u, v, uSide, vSide, out.data(), n));
                    // Exact, because the class is expected to hand on what the compact evaluation
                    // computes. The kernel surface does its own arithmetic, so the check against
                    // it allows a relative 1e-9.
                    EXPECT_EQ(viaClass, own) << u << " " << v << " " << type;
                    // 1 from the kernel marks a knot line of a degree-1 direction.
                    ASSERT_GE(eval2(s.get(), u, v, type, n, width, kernel), 0);
                    for (int k = 0; k < entries(n); ++k)
                        EXPECT_LT(rel_diff(&viaClass[k * width], &kernel[k * width], width), 1e-9)
                            << u << " " << v << " " << type << " entry " << k;
                }

        // Side type 5 evaluates nothing and answers 0.
        double P[3] = {9, 9, 9};
        double *out[1] = {P};
        // The 9s mark the output as untouched: type 5 answers 0 without writing a point, so a
        // caller cannot take 0 to mean that out was filled.
        EXPECT_EQ(ks_eval2_n(us[0], vs[0], r.get(), 5, 0, out), 0);
        EXPECT_EQ(P[0], 9.0);
        EXPECT_EQ(P[2], 9.0);
        // An order the compact evaluation does not cover, or a NaN, is reported.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(ks_eval2_n(nan, vs[0], r.get(), 1, 0, out), -1);
    }
}

TEST(CompactSurfaceClass, BoxDomainAndSize)
{
    SurfacePtr s = srftest::random_surface({3, 2, 2, 3, 1, 1, false, true}, 15);
    KsCountingMemory mem;
    {
        ObPtr r = holding(s.get());
        ASSERT_NE(r, nullptr);
        ksCompactSurface &c = *rec(r)->compact;

        // The size counts nu + 2 * mu - 1 knots for u and likewise for v, two fewer than
        // expect_same walks over: 3 spans of degree 2 count 6 of 8. No box is in the sum, as none
        // has been asked for yet.
        const long long knots = (c.nu + 2 * c.mu - 1) + (c.nv + 2 * c.mv - 1);
        const long long points = static_cast<long long>(c.ucvs) * c.vcvs * c.dimh;
        const long long base = sizeof(Rec) + sizeof(ksCompactSurface) + 8 * (knots + points);
        EXPECT_EQ(ks_size(r.get()), base);

        // The box of the control points' coordinates, weights left out.
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int j = 0; j < c.vcvs; ++j)
            for (int i = 0; i < c.ucvs; ++i)
                for (int e = 0; e < 3; ++e) {
                    lo[e] = std::min(lo[e], c.CV(i, j)[e]);
                    hi[e] = std::max(hi[e], c.CV(i, j)[e]);
                }
        ks_mmbox *box = ks_box(r.get());
        ASSERT_NE(box, nullptr);
        double bmin[3], bmax[3];
        ASSERT_EQ(ks_box_get(r.get(), bmin, bmax), 0);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(bmin[e], lo[e]);
            EXPECT_EQ(bmax[e], hi[e]);
        }
        EXPECT_EQ(ks_size(r.get()), base + ks_box_size(box, 3));

        // A moved point shows after boxdel; the record keeps its box.
        c.CV(0, 0)[0] = hi[0] + 5.0;
        // After a direct edit of a control point ks_boxdel has to be called before the box is
        // asked for again. The box keeps its address and gets new limits, here 5 above the old
        // maximum in x.
        EXPECT_EQ(ks_boxdel(r.get()), 0);
        EXPECT_EQ(ks_box(r.get()), box);
        ASSERT_EQ(ks_box_get(r.get(), nullptr, bmax), 0);
        EXPECT_EQ(bmax[0], hi[0] + 5.0);

        double dom[4];
        ASSERT_EQ(ks_domain(r.get(), dom), 0);
        // The order is both starts and then both ends: u start, v start, u end, v end, not a pair
        // for u followed by a pair for v.
        EXPECT_EQ(dom[0], c.knotU(0));
        EXPECT_EQ(dom[1], c.knotV(0));
        EXPECT_EQ(dom[2], c.knotU(c.nu));
        EXPECT_EQ(dom[3], c.knotV(c.nv));
        EXPECT_EQ(ks_dim(r.get()), 3);
    }
    // Four plain coordinates (the weight multiplied in): dimension 4 and
    // no box, since the box has three.
    {
        SurfacePtr h = srftest::random_surface({2, 2, 2, 2, -1, -1, false, true}, 16);
        ObPtr r = holding(h.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ks_dim(r.get()), 4);
        EXPECT_EQ(ks_box(r.get()), nullptr);
        double bmin[4], bmax[4];
        EXPECT_EQ(ks_box_get(r.get(), bmin, bmax), -1);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(CompactSurfaceClass, MapsLeaveTheRecordUnchanged)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 17);
    ObPtr r = holding(s.get());
    ASSERT_NE(r, nullptr);
    const ksCompactSurface before(*rec(r)->compact);
    const double P[3] = {1, 2, 3}, N[3] = {0, 0, 1}, V[3] = {4, 5, 6};
    // The maps and ks_box_set answer 0 and yet leave the surface where it was, so a 0 from this
    // class does not tell the caller that the object moved.
    EXPECT_EQ(ks_translate(r.get(), V), 0);
    EXPECT_EQ(ks_scale(r.get(), P, 2.0), 0);
    EXPECT_EQ(ks_mirror(r.get(), P, N), 0);
    // A quarter turn about z followed by a shift of (1, 2, 3): the point (1, 0, 0) would go to (1,
    // 3, 3), so a transform that took effect would show in the control points.
    double rows[4][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
    double *M[4] = {rows[0], rows[1], rows[2], rows[3]};
    EXPECT_EQ(ks_transform(r.get(), M), 0);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    EXPECT_EQ(ks_box_set(r.get(), lo, hi), 0);
    expect_same(*rec(r)->compact, before);
}

TEST(CompactSurfaceClass, PointOnAndClosestPointThroughTheConversion)
{
    SurfacePtr s = srftest::unit_grid(3, 2, 0.5, 0.0, 0.0, 0.25);
    ObPtr r = holding(s.get());
    ASSERT_NE(r, nullptr);
    // The grid's point at (u, v) is (u, v, 0.5 + 0.25 u).
    const double on[3] = {1.25, 0.75, 0.5 + 0.25 * 1.25};
    // At u = 1.25 the height is 0.5 + 0.3125 = 0.8125. uv starts at (0, 0), well away from the
    // answer, so the parameters checked below must come from the call.
    double uv[2] = {0, 0};
    EXPECT_EQ(ks_point_on(r.get(), on, 1e-6, uv), 1);
    EXPECT_NEAR(uv[0], 1.25, 1e-6);
    EXPECT_NEAR(uv[1], 0.75, 1e-6);
    const double off[3] = {1.25, 0.75, 3.0};
    EXPECT_EQ(ks_point_on(r.get(), off, 1e-6, uv), 0);
    // Above the plane of the grid along its normal, the foot is (1.25, 0.75).
    const double k = 1.0 / std::sqrt(1.0 + 0.0625);
    // The grid rises by 0.25 per unit of u, so its normal is (-0.25, 0, 1) with length
    // sqrt(1.0625). Multiplied by k it has length 1, which puts this point at distance 1 from the
    // surface point it started from.
    const double above[3] = {on[0] - 0.25 * k, on[1], on[2] + k};
    ASSERT_EQ(ks_close_point(r.get(), above, uv), 0);
    EXPECT_NEAR(uv[0], 1.25, 1e-6);
    EXPECT_NEAR(uv[1], 0.75, 1e-6);
}
