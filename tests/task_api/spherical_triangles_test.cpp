// Spherical triangles: the face is bounded by three rational quadratic
// great-circle arcs with middle weight cos(half the arc angle), lies on the
// sphere, holds the centroid's direction and faces out or in as asked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "task_api/surface_build/spherical_triangles.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/curve/curve_record.h"

namespace {

using SphericalTriangles = BalancedMemoryTest;

TEST_F(SphericalTriangles, SixtyDegreeTriangleOutwardAndInward)
{
    // Each pair has dot product 0.5, the cosine of 60 degrees. For the last two vectors it is 0.5
    // * 0.5 + (s3 / 2) * (0.5 / s3) = 0.25 + 0.25.
    const double s3 = std::sqrt(3.0);
    // Unit vectors 60 degrees apart in pairs, on the sphere about c with
    // radius 2.
    const double u[3][3] = {{1, 0, 0}, {0.5, s3 / 2, 0}, {0.5, 0.5 / s3, std::sqrt(2.0 / 3.0)}};
    double c[3] = {1, -2, 0.5};
    double P[3][3];
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < 3; ++e)
            P[i][e] = c[e] + 2 * u[i][e];
    for (int inward = 0; inward < 2; ++inward) {
        ks_face *f = nullptr;
        ASSERT_EQ(KSI_triangleSphere(c, 2, P[0], P[1], P[2], inward, 1e-6, &f), 0) << inward;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->owner, nullptr);
        // The boundary: three great-circle arcs, each a rational quadratic
        // whose middle weight is cos 30 degrees.
        int arcs = 0;
        // The trimming edges form a ring, so the walk ends on returning to te0; the test comes
        // last because it would already hold at the start.
        ks_tedge *te = f->ob->te0;
        do {
            ks_curve *e = ks_edge_of_te(te);
            ASSERT_NE(e, nullptr);
            ks_spline *bs = e->bs0;
            for (int k = 0; k < e->nbs; ++k, bs = bs->next) {
                ASSERT_EQ(bs->m, 2);
                ASSERT_NE(bs->rat, 0);
                // A quadratic has three control points, so the one after node0 is the middle one.
                // Its weight is the fourth value, after x, y and z, and about 0.866 is expected
                // here.
                const double *mid = bs->node0->next->Pw;
                EXPECT_NEAR(mid[3], std::cos(3.141592653589793 / 6), 1e-9);
            }
            ++arcs;
            te = te->next;
        } while (te != f->ob->te0);
        EXPECT_EQ(arcs, 3);
        // The normal at the centroid's direction faces out (inward 0) or in.
        double G[3], uv[2];
        // The sum of the three unit vectors has length sqrt(6), about 2.449. Dividing by it and
        // scaling by 2 puts G on the sphere; the flat centroid of the corners would lie only about
        // 1.633 from the centre.
        const double gx = (u[0][0] + u[1][0] + u[2][0]), gy = (u[0][1] + u[1][1] + u[2][1]),
                     gz = (u[0][2] + u[1][2] + u[2][2]);
        const double gl = std::sqrt(gx * gx + gy * gy + gz * gz);
        G[0] = c[0] + 2 * gx / gl;
        G[1] = c[1] + 2 * gy / gl;
        G[2] = c[2] + 2 * gz / gl;
        int err = 0;
        // The uv found here feeds both the boundary test and the normal below, so a failure has to
        // end the test.
        ASSERT_EQ(ks_cls_pt_srf(f->srf, G, uv, &err), 1);
        int flag = 0;
        EXPECT_EQ(ks_bnd_active(uv[0], uv[1], f->ob, &flag), 1) << "the centroid's direction is in the face";
        double S[3], N[3];
        ASSERT_GE(ks_eval2_0normal(uv[0], uv[1], f->srf, 1, S, N), 0);
        // The evaluated normal belongs to the surface, and flipnorm says whether the face reverses
        // it. The dot product with the radius vector is then positive when the face looks away
        // from the centre.
        const double sign = f->flipnorm ? -1.0 : 1.0;
        const double out = sign * (N[0] * (S[0] - c[0]) + N[1] * (S[1] - c[1]) + N[2] * (S[2] - c[2]));
        if (inward)
            EXPECT_LT(out, 0) << "normals toward the centre";
        else
            EXPECT_GT(out, 0) << "normals away from the centre";
        // ks_delete takes the address of a ks_ob pointer, hence the copy. f itself keeps its old
        // value and must not be used after this.
        ks_ob *o = f;
        ks_delete(&o);
    }
}

TEST_F(SphericalTriangles, Codes)
{
    // The corners passed are p, near and p again, so two coincide and the longest edge is 1e-8,
    // well under the 1e-6 given to the call.
    double c[3] = {0, 0, 0}, p[3] = {1, 0, 0}, near[3] = {1, 1e-8, 0};
    ks_face *f = reinterpret_cast<ks_face *>(c);
    EXPECT_EQ(KSI_triangleSphere(c, 1, p, near, p, 0, 1e-6, &f), -1) << "no axis from a tiny longest edge";
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(KSI_triangleSphere(c, 1, p, near, p, 0, 1e-6, nullptr), -1);
}

} // namespace

namespace {

TEST_F(SphericalTriangles, RefusedAllocationsLeaveNothing)
{
    // One octant of the unit sphere: the corners are 90 degrees apart in pairs.
    double c[3] = {0, 0, 0}, p[3] = {1, 0, 0}, q[3] = {0, 1, 0}, r[3] = {0, 0, 1};
    for (long k = 0;; ++k) {
        // The pools are emptied before the baseline and again before the comparison, so blocks
        // kept for reuse are not counted as left behind.
        ks_free_box_store();
        ks_Bez_free();
        ks_bi_Bez_free();
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_face *f = nullptr;
        const int code = KSI_triangleSphere(c, 1, p, q, r, 0, 1e-6, &f);
        // Read before fail_once is called again, so it describes this build alone. The -1 then
        // ends the refusals ahead of the checks and the clean-up.
        const bool refused = mem.refusals() != 0;
        mem.fail_once(-1);
        if (code == 0) {
            ASSERT_NE(f, nullptr) << k;
            ks_ob *o = f;
            ks_delete(&o);
        } else {
            EXPECT_EQ(f, nullptr) << k;
        }
        ks_free_box_store();
        ks_Bez_free();
        ks_bi_Bez_free();
        EXPECT_EQ(mem.live(), live) << k << " code " << code;
        // Without a refusal k has passed the last allocation of the build, so the call must
        // succeed and the loop is done.
        if (!refused) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
}

} // namespace
