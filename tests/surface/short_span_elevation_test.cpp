// Degree elevation of surfaces whose knot vectors hold a very short span
// (1e-9, above the knot tolerance): every elevated point must stay on the
// original surface to rounding, and the result must pass the check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface_fixtures.h"

namespace {

constexpr double kShort = 1e-9;
constexpr double kSize = 16.0;

// Where the short span sits along its direction.
enum class Place { first, second, middle, last };

// Clamped knots of degree m over [0, 1] with four ordinary spans and one
// span kShort long at the given place.
std::vector<double> knots_with_short_span(int m, Place at)
{
    std::vector<double> breaks = {0.0, 0.25, 0.5, 0.75, 1.0};
    switch (at) {
    case Place::first:
        breaks.insert(breaks.begin() + 1, kShort);
        break;
    case Place::second:
        breaks.insert(breaks.begin() + 2, 0.25 + kShort);
        break;
    case Place::middle:
        breaks.insert(breaks.begin() + 3, 0.5 + kShort);
        break;
    case Place::last:
        breaks.insert(breaks.end() - 1, 1.0 - kShort);
        break;
    }
    std::vector<double> k(static_cast<size_t>(m - 1), 0.0);
    k.insert(k.end(), breaks.begin(), breaks.end());
    k.insert(k.end(), static_cast<size_t>(m - 1), 1.0);
    return k;
}

std::vector<double> clamped_uniform(int m, int spans)
{
    std::vector<double> k(static_cast<size_t>(m - 1), 0.0);
    for (int i = 0; i <= spans; ++i)
        k.push_back(static_cast<double>(i) / spans);
    k.insert(k.end(), static_cast<size_t>(m - 1), 1.0);
    return k;
}

// A wavy sheet kSize across over a regular control grid; the short span
// lies in u (short_in_v false) or v.
SurfacePtr sheet(int mu, int mv, bool short_in_v, Place at, int rat, unsigned seed)
{
    std::vector<double> uk = short_in_v ? clamped_uniform(mu, 4) : knots_with_short_span(mu, at);
    std::vector<double> vk = short_in_v ? knots_with_short_span(mv, at) : clamped_uniform(mv, 4);
    const int cu = static_cast<int>(uk.size()) - mu + 1;
    const int cv = static_cast<int>(vk.size()) - mv + 1;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> bump(-1.0, 1.0), weight(0.6, 1.6);
    std::vector<double> pts;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            const double w = rat ? weight(rng) : 1.0;
            const double P[3] = {kSize * i / (cu - 1), kSize * j / (cv - 1), 2.0 * bump(rng)};
            for (double x : P)
                pts.push_back(rat == -1 ? x * w : x);
            if (rat)
                pts.push_back(w);
        }
    return srftest::surface(3, mu, mv, uk, vk, pts, rat, 0);
}

// Parameters spread over the domain, with some inside every short span.
std::vector<std::pair<double, double>> parameters(const ks_surface *s)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 13; ++j)
            out.push_back({u0 + (u1 - u0) * (i + 0.5) / 11.0, v0 + (v1 - v0) * (j + 0.5) / 13.0});
    const double inside[] = {0.3 * kShort, 0.25 + 0.6 * kShort, 0.5 + 0.4 * kShort,
                             1.0 - 0.5 * kShort};
    for (double a : inside)
        for (double b : {0.13, 0.5, 0.91, a}) {
            out.push_back({a, b});
            out.push_back({b, a});
        }
    return out;
}

// Largest distance between the two surfaces, both evaluated from their
// stored knots and points by the recursive basis definition.
double deviation(const ks_surface *a, const ks_surface *b)
{
    double worst = 0.0;
    for (const auto &uv : parameters(a))
        worst = std::fmax(worst, srftest::dist(srftest::eval(a, uv.first, uv.second),
                                               srftest::eval(b, uv.first, uv.second)));
    return worst;
}

struct Case {
    int mu, mv;
    bool short_in_v;
    Place at;
    int rat;
};

std::string name(const Case &c)
{
    const char *where[] = {"first", "second", "middle", "last"};
    return "mu " + std::to_string(c.mu) + " mv " + std::to_string(c.mv) +
           (c.short_in_v ? " short in v, " : " short in u, ") + where[static_cast<int>(c.at)] +
           " span, rat " + std::to_string(c.rat);
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (int m : {2, 3, 4})
        for (bool in_v : {false, true})
            for (Place at : {Place::first, Place::second, Place::middle, Place::last})
                for (int rat : {0, 1, -1})
                    out.push_back({in_v ? 3 : m, in_v ? m : 3, in_v, at, rat});
    return out;
}

// The elevated surface keeps every point to 1e-9 of the surface's size and
// passes the check, or the elevation refuses.
void expect_kept_or_refused(const ks_surface *orig, const ks_surface *up, const std::string &what)
{
    if (!up)
        return;
    EXPECT_EQ(srftest::grid_fault(up), "") << what;
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(const_cast<ks_surface *>(up))), 0) << what;
    EXPECT_LE(deviation(orig, up), kShort * kSize) << what;
}

} // namespace

TEST(ShortSpanElevation, CopiesKeepTheShapeOrRefuse)
{
    unsigned seed = 1;
    for (const Case &c : cases()) {
        SurfacePtr s = sheet(c.mu, c.mv, c.short_in_v, c.at, c.rat, seed++);
        ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(s.get())), 0) << name(c);
        SurfacePtr up_u(ks_srf_deg_up_u(s.get()));
        SurfacePtr up_v(ks_srf_deg_up_v(s.get()));
        SurfacePtr up_uv(ks_srf_deg_up_uv(s.get()));
        // Cubic and quartic directions elevate; a quadratic one whose short
        // span lies inside would have raised points closer than the
        // distance tolerance and may be refused.
        if (c.mu >= 3 && c.mv >= 3) {
            EXPECT_TRUE(up_u && up_v && up_uv) << name(c);
        }
        expect_kept_or_refused(s.get(), up_u.get(), name(c) + ", u");
        expect_kept_or_refused(s.get(), up_v.get(), name(c) + ", v");
        expect_kept_or_refused(s.get(), up_uv.get(), name(c) + ", uv");
    }
}

TEST(ShortSpanElevation, InPlaceKeepsTheShapeOrLeavesTheSurface)
{
    unsigned seed = 100;
    for (const Case &c : cases())
        for (int dir = 0; dir < 2; ++dir) {
            SurfacePtr orig = sheet(c.mu, c.mv, c.short_in_v, c.at, c.rat, seed);
            SurfacePtr s = sheet(c.mu, c.mv, c.short_in_v, c.at, c.rat, seed++);
            const int r = ks_srf_deg_up(s.get(), dir);
            const std::string what = name(c) + ", direction " + std::to_string(dir);
            if (r != 0) {
                EXPECT_EQ(deviation(orig.get(), s.get()), 0.0) << what;
                continue;
            }
            EXPECT_EQ(dir ? s->mv : s->mu, (dir ? c.mv : c.mu) + 1) << what;
            expect_kept_or_refused(orig.get(), s.get(), what);
        }
}
