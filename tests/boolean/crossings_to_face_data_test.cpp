// Crossings of trimming edges with faces of the other side turned into
// face/face records: uv directions, vertex parameters, the records of
// transversal crossings with their orientation, vertex-on-vertex contacts,
// point averaging and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "boolean/face_face/crossing_directions.h"
#include "boolean/records/crossing_lookup.h"
#include "boolean/face_face/crossings_to_face_data.h"
#include "boolean/classification/edge_face_crossings.h"
#include "boolean/records/edge_face_data.h"
#include "topology/classification/vertex_parameter.h"
#include "error_hooks.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/surface/surface_attributes.h"
#include "shell_fixtures.h"
#include "surface_intersect/resolution/pole_branches.h"
#include "topology_fixtures.h"

namespace {

using V3 = std::array<double, 3>;

// ---------------------------------------------------------------- uv directions

struct PdirCase {
    int flag;
    V3 D, Su, Sv;
    int result;
    double a, b; // expected out when result is 0
};

TEST(SetPdirFfx, AxisAndDegenerateCases)
{
    const double r = std::sqrt(0.5);
    const PdirCase cases[] = {
        // Su vanishes: along +-v by the sign of D.Sv.
        {0, {0, 1, 0}, {0, 0, 0}, {0, 2, 0}, 0, 0, 1},
        {0, {0, -1, 0}, {0, 0, 0}, {0, 2, 0}, 0, 0, -1},
        {0, {1, 0, 0}, {0, 0, 0}, {0, 2, 0}, 0, 0, -1}, // D.Sv = 0: not > 0
        {1, {0, 1, 0}, {0, 0, 0}, {0, 2, 0}, 0, 0, -1},
        // Both vanish.
        {0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 2, 0, 0},
        {1, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 2, 0, 0},
        // Parallel partials: along +-u.
        {0, {-1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, -1, 0},
        {0, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, 1, 0},
        // General skew partials: a Su + b Sv parallel to D.
        {0, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, 0, -r, r},
        {1, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, 0, r, -r},
        // D normal to the surface: no direction.
        {0, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1, 0, 0},
        // Snapped: the u component below KS_tol_mach10 becomes 0.
        {0, {1e-17, 1, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0, 1},
    };
    for (const PdirCase &c : cases) {
        double out[2] = {7, 7};
        int err = 5;
        EXPECT_EQ(ks_set_pdir_ffx(c.flag, c.D.data(), c.Su.data(), c.Sv.data(), out, &err), c.result)
            << c.D[0] << c.D[1] << c.Su[0] << c.Sv[0];
        EXPECT_EQ(err, 0);
        if (c.result == 0) {
            EXPECT_NEAR(out[0], c.a, 1e-14);
            EXPECT_NEAR(out[1], c.b, 1e-14);
            EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0, 1e-14);
        } else {
            EXPECT_EQ(out[0], 7.0);
            EXPECT_EQ(out[1], 7.0);
        }
    }
}

TEST(SetPdirFfx, ImageMatchesDirectionOnRandomPartials)
{
    std::mt19937 gen(4711);
    std::uniform_real_distribution<double> U(-2, 2);
    for (int k = 0; k < 200; ++k) {
        V3 Su{U(gen), U(gen), U(gen)}, Sv{U(gen), U(gen), U(gen)};
        const double a0 = U(gen), b0 = U(gen);
        V3 D;
        for (int i = 0; i < 3; ++i)
            D[i] = a0 * Su[i] + b0 * Sv[i];
        double out[2];
        int err = 1;
        ASSERT_EQ(ks_set_pdir_ffx(0, D.data(), Su.data(), Sv.data(), out, &err), 0);
        // D lies in the tangent plane: out is (a0, b0) made unit.
        const double n = std::hypot(a0, b0);
        EXPECT_NEAR(out[0], a0 / n, 1e-9);
        EXPECT_NEAR(out[1], b0 / n, 1e-9);
    }
}

TEST(SetPdirFfx, NonFiniteInputAnswersNoDirection)
{
    const double nan = std::nan("");
    double D[3] = {nan, 0, 0}, Su[3] = {1, 0, 0}, Sv[3] = {0, 1, 0}, out[2] = {3, 3};
    int err = 9;
    EXPECT_EQ(ks_set_pdir_ffx(0, D, Su, Sv, out, &err), 1);
    EXPECT_EQ(err, 0);
    D[0] = 1;
    Sv[1] = INFINITY;
    EXPECT_EQ(ks_set_pdir_ffx(0, D, Su, Sv, out, &err), 1);
    EXPECT_EQ(out[0], 3.0);
}

TEST(SetDirFfx, ParallelVectorsZeroTheOutput)
{
    struct C {
        V3 A, B;
        int result;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 2}, 1},
        {{0, 0, 1}, {0, 0, -3}, -1},
        {{0, 0, 0}, {0, 0, 1}, 2},
        {{0, 1, 0}, {0, 0, 0}, 2},
    };
    for (const C &c : cases) {
        double out[3] = {5, 5, 5};
        EXPECT_EQ(ks_set_dir_ffx(c.A.data(), c.B.data(), out), c.result);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[1], 0.0);
        EXPECT_EQ(out[2], 0.0);
    }
    double out[3];
    const double A[3] = {1, 0, 0}, B[3] = {0, 3, 0};
    ASSERT_EQ(ks_set_dir_ffx(A, B, out), 0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
}

// ---------------------------------------------------------------- vertex parameters

TEST(AtVertexEdge, DomainEndsWithinKnotTolerance)
{
    ks_curve *c = topotest::line({0, 0, 0}, {1, 0, 0}, 2.0, 5.0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ks_at_V_edge(2.0 + KS_tol_knot, c), -1);
    EXPECT_EQ(ks_at_V_edge(2.0, c), -1);
    EXPECT_EQ(ks_at_V_edge(2.0 + 4 * KS_tol_knot, c), 0);
    EXPECT_EQ(ks_at_V_edge(3.5, c), 0);
    EXPECT_EQ(ks_at_V_edge(5.0 - KS_tol_knot, c), 1);
    EXPECT_EQ(ks_at_V_edge(6.0, c), 1);
    EXPECT_EQ(ks_at_V_edge(std::nan(""), c), 2);
    EXPECT_EQ(ks_at_V_edge(3.0, nullptr), 2);
    ks_ob *ob = c;
    ks_delete(&ob);
}

TEST(AtVertexTedge, ThreeDCurveElsePcurve)
{
    // 3-D curve over [0, 1], pcurve over [10, 20]: the 3-D curve decides.
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}, 10, 20), topotest::line({0, 0, 0}, {1, 0, 0}));
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(ks_at_V_tedge(0.0, te), -1);
    EXPECT_EQ(ks_at_V_tedge(1.0, te), 1);
    EXPECT_EQ(ks_at_V_tedge(0.5, te), 0);
    EXPECT_EQ(ks_at_V_tedge(10.0, te), 1);
    ks_ob *ob = te;
    ks_delete(&ob);
    // Without 3-D curve: the pcurve.
    te = topotest::tedge(topotest::line({0, 0}, {1, 0}, 10, 20), nullptr);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(ks_at_V_tedge(10.0, te), -1);
    EXPECT_EQ(ks_at_V_tedge(15.0, te), 0);
    EXPECT_EQ(ks_at_V_tedge(20.0, te), 1);
    ob = te;
    ks_delete(&ob);
    EXPECT_EQ(ks_at_V_tedge(0.0, nullptr), 2);
}

// ---------------------------------------------------------------- face/face records

// A planar face on O + u e1 + v e2 over the uv box of the polygon, whose one
// loop is the counter-clockwise polygon (uv corners) with straight 3-D edges.
ks_face *plane_face(const V3 &O, const V3 &e1, const V3 &e2, const std::vector<std::vector<double>> &poly,
                    int flipnorm = 0)
{
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (const auto &p : poly) {
        u0 = std::min(u0, p[0]);
        u1 = std::max(u1, p[0]);
        v0 = std::min(v0, p[1]);
        v1 = std::max(v1, p[1]);
    }
    auto at = [&](double u, double v) {
        return std::vector<double>{O[0] + u * e1[0] + v * e2[0], O[1] + u * e1[1] + v * e2[1],
                                   O[2] + u * e1[2] + v * e2[2]};
    };
    ks_tedge *te0 = nullptr;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto &A = poly[i], &B = poly[(i + 1) % poly.size()];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, topotest::line(at(A[0], A[1]), at(B[0], B[1])), 0.0, 0, -1, 1,
                                 topotest::line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    std::vector<double> pts;
    for (double v : {v0, v1})
        for (double u : {u0, u1})
            for (double x : at(u, v))
                pts.push_back(x);
    ks_surface *s = srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
    ks_set_stype(s);
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    return ks_bld_face(nullptr, nullptr, nullptr, s, flipnorm, 0, bnd);
}

// The records of the face/face data, with their face pair.
struct Found {
    ks_face *fA, *fB;
    ks_ffxd *x;
};

std::vector<Found> records_of(ks_ffxdh *h)
{
    std::vector<Found> out;
    ks_fAfBxd *p0 = h->fAfBxd, *p = p0;
    if (!p)
        return out;
    do {
        if (ks_ffxd *x0 = p->ffxd) {
            ks_ffxd *x = x0;
            do {
                out.push_back({p->fA, p->fB, x});
                x = x->next;
            } while (x != x0);
        }
        p = p->next;
    } while (p != p0);
    return out;
}

// The orientation rule and the geometry every transversal record must
// carry: revA = flipnormA xor (sideA = -1), revB = not flipnormB xor
// (sideB = -1); uv points on both surfaces at the record's point; the uv
// directions mapping to dV; dV along nB x nA.
void expect_sound_record(const Found &f, double tol = 1e-9)
{
    const ks_ffxd *x = f.x;
    EXPECT_EQ(x->flagA, (f.fA->flipnorm != 0) != (x->codeA == -1) ? 1 : 0);
    EXPECT_EQ(x->flagB, (f.fB->flipnorm == 0) != (x->codeB == -1) ? 1 : 0);
    EXPECT_EQ(x->dir1, 0);
    double PA[3], SuA[3], SvA[3], NA[3], PB[3], SuB[3], SvB[3], NB[3];
    ASSERT_GE(ks_eval_face_1_n(x->uvA[0], x->uvA[1], f.fA, PA, SuA, SvA, NA), 0);
    ASSERT_GE(ks_eval_face_1_n(x->uvB[0], x->uvB[1], f.fB, PB, SuB, SvB, NB), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(PA[i], x->P[i], tol);
        EXPECT_NEAR(PB[i], x->P[i], tol);
    }
    const double c[3] = {NB[1] * NA[2] - NB[2] * NA[1], NB[2] * NA[0] - NB[0] * NA[2], NB[0] * NA[1] - NB[1] * NA[0]};
    const double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x->D[i], c[i] / lc, 1e-9);
    for (int s = 0; s < 2; ++s) {
        const double *du = s ? x->duvB : x->duvA;
        const double *Su = s ? SuB : SuA, *Sv = s ? SvB : SvA;
        double img[3], n = 0;
        for (int i = 0; i < 3; ++i) {
            img[i] = du[0] * Su[i] + du[1] * Sv[i];
            n += img[i] * img[i];
        }
        n = std::sqrt(n);
        double d = 0;
        for (int i = 0; i < 3; ++i)
            d += img[i] / n * x->D[i];
        EXPECT_NEAR(d, 1.0, 1e-9);
    }
}

// Crossing lists of two faces or shells, and the face/face data made from
// them; frees everything.
struct FfRun {
    ks_tefxdh *A = ks_bld_tefxdh(nullptr), *B = ks_bld_tefxdh(nullptr);
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    int count = 0;
    int result = -1;
    void lists(ks_ob *a, ks_ob *b, int use_twin)
    {
        int err = 0;
        ks_x_tes_faces(a, b, 0.0, use_twin, A, &err);
        ASSERT_EQ(err, 0);
        ks_x_tes_faces(b, a, 0.0, use_twin, B, &err);
        ASSERT_EQ(err, 0);
        ks_tefxhs_consistent(A, B);
    }
    void go(int both_sides) { result = ks_tef_to_ff(A, B, &count, ff, both_sides); }
    ~FfRun()
    {
        ks_db_tefxdh(&A);
        ks_db_tefxdh(&B);
        ks_db_ffxdh(&ff);
    }
};

// Convex polygon: sorted angles on an ellipse-ish random radius, centred c.
std::vector<std::vector<double>> random_convex(std::mt19937 &gen, double cx, double cy)
{
    std::uniform_real_distribution<double> ang(0, 2 * M_PI), rad(0.6, 1.6);
    const int n = 3 + static_cast<int>(gen() % 5);
    std::vector<double> a;
    for (int i = 0; i < n; ++i)
        a.push_back(ang(gen));
    std::sort(a.begin(), a.end());
    const double r = rad(gen);
    std::vector<std::vector<double>> out;
    for (double t : a)
        out.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    return out;
}

// The interval of the line y = c (in the polygon's own coordinates x, y)
// inside the convex polygon; empty when lo >= hi.
std::pair<double, double> clip(const std::vector<std::vector<double>> &poly, double c)
{
    double lo = 1e300, hi = -1e300;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto &A = poly[i], &B = poly[(i + 1) % poly.size()];
        if ((A[1] - c) * (B[1] - c) < 0) {
            const double x = A[0] + (c - A[1]) / (B[1] - A[1]) * (B[0] - A[0]);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return {lo, hi};
}

// Face A: a convex polygon on z = 0.  Face B: a convex polygon on the
// plane through (0, c, 0) spanned by x and (0, sin w, cos w), its uv
// coordinates (x, distance from the line).  Their planes meet in the line
// y = c, z = 0, on which face B's coordinates are (x, 0).  The records of
// the pair, ordered along dV, must alternate start, end and mark exactly
// the stretch inside both polygons.
TEST(TefToFf, RandomConvexPolygonsCrossingTransversally)
{
    ErrorLog log;
    std::mt19937 gen(20261214);
    std::uniform_real_distribution<double> U(-0.5, 0.5), W(0.3, 2.8);
    int overlapping = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const auto pa = random_convex(gen, U(gen), U(gen));
        const auto pb = random_convex(gen, U(gen), U(gen));
        const double c = U(gen), w = W(gen);
        const int flipA = static_cast<int>(gen() % 2), flipB = static_cast<int>(gen() % 2);
        // Polygon B's coordinates (x, v): the line is v = 0.
        ks_face *fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pa, flipA);
        ks_face *fb = plane_face({0, c, 0}, {1, 0, 0}, {0, std::sin(w), std::cos(w)}, pb, flipB);
        ASSERT_NE(fa, nullptr);
        ASSERT_NE(fb, nullptr);
        const auto ia = clip(pa, c), ib = clip(pb, 0.0);
        const double lo = std::max(ia.first, ib.first), hi = std::min(ia.second, ib.second);
        {
            FfRun run;
            run.lists(fa, fb, 0);
            run.go(0);
            EXPECT_EQ(run.result, 0) << trial;
            std::vector<Found> rec = records_of(run.ff);
            for (const Found &f : rec) {
                EXPECT_EQ(f.fA, fa);
                EXPECT_EQ(f.fB, fb);
                expect_sound_record(f);
                EXPECT_EQ(f.x->V_id0, f.x->V_id1);
                EXPECT_NEAR(f.x->P[1], c, 1e-9);
                EXPECT_NEAR(f.x->P[2], 0.0, 1e-9);
            }
            std::sort(rec.begin(), rec.end(),
                      [](const Found &p, const Found &q) { return p.x->P[0] * p.x->D[0] < q.x->P[0] * q.x->D[0]; });
            if (lo < hi - 1e-6) {
                ++overlapping;
                ASSERT_EQ(rec.size(), 2u) << trial;
                const double sgn = rec[0].x->D[0] > 0 ? 1 : -1;
                EXPECT_NEAR(std::fabs(rec[0].x->D[0]), 1.0, 1e-12);
                EXPECT_EQ(rec[0].x->dir0, -2) << trial;
                EXPECT_EQ(rec[1].x->dir0, 2) << trial;
                EXPECT_NEAR(rec[0].x->P[0], sgn > 0 ? lo : hi, 1e-9) << trial;
                EXPECT_NEAR(rec[1].x->P[0], sgn > 0 ? hi : lo, 1e-9) << trial;
                EXPECT_NE(rec[0].x->V_id0, rec[1].x->V_id0);
            } else if (lo > hi + 1e-6) {
                EXPECT_TRUE(rec.empty()) << trial;
            }
        }
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
    EXPECT_GT(overlapping, 10);
    EXPECT_EQ(ErrorLog::calls, 0);
}

// An edge of A through the inside of face B, neither flipped: revA 0 and
// revB 1 with no side codes.
TEST(TefToFf, EdgeThroughFaceOrientation)
{
    ErrorLog log;
    for (int flipA = 0; flipA < 2; ++flipA)
        for (int flipB = 0; flipB < 2; ++flipB) {
            ks_face *fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, flipA);
            ks_face *fb = plane_face({0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {{-3, 0}, {3, 0}, {3, 2}, {-3, 2}}, flipB);
            {
                FfRun run;
                run.lists(fa, fb, 0);
                run.go(0);
                EXPECT_EQ(run.result, 0);
                const std::vector<Found> rec = records_of(run.ff);
                ASSERT_EQ(rec.size(), 2u);
                for (const Found &f : rec) {
                    expect_sound_record(f);
                    EXPECT_EQ(f.x->codeA, 0);
                    EXPECT_EQ(f.x->codeB, 0);
                    EXPECT_EQ(f.x->flagA, flipA);
                    EXPECT_EQ(f.x->flagB, 1 - flipB);
                    // A's edges x = +-1 pass through B's inside: teA set.
                    EXPECT_NE(f.x->teA, nullptr);
                    EXPECT_EQ(f.x->teB, nullptr);
                    EXPECT_NEAR(std::fabs(f.x->P[0]), 1.0, 1e-12);
                }
            }
            topotest::free_hand_face(fa);
            topotest::free_hand_face(fb);
        }
}

// Crossings at boundary edges and vertices of both sides.  Face A on z = 0
// (polygon in x, y), face B on y = 0 (polygon in x, z); their planes meet
// in the x axis, on which the two faces share exactly [lo, hi].
struct CornerCase {
    const char *what;
    std::vector<std::vector<double>> a, b;
    double lo, hi;
};

TEST(TefToFf, CrossingsAtEdgesAndVertices)
{
    const std::vector<std::vector<double>> diamond = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const CornerCase cases[] = {
        // A's edge x = 1 crosses B's edge from (2, -1) to (0, 1) at (1, 0, 0);
        // B's edge from (-1, -1) to (0, 1) passes A's inside at x = -0.5.
        {"edge across edge", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{2, -1}, {0, 1}, {-1, -1}}, -0.5, 1},
        // Both corners of A on the x axis lie inside B.
        {"vertex inside face", diamond, {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}}, -1, 1},
        // A's edge x = 1 passes B's corner (1, 0, 0); B's corner (-1, 0, 0)
        // lies inside A.
        {"edge through vertex", {{-2, -1}, {1, -1}, {1, 1}, {-2, 1}}, diamond, -1, 1},
        // The same with the sides exchanged.
        {"vertex on edge of B", diamond, {{-2, -1}, {1, -1}, {1, 1}, {-2, 1}}, -1, 1},
    };
    for (const CornerCase &c : cases) {
        for (int flip = 0; flip < 4; ++flip) {
            ks_face *fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.a, flip & 1);
            ks_face *fb = plane_face({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, c.b, flip >> 1);
            {
                ErrorLog log;
                FfRun run;
                run.lists(fa, fb, 0);
                run.go(0);
                EXPECT_EQ(run.result, 0) << c.what;
                EXPECT_EQ(ErrorLog::calls, 0) << c.what;
                std::vector<Found> rec = records_of(run.ff);
                EXPECT_EQ(rec.size(), 2u) << c.what << " flip " << flip;
                if (rec.size() == 2u) {
                    for (const Found &f : rec)
                        expect_sound_record(f);
                    std::sort(rec.begin(), rec.end(), [](const Found &p, const Found &q) {
                        return p.x->P[0] * p.x->D[0] < q.x->P[0] * q.x->D[0];
                    });
                    const bool up = rec[0].x->D[0] > 0;
                    EXPECT_EQ(rec[0].x->dir0, -2) << c.what;
                    EXPECT_EQ(rec[1].x->dir0, 2) << c.what;
                    EXPECT_NEAR(rec[0].x->P[0], up ? c.lo : c.hi, 1e-9) << c.what;
                    EXPECT_NEAR(rec[1].x->P[0], up ? c.hi : c.lo, 1e-9) << c.what;
                }
            }
            topotest::free_hand_face(fa);
            topotest::free_hand_face(fb);
        }
    }
}

// A vertex of side B inside a face of A makes records only at tangencies:
// with the crossing's code set to an overlap (2 or -2) that end gives no
// record and no failure, while the other end keeps its record.
TEST(TefToFf, VertexOfBInsideFaceOnlyAtTangencies)
{
    const std::vector<std::vector<double>> diamond = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int code : {2, -2}) {
        ks_face *fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{-2, -1}, {1, -1}, {1, 1}, {-2, 1}});
        ks_face *fb = plane_face({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, diamond);
        {
            ErrorLog log;
            FfRun run;
            run.lists(fa, fb, 0);
            // B's crossings at its corner (-1, 0, 0) inside A.
            int changed = 0;
            ks_tefxde *e0 = run.B->tefxde, *e = e0;
            do {
                ks_tefxdp *p0 = e->tefxdp, *p = p0;
                do {
                    if (p->P[0] < -0.5) {
                        p->tefxd->tan = code;
                        ++changed;
                    }
                    p = p->next;
                } while (p != p0);
                e = e->next;
            } while (e != e0);
            EXPECT_EQ(changed, 2);
            run.go(0);
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(ErrorLog::calls, 0);
            const std::vector<Found> rec = records_of(run.ff);
            EXPECT_EQ(rec.size(), 1u);
            if (!rec.empty()) {
                EXPECT_NEAR(rec[0].x->P[0], 1.0, 1e-12);
            }
        }
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
}

// Two boxes touching only at one corner of each: per face pair at most one
// start and one end, at that corner, with one vertex id seen from both.
TEST(TefToFf, BoxesTouchingAtOneVertex)
{
    shelltest::Box a({0, 0, 0}, {1, 1, 1});
    shelltest::Box b({1, 1, 1}, {2, 2, 2});
    FfRun run;
    run.lists(a.shell, b.shell, 0);
    ErrorLog log;
    run.go(1);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(ErrorLog::calls, 0);
    // One vertex: at most one vertex id given.
    EXPECT_LE(run.count, 1);
    std::map<std::pair<ks_face *, ks_face *>, std::pair<int, int>> per_pair;
    for (const Found &f : records_of(run.ff)) {
        auto &n = per_pair[{f.fA, f.fB}];
        if (f.x->dir0 == -2)
            ++n.first;
        else if (f.x->dir0 == 2)
            ++n.second;
        else
            ADD_FAILURE() << f.x->dir0;
        EXPECT_EQ(f.x->V_id0, f.x->V_id1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(f.x->P[i], 1.0, 1e-9);
        expect_sound_record(f);
    }
    for (const auto &p : per_pair) {
        EXPECT_LE(p.second.first, 1);
        EXPECT_LE(p.second.second, 1);
    }
}

// Hand-made crossing lists: the edge at the bottom of the square face A on
// z = 0 crossing face B at its point (1, 0, 0), B's one face hit given.
struct HandCrossing {
    ks_face *fa = topotest::efx_square_face();
    ks_face *fb;
    ks_tefxdh *A = ks_bld_tefxdh(nullptr), *B = ks_bld_tefxdh(nullptr);
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    explicit HandCrossing(ks_face *b) : fb(b) {}
    // Adds a crossing of A's bottom edge at t with B at uv.
    void add(double t, const double uvB[2], int side_in, int side_out)
    {
        const int tan[2] = {0, 0}, side[2] = {side_in, side_out};
        ks_tefxd *hit = ks_bld_tefxd(nullptr, fb, uvB, tan, side, nullptr, KS_TEFX_TODO);
        hit->dist = 0.0;
        const double P[3] = {2 * t, 0, 0}, uv4[4] = {2 * t, 0, 0, 0};
        ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, P, uv4, t, t, 0.0, 0, hit);
        ks_tedge *te = fa->ob->te0;
        int err = 0;
        ks_tefxd_add(te, &p, A, &err);
        ASSERT_EQ(err, 0);
    }
    ~HandCrossing()
    {
        ks_db_tefxdh(&A);
        ks_db_tefxdh(&B);
        ks_db_ffxdh(&ff);
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
};

TEST(TefToFf, ParallelNormalsMakeNoRecordAndNoReport)
{
    ErrorLog log;
    // B lies in A's own plane: the normals are parallel at the crossing.
    HandCrossing h(plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0, -1}, {2, -1}, {2, 1}, {0, 1}}));
    const double uv[2] = {1, 0};
    h.add(0.5, uv, -1, 1);
    int count = 0;
    EXPECT_EQ(ks_tef_to_ff(h.A, h.B, &count, h.ff, 0), 0);
    EXPECT_TRUE(records_of(h.ff).empty());
    EXPECT_EQ(ErrorLog::calls, 0);
}

TEST(TefToFf, FailingCaseReturnsItsNumberAndKeepsOtherRecords)
{
    // B: the plane x = 1 ... spanned by y and z, crossed by A's bottom edge
    // at (1, 0, 0); a second crossing at (1.5, 0, 0) on the plane x = 1.5
    // carries unusable side codes.
    ks_face *fb = plane_face({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    HandCrossing h(fb);
    const double uv[2] = {0, 0};
    h.add(0.5, uv, -1, 1);
    int count = 0;
    {
        ErrorLog log;
        // The point at t = 0.5 classifies; one more, spoiled, does not.
        const int tan[2] = {0, 0}, side[2] = {100, 100};
        ks_tefxd *hit = ks_bld_tefxd(nullptr, fb, uv, tan, side, nullptr, KS_TEFX_TODO);
        const double P[3] = {1.5, 0, 0}, uv4[4] = {1.5, 0, 0, 0};
        ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, P, uv4, 0.75, 0.75, 0.0, 0, hit);
        int err = 0;
        ks_tefxd_add(h.fa->ob->te0, &p, h.A, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(ks_tef_to_ff(h.A, h.B, &count, h.ff, 0), 1);
        EXPECT_GE(ErrorLog::calls, 1);
    }
    const std::vector<Found> rec = records_of(h.ff);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_NEAR(rec[0].x->P[0], 1.0, 1e-12);
    expect_sound_record(rec[0]);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rec[0].x->V_id0, 1);
}

// An edge without 3-D curve collapsed at a pole: its crossing carries the
// branch leaving the pole, which becomes a record at the pole (-3 or 3).
// The bottom edge of the square face A on z = 0 stands in for the pole
// edge; the branch record is given by hand.
struct PoleCase {
    int b;          // 0: the edge is of side A; 1: of side B
    int flipA;      // flipnorm of the edge's face
    int status;     // branch type
    int sense;      // branch orientation
    double uvA[2];  // the branch's point on the edge's face
    double duvA[2]; // its uv direction there
    int result;
    int records;
};

TEST(TefToFf, BranchesAtAPole)
{
    const double r = std::sqrt(0.5);
    const PoleCase cases[] = {
        {0, 0, 1, 1, {1, 0}, {0, 1}, 0, 1},
        {0, 1, 1, 1, {1, 0}, {0, 1}, 0, 1},  // flipped face: orientation negated
        {0, 0, 1, -1, {1, 0}, {0, 1}, 0, 1}, // opposite branch orientation
        {1, 0, 1, 1, {1, 0}, {0, 1}, 0, 1},  // an edge of side B
        {0, 0, 1, 0, {1, 0}, {0, 1}, 7, 0},  // no orientation
        {0, 0, 2, 1, {1, 0}, {0, 1}, 7, 0},  // not a single pole
        // At the start of the pcurve, against the previous edge's tangent
        // (0, -2): antiparallel there, skipped; turned inwards, used alone;
        // turned outwards, skipped.
        {0, 0, 1, 1, {0, 0}, {0, 1}, 0, 0},
        {0, 0, 1, 1, {0, 0}, {r, r}, 0, 1},
        {0, 0, 1, 1, {0, 0}, {-r, r}, 0, 0},
    };
    for (const PoleCase &c : cases) {
        ks_face *fa = topotest::efx_square_face(c.flipA);
        ks_face *fb = plane_face({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
        ks_tedge *E = fa->ob->te0;
        ks_ob *crv = E->edge;
        ks_delete(&crv);
        E->edge = nullptr;
        const int tan[2] = {0, 0}, side[2] = {1, -1};
        const double uvB[2] = {0, 0};
        ks_tefxd *hit = ks_bld_tefxd(nullptr, fb, uvB, tan, side, nullptr, KS_TEFX_TODO);
        const double P[3] = {2 * c.uvA[0], 0, 0}, uv4[4] = {c.uvA[0], c.uvA[1], 0, 0};
        ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, P, uv4, 0.5 * c.uvA[0], 0.5 * c.uvA[0], 0.0, 0, hit);
        ks_xss_sing_pt *G = ks_bld_xss_sing_pt(nullptr, nullptr);
        ASSERT_NE(G, nullptr);
        const double dir[3] = {0, 1, 0}, duvB[2] = {1, 0};
        for (int k = 0; k < 3; ++k)
            G->dir[k] = dir[k];
        for (int k = 0; k < 2; ++k) {
            G->uvA[k] = c.uvA[k];
            G->uvB[k] = uvB[k];
            G->duvA[k] = c.duvA[k];
            G->duvB[k] = duvB[k];
        }
        G->status = c.status;
        G->sense = c.sense;
        p->sing = G;
        ks_tefxdh *A = ks_bld_tefxdh(nullptr), *B = ks_bld_tefxdh(nullptr);
        ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
        int err = 0;
        ks_tefxd_add(E, &p, c.b ? B : A, &err);
        ASSERT_EQ(err, 0);
        int count = 0;
        EXPECT_EQ(ks_tef_to_ff(A, B, &count, ff, 0), c.result) << c.sense << c.status;
        const std::vector<Found> rec = records_of(ff);
        ASSERT_EQ(rec.size(), static_cast<size_t>(c.records)) << c.uvA[0] << c.duvA[0];
        if (!rec.empty()) {
            const ks_ffxd *x = rec[0].x;
            // Oriented branch: sense negated once per flipped face.
            const int o = c.flipA ? -c.sense : c.sense;
            const double sg = (o > 0 ? 1.0 : -1.0) * (c.b ? -1.0 : 1.0);
            EXPECT_EQ(rec[0].fA, c.b ? fb : fa);
            EXPECT_EQ(rec[0].fB, c.b ? fa : fb);
            EXPECT_EQ(x->dir0, (o > 0 ? -3 : 3) * (c.b ? -1 : 1));
            EXPECT_EQ(x->dir1, 0);
            EXPECT_EQ(x->V_id0, 1);
            EXPECT_EQ(x->V_id1, 1);
            EXPECT_EQ(count, 1);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(x->D[k], sg * dir[k]);
            const double *uvE = c.b ? x->uvB : x->uvA, *uvF = c.b ? x->uvA : x->uvB;
            const double *dE = c.b ? x->duvB : x->duvA, *dF = c.b ? x->duvA : x->duvB;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(uvE[k], c.uvA[k]);
                EXPECT_EQ(uvF[k], uvB[k]);
                EXPECT_EQ(dE[k], sg * c.duvA[k]);
                EXPECT_EQ(dF[k], sg * duvB[k]);
            }
            // Without neighbour the edge itself, its own face's orientation.
            if (c.b == 0) {
                EXPECT_EQ(x->teA, E);
                EXPECT_EQ(x->tA, 0.5 * c.uvA[0]);
                EXPECT_EQ(x->flagA, c.flipA);
                EXPECT_EQ(x->flagB, 1);
                EXPECT_EQ(x->teB, nullptr);
            } else {
                EXPECT_EQ(x->teB, E);
                EXPECT_EQ(x->tB, 0.5 * c.uvA[0]);
                EXPECT_EQ(x->flagA, 0);
                EXPECT_EQ(x->flagB, 1 - c.flipA);
                EXPECT_EQ(x->teA, nullptr);
            }
            EXPECT_EQ(x->codeA, 0);
            EXPECT_EQ(x->codeB, 0);
        }
        ks_db_tefxdh(&A);
        ks_db_tefxdh(&B);
        ks_db_ffxdh(&ff);
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
}

// Point averaging runs over ids 1, 2, ... and stops at the first id no
// record carries.
TEST(TefToFf, PointAveragingStopsAtFirstMissingId)
{
    ks_face *f = topotest::efx_square_face();
    for (int with2 = 0; with2 < 2; ++with2) {
        ks_tefxdh *A = ks_bld_tefxdh(nullptr), *B = ks_bld_tefxdh(nullptr);
        ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
        const double pts[5][3] = {{0, 0, 0}, {2, 0, 0}, {5, 5, 5}, {10, 0, 0}, {10, 4, 0}};
        const int ids[5] = {1, 1, 2, 3, 3};
        for (int k = 0; k < 5; ++k) {
            if (ids[k] == 2 && !with2)
                continue;
            ks_ffxd *x = ks_bld_ffxd(nullptr, ids[k], ids[k], pts[k], nullptr, 2, 0, nullptr, nullptr, nullptr, nullptr,
                                     0, 0, nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_EQ(ks_ffxd_add(f, f, x, ff), 0);
        }
        int count = 3;
        EXPECT_EQ(ks_tef_to_ff(A, B, &count, ff, 0), 0);
        EXPECT_EQ(count, 3);
        for (const Found &r : records_of(ff)) {
            if (r.x->V_id0 == 1) {
                EXPECT_DOUBLE_EQ(r.x->P[0], 1.0);
                EXPECT_DOUBLE_EQ(r.x->P[1], 0.0);
            } else if (r.x->V_id0 == 2) {
                EXPECT_DOUBLE_EQ(r.x->P[0], 5.0);
            } else if (with2) {
                EXPECT_DOUBLE_EQ(r.x->P[0], 10.0);
                EXPECT_DOUBLE_EQ(r.x->P[1], 2.0);
            } else {
                // Ids above the gap keep their own points.
                EXPECT_TRUE(r.x->P[1] == 0.0 || r.x->P[1] == 4.0);
            }
        }
        ks_db_tefxdh(&A);
        ks_db_tefxdh(&B);
        ks_db_ffxdh(&ff);
    }
    topotest::free_hand_face(f);
}

TEST(TefToFf, NullArgumentsDoNothing)
{
    ks_tefxdh *A = ks_bld_tefxdh(nullptr);
    ks_ffxdh *ff = ks_bld_ffxdh(nullptr);
    int count = 0;
    EXPECT_EQ(ks_tef_to_ff(nullptr, A, &count, ff, 0), 8);
    EXPECT_EQ(ks_tef_to_ff(A, A, nullptr, ff, 0), 8);
    EXPECT_EQ(ks_tef_to_ff(A, A, &count, nullptr, 0), 8);
    EXPECT_EQ(count, 0);
    ks_db_tefxdh(&A);
    ks_db_ffxdh(&ff);
}

// Refusing each allocation of a run in turn: the run reports the failed
// case, keeps the records it filed and leaks nothing.
TEST(TefToFf, RefusedAllocations)
{
    // An edge through a face; an edge across an edge; an edge through a
    // vertex with a vertex inside a face.
    const std::vector<std::vector<double>> diamond = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const struct {
        std::vector<std::vector<double>> a, b;
        V3 Ob, e2b;
    } pairs[] = {
        {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{-3, 0}, {3, 0}, {3, 2}, {-3, 2}}, {0, 0, -1}, {0, 0, 1}},
        {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{2, -1}, {0, 1}, {-1, -1}}, {0, 0, 0}, {0, 0, 1}},
        {{{-2, -1}, {1, -1}, {1, 1}, {-2, 1}}, diamond, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto &pr : pairs) {
        ks_face *fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pr.a);
        ks_face *fb = plane_face(pr.Ob, {1, 0, 0}, pr.e2b, pr.b);
        {
            // Warm-up: lets static work areas of the crossing search settle.
            FfRun run;
            run.lists(fa, fb, 0);
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            int result = -1;
            size_t n = 0;
            {
                FfRun run;
                run.lists(fa, fb, 0);
                mem.fail_once(k);
                run.go(0);
                refused = mem.refusals();
                result = run.result;
                n = records_of(run.ff).size();
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            if (refused == 0) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(n, 2u);
                break;
            }
            // The case that met the refusal is reported; records filed before
            // it stay.
            EXPECT_GE(result, 1) << k;
            EXPECT_LE(result, 5) << k;
            EXPECT_LT(n, 2u) << k;
        }
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
}

} // namespace
