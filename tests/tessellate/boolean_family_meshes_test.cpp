// Boolean answers of the hard families, from fixed seeds, meshed and held
// against the operands' implicit equations: two cylinders crossing at right
// angles and at an angle (equal and unequal radii, axes meeting or skew), a
// cylinder inside a box touching it from inside and one through the box
// askew, a torus and a cylinder through its tube, a frustum and a sphere, a
// prism over a B-spline profile and a box; each placement moved by a rigid
// motion of its own, and in a few the operands left as built (their discs'
// circles unprepared).  Each placement's union, intersection and one
// difference (the two ways by turns) is turned outwards (ks_sh_no_flipnrm)
// and meshed shell by shell with ks_tss_shell at ftol 1e-3.  Each mesh
// must come with code 0 and be closed (every edge twinned both ways between
// the same two vertices), of proper polygons (the library's check and the
// test's own), every vertex on the result's boundary by the operands'
// signed distances (on one operand's surface, inside or outside the other
// as the operation says) within ftol and a slack, and enclose (the
// divergence theorem over its polygons) the exact volume within ftol times
// its area.
//
// Exact volumes: for the crossing cylinders the slab integral
// 4 / sin(angle) int sqrt(a^2 - y^2) sqrt(b^2 - (y - d)^2) dy over the
// common normal of the axes (each slab across it cuts the solids in two
// strips that meet in a parallelogram); for a solid inside the other their
// own volumes; else nested adaptive quadrature over the lines parallel to
// one operand's axis, each line cut by both solids in closed form.
//
// A boolean that reports a failure (null, err set) is counted and printed,
// as is a null answer with err 0 (no face cut another: the caller settles
// it) where the surfaces only touch or the result is empty or an operand;
// any other null answer, or an answer whose own volume is not the
// operation's, is a wrong answer.  Each family prints its tally.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"

// The solids as a host builds them (each test uses a few of the builders).
#include "../boolean/boolean_ops.h"
#include "../boolean/boolean_placements.h"
#include "../boolean/host_solids.h"
#include "core/hooks.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/shell_copy.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {
using tsstest::Mesh;
using tsstest::OwnedSetup;

constexpr double kPi = 3.14159265358979323846;
constexpr double kBoolTol = 1e-6;
constexpr double kFtol = 1e-3;
// A vertex on a trimming edge the boolean made is a point of its curve or
// of the surface at its p-curve's point, and the curves lie within the
// boolean's tolerance of both surfaces, not on them: the vertices are held
// to ftol, the bar of any point of the mesh, and ten times that tolerance.
constexpr double kVertexSlack = 10 * kBoolTol;

// ------------------------------------------------------------- geometry

using Vec = std::array<double, 3>;

Vec operator+(const Vec &a, const Vec &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator-(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec operator*(double s, const Vec &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec &a, const Vec &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }
Vec unit(const Vec &a) { return (1.0 / norm(a)) * a; }

// A rigid frame: world = R local + t, the columns of R the local axes.
struct Frame {
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec t{0, 0, 0};
    Vec axis(int j) const { return {R[0][j], R[1][j], R[2][j]}; }
    Vec world(const Vec &l) const
    {
        Vec w = t;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                w[i] += R[i][j] * l[j];
        return w;
    }
    Vec local_dir(const Vec &d) const
    {
        Vec l{0, 0, 0};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                l[j] += R[i][j] * d[i];
        return l;
    }
    Vec local(const Vec &w) const { return local_dir(w - t); }
};

// outer after inner.
Frame compose(const Frame &outer, const Frame &inner)
{
    Frame f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            f.R[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                f.R[i][j] += outer.R[i][k] * inner.R[k][j];
        }
    f.t = outer.world(inner.t);
    return f;
}

// A frame at origin whose z axis runs along dir (the identity for z).
Frame frame_on_axis(const Vec &origin, const Vec &dir)
{
    const Vec z = unit(dir);
    const Vec helper = std::fabs(z[0]) < 0.6 ? Vec{1, 0, 0} : Vec{0, 1, 0};
    const Vec x = unit(helper - dot(helper, z) * z), y = cross(z, x);
    Frame f;
    for (int i = 0; i < 3; ++i) {
        f.R[i][0] = x[i];
        f.R[i][1] = y[i];
        f.R[i][2] = z[i];
    }
    f.t = origin;
    return f;
}

// Seeded numbers that are the same on every platform (mt19937 is; the
// standard distributions are not).
struct Draw {
    std::mt19937 rng;
    explicit Draw(unsigned seed) : rng(seed) {}
    double unit01() { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; }
    double in(double a, double b) { return a + (b - a) * unit01(); }
    Vec direction()
    {
        const double z = in(-1, 1), phi = in(0, 2 * kPi), s = std::sqrt(1 - z * z);
        return {s * std::cos(phi), s * std::sin(phi), z};
    }
    // A rotation about a random axis by a random angle, and a shift of at
    // most spread along each axis.
    Frame motion(double spread)
    {
        const Vec k = direction();
        const double a = in(0, 2 * kPi), c = std::cos(a), s = std::sin(a);
        Frame f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double kx[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
                f.R[i][j] = (i == j ? c : 0.0) + s * kx[i][j] + (1 - c) * k[i] * k[j];
            }
        f.t = {in(-spread, spread), in(-spread, spread), in(-spread, spread)};
        return f;
    }
};

// --------------------------------------------------------- 1-D quadrature

// Adaptive Gauss-Kronrod (7, 15) of f over [a, b] to the absolute tolerance
// tol, each half of a split to 0.7 of it (the estimate |K15 - G7| lies far
// above the error of K15 wherever the integrand is smooth).
template <class F> double gk(const F &f, double a, double b, double tol, int depth)
{
    const double c = 0.5 * (a + b), hl = 0.5 * (b - a);
    double k15 = kss_k15_w[7] * f(c), g7 = kss_g7_w[3] * f(c);
    for (int j = 0; j < 7; ++j) {
        const double s = f(c - hl * kss_k15_x[j]) + f(c + hl * kss_k15_x[j]);
        k15 += kss_k15_w[j] * s;
        if (j % 2 == 1)
            g7 += kss_g7_w[j / 2] * s;
    }
    if (std::fabs(hl * (k15 - g7)) <= tol || depth >= 24)
        return hl * k15;
    return gk(f, a, c, 0.7 * tol, depth + 1) + gk(f, c, b, 0.7 * tol, depth + 1);
}

// The same after x = c + w sin t, which takes a square-root end of the
// integrand (a line leaving a round solid) to a smooth one.
template <class F> double integrate(const F &f, double a, double b, double tol)
{
    if (!(b > a))
        return 0.0;
    const double c = 0.5 * (a + b), w = 0.5 * (b - a);
    const auto g = [&](double t) { return f(c + w * std::sin(t)) * w * std::cos(t); };
    return gk(g, -0.5 * kPi, 0.5 * kPi, tol, 0);
}

// The same over [a, b] cut at the breaks that fall inside it.
template <class F> double integrate_pieces(const F &f, double a, double b, std::vector<double> breaks, double tol)
{
    breaks.push_back(a);
    breaks.push_back(b);
    std::sort(breaks.begin(), breaks.end());
    double sum = 0.0;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double lo = std::max(a, breaks[i]), hi = std::min(b, breaks[i + 1]);
        if (hi - lo > 1e-13)
            sum += integrate(f, lo, hi, tol * (hi - lo) / (b - a));
    }
    return sum;
}

// The distance from (px, py) to the segment from (ax, ay) to (bx, by).
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::min(1.0, std::max(0.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// ------------------------------------------------------ the B-spline profile

// The prism's profile: the clamped cubic B-spline of kss_bprism over [0, 1]
// (knots 0,0,0,0, 1/m, ..., 1,1,1,1 for m = n - 3 spans), with what is
// found once: each span's cubic, the parameters where its y turns (between
// two of them a line of constant y meets it at most once), and a fine
// polygon through it.
struct Profile {
    std::vector<double> xy;
    std::vector<double> turns;    // 0, the turning points of y in order, 1
    std::vector<double> polyline; // the points at 32 steps a span, (x, y) pairs, the first again at the end
    std::vector<double> power;    // each span's x then y coefficients of t^0 .. t^3

    Profile() = default;
    explicit Profile(std::vector<double> points) : xy(std::move(points))
    {
        if (n() < 4)
            return;
        // Each span's cubic through its points at t = 0, 1/3, 2/3, 1, by
        // forward differences: with u = 3 t, f0 + d1 u + d2 u (u - 1) / 2 +
        // d3 u (u - 1) (u - 2) / 6.
        const int m = n() - 3;
        for (int k = 0; k < m; ++k) {
            double f[4][2];
            for (int i = 0; i < 4; ++i)
                de_boor((k + i / 3.0) / m, f[i]);
            for (int c = 0; c < 2; ++c) {
                const double d1 = f[1][c] - f[0][c], d2 = f[2][c] - 2 * f[1][c] + f[0][c];
                const double d3 = f[3][c] - 3 * f[2][c] + 3 * f[1][c] - f[0][c];
                power.push_back(f[0][c]);
                power.push_back(3 * (d1 - d2 / 2 + d3 / 3));
                power.push_back(9 * (d2 / 2 - d3 / 2));
                power.push_back(27 * d3 / 6);
            }
        }
        const int N = samples();
        turns.push_back(0.0);
        for (int i = 1; i < N; ++i) {
            const double y0 = y_at((i - 1.0) / N), y1 = y_at(double(i) / N), y2 = y_at((i + 1.0) / N);
            const double sign = y1 >= y0 && y1 > y2 ? 1.0 : y1 <= y0 && y1 < y2 ? -1.0 : 0.0;
            if (sign == 0.0)
                continue;
            // the extreme of sign * y within the two sample steps about it
            double lo = (i - 1.0) / N, hi = (i + 1.0) / N;
            for (int it = 0; it < 80; ++it) {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (sign * y_at(m1) < sign * y_at(m2))
                    lo = m1;
                else
                    hi = m2;
            }
            turns.push_back(0.5 * (lo + hi));
        }
        turns.push_back(1.0);
        const int M = 32 * (n() - 3);
        for (int i = 0; i <= M; ++i) {
            double p[2];
            at(double(i) / M, p);
            polyline.push_back(p[0]);
            polyline.push_back(p[1]);
        }
    }

    int n() const { return static_cast<int>(xy.size() / 2); }
    double knot(int i) const { return std::min(1.0, std::max(0.0, double(i - 3) / (n() - 3))); }
    // The point at s by de Boor's algorithm.
    void de_boor(double s, double out[2]) const
    {
        const int m = n() - 3;
        const int span = std::min(m - 1, std::max(0, static_cast<int>(s * m)));
        const int k = span + 3;
        double d[4][2];
        for (int j = 0; j < 4; ++j) {
            d[j][0] = xy[2 * (k - 3 + j)];
            d[j][1] = xy[2 * (k - 3 + j) + 1];
        }
        for (int r = 1; r <= 3; ++r)
            for (int j = 3; j >= r; --j) {
                const int i = k - 3 + j;
                const double al = (s - knot(i)) / (knot(i + 4 - r) - knot(i));
                d[j][0] = (1 - al) * d[j - 1][0] + al * d[j][0];
                d[j][1] = (1 - al) * d[j - 1][1] + al * d[j][1];
            }
        out[0] = d[3][0];
        out[1] = d[3][1];
    }
    // The same from each span's cubic in the power basis of t = m s - span
    // (taken once through four of its points): the distances of every mesh
    // vertex ask for many points.
    void at(double s, double out[2]) const
    {
        const int m = n() - 3;
        const int span = std::min(m - 1, std::max(0, static_cast<int>(s * m)));
        const double t = s * m - span;
        const double *c = &power[8 * span];
        out[0] = ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
        out[1] = ((c[7] * t + c[6]) * t + c[5]) * t + c[4];
    }
    double y_at(double s) const
    {
        double p[2];
        at(s, p);
        return p[1];
    }
    int samples() const { return 12 * (n() - 3); }

    // The x of the points where the profile meets the line at height y,
    // in order: the prism's inside along the line lies between the first
    // and the second, the third and the fourth, ...
    std::vector<double> crossings(double y) const
    {
        std::vector<double> xs;
        for (size_t i = 0; i + 1 < turns.size(); ++i) {
            const double v0 = y_at(turns[i]) - y, v1 = y_at(turns[i + 1]) - y;
            if ((v0 > 0) == (v1 > 0))
                continue;
            double lo = turns[i], hi = turns[i + 1];
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                ((y_at(mid) - y > 0) == (v1 > 0) ? hi : lo) = mid;
            }
            double p[2];
            at(0.5 * (lo + hi), p);
            xs.push_back(p[0]);
        }
        std::sort(xs.begin(), xs.end());
        return xs;
    }

    // The profile's lowest and highest y.
    std::pair<double, double> y_range() const
    {
        double lo = 1e300, hi = -1e300;
        for (double s : turns) {
            lo = std::min(lo, y_at(s));
            hi = std::max(hi, y_at(s));
        }
        return {lo, hi};
    }

    // Signed distance in the plane (negative inside; the profile runs
    // counter-clockwise).  Farther from the profile than 2e-3 the fine
    // polygon through its samples tells (it lies within 1e-4 of the
    // profile), its side by the number of its sides a ray crosses; nearer,
    // the nearest sample step is refined on the profile by golden section
    // (40 steps leave the foot 1e-10 along the profile), the side by the
    // tangent there.
    double distance(double px, double py) const
    {
        const int N = static_cast<int>(polyline.size() / 2) - 1;
        int best = 0;
        double best_d2 = 1e300;
        bool inside = false;
        for (int i = 0; i < N; ++i) {
            const double ax = polyline[2 * i], ay = polyline[2 * i + 1];
            const double bx = polyline[2 * i + 2], by = polyline[2 * i + 3];
            const double dx = bx - ax, dy = by - ay;
            const double t = std::min(1.0, std::max(0.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
            const double ex = px - ax - t * dx, ey = py - ay - t * dy;
            if (ex * ex + ey * ey < best_d2)
                best_d2 = ex * ex + ey * ey, best = i;
            if ((ay > py) != (by > py) && ax + (py - ay) / (by - ay) * (bx - ax) > px)
                inside = !inside;
        }
        if (best_d2 > 4e-6)
            return inside ? -std::sqrt(best_d2) : std::sqrt(best_d2);
        const auto d2 = [&](double s) {
            double p[2];
            at(s, p);
            return (p[0] - px) * (p[0] - px) + (p[1] - py) * (p[1] - py);
        };
        const auto refine = [&](double lo, double hi) {
            const double g = 0.5 * (std::sqrt(5.0) - 1.0);
            double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = d2(a), fb = d2(b);
            for (int it = 0; it < 40; ++it) {
                if (fa < fb) {
                    hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = d2(a);
                } else {
                    lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = d2(b);
                }
            }
            return 0.5 * (lo + hi);
        };
        double s = refine(std::max(0.0, (best - 1.0) / N), std::min(1.0, (best + 2.0) / N));
        if (best == 0 || best == N - 1) {
            const double other = best == 0 ? refine(1.0 - 1.0 / N, 1.0) : refine(0.0, 1.0 / N);
            if (d2(other) < d2(s))
                s = other;
        }
        double p[2], a[2], b[2];
        at(s, p);
        at(std::max(0.0, s - 1e-6), a);
        at(std::min(1.0, s + 1e-6), b);
        const double side = (b[0] - a[0]) * (py - p[1]) - (b[1] - a[1]) * (px - p[0]);
        const double d = std::sqrt(d2(s));
        return side > 0 ? -d : d;
    }

    // The enclosed area, by Green's theorem (int x dy) span by span: x is
    // cubic and dy quadratic, five Gauss points are exact.
    double area() const
    {
        static const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                     0.9061798459386640};
        static const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                     0.4786286704993665, 0.2369268850561891};
        const int m = n() - 3;
        double A = 0.0;
        for (int k = 0; k < m; ++k)
            for (int q = 0; q < 5; ++q) {
                const double h = 0.5 / m, s = (k + 0.5) / m + h * gx[q], e = 1e-6;
                double p[2], a[2], b[2];
                at(s, p);
                at(s - e, a);
                at(s + e, b);
                A += gw[q] * h * p[0] * (b[1] - a[1]) / (2 * e);
            }
        return A;
    }
};

// -------------------------------------------------------------- the solids

enum class Kind { Box, Cylinder, Frustum, Sphere, Torus, Prism };

// A solid in its local frame: the box [0, a] x [0, b] x [0, c]; the
// cylinder of radius a on the z axis over [0, b]; the frustum of radii a
// (z = 0) and b (z = c); the sphere of radius a about the origin; the torus
// of radii a (centre circle) and b (tube) about the z axis; the prism over
// prof (x, y control points, the first equal to the last) over [0, a].
struct Solid {
    Kind kind = Kind::Box;
    Frame fr;
    double a = 0, b = 0, c = 0;
    Profile prof;
    Solid() = default;
    Solid(Kind k, const Frame &f, double a_, double b_ = 0, double c_ = 0, std::vector<double> p = {})
        : kind(k), fr(f), a(a_), b(b_), c(c_), prof(std::move(p))
    {
    }
};

ks_shell *build(const Solid &s)
{
    double H[12];
    const double scale[3] = {s.kind == Kind::Box ? s.a : 1.0, s.kind == Kind::Box ? s.b : 1.0,
                             s.kind == Kind::Box ? s.c : 1.0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            H[4 * i + j] = s.fr.R[i][j] * scale[j];
        H[4 * i + 3] = s.fr.t[i];
    }
    switch (s.kind) {
    case Kind::Box:
        return kss_box(H);
    case Kind::Cylinder:
        return kss_cyl(s.a, s.b, H);
    case Kind::Frustum:
        return kss_cone(s.a, s.b, s.c, H);
    case Kind::Sphere: {
        double C[3] = {s.fr.t[0], s.fr.t[1], s.fr.t[2]};
        int err = 0;
        ks_shell *sh = ks_sh_sph_wop(C, s.a, kBoolTol, &err);
        return err ? nullptr : sh;
    }
    case Kind::Torus:
        return kss_torus(s.a, s.b, H);
    case Kind::Prism:
        return kss_bprism(s.prof.n(), s.prof.xy.data(), s.a, H);
    }
    return nullptr;
}

double volume_of(const Solid &s)
{
    switch (s.kind) {
    case Kind::Box:
        return s.a * s.b * s.c;
    case Kind::Cylinder:
        return kPi * s.a * s.a * s.b;
    case Kind::Frustum:
        return kPi * s.c / 3 * (s.a * s.a + s.a * s.b + s.b * s.b);
    case Kind::Sphere:
        return 4.0 / 3.0 * kPi * s.a * s.a * s.a;
    case Kind::Torus:
        return 2 * kPi * kPi * s.a * s.b * s.b;
    case Kind::Prism:
        return s.a * s.prof.area();
    }
    return 0.0;
}


// The signed distance of a solid extruded over [0, h] whose section has
// the signed distance d2 at the point's (x, y).
double extruded_distance(double d2, double z, double h)
{
    const double dz = std::fabs(z - 0.5 * h) - 0.5 * h;
    return std::min(std::max(d2, dz), 0.0) + std::hypot(std::max(d2, 0.0), std::max(dz, 0.0));
}

// Exact signed distance (negative inside) of a world point to the solid.
double distance(const Solid &s, const Vec &P)
{
    const Vec q = s.fr.local(P);
    switch (s.kind) {
    case Kind::Box: {
        const double d[3] = {std::max(-q[0], q[0] - s.a), std::max(-q[1], q[1] - s.b), std::max(-q[2], q[2] - s.c)};
        const double out = std::sqrt(std::pow(std::max(d[0], 0.0), 2) + std::pow(std::max(d[1], 0.0), 2) +
                                     std::pow(std::max(d[2], 0.0), 2));
        return std::min(std::max(d[0], std::max(d[1], d[2])), 0.0) + out;
    }
    case Kind::Cylinder:
        return extruded_distance(std::hypot(q[0], q[1]) - s.a, q[2], s.b);
    case Kind::Frustum: {
        // in the half-plane (rho, z): the trapezoid's bottom, side and top
        const double rho = std::hypot(q[0], q[1]), z = q[2];
        const double d = std::min(segment_distance(rho, z, 0, 0, s.a, 0),
                                  std::min(segment_distance(rho, z, s.a, 0, s.b, s.c),
                                           segment_distance(rho, z, 0, s.c, s.b, s.c)));
        const bool inside = z >= 0 && z <= s.c && rho <= s.a + (s.b - s.a) * z / s.c;
        return inside ? -d : d;
    }
    case Kind::Sphere:
        return norm(q) - s.a;
    case Kind::Torus:
        return std::hypot(std::hypot(q[0], q[1]) - s.a, q[2]) - s.b;
    case Kind::Prism:
        return extruded_distance(s.prof.distance(q[0], q[1]), q[2], s.a);
    }
    return 0.0;
}

enum class Op { Union, Intersection, FirstLessSecond, SecondLessFirst };

// The result's signed distance composed from the operands': zero on its
// boundary, which is made of points on one operand's surface and outside
// (union, the operand kept) or inside (intersection, the operand cut away)
// the other.
double result_distance(const Solid &A, const Solid &B, Op op, const Vec &P)
{
    const double a = distance(A, P), b = distance(B, P);
    switch (op) {
    case Op::Union:
        return std::min(a, b);
    case Op::Intersection:
        return std::max(a, b);
    case Op::FirstLessSecond:
        return std::max(a, -b);
    case Op::SecondLessFirst:
        return std::max(b, -a);
    }
    return 0.0;
}

// ---------------------------------------------- lines through the solids

// The spans of a line inside a solid: a line meets a box, a cylinder, a
// frustum or a sphere in one at most (they are convex), in two a quadric
// cut by nothing else.  Kept in place: the quadrature asks for them at
// every point.
struct Spans {
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    int n = 0;
    void add(double a, double b)
    {
        if (n > 0 && hi[n - 1] >= a)
            hi[n - 1] = std::max(hi[n - 1], b);
        else if (n < 2)
            lo[n] = a, hi[n] = b, ++n;
        else
            ADD_FAILURE() << "more than two spans";
    }
    bool empty() const { return n == 0; }
};

constexpr double kFar = 1e3;

// Where A s^2 + B s + C <= 0 on [s0, s1].
Spans quadric_spans(double A, double B, double C, double s0, double s1)
{
    double cuts[4] = {s0, s1, s1, s1};
    int n = 1;
    if (std::fabs(A) > 1e-13) {
        const double disc = B * B - 4 * A * C;
        if (disc > 0) {
            const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
            cuts[n++] = q / A;
            if (q != 0)
                cuts[n++] = C / q;
        }
    } else if (std::fabs(B) > 1e-13) {
        cuts[n++] = -C / B;
    }
    cuts[n++] = s1;
    if (n == 4 && cuts[1] > cuts[2])
        std::swap(cuts[1], cuts[2]);
    Spans out;
    for (int i = 0; i + 1 < n; ++i) {
        const double lo = std::max(s0, cuts[i]), hi = std::min(s1, cuts[i + 1]);
        if (!(hi > lo))
            continue;
        const double m = 0.5 * (lo + hi);
        if (A * m * m + B * m + C <= 0)
            out.add(lo, hi);
    }
    return out;
}

// Where the line p + s d (local, d of unit length) lies in 0 <= z <= h.
bool slab(double pz, double dz, double h, double *s0, double *s1)
{
    if (std::fabs(dz) < 1e-15) {
        *s0 = -kFar, *s1 = kFar;
        return pz >= 0 && pz <= h;
    }
    *s0 = std::min(-pz / dz, (h - pz) / dz);
    *s1 = std::max(-pz / dz, (h - pz) / dz);
    return true;
}

// The spans of the world line O + s D (D of unit length) inside the box,
// the cylinder, the frustum or the sphere.
Spans line_spans(const Solid &s, const Vec &O, const Vec &D)
{
    const Vec p = s.fr.local(O), d = s.fr.local_dir(D);
    switch (s.kind) {
    case Kind::Box: {
        double lo = -kFar, hi = kFar;
        const double size[3] = {s.a, s.b, s.c};
        for (int i = 0; i < 3; ++i) {
            double s0, s1;
            if (!slab(p[i], d[i], size[i], &s0, &s1))
                return {};
            lo = std::max(lo, s0);
            hi = std::min(hi, s1);
        }
        Spans out;
        if (hi > lo)
            out.add(lo, hi);
        return out;
    }
    case Kind::Cylinder:
    case Kind::Frustum: {
        const double r0 = s.a, h = s.kind == Kind::Cylinder ? s.b : s.c;
        const double k = s.kind == Kind::Cylinder ? 0.0 : (s.b - s.a) / s.c;
        double s0, s1;
        if (!slab(p[2], d[2], h, &s0, &s1))
            return {};
        const double e = r0 + k * p[2];
        return quadric_spans(d[0] * d[0] + d[1] * d[1] - k * k * d[2] * d[2],
                             2 * (p[0] * d[0] + p[1] * d[1] - k * d[2] * e), p[0] * p[0] + p[1] * p[1] - e * e, s0, s1);
    }
    case Kind::Sphere:
        return quadric_spans(1.0, 2 * dot(p, d), dot(p, p) - s.a * s.a, -kFar, kFar);
    case Kind::Torus:
    case Kind::Prism:
        break; // only along their own axis: see Slicer
    }
    ADD_FAILURE() << "no line spans for this kind";
    return {};
}

double overlap(const Spans &a, double lo, double hi)
{
    double sum = 0.0;
    for (int i = 0; i < a.n; ++i)
        sum += std::max(0.0, std::min(hi, a.hi[i]) - std::max(lo, a.lo[i]));
    return sum;
}

// The volume common to two solids by nested quadrature over the lines
// parallel to the first one's z axis, the integrand the length of the line
// inside both, cut in closed form.  Over a box or a prism the outer
// integral runs over the first solid's local y and the inner one over x
// along the pieces of the line y inside its outline; over a solid of
// revolution (torus, frustum) the outer over the radius about its axis and
// the inner over the angle.  The pieces are split where the integrand
// jumps (the side of a cylinder parallel to the lines) or has a
// square-root end (the second solid's outline seen along them).
struct Slicer {
    const Solid &first, &second;
    Frame rel;  // the second solid's frame in the first one's
    double tol; // absolute, on the volume

    Slicer(const Solid &f, const Solid &s, double t) : first(f), second(s), tol(t)
    {
        Frame inv;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inv.R[i][j] = f.fr.R[j][i];
        inv.t = (-1.0) * f.fr.local_dir(f.fr.t);
        rel = compose(inv, s.fr);
    }

    // The second solid seen along the lines: a circle (a sphere, or a
    // cylinder parallel to them) of centre (cx, cy) and radius rad, or the
    // two lines n . p = k[0], k[1] (n of unit length) along which they
    // touch a cylinder's side.
    bool outline_circle(double *cx, double *cy, double *rad) const
    {
        const Vec c = rel.t, d = rel.axis(2);
        if (second.kind != Kind::Sphere && !(second.kind == Kind::Cylinder && std::fabs(d[2]) > 1 - 1e-12))
            return false;
        *cx = c[0], *cy = c[1], *rad = second.a;
        return true;
    }
    bool outline_lines(double n[2], double k[2]) const
    {
        const Vec c = rel.t, d = rel.axis(2);
        const double nn = std::hypot(d[0], d[1]);
        if (second.kind != Kind::Cylinder || nn < 1e-12)
            return false;
        n[0] = -d[1] / nn, n[1] = d[0] / nn;
        k[0] = n[0] * c[0] + n[1] * c[1] - second.a;
        k[1] = n[0] * c[0] + n[1] * c[1] + second.a;
        return true;
    }

    bool polar() const { return first.kind == Kind::Torus || first.kind == Kind::Frustum; }

    // The first solid's own span of the z line at (x, y).
    bool own_span(double x, double y, double *z0, double *z1) const
    {
        switch (first.kind) {
        case Kind::Box:
            *z0 = 0, *z1 = first.c;
            return true;
        case Kind::Frustum: {
            const Spans s = line_spans(first, first.fr.world({x, y, 0}), first.fr.axis(2));
            if (s.empty())
                return false;
            *z0 = s.lo[0], *z1 = s.hi[s.n - 1];
            return true;
        }
        case Kind::Torus: {
            const double e = first.b * first.b - std::pow(std::hypot(x, y) - first.a, 2);
            if (e <= 0)
                return false;
            *z0 = -std::sqrt(e), *z1 = std::sqrt(e);
            return true;
        }
        case Kind::Prism:
            *z0 = 0, *z1 = first.a;
            return true;
        default:
            return false;
        }
    }

    double length(double x, double y) const
    {
        double z0, z1;
        if (!own_span(x, y, &z0, &z1))
            return 0.0;
        return overlap(line_spans(second, first.fr.world({x, y, 0}), first.fr.axis(2)), z0, z1);
    }

    // Cartesian: the range of y, the pieces of the line y inside the
    // first solid's outline, and the breaks in x and in y.
    std::pair<double, double> y_range() const
    {
        return first.kind == Kind::Box ? std::make_pair(0.0, first.b) : first.prof.y_range();
    }
    std::vector<std::pair<double, double>> x_pieces(double y) const
    {
        std::vector<std::pair<double, double>> out;
        if (first.kind == Kind::Box) {
            out.push_back({0.0, first.a});
        } else {
            const std::vector<double> xs = first.prof.crossings(y);
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                out.push_back({xs[i], xs[i + 1]});
        }
        return out;
    }
    std::vector<double> x_breaks(double y) const
    {
        std::vector<double> out;
        double cx, cy, rad, n[2], k[2];
        if (outline_circle(&cx, &cy, &rad)) {
            if (std::fabs(y - cy) < rad) {
                const double w = std::sqrt(rad * rad - (y - cy) * (y - cy));
                out = {cx - w, cx + w};
            }
        } else if (outline_lines(n, k) && std::fabs(n[0]) > 1e-9) {
            out = {(k[0] - n[1] * y) / n[0], (k[1] - n[1] * y) / n[0]};
        }
        return out;
    }
    std::vector<double> y_breaks() const
    {
        double cx, cy, rad;
        if (outline_circle(&cx, &cy, &rad))
            return {cy - rad, cy + rad};
        return {};
    }

    // Polar: the range of the radius, the breaks in it and in the angle.
    std::pair<double, double> rho_range() const
    {
        if (first.kind == Kind::Torus)
            return {first.a - first.b, first.a + first.b};
        return {0.0, std::max(first.a, first.b)};
    }
    std::vector<double> rho_breaks() const
    {
        std::vector<double> out;
        if (first.kind == Kind::Frustum)
            out.push_back(std::min(first.a, first.b));
        double cx, cy, rad, n[2], k[2];
        if (outline_circle(&cx, &cy, &rad)) {
            const double D = std::hypot(cx, cy);
            out.push_back(std::fabs(D - rad));
            out.push_back(D + rad);
        } else if (outline_lines(n, k)) {
            out.push_back(std::fabs(k[0]));
            out.push_back(std::fabs(k[1]));
        }
        return out;
    }
    std::vector<double> phi_breaks(double rho) const
    {
        std::vector<double> out;
        const auto both = [&](double base, double cs) {
            if (std::fabs(cs) < 1) {
                for (double sg : {-1.0, 1.0}) {
                    const double phi = std::fmod(base + sg * std::acos(cs) + 4 * kPi, 2 * kPi);
                    out.push_back(phi);
                }
            }
        };
        double cx, cy, rad, n[2], k[2];
        if (outline_circle(&cx, &cy, &rad)) {
            const double D = std::hypot(cx, cy);
            if (D > 1e-12 && rho > 0)
                both(std::atan2(cy, cx), (rho * rho + D * D - rad * rad) / (2 * rho * D));
        } else if (outline_lines(n, k) && rho > 0) {
            both(std::atan2(n[1], n[0]), k[0] / rho);
            both(std::atan2(n[1], n[0]), k[1] / rho);
        }
        return out;
    }

    double volume() const
    {
        if (polar()) {
            const auto [lo, hi] = rho_range();
            const double inner_tol = 0.1 * tol / std::max(hi - lo, 1e-3);
            const auto ring = [&](double rho) {
                return rho * integrate_pieces(
                                 [&](double phi) { return length(rho * std::cos(phi), rho * std::sin(phi)); }, 0.0,
                                 2 * kPi, phi_breaks(rho), inner_tol / std::max(rho, 1e-3));
            };
            return integrate_pieces(ring, lo, hi, rho_breaks(), 0.5 * tol);
        }
        const auto [lo, hi] = y_range();
        const double inner_tol = 0.1 * tol / std::max(hi - lo, 1e-3);
        const auto section = [&](double y) {
            double sum = 0.0;
            const std::vector<double> br = x_breaks(y);
            for (const auto &piece : x_pieces(y))
                sum += integrate_pieces([&](double x) { return length(x, y); }, piece.first, piece.second, br,
                                        inner_tol);
            return sum;
        };
        return integrate_pieces(section, lo, hi, y_breaks(), 0.5 * tol);
    }
};

// The volume common to two crossing cylinders of radii a and b whose axes
// make the angle theta and lie d apart along their common normal, both long
// enough for their ends to miss the other: over the common normal, each
// slab cuts them in strips of widths 2 sqrt(a^2 - y^2) and
// 2 sqrt(b^2 - (y - d)^2) that meet at the angle theta in a parallelogram.
double crossing_volume(double a, double b, double d, double theta)
{
    const double lo = std::max(-a, d - b), hi = std::min(a, d + b);
    const auto f = [&](double y) {
        return 4.0 * std::sqrt(std::max(0.0, a * a - y * y)) * std::sqrt(std::max(0.0, b * b - (y - d) * (y - d)));
    };
    return integrate(f, lo, hi, 1e-13) / std::sin(theta);
}

// ------------------------------------------------------------- the runs

const char *kind_name(Kind k)
{
    switch (k) {
    case Kind::Box:
        return "box";
    case Kind::Cylinder:
        return "cylinder";
    case Kind::Frustum:
        return "frustum";
    case Kind::Sphere:
        return "sphere";
    case Kind::Torus:
        return "torus";
    case Kind::Prism:
        return "prism";
    }
    return "?";
}

std::string op_name(Op op, const Solid &A, const Solid &B)
{
    switch (op) {
    case Op::Union:
        return "union";
    case Op::Intersection:
        return "intersection";
    case Op::FirstLessSecond:
        return std::string(kind_name(A.kind)) + " (first) less " + kind_name(B.kind);
    case Op::SecondLessFirst:
        return std::string(kind_name(B.kind)) + " (second) less " + kind_name(A.kind);
    }
    return "?";
}

ks_shell *operate(Op op, ks_shell *A, ks_shell *B, int *err)
{
    switch (op) {
    case Op::Union:
        return ks_sh_union(A, B, kBoolTol, err);
    case Op::Intersection:
        return ks_sh_intsect(A, B, kBoolTol, err);
    case Op::FirstLessSecond:
        return ks_sh_diff(A, B, kBoolTol, err);
    case Op::SecondLessFirst:
        return ks_sh_diff(B, A, kBoolTol, err);
    }
    return nullptr;
}

void free_shell(ks_shell **s)
{
    ks_ob *o = *s;
    if (o)
        ks_delete(&o);
    *s = nullptr;
}

// A result and the shells after it in its ring (deleting a shell takes it
// out of its ring and leaves the others).
void free_result(ks_shell **r)
{
    for (ks_shell *s : tsstest::shells_of(*r))
        free_shell(&s);
    *r = nullptr;
}

// One placement of a family: the two solids, the volume they share, and
// whether their surfaces cross or share a piece of face (else they only
// touch along lines or points).
struct Placement {
    std::string text;
    Solid A, B;
    double common;
    bool crossing = true;
    bool prepare = true;
    // Whether a null answer with err 0 (no face cut) is one the caller can
    // settle: the surfaces only touch, or the result is empty or one
    // operand as it came.
    bool settled_by_caller(Op op) const
    {
        const double v = exact(op), va = volume_of(A), vb = volume_of(B);
        return !crossing || v < 1e-9 || std::fabs(v - va) < 1e-9 * (1 + va) || std::fabs(v - vb) < 1e-9 * (1 + vb);
    }
    double exact(Op op) const
    {
        const double va = volume_of(A), vb = volume_of(B);
        switch (op) {
        case Op::Union:
            return va + vb - common;
        case Op::Intersection:
            return common;
        case Op::FirstLessSecond:
            return va - common;
        case Op::SecondLessFirst:
            return vb - common;
        }
        return 0.0;
    }
};

struct Tally {
    int booleans = 0, answers = 0, meshed = 0, reported = 0, settled = 0, wrong = 0, faulty = 0;
    std::map<int, int> refused;
};

// The mesh's enclosed volume (signed, the divergence theorem over its
// polygons, each fanned from its first vertex) and area.
void mesh_measure(KS_TSS_MESH *m, double *vol, double *area)
{
    *vol = *area = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        const Vec P0{e->vert[0]->xyz[0], e->vert[0]->xyz[1], e->vert[0]->xyz[2]};
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const Vec A{e->vert[0]->xyz[0], e->vert[0]->xyz[1], e->vert[0]->xyz[2]};
            const Vec B{e->vert[1]->xyz[0], e->vert[1]->xyz[1], e->vert[1]->xyz[2]};
            *vol += dot(P0, cross(A, B)) / 6.0;
            *area += 0.5 * norm(cross(A - P0, B - P0));
        }
    }
}

double farthest_vertex(KS_TSS_MESH *m, const Placement &pl, Op op)
{
    double worst = 0.0;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        worst = std::max(worst, std::fabs(result_distance(pl.A, pl.B, op, {v->xyz[0], v->xyz[1], v->xyz[2]})));
    return worst;
}

// Runs every operation of the placement and holds each answer's meshes.
void run_placement(const std::string &family, int index, const Placement &pl, const std::vector<Op> &ops,
                   Tally *tally)
{
    for (Op op : ops) {
        const std::string what =
            family + " #" + std::to_string(index) + " (" + pl.text + "), " + op_name(op, pl.A, pl.B);
        const double exact = pl.exact(op);
        ks_shell *A = build(pl.A), *B = build(pl.B), *R = nullptr;
        if (!A || !B) {
            ADD_FAILURE() << what << ": operands not built";
            free_shell(&A);
            free_shell(&B);
            continue;
        }
        if (pl.prepare) {
            EXPECT_EQ(kss_prepare(A), 0) << what;
            EXPECT_EQ(kss_prepare(B), 0) << what;
        }
        int err = 0;
        ++tally->booleans;
        R = operate(op, A, B, &err);
        if (!R || err != 0) {
            if (err != 0) {
                ++tally->reported;
                std::printf("  %s: the boolean reports a failure (err %d)\n", what.c_str(), err);
            } else if (pl.settled_by_caller(op)) {
                ++tally->settled;
                std::printf("  %s: no face cut (null, err 0), the caller settles it\n", what.c_str());
            } else {
                ++tally->wrong;
                ADD_FAILURE() << what << ": null answer with err 0 where the result is neither empty nor an "
                              << "operand, nor do the surfaces only touch";
            }
            free_result(&R);
            free_shell(&A);
            free_shell(&B);
            continue;
        }
        ++tally->answers;
        if (exact < 1e-9) {
            ++tally->wrong;
            ADD_FAILURE() << what << ": an answer where the result is empty";
            free_result(&R);
            free_shell(&A);
            free_shell(&B);
            continue;
        }
        double vol = 0.0, area = 0.0, worst = 0.0;
        bool all = true, sound = true;
        for (ks_shell *s : tsstest::shells_of(R)) {
            ks_sh_no_flipnrm(s);
            OwnedSetup su;
            ks_tss_setup_subd_crit_ftol(su.s, kFtol);
            Mesh mesh;
            const int code = ks_tss_shell(s, su.s, &mesh.m);
            if (code != 0 || !mesh.m) {
                all = false;
                ++tally->refused[code];
                ADD_FAILURE() << what << ": ks_tss_shell answered " << code;
                continue;
            }
            const std::string poly = tsstest::polygon_faults(mesh.m);
            int open = 0, mismatched = 0;
            tsstest::count_twins(mesh.m, &open, &mismatched);
            const int check = ks_tss_mesh_check_polygons(mesh.m);
            if (!poly.empty() || open || mismatched || check != 0) {
                sound = false;
                ADD_FAILURE() << what << ": mesh not closed or improper: " << poly << open << " open, " << mismatched
                              << " mismatched twins, polygon check " << check;
            }
            worst = std::max(worst, farthest_vertex(mesh.m, pl, op));
            double v = 0.0, a = 0.0;
            mesh_measure(mesh.m, &v, &a);
            vol += v;
            area += a;
        }
        if (!all) {
            free_result(&R);
            free_shell(&A);
            free_shell(&B);
            continue;
        }
        if (worst > kFtol + kVertexSlack) {
            sound = false;
            ADD_FAILURE() << what << ": a mesh vertex " << worst << " off the result's boundary";
        }
        if (std::fabs(vol - exact) > kFtol * area) {
            // the mesh, or the answer? the answer's own volume tells
            const double vr = kss_ring_volume(R, nullptr, nullptr);
            if (std::fabs(vr - exact) > 1e-6 * (1 + exact)) {
                ++tally->wrong;
                ADD_FAILURE() << what << ": a wrong answer: volume " << vr << ", exact " << exact;
            } else {
                sound = false;
                ADD_FAILURE() << what << ": mesh volume " << vol << ", exact " << exact << ", area " << area;
            }
        }
        if (sound)
            ++tally->meshed;
        else
            ++tally->faulty;
        free_result(&R);
        free_shell(&A);
        free_shell(&B);
    }
}

void print_tally(const std::string &family, const Tally &t)
{
    std::string codes;
    for (const auto &kv : t.refused)
        codes += " code " + std::to_string(kv.first) + " x" + std::to_string(kv.second);
    std::printf("%s: %d booleans, %d answers, %d meshed soundly, refused:%s%s, mesh faults %d, wrong %d, "
                "reported %d, settled by the caller %d\n",
                family.c_str(), t.booleans, t.answers, t.meshed, codes.empty() ? " none" : "", codes.c_str(), t.faulty,
                t.wrong, t.reported, t.settled);
}

// The operations run on a family's placement k: the union, the
// intersection and a difference, the first solid less the second at even
// placements and the second less the first at odd ones (the meshes, not the
// booleans, are what is tested: each family meshes both differences).
std::vector<Op> alternating(int k)
{
    return {Op::Union, Op::Intersection, k % 2 ? Op::SecondLessFirst : Op::FirstLessSecond};
}

// For a solid inside the other: the other less it (it less the other is
// empty).
std::vector<Op> outer_less_inner(int) { return {Op::Union, Op::Intersection, Op::FirstLessSecond}; }

// Every placement's operations, then the family's tally; a family of
// which no answer came would have held nothing.
void run_family(const char *name, unsigned seed, const std::vector<Placement> &placements,
                std::vector<Op> (*ops)(int) = alternating)
{
    const std::string family = std::string(name) + " (seed " + std::to_string(seed) + ")";
    Tally t;
    for (size_t k = 0; k < placements.size(); ++k)
        run_placement(family, static_cast<int>(k), placements[k], ops(static_cast<int>(k)), &t);
    print_tally(family, t);
    EXPECT_GT(t.answers, 0) << family;
}

std::string fmt(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// ----------------------------------------------------------- the families

// Two cylinders of radii a (first) and b whose axes cross at the angle
// theta, d apart along their common normal, moved by a random motion.
Placement crossing_cylinders(Draw &dr, double a, double b, double d, double theta)
{
    const Frame motion = dr.motion(0.3);
    // the first along z, the second along (sin theta, 0, cos theta)
    // through (0, d, 0); each long enough to pass the other's far side
    const double la = (a * std::fabs(std::cos(theta)) + b) / std::sin(theta) + 0.15;
    const double lb = (b * std::fabs(std::cos(theta)) + a) / std::sin(theta) + 0.15;
    const Vec ua{0, 0, 1}, ub{std::sin(theta), 0, std::cos(theta)};
    Placement pl;
    pl.A = {Kind::Cylinder, compose(motion, frame_on_axis((-la) * ua, ua)), a, 2 * la};
    pl.B = {Kind::Cylinder, compose(motion, frame_on_axis(Vec{0, d, 0} - lb * ub, ub)), b, 2 * lb};
    pl.common = crossing_volume(a, b, d, theta);
    pl.text = fmt("radii %.4f and %.4f, axes %.4f apart at %.2f degrees", a, b, d, theta * 180 / kPi);
    return pl;
}

// Pairs of cylinders at right angles or at an angle between 35 and 80
// degrees, radii between 0.15 and 0.3: equal radii with the axes meeting
// (two curves of intersection crossing each other twice), unequal radii
// with the axes apart by up to 0.6 of the smaller, and the other two
// mixtures, taken by turns from a start; the last pair as built, its
// discs' circles unprepared.
std::vector<Placement> cylinder_pairs(unsigned seed, int count, bool right_angle, int start)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const int kind = (start + k) % 4; // 0 equal meeting, 1 unequal skew, 2 equal skew, 3 unequal meeting
        const double theta = right_angle ? 0.5 * kPi : dr.in(35, 80) * kPi / 180;
        const double a = dr.in(0.15, 0.3);
        const double b = kind % 2 == 0 ? a : dr.in(0.15, 0.3);
        const double d = kind == 0 || kind == 3 ? 0.0 : dr.in(-0.6, 0.6) * std::min(a, b);
        out.push_back(crossing_cylinders(dr, a, b, d, theta));
        out.back().prepare = k < count - 1;
    }
    return out;
}

constexpr double kTruthTol = 1e-5;

// A cylinder inside a box touching it from inside, by turns: its side along
// a line of one face (the axis in the plane r inside that face, at an
// angle alpha to the next axis, 0 the first time: along a box edge); an end
// disc lying in one face; an end disc in one face and the side along a line
// of the next.  The rest inside with a margin.
std::vector<Placement> cylinders_touching_inside(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        const double size[3] = {dr.in(0.6, 1.0), dr.in(0.6, 1.0), dr.in(0.6, 1.0)};
        const double r = dr.in(0.1, 0.2), margin = 0.03;
        const int i = (k / 3) % 3, j = (i + 1) % 3, l = (i + 2) % 3, mode = k % 3;
        const bool high = dr.unit01() < 0.5, high_j = dr.unit01() < 0.5;
        Vec base{0, 0, 0}, dir{0, 0, 0};
        double len = 0.0;
        std::string how;
        if (mode == 0) {
            const double alpha = k == 0 ? 0.0 : dr.in(0.0, 0.5 * kPi);
            dir[j] = std::cos(alpha);
            dir[l] = std::sin(alpha);
            // the length that keeps both ends' rims inside along j and l
            len = 1e300;
            for (int m : {j, l}) {
                const double room = 0.5 * size[m] - margin - r * std::sqrt(1 - dir[m] * dir[m]);
                if (std::fabs(dir[m]) > 1e-9)
                    len = std::min(len, 2 * room / std::fabs(dir[m]));
            }
            len *= dr.in(0.5, 0.9);
            Vec centre{0, 0, 0};
            centre[i] = high ? size[i] - r : r;
            for (int m : {j, l}) {
                const double slack =
                    0.5 * size[m] - margin - 0.5 * len * std::fabs(dir[m]) - r * std::sqrt(1 - dir[m] * dir[m]);
                centre[m] = 0.5 * size[m] + dr.in(-1, 1) * std::max(0.0, slack);
            }
            base = centre - 0.5 * len * dir;
            how = fmt("side on face %.0f at %.2f degrees", 2 * i + high, alpha * 180 / kPi);
        } else {
            // standing on face i, its axis straight in
            dir[i] = high ? -1.0 : 1.0;
            base[i] = high ? size[i] : 0.0;
            len = dr.in(0.3, 0.8) * size[i];
            const double room = 0.5 * size[j] - margin - r;
            base[j] = mode == 2 ? (high_j ? size[j] - r : r) : 0.5 * size[j] + dr.in(-1, 1) * room;
            base[l] = 0.5 * size[l] + dr.in(-1, 1) * (0.5 * size[l] - margin - r);
            how = mode == 2 ? fmt("end on face %.0f, side on face %.0f", 2 * i + high, 2 * j + high_j)
                            : fmt("end on face %.0f", 2 * i + high);
        }
        Placement pl;
        pl.A = Solid(Kind::Box, motion, size[0], size[1], size[2]);
        pl.B = Solid(Kind::Cylinder, compose(motion, frame_on_axis(base, dir)), r, len);
        pl.common = volume_of(pl.B);
        pl.crossing = mode != 0;
        pl.text = fmt("box %.4f x %.4f x %.4f, ", size[0], size[1], size[2]) +
                  fmt("cylinder r %.4f length %.4f, ", r, len) + how;
        out.push_back(pl);
    }
    return out;
}

// A cylinder through a box askew: its axis through a point well inside,
// at no less than about 15 degrees to any face, both ends outside.
std::vector<Placement> cylinders_through_box(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        const double size[3] = {dr.in(0.5, 0.9), dr.in(0.5, 0.9), dr.in(0.5, 0.9)};
        const double r = dr.in(0.08, 0.18);
        const Vec P{dr.in(0.2, 0.8) * size[0], dr.in(0.2, 0.8) * size[1], dr.in(0.2, 0.8) * size[2]};
        Vec dir = dr.direction();
        while (std::min(std::fabs(dir[0]), std::min(std::fabs(dir[1]), std::fabs(dir[2]))) < 0.25)
            dir = dr.direction();
        const double half = std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]) + r + 0.1;
        Placement pl;
        pl.A = Solid(Kind::Box, motion, size[0], size[1], size[2]);
        pl.B = Solid(Kind::Cylinder, compose(motion, frame_on_axis(P - half * dir, dir)), r, 2 * half);
        pl.common = Slicer(pl.A, pl.B, kTruthTol).volume();
        pl.text = fmt("box %.4f x %.4f x %.4f, ", size[0], size[1], size[2]) +
                  fmt("cylinder r %.4f through (%.4f, %.4f, %.4f)", r, P[0], P[1], P[2]) +
                  fmt(" along (%.4f, %.4f, %.4f)", dir[0], dir[1], dir[2]);
        pl.prepare = k < count - 1; // the last as built
        out.push_back(pl);
    }
    return out;
}

// A torus and a cylinder through its tube: the axis through a point near
// the tube's centre circle, in the plane across the tube at an angle psi
// from the radial direction (the first placement parallel to the torus's
// axis), tilted along the tube by up to 0.3; the ends outside the tube and
// short of its far side.
std::vector<Placement> torus_and_cylinder(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        const double R = dr.in(0.45, 0.6), r = dr.in(0.1, 0.15), b = dr.in(0.3, 0.65) * r;
        const double phi = dr.in(0, 2 * kPi);
        const Vec er{std::cos(phi), std::sin(phi), 0}, et{-std::sin(phi), std::cos(phi), 0}, ez{0, 0, 1};
        const Vec C = R * er + (dr.in(-0.3, 0.3) * (r - b)) * er + (dr.in(-0.3, 0.3) * (r - b)) * ez;
        const double psi = k == 0 ? 0.5 * kPi : dr.in(0, kPi), tilt = k == 0 ? 0.0 : dr.in(-0.3, 0.3);
        const Vec across = std::cos(psi) * er + std::sin(psi) * ez;
        const Vec dir = std::cos(tilt) * across + std::sin(tilt) * et;
        const double half = (r + b) / 0.9 + 0.06;
        Placement pl;
        pl.A = Solid(Kind::Torus, motion, R, r);
        pl.B = Solid(Kind::Cylinder, compose(motion, frame_on_axis(C - half * dir, dir)), b, 2 * half);
        pl.common = Slicer(pl.A, pl.B, kTruthTol).volume();
        pl.text = fmt("torus %.4f, %.4f, ", R, r) +
                  fmt("cylinder r %.4f at %.2f degrees round, %.2f across, tilt %.3f", b, phi * 180 / kPi,
                      psi * 180 / kPi, tilt);
        out.push_back(pl);
    }
    return out;
}

// A frustum and a sphere: the sphere's centre near the side (moved along
// its normal), near a rim, or near the middle of a cap; every other
// frustum wider at the top.
std::vector<Placement> frustum_and_sphere(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        double r0 = dr.in(0.3, 0.45), r1 = dr.in(0.12, 0.28);
        if (k % 2)
            std::swap(r0, r1);
        const double h = dr.in(0.5, 0.8), rs = dr.in(0.15, 0.3), phi = dr.in(0, 2 * kPi);
        const Vec er{std::cos(phi), std::sin(phi), 0};
        Vec C{0, 0, 0};
        const char *where = "";
        if (k % 3 == 0) {
            const double z = dr.in(0.25, 0.75) * h, rho = r0 + (r1 - r0) * z / h;
            const Vec normal = unit(Vec{h * er[0], h * er[1], r0 - r1});
            C = Vec{rho * er[0], rho * er[1], z} + (dr.in(-0.5, 0.5) * rs) * normal;
            where = "side";
        } else if (k % 3 == 1) {
            const bool top = dr.unit01() < 0.5;
            C = Vec{(top ? r1 : r0) * er[0], (top ? r1 : r0) * er[1], top ? h : 0.0} +
                (dr.in(0, 0.4) * rs) * dr.direction();
            where = top ? "top rim" : "bottom rim";
        } else {
            const double rc = std::min(r0, r1);
            C = Vec{dr.in(-0.3, 0.3) * rc, dr.in(-0.3, 0.3) * rc, h + dr.in(-0.6, 0.6) * rs};
            where = "top cap";
        }
        Placement pl;
        pl.A = Solid(Kind::Frustum, motion, r0, r1, h);
        pl.B = Solid(Kind::Sphere, compose(motion, frame_on_axis(C, {0, 0, 1})), rs);
        pl.common = Slicer(pl.A, pl.B, kTruthTol).volume();
        pl.text = fmt("frustum %.4f, %.4f, h %.4f, ", r0, r1, h) +
                  fmt("sphere r %.4f about (%.4f, %.4f, %.4f) near the ", rs, C[0], C[1], C[2]) + where;
        out.push_back(pl);
    }
    return out;
}

// A prism over a closed B-spline profile (six points about a circle, the
// start half-way between the first and the last so that the profile turns
// smoothly there) and a box turned at random about a point of the profile,
// at mid-height or at the top.
std::vector<Placement> prism_and_box(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        std::vector<double> xy(16);
        for (int i = 1; i <= 6; ++i) {
            const double ang = 2 * kPi * (i - 1) / 6 + dr.in(-0.3, 0.3), rad = dr.in(0.3, 0.5);
            xy[2 * i] = rad * std::cos(ang);
            xy[2 * i + 1] = rad * std::sin(ang);
        }
        xy[0] = xy[14] = 0.5 * (xy[2] + xy[12]);
        xy[1] = xy[15] = 0.5 * (xy[3] + xy[13]);
        const double h = dr.in(0.4, 0.7);
        const Profile prof(xy);
        double at[2];
        prof.at(dr.unit01(), at);
        const double z = k % 2 ? h + dr.in(-0.1, 0.1) : dr.in(0.3, 0.7) * h;
        const double size[3] = {dr.in(0.2, 0.4), dr.in(0.2, 0.4), dr.in(0.2, 0.4)};
        Frame turn = dr.motion(0.0);
        turn.t = Vec{at[0], at[1], z} - turn.world({0.5 * size[0], 0.5 * size[1], 0.5 * size[2]});
        Placement pl;
        pl.A = Solid(Kind::Prism, motion, h, 0, 0, xy);
        pl.B = Solid(Kind::Box, compose(motion, turn), size[0], size[1], size[2]);
        pl.common = Slicer(pl.A, pl.B, kTruthTol).volume();
        pl.text = fmt("prism h %.4f, box %.4f x %.4f x %.4f", h, size[0], size[1], size[2]) +
                  fmt(" about (%.4f, %.4f, %.4f)", at[0], at[1], z);
        pl.prepare = k < count - 1; // the last as built
        out.push_back(pl);
    }
    return out;
}

// Two boxes whose faces lie in each other's planes: along each axis the
// second box's extent is flush with the first's at its high end, at both
// ends (the coincident faces), or at its low end (every other time
// overhanging it there instead, so that the second cuts the first); by
// turns the second rests on the first's top
// (the two share a face region and touch nowhere else), or is an identical
// copy. The common part is the product of the overlaps.
std::vector<Placement> boxes_sharing_planes(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        const double size[3] = {dr.in(0.4, 0.8), dr.in(0.4, 0.8), dr.in(0.4, 0.8)};
        double lo[3], hi[3], common = 1.0;
        std::string how;
        for (int i = 0; i < 3; ++i) {
            const int way = (k + i) % 3; // 0 flush at the low end, 1 at the high end, 2 at both
            const double in = dr.in(0.3, 0.7) * size[i], over = dr.in(0.1, 0.3);
            lo[i] = way == 1 ? size[i] - in : way == 0 ? 0.0 : 0.0;
            hi[i] = way == 0 ? in : size[i];
            if (way == 0 && (k / 3) % 2 == 0)
                lo[i] = -over; // overhanging below, flush nowhere along this axis
            how += way == 0 ? "low " : way == 1 ? "high " : "both ";
        }
        const int shape = k % 3; // 0 as drawn, 1 resting on the top, 2 an identical copy
        if (shape == 1) {
            lo[2] = size[2];
            hi[2] = size[2] + dr.in(0.2, 0.5);
            how += "resting on the top";
        } else if (shape == 2) {
            for (int i = 0; i < 3; ++i) {
                lo[i] = 0.0;
                hi[i] = size[i];
            }
            how = "an identical copy";
        }
        for (int i = 0; i < 3; ++i)
            common *= std::max(0.0, std::min(hi[i], size[i]) - std::max(lo[i], 0.0));
        Frame at;
        at.t = {lo[0], lo[1], lo[2]};
        Placement pl;
        pl.A = Solid(Kind::Box, motion, size[0], size[1], size[2]);
        pl.B = Solid(Kind::Box, compose(motion, at), hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
        pl.common = common;
        pl.crossing = shape == 0;
        pl.prepare = k % 2 == 0;
        pl.text = fmt("box %.4f x %.4f x %.4f, ", size[0], size[1], size[2]) +
                  fmt("second [%.4f, %.4f] x [%.4f, %.4f] x ", lo[0], hi[0], lo[1], hi[1]) +
                  fmt("[%.4f, %.4f], ", lo[2], hi[2]) + how;
        out.push_back(pl);
    }
    return out;
}

// A cylinder whose end disc lies in a box's face: a blind hole from the
// face, or a boss standing on it (the disc shared, nothing else touching),
// or a cylinder through the box with both discs in the two opposite faces.
std::vector<Placement> cylinder_flush_with_box(unsigned seed, int count)
{
    Draw dr(seed);
    std::vector<Placement> out;
    for (int k = 0; k < count; ++k) {
        const Frame motion = dr.motion(0.3);
        const double size[3] = {dr.in(0.6, 0.9), dr.in(0.6, 0.9), dr.in(0.4, 0.8)};
        const double r = dr.in(0.1, 0.2);
        const double cx = dr.in(r + 0.05, size[0] - r - 0.05), cy = dr.in(r + 0.05, size[1] - r - 0.05);
        const int shape = k % 3; // 0 blind hole from the top, 1 boss on the top, 2 through, flush at both
        double z0 = 0.0, len = size[2];
        if (shape == 0) {
            len = dr.in(0.3, 0.7) * size[2];
            z0 = size[2] - len;
        } else if (shape == 1) {
            z0 = size[2];
            len = dr.in(0.2, 0.5);
        }
        Placement pl;
        pl.A = Solid(Kind::Box, motion, size[0], size[1], size[2]);
        pl.B = Solid(Kind::Cylinder, compose(motion, frame_on_axis({cx, cy, z0}, {0, 0, 1})), r, len);
        pl.common = shape == 1 ? 0.0 : kPi * r * r * len;
        pl.crossing = shape != 1;
        pl.prepare = k % 2 == 1;
        pl.text = fmt("box %.4f x %.4f x %.4f, ", size[0], size[1], size[2]) +
                  fmt("cylinder r %.4f at (%.4f, %.4f) over ", r, cx, cy) + fmt("[%.4f, %.4f], ", z0, z0 + len) +
                  (shape == 0 ? "a blind hole" : shape == 1 ? "a boss on the top" : "through, flush at both ends");
        out.push_back(pl);
    }
    return out;
}

} // namespace

// The truths against closed forms: the slab integral of crossing
// cylinders against Steinmetz's 16 r^3 / 3 (over sin theta at an angle),
// the nested quadrature against the slab integral and against solids
// inside a box or cut by its face, the profile's evaluation and area.
TEST(BooleanFamilyMeshes, TruthsAgreeWithClosedForms)
{
    const double r = 0.25;
    EXPECT_NEAR(crossing_volume(r, r, 0.0, 0.5 * kPi), 16 * r * r * r / 3, 1e-12);
    EXPECT_NEAR(crossing_volume(r, r, 0.0, 1.0), 16 * r * r * r / 3 / std::sin(1.0), 1e-12);
    // a frustum of equal radii is a cylinder
    const Solid upright{Kind::Frustum, frame_on_axis({0, 0, -1}, {0, 0, 1}), 0.25, 0.25, 2.0};
    for (double theta : {0.5 * kPi, 1.0})
        for (double d : {0.0, 0.1}) {
            const Vec u{std::sin(theta), 0, std::cos(theta)};
            const Solid across{Kind::Cylinder, frame_on_axis(Vec{0, d, 0} - 1.5 * u, u), 0.2, 3.0};
            EXPECT_NEAR(Slicer(upright, across, 1e-6).volume(), crossing_volume(0.25, 0.2, d, theta), 2e-6)
                << theta << " " << d;
        }
    // a sphere cut by a box's face: the cap pi h^2 (3 rho - h) / 3
    const Solid big{Kind::Box, frame_on_axis({0.1, 0.2, 0.3}, {0, 0, 1}), 2, 2, 2};
    const Solid ball{Kind::Sphere, frame_on_axis({1.0, 1.1, 2.3 - 0.1}, {0, 1, 1}), 0.3};
    EXPECT_NEAR(Slicer(big, ball, 1e-6).volume(), kPi * 0.4 * 0.4 * (0.9 - 0.4) / 3, 1e-7);
    // a torus, a frustum and a prism each inside a box turned askew
    Draw dr(7);
    const Frame turn = dr.motion(0.0);
    const Solid torus{Kind::Torus, turn, 0.5, 0.15};
    const Solid cone{Kind::Frustum, turn, 0.4, 0.2, 0.6};
    const std::vector<double> prof{0.0, -0.3, 0.3, -0.3, 0.4, 0.2, -0.2, 0.4, -0.4, -0.1, -0.3, -0.3, 0.0, -0.3};
    const Solid prism{Kind::Prism, turn, 0.5, 0, 0, prof};
    const Solid around{Kind::Box, compose(turn, frame_on_axis({-1, -1, -1}, {0, 0, 1})), 2, 2, 2};
    EXPECT_NEAR(Slicer(torus, around, 1e-6).volume(), volume_of(torus), 2e-6);
    EXPECT_NEAR(Slicer(cone, around, 1e-6).volume(), volume_of(cone), 2e-6);
    EXPECT_NEAR(Slicer(prism, around, 1e-6).volume(), volume_of(prism), 2e-6);
    // the profile's cubics against de Boor's algorithm, its area against
    // the shoelace formula of a fine polygon
    const Profile pr(prof);
    for (int i = 0; i <= 100; ++i) {
        double p[2], q[2];
        pr.at(i / 100.0, p);
        pr.de_boor(i / 100.0, q);
        EXPECT_NEAR(p[0], q[0], 1e-13) << i;
        EXPECT_NEAR(p[1], q[1], 1e-13) << i;
    }
    double shoelace = 0.0;
    for (int i = 0; i < 4000; ++i) {
        double p[2], q[2];
        pr.at(i / 4000.0, p);
        pr.at((i + 1) / 4000.0, q);
        shoelace += 0.5 * (p[0] * q[1] - p[1] * q[0]);
    }
    EXPECT_NEAR(pr.area(), shoelace, 1e-6);
}

TEST(BooleanFamilyMeshes, CylindersCrossingAtRightAngles)
{
    run_family("cylinders at right angles", 1601, cylinder_pairs(1601, 2, true, 0));
}

TEST(BooleanFamilyMeshes, CylindersCrossingAtAnAngle)
{
    run_family("cylinders at an angle", 1602, cylinder_pairs(1602, 2, false, 2));
}

TEST(BooleanFamilyMeshes, CylinderInsideBoxTouchingASide)
{
    run_family("cylinder inside a box", 1603, cylinders_touching_inside(1603, 3), outer_less_inner);
}

TEST(BooleanFamilyMeshes, CylinderThroughBoxAskew)
{
    run_family("cylinder through a box", 1604, cylinders_through_box(1604, 2));
}

TEST(BooleanFamilyMeshes, TorusAndCylinderThroughItsTube)
{
    run_family("torus and cylinder", 1605, torus_and_cylinder(1605, 2));
}

TEST(BooleanFamilyMeshes, FrustumAndSphere)
{
    run_family("frustum and sphere", 1606, frustum_and_sphere(1606, 3));
}

TEST(BooleanFamilyMeshes, BSplinePrismAndBox)
{
    run_family("B-spline prism and box", 1607, prism_and_box(1607, 2));
}

TEST(BooleanFamilyMeshes, BoxesWithCoincidentFacesRestingOrIdentical)
{
    run_family("boxes sharing face planes", 1608, boxes_sharing_planes(1608, 6));
}

TEST(BooleanFamilyMeshes, CylinderWithAnEndDiscInABoxFace)
{
    run_family("cylinder flush with a box face", 1609, cylinder_flush_with_box(1609, 6));
}

// ------------------------------------------ answers at tangent contacts
//
// The booleans answer pairs that touch along lines or circles (the half
// cylinder in a block, the ball centred on a cylinder's top disc, the
// frustum standing on a cube's face touching two of its edges, the flat
// dish sunk into a frustum's top, crossed equal cylinders with an axis in
// the other's end plane), and pairs within a tolerance or ten of touching
// (the block's side inside or outside the half cylinder's tangent plane,
// a ball and a torus on a rim, a cylinder standing on a cube face, crossed
// cylinders with an axis outside the end plane), whose meshes are also
// sampled against the exact solids.  Each answer must serve the next layer: every
// operation that answers, as built and prepared, is turned outwards and
// meshed shell by shell (code 0, closed, proper, the mesh's volume within
// ftol times its area of the exact one, its area within ftol / (the
// smallest radius of curvature) times the curved area of the exact one);
// and the answer is cut again by a box through its contact line, that
// answer held to its exact volume by the flux (or settled by containment
// when null) and meshed the same way.

namespace {
namespace contact {

using boolplace::M34;
using BOp = boolops::Op;
using Build = std::function<ks_shell *(const M34 &)>;

// A second boolean on an answer: the answer intersected with the box C, or
// the answer less it, and the exact volume of what comes.
struct Cut {
    BOp of; // the answer cut (Union also cuts UnionBA's, Intersection IntersectionBA's)
    bool intersect;
    Build C;
    double volume;
    const char *what;
    // Where the cut or the mesh of what it answers is still refused: the
    // cause (printed when met, not failed); any answer is still measured.
    const char *known = nullptr;
};

// A pair and what each operation answers: the operands' volumes and areas,
// the common volume, each boundary's area inside the other, the area where
// faces of both lie on one plane with the same outward normal (kept once by
// the union and the intersection, by neither difference) and where they lie
// on one plane with opposite normals (kept by neither union nor
// intersection), the curved area of both (the mesh's area falls short on
// it), the smallest radius of curvature, the extent, and the mesh
// tolerance.
struct Pair {
    std::string label;
    Build A, B;
    std::vector<M34> placements;
    double va = 0, vb = 0, common = 0;
    double aa = 0, ab = 0, a_in_b = 0, b_in_a = 0, same = 0, opposite = 0;
    double curved = 0, rmin = 1, ftol = 1e-3;
    double flux_tol = 1e-9; // kss_flux's, per trimming edge
    std::vector<Cut> cuts;
    std::vector<BOp> ops = {boolops::Union,   boolops::Intersection, boolops::AminusB,
                            boolops::BminusA, boolops::UnionBA,      boolops::IntersectionBA};
    // An operation whose answer's mesh is still refused, and the cause.
    BOp mesh_known_op = boolops::Union;
    const char *mesh_known = nullptr;
    BOp mesh_known_op2 = boolops::Union; // a second such operation (with the same cause), when mesh_known_two
    bool mesh_known_two = false;
    // The operands as exact solids under a placement, when given: every
    // mesh of an answer is then sampled (its vertices, edges' middles and
    // the centres of its polygons' fans) against the answer's exact
    // boundary, within ftol and the slack of the fitted edges.
    std::function<std::pair<Solid, Solid>(const M34 &)> solids;
    bool check_area = true; // false where no closed form of the area is at hand
};

// The exact solid's frame of a rigid placement H (x' = R x + t).
Frame frame_of(const M34 &H)
{
    Frame f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            f.R[i][j] = H[4 * i + j];
        f.t[i] = H[4 * i + 3];
    }
    return f;
}

// The operation on the exact solids (the second first for the BA forms).
Op exact_op(BOp op)
{
    switch (op) {
    case boolops::Union:
    case boolops::UnionBA:
        return Op::Union;
    case boolops::Intersection:
    case boolops::IntersectionBA:
        return Op::Intersection;
    case boolops::AminusB:
        return Op::FirstLessSecond;
    default:
        return Op::SecondLessFirst;
    }
}

// The farthest of the mesh's samples (vertices, edges' middles, the fan
// triangles' centres) from the answer's exact boundary, by its distance.
template <class D> double farthest_sample(KS_TSS_MESH *m, const D &dist)
{
    double worst = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        const Vec O{e->vert[0]->xyz[0], e->vert[0]->xyz[1], e->vert[0]->xyz[2]};
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const Vec A{e->vert[0]->xyz[0], e->vert[0]->xyz[1], e->vert[0]->xyz[2]};
            const Vec B{e->vert[1]->xyz[0], e->vert[1]->xyz[1], e->vert[1]->xyz[2]};
            worst = std::max(worst, std::fabs(dist(A)));
            worst = std::max(worst, std::fabs(dist(0.5 * (A + B))));
            if (k > 0 && k + 1 < p->num_edge)
                worst = std::max(worst, std::fabs(dist((1.0 / 3) * (O + A + B))));
        }
    }
    return worst;
}

bool is_union(BOp op) { return op == boolops::Union || op == boolops::UnionBA; }
bool is_common(BOp op) { return op == boolops::Intersection || op == boolops::IntersectionBA; }

double want_volume(const Pair &p, BOp op)
{
    if (is_union(op))
        return p.va + p.vb - p.common;
    if (is_common(op))
        return p.common;
    return op == boolops::AminusB ? p.va - p.common : p.vb - p.common;
}

double want_area(const Pair &p, BOp op)
{
    if (is_union(op))
        return p.aa - p.a_in_b + p.ab - p.b_in_a - p.same - 2 * p.opposite;
    if (is_common(op))
        return p.a_in_b + p.b_in_a + p.same;
    return op == boolops::AminusB ? p.aa - p.a_in_b + p.b_in_a - p.same : p.ab - p.b_in_a + p.a_in_b - p.same;
}

// The shells of a result taken out of its ring, each alone.
std::vector<ks_shell *> detach(ks_shell *r)
{
    std::vector<ks_shell *> out = tsstest::shells_of(r);
    for (ks_shell *s : out) {
        s->next = s->prev = s;
    }
    return out;
}

void free_all(std::vector<ks_shell *> &v)
{
    for (ks_shell *&s : v)
        free_shell(&s);
    v.clear();
}

// A shell's volume by the flux to the absolute tolerance tol per edge.
double flux_volume(ks_shell *s, double tol)
{
    double v = 0, a[3];
    return kss_flux(s, tol, &v, a) == 0 ? v : NAN;
}

struct Count {
    int booleans = 0, answers = 0, settled = 0, meshes = 0, cuts = 0, cut_answers = 0, cut_settled = 0;
};

// The shells turned outwards and meshed at ftol: code 0, closed and
// proper; their summed area and volume in *area and *volume.  False where a
// mesh is refused.
bool mesh_shells(const std::vector<ks_shell *> &shells, double ftol, const std::string &what, double *area,
                 double *volume, Count *n, const char *known = nullptr,
                 const std::function<double(const Vec &)> &dist = nullptr)
{
    *area = *volume = 0.0;
    bool all = true;
    for (size_t i = 0; i < shells.size(); ++i) {
        const std::string here = what + ", shell " + std::to_string(i);
        ks_sh_no_flipnrm(shells[i]);
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, ftol);
        Mesh mesh;
        const int code = ks_tss_shell(shells[i], su.s, &mesh.m);
        if (known && code != 0)
            std::printf("[ refused  ] %s: the mesh answers %d (%s)\n", here.c_str(), code, known);
        else
            EXPECT_EQ(code, 0) << here << ": the mesh is refused";
        if (code != 0 || !mesh.m) {
            all = false;
            continue;
        }
        ++n->meshes;
        tsstest::expect_closed_and_proper(mesh.m, here);
        if (dist) {
            EXPECT_LE(farthest_sample(mesh.m, dist), ftol + kVertexSlack) << here << ": off the exact boundary";
        }
        double a = 0, v = 0;
        tsstest::area_and_volume(mesh.m, &a, &v);
        *area += a;
        *volume += v;
    }
    return all;
}

// The cut's box under the placement, the answer's shells cut one by one
// (copies: a boolean that answers leaves its operands empty): each piece's
// volume by the flux (a null piece settled by containment), their sum held
// to the cut's exact volume, and the pieces meshed.
void run_cut(const Pair &p, const Cut &c, const M34 &G, const std::vector<ks_shell *> &shells, double answer_area,
             const std::string &what, Count *n)
{
    const std::string here = what + ", then " + c.what;
    double settled = 0, made_vol = 0, vc = 0;
    bool refused = false;
    std::vector<ks_shell *> made;
    for (ks_shell *answer : shells) {
        ks_shell *s = ks_sh_copy(answer), *C = c.C(G);
        if (!s || !C) {
            ADD_FAILURE() << here << ": the copy or the box not made";
            free_shell(&s);
            free_shell(&C);
            continue;
        }
        vc = flux_volume(C, p.flux_tol);
        int err = 0;
        boolops::g_trace.clear();
        ks_error_init_func(boolops::record);
        ks_shell *r = c.intersect ? ks_sh_intsect(s, C, kBoolTol, &err) : ks_sh_diff(s, C, kBoolTol, &err);
        ks_error_init_func(nullptr);
        ++n->cuts;
        if (err && c.known) {
            std::printf("[ refused  ] %s: %s (%s)\n", here.c_str(), boolops::g_trace.c_str(), c.known);
            refused = true;
        } else if (err) {
            ADD_FAILURE() << here << ": the cut of an answer is refused: " << boolops::g_trace;
            refused = true;
        } else if (!r) {
            ++n->cut_settled;
            const int q = ks_q_sh_in_sh(s, C, kBoolTol);
            settled += boolops::settled(c.intersect ? boolops::Intersection : boolops::AminusB, q,
                                        flux_volume(s, p.flux_tol), vc);
        } else {
            ++n->cut_answers;
            for (ks_shell *x : detach(r)) {
                made.push_back(x);
                made_vol += flux_volume(x, p.flux_tol);
            }
        }
        free_shell(&s);
        free_shell(&C);
    }
    // the fitted edges of both booleans lie within their tolerance of the
    // faces: the volume moves by a few times it over the areas cut
    const double slack = 4 * kBoolTol * (answer_area + 6 * std::cbrt(vc * vc));
    if (!refused) {
        EXPECT_NEAR(settled + made_vol, c.volume, slack) << here << ": the cut's volume";
    }
    double mesh_vol = 0, mesh_area = 0;
    if (!refused && !made.empty() && mesh_shells(made, p.ftol, here, &mesh_area, &mesh_vol, n, c.known)) {
        EXPECT_NEAR(settled + mesh_vol, c.volume, p.ftol * mesh_area + slack) << here << ": the mesh's volume";
    }
    free_all(made);
}

// Every operation on the pair under each placement, as built and prepared:
// a null answer settled, an answer meshed and cut again.
void run_pair(const Pair &p, Count *n)
{
    for (size_t g = 0; g < p.placements.size(); ++g)
        for (int prepared = 0; prepared < 2; ++prepared)
            for (BOp op : p.ops) {
                const M34 &G = p.placements[g];
                const std::string what = p.label + ", placement " + std::to_string(g) +
                                         (prepared ? ", prepared, " : ", as built, ") + boolops::kOpName[op];
                ks_shell *A = p.A(G), *B = p.B(G);
                if (!A || !B) {
                    ADD_FAILURE() << what << ": operands not built";
                    free_shell(&A);
                    free_shell(&B);
                    continue;
                }
                if (prepared) {
                    EXPECT_EQ(kss_prepare(A), 0) << what;
                    EXPECT_EQ(kss_prepare(B), 0) << what;
                }
                const bool BA = op == boolops::BminusA || op == boolops::UnionBA || op == boolops::IntersectionBA;
                ks_shell *X = BA ? B : A, *Y = BA ? A : B;
                int err = 0;
                boolops::g_trace.clear();
                ks_error_init_func(boolops::record);
                ks_shell *r = boolops::run(op, A, B, &err, kBoolTol);
                ks_error_init_func(nullptr);
                ++n->booleans;
                const double want = want_volume(p, op), wantA = want_area(p, op);
                const double slack = 4 * kBoolTol * (p.aa + p.ab);
                if (err) {
                    ADD_FAILURE() << what << ": the boolean refuses a placement its tests hold answered: "
                                  << boolops::g_trace;
                } else if (!r) {
                    ++n->settled;
                    const int q = ks_q_sh_in_sh(X, Y, kBoolTol);
                    EXPECT_NEAR(boolops::settled(op, q, BA ? p.vb : p.va, BA ? p.va : p.vb), want, slack)
                        << what << ": settled " << q;
                } else {
                    ++n->answers;
                    std::vector<ks_shell *> shells = detach(r);
                    // cut again first: the answer as the boolean gave it
                    for (const Cut &c : p.cuts)
                        if ((c.of == op || (is_union(c.of) && is_union(op)) || (is_common(c.of) && is_common(op))))
                            run_cut(p, c, G, shells, wantA, what, n);
                    double area = 0, vol = 0;
                    std::function<double(const Vec &)> dist;
                    if (p.solids) {
                        const std::pair<Solid, Solid> S = p.solids(G);
                        dist = [S, op](const Vec &P) { return result_distance(S.first, S.second, exact_op(op), P); };
                    }
                    if (mesh_shells(shells, p.ftol, what, &area, &vol, n,
                                    op == p.mesh_known_op || (p.mesh_known_two && op == p.mesh_known_op2)
                                        ? p.mesh_known
                                        : nullptr,
                                    dist)) {
                        EXPECT_NEAR(vol, want, p.ftol * area + slack) << what << ": the mesh's volume";
                        if (p.check_area) {
                            EXPECT_NEAR(area, wantA, p.ftol / p.rmin * p.curved + 2 * slack) << what
                                                                                           << ": the mesh's area";
                        }
                    }
                    free_all(shells);
                }
                free_shell(&A);
                free_shell(&B);
            }
}

void run_contact_family(const char *name, const std::vector<Pair> &pairs)
{
    Count n;
    for (const Pair &p : pairs)
        run_pair(p, &n);
    std::printf("%s: %d booleans, %d answers (%d meshes), %d null and settled; %d cuts, %d answers, %d null and "
                "settled\n",
                name, n.booleans, n.answers, n.meshes, n.settled, n.cuts, n.cut_answers, n.cut_settled);
    EXPECT_GT(n.answers, 0) << name;
    bool open_cut = false; // a cut no mark excuses
    for (const Pair &p : pairs)
        for (const Cut &c : p.cuts)
            open_cut = open_cut || !c.known;
    if (open_cut) {
        EXPECT_GT(n.cut_answers, 0) << name;
    }
}

// A box [x0, x1] x [y0, y1] x [z0, z1] in the frame L, placed by G.
Build box_in(const M34 &L, double x0, double x1, double y0, double y1, double z0, double z1)
{
    return [=](const M34 &G) {
        const M34 H = boolplace::compose(
            G, boolplace::compose(L, boolplace::compose(boolplace::shift(x0, y0, z0),
                                                         boolplace::scale(x1 - x0, y1 - y0, z1 - z0))));
        return kss_box(H.data());
    };
}

Build box_at(double x0, double x1, double y0, double y1, double z0, double z1)
{
    return box_in(boolplace::identity(), x0, x1, y0, y1, z0, z1);
}

// The integral from 0 to y of sqrt(r^2 - t^2).
double int_s(double r, double y) { return 0.5 * (y * std::sqrt(r * r - y * y) + r * r * std::asin(y / r)); }

const M34 kMoved[] = {
    boolplace::compose(boolplace::shift(0.3, -0.2, 0.7), boolplace::turn(1, 2, 3, 0.7)),
    boolplace::compose(boolplace::shift(-2, 1.5, 3), boolplace::turn(-3, 1, 0.5, 2.1)),
};

// The cylinder r 1 over [0, 2] on the z axis (its seam turned by seam) and
// the block [-1, 1] x [-1, 0] x [0, 2]: the block's face y = 0 holds the
// axis, its sides x = -1, x = 1 and y = -1 touch the cylinder along
// rulings, two of them on the block's edges.  Common: the lower half
// cylinder, pi, its half lateral face 2 pi inside the block, the block's
// face y = 0 (4) inside the cylinder; the half discs lie on the block's
// ends with the same normal (pi).  Cut again: the union less the box
// [0.8, 1.2] x [-0.2, 0.2] x [0.5, 1.5] round the contact line x = 1, y = 0
// (the block's corner 0.04 and the disc's piece beyond x = 0.8 below
// y = 0.2, int_s(1, 0.2) - 0.16, a unit high); the intersection with the
// slab |x| <= 0.3, y <= -0.7 across the ruling of y = -1 (twice
// int_s(1, 0.3) - 0.21, two high); the block less the cylinder (pinched
// along that ruling) less the box |x| <= 0.2, y in [-1.5, -0.8],
// z in [0.5, 1.5] round it (0.08 less twice int_s(1, 0.2) - 0.16).
Pair half_cylinder(double seam, const M34 &moved)
{
    Pair p;
    p.label = "half cylinder in a block, seam " + std::to_string(seam);
    p.A = [=](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::turn(0, 0, 1, seam));
        return kss_cyl(1, 2, H.data());
    };
    p.B = box_at(-1, 1, -1, 0, 0, 2);
    p.placements = {boolplace::identity(), moved};
    p.va = 2 * kPi, p.vb = 4, p.common = kPi;
    p.aa = 6 * kPi, p.ab = 16, p.a_in_b = 2 * kPi, p.b_in_a = 4, p.same = kPi;
    p.curved = 4 * kPi, p.rmin = 1, p.ftol = 4e-3;
    const double corner = 0.04 + int_s(1, 0.2) - 0.16;
    p.cuts = {{boolops::Union, false, box_at(0.8, 1.2, -0.2, 0.2, 0.5, 1.5), 4 + kPi - corner,
               "less a box round the line x = 1, y = 0"},
              {boolops::Intersection, true, box_at(-0.3, 0.3, -2, -0.7, -1, 3), 4 * (int_s(1, 0.3) - 0.21),
               "with a slab across the ruling of y = -1"},
              {boolops::BminusA, false, box_at(-0.2, 0.2, -1.5, -0.8, 0.5, 1.5),
               4 - kPi - (0.08 - 2 * (int_s(1, 0.2) - 0.16)), "less a box round the pinch along y = -1"}};
    return p;
}

// The cylinder r 4, h 8 on the z axis and the ball of radius 4 about the
// centre of its top disc: the equator is the rim, tangent to the wall.
// Common: the lower half ball 128 pi / 3, half the sphere (32 pi) inside the
// cylinder, the top disc (16 pi) inside the ball.  Cut again: the union and
// the cylinder less the ball cut to the quadrant x, y >= 0 (a quarter each:
// the planes x = 0, y = 0 cross the rim), the intersection to z >= 6 (the
// zone of the ball between 6 and 8, 88 pi / 3).
Pair ball_on_rim(const M34 &moved)
{
    Pair p;
    p.label = "ball centred on a cylinder's top disc";
    p.A = [](const M34 &G) { return kss_cyl(4, 8, G.data()); };
    p.B = [](const M34 &G) {
        double c[3] = {8 * G[2] + G[3], 8 * G[6] + G[7], 8 * G[10] + G[11]};
        int err = 0;
        ks_shell *s = ks_sh_sph_wop(c, 4, kBoolTol, &err);
        return err ? nullptr : s;
    };
    p.placements = {boolplace::identity(), moved};
    p.va = 128 * kPi, p.vb = 256 * kPi / 3, p.common = 128 * kPi / 3;
    p.aa = 96 * kPi, p.ab = 64 * kPi, p.a_in_b = 16 * kPi, p.b_in_a = 32 * kPi;
    p.curved = 64 * kPi + 64 * kPi, p.rmin = 4, p.ftol = 1e-2;
    p.flux_tol = 1e-8;
    const Build quadrant = box_at(0, 10, 0, 10, -5, 15);
    p.cuts = {{boolops::Union, true, quadrant, (128 * kPi + 128 * kPi / 3) / 4, "in the quadrant x, y >= 0"},
              {boolops::Intersection, true, box_at(-5, 5, -5, 5, 6, 9), 88 * kPi / 3, "above z = 6"},
              {boolops::AminusB, true, quadrant, (128 * kPi - 128 * kPi / 3) / 4, "in the quadrant x, y >= 0"}};
    return p;
}

// The frustum r 1 -> 0.5, h 2 standing on the top face of the cube
// [0, 4]^3, its base centre at (3, 1, 4): the rim touches the edges x = 4
// and y = 0 of the face; seam: where the rim's vertex lies.  The disc lies
// on the face with opposite normals: the union is one solid without it, the
// intersection empty, the differences the operands.  Cut again: the union
// in the half y <= 1 through the frustum's axis and the touching point on
// x = 4 (16 of the cube, half the frustum 7 pi / 12), and above z = 3 (16
// of the cube, the frustum 7 pi / 6).
Pair frustum_on_cube(double seam, const M34 &moved)
{
    Pair p;
    p.label = "frustum on a cube face touching two edges, seam " + std::to_string(seam);
    p.A = [](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::scale(4, 4, 4));
        return kss_box(H.data());
    };
    p.B = [=](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::compose(boolplace::shift(3, 1, 4), boolplace::turn(0, 0, 1, seam)));
        return kss_cone(1, 0.5, 2, H.data());
    };
    p.placements = {boolplace::identity(), moved};
    const double slant = std::hypot(2.0, 0.5);
    p.va = 64, p.vb = 7 * kPi / 6;
    p.aa = 96, p.ab = 1.25 * kPi + 1.5 * kPi * slant, p.opposite = kPi;
    p.curved = 1.5 * kPi * slant, p.rmin = 0.5, p.ftol = 4e-3;
    p.cuts = {{boolops::Union, true, box_at(-1, 5, -1, 1, -1, 7), 16 + 7 * kPi / 12, "in the half y <= 1",
               "7732:4 6189:6: the plane y = 1 through the frustum's axis meets the union's edge where the "
               "frustum's side meets the cube's top (the rim touching x = 4 there) at the touching point"},
              {boolops::Union, true, box_at(-1, 5, -1, 5, 3, 7), 16 + 7 * kPi / 6, "above z = 3"}};
    return p;
}

// The detector model's flat dish (the repro bool_flat_dish_in_frustum.c):
// A a frustum of radius rA0 at its base to rA1 at height hA, B a very flat
// frustum on A's axis (off it by 4e-10 where tilted) sunk 0.0367 into A's
// top, its own top disc 2e-6 above A's; placed by their own matrices, on
// the tilted axis and on the z axis.  Common: pi times the integral of
// min(r_A, r_B)^2 over B's span inside A (Simpson's rule on the pieces
// either side of the radii's crossing zc is exact); A's top disc inside B,
// B's base and its lateral face up to zc inside A.  Cut again: A - B and
// the dish A.B in the half of A's frame x >= 0 (a half each: both lie
// round A's axis).
struct DishFrames {
    double HA[12], HB[12];
};

constexpr double rA0 = 148.69096439999998, rA1 = 515.32406046, hA = 798.7363878495737;
constexpr double rB0 = 2.8788700799980997, rB1 = 515.3531399596598, hB = 0.036683119294047425;

const DishFrames kTiltedDish = {
    {0.8259711432282683, 0.37913429518108244, 0.41716766026590807, -59.81025839182635, 0.37913429518108255,
     0.17402885677173197, -0.9088295457500642, 384.3550617097339, -0.41716766026590807, 0.9088295457500642,
     -1.6081226496766364e-16, 126.99999999999994},
    {0.8259711432282683, 0.3791342951810824, 0.4171676602659081, 273.38142962603433, 0.3791342951810826,
     0.17402885677173197, -0.9088295457500642, -341.5268299831463, -0.417167660265908, 0.9088295457500642,
     -1.5874463486669088e-16, 126.9999999999999}};

double dish_base(const DishFrames &d)
{
    double zb = 0;
    for (int i = 0; i < 3; ++i)
        zb += (d.HB[4 * i + 3] - d.HA[4 * i + 3]) * d.HA[4 * i + 2];
    return zb;
}

Pair flat_dish(bool tilted)
{
    DishFrames d = kTiltedDish;
    if (!tilted) {
        const double zb = dish_base(kTiltedDish);
        d = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, zb}};
    }
    Pair p;
    p.label = tilted ? "flat dish, tilted axis" : "flat dish, z axis";
    p.A = [=](const M34 &) { return kss_cone(rA0, rA1, hA, d.HA); };
    p.B = [=](const M34 &) { return kss_cone(rB0, rB1, hB, d.HB); };
    p.placements = {boolplace::identity()};
    const double zb = dish_base(d);
    auto rA = [](double z) { return rA0 + (rA1 - rA0) * z / hA; };
    auto rB = [&](double z) { return rB0 + (rB1 - rB0) * (z - zb) / hB; };
    auto sq = [&](double z) { return std::pow(std::min(rA(z), rB(z)), 2); };
    auto simpson = [&](double a, double b) { return (b - a) / 6 * (sq(a) + 4 * sq(0.5 * (a + b)) + sq(b)); };
    const double kA = (rA1 - rA0) / hA, kB = (rB1 - rB0) / hB, zc = (rA0 - rB0 + kB * zb) / (kB - kA);
    const double sA = std::hypot(hA, rA1 - rA0), sB = std::hypot(hB, rB1 - rB0), zt = std::min(zc, hA);
    p.va = kPi * hA * (rA0 * rA0 + rA0 * rA1 + rA1 * rA1) / 3;
    p.vb = kPi * hB * (rB0 * rB0 + rB0 * rB1 + rB1 * rB1) / 3;
    p.common = kPi * (zc > zb && zc < hA ? simpson(zb, zc) + simpson(zc, hA) : simpson(zb, hA));
    p.aa = kPi * (rA0 * rA0 + rA1 * rA1) + kPi * (rA0 + rA1) * sA;
    p.ab = kPi * (rB0 * rB0 + rB1 * rB1) + kPi * (rB0 + rB1) * sB;
    p.a_in_b = kPi * rA1 * rA1;
    p.b_in_a = kPi * rB0 * rB0 + kPi * (rB0 + rB(zt)) * sB * (zt - zb) / hB;
    p.curved = kPi * (rA0 + rA1) * sA + kPi * (rB0 + rB1) * sB, p.rmin = rB0, p.ftol = 0.05;
    p.flux_tol = 1e-6;
    M34 L;
    std::copy(d.HA, d.HA + 12, L.begin());
    const Build half = box_in(L, 0, 600, -600, 600, -10, 810);
    // The union and intersection in the other order cost as much again
    // under the sanitizers and are held by the boolean tests.
    p.ops = {boolops::Intersection, boolops::AminusB, boolops::BminusA};
    p.cuts = {{boolops::AminusB, true, half, (p.va - p.common) / 2, "in the half x >= 0 of A's frame"},
              {boolops::Intersection, true, half, p.common / 2, "in the half x >= 0 of A's frame"}};
    return p;
}

// Equal cylinders r 45 crossing at right angles: A on the z axis over
// [0, 200], B along x over [-100, 100] with its axis in A's bottom plane
// (the seams turned by seamA and seamB).  Common: half the Steinmetz solid
// 8 r^3 / 3, A's lateral face inside B 4 r^2 and its bottom disc pi r^2,
// B's lateral face inside A 4 r^2.  Cut again: the union, A - B and B - A
// in the half x >= 0 (a half each: the plane x = 0 holds the points where
// the lateral faces touch on A's bottom rim).
Pair crossed_cylinders(double seamA, double seamB, const M34 &moved)
{
    constexpr double r = 45, h = 200, l = 100;
    Pair p;
    p.label = "crossed cylinders, an axis in the other's end plane, seams " + std::to_string(seamA) + ", " +
              std::to_string(seamB);
    p.A = [=](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::turn(0, 0, 1, seamA));
        return kss_cyl(r, h, H.data());
    };
    p.B = [=](const M34 &G) {
        // (x, y, z) -> (z, y, -x) lays the cylinder's z axis along x
        const M34 along_x = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
        const M34 H = boolplace::compose(
            G, boolplace::compose(along_x, boolplace::compose(boolplace::shift(0, 0, -l), boolplace::turn(0, 0, 1, seamB))));
        return kss_cyl(r, 2 * l, H.data());
    };
    p.placements = {moved};
    p.va = kPi * r * r * h, p.vb = kPi * r * r * 2 * l, p.common = 8 * r * r * r / 3;
    p.aa = 2 * kPi * r * (r + h), p.ab = 2 * kPi * r * (r + 2 * l);
    p.a_in_b = 4 * r * r + kPi * r * r, p.b_in_a = 4 * r * r;
    p.curved = 2 * kPi * r * (h + 2 * l), p.rmin = r, p.ftol = 0.1;
    p.flux_tol = 1e-6;
    const Build half = box_at(0, 120, -60, 60, -60, 260);
    p.cuts = {{boolops::Union, true, half, (p.va + p.vb - p.common) / 2, "in the half x >= 0"},
              {boolops::AminusB, true, half, (p.va - p.common) / 2, "in the half x >= 0"},
              {boolops::BminusA, true, half, (p.vb - p.common) / 2, "in the half x >= 0"}};
    return p;
}

// ------------------------------ families within a tolerance of touching

// The half-cylinder block with its side e inside the tangent plane y = -1
// (e > 0) or -e outside it: the cylinder r 1 over [0, 2] and the block
// [-1, 1] x [y0, 0] x [0, 2], y0 = -1 + e.  With d = 1 - e the side's
// distance from the axis (e > 0): the chord's half length h = sqrt(e (2 -
// e)), its half angle t = atan2(h, d), the segment beyond the side
// s = t - d h (all 0 for e <= 0).  Common: twice the section pi / 2 - s;
// the lateral face inside the block 2 (pi - 2 t), the block's faces y = 0
// (4) and y = y0 (2 h wide) inside the cylinder; the half discs less the
// segment on the block's ends with the same normal.  Cut again as the
// half cylinder's answers (closed forms with the segment taken off).
Pair half_cylinder_off(double e, const M34 &moved)
{
    const double d = 1 - e, h = e > 0 ? std::sqrt(e * (2 - e)) : 0.0, t = e > 0 ? std::atan2(h, d) : 0.0;
    const double s = t - d * h, y0 = -1 + e;
    Pair p;
    p.label = "half cylinder, the block's side " + std::to_string(e) + " inside the tangent plane";
    p.A = [](const M34 &G) { return kss_cyl(1, 2, G.data()); };
    p.B = box_at(-1, 1, y0, 0, 0, 2);
    p.solids = [=](const M34 &G) {
        return std::make_pair(Solid(Kind::Cylinder, frame_of(G), 1, 2),
                              Solid(Kind::Box, frame_of(boolplace::compose(G, boolplace::shift(-1, y0, 0))), 2, -y0,
                                    2));
    };
    p.placements = {moved};
    p.va = 2 * kPi, p.vb = 4 * (1 - e), p.common = kPi - 2 * s;
    p.aa = 6 * kPi, p.ab = 16 - 8 * e, p.a_in_b = 2 * kPi - 4 * t, p.b_in_a = 4 + 4 * h, p.same = kPi - 2 * s;
    p.curved = 4 * kPi, p.rmin = 1, p.ftol = 4e-3;
    const double corner = 0.04 + int_s(1, 0.2) - 0.16;
    const double pinch = 0.4 * (0.2 - e) - (2 * (int_s(1, 0.2) - 0.16) - s);
    // Within the tolerance inside, B - A less the box keeps the box's faces
    // z = 0.5 and 1.5 as one loop each whose arc runs up to e past the
    // loop's edge along y = y0 inside the face (the two pieces taken as
    // touching): the face driver's cells along that edge do not close.
    const char *loops = e > 0 ? "2: the box's face whose arc crosses its edge along y = y0 twice a hair apart, "
                                "inside the face: its polygons' edges do not close into loops"
                              : nullptr;
    p.cuts = {{boolops::Union, false, box_at(0.8, 1.2, -0.2, 0.2, 0.5, 1.5), 4 - 4 * e + kPi + 2 * s - corner,
               "less a box round the line x = 1, y = 0"},
              {boolops::Intersection, true, box_at(-0.3, 0.3, -2, -0.7, -1, 3), 4 * (int_s(1, 0.3) - 0.21) - 2 * s,
               "with a slab across the side near y = -1"},
              {boolops::BminusA, false, box_at(-0.2, 0.2, -1.5, -0.8, 0.5, 1.5), 4 * (1 - e) - kPi + 2 * s - pinch,
               "less a box round the side near y = -1", loops}};
    // The operations in the other order cost as much again under the
    // sanitizers and are held by the boolean tests.
    p.ops = {boolops::Union, boolops::Intersection, boolops::AminusB, boolops::BminusA};
    return p;
}

// The ball of radius rho about (0, 0, 8 + d) on the cylinder r 4, h 8: for
// each height z - 8 - d = u the ball's section has radius squared
// rho^2 - u^2, clipped to 16 where it bulges out of the wall (|u| < a =
// sqrt(rho^2 - 16)); the ball's zone inside the cylinder 2 pi rho per unit
// height (Archimedes), the wall inside the ball 8 pi per unit height, the
// discs inside the ball the discs of radius squared min(16, rho^2 - u^2).
struct BallIn {
    double common = 0, ball_in = 0, cyl_in = 0;
};

BallIn ball_in_cylinder(double c, double h, double zc, double rho)
{
    BallIn m;
    const double a = rho > c ? std::sqrt(rho * rho - c * c) : 0.0;
    const double t0 = std::max(-zc, -rho), t1 = std::min(h - zc, rho);
    if (t1 > t0) {
        std::vector<double> cut = {t0, t1};
        for (double x : {-a, a})
            if (x > t0 && x < t1)
                cut.push_back(x);
        std::sort(cut.begin(), cut.end());
        for (size_t i = 0; i + 1 < cut.size(); ++i) {
            const double lo = cut[i], hi = cut[i + 1], mid = 0.5 * (lo + hi);
            if (std::fabs(mid) < a) {
                m.common += kPi * c * c * (hi - lo);
                m.cyl_in += 2 * kPi * c * (hi - lo);
            } else {
                m.common += kPi * (rho * rho * (hi - lo) - (hi * hi * hi - lo * lo * lo) / 3);
                m.ball_in += 2 * kPi * rho * (hi - lo);
            }
        }
    }
    for (double u : {-zc, h - zc})
        if (std::fabs(u) < rho)
            m.cyl_in += kPi * std::min(c * c, rho * rho - u * u);
    return m;
}

// Cut again as the ball on the rim: the union and the cylinder less the
// ball in the quadrant x, y >= 0 (a quarter each, all of it about the
// axis), the intersection above z = 6 (the ball on the cylinder's piece
// [6, 8]).
Pair ball_on_rim_off(double d, double rho, const M34 &moved)
{
    Pair p;
    p.label = "ball centre " + std::to_string(d) + " off the disc, radius " + std::to_string(rho);
    p.A = [](const M34 &G) { return kss_cyl(4, 8, G.data()); };
    p.B = [=](const M34 &G) {
        double c[3] = {(8 + d) * G[2] + G[3], (8 + d) * G[6] + G[7], (8 + d) * G[10] + G[11]};
        int err = 0;
        ks_shell *sh = ks_sh_sph_wop(c, rho, kBoolTol, &err);
        return err ? nullptr : sh;
    };
    p.solids = [=](const M34 &G) {
        Frame ball;
        ball.t = frame_of(G).world({0, 0, 8 + d});
        return std::make_pair(Solid(Kind::Cylinder, frame_of(G), 4, 8), Solid(Kind::Sphere, ball, rho));
    };
    p.placements = {moved};
    const BallIn m = ball_in_cylinder(4, 8, 8 + d, rho);
    p.va = 128 * kPi, p.vb = 4 * kPi * rho * rho * rho / 3, p.common = m.common;
    p.aa = 96 * kPi, p.ab = 4 * kPi * rho * rho, p.a_in_b = m.cyl_in, p.b_in_a = m.ball_in;
    p.curved = 64 * kPi + 4 * kPi * rho * rho, p.rmin = 4, p.ftol = 1e-2;
    p.flux_tol = 1e-8;
    p.ops = {boolops::Union, boolops::Intersection, boolops::AminusB, boolops::BminusA};
    const Build quadrant = box_at(0, 10, 0, 10, -5, 15);
    p.cuts = {{boolops::Union, true, quadrant, (p.va + p.vb - p.common) / 4, "in the quadrant x, y >= 0"},
              {boolops::Intersection, true, box_at(-5, 5, -5, 5, 6, 15), ball_in_cylinder(4, 2, 2 + d, rho).common,
               "above z = 6"},
              {boolops::AminusB, true, quadrant, (p.va - p.common) / 4, "in the quadrant x, y >= 0",
               d == 0 && rho > 4 ? "6866:8 6189:2: the second boolean refuses the cylinder less the wider ball"
                                 : nullptr}};
    return p;
}

// The part of a circle of radius r below the line at height y (|y| <= r)
// and its arc.
double segment_area(double r, double y)
{
    y = std::min(r, std::max(-r, y));
    return r * r * (kPi / 2 + std::asin(y / r)) + y * std::sqrt(r * r - y * y);
}
double segment_arc(double r, double y) { return 2 * r * std::acos(std::min(1.0, std::max(-1.0, -y / r))); }

// The torus R 3, r 1 about the axis of the cylinder r 4, h 8, its centre
// circle d above the top disc: its tube touches the wall along the rim
// circle.  The common part is the tube circle's segment below the height
// -d turned about the axis (Pappus: its centroid on the centre circle), the
// tube's area inside 2 pi R times the segment's arc, the disc's annulus
// inside the torus 4 pi R w, w = sqrt(r^2 - d^2).  Cut again: the union in
// the quadrant x, y >= 0, the intersection above z = 7.5 (the segment
// between -0.5 - d and -d).
Pair torus_on_rim_off(double d, const M34 &moved)
{
    constexpr double R = 3, r = 1;
    Pair p;
    p.label = "torus centre " + std::to_string(d) + " off the rim";
    p.A = [](const M34 &G) { return kss_cyl(4, 8, G.data()); };
    p.B = [=](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::shift(0, 0, 8 + d));
        return kss_torus(R, r, H.data());
    };
    p.solids = [=](const M34 &G) {
        return std::make_pair(Solid(Kind::Cylinder, frame_of(G), 4, 8),
                              Solid(Kind::Torus, frame_of(boolplace::compose(G, boolplace::shift(0, 0, 8 + d))), R, r));
    };
    p.placements = {moved};
    const double w = std::sqrt(r * r - d * d);
    p.va = 128 * kPi, p.vb = 2 * kPi * kPi * R * r * r, p.common = 2 * kPi * R * segment_area(r, -d);
    p.aa = 96 * kPi, p.ab = 4 * kPi * kPi * R * r;
    p.b_in_a = 2 * kPi * R * segment_arc(r, -d), p.a_in_b = 4 * kPi * R * w;
    p.curved = 64 * kPi + p.ab, p.rmin = r, p.ftol = 1e-2;
    p.flux_tol = 1e-8;
    p.ops = {boolops::Union, boolops::Intersection, boolops::AminusB, boolops::BminusA};
    p.cuts = {{boolops::Union, true, box_at(0, 10, 0, 10, -5, 15), (p.va + p.vb - p.common) / 4,
               "in the quadrant x, y >= 0"},
              {boolops::Intersection, true, box_at(-5, 5, -5, 5, 7.5, 15),
               2 * kPi * R * (segment_area(r, -d) - segment_area(r, -0.5 - d)), "above z = 7.5"}};
    return p;
}

// The cylinder r 1, h 2 standing on the cube [0, 4]^3, its base centre at
// (3, 2, 4 + dz), dz within the tolerance: its rim touches the cube's edge
// x = 4, z = 4, and its disc lies on the top face with opposite normals
// (the union one solid without it, no common volume).  Cut again: the
// union above z = 3 (the cube's slab 16 and the whole cylinder) and in the
// half y <= 2.5 (40 of the cube, the disc's part below y = 2.5 times 2),
// both clear of the touching point (4, 2, 4).
Pair cylinder_standing_on_cube(double dz, double seam, const M34 &moved)
{
    Pair p;
    p.label = "cylinder standing on a cube face touching an edge, " + std::to_string(dz) + " above it";
    p.A = [](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::scale(4, 4, 4));
        return kss_box(H.data());
    };
    const auto place = [=](const M34 &G) {
        return boolplace::compose(G, boolplace::compose(boolplace::shift(3, 2, 4 + dz), boolplace::turn(0, 0, 1, seam)));
    };
    p.B = [=](const M34 &G) { return kss_cyl(1, 2, place(G).data()); };
    p.solids = [=](const M34 &G) {
        return std::make_pair(Solid(Kind::Box, frame_of(G), 4, 4, 4), Solid(Kind::Cylinder, frame_of(place(G)), 1, 2));
    };
    p.placements = {moved};
    p.va = 64, p.vb = 2 * kPi;
    p.aa = 96, p.ab = 6 * kPi, p.opposite = kPi;
    p.curved = 4 * kPi, p.rmin = 1, p.ftol = 4e-3;
    p.cuts = {{boolops::Union, true, box_at(-1, 5, -1, 5, 3, 7), 16 + 2 * kPi, "above z = 3"},
              {boolops::Union, true, box_at(-1, 5, -1, 2.5, -1, 7), 40 + 2 * segment_area(1, 0.5),
               "in the half y <= 2.5"}};
    return p;
}

// Crossed equal cylinders r 45 as above, B's axis d into A from A's bottom
// plane (d < 0: outside it).  With y* = sqrt(r^2 - d^2) and S1, S2 the
// integrals from 0 of s and s^2 (s(y) = sqrt(r^2 - y^2)): common
// 4 (S2(y*) + d S1(y*)) (+ 8 (S2(r) - S2(y*)) for d > 0), A's lateral face
// inside B 4 r (y* + d asin(y* / r)) (+ 8 r (r - y*)), its disc inside B
// 4 S1(y*), B's lateral face inside A 4 r y* for d < 0 (8 r^2 - 4 r y*
// else).  Cut again in the half x >= 0 (a half each).
Pair crossed_cylinders_off(double d, double seamA, double seamB, const M34 &moved)
{
    constexpr double r = 45, h = 200, l = 100;
    Pair p;
    p.label = "crossed cylinders, an axis " + std::to_string(d) + " into the other's end plane";
    p.A = [=](const M34 &G) {
        const M34 H = boolplace::compose(G, boolplace::turn(0, 0, 1, seamA));
        return kss_cyl(r, h, H.data());
    };
    const M34 along_x = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const auto place = [=](const M34 &G) {
        return boolplace::compose(
            G, boolplace::compose(boolplace::shift(0, 0, d),
                                  boolplace::compose(along_x, boolplace::compose(boolplace::shift(0, 0, -l),
                                                                                  boolplace::turn(0, 0, 1, seamB)))));
    };
    p.B = [=](const M34 &G) { return kss_cyl(r, 2 * l, place(G).data()); };
    p.solids = [=](const M34 &G) {
        return std::make_pair(Solid(Kind::Cylinder, frame_of(G), r, h), Solid(Kind::Cylinder, frame_of(place(G)), r, 2 * l));
    };
    p.placements = {moved};
    const double ys = std::sqrt(r * r - d * d);
    const auto S2 = [&](double y) { return r * r * y - y * y * y / 3; };
    p.va = kPi * r * r * h, p.vb = kPi * r * r * 2 * l;
    p.common = 4 * (S2(ys) + d * int_s(r, ys)) + (d > 0 ? 8 * (S2(r) - S2(ys)) : 0.0);
    p.aa = 2 * kPi * r * (r + h), p.ab = 2 * kPi * r * (r + 2 * l);
    p.a_in_b = 4 * r * (ys + d * std::asin(ys / r)) + (d > 0 ? 8 * r * (r - ys) : 0.0) + 4 * int_s(r, ys);
    p.b_in_a = d >= 0 ? 8 * r * r - 4 * r * ys : 4 * r * ys;
    p.curved = 2 * kPi * r * (h + 2 * l), p.rmin = r, p.ftol = 0.1;
    p.flux_tol = 1e-6;
    p.ops = {boolops::Union, boolops::Intersection, boolops::AminusB};
    const Build half = box_at(0, 120, -60, 60, -60, 260);
    p.cuts = {{boolops::Union, true, half, (p.va + p.vb - p.common) / 2, "in the half x >= 0"},
              {boolops::AminusB, true, half, (p.va - p.common) / 2, "in the half x >= 0"}};
    return p;
}

} // namespace contact
} // namespace

TEST(BooleanFamilyMeshes, HalfCylinderInABlock)
{
    using namespace contact;
    run_contact_family("half cylinder in a block", {half_cylinder(0.0, kMoved[0]), half_cylinder(kPi, kMoved[1])});
}

TEST(BooleanFamilyMeshes, BallCentredOnACylindersTopDisc)
{
    using namespace contact;
    run_contact_family("ball on a cylinder's rim", {ball_on_rim(kMoved[0])});
}

TEST(BooleanFamilyMeshes, FrustumOnACubeFaceTouchingTwoEdges)
{
    using namespace contact;
    run_contact_family("frustum on a cube face", {frustum_on_cube(0.0, kMoved[0]), frustum_on_cube(2.0, kMoved[1])});
}

TEST(BooleanFamilyMeshes, FlatDishSunkIntoAFrustumsTop)
{
    using namespace contact;
    run_contact_family("flat dish", {flat_dish(false), flat_dish(true)});
}

TEST(BooleanFamilyMeshes, CrossedEqualCylindersAxisInAnEndPlane)
{
    using namespace contact;
    run_contact_family("crossed cylinders", {crossed_cylinders(0.0, 0.0, boolplace::identity()),
                                             crossed_cylinders(1.3, 4.1, kMoved[1])});
}

// The union of the half cylinder and its block keeps the block's end faces
// less the lower half discs: each is two corner pieces joined where the
// circle touches the edge y = -1, its one loop passing twice through that
// point.  Meshed alone, such a face gives proper polygons with one vertex
// at the point (the pieces' polygons meet there; with a record for each
// pass they ended one edge at the one and started the next at the other,
// code 4), and the pieces' area 2 - pi / 2 and what the chords of the
// arcs add to it (below ftol times the arcs' length).
TEST(BooleanFamilyMeshes, HalfCylinderInABlockWithinATolerance)
{
    using namespace contact;
    run_contact_family("half cylinder within a tolerance", {half_cylinder_off(0.9 * kBoolTol, kMoved[0]),
                                                            half_cylinder_off(-0.9 * kBoolTol, kMoved[1])});
}

TEST(BooleanFamilyMeshes, BallOnARimCentreTenTolerancesAbove)
{
    using namespace contact;
    run_contact_family("ball on a rim, centre above", {ball_on_rim_off(10 * kBoolTol, 4, kMoved[0])});
}

TEST(BooleanFamilyMeshes, BallOnARimRadiusTenTolerancesWider)
{
    using namespace contact;
    run_contact_family("ball on a rim, radius wider", {ball_on_rim_off(0, 4 + 10 * kBoolTol, boolplace::identity())});
}

TEST(BooleanFamilyMeshes, TorusOnARimWithinTolerances)
{
    using namespace contact;
    run_contact_family("torus on a rim within tolerances", {torus_on_rim_off(10 * kBoolTol, kMoved[1])});
}

TEST(BooleanFamilyMeshes, CylinderStandingOnACubeWithinTheTolerance)
{
    using namespace contact;
    run_contact_family("cylinder standing on a cube", {cylinder_standing_on_cube(5e-7, 0.7, kMoved[0])});
}

TEST(BooleanFamilyMeshes, CrossedCylindersAxisWithinATolerance)
{
    using namespace contact;
    run_contact_family("crossed cylinders within a tolerance",
                       {crossed_cylinders_off(-0.8 * kBoolTol, 2.1, 0.4, kMoved[1])});
}

TEST(BooleanFamilyMeshes, FaceWhoseLoopPassesTwiceThroughAPoint)
{
    ks_shell *A = kss_cyl(1, 2, boolplace::identity().data());
    ks_shell *B = contact::box_at(-1, 1, -1, 0, 0, 2)(boolplace::identity());
    ASSERT_TRUE(A && B);
    int err = 0;
    ks_shell *R = ks_sh_union(A, B, kBoolTol, &err);
    ASSERT_TRUE(R) << err;
    int pinched = 0;
    ks_face *f = R->face0;
    do {
        // the loop's trimming edges' starts in the parameter plane
        std::vector<std::pair<double, double>> starts;
        ks_tedge *te = f->ob->te0;
        do {
            double dom[4], P[3], D[3];
            ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom);
            ks_eval_crv_1(dom[0], reinterpret_cast<ks_ob *>(te->pedge), P, D);
            starts.push_back({P[0], P[1]});
            te = te->next;
        } while (te && te != f->ob->te0);
        bool twice = false;
        for (size_t i = 0; i < starts.size(); ++i)
            for (size_t j = i + 1; j < starts.size(); ++j)
                twice = twice || (std::fabs(starts[i].first - starts[j].first) < 1e-9 &&
                                  std::fabs(starts[i].second - starts[j].second) < 1e-9);
        if (twice) {
            ++pinched;
            OwnedSetup su;
            ks_tss_setup_subd_crit_ftol(su.s, 1e-3);
            Mesh m;
            ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &m.m), 0) << "face " << pinched;
            EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0);
            EXPECT_EQ(tsstest::polygon_faults(m.m), "");
            double area = 0, vol = 0;
            tsstest::area_and_volume(m.m, &area, &vol);
            EXPECT_GE(area, 2 - kPi / 2 - 1e-12);
            EXPECT_LE(area, 2 - kPi / 2 + 1e-3 * kPi);
            int at_point = 0;
            ks_tss_vert *v = m.m->vert;
            for (int i = 0; i < m.m->num_vert; ++i, v = v->next)
                at_point += std::hypot(v->xyz[0], v->xyz[1] + 1) < 1e-9;
            EXPECT_EQ(at_point, 1) << "vertices where the pieces touch";
        }
        f = f->next;
    } while (f && f != R->face0);
    EXPECT_EQ(pinched, 2) << "the block's two end faces";
    free_result(&R);
    free_shell(&A);
    free_shell(&B);
}

// The block less the cylinder is pinched along the ruling x = 0, y = -1;
// less the box |x| <= 0.2, y in [-1.5, -0.8], z in [0.5, 1.5] round it, the
// box's faces z = 0.5 and 1.5 keep the sliver between y = -1 and the
// circle: two pieces touching at (0, -1), inside the face's edge along
// y = -1 and inside its arc, where the face has no vertex.  The iso line
// x = 0 through that point cuts both edges; the polygons on either side
// must meet one vertex there (with one for each edge they ended one edge at
// the one and started the next at the other, code 4).  Each such face
// meshed alone: proper polygons, one vertex at the point, and the pieces'
// area 0.4 - 2 int_s(1, 0.2) and what the arc's chords add to it (below
// ftol times its length 2 asin 0.2).  The whole answer is meshed by the
// contact family above.
TEST(BooleanFamilyMeshes, FaceWhosePiecesTouchInsideTwoEdges)
{
    ks_shell *A = kss_cyl(1, 2, boolplace::identity().data());
    ks_shell *B = contact::box_at(-1, 1, -1, 0, 0, 2)(boolplace::identity());
    ks_shell *C = contact::box_at(-0.2, 0.2, -1.5, -0.8, 0.5, 1.5)(boolplace::identity());
    ASSERT_TRUE(A && B && C);
    int err = 0;
    ks_shell *R = ks_sh_diff(B, A, kBoolTol, &err);
    ASSERT_TRUE(R) << err;
    ks_shell *S = ks_sh_diff(R, C, kBoolTol, &err);
    ASSERT_TRUE(S) << err;
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(S)), 0);
    const double ftol = 1e-3, exact = 0.4 - 2 * contact::int_s(1, 0.2);
    int pinched = 0;
    ks_face *f = S->face0;
    do {
        // the face's corners in space: all on z = 0.5 or all on z = 1.5
        double z = NAN;
        bool level = true;
        ks_tedge *te = f->ob->te0;
        do {
            double dom[4], P[3], D[3], X[3];
            ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom);
            ks_eval_crv_1(dom[0], reinterpret_cast<ks_ob *>(te->pedge), P, D);
            ks_eval2_0(P[0], P[1], reinterpret_cast<ks_ob *>(f->srf), X);
            if (std::isnan(z))
                z = X[2];
            level = level && std::fabs(X[2] - z) < 1e-9 && (std::fabs(z - 0.5) < 1e-9 || std::fabs(z - 1.5) < 1e-9);
            te = te->next;
        } while (te && te != f->ob->te0);
        if (level) {
            ++pinched;
            OwnedSetup su;
            ks_tss_setup_subd_crit_ftol(su.s, ftol);
            Mesh m;
            ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &m.m), 0) << "z = " << z;
            EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0);
            EXPECT_EQ(tsstest::polygon_faults(m.m), "");
            double area = 0, vol = 0;
            tsstest::area_and_volume(m.m, &area, &vol);
            EXPECT_GE(area, exact - 1e-12) << "z = " << z;
            EXPECT_LE(area, exact + ftol * 2 * std::asin(0.2)) << "z = " << z;
            int at_point = 0;
            ks_tss_vert *v = m.m->vert;
            for (int i = 0; i < m.m->num_vert; ++i, v = v->next)
                at_point += std::hypot(v->xyz[0], v->xyz[1] + 1) < 1e-9 && std::fabs(v->xyz[2] - z) < 1e-9;
            EXPECT_EQ(at_point, 1) << "vertices where the pieces touch, z = " << z;
        }
        f = f->next;
    } while (f && f != S->face0);
    EXPECT_EQ(pinched, 2) << "the box's faces z = 0.5 and 1.5";
    free_result(&S);
    free_result(&R);
    free_shell(&A);
    free_shell(&B);
    free_shell(&C);
}

// The union of the half cylinder and the block whose side is e inside the
// tangent plane (y0 = -1 + e): the boolean takes the circle as touching
// the side and keeps each of the block's end faces as one loop, the lower
// half circle from (-1, 0) to (1, 0) and the block's edges, the circle
// running up to e past the edge y = y0, which bounds the face's parameter
// domain.  Each end face meshed alone: code 0, proper polygons, its area
// that of the block's end less the half disc above y0, 2 (1 - e) -
// (pi / 2 - (t - d h)) (d = 1 - e, h = sqrt(1 - d^2), t = acos d), and no
// more than the arc's chords add to it (ftol times its length pi); the
// face's p-curves as they were before.
TEST(BooleanFamilyMeshes, FaceWhoseLoopRunsJustPastItsDomain)
{
    const double ftol = 1e-3;
    for (double e : {0.9 * kBoolTol, 0.3 * kBoolTol}) {
        const double d = 1 - e, h = std::sqrt(1 - d * d), t = std::acos(d);
        const double exact = 2 * (1 - e) - (kPi / 2 - (t - d * h));
        ks_shell *A = kss_cyl(1, 2, boolplace::identity().data());
        ks_shell *B = contact::box_at(-1, 1, -1 + e, 0, 0, 2)(boolplace::identity());
        ASSERT_TRUE(A && B);
        int err = 0;
        ks_shell *R = ks_sh_union(A, B, kBoolTol, &err);
        ASSERT_TRUE(R) << err;
        ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0) << e;
        int ends = 0;
        ks_face *f = R->face0;
        do {
            // the loop's starts in space (four, all on z = 0 or all on
            // z = 2) and its p-curves' points at fixed parameters
            std::vector<double> before;
            int n = 0;
            bool level = true;
            double z = NAN;
            ks_tedge *te = f->ob->te0;
            do {
                double dom[4], P[3], X[3];
                ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom);
                for (int k = 0; k <= 4; ++k) {
                    ks_eval1_0(dom[0] + 0.25 * k * (dom[1] - dom[0]), reinterpret_cast<ks_ob *>(te->pedge), P);
                    before.insert(before.end(), {P[0], P[1]});
                    if (k == 0) {
                        ks_eval2_0(P[0], P[1], reinterpret_cast<ks_ob *>(f->srf), X);
                        z = std::isnan(z) ? X[2] : z;
                        level = level && std::fabs(X[2] - z) < 1e-9 && (std::fabs(z) < 1e-9 || std::fabs(z - 2) < 1e-9);
                    }
                }
                ++n;
                te = te->next;
            } while (te && te != f->ob->te0);
            if (level && n == 4) {
                ++ends;
                const std::string what = "e " + std::to_string(e) + ", z = " + std::to_string(z);
                OwnedSetup su;
                ks_tss_setup_subd_crit_ftol(su.s, ftol);
                Mesh m;
                ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &m.m), 0) << what;
                EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0) << what;
                EXPECT_EQ(tsstest::polygon_faults(m.m), "") << what;
                double area = 0, vol = 0;
                tsstest::area_and_volume(m.m, &area, &vol);
                // the vertices on the arc below y0 sit at most e off it
                EXPECT_GE(area, exact - 4 * e * h) << what;
                EXPECT_LE(area, exact + ftol * kPi) << what;
                std::vector<double> after;
                te = f->ob->te0;
                do {
                    double dom[4], P[3];
                    ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom);
                    for (int k = 0; k <= 4; ++k) {
                        ks_eval1_0(dom[0] + 0.25 * k * (dom[1] - dom[0]), reinterpret_cast<ks_ob *>(te->pedge), P);
                        after.insert(after.end(), {P[0], P[1]});
                    }
                    te = te->next;
                } while (te && te != f->ob->te0);
                EXPECT_EQ(after, before) << what << ": the face's p-curves changed";
            }
            f = f->next;
        } while (f && f != R->face0);
        EXPECT_EQ(ends, 2) << "the block's two end faces, e " << e;
        free_result(&R);
        free_shell(&A);
        free_shell(&B);
    }
}
