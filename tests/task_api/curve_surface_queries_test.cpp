// Task-level curve and surface queries, checked against planes and faces
// whose points are known exactly (the plane point at (u, v) is (u, v, 0)),
// the unit sphere (its normal is its point), exact polygon areas and the
// distances of sampled points to the surfaces they should lie on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "topology/edits/face_shell_edits.h"
#include "curve/procedural/iso_curve.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "task_api/intersections/curve_surface_queries.h"
#include "task_api/common/result_lists.h"
#include "topology_fixtures.h"

namespace {

using Queries = BalancedMemoryTest;

void free_ob(void *p)
{
    ks_ob *o = p;
    ks_delete(&o);
}

// Two unit squares side by side, each a face of its own plane, linked into
// one face loop.
ks_face *two_squares()
{
    ks_face *a = topotest::polygon_face(topotest::unit_square_ccw(), 0, 0, 1, 0, 1);
    ks_face *b = topotest::polygon_face({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 0, 1, 2, 0, 1);
    a->next = a->prev = b;
    b->next = b->prev = a;
    return a;
}

void free_loop(ks_face *f)
{
    ks_face *g = f->next;
    f->next = f->prev = g->next = g->prev = nullptr;
    free_ob(f);
    free_ob(g);
}

std::vector<double> eval1(ks_ob *o, double t, int dim)
{
    std::vector<double> P(dim);
    EXPECT_GE(ks_eval1_0(t, o, P.data()), 0);
    return P;
}

std::vector<double> domain1(ks_ob *o)
{
    double d[2] = {0, 0};
    EXPECT_EQ(ks_domain(o, d), 0);
    return {d[0], d[1]};
}

TEST_F(Queries, PointsOnSplinesSurfacesAndFacesWithHoles)
{
    ks_face *f = topotest::make_square_face_with_hole();
    double P[3] = {9, 9, 9};
    EXPECT_EQ(KSI_getPointAtParameterValue(f, 0.2, 0.7, P), 0);
    expect_near_all({P[0], P[1], P[2]}, {0.2, 0.7, 0}, 1e-14);
    EXPECT_EQ(KSI_getPointAtParameterValue(f, 0.5, 0.5, P), -3) << "in the hole";
    EXPECT_EQ(KSI_getPointAtParameterValue(f, 1.5, 0.5, P), -3) << "outside";
    EXPECT_EQ(KSI_getPointAtParameterValue(f, NAN, 0.5, P), -3);
    EXPECT_EQ(KSI_getPointAtParameterValue(f->srf, 0.5, 0.25, P), 0);
    expect_near_all({P[0], P[1], P[2]}, {0.5, 0.25, 0}, 1e-14);
    EXPECT_EQ(KSI_getPointAtParameterValue(f->srf, INFINITY, 0.25, P), -2);
    ks_curve *c = topotest::line({1, 2, 3}, {3, 2, 1});
    EXPECT_EQ(KSI_getPointAtParameterValue(c->bs0, 0.25, 0, P), 0);
    expect_near_all({P[0], P[1], P[2]}, {1.5, 2, 2.5}, 1e-14);
    EXPECT_EQ(KSI_getPointAtParameterValue(c, 0.25, 0, P), -5) << "a curve is another class";
    EXPECT_EQ(KSI_getPointAtParameterValue(nullptr, 0, 0, P), -1);
    free_ob(c);
    free_ob(f);
}

TEST_F(Queries, NormalsAndTangentsWithDegenerateCodes)
{
    SurfacePtr s = anasrf::sphere();
    double P[3], N[3], Su[3], Sv[3];
    // Away from the poles the unit sphere's normal is its point (up to sign).
    for (double v : {0.2, 0.5, 0.8}) {
        ASSERT_EQ(KSI_getNormalAtPoint(s.get(), 0.3, v, P, N), 0);
        const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
        EXPECT_NEAR(r, 1.0, 1e-12);
        const double dot = N[0] * P[0] + N[1] * P[1] + N[2] * P[2];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);
    }
    // At the poles the normal is a limit: codes 3 with the point, 2 without.
    for (double v : {0.0, 1.0}) {
        N[0] = N[1] = N[2] = 0;
        EXPECT_EQ(KSI_getNormalAtPoint(s.get(), 0.3, v, P, N), 3);
        EXPECT_NEAR(P[2], v == 0.0 ? -1.0 : 1.0, 1e-12);
        EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-9) << "written, along the axis";
        N[0] = N[1] = N[2] = 0;
        EXPECT_EQ(KSI_getNormalAtPoint(s.get(), 0.3, v, nullptr, N), 2);
        EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-9);
    }
    // A face on the sphere's surface answers 6 / 5 there, -4 outside.
    ks_face *f = ks_face_srf(static_cast<ks_surface *>(ks_copy(s.get())));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(KSI_getNormalAtPoint(f, 0.3, 0.0, P, N), 6);
    EXPECT_EQ(KSI_getNormalAtPoint(f, 0.3, 0.0, nullptr, N), 5);
    EXPECT_EQ(KSI_getNormalAtPoint(f, 0.3, 0.5, nullptr, N), 0);
    EXPECT_EQ(KSI_getNormalAtPoint(f, 0.3, 1.5, nullptr, N), -4);
    EXPECT_EQ(KSI_getNormalAtPoint(nullptr, 0.3, 0.5, nullptr, N), -1);
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0});
    N[0] = 7;
    EXPECT_EQ(KSI_getNormalAtPoint(c, 0.3, 0.5, nullptr, N), 0);
    EXPECT_EQ(N[0], 7) << "another class: nothing written";
    // Tangents against central differences of the point.
    const double h = 1e-6;
    double A[3], B[3];
    ASSERT_EQ(KSI_getTangentAtPoint(f, 0.3, 0.4, P, Su, Sv), 0);
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.3 + h, 0.4, A), 0);
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.3 - h, 0.4, B), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Su[i], (A[i] - B[i]) / (2 * h), 1e-5);
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.3, 0.4 + h, A), 0);
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.3, 0.4 - h, B), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Sv[i], (A[i] - B[i]) / (2 * h), 1e-5);
    EXPECT_EQ(KSI_getTangentAtPoint(f, 0.3, 1.4, P, Su, Sv), -4);
    EXPECT_EQ(KSI_getTangentAtPoint(s.get(), 0.3, 0.4, nullptr, Su, Sv), 0);
    EXPECT_EQ(KSI_getTangentAtPoint(s.get(), NAN, 0.4, P, Su, Sv), -3);
    EXPECT_EQ(KSI_getTangentAtPoint(s.get(), NAN, 0.4, nullptr, Su, Sv), -2);
    EXPECT_EQ(KSI_getTangentAtPoint(f, NAN, 0.4, nullptr, Su, Sv), -4);
    free_ob(c);
    free_ob(f);
}

TEST_F(Queries, ParameterAndPointTestsOnAFaceWithAHole)
{
    ks_face *f = topotest::make_square_face_with_hole();
    ks_face *which = reinterpret_cast<ks_face *>(1);
    EXPECT_EQ(KSI_isParameterValueActive(f, 0.5, 0.5, &which), 0);
    EXPECT_EQ(which, nullptr);
    EXPECT_EQ(KSI_isParameterValueActive(f, 0.1, 0.5, &which), 1);
    EXPECT_EQ(which, f);
    which = reinterpret_cast<ks_face *>(1);
    EXPECT_EQ(KSI_isParameterValueActive(f->srf, 0.5, 0.5, &which), 1) << "the surface has no hole";
    EXPECT_EQ(which, reinterpret_cast<ks_face *>(1)) << "untouched for a surface";
    EXPECT_EQ(KSI_isParameterValueActive(f->srf, 1.5, 0.5, &which), 0);
    EXPECT_EQ(KSI_isParameterValueActive(nullptr, 0.5, 0.5, &which), 0);
    EXPECT_EQ(which, nullptr);
    const struct {
        double P[3];
        int surface, face;
    } cases[] = {
        {{0.2, 0.2, 0}, 0, 0},
        {{0.5, 0.5, 0}, 0, -2},      // in the hole
        {{0.2, 0.2, 0.1}, -2, -2},   // above the plane
        {{0.2, 0.2, 0.0005}, 0, 0},  // within tol
        {{1.5, 0.2, 0}, -2, -2},     // beyond the domain
    };
    for (auto c : cases) {
        EXPECT_EQ(KSI_isPointOnSurface(f->srf, const_cast<double *>(c.P), 1e-3), c.surface) << c.P[0] << " " << c.P[2];
        EXPECT_EQ(KSI_isPointOnSurface(f, const_cast<double *>(c.P), 1e-3), c.face) << c.P[0] << " " << c.P[2];
    }
    EXPECT_EQ(KSI_isPointOnSurface(nullptr, const_cast<double *>(cases[0].P), 1e-3), -1);
    free_ob(f);
}

TEST_F(Queries, AreasOfSurfacesAndFaceLoops)
{
    ks_face *loop = two_squares();
    double area = -1;
    EXPECT_EQ(KSI_getSurfaceArea(loop, 1e-6, &area), 0);
    EXPECT_NEAR(area, 2.0, 1e-6);
    ks_face *holed = topotest::make_square_face_with_hole(0.25, 0.75);
    EXPECT_EQ(KSI_getSurfaceArea(holed, 1e-6, &area), 0);
    EXPECT_NEAR(area, 0.75, 1e-6);
    SurfacePtr s = anasrf::sphere();
    EXPECT_EQ(KSI_getSurfaceArea(s.get(), 1e-8, &area), 0);
    EXPECT_NEAR(area, 4 * M_PI, 1e-6);
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0});
    area = -1;
    EXPECT_EQ(KSI_getSurfaceArea(c, 1e-6, &area), 0);
    EXPECT_EQ(area, 0.0);
    area = -1;
    EXPECT_EQ(KSI_getSurfaceArea(nullptr, 1e-6, &area), -1);
    EXPECT_EQ(area, -1.0);
    free_ob(c);
    free_ob(holed);
    free_loop(loop);
}

TEST_F(Queries, ClosestPointsFallBackToTheTrimmingEdges)
{
    ks_face *f = topotest::make_square_face_with_hole();
    const struct {
        double P[3];
        double uv[2];
    } cases[] = {
        {{0.2, 0.7, 1}, {0.2, 0.7}},    // inside: the surface's foot
        {{0.5, 0.52, 1}, {0.5, 0.6}},   // over the hole: the nearest hole side
        {{0.45, 0.5, -2}, {0.4, 0.5}},  // the hole's left side
        {{1.3, 0.5, 0}, {1.0, 0.5}},    // beyond the square: its right side
    };
    for (auto c : cases) {
        double param[2] = {0, 0};
        EXPECT_EQ(KSI_getClosestPoint(f, const_cast<double *>(c.P), 0, param), 0) << c.P[0];
        EXPECT_NEAR(param[0], c.uv[0], 1e-7) << c.P[0];
        EXPECT_NEAR(param[1], c.uv[1], 1e-7) << c.P[0];
    }
    double P[3] = {0.5, 0.52, 1}, uv[2] = {7, 7};
    EXPECT_EQ(KSI_getClosestPoint(f->srf, P, 1, uv), 0) << "a guess outside is dropped";
    EXPECT_NEAR(uv[0], 0.5, 1e-9);
    EXPECT_NEAR(uv[1], 0.52, 1e-9);
    ks_curve *c = topotest::line({0, 0, 0}, {2, 0, 0});
    double Q[3] = {1.5, 1, 0}, t = 0;
    EXPECT_EQ(KSI_getClosestPoint(c, Q, 0, &t), 0);
    EXPECT_NEAR(t, 0.75, 1e-9);
    EXPECT_EQ(KSI_getClosestPoint(c->bs0, Q, 0, &t), 0);
    EXPECT_NEAR(t, 0.75, 1e-9);
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    EXPECT_EQ(KSI_getClosestPoint(l, Q, 0, &t), -1);
    EXPECT_EQ(KSI_getClosestPoint(nullptr, Q, 0, &t), -1);
    free_ob(l);
    free_ob(c);
    free_ob(f);
}

TEST_F(Queries, ClosestEdgesOfSurfacesAndFaceLoops)
{
    ks_surface *s = topotest::plane(0, 2, 0, 1);
    const struct {
        double uv[2];
        int edge;
    } sides[] = {
        {{1.0, 0.1}, 0},  // near v = vmin, in the middle
        {{1.9, 0.5}, 1},  // near u = umax
        {{0.5, 0.95}, 2}, // near v = vmax
        {{0.05, 0.3}, 3}, // near u = umin
    };
    for (auto c : sides) {
        int face = 5, bnd = 5, edge = 5;
        double t = -1;
        EXPECT_EQ(KSI_getClosestEdge(s, const_cast<double *>(c.uv), &face, &bnd, &edge, &t), 0);
        EXPECT_EQ(edge, c.edge) << c.uv[0] << " " << c.uv[1];
        EXPECT_EQ(face, 0);
        EXPECT_EQ(bnd, 0);
        // The side's point at t is the foot of uv on that side.
        ks_ob *side = ks_crv_srf_uv_e(s, c.edge);
        const std::vector<double> Q = eval1(side, t, 2);
        const double foot[2] = {c.edge % 2 ? (c.edge == 1 ? 2.0 : 0.0) : c.uv[0],
                                c.edge % 2 ? c.uv[1] : (c.edge == 0 ? 0.0 : 1.0)};
        EXPECT_NEAR(Q[0], foot[0], 1e-9);
        EXPECT_NEAR(Q[1], foot[1], 1e-9);
        free_ob(side);
    }
    // A face loop: positions in loop, boundary ring and edge ring.
    ks_face *loop = two_squares();
    ks_face *holed = topotest::make_square_face_with_hole();
    double uv[2] = {1.9, 0.45};
    int face = -1, bnd = -1, edge = -1;
    double t = -1;
    EXPECT_EQ(KSI_getClosestEdge(loop, uv, &face, &bnd, &edge, &t), 0);
    EXPECT_EQ(face, 1);
    EXPECT_EQ(bnd, 0);
    EXPECT_EQ(edge, 1);
    EXPECT_NEAR(t, 0.45, 1e-9);
    double uvh[2] = {0.5, 0.58};
    EXPECT_EQ(KSI_getClosestEdge(holed, uvh, &face, &bnd, &edge, &t), 0);
    EXPECT_EQ(face, 0);
    EXPECT_EQ(bnd, 1) << "the hole";
    EXPECT_EQ(edge, 1) << "its side (0.4, 0.6) to (0.6, 0.6)";
    EXPECT_NEAR(t, 0.5, 1e-9);
    EXPECT_EQ(KSI_getClosestEdge(nullptr, uv, &face, &bnd, &edge, &t), -1);
    double nan_uv[2] = {NAN, 0.5};
    EXPECT_EQ(KSI_getClosestEdge(loop, nan_uv, &face, &bnd, &edge, &t), -1);
    EXPECT_EQ(face, 0);
    free_ob(holed);
    free_loop(loop);
    free_ob(s);
}

TEST_F(Queries, CurvesFromParameterCurvesLieOnTheSurface)
{
    SurfacePtr s = anasrf::sphere();
    // A parameter-space polyline with a corner: (0.1, 0.3) -> (0.6, 0.3) ->
    // (0.6, 0.8); its image is split at the corner and pushed forward.
    ks_curve *uvc = topotest::spline_curve(1, {0, 1, 2}, {{0.1, 0.3}, {0.6, 0.3}, {0.6, 0.8}});
    ks_spline *out = nullptr;
    const int code = KSI_getCurveFromPCurve(s.get(), uvc->bs0, &out);
    ASSERT_GE(code, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dim, 3);
    const std::vector<double> d = domain1(out);
    for (int i = 0; i <= 200; ++i) {
        const std::vector<double> Q = eval1(out, d[0] + (d[1] - d[0]) * i / 200, 3);
        EXPECT_NEAR(std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2]), 1.0, 0.011) << i;
    }
    double A[3], B[3];
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.1, 0.3, A), 0);
    ASSERT_EQ(KSI_getPointAtParameterValue(s.get(), 0.6, 0.8, B), 0);
    expect_near_all(eval1(out, d[0], 3), {A[0], A[1], A[2]}, 0.011);
    expect_near_all(eval1(out, d[1], 3), {B[0], B[1], B[2]}, 0.011);
    free_ob(out);
    ks_face *f = ks_face_srf(static_cast<ks_surface *>(ks_copy(s.get())));
    EXPECT_GE(KSI_getCurveFromPCurve(f, uvc->bs0, &out), 0);
    EXPECT_NE(out, nullptr);
    free_ob(out);
    EXPECT_EQ(KSI_getCurveFromPCurve(nullptr, uvc->bs0, &out), -1);
    EXPECT_EQ(out, nullptr);
    free_ob(f);
    free_ob(uvc);
}

// Total length of the straight splines of a list (sum of end distances) and
// the member count.
double polyline_length(ks_list *l)
{
    double len = 0;
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next) {
        const std::vector<double> d = domain1(k->ob);
        const std::vector<double> A = eval1(k->ob, d[0], 3), B = eval1(k->ob, d[1], 3);
        len += std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
        EXPECT_EQ(static_cast<ks_spline *>(k->ob)->next, k->ob) << "each spline on its own";
    }
    return len;
}

TEST_F(Queries, BoundariesAsSplines)
{
    ks_face *f = topotest::make_square_face_with_hole(0.25, 0.75);
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    EXPECT_EQ(KSI_getBoundaries(f, &l), 0);
    EXPECT_EQ(l->length, 8);
    EXPECT_NEAR(polyline_length(l), 4 + 2, 1e-12);
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_surface *s = topotest::plane(0, 2, 0, 1);
    EXPECT_EQ(KSI_getBoundaries(s, &l), 0);
    EXPECT_NEAR(polyline_length(l), 6, 1e-12);
    EXPECT_EQ(KSI_getBoundaries(nullptr, &l), -2);
    EXPECT_EQ(KSI_getBoundaries(f->ob, &l), -3);
    ks_list *none = nullptr;
    EXPECT_EQ(KSI_getBoundaries(f, &none), -1);
    EXPECT_EQ(KSI_getBoundaries(f, nullptr), -1);
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    free_ob(s);
    free_ob(f);
}

// The plane face over the unit square whose outer loop is the square
// [0.1, 0.9]^2 and whose hole is [0.4, 0.6]^2.
ks_face *inset_face_with_hole()
{
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                    topotest::polygon_ring({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}));
    ks_bld_bnd(nullptr, outer, nullptr, 1, topotest::polygon_ring({{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}}));
    return ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, outer);
}

TEST_F(Queries, DisplayLinesStepFromTheDomainMinimum)
{
    ks_surface *s = topotest::plane(0, 2, 1, 3);
    ks_list *l = nullptr;
    ASSERT_EQ(KSI_getDisplayLines(s, 4, &l), 0);
    ASSERT_EQ(l->length, 8);
    ks_list_link *k = l->link0;
    for (int i = 0; i < 8; ++i, k = k->next) {
        const std::vector<double> d = domain1(k->ob);
        const std::vector<double> A = eval1(k->ob, d[0], 3), B = eval1(k->ob, d[1], 3);
        if (i < 4) { // u = 0, 0.5, 1, 1.5 from v = 1 to 3
            expect_near_all(A, {0.5 * i, 1, 0}, 1e-14);
            expect_near_all(B, {0.5 * i, 3, 0}, 1e-14);
        } else {     // v = 1, 1.5, 2, 2.5 from u = 0 to 2
            expect_near_all(A, {0, 1 + 0.5 * (i - 4), 0}, 1e-14);
            expect_near_all(B, {2, 1 + 0.5 * (i - 4), 0}, 1e-14);
        }
    }
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    // On a face the lines are cut to it: u = 0 and v = 0 miss the face, u =
    // 0.5 and v = 0.5 run through its hole and come in pieces.
    ks_face *f = inset_face_with_hole();
    ASSERT_EQ(KSI_getDisplayLines(f, 2, &l), 0);
    EXPECT_GE(l->length, 4);
    EXPECT_NEAR(polyline_length(l), 2 * 0.6, 1e-9);
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    free_ob(f);
    // The list is handed out before the class test.
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(KSI_getDisplayLines(c, 4, &l), -3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, 0);
    free_ob(l);
    EXPECT_EQ(KSI_getDisplayLines(s, 0, &l), -4);
    ASSERT_NE(l, nullptr);
    free_ob(l);
    // A count no display asks for is refused at once, not drawn for minutes.
    for (int huge : {10001, 1000000000}) {
        EXPECT_EQ(KSI_getDisplayLines(s, huge, &l), -4) << huge;
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->length, 0);
        free_ob(l);
    }
    ASSERT_EQ(KSI_getDisplayLines(s, 10000, &l), 0);
    EXPECT_EQ(l->length, 20000);
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    l = reinterpret_cast<ks_list *>(1);
    EXPECT_EQ(KSI_getDisplayLines(nullptr, 4, &l), -2);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(KSI_getDisplayLines(s, 4, nullptr), -1);
    free_ob(c);
    free_ob(s);
}

// Every refused allocation leaves the lists and the inputs whole and
// nothing behind once the list is freed.
TEST(QueriesRefused, ListsBalanceUnderEachRefusal)
{
    ks_surface *s = topotest::plane(0, 2, 1, 3);
    ks_face *f = inset_face_with_hole();
    // Once without counting, so the kernel's cached work areas exist.
    ks_list *warm = nullptr;
    KSI_getDisplayLines(f, 3, &warm);
    KSI_deleteListAndObjects(&warm);
    for (int which = 0; which < 3; ++which) {
        for (long k = 0;; ++k) {
            long refused = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                ks_list *l = nullptr;
                int r = 0;
                if (which == 0) {
                    r = KSI_getDisplayLines(s, 4, &l);
                } else if (which == 1) {
                    r = KSI_getDisplayLines(f, 3, &l);
                } else {
                    l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
                    r = l ? KSI_getBoundaries(f, &l) : -4;
                }
                refused = mem.refusals();
                if (l) {
                    EXPECT_EQ(r == 0, l->length > 0) << which << " " << k;
                    KSI_deleteListAndObjects(&l);
                } else {
                    EXPECT_NE(r, 0);
                }
                EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            }
            if (refused == 0)
                break;
        }
    }
    free_ob(f);
    free_ob(s);
}

} // namespace

namespace {

// The floor z = 0 over [0, 4]^2 cut by a piece of the wall x = 2 over
// y in [1, 3], z in [-1, 1]: their intersection runs from (2, 1) to (2, 3)
// on the floor and ends at the wall's sides.
TEST_F(Queries, EdgeOfSurfaceWhereTheIntersectionEnds)
{
    ks_surface *floor = topotest::plane(0, 4, 0, 4);
    ks_surface *wall = srftest::make_surface(3, 1, 1, {1, 3}, {-1, 1}, {2, 1, -1, 2, 3, -1, 2, 1, 1, 2, 3, 1});
    double uv[2] = {-1, -1};
    ASSERT_EQ(KSI_findEdgeOfSurface(floor, wall, 1e-6, 1e-4, uv), 0);
    EXPECT_NEAR(uv[0], 2.0, 1e-6);
    EXPECT_TRUE(std::fabs(uv[1] - 1.0) < 1e-6 || std::fabs(uv[1] - 3.0) < 1e-6) << uv[1];
    // A wall lifted clear of the floor cannot meet it.
    ks_surface *high = srftest::make_surface(3, 1, 1, {1, 3}, {5, 6}, {2, 1, 5, 2, 3, 5, 2, 1, 6, 2, 3, 6});
    EXPECT_EQ(KSI_findEdgeOfSurface(floor, high, 1e-6, 1e-4, uv), -1);
    EXPECT_EQ(KSI_findEdgeOfSurface(nullptr, high, 1e-6, 1e-4, uv), -1);
    free_ob(high);
    free_ob(wall);
    free_ob(floor);
}

} // namespace

namespace {

// The unit sphere cut by the plane z = 0.5: the circle of radius sqrt(3)/2
// turns back in the plane's u at y = 0, which is also where it crosses the
// sphere's seam; the answer is that point's parameters on the sphere.
TEST_F(Queries, EdgeOfSurfaceOnACircleOfIntersection)
{
    SurfacePtr sphere = anasrf::sphere();
    ks_surface *cut = srftest::make_surface(3, 1, 1, {-2, 2}, {-2, 2},
                                            {-2, -2, 0.5, 2, -2, 0.5, -2, 2, 0.5, 2, 2, 0.5});
    double uv[2] = {-1, -1}, P[3];
    ASSERT_EQ(KSI_findEdgeOfSurface(sphere.get(), cut, 1e-6, 1e-4, uv), 0);
    ASSERT_EQ(KSI_getPointAtParameterValue(sphere.get(), uv[0], uv[1], P), 0);
    EXPECT_NEAR(P[2], 0.5, 1e-3);
    EXPECT_NEAR(std::hypot(P[0], P[1]), std::sqrt(0.75), 1e-3);
    EXPECT_NEAR(P[1], 0.0, 1e-3);
    free_ob(cut);
}

} // namespace
