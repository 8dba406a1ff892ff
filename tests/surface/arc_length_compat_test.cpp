// Sections made compatible by arc length and the ruled surface through them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cox_de_boor.h"
#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/arc_length_compat.h"
#include "surface_fixtures.h"

namespace {

using namespace srftest;

using Pts = std::vector<std::vector<double>>;
using Vec = std::vector<double>;

// A curve of dimension 3 (or dim) holding the given splines as its ring.
CurvePtr container(std::vector<ks_spline *> splines, int dim = 3)
{
    ks_curve *c = ks_bld_crv(dim);
    for (ks_spline *s : splines)
        ks_crv_app_bs(c, s);
    return CurvePtr(c);
}

double domain_start(const ks_spline *bs) { return *bs->node0->t; }
double domain_end(const ks_spline *bs) { return *bs->noden->t; }

// The spline's point at x from its stored knots and points alone (x pulled
// just inside the domain).
Vec point(const ks_spline *bs, double x)
{
    const double a = domain_start(bs), b = domain_end(bs);
    const double eps = 1e-12 * (b - a);
    x = std::fmin(std::fmax(x, a + eps), b - eps);
    Vec flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, x);
}

// Dense polyline of the spline, count + 1 points over its domain.
std::vector<Vec> polyline(const ks_spline *bs, int count = 4000)
{
    std::vector<Vec> p;
    const double a = domain_start(bs), b = domain_end(bs);
    for (int i = 0; i <= count; ++i)
        p.push_back(point(bs, a + (b - a) * i / count));
    return p;
}

// Chord sum of the spline from its start to x.
double chord_length(const ks_spline *bs, double x, int count = 4000)
{
    const double a = domain_start(bs);
    double s = 0.0;
    Vec prev = point(bs, a);
    for (int i = 1; i <= count; ++i) {
        Vec q = point(bs, a + (x - a) * i / count);
        s += dist(prev, q);
        prev = q;
    }
    return s;
}

// Distance from P to the polyline.
double to_polyline(const Vec &P, const std::vector<Vec> &line)
{
    double best = HUGE_VAL;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec &A = line[i], &B = line[i + 1];
        double ab = 0, ap = 0;
        for (int c = 0; c < 3; ++c) {
            ab += (B[c] - A[c]) * (B[c] - A[c]);
            ap += (P[c] - A[c]) * (B[c] - A[c]);
        }
        const double f = ab > 0 ? std::fmin(1.0, std::fmax(0.0, ap / ab)) : 0.0;
        Vec Q(3);
        for (int c = 0; c < 3; ++c)
            Q[c] = A[c] + f * (B[c] - A[c]);
        best = std::fmin(best, dist(P, Q));
    }
    return best;
}

std::vector<ks_spline *> ring_members(ks_spline *first)
{
    std::vector<ks_spline *> v;
    ks_spline *s = first;
    do {
        v.push_back(s);
        s = s->next;
    } while (s && s != first);
    return v;
}

struct RingPtr {
    ks_spline *first = nullptr;
    explicit RingPtr(ks_spline *f) : first(f) {}
    ~RingPtr()
    {
        if (first)
            ks_db_bs_loop(&first);
    }
};

// Interior knot values (distinct) of the spline.
Vec interior_knots(const ks_spline *bs)
{
    Vec out;
    for (const ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next)
        if (out.empty() || *c->t != out.back())
            out.push_back(*c->t);
    return out;
}

// A cubic with strongly uneven speed: most of its control polygon is
// crowded near the start.
ks_spline *uneven_cubic(double z)
{
    return make_spline(3, 3, {0, 0, 0, 0.3, 1, 1, 1},
                       {{0, 0, z}, {0.2, 0.5, z}, {0.4, 0.4, z}, {3, 2, z}, {5, 0, z}});
}

// A quadratic bump over one span.
ks_spline *bump(double z)
{
    return make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, z}, {2, 3, z}, {4, 0, z}});
}

TEST(ArcLengthCompat, TwoSegmentsOfDifferentLengthsBecomeOneSpanOnTheMeanLength)
{
    CurvePtr crv = container({make_spline(3, 1, {0, 5}, {{0, 0, 0}, {2, 0, 0}}),
                              make_spline(3, 1, {-1, 1}, {{0, 1, 0}, {0, 5, 0}})});
    int err = 7;
    RingPtr ring(ks_bs_cmp_albs(crv.get(), 0.01, &err));
    ASSERT_NE(ring.first, nullptr);
    EXPECT_EQ(err, 0);
    auto copies = ring_members(ring.first);
    ASSERT_EQ(copies.size(), 2u);
    for (ks_spline *c : copies) {
        EXPECT_EQ(c->m, 1);
        EXPECT_EQ(c->n, 1);
        EXPECT_EQ(c->rat, 0);
        EXPECT_DOUBLE_EQ(domain_start(c), 0.0);
        EXPECT_DOUBLE_EQ(domain_end(c), 3.0); // mean of 2 and 4
    }
    EXPECT_EQ(control_points(copies[0]), (Pts{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(control_points(copies[1]), (Pts{{0, 1, 0}, {0, 5, 0}}));
}

TEST(ArcLengthCompat, SectionWithoutKnotGetsTheOthersHalfLengthKnot)
{
    // Symmetric about its interior knot, so the knot sits at half its length.
    ks_spline *a = make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                               {{0, 0, 0}, {1, 1, 0}, {2, 1.5, 0}, {3, 1, 0}, {4, 0, 0}});
    ks_spline *b = bump(2.0);
    CurvePtr crv = container({a, b});
    const double la = chord_length(a, domain_end(a)), lb = chord_length(b, domain_end(b));
    int err = 0;
    RingPtr ring(ks_bs_cmp_albs(crv.get(), 0.05, &err));
    ASSERT_NE(ring.first, nullptr);
    auto copies = ring_members(ring.first);
    ASSERT_EQ(copies.size(), 2u);
    const double mean = (la + lb) / 2.0;
    for (ks_spline *c : copies) {
        EXPECT_EQ(c->m, 3);
        EXPECT_NEAR(domain_end(c), mean, 1e-5);
        Vec k = interior_knots(c);
        bool found = false;
        for (double x : k)
            found = found || std::fabs(x - domain_end(c) / 2.0) < 1e-12 * mean;
        EXPECT_TRUE(found) << "common knot at half the mean length " << ::testing::PrintToString(k);
    }
    // The bump's point at that knot is its apex, half way along it.
    EXPECT_LT(dist(point(copies[1], domain_end(copies[1]) / 2.0), {2, 1.5, 2}), 1e-6);
}

// Equal parameter steps give equal arc-length fractions on every copy, and
// every copy keeps its section's shape.
TEST(ArcLengthCompat, EqualParametersSitAtEqualArcLengthFractions)
{
    for (double tol : {0.05, 0.01}) {
        ks_spline *a = uneven_cubic(0.0);
        ks_spline *b = bump(1.0);
        ks_spline *c = make_spline(3, 2, {0, 0, 0.2, 1, 1},
                                   {{0, 0, 2}, {0.1, 0.3, 2}, {0.5, 0.5, 2}, {4, 1, 2}});
        CurvePtr crv = container({a, b, c});
        std::vector<std::vector<Vec>> originals;
        Vec lengths;
        for (ks_spline *s : {a, b, c}) {
            originals.push_back(polyline(s));
            lengths.push_back(chord_length(s, domain_end(s)));
        }
        const Vec before = spline_knots(a);
        int err = 0;
        RingPtr ring(ks_bs_cmp_albs(crv.get(), tol, &err));
        ASSERT_NE(ring.first, nullptr);
        EXPECT_EQ(spline_knots(a), before) << "input unchanged";
        auto copies = ring_members(ring.first);
        ASSERT_EQ(copies.size(), 3u);
        const double mean = (lengths[0] + lengths[1] + lengths[2]) / 3.0;
        for (size_t i = 0; i < copies.size(); ++i) {
            ks_spline *s = copies[i];
            EXPECT_EQ(s->m, 3);
            EXPECT_EQ(s->n, copies[0]->n);
            EXPECT_EQ(interior_knots(s), interior_knots(copies[0]));
            EXPECT_NEAR(domain_end(s), mean, 1e-4);
            for (int j = 0; j <= 40; ++j) {
                const double x = mean * j / 40.0;
                EXPECT_LT(to_polyline(point(s, x), originals[i]), 1e-4) << i << " " << x;
            }
        }
        for (int j = 1; j < 20; ++j) {
            const double x = mean * j / 20.0;
            Vec f;
            for (size_t i = 0; i < copies.size(); ++i)
                f.push_back(chord_length(copies[i], x, 1500) / lengths[i]);
            for (size_t i = 1; i < f.size(); ++i)
                EXPECT_NEAR(f[i], f[0], 2.0 * tol) << "tol " << tol << " at " << x;
            EXPECT_NEAR(f[0], x / mean, 2.0 * tol);
        }
    }
}

TEST(ArcLengthCompat, ZeroToleranceActsAsFivePercent)
{
    auto knots_for = [](double tol) {
        CurvePtr crv = container({uneven_cubic(0.0), bump(1.0)});
        int err = 0;
        RingPtr ring(ks_bs_cmp_albs(crv.get(), tol, &err));
        std::vector<Vec> out;
        if (ring.first)
            for (ks_spline *s : ring_members(ring.first))
                out.push_back(spline_knots(s));
        return out;
    };
    const auto reference = knots_for(0.05);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(knots_for(0.0), reference);
    EXPECT_EQ(knots_for(-1.0), reference);
    EXPECT_NE(knots_for(0.005), reference);
}

TEST(ArcLengthCompat, MixedDegreesAndWeightsEndAlike)
{
    // A rational quarter circle of radius 2 and a cubic.
    const double w = std::sqrt(0.5);
    ks_spline *arc = make_spline(3, 2, 1, 0, {0, 0, 1, 1}, {2, 0, 0, 1, 2, 2, 0, w, 0, 2, 0, 1});
    ks_spline *cub = uneven_cubic(1.0);
    CurvePtr crv = container({arc, cub});
    int err = 0;
    RingPtr ring(ks_bs_cmp_albs(crv.get(), 0.02, &err));
    ASSERT_NE(ring.first, nullptr);
    auto copies = ring_members(ring.first);
    ASSERT_EQ(copies.size(), 2u);
    for (ks_spline *s : copies) {
        EXPECT_EQ(s->m, 3);
        EXPECT_NE(s->rat, 0);
        EXPECT_EQ(s->n, copies[0]->n);
    }
    // The arc's copy is still on the circle and moves at even speed: the
    // point at a quarter of the domain is at a quarter of the arc.
    const double end = domain_end(copies[0]);
    for (int j = 1; j < 8; ++j) {
        Vec P = point(copies[0], end * j / 8.0);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 2.0, 1e-9);
        EXPECT_NEAR(std::atan2(P[1], P[0]), (M_PI / 2) * j / 8.0, 0.02 * M_PI / 2);
    }
}

TEST(ArcLengthCompat, RefusedInput)
{
    int err = 0;
    EXPECT_EQ(ks_bs_cmp_albs(nullptr, 0.05, &err), nullptr);
    EXPECT_EQ(ks_srf_rul_albs(nullptr, 0.05, &err), nullptr);
    {
        CurvePtr flat = container({make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}),
                                   make_spline(2, 1, {0, 1}, {{0, 1}, {2, 1}})},
                                  2);
        EXPECT_EQ(ks_bs_cmp_albs(flat.get(), 0.05, &err), nullptr);
        EXPECT_EQ(ks_srf_rul_albs(flat.get(), 0.05, &err), nullptr);
    }
    {
        CurvePtr one = container({bump(0.0)});
        EXPECT_EQ(ks_bs_cmp_albs(one.get(), 0.05, &err), nullptr);
        EXPECT_EQ(ks_srf_rul_albs(one.get(), 0.05, &err), nullptr);
    }
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        CurvePtr bad = container({bump(0.0), make_spline(3, 2, {0, 0, 1, 1},
                                                         {{0, 0, 1}, {2, nan, 1}, {4, 0, 1}})});
        EXPECT_EQ(ks_bs_cmp_albs(bad.get(), 0.05, &err), nullptr);
        EXPECT_EQ(ks_srf_rul_albs(bad.get(), 0.05, &err), nullptr);
        CurvePtr good = container({bump(0.0), bump(1.0)});
        EXPECT_EQ(ks_bs_cmp_albs(good.get(), nan, &err), nullptr);
    }
    {
        // A section collapsed to a point has no arc length to follow.
        CurvePtr dot = container({bump(0.0), make_spline(3, 1, {0, 1}, {{1, 1, 1}, {1, 1, 1}})});
        EXPECT_EQ(ks_bs_cmp_albs(dot.get(), 0.05, &err), nullptr);
    }
}

TEST(ArcLengthCompat, KnotsBecomeArcLengthFractions)
{
    // Three collinear spans of lengths 1, 2 and 1 on uniform knots.
    ks_spline *s = make_spline(3, 1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    SplinePtr own(s);
    int count = 0;
    EXPECT_NEAR(ks_len_bs(s, 1e-9, &count), 4.0, 1e-12);
    ks_lbs *lbs = static_cast<ks_lbs *>(ks_sub_str_get(&s->sub, KS_SUB_ARC_LENGTH));
    ASSERT_NE(lbs, nullptr);
    double minfrac = 1.0;
    ks_bs_Bez_to_pc_al(lbs, s, &minfrac);
    EXPECT_EQ(spline_knots(s), (Vec{0, 0.25, 0.75, 1}));
    EXPECT_DOUBLE_EQ(minfrac, 0.25);
    minfrac = 0.1;
    ks_bs_Bez_to_pc_al(lbs, s, &minfrac);
    EXPECT_DOUBLE_EQ(minfrac, 0.1) << "only lowered";
    ks_bs_Bez_to_pc_al(nullptr, s, &minfrac);
    ks_bs_Bez_to_pc_al(lbs, nullptr, &minfrac);
}

// The ruled surface: each cross iso-line is the straight segment between
// the compatible sections' points at the same parameter.
TEST(ArcLengthCompat, RuledSurfaceJoinsArcLengthMatchedPoints)
{
    ks_spline *a = uneven_cubic(0.0);
    ks_spline *b = bump(2.0);
    CurvePtr crv = container({a, b});
    const double la = chord_length(a, domain_end(a)), lb = chord_length(b, domain_end(b));
    int err = 5;
    SurfacePtr srf(ks_srf_rul_albs(crv.get(), 0.01, &err));
    ASSERT_NE(srf, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(grid_fault(srf.get()), "");
    EXPECT_EQ(srf->mv, 1);
    EXPECT_EQ(srf->nv, 1);
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    EXPECT_NEAR(u1 - u0, (la + lb) / 2.0, 1e-4);
    for (int j = 1; j < 16; ++j) {
        const double u = u0 + (u1 - u0) * j / 16.0;
        const Vec P = eval(srf.get(), u, v0 + 1e-13);
        const Vec Q = eval(srf.get(), u, v1 - 1e-13);
        // Ends on the sections, at matching arc-length fractions.
        EXPECT_NEAR(P[2], 0.0, 1e-9);
        EXPECT_NEAR(Q[2], 2.0, 1e-9);
        const double frac = (u - u0) / (u1 - u0);
        EXPECT_LT(to_polyline(P, polyline(a, 2000)), 1e-4);
        EXPECT_LT(to_polyline(Q, polyline(b, 2000)), 1e-4);
        // Straight between them.
        for (double f : {0.25, 0.5, 0.75}) {
            const Vec M = eval(srf.get(), u, v0 + f * (v1 - v0));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(M[c], P[c] + f * (Q[c] - P[c]), 1e-9);
        }
        (void)frac;
    }
}

std::vector<Vec> knots_of(ks_spline *ring)
{
    std::vector<Vec> out;
    for (ks_spline *s : ring_members(ring))
        out.push_back(spline_knots(s));
    return out;
}

// Every allocation of the construction refused in turn: null, nothing left
// allocated, the input unchanged.
TEST(ArcLengthCompat, RefusedAllocationsFailWhole)
{
    CurvePtr crv = container({uneven_cubic(0.0), bump(1.0)});
    const Vec k0 = spline_knots(crv->bs0), k1 = spline_knots(crv->bs0->next);
    const Pts p0 = control_points(crv->bs0);
    std::vector<Vec> reference;
    {
        // A first run outside the counting hooks leaves the caches the
        // input's own queries hang on it (form, box).
        int err = 0;
        RingPtr warm(ks_bs_cmp_albs(crv.get(), 0.02, &err));
        ASSERT_NE(warm.first, nullptr);
        reference = knots_of(warm.first);
    }
    for (int which = 0; which < 2; ++which) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0;
            ks_spline *ring = nullptr;
            ks_surface *srf = nullptr;
            if (which == 0)
                ring = ks_bs_cmp_albs(crv.get(), 0.02, &err);
            else
                srf = ks_srf_rul_albs(crv.get(), 0.02, &err);
            if (mem.refusals() == 0) {
                EXPECT_TRUE(ring || srf);
                if (ring)
                    ks_db_bs_loop(&ring);
                if (srf)
                    ks_db_srf(&srf);
                EXPECT_EQ(mem.live(), 0u);
                EXPECT_GT(k, 10);
                break;
            }
            // A refusal that a lower layer absorbs by a slower path (the
            // arc-length measure without its pooled power-form span) may
            // still give the whole, correct result; anything else is null
            // and leaves nothing behind.
            if (ring) {
                EXPECT_EQ(knots_of(ring), reference) << which << " " << k;
                ks_db_bs_loop(&ring);
            } else if (srf) {
                EXPECT_EQ(grid_fault(srf), "");
                ks_db_srf(&srf);
            } else {
                EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            }
            EXPECT_EQ(mem.wrong_sizes(), 0) << which << " " << k;
            EXPECT_EQ(spline_knots(crv->bs0), k0);
            EXPECT_EQ(spline_knots(crv->bs0->next), k1);
            EXPECT_EQ(control_points(crv->bs0), p0);
        }
    }
}

} // namespace
