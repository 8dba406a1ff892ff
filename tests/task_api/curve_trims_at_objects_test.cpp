// Trimming a spline at its first or last meeting with a spline, a surface
// or a face, and splitting face rings along uv and 3-D curves.  Pieces are
// checked against the straight line they come from (end points and
// domains), split faces against the exact areas of the halves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/intersections/curve_trims_at_objects.h"
#include "task_api/faces/face_rings.h"
#include "topology_fixtures.h"

using namespace splittest;

namespace {

using CurveTrims = BalancedMemoryTest;

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

ks_spline *seg(std::vector<double> A, std::vector<double> B, double t0 = 0.0, double t1 = 2.0)
{
    return clamped_spline(1, {t0, t1}, {A, B});
}

// The spline's domain and its points at both ends.
struct Ends {
    double t0, t1;
    std::vector<double> P0, P1;
};
Ends ends(ks_spline *bs)
{
    Ends e{*bs->node0->t, *bs->noden->t, std::vector<double>(3, 0.0), std::vector<double>(3, 0.0)};
    ks_eval1_0(e.t0, bs, e.P0.data());
    ks_eval1_0(e.t1, bs, e.P1.data());
    return e;
}

void expect_piece(ks_spline *bs, double t0, double t1, std::vector<double> P0, std::vector<double> P1,
                  const char *what)
{
    ASSERT_NE(bs, nullptr) << what;
    EXPECT_EQ(bs->next, bs) << what << ": a lone spline";
    const Ends e = ends(bs);
    EXPECT_NEAR(e.t0, t0, 1e-9) << what;
    EXPECT_NEAR(e.t1, t1, 1e-9) << what;
    expect_near_all(e.P0, P0, 1e-9);
    expect_near_all(e.P1, P1, 1e-9);
}

// The plane x = 1 over y, z in [-1, 1].
ks_surface *plane_x1()
{
    return srftest::make_surface(3, 1, 1, {-1, 1}, {-1, 1}, {1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1});
}

// Targets that the line from (0,0,0) to (2,0,0) over [0, 2] meets at
// parameter 1, with the matching curve for the face (which lies in z = 0).
struct Target {
    const char *what;
    std::function<ks_ob *()> make;
    std::vector<double> A, B; // the trimmed line
};
std::vector<Target> targets()
{
    return {
        {"surface", [] { return static_cast<ks_ob *>(plane_x1()); }, {0, 0, 0}, {2, 0, 0}},
        {"spline", [] { return static_cast<ks_ob *>(seg({1, -1, 0}, {1, 1, 0})); }, {0, 0, 0}, {2, 0, 0}},
        {"face", [] { return static_cast<ks_ob *>(square4()); }, {1, 1, -1}, {1, 1, 1}},
    };
}

TEST_F(CurveTrims, FirstCrossingHandsOutTheFrontAndKeepsTheRest)
{
    for (const Target &tg : targets()) {
        ks_ob *obj = tg.make();
        ks_spline *line = seg(tg.A, tg.B);
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_trimCurveToObject(line, obj, 0, &out), 0) << tg.what;
        std::vector<double> M(3);
        for (int i = 0; i < 3; ++i)
            M[i] = 0.5 * (tg.A[i] + tg.B[i]);
        expect_piece(out, 0, 1, tg.A, M, tg.what);
        expect_piece(line, 1, 2, M, tg.B, tg.what);
        drop(out);
        drop(line);
        if (ks_id_object(obj) == 27)
            free_ring(static_cast<ks_face *>(obj));
        else
            drop(obj);
    }
}

TEST_F(CurveTrims, LastCrossingHandsOutTheBackAndLeavesTheLineWhole)
{
    for (const Target &tg : targets()) {
        ks_ob *obj = tg.make();
        ks_spline *line = seg(tg.A, tg.B);
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_trimCurveToObject(line, obj, 1, &out), 0) << tg.what;
        std::vector<double> M(3);
        for (int i = 0; i < 3; ++i)
            M[i] = 0.5 * (tg.A[i] + tg.B[i]);
        expect_piece(out, 1, 2, M, tg.B, tg.what);
        expect_piece(line, 0, 2, tg.A, tg.B, tg.what);
        drop(out);
        drop(line);
        if (ks_id_object(obj) == 27)
            free_ring(static_cast<ks_face *>(obj));
        else
            drop(obj);
    }
}

TEST_F(CurveTrims, TwoCrossingsGiveTheFirstAndTheLast)
{
    // The line (0,0,0)-(4,0,0) against a U-shaped polyline crossing the x
    // axis at x = 1 and x = 3.
    ks_spline *target = clamped_spline(1, {0, 1, 2, 3}, {{1, -1, 0}, {1, 1, 0}, {3, 1, 0}, {3, -1, 0}});
    ks_spline *line = seg({0, 0, 0}, {4, 0, 0}, 0, 4);
    ks_spline *out = nullptr;
    ASSERT_EQ(KSI_trimCurveToObject(line, target, 1, &out), 0);
    expect_piece(out, 3, 4, {3, 0, 0}, {4, 0, 0}, "last");
    drop(out);
    ASSERT_EQ(KSI_trimCurveToObject(line, target, 0, &out), 0);
    expect_piece(out, 0, 1, {0, 0, 0}, {1, 0, 0}, "first");
    expect_piece(line, 1, 4, {1, 0, 0}, {4, 0, 0}, "rest");
    drop(out);
    drop(line);
    drop(target);
}

TEST_F(CurveTrims, CrossingOnTheEndInQuestionIsPassedOver)
{
    ks_surface *plane = plane_x1();
    ks_spline *out = nullptr;
    // Starts on the plane and meets it nowhere else.
    ks_spline *line = seg({1, 0, 0}, {3, 0, 0});
    EXPECT_EQ(KSI_trimCurveToObject(line, plane, 0, &out), -2);
    EXPECT_EQ(out, nullptr);
    expect_piece(line, 0, 2, {1, 0, 0}, {3, 0, 0}, "untouched");
    drop(line);
    // Ends on it.
    line = seg({-1, 0, 0}, {1, 0, 0});
    EXPECT_EQ(KSI_trimCurveToObject(line, plane, 1, &out), -2);
    EXPECT_EQ(out, nullptr);
    drop(line);
    drop(plane);
}

TEST_F(CurveTrims, RefusedTargetsAndMisses)
{
    ks_spline *line = seg({0, 0, 0}, {2, 0, 0});
    ks_spline *out = nullptr;
    ks_ob *shell = ks_create(28);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(KSI_trimCurveToObject(line, shell, 0, &out), -1);
    drop(shell);
    ks_spline *far = seg({5, -1, 0}, {5, 1, 0});
    EXPECT_EQ(KSI_trimCurveToObject(line, far, 0, &out), -1) << "no intersection";
    EXPECT_EQ(KSI_trimCurveToObject(nullptr, far, 0, &out), -1);
    EXPECT_EQ(KSI_trimCurveToObject(line, nullptr, 0, &out), -1);
    EXPECT_EQ(KSI_trimCurveToObject(line, far, 0, nullptr), -1);
    EXPECT_EQ(out, nullptr);
    expect_piece(line, 0, 2, {0, 0, 0}, {2, 0, 0}, "untouched");
    drop(far);
    drop(line);
}

TEST_F(CurveTrims, RefusedAllocationsLeaveTheLineAsItWas)
{
    for (const Target &tg : targets())
        for (int from_end = 0; from_end < 2; ++from_end)
            for (long k = 0;; ++k) {
                ks_ob *obj = tg.make();
                ks_spline *line = seg(tg.A, tg.B);
                ks_spline *out = nullptr;
                // Boxes and other data cached on the inputs are theirs, not
                // the call's: a first run without refusals builds them.
                ks_box(line);
                {
                    ks_spline *warm = seg(tg.A, tg.B), *piece = nullptr;
                    KSI_trimCurveToObject(warm, obj, from_end, &piece);
                    drop(piece);
                    drop(warm);
                }
                int r;
                long refused;
                {
                    const size_t live = mem.live();
                    mem.fail_once(k);
                    r = KSI_trimCurveToObject(line, obj, from_end, &out);
                    refused = mem.refusals();
                    mem.fail_from(-1);
                    if (r != 0) {
                        EXPECT_EQ(mem.live(), live) << tg.what << " " << k;
                    }
                }
                if (refused == 0) {
                    EXPECT_EQ(r, 0) << tg.what;
                } else if (r != 0) {
                    EXPECT_EQ(out, nullptr);
                    expect_piece(line, 0, 2, tg.A, tg.B, tg.what);
                }
                drop(out);
                drop(line);
                if (ks_id_object(obj) == 27)
                    free_ring(static_cast<ks_face *>(obj));
                else
                    drop(obj);
                if (refused == 0)
                    break;
            }
}

// The uv line x = 2 across the square [0, 4]^2.
ks_curve *cut_uv() { return topotest::line({2, -1}, {2, 5}); }
ks_curve *cut_xyz() { return topotest::line({2, -1, 0}, {2, 5, 0}); }

void expect_halves(ks_face *f, const char *what)
{
    const auto faces = ring_of(f);
    ASSERT_EQ(faces.size(), 2u) << what;
    EXPECT_NE(faces[0]->srf, faces[1]->srf) << what << ": each face on its own surface";
    EXPECT_NEAR(face_area(faces[0]), 8.0, 1e-9) << what;
    EXPECT_NEAR(face_area(faces[1]), 8.0, 1e-9) << what;
    for (ks_face *g : faces)
        expect_closed_loops(g, what);
}

TEST_F(CurveTrims, TrimSurfaceSplitsAOneFaceRingInTwo)
{
    for (int with_xyz = 0; with_xyz < 2; ++with_xyz) {
        ks_face *f = square4();
        ks_curve *uv = cut_uv();
        ks_curve *xyz = with_xyz ? cut_xyz() : nullptr;
        ASSERT_EQ(KSI_trimSurface(&f, uv, xyz), 0);
        expect_halves(f, with_xyz ? "uv and 3-D" : "uv");
        free_ring(f);
        del(uv);
        del(xyz);
    }
}

// The unit square face in the corner of the plane [0, 4]^2, and a uv line
// on the plane that misses it.
ks_face *corner_face() { return poly_face({{0, 0}, {1, 0}, {1, 1}, {0, 1}}); }
ks_curve *miss_uv() { return topotest::line({3, 0.5}, {3, 3.5}); }

TEST_F(CurveTrims, TrimSurfaceWithNothingToCut)
{
    ks_face *f = corner_face();
    ks_curve *uv = miss_uv();
    EXPECT_EQ(KSI_trimSurface(&f, uv, nullptr), -1);
    EXPECT_EQ(ring_of(f).size(), 1u);
    EXPECT_NEAR(face_area(f), 1.0, 1e-9);
    EXPECT_EQ(KSI_trimSurface(&f, nullptr, nullptr), -1);
    EXPECT_EQ(KSI_trimSurface(nullptr, uv, nullptr), -1);
    free_ring(f);
    del(uv);
}

TEST_F(CurveTrims, SplitSurfaceAlongAListOfUvCurves)
{
    ks_face *f = square4();
    ks_crvs_list *list = ks_bld_crvl(cut_uv());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(KSI_splitSurface(&f, list), 0);
    expect_halves(f, "split");
    free_ring(f);
    ks_db_crvl(&list);
}

TEST_F(CurveTrims, SplitSurfaceWithACurveOutsideEveryFace)
{
    ks_face *f = corner_face();
    ks_crvs_list *list = ks_bld_crvl(miss_uv());
    EXPECT_EQ(KSI_splitSurface(&f, list), -2);
    EXPECT_EQ(ring_of(f).size(), 1u);
    EXPECT_NEAR(face_area(f), 1.0, 1e-9);
    EXPECT_EQ(KSI_splitSurface(&f, nullptr), -1);
    EXPECT_EQ(KSI_splitSurface(nullptr, list), -1);
    free_ring(f);
    ks_db_crvl(&list);
}

// A refused allocation while a ring is split either lets the split finish
// or reports failure; the faces stay sound and cover the square either way.
TEST_F(CurveTrims, FaceSplitsUnderRefusedAllocations)
{
    for (int fn = 0; fn < 2; ++fn)
        for (long k = 0;; ++k) {
            ks_face *f = square4();
            ks_curve *uv = cut_uv();
            ks_crvs_list *list = fn ? ks_bld_crvl(cut_uv()) : nullptr;
            mem.fail_once(k);
            const int code = fn ? KSI_splitSurface(&f, list) : KSI_trimSurface(&f, uv, nullptr);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            ASSERT_NE(f, nullptr);
            const auto faces = ring_of(f);
            EXPECT_NEAR(ring_area(f), 16.0, 1e-9) << fn << " " << k;
            for (ks_face *g : faces)
                expect_closed_loops(g, "after a refusal");
            if (code == 0) {
                EXPECT_EQ(faces.size(), 2u) << fn << " " << k;
            }
            free_ring(f);
            del(uv);
            if (list)
                ks_db_crvl(&list);
            if (refused == 0) {
                EXPECT_EQ(code, 0);
                break;
            }
        }
}


// The uv lines x = 1 and x = 3 across the square [0, 4]^2 as one curve of
// two splines that do not meet.
ks_curve *two_cuts_uv()
{
    ks_curve *c = ks_crv_bs(clamped_spline(1, {0, 1}, {{1, -1}, {1, 5}}));
    ks_crv_app_bs(c, clamped_spline(1, {1, 2}, {{3, -1}, {3, 5}}));
    return c;
}

// A refusal while the pieces of a curve are imprinted must not give a ring
// cut along only some of them as success: a success is the three strips
// (areas 4, 8 and 4), anything else a failure, and the faces keep covering
// the square either way.
TEST_F(CurveTrims, TrimSurfaceAlongSeparateCutsUnderRefusedAllocations)
{
    for (long k = 0;; ++k) {
        ks_face *f = square4();
        ks_curve *uv = two_cuts_uv();
        ASSERT_NE(uv, nullptr);
        mem.fail_once(k);
        const int code = KSI_trimSurface(&f, uv, nullptr);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        ASSERT_NE(f, nullptr);
        const auto faces = ring_of(f);
        EXPECT_NEAR(ring_area(f), 16.0, 1e-9) << k;
        for (ks_face *g : faces)
            expect_closed_loops(g, "after a refusal");
        if (code == 0) {
            EXPECT_EQ(faces.size(), 3u) << k;
            std::vector<double> areas;
            for (ks_face *g : faces)
                areas.push_back(face_area(g));
            std::sort(areas.begin(), areas.end());
            if (areas.size() == 3) {
                EXPECT_NEAR(areas[0], 4.0, 1e-9) << k;
                EXPECT_NEAR(areas[1], 4.0, 1e-9) << k;
                EXPECT_NEAR(areas[2], 8.0, 1e-9) << k;
            }
        }
        free_ring(f);
        del(uv);
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
}

} // namespace
