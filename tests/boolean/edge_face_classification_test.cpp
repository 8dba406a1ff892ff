// Classification of a trimming edge against a face of the other side at a
// crossing, the crossing direction of two normals and the agreement of a
// direction with a trimming edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/face_face/crossing_directions.h"
#include "boolean/classification/edge_face_classification.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

using topotest::FaceHolder;

std::vector<ks_tedge *> ring(ks_face *f) { return topotest::loop_edges(f); }

// A crossing point at parameter t of an edge, with one hit on face F with
// the given side codes before and after (along the edge's curve) and the
// boundary edge of F it lies on.
struct Crossing {
    ks_tefxdp *p = nullptr;
    Crossing(double t, ks_face *F, int before, int after, ks_tedge *bte = nullptr, double bt = 0.0)
    {
        const int tan[2] = {0, 11111}, side[2] = {before, after};
        const double uv[2] = {0.5, 0.5};
        ks_tefxd *hit = ks_bld_tefxd(nullptr, F, uv, tan, side, bte, bt);
        p = ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, t, t, 0.0, 0, hit);
    }
    ~Crossing() { ks_db_tefxdp(&p); }
    Crossing(const Crossing &) = delete;
    Crossing &operator=(const Crossing &) = delete;
};

struct Answers {
    ks_ewf_answer exit{7, 7, 7}, entry{7, 7, 7};
};

void expect_answer(const ks_ewf_answer &a, int present, int on_edge, int side, const char *what)
{
    EXPECT_EQ(a.present, present) << what;
    EXPECT_EQ(a.on_edge, on_edge) << what;
    EXPECT_EQ(a.side, side) << what;
}

const double kUp[3] = {0, 0, 1};

// ------------------------------------------------------------ directions

TEST(CrossingDirection, UnitCrossProductOrWhyNot)
{
    double out[3] = {9, 9, 9};
    const double A[3] = {2, 0, 0}, B[3] = {0, 0, 3};
    EXPECT_EQ(ks_set_dir_ffx(A, B, out), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(out[2], 0.0);
    const double C[3] = {1, 1, 0}, D[3] = {0, 1, 1};
    EXPECT_EQ(ks_set_dir_ffx(C, D, out), 0);
    const double r = 1 / std::sqrt(3.0);
    EXPECT_NEAR(out[0], r, 1e-15);
    EXPECT_NEAR(out[1], -r, 1e-15);
    EXPECT_NEAR(out[2], r, 1e-15);

    struct Case {
        std::vector<double> A, B;
        int result;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1}, {0, 0, 2}, 1},
        {{0, 0, 1}, {0, 0, -1}, -1},
        {{0, 0, 1}, {1e-10, 0, 1}, 1},
        {{0, 0, 0}, {0, 0, 1}, 2},
        {{0, 0, 1}, {0, 0, 0}, 2},
        {{0, 0, 0}, {0, 0, 0}, 2},
        {{NAN, 0, 1}, {1, 0, 0}, 2},
        {{0, 0, 1}, {INFINITY, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        double o[3] = {9, 9, 9};
        EXPECT_EQ(ks_set_dir_ffx(c.A.data(), c.B.data(), o), c.result) << c.B[0];
        EXPECT_EQ(o[0], 0.0);
        EXPECT_EQ(o[1], 0.0);
        EXPECT_EQ(o[2], 0.0);
    }
}

TEST(EdgeDirection, SignsFollowTheLoopDirection)
{
    // The bottom edge of the unit square runs along +x at every parameter.
    FaceHolder sq(polygon_face(unit_square_ccw()));
    ks_tedge *bottom = ring(sq.f)[0];
    int err = 0;
    const double along[3] = {1, 0.5, 0}, against[3] = {-1, 3, 0}, across[3] = {0, 1, 0};
    for (double t : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(ks_e_on_e_dir(along, t, bottom, &err), 1);
        EXPECT_EQ(ks_e_on_e_dir(against, t, bottom, &err), -1);
        EXPECT_EQ(ks_e_on_e_dir(across, t, bottom, &err), -1) << "perpendicular";
    }
    EXPECT_EQ(err, 0);
    // A flipped face runs its loop the other way.
    sq.f->flipnorm = 1;
    EXPECT_EQ(ks_e_on_e_dir(along, 0.3, bottom, &err), -1);
    EXPECT_EQ(ks_e_on_e_dir(against, 0.3, bottom, &err), 1);
    sq.f->flipnorm = 0;
    // A reversed edge whose twin holds the curve (0, 1) -> upward at x = 1:
    // in its face it runs down.
    TwinPair tw;
    const double down[3] = {0, -1, 0};
    EXPECT_EQ(ks_e_on_e_dir(down, 0.5, tw.b, &err), 1);
    EXPECT_EQ(ks_e_on_e_dir(down, 0.5, tw.a, &err), -1);
    EXPECT_EQ(err, 0);
}

TEST(EdgeDirection, EdgeWithoutFaceOrCurveFails)
{
    ErrorLog log;
    int err = 0;
    const double D[3] = {1, 0, 0};
    ks_tedge *loose = tedge(line({0, 0}, {1, 0}), line({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(ks_e_on_e_dir(D, 0.5, loose, &err), 0) << "no face";
    EXPECT_EQ(log.routine, 6858);
    EXPECT_EQ(log.location, 1);
    EXPECT_EQ(log.kind, 904);
    EXPECT_EQ(err, 6858);
    ks_ob *ob = loose;
    ks_delete(&ob);

    FaceHolder sq(polygon_face(unit_square_ccw()));
    ks_tedge *bottom = ring(sq.f)[0];
    err = 0;
    EXPECT_EQ(ks_e_on_e_dir(nullptr, 0.5, bottom, &err), 0);
    EXPECT_EQ(err, 6858);
    const double bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_e_on_e_dir(bad, 0.5, bottom, &err), 0);
    EXPECT_EQ(ks_e_on_e_dir(D, NAN, bottom, &err), 0);
    EXPECT_EQ(ks_e_on_e_dir(D, 0.5, nullptr, &err), 0);
    ks_db_crv(&bottom->edge);
    log.calls = 0;
    err = 0;
    EXPECT_EQ(ks_e_on_e_dir(D, 0.5, bottom, &err), 0) << "no curve";
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.routine, 6858);
    EXPECT_EQ(err, 6858);
}

// ------------------------------------------------------------ classification

// An edge crossing face F inside itself: the bottom edge of E, the unit
// square on z = 0, crosses the plane x = 0.5 at t = 0.5.  The intersection
// curve is the line x = 0.5 of E.
struct InsideEdge : ::testing::Test {
    FaceHolder E{polygon_face(unit_square_ccw())};
    FaceHolder F{polygon_face({{0, 0}, {1, 0}, {1, 1}, {0, 1}})};
    ks_tedge *bottom = ring(E.f)[0];
};

TEST_F(InsideEdge, FromPositiveToNegativeSideEnters)
{
    // F's normal -x: the edge comes from its positive side; s = nF x nE = +y
    // points into E.
    const double nF[3] = {-1, 0, 0};
    Crossing P(0.5, F.f, 2, -2);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, bottom, P.p, bottom, P.p, kUp, nF, &a.exit, &a.entry, &err), 0);
    EXPECT_EQ(err, 0);
    expect_answer(a.entry, 1, 1, 0, "entry");
    expect_answer(a.exit, 0, 0, 0, "exit");
    // Any positive code before, any negative after.
    Crossing Q(0.5, F.f, 1, -1);
    EXPECT_EQ(ks_e_wrt_f(1, bottom, Q.p, bottom, Q.p, kUp, nF, &a.exit, &a.entry, &err), 0);
    expect_answer(a.entry, 1, 1, 0, "entry");
    expect_answer(a.exit, 0, 0, 0, "exit");
}

TEST_F(InsideEdge, FromNegativeToPositiveSideExits)
{
    // F's normal +x: s = -y points out of E.
    const double nF[3] = {1, 0, 0};
    Crossing P(0.5, F.f, -2, 2);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, bottom, P.p, bottom, P.p, kUp, nF, &a.exit, &a.entry, &err), 0);
    expect_answer(a.exit, 1, 1, 0, "exit");
    expect_answer(a.entry, 0, 0, 0, "entry");
}

TEST_F(InsideEdge, LoopRunAgainstTheCurveSwapsTheSideCodes)
{
    // The same crossing seen from the face turned over: its loop runs the
    // bottom edge backwards, so the code after the point along the curve is
    // the one before it along the loop.  With nE = -z, s = nF x nE = -y for
    // nF = -x, pointing out of the face: the edge arriving (along -x) from
    // F's negative side and leaving to the positive side exits.
    E.f->flipnorm = 1;
    const double nF[3] = {-1, 0, 0}, down[3] = {0, 0, -1};
    Crossing P(0.5, F.f, 2, -2);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, bottom, P.p, bottom, P.p, down, nF, &a.exit, &a.entry, &err), 0);
    expect_answer(a.exit, 1, 1, 0, "exit");
    expect_answer(a.entry, 0, 0, 0, "entry");
    E.f->flipnorm = 0;
}

TEST_F(InsideEdge, ParallelNormalsFail)
{
    ErrorLog log;
    Crossing P(0.5, F.f, 2, -2);
    for (const std::vector<double> &nF : {std::vector<double>{0, 0, 1}, std::vector<double>{0, 0, -1},
                                          std::vector<double>{0, 0, 0}, std::vector<double>{NAN, 0, 0}}) {
        Answers a;
        int err = 0;
        log.calls = 0;
        EXPECT_EQ(ks_e_wrt_f(0, bottom, P.p, bottom, P.p, kUp, nF.data(), &a.exit, &a.entry, &err), 1);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.routine, 6866);
        EXPECT_EQ(log.location, 1);
        EXPECT_EQ(log.kind, 904);
        EXPECT_EQ(err, 6866);
        expect_answer(a.exit, 7, 7, 7, "untouched");
        expect_answer(a.entry, 7, 7, 7, "untouched");
    }
}

TEST_F(InsideEdge, SideCodesOutOfRangeFail)
{
    ErrorLog log;
    const double nF[3] = {-1, 0, 0};
    for (const std::vector<int> &codes : {std::vector<int>{100, -2}, std::vector<int>{2, 100},
                                          std::vector<int>{-3, 2}, std::vector<int>{2, 5}}) {
        Crossing P(0.5, F.f, codes[0], codes[1]);
        Answers a;
        int err = 0;
        EXPECT_EQ(ks_e_wrt_f(0, bottom, P.p, bottom, P.p, kUp, nF, &a.exit, &a.entry, &err), 1);
        EXPECT_EQ(log.routine, 6866);
        EXPECT_EQ(log.location, 10) << codes[0] << " " << codes[1];
        expect_answer(a.exit, 7, 7, 7, "untouched");
    }
    // A point without a hit on F.
    ks_tefxdp *bare = ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, 0.5, 0.5, 0.0, 0, nullptr);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, bottom, bare, bottom, bare, kUp, nF, &a.exit, &a.entry, &err), 1);
    EXPECT_EQ(log.location, 10);
    ks_db_tefxdp(&bare);
}

// Corners of E's loop on F: the arriving and leaving edges meet at a
// vertex, and the turn between them counts.
TEST(EdgeFaceCorner, MissingCurvesFail)
{
    ErrorLog log;
    FaceHolder E(polygon_face(unit_square_ccw()));
    FaceHolder F(polygon_face(unit_square_ccw()));
    const std::vector<ks_tedge *> e = ring(E.f);
    ks_db_crv(&e[1]->edge);
    const double nF[3] = {-1, 1, 0};
    Crossing end0(1.0, F.f, 2, 2), start1(0.0, F.f, 2, 2), end1(1.0, F.f, 2, 2), start2(0.0, F.f, 2, 2);
    Answers a;
    int err = 0;
    // At (1, 0) the leaving edge has no curve.
    EXPECT_EQ(ks_e_wrt_f(0, e[0], end0.p, e[1], start1.p, kUp, nF, &a.exit, &a.entry, &err), 1);
    EXPECT_EQ(log.routine, 6866);
    EXPECT_EQ(log.location, 14);
    EXPECT_EQ(err, 6866);
    // At (1, 1) the arriving one.
    EXPECT_EQ(ks_e_wrt_f(0, e[1], end1.p, e[2], start2.p, kUp, nF, &a.exit, &a.entry, &err), 1);
    EXPECT_EQ(log.location, 13);
    EXPECT_EQ(ks_e_wrt_f(0, nullptr, end1.p, e[2], start2.p, kUp, nF, &a.exit, &a.entry, &err), 1);
    EXPECT_EQ(log.location, 13);
    // A leaving edge of another face.
    EXPECT_EQ(ks_e_wrt_f(0, e[2], end1.p, ring(F.f)[3], start2.p, kUp, nF, &a.exit, &a.entry, &err), 1);
    EXPECT_EQ(log.location, 14);
    expect_answer(a.exit, 7, 7, 7, "untouched");
    expect_answer(a.entry, 7, 7, 7, "untouched");
}

// The L-shaped face [0, 2] x [0, 1] + [0, 1] x [0, 2] has its reflex corner
// at (1, 1): arriving along -x, leaving along +y, a right turn.  Its
// corner (2, 0) turns left.
struct LCorner : ::testing::Test {
    FaceHolder E{polygon_face({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0, 0, 2, 0, 2)};
    FaceHolder F{polygon_face(unit_square_ccw())};
    std::vector<ks_tedge *> e = ring(E.f);
};

TEST_F(LCorner, CornerOnOneSideOfF)
{
    // F the plane x + y = 2 through the reflex corner, both edges on the
    // side its normal points to (or both on the other).  The line x + y = 2
    // runs through E on both sides of the corner: the curve leaves E and
    // enters it again there.
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        double sign;
        int code;
        int on_edge;
    };
    for (const Case &c : {Case{1, 2, 1}, Case{1, 1, 1}, Case{-1, -2, 0}, Case{-1, -1, 0}}) {
        const double nF[3] = {c.sign * r, c.sign * r, 0};
        Crossing in(1.0, F.f, c.code, c.code), out(0.0, F.f, c.code, c.code);
        Answers a;
        int err = 0;
        EXPECT_EQ(ks_e_wrt_f(0, e[2], in.p, e[3], out.p, kUp, nF, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 1, c.on_edge, 0, "exit at the reflex corner");
        expect_answer(a.entry, 1, c.on_edge, 0, "entry at the reflex corner");
    }
    // At the convex corner (2, 0) a plane touching E only there meets
    // nothing of it.
    for (const Case &c : {Case{1, 2, 1}, Case{-1, -2, 0}}) {
        const double nF[3] = {-c.sign * r, c.sign * r, 0};
        Crossing in(1.0, F.f, c.code, c.code), out(0.0, F.f, c.code, c.code);
        Answers a;
        int err = 0;
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, nF, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 0, 0, 0, "convex corner");
        expect_answer(a.entry, 0, 0, 0, "convex corner");
    }
}

TEST_F(LCorner, CornerPassedFromOneSideToTheOther)
{
    // The plane x = y + ... through (1, 1) with the arriving edge (y = 1,
    // x > 1) on one side and the leaving edge (x = 1, y > 1) on the other.
    const double r = 1 / std::sqrt(2.0);
    const double nF[3] = {r, -r, 0};
    // Arriving on the positive side, leaving on the negative: entry.
    Crossing in(1.0, F.f, 2, 2), out(0.0, F.f, -2, -2);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, e[2], in.p, e[3], out.p, kUp, nF, &a.exit, &a.entry, &err), 0);
    expect_answer(a.entry, 1, 1, 0, "entry");
    expect_answer(a.exit, 0, 0, 0, "exit");
    Crossing in2(1.0, F.f, -1, -1), out2(0.0, F.f, 1, 1);
    const double mF[3] = {-r, r, 0};
    EXPECT_EQ(ks_e_wrt_f(0, e[2], in2.p, e[3], out2.p, kUp, mF, &a.exit, &a.entry, &err), 0);
    expect_answer(a.exit, 1, 1, 0, "exit");
    expect_answer(a.entry, 0, 0, 0, "entry");
}

// Straight on at a vertex with both neighbours on one side: the answers
// depend on which way s runs along the edge.
TEST(EdgeFaceCorner, StraightOnDependsOnTheCurveDirection)
{
    FaceHolder E(polygon_face({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, 0, 0, 2, 0, 1));
    FaceHolder F(polygon_face(unit_square_ccw()));
    const std::vector<ks_tedge *> e = ring(E.f);
    struct Case {
        double ny; // nF = (0, ny, 0) gives s = (ny, 0, 0)
        int code;
        int both;
        int on_edge;
    };
    for (const Case &c : {Case{-1, 2, 1, 1}, Case{1, 2, 0, 0}, Case{-1, 1, 1, 1}, Case{1, -2, 1, 0},
                          Case{-1, -2, 0, 0}}) {
        const double nF[3] = {0.6, c.ny * 0.8, 0};
        Crossing in(1.0, F.f, c.code, c.code), out(0.0, F.f, c.code, c.code);
        Answers a;
        int err = 0;
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, nF, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, c.both, c.on_edge, 0, "exit");
        expect_answer(a.entry, c.both, c.on_edge, 0, "entry");
    }
}

// An edge running in F or along its boundary next to the point, where the
// table needs no face-between test.
TEST(EdgeFaceCorner, EdgeInFWithoutFaceBetweenTest)
{
    FaceHolder E(polygon_face(unit_square_ccw()));
    FaceHolder F(polygon_face(unit_square_ccw()));
    const std::vector<ks_tedge *> e = ring(E.f);
    // Corner (1, 0): arriving along +x, leaving along +y (a left turn).
    // nF = +x: s = nF x nE = -y, T1.s < 0.
    const double px[3] = {1, 0, 0}, mx[3] = {-1, 0, 0};
    Answers a;
    int err = 0;
    {
        // Off F, then in it: the curve enters E along the leaving edge.
        Crossing in(1.0, F.f, 2, 2), out(0.0, F.f, 3, 3);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.entry, 1, 1, 0, "entry");
        expect_answer(a.exit, 0, 0, 0, "exit");
        // A code 0 reads as 3.
        Crossing out0(0.0, F.f, 0, 0);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out0.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.entry, 1, 1, 0, "entry");
        expect_answer(a.exit, 0, 0, 0, "exit");
    }
    {
        // Below F, then in it with T1.s <= 0 and no agreement -1: nothing.
        Crossing in(1.0, F.f, -2, -2), out(0.0, F.f, 3, 3);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.entry, 0, 0, 0, "entry");
        expect_answer(a.exit, 0, 0, 0, "exit");
    }
    {
        // In F, then above it, T0.s <= 0 (nF = +x: T0 = +x, s = -y): exit.
        Crossing in(1.0, F.f, 3, 3), out(0.0, F.f, 1, 1);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 1, 1, 0, "exit");
        expect_answer(a.entry, 0, 0, 0, "entry");
        // In F, then below it, T0.s <= 0, agreement 0: nothing.
        Crossing below(0.0, F.f, -1, -1);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], below.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 0, 0, 0, "exit");
        expect_answer(a.entry, 0, 0, 0, "entry");
        // In F, in F, T0.s <= 0, agreements 0: nothing.
        Crossing in2(0.0, F.f, 3, 3);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], in2.p, kUp, px, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 0, 0, 0, "exit");
        expect_answer(a.entry, 0, 0, 0, "entry");
    }
    {
        // Below F, then along its boundary, T1.s > 0 (nF = -x: s = +y):
        // exit; the leaving edge runs along F's right edge (1, 0) -> (1, 1),
        // agreement +1, so no face-between test follows.
        ks_tedge *right = ring(F.f)[1];
        Crossing in(1.0, F.f, -2, -2), out(0.0, F.f, 4, 4, right, 0.5);
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, mx, &a.exit, &a.entry, &err), 0);
        expect_answer(a.exit, 1, 1, 0, "exit");
        expect_answer(a.entry, 0, 0, 0, "entry");
    }
    EXPECT_EQ(err, 0);
}

// Along a boundary edge of F whose direction cannot be compared with the
// edge: the classification ends with 1 and no report, both answers cleared.
TEST(EdgeFaceCorner, UnusableBoundaryAgreementClearsTheAnswers)
{
    ErrorLog log;
    FaceHolder E(polygon_face(unit_square_ccw()));
    FaceHolder F(polygon_face(unit_square_ccw()));
    FaceHolder G(polygon_face(unit_square_ccw()));
    const std::vector<ks_tedge *> e = ring(E.f), f = ring(F.f);
    ks_tedge *bottomF = f[0], *rightF = f[1];
    ks_tedge *bare = tedge(line({0, 0}, {1, 0}), nullptr);
    ks_bld_bnd(nullptr, nullptr, nullptr, 0, bare); // a loop, but no face
    const double px[3] = {1, 0, 0};
    struct Case {
        ks_tedge *bte;      // for the arriving edge (along +x)
        ks_tedge *bte_out;  // for the leaving edge (along +y)
        ks_face *face;
        const char *what;
    };
    // F's right edge runs along +y, its bottom edge along +x.
    for (const Case &c : {Case{nullptr, nullptr, F.f, "no boundary edge"}, Case{bare, bare, F.f, "no curve"},
                          Case{ring(G.f)[0], ring(G.f)[1], F.f, "edge of another face"},
                          Case{rightF, bottomF, F.f, "perpendicular"}}) {
        // Arriving along F's boundary, leaving above F.
        Crossing in(1.0, c.face, 4, 4, c.bte, 0.0), out(0.0, F.f, 2, 2);
        Answers a;
        int err = 5;
        log.calls = 0;
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, px, &a.exit, &a.entry, &err), 1) << c.what;
        EXPECT_EQ(log.calls, 0) << c.what;
        EXPECT_EQ(err, 5) << c.what;
        expect_answer(a.exit, 0, 0, 0, c.what);
        expect_answer(a.entry, 0, 0, 0, c.what);
        // The same on the leaving side.
        Crossing in2(1.0, F.f, 2, 2), out2(0.0, c.face, 4, 4, c.bte_out, 0.0);
        Answers b;
        EXPECT_EQ(ks_e_wrt_f(0, e[0], in2.p, e[1], out2.p, kUp, px, &b.exit, &b.entry, &err), 1) << c.what;
        EXPECT_EQ(log.calls, 0);
        expect_answer(b.exit, 0, 0, 0, c.what);
        expect_answer(b.entry, 0, 0, 0, c.what);
    }
    // The arriving edge along F's bottom edge (agreement +1) with T0.s = 0:
    // the curve leaves E along the arriving edge.
    Crossing in(1.0, F.f, 4, 4, bottomF, 0.5), out(0.0, F.f, 2, 2);
    Answers a;
    int err = 0;
    EXPECT_EQ(ks_e_wrt_f(0, e[0], in.p, e[1], out.p, kUp, px, &a.exit, &a.entry, &err), 0);
    expect_answer(a.exit, 1, 1, 0, "exit");
    expect_answer(a.entry, 0, 0, 0, "entry");
    EXPECT_EQ(log.calls, 0);
    ks_ob *ob = bare->owner;
    ks_delete(&ob);
}

} // namespace
