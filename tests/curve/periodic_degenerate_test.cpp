// Periodic cubic interpolation and fitting of closed lists that carry no
// smooth closed curve (refused), and of lists that do (the answer is a valid
// spline however large or small its coordinates).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "least_squares/cubic_fit.h"
#include "curve/fitting/periodic_cubic.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

ks_ob *ob(void *p)
{
    return static_cast<ks_ob *>(p);
}



// The list closed: its first point repeated at the end.
Pts closed(Pts pts)
{
    pts.push_back(pts.front());
    return pts;
}

struct Degenerate {
    const char *what;
    Pts pts;
};

std::vector<Degenerate> degenerate_lists()
{
    const double half = 0.5 * KS_tol_dist;
    return {
        {"nine equal points", Pts(9, {1, 2, 3})},
        {"out and back along a line",
         closed({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {3, 3, 3}, {2, 2, 2}, {1, 1, 1}})},
        {"out and back, uneven", closed({{0, 0}, {1, 0}, {2.5, 0}, {4, 0}, {3, 0}, {1.7, 0}})},
        {"two distinct points", closed({{0, 0}, {1, 1}, {0, 0}, {1, 1}})},
        {"two distinct points, each twice", closed({{0, 0}, {0, 0}, {1, 1}, {1, 1}})},
        {"a square with a doubled corner", closed({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}})},
        {"a square closed twice", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0}}},
        {"within tolerance of a line",
         closed({{0, 0, 0}, {1, half, 0}, {2, 0, half}, {3, 0, 0}, {2, -half, 0}, {1, 0, 0}})},
        {"one coordinate", closed({{0}, {1}, {3}, {2}})},
    };
}

TEST(PeriodicDegenerate, InterpolationAndFitRefuseTheList)
{
    for (const Degenerate &d : degenerate_lists()) {
        ListPtr l = make_list(d.pts);
        for (int code = 0; code <= 2; ++code) {
            KsCountingMemory mem;
            int err = -1;
            ks_spline *bs = ks_bsp_cub_intp_cpl(l.get(), code, &err);
            EXPECT_EQ(bs, nullptr) << d.what << " " << code;
            EXPECT_EQ(err, 4) << d.what << " " << code;
            ks_db_bs(&bs);
            err = -1;
            ks_curve *crv = ks_crvp_cub_intp_cpl(l.get(), code, &err);
            EXPECT_EQ(crv, nullptr) << d.what << " " << code;
            EXPECT_EQ(err, 4) << d.what << " " << code;
            ks_db_crv(&crv);
            err = -1;
            ks_spline *fit = ks_bsp_cub_fit_cpl(l.get(), 0.01, code, &err);
            EXPECT_EQ(fit, nullptr) << d.what << " " << code;
            EXPECT_EQ(err, 1) << d.what << " " << code;
            ks_db_bs(&fit);
            EXPECT_EQ(mem.live(), 0u) << d.what << " " << code;
        }
    }
    // The spline's coordinates are those before the knot coordinate: the
    // points of this list lie on a line however the last coordinate runs.
    ListPtr l = make_list(closed({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 3}}));
    int err = -1;
    EXPECT_EQ(ks_bsp_cub_intp_cpl(l.get(), 3, &err), nullptr);
    EXPECT_EQ(err, 4);
}

TEST(PeriodicDegenerate, JustOffALineIsALoop)
{
    const double off = 2.0 * KS_tol_dist;
    ListPtr l = make_list(closed({{0, 0, 0}, {1, off, 0}, {2, 0, 0}, {3, 0, 0}, {2, -off, 0}, {1, 0, 0}}));
    int err = -1;
    SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_check(ob(bs.get())), 0);
}

TEST(PeriodicDegenerate, ClosedSplineOnALineIsNotFitted)
{
    // A closed quadratic running out along a line and back.
    SplinePtr bs(make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {4, 2}, {4, 2}, {0, 0}}));
    ASSERT_NE(ks_box(ob(bs.get())), nullptr); // the spline's own cache, made before counting
    KsCountingMemory mem;
    int err = -1;
    ks_spline *fit = ks_cub_bs_fit(bs.get(), 0.01, &err);
    EXPECT_EQ(fit, nullptr);
    EXPECT_EQ(err, 2);
    ks_db_bs(&fit);
    ks_Bez_free();
    EXPECT_EQ(mem.live(), 0u);
}

// A closed list of count points around an uneven loop, scaled and moved.
Pts loop(std::mt19937 &rng, int count, int dim, double scale, double shift)
{
    std::uniform_real_distribution<double> U(-0.3, 0.3);
    Pts pts;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * M_PI * (i + U(rng)) / count;
        std::vector<double> P{scale * (std::cos(a) + 0.2 * U(rng)) + shift,
                              scale * (0.6 * std::sin(a) + 0.2 * U(rng)) - shift};
        if (dim == 3)
            P.push_back(scale * U(rng));
        pts.push_back(P);
    }
    return closed(pts);
}

// Interpolants and fits of closed lists are valid periodic splines through
// the points, C2 across the seam, at every knot spacing and at coordinates
// from a millimetre to a thousand kilometres (in metres) from the origin.
TEST(PeriodicDegenerate, AnswersPassTheCheck)
{
    std::mt19937 rng(77);
    struct Size {
        double scale, shift;
    };
    const Size sizes[] = {{1.0, 0.0}, {1e-3, 0.0}, {1e6, 3e6}, {50.0, 1e7}};
    for (const Size &s : sizes)
        for (int count : {4, 7, 25})
            for (int dim : {2, 3})
                for (int code = 0; code <= 2; ++code) {
                    const Pts pts = loop(rng, count, dim, s.scale, s.shift);
                    ListPtr l = make_list(pts);
                    int err = -1;
                    SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), code, &err));
                    ASSERT_NE(bs, nullptr) << s.scale << " " << count << " " << code;
                    EXPECT_EQ(err, 0);
                    EXPECT_EQ(bs->form, 2);
                    EXPECT_EQ(ks_check(ob(bs.get())), 0) << s.scale << " " << s.shift << " "
                                                          << count << " " << dim << " " << code;
                    const auto u = distinct_domain_knots(bs.get());
                    ASSERT_EQ(u.size(), pts.size());
                    const double reach = s.scale + s.shift;
                    for (size_t i = 0; i + 1 < pts.size(); ++i)
                        EXPECT_LT(dist(spline_derivative(bs.get(), u[i]), pts[i]), 1e-12 * reach + 1e-15)
                            << s.scale << " " << i;
                    for (int order = 0; order <= 2; ++order) {
                        const auto a = spline_derivative(bs.get(), u.front(), order, 1);
                        EXPECT_LT(dist(a, spline_derivative(bs.get(), u.back(), order, -1)),
                                  1e-9 * (reach + norm(a)))
                            << s.scale << " order " << order;
                    }
                    for (double tol : {1e-3 * s.scale, 0.1 * s.scale}) {
                        SplinePtr fit(ks_bsp_cub_fit_cpl(l.get(), tol, code, &err));
                        ASSERT_NE(fit, nullptr);
                        EXPECT_EQ(err, 0);
                        EXPECT_EQ(fit->form, 2);
                        EXPECT_EQ(ks_check(ob(fit.get())), 0)
                            << s.scale << " " << s.shift << " " << count << " " << tol;
                    }
                }
}

// A three-petal rose traced from its centre passes the centre again a third
// and two thirds of the way round: the first fit's samples all lie there.
Pts rose()
{
    Pts pts;
    for (int k = 0; k < 9; ++k) {
        const double a = M_PI / 6 + k * M_PI / 9, r = std::cos(3 * a);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return closed(pts);
}

TEST(PeriodicDegenerate, FitThroughCoincidingSamplesIsRefined)
{
    ListPtr l = make_list(rose());
    int err = -1;
    SplinePtr Q(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(Q, nullptr);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(ks_check(ob(Q.get())), 0);
    const auto u = distinct_domain_knots(Q.get());
    const double third = (u.back() - u.front()) / 3;
    EXPECT_LT(norm(spline_derivative(Q.get(), u.front() + third)), 1e-9);
    EXPECT_LT(norm(spline_derivative(Q.get(), u.front() + 2 * third)), 1e-9);
    // A tolerance the petals fit in: only the coinciding samples refine.
    for (double tol : {10.0, 0.5, 0.01}) {
        SplinePtr fit(ks_bsp_cub_fit_cpl(l.get(), tol, 0, &err));
        ASSERT_NE(fit, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_GT(fit->n, 3) << tol;
        EXPECT_EQ(ks_check(ob(fit.get())), 0) << tol;
        // The fit reaches out to the petals' tips, one unit from the centre.
        double reach = 0.0;
        for (int i = 0; i <= 300; ++i)
            reach = std::fmax(reach, norm(spline_derivative(fit.get(), u.front() + 3 * third * i / 300)));
        EXPECT_GT(reach, 0.8) << tol;
    }
}

TEST(PeriodicDegenerate, RefusedAllocationsInTheRefinedFit)
{
    ListPtr l = make_list(rose());
    int e0 = 0;
    SplinePtr want(ks_bsp_cub_fit_cpl(l.get(), 10.0, 0, &e0));
    ASSERT_NE(want, nullptr);
    for (long k = 0;; ++k) {
        long refused = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            ks_spline *bs = ks_bsp_cub_fit_cpl(l.get(), 10.0, 0, &err);
            refused = mem.refusals();
            if (bs) {
                EXPECT_EQ(err, 0) << k;
                EXPECT_EQ(control_points(bs), control_points(want.get())) << k;
            } else {
                EXPECT_TRUE(refused);
                EXPECT_EQ(err, 4) << k;
            }
            ks_db_bs(&bs);
            ks_Bez_free();
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (!refused)
            break;
    }
}

} // namespace
