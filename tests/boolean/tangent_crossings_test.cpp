// Face/face data at tangent and overlapping crossings, and the
// classifications and angle test that serve them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/records/edge_face_data.h"
#include "boolean/records/crossing_lookup.h"
#include "boolean/face_face/tangent_crossings.h"
#include "error_hooks.h"
#include "eval/surface_normals.h"
#include "object/model/eval_records.h"
#include "object/point/point_grid.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

// ------------------------------------------------------------ fixtures

// A face over [0, 1] x [0, 1] on the bi-quadratic surface
// z = c (2v - 1)^2 - c e^2 (2u - 1)^2 - that is, over x = 2u, y = 2v - 1,
// z = c y^2 - c e^2 (x - 1)^2, through (1, 0, 0) with normal +z there; its
// intersection with the plane z = 0 near that point is the two lines
// y = +-e (x - 1).
ks_face *saddle_face(double c, double e, const std::vector<std::vector<double>> &loop = unit_square_ccw())
{
    const double X[3] = {1, -1, 1}, Y[3] = {1, -1, 1}; // Bezier controls of (2s - 1)^2
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            pts.push_back(static_cast<double>(i));
            pts.push_back(static_cast<double>(j) - 1.0);
            pts.push_back(c * Y[j] - c * e * e * X[i]);
        }
    ks_surface *s = srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    return hand_face(s, 0, polygon_ring(loop));
}

// A crossing point of a tedge at parameter t and 3-D point P, uv on the
// tedge's own face, with one hit on F at uvF with the given tangency code
// and side codes (along the tedge's curve).
ks_tefxdp *crossing(double t, const double P[3], const double uv[2], ks_face *F, const double uvF[2],
                    int tan, int before, int after)
{
    const int tans[2] = {tan, 11111}, sides[2] = {before, after};
    const double uv4[4] = {uv[0], uv[1], 0, 0};
    ks_tefxd *hit = ks_bld_tefxd(nullptr, F, uvF, tans, sides, nullptr, 0.0);
    return ks_bld_tefxdp(nullptr, 0, P, uv4, t, t, 0.0, 0, hit);
}

std::vector<ks_ffxd *> records(ks_ffxdh *h)
{
    std::vector<ks_ffxd *> out;
    ks_fAfBxd *n = h->fAfBxd;
    if (!n)
        return out;
    do {
        ks_ffxd *r = n->ffxd;
        if (r)
            do {
                out.push_back(r);
                r = r->next;
            } while (r != n->ffxd);
        n = n->next;
    } while (n != h->fAfBxd);
    return out;
}

struct Run {
    ks_tefxdh *list = ks_bld_tefxdh(nullptr);
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    int count = 0, err = 0;
    ~Run()
    {
        ks_db_tefxdh(&list);
        ks_db_ffxdh(&ff);
    }
};

const double kUp[3] = {0, 0, 1};

// ------------------------------------------------------------ angle test

TEST(DirBetween, InsideTheAngleFromD1ToD2)
{
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        std::vector<double> V, D1, D2, N;
        int in;
        const char *what;
    };
    const std::vector<Case> cases = {
        {{r, r, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, "between x and y"},
        {{r, -r, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, "right of D1"},
        {{-r, r, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, "past D2"},
        {{r, r, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, "turning the other way round"},
        {{r, -r, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, "below D1, about -z: s2 negative"},
        {{-r, r, 0}, {1, 0, 0}, {-1, -1e-3, 0}, {0, 0, 1}, 1, "a reflex angle"},
        {{0, -1, 0}, {1, 0, 0}, {-1, -1e-3, 0}, {0, 0, 1}, 0, "outside a reflex angle"},
        {{2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, "along D1"},
        {{-2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, "against D1"},
        {{0, 3, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, "along D2"},
        {{0, -3, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, "against D2: s1 negative"},
        {{1, 1e-9, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, "within the tolerance of D1"},
        {{1e-9, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 1, "half plane"},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, "along N"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_dir_betw(c.V.data(), c.D1.data(), c.D2.data(), c.N.data()), c.in) << c.what;
    const double bad[3] = {NAN, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    EXPECT_EQ(ks_dir_betw(bad, x, y, kUp), 0);
    EXPECT_EQ(ks_dir_betw(x, x, y, nullptr), 0);
}

// ------------------------------------------------------------ two branches

// A corner of the square [0, 2]^2 at (2, 0): the bottom edge arrives along
// +x under F (code -2), the right edge leaves along +y in F (code 3).  Every
// face-between test answers yes (the edges have no twins).  With D2 along
// the leaving edge (|N| < KS_tol_dist) the entering half that runs on along
// that edge must come as one complete slot: present, on_edge and side
// together.
TEST(TwoBranchClassification, EnteringHalfAlongTheLeavingEdgeIsOneSlot)
{
    FaceHolder E(efx_square_face());
    FaceHolder F(saddle_face(1.0, 1.0));
    std::vector<ks_tedge *> ring = loop_edges(E.f);
    ks_tedge *bottom = ring[0], *right = ring[1];
    const double V[3] = {2, 0, 0}, uvE[2] = {2, 0}, uvF[2] = {0.5, 0.5};
    ks_tefxdp *P0 = crossing(1.0, V, uvE, F.f, uvF, 1, -2, 3);
    ks_tefxdp *P1 = crossing(0.0, V, uvE, F.f, uvF, 1, -2, 3);
    double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
    ks_spoint c[6];
    ks_spoint *grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Pu, Pv, Puu, Puv, Pvv);
    double uv[2] = {2, 0}, N[3];
    ASSERT_EQ(ks_eval_face_2n(uv, E.f, grid, N), 1);

    const double r = 1 / std::sqrt(2.0);
    const double D1[3] = {r, r, 0};
    struct Case {
        std::vector<double> D2;
        // expected (present, on_edge, side) of exit slots 1, 2 and entry slots 1, 2
        int x1[3], x2[3], n1[3], n2[3];
        const char *what;
    };
    // D1 = (1, 1)/sqrt 2 lies left of the arriving edge (c0 = +y), so I = -1.
    const std::vector<Case> cases = {
        // T1.D2 <= 0: K = 1 from tau = D2.(nE x -D1) > 0; the half -K D2 = +y enters along the edge.
        {{0, -1, 0}, {-1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {-1, 1, 1}, "T1.D2 <= 0"},
        // T1.D2 > 0: K = -1 from tau < 0; the entering half is slot 1 with present K.
        {{0, 1, 0}, {-1, 1, 0}, {0, 0, 0}, {-1, 1, 1}, {0, 0, 0}, "T1.D2 > 0"},
    };
    for (const Case &k : cases) {
        ks_ewf_answer2 ex, en;
        for (int s = 0; s < 2; ++s)
            ex.slot[s] = en.slot[s] = ks_ewf_answer{7, 7, 7};
        int err = 0;
        ks_e_wrt_f_tan2(0, bottom, P0, right, P1, D1, k.D2.data(), kUp, kUp, grid, grid, &ex, &en, &err);
        EXPECT_EQ(err, 0) << k.what;
        const ks_ewf_answer *got[4] = {&ex.slot[0], &ex.slot[1], &en.slot[0], &en.slot[1]};
        const int *want[4] = {k.x1, k.x2, k.n1, k.n2};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i]->present, want[i][0]) << k.what << " slot " << i;
            EXPECT_EQ(got[i]->on_edge, want[i][1]) << k.what << " slot " << i;
            EXPECT_EQ(got[i]->side, want[i][2]) << k.what << " slot " << i;
            // A side or an edge never comes without presence.
            if (got[i]->present == 0) {
                EXPECT_EQ(got[i]->on_edge, 0) << k.what << " slot " << i;
                EXPECT_EQ(got[i]->side, 0) << k.what << " slot " << i;
            }
        }
    }
    ks_db_tefxdp(&P0);
    ks_db_tefxdp(&P1);
}

// A point inside the bottom edge of the square (on the plane z = 0, normal
// +z) where F, the saddle z = c y^2 - c e^2 (x - 1)^2, touches it: the
// crossing has no side codes (0 on both sides, the edge stays within the
// tolerance of F).  With e = 1, F falls away below the edge along it, so
// the edge leaves F on the side F's normal points to: the answer is the one
// for codes 2 on both sides.  With e = 0, F is straight along the edge as
// the plane is, nothing tells a side, and the codes have no rule (6870:1).
TEST(TwoBranchClassification, CodesInsideAnEdgeTakeTheSideAlongIt)
{
    FaceHolder E(efx_square_face());
    ks_tedge *bottom = loop_edges(E.f)[0];
    const double V[3] = {1, 0, 0}, uvE[2] = {1, 0}, uvF[2] = {0.5, 0.5};
    double Pp[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
    ks_spoint c[6];
    ks_spoint *grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], Pp, Pu, Pv, Puu, Puv, Pvv);
    double uv[2] = {1, 0}, N[3];
    ASSERT_EQ(ks_eval_face_2n(uv, E.f, grid, N), 1);
    const double D1[3] = {1, 0, 0}, D2[3] = {0, 1, 0};
    {
        FaceHolder F(saddle_face(1.0, 1.0));
        ks_tefxdp *P = crossing(0.5, V, uvE, F.f, uvF, 1, 0, 0);
        ks_tefxdp *Q = crossing(0.5, V, uvE, F.f, uvF, 1, 2, 2);
        ks_ewf_answer2 ex, en, ex2, en2;
        int err = 0, err2 = 0;
        {
            ErrorLog log;
            ks_e_wrt_f_tan2(0, bottom, P, bottom, P, D1, D2, kUp, kUp, grid, grid, &ex, &en, &err);
            EXPECT_EQ(ErrorLog::calls, 0);
        }
        EXPECT_EQ(err, 0);
        ks_e_wrt_f_tan2(0, bottom, Q, bottom, Q, D1, D2, kUp, kUp, grid, grid, &ex2, &en2, &err2);
        EXPECT_EQ(err2, 0);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(ex.slot[s].present, ex2.slot[s].present) << "exit slot " << s;
            EXPECT_EQ(ex.slot[s].on_edge, ex2.slot[s].on_edge) << "exit slot " << s;
            EXPECT_EQ(ex.slot[s].side, ex2.slot[s].side) << "exit slot " << s;
            EXPECT_EQ(en.slot[s].present, en2.slot[s].present) << "entry slot " << s;
            EXPECT_EQ(en.slot[s].on_edge, en2.slot[s].on_edge) << "entry slot " << s;
            EXPECT_EQ(en.slot[s].side, en2.slot[s].side) << "entry slot " << s;
        }
        // The edge above F carries the two halves through the point.
        EXPECT_NE(ex.slot[0].present | ex.slot[1].present, 0);
        EXPECT_NE(en.slot[0].present | en.slot[1].present, 0);
        ks_db_tefxdp(&P);
        ks_db_tefxdp(&Q);
    }
    {
        FaceHolder F(saddle_face(1.0, 0.0));
        ks_tefxdp *P = crossing(0.5, V, uvE, F.f, uvF, 1, 0, 0);
        ks_ewf_answer2 ex, en;
        int err = 0;
        {
            ErrorLog log;
            ks_e_wrt_f_tan2(0, bottom, P, bottom, P, D1, D2, kUp, kUp, grid, grid, &ex, &en, &err);
            EXPECT_EQ(ErrorLog::calls, 1);
            EXPECT_EQ(ErrorLog::routine, 6870);
            EXPECT_EQ(ErrorLog::location, 1);
        }
        EXPECT_EQ(err, 6870);
        ks_db_tefxdp(&P);
    }
}

// ------------------------------------------------------------ treatments

// The bottom edge of the square [0, 2]^2 on z = 0 crosses, at (1, 0, 0),
// the saddle face z = c y^2 - c e^2 (x - 1)^2, touching it there; the edge
// runs above the saddle on both sides.
struct EdgeOverSaddle {
    FaceHolder E{efx_square_face()};
    FaceHolder F;
    ks_tedge *bottom;
    ks_tefxdp *P;
    Run run;
    EdgeOverSaddle(double c, double e) : F(saddle_face(c, e))
    {
        bottom = loop_edges(E.f)[0];
        const double V[3] = {1, 0, 0}, uvE[2] = {1, 0}, uvF[2] = {0.5, 0.5};
        P = crossing(0.5, V, uvE, F.f, uvF, 1, 2, 2);
    }
    ~EdgeOverSaddle() { ks_db_tefxdp(&P); }
    int treat() { return ks_tef_to_ff_tan_A(bottom, P, bottom, P, run.list, &run.count, run.ff, &run.err); }
};

TEST(TangentTreatment, TwoBranchesGiveOneHalfEndingAndOneStartingInTheFace)
{
    EdgeOverSaddle s(1.0, 1.0);
    EXPECT_EQ(s.treat(), 0);
    EXPECT_EQ(s.run.err, 0);
    const std::vector<ks_ffxd *> rs = records(s.run.ff);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(s.run.count, 1);
    EXPECT_EQ(s.P->code, 1);
    int ends = 0, starts = 0;
    const double r = 1 / std::sqrt(2.0);
    for (ks_ffxd *f : rs) {
        EXPECT_EQ(f->V_id0, 1);
        EXPECT_EQ(f->V_id1, 1);
        EXPECT_EQ(f->dir1, 1) << "tangency code";
        // The intersection lines of the saddle with z = 0 are y = +-(x - 1).
        EXPECT_NEAR(std::fabs(f->D[0]), r, 1e-9);
        EXPECT_NEAR(std::fabs(f->D[1]), r, 1e-9);
        EXPECT_NEAR(f->D[2], 0.0, 1e-9);
        // Both halves inside the square (y > 0): an end arrives from there,
        // a start leaves into it.
        if (f->dir0 == 2) {
            ++ends;
            EXPECT_LT(f->D[1], 0.0);
        } else {
            ASSERT_EQ(f->dir0, -2);
            ++starts;
            EXPECT_GT(f->D[1], 0.0);
        }
        EXPECT_EQ(f->teA, s.bottom);
        EXPECT_DOUBLE_EQ(f->tA, 0.5);
        EXPECT_EQ(f->teB, nullptr);
        EXPECT_EQ(f->flagA, 0);
        EXPECT_EQ(f->flagB, 1);
        // The uv directions map to D on both surfaces: on the plane
        // (x, y) = (u, v), on the saddle (x, y) = (2u, 2v - 1).
        EXPECT_NEAR(f->duvA[0] * f->D[1] - f->duvA[1] * f->D[0], 0.0, 1e-9);
        EXPECT_NEAR(f->duvB[0] * f->D[1] - f->duvB[1] * f->D[0], 0.0, 1e-9);
        EXPECT_GT(f->duvA[0] * f->D[0] + f->duvA[1] * f->D[1], 0.0);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(starts, 1);
}

TEST(TangentTreatment, BranchesWithinTheOrthogonalityToleranceAreOne)
{
    // e = 1e-3: the two lines differ by about 0.1 degree; the single branch
    // along x runs with the edge above the saddle on both sides, where no
    // intersection curve enters or leaves the square.
    EdgeOverSaddle s(1.0, 1e-3);
    ASSERT_LT(2e-3, KS_tol_ortho);
    EXPECT_EQ(s.treat(), 0);
    EXPECT_EQ(s.run.err, 0);
    EXPECT_TRUE(records(s.run.ff).empty());
    EXPECT_EQ(s.run.count, 0);
}

TEST(TangentTreatment, EqualCurvaturesAcrossTheBranchMakeNothing)
{
    // A cylinder-like face z = c y^2 touching the plane along the x axis:
    // a double branch along x, with curvatures across it that differ by 2c.
    // Below KS_tol_dist the side codes are +-3: no record, no report.
    ErrorLog log;
    {
        EdgeOverSaddle s(2e-7, 0.0);
        EXPECT_EQ(s.treat(), 4);
        EXPECT_EQ(s.run.err, 0);
        EXPECT_TRUE(records(s.run.ff).empty());
        EXPECT_EQ(s.run.count, 0);
    }
    {
        // With a clear curvature the classification runs (and, the edge
        // lying above the face, finds nothing).
        EdgeOverSaddle s(1.0, 0.0);
        EXPECT_EQ(s.treat(), 0);
        EXPECT_EQ(s.run.err, 0);
        EXPECT_TRUE(records(s.run.ff).empty());
    }
    EXPECT_EQ(ErrorLog::calls, 0);
}

TEST(TangentTreatment, SideBRecordsKeepFaceAFirstAndRunTheOtherWay)
{
    EdgeOverSaddle a(1.0, 1.0);
    ASSERT_EQ(a.treat(), 0);
    EdgeOverSaddle b(1.0, 1.0);
    ASSERT_EQ(ks_tef_to_ff_tan_B(b.bottom, b.P, b.bottom, b.P, b.run.list, &b.run.count, b.run.ff, &b.run.err),
              0);
    EXPECT_EQ(b.run.err, 0);
    ASSERT_NE(b.run.ff->fAfBxd, nullptr);
    EXPECT_EQ(b.run.ff->fAfBxd->fA, b.F.f);
    EXPECT_EQ(b.run.ff->fAfBxd->fB, b.E.f);
    const std::vector<ks_ffxd *> rs = records(b.run.ff);
    ASSERT_EQ(rs.size(), 2u);
    for (ks_ffxd *f : rs) {
        EXPECT_EQ(f->teA, nullptr);
        EXPECT_EQ(f->teB, b.bottom);
        EXPECT_DOUBLE_EQ(f->tB, 0.5);
        EXPECT_EQ(f->flagA, 0) << "the crossed face's flag";
        EXPECT_EQ(f->flagB, 1) << "NOT the edge face's flag";
        // Seen from side B the square's curve pieces still lie at y > 0:
        // a start leaves into it, an end arrives from it.
        if (f->dir0 == -2)
            EXPECT_GT(f->D[1], 0.0);
        else
            EXPECT_LT(f->D[1], 0.0);
        EXPECT_NEAR(f->uvA[0], 0.5, 0.0);
        EXPECT_NEAR(f->uvB[0], 1.0, 0.0);
    }
}

TEST(TangentTreatment, RefusedMemoryIsAFailureAndLeavesNothingBehind)
{
    // A first run lets the curves keep the derived data they make once.
    EdgeOverSaddle s(1.0, 1.0);
    ASSERT_EQ(s.treat(), 0);
    for (long k = 0;; ++k) {
        ks_db_fAfBxdl(&s.run.ff->fAfBxd);
        s.P->code = 0;
        s.run.count = 0;
        s.run.err = 0;
        long refusals = 0;
        int r = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = s.treat();
            refusals = mem.refusals();
            if (refusals) {
                EXPECT_LE(records(s.run.ff).size(), 1u) << k;
            }
            ks_db_fAfBxdl(&s.run.ff->fAfBxd);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (refusals == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(s.run.err, 0);
            EXPECT_GT(k, 0);
            break;
        }
        EXPECT_EQ(r, 6) << k;
        EXPECT_NE(s.run.err, 0) << k;
    }
}

// A corner of the square [0, 2]^2 at (2, 0) lying inside a planar face F
// on z = 0: the bottom edge arrives along +x, the right one leaves along +y.
struct CornerOnPlane {
    FaceHolder E{efx_square_face()};
    FaceHolder F{efx_planar_face({{-1, -1}, {3, -1}, {3, 3}, {-1, 3}}, -1, 3, -1, 3)};
    ks_tedge *bottom, *right;
    ks_tefxdp *P0, *P1;
    Run run;
    explicit CornerOnPlane(int code)
    {
        std::vector<ks_tedge *> ring = loop_edges(E.f);
        bottom = ring[0];
        right = ring[1];
        const double V[3] = {2, 0, 0}, uvE[2] = {2, 0}, uvF[2] = {2, 0};
        P0 = crossing(1.0, V, uvE, F.f, uvF, code, 3, 3);
        P1 = crossing(0.0, V, uvE, F.f, uvF, code, 3, 3);
    }
    ~CornerOnPlane()
    {
        ks_db_tefxdp(&P0);
        ks_db_tefxdp(&P1);
    }
    int treat() { return ks_tef_to_ff_ovl_V(bottom, P0, right, P1, run.list, &run.count, run.ff, &run.err); }
};

TEST(OverlapAtVertex, LikeNormalsGiveAnEndAlongTheArrivingAndAStartAlongTheLeavingEdge)
{
    CornerOnPlane c(2);
    EXPECT_EQ(c.treat(), 0);
    EXPECT_EQ(c.run.err, 0);
    const std::vector<ks_ffxd *> rs = records(c.run.ff);
    ASSERT_EQ(rs.size(), 2u);
    for (ks_ffxd *f : rs) {
        EXPECT_EQ(f->V_id0, 1);
        EXPECT_EQ(f->V_id1, 1);
        EXPECT_EQ(f->dir1, 2);
        EXPECT_EQ(f->codeA, 1);
        EXPECT_EQ(f->codeB, 0);
        EXPECT_EQ(f->flagA, 0);
        EXPECT_EQ(f->flagB, 1);
        if (f->dir0 == 2) {
            EXPECT_EQ(f->teA, c.bottom);
            EXPECT_DOUBLE_EQ(f->tA, 1.0);
            EXPECT_DOUBLE_EQ(f->D[0], 1.0);
            EXPECT_DOUBLE_EQ(f->D[1], 0.0);
        } else {
            EXPECT_EQ(f->dir0, -2);
            EXPECT_EQ(f->teA, c.right);
            EXPECT_DOUBLE_EQ(f->tA, 0.0);
            EXPECT_DOUBLE_EQ(f->D[0], 0.0);
            EXPECT_DOUBLE_EQ(f->D[1], 1.0);
        }
    }
    EXPECT_EQ(c.P0->code, 1);
    EXPECT_EQ(c.P1->code, 1);
}

TEST(OverlapAtVertex, OppositeNormalsMakeNoRecord)
{
    ErrorLog log;
    CornerOnPlane c(-2);
    EXPECT_EQ(c.treat(), 1);
    EXPECT_EQ(c.run.err, 0);
    EXPECT_TRUE(records(c.run.ff).empty());
    EXPECT_EQ(c.run.count, 0);
    EXPECT_EQ(c.P0->code, 0);
    EXPECT_EQ(ErrorLog::calls, 0);
}

TEST(OverlapAtVertex, RefusedMemoryIsAFailureAndLeavesNothingBehind)
{
    CornerOnPlane c(2);
    ASSERT_EQ(c.treat(), 0);
    for (long k = 0;; ++k) {
        ks_db_fAfBxdl(&c.run.ff->fAfBxd);
        c.P0->code = c.P1->code = 0;
        c.run.count = 0;
        c.run.err = 0;
        long refusals = 0;
        int r = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = c.treat();
            refusals = mem.refusals();
            ks_db_fAfBxdl(&c.run.ff->fAfBxd);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (refusals == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_GT(k, 0);
            break;
        }
        EXPECT_EQ(r, 6) << k;
        EXPECT_NE(c.run.err, 0) << k;
    }
}

} // namespace

namespace {

// Two overlapping squares on z = 0, A = [0, 2]^2 and B = [1, 3] x [-1, 1]:
// A's bottom edge (along +x) crosses B's left edge (running down x = 1) at
// (1, 0, 0), inside both edges; before the point A's edge lies on B's plane
// outside B, after it inside.
struct EdgesOfOverlappingSquares {
    FaceHolder A{efx_square_face()};
    FaceHolder B{efx_planar_face({{1, -1}, {3, -1}, {3, 1}, {1, 1}}, 1, 3, -1, 1)};
    ks_tedge *a, *b;
    ks_tefxdp *PA, *PB;
    Run run;
    explicit EdgesOfOverlappingSquares(int code)
    {
        a = loop_edges(A.f)[0];
        b = loop_edges(B.f)[3];
        const double V[3] = {1, 0, 0}, uvA[2] = {1, 0}, uvB[2] = {1, 0};
        PA = crossing(0.5, V, uvA, B.f, uvB, code, 3, 3);
        PB = crossing(0.5, V, uvB, A.f, uvA, code, 3, 3);
    }
    ~EdgesOfOverlappingSquares()
    {
        ks_db_tefxdp(&PA);
        ks_db_tefxdp(&PB);
    }
    int treat()
    {
        return ks_tef_to_ff_ovl_ee(a, PA, a, PA, run.list, b, PB, b, PB, &run.count, run.ff, &run.err);
    }
};

TEST(OverlapOfEdges, AStretchOfAsEdgeInsideBStartsAtTheCrossing)
{
    EdgesOfOverlappingSquares s(2);
    EXPECT_EQ(s.treat(), 0);
    EXPECT_EQ(s.run.err, 0);
    const std::vector<ks_ffxd *> rs = records(s.run.ff);
    ASSERT_EQ(rs.size(), 1u);
    ks_ffxd *f = rs[0];
    EXPECT_EQ(s.run.ff->fAfBxd->fA, s.A.f);
    EXPECT_EQ(f->dir0, -2);
    EXPECT_EQ(f->dir1, 2);
    EXPECT_DOUBLE_EQ(f->D[0], 1.0);
    EXPECT_DOUBLE_EQ(f->D[1], 0.0);
    EXPECT_EQ(f->teA, s.a);
    EXPECT_EQ(f->teB, s.b);
    EXPECT_DOUBLE_EQ(f->tA, 0.5);
    EXPECT_DOUBLE_EQ(f->tB, 0.5);
    EXPECT_EQ(f->codeA, 1);
    EXPECT_EQ(f->codeB, 0);
    EXPECT_EQ(f->flagA, 0);
    EXPECT_EQ(f->flagB, 1);
    EXPECT_EQ(f->V_id0, 1);
    EXPECT_EQ(s.PA->code, 1);
    EXPECT_EQ(s.PB->code, 1);
}

TEST(OverlapOfEdges, OppositeNormalsMakeNoRecord)
{
    ErrorLog log;
    EdgesOfOverlappingSquares s(-2);
    EXPECT_EQ(s.treat(), 1);
    EXPECT_EQ(s.run.err, 0);
    EXPECT_TRUE(records(s.run.ff).empty());
    EXPECT_EQ(ErrorLog::calls, 0);
}

TEST(OverlapOfEdges, RefusedMemoryIsAFailureAndLeavesNothingBehind)
{
    EdgesOfOverlappingSquares s(2);
    ASSERT_EQ(s.treat(), 0);
    for (long k = 0;; ++k) {
        ks_db_fAfBxdl(&s.run.ff->fAfBxd);
        s.PA->code = s.PB->code = 0;
        s.run.count = 0;
        s.run.err = 0;
        long refusals = 0;
        int r = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = s.treat();
            refusals = mem.refusals();
            ks_db_fAfBxdl(&s.run.ff->fAfBxd);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (refusals == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_GT(k, 0);
            break;
        }
        EXPECT_EQ(r, 6) << k;
        EXPECT_NE(s.run.err, 0) << k;
    }
}

} // namespace

namespace {

// A's bottom edge (square [0, 2]^2 on z = 0, along +x) and the edge of a
// saddle face B (z = y^2 - (x - 1)^2, its loop the part y > 0 of the
// saddle, the edge along +x on y = 0) meet at (1, 0, 0), where the faces
// touch.  Both faces lie at y > 0; the saddle runs below A along the edge.
struct EdgesAtSaddlePoint {
    FaceHolder A{efx_square_face()};
    FaceHolder B{saddle_face(1.0, 1.0, {{0, 0.5}, {1, 0.5}, {1, 1}, {0, 1}})};
    ks_tedge *a, *b;
    ks_tefxdp *PA, *PB;
    Run run;
    EdgesAtSaddlePoint()
    {
        a = loop_edges(A.f)[0];
        b = loop_edges(B.f)[0];
        const double V[3] = {1, 0, 0}, uvA[2] = {1, 0}, uvB[2] = {0.5, 0.5};
        PA = crossing(0.5, V, uvA, B.f, uvB, 1, 2, 2);
        PB = crossing(0.5, V, uvB, A.f, uvA, 1, -2, -2);
    }
    ~EdgesAtSaddlePoint()
    {
        ks_db_tefxdp(&PA);
        ks_db_tefxdp(&PB);
    }
    int treat()
    {
        return ks_tef_to_ff_tan_ee(a, PA, a, PA, run.list, b, PB, b, PB, &run.count, run.ff, &run.err);
    }
};

TEST(TangentOfEdges, TwoBranchesGiveTheHalvesInsideBothFaces)
{
    EdgesAtSaddlePoint s;
    ASSERT_EQ(loop_edges(s.B.f).size(), 4u);
    EXPECT_EQ(s.treat(), 0);
    EXPECT_EQ(s.run.err, 0);
    const std::vector<ks_ffxd *> rs = records(s.run.ff);
    const double r = 1 / std::sqrt(2.0);
    for (ks_ffxd *f : rs) {
        EXPECT_NEAR(std::fabs(f->D[0]), r, 1e-9);
        EXPECT_NEAR(std::fabs(f->D[1]), r, 1e-9);
        if (f->dir0 == 2)
            EXPECT_LT(f->D[1], 0.0) << "an end arrives from inside both faces";
        else
            EXPECT_GT(f->D[1], 0.0) << "a start leaves into both faces";
        EXPECT_EQ(f->teA, s.a);
        EXPECT_EQ(f->teB, s.b);
        EXPECT_EQ(f->V_id0, 1);
        EXPECT_EQ(f->V_id1, 1);
    }
    EXPECT_EQ(rs.size(), 2u);
    EXPECT_EQ(s.PB->code, 1);
}

} // namespace

namespace {

// The one-branch classification of the bottom edge of the square [0, 2]^2
// (along +x) at (1, 0, 0), inside the edge, for side codes before and after
// the point, the two surfaces' side codes across the branch and the branch
// direction D.  The edge has no twin: every face-between test holds.
TEST(OneBranchClassification, AnswersByCodesAndCrossing)
{
    FaceHolder E(efx_square_face());
    FaceHolder F(saddle_face(1.0, 0.0));
    ks_tedge *bottom = loop_edges(E.f)[0];
    double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
    ks_spoint c[6];
    ks_spoint *grid = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Pu, Pv, Puu, Puv, Pvv);
    double uv[2] = {1, 0}, N[3];
    ASSERT_EQ(ks_eval_face_2n(uv, E.f, grid, N), 1);
    struct Case {
        int before, after, sideE, sideF;
        double Dx;
        int exit[3], entry[3];
        const char *what;
    };
    const std::vector<Case> cases = {
        {-2, 2, -2, 2, 1, {1, 1, 0}, {0, 0, 0}, "from below to above, crossing surfaces"},
        {-2, 2, 2, -2, 1, {-1, 1, 0}, {0, 0, 0}, "the same crossing the other way: the record runs along -D"},
        {2, -2, -2, 2, 1, {0, 0, 0}, {1, 1, 0}, "from above to below"},
        {-2, 3, -2, 2, 1, {1, 1, 0}, {1, 1, 1}, "leaving into F along D"},
        {-2, 3, 2, -2, 1, {0, 0, 0}, {0, 0, 0}, "leaving into F against the crossing"},
        {3, 3, 2, 2, 1, {1, 1, 1}, {1, 1, 1}, "in F, touching from above"},
        {3, 3, 2, 2, -1, {-1, 1, 1}, {-1, 1, 1}, "in F, touching, D against the edge"},
        {3, 3, -2, -2, 1, {0, 0, 0}, {0, 0, 0}, "in F, touching from below"},
        {-2, -2, -2, 2, 1, {0, 0, 0}, {0, 0, 0}, "below F on both sides, straight on"},
        {2, 2, -2, 2, -1, {1, 1, 0}, {1, 1, 0}, "above F on both sides, straight on against D"},
        {2, 2, -2, 2, 1, {0, 0, 0}, {0, 0, 0}, "above F on both sides, straight on along D"},
    };
    const double V[3] = {1, 0, 0}, uvF[2] = {0.5, 0.5};
    for (const Case &k : cases) {
        ks_tefxdp *Pt = crossing(0.5, V, uv, F.f, uvF, 1, k.before, k.after);
        const double D[3] = {k.Dx, 0, 0};
        ks_ewf_answer ex{7, 7, 7}, en{7, 7, 7};
        int err = 0;
        ks_e_wrt_f_tan1(0, bottom, Pt, bottom, Pt, D, k.sideE, k.sideF, kUp, kUp, grid, grid, &ex, &en, &err);
        EXPECT_EQ(err, 0) << k.what;
        EXPECT_EQ(ex.present, k.exit[0]) << k.what;
        EXPECT_EQ(ex.on_edge, k.exit[1]) << k.what;
        EXPECT_EQ(ex.side, k.exit[2]) << k.what;
        EXPECT_EQ(en.present, k.entry[0]) << k.what;
        EXPECT_EQ(en.on_edge, k.entry[1]) << k.what;
        EXPECT_EQ(en.side, k.entry[2]) << k.what;
        ks_db_tefxdp(&Pt);
    }

    // A side code that was never set has no rule.
    ks_tefxdp *Pt = crossing(0.5, V, uv, F.f, uvF, 1, 100, 2);
    const double D[3] = {1, 0, 0};
    ks_ewf_answer ex, en;
    int err = 0;
    {
        ErrorLog log;
        ks_e_wrt_f_tan1(0, bottom, Pt, bottom, Pt, D, -2, 2, kUp, kUp, grid, grid, &ex, &en, &err);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 6869);
        EXPECT_EQ(ErrorLog::location, 1);
    }
    EXPECT_EQ(err, 6869);
    ks_db_tefxdp(&Pt);
}

} // namespace
