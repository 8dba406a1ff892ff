// Trimming loops that reach a collapsed side of a surface of revolution:
// the pole of a sphere, the point where a spindle torus's meridian crosses
// its axis, a cone's apex.  Some writers leave the edge along that side out of
// the parameter-space loop: the loop runs down one meridian to the pole and
// up the next, the two p-curves jumping along the pole line.  The face must
// cover the region of the loop run along the pole there, as the same loop
// with the pole edge written in does; both are checked against the exact
// areas of the regions (Pappus), and the pole edges against the kernel's
// form of a collapsed edge (no model-space curve, natural parameters).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/settings.h"
#include "topology/edits/shell_from_face.h"
#include "topology/records/face_joining.h"
#include "topology/records/topology_queries.h"

namespace {

using P2 = std::array<double, 2>;
using P3 = std::array<double, 3>;
using Segment = std::pair<P2, P2>;

constexpr double kPi = 3.14159265358979323846;

std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

IgesEntry dependent(int use = 0)
{
    IgesEntry e;
    e.sub = 1;
    e.use = use;
    return e;
}

// The matrix taking the plane z = 0 onto y = 0: (x, y, z) -> (x, -z, y), so
// that an arc written in x and y becomes a meridian in x and z.
int meridian_plane(IgesFileBuilder &b)
{
    return b.entity(124, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,0.;", dependent());
}

int line_110(IgesFileBuilder &b, const P3 &P, const P3 &Q, const IgesEntry &e)
{
    return b.entity(110, "110," + num(P[0]) + "," + num(P[1]) + "," + num(P[2]) + "," + num(Q[0]) + "," +
                             num(Q[1]) + "," + num(Q[2]) + ";",
                    e);
}

// The counter-clockwise arc about c from s to e in the plane z = 0, turned
// into the meridian plane.
int meridian_arc(IgesFileBuilder &b, const P2 &c, const P2 &s, const P2 &e)
{
    IgesEntry en = dependent();
    en.trans = meridian_plane(b);
    return b.entity(100, "100,0.," + num(c[0]) + "," + num(c[1]) + "," + num(s[0]) + "," + num(s[1]) + "," +
                             num(e[0]) + "," + num(e[1]) + ";",
                    en);
}

// The surface of revolution of the generatrix entity gen about the z axis
// between the angles sa and ta.
int revolution(IgesFileBuilder &b, int gen, double sa, double ta)
{
    const int axis = line_110(b, {0, 0, 0}, {0, 0, 1}, dependent());
    return b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(gen) + "," + num(sa) + "," + num(ta) + ";",
                    dependent());
}

// A composite of lines: parameter-space ones (z 0, use flag 5) or
// model-space ones.
int composite(IgesFileBuilder &b, const std::vector<std::pair<P3, P3>> &lines, bool uv)
{
    std::string p = "102," + std::to_string(lines.size());
    for (const auto &l : lines)
        p += "," + std::to_string(line_110(b, l.first, l.second, dependent(uv ? 5 : 0)));
    IgesEntry e = dependent(uv ? 5 : 0);
    return b.entity(102, p + ";", e);
}

int uv_loop(IgesFileBuilder &b, const std::vector<Segment> &segs)
{
    std::vector<std::pair<P3, P3>> lines;
    for (const auto &s : segs)
        lines.push_back({{s.first[0], s.first[1], 0.0}, {s.second[0], s.second[1], 0.0}});
    return composite(b, lines, true);
}

// The face trimming srf by the loops (parameter space uv, model space xyz,
// either 0), preferring pref as a 142 says it.
void trimmed(IgesFileBuilder &b, int srf, int uv, int xyz, int pref)
{
    const int cos = b.entity(142,
                             "142,0," + std::to_string(srf) + "," + std::to_string(uv) + "," + std::to_string(xyz) +
                                 "," + std::to_string(pref) + ";",
                             dependent());
    b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
}

// The loop down the meridian at angle a1 from t0 to the pole at tp, up the
// one at a0, and back along t0: with or without the edge along the pole.
std::vector<Segment> to_pole(double t0, double tp, double a0, double a1, bool pole_edge)
{
    std::vector<Segment> s{{{t0, a1}, {tp, a1}}};
    if (pole_edge)
        s.push_back({{tp, a1}, {tp, a0}});
    s.push_back({{tp, a0}, {t0, a0}});
    s.push_back({{t0, a0}, {t0, a1}});
    return s;
}

// The octant of the sphere of radius 2 from the equator to the south pole,
// the angles 3 pi / 2 to 2 pi: the arc's parameter t runs from -pi / 2 at
// the pole to 0 at the equator.
std::string sphere_octant(bool pole_edge)
{
    IgesFileBuilder b;
    const int arc = meridian_arc(b, {0, 0}, {0, -2}, {2, 0});
    const int srf = revolution(b, arc, 1.5 * kPi, 2 * kPi);
    trimmed(b, srf, uv_loop(b, to_pole(0.0, -0.5 * kPi, 1.5 * kPi, 2 * kPi, pole_edge)), 0, 1);
    return b.text();
}

// A spindle torus: the circle of radius 1 about (1/2, 0, 0) in the plane
// y = 0, from (3/2, 0, 0) (t = 0) to where it crosses the axis at
// (0, 0, sqrt(3) / 2) (t = 2 pi / 3), turned all the way round.  The loop
// runs from t = pi / 3 to the axis over a quarter turn starting at 0.3.
std::string spindle_torus(bool pole_edge)
{
    IgesFileBuilder b;
    const int arc = meridian_arc(b, {0.5, 0}, {1.5, 0}, {0, std::sqrt(0.75)});
    const int srf = revolution(b, arc, 0.0, 2 * kPi);
    trimmed(b, srf, uv_loop(b, to_pole(kPi / 3, 2 * kPi / 3, 0.3, 0.3 + 0.5 * kPi, pole_edge)), 0, 1);
    return b.text();
}

// The cone of the line from its apex (0, 0, 2) (t = 0) to (1, 0, 0)
// (t = 1), a quarter turn: the loop from t = 1 / 2 to the apex.
std::string cone_apex(bool pole_edge)
{
    IgesFileBuilder b;
    const int gen = line_110(b, {0, 0, 2}, {1, 0, 0}, dependent());
    const int srf = revolution(b, gen, 0.0, 0.5 * kPi);
    trimmed(b, srf, uv_loop(b, to_pole(0.5, 0.0, 0.0, 0.5 * kPi, pole_edge)), 0, 1);
    return b.text();
}

// The sphere octant with the model-space loop too: chords of the two
// meridians and the equator, meeting at the pole, preferred by the file.
// The parameter-space loop, its ends on the chords' ends, pairs with it
// once the chords get a point at the pole.
std::string sphere_octant_both_loops()
{
    IgesFileBuilder b;
    const int arc = meridian_arc(b, {0, 0}, {0, -2}, {2, 0});
    const int srf = revolution(b, arc, 1.5 * kPi, 2 * kPi);
    const int uv = uv_loop(b, to_pole(0.0, -0.5 * kPi, 1.5 * kPi, 2 * kPi, false));
    // theta = 2 pi is the meridian through (2, 0, 0), 3 pi / 2 the one
    // through (0, -2, 0); the pole is (0, 0, -2).
    const int xyz = composite(b, {{{2, 0, 0}, {0, 0, -2}}, {{0, 0, -2}, {0, -2, 0}}, {{0, -2, 0}, {2, 0, 0}}}, false);
    trimmed(b, srf, uv, xyz, 2);
    return b.text();
}

// The octant with its model-space loop only, as arcs: the equator from
// (0, -2, 0) to (2, 0, 0), the meridian down from there to the pole and the
// one up to (0, -2, 0).  Pulled back curve by curve, each leaves the pole
// where it runs on, and the loop runs along the pole between them.
std::string sphere_octant_model_space_only()
{
    IgesFileBuilder b;
    const int arc = meridian_arc(b, {0, 0}, {0, -2}, {2, 0});
    const int srf = revolution(b, arc, 1.5 * kPi, 2 * kPi);
    // (x, y, z) -> (x, z, -y) and (x, y, z) -> (z, -x, y): the plane z = 0
    // onto the meridian planes at 2 pi and 3 pi / 2.
    IgesEntry down = dependent(), up = dependent();
    down.trans = b.entity(124, "124,1.,0.,0.,0.,0.,0.,1.,0.,0.,-1.,0.,0.;", dependent());
    up.trans = b.entity(124, "124,0.,0.,1.,0.,-1.,0.,0.,0.,0.,1.,0.,0.;", dependent());
    const int equator = b.entity(100, "100,0.,0.,0.,0.,-2.,2.,0.;", dependent());
    const int m0 = b.entity(100, "100,0.,0.,0.,2.,0.,0.,2.;", down);
    const int m1 = b.entity(100, "100,0.,0.,0.,0.,-2.,2.,0.;", up);
    const int xyz = b.entity(102, "102,3," + std::to_string(equator) + "," + std::to_string(m0) + "," +
                                      std::to_string(m1) + ";",
                             dependent());
    trimmed(b, srf, 0, xyz, 2);
    return b.text();
}

// The whole sphere of radius 2, its loop the two seam p-curves only (south
// to north at angle 0, north to south at 2 pi).
std::string sphere_seams_only()
{
    IgesFileBuilder b;
    const int arc = meridian_arc(b, {0, 0}, {0, -2}, {0, 2});
    const int srf = revolution(b, arc, 0.0, 2 * kPi);
    trimmed(b, srf, uv_loop(b, {{{-0.5 * kPi, 0.0}, {0.5 * kPi, 0.0}}, {{0.5 * kPi, 2 * kPi}, {-0.5 * kPi, 2 * kPi}}}),
            0, 1);
    return b.text();
}

double face_area(ks_face *f)
{
    double a = 0.0, e = 0.0;
    EXPECT_EQ(ks_mp_area_fac(f, 1e-10, 1e-10, &a, &e), 0);
    return a;
}

// The face's edges: those with a model-space curve, and those without
// (which must be collapsed sides the check accepts).
struct Edges {
    int curved = 0, collapsed = 0;
};

Edges edges_of(ks_face *f)
{
    Edges n;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            if (te->edge)
                ++n.curved;
            else
                ++n.collapsed;
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return n;
}

struct PoleCase {
    const char *what;
    std::function<std::string()> file;
    double area;
    int curved; // edges with a model-space curve; every other one lies on a pole
};

TEST(IgesPoleLoops, LoopsRunAlongThePoleWhereTheirCurvesJumpAlongIt)
{
    // A quarter turn of the meridian from t0 to the pole: for the torus
    // the integral of its radius 1/2 + cos t over [pi / 3, 2 pi / 3].
    const double torus = 0.5 * kPi * (kPi / 6);
    const double cone = 0.5 * kPi * std::sqrt(5.0) * 0.25 / 2.0;
    const PoleCase cases[] = {
        {"sphere octant, pole left out", [] { return sphere_octant(false); }, 2 * kPi, 3},
        {"sphere octant, pole edge in the loop", [] { return sphere_octant(true); }, 2 * kPi, 3},
        {"spindle torus to the axis, pole left out", [] { return spindle_torus(false); }, torus, 3},
        {"spindle torus to the axis, pole edge in the loop", [] { return spindle_torus(true); }, torus, 3},
        {"cone to its apex, apex left out", [] { return cone_apex(false); }, cone, 3},
        {"cone to its apex, apex edge in the loop", [] { return cone_apex(true); }, cone, 3},
        {"sphere octant, both loops, model space preferred", sphere_octant_both_loops, 2 * kPi, 3},
        {"sphere octant, model-space loop only", sphere_octant_model_space_only, 2 * kPi, 3},
    };
    for (const PoleCase &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(c.file()));
            ASSERT_EQ(r.code, 1) << r.log;
            ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID);
            auto *f = static_cast<ks_face *>(r.ob);
            EXPECT_EQ(ks_check(f), 0);
            EXPECT_NEAR(face_area(f), c.area, 1e-7 * c.area) << r.log;
            const Edges e = edges_of(f);
            EXPECT_EQ(e.curved, c.curved);
            EXPECT_EQ(e.collapsed, 1);
            // The collapsed edge is no open edge: only the others are.
            EXPECT_EQ(ks_n_face_null_twin(f, 0), c.curved);
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

// The whole ball: the loop runs along both poles, and the seam then joins
// itself as Ks_join_list joins every face's seam, closing the ball.
TEST(IgesPoleLoops, SeamOnlyLoopOfABallReadsTheWholeBallAndCloses)
{
    KsCountingMemory mem;
    {
        IgesRead r = read_iges(text_file(sphere_seams_only()));
        ASSERT_EQ(r.code, 1) << r.log;
        ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID);
        auto *f = static_cast<ks_face *>(r.ob);
        EXPECT_EQ(ks_check(f), 0);
        EXPECT_NEAR(face_area(f), 16 * kPi, 1e-7 * 16 * kPi);
        const Edges e = edges_of(f);
        EXPECT_EQ(e.curved, 2);
        EXPECT_EQ(e.collapsed, 2);
        double tol = 0.0;
        ASSERT_EQ(Ks_get_object_tolerance(&tol), 0);
        EXPECT_EQ(rma_join_face_seam(f, 2.0 * tol, tol, 0, 10), 1);
        ks_shell *sh = ks_sh_face(f);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(ks_n_sh_null_twin(sh, 0), 0);
        EXPECT_EQ(ks_check(sh), 0);
        ks_ob *gone = sh;
        ks_delete(&gone);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// The parameter-space loop bridged along the pole and the model-space one
// paired with it.
TEST(IgesPoleLoops, RefusedAllocationsLeaveNothingBehind)
{
    expect_refusals_balanced(sphere_octant_both_loops(), 1);
}

// The model-space loop alone pulled back and bridged.
TEST(IgesPoleLoops, RefusedAllocationsOfPulledBackLoopsLeaveNothingBehind)
{
    expect_refusals_balanced(sphere_octant_model_space_only(), 1);
}

} // namespace
