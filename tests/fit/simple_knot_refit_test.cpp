// Refit of a surface onto simple knots, the knot transfer between splines,
// and the second name of the one-surface least-squares refit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/surface_refit/least_squares_surface_fits.h"
#include "fit/surface_refit/simple_knot_refit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/iterations/foot_iteration.h"
#include "surface_fixtures.h"

namespace {

struct SurfaceSimpleKnotRefit : BalancedMemoryTest {};

// Every knot value of a spline's chain in node order.
std::vector<double> chain_knots(const ks_spline *bs)
{
    const ks_cnode *a = bs->node0;
    while (a->prev)
        a = a->prev;
    std::vector<double> out;
    for (; a; a = a->next)
        out.push_back(*a->t);
    return out;
}

// A cubic spline in 3-D over the given full knot vector (n + 2m - 1 values,
// equal neighbours sharing one double).
ks_spline *cubic_on(const std::vector<double> &kn, int form = 0)
{
    const int m = 3, n = static_cast<int>(kn.size()) - 2 * m + 1;
    ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, m, n, 0, form);
    ks_cnode *a = bs->node0;
    while (a->prev)
        a = a->prev;
    ks_cnode *prev = nullptr;
    for (size_t i = 0; a; a = a->next, ++i) {
        if (prev && kn[i] == kn[i - 1])
            a->t = prev->t;
        else
            ks_cnode_bld_t(a, kn[i]);
        prev = a;
        if (a->Pw)
            a->Pw[0] = a->Pw[1] = a->Pw[2] = double(i);
    }
    return bs;
}

// A bicubic over [0, 1] x [0, 2] with simple u knots 0.3, 0.6 and v knot
// 1.2; with crease set the u knot 0.5 is double instead.
SurfacePtr wavy(bool crease = false)
{
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {i * 0.2, j * 0.5, 0.2 * std::sin(1.3 * i + 0.7 * j)});
    const std::vector<double> uk = crease ? std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1}
                                          : std::vector<double>{0, 0, 0, 0.3, 0.6, 1, 1, 1};
    return srftest::surface(3, 3, 3, uk, {0, 0, 0, 1.2, 2, 2, 2}, pts);
}

// Largest distance from the surface a to b over an n x n grid of a's
// domain, measured by the closest point on b.
double gap(ks_surface *a, ks_surface *b, int n)
{
    const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
    double worst = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            double P[3], Q[3];
            ks_eval2_0(u, v, a, P);
            double uu = u, vv = v;
            ks_pt_nrm_srf_it2(b, P, &uu, &vv, nullptr);
            ks_eval2_0(uu, vv, b, Q);
            worst = std::fmax(worst, std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                               (P[1] - Q[1]) * (P[1] - Q[1]) +
                                               (P[2] - Q[2]) * (P[2] - Q[2])));
        }
    return worst;
}

std::vector<double> distinct(const std::vector<double> &k)
{
    std::vector<double> out;
    for (double x : k)
        if (out.empty() || x != out.back())
            out.push_back(x);
    return out;
}

TEST_F(SurfaceSimpleKnotRefit, ResetKnotsCopiesDistinctValuesAndRefillsAPeriodicDestination)
{
    // src: domain [0, 3] with a double knot at 0.5 and a simple one at 2.
    ks_spline *src = cubic_on({0, 0, 0, 0.5, 0.5, 2, 3, 3, 3});
    ks_spline *dst = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 3, 0, 2, 1);
    ASSERT_EQ(ks_reset_knots(src, 0, dst), 0);
    // Domain 0, 0.5, 2, 3; after the end t[e+1] = 3 + 0.5, t[e+2] = 3.5 + 1.5;
    // before the start t[s-1] = 0 - (3 - 2), t[s-2] = -1 - (2 - 0.5).
    EXPECT_EQ(chain_knots(dst), (std::vector<double>{-2.5, -1, 0, 0.5, 2, 3, 3.5, 5}));

    // An open destination keeps its clamped ends on the new values.
    ks_spline *open = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 3, 0, 0, 1);
    ASSERT_EQ(ks_reset_knots(src, 0, open), 0);
    EXPECT_EQ(chain_knots(open), (std::vector<double>{0, 0, 0, 0.5, 2, 3, 3, 3}));

    // Too few or too many simple knots: refused, dst unchanged.
    ks_spline *two = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
    const auto before = chain_knots(two);
    EXPECT_EQ(ks_reset_knots(src, 0, two), 1);
    EXPECT_EQ(chain_knots(two), before);
    // A destination with a multiple knot is not one of simple knots.
    ks_spline *mult = cubic_on({0, 0, 0, 1, 1, 2, 2, 2});
    const auto mb = chain_knots(mult);
    EXPECT_EQ(ks_reset_knots(src, 0, mult), 1);
    EXPECT_EQ(chain_knots(mult), mb);
    EXPECT_EQ(ks_reset_knots(nullptr, 0, dst), 1);
    EXPECT_EQ(ks_reset_knots(src, 0, nullptr), 1);
    for (ks_spline *s : {src, dst, open, two, mult}) {
        ks_ob *o = s;
        ks_delete(&o);
    }
}

TEST_F(SurfaceSimpleKnotRefit, ResetKnotsMapsTheDomainLinearlyWithExactEnds)
{
    ks_spline *src = cubic_on({0.1, 0.1, 0.1, 0.7, 1.7, 1.7, 1.7});
    ks_spline *dst = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 3, 0, 0, 1);
    ASSERT_EQ(ks_reset_knots(src, 1, dst), 0);
    const auto k = chain_knots(dst);
    ASSERT_EQ(k.size(), 8u);
    EXPECT_EQ(k[2], 0.1);
    EXPECT_EQ(k[5], 1.7);
    EXPECT_NEAR(k[3], 0.1 + 1.6 / 3, 1e-15);
    EXPECT_NEAR(k[4], 0.1 + 3.2 / 3, 1e-15);
    EXPECT_EQ(k[0], 0.1);
    EXPECT_EQ(k[7], 1.7);
    // A periodic destination: its outer knots move with the same map.
    ks_spline *per = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 4, 0, 2, 1);
    ASSERT_EQ(ks_reset_knots(src, 1, per), 0);
    const auto p = chain_knots(per);
    EXPECT_EQ(p[2], 0.1);
    EXPECT_EQ(p[6], 1.7);
    EXPECT_NEAR(p[0], 0.1 - 2 * 0.4, 1e-15);
    EXPECT_NEAR(p[8], 1.7 + 2 * 0.4, 1e-14);
    for (ks_spline *s : {src, dst, per}) {
        ks_ob *o = s;
        ks_delete(&o);
    }
}

TEST_F(SurfaceSimpleKnotRefit, RefitOnTheInputsKnotValuesMeetsCornersExactly)
{
    SurfacePtr s = wavy();
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 0, 0, 1, &out), 0);
    SurfacePtr r(out);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ratu, 0);
    EXPECT_EQ(r->ratv, 0);
    EXPECT_EQ(r->mu, 3);
    EXPECT_EQ(r->mv, 3);
    EXPECT_EQ(ks_check(r.get()), 0);
    // The input's distinct knot values, each once; refinement may add
    // values of its own, all simple.
    const auto uk = srftest::u_knots(r.get()), vk = srftest::v_knots(r.get());
    const std::vector<double> inner_u(uk.begin() + 2, uk.end() - 2);
    const std::vector<double> inner_v(vk.begin() + 2, vk.end() - 2);
    EXPECT_EQ(distinct(inner_u), inner_u) << "simple knots in u";
    EXPECT_EQ(distinct(inner_v), inner_v) << "simple knots in v";
    for (double x : {0.0, 0.3, 0.6, 1.0})
        EXPECT_EQ(std::count(inner_u.begin(), inner_u.end(), x), 1) << x;
    for (double x : {0.0, 1.2, 2.0})
        EXPECT_EQ(std::count(inner_v.begin(), inner_v.end(), x), 1) << x;
    // Corner points and corner normals are hard data.
    const double us[2] = {0, 1}, vs[2] = {0, 2};
    for (double u : us)
        for (double v : vs) {
            double P[3], N[3], Q[3], M[3];
            ASSERT_GE(ks_eval2_0normal(u, v, s.get(), 1, P, N), 0);
            ASSERT_GE(ks_eval2_0normal(u, v, r.get(), 1, Q, M), 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(P[k], Q[k], 1e-9) << u << " " << v;
                EXPECT_NEAR(N[k], M[k], 1e-9) << u << " " << v;
            }
        }
    // The engine fits with fairing scale 1, which holds the result off the
    // samples by some 1e-2 at most here: it follows the input, loosely.
    EXPECT_LT(gap(s.get(), r.get(), 25), 2e-2);
}

TEST_F(SurfaceSimpleKnotRefit, SurfaceThatItsOwnKnotsHoldIsRefitWithoutNewKnots)
{
    // z = x^3 - y^2 + xy over [0, 1]^2 as one bicubic span (x = u, y = v):
    // the Bernstein coefficients of u^3, v^2 and u, v.
    const double cube[4] = {0, 0, 0, 1}, square[4] = {0, 0, 1.0 / 3, 1};
    const double lin[4] = {0, 1.0 / 3, 2.0 / 3, 1};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {lin[i], lin[j], cube[i] - square[j] + lin[i] * lin[j]});
    SurfacePtr graph = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    // The input's own knots hold it, and wavy's simple knots hold wavy.
    SurfacePtr w = wavy();
    for (ks_surface *s : {graph.get(), w.get()}) {
        ks_surface *out = nullptr;
        ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s, 0, 0, 1, &out), 0);
        SurfacePtr r(out);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->nu, s->nu);
        EXPECT_EQ(r->nv, s->nv);
        EXPECT_EQ(srftest::u_knots(r.get()), srftest::u_knots(s));
        EXPECT_EQ(srftest::v_knots(r.get()), srftest::v_knots(s));
        EXPECT_LE(gap(s, r.get(), 41), 1e-3);
        EXPECT_LE(gap(r.get(), s, 41), 1e-3);
    }
    // Against the implicit equation: the refit of the graph stays on it.
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(graph.get(), 0, 0, 1, &out), 0);
    SurfacePtr r(out);
    double worst = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            ks_eval2_0(i / 40.0, j / 40.0, r.get(), P);
            worst = std::fmax(worst, std::fabs(P[2] - (P[0] * P[0] * P[0] - P[1] * P[1] + P[0] * P[1])));
        }
    EXPECT_LE(worst, 1e-3);
}

TEST_F(SurfaceSimpleKnotRefit, PeriodicDirectionKeepsItsValuesAndPeriodicOuterKnots)
{
    // A quadratic ring periodic in u on knots -1 .. 4 (domain [0, 3]).
    SurfacePtr s = srftest::periodic_ring();
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 5e-2, 0, 0, &out), 0);
    SurfacePtr r(out);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->formu, 2);
    const auto uk = srftest::u_knots(r.get());
    const int m = r->mu;
    const std::vector<double> dom(uk.begin() + (m - 1), uk.end() - (m - 1));
    for (double x : {0.0, 1.0, 2.0, 3.0})
        EXPECT_EQ(std::count(dom.begin(), dom.end(), x), 1) << x;
    EXPECT_EQ(dom.front(), 0.0);
    EXPECT_EQ(dom.back(), 3.0);
    // The outer knots repeat the domain's spans beyond both ends.
    const size_t e = uk.size() - static_cast<size_t>(m - 1) - 1, st = static_cast<size_t>(m - 1);
    for (int k = 1; k < m; ++k) {
        EXPECT_DOUBLE_EQ(uk[e + k] - uk[e + k - 1], uk[st + k] - uk[st + k - 1]) << k;
        EXPECT_DOUBLE_EQ(uk[st - k + 1] - uk[st - k], uk[e - k + 1] - uk[e - k]) << k;
    }
}

TEST_F(SurfaceSimpleKnotRefit, DoubleKnotsEnterOnce)
{
    SurfacePtr s = wavy(true);
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 5e-2, 0, 0, &out), 0);
    SurfacePtr r(out);
    ASSERT_TRUE(r);
    const auto uk = srftest::u_knots(r.get());
    const std::vector<double> inner_u(uk.begin() + 2, uk.end() - 2);
    EXPECT_EQ(distinct(inner_u), inner_u);
    EXPECT_EQ(std::count(inner_u.begin(), inner_u.end(), 0.5), 1);
}

TEST_F(SurfaceSimpleKnotRefit, UniformKnotModeSpacesKnotsEvenlyOverTheDomain)
{
    SurfacePtr s = wavy();
    ks_surface *out = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 1e-2, 1, 0, &out), 0);
    SurfacePtr r(out);
    ASSERT_TRUE(r);
    const auto uk = distinct(srftest::u_knots(r.get()));
    const auto vk = distinct(srftest::v_knots(r.get()));
    ASSERT_GE(uk.size(), 3u);
    EXPECT_EQ(uk.front(), 0.0);
    EXPECT_EQ(uk.back(), 1.0);
    EXPECT_EQ(vk.front(), 0.0);
    EXPECT_EQ(vk.back(), 2.0);
    // Uniform refinement splits every span: the spacing stays even.
    for (size_t i = 1; i < uk.size(); ++i)
        EXPECT_NEAR(uk[i] - uk[i - 1], 1.0 / (uk.size() - 1), 1e-12);
    for (size_t i = 1; i < vk.size(); ++i)
        EXPECT_NEAR(vk[i] - vk[i - 1], 2.0 / (vk.size() - 1), 1e-12);
    EXPECT_LT(gap(s.get(), r.get(), 20), 5e-2);
}

TEST_F(SurfaceSimpleKnotRefit, RefusesPolesAndMissingArguments)
{
    SurfacePtr s = wavy();
    // Collapse the v-min row: a pole.
    for (ks_snode *c = s->node0; c; c = c->unext)
        c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    s->polev = 1;
    ks_surface *out = nullptr;
    EXPECT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 1e-3, 0, 0, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ks_srf_lsq_refit_to_srf_skn(nullptr, 1e-3, 0, 0, &out), 1);
    SurfacePtr w = wavy();
    EXPECT_EQ(ks_srf_lsq_refit_to_srf_skn(w.get(), 1e-3, 0, 0, nullptr), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srf_skn(w.get(), NAN, 0, 0, &out), 1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SurfaceSimpleKnotRefit, RefusedAllocationsFailWhole)
{
    SurfacePtr s = wavy();
    ks_surface *warm = nullptr;
    ASSERT_EQ(ks_srf_lsq_refit_to_srf_skn(s.get(), 5e-2, 0, 1, &warm), 0);
    ks_db_srf(&warm);
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int rc = ks_srf_lsq_refit_to_srf_skn(s.get(), 5e-2, 0, 1, &out);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            ks_db_srf(&out);
            break;
        }
        EXPECT_NE(rc, 0) << k;
        EXPECT_EQ(out, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
}

TEST_F(SurfaceSimpleKnotRefit, SecondNameForwardsTheOneSurfaceRefit)
{
    SurfacePtr s = wavy();
    ks_surface *a = nullptr, *b = nullptr;
    const int ra = ks_srf_lsq_fit_to_surface(s.get(), 1e-3, &a, nullptr);
    const int rb = ks_srf_lsq_fit_to_srf(s.get(), 1e-3, &b, nullptr);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    ASSERT_TRUE(a && b);
    {
        EXPECT_EQ(srftest::u_knots(a), srftest::u_knots(b));
        EXPECT_EQ(srftest::v_knots(a), srftest::v_knots(b));
        EXPECT_EQ(srftest::points(a), srftest::points(b));
        ks_db_srf(&a);
        ks_db_srf(&b);
    }
    // Refused input answers the same through both names.
    EXPECT_EQ(ks_srf_lsq_fit_to_srf(nullptr, 1e-3, &b, nullptr),
              ks_srf_lsq_fit_to_surface(nullptr, 1e-3, &b, nullptr));
}

} // namespace
