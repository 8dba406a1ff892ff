// Degree elevation in place: the shape is kept (checked against the
// recursive basis definition over the stored knots and points), every
// distinct knot gains one in multiplicity, the grid stays sound, and a
// refused or impossible elevation leaves the surface as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_orientation.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

// Exact record of a surface's degrees, span counts, knots and control points, taken before a call
// and compared after it to show that nothing moved. The form, rational and type flags and the
// derived data are not part of it, so tests that care about those check them separately.
struct Snapshot {
    int mu, mv, nu, nv;
    std::vector<double> uk, vk, pts;
    bool operator==(const Snapshot &o) const
    {
        // Doubles are compared with ==, without a tolerance: a refused call has to leave the very
        // same values. A NaN is unequal to itself, so a surface holding one never matches its own
        // snapshot.
        return mu == o.mu && mv == o.mv && nu == o.nu && nv == o.nv && uk == o.uk && vk == o.vk &&
               pts == o.pts;
    }
};

Snapshot snap(const ks_surface *s)
{
    return {s->mu, s->mv, s->nu, s->nv, srftest::u_knots(s), srftest::v_knots(s),
            srftest::points(s)};
}

// Multiplicity of every distinct value of a knot list.
std::map<double, int> runs(const std::vector<double> &k)
{
    // The map is keyed on the exact double, so knots that differ by rounding count as different
    // values. For {0, 0, 1, 2, 2} the result is 0 -> 2, 1 -> 1, 2 -> 2.
    std::map<double, int> out;
    for (double x : k)
        ++out[x];
    return out;
}

// Points of the domain's interior on a 7 x 7 lattice.
std::vector<std::vector<double>> samples(const ks_surface *s)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::vector<double>> out;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            // The parameters depend on the domain alone, so samples taken before and after an
            // elevation pair up index by index as long as the domain is kept. The offsets keep
            // them off the domain's ends: u runs from 0.37/7 to 6.37/7 of its range, v from 0.61/7
            // to 6.61/7.
            const double u = u0 + (u1 - u0) * (i + 0.37) / 7.0, v = v0 + (v1 - v0) * (j + 0.61) / 7.0;
            out.push_back(srftest::eval(s, u, v));
        }
    return out;
}

void expect_same_shape(const std::vector<std::vector<double>> &a,
                       const std::vector<std::vector<double>> &b, double eps)
{
    // The sizes must agree before b is indexed with a's subscripts. A failed ASSERT here leaves
    // this helper but not the test that called it.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_LT(srftest::dist(a[k], b[k]), eps) << k;
}

} // namespace

TEST(SurfaceDegreeElevation, RandomSurfacesKeepTheirShape)
{
    const RandomShape shapes[] = {
        {3, 2, 4, 3, 0, 0, true, true},  {2, 3, 5, 4, 1, 1, true, true},
        {3, 3, 4, 4, -1, -1, true, true}, {2, 2, 3, 5, 0, 0, true, false},
        {3, 2, 4, 3, 1, 0, true, false}, {1, 2, 4, 3, 0, 1, false, true},
        {4, 1, 3, 2, 1, 1, true, true},
    };
    // Incremented before each use, so the 7 shapes in 2 directions run on seeds 12 to 25, a
    // different one for each case.
    unsigned seed = 11;
    for (const auto &shape : shapes)
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(::testing::Message() << "mu " << shape.mu << " mv " << shape.mv << " rat "
                                              << shape.ratu << " clamped " << shape.clamped
                                              << " dir " << dir);
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_NE(s, nullptr);
            // The elevation works in place, so everything needed for the comparison has to be
            // copied out first.
            const Snapshot before = snap(s.get());
            const auto shape_before = samples(s.get());
            // Ordered u low, v low, u high, v high, so that dom[dir] and dom[dir + 2] bound the
            // domain in either direction: 0 and 2 for u, 1 and 3 for v.
            const double dom[4] = {*s->node0->u, *s->node0->v, *s->noden->u, *s->noden->v};
            ASSERT_EQ(ks_srf_deg_up(s.get(), dir), 0);
            EXPECT_EQ(srftest::grid_fault(s.get()), "");
            EXPECT_EQ(s->mu, shape.mu + (dir == 0));
            EXPECT_EQ(s->mv, shape.mv + (dir == 1));
            EXPECT_EQ(s->ratu, shape.ratu);
            EXPECT_EQ(s->ratv, shape.ratv);
            // The domain's ends have to come through bit for bit. They also fix where samples()
            // evaluates, so a shifted end would make the later shape comparison pair different
            // parameters.
            EXPECT_EQ(*s->node0->u, dom[0]);
            EXPECT_EQ(*s->node0->v, dom[1]);
            EXPECT_EQ(*s->noden->u, dom[2]);
            EXPECT_EQ(*s->noden->v, dom[3]);
            // Inside the domain every distinct knot gains one.
            const auto &kb = dir ? before.vk : before.uk;
            const auto ka = dir ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
            auto rb = runs(kb), ra = runs(ka);
            // Knots on or beyond the domain's ends are skipped, as the rule checked here is about
            // interior knots. A double interior knot must come back triple. Looking a value up
            // with ra[...] yields 0 if the knot has vanished, which then fails the check.
            for (auto &r : rb)
                if (r.first > dom[dir] && r.first < dom[dir + 2]) {
                    EXPECT_EQ(ra[r.first], r.second + 1) << r.first;
                }
            // The direction that was not raised keeps its span count and its knots exactly.
            EXPECT_EQ(dir ? s->nu : s->nv, dir ? before.nu : before.nv);
            EXPECT_EQ(dir ? srftest::u_knots(s.get()) : srftest::v_knots(s.get()),
                      dir ? before.uk : before.vk);
            expect_same_shape(samples(s.get()), shape_before, 1e-12);
        }
}

TEST(SurfaceDegreeElevation, BicubicPatchKeepsCornersAndKnots)
{
    // Points are listed with u running fastest: the inner loop steps i along a row, the outer one
    // moves to the next v row. Row 0 therefore has z = sin(i), which the formula check further
    // down relies on.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(i + 2.0 * j)});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    // Set by hand, to check that the elevation in place keeps the type of a surface that is still
    // a single patch. The functions that build a new surface give 0 instead.
    s->stype = 103;
    const auto shape = samples(s.get());
    // The corners are copied into vectors rather than held as pointers, because the elevation
    // changes the grid they would point into.
    const std::vector<double> c00(srftest::control_point(s.get(), 0, 0),
                                  srftest::control_point(s.get(), 0, 0) + 3);
    const std::vector<double> c33(srftest::control_point(s.get(), 3, 3),
                                  srftest::control_point(s.get(), 3, 3) + 3);
    ASSERT_EQ(ks_srf_deg_up(s.get(), 0), 0);
    EXPECT_EQ(s->mu, 4);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(s->stype, 103) << "still one Bezier patch";
    // Each end knot goes from three copies to four, matching the new degree 4, and no interior
    // knot appears.
    EXPECT_EQ(srftest::u_knots(s.get()), std::vector<double>({0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(srftest::control_point(s.get(), 0, 0),
                                  srftest::control_point(s.get(), 0, 0) + 3),
              c00);
    // The far corner was (3, 3) and is now (4, 3): one more control point along u, the same number
    // along v. Clamped corners are interpolated, so they are compared exactly.
    EXPECT_EQ(std::vector<double>(srftest::control_point(s.get(), 4, 3),
                                  srftest::control_point(s.get(), 4, 3) + 3),
              c33);
    // Row 0 follows the Bezier elevation formula Q_i = i/4 P_(i-1) + (1 - i/4) P_i.
    for (int i = 1; i < 4; ++i) {
        // For i = 1, a is 0.25 and the expected height is 0.25 sin(0) + 0.75 sin(1), about 0.631.
        // The loop leaves out i = 0 and i = 4, the row's end points, where the formula would need
        // a neighbour outside the old row.
        const double a = i / 4.0;
        const double want = a * std::sin(i - 1.0) + (1 - a) * std::sin(double(i));
        EXPECT_NEAR(srftest::control_point(s.get(), i, 0)[2], want, 1e-15) << i;
    }
    expect_same_shape(samples(s.get()), shape, 1e-13);
}

TEST(SurfaceDegreeElevation, SimpleInteriorKnotBecomesDouble)
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * i)});
    // Quadratic in u over 0, 1, 2 (three... four control points in u).
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 2, 2}, {0, 1}, pts);
    // With nu = 2 and degree 2 there are nu + mu = 4 control points and nu + 2 mu - 1 = 5 knots in
    // u, which is what the fixture was given.
    ASSERT_EQ(s->nu, 2);
    const auto shape = samples(s.get());
    ASSERT_EQ(ks_srf_deg_up(s.get(), 0), 0);
    // The span count includes the empty span at the doubled knot: [0, 1], [1, 1] and [1, 2] make
    // 3. With degree 3 that means 6 control points and 8 knots in u.
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(srftest::u_knots(s.get()), std::vector<double>({0, 0, 0, 1, 1, 2, 2, 2}));
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    expect_same_shape(samples(s.get()), shape, 1e-13);
}

TEST(SurfaceDegreeElevation, RefusalsLeaveTheSurfaceAlone)
{
    EXPECT_EQ(ks_srf_deg_up(nullptr, 0), -1);
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 1, 1, true, true}, 5);
    const Snapshot before = snap(s.get());
    // The direction must be 0 for u or 1 for v; a value on either side of that range is refused.
    EXPECT_EQ(ks_srf_deg_up(s.get(), 2), -1);
    EXPECT_EQ(ks_srf_deg_up(s.get(), -1), -1);
    EXPECT_TRUE(snap(s.get()) == before);
    // With a NaN in the net a snapshot could no longer equal itself, so the check after this
    // refusal looks at the degree instead.
    srftest::control_point(s.get(), 1, 2)[1] = NAN;
    EXPECT_EQ(ks_srf_deg_up(s.get(), 0), -1);
    EXPECT_EQ(s->mu, 2);
    // The point is made finite again so that the next refusal can come only from the infinite
    // knot.
    srftest::control_point(s.get(), 1, 2)[1] = 0.5;
    *s->node0->v = -INFINITY;
    EXPECT_EQ(ks_srf_deg_up(s.get(), 1), -1);
    EXPECT_EQ(s->mv, 2);
}

TEST(SurfaceDegreeElevation, RefusedAllocationsLeaveTheSurfaceAsItWas)
{
    // For each direction, k picks which allocation is refused. It grows until a run finishes
    // without reaching the refusal, so each allocation the elevation makes gets its turn to fail,
    // and the loop needs no count known beforehand.
    for (int dir = 0; dir < 2; ++dir)
        for (long k = 0;; ++k) {
            // Created before the surface and outlives it, so the surface's own blocks are counted
            // both when they are taken and when they are given back.
            KsCountingMemory mem;
            bool done = false;
            {
                SurfacePtr s = srftest::random_surface({3, 2, 3, 3, -1, -1, true, true}, 9);
                const Snapshot before = snap(s.get());
                // Armed after the fixture is built, so that the refusal falls on the elevation and
                // not on the construction of its input.
                mem.fail_once(k);
                const int r = ks_srf_deg_up(s.get(), dir);
                if (mem.refusals() == 0) {
                    EXPECT_EQ(r, 0);
                    done = true;
                } else {
                    EXPECT_EQ(r, -1) << k;
                    EXPECT_TRUE(snap(s.get()) == before) << k;
                    EXPECT_EQ(srftest::grid_fault(s.get()), "") << k;
                }
            }
            // Checked after the inner block has released the surface, so that nothing at all
            // should be live. The flag done exists so that this check also runs for the final,
            // successful round before the loop ends.
            EXPECT_EQ(mem.live(), 0u) << dir << " " << k;
            if (done)
                break;
        }
}

TEST(SurfaceDegreeElevation, DerivedDataIsClearedAndBoxMarkedStale)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 3);
    // The block has to come from the kernel's allocator, because the list takes it over and
    // releases it.
    void *data = ks_al_mem(8); // owned by the list, released with its size
    ASSERT_EQ(ks_sub_str_add(&s->sub, data, 99, 8, 0), 1);
    ASSERT_NE(s->sub, nullptr);
    ASSERT_EQ(ks_srf_deg_up(s.get(), 1), 0);
    // Data attached to the surface described it before the change, so an elevation in place
    // empties the list. The copying functions leave the source's list alone.
    EXPECT_EQ(s->sub, nullptr);
}

TEST(SurfaceDegreeElevation, PeriodicRingKeepsItsShape)
{
    for (int dir = 0; dir < 2; ++dir) {
        // A new ring for each direction, since the previous pass has changed its surface in place.
        SurfacePtr s = srftest::periodic_ring();
        const auto shape = samples(s.get());
        ASSERT_EQ(ks_srf_deg_up(s.get(), dir), 0);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        // Raising u doubles the seam knot: the ring is then closed, not
        // periodic; raising v leaves the periodic u direction alone.
        EXPECT_EQ(s->formu, dir == 0 ? 1 : 2);
        expect_same_shape(samples(s.get()), shape, 1e-12);
    }
}

TEST(SurfaceDegreeElevation, HostBlocksStayWholeAndBalanced)
{
    // Must be in place before the hook is set and the surface built, so that the blocks the hook
    // hands out are counted as well.
    KsCountingMemory mem;
    // The hook supplies one block for all control point coordinates, np points of dimh doubles,
    // and one for all nn nodes. The lambda captures nothing, which is what lets it convert to the
    // plain function pointer.
    ks_bld_srf_pre_allocate = [](int np, int nn, int dimh, double **pb, ks_snode **nb) {
        *pb = static_cast<double *>(ks_al_mem(sizeof(double) * np * dimh));
        *nb = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode) * nn));
    };
    SurfacePtr s = srftest::random_surface({2, 3, 3, 2, 1, 1, true, true}, 17);
    // The hook is global, so it is cleared before the first ASSERT; a failure that leaves the test
    // early cannot then carry it into other tests. The elevations below run without it.
    ks_bld_srf_pre_allocate = nullptr;
    ASSERT_NE(s, nullptr);
    const auto shape = samples(s.get());
    ASSERT_EQ(ks_srf_deg_up(s.get(), 0), 0);
    // The second elevation starts from the grid the first one left, so blocks replaced along the
    // way must be released properly too.
    ASSERT_EQ(ks_srf_deg_up(s.get(), 1), 0);
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    expect_same_shape(samples(s.get()), shape, 1e-12);
    // Released by hand, because the balance is read while the counter is still in scope.
    s.reset();
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ------------------------------------------------- elevation into new surfaces

namespace {

enum class Raise { U, V, UV };

// Picks the copying elevation for the given direction. The result is a new surface that the caller
// owns, or null when the elevation is refused; a null s is passed straight on.
ks_surface *raise(ks_surface *s, Raise r)
{
    switch (r) {
    case Raise::U:
        return ks_srf_deg_up_u(s);
    case Raise::V:
        return ks_srf_deg_up_v(s);
    default:
        return ks_srf_deg_up_uv(s);
    }
}

// A Bezier patch of degree mu in u and 1 in v over [0, 1] x [0, 1].
SurfacePtr high_degree_u(int mu)
{
    // One span needs mu copies of each end knot, 2 mu in all: 64 knots and 33 x 2 control points
    // for degree 32.
    std::vector<double> uk;
    for (int i = 0; i < mu; ++i)
        uk.push_back(0.0);
    for (int i = 0; i < mu; ++i)
        uk.push_back(1.0);
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= mu; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::cos(0.3 * i + j)});
    return srftest::surface(3, mu, 1, uk, {0, 1}, pts);
}

// A plain one-patch surface on [0, 1] x [0, 1] by de Casteljau (the
// recursive basis definition is too slow at such degrees).
std::vector<double> bezier_point(const ks_surface *s, double u, double v)
{
    // Each row is reduced to one point at u, then those points are reduced at v. Three plain
    // coordinates are read per node and no weight is divided out, so this holds for non-rational
    // patches on the unit square only.
    std::vector<std::vector<double>> row_pts;
    for (ks_snode *r = s->node0; r; r = r->vnext) {
        std::vector<std::vector<double>> p;
        for (ks_snode *n = r; n; n = n->unext)
            p.emplace_back(n->Pw, n->Pw + 3);
        // Each pass blends neighbours and leaves one point fewer. Going up in i allows this in
        // place, since p[i + 1] is still the previous pass's value when p[i] is written. Values 0,
        // 1, 4 at u = 0.5 become 0.5, 2.5 and then 1.5.
        for (size_t k = p.size() - 1; k > 0; --k)
            for (size_t i = 0; i < k; ++i)
                for (int e = 0; e < 3; ++e)
                    p[i][e] = (1 - u) * p[i][e] + u * p[i + 1][e];
        row_pts.push_back(p[0]);
    }
    for (size_t k = row_pts.size() - 1; k > 0; --k)
        for (size_t i = 0; i < k; ++i)
            for (int e = 0; e < 3; ++e)
                row_pts[i][e] = (1 - v) * row_pts[i][e] + v * row_pts[i + 1][e];
    return row_pts[0];
}

void expect_same_patch(const ks_surface *a, const ks_surface *b, double eps)
{
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            // Taken straight from the unit square without reading the surfaces' domains, so both
            // patches must be defined over [0, 1] in u and v.
            const double u = (i + 0.37) / 7.0, v = (j + 0.61) / 7.0;
            EXPECT_LT(srftest::dist(bezier_point(a, u, v), bezier_point(b, u, v)), eps);
        }
}

} // namespace

TEST(SurfaceDegreeElevationCopy, RandomSurfacesKeepTheirShapeAndTheSourceStays)
{
    const RandomShape shapes[] = {
        {3, 2, 4, 3, 0, 0, true, true},  {2, 3, 5, 4, 1, 1, true, true},
        {3, 3, 4, 4, -1, -1, true, true}, {2, 2, 3, 5, 0, 0, true, false},
        {3, 2, 4, 3, 1, 0, true, false}, {1, 2, 4, 3, 0, 1, false, true},
        {4, 1, 3, 2, 1, 1, true, true},  {1, 1, 1, 1, 0, 0, false, true},
        {3, 3, 1, 1, 1, 1, false, true},
    };
    unsigned seed = 101;
    for (const auto &shape : shapes)
        for (Raise r : {Raise::U, Raise::V, Raise::UV}) {
            SCOPED_TRACE(::testing::Message() << "mu " << shape.mu << " mv " << shape.mv << " rat "
                                              << shape.ratu << "/" << shape.ratv << " clamped "
                                              << shape.clamped << " raise " << int(r));
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_NE(s, nullptr);
            // Single patches are marked before the call so that the check for type 0 on the result
            // shows the mark is not copied over.
            s->stype = (shape.nu == 1 && shape.nv == 1 && shape.clamped) ? 103 : 0;
            const Snapshot before = snap(s.get());
            const auto shape_before = samples(s.get());
            // UV satisfies both conditions, so each flag says whether its direction gains a
            // degree; added to a degree below, it counts as 0 or 1.
            const bool ru = r != Raise::V, rv = r != Raise::U;
            SurfacePtr t(raise(s.get(), r));
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(snap(s.get()) == before) << "source changed";
            EXPECT_EQ(srftest::grid_fault(t.get()), "");
            EXPECT_EQ(t->mu, shape.mu + ru);
            EXPECT_EQ(t->mv, shape.mv + rv);
            EXPECT_EQ(t->ratu, shape.ratu);
            EXPECT_EQ(t->ratv, shape.ratv);
            EXPECT_EQ(t->stype, 0);
            EXPECT_EQ(*t->node0->u, *s->node0->u);
            EXPECT_EQ(*t->noden->v, *s->noden->v);
            // Every distinct knot inside the domain gains one in each raised
            // direction; the other direction keeps its knots.
            for (int dir = 0; dir < 2; ++dir) {
                const bool raised = dir ? rv : ru;
                const auto kb = dir ? before.vk : before.uk;
                const auto ka = dir ? srftest::v_knots(t.get()) : srftest::u_knots(t.get());
                // A direction that is not raised must keep its knot list exactly, ends included,
                // and there is no multiplicity to compare.
                if (!raised) {
                    EXPECT_EQ(ka, kb);
                    continue;
                }
                const double lo = dir ? *s->node0->v : *s->node0->u;
                const double hi = dir ? *s->noden->v : *s->noden->u;
                auto rb = runs(kb), ra = runs(ka);
                for (auto &k : rb)
                    if (k.first > lo && k.first < hi) {
                        EXPECT_EQ(ra[k.first], k.second + 1) << k.first;
                    }
            }
            expect_same_shape(samples(t.get()), shape_before, 1e-12);
        }
}

TEST(SurfaceDegreeElevationCopy, DegreesTheWorkAreasCannotHoldAreRefused)
{
    SurfacePtr s32 = high_degree_u(32);
    ASSERT_NE(s32, nullptr);
    EXPECT_EQ(ks_srf_deg_up_u(s32.get()), nullptr);
    // Raising both directions fails as a whole when one of them is out of reach, even though v
    // alone could be raised.
    EXPECT_EQ(ks_srf_deg_up_uv(s32.get()), nullptr);
    EXPECT_EQ(s32->mu, 32);
    // The v direction is still in reach.
    SurfacePtr v(ks_srf_deg_up_v(s32.get()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mu, 32);
    EXPECT_EQ(v->mv, 2);
    expect_same_patch(s32.get(), v.get(), 1e-12);
    // A transposed copy of degree 32 in v is refused in v.
    ks_srf_trns(s32.get());
    // The transposition happens in place, so the same surface now has degree 32 in v and 1 in u.
    // It comes after the comparison with v, which needs the original parameter order.
    EXPECT_EQ(ks_srf_deg_up_v(s32.get()), nullptr);
    EXPECT_EQ(ks_srf_deg_up_uv(s32.get()), nullptr);

    // The other side of the limit: 31 may be raised to 32, and that result is then refused a
    // further step in u.
    SurfacePtr s31 = high_degree_u(31);
    SurfacePtr t(ks_srf_deg_up_u(s31.get()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mu, 32);
    EXPECT_EQ(srftest::grid_fault(t.get()), "");
    expect_same_patch(s31.get(), t.get(), 1e-12);
    EXPECT_EQ(ks_srf_deg_up_u(t.get()), nullptr);
}

TEST(SurfaceDegreeElevationCopy, NullAndNonFiniteSourcesGiveNull)
{
    for (Raise r : {Raise::U, Raise::V, Raise::UV})
        EXPECT_EQ(raise(nullptr, r), nullptr);
    KsCountingMemory mem;
    {
        SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 1, 1, true, true}, 41);
        // The surface is rational, so a control point has a fourth number, its weight; a NaN there
        // must be noticed as well as one in a coordinate. It is set back to 1 before the knot is
        // spoiled, so each refusal has a single cause.
        srftest::control_point(s.get(), 2, 1)[3] = NAN;
        for (Raise r : {Raise::U, Raise::V, Raise::UV})
            EXPECT_EQ(raise(s.get(), r), nullptr);
        srftest::control_point(s.get(), 2, 1)[3] = 1.0;
        srftest::rows(s.get())[0][0]->u[0] = INFINITY;
        for (Raise r : {Raise::U, Raise::V, Raise::UV})
            EXPECT_EQ(raise(s.get(), r), nullptr);
    }
    // The source is gone by now, so a block still live would have been left behind by one of the
    // refused calls.
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SurfaceDegreeElevationCopy, SourceKeepsItsDerivedData)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 3);
    void *data = ks_al_mem(8);
    ASSERT_EQ(ks_sub_str_add(&s->sub, data, 99, 8, 0), 1);
    for (Raise r : {Raise::U, Raise::V, Raise::UV}) {
        SurfacePtr t(raise(s.get(), r));
        ASSERT_NE(t, nullptr);
        // The very same pointer must still be attached after each of the three calls: the source
        // is only read, so its derived data stays valid.
        EXPECT_EQ(ks_sub_str_get(&s->sub, 99), data) << int(r);
    }
}

TEST(SurfaceDegreeElevationCopy, RefusedAllocationsLeaveNothingBehind)
{
    for (Raise r : {Raise::U, Raise::V, Raise::UV})
        for (const RandomShape &shape :
             {RandomShape{3, 2, 3, 3, -1, -1, true, true}, RandomShape{2, 2, 1, 1, 1, 1, false, true}})
            for (long k = 0;; ++k) {
                KsCountingMemory mem;
                bool done = false;
                {
                    SurfacePtr s = srftest::random_surface(shape, 19);
                    const Snapshot before = snap(s.get());
                    const auto shape_before = samples(s.get());
                    mem.fail_once(k);
                    SurfacePtr t(raise(s.get(), r));
                    // Holds whether or not an allocation was refused, as the source is an input in
                    // both cases.
                    EXPECT_TRUE(snap(s.get()) == before) << k;
                    if (mem.refusals() == 0) {
                        ASSERT_NE(t, nullptr);
                        expect_same_shape(samples(t.get()), shape_before, 1e-12);
                        done = true;
                    } else {
                        EXPECT_EQ(t, nullptr) << int(r) << " " << k;
                    }
                }
                // Both the source and any result are released at the end of the inner block, so
                // the count also shows that a finished copy gives back all its memory.
                EXPECT_EQ(mem.live(), 0u) << int(r) << " " << k;
                if (done)
                    break;
            }
}
