// Rolling-ball fillets: the driver, its strips and sections, checked against
// the exact ball of a plane pair (centre line, arcs) and against the
// surfaces themselves (contact, normals, ideal sections by dense sampling).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "fillet/rolling_ball/rolling_ball_strips.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_point_tree.h"
#include "eval/curve_eval.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "surface_fixtures.h"

#include <random>

namespace {

struct Owned {
    ks_surface *s = nullptr;
    explicit Owned(ks_surface *p) : s(p) {}
    ~Owned()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        if (o)
            ks_delete(&o);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// z = 0, normal +z; u = x + 5, v = y.
ks_surface *plane_A()
{
    const double P0[3] = {-5, 0, 0}, P1[3] = {5, 0, 0}, P2[3] = {-5, 10, 0};
    return ks_srf_pln(P0, P1, P2);
}

// x = 0, normal +x; u = y, v = z + 5.
ks_surface *plane_B()
{
    const double P0[3] = {0, 0, -5}, P1[3] = {0, 10, -5}, P2[3] = {0, 0, 5};
    return ks_srf_pln(P0, P1, P2);
}

double dist_to_line_xz1(const double *P)
{
    return std::hypot(P[0] - 1.0, P[2] - 1.0);
}

TEST(RollingBallFillet, PlanePairGivesOneExactQuarterFillet)
{
    // Either order: the centre chain is traced one way, the sections must
    // turn from the first surface to the second whichever way it runs.
    for (int swap = 0; swap < 2; ++swap) {
        KsCountingMemory mem;
        {
            Owned A(plane_A()), B(plane_B());
            int st = -99;
            as_fillets_list *l = swap ? as_rbf_srf_srf(B.s, A.s, 1.0, 1e-3, 0.01, 1e-3, &st)
                                      : as_rbf_srf_srf(A.s, B.s, 1.0, 1e-3, 0.01, 1e-3, &st);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(st, 0);
            ASSERT_EQ(l->count, 1);
            const as_fillet *f = l->first->fillet;
            EXPECT_EQ(f->key, 1);
            ks_surface *srf = f->srf;
            ASSERT_NE(srf, nullptr);
            const double u0 = *srf->node0->u, u1 = *srf->noden->u;
            // Coordinates that vanish on the first and on the second surface.
            const int onA = swap ? 0 : 2, onB = swap ? 2 : 0;
            double worst = 0.0, edgeA = 0.0, edgeB = 0.0;
            for (int i = 0; i < 50; ++i)
                for (int j = 0; j < 50; ++j) {
                    const double u = u0 + (u1 - u0) * i / 49.0, v = j / 49.0;
                    double P[3];
                    ASSERT_GE(ks_eval_srf_0(u, v, srf, P), 0);
                    worst = std::fmax(worst, std::fabs(dist_to_line_xz1(P) - 1.0));
                    if (j == 0)
                        edgeA = std::fmax(edgeA, std::fabs(P[onA]));
                    if (j == 49)
                        edgeB = std::fmax(edgeB, std::fabs(P[onB]));
                }
            EXPECT_LT(worst, 1e-3) << swap;
            EXPECT_LT(edgeA, 1e-3) << swap;
            EXPECT_LT(edgeB, 1e-3) << swap;
            // Contact curves in the parameter planes: u = 6 on A, v = 6 on B.
            ASSERT_NE(f->pcrvA, nullptr);
            ASSERT_NE(f->pcrvB, nullptr);
            const ks_spline *onPlaneA = swap ? f->pcrvB : f->pcrvA;
            const ks_spline *onPlaneB = swap ? f->pcrvA : f->pcrvB;
            for (int k = 0; k <= 20; ++k) {
                double P[2];
                ks_ob *a = reinterpret_cast<ks_ob *>(const_cast<ks_spline *>(onPlaneA));
                const double a0 = *onPlaneA->node0->t, a1 = *onPlaneA->noden->t;
                ASSERT_GE(ks_eval_bs_0(a0 + (a1 - a0) * k / 20.0, a, P), 0);
                EXPECT_NEAR(P[0], 6.0, 1e-3) << swap;
                ks_ob *b = reinterpret_cast<ks_ob *>(const_cast<ks_spline *>(onPlaneB));
                const double b0 = *onPlaneB->node0->t, b1 = *onPlaneB->noden->t;
                ASSERT_GE(ks_eval_bs_0(b0 + (b1 - b0) * k / 20.0, b, P), 0);
                EXPECT_NEAR(P[1], 6.0, 1e-3) << swap;
            }
            as_db_fillets_list(&l, 0);
            EXPECT_EQ(l, nullptr);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(RollingBallFillet, BiasShapesTheSectionsOnlyInModeOne)
{
    KsCountingMemory mem;
    Owned A(plane_A()), B(plane_B());
    double huge = 1e6;
    struct Case {
        int mode;
        double *bias;
        double mid; // distance of the section's middle from the centre line
    } cases[] = {
        {0, nullptr, 1.0},
        {2, &huge, 1.0},            // other modes keep the circle
        {1, nullptr, 1.0},          // no value to read
        {1, &huge, std::sqrt(0.5)}, // pulled flat onto the chord
    };
    for (const Case &c : cases) {
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf_bias(A.s, B.s, 1.0, c.mode, c.bias, 1e-3, 0.01, 1e-3, &st);
        ASSERT_NE(l, nullptr) << c.mode;
        EXPECT_EQ(st, 0);
        ks_surface *f = l->first->fillet->srf;
        const double u0 = *f->node0->u, u1 = *f->noden->u;
        for (int i = 0; i <= 10; ++i) {
            double P[3];
            ks_eval_srf_0(u0 + (u1 - u0) * i / 10.0, 0.5, f, P);
            EXPECT_NEAR(dist_to_line_xz1(P), c.mid, 1e-3) << c.mode;
            EXPECT_NEAR(P[0], P[2], 1e-6) << c.mode;
        }
        as_db_fillets_list(&l, 0);
    }
}

// At tolerance 1e-5 the quarter arcs of radius 1 between the planes z = 0
// and x = 0 are more than one cubic holds (2.7e-4 off): where the sections
// are circular (mode 0, other modes, mode 1 without a value) the fillet
// lies on the exact cylinder of radius 1 about the line x = z = 1 across
// its whole width, sampled densely; the biased sections of mode 1 stay one
// cubic, pulled flat onto the chord at their middle.
TEST(RollingBallFillet, CircularSectionsHoldAFineToleranceInEveryMode)
{
    KsCountingMemory mem;
    Owned A(plane_A()), B(plane_B());
    double huge = 1e6;
    constexpr double kTol = 1e-5;
    struct Case {
        int mode;
        double *bias;
        bool circular;
    } cases[] = {{0, nullptr, true}, {2, &huge, true}, {1, nullptr, true}, {1, &huge, false}};
    for (const Case &c : cases) {
        int st = -9;
        as_fillets_list *l =
            as_rbf_srf_srf_bias(A.s, B.s, 1.0, c.mode, c.bias, kTol, 0.01, kTol, &st);
        ASSERT_NE(l, nullptr) << c.mode;
        EXPECT_EQ(st, 0) << c.mode;
        ks_surface *f = l->first->fillet->srf;
        const double u0 = *f->node0->u, u1 = *f->noden->u;
        double worst = 0.0, mid = 0.0;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 40; ++j) {
                double P[3];
                ASSERT_GE(ks_eval_srf_0(u0 + (u1 - u0) * i / 20.0, j / 40.0, f, P), 0);
                if (c.circular)
                    worst = std::fmax(worst, std::fabs(dist_to_line_xz1(P) - 1.0));
                if (j == 20)
                    mid = std::fmax(mid, std::fabs(dist_to_line_xz1(P) -
                                                   (c.circular ? 1.0 : std::sqrt(0.5))));
                // The middle on the plane of symmetry, the edges on the
                // planes.
                if (j == 20) {
                    EXPECT_NEAR(P[0], P[2], kTol) << c.mode;
                }
                if (j == 0 || j == 40) {
                    EXPECT_LE(std::fabs(P[j == 0 ? 2 : 0]), kTol) << c.mode;
                }
            }
        EXPECT_LE(worst, kTol) << c.mode;
        EXPECT_LE(mid, kTol) << c.mode;
        as_db_fillets_list(&l, 0);
    }
}

// z = 5, normal +z: its offset never meets A's.
ks_surface *plane_above()
{
    const double P0[3] = {-5, 0, 5}, P1[3] = {5, 0, 5}, P2[3] = {-5, 10, 5};
    return ks_srf_pln(P0, P1, P2);
}

TEST(RollingBallFillet, RefusesMissingSurfacesAndRadiiBelowMachineRoot)
{
    KsCountingMemory mem;
    Owned A(plane_A()), B(plane_B());
    const double nan = std::nan("");
    struct Case {
        ks_surface *a, *b;
        double radius;
    } cases[] = {
        {nullptr, B.s, 1.0}, {A.s, nullptr, 1.0}, {A.s, B.s, -1.0},
        {A.s, B.s, 0.5 * KS_tol_machsqrt}, {A.s, B.s, 0.0}, {A.s, B.s, nan},
    };
    for (const Case &c : cases) {
        int st = 99;
        as_fillets_list *l = as_rbf_srf_srf(c.a, c.b, c.radius, 1e-3, 0.01, 1e-3, &st);
        EXPECT_EQ(l, nullptr) << c.radius;
        EXPECT_EQ(st, -1) << c.radius;
        as_db_fillets_list(&l, 0);
    }
    // Tolerances that are not finite.
    const double inf = HUGE_VAL;
    const double tols[][3] = {{nan, 0.01, 1e-3}, {1e-3, inf, 1e-3}, {1e-3, 0.01, nan}};
    for (const auto &t : tols) {
        int st = 99;
        EXPECT_EQ(as_rbf_srf_srf(A.s, B.s, 1.0, t[0], t[1], t[2], &st), nullptr);
        EXPECT_EQ(st, -1);
    }
    // Exactly the machine root proceeds.
    int st = 99;
    as_fillets_list *l = as_rbf_srf_srf(A.s, B.s, KS_tol_machsqrt, 1e-3, 0.01, 1e-3, &st);
    EXPECT_GE(st, 0);
    as_db_fillets_list(&l, 0);
}

TEST(RollingBallFillet, OffsetsThatDoNotMeetGiveNothingWithSuccess)
{
    KsCountingMemory mem;
    {
        Owned A(plane_A()), C(plane_above());
        int st = 99;
        EXPECT_EQ(as_rbf_srf_srf(A.s, C.s, 1.0, 1e-3, 0.01, 1e-3, &st), nullptr);
        EXPECT_EQ(st, 0);
        as_pfi_h *h = as_pfi_bld_h(A.s, C.s, 1e-3, 1e-3, 0.01, 1.0, 1.0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(as_pfi_initial(h), 0);
        EXPECT_EQ(h->nsrf, 0);
        EXPECT_NE(h->offA, nullptr);
        EXPECT_NE(h->offB, nullptr);
        as_pfi_db_h(&h);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// A bent like a hinge along y = 5: flat for y <= 5, rising (or falling)
// at the bend angle beyond, a crease at the knot line of a bilinear
// surface.
ks_surface *bent_A(double degrees)
{
    const double t = std::tan(degrees * 3.14159265358979323846 / 180.0);
    const std::vector<double> pts = {-5, 0, 0, 5, 0, 0, -5, 5, 0, 5, 5, 0, -5, 10, 5 * t, 5, 10, 5 * t};
    return srftest::make_surface(3, 1, 1, {0, 10}, {0, 5, 10}, pts);
}

TEST(RollingBallFillet, CreasesSharperThanTheClampedLimitCutTheChain)
{
    KsCountingMemory mem;
    struct Case {
        double bend; // degrees
        double ang;  // angle tolerance, radians
        int fillets;
    } cases[] = {
        {0.3, 0.01, 1},   // below the limit 0.57 degrees
        {0.8, 0.01, 2},   // above it
        {0.8, 0.1, 1},    // 5.7 degrees clamped to 1
        {3.0, 0.1, 2},
        {0.3, 1e-4, 2},   // raised to 0.001 rad, clamped up to 0.1 degrees
        {10.0, 0.01, 2},
        {-10.0, 0.01, 2}, // a convex bend: the offsets part at the crease
    };
    for (const Case &c : cases) {
        Owned A(bent_A(c.bend)), B(plane_B());
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(A.s, B.s, 1.0, 1e-3, c.ang, 1e-3, &st);
        EXPECT_EQ(st, 0) << c.bend << " " << c.ang;
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->count, c.fillets) << c.bend << " " << c.ang;
        if (l->count == 2) {
            EXPECT_NE(l->first->fillet->key, l->first->next->fillet->key);
        }
        as_db_fillets_list(&l, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ sections

struct SectionStrip : ::testing::Test {
    KsCountingMemory mem;
    as_pfi_h *h = nullptr;
    as_pfi_srf *st = nullptr;
    void SetUp() override
    {
        h = as_pfi_bld_h(nullptr, nullptr, 1e-3, 1e-3, 0.01, 1.0, 1.0);
        ASSERT_NE(h, nullptr);
        st = as_pfi_bld_srf(h, 0, 0, nullptr, 7);
        ASSERT_NE(st, nullptr);
    }
    void TearDown() override
    {
        as_pfi_db_h(&h);
        EXPECT_EQ(mem.live(), 0u);
    }
    as_pfi_xse *add(double s, as_pfi_xse *prev = nullptr)
    {
        const double c[3] = {s, 0, 0};
        return as_pfi_bld_xse(st, prev, s, nullptr, nullptr, nullptr, nullptr, c, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0);
    }
    std::vector<double> order() const
    {
        std::vector<double> v;
        const as_pfi_xse *x = st->xse0;
        for (int i = 0; x && i < st->nxse; ++i, x = x->next) {
            v.push_back(x->s);
            EXPECT_EQ(x->next->prev, x);
        }
        if (st->xse0) {
            EXPECT_EQ(st->xse0->prev->s, st->smax);
        }
        return v;
    }
};

TEST_F(SectionStrip, SectionsKeepTheRingInRisingOrder)
{
    EXPECT_EQ(h->nsrf, 1);
    EXPECT_EQ(h->srf0, st);
    as_pfi_xse *a = add(1.0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(st->smin, 1.0);
    EXPECT_EQ(st->smax, 1.0);
    add(0.5);           // below smin: the new first section
    EXPECT_EQ(st->smin, 0.5);
    add(2.0);           // above smax: appended
    add(1.5, a);        // inside, after its predecessor
    add(2.0);           // at the last s without a predecessor: at the end
    EXPECT_EQ(order(), (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.0}));
    EXPECT_EQ(st->nxse, 5);
    EXPECT_EQ(st->smin, 0.5);
    EXPECT_EQ(st->smax, 2.0);
    as_pfi_xse *first = st->xse0;
    as_pfi_db_xse(st, &first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(order(), (std::vector<double>{1.0, 1.5, 2.0, 2.0}));
    EXPECT_EQ(st->smin, 1.0);
}

TEST_F(SectionStrip, FreeingTheOnlySectionEmptiesTheStrip)
{
    as_pfi_xse *a = add(3.0);
    as_pfi_db_xse(st, &a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(st->nxse, 0);
    EXPECT_EQ(st->xse0, nullptr);
    as_pfi_xse *none = nullptr;
    as_pfi_db_xse(st, &none); // nothing to do
    as_pfi_srf *second = as_pfi_bld_srf(h, 0, 1, nullptr, 8);
    EXPECT_EQ(h->nsrf, 2);
    EXPECT_EQ(h->srf0->next, second);
    as_pfi_db_srf(h, &st);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(h->srf0, second);
    EXPECT_EQ(h->nsrf, 1);
}

TEST_F(SectionStrip, PlacingASectionFindsExistingOnesAndRefusesOutside)
{
    as_pfi_xse *cur = reinterpret_cast<as_pfi_xse *>(&cur);
    // One section: no pair to place in.
    as_pfi_xse *a = add(1.0);
    EXPECT_EQ(as_pfi_eval_xse(h, st, 1.0, &cur), -1);
    EXPECT_EQ(cur, a);
    add(2.0);
    add(3.0);
    struct Case {
        double s;
        int answer;
        double at; // s of the cursor's section, or -1 for none
    } cases[] = {
        {1.0, 0, 1.0}, {2.0 + 0.5 * KS_tol_knot, 0, 2.0}, {3.0 - 0.5 * KS_tol_knot, 0, 3.0},
        {1.0 - 0.5 * KS_tol_knot, 0, 1.0}, {1.0 - 3.0 * KS_tol_knot, -1, -1},
        {3.0 + 3.0 * KS_tol_knot, -1, -1}, {-5.0, -1, -1}, {std::nan(""), -1, -1},
        // Inside a pair, but this header has no offsets to solve on.
        {2.5, -1, -1},
    };
    for (const Case &c : cases) {
        cur = a;
        EXPECT_EQ(as_pfi_eval_xse(h, st, c.s, &cur), c.answer) << c.s;
        if (c.at < 0.0) {
            EXPECT_EQ(cur, nullptr) << c.s;
        } else {
            ASSERT_NE(cur, nullptr) << c.s;
            EXPECT_EQ(cur->s, c.at) << c.s;
        }
        EXPECT_EQ(st->nxse, 3) << c.s;
    }
}

// ------------------------------------------------------------ strips

// The header of planes A and B, radius 1, after the initial strips.
struct PlaneStrips : ::testing::Test {
    KsCountingMemory mem;
    ks_surface *A = nullptr, *B = nullptr;
    as_pfi_h *h = nullptr;
    void SetUp() override
    {
        A = plane_A();
        B = plane_B();
        h = as_pfi_bld_h(A, B, 1e-3, 1e-3, 0.01, 1.0, 1.0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(as_pfi_initial(h), 0);
        ASSERT_EQ(h->nsrf, 1);
        ASSERT_GE(h->srf0->nxse, 2);
    }
    void TearDown() override
    {
        as_pfi_db_h(&h);
        ks_ob *a = reinterpret_cast<ks_ob *>(A), *b = reinterpret_cast<ks_ob *>(B);
        ks_delete(&a);
        ks_delete(&b);
        EXPECT_EQ(mem.live(), 0u);
    }
};

// Every section of the strip is the exact ball section of the plane pair.
void expect_exact_sections(const as_pfi_srf *st)
{
    const as_pfi_xse *x = st->xse0;
    double prev = -1.0;
    for (int i = 0; i < st->nxse; ++i, x = x->next) {
        EXPECT_GT(x->s, prev);
        prev = x->s;
        EXPECT_NEAR(x->cen[0], 1.0, 1e-6);
        EXPECT_NEAR(x->cen[2], 1.0, 1e-6);
        EXPECT_NEAR(x->PA[2], 0.0, 1e-9);
        EXPECT_NEAR(x->PA[0], 1.0, 1e-6);
        EXPECT_NEAR(x->PB[0], 0.0, 1e-9);
        EXPECT_NEAR(x->PB[2], 1.0, 1e-6);
        EXPECT_NEAR(x->PA[1], x->cen[1], 1e-6);
        EXPECT_NEAR(x->PB[1], x->cen[1], 1e-6);
        // The centre runs along NB x NA = -y, the contact curves with it.
        EXPECT_NEAR(x->tan[1], -1.0, 1e-9);
        EXPECT_NEAR(x->TA[1], -1.0, 1e-9);
        EXPECT_NEAR(x->TB[1], -1.0, 1e-9);
        EXPECT_NEAR(x->uvA[0], 6.0, 1e-6);
        EXPECT_NEAR(x->uvB[1], 6.0, 1e-6);
        EXPECT_EQ(x->flag, 0);
    }
    // Chord length along the centre line.
    EXPECT_NEAR(st->smax - st->smin, std::fabs(st->xse0->cen[1] - st->xse0->prev->cen[1]), 1e-6);
}

TEST_F(PlaneStrips, InitialStripFollowsTheBallCentreLine)
{
    const as_pfi_srf *st = h->srf0;
    EXPECT_EQ(st->key, 1);
    EXPECT_EQ(st->closed, 0);
    EXPECT_EQ(st->smin, 0.0);
    expect_exact_sections(st);
}

TEST_F(PlaneStrips, DensificationModesAddTheirCounts)
{
    as_pfi_srf *st = h->srf0;
    int zero = 0, one = 1, ten = 10;
    EXPECT_EQ(as_pfi_srf_densify(h, st, 1, &one), 0);
    EXPECT_EQ(as_pfi_srf_densify(h, st, 1, &zero), 0);
    EXPECT_EQ(as_pfi_srf_densify(h, st, 5, &zero), 0);
    EXPECT_EQ(as_pfi_srf_densify(h, st, 9, &ten), 0);
    EXPECT_EQ(as_pfi_srf_densify(nullptr, st, 2, &ten), 0);
    EXPECT_EQ(as_pfi_srf_densify(h, nullptr, 2, &ten), 0);
    const int n = st->nxse;
    EXPECT_EQ(as_pfi_srf_densify(h, st, 2, &ten), 9 * (n - 1));
    EXPECT_EQ(st->nxse, n + 9 * (n - 1));
    expect_exact_sections(st);
    // Straight chords: bisection finds nothing to add.
    int depth = 200;
    EXPECT_EQ(as_pfi_srf_densify(h, st, 4, &depth), 0);
    // Modes 3 and 5 cut each interval in proportion to its length.
    auto lengths = [&]() {
        std::vector<double> L;
        const as_pfi_xse *x = st->xse0;
        for (int i = 0; i + 1 < st->nxse; ++i, x = x->next)
            L.push_back(x->next->s - x->s);
        return L;
    };
    {
        const std::vector<double> L = lengths();
        const double len = st->smax - st->smin;
        int want = 0;
        for (double l : L) {
            int d = static_cast<int>(40 * l / len);
            d = d < 2 ? 2 : d;
            want += d - 1;
        }
        int c3[2] = {40, 2};
        EXPECT_EQ(as_pfi_srf_densify(h, st, 3, c3), want);
    }
    {
        const std::vector<double> L = lengths();
        const double len = st->smax - st->smin;
        int want = 0;
        for (double l : L) {
            const int d = static_cast<int>(l / (len / 7) + 1);
            want += d > 1 ? d - 1 : 0;
        }
        int c5 = 7;
        EXPECT_EQ(as_pfi_srf_densify(h, st, 5, &c5), want);
    }
    expect_exact_sections(st);
    // Mode 1 with three parts over the strip: two more (unless they hit
    // existing sections).
    const int before = st->nxse;
    int three = 3;
    const int got = as_pfi_srf_densify(h, st, 1, &three);
    EXPECT_LE(got, 2);
    EXPECT_EQ(st->nxse, before + got);
    expect_exact_sections(st);
}

// ------------------------------------------------------------ randomised

struct Side {
    ks_surface *srf;
    // Signed distance of P from the surface along its ball-side normal, and
    // that normal at the foot.
    double (*dist)(const double *P, const void *data, double *N);
    const void *data;
};

struct TiltedPlane {
    double n[3]; // unit normal; the plane passes through the origin
};

double plane_dist(const double *P, const void *data, double *N)
{
    const TiltedPlane *t = static_cast<const TiltedPlane *>(data);
    for (int i = 0; i < 3; ++i)
        N[i] = t->n[i];
    return P[0] * t->n[0] + P[1] * t->n[1] + P[2] * t->n[2];
}

struct Cylinder {
    double c[3]; // a point of the axis, which runs along y
    double R;
};

double cyl_dist(const double *P, const void *data, double *N)
{
    const Cylinder *c = static_cast<const Cylinder *>(data);
    const double dx = P[0] - c->c[0], dz = P[2] - c->c[2];
    const double l = std::hypot(dx, dz);
    N[0] = dx / l;
    N[1] = 0.0;
    N[2] = dz / l;
    return l - c->R;
}

double plane_A_dist(const double *P, const void *, double *N)
{
    N[0] = 0.0;
    N[1] = 0.0;
    N[2] = 1.0;
    return P[2];
}

// At sections along every fillet: the edges lie on the surfaces, the
// normals agree with theirs, and the ideal ball section through the contact
// on A lies on the fillet.
void expect_rolls_on(const as_fillets_list *l, const Side &a, const Side &b, double r, double tol,
                     double ang, const char *what)
{
    ASSERT_NE(l, nullptr) << what;
    const as_fillets_cell *c = l->first;
    int ideal = 0, near = 0;
    for (int k = 0; c && k < l->count; ++k, c = c->next) {
        ks_surface *f = c->fillet->srf;
        ASSERT_NE(f, nullptr) << what;
        const double u0 = *f->node0->u, u1 = *f->noden->u;
        for (int i = 1; i < 24; ++i) {
            const double u = u0 + (u1 - u0) * i / 24.0;
            const Side *sides[2] = {&a, &b};
            double PA[3] = {0, 0, 0}, NA[3] = {0, 0, 0}, PB[3] = {0, 0, 0};
            for (int sd = 0; sd < 2; ++sd) {
                double P[3], Su[3], Sv[3], N[3], Ns[3];
                ASSERT_GE(ks_eval_srf_1(u, sd == 0 ? 0.0 : 1.0, f, P, Su, Sv), 0);
                N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
                N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
                N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
                const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
                const double d = sides[sd]->dist(P, sides[sd]->data, Ns);
                EXPECT_LT(std::fabs(d), tol) << what << " side " << sd << " u " << u;
                const double cs = (N[0] * Ns[0] + N[1] * Ns[1] + N[2] * Ns[2]) / nl;
                EXPECT_LT(1.0 - cs * cs, ang * ang) << what << " side " << sd << " u " << u;
                if (sd == 0) {
                    for (int q = 0; q < 3; ++q) {
                        PA[q] = P[q];
                        NA[q] = Ns[q];
                    }
                } else {
                    for (int q = 0; q < 3; ++q)
                        PB[q] = P[q];
                }
            }
            // The exact ball touching A at PA, and its arc to the foot on B.
            double C[3], a0[3], b0[3], Nb[3];
            for (int q = 0; q < 3; ++q)
                C[q] = PA[q] + r * NA[q];
            double foot[3];
            const double db = b.dist(C, b.data, Nb);
            for (int q = 0; q < 3; ++q) {
                foot[q] = C[q] - db * Nb[q];
                a0[q] = PA[q] - C[q];
                b0[q] = foot[q] - C[q];
            }
            EXPECT_NEAR(db, r, 10 * tol) << what;
            // The fillet's far edge ends at the same ball's foot on b.
            EXPECT_LT(std::hypot(PB[0] - foot[0], std::hypot(PB[1] - foot[1], PB[2] - foot[2])),
                      10 * tol) << what;
            const double th = std::acos(std::fmax(-1.0, std::fmin(1.0, (a0[0] * b0[0] + a0[1] * b0[1] + a0[2] * b0[2]) / (r * r))));
            // Unit vector in the section plane perpendicular to a0, towards b0.
            double w[3];
            const double ab = (a0[0] * b0[0] + a0[1] * b0[1] + a0[2] * b0[2]) / (r * r);
            for (int q = 0; q < 3; ++q)
                w[q] = b0[q] - ab * a0[q];
            const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (int j = 1; j <= 5; ++j) {
                const double phi = th * j / 5.0;
                double I[3];
                for (int q = 0; q < 3; ++q)
                    I[q] = C[q] + std::cos(phi) * a0[q] + std::sin(phi) * r * w[q] / wl;
                double uv[2] = {u, 0.2 * j}, dist = 0.0;
                ++ideal;
                if (as_clsp_srf(f, I, 1, uv, 0, &dist) == 1) {
                    double F[3];
                    ks_eval_srf_0(uv[0], uv[1], f, F);
                    if (std::hypot(F[0] - I[0], std::hypot(F[1] - I[1], F[2] - I[2])) <= tol)
                        ++near;
                }
            }
        }
    }
    EXPECT_GT(ideal, 0) << what;
    EXPECT_GE(near, 0.9 * ideal) << what;
}

// Upright cylinder of radius 0.5 about x = y = 1 from z = 0 to 4, its
// normal turned outward.
ks_surface *upright_cylinder()
{
    const double P0[3] = {1.0, 1.0, 0.0}, P1[3] = {1.0, 1.0, 4.0};
    int err = 0;
    ks_surface *c = ks_srf_cyl(P0, P1, 0.5, &err);
    if (!c)
        return nullptr;
    double P[3], Su[3], Sv[3];
    ks_eval_srf_1(0.5 * (*c->node0->u + *c->noden->u), 0.5 * (*c->node0->v + *c->noden->v), c, P,
                  Su, Sv);
    const double N[2] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2]};
    if (N[0] * (P[0] - 1.0) + N[1] * (P[1] - 1.0) < 0.0)
        ks_srf_rev_dir_u(c);
    return c;
}

double upright_dist(const double *P, const void *, double *N)
{
    const double dx = P[0] - 1.0, dy = P[1] - 1.0, l = std::hypot(dx, dy);
    N[0] = dx / l;
    N[1] = dy / l;
    N[2] = 0.0;
    return l - 0.5;
}

double plane_z2_dist(const double *P, const void *, double *N)
{
    N[0] = 0.0;
    N[1] = 0.0;
    N[2] = 1.0;
    return P[2] - 2.0;
}

TEST(RollingBallFillet, RingAroundAnUprightCylinderOnAPlane)
{
    KsCountingMemory mem;
    {
        const double P0[3] = {-1, -1, 2}, P1[3] = {3, -1, 2}, P2[3] = {-1, 3, 2};
        Owned pl(ks_srf_pln(P0, P1, P2)), cy(upright_cylinder());
        ASSERT_NE(cy.s, nullptr);
        const Side sa{pl.s, plane_z2_dist, nullptr}, sb{cy.s, upright_dist, nullptr};
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(pl.s, cy.s, 0.2, 1e-4, 0.01, 1e-4, &st);
        EXPECT_EQ(st, 0);
        ASSERT_NE(l, nullptr);
        expect_rolls_on(l, sa, sb, 0.2, 1e-4, 0.01, "upright cylinder");
        // One closed centre chain.
        as_pfi_h *h = as_pfi_bld_h(pl.s, cy.s, 1e-4, 1e-4, 0.01, 0.2, 0.2);
        ASSERT_EQ(as_pfi_initial(h), 0);
        ASSERT_EQ(h->nsrf, 1);
        EXPECT_EQ(h->srf0->closed, 1);
        EXPECT_EQ(h->srf0->key, 1);
        as_pfi_db_h(&h);
        // The contact curves go all the way round.
        double turned = 0.0;
        for (const as_fillets_cell *c = l->first; c; c = c->next) {
            ks_spline *crv = c->fillet->crvB;
            const double t0 = *crv->node0->t, t1 = *crv->noden->t;
            double prev = 0.0;
            for (int i = 0; i <= 200; ++i) {
                double P[3];
                ks_eval_bs_0(t0 + (t1 - t0) * i / 200.0, reinterpret_cast<ks_ob *>(crv), P);
                const double a = std::atan2(P[1] - 1.0, P[0] - 1.0);
                if (i > 0) {
                    double d = a - prev;
                    d -= 2 * 3.14159265358979323846 * std::round(d / (2 * 3.14159265358979323846));
                    turned += d;
                }
                prev = a;
            }
        }
        EXPECT_NEAR(std::fabs(turned), 2 * 3.14159265358979323846, 1e-3);
        as_db_fillets_list(&l, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(RollingBallFillet, RollsOnTiltedPlanesAndACylinder)
{
    KsCountingMemory mem;
    Owned A(plane_A());
    const Side sa{A.s, plane_A_dist, nullptr};
    std::mt19937 rng(99);
    // One cubic across the fillet errs from the circle by about 2.7e-4 r at
    // a quarter turn and 5.8e-3 r at 150 degrees: radii whose sections the
    // cubic can hold within the tolerance at every opening.
    std::uniform_real_distribution<double> tilt(30.0, 150.0), rad(0.05, 0.15);
    const double tol = 1e-3, ang = 0.01;
    for (int k = 0; k < 5; ++k) {
        const double al = tilt(rng) * 3.14159265358979323846 / 180.0, r = rad(rng);
        // Through the y axis, along (-cos al, 0, sin al); normal (sin al, 0, cos al).
        const double d[3] = {-std::cos(al), 0.0, std::sin(al)};
        const double P0[3] = {-d[0], 0.0, -d[2]}, P1[3] = {-d[0], 10.0, -d[2]};
        const double P2[3] = {9 * d[0], 0.0, 9 * d[2]};
        Owned B(ks_srf_pln(P0, P1, P2));
        TiltedPlane tp{{std::sin(al), 0.0, std::cos(al)}};
        const Side sb{B.s, plane_dist, &tp};
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(A.s, B.s, r, tol, ang, tol, &st);
        EXPECT_EQ(st, 0) << al;
        expect_rolls_on(l, sa, sb, r, tol, ang, "tilted plane");
        as_db_fillets_list(&l, 0);
    }
    {
        // Axis along y at height 0.5, radius 1, through A: the ball of
        // radius 0.5 turns a quarter on either side, one fillet each.
        const double P0[3] = {0.0, 0.0, 0.5}, P1[3] = {0.0, 10.0, 0.5};
        int err = 0;
        Owned C(ks_srf_cyl(P0, P1, 1.0, &err));
        ASSERT_NE(C.s, nullptr);
        double P[3], N[3], Su[3], Sv[3];
        ks_eval_srf_1(0.3 * (*C.s->noden->u), 0.5 * (*C.s->noden->v), C.s, P, Su, Sv);
        N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        if (N[0] * (P[0] - P0[0]) + N[2] * (P[2] - P0[2]) < 0.0)
            ks_srf_rev_dir_u(C.s);
        Cylinder cy{{0.0, 0.0, 0.5}, 1.0};
        const Side sc{C.s, cyl_dist, &cy};
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(A.s, C.s, 0.5, tol, ang, tol, &st);
        EXPECT_EQ(st, 0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->count, 2);
        expect_rolls_on(l, sa, sc, 0.5, tol, ang, "cylinder");
        as_db_fillets_list(&l, 0);
    }
}

// Radii up to 1.5 at openings up to 150 degrees: one cubic across cannot
// always hold the ball's section within the tolerance, and a strip whose
// surface fails its checks even after the refit must be counted in the
// status, never handed back as a fillet.  Whatever is handed back rolls on
// both planes within the tolerance.
TEST(RollingBallFillet, WideRadiiRollWithinToleranceOrAreCounted)
{
    KsCountingMemory mem;
    Owned A(plane_A());
    const Side sa{A.s, plane_A_dist, nullptr};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> tilt(30.0, 150.0), rad(0.2, 1.5);
    const double tol = 1e-3, ang = 0.01;
    int made = 0, counted = 0;
    for (int k = 0; k < 6; ++k) {
        const double al = tilt(rng) * 3.14159265358979323846 / 180.0, r = rad(rng);
        const double d[3] = {-std::cos(al), 0.0, std::sin(al)};
        const double P0[3] = {-d[0], 0.0, -d[2]}, P1[3] = {-d[0], 10.0, -d[2]};
        const double P2[3] = {9 * d[0], 0.0, 9 * d[2]};
        Owned B(ks_srf_pln(P0, P1, P2));
        TiltedPlane tp{{std::sin(al), 0.0, std::cos(al)}};
        const Side sb{B.s, plane_dist, &tp};
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(A.s, B.s, r, tol, ang, tol, &st);
        ASSERT_GE(st, 0) << al << " " << r;
        counted += st;
        if (l) {
            made += l->count;
            expect_rolls_on(l, sa, sb, r, tol, ang, "wide radius");
        } else {
            EXPECT_GT(st, 0) << "no fillet and nothing counted: " << al << " " << r;
        }
        as_db_fillets_list(&l, 0);
    }
    EXPECT_GT(made + counted, 0);
}

} // namespace

namespace {

// Refuses allocation k of one run of make over planes A and B for k = 0,
// step, 2 step ... until a run meets no refusal: a refused run must report
// failure (check) and leave nothing allocated beyond the two planes.
template <class Run> void refuse_in_turn(long step, Run run)
{
    for (long k = 0;; k += step) {
        KsCountingMemory mem;
        ks_surface *A = plane_A(), *B = plane_B();
        mem.fail_once(k);
        const bool failed = run(A, B);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        ks_ob *a = reinterpret_cast<ks_ob *>(A), *b = reinterpret_cast<ks_ob *>(B);
        ks_delete(&a);
        ks_delete(&b);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_FALSE(failed);
            break;
        }
        EXPECT_TRUE(failed) << "allocation " << k << " refused";
    }
}

TEST(RollingBallFillet, RefusedAllocationsReportFailureAndFreeAll)
{
    refuse_in_turn(1, [](ks_surface *A, ks_surface *B) {
        as_pfi_h *h = as_pfi_bld_h(A, B, 1e-3, 1e-3, 0.01, 1.0, 1.0);
        const bool failed = !h || as_pfi_initial(h) != 0;
        as_pfi_db_h(&h);
        return failed;
    });
    // The driver makes some 1400 allocations: every third is refused.
    refuse_in_turn(3, [](ks_surface *A, ks_surface *B) {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf(A, B, 1.0, 1e-3, 0.01, 1e-3, &st);
        const bool failed = !l || st != 0;
        if (!l) {
            EXPECT_LT(st, 0);
        }
        as_db_fillets_list(&l, 0);
        return failed;
    });
    // At 1e-5 the quarter arcs are cut into pieces across: every
    // allocation of the pieces' knots, rows and surface refused in turn.
    refuse_in_turn(1, [](ks_surface *A, ks_surface *B) {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf(A, B, 1.0, 1e-5, 0.01, 1e-5, &st);
        const bool failed = !l || st != 0;
        if (!l) {
            EXPECT_LT(st, 0);
        }
        as_db_fillets_list(&l, 0);
        return failed;
    });
}

} // namespace
