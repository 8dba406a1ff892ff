// The evaluation wrappers: the generic evaluators without a callback, the
// host's callbacks with the user word when given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "eval/span_cache_internal.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_context.h"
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

// A curve of several splines asked at a parameter inside the spline of its
// cursor goes to that spline: the same bits, answer and cursor as the
// curve's own evaluator, at junctions, near them, at the ends and beyond,
// whatever spline the cursor named before.
TEST(TssEvalContext, CurvePointsThroughTheCursorsSplineAreTheCurvesOwn)
{
    Shell two{ks_sh_sph(nullptr, 1.0)};
    ASSERT_NE(two.s, nullptr);
    std::vector<ks_curve *> curves;
    ks_face *f = two.s->face0;
    do {
        ks_tedge *te = f->ob->te0;
        do {
            for (ks_curve *c : {te->pedge, te->edge})
                if (c)
                    curves.push_back(c);
            te = te->next;
        } while (te != f->ob->te0);
        f = f->next;
    } while (f != two.s->face0);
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

} // namespace
