// The answer check of the constant-distance fillet (ks_rbf_srf_srf,
// ks_nrf_srf_srf): pairs where the fits once strayed (a bicubic patch
// against a thin half cylinder with cubic sections, a half cylinder against
// a plane with unequal distances, a second distance of 1e-9, the tee of
// two equal pipes whose fillet closes to a point) give fillets that hold
// within 2 ftol and sintol, measured here by dense search on the surfaces,
// or a refusal; the check names what a wrong fillet misses; refused memory
// leaves neither a leak nor a wrong answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dense_surface_distance.h"
#include "core/tolerance.h"
#include "fillet/constant_distance/fillet_rails.h"
#include "fillet/constant_distance/fillet_turn_back.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "fillet/constant_distance/surface_fillet_answer_check.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/array_layouts.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/offset_surface.h"
#include "fillet/rolling_ball/offset_segments.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_fillet_bench_set.h"

namespace {

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct ListDeleter {
    void operator()(ks_srfs_list *l) const { ks_db_srfl(&l); }
};
using ListPtr = std::unique_ptr<ks_srfs_list, ListDeleter>;

// ------------------------------------------------------------ the pairs

// A bicubic Bezier patch over x in [-1, 1], y in [0.3125, 2.3125].
const double kPatchA[] = {
    1, 0.3125, 1.125,
    1, 0.97916666666666663, 2.8125,
    1, 1.6458333333333333, 2.8125,
    1, 2.3125, 2.8125,
    0.33333333333333337, 0.3125, 2.8125,
    0.33333333333333337, 0.97916666666666663, 2.8125,
    0.33333333333333337, 1.6458333333333333, 2.8125,
    0.33333333333333337, 2.3125, 2.8125,
    -0.33333333333333326, 0.3125, 4.3125,
    -0.33333333333333326, 0.97916666666666663, 2.8125,
    -0.33333333333333326, 1.6458333333333333, 2.84375,
    -0.33333333333333326, 2.3125, -1.09375,
    -1, 0.3125, 2.09375,
    -1, 0.97916666666666663, 0.75,
    -1, 1.6458333333333333, -0.875,
    -1, 2.3125, 2.8125,
};
// The upper half cylinder of radius 0.25 about y = 0, z = 3.6875, x in
// [-1, 1] (homogeneous points).
const double kThinCylinder[] = {
    1, 0.25, 3.6875, 1,
    0.70710678118654757, 0.17677669529663689, 2.7842329509220312, 0.70710678118654757,
    1, 0, 3.9375, 1,
    0.70710678118654757, -0.17677669529663689, 2.7842329509220312, 0.70710678118654757,
    1, -0.25, 3.6875, 1,
    -1, 0.25, 3.6875, 1,
    -0.70710678118654757, 0.17677669529663689, 2.7842329509220312, 0.70710678118654757,
    -1, 0, 3.9375, 1,
    -0.70710678118654757, -0.17677669529663689, 2.7842329509220312, 0.70710678118654757,
    -1, -0.25, 3.6875, 1,
};
// A half cylinder of radius 0.625 and length 5 on a tilted axis.
const double kTiltedCylinder[] = {
    -5.3997583859030573, 2.6802295987183533, 0.78963719298661805, 1,
    -3.9339476587923281, 1.7219885487988376, 0.94811563039628288, 0.70710678118654757,
    -5.5634421327299952, 1.8641242309686736, 1.0870084420253496, 1,
    -3.9339476587923281, 0.91428122058537709, 0.58914645073001481, 0.70710678118654757,
    -5.3997583859030573, 1.5379589407307408, 0.28197811062863753, 1,
    -10.225241614096943, 3.2120410592692594, -0.40697811062863753, 1,
    -7.3460795719501766, 2.0980360388671055, 0.10198083473833612, 0.70710678118654757,
    -10.38892536092388, 2.39593569151958, -0.10960686158990607, 1,
    -7.3460795719501766, 1.290328710653645, -0.25698834492793193, 0.70710678118654757,
    -10.225241614096943, 2.0697704012816471, -0.91463719298661805, 1,
};
// A 9 x 9 square of a tilted plane.
const double kTiltedPlane[] = {
    -4.8481778630706547, 4.286908572469831, -1.1497965322837751,
    -4.8481778630706547, -4.6177919636103022, 0.15646085534478749,
    -9.9018221369293453, 5.3677919636103022, 6.2185391446552121,
    -9.9018221369293453, -3.5369085724698315, 7.5247965322837747,
};
// A half cylinder of radius 2.125.
const double kWideCylinder[] = {
    4.3081345773766078, 2.4126970900280429, 1.2362616066174303, 1,
    2.6122292004805101, 1.7487878160446955, 2.3120693416075109, 0.70710678118654757,
    3.6942499633465635, 0.3490981403292458, 3.3329149054389609, 1,
    2.6122292004805101, -1.2550884913918503, 2.401384119899709, 0.70710678118654757,
    4.3081345773766078, -1.8354255236399326, 1.3625717773986032, 1,
    -4.3081345773766078, 2.3354255236399326, -1.3625717773986032, 1,
    -3.4803931473739711, 1.6941485674587562, 0.47441663259579048, 0.70710678118654757,
    -4.922019191406652, 0.2718265739411353, 0.73408152142292704, 1,
    -3.4803931473739711, -1.3097277399777896, 0.56373141088798873, 0.70710678118654757,
    -4.3081345773766078, -1.9126970900280429, -1.2362616066174303, 1,
};
// A gently waved bicubic patch of about 9 x 9.
const double kWavedPatch[] = {
    4.4541536578414691, -4.4306510927981204, 0.73116923459930072,
    4.4754916618119829, -1.4328924880887581, 0.48451238799346702,
    4.4785399480934851, 1.5666674965828011, 0.42445267763867017,
    4.4663468029674771, 4.5677286312228578, 0.51989058082640416,
    1.492846649364495, -4.4358778589144974, 0.18975120529004119,
    1.501991508209001, -1.4369183342303375, 0.067492449518232051,
    1.495894935645997, 1.5635423404223203, 0.1007313072889537,
    1.495894935645997, 4.5634025550875785, 0.071771119642663028,
    -1.6848886850991225, -4.4197882954782077, 1.8563992882847182,
    -1.492846649364495, -1.4388425704160199, -0.13183082999745985,
    -1.495894935645997, 1.5613178742429386, -0.12969149493524434,
    -1.505039794490503, 4.5620787788892958, -0.065353114456016589,
    -4.4785399480934851, -4.4415277112480593, -0.39549248999237951,
    -4.4785399480934851, -1.4416674965828011, -0.42445267763867017,
    -4.4785399480934851, 1.5581927180824577, -0.45341286528496089,
    -4.4785399480934851, 4.5580529327477164, -0.48237305293125154,
};

const double kBezierKnots[] = {0, 0, 0, 1, 1, 1};
const double kHalfCircleKnots[] = {0, 0, 1, 2, 2};
const double kLineKnots[] = {0, 1};

SurfacePtr bicubic(const double *P)
{
    int st = 0;
    return SurfacePtr(ks_srf_array(3, 1, kBezierKnots, 3, 1, kBezierKnots, 0, 0, P, 3, 0, &st));
}
SurfacePtr half_cylinder(const double *P)
{
    int st = 0;
    return SurfacePtr(ks_srf_array(2, 2, kHalfCircleKnots, 1, 1, kLineKnots, 0, 0, P, 3, 1, &st));
}
SurfacePtr bilinear(const double *P)
{
    int st = 0;
    return SurfacePtr(ks_srf_array(1, 1, kLineKnots, 1, 1, kLineKnots, 0, 0, P, 3, 0, &st));
}

struct Pair {
    const char *name;
    SurfacePtr (*a)();
    SurfacePtr (*b)();
    double r1, r2;
    int reverse;
    int variant; // 0 ks_rbf_srf_srf, 1 ks_nrf_srf_srf
    double ftol, sintol;
};

SurfacePtr patchA() { return bicubic(kPatchA); }
SurfacePtr thin_cylinder() { return half_cylinder(kThinCylinder); }
SurfacePtr tilted_cylinder() { return half_cylinder(kTiltedCylinder); }
SurfacePtr tilted_plane() { return bilinear(kTiltedPlane); }
SurfacePtr wide_cylinder() { return half_cylinder(kWideCylinder); }
SurfacePtr waved_patch() { return bicubic(kWavedPatch); }

const Pair kPairs[] = {
    {"cubic sections, patch and thin half cylinder", patchA, thin_cylinder, 1.425, -1, 1, 1, 1e-3, 0.05},
    {"conic sections, half cylinder and plane", tilted_cylinder, tilted_plane, 1, 1.425, 0, 0, 1e-3, 0.05},
    {"second distance 1e-9, half cylinder and patch", wide_cylinder, waved_patch, 1.925, 1e-9, 1, 0, 1e-3,
     0.05},
};

ks_srfs_list *fillet(const Pair &p, ks_surface *A, ks_surface *B, int *err)
{
    return p.variant ? ks_nrf_srf_srf(A, B, p.r1, p.r2, p.reverse, p.ftol, p.sintol, err)
                     : ks_rbf_srf_srf(A, B, p.r1, p.r2, p.reverse, p.ftol, p.sintol, err);
}

// ------------------------------------------------- independent measures

// Distance from P to S (see dense_surface_distance.h).
double surface_distance(ks_surface *S, const double *P, double uv[2])
{
    return fillet_truth::dense_distance(S, P, uv);
}

struct Worst {
    double edge = 0, centre = 0;
};

// 50 sections of F: the end at the first v on S0 and the end at the last
// v on S1; the ball centre C = Q + r0 N (Q the point of S0 nearest the
// first end, N its unit normal) at |r1| from the last end.
Worst measure(ks_surface *F, ks_surface *S0, double r0, ks_surface *S1, double r1)
{
    Worst w;
    double d[4];
    if (ks_domain(ob(F), d) != 0) {
        w.edge = INFINITY;
        return w;
    }
    for (int i = 0; i < 50; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / 49.0;
        double p0[3], p1[3], uv0[2], uv1[2], Q[3], N[3], C[3];
        if (ks_eval2_0(u, d[1], ob(F), p0) < 0 || ks_eval2_0(u, d[3], ob(F), p1) < 0) {
            w.edge = INFINITY;
            continue;
        }
        const double e0 = surface_distance(S0, p0, uv0), e1 = surface_distance(S1, p1, uv1);
        w.edge = std::fmax(w.edge, std::isnan(e0) || std::isnan(e1) ? INFINITY : std::fmax(e0, e1));
        if (ks_eval2_0normal(uv0[0], uv0[1], ob(S0), 1, Q, N) < 0) {
            w.centre = INFINITY;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            C[k] = Q[k] + r0 * N[k];
        w.centre = std::fmax(w.centre, std::fabs(dist3(C, p1) - std::fabs(r1)));
    }
    return w;
}

// The control points of a surface, to see that a call leaves it as it came.
std::vector<double> net(ks_surface *S)
{
    std::vector<double> out;
    const int dimh = KS_SRF_DIMH(S);
    for (ks_snode *col = S->node0; col && col->Pw; col = col->unext)
        for (ks_snode *n = col; n && n->Pw; n = n->vnext)
            out.insert(out.end(), n->Pw, n->Pw + dimh);
    return out;
}

// ------------------------------------------------------------- the tee

// The tee of two equal pipes (surface_fillet_bench_set.h): the run about
// the x axis, the branch about the z axis from z = 0.  A ball of radius r
// outside both has its centre at 1 + r from both axes: on the curve
// x^2 + y^2 = (1 + r)^2, z = |x| (two half ellipses that meet at
// (0, +-(1 + r), 0), where the pipes touch and the fillet closes).
struct TeeTruth {
    double r;

    void centre(double t, double *C) const
    {
        const double R = 1 + r;
        C[0] = R * std::cos(t);
        C[1] = R * std::sin(t);
        C[2] = std::fabs(C[0]);
    }

    // Distance from P to the centre curve: the nearest of 720 points on
    // it, refined by golden sections about that point.
    double to_centres(const double *P) const
    {
        auto d = [&](double t) {
            double C[3];
            centre(t, C);
            return dist3(C, P);
        };
        double best = INFINITY, bt = 0;
        for (int i = 0; i < 720; ++i) {
            const double t = 2 * M_PI * i / 720;
            if (d(t) < best)
                best = d(t), bt = t;
        }
        const double g = 0.5 * (std::sqrt(5.0) - 1);
        double a = bt - 2 * M_PI / 720, b = bt + 2 * M_PI / 720;
        for (int it = 0; it < 60; ++it) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if (d(x1) < d(x2))
                b = x2;
            else
                a = x1;
        }
        return std::fmin(best, d(0.5 * (a + b)));
    }

    // Distance from P to a pipe (0: the run, 1: the branch) and the pipe's
    // unit normal at the foot.
    static double to_pipe(int pipe, const double *P, double *N)
    {
        const int i = pipe == 0 ? 1 : 0, j = pipe == 0 ? 2 : 1;
        const double rho = std::hypot(P[i], P[j]);
        N[0] = N[1] = N[2] = 0;
        N[i] = P[i] / rho;
        N[j] = P[j] / rho;
        return std::fabs(rho - 1);
    }
};

struct TeeWorst {
    double ball = 0, edge = 0, sine = 0;
};

// One fillet surface of the tee densely sampled: every point's distance
// from the rolling ball's surface (its distance from the centre curve less
// r), each edge point's distance from its pipe, and the sine of the angle
// between the fillet's normal on the edge and the pipe's there (the edge
// at the first v on the run, or on the branch with reverse).
TeeWorst measure_tee(ks_surface *F, const TeeTruth &t, int reverse)
{
    TeeWorst w;
    double d[4];
    if (ks_domain(ob(F), d) != 0)
        return {INFINITY, INFINITY, INFINITY};
    for (int i = 0; i <= 200; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / 200.0;
        for (int e = 0; e < 2; ++e) {
            const double v = e ? d[3] : d[1];
            double P[3], N[3], M[3], X[3];
            // The one-sided limit from inside the domain at its ends.
            const int q = u >= d[2] ? (e ? 3 : 2) : (e ? 4 : 1);
            if (ks_eval2_0normal(u, v, ob(F), q, P, N) < 0)
                return {INFINITY, INFINITY, INFINITY};
            w.edge = std::fmax(w.edge, TeeTruth::to_pipe(e ^ reverse, P, M));
            X[0] = N[1] * M[2] - N[2] * M[1];
            X[1] = N[2] * M[0] - N[0] * M[2];
            X[2] = N[0] * M[1] - N[1] * M[0];
            w.sine = std::fmax(w.sine, std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]));
        }
        if (i % 4 == 0)
            for (int j = 0; j <= 10; ++j) {
                double P[3];
                if (ks_eval2_0(u, d[1] + (d[3] - d[1]) * j / 10.0, ob(F), P) < 0)
                    return {INFINITY, INFINITY, INFINITY};
                w.ball = std::fmax(w.ball, std::fabs(t.to_centres(P) - t.r));
            }
    }
    return w;
}

} // namespace

// Each pair answers a fillet within 2 ftol of both surfaces and both
// distances at 50 sections.  The surfaces come back as they were given.
TEST(SurfaceFilletAnswerCheck, CurvedPairsGiveFilletsOnTheirSurfacesAtTheirDistances)
{
    for (const Pair &p : kPairs) {
        SCOPED_TRACE(p.name);
        SurfacePtr A = p.a(), B = p.b();
        ASSERT_NE(A, nullptr);
        ASSERT_NE(B, nullptr);
        const std::vector<double> a0 = net(A.get()), b0 = net(B.get());
        int err = 0;
        ListPtr l(fillet(p, A.get(), B.get(), &err));
        EXPECT_EQ(net(A.get()), a0);
        EXPECT_EQ(net(B.get()), b0);
        ASSERT_NE(l, nullptr) << err;
        EXPECT_EQ(err, 0);
        const double lim = 2 * p.ftol;
        for (ks_srfs *c = l->srfs0; c; c = c->next) {
            // v from the first surface to the second, or back with reverse.
            const Worst w = p.reverse ? measure(c->srf, B.get(), p.r2, A.get(), p.r1)
                                      : measure(c->srf, A.get(), p.r1, B.get(), p.r2);
            EXPECT_LE(w.edge, lim);
            EXPECT_LE(w.centre, lim);
        }
    }
}

// The check itself: a right fillet (the quarter cylinder between two
// perpendicular planes) holds; measured against the wrong distances, the
// wrong surface or with a section pushed off the ball, it says what
// disagreed.
TEST(SurfaceFilletAnswerCheck, ARightFilletHoldsAndAWrongOneIsNamed)
{
    const double a0[3] = {-5, 0, 0}, a1[3] = {5, 0, 0}, a2[3] = {-5, 10, 0};
    const double b0[3] = {0, 0, -5}, b1[3] = {0, 10, -5}, b2[3] = {0, 0, 5};
    const double c0[3] = {0, 0, 2}, c1[3] = {5, 0, 2}, c2[3] = {0, 10, 2};
    SurfacePtr A(ks_srf_pln(a0, a1, a2)), B(ks_srf_pln(b0, b1, b2)), Z(ks_srf_pln(c0, c1, c2));
    int err = 0;
    ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, &err));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3), KS_FIL_CHECK_HOLDS);
    // v runs from A to B: read the other way round the edges are off.
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1, 1, 1e-3), KS_FIL_CHECK_EDGE);
    EXPECT_EQ(ks_fil_answer_check(l.get(), Z.get(), B.get(), 1, 1, 0, 1e-3), KS_FIL_CHECK_EDGE);
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1.01, 0, 1e-3), KS_FIL_CHECK_CENTRE);
    // Within the bound: a distance 1.5e-3 off passes at ftol 1e-3.
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1.0015, 0, 1e-3), KS_FIL_CHECK_HOLDS);
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1.0015, 0, 5e-4), KS_FIL_CHECK_CENTRE);
    // The middle control row moved towards the corner: the rails stay, the
    // section leaves the ball.
    ks_surface *S = l->srfs0->srf;
    // (Control points are held as coordinates and weight.)
    for (ks_snode *col = S->node0; col && col->Pw; col = col->unext) {
        col->vnext->Pw[0] -= 0.05;
        col->vnext->Pw[2] -= 0.05;
    }
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3), KS_FIL_CHECK_CIRCLE);
    EXPECT_EQ(ks_fil_answer_check(nullptr, A.get(), B.get(), 1, 1, 0, 1e-3), KS_FIL_CHECK_UNMEASURED);
}

// The same steps as the call but with the rail fits unchecked (each piece
// built once from its segment points): on the patch and thin half cylinder
// those cubic sections stray off the patch, and the check names them.
TEST(SurfaceFilletAnswerCheck, AnUncheckedFitOffItsSurfacesIsNamed)
{
    const Pair &p = kPairs[0];
    SurfacePtr A = p.a(), B = p.b();
    ks_fil_header h{};
    h.srf1 = A.get();
    h.srf2 = B.get();
    h.off1 = ks_srf_prc_off(A.get(), p.r1, 1);
    h.off2 = ks_srf_prc_off(B.get(), p.r2, 1);
    h.eps = KS_tol_dist;
    h.ftol = p.ftol;
    ASSERT_NE(h.off1, nullptr);
    ASSERT_NE(h.off2, nullptr);
    int flag = 1, err = 0;
    ks_Hspsp spsp;
    KS_XSS_HEADER segs;
    ks_xoo_segs(&h, &flag, &spsp, &segs, &err);
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    ASSERT_EQ(err, 0);
    ASSERT_NE(h.segs, nullptr);
    ks_fil_drop_turning(&h);
    ks_fil_fit_rails(&h, 0, p.sintol, p.variant, &err);
    EXPECT_EQ(err, 0);
    ks_fil_fit(&h, p.reverse);
    int named = 0, surfaces = 0;
    ks_xoo_seg *seg = h.segs;
    do {
        if (seg && seg->srf) {
            ++surfaces;
            ks_srfs_list *l = ks_bld_srfl(seg->srf);
            ASSERT_NE(l, nullptr);
            const int w = ks_fil_answer_check(l, A.get(), B.get(), p.r1, p.r2, p.reverse, p.ftol);
            // The independent measure agrees with the check's verdict.
            const Worst m = measure(seg->srf, B.get(), p.r2, A.get(), p.r1);
            if (w != KS_FIL_CHECK_HOLDS) {
                ++named;
                EXPECT_GT(std::fmax(m.edge, m.centre), 2 * p.ftol);
            }
            l->srfs0->srf = nullptr;
            ks_db_srfl(&l);
        }
        seg = seg ? seg->next : nullptr;
    } while (seg && seg != h.segs);
    EXPECT_GT(surfaces, 0);
    EXPECT_GT(named, 0);
    ks_db_xoo_segl(&h.segs);
    ks_db_srf(&h.off1);
    ks_db_srf(&h.off2);
}

// Allocations of a checked fillet refused one at a time: no answer with
// the failure reported, or a right fillet (the very answer made with all
// its memory, or one that measures within 2 ftol); nothing left allocated,
// the surfaces as they came.  The intersection of the offsets makes most of
// the allocations, so every thirteenth of those is refused; each of the
// last ones (the rail fits' last pieces, the list, the check) in turn.
TEST(SurfaceFilletAnswerCheck, RefusedAllocationsLeaveNoLeakAndNoPartialAnswer)
{
    const Pair &p = kPairs[1];
    SurfacePtr A = p.a(), B = p.b();
    std::vector<double> whole;
    long needed = 0;
    {
        int err = 0;
        ListPtr warm(fillet(p, A.get(), B.get(), &err));
        KsCountingMemory mem;
        ListPtr l(fillet(p, A.get(), B.get(), &err));
        needed = mem.allocations();
        ASSERT_NE(l, nullptr);
        for (ks_srfs *c = l->srfs0; c; c = c->next) {
            const std::vector<double> n = net(c->srf);
            whole.insert(whole.end(), n.begin(), n.end());
        }
    }
    const std::vector<double> a0 = net(A.get()), b0 = net(B.get());
    const long dense = std::max(0L, needed - 400);
    bool refused = true;
    for (long k = 0; refused; k += k < dense ? 13 : 1) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_srfs_list *l = fillet(p, A.get(), B.get(), &err);
        refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (l) {
            EXPECT_EQ(err, 0) << k;
            std::vector<double> got;
            for (ks_srfs *c = l->srfs0; c; c = c->next) {
                const std::vector<double> n = net(c->srf);
                got.insert(got.end(), n.begin(), n.end());
            }
            if (got != whole)
                for (ks_srfs *c = l->srfs0; c; c = c->next) {
                    const Worst w = measure(c->srf, A.get(), p.r1, B.get(), p.r2);
                    EXPECT_LE(w.edge, 2 * p.ftol) << k;
                    EXPECT_LE(w.centre, 2 * p.ftol) << k;
                }
            ks_db_srfl(&l);
        } else {
            EXPECT_TRUE(refused) << k;
            EXPECT_NE(err, 0) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(net(A.get()), a0) << k;
        EXPECT_EQ(net(B.get()), b0) << k;
    }
}

// The tee of two equal pipes: the fillet closes to a point at both ends of
// each half ellipse, where the edges' tangency is hardest to hold.  Held
// densely against the rolling ball's surface, the pipes and their normals:
// with sintol 0.01 both forms answer within it; asked for tighter tangency
// or distance, each answers within what it was asked or nothing (*err
// 3133), never a fillet outside.  With reverse the edges swap pipes.
TEST(SurfaceFilletAnswerCheck, TheTeeOfEqualPipesIsTangentWithinSintolOrRefused)
{
    SurfacePtr run = sfil_bench::tee_run(), branch = sfil_bench::tee_branch();
    ASSERT_NE(run, nullptr);
    ASSERT_NE(branch, nullptr);
    const double r1 = sfil_bench::tee_outward(run.get(), 0);
    const double r2 = sfil_bench::tee_outward(branch.get(), 2);
    const TeeTruth truth{sfil_bench::kTeeRadius};
    struct Case {
        int variant, reverse;
        double ftol, sintol;
        bool answered; // must answer
    } cases[] = {
        {0, 0, 1e-3, 0.01, true}, {1, 0, 1e-3, 0.01, true}, {0, 1, 1e-3, 0.01, true},
        {0, 0, 1e-3, 0.002, false}, {1, 1, 1e-3, 0.002, false}, {0, 0, 1e-4, 0.01, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " reverse " << c.reverse
                                        << " ftol " << c.ftol << " sintol " << c.sintol);
        int err = 0;
        ListPtr l(ks_flt_srf_srf(run.get(), branch.get(), r1, r2, c.reverse, c.ftol, c.sintol,
                                 c.variant, &err));
        if (!l) {
            EXPECT_FALSE(c.answered);
            EXPECT_EQ(err, 3133);
            continue;
        }
        EXPECT_EQ(err, 0);
        // Both half ellipses, whole: the contact rail on the branch goes
        // round its axis without a gap.
        std::vector<double> angles;
        for (ks_srfs *s = l->srfs0; s; s = s->next) {
            const TeeWorst w = measure_tee(s->srf, truth, c.reverse);
            EXPECT_LE(w.ball, c.ftol);
            EXPECT_LE(w.edge, c.ftol);
            EXPECT_LE(w.sine, c.sintol);
            double d[4], P[3];
            ASSERT_EQ(ks_domain(ob(s->srf), d), 0);
            for (int i = 0; i <= 100; ++i)
                if (ks_eval2_0(d[0] + (d[2] - d[0]) * i / 100.0, c.reverse ? d[1] : d[3],
                               ob(s->srf), P) >= 0)
                    angles.push_back(std::atan2(P[1], P[0]));
        }
        ASSERT_FALSE(angles.empty());
        std::sort(angles.begin(), angles.end());
        double gap = angles.front() + 2 * M_PI - angles.back();
        for (size_t i = 1; i < angles.size(); ++i)
            gap = std::fmax(gap, angles[i] - angles[i - 1]);
        EXPECT_LT(gap, 0.1);
    }
}

// The tangency measure itself.  The quarter cylinder between two
// perpendicular planes with its apex row slid along the chord by 0.05: the
// edges stay on the planes and the section within 2.1e-4 of the ball, but
// the fillet leans off both planes by about 0.035 (sine).  Named at sintol
// 0.01, held at 0.04; the unmoved fillet holds at sintol 1e-9.  The tee fit
// unchecked (each stretch between two points of the offsets' intersection
// built once) leans off the pipes beyond sintol, and the check names it
// where the dense measure agrees.
TEST(SurfaceFilletAnswerCheck, AFilletLeaningOffItsSurfacesIsNamedByItsTangency)
{
    const double a0[3] = {-5, 0, 0}, a1[3] = {5, 0, 0}, a2[3] = {-5, 10, 0};
    const double b0[3] = {0, 0, -5}, b1[3] = {0, 10, -5}, b2[3] = {0, 0, 5};
    SurfacePtr A(ks_srf_pln(a0, a1, a2)), B(ks_srf_pln(b0, b1, b2));
    int err = 0;
    ListPtr l(ks_rbf_srf_srf(A.get(), B.get(), 1, 1, 0, 1e-3, 0.01, &err));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ks_fil_answer_check_tangent(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3, 1e-9),
              KS_FIL_CHECK_HOLDS);
    EXPECT_EQ(ks_fil_answer_check_tangent(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3, -1),
              KS_FIL_CHECK_UNMEASURED);
    EXPECT_EQ(ks_fil_answer_check_tangent(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3, NAN),
              KS_FIL_CHECK_UNMEASURED);
    // (Control points are held as coordinates and weight; the apex of the
    // section at y lies at (0, y, 0), the chord runs along (1, 0, -1).)
    const double slide = 0.05 / std::sqrt(2.0);
    for (ks_snode *col = l->srfs0->srf->node0; col && col->Pw; col = col->unext) {
        col->vnext->Pw[0] += slide;
        col->vnext->Pw[2] -= slide;
    }
    EXPECT_EQ(ks_fil_answer_check(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3), KS_FIL_CHECK_HOLDS);
    EXPECT_EQ(ks_fil_answer_check_tangent(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3, 0.01),
              KS_FIL_CHECK_TANGENT);
    EXPECT_EQ(ks_fil_answer_check_tangent(l.get(), A.get(), B.get(), 1, 1, 0, 1e-3, 0.04),
              KS_FIL_CHECK_HOLDS);

    SurfacePtr run = sfil_bench::tee_run(), branch = sfil_bench::tee_branch();
    const double r1 = sfil_bench::tee_outward(run.get(), 0);
    const double r2 = sfil_bench::tee_outward(branch.get(), 2);
    ks_fil_header h{};
    h.srf1 = run.get();
    h.srf2 = branch.get();
    h.off1 = ks_srf_prc_off(run.get(), r1, 1);
    h.off2 = ks_srf_prc_off(branch.get(), r2, 1);
    h.eps = KS_tol_dist;
    h.ftol = 1e-3;
    ASSERT_NE(h.off1, nullptr);
    ASSERT_NE(h.off2, nullptr);
    int flag = 1;
    ks_Hspsp spsp;
    KS_XSS_HEADER segs;
    ks_xoo_segs(&h, &flag, &spsp, &segs, &err);
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    ASSERT_EQ(err, 0);
    ks_fil_drop_turning(&h);
    ks_fil_fit_rails(&h, 0, 0.01, 0, &err);
    EXPECT_EQ(err, 0);
    ks_fil_fit(&h, 0);
    int named = 0;
    const TeeTruth truth{sfil_bench::kTeeRadius};
    ks_xoo_seg *seg = h.segs;
    do {
        if (seg && seg->srf) {
            ks_srfs_list *one = ks_bld_srfl(seg->srf);
            ASSERT_NE(one, nullptr);
            const int w = ks_fil_answer_check_tangent(one, run.get(), branch.get(), r1, r2, 0, 1e-3, 0.01);
            const TeeWorst m = measure_tee(seg->srf, truth, 0);
            if (w == KS_FIL_CHECK_TANGENT) {
                ++named;
                EXPECT_GT(m.sine, 0.01);
            }
            one->srfs0->srf = nullptr;
            ks_db_srfl(&one);
        }
        seg = seg ? seg->next : nullptr;
    } while (seg && seg != h.segs);
    EXPECT_GT(named, 0);
    ks_db_xoo_segl(&h.segs);
    ks_db_srf(&h.off1);
    ks_db_srf(&h.off2);
}

// Unequal distances where the ball's contacts reach the limit of
// consistency at one section: the run of radius 1 about the x axis, a
// branch of radius 0.5 about the z axis, distances 0.2 and 0.3.  Over
// x = 0 the ball's centre is O = (0, 0.8, sqrt(1.44 - 0.64)), its contacts
// P1 = O / 1.2 on the run and P2 = O - (0, 0.3, 0) on the branch, and P2
// lies on the run's tangent plane at P1: the conic tangent to the run at
// P1 through P2 is the chord, which meets the branch at an angle of sine
// sqrt(5) / 3.  No conic or cubic section can be tangent there, so both
// forms refuse (once both answered with that chord).
TEST(SurfaceFilletAnswerCheck, ASectionThatCanOnlyBeAChordIsRefused)
{
    const double O[3] = {0, 0.8, std::sqrt(1.44 - 0.64)};
    const double P1[3] = {0, O[1] / 1.2, O[2] / 1.2}, P2[3] = {0, 0.5, O[2]};
    const double n1[3] = {0, P1[1], P1[2]};
    EXPECT_NEAR((P2[1] - P1[1]) * n1[1] + (P2[2] - P1[2]) * n1[2], 0, 1e-15);
    SurfacePtr run = sfil_bench::tee_run();
    int e = 0;
    const double b0[3] = {0, 0, 0}, b1[3] = {0, 0, 3};
    SurfacePtr branch(ks_srf_cyl(b0, b1, 0.5, &e));
    ASSERT_NE(branch, nullptr);
    const double r1 = sfil_bench::tee_outward(run.get(), 0) / sfil_bench::kTeeRadius * 0.2;
    const double r2 = sfil_bench::tee_outward(branch.get(), 2) / sfil_bench::kTeeRadius * 0.3;
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        int err = 0;
        ListPtr l(ks_flt_srf_srf(run.get(), branch.get(), r1, r2, 0, 1e-3, 0.01, variant, &err));
        EXPECT_EQ(l, nullptr);
        EXPECT_EQ(err, 3133);
    }
}
