// Point maps walked over splines, curves, surfaces, faces and shells, and
// the boxes they leave behind.
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/transform/object_transform.h"

namespace {

using namespace topotest;

struct Transform : BalancedMemoryTest {};

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// Hangs a plain block of derived data on the list.
void add_derived(ks_sub_str **list)
{
    void *data = ks_al_mem(16);
    ASSERT_EQ(ks_sub_str_add(list, data, 99, 16, 3), 1);
}

std::vector<double> corner(const double *c, int d) { return std::vector<double>(c, c + d); }

ks_spline *cubic3()
{
    return clamped_spline(3, {0, 1, 2}, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 2}, {4, 1, 1}});
}

TEST_F(Transform, SplineTranslationMovesPointsAndBoxAndDropsDerivedData)
{
    ks_spline *bs = cubic3();
    const auto before = control_points(bs);
    add_derived(&bs->sub);
    ks_mmbox *box = ks_box(bs);
    ASSERT_NE(box, nullptr);
    const std::vector<double> lo = corner(box->min, 3), hi = corner(box->max, 3);
    const double V[3] = {1, 0, 0};
    ks_tr_bs_trn(bs, V);
    EXPECT_EQ(bs->sub, nullptr);
    const auto after = control_points(bs);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        expect_near_all(after[i], {before[i][0] + 1, before[i][1], before[i][2]}, 0.0);
    EXPECT_EQ(bs->box, box);
    expect_near_all(corner(box->min, 3), {lo[0] + 1, lo[1], lo[2]}, 0.0);
    expect_near_all(corner(box->max, 3), {hi[0] + 1, hi[1], hi[2]}, 0.0);
    ks_db_bs(&bs);
}

TEST_F(Transform, SplineScalingMapsCornersWithoutReordering)
{
    ks_spline *bs = cubic3();
    ks_mmbox *box = ks_box(bs);
    const std::vector<double> lo = corner(box->min, 3), hi = corner(box->max, 3);
    const double two[3] = {2, 2, 2};
    ks_tr_bs_scl(bs, two);
    expect_near_all(corner(box->min, 3), {2 * lo[0], 2 * lo[1], 2 * lo[2]}, 0.0);
    expect_near_all(corner(box->max, 3), {2 * hi[0], 2 * hi[1], 2 * hi[2]}, 0.0);
    const double flip[3] = {-1, 1, 1};
    ks_tr_bs_scl(bs, flip);
    // The corners are mapped as points: min now lies above max in x.
    EXPECT_EQ(box->min[0], -2 * lo[0]);
    EXPECT_EQ(box->max[0], -2 * hi[0]);
    EXPECT_GT(box->min[0], box->max[0]);
    EXPECT_EQ(control_points(bs)[4][0], -8.0);
    ks_db_bs(&bs);
}

TEST_F(Transform, WeightedPointsMoveTheirEuclideanPoints)
{
    // A rational quadratic stored with weighted coordinates, and the same
    // with Euclidean coordinates: the same translation moves both curves
    // alike.
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        push_point(pts, {1, 0, 0}, 1.0, rat);
        push_point(pts, {1, 1, 0}, 2.0, rat);
        push_point(pts, {0, 1, 0}, 1.0, rat);
        ks_spline *bs = make_spline(3, 2, rat, 0, {0, 0, 1, 1}, pts);
        ASSERT_NE(bs, nullptr);
        double before[3];
        ASSERT_GE(ks_eval1_0(0.5, bs, before), 0);
        const double V[3] = {1, 2, 3};
        ks_tr_bs_trn(bs, V);
        double after[3];
        ASSERT_GE(ks_eval1_0(0.5, bs, after), 0);
        expect_near_all(corner(after, 3), {before[0] + 1, before[1] + 2, before[2] + 3}, 1e-14);
        // The weights stay.
        EXPECT_EQ(control_points(bs)[1][3], 2.0);
        ks_db_bs(&bs);
    }
}

TEST_F(Transform, ProjectingA2DSplineWritesBackXAndY)
{
    ks_spline *bs = clamped_spline(1, {0, 1}, {{1, 2}, {3, 4}});
    ks_mmbox *box = ks_box(bs);
    ASSERT_NE(box, nullptr);
    // The plane x + z = 1 (normal (1, 0, 1)/sqrt 2): a point (x, y, 0)
    // lands on (x + (1 - x)/2, y, (1 - x)/2); the 2-D spline keeps x and y.
    const double Q[3] = {1, 0, 0};
    const double s = 1.0 / std::sqrt(2.0);
    const double N[3] = {s, 0, s};
    ks_tr_bs_pln(bs, Q, N);
    const auto pts = control_points(bs);
    expect_near_all(pts[0], {1, 2}, 1e-15);
    expect_near_all(pts[1], {2, 4}, 1e-15);
    // No box map: the box is stale and the next request finds the new one.
    EXPECT_GT(bs->box->min[0], bs->box->max[0]);
    box = ks_box(bs);
    expect_near_all(corner(box->max, 2), {2, 4}, 1e-15);
    ks_db_bs(&bs);
}

TEST_F(Transform, SurfaceQuarterTurnLeavesTheBoxStale)
{
    ks_surface *srf = plane(0, 2, 0, 1);
    add_derived(&srf->sub);
    ASSERT_NE(ks_box(srf), nullptr);
    double r0[4] = {0, -1, 0, 0}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, 1};
    double *M[4] = {r0, r1, r2, r3};
    ks_tr_srf_rot(srf, M);
    EXPECT_EQ(srf->sub, nullptr);
    EXPECT_GT(srf->box->min[0], srf->box->max[0]);
    ks_mmbox *box = ks_box(srf);
    ASSERT_NE(box, nullptr);
    expect_near_all(corner(box->min, 3), {-1, 0, 0}, 1e-15);
    expect_near_all(corner(box->max, 3), {0, 2, 0}, 1e-15);
    double P[3];
    ASSERT_GE(ks_eval2_0(2, 1, srf, P), 0);
    expect_near_all(corner(P, 3), {-1, 2, 0}, 1e-15);
    drop(srf);
}

TEST_F(Transform, SurfaceAndCurveScaling)
{
    ks_surface *srf = plane(0, 2, 0, 1);
    ks_mmbox *box = ks_box(srf);
    const double S[3] = {3, 2, 1};
    ks_tr_srf_scl(srf, S);
    expect_near_all(corner(box->max, 3), {6, 2, 0}, 0.0);
    double P[3];
    ASSERT_GE(ks_eval2_0(1, 1, srf, P), 0);
    expect_near_all(corner(P, 3), {3, 2, 0}, 1e-15);
    drop(srf);

    ks_curve *c = line({0, 0, 0}, {1, 1, 1});
    ks_mmbox *cb = ks_box(c);
    ASSERT_NE(cb, nullptr);
    ks_tr_crv_scl(c, S);
    expect_near_all(corner(cb->max, 3), {3, 2, 1}, 0.0);
    expect_near_all(corner(c->bs0->box->max, 3), {3, 2, 1}, 0.0);
    expect_near_all(control_points(c->bs0)[1], {3, 2, 1}, 0.0);
    const double Q[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    ks_tr_crv_pln(c, Q, N);
    expect_near_all(control_points(c->bs0)[1], {3, 2, 0}, 0.0);
    EXPECT_GT(c->box->min[0], c->box->max[0]);
    drop(c);
}

TEST_F(Transform, ShellTranslationMovesEachSharedEdgeOnce)
{
    CubeShell cube;
    std::vector<std::vector<std::vector<double>>> edges;
    std::vector<std::vector<std::vector<double>>> pedges;
    for (ks_tedge *te : cube.edges()) {
        edges.push_back(te->edge ? control_points(te->edge->bs0) : std::vector<std::vector<double>>{});
        pedges.push_back(control_points(te->pedge->bs0));
    }
    ASSERT_NE(ks_box(cube.shell), nullptr);
    const double V[3] = {0.5, -1, 2};
    ks_tr_sh_trn(cube.shell, V);
    const std::vector<ks_tedge *> after = cube.edges();
    int held = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // Parameter-plane curves stay where they were.
        EXPECT_EQ(control_points(after[i]->pedge->bs0), pedges[i]) << i;
        if (!after[i]->edge)
            continue;
        ++held;
        const auto pts = control_points(after[i]->edge->bs0);
        ASSERT_EQ(pts.size(), edges[i].size());
        for (size_t k = 0; k < pts.size(); ++k)
            expect_near_all(pts[k], {edges[i][k][0] + 0.5, edges[i][k][1] - 1, edges[i][k][2] + 2}, 0.0);
    }
    EXPECT_EQ(held, 12);
    // The surfaces and the boxes of faces and shell moved too, and the shell
    // is still sound.
    double P[3];
    ASSERT_GE(ks_eval2_0(0, 0, cube.faces[1]->srf, P), 0);
    expect_near_all(corner(P, 3), {0.5, -1, 3}, 0.0);
    expect_near_all(corner(cube.shell->box->min, 3), {0.5, -1, 2}, 0.0);
    expect_near_all(corner(cube.shell->box->max, 3), {1.5, 0, 3}, 0.0);
    expect_near_all(corner(cube.faces[1]->box->min, 3), {0.5, -1, 3}, 0.0);
    EXPECT_EQ(ks_check(cube.shell), 0);
}

// A point map that records which point it was handed.
struct Recorder {
    std::vector<double> seen;
    int box_calls = 0;
};

int record_point(double *P, void *ctx)
{
    static_cast<Recorder *>(ctx)->seen.push_back(P[0]);
    return 0;
}

int record_box(ks_mmbox *, void *ctx)
{
    ++static_cast<Recorder *>(ctx)->box_calls;
    return 0;
}

TEST_F(Transform, BoxMapsAndCorners)
{
    ks_mmbox *box = ks_bld_mmbox(3);
    box->min[0] = -1;
    box->max[0] = 5;
    Recorder r;
    ks_tr_mmbox(box, record_point, &r);
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0], 5.0) << "max first";
    EXPECT_EQ(r.seen[1], -1.0);
    ks_tr_mmbox(nullptr, record_point, &r);
    EXPECT_EQ(r.seen.size(), 2u);
    ks_db_mmbox(&box, 3);

    // Another box map is called with the box and the context; the box is
    // left to it.
    ks_spline *bs = cubic3();
    ks_mmbox *sb = ks_box(bs);
    const std::vector<double> lo = corner(sb->min, 3);
    Recorder q;
    ks_tr_bs(bs, record_point, &q, record_box);
    EXPECT_EQ(q.seen.size(), 5u);
    EXPECT_EQ(q.box_calls, 1);
    EXPECT_EQ(corner(sb->min, 3), lo);
    ks_db_bs(&bs);
}

TEST_F(Transform, UnsupportedDimensionsAndNullObjects)
{
    // The scratch point holds three coordinates: a 4-D spline is left alone.
    ks_spline *bs = clamped_spline(1, {0, 1}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    const auto before = control_points(bs);
    const double V[4] = {1, 1, 1, 1};
    ks_tr_bs_trn(bs, V);
    EXPECT_EQ(control_points(bs), before);
    ks_db_bs(&bs);

    const double S[3] = {1, 1, 1}, Q[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    double r[4] = {1, 0, 0, 0};
    double *M[4] = {r, r, r, r};
    ks_tr_bs_trn(nullptr, V);
    ks_tr_bs_scl(nullptr, S);
    ks_tr_crv_scl(nullptr, S);
    ks_tr_srf_scl(nullptr, S);
    ks_tr_sh_trn(nullptr, V);
    ks_tr_srf_rot(nullptr, M);
    ks_tr_bs_pln(nullptr, Q, N);
    ks_tr_crv_pln(nullptr, Q, N);
    ks_tr_bnd(nullptr, ks_tr_pt_trn, nullptr, nullptr);
    ks_tr_face(nullptr, ks_tr_pt_trn, nullptr, nullptr);
    // A curve without splines and a shell without faces are left alone.
    ks_curve *c = ks_bld_crv(3);
    ks_tr_crv_scl(c, S);
    EXPECT_EQ(c->box, nullptr);
    drop(c);
}

} // namespace
