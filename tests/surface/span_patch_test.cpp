// One span of a surface as a Bezier or power-basis patch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "random_surfaces.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"

using srftest::dist;
using srftest::eval;

namespace {

// Patches go back through ks_ret_bi_Bez, which takes the address of the pointer, so the deleter
// passes its own copy. The allocation tests below bypass this deleter and call ks_db_srf.
struct PatchDeleter {
    void operator()(ks_surface *s) const { ks_ret_bi_Bez(&s); }
};
using PatchPtr = std::unique_ptr<ks_surface, PatchDeleter>;

// The largest distance between the patch and the surface over a 5 x 5
// sample of the patch's own domain.
double patch_deviation(const ks_surface *srf, const ks_surface *patch)
{
    // A patch has one span in each direction, so its corner nodes node0 and noden carry its whole
    // parameter interval.
    const double u0 = *patch->node0->u, u1 = *patch->noden->u;
    const double v0 = *patch->node0->v, v1 = *patch->noden->v;
    double worst = 0.0;
    // The fractions stop short of 0 and 1 because eval needs parameters strictly inside the
    // domain.
    for (double a : {0.02, 0.25, 0.5, 0.75, 0.98})
        for (double b : {0.02, 0.25, 0.5, 0.75, 0.98}) {
            const double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0);
            // Both surfaces are evaluated at the same (u, v), so a patch agrees only if it keeps
            // the parameter interval of its span instead of being rescaled to 0..1.
            worst = std::fmax(worst, dist(eval(srf, u, v), eval(patch, u, v)));
        }
    return worst;
}

struct ExtractCase {
    const char *name;
    srftest::RandomShape shape;
};

// The shape values run: degrees in u and v, span counts in u and v, rational flags in u and v,
// double knot, clamped. The span counts include the empty spans of a double knot, so the walk
// below meets those as well.
const ExtractCase kExtract[] = {
    {"bicubic clamped", {3, 3, 4, 3, 0, 0, false, true}},
    {"bicubic unclamped", {3, 3, 4, 3, 0, 0, false, false}},
    {"mixed degrees with double knots", {2, 3, 5, 4, 0, 0, true, false}},
    {"degree one", {1, 1, 3, 2, 0, 0, false, true}},
    {"rational flags 1", {3, 2, 4, 3, 1, 1, true, false}},
    {"rational u only, flag 1", {2, 2, 3, 3, 1, 0, false, false}},
    {"rational flags -1", {3, 2, 4, 3, -1, -1, true, false}},
    {"rational v only, flag -1", {2, 3, 3, 4, 0, -1, false, true}},
    {"quartic by linear", {4, 1, 3, 3, 1, 1, false, false}},
};

} // namespace

// Every non-empty span comes back as a one-patch Bezier surface that agrees
// with the surface, with the surface's degrees and storage flags; a cursor on
// the first node of a multiple knot gives null and err 0.
TEST(SpanPatch, EverySpanAgreesWithTheSurface)
{
    // The seed is raised before each use, so the first case draws with 12 and no two cases share a
    // seed.
    unsigned seed = 11;
    for (const ExtractCase &c : kExtract) {
        SCOPED_TRACE(c.name);
        SurfacePtr srf = srftest::random_surface(c.shape, ++seed);
        ASSERT_TRUE(srf);
        // Both counts are checked after the walk, so a case cannot pass by meeting no real span,
        // or no empty one where a double knot was asked for.
        int spans = 0, empty = 0;
        for (int j = 0; j < srf->nv; ++j)
            for (int i = 0; i < srf->nu; ++i) {
                // The cursor names a span by its lower corner node: node (i, j) stands for the
                // span that runs to the next node in u and in v.
                ks_snode *r = ks_snd_ij(srf.get(), i, j);
                ASSERT_TRUE(r);
                srf->node = r;
                // The start value is neither 0 nor an error code used here, so the check for 0
                // proves that the call wrote the flag.
                int err = -7;
                PatchPtr patch(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
                EXPECT_EQ(srf->node, r) << "the cursor is read, not moved";
                EXPECT_EQ(err, 0);
                // These are pointer comparisons: the nodes of a multiple knot share one stored
                // knot, so equal addresses mark a span of zero length. Comparing the values would
                // need a dereference, as in the checks further down.
                if (r->unext->u == r->u || r->vnext->v == r->v) {
                    EXPECT_FALSE(patch) << "empty span " << i << "," << j;
                    ++empty;
                    continue;
                }
                ASSERT_TRUE(patch) << i << "," << j;
                ++spans;
                EXPECT_EQ(patch->nu, 1);
                EXPECT_EQ(patch->nv, 1);
                EXPECT_EQ(patch->mu, srf->mu);
                EXPECT_EQ(patch->mv, srf->mv);
                EXPECT_EQ(patch->ratu, srf->ratu);
                EXPECT_EQ(patch->ratv, srf->ratv);
                EXPECT_EQ(srftest::grid_fault(patch.get()), "");
                // The corner knots are copied, not computed, so they are compared exactly and
                // without a tolerance.
                EXPECT_EQ(*patch->node0->u, *r->u);
                EXPECT_EQ(*patch->noden->u, *r->unext->u);
                EXPECT_EQ(*patch->node0->v, *r->v);
                EXPECT_EQ(*patch->noden->v, *r->vnext->v);
                EXPECT_LT(patch_deviation(srf.get(), patch.get()), 1e-12) << i << "," << j;
            }
        EXPECT_GT(spans, 0);
        if (c.shape.double_knot) {
            EXPECT_GT(empty, 0);
        }
    }
}

// A patch handed back is refilled for the next span: the caller needs one
// patch for a whole walk.
TEST(SpanPatch, GivenPatchIsReused)
{
    // The shape has no double knot, so every span is non-empty and each call in the walk must
    // return a patch.
    SurfacePtr srf = srftest::random_surface({3, 2, 3, 3, 1, 1, false, false}, 5);
    ASSERT_TRUE(srf);
    // A raw pointer is used because the same patch passes through all nine calls. The first call
    // gets null and builds it, the later ones must return the pointer they were given, and it is
    // handed back once after the walk.
    ks_surface *patch = nullptr;
    for (int j = 0; j < srf->nv; ++j)
        for (int i = 0; i < srf->nu; ++i) {
            srf->node = ks_snd_ij(srf.get(), i, j);
            int err = -1;
            ks_surface *got = ks_srf_sp_to_Bez(srf.get(), patch, &err);
            ASSERT_TRUE(got);
            EXPECT_EQ(err, 0);
            if (patch) {
                EXPECT_EQ(got, patch);
            }
            patch = got;
            EXPECT_LT(patch_deviation(srf.get(), patch), 1e-12);
        }
    ks_ret_bi_Bez(&patch);
}

TEST(SpanPatch, EmptySpanLeavesTheGivenPatchAlone)
{
    // With a double knot, column 0 is an ordinary span and column 1 an empty one, which gives a
    // filled patch first and then a span that yields nothing.
    SurfacePtr srf = srftest::random_surface({2, 2, 4, 4, 0, 0, true, true}, 3);
    ASSERT_TRUE(srf);
    srf->node = srf->node0;
    int err = -1;
    PatchPtr patch(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
    ASSERT_TRUE(patch);
    const std::vector<double> before = srftest::points(patch.get());
    // Column 1 is the first node of the double knot.
    srf->node = ks_snd_ij(srf.get(), 1, 0);
    // This confirms that the fixture really put the double knot at column 1; otherwise the null
    // result below would prove nothing.
    ASSERT_EQ(srf->node->unext->u, srf->node->u);
    err = -1;
    // Null with err 0 means an empty span, whereas null with err 1 means refusal. The patch still
    // belongs to the caller after a null result, so its PatchPtr hands it back as usual.
    EXPECT_EQ(ks_srf_sp_to_Bez(srf.get(), patch.get(), &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(srftest::points(patch.get()), before);
}

TEST(SpanPatch, RefusedInputs)
{
    SurfacePtr srf = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 9);
    ASSERT_TRUE(srf);
    int err = 42;
    EXPECT_EQ(ks_srf_sp_to_Bez(nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, 42) << "a null surface leaves the flag untouched";
    EXPECT_EQ(ks_srf_sp_to_pow(nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, 42);

    // A dimension of 0 makes the surface itself invalid. It is restored right after, so the
    // refusals that follow can only come from the patch passed in.
    srf->dim = 0;
    EXPECT_EQ(ks_srf_sp_to_Bez(srf.get(), nullptr, &err), nullptr);
    EXPECT_EQ(err, 1);
    srf->dim = 3;

    // Patches of another shape are not written into.
    struct Wrong {
        // The surface has dimension 3, degrees 2 by 2 and no weights. Each row departs from that
        // in one respect, so each shape check is exercised by itself.
        const char *name;
        int dim, mu, mv, ratu, ratv;
    } wrong[] = {{"dimension", 2, 2, 2, 0, 0},
                 {"u degree", 3, 3, 2, 0, 0},
                 {"v degree", 3, 2, 1, 0, 0},
                 {"rational", 3, 2, 2, 1, 1}};
    for (const Wrong &w : wrong) {
        SCOPED_TRACE(w.name);
        SurfacePtr p(ks_bld_srf_Bez(w.dim, 0, w.mu, w.mv, w.ratu, w.ratv, 0, 0));
        ASSERT_TRUE(p);
        // Known values go into every component, weights included, so that the comparison after the
        // call shows any write into the refused patch.
        for (ks_snode *r = p->node0; r; r = r->vnext)
            for (ks_snode *n = r; n; n = n->unext)
                for (int e = 0; e < KS_SRF_DIMH(p.get()); ++e)
                    n->Pw[e] = 0.5;
        const std::vector<double> before = srftest::points(p.get());
        err = -1;
        EXPECT_EQ(ks_srf_sp_to_Bez(srf.get(), p.get(), &err), nullptr);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(srftest::points(p.get()), before);
    }
    // Nor a surface of more than one span, nor the surface itself.
    SurfacePtr other = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 10);
    err = -1;
    EXPECT_EQ(ks_srf_sp_to_Bez(srf.get(), other.get(), &err), nullptr);
    EXPECT_EQ(err, 1);
    err = -1;
    EXPECT_EQ(ks_srf_sp_to_Bez(srf.get(), srf.get(), &err), nullptr);
    EXPECT_EQ(err, 1);
}

// Pole flags of a patch follow the edges of the domain its span touches.
TEST(SpanPatch, PoleFlags)
{
    // Bit 1 marks the low end of the domain and bit 2 the high end. A span keeps a bit only if it
    // touches that end: with nu 3 and poleu 3, span 0 gives 1, span 1 gives 0 and span 2 gives 2,
    // while a single span keeps 3. A value outside 0..3, such as 7, gives 0.
    struct Case {
        int nu, poleu, span, expected;
    } cases[] = {{1, 3, 0, 3}, {3, 3, 0, 1}, {3, 3, 1, 0}, {3, 3, 2, 2}, {3, 1, 0, 1},
                 {3, 1, 2, 0}, {3, 2, 0, 0}, {3, 2, 2, 2}, {3, 0, 0, 0}, {3, 7, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "nu " << c.nu << " poleu " << c.poleu << " span "
                                        << c.span);
        SurfacePtr srf = srftest::random_surface({2, 2, c.nu, 1, 0, 0, false, true}, 4);
        ASSERT_TRUE(srf);
        // The flags are set by hand without touching the control points, so the expected values
        // rest on the flags and the position of the span alone.
        srf->poleu = c.poleu;
        srf->polev = c.poleu;
        srf->node = ks_snd_ij(srf.get(), c.span, 0);
        int err = -1;
        PatchPtr patch(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->poleu, c.expected);
        // One span in v: the v flag passes as in the nu = 1 case.
        EXPECT_EQ(patch->polev, c.poleu == 3 ? 3 : (c.poleu == 1 || c.poleu == 2 ? c.poleu : 0));
    }
}

TEST(SpanPatch, RationalCornersKeepTheirWeights)
{
    // The surface must be clamped here: only then does it start at its first control point, which
    // makes the two corner nodes comparable.
    SurfacePtr srf = srftest::random_surface({2, 2, 3, 3, 1, 1, false, true}, 21);
    ASSERT_TRUE(srf);
    srf->node = srf->node0;
    int err = -1;
    PatchPtr patch(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->ratu, 1);
    EXPECT_EQ(patch->ratv, 1);
    // At the clamped corner the surface's weight is its first control weight
    // and the point its first control point.
    const double *S = srf->node0->Pw;
    // The four stored components are three coordinates and the weight, compared as they are
    // stored, without dividing by the weight.
    const double *B = patch->node0->Pw;
    for (int e = 0; e < 4; ++e)
        EXPECT_NEAR(B[e], S[e], 1e-14) << e;
}

TEST(SpanPatch, OneSpanBezierComesBackUnchanged)
{
    // A clamped surface with a single span is already in Bezier form, so extraction must reproduce
    // its control points under each of the three storage flags.
    for (int rat : {0, 1, -1}) {
        SurfacePtr srf = srftest::random_surface({3, 2, 1, 1, rat, rat, false, true}, 30);
        ASSERT_TRUE(srf);
        int err = -1;
        PatchPtr patch(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
        ASSERT_TRUE(patch);
        expect_near_all(srftest::points(patch.get()), srftest::points(srf.get()), 1e-14);
        EXPECT_EQ(patch->ratu, rat);
    }
}

// Power coefficients: sum P[i][j] s^i t^j over the local parameters.
TEST(SpanPatch, PowerFormEvaluatesAndConvertsBack)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        SurfacePtr srf = srftest::random_surface({3, 2, 3, 2, rat, rat, false, false}, 40);
        ASSERT_TRUE(srf);
        srf->node = ks_snd_ij(srf.get(), 1, 1);
        int err = -1;
        // The Bezier patch stays alive through the whole loop because it serves as the reference
        // that the power form is evaluated against.
        PatchPtr bez(ks_srf_sp_to_Bez(srf.get(), nullptr, &err));
        ASSERT_TRUE(bez);
        const std::vector<double> bezier = srftest::points(bez.get());
        const double u0 = *bez->node0->u, u1 = *bez->noden->u;
        const double v0 = *bez->node0->v, v1 = *bez->noden->v;
        PatchPtr pw(ks_srf_sp_to_pow(srf.get(), nullptr, &err));
        ASSERT_TRUE(pw);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pw->stype, KS_POWER);
        EXPECT_EQ(pw->ratu, rat) << "the flags stay";
        const int dim = 3, dimh = KS_SRF_DIMH(pw.get());
        for (double s : {0.0, 0.3, 1.0})
            for (double t : {0.0, 0.6, 1.0}) {
                // Columns hold the powers of s and rows the powers of t. At s = t = 0 std::pow(0,
                // 0) is 1, so the sum reduces to the coefficient in the first node.
                std::vector<double> acc(static_cast<size_t>(dimh), 0.0);
                ks_snode *row = pw->node0;
                for (int j = 0; j <= pw->mv; ++j, row = row->vnext) {
                    ks_snode *n = row;
                    for (int i = 0; i <= pw->mu; ++i, n = n->unext)
                        for (int e = 0; e < dimh; ++e)
                            acc[static_cast<size_t>(e)] += n->Pw[e] * std::pow(s, i) * std::pow(t, j);
                }
                std::vector<double> P(acc.begin(), acc.begin() + dim);
                // For both rational flags the sums are weighted coordinates with the weight in
                // component 3, so the point appears only after this division.
                if (rat)
                    for (double &x : P)
                        x /= acc[3];
                const double u = u0 + s * (u1 - u0), v = v0 + t * (v1 - v0);
                // eval needs strictly interior points; the ends go to the patch.
                const double uu = std::fmin(std::fmax(u, u0 + 1e-13), u1 - 1e-13);
                const double vv = std::fmin(std::fmax(v, v0 + 1e-13), v1 - 1e-13);
                // At the ends the reference point is shifted by 1e-13 in the parameter, so this
                // bound is wider than the 1e-12 used for interior samples.
                EXPECT_LT(dist(P, eval(bez.get(), uu, vv)), 1e-11) << s << "," << t;
            }
        // The conversion back works in place on the same patch. The control points are then
        // compared only for flags 0 and -1.
        ks_srf_pow_to_Bez(pw.get());
        EXPECT_EQ(pw->stype, KS_BEZIER);
        if (rat != 1)
            expect_near_all(srftest::points(pw.get()), bezier, 1e-12);
    }
}

TEST(SpanPatch, PowerRoundTripSetsBezierType)
{
    SurfacePtr srf = srftest::random_surface({2, 3, 1, 1, 0, 0, false, true}, 50);
    ASSERT_TRUE(srf);
    const std::vector<double> before = srftest::points(srf.get());
    // The 01 variant is kept on the way to power form, but the way back sets plain KS_BEZIER, so a
    // round trip does not restore the original type.
    srf->stype = KS_BEZIER01;
    EXPECT_EQ(ks_srf_Bez_to_pow(srf.get()), srf.get());
    EXPECT_EQ(srf->stype, KS_POWER01);
    ks_srf_pow_to_Bez(srf.get());
    EXPECT_EQ(srf->stype, KS_BEZIER);
    expect_near_all(srftest::points(srf.get()), before, 1e-13);
    EXPECT_EQ(ks_srf_Bez_to_pow(nullptr), nullptr);
    // There is no result to check: the call has only to return when given null.
    ks_srf_pow_to_Bez(nullptr);
}

using SpanPatchMemory = BalancedMemoryTest;

// Every refused allocation gives null with err 1 and leaves nothing behind;
// with every allocation granted the patch is right.
TEST_F(SpanPatchMemory, RefusedAllocations)
{
    // A shape no other test leaves in the pool of temporary patches, so that
    // the patch is built here.
    SurfacePtr srf = srftest::random_surface({5, 1, 3, 3, 1, 1, false, false}, 60, 2);
    ASSERT_TRUE(srf);
    srf->node = ks_snd_ij(srf.get(), 1, 1);
    // Each round refuses one allocation further along. The loop ends at the first round in which
    // nothing was refused, which means that k has passed the last allocation the call makes.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        int err = -1;
        ks_surface *patch = ks_srf_sp_to_Bez(srf.get(), nullptr, &err);
        if (mem.refusals() == 0) {
            ASSERT_TRUE(patch);
            EXPECT_EQ(err, 0);
            EXPECT_LT(patch_deviation(srf.get(), patch), 1e-12);
            // The patch is deleted, not handed back for reuse, so it does not stay behind as live
            // memory.
            ks_db_srf(&patch);
            // Had a patch been reused, round 0 would have met no allocation to refuse and the
            // failure paths would have gone untested.
            EXPECT_GT(k, 0) << "the patch was built here";
            break;
        }
        EXPECT_EQ(patch, nullptr) << k;
        EXPECT_EQ(err, 1) << k;
        // The bound stops the loop if the call never gets through without a refusal.
        ASSERT_LT(k, 10000);
    }
    mem.fail_from(-1);
    srf.reset();
}

namespace {

// Hangs an empty procedural record (no callbacks, no data) on the surface.
void make_procedural(ks_surface *s)
{
    // Both blocks come from ks_al_mem and nothing in the test frees them directly: once attached,
    // they go with the surface.
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    auto *rec = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    // A failed ASSERT returns from this helper only, and it needs the helper to return void; the
    // calling test carries on.
    ASSERT_TRUE(ops && rec);
    *ops = ks_prc_srf_ops{};
    *rec = ks_prc_srf{};
    // The record points back to the surface that carries it.
    rec->srf = s;
    rec->ops = ops;
    ASSERT_EQ(ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, 0, 3), 1);
}

} // namespace

// The procedural evaluator travels with the patch; when it cannot, the
// answer is null with err 2 and the patch built for it is gone.
TEST_F(SpanPatchMemory, ProceduralDataTravelsWithThePatch)
{
    SurfacePtr srf = srftest::random_surface({4, 1, 3, 2, 0, 0, false, false}, 70, 2);
    ASSERT_TRUE(srf);
    make_procedural(srf.get());
    srf->node = ks_snd_ij(srf.get(), 1, 1);
    // Without this flag the test could pass with err 1 alone, never reaching a refusal while the
    // procedural record is being copied.
    bool saw_err2 = false;
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        int err = -1;
        ks_surface *patch = ks_srf_sp_to_Bez(srf.get(), nullptr, &err);
        if (mem.refusals() == 0) {
            ASSERT_TRUE(patch);
            EXPECT_EQ(err, 0);
            // The patch must answer as procedural itself, which shows that the record was attached
            // to it and not just left on the surface.
            EXPECT_EQ(ks_q_srf_prc(patch), 1);
            ks_db_srf(&patch);
            break;
        }
        EXPECT_EQ(patch, nullptr) << k;
        // Which code appears depends on how far the call got: 1 while the patch is being made, 2
        // once its procedural data cannot follow.
        EXPECT_TRUE(err == 1 || err == 2) << k << " err " << err;
        saw_err2 = saw_err2 || err == 2;
        ASSERT_LT(k, 10000);
    }
    EXPECT_TRUE(saw_err2);
    mem.fail_from(-1);
    srf.reset();
}
