// Degree elevation and knot removal in periodic directions of surfaces: the
// result keeps its periodic layout (last points of every line repeating the
// first, knot steps beyond one end mirroring those inside the other), passes
// the check and keeps the shape.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ks_test.h"
#include "spline_fixtures.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/knot_removal.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface_fixtures.h"

namespace {

// Knots of degree m and n spans: periodic ones from uneven steps repeating
// every n spans, else clamped over [0, 1].
std::vector<double> knots(int m, int n, bool periodic, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> step(0.5, 1.5);
    std::vector<double> k;
    if (periodic) {
        std::vector<double> steps;
        for (int i = 0; i < n; ++i)
            steps.push_back(step(rng));
        return periodic_knot_vector(m, steps, 0.3);
    }
    k.assign(static_cast<size_t>(m - 1), 0.0);
    for (int i = 0; i <= n; ++i)
        k.push_back(static_cast<double>(i) / n);
    k.insert(k.end(), static_cast<size_t>(m - 1), 1.0);
    return k;
}

struct Shape {
    int mu, mv, nu, nv;
    bool per_u, per_v;
    int rat;
};

std::string name(const Shape &s)
{
    return "mu " + std::to_string(s.mu) + " mv " + std::to_string(s.mv) + " nu " +
           std::to_string(s.nu) + " nv " + std::to_string(s.nv) + (s.per_u ? " periodic u" : "") +
           (s.per_v ? " periodic v" : "") + " rat " + std::to_string(s.rat);
}

// A random surface periodic in the directions asked: every line's last m
// control points repeat its first.
SurfacePtr periodic_surface(const Shape &s, unsigned seed)
{
    std::mt19937 rng(seed);
    const std::vector<double> uk = knots(s.mu, s.nu, s.per_u, rng);
    const std::vector<double> vk = knots(s.mv, s.nv, s.per_v, rng);
    const int cu = s.nu + s.mu, cv = s.nv + s.mv;
    std::uniform_real_distribution<double> coord(-1.0, 1.0), weight(0.6, 1.6);
    std::vector<std::vector<double>> P(static_cast<size_t>(cu * cv));
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            const int si = s.per_u && i >= s.nu ? i - s.nu : i;
            const int sj = s.per_v && j >= s.nv ? j - s.nv : j;
            std::vector<double> &p = P[static_cast<size_t>(j * cu + i)];
            if (si != i || sj != j) {
                p = P[static_cast<size_t>(sj * cu + si)];
                continue;
            }
            const double w = s.rat ? weight(rng) : 1.0;
            for (int e = 0; e < 3; ++e)
                p.push_back(2.0 * i + 3.0 * coord(rng) + (e == 1 ? 2.0 * j : 0.0));
            if (s.rat == -1)
                for (double &x : p)
                    x *= w;
            if (s.rat)
                p.push_back(w);
        }
    std::vector<double> flat;
    for (const auto &p : P)
        flat.insert(flat.end(), p.begin(), p.end());
    return srftest::surface(3, s.mu, s.mv, uk, vk, flat, s.rat, 0, s.per_u ? 2 : 0,
                            s.per_v ? 2 : 0);
}

std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    for (int m : {2, 3, 4})
        for (int rat : {0, 1, -1}) {
            out.push_back({m, 2, 5, 3, true, false, rat});
            out.push_back({3, m, 4, 6, false, true, rat});
            out.push_back({m, m, m + 2, m + 1, true, true, rat});
        }
    out.push_back({3, 3, 3, 3, true, true, 0}); // as many spans as the degree
    return out;
}

// 1,000 parameters spread over the domain, the seams included.
std::vector<std::pair<double, double>> parameters(const ks_surface *s)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 40; ++j)
            out.push_back({u0 + (u1 - u0) * i / 24.0, v0 + (v1 - v0) * j / 39.0});
    return out;
}

// The largest distance between the two surfaces at the 1,000 parameters,
// through the kernel's evaluation (which wraps periodic directions).
double deviation(ks_surface *a, ks_surface *b)
{
    double worst = 0.0;
    for (const auto &uv : parameters(a)) {
        double P[3], Q[3];
        EXPECT_GE(ks_eval2_0(uv.first, uv.second, reinterpret_cast<ks_ob *>(a), P), 0);
        EXPECT_GE(ks_eval2_0(uv.first, uv.second, reinterpret_cast<ks_ob *>(b), Q), 0) << uv.first << " " << uv.second;
        worst = std::fmax(worst, std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                           (P[1] - Q[1]) * (P[1] - Q[1]) +
                                           (P[2] - Q[2]) * (P[2] - Q[2])));
    }
    return worst;
}

// Interior points by the recursive basis definition, independent of the
// kernel's evaluation.
double interior_deviation(const ks_surface *a, const ks_surface *b)
{
    const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
    double worst = 0.0;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            const double u = u0 + (u1 - u0) * (i + 0.43) / 9.0, v = v0 + (v1 - v0) * (j + 0.29) / 9.0;
            worst = std::fmax(worst, srftest::dist(srftest::eval(a, u, v), srftest::eval(b, u, v)));
        }
    return worst;
}

// The forms stored and recognised from the data (2 periodic, 1 closed,
// 0 open), the grid and the check.
void expect_sound(ks_surface *s, int formu, int formv, const std::string &what)
{
    EXPECT_EQ(srftest::grid_fault(s), "") << what;
    EXPECT_EQ(s->formu, formu) << what;
    EXPECT_EQ(s->formv, formv) << what;
    int fu = -1, fv = -1;
    ks_q_srfp(s, KS_tol_knot, KS_tol_dist, &fu, &fv);
    EXPECT_EQ(fu, formu) << what;
    EXPECT_EQ(fv, formv) << what;
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(s)), 0) << what;
}

void expect_sound_periodic(ks_surface *s, const Shape &shape, const std::string &what)
{
    expect_sound(s, shape.per_u ? 2 : 0, shape.per_v ? 2 : 0, what);
}

} // namespace

TEST(PeriodicDirections, FixturesArePeriodicAndSound)
{
    unsigned seed = 1;
    for (const Shape &sh : shapes()) {
        SurfacePtr s = periodic_surface(sh, seed++);
        expect_sound_periodic(s.get(), sh, name(sh));
    }
}

TEST(PeriodicDirections, ElevationClosesTheRaisedDirectionAndKeepsTheOther)
{
    unsigned seed = 50;
    for (const Shape &sh : shapes()) {
        SurfacePtr s = periodic_surface(sh, seed++);
        SurfacePtr up[3] = {SurfacePtr(ks_srf_deg_up_u(s.get())),
                            SurfacePtr(ks_srf_deg_up_v(s.get())),
                            SurfacePtr(ks_srf_deg_up_uv(s.get()))};
        const char *which[3] = {", u", ", v", ", uv"};
        for (int k = 0; k < 3; ++k) {
            const std::string what = name(sh) + which[k];
            ASSERT_TRUE(up[k]) << what;
            EXPECT_EQ(up[k]->mu, sh.mu + (k != 1 ? 1 : 0)) << what;
            EXPECT_EQ(up[k]->mv, sh.mv + (k != 0 ? 1 : 0)) << what;
            // A raised periodic direction is closed (its seam knot doubled);
            // one not raised stays periodic.
            const int fu = sh.per_u ? (k != 1 ? 1 : 2) : 0;
            const int fv = sh.per_v ? (k != 0 ? 1 : 2) : 0;
            expect_sound(up[k].get(), fu, fv, what);
            EXPECT_LT(deviation(s.get(), up[k].get()), 1e-9) << what;
            EXPECT_LT(interior_deviation(s.get(), up[k].get()), 1e-9) << what;
        }
    }
}

// The column (row) index from node0 of the first node whose knot is value.
ks_snode *line_at(ks_surface *s, bool along_v, double value)
{
    for (ks_snode *n = s->node0; n; n = along_v ? n->vnext : n->unext)
        if (*(along_v ? n->v : n->u) == value)
            return n;
    return nullptr;
}

TEST(PeriodicDirections, RemovingAnInsertedKnotRestoresTheSurface)
{
    unsigned seed = 100;
    for (const Shape &sh : shapes())
        for (int dir = 0; dir < 2; ++dir) {
            if (!(dir ? sh.per_v : sh.per_u))
                continue;
            SurfacePtr orig = periodic_surface(sh, seed);
            const double lo = dir ? *orig->node0->v : *orig->node0->u;
            const double hi = dir ? *orig->noden->v : *orig->noden->u;
            // Near the start seam, inside and near the end seam.
            for (double f : {0.04, 0.47, 0.96}) {
                SurfacePtr s = periodic_surface(sh, seed);
                const double t = lo + f * (hi - lo);
                const std::string what = name(sh) + " direction " + std::to_string(dir) +
                                         " at " + std::to_string(f);
                ASSERT_EQ(ks_srf_add_kn(t, 1, s.get(), dir, KS_tol_knot), 1) << what;
                expect_sound_periodic(s.get(), sh, what + " inserted");
                s->node = line_at(s.get(), dir != 0, t);
                ASSERT_NE(s->node, nullptr) << what;
                int err = -1;
                EXPECT_LT(ks_srf_rem_kn(s.get(), dir, -1, 1, &err), 1e-9) << what;
                EXPECT_EQ(err, 0) << what;
                ks_srf_rem_kn(s.get(), dir, -1, 0, &err);
                EXPECT_EQ(err, 0) << what;
                EXPECT_EQ(dir ? s->nv : s->nu, dir ? sh.nv : sh.nu) << what;
                expect_sound_periodic(s.get(), sh, what + " removed");
                EXPECT_LT(deviation(orig.get(), s.get()), 1e-9) << what;
            }
            ++seed;
        }
}

TEST(PeriodicDirections, RemovalWithinToleranceKeepsThePeriodicLayout)
{
    unsigned seed = 200;
    for (const Shape &sh : shapes()) {
        const std::string what = name(sh);
        SurfacePtr orig = periodic_surface(sh, seed);
        SurfacePtr s = periodic_surface(sh, seed++);
        // Knots put in near both seams of every periodic direction come out
        // again within a small tolerance.
        for (int dir = 0; dir < 2; ++dir) {
            if (!(dir ? sh.per_v : sh.per_u))
                continue;
            const double lo = dir ? *s->node0->v : *s->node0->u;
            const double hi = dir ? *s->noden->v : *s->noden->u;
            ASSERT_EQ(ks_srf_add_kn(lo + 0.03 * (hi - lo), 1, s.get(), dir, KS_tol_knot), 1);
            ASSERT_EQ(ks_srf_add_kn(lo + 0.98 * (hi - lo), 1, s.get(), dir, KS_tol_knot), 1);
        }
        int err = -1;
        ks_srf_rem_kn_red(s.get(), 1e-8, sh.per_u && sh.per_v ? 3 : sh.per_u ? 1 : 2, &err);
        EXPECT_EQ(err, 0) << what;
        EXPECT_EQ(s->nu, sh.nu) << what;
        EXPECT_EQ(s->nv, sh.nv) << what;
        expect_sound_periodic(s.get(), sh, what);
        EXPECT_LT(deviation(orig.get(), s.get()), 1e-9) << what;

        // Removing whatever can go changes the shape, but the layout stays
        // periodic.
        ks_srf_rem_kn_red(s.get(), 1e6, 3, &err);
        EXPECT_EQ(err, 0) << what;
        EXPECT_EQ(srftest::grid_fault(s.get()), "") << what;
        int fu = -1, fv = -1;
        ks_q_srfp(s.get(), KS_tol_knot, KS_tol_dist, &fu, &fv);
        EXPECT_EQ(fu, sh.per_u ? 2 : 0) << what;
        EXPECT_EQ(fv, sh.per_v ? 2 : 0) << what;
    }
}
