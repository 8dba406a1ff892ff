// The evaluation wrappers: the generic evaluators without a callback, the
// host's callbacks with the user word when given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "curve/conics/lines_circles.h"
#include "eval/span_cache_internal.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_context.h"
#include "surface_fixtures.h"
#include "tessellate/tss_eval_direct_internal.h"

namespace {

struct Calls {
    int n = 0;
    double u = 0, v = 0;
    int side = 0;
};

int point_cb(void *user, double u, double v, double *xyz)
{
    auto *c = static_cast<Calls *>(user);
    ++c->n;
    c->u = u;
    c->v = v;
    xyz[0] = 100;
    xyz[1] = 200;
    xyz[2] = 300;
    return u < 0 ? -1 : 5;
}

int normal_cb(void *user, double u, double v, int side, double *P, double *N)
{
    auto *c = static_cast<Calls *>(user);
    ++c->n;
    c->u = u;
    c->v = v;
    c->side = side;
    P[0] = P[1] = P[2] = 1;
    N[0] = N[1] = 0;
    N[2] = 1;
    return -1;
}

TEST(TssEvalContext, WithoutCallbackEveryWrapperIsTheGenericEvaluator)
{
    SurfacePtr s = anasrf::torus(3, 1);
    ks_tss_obp obp;
    ASSERT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    const double uv[][2] = {{0.1, 0.2}, {0.5, 0.75}, {0.9, 0.05}};
    for (const auto &p : uv) {
        double A[3], B[3], Su[3], Sv[3], Tu[3], Tv[3], N[3], M[3];
        EXPECT_EQ(ks_tss_eval2_0(p[0], p[1], &obp, A), ks_eval2_0(p[0], p[1], s.get(), B));
        EXPECT_TRUE(A[0] == B[0] && A[1] == B[1] && A[2] == B[2]);
        EXPECT_EQ(ks_tss_eval2_0_srf_cb(p[0], p[1], &obp, A, nullptr, nullptr), ks_eval2_0(p[0], p[1], s.get(), B));
        EXPECT_TRUE(A[0] == B[0] && A[1] == B[1] && A[2] == B[2]);
        EXPECT_EQ(ks_tss_eval2_1(p[0], p[1], &obp, A, Su, Sv), ks_eval2_1(p[0], p[1], s.get(), B, Tu, Tv));
        EXPECT_TRUE(Su[0] == Tu[0] && Su[2] == Tu[2] && Sv[1] == Tv[1]);
        for (int side = 1; side <= 4; ++side) {
            EXPECT_EQ(ks_tss_eval2_0normal(p[0], p[1], &obp, side, A, N),
                      ks_eval2_0normal(p[0], p[1], s.get(), side, B, M));
            EXPECT_TRUE(N[0] == M[0] && N[1] == M[1] && N[2] == M[2] && A[0] == B[0]);
            EXPECT_EQ(ks_tss_eval2_0normal_srf_cb(p[0], p[1], &obp, side, A, N, nullptr, nullptr),
                      ks_eval2_0normal(p[0], p[1], s.get(), side, B, M));
            EXPECT_TRUE(N[0] == M[0] && N[1] == M[1] && N[2] == M[2]);
        }
    }
}

TEST(TssEvalContext, CallbacksGetTheUserWordAndTheirAnswerStands)
{
    SurfacePtr s = anasrf::torus(3, 1);
    ks_tss_obp obp;
    ASSERT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    Calls c;
    double P[3], N[3];
    EXPECT_EQ(ks_tss_eval2_0_srf_cb(0.25, 0.5, &obp, P, point_cb, &c), 5);
    EXPECT_TRUE(c.n == 1 && c.u == 0.25 && c.v == 0.5 && P[1] == 200);
    EXPECT_EQ(ks_tss_eval2_0_srf_cb(-1, 0.5, &obp, P, point_cb, &c), -1);
    EXPECT_EQ(ks_tss_eval2_0normal_srf_cb(0.3, 0.4, &obp, 3, P, N, normal_cb, &c), -1);
    EXPECT_TRUE(c.n == 3 && c.u == 0.3 && c.v == 0.4 && c.side == 3 && N[2] == 1);
    // A failing generic evaluation gives its failure: no object.
    ks_tss_obp none = {nullptr, nullptr, nullptr};
    EXPECT_LT(ks_tss_eval2_0(0.1, 0.1, &none, P), 0);
}

bool same_bits(const double *a, const double *b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

// Parameters across the domain [lo, hi] and beyond it: the ends, every
// sixteenth (the knots of the surfaces below among them), points just
// beside those, and steps through the middle of the spans.
std::vector<double> params(double lo, double hi)
{
    std::vector<double> t;
    const double w = hi - lo;
    for (int k = -2; k <= 18; ++k) {
        const double x = lo + w * k / 16.0;
        t.insert(t.end(), {x, x - 1e-12 * w, x + 1e-12 * w, x + w * 0.0137});
    }
    return t;
}

struct Shell {
    ks_shell *s;
    ~Shell()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
};

// The wrappers (and the direct forms the tessellator uses inside) answer
// with the generic evaluators' bits and codes everywhere: strictly inside a
// patch, where they take the patch table's polynomial, on knot lines and
// domain sides, at poles, outside the domain, and on surfaces the table
// does not serve that way (degree one, planes).
TEST(TssEvalContext, PatchTablePathsGiveTheGenericBitsEverywhere)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    SurfacePtr torus = anasrf::torus(3, 1), sphere = anasrf::sphere(), cone = anasrf::cone(1, 0.5);
    SurfacePtr plane = anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    struct Case {
        std::string name;
        ks_ob *ob;
    };
    const std::vector<Case> cases = {
        {"torus", torus.get()},
        {"sphere with poles", sphere.get()},
        {"cone (degree 1 in v)", cone.get()},
        {"plane", plane.get()},
        {"two-face sphere surface", reinterpret_cast<ks_ob *>(two.s->face0->srf)},
        {"two-face sphere face", reinterpret_cast<ks_ob *>(two.s->face0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ks_tss_obp obp;
        ASSERT_EQ(ks_tss_obp_init(c.ob, &obp), 0);
        double d[4];
        ASSERT_EQ(ks_domain(c.ob, d), 0);
        int inside = 0, points = 0;
        for (double u : params(d[0], d[2]))
            for (double v : params(d[1], d[3])) {
                double A[6][3], B[6][3], N[3], M[3];
                std::memset(A, 0, sizeof A);
                std::memset(B, 0, sizeof B);
                ++points;
                ASSERT_EQ(ks_tss_eval2_0(u, v, &obp, A[0]), ks_eval2_0(u, v, c.ob, B[0])) << u << " " << v;
                ASSERT_TRUE(same_bits(A[0], B[0], 3)) << u << " " << v;
                ASSERT_EQ(ks_tss_eval2_1(u, v, &obp, A[0], A[1], A[2]), ks_eval2_1(u, v, c.ob, B[0], B[1], B[2]));
                ASSERT_TRUE(same_bits(A[0], B[0], 9)) << u << " " << v;
                ASSERT_EQ(tss_eval::second(u, v, c.ob, A[0], A[1], A[2], A[3], A[4], A[5]),
                          ks_eval2_2(u, v, c.ob, B[0], B[1], B[2], B[3], B[4], B[5]));
                ASSERT_TRUE(same_bits(A[0], B[0], 18)) << u << " " << v;
                for (int side = 1; side <= 4; ++side) {
                    std::memset(N, 0, sizeof N);
                    std::memset(M, 0, sizeof M);
                    ASSERT_EQ(ks_tss_eval2_0normal(u, v, &obp, side, A[0], N),
                              ks_eval2_0normal(u, v, c.ob, side, B[0], M))
                        << u << " " << v << " " << side;
                    ASSERT_TRUE(same_bits(N, M, 3) && same_bits(A[0], B[0], 3)) << u << " " << v << " " << side;
                }
                if (obp.srf && ks_eval_srf_0_inside(u, v, obp.srf, A[0]) != 2)
                    ++inside;
            }
        // The table answers for most points of the biquadratic surfaces and
        // never for the bilinear ones.
        const bool bilinear = c.ob == cone.get() || c.ob == plane.get();
        if (bilinear)
            EXPECT_EQ(inside, 0);
        else
            EXPECT_GT(inside, points / 2);
    }
}

// The parameter and space curves of every trimming edge of the shell's faces.
std::vector<ks_curve *> trimming_curves(ks_shell *s)
{
    std::vector<ks_curve *> curves;
    ks_face *f = s->face0;
    do {
        ks_tedge *te = f->ob->te0;
        do {
            for (ks_curve *c : {te->pedge, te->edge})
                if (c)
                    curves.push_back(c);
            te = te->next;
        } while (te != f->ob->te0);
        f = f->next;
    } while (f != s->face0);
    return curves;
}

// A curve of several splines asked at a parameter inside the spline of its
// cursor goes to that spline: the same bits, answer and cursor as the
// curve's own evaluator, at junctions, near them, at the ends and beyond,
// whatever spline the cursor named before.
TEST(TssEvalContext, CurvePointsThroughTheCursorsSplineAreTheCurvesOwn)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    const std::vector<ks_curve *> curves = trimming_curves(two.s);
    ASSERT_FALSE(curves.empty());
    int several = 0;
    for (ks_curve *c : curves) {
        several += c->nbs > 1;
        double d[2];
        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(c), d), 0);
        const std::vector<double> ts = params(d[0], d[1]);
        for (size_t k = 0; k < ts.size(); ++k)
            for (int n = 0; n < 2; ++n) {
                // The cursor as a previous call may have left it.
                ks_spline *start = k % 3 == 0 ? c->bs0 : k % 3 == 1 ? c->bs0->prev : c->bs;
                double A[2][3] = {{7, 7, 7}, {7, 7, 7}}, B[2][3] = {{7, 7, 7}, {7, 7, 7}};
                double *oa[2] = {A[0], A[1]}, *ob[2] = {B[0], B[1]};
                c->bs = start;
                const int ra = tss_eval::curve_n(ts[k], reinterpret_cast<ks_ob *>(c), n, oa);
                ks_spline *after = c->bs;
                c->bs = start;
                const int rb = ks_eval1_n(ts[k], reinterpret_cast<ks_ob *>(c), 1, n, ob);
                ASSERT_EQ(ra, rb) << ts[k];
                ASSERT_EQ(after, c->bs) << ts[k];
                ASSERT_TRUE(same_bits(A[0], B[0], 6)) << ts[k];
            }
    }
    EXPECT_GT(several, 0);
}


// Within a memo scope a curve point asked again is the evaluation's: the
// same bits, answer and cursors (the curve's spline and that spline's span)
// whatever the cursors named before, for every trimming curve of the
// two-face sphere at junctions, knots, ends, beyond them and inside, each
// asked twice; outside a scope nothing is kept, and a point kept in one
// scope is not taken in the next, where a changed curve shows.
TEST(TssEvalContext, CurvePointMemoGivesTheEvaluationsBitsAndCursors)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    const std::vector<ks_curve *> curves = trimming_curves(two.s);
    ASSERT_FALSE(curves.empty());
    struct After {
        int r;
        double P[3];
        ks_spline *bs;
        ks_cnode *node;
    };
    auto ask = [](ks_curve *c, double t, ks_spline *start, bool kept) {
        After a;
        std::memset(&a, 0, sizeof a);
        c->bs = start;
        if (start)
            start->node = start->node0;
        ks_ob *ob = reinterpret_cast<ks_ob *>(c);
        a.r = kept ? tss_eval::curve_point_kept(t, ob, a.P) : tss_eval::curve_point(t, ob, a.P);
        a.bs = c->bs;
        a.node = c->bs ? c->bs->node : nullptr;
        return a;
    };
    int kept_hits = 0;
    {
        const tss_eval::CurveMemoScope scope;
        for (ks_curve *c : curves) {
            double d[2];
            ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(c), d), 0);
            const std::vector<double> ts = params(d[0], d[1]);
            for (size_t k = 0; k < ts.size(); ++k) {
                ks_spline *start = k % 3 == 0 ? c->bs0 : k % 3 == 1 ? c->bs0->prev : c->bs0->next;
                const After want = ask(c, ts[k], start, false);
                for (int twice = 0; twice < 2; ++twice) {
                    // The second time from another cursor.
                    const After got = ask(c, ts[k], twice ? c->bs0->prev : start, true);
                    ASSERT_EQ(got.r, want.r) << ts[k];
                    ASSERT_EQ(got.bs, want.bs) << ts[k];
                    ASSERT_EQ(got.node, want.node) << ts[k];
                    ASSERT_TRUE(same_bits(got.P, want.P, 3)) << ts[k];
                }
                kept_hits += want.r == 0;
            }
        }
    }
    EXPECT_GT(kept_hits, 100);
    // A straight line over [0, 1]; its point at 0.3 kept, the line moved
    // after the scope: the next scope and no scope see it moved.
    const double A[2] = {0, 0}, B[2] = {1, 2};
    ks_spline *bs = ks_bs_line_t2pt(0, 1, A, B, 2);
    ASSERT_NE(bs, nullptr);
    ks_curve *line = ks_bld_crv(2);
    ASSERT_NE(line, nullptr);
    bs->next = bs->prev = bs;
    line->bs0 = line->bs = bs;
    line->nbs = 1;
    ks_ob *ob = reinterpret_cast<ks_ob *>(line);
    double before[3] = {0, 0, 0}, moved[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, outside[3] = {0, 0, 0};
    {
        const tss_eval::CurveMemoScope scope;
        ASSERT_EQ(tss_eval::curve_point_kept(0.3, ob, before), 0);
    }
    bs->noden->Pw[0] += 1.0;
    {
        const tss_eval::CurveMemoScope scope;
        // A scope inside an open one leaves it open.
        { const tss_eval::CurveMemoScope inner; }
        ASSERT_EQ(tss_eval::curve_point_kept(0.3, ob, moved), 0);
        ASSERT_EQ(tss_eval::curve_point_kept(0.3, ob, moved), 0);
    }
    ASSERT_EQ(tss_eval::curve_point(0.3, ob, plain), 0);
    bs->noden->Pw[0] += 1.0;
    ASSERT_EQ(tss_eval::curve_point_kept(0.3, ob, outside), 0);
    EXPECT_NE(before[0], moved[0]);
    EXPECT_TRUE(same_bits(moved, plain, 2));
    EXPECT_NE(outside[0], moved[0]);
    ks_ob *o = ob;
    ks_delete(&o);
}

// Under a promise the patch that answered last is not taken once its entry
// in the table was made anew for another patch of the same surface (the
// generic evaluator fills the table too): a bicubic of 8 x 8 patches, as
// many as the table holds, some patches asked again after a sweep over all
// the others, answers and bits those of the generic evaluator.
TEST(TssEvalContext, PromisedSurfaceTakesNoEntryMadeAnewForAnotherPatch)
{
    std::vector<double> pts, knots = {0, 0, 0};
    for (int k = 1; k < 8; ++k)
        knots.push_back(k / 8.0);
    knots.insert(knots.end(), {1, 1, 1});
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i)
            pts.insert(pts.end(), {0.1 * i, 0.1 * j, std::cos(0.7 * i) * std::sin(0.5 * j)});
    SurfacePtr grid = srftest::surface(3, 3, 3, knots, knots, pts);
    ASSERT_NE(grid.get(), nullptr);
    ks_surface *srf = reinterpret_cast<ks_surface *>(grid.get());
    ks_ob *ob = grid.get();
    auto at = [](int p, int k) { return (p + 0.3 + 0.2 * k) / 8.0; };
    // The generic answers at two points of every patch.
    ks__patch_cache_clear();
    std::vector<double> ref;
    for (int p = 0; p < 64; ++p)
        for (int k = 0; k < 2; ++k) {
            double P[3];
            ASSERT_EQ(ks_eval2_0(at(p % 8, k), at(p / 8, k), ob, P), 0);
            ref.insert(ref.end(), P, P + 3);
        }
    int answered = 0;
    {
        const tss_eval::PatchTrust trust(srf);
        for (int p = 0; p < 64; p += 5) {
            double P[3];
            ASSERT_NE(ks_eval_srf_0_inside(at(p % 8, 0), at(p / 8, 0), srf, P), -1);
            for (int q = 0; q < 64; ++q) {
                if (q != p) {
                    ASSERT_EQ(ks_eval2_0(at(q % 8, 1), at(q / 8, 1), ob, P), 0);
                }
            }
            const int r = ks_eval_srf_0_inside(at(p % 8, 1), at(p / 8, 1), srf, P);
            if (r == 0) {
                ++answered;
                EXPECT_TRUE(same_bits(P, &ref[6 * p + 3], 3)) << p;
            }
        }
    }
    EXPECT_GT(answered, 8);
}

// Points, partials and second partials at every parameter of the grid, by
// the tessellator's wrappers, bits in order.
std::vector<double> grid_bits(ks_ob *ob)
{
    ks_tss_obp obp;
    EXPECT_EQ(ks_tss_obp_init(ob, &obp), 0);
    double d[4];
    EXPECT_EQ(ks_domain(ob, d), 0);
    std::vector<double> out;
    // Every third parameter: knots, their neighbours and span middles all
    // stay among them.
    const std::vector<double> us = params(d[0], d[2]), vs = params(d[1], d[3]);
    for (size_t i = 0; i < us.size(); i += 3)
        for (size_t j = 0; j < vs.size(); j += 3) {
            const double u = us[i], v = vs[j];
            double A[6][3];
            std::memset(A, 0, sizeof A);
            const int r0 = ks_tss_eval2_0(u, v, &obp, A[0]);
            out.insert(out.end(), {static_cast<double>(r0), A[0][0], A[0][1], A[0][2]});
            const int r1 = ks_tss_eval2_1(u, v, &obp, A[0], A[1], A[2]);
            out.push_back(r1);
            out.insert(out.end(), &A[0][0], &A[0][0] + 9);
            const int r2 = tss_eval::second(u, v, ob, A[0], A[1], A[2], A[3], A[4], A[5]);
            out.push_back(r2);
            out.insert(out.end(), &A[0][0], &A[0][0] + 18);
        }
    return out;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && same_bits(a.data(), b.data(), static_cast<int>(a.size()));
}

// A surface promised unchanged to the patch table gives the bits of proved
// patches, first time and again; one promise per surface and four at a
// time; once the promise ends, and for a surface never promised, a change
// of the control points is seen at the next evaluation (as after forgetting
// every kept patch).
TEST(TssEvalContext, TrustedPatchesGiveTheProvedBitsAndEndWithTheTrust)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    SurfacePtr torus = anasrf::torus(3, 1), sphere = anasrf::sphere(), cone = anasrf::cone(1, 0.5);
    SurfacePtr plane = anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ks_surface *srf = two.s->face0->srf;
    ks_ob *ob = reinterpret_cast<ks_ob *>(srf);
    ks_ob *tor = torus.get();
    ks__patch_cache_clear();
    const std::vector<double> ref = grid_bits(ob), ref_torus = grid_bits(tor);
    {
        const tss_eval::PatchTrust trust(srf), trust_torus(reinterpret_cast<ks_surface *>(tor));
        // Already promised: nothing more is opened.
        EXPECT_EQ(ks__patch_trust_open(srf), 0ull);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            EXPECT_TRUE(same_bits(grid_bits(ob), ref));
            EXPECT_TRUE(same_bits(grid_bits(tor), ref_torus));
        }
        // Two more fill the four places; a fifth is refused and its
        // patches are proved as usual.
        const unsigned long long a = ks__patch_trust_open(reinterpret_cast<ks_surface *>(sphere.get()));
        const unsigned long long b = ks__patch_trust_open(reinterpret_cast<ks_surface *>(cone.get()));
        EXPECT_NE(a, 0ull);
        EXPECT_NE(b, 0ull);
        EXPECT_NE(a, b);
        EXPECT_EQ(ks__patch_trust_open(reinterpret_cast<ks_surface *>(plane.get())), 0ull);
        ks__patch_trust_close(b);
        ks__patch_trust_close(a);
        ks__patch_trust_close(0);
    }
    // A control point inside the surface moved after the promise ended (the
    // torus promised meanwhile has nothing to do with it).
    ks_snode *n = srf->node0->unext->vnext;
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->Pw, nullptr);
    const double was = n->Pw[0];
    std::vector<double> moved, fresh;
    {
        const tss_eval::PatchTrust trust_torus(reinterpret_cast<ks_surface *>(tor));
        EXPECT_TRUE(same_bits(grid_bits(tor), ref_torus));
        n->Pw[0] = was + 0.25;
        moved = grid_bits(ob);
        ks__patch_cache_clear();
        fresh = grid_bits(ob);
    }
    n->Pw[0] = was;
    ks__patch_cache_clear();
    EXPECT_FALSE(same_bits(moved, ref));
    EXPECT_TRUE(same_bits(moved, fresh));
    EXPECT_TRUE(same_bits(grid_bits(ob), ref));
    // The promise is open again for anyone.
    const unsigned long long k = ks__patch_trust_open(srf);
    EXPECT_NE(k, 0ull);
    ks__patch_trust_close(k);
}


// One answer of the direct forms at (u, v) with the cursor set to node0
// first: the code, the cursor left, and (when the table answered) the bits
// of the outputs, with those of the generic evaluator beside them.
struct Inside {
    int code[3];
    const ks_snode *cursor[3];
    double out[3][18];
    int generic[3];
    double gout[3][18];
};

Inside inside_at(ks_surface *srf, double u, double v)
{
    Inside a;
    std::memset(&a, 0, sizeof a);
    ks_ob *ob = reinterpret_cast<ks_ob *>(srf);
    double *o[3] = {a.out[0], a.out[1], a.out[2]}, *g[3] = {a.gout[0], a.gout[1], a.gout[2]};
    srf->node = srf->node0;
    a.code[0] = ks_eval_srf_0_inside(u, v, srf, o[0]);
    a.cursor[0] = srf->node;
    srf->node = srf->node0;
    a.code[1] = ks_eval_srf_1_inside(u, v, srf, o[1], o[1] + 3, o[1] + 6);
    a.cursor[1] = srf->node;
    srf->node = srf->node0;
    a.code[2] = ks_eval_srf_2_inside(u, v, srf, o[2], o[2] + 3, o[2] + 6, o[2] + 9, o[2] + 12, o[2] + 15);
    a.cursor[2] = srf->node;
    a.generic[0] = ks_eval2_0(u, v, ob, g[0]);
    a.generic[1] = ks_eval2_1(u, v, ob, g[1], g[1] + 3, g[1] + 6);
    a.generic[2] = ks_eval2_2(u, v, ob, g[2], g[2] + 3, g[2] + 6, g[2] + 9, g[2] + 12, g[2] + 15);
    return a;
}

// Where the direct forms answer, their bits are the generic evaluator's;
// with or without a promise, the codes, cursors and bits are the same.
void expect_same_inside(const Inside &a, const Inside &ref, double u, double v)
{
    static const int width[3] = {3, 9, 18};
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(a.code[n], ref.code[n]) << n << " at " << u << " " << v;
        ASSERT_EQ(a.cursor[n], ref.cursor[n]) << n << " at " << u << " " << v;
        ASSERT_TRUE(same_bits(a.out[n], ref.out[n], width[n])) << n << " at " << u << " " << v;
        if (a.code[n] != 2) {
            ASSERT_EQ(a.code[n], a.generic[n] < 0 ? -1 : 0) << n << " at " << u << " " << v;
            ASSERT_TRUE(same_bits(a.out[n], a.gout[n], width[n])) << n << " at " << u << " " << v;
        }
    }
}

// Under a promise the direct forms take the patch that answered last at
// once while it holds the point strictly inside: the same codes, bits and
// cursor as the search gives without a promise, on every kept shape (the
// sphere's rational biquadratics, a bicubic, a plain biquadratic of a
// shape without compiled sums, the torus), for points in order (one patch
// after another) and scattered over several promised surfaces in turn,
// with the kept patches forgotten now and then; and a surface changed
// after its promise ended is seen changed.
TEST(TssEvalContext, PromisedSurfacesTakeTheLastPatchWithTheSearchesAnswers)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    SurfacePtr torus = anasrf::torus(3, 1);
    std::vector<double> cubic, quad;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const double x = 0.3 * i + 0.05 * j * j, y = 0.4 * j - 0.02 * i * i, z = std::sin(0.9 * i + 0.4 * j);
            cubic.insert(cubic.end(), {x, y, z});
            quad.insert(quad.end(), {x, y, 0.5 * z});
        }
    SurfacePtr bicubic = srftest::surface(3, 3, 3, {0, 0, 0, 0.3, 0.55, 1, 1, 1}, {0, 0, 0, 0.25, 0.7, 1, 1, 1}, cubic);
    SurfacePtr biquad = srftest::surface(3, 2, 2, {0, 0, 0.5, 1, 1}, {0, 0, 0.2, 0.6, 1, 1}, quad);
    ASSERT_NE(bicubic.get(), nullptr);
    ASSERT_NE(biquad.get(), nullptr);
    std::vector<ks_surface *> srfs = {two.s->face0->srf, reinterpret_cast<ks_surface *>(torus.get()),
                                      reinterpret_cast<ks_surface *>(bicubic.get()),
                                      reinterpret_cast<ks_surface *>(biquad.get())};
    // Per surface: points scattered by a fixed sequence, then the knots and
    // their neighbours (where the table does not answer), sorted by v then u
    // for the run in order.
    std::vector<std::vector<std::pair<double, double>>> pts(srfs.size());
    uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (size_t k = 0; k < srfs.size(); ++k) {
        double d[4];
        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(srfs[k]), d), 0);
        for (int i = 0; i < 60; ++i)
            pts[k].push_back({d[0] + (d[2] - d[0]) * next(), d[1] + (d[3] - d[1]) * next()});
        const std::vector<double> us = params(d[0], d[2]), vs = params(d[1], d[3]);
        for (size_t i = 0; i < us.size(); i += 2)
            pts[k].push_back({us[i], d[1] + (d[3] - d[1]) * next()});
        for (size_t i = 1; i < vs.size(); i += 2)
            pts[k].push_back({d[0] + (d[2] - d[0]) * next(), vs[i]});
    }
    ks__patch_cache_clear();
    std::vector<std::vector<Inside>> ref(srfs.size());
    int answered = 0;
    for (size_t k = 0; k < srfs.size(); ++k)
        for (const auto &p : pts[k]) {
            ref[k].push_back(inside_at(srfs[k], p.first, p.second));
            answered += ref[k].back().code[0] != 2;
        }
    EXPECT_GT(answered, 200);
    {
        // Closed however the block is left.
        struct Openings {
            std::vector<unsigned long long> n;
            ~Openings()
            {
                for (unsigned long long k : n)
                    ks__patch_trust_close(k);
            }
        } open;
        for (ks_surface *s : srfs)
            open.n.push_back(ks__patch_trust_open(s));
        for (unsigned long long n : open.n)
            ASSERT_NE(n, 0ull);
        // In order, surface by surface.
        for (size_t k = 0; k < srfs.size(); ++k) {
            SCOPED_TRACE(k);
            std::vector<size_t> order(pts[k].size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return pts[k][a].second < pts[k][b].second ||
                       (pts[k][a].second == pts[k][b].second && pts[k][a].first < pts[k][b].first);
            });
            for (size_t i : order)
                expect_same_inside(inside_at(srfs[k], pts[k][i].first, pts[k][i].second), ref[k][i],
                                   pts[k][i].first, pts[k][i].second);
        }
        // Scattered, the surfaces in turn, everything kept forgotten now
        // and then.
        for (size_t i = 0; i < pts[0].size(); ++i) {
            if (i % 13 == 12)
                ks__patch_cache_clear();
            for (size_t k = 0; k < srfs.size(); ++k)
                if (i < pts[k].size())
                    for (int twice = 0; twice < 2; ++twice)
                        expect_same_inside(inside_at(srfs[k], pts[k][i].first, pts[k][i].second), ref[k][i],
                                           pts[k][i].first, pts[k][i].second);
        }
    }
    // The patch that answered last under the promise is not taken once the
    // promise has ended: a moved control point shows at once.
    ks_surface *cs = srfs[2];
    double was[3], moved[3];
    {
        const tss_eval::PatchTrust trust(cs);
        ASSERT_EQ(ks_eval_srf_0_inside(0.4, 0.5, cs, was), 0);
    }
    double *cp = srftest::control_point(cs, 2, 2);
    const double keep = cp[2];
    cp[2] += 1.0;
    ASSERT_EQ(ks_eval_srf_0_inside(0.4, 0.5, cs, moved), 0);
    cp[2] = keep;
    ks__patch_cache_clear();
    EXPECT_NE(was[2], moved[2]);
}

} // namespace
