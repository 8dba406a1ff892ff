// Choice of the split line of a pair of bispan pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "ring_members.h"
#include "core/tolerance.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/split_line_choice.h"

namespace {



const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A biquadratic Bezier patch over the parameters [u0, u1] x [v0, v1] whose
// point at the local parameters (s, t) in [0, 1]^2 is
// (x0 + w s, y0 + h t, z0 + k (s - a)^2 + kv (t - b)^2), kv = k unless given.
struct Bowl {
    double u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    double x0 = 0, w = 1, y0 = 0, h = 1;
    double z0 = 0, k = 0, a = 0.5, b = 0.5;
    double kv = kNaN;
    int stype = 0;
};

SurfacePtr bowl(const Bowl &p)
{
    // Bernstein coefficients of (s - a)^2: a^2, a^2 - a, (1 - a)^2.
    const double ca[3] = {p.a * p.a, p.a * p.a - p.a, (1 - p.a) * (1 - p.a)};
    const double cb[3] = {p.b * p.b, p.b * p.b - p.b, (1 - p.b) * (1 - p.b)};
    const double kv = std::isnan(p.kv) ? p.k : p.kv;
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(),
                       {p.x0 + p.w * i / 2.0, p.y0 + p.h * j / 2.0, p.z0 + p.k * ca[i] + kv * cb[j]});
    SurfacePtr s = srftest::surface(3, 2, 2, {p.u0, p.u0, p.u1, p.u1}, {p.v0, p.v0, p.v1, p.v1}, pts);
    s->stype = p.stype;
    return s;
}

// A flat bilinear patch z = 0 over [u0, u1] x [v0, v1] of the given type code.
SurfacePtr flat(double u0, double u1, double v0, double v1, int stype = 0)
{
    SurfacePtr s = srftest::surface(3, 1, 1, {u0, u1}, {v0, v1},
                                    {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0});
    s->stype = stype;
    return s;
}

ks_xss_piece piece_of(ks_surface *patch, int nsplit = 0, int split_dir = -1)
{
    ks_xss_piece p{};
    p.nsplit = nsplit;
    p.split_dir = split_dir;
    p.srf = patch;
    p.snode = patch->node0;
    p.bez = patch;
    return p;
}


ks_xssd point(double ua, double va, double ub, double vb, double dua = 1, double dva = 0,
              double dub = 1, double dvb = 0, int s_e_i = 0)
{
    ks_xssd x{};
    x.a.pV[0] = ua;
    x.a.pV[1] = va;
    x.b.pV[0] = ub;
    x.b.pV[1] = vb;
    x.a.dpV[0] = dua;
    x.a.dpV[1] = dva;
    x.b.dpV[0] = dub;
    x.b.dpV[1] = dvb;
    x.s_e_i = s_e_i;
    return x;
}

ks_cnormd cnorm(double ua, double va, double ub, double vb, double dist)
{
    ks_cnormd c{};
    c.V_id = 1;
    c.pVa[0] = ua;
    c.pVa[1] = va;
    c.pVb[0] = ub;
    c.pVb[1] = vb;
    c.dist = dist;
    return c;
}

ks_xss_inact inact(double ua, double va, double ub, double vb)
{
    ks_xss_inact p{};
    p.pVa[0] = ua;
    p.pVa[1] = va;
    p.pVb[0] = ub;
    p.pVb[1] = vb;
    p.cornerA = p.edgeA = p.cornerB = p.edgeB = -1;
    return p;
}

// A span pair over stack records: its common normals and inactive points,
// and the ring of intersection points handed to the split decision.
struct Pair {
    // Set from whole vectors: assigning a braced list to a vector of these
    // records makes GCC 12 at -O3 warn falsely of a null copy target.
    std::vector<ks_xssd> xs;
    std::vector<ks_cnormd> cs;
    std::vector<ks_xss_inact> is;
    ks_xss_spAspB sp{};
    ks_xssd *ring = nullptr;

    void close()
    {
        sp.next = sp.prev = &sp;
        ring = link(xs);
        sp.cnormd0 = link(cs);
        sp.inact0 = link(is);
        for (auto &i : is)
            i.owner = &sp;
    }
};

struct Decision {
    int result = -9, side = -9, dir = -9, err = -9;
    double value = kNaN;
};

Decision decide(ks_xss_piece &A, ks_xss_piece &B, Pair &p)
{
    Decision d;
    d.result = ks_xss_spsp_split(&A, &B, &p.sp, &p.ring, &d.side, &d.dir, &d.value, &d.err);
    return d;
}

// ------------------------------------------------------------ equal scores

TEST(SplitLineChoice, EqualScoresSplitB)
{
    SurfacePtr a = flat(0, 1, 0, 1), b = flat(0, 1, 0, 1);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());

    // One point, mirrored on both sides: both score 1 + 0.7.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.3, 0.5, 0.3, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 1);
        EXPECT_EQ(d.dir, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.65);
        EXPECT_EQ(d.err, 0);
    }
    // Two points, the same on both sides: both score 0.5.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.2, 0.4, 0.2, 0.4), point(0.8, 0.6, 0.8, 0.6)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 1);
        EXPECT_EQ(d.dir, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.5);
    }
    // A larger score of A splits A.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.2, 0.5, 0.3, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.side, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.6);
    }
}

// ------------------------------------------------------- planar preference

TEST(SplitLineChoice, CurvedPieceIsSplitBeforePlanarOne)
{
    struct Case {
        int typeA, typeB;
        double ua, ub; // the one point's u on A and on B, running in +u
        int side;
        double value;
    };
    // Scores without preference: A 1 + (1 - ua), B 1 + (1 - ub).
    const Case cases[] = {
        {1, 0, 0.2, 0.8, 1, 0.9},   // plane A, higher score: the curved B
        {21, 0, 0.2, 0.8, 1, 0.9},  // the same with a plane quadrilateral
        {0, 1, 0.8, 0.2, 0, 0.9},   // plane B: the curved A
        {0, 21, 0.8, 0.2, 0, 0.9},
        {1, 1, 0.2, 0.8, 0, 0.6},   // both planar: the higher score
        {0, 0, 0.2, 0.8, 0, 0.6},   // neither planar
        {2, 0, 0.2, 0.8, 0, 0.6},   // a cylinder code is not planar
    };
    for (const Case &c : cases) {
        SurfacePtr a = flat(0, 1, 0, 1, c.typeA), b = flat(0, 1, 0, 1, c.typeB);
        ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
        Pair p;
        p.xs = std::vector<ks_xssd>{point(c.ua, 0.5, c.ub, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1) << c.typeA << " " << c.typeB;
        EXPECT_EQ(d.side, c.side) << c.typeA << " " << c.typeB;
        EXPECT_EQ(d.dir, 0);
        EXPECT_DOUBLE_EQ(d.value, c.value) << c.typeA << " " << c.typeB;
    }

    // A curved piece whose points leave no gap (score 0) yields to the plane.
    SurfacePtr a = flat(0, 1, 0, 1, 1), b = flat(0, 1, 0, 1, 0);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    Pair p;
    p.xs = std::vector<ks_xssd>{point(0.1, 0.5, 0.5, 0.5), point(0.2, 0.5, 0.5, 0.5), point(0.9, 0.5, 0.5, 0.5)};
    p.close();
    const Decision d = decide(A, B, p);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.side, 0);
    EXPECT_EQ(d.dir, 0);
    EXPECT_DOUBLE_EQ(d.value, 0.501 * 0.9 + 0.499 * 0.2);
}

// ------------------------------------------------------ pointless pairs

TEST(SplitLineChoice, PointlessAnalyticPairSplitsLongerSideInTheMiddle)
{
    // Two parallel planes 1 apart; A's domain 2 x 1, B's 1 x 3.
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    const double domA[4] = {0, 0, 2, 1}, domB[4] = {0, 0, 1, 3};
    SurfacePtr a(ks_pln_from_axes_and_box(P0, X, Y, domA));
    SurfacePtr b(ks_pln_from_axes_and_box(P1, X, Y, domB));
    ASSERT_TRUE(a && b);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    Pair p;
    p.close();
    const Decision d = decide(A, B, p);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.side, 1); // score 3 against A's 2
    EXPECT_EQ(d.dir, 1);
    EXPECT_DOUBLE_EQ(d.value, 1.5);
    EXPECT_EQ(d.err, 0);

    // A's longer side wins when it is the longer one by more.
    const double domC[4] = {0, 0, 4, 1};
    SurfacePtr c(ks_pln_from_axes_and_box(P0, X, Y, domC));
    ks_xss_piece C = piece_of(c.get());
    const Decision e = decide(C, B, p);
    EXPECT_EQ(e.side, 0);
    EXPECT_EQ(e.dir, 0);
    EXPECT_DOUBLE_EQ(e.value, 2.0);
}

TEST(SplitLineChoice, PointlessAnalyticPairUnderRefusedAllocations)
{
    // Whatever allocation is refused, the decision is a split inside a piece
    // and nothing is left behind.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refusals = 0;
        {
            const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 1}, X[3] = {1, 0, 0},
                         Y[3] = {0, 1, 0};
            const double domA[4] = {0, 0, 2, 1}, domB[4] = {0, 0, 1, 3};
            SurfacePtr a(ks_pln_from_axes_and_box(P0, X, Y, domA));
            SurfacePtr b(ks_pln_from_axes_and_box(P1, X, Y, domB));
            ASSERT_TRUE(a && b);
            ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
            Pair p;
            p.close();
            mem.fail_once(k);
            const Decision d = decide(A, B, p);
            refusals = mem.refusals();
            EXPECT_EQ(d.result, 1) << k;
            EXPECT_EQ(d.err, 0) << k;
            if (d.side == 0) {
                EXPECT_TRUE(d.value > 0 && d.value < (d.dir ? 1 : 2)) << k;
            } else {
                EXPECT_EQ(d.side, 1) << k;
                EXPECT_TRUE(d.value > 0 && d.value < (d.dir ? 3 : 1)) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refusals == 0)
            break;
    }
}

TEST(SplitLineChoice, PointlessGeneralPairSplitsAtAPointFoundInside)
{
    // A bowl whose lowest point (local 0.3, 0.6) lies 0.5 below a plane: the
    // common normal there is found first, and A is split in u through it.
    Bowl w;
    w.u0 = 1, w.u1 = 3, w.v0 = 0, w.v1 = 1;
    w.x0 = -1, w.w = 2, w.y0 = -1, w.h = 2, w.z0 = -0.5, w.k = 1, w.a = 0.3, w.b = 0.6;
    SurfacePtr a = bowl(w);
    SurfacePtr b = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0});
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    Pair p;
    p.close();
    const Decision d = decide(A, B, p);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.side, 0);
    EXPECT_EQ(d.dir, 0);
    EXPECT_NEAR(d.value, 1.6, 1e-6);

    // Two crossing planes: the search ends on their line x = 0.4, which runs
    // along v of A, so A is split in v through a point of it.
    SurfacePtr c = flat(0, 1, 0, 1);
    SurfacePtr e = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {0.4, 0, -1, 0.4, 1, -1, 0.4, 0, 1, 0.4, 1, 1});
    ks_xss_piece C = piece_of(c.get()), E = piece_of(e.get());
    const Decision f = decide(C, E, p);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.side, 0);
    EXPECT_EQ(f.dir, 1);
    EXPECT_GT(f.value, 0.0);
    EXPECT_LT(f.value, 1.0);
    EXPECT_EQ(f.err, 0);
}

// ----------------------------------------------------- split value check

TEST(SplitLineChoice, SplitValueKeepsClearOfEveryPoint)
{
    // A: u in [0, 2] (c = 2e-4), v in [0, 1e-6] (c = 10 KS_tol_knot);
    // B: u in [0, 1] (c = 1e-4).
    SurfacePtr a = flat(0, 2, 0, 1e-6), b = flat(0, 1, 0, 1);
    const double cA = 2e-4, cAv = 10 * KS_tol_knot, cB = 1e-4;
    ASSERT_GT(cAv, 1e-4 * 1e-6);
    Pair p;
    p.xs = std::vector<ks_xssd>{point(1.0, 0.5e-6, 0.25, 0.5)};
    p.cs = {cnorm(0.5, 0.2e-6, 0.75, 0.1, 0.5 * KS_tol_dist),
            cnorm(1.5, 0.9e-6, 0.6, 0.9, 2 * KS_tol_dist)};
    p.is = {inact(0.25, 0.3e-6, 0.4, 0.3)};
    p.close();
    const double in = 1 - 1e-6, out = 1 + 1e-6;
    struct Case {
        int side, dir;
        double x;
        int ok;
    };
    const Case cases[] = {
        // the intersection point
        {0, 0, 1.0 + in * cA, 0},
        {0, 0, 1.0 - in * cA, 0},
        {0, 0, 1.0 + out * cA, 1},
        {0, 0, 1.0 - out * cA, 1},
        {1, 0, 0.25 + in * cB, 0},
        {1, 0, 0.25 + out * cB, 1},
        // a common normal on the intersection counts; a separated one not
        {0, 0, 0.5 - in * cA, 0},
        {0, 0, 0.5 - out * cA, 1},
        {1, 0, 0.75 + in * cB, 0},
        {1, 0, 0.75 + out * cB, 1},
        {0, 0, 1.5, 1},
        {1, 0, 0.6, 1},
        // an inactive point
        {0, 0, 0.25 + in * cA, 0},
        {0, 0, 0.25 + out * cA, 1},
        {1, 0, 0.4 - in * cB, 0},
        {1, 0, 0.4 - out * cB, 1},
        // v on a short domain: the floor 10 KS_tol_knot
        {0, 1, 0.5e-6 + in * cAv, 0},
        {0, 1, 0.5e-6 + out * cAv, 1},
        {0, 1, 0.2e-6 - in * cAv, 0},
        {0, 1, 0.3e-6 + out * cAv, 1},
        // v on B
        {1, 1, 0.5 + in * cB, 0},
        {1, 1, 0.3 - out * cB, 1},
        // bad arguments
        {0, 0, kNaN, 0},
        {2, 0, 1.7, 0},
        {0, -1, 1.7, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_q_uv_split_ok(c.side, c.dir, c.x, &p.sp, p.ring, a.get(), b.get()), c.ok)
            << c.side << " " << c.dir << " " << c.x;

    // Nothing to keep clear of.
    EXPECT_EQ(ks_q_uv_split_ok(0, 0, 1.0, nullptr, nullptr, a.get(), b.get()), 1);
    EXPECT_EQ(ks_q_uv_split_ok(1, 0, 0.25, nullptr, nullptr, a.get(), nullptr), 0);
}

// ------------------------------------------------ one and two points

TEST(SplitLineChoice, OnePointSplitsTowardsTheEndItsCurveRunsTo)
{
    struct Case {
        double du, dv;
        int s_e_i;
        int dir;
        double value;
    };
    // A on [0, 4] x [0, 2], the point at (1, 0.5); B is planar, so the
    // curved A is split whatever B scores.
    const Case cases[] = {
        {1, 0.5, 0, 0, 2.5},    // +u: to u1 = 4, score 1 + 3/4
        {-1, 0.5, 0, 0, 0.5},   // -u: to u0 = 0, score 1 + 1/4
        {1, 0.5, 1, 0, 0.5},    // an end point runs backwards
        {1, 0.5, -1, 0, 2.5},   // a start point forwards
        {0.2, -0.5, 0, 1, 0.25}, // -v: to v0 = 0, score 1 + 1/4
        {0.2, 0.5, 2, 1, 0.25}, // an end point, +v reversed
    };
    SurfacePtr a = flat(0, 4, 0, 2), b = flat(0, 1, 0, 1, 1);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    for (const Case &c : cases) {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(1, 0.5, 0.99, 0.5, c.du, c.dv, 1, 0, c.s_e_i)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 0);
        EXPECT_EQ(d.dir, c.dir) << c.du << " " << c.dv << " " << c.s_e_i;
        EXPECT_DOUBLE_EQ(d.value, c.value) << c.du << " " << c.dv << " " << c.s_e_i;
    }
}

TEST(SplitLineChoice, TwoPointsSplitAtTheEstimatedMiddleOfTheirCurve)
{
    const double k = 0.1745942669596414;
    SurfacePtr a = flat(0, 1, 0, 1), b = flat(0, 1, 0, 1);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());

    // On B an arc from (0.2, 0.3) to (0.7, 0.5), leaving along (0.6, 0.8)
    // and arriving along (0.8, -0.6); on A both points coincide (score 0).
    const double lu = 0.2, lv = 0.3, mu = 0.7, mv = 0.5;
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.4, 0.4, lu, lv, 1, 0, 0.6, 0.8, -1),
                point(0.4 + 4e-11, 0.4, mu, mv, 1, 0, 0.8, -0.6, 1)};
        p.close();
        const Decision d = decide(A, B, p);
        const double o = std::hypot(mu - lu, mv - lv);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 1);
        EXPECT_EQ(d.dir, 0); // the chord runs mostly along u
        EXPECT_DOUBLE_EQ(d.value, (lu + mu) / 2 + k * o * 0.6 - k * o * 0.8);
    }
    // The first point of the ring ends a run: the second one leads.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.4, 0.4, mu, mv, 1, 0, 0.8, -0.6, 1),
                point(0.4 + 4e-11, 0.4, lu, lv, 1, 0, 0.6, 0.8, -1)};
        p.close();
        const Decision d = decide(A, B, p);
        const double o = std::hypot(mu - lu, mv - lv);
        EXPECT_EQ(d.side, 1);
        EXPECT_DOUBLE_EQ(d.value, (lu + mu) / 2 + k * o * 0.6 - k * o * 0.8);
    }
    // A chord mostly along v splits in v.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.4, 0.4, 0.3, 0.1, 1, 0, 0, 1), point(0.4, 0.4, 0.4, 0.9, 1, 0, -0.6, 0.8)};
        p.close();
        const Decision d = decide(A, B, p);
        const double o = std::hypot(0.1, 0.8);
        EXPECT_EQ(d.side, 1);
        EXPECT_EQ(d.dir, 1);
        EXPECT_DOUBLE_EQ(d.value, 0.5 + k * o * 1 - k * o * 0.8);
    }
    // Coincident on both sides: no split.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.4, 0.4, 0.6, 0.6), point(0.4 + 4e-11, 0.4, 0.6, 0.6 - 4e-11)};
        p.close();
        Decision d;
        d.value = 7.0;
        d.result = ks_xss_spsp_split(&A, &B, &p.sp, &p.ring, &d.side, &d.dir, &d.value, &d.err);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.err, 0);
        EXPECT_EQ(d.value, 7.0);
    }
}

// ------------------------------------------------------------ best gap

TEST(SplitLineChoice, BestGapPicksTheWidestBalancedGap)
{
    struct Case {
        const char *what;
        std::vector<double> u, v; // A's points (B's all sit at (0.5, 0.5))
        double vmax;              // A's v domain [0, vmax]
        int nsplit, split_dir;
        int dir;
        double lower, upper; // the gap split
    };
    const Case cases[] = {
        {"widest", {0.1, 0.2, 0.9}, {0.5, 0.5, 0.5}, 1, 0, -1, 0, 0.2, 0.9},
        {"balanced over wider", {0.1, 0.4, 0.6, 0.9}, {0.5, 0.5, 0.5, 0.5}, 1, 0, -1, 0, 0.4, 0.6},
        {"equal scores: the lower gap", {0.25, 0.5, 0.75}, {0.5, 0.5, 0.5}, 1, 0, -1, 0, 0.25, 0.5},
        {"wide at the end", {0.05, 0.1, 0.15, 0.2, 0.95}, {0.5, 0.5, 0.5, 0.5, 0.5}, 1, 0, -1, 0, 0.2,
         0.95},
        {"repeated values", {0.3, 0.3, 0.3, 0.8}, {0.5, 0.5, 0.5, 0.5}, 1, 0, -1, 0, 0.3, 0.8},
        {"in v", {0.5, 0.5, 0.5}, {0.1, 0.7, 0.8}, 1, 0, -1, 1, 0.1, 0.7},
        // A wide spread in v dilutes the gap widths in u: balance decides.
        {"diluted", {0.1, 0.2, 0.3, 0.9}, {0, 9, 4, 2}, 10, 1, 1, 0, 0.2, 0.3},
        {"undiluted", {0.1, 0.2, 0.3, 0.9}, {0.5, 0.5, 0.5, 0.5}, 1, 1, 1, 0, 0.3, 0.9},
        // A lower half split last in v prefers u even with a better v gap.
        {"after v, u", {0.1, 0.2, 0.3}, {0.1, 0.9, 0.6}, 1, 1, 1, 0, 0.1, 0.2},
        {"no split before", {0.1, 0.2, 0.3}, {0.1, 0.9, 0.6}, 1, 0, -1, 1, 0.1, 0.6},
        {"after u, no split before", {0.1, 0.2, 0.3}, {0.1, 0.9, 0.6}, 1, 0, 0, 1, 0.1, 0.6},
        // A lower half split last in u prefers v even with a better u gap.
        {"after u, v", {0.1, 0.9, 0.6}, {0.1, 0.2, 0.3}, 1, 1, 0, 1, 0.1, 0.2},
        {"after u, no v gap", {0.1, 0.9, 0.6}, {0.5, 0.5, 0.5}, 1, 1, 0, 0, 0.1, 0.6},
        {"not a lower half", {0.1, 0.9, 0.6}, {0.1, 0.2, 0.3}, 1, 0, 0, 0, 0.1, 0.6},
    };
    SurfacePtr b = flat(0, 1, 0, 1);
    for (const Case &c : cases) {
        SurfacePtr a = flat(0, 1, 0, c.vmax);
        ks_xss_piece A = piece_of(a.get(), c.nsplit, c.split_dir), B = piece_of(b.get());
        Pair p;
        for (size_t i = 0; i < c.u.size(); ++i)
            p.xs.push_back(point(c.u[i], c.v[i], 0.5, 0.5));
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1) << c.what;
        EXPECT_EQ(d.side, 0) << c.what;
        EXPECT_EQ(d.dir, c.dir) << c.what;
        EXPECT_DOUBLE_EQ(d.value, 0.501 * c.upper + 0.499 * c.lower) << c.what;
    }
}

TEST(SplitLineChoice, BestGapCountsCommonNormalsAndInactivePointsInBothPieces)
{
    SurfacePtr a = flat(0, 1, 0, 1), b = flat(0, 1, 0, 1);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    // Two points and an inactive point below both: split between them.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.6, 0.5, 0.5, 0.5), point(0.8, 0.5, 0.5, 0.5)};
        p.is = {inact(0.1, 0.5, 0.5, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.side, 0);
        EXPECT_EQ(d.dir, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.35);
    }
    // ... or above both.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.3, 0.5, 0.5, 0.5), point(0.2, 0.5, 0.5, 0.5)};
        p.is = {inact(0.9, 0.5, 0.5, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.side, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.6);
    }
    // A common normal on the intersection in both pieces is a gap end; one
    // outside B, a separated one and an inactive point outside A are not.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.1, 0.5, 0.5, 0.5), point(0.2, 0.5, 0.5, 0.5)};
        p.cs = {cnorm(0.6, 0.5, 0.5, 0.5, 0.0), cnorm(0.95, 0.5, 1.5, 0.5, 0.0),
                cnorm(0.9, 0.5, 0.5, 0.5, 1.0)};
        p.is = {inact(1.5, 0.5, 0.5, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.side, 0);
        EXPECT_EQ(d.dir, 0);
        // Entries 0.1, 0.2, 0.6: the gap 0.2 .. 0.6.
        EXPECT_DOUBLE_EQ(d.value, 0.501 * 0.6 + 0.499 * 0.2);
    }
}

// ------------------------------------------- separated common normals

// A bowl opening upwards, its lowest point (0, 0, -0.5) at the middle of
// [0, 2] x [0, 1], under the plane z = 0: the intersection is a closed loop
// around the common normal between the two.
struct LoopScene {
    SurfacePtr a, b;
    LoopScene(int typeB = 1, double kB = 0.0)
    {
        Bowl w;
        w.u0 = 0, w.u1 = 2, w.v0 = 0, w.v1 = 1;
        w.x0 = -1, w.w = 2, w.y0 = -1, w.h = 2, w.z0 = -0.5, w.k = 1;
        a = bowl(w);
        Bowl f;
        f.u0 = 0, f.u1 = 1, f.v0 = 0, f.v1 = 4;
        f.x0 = -2, f.w = 4, f.y0 = -2, f.h = 4, f.k = kB, f.stype = typeB;
        b = bowl(f);
    }
};

TEST(SplitLineChoice, SeparatedCommonNormalWithALoopAroundIt)
{
    LoopScene s;
    ks_xss_piece A = piece_of(s.a.get()), B = piece_of(s.b.get());
    // A normal between the bowl's bottom and the plane, its gap 0.5.
    Pair p;
    p.cs = {cnorm(1.0, 0.5, 0.5, 2.0, 0.5)};
    p.close();
    const Decision d = decide(A, B, p);
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.side, 0); // B is planar: only A may be split
    EXPECT_EQ(d.dir, 0);
    EXPECT_DOUBLE_EQ(d.value, 1.0);
    EXPECT_EQ(d.err, 0);

    int side = -9, dir = -9;
    double weight = -9;
    EXPECT_EQ(ks_get_cnorm_spsp_interior(&p.sp, p.ring, s.a.get(), s.b.get(), &side, &dir, &weight),
              &p.cs[0]);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(dir, 0);
    EXPECT_DOUBLE_EQ(weight, 1.0);

    // Both curved: B may be split too, and its v scores higher off-centre.
    LoopScene t(0, -0.01);
    Pair q;
    q.cs = {cnorm(1.0, 0.5, 0.5, 2.5, 0.5)};
    q.close();
    EXPECT_EQ(ks_get_cnorm_spsp_interior(&q.sp, q.ring, t.a.get(), t.b.get(), &side, &dir, &weight),
              &q.cs[0]);
    // A u 1, A v 1, B u 1, B v 1 - 0.25: A u wins (later ones must be greater).
    EXPECT_EQ(side, 0);
    EXPECT_EQ(dir, 0);
    EXPECT_DOUBLE_EQ(weight, 1.0);
}

TEST(SplitLineChoice, CommonNormalsThatDoNotServeAsSplitPlace)
{
    LoopScene s;
    const double wAu = 1.0 - 2 * 0.2 / 2; // A u of a normal at u 1.2 (A v 0.6)
    struct Case {
        const char *what;
        std::vector<ks_cnormd> cs;
        std::vector<ks_xssd> xs;
        int found; // index of the normal answered, -1 none
        int side, dir;
        double weight;
    };
    std::vector<Case> cases = {
        {"on the intersection", {cnorm(1.0, 0.5, 0.5, 2.0, 0.5 * KS_tol_dist)}, {}, -1, -1, -1, 0},
        {"outside A", {cnorm(2.1, 0.5, 0.5, 2.0, 0.5)}, {}, -1, -1, -1, 0},
        {"outside B", {cnorm(1.0, 0.5, 0.5, 4.1, 0.5)}, {}, -1, -1, -1, 0},
        {"at a corner of A", {cnorm(2.0, 1.0, 0.5, 2.0, 0.5)}, {}, -1, -1, -1, 0},
        {"not finite", {cnorm(kNaN, 0.5, 0.5, 2.0, 0.5)}, {}, -1, -1, -1, 0},
        {"too close to a point", {cnorm(1.0, 0.5, 0.5, 2.0, 0.5)},
         {point(1.0 + 1e-4, 0.5 + 5e-5, 0.7, 0.7)}, -1, -1, -1, 0},
        {"close in u only: v", {cnorm(1.0, 0.4, 0.5, 2.0, 0.5)},
         {point(1.0 + 1e-4, 0.9, 0.7, 0.7)}, 0, 0, 1, 1.0 - 2 * 0.1},
        {"the larger weight", {cnorm(1.2, 0.3, 0.5, 2.0, 0.5), cnorm(1.0, 0.5, 0.5, 2.0, 0.5)}, {}, 1,
         0, 0, 1.0},
        {"the first of equals", {cnorm(1.2, 0.3, 0.5, 2.0, 0.5), cnorm(0.8, 0.7, 0.5, 2.0, 0.5)}, {},
         0, 0, 0, wAu},
        {"v over u when greater", {cnorm(1.2, 0.5, 0.5, 2.0, 0.5)}, {}, 0, 0, 1, 1.0},
        // On a u-end of A: split across it in v, 2 - x_v reduced by 1.
        {"on a u-end of A", {cnorm(0.0, 0.3, 0.5, 2.0, 0.5)}, {}, 0, 0, 1, 1.0 - 2 * 0.2},
        {"on a v-end of A", {cnorm(1.5, 1.0, 0.5, 2.0, 0.5)}, {}, 0, 0, 0, 1.0 - 2 * 0.5 / 2},
    };
    for (Case &c : cases) {
        Pair p;
        p.cs = c.cs;
        p.xs = c.xs;
        p.close();
        int side = -9, dir = -9;
        double weight = -9;
        const ks_cnormd *r =
            ks_get_cnorm_spsp_interior(&p.sp, p.ring, s.a.get(), s.b.get(), &side, &dir, &weight);
        if (c.found < 0) {
            EXPECT_EQ(r, nullptr) << c.what;
            EXPECT_EQ(side, -1) << c.what;
            EXPECT_EQ(dir, -1) << c.what;
            EXPECT_EQ(weight, 0.0) << c.what;
            continue;
        }
        EXPECT_EQ(r, &p.cs[c.found]) << c.what;
        EXPECT_EQ(side, c.side) << c.what;
        EXPECT_EQ(dir, c.dir) << c.what;
        EXPECT_NEAR(weight, c.weight, 1e-12) << c.what;
    }
}

TEST(SplitLineChoice, LoopTestAtSeparatedCommonNormals)
{
    struct Case {
        const char *what;
        double kB, dist;
        double zA; // height of the bowl's bottom
        int loop;
    };
    // The bowl z = zA + (x^2 + y^2) against B: z = kB (x^2 + y^2) over
    // [-2, 2]^2 (local k = 16 kB).
    const Case cases[] = {
        {"bowl under a plane", 0.0, 0.5, -0.5, 1},
        {"bowl under a flatter bowl", 0.5, 0.5, -0.5, 1},
        {"bowl over a plane", 0.0, -0.5, 0.5, 0}, // curving away from the gap
        {"bowl under an equal bowl", 1.0, 0.5, -0.5, 0},
        {"bowl under a steeper bowl", 2.0, 0.5, -0.5, 0},
        {"gap beyond reach", 0.0, 1e6, -1e6, 0},
    };
    for (const Case &c : cases) {
        Bowl w;
        w.u0 = 0, w.u1 = 2, w.v0 = 0, w.v1 = 1;
        w.x0 = -1, w.w = 2, w.y0 = -1, w.h = 2, w.z0 = c.zA, w.k = 4; // k = 4: z = x^2 + y^2
        SurfacePtr a = bowl(w);
        Bowl f;
        f.u0 = 0, f.u1 = 1, f.v0 = 0, f.v1 = 4;
        f.x0 = -2, f.w = 4, f.y0 = -2, f.h = 4, f.k = 16 * c.kB;
        SurfacePtr b = bowl(f);
        Pair p;
        p.cs = {cnorm(1.0, 0.5, 0.5, 2.0, c.dist)};
        p.close();
        int side, dir;
        double weight;
        const ks_cnormd *r =
            ks_get_cnorm_spsp_interior(&p.sp, p.ring, a.get(), b.get(), &side, &dir, &weight);
        EXPECT_EQ(r != nullptr, c.loop == 1) << c.what;
    }

    // A saddle under a plane: the intersection crosses itself, no loop.
    Bowl w;
    w.x0 = -1, w.w = 2, w.y0 = -1, w.h = 2, w.z0 = -0.5, w.k = 4, w.kv = -4;
    SurfacePtr saddle = bowl(w);
    SurfacePtr plane = flat(0, 1, 0, 1);
    Pair p;
    p.cs = {cnorm(0.5, 0.5, 0.5, 0.5, 0.5)};
    p.close();
    int side, dir;
    double weight;
    EXPECT_EQ(ks_get_cnorm_spsp_interior(&p.sp, p.ring, saddle.get(), plane.get(), &side, &dir,
                                         &weight),
              nullptr);
}

// --------------------------------------------------- unsound input

TEST(SplitLineChoice, NonFiniteParametersAreNeverAnswered)
{
    SurfacePtr a = flat(0, 1, 0, 1), b = flat(0, 1, 0, 1);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get());
    // One point without a parameter on A: B is split.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(kNaN, 0.5, 0.3, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 1);
        EXPECT_DOUBLE_EQ(d.value, 0.65);
    }
    // ... on both: no split.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(kNaN, 0.5, 0.3, kNaN, 1, 0, kNaN, kNaN)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 0);
    }
    // Points without parameters leave the gaps to the others.
    {
        Pair p;
        p.xs = std::vector<ks_xssd>{point(0.1, 0.5, 0.5, 0.5), point(kNaN, 0.5, 0.5, 0.5), point(0.2, 0.5, 0.5, 0.5),
                point(0.9, kNaN, 0.5, 0.5)};
        p.close();
        const Decision d = decide(A, B, p);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.side, 0);
        EXPECT_EQ(d.dir, 0);
        EXPECT_DOUBLE_EQ(d.value, 0.501 * 0.2 + 0.499 * 0.1);
    }
}

TEST(SplitLineChoice, BadPiecesAndBrokenRings)
{
    SurfacePtr a = flat(0, 1, 0, 1), b = flat(0, 1, 0, 1), thin = flat(0, 1, 0.5, 0.5);
    ks_xss_piece A = piece_of(a.get()), B = piece_of(b.get()), T = piece_of(thin.get());
    ks_xss_piece none{};
    Pair p;
    p.close();
    int side = -9, dir = -9, err = -9;
    double value = -9;
    EXPECT_EQ(ks_xss_spsp_split(nullptr, &B, &p.sp, &p.ring, &side, &dir, &value, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_spsp_split(&A, &none, &p.sp, &p.ring, &side, &dir, &value, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_spsp_split(&A, &T, &p.sp, &p.ring, &side, &dir, &value, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_spsp_split(&A, &B, &p.sp, &p.ring, nullptr, &dir, &value, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(side, -9);
    EXPECT_EQ(value, -9);
    // Without an error address and without a span pair.
    EXPECT_EQ(ks_xss_spsp_split(&A, &B, nullptr, nullptr, &side, &dir, &value, nullptr), 1);

    // A ring whose last member leads back into the middle, not to its head:
    // the walks end.
    Pair q;
    q.xs = std::vector<ks_xssd>{point(0.1, 0.5, 0.5, 0.5), point(0.2, 0.5, 0.5, 0.5), point(0.5, 0.5, 0.5, 0.5),
            point(0.9, 0.5, 0.5, 0.5)};
    q.cs = {cnorm(0.3, 0.5, 0.5, 0.5, 0.5), cnorm(0.4, 0.5, 0.5, 0.5, 0.5)};
    q.close();
    q.xs[3].next = &q.xs[1];
    q.cs[1].next = &q.cs[1];
    const Decision d = decide(A, B, q);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.err, 1);
    int s = -9, r = -9;
    double w = -9;
    EXPECT_EQ(ks_get_cnorm_spsp_interior(&q.sp, q.ring, a.get(), b.get(), &s, &r, &w), nullptr);
    q.cs[1].next = &q.cs[0];
    q.xs[3].next = nullptr;
    EXPECT_EQ(decide(A, B, q).err, 1);
    q.xs[3].next = &q.xs[0];
    EXPECT_EQ(decide(A, B, q).result, 1);
    q.xs[3].next = &q.xs[1];
    EXPECT_EQ(ks_q_uv_split_ok(0, 0, 0.7, &q.sp, q.ring, a.get(), b.get()), 1);
    EXPECT_EQ(ks_q_uv_split_ok(0, 0, 0.9, &q.sp, q.ring, a.get(), b.get()), 0);
}

} // namespace
