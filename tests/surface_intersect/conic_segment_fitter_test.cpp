// The conic-segment fitter of traced surface/surface points, checked against
// intersections known in closed form: the ellipse where a tilted plane cuts
// a circular cylinder, and the line where two planes meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"
#include "surface_fixtures.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Surface-data records over local storage.
struct SrfData {
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_spoint spt[3];
    ks_srfd d;
    explicit SrfData(ks_surface *s) : uv{0.5, 0.5}
    {
        ks_spoint *S = ks_set_sp1(&spt[0], &spt[1], &spt[2], P, Su, Sv);
        ks_set_srfdat(s, uv, P, Su, Sv, N, S, nullptr, &d);
    }
};

// A traced point: 3-D point and unit tangent, uv and unit uv direction on
// both surfaces, and a parameter slot.
struct Traced {
    double P[3], T[3], uvA[2], uvB[2], dA[2], dB[2], t;
};

// Binds the ends of a segment record to two traced points and its middle
// to the storage of m.
ks_qdata bind(Traced &a, Traced &b, Traced &m)
{
    ks_qdata q = ks_qdata();
    q.P0 = a.P, q.T0 = a.T, q.uv0A = a.uvA, q.uv0B = a.uvB, q.d0A = a.dA, q.d0B = a.dB;
    q.P1 = b.P, q.T1 = b.T, q.uv1A = b.uvA, q.uv1B = b.uvB, q.d1A = b.dA, q.d1B = b.dB;
    ks_qd_spsp_init(m.P, m.T, m.uvA, m.dA, m.uvB, m.dB, &a.t, &m.t, &b.t, &q);
    return q;
}

// Cylinder x^2 + y^2 = 1, 0 <= z <= 1 (u around, v = z), and the plane
// z = 0.5 + 0.3 x over x, y in [-2, 2] (u = (x + 2) / 4, v = (y + 2) / 4).
// They meet in the ellipse (cos th, sin th, 0.5 + 0.3 cos th).
struct CylinderPlane {
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr pln = anasrf::plane(KS_PLANE, {-2, -2, -0.1, 2, -2, 1.1, -2, 2, -0.1, 2, 2, 1.1});

    static double angle_of(const std::vector<double> &P)
    {
        double a = std::atan2(P[1], P[0]);
        return a < 0 ? a + 2 * M_PI : a;
    }
    // The cylinder's u at angle th in [0, 2 pi), by bisection on the
    // surface itself.
    double u_at(double th) const
    {
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (angle_of(srftest::eval(cyl.get(), mid, 0)) < th ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    Traced point(double th) const
    {
        Traced p;
        const double c = std::cos(th), s = std::sin(th);
        const double P[3] = {c, s, 0.5 + 0.3 * c}, D[3] = {-s, c, -0.3 * s};
        const double l = std::sqrt(dot3(D, D));
        for (int i = 0; i < 3; ++i)
            p.P[i] = P[i], p.T[i] = D[i] / l;
        p.uvA[0] = u_at(th), p.uvA[1] = P[2];
        const double h = 1e-5;
        double du = u_at(th + h) - u_at(th - h), dv = -0.6 * s * h;
        double n = std::hypot(du, dv);
        p.dA[0] = du / n, p.dA[1] = dv / n;
        p.uvB[0] = (P[0] + 2) / 4, p.uvB[1] = (P[1] + 2) / 4;
        n = std::hypot(D[0], D[1]);
        p.dB[0] = D[0] / n, p.dB[1] = D[1] / n;
        p.t = 0;
        return p;
    }
    static double off_a(const double *X) { return std::fabs(std::hypot(X[0], X[1]) - 1); }
    static double off_b(const double *X)
    {
        return std::fabs(X[2] - 0.5 - 0.3 * X[0]) / std::sqrt(1.09);
    }
};

// The unit cylinder about z as before (A) and the cylinder y^2 + z^2 = 0.64
// about x over -2 <= x <= 2 (B: u around, v = (x + 2) / 4).  Near x = -1
// they meet in the curve (cos th, sin th, sqrt(0.64 - sin^2 th)), th about
// pi, which is not a conic.
struct CylinderCylinder {
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr xcyl = make_xcyl();

    static SurfacePtr make_xcyl()
    {
        const double w = std::sqrt(0.5);
        const double circle[9][3] = {{1, 0, 1},   {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                     {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        std::vector<double> pts;
        for (int x = 0; x < 2; ++x)
            for (const auto &c : circle)
                pts.insert(pts.end(), {4.0 * x - 2.0, 0.8 * c[0], 0.8 * c[1], c[2]});
        return srftest::surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1},
                                pts, 1, 0);
    }
    static double angle(double a, double b)
    {
        const double t = std::atan2(b, a);
        return t < 0 ? t + 2 * M_PI : t;
    }
    static double u_of(ks_surface *s, double th, int i, int j)
    {
        double lo = 0, hi = 1;
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            const std::vector<double> P = srftest::eval(s, mid, 0);
            (angle(P[i], P[j]) < th ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    static void curve(double th, double *P)
    {
        P[0] = std::cos(th), P[1] = std::sin(th);
        P[2] = std::sqrt(0.64 - P[1] * P[1]);
    }
    void uvs(double th, double *uvA, double *uvB) const
    {
        double P[3];
        curve(th, P);
        uvA[0] = u_of(cyl.get(), th, 0, 1), uvA[1] = P[2];
        uvB[0] = u_of(xcyl.get(), angle(P[1], P[2]), 1, 2), uvB[1] = (P[0] + 2) / 4;
    }
    Traced point(double th) const
    {
        Traced p;
        curve(th, p.P);
        const double h = 1e-6;
        double a[3], b[3];
        curve(th + h, a);
        curve(th - h, b);
        const double D[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const double l = std::sqrt(dot3(D, D));
        for (int i = 0; i < 3; ++i)
            p.T[i] = D[i] / l;
        uvs(th, p.uvA, p.uvB);
        double A1[2], B1[2], A0[2], B0[2];
        uvs(th + 1e-5, A1, B1);
        uvs(th - 1e-5, A0, B0);
        double n = std::hypot(A1[0] - A0[0], A1[1] - A0[1]);
        p.dA[0] = (A1[0] - A0[0]) / n, p.dA[1] = (A1[1] - A0[1]) / n;
        n = std::hypot(B1[0] - B0[0], B1[1] - B0[1]);
        p.dB[0] = (B1[0] - B0[0]) / n, p.dB[1] = (B1[1] - B0[1]) / n;
        p.t = 0;
        return p;
    }
    static double off_a(const double *X) { return std::fabs(std::hypot(X[0], X[1]) - 1); }
    static double off_b(const double *X) { return std::fabs(std::hypot(X[1], X[2]) - 0.8); }
};

// Point at t of the rational cubic Bezier segment starting at node s.
void seg_point(const ks_cnode *s, double t, double *X)
{
    const double *Q[4] = {s->Pw, s->next->Pw, s->next->next->Pw, s->next->next->next->Pw};
    const double u = 1 - t;
    const double b[4] = {u * u * u * Q[0][3], 3 * u * u * t * Q[1][3], 3 * u * t * t * Q[2][3],
                         t * t * t * Q[3][3]};
    const double den = b[0] + b[1] + b[2] + b[3];
    for (int i = 0; i < 3; ++i)
        X[i] = (b[0] * Q[0][i] + b[1] * Q[1][i] + b[2] * Q[2][i] + b[3] * Q[3][i]) / den;
}

// The segments' start nodes of a chain of Bezier segments (interior knots
// of multiplicity 3), checking the knot structure on the way.
std::vector<const ks_cnode *> segments(const ks_spline *bs)
{
    std::vector<const ks_cnode *> segs;
    EXPECT_EQ(bs->n % 3, 1);
    const ks_cnode *s = bs->node0;
    for (int k = 0; k <= bs->n / 3; ++k) {
        segs.push_back(s);
        const ks_cnode *e = s->next->next->next;
        EXPECT_LT(*s->t, *s->next->t);
        EXPECT_EQ(s->next->t, s->next->next->t);
        EXPECT_EQ(s->next->t, e->t);
        s = e;
    }
    EXPECT_EQ(segs.back()->next->next->next->next, nullptr);
    EXPECT_EQ(segs.back()->next, bs->noden);
    return segs;
}

// Largest distance from the surfaces of fixture F over k samples per segment.
template <class F> double worst(const ks_spline *bs, int k)
{
    double w = 0;
    for (const ks_cnode *s : segments(bs))
        for (int i = 0; i <= k; ++i) {
            double X[3];
            seg_point(s, double(i) / k, X);
            w = std::max(w, std::max(F::off_a(X), F::off_b(X)));
        }
    return w;
}

// Two joined segments meet with one tangent direction.
void expect_g1(const ks_spline *bs)
{
    const std::vector<const ks_cnode *> segs = segments(bs);
    for (size_t k = 1; k < segs.size(); ++k) {
        const double *Q = segs[k]->prev->Pw, *P = segs[k]->Pw, *R = segs[k]->next->Pw;
        const double a[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        const double b[3] = {R[0] - P[0], R[1] - P[1], R[2] - P[2]};
        EXPECT_NEAR(dot3(a, b) / std::sqrt(dot3(a, a) * dot3(b, b)), 1.0, 1e-9) << k;
    }
}

} // namespace

// ------------------------------------------------------------ records

TEST(ConicSegmentRecord, SplitSharesTheMiddle)
{
    Traced a{}, b{}, m{};
    ks_qdata q = bind(a, b, m);
    q.type = 2;
    ks_qdata L, R;
    ks_split_qdata(&q, &L, &R);
    EXPECT_EQ(L.P0, a.P);
    EXPECT_EQ(L.T0, a.T);
    EXPECT_EQ(L.t0, &a.t);
    EXPECT_EQ(L.uv0B, a.uvB);
    EXPECT_EQ(L.P1, m.P);
    EXPECT_EQ(L.T1, m.T);
    EXPECT_EQ(L.t1, &m.t);
    EXPECT_EQ(L.d1A, m.dA);
    EXPECT_EQ(R.P0, m.P);
    EXPECT_EQ(R.uv0A, m.uvA);
    EXPECT_EQ(R.t0, &m.t);
    EXPECT_EQ(R.P1, b.P);
    EXPECT_EQ(R.d1B, b.dB);
    EXPECT_EQ(R.t1, &b.t);
    EXPECT_EQ(L.Pm, nullptr);
    EXPECT_EQ(R.tm, nullptr);
    double Pm[3], Tm[3], uvA[2], dA[2], uvB[2], dB[2], tm;
    EXPECT_EQ(ks_set_Qm(Pm, Tm, uvA, dA, uvB, dB, &tm, &L), &tm);
    EXPECT_EQ(L.Pm, Pm);
    EXPECT_EQ(L.dmB, dB);
    EXPECT_EQ(ks_qd_spsp_Qm_add(Pm, Tm, uvA, dA, uvB, dB, &tm, &R), &tm);
    EXPECT_EQ(R.uvmB, uvB);
    EXPECT_EQ(ks_set_Qm(Pm, Tm, uvA, dA, uvB, dB, &tm, nullptr), nullptr);

    // Parameters from the chord polygon.
    const double P0[3] = {0, 0, 0}, Pm3[3] = {3, 4, 0}, P1[3] = {3, 4, 12};
    q.P0 = const_cast<double *>(P0), q.Pm = const_cast<double *>(Pm3);
    q.P1 = const_cast<double *>(P1);
    a.t = 5, m.t = 6, b.t = 7;
    ks_qd_plxsp_t(&q);
    EXPECT_EQ(a.t, 0.0);
    EXPECT_EQ(b.t, 17.0);
    EXPECT_EQ(m.t, 8.5);
}

TEST(ConicSegmentRecord, UvEstimateFollowsTheCubic)
{
    const double uv0[2] = {0, 0}, uv1[2] = {3, 0}, d0[2] = {0, 1}, d1[2] = {0, -1};
    // L = 3: control points (0,0), (0,1), (3,1), (3,0).
    for (double f : {0.0, 0.125, 0.45, 0.5, 1.0}) {
        double uv[2];
        ks_qm_init_uv(f, uv0, d0, uv1, d1, uv);
        const double g = 1 - f;
        EXPECT_NEAR(uv[0], 3 * g * f * f * 3 + f * f * f * 3, 1e-14) << f;
        EXPECT_NEAR(uv[1], 3 * g * g * f + 3 * g * f * f, 1e-14) << f;
    }
    // Ends closer than three distance tolerances: straight interpolation.
    const double near1[2] = {2e-6, 0};
    double uv[2];
    ks_qm_init_uv(0.25, uv0, d0, near1, d1, uv);
    EXPECT_NEAR(uv[0], 0.5e-6, 1e-20);
    EXPECT_EQ(uv[1], 0.0);
}

TEST(ConicSegmentRecord, StraightnessAndTypeTests)
{
    double P0[3] = {0, 0, 0}, Pm[3] = {1, 0, 0}, P1[3] = {2, 0, 0};
    double T[3] = {1, 0, 0}, T0[3] = {1, 0, 0}, T1[3] = {1, 0, 0};
    ks_qdata q = ks_qdata();
    q.P0 = P0, q.Pm = Pm, q.P1 = P1, q.T0 = T0, q.Tm = T, q.T1 = T1;
    EXPECT_EQ(ks_q_line_qd(&q, 1e-6), 1);
    EXPECT_EQ(ks_q_qd_flat(&q, 1e-6), 1);
    EXPECT_EQ(ks_qd_qtype_set(1, 1, &q, 1e-6), 1); // straightness first
    EXPECT_EQ(q.type, 1);
    EXPECT_EQ(ks_qd_spsp_qtype_set(1, 1, &q, 1e-6), 2); // rays first
    EXPECT_EQ(q.type, 2);
    // The middle point off the line by 1e-3.
    Pm[1] = 1e-3;
    EXPECT_EQ(ks_q_line_qd(&q, 1e-4), 0);
    EXPECT_EQ(ks_q_line_qd(&q, 2e-3), 1);
    EXPECT_EQ(ks_q_qd_flat(&q, 1e-4), 0);
    EXPECT_EQ(ks_q_qd_flat(&q, 2e-3), 1);
    EXPECT_EQ(ks_qd_qtype_set(2, 1, &q, 1e-4), 3);
    EXPECT_EQ(ks_qd_qtype_set(2, 0, &q, 1e-4), 0);
    EXPECT_EQ(q.type, 0);
    EXPECT_EQ(ks_qd_spsp_qtype_set(0, 1, &q, 1e-4), 0);
    EXPECT_EQ(ks_qd_spsp_qtype_set(0, 1, &q, 2e-3), 1);
    EXPECT_EQ(q.type, 1);
    // The middle point behind the start: not flat though on the line.
    Pm[0] = -1, Pm[1] = 0;
    EXPECT_EQ(ks_q_qd_flat(&q, 1e-3), 0);
    // All three points together.
    const double O[3] = {0, 0, 0};
    q.P0 = q.Pm = q.P1 = const_cast<double *>(O);
    EXPECT_EQ(ks_q_qd_flat(&q, 1e-9), 1);
    EXPECT_EQ(ks_q_qd_flat(nullptr, 1), 0);
    EXPECT_EQ(ks_q_line_qd(nullptr, 1), 0);
}

// ------------------------------------------------------------ fitting

namespace {

// Fits the chain of traced points at the given angles: first segment, then
// one appended segment per further pair, each refined.  Answers the spline
// (owned by the caller) and the refinements' answers.
ks_spline *fit_chain(ks_surface *sA, ks_surface *sB, std::vector<Traced> &pts, double tol, int *err,
                     bool *all_fit, std::vector<int> *types = nullptr)
{
    SrfData A(sA), B(sB);
    std::vector<Traced> mids(pts.size());
    *all_fit = true;
    ks_spline *bs = nullptr;
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
        ks_qdata q = bind(pts[k], pts[k + 1], mids[k]);
        if (!bs) {
            bs = ks_bs_spsp_init(&A.d, &B.d, &q, tol, err);
            if (!bs)
                return nullptr;
        } else if (!ks_bs_spsp_ext(bs, &A.d, &B.d, &q, tol, err)) {
            return bs;
        }
        if (types)
            types->push_back(q.type);
        *all_fit = ks_bs_spsp_fit(0, bs, &A.d, &B.d, tol, &q, err) && *all_fit;
        if (*err)
            return bs;
    }
    return bs;
}

} // namespace

TEST(ConicSegmentFitter, PlaneCylinderEllipseWithinTheTolerance)
{
    const CylinderPlane F;
    for (double tol : {1e-2, 1e-4, 1e-6}) {
        std::vector<Traced> pts;
        for (double th : {0.3, 1.2, 2.9, 4.0, 5.6})
            pts.push_back(F.point(th));
        int err = 0;
        bool fit = false;
        std::vector<int> types;
        SplinePtr bs(fit_chain(F.cyl.get(), F.pln.get(), pts, tol, &err, &fit, &types));
        ASSERT_NE(bs, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(fit) << tol;
        EXPECT_EQ(bs->dim, 3);
        EXPECT_EQ(bs->m, 3);
        EXPECT_EQ(bs->rat, 1);
        // A plane section: every first segment is a planar conic.
        for (int t : types)
            EXPECT_EQ(t, 2) << tol;
        // Every fitted point within the tolerance of both surfaces.
        EXPECT_LT(worst<CylinderPlane>(bs.get(), 100), tol) << tol;
        expect_g1(bs.get());
        // The traced points are on the spline at segment joins.
        const std::vector<const ks_cnode *> segs = segments(bs.get());
        EXPECT_NEAR(segs.front()->Pw[0], pts.front().P[0], 1e-15);
        const double *end = segs.back()->next->next->next->Pw;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(end[i], pts.back().P[i], 1e-15);
        EXPECT_EQ(*bs->node0->t, 0.0);
    }
}

TEST(ConicSegmentFitter, AppendedSegmentStartsAtTheEndKnot)
{
    const CylinderPlane F;
    std::vector<Traced> pts = {F.point(0.5), F.point(1.5), F.point(2.5)};
    std::vector<Traced> mids(2);
    SrfData A(F.cyl.get()), B(F.pln.get());
    int err = 0;
    ks_qdata q0 = bind(pts[0], pts[1], mids[0]);
    SplinePtr bs(ks_bs_spsp_init(&A.d, &B.d, &q0, 1e-3, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 1);
    // Parameters of the first segment: the chord polygon through the middle.
    const double *Pm = mids[0].P;
    const double len = std::sqrt(std::pow(Pm[0] - pts[0].P[0], 2) + std::pow(Pm[1] - pts[0].P[1], 2) +
                                 std::pow(Pm[2] - pts[0].P[2], 2)) +
                       std::sqrt(std::pow(Pm[0] - pts[1].P[0], 2) + std::pow(Pm[1] - pts[1].P[1], 2) +
                                 std::pow(Pm[2] - pts[1].P[2], 2));
    EXPECT_NEAR(*bs->noden->t, len, 1e-14);
    EXPECT_NEAR(mids[0].t, len / 2, 1e-14);
    // The middle point lies on both surfaces and in the mid-chord plane.
    EXPECT_LT(CylinderPlane::off_a(Pm), 1e-8);
    EXPECT_LT(CylinderPlane::off_b(Pm), 1e-8);
    const double te = *bs->noden->t;
    ks_cnode *last = bs->noden->next->next;
    ks_qdata q1 = bind(pts[1], pts[2], mids[1]);
    ASSERT_EQ(ks_bs_spsp_ext(bs.get(), &A.d, &B.d, &q1, 1e-3, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(bs->node, last);
    EXPECT_EQ(pts[1].t, te);
    EXPECT_GT(pts[2].t, te);
    EXPECT_NEAR(mids[1].t, 0.5 * (pts[1].t + pts[2].t), 1e-14);
    EXPECT_EQ(*bs->noden->t, pts[2].t);
    EXPECT_EQ(bs->noden, last->next);
    segments(bs.get());
    // Not a rational cubic: refused.
    SplinePtr plain(ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1));
    EXPECT_EQ(ks_bs_spsp_ext(plain.get(), &A.d, &B.d, &q1, 1e-3, &err), 0);
    EXPECT_EQ(plain->n, 1);
}

TEST(ConicSegmentFitter, TwoPlanesGiveStraightSegmentsAtAThird)
{
    // Planes y = 0.3 and x = 0.2 meet in the line (0.2, 0.3, z).
    SurfacePtr py = anasrf::plane(KS_PLANE, {-2, 0.3, -2, 2, 0.3, -2, -2, 0.3, 2, 2, 0.3, 2});
    SurfacePtr px = anasrf::plane(KS_PLANE, {0.2, -2, -2, 0.2, 2, -2, 0.2, -2, 2, 0.2, 2, 2});
    Traced a{}, b{}, m{};
    const double z0 = -1.5, z1 = 1.0;
    a.P[0] = b.P[0] = 0.2, a.P[1] = b.P[1] = 0.3, a.P[2] = z0, b.P[2] = z1;
    a.T[2] = b.T[2] = 1;
    a.uvA[0] = b.uvA[0] = 2.2 / 4, a.uvA[1] = (z0 + 2) / 4, b.uvA[1] = (z1 + 2) / 4;
    a.uvB[0] = b.uvB[0] = 2.3 / 4, a.uvB[1] = a.uvA[1], b.uvB[1] = b.uvA[1];
    a.dA[1] = b.dA[1] = a.dB[1] = b.dB[1] = 1;
    SrfData A(py.get()), B(px.get());
    int err = 0;
    ks_qdata q = bind(a, b, m);
    SplinePtr bs(ks_bs_spsp_init(&A.d, &B.d, &q, 1e-4, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(q.type, 1);
    EXPECT_EQ(ks_bs_spsp_fit(0, bs.get(), &A.d, &B.d, 1e-4, &q, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->n, 1);
    const double L = 0.3333333333 * (z1 - z0);
    EXPECT_EQ(bs->node0->next->Pw[2], z0 + L);
    EXPECT_EQ(bs->node0->next->next->Pw[2], z1 - L);
    EXPECT_EQ(bs->node0->next->Pw[3], 1.0);
    EXPECT_EQ(bs->node0->next->next->Pw[3], 1.0);
    EXPECT_NE(L, (z1 - z0) / 3);
}

TEST(ConicSegmentFitter, CylinderPairWithinTheTolerance)
{
    const CylinderCylinder F;
    for (double tol : {1e-3, 1e-5}) {
        std::vector<Traced> pts;
        for (double th : {M_PI - 0.9, M_PI - 0.2, M_PI + 0.5, M_PI + 0.9})
            pts.push_back(F.point(th));
        int err = 0;
        bool fit = false;
        SplinePtr bs(fit_chain(F.cyl.get(), F.xcyl.get(), pts, tol, &err, &fit));
        ASSERT_NE(bs, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(fit) << tol;
        EXPECT_GT(bs->n, 3 * 2 + 1) << "a space curve needs splits";
        EXPECT_LT(worst<CylinderCylinder>(bs.get(), 100), tol) << tol;
        expect_g1(bs.get());
    }
}

TEST(ConicSegmentFitter, DepthLimit)
{
    const CylinderCylinder F;
    Traced a = F.point(M_PI - 0.8), b = F.point(M_PI + 0.8), m{};
    SrfData A(F.cyl.get()), B(F.xcyl.get());
    int err = 0;
    ks_qdata q = bind(a, b, m);
    SplinePtr bs(ks_bs_spsp_init(&A.d, &B.d, &q, 1e-12, &err));
    ASSERT_NE(bs, nullptr);
    // Past depth 16 nothing is done.
    EXPECT_EQ(ks_bs_spsp_fit(17, bs.get(), &A.d, &B.d, 1e-12, &q, &err), 0);
    EXPECT_EQ(bs->n, 1);
    EXPECT_EQ(err, 0);
    // At depth 16 one split is made and the halves are past the limit: 0,
    // the spline kept as refined so far, still near both surfaces.
    EXPECT_EQ(ks_bs_spsp_fit(16, bs.get(), &A.d, &B.d, 1e-12, &q, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_LT(worst<CylinderCylinder>(bs.get(), 50), 1e-2);
}

TEST(ConicSegmentFitter, NoMiddlePointOrUnusableInput)
{
    const CylinderPlane F;
    // End points of the ellipse, but the plane z = 3 for surface B, which
    // the cylinder never reaches: no middle point, no error.
    SurfacePtr high = anasrf::plane(KS_PLANE, {-2, -2, 3, 2, -2, 3, -2, 2, 3, 2, 2, 3});
    Traced a = F.point(0.2), b = F.point(1.2), m{};
    SrfData A(F.cyl.get()), B(high.get());
    int err = 0;
    ks_qdata q = bind(a, b, m);
    EXPECT_EQ(ks_bs_spsp_init(&A.d, &B.d, &q, 1e-3, &err), nullptr);
    EXPECT_EQ(err, 0);
    SrfData B2(F.pln.get());
    EXPECT_EQ(ks_bs_spsp_init(&A.d, &B2.d, &q, NAN, &err), nullptr);
    EXPECT_EQ(ks_bs_spsp_init(&A.d, &B2.d, &q, 0.0, &err), nullptr);
    EXPECT_EQ(ks_bs_spsp_init(nullptr, &B2.d, &q, 1e-3, &err), nullptr);
    ks_qdata half = q;
    half.uv1B = nullptr;
    EXPECT_EQ(ks_bs_spsp_init(&A.d, &B2.d, &half, 1e-3, &err), nullptr);
    EXPECT_EQ(err, 0);
}

// ------------------------------------------------------ refused memory

TEST(ConicSegmentFitter, RefusedAllocationsInTurn)
{
    const double tol = 1e-4;
    int deepest = 0; // the furthest step a refused run reached
    for (long k = 0;; ++k) {
        bool refused = false;
        {
            KsCountingMemory mem;
            {
                const CylinderCylinder F;
                std::vector<Traced> pts = {F.point(M_PI - 0.9), F.point(M_PI), F.point(M_PI + 0.9)};
                std::vector<Traced> mids(2);
                SrfData A(F.cyl.get()), B(F.xcyl.get());
                int err = 0;
                mem.fail_once(k);
                ks_qdata q0 = bind(pts[0], pts[1], mids[0]);
                ks_spline *bs = ks_bs_spsp_init(&A.d, &B.d, &q0, tol, &err);
                int step = 0;
                if (bs) {
                    step = 1;
                    int n = bs->n;
                    const int f0 = ks_bs_spsp_fit(0, bs, &A.d, &B.d, tol, &q0, &err);
                    if (!err) {
                        EXPECT_EQ(f0, 1);
                        step = 2;
                        n = bs->n;
                        ks_qdata q1 = bind(pts[1], pts[2], mids[1]);
                        const int e = ks_bs_spsp_ext(bs, &A.d, &B.d, &q1, tol, &err);
                        if (e) {
                            step = 3;
                            n = bs->n;
                            const int f1 = ks_bs_spsp_fit(0, bs, &A.d, &B.d, tol, &q1, &err);
                            if (!err) {
                                step = 4;
                                EXPECT_EQ(f1, 1);
                            } else {
                                EXPECT_EQ(f1, 0);
                            }
                        } else {
                            EXPECT_EQ(bs->n, n) << "ext refused leaves the spline " << k;
                        }
                    } else {
                        EXPECT_EQ(f0, 0);
                    }
                    // Whatever was built is a sound chain of segments on both
                    // surfaces.
                    EXPECT_LT(worst<CylinderCylinder>(bs, 20), 0.05) << k;
                    ks_db_bs(&bs);
                }
                refused = mem.refusals() > 0;
                if (refused) {
                    EXPECT_EQ(err, 2) << k << " step " << step;
                    deepest = std::max(deepest, step);
                } else
                    EXPECT_EQ(step, 4);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (!refused)
            break;
    }
    // Refusals reached the refinement of the appended segment.
    EXPECT_EQ(deepest, 3);
}
