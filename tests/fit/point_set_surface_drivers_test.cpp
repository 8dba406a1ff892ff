// The drivers of the face-from-boundary engine: surfaces fitted to point
// sets with or without (u, v), the face fitted to boundaries and shape
// sets, their limits, their answers when the fit cannot converge or the
// host stops them, and what they free when memory is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "abort_hook.h"
#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_set_surfaces_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"
#include "topology_fixtures.h"

namespace {

// Both array drivers keep a cell limit across calls (set by every call with
// limits, and other fitters call them with theirs): every test starts from
// the first one, 1200, whatever ran before it.
struct PointSetSurfaceDrivers : BalancedMemoryTest {
    void SetUp() override;
};

// Frees a ring of faces.
void free_ring(ks_face *f)
{
    while (f) {
        ks_face *next = f->next == f ? nullptr : f->next;
        ks_db_face(&f);
        f = next;
    }
}

// z = h sin(pi x) sin(pi y) at the cell centres of an n x n grid over the
// unit square.
struct Bulge {
    int n;
    double h;
    std::vector<double> block;
    std::vector<double *> P;
    std::vector<double> uvblock;
    std::vector<double *> uv;
    Bulge(int n_, double h_ = 0.1) : n(n_), h(h_)
    {
        block.resize(3 * static_cast<size_t>(n) * n);
        uvblock.resize(2 * static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(j * n + i);
                double *p = &block[3 * k];
                p[0] = (i + 0.5) / n;
                p[1] = (j + 0.5) / n;
                p[2] = z(p[0], p[1]);
                uvblock[2 * k] = p[0];
                uvblock[2 * k + 1] = p[1];
            }
        for (size_t k = 0; k < block.size() / 3; ++k) {
            P.push_back(&block[3 * k]);
            uv.push_back(&uvblock[2 * k]);
        }
    }
    int count() const { return static_cast<int>(P.size()); }
    double z(double x, double y) const { return h * std::sin(M_PI * x) * std::sin(M_PI * y); }
};

// Distance from P to the surface (global closest point).
double distance(ks_surface *srf, const double *P)
{
    double uv[2] = {0, 0};
    int err = 0;
    ks_cls_pt_srf(srf, P, uv, &err);
    double F[3];
    ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), F);
    return std::sqrt((F[0] - P[0]) * (F[0] - P[0]) + (F[1] - P[1]) * (F[1] - P[1]) +
                     (F[2] - P[2]) * (F[2] - P[2]));
}

// A flat bicubic over [0, 1]^2 with nu x nv uniform spans.
ks_surface *flat(int nu, int nv)
{
    auto knots = [](int n) {
        std::vector<double> k = {0, 0, 0};
        for (int i = 1; i < n; ++i)
            k.push_back(double(i) / n);
        k.insert(k.end(), {1, 1, 1});
        return k;
    };
    const std::vector<double> uk = knots(nu), vk = knots(nv);
    auto gr = [](const std::vector<double> &k, int i) {
        return (k[static_cast<size_t>(i)] + k[static_cast<size_t>(i + 1)] +
                k[static_cast<size_t>(i + 2)]) /
               3.0;
    };
    std::vector<double> pts;
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i)
            pts.insert(pts.end(), {gr(uk, i), gr(vk, j), 0.0});
    return srftest::make_surface(3, 3, 3, uk, vk, pts);
}

// One set's arrays for the array drivers.
struct OneSet {
    int counts[1];
    double **P[1];
    double **uv[1];
    double tol[1];
    double frac[1] = {1.0};
    OneSet(Bulge &b, double t, bool with_uv)
    {
        counts[0] = b.count();
        P[0] = b.P.data();
        uv[0] = b.uv.data();
        tol[0] = t;
        if (!with_uv)
            uv[0] = nullptr;
    }
};

void PointSetSurfaceDrivers::SetUp()
{
    // No iteration: the start comes back unfitted, only the limit is set.
    Bulge b(6);
    OneSet s(b, 1e-3, true);
    ks_surface *start = flat(2, 2);
    int limits[5] = {0, 40, 30, 0, 0};
    int layers[4] = {0, 0, 0, 0};
    double dev[2];
    int conv = 0;
    for (int retro = 0; retro < 2; ++retro) {
        ks_surface *srf = nullptr;
        const int r = retro ? ks_srf_from_psets_and_uv_retro(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac,
                                                             0.0, nullptr, start, layers, limits, dev, &conv, &srf)
                            : ks_srf_from_psets_and_uv(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac, 0.0,
                                                       nullptr, start, nullptr, limits, dev, &conv, &srf);
        ASSERT_EQ(r, 0) << (retro ? "retro" : "plain") << " driver limit reset";
        ks_ob *o = srf;
        ks_delete(&o);
    }
    ks_ob *o = start;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, CubicSurfaceThroughABulge)
{
    Bulge b(20);
    ks_surface *srf = nullptr;
    ASSERT_EQ(ks_srf_cub_from_pt_set(b.count(), b.P.data(), 1e-3, 1.0, 0.0, nullptr, &srf), 0);
    ASSERT_NE(srf, nullptr);
    double worst = 0.0;
    for (double *p : b.P)
        worst = std::fmax(worst, distance(srf, p));
    EXPECT_LE(worst, 1e-3);
    // Between the data the surface keeps the bulge's shape.
    for (double x : {0.21, 0.5, 0.73})
        for (double y : {0.33, 0.5}) {
            const double q[3] = {x, y, b.z(x, y)};
            EXPECT_LE(distance(srf, q), 3e-3) << x << " " << y;
        }
    ks_ob *o = srf;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, CubicSurfaceTolerancesAndFractionDefaults)
{
    // Tolerance 0 means 1000 KS_tol_dist, fraction 1.5 means 1: the fit
    // must meet 1e-3 at every point.
    Bulge b(12);
    ks_surface *srf = nullptr;
    ASSERT_EQ(ks_srf_cub_from_pt_set(b.count(), b.P.data(), 0.0, 1.5, 0.0, nullptr, &srf), 0);
    double worst = 0.0;
    for (double *p : b.P)
        worst = std::fmax(worst, distance(srf, p));
    EXPECT_LE(worst, 1e-3 + 1e-9);
    ks_ob *o = srf;
    ks_delete(&o);
    // A NaN point is refused; nothing is written.
    b.P[5][2] = std::nan("");
    ks_surface *const mark = flat(1, 1);
    srf = mark;
    EXPECT_EQ(ks_srf_cub_from_pt_set(b.count(), b.P.data(), 1e-3, 1.0, 0.0, nullptr, &srf), 1);
    EXPECT_EQ(srf, mark);
    o = mark;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, PointsAndParameterSurface)
{
    Bulge b(10);
    // A degree-1 parameter surface in v is refused.
    SurfacePtr bilinear = srftest::unit_grid(1, 1);
    ks_surface *srf = nullptr;
    EXPECT_EQ(ks_srf_from_pts_and_psrf(b.count(), b.P.data(), 1e-3, 1.0, 0.0, bilinear.get(),
                                       nullptr, &srf),
              1);
    EXPECT_EQ(srf, nullptr);
    // A bicubic one is the start: its held u-min column stays.
    ks_surface *ps = flat(2, 2);
    int layers[4] = {0, 0, 0, 1};
    ASSERT_EQ(ks_srf_from_pts_and_psrf(b.count(), b.P.data(), 1e-3, 1.0, 0.0, ps, layers, &srf), 0);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(srftest::control_point(srf, 0, j)[2], 0.0) << j;
    double worst = 0.0;
    for (double *p : b.P)
        worst = std::fmax(worst, distance(srf, p));
    EXPECT_LE(worst, 1e-3);
    ks_ob *o = srf;
    ks_delete(&o);
    // Without psrf: the plain one-set fit.
    ASSERT_EQ(ks_srf_from_pts_and_psrf(b.count(), b.P.data(), 1e-3, 1.0, 0.0, nullptr, layers, &srf),
              0);
    o = srf;
    ks_delete(&o);
    o = ps;
    ks_delete(&o);
}

// The square's four sides as lines (z = 0, where the bulge vanishes).
struct Square {
    ks_curve *c[4];
    ks_ob *obs[4];
    ks_ob **loops[1] = {obs};
    int counts[1] = {4};
    Square()
    {
        c[0] = topotest::line({0, 0, 0}, {1, 0, 0});
        c[1] = topotest::line({1, 0, 0}, {1, 1, 0});
        c[2] = topotest::line({1, 1, 0}, {0, 1, 0});
        c[3] = topotest::line({0, 1, 0}, {0, 0, 0});
        for (int i = 0; i < 4; ++i)
            obs[i] = c[i];
    }
    ~Square()
    {
        for (ks_curve *&k : c)
            ks_db_crv(&k);
    }
};

TEST_F(PointSetSurfaceDrivers, FaceFromFourBoundaryCurvesAndAShapeSet)
{
    Square sq;
    Bulge b(12);
    int counts[1] = {b.count()};
    double **P[1] = {b.P.data()};
    // As a guide boundary the square shapes the surface and cuts nothing.
    int nfaces = -1;
    ks_face *face = nullptr;
    int guide[1] = {0};
    ASSERT_EQ(ks_face_from_bndry_shape(1, sq.counts, sq.loops, guide, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, P, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces, &face),
              0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(nfaces, 1);
    EXPECT_EQ(face->next, face);
    // The boundary lies on the surface within its tolerance (1000
    // KS_tol_dist) at dense samples.
    double worst = 0.0;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k <= 50; ++k) {
            const double t = k / 50.0;
            double p[3];
            const double a[4][2] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
            p[0] = a[s][0], p[1] = a[s][1], p[2] = 0.0;
            worst = std::fmax(worst, distance(face->srf, p));
        }
    EXPECT_LE(worst, 1e-3);
    for (double *p : b.P)
        EXPECT_LE(distance(face->srf, p), 1e-3);
    free_ring(face);

    // As a trimming boundary (the default) the fitted surface, which
    // reaches beyond the data, is cut along the four sides: the square and
    // the frame around it; nfaces counts every piece of the ring.
    nfaces = -1;
    ASSERT_EQ(ks_face_from_bndry_shape(1, sq.counts, sq.loops, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, P, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces, &face),
              0);
    int ring = 0;
    for (ks_face *f = face; f; f = f->next == face ? nullptr : f->next)
        ++ring;
    EXPECT_EQ(nfaces, 2);
    EXPECT_EQ(ring, nfaces);
    free_ring(face);
}

// A boundary alone, without shape sets or fairing: the data do not reach
// the surface's interior, which must keep the parameter surface's shape
// rather than fold (the fit is otherwise singular there).  For the unit
// square in z = 0 and for a non-planar four-sided loop of lines (the
// saddle's frame): the loop lies on the surface, the surface is one sheet
// over the square inside the loop (its normals' z never changes sign
// there) and stays within the loop's height range, and the cut gives the
// loop's face and the frame around it.
TEST_F(PointSetSurfaceDrivers, FaceFromABoundaryAloneDoesNotFold)
{
    const std::vector<std::vector<double>> corners[2] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}};
    for (int shape = 0; shape < 2; ++shape) {
        const auto &c = corners[shape];
        ks_curve *sides[4];
        ks_ob *obs[4];
        for (int k = 0; k < 4; ++k) {
            sides[k] = topotest::line(c[k], c[(k + 1) % 4]);
            obs[k] = sides[k];
        }
        ks_ob **loops[1] = {obs};
        int counts[1] = {4};
        int nfaces = -1;
        ks_face *face = nullptr;
        ASSERT_EQ(ks_face_from_bndry_shape(1, counts, loops, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces,
                                           &face),
                  0)
            << shape;
        ASSERT_NE(face, nullptr);
        int ring = 0;
        for (ks_face *f = face; f; f = f->next == face ? nullptr : f->next)
            ++ring;
        EXPECT_EQ(nfaces, 2) << shape;
        EXPECT_EQ(ring, nfaces) << shape;
        ks_surface *srf = face->srf;
        // The sides on the surface within 1e-3, densely.
        double worst = 0.0;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i <= 40; ++i) {
                double P[3];
                const double t = i / 40.0;
                for (int e = 0; e < 3; ++e)
                    P[e] = (1 - t) * c[k][e] + t * c[(k + 1) % 4][e];
                worst = std::fmax(worst, distance(srf, P));
            }
        EXPECT_LE(worst, 1e-3) << shape;
        // One sheet over the loop: where the surface lies above the square
        // [0, 1]^2 its normal's z keeps one sign.  (Beyond the loop the
        // margin of the domain only follows the parameter surface.)
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        double nz_min = 1e300, nz_max = -1e300, z_min = 1e300, z_max = -1e300;
        for (int i = 0; i <= 30; ++i)
            for (int j = 0; j <= 30; ++j) {
                double P[3], N[3];
                ASSERT_GE(ks_eval2_0normal(u0 + (u1 - u0) * i / 30, v0 + (v1 - v0) * j / 30,
                                           reinterpret_cast<ks_ob *>(srf), 1, P, N),
                          0);
                if (P[0] >= 0 && P[0] <= 1 && P[1] >= 0 && P[1] <= 1) {
                    nz_min = std::fmin(nz_min, N[2]);
                    nz_max = std::fmax(nz_max, N[2]);
                    z_min = std::fmin(z_min, P[2]);
                    z_max = std::fmax(z_max, P[2]);
                }
            }
        EXPECT_TRUE(nz_min > 0.1 || nz_max < -0.1) << shape << " " << nz_min << " " << nz_max;
        EXPECT_GE(z_min, -0.05) << shape;
        EXPECT_LE(z_max, shape == 0 ? 1e-9 : 1.05) << shape;
        if (shape == 0) {
            EXPECT_GE(z_min, -1e-9);
        }
        free_ring(face);
        for (ks_curve *&k : sides)
            ks_db_crv(&k);
    }
}

// The unit circle in z = 0 as four cubic quarter arcs (within 3e-4 of the
// circle): the same, the surface flat and of one orientation over its
// whole domain.
TEST_F(PointSetSurfaceDrivers, FaceFromACircleAloneIsFlat)
{
    const double k = 0.5522847498;
    ks_curve *arcs[4];
    ks_ob *obs[4];
    for (int q = 0; q < 4; ++q) {
        const double a = q * M_PI / 2, b = a + M_PI / 2;
        arcs[q] = topotest::curve(3, 0, 1,
                                  {{std::cos(a), std::sin(a), 0},
                                   {std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a), 0},
                                   {std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b), 0},
                                   {std::cos(b), std::sin(b), 0}});
        obs[q] = arcs[q];
    }
    ks_ob **loops[1] = {obs};
    int counts[1] = {4};
    int nfaces = -1;
    ks_face *face = nullptr;
    ASSERT_EQ(ks_face_from_bndry_shape(1, counts, loops, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0,
                                       nullptr, nullptr, nullptr, &nfaces, &face),
              0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(nfaces, 2);
    ks_surface *srf = face->srf;
    double worst = 0.0;
    for (int i = 0; i < 64; ++i) {
        const double P[3] = {std::cos(i * M_PI / 32), std::sin(i * M_PI / 32), 0.0};
        worst = std::fmax(worst, distance(srf, P));
    }
    EXPECT_LE(worst, 1e-3);
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    double nz_min = 2.0, nz_max = -2.0, z_max = 0.0;
    for (int i = 0; i <= 30; ++i)
        for (int j = 0; j <= 30; ++j) {
            double P[3], N[3];
            ASSERT_GE(ks_eval2_0normal(u0 + (u1 - u0) * i / 30, v0 + (v1 - v0) * j / 30,
                                       reinterpret_cast<ks_ob *>(srf), 1, P, N),
                      0);
            nz_min = std::fmin(nz_min, N[2]);
            nz_max = std::fmax(nz_max, N[2]);
            z_max = std::fmax(z_max, std::fabs(P[2]));
        }
    // One orientation everywhere: no fold within the plane.
    EXPECT_TRUE(nz_min > 1.0 - 1e-9 || nz_max < -1.0 + 1e-9) << nz_min << " " << nz_max;
    EXPECT_LE(z_max, 1e-9);
    free_ring(face);
    for (ks_curve *&c : arcs)
        ks_db_crv(&c);
}

TEST_F(PointSetSurfaceDrivers, FaceDriverArgumentCodes)
{
    Bulge b(4);
    int counts[1] = {b.count()};
    double **P[1] = {b.P.data()};
    ks_face *const fmark = reinterpret_cast<ks_face *>(static_cast<uintptr_t>(0x30));
    ks_face *face = fmark;
    int nfaces = 7;
    // A set count without counts.
    EXPECT_EQ(ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, nullptr, P, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0.0, nullptr, nullptr, nullptr, &nfaces, &face),
              1);
    // A member that is neither a curve nor a trimming edge.
    SurfacePtr notacurve = srftest::unit_grid(1, 1);
    ks_ob *members[1] = {reinterpret_cast<ks_ob *>(notacurve.get())};
    ks_ob **bad[1] = {members};
    int one[1] = {1};
    EXPECT_EQ(ks_face_from_bndry_shape(1, one, bad, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                                       counts, P, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0,
                                       nullptr, nullptr, nullptr, &nfaces, &face),
              1);
    // Two curves that do not touch.
    ks_curve *l0 = topotest::line({0, 0, 0}, {1, 0, 0});
    ks_curve *l1 = topotest::line({1, 0.5, 0}, {1, 1, 0});
    ks_ob *apart[2] = {l0, l1};
    ks_ob **loose[1] = {apart};
    int two[1] = {2};
    EXPECT_EQ(ks_face_from_bndry_shape(1, two, loose, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                                       counts, P, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0,
                                       nullptr, nullptr, nullptr, &nfaces, &face),
              2);
    ks_db_crv(&l0);
    ks_db_crv(&l1);
    EXPECT_EQ(face, fmark);
    EXPECT_EQ(nfaces, 7);
}

// Data no surface meets within 1e-3: two points at the same (x, y), 1 apart
// in z, among a flat grid.
struct Conflict {
    std::vector<double> block;
    std::vector<double *> P;
    Conflict()
    {
        const int n = 4;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                block.insert(block.end(), {(i + 0.5) / n, (j + 0.5) / n, 0.0});
        block.insert(block.end(), {0.42, 0.42, 1.0});
        block.insert(block.end(), {0.42, 0.42, -1.0});
        for (size_t k = 0; k < block.size(); k += 3)
            P.push_back(&block[k]);
    }
    int count() const { return static_cast<int>(P.size()); }
};

TEST_F(PointSetSurfaceDrivers, DataThatCannotConverge)
{
    Conflict c;
    int counts[1] = {c.count()};
    double **P[1] = {c.P.data()};
    // A bilinear start is never refined: 20 quick iterations, then 3.
    SurfacePtr bilinear = srftest::unit_grid(1, 1);
    int nfaces = 7;
    ks_face *face = nullptr;
    EXPECT_EQ(ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, counts, P, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1.0, nullptr, bilinear.get(), nullptr, &nfaces,
                                       &face),
              3);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(nfaces, 7);
    // The bicubic the one-set driver fits is refined for 20 iterations.
    ks_surface *srf = nullptr;
    EXPECT_EQ(ks_srf_cub_from_pt_set(c.count(), c.P.data(), 1e-3, 1.0, 1.0, nullptr, &srf), 1);
    EXPECT_EQ(srf, nullptr);
    // The surface driver hands back its last surface, not converged.
    double dev[2] = {0, 0};
    int conv = 7;
    int limits[5] = {6, 1200, 1200, 0, 0};
    EXPECT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, nullptr, nullptr, limits, dev, &conv, &srf),
              0);
    EXPECT_EQ(conv, 0);
    EXPECT_GT(dev[0], 0.1);
    ASSERT_NE(srf, nullptr);
    ks_ob *o = srf;
    ks_delete(&o);
    // Back to the first defaults (20 iterations, 1200 cells) for later tests.
    int restore[5] = {0, 40, 30, 0, 0};
    EXPECT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, nullptr, nullptr, restore, dev, &conv, &srf),
              0);
    o = srf;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, ArrayDriverLimitsPersist)
{
    Conflict c;
    int counts[1] = {c.count()};
    double **P[1] = {c.P.data()};
    double dev[2];
    int conv = 0;
    ks_surface *srf = nullptr;
    int limits[5] = {5, 10, 10, 0, 0};
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, nullptr, nullptr, limits, dev, &conv, &srf),
              0);
    EXPECT_LE(srf->nu, 10);
    EXPECT_LE(srf->nv, 10);
    ks_ob *o = srf;
    ks_delete(&o);
    // Without a record the cell limit is now 100: a start of 10 x 10 spans
    // is fitted once and not refined; one of 11 x 10 is not fitted at all.
    ks_surface *start = flat(10, 10);
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, start, nullptr, nullptr, dev, &conv, &srf),
              0);
    EXPECT_EQ(conv, 0);
    EXPECT_GT(dev[0], 0.1); // one test ran
    EXPECT_EQ(srf->nu, 10);
    EXPECT_EQ(srf->nv, 10);
    o = srf;
    ks_delete(&o);
    ks_surface *start11 = flat(11, 10);
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, start11, nullptr, nullptr, dev, &conv, &srf),
              0);
    EXPECT_EQ(dev[0], -1.0);
    EXPECT_EQ(srftest::points(srf), srftest::points(start11));
    o = srf;
    ks_delete(&o);
    // The retro driver keeps its own limit (1200): it refines the 10 x 10
    // start.
    int layers[4] = {0, 0, 0, 0};
    ASSERT_EQ(ks_srf_from_psets_and_uv_retro(1, counts, P, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, 1.0, nullptr, start, layers, nullptr, dev,
                                             &conv, &srf),
              0);
    EXPECT_GT(static_cast<long>(srf->nu) * srf->nv, 100);
    o = srf;
    ks_delete(&o);
    // Back to 1200.
    int restore[5] = {0, 40, 30, 0, 0};
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, counts, P, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       1.0, nullptr, start, nullptr, restore, dev, &conv, &srf),
              0);
    o = srf;
    ks_delete(&o);
    o = start;
    ks_delete(&o);
    o = start11;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, NoIterationGivesTheStartUnfitted)
{
    Bulge b(6);
    OneSet s(b, 1e-3, true);
    ks_surface *start = flat(2, 2);
    int limits[5] = {0, 40, 30, 0, 0}; // also keeps the cell limit at 1200
    double dev[2] = {5, 5};
    int conv = 7;
    ks_surface *srf = nullptr;
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac, 0.0,
                                       nullptr, start, nullptr, limits, dev, &conv, &srf),
              0);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(dev[0], -1.0);
    EXPECT_EQ(dev[1], -1.0);
    ASSERT_NE(srf, nullptr);
    EXPECT_NE(srf, start);
    EXPECT_EQ(srftest::points(srf), srftest::points(start));
    ks_ob *o = srf;
    ks_delete(&o);
    // The chain driver alike.
    double **uv = ks_al_pdps(b.count(), 2);
    for (int k = 0; k < b.count(); ++k)
        uv[k][0] = b.uv[k][0], uv[k][1] = b.uv[k][1];
    ks_pnt_set *set = ks_bld_pnt_set(b.count(), b.P.data(), nullptr, uv, 1.0, 1e-3, 0.001745, 1.0);
    double d = 5;
    ASSERT_EQ(ks_srf_from_psets_uv(1, set, 0.0, nullptr, start, nullptr, limits, &d, &conv, &srf), 0);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(srftest::points(srf), srftest::points(start));
    o = srf;
    ks_delete(&o);
    o = start;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, ArrayDriverFitsWithGivenParameters)
{
    Bulge b(12);
    OneSet s(b, 1e-4, true);
    ks_surface *start = flat(1, 1);
    double dev[2];
    int conv = 0;
    ks_surface *srf = nullptr;
    ASSERT_EQ(ks_srf_from_psets_and_uv(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac, 0.0,
                                       nullptr, start, nullptr, nullptr, dev, &conv, &srf),
              0);
    EXPECT_EQ(conv, 1);
    EXPECT_LE(dev[0], 1e-4);
    // The given (u, v) stay: every point lies at its own parameters.
    for (int k = 0; k < b.count(); ++k) {
        const std::vector<double> p = srftest::eval(srf, b.uv[k][0], b.uv[k][1]);
        EXPECT_LE(srftest::dist(p, {b.P[k][0], b.P[k][1], b.P[k][2]}), 1e-4 + 1e-9) << k;
    }
    ks_ob *o = srf;
    ks_delete(&o);
    o = start;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, ChainDriverFitsAndRefusesALargeStart)
{
    Bulge b(10);
    auto chain = [&]() {
        return ks_bld_pnt_set(b.count(), b.P.data(), nullptr, nullptr, 1.0, 1e-3, 0.001745, 1.0);
    };
    double d = 5;
    int conv = 7;
    ks_surface *srf = nullptr;
    ASSERT_EQ(ks_srf_from_psets_uv(1, chain(), 0.0, nullptr, nullptr, nullptr, nullptr, &d, &conv,
                                   &srf),
              0);
    EXPECT_EQ(conv, 1);
    EXPECT_LE(d, 1e-3);
    for (double *p : b.P)
        EXPECT_LE(distance(srf, p), 1e-3);
    ks_ob *o = srf;
    ks_delete(&o);
    // A start of 60 x 50 spans has reached the 3000 cells: -9, and the
    // chain is freed all the same (the fixture's balance).
    ks_surface *big = flat(60, 50);
    EXPECT_EQ(ks_srf_from_psets_uv(1, chain(), 0.0, nullptr, big, nullptr, nullptr, &d, &conv, &srf),
              -9);
    EXPECT_EQ(srf, nullptr);
    EXPECT_EQ(d, -1.0);
    o = big;
    ks_delete(&o);
    // One iteration: fitted once, not tested.
    int once[5] = {1, 3000, 3000, 0, 0};
    ASSERT_EQ(ks_srf_from_psets_uv(1, chain(), 0.0, nullptr, nullptr, nullptr, once, &d, &conv, &srf),
              0);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(d, -1.0);
    o = srf;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, HardCapacityCountsExactSets)
{
    Bulge b(3);
    ks_pnt_set *a = ks_bld_pnt_set(9, b.P.data(), nullptr, nullptr, 1.0, 0.0, 1e-3, 1.0);
    ks_pnt_set *c = ks_bld_pnt_set(4, b.P.data(), nullptr, nullptr, 1.0, 1e-3, 0.0, 1.0);
    ks_pnt_set *e = ks_bld_pnt_set(5, b.P.data(), nullptr, nullptr, 1.0, 0.0, 0.0, 1.0);
    ks_add_pnt_set(c, &a);
    ks_add_pnt_set(e, &a);
    int cap = 0;
    EXPECT_EQ(ks_ffb_hard_capacity(3, a, &cap), 0);
    EXPECT_EQ(cap, 1 + 9 + 4 + 5 + 5);
    EXPECT_EQ(ks_ffb_hard_capacity(1, a, &cap), 0);
    EXPECT_EQ(cap, 10);
    EXPECT_EQ(ks_ffb_hard_capacity(0, a, &cap), 0);
    EXPECT_EQ(cap, 1);
    ks_ffb_pnt_sets_free(&a);
}

TEST_F(PointSetSurfaceDrivers, AbortStopsTheDriversWithoutResult)
{
    // Given (u, v), start and parameter surfaces: no least-squares system
    // runs before the first iteration, where the drivers ask the host.
    Bulge b(6);
    OneSet s(b, 1e-3, true);
    ks_surface *start = flat(1, 1);
    AbortHook stop(1);
    double dev[2] = {5, 5};
    int conv = 7;
    ks_surface *srf = start;
    EXPECT_EQ(ks_srf_from_psets_and_uv(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac,
                                       0.0, nullptr, start, nullptr, nullptr, dev, &conv, &srf),
              0);
    EXPECT_EQ(srf, nullptr);
    EXPECT_EQ(conv, 0);
    EXPECT_EQ(dev[0], -1.0);
    EXPECT_GT(g_abort_calls, 0);
    int layers[4] = {0, 0, 0, 0};
    srf = start;
    EXPECT_EQ(ks_srf_from_psets_and_uv_retro(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr,
                                             s.frac, 0.0, start, start, layers, nullptr, dev,
                                             &conv, &srf),
              0);
    EXPECT_EQ(srf, nullptr);
    // The face driver: 0 without outputs; its one-set callers: 2.
    int nfaces = 7;
    ks_face *face = nullptr;
    EXPECT_EQ(ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, s.counts, s.P, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 0.0, start, nullptr, nullptr, &nfaces,
                                       &face),
              0);
    EXPECT_EQ(nfaces, 7);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(ks_srf_cub_from_pt_set(s.counts[0], b.P.data(), 1e-3, 1.0, 0.0, start, &srf), 2);
    EXPECT_EQ(srf, nullptr);
    ks_ob *o = start;
    ks_delete(&o);
}

// Refuses each allocation of run() in turn: every refused run answers
// failure with nothing left allocated; the run that meets no refusal
// succeeds.
template <class Run> void sweep(KsCountingMemory &mem, Run run, const char *what, long step = 1)
{
    for (long k = 0;; k += step) {
        const size_t live = mem.live();
        mem.fail_once(k);
        const int rc = run();
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0) << what;
            break;
        }
        EXPECT_NE(rc, 0) << what << " allocation " << k;
        EXPECT_EQ(mem.live(), live) << what << " allocation " << k;
    }
}

TEST_F(PointSetSurfaceDrivers, RefusedAllocationsFailWhole)
{
    Bulge b(4, 0.05);
    sweep(
        mem,
        [&]() {
            ks_surface *srf = nullptr;
            const int rc =
                ks_srf_cub_from_pt_set(b.count(), b.P.data(), 1e-2, 1.0, 0.0, nullptr, &srf);
            if (rc == 0) {
                ks_ob *o = srf;
                ks_delete(&o);
            } else {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(srf, nullptr);
            }
            return rc;
        },
        "cubic surface");
    OneSet s(b, 1e-2, true);
    ks_surface *start = flat(1, 1);
    sweep(
        mem,
        [&]() {
            ks_surface *srf = nullptr;
            double dev[2];
            int conv = 0;
            const int rc =
                ks_srf_from_psets_and_uv(1, s.counts, s.P, nullptr, s.uv, s.tol, nullptr, s.frac,
                                         0.0, nullptr, start, nullptr, nullptr, dev, &conv, &srf);
            if (rc == 0) {
                ks_ob *o = srf;
                ks_delete(&o);
            } else {
                EXPECT_EQ(srf, nullptr);
                EXPECT_EQ(conv, 0);
            }
            return rc;
        },
        "array driver");
    sweep(
        mem,
        [&]() {
            ks_pnt_set *set =
                ks_bld_pnt_set(b.count(), b.P.data(), nullptr, nullptr, 1.0, 1e-2, 0.001745, 1.0);
            if (!set)
                return 1;
            ks_surface *srf = nullptr;
            double d;
            int conv = 0;
            const int rc = ks_srf_from_psets_uv(1, set, 0.0, nullptr, start, nullptr, nullptr, &d,
                                                &conv, &srf);
            if (rc == 0) {
                ks_ob *o = srf;
                ks_delete(&o);
            } else {
                EXPECT_EQ(srf, nullptr);
            }
            return rc;
        },
        "chain driver");
    ks_ob *o = start;
    ks_delete(&o);
}

TEST_F(PointSetSurfaceDrivers, RefusedAllocationsFailTheFaceDriverWhole)
{
    Square sq;
    Bulge b(3, 0.0);
    int counts[1] = {b.count()};
    double **P[1] = {b.P.data()};
    double btol[1] = {1e-2};
    double dens[1] = {4.0};
    // Boxes the cuts cache on the caller's curves: made here, outside the
    // count.
    for (ks_ob *c : sq.obs)
        ks_box(c);
    sweep(
        mem,
        [&]() {
            int nfaces = 0;
            ks_face *face = nullptr;
            const int rc = ks_face_from_bndry_shape(1, sq.counts, sq.loops, nullptr, nullptr, dens,
                                                    btol, nullptr, 1, counts, P, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, 0.0, nullptr,
                                                    nullptr, nullptr, &nfaces, &face);
            if (rc == 0) {
                free_ring(face);
            } else {
                EXPECT_EQ(face, nullptr);
            }
            return rc;
        },
        "face driver", 3);
}

} // namespace
