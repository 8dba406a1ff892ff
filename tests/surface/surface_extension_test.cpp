// Extending surfaces across their sides: in-place side moves keep the shape
// on the old domain (checked against the recursive basis definition over the
// stored knots and points), strips continue the surface across a side, and
// merged strips give one surface that still agrees with the original.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_extension.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

// An exact picture of a surface: degrees, span counts, forms, both knot lists and all points.
// Equality has no tolerance, so a rewrite that changes one knot or coordinate in the last bit
// counts as a change. The tests use it to prove that refused calls and copying calls leave their
// input alone.
struct Snapshot {
    int mu, mv, nu, nv, formu, formv;
    std::vector<double> uk, vk, pts;
    bool operator==(const Snapshot &o) const
    {
        return mu == o.mu && mv == o.mv && nu == o.nu && nv == o.nv && formu == o.formu &&
               formv == o.formv && uk == o.uk && vk == o.vk && pts == o.pts;
    }
};

// The braces fill Snapshot by position, so the order here must follow the member order of the
// struct.
Snapshot snap(const ks_surface *s)
{
    return {s->mu,  s->mv, s->nu, s->nv, s->formu, s->formv, srftest::u_knots(s),
            srftest::v_knots(s), srftest::points(s)};
}

// The parameter box of a surface. Sides are numbered around it throughout the tests: 0 is the v0
// side, 1 is u1, 2 is v1 and 3 is u0.
struct Domain {
    double u0, u1, v0, v1;
};

// The corners come from the first and last nodes of the net, whose u and v pointers lead to the
// knots that bound the domain. Call it again after a move, because the result is a copy of the
// values and does not follow the surface.
Domain dom(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

// The largest distance between a and b, each evaluated independently, over
// a grid of n x n parameters strictly inside the box.
double max_gap(const ks_surface *a, const ks_surface *b, const Domain &d, int n = 13)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Samples sit at cell midpoints, so none falls on the border of the box. With n = 13
            // on [0, 1] they run from 0.5/13 = 0.038 to 12.5/13 = 0.962.
            const double u = d.u0 + (d.u1 - d.u0) * (i + 0.5) / n;
            const double v = d.v0 + (d.v1 - d.v0) * (j + 0.5) / n;
            worst = std::max(worst, srftest::dist(srftest::eval(a, u, v), srftest::eval(b, u, v)));
        }
    return worst;
}

// Length of the run of equal knot values at the start (end) of a list.
int start_run(const std::vector<double> &k)
{
    int r = 1;
    while (r < static_cast<int>(k.size()) && k[r] == k[0])
        ++r;
    return r;
}
int end_run(const std::vector<double> &k)
{
    int r = 1;
    while (r < static_cast<int>(k.size()) && k[k.size() - 1 - r] == k.back())
        ++r;
    return r;
}

// The first four numbers are the degrees in u and v and the span counts, the next two the forms in
// u and v, and the last flag asks for clamped ends. Together the entries cover degrees 1 to 3, the
// forms 0, 1 and -1, and both clamped and unclamped knots.
const RandomShape kShapes[] = {
    {3, 2, 3, 2, 0, 0, false, true},  {3, 3, 4, 3, 0, 0, true, false},
    {2, 3, 3, 4, 1, 1, false, false}, {3, 2, 2, 3, -1, -1, true, true},
    {1, 2, 2, 2, 0, 0, false, false}, {2, 1, 3, 1, 1, 1, false, true},
};

TEST(SurfaceExtension, SideMovesKeepTheShapeOnTheOldDomain)
{
    unsigned seed = 11;
    for (const RandomShape &shape : kShapes) {
        // The seed advances with the side, so the 6 shapes and 4 sides use 24 different surfaces,
        // seeds 11 to 34. A failure message that prints the seed therefore names both the shape
        // and the side.
        for (int side = 0; side < 4; ++side, ++seed) {
            // The same shape and seed give the same surface twice, one to move and one to compare
            // against. The later gap check depends on this.
            SurfacePtr orig = srftest::random_surface(shape, seed);
            SurfacePtr s = srftest::random_surface(shape, seed);
            const Domain d = dom(s.get());
            const double wu = d.u1 - d.u0, wv = d.v1 - d.v0;
            int r = 0;
            switch (side) {
            case 0: r = ks_srf_xtd_v_down(s.get(), d.v0 - 0.3 * wv); break;
            case 1: r = ks_srf_xtd_u_right(s.get(), d.u1 + 0.4 * wu); break;
            case 2: r = ks_srf_xtd_v_up(s.get(), d.v1 + 0.25 * wv); break;
            default: r = ks_srf_xtd_u_left(s.get(), d.u0 - 0.5 * wu); break;
            }
            ASSERT_EQ(r, 1) << seed;
            EXPECT_EQ(srftest::grid_fault(s.get()), "") << seed;
            EXPECT_LT(max_gap(orig.get(), s.get(), d, 17), 1e-11) << "seed " << seed;
            const Domain e = dom(s.get());
            const std::vector<double> uk = srftest::u_knots(s.get());
            const std::vector<double> vk = srftest::v_knots(s.get());
            // Besides landing on the requested parameter, the moved end must come out clamped,
            // with a knot run equal to the degree in that direction. This holds for the shapes
            // that started unclamped too.
            switch (side) {
            case 0:
                EXPECT_DOUBLE_EQ(e.v0, d.v0 - 0.3 * wv);
                EXPECT_EQ(start_run(vk), s->mv);
                break;
            case 1:
                EXPECT_DOUBLE_EQ(e.u1, d.u1 + 0.4 * wu);
                EXPECT_EQ(end_run(uk), s->mu);
                break;
            case 2:
                EXPECT_DOUBLE_EQ(e.v1, d.v1 + 0.25 * wv);
                EXPECT_EQ(end_run(vk), s->mv);
                break;
            default:
                EXPECT_DOUBLE_EQ(e.u0, d.u0 - 0.5 * wu);
                EXPECT_EQ(start_run(uk), s->mu);
                break;
            }
            // The kernel's own evaluator agrees on the enlarged domain too.
            double P[4];
            // This point is near the low corner. For side 0 the new v range is 1.3 wv long, so v
            // lies 0.026 wv above the new start, inside the 0.3 wv that was added. Side 3 is
            // similar in u. For sides 1 and 2 the point falls in the old domain.
            const double u = e.u0 + 0.01 * (e.u1 - e.u0), v = e.v0 + 0.02 * (e.v1 - e.v0);
            ASSERT_EQ(ks_eval_srf_0(u, v, s.get(), P), 1);
            const std::vector<double> Q = srftest::eval(s.get(), u, v);
            EXPECT_NEAR(srftest::dist(std::vector<double>(P, P + 3), Q), 0.0, 1e-10);
        }
    }
}

TEST(SurfaceExtension, ExtensionContinuesTheBoundaryPolynomial)
{
    // A bicubic Bezier patch extended in u is the same polynomial beyond.
    SurfacePtr s = srftest::random_surface({3, 3, 1, 1, 0, 0, false, true}, 5);
    SurfacePtr orig = srftest::random_surface({3, 3, 1, 1, 0, 0, false, true}, 5);
    const Domain d = dom(s.get());
    // Moving both ends out by 1.0 makes room for the samples below, which lie 0.7 before the old
    // start and 0.6 past the old end.
    ASSERT_EQ(ks_srf_xtd_u_right(s.get(), d.u1 + 1.0), 1);
    ASSERT_EQ(ks_srf_xtd_u_left(s.get(), d.u0 - 1.0), 1);
    // The Bernstein form of the original, evaluated outside [u0, u1].
    for (double u : {d.u0 - 0.7, d.u1 + 0.6}) {
        // Bernstein polynomials are defined for every t, so the old control points give the
        // continued patch directly. On a domain of width 1 the two samples are t = -0.7 and t =
        // 1.6. The points must come from orig, since the moves rewrite those of s. No division by
        // a weight is needed because both forms are 0.
        const double t = (u - d.u0) / (d.u1 - d.u0);
        const double v = 0.5 * (d.v0 + d.v1), s2 = 0.5;
        const double bu[4] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t),
                              3 * t * t * (1 - t), t * t * t};
        const double bv[4] = {(1 - s2) * (1 - s2) * (1 - s2), 3 * s2 * (1 - s2) * (1 - s2),
                              3 * s2 * s2 * (1 - s2), s2 * s2 * s2};
        double want[3] = {0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 3; ++k)
                    want[k] += bu[i] * bv[j] * srftest::control_point(orig.get(), i, j)[k];
        const std::vector<double> got = srftest::eval(s.get(), u, v);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-10);
    }
}

TEST(SurfaceExtension, SideMoveLimits)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 2, 0, 0, false, true}, 3);
    const Snapshot before = snap(s.get());
    const std::vector<double> uk = srftest::u_knots(s.get());
    // For degree 3 the domain ends at index size - 3, the first of the three equal end knots, so
    // index size - 4 is where the last span starts.
    const double last_start = uk[uk.size() - 1 - 3]; // start of the last span
    // To the current end of a clamped surface: done, nothing changed.
    EXPECT_EQ(ks_srf_xtd_u_right(s.get(), dom(s.get()).u1), 1);
    EXPECT_TRUE(snap(s.get()) == before);
    // To the start of the last span (within the knot tolerance): refused.
    EXPECT_EQ(ks_srf_xtd_u_right(s.get(), last_start), 0);
    // An end must stay more than the knot tolerance beyond the start of its last span. Half a
    // tolerance past it is still refused, which pins the comparison as a tolerant one.
    EXPECT_EQ(ks_srf_xtd_u_right(s.get(), last_start + 0.5 * KS_tol_knot), 0);
    // Each of these three targets lies at the opposite end of the domain, so the moved end would
    // leave no surface at all.
    EXPECT_EQ(ks_srf_xtd_u_left(s.get(), dom(s.get()).u1), 0);
    EXPECT_EQ(ks_srf_xtd_v_up(s.get(), dom(s.get()).v0), 0);
    EXPECT_EQ(ks_srf_xtd_v_down(s.get(), dom(s.get()).v1), 0);
    // Values that are not finite, and a null surface.
    EXPECT_EQ(ks_srf_xtd_u_right(s.get(), NAN), 0);
    EXPECT_EQ(ks_srf_xtd_v_up(s.get(), INFINITY), 0);
    EXPECT_EQ(ks_srf_xtd_u_left(s.get(), -INFINITY), 0);
    EXPECT_EQ(ks_srf_xtd_u_right(nullptr, 1.0), 0);
    // One comparison at the end covers every refusal above, because any change made by one of them
    // would still show here.
    EXPECT_TRUE(snap(s.get()) == before);
}

TEST(SurfaceExtension, CuttingBackKeepsTheKeptPart)
{
    SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 1, 1, true, false}, 21);
    SurfacePtr orig = srftest::random_surface({3, 3, 3, 3, 1, 1, true, false}, 21);
    const Domain d = dom(s.get());
    const std::vector<double> uk = srftest::u_knots(s.get());
    const double last_start = uk[uk.size() - 1 - 3];
    // Halfway through the last span the target is clear of the refused zone at the span's start,
    // so this shortens the surface by a cut inside one span.
    const double cut = 0.5 * (last_start + d.u1);
    ASSERT_EQ(ks_srf_xtd_u_right(s.get(), cut), 1);
    EXPECT_DOUBLE_EQ(dom(s.get()).u1, cut);
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    // The box stops at cut, since the shortened surface no longer covers the rest of the original
    // domain.
    EXPECT_LT(max_gap(orig.get(), s.get(), {d.u0, cut, d.v0, d.v1}), 1e-11);
}

TEST(SurfaceExtension, DegreesAboveTheWindowAreRefused)
{
    // Degree 33 in u: one span, clamped.
    std::vector<double> uk(65, 0.0), vk = {0, 1};
    for (int i = 32; i < 65; ++i)
        uk[static_cast<size_t>(i)] = 1.0;
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 34; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 33, 1, uk, vk, pts);
    ASSERT_TRUE(s);
    const Snapshot before = snap(s.get());
    // The limit belongs to the direction being moved: both u ends are refused at degree 33, while
    // v, of degree 1, is accepted on the same surface below.
    EXPECT_EQ(ks_srf_xtd_u_right(s.get(), 2.0), 0);
    EXPECT_EQ(ks_srf_xtd_u_left(s.get(), -1.0), 0);
    EXPECT_TRUE(snap(s.get()) == before);
    // v still moves.
    EXPECT_EQ(ks_srf_xtd_v_up(s.get(), 2.0), 1);
}

TEST(SurfaceExtension, PeriodicVBecomesClosedWhenItsEndMoves)
{
    SurfacePtr ring = srftest::periodic_ring();
    ks_srf_trns(ring.get());
    // Form value 2 marks a periodic direction. Asserting it in v first ensures that the later
    // check sees a change and not a surface that was never periodic in v.
    ASSERT_EQ(ring->formv, 2);
    ASSERT_EQ(ks_srf_xtd_v_up(ring.get(), 3.0), 1);
    EXPECT_NE(ring->formv, 2);
}

TEST(SurfaceExtension, ExtFractByFractionsAndCopies)
{
    SurfacePtr s = srftest::random_surface({2, 3, 3, 2, 1, 1, false, false}, 8);
    SurfacePtr orig = srftest::random_surface({2, 3, 3, 2, 1, 1, false, false}, 8);
    const Snapshot before = snap(s.get());
    const Domain d = dom(s.get());
    // A copy: the input untouched.
    ks_surface *c = ks_srf_ext_fract(s.get(), 1, 0.1, 0.2, 0.3, 0.4);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, s.get());
    // Ownership is taken after the check that c differs from s. If both were the same surface, two
    // owners would delete it twice.
    SurfacePtr owned(c);
    EXPECT_TRUE(snap(s.get()) == before);
    const Domain e = dom(c);
    const double wu = d.u1 - d.u0, wv = d.v1 - d.v0;
    EXPECT_DOUBLE_EQ(e.v0, d.v0 - 0.1 * wv);
    EXPECT_DOUBLE_EQ(e.u1, d.u1 + 0.2 * wu);
    EXPECT_DOUBLE_EQ(e.v1, d.v1 + 0.3 * wv);
    EXPECT_DOUBLE_EQ(e.u0, d.u0 - 0.4 * wu);
    EXPECT_LT(max_gap(orig.get(), c, d, 17), 1e-11);
    // All fractions 0 in place: same surface, now clamped at all ends.
    EXPECT_EQ(ks_srf_ext_fract(s.get(), 0, 0, 0, 0, 0), s.get());
    const Domain f = dom(s.get());
    EXPECT_DOUBLE_EQ(f.u0, d.u0);
    EXPECT_DOUBLE_EQ(f.u1, d.u1);
    EXPECT_DOUBLE_EQ(f.v0, d.v0);
    EXPECT_DOUBLE_EQ(f.v1, d.v1);
    EXPECT_EQ(start_run(srftest::u_knots(s.get())), s->mu);
    EXPECT_EQ(end_run(srftest::v_knots(s.get())), s->mv);
    EXPECT_LT(max_gap(orig.get(), s.get(), d), 1e-11);
    EXPECT_EQ(ks_srf_ext_fract(nullptr, 1, 0, 0, 0, 0), nullptr);
    // Fractions that are not finite leave their sides.
    const Snapshot clamped = snap(s.get());
    // The ends are already clamped at this point, so skipping all four sides must leave the
    // surface bit for bit the same.
    EXPECT_EQ(ks_srf_ext_fract(s.get(), 0, NAN, INFINITY, NAN, -INFINITY), s.get());
    EXPECT_TRUE(snap(s.get()) == clamped);
}

// Each selector of ks_srf_mek speaks for one direction: -1 clamps the start, 1 the end, 0 both and
// -2 neither. Results are 0 for done, 1 for a bad argument and 2 for an end span that is too
// short.
TEST(SurfaceExtension, MekClampsChosenEnds)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 0, 0, false, false}, 31);
    SurfacePtr orig = srftest::random_surface({3, 2, 3, 3, 0, 0, false, false}, 31);
    EXPECT_EQ(ks_srf_mek(s.get(), 2, 0), 1);
    EXPECT_EQ(ks_srf_mek(s.get(), 0, -3), 1);
    EXPECT_EQ(ks_srf_mek(nullptr, 0, 0), 1);
    const Domain d = dom(s.get());
    // Only the u start and the v end.
    ASSERT_EQ(ks_srf_mek(s.get(), -1, 1), 0);
    const std::vector<double> uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
    // The two clamped ends show runs of 3 and 2, the degrees in u and v. The other two ends keep
    // their single knots, which shows that the selectors do not spill over to the opposite end.
    EXPECT_EQ(start_run(uk), 3);
    EXPECT_EQ(end_run(uk), 1);
    EXPECT_EQ(start_run(vk), 1);
    EXPECT_EQ(end_run(vk), 2);
    EXPECT_LT(max_gap(orig.get(), s.get(), d), 1e-11);
    // Nothing requested.
    const Snapshot before = snap(s.get());
    EXPECT_EQ(ks_srf_mek(s.get(), -2, -2), 0);
    EXPECT_TRUE(snap(s.get()) == before);
}

TEST(SurfaceExtension, MekRefusesShortEndSpansBeforeChangingAnything)
{
    // First u span shorter than the knot tolerance; v unclamped.
    std::vector<double> uk = {0, 0, 1e-12, 1, 2, 2}, vk = {-1, 0, 1, 2};
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * j)});
    SurfacePtr s = srftest::surface(3, 2, 2, uk, vk, pts);
    ASSERT_TRUE(s);
    const Snapshot before = snap(s.get());
    EXPECT_EQ(ks_srf_mek(s.get(), -1, 0), 2);
    EXPECT_EQ(ks_srf_mek(s.get(), 0, 0), 2);
    EXPECT_TRUE(snap(s.get()) == before);
    // Selecting the u end avoids the short first span, so the same surface is now accepted and
    // both v ends are clamped.
    EXPECT_EQ(ks_srf_mek(s.get(), 1, 0), 0);
}

// The strip's edge on the surface side and the surface's edge agree.
void expect_edge_shared(const ks_surface *srf, const ks_surface *strip, int edge, double tol)
{
    const Domain d = dom(srf), e = dom(strip);
    for (int i = 0; i <= 10; ++i) {
        // Eleven samples from 0.25/11 = 0.023 to 10.25/11 = 0.932 of the edge, avoiding both
        // corners.
        const double f = (i + 0.25) / 11.0;
        double u = 0, v = 0;
        if (edge == 0 || edge == 2) {
            u = d.u0 + f * (d.u1 - d.u0);
            v = edge == 0 ? d.v0 : d.v1;
        } else {
            v = d.v0 + f * (d.v1 - d.v0);
            u = edge == 3 ? d.u0 : d.u1;
        }
        double P[4], Q[4];
        // The evaluator takes a non-const surface, hence the casts.
        ASSERT_EQ(ks_eval_srf_0(u, v, const_cast<ks_surface *>(srf), P), 1);
        ASSERT_EQ(ks_eval_srf_0(u, v, const_cast<ks_surface *>(strip), Q), 1);
        EXPECT_NEAR(srftest::dist({P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}), 0.0, tol)
            << "edge " << edge << " at " << u << "," << v;
    }
    // The strip lies outside the domain across the edge.
    switch (edge) {
    case 0: EXPECT_NEAR(e.v1, d.v0, 1e-12); break;
    case 1: EXPECT_NEAR(e.u0, d.u1, 1e-12); break;
    case 2: EXPECT_NEAR(e.v0, d.v1, 1e-12); break;
    default: EXPECT_NEAR(e.u1, d.u0, 1e-12); break;
    }
}

TEST(SurfaceExtension, EdgeDirRuledStripsOnEverySide)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 2, 0, 0, false, true}, 41);
    const Snapshot before = snap(s.get());
    for (int edge = 0; edge < 4; ++edge) {
        // The last argument is the strip's length across the side, which is also its parameter
        // width there: 0.5 gives a cross domain 0.5 long.
        ks_surface *strip = ks_srf_edge_dir(s.get(), edge, 0.5);
        ASSERT_NE(strip, nullptr) << edge;
        SurfacePtr own(strip);
        expect_edge_shared(s.get(), strip, edge, 1e-12);
        const Domain e = dom(strip);
        if (edge == 0 || edge == 2)
            EXPECT_NEAR(e.v1 - e.v0, 0.5, 1e-12);
        else
            EXPECT_NEAR(e.u1 - e.u0, 0.5, 1e-12);
        // Degree 1 across.
        EXPECT_EQ(edge == 0 || edge == 2 ? strip->mv : strip->mu, 1);
    }
    EXPECT_TRUE(snap(s.get()) == before);
    EXPECT_EQ(ks_srf_edge_dir(s.get(), 4, 0.5), nullptr);
    EXPECT_EQ(ks_srf_edge_dir(s.get(), -1, 0.5), nullptr);
    EXPECT_EQ(ks_srf_edge_dir(s.get(), 1, NAN), nullptr);
    EXPECT_EQ(ks_srf_edge_dir(nullptr, 1, 0.5), nullptr);
}

TEST(SurfaceExtension, EdgeDirMovesAlongTheFirstRowDifferences)
{
    // A plane z = 0 on [0, 2] x [0, 1], bilinear: the strip across side 1
    // continues it in +x by d.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 2}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0});
    ks_surface *strip = ks_srf_edge_dir(s.get(), 1, 0.75);
    ASSERT_NE(strip, nullptr);
    SurfacePtr own(strip);
    double P[4];
    // The rows differ by 2 in x, yet the far edge lies at 2 + 0.75 = 2.75 and not at 2 + 0.75 * 2
    // = 3.5. The difference thus gives the direction, and the argument alone gives the distance.
    ASSERT_EQ(ks_eval_srf_0(2.75, 0.5, strip, P), 1);
    EXPECT_NEAR(P[0], 2.75, 1e-12);
    EXPECT_NEAR(P[1], 0.5, 1e-12);
    EXPECT_NEAR(P[2], 0.0, 1e-12);
}

TEST(SurfaceExtension, EdgeDirOnARationalSurface)
{
    // The cylinder's bottom circle moved down by d along the rulings.
    SurfacePtr cyl = srftest::cylinder();
    const Snapshot before = snap(cyl.get());
    ks_surface *strip = ks_srf_edge_dir(cyl.get(), 0, 0.5);
    ASSERT_NE(strip, nullptr);
    SurfacePtr own(strip);
    EXPECT_TRUE(snap(cyl.get()) == before);
    expect_edge_shared(cyl.get(), strip, 0, 1e-10);
    const Domain e = dom(strip);
    EXPECT_NEAR(e.v0, -0.5, 1e-12);
    for (int i = 0; i < 12; ++i) {
        const double u = e.u0 + (e.u1 - e.u0) * (i + 0.3) / 12.0;
        double P[4];
        ASSERT_EQ(ks_eval_srf_0(u, e.v0, strip, P), 1);
        EXPECT_NEAR(P[2], -0.5, 1e-10); // the far curve lies 0.5 below
        // The far curve's height is held to 1e-10, but its radius just has to stay between 0.5 and
        // 1.5 for a cylinder of radius 1. The exact position is checked below at the start of the
        // curve.
        const double r = std::hypot(P[0], P[1]);
        EXPECT_GT(r, 0.5);
        EXPECT_LT(r, 1.5);
    }
    double P[4];
    ASSERT_EQ(ks_eval_srf_0(e.u0, e.v0, strip, P), 1);
    EXPECT_NEAR(srftest::dist({P[0], P[1], P[2]}, {1, 0, -0.5}), 0.0, 1e-10);
    // Homogeneous storage gives the same strip.
    SurfacePtr hom = srftest::cylinder();
    ks_srf_to_hom(hom.get());
    ks_surface *strip2 = ks_srf_edge_dir(hom.get(), 0, 0.5);
    ASSERT_NE(strip2, nullptr);
    SurfacePtr own2(strip2);
    EXPECT_LT(max_gap(strip, strip2, e, 7), 1e-10);
}

TEST(SurfaceExtension, EdgeDirRefusesAFieldWithoutLength)
{
    // The first two rows coincide: no direction to move side 0 in.
    SurfacePtr s = srftest::surface(3, 1, 2, {0, 1}, {0, 0, 1, 1},
                                    {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ASSERT_TRUE(s);
    EXPECT_EQ(ks_srf_edge_dir(s.get(), 0, 1.0), nullptr);
    // Not 3-D: the ruled surface cannot be built.
    SurfacePtr flat = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    EXPECT_EQ(ks_srf_edge_dir(flat.get(), 1, 1.0), nullptr);
}

TEST(SurfaceExtension, EdgeStripContinuesTheBoundarySpan)
{
    // The form is also added to the seed, so the three passes use different surfaces, seeds 50 to
    // 52.
    for (int rat : {0, 1, -1}) {
        SurfacePtr s = srftest::random_surface({3, 3, 2, 3, rat, rat, false, false}, 51 + rat);
        const Snapshot before = snap(s.get());
        for (int edge = 0; edge < 4; ++edge) {
            // Full degree, no length fitting: the strip is the boundary span's
            // own polynomial, as long in its cross parameter as that span.
            ks_surface *strip = ks_srf_edge_strip(s.get(), edge, 3, 0.0);
            ASSERT_NE(strip, nullptr) << edge;
            SurfacePtr own(strip);
            expect_edge_shared(s.get(), strip, edge, 1e-10);
            // Extending the surface itself gives the same points there.
            SurfacePtr big(ks_srf_copy(s.get(), nullptr));
            const Domain d = dom(s.get()), e = dom(strip);
            switch (edge) {
            case 0: ASSERT_EQ(ks_srf_xtd_v_down(big.get(), e.v0), 1); break;
            case 1: ASSERT_EQ(ks_srf_xtd_u_right(big.get(), e.u1), 1); break;
            case 2: ASSERT_EQ(ks_srf_xtd_v_up(big.get(), e.v1), 1); break;
            default: ASSERT_EQ(ks_srf_xtd_u_left(big.get(), e.u0), 1); break;
            }
            // The comparison box takes its cross range from the strip and its range along the edge
            // from the surface.
            Domain cross = e;
            if (edge == 0 || edge == 2) {
                cross.u0 = d.u0;
                cross.u1 = d.u1;
            } else {
                cross.v0 = d.v0;
                cross.v1 = d.v1;
            }
            EXPECT_LT(max_gap(big.get(), strip, cross, 9), 1e-9) << rat << " " << edge;
        }
        EXPECT_TRUE(snap(s.get()) == before);
    }
}

TEST(SurfaceExtension, EdgeStripLowersTheCrossDegree)
{
    SurfacePtr s = srftest::random_surface({3, 3, 2, 2, 0, 0, false, true}, 61);
    // k = 1: cross degree 1, one span across.
    ks_surface *one = ks_srf_edge_strip(s.get(), 1, 1, 0.0);
    ASSERT_NE(one, nullptr);
    SurfacePtr own1(one);
    EXPECT_EQ(one->mu, 1);
    EXPECT_EQ(one->nu, 1);
    // Without a width the strip is as long across as the boundary span.
    const std::vector<double> uk = srftest::u_knots(s.get());
    // At the u end of a cubic the boundary span lies between indices size - 4 and size - 3.
    EXPECT_NEAR(dom(one).u1 - dom(one).u0, uk[uk.size() - 3] - uk[uk.size() - 4], 1e-12);
    EXPECT_EQ(srftest::grid_fault(one), "");
    expect_edge_shared(s.get(), one, 1, 1e-10);
    // k = -1: linear across, at the surface's cross degree.
    ks_surface *lin = ks_srf_edge_strip(s.get(), 1, -1, 0.0);
    ASSERT_NE(lin, nullptr);
    SurfacePtr own2(lin);
    EXPECT_EQ(lin->mu, 3);
    expect_edge_shared(s.get(), lin, 1, 1e-10);
    const Domain e = dom(lin);
    for (double v : {0.2, 0.5, 0.8}) {
        const double vv = e.v0 + v * (e.v1 - e.v0);
        const std::vector<double> a = srftest::eval(lin, e.u0, vv);
        const std::vector<double> b = srftest::eval(lin, 0.5 * (e.u0 + e.u1), vv);
        // Sampling 1e-12 before the end keeps the parameter inside the strip's domain. The error
        // this adds is far below the 1e-9 tolerance.
        const std::vector<double> c = srftest::eval(lin, e.u1 - 1e-12, vv);
        // The parameters come from lin but are used on the other strip, which works because both
        // are as wide as the boundary span. The strips differ in degree, 3 against 1, but must
        // trace the same line at the same speed.
        const std::vector<double> q = srftest::eval(one, 0.5 * (e.u0 + e.u1), vv);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b[k], 0.5 * (a[k] + c[k]), 1e-9); // straight across
            EXPECT_NEAR(b[k], q[k], 1e-9);                 // same line as k = 1
        }
    }
    // k = 2 keeps second derivatives: the first cross derivative agrees.
    ks_surface *quad = ks_srf_edge_strip(s.get(), 1, 2, 0.0);
    ASSERT_NE(quad, nullptr);
    SurfacePtr own3(quad);
    EXPECT_EQ(quad->mu, 2);
    const Domain d = dom(s.get());
    double P[4], Su[4], Sv[4], Q[4], Qu[4], Qv[4];
    // Both surfaces are evaluated on the shared edge, each from its own side. Just the u
    // derivatives are compared, as u is the direction that crosses side 1.
    ASSERT_EQ(ks_eval_srf_1(d.u1, 0.5 * (d.v0 + d.v1), s.get(), P, Su, Sv), 1);
    ASSERT_EQ(ks_eval_srf_1(d.u1, 0.5 * (d.v0 + d.v1), quad, Q, Qu, Qv), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Su[k], Qu[k], 1e-8);
}

TEST(SurfaceExtension, EdgeStripFitsItsMeanWidth)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 71);
    ks_surface *strip = ks_srf_edge_strip(s.get(), 2, 1, 0.3);
    ASSERT_NE(strip, nullptr);
    SurfacePtr own(strip);
    // Mean of the cross control-polygon lengths (degree 1: the rulings).
    double sum = 0;
    int rows = 0;
    // Across side 2 the direction is v, so vnext steps over the strip while unext walks along the
    // edge until the list ends. Coordinates can be subtracted without dividing by weights because
    // the surface has form 0.
    for (ks_snode *c = strip->node0; c; c = c->unext, ++rows)
        sum += std::sqrt(std::pow(c->vnext->Pw[0] - c->Pw[0], 2) +
                         std::pow(c->vnext->Pw[1] - c->Pw[1], 2) +
                         std::pow(c->vnext->Pw[2] - c->Pw[2], 2));
    EXPECT_NEAR(sum / rows, 0.3, 1e-6);
    EXPECT_EQ(ks_srf_edge_strip(s.get(), 2, 0, 0.3), nullptr);
    EXPECT_EQ(ks_srf_edge_strip(s.get(), 5, 1, 0.3), nullptr);
    EXPECT_EQ(ks_srf_edge_strip(nullptr, 1, 1, 0.3), nullptr);
    EXPECT_EQ(ks_srf_edge_strip(s.get(), 1, 1, NAN), nullptr);
}

TEST(SurfaceExtension, MergedStripsKeepTheOriginal)
{
    for (int edge = 0; edge < 4; ++edge) {
        for (int rat : {0, 1}) {
            SurfacePtr orig =
                srftest::random_surface({3, 2, 2, 3, rat, rat, false, true}, 80 + edge);
            ks_surface *s = ks_srf_copy(orig.get(), nullptr);
            ASSERT_NE(s, nullptr);
            ks_surface *was = s;
            // The call may replace the surface through its pointer argument, so ownership is taken
            // afterwards, from whatever s then holds.
            const int r = ks_srf_lin_raise_ext_e(&s, edge, -1, 0.0);
            SurfacePtr own(s);
            ASSERT_EQ(r, 0) << edge;
            // Growing at a start side must hand back a different surface. For sides 1 and 2 the
            // test accepts either outcome. The old pointer is compared as an address and not
            // followed, since its surface may be gone.
            if (edge == 0 || edge == 3) {
                EXPECT_NE(s, was);
            }
            EXPECT_EQ(srftest::grid_fault(s), "");
            EXPECT_LT(max_gap(orig.get(), s, dom(orig.get())), 1e-9) << edge << " " << rat;
            const Domain d = dom(orig.get()), e = dom(s);
            EXPECT_TRUE(edge == 0 ? e.v0 < d.v0 : edge == 1 ? e.u1 > d.u1
                                               : edge == 2 ? e.v1 > d.v1
                                                           : e.u0 < d.u0);
        }
    }
}

TEST(SurfaceExtension, LinearExtensionMergesARuledStrip)
{
    SurfacePtr orig = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 91);
    for (int edge = 0; edge < 4; ++edge) {
        ks_surface *s = ks_srf_copy(orig.get(), nullptr);
        ASSERT_EQ(ks_srf_lin_ext_e(&s, edge, 0.2), 0) << edge;
        SurfacePtr own(s);
        EXPECT_EQ(srftest::grid_fault(s), "");
        EXPECT_LT(max_gap(orig.get(), s, dom(orig.get())), 1e-9) << edge;
    }
    ks_surface *s = ks_srf_copy(orig.get(), nullptr);
    // An unknown side and a null strip both return 1. The surface remains the caller's after these
    // failures, so it is given an owner last.
    EXPECT_EQ(ks_srf_lin_ext_e(&s, 7, 0.2), 1);
    EXPECT_EQ(ks_srf_srf_merge(&s, 1, nullptr), 1);
    SurfacePtr own(s);
}

// Refused allocations: each in turn gives no strip, leaks nothing and
// leaves the surface as it was.
TEST(SurfaceExtension, RefusedAllocationsLeaveNothingBehind)
{
    SurfacePtr s = srftest::random_surface({3, 2, 2, 3, 1, 1, false, false}, 101);
    const Snapshot before = snap(s.get());
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr plain = srftest::random_surface({2, 3, 2, 2, 0, 0, false, false}, 102);
    const Snapshot cyl_before = snap(cyl.get()), plain_before = snap(plain.get());
    for (int which = 0; which < 5; ++which) {
        // Refuse allocation k for k = 0, 1, 2 and so on until a run finishes without reaching its
        // refusal. That run shows that every allocation of the operation has been tried.
        for (long k = 0;; ++k) {
            // The counter is created after the input surfaces, so live() covers what the operation
            // allocates and can be expected to return to 0 while the inputs still exist.
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_surface *strip = which == 0   ? ks_srf_edge_strip(s.get(), 0, 1, 0.2)
                                : which == 1 ? ks_srf_edge_strip(s.get(), 1, -2, 0.0)
                                : which == 2 ? ks_srf_ext_fract(s.get(), 1, 0.1, 0.1, 0.1, 0.1)
                                : which == 3 ? ks_srf_edge_dir(cyl.get(), 2, 0.3)
                                             : ks_srf_edge_dir(plain.get(), 3, 0.3);
            EXPECT_TRUE(snap(cyl.get()) == cyl_before && snap(plain.get()) == plain_before);
            const bool refused = mem.refusals() > 0;
            if (!refused) {
                ASSERT_NE(strip, nullptr);
                ks_ob *o = reinterpret_cast<ks_ob *>(strip);
                ks_delete(&o);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            // A refusal on the way that only costs a cached box is no
            // failure; the strip must then be the right one.
            if (strip) {
                if (which == 2)
                    EXPECT_LT(max_gap(s.get(), strip, dom(s.get())), 1e-11) << k;
                else if (which == 3)
                    expect_edge_shared(cyl.get(), strip, 2, 1e-10);
                else if (which == 4)
                    expect_edge_shared(plain.get(), strip, 3, 1e-10);
                else
                    expect_edge_shared(s.get(), strip, which == 0 ? 0 : 1, 1e-10);
                // The strip is deleted by hand rather than by an owner, because it has to be gone
                // before live() is read.
                ks_ob *o = reinterpret_cast<ks_ob *>(strip);
                ks_delete(&o);
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            EXPECT_TRUE(snap(s.get()) == before) << which << " " << k;
        }
    }
}

TEST(SurfaceExtension, RefusedAllocationsInMergesKeepTheSurface)
{
    SurfacePtr orig = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 111);
    const Snapshot want = snap(orig.get());
    for (int edge = 0; edge < 4; ++edge) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            // The copy is made before the refusal is armed, so k counts allocations of the
            // extension alone. It is still counted as live, which is why it is deleted before the
            // leak check.
            ks_surface *s = ks_srf_copy(orig.get(), nullptr);
            ASSERT_NE(s, nullptr);
            ks_surface *was = s;
            mem.fail_once(k);
            const int r = ks_srf_lin_ext_e(&s, edge, 0.2);
            const bool refused = mem.refusals() > 0;
            if (refused) {
                // Unlike the strip test above, every refusal here must be reported as a failure.
                // The caller must also get back the same pointer with unchanged contents, so that
                // it can go on using the surface.
                EXPECT_NE(r, 0) << edge << " " << k;
                EXPECT_EQ(s, was) << edge << " " << k;
                EXPECT_TRUE(snap(s) == want) << edge << " " << k;
            } else {
                EXPECT_EQ(r, 0);
            }
            ks_ob *o = reinterpret_cast<ks_ob *>(s);
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u) << edge << " " << k;
            if (!refused)
                break;
        }
    }
}

} // namespace
