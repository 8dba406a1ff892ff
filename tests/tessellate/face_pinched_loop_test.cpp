// A block with a round hole: the box [0, 2] x [0, 3] x [0, 1] minus the
// cylinder of radius 0.5 about the vertical line through (1, 1.5).  On the
// bottom and top faces the default grid line x = 0.5 just touches the hole
// at (0.5, 1.5): the cell on either side of it is bounded by a loop that
// passes twice through that point.  Such a cell must come out as two simple
// polygons; a polygon running twice through one vertex is no sound mesh
// (through the shell, the mesh of this genus-one solid must have Euler
// characteristic 0).  The meshes are checked against the solid's exact
// boundary, given implicitly.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "boolean/records/orientation_edits.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "curve/conics/circular_arcs.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/topology_records.h"
#include "simple_api/joins.h"
#include "simple_api/surface_constructors.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "topology/records/planar_faces.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;

constexpr double kFtol = 0.001;
constexpr double kPi = 3.14159265358979323846;

// Zero on the solid's boundary, negative inside: the larger of the box's
// signed distance and the negated distance from the (infinite) cylinder.
double hole_block_sd(const double *P)
{
    double box = -P[0];
    box = std::fmax(box, P[0] - 2.0);
    box = std::fmax(box, -P[1]);
    box = std::fmax(box, P[1] - 3.0);
    box = std::fmax(box, -P[2]);
    box = std::fmax(box, P[2] - 1.0);
    return std::fmax(box, 0.5 - std::hypot(P[0] - 1.0, P[1] - 1.5));
}

ks_shell *join_all(ks_ob **faces, int n)
{
    ks_shell *shell = nullptr;
    int code = Ks_join_face_sh(faces[1], faces[0], &shell);
    for (int i = 2; code == 0 && i < n; ++i)
        code = Ks_join_face_sh(faces[i], reinterpret_cast<ks_ob *>(shell), &shell);
    if (code == 0 && shell && shell->outer == -1)
        ks_sh_flipnrm(shell);
    if (code != 0 || !shell || shell->outer != 1)
        ks_delete(reinterpret_cast<ks_ob **>(&shell));
    return shell;
}

ks_shell *block_shell()
{
    const double P[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0},
                            {0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1}};
    const int corner[6][4] = {{0, 1, 2, 3}, {0, 1, 5, 4}, {1, 2, 6, 5},
                              {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
    ks_ob *faces[6] = {};
    bool ok = true;
    for (int i = 0; i < 6; ++i) {
        ks_surface *srf = nullptr;
        ok &= Ks_constr_srf_4pt(P[corner[i][0]], P[corner[i][1]], P[corner[i][2]], P[corner[i][3]], &srf) == 0;
        faces[i] = reinterpret_cast<ks_ob *>(srf);
    }
    ks_shell *s = ok ? join_all(faces, 6) : nullptr;
    for (ks_ob *&f : faces)
        ks_delete(&f);
    return s;
}

// The closed cylinder of radius 0.5 about (1, 1.5), z from -0.5 to 1.5; the
// discs' circles start where the lateral surface's seam does.
ks_shell *hole_cylinder_shell()
{
    const double N[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    ks_ob *faces[3] = {};
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        const double z = -0.5 + 2.0 * k;
        const double Z[3] = {1.0, 1.5, z}, Pref[3] = {2.0, 1.5, z};
        ks_curve *circle = ks_crv_carc_ang(Z, N, 0.5, Pref, 0.0, 2.0 * kPi, 3);
        ok &= circle != nullptr;
        if (circle && k == 0)
            ok &= Ks_constr_srf_tabcyl(reinterpret_cast<ks_ob *>(circle), N, 2.0, &faces[0]) == 0;
        faces[1 + k] = circle ? reinterpret_cast<ks_ob *>(ks_face_planar_crv(&circle, Z, N, X, Y)) : nullptr;
        ok &= faces[1 + k] != nullptr;
        ks_delete(reinterpret_cast<ks_ob **>(&circle));
    }
    ks_shell *s = ok ? join_all(faces, 3) : nullptr;
    for (ks_ob *&f : faces)
        ks_delete(&f);
    return s;
}

// The block with the hole, every face turned so that its surface's normal
// points outwards (the mesher takes its orientation from the surfaces).
struct HoleBlock {
    ks_shell *s = nullptr;
    HoleBlock()
    {
        ks_shell *box = block_shell(), *cyl = hole_cylinder_shell();
        int err = 0;
        if (box && cyl)
            s = ks_sh_diff(box, cyl, 1e-6, &err);
        ks_delete(reinterpret_cast<ks_ob **>(&box));
        ks_delete(reinterpret_cast<ks_ob **>(&cyl));
        if (s)
            ks_sh_no_flipnrm(s);
    }
    ~HoleBlock() { ks_delete(reinterpret_cast<ks_ob **>(&s)); }
};

struct DefaultSetup {
    ks_tss_setup *s = ks_tss_fetch_setup();
    DefaultSetup() { ks_tss_setup_subd_crit_ftol(s, kFtol); }
    ~DefaultSetup() { ks_tss_return_setup(&s); }
};

// Faults of the mesh's polygons: not a triangle (when triangles are asked
// for), or a polygon running twice through one vertex record or one point
// of parameter space.
std::string polygon_faults(KS_TSS_MESH *m, bool triangles = true)
{
    std::string why;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        if (triangles && p->num_edge != 3)
            why += "polygon " + std::to_string(i) + " has " + std::to_string(p->num_edge) + " edges; ";
        std::set<const ks_tss_vert *> seen;
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            if (!seen.insert(e->vert[0]).second)
                why += "polygon " + std::to_string(i) + " passes twice through a vertex; ";
            ks_tss_edge *f = e->pnext;
            for (int j = k + 1; j < p->num_edge; ++j, f = f->pnext)
                if (std::fabs(f->end[0].u - e->end[0].u) + std::fabs(f->end[0].v - e->end[0].v) < 1e-12)
                    why += "polygon " + std::to_string(i) + " passes twice through a (u, v); ";
        }
    }
    return why;
}

// The largest distance from the solid's boundary over the corners, side
// midpoints and centre of every triangle (each its own sample of the flat
// triangle against the exact planes and cylinder).
double worst_boundary_distance(KS_TSS_MESH *m)
{
    double worst = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        if (p->num_edge != 3)
            continue;
        const double *A = p->edge->vert[0]->xyz, *B = p->edge->pnext->vert[0]->xyz,
                     *C = p->edge->pprev->vert[0]->xyz;
        const double w[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0},
                                {0, 0.5, 0.5}, {0.5, 0, 0.5}, {1 / 3.0, 1 / 3.0, 1 / 3.0}};
        for (const auto &c : w) {
            double P[3];
            for (int k = 0; k < 3; ++k)
                P[k] = c[0] * A[k] + c[1] * B[k] + c[2] * C[k];
            worst = std::fmax(worst, std::fabs(hole_block_sd(P)));
        }
    }
    return worst;
}

// Sum of the triangles' areas, and of the signed volumes of the tetrahedra
// they span with the origin.
void area_and_volume(KS_TSS_MESH *m, double *area, double *volume)
{
    *area = *volume = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        if (p->num_edge != 3)
            continue;
        const double *A = p->edge->vert[0]->xyz, *B = p->edge->pnext->vert[0]->xyz,
                     *C = p->edge->pprev->vert[0]->xyz;
        const double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double v[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        *area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        *volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                    A[2] * (B[0] * C[1] - B[1] * C[0])) / 6.0;
    }
}

TEST(HoleBlockMesh, EveryFaceMeshedAloneGivesSimpleTrianglesOnTheSurface)
{
    HoleBlock block;
    ASSERT_NE(block.s, nullptr);
    double total = 0.0;
    int faces = 0, holed = 0;
    ks_face *f = block.s->face0;
    do {
        DefaultSetup setup;
        Mesh mesh;
        ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), setup.s, &mesh.m), 0) << "face " << faces;
        ASSERT_NE(mesh.m, nullptr);
        EXPECT_EQ(polygon_faults(mesh.m), "") << "face " << faces;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(mesh.m)), 0) << "face " << faces;
        EXPECT_LE(worst_boundary_distance(mesh.m), kFtol + 1e-9) << "face " << faces;
        double area = 0.0, volume = 0.0;
        area_and_volume(mesh.m, &area, &volume);
        total += area;
        ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(f));
        // The bottom and top faces: the rectangle less the disc of the hole.
        if (b && b->max[2] - b->min[2] < 1e-9 && b->max[0] - b->min[0] > 1.9 && b->max[1] - b->min[1] > 2.9) {
            ++holed;
            EXPECT_NEAR(area, 6.0 - kPi / 4.0, kPi * kFtol) << "face " << faces;
        }
        ++faces;
        f = f->next;
    } while (f != block.s->face0);
    EXPECT_EQ(holed, 2);
    // Six sides less two discs plus the hole's wall; the chords cut off at
    // most the hole's perimeter times the tolerance on each of the three.
    EXPECT_NEAR(total, 22.0 + kPi / 2.0, 3.0 * kPi * kFtol);
}

// Left as the subdivision made them, the polygons of the faces with the
// hole are no triangles, but none may touch itself either.
TEST(HoleBlockMesh, PolygonOutputHasNoSelfTouchingPolygon)
{
    HoleBlock block;
    ASSERT_NE(block.s, nullptr);
    int faces = 0;
    ks_face *f = block.s->face0;
    do {
        DefaultSetup setup;
        ks_tss_setup_output_type(setup.s, 1);
        Mesh mesh;
        ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), setup.s, &mesh.m), 0) << "face " << faces;
        ASSERT_NE(mesh.m, nullptr);
        EXPECT_EQ(polygon_faults(mesh.m, false), "") << "face " << faces;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(mesh.m)), 0) << "face " << faces;
        ++faces;
        f = f->next;
    } while (f != block.s->face0);
}

TEST(HoleBlockMesh, ShellMeshIsClosedOfGenusOneAndEnclosesTheVolume)
{
    HoleBlock block;
    ASSERT_NE(block.s, nullptr);
    DefaultSetup setup;
    Mesh mesh;
    ASSERT_EQ(ks_tss_shell(block.s, setup.s, &mesh.m), 0);
    ASSERT_NE(mesh.m, nullptr);
    EXPECT_EQ(polygon_faults(mesh.m), "");
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(mesh.m)), 0);
    int open = 0;
    ks_tss_edge *e = mesh.m->edge;
    for (int i = 0; i < mesh.m->num_edge; ++i, e = e->next)
        open += e->twin == nullptr;
    EXPECT_EQ(open, 0);
    // V - E + F of a closed surface with one handle.
    EXPECT_EQ(mesh.m->num_vert - mesh.m->num_edge / 2 + mesh.m->num_poly, 0);
    EXPECT_LE(worst_boundary_distance(mesh.m), kFtol + 1e-9);
    double area = 0.0, volume = 0.0;
    area_and_volume(mesh.m, &area, &volume);
    EXPECT_NEAR(area, 22.0 + kPi / 2.0, 3.0 * kPi * kFtol);
    EXPECT_NEAR(volume, 6.0 - kPi / 4.0, kFtol * area);
}

} // namespace
