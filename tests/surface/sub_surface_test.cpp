// Sub-surfaces: copies of sub-grids, copies and in-place trims to parameter
// boxes, and planes rebuilt over a new box.  A sub-surface must evaluate like
// its source on its domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "random_surfaces.h"
#include "surface/knots/knot_insertion.h"
#include "surface/editing/sub_surface.h"
#include "surface_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Position, or position and first partials, through the kernel's evaluation.
std::vector<double> eval_n(ks_surface *s, double u, double v, int n, int quadrant = 1)
{
    double buf[3][4] = {};
    double *out[3] = {buf[0], buf[1], buf[2]};
    EXPECT_GE(ks_eval2_n(u, v, s, quadrant, n, out), 0);
    std::vector<double> r;
    for (int k = 0; k < (n ? 3 : 1); ++k)
        r.insert(r.end(), buf[k], buf[k] + s->dim);
    return r;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::fmax(d, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? d : 1e300;
}

double umin(const ks_surface *s) { return *s->node0->u; }
double umax(const ks_surface *s) { return *s->noden->u; }
double vmin(const ks_surface *s) { return *s->node0->v; }
double vmax(const ks_surface *s) { return *s->noden->v; }

// Largest difference between sub and its source over sub's domain: positions
// and first partials at random interior points, positions on a grid that
// includes the domain's edges and corners; positions also against the
// independent evaluation of the source's net.
double deviation(ks_surface *sub, ks_surface *src, unsigned seed)
{
    const double u0 = umin(sub), u1 = umax(sub), v0 = vmin(sub), v1 = vmax(sub);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> fu(u0, u1), fv(v0, v1);
    double worst = 0.0;
    for (int i = 0; i < 120; ++i) {
        const double u = fu(rng), v = fv(rng);
        worst = std::fmax(worst, max_diff(eval_n(sub, u, v, 1), eval_n(src, u, v, 1)));
        worst = std::fmax(worst, max_diff(eval_n(sub, u, v, 0), srftest::eval(src, u, v)));
    }
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            const double u = i == 6 ? u1 : u0 + (u1 - u0) * i / 6.0;
            const double v = j == 6 ? v1 : v0 + (v1 - v0) * j / 6.0;
            worst = std::fmax(worst, max_diff(eval_n(sub, u, v, 0), eval_n(src, u, v, 0)));
        }
    return worst;
}

struct Snapshot {
    std::vector<double> uk, vk, pts;
    explicit Snapshot(const ks_surface *s)
        : uk(srftest::u_knots(s)), vk(srftest::v_knots(s)), pts(srftest::points(s))
    {
    }
    bool operator==(const Snapshot &o) const { return uk == o.uk && vk == o.vk && pts == o.pts; }
};

const srftest::RandomShape kShapes[] = {
    {3, 3, 4, 4, 0, 0, true, true},   {3, 2, 5, 4, 1, 1, true, false},
    {2, 3, 4, 5, -1, -1, true, true}, {1, 2, 3, 4, 0, 1, true, true},
    {3, 1, 5, 3, 1, 0, true, false},  {4, 4, 3, 3, 1, 1, false, true},
};

// A box for the given seed: random cuts, cuts exactly on knots, cuts within
// the knot tolerance of knots, and cuts beyond the domain.
void box_for(const ks_surface *s, int kind, std::mt19937 &rng, double uv0[2], double uv1[2])
{
    const std::vector<double> uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    const double u0 = umin(s), u1 = umax(s), v0 = vmin(s), v1 = vmax(s);
    std::uniform_real_distribution<double> f(0.0, 1.0);
    double a = u0 + (u1 - u0) * 0.45 * f(rng), b = u1 - (u1 - u0) * 0.45 * f(rng);
    double c = v0 + (v1 - v0) * 0.45 * f(rng), d = v1 - (v1 - v0) * 0.45 * f(rng);
    const size_t iu = static_cast<size_t>(s->mu), iv = static_cast<size_t>(s->mv);
    switch (kind) {
    case 1: // on interior knots
        a = uk[iu];
        c = vk[iv];
        b = uk[uk.size() - 1 - iu];
        d = vk[vk.size() - 1 - iv];
        if (b <= a)
            b = u1;
        if (d <= c)
            d = v1;
        break;
    case 2: // just inside and outside interior knots
        a = uk[iu] - 0.3 * KS_tol_knot;
        c = vk[iv] + 0.3 * KS_tol_knot;
        b = uk[uk.size() - 1 - iu] + 0.3 * KS_tol_knot;
        d = vk[vk.size() - 1 - iv] - 0.3 * KS_tol_knot;
        if (b <= a + 10 * KS_tol_knot)
            b = u1;
        if (d <= c + 10 * KS_tol_knot)
            d = v1;
        break;
    case 3: // beyond the domain on two sides
        a = u0 - 1.0;
        d = v1 + 2.0;
        break;
    case 4: // the whole domain
        a = u0;
        b = u1;
        c = v0;
        d = v1;
        break;
    default:
        break;
    }
    uv0[0] = a;
    uv0[1] = c;
    uv1[0] = b;
    uv1[1] = d;
}

// Refuses allocation 0, 1, 2 ... of make() in turn until a run meets no
// refusal: a refused run answers null and leaves no block behind; the last
// run builds the surface.
template <class Make> void refuse_each(KsCountingMemory &mem, Make make)
{
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_surface *r = make();
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(r, nullptr);
            ks_db_srf(&r);
            EXPECT_EQ(mem.live(), live);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
        if (r)
            ks_db_srf(&r);
    }
}

struct SubSurfaceTest : BalancedMemoryTest {};

} // namespace

// ================================================================ uv box

TEST_F(SubSurfaceTest, BoxCopiesEvaluateLikeTheSource)
{
    unsigned seed = 100;
    for (const auto &shape : kShapes)
        for (int kind = 0; kind < 5; ++kind) {
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_TRUE(s);
            std::mt19937 rng(seed);
            double uv0[2], uv1[2];
            box_for(s.get(), kind, rng, uv0, uv1);
            const Snapshot before(s.get());
            SurfacePtr sub(ks_srf_sub_uvbox(uv0, uv1, s.get()));
            ASSERT_TRUE(sub) << kind;
            EXPECT_TRUE(Snapshot(s.get()) == before) << "the source is unchanged";
            ASSERT_EQ(srftest::grid_fault(sub.get()), "") << kind;
            // The copy's domain is the clipped box.
            EXPECT_EQ(umin(sub.get()), std::fmax(uv0[0], umin(s.get()))) << kind;
            EXPECT_EQ(vmin(sub.get()), std::fmax(uv0[1], vmin(s.get()))) << kind;
            EXPECT_EQ(umax(sub.get()), std::fmin(uv1[0], umax(s.get()))) << kind;
            EXPECT_EQ(vmax(sub.get()), std::fmin(uv1[1], vmax(s.get()))) << kind;
            EXPECT_EQ(sub->sub, nullptr);
            EXPECT_LT(deviation(sub.get(), s.get(), seed), 1e-12)
                << "shape " << shape.mu << shape.mv << " rat " << shape.ratu << shape.ratv
                << " kind " << kind;
            if (kind == 1 || kind == 2) {
                // Cut on (or within the tolerance of) knots: no span of zero
                // length sits at the copy's ends.
                const std::vector<double> k = srftest::u_knots(sub.get());
                EXPECT_LT(k[static_cast<size_t>(sub->mu - 1)], k[static_cast<size_t>(sub->mu)]);
                EXPECT_LT(k[k.size() - 1 - static_cast<size_t>(sub->mu)],
                          k[k.size() - static_cast<size_t>(sub->mu)]);
            }
        }
}

TEST_F(SubSurfaceTest, BoxCopyRefusals)
{
    SurfacePtr s = srftest::random_surface(kShapes[1], 7);
    const double u0 = umin(s.get()), u1 = umax(s.get()), v0 = vmin(s.get()), v1 = vmax(s.get());
    const double mid_u = 0.5 * (u0 + u1), mid_v = 0.5 * (v0 + v1);
    struct Case {
        double a[2], b[2];
    };
    const Case cases[] = {
        {{mid_u, v0}, {mid_u + 0.5 * KS_tol_knot, v1}}, // thinner than the tolerance in u
        {{u0, mid_v}, {u1, mid_v}},                    // flat in v
        {{mid_u, v0}, {mid_u - 1, v1}},                // inverted
        {{u1 + 1, v0}, {u1 + 2, v1}},                  // beyond the domain
        {{kNaN, v0}, {u1, v1}},
        {{u0, v0}, {u1, std::numeric_limits<double>::infinity()}},
    };
    const Snapshot before(s.get());
    for (const Case &c : cases) {
        EXPECT_EQ(ks_srf_sub_uvbox(c.a, c.b, s.get()), nullptr) << c.a[0] << " " << c.b[0];
        ks_srf_sub_trim(c.a, c.b, s.get());
        EXPECT_TRUE(Snapshot(s.get()) == before) << c.a[0] << " " << c.b[0];
    }
    const double a[2] = {u0, v0}, b[2] = {u1, v1};
    EXPECT_EQ(ks_srf_sub_uvbox(nullptr, b, s.get()), nullptr);
    EXPECT_EQ(ks_srf_sub_uvbox(a, nullptr, s.get()), nullptr);
    EXPECT_EQ(ks_srf_sub_uvbox(a, b, nullptr), nullptr);
}

TEST_F(SubSurfaceTest, BoxCopyRefusedAllocations)
{
    SurfacePtr s = srftest::random_surface(kShapes[2], 9);
    const double u0 = umin(s.get()), u1 = umax(s.get()), v0 = vmin(s.get()), v1 = vmax(s.get());
    const double a[2] = {0.7 * u0 + 0.3 * u1, 0.8 * v0 + 0.2 * v1};
    const double b[2] = {0.2 * u0 + 0.8 * u1, 0.4 * v0 + 0.6 * v1};
    const Snapshot before(s.get());
    refuse_each(mem, [&] { return ks_srf_sub_uvbox(a, b, s.get()); });
    EXPECT_TRUE(Snapshot(s.get()) == before);
}

// ============================================================ sub-grid copy

TEST_F(SubSurfaceTest, SubGridCopyKeepsKnotsRunsAndShape)
{
    unsigned seed = 200;
    for (const auto &shape : kShapes) {
        SurfacePtr s = srftest::random_surface(shape, ++seed);
        const std::vector<double> uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
        // Start two spans in, past the empty span of the double knot, where
        // there is room; else take the whole direction.
        const int iu = s->nu > 3 ? 2 : 0, iv = s->nv > 3 ? 2 : 0;
        const int nsu = s->nu - iu, nsv = s->nv - iv;
        s->node = srftest::rows(s.get())[static_cast<size_t>(s->mv - 1 + iv)]
                                        [static_cast<size_t>(s->mu - 1 + iu)];
        SurfacePtr c(ks_srf_sub_copy(nsu, nsv, s.get()));
        ASSERT_TRUE(c);
        ASSERT_EQ(srftest::grid_fault(c.get()), "");
        EXPECT_EQ(c->nu, nsu);
        EXPECT_EQ(c->nv, nsv);
        // Its knots are the source's from the start column on, with the same
        // runs of shared values, and its own.
        const std::vector<double> cu = srftest::u_knots(c.get()), cv = srftest::v_knots(c.get());
        EXPECT_EQ(cu, std::vector<double>(uk.begin() + iu, uk.begin() + iu + static_cast<long>(cu.size())));
        EXPECT_EQ(cv, std::vector<double>(vk.begin() + iv, vk.begin() + iv + static_cast<long>(cv.size())));
        const auto sr = srftest::rows(s.get()), cr = srftest::rows(c.get());
        for (size_t i = 1; i < cr[0].size(); ++i) {
            EXPECT_EQ(cr[0][i]->u == cr[0][i - 1]->u,
                      sr[0][i + static_cast<size_t>(iu)]->u == sr[0][i - 1 + static_cast<size_t>(iu)]->u)
                << i;
            EXPECT_NE(cr[0][i]->u, sr[0][i + static_cast<size_t>(iu)]->u);
        }
        for (size_t j = 1; j < cr.size(); ++j)
            EXPECT_EQ(cr[j][0]->v == cr[j - 1][0]->v,
                      sr[j + static_cast<size_t>(iv)][0]->v == sr[j - 1 + static_cast<size_t>(iv)][0]->v)
                << j;
        EXPECT_LT(deviation(c.get(), s.get(), seed), 1e-12) << shape.mu << shape.mv;
    }
}

TEST_F(SubSurfaceTest, SubGridCopyRefusals)
{
    SurfacePtr s = srftest::random_surface(kShapes[0], 5);
    s->node = s->node0;
    EXPECT_EQ(ks_srf_sub_copy(0, 1, s.get()), nullptr);
    EXPECT_EQ(ks_srf_sub_copy(1, -1, s.get()), nullptr);
    EXPECT_EQ(ks_srf_sub_copy(s->nu + 1, 1, s.get()), nullptr) << "beyond the grid";
    EXPECT_EQ(ks_srf_sub_copy(1, s->nv + 1, s.get()), nullptr);
    EXPECT_EQ(ks_srf_sub_copy(1, 1, nullptr), nullptr);
    // A cursor outside the control region.
    s->node = s->node0->uprev;
    EXPECT_EQ(ks_srf_sub_copy(1, 1, s.get()), nullptr);
    s->node = s->node0;
    SurfacePtr whole(ks_srf_sub_copy(s->nu, s->nv, s.get()));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(Snapshot(whole.get()) == Snapshot(s.get()));
    // Every allocation refused in turn.
    refuse_each(mem, [&] { return ks_srf_sub_copy(2, 3, s.get()); });
}

// ============================================================== in-place trim

TEST_F(SubSurfaceTest, TrimmedSurfacesEvaluateLikeTheSource)
{
    unsigned seed = 300;
    for (const auto &shape : kShapes)
        for (int kind = 0; kind < 5; ++kind) {
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            SurfacePtr src(static_cast<ks_surface *>(ks_copy(s.get())));
            std::mt19937 rng(seed);
            double uv0[2], uv1[2];
            box_for(s.get(), kind, rng, uv0, uv1);
            void *block = ks_al_mem(8);
            ASSERT_EQ(ks_sub_str_add(&s->sub, block, 99, 8, 3), 1);
            ks_srf_sub_trim(uv0, uv1, s.get());
            ASSERT_EQ(srftest::grid_fault(s.get()), "") << kind;
            if (kind != 4) {
                EXPECT_EQ(s->sub, nullptr) << "derived data dropped";
            }
            // The domain is the clipped box, or a knot within the tolerance.
            EXPECT_NEAR(umin(s.get()), std::fmax(uv0[0], umin(src.get())), KS_tol_knot);
            EXPECT_NEAR(vmin(s.get()), std::fmax(uv0[1], vmin(src.get())), KS_tol_knot);
            EXPECT_NEAR(umax(s.get()), std::fmin(uv1[0], umax(src.get())), KS_tol_knot);
            EXPECT_NEAR(vmax(s.get()), std::fmin(uv1[1], vmax(src.get())), KS_tol_knot);
            EXPECT_LT(deviation(s.get(), src.get(), seed), 1e-12)
                << "shape " << shape.mu << shape.mv << " kind " << kind;
        }
}

// ============================================================== plane rebuild

namespace {

// A bilinear plane patch: corners O, O + A, O + B, O + A + B over the domain
// [u0, u1] x [v0, v1].
SurfacePtr plane(double u0, double u1, double v0, double v1)
{
    const double O[3] = {1, 2, 3}, A[3] = {2, 0.5, 0}, B[3] = {-0.5, 1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int e = 0; e < 3; ++e)
                pts.push_back(O[e] + i * A[e] + j * B[e]);
    SurfacePtr s = srftest::surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
    s->stype = KS_PLANE;
    return s;
}

} // namespace

TEST_F(SubSurfaceTest, PlaneRebuildKeepsThePlaneAndItsParameters)
{
    SurfacePtr s = plane(0, 2, 1, 2);
    SurfacePtr ref = plane(0, 2, 1, 2);
    // The present domain: nothing but the box and derived data.
    {
        const double a[2] = {0, 1}, b[2] = {2, 2};
        const Snapshot before(s.get());
        ks_srf_pln_rebld(s.get(), a, b);
        EXPECT_TRUE(Snapshot(s.get()) == before);
    }
    // A larger box: the patch grows in its plane, the old parameters keep
    // their points; then a smaller one inside.
    const double boxes[2][4] = {{-1, 3.5, -0.5, 4}, {0.5, 1.25, 1.5, 1.75}};
    for (const auto &bx : boxes) {
        const double a[2] = {bx[0], bx[2]}, b[2] = {bx[1], bx[3]};
        ks_srf_pln_rebld(s.get(), a, b);
        EXPECT_EQ(s->sub, nullptr);
        EXPECT_EQ(umin(s.get()), bx[0]);
        EXPECT_EQ(umax(s.get()), bx[1]);
        EXPECT_EQ(vmin(s.get()), bx[2]);
        EXPECT_EQ(vmax(s.get()), bx[3]);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                const double u = bx[0] + (bx[1] - bx[0]) * i / 4.0;
                const double v = bx[2] + (bx[3] - bx[2]) * j / 4.0;
                // The reference, being linear, extends beyond its domain.
                const double O[3] = {1, 2, 3}, A[3] = {2, 0.5, 0}, B[3] = {-0.5, 1, 1};
                std::vector<double> P(3);
                for (int e = 0; e < 3; ++e)
                    P[static_cast<size_t>(e)] = O[e] + (u / 2.0) * A[e] + (v - 1.0) * B[e];
                EXPECT_LT(max_diff(eval_n(s.get(), u, v, 0), P), 1e-12) << u << " " << v;
            }
    }
    (void)ref;
}

TEST_F(SubSurfaceTest, PlaneRebuildLeavesOtherSurfacesAlone)
{
    const double a[2] = {-1, -1}, b[2] = {3, 3};
    // Not a plane.
    SurfacePtr curved = srftest::random_surface({1, 1, 1, 1, 0, 0, false, true}, 3);
    // A plane but not one bilinear span.
    SurfacePtr spans = srftest::surface(3, 1, 1, {0, 0.5, 1}, {0, 1},
                                        {0, 0, 0, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 1, 0, 1, 1, 0});
    spans->stype = KS_PLANE;
    SurfacePtr rational = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                           {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1}, 1, 1);
    rational->stype = KS_PLANE;
    for (ks_surface *s : {curved.get(), spans.get(), rational.get()}) {
        const Snapshot before(s);
        ks_srf_pln_rebld(s, a, b);
        EXPECT_TRUE(Snapshot(s) == before);
    }
    // Boxes narrower than the distance tolerance and values not finite.
    SurfacePtr p = plane(0, 1, 0, 1);
    const Snapshot before(p.get());
    const double thin_b[2] = {-1 + 0.5 * KS_tol_dist, 3};
    const double nan_b[2] = {kNaN, 3};
    ks_srf_pln_rebld(p.get(), a, thin_b);
    ks_srf_pln_rebld(p.get(), a, nan_b);
    ks_srf_pln_rebld(p.get(), nullptr, b);
    ks_srf_pln_rebld(nullptr, a, b);
    EXPECT_TRUE(Snapshot(p.get()) == before);
}
