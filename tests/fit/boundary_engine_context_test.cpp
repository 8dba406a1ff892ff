// The face-from-boundary engine's context: its records and their builders,
// the boundary chains with their corners and samples, the span tables, and
// refused allocations at every stage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

// Takes the engine context through its life, reading the stored records directly after each call.
// Boundary tests run ks_ffb_bnd_init, which turns the members into a chain of directed curve
// copies, and some then run ks_ffb_bnd_sample, which fills each segment's point set along those
// copies; the span tables need just a surface in srf. Input arrays remain the caller's, and the
// context keeps pointers into several of them, so they must outlive it. Ctx, Members and Sampled
// release what they hold in their destructors, which also covers a test that a failed ASSERT ends
// early. Where both are used, Members is declared before Ctx, so the context goes first.
struct EngineContext : BalancedMemoryTest {};

// A context released at the end of a test.
struct Ctx {
    ks_ffb *f = ks_ffb_create();
    // Passing the address lets the cleanup null f. A context whose set-up failed half way is
    // released the same way, which the refusal cases below rely on.
    ~Ctx() { ks_ffb_cleanup(&f); }
    ks_ffb *operator->() const { return f; }
};

// Owned member objects of boundaries.
struct Members {
    // The segments store these pointers in ob, so the objects have to stay alive while a context
    // refers to them.
    std::vector<ks_ob *> obs;
    ~Members()
    {
        for (ks_ob *o : obs)
            ks_delete(&o);
    }
    // Hands the same pointer back, so that an object can be created, registered for release and
    // placed in a member array in one expression.
    ks_ob *add(ks_ob *o)
    {
        obs.push_back(o);
        return o;
    }
};

ks_ob *line_ob(std::vector<double> A, std::vector<double> B, double t0 = 0.0, double t1 = 1.0)
{
    return topotest::line(A, B, t0, t1);
}

// Evaluates position only. The buffer has room for three doubles, so the curve must be
// three-dimensional.
std::vector<double> eval_crv(ks_curve *c, double t)
{
    std::vector<double> P(3);
    ks_eval1_0(t, c, P.data());
    return P;
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(EngineContext, CreatesZeroedAndCleansUpAtAnyStage)
{
    ks_ffb *f = ks_ffb_create();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nbnd, 0);
    EXPECT_EQ(f->bnd, nullptr);
    EXPECT_EQ(f->psets, nullptr);
    EXPECT_EQ(f->srf, nullptr);
    EXPECT_EQ(f->psrf, nullptr);
    EXPECT_EQ(f->hp, nullptr);
    EXPECT_EQ(f->smooth_w, 0.0);
    // The first cleanup nulls f, which makes the second one a call on a null context; that call
    // and the one with a null address both have to succeed, so cleanup can be repeated freely.
    EXPECT_EQ(ks_ffb_cleanup(&f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(ks_ffb_cleanup(&f), 0);
    EXPECT_EQ(ks_ffb_cleanup(nullptr), 0);
}

TEST_F(EngineContext, InitSetsFairingWeightTablesLimitsAndModes)
{
    // The fairing weight is 1e-4 times s for positive s: 2.0 gives 2e-4 and 0.5 gives 0.5e-4. Zero
    // and negative s both give 0, so -3.0 is accepted and turns fairing off rather than failing.
    struct Case {
        double s, smooth_w;
    } cases[] = {{2.0, 2e-4}, {0.5, 0.5e-4}, {0.0, 0.0}, {-3.0, 0.0}};
    for (const Case &c : cases) {
        Ctx x;
        const int spans[2] = {7, 9}, modes[2] = {1, -1};
        ASSERT_EQ(ks_ffb_init(x.f, c.s, 4, spans, modes), 0);
        EXPECT_DOUBLE_EQ(x->smooth_w, c.smooth_w) << c.s;
        // The third argument is the capacity of each hard table. Both tables start empty, with nhp
        // and nhn counting the rows in use.
        EXPECT_EQ(x->hcap, 4);
        EXPECT_EQ(x->nhp, 0);
        EXPECT_EQ(x->nhn, 0);
        ASSERT_NE(x->hp, nullptr);
        ASSERT_NE(x->hn, nullptr);
        // Rows of 5 doubles over one block.
        EXPECT_EQ(x->hp[3] - x->hp[0], 15);
        EXPECT_EQ(x->maxu, 7);
        EXPECT_EQ(x->maxv, 9);
        EXPECT_EQ(x->modeu, 1);
        EXPECT_EQ(x->modev, -1);
    }
    // A weight that is not finite is refused before the tables are attached, so hp is still null
    // after both calls.
    Ctx x;
    const int spans[2] = {1, 1}, modes[2] = {0, 0};
    EXPECT_EQ(ks_ffb_init(x.f, std::numeric_limits<double>::quiet_NaN(), 3, spans, modes), 1);
    EXPECT_EQ(ks_ffb_init(x.f, std::numeric_limits<double>::infinity(), 3, spans, modes), 1);
    EXPECT_EQ(x->hp, nullptr);
    EXPECT_EQ(ks_ffb_init(nullptr, 1.0, 3, spans, modes), 1);
}

TEST_F(EngineContext, PointSetBuilderFillsWeightsAndDeviations)
{
    double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, n[3] = {0, 0, 1};
    // N has an entry for each point, and a null entry means that this point has no normal. The
    // second point tests that case.
    double *P[2] = {a, b}, *N[2] = {n, nullptr};
    for (bool with_normals : {false, true}) {
        ks_pnt_set *s = ks_bld_pnt_set(2, P, with_normals ? N : nullptr, nullptr, 3.0, 0.01, 0.02, 0.9);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->n, 2);
        // The set refers to the caller's array of point pointers and makes no copy, so P must live
        // as long as the set.
        EXPECT_EQ(s->P, P);
        EXPECT_EQ(s->t, nullptr);
        EXPECT_EQ(s->uv, nullptr);
        EXPECT_EQ(s->next, nullptr);
        EXPECT_EQ(s->w, 3.0);
        EXPECT_EQ(s->tol, 0.01);
        EXPECT_EQ(s->atol, 0.02);
        EXPECT_EQ(s->frac, 0.9);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(s->pw[i], 3.0);
            // A deviation starts at -99, a marker that no measurement has been stored yet, so it
            // can't be confused with a deviation of zero.
            EXPECT_EQ(s->dev[i], -99.0);
        }
        // The normal weights exist just when a normals array is given. Then they are filled for
        // the whole set, so nw[1] is 3.0 although N[1] is null.
        if (with_normals) {
            ASSERT_NE(s->nw, nullptr);
            EXPECT_EQ(s->nw[0], 3.0);
            EXPECT_EQ(s->nw[1], 3.0);
        } else {
            EXPECT_EQ(s->nw, nullptr);
        }
        ks_ffb_pnt_sets_free(&s);
        EXPECT_EQ(s, nullptr);
    }
    // A negative count yields null instead of an error code, so callers have to test the returned
    // pointer.
    EXPECT_EQ(ks_bld_pnt_set(-1, P, nullptr, nullptr, 1, 1, 1, 1), nullptr);
}

TEST_F(EngineContext, AddPointSetAppendsBehindTheLast)
{
    double a[3] = {0, 0, 0};
    double *P[1] = {a};
    // The weights 1, 2 and 3 tell the sets apart in a debugger; the links checked below show the
    // order of appending.
    ks_pnt_set *chain = ks_bld_pnt_set(1, P, nullptr, nullptr, 1, 1, 1, 1);
    ks_pnt_set *s2 = ks_bld_pnt_set(1, P, nullptr, nullptr, 2, 1, 1, 1);
    ks_pnt_set *s3 = ks_bld_pnt_set(1, P, nullptr, nullptr, 3, 1, 1, 1);
    EXPECT_EQ(ks_add_pnt_set(s2, &chain), 0);
    EXPECT_EQ(ks_add_pnt_set(s3, &chain), 0);
    EXPECT_EQ(chain->next, s2);
    EXPECT_EQ(s2->next, s3);
    EXPECT_EQ(s3->next, nullptr);
    ks_pnt_set *empty = nullptr;
    // With no first set there is nothing to append behind, so the call fails and does not take s2
    // over. The first set of a chain has to be assigned directly.
    EXPECT_EQ(ks_add_pnt_set(s2, &empty), 1);
    // Frees all three sets through their links. s2 still belongs to this chain after the refused
    // call, so it is released once.
    ks_ffb_pnt_sets_free(&chain);
}

TEST_F(EngineContext, ShapeSetsFromPerSetArrays)
{
    double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, n0[3] = {0, 0, 1};
    double *P0[2] = {p0, p1}, *P1[1] = {p2};
    double *N0[2] = {n0, n0};
    double uv00[2] = {0.25, 0.5}, uv01[2] = {0.75, 1.0};
    double *UV0[2] = {uv00, uv01};
    double **P[2] = {P0, P1}, **N[2] = {N0, nullptr}, **UV[2] = {UV0, nullptr};
    // The first set has two points with normals and parameters; the second has one point and null
    // entries for both. This checks that optional data can be left out set by set, not just for
    // the whole call.
    int counts[2] = {2, 1};
    {
        // Nothing for no sets; a positive count needs the counts.
        Ctx x;
        EXPECT_EQ(ks_ffb_shape_sets_init(x.f, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
                  0);
        EXPECT_EQ(x->psets, nullptr);
        EXPECT_EQ(x->nshape, 0);
        EXPECT_EQ(ks_ffb_shape_sets_init(x.f, 2, nullptr, P, N, UV, nullptr, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(x->psets, nullptr);
    }
    {
        // Defaults.
        Ctx x;
        ASSERT_EQ(ks_ffb_shape_sets_init(x.f, 2, counts, P, N, UV, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(x->nshape, 2);
        // The sets are linked in the order of the input arrays, so the head is set 0.
        ks_pnt_set *a = x->psets;
        ASSERT_NE(a, nullptr);
        ks_pnt_set *b = a->next;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->next, nullptr);
        EXPECT_EQ(a->n, 2);
        EXPECT_EQ(a->P, P0);
        EXPECT_EQ(a->N, N0);
        EXPECT_EQ(b->N, nullptr);
        EXPECT_EQ(b->nw, nullptr);
        ASSERT_NE(a->uv, nullptr);
        EXPECT_NE(a->uv, UV0); // copied into a block of its own
        // Rows of two doubles lie one after another in a single block, so neighbouring row
        // pointers differ by 2.
        EXPECT_EQ(a->uv[1] - a->uv[0], 2);
        EXPECT_EQ(a->uv[0][0], 0.25);
        EXPECT_EQ(a->uv[1][1], 1.0);
        EXPECT_EQ(b->uv, nullptr);
        for (ks_pnt_set *s : {a, b}) {
            EXPECT_EQ(s->w, 1.0);
            EXPECT_DOUBLE_EQ(s->tol, 1000.0 * KS_tol_dist);
            EXPECT_EQ(s->atol, 0.001745);
            EXPECT_EQ(s->frac, 1.0);
        }
    }
    {
        // Given values unchanged, a zero tolerance included.
        Ctx x;
        // Set 0 has a zero tolerance and set 1 a zero angle tolerance. A zero must not be taken
        // for a missing value, because a distance tolerance of 0 marks hard points; defaults apply
        // when the whole array is null.
        double w[2] = {2, 3}, tol[2] = {0, 0.5}, atol[2] = {0.1, 0}, frac[2] = {0.9, 0.5};
        ASSERT_EQ(ks_ffb_shape_sets_init(x.f, 2, counts, P, nullptr, nullptr, w, tol, atol, frac), 0);
        ks_pnt_set *a = x->psets, *b = a->next;
        EXPECT_EQ(a->N, nullptr);
        EXPECT_EQ(a->w, 2.0);
        EXPECT_EQ(a->pw[1], 2.0);
        EXPECT_EQ(a->tol, 0.0);
        EXPECT_EQ(b->atol, 0.0);
        EXPECT_EQ(b->frac, 0.5);
    }
    {
        // Values that are not finite are refused, nothing attached.
        Ctx x;
        // The bad value belongs to the second set, so the null psets afterwards shows that the
        // valid first set isn't left attached either.
        double tol[2] = {0.1, std::numeric_limits<double>::quiet_NaN()};
        EXPECT_EQ(ks_ffb_shape_sets_init(x.f, 2, counts, P, nullptr, nullptr, nullptr, tol, nullptr, nullptr),
                  1);
        EXPECT_EQ(x->psets, nullptr);
        // Parameters are checked for finiteness as well: uv01 is the parameter pair of the second
        // point of set 0.
        uv01[0] = std::numeric_limits<double>::infinity();
        EXPECT_EQ(ks_ffb_shape_sets_init(x.f, 2, counts, P, N, UV, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(x->psets, nullptr);
        uv01[0] = 0.75;
    }
}

// ------------------------------------------------------------ boundaries

struct BoundaryCase {
    const char *what;
    std::vector<std::vector<std::vector<double>>> lines; // A, B per member
    // 0 for a connected chain, 2 when neighbouring members share no end point. Other refusals,
    // such as a member of the wrong type, give 1.
    int result;
    // Expected direction of each member, 1 for reversed. Left empty for failing chains, where it
    // is not read.
    std::vector<int> rev;
};

TEST_F(EngineContext, BoundaryChainsOrientOrFail)
{
    const BoundaryCase cases[] = {
        {"one member", {{{0, 0, 0}, {1, 0, 0}}}, 0, {0}},
        {"in order", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}}, 0, {0, 0}},
        {"first backwards", {{{1, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}}, 0, {1, 0}},
        {"second backwards", {{{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}}, 0, {0, 1}},
        {"both backwards", {{{1, 0, 0}, {0, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}, {{2, 1, 0}, {1, 1, 0}}},
         0,
         {1, 1, 1}},
        {"not touching", {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}}, 2, {}},
        {"third apart", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{5, 5, 0}, {6, 5, 0}}}, 2, {}},
    };
    for (const BoundaryCase &c : cases) {
        Members m;
        std::vector<ks_ob *> crvs;
        for (const auto &l : c.lines)
            crvs.push_back(m.add(line_ob(l[0], l[1])));
        Ctx x;
        // The engine takes one member array per boundary. With a single boundary, the address of
        // arr serves as that outer array.
        ks_ob **arr = crvs.data();
        int nseg = static_cast<int>(crvs.size());
        ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &arr, nullptr, nullptr, nullptr, nullptr, nullptr), c.result)
            << c.what;
        if (c.result != 0)
            continue;
        ASSERT_EQ(x->nbnd, 1);
        const ks_ffb_bnd &b = x->bnd[0];
        for (int k = 0; k < nseg; ++k) {
            const ks_ffb_seg &s = b.segs[k];
            EXPECT_EQ(s.rev, c.rev[k]) << c.what << " member " << k;
            EXPECT_EQ(s.type, KS_CURVE_ID);
            EXPECT_EQ(s.ob, crvs[k]);
            // The segment evaluates its own copy of the curve, so reversing it leaves the caller's
            // member untouched, while ob still names the original.
            EXPECT_NE(reinterpret_cast<ks_ob *>(s.crv), crvs[k]);
            // The copy runs in chain direction: reversed copies start where
            // the member ends, on the domain [-b, -a].
            const std::vector<double> &from = c.lines[k][s.rev ? 1 : 0], &to = c.lines[k][s.rev ? 0 : 1];
            // The members run over [0, 1], so a reversed copy runs over [-1, 0]: the parameter is
            // negated and still increases along the chain.
            EXPECT_EQ(s.t0, s.rev ? -1.0 : 0.0);
            EXPECT_EQ(s.t1, s.rev ? 0.0 : 1.0);
            const std::vector<double> S = eval_crv(s.crv, s.t0), E = eval_crv(s.crv, s.t1);
            EXPECT_LT(dist3(S.data(), from.data()), 1e-12) << c.what;
            EXPECT_LT(dist3(E.data(), to.data()), 1e-12) << c.what;
            EXPECT_LT(dist3(s.P0, from.data()), 1e-12);
            EXPECT_LT(dist3(s.P1, to.data()), 1e-12);
            // Unit tangents along the chain.
            for (int i = 0; i < 3; ++i) {
                // Every line in the passing cases has length 1, so the difference of its end
                // points is already the unit tangent.
                const double d = to[i] - from[i];
                EXPECT_NEAR(s.T0[i], d, 1e-12);
                EXPECT_NEAR(s.T1[i], d, 1e-12);
            }
            if (k > 0) {
                EXPECT_LT(dist3(b.segs[k - 1].P1, s.P0), 1e-12);
            }
            // Curves have no surface normals.
            EXPECT_EQ(s.N0[0], -99.0);
        }
        // An open chain: its last segment keeps -99; the corners before it
        // are true corners (right angles) with normal +-z.
        EXPECT_EQ(b.segs[nseg - 1].smooth, -99) << c.what;
        EXPECT_EQ(b.segs[nseg - 1].Nc[0], -99.0);
        for (int k = 0; k + 1 < nseg; ++k) {
            EXPECT_EQ(b.segs[k].smooth, 0) << c.what;
            // The sign depends on the turn, hence the absolute value. The chain of \"both
            // backwards\" runs (0,0), (1,0), (1,1), (2,1): its first corner turns left, +x cross
            // +y = +z, and its second turns right, +y cross +x = -z.
            EXPECT_NEAR(std::fabs(b.segs[k].Nc[2]), 1.0, 1e-12);
        }
    }
}

TEST_F(EngineContext, BoundaryMembersMustBeCurvesOrTrimmingEdges)
{
    Members m;
    ks_ob *crv = m.add(line_ob({0, 0, 0}, {1, 0, 0}));
    ks_ob *srf = m.add(topotest::plane());
    // A bare spline, not wrapped into a curve by curve_of_spline. Its end points would continue
    // the line, so the refusal comes from its type and not from a gap.
    ks_ob *bs = m.add(make_spline(3, 1, {0, 1}, {{1, 0, 0}, {1, 1, 0}}));
    for (ks_ob *bad : {srf, bs}) {
        ks_ob *arr[2] = {crv, bad};
        ks_ob **a = arr;
        int nseg = 2;
        Ctx x;
        EXPECT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &a, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    }
    // The first failing boundary ends the set-up; the context stays valid.
    ks_ob *good[1] = {crv}, *badl[1] = {srf};
    ks_ob **arrs[3] = {good, badl, good};
    int nseg[3] = {1, 1, 1};
    Ctx x;
    EXPECT_EQ(ks_ffb_bnd_init(x.f, 3, nseg, arrs, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Boundary 1 fails, so boundary 2 is never filled. Its null segs shows that the array starts
    // out zeroed, which lets the cleanup walk a partly built context.
    EXPECT_EQ(x->bnd[2].segs, nullptr);
    // No boundaries at all.
    EXPECT_EQ(ks_ffb_bnd_init(x.f, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x->nbnd, 0);
    // A positive number of boundaries needs the member counts; null arrays are accepted just for
    // zero boundaries.
    EXPECT_EQ(ks_ffb_bnd_init(x.f, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(EngineContext, BoundaryDefaultsAndGivenValues)
{
    Members m;
    ks_ob *arr[1] = {m.add(line_ob({0, 0, 0}, {1, 0, 0}))};
    // Both boundaries use the same member array, which works because each segment makes its own
    // copy of the curve.
    ks_ob **a[2] = {arr, arr};
    int nseg[2] = {1, 1};
    {
        Ctx x;
        ASSERT_EQ(ks_ffb_bnd_init(x.f, 2, nseg, a, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        for (int i = 0; i < 2; ++i) {
            const ks_ffb_bnd &b = x->bnd[i];
            EXPECT_EQ(b.trim, 1);
            EXPECT_EQ(b.w, 1.0);
            EXPECT_DOUBLE_EQ(b.tol, 1000.0 * KS_tol_dist);
            EXPECT_EQ(b.atol, 0.001745);
            // The default density follows from the default distance tolerance as 0.5 / sqrt(tol),
            // so a tighter tolerance means more samples per unit of length.
            EXPECT_DOUBLE_EQ(b.dens, 0.5 / std::sqrt(1000.0 * KS_tol_dist));
            EXPECT_EQ(b.crvs, arr);
            EXPECT_EQ(b.nseg, 1);
        }
    }
    {
        // Tolerances below the machine epsilon and densities below the
        // distance tolerance fall back on the defaults: boundaries never
        // become hard data through their tolerances.
        Ctx x;
        int trim[2] = {0, 1};
        // Boundary 0 gets values under the thresholds and falls back on the defaults, while
        // boundary 1 gets usable ones that must arrive unchanged. Shape sets differ here: they
        // keep a tolerance of 0 as given.
        double w[2] = {2, 3}, dens[2] = {0.5 * KS_tol_dist, 20}, tol[2] = {0, 0.0004},
               atol[2] = {0.5 * KS_tol_mach, 0.01};
        ASSERT_EQ(ks_ffb_bnd_init(x.f, 2, nseg, a, trim, w, dens, tol, atol), 0);
        const ks_ffb_bnd &b0 = x->bnd[0], &b1 = x->bnd[1];
        EXPECT_EQ(b0.trim, 0);
        EXPECT_EQ(b0.w, 2.0);
        EXPECT_DOUBLE_EQ(b0.tol, 1000.0 * KS_tol_dist);
        EXPECT_EQ(b0.atol, 0.001745);
        EXPECT_DOUBLE_EQ(b0.dens, 0.5 / std::sqrt(1000.0 * KS_tol_dist));
        EXPECT_EQ(b1.trim, 1);
        EXPECT_EQ(b1.w, 3.0);
        EXPECT_EQ(b1.tol, 0.0004);
        EXPECT_EQ(b1.atol, 0.01);
        EXPECT_EQ(b1.dens, 20.0);
    }
    {
        Ctx x;
        // An infinite weight on the second boundary is enough to refuse the call, although the
        // first one is valid.
        double w[2] = {1, std::numeric_limits<double>::infinity()};
        EXPECT_EQ(ks_ffb_bnd_init(x.f, 2, nseg, a, nullptr, w, nullptr, nullptr, nullptr), 1);
    }
}

// A boundary of one closed curve compares the curve's end tangent with its
// own start tangent.
TEST_F(EngineContext, ClosedSingleCurvesCompareEndWithStart)
{
    Members m;
    // A closed triangle as one degree-1 spline: a kink at its start.
    ks_ob *tri = m.add(curve_of_spline(make_spline(3, 1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}})));
    // A closed quartic leaving and reaching its start along +x.
    ks_ob *loop = m.add(topotest::curve(4, 0, 1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {0, 0, 0}}));
    // The quartic leaves along (0,0,0) to (1,0,0) and arrives along (-1,0,0) to (0,0,0). Both
    // tangents are +x, so their cross product is zero, the join counts as smooth and no corner
    // normal is stored.
    struct Case {
        ks_ob *crv;
        int smooth;
        double nz;
    } cases[] = {{tri, 0, 1.0}, {loop, 1, 0.0}};
    for (const Case &c : cases) {
        ks_ob *arr[1] = {c.crv};
        ks_ob **a = arr;
        int nseg = 1;
        Ctx x;
        ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &a, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        const ks_ffb_seg &s = x->bnd[0].segs[0];
        EXPECT_EQ(s.rev, 0);
        // Since the curve closes on itself, its single segment gets a real 0 or 1 here, where the
        // last segment of an open chain keeps -99.
        EXPECT_EQ(s.smooth, c.smooth);
        // Triangle: end tangent (0, -1, 0) x start tangent (1, 0, 0) = +z.
        EXPECT_NEAR(s.Nc[2], c.nz, 1e-12);
        EXPECT_EQ(s.Nc[0], 0.0);
    }
}

// ------------------------------------------------------------ samples

// Samples of a one-member boundary of the given curve at density dens.
struct Sampled {
    Members m;
    Ctx x;
    // A field and not a local of the constructor, because the boundary record keeps the pointer to
    // this array for as long as the context lives.
    ks_ob *arr[1];
    // Holds the code of the first step that failed, or 0 once both have passed; tests must check
    // it before they use ps().
    int result = -1;
    Sampled(ks_ob *crv, double dens, double w = 1.0)
    {
        arr[0] = m.add(crv);
        ks_ob **a = arr;
        int nseg = 1;
        double d[1] = {dens}, ww[1] = {w};
        result = ks_ffb_bnd_init(x.f, 1, &nseg, &a, nullptr, ww, d, nullptr, nullptr);
        // Sampling needs the segments built by the set-up, so it is skipped when that failed.
        if (result == 0)
            result = ks_ffb_bnd_sample(x.f);
    }
    const ks_pnt_set &ps() const { return x->bnd[0].segs[0].ps; }
};

TEST_F(EngineContext, SamplesPerSpanFollowArcLengthWithAFloor)
{
    // Straight members: one span of length L of the given degree.
    struct Case {
        const char *what;
        int degree;
        double L, dens;
        // For the line of length 0.05, int(0.79) is 0 and the floor of 2 steps gives 3 samples;
        // the quartic's degree raises that to 5. For length 2, int(31.6) = 31 steps give 32
        // samples. The cubic of length 1 at density 2.5 has 2 by length but 3 by degree, so 4
        // samples.
        int n; // 1 + max(int(L dens), degree, 2)
    } cases[] = {
        {"line 0.05 at 15.8", 1, 0.05, 15.8, 3},
        {"quadratic 0.05 at 15.8", 2, 0.05, 15.8, 3},
        {"cubic 0.05 at 15.8", 3, 0.05, 15.8, 4},
        {"quartic 0.05 at 15.8", 4, 0.05, 15.8, 5},
        {"line 2 at 15.8", 1, 2.0, 15.8, 32},
        {"cubic 1 at 2.5", 3, 1.0, 2.5, 4},
        {"cubic 1 at 5.5", 3, 1.0, 5.5, 6},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<double>> pts;
        // Evenly spaced control points make the curve x = L t whatever its degree, so its speed is
        // constant and the expected samples are evenly spaced in t and in x.
        for (int i = 0; i <= c.degree; ++i)
            pts.push_back({c.L * i / c.degree, 0.0, 0.0});
        Sampled s(topotest::curve(c.degree, 0.0, 1.0, pts), c.dens, 2.0);
        ASSERT_EQ(s.result, 0) << c.what;
        const ks_pnt_set &ps = s.ps();
        ASSERT_EQ(ps.n, c.n) << c.what;
        EXPECT_EQ(ps.w, 2.0);
        EXPECT_EQ(ps.frac, 1.0);
        EXPECT_DOUBLE_EQ(ps.tol, 1000.0 * KS_tol_dist);
        EXPECT_EQ(ps.uv, nullptr);
        EXPECT_EQ(ps.N, nullptr);
        EXPECT_EQ(ps.nw, nullptr);
        for (int i = 0; i < ps.n; ++i) {
            const double t = static_cast<double>(i) / (c.n - 1);
            EXPECT_NEAR(ps.t[i], t, 1e-14) << c.what << " " << i;
            EXPECT_NEAR(ps.P[i][0], c.L * t, 1e-12) << c.what << " " << i;
            EXPECT_EQ(ps.P[i][1], 0.0);
            EXPECT_EQ(ps.pw[i], 2.0);
            EXPECT_EQ(ps.dev[i], -99.0);
        }
        // Compared exactly: the last sample has to sit on the end of the domain itself, without
        // rounding left over from the steps.
        EXPECT_EQ(ps.t[ps.n - 1], 1.0);
    }
}

TEST_F(EngineContext, SamplesStepThroughEverySpanToItsEnd)
{
    // A line in two spans over [0, 1] and [1, 3] of lengths 1 and 2 (the
    // speed is 1): density 4 gives 4 and 8 samples; an empty span at the end
    // adds none.
    for (bool empty_end : {false, true}) {
        // The repeated last knot 3 makes a third span of zero length. It must add neither a sample
        // nor a duplicate of the end point, so both splines give the same result.
        ks_spline *bs = empty_end ? make_spline(3, 1, {0, 1, 3, 3}, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 0, 0}})
                                  : make_spline(3, 1, {0, 1, 3}, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
        Sampled s(curve_of_spline(bs), 4.0);
        ASSERT_EQ(s.result, 0) << empty_end;
        const ks_pnt_set &ps = s.ps();
        // 4 steps in the first span, 8 in the second and one starting point. The sample at t = 1,
        // where the spans meet, is counted once.
        ASSERT_EQ(ps.n, 13);
        for (int i = 0; i <= 4; ++i)
            EXPECT_NEAR(ps.t[i], 0.25 * i, 1e-14);
        // Index 5 is the first step into the second span, t = 1.25, and index 12 reaches its end,
        // t = 3.
        for (int i = 5; i < 13; ++i)
            EXPECT_NEAR(ps.t[i], 1.0 + 0.25 * (i - 4), 1e-14);
        for (int i = 0; i < 13; ++i)
            EXPECT_NEAR(ps.P[i][0], ps.t[i], 1e-12);
    }
}

TEST_F(EngineContext, SamplesOfAReversedMemberRunAlongTheChain)
{
    Members m;
    ks_ob *arr[2] = {m.add(line_ob({1, 0, 0}, {0, 0, 0})), m.add(line_ob({1, 0, 0}, {1, 1, 0}))};
    ks_ob **a = arr;
    int nseg = 2;
    // Density 3 on a member of length 1 gives 3 steps, so 4 samples.
    double dens[1] = {3.0};
    Ctx x;
    ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &a, nullptr, nullptr, dens, nullptr, nullptr), 0);
    ASSERT_EQ(ks_ffb_bnd_sample(x.f), 0);
    const ks_pnt_set &ps = x->bnd[0].segs[0].ps;
    ASSERT_EQ(ps.n, 4);
    for (int i = 0; i < 4; ++i) {
        // The first member is stored backwards, so its copy lives on [-1, 0]. The parameters run
        // from -1 up to 0 while x runs from 0 to 1, against the direction of the original line.
        EXPECT_NEAR(ps.t[i], -1.0 + i / 3.0, 1e-14);
        EXPECT_NEAR(ps.P[i][0], i / 3.0, 1e-12); // from (0, 0, 0) toward (1, 0, 0)
    }
}

// The bump face of height h: (u, v, 16 h u (1 - u) v (1 - v)) over the unit
// square, its loop the unit square counter-clockwise on z = 0.
double bump_z(double h, double u, double v) { return 16 * h * u * (1 - u) * v * (1 - v); }
// Normalises the cross product of the partials (1, 0, zu) and (0, 1, zv), which is (-zu, -zv, 1),
// so the result points upward. For h = 0.2 at (0.5, 0): zu = 0 and zv = 0.8, giving about (0,
// -0.625, 0.781).
void bump_normal(double h, double u, double v, double *N)
{
    const double zu = 16 * h * (1 - 2 * u) * v * (1 - v), zv = 16 * h * u * (1 - u) * (1 - 2 * v);
    const double l = std::sqrt(zu * zu + zv * zv + 1);
    N[0] = -zu / l;
    N[1] = -zv / l;
    N[2] = 1 / l;
}

TEST_F(EngineContext, TrimmingEdgeSamplesLieOnTheFaceWithItsNormals)
{
    const double h = 0.2;
    ks_face *face = topotest::efx_bump_face(h);
    std::vector<ks_tedge *> edges = topotest::edges_of(face);
    // The loops below index exactly four edges, in both directions.
    ASSERT_EQ(edges.size(), 4u);
    // The second pass offers the edges in the order 3, 2, 1, 0. They then join up just when each
    // is reversed, so the whole loop is traversed the other way round.
    for (bool backwards : {false, true}) {
        std::vector<ks_ob *> crvs;
        for (int k = 0; k < 4; ++k)
            crvs.push_back(edges[backwards ? 3 - k : k]);
        ks_ob **a = crvs.data();
        int nseg = 4;
        // Each side has length 1, so density 6 gives 6 steps and 7 samples.
        double dens[1] = {6.0};
        Ctx x;
        ASSERT_EQ(ks_ffb_bnd_init(x.f, 1, &nseg, &a, nullptr, nullptr, dens, nullptr, nullptr), 0);
        ASSERT_EQ(ks_ffb_bnd_sample(x.f), 0);
        for (int k = 0; k < 4; ++k) {
            const ks_ffb_seg &s = x->bnd[0].segs[k];
            EXPECT_EQ(s.type, KS_TEDGE_ID);
            EXPECT_EQ(s.rev, backwards ? 1 : 0);
            // A closed chain of right-angled corners, turning about +z
            // (counter-clockwise) or -z (backwards): the surface normal at
            // the corners of the bump is +z.
            EXPECT_EQ(s.smooth, 0);
            EXPECT_NEAR(s.Nc[2], backwards ? -1.0 : 1.0, 1e-12);
            const ks_pnt_set &ps = s.ps;
            ASSERT_EQ(ps.n, 7);
            // Trimming edges lie on a surface, so their samples carry normals and normal weights,
            // which plain curves leave null.
            ASSERT_NE(ps.N, nullptr);
            ASSERT_NE(ps.nw, nullptr);
            for (int i = 0; i < ps.n; ++i) {
                const double *P = ps.P[i];
                // The loop lies on the sides of the unit square, where the
                // bump is flat but tilted across the side.
                EXPECT_NEAR(P[2], bump_z(h, P[0], P[1]), 1e-12);
                // The expected normal comes from the closed formula at the sampled position,
                // independent of the engine's own evaluation.
                double N[3];
                bump_normal(h, P[0], P[1], N);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(ps.N[i][c], N[c], 1e-12) << k << " " << i;
                EXPECT_EQ(ps.nw[i], 1.0);
            }
            // The end samples have to agree with the end data stored at set-up in both position
            // and normal, otherwise corners and samples would describe different boundaries.
            EXPECT_NEAR(dist3(ps.P[0], s.P0), 0.0, 1e-12);
            EXPECT_NEAR(dist3(ps.P[ps.n - 1], s.P1), 0.0, 1e-12);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(s.N0[c], ps.N[0][c], 1e-12);
                EXPECT_NEAR(s.N1[c], ps.N[ps.n - 1][c], 1e-12);
            }
        }
        // The chain's first point: (0, 0) counter-clockwise, and the start
        // of the reversed left side, (0, 0) again, backwards.
        const ks_ffb_seg &s0 = x->bnd[0].segs[0];
        EXPECT_NEAR(s0.P0[0], 0.0, 1e-12);
        EXPECT_NEAR(s0.P0[1], 0.0, 1e-12);
        // Counter-clockwise, the chain leaves the origin along the bottom side, +x. Backwards, it
        // leaves along the left side, +y.
        EXPECT_NEAR(s0.T0[0], backwards ? 0.0 : 1.0, 1e-12);
        EXPECT_NEAR(s0.T0[1], backwards ? 1.0 : 0.0, 1e-12);
    }
    topotest::free_hand_face(face);
}

// ------------------------------------------------------------ span tables

TEST_F(EngineContext, SpanTablesHoldTheDistinctKnots)
{
    // u: quadratic with knots 0 0 | 1 1 2 3 | 3 (an empty span at 1); v:
    // linear with knots 0, 0.5, 2.
    std::vector<double> pts;
    // Six by three control points: the knot vectors have no extra end knots, so the count is knots
    // - degree + 1, which is 7 - 2 + 1 = 6 in u and 3 - 1 + 1 = 3 in v.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    Ctx x;
    x->srf = srftest::make_surface(3, 2, 1, {0, 0, 1, 1, 2, 3, 3}, {0, 0.5, 2}, pts);
    ASSERT_EQ(ks_ffb_tables(x.f), 0);
    // The seven u knots hold four distinct values, so there are three spans and nu + 1 = 4 breaks.
    // The doubled knot at 1 produces no span of its own.
    ASSERT_EQ(x->nu, 3);
    ASSERT_EQ(x->nv, 2);
    EXPECT_EQ(std::vector<double>(x->ubrk, x->ubrk + 4), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<double>(x->vbrk, x->vbrk + 3), (std::vector<double>{0, 0.5, 2}));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(x->nbad[i][j], 0);
            EXPECT_EQ(x->nbad_n[i][j], 0);
            EXPECT_EQ(x->nsamp[i][j], 0);
            EXPECT_EQ(x->marks[i][j], 0u);
        }
    EXPECT_EQ(x->cur_u, 0);
    // A span includes its lower break and not its upper one, so u = 1 falls in span 1. The end of
    // the domain belongs to the last span, and values outside are clamped: -5 gives 0 and 9 gives
    // 2. Direction 1 is u and 2 is v; other directions give -1.
    struct Case {
        int dir;
        double x;
        int span;
    } cases[] = {{1, -5, 0}, {1, 0, 0}, {1, 0.99, 0}, {1, 1, 1}, {1, 2.5, 2}, {1, 3, 2}, {1, 9, 2},
                 {1, 1.5, 1}, {1, 0.5, 0}, {2, 0.49, 0}, {2, 0.5, 1}, {2, 2, 1}, {2, -1, 0},
                 {3, 1, -1},  {0, 1, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(ks_ffb_span_find(x.f, c.dir, c.x), c.span) << c.dir << " " << c.x;
        if (c.dir == 1) {
            // A search also records the span it found, separately for each direction. The queries
            // jump up and back down, so the result must not depend on the span recorded before.
            EXPECT_EQ(x->cur_u, c.span);
        }
        if (c.dir == 2) {
            EXPECT_EQ(x->cur_v, c.span);
        }
    }
    // Tables built again for another surface replace the old ones.
    ks_ob *old = reinterpret_cast<ks_ob *>(x->srf);
    // The pointer is overwritten on the next line, so the old surface is released first; the
    // tables are plain copies of its knots until they are rebuilt.
    ks_delete(&old);
    x->srf = topotest::plane(0, 2, 0, 1);
    ASSERT_EQ(ks_ffb_tables(x.f), 0);
    EXPECT_EQ(x->nu, 1);
    EXPECT_EQ(x->nv, 1);
    EXPECT_EQ(x->ubrk[1], 2.0);
    EXPECT_EQ(ks_ffb_tables_free(x.f), 0);
    EXPECT_EQ(x->ubrk, nullptr);
    EXPECT_EQ(x->nu, 0);
    // Without tables a search reports -1 instead of reading the freed breaks, so callers need to
    // check for it.
    EXPECT_EQ(ks_ffb_span_find(x.f, 1, 0.5), -1);
}

} // namespace
