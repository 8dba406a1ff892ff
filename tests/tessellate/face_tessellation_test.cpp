// Face tessellation: the driver, its conveniences, and what it promises of
// the meshes it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"
#include "topology_fixtures.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;

// A setup with no criterion switched on, polygons out, the given grid.
void bare(ks_tss_setup *s, int type, int nu, int nv, int output_type = 1)
{
    ks_tss_setup_output_type(s, output_type);
    ks_tss_setup_ini_mesh_isoparam(s, type, nu, 0.0, type, nv, 0.0);
}

// Checks the mesh's rings and links: every polygon's edges close into one
// loop, twins run between the same vertices the other way.  Answers the
// number of edges without a twin.
int mesh_fault_count(KS_TSS_MESH *m, std::string *why)
{
    // Faults go into why while the return value carries the open edges alone, so a caller checks
    // both: a mesh can have the expected border and still be badly linked.
    int open = 0;
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        // The next edge round the polygon has to start at the vertex where this one ends, or the
        // ring is broken.
        if (e->pnext->vert[0] != e->vert[1])
            *why += "edge does not lead on; ";
        if (!e->twin) {
            ++open;
            continue;
        }
        // Both halves of a shared edge stand in the mesh's edge list, so the link is tested from
        // either side: the twin has to point back here and run between the same two vertices in
        // reverse.
        if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            *why += "twin mismatch; ";
    }
    return open;
}

[[maybe_unused]] double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The exact torus about z, radii R and r: its distance from P.
double torus_distance(const double *P, double R, double r)
{
    // rho is the distance from the z axis, so (rho - R, z) is the offset from the circle at the
    // tube's centre. For P = (4.5, 0, 0), R = 3 and r = 1 that offset is 1.5 long, which puts P
    // 0.5 off the surface.
    const double rho = std::hypot(P[0], P[1]);
    return std::fabs(std::hypot(rho - R, P[2]) - r);
}

SurfacePtr closed_torus()
{
    SurfacePtr t = anasrf::torus(3.0, 1.0);
    // Both directions are flagged by hand on the fixture's surface; the test that uses it expects
    // no edge without a twin, so the mesh has to join up across both seams.
    t->formu = t->formv = 1;
    return t;
}

// Area of the mesh's polygons in space, each as a fan about its first
// vertex.
[[maybe_unused]] double mesh_area(KS_TSS_MESH *m)
{
    double area = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        // Triangles on the two edges that touch O have a zero side and add nothing, so the ring
        // needs no special first or last step.
        const double *O = p->edge->vert[0]->xyz;
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]}, b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            // The term is signed: counterclockwise polygons add and clockwise ones subtract. For
            // the unit square with O at the origin the two edges away from O give 0.5 each, 1 in
            // all.
            area += 0.5 * c[2]; // planar faces on z = 0 only
        }
    }
    return area;
}

} // namespace

TEST(FaceTessellation, SubdivisionLevelLimitIsForcedIntoTheCallersSetup)
{
    struct Case {
        int use, level, want;
    } cases[] = {{0, 5, 20}, {1, 7, 7}, {1, 25, 20}};
    // With the switch off the caller's 5 is ignored and 20 is written; with it on, 7 stays and 25
    // is cut to 20. The switch itself reads 1 afterwards in each case.
    for (const Case &c : cases) {
        ks_surface *srf = topotest::plane();
        OwnedSetup s;
        bare(s.s, 2, 2, 2);
        s.s->use_max_subd_level = c.use;
        s.s->max_subd_level = c.level;
        Mesh m;
        EXPECT_EQ(ks_tss_face(srf, s.s, &m.m), 0);
        EXPECT_EQ(s.s->use_max_subd_level, 1);
        EXPECT_EQ(s.s->max_subd_level, c.want) << c.use << " " << c.level;
        ks_ob *o = srf;
        ks_delete(&o);
    }
}

TEST(FaceTessellation, RefusedObjectsAndSetupsGiveNoMesh)
{
    // A surface that is one point: zero box diagonal.
    SurfacePtr dot = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
    OwnedSetup s;
    Mesh m;
    // A non-null dummy shows that the driver itself clears the output when it refuses; a pointer
    // that started out null would prove nothing.
    m.m = reinterpret_cast<KS_TSS_MESH *>(0x1);
    EXPECT_EQ(ks_tss_face(dot.get(), s.s, &m.m), 5);
    EXPECT_EQ(m.m, nullptr);
    SurfacePtr flat = srftest::unit_grid(1, 1);
    s.s->imesh_type = 0;
    EXPECT_EQ(ks_tss_face(flat.get(), s.s, &m.m), 1);
    EXPECT_EQ(m.m, nullptr);
    // The valid grid type goes back in, so that the next refusal is due to the object and not to
    // the setup.
    s.s->imesh_type = 1;
    // This is a line curve, neither a surface nor a face, and is refused with -1 rather than with
    // the codes 5 and 1 met above.
    ks_ob *point = reinterpret_cast<ks_ob *>(topotest::line({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(ks_tss_face(point, s.s, &m.m), -1);
    EXPECT_EQ(m.m, nullptr);
    ks_delete(&point);
    EXPECT_EQ(ks_tss_face(flat.get(), nullptr, &m.m), -1);
    EXPECT_EQ(ks_tss_face(flat.get(), s.s, nullptr), -1);
}

TEST(FaceTessellation, BarePlaneWithoutCriteriaIsOnePolygon)
{
    SurfacePtr srf = srftest::unit_grid(1, 1);
    OwnedSetup s;
    bare(s.s, 2, 2, 2);
    Mesh m;
    ASSERT_EQ(ks_tss_face(srf.get(), s.s, &m.m), 0);
    EXPECT_EQ(m.m->num_poly, 1);
    EXPECT_EQ(m.m->num_edge, 4);
    EXPECT_EQ(m.m->num_vert, 4);
    std::string why;
    // With a single polygon there is no neighbour, so all four edges lack a twin.
    EXPECT_EQ(mesh_fault_count(m.m, &why), 4);
    EXPECT_EQ(why, "");
}

TEST(FaceTessellation, NumTriSizesTheGridFromTheTarget)
{
    SurfacePtr srf = srftest::unit_grid(1, 1);
    Mesh m;
    ASSERT_EQ(ks_tss_num_tri(srf.get(), 50, 0, &m.m), 0);
    // 50 triangles are a 5 by 5 grid of cells cut in two: 6 * 6 = 36 vertices, and 3 * 50 = 150
    // edges, since a shared edge counts once for each triangle. The border has 4 * 5 = 20.
    EXPECT_EQ(m.m->num_poly, 50);
    EXPECT_EQ(m.m->num_vert, 36);
    EXPECT_EQ(m.m->num_edge, 150);
    ks_tss_poly *p = m.m->poly;
    for (int i = 0; i < m.m->num_poly; ++i, p = p->next)
        EXPECT_EQ(p->num_edge, 3);
    std::string why;
    EXPECT_EQ(mesh_fault_count(m.m, &why), 20); // the border
    EXPECT_EQ(why, "");
}

TEST(FaceTessellation, TorusWithinTheFaceTolerance)
{
    SurfacePtr t = closed_torus();
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 0);
    ks_tss_setup_subd_crit_ftol(s.s, 0.001);
    Mesh m;
    ASSERT_EQ(ks_tss_face(t.get(), s.s, &m.m), 0);
    std::string why;
    EXPECT_EQ(mesh_fault_count(m.m, &why), 0);
    EXPECT_EQ(why, "");
    const long V = m.m->num_vert, E = m.m->num_edge, F = m.m->num_poly;
    // Euler's formula for a torus is V - E' + F = 0. Every edge has a twin here, so E counts each
    // geometric edge twice, E' = E / 2, and doubling the formula keeps it in whole numbers.
    EXPECT_EQ(2 * V - E + 2 * F, 0) << V << " " << E << " " << F;
    double worst_vertex = 0.0;
    ks_tss_vert *v = m.m->vert;
    for (long i = 0; i < V; ++i, v = v->next)
        worst_vertex = std::fmax(worst_vertex, torus_distance(v->xyz, 3.0, 1.0));
    // Vertices have to lie on the torus up to rounding; the tolerance is spent inside the
    // triangles, which the samples below measure.
    EXPECT_LT(worst_vertex, 1e-12);
    double worst = 0.0;
    ks_tss_poly *p = m.m->poly;
    for (long i = 0; i < F; ++i, p = p->next) {
        // This must stop the test on failure, because the corners below are read by stepping along
        // pnext twice, which covers exactly a triangle.
        ASSERT_EQ(p->num_edge, 3);
        const double *A = p->edge->vert[0]->xyz, *B = p->edge->pnext->vert[0]->xyz,
                     *C = p->edge->pnext->pnext->vert[0]->xyz;
        // Ten barycentric samples: the corners' thirds and the centre.
        const double w[10][3] = {{1. / 3, 1. / 3, 1. / 3}, {2. / 3, 1. / 6, 1. / 6}, {1. / 6, 2. / 3, 1. / 6},
                                 {1. / 6, 1. / 6, 2. / 3}, {.5, .5, 0},           {0, .5, .5},
                                 {.5, 0, .5},             {.25, .25, .5},         {.25, .5, .25},
                                 {.5, .25, .25}};
        for (const auto &b : w) {
            const double X[3] = {b[0] * A[0] + b[1] * B[0] + b[2] * C[0], b[0] * A[1] + b[1] * B[1] + b[2] * C[1],
                                 b[0] * A[2] + b[1] * B[2] + b[2] * C[2]};
            worst = std::fmax(worst, torus_distance(X, 3.0, 1.0));
        }
    }
    // The figure comes from sample points, so it is a lower bound on the true deviation; it is
    // held to twice the requested tolerance, 0.002.
    EXPECT_LT(worst, 2 * 0.001);
    std::printf("torus: %ld triangles, largest sampled deviation %.6g\n", F, worst);
}

TEST(FaceTessellation, ConveniencesDeriveTheirSetups)
{
    SurfacePtr cyl = srftest::cylinder();
    Mesh a, b;
    // The cylinder's box diagonal is sqrt(2 * 2 * 2 + 1) = 3.
    ASSERT_EQ(ks_tss_ftol_chr_del3d_mined(cyl.get(), 0.003, 0.1, 0.6, 0, &a.m), 0);
    // Here the last two lengths are fractions of the box diagonal: 0.001 * 3 = 0.003 and 0.2 * 3 =
    // 0.6, the values passed directly above, while 0.1 is the same in both calls. Equal setups
    // have to give equal counts.
    ASSERT_EQ(ks_tss_std_fit(cyl.get(), 0.1, 0.001, 0.2, 0, &b.m), 0);
    EXPECT_EQ(a.m->num_poly, b.m->num_poly);
    EXPECT_EQ(a.m->num_vert, b.m->num_vert);
    double worst = 0.0;
    ks_tss_poly *p = a.m->poly;
    for (int i = 0; i < a.m->num_poly; ++i, p = p->next) {
        ASSERT_EQ(p->num_edge, 3);
        const double *A = p->edge->vert[0]->xyz, *B = p->edge->pnext->vert[0]->xyz,
                     *C = p->edge->pnext->pnext->vert[0]->xyz;
        // The cylinder has radius 1 about the z axis, so x and y of the centroid are enough: 1
        // minus their length is its depth below the surface.
        const double X[2] = {(A[0] + B[0] + C[0]) / 3, (A[1] + B[1] + C[1]) / 3};
        worst = std::fmax(worst, 1.0 - std::hypot(X[0], X[1]));
    }
    EXPECT_LT(worst, 2 * 0.003);
    Mesh c;
    ks_tss_ftol_chr_del3d_mined(cyl.get(), 0.003, 0.1, 0.6, 1, &c.m);
    ASSERT_NE(c.m, nullptr);
    // The same limits with 1 instead of 0 before the output pointer have to give fewer polygons
    // than the triangles counted in a.
    EXPECT_LT(c.m->num_poly, a.m->num_poly);
}

TEST(FaceTessellation, ConveniencesUnderRefusedAllocations)
{
    SurfacePtr plane = srftest::unit_grid(2, 1);
    SurfacePtr cyl = srftest::cylinder();
    {
        // First runs leave the boxes the surfaces cache.
        Mesh a, b;
        // Memory cached during the counted runs would still be live after the mesh is returned and
        // fail the zero check below. The inner scope ends a and b before counting starts.
        ks_tss_num_tri(plane.get(), 20, 0, &a.m);
        ks_tss_std_fit(cyl.get(), 0.1, 0.03, 0.3, 0, &b.m);
    }
    for (int which = 0; which < 3; ++which) {
        // Each pass moves the refused allocation one further along. The loop has no fixed bound:
        // it ends at the first k that the call never reaches, when nothing was refused and the run
        // has to succeed.
        for (long k = 0;; ++k) {
            KS_TSS_MESH *m = nullptr;
            KsCountingMemory mem;
            mem.fail_once(k);
            int r = 0;
            if (which == 0)
                r = ks_tss_num_tri(plane.get(), 20, 0, &m);
            else if (which == 1)
                r = ks_tss_std_fit(cyl.get(), 0.1, 0.03, 0.3, 0, &m);
            else
                r = ks_tss_ftol_chr_del3d_mined(cyl.get(), 0.1, 0.1, 0.9, 1, &m);
            const bool refused = mem.refusals() != 0;
            if (refused) {
                EXPECT_EQ(r, -1) << which << " " << k;
                EXPECT_EQ(m, nullptr) << which << " " << k;
            } else {
                EXPECT_EQ(r, 0);
            }
            // The mesh goes back before the live count is read, since a successful run still holds
            // it; after a refused run m is null.
            ks_tss_return_mesh(&m);
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            // Leaving only here puts the successful run through the leak check too.
            if (!refused)
                break;
        }
    }
}
