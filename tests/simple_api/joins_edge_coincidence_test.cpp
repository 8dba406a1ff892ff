// Faces join where their edges run together in space, whatever the edges'
// parametrisation: the box [0, 2]^3 as six faces whose shared edges run in
// opposite directions, one face's edge with curves at speeds unlike each
// other's and the other face's.  The join closes the box, every twin's
// tolerance holds the true gap between its uv curve and the shared curve,
// and an edge that does not run along another stays open and is told of.
// (A uv curve drawn off its edge by more than the edge's tolerance, as
// files give them, is in tests/topology/edge_coincidence_joining_test.cpp:
// such a face does not pass the check these calls make.)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ks_test.h"
#include "simple_api_objects.h"
#include "object/file/file_io.h"
#include "simple_api/joins.h"
#include "topology/records/topology_queries.h"

namespace {

using apitest::drop;
using V3 = std::array<double, 3>;

// How the top face's edge along y = 0 is drawn.
struct TopEdge {
    const char *name;
    double lift; // the top face raised off the sides by this
    int open;      // open edges after the join
};

V3 at(const V3 &O, const V3 &e1, const V3 &e2, double u, double v)
{
    return {O[0] + u * e1[0] + v * e2[0], O[1] + u * e1[1] + v * e2[1], O[2] + u * e1[2] + v * e2[2]};
}

// The face O + u e1 + v e2 over [0, 2]^2 (normal e1 x e2 outward), its loop
// the square's sides counter-clockwise in uv, each a straight edge over
// [0, 1] of tolerance 0.001.  The top face's first side (from (0, 0, 2) to
// (2, 0, 2)) is drawn as told.
ks_face *box_face(const V3 &O, const V3 &e1, const V3 &e2, const TopEdge *top)
{
    const double C[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    ks_tedge *ring = nullptr;
    for (int i = 0; i < 4; ++i) {
        const double *a = C[i], *b = C[(i + 1) % 4];
        const V3 A = at(O, e1, e2, a[0], a[1]), B = at(O, e1, e2, b[0], b[1]);
        ks_curve *edge, *pc;
        if (top && i == 0) {
            // The curve reaches x = 1.3 halfway through its parameters, the
            // uv curve (cubic) u = 1.
            edge = topotest::curve(2, 0, 1, {{A[0], A[1], A[2]}, {1.6, 0, A[2]}, {B[0], B[1], B[2]}});
            pc = topotest::curve(3, 0, 1, {{0, 0}, {2.0 / 3.0, 0}, {4.0 / 3.0, 0}, {2, 0}});
        } else {
            edge = topotest::line({A[0], A[1], A[2]}, {B[0], B[1], B[2]});
            pc = topotest::line({a[0], a[1]}, {b[0], b[1]});
        }
        ks_tedge *te = ks_bld_te(ring, nullptr, nullptr, edge, 1e-3, 0, -1, 1, pc, 1e-3, nullptr);
        if (!ring)
            ring = te;
    }
    const V3 P00 = O, P10 = at(O, e1, e2, 2, 0), P01 = at(O, e1, e2, 0, 2), P11 = at(O, e1, e2, 2, 2);
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 2}, {0, 2},
                                          {P00[0], P00[1], P00[2], P10[0], P10[1], P10[2], P01[0], P01[1],
                                           P01[2], P11[0], P11[1], P11[2]});
    return ks_bld_face(nullptr, nullptr, nullptr, s, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, ring));
}

// The six faces, the top one first, as a list owning them.
ks_list *box_faces(const TopEdge &top)
{
    const V3 X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_add_link(l, box_face({0, 0, 2 + top.lift}, X, Y, &top), 1);
    ks_add_link(l, box_face({0, 0, 0}, Y, X, nullptr), 1);
    ks_add_link(l, box_face({0, 0, 0}, X, Z, nullptr), 1);
    ks_add_link(l, box_face({0, 2, 0}, Z, X, nullptr), 1);
    ks_add_link(l, box_face({0, 0, 0}, Z, Y, nullptr), 1);
    ks_add_link(l, box_face({2, 0, 0}, Y, Z, nullptr), 1);
    return l;
}

double segment_distance(const V3 &P, const V3 &A, const V3 &B)
{
    V3 d{}, w{};
    double dd = 0, dw = 0;
    for (int k = 0; k < 3; ++k) {
        d[k] = B[k] - A[k];
        w[k] = P[k] - A[k];
        dd += d[k] * d[k];
        dw += d[k] * w[k];
    }
    const double t = std::fmin(1.0, std::fmax(0.0, dw / dd));
    double s = 0;
    for (int k = 0; k < 3; ++k)
        s += (w[k] - t * d[k]) * (w[k] - t * d[k]);
    return std::sqrt(s);
}

// Each twin edge's uv curve lies on its face's surface within the edge's
// tolerance of the straight box edge the pair stands for (its ends are the
// corners the shared curve joins).
void expect_tolerances_hold(ks_shell *s)
{
    for (ks_face *f : booltest::faces_of(s))
        for (ks_tedge *te : topotest::loop_edges(f)) {
            ASSERT_NE(te->twin, nullptr);
            ks_curve *shared = te->edge ? te->edge : te->twin->edge;
            ASSERT_NE(shared, nullptr);
            const std::vector<double> d = topotest::domain_of(shared), p = topotest::domain_of(te->pedge);
            const std::vector<double> a = topotest::point_at(shared, d[0], 3), b = topotest::point_at(shared, d[1], 3);
            const V3 A = {a[0], a[1], a[2]}, B = {b[0], b[1], b[2]};
            double worst = 0;
            for (int i = 0; i <= 256; ++i) {
                const std::vector<double> uv = topotest::point_at(te->pedge, p[0] + (p[1] - p[0]) * i / 256.0, 2);
                V3 P{};
                ASSERT_GE(ks_eval_srf_0(uv[0], uv[1], f->srf, P.data()), 0);
                worst = std::fmax(worst, segment_distance(P, A, B));
            }
            EXPECT_LE(worst, te->e_tol + 1e-12);
        }
}

std::string g_printed;
int keep_print(const char *text)
{
    g_printed += text;
    return 0;
}

struct EdgeCoincidence : ::testing::Test {
    ks_prstr_fn before = nullptr;
    void SetUp() override
    {
        g_printed.clear();
        before = ks_init_prstr(keep_print);
    }
    void TearDown() override { ks_init_prstr(before); }
};

const TopEdge kTopEdges[] = {
    {"uneven speeds, opposite direction", 0.0, 0},
    {"top face raised off the sides by 0.01", 0.01, 8},
};

void expect_closed_box(ks_shell *s)
{
    EXPECT_EQ(ks_count(s), 6);
    EXPECT_EQ(ks_check(s), 0);
    EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
    ks_sh_set_outer(s);
    EXPECT_NE(s->outer, 0);
    EXPECT_NEAR(booltest::volume(s), 8.0, 1e-9);
    expect_tolerances_hold(s);
}

TEST_F(EdgeCoincidence, ListJoinsTheBoxWhereverItsEdgesRunTogether)
{
    KsCountingMemory mem;
    {
        ks_ob *ob = box_faces(kTopEdges[0]);
        ASSERT_EQ(Ks_join_list(&ob), 0);
        ASSERT_EQ(ks_id_object(ob), KS_SHELL_ID);
        expect_closed_box(static_cast<ks_shell *>(ob));
        EXPECT_EQ(g_printed, "");
        drop(ob);
    }
    {
        // The top face joins nothing: the open shell of five and the face
        // remain, and the join tells of their 4 + 4 open edges.
        ks_ob *ob = box_faces(kTopEdges[1]);
        ASSERT_EQ(Ks_join_list(&ob), 1);
        ASSERT_EQ(ks_id_object(ob), KS_LIST_ID);
        EXPECT_EQ(ks_count(ob), 2);
        EXPECT_NE(g_printed.find("Ks_join_list: 8 edges left open"), std::string::npos) << g_printed;
        drop(ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// The top face taken last into the shell of the other five.
TEST_F(EdgeCoincidence, FaceTakenIntoTheShellOfTheOthers)
{
    KsCountingMemory mem;
    for (const TopEdge &c : kTopEdges) {
        SCOPED_TRACE(c.name);
        ks_ob *faces = box_faces(c);
        ks_shell *s = nullptr;
        ASSERT_EQ(Ks_convert_to_sh(ks_index(faces, 1), &s), 0);
        bool in[6] = {false, true, false, false, false, false};
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 2; i < 6; ++i)
                if (!in[i])
                    in[i] = Ks_join_face_sh(ks_index(faces, i), s, &s) == 0;
        ASSERT_EQ(ks_count(s), 5);
        if (c.open == 0) {
            ASSERT_EQ(Ks_join_face_sh(ks_index(faces, 0), s, &s), 0);
            expect_closed_box(s);
        } else {
            EXPECT_EQ(Ks_join_face_sh(ks_index(faces, 0), s, &s), -5);
            EXPECT_EQ(ks_n_sh_null_twin(s, 0), 4);
        }
        // A single face's join does not tell: a shell built face by face
        // is open until its last face.
        EXPECT_EQ(g_printed, "");
        drop(s);
        drop(faces);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
