// End extension of the fitted fillet surfaces: the mode reconciliation,
// closed fillets, extensions to the side boundary and by length checked on
// the exact circle of the right-angle corner, one-sided reaches, separate
// extensions, the end refit and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fit_headers.h"
#include "ks_test.h"
#include "multi_fillet/ends/extension_sections_internal.h"
#include "multi_fillet/ends/fillet_end_extension.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/knots/surface_degree_elevation.h"

namespace {

using msftest::ob;

constexpr double kDistTol = 1e-3;

// The corner fillet of radius 1 about x = z = 1 along y in [0, 10], fitted;
// floor z = 0 over y in [-1, floor_y1], wall x = 0 over y in [-1, wall_y1].
as_msf_header *fitted_corner(double floor_y1 = 11.0, double wall_y1 = 11.0, int fit_type = 0)
{
    as_msf_header *h = msftest::corner_header(11, kDistTol, 0.01,
                                              msftest::plane_patch(-1, 3, -1, floor_y1));
    if (!h)
        return nullptr;
    // The wall cut to its own length.
    const double W0[3] = {0, -1, -1}, W1[3] = {0, wall_y1, -1}, W2[3] = {0, -1, 2};
    ks_ob *old = h->multiSrf[1]->head->srf;
    ks_delete(&old);
    h->multiSrf[1]->head->srf = ob(ks_srf_pln(W0, W1, W2));
    int lim = 0;
    if (as_msf_fit_srf(h, fit_type, 0, kDistTol, 10, 100, 3, 1, 1, &lim) != 1) {
        as_msf_header_dbl(&h);
        return nullptr;
    }
    return h;
}

int extend(as_msf_header *h, int applied, int separate, int to_boundary, double length,
           int fit_type = 0, int *changed = nullptr)
{
    int c = -1;
    return as_msf_extend_and_refit(h, applied, separate, to_boundary, length, 3, kDistTol, 0.01,
                                   fit_type, 0, kDistTol, 10, 100, changed ? changed : &c);
}

ks_surface *last_surface(const as_msf_header *h)
{
    ks_srfs *c = h->filSrfs->srfs0;
    while (c->next)
        c = c->next;
    return c->srf;
}

struct Extent {
    double ymin = 1e300, ymax = -1e300, circle = 0.0;
};

// Samples the surface densely: its y extent and the largest distance from
// the circle of radius 1 about x = z = 1.
Extent sample(ks_surface *s)
{
    Extent e;
    double d[4];
    EXPECT_EQ(ks_domain(ob(s), d), 0);
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 10; ++j) {
            double P[3];
            const double u = d[0] + (d[2] - d[0]) * i / 200.0, v = d[1] + (d[3] - d[1]) * j / 10.0;
            EXPECT_GE(ks_eval2_0(u, v, ob(s), P), 0);
            e.ymin = std::min(e.ymin, P[1]);
            e.ymax = std::max(e.ymax, P[1]);
            e.circle = std::max(e.circle, std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1));
        }
    return e;
}

void expect_finite_net(ks_surface *s)
{
    for (ks_snode *r = s->node0; r && r->Pw; r = r->vnext)
        for (ks_snode *n = r; n && n->Pw; n = n->unext)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(n->Pw[k]));
}

void domain_of(ks_surface *s, double d[4]) { ASSERT_EQ(ks_domain(ob(s), d), 0); }

} // namespace

TEST(MsfEndExtension, ModeTableAndEarlyAnswers)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    ks_surface *s = msftest::first_surface(h);
    double d0[4];
    domain_of(s, d0);
    // Start only wanted while the end is already extended: refused, nothing changes.
    h->ext_ends = 2;
    EXPECT_EQ(extend(h, 3, 0, 1, 0.0), -1);
    // Nothing wanted while an extension is on: refused.
    h->ext_ends = 0;
    EXPECT_EQ(extend(h, 1, 0, 1, 0.0), -1);
    // Nothing wanted, nothing applied; the wanted mode already applied.
    EXPECT_EQ(extend(h, 0, 0, 1, 0.0), 0);
    h->ext_ends = 3;
    EXPECT_EQ(extend(h, 3, 0, 1, 0.0), 0);
    // The preview fit type asks for nothing.
    h->ext_ends = 1;
    EXPECT_EQ(extend(h, 0, 0, 1, 0.0, 5), 0);
    EXPECT_EQ(msftest::first_surface(h), s);
    double d1[4];
    domain_of(s, d1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d0[k], d1[k]);
    h->ext_ends = 2;
    EXPECT_EQ(h->filSrfs->n, 1);
    // No fitted surfaces: failure.
    ks_srfs_list *keep = h->filSrfs;
    h->filSrfs = nullptr;
    EXPECT_EQ(extend(h, 0, 0, 1, 0.0), -1);
    h->filSrfs = keep;
    EXPECT_EQ(h->ext_ends, 2);
    as_msf_header_dbl(&h);
    EXPECT_EQ(extend(nullptr, 0, 0, 1, 0.0), -1);
}

// Both ends wanted, the start already extended: only the end grows, up to
// the sides' boundary at y = 11, and the extension stays on the circle.
TEST(MsfEndExtension, BothWantedStartAppliedExtendsOnlyTheEnd)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    h->ext_ends = 1;
    EXPECT_EQ(extend(h, 2, 0, 1, 0.0), 3);
    EXPECT_EQ(h->ext_ends, 1);
    ASSERT_EQ(h->filSrfs->n, 1);
    ks_surface *s = msftest::first_surface(h);
    const Extent e = sample(s);
    EXPECT_NEAR(e.ymin, 0.0, 2e-3);
    EXPECT_NEAR(e.ymax, 11.0, 1e-2);
    EXPECT_LT(e.circle, 2e-3);
    expect_finite_net(s);
    as_msf_header_dbl(&h);
}

TEST(MsfEndExtension, BothEndsToTheBoundaryAndByLength)
{
    struct Case {
        int to_boundary;
        double length;
        double ymin, ymax;
    };
    const Case cases[] = {{1, 0.0, -1.0, 11.0}, {0, 0.5, -0.5, 10.5}};
    for (const Case &c : cases) {
        as_msf_header *h = fitted_corner();
        ASSERT_NE(h, nullptr);
        double d0[4];
        domain_of(msftest::first_surface(h), d0);
        h->ext_ends = 1;
        EXPECT_EQ(extend(h, 0, 0, c.to_boundary, c.length), 1) << c.to_boundary;
        ASSERT_EQ(h->filSrfs->n, 1);
        ks_surface *s = msftest::first_surface(h);
        const Extent e = sample(s);
        EXPECT_NEAR(e.ymin, c.ymin, 1e-2) << c.to_boundary;
        EXPECT_NEAR(e.ymax, c.ymax, 1e-2) << c.to_boundary;
        EXPECT_LT(e.circle, 2e-3) << c.to_boundary;
        // The u range keeps the surface's parameter speed: a tenth of the
        // rail's u range per unit of length.
        double d1[4];
        domain_of(s, d1);
        const double speed = (d0[2] - d0[0]) / 10.0;
        EXPECT_NEAR(d1[2] - d1[0], (c.ymax - c.ymin) * speed, 0.05 * speed) << c.to_boundary;
        expect_finite_net(s);
        as_msf_header_dbl(&h);
    }
}

// Both sides stop where the rail stops: nothing to extend to the boundary;
// by length the raw strip, the straight continuation of the end.
TEST(MsfEndExtension, SidesEndingAtTheRailEnd)
{
    as_msf_header *h = fitted_corner(10.0, 10.0);
    ASSERT_NE(h, nullptr);
    h->ext_ends = 3;
    ks_surface *s0 = msftest::first_surface(h);
    EXPECT_EQ(extend(h, 0, 0, 1, 0.0), 0);
    EXPECT_EQ(msftest::first_surface(h), s0);
    EXPECT_EQ(extend(h, 0, 0, 0, 0.5), 3);
    const Extent e = sample(msftest::first_surface(h));
    EXPECT_NEAR(e.ymax, 10.5, 1e-2);
    EXPECT_LT(e.circle, 2e-3);
    as_msf_header_dbl(&h);
}

// Only the wall goes on past the rail end: the extension's sections keep
// their floor end at the joint point (1, 10, 0) and reach y = 11 on the wall.
TEST(MsfEndExtension, OneSideGoingOnKeepsTheOtherEndAtTheJoint)
{
    as_msf_header *h = fitted_corner(10.0, 11.0);
    ASSERT_NE(h, nullptr);
    h->ext_ends = 3;
    ks_surface *s0 = msftest::first_surface(h);
    double d0[4];
    domain_of(s0, d0);
    ASSERT_EQ(extend(h, 0, 1, 1, 0.0), 3);
    ASSERT_EQ(h->filSrfs->n, 2);
    EXPECT_EQ(msftest::first_surface(h), s0);
    ks_surface *x = last_surface(h);
    double d[4];
    domain_of(x, d);
    EXPECT_NEAR(d[0], d0[2], 1e-9);
    double far[3];
    for (int i = 0; i <= 20; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / 20.0;
        double P[3];
        ASSERT_GE(ks_eval2_0(u, d[1], ob(x), P), 0);
        EXPECT_NEAR(P[0], 1.0, 5e-3) << i;
        EXPECT_NEAR(P[1], 10.0, 5e-3) << i;
        EXPECT_NEAR(P[2], 0.0, 5e-3) << i;
        ASSERT_GE(ks_eval2_0(u, d[3], ob(x), far), 0);
        EXPECT_NEAR(far[0], 0.0, 5e-3) << i;
    }
    EXPECT_NEAR(far[1], 11.0, 1e-2);
    expect_finite_net(x);
    as_msf_header_dbl(&h);
}

// By length past where the floor stops (y = 10.5) while the wall goes on
// (y = 11): a first step runs with both sides to 10.5, a second with the
// floor end held where the floor stopped; the two join, and the whole
// extension is one unit long on the wall.
TEST(MsfEndExtension, ByLengthInStepsWhereOneSideStopsEarlier)
{
    as_msf_header *h = fitted_corner(10.5, 11.0);
    ASSERT_NE(h, nullptr);
    h->ext_ends = 3;
    ASSERT_EQ(extend(h, 0, 1, 0, 1.0), 3);
    ASSERT_EQ(h->filSrfs->n, 2);
    ks_surface *x = last_surface(h);
    double d[4];
    domain_of(x, d);
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i <= 40; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / 40.0;
        double P[3], Q[3];
        ASSERT_GE(ks_eval2_0(u, d[1], ob(x), P), 0);
        ASSERT_GE(ks_eval2_0(u, d[3], ob(x), Q), 0);
        // The floor edge stays on the floor and within it; the wall edge
        // on the wall.
        EXPECT_NEAR(P[2], 0.0, 5e-3) << i;
        EXPECT_LT(P[1], 10.5 + 5e-3) << i;
        EXPECT_NEAR(Q[0], 0.0, 5e-3) << i;
        lo = std::min(lo, Q[1]);
        hi = std::max(hi, Q[1]);
    }
    EXPECT_NEAR(lo, 10.0, 5e-3);
    EXPECT_NEAR(hi, 11.0, 1e-2);
    expect_finite_net(x);
    as_msf_header_dbl(&h);
}

// A fillet closing on itself is not extended, even with a crease at the
// seam.
TEST(MsfEndExtension, ClosedFilletIsNotExtended)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    ks_db_srfl(&h->filSrfs);
    const double F0[3] = {0, 0, 0}, F1[3] = {1, 0, 0}, F2[3] = {0, 1, 0};
    const double L0[3] = {0, 0, 1}, L1[3] = {0, 0, 0}, L2[3] = {0, 1, 1};
    h->filSrfs = ks_bld_srfl(ks_srf_pln(F0, F1, F2));
    ks_srfl_app_srf(h->filSrfs, ks_srf_pln(L0, L1, L2));
    ASSERT_EQ(h->filSrfs->n, 2);
    ks_surface *F = h->filSrfs->srfs0->srf, *L = h->filSrfs->srfs0->next->srf;
    h->ext_ends = 1;
    EXPECT_EQ(extend(h, 0, 0, 1, 0.0), 0);
    EXPECT_EQ(extend(h, 0, 1, 0, 0.5), 0);
    EXPECT_EQ(as_msf_xtd_filSrf(h, 1, 0, 1, 0.0), 0);
    EXPECT_EQ(h->filSrfs->n, 2);
    EXPECT_EQ(h->filSrfs->srfs0->srf, F);
    EXPECT_EQ(h->filSrfs->srfs0->next->srf, L);
    as_msf_header_dbl(&h);
}

// Separate extensions become new first and last surfaces, nothing refitted.
TEST(MsfEndExtension, SeparateExtensionsAddSurfaces)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    ks_surface *s = msftest::first_surface(h);
    double d0[4];
    domain_of(s, d0);
    h->ext_ends = 1;
    EXPECT_EQ(extend(h, 0, 1, 1, 0.0), 1);
    ASSERT_EQ(h->filSrfs->n, 3);
    EXPECT_EQ(h->filSrfs->srfs0->next->srf, s);
    double d1[4];
    domain_of(s, d1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(d0[k], d1[k]);
    const Extent a = sample(h->filSrfs->srfs0->srf), b = sample(last_surface(h));
    EXPECT_NEAR(a.ymin, -1.0, 1e-2);
    EXPECT_NEAR(a.ymax, 0.0, 2e-3);
    EXPECT_NEAR(b.ymin, 10.0, 2e-3);
    EXPECT_NEAR(b.ymax, 11.0, 1e-2);
    EXPECT_LT(std::max(a.circle, b.circle), 2e-3);
    double da[4], db[4];
    domain_of(h->filSrfs->srfs0->srf, da);
    domain_of(last_surface(h), db);
    EXPECT_NEAR(da[2], d0[0], 1e-9);
    EXPECT_NEAR(db[0], d0[2], 1e-9);
    as_msf_header_dbl(&h);
}

// Only the end is extended and merged: the end surface (with its empty
// joint spans) is refitted for every fit type, the start surface is left.
TEST(MsfEndExtension, MergedEndSurfaceIsRefitted)
{
    for (int fit_type : {0, 1, 2, 3, 4}) {
        as_msf_header *h = fitted_corner();
        ASSERT_NE(h, nullptr);
        // Two fillet surfaces, split at the middle of the rail.
        ks_surface *a = h->filSrfs->srfs0->srf, *b = nullptr;
        double d[4];
        domain_of(a, d);
        ASSERT_EQ(ks_srf_div(0.5 * (d[0] + d[2]), 1, &a, &b), 0);
        h->filSrfs->srfs0->srf = a;
        ks_srfl_app_srf(h->filSrfs, b);
        ASSERT_EQ(h->filSrfs->n, 2);
        h->ext_ends = 3;
        int changed = -1;
        EXPECT_EQ(extend(h, 0, 0, 1, 0.0, fit_type, &changed), 3) << fit_type;
        EXPECT_TRUE(changed == 0 || changed == 1);
        EXPECT_EQ(h->filSrfs->n, 2);
        EXPECT_EQ(h->filSrfs->srfs0->srf, a) << fit_type;
        ks_surface *L = last_surface(h);
        // Refitted on fresh knots, except that uniform spans (type 1) may
        // again fall on one value.
        if (fit_type != 1) {
            EXPECT_EQ(ks_n_spu_in_srf(L), L->nu) << fit_type;
        }
        const Extent e = sample(L);
        EXPECT_NEAR(e.ymin, 5.0, 2e-3) << fit_type;
        EXPECT_NEAR(e.ymax, 11.0, 1e-2) << fit_type;
        EXPECT_LT(e.circle, 2e-3) << fit_type;
        expect_finite_net(L);
        as_msf_header_dbl(&h);
    }
}

// The refit follows the surface's v degree: degree 7 with the
// curvature-continuous section type, rebuilt on the circle it came from; 4
// with the plain cubic type, whose sections cannot carry it, so there is no
// refit and the caller keeps its surface.
TEST(MsfEndExtension, RefitFollowsTheVDegree)
{
    EXPECT_EQ(msf::refit_section_type(3), 0);
    EXPECT_EQ(msf::refit_section_type(4), 0);
    EXPECT_EQ(msf::refit_section_type(5), 2);
    EXPECT_EQ(msf::refit_section_type(6), 2);
    EXPECT_EQ(msf::refit_section_type(7), 6);
    for (int raise : {1, 4}) {
        as_msf_header *h = fitted_corner();
        ASSERT_NE(h, nullptr);
        ks_surface *s = reinterpret_cast<ks_surface *>(ks_copy(ob(msftest::first_surface(h))));
        ASSERT_NE(s, nullptr);
        for (int k = 0; k < raise; ++k) {
            ks_surface *r = ks_srf_deg_up_v(s);
            ks_ob *o = ob(s);
            ks_delete(&o);
            s = r;
            ASSERT_NE(s, nullptr);
        }
        ASSERT_EQ(s->mv, 3 + raise);
        int changed = -1;
        ks_surface *R = msf::refit_end_srf(h, s, -1, kDistTol, 0.01, 0, 0, kDistTol, 10, 100,
                                           &changed);
        if (raise == 1) {
            EXPECT_EQ(R, nullptr);
            EXPECT_EQ(changed, 0);
        } else {
            ASSERT_NE(R, nullptr);
            EXPECT_EQ(R->mv, 7);
            const Extent e = sample(R);
            EXPECT_LT(e.circle, 2e-3);
            EXPECT_NEAR(e.ymin, 0.0, 2e-3);
            EXPECT_NEAR(e.ymax, 10.0, 2e-3);
            expect_finite_net(R);
            ks_ob *o = ob(R);
            ks_delete(&o);
        }
        ks_ob *o = ob(s);
        ks_delete(&o);
        as_msf_header_dbl(&h);
    }
}

// A snapped end of a degree-5 polygon: P0 lands on the floor, P0P1 lies in
// the floor's plane and P1, P2 move by the same vector.
TEST(MsfEndExtension, SnappedSectionEnd)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    double P[18] = {1.5, 2, 0.2, 1.2, 2, 0.3, 0.9, 2, 0.5, 0.5, 2, 0.9, 0.2, 2, 1.1, 0, 2, 1.4};
    double Q[18];
    std::copy(P, P + 18, Q);
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2];
    ASSERT_EQ(msf::snap_section_end(h, 0, 1e-6, 1.0, 5, Q, &node, uv), 0);
    EXPECT_EQ(node, h->multiSrf[0]->head);
    EXPECT_NEAR(Q[2], 0.0, 1e-12);
    EXPECT_NEAR(Q[5], 0.0, 1e-12);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(Q[6 + j] - P[6 + j], Q[3 + j] - P[3 + j], 1e-12);
    for (int k = 9; k < 18; ++k)
        EXPECT_EQ(Q[k], P[k]);
    as_msf_header_dbl(&h);
}

// Beyond both reaches a section is the farther reference section carried
// along its direction.
TEST(MsfEndExtension, SectionBeyondBothReachesIsAShiftedReference)
{
    EXPECT_EQ(msf::reach_class(1, 0.5, 0.6, 0.7), 2);
    EXPECT_EQ(msf::reach_class(1, 0.65, 0.6, 0.7), 1);
    EXPECT_EQ(msf::reach_class(1, 0.65, 0.7, 0.6), 0);
    EXPECT_EQ(msf::reach_class(1, 0.8, 0.6, 0.7), -1);
    EXPECT_EQ(msf::reach_class(0, 0.5, 0.6, 0.7), -1);
    EXPECT_EQ(msf::reach_class(0, 0.65, 0.6, 0.7), 0);
    EXPECT_EQ(msf::reach_class(2, 0.65, 0.6, 0.7), -1);
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    ks_surface *s = msftest::first_surface(h);
    double d[4];
    domain_of(s, d);
    as_msf_xsection *r0 = nullptr, *r1 = nullptr, *x = nullptr;
    ks_spline *bs = nullptr;
    const double o = d[0] + 0.3 * (d[2] - d[0]), m = d[0] + 0.2 * (d[2] - d[0]);
    const double u = d[0] + 0.6 * (d[2] - d[0]);
    ASSERT_EQ(msf::extension_section(h, s, 1, 1e-6, 2.0, u, o, &r0, m, &r1, &bs, &x), 2);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->srf0, nullptr);
    EXPECT_EQ(x->srf1, nullptr);
    // The farther reference is side 0's, at o: its points are on the
    // corner's circle at y = 3, its direction along y.
    EXPECT_GT(r0->aux[1], 0.0);
    for (int k = 0; k <= x->deg; ++k)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(x->ctrl[3 * k + j], r0->ctrl[3 * k + j] + (u - r0->u) * r0->aux[j], 1e-12);
    EXPECT_NEAR(x->ctrl[1], 6.0, 1e-3);
    EXPECT_NEAR(x->ctrl[0], 1.0, 1e-3);
    as_msf_xsection_dbl(&x);
    as_msf_xsection_dbl(&r0);
    as_msf_xsection_dbl(&r1);
    ks_db_bs(&bs);
    as_msf_header_dbl(&h);
}

// A header read back with one_rail 2 and any rail kind is not extended.
TEST(MsfEndExtension, OneRailHeadersOutsideTubesAreNotExtended)
{
    for (int kind : {0, 2, 3, 7}) {
        as_msf_header *h = fitted_corner();
        ASSERT_NE(h, nullptr);
        h->one_rail = 2;
        h->rail_kind = kind;
        h->ext_ends = 1;
        ks_surface *s = msftest::first_surface(h);
        EXPECT_EQ(extend(h, 0, 0, 1, 0.0), 0) << kind;
        EXPECT_EQ(as_msf_xtd_filSrf(h, 1, 0, 1, 0.0), 0) << kind;
        EXPECT_EQ(msftest::first_surface(h), s);
        h->one_rail = 0;
        as_msf_header_dbl(&h);
    }
}

TEST(MsfEndExtension, NonFiniteLengthIsRefused)
{
    as_msf_header *h = fitted_corner();
    ASSERT_NE(h, nullptr);
    h->ext_ends = 3;
    ks_surface *s = msftest::first_surface(h);
    EXPECT_EQ(extend(h, 0, 0, 0, std::nan("")), -1);
    EXPECT_EQ(extend(h, 0, 0, 0, INFINITY), -1);
    EXPECT_EQ(msftest::first_surface(h), s);
    as_msf_header_dbl(&h);
}

struct MsfEndExtensionMemory : BalancedMemoryTest {};

// Each allocation of an extension refused in turn: either the full answer
// or a failure, the surfaces valid either way, nothing leaked.
TEST_F(MsfEndExtensionMemory, RefusedAllocationsFailCleanly)
{
    for (long k = 0;; k += 1) {
        as_msf_header *h = fitted_corner();
        ASSERT_NE(h, nullptr);
        h->ext_ends = 3;
        mem.fail_once(k);
        const long before = mem.refusals();
        const int r = extend(h, 0, 0, 1, 0.0);
        const bool refused = mem.refusals() > before;
        mem.fail_from(-1);
        ASSERT_NE(h->filSrfs, nullptr);
        ks_surface *s = msftest::first_surface(h);
        ASSERT_NE(s, nullptr);
        if (r == 3 || !refused) {
            EXPECT_EQ(r, 3) << k;
            const Extent e = sample(s);
            EXPECT_NEAR(e.ymax, 11.0, 1e-2) << k;
            EXPECT_LT(e.circle, 2e-3) << k;
        } else {
            EXPECT_EQ(r, -1) << k;
            EXPECT_LT(sample(s).circle, 2e-3) << k;
        }
        as_msf_header_dbl(&h);
        if (!refused)
            break;
        ASSERT_LT(k, 200000);
    }
}
