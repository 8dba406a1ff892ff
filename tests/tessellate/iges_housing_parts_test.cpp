// Machined parts read from IGES, joined and meshed as a host does: each file
// of data/iges/ (written by data/iges/make_housing_parts.py) holds the faces
// of one closed solid as trimmed surfaces, planes with many short edges
// (circles cut into several arcs), cylinders whose loops run along, touch
// and cross their seams, half cylinders, a cone, a torus.  The faces must join into
// one closed shell whose face integrals give the solid's exact volume, and
// the shell must mesh (ks_sh_no_flipnrm, ks_tss_shell at a tolerance
// relative to the part's size, coarser and finer too) into a closed mesh of
// proper polygons, of the solid's Euler characteristic, whose vertices and
// polygon centres lie within the tolerance of their face's exact surface
// (implicit equations written here, not taken from the file) and which
// encloses the exact volume within the tolerance times its area.
//
// Last, a small body whose curves where two walls meet are written
// loosely: the parameter-space curves map up to 0.0075 off the model-space
// ones, so the mesh's vertices on those edges lie off the surfaces by that
// much.  A tolerance finer than that gap kept the face driver splitting the
// cells along those edges until they could not be split (code 4).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "boolean/records/orientation_edits.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "query/integrals/face_integrals.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/iges/iges_reader.h"
#include "simple_api/joins.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;

// An exact surface: the plane through p with unit normal n; the cylinder
// of radius r about the axis through p along unit n; the cone about that
// axis whose radius is r + slope h at height h above p; the torus about it
// whose tube of radius tube runs round the circle of radius r through p.
struct Exact {
    enum Kind { Plane, Cylinder, Cone, Torus } kind;
    double p[3], n[3];
    double r = 0.0, slope = 0.0, tube = 0.0;

    double distance(const double *P) const
    {
        const double d[3] = {P[0] - p[0], P[1] - p[1], P[2] - p[2]};
        const double h = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        if (kind == Plane)
            return std::fabs(h);
        const double rho = std::sqrt(std::fmax(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - h * h));
        if (kind == Cylinder)
            return std::fabs(rho - r);
        if (kind == Torus)
            return std::fabs(std::hypot(rho - r, h) - tube);
        return std::fabs(rho - r - slope * h) / std::sqrt(1.0 + slope * slope);
    }
};

Exact plane(double px, double py, double pz, double nx, double ny, double nz)
{
    return {Exact::Plane, {px, py, pz}, {nx, ny, nz}};
}

Exact zcyl(double x, double y, double r)
{
    return {Exact::Cylinder, {x, y, 0.0}, {0.0, 0.0, 1.0}, r};
}

// The plane through the z axis at angle a (degrees) from +x.
Exact radial(double a)
{
    const double t = a * M_PI / 180.0;
    return plane(0.0, 0.0, 0.0, -std::sin(t), std::cos(t), 0.0);
}

struct Solid {
    const char *file;
    int faces;
    double size;   // the part's largest extent
    double volume; // exact
    int euler;     // of the closed mesh: 2 - 2 genus
    std::vector<Exact> surfaces;
};

// The block [0, 120] x [0, 80] x [0, 40], its boss of radius 25 about
// (60, 40) up to z = 55, rounded into the block by a fillet of radius 3
// (the torus of the quarter circle about (28, 43) in the boss's radius and
// height), the bore of radius 12 through both, four bolt holes of radius 4
// through the block, four blind holes of radius 2.5 from the boss's top
// down to z = 45.  The fillet adds 2 pi times the moment about the axis of
// its section, the square [25, 28] x [40, 43] less the quarter disc:
// 9 (25 + 3 / 2) - (9 pi / 4) (28 - 4 / pi).  Five holes through: genus 5.
Solid housing_block()
{
    const double cut = 625.0 * 15.0 - 144.0 * 55.0 - 4.0 * 16.0 * 40.0 - 4.0 * 6.25 * 10.0; // times pi
    const double fillet = 2.0 * M_PI * (9.0 * 26.5 - 2.25 * M_PI * (28.0 - 4.0 / M_PI));
    Solid p{"housing_block.igs", 22, 120.0, 120.0 * 80.0 * 40.0 + M_PI * cut + fillet, -8, {}};
    for (double z : {0.0, 40.0, 45.0, 55.0})
        p.surfaces.push_back(plane(0, 0, z, 0, 0, 1));
    p.surfaces.push_back(plane(0, 0, 0, 1, 0, 0));
    p.surfaces.push_back(plane(120, 0, 0, 1, 0, 0));
    p.surfaces.push_back(plane(0, 0, 0, 0, 1, 0));
    p.surfaces.push_back(plane(0, 80, 0, 0, 1, 0));
    p.surfaces.push_back(zcyl(60, 40, 25));
    p.surfaces.push_back({Exact::Torus, {60, 40, 43}, {0, 0, 1}, 28.0, 0.0, 3.0});
    p.surfaces.push_back(zcyl(60, 40, 12));
    for (const auto &c : {std::pair{12.0, 12.0}, {108.0, 12.0}, {108.0, 68.0}, {12.0, 68.0}})
        p.surfaces.push_back(zcyl(c.first, c.second, 4));
    for (double a : {45.0, 135.0, 225.0, 315.0}) {
        const double t = a * M_PI / 180.0;
        p.surfaces.push_back(zcyl(60 + 18 * std::cos(t), 40 + 18 * std::sin(t), 2.5));
    }
    return p;
}

// The tube of radii 30 and 24 about the z axis over [0, 100], its wall cut
// through by four windows (angles in degrees, heights): [-30, 30] x [30,
// 50] across the walls' seam, [160, 200] x [60, 80], [-25, 0] x [70, 90]
// and [0, 20] x [5, 20] touching it.  Each window takes its angle over two
// of the annulus's area times its height: the volume is (30^2 - 24^2)
// (100 pi - 70 pi / 9).  The tube and four windows: genus 5.
Solid tube_windows()
{
    Solid p{"tube_windows.igs", 20, 100.0, 324.0 * (100.0 * M_PI - 70.0 * M_PI / 9.0), -8, {}};
    p.surfaces.push_back(zcyl(0, 0, 30));
    p.surfaces.push_back(zcyl(0, 0, 24));
    for (double z : {0.0, 100.0, 30.0, 50.0, 60.0, 80.0, 70.0, 90.0, 5.0, 20.0})
        p.surfaces.push_back(plane(0, 0, z, 0, 0, 1));
    for (double a : {-30.0, 30.0, 160.0, 200.0, -25.0, 0.0, 20.0})
        p.surfaces.push_back(radial(a));
    return p;
}

// The plate [0, 100] x [-20, 20] x [0, 10] ending in the half disc of
// radius 20 about (100, 0), less a hole of radius 8 there, three slots of
// radius 4 between centres (x, -8) and (x, 8) for x = 25, 45, 65, two bolt
// holes of radius 3 at (10, -12) and (10, 12), and the countersunk hole
// about (10, 0): radius 3 up to z = 7, then a cone widening to 6 at z = 10
// (a frustum of pi h (R^2 + R r + r^2) / 3 = 63 pi).  Seven holes: genus 7.
Solid slotted_plate()
{
    const double slots = 3.0 * (8.0 * 16.0 + 16.0 * M_PI) * 10.0;
    Solid p{"slotted_plate.igs", 23, 120.0,
           40000.0 + 2000.0 * M_PI - 640.0 * M_PI - slots - 180.0 * M_PI - 63.0 * M_PI - 63.0 * M_PI, -12, {}};
    p.surfaces.push_back(plane(0, 0, 0, 0, 0, 1));
    p.surfaces.push_back(plane(0, 0, 10, 0, 0, 1));
    p.surfaces.push_back(plane(0, -20, 0, 0, 1, 0));
    p.surfaces.push_back(plane(0, 20, 0, 0, 1, 0));
    p.surfaces.push_back(plane(0, 0, 0, 1, 0, 0));
    p.surfaces.push_back(zcyl(100, 0, 20));
    p.surfaces.push_back(zcyl(100, 0, 8));
    for (double x : {25.0, 45.0, 65.0}) {
        p.surfaces.push_back(plane(x - 4, 0, 0, 1, 0, 0));
        p.surfaces.push_back(plane(x + 4, 0, 0, 1, 0, 0));
        p.surfaces.push_back(zcyl(x, -8, 4));
        p.surfaces.push_back(zcyl(x, 8, 4));
    }
    p.surfaces.push_back(zcyl(10, -12, 3));
    p.surfaces.push_back(zcyl(10, 12, 3));
    p.surfaces.push_back(zcyl(10, 0, 3));
    p.surfaces.push_back({Exact::Cone, {10, 0, 7}, {0, 0, 1}, 3.0, 1.0});
    return p;
}

// The round body of radius 40 about the z axis over [0, 160] and its branch
// of the same radius about the x axis at z = 80 from x = 0 to 75, less the
// bore of radius 10 about the z axis, all lengths times k.  The branch adds
// pi 40^2 75 less the half of the two cylinders' common part (16 R^3 / 3)
// that lies in it; their walls meet in two half ellipses, which cross on
// the branch's seam.  The bore: genus 1.
Solid motor_body(const char *file = "motor_body.igs", double k = 1.0)
{
    const double R = 40.0 * k, H = 160.0 * k, C = 80.0 * k, L = 75.0 * k, RB = 10.0 * k;
    Solid p{file, 6, H, M_PI * R * R * H + M_PI * R * R * L - 8.0 * R * R * R / 3.0 - M_PI * RB * RB * H, 0, {}};
    p.surfaces.push_back(zcyl(0, 0, R));
    p.surfaces.push_back(zcyl(0, 0, RB));
    p.surfaces.push_back({Exact::Cylinder, {0, 0, C}, {1, 0, 0}, R});
    p.surfaces.push_back(plane(0, 0, 0, 0, 0, 1));
    p.surfaces.push_back(plane(0, 0, H, 0, 0, 1));
    p.surfaces.push_back(plane(L, 0, 0, 1, 0, 0));
    return p;
}

std::string data_path(const char *file)
{
    std::string f = __FILE__; // <checkout>/tests/tessellate/<this file>
    f.erase(f.rfind('/'));
    return f + "/data/iges/" + file;
}

// The file's faces joined into one shell, closed and facing outwards; null
// after a failure (reported).
ks_shell *read_and_join(const Solid &part)
{
    std::FILE *fp = std::fopen(data_path(part.file).c_str(), "rb");
    EXPECT_NE(fp, nullptr) << part.file;
    if (!fp)
        return nullptr;
    ks_ob *ob = nullptr;
    const int code = Ks_read_iges(fp, &ob);
    std::fclose(fp);
    EXPECT_EQ(code, part.faces) << part.file << ": every face read";
    if (code != part.faces) {
        ks_delete(&ob);
        return nullptr;
    }
    EXPECT_EQ(Ks_join_list(&ob), 0) << part.file;
    if (!ob || ks_id_object(ob) != KS_SHELL_ID) {
        ADD_FAILURE() << part.file << ": not one shell";
        ks_delete(&ob);
        return nullptr;
    }
    auto *s = static_cast<ks_shell *>(ob);
    EXPECT_EQ(ks_count(ob), part.faces) << part.file;
    EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0) << part.file << ": closed";
    ks_sh_set_outer(s);
    EXPECT_EQ(s->outer, 1) << part.file;
    return s;
}

// The shell's volume by the divergence theorem over its faces.
double integrated_volume(ks_shell *s, double abs_tol)
{
    double sum = 0.0;
    ks_face *f = s->face0;
    do {
        ks_vol_srf_data d;
        d.srf = f->srf;
        d.P0[0] = d.P0[1] = d.P0[2] = 0.0;
        double v = 0.0, e = 0.0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, abs_tol, 1e-9, 1, &v, &e) != 0)
            return NAN;
        sum += v;
        f = f->next;
    } while (f && f != s->face0);
    return sum / 3.0;
}

struct MeshFigures {
    double area = 0.0, volume = 0.0;
    double worst_vertex = 0.0, worst_centre = 0.0; // off their polygon's exact surface
};

// Area and enclosed volume (each polygon fanned from its first vertex),
// and how far the vertices and centres of the polygons lie off the exact
// surface of each: the one whose largest distance from the polygon's
// vertices is least (a proper polygon's vertices do not all lie on the
// curve where two surfaces meet).
MeshFigures measure(KS_TSS_MESH *m, const Solid &part)
{
    MeshFigures out;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        std::vector<const double *> verts;
        double centre[3] = {0.0, 0.0, 0.0};
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            verts.push_back(e->vert[0]->xyz);
            for (int j = 0; j < 3; ++j)
                centre[j] += e->vert[0]->xyz[j] / p->num_edge;
        }
        const Exact *best = nullptr;
        double best_off = INFINITY;
        for (const Exact &x : part.surfaces) {
            double off = 0.0;
            for (const double *P : verts)
                off = std::fmax(off, x.distance(P));
            if (off < best_off) {
                best_off = off;
                best = &x;
            }
        }
        out.worst_vertex = std::fmax(out.worst_vertex, best_off);
        out.worst_centre = std::fmax(out.worst_centre, best->distance(centre));
        const double *O = verts[0];
        for (size_t k = 1; k + 1 < verts.size(); ++k) {
            const double *A = verts[k], *B = verts[k + 1];
            const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]};
            const double b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            out.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            out.volume += (O[0] * n[0] + O[1] * n[1] + O[2] * n[2]) / 6.0;
        }
    }
    return out;
}

// Meshes the shell at ftol as the host does and holds the mesh to the
// part; slack: how far the file lets vertices on edges lie off the faces.
void expect_sound_mesh(ks_shell *s, const Solid &part, double ftol, double slack = 0.0)
{
    const std::string what = std::string(part.file) + ", ftol " + std::to_string(ftol);
    OwnedSetup su;
    ks_tss_setup_subd_crit_ftol(su.s, ftol);
    Mesh mesh;
    ASSERT_EQ(ks_tss_shell(s, su.s, &mesh.m), 0) << what;
    ASSERT_NE(mesh.m, nullptr) << what;
    KS_TSS_MESH *m = mesh.m;
    EXPECT_EQ(ks_tss_mesh_check_polygons(m), 0) << what;
    int open = 0, mismatched = 0;
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        if (!e->twin)
            ++open;
        else if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            ++mismatched;
    }
    EXPECT_EQ(open, 0) << what;
    EXPECT_EQ(mismatched, 0) << what;
    EXPECT_EQ(m->num_vert - m->num_edge / 2 + m->num_poly, part.euler) << what;
    const MeshFigures f = measure(m, part);
    EXPECT_LE(f.worst_vertex, slack + 1e-9 * part.size) << what;
    EXPECT_LE(f.worst_centre, ftol + slack) << what;
    EXPECT_NEAR(f.volume, part.volume, (ftol + slack) * f.area) << what;
}

struct PartCase {
    const char *name;
    Solid (*make)();
};

class HousingParts : public ::testing::TestWithParam<PartCase> {};

// Each part at the tolerance a user picks for its size (1e-3 of it), ten
// times coarser and three times finer.
TEST_P(HousingParts, JoinIntoAClosedShellOfTheExactVolumeAndMesh)
{
    KsCountingMemory mem;
    {
        const Solid part = GetParam().make();
        tsstest::OwnedShell shell{read_and_join(part)};
        ASSERT_NE(shell.s, nullptr);
        const double cube = part.size * part.size * part.size;
        EXPECT_NEAR(integrated_volume(shell.s, 1e-9 * cube), part.volume, 1e-8 * cube) << part.file;
        ks_sh_no_flipnrm(shell.s);
        for (double rel : {1e-2, 1e-3, 3e-4})
            expect_sound_mesh(shell.s, part, rel * part.size);
    }
    EXPECT_EQ(mem.live(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, HousingParts,
                         ::testing::Values(PartCase{"HousingBlock", housing_block},
                                           PartCase{"TubeWindows", tube_windows},
                                           PartCase{"SlottedPlate", slotted_plate},
                                           PartCase{"MotorBody", [] { return motor_body(); }}),
                         [](const ::testing::TestParamInfo<PartCase> &i) { return std::string(i.param.name); });

// The walls' curves where they meet written loosely (the body scaled by
// 1/20, see the file's start section): the vertices on those edges lie up
// to 0.0075 off the walls.  Meshed at a tolerance below that gap the face
// driver judged their distance from the cells' tangent planes, which no
// subdivision shrinks, and split the cells along the edges until it could
// not (code 4 for the branch's wall); now the mesh is made, closed and
// proper, off the walls only by the gap.
TEST(HousingParts, LooseCurvesWhereWallsMeetMeshBelowTheirGap)
{
    KsCountingMemory mem;
    {
        const Solid part = motor_body("motor_body_loose_curves.igs", 0.05);
        tsstest::OwnedShell shell{read_and_join(part)};
        ASSERT_NE(shell.s, nullptr);
        ks_sh_no_flipnrm(shell.s);
        expect_sound_mesh(shell.s, part, 1e-3, 0.0075);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
