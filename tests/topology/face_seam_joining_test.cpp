// A face on a closed surface whose seam comes as two free edges (as a file
// gives it) has them joined to one another, however each side is cut into
// edges or parametrised; edges that are not on the two sides of a seam are
// never paired within a face.
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "topology_fixtures.h"

#include "object/model/generic.h"
#include "query/integrals/mass_properties.h"
#include "topology/records/face_joining.h"
#include "topology/records/topology_queries.h"

namespace {

using namespace topotest;

struct FaceSeamJoining : BalancedMemoryTest {};

// How the seam's two sides of the tube face are given.
struct SeamCase {
    const char *name;
    std::vector<double> right_cuts; // v where the side u = 4 is cut into edges
    bool left_uneven;               // the side u = 0 at an uneven speed
    double left_offset;             // the side u = 0's 3-D curve moved off the seam by this in x
    int pairs;                      // edge pairs joined
};

// The straight 3-D curve and uv curve from v = a to v = b on the side u of
// the tube, over [0, 1]; uneven: quadratic, at 0.6 of the way halfway
// through its parameters.
ks_tedge *side_edge(ks_tedge *ring, double u, double a, double b, bool uneven, double dx)
{
    const double m = uneven ? a + 0.6 * (b - a) : 0.5 * (a + b);
    ks_curve *pc = curve(2, 0, 1, {{u, a}, {u, 2 * m - 0.5 * (a + b)}, {u, b}});
    ks_curve *ed = curve(2, 0, 1, {{dx, -1, a}, {dx, -1, 2 * m - 0.5 * (a + b)}, {dx, -1, b}});
    return ks_bld_te(ring, nullptr, nullptr, ed, 0.0, 0, -1, 1, pc, 0.0, nullptr);
}

// The whole smooth tube as one face whose loop runs along v = 0, up the
// side u = 4 (cut at right_cuts), back along v = 1 and down the side u = 0,
// every edge free with its own 3-D curve.
ks_face *tube_face(const SeamCase &c)
{
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, spline_curve(2, {0, 1, 2, 3, 4}, tube_section(0)), 0.0,
                                 0, -1, 1, line({0, 0}, {4, 0}, 0, 4), 0.0, nullptr);
    std::vector<double> v = {0};
    v.insert(v.end(), c.right_cuts.begin(), c.right_cuts.end());
    v.push_back(1);
    for (size_t k = 0; k + 1 < v.size(); ++k)
        side_edge(bottom, 4, v[k], v[k + 1], false, 0);
    ks_bld_te(bottom, nullptr, nullptr, spline_curve(2, {0, 1, 2, 3, 4}, tube_section(1, true)), 0.0, 0, -1, 1,
              line({4, 1}, {0, 1}, 0, 4), 0.0, nullptr);
    side_edge(bottom, 0, 1, 0, c.left_uneven, c.left_offset);
    return ks_bld_face(nullptr, nullptr, nullptr, smooth_tube(), 0, 0,
                       ks_bld_bnd(nullptr, nullptr, nullptr, 0, bottom));
}

double area(ks_face *f)
{
    double a = 0, e = 0;
    EXPECT_EQ(ks_mp_area_fac(f, 1e-10, 0.0, &a, &e), 0);
    return a;
}

// Each twin of the face within it, on the other side of the seam, and both
// of a pair along the same stretch of the seam line.
void expect_seam_twins(ks_face *f, int pairs)
{
    int twinned = 0;
    for (ks_tedge *te : loop_edges(f)) {
        if (!te->twin)
            continue;
        ++twinned;
        EXPECT_EQ(te->twin->twin, te);
        EXPECT_EQ(te->twin->owner, te->owner);
        const std::vector<double> d = domain_of(te->pedge), e = domain_of(te->twin->pedge);
        const std::vector<double> a0 = point_at(te->pedge, d[0], 2), a1 = point_at(te->pedge, d[1], 2);
        const std::vector<double> b0 = point_at(te->twin->pedge, e[0], 2), b1 = point_at(te->twin->pedge, e[1], 2);
        EXPECT_NEAR(std::fabs(a0[0] - b0[0]), 4.0, 1e-12);
        EXPECT_NEAR(a0[1], b1[1], 1e-9);
        EXPECT_NEAR(a1[1], b0[1], 1e-9);
    }
    EXPECT_EQ(twinned, 2 * pairs);
}

TEST_F(FaceSeamJoining, SidesOfTheSeamJoinHoweverCutOrParametrised)
{
    const SeamCase cases[] = {
        {"one edge a side", {}, false, 0.0, 1},
        {"one side cut in two", {0.4}, false, 0.0, 2},
        {"one side cut in three", {0.25, 0.7}, false, 0.0, 3},
        {"the other side at an uneven speed", {}, true, 0.0, 1},
        {"cut and uneven", {0.4}, true, 0.0, 2},
        {"within the tolerance", {}, false, 0.9e-3, 1},
        {"off the seam by more than the tolerance", {}, false, 1.1e-3, 0},
    };
    for (const SeamCase &c : cases) {
        SCOPED_TRACE(c.name);
        ks_face *f = tube_face(c);
        ASSERT_NE(f, nullptr);
        const int open = ks_n_face_null_twin(f, 0);
        const double a = area(f);
        EXPECT_EQ(rma_join_face_seam(f, 1e-3, 1e-3, 0, 10), c.pairs);
        EXPECT_EQ(ks_n_face_null_twin(f, 0), c.pairs ? 2 : open);
        expect_seam_twins(f, c.pairs);
        // A side moved off the seam is off the surface too.
        if (c.left_offset == 0.0) {
            EXPECT_EQ(ks_check(f), 0);
        }
        EXPECT_NEAR(area(f), a, 1e-9);
        // Nothing is left to join.
        EXPECT_EQ(rma_join_face_seam(f, 1e-3, 1e-3, 0, 10), 0);
        free_hand_face(f);
    }
}

// The domain's opposite sides of a plane, and a tube face away from its
// seam, have nothing to join; nor have faces already twinned.
TEST_F(FaceSeamJoining, NoSeamNothingJoined)
{
    FaceHolder square(join_face(unit_square_ccw(), 0, 1, 0, 1));
    EXPECT_EQ(rma_join_face_seam(square.f, 1e-3, 1e-3, 0, 10), 0);
    EXPECT_EQ(ks_n_face_null_twin(square.f, 0), 4);

    // The tube between u = 1 and u = 3.
    ks_tedge *ring = side_edge(nullptr, 1, 1, 0, false, 0);
    FaceHolder band(ks_bld_face(nullptr, nullptr, nullptr, smooth_tube(), 0, 0,
                                ks_bld_bnd(nullptr, nullptr, nullptr, 0, ring)));
    EXPECT_EQ(rma_join_face_seam(band.f, 1e-3, 1e-3, 0, 10), 0);

    SeamFace twinned;
    EXPECT_EQ(rma_join_face_seam(twinned.face, 1e-3, 1e-3, 0, 10), 0);

    EXPECT_EQ(rma_join_face_seam(nullptr, 1e-3, 1e-3, 0, 10), 0);
    ks_face *f = tube_face({"", {}, false, 0.0, 1});
    EXPECT_EQ(rma_join_face_seam(f, NAN, 1e-3, 0, 10), 0);
    EXPECT_EQ(rma_join_face_seam(f, 1e-3, INFINITY, 0, 10), 0);
    EXPECT_EQ(ks_n_face_null_twin(f, 0), 4);
    free_hand_face(f);
}

TEST_F(FaceSeamJoining, RefusedMemoryLeavesTheFaceSound)
{
    for (long k = 0;; ++k) {
        ks_face *f = tube_face({"", {0.4}, false, 0.0, 2});
        mem.fail_once(k);
        const int r = rma_join_face_seam(f, 1e-3, 1e-3, 0, 10);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        EXPECT_GE(r, 0) << k;
        EXPECT_EQ(ks_check(f), 0) << k;
        expect_seam_twins(f, r);
        free_hand_face(f);
        if (refused == 0) {
            EXPECT_EQ(r, 2);
            break;
        }
    }
}

} // namespace
