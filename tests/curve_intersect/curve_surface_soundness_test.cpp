// Curve/surface intersection on awkward data: every record must lie on the
// curve and on the surface within the tolerance (checked by independent
// evaluation at the record's parameters), or the call must fail.  Knot
// spans barely longer than the knot tolerance, surfaces stored weighted,
// refused allocations, a far-off control point and boundary curves shorter
// than a millimetre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

std::vector<ks_csxd_eps *> records(const KS_XCS_HEADER *h)
{
    std::vector<ks_csxd_eps *> v;
    ks_csxd_eps *p = h->csxd0;
    if (!p)
        return v;
    do {
        v.push_back(p);
        p = p->next;
    } while (p != h->csxd0 && v.size() < 100000);
    return v;
}

struct Crossings {
    KS_XCS_HEADER *h = nullptr;
    int err = -1;
    Crossings(ks_curve *c, ks_surface *s, double eps) : h(ks_bld_csxh_eps(c, s, eps, nullptr))
    {
        ks_x_crv_srf_eps(h, &err);
    }
    ~Crossings() { ks_db_csxh_eps(&h); }
    std::vector<ks_csxd_eps *> recs() const { return records(h); }
};

double clamp_in(double x, double lo, double hi)
{
    // The independent evaluators take half-open spans: stay just inside.
    const double e = 1e-13 * (hi - lo);
    return std::min(std::max(x, lo + e), hi - e);
}

// The curve point at t from the stored knots and points alone.
std::vector<double> curve_at(const ks_curve *c, double t)
{
    const ks_spline *bs = c->bs0;
    const std::vector<double> k = spline_knots(bs);
    const CoxDeBoor b(k, bs->m);
    std::vector<double> pts;
    for (auto &p : control_points(bs))
        pts.insert(pts.end(), p.begin(), p.end());
    const double lo = k[static_cast<size_t>(bs->m) - 1], hi = k[k.size() - static_cast<size_t>(bs->m)];
    return b.point(pts, bs->dim, bs->rat, clamp_in(t, lo, hi));
}

double gap(const double *a, const std::vector<double> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Every record: C is the curve point at t, S the surface point at uv, and
// the two lie within eps (the tolerance the call raised by KS_tol_dist).
void expect_on_both(const Crossings &R, double u0, double u1, double v0, double v1, const char *what)
{
    const double eps = R.h->eps + KS_tol_dist;
    for (ks_csxd_eps *r : R.recs()) {
        const std::vector<double> C = curve_at(R.h->crv, r->t);
        const std::vector<double> S =
            srftest::eval(R.h->srf, clamp_in(r->uv[0], u0, u1), clamp_in(r->uv[1], v0, v1));
        EXPECT_LT(gap(r->C, C), 1e-9) << what << " t " << r->t;
        EXPECT_LT(gap(r->S, S), 1e-9) << what << " uv " << r->uv[0] << " " << r->uv[1];
        EXPECT_LE(gap(r->C, S), eps) << what << " t " << r->t;
        EXPECT_LE(r->dist, eps) << what;
    }
}

std::vector<double> clamped_knots(int deg, const std::vector<double> &inner)
{
    std::vector<double> k(static_cast<size_t>(deg), 0.0);
    k.insert(k.end(), inner.begin(), inner.end());
    k.insert(k.end(), static_cast<size_t>(deg), 1.0);
    return k;
}

// A graph surface over [0, 1]^2: x and y of the control points rise evenly
// with their index, so the surface is (x(u), y(v), z) with x and y rising.
ks_surface *graph(int deg, const std::vector<double> &uk, const std::vector<double> &vk,
                  std::mt19937 &rng)
{
    std::uniform_real_distribution<double> z(-0.2, 0.2);
    const int cu = static_cast<int>(uk.size()) - deg + 1, cv = static_cast<int>(vk.size()) - deg + 1;
    std::vector<double> pts;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            pts.insert(pts.end(), {double(i) / (cu - 1), double(j) / (cv - 1),
                                   0.2 * std::sin(3.0 * i / (cu - 1)) + z(rng)});
    return srftest::make_surface(3, deg, deg, uk, vk, pts);
}

} // namespace

// A knot span 1e-9 long (ten times KS_tol_knot): a record's parameters may
// not be snapped to its ends when that moves the point far off the curve.
TEST(CurveSurfaceSoundness, ShortKnotSpanRecordsLieOnBoth)
{
    const double h = 1e-9;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(0.05, 0.95), tilt(-0.1, 0.1);
    for (int deg = 1; deg <= 3; ++deg) {
        const std::vector<double> uk = clamped_knots(deg, {0.5, 0.5 + h});
        const std::vector<double> plain = clamped_knots(deg, {});
        const std::vector<double> vks[2] = {plain, clamped_knots(deg, {0.3, 0.5, 0.5 + h, 0.7})};
        for (const auto &vk : vks) {
            SurfacePtr s(graph(deg, uk, vk, rng));
            for (int k = 0; k < 40; ++k) {
                const double x = at(rng), y = at(rng);
                // A vertical line meets a graph surface once; a bent curve
                // through the same place may meet it more often.
                CurvePtr up(topotest::line({x, y, -1}, {x, y, 1}));
                CurvePtr bent(topotest::curve(
                    2, 0, 1, {{x - 0.1, y, -1}, {x + 0.1 + tilt(rng), y + 0.05, 0.5}, {x, y - 0.1, 1}}));
                for (double eps : {1e-3, 1e-6}) {
                    Crossings a(up.get(), s.get(), eps);
                    EXPECT_EQ(a.err, 0);
                    // Where the surface is nearly vertical (the short span
                    // of the bilinear graph) the line may stay within the
                    // wide tolerance for a stretch: its two ends.
                    if (eps < 1e-5)
                        EXPECT_EQ(a.recs().size(), 1u) << deg << " x " << x << " y " << y;
                    else
                        EXPECT_GE(a.recs().size(), 1u) << deg << " x " << x << " y " << y;
                    expect_on_both(a, 0, 1, 0, 1, "vertical");
                    Crossings b(bent.get(), s.get(), eps);
                    EXPECT_EQ(b.err, 0);
                    expect_on_both(b, 0, 1, 0, 1, "bent");
                }
            }
        }
    }
}

// The same for a curve with a knot span 1e-9 long crossing a plane, on the
// closed-form route (plane type) and the general one (free-form): the
// crossings found inside the short span are not snapped off the plane.
TEST(CurveSurfaceSoundness, ShortCurveSpanRecordsLieOnBoth)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> z(-0.5, 0.5), xy(0.1, 0.9);
    for (int type : {0, int(KS_PLANE)}) {
        SurfacePtr s(topotest::plane());
        s->stype = type;
        for (int deg = 1; deg <= 3; ++deg)
            for (int k = 0; k < 30; ++k) {
                std::vector<std::vector<double>> P;
                for (int i = 0; i < 3 + deg; ++i)
                    P.push_back({xy(rng), xy(rng), z(rng)});
                CurvePtr c(topotest::spline_curve(deg, {0, 0.5, 0.5 + 1e-9, 1}, P));
                for (double eps : {1e-3, 1e-6}) {
                    Crossings r(c.get(), s.get(), eps);
                    EXPECT_EQ(r.err, 0);
                    expect_on_both(r, 0, 1, 0, 1, type ? "plane" : "free-form");
                }
            }
    }
}

// A surface stored weighted (rat -1): its control points' stored values are
// weight times point and none of them is a point of the surface.  Curves
// starting there find only true crossings, the same ones as on the same
// surface stored as points and weights.
TEST(CurveSurfaceSoundness, WeightedStorageGivesNoPointsAtWeightedCorners)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> W(0.5, 4.0), Z(-0.3, 0.3);
    for (int run = 0; run < 12; ++run) {
        const int mu = 1 + run % 3, mv = 1 + (run / 3) % 3, nu = 1 + run % 2, nv = 1 + (run / 2) % 2;
        const int cu = nu + mu, cv = nv + mv;
        std::vector<double> hom, real;
        for (int j = 0; j < cv; ++j)
            for (int i = 0; i < cu; ++i) {
                const double w = W(rng);
                const double P[3] = {double(i) / (cu - 1), double(j) / (cv - 1), Z(rng)};
                hom.insert(hom.end(), {P[0] * w, P[1] * w, P[2] * w, w});
                real.insert(real.end(), {P[0], P[1], P[2], w});
            }
        std::vector<double> uk = clamped_knots(mu, {}), vk = clamped_knots(mv, {});
        if (nu == 2)
            uk = clamped_knots(mu, {0.5});
        if (nv == 2)
            vk = clamped_knots(mv, {0.5});
        SurfacePtr sw(srftest::make_surface(3, mu, mv, uk, vk, hom, -1, -1));
        SurfacePtr sr(srftest::make_surface(3, mu, mv, uk, vk, real, 1, 1));
        ASSERT_TRUE(sw && sr);
        for (int j = 0; j < cv; ++j)
            for (int i = 0; i < cu; ++i) {
                const double *Pw = srftest::control_point(sw.get(), i, j);
                for (const std::vector<double> &E : {std::vector<double>{0.5, 0.5, -1},
                                                     std::vector<double>{0.3, 0.6, 1}}) {
                    CurvePtr c(topotest::line({Pw[0], Pw[1], Pw[2]}, E));
                    Crossings a(c.get(), sw.get(), 1e-3), b(c.get(), sr.get(), 1e-3);
                    EXPECT_EQ(a.err, 0);
                    EXPECT_EQ(b.err, 0);
                    expect_on_both(a, 0, 1, 0, 1, "weighted");
                    const auto ra = a.recs(), rb = b.recs();
                    ASSERT_EQ(ra.size(), rb.size()) << "run " << run << " i " << i << " j " << j;
                    for (size_t k = 0; k < ra.size(); ++k)
                        EXPECT_NEAR(ra[k]->t, rb[k]->t, 1e-9);
                }
            }
    }
}

// Each allocation of a curve/surface call refused in turn: the call fails
// with the general stage's code, or gives exactly the records of the call
// that was refused nothing.  Weighted and rational patches take the cake's
// coordinate copy.
TEST(CurveSurfaceSoundness, RefusedAllocationsFailOrGiveTheWholeResult)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> W(0.6, 2.5), Z(-0.2, 0.2);
    std::vector<SurfacePtr> surfaces;
    for (int rat : {-1, 1}) {
        std::vector<double> pts;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const double w = W(rng);
                const double m = rat < 0 ? w : 1.0;
                pts.insert(pts.end(), {0.5 * i * m, 0.5 * j * m, Z(rng) * m, w});
            }
        surfaces.emplace_back(srftest::make_surface(3, 2, 2, clamped_knots(2, {}),
                                                    clamped_knots(2, {}), pts, rat, rat));
    }
    // Down through the patch, back up through it.
    CurvePtr c(topotest::curve(2, 0, 1, {{0.2, 0.3, 1.0}, {0.5, 0.5, -2.0}, {0.8, 0.6, 1.0}}));
    for (auto &s : surfaces) {
        // The reference run also fills the objects' cached boxes.
        Crossings ref(c.get(), s.get(), 1e-6);
        ASSERT_EQ(ref.err, 0);
        const auto want = ref.recs();
        ASSERT_GE(want.size(), 2u);
        expect_on_both(ref, 0, 1, 0, 1, "reference");
        long failed = 0;
        for (long k = 0;; ++k) {
            KS_XCS_HEADER *h = ks_bld_csxh_eps(c.get(), s.get(), 1e-6, nullptr);
            ASSERT_NE(h, nullptr);
            long refused = 0;
            int err = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                ks_x_crv_srf_eps(h, &err);
                refused = mem.refusals();
                const auto got = records(h);
                if (err == 0) {
                    ASSERT_EQ(got.size(), want.size()) << "allocation " << k << " refused";
                    for (size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i]->t, want[i]->t) << k;
                        EXPECT_EQ(got[i]->uv[0], want[i]->uv[0]) << k;
                        EXPECT_EQ(got[i]->uv[1], want[i]->uv[1]) << k;
                    }
                } else {
                    EXPECT_EQ(err, 2) << k;
                    ++failed;
                }
                ks_db_csxdl_eps(&h->csxd0);
                EXPECT_EQ(mem.live(), 0u) << k;
            }
            ks_db_csxh_eps(&h);
            if (refused == 0) {
                EXPECT_EQ(err, 0);
                break;
            }
            ASSERT_LT(k, 200000);
        }
        EXPECT_GT(failed, 0);
    }
}

// One control point 1e10 away makes every slab of the patch thick, so the
// span/patch subdivision cannot discard anything: it stops at its bound on
// examined pairs and the call fails instead of searching for hours.
TEST(CurveSurfaceSoundness, FarControlPointEndsWithRecordsOrFailure)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i / 3.0, j / 3.0, (i == 1 && j == 2) ? -1e10 : 0.1 * i});
    SurfacePtr s(srftest::make_surface(3, 3, 3, clamped_knots(3, {}), clamped_knots(3, {}), pts));
    CurvePtr c(topotest::curve(3, 0, 1, {{0.1, 0.2, -0.5}, {0.4, 0.9, 0.9}, {0.6, 0.1, -0.9},
                                         {0.9, 0.8, 0.5}}));
    Crossings r(c.get(), s.get(), 1e-3);
    EXPECT_TRUE(r.err == 0 || r.err == 2) << r.err;
    if (r.err == 0)
        expect_on_both(r, 0, 1, 0, 1, "far control point");
}

// Patches and boundary curves 1e-4 long: still crossed, and the crossing
// of a boundary is found on it.
TEST(CurveSurfaceSoundness, TinyPatchesAndBoundariesAreCrossed)
{
    const double w = 1e-4;
    struct Case {
        double u1, v1;              // the plane patch [0, u1] x [0, v1], point (u, v, 0)
        std::vector<double> A, B;   // the segment
        int count;                  // crossings
        double edge_v;              // v of the boundary record, or -1
    };
    const Case cases[] = {
        {w, w, {0.3 * w, 0.6 * w, -w}, {0.5 * w, 0.5 * w, w}, 1, -1},        // through it
        {w, w, {0.5 * w, 0.0, -1}, {0.5 * w, 0.0, 1}, 1, 0.0},               // through an edge
        {w, 1, {0.5 * w, -0.5, 0}, {0.5 * w, 0.5, 0}, 2, 0.0},               // into it across an edge
        {w, w, {0.5 * w, -0.5 * w, 0}, {0.5 * w, 0.5 * w, 0}, 2, 0.0},       // the same, tiny patch
    };
    for (const Case &k : cases) {
        SurfacePtr s(topotest::plane(0, k.u1, 0, k.v1));
        CurvePtr c(topotest::line(k.A, k.B));
        Crossings r(c.get(), s.get(), 1e-7);
        EXPECT_EQ(r.err, 0);
        const auto R = r.recs();
        ASSERT_EQ(static_cast<int>(R.size()), k.count) << k.A[1];
        expect_on_both(r, 0, k.u1, 0, k.v1, "tiny");
        if (k.edge_v >= 0.0) {
            EXPECT_EQ(R[0]->uv[1], k.edge_v);
            EXPECT_NEAR(R[0]->uv[0], 0.5 * w, 1e-12);
        }
    }
}

// A curved strip 1e-4 wide (linear in u, a parabola in v, so no closed form
// takes it) and a curve lying on it along v that runs off it across a short
// side: the overlap starts on that side, which only the short boundary
// curve can tell.
TEST(CurveSurfaceSoundness, OverlapEntersAcrossAShortSide)
{
    const double w = 1e-4;
    // (u, v, 0.2 v^2) over [0, w] x [0, 1]: Bezier ordinates 0, 0, 0.2 in v.
    SurfacePtr s(srftest::make_surface(3, 1, 2, {0, w}, {0, 0, 1, 1},
                                       {0, 0, 0, w, 0, 0, 0, 0.5, 0, w, 0.5, 0, 0, 1, 0.2, w, 1, 0.2}));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(s.get())), 0);
    // The same parabola (0.5 w, v, 0.2 v^2) for v in [-0.5, 0.5]: on the
    // strip for v >= 0, below its extension's reach before.
    CurvePtr c(curve_of_spline(clamped_spline(2, {0, 1}, {{0.5 * w, -0.5, 0.05}, {0.5 * w, 0, -0.05}, {0.5 * w, 0.5, 0.05}})));
    ASSERT_NE(c, nullptr);
    Crossings r(c.get(), s.get(), 1e-7);
    ASSERT_EQ(r.err, 0);
    const auto R = r.recs();
    expect_on_both(r, 0, w, 0, 1, "strip");
    // The overlap runs from the short side v = 0 (t = 0.5) to the curve's end.
    ASSERT_EQ(R.size(), 2u);
    EXPECT_NEAR(R[0]->t, 0.5, 1e-9);
    EXPECT_NEAR(R[0]->uv[1], 0.0, 1e-9);
    EXPECT_NEAR(R[1]->t, 1.0, 1e-12);
    EXPECT_NEAR(R[1]->uv[1], 0.5, 1e-9);
}
