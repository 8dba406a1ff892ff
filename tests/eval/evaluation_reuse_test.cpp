// Span and patch polynomials kept between evaluations: every answer is
// bit-identical whether a kept polynomial was reused or made anew, edits
// made in place between two evaluations are seen at once, and threads that
// evaluate their own objects do not disturb each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "eval/span_cache_internal.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "form_switch.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "eval/compact/compact_eval.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// FNV-1a over the bits of every value.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void *p, size_t n)
    {
        const auto *c = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= c[i];
            h *= 1099511628211ull;
        }
    }
    void add(double x) { bytes(&x, sizeof x); }
    void add(int x) { bytes(&x, sizeof x); }
};

void forget()
{
    ks__curve_span_cache_clear();
    ks__patch_cache_clear();
}

bool same_bits(const double *a, const double *b, int n)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

// Two chains of N cells, each cell with its array of W doubles, for the
// answers of two roads compared bit for bit.
template <int N, int W = 3>
struct ChainPair {
    double A[N][W] = {}, B[N][W] = {};
    ks_cpoint ca[N], cb[N];
    ChainPair()
    {
        for (int k = 0; k < N; ++k) {
            ca[k].P = A[k];
            cb[k].P = B[k];
            ca[k].prev = k ? &ca[k - 1] : nullptr;
            cb[k].prev = k ? &cb[k - 1] : nullptr;
            ca[k].next = k < N - 1 ? &ca[k + 1] : nullptr;
            cb[k].next = k < N - 1 ? &cb[k + 1] : nullptr;
        }
    }
    ChainPair(const ChainPair &) = delete;
    ChainPair &operator=(const ChainPair &) = delete;
};

// ks_eval_bs to order 2 through a chain of three cells holding o0, o1, o2.
int eval_bs_chain(ks_spline *bs, double t, double *o0, double *o1, double *o2)
{
    double *arr[3] = {o0, o1, o2};
    ks_cpoint cells[3];
    for (int k = 0; k < 3; ++k) {
        cells[k].P = arr[k];
        cells[k].prev = k ? &cells[k - 1] : nullptr;
        cells[k].next = k < 2 ? &cells[k + 1] : nullptr;
    }
    return ks_eval_bs(t, 2, bs, cells);
}

// ------------------------------------------------------------ test objects

// A clamped cubic in 3-D through 20 points, knots 0 .. 17 (form known, so the
// shortest path is taken).
ks_spline *cubic20()
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 17; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {17, 17});
    std::vector<double> pts;
    for (int i = 0; i < 20; ++i)
        pts.insert(pts.end(), {double(i), std::sin(0.7 * i), std::cos(0.3 * i)});
    ks_spline *bs = make_spline(3, 3, 0, 0, knots, pts);
    ks_set_form_bs_value(bs, 0);
    return bs;
}

// The unit circle as four rational quadratic arcs, weights stored as rat
// says (1: with the coordinates, -1: coordinates weighted).
ks_spline *circle(int rat)
{
    const double w = std::sqrt(0.5);
    const double P[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : P)
        push_point(pts, {p[0], p[1]}, p[2], rat);
    return make_spline(2, 2, rat, 0, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pts);
}

// Degree m over uneven knots in dim coordinates, rational (rat 1) or not,
// with a double interior knot.
ks_spline *wavy(int m, int dim, int rat)
{
    std::vector<double> knots(static_cast<size_t>(m - 1), 0.0);
    for (double k : {0.0, 0.4, 1.1, 1.1, 2.0, 2.3, 3.7, 4.0})
        knots.push_back(k);
    knots.insert(knots.end(), static_cast<size_t>(m - 1), 4.0);
    const int count = static_cast<int>(knots.size()) - m + 1;
    std::vector<double> pts;
    for (int i = 0; i < count; ++i) {
        for (int e = 0; e < dim; ++e)
            pts.push_back(std::sin(0.9 * i + e) * (1 + e));
        if (rat)
            pts.push_back(0.6 + 0.3 * std::cos(1.3 * i));
    }
    return make_spline(dim, m, rat, 0, knots, pts);
}

// A bicubic sheet of 6 x 5 control points over uneven knots.
SurfacePtr bicubic()
{
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1.5, 3, 3, 3}, {0, 0, 0, 0.8, 2, 2, 2}, pts);
}

// A rational biquadratic torus patch set, weights with the coordinates
// (ratu = ratv = 1) or weighted coordinates (-1).
SurfacePtr torus(int rat)
{
    const double w = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    std::vector<double> pts;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double rad = 2.0 + 0.5 * cx[j];
            const double W = cw[i] * cw[j];
            const double f = rat == -1 ? W : 1.0;
            pts.insert(pts.end(), {rad * cx[i] * f, rad * cy[i] * f, 0.5 * cy[j] * f, W});
        }
    const std::vector<double> k = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    return srftest::surface(3, 2, 2, k, k, pts, rat, rat);
}

// Degrees beyond what is kept (4 in u), bilinear, and a 4-coordinate sheet.
SurfacePtr quartic_by_linear()
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.1 * i * i - 0.2 * j});
    return srftest::surface(3, 4, 1, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 1}, pts);
}

SurfacePtr bilinear4()
{
    return srftest::surface(4, 1, 1, {0, 1, 2}, {0, 1},
                            {0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 0, 3, 0, 1, 2, 4, 1, 1, 0, 5, 2, 1, 1, 6});
}

struct Scene {
    std::vector<ks_spline *> curves;
    std::vector<ks_surface *> surfaces;
    Scene()
    {
        curves = {cubic20(),        circle(1),        circle(-1),      wavy(5, 3, 1),
                  wavy(3, 4, 0),    wavy(7, 2, 0),    wavy(1, 3, 0),   wavy(2, 1, 1)};
        surfaces = {bicubic().release(), torus(1).release(), torus(-1).release(),
                    quartic_by_linear().release(), bilinear4().release()};
    }
    ~Scene()
    {
        for (ks_spline *&c : curves)
            ks_db_bs(&c);
        for (ks_surface *&s : surfaces)
            ks_db_srf(&s);
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
};

double domain_lo(const ks_spline *bs) { return *bs->node0->t; }
double domain_hi(const ks_spline *bs) { return *bs->noden->t; }

// The stored knot values strictly inside the domain, each once.
std::vector<double *> interior_knots(const ks_spline *bs)
{
    std::vector<double *> out;
    for (ks_cnode *c = bs->node0->next; c && c != bs->noden; c = c->next)
        if (c->t != c->prev->t)
            out.push_back(c->t);
    return out;
}

// The stored knot of the chain strictly inside the domain moved in place
// to a tenth of the gap from one of its neighbours (every node of a
// multiple knot sees the move).
void move_knot(ks_spline *bs, double *k, bool towards_low)
{
    ks_cnode *c = bs->node0;
    while (c->t != k)
        c = c->next;
    ks_cnode *lo = c, *hi = c;
    while (lo->prev->t == k)
        lo = lo->prev;
    while (hi->next->t == k)
        hi = hi->next;
    const double a = *lo->prev->t, b = *hi->next->t;
    *k = a + (b - a) * (towards_low ? 0.1 : 0.9);
}

std::vector<double *> interior_knots_u(const ks_surface *s)
{
    std::vector<double *> out;
    for (ks_snode *c = s->node0->unext; c && c->u != s->noden->u; c = c->unext)
        if (c->u != c->uprev->u)
            out.push_back(c->u);
    return out;
}

// One run of mixed queries with in-place edits between them; every answer
// and every output bit goes into the hash.  With rebuild set, every kept
// polynomial is forgotten before each query, so nothing is reused.
std::uint64_t run_queries(int count, bool rebuild)
{
    Scene scene;
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Hash hash;
    double out_store[16][4];
    double *out[16];
    for (int k = 0; k < 16; ++k)
        out[k] = out_store[k];
    double last_t = 0.0;
    for (int q = 0; q < count; ++q) {
        if (q % 997 == 996) {
            // An edit in place: a coordinate, a weight or an interior knot
            // moved within its neighbours.
            const int what = static_cast<int>(rng() % 4);
            if (what < 2) {
                ks_spline *bs = scene.curves[rng() % scene.curves.size()];
                const int dimh = KS_BS_DIMH(bs);
                ks_cnode *c = node_at(bs, static_cast<int>(rng() % (bs->n + bs->m)));
                if (what == 0) {
                    c->Pw[rng() % dimh] += 0.01 * (unit(rng) - 0.5);
                } else {
                    std::vector<double *> ks = interior_knots(bs);
                    // Interior knots lie at least 0.25 apart; these moves
                    // stay far smaller.
                    if (!ks.empty())
                        *ks[rng() % ks.size()] += 0.001 * (unit(rng) - 0.5);
                }
            } else {
                ks_surface *s = scene.surfaces[rng() % scene.surfaces.size()];
                if (what == 2) {
                    double *P = srftest::control_point(s, static_cast<int>(rng() % (s->nu + s->mu)),
                                                       static_cast<int>(rng() % (s->nv + s->mv)));
                    P[rng() % KS_SRF_DIMH(s)] *= 1.0 + 0.01 * (unit(rng) - 0.5);
                } else {
                    std::vector<double *> ks = interior_knots_u(s);
                    if (!ks.empty())
                        *ks[rng() % ks.size()] += 0.001 * (unit(rng) - 0.5);
                }
            }
        }
        if (rebuild)
            forget();

        const bool curve = rng() % 2 == 0;
        const int how = static_cast<int>(rng() % 10);
        if (curve) {
            ks_spline *bs = scene.curves[rng() % scene.curves.size()];
            const double a = domain_lo(bs), b = domain_hi(bs);
            double t;
            if (how < 6) {
                t = a + (b - a) * unit(rng);
            } else if (how < 7) {
                std::vector<double *> ks = interior_knots(bs);
                t = ks.empty() ? a : *ks[rng() % ks.size()];
            } else if (how < 9) {
                t = std::fmin(b, last_t + 1e-3 * (b - a)); // a sorted run
            } else {
                t = a - 0.1 * (b - a) + 1.2 * (b - a) * unit(rng); // also beyond the ends
            }
            last_t = t < a || t > b ? a : t;
            const int n = static_cast<int>(rng() % 4);
            int r;
            if (rng() % 2) {
                ks_cpoint cells[4];
                for (int k = 0; k < 4; ++k) {
                    cells[k].P = out[k];
                    cells[k].prev = k ? &cells[k - 1] : nullptr;
                    cells[k].next = k < 3 ? &cells[k + 1] : nullptr;
                }
                r = ks_eval_bs(t, n, bs, cells);
            } else {
                r = ks_eval1_n(t, bs, rng() % 2 ? 1 : -1, n, out);
            }
            hash.add(r);
            for (int k = 0; k <= n; ++k)
                for (int e = 0; e < bs->dim; ++e)
                    hash.add(out[k][e]);
        } else {
            ks_surface *s = scene.surfaces[rng() % scene.surfaces.size()];
            const double u0 = *s->node0->u, u1 = *s->noden->u;
            const double v0 = *s->node0->v, v1 = *s->noden->v;
            double u = u0 + (u1 - u0) * unit(rng), v = v0 + (v1 - v0) * unit(rng);
            if (how == 6) {
                std::vector<double *> ks = interior_knots_u(s);
                if (!ks.empty())
                    u = *ks[rng() % ks.size()]; // on a knot line
            } else if (how == 7) {
                v = v0; // on an edge
            }
            int r, count_out;
            if (how < 4) {
                r = ks_eval_srf_1(u, v, s, out[0], out[1], out[2]);
                count_out = 3;
            } else if (how < 8) {
                r = ks_eval_srf_2(u, v, s, out[0], out[1], out[2], out[3], out[4], out[5]);
                count_out = 6;
            } else {
                const int n = static_cast<int>(rng() % 4);
                r = ks_eval2_n(u, v, s, static_cast<int>(rng() % 5), n, out);
                count_out = (n + 1) * (n + 2) / 2;
            }
            hash.add(r);
            for (int k = 0; k < count_out; ++k)
                for (int e = 0; e < s->dim; ++e)
                    hash.add(out[k][e]);
        }
    }
    return hash.h;
}

TEST(EvaluationReuse, MillionMixedQueriesAreBitIdenticalWithAndWithoutReuse)
{
    // The same queries and edits, once reusing kept polynomials and once
    // making every one anew.
    forget();
    const std::uint64_t reused = run_queries(500000, false);
    const std::uint64_t rebuilt = run_queries(500000, true);
    EXPECT_EQ(reused, rebuilt);
}

// ------------------------------------------------------- edits in place

struct CurveCase {
    const char *what;
    std::function<ks_spline *()> make;
    double t;
};

TEST(EvaluationReuse, EditsInPlaceAreSeenByTheNextEvaluation)
{
    const CurveCase cases[] = {
        {"cubic", cubic20, 5.3},
        {"circle rat 1", [] { return circle(1); }, 0.3},
        {"circle rat -1", [] { return circle(-1); }, 0.6},
        {"quintic rational", [] { return wavy(5, 3, 1); }, 2.1},
        {"cubic 4-D", [] { return wavy(3, 4, 0); }, 1.7},
    };
    for (const CurveCase &c : cases) {
        SplinePtr bs(c.make());
        const int dim = bs->dim;
        double P[4][4], Q[4][4], F[4][4];
        double *p[4] = {P[0], P[1], P[2], P[3]};
        double *q[4] = {Q[0], Q[1], Q[2], Q[3]};
        double *f[4] = {F[0], F[1], F[2], F[3]};
        const auto eval = [&](double **out) { return ks_eval1_n(c.t, bs.get(), 1, 3, out); };
        ASSERT_GE(eval(p), 0) << c.what;
        ASSERT_GE(eval(p), 0) << c.what; // now from a kept polynomial

        // The control point of the span's cursor node, then a knot of the
        // span's window, then a weight: each moved in place.
        ks_cnode *node = bs->node;
        const std::function<void()> edits[] = {
            [&] { node->next->Pw[0] += 0.125; },
            [&] { *node->next->t += 0.01 * (*node->next->t - *node->t); },
            [&] {
                if (bs->rat)
                    node->Pw[dim] *= 1.5;
                else
                    node->Pw[dim - 1] -= 0.25;
            },
        };
        for (const auto &edit : edits) {
            ASSERT_GE(eval(p), 0);
            edit();
            ASSERT_GE(eval(q), 0) << c.what;
            forget();
            ASSERT_GE(eval(f), 0) << c.what;
            bool changed = false;
            for (int k = 0; k <= 3; ++k) {
                EXPECT_TRUE(same_bits(Q[k], F[k], dim)) << c.what << " order " << k;
                changed = changed || !same_bits(P[k], Q[k], dim);
            }
            EXPECT_TRUE(changed) << c.what << ": the edit changed the curve";
        }

        // A knot inserted: new nodes, the same curve.
        ASSERT_GE(eval(p), 0);
        ASSERT_EQ(ks_bs_add_knot(c.t + 0.01 * (*bs->node->next->t - c.t), 1, bs.get(), KS_tol_knot),
                  1);
        ASSERT_GE(eval(q), 0);
        forget();
        ASSERT_GE(eval(f), 0);
        for (int k = 0; k <= 3; ++k) {
            EXPECT_TRUE(same_bits(Q[k], F[k], dim)) << c.what << " order " << k;
            for (int e = 0; e < dim; ++e)
                EXPECT_NEAR(Q[k][e], P[k][e], 1e-9 * (1 + std::fabs(P[k][e]))) << c.what;
        }
    }
}

TEST(EvaluationReuse, SurfaceEditsInPlaceAreSeenByTheNextEvaluation)
{
    for (int which = 0; which < 3; ++which) {
        SurfacePtr s = which == 0 ? bicubic() : torus(which == 1 ? 1 : -1);
        const double u = which == 0 ? 1.1 : 0.3, v = which == 0 ? 0.7 : 0.6;
        double A[6][3], B[6][3], F[6][3];
        const auto eval = [&](double (*o)[3]) {
            return ks_eval_srf_2(u, v, s.get(), o[0], o[1], o[2], o[3], o[4], o[5]);
        };
        ASSERT_GE(eval(A), 0);
        ASSERT_GE(eval(A), 0);
        ks_snode *node = s->node;
        const int dimh = KS_SRF_DIMH(s.get());
        const std::function<void()> edits[] = {
            [&] { node->unext->vnext->Pw[2] += 0.125; },
            [&] { *node->unext->u += 0.01 * (*node->unext->u - *node->u); },
            [&] { node->vnext->Pw[dimh - 1] *= 1.25; },
            [&] { *node->vnext->v += 0.01 * (*node->vnext->v - *node->v); },
            [&] { node->unext->unext->vnext->vnext->Pw[0] -= 0.25; },
        };
        for (const auto &edit : edits) {
            ASSERT_GE(eval(A), 0);
            edit();
            ASSERT_GE(eval(B), 0);
            forget();
            ASSERT_GE(eval(F), 0);
            bool changed = false;
            for (int k = 0; k < 6; ++k) {
                EXPECT_TRUE(same_bits(B[k], F[k], 3)) << which << " derivative " << k;
                changed = changed || !same_bits(A[k], B[k], 3);
            }
            EXPECT_TRUE(changed) << which;
        }
    }
}

TEST(EvaluationReuse, AnotherObjectWithTheSameDataGivesTheSameBits)
{
    // Kept polynomials belong to no object: a copy evaluates to the same bits,
    // and a deleted object's polynomial is never taken for a new one's.
    SplinePtr a(cubic20());
    double P[3][3], Q[3][3];
    ASSERT_GE(ks_eval_bs_2(4.4, a.get(), P[0], P[1], P[2]), 0);
    SplinePtr b(static_cast<ks_spline *>(ks_copy(a.get())));
    ASSERT_TRUE(b);
    ks_set_form_bs_value(b.get(), 0);
    ASSERT_GE(ks_eval_bs_2(4.4, b.get(), Q[0], Q[1], Q[2]), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(same_bits(P[k], Q[k], 3)) << k;
    for (int round = 0; round < 20; ++round) {
        a.reset(wavy(3, 3, 0));
        ASSERT_GE(ks_eval_bs_2(1.7, a.get(), P[0], P[1], P[2]), 0);
        forget();
        ASSERT_GE(ks_eval_bs_2(1.7, a.get(), Q[0], Q[1], Q[2]), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(same_bits(P[k], Q[k], 3)) << round << " " << k;
    }
}

// ------------------------------------------------------------- accuracy

TEST(EvaluationReuse, DerivativesAgreeWithTheBasisDefinition)
{
    // The cubic of the benchmarks against the Cox-de Boor sum and against
    // finite differences of its own first derivative: within a few units in
    // the last place of the values.
    SplinePtr bs(cubic20());
    std::vector<double> knots = spline_knots(bs.get());
    std::vector<double> pts;
    for (const auto &p : control_points(bs.get()))
        pts.insert(pts.end(), p.begin(), p.end());
    CoxDeBoor basis(knots, 3);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0.0, 17.0);
    for (int i = 0; i < 2000; ++i) {
        const double t = x(rng);
        double P[3], D1[3], D2[3];
        ASSERT_GE(ks_eval_bs_2(t, bs.get(), P, D1, D2), 0);
        const std::vector<double> ref = basis.point(pts, 3, 0, t);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(P[e], ref[static_cast<size_t>(e)], 1e-13 * (1 + std::fabs(ref[e])));
        const double h = 1e-5;
        double A[3], DA[3], B[3], DB[3];
        if (t - h > 0 && t + h < 17 && std::floor(t - h) == std::floor(t + h)) {
            ks_eval_bs_1(t - h, bs.get(), A, DA);
            ks_eval_bs_1(t + h, bs.get(), B, DB);
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(D2[e], (DB[e] - DA[e]) / (2 * h), 1e-6 * (1 + std::fabs(D2[e])));
        }
    }
}

// The k-th derivative of a non-rational spline from its full knot vector
// (first node first, as stored) and control points, in long double: the
// hodograph taken k times, then de Boor's recurrence.  An independent truth
// for the evaluators.
std::vector<long double> reference_derivative(const std::vector<double> &stored, int m,
                                              const std::vector<std::vector<double>> &pts,
                                              int k, double t)
{
    // Padded knot vector u(0) .. u(n + 2m), the outermost values repeated.
    std::vector<long double> u;
    u.push_back(stored.front());
    for (double x : stored)
        u.push_back(x);
    u.push_back(stored.back());
    const size_t dim = pts[0].size();
    std::vector<std::vector<long double>> P;
    for (const auto &p : pts)
        P.emplace_back(p.begin(), p.end());
    int deg = m;
    for (int d = 0; d < k; ++d, --deg) {
        // Q_i = deg (P_(i+1) - P_i) / (u(i + deg + 1) - u(i + 1)).
        std::vector<std::vector<long double>> Q;
        for (size_t i = 0; i + 1 < P.size(); ++i) {
            const long double den = u[i + deg + 1] - u[i + 1];
            std::vector<long double> q(dim, 0.0L);
            if (den != 0)
                for (size_t e = 0; e < dim; ++e)
                    q[e] = deg * (P[i + 1][e] - P[i][e]) / den;
            Q.push_back(q);
        }
        P = Q;
        u.erase(u.begin());
        u.pop_back();
    }
    // de Boor at t: span r with u(r) <= t < u(r + 1), deg <= r < P.size().
    size_t r = static_cast<size_t>(deg);
    while (r + 1 < P.size() && u[r + 1] <= t)
        ++r;
    std::vector<std::vector<long double>> D(P.begin() + static_cast<long>(r - deg),
                                            P.begin() + static_cast<long>(r + 1));
    for (int s = 1; s <= deg; ++s)
        for (int j = deg; j >= s; --j) {
            const size_t i = r - deg + static_cast<size_t>(j);
            const long double a = (t - u[i]) / (u[i + deg + 1 - s] - u[i]);
            for (size_t e = 0; e < dim; ++e)
                D[j][e] = (1 - a) * D[j - 1][e] + a * D[j][e];
        }
    return D[deg];
}

TEST(EvaluationReuse, SecondDerivativesStayWithinRoundingOfTheExactValues)
{
    // A cubic with large second derivatives (thousands near its last span):
    // every derivative within a few units of the last place of the largest
    // value, against a long double reference.
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 17; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {17, 17});
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 20; ++i)
        pts.push_back({double(i * i * i) * 0.5, 40.0 * std::sin(0.7 * i), 3.0 * i * i});
    SplinePtr bs(make_spline(3, 3, knots, pts));
    ks_set_form_bs_value(bs.get(), 0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(0.0, 17.0);
    double worst[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    for (int i = 0; i < 5000; ++i) {
        const double t = i < 2500 ? x(rng) : 16.0 + (i - 2500) / 2500.0;
        double D[3][3];
        ASSERT_GE(ks_eval_bs_2(t, bs.get(), D[0], D[1], D[2]), 0);
        for (int k = 0; k < 3; ++k) {
            const std::vector<long double> ref = reference_derivative(knots, 3, pts, k, t);
            for (int e = 0; e < 3; ++e) {
                worst[k] = std::fmax(worst[k], static_cast<double>(std::fabs(D[k][e] - ref[e])));
                scale[k] = std::fmax(scale[k], static_cast<double>(std::fabs(ref[e])));
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k], 8 * 2.22e-16 * scale[k]) << "order " << k << " largest " << scale[k];
}

TEST(EvaluationReuse, SurfacePartialsStayWithinRoundingOfTheExactValues)
{
    // A bicubic sheet with large coordinates against the tensor product of
    // long double basis derivatives (the curve reference run on unit
    // control points).
    const std::vector<double> uk = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    const int count = 8;
    std::vector<double> pts;
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < count; ++i)
            pts.insert(pts.end(), {double(i * i * i) * 3.0, 50.0 * std::sin(0.7 * i + j),
                                   2.0 * i * j * j});
    SurfacePtr s = srftest::surface(3, 3, 3, uk, uk, pts);
    std::vector<std::vector<double>> unit(count, std::vector<double>(count, 0.0));
    for (int i = 0; i < count; ++i)
        unit[i][i] = 1.0;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0.0, 5.0);
    double worst[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    for (int q = 0; q < 400; ++q) {
        const double u = x(rng), v = x(rng);
        double D[3][3];
        ASSERT_GE(ks_eval_srf_1(u, v, s.get(), D[0], D[1], D[2]), 0);
        const std::vector<long double> Nu0 = reference_derivative(uk, 3, unit, 0, u);
        const std::vector<long double> Nu1 = reference_derivative(uk, 3, unit, 1, u);
        const std::vector<long double> Nv0 = reference_derivative(uk, 3, unit, 0, v);
        const std::vector<long double> Nv1 = reference_derivative(uk, 3, unit, 1, v);
        for (int e = 0; e < 3; ++e) {
            long double ref[3] = {0, 0, 0};
            for (int j = 0; j < count; ++j)
                for (int i = 0; i < count; ++i) {
                    const long double P = pts[static_cast<size_t>((j * count + i) * 3 + e)];
                    ref[0] += Nu0[i] * Nv0[j] * P;
                    ref[1] += Nu1[i] * Nv0[j] * P;
                    ref[2] += Nu0[i] * Nv1[j] * P;
                }
            for (int k = 0; k < 3; ++k) {
                worst[k] = std::fmax(worst[k], static_cast<double>(std::fabs(D[k][e] - ref[k])));
                scale[k] = std::fmax(scale[k], static_cast<double>(std::fabs(ref[k])));
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k], 8 * 2.22e-16 * scale[k]) << "partial " << k << " largest " << scale[k];
}

// A rational cylinder: the nine-point circle in u times a line in v.
SurfacePtr cylinder()
{
    const double w = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, w, 1, w, 1, w, 1, w, 1};
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i)
            pts.insert(pts.end(), {cx[i], cy[i], 2.0 * j, cw[i]});
    return srftest::surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts,
                            1, 1);
}

TEST(EvaluationReuse, PublicSurfaceEvaluatorsGiveTheKernelsBits)
{
    // The point, first and second partials answer from the kept patch
    // polynomial without opening the kernel's workspace: the same bits and
    // the same answer as the kernel run on a workspace after the same
    // location, inside patches, on knot lines and on the domain's edges.
    const std::function<SurfacePtr()> makes[] = {bicubic, [] { return torus(1); },
                                                 [] { return torus(-1); }, cylinder,
                                                 quartic_by_linear};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (size_t which = 0; which < sizeof makes / sizeof makes[0]; ++which) {
        SurfacePtr s = makes[which]();
        ks_surface *srf = s.get();
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        const std::vector<double *> uknots = interior_knots_u(srf);
        for (int q = 0; q < 600; ++q) {
            double u = u0 + (u1 - u0) * unit(rng), v = v0 + (v1 - v0) * unit(rng);
            if (q % 7 == 3 && !uknots.empty())
                u = *uknots[static_cast<size_t>(q) % uknots.size()];
            else if (q % 7 == 5)
                v = q % 2 ? v0 : v1;
            else if (q % 7 == 6)
                u = q % 2 ? u0 : u1;
            const int order = q % 3;
            double got[6][3], want[6][3];
            double *g[6], *w[6];
            for (int k = 0; k < 6; ++k) {
                g[k] = got[k];
                w[k] = want[k];
                for (int e = 0; e < 3; ++e)
                    got[k][e] = want[k][e] = -7.0;
            }
            int r;
            if (order == 0)
                r = ks_eval_srf_0(u, v, srf, g[0]);
            else if (order == 1)
                r = ks_eval_srf_1(u, v, srf, g[0], g[1], g[2]);
            else
                r = ks_eval_srf_2(u, v, srf, g[0], g[1], g[3], g[2], g[4], g[5]);
            double lu = u, lv = v;
            const int inside = ks_set_srf_uv(srf, &lu, &lv);
            ks_bisp_ws ws;
            ASSERT_EQ(ks__bisp_ws_open(&ws, order, order, srf), 0);
            const int k_r = ks_eval_bisp_ws(lu, lv, order, order, srf, w, &ws);
            ks__bisp_ws_close(&ws);
            EXPECT_EQ(r, k_r < 0 ? -1 : inside) << which << " at " << u << ", " << v;
            const int count = ks__bisp_count(order, order);
            for (int k = 0; k < count; ++k)
                EXPECT_TRUE(same_bits(got[k], want[k], 3))
                    << which << " order " << order << " derivative " << k << " at " << u << ", "
                    << v;
        }
    }
}

TEST(EvaluationReuse, KnotsAndCollapsedEdgesKeepTheirExactValues)
{
    // At a clamped end the curve is its control point and at a knot the
    // answer is the scheme's own, whatever was kept before.
    SplinePtr bs(cubic20());
    double P[3], D1[3], D2[3];
    ASSERT_GE(ks_eval_bs_2(0.5, bs.get(), P, D1, D2), 0); // keeps the first span
    ASSERT_GE(ks_eval_bs_2(0.0, bs.get(), P, D1, D2), 0);
    EXPECT_TRUE(same_bits(P, bs->node0->Pw, 3));
    ASSERT_GE(ks_eval_bs_2(16.5, bs.get(), P, D1, D2), 0);
    ASSERT_GE(ks_eval_bs_2(17.0, bs.get(), P, D1, D2), 0);
    EXPECT_TRUE(same_bits(P, node_at(bs.get(), 19)->Pw, 3));
}

// -------------------------------------------------------------- threads

TEST(EvaluationReuse, ThreadsEvaluatingTheirOwnObjectsDoNotDisturbEachOther)
{
    // Each thread evaluates its own spline and surface; the answers must be
    // those of one thread alone.
    struct Work {
        SplinePtr bs;
        SurfacePtr srf;
        std::uint64_t hash = 0;
    };
    const auto run = [](Work &w, int seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        Hash h;
        double o[3][4];
        double *out[3] = {o[0], o[1], o[2]};
        const double a = *w.bs->node0->t, b = *w.bs->noden->t;
        for (int i = 0; i < 100000; ++i) {
            h.add(ks_eval1_n(a + (b - a) * unit(rng), w.bs.get(), 1, 2, out));
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < w.bs->dim; ++e)
                    h.add(o[k][e]);
            h.add(ks_eval_srf_1(unit(rng) * *w.srf->noden->u, unit(rng) * *w.srf->noden->v,
                                w.srf.get(), o[0], o[1], o[2]));
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 3; ++e)
                    h.add(o[k][e]);
        }
        w.hash = h.h;
    };
    Work one{SplinePtr(cubic20()), bicubic()}, two{SplinePtr(circle(1)), torus(1)};
    run(one, 1);
    run(two, 2);
    const std::uint64_t alone1 = one.hash, alone2 = two.hash;
    forget();
    std::thread t1([&] { run(one, 1); });
    std::thread t2([&] { run(two, 2); });
    t1.join();
    t2.join();
    EXPECT_EQ(one.hash, alone1);
    EXPECT_EQ(two.hash, alone2);
}

// ------------------------------------------ objects larger than the tables

// A clamped cubic through count points in 3-D, knots 0 .. count - 3, rational
// (weights stored with the coordinates) when rat is set: with 40 or more
// points more spans than the evaluator keeps polynomials for.
std::vector<double> long_knots(int count)
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= count - 3; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(count - 3), double(count - 3)});
    return knots;
}

ks_spline *long_cubic(int count, int rat)
{
    const std::vector<double> knots = long_knots(count);
    std::vector<double> pts;
    for (int i = 0; i < count; ++i) {
        pts.insert(pts.end(), {double(i), std::sin(0.7 * i), std::cos(0.3 * i)});
        if (rat)
            pts.push_back(0.7 + 0.25 * std::sin(1.9 * i));
    }
    ks_spline *bs = make_spline(3, 3, rat, 0, knots, pts);
    ks_set_form_bs_value(bs, 0);
    return bs;
}

// A clamped bicubic sheet of side x side control points over knots 0 ..
// side - 3 in both directions (side 12: 81 patches).
SurfacePtr wide_bicubic(int side)
{
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= side - 3; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(side - 3), double(side - 3)});
    std::vector<double> pts;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return srftest::surface(3, 3, 3, knots, knots, pts);
}

// Random queries on the objects, hashed; every kept polynomial forgotten
// before each query when rebuild is set.  The small cubic is interleaved so
// that the table is in use while the large objects are evaluated.
std::uint64_t run_large_queries(ks_spline *big, ks_spline *big_rat, ks_surface *wide,
                                ks_spline *small, bool rebuild)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Hash hash;
    double o[6][4];
    double *out[6] = {o[0], o[1], o[2], o[3], o[4], o[5]};
    for (int q = 0; q < 40000; ++q) {
        if (rebuild)
            forget();
        const int which = static_cast<int>(rng() % 4);
        if (which == 3) {
            const double u = unit(rng) * *wide->noden->u, v = unit(rng) * *wide->noden->v;
            hash.add(ks_eval_srf_2(u, v, wide, o[0], o[1], o[2], o[3], o[4], o[5]));
            for (int k = 0; k < 6; ++k)
                for (int e = 0; e < 3; ++e)
                    hash.add(o[k][e]);
            continue;
        }
        ks_spline *bs = which == 0 ? big : (which == 1 ? big_rat : small);
        const double a = domain_lo(bs), b = domain_hi(bs);
        const double t = q % 3 == 0 ? std::floor(a + (b - a) * unit(rng)) // on a knot
                                    : a + (b - a) * unit(rng);
        hash.add(eval_bs_chain(bs, t, out[0], out[1], out[2]));
        for (int k = 0; k < 3; ++k)
            for (int e = 0; e < 3; ++e)
                hash.add(o[k][e]);
    }
    return hash.h;
}

TEST(EvaluationReuse, ObjectsLargerThanTheTablesGiveTheSameBitsWhateverCameBefore)
{
    SplinePtr big(long_cubic(60, 0)), big_rat(long_cubic(45, 1)), small(cubic20());
    SurfacePtr wide = wide_bicubic(12);
    forget();
    const std::uint64_t reused = run_large_queries(big.get(), big_rat.get(), wide.get(),
                                                   small.get(), false);
    const std::uint64_t rebuilt = run_large_queries(big.get(), big_rat.get(), wide.get(),
                                                    small.get(), true);
    EXPECT_EQ(reused, rebuilt);
}

TEST(EvaluationReuse, ObjectsLargerThanTheTablesStayWithinRoundingOfTheExactValues)
{
    // The long cubic (evaluated by the direct scheme) against the long
    // double reference: the scheme rounds at the size of the control points
    // (up to 57 here) and each derivative pass divides by knot distances of
    // about 1 and multiplies by at most m, so order k is within a few units
    // of the last place of max |P| m^k.
    const int count = 60;
    SplinePtr bs(long_cubic(count, 0));
    const std::vector<double> knots = long_knots(count);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back({double(i), std::sin(0.7 * i), std::cos(0.3 * i)});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(0.0, count - 3.0);
    double worst[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        const double t = x(rng);
        double D[3][3];
        ASSERT_GE(ks_eval_bs_2(t, bs.get(), D[0], D[1], D[2]), 0);
        for (int k = 0; k < 3; ++k) {
            const std::vector<long double> ref = reference_derivative(knots, 3, pts, k, t);
            for (int e = 0; e < 3; ++e) {
                worst[k] = std::fmax(worst[k], static_cast<double>(std::fabs(D[k][e] - ref[e])));
                scale[k] = std::fmax(scale[k], static_cast<double>(std::fabs(ref[e])));
            }
        }
    }
    const double pmax = count - 1.0;
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k], 16 * 2.22e-16 * pmax * std::pow(3.0, k))
            << "order " << k << " largest " << scale[k];
}

TEST(EvaluationReuse, EditsInPlaceAreSeenAtOnceThroughTheSplineEvaluator)
{
    // ks_eval_bs at parameters in order answers from the kept polynomial of
    // the cursor's span without the curve layers; a control point, a weight
    // or a knot of that span edited in place, or the span's neighbour
    // relinked by a knot insertion, must still be seen by the very next
    // call.  Large splines (evaluated directly) see them too.
    struct Case {
        const char *what;
        std::function<ks_spline *()> make;
        double t;
    };
    const Case cases[] = {
        {"cubic", cubic20, 5.3},
        {"circle rat 1", [] { return circle(1); }, 0.3},
        {"quadratic 3-D", [] { return wavy(2, 3, 0); }, 2.1},
        {"cubic 2-D", [] { return wavy(3, 2, 0); }, 1.7},
        {"long cubic", [] { return long_cubic(60, 0); }, 30.4},
        {"long rational cubic", [] { return long_cubic(45, 1); }, 20.6},
    };
    // Both forms of the evaluator where the processor has the wide one.
    const FormSwitch wide(ks__curve_eval_wide);
    for (int form = 0; form < wide.forms(); ++form)
    for (const Case &c : cases) {
        wide.use(form);
        SCOPED_TRACE(form == 0 ? "128-bit form" : "256-bit form");
        SplinePtr bs(c.make());
        ks_set_form_bs_value(bs.get(), 0);
        const int dim = bs->dim;
        double P[3][4], Q[3][4], F[3][4];
        const auto eval = [&](double (*o)[4], double t) {
            return eval_bs_chain(bs.get(), t, o[0], o[1], o[2]);
        };
        ASSERT_EQ(eval(P, c.t), 1) << c.what;
        ASSERT_EQ(eval(P, c.t), 1) << c.what; // from the kept polynomial
        ks_cnode *node = bs->node;
        const int dimh = KS_BS_DIMH(bs.get());
        const std::function<void()> edits[] = {
            [&] { node->Pw[0] += 0.125; },                                        // a point
            [&] { node->prev->Pw[dimh - 1] *= bs->rat ? 1.5 : 0.75; },         // weight
            [&] { *node->next->t += 0.01 * (*node->next->t - *node->t); },     // a knot
            [&] { *node->t -= 0.01 * (*node->next->t - *node->t); },           // the other
            [&] { node->next->next->Pw[dim - 1] -= 0.25; },                     // far end
        };
        for (const auto &edit : edits) {
            ASSERT_EQ(eval(P, c.t), 1);
            ASSERT_EQ(eval(P, c.t + 1e-9), 1);
            edit();
            ASSERT_EQ(eval(Q, c.t), 1) << c.what;
            forget();
            ASSERT_EQ(eval(F, c.t), 1) << c.what;
            bool changed = false;
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(same_bits(Q[k], F[k], dim)) << c.what << " order " << k;
                changed = changed || !same_bits(P[k], Q[k], dim);
            }
            EXPECT_TRUE(changed) << c.what << ": the edit changed the curve";
        }
        // A knot inserted inside the cursor's span: the cursor node stays,
        // its links change; the curve is the same.
        ASSERT_EQ(eval(P, c.t), 1);
        ASSERT_EQ(ks_bs_add_knot(c.t + 0.25 * (*node->next->t - c.t), 1, bs.get(), KS_tol_knot), 1)
            << c.what;
        bs->node = node;
        ASSERT_EQ(eval(Q, c.t), 1);
        forget();
        ASSERT_EQ(eval(F, c.t), 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same_bits(Q[k], F[k], dim)) << c.what << " order " << k;
            for (int e = 0; e < dim; ++e)
                EXPECT_NEAR(Q[k][e], P[k][e], 1e-9 * (1 + std::fabs(P[k][e]))) << c.what;
        }
    }
}

TEST(EvaluationReuse, EveryValueTheCubicSpanReadsIsWatched)
{
    // A cubic span is evaluated from six knots and four control points read
    // through the links around the cursor.  Each of those values, edited in
    // place by one unit in the last place, and each link of the window,
    // pointed around a node, must be seen by the very next call: in both
    // forms of the evaluator, at parameters in order (the cursor's entry)
    // and after a jump away and back (the entry found by locating).
    const FormSwitch wide(ks__curve_eval_wide);
    const double t0 = 5.3;
    for (int form = 0; form < wide.forms(); ++form)
    for (int jump = 0; jump < 2; ++jump) {
        wide.use(form);
        SCOPED_TRACE(form == 0 ? "128-bit form" : "256-bit form");
        SCOPED_TRACE(jump ? "after a jump" : "in order");
        SplinePtr bs(cubic20());
        ks_set_form_bs_value(bs.get(), 0);
        double P[3][3], Q[3][3], F[3][3];
        const auto eval = [&](double (*o)[3], double t) {
            return eval_bs_chain(bs.get(), t, o[0], o[1], o[2]);
        };
        // The window of the span [5, 6): knots of nodes w[0] .. w[5], points
        // of w[2] .. w[5], w[2] the cursor.
        ASSERT_EQ(eval(P, t0), 1);
        ks_cnode *w[6];
        w[2] = bs->node;
        ASSERT_EQ(*w[2]->t, 5.0);
        w[1] = w[2]->prev;
        w[0] = w[1]->prev;
        w[3] = w[2]->next;
        w[4] = w[3]->next;
        w[5] = w[4]->next;
        std::vector<double *> values;
        for (int i = 0; i < 6; ++i)
            values.push_back(w[i]->t);
        for (int i = 2; i < 6; ++i)
            for (int e = 0; e < 3; ++e)
                values.push_back(&w[i]->Pw[e]);
        // The call after the edit (from the cursor's entry, or by locating
        // the span after a jump) against a fresh evaluation.
        const auto check = [&](const std::string &what) {
            ASSERT_EQ(eval(Q, t0), 1) << what;
            forget();
            ASSERT_EQ(eval(F, t0), 1) << what;
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(same_bits(Q[k], F[k], 3)) << what << " order " << k;
        };
        for (size_t v = 0; v < values.size(); ++v) {
            const std::string what = "value " + std::to_string(v);
            for (const double dir : {1.0, -1.0}) {
                ASSERT_EQ(eval(P, t0), 1);
                ASSERT_EQ(eval(P, t0 + 1e-6), 1);
                if (jump) {
                    ASSERT_EQ(eval(P, 12.5), 1);
                }
                const double before = *values[v];
                *values[v] = std::nextafter(before, dir * HUGE_VAL);
                check(what);
                bool changed = false;
                for (int k = 0; k < 3; ++k)
                    changed = changed || !same_bits(P[k], F[k], 3);
                EXPECT_TRUE(changed) << what << ": one ulp moved the answer";
                *values[v] = before;
            }
        }
        // A link of the window pointed past a node and back: the span's
        // values are then read from other nodes.
        for (int i = 0; i < 5; ++i) {
            const std::string what = "link " + std::to_string(i);
            ks_cnode *a = w[i], *b = w[i + 1];
            ks_cnode *shadow = static_cast<ks_cnode *>(std::calloc(1, sizeof(ks_cnode)));
            double knot = *b->t, point[3];
            for (int e = 0; e < 3; ++e)
                point[e] = b->Pw ? b->Pw[e] + 0.5 : 0.0;
            // The shadow holds the same knot (the span keeps its place) but
            // another point where b has one.
            shadow->t = &knot;
            shadow->Pw = b->Pw ? point : nullptr;
            shadow->prev = a;
            shadow->next = b->next;
            ASSERT_EQ(eval(P, t0), 1);
            ASSERT_EQ(eval(P, t0 + 1e-6), 1);
            if (jump) {
                ASSERT_EQ(eval(P, 12.5), 1);
            }
            ks_cnode *const next_of_b = b->next;
            a->next = shadow;
            if (next_of_b)
                next_of_b->prev = shadow;
            if (b == bs->node)
                bs->node = shadow;
            check(what);
            a->next = b;
            if (next_of_b)
                next_of_b->prev = b;
            if (bs->node == shadow)
                bs->node = b;
            std::free(shadow);
        }
    }
}

TEST(EvaluationReuse, SplineEvaluationHasTheSameBitsInBothForms)
{
    // The 256-bit form of ks_eval_bs (processors with AVX2) must give the
    // bits of the 128-bit one: parameters in order and scattered, orders 0
    // to 2, chains with a cell lacking its array and chains shorter than
    // the orders asked, across span ends and knots.
    const FormSwitch forms(ks__curve_eval_wide);
    if (forms.forms() < 2)
        GTEST_SKIP() << "the processor has no AVX2: only one form exists";
    SplinePtr bs(cubic20());
    ks_set_form_bs_value(bs.get(), 0);
    const auto run = [&](int wide) {
        forms.use(wide);
        forget();
        Hash hash;
        std::mt19937 rng(77);
        std::uniform_real_distribution<double> u(-0.5, 17.5);
        double t = 0.0;
        for (int q = 0; q < 200000; ++q) {
            // Runs in order broken by jumps; knots themselves now and then.
            if (q % 97 == 0)
                t = u(rng);
            else
                t += 0.013;
            if (q % 251 == 0)
                t = std::floor(t);
            if (t > 17.5)
                t -= 18.0;
            double A[3][3] = {}, B[3][3] = {}, C[3][3] = {};
            ks_cpoint cells[3];
            double *arr[3] = {A[0], B[0], C[0]};
            const int shape = q % 7;
            for (int k = 0; k < 3; ++k) {
                cells[k].P = (shape == 5 && k == 1) ? nullptr : arr[k];
                cells[k].prev = k ? &cells[k - 1] : nullptr;
                cells[k].next = k < 2 ? &cells[k + 1] : nullptr;
            }
            if (shape == 6)
                cells[1].next = nullptr; // two cells only
            const int n = q % 3;
            hash.add(ks_eval_bs(t, n, bs.get(), cells));
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 3; ++e) {
                    hash.add(A[k][e]);
                    hash.add(B[k][e]);
                    hash.add(C[k][e]);
                }
        }
        return hash.h;
    };
    const std::uint64_t narrow = run(0);
    const std::uint64_t wide = run(1);
    EXPECT_EQ(narrow, wide);
}

TEST(EvaluationReuse, SplineEvaluatorGivesTheSpanKernelsBitsOnLongSplinesAndConics)
{
    // ks_eval_bs answers some shapes on a shorter road (long cubics by the
    // scheme itself, conic arcs from their kept polynomials): its bits must
    // be those of the span kernel on the span it leaves at the cursor, at
    // parameters in order and scattered, orders 0 to 2, with knots hit now
    // and then.
    struct Case {
        const char *what;
        std::function<ks_spline *()> make;
    };
    const Case cases[] = {
        {"long cubic", [] { return long_cubic(60, 0); }},
        {"circle rat 1", [] { return circle(1); }},
        {"circle rat -1", [] { return circle(-1); }},
        {"rational quadratic 3-D", [] { return wavy(2, 3, 1); }},
    };
    for (const Case &c : cases) {
        SplinePtr bs(c.make());
        ks_set_form_bs_value(bs.get(), 0);
        const double a = *bs->node0->t, b = *bs->noden->t;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(a, b);
        double t = a;
        for (int q = 0; q < 20000; ++q) {
            t = q % 50 == 0 ? u(rng) : t + (b - a) * 1e-3;
            if (t > b)
                t = a + (t - b);
            if (q % 333 == 0)
                t = *bs->node->t;
            const int n = q % 3;
            ChainPair<3> pair;
            auto &A = pair.A;
            auto &B = pair.B;
            ks_cpoint *const ca = pair.ca, *const cb = pair.cb;
            const int r = ks_eval_bs(t, n, bs.get(), ca);
            ASSERT_EQ(r, 1) << c.what << " t " << t;
            // The span kernel on the span ks_eval_bs left at the cursor.
            ASSERT_GE(ks_eval_span(t, n, bs.get(), cb), 0) << c.what;
            for (int k = 0; k <= n; ++k)
                ASSERT_TRUE(same_bits(A[k], B[k], bs->dim))
                    << c.what << " t " << t << " order " << k;
        }
    }
}

TEST(EvaluationReuse, SurfaceEditsInPlaceAreSeenOnSurfacesLargerThanTheTable)
{
    SurfacePtr s = wide_bicubic(12);
    const double u = 4.3, v = 6.6;
    double A[6][3], B[6][3], F[6][3];
    const auto eval = [&](double (*o)[3]) {
        return ks_eval_srf_2(u, v, s.get(), o[0], o[1], o[2], o[3], o[4], o[5]);
    };
    ASSERT_EQ(eval(A), 1);
    ks_snode *node = s->node;
    const std::function<void()> edits[] = {
        [&] { node->unext->vnext->Pw[2] += 0.125; },
        [&] { *node->unext->u += 0.01 * (*node->unext->u - *node->u); },
        [&] { *node->vnext->v -= 0.01 * (*node->vnext->v - *node->v); },
    };
    for (const auto &edit : edits) {
        ASSERT_EQ(eval(A), 1);
        edit();
        ASSERT_EQ(eval(B), 1);
        forget();
        ASSERT_EQ(eval(F), 1);
        bool changed = false;
        for (int k = 0; k < 6; ++k) {
            EXPECT_TRUE(same_bits(B[k], F[k], 3)) << k;
            changed = changed || !same_bits(A[k], B[k], 3);
        }
        EXPECT_TRUE(changed);
    }
}

TEST(EvaluationReuse, ScatteredSurfaceEvaluationStopsWhereTheWalkStops)
{
    // At scattered parameters the patch is found from knots kept per surface
    // rather than by walking the grid.  The cursor left behind is the one
    // the walk from the first control node finds, and the answer has the
    // bits of an evaluation from that cursor with nothing kept.  This holds
    // also after interior knots were moved in place, which leaves the kept
    // knots stale.
    const auto interior_knots_v = [](const ks_surface *s) {
        std::vector<double *> out;
        for (ks_snode *c = s->node0->vnext; c && c->v != s->noden->v; c = c->vnext)
            if (c->v != c->vprev->v)
                out.push_back(c->v);
        return out;
    };
    const auto move_towards_next = [](std::vector<double *> ks, double end, size_t m) {
        const double next = m + 1 < ks.size() ? *ks[m + 1] : end;
        *ks[m] += 0.5 * (next - *ks[m]);
    };
    for (int which = 0; which < 3; ++which) {
        SurfacePtr s = which == 0 ? bicubic() : which == 1 ? torus(1) : wide_bicubic(11);
        ASSERT_TRUE(s);
        std::mt19937 rng(17 + which);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        forget();
        for (int round = 0; round < 4; ++round) {
            if (round > 0) {
                const std::vector<double *> ku = interior_knots_u(s.get());
                const std::vector<double *> kv = interior_knots_v(s.get());
                ASSERT_FALSE(ku.empty());
                ASSERT_FALSE(kv.empty());
                move_towards_next(ku, *s->noden->u, static_cast<size_t>(round) % ku.size());
                move_towards_next(kv, *s->noden->v, static_cast<size_t>(round) % kv.size());
            }
            const double u0 = *s->node0->u, u1 = *s->noden->u;
            const double v0 = *s->node0->v, v1 = *s->noden->v;
            for (int q = 0; q < 3000; ++q) {
                const double u = u0 + (u1 - u0) * unit(rng), v = v0 + (v1 - v0) * unit(rng);
                double A[3][3], B[3][3];
                const int ra = ks_eval_srf_1(u, v, s.get(), A[0], A[1], A[2]);
                const ks_snode *const found = s->node;
                s->node = s->node0;
                ASSERT_EQ(ks_find_snode(u, v, s.get()), 1) << which << " " << u << " " << v;
                ASSERT_EQ(found, s->node) << which << " round " << round << " " << u << " " << v;
                ASSERT_EQ(ra, 1);
                forget();
                ASSERT_EQ(ks_eval_srf_1(u, v, s.get(), B[0], B[1], B[2]), 1);
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(same_bits(A[k], B[k], 3)) << which << " " << k;
            }
        }
    }
}

} // namespace

namespace {

// A random spline of degree m in dim coordinates over spans random spans:
// clamped with uneven knots (an interior knot doubled now and then), or
// periodic (its last m control points repeating its first m); weights
// stored as rat says.
ks_spline *random_spline(std::mt19937 &rng, int m, int dim, int rat, bool periodic, int spans)
{
    std::uniform_real_distribution<double> step(0.2, 1.5), coord(-3.0, 3.0), weight(0.4, 2.5);
    std::vector<double> knots;
    if (periodic) {
        std::vector<double> steps;
        for (int i = 0; i < spans; ++i)
            steps.push_back(step(rng));
        knots = periodic_knot_vector(m, steps, -1.0);
    } else {
        knots.assign(static_cast<size_t>(m), -1.0);
        double k = -1.0;
        for (int i = 0; i < spans; ++i) {
            k += step(rng);
            knots.push_back(k);
            if (i + 1 < spans && m > 1 && rng() % 5 == 0)
                knots.push_back(k); // a double knot: the span before it is kept
        }
        knots.insert(knots.end(), static_cast<size_t>(m - 1), k);
    }
    const int count = static_cast<int>(knots.size()) - m + 1;
    std::vector<std::vector<double>> P(static_cast<size_t>(count));
    std::vector<double> w(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int src = periodic && i >= count - m ? i - (count - m) : i;
        if (src != i) {
            P[static_cast<size_t>(i)] = P[static_cast<size_t>(src)];
            w[static_cast<size_t>(i)] = w[static_cast<size_t>(src)];
            continue;
        }
        for (int e = 0; e < dim; ++e)
            P[static_cast<size_t>(i)].push_back(coord(rng));
        w[static_cast<size_t>(i)] = weight(rng);
    }
    std::vector<double> pts;
    for (int i = 0; i < count; ++i) {
        const std::vector<double> &X = P[static_cast<size_t>(i)];
        const double wi = w[static_cast<size_t>(i)];
        for (int e = 0; e < dim; ++e)
            pts.push_back(rat == -1 ? X[static_cast<size_t>(e)] * wi : X[static_cast<size_t>(e)]);
        if (rat)
            pts.push_back(wi);
    }
    ks_spline *bs = make_spline(dim, m, rat, periodic ? 2 : 0, knots, pts);
    if (bs)
        ks_set_form_bs_value(bs, periodic ? 2 : 0);
    return bs;
}

// Every shape random_spline makes, in the order the tests take them:
// degrees 1 to 5, 1 to 3 coordinates, weights stored both ways (-1, 1) or
// none (0), clamped (0) and periodic (1).
struct SplineShape {
    int m, dim, rat, periodic;
};

std::vector<SplineShape> spline_shapes()
{
    std::vector<SplineShape> shapes;
    for (int m = 1; m <= 5; ++m)
        for (int dim = 1; dim <= 3; ++dim)
            for (int rat = -1; rat <= 1; ++rat)
                for (int periodic = 0; periodic < 2; ++periodic)
                    shapes.push_back({m, dim, rat, periodic});
    return shapes;
}

} // namespace

TEST(EvaluationReuse, SplineEvaluatorGivesTheSpanKernelsBitsOnRandomSplinesOnBothForms)
{
    // Every shorter road of ks_eval_bs (the cursor's kept polynomial, a span
    // located from a scattered parameter, the fixed shapes, the 256-bit
    // form) must give the bits the span kernel gives on the span it leaves
    // at the cursor, with that span's polynomial made anew: degrees 1 to 5,
    // 1 to 3 coordinates, weights stored both ways or none, clamped and
    // periodic, fewer and more spans than the tables hold, parameters in
    // order, scattered and on knots, orders 0 to 3.
    const FormSwitch wide(ks__curve_eval_wide);
    std::mt19937 rng(115);
    for (const SplineShape &kind : spline_shapes()) {
        const int m = kind.m, dim = kind.dim, rat = kind.rat, periodic = kind.periodic;
        const int spans = rng() % 4 == 0 ? 34 + static_cast<int>(rng() % 10)
                                         : 1 + static_cast<int>(rng() % 20);
        SplinePtr bs(random_spline(rng, m, dim, rat, periodic != 0, spans));
        ASSERT_TRUE(bs);
        const double a = *bs->node0->t, b = *bs->noden->t;
        std::vector<double *> knots = interior_knots(bs.get());
        for (int form = 0; form < wide.forms(); ++form) {
            wide.use(form);
            forget();
            std::mt19937 qr(static_cast<unsigned>(m * 100 + dim * 10 + rat + 1));
            std::uniform_real_distribution<double> u(a, b);
            double t = a;
            for (int q = 0; q < 1500; ++q) {
                const int how = q % 40;
                if (how < 10)
                    t = u(qr); // scattered
                else if (how == 10 && !knots.empty())
                    t = *knots[qr() % knots.size()];
                else if (how == 11)
                    t = qr() % 2 ? a : b;
                else
                    t = t + (b - a) * 1e-3 > b ? a : t + (b - a) * 1e-3;
                const int n = static_cast<int>(qr() % 4);
                ChainPair<4> pair;
                auto &A = pair.A;
                auto &B = pair.B;
                ks_cpoint *const ca = pair.ca, *const cb = pair.cb;
                const int r = ks_eval_bs(t, n, bs.get(), ca);
                ASSERT_EQ(r, 1) << "m " << m << " dim " << dim << " rat " << rat
                                << " periodic " << periodic << " t " << t;
                // The span kernel on the cursor's span, its
                // polynomial made anew every other time (else
                // the one just used).
                if (q % 2)
                    forget();
                ASSERT_GE(ks_eval_span(t, n, bs.get(), cb), 0);
                for (int k = 0; k <= n; ++k)
                    ASSERT_TRUE(same_bits(A[k], B[k], dim))
                        << "m " << m << " dim " << dim << " rat " << rat
                        << " periodic " << periodic << " spans " << spans
                        << " form " << form << " t " << t << " order " << k;
            }
        }
    }
}

namespace {

// Every answer of ks_eval_bs on random splines of every shape the tables
// and the direct scheme serve, hashed: degrees 1 to 5, 1 to 3 coordinates,
// weights stored both ways or none, clamped and periodic, fewer and more
// spans than the tables hold, parameters scattered and in order, orders 0
// to 5.  With rebuild set every kept polynomial is forgotten before each
// call.
std::uint64_t random_shapes_hash(bool rebuild)
{
    std::mt19937 rng(20261216);
    Hash hash;
    for (const SplineShape &kind : spline_shapes()) {
        const int m = kind.m, dim = kind.dim, rat = kind.rat, periodic = kind.periodic;
        for (int spans : {3, 17, 40}) {
            SplinePtr bs(random_spline(rng, m, dim, rat, periodic != 0, spans));
            EXPECT_TRUE(bs);
            if (!bs)
                return 0;
            const double a = *bs->node0->t, b = *bs->noden->t;
            std::uniform_real_distribution<double> u(a, b);
            double t = a;
            for (int q = 0; q < 400; ++q) {
                t = q % 2 ? u(rng) : (t + (b - a) * 7e-3 > b ? a : t + (b - a) * 7e-3);
                const int n = static_cast<int>(rng() % 6);
                ChainPair<6> pair;
                if (rebuild)
                    forget();
                hash.add(ks_eval_bs(t, n, bs.get(), pair.ca));
                for (int k = 0; k <= n; ++k)
                    for (int x = 0; x < dim; ++x)
                        hash.add(pair.A[k][x]);
            }
        }
    }
    return hash.h;
}

} // namespace

TEST(EvaluationReuse, RandomShapesAnswersArePinnedOnBothForms)
{
    // A change in how any road reaches its answer (how a kept polynomial is
    // made, proved or summed, or how a span is found) that moves one bit of
    // one answer changes the value.
    const std::uint64_t pinned = 0x6c1ef5d1009fb902ull;
    const FormSwitch wide(ks__curve_eval_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        for (const bool rebuild : {false, true}) {
            forget();
            const std::uint64_t h = random_shapes_hash(rebuild);
            EXPECT_EQ(h, pinned) << std::hex << h << " form " << form << " rebuild " << rebuild;
        }
    }
}

namespace {

// The node of the span [t_j, t_j+1) holding t, the first span extended
// downwards and the last upwards, by a plain walk from node0.
ks_cnode *span_by_walk(ks_spline *bs, double t)
{
    ks_cnode *c = bs->node0;
    while (c->next != bs->noden && *c->next->t <= t)
        c = c->next;
    while (c->next != bs->noden && c->next->t == c->t)
        c = c->next;
    return c;
}

// Whether the span ks_eval_bs left at the cursor holds t and, off its
// knots, is the one a plain walk finds (on a knot the span ending there may
// answer too: the cursor's, when it holds t).
::testing::AssertionResult cursor_is_walked_span(ks_spline *bs, double t)
{
    const ks_cnode *got = bs->node;
    if (!(got->t != got->next->t && *got->t <= t && t <= *got->next->t))
        return ::testing::AssertionFailure() << "the cursor's span does not hold t";
    if (t != *got->t && t != *got->next->t && got != span_by_walk(bs, t))
        return ::testing::AssertionFailure() << "the cursor is not the span a walk finds";
    return ::testing::AssertionSuccess();
}

// ks_eval_bs at t to order n against the span kernel on the span it left
// at the cursor, that span's polynomial forgotten first when made_anew:
// the span must be the walked one (cursor_is_walked_span) and every bit of
// the dim coordinates of every order the same.
::testing::AssertionResult located_answer_is_kernels(ks_spline *bs, double t, int n, int dim,
                                                     bool made_anew)
{
    ChainPair<4> pair;
    if (ks_eval_bs(t, n, bs, pair.ca) != 1)
        return ::testing::AssertionFailure() << "ks_eval_bs failed";
    ::testing::AssertionResult walked = cursor_is_walked_span(bs, t);
    if (!walked)
        return walked;
    if (made_anew)
        forget();
    if (ks_eval_span(t, n, bs, pair.cb) < 0)
        return ::testing::AssertionFailure() << "the span kernel failed";
    for (int k = 0; k <= n; ++k)
        if (!same_bits(pair.A[k], pair.B[k], dim))
            return ::testing::AssertionFailure() << "order " << k << " differs";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(EvaluationReuse, LocatedSpansAgreeWithAPlainWalkThroughEditsOnBothForms)
{
    // A spline evaluated at scattered parameters again and again finds its
    // span from a table of its knots; the span (and so every bit of the
    // answer) must be the one a plain walk of the live chain finds, also
    // right after knots and control points were edited in place -- a knot
    // moved far within its neighbours makes the table point beside the
    // span.  Degrees 1 to 5, 1 to 3 coordinates, weights stored both ways
    // or none, clamped and periodic, up to more spans than the tables hold.
    const FormSwitch wide(ks__curve_eval_wide);
    std::mt19937 rng(20261215);
    for (const SplineShape &kind : spline_shapes()) {
        const int m = kind.m, dim = kind.dim, rat = kind.rat, periodic = kind.periodic;
        const int spans = rng() % 5 == 0 ? 33 + static_cast<int>(rng() % 4)
                                         : 2 + static_cast<int>(rng() % 31);
        SplinePtr bs(random_spline(rng, m, dim, rat, periodic != 0, spans));
        ASSERT_TRUE(bs);
        const int dimh = KS_BS_DIMH(bs.get());
        for (int form = 0; form < wide.forms(); ++form) {
            wide.use(form);
            forget();
            std::mt19937 qr(static_cast<unsigned>(m * 1000 + dim * 100 + rat * 10 +
                                                  periodic + form * 7));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (int q = 0; q < 2000; ++q) {
                std::vector<double *> knots = interior_knots(bs.get());
                if (q % 20 == 19 && !knots.empty()) {
                    // An interior knot moved within its
                    // neighbours (a tenth of the gap from
                    // either), or a coordinate nudged.
                    if (qr() % 2) {
                        double *k = knots[qr() % knots.size()];
                        const bool low = qr() % 2 != 0;
                        move_knot(bs.get(), k, low);
                    } else {
                        ks_cnode *c = bs->node0;
                        for (int i = static_cast<int>(qr() % (bs->n + 1)); i > 0; --i)
                            c = c->next;
                        c->Pw[qr() % dimh] += 0.25;
                    }
                }
                const double a = *bs->node0->t, b = *bs->noden->t;
                double t = a + (b - a) * unit(qr);
                if (q % 17 == 0 && !knots.empty())
                    t = *knots[qr() % knots.size()];
                const int n = static_cast<int>(qr() % 4);
                // Nothing forgotten before the span kernel: the table of
                // knots must live on through the edits.
                ASSERT_TRUE(located_answer_is_kernels(bs.get(), t, n, dim, false))
                    << "m " << m << " dim " << dim << " rat " << rat << " periodic " << periodic
                    << " spans " << spans << " form " << form << " q " << q << " t " << t;
            }
        }
    }
}

TEST(EvaluationReuse, LocatedSpansSeeNodesRelinkedByHandAndFreedOnBothForms)
{
    // A spline located again and again keeps the addresses of its chain's
    // nodes to find spans faster; none may be followed once the host has
    // relinked the chain.  A node between the ends is replaced by hand by a
    // copy (its knot shared, its point copied and now and then moved), the
    // copy later unlinked and freed with the original linked back: every
    // answer must be the span kernel's on the span a plain walk of the live
    // chain finds, the moved point seen at once, and no call may read the
    // freed copy (the sanitizer build would stop).  Degrees 1 to 5, 1 to 3
    // coordinates, weights stored both ways or none, clamped and periodic,
    // up to the most spans the tables serve.
    const FormSwitch wide(ks__curve_eval_wide);
    std::mt19937 rng(20261216);
    for (const SplineShape &kind : spline_shapes()) {
        const int m = kind.m, dim = kind.dim, rat = kind.rat, periodic = kind.periodic;
        const int spans = 3 + static_cast<int>(rng() % 30);
        SplinePtr bs(random_spline(rng, m, dim, rat, periodic != 0, spans));
        ASSERT_TRUE(bs);
        const int dimh = KS_BS_DIMH(bs.get());
        for (int form = 0; form < wide.forms(); ++form) {
            wide.use(form);
            forget();
            std::mt19937 qr(static_cast<unsigned>(m * 1000 + dim * 100 + rat * 10 +
                                                  periodic + form * 7 + 3));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            ks_cnode *original = nullptr, *copy = nullptr;
            double point[4] = {};
            // The original back in its place and the copy freed.
            const auto restore = [&] {
                copy->prev->next = original;
                copy->next->prev = original;
                if (bs->node == copy)
                    bs->node = original;
                std::free(copy);
                copy = original = nullptr;
            };
            for (int q = 0; q < 1200; ++q) {
                if (q % 40 == 39) {
                    if (copy) {
                        restore();
                    } else {
                        // A node strictly between node0 and noden.
                        ks_cnode *c = bs->node0;
                        for (int i = 1 + static_cast<int>(qr() % (bs->n - 1)); i > 0;
                             --i)
                            c = c->next;
                        original = c;
                        copy = static_cast<ks_cnode *>(std::calloc(1, sizeof *copy));
                        ASSERT_TRUE(copy);
                        for (int e = 0; e < dimh; ++e)
                            point[e] = c->Pw[e];
                        copy->t = c->t;
                        copy->Pw = point;
                        copy->prev = c->prev;
                        copy->next = c->next;
                        c->prev->next = copy;
                        c->next->prev = copy;
                        if (bs->node == c)
                            bs->node = copy;
                    }
                }
                // The copy's point moved now and then (in place,
                // as a host would).
                if (copy && q % 40 == 20)
                    point[qr() % dim] += 0.375;
                const double a = *bs->node0->t, b = *bs->noden->t;
                double t = a + (b - a) * unit(qr);
                const int n = static_cast<int>(qr() % 4);
                // The span kernel's polynomial made anew now and then.
                ASSERT_TRUE(located_answer_is_kernels(bs.get(), t, n, dim, q % 7 == 3))
                    << "m " << m << " dim " << dim << " rat " << rat << " periodic " << periodic
                    << " spans " << spans << " form " << form << " q " << q << " t " << t;
            }
            if (copy)
                restore();
        }
    }
}

TEST(EvaluationReuse, SplinesTakingTurnsEachFindTheirOwnSpans)
{
    // More splines than the thread keeps span directories for, in runs of
    // a few calls each (so directories are made, kept and given up): every
    // call lands on the span a plain walk of its own spline finds, with
    // the bits of the span kernel there.  Twin records with equal knots
    // tell a directory kept for the wrong record from the right one.
    const FormSwitch wide(ks__curve_eval_wide);
    std::mt19937 rng(77);
    std::vector<SplinePtr> splines;
    for (int i = 0; i < 7; ++i) {
        std::mt19937 twin(static_cast<unsigned>(1000 + i / 2)); // pairs share their data
        splines.emplace_back(random_spline(twin, 3, 3, 0, false, 5 + 3 * (i / 2)));
        ASSERT_TRUE(splines.back());
    }
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        forget();
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int q = 0; q < 6000; ++q) {
            const int run = 1 + static_cast<int>((q / 700) % 6);
            ks_spline *bs = splines[static_cast<size_t>((q / run) % 7)].get();
            const double a = *bs->node0->t, b = *bs->noden->t;
            const double t = a + (b - a) * unit(rng);
            ChainPair<3> pair;
            auto &A = pair.A;
            auto &B = pair.B;
            ks_cpoint *const ca = pair.ca, *const cb = pair.cb;
            ASSERT_EQ(ks_eval_bs(t, 2, bs, ca), 1);
            ks_cnode *const got = bs->node;
            ASSERT_TRUE(*got->t <= t && t <= *got->next->t) << "form " << form << " q " << q;
            if (t != *got->t && t != *got->next->t) {
                ASSERT_EQ(got, span_by_walk(bs, t)) << "form " << form << " q " << q;
            }
            ASSERT_GE(ks_eval_span(t, 2, bs, cb), 0);
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(same_bits(A[k], B[k], 3)) << "form " << form << " q " << q;
        }
    }
}

namespace {

// Served splines taking turns at scattered parameters, in runs of one to
// four calls, with edits in place now and then between two calls; every
// answer and output bit hashed.  With rebuild set, every kept polynomial
// is forgotten before each call.
std::uint64_t run_turns(int count, bool rebuild)
{
    std::mt19937 rng(static_cast<unsigned>(4000 + count));
    std::vector<SplinePtr> splines;
    for (int i = 0; i < count; ++i) {
        // A third each: cubics in 3-D without weights (the commonest shape,
        // with code of its own), the other shapes with code of their own,
        // and any shape.
        int m = 1 + static_cast<int>(rng() % 5), dim = 1 + static_cast<int>(rng() % 3);
        int rat = static_cast<int>(rng() % 3) - 1;
        if (i % 3 == 0) {
            m = 3;
            dim = 3;
            rat = 0;
        } else if (i % 3 == 1) {
            const int fixed[4][3] = {{3, 2, 0}, {2, 3, 0}, {2, 2, 1}, {2, 3, -1}};
            m = fixed[i % 4][0];
            dim = fixed[i % 4][1];
            rat = fixed[i % 4][2];
        }
        const bool periodic = rng() % 3 == 0;
        const int spans = 12 + static_cast<int>(rng() % 21); // up to the longest served
        splines.emplace_back(random_spline(rng, m, dim, rat, periodic, spans));
        if (!splines.back())
            return 0;
    }
    forget();
    std::mt19937 qr(static_cast<unsigned>(count));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Hash hash;
    double store[4][4];
    double *out[4] = {store[0], store[1], store[2], store[3]};
    for (int q = 0; q < 24000; ++q) {
        const int run = 1 + (q / 3000) % 4;
        ks_spline *bs = splines[static_cast<size_t>((q / run) % count)].get();
        if (q % 17 == 16) {
            // A knot moved within its neighbours, a coordinate or a weight
            // changed, in the spline evaluated now (mostly) or any other;
            // either may have spans in the table.
            ks_spline *ed = qr() % 4 ? bs : splines[qr() % splines.size()].get();
            std::vector<double *> knots = interior_knots(ed);
            const int what = static_cast<int>(qr() % 3);
            if (what == 0 && !knots.empty()) {
                // Drawn in turn: the order of a call's arguments is unspecified.
                double *k = knots[qr() % knots.size()];
                const bool low = qr() % 2 == 0;
                move_knot(ed, k, low);
            } else {
                ks_cnode *c = node_at(ed, static_cast<int>(qr() % (ed->n + ed->m)));
                if (what == 2 && ed->rat)
                    c->Pw[ed->dim] *= 1.0625; // the weight
                else
                    c->Pw[qr() % ed->dim] += 0.125;
            }
        }
        const double a = *bs->node0->t, b = *bs->noden->t;
        double t = a + (b - a) * unit(qr);
        if (q % 23 == 0) {
            std::vector<double *> knots = interior_knots(bs);
            if (!knots.empty())
                t = *knots[qr() % knots.size()];
        }
        const int n = static_cast<int>(qr() % 4);
        if (rebuild)
            forget();
        int r;
        if (q % 3) {
            ks_cpoint cells[4];
            for (int k = 0; k < 4; ++k) {
                cells[k].P = out[k];
                cells[k].prev = k ? &cells[k - 1] : nullptr;
                cells[k].next = k < 3 ? &cells[k + 1] : nullptr;
            }
            r = ks_eval_bs(t, n, bs, cells);
        } else {
            r = ks_eval1_n(t, bs, q % 2 ? 1 : -1, n, out);
        }
        hash.add(r);
        for (int k = 0; k <= n; ++k)
            for (int e = 0; e < bs->dim; ++e)
                hash.add(out[k][e]);
    }
    return hash.h;
}

} // namespace

TEST(EvaluationReuse, SplinesTakingTurnsWithinAndBeyondTheTableGiveTheBitsOfEntriesMadeAnew)
{
    // Served splines of degrees 1 to 5, 1 to 3 coordinates, weights stored
    // both ways or none, clamped and periodic, taking turns at scattered
    // parameters with edits in place between calls: a few (their spans fit
    // the table, so entries are found again after other splines' calls)
    // and many (more spans than the table holds, so entries are made anew
    // and given to other spans over and over).  Every answer must have the
    // bits of the same call with every kept polynomial forgotten first, on
    // both forms.
    const FormSwitch wide(ks__curve_eval_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        for (int count : {6, 30}) {
            const std::uint64_t kept = run_turns(count, false);
            const std::uint64_t made = run_turns(count, true);
            EXPECT_NE(kept, 0u);
            EXPECT_EQ(kept, made) << "form " << form << " splines " << count;
        }
    }
}

namespace {

// bs (no weights) with its coordinates padded to four by the values pad
// draws: the same knots, shared as in bs, and the same first coordinates.
ks_spline *padded_to_four(const ks_spline *bs, std::mt19937 &pad)
{
    std::uniform_real_distribution<double> coord(-3.0, 3.0);
    std::vector<double> pts;
    for (const std::vector<double> &P : control_points(bs)) {
        pts.insert(pts.end(), P.begin(), P.end());
        for (int e = bs->dim; e < 4; ++e)
            pts.push_back(coord(pad));
    }
    ks_spline *four = make_spline(4, bs->m, 0, bs->form, spline_knots(bs), pts);
    if (four)
        ks_set_form_bs_value(four, bs->form);
    return four;
}

} // namespace

TEST(EvaluationReuse, FixedShapesGiveTheBitsOfTheGeneralShapesCoordinates)
{
    // The commonest shapes (cubics in 3-D and 2-D, quadratics in 3-D, no
    // weights) have their entries made, proved and summed by code compiled
    // for them alone, and long cubics in 3-D their own scheme.  Every
    // coordinate is worked on by itself, so the same spline given four
    // coordinates (the extra ones arbitrary; general code throughout) must
    // answer the same bits in its first ones: clamped and periodic, fewer
    // spans than the table serves and more, parameters scattered, in order
    // and on knots, orders 0 to 3, the same edits in place made to both
    // between calls, on both forms.
    const FormSwitch wide(ks__curve_eval_wide);
    const int shapes[3][2] = {{3, 3}, {3, 2}, {2, 3}}; // degree, coordinates
    std::mt19937 rng(2027);
    for (const auto &shape : shapes)
        for (int periodic = 0; periodic < 2; ++periodic)
            for (int spans : {9, 31, 40}) {
                const int m = shape[0], dim = shape[1];
                SplinePtr bs(random_spline(rng, m, dim, 0, periodic != 0, spans));
                ASSERT_TRUE(bs);
                SplinePtr four(padded_to_four(bs.get(), rng));
                ASSERT_TRUE(four);
                for (int form = 0; form < wide.forms(); ++form) {
                    wide.use(form);
                    forget();
                    std::mt19937 qr(static_cast<unsigned>(m * 100 + dim * 10 + spans + form));
                    std::uniform_real_distribution<double> unit(0.0, 1.0);
                    double t = *bs->node0->t;
                    for (int q = 0; q < 3000; ++q) {
                        if (q % 37 == 36) {
                            // The same edit to both: a knot moved within
                            // its neighbours or a coordinate changed.
                            const std::vector<double *> ka = interior_knots(bs.get());
                            const std::vector<double *> kb = interior_knots(four.get());
                            ASSERT_EQ(ka.size(), kb.size());
                            if (qr() % 2 && !ka.empty()) {
                                const size_t i = qr() % ka.size();
                                const bool low = qr() % 2 == 0;
                                move_knot(bs.get(), ka[i], low);
                                move_knot(four.get(), kb[i], low);
                            } else {
                                const int k = static_cast<int>(qr() % (bs->n + bs->m));
                                const int e = static_cast<int>(qr() % dim);
                                node_at(bs.get(), k)->Pw[e] += 0.125;
                                node_at(four.get(), k)->Pw[e] += 0.125;
                            }
                        }
                        const double a = *bs->node0->t, b = *bs->noden->t;
                        const int how = q % 8;
                        if (how < 4) {
                            t = a + (b - a) * unit(qr);
                        } else if (how == 4) {
                            const std::vector<double *> knots = interior_knots(bs.get());
                            t = knots.empty() ? a : *knots[qr() % knots.size()];
                        } else {
                            t = t + (b - a) * 1e-3 > b ? a : t + (b - a) * 1e-3;
                        }
                        const int n = static_cast<int>(qr() % 4);
                        ChainPair<4, 4> pair;
                        auto &A = pair.A;
                        auto &B = pair.B;
                        ks_cpoint *const ca = pair.ca, *const cb = pair.cb;
                        const int ra = ks_eval_bs(t, n, bs.get(), ca);
                        const int rb = ks_eval_bs(t, n, four.get(), cb);
                        ASSERT_EQ(ra, rb) << "t " << t;
                        for (int k = 0; k <= n; ++k)
                            ASSERT_TRUE(same_bits(A[k], B[k], dim))
                                << "m " << m << " dim " << dim << " periodic " << periodic
                                << " spans " << spans << " form " << form << " q " << q
                                << " t " << t << " order " << k;
                    }
                }
            }
}

TEST(EvaluationReuse, ScatteredParametersFindTheWalkedSpanOnEvenAndClusteredKnots)
{
    // The span of a parameter is found from a table of the spline's knots
    // and a walk from the nearer end.  Even knots, knots crowding at one
    // end and knots in tight pairs, 2 to 32 spans; parameters scattered, on
    // the 32 equal steps across the domain (as near as doubles come), on
    // knots and just beside them: the span must be the one a plain walk
    // finds (t strictly inside) and the bits those of the span kernel
    // there, on both forms.
    const FormSwitch wide(ks__curve_eval_wide);
    const auto even = [](int i) { return 0.5 * i; };
    const auto crowded = [](int i) { return std::pow(1.35, i) - 1.0; };
    const auto pairs = [](int i) { return (i / 2) * 1.0 + (i % 2) * 1e-3; };
    const std::function<double(int)> layouts[] = {even, crowded, pairs};
    for (int layout = 0; layout < 3; ++layout)
        for (int spans : {2, 5, 17, 32})
            for (int form = 0; form < wide.forms(); ++form) {
                wide.use(form);
                forget();
                std::vector<double> knots = {layouts[layout](0), layouts[layout](0)};
                for (int i = 0; i <= spans; ++i)
                    knots.push_back(layouts[layout](i));
                knots.insert(knots.end(), 2, knots.back());
                std::vector<double> pts;
                for (int i = 0; i < spans + 3; ++i)
                    pts.insert(pts.end(), {std::sin(0.7 * i), 0.1 * i, std::cos(0.3 * i)});
                SplinePtr bs(make_spline(3, 3, 0, 0, knots, pts));
                ASSERT_TRUE(bs);
                ks_set_form_bs_value(bs.get(), 0);
                const double a = *bs->node0->t, b = *bs->noden->t;
                std::vector<double> ts;
                std::mt19937 qr(static_cast<unsigned>(layout * 100 + spans));
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                for (int q = 0; q < 400; ++q)
                    ts.push_back(a + (b - a) * unit(qr));
                const double last_start = layouts[layout](spans - 1);
                for (int k = 0; k <= 32; ++k) {
                    const double edge = a + (last_start - a) * k / 32.0;
                    ts.insert(ts.end(), {std::nextafter(edge, -HUGE_VAL), edge,
                                         std::nextafter(edge, HUGE_VAL)});
                }
                for (int i = 0; i <= spans; ++i) {
                    const double k = layouts[layout](i);
                    ts.insert(ts.end(), {std::nextafter(k, -HUGE_VAL), k, std::nextafter(k, HUGE_VAL)});
                }
                for (size_t q = 0; q < ts.size(); ++q) {
                    // Scattered order, so that the cursor is seldom where t is.
                    const double t = std::fmin(b, std::fmax(a, ts[(q * 7919) % ts.size()]));
                    ChainPair<3> pair;
                    auto &A = pair.A;
                    auto &B = pair.B;
                    ks_cpoint *const ca = pair.ca, *const cb = pair.cb;
                    ASSERT_EQ(ks_eval_bs(t, 2, bs.get(), ca), 1);
                    ks_cnode *const got = bs->node;
                    ASSERT_TRUE(*got->t <= t && t <= *got->next->t);
                    if (t != *got->t && t != *got->next->t) {
                        ASSERT_EQ(got, span_by_walk(bs.get(), t))
                            << "layout " << layout << " spans " << spans << " form " << form
                            << " t " << t;
                    }
                    ASSERT_GE(ks_eval_span(t, 2, bs.get(), cb), 0);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_TRUE(same_bits(A[k], B[k], 3)) << "layout " << layout << " t " << t;
                }
            }
}
