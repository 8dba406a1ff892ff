// Whether a face of the other side lies in the wedge between the two faces
// meeting at a trimming edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/classification/face_between.h"
#include "error_hooks.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_attributes.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"

namespace {

// Directions across an edge along +x live in the (y, z) plane.
struct YZ {
    double y, z;
};

// A face through the x axis (the edge, D = +x at the origin) leaving it in
// the direction w of the (y, z) plane, with oriented unit normal n (n
// perpendicular to w), bending with normal curvature k across the edge:
// straight for k = 0, else along a circle of radius 1 / |k| towards n
// (k > 0) or away from it.  Its surface is linear in u over [-1, 1] along x
// and one rational quadratic arc in v over [0, 1]; the edge is v = 0 and
// the point on it (0, 0) is the origin.  The curvature is the independent
// truth: a circle of radius r curves by 1 / r.
struct Fan {
    ks_face *face = nullptr;
    double uv[2] = {0.0, 0.0};
    double n[3];
    Fan(YZ w, YZ nn, double k, double angle = 0.5)
    {
        n[0] = 0.0;
        n[1] = nn.y;
        n[2] = nn.z;
        // Profile control points in (y, z) and the middle weight.
        double p1y, p1z, p2y, p2z, wm = 1.0;
        if (k == 0.0) {
            p1y = 0.5 * w.y, p1z = 0.5 * w.z, p2y = w.y, p2z = w.z;
        } else {
            const double r = 1.0 / std::fabs(k), s = k > 0 ? 1.0 : -1.0;
            const double t = r * std::tan(0.5 * angle);
            p1y = t * w.y, p1z = t * w.z;
            p2y = r * std::sin(angle) * w.y + s * r * (1.0 - std::cos(angle)) * nn.y;
            p2z = r * std::sin(angle) * w.z + s * r * (1.0 - std::cos(angle)) * nn.z;
            wm = std::cos(0.5 * angle);
        }
        const double prof[3][3] = {{0.0, 0.0, 1.0}, {p1y, p1z, wm}, {p2y, p2z, 1.0}};
        std::vector<double> pts;
        for (const auto &p : prof)
            for (double x : {-1.0, 1.0})
                pts.insert(pts.end(), {x, p[0], p[1], p[2]});
        ks_surface *s = srftest::make_surface(3, 1, 2, {-1, 1}, {0, 0, 1, 1}, pts, 0, 1);
        // Su x Sv at the edge is x x w, w turned a quarter about +x.
        const int flip = (-w.z * nn.y + w.y * nn.z) > 0 ? 0 : 1;
        face = ks_bld_face(nullptr, nullptr, nullptr, s, flip, 0, nullptr);
    }
    ~Fan() { ks_db_face(&face); }
    Fan(const Fan &) = delete;
    Fan &operator=(const Fan &) = delete;
};

const double D[3] = {1, 0, 0};
const double mD[3] = {-1, 0, 0};

YZ up{0, 1}, down{0, -1}, north{1, 0}, south{-1, 0};

// An order-2 derivative triangle filled at a fan's edge point.
struct Grid {
    ks_spoint S, Su, Sv, Suu, Suv, Svv;
    double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3], N[3];
    ks_spoint *at(Fan &f)
    {
        ks_set_sp2(&S, &Su, &Sv, &Suu, &Suv, &Svv, P, Pu, Pv, Puu, Puv, Pvv);
        EXPECT_EQ(ks_eval_face_2n(f.uv, f.face, &S, N), 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(N[c], f.n[c], 1e-12);
        return &S;
    }
};

struct FaceBetween : SilentErrorHook {};

// The fixture's normals and curvatures are what they claim: the kernel's
// normal curvature across the edge of a fan bending by k is k.
TEST_F(FaceBetween, FansCurveAsBuilt)
{
    for (double k : {0.0, 1.0, -1.0, 2.5, -0.25}) {
        Fan f(south, up, k);
        double P[3], N[3];
        ASSERT_GE(ks_eval_face_0_n(0.0, 0.0, f.face, P, N), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(P[c], 0.0, 1e-14);
            EXPECT_NEAR(N[c], f.n[c], 1e-14);
        }
        double kn = 7.0;
        int err = 0;
        double uv[2] = {0.0, 0.0};
        ks_curva_srf_ns(uv, mD, 0, f.face->flipnorm, f.face->srf, &kn, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(kn, k, 1e-12) << k;
    }
}

// Without G the edge has no wedge: all three answer 1 and touch nothing
// (null faces, uv points and grids are not looked at).
TEST_F(FaceBetween, NoTwinFaceLiesBetween)
{
    const double nF[3] = {0, 0, 1}, nE[3] = {0, 1, 0};
    int err = 0;
    EXPECT_EQ(ks_f_betw_fe_ft(0, D, nF, nE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, nF, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_tan(1, D, nF, nE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              1);
    EXPECT_EQ(err, 0);
}

// Faces crossing at angles: the answer comes from the sines alone.  F and
// E are handed in as null, so any curvature asked of them would fail.
// Directions are in the (y, z) plane across the edge D = +x; a face going
// in direction w has normal n, and F's half-face goes along D x nF.
TEST_F(FaceBetween, CrossingFacesAnswerFromTheSines)
{
    const double r = std::sqrt(0.5);
    struct Case {
        YZ nE, gDir, gN, fDir;
        int want;
        const char *what;
    } cases[] = {
        // E and G in one plane z = 0 (E going north, G south, both facing
        // up): F standing perpendicular to both, up into the open side or
        // down into the other.
        {up, south, up, up, 1, "flat edge, F up"},
        {up, south, up, down, 0, "flat edge, F down"},
        // A convex edge: E on top going north, G down the side facing
        // south.  The open side spans three quarters.
        {up, down, south, up, 1, "convex, F up"},
        {up, down, south, south, 1, "convex, F south"},
        {up, down, south, {r, -r}, 0, "convex, F into the corner"},
        {up, down, south, {-r, -r}, 1, "convex, F down-south"},
        // A concave edge: E going up facing south, G going south facing up;
        // the open side is the quarter between them.
        {south, south, up, {-r, r}, 1, "concave, F into the open quarter"},
        {south, south, up, {r, r}, 0, "concave, F behind E"},
        {south, south, up, {-r, -r}, 0, "concave, F under G"},
    };
    for (const Case &c : cases) {
        Fan G(c.gDir, c.gN, 0.0);
        // F's normal from its direction: D x nF = fDir.
        const double nF[3] = {0, c.fDir.z, -c.fDir.y};
        const double nE[3] = {0, c.nE.y, c.nE.z};
        int err = 0;
        EXPECT_EQ(ks_f_betw_fe_ft(0, D, nF, nE, nullptr, nullptr, G.face, nullptr, nullptr, G.uv, &err), c.want)
            << c.what;
        EXPECT_EQ(err, 0) << c.what;
    }
}

// F tangent to G across the edge (same direction, same normal): F lies on
// G's open side when it bends more strongly towards its normal than G, by
// more than KS_tol_dist; `flag` also takes an excess above -KS_tol_dist.
// Here E goes up facing south and G, F go south facing up (a concave edge,
// the open quarter above G).
TEST_F(FaceBetween, TangentFacesCompareTheirCurvatures)
{
    const double tol = KS_tol_dist;
    struct Case {
        double kF, kG;
        int want, want_flagged;
    } cases[] = {
        {1.0 + 2 * tol, 1.0, 1, 1}, {1.0 + 0.5 * tol, 1.0, 0, 1}, {1.0, 1.0, 0, 1},
        {1.0 - 0.5 * tol, 1.0, 0, 1}, {1.0 - 2 * tol, 1.0, 0, 0}, {0.0, -1.0, 1, 1},
        {0.0, 0.0, 0, 1},           {-2.0, 0.5, 0, 0},           {2 * tol, 0.0, 1, 1},
    };
    Fan E(up, south, 0.0);
    for (const Case &c : cases) {
        Fan G(south, up, c.kG), F(south, up, c.kF);
        for (int flag = 0; flag < 2; ++flag) {
            const int want = flag ? c.want_flagged : c.want;
            int err = 0;
            EXPECT_EQ(ks_f_betw_fe_ft(flag, D, F.n, E.n, F.face, E.face, G.face, F.uv, E.uv, G.uv, &err), want)
                << c.kF << " " << c.kG << " flag " << flag;
            EXPECT_EQ(err, 0);
            // F and E overlapping (E's normal taken as F's) breaks the same
            // tie the same way.
            EXPECT_EQ(ks_f_betw_fe_ft_ovl(flag, D, F.n, F.face, F.face, G.face, F.uv, F.uv, G.uv, &err), want)
                << c.kF << " " << c.kG << " flag " << flag << " overlap";
            EXPECT_EQ(err, 0);
            // F touching E (E going north, facing up like F): the same tie
            // with F's curvature from its derivative grid.
            Fan Et(north, up, 0.0);
            Grid gF, gE;
            EXPECT_EQ(ks_f_betw_fe_ft_tan(flag, D, F.n, Et.n, F.face, Et.face, G.face, gF.at(F), gE.at(Et), G.uv,
                                          &err),
                      want)
                << c.kF << " " << c.kG << " flag " << flag << " tangent";
            EXPECT_EQ(err, 0);
        }
    }
}

// E tangent to G with opposite normals: both leave the edge on one side,
// back to back.  Whether they part (their curvatures away from each other
// add up to more than 0) decides, whatever F does; F is not looked at.
TEST_F(FaceBetween, FoldedEdgeComparesEAndG)
{
    struct Case {
        double kE, kG;
        int want;
    } cases[] = {{1.0, 1.0, 1}, {0.5, 0.0, 1}, {1.0, -1.0, 0}, {-1.0, -1.0, 0}, {0.0, 0.0, 0}, {-0.5, 1.0, 1}};
    for (const Case &c : cases) {
        Fan G(south, up, c.kG), E(south, down, c.kE);
        for (YZ fDir : {up, down}) {
            const double nF[3] = {0, fDir.z, -fDir.y};
            int err = 0;
            EXPECT_EQ(ks_f_betw_fe_ft(0, D, nF, E.n, nullptr, E.face, G.face, nullptr, E.uv, G.uv, &err), c.want)
                << c.kE << " " << c.kG;
            EXPECT_EQ(err, 0);
        }
    }
}

// F overlapping E: F's side of G from the sine, else (F tangent to G) the
// curvatures.
TEST_F(FaceBetween, OverlappingFacesAnswerFromGsSide)
{
    Fan G(down, south, 0.0); // a convex edge under E going north, facing up
    int err = 0;
    const double nUp[3] = {0, 0, 1}, nDown[3] = {0, 0, -1};
    // F (and E) on top facing up: (D x nG) . nF = -1.
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, nUp, nullptr, nullptr, G.face, nullptr, nullptr, G.uv, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, nDown, nullptr, nullptr, G.face, nullptr, nullptr, G.uv, &err), 0);
    EXPECT_EQ(err, 0);

    // F tangent to G with opposite normals: E's and G's curvatures decide.
    Fan G2(south, up, 0.5);
    Fan E1(south, down, 1.0), E2(south, down, -1.0);
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, nDown, nullptr, E1.face, G2.face, nullptr, E1.uv, G2.uv, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, nDown, nullptr, E2.face, G2.face, nullptr, E2.uv, G2.uv, &err), 0);
    EXPECT_EQ(err, 0);
}

// F touching E with opposite normals: the curvatures of E and F across the
// edge decide whether they part, and G's enters when G is tangent to them.
TEST_F(FaceBetween, TouchingFacesWithOppositeNormals)
{
    int err = 0;
    // E going north facing up, F going south facing down, G down the side
    // (a convex edge): |(D x nG) . nE| = 1.  F and E part when
    // kE + kF < 0 ... with both curvatures taken in the direction each
    // face is read in.
    Fan G(down, south, 0.0);
    struct Case {
        double kE, kF;
        int want;
    } cases[] = {{-1.0, 0.0, 1}, {0.0, -1.0, 1}, {1.0, 0.0, 0}, {0.5, -0.5, 0}, {0.0, 0.0, 0}};
    for (const Case &c : cases) {
        Fan E(north, up, c.kE), F(south, down, c.kF);
        Grid gF, gE;
        EXPECT_EQ(ks_f_betw_fe_ft_tan(0, D, F.n, E.n, F.face, E.face, G.face, gF.at(F), gE.at(E), G.uv, &err),
                  c.want)
            << c.kE << " " << c.kF;
        EXPECT_EQ(err, 0);
    }

    // G tangent to E with opposite normals too (G going south facing
    // down, like F): kE + kG < 0 with kE + kF >= 0 answers 0, kE + kG >= 0
    // with kE + kF <= 0 answers 1, otherwise F against G.
    struct Tie {
        double kE, kF, kG;
        int want;
    } ties[] = {
        {0.0, 1.0, -1.0, 0},
        {0.0, -1.0, 1.0, 1},
        {0.0, 1.0 + 2 * KS_tol_dist, 1.0, 1},
        {0.0, 1.0, 1.0 + 2 * KS_tol_dist, 0},
    };
    for (const Tie &t : ties) {
        Fan E(north, up, t.kE), F(south, down, t.kF), G2(south, down, t.kG);
        Grid gF, gE;
        EXPECT_EQ(ks_f_betw_fe_ft_tan(0, D, F.n, E.n, F.face, E.face, G2.face, gF.at(F), gE.at(E), G2.uv, &err),
                  t.want)
            << t.kE << " " << t.kF << " " << t.kG;
        EXPECT_EQ(err, 0);
    }
}

// A triangle z = 0 whose side v = 0 is collapsed into the origin: its apex
// sits on the edge, facing up (+z), going south.
ks_face *apex_face()
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 0, -1, -1, 0, 1, -1, 0});
    ks_set_poleuv(s);
    EXPECT_NE(s->polev, 0);
    return ks_bld_face(nullptr, nullptr, nullptr, s, 1, 0, nullptr);
}

struct Report {
    int routine, location, kind, err;
};

// A curvature tie at a point on a collapsed side of a surface has no
// curvature across the edge to compare: 0, reported at location 3.
TEST(FaceBetweenFailures, CurvatureTieAtAPoleFails)
{
    ks_face *apex = apex_face();
    const double uvApex[2] = {0.5, 0.0};
    const double nUp[3] = {0, 0, 1};
    Fan E(up, south, 0.0), G(south, up, 0.0), F(south, up, 1.0);
    {
        // F at the pole, tangent to G.
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_f_betw_fe_ft(1, D, nUp, E.n, apex, E.face, G.face, uvApex, E.uv, G.uv, &err), 0);
        EXPECT_EQ(err, 3);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 6877);
        EXPECT_EQ(ErrorLog::location, 3);
        EXPECT_EQ(ErrorLog::kind, 904);
    }
    {
        // G at the pole, F tangent to it.
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_f_betw_fe_ft(1, D, F.n, E.n, F.face, E.face, apex, F.uv, E.uv, uvApex, &err), 0);
        EXPECT_EQ(err, 3);
        EXPECT_EQ(ErrorLog::routine, 6877);
        EXPECT_EQ(ErrorLog::location, 3);
    }
    {
        // E at the pole, folded back onto G.
        ErrorLog log;
        int err = 0;
        const double nDown[3] = {0, 0, -1};
        EXPECT_EQ(ks_f_betw_fe_ft(0, D, nUp, nDown, nullptr, apex, G.face, nullptr, uvApex, G.uv, &err), 0);
        EXPECT_EQ(err, 3);
        EXPECT_EQ(ErrorLog::routine, 6877);
        EXPECT_EQ(ErrorLog::location, 3);
    }
    {
        // Inside the triangle the same tie is broken as usual: both flat,
        // equal curvatures, taken with the flag.
        ErrorLog log;
        int err = 0;
        const double uvIn[2] = {0.5, 0.5};
        EXPECT_EQ(ks_f_betw_fe_ft(1, D, nUp, E.n, apex, E.face, G.face, uvIn, E.uv, G.uv, &err), 1);
        EXPECT_EQ(ks_f_betw_fe_ft(0, D, nUp, E.n, apex, E.face, G.face, uvIn, E.uv, G.uv, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ErrorLog::calls, 0);
    }
    ks_db_face(&apex);
}

// Failures answer 0 with the location in *err and one report.
TEST(FaceBetweenFailures, UnusableInputsReportTheirLocation)
{
    Fan E(up, south, 0.0), G(south, up, 0.0), F(south, up, 1.0);
    struct Call {
        const char *what;
        int routine, location;
        int (*call)(Fan &, Fan &, Fan &, int *);
    } calls[] = {
        {"no uvG", 6877, 1,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             return ks_f_betw_fe_ft(0, D, F.n, E.n, F.face, E.face, G.face, F.uv, E.uv, nullptr, err);
         }},
        {"G without a surface", 6877, 1,
         [](Fan &F, Fan &E, Fan &, int *err) {
             ks_face *bare = ks_bld_face(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
             const int r = ks_f_betw_fe_ft(0, D, F.n, E.n, F.face, E.face, bare, F.uv, E.uv, F.uv, err);
             ks_db_face(&bare);
             return r;
         }},
        {"D not finite", 6877, 1,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             const double bad[3] = {NAN, 0, 0};
             return ks_f_betw_fe_ft(0, bad, F.n, E.n, F.face, E.face, G.face, F.uv, E.uv, G.uv, err);
         }},
        {"tie without F", 6877, 2,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             return ks_f_betw_fe_ft(0, D, F.n, E.n, nullptr, E.face, G.face, F.uv, E.uv, G.uv, err);
         }},
        {"tie at a uv point that is not finite", 6877, 2,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             const double bad[2] = {NAN, 0.0};
             return ks_f_betw_fe_ft(0, D, F.n, E.n, F.face, E.face, G.face, bad, E.uv, G.uv, err);
         }},
        {"overlap, no uvG", 6878, 1,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             return ks_f_betw_fe_ft_ovl(0, D, F.n, F.face, E.face, G.face, F.uv, E.uv, nullptr, err);
         }},
        {"overlap tie without F", 6878, 2,
         [](Fan &F, Fan &E, Fan &G, int *err) {
             return ks_f_betw_fe_ft_ovl(0, D, F.n, nullptr, E.face, G.face, F.uv, E.uv, G.uv, err);
         }},
        {"tangent, nE not finite", 6879, 1,
         [](Fan &F, Fan &, Fan &G, int *err) {
             const double bad[3] = {0, INFINITY, 0};
             return ks_f_betw_fe_ft_tan(0, D, F.n, bad, F.face, F.face, G.face, nullptr, nullptr, G.uv, err);
         }},
        {"tangent tie without a grid", 6879, 3,
         [](Fan &F, Fan &, Fan &G, int *err) {
             return ks_f_betw_fe_ft_tan(0, D, F.n, F.n, F.face, F.face, G.face, nullptr, nullptr, G.uv, err);
         }},
        {"tangent tie on a grid without partials", 6879, 3,
         [](Fan &F, Fan &, Fan &G, int *err) {
             Grid g;
             ks_spoint *S = g.at(F);
             for (int c = 0; c < 3; ++c)
                 g.Pu[c] = g.Pv[c] = 0.0;
             return ks_f_betw_fe_ft_tan(0, D, F.n, F.n, F.face, F.face, G.face, S, S, G.uv, err);
         }},
        {"tangent tie on a grid without second partials", 6879, 2,
         [](Fan &F, Fan &, Fan &G, int *err) {
             Grid g;
             ks_spoint *S = g.at(F);
             g.Su.unext = nullptr;
             return ks_f_betw_fe_ft_tan(0, D, F.n, F.n, F.face, F.face, G.face, S, S, G.uv, err);
         }},
    };
    for (const Call &c : calls) {
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(c.call(F, E, G, &err), 0) << c.what;
        EXPECT_EQ(err, c.location) << c.what;
        EXPECT_EQ(ErrorLog::routine, c.routine) << c.what;
        EXPECT_EQ(ErrorLog::location, c.location) << c.what;
        EXPECT_EQ(ErrorLog::kind, 904) << c.what;
    }
}

// Nothing is allocated by the predicates themselves; with every
// allocation refused they answer as before and leave nothing behind.
TEST_F(FaceBetween, AnswerWithMemoryRefused)
{
    Fan E(up, south, 0.0), G(south, up, 1.0), F(south, up, 1.0 + 2 * KS_tol_dist), Et(north, up, 0.0);
    Grid gF, gE;
    ks_spoint *sF = gF.at(F), *sE = gE.at(Et);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    int err = 0;
    EXPECT_EQ(ks_f_betw_fe_ft(0, D, F.n, E.n, F.face, E.face, G.face, F.uv, E.uv, G.uv, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_ovl(0, D, F.n, F.face, F.face, G.face, F.uv, F.uv, G.uv, &err), 1);
    EXPECT_EQ(ks_f_betw_fe_ft_tan(0, D, F.n, Et.n, F.face, Et.face, G.face, sF, sE, G.uv, &err), 1);
    EXPECT_EQ(err, 0);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
