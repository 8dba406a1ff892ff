// The parametric dispatchers: one- and two-parameter evaluation, tangents and
// curvature with their fallback, normals at singular points, spans,
// division and trimming, iso-curves and their display, domains, point
// queries and G1 tests; also the compact class records and the pole test.
//
// The dispatchers are exercised through small test-only classes: an analytic
// one-parameter class (circle, kinked line, cusp, iso-curve of the test
// surface) and an analytic two-parameter class, each with integer span
// breaks.  The spline fallback uses a test-local NURBS evaluator installed in
// a copy of the spline's class record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/model/class_registration_internal.h"
#include "object/curve/curve_record.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "object_layer/compact/compact_classes.h"
#include "eval/compact/compact_eval.h"
#include "query/point_on/pole_test.h"
#include "test_point_class.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "unit_vector.h"

namespace {

constexpr ks_class_id kCurveId = 57;
constexpr ks_class_id kSurfaceId = 58;
const double kPi = std::acos(-1.0);

// ------------------------------------------------------------------ helpers

// Replaces a registry entry for the lifetime of the guard.
class RegistrySlot {
public:
    RegistrySlot(ks_class_id id, ks_class_record *rec) : id_(id)
    {
        saved_ = ks__class_registry()[id];
        ks__class_registry()[id] = rec;
    }
    ~RegistrySlot() { ks__class_registry()[id_] = saved_; }
    RegistrySlot(const RegistrySlot &) = delete;
    RegistrySlot &operator=(const RegistrySlot &) = delete;
    ks_class_record *saved() const { return saved_; }

private:
    ks_class_id id_;
    ks_class_record *saved_;
};

// Integer breaks strictly inside (a, b), framed by a and b.
std::vector<double> breaks_of(double a, double b)
{
    std::vector<double> r{a};
    for (double k = std::floor(a) + 1; k < b; k += 1)
        r.push_back(k);
    r.push_back(b);
    return r;
}

// 1 when t is an integer strictly inside (a, b): a knot where the test
// objects report that derivatives may differ.
int at_inner_break(double t, double a, double b)
{
    return t > a && t < b && t == std::floor(t) ? 1 : 0;
}

void expect_vec(const double *got, std::vector<double> want, double tol)
{
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

// --------------------------------------------------- the test surface class

enum SurfaceKind {
    PARABOLOID, // (u, v, a (u^2 + v^2))
    CREASE,     // (u, v, a |u - 1|): a normal crease along u = 1
    CONE_V,     // (v cos u, v sin u, v^2): Su vanishes at v = 0
    CONE_U,     // (u cos v, u sin v, u^2): Sv vanishes at u = 0
    CONSTANT,   // (1, 2, 3): no normal anywhere
    SADDLE      // (u, v, u v)
};

struct test_surface {
    ks_class_id id;
    int kind;
    int dim;
    double dom[4]; // umin, vmin, umax, vmax
    double a;
    int domain_fails;
    int span_count_fails;
    int evals;
    int last_quadrant;
    int last_n;
};

// Value and partials up to order 2 of the surface functions, in total order.
void surface_function(int kind, double a, double u, double v, int quadrant, double S[6][3])
{
    for (int k = 0; k < 6; ++k)
        S[k][0] = S[k][1] = S[k][2] = 0;
    switch (kind) {
    case PARABOLOID:
        S[0][0] = u, S[0][1] = v, S[0][2] = a * (u * u + v * v);
        S[1][0] = 1, S[1][2] = 2 * a * u;
        S[2][1] = 1, S[2][2] = 2 * a * v;
        S[3][2] = 2 * a;
        S[5][2] = 2 * a;
        break;
    case CREASE: {
        const bool right = u > 1 || (u == 1 && (quadrant == 1 || quadrant == 4));
        const double s = right ? a : -a;
        S[0][0] = u, S[0][1] = v, S[0][2] = a * std::fabs(u - 1);
        S[1][0] = 1, S[1][2] = s;
        S[2][1] = 1;
        break;
    }
    case CONE_V:
        S[0][0] = v * std::cos(u), S[0][1] = v * std::sin(u), S[0][2] = v * v;
        S[1][0] = -v * std::sin(u), S[1][1] = v * std::cos(u);
        S[2][0] = std::cos(u), S[2][1] = std::sin(u), S[2][2] = 2 * v;
        S[3][0] = -v * std::cos(u), S[3][1] = -v * std::sin(u);
        S[4][0] = -std::sin(u), S[4][1] = std::cos(u);
        S[5][2] = 2;
        break;
    case CONE_U:
        S[0][0] = u * std::cos(v), S[0][1] = u * std::sin(v), S[0][2] = u * u;
        S[1][0] = std::cos(v), S[1][1] = std::sin(v), S[1][2] = 2 * u;
        S[2][0] = -u * std::sin(v), S[2][1] = u * std::cos(v);
        S[3][2] = 2;
        S[4][0] = -std::sin(v), S[4][1] = std::cos(v);
        S[5][0] = -u * std::cos(v), S[5][1] = -u * std::sin(v);
        break;
    case CONSTANT:
        S[0][0] = 1, S[0][1] = 2, S[0][2] = 3;
        break;
    case SADDLE:
        S[0][0] = u, S[0][1] = v, S[0][2] = u * v;
        S[1][0] = 1, S[1][2] = v;
        S[2][1] = 1, S[2][2] = u;
        S[4][2] = 1;
        break;
    default:
        break;
    }
}

test_surface *ts(ks_ob *ob) { return static_cast<test_surface *>(ob); }

int surface_eval(double u, double v, ks_ob *ob, int quadrant, int n, double **out)
{
    test_surface *s = ts(ob);
    ++s->evals;
    s->last_quadrant = quadrant;
    s->last_n = n;
    double S[6][3];
    surface_function(s->kind, s->a, u, v, quadrant, S);
    const int entries = (n + 1) * (n + 2) / 2;
    for (int k = 0; k < entries; ++k)
        if (out[k])
            for (int i = 0; i < 3; ++i)
                out[k][i] = k < 6 ? S[k][i] : 0;
    return at_inner_break(u, s->dom[0], s->dom[2]) || at_inner_break(v, s->dom[1], s->dom[3]);
}

int surface_domain(ks_ob *ob, double *out)
{
    if (ts(ob)->domain_fails)
        return -1;
    for (int i = 0; i < 4; ++i)
        out[i] = ts(ob)->dom[i];
    return 0;
}

int surface_span_count(ks_ob *ob, int *nu, int *nv)
{
    const test_surface *s = ts(ob);
    if (s->span_count_fails)
        return -1;
    if (nu)
        *nu = static_cast<int>(breaks_of(s->dom[0], s->dom[2]).size()) - 1;
    if (nv)
        *nv = static_cast<int>(breaks_of(s->dom[1], s->dom[3]).size()) - 1;
    return 0;
}

int surface_span_vector(ks_ob *ob, double *ub, double *vb)
{
    const test_surface *s = ts(ob);
    if (ub)
        for (double b : breaks_of(s->dom[0], s->dom[2]))
            *ub++ = b;
    if (vb)
        for (double b : breaks_of(s->dom[1], s->dom[3]))
            *vb++ = b;
    return 0;
}

int surface_dim(ks_ob *ob) { return ts(ob)->dim; }

ks_ob *surface_create()
{
    auto *s = static_cast<test_surface *>(ks_al_mem(sizeof(test_surface)));
    if (s)
        *s = test_surface{kSurfaceId, PARABOLOID, 3, {0, 0, 1, 1}, 1, 0, 0, 0, 0, 0};
    return s;
}

int surface_destroy(ks_ob **ob)
{
    ks_dal_mem(ob, sizeof(test_surface));
    return 0;
}

ks_ob *surface_onetwo(ks_ob *ob, double t, int dir);

// --------------------------------------------------- the test curve class

enum CurveKind {
    CIRCLE, // a (cos t, sin t, 0, ...)
    KINK,   // (t, 0) before t = 1, (t, a (t - 1)) after
    CUSP,   // (t^3, t^3): the first derivative vanishes at 0
    LINE,   // a (t, 2 t)
    ISO     // iso-curve of a test surface
};

struct test_curve {
    ks_class_id id;
    int kind;
    int dim;
    double t0, t1;
    double a;
    // iso-curves
    int surface_kind;
    int dir;
    double fixed;
    // behaviour switches and records
    int eval_result; // non-zero: every evaluation answers it
    int domain_fails;
    int divide_fails;
    int display_result;
    int evals;
    int last_n;
    int last_side;
    ks_mmbox box;
    double bmin[3], bmax[3];
    int has_box;
};

test_curve *tc(ks_ob *ob) { return static_cast<test_curve *>(ob); }

// Iso-curves handed to the display, as (direction, fixed value).
std::vector<std::pair<int, double>> g_displayed;
int g_divides = 0;

int curve_eval(double t, ks_ob *ob, int side, int n, double **out)
{
    test_curve *c = tc(ob);
    ++c->evals;
    c->last_n = n;
    c->last_side = side;
    if (c->eval_result)
        return c->eval_result;
    for (int k = 0; k <= n; ++k) {
        double *o = out[k];
        if (!o)
            continue;
        for (int i = 0; i < c->dim; ++i)
            o[i] = 0;
        switch (c->kind) {
        case CIRCLE:
            o[0] = c->a * std::cos(t + k * kPi / 2);
            o[1] = c->a * std::sin(t + k * kPi / 2);
            break;
        case KINK: {
            const bool right = t > 1 || (t == 1 && side >= 0);
            o[0] = k == 0 ? t : k == 1 ? 1 : 0;
            o[1] = !right ? 0 : k == 0 ? c->a * (t - 1) : k == 1 ? c->a : 0;
            break;
        }
        case CUSP: {
            const double x = k == 0 ? t * t * t : k == 1 ? 3 * t * t : k == 2 ? 6 * t : 6;
            o[0] = o[1] = x;
            break;
        }
        case LINE:
            o[0] = k == 0 ? c->a * t : k == 1 ? c->a : 0;
            o[1] = 2 * o[0];
            break;
        case ISO: {
            double S[6][3];
            const double u = c->dir == 1 ? c->fixed : t;
            const double v = c->dir == 1 ? t : c->fixed;
            surface_function(c->surface_kind, c->a, u, v, 1, S);
            // Along v for a fixed u: P, Sv, Svv; along u: P, Su, Suu.
            const int idx[2][3] = {{0, 2, 5}, {0, 1, 3}};
            if (k <= 2)
                for (int i = 0; i < 3; ++i)
                    o[i] = S[idx[c->dir - 1][k]][i];
            break;
        }
        default:
            break;
        }
    }
    return at_inner_break(t, c->t0, c->t1);
}

int curve_domain(ks_ob *ob, double *out)
{
    if (tc(ob)->domain_fails)
        return -1;
    out[0] = tc(ob)->t0;
    out[1] = tc(ob)->t1;
    return 0;
}

int curve_span_count(ks_ob *ob)
{
    return static_cast<int>(breaks_of(tc(ob)->t0, tc(ob)->t1).size()) - 1;
}

int curve_span_vector(ks_ob *ob, double *buf)
{
    const std::vector<double> b = breaks_of(tc(ob)->t0, tc(ob)->t1);
    for (double x : b)
        *buf++ = x;
    return static_cast<int>(b.size());
}

int curve_active(ks_ob *ob, double t) { return t >= tc(ob)->t0 && t <= tc(ob)->t1 ? 1 : 0; }

int curve_dim(ks_ob *ob) { return tc(ob)->dim; }

ks_mmbox *curve_box(ks_ob *ob)
{
    test_curve *c = tc(ob);
    if (!c->has_box)
        return nullptr;
    c->box.min = c->bmin;
    c->box.max = c->bmax;
    return &c->box;
}

ks_ob *curve_create()
{
    auto *c = static_cast<test_curve *>(ks_al_mem(sizeof(test_curve)));
    if (c) {
        *c = test_curve{};
        c->id = kCurveId;
        c->kind = CIRCLE;
        c->dim = 3;
        c->t0 = 0;
        c->t1 = 1;
        c->a = 1;
    }
    return c;
}

int curve_destroy(ks_ob **ob)
{
    ks_dal_mem(ob, sizeof(test_curve));
    return 0;
}

ks_ob *curve_copy(ks_ob *ob)
{
    auto *c = static_cast<test_curve *>(curve_create());
    if (c)
        *c = *tc(ob);
    return c;
}

ks_ob *curve_divide(ks_ob *ob, double t)
{
    ++g_divides;
    if (tc(ob)->divide_fails)
        return nullptr;
    auto *front = static_cast<test_curve *>(curve_copy(ob));
    if (!front)
        return nullptr;
    front->t1 = t;
    tc(ob)->t0 = t;
    return front;
}

int curve_close_point(ks_ob *, const double *P, double *out)
{
    out[0] = std::atan2(P[1], P[0]);
    return 7;
}

int curve_point_on(ks_ob *ob, const double *P, double tol, double *out)
{
    const test_curve *c = tc(ob);
    const double t = std::atan2(P[1], P[0]);
    const double d = std::hypot(P[0] - c->a * std::cos(t), P[1] - c->a * std::sin(t));
    out[0] = t;
    return d <= tol ? 1 : 0;
}

int curve_display(ks_ob *ob)
{
    g_displayed.emplace_back(tc(ob)->dir, tc(ob)->fixed);
    return tc(ob)->display_result;
}

int g_iso_display_result = 0;

ks_ob *surface_onetwo(ks_ob *ob, double t, int dir)
{
    const test_surface *s = ts(ob);
    auto *c = static_cast<test_curve *>(ks_create(kCurveId));
    if (!c)
        return nullptr;
    c->kind = ISO;
    c->surface_kind = s->kind;
    c->a = s->a;
    c->dir = dir;
    c->fixed = t;
    c->t0 = dir == 1 ? s->dom[1] : s->dom[0];
    c->t1 = dir == 1 ? s->dom[3] : s->dom[2];
    c->display_result = g_iso_display_result;
    return c;
}

ks_class_record g_curve_record;
ks_class_record g_surface_record;

void make_records()
{
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = "KS_TESTCURVE";
    r.size = sizeof(test_curve);
    r.create = curve_create;
    r.destroy = curve_destroy;
    r.copy = curve_copy;
    r.display = curve_display;
    r.box = curve_box;
    r.dim = curve_dim;
    r.close_point = curve_close_point;
    r.domain = curve_domain;
    r.point_on = curve_point_on;
    r.active = curve_active;
    r.eval_n.one = curve_eval;
    r.span_count.one = curve_span_count;
    r.span_vector.one = curve_span_vector;
    r.divide1 = curve_divide;
    g_curve_record = r;

    ks_class_record s = *ks__base_class_record(KS_POB2_ID);
    s.parent = KS_POB2_ID;
    s.name = "KS_TESTSURFACE";
    s.size = sizeof(test_surface);
    s.create = surface_create;
    s.destroy = surface_destroy;
    s.dim = surface_dim;
    s.domain = surface_domain;
    s.eval_n.two = surface_eval;
    s.span_count.two = surface_span_count;
    s.span_vector.two = surface_span_vector;
    s.onetwo = surface_onetwo;
    g_surface_record = s;
}

// Owns a test object and deletes it at scope end.
template <typename T> class Owned {
public:
    explicit Owned(T *p) : p_(p) {}
    ~Owned()
    {
        ks_ob *ob = p_;
        ks_delete(&ob);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *operator->() { return p_; }
    T *get() { return p_; }

private:
    T *p_;
};

struct ParametricTest : ::testing::Test {
    void SetUp() override
    {
        make_records();
        g_displayed.clear();
        g_divides = 0;
        g_iso_display_result = 0;
        ks_display_density_set(0);
    }
    void TearDown() override { ks_display_density_set(0); }

    test_curve *curve(int kind, double t0, double t1, double a = 1, int dim = 3)
    {
        auto *c = static_cast<test_curve *>(ks_create(kCurveId));
        c->kind = kind;
        c->t0 = t0;
        c->t1 = t1;
        c->a = a;
        c->dim = dim;
        return c;
    }
    test_surface *surface(int kind, double u0, double v0, double u1, double v1, double a = 1)
    {
        auto *s = static_cast<test_surface *>(ks_create(kSurfaceId));
        s->kind = kind;
        s->dom[0] = u0, s->dom[1] = v0, s->dom[2] = u1, s->dom[3] = v1;
        s->a = a;
        return s;
    }

    RegistrySlot curve_slot{kCurveId, &g_curve_record};
    RegistrySlot surface_slot{kSurfaceId, &g_surface_record};
};

// ======================================================= one-parameter eval

TEST_F(ParametricTest, Eval1nRejectsBadArguments)
{
    Owned<test_curve> c(curve(CIRCLE, 0, 1));
    double P[3];
    double *out[1] = {P};
    EXPECT_EQ(ks_eval1_n(0.5, c.get(), 1, -1, out), -1);
    EXPECT_EQ(ks_eval1_n(0.5, c.get(), 1, 0, nullptr), -1);
    EXPECT_EQ(ks_eval1_n(0.5, nullptr, 1, 0, out), -1);
    Owned<test_surface> s(surface(PARABOLOID, 0, 0, 1, 1));
    EXPECT_EQ(ks_eval1_n(0.5, s.get(), 1, 0, out), -1);
    Owned<ks_ob> pob(ks_create(KS_POB_ID));
    EXPECT_EQ(ks_eval1_n(0.5, pob.get(), 1, 0, out), -1);
    // The bare one-parameter class cannot evaluate.
    Owned<ks_ob> pob1(ks_create(KS_POB1_ID));
    EXPECT_EQ(ks_eval1_n(0.5, pob1.get(), 1, 0, out), -1);
    EXPECT_EQ(c->evals, 0);
}

TEST_F(ParametricTest, Eval1nDropsTrailingNullOutputs)
{
    Owned<test_curve> c(curve(CIRCLE, 0, 1, 2));
    double P[3], D2[3];
    double *out[3] = {P, nullptr, nullptr};
    EXPECT_EQ(ks_eval1_n(0.25, c.get(), 1, 2, out), 0);
    EXPECT_EQ(c->last_n, 0);
    expect_vec(P, {2 * std::cos(0.25), 2 * std::sin(0.25), 0}, 1e-15);

    double *none[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(ks_eval1_n(0.25, c.get(), 1, 2, none), 0);
    EXPECT_EQ(c->evals, 1); // nothing evaluated

    // An inner null entry is handed on; only trailing ones are dropped.
    double *gap[3] = {nullptr, nullptr, D2};
    EXPECT_EQ(ks_eval1_n(0.25, c.get(), 1, 2, gap), 0);
    EXPECT_EQ(c->last_n, 2);
    expect_vec(D2, {-2 * std::cos(0.25), -2 * std::sin(0.25), 0}, 1e-15);
}

TEST_F(ParametricTest, FixedOrderWrappersPassSideAndOrder)
{
    Owned<test_curve> c(curve(KINK, 0, 3, 2));
    double P[3], D1[3], D2[3];
    struct Case {
        int (*fn)(double, ks_ob *, double *, double *, double *);
        int side;
        int n;
    };
    const Case cases[] = {
        {[](double t, ks_ob *o, double *p, double *, double *) { return ks_eval1_0(t, o, p); }, 1, 0},
        {[](double t, ks_ob *o, double *p, double *d, double *) { return ks_eval1_1(t, o, p, d); }, 1, 1},
        {ks_eval1_2, 1, 2},
        {[](double t, ks_ob *o, double *p, double *, double *) { return ks_evalb1_0(t, o, p); }, -1, 0},
        {[](double t, ks_ob *o, double *p, double *d, double *) { return ks_evalb1_1(t, o, p, d); }, -1, 1},
        {ks_evalb1_2, -1, 2},
    };
    for (const Case &k : cases) {
        // At the kink the positive answer of the class comes through.
        EXPECT_EQ(k.fn(1.0, c.get(), P, D1, D2), 1);
        EXPECT_EQ(c->last_side, k.side);
        EXPECT_EQ(c->last_n, k.n);
        if (k.n >= 1)
            expect_vec(D1, {1, k.side > 0 ? 2.0 : 0.0}, 0);
    }
}

// ---------------------------------------------------- tangent and curvature

TEST_F(ParametricTest, Tk2derArgumentFaultsAndVanishingDerivative)
{
    const double D1[2] = {3, 4}, D2[2] = {1, 1};
    double T[2] = {9, 9}, K[2] = {9, 9};
    EXPECT_EQ(ks_tk_2der(nullptr, D2, 0, 2, T, K), -1);
    EXPECT_EQ(ks_tk_2der(D1, nullptr, 0, 2, T, K), -1);
    EXPECT_EQ(ks_tk_2der(D1, D2, 0, 0, T, K), -1);
    EXPECT_EQ(ks_tk_2der(D1, D2, -1e-300, 2, T, K), -1);
    EXPECT_EQ(ks_tk_2der(D1, D2, std::nan(""), 2, T, K), -1);
    // No K asked for: D2 may be missing.
    EXPECT_EQ(ks_tk_2der(D1, nullptr, 0, 2, T, nullptr), 0);
    expect_vec(T, {0.6, 0.8}, 2e-16);

    // |D1| equal to eps counts as vanishing; just above it does not.
    T[0] = T[1] = K[0] = K[1] = 9;
    EXPECT_EQ(ks_tk_2der(D1, D2, 5, 2, T, K), 1);
    expect_vec(T, {0, 0}, 0);
    expect_vec(K, {0, 0}, 0);
    EXPECT_EQ(ks_tk_2der(D1, D2, std::nextafter(5.0, 0.0), 2, T, K), 0);
    const double Z[2] = {0, 0};
    EXPECT_EQ(ks_tk_2der(Z, D2, 0, 2, T, K), 1);
}

TEST_F(ParametricTest, Tk2derMatchesCircleCurvature)
{
    // A circle of radius R at speed w: curvature 1/R towards the centre.
    for (double R : {0.5, 2.0, 100.0})
        for (double w : {1.0, 3.0})
            for (double t : {0.0, 0.7, 2.5}) {
                const double D1[3] = {-R * w * std::sin(w * t), R * w * std::cos(w * t), 0};
                const double D2[3] = {-R * w * w * std::cos(w * t), -R * w * w * std::sin(w * t), 0};
                double T[3], K[3];
                EXPECT_EQ(ks_tk_2der(D1, D2, 0, 3, T, K), 0);
                expect_vec(T, {-std::sin(w * t), std::cos(w * t), 0}, 1e-14);
                expect_vec(K, {-std::cos(w * t) / R, -std::sin(w * t) / R, 0}, 1e-14 / R);
                // K alone, through the scratch tangent.
                double K2[3];
                EXPECT_EQ(ks_tk_2der(D1, D2, 0, 3, nullptr, K2), 0);
                expect_vec(K2, {K[0], K[1], K[2]}, 0);
            }
}

TEST_F(ParametricTest, Tk2derDropsCurvatureLeaningForward)
{
    // A huge acceleration along the tangent leaves only rounding along T
    // after the projection.  Rounding towards +T zeroes K; towards -T it is
    // tolerated.  Both signs turn up over a few random cases.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> dist(-1, 1);
    int zeroed = 0, kept_backward = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const double D1[3] = {dist(gen), dist(gen), dist(gen)};
        const double big = 1e12;
        const double D2[3] = {big * D1[0] + 1e-6 * dist(gen), big * D1[1] + 1e-6 * dist(gen),
                              big * D1[2] + 1e-6 * dist(gen)};
        double T[3], K[3];
        ASSERT_EQ(ks_tk_2der(D1, D2, 0, 3, T, K), 0);
        const double len = ks_v_len(D1, 3);
        const double along = ks_v_dot(D1, K, 3) / len;
        const double k = ks_v_len(K, 3);
        if (k == 0) {
            ++zeroed;
        } else {
            EXPECT_LE(along, k * KS_tol_machsqrt);
            if (along < 0)
                ++kept_backward;
        }
    }
    EXPECT_GT(zeroed, 0);
    EXPECT_GT(kept_backward, 0);
}

TEST_F(ParametricTest, Eval0tkOnCircle)
{
    Owned<test_curve> c(curve(CIRCLE, 0, 6, 2));
    const double t = 0.9;
    double P[3], T[3], K[3];
    EXPECT_EQ(ks_eval1_0tk(t, c.get(), 1, P, T, K), 0);
    EXPECT_EQ(c->last_n, 2);
    expect_vec(P, {2 * std::cos(t), 2 * std::sin(t), 0}, 1e-15);
    expect_vec(T, {-std::sin(t), std::cos(t), 0}, 1e-15);
    expect_vec(K, {-std::cos(t) / 2, -std::sin(t) / 2, 0}, 1e-15);

    // Only T: order 1; only P: order 0.
    EXPECT_EQ(ks_eval1_0tk(t, c.get(), 1, nullptr, T, nullptr), 0);
    EXPECT_EQ(c->last_n, 1);
    EXPECT_EQ(ks_eval1_0tk(t, c.get(), 1, P, nullptr, nullptr), 0);
    EXPECT_EQ(c->last_n, 0);
    // Nothing at all asked for: nothing evaluated.
    const int evals = c->evals;
    EXPECT_EQ(ks_eval1_0tk(t, c.get(), 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(c->evals, evals);

    // The positive answer at a knot is kept.
    EXPECT_EQ(ks_eval1_t(2.0, c.get(), T), 1);
    EXPECT_EQ(ks_evalb1_k(2.0, c.get(), K), 1);
    EXPECT_EQ(c->last_side, -1);
    expect_vec(K, {-std::cos(2.0) / 2, -std::sin(2.0) / 2, 0}, 1e-15);
}

TEST_F(ParametricTest, Eval0tkFailuresAndScratchOnTheHeap)
{
    // An evaluation failure is handed back as it is; T and K are zeroed.
    Owned<test_curve> bad(curve(CIRCLE, 0, 1));
    bad->eval_result = -7;
    double T[3] = {9, 9, 9}, K[3] = {9, 9, 9};
    EXPECT_EQ(ks_eval1_0tk(0.5, bad.get(), 1, nullptr, T, K), -7);
    expect_vec(T, {0, 0, 0}, 0);
    expect_vec(K, {0, 0, 0}, 0);
    EXPECT_EQ(ks_eval1_0tk(0.5, nullptr, 1, nullptr, T, K), -1);

    // A class without dimension has no tangent.
    Owned<test_curve> flat(curve(CIRCLE, 0, 1, 1, 0));
    EXPECT_EQ(ks_eval1_t(0.5, flat.get(), T), -1);

    // A 60-dimensional circle needs scratch from the memory hooks.
    KsCountingMemory mem;
    {
        Owned<test_curve> wide(curve(CIRCLE, 0, 1, 3, 60));
        std::vector<double> Tw(60, 9), Kw(60, 9);
        EXPECT_EQ(ks_eval1_0tk(0.3, wide.get(), 1, nullptr, Tw.data(), Kw.data()), 0);
        EXPECT_NEAR(Tw[0], -std::sin(0.3), 1e-15);
        EXPECT_NEAR(Tw[1], std::cos(0.3), 1e-15);
        EXPECT_NEAR(Kw[0], -std::cos(0.3) / 3, 1e-15);
        for (int i = 2; i < 60; ++i)
            EXPECT_EQ(Tw[i], 0);
    }
    EXPECT_GT(mem.allocations(), 1);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST_F(ParametricTest, Eval0tkVanishingDerivativeOfOtherObjectsFails)
{
    // A cusp of an object without a control polygon has no fallback.
    Owned<test_curve> c(curve(CUSP, -1, 1));
    double T[3] = {9, 9, 9}, K[3];
    EXPECT_EQ(ks_eval1_t(0, c.get(), T), -1);
    expect_vec(T, {0, 0, 0}, 0);
    EXPECT_EQ(ks_eval1_k(0, c.get(), K), -1);
    EXPECT_EQ(ks_eval1_t(0.5, c.get(), T), 0);
    expect_vec(T, unit({1, 1, 0}), 1e-15);
}

TEST_F(ParametricTest, Eval0tkScalesByBoxOverDomain)
{
    // Speed 1e-20 on [0, 1]: below machine precision of a unit-sized object,
    // but a normal speed for an object 1e-20 across.
    Owned<test_curve> c(curve(LINE, 0, 1, 1e-20));
    double T[3];
    EXPECT_EQ(ks_eval1_t(0.5, c.get(), T), -1);
    c->has_box = 1;
    c->bmin[0] = c->bmin[1] = c->bmin[2] = 0;
    c->bmax[0] = 1e-20, c->bmax[1] = 2e-20, c->bmax[2] = 0;
    EXPECT_EQ(ks_eval1_t(0.5, c.get(), T), 0);
    expect_vec(T, unit({1, 2, 0}), 1e-15);
    // Without a box the domain width alone scales eps: speed 1e-17 is below
    // machine precision on [0, 1] but not on [0, 1e6].
    c->has_box = 0;
    c->a = 1e-17;
    EXPECT_EQ(ks_eval1_t(0.5, c.get(), T), -1);
    c->t1 = 1e6;
    EXPECT_EQ(ks_eval1_t(0.5, c.get(), T), 0);
}

// ------------------------------------------------- the spline tangent fallback

// A test-local NURBS evaluator on the spline record: padded knot vector,
// derivatives of the basis functions, rational quotient rule.
std::vector<ks_cnode *> chain_of(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    std::vector<ks_cnode *> r;
    for (; c; c = c->next)
        r.push_back(c);
    return r;
}

void ders_basis(int span, double u, int p, int n, const std::vector<double> &U,
                std::vector<std::vector<double>> &ders)
{
    std::vector<std::vector<double>> ndu(p + 1, std::vector<double>(p + 1)), a(2, std::vector<double>(p + 1));
    std::vector<double> left(p + 1), right(p + 1);
    ndu[0][0] = 1;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    ders.assign(n + 1, std::vector<double>(p + 1, 0));
    for (int j = 0; j <= p; ++j)
        ders[0][j] = ndu[j][p];
    for (int r = 0; r <= p; ++r) {
        int s1 = 0, s2 = 1;
        a[0][0] = 1;
        for (int k = 1; k <= n && k <= p; ++k) {
            double d = 0;
            const int rk = r - k, pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                d = a[s2][0] * ndu[rk][pk];
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                d += a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = d;
            std::swap(s1, s2);
        }
    }
    double r = p;
    for (int k = 1; k <= n && k <= p; ++k) {
        for (int j = 0; j <= p; ++j)
            ders[k][j] *= r;
        r *= p - k;
    }
}

int spline_eval(double t, ks_ob *ob, int side, int n, double **out)
{
    auto *bs = static_cast<ks_spline *>(ob);
    const int m = bs->m, d = bs->dim;
    const std::vector<ks_cnode *> chain = chain_of(bs);
    std::vector<double> U{*chain.front()->t};
    for (ks_cnode *c : chain)
        U.push_back(*c->t);
    U.push_back(*chain.back()->t);
    // Spans s (index into U) from m to m + n - 1, non-empty ones only.
    int span = -1;
    for (int s = m; s < m + bs->n; ++s) {
        if (U[s] == U[s + 1])
            continue;
        if (span < 0)
            span = s; // the first span takes what lies before it
        if (side >= 0 ? U[s] <= t : U[s] < t)
            span = s;
    }
    bs->node = chain[span - 1];
    std::vector<std::vector<double>> ders;
    ders_basis(span, t, m, n, U, ders);
    // Homogeneous derivatives A(k) and weight derivatives w(k).
    std::vector<std::vector<double>> A(n + 1, std::vector<double>(d + 1, 0));
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= m; ++j) {
            const double *Pw = chain[span + j - 1]->Pw; // control point span - m + j
            const double w = bs->rat ? Pw[d] : 1;
            for (int i = 0; i < d; ++i)
                A[k][i] += ders[k][j] * (bs->rat == 1 ? w * Pw[i] : Pw[i]);
            A[k][d] += ders[k][j] * w;
        }
    std::vector<std::vector<double>> C(n + 1, std::vector<double>(d, 0));
    for (int k = 0; k <= n; ++k)
        for (int i = 0; i < d; ++i) {
            double v = A[k][i];
            for (int j = 1; j <= k; ++j)
                v -= (j == 1 ? k : k * (k - 1) / 2.0) * A[j][d] * C[k - j][i];
            C[k][i] = v / A[0][d];
        }
    for (int k = 0; k <= n; ++k)
        if (out[k])
            for (int i = 0; i < d; ++i)
                out[k][i] = C[k][i];
    for (int s = m + 1; s < m + bs->n; ++s)
        if (t == U[s])
            return 1;
    return 0;
}

int spline_dim(ks_ob *ob) { return static_cast<ks_spline *>(ob)->dim; }

int spline_domain(ks_ob *ob, double *out)
{
    auto *bs = static_cast<ks_spline *>(ob);
    out[0] = *bs->node0->t;
    out[1] = *bs->noden->t;
    return 0;
}

ks_mmbox *no_box(ks_ob *) { return nullptr; }

// A curve of one spline: the cursor is that spline.
int test_crv_eval(double t, ks_ob *ob, int side, int n, double **out)
{
    auto *crv = static_cast<ks_curve *>(ob);
    crv->bs = crv->bs0;
    return ks_eval1_n(t, crv->bs, side, n, out);
}

int test_crv_dim(ks_ob *ob) { return static_cast<ks_curve *>(ob)->dim; }

// A trimming edge evaluates its 3-D edge, at -t when reversed.
int test_te_eval(double t, ks_ob *ob, int side, int n, double **out)
{
    auto *te = static_cast<ks_tedge *>(ob);
    ks_curve *E = ks_edge_of_te(te);
    if (!E)
        return -1;
    if (te->revedge != 1)
        return ks_eval1_n(t, E, side, n, out);
    const int r = ks_eval1_n(-t, E, side >= 0 ? -1 : 1, n, out);
    for (int k = 1; k <= n; k += 2)
        if (out[k])
            ks_V_neg(out[k], out[k], 3);
    return r;
}

int test_te_dim(ks_ob *) { return 3; }

struct SplineFallbackTest : ParametricTest {
    void SetUp() override
    {
        ParametricTest::SetUp();
        ASSERT_NE(spline_slot.saved(), nullptr);
        spline_rec = *spline_slot.saved();
        spline_rec.eval_n.one = spline_eval;
        spline_rec.dim = spline_dim;
        spline_rec.domain = spline_domain;
        spline_rec.box = no_box;
        ks__class_registry()[KS_SPLINE_ID] = &spline_rec;

        curve_rec = *ks__base_class_record(KS_POB1_ID);
        curve_rec.parent = KS_POB1_ID;
        curve_rec.name = "KS_CURVE";
        curve_rec.eval_n.one = test_crv_eval;
        curve_rec.dim = test_crv_dim;
        curve_rec.box = no_box;
        ks__class_registry()[KS_CURVE_ID] = &curve_rec;

        tedge_rec = *ks__base_class_record(KS_POB1_ID);
        tedge_rec.parent = KS_POB1_ID;
        tedge_rec.name = "KS_TEDGE";
        tedge_rec.eval_n.one = test_te_eval;
        tedge_rec.dim = test_te_dim;
        tedge_rec.box = no_box;
        ks__class_registry()[KS_TEDGE_ID] = &tedge_rec;
    }

    // A clamped spline of degree m with n spans; pts hold the Euclidean
    // control points (3-D), weights the weights (rational forms only).
    ks_spline *spline(int m, int n, const std::vector<std::vector<double>> &pts,
                      std::vector<double> weights = {}, int rat = 0, int form = 0)
    {
        ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, n, rat, form, 1);
        int i = 0;
        for (ks_cnode *c = bs->node0; c; c = c->next, ++i) {
            const double w = rat ? weights[i] : 1;
            for (int k = 0; k < 3; ++k)
                c->Pw[k] = rat == -1 ? w * pts[i][k] : pts[i][k];
            if (rat)
                c->Pw[3] = w;
        }
        return bs;
    }

    RegistrySlot spline_slot{KS_SPLINE_ID, nullptr};
    RegistrySlot curve_slot_guard{KS_CURVE_ID, nullptr};
    RegistrySlot tedge_slot_guard{KS_TEDGE_ID, nullptr};
    ks_class_record spline_rec{}, curve_rec{}, tedge_rec{};
};

TEST_F(SplineFallbackTest, ClampedStartWithDoubledPointTakesNextDistinctPoint)
{
    // Quadratic Bezier with P0 = P1: the first derivative vanishes at 0.
    ks_spline *bs = spline(2, 1, {{0, 0, 0}, {0, 0, 0}, {1, 2, 0}});
    double D1[3];
    ASSERT_EQ(ks_eval1_1(0, bs, nullptr, D1), 0);
    expect_vec(D1, {0, 0, 0}, 0);
    double T[3], K[3] = {9, 9, 9};
    EXPECT_EQ(ks_eval1_0tk(0, bs, 1, nullptr, T, K), 0);
    expect_vec(T, unit({1, 2, 0}), 1e-15);
    expect_vec(K, {0, 0, 0}, 0);
    // From the left at the start as well: the same span.
    EXPECT_EQ(ks_evalb1_t(0, bs, T), 0);
    expect_vec(T, unit({1, 2, 0}), 1e-15);
    // Within the knot tolerance of the start the polygon still decides.
    ASSERT_EQ(ks_eval1_t(1e-300, bs, T), 0);
    expect_vec(T, unit({1, 2, 0}), 1e-15);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, RationalWeightedPointsAreComparedAsPoints)
{
    // Weighted coordinates (rat -1): P0 = P1 = (1, 1, 0) as points, but not
    // as stored coordinates (weights 1 and 2).  The tangent is towards P2.
    ks_spline *bs = spline(2, 1, {{1, 1, 0}, {1, 1, 0}, {3, 2, 0}}, {1, 2, 1}, -1);
    double T[3];
    EXPECT_EQ(ks_eval1_t(0, bs, T), 0);
    expect_vec(T, unit({2, 1, 0}), 1e-15);
    // The same with Euclidean coordinates and weights (rat 1).
    ks_spline *bs1 = spline(2, 1, {{1, 1, 0}, {1, 1, 0}, {3, 2, 0}}, {1, 2, 1}, 1);
    EXPECT_EQ(ks_eval1_t(0, bs1, T), 0);
    expect_vec(T, unit({2, 1, 0}), 1e-15);
    // Truth: the chord from the start to a point just after it.
    double P0[3], Ph[3];
    ks_eval1_0(0, bs, P0);
    ks_eval1_0(1e-6, bs, Ph);
    const std::vector<double> chord = unit({Ph[0] - P0[0], Ph[1] - P0[1], Ph[2] - P0[2]});
    expect_vec(T, chord, 1e-4); // the chord's error is of the order of h
    ks_db_bs(&bs);
    ks_db_bs(&bs1);
}

TEST_F(SplineFallbackTest, ClampedEndWalksBackToTheLastDistinctPoint)
{
    // Cubic, two spans, the last three control points equal.
    ks_spline *bs = spline(3, 2, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}});
    double T[3];
    EXPECT_EQ(ks_eval1_t(2, bs, T), 0);
    expect_vec(T, unit({1, 1, 0}), 1e-15); // (2, 1) - (1, 0)
    EXPECT_EQ(ks_evalb1_t(2, bs, T), 0);
    expect_vec(T, unit({1, 1, 0}), 1e-15);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, AllPointsEqualFails)
{
    ks_spline *bs = spline(2, 1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    double T[3];
    EXPECT_EQ(ks_eval1_t(0, bs, T), -1);
    EXPECT_EQ(ks_eval1_t(1, bs, T), -1);
    EXPECT_EQ(ks_eval1_t(0.5, bs, T), -1);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, UnclampedStartFails)
{
    // Uniform cubic with knots beyond the ends: P0 = P1 = P2 makes the first
    // derivative vanish at the start, which is not clamped.
    ks_spline *bs = spline(3, 1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {}, 0, 2);
    double D1[3];
    ASSERT_GE(ks_eval1_1(0, bs, nullptr, D1), 0);
    expect_vec(D1, {0, 0, 0}, 1e-15);
    double T[3];
    EXPECT_EQ(ks_eval1_t(0, bs, T), -1);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, InnerStationaryPointUsesTheSecondDerivative)
{
    // Quadratic with knots 0, 1, 2 and P1 = P2: the first derivative
    // vanishes at the inner knot 1.
    ks_spline *bs = spline(2, 2, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    double D1[3];
    ASSERT_EQ(ks_eval1_1(1, bs, nullptr, D1), 1);
    expect_vec(D1, {0, 0, 0}, 1e-15);
    double T[3];
    EXPECT_EQ(ks_eval1_t(1, bs, T), 1);
    // Truth: the chord to a point just after the knot (C - C(1) ~ h^2 D2/2).
    double P[3], Ph[3];
    ks_eval1_0(1, bs, P);
    ks_eval1_0(1 + 1e-5, bs, Ph);
    expect_vec(T, unit({Ph[0] - P[0], Ph[1] - P[1], Ph[2] - P[2]}), 1e-4);
    expect_vec(T, {0, 1, 0}, 1e-15);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, CurveUsesItsCurrentSpline)
{
    ks_spline *bs = spline(2, 1, {{0, 0, 0}, {0, 0, 0}, {1, 2, 0}});
    ks_curve crv{};
    crv.id = KS_CURVE_ID;
    crv.dim = 3;
    crv.nbs = 1;
    crv.form = 0;
    crv.bs0 = bs;
    double T[3];
    EXPECT_EQ(ks_eval1_t(0, &crv, T), 0);
    expect_vec(T, unit({1, 2, 0}), 1e-15);
    ks_db_bs(&bs);
}

TEST_F(SplineFallbackTest, ReversedTrimmingEdgeNegatesItsEdgeTangent)
{
    ks_spline *bs = spline(2, 1, {{0, 0, 0}, {0, 0, 0}, {1, 2, 0}});
    ks_curve crv{};
    crv.id = KS_CURVE_ID;
    crv.dim = 3;
    crv.nbs = 1;
    crv.bs0 = bs;
    ks_tedge te{};
    te.id = KS_TEDGE_ID;
    te.edge = &crv;
    te.revedge = 1;
    // The edge's start (0) is the trimming edge's end (-0 = 0 on [-1, 0]).
    double T[3];
    EXPECT_EQ(ks_eval1_t(0, &te, T), 0);
    expect_vec(T, unit({-1, -2, 0}), 1e-15);

    // The twin holds the shared curve.
    ks_tedge holder{}, user{};
    holder.id = user.id = KS_TEDGE_ID;
    holder.edge = &crv;
    user.twin = &holder;
    holder.twin = &user;
    user.revedge = 1;
    EXPECT_EQ(ks_edge_of_te(&user), &crv);
    EXPECT_EQ(ks_eval1_t(0, &user, T), 0);
    expect_vec(T, unit({-1, -2, 0}), 1e-15);

    // Not reversed: no fallback.
    te.revedge = 0;
    EXPECT_EQ(ks_eval1_t(0, &te, T), -1);
    ks_db_bs(&bs);
}

TEST(TedgeAccessors, EdgeOfTrimmingEdge)
{
    ks_curve c1{}, c2{};
    ks_tedge a{}, b{};
    EXPECT_EQ(ks_edge_of_te(nullptr), nullptr);
    EXPECT_EQ(ks_edge_of_te(&a), nullptr); // no curve, no twin
    a.twin = &b;
    b.twin = &a;
    EXPECT_EQ(ks_edge_of_te(&a), nullptr); // neither holds one
    b.edge = &c2;
    EXPECT_EQ(ks_edge_of_te(&a), &c2);
    a.edge = &c1;
    EXPECT_EQ(ks_edge_of_te(&a), &c1);
}

// ================================================= spans, division, trimming

TEST_F(ParametricTest, SpanQueriesAndActive)
{
    Owned<test_curve> c(curve(CIRCLE, 0.5, 3));
    double buf[4] = {};
    EXPECT_EQ(ks_span_count(c.get()), 3);
    EXPECT_EQ(ks_span_vector(c.get(), buf), 4);
    expect_vec(buf, {0.5, 1, 2, 3}, 0);
    EXPECT_EQ(ks_span_vector(c.get(), nullptr), -1);
    EXPECT_EQ(ks_active1(c.get(), 1), 1);
    EXPECT_EQ(ks_active1(c.get(), 4), 0);

    Owned<test_surface> s(surface(PARABOLOID, 0, 0, 1, 1));
    for (ks_ob *ob : {static_cast<ks_ob *>(nullptr), static_cast<ks_ob *>(s.get())}) {
        EXPECT_EQ(ks_span_count(ob), -1);
        EXPECT_EQ(ks_span_vector(ob, buf), -1);
        EXPECT_EQ(ks_active1(ob, 0.5), -1);
    }
}

TEST_F(ParametricTest, DivideAtTheEndsAndInside)
{
    Owned<test_curve> c(curve(CIRCLE, 0, 1));
    const double a = KS_tol_knot; // the tolerance on [0, 1]
    EXPECT_EQ(ks_divide1(c.get(), -5), nullptr);
    EXPECT_EQ(ks_divide1(c.get(), a), nullptr); // equal to the tolerance
    EXPECT_EQ(ks_divide1(c.get(), 1 - a), c.get());
    EXPECT_EQ(ks_divide1(c.get(), 7), c.get());
    EXPECT_EQ(g_divides, 0);
    EXPECT_EQ(c->t0, 0);
    EXPECT_EQ(c->t1, 1);

    ks_ob *front = ks_divide1(c.get(), 3 * a);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(tc(front)->t1, 3 * a);
    EXPECT_EQ(c->t0, 3 * a);
    ks_delete(&front);

    c->domain_fails = 1;
    EXPECT_EQ(ks_divide1(c.get(), 0.5), nullptr);
    Owned<ks_ob> bare(ks_create(KS_POB1_ID));
    EXPECT_EQ(ks_divide1(bare.get(), 0.5), nullptr);
    EXPECT_EQ(ks_divide1(nullptr, 0.5), nullptr);
}

TEST_F(ParametricTest, TrimCases)
{
    KsCountingMemory mem;
    {
        Owned<test_curve> c(curve(CIRCLE, 0, 4));
        const double tol = 4 * KS_tol_knot;
        struct Case {
            double a, b;
            bool null_result;
            double t0, t1;
            int divides;
        };
        const Case cases[] = {
            {0, 4, false, 0, 4, 0},         // the whole domain: a plain copy
            {-1, 5, false, 0, 4, 0},        // beyond both ends
            {1, 3, false, 1, 3, 2},         // both ends inside
            {-1, 2.5, false, 0, 2.5, 1},    // only b inside
            {1.5, 9, false, 1.5, 4, 1},     // only a inside
            {0, tol, true, 0, 0, 0},        // b - a equal to the tolerance
            {2, 2 + 2 * tol, false, 2, 2 + 2 * tol, 2},
            {3, 1, true, 0, 0, 0},          // reversed
        };
        for (const Case &k : cases) {
            g_divides = 0;
            ks_ob *r = ks_trim1(c.get(), k.a, k.b);
            EXPECT_EQ(g_divides, k.divides) << k.a << " " << k.b;
            if (k.null_result) {
                EXPECT_EQ(r, nullptr);
                continue;
            }
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r, c.get());
            EXPECT_EQ(tc(r)->t0, k.t0);
            EXPECT_EQ(tc(r)->t1, k.t1);
            ks_delete(&r);
        }
        // The object itself is never changed.
        EXPECT_EQ(c->t0, 0);
        EXPECT_EQ(c->t1, 4);

        // A failing division gives no result and leaves nothing behind.
        c->divide_fails = 1;
        EXPECT_EQ(ks_trim1(c.get(), 1, 3), nullptr);
        EXPECT_EQ(ks_trim1(c.get(), -1, 3), nullptr);
        c->divide_fails = 0;
        c->domain_fails = 1;
        EXPECT_EQ(ks_trim1(c.get(), 1, 3), nullptr);
        Owned<test_surface> s(surface(PARABOLOID, 0, 0, 1, 1));
        EXPECT_EQ(ks_trim1(s.get(), 0.2, 0.8), nullptr);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ======================================================= two-parameter eval

TEST_F(ParametricTest, Eval2nClassDispatch)
{
    Owned<test_surface> s(surface(PARABOLOID, -1, -1, 1, 1, 0.5));
    double P[3], Su[3], Sv[3];
    double *out[3] = {P, Su, Sv};
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, s.get(), 3, -1, out), -1);
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, s.get(), 3, 1, nullptr), -1);
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, nullptr, 3, 1, out), -1);
    Owned<test_curve> c(curve(CIRCLE, 0, 1));
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, c.get(), 3, 1, out), -1);
    Owned<ks_ob> pob(ks_create(KS_POB_ID));
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, pob.get(), 3, 1, out), -1);
    EXPECT_EQ(s->evals, 0);

    EXPECT_EQ(ks_eval2_n(0.5, 0.25, s.get(), 3, 1, out), 0);
    EXPECT_EQ(s->last_quadrant, 3);
    EXPECT_EQ(s->last_n, 1);
    expect_vec(P, {0.5, 0.25, 0.5 * (0.25 + 0.0625)}, 1e-15);
    expect_vec(Su, {1, 0, 0.5}, 1e-15);
    expect_vec(Sv, {0, 1, 0.25}, 1e-15);
    // On a knot line the class's 1 comes through.
    EXPECT_EQ(ks_eval2_n(0, 0.25, s.get(), 2, 1, out), 1);
    // The bare two-parameter class answers 0 without writing.
    Owned<ks_ob> pob2(ks_create(KS_POB2_ID));
    EXPECT_EQ(ks_eval2_n(0.5, 0.25, pob2.get(), 1, 1, out), 0);
}

TEST_F(ParametricTest, Eval2FixedOrders)
{
    Owned<test_surface> s(surface(CONE_V, 0, 0, 3, 2));
    const double u = 0.4, v = 1;
    double S[6][3];
    EXPECT_EQ(ks_eval2_2(u, v, s.get(), S[0], S[1], S[2], S[3], S[4], S[5]), 1); // v on a knot
    EXPECT_EQ(s->last_quadrant, 1);
    EXPECT_EQ(s->last_n, 2);
    double T[6][3];
    surface_function(CONE_V, 1, u, v, 1, T);
    for (int k = 0; k < 6; ++k)
        expect_vec(S[k], {T[k][0], T[k][1], T[k][2]}, 0);
    // Su from a finite difference.
    double Pa[3], Pb[3];
    const double h = 1e-6;
    ks_eval2_0(u + h, v + 0.1, s.get(), Pa);
    ks_eval2_0(u - h, v + 0.1, s.get(), Pb);
    double P[3], Su[3], Sv[3];
    EXPECT_EQ(ks_eval2_1(u, v + 0.1, s.get(), P, Su, Sv), 0);
    EXPECT_EQ(s->last_n, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Su[i], (Pa[i] - Pb[i]) / (2 * h), 1e-8);
}

TEST_F(ParametricTest, NormalOfARegularPoint)
{
    Owned<test_surface> s(surface(PARABOLOID, -1, -1, 1, 1, 0.5));
    const double u = 0.3, v = -0.6;
    double P[3], Su[3] = {9, 9, 9}, Sv[3] = {9, 9, 9}, N[3];
    EXPECT_EQ(ks_eval2_1normal(u, v, s.get(), 7, P, Su, Sv, N), 0);
    EXPECT_EQ(s->last_quadrant, 1); // quadrant 7 is quadrant 1
    expect_vec(N, unit({-u, -v, 1}), 1e-15);
    expect_vec(Su, {1, 0, u}, 1e-15);
    expect_vec(Sv, {0, 1, v}, 1e-15);
    expect_vec(P, {u, v, 0.5 * (u * u + v * v)}, 1e-15);
    EXPECT_EQ(s->last_n, 1); // no second-order evaluation

    double N2[3], P2[3];
    EXPECT_EQ(ks_eval2_0normal(u, v, s.get(), 4, P2, N2), 0);
    EXPECT_EQ(s->last_quadrant, 4);
    expect_vec(N2, {N[0], N[1], N[2]}, 0);
    expect_vec(P2, {P[0], P[1], P[2]}, 0);
    EXPECT_EQ(ks_eval2_normal(u, v, s.get(), 0, N2), 0);
    EXPECT_EQ(s->last_quadrant, 1);

    EXPECT_EQ(ks_eval2_normal(u, v, s.get(), 1, nullptr), -1);
    EXPECT_EQ(ks_eval2_normal(u, v, nullptr, 1, N2), -1);
    s->dim = 2;
    EXPECT_EQ(ks_eval2_normal(u, v, s.get(), 1, N2), -1);
}

TEST_F(ParametricTest, NormalWhereAPartialVanishes)
{
    // Corner (umin, vmin) where Su = 0: the normal from the second partials
    // is the limit of the true normal from inside the domain.
    Owned<test_surface> s(surface(CONE_V, 0, 0, 1, 1));
    double N[3];
    EXPECT_EQ(ks_eval2_normal(0, 0, s.get(), 7, N), 1);
    EXPECT_EQ(s->last_n, 2);
    expect_vec(N, {0, 0, -1}, 1e-15);
    double Ninside[3];
    EXPECT_EQ(ks_eval2_normal(1e-4, 1e-4, s.get(), 1, Ninside), 0);
    expect_vec(N, {Ninside[0], Ninside[1], Ninside[2]}, 1e-3);

    // At vmax the direction into the domain is -v.
    Owned<test_surface> below(surface(CONE_V, 0, -1, 1, 0));
    EXPECT_EQ(ks_eval2_normal(0.5, 0, below.get(), 1, N), 1);
    EXPECT_EQ(ks_eval2_normal(0.5, -1e-4, below.get(), 1, Ninside), 0);
    expect_vec(N, {0, 0, 1}, 1e-15);
    expect_vec(N, {Ninside[0], Ninside[1], Ninside[2]}, 1e-3);

    // Sv = 0 along u = 0 inside the u range: the quadrant picks the side.
    Owned<test_surface> cu(surface(CONE_U, -1, 0, 1, 1));
    for (int q = 1; q <= 4; ++q) {
        const double side = q == 1 || q == 4 ? 1 : -1;
        EXPECT_EQ(ks_eval2_normal(0, 0.5, cu.get(), q, N), 1) << q;
        ASSERT_EQ(ks_eval2_normal(side * 1e-4, 0.5, cu.get(), 1, Ninside), 0);
        expect_vec(N, {0, 0, side}, 1e-15);
        expect_vec(N, {Ninside[0], Ninside[1], Ninside[2]}, 1e-3);
    }
    // At umin and umax the domain decides, whatever the quadrant.
    Owned<test_surface> cu0(surface(CONE_U, 0, 0, 1, 1));
    EXPECT_EQ(ks_eval2_normal(0, 0.5, cu0.get(), 3, N), 1);
    expect_vec(N, {0, 0, 1}, 1e-15);
    Owned<test_surface> cu1(surface(CONE_U, -1, 0, 0, 1));
    EXPECT_EQ(ks_eval2_normal(0, 0.5, cu1.get(), 1, N), 1);
    expect_vec(N, {0, 0, -1}, 1e-15);

    // No normal at all: -1.  A failing domain: -1.
    Owned<test_surface> k(surface(CONSTANT, 0, 0, 1, 1));
    EXPECT_EQ(ks_eval2_normal(0.5, 0.5, k.get(), 1, N), -1);
    s->domain_fails = 1;
    EXPECT_EQ(ks_eval2_normal(0, 0, s.get(), 1, N), -1);
}

// A KS_SURFACE record with the saddle (u, v, u v) as its evaluation, so the
// pole flags decide where the normal comes from the second partials.
struct pole_surface {
    ks_surface s;
};

int pole_eval(double u, double v, ks_ob *, int, int n, double **out)
{
    double S[6][3];
    surface_function(SADDLE, 1, u, v, 1, S);
    for (int k = 0; k < (n + 1) * (n + 2) / 2; ++k)
        if (out[k])
            for (int i = 0; i < 3; ++i)
                out[k][i] = k < 6 ? S[k][i] : 0;
    return 0;
}

int pole_domain(ks_ob *ob, double *out)
{
    const ks_surface *s = static_cast<ks_surface *>(ob);
    out[0] = *s->node0->u, out[1] = *s->node0->v;
    out[2] = *s->noden->u, out[3] = *s->noden->v;
    return 0;
}

int pole_dim(ks_ob *) { return 3; }

struct PoleTest : ::testing::Test {
    void SetUp() override
    {
        rec = *ks__base_class_record(KS_POB2_ID);
        rec.parent = KS_POB2_ID;
        rec.name = "KS_SURFACE";
        rec.eval_n.two = pole_eval;
        rec.domain = pole_domain;
        rec.dim = pole_dim;
        ks__class_registry()[KS_SURFACE_ID] = &rec;
        n0.u = &u0, n0.v = &v0;
        nn.u = &u1, nn.v = &v1;
        srf.id = KS_SURFACE_ID;
        srf.dim = 3;
        srf.node0 = &n0;
        srf.noden = &nn;
    }
    RegistrySlot slot{KS_SURFACE_ID, nullptr};
    ks_class_record rec{};
    double u0 = 0, v0 = 0, u1 = 2, v1 = 3;
    ks_snode n0{}, nn{};
    ks_surface srf{};
};

TEST_F(PoleTest, SingularPointTableAndClosedDirections)
{
    int flags[4] = {7, 7, 7, 7};
    const double at_vmin[2] = {1, 0};
    // Without pole flags nothing is written.
    EXPECT_EQ(ks_q_srf_singular_pt(&srf, at_vmin, flags), 0);
    EXPECT_EQ(flags[0], 7);
    EXPECT_EQ(ks_q_srf_singular_pt(nullptr, at_vmin, flags), 0);

    struct Case {
        int poleu, polev, formu, formv;
        double u, v;
        int result;
        int f[4];
    };
    const Case cases[] = {
        {0, 1, 0, 0, 1, 0, 1, {1, 0, 0, 0}},
        {0, 1, 0, 0, 1, 3, 0, {0, 0, 0, 0}},  // the v-max side is not collapsed
        {0, 2, 0, 0, 1, 3, 1, {0, 0, 1, 0}},
        {0, 3, 0, 0, 1, 1e-11, 1, {1, 0, 0, 0}},
        {0, 3, 0, 0, 1, 1e-10, 0, {0, 0, 0, 0}}, // the test is strict
        {1, 0, 0, 0, 0, 1, 1, {0, 0, 0, 1}},
        {2, 0, 0, 0, 2, 1, 1, {0, 1, 0, 0}},
        {3, 3, 0, 0, 0, 0, 1, {1, 0, 0, 1}},
        {0, 1, 0, 1, 1, 0, 1, {1, 0, 1, 0}},  // closed in v: also side 2
        {0, 2, 0, 2, 1, 3, 1, {1, 0, 1, 0}},  // and back
        {2, 0, 1, 0, 2, 1, 1, {0, 1, 0, 1}},
        {1, 0, 1, 0, 0, 1, 1, {0, 1, 0, 1}},
    };
    for (const Case &k : cases) {
        srf.poleu = k.poleu, srf.polev = k.polev, srf.formu = k.formu, srf.formv = k.formv;
        const double uv[2] = {k.u, k.v};
        int f[4] = {9, 9, 9, 9};
        EXPECT_EQ(ks_q_srf_singular_pt(&srf, uv, f), k.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f[i], k.f[i]) << "case poleu " << k.poleu << " polev " << k.polev;
    }

    // The object form: a surface, a face's surface, nothing else.
    srf.poleu = 0, srf.polev = 1, srf.formu = srf.formv = 0;
    EXPECT_EQ(ks_q_ob_singular_pt(&srf, 1, 0, flags), 1);
    ks_face face{};
    face.id = KS_FACE_ID;
    face.srf = &srf;
    EXPECT_EQ(ks_q_ob_singular_pt(&face, 1, 0, flags), 1);
    face.srf = nullptr;
    EXPECT_EQ(ks_q_ob_singular_pt(&face, 1, 0, flags), 0);
    ks_ob_header other{KS_POB2_ID};
    EXPECT_EQ(ks_q_ob_singular_pt(&other, 1, 0, flags), 0);
    EXPECT_EQ(ks_q_ob_singular_pt(nullptr, 1, 0, flags), 0);
}

TEST_F(PoleTest, NormalAtAPoleComesFromSecondPartials)
{
    // The saddle has a good normal (0, -u, 1) everywhere; on a side marked
    // as a pole the normal is nonetheless derived from the second partials:
    // (Suu + Suv) x Sv + Su x (Suv + Svv) = (-1, -1, 0) at v = vmin.
    double N[3];
    EXPECT_EQ(ks_eval2_normal(1, 0, &srf, 1, N), 0);
    expect_vec(N, unit({0, -1, 1}), 1e-15);
    srf.polev = 1;
    EXPECT_EQ(ks_eval2_normal(1, 0, &srf, 1, N), 1);
    expect_vec(N, unit({-1, -1, 0}), 1e-15);
    // Away from the pole side the regular normal again.
    EXPECT_EQ(ks_eval2_normal(1, 1, &srf, 1, N), 0);
}

// ------------------------------------------------ spans and iso-curves (2-D)

TEST_F(ParametricTest, Span2Queries)
{
    Owned<test_surface> s(surface(PARABOLOID, 0, 0.5, 2, 3.5));
    int nu = -5, nv = -5;
    EXPECT_EQ(ks_span2_count(s.get(), &nu, &nv), 0);
    EXPECT_EQ(nu, 2);
    EXPECT_EQ(nv, 4);
    EXPECT_EQ(ks_span2_count(s.get(), nullptr, &nv), 0);
    double ub[3], vb[5];
    EXPECT_EQ(ks_span2_vector(s.get(), ub, vb), 0);
    expect_vec(ub, {0, 1, 2}, 0);
    expect_vec(vb, {0.5, 1, 2, 3, 3.5}, 0);
    EXPECT_EQ(ks_span2_vector(s.get(), nullptr, nullptr), 0);
    Owned<test_curve> c(curve(CIRCLE, 0, 1));
    EXPECT_EQ(ks_span2_count(c.get(), &nu, &nv), -1);
    EXPECT_EQ(ks_span2_vector(c.get(), ub, vb), -1);
    EXPECT_EQ(ks_span2_count(nullptr, &nu, &nv), -1);
    // The bare class: no spans; no break values.
    Owned<ks_ob> pob2(ks_create(KS_POB2_ID));
    EXPECT_EQ(ks_span2_count(pob2.get(), &nu, &nv), 0);
    EXPECT_EQ(nu, 0);
    EXPECT_EQ(ks_span2_vector(pob2.get(), ub, vb), -1);
}

TEST_F(ParametricTest, OnetwoRangeChecks)
{
    Owned<test_surface> s(surface(PARABOLOID, 0, 10, 2, 14));
    const double cu = 2 * KS_tol_knot, cv = 4 * KS_tol_knot;
    struct Case {
        double t;
        int dir;
        bool made;
    };
    const Case cases[] = {
        {1, 1, true},          {1, 3, false},          {1, 0, false},
        {-cu, 1, true},        {2 + cu, 1, true},      {-3 * cu, 1, false},
        {2 + 3 * cu, 1, false}, {12, 1, false},        // 12 lies in v, not in u
        {10 - cv, 2, true},    {14 + cv, 2, true},     {10 - 2 * cv, 2, false},
        {1, 2, false},
    };
    for (const Case &k : cases) {
        ks_ob *iso = ks_onetwo(s.get(), k.t, k.dir);
        EXPECT_EQ(iso != nullptr, k.made) << k.t << " dir " << k.dir;
        if (iso) {
            EXPECT_EQ(ks_domain_dim(iso), 1);
            EXPECT_EQ(tc(iso)->dir, k.dir);
            EXPECT_EQ(tc(iso)->fixed, k.t);
            ks_delete(&iso);
        }
    }
    // The iso-curve u = 1 runs along v on the surface.
    ks_ob *iso = ks_onetwo(s.get(), 1, 1);
    double P[3], Q[3];
    ASSERT_EQ(ks_eval1_0(12.5, iso, P), 0);
    ks_eval2_0(1, 12.5, s.get(), Q);
    expect_vec(P, {Q[0], Q[1], Q[2]}, 0);
    ks_delete(&iso);

    Owned<test_curve> c(curve(CIRCLE, 0, 1));
    EXPECT_EQ(ks_onetwo(c.get(), 0.5, 1), nullptr);
    EXPECT_EQ(ks_onetwo(nullptr, 0.5, 1), nullptr);
    s->domain_fails = 1;
    EXPECT_EQ(ks_onetwo(s.get(), 1, 1), nullptr);
}

// ------------------------------------------------------------------ display

TEST_F(ParametricTest, DisplayDensityIsStored)
{
    EXPECT_EQ(ks_display_density_get(), 0);
    ks_display_density_set(4);
    EXPECT_EQ(ks_display_density_get(), 4);
    ks_display_density_set(0);
    EXPECT_EQ(ks_display_density_get(), 0);
}

TEST_F(ParametricTest, DisplayDrawsIsoCurvesPerSpan)
{
    KsCountingMemory mem;
    {
        Owned<test_surface> s(surface(PARABOLOID, 0, 0, 2, 3));
        ks_display_density_set(1);
        EXPECT_EQ(ks_display_pob2(s.get()), 0);
        const std::vector<std::pair<int, double>> want = {
            {1, 0.5}, {1, 1}, {1, 1.5},                     // 3 u-curves
            {2, 0.5}, {2, 1}, {2, 1.5}, {2, 2}, {2, 2.5},   // 5 v-curves
        };
        EXPECT_EQ(g_displayed, want);

        // Density 0: only the inner breaks.
        g_displayed.clear();
        ks_display_density_set(0);
        EXPECT_EQ(ks_display(s.get()), 0); // through KS_POB2's display slot
        const std::vector<std::pair<int, double>> inner = {{1, 1}, {2, 1}, {2, 2}};
        EXPECT_EQ(g_displayed, inner);

        // Density 2 reaches the thirds by repeated addition of the step.
        g_displayed.clear();
        ks_display_density_set(2);
        Owned<test_surface> one(surface(PARABOLOID, 0, 0, 1, 1));
        EXPECT_EQ(ks_display_pob2(one.get()), 0);
        ASSERT_EQ(g_displayed.size(), 4u);
        EXPECT_EQ(g_displayed[0].second, 1.0 / 3);
        EXPECT_EQ(g_displayed[1].second, 1.0 / 3 + 1.0 / 3);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST_F(ParametricTest, DisplayFailures)
{
    Owned<test_surface> s(surface(PARABOLOID, 0, 0, 2, 2));
    // A curve whose display fails: the rest is still drawn, the answer -1.
    g_iso_display_result = 3;
    EXPECT_EQ(ks_display_pob2(s.get()), -1);
    EXPECT_EQ(g_displayed.size(), 2u);
    g_iso_display_result = 0;

    // Iso-curves that cannot be made.
    g_displayed.clear();
    s->domain_fails = 1;
    EXPECT_EQ(ks_display_pob2(s.get()), -1);
    EXPECT_TRUE(g_displayed.empty());
    s->domain_fails = 0;

    s->span_count_fails = 1;
    EXPECT_EQ(ks_display_pob2(s.get()), -1);
    s->span_count_fails = 0;

    // No spans: nothing to draw.
    Owned<ks_ob> pob2(ks_create(KS_POB2_ID));
    EXPECT_EQ(ks_display_pob2(pob2.get()), 0);
    EXPECT_EQ(ks_display_pob2(nullptr), -1);
}

// ============================================================ any parametric

TEST_F(ParametricTest, DomainAndPointQueries)
{
    Owned<test_curve> c(curve(CIRCLE, -1, 2, 2));
    double out[4] = {};
    EXPECT_EQ(ks_domain(c.get(), out), 0);
    expect_vec(out, {-1, 2}, 0);
    EXPECT_EQ(ks_domain(c.get(), nullptr), -1);
    EXPECT_EQ(ks_domain(nullptr, out), -1);
    Owned<test_surface> s(surface(PARABOLOID, 0, 1, 2, 3));
    EXPECT_EQ(ks_domain(s.get(), out), 0);
    expect_vec(out, {0, 1, 2, 3}, 0);

    Owned<ks_ob> pob(ks_create(KS_POB_ID));
    EXPECT_EQ(ks_domain(pob.get(), out), -1); // the base default
    EXPECT_EQ(ks_domain_dim(pob.get()), 0);
    EXPECT_EQ(ks_domain_dim(c.get()), 1);
    EXPECT_EQ(ks_domain_dim(s.get()), 2);
    EXPECT_EQ(ks_domain_dim(nullptr), -1);
    register_test_point();
    test_point *p = make_test_point(3, 1, 2, 3);
    EXPECT_EQ(ks_domain_dim(p), -1);
    EXPECT_EQ(ks_domain(p, out), -1);
    const double P[3] = {0, 2, 0};
    EXPECT_EQ(ks_close_point(p, P, out), -1);
    EXPECT_EQ(ks_point_on(p, P, 1e-6, out), -1);
    ks_ob *pp = p;
    ks_delete(&pp);
    unregister_test_point();

    EXPECT_EQ(ks_close_point(c.get(), P, out), 7);
    EXPECT_NEAR(out[0], kPi / 2, 1e-15);
    EXPECT_EQ(ks_close_point(c.get(), nullptr, out), -1);
    EXPECT_EQ(ks_close_point(c.get(), P, nullptr), -1);
    EXPECT_EQ(ks_close_point(nullptr, P, out), -1);
    EXPECT_EQ(ks_close_point(pob.get(), P, out), -1);

    EXPECT_EQ(ks_point_on(c.get(), P, 1e-9, out), 1);
    const double Q[3] = {0, 2.5, 0};
    EXPECT_EQ(ks_point_on(c.get(), Q, 0.5, out), 1); // a distance equal to tol
    EXPECT_EQ(ks_point_on(c.get(), Q, 0.49, out), 0);
    EXPECT_EQ(ks_point_on(c.get(), nullptr, 1, out), -1);
    EXPECT_EQ(ks_point_on(c.get(), P, 1, nullptr), -1);
    EXPECT_EQ(ks_point_on(nullptr, P, 1, out), -1);
}

// ================================================================ G1 tests

TEST_F(ParametricTest, G1OfOneParameterObjects)
{
    Owned<test_curve> straight(curve(KINK, 0, 3, 0));
    EXPECT_EQ(ks_q_G1(straight.get()), 1);
    Owned<test_curve> kinked(curve(KINK, 0, 3, 1));
    EXPECT_EQ(ks_q_G1(kinked.get()), 0);
    // A slope just inside cos(0.5 degree) passes, just outside fails.
    Owned<test_curve> slight(curve(KINK, 0, 3, std::tan(0.49 * kPi / 180)));
    EXPECT_EQ(ks_q_G1(slight.get()), 1);
    slight->a = std::tan(0.51 * kPi / 180);
    EXPECT_EQ(ks_q_G1(slight.get()), 0);
    Owned<test_curve> circle(curve(CIRCLE, 0, 5, 2));
    EXPECT_EQ(ks_q_G1(circle.get()), 1);
    // A tangent that cannot be had at a break.
    Owned<test_curve> cusp(curve(CUSP, -1, 1));
    EXPECT_EQ(ks_q_G1(cusp.get()), 0); // the break 0 has no tangent
    Owned<test_curve> beyond(curve(CUSP, 0.5, 3));
    EXPECT_EQ(ks_q_G1(beyond.get()), 1);
    circle->dim = 0;
    EXPECT_EQ(ks_q_G1(circle.get()), 0);
    EXPECT_EQ(ks_q_G1(nullptr), 0);
}

TEST_F(ParametricTest, G1AtAParameter)
{
    Owned<test_curve> kinked(curve(KINK, 0, 3, 1));
    const double cos_tol = KS_tol_parall;
    EXPECT_EQ(ks_q_G1_at_t(kinked.get(), 0.5, cos_tol), 1); // no knot there
    EXPECT_EQ(ks_q_G1_at_t(kinked.get(), 1, cos_tol), 0);
    // The kink of 45 degrees passes a looser tolerance.
    EXPECT_EQ(ks_q_G1_at_t(kinked.get(), 1, std::cos(kPi / 4) - 1e-12), 1);
    EXPECT_EQ(ks_q_G1_at_t(kinked.get(), 1, std::cos(kPi / 4) + 1e-12), 0);
    Owned<test_curve> circle(curve(CIRCLE, 0, 5));
    EXPECT_EQ(ks_q_G1_at_t(circle.get(), 2, cos_tol), 1);
    circle->eval_result = -2;
    EXPECT_EQ(ks_q_G1_at_t(circle.get(), 2, cos_tol), 0);
    EXPECT_EQ(ks_q_G1_at_t(nullptr, 2, cos_tol), 0);
}

TEST_F(ParametricTest, G1OfTwoParameterObjects)
{
    // One patch: 1 at once.
    Owned<test_surface> one(surface(CREASE, 0, 0, 1, 1));
    EXPECT_EQ(ks_q_G1(one.get()), 1);
    EXPECT_EQ(one->evals, 0);

    // A crease along the inner u break, tested at the v middle.
    Owned<test_surface> crease(surface(CREASE, 0, 0, 2, 1, 1));
    EXPECT_EQ(ks_q_G1(crease.get()), 0);
    crease->a = 0;
    crease->evals = 0;
    EXPECT_EQ(ks_q_G1(crease.get()), 1);
    EXPECT_EQ(crease->evals, 4); // the four quadrants at (1, 0.5)

    Owned<test_surface> smooth(surface(PARABOLOID, -1, -1, 2, 2, 0.3));
    EXPECT_EQ(ks_q_G1(smooth.get()), 1);
    EXPECT_EQ(smooth->evals, 4 * 2 * 2);

    // A normal that cannot be had fails the test.
    Owned<test_surface> flat(surface(CONSTANT, 0, 0, 2, 1));
    EXPECT_EQ(ks_q_G1(flat.get()), 0);
    // Surfaces outside 3-D are never G1.
    smooth->dim = 2;
    EXPECT_EQ(ks_q_G1(smooth.get()), 0);
    smooth->dim = 3;
    smooth->span_count_fails = 1;
    EXPECT_EQ(ks_q_G1(smooth.get()), 0);
}

// ======================================================= compact classes

TEST(CompactClasses, RegisteredUnderTheirIds)
{
    EXPECT_STREQ(ks_name(KS_COMPACT_SURFACE_ID), "KS_COMPACT_SURFACE");
    EXPECT_STREQ(ks_name(KS_COMPACT_SPLINE_ID), "KS_COMPACT_SPLINE");
    EXPECT_EQ(ks_id("KS_COMPACT_SURFACE"), 34);
    EXPECT_EQ(ks_id("KS_COMPACT_SPLINE"), 35);
    EXPECT_EQ(ks_get_class_record(34)->parent, KS_POB2_ID);
    EXPECT_EQ(ks_get_class_record(35)->parent, KS_POB1_ID);
    EXPECT_EQ(ks_child(34, KS_POB2_ID), 1);
    EXPECT_EQ(ks_child(35, KS_POB1_ID), 1);
    EXPECT_EQ(ks_get_class_record(34)->nparams, 2);
    EXPECT_EQ(ks_get_class_record(35)->nparams, 1);
    // A compact surface record is made empty: no compact object yet.
    ks_ob *made = ks_create(34);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ks_id_object(made), 34);
    EXPECT_EQ(static_cast<ks_compact_surface_record *>(made)->compact, nullptr);
    ks_delete(&made);
    made = ks_create(35);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ks_id_object(made), 35);
    EXPECT_EQ(static_cast<ks_compact_spline_record *>(made)->compact, nullptr);
    ks_delete(&made);
    // Registration writes the parent and stores the record again.
    ks_class_record *rec = ks__register_COMPACT_SURFACE_ID(ks__class_registry());
    EXPECT_EQ(rec, ks_get_class_record(34));
}

// The compact classes' stored records without a compact object (flag 0):
// they load as empty records, which cannot be copied and write back the
// same way.
TEST(CompactClasses, StoredRecordsWithoutObjectsLoadEmpty)
{
    struct Case {
        ks_class_id id;
        const char *name;
        ks_class_id parent;
    };
    const Case cases[] = {{KS_COMPACT_SURFACE_ID, "KS_COMPACT_SURFACE", KS_POB2_ID},
                          {KS_COMPACT_SPLINE_ID, "KS_COMPACT_SPLINE", KS_POB1_ID}};
    KsCountingMemory mem;
    for (const Case &c : cases) {
        EXPECT_STREQ(ks_name(c.id), c.name);
        EXPECT_EQ(ks_id(c.name), c.id);
        ASSERT_NE(ks_get_class_record(c.id), nullptr) << c.name;
        EXPECT_EQ(ks_get_class_record(c.id)->parent, c.parent) << c.name;
        std::vector<unsigned char> bytes(c.name, c.name + std::strlen(c.name) + 1);
        for (int i = 0; i < 16; ++i)
            bytes.push_back(0);
        MemoryStream in(bytes);
        ks_ob *ob = ks_read(in.stream());
        ASSERT_NE(ob, nullptr) << c.name;
        EXPECT_EQ(ks_id_object(ob), c.id);
        EXPECT_EQ(in.position(), std::strlen(c.name) + 1 + 4) << c.name;
        EXPECT_EQ(ks_copy(ob), nullptr) << c.name;
        MemoryStream out;
        EXPECT_EQ(ks_write(ob, out.stream()), 0) << c.name;
        EXPECT_EQ(out.bytes(), std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(std::strlen(c.name) + 1 + 4)))
            << c.name;
        ks_delete(&ob);
        // A record cut before its flag does not load.
        MemoryStream cut(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(std::strlen(c.name) + 3)));
        EXPECT_EQ(ks_read(cut.stream()), nullptr) << c.name;
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(CompactClasses, Eval2nOfCompactHeadersUsesTheClass)
{
    // A record without a compact surface: the class record answers, -1 for
    // a side type it would evaluate, 0 with nothing written for another.
    ks_ob *srf = ks_create(KS_COMPACT_SURFACE_ID);
    ASSERT_NE(srf, nullptr);
    double P[3] = {4, 4, 4};
    double *out[1] = {P};
    EXPECT_EQ(ks_eval2_n(0, 0, srf, 1, 0, out), -1);
    EXPECT_EQ(ks_eval2_n(0, 0, srf, 5, 0, out), 0);
    EXPECT_EQ(P[0], 4.0);
    ks_delete(&srf);
    // A compact spline is no two-parameter object; without its compact
    // spline the class has nothing to evaluate.
    ks_ob *spl = ks_create(KS_COMPACT_SPLINE_ID);
    ASSERT_NE(spl, nullptr);
    EXPECT_EQ(ks_eval2_n(0, 0, spl, 1, 0, out), -1);
    EXPECT_EQ(ks_eval1_n(0, spl, 1, 0, out), -1);
    ks_delete(&spl);
}

} // namespace
