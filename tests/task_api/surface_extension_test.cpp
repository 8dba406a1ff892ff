// Task-level extension of surfaces across their sides and extrusion of
// curves, checked against exact planes and straight sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "topology/edits/face_shell_edits.h"
#include "surface_fixtures.h"
#include "task_api/surface_edit/surface_extension.h"

namespace {

template <class T> struct Owned {
    T *p;
    explicit Owned(T *q) : p(q) {}
    ~Owned()
    {
        ks_ob *o = p;
        if (o)
            ks_delete(&o);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// The plane z = 0 over [0, 10]^2 with parameters [0, 1]^2: (u, v) lies at
// (10 u, 10 v, 0).
ks_surface *square10() { return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}); }

std::vector<double> dom(ks_surface *s)
{
    double d[4] = {NAN, NAN, NAN, NAN};
    ks_domain(s, d);
    return {d[0], d[1], d[2], d[3]};
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, NAN);
    ks_eval2_0(u, v, s, P.data());
    return P;
}

} // namespace

// Extrapolation by 5 across each side of the 10 x 10 square: the strip on
// the continued parameters (a half of the range, as 5 is half of 10), or
// the whole extended surface with merge set; every point on the plane
// where its parameters put it.
TEST(KsiExtendSurfaceExtrapolate, SquareAcrossEachSide)
{
    Owned<ks_surface> sq(square10());
    const struct {
        int side;
        std::vector<double> strip; // umin vmin umax vmax
    } cases[] = {
        {0, {0, -0.5, 1, 0}}, {1, {1, 0, 1.5, 1}}, {2, {0, 1, 1, 1.5}}, {3, {-0.5, 0, 0, 1}},
    };
    for (const auto &k : cases) {
        for (int merge = 0; merge <= 1; ++merge) {
            ks_surface *out = nullptr;
            ASSERT_EQ(KSI_extendSurfaceExtrapolate(sq.p, 5.0, k.side, merge, &out), 0) << k.side;
            Owned<ks_surface> r(out);
            std::vector<double> want = k.strip;
            if (merge)
                for (int i = 0; i < 2; ++i) {
                    want[size_t(i)] = std::fmin(want[size_t(i)], 0.0);
                    want[size_t(i + 2)] = std::fmax(want[size_t(i + 2)], 1.0);
                }
            const std::vector<double> d = dom(out);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(d[size_t(i)], want[size_t(i)], 1e-9) << k.side << " " << merge << " " << i;
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j) {
                    const double u = d[0] + (d[2] - d[0]) * i / 4, v = d[1] + (d[3] - d[1]) * j / 4;
                    const std::vector<double> P = at(out, u, v);
                    EXPECT_NEAR(P[0], 10 * u, 1e-9);
                    EXPECT_NEAR(P[1], 10 * v, 1e-9);
                    EXPECT_NEAR(P[2], 0.0, 1e-12);
                }
        }
    }
    // The caller's surface is as it was.
    EXPECT_EQ(dom(sq.p), (std::vector<double>{0, 0, 1, 1}));
}

// The linear strip across side 1 reaches 5 further along x; merged, the
// surface covers [0, 15] in x.
TEST(KsiExtendSurfaceLinear, SquareAcrossSideOne)
{
    Owned<ks_surface> sq(square10());
    for (int merge = 0; merge <= 1; ++merge) {
        ks_surface *out = nullptr;
        ASSERT_EQ(KSI_extendSurfaceLinear(sq.p, 5.0, 1, merge, &out), 0);
        Owned<ks_surface> r(out);
        const std::vector<double> d = dom(out);
        double lo = INFINITY, hi = -INFINITY;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const std::vector<double> P =
                    at(out, d[0] + (d[2] - d[0]) * i / 8, d[1] + (d[3] - d[1]) * j / 8);
                EXPECT_NEAR(P[2], 0.0, 1e-9);
                lo = std::fmin(lo, P[0]);
                hi = std::fmax(hi, P[0]);
            }
        EXPECT_NEAR(lo, merge ? 0.0 : 10.0, 1e-9);
        EXPECT_NEAR(hi, 15.0, 1e-9);
    }
}

// The codes of the surface extensions.
TEST(KsiExtendSurface, Codes)
{
    Owned<ks_surface> sq(square10());
    ks_surface *out = nullptr;
    EXPECT_EQ(KSI_extendSurfaceByDistance(sq.p, 0, 1e-11, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceByDistance(sq.p, 0, NAN, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceByDistance(nullptr, 0, 1.0, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceByDistance(sq.p, 1, 1.0, 1, 0, &out), -3);
    EXPECT_EQ(KSI_extendSurfaceByDistance(sq.p, 7, 1.0, 1, 0, &out), -3);
    EXPECT_EQ(KSI_extendSurfaceExtrapolate(sq.p, INFINITY, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceExtrapolate(nullptr, 1.0, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceExtrapolate(sq.p, 1.0, 9, 0, &out), -2);
    EXPECT_EQ(KSI_extendSurfaceLinear(sq.p, NAN, 1, 0, &out), -1);
    EXPECT_EQ(KSI_extendSurfaceLinear(sq.p, 1.0, 9, 0, &out), -2);
    EXPECT_EQ(out, nullptr);
    for (const int style : {0, 2}) {
        ASSERT_EQ(KSI_extendSurfaceByDistance(sq.p, style, 5.0, 1, 0, &out), 0);
        Owned<ks_surface> r(out);
        EXPECT_NEAR(at(out, dom(out)[2], 0.5)[0], 15.0, 1e-9) << style;
        out = nullptr;
    }
    // The extension to an object never writes the caller's pointer.
    Owned<ks_surface> far(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {20, 0, 0, 30, 0, 0, 20, 10, 0, 30, 10, 0}));
    EXPECT_EQ(KSI_extendSurfaceToObject(sq.p, far.p, 0, 1, 0, &out), -4);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_extendSurfaceToObject(sq.p, nullptr, 0, 1, 0, &out), -1);
    // A target of another space (a face's outer boundary lies in the
    // parameter plane) has no distance to measure: refused, its two-
    // coordinate box never read as a three-coordinate one.
    ks_face *face = ks_face_srf(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {20, 0, 0, 30, 0, 0, 20, 10, 0, 30, 10, 0}));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(KSI_extendSurfaceToObject(sq.p, reinterpret_cast<ks_ob *>(face->ob), 0, 1, 0, &out), -1);
    EXPECT_EQ(out, nullptr);
    ks_ob *fo = reinterpret_cast<ks_ob *>(face);
    ks_delete(&fo);
}

// A curve swept along (0, 0, 2) by distance 3 moves 6 along z: the
// surface at v is the curve lifted by 6 v.
TEST(KsiExtrudeCurve, SweepsDistanceTimesDirection)
{
    Owned<ks_spline> c(clamped_spline(2, {0, 1}, {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}}));
    double dir[3] = {0, 0, 2};
    ks_surface *out = nullptr;
    ASSERT_EQ(KSI_extrudeCurve(c.p, dir, 3.0, &out), 0);
    Owned<ks_surface> r(out);
    const std::vector<double> d = dom(out);
    EXPECT_NEAR(d[1], 0.0, 1e-12);
    EXPECT_NEAR(d[3], 1.0, 1e-12);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const double u = d[0] + (d[2] - d[0]) * i / 4, v = j / 4.0;
            double C[3];
            ks_eval1_0(u, c.p, C);
            const std::vector<double> P = at(out, u, v);
            EXPECT_NEAR(P[0], C[0], 1e-12);
            EXPECT_NEAR(P[1], C[1], 1e-12);
            EXPECT_NEAR(P[2], C[2] + 6 * v, 1e-12);
        }
    EXPECT_EQ(dir[2], 2.0) << "the direction is not changed";

    Owned<ks_spline> flat(clamped_spline(1, {0, 1}, {{0, 0}, {1, 1}}));
    double zero[3] = {0, 0, 0}, bad[3] = {0, NAN, 1};
    ks_surface *none = nullptr;
    EXPECT_EQ(KSI_extrudeCurve(nullptr, dir, 3.0, &none), -1);
    EXPECT_EQ(KSI_extrudeCurve(c.p, nullptr, 3.0, &none), -1);
    EXPECT_EQ(KSI_extrudeCurve(c.p, bad, 3.0, &none), -1);
    EXPECT_EQ(KSI_extrudeCurve(c.p, dir, NAN, &none), -1);
    EXPECT_EQ(KSI_extrudeCurve(flat.p, dir, 3.0, &none), -2);
    EXPECT_EQ(KSI_extrudeCurve(c.p, dir, 1e-7, &none), -3);
    EXPECT_EQ(KSI_extrudeCurve(c.p, zero, 3.0, &none), -4);
    EXPECT_EQ(none, nullptr);
}

// Each allocation of an extrapolated strip refused in turn: a right strip
// or a failure, nothing left behind.
TEST(KsiExtendSurfaceExtrapolate, RefusedAllocations)
{
    Owned<ks_surface> sq(square10());
    ks_surface *warm = nullptr;
    ASSERT_EQ(KSI_extendSurfaceExtrapolate(sq.p, 5.0, 1, 0, &warm), 0);
    Owned<ks_surface> w(warm);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int rc = KSI_extendSurfaceExtrapolate(sq.p, 5.0, 1, 0, &out);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(rc == 0, out != nullptr);
        if (out) {
            EXPECT_NEAR(at(out, 1.5, 0.5)[0], 15.0, 1e-9) << k;
            ks_ob *o = out;
            ks_delete(&o);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
}
