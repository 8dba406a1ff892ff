// Neighbours of loops, points on trimming edges, open edges of faces and
// shells, the true end of an edge and untrimmed faces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "topology/records/topology_queries.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "topology_fixtures.h"

namespace {

using topotest::CubeShell;
using topotest::loop_edges;
using topotest::polygon_face;

using topotest::FaceHolder;

// Counted twins and whether one lies in another loop.
TEST(LoopNeighbours, TwinsHereAndElsewhere)
{
    int other = 7;
    EXPECT_EQ(ks_q_bnd_has_neigh(nullptr, &other), 0);
    EXPECT_EQ(other, 0);
    {
        FaceHolder h(polygon_face(topotest::unit_square_ccw()));
        other = 7;
        EXPECT_EQ(ks_q_bnd_has_neigh(h.f->ob, &other), 0);
        EXPECT_EQ(other, 0);
    }
    {
        CubeShell c;
        for (ks_face *f : c.faces) {
            other = 7;
            EXPECT_EQ(ks_q_bnd_has_neigh(f->ob, &other), 4);
            EXPECT_EQ(other, 1);
        }
    }
    {
        // The seam edges of a tube are twins in one loop.
        topotest::SeamFace s;
        other = 7;
        EXPECT_EQ(ks_q_bnd_has_neigh(s.face->ob, &other), 2);
        EXPECT_EQ(other, 0);
        EXPECT_EQ(ks_q_bnd_has_neigh(s.face->ob, nullptr), 2);
        // An edge that is its own twin is no neighbour.
        s.bottom->twin = s.bottom;
        EXPECT_EQ(ks_q_bnd_has_neigh(s.face->ob, &other), 2);
        s.bottom->twin = nullptr;
    }
}

struct OnEdgeCase {
    double P[3];
    int expected;
    int edge; // index in the loop, -1 for none
    double t;
};

// Points against the unit square's edges (each over [0, 1] from corner to
// corner): inside an edge 1, at a corner 2 (the first edge in loop order
// holding it), off all edges 0.
TEST(PointOnEdge, UnitSquareLoop)
{
    FaceHolder h(polygon_face(topotest::unit_square_ccw()));
    const std::vector<ks_tedge *> e = loop_edges(h.f);
    const double in = 0.5 * KS_tol_dist, out = 2.0 * KS_tol_dist;
    const OnEdgeCase cases[] = {
        {{0.5, 0, 0}, 1, 0, 0.5},
        {{0.25, in, 0}, 1, 0, 0.25},
        {{0.25, 0, -in}, 1, 0, 0.25},
        {{1, 0.75, 0}, 1, 1, 0.75},
        {{0, 0.75, 0}, 1, 3, 0.25},
        {{1, 0, 0}, 2, 0, 1.0},  // end of the bottom, start of the right side
        {{0, 0, 0}, 2, 0, 0.0},
        {{0, 1, 0}, 2, 2, 1.0},
        {{0.25, out, 0}, 0, -1, 0.0},
        {{0.5, 0.5, 0}, 0, -1, 0.0},
        {{1.5, 0, 0}, 0, -1, 0.0},
    };
    for (const OnEdgeCase &c : cases) {
        for (int on_face = 0; on_face < 2; ++on_face) {
            ks_te_hit hit = {e[3], 99.0};
            int err = 7;
            const int r = on_face ? ks_q_pt_on_e_of_f(c.P, h.f, &hit, &err) : ks_q_pt_on_e_of_b(c.P, h.f->ob, &hit, &err);
            EXPECT_EQ(r, c.expected) << c.P[0] << " " << c.P[1] << " " << c.P[2];
            EXPECT_EQ(err, 0);
            EXPECT_EQ(hit.te, c.edge < 0 ? nullptr : e[static_cast<size_t>(c.edge)]) << c.P[0] << " " << c.P[1];
            EXPECT_NEAR(hit.t, c.t, 1e-9) << c.P[0] << " " << c.P[1];
        }
    }
    const double bad[3] = {NAN, 0, 0};
    ks_te_hit hit = {e[0], 1.0};
    int err = 0;
    EXPECT_EQ(ks_q_pt_on_e_of_b(bad, h.f->ob, &hit, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(hit.te, nullptr);
    err = 0;
    EXPECT_EQ(ks_q_pt_on_e_of_f(bad, h.f, &hit, &err), 0);
    EXPECT_EQ(err, 1);
    const double P[3] = {0.5, 0, 0};
    EXPECT_EQ(ks_q_pt_on_e_of_b(P, nullptr, &hit, &err), 0);
    EXPECT_EQ(ks_q_pt_on_e_of_f(P, nullptr, &hit, &err), 0);
    EXPECT_EQ(err, 0);
}

// The face's loops are searched in turn: a point on the hole's edge is
// found there; an edge without a curve of its own is tested on its twin's.
TEST(PointOnEdge, HoleAndTwinCurves)
{
    FaceHolder h(topotest::make_square_face_with_hole(0.4, 0.6));
    ks_tedge *hole0 = h.f->ob->next->te0; // (0.4, 0.4) -> (0.4, 0.6)
    const double P[3] = {0.4, 0.5, 0};
    ks_te_hit hit = {nullptr, 0};
    int err = 7;
    EXPECT_EQ(ks_q_pt_on_e_of_f(P, h.f, &hit, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(hit.te, hole0);
    EXPECT_NEAR(hit.t, 0.5, 1e-12);
    EXPECT_EQ(ks_q_pt_on_e_of_b(P, h.f->ob, &hit, &err), 0);
    EXPECT_EQ(hit.te, nullptr);

    // Every cube edge without a curve of its own is found through its
    // twin's line (over [0, 1]), at the twin's parameter.
    CubeShell c;
    int twins = 0;
    for (ks_tedge *te : c.edges()) {
        if (te->edge)
            continue;
        ++twins;
        const std::vector<double> A = topotest::point_at(te->twin->edge, 0.0, 3);
        const std::vector<double> B = topotest::point_at(te->twin->edge, 1.0, 3);
        const double Q[3] = {0.7 * A[0] + 0.3 * B[0], 0.7 * A[1] + 0.3 * B[1], 0.7 * A[2] + 0.3 * B[2]};
        EXPECT_EQ(ks_q_pt_on_e_of_f(Q, te->owner->owner, &hit, &err), 1);
        EXPECT_EQ(hit.te, te);
        EXPECT_NEAR(hit.t, 0.3, 1e-12);
        EXPECT_EQ(ks_q_pt_on_e_of_f(B.data(), te->owner->owner, &hit, &err), 2);
    }
    EXPECT_EQ(twins, 12);
}

// Open edges: a 3-D curve of their own and no twin; edges collapsed on a
// pole do not count.
TEST(OpenEdges, FacesAndShells)
{
    EXPECT_EQ(ks_n_face_null_twin(nullptr, 0), 0);
    EXPECT_EQ(ks_n_sh_null_twin(nullptr, 0), 0);
    {
        FaceHolder h(polygon_face(topotest::unit_square_ccw()));
        EXPECT_EQ(ks_n_face_null_twin(h.f, 0), 4);
        EXPECT_EQ(ks_n_face_null_twin(h.f, 1), 1);
    }
    {
        FaceHolder h(topotest::make_square_face_with_hole());
        EXPECT_EQ(ks_n_face_null_twin(h.f, 0), 8);
        // A loop without edges: nothing is counted.
        ks_boundary *hole = h.f->ob->next;
        ks_tedge *keep = hole->te0;
        hole->te0 = nullptr;
        EXPECT_EQ(ks_n_face_null_twin(h.f, 0), 0);
        hole->te0 = keep;
    }
    {
        topotest::PoleConeFace cone;
        EXPECT_EQ(ks_n_face_null_twin(cone.face, 0), 3);
    }
    {
        topotest::SeamFace s; // bottom and top are open, the seam is not
        EXPECT_EQ(ks_n_face_null_twin(s.face, 0), 2);
    }
    CubeShell c;
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 0), 0);
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 1), 0);
    for (ks_face *f : c.faces)
        EXPECT_EQ(ks_n_face_null_twin(f, 0), 0);
    // Two cube edges cut loose: the holders are open, the edgeless twins
    // not.
    int cut = 0;
    for (ks_tedge *te : c.edges())
        if (te->edge && te->twin && cut < 2) {
            te->twin->twin = nullptr;
            te->twin = nullptr;
            ++cut;
        }
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 0), 2);
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 1), 1);
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 5), 1);
}

// The end where an edge leaves its loop in the face's orientation.
TEST(TrueEnd, ByParameterFlagsAndCurve)
{
    FaceHolder h(polygon_face(topotest::unit_square_ccw()));
    ks_tedge *te = h.f->ob->te0; // over [0, 1], revedge 0
    struct Case {
        double t;
        int flip, expected;
    } cases[] = {{1.0, 0, 1}, {0.9, 0, 1}, {0.0, 0, 0}, {0.4, 0, 0}, {1.0, 1, 0}, {0.0, 1, 1}, {0.5, 0, 0}};
    for (const Case &c : cases) {
        h.f->flipnorm = c.flip;
        EXPECT_EQ(ks_at_true_end(c.t, te), c.expected) << c.t << " " << c.flip;
    }
    h.f->flipnorm = 0;
    EXPECT_EQ(ks_at_true_end(NAN, te), 0);
    EXPECT_EQ(ks_at_true_end(1.0, nullptr), 0);
    // A reversed edge without curve of its own, measured on its twin's:
    // the twin's end is where the reversed edge starts.
    topotest::TwinPair pair; // b runs A's line backwards over [-1, 0]
    EXPECT_EQ(ks_at_true_end(1.0, pair.b), 0);
    EXPECT_EQ(ks_at_true_end(0.0, pair.b), 1);
    EXPECT_EQ(ks_at_true_end(1.0, pair.a), 1);
    // An edge in no loop has no face.
    ks_tedge *free_edge = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(ks_at_true_end(1.0, free_edge), 0);
    topotest::efx_free_tedge(free_edge);
}

// Untrimmed faces: the natural boundary of the surface, and nothing else.
TEST(NaturalBoundary, PlanesTubesAndTrimmedFaces)
{
    {
        FaceHolder h(ks_face_srf(topotest::plane(0, 2, -1, 1)));
        ASSERT_NE(h.f, nullptr);
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 1);
        EXPECT_EQ(ks_q_bnd_eq_srf(h.f->ob, h.f->srf), 1);
        // Marked inner, it is no untrimmed face.
        h.f->ob->btype = 1;
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 0);
    }
    {
        // A surface closed in u: its natural loop has a seam, both ends of
        // the sides along u on one corner.
        ks_surface *tube = topotest::smooth_tube();
        tube->formu = 1;
        FaceHolder h(ks_face_srf(tube));
        ASSERT_NE(h.f, nullptr);
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 1);
    }
    {
        // The unit square on the unit plane is its natural boundary; with a
        // hole the face is trimmed.
        FaceHolder h(polygon_face(topotest::unit_square_ccw()));
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 1);
        FaceHolder holed(topotest::make_square_face_with_hole());
        EXPECT_EQ(ks_q_bnd_eq_srf(holed.f->ob, holed.f->srf), 1);
        EXPECT_EQ(ks_q_f_bnd_eq_srf(holed.f), 0);
    }
    const struct {
        const char *name;
        std::vector<std::vector<double>> corners;
    } trimmed[] = {
        {"smaller square", {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}},
        {"diagonal cut", {{0, 0}, {1, 0}, {0, 1}}},
        {"five sides", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"corner cut", {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 1}, {0, 1}}},
    };
    for (const auto &c : trimmed) {
        FaceHolder h(polygon_face(c.corners));
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 0) << c.name;
    }
    {
        // A side with a curved pedge is no natural side.
        FaceHolder h(polygon_face(topotest::unit_square_ccw()));
        ks_tedge *te = h.f->ob->te0;
        ks_ob *old = te->pedge;
        ks_delete(&old);
        te->pedge = topotest::curve(2, 0, 1, {{0, 0}, {0.5, 0}, {1, 0}});
        EXPECT_EQ(ks_q_f_bnd_eq_srf(h.f), 0);
    }
    EXPECT_EQ(ks_q_f_bnd_eq_srf(nullptr), 0);
    EXPECT_EQ(ks_q_bnd_eq_srf(nullptr, nullptr), 0);
}

} // namespace
