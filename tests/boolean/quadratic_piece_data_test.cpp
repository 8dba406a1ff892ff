// Quadratic piece data: binding, splitting and parameter intervals of the
// piece record, the straight/arc tests in 3-D and in parameter space, and
// the middle point of a piece of the ellipse where the plane
// z = 0.5 + 0.3 x cuts the unit cylinder about z.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "surface_intersect/curves/quadratic_piece_data.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace {

// Storage of one point of a piece: 3-D point and tangent, uv and uv
// direction on both surfaces, parameter.
struct Pt {
    double P[3], T[3], uv[2][2], duv[2][2], t;
};

ks_fqd bind(Pt &a, Pt &m, Pt &b)
{
    ks_fqd q = ks_fqd();
    q.P0 = a.P, q.T0 = a.T, q.P1 = b.P, q.T1 = b.T;
    for (int k = 0; k < 2; ++k) {
        q.uv0[k] = a.uv[k], q.duv0[k] = a.duv[k];
        q.uv1[k] = b.uv[k], q.duv1[k] = b.duv[k];
    }
    ks_fqd_init(m.P, m.T, m.uv[0], m.duv[0], m.uv[1], m.duv[1], &a.t, &m.t, &b.t, &q);
    return q;
}

void unit(double *v, int n)
{
    double l = 0;
    for (int i = 0; i < n; ++i)
        l += v[i] * v[i];
    l = std::sqrt(l);
    for (int i = 0; i < n; ++i)
        v[i] /= l;
}

// A point of the unit circle in both parameter spaces at angle th (uv on a
// circle of radius r about c, direction counter-clockwise or not).
void on_circle(Pt &p, double th, double r, const double *c, bool ccw)
{
    for (int k = 0; k < 2; ++k) {
        p.uv[k][0] = c[0] + r * std::cos(th);
        p.uv[k][1] = c[1] + r * std::sin(th);
        p.duv[k][0] = (ccw ? -1 : 1) * std::sin(th);
        p.duv[k][1] = (ccw ? 1 : -1) * std::cos(th);
    }
}

TEST(QuadraticPieceData, StraightPieceIsALineEverywhere)
{
    Pt a{}, m{}, b{};
    const double d[3] = {1, 2, -0.5};
    for (int i = 0; i < 3; ++i) {
        a.P[i] = 0.1 * i;
        m.P[i] = a.P[i] + 0.5 * d[i];
        b.P[i] = a.P[i] + d[i];
        a.T[i] = m.T[i] = b.T[i] = d[i];
    }
    unit(a.T, 3), unit(m.T, 3), unit(b.T, 3);
    for (int k = 0; k < 2; ++k) {
        const double s = k ? 0.3 : 1.0;
        a.uv[k][0] = 0.2, a.uv[k][1] = 0.1;
        m.uv[k][0] = 0.2 + 0.5 * s, m.uv[k][1] = 0.1 + 0.25 * s;
        b.uv[k][0] = 0.2 + s, b.uv[k][1] = 0.1 + 0.5 * s;
        for (Pt *p : {&a, &m, &b}) {
            p->duv[k][0] = 2, p->duv[k][1] = 1;
            unit(p->duv[k], 2);
        }
    }
    ks_fqd q = bind(a, m, b);
    EXPECT_EQ(ks_fqd_qtype(0, 0, &q, 1e-9), 1);
    EXPECT_EQ(q.qtype, 1);
    int err = 0;
    ks_fqd_pqtype(0, &q, &err);
    ks_fqd_pqtype(1, &q, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(q.pqtype[0], 1);
    EXPECT_EQ(q.pqtype[1], 1);
    // A middle point off the line is no longer straight.
    m.P[2] += 1e-3;
    EXPECT_EQ(ks_fqd_qtype(0, 0, &q, 1e-6), 0);
    // A conic kind with its flag set wins.
    EXPECT_EQ(ks_fqd_qtype(2, 1, &q, 1e-6), 3);
    EXPECT_EQ(ks_fqd_qtype(2, 0, &q, 1e-6), 0);
}

TEST(QuadraticPieceData, ParameterSpaceArcTypes)
{
    const double c[2] = {0.5, 0.4};
    struct Case {
        const char *what;
        double mid_r; // radius of the middle point
        bool ccw;
        int want;
    };
    const Case cases[] = {
        {"arc turning left", 0.3, true, 2},
        {"arc turning right", 0.3, false, 2},
        {"middle on the wrong side of the chord", 0.1, true, 0},
        {"middle beyond the tangent lines", 0.5, true, 0},
    };
    for (const Case &k : cases) {
        Pt a{}, m{}, b{};
        on_circle(a, 0.0, 0.3, c, k.ccw);
        on_circle(b, M_PI / 2, 0.3, c, k.ccw);
        on_circle(m, M_PI / 4, 0.3, c, k.ccw);
        for (int s = 0; s < 2; ++s) {
            m.uv[s][0] = c[0] + k.mid_r * std::cos(M_PI / 4);
            m.uv[s][1] = c[1] + k.mid_r * std::sin(M_PI / 4);
        }
        if (!k.ccw) // run the arc the other way round: swap the ends
            std::swap(a, b);
        ks_fqd q = bind(a, m, b);
        int err = 0;
        ks_fqd_pqtype(1, &q, &err);
        EXPECT_EQ(err, 0) << k.what;
        EXPECT_EQ(q.pqtype[1], k.want) << k.what;
    }
    // End directions across the chord: no type.
    Pt a{}, m{}, b{};
    on_circle(a, 0.0, 0.3, c, true);
    on_circle(b, M_PI / 2, 0.3, c, true);
    on_circle(m, M_PI / 4, 0.3, c, true);
    a.duv[0][0] = -1, a.duv[0][1] = -1;
    unit(a.duv[0], 2);
    ks_fqd q = bind(a, m, b);
    int err = 0;
    ks_fqd_pqtype(0, &q, &err);
    EXPECT_EQ(q.pqtype[0], 0);
    // A chord of no length is an error.
    q.uv1[0] = q.uv0[0];
    ks_fqd_pqtype(0, &q, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(q.pqtype[0], 0);
}

TEST(QuadraticPieceData, BindingSplittingAndInterval)
{
    Pt a{}, m{}, b{};
    a.P[0] = 0, m.P[0] = 3, m.P[1] = 4, b.P[0] = 3, b.P[1] = 4, b.P[2] = 12;
    ks_fqd q = bind(a, m, b);
    ks_fqd_intv_pl(&q);
    EXPECT_EQ(a.t, 0.0);
    EXPECT_DOUBLE_EQ(b.t, 17.0);
    EXPECT_DOUBLE_EQ(m.t, 8.5);

    ks_fqd first, last;
    ks_fqd_split(&q, &first, &last);
    EXPECT_EQ(first.P0, a.P);
    EXPECT_EQ(first.P1, m.P);
    EXPECT_EQ(first.T1, m.T);
    EXPECT_EQ(first.t0, &a.t);
    EXPECT_EQ(first.t1, &m.t);
    EXPECT_EQ(first.uv1[1], m.uv[1]);
    EXPECT_EQ(first.duv1[0], m.duv[0]);
    EXPECT_EQ(last.P0, m.P);
    EXPECT_EQ(last.P1, b.P);
    EXPECT_EQ(last.uv0[0], m.uv[0]);
    EXPECT_EQ(last.t1, &b.t);
    for (const ks_fqd *h : {&first, &last}) {
        EXPECT_EQ(h->Pm, nullptr);
        EXPECT_EQ(h->tm, nullptr);
        EXPECT_EQ(h->uvm[0], nullptr);
    }
    // Splitting into the record itself.
    ks_fqd_split(&q, &q, &last);
    EXPECT_EQ(q.P1, m.P);
    EXPECT_EQ(last.P0, m.P);

    ks_xssd x0{}, x1{};
    ks_fqd_upd(&x0, &x1, &q);
    EXPECT_EQ(q.P0, x0.V);
    EXPECT_EQ(q.T1, x1.dV);
    EXPECT_EQ(q.uv0[1], x0.b.pV);
    EXPECT_EQ(q.duv1[0], x1.a.dpV);

    double Pm[3], Tm[3], uA[2], dA[2], uB[2], dB[2], tm;
    ks_fqd_Qm_add(Pm, Tm, uA, dA, uB, dB, &tm, &q);
    EXPECT_EQ(q.Pm, Pm);
    EXPECT_EQ(q.duvm[1], dB);
    EXPECT_EQ(q.tm, &tm);
}

// The cylinder (surface A) and the plane z = 0.5 + 0.3 x over
// [-2, 2]^2 (surface B, uv = ((x + 2) / 4, (y + 2) / 4)) meet in the ellipse
// (cos th, sin th, 0.5 + 0.3 cos th).
struct Ellipse {
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr pln = anasrf::plane(KS_PLANE, {-2, -2, -0.1, 2, -2, 1.1, -2, 2, -0.1, 2, 2, 1.1});

    double u_at(double th) const
    {
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            const std::vector<double> P = srftest::eval(cyl.get(), mid, 0);
            double a = std::atan2(P[1], P[0]);
            if (a < 0)
                a += 2 * M_PI;
            (a < th ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    Pt point(double th) const
    {
        Pt p{};
        const double c = std::cos(th), s = std::sin(th);
        const double D[3] = {-s, c, -0.3 * s};
        p.P[0] = c, p.P[1] = s, p.P[2] = 0.5 + 0.3 * c;
        for (int i = 0; i < 3; ++i)
            p.T[i] = D[i];
        unit(p.T, 3);
        p.uv[0][0] = u_at(th), p.uv[0][1] = p.P[2];
        const double h = 1e-5;
        p.duv[0][0] = u_at(th + h) - u_at(th - h), p.duv[0][1] = -0.6 * s * h;
        unit(p.duv[0], 2);
        p.uv[1][0] = (c + 2) / 4, p.uv[1][1] = (s + 2) / 4;
        p.duv[1][0] = D[0], p.duv[1][1] = D[1];
        unit(p.duv[1], 2);
        return p;
    }
    static bool on_both(const double *X, double tol)
    {
        return std::fabs(std::hypot(X[0], X[1]) - 1) < tol &&
               std::fabs(X[2] - 0.5 - 0.3 * X[0]) < tol;
    }
};

struct SrfData {
    double uv[2] = {0.5, 0.5}, P[3], Su[3], Sv[3], N[3];
    ks_spoint spt[3];
    ks_srfd d;
    explicit SrfData(ks_surface *s)
    {
        ks_spoint *S = ks_set_sp1(&spt[0], &spt[1], &spt[2], P, Su, Sv);
        ks_set_srfdat(s, uv, P, Su, Sv, N, S, nullptr, &d);
    }
};

TEST(QuadraticPieceData, MiddlePointOnTheIntersectionWithinThePlane)
{
    const Ellipse F;
    Pt a = F.point(0.3), b = F.point(1.2), m{};
    a.t = 2.0, b.t = 6.0;
    ks_fqd q = bind(a, m, b);
    SrfData A(F.cyl.get()), B(F.pln.get());
    double point[3], normal[3];
    for (int i = 0; i < 3; ++i) {
        point[i] = 0.5 * (a.P[i] + b.P[i]);
        normal[i] = b.P[i] - a.P[i];
    }
    unit(normal, 3);
    int err = 0;
    ASSERT_EQ(ks_fqd_Qm_set(point, normal, &A.d, &B.d, &q, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(Ellipse::on_both(m.P, 1e-7));
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off += (m.P[i] - point[i]) * normal[i];
    EXPECT_NEAR(off, 0.0, 1e-7);
    EXPECT_DOUBLE_EQ(m.t, 4.0);
    // The middle tangent is the ellipse's, up to its sign, and its uv
    // images map to it.
    const double th = std::atan2(m.P[1], m.P[0]);
    Pt truth = F.point(th);
    double cosang = 0;
    for (int i = 0; i < 3; ++i)
        cosang += m.T[i] * truth.T[i];
    EXPECT_NEAR(std::fabs(cosang), 1.0, 1e-7);
    EXPECT_NEAR(m.uv[1][0], (m.P[0] + 2) / 4, 1e-7);
    EXPECT_NEAR(m.uv[0][1], m.P[2], 1e-7);

    // A cutting plane that misses the piece's surfaces: no middle point.
    const double far_point[3] = {10, 10, 10};
    EXPECT_EQ(ks_fqd_Qm_set(const_cast<double *>(far_point), normal, &A.d, &B.d, &q, &err), 0);
}

TEST(QuadraticPieceData, MiddlePointOfAPieceWithAPlanarSurface)
{
    const Ellipse F;
    Pt a = F.point(0.3), b = F.point(1.2), m{};
    a.t = 0.0, b.t = 1.0;
    ks_fqd q = bind(a, m, b);
    SrfData A(F.cyl.get()), B(F.pln.get());
    int err = 0;
    ASSERT_NE(ks_fqd_Qm_set_pl(2, &A.d, &B.d, F.cyl.get(), F.pln.get(), 1e-6, &q, &err), 0);
    EXPECT_TRUE(Ellipse::on_both(m.P, 1e-7));
    EXPECT_EQ(q.qtype, 2); // an arc of the ellipse
    const double la = std::sqrt(std::pow(m.P[0] - a.P[0], 2) + std::pow(m.P[1] - a.P[1], 2) +
                                std::pow(m.P[2] - a.P[2], 2));
    const double lb = std::sqrt(std::pow(m.P[0] - b.P[0], 2) + std::pow(m.P[1] - b.P[1], 2) +
                                std::pow(m.P[2] - b.P[2], 2));
    EXPECT_NEAR(m.t, la / (la + lb), 1e-12);
    // The middle point's uv on the plane.
    EXPECT_NEAR(m.uv[1][0], (m.P[0] + 2) / 4, 1e-6);
    EXPECT_NEAR(m.uv[1][1], (m.P[1] + 2) / 4, 1e-6);
    EXPECT_NEAR(std::hypot(m.duv[1][0], m.duv[1][1]), 1.0, 1e-9);

    // A chord along the plane's normal: no middle point at once.
    Pt c = a, d = a;
    const double n[3] = {-0.3, 0, 1};
    const double l = std::sqrt(1.09);
    for (int i = 0; i < 3; ++i)
        d.P[i] = c.P[i] + 0.5 * n[i] / l;
    ks_fqd r = bind(c, m, d);
    EXPECT_EQ(ks_fqd_Qm_set_pl(2, &A.d, &B.d, F.cyl.get(), F.pln.get(), 1e-6, &r, &err), 0);
}

} // namespace
