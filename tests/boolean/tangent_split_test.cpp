// Tangent-continuous face splitting: domain sides of p-curves, splitting a
// trimming edge, cutting faces at creases and shells from surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/tangent_split.h"
#include "curve/conics/lines_circles.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "refused_allocations.h"
#include "ring_members.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/control_net/surface_copy.h"
#include "surface_fixtures.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

// Taking void * lets any record pointer reach the generic calls without a cast at the call site.
// The compiler checks nothing here, so the argument must really point to a kernel object record.
ks_ob *ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// Reads the first knot of the first span and the last knot of the last one. The spans form a ring,
// so bs0->prev is the last span, and a one-span curve needs no special case.
void domain(ks_curve *c, double *a, double *b)
{
    *a = *c->bs0->node0->t;
    *b = *c->bs0->prev->noden->t;
}

double dist3(const double *P, const double *Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) + (P[2] - Q[2]) * (P[2] - Q[2]));
}

// The edges come in ring order starting at te0. expect_sound_face relies on that order when it
// pairs each edge with its successor. The face must have an outer loop, since f->ob is read
// unchecked.
std::vector<ks_tedge *> outer_edges(ks_face *f)
{
    return ring_members(f->ob->te0);
}

// Every edge's p-curve image follows its 3-D curve (its own or its twin's)
// at the matching parameter; twins point back at each other; every loop
// edge is owned by its loop; consecutive p-curves join; the loop runs
// counter-clockwise.
void expect_sound_face(ks_face *f)
{
    // A failed ASSERT in a helper returns from the helper only, so the calling test goes on with
    // its own remaining checks and its clean-up.
    ASSERT_NE(f->ob, nullptr);
    const std::vector<ks_tedge *> te = outer_edges(f);
    double area = 0.0;
    for (size_t i = 0; i < te.size(); ++i) {
        ks_tedge *e = te[i];
        EXPECT_EQ(e->owner, f->ob);
        double a, b;
        domain(e->pedge, &a, &b);
        ks_curve *E = ks_edge_of_te(e);
        if (e->twin) {
            EXPECT_EQ(e->twin->twin, e);
        }
        for (int k = 0; k <= 20; ++k) {
            const double t = a + (b - a) * k / 20.0;
            double uv[2], S[3];
            ASSERT_GE(ks_eval1_0(t, ob(e->pedge), uv), 0);
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], ob(f->srf), S), 0);
            if (E) {
                double X[3];
                // An edge with revedge set is parametrized by the negated parameter of the 3-D
                // curve: a p-curve over [-1, 0] matches a curve over [0, 1], with t = -0.25 paired
                // with 0.25. Without the sign change the samples would be compared at the wrong
                // points.
                ASSERT_GE(ks_eval1_0(e->revedge ? -t : t, ob(E), X), 0);
                EXPECT_LT(dist3(S, X), 1e-9) << "edge " << i << " t " << t;
            }
            if (k < 20) {
                double uv2[2];
                ks_eval1_0(a + (b - a) * (k + 1) / 20.0, ob(e->pedge), uv2);
                // Shoelace sum over the chords between samples, giving twice the signed area
                // enclosed in the parameter plane. A unit square run counter-clockwise gives 2,
                // and clockwise -2, so only the sign matters in the check after the loop. The k <
                // 20 guard keeps the next sample inside the domain.
                area += uv[0] * uv2[1] - uv2[0] * uv[1];
            }
        }
        double end[2], start[2];
        ks_eval1_0(b, ob(e->pedge), end);
        // The modulo pairs the last edge with the first, so the closing joint is checked too. The
        // comparison is made in the parameter plane: at a seam, two points could coincide in space
        // and still lie a whole period apart here.
        double na, nb;
        domain(te[(i + 1) % te.size()]->pedge, &na, &nb);
        ks_eval1_0(na, ob(te[(i + 1) % te.size()]->pedge), start);
        EXPECT_NEAR(end[0], start[0], 1e-12);
        EXPECT_NEAR(end[1], start[1], 1e-12);
    }
    EXPECT_GT(area, 0.0);
}

// A bicubic surface over [0, 2] x [0, 1] (x = u, y = v) whose height
// bends at u = 1 (when crease_u) and at v = 1 of [0, 2] in v (crease_v),
// the knot there of full multiplicity.
ks_surface *creased(bool crease_u, bool crease_v)
{
    std::vector<double> uk, vk, xs, ys;
    auto axis = [](bool crease, std::vector<double> &k, std::vector<double> &c) {
        if (crease) {
            // With this knot convention a cubic direction has (knots - 2) control points: 9 knots
            // give 7, and the 6 knots of the smooth case give 4. The values i / 3 are the averages
            // of three consecutive knots, for example (0 + 0 + 1) / 3 = 1/3, which is what makes x
            // = u and y = v exactly.
            k = {0, 0, 0, 1, 1, 1, 2, 2, 2};
            for (int i = 0; i < 7; ++i)
                c.push_back(i / 3.0);
        } else {
            k = {0, 0, 0, 1, 1, 1};
            for (int i = 0; i < 4; ++i)
                c.push_back(i / 3.0);
        }
    };
    axis(crease_u, uk, xs);
    axis(crease_v, vk, ys);
    std::vector<double> pts;
    // The u index runs fastest. The height stays 0 up to and including the control point at 1 and
    // then climbs linearly, so the slope jumps from 0 to 1 across u = 1, or from 0 to 0.5 across v
    // = 1, while the surface itself stays joined.
    for (double y : ys)
        for (double x : xs)
            pts.insert(pts.end(), {x, y, (x > 1 ? x - 1 : 0.0) + (y > 1 ? 0.5 * (y - 1) : 0.0)});
    return srftest::make_surface(3, 3, 3, uk, vk, pts);
}

// A face (ks_face_srf) on srf in a shell of its own.
ks_shell *shell_on(ks_surface *srf)
{
    // Returns null if the face or the shell can't be built, which the callers assert against. The
    // shell takes the surface with it: the tests that count memory free only the shell and then
    // expect nothing live.
    ks_face *f = ks_face_srf(srf);
    return f ? ks_bld_sh(nullptr, nullptr, nullptr, 0, f) : nullptr;
}

// ks_delete wants the address of a ks_ob pointer, hence the local. The caller's own pointer is not
// cleared and must not be used afterwards.
void free_shell(ks_shell *sh)
{
    ks_ob *o = ob(sh);
    ks_delete(&o);
}

TEST(PcurveDomainSide, SidesOfTheDomain)
{
    // A bilinear patch over u in [0, 2] and v in [1, 3]. The two ranges differ, so mixing up u and
    // v would give wrong sides.
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 2}, {1, 3}, {0, 1, 0, 2, 1, 0, 0, 3, 0, 2, 3, 0});
    // Sides are numbered counter-clockwise: 1 is v min, 2 is u max, 3 is v max, 4 is u min, and 0
    // is none. Part of a side is enough, and direction doesn't count: (0, 2) to (0, 2.5) runs
    // upwards and is still side 4. Lines at constant u or v inside the domain give 0. Being 1e-11
    // off a side is accepted, 1e-8 is not.
    struct Case {
        double P[2], Q[2];
        int side;
    } cases[] = {
        {{0, 1}, {2, 1}, 1},         {{2, 1}, {2, 3}, 2},     {{2, 3}, {0, 3}, 3}, {{0, 3}, {0, 1}, 4},
        {{0.5, 1}, {1.5, 1}, 1},     {{0, 2}, {0, 2.5}, 4},   {{1, 1}, {1, 3}, 0}, {{0, 2}, {2, 2}, 0},
        {{0, 1}, {2, 3}, 0},         {{0, 1 + 1e-11}, {2, 1}, 1}, {{0, 1 + 1e-8}, {2, 1 + 1e-8}, 0},
    };
    for (const Case &c : cases) {
        ks_curve *pe = ks_crv_line_2pt(c.P, c.Q, 2);
        ASSERT_NE(pe, nullptr);
        EXPECT_EQ(ks_pe_domain_side(pe, s), c.side) << c.P[0] << "," << c.P[1] << " " << c.Q[0] << "," << c.Q[1];
        ks_ob *o = ob(pe);
        ks_delete(&o);
    }
    // A point, a curved p-curve and null arguments lie on no side.
    ks_curve *pt = topotest::line({0, 1}, {0, 1});
    // The poles of this quadratic all lie on v = 1, so it traces side 1 exactly. It is still
    // expected to give 0, because the curve is not of degree one.
    ks_curve *quad = topotest::curve(2, 0, 1, {{0, 1}, {1, 1}, {2, 1}});
    EXPECT_EQ(ks_pe_domain_side(pt, s), 0);
    EXPECT_EQ(ks_pe_domain_side(quad, s), 0);
    EXPECT_EQ(ks_pe_domain_side(nullptr, s), 0);
    EXPECT_EQ(ks_pe_domain_side(quad, nullptr), 0);
    ks_ob *o = ob(pt);
    ks_delete(&o);
    o = ob(quad);
    ks_delete(&o);
    ks_db_srf(&s);
}

TEST(TrimmingEdgeSplit, EndsAndBadParametersChangeNothing)
{
    ks_shell *sh = shell_on(creased(false, false));
    ASSERT_NE(sh, nullptr);
    ks_face *f = sh->face0;
    ks_tedge *te = f->ob->te0;
    ks_curve *pe = te->pedge, *e = te->edge;
    // The three numbers are the parameters on the p-curve, on the 3-D curve and on the twin. Here
    // the 3-D parameter is at an end as well, yet the answer is 1 and not -2, so the p-curve's
    // parameter is judged first. Results 1 and 2 mean that the split falls on the start or the end
    // and nothing needs cutting.
    EXPECT_EQ(ks_te_split_at(te, 0.0, 0.0, 0.0), 1);
    EXPECT_EQ(ks_te_split_at(te, 1e-12, 0.5, 0.5), 1);
    EXPECT_EQ(ks_te_split_at(te, 1.0, 0.5, 0.5), 2);
    EXPECT_EQ(ks_te_split_at(te, 0.5, 1.0, 0.5), -2); // the 3-D parameter at an end
    EXPECT_EQ(ks_te_split_at(te, 0.5, NAN, 0.5), -1);
    EXPECT_EQ(ks_te_split_at(te, 1.5, 0.5, 0.5), -1);
    EXPECT_EQ(ks_te_split_at(nullptr, 0.5, 0.5, 0.5), -1);
    EXPECT_EQ(outer_edges(f).size(), 4u);
    EXPECT_EQ(te->pedge, pe);
    EXPECT_EQ(te->edge, e);
    free_shell(sh);
}

TEST(TrimmingEdgeSplit, TwinnedSideOfACylinderSplitsWithItsTwin)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 3};
    int err = 0;
    ks_surface *cyl = ks_srf_cyl(P0, P1, 2.0, &err);
    ASSERT_NE(cyl, nullptr);
    ks_shell *sh = shell_on(cyl);
    ASSERT_NE(sh, nullptr);
    ks_face *f = sh->face0;
    // Find a twinned pair inside the face.
    ks_tedge *te = nullptr;
    // The cylinder closes on itself, so its seam appears twice in the one outer loop, as two edges
    // that are twins. Requiring e->edge selects a half that holds the 3-D curve itself.
    for (ks_tedge *e : outer_edges(f))
        if (e->twin && e->edge)
            te = e;
    ASSERT_NE(te, nullptr);
    ks_tedge *twin = te->twin;
    double a, b;
    domain(te->pedge, &a, &b);
    const double t = a + 0.3 * (b - a);
    // The first two parameters are good and only the twin's is bad, so this shows that the twin is
    // checked before anything is changed: the loop must still have 4 edges.
    EXPECT_EQ(ks_te_split_at(te, t, t, a), -3); // the twin's parameter at an end
    EXPECT_EQ(outer_edges(f).size(), 4u);
    ASSERT_EQ(ks_te_split_at(te, t, t, t), 0);
    // Both halves of the seam belong to this loop and each is cut in two, so the count rises by 2,
    // not by 1.
    EXPECT_EQ(outer_edges(f).size(), 6u);
    ks_tedge *nte = te->next;
    ASSERT_NE(nte->twin, nullptr);
    // The twin runs the opposite way, so the new piece of the twin comes before the old one in the
    // loop. te keeps [a, t] and its old twin, while the new edge after te takes [t, b] and the new
    // twin piece.
    EXPECT_EQ(nte->twin->next, twin);
    EXPECT_EQ(twin->twin, te);
    double ta, tb, na, nb;
    domain(te->pedge, &ta, &tb);
    domain(nte->pedge, &na, &nb);
    EXPECT_DOUBLE_EQ(ta, a);
    EXPECT_NEAR(tb, t, 1e-12);
    EXPECT_NEAR(na, t, 1e-12);
    EXPECT_DOUBLE_EQ(nb, b);
    expect_sound_face(f);
    free_shell(sh);
}

TEST(TrimmingEdgeSplit, RefusedAllocationsChangeNothing)
{
    // Each round refuses one later allocation, k = 0, 1, 2 and so on, until a round passes with no
    // refusal. By then every allocation made by the split has been refused once.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 3};
        int err = 0;
        ks_shell *sh = shell_on(ks_srf_cyl(P0, P1, 2.0, &err));
        ASSERT_NE(sh, nullptr);
        ks_face *f = sh->face0;
        ks_tedge *te = nullptr;
        for (ks_tedge *e : outer_edges(f))
            if (e->twin && e->edge)
                te = e;
        ASSERT_NE(te, nullptr);
        ks_curve *pe = te->pedge, *E = te->edge, *tpe = te->twin->pedge;
        double a, b;
        domain(te->pedge, &a, &b);
        const double t = 0.5 * (a + b);
        // The refusal is armed just around the split and disarmed straight after, so neither the
        // set-up nor the checks below can be the ones that fail.
        mem.fail_once(k);
        const int r = ks_te_split_at(te, t, t, t);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        // A refusal the kernel absorbs (a cached box) may still let the
        // split succeed; a failure must change nothing.
        if (r == 0) {
            EXPECT_EQ(outer_edges(f).size(), 6u);
        } else {
            EXPECT_LT(r, 0) << k;
            EXPECT_EQ(outer_edges(f).size(), 4u) << k;
            EXPECT_EQ(te->pedge, pe);
            EXPECT_EQ(te->edge, E);
            EXPECT_EQ(te->twin->pedge, tpe);
        }
        expect_sound_face(f);
        free_shell(sh);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(FaceG1Split, OneCreaseInUGivesTwoTwinnedFaces)
{
    ks_shell *sh = shell_on(creased(true, false));
    ASSERT_NE(sh, nullptr);
    ks_face *f = sh->face0;
    ASSERT_EQ(ks_make_face_G1(f), 0);
    const std::vector<ks_face *> faces = ring_members(sh->face0);
    ASSERT_EQ(faces.size(), 2u);
    // The face passed in survives as the low-u part, with its surface cut down to [0, 1], and the
    // new face follows it in the shell's ring. Callers may therefore keep their pointer to the
    // face.
    EXPECT_EQ(faces[0], f);
    ks_face *g = faces[1];
    EXPECT_EQ(g->owner, sh);
    EXPECT_DOUBLE_EQ(*f->srf->node0->u, 0.0);
    EXPECT_DOUBLE_EQ(*f->srf->noden->u, 1.0);
    EXPECT_DOUBLE_EQ(*g->srf->node0->u, 1.0);
    EXPECT_DOUBLE_EQ(*g->srf->noden->u, 2.0);
    expect_sound_face(f);
    expect_sound_face(g);
    // The twin pair runs along u = 1: the first face's u-max side holds the
    // iso-curve, the second's u-min side is its edgeless twin.
    ks_tedge *J = nullptr;
    for (ks_tedge *e : outer_edges(f))
        if (ks_pe_domain_side(e->pedge, f->srf) == 2)
            J = e;
    ASSERT_NE(J, nullptr);
    ASSERT_NE(J->twin, nullptr);
    EXPECT_EQ(J->twin->owner->owner, g);
    EXPECT_EQ(ks_pe_domain_side(J->twin->pedge, g->srf), 4);
    EXPECT_NE(J->edge, nullptr);
    EXPECT_EQ(J->twin->edge, nullptr);
    // Both loops run counter-clockwise, so they pass along the shared side in opposite senses: up
    // v in the first face and down v in the second. The half without a curve of its own must
    // therefore be marked as reversed.
    EXPECT_EQ(J->twin->revedge, 1);
    double a, b;
    domain(J->edge, &a, &b);
    for (int k = 0; k <= 10; ++k) {
        double X[3];
        ks_eval1_0(a + (b - a) * k / 10.0, ob(J->edge), X);
        EXPECT_NEAR(X[0], 1.0, 1e-12);
        EXPECT_NEAR(X[2], 0.0, 1e-12);
    }
    // Each face is now G1 inside: a second pass changes nothing.
    EXPECT_EQ(ks_make_face_G1(f), 0);
    EXPECT_EQ(ks_make_face_G1(g), 0);
    EXPECT_EQ(ring_members(sh->face0).size(), 2u);
    // The open outer sides: two per face along the old v sides and one at
    // each u end.
    EXPECT_EQ(ks_n_sh_null_twin(sh, 0), 6);
    free_shell(sh);
}

TEST(FaceG1Split, CreaseInVAndInBothDirections)
{
    {
        ks_shell *sh = shell_on(creased(false, true));
        ASSERT_NE(sh, nullptr);
        ks_face *f = sh->face0;
        ASSERT_EQ(ks_make_face_G1(f), 0);
        const std::vector<ks_face *> faces = ring_members(sh->face0);
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_DOUBLE_EQ(*f->srf->noden->v, 1.0);
        EXPECT_DOUBLE_EQ(*faces[1]->srf->node0->v, 1.0);
        for (ks_face *x : faces)
            expect_sound_face(x);
        // Below a v line the face runs back along it on the edgeless twin;
        // the part above holds the iso-curve.
        for (ks_tedge *e : outer_edges(f))
            if (ks_pe_domain_side(e->pedge, f->srf) == 3) {
                ASSERT_NE(e->twin, nullptr);
                EXPECT_EQ(e->edge, nullptr);
                EXPECT_NE(e->twin->edge, nullptr);
                EXPECT_EQ(e->twin->owner->owner, faces[1]);
            }
        EXPECT_EQ(ks_pe_domain_side(faces[1]->ob->te0->pedge, faces[1]->srf), 1);
        free_shell(sh);
    }
    {
        ks_shell *sh = shell_on(creased(true, true));
        ASSERT_NE(sh, nullptr);
        ASSERT_EQ(ks_make_face_G1(sh->face0), 0);
        const std::vector<ks_face *> faces = ring_members(sh->face0);
        ASSERT_EQ(faces.size(), 4u);
        for (ks_face *x : faces) {
            expect_sound_face(x);
            EXPECT_EQ(x->owner, sh);
            EXPECT_EQ(ks_make_face_G1(x), 0);
        }
        // u first: the first two faces lie left of u = 1.
        EXPECT_DOUBLE_EQ(*faces[0]->srf->noden->u, 1.0);
        EXPECT_DOUBLE_EQ(*faces[1]->srf->noden->u, 1.0);
        EXPECT_DOUBLE_EQ(*faces[2]->srf->node0->u, 1.0);
        // Four faces with four sides each make 16 edges. The two crossing cuts form four inner
        // pieces, each used by two faces, which takes up 8 edges as twins and leaves 8 open.
        EXPECT_EQ(ks_n_sh_null_twin(sh, 0), 8);
        free_shell(sh);
    }
}

TEST(FaceG1Split, SmoothOrOneSpanSurfacesStayWhole)
{
    ks_surface *surfaces[] = {
        creased(false, false),
        srftest::unit_grid(3, 2, 0.0, 0.0, 0.0, 0.5).release(),
    };
    for (ks_surface *s : surfaces) {
        ks_shell *sh = shell_on(s);
        ASSERT_NE(sh, nullptr);
        ks_face *f = sh->face0;
        ks_tedge *te0 = f->ob->te0;
        EXPECT_EQ(ks_make_face_G1(f), 0);
        EXPECT_EQ(ring_members(sh->face0).size(), 1u);
        EXPECT_EQ(outer_edges(f).size(), 4u);
        // The same first edge must still be there: a face with nothing to cut keeps its loop
        // rather than getting an equal new one.
        EXPECT_EQ(f->ob->te0, te0);
        free_shell(sh);
    }
    EXPECT_EQ(ks_make_face_G1(nullptr), 0);
}

TEST(FaceG1Split, HundredByHundredSpansFitTheBreakStorage)
{
    // A bicubic surface of 100 x 100 spans with simple knots, tangent
    // continuous everywhere; then with a bend along u = 50.
    for (bool bend : {false, true}) {
        std::vector<double> uk, vk, pts;
        for (int i = 0; i < 3; ++i)
            uk.push_back(0);
        for (int i = 1; i < 100; ++i) {
            uk.push_back(i);
            // Three equal knots in a cubic direction allow the tangent to break at u = 50. The
            // simple knots elsewhere keep the second derivative continuous, so none of them is a
            // place to cut.
            if (bend && i == 50) {
                uk.push_back(i);
                uk.push_back(i);
            }
        }
        for (int i = 0; i < 3; ++i)
            uk.push_back(100);
        vk = {0, 0, 0};
        for (int i = 1; i < 100; ++i)
            vk.push_back(i);
        vk.insert(vk.end(), {100, 100, 100});
        const int cu = static_cast<int>(uk.size()) - 2, cv = static_cast<int>(vk.size()) - 2;
        for (int j = 0; j < cv; ++j)
            for (int i = 0; i < cu; ++i) {
                // Greville abscissae keep x = u exactly.
                double x = 0;
                for (int k = 0; k < 3; ++k)
                    x += uk[i + k];
                x /= 3;
                double y = 0;
                for (int k = 0; k < 3; ++k)
                    y += vk[j + k];
                y /= 3;
                // The triple knot yields a control point at x = (50 + 50 + 50) / 3 = 50, which is
                // not greater than 50 and so keeps the height 0.001 y * y. Both sides share it, so
                // the surface stays joined while its slope changes there. Without the bend the
                // second height applies everywhere.
                pts.insert(pts.end(), {x, y, bend && x > 50 ? x - 50 : 0.001 * y * y});
            }
        ks_shell *sh = shell_on(srftest::make_surface(3, 3, 3, uk, vk, pts));
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(ks_make_face_G1(sh->face0), 0);
        EXPECT_EQ(ring_members(sh->face0).size(), bend ? 2u : 1u);
        for (ks_face *x : ring_members(sh->face0))
            expect_sound_face(x);
        free_shell(sh);
    }
}

TEST(FaceG1Split, RefusedAllocationsLeaveSoundFaces)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_shell *sh = shell_on(creased(true, true));
        ASSERT_NE(sh, nullptr);
        mem.fail_once(k);
        const int r = ks_make_face_G1(sh->face0);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
        } else {
            // Unlike the split of a single edge, this operation may stop halfway: -2 can leave
            // some cuts made. What must hold then is that each face present is sound and owned by
            // the shell. A result of 0 promises all four faces, even if a refusal was absorbed on
            // the way.
            EXPECT_TRUE(r == 0 || r == -2) << k;
        }
        for (ks_face *x : ring_members(sh->face0)) {
            EXPECT_EQ(x->owner, sh);
            expect_sound_face(x);
        }
        if (r == 0) {
            EXPECT_EQ(ring_members(sh->face0).size(), 4u);
        }
        free_shell(sh);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(ShellFromSurface, OuterFlagFollowsTheClosedDirections)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 3}, C[3] = {0, 0, 0};
    double A[3] = {0, 0, 1};
    int err = 0;
    // The expected flag is 1 only for the torus, which is closed in both directions. The cylinder
    // is closed around its axis but open at its ends, and the creased sheet is open both ways.
    struct Case {
        ks_surface *srf;
        int outer;
    } cases[] = {
        {ks_srf_cyl(P0, P1, 2.0, &err), 0},
        {ks_srf_tor(C, A, 3.0, 1.0, &err), 1},
        {creased(true, false), 0},
    };
    for (Case &c : cases) {
        ASSERT_NE(c.srf, nullptr);
        ks_surface *s = c.srf;
        // On success the shell takes over the surface and the caller's pointer is set to null,
        // which is why a local copy of the pointer is passed.
        ks_shell *sh = ks_shell_srf(&s);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(sh->outer, c.outer);
        for (ks_face *x : ring_members(sh->face0)) {
            EXPECT_EQ(x->owner, sh);
            expect_sound_face(x);
        }
        free_shell(sh);
    }
    // The creased surface becomes two faces.
    ks_surface *s = creased(true, false);
    ks_shell *sh = ks_shell_srf(&s);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(ring_members(sh->face0).size(), 2u);
    free_shell(sh);
}

TEST(ShellFromSurface, NotASurfaceIsRefused)
{
    EXPECT_EQ(ks_shell_srf(nullptr), nullptr);
    ks_surface *none = nullptr;
    EXPECT_EQ(ks_shell_srf(&none), nullptr);
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0});
    // A curve record passed off as a surface has to be recognized from the record itself. The
    // refusal must also leave the pointer and the curve alone, since the test still deletes the
    // curve below.
    ks_surface *wrong = reinterpret_cast<ks_surface *>(c);
    EXPECT_EQ(ks_shell_srf(&wrong), nullptr);
    EXPECT_EQ(wrong, reinterpret_cast<ks_surface *>(c));
    ks_ob *o = ob(c);
    ks_delete(&o);
}

TEST(ShellFromSurface, RefusedAllocationsFailWholeAndKeepTheSurface)
{
    ks_surface *base = creased(true, true);
    ASSERT_NE(base, nullptr);
    expect_refusals_fail_whole(
        [&]() -> ks_ob * {
            // Success consumes the surface, so every run needs a fresh copy of base, which is
            // itself built before any allocation is refused.
            ks_surface *s = ks_srf_copy(base, nullptr);
            if (!s)
                return nullptr;
            ks_shell *sh = ks_shell_srf(&s);
            if (!sh) {
                // On failure the surface still belongs to the caller and must be freed here, or it
                // would leak. A shell cut only partway is not an acceptable result: the caller
                // gets either the whole shell or null.
                EXPECT_NE(s, nullptr);
                ks_db_srf(&s);
            }
            return ob(sh);
        },
        0);
    ks_db_srf(&base);
}

} // namespace
