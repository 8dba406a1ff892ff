// Sphere/cone closed form: the branch points and tangents against the
// sphere and the cone they come from and against differences of points,
// and the driver against the bounded surfaces, with its true intersection
// found by marching along the cone's generators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "quadric_fixtures.h"
#include "surface/recognition/surface_properties.h"
#include "core/growing_table_internal.h"
#include "surface_intersect/analytic/sphere_cone_intersection.h"

namespace {

using namespace quadric_fixtures;

struct Sphere {
    V3 Z;
    double R;
    double off(const V3 &P) const { return std::fabs(dist(P, Z) - R); }
};

SurfacePtr make_sphere(const Sphere &s)
{
    int err = 0;
    SurfacePtr p(ks_srf_sph(s.Z.data(), s.R, &err));
    EXPECT_EQ(err, 0);
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_EQ(ks_get_srf_type(p.get()), 4);
    }
    return p;
}

// Some unit vector perpendicular to u.
V3 perp(const V3 &u)
{
    const V3 t = std::fabs(u[0]) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0};
    return unit(cross(u, t));
}

void put(double *dst, const V3 &v)
{
    for (int i = 0; i < 3; ++i)
        dst[i] = v[i];
}

V3 get(const double *p) { return {p[0], p[1], p[2]}; }

// Apex and unit axis (from the small end towards the large end) of a
// bounded cone, with its slope (r1 - r0) / L > 0.
struct ConeAxis {
    V3 V, a;
    double s;
};

ConeAxis axis_of(const Cone &c)
{
    const double L = dist(c.P0, c.P1);
    const V3 a = unit(sub(c.P1, c.P0));
    const double s = (c.r1 - c.r0) / L;
    return {add(c.P0, a, -c.r0 / s), a, s};
}

// The branch record of a cone and a sphere built from the documented
// frame: A the axis reversed, (A, Y, X) right-handed, f = -slope.
ks_sph_cne_data record_for(const Cone &c, const Sphere &S, int branch)
{
    const ConeAxis k = axis_of(c);
    ks_sph_cne_data r{};
    const V3 A = {-k.a[0], -k.a[1], -k.a[2]};
    const V3 Y = perp(A), X = cross(A, Y);
    put(r.A, A);
    put(r.Y, Y);
    put(r.X, X);
    put(r.O, k.V);
    const V3 d = sub(S.Z, k.V);
    r.cY = dot(d, Y);
    r.cX = dot(d, X);
    r.cA = dot(d, A);
    r.rS = S.R;
    r.f = -k.s;
    r.branch = branch;
    return r;
}

// The heights t (from the apex along the generator a + s u(phi), so t > 0
// inside the cone) where the generator line at angle phi of the record's
// frame meets the sphere: solved here from the line and the sphere.
std::vector<double> heights(const ks_sph_cne_data &r, const Sphere &S, double phi)
{
    V3 g(3);
    for (int i = 0; i < 3; ++i)
        g[i] = -r.A[i] - r.f * (std::cos(phi) * r.X[i] + std::sin(phi) * r.Y[i]);
    const V3 w = sub(get(r.O), S.Z);
    const double a = dot(g, g), b = 2.0 * dot(g, w), c = dot(w, w) - S.R * S.R;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return {};
    const double q = std::sqrt(disc);
    return {(-b - q) / (2.0 * a), (-b + q) / (2.0 * a)};
}

V3 point_at(ks_sph_cne_data &r, double theta, int branch)
{
    double Q[3] = {0, 0, 0};
    EXPECT_EQ(ks_sph_cne_pcrv_Q(theta, &r, Q, branch), 1) << theta;
    return get(Q);
}

// ------------------------------------------------------------ branches

struct Config {
    const char *what;
    Cone c;
    Sphere S;
};

const Config kConfigs[] = {
    {"off-axis sphere through the side", {{0, 0, 0}, {0, 0, 2}, 0.5, 1.5}, {{0.8, 0.3, 1.0}, 0.9}},
    {"tilted cone, large sphere", {{1, -1, 0}, {2, 0, 3}, 0.2, 1.1}, {{1.5, 0.2, 1.2}, 1.4}},
    {"coaxial sphere", {{0, 0, 0}, {0, 0, 2}, 0.5, 1.5}, {{0, 0, 1}, 1.0}},
};

TEST(SphereConeBranch, PointsSolveTheSphereAlongTheGeneratorOfTheirAngle)
{
    for (const Config &cf : kConfigs) {
        for (int branch : {1, -1}) {
            ks_sph_cne_data r = record_for(cf.c, cf.S, branch);
            int found = 0;
            for (int i = 0; i < 720; ++i) {
                const double th = 2.0 * kPi * i / 720.0;
                const std::vector<double> t = heights(r, cf.S, th);
                double Q[3];
                const int ok = ks_sph_cne_pcrv_Q(th, &r, Q, branch);
                if (t.empty()) {
                    // Only a near double root may be found without a real
                    // root (discriminant down to -1e-8).
                    if (ok) {
                        EXPECT_LT(cf.S.off(get(Q)), 1e-4) << cf.what << " " << th;
                    }
                    continue;
                }
                ASSERT_EQ(ok, 1) << cf.what << " " << th;
                ++found;
                const V3 P = get(Q);
                EXPECT_LT(cf.S.off(P), 1e-9) << cf.what << " " << th;
                // Branch +1 is the larger cone height h = -t, the root
                // nearer the apex side.
                const double tb = branch > 0 ? t[0] : t[1];
                V3 g(3);
                for (int k = 0; k < 3; ++k)
                    g[k] = -r.A[k] - r.f * (std::cos(th) * r.X[k] + std::sin(th) * r.Y[k]);
                const V3 want = add(get(r.O), g, tb);
                if (t[1] - t[0] > 1e-6) {
                    EXPECT_LT(dist(P, want), 1e-9) << cf.what << " " << th << " " << branch;
                }
            }
            EXPECT_GT(found, 0) << cf.what;
        }
    }
}

TEST(SphereConeBranch, TangentsFollowDifferencesOfPoints)
{
    for (const Config &cf : kConfigs) {
        for (int branch : {1, -1}) {
            ks_sph_cne_data r = record_for(cf.c, cf.S, branch);
            for (int i = 0; i < 360; ++i) {
                const double th = 2.0 * kPi * (i + 0.25) / 360.0, d = 1e-6;
                const std::vector<double> t0 = heights(r, cf.S, th - d), t1 = heights(r, cf.S, th + d);
                if (t0.empty() || t1.empty() || t0[1] - t0[0] < 1e-3 || t1[1] - t1[0] < 1e-3)
                    continue;
                const V3 D = sub(point_at(r, th + d, branch), point_at(r, th - d, branch));
                double T[3];
                ASSERT_EQ(ks_sph_cne_pcrv_dQ(th, &r, T, branch), 1);
                EXPECT_NEAR(std::sqrt(dot(get(T), get(T))), 1.0, 1e-12);
                EXPECT_GT(dot(get(T), unit(D)), 1.0 - 1e-8) << cf.what << " " << th;
                // The callback gives the same point and tangent.
                ks_sph_cne_data rb = r;
                double Q[3], T2[3];
                ASSERT_EQ(ks_sph_cne_pcrv(th, &rb, Q, T2), 0);
                EXPECT_LT(dist(get(Q), point_at(r, th, branch)), 1e-15);
                EXPECT_LT(dist(get(T2), get(T)), 1e-15);
            }
        }
    }
}

// A record with the sphere centre on the cone axis, at distance cA from
// the apex, f = -1: disc(theta) = 2 rS^2 - cA^2 for every angle.
ks_sph_cne_data flat_record(double disc, int branch)
{
    ks_sph_cne_data r{};
    r.A[2] = 1.0;
    r.Y[0] = 1.0;
    r.X[1] = 1.0; // A x Y = X
    r.rS = 1.0;
    r.f = -1.0;
    r.cA = std::sqrt(2.0 - disc);
    r.branch = branch;
    return r;
}

TEST(SphereConeBranch, ADiscriminantJustBelowZeroGivesTheDoubleRoot)
{
    struct Case {
        double disc;
        int want;
    } cases[] = {{-5e-9, 1}, {-2e-8, 0}, {0.0, 1}, {5e-13, 1}};
    for (const Case &c : cases)
        for (int branch : {1, -1}) {
            ks_sph_cne_data r = flat_record(c.disc, branch);
            double Q[3] = {7, 7, 7};
            EXPECT_EQ(ks_sph_cne_pcrv_Q(0.3, &r, Q, branch), c.want) << c.disc;
            if (!c.want) {
                EXPECT_EQ(Q[0], 7.0);
                double T[3] = {7, 7, 7};
                EXPECT_EQ(ks_sph_cne_pcrv_dQ(0.3, &r, T, branch), 0);
                EXPECT_EQ(dot(get(T), get(T)), 0.0);
                EXPECT_EQ(ks_sph_cne_pcrv(0.3, &r, Q, T), 1);
                continue;
            }
            // h = cA / 2 on both branches, on the circle of radius cA / 2.
            const double h = r.cA / 2.0;
            const V3 want = {h * -1.0 * std::sin(0.3), h * -1.0 * std::cos(0.3), h};
            EXPECT_LT(dist(get(Q), want), 1e-12) << c.disc;
        }
    double Q[3];
    ks_sph_cne_data r = flat_record(0.5, 1);
    EXPECT_EQ(ks_sph_cne_pcrv_Q(NAN, &r, Q, 1), 0);
    EXPECT_EQ(ks_sph_cne_pcrv_Q(0.0, nullptr, Q, 1), 0);
    EXPECT_EQ(ks_sph_cne_pcrv_Q(0.0, &r, nullptr, 1), 0);
}

// A record whose branches cross at theta = 0: H'(0) = 0 and disc(0) = 0
// with disc'' > 0 (cY = 0, f = -0.5, cX = -0.3, cA = -2).
ks_sph_cne_data crossing_record(int branch)
{
    ks_sph_cne_data r{};
    r.A[2] = 1.0;
    r.Y[0] = 1.0;
    r.X[1] = 1.0;
    r.f = -0.5;
    r.cX = -0.3;
    r.cA = -2.0;
    const double H = r.f * r.cX + r.cA, w = 1.0 + r.f * r.f;
    r.rS = std::sqrt(r.cX * r.cX + r.cA * r.cA - H * H / w);
    r.branch = branch;
    return r;
}

TEST(SphereConeBranch, TangentWhereTheBranchesCrossDependsOnThePieceEnd)
{
    for (int branch : {1, -1}) {
        ks_sph_cne_data r = crossing_record(branch);
        const V3 P0 = point_at(r, 0.0, branch);
        // Far enough for the two roots to part (disc above 1e-12).
        const double d = 1e-4;
        // As the start of a piece: the direction into the piece.
        ks_sph_cne_set_theta(0.0, 1.0);
        double T[3];
        ASSERT_EQ(ks_sph_cne_pcrv_dQ(0.0, &r, T, branch), 1);
        EXPECT_GT(dot(get(T), unit(sub(point_at(r, d, branch), P0))), 1.0 - 1e-5) << branch;
        // As the end of a piece: the direction arriving at it.
        ks_sph_cne_set_theta(-1.0, 0.0);
        ASSERT_EQ(ks_sph_cne_pcrv_dQ(0.0, &r, T, branch), 1);
        EXPECT_GT(dot(get(T), unit(sub(P0, point_at(r, -d, branch)))), 1.0 - 1e-6) << branch;
        // Anywhere else the height is held: the tangent runs across the
        // generator, along the circle of the height.
        ks_sph_cne_set_theta(1.0, 2.0);
        ASSERT_EQ(ks_sph_cne_pcrv_dQ(0.0, &r, T, branch), 1);
        EXPECT_NEAR(T[2], 0.0, 1e-12);
        EXPECT_NEAR(std::fabs(T[0]), 1.0, 1e-12);
    }
    // The two branches leave the crossing in different directions.
    ks_sph_cne_data p = crossing_record(1), m = crossing_record(-1);
    ks_sph_cne_set_theta(0.0, 1.0);
    double Tp[3], Tm[3];
    ks_sph_cne_pcrv_dQ(0.0, &p, Tp, 1);
    ks_sph_cne_pcrv_dQ(0.0, &m, Tm, -1);
    EXPECT_LT(dot(get(Tp), get(Tm)), 0.999);
}

TEST(SphereConeBranch, TangentWhereTheBranchesPartRunsAlongTheGenerator)
{
    const Config &cf = kConfigs[0];
    ks_sph_cne_data r = record_for(cf.c, cf.S, 1);
    double ang[8];
    int n = 0;
    ks_sph_cne_bnd(&r, ang, &n);
    ASSERT_EQ(n, 2);
    for (int k = 0; k < n; ++k)
        for (int branch : {1, -1}) {
            // The side where the branches exist.
            const double side = heights(r, cf.S, ang[k] + 1e-4).empty() ? -1.0 : 1.0;
            const double th1 = ang[k] + side * 1e-8;
            const V3 P0 = point_at(r, ang[k], branch), P1 = point_at(r, th1, branch);
            double T[3];
            ASSERT_EQ(ks_sph_cne_pcrv_dQ(ang[k], &r, T, branch), 1);
            V3 G(3);
            for (int i = 0; i < 3; ++i)
                G[i] = r.A[i] + r.f * (std::cos(ang[k]) * r.X[i] + std::sin(ang[k]) * r.Y[i]);
            EXPECT_GT(std::fabs(dot(get(T), unit(G))), 1.0 - 1e-12);
            // d/dtheta: pointing from the point towards the branch's next
            // point when the branch lies after the angle.
            EXPECT_GT(side * dot(get(T), unit(sub(P1, P0))), 0.99) << k << " " << branch;
        }
}

TEST(SphereConeBranch, AnglesOfPointsSkipThoseOnTheAxis)
{
    const Config &cf = kConfigs[1];
    ks_sph_cne_data r = record_for(cf.c, cf.S, 1);
    std::vector<double> pts, want;
    for (double th : {0.3, -2.0, 3.0, 1.5}) {
        V3 Q(3);
        for (int i = 0; i < 3; ++i)
            Q[i] = r.O[i] - 0.8 * r.A[i] + 0.4 * (std::cos(th) * r.X[i] + std::sin(th) * r.Y[i]);
        pts.insert(pts.end(), Q.begin(), Q.end());
        want.push_back(th);
    }
    // Two points on the axis line (one at the apex) get no angle.
    for (double h : {0.0, 2.5}) {
        for (int i = 0; i < 3; ++i)
            pts.push_back(r.O[i] + h * r.A[i] + 5e-9 * r.X[i]);
    }
    std::vector<double> ang(pts.size() / 3, 99.0);
    int count = 42;
    ks_sph_cne_theta(&r, pts.data(), (int)pts.size() / 3, ang.data(), &count);
    ASSERT_EQ(count, 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(ang[k], want[k], 1e-12);
    count = 42;
    ks_sph_cne_theta(&r, pts.data(), 0, ang.data(), &count);
    EXPECT_EQ(count, 0);
}

TEST(SphereConeBranch, MeetingAnglesAreWhereTheSphereTouchesAGenerator)
{
    for (const Config &cf : kConfigs) {
        ks_sph_cne_data r = record_for(cf.c, cf.S, 1);
        double ang[12];
        int n = 1;
        ang[0] = 99.0;
        ks_sph_cne_bnd(&r, ang, &n);
        EXPECT_EQ(ang[0], 99.0);
        // Sign changes of the generator line's discriminant on a fine grid.
        std::vector<double> changes;
        const int N = 20000;
        bool prev = !heights(r, cf.S, 0.0).empty();
        for (int i = 1; i <= N; ++i) {
            const double th = 2.0 * kPi * i / N;
            const bool cur = !heights(r, cf.S, th).empty();
            if (cur != prev)
                changes.push_back(th);
            prev = cur;
        }
        ASSERT_EQ(n - 1, (int)changes.size()) << cf.what;
        for (int k = 1; k < n; ++k) {
            double best = 1e9;
            for (double c : changes)
                best = std::fmin(best, std::fabs(c - ang[k]));
            EXPECT_LT(best, 2.0 * kPi / N + 1e-9) << cf.what;
            // The two branches meet there.
            ks_sph_cne_data m = record_for(cf.c, cf.S, -1);
            EXPECT_LT(dist(point_at(r, ang[k], 1), point_at(m, ang[k], -1)), 1e-5);
        }
    }
}

// -------------------------------------------------------------- driver

// Points sampled on every spline of every curve of the list (n per spline).
std::vector<V3> spline_samples(const ks_crvs_list *l, int n, int *nbs = nullptr)
{
    std::vector<V3> out;
    int count = 0;
    for (ks_crvs *c = l ? l->crvs0 : nullptr; c; c = c->next) {
        ks_spline *bs = c->crv->bs0;
        for (int k = 0; k < c->crv->nbs; ++k, bs = bs->next) {
            ++count;
            const double a = *bs->node0->t, b = *bs->noden->t;
            for (int i = 0; i < n; ++i) {
                double P[3];
                EXPECT_GE(ks_eval_crv_0(a + (b - a) * i / (n - 1), bs, P), 0);
                out.push_back(get(P));
            }
        }
    }
    if (nbs)
        *nbs = count;
    return out;
}

std::vector<V3> points_of(const ks_cp_list *l)
{
    std::vector<V3> out;
    for (ks_cpoint *q = l ? l->cp1 : nullptr; q; q = q->next) {
        out.push_back(get(q->P));
        if (q == l->cpn)
            break;
    }
    return out;
}

// The true intersection of the bounded cone with the sphere: every
// generator of the cone (n of them) against the sphere.
std::vector<V3> true_points(const Cone &c, const Sphere &S, int n)
{
    const ConeAxis k = axis_of(c);
    const V3 e1 = perp(k.a), e2 = cross(k.a, e1);
    const double t0 = dist(k.V, c.P0) * (c.r0 > 0 ? 1.0 : 0.0), t1 = dist(k.V, c.P1);
    std::vector<V3> out;
    for (int i = 0; i < n; ++i) {
        const double phi = 2.0 * kPi * i / n;
        V3 g(3);
        for (int j = 0; j < 3; ++j)
            g[j] = k.a[j] + k.s * (std::cos(phi) * e1[j] + std::sin(phi) * e2[j]);
        g = unit(g);
        const V3 w = sub(k.V, S.Z);
        const double b = dot(g, w), cc = dot(w, w) - S.R * S.R, disc = b * b - cc;
        if (disc < 0.0)
            continue;
        for (double t : {-b - std::sqrt(disc), -b + std::sqrt(disc)}) {
            const double along = t * dot(g, k.a);
            if (along >= t0 * 1.0 && along <= t1 * 1.0 + 0.0 && t >= 0.0)
                out.push_back(add(k.V, g, t));
        }
    }
    return out;
}

double nearest(const std::vector<V3> &pts, const V3 &P)
{
    double best = 1e9;
    for (const V3 &Q : pts)
        best = std::fmin(best, dist(P, Q));
    return best;
}

// Every sampled point on both bounded surfaces within tol; every true point
// near a sample (within cover); every returned point on both.
void expect_intersection(const Header &h, const Cone &c, const Sphere &S, double tol,
                         double cover, const char *what)
{
    const std::vector<V3> smp = spline_samples(h.crvs(), 300);
    for (const V3 &P : smp) {
        EXPECT_LT(S.off(P), tol) << what;
        EXPECT_LT(c.off(P, 1e-6), tol) << what;
    }
    for (const V3 &P : points_of(h.pts())) {
        EXPECT_LT(S.off(P), 1e-6) << what;
        EXPECT_LT(c.off(P, 1e-6), 1e-6) << what;
    }
    std::vector<V3> all = spline_samples(h.crvs(), 150);
    for (const V3 &P : points_of(h.pts()))
        all.push_back(P);
    for (const V3 &P : true_points(c, S, 500))
        EXPECT_LT(nearest(all, P), cover) << what << " " << P[0] << " " << P[1] << " " << P[2];
}

struct SphereConeDriver : BalancedMemoryTest {
};

TEST_F(SphereConeDriver, CoaxialSphereCutsCirclesAtTheRightHeights)
{
    // r = 0.5 (z + 1) and r^2 + (z - 1)^2 = 1: z = 1 (r = 1) and z = 0.2
    // (r = 0.6).
    const Cone c{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    const Sphere S{{0, 0, 1}, 1.0};
    SurfacePtr cs = make_cone(c), ss = make_sphere(S);
    for (int swap : {0, 1}) {
        Header h(swap ? cs.get() : ss.get(), swap ? ss.get() : cs.get());
        int err = 5;
        ASSERT_EQ(ks_x_sph_cne(h.h, swap, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        EXPECT_EQ(h.crvs()->n, 1);
        EXPECT_EQ(h.crvs()->crvs0->crv->form, -1);
        EXPECT_EQ(h.pts(), nullptr);
        int nbs = 0;
        const std::vector<V3> smp = spline_samples(h.crvs(), 200, &nbs);
        EXPECT_GE(nbs, 2);
        double len_hi = 0.0, len_lo = 0.0;
        for (const V3 &P : smp) {
            const double rho = std::hypot(P[0], P[1]);
            const bool hi = std::fabs(P[2] - 1.0) < 1e-6 && std::fabs(rho - 1.0) < 1e-6;
            const bool lo = std::fabs(P[2] - 0.2) < 1e-6 && std::fabs(rho - 0.6) < 1e-6;
            EXPECT_TRUE(hi || lo) << P[0] << " " << P[1] << " " << P[2];
        }
        // Each circle covered once: the splines' lengths add up to both
        // circumferences.
        ks_spline *bs = h.crvs()->crvs0->crv->bs0;
        for (int k = 0; k < nbs; ++k, bs = bs->next) {
            const double a = *bs->node0->t, b = *bs->noden->t;
            double L = 0.0, P0[3], P1[3];
            ks_eval_crv_0(a, bs, P0);
            for (int i = 1; i <= 2000; ++i) {
                ks_eval_crv_0(a + (b - a) * i / 2000.0, bs, P1);
                L += dist(get(P0), get(P1));
                std::memcpy(P0, P1, sizeof P0);
            }
            (P0[2] > 0.6 ? len_hi : len_lo) += L;
        }
        EXPECT_NEAR(len_hi, 2.0 * kPi, 1e-5);
        EXPECT_NEAR(len_lo, 2.0 * kPi * 0.6, 1e-5);
        expect_intersection(h, c, S, 2e-6, 1e-2, "coaxial");
    }
}

TEST_F(SphereConeDriver, OffAxisCurvesLieOnBothSurfacesAndMissNothing)
{
    for (const Config &cf : kConfigs) {
        SurfacePtr cs = make_cone(cf.c), ss = make_sphere(cf.S);
        Header h(ss.get(), cs.get());
        int err = 0;
        ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1) << cf.what;
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr) << cf.what;
        expect_intersection(h, cf.c, cf.S, 2e-6, 1e-2, cf.what);
    }
}

// The pieces of the curve: none collapses onto the apex O; whether one
// of them ends there.
bool pieces_reach_apex(const Header &h, const V3 &O)
{
    bool reaches = false;
    ks_spline *bs = h.crvs()->crvs0->crv->bs0;
    for (int k = 0; k < h.crvs()->crvs0->crv->nbs; ++k, bs = bs->next) {
        double far = 0.0;
        for (int i = 0; i <= 50; ++i) {
            double P[3];
            ks_eval_crv_0(*bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 50.0, bs, P);
            far = std::fmax(far, dist(get(P), O));
            if ((i == 0 || i == 50) && dist(get(P), O) < 1e-9)
                reaches = true;
        }
        EXPECT_GT(far, 1e-3);
    }
    return reaches;
}

TEST_F(SphereConeDriver, SphereThroughTheApexTracesOnlyTheInnerBranch)
{
    // Apex at the origin, 45 degree cone up to z = 1, spheres through the
    // origin.  With the centre at (0.8, 0, 0.6) the sphere's tangent plane
    // at the apex cuts the cone: the curve runs into the apex along the
    // generators in that plane.  With (0.6, 0, 0.8) the cone lies inside
    // the sphere near its apex: a closed curve away from it, and the apex
    // as a lone point.
    const Cone c{{0, 0, 0}, {0, 0, 1}, 0.0, 1.0};
    const V3 O = {0, 0, 0};
    for (bool through : {true, false}) {
        const Sphere S{through ? V3{0.8, 0.0, 0.6} : V3{0.6, 0.0, 0.8}, 1.0};
        SurfacePtr cs = make_cone(c), ss = make_sphere(S);
        Header h(cs.get(), ss.get());
        int err = 0;
        ASSERT_EQ(ks_x_sph_cne(h.h, 1, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        expect_intersection(h, c, S, 2e-6, 1e-2, "apex");
        EXPECT_EQ(pieces_reach_apex(h, O), through);
        const std::vector<V3> pts = points_of(h.pts());
        if (through) {
            EXPECT_TRUE(pts.empty());
        } else {
            ASSERT_EQ(pts.size(), 1u);
            EXPECT_LT(dist(pts[0], O), 1e-12);
        }
        // The inner branch: every sampled point is the -1 branch point at
        // its own angle about the axis.
        ks_sph_cne_data m = record_for(c, S, -1);
        for (const V3 &P : spline_samples(h.crvs(), 50)) {
            const V3 d = sub(P, get(m.O));
            if (norm(d) < 1e-6)
                continue;
            const double th = std::atan2(dot(d, get(m.Y)), dot(d, get(m.X)));
            double Q[3];
            ASSERT_EQ(ks_sph_cne_pcrv_Q(th, &m, Q, -1), 1);
            EXPECT_LT(dist(P, get(Q)), 1e-5);
        }
    }
}

TEST_F(SphereConeDriver, SphereTouchingAlongACircleGivesItOnce)
{
    // r = 0.5 (z + 1); the sphere about (0, 0, 1) of radius 1 / sqrt(1.25)
    // touches it along z = 0.6, r = 0.8.
    const Cone c{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    const Sphere S{{0, 0, 1}, 1.0 / std::sqrt(1.25)};
    SurfacePtr cs = make_cone(c), ss = make_sphere(S);
    Header h(ss.get(), cs.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    double len = 0.0;
    int nbs = 0;
    const std::vector<V3> smp = spline_samples(h.crvs(), 2001, &nbs);
    for (size_t i = 0; i < smp.size(); ++i) {
        EXPECT_NEAR(smp[i][2], 0.6, 1e-6);
        EXPECT_NEAR(std::hypot(smp[i][0], smp[i][1]), 0.8, 1e-6);
        if (i % 2001 != 0)
            len += dist(smp[i], smp[i - 1]);
    }
    EXPECT_NEAR(len, 2.0 * kPi * 0.8, 1e-5);
}

TEST_F(SphereConeDriver, SphereTouchingAtOnePointGivesThatPoint)
{
    // The generator at angle 0 through (1, 0, 1); the sphere outside the
    // cone touching it there.
    const Cone c{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    const V3 n = unit({1, 0, -0.5});
    const Sphere S{add({1, 0, 1}, n, 0.3), 0.3};
    SurfacePtr cs = make_cone(c), ss = make_sphere(S);
    Header h(ss.get(), cs.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    const std::vector<V3> pts = points_of(h.pts());
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_LT(dist(pts[0], {1, 0, 1}), 1e-6);
}

TEST_F(SphereConeDriver, ApartOrMismatchedPairsAddNothing)
{
    const Cone c{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    SurfacePtr cs = make_cone(c), far = make_sphere({{5, 5, 5}, 1.0});
    SurfacePtr inside = make_sphere({{0, 0, 1.5}, 0.2});
    for (ks_surface *s : {far.get(), inside.get()}) {
        Header h(s, cs.get());
        int err = 0;
        EXPECT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(h.crvs(), nullptr);
        EXPECT_EQ(h.pts(), nullptr);
    }
    // Declined, header untouched: wrong swap, wrong types, null header,
    // a fit tolerance that is not finite.
    const Cone cy{{0, 0, 0}, {0, 0, 2}, 1.0, 1.0};
    SurfacePtr cyl = make_cone(cy);
    struct Case {
        ks_surface *a, *b;
        int swap;
        double ftol;
    } cases[] = {{far.get(), cs.get(), 1, 1e-6},   {cs.get(), far.get(), 0, 1e-6},
                 {far.get(), cyl.get(), 0, 1e-6},  {far.get(), far.get(), 0, 1e-6},
                 {far.get(), cs.get(), 0, NAN},     {far.get(), cs.get(), 0, INFINITY}};
    for (const Case &k : cases) {
        Header h(k.a, k.b);
        h.h->ftol = k.ftol;
        int err = 5;
        EXPECT_EQ(ks_x_sph_cne(h.h, k.swap, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(h.crvs(), nullptr);
        EXPECT_EQ(h.pts(), nullptr);
    }
    int err = 5;
    EXPECT_EQ(ks_x_sph_cne(nullptr, 0, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_x_sph_cne(nullptr, 0, nullptr), 0);
}

TEST_F(SphereConeDriver, ResultsAreAppendedToWhatTheHeaderHolds)
{
    const Config &cf = kConfigs[0];
    SurfacePtr cs = make_cone(cf.c), ss = make_sphere(cf.S);
    Header h(ss.get(), cs.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
    ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
    ASSERT_NE(h.crvs(), nullptr);
    EXPECT_EQ(h.crvs()->n, 2);
}

TEST_F(SphereConeDriver, EveryKnotLineBreaksBothClosedBranches)
{
    // A sphere about a point near the axis cuts the cone in two closed
    // curves that the knot lines of both surfaces break into many pieces.
    const Cone c{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    const Sphere S{{0.05, 0.02, 1.0}, 1.0};
    SurfacePtr cs = make_cone(c), ss = make_sphere(S);
    Header h(ss.get(), cs.get());
    int err = 0;
    ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    int nbs = 0;
    spline_samples(h.crvs(), 2, &nbs);
    EXPECT_GT(nbs, 20);
    EXPECT_EQ(h.pts(), nullptr);
    expect_intersection(h, c, S, 2e-6, 1e-2, "many pieces");
}

TEST_F(SphereConeDriver, RefusedAllocationsLeaveTheHeaderAsItWas)
{
    // A closed curve of a few pieces and a lone point.
    const Config cf = {"apex inside", {{0, 0, 0}, {0, 0, 1}, 0.0, 1.0}, {{0.6, 0.0, 0.8}, 1.0}};
    SurfacePtr cs = make_cone(cf.c), ss = make_sphere(cf.S);
    // The property records are cached on the surfaces by the first query.
    ASSERT_EQ(ks_get_srf_type(cs.get()), 3);
    ASSERT_EQ(ks_get_srf_type(ss.get()), 4);
    int want = 0;
    {
        Header h(ss.get(), cs.get());
        int err = 0;
        ASSERT_EQ(ks_x_sph_cne(h.h, 0, &err), 1);
        spline_samples(h.crvs(), 2, &want);
        ASSERT_GT(want, 0);
    }
    for (long k = 0;; ++k) {
        Header h(ss.get(), cs.get());
        const size_t live = mem.live();
        mem.fail_once(k);
        int err = 0;
        const int r = ks_x_sph_cne(h.h, 0, &err);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        int nbs = 0;
        spline_samples(h.crvs(), 2, &nbs);
        if (!refused) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(nbs, want);
            break;
        }
        if (r == 1) {
            EXPECT_EQ(nbs, want) << k;
        } else {
            EXPECT_NE(err, 0) << k;
            EXPECT_EQ(h.crvs(), nullptr) << k;
            EXPECT_EQ(h.pts(), nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        ASSERT_LT(k, 100000);
    }
}

// ------------------------------------------------------- work tables

TEST(SphereConeWorkTable, GrowsPastFiftyEntriesKeepingThem)
{
    KsCountingMemory mem;
    {
        ks_core::GrowingTable<double> t;
        for (int k = 0; k < 500; ++k)
            ASSERT_EQ(t.push(0.5 * k), 0);
        ASSERT_EQ(t.n, 500);
        for (int k = 0; k < 500; ++k)
            EXPECT_EQ(t.data[k], 0.5 * k);
        // Room made ahead is filled in place.
        ASSERT_EQ(t.reserve(300), 0);
        EXPECT_GE(t.cap, 800u);
        EXPECT_EQ(t.n, 500);
        EXPECT_EQ(t.data[499], 249.5);
        // Past the bound: refused without touching the table.
        EXPECT_EQ(t.reserve(ks_core::kGrowingTableBound), 5);
        EXPECT_EQ(t.reserve((size_t)-1), 5);
        EXPECT_EQ(t.n, 500);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(SphereConeWorkTable, RefusedGrowthKeepsTheEntries)
{
    KsCountingMemory mem;
    for (long k = 0;; ++k) {
        {
            ks_core::GrowingTable<int> t;
            mem.fail_once(k);
            int r = 0, m = 0;
            for (; m < 120 && r == 0; ++m)
                r = t.push(m);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(t.n, 120);
                break;
            }
            EXPECT_EQ(r, 3) << k;
            // Everything pushed before the refusal is still there.
            ASSERT_EQ(t.n, m - 1) << k;
            for (int i = 0; i < t.n; ++i)
                EXPECT_EQ(t.data[i], i);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 100);
    }
}

TEST(SphereConeWorkTable, PopAndClearKeepTheBlock)
{
    KsCountingMemory mem;
    {
        ks_core::GrowingTable<int> t;
        EXPECT_TRUE(t.empty());
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(t.push(k), 0);
        EXPECT_EQ(t.size(), 10);
        EXPECT_EQ(t.pop(), 9);
        EXPECT_EQ(t.pop(), 8);
        EXPECT_EQ(t.size(), 8);
        EXPECT_EQ(t[7], 7);
        int sum = 0;
        for (int v : t)
            sum += v;
        EXPECT_EQ(sum, 28);
        const long made = mem.allocations();
        t.clear();
        EXPECT_TRUE(t.empty());
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(t.push(-k), 0);
        EXPECT_EQ(mem.allocations(), made); // the block is reused
        EXPECT_EQ(t[9], -9);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
