// Trimming loops on surfaces the reader parametrises its own way: files
// write a surface of revolution's loops in (generatrix parameter, angle in
// radians), a tabulated cylinder's over [0, 1] x [0, 1] and an offset
// surface's in its base's parameters.  Each face must cover the region the
// file trims, checked against its exact area and exact boundary curves;
// a loop straddling a closed surface's seam must leave the surface the
// file refers to unchanged for every other entity that uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/iges/iges_boundaries.h"
#include "simple_api/settings.h"
#include "object/topology/topology_records.h"

namespace {

using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

IgesEntry subordinate(int form = 0)
{
    IgesEntry e;
    e.sub = 1;
    e.form = form;
    return e;
}

int line_110(IgesFileBuilder &b, const P3 &P, const P3 &Q)
{
    return b.entity(110, "110," + num(P[0]) + "," + num(P[1]) + "," + num(P[2]) + "," + num(Q[0]) + "," +
                             num(Q[1]) + "," + num(Q[2]) + ";",
                    subordinate());
}

// The closed polygon through the parameter points (u, v), as copious data.
int uv_polygon(IgesFileBuilder &b, const std::vector<std::array<double, 2>> &uv)
{
    std::string p = "106,2," + std::to_string(uv.size() + 1);
    for (size_t i = 0; i <= uv.size(); ++i) {
        const auto &q = uv[i % uv.size()];
        p += "," + num(q[0]) + "," + num(q[1]) + ",0.";
    }
    return b.entity(106, p + ";", subordinate(12));
}

// The rectangle [u0, u1] x [v0, v1] of the file's parameters, trimming the
// surface entity srf through a 142 and a 144.
int trim_rectangle(IgesFileBuilder &b, int srf, double u0, double u1, double v0, double v1)
{
    const int loop = uv_polygon(b, {{{u0, v0}}, {{u1, v0}}, {{u1, v1}}, {{u0, v1}}});
    const int cos = b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(loop) + ",0,1;",
                             subordinate());
    return b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
}

// A surface of revolution about the z axis of the generatrix from
// (r0, 0, z0) to (r1, 0, z1), between the angles sa and ta.
int revolution(IgesFileBuilder &b, double r0, double z0, double r1, double z1, double sa, double ta)
{
    const int axis = line_110(b, {0, 0, 0}, {0, 0, 1});
    const int gen = line_110(b, {r0, 0, z0}, {r1, 0, z1});
    return b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(gen) + "," + num(sa) + "," + num(ta) +
                             ";",
                    subordinate());
}

// The extrusion of the line from (0, 0, 0) to (4, 0, 0) by (0, 0, 3).
int strip_122(IgesFileBuilder &b)
{
    const int dir = line_110(b, {0, 0, 0}, {4, 0, 0});
    return b.entity(122, "122," + std::to_string(dir) + ",0.,0.,3.;", subordinate());
}

int offset(IgesFileBuilder &b, int base, double d)
{
    return b.entity(140, "140,0.,0.,0.," + num(d) + "," + std::to_string(base) + ";", subordinate());
}

// The plane z = 0 over [0, 10] x [0, 10] on [0, 1] x [0, 1].
int plane_128(IgesFileBuilder &b)
{
    return b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                         "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;",
                    subordinate());
}

class Read {
public:
    explicit Read(const IgesFileBuilder &b, int detail = kIgesLogLeftOut)
        : r_(read_iges(text_file(b.text()), nullptr, detail))
    {
    }
    ~Read() { ks_delete(&r_.ob); }
    const IgesRead &r() const { return r_; }
    std::vector<ks_ob *> obs() const
    {
        std::vector<ks_ob *> out;
        if (r_.code == 1) {
            out.push_back(r_.ob);
        } else if (r_.code >= 2) {
            auto *l = static_cast<ks_list *>(r_.ob);
            ks_list_link *k = l->link0;
            for (int i = 0; i < l->length; ++i, k = k->next)
                out.push_back(k->ob);
        }
        return out;
    }

private:
    IgesRead r_;
};

// The angle of P about the z axis, taken into [mid - pi, mid + pi).
double angle_near(const P3 &P, double mid)
{
    double a = std::atan2(P[1], P[0]);
    while (a < mid - kPi)
        a += 2 * kPi;
    while (a >= mid + kPi)
        a -= 2 * kPi;
    return a;
}

// Distance-like measure of P from the boundary of the region [a0, a1] x
// [b0, b1] of two coordinates (a, b) that a point maps to, and whether it
// lies on the surface: the larger of the off-surface distance and the
// distance from the rectangle's outline.
double off_outline(double a, double b, double off_surface, double a0, double a1, double b0, double b1)
{
    const double da = std::fmin(std::fabs(a - a0), std::fabs(a - a1));
    const double db = std::fmin(std::fabs(b - b0), std::fabs(b - b1));
    const double out_a = std::fmax(0.0, std::fmax(a0 - a, a - a1));
    const double out_b = std::fmax(0.0, std::fmax(b0 - b, b - b1));
    const double along_a_side = std::fmax(da, out_b); // on a = a0 or a1
    const double along_b_side = std::fmax(db, out_a);
    return std::fmax(off_surface, std::fmin(along_a_side, along_b_side));
}

struct Case {
    const char *what;
    std::function<void(IgesFileBuilder &)> build;
    double area;
    double area_tol;
    // The exact region's outline: how far a model-space point is from it.
    std::function<double(const P3 &)> outline;
    double surface_tol = 0.0; // the surface's own distance from the exact one
};

// The region t in [t0, t1], angle in [a0, a1] of the revolution about z of
// the generatrix (r0, 0, z0) -> (r1, 0, z1), offset by d along the file's
// normal (towards the axis for a rising generatrix turning positively).
std::function<double(const P3 &)> revolution_outline(double r0, double z0, double r1, double z1, double d, double t0,
                                                    double t1, double a0, double a1)
{
    return [=](const P3 &P) {
        const double t = (P[2] - z0) / (z1 - z0);
        const double r = r0 + t * (r1 - r0) - d;
        const double rxy = std::hypot(P[0], P[1]);
        const double a = angle_near(P, 0.5 * (a0 + a1));
        // Angles compared as arc lengths on the circle through P.
        return off_outline(t * std::fabs(z1 - z0), a * r, std::fabs(rxy - r), t0 * std::fabs(z1 - z0),
                           t1 * std::fabs(z1 - z0), a0 * r, a1 * r);
    };
}

double face_area(ks_face *f)
{
    double a = 0.0, e = 0.0;
    if (ks_mp_area_fac(f, 1e-9, 1e-9, &a, &e) != 0)
        return -1.0;
    return a;
}

// The largest outline distances over the face's 3-D edges and over its
// surface at its parameter-space curves.
struct OffOutline {
    double edges = 0.0, pedges = 0.0;
};

OffOutline worst_off_outline(ks_face *f, const std::function<double(const P3 &)> &outline)
{
    OffOutline worst;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            for (ks_curve *c : {te->edge, te->pedge}) {
                if (!c)
                    continue;
                double dom[2];
                EXPECT_EQ(ks_domain(c, dom), 0);
                for (int k = 0; k <= 64; ++k) {
                    const double t = dom[0] + (dom[1] - dom[0]) * k / 64.0;
                    P3 P{};
                    if (c == te->pedge) {
                        double uv[3] = {0, 0, 0};
                        EXPECT_GE(ks_eval1_0(t, c, uv), 0);
                        EXPECT_GE(ks_eval2_0(uv[0], uv[1], f->srf, P.data()), 0);
                        worst.pedges = std::fmax(worst.pedges, outline(P));
                    } else {
                        EXPECT_GE(ks_eval1_0(t, c, P.data()), 0);
                        worst.edges = std::fmax(worst.edges, outline(P));
                    }
                }
            }
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return worst;
}

// The parameter-space curves are mapped within a tenth of the object
// tolerance; the 3-D edges fitted over them within the fitting tolerance.
// surface_tol: how far the surface itself may be from the exact one (an
// offset the reader fits).
void expect_on_outline(ks_face *f, const std::function<double(const P3 &)> &outline, double surface_tol = 0.0)
{
    double fit = 0.0, object = 0.0;
    ASSERT_EQ(Ks_get_fitting_tolerance(&fit), 0);
    ASSERT_EQ(Ks_get_object_tolerance(&object), 0);
    const OffOutline w = worst_off_outline(f, outline);
    EXPECT_LT(w.pedges, 0.5 * object + surface_tol);
    EXPECT_LT(w.edges, fit + 0.5 * object + surface_tol);
}

// The corner of the surface at the start of its domain.
P3 start_corner(ks_surface *s)
{
    P3 P{};
    EXPECT_GE(ks_eval2_0(*s->node0->u, *s->node0->v, s, P.data()), 0);
    return P;
}

// Where the reader puts the seam of the full revolution of a line about z:
// the angle of its domain's start edge, in [1, 1 + 2 pi).  Loops across it
// straddle the seam of the reader's surface, wherever that lies.
double kernel_seam_angle()
{
    IgesFileBuilder b;
    const int srf = revolution(b, 1, 0, 1, 2, 0, 2 * kPi);
    b.entity(402, "402,1," + std::to_string(srf) + ";");
    Read rd(b);
    EXPECT_EQ(rd.r().code, 1) << rd.r().log;
    if (rd.r().code != 1 || ks_id_object(rd.r().ob) != KS_SURFACE_ID)
        return 0.0;
    const P3 c = start_corner(static_cast<ks_surface *>(rd.r().ob));
    double a = std::atan2(c[1], c[0]);
    while (a < 1.0)
        a += 2 * kPi;
    return a;
}

TEST(IgesLoopMapping, FacesCoverTheRegionsTheFilesTrim)
{
    const double ra = std::sqrt(5.0) * ((0.9 + 0.5 * 0.81) - (0.2 + 0.5 * 0.04));
    const double s0 = kernel_seam_angle() - 0.75, s1 = s0 + 1.5;
    const Case cases[] = {
        {"half cylinder: u along the line of length 2, v the angle",
         [](IgesFileBuilder &b) { trim_rectangle(b, revolution(b, 1, 0, 1, 2, 0, kPi), 0.25, 0.75, kPi / 4, 3 * kPi / 4); },
         kPi / 2, 1e-3, revolution_outline(1, 0, 1, 2, 0, 0.25, 0.75, kPi / 4, 3 * kPi / 4)},
        {"half cone from pi/2 to 3 pi/2",
         [](IgesFileBuilder &b) { trim_rectangle(b, revolution(b, 1, 0, 2, 2, kPi / 2, 3 * kPi / 2), 0.2, 0.9, 2.0, 4.0); },
         2.0 * ra, 1e-3, revolution_outline(1, 0, 2, 2, 0, 0.2, 0.9, 2.0, 4.0)},
        {"full cylinder from 1 to 1 + 2 pi, the loop across the kernel's seam",
         [=](IgesFileBuilder &b) { trim_rectangle(b, revolution(b, 1, 0, 1, 2, 1, 1 + 2 * kPi), 0.1, 0.6, s0, s1); },
         1.5, 1e-3, revolution_outline(1, 0, 1, 2, 0, 0.1, 0.6, s0, s1)},
        {"tabulated cylinder: u and v over [0, 1]",
         [](IgesFileBuilder &b) { trim_rectangle(b, strip_122(b), 0.25, 0.75, 1.0 / 3, 2.0 / 3); }, 2.0, 1e-6,
         [](const P3 &P) { return off_outline(P[0], P[2], std::fabs(P[1]), 1, 3, 1, 2); }},
        {"offset of the tabulated cylinder, in its base's parameters",
         [](IgesFileBuilder &b) { trim_rectangle(b, offset(b, strip_122(b), 0.5), 0.25, 0.75, 1.0 / 3, 2.0 / 3); },
         2.0, 1e-6, [](const P3 &P) { return off_outline(P[0], P[2], std::fabs(P[1] + 0.5), 1, 3, 1, 2); }},
        {"offset of the half cylinder, in (line parameter, angle)",
         [](IgesFileBuilder &b) {
             trim_rectangle(b, offset(b, revolution(b, 1, 0, 1, 2, 0, kPi), 0.25), 0.25, 0.75, kPi / 4, 3 * kPi / 4);
         },
         0.75 * kPi / 2, 2e-3, revolution_outline(1, 0, 1, 2, 0.25, 0.25, 0.75, kPi / 4, 3 * kPi / 4),
         1e-3 /* the offset is fitted within 0.001 */},
        {"offset of a plane patch",
         [](IgesFileBuilder &b) { trim_rectangle(b, offset(b, plane_128(b), 1.0), 0.2, 0.5, 0.3, 0.9); }, 18.0, 1e-6,
         [](const P3 &P) { return off_outline(P[0], P[1], std::fabs(P[2] - 1.0), 2, 5, 3, 9); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        c.build(b);
        Read rd(b);
        ASSERT_EQ(rd.r().code, 1) << rd.r().log;
        auto *f = static_cast<ks_face *>(rd.r().ob);
        ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
        EXPECT_EQ(ks_check(f), 0);
        EXPECT_EQ(f->ob->next, f->ob); // the file's loop only
        EXPECT_NEAR(face_area(f), c.area, c.area_tol);
        expect_on_outline(f, c.outline, c.surface_tol);
    }
}

TEST(IgesLoopMapping, BoundaryEntityLoopsAreMappedToo)
{
    // A 141 on the tabulated cylinder preferring its parameter-space curve
    // (PREF 2), which agrees with the model-space one only once mapped from
    // [0, 1] onto the directrix's domain; a 143 bounds the surface by it.
    IgesFileBuilder b;
    const int srf = strip_122(b);
    const int uv = uv_polygon(b, {{{0.25, 1.0 / 3}}, {{0.75, 1.0 / 3}}, {{0.75, 2.0 / 3}}, {{0.25, 2.0 / 3}}});
    const int xyz = b.entity(106, "106,2,5,1.,0.,1.,3.,0.,1.,3.,0.,2.,1.,0.,2.,1.,0.,1.;", subordinate(12));
    const int bnd = b.entity(141, "141,0,2," + std::to_string(srf) + ",1," + std::to_string(xyz) + ",1,1," +
                                      std::to_string(uv) + ";",
                             subordinate());
    b.entity(143, "143,0," + std::to_string(srf) + ",1," + std::to_string(bnd) + ";");
    Read rd(b);
    ASSERT_EQ(rd.r().code, 1) << rd.r().log;
    auto *f = static_cast<ks_face *>(rd.r().ob);
    ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
    EXPECT_EQ(ks_check(f), 0);
    EXPECT_NEAR(face_area(f), 2.0, 1e-6);
    expect_on_outline(f, [](const P3 &P) { return off_outline(P[0], P[2], std::fabs(P[1]), 1, 3, 1, 2); });
}

TEST(IgesLoopMapping, ReseamedLoopLeavesTheReferencedSurfaceAsItWas)
{
    // One full cylinder of radius 1 and height 2 (the generatrix at angle
    // 0), trimmed twice: across the seam of the kernel's surface and away
    // from it; a group hands out the surface itself as well.
    const double seam = kernel_seam_angle();
    IgesFileBuilder b;
    const int srf = revolution(b, 1, 0, 1, 2, 0, 2 * kPi);
    trim_rectangle(b, srf, 0.1, 0.6, seam - 0.75, seam + 0.75);
    trim_rectangle(b, srf, 0.2, 0.4, seam - kPi - 0.5, seam - kPi + 0.5);
    b.entity(402, "402,1," + std::to_string(srf) + ";", [] {
        IgesEntry e;
        e.form = 1;
        return e;
    }());
    KsCountingMemory mem;
    {
        Read rd(b, kIgesLogTrace);
        ASSERT_EQ(rd.r().code, 3) << rd.r().log;
        const std::vector<ks_ob *> obs = rd.obs();
        const double areas[2] = {1.5, 0.4};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ks_id_object(obs[i]), KS_FACE_ID);
            auto *f = static_cast<ks_face *>(obs[i]);
            EXPECT_EQ(ks_check(f), 0);
            EXPECT_NEAR(face_area(f), areas[i], 1e-3);
        }
        expect_on_outline(static_cast<ks_face *>(obs[0]),
                          revolution_outline(1, 0, 1, 2, 0, 0.1, 0.6, seam - 0.75, seam + 0.75));
        expect_on_outline(static_cast<ks_face *>(obs[1]),
                          revolution_outline(1, 0, 1, 2, 0, 0.2, 0.4, seam - kPi - 0.5, seam - kPi + 0.5));
        // The first loop did straddle the seam of the reader's surface.
        EXPECT_NE(rd.r().log.find("Seam of the surface moved"), std::string::npos);
        // The group's surface is the one the file defines, as a read of the
        // surface alone gives it, not a copy with its seam moved.
        ASSERT_EQ(ks_id_object(obs[2]), KS_SURFACE_ID);
        auto *s = static_cast<ks_surface *>(obs[2]);
        IgesFileBuilder alone;
        revolution(alone, 1, 0, 1, 2, 0, 2 * kPi);
        alone.entity(402, "402,1,5;");
        Read ra(alone);
        ASSERT_EQ(ra.r().code, 1) << ra.r().log;
        auto *t = static_cast<ks_surface *>(ra.r().ob);
        ASSERT_EQ(ks_id_object(t), KS_SURFACE_ID);
        EXPECT_EQ(start_corner(s), start_corner(t));
        EXPECT_EQ(*s->node0->v, *t->node0->v);
        EXPECT_EQ(*s->noden->v, *t->noden->v);
        EXPECT_EQ(s->formv, t->formv);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(IgesLoopMapping, HoleOnTheFarSideOfTheSeamStaysInsideTheStraddlingLoop)
{
    // Outer loop across the seam of the reader's surface, a hole inside it
    // past the seam: the hole, built where it lies, has to follow the
    // outer loop into the face's re-seamed domain.
    const double seam = kernel_seam_angle();
    IgesFileBuilder b;
    const int srf = revolution(b, 1, 0, 1, 2, 0, 2 * kPi);
    const auto loop = [&](double u0, double u1, double v0, double v1) {
        const int pc = uv_polygon(b, {{{u0, v0}}, {{u1, v0}}, {{u1, v1}}, {{u0, v1}}});
        return b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(pc) + ",0,1;", subordinate());
    };
    const int outer = loop(0.1, 0.6, seam - 0.75, seam + 0.75);
    const int hole = loop(0.3, 0.4, seam + 0.25, seam + 0.5);
    b.entity(144, "144," + std::to_string(srf) + ",1,1," + std::to_string(outer) + "," + std::to_string(hole) + ";");
    Read rd(b);
    ASSERT_EQ(rd.r().code, 1) << rd.r().log;
    auto *f = static_cast<ks_face *>(rd.r().ob);
    ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
    EXPECT_EQ(ks_check(f), 0);
    ASSERT_NE(f->ob->next, f->ob);
    EXPECT_EQ(f->ob->next->next, f->ob);
    EXPECT_NEAR(face_area(f), 1.5 * 1.0 - 0.25 * 0.2, 1e-3);
    // The hole's parameter curves lie inside the outer loop's range.
    double lo = INFINITY, hi = -INFINITY, hlo = INFINITY, hhi = -INFINITY;
    for (ks_boundary *bd : {f->ob, f->ob->next}) {
        ks_tedge *te = bd->te0;
        do {
            double dom[2];
            ASSERT_EQ(ks_domain(te->pedge, dom), 0);
            for (int k = 0; k <= 16; ++k) {
                double uv[2];
                ASSERT_GE(ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 16.0, te->pedge, uv), 0);
                double &mn = bd == f->ob ? lo : hlo, &mx = bd == f->ob ? hi : hhi;
                mn = std::fmin(mn, uv[1]);
                mx = std::fmax(mx, uv[1]);
            }
            te = te->next;
        } while (te != bd->te0);
    }
    EXPECT_GT(hlo, lo);
    EXPECT_LT(hhi, hi);
}

TEST(IgesLoopMapping, TubeOffsetsCoverTheHalvesTheirLoopsTrim)
{
    // Offsets by 5 and -5 of half-revolutions of a line 1350 long about the
    // x axis through (0, 300, 0), at 100 from it; each loop runs the line's
    // whole parameter range [0, 1] and the angles from 0.5 to 2.
    IgesRead r = read_iges(open_iges_data("offset_half_tubes.igs"));
    ASSERT_EQ(r.code, 2) << r.log;
    auto *l = static_cast<ks_list *>(r.ob);
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ks_id_object(k->ob), KS_FACE_ID);
        auto *f = static_cast<ks_face *>(k->ob);
        EXPECT_EQ(ks_check(f), 0);
        const P3 c = start_corner(f->srf);
        const double radius = std::hypot(c[1] - 300.0, c[2]);
        EXPECT_NEAR(std::fabs(radius - 100.0), 5.0, 1e-6);
        EXPECT_NEAR(face_area(f) / (radius * 1350.0), 2.0 - 0.5, 1e-4);
    }
    ks_delete(&r.ob);
}

// Surfaces of revolution about the x axis (from (0, 0, 0) to (1, 0, 0)) of
// generatrices in the xy plane that are not lines: the file's u is the
// generatrix entity's own parameter (an arc's angle, an ellipse's eccentric
// angle, a composite's members' parameters laid end to end, a parametric
// spline's breakpoints), none of which is the converted curve's.

int about_x(IgesFileBuilder &b, int gen, double sa, double ta)
{
    const int axis = line_110(b, {0, 0, 0}, {1, 0, 0});
    return b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(gen) + "," + num(sa) + "," + num(ta) +
                             ";",
                    subordinate());
}

// The arc about (cx, cy) of radius r from angle t0 counter-clockwise to t1.
int arc_100(IgesFileBuilder &b, double cx, double cy, double r, double t0, double t1)
{
    return b.entity(100, "100,0.," + num(cx) + "," + num(cy) + "," + num(cx + r * std::cos(t0)) + "," +
                             num(cy + r * std::sin(t0)) + "," + num(cx + r * std::cos(t1)) + "," +
                             num(cy + r * std::sin(t1)) + ";",
                    subordinate());
}

// The region between the generatrix positions L0 and L1 (arc length along
// it, as `profile` gives it with the distance off the generatrix for a
// point (x, rho) of its half plane) and the angles v0, v1 about x.
// With speed, the profile's first value is a parameter L (not a length),
// and differences of it count as distances times speed(L).
std::function<double(const P3 &)> about_x_outline(std::function<std::array<double, 2>(double, double)> profile,
                                                  double L0, double L1, double v0, double v1,
                                                  std::function<double(double)> speed = nullptr)
{
    return [=](const P3 &P) {
        const double rho = std::hypot(P[1], P[2]);
        double v = std::atan2(P[2], P[1]);
        const double mid = 0.5 * (v0 + v1);
        while (v < mid - kPi)
            v += 2 * kPi;
        while (v >= mid + kPi)
            v -= 2 * kPi;
        const std::array<double, 2> Ld = profile(P[0], rho);
        const double sp = speed ? speed(Ld[0]) : 1.0;
        return off_outline(Ld[0] * sp, v * rho, Ld[1], L0 * sp, L1 * sp, v0 * rho, v1 * rho);
    };
}

// |d/dt (2 cos t, sin t)|.
double ellipse_speed(double t)
{
    return std::hypot(2 * std::sin(t), std::cos(t));
}

// The integral of f over [a, b] by Simpson's rule on 20000 intervals.
double simpson(const std::function<double(double)> &f, double a, double b)
{
    const int n = 20000;
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int i = 1; i < n; ++i)
        sum += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

// The generatrix of the composite case: the unit arc from angle 0.3 to pi/2
// (file parameter its angle), then the line from (0, 1) to (-2, 1) (file
// parameter pi/2 + [0, 1], twice the length along it).
int arc_then_line(IgesFileBuilder &b)
{
    const int arc = arc_100(b, 0, 0, 1, 0.3, kPi / 2);
    const int line = line_110(b, {0, 1, 0}, {-2, 1, 0});
    return b.entity(102, "102,2," + std::to_string(arc) + "," + std::to_string(line) + ";", subordinate());
}

std::array<double, 2> arc_then_line_profile(double x, double rho)
{
    if (x >= 0.0)
        return {std::atan2(rho, x), std::fabs(std::hypot(x, rho) - 1.0)};
    return {kPi / 2 - x, std::fabs(rho - 1.0)};
}

// The elliptic arc (x/2)^2 + (y - 3)^2 = 1 from eccentric angle 2 to 5.
int ellipse_104(IgesFileBuilder &b)
{
    return b.entity(104, "104,0.25,0.,1.,0.,-6.,8.,0.," + num(2 * std::cos(2.0)) + "," + num(3 + std::sin(2.0)) + "," +
                             num(2 * std::cos(5.0)) + "," + num(3 + std::sin(5.0)) + ";",
                    subordinate(1));
}

// The composite of the line of length 2 along the elliptic arc's tangent
// at its start, then the arc.
int line_into_ellipse(IgesFileBuilder &b)
{
    const double xs = 2 * std::cos(2.0), ys = 3 + std::sin(2.0);
    const double sx = -2 * std::sin(2.0) / ellipse_speed(2.0), sy = std::cos(2.0) / ellipse_speed(2.0);
    const int line = line_110(b, {xs - 2 * sx, ys - 2 * sy, 0}, {xs, ys, 0});
    return b.entity(102, "102,2," + std::to_string(line) + "," + std::to_string(ellipse_104(b)) + ";", subordinate());
}

// The tube of radius 1 about the circle of radius 3 about x in the plane
// x = 0: the generatrix's angle about (0, 3), taken near mid.
std::function<std::array<double, 2>(double, double)> torus_profile(double mid)
{
    return [=](double x, double rho) -> std::array<double, 2> {
        double t = std::atan2(rho - 3.0, x);
        while (t < mid - kPi)
            t += 2 * kPi;
        while (t >= mid + kPi)
            t -= 2 * kPi;
        return {t, std::fabs(std::hypot(x, rho - 3.0) - 1.0)};
    };
}

// Conic generatrices in the xy plane given by a frame: origin O, unit axes
// U and V (coordinates X, Y along them), and the conic's own parameter t
// in that frame.  Each knows its point at t, its speed there, and for a
// point (x, rho) of the half plane about x the parameter of the nearest
// part of the curve and (to first order) the distance off it.
struct FrameConic {
    enum Kind { kEllipse, kHyperbola, kParabola } kind;
    double O[2], U[2], V[2];
    double a, b; // semi-axes along U and V (parabola: X = t, Y = a t^2)

    std::array<double, 2> local(double t) const
    {
        switch (kind) {
        case kEllipse:
            return {a * std::cos(t), b * std::sin(t)};
        case kHyperbola:
            return {a / std::cos(t), b * std::tan(t)};
        default:
            return {t, a * t * t};
        }
    }
    std::array<double, 2> at(double t) const
    {
        const auto L = local(t);
        return {O[0] + L[0] * U[0] + L[1] * V[0], O[1] + L[0] * U[1] + L[1] * V[1]};
    }
    double speed(double t) const
    {
        const double h = 1e-6;
        const auto P = at(t + h), Q = at(t - h);
        return std::hypot(P[0] - Q[0], P[1] - Q[1]) / (2 * h);
    }
    // The coefficients a..f of its equation in x and y.
    std::array<double, 6> equation() const
    {
        // A X^2 + C Y^2 + E Y + F = 0 in the frame.
        double A = 0, C = 0, E = 0, F = 0;
        switch (kind) {
        case kEllipse:
            A = 1 / (a * a), C = 1 / (b * b), F = -1;
            break;
        case kHyperbola:
            A = 1 / (a * a), C = -1 / (b * b), F = -1;
            break;
        default:
            A = a, E = -1;
            break;
        }
        const double uo = U[0] * O[0] + U[1] * O[1], vo = V[0] * O[0] + V[1] * O[1];
        return {A * U[0] * U[0] + C * V[0] * V[0],
                2 * A * U[0] * U[1] + 2 * C * V[0] * V[1],
                A * U[1] * U[1] + C * V[1] * V[1],
                -2 * A * uo * U[0] - 2 * C * vo * V[0] + E * V[0],
                -2 * A * uo * U[1] - 2 * C * vo * V[1] + E * V[1],
                A * uo * uo + C * vo * vo - E * vo + F};
    }
    // t near mid (an ellipse's angle taken within pi of it) and distance.
    std::array<double, 2> profile(double x, double rho, double mid) const
    {
        const double X = (x - O[0]) * U[0] + (rho - O[1]) * U[1];
        const double Y = (x - O[0]) * V[0] + (rho - O[1]) * V[1];
        switch (kind) {
        case kEllipse: {
            double t = std::atan2(Y / b, X / a);
            while (t < mid - kPi)
                t += 2 * kPi;
            while (t >= mid + kPi)
                t -= 2 * kPi;
            const double f = X * X / (a * a) + Y * Y / (b * b) - 1;
            return {t, std::fabs(f) / std::hypot(2 * X / (a * a), 2 * Y / (b * b))};
        }
        case kHyperbola: {
            const double f = X * X / (a * a) - Y * Y / (b * b) - 1;
            return {std::atan(Y / b), std::fabs(f) / std::hypot(2 * X / (a * a), 2 * Y / (b * b))};
        }
        default:
            return {X, std::fabs(a * X * X - Y) / std::hypot(2 * a * X, 1.0)};
        }
    }
};

// The arc of the conic from t0 to t1 as a 104 of the given form.
int conic_104(IgesFileBuilder &b, const FrameConic &c, double t0, double t1, int form)
{
    const auto k = c.equation();
    const auto P = c.at(t0), Q = c.at(t1);
    std::string p = "104";
    for (double x : k)
        p += "," + num(x);
    p += ",0.," + num(P[0]) + "," + num(P[1]) + "," + num(Q[0]) + "," + num(Q[1]) + ";";
    return b.entity(104, p, subordinate(form));
}

// The exact area of the revolution about x of the conic's part t in
// [t0, t1] over the angles v0 to v1.
double conic_zone_area(const FrameConic &c, double t0, double t1, double v0, double v1)
{
    return (v1 - v0) * simpson([&](double t) { return c.at(t)[1] * c.speed(t); }, t0, t1);
}

// The loop t in [t0, t1], angles [v0, v1] on the revolution about x of
// the conic's arc from s0 to s1 (the 104's start and end).
Case conic_case(const char *what, const FrameConic &c, int form, double s0, double s1, double t0, double t1,
                double v0, double v1)
{
    const double mid = 0.5 * (t0 + t1);
    return {what,
            [=](IgesFileBuilder &b) {
                trim_rectangle(b, about_x(b, conic_104(b, c, s0, s1, form), 0, 2 * kPi), t0, t1, v0, v1);
            },
            conic_zone_area(c, t0, t1, v0, v1), 1e-3,
            about_x_outline([=](double x, double rho) { return c.profile(x, rho, mid); }, t0, t1, v0, v1,
                            [=](double t) { return c.speed(t); })};
}

const double kTilt = 0.3;
// The parabola turned by kTilt: vertex (0, 2), tangent there along
// (cos, sin) kTilt, opening to the left of it, Y = X^2 / 4.
const FrameConic kParabola{FrameConic::kParabola, {0, 2}, {std::cos(kTilt), std::sin(kTilt)},
                           {-std::sin(kTilt), std::cos(kTilt)}, 0.25, 0};
// The hyperbola about (0, 3) with transverse axis (cos, sin) 0.4,
// semi-axes 0.8 and 1.5; its conjugate axis taken towards positive x.
const FrameConic kHyperbola{FrameConic::kHyperbola, {0, 3}, {std::cos(0.4), std::sin(0.4)},
                            {std::sin(0.4), -std::cos(0.4)}, 0.8, 1.5};
// The upright hyperbola y^2 - ((x - 0.5) / 2)^2 = 1 (transverse axis y).
const FrameConic kUpright{FrameConic::kHyperbola, {0.5, 0}, {0, 1}, {1, 0}, 1.0, 2.0};
// The ellipse about (0, 3) turned by 0.5: semi-axis 1 along (cos, sin) 0.5
// (the principal axis nearest x), 2 along the axis a quarter turn on.
const FrameConic kTurnedEllipse{FrameConic::kEllipse, {0, 3}, {std::cos(0.5), std::sin(0.5)},
                                {-std::sin(0.5), std::cos(0.5)}, 1.0, 2.0};

// A polyline generatrix through points of the xy plane: its file parameter
// is the index of its points from 0, standing still over a repeated point.
struct Polyline {
    std::vector<std::array<double, 2>> pts;

    // The 106 of the form (11: shared z and pairs, 12: triples).
    // The 106 of the form (11, 63: shared z and pairs, 12: triples) through
    // the first n points (all when n is 0).
    int entity(IgesFileBuilder &b, int form, size_t n = 0) const
    {
        const bool pairs = form != 12;
        n = n ? n : pts.size();
        std::string p = "106," + std::string(pairs ? "1," : "2,") + std::to_string(n);
        if (pairs)
            p += ",0.";
        for (size_t i = 0; i < n; ++i)
            p += "," + num(pts[i][0]) + "," + num(pts[i][1]) + (pairs ? "" : ",0.");
        return b.entity(106, p + ";", subordinate(form));
    }
    std::array<double, 2> at(double t) const
    {
        const int i = std::min(static_cast<int>(std::floor(t)), static_cast<int>(pts.size()) - 2);
        const double w = t - i;
        return {pts[i][0] + w * (pts[i + 1][0] - pts[i][0]), pts[i][1] + w * (pts[i + 1][1] - pts[i][1])};
    }
    double speed(double t) const
    {
        const int i = std::min(static_cast<int>(std::floor(t)), static_cast<int>(pts.size()) - 2);
        return std::hypot(pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1]);
    }
    // The exact area over t in [t0, t1] (frusta) and angles v0 to v1.
    double area(double t0, double t1, double v0, double v1) const
    {
        double sum = 0.0;
        for (int i = 0; i + 1 < static_cast<int>(pts.size()); ++i) {
            const double a = std::fmax(t0, i), c = std::fmin(t1, i + 1);
            if (c > a)
                sum += 0.5 * (at(a)[1] + at(c)[1]) * speed(a) * (c - a);
        }
        return (v1 - v0) * sum;
    }
    // The parameter of the nearest point and the distance to it (of
    // points as near, the parameter nearest to mid).
    std::array<double, 2> profile(double x, double rho, double mid) const
    {
        std::array<double, 2> best{0.0, 1e300};
        for (int i = 0; i + 1 < static_cast<int>(pts.size()); ++i) {
            const double dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
            const double l2 = dx * dx + dy * dy;
            if (l2 == 0.0)
                continue;
            const double w = std::fmax(0.0, std::fmin(1.0, ((x - pts[i][0]) * dx + (rho - pts[i][1]) * dy) / l2));
            const double d = std::hypot(x - pts[i][0] - w * dx, rho - pts[i][1] - w * dy);
            if (d < best[1] - 1e-12 || (d <= best[1] + 1e-12 && std::fabs(i + w - mid) < std::fabs(best[0] - mid)))
                best = {i + w, d};
        }
        return best;
    }
};

// A polyline's revolution is creased, which a face may not be: these
// files show the surface and the 142 boundary, and the test puts them
// together.
// closed: the file's polyline is the first closed points of pl (the rest
// continue it round once more, for the truth past its end).
Case polyline_case(const char *what, const Polyline &pl, int form, double t0, double t1, double v0, double v1,
                   size_t closed = 0)
{
    return {what,
            [=](IgesFileBuilder &b) {
                const int axis = line_110(b, {0, 0, 0}, {1, 0, 0});
                const int srf = b.entity(120, "120," + std::to_string(axis) + "," +
                                                  std::to_string(pl.entity(b, form, closed)) + ",0.," +
                                                  num(2 * kPi) + ";");
                const int loop = uv_polygon(b, {{{t0, v0}}, {{t1, v0}}, {{t1, v1}}, {{t0, v1}}});
                b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(loop) + ",0,1;");
            },
            pl.area(t0, t1, v0, v1), 1e-3,
            about_x_outline([=](double x, double rho) { return pl.profile(x, rho, 0.5 * (t0 + t1)); }, t0, t1, v0, v1,
                            [=](double t) { return pl.speed(t); })};
}

// Segments of very different lengths, so that the index is far from the
// chord length; the second repeats its second point.
const Polyline kPolyline{{{{0.0, 1.0}}, {{0.2, 1.1}}, {{2.5, 1.5}}, {{2.7, 2.7}}, {{4.0, 2.0}}}};
// A closed square, with its first side again after the end.
const Polyline kSquare{{{{1.0, 1.0}}, {{3.0, 1.0}}, {{3.0, 1.5}}, {{1.0, 1.5}}, {{1.0, 1.0}}, {{3.0, 1.0}}}};
const Polyline kRepeating{{{{0.0, 1.0}}, {{0.2, 1.1}}, {{0.2, 1.1}}, {{2.5, 1.5}}, {{2.7, 2.7}}, {{4.0, 2.0}}}};

TEST(IgesLoopMapping, GeneratrixLoopsRunInTheGeneratrixEntitysOwnParameter)
{
    const double R = 2.0;
    const double comp_u1 = 2.2, comp_L1 = kPi / 2 + 2.0 * (comp_u1 - kPi / 2);
    // The elliptic arc's start and end and its unit tangents there.
    const double xs = 2 * std::cos(2.0), ys = 3 + std::sin(2.0);
    const double sx = -2 * std::sin(2.0) / ellipse_speed(2.0), sy = std::cos(2.0) / ellipse_speed(2.0);
    const double xe = 2 * std::cos(5.0), ye = 3 + std::sin(5.0);
    const double dx = -2 * std::sin(5.0) / ellipse_speed(5.0), dy = std::cos(5.0) / ellipse_speed(5.0);
    const Case cases[] = {
        {"sphere zone: arc of radius 2 from 0.4 to 2.6 rad, the loop over arc angles 0.7 to 2.2",
         [=](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, arc_100(b, 0, 0, R, 0.4, 2.6), 0, 2 * kPi), 0.7, 2.2, 0.5, 2.5); },
         R * R * 2.0 * (std::cos(0.7) - std::cos(2.2)), 1e-3,
         about_x_outline([=](double x, double rho) -> std::array<double, 2> {
             return {R * std::atan2(rho, x), std::fabs(std::hypot(x, rho) - R)};
         }, R * 0.7, R * 2.2, 0.5, 2.5)},
        {"half torus: full circle about (0, 3) starting at angle 2, the loop over angles 2.5 to 4.5",
         [](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, arc_100(b, 0, 3, 1, 2, 2), 0, kPi), 2.5, 4.5, 0.5, 2.5); },
         2.0 * (3.0 * 2.0 + std::cos(2.5) - std::cos(4.5)), 1e-3,
         about_x_outline(torus_profile(3.5), 2.5, 4.5, 0.5, 2.5)},
        {"half torus, the loop across the generatrix's start (angles 1.5 to 2.5)",
         [](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, arc_100(b, 0, 3, 1, 2, 2), 0, kPi), 1.5, 2.5, 0.5, 2.5); },
         2.0 * (3.0 * 1.0 + std::cos(1.5) - std::cos(2.5)), 1e-3, about_x_outline(torus_profile(2.0), 1.5, 2.5, 0.5, 2.5)},
        {"composite of an arc and a line, the loop across the members' joint",
         [=](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, arc_then_line(b), 0, 2 * kPi), 1.0, comp_u1, 0.5, 2.0); },
         1.5 * std::cos(1.0) + 1.5 * 2.0 * (comp_u1 - kPi / 2), 1e-3,
         about_x_outline(arc_then_line_profile, 1.0, comp_L1, 0.5, 2.0)},
        {"composite of a B-spline on [2, 3] and an arc: the arc's angles follow on at 3",
         [](IgesFileBuilder &b) {
             // The line from (2, 1) to (0, 1), then the unit arc from pi/2 to pi.
             const int spline = b.entity(126, "126,1,1,0,0,1,0,2.,2.,3.,3.,1.,1.,2.,1.,0.,0.,1.,0.,2.,3.;",
                                         subordinate());
             const int arc = arc_100(b, 0, 0, 1, kPi / 2, kPi);
             const int gen = b.entity(102, "102,2," + std::to_string(spline) + "," + std::to_string(arc) + ";",
                                      subordinate());
             trim_rectangle(b, about_x(b, gen, 0, 2 * kPi), 2.5, 3.8, 0.5, 2.0);
         },
         1.5 * (1.0 + std::sin(0.8)), 1e-3,
         about_x_outline([](double x, double rho) -> std::array<double, 2> {
             if (x >= 0.0)
                 return {2.0 - x, std::fabs(rho - 1.0)};
             return {2.0 + std::atan2(rho, x) - kPi / 2, std::fabs(std::hypot(x, rho) - 1.0)};
         }, 1.0, 2.8, 0.5, 2.0)},
        {"half revolution of an elliptic arc (x/2)^2 + (y - 3)^2 = 1 from eccentric angle 2 to 5, the loop over 2.5 to 4.5",
         [](IgesFileBuilder &b) {
             trim_rectangle(b, about_x(b, ellipse_104(b), 0, kPi), 2.5, 4.5, 0.5, 2.5);
         },
         2.0 * simpson([](double t) { return (3 + std::sin(t)) * ellipse_speed(t); }, 2.5, 4.5), 1e-3,
         about_x_outline([](double x, double rho) -> std::array<double, 2> {
             // Eccentric angle (scaled by the speed there, so that it
             // measures distance along the arc) and distance off it.
             double t = std::atan2(rho - 3.0, x / 2.0);
             if (t < 0.5)
                 t += 2 * kPi;
             const double f = x * x / 4 + (rho - 3) * (rho - 3) - 1;
             return {t, std::fabs(f) / std::hypot(x / 2, 2 * (rho - 3))};
         }, 2.5, 4.5, 0.5, 2.5, ellipse_speed)},
        {"composite of the elliptic arc and its tangent line of length 2: the line's [0, 1] follows on at 5",
         [=](IgesFileBuilder &b) {
             const int line = line_110(b, {xe, ye, 0}, {xe + 2 * dx, ye + 2 * dy, 0});
             const int gen = b.entity(102, "102,2," + std::to_string(ellipse_104(b)) + "," + std::to_string(line) + ";",
                                      subordinate());
             trim_rectangle(b, about_x(b, gen, 0, kPi), 4.5, 5.5, 0.5, 2.5);
         },
         2.0 * (simpson([](double t) { return (3 + std::sin(t)) * ellipse_speed(t); }, 4.5, 5.0) + ye + 0.5 * dy),
         1e-3,
         about_x_outline([=](double x, double rho) -> std::array<double, 2> {
             const double w = ((x - xe) * dx + (rho - ye) * dy) / 2.0;
             if (w > 0.0)
                 return {5.0 + w, std::fabs((x - xe) * dy - (rho - ye) * dx)};
             double t = std::atan2(rho - 3.0, x / 2.0);
             if (t < 0.5)
                 t += 2 * kPi;
             const double f = x * x / 4 + (rho - 3) * (rho - 3) - 1;
             return {t, std::fabs(f) / std::hypot(x / 2, 2 * (rho - 3))};
         }, 4.5, 5.5, 0.5, 2.5, [](double L) { return L > 5.0 ? 2.0 : ellipse_speed(L); })},
        {"composite of a tangent line of length 2 into the elliptic arc: the arc's angles follow on at 1",
         [](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, line_into_ellipse(b), 0, kPi), 0.5, 1.8, 0.5, 2.5); },
         2.0 * (ys - 0.5 * sy + simpson([](double t) { return (3 + std::sin(t)) * ellipse_speed(t); }, 2.0, 2.8)),
         1e-3,
         about_x_outline([=](double x, double rho) -> std::array<double, 2> {
             const double w = 1.0 + ((x - xs) * sx + (rho - ys) * sy) / 2.0;
             if (w < 1.0)
                 return {w, std::fabs((x - xs) * sy - (rho - ys) * sx)};
             double t = std::atan2(rho - 3.0, x / 2.0);
             if (t < 0.5)
                 t += 2 * kPi;
             const double f = x * x / 4 + (rho - 3) * (rho - 3) - 1;
             return {t - 1.0, std::fabs(f) / std::hypot(x / 2, 2 * (rho - 3))};
         }, 0.5, 1.8, 0.5, 2.5, [](double L) { return L < 1.0 ? 2.0 : ellipse_speed(L + 1.0); })},
        {"parametric spline of two segments, breakpoints 1, 2, 4, running nonlinearly along the line y = 1",
         [](IgesFileBuilder &b) {
             // x = -s - s^2 on [1, 2], x = -2 - 3 s + s^2 / 2 on [2, 4].
             const int gen = b.entity(112, "112,3,1,3,2,1.,2.,4.,"
                                           "0.,-1.,-1.,0.,1.,0.,0.,0.,0.,0.,0.,0.,"
                                           "-2.,-3.,0.5,0.,1.,0.,0.,0.,0.,0.,0.,0.,"
                                           "-6.,-1.,0.5,0.,1.,0.,0.,0.,0.,0.,0.,0.;",
                                      subordinate());
             trim_rectangle(b, about_x(b, gen, 0, 2 * kPi), 1.5, 3.0, 0.5, 2.0);
         },
         1.5 * (4.5 - 0.75), 1e-3,
         about_x_outline([](double x, double rho) -> std::array<double, 2> { return {-x, std::fabs(rho - 1.0)}; },
                         0.75, 4.5, 0.5, 2.0)},
        conic_case("parabola turned by 0.3 from t = -1.5 to 2, the loop over t = -1 to 1.5", kParabola, 3, -1.5, 2.0,
                   -1.0, 1.5, 0.5, 2.5),
        conic_case("hyperbola turned by 0.4 from t = -0.9 to 0.9, the loop over t = -0.6 to 0.7", kHyperbola, 2, -0.9,
                   0.9, -0.6, 0.7, 0.5, 2.5),
        conic_case("upright hyperbola (transverse axis y) from t = 1.2 down to -1, the loop over t = -0.7 to 0.9",
                   kUpright, 2, 1.2, -1.0, -0.7, 0.9, 0.5, 2.5),
        conic_case("ellipse turned by 0.5 from eccentric angle 2 to 5, the loop over 2.5 to 4.5", kTurnedEllipse, 1,
                   2.0, 5.0, 2.5, 4.5, 0.5, 2.5),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        c.build(b);
        Read rd(b);
        ASSERT_EQ(rd.r().code, 1) << rd.r().log;
        auto *f = static_cast<ks_face *>(rd.r().ob);
        ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
        EXPECT_EQ(ks_check(f), 0);
        EXPECT_EQ(f->ob->next, f->ob); // the file's loop only
        EXPECT_NEAR(face_area(f), c.area, c.area_tol);
        expect_on_outline(f, c.outline, c.surface_tol);
    }
}

TEST(IgesLoopMapping, PolylineGeneratrixLoopsRunOverThePointIndices)
{
    const Case cases[] = {
        polyline_case("106 form 11 polyline, the loop over point indices 0.5 to 3.5", kPolyline, 11, 0.5, 3.5, 0.5,
                      2.5),
        polyline_case("106 form 12 polyline repeating its second point, the loop over indices 0.5 to 4.5",
                      kRepeating, 12, 0.5, 4.5, 0.5, 2.5),
        polyline_case("106 form 12 polyline, the loop within one segment, indices 2.25 to 2.75", kPolyline, 12, 2.25,
                      2.75, 0.5, 2.5),
        polyline_case("106 form 12 polyline, the loop from the start over indices 0 to 1.5", kPolyline, 12, 0.0, 1.5,
                      0.5, 2.5),
        polyline_case("106 form 63 closed square, the loop over indices 0.5 to 2.5", kSquare, 63, 0.5, 2.5, 0.5, 2.5,
                      5),
        polyline_case("106 form 63 closed square, the loop across its start, indices 3.25 to 4.5", kSquare, 63, 3.25,
                      4.5, 0.5, 2.5, 5),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        c.build(b);
        Read rd(b);
        ks_surface *srf = nullptr;
        ks_boundary *bnd = nullptr;
        for (ks_ob *ob : rd.obs()) {
            if (ks_id_object(ob) == KS_SURFACE_ID)
                srf = static_cast<ks_surface *>(ob);
            else if (ks_id_object(ob) == KS_BOUNDARY_ID)
                bnd = static_cast<ks_boundary *>(ob);
        }
        ASSERT_TRUE(srf && bnd) << rd.r().log;
        auto *copy = static_cast<ks_boundary *>(ks_copy(bnd));
        auto *scopy = static_cast<ks_surface *>(ks_copy(srf));
        ASSERT_TRUE(copy && scopy);
        copy->next = copy->prev = copy;
        copy->owner = nullptr;
        ks_face *f = ks::iges_assemble_face(scopy, copy, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ob->next, f->ob);
        EXPECT_NEAR(face_area(f), c.area, c.area_tol);
        // The mapped parameter-space curves; the 3-D edges are fitted
        // smooth across the creases.
        double object = 0.0;
        ASSERT_EQ(Ks_get_object_tolerance(&object), 0);
        EXPECT_LT(worst_off_outline(f, c.outline).pedges, 0.5 * object);
        ks_ob *gone = f;
        ks_delete(&gone);
    }
}

// A tabulated cylinder runs its file u over [0, 1] as its directrix
// entity's own parameter from start to end: for an arc its angle, for a
// conic its parameter in standard position.  The directrix lies in the xy
// plane and is drawn along z by 3.
TEST(IgesLoopMapping, TabulatedCylinderLoopsRunOverTheDirectrixEntitysOwnParameter)
{
    struct Directrix {
        const char *what;
        std::function<int(IgesFileBuilder &)> entity;
        std::function<std::array<double, 2>(double)> at; // point at the entity's parameter
        std::function<double(double)> speed;
        std::function<std::array<double, 2>(double, double)> profile; // (parameter, distance) of (x, y)
        double ts, te;                                                 // parameter at start and end
    };
    const FrameConic arc{FrameConic::kEllipse, {0, 0}, {1, 0}, {0, 1}, 2.0, 2.0};
    const Directrix directrices[] = {
        {"arc of radius 2 from angle 0.3 to 2.8", [](IgesFileBuilder &b) { return arc_100(b, 0, 0, 2, 0.3, 2.8); },
         [=](double t) { return arc.at(t); }, [](double) { return 2.0; },
         [=](double x, double y) { return arc.profile(x, y, 1.5); }, 0.3, 2.8},
        {"ellipse turned by 0.5 from eccentric angle 2 to 5",
         [](IgesFileBuilder &b) { return conic_104(b, kTurnedEllipse, 2.0, 5.0, 1); },
         [](double t) { return kTurnedEllipse.at(t); }, [](double t) { return kTurnedEllipse.speed(t); },
         [](double x, double y) { return kTurnedEllipse.profile(x, y, 3.5); }, 2.0, 5.0},
        {"upright hyperbola from t = 1.2 down to -1",
         [](IgesFileBuilder &b) { return conic_104(b, kUpright, 1.2, -1.0, 2); },
         [](double t) { return kUpright.at(t); }, [](double t) { return kUpright.speed(t); },
         [](double x, double y) { return kUpright.profile(x, y, 0.0); }, 1.2, -1.0},
    };
    const double u0 = 0.2, u1 = 0.7, v0 = 0.1, v1 = 0.9;
    for (const Directrix &dx : directrices) {
        SCOPED_TRACE(dx.what);
        IgesFileBuilder b;
        const int dir = dx.entity(b);
        const auto S = dx.at(dx.ts);
        const int srf = b.entity(122, "122," + std::to_string(dir) + "," + num(S[0]) + "," + num(S[1]) + ",3.;",
                                 subordinate());
        trim_rectangle(b, srf, u0, u1, v0, v1);
        Read rd(b);
        ASSERT_EQ(rd.r().code, 1) << rd.r().log;
        auto *f = static_cast<ks_face *>(rd.r().ob);
        ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
        EXPECT_EQ(ks_check(f), 0);
        const double t0 = dx.ts + u0 * (dx.te - dx.ts), t1 = dx.ts + u1 * (dx.te - dx.ts);
        const double lo = std::fmin(t0, t1), hi = std::fmax(t0, t1);
        EXPECT_NEAR(face_area(f), 3.0 * (v1 - v0) * simpson(dx.speed, lo, hi), 1e-3);
        expect_on_outline(f, [&](const P3 &P) {
            const auto td = dx.profile(P[0], P[1]);
            const double sp = dx.speed(td[0]);
            return off_outline(td[0] * sp, P[2], td[1], lo * sp, hi * sp, 3.0 * v0, 3.0 * v1);
        });
    }
}

TEST(IgesLoopMapping, OffsetOfAnArcsRevolutionTakesItsBasesGeneratrixParameter)
{
    // The sphere zone of radius 2 offset by 0.25, trimmed in the base's
    // (arc angle, revolution angle): a zone of the sphere of radius 2.25 or
    // 1.75 (the offset follows the kernel surface's normal).
    IgesFileBuilder b;
    trim_rectangle(b, offset(b, about_x(b, arc_100(b, 0, 0, 2, 0.4, 2.6), 0, 2 * kPi), 0.25), 0.7, 2.2, 0.5, 2.5);
    Read rd(b);
    ASSERT_EQ(rd.r().code, 1) << rd.r().log;
    auto *f = static_cast<ks_face *>(rd.r().ob);
    ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
    EXPECT_EQ(ks_check(f), 0);
    const P3 c = start_corner(f->srf);
    const double R = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    ASSERT_NEAR(std::fabs(R - 2.0), 0.25, 1e-3);
    EXPECT_NEAR(face_area(f), R * R * 2.0 * (std::cos(0.7) - std::cos(2.2)), 2e-3);
    expect_on_outline(f,
                      about_x_outline([=](double x, double rho) -> std::array<double, 2> {
                          return {R * std::atan2(rho, x), std::fabs(std::hypot(x, rho) - R)};
                      }, R * 0.7, R * 2.2, 0.5, 2.5),
                      1e-3 /* an offset may be fitted within 0.001 */);
}

// Every allocation of reads whose loops are mapped through a composite
// generatrix's pieces, through an ellipse's eccentric angle, a hyperbola's
// parameter and a polyline's breakpoints, refused in turn; a read refused nothing covers the region its file trims.
TEST(IgesLoopMapping, RefusedAllocationsOfGeneratrixMappedReadsLeaveNothingBehind)
{
    struct File {
        std::function<void(IgesFileBuilder &)> build;
        double area; // of the face a read refused nothing gives; -1: not checked
        int code = 1; // what a read refused nothing answers
    };
    const File files[] = {
        {[](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, arc_then_line(b), 0, 2 * kPi), 1.0, 2.2, 0.5, 2.0); },
         1.5 * std::cos(1.0) + 3.0 * (2.2 - kPi / 2)},
        {[](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, ellipse_104(b), 0, kPi), 2.5, 4.5, 0.5, 2.5); },
         2.0 * simpson([](double t) { return (3 + std::sin(t)) * ellipse_speed(t); }, 2.5, 4.5)},
        // The elliptic arc as a composite's second member: the composite's
        // record refers to the plane curve the arc's record owns.
        {[](IgesFileBuilder &b) { trim_rectangle(b, about_x(b, line_into_ellipse(b), 0, kPi), 0.5, 1.8, 0.5, 2.5); },
         -1.0},
        // A hyperbola's arc running against its own parameter, and a
        // polyline's breakpoints with a repeated point.
        {[](IgesFileBuilder &b) {
             trim_rectangle(b, about_x(b, conic_104(b, kUpright, 1.2, -1.0, 2), 0, 2 * kPi), -0.7, 0.9, 0.5, 2.5);
         },
         conic_zone_area(kUpright, -0.7, 0.9, 0.5, 2.5)},
        {polyline_case("", kRepeating, 12, 0.5, 4.5, 0.5, 2.5).build, -1.0, 2},
    };
    for (const File &file : files) {
        IgesFileBuilder b;
        file.build(b);
        const std::string text = b.text();
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            IgesRead r = read_iges(text_file(text));
            if (r.code == 1) {
                EXPECT_EQ(ks_check(r.ob), 0) << k;
                if (mem.refusals() == 0 && file.area > 0.0 && ks_id_object(r.ob) == KS_FACE_ID) {
                    EXPECT_NEAR(face_area(static_cast<ks_face *>(r.ob)), file.area, 1e-3);
                }
            }
            const int code = r.code;
            ks_delete(&r.ob);
            EXPECT_EQ(mem.allocations(), mem.frees()) << k;
            if (mem.refusals() == 0) {
                EXPECT_EQ(code, file.code);
                break;
            }
            ASSERT_LT(k, 200000);
        }
    }
}

// Every allocation of a read that maps a loop onto a turn and re-seams it,
// refused in turn: nothing stays allocated, and what a read still answers
// is sound (a loop lost to a refusal leaves the natural boundary, as a
// missing loop does).
TEST(IgesLoopMapping, RefusedAllocationsLeaveNothingBehind)
{
    const double seam = kernel_seam_angle();
    IgesFileBuilder b;
    trim_rectangle(b, revolution(b, 1, 0, 1, 2, 1, 1 + 2 * kPi), 0.1, 0.6, seam - 0.75, seam + 0.75);
    expect_refusals_balanced(b.text(), 1);
}

} // namespace
