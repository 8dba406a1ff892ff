// Zero-set root gathering and resolution on small grids whose zero lines
// are known exactly: plane sections of flat grids, a saddle of f on a knot
// line, a closed loop around a bump, and hand-made cells for the pairing
// rules.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/derived_patches.h"
#include "surface_intersect/zero_sets/root_gathering.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"
#include "surface_intersect/zero_sets/zero_resolution.h"
#include "zero_set_fixtures.h"

namespace {

// A homogeneous bilinear grid of nu x nv unit spans over [0, nu] x [0, nv]
// with the point (u, v, 0) at (u, v), weights 1.
SurfacePtr flat_grid(int nu, int nv)
{
    std::vector<double> uk, vk, pts;
    for (int i = 0; i <= nu; ++i)
        uk.push_back(i);
    for (int j = 0; j <= nv; ++j)
        vk.push_back(j);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0, 1.0});
    return srftest::surface(3, 1, 1, uk, vk, pts, -1, -1);
}

// The bump z = 4 u v (1 - u)(1 - v) as a homogeneous biquadratic patch.
SurfacePtr bump()
{
    std::vector<zerotest::Cp> net;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            net.push_back({i / 2.0, j / 2.0, (i == 1 && j == 1) ? 1.0 : 0.0, 1.0});
    return zerotest::patch(2, 2, net, true);
}

// f = (x - 1)(y - 0.5) on a flat bilinear bispan: bilinear in u and v, so
// its corner values are its control values.
// A refusal inside this callback cannot reach the engine (a host's callback
// has only null to answer); it is recorded here.
bool g_saddle_refused = false;

ks_surface *saddle(ks_surface *P, double *)
{
    ks_surface *D = ks_bld_srf_Bez(1, 0, 1, 1, 0, 0, 0, 0);
    if (!D) {
        g_saddle_refused = true;
        return nullptr;
    }
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 1; ++i) {
            const double *c = srftest::control_point(P, i, j);
            srftest::control_point(D, i, j)[0] = (c[0] / c[3] - 1.0) * (c[1] / c[3] - 0.5);
        }
    return D;
}

// One zero-set run: the derivation record and the header over it.
struct ZeroRun {
    ks_zero_deriv dr;
    KS_XSS_HEADER h;
    ZeroRun(ks_surface *S, ks_zero_deriv_fn fn, double *data)
    {
        dr.fn = fn;
        dr.data = data;
        std::memset(&h, 0, sizeof h);
        h.id = KS_XSS_HEADER_ID;
        h.srfA = reinterpret_cast<ks_surface *>(&dr);
        h.srfB = S;
        h.eps = h.ftol = 1e-3;
    }
    ~ZeroRun()
    {
        ks_zero_ungather();
        ks_db_Hsegs_contents(&h);
    }
    std::vector<ks_xss_ptseg *> segments() const
    {
        std::vector<ks_xss_ptseg *> out;
        if (!h.pseg0)
            return out;
        ks_xss_ptseg *s = h.pseg0;
        do {
            out.push_back(s);
            s = s->next;
        } while (s != h.pseg0 && out.size() < 1000);
        return out;
    }
};

std::vector<ks_xssd *> ring(ks_xssd *x0)
{
    std::vector<ks_xssd *> out;
    ks_xssd *x = x0;
    do {
        out.push_back(x);
        x = x->next;
    } while (x != x0 && out.size() < 1000);
    return out;
}

bool at(const ks_xssd *x, double u, double v)
{
    return std::fabs(x->a.pV[0] - u) < 1e-9 && std::fabs(x->a.pV[1] - v) < 1e-9;
}

ks_zero_cell *cell(int iu, int iv)
{
    ks_zero_grid *g = ks_zero_grid_get();
    return g->cells[iu * g->nV + iv];
}

bool holds(const ks_zero_cell *c, const ks_xssd *x)
{
    for (const ks_zero_root *r = c->root0; r; r = r->next)
        if (r->xssd == x)
            return true;
    return false;
}

TEST(ZeroSetGathering, PlaneSectionThroughAGridVertex)
{
    SurfacePtr S = flat_grid(2, 2);
    double plane[4] = {1, 0.5, 0, -1.5}; // x + y/2 = 1.5: (0.5, 2), (1, 1), (1.5, 0)
    ZeroRun run(S.get(), ks_bez_dot, plane);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    ks_zero_grid *g = ks_zero_grid_get();
    EXPECT_EQ(g->nU, 2);
    EXPECT_EQ(g->nV, 2);
    EXPECT_DOUBLE_EQ(cell(1, 0)->umin, 1.0);
    EXPECT_DOUBLE_EQ(cell(1, 0)->vmax, 1.0);
    auto segs = run.segments();
    ASSERT_EQ(segs.size(), 3u);
    const double t[2] = {0.5 / std::sqrt(1.25), -1.0 / std::sqrt(1.25)}; // (fv, -fu) unit
    ks_xssd *vertex = nullptr;
    for (ks_xss_ptseg *s : segs) {
        ks_xssd *X = s->xssd0, *E = s->xssd1;
        EXPECT_EQ(X->s_e_i, 1);
        EXPECT_EQ(E->s_e_i, -1);
        EXPECT_EQ(X->next, E);
        EXPECT_EQ(E->next, X);
        EXPECT_EQ(reinterpret_cast<ks_xss_ptseg *>(X->spAspB), s);
        EXPECT_NEAR(X->a.dpV[0], t[0], 1e-12);
        EXPECT_NEAR(X->a.dpV[1], t[1], 1e-12);
        // On the plane and on the surface (x = u, y = v, z = 0).
        EXPECT_NEAR(X->V[0] + 0.5 * X->V[1] - 1.5, 0.0, 1e-12);
        EXPECT_NEAR(X->V[0], X->a.pV[0], 1e-12);
        EXPECT_NEAR(X->dV[0], t[0], 1e-12);
        if (at(X, 1, 1))
            vertex = X;
    }
    ASSERT_NE(vertex, nullptr);
    // The curve leaves cell (0, 1) and enters cell (1, 0) at the vertex; it
    // only touches the corners of the two other cells.
    EXPECT_TRUE(holds(cell(0, 1), vertex));
    EXPECT_FALSE(holds(cell(0, 1), vertex->next));
    EXPECT_TRUE(holds(cell(1, 0), vertex->next));
    EXPECT_FALSE(holds(cell(1, 0), vertex));
    for (int k : {0, 1})
        for (const ks_xssd *x : {vertex, vertex->next})
            EXPECT_FALSE(holds(cell(k, k), x));

    // Resolution links each cell's entry to its exit without splitting: one
    // chain from the top to the bottom.
    ASSERT_EQ(ks_zero_resolve(&run.h), 0);
    segs = run.segments();
    ASSERT_EQ(segs.size(), 1u);
    auto r = ring(segs[0]->xssd0);
    ASSERT_EQ(r.size(), 6u);
    const double pts[3][2] = {{0.5, 2}, {1, 1}, {1.5, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(at(r[2 * k], pts[k][0], pts[k][1])) << k;
        EXPECT_TRUE(at(r[2 * k + 1], pts[k][0], pts[k][1])) << k;
        EXPECT_EQ(r[2 * k]->s_e_i, 1);
        EXPECT_EQ(r[2 * k + 1]->s_e_i, -1);
    }
    EXPECT_EQ(segs[0]->xssd1, r[5]);
    EXPECT_EQ(r[1]->m_seg, 1);
    EXPECT_EQ(r[0]->m_seg, 0); // the two ends on the domain boundary stay open
    EXPECT_EQ(r[5]->m_seg, 0);
    // The entries name the derived patch of the cell their piece crosses.
    EXPECT_EQ(ks_zero_patch_of_id(r[1]->V_id), cell(0, 1)->patch);
    EXPECT_EQ(ks_zero_patch_of_id(r[3]->V_id), cell(1, 0)->patch);
    for (ks_xssd *x : r)
        EXPECT_EQ(reinterpret_cast<ks_xss_ptseg *>(x->spAspB), segs[0]);
    ks_zero_ungather();
    EXPECT_EQ(ks_zero_patch_of_id(1), nullptr);
}

TEST(ZeroSetGathering, SaddleOnAKnotLineGivesFourBranchPairs)
{
    SurfacePtr S = flat_grid(2, 1);
    ZeroRun run(S.get(), saddle, nullptr);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    std::vector<std::pair<int, int>> codes;
    for (ks_xss_ptseg *s : run.segments())
        if (at(s->xssd0, 1, 0.5))
            codes.push_back({s->xssd0->s_e_i, s->xssd1->s_e_i});
    std::sort(codes.begin(), codes.end());
    const std::vector<std::pair<int, int>> want = {{1, -2}, {1, -2}, {2, -1}, {2, -1}};
    EXPECT_EQ(codes, want);
    // The branch y = 0.5 crosses the two outer edges; the line x = 1 meets
    // the bottom and the top at grid vertices.
    int others = 0;
    for (ks_xss_ptseg *s : run.segments())
        if (!at(s->xssd0, 1, 0.5)) {
            ++others;
            const ks_xssd *x = s->xssd0;
            EXPECT_TRUE(at(x, 0, 0.5) || at(x, 2, 0.5) || at(x, 1, 0) || at(x, 1, 1));
        }
    EXPECT_EQ(others, 4);
}

TEST(ZeroSetGathering, ZeroLineAlongAKnotLineUnlessItIsAPoleEdge)
{
    SurfacePtr S = flat_grid(2, 1);
    ZeroRun run(S.get(), saddle, nullptr);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    ks_zero_grid *g = ks_zero_grid_get();
    ks_surface *P = g->bispans[0];
    int err = 0;
    EXPECT_EQ(ks_zero_edge_roots(0, cell(0, 0), cell(1, 0), P, &run.h, &err), 1);
    EXPECT_EQ(err, 0);
    // The line v = 0.5 is no zero line of any edge: crossed, not followed.
    EXPECT_EQ(ks_zero_edge_roots(1, cell(0, 0), nullptr, P, &run.h, &err), 0);
    const int was = P->poleu;
    P->poleu = 2; // the edge u = 1 of the first bispan collapsed
    EXPECT_EQ(ks_zero_edge_roots(0, cell(0, 0), cell(1, 0), P, &run.h, &err), 0);
    P->poleu = was;
    // An error flag already set: nothing.
    err = 5;
    EXPECT_EQ(ks_zero_edge_roots(0, cell(0, 0), cell(1, 0), P, &run.h, &err), 0);
}

TEST(ZeroSetGathering, FunctionOfOneSignDropsEveryBispan)
{
    SurfacePtr S = flat_grid(3, 2);
    double plane[4] = {0, 0, 1, 2}; // z + 2 > 0 everywhere
    ZeroRun run(S.get(), ks_bez_dot_fast, plane);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    EXPECT_EQ(run.h.pseg0, nullptr);
    ks_zero_grid *g = ks_zero_grid_get();
    for (int k = 0; k < g->nU * g->nV; ++k) {
        EXPECT_EQ(g->derived[k], nullptr);
        EXPECT_NE(g->bispans[k], nullptr);
    }
    EXPECT_EQ(ks_zero_resolve(&run.h), 0);
    EXPECT_EQ(run.h.pseg0, nullptr);
}

TEST(ZeroSetGathering, CrossDerivativeCurves)
{
    SurfacePtr p = zerotest::patch(2, 1, {{0, 0, 0, 1}, {1, 0, 2, 2}, {2, 0, 1, 1},
                                          {0, 1, 1, 1}, {1, 1, 3, 1}, {2, 1, 0, 3}},
                                   true, 0, 2, 1, 3);
    for (int end : {0, 1}) {
        SplinePtr c(ks_bs_Bez_uxdir(end, p.get(), nullptr));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->m, 1);
        EXPECT_EQ(c->rat, p->ratv);
        EXPECT_DOUBLE_EQ(*c->node0->t, 1.0);
        EXPECT_DOUBLE_EQ(*c->noden->t, 3.0);
        const int i0 = end ? 1 : 0;
        ks_cnode *n = c->node0;
        for (int j = 0; j <= 1; ++j, n = n->next)
            for (int k = 0; k < 4; ++k)
                EXPECT_DOUBLE_EQ(n->Pw[k], srftest::control_point(p.get(), i0 + 1, j)[k] -
                                               srftest::control_point(p.get(), i0, j)[k]);
    }
    // Along u the patch is rational: the weight difference is carried.
    SplinePtr c(ks_bs_Bez_vxdir(1, p.get(), nullptr));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m, 2);
    EXPECT_EQ(c->dim, 3);
    EXPECT_EQ(c->rat, p->ratu);
    EXPECT_DOUBLE_EQ(*c->node0->t, 0.0);
    EXPECT_DOUBLE_EQ(*c->noden->t, 2.0);
    ks_cnode *n = c->node0;
    for (int i = 0; i <= 2; ++i, n = n->next)
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(n->Pw[k], srftest::control_point(p.get(), i, 1)[k] -
                                           srftest::control_point(p.get(), i, 0)[k]);
}

// ---------------------------------------------------------------- resolution

TEST(ZeroSetResolution, ClosedLoopInsideACellSplitsBothWays)
{
    SurfacePtr S = bump();
    double plane[4] = {0, 0, 1, -0.1};
    ZeroRun run(S.get(), ks_bez_dot, plane);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    EXPECT_EQ(run.h.pseg0, nullptr); // nothing on the boundary
    double u = 0, v = 0;
    EXPECT_EQ(ks_zero_common_normal(cell(0, 0)->patch, &u, &v), 7);
    EXPECT_NEAR(u, 0.5, 1e-6);
    EXPECT_NEAR(v, 0.5, 1e-6);
    ASSERT_EQ(ks_zero_resolve(&run.h), 0);
    auto segs = run.segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0]->xssd0, segs[0]->xssd1); // the loop closed
    auto r = ring(segs[0]->xssd0);
    ASSERT_EQ(r.size(), 8u); // a root pair on each half of both split lines
    for (ks_xssd *x : r) {
        EXPECT_EQ(x->m_seg, 1);
        const double su = x->a.pV[0], sv = x->a.pV[1];
        EXPECT_NEAR(4 * su * sv * (1 - su) * (1 - sv), 0.1, 1e-9);
        EXPECT_TRUE(std::fabs(su - 0.5) < 1e-9 || std::fabs(sv - 0.5) < 1e-9);
    }
}

// A hand-made grid of one cell over [0, 1]^2 with the derived patch D; the
// records are given to the cell in list order.
struct OneCell {
    ks_zero_cell c{};
    ks_surface *cells_patch[1] = {nullptr};
    ks_zero_cell *cells[1] = {&c};
    ks_surface *bisp[1] = {nullptr};
    std::vector<ks_xssd *> loose;
    KS_XSS_HEADER h{};
    explicit OneCell(ks_surface *D, ks_surface *S)
    {
        c.umin = c.vmin = 0;
        c.umax = c.vmax = 1;
        c.patch = D;
        h.srfB = S;
        h.id = KS_XSS_HEADER_ID;
    }
    ~OneCell()
    {
        ks_zero_cell_release(&c);
        ks_zero_ungather(); // forgets the patch ids
        ks_db_Hsegs_contents(&h);
        for (ks_xssd *x : loose)
            ks_db_xssdl(&x);
    }
    // A root record at (u, v) with the unit uv direction d; in a point
    // segment of its own when seg is set.
    ks_xssd *root(double u, double v, double du, double dv, int code, bool seg)
    {
        double uv[2] = {u, v}, duv[2] = {du, dv}, V[3] = {u, v, 0}, dV[3] = {du, dv, 0};
        ks_xssd *x = ks_zero_bld_ssxd(nullptr, V, dV, uv, duv, code);
        if (seg) {
            ks_xss_ptseg *s = ks_bld_xss_ptseg(h.pseg0, x, x, 0, 0, 0, 0);
            h.pseg0 = s;
            x->spAspB = reinterpret_cast<struct ks_xss_spAspB *>(s);
        } else {
            loose.push_back(x);
        }
        return x;
    }
    // Puts records on the cell so that its list runs in the given order.
    void give(const std::vector<ks_xssd *> &order)
    {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto *n = static_cast<ks_zero_root *>(ks_al_mem(sizeof(ks_zero_root)));
            n->next = c.root0;
            n->flag = 0;
            n->pos = 0;
            n->xssd = *it;
            c.root0 = n;
        }
    }
};

// A dimension-1 patch of degrees (mu, 1), constant in v, with the given
// control values along u.
SurfacePtr along_u(const std::vector<double> &c)
{
    const int mu = int(c.size()) - 1;
    SurfacePtr D(ks_bld_srf_Bez(1, 0, mu, 1, 0, 0, 0, 0));
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= mu; ++i)
            srftest::control_point(D.get(), i, j)[0] = c[i];
    return D;
}

TEST(ZeroSetResolution, RootsOnAClosedSeamRunningAlongItAreNeverLinked)
{
    for (int formu : {0, 1}) {
        SurfacePtr S = flat_grid(1, 1);
        S->formu = formu;
        SurfacePtr D = along_u({-1, 1});
        OneCell one(D.get(), S.get());
        ks_xssd *e = one.root(1, 0.2, 0, 1, -1, true);
        ks_xssd *x = one.root(1, 0.8, 0, 1, 1, true);
        one.give({e, x});
        double us = -1, vs = -1;
        EXPECT_EQ(ks_zero_choose(0, &one.c, D.get(), &one.h, &us, &vs), 0);
        EXPECT_EQ(e->m_seg, formu ? 0 : 1) << formu;
        EXPECT_EQ(x->m_seg, formu ? 0 : 1) << formu;
        EXPECT_EQ(e->next == x, formu == 0) << formu;
        one.c.patch = nullptr;
    }
}

TEST(ZeroSetResolution, OnlyTheFirstTenEntriesTakePart)
{
    SurfacePtr S = flat_grid(1, 1);
    SurfacePtr D = along_u({-1, 1});
    OneCell one(D.get(), S.get());
    const double us_[10] = {0.05, 0.1, 0.15, 0.2, 0.22, 0.3, 0.33, 0.36, 0.4, 0.45};
    std::vector<ks_xssd *> order;
    for (double u : us_)
        order.push_back(one.root(u, 0, 0, 1, -1, false));
    order.push_back(one.root(0.95, 0, 0, 1, -1, false)); // the eleventh
    order.push_back(one.root(0.9, 1, 0, 1, 1, false));
    one.give(order);
    double us = -1, vs = -1;
    // Ten entries and the exit: the widest middle gap lies between 0.22 and
    // 0.3 (with the eleventh it would lie between 0.3 and 0.33).
    EXPECT_EQ(ks_zero_choose(0, &one.c, D.get(), &one.h, &us, &vs), 1);
    EXPECT_DOUBLE_EQ(us, 0.26);
    one.c.patch = nullptr;
}

TEST(ZeroSetResolution, FourRootsLinkedAcrossTheChordWithoutASignChange)
{
    // f = (u - 0.25)(u - 0.75): two zero lines up u = 0.25 and down u = 0.75.
    SurfacePtr S = flat_grid(1, 1);
    SurfacePtr D = along_u({0.1875, -0.3125, 0.1875});
    OneCell one(D.get(), S.get());
    ks_xssd *e0 = one.root(0.25, 0, 0, 1, -1, true);
    ks_xssd *x0 = one.root(0.75, 0, 0, -1, 1, true);
    ks_xssd *e1 = one.root(0.75, 1, 0, -1, -1, true);
    ks_xssd *x1 = one.root(0.25, 1, 0, 1, 1, true);
    one.give({e0, x0, e1, x1});
    double us = -1, vs = -1;
    EXPECT_EQ(ks_zero_choose(0, &one.c, D.get(), &one.h, &us, &vs), 0);
    EXPECT_EQ(e0->next, x1);
    EXPECT_EQ(e1->next, x0);
    EXPECT_EQ(e0->m_seg + x0->m_seg + e1->m_seg + x1->m_seg, 4);
    one.c.patch = nullptr;
}

TEST(ZeroSetResolution, FourRootStepWithARootOnNoSideReportsAndSplits)
{
    SurfacePtr S = flat_grid(1, 1);
    SurfacePtr D = along_u({0.1875, -0.3125, 0.1875});
    OneCell one(D.get(), S.get());
    ks_xssd *e0 = one.root(0.25, 0, 0, 1, -1, true);
    ks_xssd *x0 = one.root(0.75, 0, 0, -1, 1, true);
    ks_xssd *e1 = one.root(0.75, 0.5, 0, -1, -1, true); // inside the cell
    ks_xssd *x1 = one.root(0.25, 1, 0, 1, 1, true);
    one.give({e0, x0, e1, x1});
    ErrorLog log;
    double us = -1, vs = -1;
    const int code = ks_zero_choose(0, &one.c, D.get(), &one.h, &us, &vs);
    EXPECT_TRUE(code == 1 || code == 2) << code;
    EXPECT_EQ(ErrorLog::routine, KS_ZERO_FOUR_ROOT_ROUTINE);
    EXPECT_EQ(ErrorLog::kind, 904);
    EXPECT_EQ(e0->m_seg + x0->m_seg + e1->m_seg + x1->m_seg, 0);
    one.c.patch = nullptr;
}

TEST(ZeroSetResolution, OrderingAlongASplitLine)
{
    EXPECT_EQ(ks_zero_ordered(0.1, 0.5, -1, 1), 1);
    EXPECT_EQ(ks_zero_ordered(0.5, 0.1, 1, 1), 0);
    // Within the tolerance the direction decides.
    EXPECT_EQ(ks_zero_ordered(0.3, 0.3, 1, 1), 1);
    EXPECT_EQ(ks_zero_ordered(0.3, 0.3, -1, 1), 0);
    EXPECT_EQ(ks_zero_ordered(0.3, 0.3, -1, -1), 1);
    EXPECT_EQ(ks_zero_ordered(0.3, 0.3, 1, -1), 0);
}

// ---------------------------------------------------------------- memory

// Gathers and resolves under each refusal in turn: every refused run fails
// and gives back everything.
template <class Make> void sweep(Make make_run, const char *what)
{
    ks_Bez_free();
    ks_bi_Bez_free();
    // The root workspace persists between runs and only grows.  It starts
    // empty here, whatever tests ran before, and grows in one whole run
    // (resolution included, which may ask for more room than gathering)
    // before the hooks count, so no refused run finds it still growing.
    ks_zero_workspace_release();
    {
        auto r = make_run();
        if (ks_zero_gather(&r->h) == 0)
            ks_zero_resolve(&r->h);
        ks_zero_ungather();
        ks_db_Hsegs_contents(&r->h);
    }
    for (long k = 0;; ++k) {
        auto r = make_run();
        KsCountingMemory mem;
        mem.fail_once(k);
        g_saddle_refused = false;
        const int g = ks_zero_gather(&r->h);
        const int s = g ? 0 : ks_zero_resolve(&r->h);
        ks_zero_ungather();
        ks_db_Hsegs_contents(&r->h);
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
        if (mem.refusals() == 0)
            break;
        EXPECT_TRUE(g || s || g_saddle_refused) << what << " " << k;
        r.reset();
    }
}

TEST(ZeroSetMemory, RefusedAllocationsFailTheRunAndLeaveNothing)
{
    static SurfacePtr grid = flat_grid(2, 2), loop = bump(), two = flat_grid(2, 1);
    static double plane[4] = {1, 0.5, 0, -1.5}, cut[4] = {0, 0, 1, -0.1};
    sweep([] { return std::make_unique<ZeroRun>(grid.get(), ks_bez_dot, plane); }, "vertex");
    sweep([] { return std::make_unique<ZeroRun>(loop.get(), ks_bez_dot, cut); }, "loop");
    sweep([] { return std::make_unique<ZeroRun>(two.get(), saddle, nullptr); }, "saddle");
}

TEST(ZeroSetMemory, WorkspaceGrowsAndIsReleased)
{
    ks_zero_workspace_release();
    EXPECT_EQ(ks_zero_workspace_get()->cap, 0);
    SurfacePtr S = bump();
    double plane[4] = {1, 0, 0, -0.3};
    ZeroRun run(S.get(), ks_bez_dot, plane);
    ASSERT_EQ(ks_zero_gather(&run.h), 0);
    EXPECT_GE(ks_zero_workspace_get()->cap, 3);
    ks_zero_workspace_release();
    EXPECT_EQ(ks_zero_workspace_get()->cap, 0);
    EXPECT_EQ(ks_zero_workspace_get()->coef, nullptr);
}

} // namespace

namespace {

TEST(ZeroSetMemory, CrossDerivativeCurvesAndRootRecordsUnderRefusal)
{
    ks_Bez_free();
    SurfacePtr p = bump();
    for (int end : {0, 1}) {
        expect_refusals_fail_whole(
            [&] { return reinterpret_cast<ks_ob *>(ks_bs_Bez_uxdir(end, p.get(), nullptr)); }, end);
        ks_Bez_free();
        expect_refusals_fail_whole(
            [&] { return reinterpret_cast<ks_ob *>(ks_bs_Bez_vxdir(end, p.get(), nullptr)); }, end);
        ks_Bez_free();
    }
    KsCountingMemory mem;
    mem.fail_once(0);
    double V[3] = {0, 0, 0};
    EXPECT_EQ(ks_zero_bld_ssxd(nullptr, V, V, V, V, 1), nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
