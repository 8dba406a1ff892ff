// Projection of curves onto planes along the normals: the 3-D pieces are
// the curve's shadows and the parameter-space pieces their exact
// preimages, for a surface and a face target, with the face's trimming
// cutting what lies outside.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/edits/face_shell_edits.h"
#include "task_api/intersections/curve_projection.h"
#include "task_api/common/result_lists.h"

namespace {

using P3 = std::vector<double>;

// The plane z = 0 over [0, 10]^2 with parameters [0, 1]^2.
ks_surface *square10() { return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}); }

std::vector<ks_spline *> members(ks_list *l)
{
    std::vector<ks_spline *> out;
    ks_list_link *k = l ? l->link0 : nullptr;
    for (int i = 0; l && i < l->length; ++i, k = k->next)
        out.push_back(reinterpret_cast<ks_spline *>(k->ob));
    return out;
}

// The two end points of a spline (three coordinates, 0 beyond its own),
// lower x first.
std::vector<P3> ends(ks_spline *bs)
{
    double d[2];
    ks_domain(bs, d);
    std::vector<P3> e(2, P3(3, 0.0));
    for (int k = 0; k < 2; ++k) {
        double P[3] = {0, 0, 0};
        ks_eval1_0(d[k], bs, P);
        for (int i = 0; i < bs->dim && i < 3; ++i)
            e[size_t(k)][size_t(i)] = P[i];
    }
    if (e[0][0] > e[1][0])
        std::swap(e[0], e[1]);
    return e;
}

double dist(const P3 &a, const P3 &b) { return std::hypot(a[0] - b[0], std::hypot(a[1] - b[1], a[2] - b[2])); }

} // namespace

// A line above the square projected on the surface and on a face of it;
// a line running out of the face keeps only its part over the face.  On a
// surface the 3-D result is the shadow; on a face it is the part of the
// curve itself above the face, the uv result the shadow's preimage.
TEST(KsiProjectCurveNormal, LinesAboveAPlaneSquare)
{
    ks_surface *sq = square10();
    ks_face *face = ks_face_srf(square10());
    ASSERT_NE(face, nullptr);
    const struct {
        bool on_face;
        P3 a, b;      // the line above the plane
        P3 lo, hi;    // its shadow's ends
    } cases[] = {
        {false, {2, 3, 1}, {7, 5, 1}, {2, 3, 0}, {7, 5, 0}},
        {true, {2, 3, 1}, {7, 5, 1}, {2, 3, 0}, {7, 5, 0}},
        {true, {-5, 5, 2}, {5, 5, 2}, {0, 5, 0}, {5, 5, 0}},
    };
    for (const auto &k : cases) {
        ks_spline *line = clamped_spline(1, {0, 1}, {k.a, k.b});
        ks_list *uv = nullptr, *xyz = nullptr;
        ks_ob *target = k.on_face ? static_cast<ks_ob *>(face) : static_cast<ks_ob *>(sq);
        ASSERT_EQ(KSI_projectCurveNormal(target, line, &uv, &xyz), 0) << k.on_face << k.a[0];
        const std::vector<ks_spline *> u = members(uv), x = members(xyz);
        ASSERT_EQ(u.size(), 1u) << k.on_face << k.a[0];
        ASSERT_EQ(x.size(), 1u);
        const std::vector<P3> ex = ends(x[0]), eu = ends(u[0]);
        const double z = k.on_face ? k.a[2] : 0.0;
        // The 3-D piece lies on the line above the plane (or the shadow); where the face's
        // trimming cuts it, the imprint places its cut within 0.1 of the boundary.
        const bool cut = k.lo[0] != k.a[0];
        EXPECT_NEAR(dist(ex[0], {k.lo[0], k.lo[1], z}), 0.0, cut ? 0.1 : 1e-3);
        EXPECT_NEAR(dist(ex[1], {k.hi[0], k.hi[1], z}), 0.0, 1e-3);
        EXPECT_NEAR(ex[0][2], z, 1e-9);
        EXPECT_NEAR(ex[0][1], k.lo[1], 1e-9);
        EXPECT_NEAR(dist(eu[0], {k.lo[0] / 10, k.lo[1] / 10, 0}), 0.0, 1e-4);
        EXPECT_NEAR(dist(eu[1], {k.hi[0] / 10, k.hi[1] / 10, 0}), 0.0, 1e-4);
        KSI_deleteListAndObjects(&uv);
        KSI_deleteListAndObjects(&xyz);
        ks_ob *o = line;
        ks_delete(&o);
    }
    ks_ob *o = sq;
    ks_delete(&o);
    o = face;
    ks_delete(&o);
}

// Targets of other classes, no curve, and no output wanted.
TEST(KsiProjectCurveNormal, Codes)
{
    ks_surface *sq = square10();
    ks_spline *line = clamped_spline(1, {0, 1}, {{2, 3, 1}, {7, 5, 1}});
    ks_ob *shell = ks_create(KS_SHELL_ID);
    ks_list *uv = reinterpret_cast<ks_list *>(1), *xyz = reinterpret_cast<ks_list *>(1);
    EXPECT_EQ(KSI_projectCurveNormal(shell, line, &uv, &xyz), -2);
    EXPECT_EQ(uv, nullptr);
    EXPECT_EQ(xyz, nullptr);
    EXPECT_EQ(KSI_projectCurveNormal(line, line, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveNormal(sq, nullptr, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveNormal(sq, line, nullptr, nullptr), 0);
    EXPECT_EQ(KSI_projectCurveNormal(sq, line, nullptr, &xyz), 0);
    EXPECT_EQ(members(xyz).size(), 1u);
    KSI_deleteListAndObjects(&xyz);
    ks_ob *o = sq;
    ks_delete(&o);
    o = line;
    ks_delete(&o);
    ks_delete(&shell);
}

// A line with a corner is split at the corner for the projection and the
// pieces joined again end to end: one member in each list, through the
// corner's shadow.
TEST(KsiProjectCurveNormal, CornerPiecesJoinedAgain)
{
    ks_surface *sq = square10();
    ks_spline *bent = clamped_spline(1, {0, 1, 2}, {{1, 1, 3}, {5, 5, 3}, {9, 1, 3}});
    ks_list *uv = nullptr, *xyz = nullptr;
    ASSERT_EQ(KSI_projectCurveNormal(sq, bent, &uv, &xyz), 0);
    const std::vector<ks_spline *> u = members(uv), x = members(xyz);
    ASSERT_EQ(u.size(), 1u);
    ASSERT_EQ(x.size(), 1u);
    const std::vector<P3> ex = ends(x[0]);
    EXPECT_NEAR(dist(ex[0], {1, 1, 0}), 0.0, 1e-3);
    EXPECT_NEAR(dist(ex[1], {9, 1, 0}), 0.0, 1e-3);
    double d[2], M[3];
    ks_domain(x[0], d);
    // Some point of the joined shadow passes through the corner's shadow.
    double best = INFINITY;
    for (int i = 0; i <= 400; ++i) {
        ks_eval1_0(d[0] + (d[1] - d[0]) * i / 400, x[0], M);
        best = std::fmin(best, dist({M[0], M[1], M[2]}, {5, 5, 0}));
    }
    EXPECT_LT(best, 0.05);
    KSI_deleteListAndObjects(&uv);
    KSI_deleteListAndObjects(&xyz);
    ks_ob *o = sq;
    ks_delete(&o);
    o = bent;
    ks_delete(&o);
}

// A line above the plane projected along (0, 0, -2) with length 0: the
// direction comes back as (0, 0, -1) and the result is the line's shadow;
// a line in the plane comes back unchanged in 3-D and as its exact
// preimage in parameter space.  Both on the surface and on a face of it.
TEST(KsiProjectCurveVector, ShadowAndCurveInThePlane)
{
    ks_surface *sq = square10();
    ks_face *face = ks_face_srf(square10());
    const struct {
        P3 a, b;     // the line
        P3 lo, hi;   // the 3-D result's ends
    } cases[] = {
        {{2, 3, 4}, {7, 5, 4}, {2, 3, 0}, {7, 5, 0}},
        {{2, 3, 0}, {7, 5, 0}, {2, 3, 0}, {7, 5, 0}},
    };
    for (ks_ob *target : {static_cast<ks_ob *>(sq), static_cast<ks_ob *>(face)}) {
        for (const auto &k : cases) {
            ks_spline *line = clamped_spline(1, {0, 1}, {k.a, k.b});
            double dir[3] = {0, 0, -2};
            ks_list *uv = nullptr, *xyz = nullptr;
            ASSERT_EQ(KSI_projectCurveVector(target, line, 0.0, dir, 0, &uv, &xyz), 0) << k.a[2];
            EXPECT_EQ(dir[0], 0.0);
            EXPECT_EQ(dir[1], 0.0);
            EXPECT_EQ(dir[2], -1.0);
            const std::vector<ks_spline *> u = members(uv), x = members(xyz);
            ASSERT_EQ(u.size(), 1u) << k.a[2];
            ASSERT_EQ(x.size(), 1u);
            const std::vector<P3> ex = ends(x[0]), eu = ends(u[0]);
            EXPECT_NEAR(dist(ex[0], k.lo), 0.0, 1e-3) << k.a[2];
            EXPECT_NEAR(dist(ex[1], k.hi), 0.0, 1e-3);
            EXPECT_NEAR(dist(eu[0], {k.lo[0] / 10, k.lo[1] / 10, 0}), 0.0, 1e-4);
            EXPECT_NEAR(dist(eu[1], {k.hi[0] / 10, k.hi[1] / 10, 0}), 0.0, 1e-4);
            if (k.a[2] == 0.0) {
                EXPECT_EQ(x[0]->m, 1) << "the line in the plane is kept as it is";
            }
            KSI_deleteListAndObjects(&uv);
            KSI_deleteListAndObjects(&xyz);
            ks_ob *o = line;
            ks_delete(&o);
        }
    }
    ks_ob *o = sq;
    ks_delete(&o);
    o = face;
    ks_delete(&o);
}

// A path that runs in the plane and then rises out of it, projected down
// onto the surface and onto a face of it: the stretch in the plane is cut
// off and kept as it is, the rising stretch's shadow is added, and the two
// are joined into one curve along y = 3 from x = 2 to x = 8 (its
// parameter-space curve the same scaled by 1/10), checked densely.
TEST(KsiProjectCurveVector, PathLeavingThePlane)
{
    ks_surface *sq = square10();
    ks_face *face = ks_face_srf(square10());
    ks_spline *path = clamped_spline(1, {0, 1, 2}, {{2, 3, 0}, {5, 3, 0}, {8, 3, 3}});
    for (ks_ob *target : {static_cast<ks_ob *>(sq), static_cast<ks_ob *>(face)}) {
        double dir[3] = {0, 0, -1};
        ks_list *uv = nullptr, *xyz = nullptr;
        ASSERT_EQ(KSI_projectCurveVector(target, path, 0.0, dir, 0, &uv, &xyz), 0);
        const std::vector<ks_spline *> u = members(uv), x = members(xyz);
        ASSERT_EQ(u.size(), 1u);
        ASSERT_EQ(x.size(), 1u);
        for (ks_spline *bs : {x[0], u[0]}) {
            const double scale = bs == x[0] ? 1.0 : 0.1;
            const std::vector<P3> e = ends(bs);
            EXPECT_NEAR(dist(e[0], {2 * scale, 3 * scale, 0}), 0.0, 1e-3) << scale;
            EXPECT_NEAR(dist(e[1], {8 * scale, 3 * scale, 0}), 0.0, 1e-3) << scale;
            double d[2];
            ks_domain(bs, d);
            for (int i = 0; i <= 200; ++i) {
                double P[3] = {0, 0, 0};
                ks_eval1_0(d[0] + (d[1] - d[0]) * i / 200, bs, P);
                if (bs->dim < 3)
                    P[2] = 0;
                EXPECT_NEAR(P[1], 3 * scale, 1e-3 * scale) << scale << " " << i;
                EXPECT_NEAR(P[2], 0.0, 1e-3) << scale << " " << i;
                EXPECT_GT(P[0], 2 * scale - 1e-3) << scale << " " << i;
                EXPECT_LT(P[0], 8 * scale + 1e-3) << scale << " " << i;
            }
        }
        KSI_deleteListAndObjects(&uv);
        KSI_deleteListAndObjects(&xyz);
    }
    ks_ob *o = sq;
    ks_delete(&o);
    o = face;
    ks_delete(&o);
    o = path;
    ks_delete(&o);
}

// A line below the plane is found only with both ways set; a line along
// the direction is dropped and leaves no result; refused input.
TEST(KsiProjectCurveVector, BothWaysAndCodes)
{
    ks_surface *sq = square10();
    ks_spline *below = clamped_spline(1, {0, 1}, {{2, 3, -4}, {7, 5, -4}});
    ks_spline *upright = clamped_spline(1, {0, 1}, {{2, 3, 4}, {2, 3, 8}});
    double dir[3] = {0, 0, -1};
    ks_list *uv = nullptr, *xyz = nullptr;
    ASSERT_EQ(KSI_projectCurveVector(sq, below, 0.0, dir, 1, &uv, &xyz), 0);
    ASSERT_EQ(members(xyz).size(), 1u);
    EXPECT_NEAR(dist(ends(members(xyz)[0])[0], {2, 3, 0}), 0.0, 1e-3);
    KSI_deleteListAndObjects(&uv);
    KSI_deleteListAndObjects(&xyz);
    EXPECT_NE(KSI_projectCurveVector(sq, below, 0.0, dir, 0, &uv, &xyz), 0);
    EXPECT_EQ(uv, nullptr);
    EXPECT_EQ(xyz, nullptr);
    EXPECT_EQ(KSI_projectCurveVector(sq, upright, 0.0, dir, 0, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveVector(sq, upright, 0.0, dir, 0, nullptr, &xyz), -2);
    double zero[3] = {0, 0, 0}, bad[3] = {0, 0, NAN};
    EXPECT_EQ(KSI_projectCurveVector(sq, below, 0.0, zero, 0, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveVector(sq, below, 0.0, bad, 0, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveVector(sq, below, NAN, dir, 0, &uv, &xyz), -2);
    EXPECT_EQ(KSI_projectCurveVector(below, below, 0.0, dir, 0, &uv, &xyz), -2);
    EXPECT_EQ(uv, nullptr);
    EXPECT_EQ(xyz, nullptr);
    ks_ob *o = sq;
    ks_delete(&o);
    o = below;
    ks_delete(&o);
    o = upright;
    ks_delete(&o);
}

// Each allocation of both projections refused in turn: either the right
// shadow or a failure, nothing left behind.
TEST(KsiProjectCurve, RefusedAllocations)
{
    ks_surface *sq = square10();
    ks_spline *line = clamped_spline(1, {0, 1}, {{2, 3, 4}, {7, 5, 4}});
    for (int vector = 0; vector <= 1; ++vector) {
        auto run = [&](ks_list **uv, ks_list **xyz) {
            double dir[3] = {0, 0, -1};
            return vector ? KSI_projectCurveVector(sq, line, 0.0, dir, 0, uv, xyz)
                          : KSI_projectCurveNormal(sq, line, uv, xyz);
        };
        ks_list *wu = nullptr, *wx = nullptr;
        ASSERT_EQ(run(&wu, &wx), 0);
        KSI_deleteListAndObjects(&wu);
        KSI_deleteListAndObjects(&wx);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_list *uv = nullptr, *xyz = nullptr;
            const int rc = run(&uv, &xyz);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (rc == 0) {
                const std::vector<ks_spline *> x = members(xyz);
                for (ks_spline *s : x) {
                    const std::vector<P3> e = ends(s);
                    EXPECT_NEAR(e[0][2], 0.0, 1e-3) << vector << " " << k;
                }
            } else {
                EXPECT_EQ(uv, nullptr) << vector << " " << k;
                EXPECT_EQ(xyz, nullptr) << vector << " " << k;
            }
            KSI_deleteListAndObjects(&uv);
            KSI_deleteListAndObjects(&xyz);
            EXPECT_EQ(mem.live(), 0u) << vector << " " << k;
            if (!refused) {
                EXPECT_EQ(rc, 0);
                break;
            }
        }
    }
    ks_ob *o = sq;
    ks_delete(&o);
    o = line;
    ks_delete(&o);
}
