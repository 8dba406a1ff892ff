// Knots and joints added to pcurves where they cross the surface's knot
// lines: which crossings count, what each mode adds, and that the pcurve's
// shape and domain stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/crossings/pcurve_knot_lines.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// The bilinear grid over [0, 3] x [0, 2]: inner knot lines u = 1, u = 2 and
// v = 1.
SurfacePtr grid() { return srftest::unit_grid(3, 2); }

std::vector<double> point_of(ks_curve *c, double t)
{
    std::vector<double> P(2, NAN);
    EXPECT_GE(ks_eval1_0(t, c, P.data()), 0);
    return P;
}

std::vector<double> domain(ks_curve *c)
{
    double d[2] = {NAN, NAN};
    EXPECT_EQ(ks_dom_def_crv(c, d), 0);
    return {d[0], d[1]};
}

// The curve's points at n + 1 even steps over its domain.
std::vector<std::vector<double>> samples(ks_curve *c, int n = 40)
{
    const std::vector<double> d = domain(c);
    std::vector<std::vector<double>> out;
    for (int i = 0; i <= n; ++i)
        out.push_back(point_of(c, d[0] + (d[1] - d[0]) * i / n));
    return out;
}

void expect_same_shape(ks_curve *c, const std::vector<std::vector<double>> &before)
{
    const std::vector<std::vector<double>> now = samples(c, static_cast<int>(before.size()) - 1);
    for (size_t i = 0; i < now.size(); ++i)
        expect_near_all(now[i], before[i], 1e-12);
}

std::vector<ks_spline *> splines_of(ks_curve *c)
{
    std::vector<ks_spline *> out;
    ks_spline *bs = c->bs0;
    do {
        out.push_back(bs);
        bs = bs->next;
    } while (bs != c->bs0);
    return out;
}

// How many times the value x (within 1e-12) stands in the spline's knots.
int multiplicity(ks_spline *bs, double x)
{
    const std::vector<double> k = spline_knots(bs);
    return static_cast<int>(std::count_if(k.begin(), k.end(), [&](double v) { return std::fabs(v - x) < 1e-12; }));
}

// The cubic Bezier pcurve over [0, 1] with u linear from 0.5 to 2.5 (it
// crosses u = 1 at t = 0.25 and u = 2 at t = 0.75) and v rising unevenly
// from 0.3 to 1.7 (it crosses v = 1 once, at tv()).
const Pts cubic_pts = {{0.5, 0.3}, {0.5 + 2.0 / 3.0, 0.35}, {0.5 + 4.0 / 3.0, 1.6}, {2.5, 1.7}};

double bernstein_v(double t)
{
    const double s = 1.0 - t;
    return s * s * s * cubic_pts[0][1] + 3 * s * s * t * cubic_pts[1][1] + 3 * s * t * t * cubic_pts[2][1] +
           t * t * t * cubic_pts[3][1];
}

double tv()
{
    double a = 0.0, b = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        (bernstein_v(m) < 1.0 ? a : b) = m;
    }
    return 0.5 * (a + b);
}

} // namespace

TEST(PcurveKnotLines, ModeZeroAddsOneSplinePerCrossing)
{
    KsCountingMemory mem;
    {
        SurfacePtr s = grid();
        // A line crossing u = 1 at 0.25, v = 1 at 0.5, u = 2 at 0.75.
        ks_curve *c = topotest::line({0.5, 0.3}, {2.5, 1.7});
        const auto before = samples(c);
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, 0), 3);
        EXPECT_EQ(c->nbs, 4);
        EXPECT_EQ(domain(c), (std::vector<double>{0.0, 1.0}));
        const std::vector<ks_spline *> bs = splines_of(c);
        ASSERT_EQ(bs.size(), 4u);
        const double joints[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(*bs[i]->node0->t, joints[i], 1e-12) << i;
            EXPECT_NEAR(*bs[i]->noden->t, joints[i + 1], 1e-12) << i;
        }
        expect_same_shape(c, before);
        // Again: every crossing is a joint now.
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, 0), 0);
        EXPECT_EQ(c->nbs, 4);
        ks_db_crv(&c);

        ks_curve *cub = topotest::curve(3, 0.0, 1.0, cubic_pts);
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), cub, 0), 3);
        EXPECT_EQ(cub->nbs, 4);
        EXPECT_EQ(domain(cub), (std::vector<double>{0.0, 1.0}));
        std::vector<double> starts;
        for (ks_spline *b : splines_of(cub))
            starts.push_back(*b->node0->t);
        ASSERT_EQ(starts.size(), 4u);
        EXPECT_NEAR(starts[1], 0.25, 1e-9);
        EXPECT_NEAR(starts[2], tv(), 1e-9);
        EXPECT_NEAR(starts[3], 0.75, 1e-9);
        ks_db_crv(&cub);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PcurveKnotLines, OtherModesInsertKnots)
{
    SurfacePtr s = grid();
    // mode 1: simple knots; any other mode: knots of the degree.
    for (int mode : {1, 2, -4}) {
        ks_curve *c = topotest::curve(3, 0.0, 1.0, cubic_pts);
        const auto before = samples(c);
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, mode), 3) << mode;
        ASSERT_EQ(c->nbs, 1);
        const int want = mode == 1 ? 1 : 3;
        EXPECT_EQ(multiplicity(c->bs0, 0.25), want) << mode;
        EXPECT_EQ(multiplicity(c->bs0, 0.75), want) << mode;
        const std::vector<double> k = spline_knots(c->bs0);
        const double t = tv();
        const int at_tv =
            static_cast<int>(std::count_if(k.begin(), k.end(), [&](double v) { return std::fabs(v - t) < 1e-9; }));
        EXPECT_EQ(at_tv, want) << mode;
        EXPECT_EQ(domain(c), (std::vector<double>{0.0, 1.0}));
        expect_same_shape(c, before);
        // Nothing more to add.
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, mode), 0) << mode;
        ks_db_crv(&c);
    }
}

TEST(PcurveKnotLines, CurvesAlongOrTouchingALineGainNothingThere)
{
    SurfacePtr s = grid();
    struct Case {
        const char *what;
        int m;
        Pts pts;
        int want;
    };
    const std::vector<Case> cases = {
        // On u = 1 from v = 0.2 to 1.8: only the crossing of v = 1 counts.
        {"along u = 1", 1, {{1, 0.2}, {1, 1.8}}, 1},
        // On v = 1 inside one u span.
        {"along v = 1", 1, {{0.2, 1}, {0.8, 1}}, 0},
        // A parabola whose u reaches 1 at its apex only.
        {"touching u = 1", 2, {{0.5, 0.2}, {1.5, 0.5}, {0.5, 0.8}}, 0},
        // A parabola touching v = 1 from below.
        {"touching v = 1", 2, {{0.2, 0.5}, {0.5, 1.5}, {0.8, 0.5}}, 0},
    };
    for (const Case &k : cases)
        for (int mode : {0, 1, 2}) {
            ks_curve *c = topotest::curve(k.m, 0.0, 1.0, k.pts);
            EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, mode), k.want) << k.what << " " << mode;
            ks_db_crv(&c);
        }

    // A corner on u = 1 where the pcurve turns back: the tangent across the
    // line changes sign there.
    ks_curve *v = topotest::curve(1, 0.0, 1.0, {{0.5, 0.2}, {1.0, 0.5}});
    ks_curve *back = topotest::curve(1, 1.0, 2.0, {{1.0, 0.5}, {0.5, 0.8}});
    ks_bs_app_bsl(v->bs0, back->bs0);
    ++v->nbs;
    back->bs0 = back->bs = nullptr;
    back->nbs = 0;
    ks_db_crv(&back);
    for (int mode : {0, 1, 2})
        EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), v, mode), 0) << mode;
    EXPECT_EQ(v->nbs, 2);
    ks_db_crv(&v);
}

TEST(PcurveKnotLines, CrossingsAtThePcurveEndsAreIgnored)
{
    SurfacePtr s = grid();
    const double tk = KS_tol_knot;
    // From just before u = 1 to u = 1.5 over [0, 1]: the crossing lies at
    // about 2a; within the knot tolerance of the start it does not count.
    for (double a : {0.2 * tk, 1e-3}) {
        for (int mode : {0, 1}) {
            ks_curve *c = topotest::line({1.0 - a, 0.5}, {1.5, 0.5});
            EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, mode), a < tk ? 0 : 1) << a << " " << mode;
            ks_db_crv(&c);
            // The same at the end.
            c = topotest::line({1.5, 0.5}, {1.0 - a, 0.5});
            EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c, mode), a < tk ? 0 : 1) << a << " " << mode;
            ks_db_crv(&c);
        }
    }
}

namespace {

// The face on the grid bounded by the square (0.5, 0.5) .. (2.5, 1.5): its
// bottom and top sides cross u = 1 and u = 2, its right and left sides
// v = 1.
ks_face *square_on_grid()
{
    ks_boundary *b = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                topotest::polygon_ring({{0.5, 0.5}, {2.5, 0.5}, {2.5, 1.5}, {0.5, 1.5}}));
    return ks_bld_face(nullptr, nullptr, nullptr, grid().release(), 0, 0, b);
}

} // namespace

TEST(PcurveKnotLines, FaceGetsKnotsOnEveryPedge)
{
    KsCountingMemory mem;
    {
        ks_face *f = square_on_grid();
        const std::vector<ks_tedge *> te = topotest::edges_of(f);
        const std::vector<ks_curve *> pedges = {te[0]->pedge, te[1]->pedge, te[2]->pedge, te[3]->pedge};
        EXPECT_EQ(ks_face_pedges_add_iso_kn(f, 0), 6);
        const int want[4] = {3, 2, 3, 2};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(te[i]->pedge, pedges[i]) << "the pcurve record stays";
            EXPECT_EQ(te[i]->pedge->nbs, want[i]) << i;
            EXPECT_EQ(domain(te[i]->pedge), (std::vector<double>{0.0, 1.0}));
        }
        EXPECT_EQ(ks_face_pedges_add_iso_kn(f, 0), 0);
        EXPECT_EQ(ks_face_pedges_add_iso_kn(f, 1), 0) << "joints need no knot";
        topotest::free_hand_face(f);

        f = square_on_grid();
        EXPECT_EQ(ks_face_pedges_add_iso_kn(f, 1), 6);
        for (ks_tedge *e : topotest::edges_of(f))
            EXPECT_EQ(e->pedge->nbs, 1);
        // Degree 1: mode 2 asks for the multiplicity already there.
        EXPECT_EQ(ks_face_pedges_add_iso_kn(f, 2), 0);
        topotest::free_hand_face(f);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PcurveKnotLines, RefusedArgumentsAnswerMinusOne)
{
    SurfacePtr s = grid();
    ks_curve *c = topotest::line({0.5, 0.3}, {2.5, 1.7});
    ks_curve *c3 = topotest::line({0.5, 0.3, 0}, {2.5, 1.7, 0});
    EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(nullptr, c, 0), -1);
    EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), nullptr, 0), -1);
    EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(s.get(), c3, 0), -1);
    EXPECT_EQ(ks_crv_uv_knots_at_srf_knots(reinterpret_cast<ks_surface *>(c), c, 0), -1);
    EXPECT_EQ(c->nbs, 1);
    EXPECT_EQ(ks_face_pedges_add_iso_kn(nullptr, 0), -1);
    ks_db_crv(&c);
    ks_db_crv(&c3);
}

namespace {

struct CurveSnapshot {
    std::vector<ks_spline *> splines;
    std::vector<std::vector<double>> knots;
    std::vector<std::vector<std::vector<double>>> points;
    explicit CurveSnapshot(ks_curve *c)
    {
        for (ks_spline *bs : splines_of(c)) {
            splines.push_back(bs);
            knots.push_back(spline_knots(bs));
            points.push_back(control_points(bs));
        }
    }
    void expect_same(ks_curve *c, long k) const
    {
        const std::vector<ks_spline *> now = splines_of(c);
        ASSERT_EQ(now, splines) << k;
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(spline_knots(now[i]), knots[i]) << k;
            EXPECT_EQ(control_points(now[i]), points[i]) << k;
        }
    }
};

// Refuses each allocation of run in turn on fresh pcurves: a refused run
// answers -1 and leaves every pcurve as it was, or gives the full answer.
void expect_refusals_all_or_nothing(const std::function<std::vector<ks_curve *>()> &make,
                                    const std::function<int()> &run, const std::function<void()> &free_all,
                                    int want, const char *what)
{
    KsCountingMemory mem;
    for (long k = 0;; ++k) {
        const std::vector<ks_curve *> curves = make();
        std::vector<CurveSnapshot> before;
        for (ks_curve *c : curves)
            before.emplace_back(c);
        mem.fail_once(k);
        const int r = run();
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(r, want) << what;
            free_all();
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        if (r != want) {
            EXPECT_EQ(r, -1) << what << " " << k;
            for (size_t i = 0; i < curves.size(); ++i)
                before[i].expect_same(curves[i], k);
        }
        free_all();
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

} // namespace

TEST(PcurveKnotLines, RefusedAllocationsLeaveThePcurvesAlone)
{
    ks_surface *srf = nullptr;
    ks_curve *c = nullptr;
    for (int mode : {0, 1, 2}) {
        expect_refusals_all_or_nothing(
            [&] {
                srf = grid().release();
                c = topotest::curve(3, 0.0, 1.0, cubic_pts);
                return std::vector<ks_curve *>{c};
            },
            [&] { return ks_crv_uv_knots_at_srf_knots(srf, c, mode); },
            [&] {
                ks_db_crv(&c);
                ks_db_srf(&srf);
            },
            3, "pcurve");
    }
    ks_face *f = nullptr;
    for (int mode : {0, 2}) {
        expect_refusals_all_or_nothing(
            [&] {
                f = square_on_grid();
                std::vector<ks_curve *> out;
                for (ks_tedge *e : topotest::edges_of(f))
                    out.push_back(e->pedge);
                return out;
            },
            [&] { return ks_face_pedges_add_iso_kn(f, mode); }, [&] { topotest::free_hand_face(f); },
            6, "face");
    }
}
