// Surfaces with known geometry for the set-fit tests: tensor-product
// splines whose points are (x0 + u W / nu, y0 + v H / nv, z) with
// z = h + a x + b y + c x y exactly (control points at the Greville
// abscissae), over [0, nu] x [0, nv] with unit spans.
#pragma once

#include <cmath>
#include <vector>

#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

namespace settest {

struct Plane {
    double x0 = 0, y0 = 0, W = 1, H = 1, h = 0, a = 0, b = 0, c = 0;
    int nu = 1, nv = 1;
    double x(double u) const { return x0 + u * W / nu; }
    double y(double v) const { return y0 + v * H / nv; }
    double z(double X, double Y) const { return h + a * X + b * Y + c * X * Y; }
    std::vector<double> at(double u, double v) const
    {
        const double X = x(u), Y = y(v);
        return {X, Y, z(X, Y)};
    }
    // Unit normal (du x dv direction) at (u, v).
    std::vector<double> normal(double u, double v) const
    {
        const double X = x(u), Y = y(v);
        const double zx = a + c * Y, zy = b + c * X;
        const double l = std::sqrt(zx * zx + zy * zy + 1.0);
        const double s = (W > 0) == (H > 0) ? 1.0 : -1.0;
        return {-zx / l * s, -zy / l * s, 1.0 / l * s};
    }
};

inline std::vector<double> clamped_knots(int m, int n)
{
    std::vector<double> k;
    for (int i = 0; i < m; ++i)
        k.push_back(0.0);
    for (int i = 1; i < n; ++i)
        k.push_back(i);
    for (int i = 0; i < m; ++i)
        k.push_back(n);
    return k;
}

inline std::vector<double> greville(int m, int n)
{
    std::vector<double> U;
    for (int i = 0; i <= m; ++i)
        U.push_back(0.0);
    for (int i = 1; i < n; ++i)
        U.push_back(i);
    for (int i = 0; i <= m; ++i)
        U.push_back(n);
    std::vector<double> g;
    for (int i = 0; i < n + m; ++i) {
        double s = 0;
        for (int j = 1; j <= m; ++j)
            s += U[i + j];
        g.push_back(s / m);
    }
    return g;
}

// The tilted plane z = 0.5 + 0.1 x - 0.05 y over the rectangle [x0, x0 + W]
// x [y0, y0 + H], in nu x nv spans.
inline Plane rect(double x0, double y0, double W, double H, int nu, int nv)
{
    Plane p;
    p.x0 = x0;
    p.y0 = y0;
    p.W = W;
    p.H = H;
    p.nu = nu;
    p.nv = nv;
    p.h = 0.5;
    p.a = 0.1;
    p.b = -0.05;
    return p;
}

// The surface of p at degree m in both directions (caller frees).
inline ks_surface *make(const Plane &p, int m)
{
    const auto gu = greville(m, p.nu), gv = greville(m, p.nv);
    std::vector<double> pts;
    for (double v : gv)
        for (double u : gu) {
            const auto P = p.at(u, v);
            pts.insert(pts.end(), P.begin(), P.end());
        }
    return srftest::make_surface(3, m, m, clamped_knots(m, p.nu), clamped_knots(m, p.nv), pts);
}

inline double dist3(const double *A, const std::vector<double> &B)
{
    return std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                     (A[2] - B[2]) * (A[2] - B[2]));
}

} // namespace settest

#include "ks_test.h"

namespace settest {

// Arms the refusal of one allocation of a sweep once the fixtures are
// built, and lifts it before they are freed.
struct Arm {
    KsCountingMemory &mem;
    long k;
    bool refused = false;
    void on() { mem.fail_once(k); }
    void off()
    {
        refused = refused || mem.refusals() > 0;
        mem.fail_from(-1);
    }
};

// The answer of a sweep's run that succeeded with data other than those of
// the unrefused run.
constexpr int kWrongData = 99;

// Refuses allocation 0, 1, 2 ... of the armed part of run(arm) in turn
// until a run meets no refusal.  Every refused run must fail (non-zero) and
// every run must give back all it took; the unrefused run must succeed.
// With absorbing set, a refusal may also land in a cache the services keep
// (boxes, closest-point copies) and be absorbed: the run may then succeed,
// but never with other data (kWrongData).  Some refusal must reach the
// caller unless own_allocations is false (a call that allocates only in
// such caches).
template <class Run> void sweep(Run run, const char *what, bool absorbing = false, bool own_allocations = true)
{
    long failed = 0;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        Arm arm{mem, k};
        const int rc = run(arm);
        if (!arm.refused) {
            EXPECT_EQ(rc, 0) << what;
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        EXPECT_NE(rc, kWrongData) << what << " " << k;
        if (!absorbing) {
            EXPECT_NE(rc, 0) << what << " " << k;
        }
        failed += rc != 0;
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
        if (k > 100000) {
            ADD_FAILURE() << what << ": no end";
            break;
        }
    }
    if (own_allocations) {
        EXPECT_GT(failed, 0) << what << ": no refusal reached the caller";
    }
}

} // namespace settest
