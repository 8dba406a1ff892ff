// The face-from-boundary engine's last preparation steps: the parameter and
// start surfaces, the fixed (u, v) of every point, the hard tables, and
// refused allocations in every stage from the context's creation on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "eval/surface_normals.h"
#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/parameter_surface.h"
#include "fit/boundary_engine/parameter_surface_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

struct EngineParameters : BalancedMemoryTest {};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Ctx {
    ks_ffb *f = ks_ffb_create();
    ~Ctx() { ks_ffb_cleanup(&f); }
    ks_ffb *operator->() const { return f; }
};

// Points of one set with owned storage.
struct Points {
    std::vector<std::vector<double>> xyz, nrm;
    std::vector<double *> P, N;
    void add(double x, double y, double z)
    {
        xyz.push_back({x, y, z});
    }
    double **ptrs()
    {
        P.clear();
        for (auto &p : xyz)
            P.push_back(p.data());
        return P.data();
    }
    double **nptrs()
    {
        N.clear();
        for (auto &n : nrm)
            N.push_back(n.empty() ? nullptr : n.data());
        return N.data();
    }
    int n() const { return static_cast<int>(xyz.size()); }
};

// A grid of nx by ny points of z = f(x, y) over [0, a] x [0, b].
template <class F> Points grid(int nx, int ny, double a, double b, F f)
{
    Points p;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const double x = a * i / (nx - 1), y = b * j / (ny - 1);
            p.add(x, y, f(x, y));
        }
    return p;
}

// Attaches one shape set of the points (with uv when given) to the context.
int attach(ks_ffb *f, Points &p, double tol = 0.01, double atol = 0.01, double ***uv = nullptr,
           bool normals = false)
{
    int counts[1] = {p.n()};
    double **P[1] = {p.ptrs()};
    double **N[1] = {normals ? p.nptrs() : nullptr};
    double t[1] = {tol}, a[1] = {atol};
    return ks_ffb_shape_sets_init(f, 1, counts, P, normals ? N : nullptr, uv, nullptr, t, a, nullptr);
}

std::vector<double> domain(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(s), P.data());
    return P;
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Largest distance of the points from s, each at its closest point.
double largest_distance(ks_surface *s, Points &p)
{
    double worst = 0.0;
    for (int i = 0; i < p.n(); ++i) {
        double uv[2] = {0, 0}, F[3] = {kNaN, kNaN, kNaN};
        ks_ffb_pt_uv(s, nullptr, p.xyz[i].data(), uv, F, nullptr, 0);
        const double d = dist3(F, p.xyz[i].data());
        if (!(d <= worst))
            worst = d;
    }
    return worst;
}

// ------------------------------------------------ parameter and start surfaces

TEST_F(EngineParameters, PlaneFollowsThePrincipalAxesWithAMargin)
{
    // A 2 by 1 rectangle of points on z = 0: the wider direction first, each
    // range widened by 5% at both ends; the domain measures length.
    Points p = grid(9, 5, 2.0, 1.0, [](double, double) { return 0.0; });
    Ctx x;
    ASSERT_EQ(attach(x.f, p), 0);
    ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 0);
    ks_surface *pl = x->plane;
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->mu, 1);
    EXPECT_EQ(pl->mv, 1);
    EXPECT_EQ(pl->stype, KS_PLANE);
    const std::vector<double> d = domain(pl);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_NEAR(d[1], 2.2, 1e-12);
    EXPECT_EQ(d[2], 0.0);
    EXPECT_NEAR(d[3], 1.1, 1e-12);
    // Its corners are those of [-0.1, 2.1] x [-0.05, 1.05] on z = 0.
    for (double u : {0.0, d[1]})
        for (double v : {0.0, d[3]}) {
            const std::vector<double> C = at(pl, u, v);
            EXPECT_NEAR(std::fabs(C[0] - 1.0), 1.1, 1e-12);
            EXPECT_NEAR(std::fabs(C[1] - 0.5), 0.55, 1e-12);
            EXPECT_NEAR(C[2], 0.0, 1e-12);
        }
    // The parameter surface: bicubic over the plane's domain, and the
    // fitted surface a copy of it; both lose their type code.
    ks_surface *ps = x->psrf, *s = x->srf;
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ps->mu, 3);
    EXPECT_EQ(ps->mv, 3);
    EXPECT_EQ(ps->stype, 0);
    EXPECT_EQ(s->stype, 0);
    EXPECT_EQ(domain(ps), d);
    EXPECT_EQ(srftest::points(s), srftest::points(ps));
    EXPECT_EQ(x->nu, 1);
    EXPECT_EQ(x->nv, 1);
    EXPECT_EQ(x->ubrk[1], d[1]);
}

TEST_F(EngineParameters, BuiltParameterSurfaceFitsTheData)
{
    // Points on a tilted plane are met exactly (the fairing does not pull a
    // plane); the heavily faired patch over a bulge rises from the plane
    // through its axes toward the data.
    {
        Points p = grid(6, 6, 1.0, 1.0, [](double x, double y) { return 0.3 * x - 0.2 * y; });
        Ctx x;
        ASSERT_EQ(attach(x.f, p), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 0);
        EXPECT_LT(largest_distance(x->psrf, p), 1e-8);
    }
    {
        Points p = grid(8, 8, 1.0, 1.0, [](double x, double y) {
            return 0.1 * std::sin(M_PI * x) * std::sin(M_PI * y);
        });
        Ctx x;
        ASSERT_EQ(attach(x.f, p), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 0);
        const double to_plane = largest_distance(x->plane, p);
        const double to_psrf = largest_distance(x->psrf, p);
        EXPECT_GT(to_plane, 0.04);
        EXPECT_LT(to_psrf, to_plane);
        const std::vector<double> d = domain(x->psrf);
        const std::vector<double> A = at(x->psrf, 0.5 * d[1], 0.5 * d[3]);
        const std::vector<double> B = at(x->plane, 0.5 * d[1], 0.5 * d[3]);
        EXPECT_NEAR(A[0], 0.5, 1e-9);
        EXPECT_NEAR(A[1], 0.5, 1e-9);
        EXPECT_GT(std::fabs(A[2]), std::fabs(B[2]) + 1e-5);
        EXPECT_LT(std::fabs(A[2]), 0.1);
    }
    {
        // Points with normals: the patch keeps to the planes through them.
        Points p = grid(5, 5, 1.0, 1.0, [](double, double) { return 0.0; });
        for (int i = 0; i < p.n(); ++i)
            p.nrm.push_back({0.0, 0.0, 1.0});
        Ctx x;
        ASSERT_EQ(attach(x.f, p, 0.01, 0.01, nullptr, true), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 0);
        EXPECT_LT(largest_distance(x->psrf, p), 1e-8);
    }
}

TEST_F(EngineParameters, GivenSurfacesAreCopiedAndRaised)
{
    Points p = grid(4, 4, 1.0, 1.0, [](double, double) { return 0.0; });
    ks_surface *given = topotest::plane(0, 2, 0, 1);
    // Quadratic in u, linear in v.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {0.5 * i, double(j), 0.1 * i * j});
    ks_surface *quad = srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    ks_surface *start = srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    start->stype = KS_PLANE;
    {
        // Parameter surface without start: a copy, and the fitted surface a
        // copy with every linear direction raised to cubic, unchanged in
        // shape.
        for (ks_surface *g : {given, quad}) {
            Ctx x;
            ASSERT_EQ(attach(x.f, p), 0);
            ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, g, nullptr, nullptr), 0);
            ASSERT_NE(x->psrf, nullptr);
            EXPECT_NE(x->psrf, g);
            EXPECT_EQ(x->plane, nullptr);
            EXPECT_EQ(x->psrf->mu, g->mu);
            EXPECT_EQ(x->psrf->mv, g->mv);
            EXPECT_EQ(x->srf->mu, g->mu == 1 ? 3 : g->mu);
            EXPECT_EQ(x->srf->mv, 3);
            EXPECT_EQ(domain(x->srf), domain(g));
            for (double u : {0.1, 0.5, 0.9})
                for (double v : {0.2, 0.7}) {
                    const double uu = u * domain(g)[1];
                    const std::vector<double> A = at(x->srf, uu, v), B = at(g, uu, v);
                    EXPECT_LT(dist3(A.data(), B.data()), 1e-12);
                }
        }
    }
    {
        // Both given: copies of each; the start keeps its degrees.
        Ctx x;
        ASSERT_EQ(attach(x.f, p), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, given, start, nullptr), 0);
        EXPECT_EQ(x->srf->mu, 2);
        EXPECT_EQ(x->srf->mv, 1);
        EXPECT_EQ(srftest::points(x->srf), srftest::points(start));
        EXPECT_EQ(x->srf->stype, 0);
        EXPECT_EQ(start->stype, KS_PLANE); // the caller's surface is not touched
        EXPECT_EQ(x->psrf->mu, 1);
    }
    {
        // Start alone, every shape set with its (u, v): no parameter surface.
        double uvs[16][2];
        double *rows[16];
        for (int i = 0; i < 16; ++i) {
            uvs[i][0] = p.xyz[i][0];
            uvs[i][1] = p.xyz[i][1];
            rows[i] = uvs[i];
        }
        double **UV[1] = {rows};
        Ctx x;
        ASSERT_EQ(attach(x.f, p, 0.01, 0.01, UV), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, start, nullptr), 0);
        EXPECT_EQ(x->psrf, nullptr);
        EXPECT_EQ(x->plane, nullptr);
        EXPECT_EQ(srftest::points(x->srf), srftest::points(start));
    }
    {
        // Start alone with a set to place: plane and parameter surface are
        // built on the start's domain.
        ks_surface *wide = topotest::plane(-3, 5, 2, 2.5);
        Ctx x;
        ASSERT_EQ(attach(x.f, p), 0);
        int layers[4] = {1, 0, 0, 0};
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, wide, layers), 0);
        EXPECT_EQ(x->layers, layers);
        ASSERT_NE(x->psrf, nullptr);
        ASSERT_NE(x->plane, nullptr);
        EXPECT_EQ(domain(x->psrf), domain(wide));
        EXPECT_EQ(domain(x->plane), domain(wide));
        EXPECT_EQ(srftest::grid_fault(x->psrf), "");
        EXPECT_EQ(srftest::grid_fault(x->plane), "");
        EXPECT_EQ(srftest::points(x->srf), srftest::points(wide));
        ks_db_srf(&wide);
    }
    ks_db_srf(&given);
    ks_db_srf(&quad);
    ks_db_srf(&start);
}

TEST_F(EngineParameters, NoPlaneFromPointsInLineOrNoPoints)
{
    Points line;
    for (int i = 0; i < 5; ++i)
        line.add(i, 2.0 * i, -i);
    Points single;
    single.add(1, 1, 1);
    Points with_nan = grid(3, 3, 1, 1, [](double, double) { return 0.0; });
    for (Points *p : {&line, &single}) {
        Ctx x;
        ASSERT_EQ(attach(x.f, *p), 0);
        EXPECT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(x->srf, nullptr);
        EXPECT_EQ(x->psrf, nullptr);
        EXPECT_EQ(x->plane, nullptr);
        EXPECT_EQ(x->ubrk, nullptr);
    }
    {
        Ctx x;
        EXPECT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 1);
    }
    {
        // A point that is not finite takes no part in the plane.
        with_nan.xyz[4][2] = kNaN;
        Ctx x;
        ASSERT_EQ(attach(x.f, with_nan), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(domain(x->plane)[1], 1.1, 1e-12);
    }
    {
        // Arguments that are not surfaces.
        Ctx x;
        ks_ob *crv = topotest::line({0, 0, 0}, {1, 0, 0});
        EXPECT_EQ(ks_ffb_psrf_srf_init(x.f, reinterpret_cast<ks_surface *>(crv), nullptr, nullptr), 1);
        EXPECT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, reinterpret_cast<ks_surface *>(crv), nullptr), 1);
        EXPECT_EQ(ks_ffb_psrf_srf_init(nullptr, nullptr, nullptr, nullptr), 1);
        ks_delete(&crv);
    }
}

// ------------------------------------------------------------ point parameters

// The bump (u, v, 16 h u (1 - u) v (1 - v)) over the unit square, h = 0.2.
ks_surface *bump_surface()
{
    ks_face *f = topotest::efx_bump_face(0.2);
    ks_surface *s = reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(f->srf)));
    topotest::free_hand_face(f);
    return s;
}

TEST_F(EngineParameters, PointParametersAreFeetOfPerpendiculars)
{
    ks_surface *s = bump_surface();
    struct Case {
        double u, v, off;
    } cases[] = {{0.5, 0.5, 0.05}, {0.2, 0.7, -0.03}, {0.9, 0.1, 0.0}, {0.35, 0.65, 0.1}};
    for (const Case &c : cases) {
        double S[3], N[3];
        ASSERT_GE(ks_eval_srf_0_n(c.u, c.v, s, S, N), 0);
        const double P[3] = {S[0] + c.off * N[0], S[1] + c.off * N[1], S[2] + c.off * N[2]};
        for (int use_start : {0, 1}) {
            // From a start value nearby, or from nothing (the global search).
            double uv[2] = {c.u + 0.05, c.v - 0.05}, F[3], Nf[3];
            ASSERT_EQ(ks_ffb_pt_uv(s, s, P, uv, F, Nf, use_start), 0) << c.u << " " << use_start;
            EXPECT_NEAR(uv[0], c.u, 1e-7);
            EXPECT_NEAR(uv[1], c.v, 1e-7);
            EXPECT_LT(dist3(F, S), 1e-7);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(Nf[k], N[k], 1e-6);
        }
    }
    // A point that is not finite is never found.
    double uv[2] = {0.5, 0.5};
    const double bad[3] = {0.5, kNaN, 0.0};
    EXPECT_EQ(ks_ffb_pt_uv(s, s, bad, uv, nullptr, nullptr, 1), 1);
    EXPECT_EQ(ks_ffb_pt_uv(nullptr, s, bad, uv, nullptr, nullptr, 1), 1);
    ks_db_srf(&s);
}

TEST_F(EngineParameters, ProjectionGivesEverySetWithoutParametersItsOwn)
{
    // Parameter surface: the plane (u, v, 0) over [0, 2] x [0, 1].
    Points a, b;
    for (int i = 0; i < 10; ++i)
        a.add(0.2 * i, 0.1 * i, 0.3);
    a.xyz[6] = {1.9, 0.05, -0.2}; // a jump across the domain
    a.xyz[3][0] = kNaN;           // cannot be placed
    for (int i = 0; i < 3; ++i)
        b.add(0.5, 0.5, 0.0);
    double given[3][2] = {{7, 8}, {9, 10}, {11, 12}};
    double *grows[3] = {given[0], given[1], given[2]};
    int counts[2] = {a.n(), b.n()};
    double **P[2] = {a.ptrs(), b.ptrs()}, **UV[2] = {nullptr, grows};
    ks_surface *pl = topotest::plane(0, 2, 0, 1);
    Ctx x;
    ASSERT_EQ(ks_ffb_shape_sets_init(x.f, 2, counts, P, nullptr, UV, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, pl, nullptr, nullptr), 0);
    ks_pnt_set *sa = x->psets, *sb = sa->next;
    double **kept = sb->uv;
    ASSERT_EQ(ks_ffb_project_for_uv(x.f), 0);
    ASSERT_NE(sa->uv, nullptr);
    for (int i = 0; i < a.n(); ++i) {
        if (i == 3) {
            EXPECT_EQ(sa->pw[i], 0.0);
            continue;
        }
        EXPECT_EQ(sa->pw[i], 1.0) << i;
        EXPECT_NEAR(sa->uv[i][0], a.xyz[i][0], 1e-9) << i;
        EXPECT_NEAR(sa->uv[i][1], a.xyz[i][1], 1e-9) << i;
    }
    // A set that has its parameters keeps them.
    EXPECT_EQ(sb->uv, kept);
    EXPECT_EQ(sb->uv[2][1], 12.0);
    // The parameters are fixed: projecting again changes nothing.
    const std::vector<double> before(sa->uv[0], sa->uv[0] + 2 * a.n());
    a.xyz[0] = {1.0, 1.0, 0.0};
    ASSERT_EQ(ks_ffb_project_for_uv(x.f), 0);
    EXPECT_EQ(std::vector<double>(sa->uv[0], sa->uv[0] + 2 * a.n()), before);
    ks_db_srf(&pl);
}

TEST_F(EngineParameters, ProjectionNeedsAParameterSurface)
{
    Points p = grid(3, 3, 1, 1, [](double, double) { return 0.0; });
    double uvs[9][2];
    double *rows[9];
    for (int i = 0; i < 9; ++i) {
        uvs[i][0] = uvs[i][1] = 0.5;
        rows[i] = uvs[i];
    }
    double **UV[1] = {rows};
    ks_surface *start = topotest::plane();
    {
        // Every set has its parameters: nothing to do.
        Ctx x;
        ASSERT_EQ(attach(x.f, p, 0.01, 0.01, UV), 0);
        ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, nullptr, start, nullptr), 0);
        EXPECT_EQ(ks_ffb_project_for_uv(x.f), 0);
    }
    {
        // A set to place without a parameter surface.
        Ctx x;
        ASSERT_EQ(attach(x.f, p), 0);
        EXPECT_EQ(ks_ffb_project_for_uv(x.f), 1);
        EXPECT_EQ(x->psets->uv, nullptr);
        EXPECT_EQ(ks_ffb_project_for_uv(nullptr), 1);
    }
    ks_db_srf(&start);
}

TEST_F(EngineParameters, BoundarySamplesAreProjectedInDataOrder)
{
    // The bump face's own loop, its surface as parameter surface: every
    // sample's parameters are its point's (u, v) = (x, y).
    ks_face *face = topotest::efx_bump_face(0.2);
    std::vector<ks_tedge *> edges = topotest::edges_of(face);
    std::vector<ks_ob *> crvs(edges.begin(), edges.end());
    ks_ob **arr = crvs.data();
    int nseg = 4;
    double dens[1] = {5.0};
    Ctx x;
    ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &arr, nullptr, nullptr, dens, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_bnd_sample(x.f), 0);
    ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, face->srf, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_project_for_uv(x.f), 0);
    for (int k = 0; k < 4; ++k) {
        const ks_pnt_set &ps = x->bnd[0].segs[k].ps;
        ASSERT_NE(ps.uv, nullptr);
        for (int i = 0; i < ps.n; ++i) {
            EXPECT_EQ(ps.pw[i], 1.0);
            EXPECT_NEAR(ps.uv[i][0], ps.P[i][0], 1e-9);
            EXPECT_NEAR(ps.uv[i][1], ps.P[i][1], 1e-9);
        }
    }
    topotest::free_hand_face(face);
}

// ------------------------------------------------------------ hard data

// A context on srf (taken over) with hard tables of capacity cap and hand-
// made shape sets of given parameters.
struct HardCtx {
    Ctx x;
    std::vector<std::vector<double>> pts, nrms;
    explicit HardCtx(ks_surface *srf, int cap = 100)
    {
        const int spans[2] = {10, 10}, modes[2] = {0, 0};
        EXPECT_EQ(ks_ffb_init(x.f, 0.0, cap, spans, modes), 0);
        x->srf = srf;
        EXPECT_EQ(ks_ffb_tables(x.f), 0);
        pts.reserve(1000);
        nrms.reserve(1000);
    }
    // A set of points at the given parameters (the point is (u, v, 0)); with
    // normals (0, 0, 1) when asked.
    ks_pnt_set *add_set(const std::vector<std::vector<double>> &uvs, double tol, double atol,
                        bool normals = false)
    {
        const int n = static_cast<int>(uvs.size());
        double **P = static_cast<double **>(ks_al_mem(sizeof(double *) * n));
        double **N = normals ? static_cast<double **>(ks_al_mem(sizeof(double *) * n)) : nullptr;
        arrays.push_back({P, N, n});
        double **uv = ks_al_pdps(n, 2);
        for (int i = 0; i < n; ++i) {
            pts.push_back({uvs[i][0], uvs[i][1], 0.0});
            P[i] = pts.back().data();
            if (N) {
                nrms.push_back({0.0, 0.0, 1.0});
                N[i] = nrms.back().data();
            }
            uv[i][0] = uvs[i][0];
            uv[i][1] = uvs[i][1];
        }
        ks_pnt_set *s = ks_bld_pnt_set(n, P, N, uv, 1.0, tol, atol, 1.0);
        if (x->psets)
            ks_add_pnt_set(s, &x->psets);
        else
            x->psets = s;
        ++x->nshape;
        return s;
    }
    struct Arrays {
        double **P, **N;
        int n;
    };
    std::vector<Arrays> arrays;
    ~HardCtx()
    {
        ks_ffb_cleanup(&x.f);
        for (Arrays &a : arrays) {
            void *p = a.P, *q = a.N;
            ks_dal_mem(&p, sizeof(double *) * a.n);
            if (q)
                ks_dal_mem(&q, sizeof(double *) * a.n);
        }
    }
    std::vector<std::vector<double>> hard_points() const
    {
        std::vector<std::vector<double>> out;
        for (int i = 0; i < x->nhp; ++i)
            out.push_back(std::vector<double>(x->hp[i], x->hp[i] + 5));
        return out;
    }
    std::vector<std::vector<double>> hard_normals() const
    {
        std::vector<std::vector<double>> out;
        for (int i = 0; i < x->nhn; ++i)
            out.push_back(std::vector<double>(x->hn[i], x->hn[i] + 5));
        return out;
    }
};

using Rows = std::vector<std::vector<double>>;

TEST_F(EngineParameters, HardPointsWithinAThousandthCountOnce)
{
    HardCtx h(topotest::plane(0, 2, 0, 1));
    // 0.0009 from the first (sum of the absolute differences): dropped;
    // 0.0011 from it: logged.
    h.add_set({{0.5, 0.5}, {0.5004, 0.5005}, {0.5006, 0.5005}}, 0.0, 0.01);
    ASSERT_EQ(ks_ffb_log_hard_data(h.x.f), 0);
    EXPECT_EQ(h.hard_points(), (Rows{{0.5, 0.5, 0.5, 0.5, 0}, {0.5006, 0.5005, 0.5006, 0.5005, 0}}));
    EXPECT_EQ(h.x->nhn, 0);
}

TEST_F(EngineParameters, HardDataComeOnlyFromExactSetsWithWeight)
{
    HardCtx h(topotest::plane(0, 2, 0, 1));
    ks_pnt_set *soft = h.add_set({{0.1, 0.1}, {0.2, 0.2}}, 0.01, 0.01, true);
    ks_pnt_set *hard = h.add_set({{0.3, 0.3}, {0.4, 0.4}, {0.5, 0.5}}, 0.0, 0.0, true);
    ks_pnt_set *hard_normals = h.add_set({{0.6, 0.6}, {0.7, 0.7}}, 0.01, 0.0, true);
    hard->pw[1] = 0.0;              // its placing failed
    hard->N[2] = nullptr;           // a point without a normal
    hard_normals->pw[0] = KS_tol_mach; // not above the machine epsilon
    soft->pw[0] = 5.0;
    ASSERT_EQ(ks_ffb_log_hard_data(h.x.f), 0);
    EXPECT_EQ(h.hard_points(), (Rows{{0.3, 0.3, 0.3, 0.3, 0}, {0.5, 0.5, 0.5, 0.5, 0}}));
    EXPECT_EQ(h.hard_normals(), (Rows{{0.3, 0.3, 0, 0, 1}, {0.7, 0.7, 0, 0, 1}}));
}

TEST_F(EngineParameters, HardDataBeyondAFullTableAreDropped)
{
    HardCtx h(topotest::plane(0, 2, 0, 1), 2);
    h.add_set({{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}, 0.0, 0.0, true);
    ASSERT_EQ(ks_ffb_log_hard_data(h.x.f), 0);
    EXPECT_EQ(h.x->nhp, 2);
    EXPECT_EQ(h.x->nhn, 2);
    EXPECT_EQ(h.x->hp[1][0], 0.2);
    EXPECT_EQ(h.x->hn[1][0], 0.2);
    // Without tables nothing is logged.
    HardCtx none(topotest::plane(0, 2, 0, 1), 0);
    none.add_set({{0.1, 0.1}}, 0.0, 0.0, true);
    ASSERT_EQ(ks_ffb_log_hard_data(none.x.f), 0);
    EXPECT_EQ(none.x->nhp, 0);
    EXPECT_EQ(none.x->nhn, 0);
}

TEST_F(EngineParameters, ClosedAndPeriodicSeamsHoldOneHardPoint)
{
    // A candidate at one end of a closed or periodic direction is dropped
    // when the table holds one at the other end; a normal only when the
    // direction is periodic.  The v rule applies only when u is open.
    struct Case {
        const char *what;
        int formu, formv;
        Rows uvs;
        int points, normals;
    } cases[] = {
        {"u periodic, umin then umax", 2, 0, {{0, 0.5}, {3, 0.5}}, 1, 1},
        {"u periodic, umax then umin", 2, 0, {{3, 0.2}, {0.0005, 0.9}}, 1, 1},
        {"u closed", 1, 0, {{0, 0.5}, {3, 0.5}}, 1, 2},
        {"u open", 0, 0, {{0, 0.5}, {3, 0.5}}, 2, 2},
        {"u periodic, inside", 2, 0, {{0, 0.5}, {2.9, 0.5}}, 2, 2},
        {"v periodic", 0, 2, {{1, 0}, {1, 1}}, 1, 1},
        {"v closed", 0, 1, {{1, 0}, {1, 1}}, 1, 2},
        {"u closed, v periodic", 1, 2, {{1, 0}, {1, 1}}, 2, 2},
    };
    for (const Case &c : cases) {
        ks_surface *s = srftest::periodic_ring().release();
        s->formu = c.formu;
        s->formv = c.formv;
        HardCtx h(s);
        h.add_set(c.uvs, 0.0, 0.0, true);
        ASSERT_EQ(ks_ffb_log_hard_data(h.x.f), 0);
        EXPECT_EQ(h.x->nhp, c.points) << c.what;
        EXPECT_EQ(h.x->nhn, c.normals) << c.what;
        EXPECT_EQ(h.x->hp[0][0], c.uvs[0][0]) << c.what;
    }
}

TEST_F(EngineParameters, HeldLayersKeepHardDataAwayFromTheirSide)
{
    // Bicubic over [0, 1] x [0, 1], knots 0 0 0 | 0.25 0.5 | 1 1 1 in both
    // directions.  With m = layers - degree: side 0 drops v below the knot m
    // nodes above node0 plus 0.001; side 2 drops v above the knot m nodes
    // below the chain's last node less 0.001; sides 3 and 1 alike in u.
    std::vector<double> knots = {0, 0, 0, 0.25, 0.5, 1, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {i / 5.0, j / 5.0, 0.0});
    struct Case {
        const char *what;
        std::vector<int> layers;
        Rows uvs;
        std::vector<int> kept; // indices of the uvs logged
    } cases[] = {
        {"side 0, 4 layers", {4, 0, 0, 0}, {{0.5, 0.2505}, {0.5, 0.2515}, {0.5, 0.1}}, {1}},
        {"side 0, 3 layers", {3, 0, 0, 0}, {{0.5, 0.0005}, {0.5, 0.0015}}, {1}},
        {"side 0, 5 layers", {5, 0, 0, 0}, {{0.5, 0.4995}, {0.5, 0.5015}}, {1}},
        {"side 2, 4 layers", {0, 0, 4, 0}, {{0.5, 0.9995}, {0.5, 0.998}}, {1}},
        {"side 2, 6 layers", {0, 0, 6, 0}, {{0.5, 0.4995}, {0.5, 0.4985}}, {1}},
        {"side 3, 4 layers", {0, 0, 0, 4}, {{0.2505, 0.5}, {0.2515, 0.5}}, {1}},
        {"side 1, 5 layers", {0, 5, 0, 0}, {{0.9995, 0.5}, {0.998, 0.1}}, {1}},
        {"negative entries", {-1, 0, -1, -3}, {{0.5, 0.0}, {1.0, 1.0}}, {0, 1}},
        {"none", {0, 0, 0, 0}, {{0, 0}, {1, 1}}, {0, 1}},
    };
    for (const Case &c : cases) {
        HardCtx h(srftest::make_surface(3, 3, 3, knots, knots, pts));
        int layers[4] = {c.layers[0], c.layers[1], c.layers[2], c.layers[3]};
        h.x->layers = layers;
        h.add_set(c.uvs, 0.0, 0.0, true);
        ASSERT_EQ(ks_ffb_log_hard_data(h.x.f), 0);
        ASSERT_EQ(h.x->nhp, static_cast<int>(c.kept.size())) << c.what;
        ASSERT_EQ(h.x->nhn, static_cast<int>(c.kept.size())) << c.what;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(h.x->hp[i][1], c.uvs[c.kept[i]][1]) << c.what;
            EXPECT_EQ(h.x->hn[i][0], c.uvs[c.kept[i]][0]) << c.what;
        }
        h.x->layers = nullptr;
    }
}

// A closed square boundary of four lines on z = 0 around [0, 1] x [0, 1]
// over the plane (u, v, 0), its samples projected.
struct SquareBoundary {
    std::vector<ks_ob *> crvs;
    Ctx x;
    ks_surface *pl = topotest::plane(-0.5, 1.5, -0.5, 1.5);
    SquareBoundary(int trim, bool closed = true)
    {
        const double c[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
        for (int k = 0; k < (closed ? 4 : 3); ++k)
            crvs.push_back(topotest::line({c[k][0], c[k][1], 0}, {c[k + 1][0], c[k + 1][1], 0}));
        ks_ob **arr = crvs.data();
        int nseg = static_cast<int>(crvs.size());
        int tr[1] = {trim};
        double dens[1] = {4.0};
        const int spans[2] = {10, 10}, modes[2] = {0, 0};
        EXPECT_EQ(ks_ffb_init(x.f, 0.0, 100, spans, modes), 0);
        EXPECT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &arr, tr, nullptr, dens, nullptr, nullptr), 0);
        EXPECT_EQ(ks_ffb_bnd_sample(x.f), 0);
        EXPECT_EQ(ks_ffb_psrf_srf_init(x.f, pl, nullptr, nullptr), 0);
        EXPECT_EQ(ks_ffb_project_for_uv(x.f), 0);
    }
    ~SquareBoundary()
    {
        ks_ffb_cleanup(&x.f);
        for (ks_ob *o : crvs)
            ks_delete(&o);
        ks_db_srf(&pl);
    }
};

TEST_F(EngineParameters, TrimmingBoundariesGiveTheirVerticesAndCorners)
{
    const Rows corners_p = {{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 0}, {0, 1, 0, 1, 0}};
    const Rows corners_n = {{1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {0, 1, 0, 0, 1}, {0, 0, 0, 0, 1}};
    auto near_rows = [](const Rows &got, const Rows &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(got[i][k], want[i][k], 1e-9) << i << " " << k;
    };
    {
        // Trimming, closed: every segment's first sample (the last
        // segment's last sample repeats the first vertex) and a corner
        // normal at every segment's end.
        SquareBoundary b(1);
        ASSERT_EQ(ks_ffb_log_hard_data(b.x.f), 0);
        Rows hp, hn;
        for (int i = 0; i < b.x->nhp; ++i)
            hp.push_back(std::vector<double>(b.x->hp[i], b.x->hp[i] + 5));
        for (int i = 0; i < b.x->nhn; ++i)
            hn.push_back(std::vector<double>(b.x->hn[i], b.x->hn[i] + 5));
        near_rows(hp, corners_p);
        near_rows(hn, corners_n);
    }
    {
        // A guide boundary gives no hard points, only its corner normals.
        SquareBoundary b(0);
        ASSERT_EQ(ks_ffb_log_hard_data(b.x.f), 0);
        EXPECT_EQ(b.x->nhp, 0);
        EXPECT_EQ(b.x->nhn, 4);
    }
    {
        // An open chain: its last vertex too, no corner normal at its end.
        SquareBoundary b(1, false);
        ASSERT_EQ(ks_ffb_log_hard_data(b.x.f), 0);
        EXPECT_EQ(b.x->nhp, 4);
        EXPECT_EQ(b.x->nhn, 2);
        EXPECT_NEAR(b.x->hp[3][0], 0.0, 1e-9);
        EXPECT_NEAR(b.x->hp[3][1], 1.0, 1e-9);
    }
    {
        // A vertex whose placing failed is not logged.
        SquareBoundary b(1);
        b.x->bnd[0].segs[1].ps.pw[0] = 0.0;
        ASSERT_EQ(ks_ffb_log_hard_data(b.x.f), 0);
        EXPECT_EQ(b.x->nhp, 3);
    }
}

TEST_F(EngineParameters, TrimmingEdgesGiveTheirEndNormals)
{
    ks_face *face = topotest::efx_bump_face(0.2);
    std::vector<ks_tedge *> edges = topotest::edges_of(face);
    std::vector<ks_ob *> crvs(edges.begin(), edges.end());
    ks_ob **arr = crvs.data();
    int nseg = 4;
    double dens[1] = {5.0};
    const int spans[2] = {10, 10}, modes[2] = {0, 0};
    Ctx x;
    ASSERT_EQ(ks_ffb_init(x.f, 0.0, 100, spans, modes), 0);
    ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &arr, nullptr, nullptr, dens, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_bnd_sample(x.f), 0);
    ASSERT_EQ(ks_ffb_psrf_srf_init(x.f, face->srf, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_project_for_uv(x.f), 0);
    ASSERT_EQ(ks_ffb_log_hard_data(x.f), 0);
    // One hard point and one hard normal (the surface's, +z) per vertex:
    // the end normals of neighbouring edges and the corner normals fall
    // together.
    EXPECT_EQ(x->nhp, 4);
    ASSERT_EQ(x->nhn, 4);
    const double want[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(x->hn[i][0], want[i][0], 1e-9);
        EXPECT_NEAR(x->hn[i][1], want[i][1], 1e-9);
        EXPECT_NEAR(x->hn[i][4], 1.0, 1e-12);
    }
    topotest::free_hand_face(face);
}

// ------------------------------------------------------------ refused allocations

// The stages of a context's preparation on the bump face's loop, a shape
// set with normals and a set of hard points; psrf and start as given.
struct Pipeline {
    ks_face *face = topotest::efx_bump_face(0.2);
    std::vector<ks_ob *> crvs;
    Points soft = grid(3, 3, 1.0, 1.0, [](double x, double y) { return 0.1 * x * (1 - x) * y * (1 - y); });
    Points hard;
    ks_surface *psrf = nullptr, *start = nullptr;
    Pipeline()
    {
        for (ks_tedge *te : topotest::edges_of(face))
            crvs.push_back(te);
        for (int i = 0; i < soft.n(); ++i)
            soft.nrm.push_back({0.0, 0.0, 1.0});
        soft.nrm[4].clear();
        hard.add(0.25, 0.25, 0.0);
        hard.add(0.75, 0.5, 0.0);
    }
    ~Pipeline() { topotest::free_hand_face(face); }
    static constexpr int kStages = 8;
    int stage(ks_ffb *&f, int s)
    {
        const int spans[2] = {20, 20}, modes[2] = {0, 0};
        switch (s) {
        case 0:
            f = ks_ffb_create();
            return f ? 0 : 1;
        case 1:
            return ks_ffb_init(f, 1.0, 50, spans, modes);
        case 2: {
            ks_ob **arr = crvs.data();
            int nseg = 4;
            double dens[1] = {3.0};
            return ks_ffb_bnd_init(f, 1, &nseg, &arr, nullptr, nullptr, dens, nullptr, nullptr);
        }
        case 3: {
            int counts[2] = {soft.n(), hard.n()};
            double **P[2] = {soft.ptrs(), hard.ptrs()}, **N[2] = {soft.nptrs(), nullptr};
            double tol[2] = {0.01, 0.0};
            return ks_ffb_shape_sets_init(f, 2, counts, P, N, nullptr, nullptr, tol, nullptr, nullptr);
        }
        case 4:
            return ks_ffb_bnd_sample(f);
        case 5:
            return ks_ffb_psrf_srf_init(f, psrf, start, nullptr);
        case 6:
            return ks_ffb_project_for_uv(f);
        default:
            return ks_ffb_log_hard_data(f);
        }
    }
};

// Refuses every allocation of every stage in turn, the stages before it
// run in full: the stage answers 1 (create: no context), the context is
// left as it was and can run the stage again, and cleanup gives back every
// block.
void sweep_stages(KsCountingMemory &mem, Pipeline &pl)
{
    // Evaluation keeps caches on the caller's face: warm them first.
    {
        ks_ffb *f = nullptr;
        for (int s = 0; s < Pipeline::kStages; ++s)
            ASSERT_EQ(pl.stage(f, s), 0) << "stage " << s;
        ks_ffb_cleanup(&f);
    }
    for (int st = 0; st < Pipeline::kStages; ++st) {
        for (long k = 0;; ++k) {
            const size_t live0 = mem.live();
            ks_ffb *f = nullptr;
            for (int s = 0; s < st; ++s)
                ASSERT_EQ(pl.stage(f, s), 0) << "stage " << s;
            mem.fail_once(k);
            const int r = pl.stage(f, st);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(r, 0) << "stage " << st;
                ks_ffb_cleanup(&f);
                EXPECT_EQ(mem.live(), live0) << "stage " << st;
                break;
            }
            EXPECT_EQ(r, 1) << "stage " << st << " allocation " << k;
            if (st == 0) {
                EXPECT_EQ(f, nullptr);
            } else {
                // Left as before the stage.
                if (st == 5) {
                    EXPECT_EQ(f->srf, nullptr);
                    EXPECT_EQ(f->psrf, nullptr);
                    EXPECT_EQ(f->plane, nullptr);
                    EXPECT_EQ(f->ubrk, nullptr);
                }
                if (st == 6) {
                    for (ks_pnt_set *s = f->psets; s; s = s->next) {
                        EXPECT_EQ(s->uv, nullptr);
                        for (int i = 0; i < s->n; ++i)
                            EXPECT_EQ(s->pw[i], 1.0);
                    }
                    EXPECT_EQ(f->bnd[0].segs[0].ps.uv, nullptr);
                }
                if (st == 4) {
                    EXPECT_EQ(f->bnd[0].segs[0].ps.n, 0);
                }
                if (st == 3) {
                    EXPECT_EQ(f->psets, nullptr);
                }
                // Runs again in full.
                EXPECT_EQ(pl.stage(f, st), 0) << "stage " << st << " again after " << k;
            }
            ks_ffb_cleanup(&f);
            EXPECT_EQ(mem.live(), live0) << "stage " << st << " allocation " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
    }
}

TEST_F(EngineParameters, RefusedAllocationsInEveryStageBuiltParameterSurface)
{
    Pipeline pl;
    sweep_stages(mem, pl);
}

TEST_F(EngineParameters, RefusedAllocationsInEveryStageGivenSurfaces)
{
    Pipeline pl;
    pl.psrf = topotest::plane(0, 1, 0, 1);
    sweep_stages(mem, pl);
    // Start alone: plane and parameter surface built on its domain.
    pl.start = srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                                     {0, 0, 0, 0.5, 0, 0, 1, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0.1, 1, 0.5, 0,
                                      0, 1, 0, 0.5, 1, 0, 1, 1, 0});
    ks_db_srf(&pl.psrf);
    sweep_stages(mem, pl);
    ks_db_srf(&pl.start);
}

} // namespace
