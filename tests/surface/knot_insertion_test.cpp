// Knot insertion into surfaces (single knots, all knots of a spline) and end
// clamping: the shape never changes, refusals leave the surface as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface/knots/knot_insertion.h"
#include "surface_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Position and first partials through the kernel's evaluation, quadrant 1.
std::vector<double> eval1(ks_surface *s, double u, double v)
{
    // The buffer is zeroed, so a failed evaluation still returns defined numbers. The failure is
    // recorded with EXPECT because the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    double buf[3][4] = {};
    double *out[3] = {buf[0], buf[1], buf[2]};
    EXPECT_GE(ks_eval2_n(u, v, s, 1, 1, out), 0);
    std::vector<double> r;
    for (auto &b : buf)
        r.insert(r.end(), b, b + s->dim);
    return r;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::fmax(d, std::fabs(a[i] - b[i]));
    // Vectors of different length give a huge value instead of a comparison of their common part,
    // so a wrong dimension breaks every bound used in these tests.
    return a.size() == b.size() ? d : 1e300;
}

double umin(const ks_surface *s) { return *s->node0->u; }
double umax(const ks_surface *s) { return *s->noden->u; }
double vmin(const ks_surface *s) { return *s->node0->v; }
double vmax(const ks_surface *s) { return *s->noden->v; }

// Largest difference of positions and first partials between the surfaces
// at random interior points of a's domain, and of positions against the
// independent evaluation of the reference net.
double deviation(ks_surface *a, ks_surface *ref, unsigned seed, int count = 150)
{
    std::mt19937 rng(seed);
    // Samples are drawn over the domain of ref, and the fixed seed makes a failure repeatable.
    std::uniform_real_distribution<double> fu(umin(ref), umax(ref)), fv(vmin(ref), vmax(ref));
    double worst = 0.0;
    for (int i = 0; i < count; ++i) {
        const double u = fu(rng), v = fv(rng);
        worst = std::fmax(worst, max_diff(eval1(a, u, v), eval1(ref, u, v)));
        std::vector<double> P = eval1(a, u, v);
        P.resize(static_cast<size_t>(a->dim));
        // The first comparison runs both surfaces through the same kernel code, so an error common
        // to both would cancel out. Comparing the position with srftest::eval on the untouched net
        // closes that gap.
        worst = std::fmax(worst, max_diff(P, srftest::eval(ref, u, v)));
    }
    return worst;
}

ks_surface *copy_of(ks_surface *s)
{
    // The copy belongs to the caller, and the tests put it into a SurfacePtr at once. It has to be
    // taken before the surface is edited, or it is no reference.
    return static_cast<ks_surface *>(ks_copy(s));
}

// Grid snapshot: knot values and control points, to see that nothing moved.
struct Snapshot {
    std::vector<double> uk, vk, pts;
    int nu, nv;
    explicit Snapshot(const ks_surface *s)
        : uk(srftest::u_knots(s)), vk(srftest::v_knots(s)), pts(srftest::points(s)), nu(s->nu),
          nv(s->nv)
    {
    }
    bool operator==(const Snapshot &o) const
    {
        // Values are compared exactly, so a refused operation may not even recompute a point with
        // a different rounding. Derived data is not part of the snapshot and is checked through
        // s->sub where it matters.
        return uk == o.uk && vk == o.vk && pts == o.pts && nu == o.nu && nv == o.nv;
    }
};

// Hangs a plain block of derived data (released by its size) on the surface.
void hang_derived(ks_surface *s)
{
    void *block = ks_al_mem(16);
    ASSERT_NE(block, nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // without the block.
    ASSERT_EQ(ks_sub_str_add(&s->sub, block, 99, 16, 3), 1);
}

// The shapes mix degrees from 1 to 4, mostly unequal in u and v, with two to five spans, so an
// index or size taken from the wrong direction is likely to show.
const srftest::RandomShape kShapes[] = {
    {3, 3, 4, 3, 0, 0, true, true},   {3, 2, 4, 4, 1, 1, true, false},
    {2, 3, 3, 5, -1, -1, true, true}, {1, 2, 3, 3, 0, 1, false, true},
    {3, 1, 5, 2, 1, 0, true, false},  {4, 3, 4, 3, 1, 1, true, true},
};

struct InsertionTest : BalancedMemoryTest {};

} // namespace

// ============================================================ single knots

TEST_F(InsertionTest, RandomSurfacesStayUnchanged)
{
    unsigned seed = 11;
    for (const auto &shape : kShapes) {
        for (int along_v = 0; along_v < 2; ++along_v) {
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_TRUE(s);
            // The reference is copied before the first knot goes in. All insertions then pile up
            // on s, and the shape is compared once at the end, so errors of single steps would add
            // up.
            SurfacePtr ref(copy_of(s.get()));
            std::mt19937 rng(seed);
            const double lo = along_v ? vmin(s.get()) : umin(s.get());
            const double hi = along_v ? vmax(s.get()) : umax(s.get());
            std::uniform_real_distribution<double> ft(lo, hi);
            const int m = along_v ? shape.mv : shape.mu;
            int spans = along_v ? s->nv : s->nu;
            // Random values, raised to several multiplicities, and the
            // existing knots (the double one among them) raised to full.
            std::vector<std::pair<double, int>> knots;
            // The requested multiplicities run from 1 to m + 1 as far as four values reach. For a
            // cubic they are 1, 2, 3 and 4, so the last request is larger than the degree and has
            // to be cut down.
            for (int i = 0; i < 4; ++i)
                knots.push_back({ft(rng), 1 + i % (m + 1)});
            const std::vector<double> existing =
                along_v ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
            // The first m and the last m entries are the end knots, so this range is the inner
            // knots. With degree 3 and four spans there are nine values, and indices 3 to 5 are
            // visited. Asking for m + 2 copies raises each to the full multiplicity.
            for (size_t i = static_cast<size_t>(m); i + static_cast<size_t>(m) < existing.size();
                 ++i)
                knots.push_back({existing[i], m + 2});
            for (const auto &k : knots) {
                const int got = ks_srf_add_kn(k.first, k.second, s.get(), along_v, KS_tol_knot);
                EXPECT_GE(got, 0);
                // The return value is the number of copies really inserted, which is bounded by
                // the request and by the degree: four copies asked for on a cubic can give at most
                // three.
                EXPECT_LE(got, std::min(k.second, m));
                // Each inserted copy adds one to the span count, even when it repeats a value, so
                // nu and nv also count spans of zero length.
                spans += got;
                ASSERT_EQ(along_v ? s->nv : s->nu, spans);
                ASSERT_EQ(srftest::grid_fault(s.get()), "");
            }
            EXPECT_LT(deviation(s.get(), ref.get(), seed), 1e-12)
                << "shape " << shape.mu << shape.mv << " rat " << shape.ratu << shape.ratv
                << " along_v " << along_v;
        }
    }
}

TEST_F(InsertionTest, InsertionDropsDerivedData)
{
    SurfacePtr s = srftest::random_surface(kShapes[0], 3);
    hang_derived(s.get());
    // The start of the domain already has its full multiplicity, so nothing can go in there. The
    // call then counts as no edit, and the derived data has to stay.
    EXPECT_EQ(ks_srf_add_uknot(umin(s.get()), 1, s.get(), KS_tol_knot), 0);
    EXPECT_NE(s->sub, nullptr) << "nothing inserted, nothing dropped";
    ASSERT_EQ(ks_srf_add_uknot(0.5 * (umin(s.get()) + umax(s.get())), 1, s.get(), KS_tol_knot),
              1);
    EXPECT_EQ(s->sub, nullptr);
    // The insertion in u has just dropped the block, so a new one is hung on before v is tried.
    // Otherwise the check after it would hold without proving anything.
    hang_derived(s.get());
    ASSERT_EQ(ks_srf_add_knv(0.5 * (vmin(s.get()) + vmax(s.get())), 1, s.get(), KS_tol_knot), 1);
    EXPECT_EQ(s->sub, nullptr);

    SurfacePtr ring = srftest::periodic_ring();
    hang_derived(ring.get());
    ASSERT_EQ(ks_srf_add_knu_per(0.5, ring.get(), KS_tol_knot), 1);
    EXPECT_EQ(ring->sub, nullptr);
}

TEST_F(InsertionTest, NonFiniteValuesInsertNothing)
{
    SurfacePtr s = srftest::random_surface(kShapes[1], 5);
    const Snapshot before(s.get());
    const double mid = 0.5 * (umin(s.get()) + umax(s.get()));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ks_srf_add_uknot(kNaN, 1, s.get(), KS_tol_knot), 0);
    EXPECT_EQ(ks_srf_add_vknot(kNaN, 2, s.get(), KS_tol_knot), 0);
    EXPECT_EQ(ks_srf_add_knu(inf, 1, s.get(), KS_tol_knot), 0);
    // Here the knot value is good and only the tolerance is NaN. Any comparison with it is false,
    // so the function cannot decide whether the knot already exists and must leave the surface
    // alone.
    EXPECT_EQ(ks_srf_add_knu(mid, 1, s.get(), kNaN), 0);
    EXPECT_EQ(ks_srf_add_kn(kNaN, 1, s.get(), 1, KS_tol_knot), 0);
    SurfacePtr ring = srftest::periodic_ring();
    const Snapshot ring_before(ring.get());
    EXPECT_EQ(ks_srf_add_knu_per(kNaN, ring.get(), KS_tol_knot), 0);
    EXPECT_EQ(ks_srf_add_kn(kNaN, 1, ring.get(), 0, KS_tol_knot), 0);
    EXPECT_TRUE(Snapshot(s.get()) == before);
    EXPECT_TRUE(Snapshot(ring.get()) == ring_before);
}

// Every allocation of an insertion refused in turn: nothing inserted, the
// surface exactly as it was, nothing left allocated.
TEST_F(InsertionTest, RefusedAllocationsLeaveTheSurface)
{
    // The shape and mult fields have no effect when periodic is set: that case uses the ring and a
    // function that takes no multiplicity.
    struct Case {
        int shape;
        bool along_v;
        int mult;
        bool periodic;
    };
    const Case cases[] = {{0, false, 3, false}, {1, true, 2, false}, {2, false, 1, false},
                          {0, false, 1, true}};
    for (const Case &c : cases) {
        for (long k = 0;; ++k) {
            // Each round builds a new surface, because the final one does insert. The fixed seed
            // makes them all alike, so the requests come in the same order and k moves through
            // them one by one.
            SurfacePtr s = c.periodic ? srftest::periodic_ring()
                                      : srftest::random_surface(kShapes[c.shape], 21);
            const Snapshot before(s.get());
            // The weights 0.37 and 0.63 put the value well inside the domain: on [0, 1] it is
            // 0.63. The ring uses 0.5 directly.
            const double t = c.periodic ? 0.5
                                        : 0.37 * (c.along_v ? vmin(s.get()) : umin(s.get())) +
                                              0.63 * (c.along_v ? vmax(s.get()) : umax(s.get()));
            // The surface itself is allocated from the counted memory, so the balance is measured
            // against this value and not against zero.
            const size_t live = mem.live();
            mem.fail_once(k);
            const int got = c.periodic ? ks_srf_add_knu_per(t, s.get(), KS_tol_knot)
                                       : ks_srf_add_kn(t, c.mult, s.get(), c.along_v, KS_tol_knot);
            // The result is read before the failure is switched off, and switching it off keeps
            // the checks and the next surface from being hit. The counter outlives a round, so the
            // loop can end only if fail_once also starts the refusal count anew.
            const bool refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (!refused) {
                EXPECT_GT(got, 0);
                break;
            }
            EXPECT_EQ(got, 0) << k;
            EXPECT_TRUE(Snapshot(s.get()) == before) << k;
            EXPECT_EQ(srftest::grid_fault(s.get()), "") << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
    }
}

// ============================================================ spline knots

TEST_F(InsertionTest, SplineKnotsGoInWithTheirMultiplicities)
{
    for (int along_v = 0; along_v < 2; ++along_v) {
        SurfacePtr s = srftest::random_surface(kShapes[5], 31 + along_v);
        SurfacePtr ref(copy_of(s.get()));
        const double lo = along_v ? vmin(s.get()) : umin(s.get());
        const double hi = along_v ? vmax(s.get()) : umax(s.get());
        const std::vector<double> old =
            along_v ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
        const double a = lo + 0.21 * (hi - lo), b = lo + 0.6 * (hi - lo);
        // Cubic spline over the same domain: a simple knot, a double knot,
        // and a triple one landing within the tolerance of a surface knot.
        const double near = old[4] + 0.5 * KS_tol_knot;
        std::vector<double> kn = {lo, lo, lo, a, b, b, near, near, near, hi, hi, hi};
        // Where the near value falls relative to a and b depends on the random surface, so the
        // list is sorted to keep the knots rising.
        std::sort(kn.begin(), kn.end());
        // Twelve knots of degree 3 give 12 - 6 + 1 = 7 spans and 7 + 3 = 10 points. The points may
        // all be zero and of dimension 2, since only the knots of the spline are used.
        const int n = static_cast<int>(kn.size()) - 2 * 3 + 1;
        std::vector<std::vector<double>> pts(static_cast<size_t>(n + 3), {0.0, 0.0});
        SplinePtr bs(make_spline(2, 3, kn, pts));
        ASSERT_TRUE(bs);
        ASSERT_EQ(ks_srf_crv_knots(s.get(), bs.get(), along_v), 0);
        const std::vector<double> now =
            along_v ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
        // Counts exact matches. The new values must therefore be stored just as the spline gives
        // them, while a value within the tolerance of an existing knot must take over that knot's
        // value.
        auto mult = [&](const std::vector<double> &k, double x) {
            return static_cast<int>(std::count(k.begin(), k.end(), x));
        };
        const int m = along_v ? s->mv : s->mu;
        EXPECT_EQ(mult(now, a), std::min(m, mult(old, a) + 1));
        EXPECT_EQ(mult(now, b), std::min(m, mult(old, b) + 2));
        // In u the degree is 4 and the knot is present already, so adding three more copies would
        // give at least 4. The expected 3 means that the multiplicity is raised to that of the
        // spline, not increased by it.
        EXPECT_EQ(mult(now, old[4]), 3) << "raised, no new value beside it";
        EXPECT_EQ(mult(now, near), 0);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        EXPECT_LT(deviation(s.get(), ref.get(), 7), 1e-12);
        // Offering the same knots again changes nothing.
        const Snapshot after(s.get());
        // Every knot of the spline now has its multiplicity in the surface, so a second call has
        // nothing to add. It still reports success with 0, the same as the first.
        ASSERT_EQ(ks_srf_crv_knots(s.get(), bs.get(), along_v), 0);
        EXPECT_TRUE(Snapshot(s.get()) == after);
    }
}

TEST_F(InsertionTest, SplineKnotsRefusals)
{
    SurfacePtr s = srftest::random_surface(kShapes[0], 41);
    const double lo = umin(s.get()), hi = umax(s.get());
    const double mid = 0.5 * (lo + hi);
    SplinePtr bs(make_spline(1, 1, {lo, mid, hi}, {{0.0}, {1.0}, {2.0}}));
    ASSERT_TRUE(bs);
    // A missing surface or spline is treated as nothing to do and gives 0. The value -1 is kept
    // for input that cannot be used and for refused memory.
    EXPECT_EQ(ks_srf_crv_knots(nullptr, bs.get(), 0), 0);
    EXPECT_EQ(ks_srf_crv_knots(s.get(), nullptr, 0), 0);
    // A spline without interior knots: nothing to do.
    SplinePtr plain(make_spline(1, 1, {lo, hi}, {{0.0}, {1.0}}));
    const Snapshot before(s.get());
    EXPECT_EQ(ks_srf_crv_knots(s.get(), plain.get(), 0), 0);
    EXPECT_TRUE(Snapshot(s.get()) == before);
    // A knot that is not finite refuses the whole spline.
    SplinePtr bad(make_spline(1, 1, {lo, lo + 0.1, mid, hi}, {{0.0}, {1.0}, {2.0}, {3.0}}));
    ASSERT_TRUE(bad);
    *bad->node0->next->next->t = kNaN;
    EXPECT_EQ(ks_srf_crv_knots(s.get(), bad.get(), 0), -1);
    EXPECT_TRUE(Snapshot(s.get()) == before);

    // Each allocation refused in turn: -1, the surface untouched, nothing
    // left allocated; the run without a refusal inserts every knot.
    SplinePtr cubic(make_spline(1, 3, {lo, lo, lo, lo + 0.3 * (hi - lo), mid, mid, hi, hi, hi},
                                std::vector<std::vector<double>>(7, {0.0})));
    ASSERT_TRUE(cubic);
    for (long k = 0;; ++k) {
        // Built with the shape and seed of s, so it equals s, which no call in this test has
        // changed. That allows s->nu to serve as the starting count below.
        SurfacePtr t = srftest::random_surface(kShapes[0], 41);
        hang_derived(t.get());
        const Snapshot t_before(t.get());
        const size_t live = mem.live();
        mem.fail_once(k);
        const int r = ks_srf_crv_knots(t.get(), cubic.get(), 0);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
            // The inner knots are one simple and one double, three copies in all. Each adds a
            // span, so the whole spline has gone in.
            EXPECT_EQ(t->nu, s->nu + 3);
            EXPECT_EQ(t->sub, nullptr);
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_TRUE(Snapshot(t.get()) == t_before) << k;
        // The derived data may be dropped only once the insertion is certain. Dropping it first
        // would lose it on a call that then fails.
        EXPECT_NE(t->sub, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
}

// ================================================================ clamping

TEST_F(InsertionTest, ClampingInsideTheEndSpansKeepsTheSurfaceThere)
{
    unsigned seed = 50;
    for (const auto &shape : kShapes) {
        for (int along_v = 0; along_v < 2; ++along_v) {
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            SurfacePtr ref(copy_of(s.get()));
            // The knots are read before the clamp, which replaces the end values that the cuts are
            // worked out from.
            const std::vector<double> k =
                along_v ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
            const int m = along_v ? shape.mv : shape.mu;
            const int n = along_v ? shape.nv : shape.nu;
            // Cut a third into the first and the last span.
            const double a = k[static_cast<size_t>(m - 1)] +
                             (k[static_cast<size_t>(m)] - k[static_cast<size_t>(m - 1)]) / 3;
            const double b = k[static_cast<size_t>(n + m - 1)] -
                             (k[static_cast<size_t>(n + m - 1)] - k[static_cast<size_t>(n + m - 2)]) / 3;
            hang_derived(s.get());
            if (along_v)
                ks_srf_knmev(a, b, s.get());
            else
                ks_srf_knmeu(a, b, s.get());
            EXPECT_EQ(s->sub, nullptr);
            ASSERT_EQ(srftest::grid_fault(s.get()), "");
            // The new ends must be the given values exactly, not merely close to them, so that
            // callers can go on using their own numbers as the domain.
            EXPECT_EQ(along_v ? vmin(s.get()) : umin(s.get()), a);
            EXPECT_EQ(along_v ? vmax(s.get()) : umax(s.get()), b);
            // Sample the new domain against the original.
            std::mt19937 rng(seed);
            // The samples come from the shortened domain of s, where both surfaces are defined.
            // The part that was cut off no longer has a counterpart in s.
            std::uniform_real_distribution<double> fu(umin(s.get()), umax(s.get())),
                fv(vmin(s.get()), vmax(s.get()));
            double worst = 0.0;
            for (int i = 0; i < 100; ++i) {
                const double u = fu(rng), v = fv(rng);
                worst = std::fmax(worst, max_diff(eval1(s.get(), u, v), eval1(ref.get(), u, v)));
            }
            EXPECT_LT(worst, 1e-11) << shape.mu << shape.mv << " along_v " << along_v;
        }
    }
}

TEST_F(InsertionTest, ClampingRefusesCutsBeyondTheEndSpans)
{
    SurfacePtr s = srftest::random_surface(kShapes[0], 61);
    const std::vector<double> k = srftest::u_knots(s.get());
    const int m = s->mu, n = s->nu;
    // These are the first and the last inner knot, the limits for the two cuts. A cut past them
    // would remove a whole span, which this function does not do.
    const double first = k[static_cast<size_t>(m)], last = k[static_cast<size_t>(n + m - 2)];
    const double lo = umin(s.get()), hi = umax(s.get());
    hang_derived(s.get());
    const Snapshot before(s.get());
    struct Case {
        double start, end;
    };
    // In each entry one end is bad and the other is the present end of the domain, so a function
    // that applied the good end before testing the other would still be caught whenever that end
    // caused a change.
    const Case refused[] = {
        {first + 1e-3, hi},     // beyond the first interior knot
        {lo, last - 1e-3},      // before the last interior knot
        {kNaN, hi},             {lo, kNaN},
        {lo, std::numeric_limits<double>::infinity()},
    };
    for (const Case &c : refused) {
        ks_srf_knmeu(c.start, c.end, s.get());
        EXPECT_TRUE(Snapshot(s.get()) == before) << c.start << " " << c.end;
    }
    EXPECT_NE(s->sub, nullptr) << "a refused clamp is no edit";

    // A one-span direction: the two cuts must leave a domain.
    SurfacePtr one = srftest::random_surface({3, 3, 1, 1, 0, 0, false, false}, 62);
    const Snapshot one_before(one.get());
    const double a = umin(one.get()), b = umax(one.get());
    // With L = b - a the cuts lie at a + 0.4 L and a + 0.9 L, in the right order, so a domain of
    // half the length remains. First and last span are the same one here, so both cuts fall into
    // it.
    ks_srf_knmeu(0.6 * a + 0.4 * b, 0.4 * a + 0.6 * b + 0.3 * (b - a), one.get());
    EXPECT_FALSE(Snapshot(one.get()) == one_before) << "a proper cut is made";
    SurfacePtr two = srftest::random_surface({3, 3, 1, 1, 0, 0, false, false}, 62);
    // Now the start is at a + 0.6 L and the end at a + 0.4 L. Each cut alone lies inside the span
    // and would pass, so they must also be compared with each other. The equal seed allows the
    // check against one_before.
    ks_srf_knmeu(0.4 * a + 0.6 * b, 0.6 * a + 0.4 * b, two.get());
    EXPECT_TRUE(Snapshot(two.get()) == one_before) << "crossed cuts refused";
}
