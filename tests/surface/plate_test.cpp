// Plates: queries, boundary curves against the frame mapping worked out by
// hand, shifting and the transformations, check and compare rules, the
// printout, and the object-file body (round trips, the exact bytes, refused
// and truncated bodies, refused allocations).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "print_capture.h"
#include "refused_allocations.h"
#include "surface/classes/plate_class.h"

namespace {

using Vec = std::vector<double>;
using Kinds = std::vector<unsigned char>;

// NaN compares false with every number, itself included, so a plain range test such as x <= 0 lets
// it through. The cases that use it below show that the check, the writer and the reader each look
// for it separately.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A tilted frame: origin O, x axis along (1, 1, 0)/sqrt 2 of length 4, y
// axis along z of length 3; its normal is (1, -1, 0)/sqrt 2.
const double kR = std::sqrt(0.5);
const Vec kO = {1.0, 2.0, 3.0};
const Vec kEx = {kR, kR, 0.0};
const Vec kEy = {0.0, 0.0, 1.0};
// This is kEx x kEy, in that order: (kR * 1, -kR * 1, 0). Swapping the axes would turn the normal
// over, and with it the direction of the shift and the side the slab lies on.
const Vec kN = {kR, -kR, 0.0};

// Maps plate coordinates to space as O + a Ex + b Ey. The axes have unit length, so a and b are
// distances, not fractions of P10 - P00: frame_point(4, 0) is (1 + 4 kR, 2 + 4 kR, 3), about
// (3.83, 4.83, 3).
Vec frame_point(double a, double b)
{
    return {kO[0] + a * kEx[0] + b * kEy[0], kO[1] + a * kEx[1] + b * kEy[1], kO[2] + a * kEx[2] + b * kEy[2]};
}

// Number of 2-D points the kinds stand for.
size_t points_of(const Kinds &k)
{
    // A kind's value is also the number of points its segment stores: a line (1) stores its start,
    // an arc (2) its start and centre. The end is the next segment's start, or the first point
    // again when the component is closed. So {2, 1} gives 3.
    size_t s = 0;
    for (unsigned char c : k)
        s += c;
    // A last kind of 0 marks an open component, whose final end point no following segment would
    // store, so it adds one: {1, 1, 0} gives 2 + 1 = 3. The test for empty comes first because
    // back() needs an element.
    return !k.empty() && k.back() == 0 ? s + 1 : s;
}

// A component allocated as a host fills one: through the memory hook, with
// exactly as many point doubles as the kinds stand for (pts padded with 0).
ks_plate_boundary *make_component(const Kinds &kinds, Vec pts)
{
    auto *c = static_cast<ks_plate_boundary *>(ks_al_mem(sizeof(ks_plate_boundary)));
    c->n = static_cast<int>(kinds.size());
    c->kinds = static_cast<unsigned char *>(ks_al_mem(kinds.size()));
    std::memcpy(c->kinds, kinds.data(), kinds.size());
    // The resize also cuts surplus values off, so the block matches the kinds exactly. That
    // matters because the size handed back on release is worked out from the kinds; {1, 1, 0} with
    // no pts gives six zeros.
    pts.resize(2 * points_of(kinds), 0.0);
    c->points = pts.empty() ? nullptr : static_cast<double *>(ks_al_mem(pts.size() * sizeof(double)));
    if (!pts.empty())
        std::memcpy(c->points, pts.data(), pts.size() * sizeof(double));
    return c;
}

// One boundary component in plate coordinates: a kind for each segment, with an optional closing
// 0, and the points as flat x, y pairs in the order the segments store them.
struct Comp {
    Kinds kinds;
    Vec pts;
};

// The rectangle 4 x 3 of the frame, and a hole: a quarter disc of radius 1
// about (2, 1), from (3, 1) to (2, 2), closed by a line.
const Comp kRect = {{1, 1, 1, 1}, {0, 0, 4, 0, 4, 3, 0, 3}};
// The middle pair (2, 1) is the arc's centre and does not lie on the boundary. The third pair (2,
// 2) serves twice, as the arc's end and as the start of the line back to (3, 1).
const Comp kQuarter = {{2, 1}, {3, 1, 2, 1, 2, 2}};
// An open polyline of two segments (its third point ends it).
const Comp kOpen = {{1, 1, 0}, {0.5, 0.5, 1.5, 0.5, 1.5, 2.5}};

// Fills the fields directly instead of going through a constructor that could refuse them, so
// tests can also build plates that break a rule. P10 and P01 are the end points of the axes, not
// directions. Without components the array stays null with a count of 0. The plate owns what is
// attached here, and the caller has to drop it.
KS_PLATE *make_plate(const std::vector<Comp> &comps, double thickness = 0.5)
{
    KS_PLATE *p = static_cast<KS_PLATE *>(ks_create(KS_PLATE_ID));
    const Vec a = frame_point(4, 0), b = frame_point(0, 3);
    for (int k = 0; k < 3; ++k) {
        p->P00[k] = kO[k];
        p->P10[k] = a[k];
        p->P01[k] = b[k];
    }
    p->thickness = thickness;
    p->boundary_count = static_cast<int>(comps.size());
    if (!comps.empty()) {
        p->boundary = static_cast<ks_plate_boundary **>(ks_al_mem(comps.size() * sizeof(ks_plate_boundary *)));
        for (size_t i = 0; i < comps.size(); ++i)
            p->boundary[i] = make_component(comps[i].kinds, comps[i].pts);
    }
    return p;
}

// ks_delete takes the address of a ks_ob pointer, and a KS_PLATE ** does not convert to that,
// hence the local copy. The caller's own pointer is not reset and must not be used afterwards.
void drop(KS_PLATE *p)
{
    ks_ob *o = p;
    ks_delete(&o);
}

// An eps of 0 asks for exact equality, which the tests use where stored values have to come back
// unchanged.
void expect_point(const double *P, const Vec &want, double eps, const char *what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(P[k], want[k], eps) << what << " coordinate " << k;
}

// A failed evaluation is recorded but does not stop the test, so a point comparison that follows
// may report a second failure with the same cause.
Vec at(ks_curve *c, double t)
{
    Vec P(3);
    EXPECT_GE(ks_eval1_0(t, c, P.data()), 0) << t;
    return P;
}

// Returns whatever reached the stream even when the write failed, so a test can tell a refusal
// before the first byte from a write that broke off halfway.
std::vector<unsigned char> written(ks_ob *ob, int *answer)
{
    MemoryStream out;
    *answer = ks_write(ob, out.stream());
    return out.bytes();
}

// The caller owns the object returned and gets null when the bytes are refused.
ks_ob *read_back(const std::vector<unsigned char> &bytes)
{
    MemoryStream in(bytes);
    return ks_read(in.stream());
}

// --------------------------------------------------------------- queries

TEST(Plate, CreatedEmpty)
{
    EXPECT_STREQ(ks_name(KS_PLATE_ID), "KS_PLATE");
    EXPECT_EQ(ks_id("KS_PLATE"), KS_PLATE_ID);
    EXPECT_EQ(ks_get_class_record(KS_PLATE_ID)->parent, KS_GOB_ID);
    KS_PLATE *p = static_cast<KS_PLATE *>(ks_create(KS_PLATE_ID));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, KS_PLATE_ID);
    EXPECT_EQ(p->shift, 0.0);
    EXPECT_EQ(p->thickness, 0.0);
    EXPECT_EQ(p->boundary_count, 0);
    EXPECT_EQ(p->boundary, nullptr);
    EXPECT_EQ(p->nurbs_representation, nullptr);
    EXPECT_EQ(ks_dim(p), 3);
    // A plate answers ks_box with null and refuses ks_box_set, yet ks_box_get gives its extent
    // (see BoxOfTheSlab). Code that needs the box has to ask through ks_box_get.
    EXPECT_EQ(ks_box(p), nullptr);
    EXPECT_EQ(ks_boxdel(p), 0);
    double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    EXPECT_EQ(ks_box_set(p, lo, hi), -1);
    EXPECT_EQ(ks_next(p), nullptr);
    EXPECT_EQ(ks_count(p), 0);
    drop(p);
}

TEST(Plate, QueriesOfFrameAndComponents)
{
    KS_PLATE *p = make_plate({kRect, kQuarter});
    double N[3];
    ASSERT_EQ(ks_get_plate_normal(p, N), 0);
    expect_point(N, kN, 1e-15, "normal");
    double A[3], B[3], C[3];
    EXPECT_EQ(ks_get_plate_points(p, A, B, C), 0);
    expect_point(A, kO, 0, "P00");
    expect_point(B, frame_point(4, 0), 0, "P10");
    expect_point(C, frame_point(0, 3), 0, "P01");
    EXPECT_EQ(ks_get_plate_boundary_count(p), 2);
    EXPECT_EQ(ks_get_plate_boundary_component(p, 1), p->boundary[1]);
    // With two components the valid indices are 0 and 1, so 2 is the first one past the end. Bad
    // indices give null, not an error code.
    EXPECT_EQ(ks_get_plate_boundary_component(p, 2), nullptr);
    EXPECT_EQ(ks_get_plate_boundary_component(p, -1), nullptr);

    EXPECT_EQ(ks_get_plate_normal(nullptr, N), -1);
    EXPECT_EQ(ks_get_plate_points(nullptr, A, B, C), -1);
    EXPECT_EQ(ks_get_plate_boundary_count(nullptr), 0);
    EXPECT_EQ(ks_get_plate_boundary_component(nullptr, 0), nullptr);

    // Parallel axes: no normal, and N zeroed.
    for (int k = 0; k < 3; ++k)
        p->P01[k] = kO[k] + 2.0 * (p->P10[k] - kO[k]);
    EXPECT_EQ(ks_get_plate_normal(p, N), -1);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], 0.0);
    // A shift moves the frame along its normal, so without a normal it has to fail, and it must do
    // so before adding to the shift, which stays 0.
    EXPECT_EQ(ks_shift_plate(1.0, p), -1);
    EXPECT_EQ(p->shift, 0.0);
    drop(p);
}

TEST(Plate, PointCountsFollowTheKinds)
{
    // The counts can be checked by adding up the kinds: {2, 2, 0} is two arcs with two points each
    // plus the final end point, 5 in all, and {1, 0} is a single open line with its 2 ends.
    struct Case {
        Kinds kinds;
        int count;
    } cases[] = {
        {{1, 1, 1, 1}, 4}, {{2, 1}, 3}, {{1, 1, 0}, 3}, {{2, 2, 0}, 5}, {{1, 0}, 2},
    };
    for (const Case &c : cases) {
        ks_plate_boundary *b = make_component(c.kinds, {});
        EXPECT_EQ(ks_get_plate_boundary_point_count(b), c.count);
        ks_db_plate_boundary(&b);
        EXPECT_EQ(b, nullptr);
    }
    // A component with n = 0 and null arrays counts 0 points, so the count must not look at the
    // last kind before testing n.
    ks_plate_boundary empty = {0, nullptr, nullptr};
    EXPECT_EQ(ks_get_plate_boundary_point_count(&empty), 0);
    EXPECT_EQ(ks_get_plate_boundary_point_count(nullptr), 0);
    ks_plate_boundary *none = nullptr;
    // Releasing accepts both a pointer that is already null and a null address, so cleanup code
    // can call it without tests of its own.
    ks_db_plate_boundary(&none);
    ks_db_plate_boundary(nullptr);
}

// ------------------------------------------------------- boundary curves

TEST(Plate, RectangleBecomesFourLinesOnZeroToFour)
{
    // Each segment takes one unit of the parameter, so corner k lies at t = k and t = 4 is back at
    // corner 0. The third side runs from (4, 3) to (0, 3) over t in [2, 3], which puts t = 2.5 at
    // (2, 3).
    KS_PLATE *p = make_plate({kRect});
    CurvePtr c(ks_get_plate_boundary_curve(p, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dim, 3);
    EXPECT_EQ(c->nbs, 4);
    EXPECT_EQ(c->form, 1);
    double dom[2];
    ASSERT_EQ(ks_domain(c.get(), dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    EXPECT_DOUBLE_EQ(dom[1], 4.0);
    const Vec corners[] = {frame_point(0, 0), frame_point(4, 0), frame_point(4, 3), frame_point(0, 3),
                           frame_point(0, 0)};
    for (int k = 0; k <= 4; ++k)
        expect_point(at(c.get(), k).data(), corners[k], 1e-12, "corner");
    // Halfway along the third side.
    expect_point(at(c.get(), 2.5).data(), frame_point(2, 3), 1e-12, "side midpoint");
    drop(p);
}

TEST(Plate, ArcSegmentLiesOnItsCircle)
{
    KS_PLATE *p = make_plate({kRect, kQuarter});
    CurvePtr c(ks_get_plate_boundary_curve(p, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nbs, 2);
    EXPECT_EQ(c->form, 1);
    double dom[2];
    ASSERT_EQ(ks_domain(c.get(), dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    EXPECT_DOUBLE_EQ(dom[1], 2.0);
    expect_point(at(c.get(), 0).data(), frame_point(3, 1), 1e-12, "arc start");
    expect_point(at(c.get(), 1).data(), frame_point(2, 2), 1e-12, "arc end");
    expect_point(at(c.get(), 2).data(), frame_point(3, 1), 1e-12, "closing line end");
    const Vec Z = frame_point(2, 1);
    // Ten samples from 0.05 to 0.95, clear of both ends. Distance 1 from the centre together with
    // no component along the normal puts a point on the circle, and not merely on a sphere of that
    // radius.
    for (double t = 0.05; t < 1.0; t += 0.1) {
        const Vec P = at(c.get(), t);
        double r2 = 0, off = 0;
        for (int k = 0; k < 3; ++k) {
            r2 += (P[k] - Z[k]) * (P[k] - Z[k]);
            off += (P[k] - Z[k]) * kN[k];
        }
        EXPECT_NEAR(std::sqrt(r2), 1.0, 1e-12) << t;
        EXPECT_NEAR(off, 0.0, 1e-12) << t;
        // On the quarter between the two ends: both frame coordinates
        // from the centre positive.
        double a = 0, b = 0;
        // The radius alone would also accept the other three quarters of the circle. Seen from the
        // centre the wanted arc runs from (1, 0) to (0, 1), so strictly inside it both coordinates
        // are positive.
        for (int k = 0; k < 3; ++k) {
            a += (P[k] - Z[k]) * kEx[k];
            b += (P[k] - Z[k]) * kEy[k];
        }
        EXPECT_GT(a, 0.0) << t;
        EXPECT_GT(b, 0.0) << t;
    }
    drop(p);
}

TEST(Plate, HalfCircleBecomesTwoLinesThroughTheCentre)
{
    // Centre on the chord's midpoint: no circle through three collinear
    // points, so the arc is replaced by two lines through the centre.
    KS_PLATE *p = make_plate({kRect, {{2, 1}, {3, 1, 2, 1, 1, 1}}});
    CurvePtr c(ks_get_plate_boundary_curve(p, 1));
    ASSERT_NE(c, nullptr);
    // The replaced arc gives two lines and the closing segment a third, so this component covers
    // [0, 3] although it has only two kinds. Code mapping a parameter back to a segment cannot
    // count one unit per kind here.
    EXPECT_EQ(c->nbs, 3);
    EXPECT_EQ(c->form, 1);
    expect_point(at(c.get(), 0).data(), frame_point(3, 1), 1e-12, "start");
    expect_point(at(c.get(), 1).data(), frame_point(2, 1), 1e-12, "centre");
    expect_point(at(c.get(), 2).data(), frame_point(1, 1), 1e-12, "end");
    expect_point(at(c.get(), 3).data(), frame_point(3, 1), 1e-12, "closed");
    drop(p);
}

// The closing 0 adds a point but no segment: {1, 1, 0} gives two lines over [0, 2], with form 0
// because the last point (1.5, 2.5) does not return to the first.
TEST(Plate, OpenComponentBecomesOpenCurve)
{
    KS_PLATE *p = make_plate({kRect, kOpen});
    CurvePtr c(ks_get_plate_boundary_curve(p, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nbs, 2);
    EXPECT_EQ(c->form, 0);
    expect_point(at(c.get(), 0).data(), frame_point(0.5, 0.5), 1e-12, "start");
    expect_point(at(c.get(), 2).data(), frame_point(1.5, 2.5), 1e-12, "end");
    drop(p);
}

TEST(Plate, BoundaryCurveFailures)
{
    KS_PLATE *p = make_plate({kRect, {{1, 1, 1}, {0, 0, 1e-8, 0, 1, 1}}});
    EXPECT_EQ(ks_get_plate_boundary_curve(p, 1), nullptr) << "segment shorter than the tolerance";
    EXPECT_EQ(ks_get_plate_boundary_curve(p, 2), nullptr);
    EXPECT_EQ(ks_get_plate_boundary_curve(nullptr, 0), nullptr);
    // P01 on P00 leaves the y axis without length, so plate coordinates can no longer be mapped to
    // space. Component 0, sound in itself, then gives no curve either.
    for (int k = 0; k < 3; ++k)
        p->P01[k] = p->P00[k];
    EXPECT_EQ(ks_get_plate_boundary_curve(p, 0), nullptr) << "no normal";
    drop(p);
}

TEST(Plate, BoundaryCurveRefusedAllocations)
{
    KS_PLATE *p = make_plate({kRect, kQuarter});
    // Component 0 has lines only and component 1 starts with an arc, so refused allocations are
    // met while building both kinds of segment.
    for (int comp = 0; comp < 2; ++comp)
        expect_refusals_fail_whole([&]() -> ks_ob * { return ks_get_plate_boundary_curve(p, comp); }, comp);
    drop(p);
}

// --------------------------------------------------- shift and transforms

TEST(Plate, ShiftTwiceByOneEqualsOnceByTwo)
{
    // Shifting by d moves the frame points by -d times the normal and adds d to the stored shift.
    // Two shifts by 1 therefore leave shift = 2 and the origin at O - 2N, about (-0.41, 3.41, 3),
    // just as one shift by 2 does.
    KS_PLATE *a = make_plate({kRect});
    KS_PLATE *b = make_plate({kRect});
    ASSERT_EQ(ks_shift_plate(1.0, a), 0);
    ASSERT_EQ(ks_shift_plate(1.0, a), 0);
    ASSERT_EQ(ks_shift_plate(2.0, b), 0);
    EXPECT_EQ(ks_compare(a, b), 0);
    EXPECT_EQ(a->shift, 2.0);
    const Vec want = {kO[0] - 2 * kN[0], kO[1] - 2 * kN[1], kO[2] - 2 * kN[2]};
    expect_point(a->P00, want, 1e-14, "shifted origin");
    expect_point(b->P00, want, 1e-14, "shifted origin");
    EXPECT_EQ(ks_shift_plate(1.0, nullptr), -1);
    drop(a);
    drop(b);
}

// Each transformation first puts the frame back where it was before the shift, then maps it and
// leaves shift at 0. That is why the expected points start from the plain frame: O + D, without a
// trace of the 0.75. The three steps build on one another, so each one starts from the frame the
// last one left.
TEST(Plate, TransformationsRemoveTheShift)
{
    const double D[3] = {0.5, -1.0, 2.0};
    KS_PLATE *p = make_plate({kRect});
    ASSERT_EQ(ks_shift_plate(0.75, p), 0);
    ASSERT_EQ(ks_translate(p, D), 0);
    EXPECT_EQ(p->shift, 0.0);
    expect_point(p->P00, {kO[0] + D[0], kO[1] + D[1], kO[2] + D[2]}, 1e-14, "translated origin");
    const Vec b = frame_point(4, 0);
    expect_point(p->P10, {b[0] + D[0], b[1] + D[1], b[2] + D[2]}, 1e-14, "translated P10");

    // Scaling about the origin of the frame by 2: the axes double, as does
    // the thickness.
    ASSERT_EQ(ks_shift_plate(-0.25, p), 0);
    const double Z[3] = {kO[0] + D[0], kO[1] + D[1], kO[2] + D[2]};
    ASSERT_EQ(ks_scale(p, Z, 2.0), 0);
    EXPECT_EQ(p->shift, 0.0);
    EXPECT_EQ(p->thickness, 1.0);
    const Vec c = frame_point(0, 6);
    expect_point(p->P01, {c[0] + D[0], c[1] + D[1], c[2] + D[2]}, 1e-14, "scaled P01");

    // Mirroring in the plane z = 0 turns the frame's y axis over.
    ASSERT_EQ(ks_shift_plate(1.0, p), 0);
    // The mirror leaves the direction N as it is, but turning the y axis over makes the frame's
    // own normal -N. A shift kept through this would be undone the wrong way later, so it has to
    // be taken off before mapping.
    const double Q[3] = {0, 0, 0}, M[3] = {0, 0, 1};
    ASSERT_EQ(ks_mirror(p, Q, M), 0);
    EXPECT_EQ(p->shift, 0.0);
    expect_point(p->P00, {Z[0], Z[1], -Z[2]}, 1e-14, "mirrored origin");
    expect_point(p->P01, {c[0] + D[0], c[1] + D[1], -(c[2] + D[2])}, 1e-14, "mirrored P01");
    drop(p);
}

TEST(Plate, TransformByMatrix)
{
    KS_PLATE *p = make_plate({kRect});
    ASSERT_EQ(ks_shift_plate(0.5, p), 0);
    // A projective map whose divisor is x + 1 everywhere (the frame's x
    // coordinates are 1 and 1 + 4/sqrt 2): points go to (x, y, z)/(x + 1).
    double r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {1, 0, 0, 1};
    // H is a list of row pointers applied to (x, y, z, 1), and the last row gives the divisor. At
    // P00 = (1, 2, 3) that is 1 + 1 = 2, hence the origin (0.5, 1, 1.5).
    double *H[4] = {r0, r1, r2, r3};
    ASSERT_EQ(ks_transform(p, H), 0);
    EXPECT_EQ(p->shift, 0.0);
    expect_point(p->P00, {1.0 / 2, 2.0 / 2, 3.0 / 2}, 1e-14, "origin");
    const Vec b = frame_point(4, 0);
    expect_point(p->P10, {b[0] / (b[0] + 1), b[1] / (b[0] + 1), b[2] / (b[0] + 1)}, 1e-14, "P10");
    // Unlike ks_scale, which multiplied the thickness by its factor, a general matrix leaves the
    // thickness alone.
    EXPECT_EQ(p->thickness, 0.5);
    drop(p);
}

TEST(Plate, TransformWithAZeroDivisorChangesNothing)
{
    KS_PLATE *p = make_plate({kRect});
    ASSERT_EQ(ks_shift_plate(0.5, p), 0);
    // Taken after the shift, so the comparisons below hold the plate to its shifted state: a
    // failed transformation may not even leave the shift taken off.
    KS_PLATE *before = static_cast<KS_PLATE *>(ks_copy(p));
    double N[3];
    ASSERT_EQ(ks_get_plate_normal(p, N), 0);
    // The divisor is a coordinate of the frame point (with the shift taken
    // off) minus itself: zero at P10 (x) or at P01 (z) only, so the points
    // before it would already be mapped.
    struct Case {
        const double *P;
        int column;
    } cases[] = {{p->P10, 0}, {p->P01, 2}};
    for (const Case &c : cases) {
        // The divisor is applied to the frame without its shift, so v is the coordinate there: P +
        // shift * N undoes the move by -shift * N. For P10 this gives x = 1 + 4 kR and for P01 it
        // gives z = 3 + 3 = 6.
        const double v = c.P[c.column] + p->shift * N[c.column];
        // If P00 had the same coordinate, the divisor would already vanish at the first point, and
        // the case would no longer show that points mapped before the failure are put back.
        ASSERT_NE(v, p->P00[c.column] + p->shift * N[c.column]);
        double r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, -v};
        r3[c.column] = 1.0;
        double *H[4] = {r0, r1, r2, r3};
        EXPECT_EQ(ks_transform(p, H), -1) << c.column;
        EXPECT_EQ(p->shift, 0.5);
        EXPECT_EQ(std::memcmp(p->P00, before->P00, sizeof p->P00), 0);
        EXPECT_EQ(std::memcmp(p->P10, before->P10, sizeof p->P10), 0);
        EXPECT_EQ(std::memcmp(p->P01, before->P01, sizeof p->P01), 0);
    }
    drop(before);
    drop(p);
}

TEST(Plate, BoxOfTheSlab)
{
    // Axis-aligned frame: x along 2, y along 3, normal +z, thickness 0.25:
    // the slab lies between z = -0.25 and z = 0.
    KS_PLATE *p = make_plate({kRect}, 0.25);
    const double P00[3] = {1, 1, 1}, P10[3] = {3, 1, 1}, P01[3] = {1, 4, 1};
    std::memcpy(p->P00, P00, sizeof P00);
    std::memcpy(p->P10, P10, sizeof P10);
    std::memcpy(p->P01, P01, sizeof P01);
    double lo[3], hi[3];
    ASSERT_EQ(ks_box_get(p, lo, hi), 0);
    // The frame lies at z = 1 and the slab reaches from there against the normal, so z runs from 1
    // - 0.25 = 0.75 to 1. In x the box ends at P10's 3 although the boundary rectangle is 4 long,
    // so it follows the frame points and not the components.
    expect_point(lo, {1, 1, 0.75}, 1e-15, "min");
    expect_point(hi, {3, 4, 1}, 1e-15, "max");
    EXPECT_EQ(ks_box_get(p, lo, nullptr), 0);
    EXPECT_EQ(ks_box_get(p, nullptr, hi), 0);
    expect_point(hi, {3, 4, 1}, 1e-15, "max alone");
    std::memcpy(p->P01, P00, sizeof P00);
    EXPECT_EQ(ks_box_get(p, lo, hi), -1);
    drop(p);
}

// ------------------------------------------------------- check and compare

TEST(Plate, CheckRules)
{
    struct Case {
        const char *what;
        void (*spoil)(KS_PLATE *);
        int rule;
    } cases[] = {
        {"sound", [](KS_PLATE *) {}, 0},
        {"axes 1 degree off square",
         [](KS_PLATE *p) {
             // Moving P01 along x by 3 tan(1 degree), about 0.052, tilts the y axis of length 3 by
             // exactly one degree. This fails while a quarter of a degree passes, so the limit for
             // square axes lies somewhere between the two.
             const double t = std::tan(M_PI / 180.0) * 3;
             for (int k = 0; k < 3; ++k)
                 p->P01[k] += t * kEx[k];
         },
         2},
        {"axes 0.25 degree off square",
         [](KS_PLATE *p) {
             const double t = std::tan(0.25 * M_PI / 180.0) * 3;
             for (int k = 0; k < 3; ++k)
                 p->P01[k] += t * kEx[k];
         },
         0},
        {"NaN frame point", [](KS_PLATE *p) { p->P10[1] = kNaN; }, 2},
        {"zero thickness", [](KS_PLATE *p) { p->thickness = 0.0; }, 3},
        {"NaN thickness", [](KS_PLATE *p) { p->thickness = kNaN; }, 3},
        {"scaled by -1",
         [](KS_PLATE *p) {
             // The frame stays square under a scale of -1, but the thickness becomes 0.5 * -1 =
             // -0.5, so the thickness rule is the one that answers.
             const double Z[3] = {0, 0, 0};
             ks_scale(p, Z, -1.0);
         },
         3},
        {"no components",
         [](KS_PLATE *p) {
             for (int i = 0; i < p->boundary_count; ++i)
                 ks_db_plate_boundary(&p->boundary[i]);
             // ks_dal_mem is told the size of the block, so boundary_count must still hold the old
             // count here and is cleared last. Only the local copy is passed, which is why the
             // plate's own pointer has to be set to null by hand.
             void *a = p->boundary;
             ks_dal_mem(&a, p->boundary_count * sizeof(ks_plate_boundary *));
             p->boundary = nullptr;
             p->boundary_count = 0;
         },
         4},
        {"null component", [](KS_PLATE *p) { ks_db_plate_boundary(&p->boundary[1]); }, 5},
        {"open component", [](KS_PLATE *p) { p->boundary[1]->kinds[2] = 0; }, 6},
        {"unknown kind", [](KS_PLATE *p) { p->boundary[0]->kinds[3] = 3; }, 6},
        {"NaN boundary point", [](KS_PLATE *p) { p->boundary[0]->points[5] = kNaN; }, 6},
        {"bad attached object",
         [](KS_PLATE *p) { p->nurbs_representation = ks_create(KS_PLATE_ID); },
         7},
    };
    for (const Case &c : cases) {
        // Component 1 has three closed lines so that a changed kind keeps
        // the point count (and the block size the delete frees).
        KS_PLATE *p = make_plate({kRect, {{1, 1, 1}, {1, 1, 2, 1, 1, 2}}});
        c.spoil(p);
        EXPECT_EQ(ks_check(p), c.rule) << c.what;
        int answer = -1;
        const std::vector<int> msgs = debug_numbers(p, 0, &answer);
        EXPECT_EQ(answer, c.rule ? 100 : 0) << c.what;
        if (c.rule) {
            EXPECT_EQ(msgs, std::vector<int>{c.rule}) << c.what;
        }
        // Changed kinds are put back before the plate is dropped, because they determine the size
        // of the point block to release. With a last kind of 3 the rectangle would count 6 points
        // instead of the 4 allocated. The null tests cover the cases that removed a component or
        // the whole array.
        if (p->boundary && p->boundary_count > 1 && p->boundary[1] && p->boundary[1]->kinds[2] == 0)
            p->boundary[1]->kinds[2] = 1;
        if (p->boundary && p->boundary[0])
            p->boundary[0]->kinds[3] = 1;
        drop(p);
    }
}

TEST(Plate, CheckDebugReportsEveryRule)
{
    KS_PLATE *p = make_plate({kRect, kQuarter, kRect});
    p->thickness = -1.0;
    ks_db_plate_boundary(&p->boundary[1]);
    p->boundary[2]->kinds[1] = 9;
    int answer = 0;
    // With 1 as its argument the debug check goes on past the first fault and lists each broken
    // rule in order: thickness, null component, bad kind. ks_check on the same plate stops at 3.
    EXPECT_EQ(debug_numbers(p, 1, &answer), (std::vector<int>{3, 5, 6}));
    EXPECT_EQ(answer, 100);
    EXPECT_EQ(ks_check(p), 3);
    EXPECT_STREQ(ks_message(p, 2), "2: (->P10 - ->P00) and (->P01 - ->P00) are not orthoganal");
    EXPECT_STREQ(ks_message(p, 7), "7: ->nurbs_representation is bad");
    // Numbers from 500 up are compare results: ks_compare returns 500 plus the number of the
    // difference, and the message text shows the number without the 500. The same small number
    // means something else as a check rule.
    EXPECT_STREQ(ks_message(p, 502), "2: Different P01");
    EXPECT_STREQ(ks_message(p, 508), "8: Different shift");
    p->boundary[2]->kinds[1] = 1;
    drop(p);
}

TEST(Plate, CompareResults)
{
    struct Case {
        const char *what;
        void (*change)(KS_PLATE *);
        int result;
    } cases[] = {
        {"copy", [](KS_PLATE *) {}, 0},
        {"P00", [](KS_PLATE *p) { p->P00[0] += 1e-3; }, 1},
        {"P01", [](KS_PLATE *p) { p->P01[2] += 1e-3; }, 2},
        {"P10", [](KS_PLATE *p) { p->P10[1] += 1e-3; }, 3},
        {"thickness", [](KS_PLATE *p) { p->thickness = 0.6; }, 4},
        {"boundary_count", [](KS_PLATE *p) { p->boundary_count = 1; }, 5},
        {"component point", [](KS_PLATE *p) { p->boundary[0]->points[3] = 0.5; }, 7},
        {"component kind", [](KS_PLATE *p) { p->boundary[1]->kinds[0] = 1; }, 7},
        {"components swapped", [](KS_PLATE *p) { std::swap(p->boundary[1], p->boundary[0]); }, 7},
        {"shift", [](KS_PLATE *p) { p->shift = 0.5; }, 8},
    };
    KS_PLATE *a = make_plate({kRect, kQuarter});
    for (const Case &c : cases) {
        KS_PLATE *b = static_cast<KS_PLATE *>(ks_copy(a));
        ASSERT_NE(b, nullptr);
        // The count is put back before the copy is dropped, since a plate that claims one
        // component would leave its second one unreleased.
        const int count = b->boundary_count;
        const unsigned char kind = b->boundary[1]->kinds[0];
        c.change(b);
        EXPECT_EQ(ks_compare(a, b), c.result ? 500 + c.result : 0) << c.what;
        b->boundary_count = count;
        b->boundary[1]->kinds[0] = kind;
        if (b->boundary[0]->n != 4)
            std::swap(b->boundary[1], b->boundary[0]);
        drop(b);
    }
    drop(a);
}

// Two plates without components do not compare equal but give 506, even though all their fields
// agree. Equality of such plates has to be tested field by field, as the round trip of an empty
// plate does below.
TEST(Plate, CompareWithoutComponents)
{
    KS_PLATE *a = make_plate({});
    KS_PLATE *b = make_plate({});
    EXPECT_EQ(ks_compare(a, b), 506);
    drop(a);
    drop(b);
}

TEST(Plate, CopyLeavesTheAttachedObjectBehind)
{
    KS_PLATE *a = make_plate({kRect, kOpen});
    a->nurbs_representation = ks_create(KS_PLATE_ID);
    ks_plate_boundary *bare = static_cast<ks_plate_boundary *>(ks_al_mem(sizeof(ks_plate_boundary)));
    *bare = {3, nullptr, nullptr};
    ASSERT_EQ(ks_shift_plate(0.25, a), 0);
    KS_PLATE *b = static_cast<KS_PLATE *>(ks_copy(a));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nurbs_representation, nullptr);
    EXPECT_EQ(b->shift, 0.25);
    // The result is 0 although a has an attached object and b has none, so ks_compare does not
    // take nurbs_representation into account.
    EXPECT_EQ(ks_compare(a, b), 0);
    EXPECT_NE(b->boundary[1], a->boundary[1]);
    EXPECT_NE(b->boundary[1]->points, a->boundary[1]->points);
    drop(b);
    // A component without arrays is copied without arrays.
    std::swap(a->boundary[1], bare);
    b = static_cast<KS_PLATE *>(ks_copy(a));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->boundary[1]->n, 3);
    EXPECT_EQ(b->boundary[1]->kinds, nullptr);
    EXPECT_EQ(b->boundary[1]->points, nullptr);
    // The plate gets its own component back before either is released. Each of the two is then
    // freed once, bare by the next line and the other by the drop of a.
    std::swap(a->boundary[1], bare);
    ks_db_plate_boundary(&bare);
    drop(b);
    drop(a);
}

TEST(Plate, SizeCountsRecordArraysAndComponents)
{
    KS_PLATE *p = make_plate({kRect, kOpen});
    // Two pointers of 8 bytes for the array, then for each component one byte per kind, 16 per
    // point (two doubles) and 24 for the record itself. The rectangle takes 4 + 64 + 24 = 92 and
    // the open polyline 3 + 48 + 24 = 75, so 183 come on top of the plate. The sizes of 8 and 24
    // assume 64-bit pointers.
    const int want = static_cast<int>(sizeof(KS_PLATE)) + 2 * 8 + (4 + 16 * 4 + 24) + (3 + 16 * 3 + 24);
    EXPECT_EQ(ks_size(p), want);
    p->nurbs_representation = ks_create(KS_PLATE_ID);
    EXPECT_EQ(ks_size(p), want + static_cast<int>(sizeof(KS_PLATE)));
    drop(p);
}

// ---------------------------------------------------------------- display

int g_spans_shown = 0;
// The display hook is a plain function pointer and cannot carry state, so the answer it should
// give and what it has seen are kept in globals that the test sets before each display.
int g_display_answer = 0;
std::vector<double> g_first_shown;

// Stands in for the real display. The points come with four coordinates each, the last being the
// weight, hence 4 * count doubles. Setting g_spans_shown back to 0 also makes the next call record
// its points anew.
int count_spans(int count, double *points)
{
    if (g_spans_shown++ == 0)
        g_first_shown.assign(points, points + 4 * count);
    return g_display_answer;
}

TEST(Plate, DisplayShowsBoundaryCurvesOrTheAttachedObject)
{
    // The setter returns the function that was installed before, which is put back at the end so
    // that later tests do not draw through this one.
    ks_display_bez_fn saved = ks_display_bez_set(count_spans);
    KS_PLATE *p = make_plate({kRect, kQuarter});
    g_spans_shown = 0;
    g_display_answer = 0;
    EXPECT_EQ(ks_display(p), 0);
    // Four lines, then the arc and the closing line.
    EXPECT_EQ(g_spans_shown, 6);
    ASSERT_GE(g_first_shown.size(), 4u);
    const Vec start = frame_point(0, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(g_first_shown[k] / g_first_shown[3], start[k], 1e-12);

    g_spans_shown = 0;
    g_display_answer = 1;
    EXPECT_EQ(ks_display(p), -1) << "a failed display";

    // A component that gives no curve fails the display, the others are
    // still shown.
    g_spans_shown = 0;
    g_display_answer = 0;
    // Puts the arc's centre on its start and its end only 1e-9 away, which leaves neither a circle
    // nor a line long enough to build. The rectangle is untouched, so its four spans still have to
    // appear.
    p->boundary[1]->points[2] = p->boundary[1]->points[0];
    p->boundary[1]->points[3] = p->boundary[1]->points[1];
    p->boundary[1]->points[4] = p->boundary[1]->points[0];
    p->boundary[1]->points[5] = p->boundary[1]->points[1] + 1e-9;
    EXPECT_EQ(ks_display(p), -1);
    EXPECT_GE(g_spans_shown, 4);

    // With an attached object only that is shown.
    p->nurbs_representation = ks_get_plate_boundary_curve(p, 0);
    // The plate owns the attached curve from here on, and dropping the plate releases it. It is
    // the rectangle's curve, so 4 spans and not 6 show that the components were passed over.
    ASSERT_NE(p->nurbs_representation, nullptr);
    g_spans_shown = 0;
    EXPECT_EQ(ks_display(p), 0);
    EXPECT_EQ(g_spans_shown, 4);
    drop(p);
    ks_display_bez_set(saved);
}

// ------------------------------------------------------------------ print

TEST(Plate, Printout)
{
    // Kind 7 is not a real segment but still counts 7 points, so with the arc's 2 the list needs 9
    // pairs. The printed indices count stored points: the arc's centre takes index 1, so the point
    // after point 0 is point 2.
    KS_PLATE *p = make_plate({kRect, {{2, 7}, {3, 1, 2, 1, 2, 2, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 1, 2}}});
    const double P00[3] = {0, 0, 0}, P10[3] = {4, 0, 0}, P01[3] = {0, 3, 0};
    std::memcpy(p->P00, P00, sizeof P00);
    std::memcpy(p->P10, P10, sizeof P10);
    std::memcpy(p->P01, P01, sizeof P01);
    {
        // Level 0 prints the class line alone, level 1 adds the frame, the scalars and the
        // attached object, and level 2 the components as well.
        PrintCapture cap;
        ks_print(p, 0);
        EXPECT_EQ(cap.text(), "CLASS: KS_PLATE\n");
    }
    const std::string head = "CLASS: KS_PLATE\n"
                             "  P00            0 0 0\n"
                             "  P10            4 0 0\n"
                             "  P01            0 3 0\n"
                             "  thickness      0.5\n"
                             "  shift          0\n"
                             "  boundary_count 2\n";
    {
        PrintCapture cap;
        ks_print(p, 1);
        EXPECT_EQ(cap.text(), head + "  nurbs_representation: NULL\n");
    }
    p->nurbs_representation = ks_create(KS_PLATE_ID);
    PrintCapture cap;
    ks_print(p, 2);
    EXPECT_EQ(cap.text(), head + "  nurbs_representation: KS_PLATE\n"
                                 "  OUTER PLATE BOUNDARY\n"
                                 "    point 0:  0 0\n"
                                 "      line segment\n"
                                 "    point 1:  4 0\n"
                                 "      line segment\n"
                                 "    point 2:  4 3\n"
                                 "      line segment\n"
                                 "    point 3:  0 3\n"
                                 "      line segment\n"
                                 "    point 0:  0 0\n"
                                 "  INNER PLATE BOUNDARY 1\n"
                                 "    point 0:  3 1\n"
                                 "      arc segment through 2 1\n"
                                 "    point 2:  2 2\n"
                                 "      unknown segment ( 7 )\n"
                                 "    point 0:  3 1\n");
    drop(p);
}

// ------------------------------------------------------------- file body

// The body as the file holds it, built by hand.
std::vector<unsigned char> body_of(const std::vector<Comp> &comps, double thickness, double shift,
                                   const double *P00, const double *P10, const double *P01)
{
    // The order is the class name, P00, P10, P01, thickness, shift and the number of components.
    // Each component then has its kind count, the kinds as single bytes, the number of doubles and
    // the doubles. The caller must supply at least as many point values as the kinds call for.
    FileBytes f;
    f.name("KS_PLATE");
    for (const double *P : {P00, P10, P01})
        f.d(P[0]).d(P[1]).d(P[2]);
    f.d(thickness).d(shift).i(static_cast<int>(comps.size()));
    for (const Comp &c : comps) {
        f.i(static_cast<int>(c.kinds.size()));
        f.b.insert(f.b.end(), c.kinds.begin(), c.kinds.end());
        // This count is in doubles, not points: the open polyline with its three points stores 6.
        f.i(static_cast<int>(2 * points_of(c.kinds)));
        for (size_t j = 0; j < 2 * points_of(c.kinds); ++j)
            f.d(c.pts[j]);
    }
    return f.b;
}

TEST(Plate, RoundTripWithOpenComponent)
{
    KS_PLATE *p = make_plate({kRect, kQuarter, kOpen});
    // The file holds the frame as it stands after the shift together with the shift itself.
    // Reading must take both as they are, since applying the shift once more would move the frame
    // a second time.
    ASSERT_EQ(ks_shift_plate(0.125, p), 0);
    int answer = -1;
    const std::vector<unsigned char> bytes = written(p, &answer);
    ASSERT_EQ(answer, 0);
    // The open component stores all three of its points (six doubles).
    EXPECT_EQ(hex(bytes), hex(body_of({kRect, kQuarter, kOpen}, 0.5, 0.125, p->P00, p->P10, p->P01)));
    KS_PLATE *q = static_cast<KS_PLATE *>(read_back(bytes));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ks_compare(p, q), 0);
    EXPECT_EQ(q->shift, 0.125);
    EXPECT_EQ(std::memcmp(q->P00, p->P00, sizeof p->P00), 0);
    ASSERT_EQ(q->boundary_count, 3);
    EXPECT_EQ(q->boundary[2]->n, 3);
    EXPECT_EQ(ks_get_plate_boundary_point_count(q->boundary[2]), 3);
    EXPECT_EQ(q->boundary[2]->points[5], 2.5);
    EXPECT_EQ(q->nurbs_representation, nullptr);
    drop(q);

    // A plate without components goes both ways too.
    KS_PLATE *e = make_plate({});
    const std::vector<unsigned char> eb = written(e, &answer);
    ASSERT_EQ(answer, 0);
    KS_PLATE *f = static_cast<KS_PLATE *>(read_back(eb));
    ASSERT_NE(f, nullptr);
    // Fields are tested one by one here because ks_compare answers 506 for plates without
    // components, however alike they are.
    EXPECT_EQ(f->boundary_count, 0);
    EXPECT_EQ(f->boundary, nullptr);
    drop(f);
    drop(e);
    drop(p);
}

TEST(Plate, RoundTripThroughBuffer)
{
    KS_PLATE *p = make_plate({kRect, kOpen});
    ks_databuffer *buf = ks_write_buffer(p);
    ASSERT_NE(buf, nullptr);
    KS_PLATE *q = static_cast<KS_PLATE *>(ks_read_buffer(buf));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ks_compare(p, q), 0);
    drop(q);
    // The buffer and the object read from it are separate, and the test has to release both.
    ks_db_databuffer(&buf);
    drop(p);
}

// These start out null and are swapped with the plate's own pointers. The first swap leaves null
// in the plate and keeps the original here, the second restores it, so those cases need no undo
// flag.
ks_plate_boundary *g_stashed_component = nullptr;
double *g_stashed_points = nullptr;
unsigned char *g_stashed_kinds = nullptr;

TEST(Plate, WriterRefusesWhatTheReaderRefuses)
{
    // Each case spoils a sound plate, writes it, then puts it back.
    struct Case {
        const char *what;
        // Called with false to spoil and with true to restore. The undo values repeat what the
        // plate below was built with, for example kO[0] for P01[0], because the frame's y axis has
        // no x part.
        void (*spoil)(KS_PLATE *, bool undo);
    } cases[] = {
        {"one kind", [](KS_PLATE *p, bool undo) { p->boundary[1]->n = undo ? 3 : 1; }},
        {"zero kind inside", [](KS_PLATE *p, bool undo) { p->boundary[1]->kinds[1] = undo ? 1 : 0; }},
        {"kind 3", [](KS_PLATE *p, bool undo) { p->boundary[0]->kinds[0] = undo ? 1 : 3; }},
        {"NaN point", [](KS_PLATE *p, bool undo) { p->boundary[1]->points[3] = undo ? 0.0 : kNaN; }},
        {"infinite frame", [](KS_PLATE *p, bool undo) { p->P01[0] = undo ? kO[0] : HUGE_VAL; }},
        {"NaN shift", [](KS_PLATE *p, bool undo) { p->shift = undo ? 0.0 : kNaN; }},
        {"NaN thickness", [](KS_PLATE *p, bool undo) { p->thickness = undo ? 0.5 : kNaN; }},
        {"negative count", [](KS_PLATE *p, bool undo) { p->boundary_count = undo ? 2 : -1; }},
        {"null component",
         [](KS_PLATE *p, bool undo) {
             std::swap(p->boundary[1], g_stashed_component);
             (void)undo;
         }},
        {"component without points",
         [](KS_PLATE *p, bool undo) {
             std::swap(p->boundary[1]->points, g_stashed_points);
             (void)undo;
         }},
        {"component without kinds",
         [](KS_PLATE *p, bool undo) {
             std::swap(p->boundary[1]->kinds, g_stashed_kinds);
             (void)undo;
         }},
    };
    KS_PLATE *p = make_plate({kRect, {{1, 1, 1}, {0, 0, 1, 0, 0, 1}}});
    int answer = -1;
    const std::vector<unsigned char> sound = written(p, &answer);
    ASSERT_EQ(answer, 0);
    for (const Case &c : cases) {
        c.spoil(p, false);
        {
            ErrorLog log;
            const std::vector<unsigned char> bytes = written(p, &answer);
            EXPECT_NE(answer, 0) << c.what;
            // No bytes at all, not even the class name, so the plate is tested as a whole before
            // output starts and a refused object leaves no broken record in the stream.
            EXPECT_TRUE(bytes.empty()) << c.what;
        }
        c.spoil(p, true);
        // Writing the restored plate must give the first bytes again. This proves the undo worked,
        // so a later case cannot be refused because of an earlier one.
        EXPECT_EQ(written(p, &answer), sound) << c.what;
    }
    drop(p);
}

TEST(Plate, ReaderRefusesInconsistentBodies)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    auto body = [&](int count) {
        FileBytes f;
        f.name("KS_PLATE");
        for (const double *P : {O, X, Y})
            f.d(P[0]).d(P[1]).d(P[2]);
        f.d(0.5).d(0.0).i(count);
        return f;
    };
    // Appends one component whose count of doubles m is taken as given, even where it contradicts
    // the kinds. A negative m is written but no doubles follow it. By default the values are 0,
    // 0.25, 0.5 and so on; NaN needs its own test because NaN >= 0 is false.
    auto comp = [](FileBytes &f, Kinds kinds, int m, double value = -1.0) {
        f.i(static_cast<int>(kinds.size()));
        f.b.insert(f.b.end(), kinds.begin(), kinds.end());
        f.i(m);
        for (int j = 0; j < m; ++j)
            f.d(value >= 0.0 || std::isnan(value) ? value : 0.25 * j);
        return f.b;
    };
    {
        // Proves that the helpers build a body the reader accepts, so the refusals below come from
        // the spoiled field and not from a mistake in the layout.
        FileBytes good = body(1);
        const std::vector<unsigned char> ok = comp(good, {1, 1, 0}, 6);
        ks_ob *o = read_back(ok);
        ASSERT_NE(o, nullptr) << "the sound body the cases spoil";
        ks_delete(&o);
    }
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"negative count", body(-1).b});
    cases.push_back({"oversized count", body(INT_MAX).b});
    {
        FileBytes f = body(1);
        cases.push_back({"open component stored without its last point", comp(f, {1, 1, 0}, 4)});
    }
    {
        FileBytes f = body(1);
        cases.push_back({"too many points", comp(f, {1, 1}, 6)});
    }
    {
        FileBytes f = body(1);
        cases.push_back({"odd point doubles", comp(f, {1, 1}, 5)});
    }
    {
        FileBytes f = body(1);
        cases.push_back({"negative point count", comp(f, {1, 1}, -4)});
    }
    {
        FileBytes f = body(1);
        // The 2 doubles agree with the single kind, so this is refused for having fewer than two
        // kinds and not for its point count. The next two are made the same way: {1, 0, 1} adds up
        // to 2 points and 4 doubles, {3, 1} to 4 points and 8 doubles.
        cases.push_back({"one kind", comp(f, {1}, 2)});
    }
    {
        FileBytes f = body(1);
        cases.push_back({"zero kind inside", comp(f, {1, 0, 1}, 4)});
    }
    {
        FileBytes f = body(1);
        cases.push_back({"kind 3", comp(f, {3, 1}, 8)});
    }
    {
        FileBytes f = body(1);
        f.i(-2);
        cases.push_back({"negative kind count", f.b});
    }
    {
        FileBytes f = body(1);
        f.i(INT_MAX);
        f.b.push_back(1);
        cases.push_back({"huge kind count, few bytes", f.b});
    }
    {
        FileBytes f = body(1);
        // About a million kinds is a count that can well be allocated, unlike INT_MAX. The refusal
        // then has to come from the missing bytes, and anything already allocated has to be given
        // back.
        f.i(1 << 20);
        f.b.push_back(1);
        cases.push_back({"large kind count, few bytes", f.b});
    }
    {
        FileBytes f = body(1);
        std::vector<unsigned char> b = comp(f, {1, 1}, 4, kNaN);
        cases.push_back({"NaN point", b});
    }
    {
        FileBytes f;
        f.name("KS_PLATE");
        // A square frame with unit axes, zero shift and no components, which alone would be
        // readable, so the infinite thickness is the one thing to refuse.
        f.d(0).d(0).d(0).d(1).d(0).d(0).d(0).d(1).d(0).d(HUGE_VAL).d(0).i(0);
        cases.push_back({"infinite thickness", f.b});
    }
    for (const Case &c : cases) {
        // A new counter for each case, so a block left behind is reported under the case that lost
        // it. An object accepted by mistake is deleted first and does not show up as a leak too.
        KsCountingMemory mem;
        ks_ob *o = read_back(c.bytes);
        EXPECT_EQ(o, nullptr) << c.what;
        if (o)
            ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << c.what;
        EXPECT_EQ(mem.wrong_sizes(), 0) << c.what;
    }
}

TEST(Plate, TruncatedBodiesAreRefused)
{
    KS_PLATE *p = make_plate({kRect, kQuarter, kOpen});
    int answer = -1;
    const std::vector<unsigned char> bytes = written(p, &answer);
    ASSERT_EQ(answer, 0);
    KsCountingMemory mem;
    // Tries each proper prefix, from no bytes up to one short of the whole, so the cut falls
    // inside each field once and the reader has to release a plate built to any stage.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ks_ob *o = read_back(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        EXPECT_EQ(o, nullptr) << n;
        if (o)
            ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << n;
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
    drop(p);
}

TEST(Plate, ShortWritesFail)
{
    KS_PLATE *p = make_plate({kRect, kOpen});
    int answer = -1;
    const size_t size = written(p, &answer).size();
    ASSERT_EQ(answer, 0);
    // A step of 7 shares no factor with the 4 and 8 bytes of the numbers, so the failures fall
    // inside values as well as between them. The limit stays below the full size, where the write
    // would succeed.
    for (size_t limit = 0; limit < size; limit += 7) {
        MemoryStream cut;
        cut.fail_after(static_cast<long>(limit));
        EXPECT_NE(ks_write(p, cut.stream()), 0) << limit;
    }
    drop(p);
}

// ------------------------------------------------------ refused allocations

TEST(Plate, RefusedAllocationsBuildNothing)
{
    // Copying, creating and reading are the three ways a plate comes into being here. The mix of
    // line, arc and open components gives the copy and the read several blocks of different sizes
    // to undo when a later one is refused.
    KS_PLATE *p = make_plate({kRect, kQuarter, kOpen});
    expect_refusals_fail_whole([&]() { return ks_copy(p); }, 1);
    expect_refusals_fail_whole([]() { return ks_create(KS_PLATE_ID); }, 2);
    int answer = -1;
    const std::vector<unsigned char> bytes = written(p, &answer);
    ASSERT_EQ(answer, 0);
    KsCountingMemory mem;
    const long needed = read_allocations(mem, bytes);
    ASSERT_GT(needed, 0);
    expect_reads_refused_whole(mem, bytes, 0, needed);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    drop(p);
}

struct PlateMemory : BalancedMemoryTest {};

// The original carries an attached object and its copy does not, so deletion is exercised both
// with and without one, and wrong_sizes confirms that the released sizes match the allocated ones.
TEST_F(PlateMemory, DeleteGivesBackEverything)
{
    KS_PLATE *p = make_plate({kRect, kQuarter, kOpen});
    p->nurbs_representation = ks_create(KS_PLATE_ID);
    KS_PLATE *q = static_cast<KS_PLATE *>(ks_copy(p));
    drop(q);
    drop(p);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
