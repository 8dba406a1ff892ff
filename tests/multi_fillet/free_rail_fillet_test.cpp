// The free-rail fillet on the right-angle corner of the floor z = 0 and the
// wall x = 0: the host draws the contact lines of the round of radius 1
// about x = z = 1, the line x = 1 on the floor and z = 1 on the wall.  The
// synchronised rails must stay on those lines with facing points at one y,
// a fitted fillet must keep within the tolerance of the round, and
// repeated calls reuse what the inputs leave valid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/entry_points/free_rail_fillet.h"
#include "multi_fillet/rails/free_rails.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::kQuarter;
using msftest::ob;

constexpr double kTol = 1e-3;
constexpr double kY0 = 0.0, kY1 = 3.0;

// The host's corner with its two drawn rails, kept by the test.
struct Rails {
    ks_ob *srfs0[1], *srfs1[1];
    int flips[1] = {0};
    int index[1] = {0};
    ks_curve *rail0 = nullptr, *rail1 = nullptr;
    // along: the rails run along the contact lines; otherwise they cross
    // the floor and the wall diagonally.
    explicit Rails(bool along = true)
    {
        srfs0[0] = ob(corner_floor());
        srfs1[0] = ob(corner_wall());
        const double P0[3] = {1, kY0, 0}, Q0[3] = {along ? 1.0 : 2.0, kY1, 0};
        const double P1[3] = {0, kY0, 1}, Q1[3] = {0, kY1, along ? 1.0 : 2.0};
        double a[2], b[2];
        ks_close_point(srfs0[0], P0, a);
        ks_close_point(srfs0[0], Q0, b);
        rail0 = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
        ks_close_point(srfs1[0], P1, a);
        ks_close_point(srfs1[0], Q1, b);
        rail1 = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
    }
    ~Rails()
    {
        ks_delete(&srfs0[0]);
        ks_delete(&srfs1[0]);
        ks_ob *o = ob(rail0);
        ks_delete(&o);
        o = ob(rail1);
        ks_delete(&o);
    }
    Rails(const Rails &) = delete;
    Rails &operator=(const Rails &) = delete;
};

// The main road's settings; each case changes what it needs.
struct Settings {
    double dist_tol = kTol, angle_tol = 0.01;
    int ext_ends = 0, arclen0 = 0, arclen1 = 0;
    int rail_type0 = 1, side0 = 1, rail_type0_alt = 0;
    int rail_type1 = 1, side1 = 1, rail_type1_alt = 0;
    int xsect_type = 0;
    double xsect_params[2] = {0, 0};
    int fit_type = 0, fit_mode = 0;
    double fit_tol = kTol;
    int fit_n_min = 10, fit_n_max = 100, fit_deg = 3, fit_cont = 1;
    int replace = 0;
    const int *index0 = nullptr, *index1 = nullptr;
};

int run_ff(Rails &r, as_msf_header **h, const Settings &s = Settings())
{
    ks_curve *p0[1] = {r.rail0}, *p1[1] = {r.rail1};
    return as_msf_ff(1, r.srfs0, r.flips, 1, r.srfs1, r.flips, 1, s.index0 ? s.index0 : r.index,
                     p0, 1, s.index1 ? s.index1 : r.index, p1, s.replace, s.dist_tol,
                     s.angle_tol, s.ext_ends, s.arclen0, s.arclen1, 0, 0, 0, 0, s.rail_type0,
                     s.side0, s.rail_type0_alt, s.rail_type1, s.side1, s.rail_type1_alt,
                     s.xsect_type, s.xsect_params, 0, s.fit_type, s.fit_mode, s.fit_tol,
                     s.fit_n_min, s.fit_n_max, s.fit_deg, s.fit_cont, h);
}

int run_init(Rails &r, as_msf_header **h, const Settings &s = Settings(),
             const int *flips = nullptr)
{
    ks_curve *p0[1] = {r.rail0}, *p1[1] = {r.rail1};
    const int *f = flips ? flips : r.flips;
    return as_msf_init_ff(1, r.srfs0, f, 1, r.srfs1, r.flips, 1, s.index0 ? s.index0 : r.index,
                          p0, 1, s.index1 ? s.index1 : r.index, p1, s.replace, s.dist_tol,
                          s.angle_tol, s.ext_ends, s.arclen0, s.arclen1, 0, 0, s.ext_ends != 1,
                          0, s.rail_type0, s.side0, s.rail_type0_alt, s.rail_type1, s.side1,
                          s.rail_type1_alt, s.xsect_type, s.xsect_params, 0, s.fit_type,
                          s.fit_mode, s.fit_tol, s.fit_n_min, s.fit_n_max, s.fit_deg,
                          s.fit_cont, h);
}

// The 3-D point of side's free rail at rail parameter u.
bool rail_point(const as_msf_header *h, int side, double u, double P[3])
{
    const as_msf_freeRail_piece *head = side == 0 ? h->freeRail->pieces0 : h->freeRail->pieces1;
    const int count = side == 0 ? h->freeRail->count0 : h->freeRail->count1;
    const as_msf_freeRail_piece *p = head;
    for (int i = 0; i < count; ++i, p = p->next) {
        double d[2];
        if (ks_domain(ob(p->pcrv), d) != 0)
            return false;
        if (u < d[0] - 1e-9 || u > d[1] + 1e-9)
            continue;
        double uv[2];
        if (ks_eval1_0(std::fmin(std::fmax(u, d[0]), d[1]), ob(p->pcrv), uv) < 0)
            return false;
        return ks_eval2_0(uv[0], uv[1], p->srf->srf, P) >= 0;
    }
    return false;
}

// Largest departure of the synchronised rails from the drawn contact lines
// and of facing points from one another across y (41 samples).
double rail_error(const as_msf_header *h)
{
    double worst = 0.0;
    const double u0 = h->freeRail->u0, u1 = h->freeRail->u1;
    EXPECT_LT(u0, u1);
    for (int k = 0; k <= 40; ++k) {
        const double u = u0 + (u1 - u0) * k / 40.0;
        double P[3], Q[3];
        if (!rail_point(h, 0, u, P) || !rail_point(h, 1, u, Q))
            return INFINITY;
        worst = std::fmax(worst, std::fmax(std::fabs(P[0] - 1.0), std::fabs(P[2])));
        worst = std::fmax(worst, std::fmax(std::fabs(Q[0]), std::fabs(Q[2] - 1.0)));
        worst = std::fmax(worst, std::fabs(P[1] - Q[1]));
        worst = std::fmax(worst, std::fmax(kY0 - P[1], P[1] - kY1));
    }
    return worst;
}

// Eleven sections along the free rails, as the section construction would
// make them: the cubic quarter arc between facing rail points about the
// centre above the floor point.
bool add_rail_sections(as_msf_header *h, int count = 11)
{
    if (!h->freeRail || !h->multiSrf[0] || !h->multiSrf[1])
        return false;
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = h->multiSrf[1]->head;
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        const double u = h->freeRail->u0 + (h->freeRail->u1 - h->freeRail->u0) * i / (count - 1);
        double P[3];
        if (!rail_point(h, 0, u, P))
            return false;
        const double y = P[1];
        const double ctrl[12] = {1, y, 0, 1 - kQuarter, y, 0, 0, y, 1 - kQuarter, 0, y, 1};
        const double aux[3] = {1, y, 1};
        const double P0[3] = {1, y, 0}, P3[3] = {0, y, 1};
        double uv0[2], uv1[2];
        ks_close_point(A->srf, P0, uv0);
        ks_close_point(B->srf, P3, uv1);
        as_msf_xsection *x = as_msf_new_xsection(u, 1.0, 3, A, B, uv0, uv1, aux, ctrl);
        if (!x || !as_msf_add_xsection(h, x, prev))
            return false;
        prev = x;
    }
    return true;
}

// Largest departure of the fitted surfaces from the round of radius 1 about
// x = z = 1 and from the quarter between the rails (21 x 21 samples each).
double fillet_error(const as_msf_header *h)
{
    double worst = 0.0;
    int n = 0;
    for (const ks_srfs *c = h->filSrfs->srfs0; c; c = c->next, ++n) {
        double d[4]; // u0, v0, u1, v1
        EXPECT_EQ(ks_domain(ob(c->srf), d), 0);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 20.0,
                                     d[1] + (d[3] - d[1]) * j / 20.0, ob(c->srf), P),
                          0);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1.0, P[2] - 1.0) - 1.0));
                worst = std::fmax(worst, std::fmax(P[0] - 1.0, P[2] - 1.0));
                worst = std::fmax(worst, std::fmax(kY0 - P[1], P[1] - kY1));
            }
    }
    EXPECT_GT(n, 0);
    return worst;
}

// A header with its synchronised rails and the test's sections, not yet
// fitted.
as_msf_header *railed_header(Rails &r, const Settings &s = Settings())
{
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_init(r, &h, s), 0);
    if (!h)
        return nullptr;
    EXPECT_TRUE(add_rail_sections(h));
    return h;
}

// A header fitted through the test's sections.
as_msf_header *fitted_header(Rails &r, const Settings &s = Settings())
{
    as_msf_header *h = railed_header(r, s);
    if (!h)
        return nullptr;
    EXPECT_EQ(run_ff(r, &h, s), 1);
    return h;
}

TEST(MsfFreeRailFillet, MainRoadSynchronisesThenFitsThenReuses)
{
    Rails r;
    as_msf_header *h = nullptr;
    // The synchronised rails, then the sections given by hand.
    EXPECT_EQ(run_init(r, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->one_rail, 1);
    EXPECT_EQ(h->rail_kind, 0);
    ASSERT_NE(h->freeRail, nullptr);
    EXPECT_EQ(h->freeRail->count0, 1);
    EXPECT_EQ(h->freeRail->count1, 1);
    EXPECT_EQ(h->freeRail->side0, 1);
    EXPECT_EQ(h->freeRail->side1, 1);
    EXPECT_EQ(h->freeRail->match_ends, 1);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_LE(rail_error(h), kTol);
    as_msf_freeRail_data *rails = h->freeRail;

    ASSERT_TRUE(add_rail_sections(h));
    EXPECT_EQ(run_ff(r, &h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->freeRail, rails);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_LE(fillet_error(h), kTol);

    ks_srfs_list *fitted = h->filSrfs;
    as_msf_xsections *sections = h->xsections;
    EXPECT_EQ(run_ff(r, &h), 0);
    EXPECT_EQ(h->filSrfs, fitted);
    EXPECT_EQ(h->xsections, sections);
    EXPECT_EQ(h->freeRail, rails);

    // Only the span limit changed: the same rails and sections, refitted.
    Settings s;
    s.fit_n_max = 50;
    EXPECT_EQ(run_ff(r, &h, s), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->xsections, sections);
    EXPECT_EQ(h->freeRail, rails);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_LE(fillet_error(h), kTol);
    as_msf_header_dbl(&h);
}

// The first call builds the rails, the sections and the fillet: the drawn
// rails are the contact lines of the round of radius 1, and every section
// leaves the floor and meets the wall tangentially, so the fillet keeps
// to that round.  Side 1 of a rail lies along unit(N x T), side 2 against
// it; with T = +y, N x T is -x on the floor and +z on the wall, and the
// fillet lies at -x from the floor rail and at -z from the wall rail: side
// 1 and side 2.  (With side 1 on the wall the sections would leave it
// upwards.)
TEST(MsfFreeRailFillet, FirstCallFitsTheRound)
{
    Rails r;
    as_msf_header *h = nullptr;
    Settings s;
    s.side0 = 1;
    s.side1 = 2;
    EXPECT_EQ(run_ff(r, &h, s), 1);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_LE(rail_error(h), kTol);
    EXPECT_LE(fillet_error(h), kTol);
    as_msf_header_dbl(&h);
}

// What a changed input drops, stage by stage, from a fitted header.
TEST(MsfFreeRailFillet, ChangedInputsDropOnlyWhatTheyInvalidate)
{
    struct Case {
        const char *name;
        void (*change)(Settings &);
        bool rails_rebuilt, sections_dropped;
    };
    const Case cases[] = {
        {"nothing", [](Settings &) {}, false, false},
        {"fit_n_max", [](Settings &s) { s.fit_n_max = 50; }, false, false},
        {"fit_deg", [](Settings &s) { s.fit_deg = 5; }, false, false},
        // A new section shape: sections not reshaped go too; the new side
        // code reshapes every section, so they stay.
        {"side code", [](Settings &s) { s.side0 = 2; }, false, false},
        {"section type", [](Settings &s) { s.xsect_type = 1; }, false, true},
        {"ext_ends", [](Settings &s) { s.ext_ends = 2; }, true, true},
        {"dist_tol", [](Settings &s) { s.dist_tol = 2e-3; }, true, true},
        {"angle_tol", [](Settings &s) { s.angle_tol = 0.02; }, true, true},
        {"arclen1", [](Settings &s) { s.arclen1 = 1; }, true, true},
        {"fit type to preview", [](Settings &s) { s.fit_type = 5; }, false, true},
        {"replace", [](Settings &s) { s.replace = 1; }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rails r;
        as_msf_header *h = fitted_header(r);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->filSrfs, nullptr);
        as_msf_xsections *sections = h->xsections;
        Settings s;
        c.change(s);
        EXPECT_EQ(run_init(r, &h, s), 1);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->freeRail, nullptr);
        // Rebuilt rails lose the sections made along the old ones; kept
        // rails keep their sections unless the fit type needs new ones.
        EXPECT_EQ(h->xsections == nullptr, c.sections_dropped || c.rails_rebuilt);
        if (!c.sections_dropped) {
            EXPECT_EQ(h->xsections, sections);
        }
        EXPECT_EQ(h->filSrfs != nullptr, std::string(c.name) == "nothing");
        // Whatever was rebuilt lies on the drawn lines again.
        EXPECT_LE(rail_error(h), s.dist_tol);
        if (s.fit_type == 5) {
            EXPECT_EQ(h->ext_ends, 0);
        }
        as_msf_header_dbl(&h);
    }
}

// The side code of a rail: given, or found; along parameter lines it is
// raised by 2, and a rail that is not falls back on the alternative rule.
TEST(MsfFreeRailFillet, SideCodeRules)
{
    struct Case {
        bool along;
        int type, side, alt;
        int expected; // -1: the found side; -3: the found side + 2
    };
    const Case cases[] = {
        {true, 1, 2, 0, 2},  {true, 1, 0, 0, -1}, {true, 2, 1, 0, 3},  {true, 2, 0, 0, -3},
        {true, 0, 1, 0, 0},  {false, 2, 1, 1, 1}, {false, 2, 0, 1, -1}, {false, 2, 1, 0, 0},
        {false, 2, 2, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.along << " " << c.type << " " << c.side << " "
                                          << c.alt);
        Rails r(c.along);
        Settings s;
        s.rail_type0 = c.type;
        s.side0 = c.side;
        s.rail_type0_alt = c.alt;
        as_msf_header *h = nullptr;
        ASSERT_EQ(run_init(r, &h, s), 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(as_msf_freeRail_collinear(h, 0), c.along ? 1 : 0);
        const int found = as_msf_freeRail_side(h, 0);
        int expected = c.expected;
        if (expected == -1)
            expected = found;
        else if (expected == -3)
            expected = found == 0 ? 0 : found + 2;
        EXPECT_EQ(h->freeRail->side0, expected);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfFreeRailFillet, BadInputsAreRefusedBeforeAnythingIsBuilt)
{
    Rails r;
    as_msf_header *h = nullptr;
    const int outside[1] = {1}, negative[1] = {-1};
    Settings s;
    s.index0 = outside;
    EXPECT_EQ(run_ff(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    s = Settings();
    s.index1 = negative;
    EXPECT_EQ(run_init(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    s = Settings();
    s.dist_tol = NAN;
    EXPECT_EQ(run_ff(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    s = Settings();
    s.fit_tol = INFINITY;
    EXPECT_EQ(run_ff(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    s = Settings();
    s.xsect_params[1] = NAN;
    EXPECT_EQ(run_init(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(run_ff(r, nullptr), -1);

    // A rail on a surface left out.
    const int left_out[1] = {2};
    EXPECT_EQ(run_init(r, &h, Settings(), left_out), -1);
    EXPECT_EQ(h, nullptr);

    // An existing header survives a refused update untouched.
    ASSERT_EQ(run_init(r, &h), 0);
    ASSERT_NE(h, nullptr);
    as_msf_freeRail_data *rails = h->freeRail;
    s = Settings();
    s.index0 = outside;
    EXPECT_EQ(run_init(r, &h, s), -1);
    EXPECT_EQ(h->freeRail, rails);
    // The entry point frees it.
    EXPECT_EQ(run_ff(r, &h, s), -1);
    EXPECT_EQ(h, nullptr);

    // Rails rebuilt on a kept side list: a rail on a surface the list lacks
    // and the host leaves out is not carried by another member.
    ASSERT_EQ(run_init(r, &h), 0);
    ASSERT_NE(h, nullptr);
    ks_ob *extra = ob(corner_floor());
    ks_ob *two[2] = {r.srfs0[0], extra};
    const int flips2[2] = {0, 2}, on_extra[1] = {1};
    ks_curve *p0[1] = {r.rail0}, *p1[1] = {r.rail1};
    EXPECT_EQ(as_msf_init_ff(2, two, flips2, 1, r.srfs1, r.flips, 1, on_extra, p0, 1, r.index, p1,
                             0, kTol, 0.01, 2, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, nullptr, 0,
                             0, 0, kTol, 10, 100, 3, 1, &h),
              -1);
    EXPECT_EQ(h, nullptr);
    as_msf_header_dbl(&h);
    ks_delete(&extra);
}

// Every allocation of the first two calls of the main road refused in
// turn: a failure is reported and, once the header is freed, nothing is
// left.
TEST(MsfFreeRailFillet, RefusedAllocationsReportAndLeakNothing)
{
    for (int call = 0; call < 2; ++call) {
        long total = 0;
        {
            KsCountingMemory mem;
            Rails r;
            as_msf_header *h = call == 1 ? railed_header(r) : nullptr;
            if (call == 1) {
                ASSERT_NE(h, nullptr);
            }
            const long before = mem.allocations();
            EXPECT_EQ(run_ff(r, &h), 1);
            total = mem.allocations() - before;
            as_msf_header_dbl(&h);
        }
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; k += k < 50 ? 1 : total / 40 + 1) {
            KsCountingMemory mem;
            // Evaluations may leave caches on the host's objects: they go
            // with the objects.
            const size_t live = mem.live();
            {
                Rails r;
                as_msf_header *h = call == 1 ? railed_header(r) : nullptr;
                if (call == 1) {
                    ASSERT_NE(h, nullptr);
                }
                mem.fail_once(k);
                const int res = run_ff(r, &h);
                const bool refused = mem.refusals() > 0;
                mem.fail_from(-1);
                if (refused) {
                    if (call == 0) {
                        // Rails kept after a refusal must still be right
                        // (the first call's fillet: FirstCallFitsTheRound).
                        if (h && h->freeRail && h->freeRail->count0 == 1 &&
                            h->freeRail->count1 == 1) {
                            EXPECT_LE(rail_error(h), kTol) << k;
                        }
                        if (res >= 0) {
                            ASSERT_NE(h, nullptr) << k;
                            EXPECT_NE(h->filSrfs, nullptr) << k;
                        }
                    } else if (res >= 0) {
                        ASSERT_NE(h, nullptr) << k;
                        ASSERT_NE(h->filSrfs, nullptr) << k;
                        EXPECT_LE(fillet_error(h), kTol) << k;
                    } else if (h) {
                        EXPECT_EQ(h->filSrfs, nullptr) << k;
                    }
                }
                as_msf_header_dbl(&h);
            }
            EXPECT_EQ(mem.live(), live) << call << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
}

} // namespace
