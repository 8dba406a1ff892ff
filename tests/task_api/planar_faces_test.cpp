// Flat faces from closed planar curves: points of the plane are classified
// against the result and compared with the region the loops enclose by the
// even-odd rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "object/model/array_layouts.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include <cmath>
#include "query/surface_closest/surface_closest_point.h"
#include "spline_fixtures.h"
#include "task_api/faces/face_rings.h"
#include "task_api/faces/planar_faces.h"
#include "topology/crossings/point_face_classification.h"

namespace {

using PlanarFaces = BalancedMemoryTest;
using Pt = std::vector<double>;

// Appends the closed polygon's sides (reversed ones too when twice) to the
// curve, creating it when null.
void add_loop(ks_curve *&crv, const std::vector<Pt> &corners, bool twice = false, double lift = 0.0)
{
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
        Pt A = corners[i], B = corners[(i + 1) % n];
        if (i == 0)
            A[2] += lift;
        if (i + 1 == n)
            B[2] += lift;
        for (int k = 0; k < (twice ? 2 : 1); ++k) {
            ks_spline *bs = plain_bezier(3, {A, B});
            if (k == 1)
                ks_bs_dir_rev(bs);
            if (!crv)
                crv = ks_crv_bs(bs);
            else
                ks_crv_app_bs(crv, bs);
        }
    }
}

std::vector<Pt> square(double a, double b) { return {{a, a, 0}, {b, a, 0}, {b, b, 0}, {a, b, 0}}; }

// Whether the point (x, y, 0) lies in one of the ring's faces.
bool covered(ks_face *ring, double x, double y)
{
    const double P[3] = {x, y, 0};
    ks_face *f = ring;
    do {
        double uv[2];
        int err = 0;
        if (ks_cls_pt_srf(f->srf, P, uv, &err) == 1) {
            double S[3];
            ks_eval2_0(uv[0], uv[1], f->srf, S);
            const bool on_plane = std::abs(S[0] - x) < 1e-9 && std::abs(S[1] - y) < 1e-9;
            int flag = 0;
            if (on_plane && ks_bnd_active(uv[0], uv[1], f->ob, &flag) == 1)
                return true;
        }
        f = f->next;
    } while (f != ring);
    return false;
}

// Compares the ring with the expected region on a grid over [-0.4, 1.4]^2
// (points near the loops skipped).
template <class Region> void expect_region(ks_face *ring, Region in, const char *what)
{
    for (int i = 0; i <= 18; ++i)
        for (int j = 0; j <= 18; ++j) {
            const double x = -0.4 + 0.1 * i + 0.013, y = -0.4 + 0.1 * j + 0.007;
            EXPECT_EQ(covered(ring, x, y), in(x, y)) << what << " at " << x << ", " << y;
        }
}

bool in_square(double x, double y, double a, double b) { return x > a && x < b && y > a && y < b; }

TEST_F(PlanarFaces, SquareOnceOrTwiceGivesTheSameFace)
{
    for (bool twice : {false, true}) {
        ks_curve *crv = nullptr;
        add_loop(crv, square(0, 1), twice);
        ks_face *f = nullptr;
        ASSERT_EQ(KSI_createPlanarTrimSurface(&crv, &f, 0), 0) << twice;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(crv->nbs, 4) << "duplicates removed";
        EXPECT_EQ(KSI_getNumberFacesinList(f), 1);
        expect_region(f, [](double x, double y) { return in_square(x, y, 0, 1); }, twice ? "twice" : "once");
        KSI_deleteFaceLoop(&f);
        ks_db_crv(&crv);
    }
    ks_Bez_free();
}

TEST_F(PlanarFaces, SquareWithSquareHoleByParity)
{
    for (int outside = 0; outside < 2; ++outside) {
        ks_curve *crv = nullptr;
        add_loop(crv, square(0, 1));
        add_loop(crv, square(0.3, 0.7));
        ks_face *f = nullptr;
        ASSERT_EQ(KSI_createPlanarTrimSurface(&crv, &f, outside), 0) << outside;
        ASSERT_NE(f, nullptr);
        for (ks_face *g = f->next; g != f; g = g->next)
            EXPECT_EQ(g->srf, f->srf) << "one shared plane";
        if (outside) {
            // The remainder of the patch (1.5 x the box's L1 diagonal wide,
            // [-1, 2]^2 here) around the outer loop, and the inner square.
            expect_region(f,
                          [](double x, double y) { return !in_square(x, y, 0, 1) || in_square(x, y, 0.3, 0.7); },
                          "outside set");
        } else {
            expect_region(f,
                          [](double x, double y) { return in_square(x, y, 0, 1) && !in_square(x, y, 0.3, 0.7); },
                          "outside clear");
        }
        KSI_deleteFaceLoop(&f);
        ks_db_crv(&crv);
    }
    ks_Bez_free();
}

TEST_F(PlanarFaces, Codes)
{
    ks_curve *crv = nullptr;
    add_loop(crv, square(0, 1), false, 1e-3);
    ks_face *f = reinterpret_cast<ks_face *>(crv);
    EXPECT_EQ(KSI_createPlanarTrimSurface(&crv, &f, 0), -3);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(KSI_createPlanarTrimSurface(nullptr, &f, 0), -1);
    EXPECT_EQ(KSI_createPlanarTrimSurface(&crv, nullptr, 0), -1);
    ks_db_crv(&crv);
}

// A closed loop in the plane z = 0 held with dim coordinates per point (the
// extra ones 0): the plane, its box and the trimming read three coordinates
// of every point and box, so anything but three is refused with the code of
// a bad argument before the curve is edited.  The 2-D loop is what the old
// code read 8 bytes past each spline's box for (a fault AddressSanitizer
// reports in the test build).
TEST_F(PlanarFaces, CurveThatIsNotThreeDimensionalIsRefused)
{
    struct Case {
        const char *what;
        int dim;           // of the curve and its splines
        int odd_spline;    // a spline of another dimension in a 3-D curve, or 0
    };
    const Case cases[] = {
        {"2-D curve", 2, 0},
        {"1-D curve", 1, 0},
        {"4-D curve", 4, 0},
        {"3-D curve with a 2-D spline", 3, 2},
    };
    {
        // One 2-D quadratic spline, as a host might hand in a sketch.
        static const double kn[5] = {0, 0, 0.5, 1.5, 1.5};
        static const double P[8] = {0, 0, 1, 2, 2, -1, 3, 0};
        int st = 0;
        ks_spline *bs = ks_bs_array(2, 2, kn, 0, P, 2, 0, &st);
        ASSERT_NE(bs, nullptr);
        ks_curve *crv = ks_bld_crv(bs->dim);
        ASSERT_NE(crv, nullptr);
        ks_crv_app_bs(crv, bs);
        ks_face *f = reinterpret_cast<ks_face *>(crv);
        EXPECT_EQ(KSI_createPlanarTrimSurface(&crv, &f, 1), -1);
        EXPECT_EQ(f, nullptr);
        ks_db_crv(&crv);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Pt> corners = square(0, 1);
        ks_curve *crv = nullptr;
        for (size_t i = 0; i < corners.size(); ++i) {
            const int d = c.odd_spline && i == 2 ? c.odd_spline : c.dim;
            Pt A = corners[i], B = corners[(i + 1) % corners.size()];
            A.resize(static_cast<size_t>(d), 0.0);
            B.resize(static_cast<size_t>(d), 0.0);
            ks_spline *bs = plain_bezier(d, {A, B});
            ASSERT_NE(bs, nullptr);
            if (!crv) {
                crv = ks_crv_bs(bs);
                ASSERT_NE(crv, nullptr);
            } else {
                ks_crv_app_bs(crv, bs);
            }
        }
        ASSERT_EQ(crv->nbs, 4);
        ks_face *f = reinterpret_cast<ks_face *>(crv);
        ks_curve *before = crv;
        EXPECT_EQ(KSI_createPlanarTrimSurface(&crv, &f, 0), -1);
        EXPECT_EQ(KSI_createPlanarTrimSurface(&crv, &f, 1), -1);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(crv, before);
        EXPECT_EQ(crv->nbs, 4) << "the curve is not edited";
        ks_db_crv(&crv);
    }
}

} // namespace

namespace {

TEST_F(PlanarFaces, RefusedAllocationsLeaveNothing)
{
    for (long k = 0;; ++k) {
        ks_free_box_store();
        ks_Bez_free();
        ks_bi_Bez_free();
        const size_t live = mem.live();
        ks_curve *crv = nullptr;
        add_loop(crv, square(0, 1));
        add_loop(crv, square(0.3, 0.7));
        mem.fail_once(k);
        ks_face *f = nullptr;
        const int code = KSI_createPlanarTrimSurface(&crv, &f, 0);
        const bool refused = mem.refusals() != 0;
        mem.fail_once(-1);
        if (code == 0) {
            ASSERT_NE(f, nullptr) << k;
            // A refusal worked around must still give the whole ring
            // between the squares, never part of it.
            if (refused) {
                const std::string what = "after refusal " + std::to_string(k);
                expect_region(f,
                              [](double x, double y) { return in_square(x, y, 0, 1) && !in_square(x, y, 0.3, 0.7); },
                              what.c_str());
            }
            KSI_deleteFaceLoop(&f);
        } else {
            EXPECT_EQ(f, nullptr) << k;
        }
        ks_db_crv(&crv);
        ks_free_box_store();
        ks_Bez_free();
        ks_bi_Bez_free();
        EXPECT_EQ(mem.live(), live) << k << " code " << code;
        if (!refused) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
}

} // namespace
