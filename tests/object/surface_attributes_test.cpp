// Surface attribute setters: pole flags, planar types, forms per direction,
// welding of near-coincident boundary points and collapsing of nearly
// degenerate sides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

struct SurfaceAttributes : SilentErrorHook {};

using Surface = SurfacePtr;
using srftest::control_point;
using srftest::cylinder;
using srftest::surface;

V pt(const ks_surface *s, int i, int j)
{
    // The length follows the surface: three doubles without weights, four with the weight last.
    const double *P = control_point(s, i, j);
    return V(P, P + KS_SRF_DIMH(s));
}

// A 3 x 3 biquadratic clamped patch, control point (i, j) at (i, j, z).
V grid_points(double bump = 0.5)
{
    V p;
    // The index i runs fastest, matching the order in which the surface builder is given its
    // points. The raised middle point keeps the patch from being flat.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            p.insert(p.end(), {double(i), double(j), (i == 1 && j == 1) ? bump : 0.0});
    return p;
}

void set_xyz(V &pts, int i, int j, double x, double y, double z)
{
    // Point (2, 1) is the sixth point, so its x sits at 3 * (3 * 1 + 2) = 15.
    const size_t k = 3 * static_cast<size_t>(3 * j + i);
    pts[k] = x;
    pts[k + 1] = y;
    pts[k + 2] = z;
}

Surface bilinear(const V &pts) { return surface(3, 1, 1, {0, 1}, {0, 1}, pts); }

void give_box(ks_surface *s)
{
    // The box from -1 to 3 encloses the 0 .. 2 grid and has min below max, so box_stale answers
    // false until a setter marks it.
    s->box = ks_bld_mmbox(3);
    for (int k = 0; k < 3; ++k) {
        s->box->min[k] = -1;
        s->box->max[k] = 3;
    }
}

// A stale box stays allocated with min above max; a surface that has no box does not count as
// stale.
bool box_stale(const ks_surface *s) { return s->box && s->box->min[0] > s->box->max[0]; }

// ------------------------------------------------------------ pole flags

TEST_F(SurfaceAttributes, PoleFlagsFromTheControlPoints)
{
    // Clamped in v, the v end row collapsed onto one point.
    V pts = grid_points();
    for (int i = 0; i < 3; ++i)
        set_xyz(pts, i, 2, 1, 2, 0);
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    s->poleu = 3; // stale flags are cleared first
    s->polev = 1;
    EXPECT_EQ(ks_set_poleuv(s.get()), 0);
    EXPECT_EQ(s->poleu, 0);
    // In both pole flags 1 stands for the start side, 2 for the end side and 3 for both, so the
    // collapsed last row gives 2.
    EXPECT_EQ(s->polev, 2);

    // The u start column and the v end row collapse onto their common
    // corner.
    V both = grid_points();
    // The corner (0, 2) is written by both calls with the same value, which lets the column and
    // the row meet in one point.
    for (int k = 0; k < 3; ++k) {
        set_xyz(both, 0, k, 0, 2, 0);
        set_xyz(both, k, 2, 0, 2, 0);
    }
    Surface t = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, both);
    EXPECT_EQ(ks_set_poleuv(t.get()), 0);
    EXPECT_EQ(t->poleu, 1);
    EXPECT_EQ(t->polev, 2);

    Surface plain = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, grid_points());
    EXPECT_EQ(ks_set_poleuv(plain.get()), 0);
    EXPECT_EQ(plain->poleu, 0);
    EXPECT_EQ(plain->polev, 0);
    EXPECT_EQ(ks_set_poleuv(nullptr), -1);
}

// ------------------------------------------------------------ planar types

TEST_F(SurfaceAttributes, PlanarTypesOfBilinearPatches)
{
    struct Case {
        const char *name;
        V pts; // P00, P10, P01, P11
        int expected;
    } const cases[] = {
        {"unit square", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 1},
        {"tilted parallelogram", {0, 0, 0, 2, 0, 1, 1, 1, 0, 3, 1, 1}, 1},
        {"planar trapezoid", {0, 0, 0, 3, 0, 0, 1, 1, 0, 2, 1, 0}, 21},
        {"twisted", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}, 0},
    };
    // A parallelogram has P00 + P11 = P10 + P01. The tilted case gives (3, 1, 1) on both sides and
    // is a plane of type 1; the trapezoid gives (2, 1, 0) against (4, 1, 0), flat but not a
    // parallelogram, hence 21.
    for (const Case &c : cases) {
        Surface s = bilinear(c.pts);
        ks_set_stype(s.get());
        EXPECT_EQ(s->stype, c.expected) << c.name;
    }

    const V square = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    Surface typed = bilinear(square);
    typed->stype = 5;
    ks_set_stype(typed.get());
    EXPECT_EQ(typed->stype, 5); // only general surfaces are typed

    // The same square that is typed 1 above stays untyped once a direction is marked closed; the
    // rational and the two-dimensional squares below are left at 0 too.
    Surface closed = bilinear(square);
    closed->formu = 1;
    ks_set_stype(closed.get());
    EXPECT_EQ(closed->stype, 0);

    const V rsquare = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
    Surface rational(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, rsquare, 1, 0));
    ks_set_stype(rational.get());
    EXPECT_EQ(rational->stype, 0);

    Surface two_d = surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    ks_set_stype(two_d.get());
    EXPECT_EQ(two_d->stype, 0);
    ks_set_stype(nullptr);
}

// ------------------------------------------------------------ forms

TEST_F(SurfaceAttributes, FormsPerDirection)
{
    Surface c = cylinder();
    c->formv = 1; // stale
    ks_set_formuv(c.get());
    EXPECT_EQ(c->formu, 1);
    EXPECT_EQ(c->formv, 0);

    // Periodic directions are kept.
    c->formu = 2;
    ks_set_formuv(c.get());
    EXPECT_EQ(c->formu, 2);

    // The same circle rows with the weights of the last row doubled:
    // transposed, the end rows are one curve only up to a common weight
    // factor, which the end weights normalise away.
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    V pts;
    for (int j = 0; j < 9; ++j)
        for (int z = 0; z < 2; ++z) {
            // Row 0 holds (1, 0, z) with weight 1 and row 8 the same points with weight 2, so the
            // factor is 2 in both columns.
            const double f = (j == 8) ? 2.0 : 1.0;
            pts.insert(pts.end(), {circle[j][0], circle[j][1], double(z), circle[j][2] * f});
        }
    Surface t = surface(3, 1, 2, {0, 1}, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pts, 1,
                        1);
    ks_set_formuv(t.get());
    EXPECT_EQ(t->formv, 1);
    EXPECT_EQ(t->formu, 0);

    // A planar square: open both ways, then typed as a plane.
    Surface sq = bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // Both flags start out wrong, so the zeros below show that open directions are reset and not
    // merely left alone.
    sq->formu = sq->formv = 1;
    ks_set_formuv(sq.get());
    EXPECT_EQ(sq->formu, 0);
    EXPECT_EQ(sq->formv, 0);
    EXPECT_EQ(sq->stype, 1);
    ks_set_formuv(nullptr);
}

TEST_F(SurfaceAttributes, FormsLeaveNoMemoryBehind)
{
    // The cylinder is made before the counter, so only what ks_set_formuv itself allocates is
    // counted.
    Surface c = cylinder();
    KsCountingMemory counting;
    ks_set_formuv(c.get());
    EXPECT_EQ(counting.allocations(), counting.frees());
}

// ------------------------------------------------------------ welding

TEST_F(SurfaceAttributes, WeldingRunsOfCloseBoundaryPoints)
{
    V pts = grid_points();
    set_xyz(pts, 1, 0, 0.6e-6, 0, 0); // side 0: close to P00
    set_xyz(pts, 2, 0, 1.2e-6, 0, 0); // close to P10 but not to P00
    set_xyz(pts, 1, 2, 2 - 0.5e-6, 2, 0); // side 2, walked from the far corner
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    give_box(s.get());
    const V interior = pt(s.get(), 1, 1);
    ks_weld_srf_pts(s.get(), 1e-6);
    EXPECT_EQ(pt(s.get(), 1, 0), (V{0, 0, 0}));
    // The second point has already moved to 0, so the third is 1.2e-6 away from it, over the
    // tolerance; measured from the old place it would have been 0.6e-6 and would have moved as
    // well.
    EXPECT_EQ(pt(s.get(), 2, 0), (V{1.2e-6, 0, 0})); // compared with the moved point
    // The point at 2 - 0.5e-6 takes the place of the corner (2, 2, 0), which itself stays.
    EXPECT_EQ(pt(s.get(), 1, 2), (V{2, 2, 0}));
    EXPECT_EQ(pt(s.get(), 1, 1), interior);
    EXPECT_TRUE(box_stale(s.get()));

    // Nothing close: nothing moves, the box stays.
    Surface u = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, grid_points());
    give_box(u.get());
    ks_weld_srf_pts(u.get(), 1e-6);
    EXPECT_FALSE(box_stale(u.get()));
}

TEST_F(SurfaceAttributes, WeldingACollapsingRowMakesAPole)
{
    V pts = grid_points();
    set_xyz(pts, 1, 0, 0.5e-6, 0, 0);
    set_xyz(pts, 2, 0, 0.9e-6, 0, 0);
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    ks_weld_srf_pts(s.get(), 1e-6);
    // At 0.5e-6 and 0.9e-6 both points are within 1e-6 of P00, so the whole row becomes one point,
    // and the weld updates the pole flags to match.
    EXPECT_EQ(pt(s.get(), 2, 0), (V{0, 0, 0}));
    EXPECT_EQ(s->polev, 1);
    EXPECT_EQ(s->poleu, 0);
}

TEST_F(SurfaceAttributes, WeldingKeepsHomogeneousWeights)
{
    V pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // The point is stored multiplied by its weight 2: its place is x = 0.5e-6 while the
            // stored number is 1e-6. Moving it to the origin must change the coordinates and not
            // the weight.
            const double w = (i == 1 && j == 0) ? 2.0 : 1.0;
            double x = i, y = j;
            if (i == 1 && j == 0)
                x = 0.5e-6;
            pts.insert(pts.end(), {x * w, y * w, 0.0, w});
        }
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts, -1, -1);
    ks_weld_srf_pts(s.get(), 1e-6);
    EXPECT_EQ(pt(s.get(), 1, 0), (V{0, 0, 0, 2})); // at P00, weight kept
}

TEST_F(SurfaceAttributes, WeldingOnlyThreeDimensionalSurfaces)
{
    // A gap of 1e-9 is far inside the tolerance, so the unchanged point shows that the dimension
    // stops the weld.
    Surface s = surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1e-9, 0, 0, 1, 1, 1});
    ks_weld_srf_pts(s.get(), 1e-6);
    EXPECT_EQ(control_point(s.get(), 1, 0)[0], 1e-9);
    ks_weld_srf_pts(nullptr, 1.0);
}

// ------------------------------------------------------------ collapsing sides

TEST_F(SurfaceAttributes, CollapsingANearlyDegenerateRow)
{
    V pts = grid_points();
    set_xyz(pts, 0, 0, 1, 0, 0);
    set_xyz(pts, 1, 0, 1 + 0.5e-7, 0, 0);
    set_xyz(pts, 2, 0, 1 + 1e-7, 0, 0);
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    give_box(s.get());
    // The answer is the side number plus one, so that 0 can mean that no side was collapsed; side
    // 0 is the v start row.
    EXPECT_EQ(ks_srf_fit_pole(s.get(), 1e-6), 1);
    const double mean = (1 + (1 + 0.5e-7) + (1 + 1e-7)) / 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pt(s.get(), i, 0), pt(s.get(), 0, 0)) << i;
        // The points must be identical to each other, but the mean may differ in its last bits
        // with the order of summing.
        EXPECT_NEAR(control_point(s.get(), i, 0)[0], mean, 1e-15);
    }
    EXPECT_EQ(s->polev, 1);
    EXPECT_TRUE(box_stale(s.get()));

    Surface none = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, grid_points());
    give_box(none.get());
    const V before = srftest::points(none.get());
    EXPECT_EQ(ks_srf_fit_pole(none.get(), 1e-6), 0);
    EXPECT_EQ(srftest::points(none.get()), before);
    EXPECT_FALSE(box_stale(none.get()));
    EXPECT_EQ(ks_srf_fit_pole(nullptr, 1e-6), 0);
}

TEST_F(SurfaceAttributes, CollapsingAnswersTheLastSideInOrder)
{
    // Sides 0 and 2 both nearly degenerate: side 2 comes last (answer 3).
    V pts = grid_points();
    for (int i = 0; i < 3; ++i) {
        set_xyz(pts, i, 0, 1 + i * 1e-7, 0, 0);
        set_xyz(pts, i, 2, 1, 2 + i * 1e-7, 0);
    }
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    EXPECT_EQ(ks_srf_fit_pole(s.get(), 1e-6), 3);
    EXPECT_EQ(s->polev, 3);

    // Side 3 only: answer 4; weights are left alone.
    V rpts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // The first column has y = 0, 1e-8 and 2e-8 with weights 1, 2 and 3. The plain mean is
            // 1e-8; a weighted mean would be 8e-8 / 6, about 1.33e-8, and would fail the check
            // below.
            const double x = i == 0 ? 0.0 : i, y = i == 0 ? j * 1e-8 : j;
            rpts.insert(rpts.end(), {x, y, 0.0, 1.0 + j});
        }
    Surface r = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, rpts, 1, 1);
    EXPECT_EQ(ks_srf_fit_pole(r.get(), 1e-6), 4);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(control_point(r.get(), 0, j)[1], 1e-8, 1e-22) << j;
        EXPECT_EQ(control_point(r.get(), 0, j)[3], 1.0 + j) << j;
    }
    EXPECT_EQ(r->poleu, 1);
}

} // namespace
