// Volumes and areas of trimmed faces loop by loop (measure_loop,
// measure_shell_about) against exact truths: boxes, cylinders, frustums,
// spheres, a torus, a bicubic bulged cube, a block drilled by a boolean;
// flipped shells and faces, origins, the loops' shares of a face, the same
// bits for the same loop, honest error bounds and refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "boolean/records/orientation_edits.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/face_measure_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"
#include "topology/records/shell_copy.h"
#include "topology/records/topology_builders.h"
#include "bulged_cube.h"
#include "../support/spline_fixtures.h"
#include "host_solids.h"

namespace {

constexpr double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void free_shell(ks_shell *s)
{
    ks_ob *o = s;
    ks_delete(&o);
}

template <class F> void each_face(ks_shell *s, F f)
{
    ks_face *face = s->face0;
    do {
        f(face);
        face = face->next;
    } while (face && face != s->face0);
}

template <class F> void each_loop(ks_face *face, F f)
{
    ks_boundary *b = face->ob;
    do {
        f(b);
        b = b->next;
    } while (b && b != face->ob);
}

// The bicubic bulged cube of the shell boolean bench: six faces on 8 x 8
// span bicubics over [0, 1]^2 lifted along the outward normal by
// 0.05 sin(pi s) sin(pi t); straight borders, edges twinned.
ks_shell *bulged_cube(double at = 0.0)
{
    return host::bulged_cube_at(at);
}

// The bulged cube's volume by a road of its own: each face's full patch
// grid by tensor Gauss-Legendre (6 x 6 points a patch: exact for the
// polynomial integrand of a bicubic), through the library's evaluator.
double bulged_cube_volume(ks_shell *s)
{
    static const double x[6] = {-0.932469514203152, -0.661209386466265, -0.238619186083197,
                                0.238619186083197,  0.661209386466265,  0.932469514203152};
    static const double w[6] = {0.171324492379170, 0.360761573048139, 0.467913934572691,
                                0.467913934572691, 0.360761573048139, 0.171324492379170};
    double V = 0.0;
    each_face(s, [&](ks_face *f) {
        for (int pu = 0; pu < 8; ++pu)
            for (int pv = 0; pv < 8; ++pv)
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j) {
                        const double u = (pu + 0.5 + 0.5 * x[i]) / 8.0, v = (pv + 0.5 + 0.5 * x[j]) / 8.0;
                        double P[3], Su[3], Sv[3];
                        ks_eval_srf_1(u, v, f->srf, P, Su, Sv);
                        const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                             Su[0] * Sv[1] - Su[1] * Sv[0]};
                        V += w[i] * w[j] / 256.0 * (P[0] * n[0] + P[1] * n[1] + P[2] * n[2]) / 3.0;
                    }
    });
    return V;
}

ks_shell *sphere(double x, double y, double z, double r)
{
    double C[3] = {x, y, z};
    int err = 0;
    return ks_sh_sph_wop(C, r, 1e-6, &err);
}

// A 3 x 3 x 1 block with two holes of radius 0.3 through it, cut by
// ks_sh_diff.
ks_shell *drilled_block()
{
    const double H[12] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0};
    ks_shell *block = kss_box(H);
    for (int i = 0; i < 2 && block; ++i) {
        const double C[12] = {1, 0, 0, 1.0 + i, 0, 1, 0, 1.5, 0, 0, 1, -0.5};
        ks_shell *hole = kss_cyl(0.3, 2.0, C);
        int err = 0;
        ks_shell *r = ks_sh_diff(block, hole, 1e-6, &err);
        free_shell(block);
        free_shell(hole);
        block = r;
    }
    return block;
}

struct Truth {
    const char *name;
    ks_shell *(*make)();
    double volume, area;
    double within; // how near the measure must come (the model's own approximation)
};

const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);

const Truth kTruths[] = {
    {"unit box", [] { return kss_box(kIdentity); }, 1.0, 6.0, 1e-12},
    {"box mapped by H",
     [] {
         const double H[12] = {2 * c30, -s30, 0, 0.3, 2 * s30, c30, 0, -1.2, 0, 0, 1.5, 4.0};
         return kss_box(H);
     },
     3.0, 13.0, 1e-12},
    {"cylinder",
     [] {
         const double H[12] = {0, 0, 1, 0.5, 1, 0, 0, -0.25, 0, 1, 0, 2.0};
         return kss_cyl(0.7, 1.3, H);
     },
     M_PI * 0.49 * 1.3, 2 * M_PI * 0.7 * (0.7 + 1.3), 1e-11},
    {"frustum", [] { return kss_cone(0.8, 0.3, 1.1, kIdentity); },
     M_PI * 1.1 / 3 * (0.64 + 0.24 + 0.09),
     M_PI * (0.8 + 0.3) * std::sqrt(0.25 + 1.21) + M_PI * (0.64 + 0.09), 1e-11},
    {"sphere", [] { return sphere(0.9, 0.3, 0.2, 0.8); }, 4.0 / 3.0 * M_PI * 0.512, 4 * M_PI * 0.64, 1e-5},
    {"torus", [] { return kss_torus(1.5, 0.4, kIdentity); }, 2 * M_PI * M_PI * 1.5 * 0.16, 4 * M_PI * M_PI * 1.5 * 0.4,
     1e-11},
    {"block drilled twice", drilled_block, 3.0 * 3.0 - 2 * M_PI * 0.09,
     2 * (9.0 - 2 * M_PI * 0.09) + 12.0 + 2 * (2 * M_PI * 0.3), 1e-5},
};

class MeasureTruths : public ::testing::TestWithParam<int> {};

// Volume (three origins, the shell as built and prepared) and area of each
// solid against its exact values; the error estimate holds the difference
// where the model is exact.
TEST_P(MeasureTruths, VolumeAndAreaMatchExactValues)
{
    const Truth &t = kTruths[GetParam()];
    for (int prepared = 0; prepared < 2; ++prepared) {
        SCOPED_TRACE(std::string(t.name) + (prepared ? " prepared" : " as built"));
        ks_shell *s = t.make();
        ASSERT_NE(s, nullptr);
        if (prepared) {
            ASSERT_EQ(kss_prepare(s), 0);
        }
        const double origins[3][3] = {{0, 0, 0}, {0.37, -1.1, 0.25}, {5.0, 3.0, -4.0}};
        for (const auto &O : origins) {
            const double tol = 1e-9 * t.area;
            const ks::ShellMeasure m = ks::measure_shell_about(s, O, tol);
            ASSERT_TRUE(m.known);
            EXPECT_NEAR(m.volume, t.volume, t.within * t.volume + m.error) << "origin " << O[0];
            EXPECT_NEAR(m.area, t.area, 1e-2 * t.area);
            EXPECT_GE(m.error, 0.0);
            EXPECT_LT(m.error, 1e-6 * t.volume);
        }
        free_shell(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Solids, MeasureTruths, ::testing::Range(0, static_cast<int>(sizeof kTruths / sizeof kTruths[0])));

TEST(FaceMeasure, BulgedCubeMatchesPatchByPatchQuadrature)
{
    ks_shell *s = bulged_cube();
    ASSERT_NE(s, nullptr);
    const double truth = bulged_cube_volume(s);
    // Near the volume of the bulges the control points stand for, which the
    // spline smooths: 1 + 6 * 0.05 * (2 / pi)^2 = 1.1216, the spline 1.1174.
    EXPECT_NEAR(truth, 1.0 + 6 * 0.05 * 4 / (M_PI * M_PI), 6e-3);
    EXPECT_LT(truth, 1.0 + 6 * 0.05 * 4 / (M_PI * M_PI));
    const double O[3] = {0.4, 0.6, -0.3};
    const ks::ShellMeasure m = ks::measure_shell_about(s, O, 1e-9);
    ASSERT_TRUE(m.known);
    EXPECT_NEAR(m.volume, truth, 1e-12 + m.error);
    EXPECT_LT(m.error, 1e-10);
    EXPECT_GT(m.area, 6.0);
    EXPECT_LT(m.area, 6.1);
    free_shell(s);
}

// Free-form faces of several degrees and spans (non-uniform knots, a
// double knot, polynomial and rational): the outer loop along the domain's
// edges against tensor Gauss-Legendre patch by patch, and a circular hole
// across knot lines against polar quadrature of the disc.
struct FreeForm {
    int mu, mv;
    std::vector<double> uk, vk; // stored knots (n + 2m - 1)
    bool rational;
};

const FreeForm kFreeForms[] = {
    {1, 1, {0, 0.4, 1.0}, {0, 1.0}, false},
    {2, 3, {-1, -1, 0.2, 1.5, 1.5}, {0, 0, 0, 0.3, 0.9, 1, 1, 1}, false},
    {4, 5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0.6, 1, 1, 1, 1, 1}, false},
    {3, 2, {0, 0, 0, 0.25, 0.25, 0.7, 1, 1, 1}, {0, 0, 0.5, 1, 1}, true},
    {2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, true},
};

// Greville abscissae of the stored knots k (degree m): control point i.
double greville(const std::vector<double> &k, int m, int i)
{
    double s = 0.0;
    for (int j = 0; j < m; ++j) {
        const int at = i + j - 1;
        s += k[at < 0 ? 0 : (at >= (int)k.size() ? k.size() - 1 : at)];
    }
    return s / m;
}

ks_surface *free_form_surface(const FreeForm &ff)
{
    const int nu = static_cast<int>(ff.uk.size()) - 2 * ff.mu + 1, nv = static_cast<int>(ff.vk.size()) - 2 * ff.mv + 1;
    const int cu = nu + ff.mu, cv = nv + ff.mv, dimh = ff.rational ? 4 : 3;
    std::vector<double> P;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            const double x = greville(ff.uk, ff.mu, i), y = greville(ff.vk, ff.mv, j);
            const double z = 0.2 * std::sin(1.3 * i + 0.7 * j) + 0.1 * x;
            const double w = ff.rational ? 1.0 + 0.4 * std::sin(0.9 * i + 1.7 * j) : 1.0;
            P.push_back(x * w);
            P.push_back(y * w);
            P.push_back(z * w);
            if (ff.rational)
                P.push_back(w);
        }
    int st = 0;
    ks_surface *srf = ks_srf_array(ff.mu, nu, ff.uk.data(), ff.mv, nv, ff.vk.data(), dimh, 0, P.data(), 3,
                                   ff.rational ? 1 : 0, &st);
    EXPECT_EQ(st, 0);
    return srf;
}

// (1/3) (S - O) . (Su x Sv) at (u, v) through the library's evaluator.
double volume_integrand(ks_surface *srf, double u, double v, const double O[3])
{
    double P[3], Su[3], Sv[3];
    ks_eval_srf_1(u, v, srf, P, Su, Sv);
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    return ((P[0] - O[0]) * n[0] + (P[1] - O[1]) * n[1] + (P[2] - O[2]) * n[2]) / 3.0;
}

// Gauss-Legendre nodes and weights on [-1, 1] (Newton on P_n).
void gauss_legendre(int n, std::vector<double> &x, std::vector<double> &w)
{
    x.resize(n);
    w.resize(n);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 1.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1.0);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-15)
                break;
        }
        x[i] = z;
        w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

TEST(FaceMeasure, FreeFormFacesWithAHoleAcrossKnotLines)
{
    const double O[3] = {0.3, -0.2, 0.6};
    for (const FreeForm &ff : kFreeForms) {
        SCOPED_TRACE("degrees " + std::to_string(ff.mu) + " x " + std::to_string(ff.mv) +
                     (ff.rational ? " rational" : ""));
        ks_surface *srf = free_form_surface(ff);
        ASSERT_NE(srf, nullptr);
        const double u0 = ff.uk[ff.mu - 1], u1 = ff.uk[ff.uk.size() - ff.mu];
        const double v0 = ff.vk[ff.mv - 1], v1 = ff.vk[ff.vk.size() - ff.mv];
        // The outer loop along the domain's edges.
        const double c[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
        ks_tedge *te0 = nullptr;
        for (int i = 0; i < 4; ++i) {
            ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, kss_line(2, c[i], c[i + 1], 0, 1),
                                     0.0, nullptr);
            if (!te0)
                te0 = te;
        }
        ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
        // A clockwise circle about the middle of the domain.
        const double cx = 0.5 * (u0 + u1) + 0.03, cy = 0.5 * (v0 + v1) - 0.02;
        const double r = 0.3 * std::fmin(u1 - u0, v1 - v0);
        ks_tedge *hole_te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                                      kss_circle(cx, cy, r, 0, 2, 0, 1), 0.0, nullptr);
        ks_boundary *hole = ks_bld_bnd(outer, nullptr, nullptr, 1, hole_te);
        ASSERT_NE(hole, nullptr);
        ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, outer);
        ASSERT_NE(face, nullptr);

        // The whole domain patch by patch: 12 points a way and span.
        std::vector<double> gx, gw;
        gauss_legendre(12, gx, gw);
        auto distinct = [](const std::vector<double> &k, int m) {
            std::vector<double> d;
            for (size_t i = m - 1; i + m <= k.size(); ++i)
                if (d.empty() || k[i] > d.back())
                    d.push_back(k[i]);
            return d;
        };
        const std::vector<double> du = distinct(ff.uk, ff.mu), dv = distinct(ff.vk, ff.mv);
        double whole = 0.0;
        for (size_t a = 0; a + 1 < du.size(); ++a)
            for (size_t b = 0; b + 1 < dv.size(); ++b)
                for (int i = 0; i < 12; ++i)
                    for (int j = 0; j < 12; ++j) {
                        const double hu = 0.5 * (du[a + 1] - du[a]), hv = 0.5 * (dv[b + 1] - dv[b]);
                        const double u = du[a] + hu * (1 + gx[i]), v = dv[b] + hv * (1 + gx[j]);
                        whole += hu * hv * gw[i] * gw[j] * volume_integrand(srf, u, v, O);
                    }
        const ks::LoopMeasure mo = ks::measure_loop(face, outer, O, 1e-11);
        const ks::LoopMeasure mh = ks::measure_loop(face, hole, O, 1e-11);
        ASSERT_TRUE(mo.known);
        ASSERT_TRUE(mh.known);
        EXPECT_NEAR(mo.volume, whole, 1e-11 * (1 + std::fabs(whole)) + mo.error);
        EXPECT_LT(mh.area, 0.0); // the hole runs clockwise
        EXPECT_NEAR(mo.area + mh.area, mo.area - M_PI * r * r * mo.area / ((u1 - u0) * (v1 - v0)),
                    0.5 * mo.area); // of the size of the disc's share
        EXPECT_GT(mo.area, 0.0);
        EXPECT_LT(mo.error + mh.error, 1e-9);
        // The face with its hole about the origin against the hosts'
        // independent Green's integral (an adaptive outer rule along each
        // p-curve, no cut at knot lines).
        ks_shell *shell = ks_bld_sh(nullptr, nullptr, nullptr, 1, face);
        ASSERT_NE(shell, nullptr);
        double flux = 0.0, net[3];
        ASSERT_EQ(kss_flux(shell, 1e-13, &flux, net), 0);
        const double Z[3] = {0, 0, 0};
        const ks::ShellMeasure m = ks::measure_shell_about(shell, Z, 1e-11);
        ASSERT_TRUE(m.known);
        EXPECT_NEAR(m.volume, flux, 1e-9 * (1 + std::fabs(flux)) + m.error);
        free_shell(shell);
    }
}

// A loop that runs past the seam of a closed surface (the torus's domain
// shifted by a quarter turn) measures the same region: the surface's
// evaluator carries the points back into the domain.
TEST(FaceMeasure, LoopPastTheSeamOfAClosedSurface)
{
    ks_shell *s = kss_torus(1.5, 0.4, kIdentity);
    ASSERT_NE(s, nullptr);
    ks_face *f = s->face0;
    const double O[3] = {0.1, 0.2, 0.3};
    const ks::LoopMeasure m = ks::measure_loop(f, f->ob, O, 1e-10);
    ASSERT_TRUE(m.known);
    // A loop over [0.25, 1.25] x [0, 1].
    const double c[5][2] = {{0.25, 0}, {1.25, 0}, {1.25, 1}, {0.25, 1}, {0.25, 0}};
    ks_tedge *te0 = nullptr;
    for (int i = 0; i < 4; ++i) {
        ks_tedge *te =
            ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, kss_line(2, c[i], c[i + 1], 0, 1), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_boundary *shifted = ks_bld_bnd(nullptr, nullptr, f, 0, te0);
    ASSERT_NE(shifted, nullptr);
    const ks::LoopMeasure n = ks::measure_loop(f, shifted, O, 1e-10);
    ASSERT_TRUE(n.known);
    EXPECT_NEAR(n.volume, m.volume, 1e-9 + m.error + n.error);
    EXPECT_NEAR(n.area, m.area, 1e-6 * m.area);
    ks_ob *o = shifted;
    ks_delete(&o);
    free_shell(s);
}

// Results of shell booleans (p-curves fitted by the intersection, across
// the knot lines of bicubics, on rational spheres), as built and with
// every face prepared: the loop by loop volume against the hosts'
// independent Green's integral, about two origins.
TEST(FaceMeasure, BooleanResultsAgainstTheHostsIntegral)
{
    struct Case {
        const char *name;
        ks_shell *(*make_a)();
        ks_shell *(*make_b)();
        int op; // 0 union, 1 intersection, 2 difference
    };
    const Case cases[] = {
        {"bulged cubes united", [] { return bulged_cube(0.0); }, [] { return bulged_cube(0.5); }, 0},
        {"bulged cubes intersected", [] { return bulged_cube(0.0); }, [] { return bulged_cube(0.5); }, 1},
        {"cube and sphere", [] { return kss_box(kIdentity); }, [] { return sphere(0.9, 0.85, 0.8, 0.4); }, 2},
        {"two spheres", [] { return sphere(0, 0, 0, 1); }, [] { return sphere(0.9, 0.3, 0.2, 0.8); }, 0},
    };
    for (const Case &c : cases) {
        for (int prepared = 0; prepared < 2; ++prepared) {
            SCOPED_TRACE(std::string(c.name) + (prepared ? " prepared" : " as built"));
            ks_shell *A = c.make_a(), *B = c.make_b();
            ASSERT_TRUE(A && B);
            if (prepared) {
                kss_prepare(A);
                kss_prepare(B);
            }
            int err = 0;
            ks_shell *R = c.op == 0 ? ks_sh_union(A, B, 1e-6, &err)
                                    : c.op == 1 ? ks_sh_intsect(A, B, 1e-6, &err) : ks_sh_diff(A, B, 1e-6, &err);
            ASSERT_NE(R, nullptr) << "err " << err;
            ASSERT_EQ(R->next, R); // one shell
            const double truth = kss_ring_volume(R, nullptr, nullptr);
            double area = 0.0;
            const double origins[2][3] = {{0, 0, 0}, {0.3, -0.7, 0.45}};
            for (const auto &O : origins) {
                const ks::ShellMeasure m = ks::measure_shell_about(R, O, 1e-9);
                ASSERT_TRUE(m.known);
                EXPECT_NEAR(m.volume, truth, 1e-8 * std::fabs(truth) + m.error);
                EXPECT_LT(m.error, 1e-7);
                area = m.area;
            }
            EXPECT_GT(area, 0.0);
            free_shell(R);
            free_shell(A);
            free_shell(B);
        }
    }
}

// Flipping a shell (every face's flag and the shell's outer flag) keeps its
// volume; a flipped face alone turns its share over.
TEST(FaceMeasure, FlippedShellsAndFaces)
{
    ks_shell *shells[3] = {kss_cyl(0.5, 1.0, kIdentity), sphere(0, 0, 0, 1.0), bulged_cube()};
    for (ks_shell *s : shells) {
        ASSERT_NE(s, nullptr);
        const double O[3] = {0.1, 0.2, 0.3};
        const ks::ShellMeasure before = ks::measure_shell_about(s, O, 1e-9);
        ks_face *f = s->face0;
        const ks::LoopMeasure share = ks::measure_loop(f, f->ob, O, 1e-9);
        ks_sh_flipnrm(s);
        EXPECT_EQ(s->outer, -1);
        const ks::ShellMeasure after = ks::measure_shell_about(s, O, 1e-9);
        ASSERT_TRUE(before.known && after.known);
        EXPECT_EQ(after.volume, before.volume);
        EXPECT_EQ(after.area, before.area);
        const ks::LoopMeasure flipped = ks::measure_loop(f, f->ob, O, 1e-9);
        ASSERT_TRUE(share.known && flipped.known);
        EXPECT_EQ(flipped.volume, -share.volume);
        EXPECT_EQ(flipped.area, share.area);
        free_shell(s);
    }
    // A sphere built inside out measures the same.
    ks_shell *in = sphere(0, 0, 0, -1.0), *out = sphere(0, 0, 0, 1.0);
    ASSERT_TRUE(in && out);
    const double O[3] = {0, 0, 0};
    const ks::ShellMeasure a = ks::measure_shell_about(in, O, 1e-9), b = ks::measure_shell_about(out, O, 1e-9);
    ASSERT_TRUE(a.known && b.known);
    EXPECT_NEAR(a.volume, b.volume, 1e-9);
    free_shell(in);
    free_shell(out);
}

// The top face of the drilled block: each loop's share is exact on the
// plane z = 1 ((1/3)(1 - Oz) times its signed area), the holes' shares are
// negative and the shares add up to the face.
TEST(FaceMeasure, LoopSharesOfAFaceWithHoles)
{
    ks_shell *s = drilled_block();
    ASSERT_NE(s, nullptr);
    const double O[3] = {0.2, -0.4, 0.35};
    int faces_with_holes = 0;
    each_face(s, [&](ks_face *f) {
        int loops = 0;
        each_loop(f, [&](ks_boundary *) { ++loops; });
        if (loops != 3)
            return;
        ++faces_with_holes;
        double P[3], Su[3], Sv[3];
        ks_eval_srf_1(*f->srf->node0->u, *f->srf->node0->v, f->srf, P, Su, Sv);
        const bool top = P[2] > 0.5;
        double sum = 0.0, area = 0.0;
        int holes = 0;
        each_loop(f, [&](ks_boundary *b) {
            const ks::LoopMeasure m = ks::measure_loop(f, b, O, 1e-12);
            ASSERT_TRUE(m.known);
            sum += m.volume;
            area += m.area;
            const double height = top ? 1.0 - O[2] : O[2];
            if (m.area < 0.0) {
                ++holes;
                EXPECT_NEAR(m.area, -M_PI * 0.09, 1e-6);
                EXPECT_NEAR(m.volume, -height * M_PI * 0.09 / 3.0, 1e-6);
            } else {
                EXPECT_NEAR(m.area, 9.0, 1e-12);
                EXPECT_NEAR(m.volume, height * 9.0 / 3.0, 1e-12);
            }
        });
        EXPECT_EQ(holes, 2);
        EXPECT_NEAR(area, 9.0 - 2 * M_PI * 0.09, 1e-6);
        EXPECT_NEAR(sum, (top ? 1.0 - O[2] : O[2]) * (9.0 - 2 * M_PI * 0.09) / 3.0, 1e-6);
    });
    EXPECT_EQ(faces_with_holes, 2);
    free_shell(s);
}

// The same loop measured twice, and its copy in a copied shell, give the
// same bits.
TEST(FaceMeasure, SameLoopSameBits)
{
    ks_shell *shells[4] = {drilled_block(), sphere(0.9, 0.3, 0.2, 0.8), bulged_cube(), kss_torus(1.5, 0.4, kIdentity)};
    for (ks_shell *s : shells) {
        ASSERT_NE(s, nullptr);
        ks_shell *c = ks_sh_copy(s);
        ASSERT_NE(c, nullptr);
        const double O[3] = {0.3, 0.1, -0.7};
        ks_face *f = s->face0, *g = c->face0;
        do {
            ks_boundary *b = f->ob, *d = g->ob;
            do {
                const ks::LoopMeasure m1 = ks::measure_loop(f, b, O, 1e-9);
                const ks::LoopMeasure m2 = ks::measure_loop(f, b, O, 1e-9);
                const ks::LoopMeasure m3 = ks::measure_loop(g, d, O, 1e-9);
                ASSERT_TRUE(m1.known);
                EXPECT_EQ(std::memcmp(&m1.volume, &m2.volume, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&m1.area, &m2.area, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&m1.error, &m2.error, sizeof(double)), 0);
                EXPECT_EQ(m1.volume, m3.volume);
                EXPECT_EQ(m1.area, m3.area);
                EXPECT_EQ(m1.error, m3.error);
                b = b->next;
                d = d->next;
            } while (b && b != f->ob);
            f = f->next;
            g = g->next;
        } while (f && f != s->face0);
        free_shell(c);
        free_shell(s);
    }
}

// Loops on spheres measured along their p-curves alone agree with the
// same loops measured by plane integrals: the octant faces of spheres of
// both senses, moved and scaled, the two-face sphere, and the cut faces of
// booleans of spheres (loops across the intersection curve).
TEST(FaceMeasure, SphereLoopsAlongTheirCurvesAgreeWithPlaneIntegrals)
{
    const double C[3] = {0.4, -0.2, 0.9};
    ks_shell *shells[5] = {sphere(0.9, 0.3, 0.2, 0.8), sphere(-3.0, 2.0, 1.0, -2.5), kss_sphere(C, 1.7), nullptr,
                           nullptr};
    for (int op = 0; op < 2; ++op) {
        // The operands are left without faces; their shells are ours.
        ks_shell *a = sphere(0, 0, 0, 1), *b = sphere(0.9, 0.3, 0.2, 0.8);
        int err = 0;
        shells[3 + op] = op == 0 ? ks_sh_union(a, b, 1e-6, &err) : ks_sh_diff(a, b, 1e-6, &err);
        free_shell(a);
        free_shell(b);
    }
    const double O[3] = {0.3, 0.1, -0.7};
    for (ks_shell *s : shells) {
        ASSERT_NE(s, nullptr);
        ks_face *f = s->face0;
        do {
            ks_boundary *b = f->ob;
            do {
                const ks::LoopMeasure along = ks::measure_loop(f, b, O, 1e-10);
                const bool was = ks::sphere_loops_along_curves(false);
                const ks::LoopMeasure plane = ks::measure_loop(f, b, O, 1e-10);
                ks::sphere_loops_along_curves(was);
                ASSERT_TRUE(along.known);
                ASSERT_TRUE(plane.known);
                EXPECT_NEAR(along.volume, plane.volume, along.error + plane.error + 1e-12);
                EXPECT_NEAR(along.area, plane.area, 1e-4 * std::fabs(plane.area) + 1e-12);
                b = b->next;
            } while (b && b != f->ob);
            f = f->next;
        } while (f && f != s->face0);
        free_shell(s);
    }
}

// A loop on a sphere whose one p-curve turns at its knots (degree 1, and a
// cubic with knots of full multiplicity), where a span cannot take its left
// end's integrands from the span before: loose and fine, the sphere road
// meets the plane integrals within their estimates.
TEST(FaceMeasure, SphereLoopsTurningAtTheirKnots)
{
    ks_shell *s = sphere(0.2, -0.1, 0.3, 1.1);
    ASSERT_NE(s, nullptr);
    ks_surface *srf = s->face0->srf;
    double dom[4];
    ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(srf), dom), 0);
    const double um = 0.5 * (dom[0] + dom[2]), vm = 0.5 * (dom[1] + dom[3]);
    const double hu = 0.2 * (dom[2] - dom[0]), hv = 0.2 * (dom[3] - dom[1]);
    // A pentagon about the middle of the domain, counter-clockwise.
    std::vector<std::vector<double>> corners;
    for (int k = 0; k <= 5; ++k) {
        const double a = 2.0 * M_PI * (k % 5) / 5.0 + 0.3;
        corners.push_back({um + hu * std::cos(a), vm + hv * std::sin(a)});
    }
    std::vector<std::vector<double>> cubic; // each side a cubic piece, the corners triple knots
    std::vector<double> knots;
    for (int k = 0; k < 5; ++k) {
        const std::vector<double> &p = corners[k], &q = corners[k + 1];
        // Bowed sideways, so the pieces are curves and not lines.
        const double bow[2] = {0.15 * (q[1] - p[1]), -0.15 * (q[0] - p[0])};
        if (k == 0)
            cubic.push_back(p);
        cubic.push_back({p[0] + (q[0] - p[0]) / 3 + bow[0], p[1] + (q[1] - p[1]) / 3 + bow[1]});
        cubic.push_back({p[0] + 2 * (q[0] - p[0]) / 3 + bow[0], p[1] + 2 * (q[1] - p[1]) / 3 + bow[1]});
        cubic.push_back(q);
        for (int j = 0; j < 3; ++j)
            knots.push_back(k);
    }
    for (int j = 0; j < 3; ++j)
        knots.push_back(5);
    // The cubic's full knot vector, 0 0 0 1 1 1 ... 5 5 5: n + 2m - 1 values
    // for its 16 control points.
    ks_spline *pieces[2] = {clamped_spline(1, {0, 1, 2, 3, 4, 5}, corners), make_spline(2, 3, knots, cubic)};
    const double O[3] = {-0.4, 0.5, 0.1};
    for (ks_spline *bs : pieces) {
        ASSERT_NE(bs, nullptr);
        SCOPED_TRACE("degree " + std::to_string(bs->m));
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, curve_of_spline(bs), 0.0, nullptr);
        ks_boundary *loop = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te);
        ASSERT_NE(loop, nullptr);
        ks_face *face = ks_bld_face(nullptr, nullptr, nullptr,
                                    reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(srf))), 0, 0,
                                    loop);
        ASSERT_NE(face, nullptr);
        const bool was = ks::sphere_loops_along_curves(false);
        const ks::LoopMeasure plane = ks::measure_loop(face, loop, O, 1e-11);
        ks::sphere_loops_along_curves(was);
        ASSERT_TRUE(plane.known);
        EXPECT_GT(plane.area, 0.0);
        for (double tol : {1e-2, 1e-6, 1e-11}) {
            const ks::LoopMeasure along = ks::measure_loop(face, loop, O, tol);
            ASSERT_TRUE(along.known) << "tol " << tol;
            EXPECT_NEAR(along.volume, plane.volume, along.error + plane.error + 1e-12) << "tol " << tol;
            EXPECT_NEAR(along.area, plane.area, 1e-4 * plane.area) << "tol " << tol;
        }
        ks_ob *o = reinterpret_cast<ks_ob *>(face);
        ks_delete(&o);
    }
    free_shell(s);
}

// Loose tolerances leave real errors: each stays within its estimate.
TEST(FaceMeasure, ErrorEstimatesBoundTheTrueError)
{
    struct Case {
        ks_shell *s;
        double volume;
    } cases[] = {
        {kss_cyl(0.7, 1.3, kIdentity), M_PI * 0.49 * 1.3},
        {kss_torus(1.5, 0.4, kIdentity), 2 * M_PI * M_PI * 1.5 * 0.16},
        {kss_cone(0.8, 0.3, 1.1, kIdentity), M_PI * 1.1 / 3 * (0.64 + 0.24 + 0.09)},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.s, nullptr);
        for (double tol : {1e-1, 1e-3, 1e-6, 1e-10}) {
            const double O[3] = {0.25, -0.5, 0.125};
            const ks::ShellMeasure m = ks::measure_shell_about(c.s, O, tol);
            ASSERT_TRUE(m.known);
            EXPECT_LE(std::fabs(m.volume - c.volume), m.error + 1e-14) << "tol " << tol;
            EXPECT_LE(m.error, 10 * tol * 4) << "tol " << tol;
        }
        free_shell(c.s);
    }
}

// Refused: a control point or an origin that is not finite, a trimming edge
// without a p-curve, a negative tolerance.  Nothing crashes, and the loop
// measures again once mended.
TEST(FaceMeasure, RefusesWhatCannotBeMeasured)
{
    ks_shell *s = kss_cyl(0.5, 1.0, kIdentity);
    ASSERT_NE(s, nullptr);
    ks_face *f = s->face0;
    const double O[3] = {0, 0, 0};
    ASSERT_TRUE(ks::measure_loop(f, f->ob, O, 1e-9).known);
    const double bad[3] = {0, NAN, 0};
    EXPECT_FALSE(ks::measure_loop(f, f->ob, bad, 1e-9).known);
    EXPECT_FALSE(ks::measure_shell_about(s, bad, 1e-9).known);
    const double far[3] = {INFINITY, 0, 0};
    EXPECT_FALSE(ks::measure_loop(f, f->ob, far, 1e-9).known);
    EXPECT_FALSE(ks::measure_loop(f, f->ob, O, -1.0).known);
    EXPECT_FALSE(ks::measure_loop(f, f->ob, O, NAN).known);
    EXPECT_FALSE(ks::measure_loop(nullptr, f->ob, O, 1e-9).known);
    EXPECT_FALSE(ks::measure_loop(f, nullptr, O, 1e-9).known);
    EXPECT_FALSE(ks::measure_shell_about(nullptr, O, 1e-9).known);

    // A NaN control point of the surface.
    double *Pw = f->srf->node0->unext->Pw;
    const double keep = Pw[1];
    Pw[1] = NAN;
    EXPECT_FALSE(ks::measure_loop(f, f->ob, O, 1e-9).known);
    EXPECT_FALSE(ks::measure_shell_about(s, O, 1e-9).known);
    Pw[1] = keep;

    // A NaN control point of a p-curve.
    ks_tedge *te = f->ob->te0;
    double *Qw = te->pedge->bs0->node0->Pw;
    const double kq = Qw[0];
    Qw[0] = NAN;
    EXPECT_FALSE(ks::measure_loop(f, f->ob, O, 1e-9).known);
    Qw[0] = kq;

    // A trimming edge without p-curve.
    ks_curve *pc = te->pedge;
    te->pedge = nullptr;
    EXPECT_FALSE(ks::measure_loop(f, f->ob, O, 1e-9).known);
    te->pedge = pc;

    EXPECT_TRUE(ks::measure_loop(f, f->ob, O, 1e-9).known);
    EXPECT_TRUE(ks::measure_shell_about(s, O, 1e-9).known);
    free_shell(s);
}

} // namespace
