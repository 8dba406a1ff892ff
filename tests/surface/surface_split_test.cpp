// Splitting Bezier patches and combining control nets: the pieces of a split
// patch evaluate like the surface the patch came from (checked with the
// recursive basis definition over the stored knots and points), a linear
// combination evaluates like the combination of its operands, and inputs of
// the wrong shape or refused allocations leave everything as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "refused_allocations.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "object/surface/surface_attributes.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/surface_nodes.h"
#include "surface/editing/surface_split.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

struct Snapshot {
    int dim, mu, mv, nu, nv, ratu, ratv, poleu, polev, stype;
    std::vector<double> uk, vk, pts;
    bool operator==(const Snapshot &o) const
    {
        return dim == o.dim && mu == o.mu && mv == o.mv && nu == o.nu && nv == o.nv &&
               ratu == o.ratu && ratv == o.ratv && poleu == o.poleu && polev == o.polev &&
               stype == o.stype && uk == o.uk && vk == o.vk && pts == o.pts;
    }
};

Snapshot snap(const ks_surface *s)
{
    return {s->dim,   s->mu,    s->mv,    s->nu,
            s->nv,    s->ratu,  s->ratv,  s->poleu,
            s->polev, s->stype, srftest::u_knots(s), srftest::v_knots(s),
            srftest::points(s)};
}

double u0(const ks_surface *s) { return *s->node0->u; }
double u1(const ks_surface *s) { return *s->noden->u; }
double v0(const ks_surface *s) { return *s->node0->v; }
double v1(const ks_surface *s) { return *s->noden->v; }

// Every non-empty span of the surface as a Bezier patch (owned).
std::vector<SurfacePtr> bezier_patches(ks_surface *s)
{
    std::vector<SurfacePtr> out;
    for (int j = 0; j < s->nv; ++j)
        for (int i = 0; i < s->nu; ++i) {
            ks_snode *n = ks_snd_ij(s, i, j);
            if (n->u == n->unext->u || n->v == n->vnext->v)
                continue;
            s->node = n;
            int err = -1;
            ks_surface *p = ks_srf_sp_to_Bez(s, nullptr, &err);
            EXPECT_TRUE(p) << i << "," << j << " err " << err;
            if (p)
                out.emplace_back(p);
        }
    return out;
}

// The patch evaluates like the reference surface on a lattice inside its
// own domain.
void expect_matches(const ks_surface *piece, const ks_surface *ref, double eps,
                    const std::string &what)
{
    ASSERT_EQ(srftest::grid_fault(piece), "") << what;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const double u = u0(piece) + (u1(piece) - u0(piece)) * (i + 0.31) / 5.0;
            const double v = v0(piece) + (v1(piece) - v0(piece)) * (j + 0.67) / 5.0;
            EXPECT_LT(srftest::dist(srftest::eval(piece, u, v), srftest::eval(ref, u, v)), eps)
                << what << " at " << u << "," << v;
        }
}

ks_surface *blank_like(const ks_surface *p)
{
    return ks_bld_srf_Bez(p->dim, 0, p->mu, p->mv, p->ratu, p->ratv, 0, 0);
}

const RandomShape kShapes[] = {
    {3, 2, 4, 3, 0, 0, true, true},   {2, 3, 5, 4, 1, 1, true, true},
    {3, 3, 4, 4, -1, -1, true, true}, {2, 2, 3, 5, 0, 0, true, false},
    {3, 2, 4, 3, 1, 0, true, false},  {1, 2, 4, 3, 0, 1, false, true},
    {4, 1, 3, 2, -1, 0, true, true},
};

} // namespace

// Every span of random surfaces (plain, rational in both storages, with
// double knots and unclamped ends), cut in u and then in v: both pieces
// evaluate like the surface on their ranges, and the ranges meet at t.
TEST(SurfaceSplit, BezierPiecesEvaluateLikeTheSurface)
{
    unsigned seed = 5;
    for (const auto &shape : kShapes) {
        SurfacePtr srf = srftest::random_surface(shape, seed++);
        ASSERT_TRUE(srf);
        for (auto &patch : bezier_patches(srf.get())) {
            for (int dir = 0; dir < 2; ++dir) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " dir " + std::to_string(dir));
                SurfacePtr left(blank_like(patch.get()));
                ASSERT_TRUE(left);
                const double a = dir ? v0(patch.get()) : u0(patch.get());
                const double b = dir ? v1(patch.get()) : u1(patch.get());
                const double t = a + 0.37 * (b - a);
                if (dir)
                    ks_Bezs_spl_v(patch.get(), t, left.get());
                else
                    ks_Bezs_spl_u(patch.get(), t, left.get());
                EXPECT_DOUBLE_EQ(dir ? v0(patch.get()) : u0(patch.get()), t);
                EXPECT_DOUBLE_EQ(dir ? v1(patch.get()) : u1(patch.get()), b);
                EXPECT_DOUBLE_EQ(dir ? v0(left.get()) : u0(left.get()), a);
                EXPECT_DOUBLE_EQ(dir ? v1(left.get()) : u1(left.get()), t);
                EXPECT_EQ(left->ratu, patch->ratu);
                EXPECT_EQ(left->ratv, patch->ratv);
                expect_matches(left.get(), srf.get(), 1e-12, "left");
                expect_matches(patch.get(), srf.get(), 1e-12, "kept");
            }
        }
    }
}

// A fraction patch (type 104) is cut at a fraction of its domain.
TEST(SurfaceSplit, FractionPatchIsCutAtAFraction)
{
    SurfacePtr srf = srftest::random_surface({3, 2, 1, 1, 1, 1, false, true}, 41);
    ASSERT_TRUE(srf);
    // Move the patch onto [2, 6] x [-1, 1].
    srftest::Rows g = srftest::rows(srf.get());
    *g[0][0]->u = 2.0;
    *g[0].back()->u = 6.0;
    *g[0][0]->v = -1.0;
    *g.back()[0]->v = 1.0;
    SurfacePtr ref(ks_srf_copy(srf.get(), nullptr));
    ASSERT_TRUE(ref);
    for (int dir = 0; dir < 2; ++dir) {
        SurfacePtr patch(ks_srf_copy(srf.get(), nullptr));
        ASSERT_TRUE(patch);
        patch->stype = KS_BEZIER01;
        SurfacePtr left(blank_like(patch.get()));
        if (dir) {
            ks_Bezs_spl_v(patch.get(), 0.25, left.get());
            EXPECT_DOUBLE_EQ(v0(patch.get()), -0.5);
            EXPECT_DOUBLE_EQ(v1(left.get()), -0.5);
            EXPECT_DOUBLE_EQ(v0(left.get()), -1.0);
        } else {
            ks_Bezs_spl_u(patch.get(), 0.25, left.get());
            EXPECT_DOUBLE_EQ(u0(patch.get()), 3.0);
            EXPECT_DOUBLE_EQ(u1(patch.get()), 6.0);
            EXPECT_DOUBLE_EQ(u1(left.get()), 3.0);
            EXPECT_DOUBLE_EQ(u0(left.get()), 2.0);
        }
        expect_matches(left.get(), ref.get(), 1e-12, "left");
        expect_matches(patch.get(), ref.get(), 1e-12, "kept");
    }
}

// A collapsed start edge goes with the left piece; the kept piece's flags
// describe its own net.
TEST(SurfaceSplit, PoleFlagsFollowThePieces)
{
    // Bilinear-by-quadratic patch whose u start column collapses to a point.
    SurfacePtr patch = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                                        {0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 0, 1, 1, 0, 2, 1, 1});
    ASSERT_TRUE(patch);
    ks_set_poleuv(patch.get());
    ASSERT_EQ(patch->poleu, 1);
    SurfacePtr left(blank_like(patch.get()));
    ks_Bezs_spl_u(patch.get(), 0.5, left.get());
    EXPECT_EQ(left->poleu, 1);
    EXPECT_EQ(patch->poleu, 0);
}

// A patch whose u domain has no length is cut at fraction 0: no division by
// zero, the patch keeps its net and left collapses onto the start column.
TEST(SurfaceSplit, ZeroLengthDomainCutsAtTheStart)
{
    SurfacePtr patch(ks_bld_srf_Bez(3, 0, 2, 1, 0, 0, 0, 0));
    ASSERT_TRUE(patch);
    double x = 0.0;
    for (ks_snode *r = patch->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < 3; ++e)
                n->Pw[e] = (x += 0.5);
    *patch->noden->u = *patch->node0->u; // distinct doubles, equal values
    const std::vector<double> net = srftest::points(patch.get());
    SurfacePtr left(blank_like(patch.get()));
    ks_Bezs_spl_u(patch.get(), *patch->node0->u, left.get());
    EXPECT_EQ(srftest::points(patch.get()), net);
    for (ks_snode *r = left->node0, *p = patch->node0; r; r = r->vnext, p = p->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(n->Pw[e], p->Pw[e]);
}

// Inputs the split cannot use leave the patch and the left surface as they
// were (and the sanitizers quiet).
TEST(SurfaceSplit, UnfitInputsChangeNothing)
{
    SurfacePtr patch = srftest::random_surface({3, 2, 1, 1, 1, 1, false, true}, 7);
    SurfacePtr two_spans = srftest::random_surface({3, 2, 2, 1, 0, 0, false, true}, 8);
    SurfacePtr unclamped = srftest::random_surface({3, 2, 1, 1, 1, 1, false, false}, 9);
    ASSERT_TRUE(patch && two_spans && unclamped);
    SurfacePtr same_points(ks_srf_copy(patch.get(), nullptr));
    struct Case {
        const char *what;
        std::function<ks_surface *()> left; // null: no left surface
        ks_surface *bez;
        double t;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"no left", [] { return nullptr; }, patch.get(), 0.5},
        {"left of another u degree", [] { return ks_bld_srf_Bez(3, 0, 2, 2, 1, 1, 0, 0); },
         patch.get(), 0.5},
        {"left of another v degree", [] { return ks_bld_srf_Bez(3, 0, 3, 3, 1, 1, 0, 0); },
         patch.get(), 0.5},
        {"left without weights", [] { return ks_bld_srf_Bez(3, 0, 3, 2, 0, 0, 0, 0); },
         patch.get(), 0.5},
        {"left of another dimension", [] { return ks_bld_srf_Bez(2, 0, 3, 2, 1, 1, 0, 0); },
         patch.get(), 0.5},
        {"left of two spans", [] { return srftest::random_surface({3, 2, 2, 1, 1, 1, false, true}, 3).release(); },
         patch.get(), 0.5},
        {"patch of two spans", [] { return ks_bld_srf_Bez(3, 0, 3, 2, 0, 0, 0, 0); },
         two_spans.get(), 0.5},
        {"unclamped patch", [] { return ks_bld_srf_Bez(3, 0, 3, 2, 1, 1, 0, 0); },
         unclamped.get(), 0.5},
        {"unclamped left", [] { return srftest::random_surface({3, 2, 1, 1, 1, 1, false, false}, 4).release(); },
         patch.get(), 0.5},
        {"NaN parameter", [] { return ks_bld_srf_Bez(3, 0, 3, 2, 1, 1, 0, 0); }, patch.get(), nan},
        {"infinite parameter", [] { return ks_bld_srf_Bez(3, 0, 3, 2, 1, 1, 0, 0); }, patch.get(),
         std::numeric_limits<double>::infinity()},
    };
    for (const auto &c : cases)
        for (int dir = 0; dir < 2; ++dir) {
            SurfacePtr left(c.left());
            const Snapshot before = snap(c.bez);
            const Snapshot left_before = left ? snap(left.get()) : Snapshot{};
            if (dir)
                ks_Bezs_spl_v(c.bez, c.t, left.get());
            else
                ks_Bezs_spl_u(c.bez, c.t, left.get());
            EXPECT_TRUE(snap(c.bez) == before) << c.what << " dir " << dir;
            if (left) {
                EXPECT_TRUE(snap(left.get()) == left_before) << c.what << " dir " << dir;
            }
        }
    // The patch as its own left, and null patches.
    const Snapshot before = snap(patch.get());
    ks_Bezs_spl_u(patch.get(), 0.5, patch.get());
    ks_Bezs_spl_v(patch.get(), 0.5, patch.get());
    EXPECT_TRUE(snap(patch.get()) == before);
    ks_Bezs_spl_u(nullptr, 0.5, same_points.get());
    ks_Bezs_spl_v(nullptr, 0.5, same_points.get());
    EXPECT_TRUE(snap(same_points.get()) == before);
    EXPECT_EQ(ks_Bezs_prc_spl(patch.get(), 0, 0.5, same_points.get()), 1);
    EXPECT_EQ(ks_Bezs_prc_spl(nullptr, 0, 0.5, same_points.get()), 1);
}

namespace {

// The paraboloid (u, v, (u^2 + v^2) / 10) with its first partials.
int paraboloid(double u, double v, int nu, int nv, ks_surface *, double **out)
{
    if (nu > 1 || nv > 1)
        return 0;
    const double P[3] = {u, v, 0.1 * (u * u + v * v)};
    const double Su[3] = {1, 0, 0.2 * u};
    const double Sv[3] = {0, 1, 0.2 * v};
    const double *src[3] = {P, Su, Sv};
    const int count = (nu == 0 && nv == 0) ? 1 : 3;
    for (int k = 0; k < count; ++k)
        if (out[k])
            for (int i = 0; i < 3; ++i)
                out[k][i] = src[k][i];
    return 1;
}

// A bilinear net over [0, 1]^2 carrying the paraboloid's evaluator.
SurfacePtr procedural_patch()
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                          {0, 0, 0, 1, 0, 0.1, 0, 1, 0.1, 1, 1, 0.2});
    if (!s)
        return nullptr;
    ks_prc_srf *rec = ks_prc_srf_bld(s, 0.0, 1, nullptr, nullptr, paraboloid, nullptr, nullptr);
    if (!rec || !ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1)) {
        ks_srf_db_prc(&rec, 0, 0);
        ks_db_srf(&s);
        return nullptr;
    }
    return SurfacePtr(s);
}

void expect_corners_on_paraboloid(const ks_surface *s, const std::string &what)
{
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            const double u = *n->u, v = *n->v;
            EXPECT_NEAR(n->Pw[0], u, 1e-12) << what;
            EXPECT_NEAR(n->Pw[1], v, 1e-12) << what;
            EXPECT_NEAR(n->Pw[2], 0.1 * (u * u + v * v), 1e-12) << what;
        }
}

} // namespace

// A procedural patch is split through its evaluator: both pieces carry it
// and both nets lie on the exact surface; the plain entries take that road
// too.
TEST(SurfaceSplit, ProceduralPatchKeepsItsEvaluator)
{
    for (int dir = 0; dir < 2; ++dir)
        for (int entry = 0; entry < 2; ++entry) {
            const std::string what = "dir " + std::to_string(dir) + " entry " + std::to_string(entry);
            SurfacePtr patch = procedural_patch();
            ASSERT_TRUE(patch);
            SurfacePtr left(ks_bld_srf_Bez(3, 0, 1, 1, 0, 0, 0, 0));
            if (entry == 0)
                EXPECT_EQ(ks_Bezs_prc_spl(patch.get(), dir, 0.25, left.get()), 0) << what;
            else if (dir)
                ks_Bezs_spl_v(patch.get(), 0.25, left.get());
            else
                ks_Bezs_spl_u(patch.get(), 0.25, left.get());
            EXPECT_EQ(ks_q_srf_prc(patch.get()), 1) << what;
            EXPECT_EQ(ks_q_srf_prc(left.get()), 1) << what;
            EXPECT_DOUBLE_EQ(dir ? v1(left.get()) : u1(left.get()), 0.25) << what;
            EXPECT_DOUBLE_EQ(dir ? v0(patch.get()) : u0(patch.get()), 0.25) << what;
            expect_corners_on_paraboloid(patch.get(), what + " kept");
            expect_corners_on_paraboloid(left.get(), what + " left");
        }
}

struct SurfaceSplitMemory : BalancedMemoryTest {};

// Each allocation of a procedural split refused in turn: either -1 with the
// patch as it was and the left surface without derived data, or (when only
// a cache such as a box could not be made) a complete split; nothing leaked.
TEST_F(SurfaceSplitMemory, RefusedAllocationsLeaveTheProceduralPatchAlone)
{
    bool failed_once = false;
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        SurfacePtr patch = procedural_patch();
        SurfacePtr left(ks_bld_srf_Bez(3, 0, 1, 1, 0, 0, 0, 0));
        ASSERT_TRUE(patch && left);
        const Snapshot before = snap(patch.get());
        mem.fail_once(k);
        const int rc = ks_Bezs_prc_spl(patch.get(), 0, 0.25, left.get());
        const bool refused = mem.refusals() != 0;
        mem.fail_from(-1);
        if (rc == 0) {
            EXPECT_EQ(ks_q_srf_prc(left.get()), 1) << k;
            EXPECT_EQ(ks_q_srf_prc(patch.get()), 1) << k;
            EXPECT_DOUBLE_EQ(u0(patch.get()), 0.25) << k;
            EXPECT_DOUBLE_EQ(u1(left.get()), 0.25) << k;
            expect_corners_on_paraboloid(patch.get(), "kept " + std::to_string(k));
            expect_corners_on_paraboloid(left.get(), "left " + std::to_string(k));
        } else {
            EXPECT_EQ(rc, -1) << k;
            EXPECT_TRUE(refused) << k;
            failed_once = true;
            EXPECT_TRUE(snap(patch.get()) == before) << k;
            EXPECT_EQ(ks_q_srf_prc(patch.get()), 1) << k;
            EXPECT_EQ(left->sub, nullptr) << k;
        }
        patch.reset();
        left.reset();
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
        ASSERT_LT(k, 10000);
    }
    EXPECT_TRUE(failed_once);
}

namespace {

// A surface with S's knots and weights and fresh random coordinates.
SurfacePtr partner(const ks_surface *S, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::vector<double> pts = srftest::points(S);
    const int dim = S->dim, dimh = KS_SRF_DIMH(S);
    const bool homogeneous = S->ratu == -1 || S->ratv == -1;
    for (size_t k = 0; k < pts.size(); k += static_cast<size_t>(dimh)) {
        const double w = dimh > dim ? pts[k + static_cast<size_t>(dim)] : 1.0;
        for (int e = 0; e < dim; ++e)
            pts[k + static_cast<size_t>(e)] = homogeneous ? coord(rng) * w : coord(rng);
    }
    return srftest::surface(dim, S->mu, S->mv, srftest::u_knots(S), srftest::v_knots(S), pts,
                            S->ratu, S->ratv);
}

} // namespace

// a S + b T evaluates like a S(u, v) + b T(u, v) everywhere, for plain and
// rational nets (shared weights), multiple knots and unclamped ends; the
// operands stay as they were.
TEST(SurfaceLinearComb, EvaluatesLikeTheCombination)
{
    unsigned seed = 90;
    const double coeffs[][2] = {{1.0, 1.0}, {2.5, -0.75}, {0.0, 1.0}, {-1.0, 0.0}};
    for (const auto &shape : kShapes)
        for (const auto &c : coeffs) {
            SurfacePtr S = srftest::random_surface(shape, seed);
            SurfacePtr T = partner(S.get(), seed + 1000);
            ++seed;
            ASSERT_TRUE(S && T);
            const Snapshot s_before = snap(S.get()), t_before = snap(T.get());
            SurfacePtr R(ks_srf_linear_comb(c[0], S.get(), c[1], T.get()));
            ASSERT_TRUE(R);
            EXPECT_EQ(srftest::grid_fault(R.get()), "");
            EXPECT_EQ(srftest::u_knots(R.get()), s_before.uk);
            EXPECT_EQ(srftest::v_knots(R.get()), s_before.vk);
            EXPECT_TRUE(snap(S.get()) == s_before);
            EXPECT_TRUE(snap(T.get()) == t_before);
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) {
                    const double u = u0(S.get()) + (u1(S.get()) - u0(S.get())) * (i + 0.41) / 6.0;
                    const double v = v0(S.get()) + (v1(S.get()) - v0(S.get())) * (j + 0.23) / 6.0;
                    const auto ps = srftest::eval(S.get(), u, v), pt = srftest::eval(T.get(), u, v);
                    std::vector<double> want(ps.size());
                    for (size_t e = 0; e < ps.size(); ++e)
                        want[e] = c[0] * ps[e] + c[1] * pt[e];
                    EXPECT_LT(srftest::dist(srftest::eval(R.get(), u, v), want), 1e-12)
                        << "seed " << seed << " at " << u << "," << v;
                }
        }
}

// S - S is a net of zeros; the result carries no evaluator or analytic type
// of S and its pole flags describe its own net.
TEST(SurfaceLinearComb, ResultIsAPlainSurface)
{
    SurfacePtr P = procedural_patch();
    ASSERT_TRUE(P);
    P->stype = 1; // labelled a plane
    SurfacePtr R(ks_srf_linear_comb(1.0, P.get(), -1.0, P.get()));
    ASSERT_TRUE(R);
    EXPECT_EQ(ks_q_srf_prc(R.get()), 0);
    EXPECT_EQ(R->stype, 0);
    for (double x : srftest::points(R.get()))
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(R->poleu, 3);
    EXPECT_EQ(R->polev, 3);
    EXPECT_EQ(ks_q_srf_prc(P.get()), 1);
}

// Operands that differ in structure are refused before their nets are
// walked together.
TEST(SurfaceLinearComb, MismatchedOperandsAreRefused)
{
    const RandomShape base{3, 2, 4, 3, 1, 1, false, true};
    SurfacePtr S = srftest::random_surface(base, 1);
    ASSERT_TRUE(S);
    struct Case {
        const char *what;
        SurfacePtr T;
    };
    auto shaped = [&](int mu, int mv, int nu, int nv, int ratu, int ratv, int dim) {
        return srftest::random_surface({mu, mv, nu, nv, ratu, ratv, false, true}, 2, dim);
    };
    Case cases[] = {
        {"u degree", shaped(2, 2, 5, 3, 1, 1, 3)},   {"v degree", shaped(3, 3, 4, 2, 1, 1, 3)},
        {"u spans", shaped(3, 2, 5, 3, 1, 1, 3)},    {"v spans", shaped(3, 2, 4, 4, 1, 1, 3)},
        {"u spans fewer", shaped(3, 2, 1, 3, 1, 1, 3)},
        {"not rational", shaped(3, 2, 4, 3, 0, 0, 3)},
        {"homogeneous storage", shaped(3, 2, 4, 3, -1, -1, 3)},
        {"rational in u only", shaped(3, 2, 4, 3, 1, 0, 3)},
        {"dimension 2", shaped(3, 2, 4, 3, 1, 1, 2)}, {"dimension 4", shaped(3, 2, 4, 3, 1, 1, 4)},
    };
    const Snapshot before = snap(S.get());
    for (auto &c : cases) {
        ASSERT_TRUE(c.T) << c.what;
        const Snapshot t_before = snap(c.T.get());
        EXPECT_EQ(ks_srf_linear_comb(1.0, S.get(), 2.0, c.T.get()), nullptr) << c.what;
        EXPECT_EQ(ks_srf_linear_comb(1.0, c.T.get(), 2.0, S.get()), nullptr) << c.what;
        EXPECT_TRUE(snap(c.T.get()) == t_before) << c.what;
    }
    EXPECT_TRUE(snap(S.get()) == before);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ks_srf_linear_comb(1.0, nullptr, 1.0, S.get()), nullptr);
    EXPECT_EQ(ks_srf_linear_comb(1.0, S.get(), 1.0, nullptr), nullptr);
    EXPECT_EQ(ks_srf_linear_comb(nan, S.get(), 1.0, S.get()), nullptr);
    EXPECT_EQ(ks_srf_linear_comb(1.0, S.get(), std::numeric_limits<double>::infinity(), S.get()),
              nullptr);
    EXPECT_TRUE(snap(S.get()) == before);
}

// Each allocation of a combination refused in turn: null, nothing leaked,
// operands unchanged; for a multi-span net and a one-patch net.
TEST_F(SurfaceSplitMemory, RefusedAllocationsOfACombination)
{
    const RandomShape shapes[] = {{3, 2, 4, 3, 1, 1, true, true}, {2, 3, 1, 1, -1, -1, false, true}};
    for (const auto &shape : shapes) {
        SurfacePtr S = srftest::random_surface(shape, 12);
        SurfacePtr T = partner(S.get(), 13);
        ASSERT_TRUE(S && T);
        const Snapshot s_before = snap(S.get()), t_before = snap(T.get());
        const size_t live = mem.live();
        for (long k = 0;; ++k) {
            mem.fail_once(k);
            ks_surface *R = ks_srf_linear_comb(0.5, S.get(), 2.0, T.get());
            if (mem.refusals() == 0) {
                ASSERT_TRUE(R);
                ks_db_srf(&R);
                break;
            }
            EXPECT_EQ(R, nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
            EXPECT_TRUE(snap(S.get()) == s_before) << k;
            EXPECT_TRUE(snap(T.get()) == t_before) << k;
            ASSERT_LT(k, 10000);
        }
        mem.fail_from(-1);
    }
}
