// Closest points on surfaces with seam, domain-edge and pole handling,
// checked against analytic distances and an independent evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "abort_hook.h"
#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

double dist_at(const ks_surface *s, const double *P, double u, double v)
{
    const std::vector<double> S = srftest::eval(s, u, v);
    return srftest::dist(S, std::vector<double>(P, P + 3));
}

// A record of the caller's own: fixed or forwarding searches that count
// their calls and note the forms the surface had while they ran.
struct Probe {
    rma_clspt_srf_rec rec; // first, so the callbacks reach the rest
    int local_calls = 0, global_calls = 0;
    int local_answer = 1, global_answer = 1;
    double local_uv[2] = {0, 0}, global_uv[2] = {0, 0};
    int forms_in_local[2] = {-9, -9}, forms_in_global[2] = {-9, -9};
    bool poll_abort = false; // give up when the host's abort check says so

    static int local(rma_clspt_srf_rec *r, const double *, double uv[2])
    {
        Probe *p = reinterpret_cast<Probe *>(r);
        ++p->local_calls;
        p->forms_in_local[0] = r->srf->formu;
        p->forms_in_local[1] = r->srf->formv;
        if (p->poll_abort && ks_check_abort())
            return 0;
        uv[0] = p->local_uv[0];
        uv[1] = p->local_uv[1];
        return p->local_answer;
    }
    static int global(rma_clspt_srf_rec *r, const double *, double uv[2])
    {
        Probe *p = reinterpret_cast<Probe *>(r);
        ++p->global_calls;
        p->forms_in_global[0] = r->srf->formu;
        p->forms_in_global[1] = r->srf->formv;
        if (p->global_answer == 0)
            return 0;
        uv[0] = p->global_uv[0];
        uv[1] = p->global_uv[1];
        return p->global_answer;
    }
    explicit Probe(ks_surface *s)
    {
        rec.uv_clspt = local;
        rec.xyz_clspt = global;
        rec.srf = s;
    }
};

// A bilinear patch over [2, 6] x [-1, 1]: its domain is all the record's
// handling reads, the fixed searches supply the answers.
SurfacePtr patch(int formu, int formv, int poleu = 0, int polev = 0)
{
    SurfacePtr s = srftest::surface(3, 1, 1, {2, 6}, {-1, 1},
                                    {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    s->formu = formu;
    s->formv = formv;
    s->poleu = poleu;
    s->polev = polev;
    return s;
}

const double kP[3] = {0.3, 0.4, 0.5};

} // namespace

// Without a start value (0 or negative) the local search is never asked.
TEST(SurfaceClosestPointMap, NoStartValueSkipsTheLocalSearch)
{
    SurfacePtr s = patch(1, 1);
    for (int use_start : {0, -1, -40}) {
        Probe p(s.get());
        p.global_uv[0] = 3.0;
        p.global_uv[1] = 0.25;
        double uv[2] = {5.9, 0.9};
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, use_start, uv), 0);
        EXPECT_EQ(p.local_calls, 0) << use_start;
        EXPECT_EQ(p.global_calls, 1);
        EXPECT_EQ(uv[0], 3.0);
        EXPECT_EQ(uv[1], 0.25);
    }
    // A start value and a local answer: the global search is not asked.
    Probe p(s.get());
    p.local_uv[0] = 4.0;
    p.local_uv[1] = -0.5;
    double uv[2] = {4.1, -0.4};
    EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 3, uv), 0);
    EXPECT_EQ(p.local_calls, 1);
    EXPECT_EQ(p.global_calls, 0);
    EXPECT_EQ(uv[0], 4.0);
    EXPECT_EQ(uv[1], -0.5);
}

// The forms read open while the local search runs and as stored while the
// global one runs; afterwards they are as before on every path: success,
// a failed local search, both failed, and a local search that gives up when
// the host asks to abort.
TEST(SurfaceClosestPointMap, FormsAreRestoredOnEveryPath)
{
    struct Case {
        const char *name;
        int local_answer, global_answer;
        bool abort;
        int want;
    };
    const Case cases[] = {
        {"local found", 1, 1, false, 0},
        {"local failed, global found", 0, 1, false, 0},
        {"both failed", 0, 0, false, -1},
        {"abort answered in the local search", 1, 1, true, 0},
        {"abort answered, global failed", 1, 0, true, -1},
    };
    for (const int form : {1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(form));
            SurfacePtr s = patch(form, form);
            Probe p(s.get());
            p.local_answer = c.local_answer;
            p.global_answer = c.global_answer;
            p.poll_abort = c.abort;
            p.local_uv[0] = 3.0;
            p.global_uv[0] = 5.0;
            AbortHook hook(c.abort ? 1 : 0);
            double uv[2] = {3.5, 0.0};
            EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), c.want);
            EXPECT_EQ(s->formu, form);
            EXPECT_EQ(s->formv, form);
            EXPECT_EQ(p.forms_in_local[0], 0);
            EXPECT_EQ(p.forms_in_local[1], 0);
            if (p.global_calls) {
                EXPECT_EQ(p.forms_in_global[0], form);
                EXPECT_EQ(p.forms_in_global[1], form);
            }
            EXPECT_EQ(p.global_calls, c.local_answer == 0 || c.abort ? 1 : 0);
        }
    }
    // The default searches on the closed cylinder, from a start value and
    // without: the forms come back too.
    SurfacePtr cyl = srftest::cylinder();
    cyl->formu = 1;
    const double P[3] = {0.0, 2.0, 0.5};
    for (int use_start : {0, 5}) {
        double uv[2] = {0.2, 0.5};
        EXPECT_EQ(rma_clspt_srf(cyl.get(), P, use_start, uv), 0);
        EXPECT_EQ(cyl->formu, 1);
        EXPECT_EQ(cyl->formv, 0);
        EXPECT_NEAR(dist_at(cyl.get(), P, uv[0], uv[1]), 1.0, 1e-9);
    }
}

// In a closed direction an answer near one end, far from the start value,
// moves to the other end; not near enough the end, not far enough from the
// start, in an open direction, or without a start value, it stays.
TEST(SurfaceClosestPointMap, SeamFollowsTheStartValue)
{
    struct Case {
        int formu, formv, use_start;
        double start[2], found[2], want[2];
    };
    // Domain [2, 6] x [-1, 1]: 0.01 of it is 0.04 in u and 0.02 in v.
    const Case cases[] = {
        {1, 0, 1, {5.9, 0.0}, {2.03, 0.0}, {6.0, 0.0}},
        {1, 0, 1, {2.1, 0.0}, {5.97, 0.0}, {2.0, 0.0}},
        {2, 0, 1, {5.9, 0.0}, {2.03, 0.0}, {6.0, 0.0}},
        {1, 0, 1, {5.9, 0.0}, {2.05, 0.0}, {2.05, 0.0}}, // beyond 0.01 of the end
        {1, 0, 1, {4.0, 0.0}, {2.03, 0.0}, {2.03, 0.0}}, // within 0.6 of the start
        {0, 1, 1, {5.9, 0.0}, {2.03, 0.0}, {2.03, 0.0}}, // u is open
        {0, 1, 1, {3.0, 0.9}, {3.0, -0.99}, {3.0, 1.0}},
        {0, 1, 1, {3.0, -0.9}, {3.0, 0.985}, {3.0, -1.0}},
        {1, 1, 1, {5.9, 0.9}, {2.01, -0.995}, {6.0, 1.0}},
        {1, 1, 0, {5.9, 0.9}, {2.01, -0.995}, {2.01, -0.995}}, // no start value
    };
    for (const Case &c : cases) {
        SurfacePtr s = patch(c.formu, c.formv);
        for (bool through_global : {false, true}) {
            SCOPED_TRACE("found " + std::to_string(c.found[0]) + " " + std::to_string(c.found[1]) +
                         (through_global ? " by the global search" : " by the local search"));
            Probe p(s.get());
            p.local_answer = through_global ? 0 : 1;
            p.local_uv[0] = p.global_uv[0] = c.found[0];
            p.local_uv[1] = p.global_uv[1] = c.found[1];
            double uv[2] = {c.start[0], c.start[1]};
            EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, c.use_start, uv), 0);
            EXPECT_EQ(uv[0], c.want[0]);
            EXPECT_EQ(uv[1], c.want[1]);
        }
    }
}

// The default searches on the closed cylinder (u from 0 to 1 around, the
// seam at (1, 0, z)): a point outside the seam answers the end of the
// domain on the start value's side.
TEST(SurfaceClosestPointMap, SeamOfAClosedCylinder)
{
    SurfacePtr cyl = srftest::cylinder();
    cyl->formu = 1;
    const double P[3] = {3.0, 0.0, 0.25};
    for (double start : {0.97, 0.9, 0.03, 0.1}) {
        double uv[2] = {start, 0.5};
        EXPECT_EQ(rma_clspt_srf(cyl.get(), P, 10, uv), 0) << start;
        EXPECT_NEAR(uv[0], start > 0.5 ? 1.0 : 0.0, 1e-9) << start;
        EXPECT_NEAR(uv[1], 0.25, 1e-9);
    }
    // A point beside the seam, from a start across it: the same point.
    const double a = 0.01;
    const double Q[3] = {2 * std::cos(a), 2 * std::sin(a), 0.75};
    double uv[2] = {0.5, 0.5};
    ASSERT_EQ(rma_clspt_srf(cyl.get(), Q, 0, uv), 0);
    const double global_u = uv[0];
    EXPECT_NEAR(dist_at(cyl.get(), Q, uv[0], uv[1]), 1.0, 1e-9);
    uv[0] = 0.02;
    uv[1] = 0.7;
    ASSERT_EQ(rma_clspt_srf(cyl.get(), Q, 10, uv), 0);
    EXPECT_NEAR(uv[0], global_u, 1e-9);
    EXPECT_NEAR(uv[1], 0.75, 1e-9);
}

// Answers within the knot tolerance of the domain's width from an edge go
// onto it: u first, and v only when u did not move in that test.
TEST(SurfaceClosestPointMap, SnapsToTheDomainEdges)
{
    const double eu = 0.4 * KS_tol_knot * 4.0, ev = 0.4 * KS_tol_knot * 2.0;
    struct Case {
        double found[2], want[2];
    };
    const Case cases[] = {
        {{2 + eu, 0.3}, {2, 0.3}},
        {{6 - eu, 0.3}, {6, 0.3}},
        {{3.0, -1 + ev}, {3.0, -1}},
        {{3.0, 1 - ev}, {3.0, 1}},
        {{2 + eu, -1 + ev}, {2, -1 + ev}},   // u wins the minimum test
        {{6 - eu, 1 - ev}, {6, 1 - ev}},     // u wins the maximum test
        {{2 + eu, 1 - ev}, {2, 1}},          // one in each test
        {{6 - eu, -1 + ev}, {6, -1}},
        {{2 + 3 * eu, 1 - 3 * ev}, {2 + 3 * eu, 1 - 3 * ev}}, // beyond the tolerance
    };
    SurfacePtr s = patch(0, 0);
    for (const Case &c : cases) {
        Probe p(s.get());
        p.global_uv[0] = c.found[0];
        p.global_uv[1] = c.found[1];
        double uv[2] = {0, 0};
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 0, uv), 0);
        EXPECT_EQ(uv[0], c.want[0]) << c.found[0] << " " << c.found[1];
        EXPECT_EQ(uv[1], c.want[1]) << c.found[0] << " " << c.found[1];
    }
}

// Singular sides: the first that holds of u-min (1), v-max (2), u-max (3),
// v-min (4), whatever the other parameter.
TEST(SurfaceClosestPointMap, PoleSides)
{
    struct Case {
        int poleu, polev;
        double found[2];
        int want;
    };
    const double in = 0.5 * KS_tol_knot; // within the absolute tolerance
    const Case cases[] = {
        {1, 0, {2.0, -0.7}, 1},       {1, 0, {2.0, 0.0}, 1},        {1, 0, {2.0 + in, 0.99}, 1},
        {1, 0, {6.0, 0.0}, 0},        {2, 0, {6.0, 0.3}, 3},        {2, 0, {2.0, 0.3}, 0},
        {3, 0, {2.0, 0.3}, 1},        {3, 0, {6.0, 0.3}, 3},        {0, 2, {4.0, 1.0}, 2},
        {0, 1, {4.0, -1.0}, 4},       {0, 1, {4.0, 1.0}, 0},        {0, 3, {4.0, -1.0}, 4},
        {3, 3, {2.0, 1.0}, 1},        {2, 3, {6.0, 1.0}, 2},        {2, 1, {6.0, -1.0}, 3},
        {3, 3, {4.0, 0.0}, 0},
        {1, 0, {2.0 + 4e-9, 0.0}, 0}, // neither snapped nor within the tolerance
    };
    for (const Case &c : cases) {
        SurfacePtr s = patch(0, 0, c.poleu, c.polev);
        Probe p(s.get());
        p.global_uv[0] = c.found[0];
        p.global_uv[1] = c.found[1];
        double uv[2] = {0, 0};
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 0, uv), c.want)
            << c.poleu << c.polev << " " << c.found[0] << " " << c.found[1];
    }
    // The sphere's poles (v-min south, v-max north), by the default
    // searches: the north pole answers 2 and the south pole 4 from any
    // start longitude.
    SurfacePtr sph = anasrf::sphere();
    sph->formu = 1;
    const double north[3] = {0.0, 0.0, 3.0}, south[3] = {0.1e-12, 0.0, -2.0};
    for (int use_start : {0, 8}) {
        for (double u0 : {0.1, 0.6}) {
            double uv[2] = {u0, 0.9};
            EXPECT_EQ(rma_clspt_srf(sph.get(), north, use_start, uv), 2);
            EXPECT_EQ(uv[1], 1.0);
            uv[0] = u0;
            uv[1] = 0.1;
            EXPECT_EQ(rma_clspt_srf(sph.get(), south, use_start, uv), 4);
            EXPECT_EQ(uv[1], 0.0);
            EXPECT_EQ(sph->formu, 1);
            EXPECT_EQ(sph->polev, 3);
        }
    }
}

TEST(SurfaceClosestPointMap, Failures)
{
    SurfacePtr s = patch(1, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double uv[2] = {3.0, 0.0};
    EXPECT_EQ(rma_clspt_srf(nullptr, kP, 0, uv), -1);
    EXPECT_EQ(rma_clspt_srf(s.get(), nullptr, 0, uv), -1);
    EXPECT_EQ(rma_clspt_srf(s.get(), kP, 0, nullptr), -1);
    EXPECT_EQ(rma_clspt_srf_guts(nullptr, kP, 0, uv), -1);
    // Not a surface.
    SplinePtr bs(clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(rma_clspt_srf(reinterpret_cast<ks_surface *>(bs.get()), kP, 0, uv), -1);
    // Points with a coordinate that is not finite: nothing is asked.
    for (const double bad : {nan, inf, -inf}) {
        for (int k = 0; k < 3; ++k) {
            double Q[3] = {0.1, 0.2, 0.3};
            Q[k] = bad;
            Probe p(s.get());
            uv[0] = 3.0;
            uv[1] = 0.0;
            EXPECT_EQ(rma_clspt_srf_guts(&p.rec, Q, 1, uv), -1);
            EXPECT_EQ(p.local_calls + p.global_calls, 0);
            EXPECT_EQ(uv[0], 3.0);
            EXPECT_EQ(rma_clspt_srf(s.get(), Q, 1, uv), -1);
            EXPECT_EQ(s->formu, 1);
        }
    }
    // A record without global search, or without surface.
    {
        Probe p(s.get());
        p.rec.xyz_clspt = nullptr;
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), -1);
        EXPECT_EQ(p.local_calls, 0);
        p.rec.xyz_clspt = Probe::global;
        p.rec.srf = nullptr;
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), -1);
    }
    // A local answer that is not finite counts as failed; a global one
    // fails the call.  The forms are back either way.
    {
        Probe p(s.get());
        p.local_uv[0] = nan;
        p.global_uv[0] = 4.0;
        uv[0] = 3.0;
        uv[1] = 0.0;
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), 0);
        EXPECT_EQ(p.global_calls, 1);
        EXPECT_EQ(uv[0], 4.0);
        p.global_uv[1] = inf;
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), -1);
        EXPECT_EQ(s->formu, 1);
        EXPECT_EQ(s->formv, 0);
    }
    // A start value that is not finite: straight to the global search.
    {
        Probe p(s.get());
        p.global_uv[0] = 4.5;
        uv[0] = nan;
        uv[1] = 0.0;
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), 0);
        EXPECT_EQ(p.local_calls, 0);
        EXPECT_EQ(uv[0], 4.5);
    }
    // A surface whose domain cannot be read: -1, nothing asked, the forms
    // untouched.
    {
        SurfacePtr broken = patch(1, 1);
        double *const saved = broken->noden->u;
        broken->noden->u = nullptr;
        Probe p(broken.get());
        EXPECT_EQ(rma_clspt_srf_guts(&p.rec, kP, 1, uv), -1);
        EXPECT_EQ(p.local_calls + p.global_calls, 0);
        EXPECT_EQ(broken->formu, 1);
        broken->noden->u = saved;
    }
}

// Random bicubic surfaces: the answer is no farther than any point of a
// dense grid of an independent evaluation, from a start value or without,
// and a start value at the answer keeps it.
TEST(SurfaceClosestPointMap, RandomBicubicsAgainstADenseGrid)
{
    std::mt19937 rng(20261213u);
    std::uniform_real_distribution<double> coord(-1.5, 1.5);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 0, 0, false, true}, seed);
        double dom[4];
        ASSERT_EQ(ks_domain(s.get(), dom), 0);
        const int G = 80;
        for (int k = 0; k < 10; ++k) {
            const double P[3] = {coord(rng), coord(rng), coord(rng)};
            double best = std::numeric_limits<double>::infinity();
            double bu = 0, bv = 0;
            for (int i = 1; i < G; ++i)
                for (int j = 1; j < G; ++j) {
                    const double u = dom[0] + (dom[2] - dom[0]) * i / G;
                    const double v = dom[1] + (dom[3] - dom[1]) * j / G;
                    const double d = dist_at(s.get(), P, u, v);
                    if (d < best) {
                        best = d;
                        bu = u;
                        bv = v;
                    }
                }
            double uv[2] = {0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3])};
            ASSERT_EQ(rma_clspt_srf(s.get(), P, 0, uv), 0);
            const auto inside = [&](double u, double v) {
                // The independent evaluation takes the interior only.
                const double mu = 1e-12 * (dom[2] - dom[0]), mv = 1e-12 * (dom[3] - dom[1]);
                return dist_at(s.get(), P, std::min(std::max(u, dom[0] + mu), dom[2] - mu),
                               std::min(std::max(v, dom[1] + mv), dom[3] - mv));
            };
            const double global = inside(uv[0], uv[1]);
            EXPECT_LE(global, best + 1e-9) << "seed " << seed << " probe " << k;
            // From the best grid point the local search finds a foot no
            // farther than that grid point.
            uv[0] = bu;
            uv[1] = bv;
            ASSERT_EQ(rma_clspt_srf(s.get(), P, 20, uv), 0);
            EXPECT_LE(inside(uv[0], uv[1]), best + 1e-9) << "seed " << seed << " probe " << k;
        }
    }
}

// Refused memory in the global search of a larger surface: a success is
// the unrestricted answer, a failure answers -1; the forms come back and
// nothing leaks.
TEST(SurfaceClosestPointMap, RefusedMemoryDuringTheSearch)
{
    SurfacePtr s = srftest::random_surface({3, 3, 12, 12, 0, 0, false, true}, 7u);
    s->formu = 1;
    const double P[3] = {0.2, -0.3, 1.4};
    double want[2] = {0, 0};
    ASSERT_EQ(rma_clspt_srf(s.get(), P, 0, want), 0); // caches settle first
    bool refused = true;
    for (long k = 0; k < 60 && refused; ++k) {
        refused = false;
        for (int use_start : {0, 4}) {
            double uv[2] = {want[0], want[1]};
            int status;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                status = rma_clspt_srf(s.get(), P, use_start, uv);
                EXPECT_EQ(mem.allocations(), mem.frees()) << "k " << k;
                refused = refused || mem.refusals() > 0;
            }
            if (status == 0) {
                EXPECT_NEAR(uv[0], want[0], 1e-9) << "k " << k;
                EXPECT_NEAR(uv[1], want[1], 1e-9) << "k " << k;
            } else {
                EXPECT_EQ(status, -1) << "k " << k;
            }
            EXPECT_EQ(s->formu, 1);
            EXPECT_EQ(s->formv, 0);
        }
    }
}
