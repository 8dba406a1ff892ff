// Randomised shell booleans over primitives that rest on, stand on, are
// stacked on and touch each other, and that cross each other along lines,
// circles and faces: boxes, cylinders, frustums, spheres and tori, coaxial
// and not, sharing faces, circles and lines.  Each family draws its sizes
// and placements from its own fixed seed, meeting its modes of contact in
// turn; about half of its cases move both operands by one random rigid
// motion, which changes no answer.
//
// Every case runs union, intersection and difference, each with the
// operands as a host builds them (disc edges unprepared) and again after
// kss_prepare on both.  Each run is one of
// - right: a result that is closed (every edge twinned, ks_check 0) with
//   the exact volume (within tol x area plus the integral's error) and the
//   exact area, or a null answer with *err 0 whose settlement by
//   ks_q_sh_in_sh (0 apart, 1 B inside A, 2 A inside B) has the exact
//   volume and area, as a caller settles it;
// - wrong: anything else that claims success (printed with its case);
// - refused: a reported failure (*err set), printed with the error hook's
//   routine/location reports.
// The test prints one line per case (the outcomes of its six runs), the
// wrong and refused runs in full, and a table of the three counts per
// family; it asserts no wrong answer and fewer than 1 % of the runs refused.
//
// The exact answers are closed forms written as the areas of each
// operand's boundary inside the other, plus the face regions the two share
// with the same or opposite orientation.  So that no case rests on a wrong
// truth, each case's common volume is checked against the common vertical
// chord summed over a dense grid, and the first cases of each family check
// the operands' volumes by Green's theorem on the built shells (kss_flux).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host_solids.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "boolean_pair_check.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"

namespace {

constexpr double kTol = 1e-6;
constexpr double kPi = M_PI;

// ------------------------------------------------------------ placements

// A 3x4 affine map, rows x' = m[0..2] . x + m[3], ...
struct Map {
    double m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

Map compose(const Map &a, const Map &b) // a after b
{
    Map c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            c.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j];
        c.m[4 * i + 3] = a.m[4 * i] * b.m[3] + a.m[4 * i + 1] * b.m[7] + a.m[4 * i + 2] * b.m[11] + a.m[4 * i + 3];
    }
    return c;
}

Map shift(double x, double y, double z)
{
    Map t;
    t.m[3] = x, t.m[7] = y, t.m[11] = z;
    return t;
}

Map stretch(double x, double y, double z)
{
    Map t;
    t.m[0] = x, t.m[5] = y, t.m[10] = z;
    return t;
}

// The turn by angle about the unit axis (ax, ay, az).
Map turn(double ax, double ay, double az, double angle)
{
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Map t;
    const double R[9] = {c + ax * ax * k,      ax * ay * k - az * s, ax * az * k + ay * s,
                         ay * ax * k + az * s, c + ay * ay * k,      ay * az * k - ax * s,
                         az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[4 * i + j] = R[3 * i + j];
    return t;
}

Map spin(double angle) { return turn(0, 0, 1, angle); }

// The z axis laid along x (x -> y, y -> z, z -> x).
Map z_to_x()
{
    Map t;
    const double R[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[4 * i + j] = R[3 * i + j];
    return t;
}

// ------------------------------------------------------------ primitives

// One operand in the case's own frame: how to build it, its exact volume
// and area, and its chord along the vertical line through (x, y) for the
// numeric check of the common volume.
struct Prim {
    enum Kind { Box, Frustum, XFrustum, Sphere, Torus } kind = Box;
    // Box: centre (cx, cy) of its footprint lx by ly turned by ang, over
    // [z0, z1].  Frustum: axis x = cx, y = cy, radius r0 at z0 and r1 at
    // z1.  XFrustum: axis along x at y = cy, z = cz, radius r0 at x = z0
    // and r1 at x = z1.  Sphere: centre (cx, cy, cz), radius r0.  Torus:
    // axis x = cx, y = cy, mid-plane z = cz, centre circle r0, tube r1.
    double cx = 0, cy = 0, cz = 0, lx = 0, ly = 0, ang = 0, z0 = 0, z1 = 0, r0 = 0, r1 = 0;
    double seam = 0;           // turn about its own axis (where the seams lie)
    double sax[3] = {0, 0, 1}; // sphere: axis of that turn

    double volume() const
    {
        switch (kind) {
        case Box:
            return lx * ly * (z1 - z0);
        case Frustum:
        case XFrustum:
            return kPi * (z1 - z0) * (r0 * r0 + r0 * r1 + r1 * r1) / 3;
        case Sphere:
            return 4.0 / 3.0 * kPi * r0 * r0 * r0;
        default:
            return 2 * kPi * kPi * r0 * r1 * r1;
        }
    }
    double area() const
    {
        switch (kind) {
        case Box:
            return 2 * (lx * ly + (lx + ly) * (z1 - z0));
        case Frustum:
        case XFrustum:
            return kPi * (r0 + r1) * std::hypot(r1 - r0, z1 - z0) + kPi * (r0 * r0 + r1 * r1);
        case Sphere:
            return 4 * kPi * r0 * r0;
        default:
            return 4 * kPi * kPi * r0 * r1;
        }
    }
    // The shell, placed by the case's motion M.
    ks_shell *build(const Map &M) const
    {
        switch (kind) {
        case Box: {
            const Map H = compose(M, compose(shift(cx, cy, z0),
                                             compose(spin(ang), compose(shift(-lx / 2, -ly / 2, 0),
                                                                        stretch(lx, ly, z1 - z0)))));
            return kss_box(H.m);
        }
        case Frustum: {
            const Map H = compose(M, compose(shift(cx, cy, z0), spin(seam)));
            return kss_cone(r0, r1, z1 - z0, H.m);
        }
        case XFrustum: {
            const Map H = compose(M, compose(shift(z0, cy, cz), compose(z_to_x(), spin(seam))));
            return kss_cone(r0, r1, z1 - z0, H.m);
        }
        case Sphere: {
            double O[3] = {0, 0, 0};
            int err = 0;
            ks_shell *s = ks_sh_sph_wop(O, r0, 1e-6, &err);
            if (!s || err)
                return s;
            const Map H = compose(M, compose(shift(cx, cy, cz), turn(sax[0], sax[1], sax[2], seam)));
            kss_apply(s, H.m);
            return s;
        }
        default: {
            const Map H = compose(M, compose(shift(cx, cy, cz), spin(seam)));
            return kss_torus(r0, r1, H.m);
        }
        }
    }
    // The part of the vertical line through (x, y) inside: false when none.
    bool chord(double x, double y, double &a, double &b) const
    {
        switch (kind) {
        case Box: {
            const double c = std::cos(ang), s = std::sin(ang), px = c * (x - cx) + s * (y - cy),
                         py = -s * (x - cx) + c * (y - cy);
            if (std::fabs(px) > lx / 2 || std::fabs(py) > ly / 2)
                return false;
            a = z0, b = z1;
            return true;
        }
        case Frustum: {
            const double rho = std::hypot(x - cx, y - cy), h = z1 - z0, k = (r1 - r0) / h;
            a = z0, b = z1;
            if (k > 0)
                a = std::max(a, z0 + (rho - r0) / k);
            else if (k < 0)
                b = std::min(b, z0 + (rho - r0) / k);
            else if (rho > r0)
                return false;
            return a < b;
        }
        case XFrustum: {
            if (x < z0 || x > z1)
                return false;
            const double rho = r0 + (r1 - r0) * (x - z0) / (z1 - z0), q = rho * rho - (y - cy) * (y - cy);
            if (q <= 0)
                return false;
            a = cz - std::sqrt(q), b = cz + std::sqrt(q);
            return true;
        }
        case Sphere: {
            const double q = r0 * r0 - (x - cx) * (x - cx) - (y - cy) * (y - cy);
            if (q <= 0)
                return false;
            a = cz - std::sqrt(q), b = cz + std::sqrt(q);
            return true;
        }
        default: {
            const double rho = std::hypot(x - cx, y - cy), q = r1 * r1 - (rho - r0) * (rho - r0);
            if (q <= 0)
                return false;
            a = cz - std::sqrt(q), b = cz + std::sqrt(q);
            return true;
        }
        }
    }
    // A box around its footprint.
    void footprint(double lo[2], double hi[2]) const
    {
        double e = 0;
        switch (kind) {
        case Box:
            if (ang == 0) { // exact, so that the grid's cells do not straddle its sides
                lo[0] = cx - lx / 2, hi[0] = cx + lx / 2, lo[1] = cy - ly / 2, hi[1] = cy + ly / 2;
                return;
            }
            e = 0.5 * std::hypot(lx, ly);
            break;
        case Frustum:
            e = std::max(r0, r1);
            break;
        case XFrustum:
            lo[0] = z0, hi[0] = z1;
            lo[1] = cy - std::max(r0, r1), hi[1] = cy + std::max(r0, r1);
            return;
        case Sphere:
            e = r0;
            break;
        default:
            e = r0 + r1;
        }
        lo[0] = cx - e, hi[0] = cx + e, lo[1] = cy - e, hi[1] = cy + e;
    }
};

Prim box(double cx, double cy, double lx, double ly, double ang, double z0, double z1)
{
    Prim p;
    p.kind = Prim::Box;
    p.cx = cx, p.cy = cy, p.lx = lx, p.ly = ly, p.ang = ang, p.z0 = z0, p.z1 = z1;
    return p;
}

Prim frustum(double cx, double cy, double r0, double r1, double z0, double z1, double seam)
{
    Prim p;
    p.kind = Prim::Frustum;
    p.cx = cx, p.cy = cy, p.r0 = r0, p.r1 = r1, p.z0 = z0, p.z1 = z1, p.seam = seam;
    return p;
}

Prim cylinder(double cx, double cy, double r, double z0, double z1, double seam)
{
    return frustum(cx, cy, r, r, z0, z1, seam);
}

// Axis along x from x0 to x1 through (y, z) = (cy, cz).
Prim xfrustum(double cy, double cz, double r0, double r1, double x0, double x1, double seam)
{
    Prim p;
    p.kind = Prim::XFrustum;
    p.cy = cy, p.cz = cz, p.r0 = r0, p.r1 = r1, p.z0 = x0, p.z1 = x1, p.seam = seam;
    return p;
}

Prim sphere(double cx, double cy, double cz, double r, std::mt19937 &g)
{
    std::uniform_real_distribution<double> u(-1, 1), a(0, 2 * kPi);
    Prim p;
    p.kind = Prim::Sphere;
    p.cx = cx, p.cy = cy, p.cz = cz, p.r0 = r;
    p.sax[0] = u(g), p.sax[1] = u(g), p.sax[2] = u(g) + 2; // never null
    p.seam = a(g);
    return p;
}

Prim torus(double cx, double cy, double cz, double R, double a, double seam)
{
    Prim p;
    p.kind = Prim::Torus;
    p.cx = cx, p.cy = cy, p.cz = cz, p.r0 = R, p.r1 = a, p.seam = seam;
    return p;
}

// ------------------------------------------------------------ exact forms

// The area common to two discs of radii a and b with centres d apart.
double lens(double a, double b, double d)
{
    if (d >= a + b)
        return 0;
    if (d <= std::fabs(a - b))
        return kPi * std::min(a, b) * std::min(a, b);
    const double x = a * a * std::acos((d * d + a * a - b * b) / (2 * d * a)) +
                     b * b * std::acos((d * d + b * b - a * a) / (2 * d * b));
    return x - 0.5 * std::sqrt((-d + a + b) * (d + a - b) * (d - a + b) * (d + a + b));
}

// The angle of the circle of radius a that lies strictly inside the
// circle of radius b, centres d apart (circles that coincide: 0, the
// caller counts them as a shared face).
double arc_inside(double a, double b, double d)
{
    if (d >= a + b || d + b <= a)
        return 0;
    if (d + a <= b)
        return 2 * kPi;
    return 2 * std::acos((d * d + a * a - b * b) / (2 * d * a));
}

// The area of the convex polygon p clipped by the convex polygon q (both
// counter-clockwise).
double clipped_area(std::vector<std::array<double, 2>> p, const std::vector<std::array<double, 2>> &q)
{
    for (size_t i = 0; i < q.size() && !p.empty(); ++i) {
        const auto &a = q[i], &b = q[(i + 1) % q.size()];
        auto side = [&](const std::array<double, 2> &x) {
            return (b[0] - a[0]) * (x[1] - a[1]) - (b[1] - a[1]) * (x[0] - a[0]);
        };
        std::vector<std::array<double, 2>> out;
        for (size_t k = 0; k < p.size(); ++k) {
            const auto &u = p[k], &v = p[(k + 1) % p.size()];
            const double su = side(u), sv = side(v);
            if (su >= 0)
                out.push_back(u);
            if ((su >= 0) != (sv >= 0)) {
                const double t = su / (su - sv);
                out.push_back({u[0] + t * (v[0] - u[0]), u[1] + t * (v[1] - u[1])});
            }
        }
        p = out;
    }
    double s = 0;
    for (size_t k = 0; k < p.size(); ++k)
        s += p[k][0] * p[(k + 1) % p.size()][1] - p[(k + 1) % p.size()][0] * p[k][1];
    return 0.5 * s;
}

std::vector<std::array<double, 2>> footprint_polygon(const Prim &b)
{
    const double c = std::cos(b.ang), s = std::sin(b.ang);
    std::vector<std::array<double, 2>> out;
    const double X[4] = {-1, 1, 1, -1}, Y[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        const double x = X[k] * b.lx / 2, y = Y[k] * b.ly / 2;
        out.push_back({b.cx + c * x - s * y, b.cy + s * x + c * y});
    }
    return out;
}

// Gauss-Legendre, 20 points on [-1, 1].
const double kGx[10] = {0.0765265211334973, 0.2277858511416451, 0.3737060887154195, 0.5108670019508271,
                        0.6360536807265150, 0.7463319064601508, 0.8391169718222188, 0.9122344282513259,
                        0.9639719272779138, 0.9931285991850949};
const double kGw[10] = {0.1527533871307258, 0.1491729864726037, 0.1420961093183820, 0.1316886384491766,
                        0.1181945319615184, 0.1019301198172404, 0.0832767415767048, 0.0626720483341091,
                        0.0406014298003869, 0.0176140071391521};

template <class F> double gauss(F f, double a, double b)
{
    const double c = 0.5 * (a + b), h = 0.5 * (b - a);
    double s = 0;
    for (int k = 0; k < 10; ++k)
        s += kGw[k] * (f(c - h * kGx[k]) + f(c + h * kGx[k]));
    return s * h;
}

// The area of the disc of radius r about the origin with y < p and z < q.
// With y = r sin t the chord is smooth in t between the angles where the
// clip by q starts or stops, so Gauss-Legendre on each piece is exact to
// rounding.
double disc_quadrant(double r, double p, double q)
{
    if (p <= -r || q <= -r)
        return 0;
    const double tmax = p >= r ? kPi / 2 : std::asin(p / r);
    std::vector<double> br{-kPi / 2, tmax};
    if (std::fabs(q) < r)
        for (double t : {std::acos(std::fabs(q) / r), -std::acos(std::fabs(q) / r)})
            if (t > -kPi / 2 && t < tmax)
                br.push_back(t);
    std::sort(br.begin(), br.end());
    auto f = [&](double t) {
        const double s = r * std::cos(t);
        return std::max(0.0, std::min(q, s) + s) * r * std::cos(t);
    };
    double a = 0;
    for (size_t k = 0; k + 1 < br.size(); ++k)
        a += gauss(f, br[k], br[k + 1]);
    return a;
}

// The angle of the circle of radius r about the origin with y < p and
// z < q.
double arc_quadrant(double r, double p, double q)
{
    std::vector<double> br{0, 2 * kPi};
    auto add = [&](double t) {
        t = std::fmod(t + 4 * kPi, 2 * kPi);
        br.push_back(t);
    };
    if (std::fabs(p) < r)
        add(std::acos(p / r)), add(-std::acos(p / r));
    if (std::fabs(q) < r)
        add(std::asin(q / r)), add(kPi - std::asin(q / r));
    std::sort(br.begin(), br.end());
    double a = 0;
    for (size_t k = 0; k + 1 < br.size(); ++k) {
        const double t = 0.5 * (br[k] + br[k + 1]);
        if (r * std::cos(t) < p && r * std::sin(t) < q)
            a += br[k + 1] - br[k];
    }
    return a;
}

// ------------------------------------------------------------ cases

// One pair with its exact answers.  ain and bin: the areas of A's boundary
// strictly inside B and of B's boundary strictly inside A; same and opp:
// the face regions both boundaries share with the same or with opposite
// outward normals.  With aout and bout the rest of each boundary, the union
// is bounded by aout + bout + same, the intersection by ain + bin + same,
// and A minus B by aout + bin + opp.
struct Case {
    std::string what;
    Prim a, b;
    double common = 0, ain = 0, bin = 0, same = 0, opp = 0;
};

Case swapped(Case c)
{
    std::swap(c.a, c.b);
    std::swap(c.ain, c.bin);
    c.what += " (swapped)";
    return c;
}

std::string fmt(const char *f, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                double g = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d, e, g);
    return buf;
}

// The numeric common volume: the common vertical chord summed over an
// n x n grid (midpoint rule) over the footprints' overlap.
double chord_common(const Prim &A, const Prim &B, int n = 300)
{
    double alo[2], ahi[2], blo[2], bhi[2], lo[2], hi[2];
    A.footprint(alo, ahi);
    B.footprint(blo, bhi);
    for (int i = 0; i < 2; ++i) {
        lo[i] = std::max(alo[i], blo[i]);
        hi[i] = std::min(ahi[i], bhi[i]);
        if (!(lo[i] < hi[i]))
            return 0;
    }
    const double dx = (hi[0] - lo[0]) / n, dy = (hi[1] - lo[1]) / n;
    double s = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = lo[0] + (i + 0.5) * dx, y = lo[1] + (j + 0.5) * dy;
            double a0, a1, b0, b1;
            if (A.chord(x, y, a0, a1) && B.chord(x, y, b0, b1))
                s += std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
        }
    return s * dx * dy;
}

using Rng = std::mt19937;

double uni(Rng &g, double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
int pick(Rng &g, int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); }
double angle(Rng &g) { return uni(g, 0, 2 * kPi); }

// A random offset of length d.
void offset(Rng &g, double d, double &x, double &y)
{
    const double t = angle(g);
    x = d * std::cos(t), y = d * std::sin(t);
}

// --- stacked, standing on, resting on: the operands only touch.

// A cylinder or frustum standing on the top disc of a cylinder or frustum,
// or hanging under its bottom disc: coaxial with equal discs (stacked),
// smaller and inside the disc (standing on; its rim may touch the disc's
// rim), or overhanging the rim (sharing a lens).
Case disc_on_disc(Rng &g, int k, bool frustums)
{
    Case c;
    const double ra = uni(g, 0.5, 2.5), ha = uni(g, 0.5, 3), hb = uni(g, 0.5, 3);
    const double top = frustums ? uni(g, 0.4, 1.6) * ra : ra; // A's top radius
    const int mode = k % 4;
    double rb = top, d = 0;
    const char *how = "stacked coaxially";
    if (mode == 1) {
        rb = uni(g, 0.2, 0.9) * top, d = uni(g, 0, 0.95) * (top - rb), how = "standing on the disc";
    } else if (mode == 2) {
        rb = uni(g, 0.2, 0.9) * top, d = top - rb, how = "standing on the disc, rims touching";
    } else if (mode == 3) {
        rb = uni(g, 0.3, 1.5) * top;
        d = uni(g, std::fabs(top - rb) + 0.05 * rb, top + rb - 0.05 * rb);
        how = "overhanging the rim";
    }
    const double rbt = frustums ? uni(g, 0.4, 1.6) * rb : rb; // B's far radius
    double dx, dy;
    offset(g, d, dx, dy);
    c.a = frustum(0, 0, ra, top, 0, ha, angle(g));
    c.b = frustum(dx, dy, rb, rbt, ha, ha + hb, angle(g));
    c.opp = lens(top, rb, d);
    c.what = std::string(frustums ? "frustum " : "cylinder ") + how +
             fmt(": A r %.6g..%.6g h %.6g, B r %.6g..%.6g h %.6g", ra, top, ha, rb, rbt, hb) + fmt(", offset %.6g", d);
    if (pick(g, 2)) { // hang B under A instead: turn the pair over
        c.a.z0 = -ha, c.a.z1 = 0, std::swap(c.a.r0, c.a.r1);
        c.b.z0 = -ha - hb, c.b.z1 = -ha, std::swap(c.b.r0, c.b.r1);
        c.what += ", B under A";
    }
    return pick(g, 2) ? swapped(c) : c;
}

// A box standing on a disc (its footprint inside the disc), or a cylinder
// or frustum standing on a box's face (its disc inside the face).
Case box_and_disc(Rng &g, int k)
{
    Case c;
    if (k % 2) {
        const double r = uni(g, 0.8, 2.5), h = uni(g, 0.5, 2.5), rt = pick(g, 2) ? r : uni(g, 0.5, 1.5) * r;
        const double lx = uni(g, 0.2, 1.3) * rt, ly = uni(g, 0.2, 1.3) * rt;
        // The footprint's half diagonal is at most 0.92 rt: it fits.
        const double room = rt - 0.5 * std::hypot(lx, ly);
        double dx, dy;
        offset(g, uni(g, 0, 0.95) * room, dx, dy);
        c.a = frustum(0, 0, r, rt, 0, h, angle(g));
        c.b = box(dx, dy, lx, ly, angle(g), h, h + uni(g, 0.3, 2));
        c.opp = lx * ly;
        c.what = fmt("box %.6g x %.6g standing on a disc r %.6g (frustum from r %.6g, h %.6g), offset %.6g", lx, ly,
                     rt, r, h, std::hypot(dx, dy));
    } else {
        const double lx = uni(g, 1, 4), ly = uni(g, 1, 4), lz = uni(g, 0.5, 2);
        const double rb = uni(g, 0.1, 0.48) * std::min(lx, ly), rt = pick(g, 2) ? rb : uni(g, 0.3, 2) * rb;
        const double x = uni(g, -0.5 * lx + rb, 0.5 * lx - rb), y = uni(g, -0.5 * ly + rb, 0.5 * ly - rb);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = frustum(x, y, rb, rt, lz, lz + uni(g, 0.3, 2), angle(g));
        c.opp = kPi * rb * rb;
        c.what = fmt("frustum r %.6g..%.6g standing on a box %.6g x %.6g x %.6g", rb, rt, lx, ly, lz) +
                 fmt(" at (%.6g, %.6g)", x, y);
    }
    return pick(g, 2) ? swapped(c) : c;
}

// A box on a box, turned or not, their footprints overlapping in part.
Case box_on_box(Rng &g, int k)
{
    Case c;
    const double la = uni(g, 0.5, 3), wa = uni(g, 0.5, 3), ha = uni(g, 0.3, 2);
    const double lb = uni(g, 0.3, 2), wb = uni(g, 0.3, 2), turn_b = k % 2 ? 0.0 : uni(g, 0.1, 1.4);
    const double x = uni(g, -0.5 * la, 0.5 * la), y = uni(g, -0.5 * wa, 0.5 * wa);
    c.a = box(0, 0, la, wa, 0, 0, ha);
    c.b = box(x, y, lb, wb, turn_b, ha, ha + uni(g, 0.3, 2));
    c.opp = clipped_area(footprint_polygon(c.b), footprint_polygon(c.a));
    c.what = fmt("box %.6g x %.6g on a box %.6g x %.6g, at (%.6g, %.6g)", lb, wb, la, wa, x, y) +
             fmt(" turned %.6g", turn_b);
    return pick(g, 2) ? swapped(c) : c;
}

// A sphere resting on a face at one point: on a box, a disc, a frustum's
// top, another sphere; or inside a box or a cylinder, on its floor (and
// touching the cylinder's wall), or inside a sphere touching it.
Case sphere_resting(Rng &g, int k)
{
    Case c;
    const double R = uni(g, 0.3, 1.5);
    const int mode = k % 6;
    if (mode == 0) {
        const double lx = uni(g, 0.5, 3), ly = uni(g, 0.5, 3), lz = uni(g, 0.3, 2);
        const double x = uni(g, -0.45 * lx, 0.45 * lx), y = uni(g, -0.45 * ly, 0.45 * ly);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = sphere(x, y, lz + R, R, g);
        c.what = fmt("sphere r %.6g resting on a box %.6g x %.6g x %.6g at (%.6g, %.6g)", R, lx, ly, lz, x, y);
    } else if (mode == 1) {
        const double r0 = uni(g, 0.5, 2.5), r1 = pick(g, 2) ? r0 : uni(g, 0.3, 1.5) * r0, h = uni(g, 0.3, 2);
        double x, y;
        offset(g, uni(g, 0, 0.95) * r1, x, y);
        c.a = frustum(0, 0, r0, r1, 0, h, angle(g));
        c.b = sphere(x, y, h + R, R, g);
        c.what = fmt("sphere r %.6g resting on a disc r %.6g (frustum from r %.6g, h %.6g) at offset %.6g", R, r1, r0,
                     h, std::hypot(x, y));
    } else if (mode == 2) {
        const double R2 = uni(g, 0.3, 1.5);
        const double t = angle(g), p = uni(g, -1.4, 1.4);
        const double d = R + R2;
        c.a = sphere(0, 0, 0, R2, g);
        c.b = sphere(d * std::cos(p) * std::cos(t), d * std::cos(p) * std::sin(t), d * std::sin(p), R, g);
        c.what = fmt("sphere r %.6g resting on a sphere r %.6g, direction (%.6g, %.6g)", R, R2, t, p);
    } else if (mode == 3) {
        const double lx = uni(g, 2.2, 4) * R, ly = uni(g, 2.2, 4) * R, lz = uni(g, 2.2, 4) * R;
        const double x = uni(g, -0.5 * lx + 1.05 * R, 0.5 * lx - 1.05 * R),
                     y = uni(g, -0.5 * ly + 1.05 * R, 0.5 * ly - 1.05 * R);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = sphere(x, y, R, R, g);
        c.common = c.b.volume();
        c.bin = c.b.area();
        c.what = fmt("sphere r %.6g on the floor inside a box %.6g x %.6g x %.6g at (%.6g, %.6g)", R, lx, ly, lz, x, y);
    } else if (mode == 5) {
        const double R2 = uni(g, 1.2, 3) * R, t = angle(g), p = uni(g, -1.4, 1.4), d = R2 - R;
        c.a = sphere(0, 0, 0, R2, g);
        c.b = sphere(d * std::cos(p) * std::cos(t), d * std::cos(p) * std::sin(t), d * std::sin(p), R, g);
        c.common = c.b.volume();
        c.bin = c.b.area();
        c.what = fmt("sphere r %.6g inside a sphere r %.6g touching it, direction (%.6g, %.6g)", R, R2, t, p);
    } else {
        const double rc = uni(g, 1.2, 3) * R, h = uni(g, 2.2, 4) * R;
        double x, y;
        offset(g, rc - R, x, y);
        c.a = cylinder(0, 0, rc, 0, h, angle(g));
        c.b = sphere(x, y, R, R, g);
        c.common = c.b.volume();
        c.bin = c.b.area();
        c.what = fmt("sphere r %.6g inside a cylinder r %.6g h %.6g, on its floor and at its wall", R, rc, h);
    }
    return pick(g, 2) ? swapped(c) : c;
}

// A sphere whose centre lies on a disc or on a box face, its circle on the
// face inside the face (up to the disc's rim: the equator on the rim).
Case sphere_centred_on_face(Rng &g, int k)
{
    Case c;
    const double R = uni(g, 0.3, 1.5);
    if (k % 3 != 2) {
        const bool rim = k % 3 == 1;
        const double r = rim ? R : uni(g, 1.05, 2) * R, h = uni(g, 1.1, 3) * R;
        double x = 0, y = 0;
        if (!rim)
            offset(g, uni(g, 0, 0.95) * (r - R), x, y);
        c.a = cylinder(0, 0, r, 0, h, angle(g));
        c.b = sphere(x, y, h, R, g);
        c.what = fmt("sphere r %.6g centred on a disc r %.6g (h %.6g) at offset %.6g", R, r, h, std::hypot(x, y)) +
                 (rim ? ", equator on the rim" : "");
    } else {
        const double lx = uni(g, 2.1, 4) * R, ly = uni(g, 2.1, 4) * R, lz = uni(g, 1.1, 3) * R;
        const double x = uni(g, -0.5 * lx + R, 0.5 * lx - R), y = uni(g, -0.5 * ly + R, 0.5 * ly - R);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = sphere(x, y, lz, R, g);
        c.what = fmt("sphere r %.6g centred on a box face %.6g x %.6g (depth %.6g) at (%.6g, %.6g)", R, lx, ly, lz, x,
                     y);
    }
    c.common = 2.0 / 3.0 * kPi * R * R * R;
    c.ain = kPi * R * R;
    c.bin = 2 * kPi * R * R;
    return pick(g, 2) ? swapped(c) : c;
}

// --- crossing along circles, lines and faces.

// A sphere through a disc or a box face: a circle of the sphere on the
// face, the cap beyond it inside the solid.
Case sphere_through_face(Rng &g, int k)
{
    Case c;
    const double R = uni(g, 0.3, 1.5), t = uni(g, -0.8, 0.8) * R; // centre above the face
    const double hc = R - t, rho = std::sqrt(R * R - t * t);
    if (k % 2) {
        const double r = uni(g, 1.05, 2) * R, h = uni(g, 1.1, 2) * (R - t) + 0.05;
        double x, y;
        offset(g, uni(g, 0, 0.95) * (r - R), x, y);
        c.a = cylinder(0, 0, r, 0, h, angle(g));
        c.b = sphere(x, y, h + t, R, g);
        c.what = fmt("sphere r %.6g through a disc r %.6g (h %.6g), centre %.6g above it, offset %.6g", R, r, h, t,
                     std::hypot(x, y));
    } else {
        const double lx = uni(g, 2.1, 4) * R, ly = uni(g, 2.1, 4) * R, lz = uni(g, 1.1, 2) * (R - t) + 0.05;
        const double x = uni(g, -0.5 * lx + R, 0.5 * lx - R), y = uni(g, -0.5 * ly + R, 0.5 * ly - R);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = sphere(x, y, lz + t, R, g);
        c.what = fmt("sphere r %.6g through a box face %.6g x %.6g (depth %.6g), centre %.6g above it", R, lx, ly, lz,
                     t);
    }
    c.common = kPi * hc * hc * (3 * R - hc) / 3;
    c.ain = kPi * rho * rho;
    c.bin = 2 * kPi * R * hc;
    return pick(g, 2) ? swapped(c) : c;
}

// Two parallel cylinders: coaxial (equal radii or not), crossing, one
// radius apart, tangent along a line outside or inside, or nested off the
// axis; over the same length, shifted, one within the other, sharing one
// end plane, or stacked end to end.
Case parallel_cylinders(Rng &g, int k)
{
    Case c;
    const double ra = uni(g, 0.4, 2), ha = uni(g, 0.8, 3);
    double rb = uni(g, 0.3, 1.5) * ra, d = 0;
    const int across = k % 7;
    const char *how[7] = {"coaxial", "coaxial, equal radii", "crossing", "one radius apart",
                          "tangent outside", "tangent inside", "nested off the axis"};
    switch (across) {
    case 0:
        if (std::fabs(rb - ra) < 0.05 * ra)
            rb = 0.7 * ra;
        break;
    case 1:
        rb = ra;
        break;
    case 2:
        d = uni(g, std::fabs(ra - rb) + 0.05 * rb, ra + rb - 0.05 * rb);
        break;
    case 3:
        rb = ra, d = ra;
        break;
    case 4:
        d = ra + rb;
        break;
    case 5:
        rb = uni(g, 0.3, 0.9) * ra, d = ra - rb;
        break;
    default:
        rb = uni(g, 0.3, 0.9) * ra, d = uni(g, 0.05, 0.95) * (ra - rb);
    }
    const int along = pick(g, 5);
    const char *span[5] = {"same length", "shifted", "one within the other", "sharing an end plane",
                           "stacked end to end"};
    double b0 = 0, b1 = ha;
    if (along == 1)
        b0 = uni(g, 0.1, 0.9) * ha, b1 = ha + uni(g, 0.2, 2);
    else if (along == 2)
        b0 = uni(g, 0.1, 0.45) * ha, b1 = uni(g, 0.55, 0.9) * ha;
    else if (along == 3)
        b1 = pick(g, 2) ? uni(g, 0.2, 0.8) * ha : ha + uni(g, 0.2, 2);
    else if (along == 4)
        b0 = ha, b1 = ha + uni(g, 0.3, 2);
    double dx, dy;
    offset(g, d, dx, dy);
    c.a = cylinder(0, 0, ra, 0, ha, angle(g));
    c.b = cylinder(dx, dy, rb, b0, b1, angle(g));
    const double L = lens(ra, rb, d), over = std::max(0.0, std::min(ha, b1) - std::max(0.0, b0));
    const bool one_wall = d == 0 && ra == rb;
    c.common = L * over;
    if (one_wall)
        c.same += 2 * kPi * ra * over;
    else {
        c.ain += ra * arc_inside(ra, rb, d) * over;
        c.bin += rb * arc_inside(rb, ra, d) * over;
    }
    // The end discs: each inside the other's length, on its end plane with
    // the same normal, or on its other end plane.
    auto end = [&](double z, double lo, double hi, double &in, bool down) {
        if (z > lo && z < hi)
            in += L;
        else if ((down && z == lo) || (!down && z == hi))
            c.same += L;
        else if (z == lo || z == hi)
            c.opp += L;
    };
    end(0.0, b0, b1, c.ain, true);
    end(ha, b0, b1, c.ain, false);
    if (b0 > 0 && b0 < ha)
        c.bin += L;
    if (b1 > 0 && b1 < ha)
        c.bin += L;
    c.what = std::string("parallel cylinders ") + how[across] + ", " + span[along] +
             fmt(": A r %.6g over [0, %.6g], B r %.6g over [%.6g, %.6g], axes %.6g apart", ra, ha, rb, b0, b1, d);
    return pick(g, 2) ? swapped(c) : c;
}

// A cylinder lying along x across a box, its axis parallel to the box's
// top edge at y = W, z = H: through the top face (along two lines), resting
// on it or touching it from inside (along one line), its axis in the face,
// through the top and side faces at once, through the edge itself, or
// touching the edge from outside.  It runs out of both ends of the box.
Case cylinder_along_box_edge(Rng &g, int k)
{
    Case c;
    const double r = uni(g, 0.2, 1), L = uni(g, 0.5, 3);
    const int mode = k % 7;
    const char *how[7] = {"through the top face",     "resting on the top face", "touching the top face inside",
                          "axis in the top face",     "through two faces",       "through the edge",
                          "touching the edge outside"};
    double p = 3 * r, q = 0; // the box's side and top planes, from the axis
    switch (mode) {
    case 0:
        q = uni(g, -0.9, 0.9) * r;
        break;
    case 1:
        q = -r;
        break;
    case 2:
        q = r;
        break;
    case 3:
        q = 0;
        break;
    case 4:
        p = uni(g, -0.7, 0.7) * r, q = uni(g, -0.7, 0.7) * r;
        break;
    case 5: {
        const double t = uni(g, -0.4, 0.9) * kPi;
        p = r * std::cos(t), q = r * std::sin(t);
        break;
    }
    default:
        p = q = -r / std::sqrt(2.0);
    }
    // The box [0, L] x [yc + p - W, yc + p] x [zc + q - H, zc + q], far
    // enough from the axis on its other sides.
    const double W = p + r + uni(g, 0.2, 1.5), H = q + r + uni(g, 0.2, 1.5), yc = W - p, zc = H - q;
    c.a = box(0.5 * L, 0.5 * W, L, W, 0, 0, H);
    const double x0 = -uni(g, 0.2, 1), x1 = L + uni(g, 0.2, 1);
    c.b = xfrustum(yc, zc, r, r, x0, x1, angle(g));
    const double sec = disc_quadrant(r, p, q);
    auto chord = [&](double e, double lim) { // the chord at distance e, clipped below lim
        if (std::fabs(e) >= r)
            return 0.0;
        const double s = std::sqrt(r * r - e * e);
        return std::max(0.0, std::min(lim, s) + s);
    };
    c.common = L * sec;
    c.ain = L * (chord(q, p) + chord(p, q)) + 2 * sec;
    c.bin = L * r * arc_quadrant(r, p, q);
    c.what = std::string("cylinder along a box edge, ") + how[mode] +
             fmt(": r %.6g, box %.6g x %.6g x %.6g, axis %.6g inside the side plane and %.6g below the top", r, L, W,
                 H, p, q) +
             fmt(", from x %.6g to %.6g", x0, x1);
    return pick(g, 2) ? swapped(c) : c;
}

// A frustum (or cylinder) whose axis lies in a box's face y = 0: inside the
// box's length or running through both its ends.
Case frustum_axis_in_face(Rng &g, int k)
{
    Case c;
    const double r0 = uni(g, 0.2, 1), r1 = pick(g, 4) == 0 ? r0 : uni(g, 0.3, 1.5) * r0, rm = std::max(r0, r1);
    const double L = uni(g, 1, 4), W = rm + uni(g, 0.2, 1.5), H = 2 * rm + uni(g, 0.2, 1.5);
    const double zc = uni(g, rm + 0.05, H - rm - 0.05);
    const bool through = k % 2;
    double x0, x1;
    if (through)
        x0 = -uni(g, 0.2, 1), x1 = L + uni(g, 0.2, 1);
    else
        x0 = uni(g, 0.05, 0.4) * L, x1 = uni(g, 0.6, 0.95) * L;
    c.a = box(0.5 * L, 0.5 * W, L, W, 0, 0, H);
    c.b = xfrustum(0, zc, r0, r1, x0, x1, angle(g));
    auto rho = [&](double x) { return r0 + (r1 - r0) * (x - x0) / (x1 - x0); };
    const double s0 = std::max(0.0, x0), s1 = std::min(L, x1), p = rho(s0), q = rho(s1);
    c.common = kPi * (s1 - s0) * (p * p + p * q + q * q) / 6;
    c.ain = (p + q) * (s1 - s0) + (through ? kPi * (p * p + q * q) / 2 : 0.0);
    c.bin = kPi * (p + q) * std::hypot(q - p, s1 - s0) / 2 + (through ? 0.0 : kPi * (p * p + q * q) / 2);
    c.what = fmt("frustum r %.6g..%.6g from x %.6g to %.6g, its axis in the face y = 0 of a box %.6g x %.6g", r0, r1,
                 x0, x1, L, W) +
             fmt(" x %.6g, at z %.6g", H, zc);
    return pick(g, 2) ? swapped(c) : c;
}

// A torus lying on a box face or a disc (touching along a circle), centred
// on a disc's plane (crossing it along two circles), or about a cylinder's
// axis: the cylinder through its hole touching it, crossing its tube, or
// holding it touching the wall; or a sphere in its hole touching the tube
// along a circle.
Case torus_family(Rng &g, int k)
{
    Case c;
    const double R = uni(g, 0.6, 2), a = uni(g, 0.15, 0.6) * R;
    const int mode = k % 7;
    if (mode == 0) {
        const double lx = uni(g, 2.05, 3) * (R + a), ly = uni(g, 2.05, 3) * (R + a), lz = uni(g, 0.3, 2);
        const double x = uni(g, -0.5 * lx + R + a, 0.5 * lx - R - a),
                     y = uni(g, -0.5 * ly + R + a, 0.5 * ly - R - a);
        c.a = box(0, 0, lx, ly, 0, 0, lz);
        c.b = torus(x, y, lz + a, R, a, angle(g));
        c.what = fmt("torus R %.6g a %.6g lying on a box %.6g x %.6g x %.6g", R, a, lx, ly, lz);
    } else if (mode == 1) {
        const double rc = uni(g, 1.02, 1.8) * (R + a), h = uni(g, 0.3, 2);
        double x, y;
        offset(g, uni(g, 0, 0.95) * (rc - R - a), x, y);
        c.a = cylinder(0, 0, rc, 0, h, angle(g));
        c.b = torus(x, y, h + a, R, a, angle(g));
        c.what = fmt("torus R %.6g a %.6g lying on a disc r %.6g, offset %.6g", R, a, rc, std::hypot(x, y));
    } else if (mode == 2) {
        const double rc = uni(g, 1.02, 1.8) * (R + a), h = a + uni(g, 0.1, 1);
        double x, y;
        offset(g, uni(g, 0, 0.95) * (rc - R - a), x, y);
        c.a = cylinder(0, 0, rc, 0, h, angle(g));
        c.b = torus(x, y, h, R, a, angle(g));
        c.common = kPi * kPi * R * a * a;
        c.ain = 4 * kPi * R * a;
        c.bin = 2 * kPi * kPi * R * a;
        c.what = fmt("torus R %.6g a %.6g centred on a disc's plane, r %.6g, offset %.6g", R, a, rc, std::hypot(x, y));
    } else if (mode == 6) {
        // Every point of the tube's centre circle lies s + a from the
        // sphere's centre on the axis: the sphere touches the tube all round.
        const bool centred = pick(g, 2);
        const double s = centred ? R - a : uni(g, R - 0.95 * a, R + a), zc = std::sqrt((s + a) * (s + a) - R * R);
        c.a = torus(0, 0, 0, R, a, angle(g));
        c.b = sphere(0, 0, centred ? 0.0 : zc, s, g);
        c.what = fmt("sphere r %.6g in the hole of a torus R %.6g a %.6g, %.6g above its plane, touching the tube", s,
                     R, a, centred ? 0.0 : zc);
    } else {
        // The cylinder about the torus's axis, of radius R + e.
        const double e = mode == 3 ? -a : mode == 4 ? a : uni(g, -0.9, 0.9) * a, rc = R + e;
        const double hc = a + uni(g, 0.1, 1);
        c.a = torus(0, 0, 0, R, a, angle(g));
        c.b = cylinder(0, 0, rc, -hc, uni(g, a + 0.1, a + 1), angle(g));
        // The tube's cross-section turned about the axis: the area element
        // at u = rho - R is 2 sqrt(a^2 - u^2) du at radius R + u, and F is
        // the primitive of sqrt(a^2 - u^2).
        auto F = [&](double u) {
            return 0.5 * (u * std::sqrt(std::max(0.0, a * a - u * u)) + a * a * std::asin(u / a));
        };
        const double phi = std::acos(e / a), s = std::sqrt(std::max(0.0, a * a - e * e));
        c.common = 2 * kPi * (2 * R * (F(e) - F(-a)) - 2.0 / 3.0 * s * s * s);
        c.ain = 2 * kPi * a * (2 * R * (kPi - phi) - 2 * a * std::sin(phi));
        c.bin = 2 * s * 2 * kPi * rc;
        c.what = fmt("torus R %.6g a %.6g about a cylinder r %.6g on its axis", R, a, rc) +
                 (e == -a  ? " (through the hole, touching)"
                  : e == a ? " (holding it, touching the wall)"
                           : " (crossing the tube)");
    }
    return pick(g, 2) ? swapped(c) : c;
}

// A cylinder lying along x: on a disc (along a segment, running past the
// rim or not), against a cylinder's wall (at a point), or on a sphere (at a
// point).
Case cylinder_lying(Rng &g, int k)
{
    Case c;
    const double r = uni(g, 0.2, 1);
    const int mode = k % 3;
    if (mode == 0) {
        const double rc = uni(g, 0.8, 2.5), h = uni(g, 0.3, 2), yo = uni(g, -0.9, 0.9) * rc;
        const double half = std::sqrt(rc * rc - yo * yo);
        const bool past = pick(g, 2);
        const double x0 = past ? -rc - uni(g, 0.1, 1) : uni(g, -0.9, -0.1) * half,
                     x1 = past ? rc + uni(g, 0.1, 1) : uni(g, 0.1, 0.9) * half;
        c.a = cylinder(0, 0, rc, 0, h, angle(g));
        c.b = xfrustum(yo, h + r, r, r, x0, x1, angle(g));
        c.what = fmt("cylinder r %.6g from x %.6g to %.6g lying on a disc r %.6g (h %.6g) at y %.6g", r, x0, x1, rc, h,
                     yo);
    } else if (mode == 1) {
        const double rc = uni(g, 0.5, 2), h = 2 * r + uni(g, 0.2, 2), zc = uni(g, r + 0.05, h - r - 0.05);
        const double x0 = -uni(g, 0.2, 2), x1 = uni(g, 0.2, 2);
        c.a = cylinder(0, 0, rc, 0, h, angle(g));
        c.b = xfrustum(rc + r, zc, r, r, x0, x1, angle(g));
        c.what = fmt("cylinder r %.6g from x %.6g to %.6g against the wall of a cylinder r %.6g at z %.6g", r, x0, x1,
                     rc, zc);
    } else {
        const double Rs = uni(g, 0.3, 1.5), x0 = -uni(g, 0.2, 2), x1 = uni(g, 0.2, 2);
        c.a = sphere(0, 0, 0, Rs, g);
        c.b = xfrustum(0, Rs + r, r, r, x0, x1, angle(g));
        c.what = fmt("cylinder r %.6g from x %.6g to %.6g lying on a sphere r %.6g", r, x0, x1, Rs);
    }
    return pick(g, 2) ? swapped(c) : c;
}

// --- the run

struct Count {
    int right = 0, wrong = 0, refused = 0;
    std::vector<std::string> refusals, wrongs;
};

// The area of the ring of shells by the library's face integrals; NaN when
// a face cannot be integrated.
double ring_area(ks_shell *r)
{
    double A = 0;
    ks_shell *s = r;
    int n = 0;
    do {
        for (ks_face *f : booltest::faces_of(s)) {
            ks_surface *srf = f->srf;
            double a = 0, e = 0;
            if (ks_integ_face(f, ks_area_srf_fn, &srf, &srf, 1e-7, 1e-9, 0, &a, &e) != 0)
                return NAN;
            A += a;
        }
        s = s->next;
    } while (s && s != r && ++n < 100);
    return A;
}

bool ring_closed(ks_shell *r, std::string &why)
{
    ks_shell *s = r;
    int n = 0;
    do {
        if (ks_n_sh_null_twin(s, 0) != 0) {
            why = "an edge without twin";
            return false;
        }
        if (ks_check(s) != 0) {
            why = "ks_check " + std::to_string(ks_check(s));
            return false;
        }
        s = s->next;
    } while (s && s != r && ++n < 100);
    return true;
}

// The volume of the ring of shells by the library's face integrals (as a
// user measures a result); NaN when a face cannot be integrated.
double ring_face_volume(ks_shell *r)
{
    double V = 0;
    ks_shell *s = r;
    int n = 0;
    do {
        for (ks_face *f : booltest::faces_of(s)) {
            ks_vol_srf_data d{f->srf, {0, 0, 0}};
            double v = 0, e = 0;
            if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-7, 1e-9, 1, &v, &e) != 0)
                return NAN;
            V += v / 3;
        }
        s = s->next;
    } while (s && s != r && ++n < 100);
    return V;
}

// The volume of a built operand by Green's theorem on each face
// (evaluators only, not the library's integrals), each trimming edge
// integrated to 1e-6; NaN when a face cannot be integrated.
double green_volume(ks_shell *s)
{
    double v = 0, a[3] = {0, 0, 0};
    return kss_flux(s, 1e-6, &v, a) == 0 ? v : NAN;
}

void delete_ring(ks_shell *s)
{
    std::vector<ks_shell *> ring;
    ks_shell *r = s;
    do {
        ring.push_back(r);
        r = r->next;
    } while (r && r != s && ring.size() < 100);
    for (ks_shell *x : ring) {
        x->next = x->prev = x;
        booltest::free_shell(x);
    }
}

// One case: the truths checked first, then the three operations in both
// operand forms.  Answers the runs' outcomes in order (union, intersection,
// difference as built, then prepared): '.' right, 'W' wrong, 'F' refused.
std::string run_case(const Case &c, const Map &M, bool check_operands, Count &n)
{
    std::string marks;
    SCOPED_TRACE(c.what);
    const double va = c.a.volume(), vb = c.b.volume(), aa = c.a.area(), ab = c.b.area();
    // The truths: the operands' volumes by Green's theorem on the built
    // shells, the common volume by the chords.
    {
        ks_shell *A = c.a.build(M), *B = c.b.build(M);
        if (!A || !B) {
            ADD_FAILURE() << "operands not built";
            booltest::free_shell(A);
            booltest::free_shell(B);
            return "??????";
        }
        if (check_operands) {
            EXPECT_NEAR(green_volume(A), va, 1e-6 * va) << "operand A";
            EXPECT_NEAR(green_volume(B), vb, 1e-6 * vb) << "operand B";
        }
        booltest::free_shell(A);
        booltest::free_shell(B);
        EXPECT_NEAR(chord_common(c.a, c.b), c.common, 2e-3 * std::min(va, vb)) << "common volume";
        // Parts of a boundary: none negative, none beyond the whole.
        for (double part : {c.ain, c.bin, c.same, c.opp})
            EXPECT_GE(part, -1e-12 * (aa + ab));
        EXPECT_LE(c.ain + c.same + c.opp, aa * (1 + 1e-12));
        EXPECT_LE(c.bin + c.same + c.opp, ab * (1 + 1e-12));
    }
    const double aout = aa - c.ain - c.same - c.opp, bout = ab - c.bin - c.same - c.opp;
    const double want_v[3] = {va + vb - c.common, c.common, va - c.common};
    const double want_a[3] = {aout + bout + c.same, c.ain + c.bin + c.same, aout + c.bin + c.opp};
    const double slack_v = kTol * (aa + ab) + 1e-9, slack_a = 1e-5 * (aa + ab);
    for (int form = 0; form < 2; ++form)
        for (int op = 0; op < 3; ++op) {
            const std::string label =
                std::string(booltest::op_name(op)) + (form ? ", prepared" : ", as built") + ": " + c.what;
            ks_shell *A = c.a.build(M), *B = c.b.build(M);
            if (form) {
                EXPECT_EQ(kss_prepare(A), 0) << "operand A prepared";
                EXPECT_EQ(kss_prepare(B), 0) << "operand B prepared";
            }
            int err = 0;
            booltest::error_trace().clear();
            ks_error_fn old = ks_error_init_func(booltest::record_error);
            ks_shell *r = booltest::run_boolean(op, A, B, kTol, &err);
            ks_error_init_func(old);
            std::string bad;
            if (err) {
                if (r) {
                    bad = "a result with error " + std::to_string(err);
                    delete_ring(r);
                } else {
                    ++n.refused;
                    marks += 'F';
                    n.refusals.push_back(label + " [" + booltest::error_trace() + "]");
                }
            } else if (!r) {
                const int q = ks_q_sh_in_sh(A, B, kTol);
                const double v = booltest::settled_volume(op, q, va, vb);
                const double ar = op == 0   ? (q == 2 ? ab : q == 1 ? aa : aa + ab)
                                  : op == 1 ? (q == 2 ? aa : q == 1 ? ab : 0.0)
                                            : (q == 2 ? 0.0 : q == 1 ? aa + ab : aa);
                if (std::fabs(v - want_v[op]) > slack_v || std::fabs(ar - want_a[op]) > slack_a)
                    bad = fmt("null settled by ks_q_sh_in_sh %.0f: volume %.9g (exact %.9g), area %.9g (exact %.9g)",
                              q, v, want_v[op], ar, want_a[op]);
            } else {
                std::string why;
                if (!ring_closed(r, why)) {
                    bad = "a result that is not closed: " + why;
                } else {
                    const double v = ring_face_volume(r), ar = ring_area(r);
                    if (!(std::fabs(v - want_v[op]) <= slack_v) || !(std::fabs(ar - want_a[op]) <= slack_a))
                        bad = fmt("result of volume %.9g (exact %.9g), area %.9g (exact %.9g)", v, want_v[op], ar,
                                  want_a[op]);
                }
                delete_ring(r);
            }
            if (bad.empty() && !err)
                ++n.right, marks += '.';
            else if (!bad.empty()) {
                ++n.wrong;
                marks += 'W';
                n.wrongs.push_back(label + ": " + bad);
                ADD_FAILURE() << label << ": " << bad;
            }
            booltest::free_shell(A);
            booltest::free_shell(B);
        }
    return marks;
}

struct Family {
    const char *name;
    unsigned seed;
    int cases;
    std::function<Case(Rng &, int)> draw; // case k of the family
};

// A rigid motion drawn for half the cases; the identity for the others.
Map motion(Rng &g, bool moved)
{
    if (!moved)
        return Map();
    return compose(shift(uni(g, -2, 2), uni(g, -2, 2), uni(g, -2, 2)),
                   turn(uni(g, -1, 1), uni(g, -1, 1), uni(g, -1, 1) + 0.01, angle(g)));
}

TEST(RestingSolidsBooleans, RandomFamiliesAnswerTheExactVolumesAndAreas)
{
    const Family families[] = {
        {"cylinders on discs", 14901, 8, [](Rng &g, int k) { return disc_on_disc(g, k, false); }},
        {"frustums on discs", 14902, 8, [](Rng &g, int k) { return disc_on_disc(g, k, true); }},
        {"boxes and discs", 14903, 8, box_and_disc},
        {"boxes on boxes", 14904, 6, box_on_box},
        {"spheres resting", 14905, 6, sphere_resting},
        {"spheres centred on a face", 14906, 6, sphere_centred_on_face},
        {"spheres through a face", 14907, 6, sphere_through_face},
        {"parallel cylinders", 14908, 14, parallel_cylinders},
        {"cylinders along a box edge", 14909, 7, cylinder_along_box_edge},
        {"frustum axis in a box face", 14910, 6, frustum_axis_in_face},
        {"tori", 14911, 7, torus_family},
        {"cylinders lying", 14912, 6, cylinder_lying},
    };
    int runs = 0, wrong = 0, refused = 0;
    std::vector<std::pair<const char *, Count>> table;
    for (const Family &f : families) {
        Rng g(f.seed);
        Count n;
        for (int k = 0; k < f.cases; ++k) {
            Case c = f.draw(g, k);
            const bool moved = pick(g, 2);
            const Map M = motion(g, moved);
            c.what = "#" + std::to_string(k) + " " + c.what + (moved ? ", moved" : "");
            const std::string marks = run_case(c, M, k < 3, n);
            std::printf("[ %s ] %s %s\n", f.name, marks.c_str(), c.what.c_str());
        }
        runs += n.right + n.wrong + n.refused;
        wrong += n.wrong;
        refused += n.refused;
        table.push_back({f.name, n});
    }
    std::printf("[ resting solids ] %-28s %6s %6s %8s\n", "family", "right", "wrong", "refused");
    for (const auto &row : table)
        std::printf("[ resting solids ] %-28s %6d %6d %8d\n", row.first, row.second.right, row.second.wrong,
                    row.second.refused);
    std::printf("[ resting solids ] %-28s %6d %6d %8d of %d runs\n", "all", runs - wrong - refused, wrong, refused,
                runs);
    for (const auto &row : table) {
        for (const std::string &s : row.second.wrongs)
            std::printf("wrong (%s): %s\n", row.first, s.c_str());
        for (const std::string &s : row.second.refusals)
            std::printf("refused (%s): %s\n", row.first, s.c_str());
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(100.0 * refused, 1.0 * runs) << refused << " of " << runs << " runs refused";
}

} // namespace
