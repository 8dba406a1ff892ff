// Visual edges of shells: sharp edges by kind, tangent-continuous chains
// merged (with the found partner reversed where they meet head to head),
// naked edges, face lists, repeated calls and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "fillet/rounds/round_records.h"
#include "fillet/rounds/visual_edges.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "quad_shell_fixture.h"
#include "topology_fixtures.h"

namespace {

using rndtest::QuadShell;
using topotest::CubeShell;

template <class R> std::vector<R *> ring(R *head)
{
    std::vector<R *> out;
    if (!head)
        return out;
    R *r = head;
    do {
        EXPECT_EQ(r->next->prev, r);
        out.push_back(r);
        r = r->next;
    } while (r != head && out.size() < 1000);
    return out;
}

std::vector<double> at(ks_ob *ob, double t, int dim)
{
    std::vector<double> P(static_cast<size_t>(dim), NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

ks_face *face_of(ks_tedge *te) { return te->owner->owner; }

std::set<ks_face *> faces_of(al_rnd_vise_f *head)
{
    std::set<ks_face *> out;
    for (al_rnd_vise_f *c : ring(head))
        out.insert(c->face);
    return out;
}

struct Header {
    al_rnd_rnd_h *h;
    explicit Header(ks_shell *s) : h(al_rnd_bld_rnd_h(s, 0.01, 0.99)) {}
    ~Header() { al_rnd_dbl_rnd_h(&h); }
    Header(const Header &) = delete;
    Header &operator=(const Header &) = delete;
};

// The oriented edges of a visual edge lie end to end on its spline: each
// piece's 3-D copy agrees with the spline over the piece's range, and the
// pedge copy on the edge's own face gives the same points.
void expect_chain_consistent(al_rnd_vis_ed *ve)
{
    double run = ve->t0;
    for (al_rnd_ori_te *o : ring(ve->ori_te)) {
        EXPECT_NEAR(o->t0, run, 1e-12);
        run = o->t1;
        for (double a : {0.0, 0.25, 0.5, 1.0}) {
            const double t = o->t0 + a * (o->t1 - o->t0);
            const std::vector<double> X = at(ve->bs, t, 3);
            expect_near_all(at(o->crv, t, 3), X, 1e-9);
            const std::vector<double> uv = at(o->pcrv, t, 2);
            std::vector<double> S(3);
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], face_of(o->te)->srf, S.data()), 0);
            expect_near_all(S, X, 1e-9);
        }
    }
    EXPECT_NEAR(ve->t1, run, 1e-12);
}

// The unit cube with outward normals: twelve convex visual edges of one
// trimming edge each, one face per side; with every normal flipped (a
// cavity) the same edges are concave.  A second call adds nothing.
TEST(VisualEdges, CubeEdgesByKind)
{
    for (int flip = 0; flip < 2; ++flip) {
        // The shell too is built and freed under the counting hooks: the
        // evaluations leave derived data on its curves and surfaces.
        KsCountingMemory mem;
        {
            CubeShell c;
            for (ks_face *f : c.faces)
                f->flipnorm = flip;
            Header hd(c.shell);
            ASSERT_EQ(al_rnd_vis_ed_init(hd.h), 0);
            EXPECT_EQ(hd.h->n_vis_ed, 12);
            const std::vector<al_rnd_vis_ed *> ves = ring(hd.h->vis_ed);
            ASSERT_EQ(ves.size(), 12u);
            std::set<std::set<ks_tedge *>> pairs;
            for (al_rnd_vis_ed *ve : ves) {
                EXPECT_EQ(ve->kind, flip ? 1 : 2);
                EXPECT_EQ(ve->n_ori_te, 1);
                ASSERT_NE(ve->ori_te, nullptr);
                EXPECT_EQ(ve->ori_te->next, ve->ori_te);
                EXPECT_EQ(ve->t0, 0.0);
                EXPECT_NEAR(ve->t1, 1.0, 1e-12);
                EXPECT_EQ(ve->n_face0, 1);
                EXPECT_EQ(ve->n_face1, 1);
                ks_tedge *te = ve->ori_te->te;
                EXPECT_EQ(faces_of(ve->face0), std::set<ks_face *>{face_of(te)});
                EXPECT_EQ(faces_of(ve->face1), std::set<ks_face *>{face_of(te->twin)});
                EXPECT_EQ(ve->bl_def, nullptr);
                pairs.insert({te, te->twin});
                expect_chain_consistent(ve);
            }
            // Every cube edge once.
            EXPECT_EQ(pairs.size(), 12u);
            ASSERT_EQ(al_rnd_vis_ed_init(hd.h), 0);
            EXPECT_EQ(hd.h->n_vis_ed, 12);
            EXPECT_EQ(ring(hd.h->vis_ed), ves);
            for (al_rnd_vis_ed *ve : ves) {
                EXPECT_EQ(ve->n_face0, 1);
                EXPECT_EQ(ve->n_face1, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// The box [0, 2] x [0, 1] x [0, 1] with each long side made of two unit
// squares.  The edges between coplanar squares are tangent continuous and
// never visual edges; the two pieces of each long edge merge into one
// visual edge of length 2.  The face order decides from which face each
// piece of the bottom/front edge (y = 0, z = 0) is first met, hence its
// direction:
// - bottom(0), front(1) first: both pieces run away from x = 1, head to
//   head; the first piece's start finds the front(1) piece's start, that
//   partner is reversed (its oriented edge then refers to its twin on
//   bottom(1)) and the first piece goes on after it: x from 2 to 0;
// - front(0), bottom(1) first: both run towards x = 1, tail to tail; the
//   first piece's end finds the bottom(1) piece's end, that partner is
//   reversed (now on front(1)) and goes on after the first: x from 0 to 2.
TEST(VisualEdges, LongEdgesMergeWithPartnerReversed)
{
    using namespace rndtest;
    struct Case {
        std::vector<Quad> quads;
        double x_start;
        int face[2];      // faces (by index) of the two oriented edges in order
        int twin_face[2]; // and of their twins
        int ori[2];
    };
    // Indices: 0 bottom(0), 1 bottom(1), 2 front(0), 3 front(1), then the
    // rest of the box.
    const Case cases[] = {
        {{bottom(0), front(1), bottom(1), front(0), top(0), top(1), back(0), back(1), left_cap(0), right_cap(2)},
         2.0, {1, 0}, {3, 2}, {-1, 1}},
        {{front(0), bottom(1), bottom(0), front(1), top(0), top(1), back(0), back(1), left_cap(0), right_cap(2)},
         0.0, {2, 3}, {0, 1}, {1, -1}},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        {
            QuadShell s(c.quads);
            auto find = [&](const Quad &q) {
                for (size_t i = 0; i < c.quads.size(); ++i)
                    if (c.quads[i].c[0] == q.c[0] && c.quads[i].c[1] == q.c[1])
                        return s.faces[i];
                return static_cast<ks_face *>(nullptr);
            };
            ks_face *named[4] = {find(bottom(0)), find(bottom(1)), find(front(0)), find(front(1))};
            Header hd(s.shell);
            ASSERT_EQ(al_rnd_vis_ed_init(hd.h), 0);
            EXPECT_EQ(hd.h->n_vis_ed, 12);
            const std::vector<al_rnd_vis_ed *> ves = ring(hd.h->vis_ed);
            ASSERT_EQ(ves.size(), 12u);
            int long_edges = 0;
            for (al_rnd_vis_ed *ve : ves) {
                EXPECT_EQ(ve->kind, 2);
                expect_chain_consistent(ve);
                // No visual edge runs along a seam between coplanar squares.
                for (al_rnd_ori_te *o : ring(ve->ori_te)) {
                    const std::vector<double> A = at(o->crv, o->t0, 3), B = at(o->crv, o->t1, 3);
                    EXPECT_FALSE(std::fabs(A[0] - 1) < 1e-9 && std::fabs(B[0] - 1) < 1e-9);
                }
                if (ve->n_ori_te == 1) {
                    EXPECT_NEAR(ve->t1, 1.0, 1e-12);
                    continue;
                }
                ++long_edges;
                EXPECT_EQ(ve->n_ori_te, 2);
                EXPECT_NEAR(ve->t1, 2.0, 1e-12);
                // The spline runs straight along x over the whole length.
                const std::vector<double> A = at(ve->bs, 0.0, 3), M = at(ve->bs, 1.0, 3), B = at(ve->bs, 2.0, 3);
                EXPECT_NEAR(std::fabs(B[0] - A[0]), 2.0, 1e-9);
                EXPECT_NEAR(M[0], 1.0, 1e-9);
                EXPECT_NEAR(A[1], B[1], 1e-12);
                EXPECT_NEAR(A[2], B[2], 1e-12);
            }
            EXPECT_EQ(long_edges, 4);

            al_rnd_vis_ed *bf = nullptr;
            for (al_rnd_vis_ed *ve : ves) {
                const std::vector<double> A = at(ve->bs, ve->t0, 3);
                if (ve->n_ori_te == 2 && std::fabs(A[1]) < 1e-9 && std::fabs(A[2]) < 1e-9)
                    bf = ve;
            }
            ASSERT_NE(bf, nullptr);
            EXPECT_NEAR(at(bf->bs, 0.0, 3)[0], c.x_start, 1e-9);
            const std::vector<al_rnd_ori_te *> os = ring(bf->ori_te);
            ASSERT_EQ(os.size(), 2u);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(face_of(os[static_cast<size_t>(i)]->te), named[c.face[i]]) << i;
                EXPECT_EQ(face_of(os[static_cast<size_t>(i)]->te->twin), named[c.twin_face[i]]) << i;
                EXPECT_EQ(os[static_cast<size_t>(i)]->ori, c.ori[i]) << i;
            }
            // Side 0: the faces of the edges held and, across the seam, the
            // other square of that side; side 1 the two squares beyond.
            // Each list starts with the first edge's own face.
            EXPECT_EQ(faces_of(bf->face0), (std::set<ks_face *>{named[c.face[0]], named[c.face[1]]}));
            EXPECT_EQ(faces_of(bf->face1), (std::set<ks_face *>{named[c.twin_face[0]], named[c.twin_face[1]]}));
            EXPECT_EQ(bf->n_face0, 2);
            EXPECT_EQ(bf->n_face1, 2);
            EXPECT_EQ(bf->face0->face, named[c.face[0]]);
            EXPECT_EQ(bf->face1->face, named[c.twin_face[0]]);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

// Two coplanar unit squares side by side: the common edge is tangent
// continuous and no visual edge; the six naked edges become visual edges
// of kind 0 without face lists, the collinear bottom and top pairs merged.
TEST(VisualEdges, NakedEdgesAndTangentSeam)
{
    using namespace rndtest;
    KsCountingMemory mem;
    {
        QuadShell s({top(0), top(1)});
        Header hd(s.shell);
        ASSERT_EQ(al_rnd_vis_ed_init(hd.h), 0);
        EXPECT_EQ(hd.h->n_vis_ed, 4);
        std::vector<double> lengths;
        for (al_rnd_vis_ed *ve : ring(hd.h->vis_ed)) {
            EXPECT_EQ(ve->kind, 0);
            EXPECT_EQ(ve->n_face0, 0);
            EXPECT_EQ(ve->n_face1, 0);
            EXPECT_EQ(ve->face0, nullptr);
            EXPECT_EQ(ve->face1, nullptr);
            for (al_rnd_ori_te *o : ring(ve->ori_te)) {
                EXPECT_EQ(o->te->twin, nullptr);
                EXPECT_EQ(o->pcrv_tw, nullptr);
            }
            expect_chain_consistent(ve);
            lengths.push_back(ve->t1 - ve->t0);
        }
        std::sort(lengths.begin(), lengths.end());
        ASSERT_EQ(lengths.size(), 4u);
        EXPECT_NEAR(lengths[0], 1.0, 1e-12);
        EXPECT_NEAR(lengths[1], 1.0, 1e-12);
        EXPECT_NEAR(lengths[2], 2.0, 1e-12);
        EXPECT_NEAR(lengths[3], 2.0, 1e-12);
    }
    EXPECT_EQ(mem.live(), 0u);
}

std::vector<double> sorted_lengths(al_rnd_rnd_h *h)
{
    std::vector<double> out;
    for (al_rnd_vis_ed *ve : ring(h->vis_ed))
        out.push_back(ve->t1 - ve->t0);
    std::sort(out.begin(), out.end());
    return out;
}

// Three collinear naked edges meeting end to end merge into one whose range
// is the sum of their lengths; where a third edge of the same kind with a
// parallel tangent meets the same end point, nothing merges there.
TEST(VisualEdges, ContinuationNeedsOneMatch)
{
    using namespace rndtest;
    struct Case {
        std::vector<Quad> quads;
        std::vector<double> lengths;
    };
    // A square in the plane y = 0 under the point (1, 0, 1), its top edge
    // running from there towards -x.
    const Quad under = {{P3{0.5, 0, 0.5}, P3{1, 0, 0.5}, P3{0.5, 0, 1}, P3{1, 0, 1}}};
    const Case cases[] = {
        {{top(0), top(1), top(2)}, {1, 1, 3, 3}},
        {{top(0), top(1), under}, {0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        QuadShell s(c.quads);
        Header hd(s.shell);
        ASSERT_EQ(al_rnd_vis_ed_init(hd.h), 0);
        const std::vector<double> got = sorted_lengths(hd.h);
        ASSERT_EQ(got.size(), c.lengths.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.lengths[i], 1e-12) << i;
        for (al_rnd_vis_ed *ve : ring(hd.h->vis_ed)) {
            EXPECT_EQ(ve->kind, 0);
            expect_chain_consistent(ve);
        }
    }
}

// Nothing to classify: no shell, a shell without faces, a face without
// loops and a loop without trimming edges all give no visual edge and 0.
TEST(VisualEdges, EmptyShellsGiveNone)
{
    KsCountingMemory mem;
    {
        Header none(nullptr);
        EXPECT_EQ(al_rnd_vis_ed_init(none.h), 0);
        EXPECT_EQ(none.h->n_vis_ed, 0);
        EXPECT_EQ(al_rnd_vis_ed_init(nullptr), 1);

        ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(empty, nullptr);
        {
            Header hd(empty);
            EXPECT_EQ(al_rnd_vis_ed_init(hd.h), 0);
            EXPECT_EQ(hd.h->n_vis_ed, 0);
            EXPECT_EQ(hd.h->vis_ed, nullptr);
        }
        ks_ob *o = empty;
        ks_delete(&o);

        ks_face *bare = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, nullptr);
        ks_boundary *loop = ks_bld_bnd(nullptr, nullptr, nullptr, 0, nullptr);
        ks_face *hollow = ks_bld_face(bare, nullptr, nullptr, topotest::plane(), 0, 0, loop);
        ASSERT_NE(hollow, nullptr);
        ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, bare);
        ASSERT_NE(sh, nullptr);
        {
            Header hd(sh);
            EXPECT_EQ(al_rnd_vis_ed_init(hd.h), 0);
            EXPECT_EQ(hd.h->n_vis_ed, 0);
        }
        o = sh;
        ks_delete(&o);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Refusing each allocation of the build in turn: the call reports 1 with
// no visual edge left, or succeeds as without a refusal; nothing leaks.
TEST(VisualEdges, RefusedAllocations)
{
    using namespace rndtest;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        int r = -1;
        long refused = 0;
        {
            QuadShell s({bottom(0), front(1), bottom(1), front(0), top(0), top(1), back(0), back(1), left_cap(0),
                         right_cap(2)});
            al_rnd_rnd_h *h = al_rnd_bld_rnd_h(s.shell, 0.01, 0.99);
            ASSERT_NE(h, nullptr);
            mem.fail_once(k);
            r = al_rnd_vis_ed_init(h);
            refused = mem.refusals();
            if (r != 0) {
                EXPECT_EQ(r, 1);
                EXPECT_EQ(h->n_vis_ed, 0);
                EXPECT_EQ(h->vis_ed, nullptr);
            } else {
                EXPECT_EQ(h->n_vis_ed, 12) << k;
                std::vector<double> lengths = sorted_lengths(h);
                EXPECT_NEAR(lengths.back(), 2.0, 1e-9) << k;
            }
            al_rnd_dbl_rnd_h(&h);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        ASSERT_LT(k, 5000);
    }
}

} // namespace
