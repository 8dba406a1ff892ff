// Splitting a face along a 3-D curve on its surface: which new faces,
// joins and slots each kind of curve makes, the agreement of the pieces
// with the curve, and the failures of the imprint.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "error_hooks.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_closest_point.h"
#include "topology/splitting/curve_on_face_splitting.h"
#include "topology_fixtures.h"

namespace {

using splittest::Cut;
using splittest::del;

const double kTol = 1e-6;

ks_curve *line3(std::vector<double> A, std::vector<double> B)
{
    return topotest::line({A[0], A[1], 0}, {B[0], B[1], 0});
}

ks_curve *circle3(double cx, double cy, double r, bool ccw = true)
{
    Cut *c = splittest::circle(cx, cy, r, ccw);
    ks_curve *x = c->xyz;
    c->xyz = nullptr;
    delete c;
    return x;
}

// The distance from every new pcurve's image (uv on z = 0) to the 3-D curve.
double distance_to_curve(ks_face *f, ks_curve *crv)
{
    double worst = 0.0;
    for (ks_face *g : splittest::ring_of(f))
        for (ks_boundary *b : splittest::loops_of(g))
            for (ks_tedge *te : topotest::loop_edges(b)) {
                if (te->pedge->bs0->m == 1 && te->pedge->bs0->n == 1)
                    continue; // the square's own sides
                double d[2];
                ks_domain(te->pedge, d);
                for (int i = 0; i <= 50; ++i) {
                    double uv[3] = {0, 0, 0}, P[3] = {0, 0, 0}, t = 0;
                    ks_eval1_0(d[0] + (d[1] - d[0]) * i / 50.0, te->pedge, uv);
                    const double S[3] = {uv[0], uv[1], 0};
                    int e = 0;
                    ks_cls_pt_crv(crv, S, &t, &e);
                    ks_eval1_0(t, crv, P);
                    worst = std::max(worst, std::hypot(std::hypot(S[0] - P[0], S[1] - P[1]), P[2]));
                }
            }
    return worst;
}

struct SplitCase {
    const char *what;
    bool hole;                  // the square with the hole [1.5, 2.5]^2
    std::vector<double> circle; // cx, cy, r (ccw) when not empty
    std::vector<double> A, B;   // else the line A -> B
    int result;
    size_t faces_after;
    size_t loops_first; // loops of the split face after
};

} // namespace

TEST(CurveOnFaceSplit, TableOfCurvesAndNewFaces)
{
    const std::vector<SplitCase> cases = {
        {"closed ccw circle inside", false, {2, 2, 1}, {}, {}, 1, 2, 2},
        {"open curve with both ends inside", false, {}, {1, 2}, {3, 2.5}, 0, 1, 2},
        {"chord across the outer loop", false, {}, {-1, 2}, {5, 2}, 1, 2, 1},
        {"hole to outer loop", true, {}, {2, -1}, {2, 2}, 0, 1, 1},
        {"curve missing the face", false, {7, 7, 1}, {}, {}, -1, 1, 1},
    };
    for (const SplitCase &c : cases) {
        KsCountingMemory mem;
        ks_face *f = c.hole ? splittest::square4_with_hole() : splittest::square4();
        const double area = splittest::face_area(f);
        ks_curve *crv = c.circle.empty() ? line3(c.A, c.B) : circle3(c.circle[0], c.circle[1], c.circle[2]);
        int err = 7;
        const int r = ks_f_spl_jn_bnds(f, crv, kTol, kTol, &err);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(err, 0) << c.what;
        EXPECT_EQ(splittest::ring_of(f).size(), c.faces_after) << c.what;
        EXPECT_EQ(splittest::loops_of(f).size(), c.loops_first) << c.what;
        // The pieces' areas add up to the face's (a slot adds none).
        EXPECT_NEAR(splittest::ring_area(f), area, 1e-4) << c.what;
        for (ks_face *g : splittest::ring_of(f))
            splittest::expect_closed_loops(g, c.what);
        EXPECT_LT(distance_to_curve(f, crv), 10 * kTol) << c.what;
        del(crv);
        splittest::free_ring(f);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
}

TEST(CurveOnFaceSplit, CircleInsideMakesAHoleAndAFaceOfItsArea)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    ks_curve *crv = circle3(2, 2, 1);
    int err = 0;
    ASSERT_EQ(ks_f_spl_jn_bnds(f, crv, kTol, kTol, &err), 1);
    const std::vector<ks_face *> faces = splittest::ring_of(f);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_NEAR(splittest::face_area(faces[0]), 16.0 - M_PI, 1e-4);
    EXPECT_NEAR(splittest::face_area(faces[1]), M_PI, 1e-4);
    EXPECT_EQ(splittest::loops_of(f)[1]->btype, 1);
    del(crv);
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CurveOnFaceSplit, ImprintFailuresReportTheirLocation)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    // A curve that is not 3-D: the crossings fail (location 1).
    ks_curve *flat = topotest::line({-1, 2}, {5, 2});
    {
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_crv_on_face(f, flat, kTol, kTol, 1, &err), nullptr);
        EXPECT_EQ(err, 6189);
        EXPECT_EQ(ErrorLog::routine, 6189);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_EQ(ks_f_spl_jn_bnds(f, flat, kTol, kTol, &err), 0);
        EXPECT_NE(err, 0);
    }
    // Refused memory after the crossings: the snapping copy (location 2) or
    // the segments (location 3); never a partial ring.
    ks_curve *crv = line3({-1, 2}, {5, 2});
    ks_cvxbnd *warm = ks_crv_on_face(f, crv, kTol, kTol, 1, nullptr);
    ASSERT_NE(warm, nullptr);
    ks_dbl_cvxbnd(&warm);
    std::vector<int> seen;
    for (long k = 0; k < 100000; ++k) {
        ErrorLog log;
        const long refused = mem.refusals();
        mem.fail_once(k);
        int err = 0;
        ks_cvxbnd *ring = ks_crv_on_face(f, crv, kTol, kTol, 1, &err);
        const bool hit = mem.refusals() != refused;
        mem.fail_once(-1);
        if (ring) {
            // Whole: one segment on the inside piece.
            int segs = 0;
            ks_cvxbnd *r = ring;
            do {
                segs += r->bnd != nullptr;
                r = r->next;
            } while (r != ring);
            EXPECT_EQ(segs, 1) << k;
            ks_dbl_cvxbnd(&ring);
        } else {
            EXPECT_EQ(err, 6189) << k;
            if (ErrorLog::routine == 6189)
                seen.push_back(ErrorLog::location);
        }
        if (!hit)
            break;
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 3), seen.end());
    // A curve whose splines are not joined gives nothing, without error.
    del(crv);
    del(flat);
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CurveOnFaceSplit, RefusedMemoryNeverLeaks)
{
    KsCountingMemory mem;
    for (long k = 0; k < 100000; ++k) {
        ks_face *f = splittest::square4();
        ks_curve *crv = line3({-1, 2}, {5, 2});
        const long refused = mem.refusals();
        mem.fail_once(k);
        int err = 0;
        const int r = ks_f_spl_jn_bnds(f, crv, kTol, kTol, &err);
        const bool hit = mem.refusals() != refused;
        mem.fail_once(-1);
        if (r == 1) {
            EXPECT_EQ(splittest::ring_of(f).size(), 2u) << k;
        } else {
            EXPECT_EQ(splittest::ring_of(f).size(), 1u) << k;
            EXPECT_NEAR(splittest::face_area(f), 16.0, 1e-9) << k;
        }
        EXPECT_NEAR(splittest::ring_area(f), 16.0, 1e-6) << k;
        del(crv);
        splittest::free_ring(f);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!hit)
            break;
    }
}
