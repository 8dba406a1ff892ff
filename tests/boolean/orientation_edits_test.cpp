// Turning faces and shells over, transposing and mirroring face parameters,
// and the normal form of edge parametrisations.
#include <gtest/gtest.h>

#include <vector>

#include "boolean/face_face/edge_reparametrisation.h"
#include "boolean/records/orientation_edits.h"
#include "face_shell_edit_support.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using edits::corners;
using edits::dist;
using edits::expect_edges_on_curves;
using edits::face_normal_at;
using edits::same_point_sets;

// A pentagon on the plane z = 0 over [1, 3] x [0, 1]: the non-square,
// off-origin domain catches exchanged or unshifted coordinates.
ks_face *pentagon_face()
{
    // The corners run counter-clockwise, which the tests need when they expect a positive
    // loop_area before and after an edit.
    return topotest::polygon_face({{1.2, 0.1}, {2.8, 0.2}, {2.9, 0.8}, {2.0, 0.95}, {1.1, 0.7}}, 0, 1, 3, 0, 1);
}

// A curved face: the bump over [0, 1]^2 trimmed by the unit square.
ks_face *bump_face() { return topotest::efx_bump_face(0.3); }

// Holds a builder and not a face, because each test alters its face and frees it; the name labels
// failures.
struct FaceCase {
    const char *name;
    ks_face *(*make)();
};

const FaceCase kFaces[] = {{"pentagon", pentagon_face}, {"bump", bump_face}};

// Answers a point in space and not a parameter pair, so that face_normal_at can find the same spot
// after u and v have been exchanged or mirrored. The domain reads u min, v min, u max, v max: for
// the pentagon {1, 0, 3, 1} gives u = 1.9, v = 0.4.
std::vector<double> sample_point(ks_face *f)
{
    double dom[4];
    EXPECT_EQ(ks_domain(f->srf, dom), 0);
    // Inside both faces' loops: 45 % along u, 40 % along v.
    return edits::srf_point(f->srf, dom[0] + 0.45 * (dom[2] - dom[0]), dom[1] + 0.4 * (dom[3] - dom[1]));
}

// Signed area of a loop in the parameter plane from samples of its
// p-curves (positive for counter-clockwise).
double loop_area(ks_boundary *bnd)
{
    // Every edge gives 16 samples and leaves out its end, which the next edge supplies as its
    // start. The p-curves must therefore run in loop order, and the loop needs at least one edge.
    std::vector<std::vector<double>> pts;
    ks_tedge *te = bnd->te0;
    do {
        const std::vector<double> d = topotest::domain_of(te->pedge);
        for (int k = 0; k < 16; ++k)
            pts.push_back(topotest::point_at(te->pedge, d[0] + (d[1] - d[0]) * k / 16.0, 2));
        te = te->next;
    } while (te != bnd->te0);
    double a = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const std::vector<double> &P = pts[i], &Q = pts[(i + 1) % pts.size()];
        // Shoelace sum, closed by the modulo above: a counter-clockwise unit square gives 1, a
        // clockwise one -1. Curved edges count as chords, so the tests use only the sign.
        a += 0.5 * (P[0] * Q[1] - Q[0] * P[1]);
    }
    return a;
}

TEST(FaceTranspose, TwiceRestoresSurfacePcurvesAndNormal)
{
    for (const FaceCase &c : kFaces) {
        ks_face *f = c.make();
        // The transposition changes the face's own surface, so comparing at the end needs an
        // independent copy, freed by this test.
        ks_ob *srf_before = ks_copy(f->srf);
        const std::vector<double> X = sample_point(f);
        const std::vector<double> N0 = face_normal_at(f, X);
        const std::vector<std::vector<double>> C0 = corners(f);
        std::vector<std::vector<std::vector<double>>> pe0;
        for (ks_tedge *te : topotest::edges_of(f)) {
            const std::vector<double> d = topotest::domain_of(te->pedge);
            // Each entry holds the start, middle and end point of the p-curve, then its parameter
            // length as a vector of one number, read back below as pe0[i][3][0].
            pe0.push_back({topotest::point_at(te->pedge, d[0], 2),
                           topotest::point_at(te->pedge, 0.5 * (d[0] + d[1]), 2),
                           topotest::point_at(te->pedge, d[1], 2), {d[1] - d[0]}});
        }

        ASSERT_EQ(ks_face_trns(f), 0) << c.name;
        expect_edges_on_curves(f, c.name);
        // Exchanging u and v turns Su x Sv into Sv x Su, its negative. ks_face_trns lets that show
        // in the face's normal, whereas ks_face_transpose_u_and_v with 1 sets flipnorm to cancel
        // it.
        const std::vector<double> N1 = face_normal_at(f, X);
        EXPECT_LT(dist(N1, {-N0[0], -N0[1], -N0[2]}), 1e-9) << c.name << ": once turns the normal over";
        EXPECT_TRUE(same_point_sets(corners(f), C0)) << c.name << ": the same trimmed region";
        for (ks_tedge *te : topotest::edges_of(f)) {
            const std::vector<double> d = topotest::domain_of(te->pedge);
            EXPECT_EQ(te->revedge, 0) << c.name << ": edges without twin are not left reversed";
            EXPECT_EQ(d[0], 0.0) << c.name;
            EXPECT_EQ(topotest::domain_of(te->edge)[0], 0.0) << c.name;
        }

        ASSERT_EQ(ks_face_trns(f), 0) << c.name;
        EXPECT_EQ(ks_compare(srf_before, f->srf), 0) << c.name << ": the surface is restored";
        EXPECT_LT(dist(face_normal_at(f, X), N0), 1e-9) << c.name;
        // Edges are matched by index, so the second call must also restore their order round the
        // loop. Lengths are compared and not bounds, since the domains may have been moved to
        // start at 0.
        const std::vector<ks_tedge *> es = topotest::edges_of(f);
        ASSERT_EQ(es.size(), pe0.size());
        for (size_t i = 0; i < es.size(); ++i) {
            const std::vector<double> d = topotest::domain_of(es[i]->pedge);
            EXPECT_NEAR(d[1] - d[0], pe0[i][3][0], 1e-12) << c.name;
            EXPECT_LT(dist(topotest::point_at(es[i]->pedge, d[0], 2), pe0[i][0]), 1e-12) << c.name << " edge " << i;
            EXPECT_LT(dist(topotest::point_at(es[i]->pedge, 0.5 * (d[0] + d[1]), 2), pe0[i][1]), 1e-12) << c.name;
            EXPECT_LT(dist(topotest::point_at(es[i]->pedge, d[1], 2), pe0[i][2]), 1e-12) << c.name;
        }
        expect_edges_on_curves(f, c.name);
        ks_delete(&srf_before);
        topotest::free_hand_face(f);
    }
}

TEST(FaceTranspose, TrimmingDataWithSurfaceKeepsGeometryAndNormal)
{
    for (const FaceCase &c : kFaces) {
        ks_face *f = c.make();
        const std::vector<double> X = sample_point(f);
        const std::vector<double> N0 = face_normal_at(f, X);
        const std::vector<std::vector<double>> C0 = corners(f);
        // Fixes the sense beforehand. Exchanging the coordinates alone mirrors the loop in the
        // line u = v and would make it clockwise; the positive area afterwards shows that the loop
        // was reversed as well.
        EXPECT_GT(loop_area(f->ob), 0.0);
        EXPECT_EQ(ks_face_transpose_u_and_v(f, 1), 0);
        EXPECT_EQ(f->flipnorm, 1) << c.name;
        expect_edges_on_curves(f, c.name);
        EXPECT_TRUE(same_point_sets(corners(f), C0)) << c.name;
        EXPECT_LT(dist(face_normal_at(f, X), N0), 1e-9) << c.name;
        EXPECT_EQ(f->ob->btype, 0);
        EXPECT_GT(loop_area(f->ob), 0.0) << c.name << ": the outer loop still runs counter-clockwise";
        topotest::free_hand_face(f);
    }
}

TEST(FaceTranspose, TrimmingDataAloneSwapsPcurvesAndBoxes)
{
    ks_face *f = pentagon_face();
    // Asking for the box stores it on the loop; the checks below read it from there after the
    // transposition.
    ks_mmbox *box = ks_box(f->ob);
    ASSERT_NE(box, nullptr);
    // The values are copied because the loop's box is itself rewritten by the call.
    const double bmin[2] = {box->min[0], box->min[1]}, bmax[2] = {box->max[0], box->max[1]};
    ks_tedge *first = f->ob->te0, *last = f->ob->te0->prev;
    const std::vector<double> start_of_first =
        topotest::point_at(first->pedge, topotest::domain_of(first->pedge)[0], 2);
    // With 0 the surface keeps its parameters, so the p-curves no longer match it; that is why
    // this test does not check the edges against their curves.
    EXPECT_EQ(ks_face_transpose_u_and_v(f, 0), 0);
    EXPECT_EQ(f->ob->te0, last) << "the former last edge leads the reversed loop";
    EXPECT_EQ(first->revedge, 1);
    // The exchange involves no arithmetic, so equality is exact. The pentagon's corners span 1.1
    // to 2.9 in u and 0.1 to 0.95 in v; afterwards the first coordinate runs from 0.1 to 0.95.
    EXPECT_EQ(f->ob->box->min[0], bmin[1]);
    EXPECT_EQ(f->ob->box->min[1], bmin[0]);
    EXPECT_EQ(f->ob->box->max[0], bmax[1]);
    EXPECT_EQ(f->ob->box->max[1], bmax[0]);
    // The first edge now ends where it started, its coordinates exchanged.
    const std::vector<double> end = topotest::point_at(first->pedge, topotest::domain_of(first->pedge)[1], 2);
    EXPECT_LT(dist(end, {start_of_first[1], start_of_first[0]}), 1e-15);
    EXPECT_EQ(ks_face_transpose_u_and_v(nullptr, 1), 1);
    ks_surface *s = f->srf;
    f->srf = nullptr;
    EXPECT_EQ(ks_face_transpose_u_and_v(f, 1), 1);
    // The surface is put back so that free_hand_face finds the face whole.
    f->srf = s;
    topotest::free_hand_face(f);
}

TEST(FaceDirRev, MirroringWithSurfaceKeepsGeometryAndNormal)
{
    for (const FaceCase &c : kFaces)
        for (int dir : {0, 1}) {
            ks_face *f = c.make();
            double dom0[4], dom1[4];
            ASSERT_EQ(ks_domain(f->srf, dom0), 0);
            const std::vector<double> X = sample_point(f);
            const std::vector<double> N0 = face_normal_at(f, X);
            const std::vector<std::vector<double>> C0 = corners(f);
            ks_mmbox *bb = ks_box(f->ob);
            ASSERT_NE(bb, nullptr);
            // Taken before the call, which rewrites the box that bb points to.
            const double lo = bb->min[dir], hi = bb->max[dir], other = bb->min[1 - dir];
            EXPECT_EQ(ks_face_dir_rev_u_or_v(f, dir, 1), 0);
            // Mirroring sends t to s - t, with s the sum of the domain's ends, so the domain maps
            // onto itself and the box's ends change places. In v the pentagon has s = 0 + 1 = 1,
            // and 0.1 to 0.95 becomes 0.05 to 0.9.
            const double s = dom0[dir] + dom0[dir + 2];
            EXPECT_NEAR(f->ob->box->min[dir], s - hi, 1e-14) << c.name << " dir " << dir << ": the box mirrored";
            EXPECT_NEAR(f->ob->box->max[dir], s - lo, 1e-14);
            EXPECT_EQ(f->ob->box->min[1 - dir], other);
            ASSERT_EQ(ks_domain(f->srf, dom1), 0);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(dom1[i], dom0[i], 1e-14) << c.name << " dir " << dir << ": the domain is kept";
            // Mirroring one parameter negates one of the surface's tangents and so its normal; the
            // flag turns the face's normal back.
            EXPECT_EQ(f->flipnorm, 1);
            EXPECT_GT(loop_area(f->ob), 0.0) << c.name << " dir " << dir;
            expect_edges_on_curves(f, c.name);
            EXPECT_TRUE(same_point_sets(corners(f), C0)) << c.name << " dir " << dir;
            EXPECT_LT(dist(face_normal_at(f, X), N0), 1e-9) << c.name << " dir " << dir;
            topotest::free_hand_face(f);
        }
}

TEST(FaceDirRev, RefusesMissingFaceSurfaceOrDirection)
{
    ks_face *f = pentagon_face();
    const std::vector<std::vector<double>> C0 = corners(f);
    EXPECT_EQ(ks_face_dir_rev_u_or_v(nullptr, 0, 1), 1);
    // Directions other than 0 and 1 are refused whether or not the surface is to be mirrored too,
    // and before anything is changed: the corners must match exactly.
    EXPECT_EQ(ks_face_dir_rev_u_or_v(f, 2, 1), 1);
    EXPECT_EQ(ks_face_dir_rev_u_or_v(f, -1, 0), 1);
    EXPECT_EQ(f->flipnorm, 0) << "nothing changed";
    EXPECT_EQ(corners(f), C0);
    topotest::free_hand_face(f);
}

TEST(BoundaryDirRev, ReversesLoopAndSwapsOuterAndInner)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_boundary *b = f->ob;
    ks_tedge *first = b->te0, *second = b->te0->next, *last = b->te0->prev;
    // 0 and 1 change places; -1 and 7, which are neither, both end as 1.
    struct {
        int before, after;
    } types[] = {{0, 1}, {1, 0}, {-1, 1}, {7, 1}};
    for (auto t : types) {
        // The type is set afresh in each round while the reversals of the loop add up, so the four
        // rounds end in the starting order.
        b->btype = t.before;
        EXPECT_EQ(ks_bnd_dir_rev(b), 0);
        EXPECT_EQ(b->btype, t.after);
    }
    // Four reversals: back to the first order with the original flags.
    EXPECT_EQ(b->te0, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(first->revedge, 0);
    b->btype = 0;
    EXPECT_EQ(ks_bnd_dir_rev(b), 0);
    // After an odd number of reversals the old last edge leads and the old successor of the first
    // edge has become its predecessor.
    EXPECT_EQ(b->te0, last);
    EXPECT_EQ(first->prev, second);
    EXPECT_EQ(first->revedge, 1);
    expect_edges_on_curves(f, "reversed loop");
    EXPECT_EQ(ks_bnd_dir_rev(nullptr), 1);
    topotest::free_hand_face(f);
}

TEST(ShellFlip, TwiceRestoresAndEmptyShellStays)
{
    topotest::CubeShell cube;
    // One face starts out flipped, which tells toggling from plain setting: after the first call
    // it alone has 0.
    cube.faces[2]->flipnorm = 1;
    ks_sh_flipnrm(cube.shell);
    EXPECT_EQ(cube.shell->outer, -1);
    for (size_t i = 0; i < cube.faces.size(); ++i)
        EXPECT_EQ(cube.faces[i]->flipnorm, i == 2 ? 0 : 1);
    ks_sh_flipnrm(cube.shell);
    EXPECT_EQ(cube.shell->outer, 1);
    for (size_t i = 0; i < cube.faces.size(); ++i)
        EXPECT_EQ(cube.faces[i]->flipnorm, i == 2 ? 1 : 0);
    // Only the signs 1 and -1 are exchanged; 2 must not become -2.
    cube.shell->outer = 2;
    ks_sh_flipnrm(cube.shell);
    EXPECT_EQ(cube.shell->outer, 2) << "undecided stays undecided";

    ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 1, nullptr);
    ks_sh_flipnrm(empty);
    // Without faces there is nothing to turn over, so outer keeps its sign too.
    EXPECT_EQ(empty->outer, 1);
    EXPECT_EQ(empty->face0, nullptr);
    ks_ob *e = empty;
    ks_delete(&e);
    ks_sh_flipnrm(nullptr);
}

TEST(ShellFlip, NoFlipKeepsEveryNormalAndEdge)
{
    topotest::CubeShell cube;
    ks_sh_flipnrm(cube.shell); // every face flipped, outer -1
    std::vector<std::vector<double>> X, N;
    for (ks_face *f : cube.faces) {
        // Points and normals are taken after the flip, because this is the state ks_sh_no_flipnrm
        // has to preserve while it clears the flags.
        X.push_back(sample_point(f));
        N.push_back(face_normal_at(f, X.back()));
    }
    ks_sh_no_flipnrm(cube.shell);
    for (size_t i = 0; i < cube.faces.size(); ++i) {
        EXPECT_EQ(cube.faces[i]->flipnorm, 0);
        // With the flag at 0 and the same normal as before, the turn has to lie in the surface
        // itself; the edges must have followed it, as the next check shows.
        EXPECT_LT(dist(face_normal_at(cube.faces[i], X[i]), N[i]), 1e-9) << "face " << i;
        expect_edges_on_curves(cube.faces[i], "cube face");
    }
    for (ks_tedge *te : cube.edges()) {
        ASSERT_NE(te->twin, nullptr);
        EXPECT_EQ(te->twin->twin, te);
        EXPECT_NE(te->revedge, te->twin->revedge) << "twins run against each other";
        // Twins share one 3-D curve, so it is asked for through ks_edge_of_te, which works from
        // either side.
        EXPECT_EQ(topotest::domain_of(ks_edge_of_te(te))[0], 0.0);
    }
}

// A square face whose edges are parametrised anyhow: 3-D curves and
// p-curves over [2, 3], and the third edge reversed against its own curve
// with its p-curve over [-3, -2].
ks_face *odd_square()
{
    const std::vector<std::vector<double>> P = topotest::unit_square_ccw();
    ks_tedge *te0 = nullptr;
    for (int i = 0; i < 4; ++i) {
        const std::vector<double> &A = P[i], &B = P[(i + 1) % 4];
        const bool rev = i == 2;
        // The third edge's curve runs from B to A while the loop runs from A to B, hence its
        // revedge of 1.
        ks_curve *e = rev ? topotest::line({B[0], B[1], 0}, {A[0], A[1], 0}, 2, 3)
                          : topotest::line({A[0], A[1], 0}, {B[0], B[1], 0}, 2, 3);
        // A reversed edge has its p-curve on the negated interval, still in loop order: the
        // p-curve at -3 and the edge curve at 3 both give A, and at -2 and 2 both give B.
        ks_curve *p = rev ? topotest::line(A, B, -3, -2) : topotest::line(A, B, 2, 3);
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, e, 0.0, rev ? 1 : 0, -1, 1, p, 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    return topotest::hand_face(topotest::plane(), 0, te0);
}

TEST(EdgeReparametrisation, EstablishesNormalForm)
{
    ks_face *f = odd_square();
    // Shows first that the odd parametrisation is consistent, so that a failure after the call
    // belongs to ks_face_re_par.
    expect_edges_on_curves(f, "before");
    // Starts at 1 so that the 0 below must have been written by the call.
    int err = 1;
    ks_face_re_par(f, &err);
    EXPECT_EQ(err, 0);
    for (ks_tedge *te : topotest::edges_of(f)) {
        EXPECT_EQ(te->revedge, 0) << "no twin: not left reversed";
        EXPECT_EQ(topotest::domain_of(te->edge), (std::vector<double>{0, 1}));
        // Without a twin the third edge can be turned to follow the loop, so its p-curve ends on
        // [0, 1] like the others and not on a negated interval.
        EXPECT_EQ(topotest::domain_of(te->pedge), (std::vector<double>{0, 1}));
    }
    expect_edges_on_curves(f, "after");
    ks_face_re_par(nullptr, &err);
    EXPECT_EQ(err, 0);
    topotest::free_hand_face(f);
}

TEST(EdgeReparametrisation, FailedPreparationStopsBeforeAnyShift)
{
    // A lens over [2, 3]: an arc with a turning point in v (the preparation
    // divides it there) and the chord back, neither prepared yet.
    ks_tedge *arc =
        ks_bld_te(nullptr, nullptr, nullptr, topotest::curve(2, 2, 3, {{0, 0, 0}, {0.5, 1.5, 0}, {1, 0, 0}}), 0.0, 0,
                  -1, 0, topotest::curve(2, 2, 3, {{0, 0}, {0.5, 1.5}, {1, 0}}), 0.0, nullptr);
    ks_bld_te(arc, nullptr, nullptr, topotest::line({1, 0, 0}, {0, 0, 0}, 2, 3), 0.0, 0, -1, 0,
              topotest::line({1, 0}, {0, 0}, 2, 3), 0.0, nullptr);
    // The middle control point at v = 1.5 lies outside this plane, but the arc itself rises only
    // to 0.5 * 1.5 = 0.75 at its middle.
    ks_face *f = topotest::hand_face(topotest::plane(0, 1, 0, 1), 0, arc);
    int err = 0;
    {
        // The refusals last as long as this block, so the second run below has memory again.
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        ks_face_re_par(f, &err);
        ASSERT_GT(mem.refusals(), 0);
    }
    EXPECT_NE(err, 0);
    // Edge and p-curve must be shifted together; stopping between the two would leave them at
    // different parameters. A start still at 2 shows that the failure came before the first shift.
    for (ks_tedge *te : topotest::edges_of(f))
        EXPECT_EQ(topotest::domain_of(ks_edge_of_te(te))[0], 2.0) << "no curve was shifted";
    ks_face_re_par(f, &err);
    EXPECT_EQ(err, 0);
    // The edges are collected anew because the preparation may have divided the arc; each piece
    // has to start at 0 by itself.
    for (ks_tedge *te : topotest::edges_of(f)) {
        EXPECT_EQ(topotest::domain_of(ks_edge_of_te(te))[0], 0.0);
        EXPECT_EQ(topotest::domain_of(te->pedge)[0], 0.0);
    }
    expect_edges_on_curves(f, "lens");
    topotest::free_hand_face(f);
}

TEST(EdgeReparametrisation, TwinPcurvesFollowTheSharedCurve)
{
    topotest::TwinPair tp;
    ks_crv_chv_ln(tp.a->edge, 5, 6);
    ks_crv_chv_ln(tp.a->pedge, 5, 6);
    // The twin runs against the shared curve, so its p-curve takes the negated interval: [5, 6]
    // becomes [-6, -5].
    ks_crv_chv_ln(tp.b->pedge, -6, -5);
    int err = 1;
    // Only the first face is handed over; the other face's p-curve has to be reached through the
    // twin, or it would no longer fit the shifted curve.
    ks_face_re_par(tp.fa, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(topotest::domain_of(tp.a->edge), (std::vector<double>{0, 1}));
    EXPECT_EQ(topotest::domain_of(tp.a->pedge), (std::vector<double>{0, 1}));
    // The shared curve moves down by 5, so the negated interval moves up by 5: from [-6, -5] to
    // [-1, 0].
    EXPECT_EQ(topotest::domain_of(tp.b->pedge), (std::vector<double>{-1, 0})) << "the twin's reversed p-curve";
    // Turning this edge round would mean reversing the shared curve, which the other face uses
    // forwards.
    EXPECT_EQ(tp.b->revedge, 1) << "a reversed edge with twin stays reversed";
    expect_edges_on_curves(tp.fa, "a");
    expect_edges_on_curves(tp.fb, "b");
}

} // namespace
