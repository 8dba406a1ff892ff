// The compact spline as a kernel object (class KS_COMPACT_SPLINE): its
// record, object-file body, evaluation through the class, box, maps,
// hostile files and refused allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "compact_record_util.h"
#include "compact_spline_fixtures.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"

using crtest::ObPtr;
using crtest::written;
using zmKS::ksCompactSpline;
using Rec = ks_compact_spline_record;

namespace {

Rec *rec(const ObPtr &p) { return crtest::rec<Rec>(p); }

// Makes a record of the compact spline class around a compact copy of bs. The result is null if
// the record or the copy cannot be made, so callers check it before using compact.
ObPtr holding(const ks_spline *bs)
{
    return crtest::holding<Rec, ksCompactSpline>(KS_COMPACT_SPLINE_ID, bs);
}

// Compares layout, knots and points exactly. The blocks are checked first because the loops read
// through them. A failed ASSERT leaves only this function, and the calling test goes on.
void expect_same(const ksCompactSpline &a, const ksCompactSpline &b)
{
    ASSERT_NE(a.block, nullptr);
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(a.span, b.span);
    EXPECT_EQ(a.degree, b.degree);
    EXPECT_EQ(a.form, b.form);
    EXPECT_EQ(a.dim, b.dim);
    EXPECT_EQ(a.dimh, b.dimh);
    EXPECT_EQ(a.inputRat, b.inputRat);
    for (int i = -a.degree; i <= a.span + a.degree; ++i)
        EXPECT_EQ(a.knot(i), b.knot(i)) << i;
    for (int i = 0; i < a.ncvs; ++i)
        for (int e = 0; e < a.dimh; ++e)
            EXPECT_EQ(a.CV(i)[e], b.CV(i)[e]) << i;
}

// Plain with a double knot, rational, periodic in the plane.
std::vector<SplinePtr> splines()
{
    std::vector<SplinePtr> s;
    s.push_back(csptest::random_spline(3, 3, 5, true, 21));
    s.push_back(csptest::full_circle());
    s.push_back(csptest::periodic_cubic());
    return s;
}

// Puts depth headers, each the class name and the int 1 for "an object follows", in front of the
// written record of inner. Depth 1 around a plain spline is a valid file; depth 2 is a compact
// spline inside a compact spline.
std::vector<unsigned char> nested(int depth, const void *inner)
{
    std::vector<unsigned char> b;
    for (int k = 0; k < depth; ++k) {
        put_name(b, "KS_COMPACT_SPLINE");
        put_int(b, 1);
    }
    const std::vector<unsigned char> body = written(const_cast<void *>(inner));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

} // namespace

// A record whose compact pointer is null is a legal state: it can be created, written, read and
// deleted, while the queries answer with zeros, null or an error.
TEST(CompactSplineClass, RecordWithoutCompactObject)
{
    EXPECT_EQ(ks_child(KS_COMPACT_SPLINE_ID, KS_POB1_ID), 1);
    EXPECT_EQ(ks_child(KS_COMPACT_SURFACE_ID, KS_POB2_ID), 1);
    KsCountingMemory mem;
    {
        ObPtr r(ks_create(KS_COMPACT_SPLINE_ID));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rec(r)->id, KS_COMPACT_SPLINE_ID);
        EXPECT_EQ(rec(r)->compact, nullptr);
        EXPECT_EQ(ks_copy(r.get()), nullptr);
        // Filled with 7 so that the zeros checked below are known to have been written by
        // ks_domain. P further down starts at 4 for the opposite reason: a failed evaluation must
        // leave it alone.
        double dom[2] = {7, 7};
        EXPECT_EQ(ks_domain(r.get(), dom), 0);
        EXPECT_EQ(dom[0], 0.0);
        EXPECT_EQ(dom[1], 0.0);
        EXPECT_EQ(ks_dim(r.get()), 0);
        EXPECT_EQ(ks_box(r.get()), nullptr);
        EXPECT_EQ(ks_size(r.get()), static_cast<int>(sizeof(Rec)));
        double P[3] = {4, 4, 4};
        double *out[1] = {P};
        EXPECT_EQ(ks_eval1_n(0.0, r.get(), 1, 0, out), -1);
        EXPECT_EQ(P[0], 4.0);

        const std::vector<unsigned char> bytes = written(r.get());
        // The int after the name is 0 when there is no compact spline and 1 when its record
        // follows.
        EXPECT_EQ(bytes, FileBytes().name("KS_COMPACT_SPLINE").i(0).b);
        MemoryStream in(bytes);
        ObPtr back(ks_read(in.stream()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(rec(back)->compact, nullptr);
        ObPtr other(ks_create(KS_COMPACT_SPLINE_ID));
        EXPECT_EQ(ks_compare(back.get(), other.get()), -5);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// The file does not store the compact layout. It holds the class name, the int 1 and then exactly
// the bytes the plain kernel spline would write, and reading builds the compact object from them
// again.
TEST(CompactSplineClass, FileHoldsTheSplineRecordAndReadsBackEqual)
{
    KsCountingMemory mem;
    for (const SplinePtr &bs : splines()) {
        ObPtr r = holding(bs.get());
        ASSERT_NE(r, nullptr);
        const std::vector<unsigned char> bytes = written(r.get());
        std::vector<unsigned char> expected = FileBytes().name("KS_COMPACT_SPLINE").i(1).b;
        const std::vector<unsigned char> plain = written(bs.get());
        expected.insert(expected.end(), plain.begin(), plain.end());
        EXPECT_EQ(hex(bytes), hex(expected));

        MemoryStream in(bytes);
        ObPtr back(ks_read(in.stream()));
        ASSERT_NE(back, nullptr);
        // The reader must stop exactly at the end of the record, or whatever follows in the same
        // stream would be read from the wrong place.
        EXPECT_EQ(in.position(), bytes.size());
        ASSERT_NE(rec(back)->compact, nullptr);
        expect_same(*rec(back)->compact, ksCompactSpline(bs.get()));

        ObPtr copy(ks_copy(r.get()));
        ASSERT_NE(copy, nullptr);
        // The copy must have a compact object of its own. With a shared pointer, deleting both
        // records would free it twice.
        EXPECT_NE(rec(copy)->compact, rec(r)->compact);
        expect_same(*rec(copy)->compact, *rec(r)->compact);
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// The name of the nested record decides before anything is built for it. A file nested 1000 deep
// therefore fails at the second name, with one allocation and no recursion into the levels below.
TEST(CompactSplineClass, HostileFilesAreRefusedWithoutRecursion)
{
    SplinePtr bs = csptest::random_spline(3, 2, 3, true, 22);
    SurfacePtr s = srftest::unit_grid(2, 2);
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    // Builds the two mixed cases by hand, since nested only makes spline headers: a compact
    // surface holding a compact spline, and a compact spline holding a plain surface.
    std::vector<unsigned char> in_surface = FileBytes().name("KS_COMPACT_SURFACE").i(1).b;
    const std::vector<unsigned char> inner = nested(1, bs.get());
    in_surface.insert(in_surface.end(), inner.begin(), inner.end());
    std::vector<unsigned char> surface_in_spline = FileBytes().name("KS_COMPACT_SPLINE").i(1).b;
    const std::vector<unsigned char> srf = written(s.get());
    surface_in_spline.insert(surface_in_spline.end(), srf.begin(), srf.end());
    const Case cases[] = {{"compact splines nested 1000 deep", nested(1000, bs.get())},
                          {"a compact spline in a compact spline", nested(2, bs.get())},
                          {"a compact spline in a compact surface", in_surface},
                          {"a surface where the spline belongs", surface_in_spline},
                          {"no nested record", FileBytes().name("KS_COMPACT_SPLINE").i(1).b}};
    for (const Case &c : cases) {
        // A new counter for each case keeps the allocation count to that one read.
        KsCountingMemory mem;
        MemoryStream in(c.bytes);
        ks_ob *ob = ks_read(in.stream());
        EXPECT_EQ(ob, nullptr) << c.what;
        // Reached only when the expectation above has failed. Deleting the object keeps that one
        // failure from showing up as a leak as well.
        if (ob)
            ks_delete(&ob);
        EXPECT_EQ(mem.live(), 0u) << c.what;
        // Refused by the nested record's name: only the outer record made.
        EXPECT_EQ(mem.allocations(), 1) << c.what;
    }

    const std::vector<unsigned char> good = nested(1, bs.get());
    KsCountingMemory mem;
    // Tries every proper prefix, from no bytes to all but the last, under one counter, so memory
    // left behind by any cut shows in the final check.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        MemoryStream in(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)));
        ks_ob *ob = ks_read(in.stream());
        EXPECT_EQ(ob, nullptr) << cut;
        if (ob)
            ks_delete(&ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CompactSplineClass, RefusedAllocationsFailWhole)
{
    SplinePtr bs = csptest::full_circle();
    ObPtr r = holding(bs.get());
    ASSERT_NE(r, nullptr);
    expect_refusals_fail_whole([&] { return ks_copy(r.get()); }, 2);
    const std::vector<unsigned char> bytes = written(r.get());
    KsCountingMemory mem;
    // Counts the allocations of a good read first, so that the call below knows how many there are
    // to refuse.
    const long needed = read_allocations(mem, bytes);
    ASSERT_GT(needed, 2);
    expect_reads_refused_whole(mem, bytes, 0, needed);

    // A failed nested write (a point that is not finite) writes nothing.
    rec(r)->compact->CV(2)[0] = std::numeric_limits<double>::infinity();
    MemoryStream out;
    EXPECT_NE(ks_write(r.get(), out.stream()), 0);
    EXPECT_TRUE(out.bytes().empty());
}

// ks_eval1_n on the record answers what its compact spline evaluates, and
// that agrees with the kernel spline it came from, on both sides of knots.
TEST(CompactSplineClass, EvaluationThroughTheClass)
{
    for (const SplinePtr &bs : splines()) {
        ObPtr r = holding(bs.get());
        ASSERT_NE(r, nullptr);
        const ksCompactSpline &c = *rec(r)->compact;
        const int order = c.inputRat ? 3 : 4;
        const int dim = c.dim;
        std::vector<double> ts;
        for (int i = 0; i <= c.span; ++i) {
            ts.push_back(c.knot(i));
            // Samples at 0.6 of each span, off the middle: a span from 1 to 2 gives 1.6. On an
            // empty span between equal knots this is the knot itself again.
            if (i < c.span)
                ts.push_back(0.5 * (c.knot(i) + c.knot(i + 1)) + 0.1 * (c.knot(i + 1) - c.knot(i)));
        }
        for (double t : ts)
            for (int side : {-1, 1}) {
                // One flat buffer holds all derivatives, dim values each, and the pointer lists
                // mark where each begins. With dim 3 and order 4 it has 15 values, and derivative
                // 2 starts at 6.
                std::vector<double> viaClass(static_cast<size_t>(dim * (order + 1)), 0.0);
                std::vector<double> own(viaClass.size(), 0.0);
                std::vector<double *> a, b;
                for (int k = 0; k <= order; ++k) {
                    a.push_back(viaClass.data() + k * dim);
                    b.push_back(own.data() + k * dim);
                }
                ASSERT_EQ(ks_eval1_n(t, r.get(), side, order, a.data()), 0);
                ASSERT_TRUE(c.eval_n(t, side >= 0, b.data(), order));
                // Exact equality, because the class should pass the call on to the same
                // evaluation. The kernel spline computes by another route and is compared with a
                // relative tolerance of 1e-9.
                EXPECT_EQ(viaClass, own) << t << " " << side;
                const std::vector<double> kernel = csptest::kernel_eval(bs.get(), t, side >= 0, order);
                ASSERT_EQ(kernel.size(), viaClass.size());
                for (int k = 0; k <= order; ++k)
                    EXPECT_LT(csptest::rel_diff(&viaClass[k * dim], &kernel[k * dim], dim), 1e-9)
                        << t << " side " << side << " derivative " << k;
            }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double P[4];
        double *out[1] = {P};
        // A parameter that is not a number must give -1, not a point.
        EXPECT_EQ(ks_eval1_n(nan, r.get(), 1, 0, out), -1);
    }
}

TEST(CompactSplineClass, BoxDomainSizeAndMaps)
{
    KsCountingMemory mem;
    {
        SplinePtr bs = csptest::periodic_cubic();
        ObPtr r = holding(bs.get());
        ASSERT_NE(r, nullptr);
        ksCompactSpline &c = *rec(r)->compact;
        EXPECT_EQ(ks_dim(r.get()), 2);
        // This size formula counts two knots fewer than the span + 2 * degree + 1 that expect_same
        // walks over. For degree 3 and 4 spans that is 9 instead of 11.
        const long long knots = c.span + 2 * c.degree - 1;
        const long long points = static_cast<long long>(c.ncvs) * c.dimh;
        const long long base = sizeof(Rec) + sizeof(ksCompactSpline) + 8 * (knots + points);
        // Has to come before ks_box: the record keeps its box once made, and the size then grows
        // by ks_box_size, as checked further down.
        EXPECT_EQ(ks_size(r.get()), base);

        // The box has the spline's two coordinates.
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        // The expected box is that of the control points, not of the curve itself. The points
        // carry no weights here, so their values can be used directly.
        for (int i = 0; i < c.ncvs; ++i)
            for (int e = 0; e < 2; ++e) {
                lo[e] = std::min(lo[e], c.CV(i)[e]);
                hi[e] = std::max(hi[e], c.CV(i)[e]);
            }
        ks_mmbox *box = ks_box(r.get());
        ASSERT_NE(box, nullptr);
        double bmin[2], bmax[2];
        ASSERT_EQ(ks_box_get(r.get(), bmin, bmax), 0);
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(bmin[e], lo[e]);
            EXPECT_EQ(bmax[e], hi[e]);
        }
        EXPECT_EQ(ks_size(r.get()), base + ks_box_size(box, 2));
        // The kept box does not notice a changed control point. ks_boxdel drops it, and the next
        // ks_box_get computes it again and finds the raised maximum.
        c.CV(1)[1] = hi[1] + 2.0;
        EXPECT_EQ(ks_boxdel(r.get()), 0);
        ASSERT_EQ(ks_box_get(r.get(), nullptr, bmax), 0);
        EXPECT_EQ(bmax[1], hi[1] + 2.0);

        double dom[2];
        ASSERT_EQ(ks_domain(r.get(), dom), 0);
        EXPECT_EQ(dom[0], c.knot(0));
        EXPECT_EQ(dom[1], c.knot(c.span));

        // The four maps return 0 but leave the compact spline as it was. They do not cancel each
        // other: applied in turn they would take the origin to (3, 4), (7, 8), (7, -4) and finally
        // (5, 9), so equality with the snapshot means none of them moved a point.
        const ksCompactSpline before(c);
        const double P[2] = {1, 2}, V[2] = {3, 4}, N[2] = {0, 1};
        EXPECT_EQ(ks_translate(r.get(), V), 0);
        EXPECT_EQ(ks_scale(r.get(), P, 3.0), 0);
        EXPECT_EQ(ks_mirror(r.get(), P, N), 0);
        double rows[3][3] = {{0, -1, 1}, {1, 0, 2}, {0, 0, 1}};
        double *M[3] = {rows[0], rows[1], rows[2]};
        EXPECT_EQ(ks_transform(r.get(), M), 0);
        expect_same(c, before);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// The parameter of the rational arc is not its angle, so t is not compared with a. The test
// evaluates the spline at t and takes the angle of that point instead.
TEST(CompactSplineClass, PointOnAndClosestPointThroughTheConversion)
{
    SplinePtr bs = csptest::quarter_circle2();
    ObPtr r = holding(bs.get());
    ASSERT_NE(r, nullptr);
    const double a = 0.3;
    const double on[3] = {std::cos(a), std::sin(a), 0.0};
    double t = -1.0;
    EXPECT_EQ(ks_point_on(r.get(), on, 1e-6, &t), 1);
    // Twice as far from the centre in the same direction, about (1.911, 0.591). The nearest point
    // of the unit arc lies on the same ray, so its angle must again be 0.3.
    const double outside[3] = {2 * std::cos(a), 2 * std::sin(a), 0.0};
    ASSERT_EQ(ks_close_point(r.get(), outside, &t), 0);
    double P[3];
    ASSERT_TRUE(rec(r)->compact->eval(t, P));
    EXPECT_NEAR(std::atan2(P[1], P[0]), a, 1e-6);
}
