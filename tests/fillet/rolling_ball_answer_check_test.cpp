// The rolling-ball fillet answers success only with a fillet on its
// surfaces and on the ball: measured here independently of the call, by
// dense sampling of the surfaces (a grid refined by pattern steps) and by
// the exact geometry of plane pieces, never by the library's closest
// points.  A fillet that cannot be made right is refused with status -3,
// nothing left allocated and the surfaces as they came.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dense_surface_distance.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_answer_check_internal.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "fillet/rolling_ball/rolling_ball_strips.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/file/object_file.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace {

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// ------------------------------------------------ two bicubic patches

// Two bicubic Bezier patches sharing a corner, near a gently tilted plane,
// with a few raised control points (x, y, z; u fastest).
const double kPatchA[] = {
    4.4190882343749873,  -4.5583531627414162, 0.38877353022274541,
    4.4190882343749873,  -1.5584929480761573, 0.3598133425764547,
    4.4190882343749873,  1.4413672665891015,  0.3308531549301641,
    4.4190882343749873,  4.4412274812543595,  0.30189296728387338,
    1.433394935645997,   -4.5611780889081972, 0.096151682581535045,
    1.3419463472009363,  -1.5523109744319525, 1.000177176190429,
    1.433394935645997,   1.4385423404223203,  0.0382313072889537,
    1.3175600569489201,  4.4498112948481605,  1.1910529825658966,
    -1.552298363082993,  -4.5640030150749782, -0.19647016505967532,
    -1.552298363082993,  -1.5641428004097195, -0.22543035270596601,
    -1.552298363082993,  1.4357174142555393,  -0.25439054035225667,
    -1.552298363082993,  4.4355776289207975,  -0.28335072799854732,
    -4.5379916618119829, -4.5668279412417592, -0.48909201270088565,
    -4.5379916618119829, -1.5669677265765007, -0.51805220034717636,
    -4.5379916618119829, 1.4328924880887581,  -0.54701238799346696,
    -4.5379916618119829, 4.4327527027540166,  -0.57597257563975768,
};
const double kPatchB[] = {
    4.4190882343749873,  -4.5583531627414162, 0.38877353022274541,
    4.1935150495438371,  -1.5362759285423921, 2.6611780230059097,
    4.6355165603616308,  1.4200509370364351,  -1.8772129573737728,
    4.4160399480934851,  4.4415277112480593,  0.33299248999237951,
    1.433394935645997,   -4.5611780889081972, 0.096151682581535045,
    1.427298363082993,   -1.5607174142555393, 0.12939054035225667,
    1.430346649364495,   1.4388425704160199,  0.069330829997459847,
    1.430346649364495,   4.4387027850812784,  0.040370642351169175,
    -1.552298363082993,  -4.5640030150749782, -0.19647016505967532,
    -1.552298363082993,  -1.5641428004097195, -0.22543035270596601,
    -1.552298363082993,  1.4357174142555393,  -0.25439054035225667,
    -1.552298363082993,  4.4355776289207975,  -0.28335072799854732,
    -4.5440882343749873, -4.5662274812543595, -0.42689296728387338,
    -4.5410399480934851, -1.5666674965828011, -0.48695267763867023,
    -4.5410399480934851, 1.4331927180824577,  -0.51591286528496083,
    -4.5410399480934851, 4.4330529327477164,  -0.54487305293125154,
};

ks_surface *bicubic_patch(const double *P)
{
    const double k[] = {0, 0, 0, 1, 1, 1};
    int st = 0;
    return ks_srf_array(3, 1, k, 3, 1, k, 0, 0, P, 3, 0, &st);
}

// Distance from P to S (see dense_surface_distance.h).
double dense_distance(ks_surface *S, const double *P, double uv[2])
{
    return fillet_truth::dense_distance(S, P, uv);
}

struct Worst {
    double contact = 0, ends = 0, centre = 0, middle = 0;
};

// The fillet f between A and B of radius r measured: 13 points of each
// contact curve against its surface; at 50 sections across u, each end
// against its surface, the ball centre C = Q + r N (Q the point of A
// nearest the first end, N A's unit normal there) at r from the last end,
// and with circular set the section's middle at r from C.
void measure(const as_fillet *f, ks_surface *A, ks_surface *B, double r, bool circular, Worst &w)
{
    double uv[2];
    for (int side = 0; side < 2; ++side) {
        ks_spline *c = side == 0 ? f->crvA : f->crvB;
        const double t0 = *c->node0->t, t1 = *c->noden->t;
        for (int i = 0; i <= 12; ++i) {
            double P[3];
            ASSERT_GE(ks_eval_bs_0(t0 + (t1 - t0) * i / 12, reinterpret_cast<ks_ob *>(c), P), 0);
            w.contact = std::fmax(w.contact, dense_distance(side == 0 ? A : B, P, uv));
        }
    }
    ks_surface *F = f->srf;
    const double u0 = *F->node0->u, u1 = *F->noden->u, v0 = *F->node0->v, v1 = *F->noden->v;
    for (int i = 0; i < 50; ++i) {
        const double u = u0 + (u1 - u0) * i / 49.0;
        double p0[3], p1[3], pm[3], Q[3], Su[3], Sv[3], C[3];
        ASSERT_GE(ks_eval_srf_0(u, v0, F, p0), 0);
        ASSERT_GE(ks_eval_srf_0(u, v1, F, p1), 0);
        ASSERT_GE(ks_eval_srf_0(u, 0.5 * (v0 + v1), F, pm), 0);
        w.ends = std::fmax(w.ends, dense_distance(A, p0, uv));
        double uvB[2];
        w.ends = std::fmax(w.ends, dense_distance(B, p1, uvB));
        ASSERT_GE(ks_eval_srf_1(uv[0], uv[1], A, Q, Su, Sv), 0);
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        for (int k = 0; k < 3; ++k)
            C[k] = Q[k] + r * N[k] / l;
        w.centre = std::fmax(w.centre, std::fabs(dist3(C, p1) - r));
        if (circular)
            w.middle = std::fmax(w.middle, std::fabs(dist3(C, pm) - r));
    }
}

// The bytes a surface writes: the same before and after a call that only
// reads it.
std::vector<unsigned char> bytes_of(ks_surface *s)
{
    MemoryStream out;
    EXPECT_EQ(ks_write(reinterpret_cast<ks_ob *>(s), out.stream()), 0);
    return out.bytes();
}

// The patches at r 1.925 (tol 1e-4, ang 0.02, fit_tol 1e-3), with circular
// sections three ways: bias mode 1 without a bias value, mode 0, mode 2
// with a value it ignores.  A fillet handed back lies within twice the
// larger tolerance of both patches and of the ball; otherwise the call
// refuses with -3, leaving nothing allocated and the patches as they came.
// The call made a fillet with its contact curves up to 0.164 off the
// patches and its sections up to 0.165 off: its centre chain runs on past
// the last section that could be solved, and the fit bridged that end
// blind.  Now the fillet covers the solved part and the rest is counted
// (status 1).
TEST(RollingBallAnswerCheck, BicubicPatchFilletIsOnTheBallWhereMade)
{
    const double radius = 1.925, tol = 1e-4, ang = 0.02, fit_tol = 1e-3;
    const double lim = 2 * std::fmax(tol, fit_tol);
    double ignored = 0.5;
    struct Case {
        int mode;
        double *bias;
    } cases[] = {{1, nullptr}, {0, nullptr}, {2, &ignored}};
    SurfacePtr A(bicubic_patch(kPatchA)), B(bicubic_patch(kPatchB));
    ASSERT_NE(A.get(), nullptr);
    ASSERT_NE(B.get(), nullptr);
    const std::vector<unsigned char> a0 = bytes_of(A.get()), b0 = bytes_of(B.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        KsCountingMemory mem;
        int st = 99;
        as_fillets_list *l = as_rbf_srf_srf_bias(A.get(), B.get(), radius, c.mode, c.bias, tol, ang, fit_tol, &st);
        ASSERT_NE(l, nullptr) << st;
        EXPECT_EQ(st, 1);
        {
            int k = 0;
            for (const as_fillets_cell *cell = l->first; cell; cell = cell->next, ++k) {
                Worst w;
                measure(cell->fillet, A.get(), B.get(), radius, true, w);
                EXPECT_LE(w.contact, lim) << k;
                EXPECT_LE(w.ends, lim) << k;
                EXPECT_LE(w.centre, lim) << k;
                EXPECT_LE(w.middle, lim) << k;
            }
            as_db_fillets_list(&l, 0);
        }
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(bytes_of(A.get()), a0);
        EXPECT_EQ(bytes_of(B.get()), b0);
    }
}

// The patches' call under refused allocations: each refusal, at
// allocations spread over the whole call, answers -1 with nothing handed
// back and nothing left allocated.
TEST(RollingBallAnswerCheck, RefusedAllocationsAnswerMinusOneAndFreeAll)
{
    SurfacePtr A(bicubic_patch(kPatchA)), B(bicubic_patch(kPatchB));
    ASSERT_NE(A.get(), nullptr);
    ASSERT_NE(B.get(), nullptr);
    long total = 0;
    {
        KsCountingMemory mem;
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf_bias(A.get(), B.get(), 1.925, 1, nullptr, 1e-4, 0.02, 1e-3, &st);
        total = mem.allocations();
        EXPECT_NE(l, nullptr);
        EXPECT_EQ(st, 1);
        as_db_fillets_list(&l, 0);
        EXPECT_EQ(mem.live(), 0u);
    }
    ASSERT_GT(total, 0);
    constexpr long kRuns = 60;
    for (long i = 0; i < kRuns; ++i) {
        const long k = i * total / kRuns;
        KsCountingMemory mem;
        mem.fail_once(k);
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf_bias(A.get(), B.get(), 1.925, 1, nullptr, 1e-4, 0.02, 1e-3, &st);
        // (The searches' kept copies of the spans spare some allocations
        // of the first call: the last few refusals may find none to
        // refuse.)
        if (mem.refusals() == 1) {
            EXPECT_EQ(l, nullptr) << k;
            EXPECT_EQ(st, -1) << k;
        } else {
            EXPECT_NE(l, nullptr) << k;
            EXPECT_EQ(st, 1) << k;
        }
        as_db_fillets_list(&l, 0);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// ------------------------------------------------ the check itself

// z = 0 (normal +z) and x = 0 (normal +x): the ball of radius 1 rolls
// along y with its centre on x = z = 1.
ks_surface *floor_z0()
{
    const double P0[3] = {-5, 0, 0}, P1[3] = {5, 0, 0}, P2[3] = {-5, 10, 0};
    return ks_srf_pln(P0, P1, P2);
}

ks_surface *wall();

// Moves every control point of the spline by d.
void shift(ks_spline *c, const double *d)
{
    for (ks_cnode *n = c->node0; n && n->Pw; n = n->next)
        for (int i = 0; i < 3; ++i)
            n->Pw[i] += d[i];
}

// The check on a right fillet and on copies put wrong one way at a time:
// the contact curve lifted off its plane, the fillet's middle rows pushed
// off the ball, the parameter curve slid along the plane.  Each is found
// by the measure it breaks; the right one holds.
TEST(RollingBallAnswerCheck, TheCheckFindsWhatIsWrong)
{
    KsCountingMemory mem;
    {
        SurfacePtr A(floor_z0()), B(wall());
        int st = 99;
        as_fillets_list *l = as_rbf_srf_srf(A.get(), B.get(), 1.0, 1e-3, 0.01, 1e-3, &st);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(st, 0);
        as_fillet *f = l->first->fillet;
        as_pfi_h *h = as_pfi_bld_h(A.get(), B.get(), 1e-3, 1e-3, 0.01, 1.0, 1.0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(as_pfi_initial(h), 0);
        ASSERT_GE(h->nsrf, 1);
        const double bound = 2e-3;
        const ks_rbf::AnswerParts parts{f->srf, f->crvA, f->crvB, f->pcrvA, f->pcrvB};
        ks_rbf::AnswerMeasures m;
        EXPECT_TRUE(ks_rbf::answer_holds(A.get(), B.get(), h->srf0, parts, 1.0, true, bound, &m));
        EXPECT_LE(m.contact, 1e-6);
        EXPECT_LE(m.centre, 1e-6);

        const double up[3] = {0, 0, 0.01}, down[3] = {0, 0, -0.01};
        shift(f->crvA, up);
        EXPECT_FALSE(ks_rbf::answer_holds(A.get(), B.get(), h->srf0, parts, 1.0, true, bound, &m));
        EXPECT_NEAR(m.contact, 0.01, 1e-6);
        shift(f->crvA, down);

        // The middle rows of the surface: the fillet bulges off the ball.
        ks_snode *row1 = f->srf->node0->vnext, *row2 = row1->vnext;
        for (ks_snode *a = row1, *b = row2; a && a->Pw; a = a->unext, b = b->unext) {
            a->Pw[0] -= 0.05;
            b->Pw[0] -= 0.05;
        }
        EXPECT_FALSE(ks_rbf::answer_holds(A.get(), B.get(), h->srf0, parts, 1.0, true, bound, &m));
        EXPECT_GT(m.middle, bound);
        // Not measured for sections that are not circular.
        EXPECT_TRUE(ks_rbf::answer_holds(A.get(), B.get(), h->srf0, parts, 1.0, false, bound, &m));
        for (ks_snode *a = row1, *b = row2; a && a->Pw; a = a->unext, b = b->unext) {
            a->Pw[0] += 0.05;
            b->Pw[0] += 0.05;
        }

        // A radius other than the fillet's: the ball's circle and centre.
        EXPECT_FALSE(ks_rbf::answer_holds(A.get(), B.get(), h->srf0, parts, 1.01, true, bound, &m));
        EXPECT_NEAR(m.circle, 0.01, 1e-5);
        EXPECT_NEAR(m.centre, 0.01, 1e-5);
        as_pfi_db_h(&h);
        as_db_fillets_list(&l, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------ a plane bent at a crease

// z = 0 for y <= 5, rising (or falling) at the bend angle beyond: a crease
// along y = 5 at the knot line of a bilinear surface, x in [-5, 5].
ks_surface *bent_floor(double degrees)
{
    const double t = std::tan(degrees * 3.14159265358979323846 / 180.0);
    const std::vector<double> pts = {-5, 0, 0, 5, 0, 0, -5, 5, 0, 5, 5, 0, -5, 10, 5 * t, 5, 10, 5 * t};
    return srftest::make_surface(3, 1, 1, {0, 10}, {0, 5, 10}, pts);
}

// x = 0, normal +x.
ks_surface *wall()
{
    const double P0[3] = {0, 0, -5}, P1[3] = {0, 10, -5}, P2[3] = {0, 0, 5};
    return ks_srf_pln(P0, P1, P2);
}

// Exact distance from P to the bent floor: the nearer of its two plane
// pieces (x within [-5, 5] throughout here).
double bent_distance(double degrees, const double *P)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    // Flat piece y in [0, 5]: the nearest point clamps y.
    const double yf = std::fmin(std::fmax(P[1], 0.0), 5.0);
    const double flat = std::hypot(P[1] - yf, P[2]);
    // Tilted piece from (y, z) = (5, 0) along (cos a, sin a) for 5 / cos a.
    const double d[2] = {std::cos(a), std::sin(a)};
    const double q[2] = {P[1] - 5.0, P[2]};
    const double s = std::fmin(std::fmax(q[0] * d[0] + q[1] * d[1], 0.0), 5.0 / std::cos(a));
    const double tilted = std::hypot(q[0] - s * d[0], q[1] - s * d[1]);
    return std::fmin(flat, tilted);
}

// The ball of radius 1 rolling on the bent floor and the wall, the chain
// cut at a crease of 10 degrees either way: at a concave bend the ball
// meets the rising piece before the crease, at a convex one it pivots
// about the crease.  Each fillet's ends lie on the floor and the wall, and
// its sections on the ball, whose centre (at 1 from the wall along +x)
// lies at 1 from the floor and never nearer (the ball does not cut into
// the piece across the crease).  The strip ends the offsets' intersection
// gave at the crease had their ball cutting 0.015 into the rising piece
// and contacts 0.087 off their centre's feet.
TEST(RollingBallAnswerCheck, FilletsCutAtACreaseStayOnTheBall)
{
    const double r = 1.0, tol = 1e-3, lim = 2 * tol;
    for (double bend : {10.0, -10.0, 3.0, 0.3}) {
        SCOPED_TRACE(bend);
        KsCountingMemory mem;
        {
            SurfacePtr A(bent_floor(bend)), B(wall());
            int st = 99;
            as_fillets_list *l = as_rbf_srf_srf(A.get(), B.get(), r, tol, bend == 3.0 ? 0.1 : 0.01, tol, &st);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(l->count, std::fabs(bend) > 1.0 ? 2 : 1);
            double ends = 0, centre = 0, middle = 0;
            for (const as_fillets_cell *c = l->first; c; c = c->next) {
                ks_surface *F = c->fillet->srf;
                const double u0 = *F->node0->u, u1 = *F->noden->u, v0 = *F->node0->v, v1 = *F->noden->v;
                for (int i = 0; i <= 200; ++i) {
                    const double u = u0 + (u1 - u0) * i / 200.0;
                    double p0[3], p1[3], pm[3];
                    ASSERT_GE(ks_eval_srf_0(u, v0, F, p0), 0);
                    ASSERT_GE(ks_eval_srf_0(u, v1, F, p1), 0);
                    ASSERT_GE(ks_eval_srf_0(u, 0.5 * (v0 + v1), F, pm), 0);
                    const double X[3] = {p1[0] + r, p1[1], p1[2]};
                    ends = std::fmax(ends, std::fmax(bent_distance(bend, p0), std::fabs(p1[0])));
                    centre = std::fmax(centre, std::fmax(std::fabs(bent_distance(bend, X) - r),
                                                         std::fabs(dist3(X, p0) - r)));
                    middle = std::fmax(middle, std::fabs(dist3(X, pm) - r));
                }
            }
            EXPECT_LE(ends, lim);
            EXPECT_LE(centre, lim);
            EXPECT_LE(middle, lim);
            as_db_fillets_list(&l, 0);
        }
        // The closest-point searches keep copies of a surface's spans
        // between calls; they go with the surface.
        EXPECT_EQ(mem.live(), 0u);
    }
}

} // namespace
