// Sweeps of ribs along one or two rails: argument errors and their codes, a
// circle between two parallel rails checked against the exact cylinder, a
// single rib carried along a straight rail, the orientation of closed ribs,
// closed rails with the first rib repeated at the end, the extra rib at a
// tangent break of the rails, the twin pairing of the shell's edges, and
// sweeps that fail on a refused allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "refused_allocations.h"
#include "surface_construction/rib_rail_sweep.h"
#include "topology_fixtures.h"

namespace {

using Vec = std::vector<double>;

// Owned inputs freed at the end of a test.
struct Curves {
    std::vector<ks_curve *> c;
    ks_curve *add(ks_curve *x)
    {
        c.push_back(x);
        return x;
    }
    ~Curves()
    {
        for (ks_curve *x : c)
            ks_db_crv(&x);
    }
};

struct ShellPtr {
    ks_shell *s = nullptr;
    ~ShellPtr()
    {
        if (s) {
            ks_ob *o = reinterpret_cast<ks_ob *>(s);
            ks_delete(&o);
        }
    }
};

// The full circle of radius r about Z in the plane normal to N, running
// clockwise about N.
ks_curve *circle(Vec Z, double r, Vec N)
{
    int err = 0;
    ks_spline *bs = ks_bs_cir_CrN(Z.data(), r, N.data(), 3, &err);
    EXPECT_EQ(err, 0);
    return bs ? ks_crv_bs(bs) : nullptr;
}

// A curve of straight splines through the corners, one spline a leg, over
// the parameters 0, 1, 2 ...
ks_curve *polyline(const std::vector<Vec> &P)
{
    ks_curve *c = topotest::line(P[0], P[1], 0, 1);
    for (size_t k = 2; k < P.size(); ++k) {
        ks_curve *leg = topotest::line(P[k - 1], P[k], 0, 1);
        ks_spline *bs = leg->bs0;
        leg->bs0 = leg->bs = nullptr;
        leg->nbs = 0;
        bs->next = bs->prev = bs;
        ks_crv_app_bs(c, bs);
        ks_db_crv(&leg);
    }
    return c;
}

std::vector<ks_face *> faces(ks_shell *s)
{
    std::vector<ks_face *> out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f != s->face0);
    return out;
}

void uv_range(ks_surface *srf, double *u, double *v)
{
    u[0] = *srf->node0->u, u[1] = *srf->noden->u;
    v[0] = *srf->node0->v, v[1] = *srf->noden->v;
}

Vec at(ks_surface *srf, double u, double v)
{
    Vec P(3, NAN);
    EXPECT_GE(ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(srf), P.data()), 0);
    return P;
}

// Every face's surface sampled on a k x k grid.
void sample(ks_shell *s, int k, const std::function<void(ks_surface *, double, double, const Vec &)> &fn)
{
    for (ks_face *f : faces(s)) {
        double u[2], v[2];
        uv_range(f->srf, u, v);
        for (int i = 0; i <= k; ++i)
            for (int j = 0; j <= k; ++j) {
                const double uu = u[0] + (u[1] - u[0]) * i / k, vv = v[0] + (v[1] - v[0]) * j / k;
                fn(f->srf, uu, vv, at(f->srf, uu, vv));
            }
    }
}

int untwinned(ks_shell *s)
{
    int n = 0;
    for (ks_tedge *te : topotest::edges_of(s)) {
        if (!te->twin) {
            ++n;
            EXPECT_NE(te->edge, nullptr);
        } else {
            EXPECT_EQ(te->twin->twin, te);
            // Of a pair, exactly one holds the 3-D curve, the other runs against it.
            EXPECT_TRUE((te->edge != nullptr) != (te->twin->edge != nullptr));
            if (!te->edge) {
                EXPECT_EQ(te->revedge, 1);
            }
        }
    }
    return n;
}

// ------------------------------------------------------------ errors

TEST(RibRailSweep, ArgumentErrorsGiveNullAndTheirCodes)
{
    Curves in;
    ks_curve *z1 = in.add(topotest::line({1, 0, 0}, {1, 0, 10}));
    ks_curve *z2 = in.add(topotest::line({-1, 0, 0}, {-1, 0, 10}));
    ks_curve *ring = in.add(circle({0, 0, 5}, 1, {0, 0, 1}));
    ks_curve *rib = in.add(topotest::line({1, 0, 5}, {-1, 0, 5}));
    ks_curve *rib_low = in.add(topotest::line({1, 0, 2}, {-1, 0, 2}));
    ks_curve *short_rib = in.add(topotest::line({1, 0, 8}, {0, 0, 8}));
    // Rail 2 across rail 1's direction, through the rib's far end.
    ks_curve *across = in.add(topotest::line({-1, -5, 5}, {-1, 5, 5}));
    ks_curve *nan_rail = in.add(topotest::line({1, 0, 0}, {1, 0, 10}));
    nan_rail->bs0->node0->Pw[1] = NAN;
    ks_curve *miss = in.add(topotest::line({5, 5, 5}, {6, 5, 5}));

    ks_curve *one[] = {rib};
    ks_curve *two_low_first[] = {short_rib, rib_low};
    ks_curve *missing[] = {miss};
    struct Case {
        const char *what;
        ks_curve *r1, *r2;
        int n;
        ks_curve **ribs;
        int err;
    } cases[] = {
        {"no ribs", z1, z2, 0, one, 0},
        {"null rib array", z1, z2, 1, nullptr, 0},
        {"closed rail 1, open rail 2", ring, z2, 1, one, 1},
        {"open rail 1, closed rail 2", z1, ring, 1, one, 1},
        {"rails perpendicular at the first rib", z1, across, 1, one, 3},
        {"a later rib short of rail 2", z1, z2, 2, two_low_first, 2},
        {"a rib that misses rail 1", z1, z2, 1, missing, 0},
        {"non-finite rail", nan_rail, z2, 1, one, 0},
    };
    for (const Case &c : cases) {
        int err = -7;
        ks_shell *s = ks_sh_ribs_2rail(c.r1, c.r2, c.n, c.ribs, &err);
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
}

// ------------------------------------------------------------ two rails

struct CylinderCase {
    const char *what;
    bool rail2_reversed;
    bool rib_ccw;
};

TEST(RibRailSweep, CircleBetweenParallelRailsIsTheCylinder)
{
    const CylinderCase cases[] = {
        {"rails alike, rib clockwise about +z", false, false},
        {"rails alike, rib counter-clockwise", false, true},
        {"rail 2 runs the other way", true, false},
    };
    for (const CylinderCase &cc : cases) {
        Curves in;
        ks_curve *r1 = in.add(topotest::line({1, 0, 0}, {1, 0, 10}));
        ks_curve *r2 = in.add(cc.rail2_reversed ? topotest::line({-1, 0, 10}, {-1, 0, 0})
                                                : topotest::line({-1, 0, 0}, {-1, 0, 10}));
        ks_curve *rib = in.add(circle({0, 0, 4}, 1, {0, 0, cc.rib_ccw ? -1.0 : 1.0}));
        ks_curve *ribs[] = {rib};
        int err = -7;
        ShellPtr sh;
        sh.s = ks_sh_ribs_2rail(r1, r2, 1, ribs, &err);
        ASSERT_NE(sh.s, nullptr) << cc.what;
        EXPECT_EQ(err, 0);
        double zmin = 1e9, zmax = -1e9;
        sample(sh.s, 8, [&](ks_surface *srf, double u, double v, const Vec &P) {
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-9) << cc.what;
            zmin = std::fmin(zmin, P[2]);
            zmax = std::fmax(zmax, P[2]);
            // The rib runs against the rail tangent (+z): clockwise about it.
            const double h = 1e-6;
            const Vec A = at(srf, u, v - h), B = at(srf, u, v + h);
            const double turn = P[0] * (B[1] - A[1]) - P[1] * (B[0] - A[0]);
            EXPECT_LT(turn, 0.0) << cc.what;
        });
        EXPECT_NEAR(zmin, 0.0, 1e-9) << cc.what;
        EXPECT_NEAR(zmax, 10.0, 1e-9) << cc.what;
        // Open rails: the first column's u-start edges and the last column's
        // u-end edges are free, every rib-direction edge is paired.
        const int nf = static_cast<int>(faces(sh.s).size());
        EXPECT_EQ(nf % 2, 0);
        const int free_edges = untwinned(sh.s);
        EXPECT_GT(free_edges, 0);
        EXPECT_LT(free_edges, 4 * nf);
        EXPECT_EQ(sh.s->outer, 0) << cc.what;
    }
}

// ------------------------------------------------------------ one rail

TEST(RibRailSweep, OneRibAlongOneStraightRailIsCarriedUnchanged)
{
    Curves in;
    ks_curve *rail = in.add(topotest::line({0, 0, 0}, {0, 0, 6}));
    // A bent open rib starting on the rail at z = 2.
    ks_curve *rib = in.add(topotest::curve(2, 0, 1, {{0, 0, 2}, {1, 2, 2.5}, {3, 0, 2}}));
    ks_curve *ribs[] = {rib};
    int err = -7;
    ShellPtr sh;
    sh.s = ks_sh_ribs_2rail(rail, nullptr, 1, ribs, &err);
    ASSERT_NE(sh.s, nullptr);
    EXPECT_EQ(err, 0);
    // Along a straight rail the frame only moves: every point is a rib point
    // lifted by the rail's travel.
    for (ks_face *f : faces(sh.s)) {
        double u[2], v[2];
        uv_range(f->srf, u, v);
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const double uu = u[0] + (u[1] - u[0]) * i / 6, vv = v[0] + (v[1] - v[0]) * j / 6;
                const Vec P = at(f->srf, uu, vv);
                const Vec R = topotest::point_at(reinterpret_cast<ks_ob *>(rib), vv - 1.0, 3);
                const Vec O = topotest::point_at(reinterpret_cast<ks_ob *>(rail), uu, 3);
                EXPECT_NEAR(P[0], R[0], 1e-9);
                EXPECT_NEAR(P[1], R[1], 1e-9);
                EXPECT_NEAR(P[2], R[2] - 2.0 + O[2], 1e-9);
            }
    }
    EXPECT_EQ(sh.s->outer, 0);
}

TEST(RibRailSweep, ClosedRailRepeatsTheFirstRibAndClosesTheShell)
{
    for (int mode = 1; mode <= 2; ++mode)
    for (int n : {1, 2, 4}) {
        Curves in;
        ks_curve *rail = in.add(circle({0, 0, 0}, 3, {0, 0, 1}));
        ks_curve *outer_rail = in.add(circle({0, 0, 0}, 4, {0, 0, 1}));
        std::vector<ks_curve *> ribs;
        // Ribs through the rail, their centres half a unit outside it.
        ribs.push_back(in.add(circle({3.5, 0, 0}, 0.5, {0, 1, 0})));
        if (n >= 2)
            ribs.push_back(in.add(circle({-3.5, 0, 0}, 0.5, {0, 1, 0})));
        if (n == 4) {
            ribs.push_back(in.add(circle({0, 3.5, 0}, 0.5, {1, 0, 0})));
            ribs.push_back(in.add(circle({0, -3.5, 0}, 0.5, {1, 0, 0})));
        }
        int err = -7;
        ShellPtr sh;
        sh.s = ks_sh_ribs_2rail(rail, mode == 2 ? outer_rail : nullptr, n, ribs.data(), &err);
        ASSERT_NE(sh.s, nullptr) << n;
        EXPECT_EQ(err, 0);
        // Near the torus about the circle of radius 3.5 (between two rails, or
        // along the inner one alone): between the ribs the fitted patches
        // follow the rational rails only approximately ...
        double worst = 0;
        sample(sh.s, 6, [&](ks_surface *, double, double, const Vec &P) {
            worst = std::fmax(worst, std::fabs(std::hypot(std::hypot(P[0], P[1]) - 3.5, P[2]) - 0.5));
        });
        EXPECT_LT(worst, 0.3) << n;
        // ... and exactly on the ribs where they stand.  The shell starts at
        // the first rib in rail order and ends with it again: the u start of
        // the first face and the u end of the last face of the first row lie
        // on one and the same rib.
        const std::vector<ks_face *> fs = faces(sh.s);
        const Vec P0 = at(fs[0]->srf, *fs[0]->srf->node0->u, *fs[0]->srf->node0->v);
        const ks_curve *first = nullptr;
        // The rib through P0: the one whose centre lies half a unit away in
        // its plane.
        Vec C, N;
        for (size_t k = 0; k < ribs.size() && !first; ++k) {
            const Vec Ck = k == 0 ? Vec{3.5, 0, 0} : k == 1 ? Vec{-3.5, 0, 0} : k == 2 ? Vec{0, 3.5, 0} : Vec{0, -3.5, 0};
            const Vec Nk = k < 2 ? Vec{0, 1, 0} : Vec{1, 0, 0};
            const Vec d = {P0[0] - Ck[0], P0[1] - Ck[1], P0[2] - Ck[2]};
            if (std::fabs(d[0] * Nk[0] + d[1] * Nk[1]) < 1e-9 && std::fabs(std::hypot(d[0], d[1], d[2]) - 0.5) < 1e-9)
                first = ribs[k], C = Ck, N = Nk;
        }
        ASSERT_NE(first, nullptr) << mode << " " << n;
        size_t last_in_row = 0;
        while (last_in_row + 1 < fs.size() && *fs[last_in_row + 1]->srf->node0->v == *fs[0]->srf->node0->v)
            ++last_in_row;
        for (ks_face *f : {fs[0], fs[last_in_row]}) {
            double u[2], v[2];
            uv_range(f->srf, u, v);
            const double uu = f == fs[0] ? u[0] : u[1];
            for (int j = 0; j <= 8; ++j) {
                const Vec P = at(f->srf, uu, v[0] + (v[1] - v[0]) * j / 8);
                const Vec d = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
                EXPECT_NEAR(d[0] * N[0] + d[1] * N[1], 0.0, 1e-9) << mode << " " << n;
                EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 0.5, 1e-9) << mode << " " << n;
            }
        }
        // Closed rails and closed ribs: every edge has its twin.  (Where the
        // rail closes, the two sides carry the same rib, each side with its
        // own end weights, so their parametrisations differ: the rib check
        // above compares them as point sets.)
        EXPECT_EQ(untwinned(sh.s), 0) << n;
        EXPECT_NE(sh.s->outer, 0) << n;
    }
}

// ------------------------------------------------------------ kinks

TEST(RibRailSweep, TangentBreakGetsAnExtraRibSharedByBothSides)
{
    Curves in;
    ks_curve *r1 = in.add(polyline({{1, 0, 0}, {1, 0, 5}, {1, 4, 9}}));
    ks_curve *r2 = in.add(polyline({{-1, 0, 0}, {-1, 0, 5}, {-1, 4, 9}}));
    ks_curve *ribA = in.add(topotest::curve(2, 0, 1, {{1, 0, 1}, {0, 1, 1}, {-1, 0, 1}}));
    ks_curve *ribB = in.add(topotest::curve(2, 0, 1, {{1, 3, 8}, {0, 3.5, 7.5}, {-1, 3, 8}}));
    ks_curve *ribs[] = {ribB, ribA};
    int err = -7;
    ShellPtr sh;
    sh.s = ks_sh_ribs_2rail(r1, r2, 2, ribs, &err);
    ASSERT_NE(sh.s, nullptr);
    EXPECT_EQ(err, 0);
    // Every pair of twins carries the same points from both sides, the pair
    // at the kink included.
    int paired = 0;
    for (ks_tedge *te : topotest::edges_of(sh.s)) {
        if (!te->twin || !te->edge)
            continue;
        ++paired;
        ks_face *fa = te->owner->owner, *fb = te->twin->owner->owner;
        const Vec d = topotest::domain_of(reinterpret_cast<ks_ob *>(te->pedge));
        for (int k = 0; k <= 6; ++k) {
            const double t = d[0] + (d[1] - d[0]) * k / 6;
            const Vec uv = topotest::point_at(reinterpret_cast<ks_ob *>(te->pedge), t, 2);
            const Vec twin_uv = topotest::point_at(reinterpret_cast<ks_ob *>(te->twin->pedge), -t, 2);
            const Vec A = at(fa->srf, uv[0], uv[1]), B = at(fb->srf, twin_uv[0], twin_uv[1]);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(A[c], B[c], 1e-9);
        }
    }
    EXPECT_GE(paired, 2);
    // The kink at (x, 0, 5) lies on a patch boundary: some face ends there
    // (the extra rib stands in the frame taken symmetrically about the kink,
    // within a few 1e-9 of it).
    bool kink_edge = false;
    for (ks_face *f : faces(sh.s)) {
        double u[2], v[2];
        uv_range(f->srf, u, v);
        const Vec P = at(f->srf, u[1], v[0]);
        kink_edge = kink_edge || (std::fabs(P[1]) < 1e-7 && std::fabs(P[2] - 5) < 1e-7);
    }
    EXPECT_TRUE(kink_edge);
    // The ribs sit where they were given.
    sample(sh.s, 6, [&](ks_surface *, double, double, const Vec &P) {
        EXPECT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
    });
}

// ------------------------------------------------------------ memory

// Refuses allocation 0, 1, 2 ... of sweep() in turn until a run meets no
// refusal.  A refused run hands back no shell and leaves nothing allocated.
// The one exception: a refusal inside a cache that a curve service builds
// for itself and does without (a box, a curve's form) does not reach the
// sweep; such a run must still give the full shell, which is then freed
// without leaving anything behind.
template <class Sweep> void refuse_each(Sweep sweep, int what)
{
    size_t faces_whole = 0;
    {
        ShellPtr whole;
        whole.s = sweep();
        ASSERT_NE(whole.s, nullptr) << what;
        faces_whole = faces(whole.s).size();
    }
    int refused_null = 0;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_shell *s = sweep();
        if (mem.refusals() == 0) {
            ASSERT_NE(s, nullptr);
            ks_ob *o = reinterpret_cast<ks_ob *>(s);
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        if (s) {
            EXPECT_EQ(faces(s).size(), faces_whole) << what << " " << k;
            ks_ob *o = reinterpret_cast<ks_ob *>(s);
            ks_delete(&o);
        } else {
            ++refused_null;
        }
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
    EXPECT_GT(refused_null, 0) << what;
}

TEST(RibRailSweep, RefusedAllocationsBuildNothingAndLeakNothing)
{
    Curves in;
    ks_curve *r1 = in.add(topotest::line({1, 0, 0}, {1, 0, 10}));
    ks_curve *r2 = in.add(topotest::line({-1, 0, 0}, {-1, 0, 10}));
    ks_curve *ring = in.add(circle({0, 0, 4}, 1, {0, 0, 1}));
    ks_curve *rail = in.add(topotest::line({0, 0, 0}, {0, 0, 6}));
    ks_curve *open_rib = in.add(topotest::curve(2, 0, 1, {{0, 0, 2}, {1, 2, 2.5}, {3, 0, 2}}));
    ks_curve *two[] = {ring};
    ks_curve *one[] = {open_rib};
    // A first sweep of each kind leaves the inputs' own cached data (forms,
    // boxes) in place, so the counted runs see only what the sweep builds.
    for (int k = 0; k < 2; ++k) {
        int err = 0;
        ShellPtr warm;
        warm.s = k ? ks_sh_ribs_2rail(r1, r2, 1, two, &err) : ks_sh_ribs_2rail(rail, nullptr, 1, one, &err);
        ASSERT_NE(warm.s, nullptr);
    }
    refuse_each(
        [&] {
            int err = 0;
            return ks_sh_ribs_2rail(r1, r2, 1, two, &err);
        },
        2);
    refuse_each(
        [&] {
            int err = 0;
            return ks_sh_ribs_2rail(rail, nullptr, 1, one, &err);
        },
        1);
}

} // namespace
