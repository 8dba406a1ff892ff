// The fitting services other subsystems call: their argument checks answer
// the documented codes without writing anything; sound input is fitted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fit/compatible_fits.h"
#include "least_squares/point_direction_fit.h"
#include "fit/point_set_surfaces.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "object/topology/topology_records.h"

namespace {

// Exercises four fitting services and one point-set surface builder with the same pattern: calls
// that each break an argument and must answer a nonzero code, then, except for the trimming-edge
// pair, sound input whose result is measured. Outputs are preset to null or to marker values
// before the refused calls, so the tests can tell an untouched output from one the service wrote.
// Order matters within a test, because later calls reuse the same output variables and start
// splines. Results a service creates belong to the test, which releases them, while the splines it
// passes in stay with their SplinePtr.
struct FitServices : BalancedMemoryTest {};

// Runs from (x0, 0, 0) to (x1, 1, 0), so a unit step in x gives a diagonal of length sqrt 2. The
// caller takes ownership of the returned spline.
ks_spline *line3(double x0, double x1)
{
    // The knot vector holds points + degree - 1 values, so an end knot is repeated degree times: 2
    // points of degree 1 need 2 knots, and the cubics below with 4 points need 6.
    return make_spline(3, 1, {0, 1}, {{x0, 0, 0}, {x1, 1, 0}});
}

// Returns a copy, one inner vector per control point, so a result taken before a call can be
// compared with one taken after it.
std::vector<std::vector<double>> cps(const ks_spline *bs) { return control_points(bs); }

TEST_F(FitServices, PointDirectionFitChecksArgumentsThenFits)
{
    double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0};
    double *pts[3] = {a, b, c};
    double par[3] = {0, 0.5, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row differs from a sound call in what its label says. The count n and the array p are
    // checked separately: with n = 0 and two constraints, a null p is refused but a non-null p is
    // accepted.
    struct Case {
        const char *what;
        bool spline;
        int n;
        double **p;
        double *t;
        int m;
        double **cp;
        double *ct;
        double tol;
        int want;
    } cases[] = {
        {"no spline", false, 3, pts, par, 0, nullptr, nullptr, 1e-3, 1},
        {"one point, no constraints", true, 1, pts, par, 0, nullptr, nullptr, 1e-3, 1},
        {"one point, one constraint", true, 1, pts, par, 1, pts, par, 1e-3, 1},
        {"points counted, no array", true, 3, nullptr, par, 0, nullptr, nullptr, 1e-3, 1},
        {"points without parameters", true, 3, pts, nullptr, 0, nullptr, nullptr, 1e-3, 1},
        {"constraints without parameters", true, 3, pts, par, 2, pts, nullptr, 1e-3, 1},
        {"NaN tolerance", true, 3, pts, par, 0, nullptr, nullptr, nan, 1},
        {"two constraints, no point array", true, 0, nullptr, nullptr, 2, pts, par, 1e-3, 1},
        // The constraint points may be absent as a whole (directions or
        // normals alone may be given).
        {"constraints without points", true, 3, pts, par, 2, nullptr, par, 1e-3, 0},
        {"sound points", true, 3, pts, par, 0, nullptr, nullptr, 1e-3, 0},
        {"two constraints only", true, 0, pts, nullptr, 2, pts, par, 1e-3, 0},
        {"negative constraint count", true, 3, pts, par, -4, nullptr, nullptr, 1e-3, 0},
    };
    for (const Case &k : cases) {
        // A fresh cubic for each case, since a successful fit changes it in place. Its inner
        // control points sit at y = 1, off the x axis, so the checks for y near 0 fail if the fit
        // did nothing.
        SplinePtr bs(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                 {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}));
        const auto before = cps(bs.get());
        EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls(k.spline ? bs.get() : nullptr, k.n, k.p, nullptr,
                                              nullptr, k.t, k.m, k.cp, nullptr, nullptr, k.ct,
                                              k.tol, 0.1, 0.1, 1.0),
                  k.want)
            << k.what;
        if (k.want != 0) {
            // Exact comparison: a refused call must not alter a single coordinate.
            EXPECT_EQ(cps(bs.get()), before) << k.what;
            continue;
        }
        // The fits follow the points on the x axis from its origin (to
        // (2, 0, 0) when the three points are fitted).
        const auto after = cps(bs.get());
        EXPECT_NEAR(after.front()[0], 0.0, 1e-3) << k.what;
        // With only the two constraints, the second point (1, 0, 0) is tied to parameter 0.5, not
        // to the end, so where the curve ends is left unchecked.
        if (k.n == 3) {
            EXPECT_NEAR(after.back()[0], 2.0, 1e-3) << k.what;
        }
        for (const auto &P : after) {
            EXPECT_NEAR(P[1], 0.0, 1e-3) << k.what;
            EXPECT_NEAR(P[2], 0.0, 1e-3) << k.what;
        }
    }
}

TEST_F(FitServices, CompatibleSplineFitChecksArguments)
{
    SplinePtr a(line3(0, 1)), b(line3(2, 3));
    // A spline of dimension 2; paired with the three-dimensional a it makes an input of mixed
    // dimensions.
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *mixed[2] = {a.get(), flat.get()};
    ks_spline *missing[2] = {a.get(), nullptr};
    // Null entries ask for new splines; non-null entries are start splines to be refitted in
    // place.
    ks_spline *out[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(0, in, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 0, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, nullptr, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 3, nullptr), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, mixed, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, missing, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, std::nan(""), 3, out), 1);
    // Start splines of different knots are not compatible.
    SplinePtr s1(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    // Same degree and dimension as s1, but its knots end at 2 instead of 1. That alone gives code
    // 2, distinct from the 1 of bad arguments.
    SplinePtr s2(make_spline(3, 1, {0, 2}, {{0, 0, 0}, {1, 0, 0}}));
    SplinePtr s3(make_spline(3, 1, {0, 1}, {{5, 0, 0}, {6, 0, 0}}));
    ks_spline *bad[2] = {s1.get(), s2.get()};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 1, bad), 2);
    // Sound input: the start lines are refitted in place onto the two
    // diagonals, both of length sqrt 2, on [0, sqrt 2].
    ks_spline *good[2] = {s1.get(), s3.get()};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 1, good), 0);
    // The array must still hold the caller's own splines; a replacement would leave the SplinePtr
    // owners with stale pointers.
    EXPECT_EQ(good[0], s1.get());
    EXPECT_EQ(good[1], s3.get());
    // (Degree 1 leaves no room for the end directions on one span: the
    // fit splits it, and both lines get the same knots.)
    const double r2 = std::sqrt(2.0);
    EXPECT_EQ(spline_knots(s1.get()), spline_knots(s3.get()));
    EXPECT_EQ(spline_knots(s1.get()).front(), 0.0);
    EXPECT_NEAR(spline_knots(s1.get()).back(), r2, 1e-12);
    // The start lines ended at (1, 0, 0) and began at (5, 0, 0), so these two ends show that each
    // spline moved onto its own input.
    expect_near_all(cps(s1.get()).back(), {1, 1, 0}, 1e-9);
    expect_near_all(cps(s3.get()).front(), {2, 0, 0}, 1e-9);
    // New cubics on one knot vector.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 3, out), 0);
    // Fatal checks, because the lines below dereference both entries.
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(out[0]->m, 3);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    // The new splines have no SplinePtr, so they must be released by hand; s1 and s3 must not be.
    ks_db_bs(&out[0]);
    ks_db_bs(&out[1]);
}

TEST_F(FitServices, TrimmingEdgePairFitChecksArguments)
{
    // Zeroed apart from the id, so the edges carry the trimming-edge mark but no geometry.
    ks_tedge te0{}, te1{};
    te0.id = KS_TEDGE_ID;
    te1.id = KS_TEDGE_ID;
    ks_tedge *pair[2] = {&te0, &te1};
    ks_tedge *none[2] = {nullptr, nullptr};
    ks_spline *out[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 0, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(nullptr, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(none, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 3, nullptr), 1);
    SplinePtr s1(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    // Degree 2 against the degree 1 of s1, so the pair could not share a knot vector.
    SplinePtr s2(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    ks_spline *bad[2] = {s1.get(), s2.get()};
    // Edges without curves, loop or face have no path to sample: bad
    // arguments, before the start splines are looked at.
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 3, bad), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 3, out), 1);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    ks_tedge *single[2] = {&te0, nullptr};
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(single, 1e-3, 3, bad), 1);
}

TEST_F(FitServices, PointSetSurfacesCheckArgumentsThenFit)
{
    // Corners of the unit square with the last raised by 0.1, so the four points do not lie in one
    // plane.
    double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 0.1};
    double *pts[4] = {a, b, c, d};
    ks_surface *srf = nullptr;
    // Four points are met by the engine's bicubic.
    ASSERT_EQ(ks_srf_cub_from_pt_set(4, pts, 1e-3, 1.0, 0.0, nullptr, &srf), 0);
    ASSERT_NE(srf, nullptr);
    ks_ob *o = reinterpret_cast<ks_ob *>(srf);
    // Only the local pointer is handed over; srf keeps its old address and is given a new value
    // before its next use.
    ks_delete(&o);

    int counts[1] = {4};
    double **sets[1] = {pts};
    // A made-up non-null address, compared but never dereferenced here. Together with nfaces = 7
    // it reveals any write by a refused call.
    ks_face *const fmark = reinterpret_cast<ks_face *>(static_cast<uintptr_t>(0x30));
    ks_face *face = fmark;
    int nfaces = 7;
    // A set count without counts.
    EXPECT_EQ(ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, nullptr, sets, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces,
                                       &face),
              1);
    // Boundaries counted without their arrays, and a member that is neither
    // a curve nor a trimming edge.
    EXPECT_EQ(ks_face_from_bndry_shape(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, sets, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces,
                                       &face),
              1);
    SplinePtr spline(line3(0, 1));
    int bcount[1] = {1};
    // A spline is passed where a curve or trimming edge is expected; counts and arrays are all
    // present, so the member's type is what gets refused.
    ks_ob *members[1] = {spline.get()};
    ks_ob **bcurves[1] = {members};
    EXPECT_EQ(ks_face_from_bndry_shape(1, bcount, bcurves, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, sets, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces,
                                       &face),
              1);
    // Checked once after three refusals, so it covers all of them.
    EXPECT_EQ(nfaces, 7);
    EXPECT_EQ(face, fmark);
    // Sound input: one face, the caller's.
    ASSERT_EQ(ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, sets, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces,
                                       &face),
              0);
    EXPECT_EQ(nfaces, 1);
    // Must be fatal: deleting the marker address would be undefined.
    ASSERT_NE(face, fmark);
    o = reinterpret_cast<ks_ob *>(face);
    ks_delete(&o);

    // Unlike the face builder, this service resets its outputs on refusal: dev[0] goes from 5 to
    // -1, conv from 7 to 0 and srf from the marker to null.
    double dev[2] = {5, 5};
    int conv = 7;
    srf = reinterpret_cast<ks_surface *>(static_cast<uintptr_t>(0x20));
    EXPECT_EQ(ks_srf_from_psets_and_uv(1, nullptr, sets, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0.0, nullptr, nullptr, nullptr, nullptr, dev,
                                       &conv, &srf),
              1);
    EXPECT_EQ(dev[0], -1.0);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(srf, nullptr);
    // The refused call again with the counts supplied, the only change.
    EXPECT_EQ(ks_srf_from_psets_and_uv(1, counts, sets, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0.0, nullptr, nullptr, nullptr, nullptr, dev,
                                       &conv, &srf),
              0);
    EXPECT_EQ(conv, 1);
    // A real deviation is not negative, so this also shows that the -1 left by the refusal was
    // overwritten.
    EXPECT_GE(dev[0], 0.0);
    EXPECT_LE(dev[0], 1000 * KS_tol_dist);
    ASSERT_NE(srf, nullptr);
    o = reinterpret_cast<ks_ob *>(srf);
    ks_delete(&o);
}

} // namespace
