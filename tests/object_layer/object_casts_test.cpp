// Kernel records as generic objects and back, mapped in place by affine and
// projective matrices, and deleted through typed pointers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object_layer/handles/object_casts.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

// The sample map by its twelve values, four columns of three.
zmLinear::AffineMatrix columns(const double (&m)[12])
{
    zmLinear::AffineMatrix a;
    for (int k = 0; k < 12; ++k)
        a.m[k] = m[k];
    return a;
}

std::vector<double> point_of(ks_spline *bs, double t) { return spline_derivative(bs, t); }

} // namespace

struct ObjectCasts : BalancedMemoryTest {};

TEST_F(ObjectCasts, AffineRowsAreTheColumnsReadAcross)
{
    // Row i of the map is (A[i], A[i+3], A[i+6], A[i+9]): a shear, a scale
    // and a translation that differ in every element.
    const double A[12] = {1, 0.5, -2, 3, 2, 0.25, -1, 4, 1.5, 10, 20, 30};
    const zmLinear::AffineMatrix a = columns(A);
    SplinePtr bs(make_spline(3, 2, {0, 0, 1, 2, 2}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -1, 3}}));
    SplinePtr original(static_cast<ks_spline *>(ks_copy(bs.get())));
    ASSERT_EQ(zmKS::transform(a, bs.get()), 0);
    for (double t = 0; t <= 2.0; t += 0.25) {
        const std::vector<double> p = point_of(original.get(), t);
        std::vector<double> want(3);
        for (int i = 0; i < 3; ++i)
            want[static_cast<size_t>(i)] = A[i] * p[0] + A[i + 3] * p[1] + A[i + 6] * p[2] + A[i + 9];
        expect_near_all(point_of(bs.get(), t), want, 1e-12);
    }
    // The projective matrix stored by columns: element (i, j) is P[4j + i].
    // This one maps (x, y, z) to (x, y, z) / (1 + x), a true perspective.
    zmLinear::ProjMatrix P;
    P.m[3] = 1.0; // (3, 0)
    SplinePtr line(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {2, 4, 6}}));
    ASSERT_EQ(zmKS::transform(P, line.get()), 0);
    for (double t = 0; t <= 1.0; t += 0.125) {
        const double x = 2 * t, y = 4 * t, z = 6 * t;
        expect_near_all(point_of(line.get(), t), {x / (1 + x), y / (1 + x), z / (1 + x)}, 1e-12);
    }
}

TEST_F(ObjectCasts, PlanarCurvesStayAndEveryKindMoves)
{
    const double A[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
    const zmLinear::AffineMatrix a = columns(A);
    // A curve in the parameter plane is not mapped.
    ks_curve *uv = topotest::line({0, 0}, {1, 2});
    const std::vector<double> before = topotest::point_at(uv, 0.5, 2);
    EXPECT_EQ(zmKS::transform(a, uv), 0);
    EXPECT_EQ(topotest::point_at(uv, 0.5, 2), before);
    ks_ob *o = uv;
    ks_delete(&o);

    // A surface: the plane (u, v, 0) rotated a quarter turn and moved.
    SurfacePtr plane(topotest::plane(0, 1, 0, 1));
    ASSERT_EQ(zmKS::transform(a, plane.get()), 0);
    double P[3];
    ASSERT_EQ(ks_eval2_0(0.25, 0.5, plane.get(), P), 0);
    expect_near_all(std::vector<double>(P, P + 3), {5 - 0.5, 6 + 0.25, 7}, 1e-14);

    // A null object is refused.
    EXPECT_EQ(zmKS::transform(a, static_cast<ks_ob *>(nullptr)), -1);
}

TEST_F(ObjectCasts, TypedViewsAnswerOnlyForTheirClass)
{
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    ks_shell *shell = box.shell;
    ks_face *face = shell->face0;
    ks_boundary *bnd = face->ob;
    ks_tedge *te = bnd->te0;
    ks_ob *as_shell = zmKS::asObject(shell);
    EXPECT_EQ(as_shell, static_cast<ks_ob *>(shell));
    EXPECT_EQ(zmKS::asObject(face), static_cast<ks_ob *>(face));
    EXPECT_EQ(zmKS::asObject(bnd), static_cast<ks_ob *>(bnd));
    EXPECT_EQ(zmKS::asObject(te), static_cast<ks_ob *>(te));
    EXPECT_EQ(zmKS::asObject(face->srf), static_cast<ks_ob *>(face->srf));
    EXPECT_EQ(zmKS::asObject(te->pedge), static_cast<ks_ob *>(te->pedge));
    EXPECT_EQ(zmKS::asObject(te->pedge->bs0), static_cast<ks_ob *>(te->pedge->bs0));

    EXPECT_EQ(zmKS::asShell(as_shell), shell);
    EXPECT_EQ(zmKS::asFace(as_shell), nullptr);
    EXPECT_EQ(zmKS::asFace(zmKS::asObject(face)), face);
    EXPECT_EQ(zmKS::asSurface(zmKS::asObject(face)), nullptr);
    EXPECT_EQ(zmKS::asSurface(zmKS::asObject(face->srf)), face->srf);
    EXPECT_EQ(zmKS::asBoundary(zmKS::asObject(bnd)), bnd);
    EXPECT_EQ(zmKS::asTEdge(zmKS::asObject(bnd)), nullptr);
    EXPECT_EQ(zmKS::asTEdge(zmKS::asObject(te)), te);
    EXPECT_EQ(zmKS::asCurve(zmKS::asObject(te->pedge)), te->pedge);
    EXPECT_EQ(zmKS::asSpline(zmKS::asObject(te->pedge)), nullptr);
    EXPECT_EQ(zmKS::asSpline(zmKS::asObject(te->pedge->bs0)), te->pedge->bs0);
    EXPECT_EQ(zmKS::asShell(nullptr), nullptr);
    EXPECT_EQ(zmKS::asSpline(nullptr), nullptr);
}

TEST_F(ObjectCasts, TypedDeletesFreeAndClearThePointer)
{
    ks_spline *bs = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    ks_curve *crv = topotest::line({0, 0, 0}, {1, 1, 1});
    ks_surface *srf = topotest::plane();
    EXPECT_EQ(zmKS::ksDelete(&bs), 0);
    EXPECT_EQ(zmKS::ksDelete(&crv), 0);
    EXPECT_EQ(zmKS::ksDelete(&srf), 0);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(crv, nullptr);
    EXPECT_EQ(srf, nullptr);
    ks_face *none = nullptr;
    EXPECT_EQ(zmKS::ksDelete(&none), 0);
    // Everything went back: the fixture compares allocations and frees.
}
