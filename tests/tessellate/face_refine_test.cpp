// Refinement of face meshes: polygons into triangles, diagonal swaps,
// contraction of collapsed edges and edge splitting to tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "tessellate/face/tss_refine.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"
#include "topology_fixtures.h"
#include "tss_holders.h"

namespace {

using tsstest::OwnedSetup;

// A mesh built by hand on a surface: vertices at surface points, polygons
// from vertex indices, twins linked between polygons that share a side.
struct HandMesh {
    KS_TSS_MESH *m = ks_tss_fetch_mesh(4, 16, 4);
    ks_tss_obp ctx{};
    std::vector<ks_tss_vert *> verts;
    std::vector<std::pair<double, double>> uv;
    explicit HandMesh(ks_ob *obj) { ks_tss_obp_init(obj, &ctx); }
    ~HandMesh() { ks_tss_return_mesh(&m); }
    int vert(double u, double v)
    {
        ks_tss_vert *x = ks_tss_fetch_vert(m);
        double P[3];
        ks_eval2_0(u, v, ctx.obj, P);
        ks_tss_vert_set_xyz(x, P);
        x->flag = m->num_vert;
        ks_tss_mesh_add_vert(m, x);
        verts.push_back(x);
        uv.emplace_back(u, v);
        return static_cast<int>(verts.size()) - 1;
    }
    ks_tss_poly *poly(const std::vector<int> &ids)
    {
        ks_tss_poly *p = ks_tss_fetch_poly(m);
        p->flag = m->num_poly;
        ks_tss_mesh_add_poly(m, p);
        for (size_t k = 0; k < ids.size(); ++k) {
            const int a = ids[k], b = ids[(k + 1) % ids.size()];
            ks_tss_edge *e = ks_tss_fetch_edge(m);
            e->flag = m->num_edge;
            ks_tss_mesh_add_edge(m, e);
            ks_tss_edge_set_vert(e, 0, verts[a]);
            ks_tss_edge_set_vert(e, 1, verts[b]);
            e->end[0] = {ctx.obj, uv[a].first, uv[a].second, 0.0, 0.0};
            e->end[1] = {ctx.obj, uv[b].first, uv[b].second, 0.0, 0.0};
            ks_tss_poly_add_edge(p, e, nullptr);
            ks_tss_edge *x = m->edge;
            for (int i = 0; i < m->num_edge; ++i, x = x->next)
                if (x != e && x->vert[0] == verts[b] && x->vert[1] == verts[a])
                    ks_tss_edge_set_twin(e, x);
        }
        return p;
    }
};

// Every polygon's edges close into one loop; twins run between the same
// vertices the other way.
std::string mesh_fault(KS_TSS_MESH *m)
{
    std::string why;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            if (e->poly != p)
                why += "owner; ";
            if (e->pnext->vert[0] != e->vert[1])
                why += "open loop; ";
            if (e->twin && (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0]))
                why += "twin; ";
        }
        if (e != p->edge)
            why += "ring count; ";
    }
    return why;
}

// Signed parameter-space area of every polygon, summed.
double uv_area(KS_TSS_MESH *m)
{
    double a = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext)
            a += 0.5 * (e->end[0].u * e->end[1].v - e->end[1].u * e->end[0].v);
    }
    return a;
}

bool has_edge(KS_TSS_MESH *m, double u0, double v0, double u1, double v1)
{
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next)
        if (std::fabs(e->end[0].u - u0) < 1e-12 && std::fabs(e->end[0].v - v0) < 1e-12 &&
            std::fabs(e->end[1].u - u1) < 1e-12 && std::fabs(e->end[1].v - v1) < 1e-12)
            return true;
    return false;
}

} // namespace

TEST(MeshRefinement, TrianglesRectanglesAndPolygonsWithoutADiagonal)
{
    SurfacePtr plane = srftest::unit_grid(1, 1);
    OwnedSetup s;
    {
        HandMesh h(plane.get());
        h.poly({h.vert(0, 0), h.vert(1, 0), h.vert(0, 1)});
        EXPECT_EQ(ks_tss_mesh_ref_to_tri(&h.ctx, s.s, h.m), 0);
        EXPECT_EQ(h.m->num_poly, 1);
        EXPECT_EQ(h.m->num_edge, 3);
    }
    {
        // The first edge starts at (umax, vmin): still cut from (umax, vmax)
        // to (umin, vmin).
        HandMesh h(plane.get());
        h.poly({h.vert(1, 0), h.vert(1, 1), h.vert(0, 1), h.vert(0, 0)});
        EXPECT_EQ(ks_tss_mesh_ref_to_tri(&h.ctx, s.s, h.m), 1);
        EXPECT_EQ(h.m->num_poly, 2);
        EXPECT_EQ(h.m->num_edge, 6);
        EXPECT_TRUE(has_edge(h.m, 1, 1, 0, 0));
        EXPECT_TRUE(has_edge(h.m, 0, 0, 1, 1));
        EXPECT_EQ(mesh_fault(h.m), "");
        EXPECT_NEAR(uv_area(h.m), 1.0, 1e-15);
    }
    {
        // A dart on a surface that maps every v to the same point: its one
        // inner diagonal has no length in space, the other runs outside.
        SurfacePtr line = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0});
        HandMesh h(line.get());
        h.poly({h.vert(0.5, 0), h.vert(1, 1), h.vert(0.5, 0.5), h.vert(0, 1)});
        EXPECT_EQ(ks_tss_mesh_ref_to_tri(&h.ctx, s.s, h.m), 0);
        EXPECT_EQ(h.m->num_poly, 1);
        EXPECT_EQ(h.m->num_edge, 4);
    }
    {
        // A rectangle with an extra vertex on its bottom side and a notch:
        // refined by diagonals into triangles that cover it exactly.
        HandMesh h(plane.get());
        h.poly({h.vert(0, 0), h.vert(0.5, 0), h.vert(1, 0), h.vert(1, 1), h.vert(0.5, 0.4), h.vert(0, 1)});
        ks_tss_mesh_ref_to_tri(&h.ctx, s.s, h.m);
        EXPECT_EQ(h.m->num_poly, 4);
        ks_tss_poly *p = h.m->poly;
        for (int i = 0; i < h.m->num_poly; ++i, p = p->next)
            EXPECT_EQ(p->num_edge, 3);
        EXPECT_EQ(mesh_fault(h.m), "");
        EXPECT_NEAR(uv_area(h.m), 0.7, 1e-15);
        // No diagonal leaves the notch's outline.
        EXPECT_FALSE(has_edge(h.m, 0, 0, 1, 1) || has_edge(h.m, 1, 1, 0, 0));
    }
}

TEST(MeshRefinement, DiagonalSwapOnlyInsideConvexQuadrilaterals)
{
    SurfacePtr plane = srftest::unit_grid(5, 3);
    OwnedSetup s;
    struct Case {
        double du, dv; // where D lies
        int swaps;
        double area;
    } cases[] = {{1.0, 0.0, 1, 1.01}, {4.0, 0.99, 0, 0.02}};
    for (const Case &c : cases) {
        HandMesh h(plane.get());
        // C (0, 1) to A (2, 1) is the shared diagonal; B just above it makes
        // a flat triangle, D below it (beyond A, a reflex corner at A).
        const int C = h.vert(0, 1), A = h.vert(2, 1), B = h.vert(1, 1.01), D = h.vert(c.du, c.dv);
        h.poly({C, A, B});
        h.poly({A, C, D});
        EXPECT_EQ(ks_tss_mesh_diag_swap_tri_edges(&h.ctx, s.s, h.m), c.swaps) << c.du;
        EXPECT_EQ(has_edge(h.m, 1, 1.01, c.du, c.dv) || has_edge(h.m, c.du, c.dv, 1, 1.01), c.swaps == 1);
        EXPECT_EQ(has_edge(h.m, 0, 1, 2, 1), c.swaps == 0);
        EXPECT_EQ(mesh_fault(h.m), "");
        EXPECT_NEAR(uv_area(h.m), c.area, 1e-12);
    }
}

TEST(MeshRefinement, ContractionOnlyWhenAsked)
{
    SurfacePtr plane = srftest::unit_grid(1, 1);
    OwnedSetup s;
    for (int use : {0, 1}) {
        HandMesh h(plane.get());
        h.poly({h.vert(0, 0), h.vert(1, 0), h.vert(1, 1), h.vert(1, 1 + 1e-8), h.vert(0, 1)});
        s.s->use_min_edge_length = use;
        const int r = ks_tss_mesh_contract_edges(plane.get(), s.s, h.m);
        if (use) {
            EXPECT_GT(r, 0);
            EXPECT_EQ(h.m->num_vert, 4);
            EXPECT_EQ(h.m->poly->num_edge, 4);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(h.m->num_vert, 5);
        }
        EXPECT_EQ(mesh_fault(h.m), "");
    }
}

TEST(MeshRefinement, EdgesSplitUntilTheyFollowTheSurface)
{
    SurfacePtr cyl = srftest::cylinder();
    OwnedSetup s;
    ks_tss_setup_subd_crit_ftol(s.s, 0.001);
    HandMesh h(cyl.get());
    ks_tss_poly *p = h.poly({h.vert(0, 0), h.vert(0.25, 0), h.vert(0.25, 1), h.vert(0, 1)});
    EXPECT_EQ(ks_tss_poly_subd_edges(&h.ctx, s.s, h.m, p), 0);
    EXPECT_GT(p->num_edge, 4);
    EXPECT_EQ(mesh_fault(h.m), "");
    ks_tss_edge *e = p->edge;
    for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
        // The quarter circle's chords: their middles lie within ftol of the
        // circle of radius 1.
        const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
        const double M[2] = {0.5 * (A[0] + B[0]), 0.5 * (A[1] + B[1])};
        EXPECT_LT(1.0 - std::hypot(M[0], M[1]), 0.001 + 1e-12);
        EXPECT_NEAR(std::hypot(A[0], A[1]), 1.0, 1e-12);
    }
}

TEST(MeshRefinement, RefusedAllocationsLeaveAValidMesh)
{
    SurfacePtr plane = srftest::unit_grid(1, 1);
    OwnedSetup s;
    for (long k = 0;; ++k) {
        HandMesh h(plane.get());
        h.poly({h.vert(0, 0), h.vert(0.25, 0), h.vert(0.5, 0), h.vert(0.75, 0), h.vert(1, 0), h.vert(1, 1),
                h.vert(0.5, 0.5), h.vert(0, 1)});
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks_tss_mesh_ref_to_tri(&h.ctx, s.s, h.m);
        EXPECT_EQ(mesh_fault(h.m), "") << k;
        EXPECT_NEAR(uv_area(h.m), 0.75, 1e-15) << k;
        if (mem.refusals() == 0) {
            EXPECT_GE(r, 0);
            ks_tss_poly *p = h.m->poly;
            for (int i = 0; i < h.m->num_poly; ++i, p = p->next)
                EXPECT_EQ(p->num_edge, 3);
            break;
        }
        EXPECT_EQ(r, -1) << k;
    }
}
