// Conic span analysis against the geometry of the rational quadratic arc.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "curve/conics/conic_span.h"
#include "ks_test.h"
#include "spline_fixtures.h"

namespace {

// With the control polygon (1,0), (1,1), (0,1) the middle weight alone decides the conic. cos 45°
// = sqrt(0.5) gives the unit circle, any other weight between 0 and 1 an ellipse, 1 a parabola and
// a larger one a hyperbola. The tests take 0.5, 1 and 2 for those three.
const double kW = std::sqrt(0.5);

// The quarter arc P0 (1,0), P1 (1,1), P2 (0,1) with middle weight w.
ks_spline *arc(int dim, int rat, double w)
{
    std::vector<double> pts;
    if (dim == 3) {
        push_point(pts, {1, 0, 0}, 1, rat);
        push_point(pts, {1, 1, 0}, w, rat);
        push_point(pts, {0, 1, 0}, 1, rat);
    } else {
        push_point(pts, {1, 0}, 1, rat);
        push_point(pts, {1, 1}, w, rat);
        push_point(pts, {0, 1}, 1, rat);
    }
    // An end knot is repeated degree times, not degree + 1, so a knot vector has control points +
    // degree - 1 entries: here 3 + 2 - 1 = 4. The caller owns the spline and releases it with
    // ks_db_bs.
    return make_spline(dim, 2, rat, 0, {0, 0, 1, 1}, pts);
}

// The point of the rational quadratic Bezier arc at s, computed directly.
void arc_point(double w, double s, double *P)
{
    // Independent of the library, so the focal checks do not lean on the code under test. For w =
    // 0.5 and s = 0.5 the terms are 0.25, 0.25, 0.25, W is 0.75 and the point is (2/3, 2/3).
    const double b0 = (1 - s) * (1 - s), b1 = 2 * s * (1 - s) * w, b2 = s * s;
    const double W = b0 + b1 + b2;
    P[0] = (b0 * 1 + b1 * 1 + b2 * 0) / W;
    P[1] = (b0 * 0 + b1 * 1 + b2 * 1) / W;
}

double dist2d(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(ConicSpan, QuarterCircleInEveryStorageForm)
{
    // nz is the expected z of the unit normal. The same counterclockwise arc answers +1 as a 3D
    // spline and -1 as a 2D one, in both rational forms, so callers cannot read the turning sense
    // from N without looking at dim.
    struct Case {
        int dim, rat;
        double nz;
    } cases[] = {{3, 1, 1.0}, {3, -1, 1.0}, {2, 1, -1.0}, {2, -1, -1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dim " << c.dim << " rat " << c.rat);
        ks_spline *bs = arc(c.dim, c.rat, kW);
        ks_conic_span rec{};
        EXPECT_EQ(ks_q_sp_pro(bs, &rec), 3);
        EXPECT_EQ(ks_type_conic(bs), 3);
        double C[3] = {9, 9, 9}, N[3], r = 0;
        ASSERT_EQ(ks_pro_cir(bs, nullptr, C, &r, N), 1);
        for (int i = 0; i < c.dim; ++i)
            EXPECT_NEAR(C[i], 0.0, 1e-12);
        EXPECT_NEAR(r, 1.0, 1e-12);
        EXPECT_NEAR(N[0], 0.0, 1e-15);
        EXPECT_NEAR(N[1], 0.0, 1e-15);
        EXPECT_NEAR(N[2], c.nz, 1e-15);
        EXPECT_NEAR(rec.w1, kW, 1e-15) << "the stored weight, whatever the form";
        EXPECT_NEAR(rec.P1[0], 1.0, 1e-15);
        ks_conic_data data{};
        int err = 7;
        EXPECT_EQ(ks_pro_conic(bs, &data, &err), 3);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(data.kind, 3);
        EXPECT_NEAR(data.data.cir.radius, 1.0, 1e-12);
        // The result refers to the caller's spline itself, not to a duplicate, so data must not
        // outlive the ks_db_bs below.
        EXPECT_EQ(data.data.cir.bs, bs);
        EXPECT_EQ(data.data.cir.dim, c.dim);
        ks_db_bs(&bs);
    }
}

TEST(ConicSpan, ParabolaVertexAndFocus)
{
    // Weight 1 makes the arc a parabola, stored here without weights. Its end tangents are
    // perpendicular, so they meet on the directrix at (1,1) and the chord passes through the
    // focus. By symmetry the focus is the chord's middle (0.5, 0.5), and the vertex lies halfway
    // to (1,1), at (0.75, 0.75).
    ks_spline *bs = arc(3, 0, 1.0);
    double F[3], V[3], N[3];
    int err = 5;
    ASSERT_EQ(ks_pro_prb(bs, nullptr, F, V, N, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(V[0], 0.75, 1e-14);
    EXPECT_NEAR(V[1], 0.75, 1e-14);
    EXPECT_NEAR(F[0], 0.5, 1e-14);
    EXPECT_NEAR(F[1], 0.5, 1e-14);
    EXPECT_EQ(ks_pro_cir(bs, nullptr, F, nullptr, N), 0);
    ks_db_bs(&bs);
}

TEST(ConicSpan, EllipseFociSumToMajorAxis)
{
    // Weight 0.5 gives an ellipse centred at (1/3, 1/3) with its major axis parallel to the chord:
    // a = sqrt(2/3), about 0.816, and b = sqrt(2)/3, about 0.471.
    ks_spline *bs = arc(2, 1, 0.5);
    EXPECT_EQ(ks_type_conic(bs), 4);
    double C[2], F1[2], F2[2], Vj[2], Vn[2], a = 0, b = 0, N[3];
    int err = 1;
    ASSERT_EQ(ks_pro_ell(bs, nullptr, C, F1, F2, Vj, Vn, &a, &b, N, &err), 1);
    EXPECT_GT(a, b);
    // The step 0.125 is exact in binary, so s reaches 1.0 and the end point of the arc is tested
    // too.
    for (double s = 0; s <= 1.0; s += 0.125) {
        double P[2];
        arc_point(0.5, s, P);
        EXPECT_NEAR(dist2d(P, F1) + dist2d(P, F2), 2 * a, 1e-10) << s;
    }
    EXPECT_NEAR(dist2d(Vj, C), a, 1e-12);
    EXPECT_NEAR(dist2d(Vn, C), b, 1e-12);
    // A circle is never reported as an ellipse.
    ks_spline *circle = arc(2, 1, kW);
    EXPECT_EQ(ks_pro_ell(circle, nullptr, C, F1, F2, Vj, Vn, &a, &b, N, &err), 0);
    ks_db_bs(&circle);
    ks_db_bs(&bs);
}

TEST(ConicSpan, HyperbolaFocalDifference)
{
    for (int dim : {2, 3}) {
        ks_spline *bs = arc(dim, -1, 2.0);
        EXPECT_EQ(ks_type_conic(bs), 5);
        double C[3], F[3], V[3], S1[3], S2[3], N[3], a = 0;
        int err = 1;
        ASSERT_EQ(ks_pro_hyp(bs, nullptr, C, F, V, &a, S1, S2, N, &err), 1);
        // One focus is returned; the other is its mirror image in the centre. For weight 2 the
        // centre is (7/6, 7/6) and the vertex (5/6, 5/6), so a is sqrt(2)/3, about 0.471.
        const double G[2] = {2 * C[0] - F[0], 2 * C[1] - F[1]};
        for (double s = 0; s <= 1.0; s += 0.125) {
            double P[2];
            arc_point(2.0, s, P);
            EXPECT_NEAR(std::fabs(dist2d(P, F) - dist2d(P, G)), 2 * a, 1e-9) << s;
        }
        EXPECT_NEAR(dist2d(V, C), a, 1e-12);
        ks_db_bs(&bs);
    }
}

TEST(ConicSpan, DegenerateAndOtherDegrees)
{
    ks_spline *line3 = make_spline(3, 2, 0, 0, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
    ks_conic_span rec{};
    EXPECT_EQ(ks_q_sp_pro(line3, &rec), 0);
    EXPECT_EQ(rec.kind, 0);
    ks_spline *lin = make_spline(2, 1, 0, 0, {0, 1}, {0, 0, 1, 1});
    // 42 is a marker. A degree 1 spline is answered with 1 from its degree, and the record is left
    // as it was, so a caller must not read rec after that answer.
    rec.kind = 42;
    EXPECT_EQ(ks_q_sp_pro(lin, &rec), 1);
    EXPECT_EQ(rec.kind, 42) << "untouched";
    ks_spline *cub = make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 0, 3, 1});
    EXPECT_EQ(ks_q_sp_pro(cub, &rec), 0);
    EXPECT_EQ(ks_q_sp_pro(nullptr, &rec), 0);
    ks_spline *c = arc(2, 1, kW);
    EXPECT_EQ(ks_q_sp_pro(c, nullptr), 0);
    // A zero stored weight of a homogeneous span is refused, not divided by.
    ks_spline *z = make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {1, 0, 1, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(ks_type_conic(z), 0);
    for (ks_spline *s : {line3, lin, cub, c, z})
        ks_db_bs(&s);
}

TEST(ConicSpan, CurrentRecordIsReusedUntilTheHintMoves)
{
    // Two spans: the quarter circle, then a parabolic span.
    std::vector<double> pts;
    push_point(pts, {1, 0}, 1, 1);
    push_point(pts, {1, 1}, kW, 1);
    push_point(pts, {0, 1}, 1, 1);
    push_point(pts, {-1, 1}, 1, 1);
    push_point(pts, {-1, 2}, 1, 1);
    ks_spline *bs = make_spline(2, 2, 1, 0, {0, 0, 1, 1, 2, 2}, pts);
    // bs->node is the hint that picks the span to analyse. At node0 it is the span [0, 1], the
    // quarter circle.
    bs->node = bs->node0;
    ks_conic_span rec{};
    double C[2], r, N[3];
    ASSERT_EQ(ks_pro_cir(bs, &rec, C, &r, N), 1);
    // Moved control data is not seen by a current record.
    bs->node0->next->Pw[2] = 1.0;
    EXPECT_EQ(ks_pro_cir(bs, &rec, C, &r, N), 1);
    EXPECT_NEAR(r, 1.0, 1e-12);
    bs->node0->next->Pw[2] = kW;
    // Node 2 is the last of the two nodes at knot 1, so it starts the span [1, 2]. Its weights are
    // 1, hence a parabola and the answer 0 from ks_pro_cir.
    bs->node = node_at(bs, 2);
    EXPECT_EQ(ks_pro_cir(bs, &rec, C, &r, N), 0) << "analysed again: the second span";
    EXPECT_EQ(rec.node, bs->node);
    ks_db_bs(&bs);
}

TEST(ConicSpan, SpanOfALongerSplineIsAnalysedWithoutMemory)
{
    // Two spans (a quarter circle, then a parabolic span): with every
    // allocation refused the analysis still tells the kinds apart, so a 0
    // can only mean "no conic".
    std::vector<double> pts;
    push_point(pts, {1, 0, 0}, 1, 1);
    push_point(pts, {1, 1, 0}, kW, 1);
    push_point(pts, {0, 1, 0}, 1, 1);
    push_point(pts, {-1, 1, 0}, 1, 1);
    push_point(pts, {-1, 2, 0}, 1, 1);
    ks_spline *bs = make_spline(3, 2, 1, 0, {0, 0, 1, 1, 2, 2}, pts);
    ASSERT_NE(bs, nullptr);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    struct Case {
        int node;
        int kind;
        double t0, t1;
    } cases[] = {{0, 3, 0, 1}, {2, 2, 1, 2}};
    for (const Case &c : cases) {
        bs->node = node_at(bs, c.node);
        ks_conic_span rec{};
        EXPECT_EQ(ks_q_sp_pro(bs, &rec), c.kind) << c.node;
        EXPECT_EQ(ks_type_conic(bs), c.kind) << c.node;
        EXPECT_EQ(rec.t0, c.t0);
        EXPECT_EQ(rec.t1, c.t1);
    }
    bs->node = node_at(bs, 0);
    double C[3] = {9, 9, 9}, r = 0, N[3];
    ASSERT_EQ(ks_pro_cir(bs, nullptr, C, &r, N), 1);
    EXPECT_NEAR(r, 1.0, 1e-12);
    EXPECT_NEAR(std::hypot(C[0], C[1]), 0.0, 1e-12);
    EXPECT_EQ(mem.allocations(), 0);
    // A refused request is not counted as an allocation, so the zero above would hold even if
    // memory had been asked for. Zero refusals shows that no request was made.
    EXPECT_EQ(mem.refusals(), 0);
    mem.refuse_allocations(false);
    ks_db_bs(&bs);
}

TEST(ConicSpan, ArcPlaneData)
{
    ks_spline *bs = arc(3, 1, kW);
    double P0[3], cd[3], hd[3], N[3], chord = 0, height = 0;
    ASSERT_EQ(ks_carc_prl(bs, P0, cd, hd, &chord, &height, N), 1);
    EXPECT_NEAR(chord, std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(height, 1.0 - kW, 1e-12); // sagitta of the unit quarter circle
    EXPECT_NEAR(hd[0], kW, 1e-14);
    // The sign is opposite to the +1 that ks_pro_cir gives for this 3D arc. It agrees with the
    // chord direction (-1,1)/sqrt(2) crossed with the height direction (1,1)/sqrt(2), whose z is
    // -1.
    EXPECT_NEAR(N[2], -1.0, 1e-14);
    ks_db_bs(&bs);
}

} // namespace
