// Meshes of boolean results whose faces meet along closed curves: a
// cylinder run through a sphere off its centre, both ends sticking out, and
// its neighbours (the cylinder moved a little, other face tolerances, the
// intersection and both differences).  Each curve where cylinder and
// sphere meet is one closed trimming edge, starting and ending at one
// vertex, so the stitch walks its seam round to the corner it started
// from.  Every mesh
// ks_tss_shell answers as a success is held polygon by polygon (at least
// three edges, as many distinct vertices as edges, no edge from a vertex
// to itself, the edges chained), closed (every edge twinned both ways), of
// the Euler characteristic of its solid, and its vertices to the implicit
// equations of the cylinder and the sphere: each lies within ftol of the
// result's boundary, on one operand's surface and outside (or inside) the
// other as the operation says.  The faces' own meshes, and the other shell
// path, are held polygon by polygon too.  Then faces whose loops no iso
// line cuts: the closed cylinder on coarse grids, and a loop of two edges
// inside one grid cell.  Last, the check ks_tss_shell and ks_tss_face run
// before they answer a success, on small meshes built by hand: sound ones
// pass, each kind of improper polygon or twin is refused, and a refused
// allocation is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/topology_records.h"
#include "topology/records/topology_builders.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"

// The solids as a host builds them (each test uses a few of the builders).
#include "../boolean/host_solids.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {

using tsstest::expect_closed_and_proper;
using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::polygon_faults;
using tsstest::shells_of;

enum class Op { Union, Intersection, CylinderLessSphere, SphereLessCylinder };

const char *name_of(Op op)
{
    switch (op) {
    case Op::Union:
        return "union";
    case Op::Intersection:
        return "intersection";
    case Op::CylinderLessSphere:
        return "cylinder - sphere";
    case Op::SphereLessCylinder:
        return "sphere - cylinder";
    }
    return "?";
}

// The cylinder of radius 0.0625 on the axis x = 0.09375 + dx,
// z = 0.84375 + dz over y in [-0.5, 0.65625]; the sphere of centre
// (0.34375, 0.28125, 0.75) and radius 0.3671875.
constexpr double kRcyl = 0.0625, kY0 = -0.5, kY1 = 0.65625;
constexpr double kCentre[3] = {0.34375, 0.28125, 0.75};
constexpr double kRsph = 0.3671875;
constexpr double kBoolTol = 1e-5;

struct Placement {
    double dx, dz;
};

ks_shell *cylinder(const Placement &at)
{
    // kss_cyl's z axis onto world y: (x, y, z) -> (y + ax, z + y0, x + az).
    const double H[12] = {0, 1, 0, 0.09375 + at.dx, 0, 0, 1, kY0, 1, 0, 0, 0.84375 + at.dz};
    return kss_cyl(kRcyl, kY1 - kY0, H);
}

ks_shell *sphere()
{
    double C[3] = {kCentre[0], kCentre[1], kCentre[2]};
    int err = 0;
    return ks_sh_sph_wop(C, kRsph, 1e-6, &err);
}

// Signed distances (negative inside) to the solid cylinder and sphere.
double cylinder_distance(const double *P, const Placement &at)
{
    const double radial = std::hypot(P[0] - (0.09375 + at.dx), P[2] - (0.84375 + at.dz)) - kRcyl;
    const double axial = std::fabs(P[1] - 0.5 * (kY0 + kY1)) - 0.5 * (kY1 - kY0);
    const double out = std::hypot(std::fmax(radial, 0.0), std::fmax(axial, 0.0));
    return std::fmin(std::fmax(radial, axial), 0.0) + out;
}

double sphere_distance(const double *P)
{
    return std::sqrt((P[0] - kCentre[0]) * (P[0] - kCentre[0]) + (P[1] - kCentre[1]) * (P[1] - kCentre[1]) +
                     (P[2] - kCentre[2]) * (P[2] - kCentre[2])) -
           kRsph;
}

// The result's signed distance composed from the operands': zero on its
// boundary, which is made of points on one operand's surface and outside
// (union, the operand kept) or inside (intersection, the operand cut away)
// the other.
double result_distance(const double *P, Op op, const Placement &at)
{
    const double c = cylinder_distance(P, at), s = sphere_distance(P);
    switch (op) {
    case Op::Union:
        return std::fmin(c, s);
    case Op::Intersection:
        return std::fmax(c, s);
    case Op::CylinderLessSphere:
        return std::fmax(c, -s);
    case Op::SphereLessCylinder:
        return std::fmax(s, -c);
    }
    return 0.0;
}

// The Euler characteristic of the union's and the intersection's mesh:
// each is one ball.
constexpr int kBallEuler = 2;

ks_shell *operate(Op op, ks_shell *cyl, ks_shell *sph, int *err)
{
    switch (op) {
    case Op::Union:
        return ks_sh_union(cyl, sph, kBoolTol, err);
    case Op::Intersection:
        return ks_sh_intsect(cyl, sph, kBoolTol, err);
    case Op::CylinderLessSphere:
        return ks_sh_diff(cyl, sph, kBoolTol, err);
    case Op::SphereLessCylinder:
        return ks_sh_diff(sph, cyl, kBoolTol, err);
    }
    return nullptr;
}

void free_shell(ks_shell **s)
{
    ks_ob *o = *s;
    if (o)
        ks_delete(&o);
    *s = nullptr;
}

// The boolean result and what it was made from (the operands are left
// empty by a successful run, and stay the caller's).
struct Result {
    ks_shell *cyl = nullptr, *sph = nullptr, *r = nullptr;
    int err = 0;
    Result(Op op, const Placement &at) : cyl(cylinder(at)), sph(sphere())
    {
        if (cyl && sph && kss_prepare(cyl) == 0 && kss_prepare(sph) == 0)
            r = operate(op, cyl, sph, &err);
    }
    ~Result()
    {
        free_shell(&r);
        free_shell(&cyl);
        free_shell(&sph);
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

double farthest_vertex(KS_TSS_MESH *m, Op op, const Placement &at)
{
    double worst = 0.0;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        worst = std::fmax(worst, std::fabs(result_distance(v->xyz, op, at)));
    return worst;
}

bool flipped_faces(ks_shell *s)
{
    ks_face *f = s->face0;
    bool any = false;
    do {
        any = any || f->flipnorm;
        f = f->next;
    } while (f && f != s->face0);
    return any;
}

struct Case {
    Op op;
    double ftol;
    Placement at;
};

std::string describe(const Case &c)
{
    return std::string(name_of(c.op)) + ", ftol " + std::to_string(c.ftol) + ", cylinder moved (" +
           std::to_string(c.at.dx) + ", " + std::to_string(c.at.dz) + ")";
}

double diagonal(ks_shell *s)
{
    const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(s));
    if (!b)
        return 0.0;
    return std::sqrt((b->max[0] - b->min[0]) * (b->max[0] - b->min[0]) +
                     (b->max[1] - b->min[1]) * (b->max[1] - b->min[1]) +
                     (b->max[2] - b->min[2]) * (b->max[2] - b->min[2]));
}

// How many meshes a case's result gave: shells meshed by ks_tss_shell with
// code 0, faces meshed one by one.
struct Tally {
    int shells = 0, faces = 0;
};

// Meshes the case's result with its ftol, face by face (ks_tss_face), shell
// by shell (ks_tss_sh_std_fit at the same ftol, then ks_tss_shell with the
// default setup), and holds every mesh answered as a success to proper
// polygons and vertices on the result's boundary; a ks_tss_shell mesh also
// to closedness and, over all shells, the Euler characteristic.
void expect_sound_meshes(const Case &c, Tally *tally)
{
    const std::string what = describe(c);
    Result res(c.op, c.at);
    ASSERT_NE(res.r, nullptr) << what << ": err " << res.err;
    ASSERT_EQ(res.err, 0) << what;
    int euler = 0;
    bool all = true;
    for (ks_shell *s : shells_of(res.r)) {
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, c.ftol);
        ks_face *f = s->face0;
        int i = 0;
        do {
            Mesh mesh;
            EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &mesh.m), 0) << what << ", face " << i;
            if (mesh.m) {
                ++tally->faces;
                EXPECT_EQ(polygon_faults(mesh.m), "") << what << ", face " << i;
                EXPECT_LE(farthest_vertex(mesh.m, c.op, c.at), c.ftol) << what << ", face " << i;
            }
            ++i;
            f = f->next;
        } while (f && f != s->face0);
        {
            Mesh mesh;
            const double d = diagonal(s);
            ASSERT_GT(d, 0.0) << what;
            EXPECT_EQ(ks_tss_sh_std_fit(s, su.s, 0.1, c.ftol / d, 0.2, 0, &mesh.m), 0) << what;
            if (mesh.m) {
                EXPECT_EQ(polygon_faults(mesh.m), "") << what << ", ks_tss_sh_std_fit";
                EXPECT_LE(farthest_vertex(mesh.m, c.op, c.at), c.ftol) << what << ", ks_tss_sh_std_fit";
            }
        }
        Mesh mesh;
        const int code = ks_tss_shell(s, su.s, &mesh.m);
        if (flipped_faces(s)) {
            // A difference turns the subtrahend's faces over: the shell
            // mesh refuses them, as documented, and hands out nothing.
            all = false;
            EXPECT_EQ(code, 1) << what;
            EXPECT_EQ(mesh.m, nullptr) << what;
            continue;
        }
        if (code != 0) {
            all = false;
            ADD_FAILURE() << what << ": ks_tss_shell answered " << code;
            continue;
        }
        ASSERT_NE(mesh.m, nullptr) << what;
        ++tally->shells;
        expect_closed_and_proper(mesh.m, what);
        euler += mesh.m->num_vert - mesh.m->num_edge / 2 + mesh.m->num_poly;
        EXPECT_LE(farthest_vertex(mesh.m, c.op, c.at), c.ftol) << what;
    }
    if (all && (c.op == Op::Union || c.op == Op::Intersection)) {
        EXPECT_EQ(euler, kBallEuler) << what;
    }
}

const Placement kAsFiled{0.0, 0.0};

// A mesh built by hand from polygons given as rings of vertex numbers;
// an edge is twinned with the one running back between the same two
// vertices when there is one.
struct HandMesh {
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(8, 8, 8);
    std::vector<ks_tss_vert *> verts;
    std::vector<std::vector<ks_tss_edge *>> polys;

    explicit HandMesh(int nvert)
    {
        for (int i = 0; i < nvert; ++i) {
            ks_tss_vert *v = ks_tss_fetch_vert(mesh);
            const double xyz[3] = {std::cos(i), std::sin(i), 0.1 * i};
            ks_tss_vert_set_xyz(v, xyz);
            ks_tss_mesh_add_vert(mesh, v);
            verts.push_back(v);
        }
    }
    ~HandMesh() { ks_tss_return_mesh(&mesh); }
    HandMesh(const HandMesh &) = delete;
    HandMesh &operator=(const HandMesh &) = delete;

    void poly(const std::vector<int> &ring)
    {
        ks_tss_poly *p = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, p);
        polys.emplace_back();
        for (size_t k = 0; k < ring.size(); ++k) {
            ks_tss_edge *e = ks_tss_fetch_edge(mesh);
            ks_tss_mesh_add_edge(mesh, e);
            ks_tss_poly_add_edge(p, e, nullptr);
            ks_tss_edge_set_vert(e, 0, verts[ring[k]]);
            ks_tss_edge_set_vert(e, 1, verts[ring[(k + 1) % ring.size()]]);
            for (auto &q : polys)
                for (ks_tss_edge *t : q)
                    if (!t->twin && t->vert[0] == e->vert[1] && t->vert[1] == e->vert[0])
                        ks_tss_edge_set_twin(e, t);
            polys.back().push_back(e);
        }
    }
};

std::vector<int> ring_of(int n)
{
    std::vector<int> r;
    for (int i = 0; i < n; ++i)
        r.push_back(i);
    return r;
}

} // namespace

// The filed case: the union meshed at ftol 2e-3.  Walking the seam round a
// closed curve where cylinder and sphere meet, the stitch went past the
// corner and merged it with a side vertex a few 1e-4 short of it.
TEST(ShellMeshPolygons, UnionOfCylinderThroughSphere)
{
    Tally tally;
    expect_sound_meshes({Op::Union, 2e-3, kAsFiled}, &tally);
    EXPECT_EQ(tally.shells, 1);
}

// The family round it: the four operations at a few face tolerances, and
// the union and the intersection with the cylinder moved by a little, then
// by a tenth of its radius, across its axis.
TEST(ShellMeshPolygons, CylinderThroughSphereNeighbours)
{
    std::vector<Case> cases;
    for (Op op : {Op::Union, Op::Intersection, Op::CylinderLessSphere, Op::SphereLessCylinder})
        for (double ftol : {2e-3, 1e-3, 3e-3, 5e-3})
            cases.push_back({op, ftol, kAsFiled});
    for (Placement at : {Placement{1e-4, 0.0}, Placement{0.0, -1e-4}, Placement{-3e-3, 2e-3}, Placement{5e-3, 0.0}})
        for (Op op : {Op::Union, Op::Intersection})
            cases.push_back({op, 2e-3, at});
    for (const Case &c : cases) {
        Tally tally;
        expect_sound_meshes(c, &tally);
        EXPECT_GE(tally.faces, 3) << describe(c);
        if (c.op == Op::Union || c.op == Op::Intersection) {
            EXPECT_EQ(tally.shells, 1) << describe(c);
        }
    }
}

// Seeded random placements of the cylinder's axis about the sphere's centre
// (its distance d across the axis), by family: crossing anywhere, through
// the centre, touching the sphere from inside (d = R - r), resting on it
// from outside (d = R + r, a line of contact), each within a few
// tolerances either side, and apart.  The union and the intersection either
// report failure, or answer a result whose ks_tss_shell mesh (code 0, or a
// documented failure code) is closed, of proper polygons, its vertices on
// the result's boundary within ftol, and the result's shells' meshes count
// one ball where the solids overlap in a volume.
TEST(ShellMeshPolygons, RandomPlacementsAboutTheSphere)
{
    std::mt19937 rng(153);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pi = 3.14159265358979323846, ftol = 2e-3;
    // The axis sits at (0.09375, 0.84375) in (x, z) before it is moved; the
    // centre at (0.34375, 0.75).
    const double ax = 0.09375, az = 0.84375;
    struct Family {
        const char *name;
        double d;      // distance of the axis from the centre, before jitter
        double jitter; // largest change of d either way
        bool overlap;  // the solids share a volume whatever the jitter
    };
    const Family families[] = {{"crossing", 0.5 * kRsph, 0.4 * kRsph, true},
                               {"through the centre", 0.0, 1e-7, true},
                               {"touching inside", kRsph - kRcyl, 3 * kBoolTol, true},
                               {"resting outside", kRsph + kRcyl, 3 * kBoolTol, false},
                               {"apart", kRsph + 2 * kRcyl, 0.5 * kRcyl, false}};
    int answered = 0, overlapping_answered = 0, overlapping = 0;
    for (const Family &fam : families)
        for (int k = 0; k < 3; ++k) {
            const double d = std::fmax(0.0, fam.d + fam.jitter * (2.0 * unit(rng) - 1.0));
            const double a = 2.0 * pi * unit(rng);
            const Placement at{kCentre[0] + d * std::cos(a) - ax, kCentre[2] + d * std::sin(a) - az};
            for (Op op : {Op::Union, Op::Intersection}) {
                const std::string what = std::string(fam.name) + ", " + name_of(op) + ", d " + std::to_string(d) +
                                         ", angle " + std::to_string(a);
                overlapping += fam.overlap;
                Result res(op, at);
                ASSERT_TRUE(res.cyl && res.sph) << what;
                if (!res.r)
                    continue; // reported (err) or no result to make (apart)
                ASSERT_EQ(res.err, 0) << what;
                ++answered;
                overlapping_answered += fam.overlap;
                int euler = 0;
                bool all = true;
                for (ks_shell *sh : shells_of(res.r)) {
                    OwnedSetup su;
                    ks_tss_setup_subd_crit_ftol(su.s, ftol);
                    Mesh mesh;
                    const int code = ks_tss_shell(sh, su.s, &mesh.m);
                    if (code != 0) {
                        // a failure reported: nothing may come with it
                        // but the documented unstitched mesh
                        all = false;
                        EXPECT_TRUE(code == 8 ? mesh.m != nullptr : mesh.m == nullptr) << what << ": code " << code;
                        continue;
                    }
                    ASSERT_NE(mesh.m, nullptr) << what;
                    expect_closed_and_proper(mesh.m, what);
                    EXPECT_LE(farthest_vertex(mesh.m, op, at), ftol) << what;
                    euler += mesh.m->num_vert - mesh.m->num_edge / 2 + mesh.m->num_poly;
                }
                if (all && fam.overlap) {
                    EXPECT_EQ(euler, kBallEuler) << what;
                }
            }
        }
    // The families that overlap in a volume are the booleans' everyday work:
    // most of them answer.
    EXPECT_GE(2 * overlapping_answered, overlapping);
    EXPECT_GT(answered, 0);
}

// Polygons of the closed cylinder's mesh turned against its outward normal
// (Newell's vector against the normal of the face that holds all the
// polygon's vertices: an end disc, or the side, radial at the middle of
// the arc of angles its vertices span; of a polygon of rim points, which
// both hold, the face whose normal is nearer its own), with those of no
// area.  A side polygon whose vertices span half a turn or more (a chord
// through the axis on the coarsest grids) has no outward side of its own
// and is not judged.
int cylinder_inward(KS_TSS_MESH *m)
{
    const double ax = 0.09375, az = 0.84375, on = 1e-9, pi = 3.14159265358979323846;
    int inward = 0;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        double N[3] = {0, 0, 0};
        bool side = true, low = true, high = true;
        std::vector<double> angle;
        const ks_tss_edge *e = p->edge;
        const double *O = e->vert[0]->xyz;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]}, b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            N[0] += a[1] * b[2] - a[2] * b[1];
            N[1] += a[2] * b[0] - a[0] * b[2];
            N[2] += a[0] * b[1] - a[1] * b[0];
            side = side && std::fabs(std::hypot(A[0] - ax, A[2] - az) - kRcyl) <= on;
            low = low && std::fabs(A[1] - kY0) <= on;
            high = high && std::fabs(A[1] - kY1) <= on;
            angle.push_back(std::atan2(A[2] - az, A[0] - ax));
        }
        const double len = std::hypot(N[0], N[1], N[2]);
        if (!(len > 0.0)) {
            ++inward;
            continue;
        }
        double best = -1.0, dot = 0.0;
        bool judged = false;
        if (side) {
            // The arc the angles span: the circle less its widest gap.
            std::sort(angle.begin(), angle.end());
            double gap = angle.front() + 2.0 * pi - angle.back(), from = angle.front();
            for (size_t k = 1; k < angle.size(); ++k)
                if (angle[k] - angle[k - 1] > gap) {
                    gap = angle[k] - angle[k - 1];
                    from = angle[k];
                }
            const double arc = 2.0 * pi - gap, mid = from + 0.5 * arc;
            if (arc < pi - 1e-9) {
                const double radial[2] = {std::cos(mid), std::sin(mid)};
                best = std::fabs(N[0] * radial[0] + N[2] * radial[1]) / len;
                dot = N[0] * radial[0] + N[2] * radial[1];
                judged = true;
            }
        }
        if ((low || high) && std::fabs(N[1]) / len > best) {
            dot = low ? -N[1] : N[1];
            judged = true;
        }
        if (judged && !(dot > 0.0))
            ++inward;
    }
    return inward;
}

// A face tessellation on a coarse grid: the closed cylinder (one lateral
// face closed round its axis, its seam twinned to itself, two discs each
// bounded by one closed circle edge) meshed with two isos a direction --
// the domain's ends -- in triangles and in polygons, with the border edges
// as curves or not, and with three isos for comparison.  Each face's mesh
// and the shell's are held polygon by polygon, every vertex to the
// cylinder, and the shell's mesh to closedness and the Euler
// characteristic of a ball, every polygon facing outwards.  (No iso
// crossed the circles and no cell stopped short of the period: the discs
// came out as one edge from a vertex to itself, the lateral face as
// triangles over two vertices.)  On some of these grids the stitch puts
// the discs' vertices into side edges that span a third or half of the
// circle, a radius's depth away, and triangles come out turned inwards:
// the shell mesh is then refused (code 9, nothing delivered), never
// answered as a success.
TEST(ShellMeshPolygons, ClosedCylinderOnCoarseGrids)
{
    struct Grid {
        const char *what;
        int isos, output_type;
        bool edges_as_curves;
        bool may_turn; // the stitch may turn triangles inwards (code 9)
    };
    const Grid grids[] = {
        {"two isos, triangles", 2, 0, false, false},
        {"two isos, polygons", 2, 1, false, false},
        {"two isos, edges as curves, triangles", 2, 0, true, true},
        {"two isos, edges as curves, polygons", 2, 1, true, true},
        {"three isos, triangles", 3, 0, false, true},
        {"three isos, polygons", 3, 1, false, true},
    };
    const auto on_cylinder = [](KS_TSS_MESH *m) {
        double worst = 0.0;
        ks_tss_vert *v = m->vert;
        for (int i = 0; i < m->num_vert; ++i, v = v->next)
            worst = std::fmax(worst, std::fabs(cylinder_distance(v->xyz, kAsFiled)));
        return worst;
    };
    for (const Grid &g : grids) {
        ks_shell *cyl = cylinder(kAsFiled);
        ASSERT_NE(cyl, nullptr);
        ASSERT_EQ(kss_prepare(cyl), 0);
        OwnedSetup su;
        ks_tss_setup_ini_mesh_isoparam(su.s, 2, g.isos, 0.0, 2, g.isos, 0.0);
        ks_tss_setup_output_type(su.s, g.output_type);
        if (g.edges_as_curves)
            ks_tss_setup_subd_crit_fsrf_edge_as_crv(su.s, 2, 4, 0.0, 1, 0.01, 0, 0.0);
        ks_face *f = cyl->face0;
        int i = 0;
        do {
            Mesh mesh;
            EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &mesh.m), 0) << g.what << ", face " << i;
            if (mesh.m) {
                EXPECT_EQ(polygon_faults(mesh.m), "") << g.what << ", face " << i;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(mesh.m)), 0) << g.what << ", face " << i;
                EXPECT_LE(on_cylinder(mesh.m), 1e-9) << g.what << ", face " << i;
            }
            if (f->srf->formu) {
                // The lateral surface alone: its domain rectangle, closed
                // round the axis.
                Mesh bare;
                EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f->srf), su.s, &bare.m), 0) << g.what;
                if (bare.m) {
                    EXPECT_EQ(polygon_faults(bare.m), "") << g.what << ", the lateral surface";
                    EXPECT_LE(on_cylinder(bare.m), 1e-9) << g.what << ", the lateral surface";
                }
            }
            ++i;
            f = f->next;
        } while (f && f != cyl->face0);
        EXPECT_EQ(i, 3);
        Mesh mesh;
        const int code = ks_tss_shell(cyl, su.s, &mesh.m);
        if (g.may_turn && code == 9) {
            EXPECT_EQ(mesh.m, nullptr) << g.what;
        } else {
            EXPECT_EQ(code, 0) << g.what;
        }
        if (mesh.m) {
            expect_closed_and_proper(mesh.m, g.what);
            EXPECT_EQ(mesh.m->num_vert - mesh.m->num_edge / 2 + mesh.m->num_poly, kBallEuler) << g.what;
            EXPECT_LE(on_cylinder(mesh.m), 1e-9) << g.what;
            EXPECT_EQ(cylinder_inward(mesh.m), 0) << g.what;
        }
        free_shell(&cyl);
    }
}

// Half of the circle of radius r about (cx, cy): the upper half from
// (cx + r, cy) counter-clockwise to (cx - r, cy), or the lower half on back
// to (cx + r, cy); at z = 0 in 3-D, or in a parameter plane as (x, y) or
// swapped (y, x); reversed: over [-1, 0], running the other way.
ks_curve *half_circle(double cx, double cy, double r, bool upper, int dim, bool swap, bool reversed)
{
    const double w = std::sqrt(0.5);
    const double q[5][3] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {-1, 1, 0}, {-1, 0, 1}};
    double P[20], kn[6] = {0, 0, 0.5, 0.5, 1, 1};
    int n = 0, st = 0;
    for (int k = 0; k < 5; ++k) {
        const double *c = q[reversed ? 4 - k : k];
        const double x = cx + r * (upper ? c[0] : -c[0]), y = cy + r * (upper ? c[1] : -c[1]);
        P[n++] = swap ? y : x;
        P[n++] = swap ? x : y;
        if (dim == 3)
            P[n++] = 0.0;
        P[n++] = c[2] != 0 ? 1.0 : w;
    }
    if (reversed)
        for (double &k : kn)
            k -= 1.0;
    return kss_curve(ks_bs_array(2, 3, kn, 0, P, dim, 1, &st));
}

// A closed shell of two faces on the plane z = 0 glued along a circle of
// radius r about (cx, cy) made of two half-circle edges: the upper face on
// (u, v, 0), the lower one on (v, u, 0), each surface the square [-1, 1]^2,
// far larger than the circle.
ks_shell *lens(double cx, double cy, double r)
{
    const double P00[3] = {-1, -1, 0}, P10[3] = {1, -1, 0}, P01[3] = {-1, 1, 0}, P11[3] = {1, 1, 0};
    ks_surface *up = kss_bilinear(P00, P10, P01, P11, -1, 1, -1, 1);
    ks_surface *down = kss_bilinear(P00, P01, P10, P11, -1, 1, -1, 1);
    ks_tedge *a1 = ks_bld_te(nullptr, nullptr, nullptr, half_circle(cx, cy, r, true, 3, false, false), 0.0, 0, -1, 0,
                             half_circle(cx, cy, r, true, 2, false, false), 0.0, nullptr);
    ks_tedge *a2 = ks_bld_te(a1, nullptr, nullptr, half_circle(cx, cy, r, false, 3, false, false), 0.0, 0, -1, 0,
                             half_circle(cx, cy, r, false, 2, false, false), 0.0, nullptr);
    ks_face *top = ks_bld_face(nullptr, nullptr, nullptr, up, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, a1));
    ks_tedge *b1 = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 0,
                             half_circle(cx, cy, r, true, 2, true, true), 0.0, a1);
    ks_bld_te(b1, nullptr, nullptr, nullptr, 0.0, 1, -1, 0, half_circle(cx, cy, r, false, 2, true, true), 0.0, a2);
    ks_bld_face(top, nullptr, nullptr, down, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, b1));
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, top);
}

// Faces bounded by a loop of two edges lying inside one cell of the grid
// (five isos a direction over [-1, 1]: the circle of radius 0.1 about
// (0.3, 0.3) lies in [0, 0.5]^2), their edges twinned with the other
// face's, with no criterion on and with a face tolerance: each face's mesh
// and the shell's hold proper polygons, on the circle's disc, and the
// shell's is closed.  (Each face came out as one polygon of two edges.)
TEST(ShellMeshPolygons, LoopOfTwoEdgesInsideOneCell)
{
    for (double ftol : {0.0, 0.05, 1e-3})
        for (int output_type : {0, 1}) {
            const std::string what = "ftol " + std::to_string(ftol) + ", output " + std::to_string(output_type);
            ks_shell *sh = lens(0.3, 0.3, 0.1);
            ASSERT_NE(sh, nullptr);
            ASSERT_EQ(kss_prepare(sh), 0) << what;
            OwnedSetup su;
            ks_tss_setup_output_type(su.s, output_type);
            if (ftol > 0.0)
                ks_tss_setup_subd_crit_ftol(su.s, ftol);
            const auto off_disc = [](KS_TSS_MESH *m) {
                double worst = 0.0;
                ks_tss_vert *v = m->vert;
                for (int i = 0; i < m->num_vert; ++i, v = v->next)
                    worst = std::fmax(worst, std::fmax(std::fabs(v->xyz[2]),
                                                       std::hypot(v->xyz[0] - 0.3, v->xyz[1] - 0.3) - 0.1));
                return worst;
            };
            ks_face *f = sh->face0;
            for (int i = 0; i < 2; ++i, f = f->next) {
                Mesh mesh;
                EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &mesh.m), 0) << what << ", face " << i;
                if (mesh.m) {
                    EXPECT_EQ(polygon_faults(mesh.m), "") << what << ", face " << i;
                    EXPECT_GE(mesh.m->num_vert, 3) << what << ", face " << i;
                    EXPECT_LE(off_disc(mesh.m), 1e-9) << what << ", face " << i;
                }
            }
            Mesh mesh;
            EXPECT_EQ(ks_tss_shell(sh, su.s, &mesh.m), 0) << what;
            if (mesh.m) {
                expect_closed_and_proper(mesh.m, what);
                EXPECT_EQ(mesh.m->num_vert - mesh.m->num_edge / 2 + mesh.m->num_poly, kBallEuler) << what;
                EXPECT_LE(off_disc(mesh.m), 1e-9) << what;
            }
            free_shell(&sh);
        }
}

// The check before a success: proper polygons pass, closed or open, small
// or large; a polygon with fewer than three edges, an edge from a vertex
// to itself, a vertex passed twice (among few edges or many), edges that
// do not join, or a twin that does not run back, is refused.
TEST(ShellMeshPolygons, CheckBeforeSuccessRefusesImproperPolygons)
{
    {
        HandMesh tetra(4);
        tetra.poly({0, 2, 1});
        tetra.poly({0, 1, 3});
        tetra.poly({1, 2, 3});
        tetra.poly({2, 0, 3});
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(tetra.mesh)), 0);
        EXPECT_EQ(ks_tss_mesh_check_polygons(tetra.mesh), 0) << "closed tetrahedron";
    }
    {
        HandMesh open(4);
        open.poly({0, 1, 2, 3});
        EXPECT_EQ(ks_tss_mesh_check_polygons(open.mesh), 0) << "one open quadrangle";
    }
    {
        HandMesh large(40);
        large.poly(ring_of(40));
        large.poly({0, 39, 38});
        EXPECT_EQ(ks_tss_mesh_check_polygons(large.mesh), 0) << "a 40-gon and a triangle";
    }
    struct Improper {
        const char *what;
        int nvert;
        std::vector<std::vector<int>> polys;
    };
    std::vector<int> twice40 = ring_of(40);
    twice40[25] = 7;
    const Improper improper[] = {
        {"an edge from a vertex to itself", 2, {{0, 0, 1}}},
        {"a vertex passed twice", 3, {{0, 1, 0, 2}}},
        {"two edges", 2, {{0, 1}}},
        {"a vertex passed twice among 40", 40, {twice40}},
        {"the stitch's leftover: a triangle over two vertices in a closed mesh", 4,
         {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {3, 3, 1}}},
    };
    for (const Improper &c : improper) {
        HandMesh m(c.nvert);
        for (const auto &p : c.polys)
            m.poly(p);
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), 1) << c.what;
    }
    {
        HandMesh broken(4);
        broken.poly({0, 1, 2, 3});
        // The second edge now starts elsewhere than the first one ends.
        ks_tss_edge_set_vert(broken.polys[0][1], 0, broken.verts[3]);
        EXPECT_EQ(ks_tss_mesh_check_polygons(broken.mesh), 1) << "edges that do not join";
    }
    {
        HandMesh wrong(4);
        wrong.poly({0, 1, 2});
        wrong.poly({2, 1, 3});
        ASSERT_NE(wrong.polys[0][1]->twin, nullptr);
        EXPECT_EQ(ks_tss_mesh_check_polygons(wrong.mesh), 0);
        // A twin pointer to an edge between other vertices.
        wrong.polys[0][1]->twin = wrong.polys[1][1];
        EXPECT_EQ(ks_tss_mesh_check_polygons(wrong.mesh), 1) << "a twin that does not run back";
    }
    EXPECT_EQ(ks_tss_mesh_check_polygons(nullptr), 1);
}

// Polygons of many edges are checked in a scratch array, grown from the
// 20-gon's to the 40-gon's: a refused allocation, the first or the
// growth, is reported (-1), and the check gives back what it took.
TEST(ShellMeshPolygons, CheckOfLargePolygonsUnderRefusedAllocations)
{
    HandMesh large(40);
    large.poly(ring_of(20));
    large.poly(ring_of(40));
    for (long k = 0; k < 2; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        EXPECT_EQ(ks_tss_mesh_check_polygons(large.mesh), -1) << "allocation " << k << " refused";
        EXPECT_EQ(mem.refusals(), 1);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
    KsCountingMemory mem;
    EXPECT_EQ(ks_tss_mesh_check_polygons(large.mesh), 0);
    EXPECT_EQ(mem.allocations(), 2);
    EXPECT_EQ(mem.allocations(), mem.frees());
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

namespace {

// A mesh of polygons over a surface, built by hand: each vertex given by
// its surface parameters (the records of every edge end name the object
// `on` and carry them) and placed at the surface's point there, or at a
// point given outright (the records still carry the parameters).
struct SurfaceMesh {
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(8, 8, 8);
    ks_ob *on;
    std::vector<ks_tss_vert *> verts;
    std::vector<std::vector<double>> uv;

    explicit SurfaceMesh(ks_ob *object) : on(object) {}
    ~SurfaceMesh() { ks_tss_return_mesh(&mesh); }
    SurfaceMesh(const SurfaceMesh &) = delete;
    SurfaceMesh &operator=(const SurfaceMesh &) = delete;

    void vert(double u, double v, const double *at = nullptr)
    {
        double P[3];
        if (at) {
            P[0] = at[0];
            P[1] = at[1];
            P[2] = at[2];
        } else {
            ks_surface *srf = nullptr;
            ks_face *face = nullptr;
            ks_tss_get_srf_face(on, &face, &srf);
            EXPECT_GE(ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(srf), P), 0);
        }
        ks_tss_vert *w = ks_tss_fetch_vert(mesh);
        ks_tss_vert_set_xyz(w, P);
        ks_tss_mesh_add_vert(mesh, w);
        verts.push_back(w);
        uv.push_back({u, v});
    }
    void poly(const std::vector<int> &ring)
    {
        ks_tss_poly *p = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, p);
        for (size_t k = 0; k < ring.size(); ++k) {
            const int a = ring[k], b = ring[(k + 1) % ring.size()];
            ks_tss_edge *e = ks_tss_fetch_edge(mesh);
            ks_tss_mesh_add_edge(mesh, e);
            ks_tss_poly_add_edge(p, e, nullptr);
            ks_tss_edge_set_vert(e, 0, verts[a]);
            ks_tss_edge_set_vert(e, 1, verts[b]);
            e->end[0] = {on, uv[a][0], uv[a][1], 0.0, 0.0};
            e->end[1] = {on, uv[b][0], uv[b][1], 0.0, 0.0};
        }
    }
};

// The plane z = 0 over [0, 1]^2 (Su x Sv along +z).
ks_surface *unit_plane()
{
    const double P00[3] = {0, 0, 0}, P10[3] = {1, 0, 0}, P01[3] = {0, 1, 0}, P11[3] = {1, 1, 0};
    return kss_bilinear(P00, P10, P01, P11, 0, 1, 0, 1);
}

} // namespace

// The shape half of the check: a polygon of no area (three distinct points
// of one line, or 20 of them) is refused, with or without a surface named;
// on a surface, a triangle turning the way the surface does passes and the
// same triangle the other way round is refused; on a face whose normals
// are flipped, the other way round is the right one.  A polygon whose
// records all lie on a sphere's pole (where the surface has no normal) is
// not judged, while its twin off the pole is.
TEST(ShellMeshPolygons, CheckBeforeSuccessRefusesPolygonsOfNoAreaOrTurnedOver)
{
    {
        SurfaceMesh line(nullptr);
        const double A[3] = {0, 0, 0}, B[3] = {0.25, 0.5, 1.0}, C[3] = {1, 2, 4};
        line.vert(0, 0, A);
        line.vert(0, 0, B);
        line.vert(0, 0, C);
        line.poly({0, 1, 2});
        EXPECT_EQ(ks_tss_mesh_check_polygons(line.mesh), 1) << "three points of a line";
    }
    {
        SurfaceMesh line(nullptr);
        std::vector<int> ring;
        for (int i = 0; i < 20; ++i) {
            // On the line through (1000, -2000, 3000) along (1, 1, 1): the
            // rounding of far coordinates, not the line, gives any area.
            const double t = 0.001 * i * i, P[3] = {1000 + t, -2000 + t, 3000 + t};
            line.vert(0, 0, P);
            ring.push_back(i);
        }
        line.poly(ring);
        EXPECT_EQ(ks_tss_mesh_check_polygons(line.mesh), 1) << "twenty points of a line far out";
    }
    ks_surface *plane = unit_plane();
    ASSERT_NE(plane, nullptr);
    {
        SurfaceMesh m(reinterpret_cast<ks_ob *>(plane));
        m.vert(0.1, 0.1);
        m.vert(0.9, 0.2);
        m.vert(0.4, 0.8);
        m.poly({0, 1, 2});
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), 0) << "counter-clockwise on the plane";
    }
    {
        SurfaceMesh m(reinterpret_cast<ks_ob *>(plane));
        m.vert(0.1, 0.1);
        m.vert(0.9, 0.2);
        m.vert(0.4, 0.8);
        m.poly({0, 2, 1});
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), 1) << "clockwise on the plane";
    }
    {
        // A thin triangle is not one of no area: height 1e-6 of its base.
        SurfaceMesh m(reinterpret_cast<ks_ob *>(plane));
        m.vert(0.1, 0.5);
        m.vert(0.9, 0.5);
        m.vert(0.5, 0.5 + 8e-7);
        m.poly({0, 1, 2});
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), 0) << "a thin sound triangle";
    }
    // The same plane as a face with flipped normals (the face owns it).
    ks_face *flipped = ks_bld_face(nullptr, nullptr, nullptr, plane, 1, 0, nullptr);
    ASSERT_NE(flipped, nullptr);
    for (bool ccw : {true, false}) {
        SurfaceMesh m(reinterpret_cast<ks_ob *>(flipped));
        m.vert(0.1, 0.1);
        m.vert(0.9, 0.2);
        m.vert(0.4, 0.8);
        m.poly(ccw ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2, 1});
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), ccw ? 1 : 0) << "on a flipped face, ccw " << ccw;
    }
    ks_ob *f = reinterpret_cast<ks_ob *>(flipped);
    ks_delete(&f);
    // The sphere of revolution about z, its poles at v = 0 and v = 1.
    SurfacePtr sphere = anasrf::sphere();
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->polev, 3);
    for (bool on_pole : {true, false}) {
        SurfaceMesh m(reinterpret_cast<ks_ob *>(sphere.get()));
        // Positions of a triangle near the south pole, turned against
        // whatever normal the records' centre gives.
        const double A[3] = {0.1, 0, -0.995}, B[3] = {0, 0.1, -0.995}, C[3] = {-0.1, -0.1, -0.99};
        const double v = on_pole ? 0.0 : 0.05;
        double N[3], S[3], Su[3], Sv[3];
        ASSERT_GE(ks_eval2_1(0.5, 0.05, reinterpret_cast<ks_ob *>(sphere.get()), S, Su, Sv), 0);
        N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
        N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        // The ring A, B, C turns about +z; the surface's normal there
        // points along N, whose z sign decides the order that is wrong.
        const bool abc_wrong = N[2] < 0.0;
        m.vert(0.25, v, A);
        m.vert(0.5, v, B);
        m.vert(0.75, v, C);
        m.poly(abc_wrong ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2, 1});
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.mesh), on_pole ? 0 : 1) << "records on the pole " << on_pole;
    }
}

// Faces whose surfaces have singular points, meshed alone: the sphere of
// revolution (poles at both ends of v) and the cone with its apex; and a
// square face with flipped normals.  Each answers code 0 (the check passes)
// and every polygon turns the way its face does: on the sphere and the
// cone as the surface's normal does (along or against the direction from
// the centre, or from the axis), on a flipped face of the unit cube
// against the plain face's.
TEST(ShellMeshPolygons, FacesOnSingularPointsAndFlippedFacesFaceTheirSide)
{
    // The surface's normal at (0.3, 0.4) against the direction from the
    // centre (sphere) or from the axis (cone: z left out).
    const auto sign_of_normal = [](ks_surface *s, bool axis) {
        double P[3], Su[3], Sv[3];
        EXPECT_GE(ks_eval2_1(0.3, 0.4, reinterpret_cast<ks_ob *>(s), P, Su, Sv), 0);
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
        return N[0] * P[0] + N[1] * P[1] + (axis ? 0.0 : N[2] * P[2]) > 0.0 ? 1 : -1;
    };
    // Against the direction from the centre (sphere) or from the axis
    // (cone: z left out), each polygon's Newell vector by the vertices' mean.
    const auto against = [](KS_TSS_MESH *m, bool axis) {
        int plus = 0, minus = 0;
        const ks_tss_poly *p = m->poly;
        for (int i = 0; i < m->num_poly; ++i, p = p->next) {
            double N[3] = {0, 0, 0}, C[3] = {0, 0, 0};
            const ks_tss_edge *e = p->edge;
            const double *O = e->vert[0]->xyz;
            for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
                const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
                const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]};
                const double b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
                N[0] += a[1] * b[2] - a[2] * b[1];
                N[1] += a[2] * b[0] - a[0] * b[2];
                N[2] += a[0] * b[1] - a[1] * b[0];
                for (int c = 0; c < 3; ++c)
                    C[c] += A[c] / p->num_edge;
            }
            const double d = N[0] * C[0] + N[1] * C[1] + (axis ? 0.0 : N[2] * C[2]);
            (d > 0.0 ? plus : minus) += 1;
        }
        return std::vector<int>{plus, minus};
    };
    SurfacePtr sphere = anasrf::sphere(), cone = anasrf::cone(0.0, 1.0);
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(cone, nullptr);
    // The apex is the cone's v-min side, flagged as the sphere's poles are
    // (without the flag the mesher keeps one vertex per cell there, and
    // the triangles over two of them have no area: refused, code 4).
    cone->polev = 1;
    for (int which = 0; which < 2; ++which) {
        ks_surface *s = which == 0 ? sphere.get() : cone.get();
        const char *what = which == 0 ? "sphere with poles" : "cone with its apex";
        const int side = sign_of_normal(s, which == 1);
        for (int output_type : {0, 1}) {
            OwnedSetup su;
            ks_tss_setup_subd_crit_ftol(su.s, 1e-3);
            ks_tss_setup_output_type(su.s, output_type);
            Mesh mesh;
            ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(s), su.s, &mesh.m), 0) << what << ", " << output_type;
            const std::vector<int> pm = against(mesh.m, which == 1);
            EXPECT_EQ(side > 0 ? pm[1] : pm[0], 0) << what << ", output " << output_type;
            EXPECT_GT(side > 0 ? pm[0] : pm[1], 0) << what;
        }
    }
    // Each face of the unit cube with its normals flipped: its polygons are
    // the plain face's turned round.
    const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    ks_shell *box = kss_box(I);
    ASSERT_NE(box, nullptr);
    ks_face *f = box->face0;
    for (int k = 0; k < 6; ++k, f = f->next) {
        const int keep = f->flipnorm;
        f->flipnorm = 1 - keep;
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, 1e-3);
        Mesh mesh, plain;
        f->flipnorm = keep;
        ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &plain.m), 0) << "face " << k;
        f->flipnorm = 1 - keep;
        ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &mesh.m), 0) << "face " << k << " flipped";
        f->flipnorm = keep;
        // The flipped face's polygons are the plain face's turned round:
        // their vector areas, summed, are opposite.
        double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
        for (int pass = 0; pass < 2; ++pass) {
            KS_TSS_MESH *m = pass == 0 ? plain.m : mesh.m;
            double *T = pass == 0 ? A : B;
            const ks_tss_poly *p = m->poly;
            for (int i = 0; i < m->num_poly; ++i, p = p->next) {
                const ks_tss_edge *e = p->edge;
                for (int j = 0; j < p->num_edge; ++j, e = e->pnext) {
                    const double *a = e->vert[0]->xyz, *b = e->vert[1]->xyz;
                    T[0] += 0.5 * (a[1] * b[2] - a[2] * b[1]);
                    T[1] += 0.5 * (a[2] * b[0] - a[0] * b[2]);
                    T[2] += 0.5 * (a[0] * b[1] - a[1] * b[0]);
                }
            }
        }
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(A[c], -B[c], 1e-12) << "face " << k;
        EXPECT_NEAR(std::hypot(A[0], A[1], A[2]), 1.0, 1e-12) << "face " << k << ": the unit square's area";
    }
    free_shell(&box);
}
