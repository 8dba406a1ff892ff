// Booleans of cylinders whose lateral faces touch along a line (from outside
// or from inside, with seams on the line or away from it), of cylinders
// poking out of another's end, and of a box with a cylinder touching one of
// its faces from inside, each against its exact volume.  The volume is
// measured from the result's 3-D edges alone (the flux of x_k e_k through
// the faces that are flat in k, their areas by quadrature along the
// boundary), so that it does not lean on the face integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "topology/records/topology_queries.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "shell_boolean_solids.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"

namespace {

using booltest::box_shell;
using booltest::cylinder_shell;
using booltest::faces_of;
using booltest::free_shell;

enum class Op { Union, Intersection, Difference };

const char *name(Op op)
{
    return op == Op::Union ? "union" : (op == Op::Intersection ? "intersection" : "difference");
}

ks_shell *run(Op op, ks_shell *A, ks_shell *B, int *err)
{
    switch (op) {
    case Op::Union:
        return ks_sh_union(A, B, 1e-6, err);
    case Op::Intersection:
        return ks_sh_intsect(A, B, 1e-6, err);
    default:
        return ks_sh_diff(A, B, 1e-6, err);
    }
}

// The closed cylinder of radius r on the axis y = cy, z = cz over
// x in [x0, x1], turned about its own axis by deg degrees (which moves its
// seam round), outward normals.
ks_shell *cylinder_x(double cy, double cz, double r, double x0, double x1, double deg)
{
    ks_shell *s = cylinder_shell(cy, cz, r, x0, x1);
    const double a = deg * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    // About the axis (then still along z through (cy, cz)) ...
    const double R[16] = {c, -sn, 0, cy - c * cy + sn * cz, sn, c, 0, cz - sn * cy - c * cz,
                          0, 0,   1, 0,                     0,  0, 0, 1};
    ks_transform_4x4(s, R);
    // ... and the axis laid along x: (x, y, z) -> (z, x, y).
    const double H[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    ks_transform_4x4(s, H);
    ks_boxdel(s);
    return s;
}

// The volume of a shell whose faces are either flat in coordinate k or
// parallel to axis k: the sum over the flat faces of x_k times their signed
// area, the area being (1/2) of the k component of the integral of P x dP
// round their loops, each edge run in its loop's direction (Gauss-Legendre
// on 256 pieces of its 3-D curve).  NaN when a curve cannot be read.
double volume_from_edges(ks_shell *s, int k)
{
    static const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                 0.9061798459386640};
    static const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                 0.4786286704993665, 0.2369268850561891};
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    double V = 0.0;
    for (ks_face *f : faces_of(s)) {
        ks_mmbox *b = ks_box(f);
        if (!b)
            return NAN;
        if (b->max[k] - b->min[k] > 1e-9)
            continue;
        double area = 0.0;
        ks_boundary *b0 = f->ob, *bnd = b0;
        do {
            ks_tedge *t0 = bnd->te0, *te = t0;
            do {
                ks_curve *c = ks_edge_of_te(te);
                double d[2];
                if (!c || ks_domain(c, d) != 0)
                    return NAN;
                const bool against = (te->revedge != 0) != (f->flipnorm != 0);
                const int n = 256;
                const double h = (d[1] - d[0]) / n;
                double a = 0.0;
                for (int m = 0; m < n; ++m)
                    for (int q = 0; q < 5; ++q) {
                        double P[3], D[3];
                        if (ks_eval1_1(d[0] + h * (m + 0.5 + 0.5 * gx[q]), c, P, D) < 0)
                            return NAN;
                        a += gw[q] * 0.5 * h * (P[i] * D[j] - P[j] * D[i]);
                    }
                area += against ? -0.5 * a : 0.5 * a;
                te = te->next;
            } while (te && te != t0);
            bnd = bnd->next;
        } while (bnd && bnd != b0);
        V += b->min[k] * area;
    }
    return V;
}

// The area common to discs of radii r1 and r2 whose centres are d apart.
double lens(double r1, double r2, double d)
{
    if (d >= r1 + r2)
        return 0.0;
    if (d <= std::fabs(r1 - r2))
        return M_PI * std::fmin(r1, r2) * std::fmin(r1, r2);
    const double a1 = std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
    const double a2 = std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
    return r1 * r1 * a1 + r2 * r2 * a2 -
           0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
}

struct TouchCase {
    std::string label;
    std::function<ks_shell *()> A, B;
    int axis;          // the solids' faces are flat in it or parallel to it
    bool touch_only;   // the solids only touch: no face pair cuts
    double vu, vi, vd; // exact volumes
};

void PrintTo(const TouchCase &c, std::ostream *os) { *os << c.label; }

// Cylinder A: r 0.5 on the x axis over [0, 2]; cylinder B: radius r, axis
// at (d, 0), over [x0, x1]; both turned by the given angles (0 puts the
// seam at +y, on the line where B touches A from outside or from inside).
TouchCase pair(const std::string &label, double r, double d, double x0, double x1, double turnA,
               double turnB, bool touch_only)
{
    const double overlap = std::fmax(0.0, std::fmin(2.0, x1) - std::fmax(0.0, x0));
    const double L = lens(0.5, r, d) * overlap;
    const double VA = M_PI * 0.25 * 2.0, VB = M_PI * r * r * (x1 - x0);
    return TouchCase{label,
                     [=] { return cylinder_x(0, 0, 0.5, 0, 2, turnA); },
                     [=] { return cylinder_x(d, 0, r, x0, x1, turnB); },
                     0,
                     touch_only,
                     VA + VB - L,
                     L,
                     VA - L};
}

class TangentCylinders : public ::testing::TestWithParam<TouchCase> {};

// Right or reported: a touching-only pair answers nothing (the caller
// settles it); every other pair a closed, sound shell of the exact volume.
TEST_P(TangentCylinders, ClosedResultOfExactVolumeOrNothingWhereTheyOnlyTouch)
{
    const TouchCase &c = GetParam();
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        ks_shell *A = c.A(), *B = c.B();
        ASSERT_EQ(ks_n_sh_null_twin(A, 0), 0);
        ASSERT_EQ(ks_n_sh_null_twin(B, 0), 0);
        int err = 0;
        ks_shell *r = run(op, A, B, &err);
        const double want = op == Op::Union ? c.vu : (op == Op::Intersection ? c.vi : c.vd);
        if (c.touch_only) {
            EXPECT_EQ(r, nullptr) << name(op);
            EXPECT_EQ(err, 0) << name(op);
        } else {
            ASSERT_NE(r, nullptr) << name(op) << ", err " << err;
            EXPECT_EQ(err, 0) << name(op);
            EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << name(op);
            EXPECT_EQ(ks_check(r), 0) << name(op);
            // The section circles are fitted within the run's tolerance,
            // which bounds the volume's agreement.
            EXPECT_NEAR(volume_from_edges(r, c.axis), want, 1e-5 * want) << name(op);
        }
        free_shell(r);
        free_shell(A);
        free_shell(B);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Touching, TangentCylinders,
    ::testing::Values(
        // Equal cylinders side by side, A's seam on the line they touch
        // along: nothing cuts, whatever the seams and the ends.
        pair("equal, flush ends, seam on the line", 0.5, 1.0, 0, 2, 0, 0, true),
        pair("equal, flush ends, B turned 37", 0.5, 1.0, 0, 2, 0, 37, true),
        pair("equal, staggered, seam on the line", 0.5, 1.0, 0.5, 2.5, 0, 0, true),
        pair("equal, staggered, A turned 37", 0.5, 1.0, 0.5, 2.5, 37, 0, true),
        pair("equal, staggered, both turned 37", 0.5, 1.0, 0.5, 2.5, 37, 37, true),
        // A thin cylinder inside a thick one, touching it along the line
        // where both seams lie, poking out of its end.
        pair("inside, touching, seams on the line", 0.3, 0.2, 0.5, 2.5, 0, 0, false),
        // The same without touching: its seam pierces A's end disc.
        pair("inside, apart", 0.3, 0.1, 0.5, 2.5, 0, 0, false),
        // Overlapping cylinders with flush ends: the end discs lie in one
        // plane and each disc meets the other cylinder only along that
        // one's rim (the seams turned off the crossing lines).
        pair("overlap 0.6, flush ends, A turned 90", 0.5, 0.6, 0, 2, 90, 0, false),
        pair("overlap 0.6, flush ends, both turned 90", 0.5, 0.6, 0, 2, 90, 90, false),
        pair("r 0.3 at 0.6, flush ends, A turned 90", 0.3, 0.6, 0, 2, 90, 0, false),
        // The same with the seams turned by an angle that leaves their end
        // points off every axis, so that an edge of one end disc's loop
        // crosses the other disc's rim at a point of general position.
        pair("overlap 0.6, flush ends, A turned 37", 0.5, 0.6, 0, 2, 37, 0, false),
        pair("overlap 0.6, flush ends, B turned 37", 0.5, 0.6, 0, 2, 0, 37, false),
        pair("overlap 0.6, flush ends, both turned 37", 0.5, 0.6, 0, 2, 37, 37, false),
        pair("r 0.3 at 0.6, flush ends, A turned 37", 0.3, 0.6, 0, 2, 37, 0, false),
        pair("r 0.3 at 0.6, flush ends, both turned 37", 0.3, 0.6, 0, 2, 37, 37, false)));

class TangentCylinderInBox : public ::testing::TestWithParam<TouchCase> {};

TEST_P(TangentCylinderInBox, ClosedResultOfExactVolume)
{
    const TouchCase &c = GetParam();
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        ks_shell *A = c.A(), *B = c.B();
        int err = 0;
        ks_shell *r = run(op, A, B, &err);
        const double want = op == Op::Union ? c.vu : (op == Op::Intersection ? c.vi : c.vd);
        ASSERT_NE(r, nullptr) << name(op) << ", err " << err;
        EXPECT_EQ(err, 0) << name(op);
        EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << name(op);
        EXPECT_EQ(ks_check(r), 0) << name(op);
        EXPECT_NEAR(volume_from_edges(r, c.axis), want, 1e-5 * want) << name(op);
        free_shell(r);
        free_shell(A);
        free_shell(B);
    }
}

const double kStub = M_PI / 16; // r 0.25: the part inside the unit box, and both stubs

INSTANTIATE_TEST_SUITE_P(
    Touching, TangentCylinderInBox,
    ::testing::Values(
        // The cylinder touches the face x = 1 from inside along its seam.
        TouchCase{"box face x = 1 on the seam", [] { return box_shell(0, 0, 0, 1, 1, 1); },
                  [] { return cylinder_shell(0.75, 0.5, 0.25, -0.5, 1.5); }, 2, false, 1 + kStub, kStub,
                  1 - kStub},
        // Along z, a thin cylinder touching a thick one from inside on both
        // seams, and a thin one inside a thick one or a box, apart.
        TouchCase{"cylinder touching inside, along z", [] { return cylinder_shell(0, 0, 0.5, 0, 2); },
                  [] { return cylinder_shell(0.2, 0, 0.3, 0.5, 2.5); }, 2, false,
                  M_PI * (0.5 + 0.18 - 0.135), M_PI * 0.135, M_PI * (0.5 - 0.135)},
        TouchCase{"cylinder inside, along z", [] { return cylinder_shell(0, 0, 0.5, 0, 2); },
                  [] { return cylinder_shell(0.1, 0, 0.3, 0.5, 2.5); }, 2, false,
                  M_PI * (0.5 + 0.18 - 0.135), M_PI * 0.135, M_PI * (0.5 - 0.135)}));

// The largest distance of the 3-D edges of the result's faces flat in x
// from the nearer of the circles of radii r1 about (0, 0) and r2 about
// (d, 0) in (y, z), sampled along each curve.
double edge_distance_from_circles(ks_shell *s, double r1, double r2, double d)
{
    double worst = 0.0;
    for (ks_face *f : faces_of(s)) {
        ks_mmbox *b = ks_box(f);
        if (!b || b->max[0] - b->min[0] > 1e-9)
            continue;
        ks_boundary *b0 = f->ob, *bnd = b0;
        do {
            ks_tedge *t0 = bnd->te0, *te = t0;
            do {
                ks_curve *c = ks_edge_of_te(te);
                double dom[2];
                if (!c || ks_domain(c, dom) != 0)
                    return INFINITY;
                for (int q = 0; q <= 64; ++q) {
                    double P[3];
                    if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * q / 64.0, c, P) < 0)
                        return INFINITY;
                    const double e1 = std::fabs(std::hypot(P[1], P[2]) - r1);
                    const double e2 = std::fabs(std::hypot(P[1] - d, P[2]) - r2);
                    worst = std::fmax(worst, std::fmin(e1, e2));
                }
                te = te->next;
            } while (te && te != t0);
            bnd = bnd->next;
        } while (bnd && bnd != b0);
    }
    return worst;
}

// Cylinders crossing along two lines, one poking out of the other's end
// disc: the old rim circles are split where the lines end, and every piece
// must stay on its circle (the end of a conic piece moved to the vertex
// used to move an inner control point instead), with the exact volume.
TEST(TangentCylinders, CrossingCylindersKeepTheirRimCircles)
{
    for (double turn : {0.0, 37.0, 90.0}) {
        for (double d : {0.6, 0.99}) {
            const TouchCase c = pair("crossing", 0.5, d, 0.5, 2.5, turn, 0, false);
            for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
                ks_shell *A = c.A(), *B = c.B();
                int err = 0;
                ks_shell *r = run(op, A, B, &err);
                const double want = op == Op::Union ? c.vu : (op == Op::Intersection ? c.vi : c.vd);
                ASSERT_NE(r, nullptr) << name(op) << " turn " << turn << " d " << d << ", err " << err;
                EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
                EXPECT_LT(edge_distance_from_circles(r, 0.5, 0.5, d), 1e-5)
                    << name(op) << " turn " << turn << " d " << d;
                EXPECT_NEAR(volume_from_edges(r, 0), want, 2e-5 * want)
                    << name(op) << " turn " << turn << " d " << d;
                free_shell(r);
                free_shell(A);
                free_shell(B);
            }
        }
    }
}

// The discs of the test cylinder are faces a point can lie in: their
// loops are prepared, so the ray tests see the circle.
TEST(TangentCylinderSolids, DiscCentresLieInTheirDiscs)
{
    ks_shell *s = cylinder_shell(0.1, -0.2, 0.3, 0, 1);
    int discs = 0;
    for (ks_face *f : faces_of(s)) {
        ks_mmbox *b = ks_box(f);
        ASSERT_NE(b, nullptr);
        if (b->max[2] - b->min[2] > 1e-9)
            continue;
        ++discs;
        int flag = 0;
        // Both discs are parametrised by (x, y) or (y, x) about the centre.
        const bool swapped = b->min[2] < 0.5;
        const double u = swapped ? -0.2 : 0.1, v = swapped ? 0.1 : -0.2;
        EXPECT_EQ(ks_q_f_uv_act(f, u, v, &flag), 1);
        EXPECT_EQ(ks_q_f_uv_act(f, u + 0.25, v, &flag), 1);
        EXPECT_EQ(ks_q_f_uv_act(f, u + 0.35, v, &flag), 0);
    }
    EXPECT_EQ(discs, 2);
    free_shell(s);
}

// Overlapping cylinders with flush ends: the rim of B's end disc runs in the
// plane of A's end disc, and its crossings with that disc are the two
// points where the rims meet, (x, 0.3, +-0.4), each on A's rim edge.  With
// A turned 37 or 143 degrees a side of the square surface patch under A's
// disc touches A's rim a hair (0.13 degrees) from one of them, so the rim of
// B leaves the patch within a few tolerances of that crossing.
TEST(TangentCylinderSolids, RimInACoplanarDiscCrossesItWhereTheRimsMeet)
{
    for (double turnA : {0.0, 37.0, 90.0, 143.0})
        for (double turnB : {0.0, 37.0}) {
            ks_shell *A = cylinder_x(0, 0, 0.5, 0, 2, turnA), *B = cylinder_x(0.6, 0, 0.5, 0, 2, turnB);
            const std::vector<ks_face *> fa = faces_of(A), fb = faces_of(B);
            ASSERT_EQ(fa.size(), 3u);
            ASSERT_EQ(fb.size(), 3u);
            for (int end = 0; end < 2; ++end) {
                SCOPED_TRACE("A turned " + std::to_string(turnA) + ", B turned " + std::to_string(turnB) +
                             (end ? ", far end" : ", near end"));
                const double x = 2.0 * end;
                ks_face *disc = fa[static_cast<size_t>(1 + end)];
                ks_tedge *rim = fb[static_cast<size_t>(1 + end)]->ob->te0;
                ks_tefxdp *ring = nullptr;
                int status = -1, err = -1;
                ks_x_te_face_eps(rim, disc, 1e-6, &ring, &status, &err);
                EXPECT_EQ(err, 0);
                EXPECT_EQ(status, 0);
                bool found[2] = {false, false};
                if (ring) {
                    ks_tefxdp *p = ring;
                    do {
                        const int k = p->P[2] > 0 ? 0 : 1;
                        const double d = std::hypot(p->P[0] - x, p->P[1] - 0.3, std::fabs(p->P[2]) - 0.4);
                        EXPECT_LT(d, 1e-9) << "crossing at (" << p->P[0] << ", " << p->P[1] << ", " << p->P[2]
                                           << ")";
                        bool on_rim = false;
                        ks_tefxd *h = p->tefxd;
                        if (h)
                            do {
                                on_rim = on_rim || h->bte != nullptr;
                                h = h->next;
                            } while (h != p->tefxd);
                        EXPECT_TRUE(on_rim);
                        found[k] = true;
                        p = p->next;
                    } while (p != ring);
                }
                EXPECT_TRUE(found[0] && found[1]);
                ks_db_tefxdpl(&ring);
            }
            free_shell(A);
            free_shell(B);
        }
}

} // namespace
