// Common normals of a bispan pair: the quick cake test, the checked
// iteration from one seed, the start pairs inside two patches and the whole
// search over hand-built leaves.  Geometry is checked against points and
// normals computed from the control nets alone (srftest::eval and central
// differences), and against positions the test surfaces are built to have.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "curve_intersect/bounding_cake.h"
#include "curve_intersect/patch_record.h"
#include "curve_intersect/surface_crossing_ring.h"
#include "ks_test.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"
#include "owned_objects.h"
#include "surface/surface_properties.h"
#include "surface_fixtures.h"
#include "surface_intersect/common_normal_records.h"
#include "surface_intersect/common_normal_search.h"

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

// The unit normal of s at (u, v) from central differences of the net-only
// evaluation.
V3 fd_normal(const ks_surface *s, double u, double v)
{
    const double h = 1e-6;
    const V3 Su = sub(v3(srftest::eval(s, u + h, v)), v3(srftest::eval(s, u - h, v)));
    const V3 Sv = sub(v3(srftest::eval(s, u, v + h)), v3(srftest::eval(s, u, v - h)));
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
    EXPECT_LT(len(sub(v3(r->Va), v3(srftest::eval(A, r->pVa[0], r->pVa[1])))), 1e-9);
    EXPECT_LT(len(sub(v3(r->Vb), v3(srftest::eval(B, r->pVb[0], r->pVb[1])))), 1e-9);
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
