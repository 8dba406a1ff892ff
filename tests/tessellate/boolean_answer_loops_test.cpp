// Meshes of boolean answers whose face loops the mesher got wrong.  The
// booleans keep an operand's whole closed surface under a trimmed face, so
// loops run along its seams, reach the corners of its domain and cross iso
// lines anywhere:
//  - the crossing cylinders (r 0.25 on z, r 0.2 on x, axes meeting at right
//    angles): the z cylinder's face starts its loop where the intersection
//    curve meets the seam and closes along the seam; its first and last
//    edges met two vertex records of one point;
//  - a torus under a box corner: the loop passes the corner of the
//    torus's domain, closed in u and in v, where four domain corners are
//    one point, and met it twice;
//  - a torus, a cylinder and a frustum cut by boxes and a cylinder, whose
//    intersection curves cross an iso line twice close together: the
//    sliver between curve and line was a polygon of two edges;
//  - thin triangles that faced away from their surface though their
//    vertices lay on it (the check before success now refuses them).
// Each answer is meshed as the README does it (ks_sh_no_flipnrm, then
// ks_tss_shell at face tolerance 1e-3) and face by face, and held to
// proper polygons, closedness and vertices on the answer's boundary by the
// operands' implicit equations; the crossing cylinders also to the exact
// enclosed volume.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"

#include "../boolean/host_solids.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

constexpr double kFtol = 1e-3, kBoolTol = 1e-6;

enum class Op { Union, Intersection, Difference };

const char *name_of(Op op) { return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference"; }

// The solids by their signed distance (negative inside; exact on and near
// their surfaces, which is all the boundary test asks).
struct Solid {
    enum Kind { Box, Cylinder, Cone, Torus } kind;
    double H[12];     // placement of the builder's own frame (box: scaled)
    double a, b, c;   // box: -; cylinder r, h; cone r0, r1, h; torus R, r

    // World point to the builder's frame (H's linear part is a rotation
    // times a scale s).
    void local(const double *P, double *l, double *scale) const
    {
        const double s = std::sqrt(H[0] * H[0] + H[4] * H[4] + H[8] * H[8]);
        const double d[3] = {P[0] - H[3], P[1] - H[7], P[2] - H[11]};
        for (int i = 0; i < 3; ++i)
            l[i] = (H[i] * d[0] + H[4 + i] * d[1] + H[8 + i] * d[2]) / (s * s);
        *scale = s;
    }
    double distance(const double *P) const
    {
        double l[3], s;
        local(P, l, &s);
        switch (kind) {
        case Box:
            return s * std::fmax(std::fmax(std::fmax(-l[0], l[0] - 1), std::fmax(-l[1], l[1] - 1)),
                                 std::fmax(-l[2], l[2] - 1));
        case Cylinder:
            return std::fmax(std::hypot(l[0], l[1]) - a, std::fmax(-l[2], l[2] - b));
        case Cone: {
            const double rho = a + (b - a) * l[2] / c, slope = (a - b) / c;
            return std::fmax((std::hypot(l[0], l[1]) - rho) / std::sqrt(1 + slope * slope),
                             std::fmax(-l[2], l[2] - c));
        }
        case Torus:
            return std::hypot(std::hypot(l[0], l[1]) - a, l[2]) - b;
        }
        return 0.0;
    }
    ks_shell *build() const
    {
        switch (kind) {
        case Box:
            return kss_box(H);
        case Cylinder:
            return kss_cyl(a, b, H);
        case Cone:
            return kss_cone(a, b, c, H);
        case Torus:
            return kss_torus(a, b, H);
        }
        return nullptr;
    }
};

struct Case {
    const char *what;
    Op op;
    Solid A, B;
};

double boundary_distance(const Case &c, const double *P)
{
    const double a = c.A.distance(P), b = c.B.distance(P);
    return c.op == Op::Union ? std::fmin(a, b) : c.op == Op::Intersection ? std::fmax(a, b) : std::fmax(a, -b);
}

// Meshes the case's answer face by face and as a shell; returns the shell
// mesh's enclosed volume (NaN when it was not made).
double expect_meshes(const Case &c)
{
    const std::string what = std::string(c.what) + ", " + name_of(c.op);
    OwnedShell A{c.A.build()}, B{c.B.build()};
    EXPECT_TRUE(A.s && B.s && kss_prepare(A.s) == 0 && kss_prepare(B.s) == 0) << what;
    int err = 0;
    OwnedShell R{c.op == Op::Union          ? ks_sh_union(A.s, B.s, kBoolTol, &err)
                 : c.op == Op::Intersection ? ks_sh_intsect(A.s, B.s, kBoolTol, &err)
                                            : ks_sh_diff(A.s, B.s, kBoolTol, &err)};
    if (!R.s || err != 0) {
        ADD_FAILURE() << what << ": the boolean answered " << (R.s ? "a shell" : "null") << ", err " << err;
        return NAN;
    }
    EXPECT_EQ(R.s->next, R.s) << what << ": one shell";
    ks_sh_no_flipnrm(R.s);
    OwnedSetup su;
    ks_tss_setup_subd_crit_ftol(su.s, kFtol);
    tsstest::expect_faces_mesh(R.s, su.s, what);
    Mesh m;
    const int code = ks_tss_shell(R.s, su.s, &m.m);
    EXPECT_EQ(code, 0) << what;
    if (code != 0 || !m.m)
        return NAN;
    EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0) << what;
    tsstest::expect_closed_and_proper(m.m, what);
    double area = 0.0, vol = 0.0;
    tsstest::area_and_volume(m.m, &area, &vol);
    double worst = 0.0;
    ks_tss_vert *v = m.m->vert;
    for (int k = 0; k < m.m->num_vert; ++k, v = v->next)
        worst = std::fmax(worst, std::fabs(boundary_distance(c, v->xyz)));
    // The boolean's intersection curves lie within its tolerance of both
    // surfaces.
    EXPECT_LE(worst, kFtol + 10 * kBoolTol) << what;
    return vol;
}

// 8 int_0^b sqrt(a^2 - y^2) sqrt(b^2 - y^2) dy, b <= a: the volume common to
// cylinders of radii a and b whose axes meet at right angles (Simpson's
// rule in y = b sin t, where the integrand is smooth).
double crossing_volume(double a, double b)
{
    const int n = 2000;
    const double h = 2.0 * std::atan(1.0) / n;
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = i * h, y = b * std::sin(t);
        const double f = std::sqrt(a * a - y * y) * b * b * std::cos(t) * std::cos(t);
        s += (i == 0 || i == n) ? f : (i % 2 ? 4.0 * f : 2.0 * f);
    }
    return 8.0 * s * h / 3.0;
}

} // namespace

// The filed reproducer: each answer meshes, closed and of the exact
// volume within ftol times its area.
TEST(BooleanAnswerLoops, CrossingCylindersMeshToTheirVolume)
{
    const double pi = 4.0 * std::atan(1.0), a = 0.25, b = 0.2;
    const Solid A{Solid::Cylinder, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5}, a, 1.0, 0};
    // kss_cyl's z axis onto x: (x, y, z) -> (z - 0.5, y, -x).
    const Solid B{Solid::Cylinder, {0, 0, 1, -0.5, 0, 1, 0, 0, -1, 0, 0, 0}, b, 1.0, 0};
    const double VA = pi * a * a, VB = pi * b * b, VAB = crossing_volume(a, b);
    // Areas bound the volume's error: the mesh lies within ftol of the
    // surface, so it encloses V within ftol times the area.
    const double area = 2 * pi * a + 2 * pi * a * a + 2 * pi * b + 2 * pi * b * b;
    const struct {
        Op op;
        double exact;
    } ops[] = {{Op::Union, VA + VB - VAB}, {Op::Intersection, VAB}, {Op::Difference, VA - VAB}};
    for (const auto &o : ops) {
        const double vol = expect_meshes({"crossing cylinders", o.op, A, B});
        EXPECT_NEAR(vol, o.exact, kFtol * area) << name_of(o.op);
    }
}

// Placements found by random search that each showed one fault.
TEST(BooleanAnswerLoops, SeamCornersAndSliversMesh)
{
    const Solid torus{Solid::Torus, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0.5, 0.15, 0};
    const Solid cylinder{Solid::Cylinder, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5}, 0.25, 1.0, 0};
    const Solid frustum{Solid::Cone, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5}, 0.4, 0.2, 1.0};
    const Case cases[] = {
        {"torus under a box corner (the domain's corner passed)",
         Op::Union,
         torus,
         {Solid::Box,
          {0.55745512576858114, 0.053375410945898476, 0.2153946337787733, -0.19197916409163832,
           -0.082263142801131048, 0.59059610279251984, 0.066550873042869052, -0.15644229917206309,
           -0.20609841845782348, -0.091363608032103319, 0.55603608968891582, -0.26528317342721081},
          0, 0, 0}},
        {"torus and a turned box (a sliver)",
         Op::Intersection,
         torus,
         {Solid::Box,
          {0.36375752616492979, -0.21030450467685236, 0.42831352706982551, -0.31025033485709319,
           0.45891782775421802, 0.3016860403143003, -0.24161945378803468, 0.10874717394124211,
           -0.13067092074260553, 0.47408601370648146, 0.34375509026075168, -0.029361100017544217},
          0, 0, 0}},
        {"cylinders crossing at an angle (a sliver)",
         Op::Intersection,
         cylinder,
         {Solid::Cylinder,
          {1, 0, 0, -0.094293822582716041, 0, 0.04371892975972072, -0.9990438704985205, 0.5994263222991123, 0,
           0.9990438704985205, 0.04371892975972072, -0.026231357855832433},
          0.2342825897092147, 1.2, 0}},
        {"frustum and a turned box (a sliver along a u iso)",
         Op::Intersection,
         frustum,
         {Solid::Box,
          {0.69927745742664438, -0.028496901535955344, 0.01410546481962157, 0.25163639769863783,
           0.027564803585492854, 0.69808443378020024, 0.043798457930278596, -0.016738014995092032,
           -0.015849893949825528, -0.04319779990494018, 0.69848602773795843, 0.19845203984106985},
          0, 0, 0}},
        // Triangles that faced away from their surface (a thin one across
        // the torus's tube beside a corner of the box's cut; one beside a
        // border vertex the stitch put in along the frustum's rim): each is
        // turned back by a swap with its neighbour.
        {"torus and a box (a thin triangle across the tube)",
         Op::Union,
         torus,
         {Solid::Box,
          {0.58151092037961893, -0.13923624422213199, 0.049581425697162736, 0.0019051844970212062,
           0.14404306648515597, 0.57898444997701581, -0.063471266588634209, -0.39150664222404208,
           -0.033115622850874882, 0.07341849208290345, 0.59456965995875644, -0.28440305964263651},
          0, 0, 0}},
        {"frustum and a box (a triangle beside a stitched vertex)",
         Op::Union,
         frustum,
         {Solid::Box,
          {0.62242642496619915, -0.26966898420105395, 0.17281199166657438, -0.11846388103636535,
           0.18118732393570669, 0.60790011562484403, 0.29602128820123463, -0.1781645146294574,
           -0.26411455686654933, -0.2184858997355959, 0.61033385328680023, -0.1152192444402432},
          0, 0, 0}},
    };
    for (const Case &c : cases)
        expect_meshes(c);
}
