// Shell tessellation: uniting face meshes, stitching them along shared
// trimming edges, and the shell entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_mesh_union.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/shell/tss_shell_stitch.h"
#include "tessellate/shell/tss_stitch_by_params.h"
#include "tessellate/tss_mesh.h"
#include "topology/records/topology_records.h"
#include "topology_fixtures.h"

namespace {

struct OwnedSetup {
    ks_tss_setup *s = ks_tss_fetch_setup();
    ~OwnedSetup() { ks_tss_return_setup(&s); }
};

struct Mesh {
    KS_TSS_MESH *m = nullptr;
    ~Mesh() { ks_tss_return_mesh(&m); }
};

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Counts edges without twin and link faults (twin not mutual, twin not
// running between the same vertex records the other way, polygon rings not
// closing, ring counts wrong) into why.
int open_edges(KS_TSS_MESH *m, std::string *why, bool same_records = true)
{
    int open = 0, n = 0;
    ks_tss_edge *e = m->edge;
    do {
        ++n;
        if (e->pnext->vert[0] != e->vert[1])
            *why += "edge does not lead on; ";
        if (!e->twin) {
            ++open;
        } else if (e->twin->twin != e) {
            *why += "twin not mutual; ";
        } else if (same_records) {
            if (e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
                *why += "twin between other vertices; ";
        } else if (dist3(e->twin->vert[0]->xyz, e->vert[1]->xyz) > 1e-9 ||
                   dist3(e->twin->vert[1]->xyz, e->vert[0]->xyz) > 1e-9) {
            *why += "twin between other positions; ";
        }
        e = e->next;
    } while (e != m->edge && n <= m->num_edge);
    if (n != m->num_edge)
        *why += "edge count; ";
    return open;
}

int triangles(KS_TSS_MESH *m)
{
    int n = 0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next)
        n += p->num_edge == 3;
    return n;
}

// Every vertex lies on the unit cube's surface (at the offset).
bool on_cube(KS_TSS_MESH *m, double tol = 1e-9)
{
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next) {
        double far = 0.0, out = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double x = v->xyz[k];
            out = std::fmax(out, std::fmax(-x, x - 1.0));
            far = std::fmax(far, std::fmin(std::fabs(x), std::fabs(x - 1.0)) == 0.0 ? 1.0 : 0.0);
        }
        double closest = 1.0;
        for (int k = 0; k < 3; ++k)
            closest = std::fmin(closest, std::fmin(std::fabs(v->xyz[k]), std::fabs(v->xyz[k] - 1.0)));
        if (out > tol || closest > tol)
            return false;
    }
    return true;
}

} // namespace

TEST(ShellTessellation, CubeMainRoadIsWatertight)
{
    topotest::CubeShell cube;
    OwnedSetup s;
    Mesh m;
    ASSERT_EQ(ks_tss_shell(cube.shell, s.s, &m.m), 0);
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m.m->num_poly, 192);
    EXPECT_EQ(triangles(m.m), 192);
    EXPECT_EQ(m.m->num_vert, 98);
    EXPECT_EQ(m.m->num_edge, 576);
    std::string why;
    EXPECT_EQ(open_edges(m.m, &why), 0);
    EXPECT_EQ(why, "");
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0);
    EXPECT_EQ(m.m->num_vert - m.m->num_edge / 2 + m.m->num_poly, 2);
    EXPECT_TRUE(on_cube(m.m));
}
