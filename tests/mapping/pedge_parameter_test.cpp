// Parameters of a trimming edge's 3-D curve matched with its own and its
// twin's parameter-space curves: the answers are checked by mapping them
// onto the faces' surfaces and comparing with the 3-D curve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/forms/spline_reparam.h"
#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/edges/pedge_parameter.h"
#include "mapping/pullback/pushforward.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

using Vec = std::vector<double>;
using topotest::line;

const double kUnset = 12345.0;

Vec at(ks_ob *ob, double t, int dim)
{
    Vec P(static_cast<size_t>(dim));
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

double dist(const Vec &a, const Vec &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The point of te's face's surface at te's parameter-space curve's point tp.
Vec on_face(ks_tedge *te, double tp)
{
    const Vec q = at(te->pedge, tp, 2);
    Vec S(3);
    EXPECT_GE(ks_eval2_0(q[0], q[1], te->owner->owner->srf, S.data()), 0);
    return S;
}

TEST(PedgeParameter, TwinPairOnTwoPlanes)
{
    // A's pedge over [0, 1] follows the 3-D line; B's is reversed and given
    // twice the parameter length so that its answer differs from -t.
    topotest::TwinPair p;
    ks_db_crv(&p.b->pedge);
    p.b->pedge = line({1, 1}, {1, 0}, -2, 0);
    for (double t : {0.0, 0.3, 0.75, 1.0}) {
        double tp = kUnset, tq = kUnset;
        ASSERT_EQ(rma_pedge_t_at_edge_t(p.a, t, &tp, &tq), 0) << t;
        EXPECT_NEAR(tp, t, 1e-9);
        EXPECT_NEAR(tq, -2.0 * t, 1e-9);
        // Each alone.
        double only = kUnset;
        ASSERT_EQ(rma_pedge_t_at_edge_t(p.a, t, nullptr, &only), 0);
        EXPECT_NEAR(only, -2.0 * t, 1e-9);
        // Asked through the twin, the roles swap.
        double own = kUnset, other = kUnset;
        ASSERT_EQ(rma_pedge_t_at_edge_t(p.b, t, &own, &other), 0);
        EXPECT_NEAR(own, -2.0 * t, 1e-9);
        EXPECT_NEAR(other, t, 1e-9);
    }

    // From a 3-D point: the nearest point of the curve first.
    const double P[3] = {1.2, 0.4, 0.1};
    double t = kUnset, tp = kUnset, tq = kUnset;
    EXPECT_EQ(rma_tedge_t_at_P3D(p.a, P, &t, &tp, &tq), 0);
    EXPECT_NEAR(t, 0.4, 1e-9);
    EXPECT_NEAR(tp, 0.4, 1e-9);
    EXPECT_NEAR(tq, -0.8, 1e-9);
    t = kUnset;
    EXPECT_EQ(rma_tedge_t_at_P3D(p.b, P, &t, nullptr, nullptr), 0);
    EXPECT_NEAR(t, 0.4, 1e-9) << "the 3-D curve's parameter, held by the twin";
    EXPECT_EQ(rma_tedge_t_at_P3D(p.a, nullptr, &t, nullptr, nullptr), -1);
}

TEST(PedgeParameter, EdgeWithoutTwinWritesOnlyItsOwn)
{
    // The pedge runs twice as long in parameter as the 3-D curve.
    ks_tedge *te = topotest::tedge(line({0, 0.5}, {1, 0.5}, 0, 2), line({0, 0.5, 0}, {1, 0.5, 0}));
    ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
    ASSERT_TRUE(f);
    double tp = kUnset, tq = kUnset;
    EXPECT_EQ(rma_pedge_t_at_edge_t(te, 0.3, &tp, &tq), 0);
    EXPECT_NEAR(tp, 0.6, 1e-9);
    EXPECT_EQ(tq, kUnset);
    EXPECT_EQ(rma_pedge_t_at_edge_t(te, std::nan(""), &tp, nullptr), -1);
    EXPECT_EQ(rma_pedge_t_at_edge_t(nullptr, 0.3, &tp, nullptr), -1);
    // Nothing asked: nothing to do.
    EXPECT_EQ(rma_pedge_t_at_edge_t(te, 0.3, nullptr, nullptr), 0);
    topotest::free_hand_face(f);
}

TEST(PedgeParameter, EdgeWithoutCurveOrFace)
{
    // No 3-D curve anywhere: the parameter stands for itself, the twin's
    // cannot be had.
    ks_tedge *bare = topotest::tedge(line({0, 0}, {1, 0}), nullptr);
    double tp = kUnset, tq = kUnset;
    EXPECT_EQ(rma_pedge_t_at_edge_t(bare, 0.25, &tp, nullptr), 0);
    EXPECT_EQ(tp, 0.25);
    tp = kUnset;
    EXPECT_EQ(rma_pedge_t_at_edge_t(bare, 0.25, &tp, &tq), -1);
    EXPECT_EQ(tp, 0.25);
    EXPECT_EQ(tq, -0.25);
    double t = kUnset;
    const double P[3] = {0, 0, 0};
    EXPECT_EQ(rma_tedge_t_at_P3D(bare, P, &t, &tp, nullptr), -1);
    EXPECT_EQ(t, kUnset);
    ks_ob *ob = bare;
    ks_delete(&ob);

    // A 3-D curve but no face, or no pedge: no surface to match on.
    ks_tedge *loose = topotest::tedge(line({0, 0}, {1, 0}), line({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(rma_pedge_t_at_edge_t(loose, 0.5, &tp, nullptr), -1);
    t = kUnset;
    EXPECT_EQ(rma_tedge_t_at_P3D(loose, P, &t, nullptr, nullptr), 0) << "t alone needs no face";
    EXPECT_NEAR(t, 0.0, 1e-12);
    ob = loose;
    ks_delete(&ob);
    ks_tedge *nope = topotest::tedge(nullptr, line({0, 0, 0}, {1, 0, 0}));
    ks_face *f = topotest::hand_face(topotest::plane(), 0, nope);
    ASSERT_TRUE(f);
    EXPECT_EQ(rma_pedge_t_at_edge_t(nope, 0.5, &tp, nullptr), -1);
    topotest::free_hand_face(f);
}

// A hairpin pedge on the plane: out along v = 0 over [0, 1], up to v = 0.2
// over [1, 2], back along v = 0.2 over [2, 3].  The 3-D curve runs along
// the way back, over [0, 1], so the start value t lies on the way out, 0.2
// from the answer.
TEST(PedgeParameter, LocalAnswerTooFarIsSearchedAgainGlobally)
{
    struct Case {
        double e_tol, pe_tol;
        double want; // at t = 0.5
    } cases[] = {
        {0.0, 0.0, 2.5},   // the local foot on the way out is 0.2 away: global
        {0.05, 0.1, 2.5},  // 0.15 still too tight
        {0.15, 0.1, 0.5},  // 0.25 accepts the local foot
    };
    for (const Case &c : cases) {
        ks_tedge *te = topotest::tedge(topotest::spline_curve(1, {0, 1, 2, 3}, {{0, 0}, {1, 0}, {1, 0.2}, {0, 0.2}}),
                                       line({0.8, 0.2, 0}, {0.2, 0.2, 0}), 0, -1, c.e_tol, c.pe_tol);
        ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
        ASSERT_TRUE(f);
        double tp = kUnset;
        EXPECT_EQ(rma_pedge_t_at_edge_t(te, 0.5, &tp, nullptr), 0);
        EXPECT_NEAR(tp, c.want, 1e-9) << c.e_tol << " + " << c.pe_tol;
        topotest::free_hand_face(f);
    }
}

TEST(PedgeParameter, ReversedEdgeStartsFromMinusT)
{
    // The pedge goes out along v = 0.5 and comes back over itself, so every
    // point has two parameters; the one near the start value -t is found.
    ks_tedge *te = topotest::tedge(topotest::spline_curve(1, {-2, -1, 0}, {{0, 0.5}, {1, 0.5}, {0, 0.5}}),
                                   line({0, 0.5, 0}, {1, 0.5, 0}), 1);
    ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
    ASSERT_TRUE(f);
    for (double t : {0.25, 0.6}) {
        double tp = kUnset;
        EXPECT_EQ(rma_pedge_t_at_edge_t(te, t, &tp, nullptr), 0);
        EXPECT_NEAR(tp, -t, 1e-9);
    }
    topotest::free_hand_face(f);
}

// An edge on a cylinder whose 3-D curve is the pushforward of its pedge
// stretched to [0, 5]; its twin lies on a second copy of the cylinder with
// the pedge reversed over [-1, 0].
TEST(PedgeParameter, CurvedFacesMatchTheCurveWithinTolerance)
{
    const double tol = 1e-6;
    ks_spline *uvs = clamped_spline(3, {0, 0.5, 1}, {{0.1, 0.1}, {0.3, 0.6}, {0.5, 0.2}, {0.6, 0.7}, {0.9, 0.9}});
    ks_spline *fit = nullptr;
    SurfacePtr cyl = srftest::cylinder();
    ASSERT_GE(rma_pushforward(uvs, cyl.get(), 0, nullptr, nullptr, 1, nullptr, nullptr, tol, 15, &fit), 0);
    ASSERT_TRUE(fit);
    ks_bs_chv_ln(fit, 0, 5);
    ks_curve *edge = ks_bld_crv(3);
    fit->next = fit->prev = fit;
    edge->bs0 = edge->bs = fit;
    edge->nbs = 1;
    ks_spline *rev = clamped_spline(3, {-1, -0.5, 0}, {{0.9, 0.9}, {0.6, 0.7}, {0.5, 0.2}, {0.3, 0.6}, {0.1, 0.1}});
    auto wrap = [](ks_spline *bs) {
        ks_curve *c = ks_bld_crv(2);
        bs->next = bs->prev = bs;
        c->bs0 = c->bs = bs;
        c->nbs = 1;
        return c;
    };
    // The fit keeps within tol at its samples; between them and after the
    // knot clean-up the curve may stray a few tol from the surface, which
    // the edge's tolerance states.
    const double e_tol = 5 * tol;
    ks_tedge *a = topotest::tedge(wrap(uvs), edge, 0, -1, e_tol, 0.0);
    ks_tedge *b = topotest::tedge(wrap(rev), nullptr, 1, -1, e_tol, 0.0, a);
    ks_face *fa = topotest::hand_face(srftest::cylinder().release(), 0, a);
    ks_face *fb = topotest::hand_face(srftest::cylinder().release(), 0, b);
    ASSERT_TRUE(fa && fb);
    for (int i = 0; i <= 20; ++i) {
        const double t = 5.0 * i / 20.0;
        double tp = kUnset, tq = kUnset;
        ASSERT_EQ(rma_pedge_t_at_edge_t(a, t, &tp, &tq), 0) << t;
        const Vec P = at(edge, t, 3);
        EXPECT_LE(dist(on_face(a, tp), P), e_tol) << t;
        EXPECT_LE(dist(on_face(b, tq), P), e_tol) << t;
        EXPECT_NEAR(tp, -tq, 1e-6) << "the twin's pedge is the own one reversed";
        // The 3-D point found again from itself.
        double t2 = kUnset, tp2 = kUnset;
        ASSERT_EQ(rma_tedge_t_at_P3D(b, P.data(), &t2, &tp2, nullptr), 0);
        EXPECT_NEAR(t2, t, 1e-7);
        EXPECT_NEAR(tp2, tq, 1e-6);
    }
    topotest::free_hand_face(fa);
    topotest::free_hand_face(fb);
}

// A meridian of the unit sphere running into its north pole: at the pole
// every u is the same point and the pedge's own u stands.
TEST(PedgeParameter, EdgeIntoAPole)
{
    const double tol = 1e-6;
    ks_spline *uvs = clamped_spline(1, {0, 1}, {{0.3, 0.5}, {0.3, 1.0}});
    ks_spline *fit = nullptr;
    SurfacePtr sph = anasrf::sphere();
    ASSERT_GE(rma_pushforward(uvs, sph.get(), 0, nullptr, nullptr, 1, nullptr, nullptr, tol, 15, &fit), 0);
    ASSERT_TRUE(fit);
    ks_curve *edge = ks_bld_crv(3);
    fit->next = fit->prev = fit;
    edge->bs0 = edge->bs = fit;
    edge->nbs = 1;
    ks_curve *pe = ks_bld_crv(2);
    uvs->next = uvs->prev = uvs;
    pe->bs0 = pe->bs = uvs;
    pe->nbs = 1;
    ks_tedge *te = topotest::tedge(pe, edge, 0, -1, 5 * tol, 0.0);
    ks_face *f = topotest::hand_face(sph.release(), 0, te);
    ASSERT_TRUE(f);
    for (double t : {0.0, 0.5, 0.9, 1.0}) {
        double tp = kUnset;
        ASSERT_EQ(rma_pedge_t_at_edge_t(te, t, &tp, nullptr), 0) << t;
        // The fit's parameter follows the uv curve's only at the ends.
        if (t == 0.0 || t == 1.0) {
            EXPECT_NEAR(tp, t, 1e-6) << t;
        }
        EXPECT_LE(dist(on_face(te, tp), at(edge, t, 3)), 5 * tol) << t;
    }
    topotest::free_hand_face(f);
}

} // namespace
