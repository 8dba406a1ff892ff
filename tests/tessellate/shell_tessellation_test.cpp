// Shell tessellation: uniting face meshes, stitching them along shared
// trimming edges, and the shell entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "boolean/records/orientation_edits.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_mesh_union.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/shell/tss_shell_stitch.h"
#include "tessellate/shell/tss_stitch_by_params.h"
#include "tessellate/tss_mesh.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "topology_fixtures.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;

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


// True when no surface of the shell's faces is still promised unchanged to
// the patch table (a promise can then be opened for each).
bool no_face_trusted(ks_shell *shell)
{
    bool free = true;
    ks_face *f = shell->face0;
    do {
        const unsigned long long k = ks__patch_trust_open(f->srf);
        free = free && k != 0;
        ks__patch_trust_close(k);
        f = f->next;
    } while (f && f != shell->face0);
    return free;
}

int trust_probe_cb(void *user, double u, double v, double *xyz)
{
    ks_surface *srf = static_cast<ks_surface *>(user);
    // The caller's callback may do anything, so no promise stands while
    // it runs.
    const unsigned long long k = ks__patch_trust_open(srf);
    if (k == 0)
        return -1;
    ks__patch_trust_close(k);
    return ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(srf), xyz);
}

// The promise that the faces' surfaces stay unchanged lasts only for the
// call, whether it succeeds or a refused allocation ends it, and is not made
// around the caller's callbacks.
TEST(ShellTessellation, SurfacesArePromisedUnchangedOnlyDuringTheCall)
{
    ks_shell *sph = ks_sh_sph(nullptr, 1.0);
    ASSERT_NE(sph, nullptr);
    {
        OwnedSetup s;
        ks_tss_setup_subd_crit_ftol(s.s, 0.1);
        Mesh m;
        ASSERT_EQ(ks_tss_shell(sph, s.s, &m.m), 0);
        EXPECT_TRUE(no_face_trusted(sph));
    }
    {
        KsCountingMemory mem;
        long k = 0;
        for (;; k += 13) {
            OwnedSetup s;
            ks_tss_setup_subd_crit_ftol(s.s, 0.1);
            mem.fail_once(k);
            KS_TSS_MESH *m = nullptr;
            const int code = ks_tss_shell(sph, s.s, &m);
            const long refused = mem.refusals();
            mem.fail_once(-1);
            ks_tss_return_mesh(&m);
            ASSERT_TRUE(no_face_trusted(sph)) << k << " " << code;
            if (refused == 0)
                break;
        }
        EXPECT_GT(k, 0);
    }
    {
        OwnedSetup s;
        ks_tss_setup_subd_crit_ftol(s.s, 0.1);
        Mesh m;
        EXPECT_EQ(ks_tss_face_srf_cb(reinterpret_cast<ks_ob *>(sph->face0), s.s, &m.m, trust_probe_cb, nullptr,
                                     sph->face0->srf),
                  0);
        EXPECT_TRUE(no_face_trusted(sph));
    }
    ks_ob *o = reinterpret_cast<ks_ob *>(sph);
    ks_delete(&o);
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

namespace {

// Tessellates each face of the cube with a setup of grid counts n[i] (2 for
// faces not given), triangles out.
std::vector<KS_TSS_MESH *> face_meshes(topotest::CubeShell &cube, std::map<int, int> counts = {})
{
    std::vector<KS_TSS_MESH *> out;
    for (size_t i = 0; i < cube.faces.size(); ++i) {
        OwnedSetup s;
        const int n = counts.count(static_cast<int>(i)) ? counts[static_cast<int>(i)] : 2;
        ks_tss_setup_ini_mesh_isoparam(s.s, 2, n, 0.0, 2, n, 0.0);
        KS_TSS_MESH *m = nullptr;
        EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(cube.faces[i]), s.s, &m), 0);
        out.push_back(m);
    }
    return out;
}

void free_meshes(std::vector<KS_TSS_MESH *> &ms)
{
    for (KS_TSS_MESH *&m : ms)
        ks_tss_return_mesh(&m);
}

// A surface that is one point: a face on it gives no mesh.
ks_surface *dot_surface()
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
}

// Puts a point surface under face i of the cube for the scope.
struct DotFace {
    ks_face *face;
    ks_surface *kept;
    DotFace(topotest::CubeShell &cube, int i) : face(cube.faces[i]), kept(face->srf) { face->srf = dot_surface(); }
    ~DotFace()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(face->srf);
        ks_delete(&o);
        face->srf = kept;
    }
};

int count_open(KS_TSS_MESH *m)
{
    int n = 0;
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next)
        n += e->twin == nullptr;
    return n;
}

} // namespace

TEST(MeshUnion, NoMeshesGiveNullAndOneMeshMovesIntoANewRecord)
{
    EXPECT_EQ(ks_tss_mesh_union(0, nullptr), nullptr);
    topotest::CubeShell cube;
    std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}});
    EXPECT_EQ(ks_tss_mesh_union(0, ms.data()), nullptr);
    EXPECT_EQ(ks_tss_mesh_union(-2, ms.data()), nullptr);
    KS_TSS_MESH *one = ms[0];
    const int np = one->num_poly, ne = one->num_edge, nv = one->num_vert;
    ks_tss_poly *first = one->poly;
    Mesh u;
    u.m = ks_tss_mesh_union(1, ms.data());
    ASSERT_NE(u.m, nullptr);
    EXPECT_NE(u.m, one);
    EXPECT_EQ(ms[0], nullptr);
    EXPECT_EQ(u.m->num_poly, np);
    EXPECT_EQ(u.m->num_edge, ne);
    EXPECT_EQ(u.m->num_vert, nv);
    EXPECT_EQ(u.m->poly, first);
    EXPECT_EQ(u.m->pool->poly_block, 10);
    std::string why;
    open_edges(u.m, &why);
    EXPECT_EQ(why, "");
    free_meshes(ms);
}

TEST(MeshUnion, RecordsAreNumberedAcrossTheMeshesInOrder)
{
    topotest::CubeShell cube;
    std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}, {1, 9}});
    std::vector<ks_tss_poly *> polys;
    std::vector<ks_tss_edge *> edges;
    std::vector<ks_tss_vert *> verts;
    long np = 0, ne = 0, nv = 0;
    for (KS_TSS_MESH *m : ms) {
        ks_tss_poly *p = m->poly;
        for (int i = 0; i < m->num_poly; ++i, p = p->next)
            polys.push_back(p);
        ks_tss_edge *e = m->edge;
        for (int i = 0; i < m->num_edge; ++i, e = e->next)
            edges.push_back(e);
        ks_tss_vert *v = m->vert;
        for (int i = 0; i < m->num_vert; ++i, v = v->next)
            verts.push_back(v);
        np += m->num_poly;
        ne += m->num_edge;
        nv += m->num_vert;
    }
    Mesh u;
    u.m = ks_tss_mesh_union(static_cast<int>(ms.size()), ms.data());
    ASSERT_NE(u.m, nullptr);
    EXPECT_EQ(u.m->num_poly, np);
    EXPECT_EQ(u.m->num_edge, ne);
    EXPECT_EQ(u.m->num_vert, nv);
    // Blocks of max(10, n / 10) records of each kind.
    EXPECT_EQ(u.m->pool->poly_block, std::max<long>(10, np / 10));
    EXPECT_EQ(u.m->pool->edge_block, std::max<long>(10, ne / 10));
    EXPECT_EQ(u.m->pool->vert_block, std::max<long>(10, nv / 10));
    // The rings follow the input order, and the flags number them.
    ks_tss_poly *p = u.m->poly;
    for (size_t i = 0; i < polys.size(); ++i, p = p->next) {
        ASSERT_EQ(p, polys[i]) << i;
        EXPECT_EQ(p->flag, static_cast<int>(i));
    }
    EXPECT_EQ(p, u.m->poly);
    ks_tss_edge *e = u.m->edge;
    for (size_t i = 0; i < edges.size(); ++i, e = e->next) {
        ASSERT_EQ(e, edges[i]) << i;
        EXPECT_EQ(e->flag, static_cast<int>(i));
    }
    ks_tss_vert *v = u.m->vert;
    for (size_t i = 0; i < verts.size(); ++i, v = v->next) {
        ASSERT_EQ(v, verts[i]) << i;
        EXPECT_EQ(v->flag, static_cast<int>(i));
    }
    for (KS_TSS_MESH *m : ms)
        EXPECT_EQ(m, nullptr);
    // The moved blocks are the new mesh's: it takes more records and is
    // freed whole.
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(ks_tss_fetch_edge(u.m), nullptr);
}

TEST(MeshUnion, RefusedAllocationsLeaveTheInputs)
{
    topotest::CubeShell cube;
    KsCountingMemory mem;
    std::vector<KS_TSS_MESH *> ms = face_meshes(cube);
    free_meshes(ms);
    const size_t base = mem.live(); // the faces' cached boxes stay
    ms = face_meshes(cube);
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        KS_TSS_MESH *u = ks_tss_mesh_union(static_cast<int>(ms.size()), ms.data());
        if (mem.refusals() == 0) {
            ASSERT_NE(u, nullptr);
            ks_tss_return_mesh(&u);
            break;
        }
        EXPECT_EQ(u, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
        for (KS_TSS_MESH *m : ms)
            ASSERT_NE(m, nullptr) << k;
    }
    free_meshes(ms);
    EXPECT_EQ(mem.live(), base);
}

TEST(ShellTessellation, CodesBeforeAndDuringTheFaces)
{
    KsCountingMemory mem;
    KS_TSS_MESH *const sentinel = reinterpret_cast<KS_TSS_MESH *>(0x10);
    {
        // Flipped normals: nothing tessellated (the driver would force the
        // subdivision-level limit into the setup).
        topotest::CubeShell cube;
        cube.faces[3]->flipnorm = 1;
        OwnedSetup s;
        s.s->use_max_subd_level = 0;
        KS_TSS_MESH *m = sentinel;
        EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m), 1);
        EXPECT_EQ(m, sentinel);
        EXPECT_EQ(s.s->use_max_subd_level, 0);
    }
    {
        // An unpaired edge the neighbouring face skips: its neighbours' twins
        // follow one another in their loop.
        topotest::CubeShell cube;
        ks_tedge *te = cube.faces[0]->ob->te0->next;
        ks_tedge *p = te->prev, *n = te->next;
        ks_tedge *keep_te = te->twin, *keep_p = p->twin, *keep_n = n->twin;
        ks_tedge *other = cube.faces[5]->ob->te0;
        te->twin = nullptr;
        n->twin = other;
        p->twin = other->next;
        OwnedSetup s;
        s.s->use_max_subd_level = 0;
        KS_TSS_MESH *m = sentinel;
        EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m), -1);
        EXPECT_EQ(m, sentinel);
        EXPECT_EQ(s.s->use_max_subd_level, 0);
        te->twin = keep_te;
        p->twin = keep_p;
        n->twin = keep_n;
    }
    {
        // The third face fails: its code, the meshes made freed.
        topotest::CubeShell cube;
        OwnedSetup s;
        int want = 0;
        {
            DotFace dot(cube, 2);
            KS_TSS_MESH *alone = nullptr;
            want = ks_tss_face(reinterpret_cast<ks_ob *>(cube.faces[2]), s.s, &alone);
            ks_tss_return_mesh(&alone);
            ASSERT_NE(want, 0);
            KS_TSS_MESH *m = sentinel;
            EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m), want); // the faces' boxes are cached
            const size_t live = mem.live();
            EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m), want);
            EXPECT_EQ(m, sentinel);
            EXPECT_EQ(mem.live(), live);
        }
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(ShellTessellation, FailedAssignmentGivesTheUnitedMeshWithCode8)
{
    // A shared trimming edge whose curve is taken away: its border edges
    // match no corner group, so the meshes are united unstitched.
    topotest::CubeShell cube;
    ks_tedge *te = cube.faces[0]->ob->te0;
    if (!te->edge)
        te = te->twin;
    ks_curve *kept = te->edge;
    te->edge = nullptr;
    OwnedSetup s;
    Mesh m;
    EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m.m), 8);
    te->edge = kept;
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m.m->num_poly, 192);
    EXPECT_EQ(m.m->num_vert, 6 * 25);
    EXPECT_EQ(count_open(m.m), 6 * 16);
}

TEST(ShellStitch, BorderVerticesOnOneSideSplitTheOtherSide)
{
    // Face 0 has a vertex at the middle of each of its sides, its
    // neighbours none there: each neighbour's edge and its triangle split.
    topotest::CubeShell cube;
    std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}});
    OwnedSetup s;
    Mesh m;
    m.m = ks_tss_shell_stitch(cube.shell, s.s, ms.data(), static_cast<int>(ms.size()));
    ASSERT_NE(m.m, nullptr);
    for (KS_TSS_MESH *x : ms)
        EXPECT_EQ(x, nullptr);
    EXPECT_EQ(m.m->num_poly, 5 * 2 + 8 + 4);
    EXPECT_EQ(triangles(m.m), m.m->num_poly);
    EXPECT_EQ(m.m->num_vert, 8 + 4 + 1);
    std::string why;
    EXPECT_EQ(open_edges(m.m, &why), 0);
    EXPECT_EQ(why, "");
    EXPECT_EQ(m.m->num_vert - m.m->num_edge / 2 + m.m->num_poly, 2);
    EXPECT_TRUE(on_cube(m.m));
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0);
}

TEST(ShellStitch, NearVerticesMergeAndFarOnesSplit)
{
    // Every face has a vertex at the middle of each side; face 0's are
    // moved along its sides by delta.  Below a tenth of the shorter
    // adjacent edge (0.05) they merge with the neighbours', above it both
    // stay and each side's edge is split at the other's vertex.
    struct Case {
        double delta;
        int verts, polys;
    } cases[] = {{0.0, 26, 48}, {0.01, 26, 48}, {0.045, 26, 48}, {0.06, 30, 56}, {0.2, 30, 56}};
    for (const Case &c : cases) {
        topotest::CubeShell cube;
        std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}});
        ks_tss_vert *v = ms[0]->vert;
        int moved = 0;
        for (int i = 0; i < ms[0]->num_vert; ++i, v = v->next) {
            int mid = -1, ends = 0;
            for (int k = 0; k < 2; ++k) {
                if (v->xyz[k] == 0.5)
                    mid = k;
                else
                    ends += v->xyz[k] == 0.0 || v->xyz[k] == 1.0;
            }
            if (mid >= 0 && ends == 1) {
                v->xyz[mid] += c.delta;
                ++moved;
            }
        }
        ASSERT_EQ(moved, 4);
        OwnedSetup s;
        Mesh m;
        m.m = ks_tss_shell_stitch(cube.shell, s.s, ms.data(), static_cast<int>(ms.size()));
        ASSERT_NE(m.m, nullptr);
        EXPECT_EQ(m.m->num_vert, c.verts) << c.delta;
        EXPECT_EQ(m.m->num_poly, c.polys) << c.delta;
        std::string why;
        EXPECT_EQ(open_edges(m.m, &why), 0) << c.delta;
        EXPECT_EQ(why, "") << c.delta;
        EXPECT_EQ(m.m->num_vert - m.m->num_edge / 2 + m.m->num_poly, 2) << c.delta;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0) << c.delta;
    }
}

// The length that the border edges of face f's side travel along x on the
// seam y = z = 0 of the cube (vertices moved below z = 0 count as on it):
// 1 when they run from one end to the other in order, more when they turn
// back.
double seam_travel(KS_TSS_MESH *m, const ks_face *f)
{
    double x = 0.0;
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        const ks_ob *o = e->end[0].obj;
        if (!e->on_bnd || !o || ks_id_object(const_cast<ks_ob *>(o)) != KS_TEDGE_ID ||
            reinterpret_cast<const ks_tedge *>(o)->owner->owner != f)
            continue;
        const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
        if (A[1] == 0.0 && B[1] == 0.0 && A[2] <= 0.0 && B[2] <= 0.0)
            x += std::fabs(B[0] - A[0]);
    }
    return x;
}

TEST(ShellStitch, SidesApartAcrossTheSeamAreWalkedInOrder)
{
    // On the edge y = z = 0 face 0 (z = 0) has a vertex at x = 0.5; face 2
    // (y = 0) has two, moved to x = 0.4 and 0.6 and out of the cube across
    // the edge by gap (below z = 0, in face 2's plane).  From either end of
    // the edge face 2's first vertex comes before face 0's along the seam,
    // yet lies farther from the end once the gap passes about a third of
    // the edge's length: a walk that orders by distance takes face 0's
    // vertex first and turns back along the seam to the one it passed.
    // Every gap gives a closed mesh whose two sides run along the seam in
    // order.
    for (double gap : {0.0, 0.1, 0.35, 0.6}) {
        topotest::CubeShell cube;
        std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}, {2, 4}});
        ks_tss_vert *v = ms[2]->vert;
        int moved = 0;
        for (int i = 0; i < ms[2]->num_vert; ++i, v = v->next)
            if (v->xyz[2] == 0.0 && v->xyz[0] > 0.0 && v->xyz[0] < 1.0) {
                v->xyz[0] = v->xyz[0] < 0.5 ? 0.4 : 0.6;
                v->xyz[2] = -gap;
                ++moved;
            }
        ASSERT_EQ(moved, 2);
        OwnedSetup s;
        Mesh m;
        m.m = ks_tss_shell_stitch(cube.shell, s.s, ms.data(), static_cast<int>(ms.size()));
        ASSERT_NE(m.m, nullptr) << gap;
        std::string why;
        EXPECT_EQ(open_edges(m.m, &why), 0) << gap;
        EXPECT_EQ(why, "") << gap;
        EXPECT_EQ(m.m->num_vert - m.m->num_edge / 2 + m.m->num_poly, 2) << gap;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0) << gap;
        EXPECT_NEAR(seam_travel(m.m, cube.faces[0]), 1.0, 1e-12) << gap;
        EXPECT_NEAR(seam_travel(m.m, cube.faces[2]), 1.0, 1e-12) << gap;
    }
}

// A refusal inside the closest-point services may be absorbed by their
// fallbacks (their temporary pools keep what they took); a run must then
// still give the whole stitched mesh.  Any other refusal gives no mesh.
// Leaks are left to the leak checker, since the pools outlive the call.
TEST(ShellStitch, RefusedAllocationsGiveNoMeshOrTheWholeOne)
{
    topotest::CubeShell cube;
    OwnedSetup s;
    KsCountingMemory mem;
    long k = 0;
    for (;; ++k) {
        std::vector<KS_TSS_MESH *> ms = face_meshes(cube, {{0, 3}});
        mem.fail_once(k);
        KS_TSS_MESH *m = ks_tss_shell_stitch(cube.shell, s.s, ms.data(), static_cast<int>(ms.size()));
        const long refused = mem.refusals();
        mem.fail_once(-1);
        for (KS_TSS_MESH *x : ms)
            EXPECT_EQ(x, nullptr) << k;
        if (m) {
            EXPECT_EQ(m->num_poly, 22) << k;
            EXPECT_EQ(m->num_vert, 13) << k;
            EXPECT_EQ(count_open(m), 0) << k;
            ks_tss_return_mesh(&m);
        }
        if (refused == 0)
            break;
    }
    EXPECT_GT(k, 10);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Every seventh allocation refused in turn: no mesh, or the whole one.
TEST(ShellTessellation, RefusedAllocationsLeaveThePointerOrGiveTheWholeMesh)
{
    topotest::CubeShell cube;
    KsCountingMemory mem;
    KS_TSS_MESH *const sentinel = reinterpret_cast<KS_TSS_MESH *>(0x10);
    {
        OwnedSetup s;
        Mesh warm;
        ASSERT_EQ(ks_tss_shell(cube.shell, s.s, &warm.m), 0); // caches the faces' boxes
    }
    long k = 0;
    for (;; k += 7) {
        OwnedSetup s;
        const size_t live = mem.live();
        mem.fail_once(k);
        KS_TSS_MESH *m = sentinel;
        const int code = ks_tss_shell(cube.shell, s.s, &m);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (code == 0) {
            // Whole, also when a closest-point fallback absorbed the refusal.
            EXPECT_EQ(m->num_poly, 192) << k;
            EXPECT_EQ(m->num_vert, 98) << k;
            EXPECT_EQ(count_open(m), 0) << k;
            ks_tss_return_mesh(&m);
        } else {
            EXPECT_EQ(m, sentinel) << k;
        }
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(mem.live(), live);
            break;
        }
    }
    EXPECT_GT(k, 0);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

namespace {

// Each cube face tessellated with ks_tss_num_tri.
std::vector<KS_TSS_MESH *> num_tri_meshes(topotest::CubeShell &cube, std::vector<int> targets)
{
    std::vector<KS_TSS_MESH *> out;
    for (size_t i = 0; i < cube.faces.size(); ++i) {
        KS_TSS_MESH *m = nullptr;
        EXPECT_EQ(ks_tss_num_tri(reinterpret_cast<ks_ob *>(cube.faces[i]), targets[i], 0, &m), 0);
        out.push_back(m);
    }
    return out;
}

// Whether the face driver gives every border end of the cube's faces the
// parameter t of its vertex on the edge's 3-D curve (own or twin's): the
// stitching by edge parameters pairs by t alone.
bool border_t_matches_positions(topotest::CubeShell &cube)
{
    bool ok = true;
    for (ks_face *f : cube.faces) {
        KS_TSS_MESH *m = nullptr;
        if (ks_tss_num_tri(reinterpret_cast<ks_ob *>(f), 10, 0, &m) != 0)
            return false;
        ks_tss_edge *e = m->edge;
        for (int i = 0; i < m->num_edge; ++i, e = e->next) {
            if (!e->on_bnd)
                continue;
            for (int j = 0; j < 2; ++j) {
                auto *te = reinterpret_cast<ks_tedge *>(e->end[j].obj);
                double P[3];
                if (ks_eval1_0(e->end[j].t, reinterpret_cast<ks_ob *>(ks_edge_of_te(te)), P) < 0 ||
                    dist3(P, e->vert[j]->xyz) > 1e-9)
                    ok = false;
            }
        }
        ks_tss_return_mesh(&m);
    }
    return ok;
}

#define REQUIRE_BORDER_T(cube)                                                                                 \
    ASSERT_TRUE(border_t_matches_positions(cube)) << "a border end's t is not its vertex's parameter"

// The eight corner positions of the unit cube that some vertex of m holds.
int corners_held(KS_TSS_MESH *m)
{
    std::set<int> held;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next) {
        bool corner = true;
        int bits = 0;
        for (int k = 0; k < 3; ++k) {
            corner = corner && (v->xyz[k] == 0.0 || v->xyz[k] == 1.0);
            bits |= (v->xyz[k] == 1.0) << k;
        }
        if (corner)
            held.insert(bits);
    }
    return static_cast<int>(held.size());
}

} // namespace

TEST(ShellConveniences, NumPlyGivesTheAlignedUnionOfTheFaces)
{
    topotest::CubeShell cube;
    REQUIRE_BORDER_T(cube);
    OwnedSetup s;
    Mesh m;
    ASSERT_EQ(ks_tss_sh_num_ply(cube.shell, s.s, 60, 0, &m.m), 0);
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m.m->num_poly, 48);
    EXPECT_EQ(triangles(m.m), 48);
    // The faces keep their own vertex records; the border edges are
    // twinned across the meshes to edges with the same end positions.
    EXPECT_EQ(m.m->num_vert, 54);
    std::string why;
    EXPECT_EQ(open_edges(m.m, &why, false), 0);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(on_cube(m.m));
}

TEST(ShellConveniences, AFailingFaceGivesItsCodeAndTheOthersMesh)
{
    topotest::CubeShell cube;
    OwnedSetup s;
    DotFace dot(cube, 4);
    KS_TSS_MESH *alone = nullptr;
    const int want = ks_tss_num_tri(reinterpret_cast<ks_ob *>(cube.faces[4]), 10, 0, &alone);
    ks_tss_return_mesh(&alone);
    ASSERT_NE(want, 0);
    Mesh m;
    m.m = reinterpret_cast<KS_TSS_MESH *>(0x10);
    EXPECT_EQ(ks_tss_sh_num_ply(cube.shell, s.s, 60, 0, &m.m), want);
    ASSERT_NE(m.m, nullptr);
    EXPECT_EQ(m.m->num_poly, 40);
    EXPECT_EQ(m.m->num_vert, 45);
    Mesh f;
    EXPECT_EQ(ks_tss_sh_std_fit(cube.shell, s.s, 0.5, 0.001, 0.2, 0, &f.m), want);
    ASSERT_NE(f.m, nullptr);
    EXPECT_GT(f.m->num_poly, 0);
}

TEST(ShellConveniences, StdFitScalesTheTolerancesWithTheShellsBox)
{
    // Unit cube: box diagonal sqrt(3).  The union must hold what each face
    // gives with ftol and del3d scaled by it (the borders agree, so nothing
    // is split).
    const double D = std::sqrt(3.0);
    struct Case {
        double rel_ftol, rel_del3d;
    } cases[] = {{0.001, 0.2}, {0.01, 0.1}, {0.0001, 0.35}};
    for (const Case &c : cases) {
        topotest::CubeShell cube;
    REQUIRE_BORDER_T(cube);
        OwnedSetup s;
        long polys = 0, verts = 0;
        for (ks_face *f : cube.faces) {
            KS_TSS_MESH *one = nullptr;
            ASSERT_EQ(ks_tss_ftol_chr_del3d_mined(reinterpret_cast<ks_ob *>(f), c.rel_ftol * D, 0.5,
                                                  c.rel_del3d * D, 0, &one),
                      0);
            polys += one->num_poly;
            verts += one->num_vert;
            ks_tss_return_mesh(&one);
        }
        Mesh m;
        ASSERT_EQ(ks_tss_sh_std_fit(cube.shell, s.s, 0.5, c.rel_ftol, c.rel_del3d, 0, &m.m), 0);
        EXPECT_EQ(m.m->num_poly, polys) << c.rel_del3d;
        EXPECT_EQ(m.m->num_vert, verts) << c.rel_del3d;
        std::string why;
        EXPECT_EQ(open_edges(m.m, &why, false), 0) << c.rel_del3d;
        EXPECT_EQ(why, "");
    }
    topotest::CubeShell cube;
    OwnedSetup s;
    Mesh m;
    EXPECT_EQ(ks_tss_sh_std_fit(cube.shell, s.s, NAN, 0.001, 0.2, 0, &m.m), -1);
    EXPECT_EQ(m.m, nullptr);
    EXPECT_EQ(ks_tss_sh_std_fit(cube.shell, s.s, 0.5, INFINITY, 0.2, 0, &m.m), -1);
    EXPECT_EQ(m.m, nullptr);
}

TEST(StitchByParameters, AlignedMeshesArePairedUnchanged)
{
    topotest::CubeShell cube;
    REQUIRE_BORDER_T(cube);
    OwnedSetup s;
    std::vector<KS_TSS_MESH *> ms = num_tri_meshes(cube, {10, 10, 10, 10, 10, 10});
    std::vector<int> before;
    for (KS_TSS_MESH *m : ms)
        before.push_back(m->num_vert);
    int paired = -1;
    EXPECT_EQ(ks_tss_stitch_sh_meshes(cube.shell, s.s, ms.data(), &paired), 0);
    // Twelve shared edges, each with two border edges on the side that owns
    // the curve.
    EXPECT_EQ(paired, 24);
    for (size_t i = 0; i < ms.size(); ++i) {
        EXPECT_EQ(ms[i]->num_vert, before[i]);
        EXPECT_EQ(count_open(ms[i]), 0) << i;
    }
    free_meshes(ms);
}

TEST(StitchByParameters, ExtraBorderVerticesSplitTheOtherSideAndCornersStay)
{
    // Face 0 finer than its neighbours: their border edges are split at its
    // vertices; the corners of the cube never move.
    topotest::CubeShell cube;
    REQUIRE_BORDER_T(cube);
    OwnedSetup s;
    std::vector<KS_TSS_MESH *> ms = num_tri_meshes(cube, {40, 10, 10, 10, 10, 10});
    const int finer = ms[0]->num_vert;
    int paired = -1;
    EXPECT_EQ(ks_tss_stitch_sh_meshes(cube.shell, s.s, ms.data(), &paired), 0);
    EXPECT_GT(paired, 24);
    EXPECT_EQ(ms[0]->num_vert, finer);
    for (size_t i = 0; i < ms.size(); ++i) {
        EXPECT_EQ(corners_held(ms[i]), 4) << i;
        EXPECT_EQ(triangles(ms[i]), ms[i]->num_poly) << i;
    }
    Mesh u;
    u.m = ks_tss_mesh_union(static_cast<int>(ms.size()), ms.data());
    std::string why;
    EXPECT_EQ(open_edges(u.m, &why, false), 0);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(on_cube(u.m));
}

TEST(StitchByParameters, NearVerticesSnapAndASideWithoutBorderEdgesFails)
{
    // A border vertex of face 1 moved a little along its shared edge (within
    // a tenth of the adjacent edges) is snapped back, not split at.
    topotest::CubeShell cube;
    REQUIRE_BORDER_T(cube);
    OwnedSetup s;
    std::vector<KS_TSS_MESH *> ms = num_tri_meshes(cube, {10, 10, 10, 10, 10, 10});
    std::vector<int> before;
    for (KS_TSS_MESH *m : ms)
        before.push_back(m->num_vert);
    int paired = 0;
    // Face 1 is the top z = 1; move its vertex at (0.5, 0, 1) to x = 0.52.
    ks_tss_vert *v = ms[1]->vert;
    ks_tss_vert *moved = nullptr;
    for (int i = 0; i < ms[1]->num_vert; ++i, v = v->next)
        if (v->xyz[0] == 0.5 && v->xyz[1] == 0.0)
            moved = v;
    ASSERT_NE(moved, nullptr);
    moved->xyz[0] = 0.52;
    EXPECT_EQ(ks_tss_stitch_sh_meshes(cube.shell, s.s, ms.data(), &paired), 0);
    for (size_t i = 0; i < ms.size(); ++i) {
        EXPECT_EQ(ms[i]->num_vert, before[i]) << i;
        EXPECT_EQ(count_open(ms[i]), 0) << i;
    }
    free_meshes(ms);

    // A face mesh without border records on its edges (a bare surface's
    // mesh): each of its four shared edges counts as failed.
    ms = num_tri_meshes(cube, {10, 10, 10, 10, 10, 10});
    ks_tss_return_mesh(&ms[1]);
    ASSERT_EQ(ks_tss_num_tri(reinterpret_cast<ks_ob *>(cube.faces[1]->srf), 10, 0, &ms[1]), 0);
    EXPECT_EQ(ks_tss_stitch_sh_meshes(cube.shell, s.s, ms.data(), &paired), 4);
    EXPECT_EQ(paired, 16);
    free_meshes(ms);
}

TEST(ShellStitch, UnevenBicubicTopStitchesWatertight)
{
    // The top face z = 1 on a bicubic plane whose control points crowd
    // towards its low corner: its border vertices fall between those of its
    // neighbours, so the seams need splits and merges.
    topotest::CubeShell cube;
    ks_face *top = cube.faces[1];
    const double g[4] = {0.0, 0.05, 0.15, 1.0};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {g[i], g[j], 1.0});
    ks_surface *kept = top->srf;
    top->srf = srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    OwnedSetup s;
    Mesh m;
    const int code = ks_tss_shell(cube.shell, s.s, &m.m);
    ks_ob *o = reinterpret_cast<ks_ob *>(top->srf);
    ks_delete(&o);
    top->srf = kept;
    ASSERT_EQ(code, 0);
    EXPECT_GT(m.m->num_vert, 98);
    std::string why;
    EXPECT_EQ(open_edges(m.m, &why), 0);
    EXPECT_EQ(why, "");
    EXPECT_EQ(m.m->num_vert - m.m->num_edge / 2 + m.m->num_poly, 2);
    EXPECT_TRUE(on_cube(m.m, 1e-9));
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m.m)), 0);
}

TEST(ShellConveniences, RefusedAllocationsGiveACodeAndLeakNothing)
{
    // A refusal in a face's tessellation leaves that face out (its code
    // with the others' mesh); one in the shell's own work gives -1 and no
    // mesh.  Either way nothing stays allocated.
    topotest::CubeShell cube;
    OwnedSetup s;
    KsCountingMemory mem;
    {
        Mesh warm;
        ASSERT_EQ(ks_tss_sh_num_ply(cube.shell, s.s, 60, 0, &warm.m), 0); // caches the boxes
    }
    const size_t base = mem.live();
    long k = 0;
    for (;; ++k) {
        mem.fail_once(k);
        KS_TSS_MESH *m = reinterpret_cast<KS_TSS_MESH *>(0x10);
        const int code = ks_tss_sh_num_ply(cube.shell, s.s, 60, 0, &m);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (code == 0) {
            ASSERT_NE(m, nullptr) << k;
            EXPECT_EQ(m->num_poly, 48) << k;
        } else if (m) {
            EXPECT_LT(m->num_poly, 48) << k;
        }
        ks_tss_return_mesh(&m);
        EXPECT_EQ(mem.live(), base) << k;
        if (refused == 0)
            break;
    }
    EXPECT_GT(k, 10);
}

// A face tolerance that can never be met is refused before any face is cut:
// left to run, a box at -1 splits until memory runs out.
TEST(ShellTessellation, FaceToleranceThatIsNotPositiveIsRefusedAtOnce)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    topotest::CubeShell cube;
    double centre[3] = {0, 0, 0};
    ks_shell *sphere = ks_sh_sph(centre, 1.0);
    ASSERT_NE(sphere, nullptr);
    ks_sh_no_flipnrm(sphere);
    KS_TSS_MESH *const sentinel = reinterpret_cast<KS_TSS_MESH *>(0x10);
    for (double ftol : {0.0, -0.0, -1.0, -1e-9, nan, inf, -inf}) {
        SCOPED_TRACE(ftol);
        for (ks_shell *shell : {cube.shell, sphere}) {
            OwnedSetup s;
            ks_tss_setup_subd_crit_ftol(s.s, ftol);
            KS_TSS_MESH *m = sentinel;
            EXPECT_EQ(ks_tss_shell(shell, s.s, &m), -1);
            EXPECT_EQ(m, sentinel);
            Mesh face;
            EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(shell->face0), s.s, &face.m), -1);
            EXPECT_EQ(face.m, nullptr);
        }
    }
    // The smallest positive tolerances still mesh; the switch off ignores
    // the value.
    OwnedSetup s;
    ks_tss_setup_subd_crit_ftol(s.s, -1.0);
    s.s->use_ftol = 0;
    Mesh m;
    EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m.m), 0);
    EXPECT_EQ(m.m->num_poly, 192);
    ks_tss_setup_subd_crit_ftol(s.s, 1e-300);
    Mesh flat;
    EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &flat.m), 0);
    EXPECT_EQ(flat.m->num_poly, 192);
    ks_ob *o = reinterpret_cast<ks_ob *>(sphere);
    ks_delete(&o);
}

// The shell's own checks come in a fixed order before any face is meshed:
// the unpaired edge (-1), the flipped normals (1), then the face tolerance
// (-1, the face driver's code).  The tolerance is looked at before anything
// is built for the faces: no block is taken (the array of face meshes, the
// prepared stand-ins of the edges) and the setup is not written to.
TEST(ShellTessellation, BadFaceToleranceIsRefusedInOrderBeforeAnyWork)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KS_TSS_MESH *const sentinel = reinterpret_cast<KS_TSS_MESH *>(0x10);
    struct Case {
        const char *what;
        bool flip, unpaired;
        int code;
    };
    const Case cases[] = {
        {"bad tolerance alone", false, false, -1},
        {"a flipped face first", true, false, 1},
        {"an unpaired edge first", false, true, -1},
        {"an unpaired edge before a flipped face", true, true, -1},
    };
    for (const Case &c : cases)
        for (double ftol : {-1.0, nan, 0.0}) {
            SCOPED_TRACE(std::string(c.what) + ", ftol " + std::to_string(ftol));
            topotest::CubeShell cube;
            if (c.flip)
                cube.faces[3]->flipnorm = 1;
            ks_tedge *te = cube.faces[0]->ob->te0->next;
            ks_tedge *p = te->prev, *n = te->next;
            ks_tedge *keep_te = te->twin, *keep_p = p->twin, *keep_n = n->twin;
            if (c.unpaired) {
                ks_tedge *other = cube.faces[5]->ob->te0;
                te->twin = nullptr;
                n->twin = other;
                p->twin = other->next;
            }
            OwnedSetup s;
            ks_tss_setup_subd_crit_ftol(s.s, ftol);
            s.s->use_max_subd_level = 0;
            KS_TSS_MESH *m = sentinel;
            long taken = 0;
            {
                KsCountingMemory mem;
                EXPECT_EQ(ks_tss_shell(cube.shell, s.s, &m), c.code);
                taken = mem.allocations();
            }
            EXPECT_EQ(taken, 0) << "nothing built before the refusal";
            EXPECT_EQ(m, sentinel);
            EXPECT_EQ(s.s->use_max_subd_level, 0) << "the setup is not touched";
            te->twin = keep_te;
            p->twin = keep_p;
            n->twin = keep_n;
        }
}
