// The support surface moved along its unit normal, as the section solve of
// the variable-radius fillet evaluates it: on a sphere the moved surface is
// the concentric sphere, so every partial of the offset is the surface's
// partial scaled by (R + d) / R (d taken along the outward normal), also
// on the collapsed sides where Su x Sv vanishes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_offset_eval.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_construction/quadric_constructors.h"

namespace {

constexpr double kR = 2.0;
const double kC[3] = {1, -0.5, 0.25};

// Number of partials of the orders (nu, nv) in kernel order.
int count(int nu, int nv)
{
    const int K = nu > nv ? nu : nv;
    int n = 0;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu && i + j <= K; ++i)
            ++n;
    return n;
}

// +1 when Su x Sv of the sphere points outwards.
int outward(ks_surface *s, const double *dom)
{
    double P[3], N[3];
    const double u = 0.37 * dom[0] + 0.63 * dom[2], v = 0.41 * dom[1] + 0.59 * dom[3];
    if (ks_eval_srf_0_n(u, v, s, P, N) < 0)
        return 0;
    return (P[0] - kC[0]) * N[0] + (P[1] - kC[1]) * N[1] + (P[2] - kC[2]) * N[2] > 0 ? 1 : -1;
}

// Largest deviation of the offset partials at (u, v) from the scaled
// surface partials, relative to the partial's size (at least 1).
double deviation(ks_surface *s, double d, double scale, double u, double v, int nu, int nv,
                 bool located = false)
{
    const int n = count(nu, nv);
    double off[16][3], srf[16][3];
    double *po[16], *ps[16];
    for (int k = 0; k < n; ++k) {
        po[k] = off[k];
        ps[k] = srf[k];
    }
    if (as_vfi_offset_eval(s, d, u, v, nu, nv, po, located) != 1)
        return 1e9;
    ks_find_snode(u, v, s);
    ks_eval_bisp(u, v, nu, nv, s, ps);
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        double size = 1, e = 0;
        for (int c = 0; c < 3; ++c) {
            // The point itself moves about the centre; partials only scale.
            const double want = k == 0 ? kC[c] + scale * (srf[k][c] - kC[c]) : scale * srf[k][c];
            size = std::fmax(size, std::fabs(want));
            e = std::fmax(e, std::fabs(off[k][c] - want));
        }
        worst = std::fmax(worst, e / size);
    }
    return worst;
}

} // namespace

TEST(VfiOffsetEval, SpherePartialsAreScaledAlsoOnCollapsedSides)
{
    int err = 0;
    SurfacePtr s(ks_srf_sph(kC, kR, &err));
    ASSERT_TRUE(s);
    double dom[4];
    ASSERT_EQ(ks_domain(s.get(), dom), 0);
    ASSERT_TRUE(s->poleu || s->polev) << "the sphere has no collapsed side";
    const int o = outward(s.get(), dom);
    ASSERT_NE(o, 0);
    const double d = 0.3, scale = (kR + o * d) / kR;
    const double wu = dom[2] - dom[0], wv = dom[3] - dom[1];
    // Points on each collapsed side, just inside it (within the band where
    // Su x Sv is too short to trust) and well inside the domain.
    // Exact on a side; within the thin band next to a side the limit field
    // is taken at the point itself, good to the band's width, and just
    // outside it third partials of a short Su x Sv lose some digits.
    struct At {
        double u, v, tol;
    };
    std::vector<At> pts;
    for (double f : {0.13, 0.5, 0.77}) {
        if (s->polev & 1)
            for (double e : {0.0, 1e-8, 1e-3})
                pts.push_back({dom[0] + f * wu, dom[1] + e * wv, e == 0 ? 1e-7 : 1e-5});
        if (s->polev & 2)
            for (double e : {0.0, 1e-8, 1e-3})
                pts.push_back({dom[0] + f * wu, dom[3] - e * wv, e == 0 ? 1e-7 : 1e-5});
        if (s->poleu & 1)
            for (double e : {0.0, 1e-8, 1e-3})
                pts.push_back({dom[0] + e * wu, dom[1] + f * wv, e == 0 ? 1e-7 : 1e-5});
        if (s->poleu & 2)
            for (double e : {0.0, 1e-8, 1e-3})
                pts.push_back({dom[2] - e * wu, dom[1] + f * wv, e == 0 ? 1e-7 : 1e-5});
    }
    // And inside, away from any side, where the partials may come from the
    // evaluators that keep the patch located.
    for (double fu : {0.13, 0.5, 0.77})
        for (double fv : {0.2, 0.5, 0.8})
            pts.push_back({dom[0] + fu * wu, dom[1] + fv * wv, 1e-9});
    for (bool located : {false, true})
        for (const At &p : pts)
            for (int nu = 0; nu <= 3; ++nu)
                for (int nv = 0; nv <= 3; ++nv)
                    EXPECT_LT(deviation(s.get(), d, scale, p.u, p.v, nu, nv, located), p.tol)
                        << "at (" << p.u << ", " << p.v << ") orders " << nu << ", " << nv
                        << (located ? ", located" : "");
}

// Along a collapsed side the first partials of the offset agree with
// one-sided finite differences of the offset point itself.
TEST(VfiOffsetEval, CollapsedSidePartialsMatchFiniteDifferences)
{
    int err = 0;
    SurfacePtr s(ks_srf_sph(kC, kR, &err));
    ASSERT_TRUE(s);
    double dom[4];
    ASSERT_EQ(ks_domain(s.get(), dom), 0);
    const double wu = dom[2] - dom[0], wv = dom[3] - dom[1];
    auto point = [&](double u, double v, double *X) {
        double *out[1] = {X};
        return as_vfi_offset_eval(s.get(), 0.3, u, v, 0, 0, out) == 1;
    };
    for (int side = 0; side < 4; ++side) {
        const bool vside = side == 0 || side == 2;
        const int flag = vside ? s->polev : s->poleu;
        if (!(flag & (side < 2 ? 1 : 2)))
            continue;
        const double u = side == 1 ? dom[0] : (side == 3 ? dom[2] : dom[0] + 0.3 * wu);
        const double v = side == 0 ? dom[1] : (side == 2 ? dom[3] : dom[1] + 0.3 * wv);
        double X[3], Xu[3], Xv[3];
        double *out[3] = {X, Xu, Xv};
        ASSERT_EQ(as_vfi_offset_eval(s.get(), 0.3, u, v, 1, 1, out), 1);
        // Second-order one-sided differences into the domain.
        const double hu = 1e-4 * wu * (u >= dom[2] ? -1 : 1), hv = 1e-4 * wv * (v >= dom[3] ? -1 : 1);
        double A[3], B[3], C[3], D[3];
        ASSERT_TRUE(point(u + hu, v, A) && point(u + 2 * hu, v, B));
        ASSERT_TRUE(point(u, v + hv, C) && point(u, v + 2 * hv, D));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(Xu[c], (-3 * X[c] + 4 * A[c] - B[c]) / (2 * hu), 1e-5 * kR) << side;
            EXPECT_NEAR(Xv[c], (-3 * X[c] + 4 * C[c] - D[c]) / (2 * hv), 1e-5 * kR) << side;
        }
    }
}

TEST(VfiOffsetEval, OrdersAboveThreeAreRefusedAlsoAtAPole)
{
    int err = 0;
    SurfacePtr s(ks_srf_sph(kC, kR, &err));
    ASSERT_TRUE(s);
    double dom[4];
    ASSERT_EQ(ks_domain(s.get(), dom), 0);
    double buf[40][3];
    double *out[40];
    for (int k = 0; k < 40; ++k)
        out[k] = buf[k];
    for (double v : {dom[1], 0.5 * (dom[1] + dom[3]), dom[3]}) {
        EXPECT_EQ(as_vfi_offset_eval(s.get(), 0.3, dom[0], v, 4, 0, out), 0);
        EXPECT_EQ(as_vfi_offset_eval(s.get(), 0.3, dom[0], v, 0, 4, out), 0);
        EXPECT_EQ(as_vfi_offset_eval(s.get(), 0.3, dom[0], v, 3, 3, out), 1);
    }
}
