// Joining the faces of solids read from IGES trimmed surfaces as writers
// give them: walls and rounds on surfaces of revolution (120) trimmed by
// loops in their parameters, flat faces on planes (108) bounded by lines
// and arcs in model space.
// Each solid must join into one closed shell, every edge twinned, that the
// check takes, of its exact volume.  The circles where a wall meets an end
// are curved edges of degree 2 whose ends meet the wall's seam a rounding
// apart: the vertex the join settles on must move their ends only, never
// bend them (a bent twin fails the check and the pair stays unjoined).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "simple_api_objects.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "simple_api/joins.h"
#include "topology/records/topology_queries.h"

namespace {

using apitest::drop;

constexpr double kPi = 3.14159265358979323846;


std::string ref(int de) { return std::to_string(de); }

int line3(IgesFileBuilder &b, double x0, double y0, double z0, double x1, double y1, double z1)
{
    return b.entity(110, "110," + iges_num(x0) + "," + iges_num(y0) + "," + iges_num(z0) + "," + iges_num(x1) + "," + iges_num(y1) + "," +
                             iges_num(z1) + ";",
                    subordinate_entry());
}

// The generatrix from (r0, 0, z0) to (r1, 0, z1) turned a whole turn about
// the z axis: the surface's parameters are the generatrix's t in [0, 1]
// and the angle.  The wall's loop is the whole rectangle of its
// parameters, written as writers do: from (1, 2 pi) round to itself.
int wall(IgesFileBuilder &b, double r0, double z0, double r1, double z1)
{
    const int axis = line3(b, 0, 0, 0, 0, 0, 1);
    const int gen = line3(b, r0, 0, z0, r1, 0, z1);
    const double tp = 2 * kPi;
    const int srf = b.entity(120, "120," + ref(axis) + "," + ref(gen) + ",0.," + iges_num(tp) + ";", subordinate_entry());
    const int l1 = line3(b, 1, tp, 0, 0, tp, 0), l2 = line3(b, 0, tp, 0, 0, 0, 0);
    const int l3 = line3(b, 0, 0, 0, 1, 0, 0), l4 = line3(b, 1, 0, 0, 1, tp, 0);
    const int loop = b.entity(102, "102,4," + ref(l1) + "," + ref(l2) + "," + ref(l3) + "," + ref(l4) + ";",
                              subordinate_entry());
    const int cos = b.entity(142, "142,0," + ref(srf) + "," + ref(loop) + ",0,1;", subordinate_entry());
    return b.entity(144, "144," + ref(srf) + ",1,0," + ref(cos) + ";");
}

// The disc of radius r about the z axis on the plane z = h, bounded by a
// circle in model space that starts at the angle a.
int disc(IgesFileBuilder &b, double h, double r, double a)
{
    const int plane = b.entity(108, "108,0.,0.,1.," + iges_num(h) + ",0,0.,0.,0.,0.;", subordinate_entry());
    const double x = r * std::cos(a), y = r * std::sin(a);
    const int circle =
        b.entity(100, "100," + iges_num(h) + ",0.,0.," + iges_num(x) + "," + iges_num(y) + "," + iges_num(x) + "," + iges_num(y) + ";",
                 subordinate_entry());
    const int cos = b.entity(142, "142,0," + ref(plane) + ",0," + ref(circle) + ",2;", subordinate_entry());
    return b.entity(144, "144," + ref(plane) + ",1,0," + ref(cos) + ";");
}

// The plane face through the points (x, y, z) of corners, in loop order,
// bounded by a composite of lines in model space; arc_after gives, for
// the side from corner i to i + 1 of a face in a plane z = const, the
// centre of a quarter arc drawn counterclockwise in its place (arc < 0:
// every side a line).
int polygon(IgesFileBuilder &b, const double *n, double d, const std::vector<std::array<double, 3>> &corners,
            int arc = -1, double cx = 0, double cy = 0)
{
    const int plane = b.entity(108, "108," + iges_num(n[0]) + "," + iges_num(n[1]) + "," + iges_num(n[2]) + "," + iges_num(d) +
                                        ",0,0.,0.,0.,0.;",
                               subordinate_entry());
    std::string loop = "102," + std::to_string(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        const std::array<double, 3> &p = corners[i], &q = corners[(i + 1) % corners.size()];
        int c;
        if (static_cast<int>(i) == arc)
            c = b.entity(100, "100," + iges_num(p[2]) + "," + iges_num(cx) + "," + iges_num(cy) + "," + iges_num(p[0]) + "," + iges_num(p[1]) +
                                  "," + iges_num(q[0]) + "," + iges_num(q[1]) + ";",
                         subordinate_entry());
        else
            c = line3(b, p[0], p[1], p[2], q[0], q[1], q[2]);
        loop += "," + ref(c);
    }
    const int comp = b.entity(102, loop + ";", subordinate_entry());
    const int cos = b.entity(142, "142,0," + ref(plane) + ",0," + ref(comp) + ",2;", subordinate_entry());
    return b.entity(144, "144," + ref(plane) + ",1,0," + ref(cos) + ";");
}

// The box [0, 4] x [0, 3] x [0, 2] with its edge along z at x = 4, y = 3
// rounded by radius 1: a quarter of the cylinder about x = 3, y = 2
// turned from the generatrix at x = 4 to y = 3, its loop the rectangle of
// its parameters.
void rounded_box(IgesFileBuilder &b)
{
    const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    polygon(b, z, 0, {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {3, 3, 0}, {0, 3, 0}}, 2, 3, 2);
    polygon(b, z, 2, {{0, 0, 2}, {4, 0, 2}, {4, 2, 2}, {3, 3, 2}, {0, 3, 2}}, 2, 3, 2);
    polygon(b, x, 0, {{0, 0, 0}, {0, 3, 0}, {0, 3, 2}, {0, 0, 2}});
    polygon(b, x, 4, {{4, 0, 0}, {4, 2, 0}, {4, 2, 2}, {4, 0, 2}});
    polygon(b, y, 0, {{0, 0, 0}, {4, 0, 0}, {4, 0, 2}, {0, 0, 2}});
    polygon(b, y, 3, {{0, 3, 0}, {3, 3, 0}, {3, 3, 2}, {0, 3, 2}});
    const int axis = line3(b, 3, 2, 0, 3, 2, 1);
    const int gen = line3(b, 4, 2, 0, 4, 2, 2);
    const double q = kPi / 2;
    const int srf = b.entity(120, "120," + ref(axis) + "," + ref(gen) + ",0.," + iges_num(q) + ";", subordinate_entry());
    const int l1 = line3(b, 1, q, 0, 0, q, 0), l2 = line3(b, 0, q, 0, 0, 0, 0);
    const int l3 = line3(b, 0, 0, 0, 1, 0, 0), l4 = line3(b, 1, 0, 0, 1, q, 0);
    const int loop = b.entity(102, "102,4," + ref(l1) + "," + ref(l2) + "," + ref(l3) + "," + ref(l4) + ";",
                              subordinate_entry());
    const int cos = b.entity(142, "142,0," + ref(srf) + "," + ref(loop) + ",0,1;", subordinate_entry());
    b.entity(144, "144," + ref(srf) + ",1,0," + ref(cos) + ";");
}

struct Solid {
    const char *what;
    std::function<void(IgesFileBuilder &)> build;
    int faces;
    double volume;
};

std::vector<Solid> solids()
{
    return {
        // A cylinder of radius 2 from z = 0 to 3 under a cone frustum to
        // radius 1 at z = 5.
        {"cylinder and cone frustum between two discs",
         [](IgesFileBuilder &b) {
             wall(b, 2, 0, 2, 3);
             wall(b, 2, 3, 1, 5);
             disc(b, 0, 2, 0);
             disc(b, 5, 1, 0);
         },
         4, kPi * 4 * 3 + kPi * 2 / 3 * (4 + 2 + 1)},
        // The same radii written as a writer rounds them: the circles end a
        // rounding away from the walls' seams.
        {"cylinder and cone frustum, the discs' radii rounded",
         [](IgesFileBuilder &b) {
             wall(b, 2, 0, 2, 3);
             wall(b, 2, 3, 1, 5);
             disc(b, 0, 2.000000000004, 0);
             disc(b, 5, 0.999999999996, 0);
         },
         4, kPi * 4 * 3 + kPi * 2 / 3 * (4 + 2 + 1)},
        // A cylinder of radius 3 from z = 1 to 4 whose lids' circles start
        // a quarter and a half turn from its seam.
        {"cylinder whose discs' circles start away from its seam",
         [](IgesFileBuilder &b) {
             wall(b, 3, 1, 3, 4);
             disc(b, 1, 3, kPi / 2);
             disc(b, 4, 3, kPi);
         },
         3, kPi * 9 * 3},
        {"box with one edge rounded by a quarter cylinder", rounded_box, 7, 24 - 2 * (1 - kPi / 4)},
    };
}

TEST(IgesSolidJoin, TurnedAndRoundedSolidsJoinIntoOneClosedShellOfTheExactVolume)
{
    for (const Solid &c : solids()) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            IgesFileBuilder b;
            c.build(b);
            IgesRead r = read_iges(text_file(b.text()));
            ASSERT_EQ(r.code, c.faces) << r.log;
            ASSERT_NE(r.ob, nullptr);
            ASSERT_EQ(ks_id_object(r.ob), KS_LIST_ID);
            ks_ob *ob = r.ob;
            ASSERT_EQ(Ks_join_list(&ob), 0);
            ASSERT_EQ(ks_id_object(ob), KS_SHELL_ID);
            auto *s = static_cast<ks_shell *>(ob);
            EXPECT_EQ(ks_count(s), c.faces);
            EXPECT_EQ(ks_check(s), 0);
            EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
            ks_sh_set_outer(s);
            EXPECT_NE(s->outer, 0);
            for (ks_face *f : booltest::faces_of(s))
                for (ks_tedge *te : topotest::loop_edges(f)) {
                    ASSERT_NE(te->twin, nullptr);
                    EXPECT_EQ(te->twin->twin, te);
                }
            EXPECT_NEAR(std::fabs(booltest::volume(s)), c.volume, 1e-9 * c.volume);
            drop(ob);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

} // namespace
