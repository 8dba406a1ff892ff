// Task-level boundaries from closed loops and trimmed faces made of them.
// Truth: a plane whose point at (u, v) is (u, v, 0), so every 3D edge must
// lie on the image of its uv polygon side, and loop orientations are known
// from the polygons' signed areas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/boundary_class.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/faces/faces_from_boundaries.h"
#include "task_api/common/tolerances.h"

namespace {

using FacesFromBoundaries = BalancedMemoryTest;
using Poly = std::vector<std::vector<double>>;

// A closed polygon as a curve of one line spline per side, in dim
// coordinates (z = 0 beyond the first two).
ks_curve *polygon_curve(const Poly &P, int dim)
{
    ks_curve *c = ks_bld_crv(dim);
    for (size_t i = 0; i < P.size(); ++i) {
        std::vector<double> a = P[i], b = P[(i + 1) % P.size()];
        a.resize(dim, 0.0);
        b.resize(dim, 0.0);
        ks_crv_app_bs(c, clamped_spline(1, {0.0, 1.0}, {a, b}));
    }
    return c;
}

std::vector<ks_tedge *> edges(ks_boundary *b)
{
    std::vector<ks_tedge *> out;
    for (ks_tedge *te = b->te0; te; te = te->next) {
        out.push_back(te);
        if (te->next == b->te0 || out.size() > 1000)
            break;
    }
    return out;
}

double seg_dist(const double *P, const std::vector<double> &a, const std::vector<double> &b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((P[0] - a[0]) * dx + (P[1] - a[1]) * dy) / (dx * dx + dy * dy);
    t = std::fmin(1.0, std::fmax(0.0, t));
    const double ex = P[0] - a[0] - t * dx, ey = P[1] - a[1] - t * dy;
    return std::sqrt(ex * ex + ey * ey + P[2] * P[2]);
}

// Largest distance of densely sampled points of the curve from the
// polygon's sides (z must stay 0); dim-2 curves are lifted by the plane.
double off_polygon(ks_curve *c, const Poly &P)
{
    double worst = 0.0;
    for (ks_spline *bs = c->bs0;;) {
        const double a = *bs->node0->t, b = *bs->noden->t;
        for (int k = 0; k <= 50; ++k) {
            double Q[3] = {0, 0, 0};
            ks_eval1_0(a + (b - a) * k / 50.0, bs, Q);
            if (c->dim == 2)
                Q[2] = 0.0;
            double best = 1e9;
            for (size_t i = 0; i < P.size(); ++i)
                best = std::fmin(best, seg_dist(Q, P[i], P[(i + 1) % P.size()]));
            worst = std::fmax(worst, best);
        }
        bs = bs->next;
        if (bs == c->bs0)
            break;
    }
    return worst;
}

void free_ob(void *o)
{
    ks_ob *x = o;
    if (x)
        ks_delete(&x);
}

const Poly kSquare = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};

// Every edge: 3D curve on the polygon, uv curve on the polygon, 3D ends at
// the surface images of the uv ends, and the given tolerances.
void expect_boundary_on(ks_boundary *b, const Poly &P, size_t count, double e_tol, double pe_tol)
{
    std::vector<ks_tedge *> te = edges(b);
    ASSERT_EQ(te.size(), count);
    for (ks_tedge *e : te) {
        EXPECT_EQ(e->owner, b);
        EXPECT_EQ(e->revedge, 0);
        EXPECT_EQ(e->gcon, -1);
        EXPECT_EQ(e->twin, nullptr);
        EXPECT_DOUBLE_EQ(e->e_tol, e_tol);
        EXPECT_DOUBLE_EQ(e->pe_tol, pe_tol);
        ASSERT_EQ(e->edge->dim, 3);
        ASSERT_EQ(e->pedge->dim, 2);
        EXPECT_LT(off_polygon(e->edge, P), 0.011);
        EXPECT_LT(off_polygon(e->pedge, P), 0.011);
        // Same domains, and the ends meet through the plane.
        ks_spline *pb = e->pedge->bs0, *eb = e->edge->bs0;
        const double pa = *pb->node0->t, pz = *pb->prev->noden->t;
        EXPECT_NEAR(pa, *eb->node0->t, 1e-12);
        EXPECT_NEAR(pz, *eb->prev->noden->t, 1e-12);
        for (double t : {pa, pz}) {
            double uv[2], Q[3];
            ks_eval1_0(t, e->pedge, uv);
            ks_eval1_0(t, e->edge, Q);
            EXPECT_NEAR(std::hypot(uv[0] - Q[0], uv[1] - Q[1]), 0.0, 2.0 * std::fmax(e_tol, pe_tol));
        }
    }
    // Consecutive 3D edges join.
    for (size_t i = 0; i < te.size(); ++i) {
        ks_curve *a = te[i]->edge, *c = te[(i + 1) % te.size()]->edge;
        double A[3], C[3];
        ks_eval1_0(*a->bs0->prev->noden->t, a, A);
        ks_eval1_0(*c->bs0->node0->t, c, C);
        EXPECT_LT(std::hypot(A[0] - C[0], A[1] - C[1]), 1e-9) << "joint " << i;
    }
}

TEST_F(FacesFromBoundaries, UvLoopAloneIsPushedOntoTheSurfaceAndOrientedByItsTurn)
{
    struct Case {
        Poly P;
        int btype;
    } cases[] = {{kSquare, 0}, {{kSquare[0], kSquare[3], kSquare[2], kSquare[1]}, 1}};
    for (const Case &c : cases) {
        auto srf = srftest::unit_grid(1, 1);
        ks_curve *uv = polygon_curve(c.P, 3); // the third coordinate is dropped
        ks_boundary *b = nullptr;
        ASSERT_EQ(KSI_makeBoundary(srf.get(), &uv, nullptr, 0, &b), 0);
        EXPECT_EQ(uv, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->btype, c.btype);
        EXPECT_EQ(ks_get_bnd_dir(b), c.btype ? -1 : 1);
        expect_boundary_on(b, c.P, 4, 0.01, 0.001);
        free_ob(b);
    }
}

TEST_F(FacesFromBoundaries, BothLoopsKeptWhenTheyAgreeElseOneRebuilt)
{
    // 3D loop along the square; uv loops that agree, disagree in place, or
    // have other spline counts (a 9-gon does not merge back to 4 sides).
    Poly nine, five = {{0.2, 0.2}, {0.5, 0.15}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
    for (int k = 0; k < 9; ++k)
        nine.push_back({0.5 + 0.3 * std::cos(2 * M_PI * k / 9), 0.5 + 0.3 * std::sin(2 * M_PI * k / 9)});
    Poly shifted = kSquare;
    for (auto &p : shifted)
        p[0] += 0.05;
    struct Case {
        Poly uv;
        int prefer3D;
        bool uv_kept; // else the 3D loop is kept
        bool xyz_kept;
    } cases[] = {
        {kSquare, 0, true, true}, {kSquare, 1, true, true}, {shifted, 0, true, false},
        {shifted, 1, false, true}, {nine, 0, false, true},  {five, 0, true, false},
        {five, 1, false, true},
    };
    for (const Case &c : cases) {
        auto srf = srftest::unit_grid(1, 1);
        ks_curve *uv = polygon_curve(c.uv, 2), *xyz = polygon_curve(kSquare, 3);
        ks_boundary *b = nullptr;
        ASSERT_EQ(KSI_makeBoundary(srf.get(), &uv, &xyz, c.prefer3D, &b), 0);
        EXPECT_EQ(uv, nullptr);
        EXPECT_EQ(xyz, nullptr);
        const Poly &shape = c.xyz_kept ? kSquare : c.uv;
        expect_boundary_on(b, shape, shape.size(), c.xyz_kept ? 0.001 : 0.01, c.uv_kept ? 0.001 : 0.01);
        free_ob(b);
    }
}

TEST_F(FacesFromBoundaries, XyzLoopAloneIsPulledBack)
{
    auto srf = srftest::unit_grid(1, 1);
    ks_curve *xyz = polygon_curve(kSquare, 3);
    ks_boundary *b = nullptr;
    ASSERT_EQ(KSI_makeBoundary(srf.get(), nullptr, &xyz, 0, &b), 0);
    EXPECT_EQ(xyz, nullptr);
    EXPECT_EQ(b->btype, 0);
    expect_boundary_on(b, kSquare, 4, 0.001, 0.01);
    free_ob(b);
}

TEST_F(FacesFromBoundaries, NeitherCurveOrNoSurfaceIsRefused)
{
    auto srf = srftest::unit_grid(1, 1);
    ks_boundary *b = reinterpret_cast<ks_boundary *>(&b);
    ks_curve *none = nullptr;
    EXPECT_EQ(KSI_makeBoundary(srf.get(), &none, &none, 0, &b), -1);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(KSI_makeBoundary(srf.get(), nullptr, nullptr, 1, &b), -1);
    ks_curve *uv = polygon_curve(kSquare, 2);
    EXPECT_EQ(KSI_makeBoundary(nullptr, &uv, nullptr, 0, &b), -1);
    EXPECT_NE(uv, nullptr);
    free_ob(uv);
}

// Surface points and 3D loops are read as three coordinates, uv points as
// two (more are dropped): a surface that is not 3D, a uv loop of one
// coordinate or a 3D loop of another dimension is refused as bad input
// before either loop is cleaned up, the curves left with the caller as they
// came.  The 1-D uv loop is what the old code read past its points for,
// the 4-D surface what it wrote past a point of three for (faults
// AddressSanitizer reports in the test build).
TEST_F(FacesFromBoundaries, LoopsOrSurfaceOfAnotherDimensionAreRefused)
{
    auto flat3 = srftest::unit_grid(1, 1);
    auto flat2 = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    auto flat4 = srftest::surface(4, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0});
    struct Case {
        const char *what;
        ks_surface *srf;
        int uv_dim, xyz_dim; // 0: not given
    };
    const Case cases[] = {
        {"1-D uv loop", flat3.get(), 1, 0},
        {"2-D 3D loop", flat3.get(), 0, 2},
        {"4-D 3D loop", flat3.get(), 0, 4},
        {"good uv loop, 2-D 3D loop", flat3.get(), 2, 2},
        {"1-D uv loop, good 3D loop", flat3.get(), 1, 3},
        {"2-D surface", flat2.get(), 2, 0},
        {"4-D surface", flat4.get(), 2, 0},
        {"4-D surface, 3D loop", flat4.get(), 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_curve *uv = c.uv_dim ? polygon_curve(kSquare, c.uv_dim) : nullptr;
        ks_curve *xyz = c.xyz_dim ? polygon_curve(kSquare, c.xyz_dim) : nullptr;
        ks_curve *const uv0 = uv, *const xyz0 = xyz;
        ks_boundary *b = reinterpret_cast<ks_boundary *>(&b);
        EXPECT_EQ(KSI_makeBoundary(c.srf, uv ? &uv : nullptr, xyz ? &xyz : nullptr, 0, &b), -1);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(uv, uv0);
        EXPECT_EQ(xyz, xyz0);
        if (uv) {
            EXPECT_EQ(uv->dim, c.uv_dim) << "the uv loop is not cut down";
            EXPECT_EQ(uv->nbs, 4);
        }
        if (xyz) {
            EXPECT_EQ(xyz->nbs, 4);
        }
        free_ob(uv);
        free_ob(xyz);
    }
}

ks_boundary *square_boundary(ks_surface *srf, const Poly &P)
{
    ks_curve *uv = polygon_curve(P, 2);
    ks_boundary *b = nullptr;
    EXPECT_EQ(KSI_makeBoundary(srf, &uv, nullptr, 0, &b), 0);
    return b;
}

TEST_F(FacesFromBoundaries, ReversingTwiceRestoresTheLoop)
{
    auto srf = srftest::unit_grid(1, 1);
    ks_boundary *b = square_boundary(srf.get(), kSquare);
    std::vector<ks_tedge *> before = edges(b);
    std::vector<double> starts;
    for (ks_tedge *e : before) {
        double uv[2];
        ks_eval1_0(*e->pedge->bs0->node0->t, e->pedge, uv);
        starts.insert(starts.end(), {uv[0], uv[1]});
    }
    EXPECT_EQ(KSI_reverseBoundary(b), 0);
    EXPECT_EQ(b->btype, 1);
    EXPECT_EQ(ks_get_bnd_dir(b), -1);
    for (ks_tedge *e : edges(b))
        EXPECT_EQ(e->revedge, 1);
    // Each reversed pedge now starts where it used to end.
    {
        ks_tedge *e = before[0];
        double uv[2];
        ks_eval1_0(*e->pedge->bs0->node0->t, e->pedge, uv);
        EXPECT_NEAR(uv[0], starts[2], 1e-12);
        EXPECT_NEAR(uv[1], starts[3], 1e-12);
    }
    EXPECT_EQ(KSI_reverseBoundary(b), 0);
    EXPECT_EQ(b->btype, 0);
    std::vector<ks_tedge *> after = edges(b);
    EXPECT_EQ(after, before);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i]->revedge, 0);
        double uv[2];
        ks_eval1_0(*after[i]->pedge->bs0->node0->t, after[i]->pedge, uv);
        EXPECT_NEAR(uv[0], starts[2 * i], 1e-12);
        EXPECT_NEAR(uv[1], starts[2 * i + 1], 1e-12);
    }
    EXPECT_EQ(KSI_reverseBoundary(nullptr), 0);
    free_ob(b);
}

TEST_F(FacesFromBoundaries, TrimmedSurfaceOrientsItsLoops)
{
    const Poly hole = {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}}; // counter-clockwise
    const Poly cw_outer = {{0.1, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}};
    auto srf = srftest::unit_grid(1, 1);
    ks_boundary *outer = square_boundary(srf.get(), cw_outer);
    ks_boundary *inner = square_boundary(srf.get(), hole);
    ASSERT_EQ(outer->btype, 1);
    ASSERT_EQ(inner->btype, 0);
    ks_face *f = nullptr;
    ks_surface *s = srf.release();
    EXPECT_EQ(KSI_makeTrimmedSurface(s, outer, inner, &f), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->srf, s);
    EXPECT_EQ(f->ob, outer);
    EXPECT_EQ(outer->btype, 0);
    EXPECT_EQ(ks_get_bnd_dir(outer), 1);
    EXPECT_EQ(outer->next, inner);
    EXPECT_EQ(inner->next, outer);
    EXPECT_EQ(inner->prev, outer);
    EXPECT_EQ(inner->btype, 1);
    EXPECT_EQ(inner->owner, f);
    EXPECT_EQ(ks_get_bnd_dir(inner), -1);
    free_ob(f);

    // Neither loop: the untrimmed face, its outer loop the domain's sides.
    ks_face *g = nullptr;
    EXPECT_EQ(KSI_makeTrimmedSurface(srftest::unit_grid(1, 1).release(), nullptr, nullptr, &g), 0);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->ob, nullptr);
    EXPECT_EQ(g->ob->next, g->ob);
    EXPECT_EQ(edges(g->ob).size(), 4u);
    EXPECT_EQ(ks_get_bnd_dir(g->ob), 1);
    free_ob(g);
}

TEST_F(FacesFromBoundaries, RefusedAllocationsBalanceAndFail)
{
    for (int with_xyz = 0; with_xyz < 2; ++with_xyz)
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            auto srf = srftest::unit_grid(1, 1);
            ks_curve *uv = with_xyz ? nullptr : polygon_curve(kSquare, 2);
            ks_curve *xyz = with_xyz ? polygon_curve(kSquare, 3) : nullptr;
            ks_boundary *b = nullptr;
            mem.fail_once(k);
            const int rc = KSI_makeBoundary(srf.get(), &uv, &xyz, 0, &b);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (rc == 0) {
                ASSERT_NE(b, nullptr) << k;
                // A refusal the build could absorb must still give the loop.
                EXPECT_EQ(edges(b).size(), 4u) << k;
                EXPECT_EQ(ks_get_bnd_dir(b), 1) << k;
            } else {
                EXPECT_TRUE(refused) << k;
                EXPECT_EQ(b, nullptr) << k;
            }
            free_ob(b);
            free_ob(uv);
            free_ob(xyz);
            srf.reset();
            EXPECT_EQ(mem.live(), live) << with_xyz << " " << k;
            if (!refused)
                break;
        }
}

// Both loops given, the uv one with a third coordinate to drop: each
// allocation refused in turn.  A failure hands out nothing and leaks
// nothing; a loop the caller still holds is whole (every spline in the
// curve's dimension) and still traces the square; -4 consumes both.
TEST_F(FacesFromBoundaries, RefusedAllocationsWithBothLoopsLeaveWholeLoops)
{
    Poly shifted = kSquare;
    for (auto &p : shifted)
        p[0] += 0.05;
    struct Case {
        const Poly *uv;
        int prefer3D;
    } cases[] = {{&kSquare, 0}, {&shifted, 0}, {&shifted, 1}};
    for (const Case &c : cases)
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            auto srf = srftest::unit_grid(1, 1);
            ks_curve *uv = polygon_curve(*c.uv, 3), *xyz = polygon_curve(kSquare, 3);
            ks_boundary *b = nullptr;
            mem.fail_once(k);
            const int rc = KSI_makeBoundary(srf.get(), &uv, &xyz, c.prefer3D, &b);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            const std::string tag = std::to_string(c.prefer3D) + " " + std::to_string(k);
            if (rc == 0) {
                ASSERT_NE(b, nullptr) << tag;
                EXPECT_EQ(uv, nullptr) << tag;
                EXPECT_EQ(xyz, nullptr) << tag;
                EXPECT_EQ(edges(b).size(), 4u) << tag;
                EXPECT_EQ(ks_get_bnd_dir(b), 1) << tag;
            } else {
                EXPECT_TRUE(refused) << tag;
                EXPECT_TRUE(rc == -2 || rc == -3 || rc == -4) << rc << " " << tag;
                EXPECT_EQ(b, nullptr) << tag;
                if (rc == -4) {
                    EXPECT_EQ(uv, nullptr) << tag;
                    EXPECT_EQ(xyz, nullptr) << tag;
                }
                const std::pair<ks_curve *, const Poly *> held[] = {{uv, c.uv}, {xyz, &kSquare}};
                for (const auto &h : held) {
                    if (!h.first)
                        continue;
                    ks_spline *bs = h.first->bs0;
                    ASSERT_NE(bs, nullptr) << tag;
                    do {
                        EXPECT_EQ(bs->dim, h.first->dim) << tag;
                        bs = bs->next;
                    } while (bs && bs != h.first->bs0);
                    EXPECT_LT(off_polygon(h.first, *h.second), 1e-9) << tag;
                }
            }
            free_ob(b);
            free_ob(uv);
            free_ob(xyz);
            srf.reset();
            EXPECT_EQ(mem.live(), live) << tag;
            if (!refused)
                break;
        }
}

// Each allocation of a face build refused in turn: no face, and the
// surface and loops stay the caller's to free; without refusals the loops
// end up in the face.
TEST_F(FacesFromBoundaries, RefusedFaceBuildsLeaveTheLoopsWithTheCaller)
{
    const Poly hole = {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}};
    for (int with_outer = 0; with_outer < 2; ++with_outer)
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            auto srf = srftest::unit_grid(1, 1);
            ks_boundary *outer = with_outer ? square_boundary(srf.get(), kSquare) : nullptr;
            ks_boundary *inner = square_boundary(srf.get(), hole);
            ks_face *f = nullptr;
            mem.fail_once(k);
            EXPECT_EQ(KSI_makeTrimmedSurface(srf.get(), outer, inner, &f), 0);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (f) {
                srf.release();
                EXPECT_EQ(f->ob->next, inner) << k;
                EXPECT_EQ(inner->btype, 1) << k;
                free_ob(f);
            } else {
                EXPECT_TRUE(refused) << k;
                free_ob(outer);
                free_ob(inner);
                srf.reset();
            }
            EXPECT_EQ(mem.live(), live) << with_outer << " " << k;
            if (!refused)
                break;
        }
}

} // namespace
