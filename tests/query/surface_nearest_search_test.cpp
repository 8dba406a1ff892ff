// The proof-carrying nearest-point search over one Bezier bispan on nets
// where the minimum is not one point or rounding swamps the distances: the
// answer must be a point of the surface whose distance dense sampling cannot
// beat by more than a ten-thousandth of the distance tolerance, and where
// the minimum is spread over a side or the point lies on the surface the
// search must end long before its work limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "query/surface_closest/surface_nearest_internal.h"

namespace {

using ks::nearest::Bispan;
using ks::nearest::Found;
using ks::nearest::Shape;

// A bicubic patch: control points (i along u) and weights (all 1 when
// polynomial).
struct Patch {
    double X[4][4][3];
    double w[4][4];
    bool rat;
};

double bern3(int i, double t)
{
    const double c[4] = {1, 3, 3, 1};
    return c[i] * std::pow(t, i) * std::pow(1.0 - t, 3 - i);
}

// The patch point at (s, t) by direct Bernstein sums.
void eval(const Patch &p, double s, double t, double *S)
{
    double acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double b = bern3(i, s) * bern3(j, t) * p.w[j][i];
            for (int e = 0; e < 3; ++e)
                acc[e] += b * p.X[j][i][e];
            acc[3] += b;
        }
    for (int e = 0; e < 3; ++e)
        S[e] = acc[e] / acc[3];
}

double dist2(const double *a, const double *b)
{
    double q = 0;
    for (int e = 0; e < 3; ++e)
        q += (a[e] - b[e]) * (a[e] - b[e]);
    return q;
}

// The smallest squared distance over a dense grid, then over finer grids
// about the best sample: never below the true minimum.
double sampled_min(const Patch &p, const double *P)
{
    const int G = 400;
    double best = HUGE_VAL, bs = 0, bt = 0, S[3];
    for (int j = 0; j <= G; ++j)
        for (int i = 0; i <= G; ++i) {
            eval(p, double(i) / G, double(j) / G, S);
            const double q = dist2(S, P);
            if (q < best) {
                best = q;
                bs = double(i) / G;
                bt = double(j) / G;
            }
        }
    double h = 1.0 / G;
    for (int round = 0; round < 12; ++round) {
        const double cs = bs, ct = bt;
        for (int j = -10; j <= 10; ++j)
            for (int i = -10; i <= 10; ++i) {
                const double s = std::fmin(1.0, std::fmax(0.0, cs + i * h / 10));
                const double t = std::fmin(1.0, std::fmax(0.0, ct + j * h / 10));
                eval(p, s, t, S);
                const double q = dist2(S, P);
                if (q < best) {
                    best = q;
                    bs = s;
                    bt = t;
                }
            }
        h /= 5;
    }
    return best;
}

struct Nets {
    std::vector<double> H, Pow, W2, Free;
    bool free_nets;
};

bool fetch(void *ctx, int, Bispan *out)
{
    const Nets &n = *static_cast<const Nets *>(ctx);
    out->H = n.H.data();
    out->Pow = n.Pow.data();
    out->sides = 15;
    out->W2 = n.free_nets && !n.W2.empty() ? n.W2.data() : nullptr;
    out->Free = n.free_nets ? n.Free.data() : nullptr;
    return true;
}

// The search over the patch alone, with the nets formed per point or kept
// free of the point.
Found run(const Patch &p, const double *P, bool free_nets)
{
    const Shape sh{3, 3, 3, p.rat};
    const int dh = p.rat ? 4 : 3;
    Nets n;
    n.free_nets = free_nets;
    n.H.resize(16 * dh);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double w = p.rat ? p.w[j][i] : 1.0;
            for (int e = 0; e < 3; ++e)
                n.H[(j * 4 + i) * dh + e] = p.X[j][i][e] * w;
            if (p.rat)
                n.H[(j * 4 + i) * dh + 3] = w;
        }
    n.Pow.resize(n.H.size());
    ks::nearest::bernstein_to_power(sh, n.H.data(), n.Pow.data());
    if (free_nets) {
        if (p.rat) {
            n.W2.resize(ks::nearest::kSquareNetSize);
            ks::nearest::weight_square(sh, n.H.data(), n.W2.data());
        }
        n.Free.resize(ks::nearest::point_free_size(sh));
        ks::nearest::point_free_nets(sh, n.H.data(), n.Free.data());
    }
    const int order[1] = {0};
    const double bound[1] = {0.0};
    Found f;
    ks::nearest::search(sh, 1, order, bound, fetch, &n, P, &f);
    return f;
}

Patch grid_patch(double scale)
{
    Patch p;
    p.rat = false;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            p.X[j][i][0] = scale * i;
            p.X[j][i][1] = scale * j;
            p.X[j][i][2] = scale * 0.3 * ((i * 7 + j * 3) % 5 - 2);
            p.w[j][i] = 1.0;
        }
    return p;
}

struct Case {
    const char *name;
    Patch patch;
    double P[3];
    bool settles;  // the search must end far below its work limit
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    // Three corners at one point.
    Patch three = grid_patch(1.0);
    for (int e = 0; e < 3; ++e) {
        three.X[0][3][e] = three.X[0][0][e];
        three.X[3][0][e] = three.X[0][0][e];
    }
    c.push_back({"three corners, point near them", three, {0.0, 0.0, 0.0}, true});
    c.push_back({"three corners, point off them", three, {-0.5, -0.4, -0.8}, true});
    c.push_back({"three corners, point above the patch", three, {1.4, 1.7, 2.0}, true});
    // The whole first row and column at one point (a pole along two sides):
    // every point of those sides is nearest to a point below the pole.
    Patch pole = grid_patch(1.0);
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 3; ++e) {
            pole.X[0][k][e] = 0.0;
            pole.X[k][0][e] = 0.0;
        }
    for (int j = 1; j < 4; ++j)
        for (int i = 1; i < 4; ++i)
            pole.X[j][i][2] = 1.0 + 0.1 * i * j;
    c.push_back({"pole along two sides, point below it", pole, {0.0, 0.0, -1.0}, true});
    c.push_back({"pole along two sides, point at it", pole, {0.0, 0.0, 0.0}, true});
    // A weight of 1e13 pulls the patch onto one control point.
    Patch heavy = grid_patch(1.0);
    heavy.rat = true;
    heavy.w[1][2] = 1e13;
    c.push_back({"weight 1e13, point at its control point", heavy,
                 {heavy.X[1][2][0], heavy.X[1][2][1], heavy.X[1][2][2]}, true});
    c.push_back({"weight 1e13, point near a corner", heavy, {-0.2, -0.3, 0.5}, false});
    // Coordinates about 2e9 next to ones about 10.
    Patch huge = grid_patch(10.0);
    huge.X[3][3][0] = 2e9;
    huge.X[3][2][1] = -2e9;
    huge.X[2][3][2] = 2e9;
    c.push_back({"coordinates of 2e9 and 10, point near the small corner", huge, {1.0, -2.0, 3.0}, false});
    c.push_back({"coordinates of 2e9 and 10, point at the small corner", huge, {0.0, 0.0, huge.X[0][0][2]}, true});
    return c;
}

TEST(SurfaceNearestSearch, DegenerateAndExtremeNetsGiveTheNearestPoint)
{
    for (const Case &c : cases())
        for (int free_nets = 0; free_nets < 2; ++free_nets) {
            SCOPED_TRACE(std::string(c.name) + (free_nets ? ", free nets" : ", nets per point"));
            const Found f = run(c.patch, c.P, free_nets != 0);
            ASSERT_GE(f.k, 0);
            // The answer is a point of the patch at its stated distance.
            double S[3];
            eval(c.patch, f.s, f.t, S);
            const double q = dist2(S, c.P);
            EXPECT_NEAR(std::sqrt(f.d2), std::sqrt(q), 1e-9 * (1.0 + std::sqrt(q)) + 1e-7);
            // No sample is nearer by more than a ten-thousandth of the distance
            // tolerance (and the rounding of coordinates of the size
            // involved).
            const double ref = sampled_min(c.patch, c.P);
            double size = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    for (int e = 0; e < 3; ++e)
                        size = std::fmax(size, std::fabs(c.patch.X[j][i][e]));
            EXPECT_LE(std::sqrt(f.d2), std::sqrt(ref) + 1e-10 + 1e-15 * size) << "ref " << ref;
            // Far fewer pieces than the work limit of 6000 where the
            // tolerance settles the search.  (Next to the weight of 1e13 and
            // the coordinates of 2e9 with the point off the patch, the
            // rounding bound of the nets keeps every piece near the minimum
            // open: only the answer is checked there.)
            if (c.settles) {
                EXPECT_LT(f.work, 1000);
            }
        }
}

// The patch point at (s, t) by Bernstein sums in long double, and the
// smallest squared distance over a dense grid refined about its best
// sample: an upper bound of the true minimum, with far less rounding than
// any double evaluation of these nets.
void eval_long(const Patch &p, long double s, long double t, long double *S)
{
    const long double c[4] = {1, 3, 3, 1};
    long double bs[4], bt[4];
    for (int i = 0; i < 4; ++i) {
        bs[i] = c[i] * powl(s, i) * powl(1.0L - s, 3 - i);
        bt[i] = c[i] * powl(t, i) * powl(1.0L - t, 3 - i);
    }
    long double acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const long double w = p.rat ? p.w[j][i] : 1.0L;
            const long double b = bs[i] * bt[j] * w;
            for (int e = 0; e < 3; ++e)
                acc[e] += b * p.X[j][i][e];
            acc[3] += b;
        }
    for (int e = 0; e < 3; ++e)
        S[e] = acc[e] / acc[3];
}

long double dist2_long(const Patch &p, long double s, long double t, const double *P)
{
    long double S[3], q = 0;
    eval_long(p, s, t, S);
    for (int e = 0; e < 3; ++e)
        q += (S[e] - P[e]) * (S[e] - P[e]);
    return q;
}

long double sampled_min_long(const Patch &p, const double *P)
{
    // The grid is finer toward the borders, where heavy weights and
    // coincident corners crowd the surface into small parameter ranges.
    const int G = 120;
    std::vector<long double> xs;
    for (int i = 0; i <= G; ++i) {
        const long double x = (long double)i / G;
        xs.push_back(x);
        xs.push_back(powl(x, 4) / 2);
        xs.push_back(1 - powl(x, 4) / 2);
    }
    long double best = HUGE_VALL, bs = 0, bt = 0;
    for (long double t : xs)
        for (long double s : xs) {
            const long double q = dist2_long(p, s, t, P);
            if (q < best) {
                best = q;
                bs = s;
                bt = t;
            }
        }
    long double h = 1.0L / G;
    for (int round = 0; round < 30; ++round) {
        const long double cs = bs, ct = bt;
        for (int j = -6; j <= 6; ++j)
            for (int i = -6; i <= 6; ++i) {
                const long double s = fminl(1.0L, fmaxl(0.0L, cs + i * h / 6));
                const long double t = fminl(1.0L, fmaxl(0.0L, ct + j * h / 6));
                const long double q = dist2_long(p, s, t, P);
                if (q < best) {
                    best = q;
                    bs = s;
                    bt = t;
                }
            }
        h /= 3;
    }
    return best;
}

// Points off nets whose rounding swamps the distances when the nets of the
// whole bispan are formed: a weight of 1e13 beside weights of 1,
// coordinates of 2e9 beside ones of 10, and such nets with three corners
// at one point.  The answer must be as near as the long double truth (up
// to a ten-thousandth of the distance tolerance, or the rounding of the
// coordinates' size in double), at the distance stated, and the search
// must end well below its work limit of 6000 pieces.
TEST(SurfaceNearestSearch, PointsOffNetsWithSwampingRoundingEndNearTheTruth)
{
    std::vector<Case> c;
    Patch heavy = grid_patch(1.0);
    heavy.rat = true;
    heavy.w[1][2] = 1e13;
    c.push_back({"weight 1e13 inside, point near a corner", heavy, {-0.2, -0.3, 0.5}, true});
    c.push_back({"weight 1e13 inside, point above the middle", heavy, {1.5, 1.4, 2.0}, true});
    c.push_back({"weight 1e13 inside, point off a side", heavy, {3.6, 1.2, -1.0}, true});
    c.push_back({"weight 1e13 inside, point beside its control point", heavy,
                 {heavy.X[1][2][0] + 0.1, heavy.X[1][2][1] - 0.2, heavy.X[1][2][2] + 0.3}, true});
    Patch corner = grid_patch(1.0);
    corner.rat = true;
    corner.w[3][3] = 1e13;
    corner.w[0][1] = 1e-3;
    c.push_back({"weight 1e13 at a corner, point off the far corner", corner, {-0.4, 0.3, -0.6}, true});
    c.push_back({"weight 1e13 at a corner, point off its middle", corner, {1.7, 1.1, 1.3}, true});
    Patch huge = grid_patch(10.0);
    huge.X[3][3][0] = 2e9;
    huge.X[3][2][1] = -2e9;
    huge.X[2][3][2] = 2e9;
    c.push_back({"coordinates of 2e9 and 10, point near the small corner", huge, {1.0, -2.0, 3.0}, true});
    c.push_back({"coordinates of 2e9 and 10, point off an inner side", huge, {14.0, 3.0, -5.0}, true});
    c.push_back({"coordinates of 2e9 and 10, point below the first row", huge, {20.0, -4.0, -9.0}, true});
    Patch both = huge;
    both.rat = true;
    both.w[1][1] = 1e13;
    for (int e = 0; e < 3; ++e) {
        both.X[0][3][e] = both.X[0][0][e];
        both.X[3][0][e] = both.X[0][0][e];
    }
    c.push_back({"three corners at one point, weight 1e13, coordinates of 2e9", both, {-1.0, 2.0, -3.0}, true});
    c.push_back({"three corners at one point, weight 1e13, point by the heavy one", both,
                 {both.X[1][1][0] + 0.5, both.X[1][1][1], both.X[1][1][2] - 0.25}, true});
    for (const Case &k : c)
        for (int free_nets = 0; free_nets < 2; ++free_nets) {
            SCOPED_TRACE(std::string(k.name) + (free_nets ? ", free nets" : ", nets per point"));
            const Found f = run(k.patch, k.P, free_nets != 0);
            ASSERT_GE(f.k, 0);
            double size = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    for (int e = 0; e < 3; ++e)
                        size = std::fmax(size, std::fabs(k.patch.X[j][i][e]));
            const double slack = 1e-10 + 1e-15 * size;
            const double at = std::sqrt(double(dist2_long(k.patch, f.s, f.t, k.P)));
            EXPECT_NEAR(std::sqrt(f.d2), at, slack);
            const double truth = std::sqrt(double(sampled_min_long(k.patch, k.P)));
            EXPECT_LE(at, truth + slack) << "truth " << truth;
            // Every one of these ran to the limit of 6000 pieces on nets of
            // the whole bispan.
            EXPECT_LT(f.work, 3000);
        }
}

} // namespace

namespace {

// A bilinear patch: corners X[j][i] (i along u) with weights.
struct Bilinear {
    long double X[2][2][3];
    long double w[2][2];
    bool rat;
};

void eval_bilinear(const Bilinear &p, long double s, long double t, long double *S)
{
    const long double bs[2] = {1.0L - s, s}, bt[2] = {1.0L - t, t};
    long double acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const long double b = bs[i] * bt[j] * p.w[j][i];
            for (int e = 0; e < 3; ++e)
                acc[e] += b * p.X[j][i][e];
            acc[3] += b;
        }
    for (int e = 0; e < 3; ++e)
        S[e] = acc[e] / acc[3];
}

long double dist2_bilinear(const Bilinear &p, long double s, long double t, const double *P)
{
    long double S[3], q = 0;
    eval_bilinear(p, s, t, S);
    for (int e = 0; e < 3; ++e)
        q += (S[e] - P[e]) * (S[e] - P[e]);
    return q;
}

// The smallest squared distance over a dense grid refined about its best
// sample, in long double: an upper bound of the true minimum.
long double sampled_min_bilinear(const Bilinear &p, const double *P)
{
    const int G = 400;
    long double best = HUGE_VALL, bs = 0, bt = 0;
    for (int j = 0; j <= G; ++j)
        for (int i = 0; i <= G; ++i) {
            const long double q = dist2_bilinear(p, (long double)i / G, (long double)j / G, P);
            if (q < best) {
                best = q;
                bs = (long double)i / G;
                bt = (long double)j / G;
            }
        }
    long double h = 1.0L / G;
    for (int round = 0; round < 30; ++round) {
        const long double cs = bs, ct = bt;
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i) {
                const long double s = fminl(1.0L, fmaxl(0.0L, cs + i * h / 8));
                const long double t = fminl(1.0L, fmaxl(0.0L, ct + j * h / 8));
                const long double q = dist2_bilinear(p, s, t, P);
                if (q < best) {
                    best = q;
                    bs = s;
                    bt = t;
                }
            }
        h /= 3;
    }
    return best;
}

Found run_bilinear(const Bilinear &p, const double *P, bool free_nets)
{
    const Shape sh{1, 1, 3, p.rat};
    const int dh = p.rat ? 4 : 3;
    Nets n;
    n.free_nets = free_nets;
    n.H.resize(4 * dh);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const double w = p.rat ? double(p.w[j][i]) : 1.0;
            for (int e = 0; e < 3; ++e)
                n.H[(j * 2 + i) * dh + e] = double(p.X[j][i][e]) * w;
            if (p.rat)
                n.H[(j * 2 + i) * dh + 3] = w;
        }
    n.Pow.resize(n.H.size());
    ks::nearest::bernstein_to_power(sh, n.H.data(), n.Pow.data());
    if (free_nets) {
        if (p.rat) {
            n.W2.resize(ks::nearest::kSquareNetSize);
            ks::nearest::weight_square(sh, n.H.data(), n.W2.data());
        }
        n.Free.resize(ks::nearest::point_free_size(sh));
        ks::nearest::point_free_nets(sh, n.H.data(), n.Free.data());
    }
    const int order[1] = {0};
    const double bound[1] = {0.0};
    Found f;
    ks::nearest::search(sh, 1, order, bound, fetch, &n, P, &f);
    return f;
}

Bilinear bilinear(const double (&c)[4][3], const double (&w)[4])
{
    Bilinear p;
    p.rat = false;
    for (int q = 0; q < 4; ++q) {
        for (int e = 0; e < 3; ++e)
            p.X[q / 2][q % 2][e] = c[q][e];
        p.w[q / 2][q % 2] = w[q];
        p.rat = p.rat || w[q] != 1.0;
    }
    return p;
}

// The squared distance from P to the segment [A, B], in long double.
long double segment_dist2(const long double *A, const long double *B, const double *P)
{
    long double dd = 0, dp = 0;
    for (int e = 0; e < 3; ++e) {
        dd += (B[e] - A[e]) * (B[e] - A[e]);
        dp += (P[e] - A[e]) * (B[e] - A[e]);
    }
    const long double x = dd > 0 ? fminl(1.0L, fmaxl(0.0L, dp / dd)) : 0.0L;
    long double q = 0;
    for (int e = 0; e < 3; ++e) {
        const long double y = A[e] + x * (B[e] - A[e]) - P[e];
        q += y * y;
    }
    return q;
}

// Bilinear patches whose four corners lie on one line: three corners at one
// point, a net folded onto itself, two pairs of coincident corners, all four
// at one point; with and without weights.  The patch is the segment between
// its two farthest corners (positive weights keep every point between
// them), and each point of it is reached along a curve of the square, so
// the distance from P to that segment is the exact least distance.  The
// answer must be a point of the patch at that distance, found with a
// handful of pieces.
TEST(SurfaceNearestSearch, BilinearNetsOnOneLineGiveTheNearestPointOfTheirSegment)
{
    const struct {
        const char *name;
        double c[4][3];  // corners (0, 0), (1, 0), (0, 1), (1, 1)
        double w[4];
    } nets[] = {
        {"three corners at one point", {{0, 0, 0}, {0, 0, 0}, {1, 10, 10}, {0, 0, 0}}, {1, 1, 1, 1}},
        {"three corners at one point, weighted", {{0, 0, 0}, {0, 0, 0}, {1, 10, 10}, {0, 0, 0}}, {1, 1, 1, 2}},
        {"folded: opposite corners equal", {{-1, 2, 0.5}, {3, -2, 1.5}, {3, -2, 1.5}, {-1, 2, 0.5}}, {1, 1, 1, 1}},
        {"folded, weighted", {{-1, 2, 0.5}, {3, -2, 1.5}, {3, -2, 1.5}, {-1, 2, 0.5}}, {0.5, 3, 1, 2}},
        {"two pairs, weighted", {{0, 10, 0}, {0, 0, 1}, {0, 10, 0}, {0, 0, 1}}, {1, 1, 1, 2.1}},
        {"four points along a line", {{0, 0, 0}, {2, 4, 6}, {0.5, 1, 1.5}, {1, 2, 3}}, {1, 1, 1, 1}},
        {"four points along a line, weighted", {{0, 0, 0}, {2, 4, 6}, {0.5, 1, 1.5}, {1, 2, 3}}, {3, 0.25, 1, 7}},
        {"all four at one point", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {1, 2, 1, 1}},
    };
    const double points[][3] = {{3, 1, 2}, {0.2, 2.0, 2.5}, {-4, -1, 0}, {10, 9, -8}, {0.4, 1.0, 1.4}};
    for (const auto &net : nets) {
        const Bilinear p = bilinear(net.c, net.w);
        // The farthest two corners.
        int qa = 0, qb = 0;
        long double far2 = -1;
        for (int q = 0; q < 4; ++q)
            for (int r = q; r < 4; ++r) {
                long double d2 = 0;
                for (int e = 0; e < 3; ++e)
                    d2 += (p.X[q / 2][q % 2][e] - p.X[r / 2][r % 2][e]) * (p.X[q / 2][q % 2][e] - p.X[r / 2][r % 2][e]);
                if (d2 > far2) {
                    far2 = d2;
                    qa = q;
                    qb = r;
                }
            }
        for (const auto &P : points)
            for (int free_nets = 0; free_nets < 2; ++free_nets) {
                SCOPED_TRACE(std::string(net.name) + ", P " + std::to_string(P[0]) + " " + std::to_string(P[1]) + " " +
                             std::to_string(P[2]) + (free_nets ? ", free nets" : ", nets per point"));
                const Found f = run_bilinear(p, P, free_nets != 0);
                ASSERT_GE(f.k, 0);
                ASSERT_TRUE(f.s >= 0.0 && f.s <= 1.0 && f.t >= 0.0 && f.t <= 1.0);
                const double at = std::sqrt(double(dist2_bilinear(p, f.s, f.t, P)));
                EXPECT_NEAR(std::sqrt(f.d2), at, 1e-12 * (1.0 + at));
                const double truth =
                    std::sqrt(double(segment_dist2(p.X[qa / 2][qa % 2], p.X[qb / 2][qb % 2], P)));
                EXPECT_NEAR(at, truth, 1e-12 * (1.0 + truth));
                // Dense sampling agrees (it cannot beat the truth).
                EXPECT_GE(std::sqrt(double(sampled_min_bilinear(p, P))), truth - 1e-12 * (1.0 + truth));
                EXPECT_LT(f.work, 50);
            }
    }
}

// A bilinear patch folded onto itself within a plane (two opposite corners
// at one point): the image is the region between two of its sides and the
// image of the fold, and a point whose foot in the plane falls outside it
// has its nearest point on the fold, at the end of a long valley of the
// distance that is thousands of times stiffer across than along.  The
// answer must be as near as dense long double sampling finds, and the
// search must end well below its work limit of 6000 pieces.
TEST(SurfaceNearestSearch, PatchFoldedWithinAPlaneGivesTheNearestPointOnTheFold)
{
    const double c[4][3] = {{0, 0, 0.1}, {0, 0, 0}, {0, 10, 0}, {0, 0, 0.1}};
    const double w[4] = {1, 1, 1, 1};
    const double cw[4] = {1, 1, 1, 2};
    const double points[][3] = {{2, 1, 0}, {2, 1.0448, 0}, {2, 3.5, 0.001}, {0.5, 6, -0.02}, {2, 0.3, 0}, {-1, 8, 0.01}};
    for (int weighted = 0; weighted < 2; ++weighted) {
        const Bilinear p = bilinear(c, weighted ? cw : w);
        for (const auto &P : points)
            for (int free_nets = 0; free_nets < 2; ++free_nets) {
                SCOPED_TRACE(std::string(weighted ? "weighted" : "polynomial") + ", P " + std::to_string(P[0]) + " " +
                             std::to_string(P[1]) + " " + std::to_string(P[2]) +
                             (free_nets ? ", free nets" : ", nets per point"));
                const Found f = run_bilinear(p, P, free_nets != 0);
                ASSERT_GE(f.k, 0);
                const double at = std::sqrt(double(dist2_bilinear(p, f.s, f.t, P)));
                EXPECT_NEAR(std::sqrt(f.d2), at, 1e-12 * (1.0 + at));
                const double truth = std::sqrt(double(sampled_min_bilinear(p, P)));
                EXPECT_LE(at, truth + 1e-10) << "truth " << truth;
                // Every one of these ran to the limit; the long valley still
                // takes some hundreds of pieces, the longest here some 2600.
                EXPECT_LT(f.work, 3500);
            }
    }
}


// Points 1e6, 1e10 and 1e13 away from a bilinear patch of size 10 (flat,
// twisted, weighted), above it, beyond a side, beyond a corner and
// obliquely.  Far away the squared distances round in the nets by far more
// than they vary over the patch, so no piece can be told from the best one
// by their bounds alone.  The answer must be a point of the patch whose
// distance dense long double sampling beats by no more than rounding of
// the distance itself, found with a few hundred pieces.
TEST(SurfaceNearestSearch, FarPointsGiveTheNearestPointWithLittleWork)
{
    struct Shape3 {
        const char *name;
        double c[4][3];
        double w[4];
    };
    const Shape3 shapes[] = {
        {"flat", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {1, 1, 1, 1}},
        {"twisted", {{0, 0, 0}, {10, 0, 3}, {0, 10, -2}, {10, 10, 4}}, {1, 1, 1, 1}},
        {"weighted", {{0, 0, 0}, {10, 0, 1}, {0, 10, -1}, {10, 10, 2}}, {1, 3, 0.5, 2}},
        {"weights 1e4 apart", {{0, 0, 0}, {10, 0, 1}, {0, 10, -1}, {10, 10, 2}}, {1, 1e4, 1, 0.01}},
    };
    const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {-1, -1, 0}, {0.3, -0.5, 0.8}, {-0.2, 1, -0.4}};
    for (const Shape3 &sh : shapes) {
        const Bilinear p = bilinear(sh.c, sh.w);
        for (double far : {1e6, 1e10, 1e13})
            for (const auto &dir : dirs)
                for (int free_nets = 0; free_nets < 2; ++free_nets) {
                    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                    const double P[3] = {5 + far * dir[0] / len, 5 + far * dir[1] / len, 1 + far * dir[2] / len};
                    SCOPED_TRACE(std::string(sh.name) + ", far " + std::to_string(far) + ", P " +
                                 std::to_string(P[0]) + " " + std::to_string(P[1]) + " " + std::to_string(P[2]) +
                                 (free_nets ? ", free nets" : ", nets per point"));
                    const Found f = run_bilinear(p, P, free_nets != 0);
                    ASSERT_GE(f.k, 0);
                    const long double at = sqrtl(dist2_bilinear(p, f.s, f.t, P));
                    const long double truth = sqrtl(sampled_min_bilinear(p, P));
                    EXPECT_NEAR(std::sqrt(f.d2), double(at), 4e-16 * double(at));
                    EXPECT_LE(double((at - truth) / truth), 1e-13) << "truth " << double(truth);
                    EXPECT_LT(f.work, 400);
                }
    }
    // A curved bicubic patch, polynomial and weighted (its points in double,
    // so the sampled truth carries the rounding of the distance).
    for (int weighted = 0; weighted < 2; ++weighted) {
        Patch p = grid_patch(3.0);
        if (weighted) {
            p.rat = true;
            p.w[1][2] = 4.0;
            p.w[2][1] = 0.25;
            p.w[3][3] = 1e3;
        }
        for (double far : {1e6, 1e10, 1e13})
            for (int k = 0; k < 3; ++k) {
                const double *dir = dirs[k + 2];
                const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                const double P[3] = {4.5 + far * dir[0] / len, 4.5 + far * dir[1] / len, far * dir[2] / len};
                SCOPED_TRACE(std::string(weighted ? "weighted bicubic" : "bicubic") + ", far " + std::to_string(far) +
                             ", direction " + std::to_string(k + 2));
                const Found f = run(p, P, weighted != 0);
                ASSERT_GE(f.k, 0);
                double S[3];
                eval(p, f.s, f.t, S);
                const double at = std::sqrt(dist2(S, P));
                const double truth = std::sqrt(sampled_min(p, P));
                EXPECT_NEAR(std::sqrt(f.d2), at, 1e-14 * at);
                EXPECT_LE((at - truth) / truth, 1e-14) << "truth " << truth;
                EXPECT_LT(f.work, 400);
            }
    }
}

} // namespace
