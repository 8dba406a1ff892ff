// Task-level extension of curves: straight, circular and polynomial
// continuations checked against exact lines and circles, joined results,
// extension to a point, the refusals of every function, and the simplified
// interface's check switch left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/records/curve_records.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "simple_api/settings.h"
#include "spline_fixtures.h"
#include "topology/edits/face_shell_edits.h"
#include "surface_fixtures.h"
#include "task_api/curves/curve_extension.h"

namespace {

using P3 = std::vector<double>;

struct Owned {
    ks_spline *bs;
    explicit Owned(ks_spline *b) : bs(b) {}
    ~Owned()
    {
        ks_ob *o = bs;
        if (o)
            ks_delete(&o);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

std::vector<double> dom(ks_spline *bs)
{
    double d[2] = {NAN, NAN};
    ks_domain(bs, d);
    return {d[0], d[1]};
}

P3 at(ks_spline *bs, double t)
{
    P3 P(3, 0.0);
    ks_eval1_0(t, bs, P.data());
    if (bs->dim < 3)
        P[2] = 0;
    return P;
}

double dist(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The line from (0, 0, 0) to (2, 0, 0) on [0, 2].
ks_spline *line02() { return clamped_spline(1, {0, 2}, {{0, 0, 0}, {2, 0, 0}}); }

// The unit-circle arc in z = 0 from angle 0 to a (radians), anticlockwise.
ks_spline *unit_arc(double a)
{
    const double Z[3] = {0, 0, 0}, N[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    return ks_bs_carc_ang_3d(Z, N, 1.0, X, 0.0, a);
}

// A closed cubic ring marked periodic.
ks_spline *periodic_ring()
{
    std::vector<double> pts;
    for (int i = 0; i < 7; ++i)
        push_point(pts, {std::cos((i % 4) * 1.5707963267948966), std::sin((i % 4) * 1.5707963267948966), 0}, 1.0, 0);
    return make_spline(3, 3, 0, 2, periodic_knot_vector(3, {1, 1, 1, 1}), pts);
}

} // namespace

// A straight line [0, 2] extended by 3 after its end or before its start,
// linearly and circularly (no curvature), alone or joined: the segment on
// the continued parameter, its parameter length equal to its length.
TEST(KsiExtendCurveByDistance, StraightLineEveryStyle)
{
    Owned line(line02());
    const struct {
        int style, atStart, join;
        double t0, t1;
        P3 a, b; // points at t0 and t1
    } cases[] = {
        {0, 0, 0, 2, 5, {2, 0, 0}, {5, 0, 0}},  {1, 0, 0, 2, 5, {2, 0, 0}, {5, 0, 0}},
        {2, 0, 0, 2, 5, {2, 0, 0}, {5, 0, 0}},  {0, 1, 0, -3, 0, {-3, 0, 0}, {0, 0, 0}},
        {1, 1, 0, -3, 0, {-3, 0, 0}, {0, 0, 0}}, {0, 0, 1, 0, 5, {0, 0, 0}, {5, 0, 0}},
        {1, 0, 1, 0, 5, {0, 0, 0}, {5, 0, 0}},  {0, 1, 1, -3, 2, {-3, 0, 0}, {2, 0, 0}},
        {2, 1, 1, -3, 2, {-3, 0, 0}, {2, 0, 0}},
    };
    for (const auto &k : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCurveByDistance(line.bs, k.style, 3.0, k.atStart, k.join, &out), 0)
            << k.style << k.atStart << k.join;
        Owned r(out);
        EXPECT_EQ(out->next, out);
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(d[0], k.t0, 1e-6) << k.style << k.atStart << k.join;
        EXPECT_NEAR(d[1], k.t1, 1e-6) << k.style << k.atStart << k.join;
        EXPECT_NEAR(dist(at(out, d[0]), k.a), 0.0, 1e-5);
        EXPECT_NEAR(dist(at(out, d[1]), k.b), 0.0, 1e-5);
        // Straight and at unit speed throughout.
        for (int i = 0; i <= 10; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 10.0;
            const P3 P = at(out, t);
            EXPECT_NEAR(std::hypot(P[1], P[2]), 0.0, 1e-9);
            EXPECT_NEAR(P[0], t, 1e-5) << k.style << k.atStart << k.join << " " << t;
        }
    }
    // The caller's line is as it was.
    EXPECT_EQ(dom(line.bs), (std::vector<double>{0, 2}));
}

// A quarter of the unit circle continued on its own circle by 1 (end) or
// 0.5 (start): every point on the circle, the far end at the angle the arc
// length gives, the arc on the continued parameter.
TEST(KsiExtendCurveCircular, ArcContinuesOnItsCircle)
{
    Owned arc(unit_arc(1.5707963267948966));
    const std::vector<double> ad = dom(arc.bs);
    const struct {
        int atStart;
        double length, far_angle;
    } cases[] = {{0, 1.0, 1.5707963267948966 + 1.0}, {1, 0.5, -0.5}};
    for (const auto &k : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCurveCircular(arc.bs, k.length, k.atStart, &out), 0);
        Owned r(out);
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(k.atStart ? d[1] : d[0], k.atStart ? ad[0] : ad[1], 1e-12);
        EXPECT_NEAR(d[1] - d[0], k.length, 1e-12);
        for (int i = 0; i <= 20; ++i) {
            const P3 P = at(out, d[0] + (d[1] - d[0]) * i / 20.0);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-9);
            EXPECT_NEAR(P[2], 0.0, 1e-12);
        }
        const P3 far = at(out, k.atStart ? d[0] : d[1]);
        EXPECT_NEAR(dist(far, {std::cos(k.far_angle), std::sin(k.far_angle), 0}), 0.0, 1e-9);
    }
}

// A closed square path (its ends at one point) extended by 1 after its end
// or before its start and joined: the extension is joined at the end it
// continues, not at the other end that lies at the same point, and the
// path's parameter runs on into it.  The same for an extension shorter
// than the object tolerance (0.001), whose own two ends meet.
TEST(KsiExtendCurveByDistance, ClosedPathJoinedAtTheExtendedEnd)
{
    Owned path(clamped_spline(1, {0, 1, 2, 3, 4}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}));
    path.bs->form = 1;
    ASSERT_EQ(ks_get_form_bs(path.bs), 1);
    const struct {
        int atStart;
        double t0, t1;
        std::vector<std::pair<double, P3>> points; // parameter, point
    } cases[] = {
        {0, 0, 5, {{0, {0, 0, 0}}, {0.5, {0.5, 0, 0}}, {2.5, {0.5, 1, 0}}, {4, {0, 0, 0}}, {4.5, {0, -0.5, 0}}, {5, {0, -1, 0}}}},
        {1, -1, 4, {{-1, {-1, 0, 0}}, {-0.5, {-0.5, 0, 0}}, {0.5, {0.5, 0, 0}}, {3.5, {0, 0.5, 0}}, {4, {0, 0, 0}}}},
    };
    for (const auto &k : cases) {
        for (int style = 0; style <= 2; ++style) {
            ks_spline *out = nullptr;
            ASSERT_EQ(KSI_extendCurveByDistance(path.bs, style, 1.0, k.atStart, 1, &out), 0) << k.atStart << style;
            Owned r(out);
            const std::vector<double> d = dom(out);
            EXPECT_NEAR(d[0], k.t0, 1e-9) << k.atStart << style;
            EXPECT_NEAR(d[1], k.t1, 1e-9) << k.atStart << style;
            for (const auto &tp : k.points)
                EXPECT_NEAR(dist(at(out, tp.first), tp.second), 0.0, 1e-6) << k.atStart << style << " " << tp.first;
        }
    }
    Owned line(line02());
    for (int atStart = 0; atStart <= 1; ++atStart) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCurveByDistance(line.bs, 0, 1e-4, atStart, 1, &out), 0) << atStart;
        Owned r(out);
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(d[0], atStart ? -1e-4 : 0.0, 1e-12) << atStart;
        EXPECT_NEAR(d[1], atStart ? 2.0 : 2 + 1e-4, 1e-12) << atStart;
        for (const double t : {d[0], 0.5, 1.0, 1.5, d[1]})
            EXPECT_NEAR(dist(at(out, t), {t, 0, 0}), 0.0, 1e-9) << atStart << " " << t;
    }
}

// Codes: an arc that would turn fully (-8 at the end, -6 at the start),
// refused input, and the circular extension of a plane curve read in z = 0.
TEST(KsiExtendCurveCircular, Codes)
{
    Owned arc(unit_arc(1.0));
    ks_spline *out = nullptr;
    EXPECT_EQ(KSI_extendCurveCircular(arc.bs, 7.0, 0, &out), -8);
    EXPECT_EQ(KSI_extendCurveCircular(arc.bs, 7.0, 1, &out), -6);
    EXPECT_EQ(KSI_extendCurveCircular(nullptr, 1.0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveCircular(arc.bs, NAN, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveCircular(arc.bs, 1.0, 0, nullptr), -1);
    EXPECT_EQ(out, nullptr);
    Owned flat(clamped_spline(1, {0, 1}, {{0, 0}, {1, 1}}));
    ASSERT_EQ(KSI_extendCurveCircular(flat.bs, std::sqrt(2.0), 0, &out), 0);
    Owned r(out);
    EXPECT_EQ(out->dim, 3);
    EXPECT_NEAR(dist(at(out, dom(out)[1]), {2, 2, 0}), 0.0, 1e-9);
}

// The refusals of the distance extension in the order of its checks.
TEST(KsiExtendCurveByDistance, Codes)
{
    Owned line(line02());
    Owned ring(periodic_ring());
    ks_spline *out = nullptr;
    EXPECT_EQ(KSI_extendCurveByDistance(line.bs, 0, 1e-11, 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveByDistance(line.bs, 0, NAN, 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveByDistance(line.bs, 0, INFINITY, 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveByDistance(nullptr, 0, 1.0, 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveByDistance(ring.bs, 0, 1.0, 0, 0, &out), -2);
    EXPECT_EQ(KSI_extendCurveByDistance(line.bs, 5, 1.0, 0, 0, &out), -3);
    EXPECT_EQ(KSI_extendCurveByDistance(line.bs, 5, 1.0, 0, 1, &out), -3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_extendCurveToPoint(ring.bs, const_cast<double *>(P3{5, 0, 0}.data()), 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveLinear(line.bs, 0.0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveLinear(line.bs, NAN, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveExtrapolate(line.bs, 0.0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveExtrapolate(nullptr, 1.0, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
}

// The polynomial extension leaves the simplified interface's result
// checking on, also when it fails.
TEST(KsiExtendCurveExtrapolate, CheckingStaysOn)
{
    Owned line(line02());
    ASSERT_EQ(Ks_get_check_status(), 1);
    ks_spline *out = nullptr;
    ASSERT_EQ(KSI_extendCurveExtrapolate(line.bs, 3.0, 0, &out), 0);
    Owned r(out);
    EXPECT_EQ(Ks_get_check_status(), 1);
    EXPECT_NEAR(dist(at(out, dom(out)[1]), {5, 0, 0}), 0.0, 1e-5);
    ks_spline *none = nullptr;
    EXPECT_EQ(KSI_extendCurveExtrapolate(line.bs, 0.0, 0, &none), -1);
    EXPECT_EQ(Ks_get_check_status(), 1);
}

// Extension to a point on the line's continuation: the new piece alone or
// the whole extended curve; a point within the distance tolerance of the
// end is refused.
TEST(KsiExtendCurveToPoint, PieceOrWhole)
{
    Owned line(line02());
    const struct {
        P3 point;
        int atStart, whole;
        P3 a, b;
    } cases[] = {
        {{5, 0, 0}, 0, 0, {2, 0, 0}, {5, 0, 0}},
        {{5, 0, 0}, 0, 1, {0, 0, 0}, {5, 0, 0}},
        {{-1, 0, 0}, 1, 0, {-1, 0, 0}, {0, 0, 0}},
        {{-1, 0, 0}, 1, 1, {-1, 0, 0}, {2, 0, 0}},
    };
    for (const auto &k : cases) {
        P3 point = k.point;
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCurveToPoint(line.bs, point.data(), k.atStart, k.whole, &out), 0);
        Owned r(out);
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(dist(at(out, d[0]), k.a), 0.0, 1e-12);
        EXPECT_NEAR(dist(at(out, d[1]), k.b), 0.0, 1e-12);
        EXPECT_NEAR(k.atStart ? (k.whole ? d[1] : d[1]) : d[0], k.atStart ? (k.whole ? 2 : 0) : (k.whole ? 0 : 2), 1e-12);
    }
    P3 near{2 + 5e-7, 0, 0};
    ks_spline *out = nullptr;
    EXPECT_EQ(KSI_extendCurveToPoint(line.bs, near.data(), 0, 0, &out), -3);
    P3 bad{NAN, 0, 0};
    EXPECT_EQ(KSI_extendCurveToPoint(line.bs, bad.data(), 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCurveToPoint(line.bs, nullptr, 0, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
}

// Each allocation of a joined extension refused in turn: a right result or
// a failure, nothing left behind.
TEST(KsiExtendCurveByDistance, RefusedAllocations)
{
    Owned line(line02());
    for (int style = 0; style <= 2; ++style) {
        // One run first, so that the evaluators' static workspaces exist
        // before anything is counted.
        ks_spline *warm = nullptr;
        ASSERT_EQ(KSI_extendCurveByDistance(line.bs, style, 3.0, 0, 1, &warm), 0);
        Owned w(warm);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_spline *out = nullptr;
            const int rc = KSI_extendCurveByDistance(line.bs, style, 3.0, 0, 1, &out);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            EXPECT_EQ(rc == 0, out != nullptr);
            if (out) {
                EXPECT_NEAR(dist(at(out, dom(out)[1]), {5, 0, 0}), 0.0, 1e-5) << style << " " << k;
                ks_ob *o = out;
                ks_delete(&o);
            }
            EXPECT_EQ(mem.live(), 0u) << style << " " << k;
            if (!refused) {
                EXPECT_EQ(rc, 0);
                break;
            }
        }
    }
}

// A uv line inside the plane square (u, v) -> (10 u, 10 v, 0) extended past
// its end linearly until it leaves the face: the parameter-space piece of
// the extension inside the face runs from the line's end to the edge
// u = 1; joined, from the line's start.  A periodic curve or another
// target class is refused.
TEST(KsiExtendCoSToBoundary, LineInAPlaneSquare)
{
    ks_surface *sq = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}, 0, 0, 0, 0);
    ASSERT_NE(sq, nullptr);
    Owned uv(clamped_spline(1, {0, 1}, {{0.3, 0.5}, {0.6, 0.5}}));
    for (int join = 0; join <= 1; ++join) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCoSToBoundary(uv.bs, sq, 0, 0, join, &out), 0) << join;
        Owned r(out);
        EXPECT_EQ(out->dim, 2);
        const std::vector<double> d = dom(out);
        P3 a = at(out, d[0]), b = at(out, d[1]);
        if (a[0] > b[0])
            std::swap(a, b);
        EXPECT_NEAR(dist(a, {join ? 0.3 : 0.6, 0.5, 0}), 0.0, 1e-4) << join;
        EXPECT_NEAR(dist(b, {1.0, 0.5, 0}), 0.0, 1e-4) << join;
    }
    ks_spline *out = nullptr;
    Owned ring(periodic_ring());
    EXPECT_EQ(KSI_extendCoSToBoundary(ring.bs, sq, 0, 0, 0, &out), -1);
    EXPECT_EQ(KSI_extendCoSToBoundary(uv.bs, reinterpret_cast<ks_ob *>(uv.bs), 0, 0, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
    ks_ob *o = sq;
    ks_delete(&o);
}

// The line [0, 2] along x extended to a plane, to a crossing segment and
// (through its extrusion along a direction) to a segment it passes under:
// the extension ends exactly where it meets the target, on the side of
// the extended end.
TEST(KsiExtendCurveToObject, LineToPlaneAndSegments)
{
    Owned line(line02());
    ks_surface *wall5 = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {5, -5, -5, 5, 5, -5, 5, -5, 5, 5, 5, 5});
    ks_surface *wallm3 = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {-3, -5, -5, -3, 5, -5, -3, -5, 5, -3, 5, 5});
    Owned across(clamped_spline(1, {0, 1}, {{4, -1, 0}, {4, 1, 0}}));
    Owned above(clamped_spline(1, {0, 1}, {{4, -1, 1}, {4, 1, 1}}));
    double down[3] = {0, 0, -1};
    const struct {
        ks_ob *target;
        int atStart, join;
        double *dir;
        P3 a, b;
    } cases[] = {
        {wall5, 0, 0, nullptr, {2, 0, 0}, {5, 0, 0}},
        {wall5, 0, 1, nullptr, {0, 0, 0}, {5, 0, 0}},
        {wallm3, 1, 0, nullptr, {-3, 0, 0}, {0, 0, 0}},
        {across.bs, 0, 0, nullptr, {2, 0, 0}, {4, 0, 0}},
        {above.bs, 0, 0, down, {2, 0, 0}, {4, 0, 0}},
    };
    for (const auto &k : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_extendCurveToObject(line.bs, k.target, 0, k.atStart, k.join, k.dir, &out), 0)
            << k.a[0] << " " << k.b[0];
        Owned r(out);
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(dist(at(out, d[0]), k.a), 0.0, 1e-6) << k.a[0] << " " << k.b[0];
        EXPECT_NEAR(dist(at(out, d[1]), k.b), 0.0, 1e-6) << k.a[0] << " " << k.b[0];
    }
    ks_spline *out = nullptr;
    EXPECT_EQ(KSI_extendCurveToObject(line.bs, above.bs, 0, 0, 0, nullptr, &out), -4);
    // A curve object is not a target the cut takes.
    ks_ob *crv = reinterpret_cast<ks_ob *>(ks_crv_bs(clamped_spline(1, {0, 1}, {{4, -1, 0}, {4, 1, 0}})));
    EXPECT_EQ(KSI_extendCurveToObject(line.bs, crv, 0, 0, 0, nullptr, &out), -4);
    EXPECT_EQ(KSI_extendCurveToObject(line.bs, nullptr, 0, 0, 0, nullptr, &out), -1);
    // Targets in another space: the outer boundary of a face on the wall
    // (its box lies in the parameter plane) and, for a plane curve, the
    // wall itself.  No box is read with the other's coordinate count.
    ks_face *face = ks_face_srf(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {5, -5, -5, 5, 5, -5, 5, -5, 5, 5, 5, 5}));
    ASSERT_NE(face, nullptr);
    ks_ob *bnd = ks_copy(reinterpret_cast<ks_ob *>(face->ob));
    ASSERT_NE(bnd, nullptr);
    double up[3] = {0, 0, 1};
    EXPECT_EQ(KSI_extendCurveToObject(line.bs, bnd, 1, 0, 0, up, &out), -4);
    Owned flat(clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}));
    EXPECT_EQ(KSI_extendCurveToObject(flat.bs, wall5, 0, 0, 0, nullptr, &out), -4);
    ks_delete(&bnd);
    ks_ob *fo = reinterpret_cast<ks_ob *>(face);
    ks_delete(&fo);
    Owned ring(periodic_ring());
    EXPECT_EQ(KSI_extendCurveToObject(ring.bs, wall5, 0, 0, 0, nullptr, &out), -1);
    EXPECT_EQ(out, nullptr);
    ks_delete(&crv);
    ks_ob *o = wall5;
    ks_delete(&o);
    o = wallm3;
    ks_delete(&o);
}

// A vertical line extended down (or, given the other way round, before its
// start) to plane faces on z = 0 over [0, 4]^2: it ends where it meets the
// face, on the side of the extended end.  Where the plane is met outside
// the face's trimming (the hole of a holed square, the far corner of a
// triangle) nothing is reached and the answer is -4, though the face's
// untrimmed surface is reached there.
TEST(KsiExtendCurveToObject, LineToTrimmedFaces)
{
    ks_face *square = splittest::square4();
    ks_face *holed = splittest::square4_with_hole();
    ks_face *triangle = splittest::poly_face({{0, 0}, {4, 0}, {0, 4}});
    ASSERT_NE(square, nullptr);
    ASSERT_NE(holed, nullptr);
    ASSERT_NE(triangle, nullptr);
    const struct {
        ks_ob *target;
        double x, y;    // the line's foot in the plane
        double z0, z1;  // its heights at its start and end
        int atStart, join;
        int rc;
        P3 a, b;        // the result's ends (rc 0)
    } cases[] = {
        {square, 1, 1, 4, 2, 0, 0, 0, {1, 1, 2}, {1, 1, 0}},
        {square, 1, 1, 4, 2, 0, 1, 0, {1, 1, 4}, {1, 1, 0}},
        {square, 3, 1, 2, 4, 1, 0, 0, {3, 1, 0}, {3, 1, 2}},
        {square, 3, 1, 2, 4, 1, 1, 0, {3, 1, 0}, {3, 1, 4}},
        {holed, 1, 3, 4, 2, 0, 0, 0, {1, 3, 2}, {1, 3, 0}},
        {holed, 2, 2, 4, 2, 0, 0, -4, {}, {}},
        {triangle, 1, 2, 4, 2, 0, 0, 0, {1, 2, 2}, {1, 2, 0}},
        {triangle, 3, 3, 4, 2, 0, 0, -4, {}, {}},
        {triangle->srf, 3, 3, 4, 2, 0, 0, 0, {3, 3, 2}, {3, 3, 0}},
        {holed->srf, 2, 2, 2, 4, 1, 0, 0, {2, 2, 0}, {2, 2, 2}},
    };
    for (const auto &k : cases) {
        Owned line(clamped_spline(1, {0, 2}, {{k.x, k.y, k.z0}, {k.x, k.y, k.z1}}));
        ks_spline *out = nullptr;
        const int rc = KSI_extendCurveToObject(line.bs, k.target, 0, k.atStart, k.join, nullptr, &out);
        ASSERT_EQ(rc, k.rc) << k.x << " " << k.y << " " << k.atStart << k.join;
        Owned r(out);
        if (rc != 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        const std::vector<double> d = dom(out);
        EXPECT_NEAR(dist(at(out, d[0]), k.a), 0.0, 1e-6) << k.x << " " << k.y << " " << k.atStart << k.join;
        EXPECT_NEAR(dist(at(out, d[1]), k.b), 0.0, 1e-6) << k.x << " " << k.y << " " << k.atStart << k.join;
        // The extension continues the line's parameter (unit speed here).
        EXPECT_NEAR(d[1] - d[0], std::fabs(k.a[2] - k.b[2]), 1e-6);
        EXPECT_NEAR(k.atStart ? d[1] : d[0], k.atStart ? (k.join ? 2 : 0) : (k.join ? 0 : 2), 1e-9);
        // Straight down the vertical through the foot.
        for (int i = 0; i <= 10; ++i) {
            const P3 P = at(out, d[0] + (d[1] - d[0]) * i / 10.0);
            EXPECT_NEAR(std::hypot(P[0] - k.x, P[1] - k.y), 0.0, 1e-9);
        }
    }
    splittest::free_ring(square);
    splittest::free_ring(holed);
    splittest::free_ring(triangle);
}

// Each allocation of the extensions that build temporary objects (a face
// for the surface, extrusions, intersection records) refused in turn: a
// right result or a failure, nothing left behind.
TEST(KsiExtendCurveToObject, RefusedAllocations)
{
    Owned line(line02());
    Owned above(clamped_spline(1, {0, 1}, {{4, -1, 1}, {4, 1, 1}}));
    ks_surface *sq = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}, 0, 0, 0, 0);
    Owned uv(clamped_spline(1, {0, 1}, {{0.3, 0.5}, {0.6, 0.5}}));
    double down[3] = {0, 0, -1};
    for (int which = 0; which <= 1; ++which) {
        auto run = [&](ks_spline **out) {
            return which == 0 ? KSI_extendCurveToObject(line.bs, above.bs, 0, 0, 0, down, out)
                              : KSI_extendCoSToBoundary(uv.bs, sq, 0, 0, 0, out);
        };
        const P3 want = which == 0 ? P3{4, 0, 0} : P3{1, 0.5, 0};
        ks_spline *warm = nullptr;
        ASSERT_EQ(run(&warm), 0);
        Owned w(warm);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_spline *out = nullptr;
            const int rc = run(&out);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            EXPECT_EQ(rc == 0, out != nullptr) << which << " " << k;
            if (out) {
                const std::vector<double> d = dom(out);
                const double e = std::fmin(dist(at(out, d[0]), want), dist(at(out, d[1]), want));
                EXPECT_NEAR(e, 0.0, 1e-4) << which << " " << k;
                ks_ob *o = out;
                ks_delete(&o);
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            if (!refused) {
                EXPECT_EQ(rc, 0);
                break;
            }
        }
    }
    ks_ob *o = sq;
    ks_delete(&o);
}
