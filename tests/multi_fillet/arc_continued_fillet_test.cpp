// A fillet continued across its side-1 edge by a circular arc, checked
// against the exact circles of quarter-cylinder fillets: the rebuilt
// surfaces must keep the side-0 edge, stay on the circle about the same
// axis and end at the side-1 edge's angle plus the extra angle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "multi_fillet/ends/arc_continued_fillet.h"
#include "object/model/temp_pools.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

namespace {

// The quarter-circle section of radius r about the axis x = z = 0 from
// (r, 0) to (0, r) in (x, z): exact rational (v degree 2), the classical
// cubic with exact end tangents (3), or that cubic raised to degree 5.
std::vector<double> quarter_section(int mv, double r)
{
    const double k = 4.0 / 3.0 * std::tan(M_PI / 8.0) * r;
    if (mv == 2)
        return {r, 0, 1, r, r, std::sqrt(0.5), 0, r, 1};
    const double C[4][2] = {{r, 0}, {r, k}, {k, r}, {0, r}};
    if (mv == 3)
        return {C[0][0], C[0][1], C[1][0], C[1][1], C[2][0], C[2][1], C[3][0], C[3][1]};
    // Degree 3 to 5: Q_i = sum_j C(3, j) C(2, i - j) / C(5, i) P_j.
    std::vector<double> out;
    const double b3[4] = {1, 3, 3, 1}, b2[3] = {1, 2, 1}, b5[6] = {1, 5, 10, 10, 5, 1};
    for (int i = 0; i <= 5; ++i) {
        double x = 0, z = 0;
        for (int j = 0; j <= 3; ++j)
            if (i - j >= 0 && i - j <= 2) {
                const double w = b3[j] * b2[i - j] / b5[i];
                x += w * C[j][0];
                z += w * C[j][1];
            }
        out.insert(out.end(), {x, z});
    }
    return out;
}

// The section swept along y from 0 to len: u degree 3 with two spans (y
// linear in u), v over [0, 1].
ks_surface *quarter_fillet(int mv, double r, double len = 4.0)
{
    const std::vector<double> sec = quarter_section(mv, r);
    const bool rat = mv == 2;
    const int per = rat ? 3 : 2;
    const int nv = static_cast<int>(sec.size()) / per;
    std::vector<double> vk;
    for (int j = 0; j < mv; ++j)
        vk.push_back(0.0);
    for (int j = 0; j < mv; ++j)
        vk.push_back(1.0);
    const double gy[5] = {0, 1.0 / 6, 0.5, 5.0 / 6, 1};
    std::vector<double> pts;
    for (int j = 0; j < nv; ++j)
        for (double g : gy) {
            pts.insert(pts.end(), {sec[per * j], len * g, sec[per * j + 1]});
            if (rat)
                pts.push_back(sec[per * j + 2]);
        }
    return srftest::make_surface(3, 3, mv, {0, 0, 0, 0.5, 1, 1, 1}, vk, pts, 0, rat ? 1 : 0);
}

ks_srfs_list *list_of(std::vector<ks_surface *> srfs)
{
    ks_srfs_list *l = ks_bld_srfl(nullptr);
    for (ks_surface *s : srfs)
        ks_srfl_app_srf(l, s);
    return l;
}

bool finite_net(const ks_surface *s)
{
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            if (n->Pw)
                for (int e = 0; e < dimh; ++e)
                    if (!std::isfinite(n->Pw[e]))
                        return false;
    return true;
}

// Largest distance from the circle of radius r about the y axis over a
// dense grid, the largest distance of the v-min edge from (r, y, 0), and
// the angle (degrees, from +x towards +z) of the v-max edge's points.
struct Deviation {
    double radial = 0, edge = 0, end_lo = 1e9, end_hi = -1e9;
};

Deviation deviation(ks_surface *F, double r)
{
    Deviation d;
    double dom[4];
    EXPECT_EQ(ks_domain(reinterpret_cast<ks_ob *>(F), dom), 0);
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 200; ++j) {
            const double u = dom[0] + (dom[2] - dom[0]) * i / 40.0;
            const double v = dom[1] + (dom[3] - dom[1]) * j / 200.0;
            double P[3];
            EXPECT_GE(ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(F), P), 0);
            d.radial = std::fmax(d.radial, std::fabs(std::hypot(P[0], P[2]) - r));
            if (j == 0)
                d.edge = std::fmax(d.edge, std::hypot(P[0] - r, P[2]));
            if (j == 200) {
                const double a = std::atan2(P[2], P[0]) * 180.0 / M_PI;
                d.end_lo = std::fmin(d.end_lo, a);
                d.end_hi = std::fmax(d.end_hi, a);
            }
        }
    return d;
}

// Curvature across the rail at (u, v-min) by finite differences along v.
double v_curvature_at_start(ks_surface *F, double u)
{
    double dom[4];
    ks_domain(reinterpret_cast<ks_ob *>(F), dom);
    const double h = 1e-3 * (dom[3] - dom[1]);
    double A[3], B[3], C[3];
    ks_eval2_0(u, dom[1], reinterpret_cast<ks_ob *>(F), A);
    ks_eval2_0(u, dom[1] + h, reinterpret_cast<ks_ob *>(F), B);
    ks_eval2_0(u, dom[1] + 2 * h, reinterpret_cast<ks_ob *>(F), C);
    double d1[3], d2[3], x[3];
    for (int k = 0; k < 3; ++k) {
        d1[k] = (-3 * A[k] + 4 * B[k] - C[k]) / (2 * h);
        d2[k] = (A[k] - 2 * B[k] + C[k]) / (h * h);
    }
    x[0] = d1[1] * d2[2] - d1[2] * d2[1];
    x[1] = d1[2] * d2[0] - d1[0] * d2[2];
    x[2] = d1[0] * d2[1] - d1[1] * d2[0];
    const double l = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / (l * l * l);
}

TEST(MsfArcContinuedFillet, QuarterCirclesRunOnByTheExtraAngle)
{
    // v degree 2 (exact circles) and 5 give arcs of degree 7, v degree 3
    // arcs of degree 5, whose one-span circle is good to about 0.45 %.  The
    // degree-7 arcs on the cubic quarter circle (v degree 5) start with its
    // curvature, 2 % below the circle's, and stray a little more.
    struct Case {
        int mv, deg;
        double radial, end;
    } cases[] = {{2, 7, 2e-4, 0.05}, {3, 5, 6e-3, 0.6}, {5, 7, 1e-3, 0.1}};
    const double r = 2.0;
    for (const Case &c : cases) {
        ks_srfs_list *l = list_of({quarter_fillet(c.mv, r)});
        ASSERT_EQ(as_msf_xtd_fil_rail_by_arc(l, 30.0, 1e-4, 1e-3, 4, 20), 0) << c.mv;
        ks_surface *F = l->srfs0->srf;
        ASSERT_NE(F, nullptr);
        EXPECT_EQ(F->mv, c.deg) << c.mv;
        EXPECT_TRUE(finite_net(F));
        const Deviation d = deviation(F, r);
        EXPECT_LT(d.radial, c.radial * r) << c.mv;
        EXPECT_LT(d.edge, 1e-6 * r) << c.mv;
        EXPECT_NEAR(d.end_lo, 120.0, c.end) << c.mv;
        EXPECT_NEAR(d.end_hi, 120.0, c.end) << c.mv;
        ks_db_srfl(&l);
    }
}

TEST(MsfArcContinuedFillet, DegreeSevenArcsTakeTheSurfaceCurvature)
{
    // The cubic quarter circle bends by (2/3) h / a^2 at its start (a the
    // first leg, h the second point's distance from the tangent), not by
    // 1 / r: the degree-7 arcs start with the surface's curvature.
    const double r = 2.0, k = 4.0 / 3.0 * std::tan(M_PI / 8.0) * r;
    const double kappa = 2.0 / 3.0 * (r - k) / (k * k);
    ASSERT_GT(std::fabs(kappa * r - 1.0), 0.015);
    ks_srfs_list *l = list_of({quarter_fillet(5, r)});
    ASSERT_EQ(as_msf_xtd_fil_rail_by_arc(l, 30.0, 1e-4, 1e-3, 4, 20), 0);
    ks_surface *F = l->srfs0->srf;
    for (double u : {0.1, 0.5, 0.9})
        EXPECT_NEAR(v_curvature_at_start(F, u), kappa, 2e-3 * kappa) << u;
    ks_db_srfl(&l);
}

TEST(MsfArcContinuedFillet, NoArcLeavesTheSurfaceInPlace)
{
    // A flat strip: the normal at the v-min edge is square to the v-max
    // edge's v direction, so no circle meets both.  The quarter fillet
    // before it is replaced, the strip stays, the call fails.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {double(j), 4.0 * i, 0.0});
    ks_surface *flat = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts);
    ks_surface *first = quarter_fillet(2, 1.0);
    ks_srfs_list *l = list_of({first, flat});
    EXPECT_EQ(as_msf_xtd_fil_rail_by_arc(l, 30.0, 1e-4, 1e-3, 4, 20), -1);
    EXPECT_NE(l->srfs0->srf, first);
    EXPECT_EQ(l->srfs0->next->srf, flat);
    EXPECT_EQ(flat->mv, 1);
    ks_db_srfl(&l);
}

TEST(MsfArcContinuedFillet, EmptyOrBadInputsFail)
{
    EXPECT_EQ(as_msf_xtd_fil_rail_by_arc(nullptr, 30.0, 1e-4, 1e-3, 4, 20), -1);
    ks_srfs_list *l = list_of({});
    EXPECT_EQ(as_msf_xtd_fil_rail_by_arc(l, 30.0, 1e-4, 1e-3, 4, 20), -1);
    ks_db_srfl(&l);
    ks_surface *S = quarter_fillet(2, 1.0);
    l = list_of({S});
    EXPECT_EQ(as_msf_xtd_fil_rail_by_arc(l, NAN, 1e-4, 1e-3, 4, 20), -1);
    EXPECT_EQ(l->srfs0->srf, S);
    ks_db_srfl(&l);
}

// One run of the refusal test: allocation k refused (-1 none); answers the
// allocations the run asked for.
long refused_run(long k)
{
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    KsCountingMemory mem;
    ks_surface *S = quarter_fillet(3, 1.0, 0.5);
    ks_srfs_list *l = list_of({S});
    const long before = mem.allocations();
    mem.fail_once(k);
    const int r = as_msf_xtd_fil_rail_by_arc(l, 30.0, 1e-4, 1e-3, 1, 2);
    const bool refused = mem.refusals() > 0;
    const long used = mem.allocations() - before;
    mem.fail_from(-1);
    if (!refused) {
        EXPECT_EQ(r, 0) << k;
        EXPECT_NE(l->srfs0->srf, S) << k;
    } else {
        EXPECT_TRUE(r == 0 || r == -1) << k;
        if (r == -1) {
            EXPECT_EQ(l->srfs0->srf, S) << k;
        }
    }
    EXPECT_TRUE(finite_net(l->srfs0->srf)) << k;
    ks_db_srfl(&l);
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    EXPECT_EQ(mem.live(), 0u) << k;
    return used;
}

TEST(MsfArcContinuedFillet, RefusedAllocationsKeepTheList)
{
    // The header, the free rail and the first sections one by one, the
    // fit (thousands of allocations) at a stride.
    const long total = refused_run(-1);
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; k += k < 300 ? 1 : total / 40 + 1)
        refused_run(k);
}

} // namespace
