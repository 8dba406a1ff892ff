// Points and shells against closed shells, and the orientation flag of a
// shell, checked on cubes, boxes and a tetrahedron whose insides are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/classification/shell_containment.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "topology/records/topology_queries.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "shell_fixtures.h"
#include "topology_fixtures.h"
#include "shell_boolean_solids.h"

namespace {

using shelltest::Box;
using shelltest::Polyhedron;
using shelltest::Tetrahedron;
using topotest::CubeShell;

// Cuts the twin link of one cube edge: the edge holding the 3-D line is
// left open (its twin holds no curve and counts as nothing).
void open_one_edge(CubeShell &c)
{
    ks_tedge *holder = c.faces[0]->ob->te0;
    ASSERT_NE(holder->twin, nullptr);
    ASSERT_NE(holder->edge, nullptr);
    holder->twin->twin = nullptr;
    holder->twin = nullptr;
}

struct PointCase {
    double P[3];
    int expected;
};

// Points of the unit cube [0, 1]^3 against it, with the normals out (outer
// 1) and with every face flipped (outer -1): the answer is the same.
TEST(PointInShell, UnitCubeEitherOrientation)
{
    const double e = 0.5 * KS_tol_dist;
    const PointCase cases[] = {
        {{0.5, 0.5, 0.5}, 1},
        {{0.1, 0.9, 0.2}, 1},
        {{0.99, 0.01, 0.5}, 1},
        {{0.5, 0.5, 1.0 - e}, -1},      // within KS_tol_dist of the top
        {{1.0, 0.3, 0.6}, -1},          // on the face x = 1
        {{0.25, 0.0 + e, 0.75}, -1},    // just inside the face y = 0
        {{1.0, 1.0, 1.0}, -1},          // a corner of the box
        {{0.5, 0.5, 1.5}, 0},           // outside the box
        {{-1e-3, 0.5, 0.5}, 0},
        {{0.5, 0.5, 1.0 + e}, -1},      // outside the box, within KS_tol_dist of the top
        {{-e, 0.3, 0.6}, -1},           // likewise of the face x = 0
        {{1.0 + e, 1.0 + e, 1.0}, -1},  // beside an edge
        {{0.5, 0.5, 1.0 + 3 * e}, 0},   // beyond the tolerance
    };
    for (int flipped = 0; flipped < 2; ++flipped) {
        CubeShell c;
        if (flipped)
            shelltest::flip_all(c.shell, c.faces);
        for (const PointCase &pc : cases)
            EXPECT_EQ(ks_q_pt_in_sh(pc.P, c.shell, 1e-6), pc.expected)
                << flipped << " " << pc.P[0] << " " << pc.P[1] << " " << pc.P[2];
    }
    // The outer flag is believed: normals out but the flag saying in turns
    // the centre outside and a point outside the solid (in the box) in.
    Tetrahedron t(1.0);
    t.shell->outer = -1;
    const double in[3] = {0.2, 0.2, 0.2}, out[3] = {0.6, 0.6, 0.6};
    EXPECT_EQ(ks_q_pt_in_sh(in, t.shell, 1e-6), 0);
    EXPECT_EQ(ks_q_pt_in_sh(out, t.shell, 1e-6), 1);
}

// Inside the box of a tetrahedron but outside the solid, and inside it.
TEST(PointInShell, TetrahedronInsideItsBoxOnly)
{
    Tetrahedron t(1.0);
    const PointCase cases[] = {
        {{0.1, 0.1, 0.1}, 1},
        {{0.3, 0.3, 0.3}, 1},
        {{0.5, 0.2, 0.1}, 1},
        {{0.4, 0.4, 0.4}, 0},
        {{0.9, 0.9, 0.9}, 0},
        {{0.8, 0.1, 0.8}, 0},
        {{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, -1},
    };
    for (const PointCase &pc : cases)
        EXPECT_EQ(ks_q_pt_in_sh(pc.P, t.shell, 1e-6), pc.expected) << pc.P[0] << " " << pc.P[1] << " " << pc.P[2];
}

// Undecided and refused inputs answer 0.
TEST(PointInShell, OpenNullAndNonFinite)
{
    CubeShell c;
    const double centre[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(ks_q_pt_in_sh(centre, nullptr, 1e-6), 0);
    const double bad[][3] = {{NAN, 0.5, 0.5}, {0.5, INFINITY, 0.5}};
    for (const auto &P : bad)
        EXPECT_EQ(ks_q_pt_in_sh(P, c.shell, 1e-6), 0);
    EXPECT_EQ(ks_q_pt_in_sh(centre, c.shell, NAN), 0);
    open_one_edge(c);
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 1), 1);
    const double points[][3] = {{0.5, 0.5, 0.5}, {0.5, 0.5, 1.0}, {0.2, 0.7, 0.9}};
    for (const auto &P : points)
        EXPECT_EQ(ks_q_pt_in_sh(P, c.shell, 1e-6), 0);
}

// The outer flag found from 0: 1 with outward normals, -1 with every face
// flipped, kept when already set, 0 once a face is missing or an edge open.
TEST(ShellOuterFlag, FromZero)
{
    for (int flipped = 0; flipped < 2; ++flipped) {
        CubeShell c;
        if (flipped)
            shelltest::flip_all(c.shell, c.faces);
        c.shell->outer = 0;
        ks_sh_set_outer(c.shell);
        EXPECT_EQ(c.shell->outer, flipped ? -1 : 1);
    }
    {
        Box b({-2, 0, 1}, {3, 0.5, 4});
        b.shell->outer = 0;
        ks_sh_set_outer(b.shell);
        EXPECT_EQ(b.shell->outer, 1);
        Tetrahedron t(2.0, {1, -1, 0});
        t.shell->outer = 0;
        ks_sh_set_outer(t.shell);
        EXPECT_EQ(t.shell->outer, 1);
    }
    {
        // A non-zero flag stays, right or wrong.
        CubeShell c;
        c.shell->outer = -1;
        ks_sh_set_outer(c.shell);
        EXPECT_EQ(c.shell->outer, -1);
    }
    {
        // One face taken out: its neighbours' edges are left open.
        CubeShell c;
        ks_face *top = c.faces[1];
        ks_ob *ob = top;
        c.shell->face0->next = top->next; // unlink from the ring
        top->next->prev = c.shell->face0;
        top->next = top->prev = top;
        top->owner = nullptr;
        ks_delete(&ob);
        c.shell->outer = 1;
        ks_sh_set_outer(c.shell);
        EXPECT_EQ(c.shell->outer, 0);
    }
    {
        CubeShell c;
        open_one_edge(c);
        c.shell->outer = -1;
        ks_sh_set_outer(c.shell);
        EXPECT_EQ(c.shell->outer, 0);
    }
    ks_sh_set_outer(nullptr);
}

// Shell in shell: a small cube inside a large one, either order; disjoint
// shells whose boxes overlap; shells apart.
TEST(ShellInShell, NestedDisjointApart)
{
    Box small({0.3, 0.4, 0.2}, {0.6, 0.7, 0.5});
    Box large({-1, -1, -1}, {2, 2, 2});
    EXPECT_EQ(ks_q_sh_in_sh(small.shell, large.shell, 1e-6), 2);
    EXPECT_EQ(ks_q_sh_in_sh(large.shell, small.shell, 1e-6), 1);
    // The tetrahedron's box holds the little box, the tetrahedron does not.
    Tetrahedron t(1.0);
    Box corner({0.7, 0.7, 0.7}, {0.9, 0.9, 0.9});
    EXPECT_EQ(ks_q_sh_in_sh(t.shell, corner.shell, 1e-6), 0);
    EXPECT_EQ(ks_q_sh_in_sh(corner.shell, t.shell, 1e-6), 0);
    // A small box inside the tetrahedron.
    Box inner({0.1, 0.1, 0.1}, {0.2, 0.2, 0.2});
    EXPECT_EQ(ks_q_sh_in_sh(inner.shell, t.shell, 1e-6), 2);
    EXPECT_EQ(ks_q_sh_in_sh(t.shell, inner.shell, 1e-6), 1);
    // Apart: boxes do not meet.
    CubeShell far({5, 5, 5});
    EXPECT_EQ(ks_q_sh_in_sh(far.shell, large.shell, 1e-6), 0);
    EXPECT_EQ(ks_q_sh_in_sh(nullptr, large.shell, 1e-6), 0);
    EXPECT_EQ(ks_q_sh_in_sh(large.shell, nullptr, 1e-6), 0);
}

// Shells that share faces or coincide: the samples that lie on the other
// shell say nothing, so the answer comes from one that lies strictly
// inside or outside, and shells lying wholly on each other coincide (the
// first inside the second).
TEST(ShellInShell, SharedFacesAndCoincidentShells)
{
    struct Case {
        const char *what;
        shelltest::Vec alo, ahi, blo, bhi;
        int ab, ba; // ks_q_sh_in_sh(A, B) and (B, A)
    };
    const Case cases[] = {
        {"identical", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 2, 2},
        {"sharing part of a face", {0, 0.5, 0.5}, {1, 1.5, 1.5}, {0, 0, 0}, {2, 2, 2}, 2, 1},
        {"sharing three faces at a corner", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {2, 2, 2}, 2, 1},
        {"sharing a whole face, as long as the other", {0, 0, 0}, {1, 2, 2}, {0, 0, 0}, {2, 2, 2}, 2, 1},
        {"touching along a face from outside", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1}, 0, 0},
        {"touching part of a face from outside", {0, 0, 0}, {1, 1, 1}, {1, 0.25, 0.25}, {2, 0.75, 0.75}, 0, 0},
        // Within the tolerance of each other the shells coincide, though
        // the samples of one lie just outside the other's box.
        {"moved by tol/10", {0, 0, 0}, {1, 1, 1}, {1e-7, 1e-7, 1e-7}, {1 + 1e-7, 1 + 1e-7, 1 + 1e-7}, 2, 2},
        {"shrunk by tol/10", {0, 0, 0}, {1, 1, 1}, {1e-7, 1e-7, 1e-7}, {1 - 1e-7, 1 - 1e-7, 1 - 1e-7}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Box a(c.alo, c.ahi), b(c.blo, c.bhi);
        EXPECT_EQ(ks_q_sh_in_sh(a.shell, b.shell, 1e-6), c.ab);
        EXPECT_EQ(ks_q_sh_in_sh(b.shell, a.shell, 1e-6), c.ba);
    }
}

TEST(ShellInShell, CoincidentCurvedShells)
{
    // Two spheres of eight triangles built alike: every vertex and every
    // face point of one lies on the other.
    double C[3] = {0.2, -0.1, 0.3};
    int err = 0;
    ks_shell *s1 = ks_sh_sph_wop(C, 0.75, 1e-6, &err), *s2 = ks_sh_sph_wop(C, 0.75, 1e-6, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ks_q_sh_in_sh(s1, s2, 1e-6), 2);
    // A cylinder standing in a box on its bottom and top faces: its circle
    // edges lie on the box; its side does not.
    ks_shell *cyl = booltest::cylinder_shell(0.5, 0.5, 0.25, 0, 1);
    ks_shell *box = booltest::box_shell(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(ks_q_sh_in_sh(cyl, box, 1e-6), 2);
    EXPECT_EQ(ks_q_sh_in_sh(box, cyl, 1e-6), 1);
    for (ks_shell *s : {s1, s2, cyl, box}) {
        ks_ob *o = s;
        ks_delete(&o);
    }
}

// Refusing each allocation of a query in turn, on shells built afresh for
// every run: once the shells are deleted again nothing is left over, and
// the answer is the right one or the undecided one.  (Boxes and other
// caches the shells keep are freed with them.)
struct ShellQueriesRefused : BalancedMemoryTest {};

// query(cube, small box) answers an int.
template <class Query> void sweep(Query query, KsCountingMemory &mem, int right, int undecided, const char *what)
{
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        long refused = 0;
        int r = 0;
        {
            CubeShell c;
            Box small({0.3, 0.4, 0.2}, {0.6, 0.7, 0.5});
            mem.fail_once(k);
            r = query(c, small);
            refused = mem.refusals();
            mem.fail_once(-1);
        }
        EXPECT_EQ(mem.live(), live) << what << " " << k;
        if (refused == 0) {
            EXPECT_EQ(r, right) << what;
            EXPECT_GT(k, 0) << what << ": builds temporary edges";
            break;
        }
        EXPECT_TRUE(r == right || r == undecided) << what << " " << k << ": " << r;
    }
}

TEST_F(ShellQueriesRefused, EachAllocationInTurn)
{
    const double centre[3] = {0.5, 0.5, 0.5}, near_top[3] = {0.2, 0.3, 0.9};
    sweep([&](CubeShell &c, Box &) { return ks_q_pt_in_sh(centre, c.shell, 1e-6); }, mem, 1, 0, "centre");
    sweep([&](CubeShell &c, Box &) { return ks_q_pt_in_sh(near_top, c.shell, 1e-6); }, mem, 1, 0, "near the top");
    sweep([&](CubeShell &c, Box &b) { return ks_q_sh_in_sh(b.shell, c.shell, 1e-6); }, mem, 2, 0, "small in cube");
    sweep([&](CubeShell &c, Box &b) { return ks_q_sh_in_sh(c.shell, b.shell, 1e-6); }, mem, 1, 0,
          "cube around small");
    for (int flipped = 0; flipped < 2; ++flipped) {
        sweep(
            [&](CubeShell &c, Box &) {
                if (flipped)
                    shelltest::flip_all(c.shell, c.faces);
                c.shell->outer = 0;
                ks_sh_set_outer(c.shell);
                return c.shell->outer;
            },
            mem, flipped ? -1 : 1, 0, "outer flag");
    }
}

} // namespace
