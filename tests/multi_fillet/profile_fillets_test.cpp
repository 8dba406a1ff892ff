// Profile fillets.  The host's profiles are placed where they meet two
// free rails, carried along the rails and blended.  Truths used: on the
// right-angle corner of the floor z = 0 and the wall x = 0 with rails on
// the contact lines x = 1 (floor) and z = 1 (wall) of the round of radius
// 1, carrying a quarter arc is a translation along y, so the profile at a
// rail parameter is that arc moved to the rail point; between a floor and
// the plane z = 1 a straight profile carried to a wider gap is the segment
// between the two rail points; on a cylinder of radius 2 a profile made
// curvature-continuous has the cylinder's normal curvature 1/2 at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/forms/degree_elevation.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "fit_headers.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/entry_points/profile_fillet_driver.h"
#include "multi_fillet/sections/profile_fillets.h"
#include "multi_fillet/rails/rail_frames.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "surface_construction/quadric_constructors.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::kQuarter;
using msftest::ob;
using msftest::plane_patch;

constexpr double kTol = 1e-3;
constexpr double kDeg = 57.29577951308232; // degrees per radian

void del(void *p)
{
    ks_ob *o = ob(p);
    if (o)
        ks_delete(&o);
}

// A one-span Bezier curve through the control points.
ks_curve *bezier(const std::vector<std::vector<double>> &P)
{
    const int m = static_cast<int>(P.size()) - 1;
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, 1, 0, 0, 1);
    int j = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++j)
        for (int q = 0; q < 3; ++q)
            c->Pw[q] = P[static_cast<size_t>(j)][static_cast<size_t>(q)];
    return ks_crv_bs(bs);
}

// The cubic quarter arc of the corner at y, from the floor to the wall.
std::vector<std::vector<double>> arc_points(double y)
{
    return {{1, y, 0}, {1 - kQuarter, y, 0}, {0, y, 1 - kQuarter}, {0, y, 1}};
}

// A cubic chamfer-like profile of the corner at y.
std::vector<std::vector<double>> flat_points(double y)
{
    return {{1, y, 0}, {0.7, y, 0.2}, {0.2, y, 0.7}, {0, y, 1}};
}

ks_crvs_list *curve_list(const std::vector<ks_curve *> &crvs)
{
    ks_crvs_list *l = ks_bld_crvl(crvs[0]);
    for (size_t i = 1; i < crvs.size(); ++i)
        ks_crvl_app_crv(l, crvs[i]);
    return l;
}

// Two sides of one surface each with a drawn rail, a straight segment in
// the surface's parameters between the closest points of A and B.
struct Host {
    ks_ob *srfs0[1], *srfs1[1];
    int flips0[1] = {0}, flips1[1] = {0};
    int index[1] = {0};
    ks_curve *rail0 = nullptr, *rail1 = nullptr;
    Host(ks_surface *s0, ks_surface *s1, const double A0[3], const double B0[3],
         const double A1[3], const double B1[3])
    {
        srfs0[0] = ob(s0);
        srfs1[0] = ob(s1);
        double a[2], b[2];
        ks_close_point(srfs0[0], A0, a);
        ks_close_point(srfs0[0], B0, b);
        rail0 = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
        ks_close_point(srfs1[0], A1, a);
        ks_close_point(srfs1[0], B1, b);
        rail1 = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
    }
    ~Host()
    {
        ks_delete(&srfs0[0]);
        ks_delete(&srfs1[0]);
        del(rail0);
        del(rail1);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
};

// The corner with the round's contact lines over y in [0, 3].
struct Corner : Host {
    Corner() : Host(corner_floor(), corner_wall(), A0, B0, A1, B1) {}
    static constexpr double A0[3] = {1, 0, 0}, B0[3] = {1, 3, 0};
    static constexpr double A1[3] = {0, 0, 1}, B1[3] = {0, 3, 1};
};

struct Settings {
    int replace = 0;
    double dist_tol = kTol, angle_tol = 0.01;
    int arclen0 = 0, arclen1 = 0, align_ends = 0, prof_mode = 0;
    int end_cond0 = 1, end_cond1 = 1;
    double end_angle0 = 0, end_angle1 = 0;
    int ext_ends = 0, fit_type = 0, fit_mode = 0;
    double fit_tol = kTol;
    int fit_n_min = 10, fit_n_max = 100, fit_deg = 3, fit_cont = 1;
    const int *flips0 = nullptr;
};

int run_init(Host &r, ks_crvs_list *profiles, as_msf_header **h, const Settings &s = Settings())
{
    ks_curve *p0[1] = {r.rail0}, *p1[1] = {r.rail1};
    return as_msf_init_profile(1, r.srfs0, s.flips0 ? s.flips0 : r.flips0, 1, r.srfs1, r.flips1,
                               1, r.index, p0, 1, r.index, p1, s.replace, s.dist_tol,
                               s.angle_tol, s.arclen0, s.arclen1, s.prof_mode, profiles,
                               s.end_cond0, s.end_angle0, s.end_cond1, s.end_angle1, s.ext_ends,
                               s.fit_type, s.fit_mode, s.fit_tol, s.fit_n_min, s.fit_n_max,
                               s.fit_deg, s.fit_cont, h);
}

int run_profile(Host &r, ks_crvs_list *profiles, as_msf_header **h,
                const Settings &s = Settings())
{
    ks_curve *p0[1] = {r.rail0}, *p1[1] = {r.rail1};
    return as_msf_profile(1, r.srfs0, s.flips0 ? s.flips0 : r.flips0, 1, r.srfs1, r.flips1, 1,
                          r.index, p0, 1, r.index, p1, s.replace, s.dist_tol, s.angle_tol,
                          s.arclen0, s.arclen1, s.align_ends, s.prof_mode, profiles, s.end_cond0,
                          s.end_angle0, s.end_cond1, s.end_angle1, s.ext_ends, s.fit_type,
                          s.fit_mode, s.fit_tol, s.fit_n_min, s.fit_n_max, s.fit_deg,
                          s.fit_cont, h);
}

std::vector<double> stations(const as_msf_header *h)
{
    std::vector<double> v;
    for (ks_cpoint *c = h->profile->stations ? h->profile->stations->cp1 : nullptr; c;
         c = c->next)
        v.push_back(c->P[0]);
    return v;
}

// x, y, z of each control point (the support's control_points keeps the
// homogeneous coordinates).
std::vector<std::vector<double>> control_xyz(const ks_spline *bs)
{
    std::vector<std::vector<double>> v;
    for (ks_cnode *c = bs->node0; c; c = c->next)
        v.push_back({c->Pw[0], c->Pw[1], c->Pw[2]});
    return v;
}

double worst_gap(const ks_spline *bs, const std::vector<std::vector<double>> &want)
{
    const auto got = control_xyz(bs);
    EXPECT_EQ(got.size(), want.size());
    double worst = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        for (int q = 0; q < 3; ++q)
            worst = std::fmax(worst, std::fabs(got[i][static_cast<size_t>(q)] -
                                               want[i][static_cast<size_t>(q)]));
    return worst;
}

ks_spline *profile_at(as_msf_header *h, double u)
{
    as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
    double uv0[2], uv1[2];
    return as_msf_calc_profile_at_u(h, u, &m0, &m1, uv0, uv1);
}

void del_bs(ks_spline *bs) { del(bs); }

// Sections along the rails made from the profiles, as the section
// construction will make them.
bool add_profile_sections(as_msf_header *h, int count = 11)
{
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        const double u = h->freeRail->u0 + (h->freeRail->u1 - h->freeRail->u0) * i / (count - 1);
        as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
        double uv0[2], uv1[2];
        ks_spline *R = as_msf_calc_profile_at_u(h, u, &m0, &m1, uv0, uv1);
        if (!R || R->n != 1 || R->m > 7) {
            del_bs(R);
            return false;
        }
        double ctrl[24] = {};
        int j = 0;
        for (ks_cnode *c = R->node0; c; c = c->next, ++j)
            for (int q = 0; q < 3; ++q)
                ctrl[3 * j + q] = c->Pw[q];
        as_msf_xsection *x = as_msf_new_xsection(u, -1.0, R->m, m0, m1, uv0, uv1, nullptr, ctrl);
        del_bs(R);
        if (!x || !as_msf_add_xsection(h, x, prev))
            return false;
        prev = x;
    }
    return true;
}

// Largest departure of the fitted surfaces from the round of radius 1
// about x = z = 1 over the rails' y range (21 x 21 samples each).
double corner_fillet_error(const as_msf_header *h)
{
    double worst = 0.0;
    int n = 0;
    for (const ks_srfs *c = h->filSrfs ? h->filSrfs->srfs0 : nullptr; c; c = c->next, ++n) {
        double d[4];
        EXPECT_EQ(ks_domain(ob(c->srf), d), 0);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 20.0,
                                     d[1] + (d[3] - d[1]) * j / 20.0, ob(c->srf), P),
                          0);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1.0, P[2] - 1.0) - 1.0));
                worst = std::fmax(worst, std::fmax(P[0] - 1.0, P[2] - 1.0));
                worst = std::fmax(worst, std::fmax(-P[1], P[1] - 3.0));
            }
    }
    return n > 0 ? worst : INFINITY;
}

// The corner's profiles: quarter arcs at y = 1 and y = 2.
ks_crvs_list *corner_arcs() { return curve_list({bezier(arc_points(1)), bezier(arc_points(2))}); }

} // namespace

// ------------------------------------------------------------ rail frames

TEST(MsfProfileFillet, RailFrameOnAndPastACylinderRuling)
{
    // Side 0 the cylinder of radius 2 about the line x = 0, z = -2; its
    // rail the top ruling x = z = 0 for y in [0, 3].
    const double C0[3] = {0, -1, -2}, C1[3] = {0, 5, -2};
    int err = 0;
    const double A0[3] = {0, 0, 0}, B0[3] = {0, 3, 0}, A1[3] = {1, 0, 1}, B1[3] = {1, 3, 1};
    Host r(ks_srf_cyl(C0, C1, 2.0, &err), plane_patch(-2, 4, -1, 5, 1.0), A0, B0, A1, B1);
    ASSERT_EQ(err, 0);
    as_msf_header *h = as_msf_header_bld(1, kTol, 0.01, 0, nullptr, 0);
    as_msf_add_srf_to_multiSrf(h, r.srfs0[0], 0, 0, 0);
    as_msf_add_srf_to_multiSrf(h, r.srfs1[0], 1, 0, 0);
    ASSERT_EQ(as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0), 0);
    double a[2], b[2];
    ks_close_point(r.srfs0[0], A0, a);
    ks_close_point(r.srfs0[0], B0, b);
    msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, 0.0, 3.0, a, b);
    for (double u : {0.0, 1.2, 3.0, 3.5, -0.75}) {
        SCOPED_TRACE(u);
        as_msf_rail_frame f;
        ASSERT_EQ(as_msf_get_rail_frame(h, 0, u, &f), 1);
        EXPECT_EQ(f.end, u < 0 ? -1 : (u > 3 ? 1 : 0));
        EXPECT_EQ(f.member, h->multiSrf[0]->head);
        // The ruling is straight: past its ends it goes straight on.
        EXPECT_NEAR(f.P[0], 0.0, 1e-9);
        EXPECT_NEAR(f.P[1], u, 1e-9);
        EXPECT_NEAR(f.P[2], 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(f.T[1]), 1.0, 1e-9);
        // The normal is the radial direction (either orientation) and the
        // frame is right-handed and orthonormal.
        EXPECT_NEAR(std::fabs(f.N[2]), 1.0, 1e-9);
        double NxT[3];
        NxT[0] = f.N[1] * f.T[2] - f.N[2] * f.T[1];
        NxT[1] = f.N[2] * f.T[0] - f.N[0] * f.T[2];
        NxT[2] = f.N[0] * f.T[1] - f.N[1] * f.T[0];
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(f.B[q], NxT[q], 1e-12);
        EXPECT_NEAR(std::fabs(f.B[0]), 1.0, 1e-9);
    }
    // No rail on side 1, nor a finite parameter.
    as_msf_rail_frame f;
    EXPECT_EQ(as_msf_get_rail_frame(h, 1, 1.0, &f), 0);
    EXPECT_EQ(as_msf_get_rail_frame(h, 0, NAN, &f), 0);
    EXPECT_EQ(as_msf_get_rail_frame(nullptr, 0, 1.0, &f), 0);
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ carrying

TEST(MsfProfileFillet, EqualProfilesAreCarriedWhateverTheBlendWeight)
{
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = nullptr;
    ASSERT_EQ(run_init(r, profs, &h), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(stations(h).size(), 2u);
    // The floor rail runs over [0, 1] for y in [0, 3]: y = 3u.
    EXPECT_NEAR(stations(h)[0], 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(stations(h)[1], 2.0 / 3.0, 1e-9);

    // The law made on first use, then a straight law and one whose weights
    // leave [0, 1]: equal profiles give the same carried arc.
    ks_spline *laws[3] = {nullptr, nullptr, nullptr};
    const double t2[2] = {0, 1}, y_straight[2] = {0, 1}, y_wild[2] = {-0.5, 1.7};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t2, y_straight, &laws[1]), 0);
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t2, y_wild, &laws[2]), 0);
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            del(h->profile->blend_law);
            h->profile->blend_law = laws[k];
        }
        for (double u : {-0.1, 0.1, 1.0 / 3.0, 0.4, 0.5, 0.61, 2.0 / 3.0, 0.9, 1.0, 1.2}) {
            SCOPED_TRACE(::testing::Message() << k << " " << u);
            as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
            double uv0[2] = {NAN, NAN}, uv1[2] = {NAN, NAN};
            ks_spline *R = as_msf_calc_profile_at_u(h, u, &m0, &m1, uv0, uv1);
            ASSERT_NE(R, nullptr);
            EXPECT_LT(worst_gap(R, arc_points(3 * u)), 1e-12);
            // The members and parameters of the ends; none past a rail end.
            const bool on = u >= 0 && u <= 1;
            EXPECT_EQ(m0, on ? h->multiSrf[0]->head : nullptr);
            EXPECT_EQ(m1, on ? h->multiSrf[1]->head : nullptr);
            if (on) {
                double P[3], Q[3];
                ks_eval2_0(uv0[0], uv0[1], h->multiSrf[0]->head->srf, P);
                ks_eval2_0(uv1[0], uv1[1], h->multiSrf[1]->head->srf, Q);
                EXPECT_NEAR(P[1], 3 * u, 1e-9);
                EXPECT_NEAR(Q[1], 3 * u, 1e-9);
                EXPECT_NEAR(Q[2], 1.0, 1e-9);
            }
            del_bs(R);
        }
        if (k == 0) {
            ASSERT_NE(h->profile->blend_law, nullptr); // made on first use
        }
    }
    as_msf_header_dbl(&h);
    del(profs);
}

TEST(MsfProfileFillet, BlendLawAndBlendOfTwoProfiles)
{
    Corner r;
    ks_crvs_list *profs = curve_list({bezier(arc_points(1)), bezier(flat_points(2))});
    Settings s;
    s.end_cond0 = s.end_cond1 = 0; // the flat profile keeps its own ends
    as_msf_header *h = nullptr;
    ASSERT_EQ(run_init(r, profs, &h, s), 0);
    ASSERT_NE(h, nullptr);
    const double s0 = 1.0 / 3.0, s1 = 2.0 / 3.0;
    struct Case {
        double f, g; // g the weight of the second profile the law must give
    };
    for (const Case c : {Case{0.0, 0.0}, Case{0.05, 0.0}, Case{0.1, 0.0}, Case{0.5, 0.5},
                         Case{0.9, 1.0}, Case{0.97, 1.0}, Case{1.0, 1.0}}) {
        SCOPED_TRACE(c.f);
        const double u = s0 + c.f * (s1 - s0), y = 3 * u;
        ks_spline *R = profile_at(h, u);
        ASSERT_NE(R, nullptr);
        std::vector<std::vector<double>> want = arc_points(y), flat = flat_points(y);
        for (size_t i = 0; i < want.size(); ++i)
            for (int q = 0; q < 3; ++q)
                want[i][static_cast<size_t>(q)] = (1 - c.g) * want[i][static_cast<size_t>(q)] +
                                                  c.g * flat[i][static_cast<size_t>(q)];
        EXPECT_LT(worst_gap(R, want), 1e-12);
        del_bs(R);
    }
    // The law itself: through (0, 0), (0.1, 0), (0.9, 1), (1, 1), rising,
    // and symmetric about (0.5, 0.5).
    ks_spline *law = h->profile->blend_law;
    ASSERT_NE(law, nullptr);
    const double at[4][2] = {{0, 0}, {0.1, 0}, {0.9, 1}, {1, 1}};
    for (const auto &p : at) {
        double g = NAN;
        ASSERT_GE(ks_eval1_0(p[0], ob(law), &g), 0);
        EXPECT_NEAR(g, p[1], 1e-12) << p[0];
    }
    double prev = -1;
    for (int i = 0; i <= 100; ++i) {
        double g = NAN, g1 = NAN;
        ks_eval1_0(i / 100.0, ob(law), &g);
        ks_eval1_0(1 - i / 100.0, ob(law), &g1);
        EXPECT_GE(g, prev - 1e-15);
        EXPECT_NEAR(g + g1, 1.0, 1e-12);
        prev = g;
    }
    as_msf_header_dbl(&h);
    del(profs);
}

TEST(MsfProfileFillet, StraightProfileCarriedToAWiderGapSpansTheRails)
{
    // Side 0 the floor with rail x = 1; side 1 the plane z = 1 with a rail
    // drifting away, x = 1.5 + 0.5 y.  One profile, the segment between the
    // rails at y = 0, as a line and as a cubic.
    const double A0[3] = {1, 0, 0}, B0[3] = {1, 3, 0}, A1[3] = {1.5, 0, 1}, B1[3] = {3, 3, 1};
    for (int degree : {1, 3}) {
        SCOPED_TRACE(degree);
        Host r(plane_patch(-1, 5, -1, 5), plane_patch(-1, 5, -1, 5, 1.0), A0, B0, A1, B1);
        std::vector<std::vector<double>> P;
        for (int j = 0; j <= degree; ++j)
            P.push_back({1 + 0.5 * j / degree, 0, 1.0 * j / degree});
        ks_crvs_list *profs = curve_list({bezier(P)});
        Settings s;
        s.end_cond0 = s.end_cond1 = 0;
        as_msf_header *h = nullptr;
        ASSERT_EQ(run_init(r, profs, &h, s), 0);
        ASSERT_NE(h, nullptr);
        for (double u : {0.0, 0.25, 0.5, 1.0}) {
            SCOPED_TRACE(u);
            ks_spline *R = profile_at(h, u);
            ASSERT_NE(R, nullptr);
            EXPECT_EQ(R->m, degree); // the placed profile's own degree
            double Pa[3], Pb[3], T[3];
            as_msf_eval_freeRail(h, u, 0, Pa, T);
            as_msf_eval_freeRail(h, u, 1, Pb, T);
            EXPECT_NEAR(Pa[1], Pb[1], 1e-9); // facing rail points
            std::vector<std::vector<double>> want;
            for (int j = 0; j <= degree; ++j) {
                const double t = static_cast<double>(j) / degree;
                want.push_back({Pa[0] + t * (Pb[0] - Pa[0]), Pa[1] + t * (Pb[1] - Pa[1]),
                                Pa[2] + t * (Pb[2] - Pa[2])});
            }
            EXPECT_LT(worst_gap(R, want), 1e-9);
            del_bs(R);
        }
        as_msf_header_dbl(&h);
        del(profs);
    }
}

// ------------------------------------------------------------ end conditions

TEST(MsfProfileFillet, EndConditionsMeetTheSideSurfaces)
{
    // Side 0 the cylinder of radius 2 about x = 0, z = -2, its rail the top
    // ruling; side 1 the plane z = 1 with rail x = 1.  The profile leaves
    // the ruling at 20 degrees to the cylinder and reaches the plane at 10.
    const double C0[3] = {0, -1, -2}, C1[3] = {0, 5, -2};
    const double A0[3] = {0, 0, 0}, B0[3] = {0, 3, 0}, A1[3] = {1, 0, 1}, B1[3] = {1, 3, 1};
    auto make = [&](int c0, double a0, int c1, double a1, as_msf_header **h, Host **host) {
        int err = 0;
        *host = new Host(ks_srf_cyl(C0, C1, 2.0, &err), plane_patch(-2, 4, -1, 5, 1.0), A0, B0,
                         A1, B1);
        const double s20 = std::sin(20 / kDeg), c20 = std::cos(20 / kDeg);
        const double s10 = std::sin(10 / kDeg), c10 = std::cos(10 / kDeg);
        // Given at degree 5, the profile is placed as it is whatever the end
        // conditions, so the cases differ only by their end corrections.
        ks_curve *prof = bezier(
            {{0, 1, 0}, {0.4 * c20, 1, 0.4 * s20}, {1 - 0.4 * c10, 1, 1 - 0.4 * s10}, {1, 1, 1}});
        EXPECT_EQ(ks_set_deg_bs(prof->bs0, 5), 0);
        ks_crvs_list *profs = curve_list({prof});
        Settings s;
        s.end_cond0 = c0;
        s.end_angle0 = a0;
        s.end_cond1 = c1;
        s.end_angle1 = a1;
        const int rc = run_init(**host, profs, h, s);
        del(profs);
        return rc;
    };
    struct Result {
        double P0[3], D0[3], K0[3], P1[3], D1[3], K1[3];
        as_msf_rail_frame F0, F1;
    };
    auto evaluate = [&](int c0, double a0, int c1, double a1, Result &out) {
        as_msf_header *h = nullptr;
        Host *host = nullptr;
        ASSERT_EQ(make(c0, a0, c1, a1, &h, &host), 0);
        ASSERT_NE(h, nullptr);
        const double u = 0.5;
        ks_spline *R = profile_at(h, u);
        ASSERT_NE(R, nullptr);
        ks_eval1_2(0.0, ob(R), out.P0, out.D0, out.K0);
        ks_eval1_2(1.0, ob(R), out.P1, out.D1, out.K1);
        ASSERT_EQ(as_msf_get_rail_frame(h, 0, u, &out.F0), 1);
        ASSERT_EQ(as_msf_get_rail_frame(h, 1, u, &out.F1), 1);
        del_bs(R);
        as_msf_header_dbl(&h);
        delete host;
    };
    auto dot = [](const double *a, const double *b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto len = [&](const double *a) { return std::sqrt(dot(a, a)); };

    Result free_, tangent, turned0, curv, turned30;
    evaluate(0, 0, 0, 0, free_);
    evaluate(1, 0, 1, 0, tangent);
    evaluate(-1, 0, -1, 0, turned0);
    evaluate(2, 0, 2, 0, curv);
    evaluate(-1, 30, -1, 30, turned30);
    if (HasFatalFailure())
        return;
    // The ends stay on the rails.
    for (const Result *r : {&free_, &tangent, &turned0, &curv, &turned30}) {
        EXPECT_LT(msftest::dist(r->P0, r->F0.P), 1e-9);
        EXPECT_LT(msftest::dist(r->P1, r->F1.P), 1e-9);
    }
    // Free ends keep their slopes; tangent ends lie in the side's tangent
    // plane with the length they had.
    EXPECT_NEAR(std::fabs(dot(free_.D0, free_.F0.N)) / len(free_.D0), std::sin(20 / kDeg), 1e-6);
    EXPECT_NEAR(dot(tangent.D0, tangent.F0.N), 0.0, 1e-12);
    EXPECT_NEAR(dot(tangent.D1, tangent.F1.N), 0.0, 1e-12);
    EXPECT_NEAR(len(tangent.D0), len(free_.D0), 1e-9);
    EXPECT_NEAR(len(tangent.D1), len(free_.D1), 1e-9);
    // Condition -1 with angle 0 is condition 1.
    for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(turned0.D0[q], tangent.D0[q], 1e-12);
        EXPECT_NEAR(turned0.D1[q], tangent.D1[q], 1e-12);
        EXPECT_NEAR(turned0.K0[q], tangent.K0[q], 1e-12);
    }
    // A turned end leaves at its angle towards side 0's normal and arrives
    // at its angle against side 1's.
    EXPECT_NEAR(dot(turned30.D0, turned30.F0.N) / len(turned30.D0), 0.5, 1e-9);
    EXPECT_NEAR(dot(turned30.D1, turned30.F1.N) / len(turned30.D1), -0.5, 1e-9);
    // Condition 2 keeps the tangent ends and gives the profile the side's
    // normal curvature along it: the cylinder's 1/2, bending away from
    // the outward normal; the plane's 0.
    for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(curv.D0[q], tangent.D0[q], 1e-9);
        EXPECT_NEAR(curv.D1[q], tangent.D1[q], 1e-9);
    }
    const double outward = curv.F0.N[2]; // the ruling's outward normal is +z
    EXPECT_NEAR(dot(curv.K0, curv.F0.N) / dot(curv.D0, curv.D0), -0.5 * outward, 1e-9);
    EXPECT_NEAR(dot(curv.K1, curv.F1.N) / dot(curv.D1, curv.D1), 0.0, 1e-9);
}

// ------------------------------------------------------------ initialiser

TEST(MsfProfileFillet, ProfilesArePlacedFromSideZeroToSideOne)
{
    Corner r;
    // The second profile drawn from the wall down to the floor.
    auto down = arc_points(2);
    std::reverse(down.begin(), down.end());
    ks_crvs_list *profs = curve_list({bezier(arc_points(1)), bezier(down)});
    as_msf_header *h = nullptr;
    ASSERT_EQ(run_init(r, profs, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->one_rail, 1);
    EXPECT_EQ(h->rail_kind, 3);
    EXPECT_EQ(h->xsect_type, 0);
    EXPECT_EQ(h->xsect_params[0], 0.5);
    EXPECT_EQ(h->xsect_params[1], 0.5);
    ASSERT_NE(h->profile, nullptr);
    const std::vector<double> st = stations(h);
    ASSERT_EQ(st.size(), 2u);
    ks_crvs_list *placed = reinterpret_cast<ks_crvs_list *>(h->profile->prof_crvs);
    ks_crvs *c = placed->crvs0;
    for (int i = 0; i < 2; ++i, c = c->next) {
        SCOPED_TRACE(i);
        EXPECT_LT(worst_gap(c->crv->bs0, arc_points(i + 1)), 1e-9);
        double d[2];
        ks_domain(ob(c->crv), d);
        EXPECT_EQ(d[0], 0.0);
        EXPECT_EQ(d[1], 1.0);
        double P[3], T[3];
        as_msf_eval_freeRail(h, st[static_cast<size_t>(i)], 0, P, T);
        EXPECT_NEAR(P[1], i + 1.0, 1e-9);
    }
    // The host's list is left as it was.
    EXPECT_LT(worst_gap(profs->crvs0->next->crv->bs0, down), 0.0 + 1e-15);
    as_msf_header_dbl(&h);
    del(profs);
}

TEST(MsfProfileFillet, RationalProfileWithEqualWeightsIsPlacedPlain)
{
    Corner r;
    for (double w2 : {2.0, 3.0}) {
        SCOPED_TRACE(w2);
        ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 1, 0, 1);
        const auto P = arc_points(1.5);
        int j = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++j) {
            for (int q = 0; q < 3; ++q)
                c->Pw[q] = P[static_cast<size_t>(j)][static_cast<size_t>(q)];
            c->Pw[3] = j == 2 ? w2 : 2.0;
        }
        ks_crvs_list *profs = curve_list({ks_crv_bs(bs)});
        as_msf_header *h = nullptr;
        const int rc = run_init(r, profs, &h);
        if (w2 == 2.0) {
            ASSERT_EQ(rc, 0);
            ks_crvs_list *placed = reinterpret_cast<ks_crvs_list *>(h->profile->prof_crvs);
            EXPECT_EQ(placed->crvs0->crv->bs0->rat, 0);
            EXPECT_LT(worst_gap(placed->crvs0->crv->bs0, P), 1e-9);
        } else {
            EXPECT_EQ(rc, -4);
            EXPECT_EQ(h, nullptr);
        }
        as_msf_header_dbl(&h);
        del(profs);
    }
}

TEST(MsfProfileFillet, UnusableProfilesAndLeftOutSurfacesAreRefused)
{
    Corner r;
    // A two-spline profile, a 2-D profile, a profile off both sides, none.
    ks_curve *two = bezier(arc_points(1));
    {
        const double A[3] = {0, 1, 1}, B[3] = {0, 1, 2};
        ks_crv_app_bs(two, ks_bs_line_t2pt(1.0, 2.0, A, B, 3));
    }
    const double a2[2] = {1, 0}, b2[2] = {0, 1};
    ks_curve *flat2d = ks_crv_bs(ks_bs_line_t2pt(0, 1, a2, b2, 2));
    const double fa[3] = {2, 1, 2}, fb[3] = {3, 1, 3};
    ks_curve *off = ks_crv_bs(ks_bs_line_t2pt(0, 1, fa, fb, 3));
    ks_crvs_list *lists[3] = {curve_list({two}), curve_list({bezier(arc_points(1)), flat2d}),
                              curve_list({off})};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        as_msf_header *h = nullptr;
        EXPECT_EQ(run_init(r, lists[i], &h), -4);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(run_profile(r, lists[i], &h), -4);
        EXPECT_EQ(h, nullptr);
        // A kept header is left as it was; the entry point frees it.
        ks_crvs_list *good = corner_arcs();
        ASSERT_EQ(run_init(r, good, &h), 0);
        as_msf_freeRail_data *rails = h->freeRail;
        as_msf_profile_data *pd = h->profile;
        EXPECT_EQ(run_init(r, lists[i], &h), -4);
        EXPECT_EQ(h->freeRail, rails);
        EXPECT_EQ(h->profile, pd);
        EXPECT_EQ(run_profile(r, lists[i], &h), -4);
        EXPECT_EQ(h, nullptr);
        del(good);
    }
    for (ks_crvs_list *l : lists)
        del(l);

    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_init(r, nullptr, &h), -4);
    EXPECT_EQ(h, nullptr);
    // A rail on a surface flagged 2.
    const int left_out[1] = {2};
    Settings s;
    s.flips0 = left_out;
    EXPECT_EQ(run_init(r, profs, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(run_profile(r, profs, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    // Values that are not finite, no header address.
    s = Settings();
    s.end_angle1 = NAN;
    EXPECT_EQ(run_init(r, profs, &h, s), -1);
    s = Settings();
    s.dist_tol = INFINITY;
    EXPECT_EQ(run_profile(r, profs, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(run_init(r, profs, nullptr), -1);
    EXPECT_EQ(run_profile(r, profs, nullptr), -1);
    del(profs);
}

// A fitted header: one call builds the rails and profiles, constructs
// the sections (each the profile at its rail parameter) and fits.
as_msf_header *fitted_header(Corner &r, ks_crvs_list *profs, const Settings &s = Settings())
{
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_profile(r, profs, &h, s), 1);
    return h;
}

TEST(MsfProfileFillet, MainRoadFitsTheRoundThenReuses)
{
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = fitted_header(r, profs);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_LE(corner_fillet_error(h), kTol);
    // The constructed sections span the rails, and each is the corner's
    // quarter arc at y = 3u: carrying the arc is a translation along y.
    const auto ring = msftest::section_ring(h);
    ASSERT_GE(ring.size(), 2u);
    EXPECT_NEAR(ring.front()->u, 0.0, 1e-9);
    EXPECT_NEAR(ring.back()->u, 1.0, 1e-9);
    for (const as_msf_xsection *x : ring) {
        SCOPED_TRACE(x->u);
        ASSERT_EQ(x->deg, 3);
        const auto want = arc_points(3 * x->u);
        for (size_t j = 0; j < want.size(); ++j)
            for (size_t q = 0; q < 3; ++q)
                EXPECT_NEAR(x->ctrl[3 * j + q], want[j][q], 1e-9);
    }
    ks_srfs_list *fitted = h->filSrfs;
    as_msf_xsections *sections = h->xsections;
    as_msf_freeRail_data *rails = h->freeRail;
    EXPECT_EQ(run_profile(r, profs, &h), 0);
    EXPECT_EQ(h->filSrfs, fitted);
    EXPECT_EQ(h->xsections, sections);
    EXPECT_EQ(h->freeRail, rails);
    as_msf_header_dbl(&h);
    del(profs);
}

// Sections already on the header (made by hand from the profiles) are
// kept by the entry point, which fits through them.
TEST(MsfProfileFillet, SectionsAlreadyThereAreFittedAsTheyAre)
{
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = nullptr;
    ASSERT_EQ(run_init(r, profs, &h), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(add_profile_sections(h));
    as_msf_xsections *sections = h->xsections;
    const as_msf_xsection *first = sections->first;
    EXPECT_EQ(run_profile(r, profs, &h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->xsections, sections);
    EXPECT_EQ(h->xsections->first, first);
    EXPECT_EQ(h->xsections->count, 11);
    EXPECT_LE(corner_fillet_error(h), kTol);
    as_msf_header_dbl(&h);
    del(profs);
}

// What a changed input drops, from a fitted header.
TEST(MsfProfileFillet, RebuildLevels)
{
    struct Case {
        const char *name;
        void (*change)(Settings &);
        bool rails_rebuilt, sections_dropped, results_dropped;
    };
    const Case cases[] = {
        {"nothing", [](Settings &) {}, false, false, false},
        {"end_angle0 of a tangent end", [](Settings &s) { s.end_angle0 = 12; }, false, false,
         false},
        {"fit tolerance of type 0", [](Settings &s) { s.fit_tol = 2e-3; }, false, false, false},
        {"fit_n_max", [](Settings &s) { s.fit_n_max = 50; }, false, false, true},
        {"fit_deg", [](Settings &s) { s.fit_deg = 5; }, false, false, true},
        {"fit_type", [](Settings &s) { s.fit_type = 1; }, false, false, true},
        {"end_cond1 turned", [](Settings &s) { s.end_cond1 = -1; }, false, true, true},
        {"end_cond0 free", [](Settings &s) { s.end_cond0 = 0; }, false, true, true},
        // Curvature ends: the placed profiles are raised to degree 5.
        {"end_cond0 curvature", [](Settings &s) { s.end_cond0 = 2; }, false, true, true},
        {"prof_mode", [](Settings &s) { s.prof_mode = 1; }, true, true, true},
        {"ext_ends", [](Settings &s) { s.ext_ends = 1; }, true, true, true},
        {"dist_tol", [](Settings &s) { s.dist_tol = 2e-3; }, true, true, true},
        {"angle_tol", [](Settings &s) { s.angle_tol = 0.02; }, true, true, true},
        {"arclen1", [](Settings &s) { s.arclen1 = 1; }, true, true, true},
        {"replace", [](Settings &s) { s.replace = 1; }, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Corner r;
        ks_crvs_list *profs = corner_arcs();
        as_msf_header *h = fitted_header(r, profs);
        ASSERT_NE(h, nullptr);
        as_msf_freeRail_data *rails = h->freeRail;
        as_msf_xsections *sections = h->xsections;
        ks_srfs_list *fitted = h->filSrfs;
        as_msf_multiSrf *side0 = h->multiSrf[0];
        Settings s;
        c.change(s);
        EXPECT_EQ(run_init(r, profs, &h, s), 1);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->freeRail != rails, c.rails_rebuilt);
        EXPECT_EQ(h->xsections == nullptr, c.sections_dropped);
        if (!c.sections_dropped) {
            EXPECT_EQ(h->xsections, sections);
        }
        EXPECT_EQ(h->filSrfs == nullptr, c.results_dropped);
        if (!c.results_dropped) {
            EXPECT_EQ(h->filSrfs, fitted);
        }
        EXPECT_EQ(h->multiSrf[0] != side0, std::string(c.name) == "replace");
        EXPECT_EQ(h->profile->end_cond[0], s.end_cond0);
        EXPECT_EQ(h->profile->end_cond[1], s.end_cond1);
        // The placed profiles are still the arcs, at least of the degree
        // the end conditions need, and the profile at u keeps their degree.
        ASSERT_EQ(stations(h).size(), 2u);
        ks_crvs_list *placed = reinterpret_cast<ks_crvs_list *>(h->profile->prof_crvs);
        const int need = s.end_cond0 == 2 ? 5 : 3;
        ks_curve *arc = bezier(arc_points(1));
        for (ks_crvs *p = placed->crvs0; p; p = p->next) {
            EXPECT_GE(p->crv->bs0->m, need);
            for (int i = 0; i <= 10; ++i) {
                double A[3], B[3];
                ks_eval1_0(i / 10.0, ob(p->crv), A);
                ks_eval1_0(i / 10.0, ob(arc), B);
                EXPECT_NEAR(A[0], B[0], 1e-9);
                EXPECT_NEAR(A[2], B[2], 1e-9);
            }
        }
        del(arc);
        ks_spline *R = profile_at(h, 0.5);
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(R->m, placed->crvs0->crv->bs0->m);
        double P[3];
        ks_eval1_0(0.0, ob(R), P);
        EXPECT_NEAR(P[0], 1.0, 1e-9);
        EXPECT_NEAR(P[2], 0.0, 1e-9);
        del_bs(R);
        as_msf_header_dbl(&h);
        del(profs);
    }

    // A moved profile places the profiles again.
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = fitted_header(r, profs);
    ASSERT_NE(h, nullptr);
    as_msf_freeRail_data *rails = h->freeRail;
    ks_crvs_list *moved = curve_list({bezier(arc_points(0.5)), bezier(arc_points(2))});
    EXPECT_EQ(run_init(r, moved, &h), 1);
    EXPECT_NE(h->freeRail, rails);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_NEAR(stations(h)[0], 0.5 / 3.0, 1e-9);
    as_msf_header_dbl(&h);
    del(moved);
    del(profs);
}

TEST(MsfProfileFillet, FullRoadWithSectionConstruction)
{
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_profile(r, profs, &h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(corner_fillet_error(h), kTol);
    as_msf_header_dbl(&h);
    del(profs);
}

TEST(MsfProfileFillet, AlignedEndsRebuildFromResampledProfiles)
{
    Corner r;
    ks_crvs_list *profs = corner_arcs();
    Settings s;
    as_msf_header *h = fitted_header(r, profs);
    ASSERT_NE(h, nullptr);
    s.align_ends = 1;
    EXPECT_EQ(run_profile(r, profs, &h, s), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(corner_fillet_error(h), kTol);
    as_msf_header_dbl(&h);
    del(profs);
}

// ------------------------------------------------------------ refused memory

TEST(MsfProfileFillet, InitUnderRefusedMemory)
{
    // From no header; from a fitted header whose profiles move (the rails
    // and profiles rebuilt aside); from a fitted header asked for
    // curvature ends (the placed profiles raised).
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const bool from_fitted = mode > 0;
        Settings s;
        if (mode == 2)
            s.end_cond0 = 2;
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            const size_t live0 = mem.live();
            bool done = false;
            {
                Corner r;
                ks_crvs_list *profs = corner_arcs();
                ks_crvs_list *moved =
                    curve_list({bezier(arc_points(0.5)), bezier(arc_points(2.5))});
                as_msf_header *h = from_fitted ? fitted_header(r, profs) : nullptr;
                as_msf_freeRail_data *rails = h ? h->freeRail : nullptr;
                as_msf_profile_data *pd = h ? h->profile : nullptr;
                as_msf_xsections *sections = h ? h->xsections : nullptr;
                mem.fail_once(k);
                const int rc = run_init(r, mode == 1 ? moved : profs, &h, s);
                const bool refused = mem.refusals() > 0;
                mem.fail_from(-1);
                if (!refused) {
                    EXPECT_EQ(rc, from_fitted ? 1 : 0);
                    done = true;
                } else if (rc < 0) {
                    // Failure reported, the header as it was.
                    if (from_fitted) {
                        ASSERT_NE(h, nullptr) << k;
                        EXPECT_EQ(h->freeRail, rails) << k;
                        EXPECT_EQ(h->profile, pd) << k;
                        EXPECT_EQ(h->xsections, sections) << k;
                        EXPECT_EQ(stations(h).size(), 2u) << k;
                        ks_crvs_list *placed =
                            reinterpret_cast<ks_crvs_list *>(h->profile->prof_crvs);
                        for (ks_crvs *p = placed->crvs0; p; p = p->next)
                            EXPECT_EQ(p->crv->bs0->m, 3) << k;
                    } else {
                        EXPECT_EQ(h, nullptr) << k;
                    }
                }
                if (rc >= 0) {
                    // A refusal the call got past must leave a usable header.
                    ASSERT_NE(h, nullptr) << k;
                    ks_spline *R = profile_at(h, 0.5);
                    EXPECT_NE(R, nullptr) << k;
                    del_bs(R);
                }
                as_msf_header_dbl(&h);
                del(profs);
                del(moved);
            }
            EXPECT_EQ(mem.live(), live0) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (done)
                break;
        }
    }
}

TEST(MsfProfileFillet, ProfileAtUUnderRefusedMemory)
{
    for (int have_law = 0; have_law < 2; ++have_law) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            const size_t live0 = mem.live();
            bool done = false;
            {
                Corner r;
                ks_crvs_list *profs = curve_list({bezier(arc_points(1)), bezier(flat_points(2))});
                Settings s;
                s.end_cond0 = 2; // every correction in play
                as_msf_header *h = nullptr;
                ASSERT_EQ(run_init(r, profs, &h, s), 0);
                if (have_law) {
                    ks_spline *R = profile_at(h, 0.5);
                    ASSERT_NE(R, nullptr);
                    del_bs(R);
                }
                ks_spline *law = h->profile->blend_law;
                ASSERT_EQ(law != nullptr, have_law == 1);
                const size_t before = mem.live();
                mem.fail_once(k);
                as_msf_multiSrf_srf *m0 = nullptr, *m1 = nullptr;
                double uv0[2], uv1[2];
                ks_spline *R = as_msf_calc_profile_at_u(h, 0.5, &m0, &m1, uv0, uv1);
                const bool refused = mem.refusals() > 0;
                mem.fail_from(-1);
                if (!refused) {
                    ASSERT_NE(R, nullptr);
                    done = true;
                } else if (!R) {
                    EXPECT_EQ(h->profile->blend_law, law) << k;
                    EXPECT_EQ(m0, nullptr);
                    EXPECT_EQ(m1, nullptr);
                    // Evaluation caches may stay on the side surfaces; the
                    // header holds nothing new.
                    EXPECT_LE(mem.live(), before + 8) << k;
                }
                del_bs(R);
                as_msf_header_dbl(&h);
                del(profs);
            }
            EXPECT_EQ(mem.live(), live0) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (done)
                break;
        }
    }
}
