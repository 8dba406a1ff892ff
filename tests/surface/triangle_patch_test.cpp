// Triangular Bezier patches: building, evaluation with derivatives, the
// conversions to a tensor-product patch and to iso-curves, the class
// operations and the object-file body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "object/model/temp_pools.h"
#include "object/file/object_file.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/classes/triangle_patch.h"

namespace {

// Upcasts to the base type that the evaluators and class slots are called with in these tests, so
// call sites need no cast.
ks_ob *ob(ks_tribezier *t) { return t; }

void free_tri(ks_tribezier **t)
{
    // ks_delete takes the address of a ks_ob pointer, and a ks_tribezier ** does not convert to
    // that, so the delete goes through a local base pointer. The caller's own pointer has to be
    // cleared separately.
    ks_ob *o = *t;
    ks_delete(&o);
    *t = nullptr;
}

// Number of control points of degree d, the sum of rows 0 to d with h + 1 points in row h. Degree
// 3 gives 1 + 2 + 3 + 4 = 10.
int npts(int d) { return (d + 1) * (d + 2) / 2; }

// Works in double, since 13! would already overflow an int. Zero and one both end the recursion
// with 1, so the exponents 0 of the corner terms need no special case.
double fact(int n) { return n <= 1 ? 1.0 : n * fact(n - 1); }

// A patch with reproducible, non-degenerate points; weights in [0.5, 1.5].
ks_tribezier *sample_tri(int d, int dim, int rat, unsigned seed = 7)
{
    ks_tribezier *t = ks_bld_tri(d, dim, rat);
    if (!t)
        return nullptr;
    // Doubles per control point: a rational patch stores the weight after the dim coordinates, so
    // the stride is dim + 1.
    const int k = dim + (rat ? 1 : 0);
    unsigned s = seed;
    // A linear congruential generator on unsigned, where overflow wraps by definition. Bits 8 to
    // 23 scaled by 65535 give a value in [0, 1]. The same arguments therefore give the same points
    // in every call, which CopyAndCompare relies on when it changes only the type.
    auto next = [&s]() {
        s = s * 1103515245u + 12345u;
        return static_cast<double>((s >> 8) & 0xffff) / 65535.0;
    };
    for (int h = 0; h <= d; ++h)
        for (int i = 0; i <= h; ++i) {
            // Row h starts after the h (h + 1) / 2 points of the rows above it; h = 2, i = 1 is
            // point 2 * 3 / 2 + 1 = 4. Point (h, i) belongs to the term w^(d-h) u^(h-i) v^i.
            double *p = t->P + (h * (h + 1) / 2 + i) * k;
            const double w = rat ? 0.5 + next() : 1.0;
            // Coordinates are stored already multiplied by the weight. The added h - i, i and 0.3
            // h spread the first three coordinates over a sloping triangular grid, and the random
            // part shifts them by at most 1.
            for (int c = 0; c < dim; ++c)
                p[c] = w * (2.0 * next() - 1.0 + (c == 0 ? h - i : c == 1 ? i : 0.3 * h));
            if (rat)
                p[dim] = w;
        }
    return t;
}

// The patch's point straight from its Bernstein form (an independent sum).
std::vector<double> bernstein(const ks_tribezier *t, double u, double v)
{
    const int d = t->degree, dim = t->dim, k = dim + t->rat;
    const double w = 1.0 - u - v;
    // Sums in homogeneous form, weight included, because a rational patch is a polynomial only
    // before the division by its weight.
    std::vector<double> H(k, 0.0);
    for (int h = 0; h <= d; ++h)
        for (int i = 0; i <= h; ++i) {
            const int a = d - h, b = h - i, c = i;
            // The trinomial coefficient times the powers: for d = 2, h = 1, i = 0 it is 2!/(1! 1!
            // 0!) = 2, giving 2 w u. std::pow(0, 0) is 1, so corners come out right, and a
            // negative w, u or v is fine with whole exponents. The difference quotients and the
            // square grid below step outside the triangle and need that.
            const double B = fact(d) / (fact(a) * fact(b) * fact(c)) * std::pow(w, a) *
                             std::pow(u, b) * std::pow(v, c);
            for (int j = 0; j < k; ++j)
                H[j] += B * t->P[(h * (h + 1) / 2 + i) * k + j];
        }
    std::vector<double> P(H.begin(), H.begin() + dim);
    if (t->rat)
        for (double &x : P)
            x /= H[dim];
    return P;
}

// Largest absolute difference over the entries of a; b must hold at least as many values. Callers
// that demand identical results compare the outcome with 0.0.
double max_diff(const std::vector<double> &a, const double *b)
{
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(TrianglePatch, BuilderRefusesDegreeAndDimOutOfRange)
{
    // Degrees 1 to 255 and dimensions 1 to 15 are accepted, which is what the 8-bit and 4-bit
    // fields can hold with zero left out. Both ends of each range are tried. The last case passes
    // 7 for rat and must come back as 1.
    struct Case {
        int degree, dim, rat;
        bool ok;
    } cases[] = {{0, 3, 0, false},  {256, 3, 0, false}, {-1, 3, 0, false}, {3, 0, 0, false},
                 {3, 16, 1, false}, {1, 1, 0, true},    {255, 15, 1, true}, {4, 3, 7, true}};
    for (const Case &c : cases) {
        ks_tribezier *t = ks_bld_tri(c.degree, c.dim, c.rat);
        EXPECT_EQ(t != nullptr, c.ok) << c.degree << " " << c.dim;
        if (!t)
            continue;
        EXPECT_EQ(t->id, KS_TRIANGLE_ID);
        EXPECT_EQ(static_cast<int>(t->degree), c.degree);
        EXPECT_EQ(static_cast<int>(t->dim), c.dim);
        EXPECT_EQ(static_cast<int>(t->rat), c.rat ? 1 : 0);
        EXPECT_EQ(t->type, 0);
        EXPECT_NE(t->P, nullptr);
        // Minimum above maximum is the mark of a box not yet computed, the same state ks_boxdel
        // leaves behind.
        EXPECT_GT(t->min[0], t->max[0]) << "box starts empty";
        free_tri(&t);
    }
}

TEST(TrianglePatch, PackedFieldsShareOneWord)
{
    // 200 and 13 both use the top bit of their fields, so a field one bit too narrow would show.
    // The low 13 bits must read 200 + 13 * 256 + 4096 = 0x1dc8.
    ks_tribezier *t = ks_bld_tri(200, 13, 1);
    ASSERT_NE(t, nullptr);
    unsigned word = 0;
    // Bit-fields have no address or offsetof, so the word is located as the bytes right after max,
    // and copied out with memcpy to avoid an aliased read.
    std::memcpy(&word, reinterpret_cast<const char *>(t) + offsetof(ks_tribezier, max) + sizeof t->max,
                sizeof word);
    EXPECT_EQ(word & 0xffu, 200u);
    EXPECT_EQ((word >> 8) & 0xfu, 13u);
    EXPECT_EQ((word >> 12) & 1u, 1u);
    free_tri(&t);
}

// Point and true derivatives against the Bernstein sum and central
// differences of it, over degrees, dimensions and both forms.
TEST(TrianglePatch, EvaluationAgreesWithBernsteinFormAndFiniteDifferences)
{
    struct Case {
        int d, dim, rat;
    } cases[] = {{1, 3, 0}, {2, 3, 0}, {3, 3, 0}, {5, 2, 0}, {1, 3, 1}, {2, 3, 1},
                 {4, 3, 1}, {7, 4, 1}, {12, 1, 0}, {9, 15, 1}};
    // Besides inner points this takes the corner where u = v = 0 and a point on the side where w =
    // 0, where powers of zero enter the sums.
    const double uv[][2] = {{0.2, 0.3}, {0.05, 0.9}, {0.7, 0.1}, {1.0 / 3, 1.0 / 3}, {0.0, 0.0},
                            {0.5, 0.5}};
    for (const Case &c : cases) {
        ks_tribezier *t = sample_tri(c.d, c.dim, c.rat);
        ASSERT_NE(t, nullptr);
        for (const auto &p : uv) {
            // The step balances two errors: the truncation of central differences falls with h
            // squared, while the rounding of second differences grows with 1 / h squared, about
            // 1e-16 / 1e-8 = 1e-8 here. Hence the looser bound on second derivatives below.
            const double u = p[0], v = p[1], h = 1e-4;
            std::vector<double> P(c.dim), Su(c.dim), Sv(c.dim), Suu(c.dim), Suv(c.dim),
                Svv(c.dim);
            const int r = ks_eval2_2(u, v, ob(t), P.data(), Su.data(), Sv.data(), Suu.data(),
                                     Suv.data(), Svv.data());
            // The result tells the form, not the order asked for: 0 for a polynomial patch, 2 for
            // a rational one at a non-zero weight. The ks_eval2_1 call at the end of the file
            // expects 2 as well.
            EXPECT_EQ(r, c.rat ? 2 : 0);
            const auto F = [&](double du, double dv) { return bernstein(t, u + du, v + dv); };
            // Nine samples around the point: the centre and four axis neighbours serve the pure
            // derivatives, the four diagonal ones the mixed derivative.
            const std::vector<double> f0 = F(0, 0), fu1 = F(h, 0), fu0 = F(-h, 0), fv1 = F(0, h),
                                      fv0 = F(0, -h), fpp = F(h, h), fpm = F(h, -h),
                                      fmp = F(-h, h), fmm = F(-h, -h);
            std::vector<double> du(c.dim), dv(c.dim), duu(c.dim), duv(c.dim), dvv(c.dim);
            double scale = 1.0;
            for (int j = 0; j < c.dim; ++j) {
                du[j] = (fu1[j] - fu0[j]) / (2 * h);
                dv[j] = (fv1[j] - fv0[j]) / (2 * h);
                duu[j] = (fu1[j] - 2 * f0[j] + fu0[j]) / (h * h);
                dvv[j] = (fv1[j] - 2 * f0[j] + fv0[j]) / (h * h);
                duv[j] = (fpp[j] - fpm[j] - fmp[j] + fmm[j]) / (4 * h * h);
                // The tolerances grow with the largest second derivative, since high degrees make
                // the differences large, but the scale stays at least 1 so small values do not
                // tighten them.
                scale = std::max({scale, std::fabs(duu[j]), std::fabs(dvv[j]), std::fabs(duv[j])});
            }
            const std::string where = "d " + std::to_string(c.d) + " rat " +
                                      std::to_string(c.rat) + " at " + std::to_string(u) + "," +
                                      std::to_string(v);
            EXPECT_LT(max_diff(f0, P.data()), 1e-12 * scale) << where;
            EXPECT_LT(max_diff(du, Su.data()), 1e-6 * scale) << where;
            EXPECT_LT(max_diff(dv, Sv.data()), 1e-6 * scale) << where;
            EXPECT_LT(max_diff(duu, Suu.data()), 1e-4 * scale) << where;
            EXPECT_LT(max_diff(duv, Suv.data()), 1e-4 * scale) << where;
            EXPECT_LT(max_diff(dvv, Svv.data()), 1e-4 * scale) << where;

            // Lower orders give the same values.
            std::vector<double> P1(c.dim), Su1(c.dim), Sv1(c.dim), P0(c.dim);
            EXPECT_GE(ks_eval2_1(u, v, ob(t), P1.data(), Su1.data(), Sv1.data()), 0);
            EXPECT_GE(ks_eval2_0(u, v, ob(t), P0.data()), 0);
            // Exact equality is demanded, so asking for fewer derivatives must not change a single
            // bit of the values that remain.
            EXPECT_EQ(max_diff(P, P1.data()), 0.0);
            EXPECT_EQ(max_diff(Su, Su1.data()), 0.0);
            EXPECT_EQ(max_diff(P, P0.data()), 0.0);
        }
        free_tri(&t);
    }
}

TEST(TrianglePatch, EvaluationAboveSecondOrderFailsAndEmptySlotsAreSkipped)
{
    ks_tribezier *t = sample_tri(3, 3, 0);
    ASSERT_NE(t, nullptr);
    const ks_class_record *rec = ks_get_class_record(KS_TRIANGLE_ID);
    ASSERT_NE(rec, nullptr);
    double P[3], Svv[3];
    // Ten slots are the 1 + 2 + 3 + 4 derivatives up to order three. They run in the order P, Su,
    // Sv, Suu, Suv, Svv and on, so index 5 is Svv. A null slot means the value is not wanted.
    double *out[10] = {P, nullptr, nullptr, nullptr, nullptr, Svv, nullptr, nullptr, nullptr,
                       nullptr};
    // Order three is refused even though the slots of that order are null; the same array with
    // order two succeeds and fills P.
    EXPECT_EQ(rec->eval_n.two(0.2, 0.2, ob(t), 1, 3, out), -1);
    EXPECT_EQ(rec->eval_n.two(0.2, 0.2, ob(t), 1, 2, out), 0);
    EXPECT_LT(max_diff(bernstein(t, 0.2, 0.2), P), 1e-12);
    free_tri(&t);
}

// A degree-1 patch: the point is the plane through its three points and the
// derivatives are the edge vectors, the second ones zero.
TEST(TrianglePatch, DegreeOneIsItsPlane)
{
    ks_tribezier *t = ks_bld_tri(1, 3, 0);
    ASSERT_NE(t, nullptr);
    // The points are stored in the order of (0, 0), (1, 0), (0, 1). Here Su = (3, 0, 0) and Sv =
    // (0, 5, 2), so the point at (0.25, 0.5) is (1 + 0.75, 2 + 2.5, 3 + 1) = (1.75, 4.5, 4).
    const double pts[9] = {1, 2, 3, 4, 2, 3, 1, 7, 5};
    std::memcpy(t->P, pts, sizeof pts);
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    ASSERT_EQ(ks_eval2_2(0.25, 0.5, ob(t), P, Su, Sv, Suu, Suv, Svv), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(Su[c], pts[3 + c] - pts[c]);
        EXPECT_DOUBLE_EQ(Sv[c], pts[6 + c] - pts[c]);
        EXPECT_DOUBLE_EQ(P[c], pts[c] + 0.25 * Su[c] + 0.5 * Sv[c]);
        EXPECT_EQ(Suu[c], 0.0);
        EXPECT_EQ(Suv[c], 0.0);
        EXPECT_EQ(Svv[c], 0.0);
    }
    free_tri(&t);
}

TEST(TrianglePatch, SurfaceOfDegreeOneTriangleIsTheBilinearPatch)
{
    ks_tribezier *t = ks_bld_tri(1, 3, 0);
    ASSERT_NE(t, nullptr);
    const double pts[9] = {0, 0, 1, 2, 0, 3, 0, 5, -1};
    std::memcpy(t->P, pts, sizeof pts);
    ks_surface *s = ks_srf_of_tri(t);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mu, 1);
    EXPECT_EQ(s->mv, 1);
    EXPECT_EQ(s->ratu, 0);
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The fourth corner lies outside the triangle, at w = 1 - 1 - 1 = -1, so it is P1 + P2 - P0 =
    // (2, 5, 3 - 1 - 1) = (2, 5, 1).
    const double expect[4][3] = {{0, 0, 1}, {2, 0, 3}, {0, 5, -1}, {2, 5, 1}};
    for (int k = 0; k < 4; ++k) {
        double P[3];
        ASSERT_GE(ks_eval2_0(corners[k][0], corners[k][1], s, P), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(P[c], expect[k][c], 1e-14) << k;
    }
    ks_ret_bi_Bez(&s);
    free_tri(&t);
}

// The tensor-product patch is the triangle's polynomial over the whole unit
// square, its continuation beyond u + v = 1 included.
TEST(TrianglePatch, SurfaceOfTriangleRepresentsThePolynomialOnTheSquare)
{
    // Each row is degree, dimension and rational flag. The surface must carry the triangle's
    // degree in both directions, and marks the homogeneous form with ratu = -1 where the triangle
    // has rat = 1.
    const int forms[][3] = {{3, 3, 0}, {4, 3, 1}, {6, 2, 1}, {2, 1, 0}};
    for (const auto &f : forms) {
        ks_tribezier *t = sample_tri(f[0], f[1], f[2], 11);
        ASSERT_NE(t, nullptr);
        ks_surface *s = ks_srf_of_tri(t);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->mu, f[0]);
        EXPECT_EQ(s->mv, f[0]);
        EXPECT_EQ(s->ratu, f[2] ? -1 : 0);
        EXPECT_EQ(s->dim, f[1]);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                // Points with u + v > 1 have a negative w; the Bernstein sum is still the same
                // polynomial there, so it serves as the reference over the whole grid.
                const double u = i / 4.0, v = j / 4.0;
                std::vector<double> P(f[1]);
                ASSERT_GE(ks_eval2_0(u, v, s, P.data()), 0);
                EXPECT_LT(max_diff(bernstein(t, u, v), P.data()), 1e-11)
                    << "degree " << f[0] << " at " << u << "," << v;
            }
        ks_ret_bi_Bez(&s);
        free_tri(&t);
    }
    EXPECT_EQ(ks_srf_of_tri(nullptr), nullptr);
}

TEST(TrianglePatch, SidesAtZeroAreTheStoredPoints)
{
    ks_tribezier *t = sample_tri(4, 3, 1);
    ASSERT_NE(t, nullptr);
    // Degree 4 and a stride of 4, three coordinates and a weight. The two are equal only by the
    // choice of sample.
    const int d = 4, k = 4;
    for (int side = 0; side < 3; ++side) {
        ks_spline *bs = ks_bs_tri(t, 0.0, side, nullptr);
        ASSERT_NE(bs, nullptr) << side;
        EXPECT_EQ(bs->m, d);
        EXPECT_EQ(bs->rat, -1);
        EXPECT_EQ(bs->ctype, KS_BEZIER);
        EXPECT_EQ(*bs->node0->t, 0.0);
        EXPECT_EQ(*bs->noden->t, 1.0);
        ks_cnode *n = bs->node0;
        // Walks the spline's linked control points alongside the patch's array. On side 0 w is
        // zero, so the bottom row is used; on side 1 u is zero, so h - i = 0; on side 2 v is zero,
        // so i = 0. For j = 2 these are the points 12, 5 and 3.
        for (int j = 0; j <= d; ++j, n = n->next) {
            int h, i;
            if (side == 0) {
                h = d;
                i = j;
            } else if (side == 1) {
                h = j;
                i = j;
            } else {
                h = j;
                i = 0;
            }
            // Compares homogeneous coordinates and weight exactly: at x = 0 the points have to be
            // copied, with no arithmetic on the way.
            for (int c = 0; c < k; ++c)
                EXPECT_EQ(n->Pw[c], t->P[(h * (h + 1) / 2 + i) * k + c]) << side << " " << j;
        }
        ks_Bez_ret(&bs);
    }
    free_tri(&t);
}

// Iso-curves inside the patch against its evaluation: side 0 is w = x by v,
// side 1 u = x by v, side 2 v = x by u, each over [0, 1 - x].
TEST(TrianglePatch, IsoCurvesFollowThePatch)
{
    ks_tribezier *t = sample_tri(5, 3, 1, 23);
    ASSERT_NE(t, nullptr);
    // Starts null, so the first call makes the spline and leaves it here; later calls with other
    // sides and values of x refill the same one. It is handed back once after the loop, and bs is
    // only an alias of it.
    ks_spline *holder = nullptr;
    for (double x : {0.0, 0.2, 0.55, 1.0 - 1e-3})
        for (int side = 0; side < 3; ++side) {
            ks_spline *bs = ks_bs_tri(t, x, side, &holder);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(bs, holder);
            EXPECT_NEAR(*bs->noden->t - *bs->node0->t, 1.0 - x, 1e-15);
            for (int k = 0; k <= 6; ++k) {
                const double s = (1.0 - x) * k / 6.0;
                double u, v;
                if (side == 0) {
                    // The three parameters sum to 1, so with w held at x the remaining u falls as
                    // v = s grows. For x = 0.2 and s = 0.4 this is u = 0.4, v = 0.4.
                    u = 1.0 - x - s;
                    v = s;
                } else if (side == 1) {
                    u = x;
                    v = s;
                } else {
                    u = s;
                    v = x;
                }
                double P[3];
                ASSERT_GE(ks_eval1_0(s, bs, P), 0);
                EXPECT_LT(max_diff(bernstein(t, u, v), P), 1e-12)
                    << "side " << side << " x " << x << " s " << s;
            }
        }
    // The holder's spline is the one reused.
    ks_spline *held = holder;
    EXPECT_EQ(ks_bs_tri(t, 0.3, 1, &holder), held);
    ks_Bez_ret(&holder);

    // Through the class's iso-curve slot.
    ks_ob *iso = ks_onetwo(t, 0.3, 2);
    ASSERT_NE(iso, nullptr);
    double P[3];
    ASSERT_GE(ks_eval1_0(0.25, iso, P), 0);
    EXPECT_LT(max_diff(bernstein(t, 0.25, 0.3), P), 1e-12);
    ks_spline *isobs = static_cast<ks_spline *>(iso);
    ks_Bez_ret(&isobs);
    free_tri(&t);
}

TEST(TrianglePatch, IsoCurveRefusesBadArguments)
{
    ks_tribezier *t = sample_tri(3, 3, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ks_bs_tri(t, 0.5, 3, nullptr), nullptr);
    EXPECT_EQ(ks_bs_tri(t, 0.5, -1, nullptr), nullptr);
    EXPECT_EQ(ks_bs_tri(nullptr, 0.5, 0, nullptr), nullptr);
    // At x = 1 the iso-curve's interval [0, 1 - x] has no length, so there is no curve to return.
    EXPECT_EQ(ks_bs_tri(t, 1.0, 0, nullptr), nullptr);
    EXPECT_EQ(ks_bs_tri(t, -1e-3, 0, nullptr), nullptr);
    EXPECT_EQ(ks_bs_tri(t, std::numeric_limits<double>::quiet_NaN(), 0, nullptr), nullptr);
    ks_spline *bs = ks_bs_tri(t, -1e-11, 0, nullptr);
    EXPECT_NE(bs, nullptr) << "within the knot tolerance of 0";
    ks_Bez_ret(&bs);
    free_tri(&t);
}

TEST(TrianglePatch, CopyAndCompare)
{
    ks_tribezier *t = sample_tri(4, 3, 1);
    ASSERT_NE(t, nullptr);
    t->type = 9;
    // Asking for the box first fills the cached min and max, so the comparison below shows that
    // the copy takes the cached box along.
    double mn[3], mx[3];
    ASSERT_EQ(ks_box_get(t, mn, mx), 0);
    ks_tribezier *c = static_cast<ks_tribezier *>(ks_copy(t));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->P, t->P);
    EXPECT_EQ(c->type, 9);
    EXPECT_EQ(ks_compare(t, c), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->min[i], t->min[i]);
        EXPECT_EQ(c->max[i], t->max[i]);
    }

    // The dispatcher answers the class's codes above 500.
    c->P[3 * 4 + 3] *= 1.5; // a weight
    EXPECT_EQ(ks_compare(t, c), 505);
    free_tri(&c);

    struct Case {
        int d, dim, rat, type, expect;
    } cases[] = {{5, 3, 1, 9, 1}, {4, 2, 1, 9, 2}, {4, 3, 0, 9, 3}, {4, 3, 1, 8, 4}};
    for (const Case &k : cases) {
        ks_tribezier *o = sample_tri(k.d, k.dim, k.rat);
        ASSERT_NE(o, nullptr);
        o->type = static_cast<unsigned char>(k.type);
        EXPECT_EQ(ks_compare(t, o), 500 + k.expect);
        free_tri(&o);
    }
    free_tri(&t);
}

TEST(TrianglePatch, BoxCoversTheControlPoints)
{
    for (int rat = 0; rat <= 1; ++rat) {
        ks_tribezier *t = sample_tri(5, 3, rat);
        ASSERT_NE(t, nullptr);
        double mn[3], mx[3];
        ASSERT_EQ(ks_box_get(t, mn, mx), 0);
        const int k = 3 + rat;
        for (int c = 0; c < 3; ++c) {
            double lo = 1e300, hi = -1e300;
            for (int i = 0; i < npts(5); ++i) {
                const double *p = t->P + i * k;
                // The box is taken in real space, so rational coordinates are divided by their
                // weight first. For positive weights the surface lies within the hull of these
                // points.
                const double x = rat ? p[c] / p[3] : p[c];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            EXPECT_DOUBLE_EQ(mn[c], lo);
            EXPECT_DOUBLE_EQ(mx[c], hi);
        }
        // boxdel empties the cache; box_set writes into it.
        EXPECT_EQ(ks_boxdel(t), 0);
        EXPECT_GT(t->min[0], t->max[0]);
        // Bounds the sample cannot reach: its coordinates lie between -1 and 6. Getting -9 and 9
        // back shows that ks_box_get uses the stored box and does not compute it again from the
        // points.
        const double a[3] = {-9, -9, -9}, b[3] = {9, 9, 9};
        const ks_class_record *rec = ks_get_class_record(KS_TRIANGLE_ID);
        EXPECT_EQ(rec->box_set(t, a, b), 0);
        ASSERT_EQ(ks_box_get(t, mn, mx), 0);
        EXPECT_EQ(mn[1], -9.0);
        EXPECT_EQ(mx[2], 9.0);
        free_tri(&t);
    }
}

TEST(TrianglePatch, ClassOperations)
{
    EXPECT_STREQ(ks_name(KS_TRIANGLE_ID), "KS_TRIBEZIER");
    EXPECT_EQ(ks_id("KS_TRIBEZIER"), KS_TRIANGLE_ID);
    EXPECT_EQ(ks_get_class_record(KS_TRIANGLE_ID)->parent, KS_POB2_ID);
    EXPECT_TRUE(ks_child(KS_TRIANGLE_ID, KS_POB2_ID));
    // Created empty through the dispatcher.
    ks_ob *fresh = ks_create(KS_TRIANGLE_ID);
    ASSERT_NE(fresh, nullptr);
    // An object made by the dispatcher has no points and degree 0, a state ks_bld_tri refuses to
    // build. ks_delete has to cope with the null array.
    EXPECT_EQ(static_cast<ks_tribezier *>(fresh)->P, nullptr);
    EXPECT_EQ(static_cast<ks_tribezier *>(fresh)->degree, 0u);
    ks_delete(&fresh);
    ks_tribezier *t = sample_tri(3, 3, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ks_check(t), 0);
    const ks_class_record *rec = ks_get_class_record(KS_TRIANGLE_ID);
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_tribezier)));
    // Degree 3 has 10 points of four doubles, so 320 bytes of points are counted on top of the
    // struct.
    EXPECT_EQ(rec->size_of(t), static_cast<int>(sizeof(ks_tribezier) + 8 * 4 * 10));
    EXPECT_EQ(rec->dim(t), 3);
    EXPECT_EQ(rec->nparams, 2);
    double dom[4];
    // The two lower bounds come first, then the two upper ones. The domain is given as the unit
    // square around the triangle, and the single span in each direction below agrees with it.
    EXPECT_EQ(ks_domain(t, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 0.0);
    EXPECT_EQ(dom[2], 1.0);
    EXPECT_EQ(dom[3], 1.0);
    int nu = 0, nv = 0;
    EXPECT_EQ(rec->span_count.two(t, &nu, &nv), 0);
    EXPECT_EQ(nu, 1);
    EXPECT_EQ(nv, 1);
    double us[2], vs[2];
    EXPECT_EQ(rec->span_vector.two(t, us, vs), 0);
    EXPECT_EQ(us[1], 1.0);
    EXPECT_EQ(vs[0], 0.0);
    const double P[3] = {0, 0, 0};
    double uv[2];
    // Closest point and point-on-surface are answered with -1 for this class, so callers must be
    // ready for the failure.
    EXPECT_EQ(rec->close_point(t, P, uv), -1);
    EXPECT_EQ(rec->point_on(t, P, 1e-6, uv), -1);
    EXPECT_EQ(rec->next(t), nullptr);
    EXPECT_EQ(rec->owner(t), nullptr);
    EXPECT_EQ(rec->count(t), 0);

    // The maps leave a triangle as it is.
    ks_tribezier *c = static_cast<ks_tribezier *>(ks_copy(t));
    ASSERT_NE(c, nullptr);
    const double V[3] = {1, 2, 3}, N[3] = {0, 0, 1};
    double row0[4] = {2, 0, 0, 1}, row1[4] = {0, 2, 0, 0}, row2[4] = {0, 0, 2, 0},
           row3[4] = {0, 0, 0, 1};
    double *M[4] = {row0, row1, row2, row3};
    EXPECT_EQ(rec->translate(t, V), 0);
    EXPECT_EQ(rec->scale(t, V, 2.0), 0);
    EXPECT_EQ(rec->mirror(t, V, N), 0);
    EXPECT_EQ(rec->transform(t, M), 0);
    EXPECT_EQ(ks_compare(t, c), 0);
    free_tri(&c);
    free_tri(&t);
}

TEST(TrianglePatch, PrintLevels)
{
    ks_tribezier *t = ks_bld_tri(1, 2, 0);
    ASSERT_NE(t, nullptr);
    const double pts[6] = {0, 1, 2.5, 3, -1, 4};
    std::memcpy(t->P, pts, sizeof pts);
    const ks_class_record *rec = ks_get_class_record(KS_TRIANGLE_ID);
    PrintCapture cap;
    EXPECT_EQ(rec->print(t, 0), 0);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(rec->print(t, 2), 0);
    // Level 2 adds the points to the header, one line per row of the triangle, so degree 1 prints
    // one point and then two. Addresses differ between runs and are masked.
    EXPECT_EQ(cap.masked("PTR"), "triangle pointer: PTR\n"
                                 "->dim             2\n"
                                 "->type            0\n"
                                 "->degree          1\n"
                                 "->rat             0  (not rational)\n"
                                 "->P              PTR\n"
                                 "[ 0 1 ]\n"
                                 "[ 2.5 3 ][ -1 4 ]\n");
    cap.clear();
    // Changing rat and dim together keeps dim + rat at 2, so the stride still fits the six doubles
    // allocated.
    t->rat = 1;
    t->dim = 1;
    EXPECT_EQ(rec->print(t, 1), 0);
    EXPECT_NE(cap.text().find("->rat             1  (homogeneous rational)\n"), std::string::npos);
    EXPECT_EQ(cap.text().find("["), std::string::npos);
    free_tri(&t);
}

// ------------------------------------------------------------ object file

std::vector<unsigned char> body_bytes(int dim, int degree, int rat, int type,
                                      const std::vector<double> &values)
{
    // Builds the expected file body by hand: name, then dimension before degree, the reverse of
    // ks_bld_tri's arguments. Nothing is range-checked here, so the reader tests can make bodies
    // that no patch could hold.
    FileBytes f;
    f.name("KS_TRIBEZIER").i(dim).i(degree).i(rat).i(type);
    for (double v : values)
        f.d(v);
    return f.b;
}

TEST(TrianglePatch, RoundTripsThroughTheObjectFile)
{
    const int forms[][3] = {{1, 3, 0}, {3, 3, 1}, {6, 2, 1}, {2, 15, 0}};
    for (const auto &f : forms) {
        ks_tribezier *t = sample_tri(f[0], f[1], f[2]);
        ASSERT_NE(t, nullptr);
        // Above 127, so a type byte taken as signed would come back negative.
        t->type = 200;
        MemoryStream out;
        ASSERT_EQ(ks_write(t, out.stream()), 0);
        // Name, four ints, the doubles.
        const size_t expect = 13 + 16 + 8 * static_cast<size_t>(f[1] + f[2]) * npts(f[0]);
        // For degree 3, dimension 3, rational: 13 bytes of name, 16 for the ints and 8 * 4 * 10 =
        // 320 for the points, 349 in all.
        EXPECT_EQ(out.bytes().size(), expect);
        std::vector<double> values(t->P, t->P + (f[1] + f[2]) * npts(f[0]));
        EXPECT_EQ(out.bytes(), body_bytes(f[1], f[0], f[2], 200, values));
        MemoryStream in(out.bytes());
        ks_ob *r = ks_read(in.stream());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ks_id_object(r), KS_TRIANGLE_ID);
        EXPECT_EQ(ks_compare(t, r), 0);
        ks_delete(&r);
        free_tri(&t);
    }
}

TEST(TrianglePatch, ReaderRefusesShapesOutOfRangeAndBadValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Some values would look valid once cut down to their field: 19 keeps 3 in four bits, 257
    // keeps 1 in eight, and rat 3 keeps 1 in one. The range check therefore has to come before the
    // value is stored.
    struct Case {
        int dim, degree, rat, type;
        double bad;
        bool ok;
    } cases[] = {
        {3, 1, 0, 0, 0.0, true},   {0, 1, 0, 0, 0.0, false},  {16, 1, 0, 0, 0.0, false},
        {19, 1, 0, 0, 0.0, false}, {-3, 1, 0, 0, 0.0, false}, {3, 0, 0, 0, 0.0, false},
        {3, 256, 0, 0, 0.0, false}, {3, 257, 0, 0, 0.0, false}, {3, -1, 0, 0, 0.0, false},
        {3, 1, 2, 0, 0.0, false},  {3, 1, 3, 0, 0.0, false},  {3, 1, -1, 0, 0.0, false},
        {3, 1, 0, 256, 0.0, false}, {3, 1, 0, -1, 0.0, false}, {3, 1, 0, 255, 0.0, true},
        {3, 1, 0, 0, nan, false},  {3, 1, 0, 0, inf, false},  {3, 1, 0, 0, -inf, false},
    };
    for (const Case &c : cases) {
        // An unusable dimension falls back to 3, so the body still has values after the ints and
        // the refusal does not come from an empty tail. The three points suit degree 1, the degree
        // of the accepted cases.
        const int k = (c.dim > 0 && c.dim <= 15 ? c.dim : 3) + (c.rat == 1 ? 1 : 0);
        std::vector<double> values(static_cast<size_t>(k) * 3, 0.5);
        // NaN compares unequal to 0.0, so it is put into the data as the infinities are.
        values[4] = c.bad == 0.0 ? 0.25 : c.bad;
        MemoryStream in(body_bytes(c.dim, c.degree, c.rat, c.type, values));
        ks_ob *r = ks_read(in.stream());
        EXPECT_EQ(r != nullptr, c.ok) << c.dim << " " << c.degree << " " << c.rat << " " << c.type
                                      << " " << c.bad;
        if (r)
            ks_delete(&r);
    }
}

TEST(TrianglePatch, TruncatedBodiesAreRefusedAtEveryLength)
{
    ks_tribezier *t = sample_tri(2, 3, 1);
    ASSERT_NE(t, nullptr);
    MemoryStream out;
    ASSERT_EQ(ks_write(t, out.stream()), 0);
    const std::vector<unsigned char> full = out.bytes();
    // Stops one byte short of the full body, which is 13 + 16 + 8 * 4 * 6 = 221 bytes long. Length
    // 0 is included, and cuts fall inside the name, the ints and the doubles.
    for (size_t len = 0; len < full.size(); ++len) {
        MemoryStream in(std::vector<unsigned char>(full.begin(), full.begin() + len));
        ks_ob *r = ks_read(in.stream());
        EXPECT_EQ(r, nullptr) << len;
        if (r)
            ks_delete(&r);
    }
    free_tri(&t);
}

TEST(TrianglePatch, WriterRefusesWhatTheReaderRefusesBeforeAnyByte)
{
    // The lambdas capture nothing and so convert to plain function pointers. With a stride of 4,
    // P[2] is a coordinate of the first point and P[7] the weight of the second.
    struct Case {
        const char *what;
        void (*spoil)(ks_tribezier *);
    } cases[] = {
        {"nan point", [](ks_tribezier *t) { t->P[2] = std::numeric_limits<double>::quiet_NaN(); }},
        {"inf weight", [](ks_tribezier *t) { t->P[7] = std::numeric_limits<double>::infinity(); }},
        {"dim 0",
         [](ks_tribezier *t) {
             // Keep the array's length: the points are read as one wide one.
             t->dim = 0;
         }},
        {"degree 0", [](ks_tribezier *t) { t->degree = 0; }},
    };
    for (const Case &c : cases) {
        ks_tribezier *t = sample_tri(2, 3, 1);
        ASSERT_NE(t, nullptr);
        const unsigned dim = t->dim, degree = t->degree;
        c.spoil(t);
        MemoryStream out;
        EXPECT_NE(ks_write(t, out.stream()), 0) << c.what;
        // The checks must finish before the class name goes out; otherwise a refused object would
        // leave a partial record in the stream.
        EXPECT_TRUE(out.bytes().empty()) << c.what;
        // The shape fields are put back so that the patch matches its array again when it is
        // deleted.
        t->dim = dim;
        t->degree = degree;
        free_tri(&t);
    }
}

// ---------------------------------------------------- rational conversions

TEST(TrianglePatch, OneParameterConversionRegularAndLimits)
{
    // Regular: the quotient rule.
    const double H[3] = {2, 4, 2}, H1[3] = {1, 0, 1}, H2[3] = {0, 2, 2};
    double P[2], P1[2], P2[2];
    // The weight 2 is not zero, so no limit is needed and the result is 2. The tangent is ((2 -
    // 2)/4, (0 - 4)/4) = (0, -1).
    EXPECT_EQ(ks_conv_1par_rat_der(2, H, H1, H2, P, P1, P2), 2);
    EXPECT_DOUBLE_EQ(P[0], 1.0);
    EXPECT_DOUBLE_EQ(P[1], 2.0);
    // x = h/w: x' = (h' w - h w')/w^2.
    EXPECT_DOUBLE_EQ(P1[0], (1 * 2 - 2 * 1) / 4.0);
    EXPECT_DOUBLE_EQ(P1[1], (0 * 2 - 4 * 1) / 4.0);

    // A zero weight and a zero point: C(t) = (t (1 + t), t (2 - t)) / (t (3 + t))
    // tends to (1/3, 2/3) with tangent d/dt[(1 + t)/(3 + t), (2 - t)/(3 + t)]
    // = (2/9, -5/9) at 0.
    const double Z[3] = {0, 0, 0}, Z1[3] = {1, 2, 3}, Z2[3] = {2, -2, 2};
    EXPECT_EQ(ks_conv_1par_rat_der(2, Z, Z1, Z2, P, P1, nullptr), 1);
    EXPECT_NEAR(P[0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(P[1], 2.0 / 3, 1e-15);
    // The limit tangent is (H2 - P w2) / (2 w1): for x, (2 - 2/3) / 6 = 2/9, and for y, (-2 - 4/3)
    // / 6 = -5/9. The result 1 says that point and tangent were found, 0 that only the point was.
    EXPECT_NEAR(P1[0], 2.0 / 9, 1e-15);
    EXPECT_NEAR(P1[1], -5.0 / 9, 1e-15);
    // Without the second derivative the tangent cannot be had.
    EXPECT_EQ(ks_conv_1par_rat_der(2, Z, Z1, nullptr, P, P1, nullptr), 0);

    // A point at infinity, a missing first derivative, and a double zero.
    const double Inf[3] = {1, 0, 0};
    // A zero weight under a non-zero point has no finite limit and gives -2; -1 means the
    // derivatives supplied do not settle the limit.
    EXPECT_EQ(ks_conv_1par_rat_der(2, Inf, Z1, Z2, P, nullptr, nullptr), -2);
    EXPECT_EQ(ks_conv_1par_rat_der(2, Z, nullptr, Z2, P, nullptr, nullptr), -1);
    const double Q2[3] = {4, 6, 2};
    // With the first derivatives zero as well, the ratio of the second ones decides: (4/2, 6/2) =
    // (2, 3).
    EXPECT_EQ(ks_conv_1par_rat_der(2, Z, Z, Q2, P, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(P[0], 2.0);
    EXPECT_DOUBLE_EQ(P[1], 3.0);
    EXPECT_EQ(ks_conv_1par_rat_der(2, Z, Z, Z, P, nullptr, nullptr), -1);
}

TEST(TrianglePatch, TwoParameterConversionLimits)
{
    // H(u, v) = (u (1 + u), u v, u (2 + u + v)): the point tends to (1/2, 0)
    // along u at the origin, and S(u, 0) = ((1 + u)/(2 + u), 0) has tangent
    // 1/4 in x there.
    const double H[3] = {0, 0, 0}, Hu[3] = {1, 0, 2}, Hv[3] = {0, 0, 0};
    const double Huu[3] = {2, 0, 2}, Huv[3] = {0, 1, 1}, Hvv[3] = {0, 0, 0};
    double P[2], Su[2], Sv[2];
    EXPECT_EQ(ks_conv_2par_rat_der(2, H, Hu, Hv, Huu, Huv, Hvv, P, Su, nullptr, nullptr, nullptr,
                                   nullptr),
              1);
    EXPECT_DOUBLE_EQ(P[0], 0.5);
    EXPECT_DOUBLE_EQ(P[1], 0.0);
    // The same limit rule along u: (Huu - P wuu) / (2 wu) = (2 - 0.5 * 2) / (2 * 2) = 0.25.
    // Without Huu, the next call can deliver only the point and returns 0.
    EXPECT_DOUBLE_EQ(Su[0], 0.25);
    EXPECT_DOUBLE_EQ(Su[1], 0.0);
    EXPECT_EQ(ks_conv_2par_rat_der(2, H, Hu, Hv, nullptr, Huv, Hvv, P, Su, Sv, nullptr, nullptr,
                                   nullptr),
              0);
    const double Inf[3] = {1, 1, 0};
    EXPECT_EQ(ks_conv_2par_rat_der(2, Inf, Hu, Hv, Huu, Huv, Hvv, P, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              -2);
    // Both first derivatives are zero here, and the second ones are not tried although they are
    // supplied. This differs from the one-parameter conversion, which goes on to them.
    EXPECT_EQ(ks_conv_2par_rat_der(2, H, H, H, Huu, Huv, Hvv, P, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              -1);
}

// ------------------------------------------------------- refused memory

TEST(TrianglePatch, RefusedAllocationsLeaveNothingBehind)
{
    // Empties the pools of splines and surfaces left by earlier tests; a pooled object could
    // otherwise meet a request without the allocation that is meant to be refused.
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_tribezier *src = sample_tri(12, 3, 1); // large enough for allocated scratch
    ASSERT_NE(src, nullptr);
    MemoryStream out;
    ASSERT_EQ(ks_write(src, out.stream()), 0);
    const std::vector<unsigned char> bytes = out.bytes();

    // One signature serves all operations, so each ignores the argument it does not need. Lambdas
    // that return a derived pointer must state ks_ob * as their result, or they would not convert
    // to this function pointer type.
    struct Op {
        const char *what;
        ks_ob *(*make)(ks_tribezier *, const std::vector<unsigned char> &);
    } ops[] = {
        {"build", [](ks_tribezier *, const std::vector<unsigned char> &) -> ks_ob * {
             return ks_bld_tri(5, 3, 1);
         }},
        {"copy", [](ks_tribezier *s, const std::vector<unsigned char> &) { return ks_copy(s); }},
        {"read",
         [](ks_tribezier *, const std::vector<unsigned char> &b) {
             MemoryStream in(b);
             return ks_read(in.stream());
         }},
        {"surface",
         [](ks_tribezier *s, const std::vector<unsigned char> &) -> ks_ob * {
             return ks_srf_of_tri(s);
         }},
        {"iso-curve",
         [](ks_tribezier *s, const std::vector<unsigned char> &) -> ks_ob * {
             return ks_bs_tri(s, 0.4, 1, nullptr);
         }},
    };
    for (const Op &op : ops) {
        // Refuses allocation number k on each pass, from the first one on. A pass without a
        // refusal means k has gone past the last allocation, so every failure point has been
        // visited and the loop ends.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_ob *r = op.make(src, bytes);
            if (mem.refusals() == 0) {
                ASSERT_NE(r, nullptr) << op.what;
                // Deleted instead of being given back with ks_Bez_ret or ks_ret_bi_Bez, since the
                // count of live memory must drop to zero right afterwards.
                ks_delete(&r);
                EXPECT_EQ(mem.live(), 0u) << op.what;
                break;
            }
            EXPECT_EQ(r, nullptr) << op.what << " " << k;
            EXPECT_EQ(mem.live(), 0u) << op.what << " " << k;
        }
    }

    // Evaluation needing allocated scratch fails whole and frees it.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double P[3], Su[3], Sv[3];
        const int r = ks_eval2_1(0.1, 0.2, src, P, Su, Sv);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 2);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // A refused scratch block must show as a negative result, since 0 and above count as
        // success to the callers in these tests.
        EXPECT_LT(r, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    free_tri(&src);
}

} // namespace
