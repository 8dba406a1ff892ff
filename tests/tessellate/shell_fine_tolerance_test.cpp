// Shell tessellation at fine face tolerances, where the border edges grow
// as short as the gap the trimming edges' tolerances leave between the two
// sides of a seam.  The unit sphere of two faces (ks_sh_sph) has p-curves
// within 0.002 / sqrt 2 of its seam only, so each face's border lies up to
// about 1.4e-3 across from the other's, and near ftol 1e-5 its border edges
// are no longer: the mesh must still come back, closed, every vertex on the
// sphere within ftol.
#include <gtest/gtest.h>

#include <cmath>

#include "boolean/shell_construction/sphere_shells.h"
#include "object/model/generic.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

// What the checks below find in a mesh, gathered in one pass over its rings
// (the meshes hold millions of records: nothing is copied).
struct SphereMeshFacts {
    double farthest = 0.0; // largest distance of a vertex from the sphere
    long open = 0;         // edges without a twin
    long bad_twin = 0;     // twins not mutual or not between the same vertices the other way
    long self_edge = 0;    // edges from a vertex to itself
    long broken_ring = 0;  // polygon rings that do not lead on or close
};

SphereMeshFacts facts_of(KS_TSS_MESH *m, const double c[3], double r)
{
    SphereMeshFacts f;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next) {
        const double d = std::hypot(v->xyz[0] - c[0], v->xyz[1] - c[1], v->xyz[2] - c[2]);
        f.farthest = std::fmax(f.farthest, std::fabs(d - r));
    }
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        if (e->vert[0] == e->vert[1])
            ++f.self_edge;
        if (!e->twin)
            ++f.open;
        else if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            ++f.bad_twin;
    }
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *x = p->edge;
        for (int k = 0; k < p->num_edge; ++k, x = x->pnext)
            if (x->pnext->vert[0] != x->vert[1] || x->poly != p)
                ++f.broken_ring;
        if (x != p->edge)
            ++f.broken_ring;
    }
    return f;
}

} // namespace

TEST(ShellFineTolerance, TwoFaceSphereMeshesClosedOnTheSphere)
{
    // ftol 1e-5 is where the seam once ran away (stitching split the same
    // side again and again until memory ran out); 1e-4 is the same road
    // before the cliff.  The finer 5e-6 is left to the benchmark: under the
    // sanitizers it would more than double the time (some 40 s in all) and
    // take 3 GB.
    double c[3] = {0.1, 0.2, 0.3};
    OwnedShell S{ks_sh_sph(c, 1.0)};
    ASSERT_NE(S.s, nullptr);
    for (double ftol : {1e-4, 1e-5}) {
        OwnedSetup s;
        ks_tss_setup_subd_crit_ftol(s.s, ftol);
        Mesh m;
        ASSERT_EQ(ks_tss_shell(S.s, s.s, &m.m), 0) << ftol;
        ASSERT_NE(m.m, nullptr) << ftol;
        const SphereMeshFacts f = facts_of(m.m, c, 1.0);
        EXPECT_LE(f.farthest, ftol) << ftol;
        EXPECT_EQ(f.open, 0) << ftol;
        EXPECT_EQ(f.bad_twin, 0) << ftol;
        EXPECT_EQ(f.self_edge, 0) << ftol;
        EXPECT_EQ(f.broken_ring, 0) << ftol;
        // Closed and of the sphere's genus: V - E + F = 2, each edge
        // counted once per polygon that holds it.
        EXPECT_EQ(2L * m.m->num_vert - m.m->num_edge + 2L * m.m->num_poly, 4L) << ftol;
    }
}
