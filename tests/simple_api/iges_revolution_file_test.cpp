// Reading a turned part's surfaces of revolution (120) of lines, circular
// arcs and a cubic spline, some trimmed by loops written in the file's
// parameters (bench/data/surfaces_of_revolution.igs, written by
// bench/data/make_surfaces_of_revolution.py).  Every object must lie on its
// exact surface (a disc, a vase whose radius is the spline's, a cylinder, a
// cone, spheres and tori), cover exactly the part of it the file gives
// (angles turned from the generatrix, right-handedly about the axis), and
// the trimmed faces must have their exact areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "face_loops.h"
#include "iges_files.h"
#include "ks_test.h"
#include "eval/surface_eval.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/iges/iges_reader.h"

namespace {

using P2 = std::array<double, 2>;
using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-9;

std::string revolution_file_path()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/<this file>
    for (int i = 0; i < 3; ++i)
        f.erase(f.rfind('/'));
    return f + "/bench/data/surfaces_of_revolution.igs";
}

// The vase's generatrix: the cubic spline of radii kRadii on the knots
// kKnots, its height z = -3 + 3 t linear in its parameter (its control
// points' heights are the knots' averages).  Evaluated by the Cox-de Boor
// recursion.
const double kKnots[] = {0.0, 0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0, 1.0};
const double kRadii[] = {1.2, 1.8, 0.9, 1.6, 2.0};

double basis(int i, int m, double t)
{
    if (m == 0) {
        if (kKnots[i] <= t && t < kKnots[i + 1])
            return 1.0;
        // The domain's end belongs to the last non-empty span.
        return t == 1.0 && kKnots[i + 1] == 1.0 && kKnots[i] < 1.0 ? 1.0 : 0.0;
    }
    double b = 0.0;
    if (kKnots[i + m] > kKnots[i])
        b += (t - kKnots[i]) / (kKnots[i + m] - kKnots[i]) * basis(i, m - 1, t);
    if (kKnots[i + m + 1] > kKnots[i + 1])
        b += (kKnots[i + m + 1] - t) / (kKnots[i + m + 1] - kKnots[i + 1]) * basis(i + 1, m - 1, t);
    return b;
}

double vase_radius(double t)
{
    double r = 0.0;
    for (int i = 0; i < 5; ++i)
        r += kRadii[i] * basis(i, 3, t);
    return r;
}

double rho(const P3 &p)
{
    return std::hypot(p[0], p[1]);
}

// The angle about z from the x axis, in [0, 2 pi).
double turn(const P3 &p)
{
    const double a = std::atan2(p[1], p[0]);
    return a < 0.0 ? a + 2.0 * kPi : a;
}

bool within(double x, double lo, double hi)
{
    return x >= lo - kTol && x <= hi + kTol;
}

double dist(const P3 &p, const P3 &c)
{
    return std::hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
}

// The area of the vase between the parameters t0 and t1 and the angles
// v0 and v1: (v1 - v0) times the integral of r |(r', z')|, by Simpson's
// rule (r' by central differences).
double vase_area(double t0, double t1, double v0, double v1)
{
    const int n = 20000;
    const double h = (t1 - t0) / n;
    auto f = [](double t) {
        const double d = 1e-6;
        const double dr = (vase_radius(t + d) - vase_radius(t - d)) / (2.0 * d);
        return vase_radius(t) * std::hypot(dr, 3.0);
    };
    double sum = f(t0) + f(t1);
    for (int i = 1; i < n; ++i)
        sum += f(t0 + i * h) * (i % 2 ? 4.0 : 2.0);
    return (v1 - v0) * sum * h / 3.0;
}

// One object of the file, in the file's order: whether it is a face, the
// distance of a point from its exact surface, whether a point lies in the
// part of the surface the file gives, and the face's exact area.
struct Expected {
    const char *name;
    bool face;
    std::function<double(const P3 &)> off;
    std::function<bool(const P3 &)> in_part;
    double area;
};

const P3 kSphereCentre{0.0, 0.0, 4.0};
const P3 kTiltCentre{10.0, 2.0, 1.0};

double torus_off(const P3 &p)
{
    return std::fabs(std::hypot(rho(p) - 3.0, p[2] - 1.5) - 0.5);
}

const Expected kExpected[] = {
    {"bottom disc", false, [](const P3 &p) { return std::fabs(p[2] + 3.0); },
     [](const P3 &p) { return rho(p) <= 1.2 + kTol; }, 0.0},
    {"vase", true,
     [](const P3 &p) {
         const double t = (p[2] + 3.0) / 3.0;
         return within(t, 0.0, 1.0) ? std::fabs(rho(p) - vase_radius(std::clamp(t, 0.0, 1.0))) : 1.0;
     },
     [](const P3 &p) { return within(p[2], -2.7, -0.3) && within(turn(p), 0.25, 6.0); },
     vase_area(0.1, 0.9, 0.25, 6.0)},
    {"cylinder with a window", true, [](const P3 &p) { return std::fabs(rho(p) - 2.0); },
     [](const P3 &p) {
         const bool window = p[2] > 0.9 + kTol && p[2] < 1.8 - kTol && turn(p) > 1.0 + kTol && turn(p) < 2.0 - kTol;
         return within(p[2], 0.0, 3.0) && !window;
     },
     12.0 * kPi - 0.9 * 2.0},
    {"cone", false, [](const P3 &p) { return std::fabs(rho(p) - (5.0 - p[2])) / std::sqrt(2.0); },
     [](const P3 &p) { return within(p[2], 3.0, 4.0); }, 0.0},
    {"sphere zone", true, [](const P3 &p) { return std::fabs(dist(p, kSphereCentre) - 1.0); },
     [](const P3 &p) {
         return within(p[2] - 4.0, std::sin(0.2), std::sin(1.2)) && within(turn(p), 0.5, 4.0);
     },
     3.5 * (std::sin(1.2) - std::sin(0.2))},
    {"torus", false, torus_off, [](const P3 &) { return true; }, 0.0},
    {"quarter torus", false, torus_off,
     [](const P3 &p) { return within(turn(p), 0.5 * kPi, kPi); }, 0.0},
    {"tilted sphere", false, [](const P3 &p) { return std::fabs(dist(p, kTiltCentre) - 1.5); },
     [](const P3 &) { return true; }, 0.0},
};

using face_loops::inside;
using face_loops::loop_polygons;

// Points of a surface on a grid over its domain (for a face, those well
// inside its loops, and its model-space edges and its surface over its
// parameter-space edges sampled).
std::vector<P3> object_points(ks_ob *ob)
{
    std::vector<P3> pts;
    ks_face *f = ks_id_object(ob) == KS_FACE_ID ? static_cast<ks_face *>(ob) : nullptr;
    auto *s = f ? f->srf : static_cast<ks_surface *>(ob);
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::vector<P2>> loops;
    if (f)
        loops = loop_polygons(f);
    constexpr int kGrid = 40;
    for (int i = 0; i <= kGrid; ++i)
        for (int j = 0; j <= kGrid; ++j) {
            const P2 uv{u0 + (u1 - u0) * i / kGrid, v0 + (v1 - v0) * j / kGrid};
            double margin = 0.0;
            if (f && (!inside(loops, uv, &margin) || margin < 1e-3))
                continue;
            P3 p{};
            EXPECT_GE(ks_eval_srf_0(uv[0], uv[1], s, p.data()), 0);
            pts.push_back(p);
        }
    if (!f)
        return pts;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            double dom[2];
            if (te->edge && ks_domain(te->edge, dom) == 0)
                for (int k = 0; k <= 64; ++k) {
                    P3 p{};
                    if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 64.0, te->edge, p.data()) >= 0)
                        pts.push_back(p);
                }
            if (ks_domain(te->pedge, dom) == 0)
                for (int k = 0; k <= 64; ++k) {
                    P2 uv{};
                    P3 p{};
                    if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 64.0, te->pedge, uv.data()) >= 0 &&
                        ks_eval_srf_0(uv[0], uv[1], s, p.data()) >= 0)
                        pts.push_back(p);
                }
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return pts;
}

TEST(IgesRevolutionFile, EveryObjectLiesOnItsExactSurfaceAndCoversItsPart)
{
    KsCountingMemory mem;
    {
        IgesRead r = read_iges(std::fopen(revolution_file_path().c_str(), "rb"));
        ASSERT_EQ(r.code, 8) << r.log;
        EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
        ASSERT_EQ(ks_id_object(r.ob), KS_LIST_ID);
        auto *list = static_cast<ks_list *>(r.ob);
        ks_list_link *link = list->link0;
        for (int i = 0; i < list->length; ++i, link = link->next) {
            const Expected &x = kExpected[i];
            SCOPED_TRACE(x.name);
            ASSERT_EQ(ks_id_object(link->ob), x.face ? KS_FACE_ID : KS_SURFACE_ID);
            EXPECT_EQ(ks_check(link->ob), 0);
            const std::vector<P3> pts = object_points(link->ob);
            ASSERT_GT(pts.size(), 300u);
            for (const P3 &p : pts) {
                ASSERT_LE(x.off(p), kTol) << p[0] << " " << p[1] << " " << p[2];
                ASSERT_TRUE(x.in_part(p)) << p[0] << " " << p[1] << " " << p[2];
            }
            if (x.face) {
                double a = 0.0, e = 0.0;
                EXPECT_EQ(ks_mp_area_fac(static_cast<ks_face *>(link->ob), 1e-10, 0.0, &a, &e), 0);
                EXPECT_NEAR(a, x.area, 1e-7);
            }
        }
        ks_delete(&r.ob);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// The untrimmed surfaces reach the ends of their parts: the quarter torus
// turns from pi / 2 to pi, the cone and the disc run their generatrices
// end to end, the tilted sphere reaches both poles on its axis.
TEST(IgesRevolutionFile, UntrimmedSurfacesSpanTheirWholeParts)
{
    IgesRead r = read_iges(std::fopen(revolution_file_path().c_str(), "rb"));
    ASSERT_EQ(r.code, 8) << r.log;
    auto *list = static_cast<ks_list *>(r.ob);
    std::vector<std::vector<P3>> pts;
    ks_list_link *link = list->link0;
    for (int i = 0; i < list->length; ++i, link = link->next)
        pts.push_back(object_points(link->ob));
    auto extent = [&](int i, const std::function<double(const P3 &)> &f) {
        double lo = 1e300, hi = -1e300;
        for (const P3 &p : pts[i]) {
            lo = std::min(lo, f(p));
            hi = std::max(hi, f(p));
        }
        return P2{lo, hi};
    };
    const P2 disc = extent(0, rho);
    EXPECT_NEAR(disc[0], 0.0, 1e-9);
    EXPECT_NEAR(disc[1], 1.2, 1e-9);
    const P2 cone = extent(3, [](const P3 &p) { return p[2]; });
    EXPECT_NEAR(cone[0], 3.0, 1e-12);
    EXPECT_NEAR(cone[1], 4.0, 1e-12);
    const P2 quarter = extent(6, turn);
    EXPECT_NEAR(quarter[0], 0.5 * kPi, 1e-9);
    EXPECT_NEAR(quarter[1], kPi, 1e-9);
    // Along the axis (1, 1, 1) / sqrt 3 from the centre.
    const P2 tilt = extent(7, [](const P3 &p) {
        return ((p[0] - kTiltCentre[0]) + (p[1] - kTiltCentre[1]) + (p[2] - kTiltCentre[2])) / std::sqrt(3.0);
    });
    EXPECT_NEAR(tilt[0], -1.5, 1e-9);
    EXPECT_NEAR(tilt[1], 1.5, 1e-9);
    ks_delete(&r.ob);
}

} // namespace
