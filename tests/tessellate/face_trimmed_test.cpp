// Face tessellation of trimmed faces and of closed surfaces; borders that
// follow the edge curves; refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "curve/procedural/iso_curve.h"
#include "topology/records/topology_builders.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "tessellate/face/tss_edges_as_curves.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"
#include "topology_fixtures.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;

// Frees the hand-built face at the end of the scope, also when an ASSERT returns early. Copying it
// would free the face twice, so it is only brace-initialised in place.
struct OwnedFace {
    ks_face *f;
    ~OwnedFace() { topotest::free_hand_face(f); }
};

// A circle of radius r about (cu, cv) as a curve of four rational
// quadratic splines, one per quarter arc, over [0, 1] together, in dim 2 or
// 3 (z = 0), clockwise when cw.
ks_curve *circle(int dim, double r, double cu, double cv, bool cw)
{
    const anasrf::Circle c = anasrf::circle(4);
    ks_curve *crv = ks_bld_crv(dim);
    ks_spline *first = nullptr;
    for (int k = 0; k < 4; ++k) {
        std::vector<std::vector<double>> pts;
        // Neighbouring quarters share an end point: k = 1 takes points 2, 3 and 4, and k = 3 takes
        // 6, 7 and 8, so c has to hold nine.
        for (int i = 2 * k; i <= 2 * k + 2; ++i) {
            // Negating y mirrors the circle about v = cv, which reverses its direction but leaves
            // the same set of points. The centre is added without the weight, so these are plain
            // coordinates with the weight stored last.
            std::vector<double> p = {cu + r * c.x[i], cv + (cw ? -1.0 : 1.0) * r * c.y[i]};
            if (dim == 3)
                p.push_back(0.0);
            p.push_back(c.w[i]);
            pts.push_back(p);
        }
        // Each quarter has its own piece of the common range, its two end knots doubled: k = 1 has
        // 0.25, 0.25, 0.5, 0.5. The pieces must abut for the four to read as one curve over [0,
        // 1].
        ks_spline *bs = make_spline(dim, 2, {k / 4.0, k / 4.0, (k + 1) / 4.0, (k + 1) / 4.0}, pts, 1);
        if (!first) {
            first = bs;
            // A ring of one, so that the insertions below need no null case.
            bs->next = bs->prev = bs;
        } else {
            // Appends at the tail, just before first. first->prev still names the old tail in the
            // first and third assignments, so it must be overwritten last.
            bs->prev = first->prev;
            bs->next = first;
            first->prev->next = bs;
            first->prev = bs;
        }
    }
    crv->bs0 = crv->bs = first;
    crv->nbs = 4;
    return crv;
}

// The plane (u, v, 0) over [0, 4]^2 with the square as its outer loop and
// a hole of radius 1 about (2, 2).
ks_face *holed_square()
{
    ks_face *f = topotest::polygon_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, 0, 4, 0, 4);
    // The surface is (u, v, 0), so the same circle serves as parameter curve and as space curve.
    // It runs clockwise against the counter-clockwise square, which keeps the region on the left
    // of both loops.
    ks_tedge *te = topotest::tedge(circle(2, 1.0, 2, 2, true), circle(3, 1.0, 2, 2, true), 0, -1, 1e-6);
    ks_boundary *hole = ks_bld_bnd(nullptr, nullptr, nullptr, 1, te);
    ks_boundary *outer = f->ob;
    // The loop was built without a list or an owner, so it is linked in by hand. With just two
    // loops, next and prev of each are the other; a third loop could not be added this way without
    // dropping one.
    hole->owner = f;
    hole->next = outer;
    hole->prev = outer;
    outer->next = hole;
    outer->prev = hole;
    return f;
}

// Collects every fault instead of stopping at the first, and returns an empty string when each
// polygon's edges join end to end and each twin pair points at each other with swapped vertices.
// An edge without a twin is accepted, since a border has none.
std::string mesh_fault(KS_TSS_MESH *m)
{
    std::string why;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            if (e->pnext->vert[0] != e->vert[1])
                why += "open loop; ";
            if (e->twin && (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0]))
                why += "twin; ";
        }
    }
    return why;
}

// The mesh's area in space for polygons on z = 0, counter-clockwise
// positive.
double planar_area(KS_TSS_MESH *m)
{
    double a = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            // Shoelace term of one edge. The triangle (0,0), (4,0), (4,4) gives 0 + 8 + 0 = 8. A
            // polygon turned over counts negative, so a folded mesh shows up as a wrong sum.
            a += 0.5 * (A[0] * B[1] - B[0] * A[1]);
        }
    }
    return a;
}

} // namespace

TEST(TrimmedFaceTessellation, PlaneWithAHole)
{
    OwnedFace face{holed_square()};
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 0);
    ks_tss_setup_subd_crit_ftol(s.s, 1e-4);
    Mesh m;
    ASSERT_EQ(ks_tss_face(face.f, s.s, &m.m), 0);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0);
    EXPECT_EQ(mesh_fault(m.m), "");
    // Chords that sag by s cut off about two thirds of s times their length: 2/3 * 1e-4 * 2 pi is
    // about 4e-4, inside the 1e-3 allowed.
    EXPECT_NEAR(planar_area(m.m), 16.0 - M_PI, 1e-3);
    // Border vertices on the hole lie on its circle in space.
    int on_hole = 0;
    ks_tss_edge *e = m.m->edge;
    for (int i = 0; i < m.m->num_edge; ++i, e = e->next)
        if (!e->twin && std::hypot(e->vert[0]->xyz[0] - 2, e->vert[0]->xyz[1] - 2) < 1.5) {
            // The square's sides are at least 2 from the centre, so a border vertex nearer than
            // 1.5 can only belong to the hole, even if it misses the circle.
            ++on_hole;
            EXPECT_NEAR(std::hypot(e->vert[0]->xyz[0] - 2, e->vert[0]->xyz[1] - 2), 1.0, 1e-6);
        }
    // Sixteen equal chords would sag 1 - cos(pi / 16), about 0.019, far over the tolerance of
    // 1e-4.
    EXPECT_GT(on_hole, 16);
    ks_tss_poly *p = m.m->poly;
    for (int i = 0; i < m.m->num_poly; ++i, p = p->next)
        EXPECT_EQ(p->num_edge, 3);
}

TEST(TrimmedFaceTessellation, StraightEdgeAsCurveGetsItsQuarterPoints)
{
    OwnedFace face{topotest::polygon_face(topotest::unit_square_ccw())};
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 1);
    ks_tss_setup_ini_mesh_isoparam(s.s, 2, 2, 0.0, 2, 2, 0.0);
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(s.s, 2, 4, 0.0, 1, 0.01, 0, 0.0);
    Mesh m;
    ASSERT_EQ(ks_tss_face(face.f, s.s, &m.m), 0);
    ASSERT_EQ(m.m->num_poly, 1);
    // Four sides of four pieces each, all in the one polygon.
    EXPECT_EQ(m.m->poly->num_edge, 16);
    std::set<double> bottom;
    ks_tss_vert *v = m.m->vert;
    for (int i = 0; i < m.m->num_vert; ++i, v = v->next)
        if (v->xyz[1] == 0.0)
            bottom.insert(v->xyz[0]);
    // Quarters are exact in binary, so the set can be compared without a tolerance.
    EXPECT_EQ(bottom, (std::set<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(mesh_fault(m.m), "");
    // With the curves' own tolerance (the face's diagonal) nothing is long
    // enough to be treated.
    OwnedSetup t;
    ks_tss_setup_output_type(t.s, 1);
    ks_tss_setup_ini_mesh_isoparam(t.s, 2, 2, 0.0, 2, 2, 0.0);
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(t.s, 2, 4, 0.0, 0, 0.0, 0, 0.0);
    Mesh n;
    ASSERT_EQ(ks_tss_face(face.f, t.s, &n.m), 0);
    EXPECT_EQ(n.m->poly->num_edge, 4);
}

TEST(TrimmedFaceTessellation, EdgesAsCurvesRefusesOtherObjects)
{
    ks_tss_obp ctx{};
    OwnedSetup s;
    s.s->use_fsrf_edge_as_crv = 1;
    KS_TSS_MESH *m = ks_tss_fetch_mesh(1, 1, 1);
    // The zeroed context holds no face or surface. That is refused only while the option is on;
    // with it off the call has nothing to do and returns 0.
    EXPECT_EQ(ks_tss_face_edges_as_crvs(&ctx, s.s, m), -1);
    s.s->use_fsrf_edge_as_crv = 0;
    EXPECT_EQ(ks_tss_face_edges_as_crvs(&ctx, s.s, m), 0);
    ks_tss_return_mesh(&m);
}

TEST(TrimmedFaceTessellation, ClosedSurfaceSharesItsSeam)
{
    SurfacePtr cyl = srftest::cylinder();
    cyl->formu = 1;
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 1);
    ks_tss_setup_ini_mesh_isoparam(s.s, 2, 3, 0.0, 2, 2, 0.0);
    Mesh m;
    ASSERT_EQ(ks_tss_face(cyl.get(), s.s, &m.m), 0);
    EXPECT_EQ(m.m->num_poly, 2);
    // Three lines in u by two in v make six grid points, but those at u = 0 and u = 1 coincide in
    // pairs, leaving four.
    EXPECT_EQ(m.m->num_vert, 4);
    EXPECT_EQ(mesh_fault(m.m), "");
    int seam = 0;
    ks_tss_edge *e = m.m->edge;
    for (int i = 0; i < m.m->num_edge; ++i, e = e->next) {
        const bool side = (e->end[0].u == 0.0 && e->end[1].u == 0.0) || (e->end[0].u == 1.0 && e->end[1].u == 1.0);
        if (side) {
            ++seam;
            ASSERT_NE(e->twin, nullptr);
        }
    }
    // One edge on each side of the seam, each the other's partner, so both are counted.
    EXPECT_EQ(seam, 2);
    // Edges as curves leave the closed direction's sides alone.
    OwnedSetup t;
    ks_tss_setup_output_type(t.s, 1);
    ks_tss_setup_ini_mesh_isoparam(t.s, 2, 3, 0.0, 2, 2, 0.0);
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(t.s, 2, 4, 0.0, 1, 0.01, 0, 0.0);
    Mesh n;
    ASSERT_EQ(ks_tss_face(cyl.get(), t.s, &n.m), 0);
    EXPECT_EQ(mesh_fault(n.m), "");
    e = n.m->edge;
    for (int i = 0; i < n.m->num_edge; ++i, e = e->next) {
        // An edge of constant u is either on the seam or between two polygons, so on the closed
        // surface it must have a twin.
        if (e->end[0].u == e->end[1].u) {
            EXPECT_NE(e->twin, nullptr);
        }
    }
}

TEST(TrimmedFaceTessellation, RefusedAllocationsGiveNoMesh)
{
    // Each refused allocation gives -1 with no mesh and nothing left over,
    // or, where a service below absorbs the refusal, the whole mesh.
    OwnedFace face{holed_square()};
    for (int output : {1, 0}) {
        auto setup = [output](ks_tss_setup *s) {
            ks_tss_setup_output_type(s, output);
            ks_tss_setup_subd_crit_ftol(s, 0.05);
            ks_tss_setup_subd_crit_fsrf_edge_as_crv(s, 2, 2, 0.0, 1, 0.01, 0, 0.0);
        };
        int want[3];
        {
            // The first run also leaves the boxes the face caches.
            OwnedSetup s;
            setup(s.s);
            Mesh m;
            ASSERT_EQ(ks_tss_face(face.f, s.s, &m.m), 0);
            want[0] = m.m->num_poly;
            want[1] = m.m->num_edge;
            want[2] = m.m->num_vert;
        }
        // Refuses allocation k = 0, 1, 2 and so on, one per run, until a run ends before reaching
        // its refusal. That run has to succeed and ends the loop.
        for (long k = 0;; ++k) {
            OwnedSetup s;
            setup(s.s);
            KS_TSS_MESH *m = nullptr;
            // Set up after the setup is filled in, so that the counted allocations are those of
            // the meshing.
            KsCountingMemory mem;
            mem.fail_once(k);
            const int r = ks_tss_face(face.f, s.s, &m);
            const bool refused = mem.refusals() != 0;
            if (r == 0) {
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->num_poly, want[0]) << output << " " << k;
                EXPECT_EQ(m->num_edge, want[1]) << output << " " << k;
                EXPECT_EQ(m->num_vert, want[2]) << output << " " << k;
                ks_tss_return_mesh(&m);
            } else {
                EXPECT_TRUE(refused);
                EXPECT_EQ(r, -1) << output << " " << k;
                EXPECT_EQ(m, nullptr) << output << " " << k;
                ks_tss_return_mesh(&m);
            }
            // Checked after the mesh is returned on either path, so anything still live was left
            // behind by ks_tss_face.
            EXPECT_EQ(mem.live(), 0u) << output << " " << k;
            if (!refused)
                break;
        }
    }
}

TEST(TrimmedFaceTessellation, SeamEdgesAreNotTreatedAsCurves)
{
    // The whole cylinder as a face: bottom circle, the seam up at u = 1,
    // the top circle back, the seam down at u = 0 (the twin of the first).
    ks_surface *srf = srftest::cylinder().release();
    srf->formu = 1;
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, ks_crv_srf_v(0.0, srf, nullptr), 0.0, 0, -1, 1,
                                 topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bottom, nullptr, nullptr, topotest::line({1, 0, 0}, {1, 0, 1}), 0.0, 0, -1, 1,
                             topotest::line({1, 0}, {1, 1}), 0.0, nullptr);
    // The loop runs back from u = 1 to u = 0 while the space curve runs forward. The parameter
    // line is therefore laid over [-1, 0]: at t = -1 it is at u = 1, the point of the space curve
    // at parameter 1.
    ks_bld_te(bottom, nullptr, nullptr, ks_crv_srf_v(1.0, srf, nullptr), 0.0, 1, -1, 1,
              topotest::line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    // The seam's second side has no space curve of its own; it names up as its twin and runs over
    // the same line reversed.
    ks_bld_te(bottom, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, topotest::line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    OwnedFace face{topotest::hand_face(srf, 0, bottom)};
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 1);
    ks_tss_setup_ini_mesh_isoparam(s.s, 2, 2, 0.0, 2, 2, 0.0);
    ks_tss_setup_subd_crit_fsrf_edge_as_crv(s.s, 2, 4, 0.0, 1, 0.01, 0, 0.0);
    Mesh m;
    ASSERT_EQ(ks_tss_face(face.f, s.s, &m.m), 0);
    EXPECT_EQ(mesh_fault(m.m), "");
    int seam = 0, along_bottom = 0;
    ks_tss_edge *e = m.m->edge;
    for (int i = 0; i < m.m->num_edge; ++i, e = e->next) {
        if ((e->end[0].u == 0.0 && e->end[1].u == 0.0) || (e->end[0].u == 1.0 && e->end[1].u == 1.0)) {
            ++seam;
            EXPECT_NE(e->twin, nullptr);
        }
        if (e->vert[0]->xyz[2] == 0.0 && e->vert[1]->xyz[2] == 0.0) {
            // The bottom circle, followed within its tolerance 0.01.
            ++along_bottom;
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            EXPECT_NEAR(std::hypot(A[0], A[1]), 1.0, 1e-12);
            // The midpoint of a chord is where it lies deepest inside the unit circle, so one
            // minus its distance from the axis is the chord's sag.
            EXPECT_LT(1.0 - 0.5 * std::hypot(A[0] + B[0], A[1] + B[1]), 0.01);
        }
    }
    // Each side of the seam stays a single edge; treated as a curve it would have been split like
    // the circles.
    EXPECT_EQ(seam, 2);
    EXPECT_GE(along_bottom, 8);
}
