// The cylinder r 4, h 8 less the ball of radius 4 about the centre of its
// top disc (the ball's equator is the rim, tangent to the wall), moved by a
// rigid motion and cut to the quadrant x, y >= 0 of its own frame: the
// planes x = 0 and y = 0 cross the rim where the ball touches the wall, and
// the rim's piece on the ball's face ends at those corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/result_soundness_internal.h"
#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "eval/knot_insertion.h"
#include "object/model/generic.h"
#include "object/topology/tedge_accessors.h"

namespace {

using boolplace::M34;

constexpr double kTol = 1e-6;
constexpr double kPi = 3.14159265358979323846;

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

// Two rigid motions (the rim's piece on the ball turned back at the corner
// under the first, strayed off it under the second).
const M34 kMoves[] = {
    boolplace::compose(boolplace::shift(0.3, -0.2, 0.7), boolplace::turn(1, 2, 3, 0.7)),
    boolplace::compose(boolplace::shift(-2, 1.5, 3), boolplace::turn(-3, 1, 0.5, 2.1)),
};

ks_shell *cylinder(const M34 &G) { return kss_cyl(4, 8, G.data()); }

ks_shell *ball(const M34 &G)
{
    double c[3] = {8 * G[2] + G[3], 8 * G[6] + G[7], 8 * G[10] + G[11]};
    int err = 0;
    ks_shell *s = ks_sh_sph_wop(c, 4, kTol, &err);
    return err ? nullptr : s;
}

// The box [0, 10] x [0, 10] x [-5, 15] under G.
ks_shell *quadrant(const M34 &G)
{
    const M34 H = boolplace::compose(G, boolplace::compose(boolplace::shift(0, 0, -5), boolplace::scale(10, 10, 20)));
    return kss_box(H.data());
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest distance of the p-curve's image through the face's surface,
// sampled densely, from the edge's 3-D curve: the nearest point of the curve
// bracketed on a fine polyline of it and settled by a golden-section search
// of the distance between the neighbouring vertices.  How far the p-curve
// leaves its edge.
double pcurve_departure(ks_face *f, ks_tedge *te)
{
    ks_ob *E = reinterpret_cast<ks_ob *>(ks_edge_of_te(te)), *pc = reinterpret_cast<ks_ob *>(te->pedge);
    double de[4], dp[4];
    if (!E || !pc || ks_domain(E, de) != 0 || ks_domain(pc, dp) != 0)
        return HUGE_VAL;
    const int n = 200;
    std::vector<double> line(3 * (n + 1));
    for (int i = 0; i <= n; ++i)
        if (ks_eval_crv_0(de[0] + (de[1] - de[0]) * i / n, E, &line[3 * i]) < 0)
            return HUGE_VAL;
    double worst = 0;
    const int m = 200;
    for (int j = 0; j <= m; ++j) {
        double uv[3] = {0, 0, 0}, Q[3];
        if (ks_eval_crv_0(dp[0] + (dp[1] - dp[0]) * j / m, pc, uv) < 0 || ks_eval_srf_0(uv[0], uv[1], f->srf, Q) < 0)
            return HUGE_VAL;
        int best = 0;
        for (int i = 1; i <= n; ++i)
            if (dist(Q, &line[3 * i]) < dist(Q, &line[3 * best]))
                best = i;
        const double h = (de[1] - de[0]) / n;
        double a = de[0] + h * std::max(0, best - 1), b = de[0] + h * std::min(n, best + 1);
        auto at = [&](double t) {
            double X[3];
            return ks_eval_crv_0(t, E, X) < 0 ? HUGE_VAL : dist(Q, X);
        };
        const double g = 0.5 * (std::sqrt(5.0) - 1);
        double c = b - g * (b - a), d = a + g * (b - a), fc = at(c), fd = at(d);
        for (int k = 0; k < 60; ++k) {
            if (fc < fd) {
                b = d, d = c, fd = fc;
                c = b - g * (b - a), fc = at(c);
            } else {
                a = c, c = d, fc = fd;
                d = a + g * (b - a), fd = at(d);
            }
        }
        worst = std::max(worst, std::min({fc, fd, at(de[0]), at(de[1])}));
    }
    return worst;
}

template <class F> void each_tedge(ks_shell *s, F fn)
{
    ks_face *f = s->face0;
    do {
        ks_boundary *b = f->ob;
        while (b) {
            ks_tedge *te = b->te0;
            do {
                fn(f, te);
                te = te->next;
            } while (te && te != b->te0);
            b = b->next == f->ob ? nullptr : b->next;
        }
        f = f->next;
    } while (f != s->face0);
}

// Every trimming edge of the shell: the largest departure of its p-curve
// from its 3-D curve beyond what the edge allows, and that departure.  An
// edge allows its own tolerances (e_tol + pe_tol) or the boolean's, and 5%
// more: a p-curve fitted to its tolerance meets it at the fitter's samples
// and may exceed it between them by a few percent (2.4% here), a thousand
// times less than the faults this holds off.
double worst_excess(ks_shell *s, double *departure)
{
    double worst = -HUGE_VAL;
    *departure = 0;
    each_tedge(s, [&](ks_face *f, ks_tedge *te) {
        const double d = pcurve_departure(f, te), allowed = 1.05 * std::max(te->e_tol + te->pe_tol, kTol);
        if (d - allowed > worst) {
            worst = d - allowed;
            *departure = d;
        }
    });
    return worst;
}

// The cylinder less the ball holds 128 pi - 128 pi / 3 (the lower half ball
// taken out of it); the quadrant keeps a quarter of it, 64 pi / 3.  Each
// answer's p-curves keep to their edges at dense samples, where the rim's
// piece on the ball once turned back 0.058 past the corner (placement 0) or
// strayed 6e-6 off it (placement 1): the division of the rim at the corner
// took the 3-D curve's knot for the ball p-curve's own parameter.
TEST(MovedBallCut, TheRimOnTheBallKeepsToItsEdge)
{
    for (size_t g = 0; g < sizeof kMoves / sizeof kMoves[0]; ++g)
        for (int prepared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "placement " << g << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = cylinder(kMoves[g]), *B = ball(kMoves[g]), *C = quadrant(kMoves[g]);
            ASSERT_TRUE(A && B && C);
            if (prepared) {
                EXPECT_EQ(kss_prepare(A), 0);
                EXPECT_EQ(kss_prepare(B), 0);
            }
            int err = 0;
            ks_shell *D = ks_sh_diff(A, B, kTol, &err);
            ASSERT_EQ(err, 0);
            ASSERT_NE(D, nullptr);
            double dep = 0;
            EXPECT_LE(worst_excess(D, &dep), 0.0) << "the difference: a p-curve leaves its edge by " << dep;
            boolops::g_trace.clear();
            ks_error_init_func(boolops::record);
            ks_shell *R = ks_sh_intsect(D, C, kTol, &err);
            ks_error_init_func(nullptr);
            EXPECT_EQ(err, 0) << boolops::g_trace;
            if (R) {
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0);
                EXPECT_LE(worst_excess(R, &dep), 0.0) << "the cut: a p-curve leaves its edge by " << dep;
                double v = 0, a[3];
                EXPECT_EQ(kss_flux(R, 1e-8, &v, a), 0);
                EXPECT_NEAR(v, 64 * kPi / 3, 1e-4);
            } else {
                ADD_FAILURE() << "the cut answers nothing";
            }
            drop(R);
            drop(C);
            drop(D);
            drop(A);
            drop(B);
        }
}

// The block [0, 3] x [0, 3] x [0, 1] less the cylinder r 0.3 through it
// about (1.5, 1.5), and the hole's loop in the top face (the face on z = 1
// with an inner loop).
ks_shell *block(bool prepared)
{
    const double H[12] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0};
    ks_shell *b = kss_box(H);
    if (b && prepared) {
        EXPECT_EQ(kss_prepare(b), 0);
    }
    return b;
}

ks_shell *drill(bool prepared)
{
    const double H[12] = {1, 0, 0, 1.5, 0, 1, 0, 1.5, 0, 0, 1, -0.5};
    ks_shell *c = kss_cyl(0.3, 2.0, H);
    if (c && prepared) {
        EXPECT_EQ(kss_prepare(c), 0);
    }
    return c;
}

ks_boundary *top_hole(ks_shell *R)
{
    ks_face *f = R->face0;
    do {
        double P[3];
        if (f->srf && f->ob && f->ob->next != f->ob && ks_eval_srf_0(0.5, 0.5, f->srf, P) >= 0 &&
            std::fabs(P[2] - 1) < 1e-9)
            return f->ob->next;
        f = f->next;
    } while (f != R->face0);
    return nullptr;
}

int check(ks_shell *R, bool prepared)
{
    ks_shell *A = block(prepared), *B = drill(prepared);
    const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
    ks::SampleSet set;
    const int code = ks::sample_operands(A, B, kTol, set) ? ks::check_result(ks::BooleanOp::subtract, A, B, mA, mB, set, R, kTol)
                                                          : ks::kAnswerNoMemory;
    drop(A);
    drop(B);
    return code;
}

// The hole's first p-curve in the top face bent so that it sets out from
// its start against its edge and comes back onto the circle within the
// first 0.3% of its first spline (a knot put in there, the control point
// after the start then mirrored behind it), as a p-curve cut at a parameter
// its own pace does not put at the joint does.  Its ends, its middle and
// the fixed samples inside it stay on the edge, and the middle look of the
// run passes it; the samples closing in on the end it turns back at see
// it, and the answer check refuses it.
TEST(MovedBallCut, TheAnswerCheckRefusesAPcurveBentOffItsEdge)
{
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *A = block(prepared), *B = drill(prepared);
        int err = 0;
        ks_shell *R = ks_sh_diff(A, B, kTol, &err);
        drop(A);
        drop(B);
        ASSERT_EQ(err, 0);
        ASSERT_NE(R, nullptr);
        EXPECT_NEAR(kss_ring_volume(R, nullptr, nullptr), 9 - kPi * 0.09, 1e-5);
        EXPECT_EQ(check(R, prepared), ks::kAnswerAgrees);
        ks_boundary *hole = top_hole(R);
        ASSERT_NE(hole, nullptr);
        ks_tedge *te = hole->te0;
        ASSERT_TRUE(te->pedge && te->pedge->bs0);
        ks_spline *bs = te->pedge->bs0;
        ASSERT_TRUE(bs->node0 && bs->noden && bs->node0->t && bs->noden->t);
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        ASSERT_GE(ks_bs_add_kn(t0 + 0.003 * (t1 - t0), 1, bs), 1);
        ks_cnode *c0 = bs->node0, *c1 = c0 ? c0->next : nullptr;
        ASSERT_TRUE(c0 && c1 && c0->Pw && c1->Pw);
        const int h = KS_BS_DIMH(bs);
        const double w0 = bs->rat ? c0->Pw[h - 1] : 1.0, w1 = bs->rat ? c1->Pw[h - 1] : 1.0;
        double kept[2];
        for (int k = 0; k < 2; ++k) {
            kept[k] = c1->Pw[k];
            const double p0 = c0->Pw[k] / w0, p1 = c1->Pw[k] / w1;
            c1->Pw[k] = (p0 - (p1 - p0)) * w1;
        }
        ks_boxdel(reinterpret_cast<ks_ob *>(R));
        double dep = 0;
        EXPECT_GT(worst_excess(R, &dep), 1e-5) << "the bend: " << dep;
        EXPECT_TRUE(ks::boolean_result_sound(R, kTol));
        EXPECT_FALSE(ks::loop_pcurves_follow_edges(te->owner, kTol));
        EXPECT_EQ(check(R, prepared), ks::kAnswerFailsCheck);
        for (int k = 0; k < 2; ++k)
            c1->Pw[k] = kept[k];
        ks_boxdel(reinterpret_cast<ks_ob *>(R));
        EXPECT_TRUE(ks::loop_pcurves_follow_edges(te->owner, kTol));
        EXPECT_EQ(check(R, prepared), ks::kAnswerAgrees);
        drop(R);
    }
}

} // namespace
