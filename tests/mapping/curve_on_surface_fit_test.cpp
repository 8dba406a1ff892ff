// Curves on surfaces from curves and points: the argument checks, the
// curves the fits give, and that nothing is leaked on the way.
//
// TODO: a tolerance of 0 must behave as 1e-3, a circle on a cylinder of its
// radius must keep the circle's span count and lie on the cylinder within
// 1e-4, and a fixed point at the curve's start must be the result's start
// exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "mapping/fitting/curve_on_surface_fit.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// The refused-allocation test at the end does not use this fixture: it is a plain TEST that sets
// up its own counting memory for each run.
struct CurveOnSurface : BalancedMemoryTest {};

// A made-up non-null address, never dereferenced, that tells "out was not written" apart from "out
// was set to null". It must be turned into null before a CurvePtr takes the result, or the deleter
// would run on address 0x40.
ks_curve *const kUntouched = reinterpret_cast<ks_curve *>(static_cast<uintptr_t>(0x40));

// The plane z = 0 over [-3, 3]^2.
SurfacePtr plane_z0()
{
    // Degree 1 both ways with x varying first among the four corners, so a parameter pair maps
    // linearly: (0, 0) is (-3, -3, 0) and (0.5, 0.5) is the origin.
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-3, -3, 0, 3, -3, 0, -3, 3, 0, 3, 3, 0});
}

CurvePtr line_curve(const std::vector<double> &P, const std::vector<double> &Q)
{
    // Over [0, 1] with degree 1 the parameter is the fraction of the way from P to Q. The
    // fixed-point parameters in the tests rely on this.
    return CurvePtr(ks_crv_bs(make_spline(3, 1, {0, 1}, {P, Q})));
}

struct PointListDeleter {
    // The release call takes the address of a pointer, so it gets that of the local copy.
    void operator()(ks_cp_list *l) const { ks_db_cpl(&l); }
};
using PointListPtr = std::unique_ptr<ks_cp_list, PointListDeleter>;

PointListPtr point_list(const std::vector<std::vector<double>> &pts)
{
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, static_cast<int>(pts.size()), 3);
    // The nodes are filled by walking the chain in step with pts, so the list must have been built
    // with one node per point, and each entry needs at least three coordinates.
    ks_cpoint *c = l->cp1;
    for (const auto &P : pts) {
        for (int i = 0; i < 3; ++i)
            c->P[i] = P[i];
        c = c->next;
    }
    return PointListPtr(l);
}

// The result lies in z = 0 within tol and runs from (x0, y0) to (x1, y1).
void expect_in_plane_between(ks_curve *out, const std::vector<double> &A,
                             const std::vector<double> &B, double tol, const char *what)
{
    // A failed ASSERT leaves only this helper, not the calling test. The null check has to come
    // before nbs and bs0 are read.
    ASSERT_NE(out, nullptr) << what;
    ASSERT_EQ(out->nbs, 1) << what;
    // Checking control points is enough: an unweighted spline stays in their convex hull, so if
    // each z is within tol the whole curve is, and a clamped spline starts and ends at the first
    // and last of them.
    const auto cp = control_points(out->bs0);
    for (const auto &P : cp)
        EXPECT_NEAR(P[2], 0.0, tol) << what;
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(cp.front()[c], A[c], tol) << what;
        EXPECT_NEAR(cp.back()[c], B[c], tol) << what;
    }
}

TEST_F(CurveOnSurface, LineAbovePlaneGivesTheLineBelowIt)
{
    SurfacePtr pl = plane_z0();
    // The line hangs at z = 0.5, so its projection keeps x and y and runs from (-1, -0.5) to (1.5,
    // 1).
    CurvePtr line = line_curve({-1, -0.5, 0.5}, {1.5, 1, 0.5});
    // A negative weight stands for 1 and is no bad argument.
    for (double weight : {1.0, -2.0}) {
        // Zero and negative tolerances are accepted like a positive one, and each result is held
        // to the same 1e-3.
        for (double tol : {1e-4, 0.0, -1.0}) {
            ks_curve *out = kUntouched;
            EXPECT_EQ(crv_on_srf_from_crv(pl.get(), line.get(), 0, nullptr, nullptr, nullptr,
                                          nullptr, tol, weight, &out),
                      0)
                << tol;
            CurvePtr got(out == kUntouched ? nullptr : out);
            expect_in_plane_between(got.get(), {-1, -0.5}, {1.5, 1}, 1e-3, "line");
        }
    }
}

// Each row spoils one argument of an otherwise usable call, so an answer of 1 can be put down to
// that argument.
TEST_F(CurveOnSurface, BadArgumentsLeaveOutUntouched)
{
    SurfacePtr pl = plane_z0();
    CurvePtr line = line_curve({0, 0, 1}, {1, 0, 1});
    CurvePtr two = line_curve({0, 0, 1}, {1, 0, 1});
    // The second spline starts at parameter 1 and point (1, 0, 1), just where the first ends. The
    // curve is continuous, and the number of splines is the only thing wrong with it.
    ks_crv_app_bs(two.get(), make_spline(3, 1, {1, 2}, {{1, 0, 1}, {2, 0, 1}}));
    ASSERT_EQ(two->nbs, 2);
    CurvePtr flat(ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}})));
    // F is the foot on the plane of the line's start, matching parameter 0, so the rows that use
    // it are wrong only in what they name.
    double F[3] = {0, 0, 0}, bad[3] = {NAN, 0, 0};
    double *fix[1] = {F}, *fix_bad[1] = {bad};
    double ft[1] = {0.0}, ft_nan[1] = {NAN};
    struct Case {
        const char *what;
        ks_surface *srf;
        ks_curve *crv;
        int nfix;
        double **fp;
        double *ft;
        double tol;
        double weight;
        // False passes a null out; the check on the local pointer then holds trivially and only
        // the return code counts.
        bool out;
    } cases[] = {
        {"null surface", nullptr, line.get(), 0, nullptr, nullptr, 1e-3, 1, true},
        {"null curve", pl.get(), nullptr, 0, nullptr, nullptr, 1e-3, 1, true},
        {"null out", pl.get(), line.get(), 0, nullptr, nullptr, 1e-3, 1, false},
        {"two splines", pl.get(), two.get(), 0, nullptr, nullptr, 1e-3, 1, true},
        {"2-D curve", pl.get(), flat.get(), 0, nullptr, nullptr, 1e-3, 1, true},
        {"fixed points without array", pl.get(), line.get(), 1, nullptr, ft, 1e-3, 1, true},
        {"fixed points without parameters", pl.get(), line.get(), 1, fix, nullptr, 1e-3, 1, true},
        {"NaN tolerance", pl.get(), line.get(), 0, nullptr, nullptr, NAN, 1, true},
        {"NaN weight", pl.get(), line.get(), 0, nullptr, nullptr, 1e-3, NAN, true},
        {"NaN fixed parameter", pl.get(), line.get(), 1, fix, ft_nan, 1e-3, 1, true},
        {"NaN fixed point", pl.get(), line.get(), 1, fix_bad, ft, 1e-3, 1, true},
    };
    for (const Case &c : cases) {
        ks_curve *out = kUntouched;
        EXPECT_EQ(crv_on_srf_from_crv(c.srf, c.crv, c.nfix, c.fp, nullptr, nullptr, c.ft, c.tol,
                                      c.weight, c.out ? &out : nullptr),
                  1)
            << c.what;
        EXPECT_EQ(out, kUntouched) << c.what;
    }
}

// Unlike a bad argument, which leaves out alone, this failure sets it to null.
TEST_F(CurveOnSurface, NullFixedPointThatIsNeededAnswersTwo)
{
    SurfacePtr pl = plane_z0();
    CurvePtr line = line_curve({-1, 0, 0.5}, {1, 0, 0.5});
    // These are the feet of the line at parameters 0 and 0.5: x = -1 + 2 * 0.5 = 0 for B. The
    // line's domain ends at 1, so the null given at 2.0 is not needed.
    double A[3] = {-1, 0, 0}, B[3] = {0, 0, 0};
    struct Case {
        const char *what;
        std::vector<double *> pts;
        std::vector<double> t;
        int want;
    } cases[] = {
        {"null at the start", {nullptr, B}, {0.0, 0.5}, 2},
        {"null inside", {A, nullptr}, {0.0, 0.5}, 2},
        {"null beyond the end is never needed", {A, B, nullptr}, {0.0, 0.5, 2.0}, 0},
        {"all given", {A, B}, {0.0, 0.5}, 0},
    };
    // The reference is not const because the call takes a double **, which data() of a const
    // vector would not give.
    for (Case &c : cases) {
        ks_curve *out = kUntouched;
        EXPECT_EQ(crv_on_srf_from_crv(pl.get(), line.get(), static_cast<int>(c.pts.size()),
                                      c.pts.data(), nullptr, nullptr, c.t.data(), 1e-3, 1.0, &out),
                  c.want)
            << c.what;
        if (c.want != 0) {
            EXPECT_EQ(out, nullptr) << c.what;
            continue;
        }
        CurvePtr got(out == kUntouched ? nullptr : out);
        expect_in_plane_between(got.get(), {-1, 0}, {1, 0}, 1e-3, c.what);
    }
}

TEST_F(CurveOnSurface, PointListChecksAndInterpolations)
{
    SurfacePtr pl = plane_z0();
    PointListPtr open = point_list({{-1, 0, 0.5}, {0, 0.5, 0.6}, {1, 0, 0.5}, {2, 0.5, 0.4}});
    // Three entries, but the last repeats the first, leaving two distinct points: too few for a
    // closed curve. The longer loop has four distinct points and passes.
    PointListPtr loop3 = point_list({{1, 0, 0.5}, {0, 1, 0.5}, {1, 0, 0.5}});
    PointListPtr loop = point_list({{1, 0, 0.5}, {0, 1, 0.5}, {-1, 0, 0.5}, {0, -1, 0.5},
                                    {1, 0, 0.5}});
    PointListPtr dup = point_list({{0, 0, 0.5}, {0, 0, 0.5}, {1, 0, 0.5}});
    PointListPtr one = point_list({{0, 0, 0.5}});
    // The first two repeat the second and fourth points of the open list exactly; the third
    // matches none. Fixed points must follow the list's order, so the same pair swapped is
    // refused.
    double on1[3] = {0, 0.5, 0.6}, on3[3] = {2, 0.5, 0.4}, off[3] = {5, 5, 5};
    double *fix_ok[2] = {on1, on3}, *fix_back[2] = {on3, on1}, *fix_off[1] = {off};
    double *fix_null[2] = {on1, nullptr};
    struct Case {
        const char *what;
        ks_cp_list *pts;
        int closed;
        int nfix;
        double **fp;
        int want;
    } cases[] = {
        {"null fixed point", open.get(), 0, 2, fix_null, 1},
        {"fixed points without array", open.get(), 0, 1, nullptr, 1},
        {"fixed point on no given point", open.get(), 0, 1, fix_off, 1},
        {"fixed points out of order", open.get(), 0, 2, fix_back, 1},
        {"closed from too few points", loop3.get(), 1, 0, nullptr, 2},
        {"coincident points", dup.get(), 0, 0, nullptr, 3},
        {"one point", one.get(), 0, 0, nullptr, 3},
        {"null list", nullptr, 0, 0, nullptr, 3},
        {"open with fixed points", open.get(), 0, 2, fix_ok, 0},
        {"closed asked, ends apart", open.get(), 1, 0, nullptr, 0},
        {"closed loop", loop.get(), 1, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        ks_curve *out = kUntouched;
        EXPECT_EQ(crv_on_srf_from_pts(pl.get(), c.pts, c.closed, c.nfix, c.fp, nullptr, nullptr,
                                      1e-3, 1.0, &out),
                  c.want)
            << c.what;
        // Here each failure in the table nulls out, even answer 1, whereas the curve version
        // leaves it untouched on that answer.
        if (c.want != 0) {
            EXPECT_EQ(out, nullptr) << c.what;
            continue;
        }
        // The points dropped onto the plane are fitted: the curve lies in
        // it, unless fixed points above it are held; the last given point
        // is then the curve's end.
        CurvePtr got(out == kUntouched ? nullptr : out);
        ASSERT_NE(got, nullptr) << c.what;
        const auto cp = control_points(got->bs0);
        if (c.nfix == 0) {
            for (const auto &P : cp)
                EXPECT_NEAR(P[2], 0.0, 1e-3) << c.what;
        } else {
            // The held end point sits at z = 0.4, off the plane, so a fit that dropped it to z = 0
            // would fail here.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(cp.back()[k], on3[k], 1e-9) << c.what;
        }
    }
    // A null out needs its own call, since the loop passes a real address each time.
    EXPECT_EQ(crv_on_srf_from_pts(pl.get(), open.get(), 0, 0, nullptr, nullptr, nullptr, 1e-3, 1.0,
                                  nullptr),
              1);
}

TEST(CurveOnSurfaceMemory, RefusedAllocationsFailWhole)
{
    SurfacePtr pl = plane_z0();
    CurvePtr line = line_curve({-1, -0.5, 0.5}, {1.5, 1, 0.5});
    PointListPtr open = point_list({{-1, 0, 0.5}, {0, 0.5, 0.6}, {1, 0, 0.5}, {2, 0.5, 0.4}});
    // Both fixed points lie above the plane: A is the line's own start, on1 the list's second
    // point.
    double A[3] = {-1, -0.5, 0.5}, on1[3] = {0, 0.5, 0.6};
    double *fix[1] = {A}, *fixp[1] = {on1};
    double ft[1] = {0.0};
    // Warm the closest-point search's kept copies of the plane's patches.
    ks_curve *warm = nullptr;
    // Copies first made inside a counted run and kept afterwards would still be live at its end
    // and spoil the zero count below.
    crv_on_srf_from_crv(pl.get(), line.get(), 1, fix, nullptr, nullptr, ft, 1e-3, 1.0, &warm);
    ks_db_crv(&warm);
    for (int which = 0; which < 2; ++which) {
        // Each pass refuses a later allocation, and the loop ends with the first pass that meets
        // no refusal. If a run made 10 allocations, k = 0 to 9 would each refuse one and k = 10
        // would finish.
        for (long k = 0;; ++k) {
            // A fresh counter for each run, created after the inputs, so live() covers only what
            // the run itself allocated.
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_curve *out = kUntouched;
            const int rc =
                which == 0
                    ? crv_on_srf_from_crv(pl.get(), line.get(), 1, fix, nullptr, nullptr, ft, 1e-3,
                                          1.0, &out)
                    : crv_on_srf_from_pts(pl.get(), open.get(), 0, 1, fixp, nullptr, nullptr,
                                          1e-3, 1.0, &out);
            // A refused run answers the fit's failure (3, or 4 from the
            // point list; a refusal inside the open interpolation answers
            // 3 before it) unless a cache made up for the refusal.
            if (rc == 0) {
                EXPECT_NE(out, nullptr) << k;
                if (out != kUntouched)
                    ks_db_crv(&out);
            } else {
                // A failure with no refusal behind it would be a fault of the inputs, not of
                // memory.
                EXPECT_GT(mem.refusals(), 0) << k;
                if (which == 0) {
                    EXPECT_EQ(rc, 3) << k;
                } else {
                    EXPECT_TRUE(rc == 4 || rc == 3) << k;
                }
                EXPECT_EQ(out, nullptr) << k;
            }
            // Checked after a successful result has been released, so zero is expected on both
            // paths.
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            if (mem.refusals() == 0)
                break;
        }
    }
}

} // namespace
