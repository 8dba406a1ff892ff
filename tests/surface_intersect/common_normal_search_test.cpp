// Common normals of a bispan pair: the quick cake test, the checked
// iteration from one seed, the start pairs inside two patches and the whole
// search over hand-built leaves.  Geometry is checked against points and
// normals computed from the control nets alone (srftest::eval and central
// differences), and against positions the test surfaces are built to have.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/bispan/common_normal_search.h"

namespace {

using V3 = std::array<double, 3>;

double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 v3(const double *p) { return {p[0], p[1], p[2]}; }
V3 v3(const std::vector<double> &p) { return {p[0], p[1], p[2]}; }

// (u, v) moved just inside the domain, where the net-only evaluation holds.
std::array<double, 2> inside(const ks_surface *s, double u, double v)
{
    const double e = 1e-7;
    return {std::fmin(std::fmax(u, *s->node0->u + e), *s->noden->u - e),
            std::fmin(std::fmax(v, *s->node0->v + e), *s->noden->v - e)};
}

V3 point_at(const ks_surface *s, double u, double v)
{
    const auto p = inside(s, u, v);
    return v3(srftest::eval(s, p[0], p[1]));
}

// The unit normal of s at (u, v) from central differences of the net-only
// evaluation (taken just inside the domain at its edges).
V3 fd_normal(const ks_surface *s, double u, double v)
{
    const double h = 1e-6;
    const auto p = inside(s, u, v);
    const auto a = inside(s, p[0] - h, p[1] - h), b = inside(s, p[0] + h, p[1] + h);
    const V3 Su = sub(v3(srftest::eval(s, b[0], p[1])), v3(srftest::eval(s, a[0], p[1])));
    const V3 Sv = sub(v3(srftest::eval(s, p[0], b[1])), v3(srftest::eval(s, p[0], a[1])));
    V3 N = cross(Su, Sv);
    const double l = len(N);
    return {N[0] / l, N[1] / l, N[2] / l};
}

// A Bezier patch of degrees (m, n) over [u0, u1] x [v0, v1] from its control
// points row by row (u fastest), three coordinates each.
SurfacePtr bezier(int m, int n, double u0, double u1, double v0, double v1,
                  const std::vector<V3> &pts, int stype = 0)
{
    std::vector<double> uk, vk, flat;
    for (int i = 0; i < m; ++i)
        uk.push_back(u0);
    for (int i = 0; i < m; ++i)
        uk.push_back(u1);
    for (int i = 0; i < n; ++i)
        vk.push_back(v0);
    for (int i = 0; i < n; ++i)
        vk.push_back(v1);
    for (const V3 &p : pts)
        flat.insert(flat.end(), p.begin(), p.end());
    SurfacePtr s = srftest::surface(3, m, n, uk, vk, flat);
    if (s)
        s->stype = stype;
    return s;
}

// The bilinear patch with corners c00, c10, c01, c11 (typed as a plane).
SurfacePtr flat(const V3 &c00, const V3 &c10, const V3 &c01, const V3 &c11, double u0 = 0,
                double u1 = 1, double v0 = 0, double v1 = 1, int stype = KS_PLANE)
{
    return bezier(1, 1, u0, u1, v0, v1, {c00, c10, c01, c11}, stype);
}

// z = h + s ((u - 1/2)^2 + (v - 1/2)^2) over [0, 1]^2, x = u, y = v; with
// flip the u direction runs from x = 1 to x = 0 (the normal turns over).
SurfacePtr bowl(double h, double s, bool flip = false)
{
    const double b[3] = {0.25, -0.25, 0.25}; // (t - 1/2)^2 in Bezier form
    std::vector<V3> pts;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            pts.push_back({flip ? 1.0 - i / 2.0 : i / 2.0, k / 2.0, h + s * (b[i] + b[k])});
    return bezier(2, 2, 0, 1, 0, 1, pts);
}

// A bicubic patch over [0, 3]^2 with x = u, y = v (net x = i, y = k) and
// heights 1 + 0.1 i + 0.05 k, control point (1, 1) raised by bump.
SurfacePtr ramp(double bump)
{
    std::vector<V3> pts;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            pts.push_back({double(i), double(k),
                           1.0 + 0.1 * i + 0.05 * k + (i == 1 && k == 1 ? bump : 0.0)});
    return bezier(3, 3, 0, 3, 0, 3, pts);
}

struct BiplyDeleter {
    void operator()(ks_biply *r) const { ks_db_biply(&r); }
};
using BiplyPtr = std::unique_ptr<ks_biply, BiplyDeleter>;

BiplyPtr patch_record(ks_surface *s, ks_snode *at = nullptr)
{
    s->node = at ? at : s->node0;
    ks_biply *rec = nullptr;
    int err = 0;
    ks_pdat_srf(s, &rec, &err);
    EXPECT_EQ(err, 0);
    return BiplyPtr(rec);
}

std::vector<ks_cnormd *> members(ks_cnormd *ring)
{
    std::vector<ks_cnormd *> out;
    for (ks_cnormd *p = ring; p;) {
        out.push_back(p);
        p = p->next;
        if (p == ring)
            break;
    }
    return out;
}

// Every record is a common normal of A and B: feet on the surfaces at their
// parameters, unit normals matching the net's, the chord along both normals.
void expect_common_normal(const ks_cnormd *r, const ks_surface *A, const ks_surface *B)
{
    EXPECT_LT(len(sub(v3(r->Va), point_at(A, r->pVa[0], r->pVa[1]))), 1e-6);
    EXPECT_LT(len(sub(v3(r->Vb), point_at(B, r->pVb[0], r->pVb[1]))), 1e-6);
    EXPECT_GT(std::fabs(dot(v3(r->Na), fd_normal(A, r->pVa[0], r->pVa[1]))), 1 - 1e-7);
    EXPECT_GT(std::fabs(dot(v3(r->Nb), fd_normal(B, r->pVb[0], r->pVb[1]))), 1 - 1e-7);
    const V3 D = sub(v3(r->Vb), v3(r->Va));
    const double l = len(D);
    if (l > 1e-8) {
        EXPECT_LE(1 - std::fabs(dot(D, v3(r->Na))) / l, 1e-9);
        EXPECT_LE(1 - std::fabs(dot(D, v3(r->Nb))) / l, 1e-9);
    }
    EXPECT_NEAR(r->dist, dot(D, v3(r->Na)), 1e-12);
    EXPECT_EQ(r->samedir, dot(v3(r->Na), v3(r->Nb)) > 0 ? 1 : 0);
}

// ------------------------------------------------------------ cake test

struct CakeCase {
    const char *what;
    SurfacePtr (*A)();
    SurfacePtr (*B)();
    int expect; // -1: only the formula is checked
};

SurfacePtr ground() { return flat({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}); }
SurfacePtr lid() { return flat({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}); }
SurfacePtr lid_down() { return flat({1, 0, 1}, {0, 0, 1}, {1, 1, 1}, {0, 1, 1}); }
SurfacePtr wall() { return flat({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}); }
SurfacePtr tilted60()
{
    const double c = 0.5, s = std::sqrt(0.75);
    return flat({0, 0, 2}, {1, 0, 2}, {0, c, 2 + s}, {1, c, 2 + s});
}
SurfacePtr tilted20()
{
    const double c = std::cos(0.35), s = std::sin(0.35);
    return flat({0, 0, 2}, {1, 0, 2}, {0, c, 2 + s}, {1, c, 2 + s});
}
SurfacePtr steep_bowl() { return bowl(1, 4); }

TEST(CommonNormalCakeTest, AnswerFollowsTheRootCakes)
{
    const CakeCase cases[] = {
        {"parallel planes", ground, lid, 1},
        {"antiparallel planes", ground, lid_down, 1},
        {"perpendicular planes", ground, wall, 0},
        {"planes at 60 degrees", ground, tilted60, 0},
        {"planes at 20 degrees", ground, tilted20, 0},
        {"plane and a steep bowl", wall, steep_bowl, 1},
    };
    for (const CakeCase &c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr A = c.A(), B = c.B();
        BiplyPtr ra = patch_record(A.get()), rb = patch_record(B.get());
        ASSERT_TRUE(ra && rb);
        int err = 0;
        const int q = ks_xss_q_cnorm(ra.get(), rb.get(), &err);
        EXPECT_EQ(err, 0);
        // The records keep their trees; read the root cakes back.
        ks_sp2_tr *ta = ks_tree_biply(ra.get(), &err);
        ks_sp2_tr *tb = ks_tree_biply(rb.get(), &err);
        ASSERT_TRUE(ta && tb && ta->cake && tb->cake);
        const double nn = dot(v3(ta->cake->N), v3(tb->cake->N));
        const int formula = nn * nn + 2 * (ta->cake->bend + tb->cake->bend) >= 1 ? 1 : 0;
        EXPECT_EQ(q, formula);
        if (c.expect >= 0) {
            EXPECT_EQ(q, c.expect);
        }
        ks_db_sp2_tr(&ta);
        ks_db_sp2_tr(&tb);
    }
}

TEST(CommonNormalCakeTest, MissingRecordOrRefusedTree)
{
    SurfacePtr A = ground();
    BiplyPtr ra = patch_record(A.get());
    int err = 0;
    EXPECT_EQ(ks_xss_q_cnorm(ra.get(), nullptr, &err), -1);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_xss_q_cnorm(nullptr, ra.get(), nullptr), -1);

    SurfacePtr B = steep_bowl();
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        BiplyPtr a = patch_record(A.get()), b = patch_record(B.get());
        mem.fail_once(k);
        err = 0;
        const int q = ks_xss_q_cnorm(a.get(), b.get(), &err);
        const bool refused = mem.refusals() > 0;
        if (refused) {
            EXPECT_EQ(q, -1) << k;
            EXPECT_NE(err, 0) << k;
        }
        a.reset();
        b.reset();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(q, 1);
            break;
        }
    }
}

// ------------------------------------------------------ one seed's iteration

TEST(CommonNormalGuessTest, PlaneUnderABowl)
{
    SurfacePtr A = ground(), B = bowl(1, 1);
    ks_cnormd *list = nullptr;
    int vid = 7;
    const double uvA[2] = {0.3, 0.6}, uvB[2] = {0.7, 0.4};
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uvA, uvB, &list, &vid), 1);
    EXPECT_EQ(vid, 8);
    EXPECT_EQ(uvA[0], 0.3); // seeds untouched
    EXPECT_EQ(uvB[1], 0.4);
    ASSERT_EQ(members(list).size(), 1u);
    const ks_cnormd *r = list;
    EXPECT_EQ(r->V_id, 8);
    EXPECT_NEAR(r->pVa[0], 0.5, 1e-9);
    EXPECT_NEAR(r->pVa[1], 0.5, 1e-9);
    EXPECT_NEAR(r->pVb[0], 0.5, 1e-9);
    EXPECT_NEAR(r->pVb[1], 0.5, 1e-9);
    EXPECT_NEAR(r->Va[2], 0.0, 1e-12);
    EXPECT_NEAR(r->Vb[2], 1.0, 1e-9);
    EXPECT_EQ(r->uva[0], 0.3);
    EXPECT_EQ(r->uva[1], 0.6);
    EXPECT_EQ(r->uvb[0], 0.7);
    EXPECT_EQ(r->uvb[1], 0.4);
    EXPECT_EQ(r->uvboxa, nullptr);
    EXPECT_NEAR(r->dist, 1.0, 1e-9);
    EXPECT_EQ(r->samedir, 1);
    expect_common_normal(r, A.get(), B.get());

    // The same normal again from another seed is a duplicate.
    const double uvA2[2] = {0.6, 0.5}, uvB2[2] = {0.45, 0.55};
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uvA2, uvB2, &list, &vid), 0);
    EXPECT_EQ(vid, 8);
    EXPECT_EQ(members(list).size(), 1u);
    ks_db_cnorml(&list);
}

TEST(CommonNormalGuessTest, AntiparallelNormalsCountAsParallel)
{
    SurfacePtr A = ground(), B = bowl(1, 1, true);
    ks_cnormd *list = nullptr;
    int vid = 0;
    const double uvA[2] = {0.4, 0.4}, uvB[2] = {0.6, 0.6};
    ASSERT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uvA, uvB, &list, &vid), 1);
    EXPECT_LT(dot(v3(list->Na), v3(list->Nb)), -1 + 1e-12);
    EXPECT_EQ(list->samedir, 0);
    EXPECT_NEAR(list->dist, 1.0, 1e-9);
    expect_common_normal(list, A.get(), B.get());
    ks_db_cnorml(&list);
}

TEST(CommonNormalGuessTest, NewRecordsGoToTheEndOfTheRing)
{
    SurfacePtr A = ground(), B = bowl(1, 1), C = bowl(2, 1);
    ks_cnormd *list = nullptr;
    int vid = 0;
    const double uv[2] = {0.5, 0.5};
    ASSERT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uv, uv, &list, &vid), 1);
    // A record whose feet and uv differ from the first: shift its uv box out
    // of reach by moving the first record's parameters.
    list->pVa[0] = list->pVb[0] = 5.0;
    list->Va[0] = list->Vb[0] = 5.0;
    ASSERT_EQ(ks_find_cnorm_guess(A.get(), C.get(), uv, uv, &list, &vid), 1);
    const auto m = members(list);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->V_id, 1);
    EXPECT_EQ(m[1]->V_id, 2);
    EXPECT_EQ(list->prev, m[1]);
    EXPECT_NEAR(m[1]->Vb[2], 2.0, 1e-9);
    ks_db_cnorml(&list);
}

// A bowl resting on the plane z = 0 at (1/2, 1/2), the plane patch ending
// at x = 1/2 - e (its u = 1) with the contact e beyond that edge, the bowl
// lifted by h: the iteration is held at the patch edge, where the feet
// (1/2 - e, 1/2, 0) and (1/2, 1/2, h) do not lie on one normal line.  The
// surfaces touch at the edge within the tolerance when the feet are within
// it (sqrt(e^2 + h^2) <= KS_tol_dist); else there is no common normal.  Two
// seeds held at the edge give one record.
TEST(CommonNormalGuessTest, HeldAtThePatchEdgeWithinTheTolerance)
{
    struct Held {
        double e, h;
        int found;
    };
    const double t = KS_tol_dist;
    const Held cases[] = {
        {0.0, 0.0, 1},        {0.3 * t, 0.0, 1},    {0.9 * t, 0.0, 1}, {0.6 * t, 0.6 * t, 1},
        {0.6 * t, -0.6 * t, 1}, {1.2 * t, 0.0, 0},  {3.0 * t, 0.0, 0}, {0.8 * t, 0.8 * t, 0},
    };
    for (const Held &c : cases) {
        const double x1 = 0.5 - c.e;
        SurfacePtr A = flat({0, 0, 0}, {x1, 0, 0}, {0, 1, 0}, {x1, 1, 0}), B = bowl(c.h, 1);
        ks_cnormd *list = nullptr;
        int vid = 0;
        const double uvA[2] = {0.9, 0.45}, uvB[2] = {0.45, 0.55};
        EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uvA, uvB, &list, &vid), c.found) << c.e << " " << c.h;
        if (c.found == 1 && list) {
            EXPECT_NEAR(list->Va[0], x1, 1e-12) << c.e;
            EXPECT_NEAR(list->Va[1], 0.5, 1e-9) << c.e;
            EXPECT_NEAR(list->Va[2], 0.0, 1e-12) << c.e;
            EXPECT_NEAR(list->Vb[0], 0.5, 1e-9) << c.e;
            EXPECT_NEAR(list->Vb[1], 0.5, 1e-9) << c.e;
            EXPECT_NEAR(list->Vb[2], c.h, 1e-12) << c.e;
            EXPECT_NEAR(list->dist, c.h, 1e-12) << c.e;
            EXPECT_EQ(list->samedir, 1);
            // another seed held at the same edge: the same contact
            const double uvA2[2] = {0.95, 0.6}, uvB2[2] = {0.6, 0.4};
            EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uvA2, uvB2, &list, &vid), 0) << c.e;
            EXPECT_EQ(members(list).size(), 1u) << c.e;
        } else {
            EXPECT_EQ(list, nullptr) << c.e;
        }
        ks_db_cnorml(&list);
    }
}

TEST(CommonNormalGuessTest, NoCommonNormalOrBadSeed)
{
    SurfacePtr A = ground(), W = flat({2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1});
    SurfacePtr B = bowl(1, 1);
    ks_cnormd *list = nullptr;
    int vid = 3;
    const double uv[2] = {0.5, 0.5}, nan_uv[2] = {NAN, 0.5}, inf_uv[2] = {0.5, INFINITY};
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), W.get(), uv, uv, &list, &vid), 0);
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), nan_uv, uv, &list, &vid), 0);
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uv, inf_uv, &list, &vid), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(vid, 3);
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uv, uv, nullptr, &vid), -1);
    EXPECT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uv, uv, &list, nullptr), -1);
    EXPECT_EQ(ks_find_cnorm_guess(nullptr, B.get(), uv, uv, &list, &vid), -1);
}

TEST(CommonNormalGuessTest, RefusedRecordIsReported)
{
    SurfacePtr A = ground(), B = bowl(1, 1);
    const double uv[2] = {0.5, 0.5};
    // Warm the surfaces' cached data so that only the record is allocated.
    {
        ks_cnormd *warm = nullptr;
        int v = 0;
        ASSERT_EQ(ks_find_cnorm_guess(A.get(), B.get(), uv, uv, &warm, &v), 1);
        ks_db_cnorml(&warm);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_cnormd *list = nullptr;
        int vid = 4;
        const int r = ks_find_cnorm_guess(A.get(), B.get(), uv, uv, &list, &vid);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            ks_db_cnorml(&list);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(list, nullptr) << k;
        EXPECT_EQ(vid, 4) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// --------------------------------------------------- start pairs inside

// Start-pair arrays of exactly n entries each.
struct Starts {
    std::vector<double> uA, vA, uB, vB;
    explicit Starts(size_t n) : uA(n, NAN), vA(n, NAN), uB(n, NAN), vB(n, NAN) {}
    int run(ks_surface *A, ks_surface *B, int *err)
    {
        return ks_cnor_start_uv(A, B, uA.data(), vA.data(), uB.data(), vB.data(), err);
    }
};

TEST(CommonNormalStartsTest, TwoCurvedPatchesGiveOnlyTheMiddles)
{
    SurfacePtr A = bezier(2, 2, 2, 5, -1, 1, {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {0, 1, 1},
                                              {1, 1, 2}, {2, 1, 1}, {0, 2, 0}, {1, 2, 1}, {2, 2, 0}});
    SurfacePtr B = bowl(1, 1);
    Starts s(1);
    int err = 0;
    EXPECT_EQ(s.run(A.get(), B.get(), &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s.uA[0], 3.5);
    EXPECT_EQ(s.vA[0], 0.0);
    EXPECT_EQ(s.uB[0], 0.5);
    EXPECT_EQ(s.vB[0], 0.5);
}

struct PlaneCase {
    const char *what;
    int stype;
    bool plane_first;
    double bump;
};

// The plane z = 0 spanning x, y in [-1, 4] over u in [10, 20], v in [0, 1]:
// the point (x, y, 0) sits at u = 10 + 2 (x + 1), v = (y + 1) / 5.
SurfacePtr floor_plane(int stype)
{
    return flat({-1, -1, 0}, {4, -1, 0}, {-1, 4, 0}, {4, 4, 0}, 10, 20, 0, 1, stype);
}

TEST(CommonNormalStartsTest, ExtremeInteriorControlPointGivesOneStartPair)
{
    const PlaneCase cases[] = {
        {"plane first, raised point", KS_PLANE, true, 1.0},
        {"plane second, raised point", KS_PLANE, false, 1.0},
        {"plane first, lowered point", KS_PLANE, true, -0.5},
        {"planar quadrilateral first", KS_PLNQUAD, true, 1.0},
        {"planar quadrilateral second", KS_PLNQUAD, false, -0.5},
    };
    for (const PlaneCase &c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr P = floor_plane(c.stype), S = ramp(c.bump);
        ASSERT_EQ(ks_get_srf_type(P.get()), c.stype);
        // (mu - 1)(mv - 1) + 1 of the bicubic.
        Starts s(5);
        int err = 0;
        const int n = c.plane_first ? s.run(P.get(), S.get(), &err) : s.run(S.get(), P.get(), &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(n, 2);
        const std::vector<double> &pu = c.plane_first ? s.uA : s.uB;
        const std::vector<double> &pv = c.plane_first ? s.vA : s.vB;
        const std::vector<double> &su = c.plane_first ? s.uB : s.uA;
        const std::vector<double> &sv = c.plane_first ? s.vB : s.vA;
        EXPECT_EQ(pu[0], 15.0);
        EXPECT_EQ(pv[0], 0.5);
        EXPECT_EQ(su[0], 1.5);
        EXPECT_EQ(sv[0], 1.5);
        // The vertical line through the net point (1, 1) meets the patch
        // where x = y = 1, that is at (1, 1); its foot on the plane is at
        // u = 14, v = 0.4.
        EXPECT_NEAR(su[1], 1.0, 1e-7);
        EXPECT_NEAR(sv[1], 1.0, 1e-7);
        const V3 hit = v3(srftest::eval(S.get(), su[1], sv[1]));
        EXPECT_NEAR(hit[0], 1.0, 1e-7);
        EXPECT_NEAR(hit[1], 1.0, 1e-7);
        EXPECT_NEAR(pu[1], 14.0, 1e-9);
        EXPECT_NEAR(pv[1], 0.4, 1e-9);
        const V3 foot = v3(srftest::eval(P.get(), pu[1], pv[1]));
        EXPECT_NEAR(foot[0], 1.0, 1e-9);
        EXPECT_NEAR(foot[1], 1.0, 1e-9);
    }
}

TEST(CommonNormalStartsTest, FlatNetFillsTheArraysExactly)
{
    // Every interior point of a flat net is a (non-strict) extreme: the
    // arrays sized (mu - 1)(mv - 1) + 1 are filled to the last entry.
    std::vector<V3> pts;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            pts.push_back({double(i), double(k), 1.0});
    SurfacePtr S = bezier(3, 3, 0, 3, 0, 3, pts), P = floor_plane(KS_PLANE);
    Starts s(5);
    int err = 0;
    EXPECT_EQ(s.run(S.get(), P.get(), &err), 5);
    EXPECT_EQ(err, 0);
    for (int k = 1; k < 5; ++k) {
        const V3 a = v3(srftest::eval(S.get(), s.uA[k], s.vA[k]));
        const V3 b = v3(srftest::eval(P.get(), s.uB[k], s.vB[k]));
        EXPECT_NEAR(a[0], b[0], 1e-7);
        EXPECT_NEAR(a[1], b[1], 1e-7);
        EXPECT_NEAR(b[2], 0.0, 1e-12);
    }
}

TEST(CommonNormalStartsTest, FootOutsideThePlaneTakesItsMiddle)
{
    // The plane covers x, y in [2, 4] only; the foot (1, 1, 0) is outside.
    SurfacePtr P = flat({2, 2, 0}, {4, 2, 0}, {2, 4, 0}, {4, 4, 0}, 0, 1, 0, 1);
    SurfacePtr S = ramp(1.0);
    Starts s(5);
    int err = 0;
    ASSERT_EQ(s.run(P.get(), S.get(), &err), 2);
    EXPECT_EQ(s.uA[1], 0.5);
    EXPECT_EQ(s.vA[1], 0.5);
    EXPECT_NEAR(s.uB[1], 1.0, 1e-7);
    EXPECT_NEAR(s.vB[1], 1.0, 1e-7);
}

TEST(CommonNormalStartsTest, BadArguments)
{
    SurfacePtr A = bowl(1, 1);
    Starts s(1);
    int err = 0;
    EXPECT_EQ(ks_cnor_start_uv(A.get(), nullptr, s.uA.data(), s.vA.data(), s.uB.data(),
                               s.vB.data(), &err),
              0);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_cnor_start_uv(A.get(), A.get(), nullptr, s.vA.data(), s.uB.data(), s.vB.data(),
                               &err),
              0);
    EXPECT_EQ(err, 1);
}

} // namespace

// ------------------------------------------------------ the whole search

namespace {

// z = s ((x - cx)^2 + (y - cy)^2) with x = u, y = v over [0, 1]^2.
SurfacePtr dish(double s, double cx, double cy)
{
    auto b = [](double c, int i) { return i == 0 ? c * c : i == 1 ? c * c - c : (1 - c) * (1 - c); };
    std::vector<V3> pts;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            pts.push_back({i / 2.0, k / 2.0, s * (b(cx, i) + b(cy, k))});
    return bezier(2, 2, 0, 1, 0, 1, pts);
}

// The same over two spans in u (knots 0, 0.5, 1), x = u still.
SurfacePtr dish2(double s, double cx, double cy)
{
    const double ua[4][2] = {{0, 0}, {0, 0.5}, {0.5, 1}, {1, 1}};
    const double vb[3] = {cy * cy, cy * cy - cy, (1 - cy) * (1 - cy)};
    std::vector<double> pts;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) {
            const double x = 0.5 * (ua[i][0] + ua[i][1]);
            pts.insert(pts.end(),
                       {x, k / 2.0, s * ((ua[i][0] - cx) * (ua[i][1] - cx) + vb[k])});
        }
    return srftest::surface(3, 2, 2, {0, 0, 0.5, 1, 1}, {0, 0, 1, 1}, pts);
}

// One bispan pair over hand-built trees: every bispan of each surface is a
// leaf with its patch record, each leaf of A linked to B's leaf of the pair
// and back.  Edge crossing rings put on the links are freed here.
struct HandPair {
    ks_surface *A, *B;
    std::vector<BiplyPtr> recA;
    BiplyPtr recB;
    ks_xss_tnode rootA{}, leafA[2]{}, leafB{};
    ks_xss_ovref linkA[2]{}, linkB{};
    ks_Hspsp h{};
    ks_xss_spA spA{};
    ks_spAspB pair{};

    // spans: 1 or 2 spans of A in u; the pair is A's first bispan with B's.
    HandPair(ks_surface *a, ks_surface *b, int spans) : A(a), B(b)
    {
        ks_snode *nodes[2] = {a->node0, a->node0->unext};
        for (int s = 0; s < spans; ++s) {
            recA.push_back(patch_record(a, nodes[s]));
            ks_xss_tnode &L = leafA[s];
            L.nu = L.nv = 1;
            L.su = s;
            L.snode = nodes[s];
            L.bsp = recA.back().get();
            L.tnode = &linkA[s];
            linkA[s].leaf = &leafB;
        }
        recB = patch_record(b);
        leafB.nu = leafB.nv = 1;
        leafB.snode = b->node0;
        leafB.bsp = recB.get();
        leafB.tnode = &linkB;
        linkB.leaf = &leafA[0];
        if (spans == 2) {
            rootA.nu = 2;
            rootA.nv = 1;
            rootA.snode = a->node0;
            rootA.child[0] = &leafA[0];
            rootA.child[1] = &leafA[1];
            leafA[0].parent = leafA[1].parent = &rootA;
            h.treeA = &rootA;
        } else {
            h.treeA = &leafA[0];
        }
        h.srfA = a;
        h.srfB = b;
        h.treeB = &leafB;
        spA.owner = &h;
        spA.nodeA = a->node0;
        pair.owner = &spA;
        pair.nodeB = b->node0;
    }
    ~HandPair()
    {
        for (auto &l : linkA)
            for (auto &r : l.exbi)
                ks_db_csxdl_eps(&r);
        for (auto &r : linkB.exbi)
            ks_db_csxdl_eps(&r);
    }
    static void put(ks_csxd_eps *&slot, double t, double u, double v)
    {
        const double uv[2] = {u, v};
        ks_csxd_eps *r = ks_bld_csxd_eps(t, uv, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        if (!slot) {
            slot = r;
            return;
        }
        r->prev = slot->prev;
        r->next = slot;
        slot->prev->next = r;
        slot->prev = r;
    }
    int run(ks_cnormd **list, int *vid, int *err) { return ks_find_cnorm(&h, &pair, list, vid, err); }
};

} // namespace

TEST(CommonNormalSearchTest, CurvedPatchesTouchingInsideUseTheMiddleSeed)
{
    // A bowl and a cap touching at (0.3, 0.6, 0); no edge crossings.
    SurfacePtr A = dish(1, 0.3, 0.6), B = dish(-2, 0.3, 0.6);
    HandPair hp(A.get(), B.get(), 1);
    ks_surface *PA = ks_Bez_biply(hp.recA[0].get()), *PB = ks_Bez_biply(hp.recB.get());
    Starts s(1);
    int err = 0;
    ASSERT_EQ(s.run(PA, PB, &err), 1);

    ks_cnormd *list = nullptr;
    int vid = 10;
    EXPECT_EQ(hp.run(&list, &vid, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(members(list).size(), 1u);
    EXPECT_EQ(vid, 11);
    EXPECT_EQ(list->V_id, 11);
    EXPECT_EQ(list->uva[0], 0.5);
    EXPECT_EQ(list->uva[1], 0.5);
    EXPECT_EQ(list->uvb[0], 0.5);
    EXPECT_EQ(list->uvb[1], 0.5);
    EXPECT_NEAR(list->pVa[0], 0.3, 1e-8);
    EXPECT_NEAR(list->pVa[1], 0.6, 1e-8);
    EXPECT_NEAR(list->pVb[0], 0.3, 1e-8);
    EXPECT_NEAR(list->pVb[1], 0.6, 1e-8);
    EXPECT_NEAR(list->dist, 0.0, 1e-12);
    EXPECT_EQ(list->samedir, 1);
    expect_common_normal(list, A.get(), B.get());
    ks_db_cnorml(&list);
}

TEST(CommonNormalSearchTest, EdgeCrossingsSeedFirst)
{
    SurfacePtr A = dish(1, 0.3, 0.6), B = dish(-2, 0.3, 0.6);
    struct Case {
        const char *what;
        bool on_A;
        int side;
        double t;
        double uv[2];
        double seedA[2], seedB[2];
    } cases[] = {
        {"A's side 0", true, 0, 0.35, {0.2, 0.4}, {0.35, 0.0}, {0.2, 0.4}},
        {"A's side 1", true, 1, 0.7, {0.25, 0.65}, {1.0, 0.7}, {0.25, 0.65}},
        {"B's side 2", false, 2, 0.1, {0.4, 0.5}, {0.4, 0.5}, {0.1, 1.0}},
        {"B's side 3", false, 3, 0.45, {0.3, 0.3}, {0.3, 0.3}, {0.0, 0.45}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandPair hp(A.get(), B.get(), 1);
        ks_xss_tnode &own = c.on_A ? hp.leafA[0] : hp.leafB;
        ks_xss_ovref &link = c.on_A ? hp.linkA[0] : hp.linkB;
        own.edge_on[c.side] = 1;
        HandPair::put(link.exbi[c.side], c.t, c.uv[0], c.uv[1]);
        ks_cnormd *list = nullptr;
        int vid = 0, err = 0;
        EXPECT_EQ(hp.run(&list, &vid, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(members(list).size(), 1u);
        EXPECT_EQ(list->uva[0], c.seedA[0]);
        EXPECT_EQ(list->uva[1], c.seedA[1]);
        EXPECT_EQ(list->uvb[0], c.seedB[0]);
        EXPECT_EQ(list->uvb[1], c.seedB[1]);
        EXPECT_NEAR(list->pVa[0], 0.3, 1e-8);
        EXPECT_NEAR(list->pVa[1], 0.6, 1e-8);
        expect_common_normal(list, A.get(), B.get());
        ks_db_cnorml(&list);

        // Without the ownership flag the ring is not read.
        own.edge_on[c.side] = 0;
        EXPECT_EQ(hp.run(&list, &vid, &err), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->uva[0], 0.5);
        ks_db_cnorml(&list);
    }
}

TEST(CommonNormalSearchTest, EdgeOwnedByTheNeighbourIsReadThroughItsLink)
{
    // A spans u in [0, 0.5] and [0.5, 1]; the pair is its first bispan.  The
    // shared side (1 of the first, 3 of the second) belongs to the second.
    SurfacePtr A = dish2(1, 0.3, 0.6), B = dish(-2, 0.3, 0.6);
    HandPair hp(A.get(), B.get(), 2);
    hp.leafA[1].edge_on[3] = 1;
    HandPair::put(hp.linkA[1].exbi[3], 0.55, 0.35, 0.55);
    ks_cnormd *list = nullptr;
    int vid = 0, err = 0;
    EXPECT_EQ(hp.run(&list, &vid, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->uva[0], 0.5);
    EXPECT_EQ(list->uva[1], 0.55);
    EXPECT_EQ(list->uvb[0], 0.35);
    EXPECT_EQ(list->uvb[1], 0.55);
    EXPECT_NEAR(list->pVa[0], 0.3, 1e-8);
    EXPECT_NEAR(list->pVa[1], 0.6, 1e-8);
    expect_common_normal(list, A.get(), B.get());
    ks_db_cnorml(&list);

    // A neighbour that does not own the side gives nothing from it.
    hp.leafA[1].edge_on[3] = 0;
    EXPECT_EQ(hp.run(&list, &vid, &err), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->uva[1], 0.5);
    ks_db_cnorml(&list);
}

TEST(CommonNormalSearchTest, PlaneAgainstRaisedControlPoint)
{
    SurfacePtr P = floor_plane(KS_PLANE), S = ramp(1.0);
    HandPair hp(P.get(), S.get(), 1);
    ks_cnormd *list = nullptr;
    int vid = 0, err = 0;
    const int n = hp.run(&list, &vid, &err);
    EXPECT_EQ(err, 0);
    EXPECT_GE(n, 1);
    EXPECT_EQ(static_cast<int>(members(list).size()), n);
    EXPECT_EQ(vid, n);
    for (ks_cnormd *r : members(list)) {
        expect_common_normal(r, P.get(), S.get());
        // The ramp's only level point is its top near the raised net point.
        EXPECT_NEAR(r->Vb[0], 1.0, 0.6);
        EXPECT_NEAR(r->Vb[1], 1.0, 0.6);
    }
    ks_db_cnorml(&list);
}

TEST(CommonNormalSearchTest, PatchesThatCannotHoldANormal)
{
    // Two perpendicular flat patches: the cake test says no.
    SurfacePtr A = ground(), B = wall();
    HandPair hp(A.get(), B.get(), 1);
    ks_cnormd *list = nullptr;
    int vid = 0, err = 0;
    EXPECT_EQ(hp.run(&list, &vid, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(list, nullptr);

    // A pair whose bispans are not leaves of the trees holds nothing.
    hp.pair.nodeB = B->node0->unext;
    EXPECT_EQ(hp.run(&list, &vid, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(list, nullptr);

    EXPECT_EQ(ks_find_cnorm(nullptr, &hp.pair, &list, &vid, &err), 0);
    EXPECT_EQ(err, 1);
}

TEST(CommonNormalSearchTest, RefusedAllocationsLeaveNothing)
{
    SurfacePtr P = floor_plane(KS_PLANE), S = ramp(1.0);
    HandPair hp(P.get(), S.get(), 1);
    hp.leafA[0].edge_on[0] = 1;
    HandPair::put(hp.linkA[0].exbi[0], 14.0, 1.2, 0.9);
    HandPair::put(hp.linkA[0].exbi[0], 16.0, 2.2, 0.9);
    ks_cnormd *list = nullptr;
    int vid = 0, err = 0;
    // A first run builds the trees and type records the patches keep.
    const int n = hp.run(&list, &vid, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GE(n, 1);
    ks_db_cnorml(&list);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        vid = 5;
        err = 0;
        const int r = hp.run(&list, &vid, &err);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, n);
            EXPECT_EQ(vid, 5 + n);
            ks_db_cnorml(&list);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_NE(err, 0) << k;
        EXPECT_EQ(list, nullptr) << k;
        EXPECT_EQ(vid, 5) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(CommonNormalSearchTest, RandomPatchesGiveOnlyTrueCommonNormals)
{
    // Random one-span patches (plain and rational, some against a plane),
    // seeded from random edge crossings as well as from inside: whatever is
    // found must be a common normal.
    const srftest::RandomShape shapes[] = {
        {2, 2, 1, 1, 0, 0, false, true},
        {3, 2, 1, 1, 0, 0, false, true},
        {3, 3, 1, 1, 1, 0, false, true},
        {2, 3, 1, 1, 0, -1, false, true},
    };
    int found = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const auto &shape = shapes[seed % 4];
        SurfacePtr A = seed % 5 == 0 ? floor_plane(KS_PLANE)
                                     : srftest::random_surface(shape, seed);
        SurfacePtr B = srftest::random_surface(shapes[(seed + 1) % 4], seed + 1000);
        ASSERT_TRUE(A && B);
        if (seed % 5 == 0) { // scale the ramp-sized plane to the random boxes
            for (ks_snode *r = A->node0; r; r = r->vnext)
                for (ks_snode *nd = r; nd; nd = nd->unext)
                    nd->Pw[2] = -0.3;
        }
        HandPair hp(A.get(), B.get(), 1);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto domain_point = [&](const ks_surface *s, double *uv) {
            uv[0] = *s->node0->u + unit(rng) * (*s->noden->u - *s->node0->u);
            uv[1] = *s->node0->v + unit(rng) * (*s->noden->v - *s->node0->v);
        };
        for (int side = 0; side < 4; ++side) {
            hp.leafA[0].edge_on[side] = 1;
            hp.leafB.edge_on[side] = 1;
            for (int k = 0; k < 2; ++k) {
                double uvA[2], uvB[2];
                domain_point(A.get(), uvA);
                domain_point(B.get(), uvB);
                HandPair::put(hp.linkA[0].exbi[side], side % 2 ? uvA[1] : uvA[0], uvB[0], uvB[1]);
                HandPair::put(hp.linkB.exbi[side], side % 2 ? uvB[1] : uvB[0], uvA[0], uvA[1]);
            }
        }
        ks_cnormd *list = nullptr;
        int vid = 0, err = 0;
        const int n = hp.run(&list, &vid, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(static_cast<int>(members(list).size()), n);
        EXPECT_EQ(vid, n);
        for (ks_cnormd *r : members(list))
            expect_common_normal(r, A.get(), B.get());
        found += n;
        ks_db_cnorml(&list);
    }
    // The random pairs are not all without common normals.
    EXPECT_GT(found, 0);
}

namespace {

// Both trees of a surface pair with their edge crossings, prepared as the
// pipeline does, and the search run on every touching leaf pair.
struct TreePair {
    ks_Hspsp h{};
    int err = 0;
    TreePair(ks_surface *A, ks_surface *B, double tol = KS_tol_dist)
    {
        h.srfA = A;
        h.srfB = B;
        ks_xss_tree_prep(A, B, 0, tol, &h.treeA, &h.treeB, &err);
        if (!err)
            ks_xss_g_exbi_all(&h, tol, &err);
    }
    ~TreePair()
    {
        ks_xss_db_ve(&h.ve);
        ks_xss_db_tree(&h.treeA);
        ks_xss_db_tree(&h.treeB);
    }
    // Calls f(leafA, leafB, ring, count) for every touching pair; stops at
    // a failure of the search.
    template <class F> void each_pair(int *vid, F f)
    {
        for (ks_xss_tnode *la = ks_xss_tree_init_leaf(h.treeA); la; la = ks_xss_tree_next_leaf(la))
            for (ks_xss_ovref *l = la->tnode; l; l = l->next) {
                ks_spA spa{};
                spa.next = spa.prev = &spa;
                spa.owner = &h;
                spa.nodeA = la->snode;
                ks_spAspB pair{};
                pair.next = pair.prev = &pair;
                pair.owner = &spa;
                pair.nodeB = l->leaf->snode;
                ks_cnormd *list = nullptr;
                int e = 0;
                const int n = ks_find_cnorm(&h, &pair, &list, vid, &e);
                EXPECT_EQ(e, 0);
                f(la, l->leaf, list, n);
                ks_db_cnorml(&list);
                if (e)
                    return;
            }
    }
};

} // namespace

TEST(CommonNormalSearchTest, TreesOfTouchingSurfaces)
{
    // A bowl of two spans in u touching a cap at (0.3, 0.6, 0): the bispan
    // pair holding that point finds it (dist 0) from inside.
    SurfacePtr A = dish2(1, 0.3, 0.6), B = dish(-2, 0.3, 0.6);
    TreePair tp(A.get(), B.get());
    ASSERT_EQ(tp.err, 0);
    ASSERT_NE(tp.h.treeA, nullptr);
    int vid = 0, touching = 0, pairs = 0;
    tp.each_pair(&vid, [&](ks_xss_tnode *la, ks_xss_tnode *, ks_cnormd *list, int n) {
        ++pairs;
        EXPECT_EQ(static_cast<int>(members(list).size()), n);
        for (ks_cnormd *r : members(list)) {
            expect_common_normal(r, A.get(), B.get());
            if (std::fabs(r->dist) < 1e-9) {
                ++touching;
                EXPECT_EQ(la->snode, A->node0);
                EXPECT_NEAR(r->pVa[0], 0.3, 1e-8);
                EXPECT_NEAR(r->pVa[1], 0.6, 1e-8);
                EXPECT_NEAR(r->pVb[0], 0.3, 1e-8);
                EXPECT_NEAR(r->pVb[1], 0.6, 1e-8);
            }
        }
    });
    EXPECT_GE(pairs, 1);
    EXPECT_EQ(touching, 1);
}

TEST(CommonNormalSearchTest, TreesOfRandomSurfaces)
{
    // Random surfaces of several bispans, crossing each other in their
    // common box: every common normal found, in every touching pair, is
    // one; some of them grow from the edge crossings.
    const srftest::RandomShape shapes[] = {
        {2, 2, 2, 2, 0, 0, false, true},
        {3, 2, 2, 1, 0, 0, false, true},
        {2, 3, 2, 2, 1, 0, false, true},
        {3, 3, 2, 2, 0, 0, true, false},
    };
    int pairs = 0, from_edges = 0;
    auto on_side = [](const ks_snode *n, const double *uv) {
        const double u0 = *n->u, v0 = *n->v;
        const ks_snode *nu = n->unext, *nv = n->vnext;
        while (nu && *nu->u == u0)
            nu = nu->unext;
        while (nv && *nv->v == v0)
            nv = nv->vnext;
        return uv[0] == u0 || uv[1] == v0 || (nu && uv[0] == *nu->u) || (nv && uv[1] == *nv->v);
    };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SurfacePtr A = srftest::random_surface(shapes[seed % 4], seed);
        SurfacePtr B = srftest::random_surface(shapes[(seed + 2) % 4], seed + 500);
        ASSERT_TRUE(A && B);
        TreePair tp(A.get(), B.get());
        ASSERT_EQ(tp.err, 0);
        int vid = 0, total = 0;
        tp.each_pair(&vid, [&](ks_xss_tnode *la, ks_xss_tnode *lb, ks_cnormd *list, int n) {
            ++pairs;
            total += n;
            EXPECT_EQ(static_cast<int>(members(list).size()), n);
            for (ks_cnormd *r : members(list)) {
                expect_common_normal(r, A.get(), B.get());
                if (on_side(la->snode, r->uva) || on_side(lb->snode, r->uvb))
                    ++from_edges;
            }
        });
        EXPECT_EQ(vid, total);
    }
    EXPECT_GT(pairs, 0);
    EXPECT_GT(from_edges, 0);
}
