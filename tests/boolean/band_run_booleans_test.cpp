// Booleans of the half-cylinder block: the cylinder r 1, height 2, on the z
// axis, and the block [-1, 1] x [y0, 0] x [0, 2], y0 = -1 + e.  The block's
// sides x = +-1 are the cylinder's tangent planes along the rulings at
// (+-1, 0), its top and bottom lie in the cylinder's discs, and its side
// y = y0 lies e inside the tangent plane y = -1 (e > 0) or -e outside it.
// Within the tolerance inside, the block's bottom and top edges along that
// side dip through the cylinder's lateral face along its circles over a
// stretch about 2 sqrt(2 e) long, while the side and the lateral face meet
// along two rulings within the tolerance of one touching ruling, which cut
// nothing: each edge touches the lateral face once, and must touch the
// disc at that point too rather than run along its circle between the two
// points where it crosses it (a run filed on no pair of faces).
//
// Every placement runs union and intersection in both operand orders and
// both differences, the operands as a host builds them and prepared, and
// is held to its exact volume and area (closed forms in the xy section,
// times the height 2), closed and sound; a null answer is settled by
// ks_q_sh_in_sh and held to the exact volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;
using boolmeasure::free_ring;

constexpr double kTol = 1e-6;

bool verbose() { return std::getenv("KS_BAND_RUN_VERBOSE") != nullptr; }

// The section's closed forms.  With d = 1 - e the distance of the side's
// line from the centre (e > 0): the chord's half length h = sqrt(1 - d^2),
// its half angle t = acos d, and the circular segment beyond the line
// s = t - d h.  For e <= 0 the line misses the open disc: h = t = s = 0.
struct Section {
    double e, h = 0, t = 0, s = 0;
    explicit Section(double e_) : e(e_)
    {
        if (e > 0) {
            const double d = 1 - e;
            h = std::sqrt(e * (2 - e)); // sqrt(1 - d^2) without the cancellation
            t = std::atan2(h, d);
            s = t - d * h;
        }
    }
    // The areas: the block's rectangle, the disc, their common part (the
    // lower half disc less the segment).
    double rect() const { return 2 * (1 - e); }
    double common() const { return M_PI / 2 - s; }
    // The perimeters of the sections of the answers.
    double p_union() const { return M_PI + 2 * (1 - e) + 2 * (1 - h) + 2 * t; }
    double p_common() const { return 2 + M_PI - 2 * t + 2 * h; }
    double p_block_less() const { return 2 * (1 - e) + 2 * (1 - h) + M_PI - 2 * t; }
    double p_cyl_less() const { return M_PI + 2 + 2 * t + 2 * h; }
};

// Volume and area of each answer (prism of height 2 over its section).
struct Want {
    double volume, area;
};

Want want(const Section &S, Op op)
{
    double a = 0, p = 0;
    switch (op) {
    case Union:
    case UnionBA:
        a = M_PI + S.rect() - S.common(), p = S.p_union();
        break;
    case Intersection:
    case IntersectionBA:
        a = S.common(), p = S.p_common();
        break;
    case AminusB:
        a = S.rect() - S.common(), p = S.p_block_less();
        // Within the tolerance inside, the side reads as the tangent plane
        // the edges touch: the block's bottom and top keep their whole
        // width and the lateral face its whole lower half, the sliver
        // between them (thinner than the tolerance) no gap.
        if (S.e > 0 && S.e <= kTol)
            p = 2 * (1 - S.e) + 2 + M_PI;
        break;
    default:
        a = M_PI - S.common(), p = S.p_cyl_less();
        // Within the tolerance inside, the segment beyond the side is a
        // sliver thinner than the tolerance, no solid at it: the answer is
        // the upper half cylinder alone (its volume is below the slack).
        if (S.e > 0 && S.e <= kTol)
            a = M_PI / 2, p = M_PI + 2;
        break;
    }
    return {2 * a, 2 * a + 2 * p};
}

// The closed forms against a plain sum over the section: the disc and the
// rectangle sampled on a fine grid of cells, each cell's share of the
// answer's section counted at its centre.  The segment is far below a cell
// for e within the tolerance, so the check takes e a few hundredths.
TEST(BandRunBooleans, SectionAreasAgreeWithASum)
{
    for (double e : {0.03, -0.02}) {
        const Section S(e);
        const int n = 2000;
        const double lo = -1.0 - 0.05, hi = 1.0 + 0.05, step = (hi - lo) / n;
        double in_both = 0, in_disc = 0, in_rect = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double x = lo + (i + 0.5) * step, y = lo + (j + 0.5) * step;
                const bool disc = x * x + y * y < 1, rect = std::fabs(x) < 1 && y > -1 + e && y < 0;
                in_disc += disc, in_rect += rect, in_both += disc && rect;
            }
        const double cell = step * step;
        EXPECT_NEAR(in_both * cell, S.common(), 2e-3) << e;
        EXPECT_NEAR(in_rect * cell, S.rect(), 2e-3) << e;
        EXPECT_NEAR(in_disc * cell, M_PI, 2e-3) << e;
    }
}

// One placement: the offset e and the motion of the pair.
struct Placement {
    double e;
    int motion;
};

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                      compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3))};

void check(const Placement &p)
{
    const M34 &G = kMoves[p.motion];
    const Section S(p.e);
    const double y0 = -1 + p.e;
    const double va = 4 * (1 - p.e), vb = 2 * M_PI;
    const double aa = 2 * 2 * (1 - p.e) + 2 * 2 * 2 + 2 * 2 * 2 * (1 - p.e), ab = 2 * M_PI + 4 * M_PI;
    const double vslack = 2 * kTol * (aa + ab), aslack = 2 * vslack;
    for (int prepared = 0; prepared < 2; ++prepared)
        for (Op op : {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA}) {
            char label[160];
            std::snprintf(label, sizeof label, "side %+.1e off the tangent plane, motion %d, %s, %s", p.e, p.motion,
                          prepared ? "prepared" : "as built", kOpName[op]);
            SCOPED_TRACE(label);
            ks_shell *A = kss_box(compose(G, compose(shift(-1, y0, 0), scale(2, -y0, 2))).data());
            ks_shell *B = kss_cyl(1, 2, G.data());
            ASSERT_TRUE(A && B);
            if (prepared) {
                ASSERT_EQ(kss_prepare(A), 0);
                ASSERT_EQ(kss_prepare(B), 0);
            }
            const bool BA = op == BminusA || op == UnionBA || op == IntersectionBA;
            ks_shell *X = BA ? B : A, *Y = BA ? A : B;
            const double vx = BA ? vb : va, vy = BA ? va : vb;
            int err = 0;
            g_trace.clear();
            ks_error_init_func(record);
            ks_shell *r = run(op, A, B, &err);
            ks_error_init_func(nullptr);
            const Want w = want(S, op);
            EXPECT_EQ(err, 0) << "reported " << g_trace;
            std::string line;
            char b[240];
            if (r) {
                const double centre[3] = {G[3], G[7], G[11]};
                // Integrated to a thousandth of the least slack per trimming edge:
                // finer, measuring would dominate the test's time.
                const boolmeasure::Measure m = boolmeasure::measure_ring(r, centre, 1e-3 * vslack);
                std::snprintf(b, sizeof b, "%d shells V %.9f (%.9f) A %.7f (%.7f) open %d unsound %d net %.1e",
                              m.shells, m.volume, w.volume, m.area, w.area, m.open, m.unsound, m.varea);
                line = b;
                EXPECT_NEAR(m.volume, w.volume, vslack);
                EXPECT_NEAR(m.area, w.area, aslack);
                EXPECT_EQ(m.open, 0);
                EXPECT_EQ(m.unsound, 0);
                EXPECT_LT(m.varea, aslack) << "the faces do not close";
                if (op != AminusB && op != BminusA) {
                    EXPECT_EQ(m.shells, 1);
                }
            } else if (!err) {
                const int q = ks_q_sh_in_sh(X, Y, kTol);
                const double v = settled(op, q, vx, vy);
                std::snprintf(b, sizeof b, "null, settled %d: V %.9f (%.9f)", q, v, w.volume);
                line = b;
                EXPECT_NEAR(v, w.volume, vslack) << "settled " << q;
            } else {
                line = "refused " + g_trace;
            }
            if (verbose())
                std::printf("%-80s %s\n", label, line.c_str());
            free_ring(r);
            ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
            ks_delete(&oa);
            ks_delete(&ob);
        }
}

// The side on the tangent plane and within one tolerance inside and
// outside it, unmoved.
TEST(BandRunBooleans, SideOnOrWithinTheToleranceOfTheTangentPlane)
{
    const Placement table[] = {{0.0, 0}, {0.9 * kTol, 0}, {-0.9 * kTol, 0}};
    for (const Placement &p : table)
        check(p);
}

// The side ten and a few hundred tolerances inside and outside the tangent
// plane, unmoved.
TEST(BandRunBooleans, SideTensAndHundredsOfTolerancesOffTheTangentPlane)
{
    const Placement table[] = {{10.3 * kTol, 0}, {-9.7 * kTol, 0}, {310 * kTol, 0}, {-290 * kTol, 0}};
    for (const Placement &p : table)
        check(p);
}

// The side within the tolerance inside the tangent plane, the pair moved.
TEST(BandRunBooleans, SideWithinTheToleranceInsideMoved)
{
    const Placement table[] = {{0.9 * kTol, 1}, {0.4 * kTol, 2}};
    for (const Placement &p : table)
        check(p);
}

} // namespace
