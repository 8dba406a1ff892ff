// Constant-distance fillets between two surfaces, checked against the
// rolling ball's exact geometry: the ball's centre line or circle, its
// distance to every fillet point, the contact rails on the surfaces and the
// tangency of the fillet to both.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "eval/knot_vectors.h"
#include "fillet/constant_distance/fillet_merge.h"
#include "fillet/constant_distance/fillet_pieces.h"
#include "fillet/constant_distance/fillet_rails.h"
#include "fillet/constant_distance/fillet_turn_back.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "fillet/constant_distance/surface_fillet_feasibility.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface_construction/offset_surface.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "surface_construction/quadric_constructors.h"
#include "fillet/rolling_ball/offset_segments.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_fillet_bench_set.h"

namespace vec {
inline double dist(const double *a, const double *b, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
inline double dot(const double *a, const double *b, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}
inline double len(const double *a, int n) { return std::sqrt(dot(a, a, n)); }
inline void copy(const double *a, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i];
}
inline void cross(const double *a, const double *b, double *o)
{
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace vec

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// z = 0 (normal +z) over x in [-5, 5], y in [0, 10]; u = x + 5, v = y.
SurfacePtr planeA()
{
    const double P0[3] = {-5, 0, 0}, P1[3] = {5, 0, 0}, P2[3] = {-5, 10, 0};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}
// x = 0 (normal +x) over y in [0, 10], z in [-5, 5]; u = y, v = z + 5.
SurfacePtr planeB()
{
    const double P0[3] = {0, 0, -5}, P1[3] = {0, 10, -5}, P2[3] = {0, 0, 5};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}
// The half-plane through the y axis along (cos t, 0, sin t), s in [0, 5],
// y in [0, 10], normal (sin t, 0, -cos t): towards the x > 0 half of A,
// so the two bound a wedge of opening t.
SurfacePtr wedge_side(double t)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 10, 0},
                 P2[3] = {5 * std::cos(t), 0, 5 * std::sin(t)};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}

struct ListDeleter {
    void operator()(ks_srfs_list *l) const { ks_db_srfl(&l); }
};
using ListPtr = std::unique_ptr<ks_srfs_list, ListDeleter>;

std::vector<ks_surface *> surfaces(ks_srfs_list *l)
{
    std::vector<ks_surface *> out;
    for (ks_srfs *c = l ? l->srfs0 : nullptr; c; c = c->next)
        out.push_back(c->srf);
    return out;
}

struct Domain {
    double u0, v0, u1, v1;
};
Domain domain(ks_surface *s)
{
    double d[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_domain(ob(s), d), 0);
    return {d[0], d[1], d[2], d[3]};
}

std::array<double, 3> point(ks_surface *s, double u, double v)
{
    std::array<double, 3> P{};
    EXPECT_GE(ks_eval2_0(u, v, ob(s), P.data()), 0);
    return P;
}

// Distinct knots of the u direction with their multiplicities.
std::vector<std::pair<double, int>> u_knots(ks_surface *s)
{
    std::vector<std::pair<double, int>> out;
    ks_snode *n = s->node0;
    while (n->uprev)
        n = n->uprev;
    const double *last = nullptr;
    for (; n; n = n->unext) {
        if (!n->u)
            continue;
        if (n->u == last || (!out.empty() && *n->u == out.back().first)) {
            ++out.back().second;
        } else {
            out.push_back({*n->u, 1});
        }
        last = n->u;
    }
    return out;
}

double *net(ks_surface *s, int i, int j)
{
    ks_snode *n = s->node0;
    for (; i > 0; --i)
        n = n->unext;
    for (; j > 0; --j)
        n = n->vnext;
    return n->Pw;
}
int net_columns(ks_surface *s)
{
    int k = 0;
    for (ks_snode *n = s->node0; n && n->Pw; n = n->unext)
        ++k;
    return k;
}

// Records the error hook's calls with all four values.
struct ErrorRecord {
    int routine, location, kind, severity;
};
std::vector<ErrorRecord> g_errors;
int record_error(int routine, int location, int kind, int severity, int *err)
{
    g_errors.push_back({routine, location, kind, severity});
    if (err)
        *err = 77;
    return 0;
}
struct RecordingHook {
    RecordingHook()
    {
        g_errors.clear();
        ks_error_init_func(record_error);
    }
    ~RecordingHook() { ks_error_init_func(nullptr); }
};

// A first run fills the kernel's caches that live across calls, so that
// counted memory afterwards shows only what a call keeps.
// The surfaces given also keep derived data (their analytic form) made on
// the first call.
void warm_up(ks_surface *A, ks_surface *B)
{
    for (double r2 : {1.0, 2.0}) {
        int err = 0;
        ks_srfs_list *l = ks_rbf_srf_srf(A, B, 1, r2, 0, 1e-3, 0.01, &err);
        ks_db_srfl(&l);
    }
}

} // namespace

// ------------------------------------------------------- circular fillet

TEST(SurfaceFillet, RationalFilletOfTwoPerpendicularPlanesIsTheExactQuarterCylinder)
{
    SurfacePtr A = planeA(), B = planeB();
    warm_up(A.get(), B.get());
    for (int reverse : {0, 1}) {
        SCOPED_TRACE(reverse);
        KsCountingMemory mem;
        {
            int err = 0;
            ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, reverse, 1e-3, 0.01, &err));
            ASSERT_EQ(err, 0);
            ASSERT_NE(l, nullptr);
            ASSERT_EQ(l->n, 1);
            ks_surface *S = l->srfs0->srf;
            EXPECT_TRUE(S->ratu && S->ratv);
            EXPECT_EQ(S->mu, 3);
            EXPECT_EQ(S->mv, 2);
            const Domain d = domain(S);
            EXPECT_EQ(d.v0, 0.0);
            EXPECT_NEAR(d.v1, ks_d_chd_srf(S, 1, 4), 1e-12);
            EXPECT_NEAR(d.u1 - d.u0, 10.0, 1e-9) << "u is the length along the rail";
            // Every point at distance 1 from the ball's centre line x = z = 1,
            // inside the quarter between the contact lines.
            for (int i = 0; i < 50; ++i)
                for (int j = 0; j < 50; ++j) {
                    const auto P = point(S, d.u0 + (d.u1 - d.u0) * i / 49.0,
                                         d.v0 + (d.v1 - d.v0) * j / 49.0);
                    EXPECT_NEAR(std::hypot(P[0] - 1, P[2] - 1), 1.0, 1e-9);
                    EXPECT_LE(P[0], 1 + 1e-12);
                    EXPECT_LE(P[2], 1 + 1e-12);
                    EXPECT_GE(P[1], -1e-9);
                    EXPECT_LE(P[1], 10 + 1e-9);
                }
            // The v-min edge on the first surface (or the second, reversed).
            for (int i = 0; i <= 20; ++i) {
                const double u = d.u0 + (d.u1 - d.u0) * i / 20.0;
                const auto P = point(S, u, d.v0), Q = point(S, u, d.v1);
                const auto &onA = reverse ? Q : P, &onB = reverse ? P : Q;
                EXPECT_NEAR(onA[0], 1, 1e-9);
                EXPECT_NEAR(onA[2], 0, 1e-9);
                EXPECT_NEAR(onB[0], 0, 1e-9);
                EXPECT_NEAR(onB[2], 1, 1e-9);
            }
            // The middle control row is the corner line, weight cos 45.
            const int cols = net_columns(S);
            EXPECT_GE(cols, 4);
            for (int i = 0; i < cols; ++i) {
                const double *Pw = net(S, i, 1);
                EXPECT_NEAR(Pw[0], 0, 1e-12);
                EXPECT_NEAR(Pw[2], 0, 1e-12);
                EXPECT_NEAR(Pw[3], M_SQRT1_2, 1e-12);
            }
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(SurfaceFillet, CubicFilletOfTwoPerpendicularPlanesApproximatesTheArc)
{
    SurfacePtr A = planeA(), B = planeB();
    int err = 0;
    ListPtr l(ks_nrf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, &err));
    ASSERT_EQ(err, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->n, 1);
    ks_surface *S = l->srfs0->srf;
    EXPECT_FALSE(S->ratu || S->ratv);
    EXPECT_EQ(S->mu, 3);
    EXPECT_EQ(S->mv, 3);
    // Inner section points a fraction 4w / (3 (w + 1)) of the way from the
    // contact lines to the corner line, w = cos 45.
    const double w = M_SQRT1_2, lam = 4 * w / (3 * (w + 1));
    EXPECT_NEAR(lam, 0.552285, 1e-6);
    for (int i = 0; i < net_columns(S); ++i) {
        const double *P1 = net(S, i, 1), *P2 = net(S, i, 2);
        EXPECT_NEAR(P1[0], 1 - lam, 1e-12);
        EXPECT_NEAR(P1[2], 0, 1e-12);
        EXPECT_NEAR(P2[0], 0, 1e-12);
        EXPECT_NEAR(P2[2], 1 - lam, 1e-12);
    }
    // The cubic's radial deviation from the true arc, densely sampled.
    const Domain d = domain(S);
    double dev = 0;
    for (int j = 0; j <= 2000; ++j) {
        const auto P = point(S, 0.5 * (d.u0 + d.u1), d.v0 + (d.v1 - d.v0) * j / 2000.0);
        dev = std::fmax(dev, std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1));
    }
    EXPECT_NEAR(dev, 2.725e-4, 1e-6);
}

// ---------------------------------------------------------- general fit

// A header run step by step: the caller's own offsets and segments.
struct Header {
    ks_fil_header h{};
    Header(ks_surface *a, ks_surface *b, double r1, double r2, double ftol)
    {
        h.srf1 = a;
        h.srf2 = b;
        h.off1 = ks_srf_prc_off(a, r1, 1);
        h.off2 = ks_srf_prc_off(b, r2, 1);
        h.eps = KS_tol_dist;
        h.ftol = ftol;
    }
    ~Header()
    {
        ks_db_xoo_segl(&h.segs);
        ks_db_srf(&h.off1);
        ks_db_srf(&h.off2);
    }
};

TEST(SurfaceFillet, UnequalDistancesGiveTheEllipticFillet)
{
    SurfacePtr A = planeA(), B = planeB();
    // The ball 1 from z = 0 and 2 from x = 0: centre line x = 2, z = 1,
    // contacts (2, y, 0) and (0, y, 1); the conic tangent to both planes
    // there is the quarter ellipse ((x - 2)/2)^2 + (z - 1)^2 = 1 with its
    // apex at the corner, weight cos 45.
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        Header H(A.get(), B.get(), 1, 2, 1e-3);
        int err = 0;
        EXPECT_EQ(ks_fil_srf_srf(&H.h, 0, 0.01, variant, &err), 0);
        ASSERT_EQ(err, 0);
        ASSERT_NE(H.h.segs, nullptr);
        ks_xoo_seg *seg = H.h.segs;
        ASSERT_NE(seg->srf, nullptr);
        ks_surface *S = seg->srf;
        EXPECT_EQ(S->mu, 3);
        EXPECT_EQ(S->mv, variant == 0 ? 2 : 3);
        // Joints between pieces are knots of full multiplicity.
        const auto knots = u_knots(S);
        ASSERT_GE(knots.size(), 2u);
        for (size_t k = 1; k + 1 < knots.size(); ++k)
            EXPECT_EQ(knots[k].second, 3) << knots[k].first;
        // Parameter-space rails: rational quadratics along the contact lines.
        for (int k : {3, 4}) {
            ks_spline *pc = seg->bs[k];
            ASSERT_NE(pc, nullptr);
            EXPECT_EQ(pc->m, 2);
            EXPECT_NE(pc->rat, 0);
            EXPECT_EQ(pc->dim, 2);
        }
        const Domain d = domain(S);
        if (variant == 0) {
            for (int i = 0; i < net_columns(S); ++i) {
                const double *Pw = net(S, i, 1);
                EXPECT_NEAR(Pw[0], 0, 1e-12);
                EXPECT_NEAR(Pw[2], 0, 1e-12);
                EXPECT_NEAR(Pw[3], M_SQRT1_2, 1e-12);
            }
            for (int i = 0; i < 30; ++i)
                for (int j = 0; j < 30; ++j) {
                    const auto P = point(S, d.u0 + (d.u1 - d.u0) * i / 29.0,
                                         d.v0 + (d.v1 - d.v0) * j / 29.0);
                    EXPECT_NEAR(std::pow((P[0] - 2) / 2, 2) + std::pow(P[2] - 1, 2), 1, 1e-9);
                }
        }
        // The rails: the centre line and the two contact lines.
        for (int i = 0; i <= 10; ++i) {
            const double u = d.u0 + (d.u1 - d.u0) * i / 10.0;
            double O[3], P1[3], P2[3], uv[2], Q[3];
            ASSERT_GE(ks_eval1_0(u, ob(seg->bs[0]), O), 0);
            ASSERT_GE(ks_eval1_0(u, ob(seg->bs[1]), P1), 0);
            ASSERT_GE(ks_eval1_0(u, ob(seg->bs[2]), P2), 0);
            EXPECT_NEAR(O[0], 2, 1e-9);
            EXPECT_NEAR(O[2], 1, 1e-9);
            EXPECT_NEAR(P1[0], 2, 1e-9);
            EXPECT_NEAR(P1[2], 0, 1e-9);
            EXPECT_NEAR(P2[0], 0, 1e-9);
            EXPECT_NEAR(P2[2], 1, 1e-9);
            EXPECT_NEAR(P1[1], O[1], 1e-9);
            ASSERT_GE(ks_eval1_0(u, ob(seg->bs[3]), uv), 0);
            ks_eval2_0(uv[0], uv[1], ob(A.get()), Q);
            EXPECT_NEAR(vec::dist(Q, P1, 3), 0, 1e-9);
            ASSERT_GE(ks_eval1_0(u, ob(seg->bs[4]), uv), 0);
            ks_eval2_0(uv[0], uv[1], ob(B.get()), Q);
            EXPECT_NEAR(vec::dist(Q, P2, 3), 0, 1e-9);
        }
    }
}

// Unequal distances between the floor and a wedge side: the cubic
// sections stand in for the exact conic arcs of the rational fillet, and
// are made only where they hold those arcs within ftol (about 3e-4 at a
// right angle, 1.3e-3 at 60 and 4.7e-3 at 30 degrees for distances 1 and
// 0.5).  Sections of both fillets lie in the planes y = const.
TEST(SurfaceFillet, CubicSectionsOfUnequalDistancesHoldTheConicOrAreNotMade)
{
    SurfacePtr A = planeA();
    const double ftol = 1e-3;
    const struct {
        double deg;
        bool made;
    } cases[] = {{30, false}, {60, false}, {90, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deg);
        SurfacePtr W = wedge_side(c.deg * M_PI / 180);
        int err = 0;
        ListPtr exact(ks_rbf_srf_srf(A.get(), W.get(), 1, 0.5, 0, ftol, 0.01, &err));
        ASSERT_NE(exact, nullptr);
        ListPtr cubic(ks_nrf_srf_srf(A.get(), W.get(), 1, 0.5, 0, ftol, 0.01, &err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(cubic != nullptr, c.made);
        if (!cubic)
            continue;
        ks_surface *E = exact->srfs0->srf;
        const Domain de = domain(E);
        double worst = 0;
        for (ks_surface *S : surfaces(cubic.get())) {
            const Domain d = domain(S);
            for (int i = 0; i < 10; ++i) {
                const double u = d.u0 + (d.u1 - d.u0) * (i + 0.5) / 10;
                const double y = point(S, u, d.v0)[1];
                // The exact section in the same plane y, densely sampled.
                const bool rising = point(E, de.u1, de.v0)[1] > point(E, de.u0, de.v0)[1];
                double ua = de.u0, ub = de.u1;
                for (int it = 0; it < 60; ++it) {
                    const double um = 0.5 * (ua + ub);
                    ((point(E, um, de.v0)[1] < y) == rising ? ua : ub) = um;
                }
                std::vector<std::array<double, 3>> arc;
                for (int j = 0; j <= 400; ++j)
                    arc.push_back(point(E, ua, de.v0 + (de.v1 - de.v0) * j / 400.0));
                for (int j = 0; j <= 10; ++j) {
                    const auto P = point(S, u, d.v0 + (d.v1 - d.v0) * j / 10.0);
                    // Distance from the polyline through the samples.
                    double m = HUGE_VAL;
                    for (size_t k = 1; k < arc.size(); ++k) {
                        double e[3], q[3], f[3];
                        for (int x = 0; x < 3; ++x) {
                            e[x] = arc[k][x] - arc[k - 1][x];
                            q[x] = P[x] - arc[k - 1][x];
                        }
                        const double ee = vec::dot(e, e, 3);
                        const double a =
                            ee > 0 ? std::fmin(std::fmax(vec::dot(q, e, 3) / ee, 0.0), 1.0) : 0.0;
                        for (int x = 0; x < 3; ++x)
                            f[x] = q[x] - a * e[x];
                        m = std::fmin(m, vec::len(f, 3));
                    }
                    worst = std::fmax(worst, m);
                }
            }
        }
        EXPECT_LE(worst, ftol);
    }
}

TEST(SurfaceFillet, FeasibilityOfUnequalDistances)
{
    SurfacePtr A = planeA(), B = planeB();
    {
        Header H(A.get(), B.get(), 1, 2, 1e-3);
        EXPECT_EQ(ks_rbf_srf_srf_chk(A.get(), B.get(), H.h.off1, H.h.off2, 4, 4), 0);
        EXPECT_EQ(ks_rbf_srf_srf_chk(A.get(), B.get(), H.h.off1, H.h.off2, 0, 4), 2);
    }
    // In a wedge of 150 degrees the normals are 30 degrees apart: a ball
    // 1 from one side and 0.5 from the other has r.s = 0.5 cos 30 > s.s,
    // so no fillet; with equal distances the test does not run and the
    // fillet is made.
    SurfacePtr W = wedge_side(5 * M_PI / 6);
    {
        Header H(A.get(), W.get(), 1, 0.5, 1e-3);
        EXPECT_EQ(ks_rbf_srf_srf_chk(A.get(), W.get(), H.h.off1, H.h.off2, 4, 4), 1);
        int err = 0;
        ListPtr l(ks_rbf_srf_srf(A.get(), W.get(), 1, 0.5, 0, 1e-3, 0.01, &err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(l, nullptr);
    }
    int err = 0;
    ListPtr l(ks_rbf_srf_srf(A.get(), W.get(), 0.5, 0.5, 0, 1e-3, 0.01, &err));
    EXPECT_EQ(err, 0);
    EXPECT_NE(l, nullptr);
}

// ------------------------------------------------------------ failures

TEST(SurfaceFillet, OffsetsThatNeverMeetGiveNoFillet)
{
    SurfacePtr A = planeA();
    // z = 5 facing down: offsets z = 1 and z = 4 never meet.
    const double P0[3] = {-5, 10, 5}, P1[3] = {5, 10, 5}, P2[3] = {-5, 0, 5};
    SurfacePtr C(ks_srf_pln(P0, P1, P2));
    warm_up(A.get(), C.get());
    KsCountingMemory mem;
    int err = 0;
    EXPECT_EQ(ks_rbf_srf_srf(A.get(), C.get(), 1, 1, 0, 1e-3, 0.01, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.live(), 0u);
}

// A bad argument is reported as one (1, the code the rail fits and the
// offset intersection give for one) before any work, by all three entry
// points; two planes whose offsets never meet still answer nothing with
// *err 0.
TEST(SurfaceFillet, ArgumentsThatCannotBeUsedAreRefused)
{
    SurfacePtr A = planeA(), B = planeB();
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char *name;
        ks_surface *a, *b;
        double r1, r2, ftol, sintol;
    } cases[] = {
        {"null first surface", nullptr, B.get(), 1, 1, 1e-3, 0.01},
        {"null second surface", A.get(), nullptr, 1, 1, 1e-3, 0.01},
        {"first distance 0", A.get(), B.get(), 0, 1, 1e-3, 0.01},
        {"second distance 0", A.get(), B.get(), 1, 0, 1e-3, 0.01},
        {"both distances -0", A.get(), B.get(), -0.0, -0.0, 1e-3, 0.01},
        {"first distance NaN", A.get(), B.get(), nan, 1, 1e-3, 0.01},
        {"second distance inf", A.get(), B.get(), 1, inf, 1e-3, 0.01},
        {"first distance -inf", A.get(), B.get(), -inf, 1, 1e-3, 0.01},
        {"ftol 0", A.get(), B.get(), 1, 1, 0, 0.01},
        {"ftol negative", A.get(), B.get(), 1, 1, -1e-3, 0.01},
        {"ftol NaN", A.get(), B.get(), 1, 1, nan, 0.01},
        {"ftol inf", A.get(), B.get(), 1, 1, inf, 0.01},
        {"sintol negative", A.get(), B.get(), 1, 1, 1e-3, -0.01},
        {"sintol NaN", A.get(), B.get(), 1, 1, 1e-3, nan},
        {"sintol inf", A.get(), B.get(), 1, 1, 1e-3, inf},
    };
    // A sintol of 0 is usable (exact tangency asked): whatever the call
    // answers, it is not a bad argument.  (This first call also makes the
    // planes' derived data, which they keep.)
    {
        int err = 0;
        ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.0, &err));
        EXPECT_NE(err, 1);
    }
    KsCountingMemory mem;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int entry = 0; entry < 3; ++entry) {
            SCOPED_TRACE(entry);
            int err = 0;
            ks_srfs_list *l =
                entry == 0   ? ks_rbf_srf_srf(c.a, c.b, c.r1, c.r2, 0, c.ftol, c.sintol, &err)
                : entry == 1 ? ks_nrf_srf_srf(c.a, c.b, c.r1, c.r2, 0, c.ftol, c.sintol, &err)
                             : ks_flt_srf_srf(c.a, c.b, c.r1, c.r2, 0, c.ftol, c.sintol, 0, &err);
            EXPECT_EQ(l, nullptr);
            EXPECT_EQ(err, 1);
            ks_db_srfl(&l);
        }
    }
    // Refused before any work: nothing was allocated, not even the offsets.
    EXPECT_EQ(mem.allocations(), 0);
    EXPECT_EQ(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, nullptr), nullptr);
    int err = 0;
    ks_fil_fit_rails(nullptr, 1, 0.01, 0, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(mem.live(), 0u);
}

// Each allocation of a whole fillet refused in turn: the call gives a
// right fillet or none, and leaves nothing allocated.
struct RefusalCase {
    const char *name;
    SurfacePtr (*a)();
    SurfacePtr (*b)();
    double r1, r2;
    // Distance from the fillet's exact cross-section curve family.
    double (*off)(const double *P);
};

SurfacePtr box_top() { return sfil_bench::top_face(); }
SurfacePtr box_cylinder() { return sfil_bench::cylinder(); }

TEST(SurfaceFillet, EveryRefusedAllocationIsReportedAndFreed)
{
    const RefusalCase cases[] = {
        {"planes, circular", planeA, planeB, 1, 1,
         [](const double *P) { return std::hypot(P[0] - 1, P[2] - 1) - 1; }},
        {"planes, elliptic", planeA, planeB, 1, 2,
         [](const double *P) { return std::pow((P[0] - 2) / 2, 2) + std::pow(P[2] - 1, 2) - 1; }},
        {"box top and cylinder", box_top, box_cylinder, 0.2, 0.2,
         [](const double *P) {
             return std::hypot(std::hypot(P[0] - 1, P[1] - 1) - 0.7, P[2] - 2.2) - 0.2;
         }},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr A = c.a(), B = c.b();
        const double r2 = B->stype == KS_CYLINDER ? sfil_bench::outward(B.get()) : c.r2;
        warm_up(A.get(), B.get());
        {
            int err = 0;
            ks_srfs_list *l = ks_rbf_srf_srf(A.get(), B.get(), c.r1, r2, 0, 1e-3, 0.01, &err);
            ASSERT_NE(l, nullptr);
            ks_db_srfl(&l);
        }
        bool whole = false;
        for (long k = 0; !whole; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0;
            ks_srfs_list *l = ks_rbf_srf_srf(A.get(), B.get(), c.r1, r2, 0, 1e-3, 0.01, &err);
            whole = mem.refusals() == 0;
            if (whole) {
                EXPECT_NE(l, nullptr);
            }
            if (l) {
                EXPECT_EQ(err, 0) << k;
                for (ks_surface *S : surfaces(l)) {
                    const Domain d = domain(S);
                    for (int i = 0; i <= 8; ++i)
                        for (int j = 0; j <= 4; ++j) {
                            const auto P = point(S, d.u0 + (d.u1 - d.u0) * i / 8.0,
                                                 d.v0 + (d.v1 - d.v0) * j / 4.0);
                            EXPECT_LE(std::fabs(c.off(P.data())), 1e-3) << k;
                        }
                }
                ks_db_srfl(&l);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
}

// A refused allocation gives either the failure or the very fillet the
// call makes with all its memory: same surfaces, same control points, same
// parametrisation (v from the first surface to the second).  The planes
// are made afresh for each run, so that the refusal also meets the data
// they derive on their first use.
TEST(SurfaceFillet, ARefusedAllocationGivesTheUnrefusedFilletOrNone)
{
    {
        SurfacePtr A = planeA(), B = planeB();
        warm_up(A.get(), B.get());
    }
    struct Net {
        std::vector<double> values;
        explicit Net(ks_srfs_list *l)
        {
            for (ks_surface *S : surfaces(l)) {
                const Domain d = domain(S);
                values.insert(values.end(), {d.u0, d.v0, d.u1, d.v1, double(S->mu),
                                             double(S->mv), double(S->ratu || S->ratv)});
                for (ks_snode *col = S->node0; col && col->Pw; col = col->unext)
                    for (ks_snode *n = col; n && n->Pw; n = n->vnext)
                        values.insert(values.end(), n->Pw, n->Pw + (S->ratu || S->ratv ? 4 : 3));
            }
        }
    };
    std::vector<double> whole;
    {
        SurfacePtr A = planeA(), B = planeB();
        int err = 0;
        ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, &err));
        ASSERT_NE(l, nullptr);
        whole = Net(l.get()).values;
        // v = 0 on the floor z = 0, v = 1 on the wall x = 0.
        ks_surface *S = l->srfs0->srf;
        const Domain d = domain(S);
        const auto P = point(S, d.u0, d.v0), Q = point(S, d.u0, d.v1);
        EXPECT_NEAR(P[2], 0, 1e-9);
        EXPECT_NEAR(Q[0], 0, 1e-9);
    }
    bool refused = true;
    for (long k = 0; refused; ++k) {
        KsCountingMemory mem;
        {
            SurfacePtr A = planeA(), B = planeB();
            mem.fail_once(k);
            int err = 0;
            ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, &err));
            refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (l) {
                EXPECT_EQ(err, 0) << k;
                const std::vector<double> got = Net(l.get()).values;
                size_t i = 0;
                while (i < got.size() && i < whole.size() && got[i] == whole[i])
                    ++i;
                EXPECT_TRUE(i == got.size() && i == whole.size())
                    << "allocation " << k << " refused: value " << i << " of " << whole.size()
                    << " is " << (i < got.size() ? got[i] : NAN) << ", not "
                    << (i < whole.size() ? whole[i] : NAN);
            } else {
                EXPECT_TRUE(refused) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// ---------------------------------------------------- middle section

// The middle cross-section between y = 2 and y = 8 of the fillet of
// radius 1 between A and B, in a cutting plane.
struct MiddleSection : ::testing::Test {
    SurfacePtr A = planeA(), B = planeB();
    Header H{A.get(), B.get(), 1, 1, 1e-3};
    ks_fil_section s{}, e{};
    ks_fil_piece pc{};
    static void fill(ks_fil_section &x, double y)
    {
        const double O[3] = {1, y, 1}, P1[3] = {1, y, 0}, P2[3] = {0, y, 1}, T[3] = {0, 1, 0};
        vec::copy(O, x.O, 3);
        vec::copy(P1, x.P1, 3);
        vec::copy(P2, x.P2, 3);
        vec::copy(T, x.Tc, 3);
        vec::copy(T, x.T1, 3);
        vec::copy(T, x.T2, 3);
        x.uv1[0] = 6, x.uv1[1] = y, x.uv2[0] = y, x.uv2[1] = 6;
        x.duv1[0] = 0, x.duv1[1] = 1, x.duv2[0] = 1, x.duv2[1] = 0;
    }
    void SetUp() override
    {
        fill(s, 2);
        fill(e, 8);
        ks_fil_piece_init(&pc);
        ks_fil_piece_at_section(&pc, 0, &s);
        ks_fil_piece_at_section(&pc, 2, &e);
        pc.t0 = 0;
        pc.t1 = 6;
    }
};

TEST_F(MiddleSection, ConvergesOntoTheBallInThePlane)
{
    RecordingHook hook;
    const double M[3] = {0, 3.5, 0}, D[3] = {0, 1, 0};
    int err = 0;
    EXPECT_EQ(ks_fil_mid_section(&H.h, &pc, M, D, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(g_errors.empty());
    const ks_fil_section &m = pc.mid;
    const double O[3] = {1, 3.5, 1}, P1[3] = {1, 3.5, 0}, P2[3] = {0, 3.5, 1};
    EXPECT_LE(vec::dist(m.O, O, 3), 1e-6);
    EXPECT_LE(vec::dist(m.P1, P1, 3), 1e-6);
    EXPECT_LE(vec::dist(m.P2, P2, 3), 1e-6);
    EXPECT_NEAR(std::fabs(m.Tc[1]), 1, 1e-12);
    EXPECT_NEAR(std::fabs(m.T1[1]), 1, 1e-12);
    EXPECT_NEAR(m.uv1[0], 6, 1e-6);
    EXPECT_NEAR(m.uv2[1], 6, 1e-6);
}

TEST_F(MiddleSection, APlaneAlongTheCentreLineFindsNoSection)
{
    RecordingHook hook;
    const double M[3] = {0, 5, 0}, D[3] = {1, 0, 0};
    int err = 0;
    EXPECT_EQ(ks_fil_mid_section(&H.h, &pc, M, D, &err), 0);
    EXPECT_NE(err, 0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].routine, 3132);
    EXPECT_EQ(g_errors[0].location, 2);
    EXPECT_EQ(g_errors[0].kind, 909);
    EXPECT_EQ(g_errors[0].severity, 2);
}

TEST_F(MiddleSection, APlaneBeyondTheSurfacesFallsBackToTheStartEstimates)
{
    RecordingHook hook;
    // y = 50 lies beyond both surfaces: the iteration is held at their
    // edge and cannot converge.
    const double M[3] = {0, 50, 0}, D[3] = {0, 1, 0};
    int err = 5;
    EXPECT_EQ(ks_fil_mid_section(&H.h, &pc, M, D, &err), -1);
    EXPECT_EQ(err, 0) << "a warning";
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].routine, 3132);
    EXPECT_EQ(g_errors[0].location, 1);
    EXPECT_EQ(g_errors[0].kind, 909);
    EXPECT_EQ(g_errors[0].severity, 1);
    // The uv estimates halfway (the ends' directions run along the chord)
    // and the surfaces there; the centre between the offsets' points.
    const ks_fil_section &m = pc.mid;
    EXPECT_NEAR(pc.tm, 3, 1e-12);
    EXPECT_NEAR(m.uv1[0], 6, 1e-12);
    EXPECT_NEAR(m.uv1[1], 5, 1e-12);
    EXPECT_NEAR(m.uv2[0], 5, 1e-12);
    EXPECT_NEAR(m.uv2[1], 6, 1e-12);
    const double O[3] = {1, 5, 1}, P1[3] = {1, 5, 0}, P2[3] = {0, 5, 1};
    EXPECT_LE(vec::dist(m.O, O, 3), 1e-12);
    EXPECT_LE(vec::dist(m.P1, P1, 3), 1e-12);
    EXPECT_LE(vec::dist(m.P2, P2, 3), 1e-12);
}

// ---------------------------------------------------------- randomised

// The fillet's rails lie on both surfaces and the fillet is tangent to
// them there; with equal distances every point is the distance from the
// ball's centre.
struct Truth {
    // Distance of P from surface k (1 or 2) and the surface's unit normal
    // at its foot.
    std::function<double(int, const double *, double *)> foot;
    // Distance of P from the ball's centre path (equal distances only).
    std::function<double(const double *)> centre;
};

void expect_fillet_follows(ks_srfs_list *l, const Truth &t, double r, bool equal, double ftol,
                           double sintol)
{
    ASSERT_NE(l, nullptr);
    for (ks_surface *S : surfaces(l)) {
        const Domain d = domain(S);
        for (int i = 0; i < 20; ++i) {
            const double u = d.u0 + (d.u1 - d.u0) * (i + 0.5) / 20.0;
            for (int side : {1, 2}) {
                double P[3], N[3], M[3];
                ASSERT_GE(ks_eval2_0normal(u, side == 1 ? d.v0 : d.v1, ob(S), 1, P, N), 0);
                EXPECT_LE(t.foot(side, P, M), ftol) << side;
                double X[3];
                vec::cross(N, M, X);
                EXPECT_LE(vec::len(X, 3), sintol) << side;
            }
            if (equal)
                for (int j = 0; j <= 10; ++j) {
                    const auto P = point(S, u, d.v0 + (d.v1 - d.v0) * j / 10.0);
                    EXPECT_NEAR(t.centre(P.data()), r, ftol);
                }
        }
    }
}

// Largest radial error of one non-rational cubic across a circular arc of
// unit radius turning by phi: the cubic P1, P1 + l (X - P1), P2 + l (X - P2),
// P2 with X the apex of the arc's tangents, l = 4w / (3 (w + 1)) and w =
// cos(phi / 2), densely sampled.
double cubic_arc_error(double phi)
{
    const double w = std::cos(phi / 2), l = 4 * w / (3 * (w + 1));
    const double C[4][2] = {{1, 0},
                            {1, l * std::tan(phi / 2)},
                            {std::cos(phi) + l * (1 - std::cos(phi)),
                             std::sin(phi) + l * (std::tan(phi / 2) - std::sin(phi))},
                            {std::cos(phi), std::sin(phi)}};
    double e = 0;
    for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0, s = 1 - t;
        const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        double x = 0, y = 0;
        for (int k = 0; k < 4; ++k)
            x += b[k] * C[k][0], y += b[k] * C[k][1];
        e = std::fmax(e, std::fabs(std::hypot(x, y) - 1));
    }
    return e;
}

TEST(SurfaceFillet, RandomWedgesOfPlanes)
{
    // The cubic's error at a quarter and at 150 degrees.
    EXPECT_NEAR(cubic_arc_error(M_PI / 2), 2.725e-4, 1e-6);
    EXPECT_NEAR(cubic_arc_error(5 * M_PI / 6), 5.97e-3, 1e-5);
    std::mt19937 rng(98);
    std::uniform_real_distribution<double> angle(M_PI / 6, 5 * M_PI / 6), dist(0.2, 1.0);
    SurfacePtr A = planeA();
    const double ftol = 1e-3, sintol = 0.01;
    for (int k = 0; k < 10; ++k) {
        const bool equal = k % 2 == 0;
        double t, r1, r2, a, s;
        // Draw until both contacts lie well inside the two plane patches:
        // the centre line x = a, z = r1; the contact on W at s along it.
        do {
            t = angle(rng);
            r1 = dist(rng);
            r2 = equal ? r1 : dist(rng);
            a = (r2 + r1 * std::cos(t)) / std::sin(t);
            s = (r1 + r2 * std::cos(t)) / std::sin(t);
        } while (!(s > 0.5 && s < 4.5 && std::fabs(a) < 4.5));
        SCOPED_TRACE(testing::Message() << "angle " << t << " r " << r1 << " " << r2);
        SurfacePtr W = wedge_side(t);
        const double nW[3] = {std::sin(t), 0, -std::cos(t)};
        Truth truth;
        truth.foot = [&](int s, const double *P, double *N) {
            if (s == 1) {
                N[0] = 0, N[1] = 0, N[2] = 1;
                return std::fabs(P[2]);
            }
            vec::copy(nW, N, 3);
            return std::fabs(vec::dot(P, nW, 3));
        };
        truth.centre = [&](const double *P) { return std::hypot(P[0] - a, P[2] - r1); };
        // The ball's contacts are consistent unless r1 r2 n1.n2 exceeds
        // the smaller squared distance.
        const bool feasible = r1 * r2 * -std::cos(t) <= std::fmin(r1 * r1, r2 * r2);
        int err = 0;
        // With equal distances the arc across turns by pi - t; a cubic
        // that cannot hold it within ftol gives no fillet.
        const double cubic_error = equal ? r1 * cubic_arc_error(M_PI - t) : 0.0;
        for (int variant : {0, 1}) {
            ListPtr l(ks_flt_srf_srf(A.get(), W.get(), r1, r2, 0, ftol, sintol, variant, &err));
            ASSERT_EQ(err, 0);
            if (!feasible && !equal) {
                EXPECT_EQ(l, nullptr);
                continue;
            }
            if (variant == 1 && cubic_error > 1.05 * ftol) {
                EXPECT_EQ(l, nullptr) << "the cubic errs by " << cubic_error;
                continue;
            }
            if (variant == 1 && cubic_error > 0.95 * ftol && !l)
                continue;
            // With unequal distances the cubic stands in for a conic arc
            // that turns by pi - t: at openings of a right angle or more it
            // holds the arc, below it may not (and the fillet is not made).
            if (variant == 1 && !equal && !l) {
                EXPECT_LT(t, 80 * M_PI / 180) << "a cubic holds a conic arc of 100 degrees";
                continue;
            }
            expect_fillet_follows(l.get(), truth, r1, equal, ftol, sintol);
        }
    }
}

// A plane z = h (normal +z) against an upright cylinder about (cx, cy) of
// radius R standing out of it: the ball's centre runs on the circle of
// radius R + r2 at height h + r1.
struct PlaneCylinderCase {
    const char *name;
    SurfacePtr (*plane)();
    double h, cx, cy, R, z0, z1, r1, r2;
};

TEST(SurfaceFillet, PlaneAgainstAnUprightCylinder)
{
    const PlaneCylinderCase cases[] = {
        {"A, radius 1, 0.2", planeA, 0, 0, 5, 1, -1, 4, 0.2, 0.2},
        {"A, radius 1, 0.5", planeA, 0, 0, 5, 1, -1, 4, 0.5, 0.5},
        {"A, radius 1, 0.2 and 0.3", planeA, 0, 0, 5, 1, -1, 4, 0.2, 0.3},
        {"box top, radius 0.5, 0.2", sfil_bench::top_face, 2, 1, 1, 0.5, -0.5, 2.5, 0.2, 0.2},
    };
    const double ftol = 1e-3, sintol = 0.01;
    for (const PlaneCylinderCase &c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr P = c.plane();
        int cerr = 0;
        const double C0[3] = {c.cx, c.cy, c.z0}, C1[3] = {c.cx, c.cy, c.z1};
        SurfacePtr C(ks_srf_cyl(C0, C1, c.R, &cerr));
        ASSERT_NE(C, nullptr);
        // Offset outwards, whichever way the cylinder's normal runs.
        double Q[3], N[3];
        ASSERT_GE(ks_eval2_0normal(0.1, 0.3, ob(C.get()), 1, Q, N), 0);
        const double out = (Q[0] - c.cx) * N[0] + (Q[1] - c.cy) * N[1] > 0 ? 1.0 : -1.0;
        Truth truth;
        truth.foot = [&](int s, const double *X, double *M) {
            if (s == 1) {
                M[0] = 0, M[1] = 0, M[2] = 1;
                return std::fabs(X[2] - c.h);
            }
            const double rho = std::hypot(X[0] - c.cx, X[1] - c.cy);
            M[0] = (X[0] - c.cx) / rho, M[1] = (X[1] - c.cy) / rho, M[2] = 0;
            return std::fabs(rho - c.R);
        };
        truth.centre = [&](const double *X) {
            return std::hypot(std::hypot(X[0] - c.cx, X[1] - c.cy) - (c.R + c.r2),
                              X[2] - (c.h + c.r1));
        };
        const bool equal = c.r1 == c.r2;
        for (int variant : {0, 1}) {
            SCOPED_TRACE(variant);
            int err = 0;
            ListPtr l(ks_flt_srf_srf(P.get(), C.get(), c.r1, out * c.r2, 0, ftol, sintol,
                                     variant, &err));
            ASSERT_EQ(err, 0);
            expect_fillet_follows(l.get(), truth, c.r1, equal && variant == 0, ftol, sintol);
            // The whole circle is covered: the contact rail on the plane
            // leaves no gap in angle around the axis.
            std::vector<double> angles;
            for (ks_surface *S : surfaces(l.get())) {
                const Domain d = domain(S);
                for (int i = 0; i <= 400; ++i) {
                    const auto X = point(S, d.u0 + (d.u1 - d.u0) * i / 400.0, d.v0);
                    angles.push_back(std::atan2(X[1] - c.cy, X[0] - c.cx));
                }
            }
            std::sort(angles.begin(), angles.end());
            double gap = angles.front() + 2 * M_PI - angles.back();
            for (size_t i = 1; i < angles.size(); ++i)
                gap = std::fmax(gap, angles[i] - angles[i - 1]);
            EXPECT_LT(gap, 0.05);
        }
    }
}

// Checking splits the pieces until the rails hold the tolerance; without
// it each piece between two segment points is built once.
TEST(SurfaceFillet, CheckingRefinesTheCircularFit)
{
    SurfacePtr P = sfil_bench::top_face(), C = sfil_bench::cylinder();
    const double r2 = sfil_bench::outward(C.get());
    int spans[2] = {0, 0};
    double worst[2] = {0, 0};
    for (int check : {0, 1}) {
        Header H(P.get(), C.get(), sfil_bench::kDistance, r2, 1e-4);
        ks_Hspsp spsp;
        KS_XSS_HEADER segs;
        int v = 1, err = 0;
        ks_xoo_segs(&H.h, &v, &spsp, &segs, &err);
        ks_db_Hspsp_contents(&spsp);
        ks_db_Hsegs_contents(&segs);
        ASSERT_EQ(err, 0);
        ASSERT_NE(H.h.segs, nullptr);
        ks_fil_fit_rails(&H.h, check, 0.01, 0, &err);
        ASSERT_EQ(err, 0);
        ks_xoo_seg *s = H.h.segs;
        do {
            ASSERT_NE(s->srf, nullptr);
            spans[check] += s->srf->nu;
            const Domain d = domain(s->srf);
            EXPECT_EQ(d.v0, 0.0);
            EXPECT_EQ(d.v1, 1.0);
            for (int i = 0; i <= 200; ++i) {
                const auto X = point(s->srf, d.u0 + (d.u1 - d.u0) * i / 200.0, 0.0);
                worst[check] = std::fmax(worst[check], std::fabs(X[2] - 2));
                const auto Y = point(s->srf, d.u0 + (d.u1 - d.u0) * i / 200.0, 1.0);
                worst[check] = std::fmax(worst[check],
                                         std::fabs(std::hypot(Y[0] - 1, Y[1] - 1) - 0.5));
            }
            s = s->next;
        } while (s != H.h.segs);
    }
    EXPECT_LT(spans[0], spans[1]);
    EXPECT_GT(worst[0], 1e-4) << "the unchecked pieces stray";
    EXPECT_LE(worst[1], 1e-4);
}

// A segment whose first point starts no piece: the first piece fitted
// makes the curves and the surface.
TEST(SurfaceFillet, GeneralFitStartsAtTheFirstPieceFitted)
{
    SurfacePtr A = planeA(), B = planeB();
    Header H(A.get(), B.get(), 1, 2, 1e-3);
    ks_Hspsp spsp;
    KS_XSS_HEADER segs;
    int v = 1, err = 0;
    ks_xoo_segs(&H.h, &v, &spsp, &segs, &err);
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    ASSERT_EQ(err, 0);
    ASSERT_NE(H.h.segs, nullptr);
    ks_xoo_seg *seg = H.h.segs;
    // Only the pieces after the first point's run of start codes remain.
    ks_xood *first = seg->xood0;
    first->s_e_i = 1;
    ks_xood *from = first->next;
    while (from != seg->xoodn && from->s_e_i > 0)
        from = from->next;
    ASSERT_NE(from, seg->xoodn) << "the segment has a later piece";
    ks_fil_fit_rails(&H.h, 1, 0.01, 0, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(seg->srf, nullptr);
    for (ks_spline *bs : seg->bs)
        ASSERT_NE(bs, nullptr);
    const Domain d = domain(seg->srf);
    EXPECT_EQ(d.u0, 0.0);
    const auto S = point(seg->srf, d.u0, 0), E = point(seg->srf, d.u1, 0);
    EXPECT_LE(vec::dist(S.data(), from->a.P, 3), 1e-9);
    EXPECT_LE(vec::dist(E.data(), seg->xoodn->a.P, 3), 1e-9);
    double O[3];
    ASSERT_GE(ks_eval1_0(d.u0, ob(seg->bs[0]), O), 0);
    EXPECT_LE(vec::dist(O, from->V, 3), 1e-9);
}

TEST(SurfaceFillet, BlendTakesTheSurfaceOutOfItsSegment)
{
    EXPECT_EQ(ks_fil_blend(nullptr, 1), nullptr);
    SurfacePtr A = planeA(), B = planeB();
    Header H(A.get(), B.get(), 1, 1, 1e-3);
    int err = 0;
    ks_fil_srf_srf(&H.h, 0, 0.01, 0, &err);
    ASSERT_EQ(err, 0);
    ks_xoo_seg *seg = H.h.segs;
    ASSERT_NE(seg, nullptr);
    ASSERT_NE(seg->srf, nullptr);
    const Domain d0 = domain(seg->srf);
    const auto before = point(seg->srf, d0.u0, d0.v0);
    SurfacePtr S(ks_fil_blend(seg, 1));
    EXPECT_EQ(seg->srf, nullptr);
    EXPECT_EQ(ks_fil_blend(seg, 1), nullptr);
    ASSERT_NE(S, nullptr);
    // Reversed across: the v-min edge now on the second surface, the
    // v-max edge where the v-min edge was.
    const Domain d = domain(S.get());
    const auto lo = point(S.get(), d.u0, d.v0), hi = point(S.get(), d.u0, d.v1);
    EXPECT_NEAR(lo[0], 0, 1e-12);
    EXPECT_NEAR(lo[2], 1, 1e-12);
    EXPECT_LE(vec::dist(hi.data(), before.data(), 3), 1e-12);
    EXPECT_EQ(S->node, S->node0);
}

// --------------------------------------------------------- turning back

// Segments of the plane pair's intersection, run twice into one header so
// that its ring holds two copies of the centre line.
struct TwoRuns : ::testing::Test {
    SurfacePtr A = planeA(), B = planeB();
    Header H{A.get(), B.get(), 1, 1, 1e-3};
    std::vector<ks_xoo_seg *> segs;
    void run()
    {
        ks_Hspsp spsp;
        KS_XSS_HEADER hs;
        int v = 1, err = 0;
        ks_xoo_segs(&H.h, &v, &spsp, &hs, &err);
        ks_db_Hspsp_contents(&spsp);
        ks_db_Hsegs_contents(&hs);
        ASSERT_EQ(err, 0);
    }
    void SetUp() override
    {
        run();
        run();
        ks_xoo_seg *s = H.h.segs;
        ASSERT_NE(s, nullptr);
        do {
            segs.push_back(s);
            s = s->next;
        } while (s != H.h.segs);
        ASSERT_EQ(segs.size(), 2u);
        ASSERT_GE(points(segs[0]).size(), 3u);
    }
    static std::vector<ks_xood *> points(ks_xoo_seg *s)
    {
        std::vector<ks_xood *> out;
        ks_xood *p = s->xood0;
        do {
            out.push_back(p);
            p = p->next;
        } while (p != s->xood0);
        return out;
    }
    static void flip(ks_xood *p)
    {
        for (double &x : p->dV)
            x = -x;
    }
};

TEST_F(TwoRuns, ASegmentWhoseCentreTurnsBackIsDropped)
{
    // The head turns back between its first two points: it goes, the head
    // moves to the other segment, which still gives its surface.
    flip(points(segs[0])[1]);
    ks_fil_drop_turning(&H.h);
    ASSERT_EQ(H.h.segs, segs[1]);
    EXPECT_EQ(H.h.segs->next, segs[1]);
    int err = 0;
    ks_fil_fit_rails(&H.h, 1, 0.01, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NE(segs[1]->srf, nullptr);
    // Alone in the ring, it leaves the ring empty when it goes.
    flip(points(segs[1])[0]);
    ks_fil_drop_turning(&H.h);
    EXPECT_EQ(H.h.segs, nullptr);
}

TEST_F(TwoRuns, TheFinalPairIsNotCompared)
{
    flip(segs[0]->xoodn);
    ks_fil_drop_turning(&H.h);
    ASSERT_NE(H.h.segs, nullptr);
    EXPECT_EQ(H.h.segs, segs[0]);
    EXPECT_EQ(H.h.segs->next, segs[1]);
}

// The first copy fitted only before the joint at y = 5.01 and the second
// only after it: the second continues the first and they are joined.
TEST_F(TwoRuns, PiecesThatContinueOneAnotherAreJoined)
{
    std::vector<ks_xood *> p0 = points(segs[0]), p1 = points(segs[1]);
    ASSERT_EQ(p0.size(), 4u);
    ASSERT_GT(p0[1]->s_e_i, 0);
    p0[2]->s_e_i = 1; // the walk ends at the joint
    p1[0]->s_e_i = 1; // the walk starts at the joint
    int err = 0;
    ks_fil_fit_rails(&H.h, 1, 0.01, 0, &err);
    ASSERT_EQ(err, 0);
    ks_fil_fit(&H.h, 0);
    ASSERT_NE(segs[0]->srf, nullptr);
    ASSERT_NE(segs[1]->srf, nullptr);
    const Domain a = domain(segs[0]->srf), b = domain(segs[1]->srf);
    EXPECT_LE(vec::dist(point(segs[0]->srf, a.u1, 0).data(), point(segs[1]->srf, b.u0, 0).data(),
                        3),
              1e-12);
    // Give the second another v range: the joined one is the mean.
    ASSERT_TRUE(ks_srf_chv_lnv(segs[1]->srf, b.v0, 3 * b.v1));
    ks_fil_merge_u(&H.h);
    EXPECT_EQ(segs[1]->srf, nullptr);
    ks_surface *S = segs[0]->srf;
    ASSERT_NE(S, nullptr);
    const Domain d = domain(S);
    EXPECT_NEAR(d.v0, 0, 1e-12);
    EXPECT_NEAR(d.v1, 2 * a.v1, 1e-12);
    EXPECT_NEAR(d.u1 - d.u0, (a.u1 - a.u0) + (b.u1 - b.u0), 1e-9);
    const auto S0 = point(S, d.u0, d.v0), S1 = point(S, d.u1, d.v0);
    EXPECT_NEAR(S0[1], 10, 1e-9);
    EXPECT_NEAR(S1[1], 0, 1e-9);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 4; ++j) {
            const auto P = point(S, d.u0 + (d.u1 - d.u0) * i / 20.0, d.v0 + (d.v1 - d.v0) * j / 4.0);
            EXPECT_NEAR(std::hypot(P[0] - 1, P[2] - 1), 1, 1e-9);
        }
}
