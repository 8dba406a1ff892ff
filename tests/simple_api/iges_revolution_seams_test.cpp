// Faces on surfaces of revolution (120) and their offsets (140) as writers
// give them: the angles of the surface and of its loop shifted by whole
// periods ([2 pi, 4 pi], [-2 pi, 0]), loops that go all the way round
// (running along the seam on both sides) or cross the seam, arcs whose
// angles start below zero, and every number rounded to ten digits.  Each
// face must read whole, pass the check and have the exact area of the
// region the file trims.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/integrals/mass_properties.h"
#include "object/topology/topology_records.h"

namespace {

constexpr double kPi = 3.14159265358979323846;


int line_110(IgesFileBuilder &b, double x0, double y0, double x1, double y1)
{
    return b.entity(110, "110," + iges_num(x0) + "," + iges_num(y0) + ",0.," + iges_num(x1) + "," + iges_num(y1) + ",0.;",
                    subordinate_entry());
}

// The arc about (cx, 0) of radius r from the angle t0 to t1 (counter-
// clockwise, in the plane z = 0).
int arc_100(IgesFileBuilder &b, double cx, double r, double t0, double t1)
{
    return b.entity(100, "100,0.," + iges_num(cx) + ",0.," + iges_num(cx + r * std::cos(t0)) + "," + iges_num(r * std::sin(t0)) +
                             "," + iges_num(cx + r * std::cos(t1)) + "," + iges_num(r * std::sin(t1)) + ";",
                    subordinate_entry());
}

// The generatrix revolved about the y axis from the angle sa to ta.
int revolution(IgesFileBuilder &b, int generatrix, double sa, double ta)
{
    const int axis = line_110(b, 0, 0, 0, 1);
    return b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(generatrix) + "," + iges_num(sa) + "," +
                             iges_num(ta) + ";",
                    subordinate_entry());
}

// The face trimmed by the rectangle [u0, u1] x [v0, v1] of the file's
// parameters, written as writers do: a composite of four lines in the
// parameter plane, running round the rectangle from (u1, v1).
int trimmed_face(IgesFileBuilder &b, int srf, double u0, double u1, double v0, double v1)
{
    const int l1 = line_110(b, u1, v1, u0, v1), l2 = line_110(b, u0, v1, u0, v0);
    const int l3 = line_110(b, u0, v0, u1, v0), l4 = line_110(b, u1, v0, u1, v1);
    const int loop = b.entity(102, "102,4," + std::to_string(l1) + "," + std::to_string(l2) + "," +
                                       std::to_string(l3) + "," + std::to_string(l4) + ";",
                              subordinate_entry());
    const int cos = b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(loop) + ",0,1;",
                             subordinate_entry());
    return b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
}

struct Read {
    explicit Read(const IgesFileBuilder &b) : r(read_iges(text_file(b.text()))) {}
    ~Read() { ks_delete(&r.ob); }
    IgesRead r;
};

double face_area(ks_face *f)
{
    double a = 0.0, e = 0.0;
    if (ks_mp_area_fac(f, 1e-11, 1e-11, &a, &e) != 0)
        return -1.0;
    return a;
}

// Reads the file built by build, which holds one face, and checks it
// against the exact area.
void expect_face_with_area(const std::function<void(IgesFileBuilder &)> &build, double area)
{
    IgesFileBuilder b;
    build(b);
    Read rd(b);
    ASSERT_EQ(rd.r.code, 1) << rd.r.log;
    ASSERT_EQ(ks_id_object(rd.r.ob), KS_FACE_ID) << rd.r.log;
    auto *f = reinterpret_cast<ks_face *>(rd.r.ob);
    EXPECT_EQ(ks_check(f), 0);
    EXPECT_EQ(ks_check(f->srf), 0);
    EXPECT_EQ(rd.r.log.find("ERROR"), std::string::npos) << rd.r.log;
    EXPECT_NEAR(face_area(f), area, 1e-8 * area);
}

// Areas of the region t in [t0, t1] of a generatrix turned by the angle
// phi about the y axis: a line from (r0, y0) to (r1, y1) over t in [0, 1],
// and an arc about (c, 0) of radius r over its angles.
double line_zone(double r0, double y0, double r1, double y1, double t0, double t1, double phi)
{
    const double ra = r0 + t0 * (r1 - r0), rb = r0 + t1 * (r1 - r0);
    return phi * 0.5 * (ra + rb) * (t1 - t0) * std::hypot(r1 - r0, y1 - y0);
}

double arc_zone(double c, double r, double t0, double t1, double phi)
{
    return phi * r * (c * (t1 - t0) + r * (std::sin(t1) - std::sin(t0)));
}

struct Case {
    const char *what;
    std::function<void(IgesFileBuilder &)> build;
    double area;
};

std::vector<Case> seam_cases()
{
    const double tp = 2 * kPi;
    return {
        {"cylinder over [2 pi, 4 pi], the loop all the way round",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), tp, 2 * tp), 0, 1, tp, 2 * tp); },
         line_zone(2, 0, 2, 3, 0, 1, tp)},
        {"cylinder over [-2 pi, 0], the loop all the way round",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), -tp, 0), 0, 1, -tp, 0); },
         line_zone(2, 0, 2, 3, 0, 1, tp)},
        {"cylinder whose turn starts a rounding below zero",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), -3.5527136788e-15, tp), 0, 1, -3.5527136788e-15, tp);
         },
         line_zone(2, 0, 2, 3, 0, 1, tp)},
        {"half cylinder over [3.5 pi, 4.5 pi]",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), 3.5 * kPi, 4.5 * kPi), 0, 1, 3.5 * kPi, 4.5 * kPi);
         },
         line_zone(2, 0, 2, 3, 0, 1, kPi)},
        {"half cone over [0, pi], its loop a turn above",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 1, 0, 2, 3), 0, kPi), 0, 1, tp, tp + kPi); },
         line_zone(1, 0, 2, 3, 0, 1, kPi)},
        {"half cone over [pi, 2 pi], part of it a turn below",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, line_110(b, 1, 0, 2, 3), kPi, tp), 0.2, 0.7, -kPi + 0.5, -1.0);
         },
         line_zone(1, 0, 2, 3, 0.2, 0.7, kPi - 1.5)},
        {"full cylinder, a band across the file's seam",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), 0, tp), 0.25, 0.75, tp - 1, tp + 1); },
         line_zone(2, 0, 2, 3, 0.25, 0.75, 2.0)},
        {"full cylinder, a band a period below its angles",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 2, 0, 2, 3), 0, tp), 0, 1, 1 - tp, 2.5 - tp); },
         line_zone(2, 0, 2, 3, 0, 1, 1.5)},
        {"cone frustum over [2 pi, 4 pi], all the way round",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, line_110(b, 1, 0, 2, 3), tp, 2 * tp), 0, 1, tp, 2 * tp); },
         line_zone(1, 0, 2, 3, 0, 1, tp)},
        {"sphere zone from an arc whose angles start below zero, loop in (-pi, pi]",
         [=](IgesFileBuilder &b) { trimmed_face(b, revolution(b, arc_100(b, 0, 5, -0.3, 1.2), -tp, 0), -0.3, 1.2, -tp, 0); },
         arc_zone(0, 5, -0.3, 1.2, tp)},
        {"the same zone, loop in [0, 2 pi)",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, arc_100(b, 0, 5, -0.3, 1.2), -tp, 0), tp - 0.3, tp + 1.2, -tp, 0);
         },
         arc_zone(0, 5, -0.3, 1.2, tp)},
        {"part of the zone across the seam",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, arc_100(b, 0, 5, -0.3, 1.2), 0, tp), -0.2, 1.0, tp - 0.5, tp + 0.7);
         },
         arc_zone(0, 5, -0.2, 1.0, 1.2)},
        {"quarter torus over [2 pi, 4 pi], the loop to the arc's ends",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, revolution(b, arc_100(b, 10, 10, 0, kPi / 2), tp, 2 * tp), 0, kPi / 2, tp, 2 * tp);
         },
         arc_zone(10, 10, 0, kPi / 2, tp)},
    };
}

TEST(IgesRevolutionSeams, FacesWhoseLoopsSitAPeriodAwayGoRoundOrCrossTheSeamReadWhole)
{
    for (const Case &c : seam_cases()) {
        SCOPED_TRACE(c.what);
        expect_face_with_area(c.build, c.area);
    }
}

int offset_140(IgesFileBuilder &b, int base, double d)
{
    return b.entity(140, "140,0.,0.,0.," + iges_num(d) + "," + std::to_string(base) + ";", subordinate_entry());
}

TEST(IgesRevolutionSeams, OffsetsOfCylindersConesSpheresAndToriAreExact)
{
    // Offsets (140) by d of surfaces of revolution about the y axis, their
    // loops in the base's parameters all the way round: each generatrix
    // here rises or turns counter-clockwise, so the file's normal points
    // towards the axis (a line moves by d to its left, an arc's radius
    // shrinks by d) and the offset is the revolution of the moved
    // generatrix.
    const double tp = 2 * kPi, d = 0.5, s10 = std::sqrt(10.0);
    const Case cases[] = {
        {"cylinder",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, offset_140(b, revolution(b, line_110(b, 2, 0, 2, 3), 0, tp), d), 0, 1, 0, tp);
         },
         line_zone(2 - d, 0, 2 - d, 3, 0, 1, tp)},
        {"cone frustum, a band across the seam",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, offset_140(b, revolution(b, line_110(b, 1, 0, 2, 3), 0, tp), d), 0.2, 0.9, tp - 1, tp + 2);
         },
         line_zone(1 - 3 * d / s10, d / s10, 2 - 3 * d / s10, 3 + d / s10, 0.2, 0.9, 3.0)},
        {"sphere zone, its arc's angles from below zero",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, offset_140(b, revolution(b, arc_100(b, 0, 5, -0.3, 1.2), -tp, 0), d), -0.3, 1.2, -tp, 0);
         },
         arc_zone(0, 5 - d, -0.3, 1.2, tp)},
        {"quarter torus, outwards",
         [=](IgesFileBuilder &b) {
             trimmed_face(b, offset_140(b, revolution(b, arc_100(b, 10, 10, 0, kPi / 2), tp, 2 * tp), -d), 0, kPi / 2,
                          tp, 2 * tp);
         },
         arc_zone(10, 10 + d, 0, kPi / 2, tp)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_face_with_area(c.build, c.area);
    }
}

// The parameter-space line from (u0, v0) to (u1, v1) written as a cubic
// spline (126) of eight spans: no line entity, so the reader fits its image
// on its own parametrisation of the surface and tidies the fit.
int spline_line_126(IgesFileBuilder &b, double u0, double v0, double u1, double v1)
{
    constexpr int kSpans = 8;
    std::string p = "126," + std::to_string(kSpans + 2) + ",3,1,0,1,0";
    for (int i = 0; i < 4; ++i)
        p += ",0.";
    for (int i = 1; i < kSpans; ++i)
        p += "," + iges_num(i);
    for (int i = 0; i < 4; ++i)
        p += "," + iges_num(kSpans);
    for (int i = 0; i < kSpans + 3; ++i)
        p += ",1.";
    // Control points of the line run at even speed over its Greville points.
    for (int i = 0; i < kSpans + 3; ++i) {
        double g = 0.0;
        for (int k = 1; k <= 3; ++k) {
            const int j = i + k; // knot index
            g += j < 4 ? 0.0 : j >= kSpans + 3 ? kSpans : j - 3;
        }
        g /= 3.0 * kSpans;
        p += "," + iges_num(u0 + g * (u1 - u0)) + "," + iges_num(v0 + g * (v1 - v0)) + ",0.";
    }
    p += ",0.," + iges_num(kSpans) + ",0.,0.,1.;";
    return b.entity(126, p, subordinate_entry());
}

TEST(IgesRevolutionSeams, TidyingTheTrimmingCurvesKeepsTheirShape)
{
    // A zone of the sphere of radius 100 whose lower edge is a spline in
    // the file's parameters, a slanted line from (0.1, 0) to (0.15, 2 pi):
    // its image on the reader's parametrisation is a curve that the reader
    // fits.  The face's parameter-space curves may lose knots only within
    // rounding (the object tolerance in parameter units would move the
    // edge by up to that much on the sphere), so the area is the exact
    // integral of R^2 cos(u) over the region.
    const double tp = 2 * kPi;
    IgesFileBuilder b;
    const int srf = revolution(b, arc_100(b, 0, 100, -0.3, 1.3), 0, tp);
    const int l1 = line_110(b, 1.2, tp, 1.2, 0), l2 = line_110(b, 1.2, 0, 0.1, 0);
    const int l3 = spline_line_126(b, 0.1, 0, 0.15, tp), l4 = line_110(b, 0.15, tp, 1.2, tp);
    const int loop = b.entity(102, "102,4," + std::to_string(l1) + "," + std::to_string(l2) + "," + std::to_string(l3) +
                                       "," + std::to_string(l4) + ";",
                              subordinate_entry());
    const int cos = b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(loop) + ",0,1;", subordinate_entry());
    b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
    Read rd(b);
    ASSERT_EQ(rd.r.code, 1) << rd.r.log;
    ASSERT_EQ(ks_id_object(rd.r.ob), KS_FACE_ID) << rd.r.log;
    auto *f = reinterpret_cast<ks_face *>(rd.r.ob);
    EXPECT_EQ(ks_check(f), 0);
    const double k = 0.05 / tp;
    const double area = 1e4 * (tp * std::sin(1.2) + (std::cos(0.15) - std::cos(0.1)) / k);
    EXPECT_NEAR(face_area(f), area, 1e-8 * area);
}

// A circle of radius r about (cx, cy) in the plane z = 0.
int circle_100(IgesFileBuilder &b, double cx, double cy, double r)
{
    return b.entity(100, "100,0.," + iges_num(cx) + "," + iges_num(cy) + "," + iges_num(cx + r) + "," + iges_num(cy) + "," + iges_num(cx + r) +
                             "," + iges_num(cy) + ";",
                    subordinate_entry());
}

// An annulus about (30, 30) of radii 20 and 9 on the plane z = 0 whose
// loops are circles in model space only: the reader pulls them back onto
// its plane patch.
void annulus_on_plane(IgesFileBuilder &b)
{
    const int plane = b.entity(108, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", subordinate_entry());
    const int outer = circle_100(b, 30, 30, 20), inner = circle_100(b, 30, 30, 9);
    const int c1 = b.entity(142, "142,0," + std::to_string(plane) + ",0," + std::to_string(outer) + ",2;", subordinate_entry());
    const int c2 = b.entity(142, "142,0," + std::to_string(plane) + ",0," + std::to_string(inner) + ",2;", subordinate_entry());
    b.entity(144, "144," + std::to_string(plane) + ",1,1," + std::to_string(c1) + "," + std::to_string(c2) + ";");
}

TEST(IgesRevolutionSeams, PlaneFacesBoundedByModelSpaceCirclesHaveTheirExactAreas)
{
    IgesFileBuilder b;
    annulus_on_plane(b);
    Read rd(b);
    ASSERT_EQ(rd.r.code, 1) << rd.r.log;
    ASSERT_EQ(ks_id_object(rd.r.ob), KS_FACE_ID);
    auto *f = reinterpret_cast<ks_face *>(rd.r.ob);
    EXPECT_EQ(ks_check(f), 0);
    const double area = kPi * (400.0 - 81.0);
    EXPECT_NEAR(face_area(f), area, 1e-8 * area);
}

// Every allocation of reads that re-seam a surface, shift an arc's angles
// by a turn, land a loop on the seam or pull a loop back onto a plane,
// refused in turn: each read gives a sound face or nothing, and frees all
// it took.
TEST(IgesRevolutionSeams, RefusedAllocationsLeaveNothingBehind)
{
    std::vector<Case> cases;
    for (const Case &c : seam_cases())
        if (c.what == std::string("cylinder over [-2 pi, 0], the loop all the way round") ||
            c.what == std::string("full cylinder, a band across the file's seam") ||
            c.what == std::string("sphere zone from an arc whose angles start below zero, loop in (-pi, pi]"))
            cases.push_back(c);
    ASSERT_EQ(cases.size(), 3u);
    cases.push_back({"annulus on a plane", annulus_on_plane, 0.0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        c.build(b);
        expect_refusals_balanced(b.text(), 1);
    }
}

} // namespace
