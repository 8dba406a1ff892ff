// Booleans of solids that cross or touch along lines: a box face through a
// cylinder's or a frustum's lateral face along its rulings (through the
// axis or off it, the axis on a box edge), a box face tangent to a
// cylinder along a ruling (the ruling inside the face or on its edge, the
// seam on it or away, exactly and within the tolerance), and parallel
// cylinders whose lateral faces cross or touch along lines.  Every solid
// is built as a host builds it (host_solids.h); every case runs with the
// operands as built and after kss_prepare, under union and intersection in
// both operand orders and both differences, placed as built, turned and
// shifted.  Each answer is held to its exact volume and area from closed
// forms, measured by Green's theorem on the faces' parameter regions with
// evaluators only, and to the number of shells it comes in; a null answer
// to the settlement by containment.  A case still refused somewhere says
// so (and where); any answer it gives is held to the same measures.  Half
// a cylinder in a block (a box face through the axis, the box's sides on
// tangent rulings, the seam on a box edge) is also drawn from a fixed seed
// around its tangencies, the pair turned and shifted at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "topology/classification/shell_containment.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;

constexpr double kTol = 1e-6;

// ------------------------------------------------------ exact measures

// The integral of sqrt(r^2 - x^2).
double half_chord_integral(double r, double x)
{
    x = std::clamp(x, -r, r);
    return 0.5 * (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(x / r));
}

// The area common to the disc of radius r about the origin and the
// rectangle [x0, x1] x [y0, y1]: the integral over x of the length of the
// rectangle's column inside the disc, in closed form on each stretch
// between the points where a column's ends change from the circle to the
// rectangle's sides.
double disc_rect_area(double r, double x0, double x1, double y0, double y1)
{
    x0 = std::max(x0, -r);
    x1 = std::min(x1, r);
    if (!(x1 > x0) || !(y1 > y0))
        return 0.0;
    std::vector<double> cut = {x0, x1};
    for (double y : {y0, y1})
        if (std::fabs(y) < r) {
            const double x = std::sqrt(r * r - y * y);
            for (double s : {-x, x})
                if (s > x0 && s < x1)
                    cut.push_back(s);
        }
    std::sort(cut.begin(), cut.end());
    double area = 0.0;
    for (size_t i = 0; i + 1 < cut.size(); ++i) {
        const double a = cut[i], b = cut[i + 1], m = 0.5 * (a + b);
        const double s = std::sqrt(r * r - m * m);
        // On this stretch the column's top is the circle or y1, its bottom
        // the circle or y0, the same all along.
        const bool top_circle = s <= y1, bottom_circle = -s >= y0;
        const double top = top_circle ? s : y1, bottom = bottom_circle ? -s : y0;
        if (top <= bottom)
            continue;
        const double circ = half_chord_integral(r, b) - half_chord_integral(r, a);
        area += (top_circle ? circ : y1 * (b - a)) - (bottom_circle ? -circ : y0 * (b - a));
    }
    return area;
}

// The length of the circle of radius r about the origin inside the
// rectangle (its open part, so that a circle touching a side adds nothing).
double arc_in_rect(double r, double x0, double x1, double y0, double y1)
{
    std::vector<double> cut = {-M_PI, M_PI};
    auto add = [&](double c, bool cosine) {
        if (std::fabs(c) > r)
            return;
        const double a = cosine ? std::acos(c / r) : std::asin(c / r);
        if (cosine) {
            cut.push_back(a);
            cut.push_back(-a);
        } else {
            cut.push_back(a);
            cut.push_back(a >= 0 ? M_PI - a : -M_PI - a);
        }
    };
    add(x0, true), add(x1, true), add(y0, false), add(y1, false);
    std::sort(cut.begin(), cut.end());
    double len = 0.0;
    for (size_t i = 0; i + 1 < cut.size(); ++i) {
        const double m = 0.5 * (cut[i] + cut[i + 1]);
        const double x = r * std::cos(m), y = r * std::sin(m);
        if (x > x0 && x < x1 && y > y0 && y < y1)
            len += r * (cut[i + 1] - cut[i]);
    }
    return len;
}

// The length of the interval [a0, a1] inside [b0, b1].
double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// The area common to discs of radii r1 and r2 whose centres are d apart.
double lens(double r1, double r2, double d)
{
    if (d >= r1 + r2)
        return 0.0;
    if (d <= std::fabs(r1 - r2))
        return M_PI * std::pow(std::min(r1, r2), 2);
    const double a1 = std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
    const double a2 = std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
    return r1 * r1 * a1 + r2 * r2 * a2 -
           0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
}

// The length of the circle of radius r1 inside the disc of radius r2 whose
// centre is d away.
double arc_in_disc(double r1, double r2, double d)
{
    if (d >= r1 + r2)
        return 0.0;
    if (d + r1 <= r2)
        return 2 * M_PI * r1;
    if (d + r2 <= r1)
        return 0.0;
    return 2 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
}

// ------------------------------------------------------------ measuring

using namespace boolmeasure;

// ------------------------------------------------------------ the cases

// One pair of solids and what each operation answers: the volumes of A, B
// and their common part, the areas of A's and B's boundaries and of the
// parts of each inside the other (a tangent line has no area), and the
// number of shells the union and the intersection come in (the differences
// are not counted: where a contact line splits one they are pinched).
struct LineCase {
    std::string label;
    std::function<ks_shell *(const M34 &)> A, B; // built under a placement
    double va = 0, vb = 0, common = 0;
    double aa = 0, ab = 0, a_in_b = 0, b_in_a = 0;
    // The area where faces of both lie on one plane with the same outward
    // normal (a box end on a cylinder's disc): each answer keeps it once
    // (union, intersection) or not at all (the differences), where the
    // parts above count it once from each operand.
    double shared = 0;
    int union_shells = 1, common_shells = 1; // 0: the answer is empty
    bool touch_only = false;                 // no face is cut: a null answer
    // Refused today in some placement or operand form (the report names
    // where); any answer given is still held to the exact measures.
    std::string refused;
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.label; }

double want_volume(const LineCase &c, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return c.va + c.vb - c.common;
    case Intersection:
    case IntersectionBA:
        return c.common;
    case AminusB:
        return c.va - c.common;
    default:
        return c.vb - c.common;
    }
}

double want_area(const LineCase &c, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return c.aa - c.a_in_b + c.ab - c.b_in_a - c.shared;
    case Intersection:
    case IntersectionBA:
        return c.a_in_b + c.b_in_a + c.shared;
    case AminusB:
        return c.aa - c.a_in_b + c.b_in_a - c.shared;
    default:
        return c.ab - c.b_in_a + c.a_in_b - c.shared;
    }
}

// The cylinder of radius r on the z axis over [z0, z1] at (cx, cy), turned
// about its axis by seam (radians: where its seam lies).
std::function<ks_shell *(const M34 &)> cylinder(double r, double cx, double cy, double z0, double z1, double seam)
{
    return [=](const M34 &G) {
        const M34 H = compose(G, compose(shift(cx, cy, z0), turn(0, 0, 1, seam)));
        return kss_cyl(r, z1 - z0, H.data());
    };
}

std::function<ks_shell *(const M34 &)> frustum(double r0, double r1, double z0, double z1, double seam)
{
    return [=](const M34 &G) {
        const M34 H = compose(G, compose(shift(0, 0, z0), turn(0, 0, 1, seam)));
        return kss_cone(r0, r1, z1 - z0, H.data());
    };
}

std::function<ks_shell *(const M34 &)> box(double x0, double x1, double y0, double y1, double z0, double z1)
{
    return [=](const M34 &G) {
        const M34 H = compose(G, compose(shift(x0, y0, z0), scale(x1 - x0, y1 - y0, z1 - z0)));
        return kss_box(H.data());
    };
}

// A = the cylinder of radius r on the z axis over [0, h] (seam turned by
// seam), B = the box [x0, x1] x [y0, y1] x [z0, z1]; B's ends lie off A's
// discs or on their planes on the same side (z0 = 0, z1 = h).
LineCase cylinder_box(const std::string &label, double r, double h, double seam, double x0, double x1, double y0,
                      double y1, double z0, double z1, int union_shells, int common_shells)
{
    LineCase c;
    c.label = label;
    c.A = cylinder(r, 0, 0, 0, h, seam);
    c.B = box(x0, x1, y0, y1, z0, z1);
    const double L = overlap(0, h, z0, z1), sect = disc_rect_area(r, x0, x1, y0, y1);
    const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    c.va = M_PI * r * r * h;
    c.vb = dx * dy * dz;
    c.common = sect * L;
    c.aa = 2 * M_PI * r * (r + h);
    c.ab = 2 * (dx * dy + dy * dz + dz * dx);
    // A's discs inside B where B spans their height; its lateral face
    // inside B along the common stretch.
    c.a_in_b = arc_in_rect(r, x0, x1, y0, y1) * L;
    for (double z : {0.0, h})
        if (z > z0 && z < z1)
            c.a_in_b += sect;
    // B's faces inside A: its ends where A spans them, its sides by the
    // length of each side's chord inside the disc.
    for (double z : {z0, z1})
        if (z > 0 && z < h)
            c.b_in_a += sect;
    // A box end on the plane of a disc, on the same side of it.
    c.shared = (z0 == 0.0 ? sect : 0.0) + (z1 == h ? sect : 0.0);
    auto chord = [&](double at, double lo, double hi) {
        if (std::fabs(at) >= r)
            return 0.0;
        const double s = std::sqrt(r * r - at * at);
        return overlap(-s, s, lo, hi);
    };
    c.b_in_a += (chord(x0, y0, y1) + chord(x1, y0, y1) + chord(y0, x0, x1) + chord(y1, x0, x1)) * L;
    c.union_shells = union_shells;
    c.common_shells = common_shells;
    c.touch_only = common_shells == 0 && union_shells == 2;
    return c;
}

// A = the frustum of radii r0 (z = 0) and r1 (z = h) on the z axis, B =
// the box [0, x1] x [y0, y1] x [z0, z1] whose face x = 0 holds the axis and
// whose other sides clear the frustum: B holds half of A over [z0, z1].
LineCase frustum_box(const std::string &label, double r0, double r1, double h, double seam, double x1, double y0,
                     double y1, double z0, double z1)
{
    LineCase c;
    c.label = label;
    c.A = frustum(r0, r1, 0, h, seam);
    c.B = box(0, x1, y0, y1, z0, z1);
    auto rho = [&](double z) { return r0 + (r1 - r0) * z / h; };
    const double za = std::max(0.0, z0), zb = std::min(h, z1), slant = std::hypot(h, r1 - r0);
    const double dy = y1 - y0, dz = z1 - z0;
    c.va = M_PI * h / 3 * (r0 * r0 + r0 * r1 + r1 * r1);
    c.vb = x1 * dy * dz;
    c.common = 0.5 * M_PI * (zb - za) / 3 * (rho(za) * rho(za) + rho(za) * rho(zb) + rho(zb) * rho(zb));
    c.aa = M_PI * (r0 * r0 + r1 * r1) + M_PI * (r0 + r1) * slant;
    c.ab = 2 * (x1 * dy + dy * dz + dz * x1);
    // Half the lateral band over [za, zb], half of each disc B spans.
    c.a_in_b = 0.5 * M_PI * (rho(za) + rho(zb)) * (zb - za) * slant / h;
    if (z0 < 0)
        c.a_in_b += 0.5 * M_PI * r0 * r0;
    if (z1 > h)
        c.a_in_b += 0.5 * M_PI * r1 * r1;
    // B's face x = 0 inside A (a trapezoid) and its ends where A spans them.
    c.b_in_a = (rho(za) + rho(zb)) * (zb - za);
    for (double z : {z0, z1})
        if (z > 0 && z < h)
            c.b_in_a += 0.5 * M_PI * rho(z) * rho(z);
    return c;
}

// A = the cylinder of radius r on the z axis over [0, h], B = the
// cylinder of radius rb on the axis (d, 0) over [b0, b1], with their
// seams turned; B's ends lie off A's, so no faces share a region.
LineCase cylinder_pair(const std::string &label, double r, double h, double seamA, double rb, double d, double b0,
                       double b1, double seamB)
{
    LineCase c;
    c.label = label;
    c.A = cylinder(r, 0, 0, 0, h, seamA);
    c.B = cylinder(rb, d, 0, b0, b1, seamB);
    const double L = overlap(0, h, b0, b1), ln = lens(r, rb, d);
    c.va = M_PI * r * r * h;
    c.vb = M_PI * rb * rb * (b1 - b0);
    c.common = ln * L;
    c.aa = 2 * M_PI * r * (r + h);
    c.ab = 2 * M_PI * rb * (rb + b1 - b0);
    c.a_in_b = arc_in_disc(r, rb, d) * L;
    for (double z : {0.0, h})
        if (z > b0 && z < b1)
            c.a_in_b += ln;
    c.b_in_a = arc_in_disc(rb, r, d) * L;
    for (double z : {b0, b1})
        if (z > 0 && z < h)
            c.b_in_a += ln;
    c.touch_only = ln == 0.0;
    c.union_shells = c.touch_only ? 2 : 1;
    c.common_shells = c.touch_only ? 0 : 1;
    return c;
}

// The case exact with B built as B instead, placed within the tolerance
// of exact's B (a face within the tolerance of touching is touching): the
// answer is the exact placement's, held to its measures.  A box face e
// inside a cylinder's tangent plane cuts the disc's segment of height e
// from it, of area about (4/3) sqrt(2 r) e^(3/2) (7e-10 for r 1, e 5e-7),
// far below the volume's slack, while the strips between the two lines
// where the plane meets the cylinder, 2 sqrt(2 r e) wide (1e-3), would
// add to the differences' areas what the exact answer does not have.
LineCase within_tolerance_of(LineCase exact, std::function<ks_shell *(const M34 &)> B)
{
    exact.B = std::move(B);
    return exact;
}

// A case refused today somewhere (note: the reports and what it shows).
// No case is marked so at present.
[[maybe_unused]] LineCase refused(LineCase c, const std::string &note)
{
    c.refused = note;
    return c;
}

std::vector<LineCase> cases()
{
    std::vector<LineCase> v;
    const double e = 5e-7; // within the tolerance 1e-6
    // A box face through the lateral face along two rulings: through the
    // axis, off it, the box's ends beyond the cylinder's or between them.
    v.push_back(cylinder_box("box face through the axis", 1, 2, 0, 0, 3, -3, 3, -1, 3, 1, 1));
    v.push_back(cylinder_box("box face off the axis", 1, 2, 0, 0.3, 3, -3, 3, -1, 3, 1, 1));
    v.push_back(cylinder_box("box face off the axis, seam inside the box", 1, 2, 0.4, -0.6, 3, -3, 3, -1, 3, 1, 1));
    v.push_back(cylinder_box("box face through the axis, box ends inside", 1, 2, 2.0, 0, 3, -3, 3, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("box face off the axis on the seam", 1, 2, 0, 0.6, 3, -3, 3, 0.5, 2.5, 1, 1));
    v.push_back(cylinder_box("slab through the cylinder", 1, 2, 0, -0.4, 0.5, -3, 3, -1, 3, 1, 1));
    // A box face tangent to the lateral face along a ruling.
    v.push_back(cylinder_box("box outside tangent", 1, 2, 0, 1, 3, -3, 3, -1, 3, 2, 0));
    v.push_back(cylinder_box("box outside tangent on the seam line", 1, 2, 0, 1, 3, -3, 3, 0.5, 1.5, 2, 0));
    v.push_back(cylinder_box("box outside within tolerance", 1, 2, 0.3, 1 + e, 3, -3, 3, -1, 3, 2, 0));
    v.push_back(cylinder_box("box ends inside, tangent from inside", 1, 2, 0.5, -3, 1, -3, 3, 0.5, 1.5, 1, 1));
    v.push_back(within_tolerance_of(
        cylinder_box("box ends inside, tangent within tolerance", 1, 2, 0.5, -3, 1, -3, 3, 0.5, 1.5, 1, 1),
        box(-3, 1 - e, -3, 3, 0.5, 1.5)));
    v.push_back(within_tolerance_of(cylinder_box("box ends inside, tangent within tolerance, seam opposite", 1, 2, M_PI,
                                                 -3, 1, -3, 3, 0.2, 1.9, 1, 1),
                                    box(-3, 1 - e, -3, 3, 0.2, 1.9)));
    v.push_back(
        cylinder_box("box ends inside, tangent from inside on the seam", 1, 2, 0, -3, 1, -3, 3, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("square box round the cylinder", 1, 2, 0.3, -1, 1, -1, 1, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("slab tangent on both sides", 1, 2, 0.3, -1, 1, -3, 3, 0.5, 1.5, 1, 1));
    // The box face through the axis, its edges on tangent rulings.
    v.push_back(cylinder_box("box edges on tangent rulings", 1, 2, 0.3, 0, 3, -1, 1, -1, 3, 1, 1));
    v.push_back(cylinder_box("box edges on tangent rulings, ends inside", 1, 2, 0.3, 0, 3, -1, 1, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("box edges on tangent rulings, seam on one", 1, 2, M_PI / 2, 0, 3, -1, 1, -1, 3, 1, 1));
    v.push_back(cylinder_box("box edges within tolerance of tangent rulings", 1, 2, 0.3, 0, 3, -1 - e, 1 + e, -1, 3,
                             1, 1));
    // A cylinder through a box whose face holds its axis, two box edges on
    // its rulings (the box between the two tangent planes), the seam on
    // one edge, on the other, or inside the box.
    v.push_back(
        cylinder_box("cylinder through a box, tangent to two edges, seam on one", 1, 4, 0, -1, 1, 0, 2, 1, 3, 1, 1));
    v.push_back(cylinder_box("cylinder through a box, tangent to two edges, seam on the other", 1, 4, M_PI, -1, 1, 0,
                             2, 1, 3, 1, 1));
    v.push_back(cylinder_box("cylinder through a box, tangent to two edges", 1, 4, M_PI / 2, -1, 1, 0, 2, 1, 3, 1, 1));
    // Half a cylinder in a block: a box face holds the axis, the box's
    // sides touch the cylinder along lines, two of them on the box edges
    // where the face through the axis meets the cylinder (kss_cyl's seam
    // on one of those edges), the block's ends on the discs' planes or
    // between them.  Where the block ends inside the cylinder's height, the
    // box edge on the seam ruling ends inside the seam: the line of
    // tangency along it ends at the seam's foot and at the box's corner
    // (LineContactRandom draws these around their tangencies).
    v.push_back(cylinder_box("half cylinder in a block", 1, 2, 0, -1, 1, -1, 0, 0, 2, 1, 1));
    v.push_back(cylinder_box("half cylinder in a block, lower half", 1, 2, 0, -1, 1, -1, 0, 0, 1, 1, 1));
    v.push_back(cylinder_box("half cylinder in a block, lower half, seam on the other edge", 1, 2, M_PI, -1, 1, -1,
                             0, 0, 1, 1, 1));
    v.push_back(cylinder_box("half cylinder in a block, upper half", 1, 2, 0, -1, 1, -1, 0, 1, 2, 1, 1));
    v.push_back(cylinder_box("half cylinder in a deep block, ends inside", 1, 2, 0, -1, 1, -2, 0, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("half cylinder in a block, seam on the other edge", 1, 2, M_PI, -1, 1, -1, 0, 0, 2, 1, 1));
    // The same with one side x = +-1 within the tolerance inside its
    // tangent plane (or ten tolerances inside), the block's end on a disc's
    // plane: the block's end edge along that side runs within the tolerance
    // along the disc's circle from the corner on the tangent ruling to
    // where it crosses the circle, sqrt(2 r e) away, and the circle along
    // the edge on the block's end and side.  Within the tolerance the
    // answer is the exact tangency's, which touches the circle at the
    // corner only; the seam on the moved side's ruling, on the other edge,
    // or elsewhere.
    v.push_back(within_tolerance_of(
        cylinder_box("half cylinder in a block, side x = 1 within tolerance inside, seam on its ruling", 1, 2, 0, -1,
                     1, -1, 0, 0, 2, 1, 1),
        box(-1, 1 - e, -1, 0, 0, 2)));
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, side x = -1 within tolerance inside, "
                                                 "seam on the other edge",
                                                 1, 2, 0, -1, 1, -1, 0, 0, 2, 1, 1),
                                    box(-1 + e, 1, -1, 0, 0, 2)));
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, lower half, side x = 1 within tolerance "
                                                 "inside, seam turned",
                                                 1, 2, 2.3, -1, 1, -1, 0, 0, 1, 1, 1),
                                    box(-1, 1 - e, -1, 0, 0, 1)));
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, upper half, side x = -1 within tolerance "
                                                 "inside, seam on its ruling",
                                                 1, 2, M_PI, -1, 1, -1, 0, 1, 2, 1, 1),
                                    box(-1 + e, 1, -1, 0, 1, 2)));
    // The side y = -1 within the tolerance inside its tangent plane, the
    // seam on its tangent ruling: the base circles run within the
    // tolerance along the block's end edges on that side across their
    // seam point, where the exact tangency touches them (the crossings
    // are held in band_touch_runs_test).
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, side y = -1 within tolerance inside, "
                                                 "seam on its ruling",
                                                 1, 2, -M_PI / 2, -1, 1, -1, 0, 0, 2, 1, 1),
                                    box(-1, 1, -1 + e, 0, 0, 2)));
    // A side x = +-1 within the tolerance outside its tangent plane: the
    // cylinder's seam point and base circles pass e inside the block's
    // corners on that side (filed at the corners, as the exact tangency
    // files them), and the block's end edges on that side end e outside
    // the cylinder, tangent to it there (a touch at their end from
    // outside); the seam on the moved side's ruling or elsewhere.
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, side x = 1 within tolerance outside, "
                                                 "seam on its ruling",
                                                 1, 2, 0, -1, 1, -1, 0, 0, 2, 1, 1),
                                    box(-1, 1 + e, -1, 0, 0, 2)));
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, side x = -1 within tolerance outside, "
                                                 "seam turned",
                                                 1, 2, 0.7, -1, 1, -1, 0, 0, 2, 1, 1),
                                    box(-1 - e, 1, -1, 0, 0, 2)));
    // The side x = 1 within the tolerance inside, the seam turned: turned
    // and laid along x, the base circle's stretch along the side from its
    // crossing to the corner is filed without its end where the circle's
    // foot leaves the side.
    v.push_back(within_tolerance_of(cylinder_box("half cylinder in a block, side x = 1 within tolerance inside, "
                                                 "seam turned",
                                                 1, 2, 0.7, -1, 1, -1, 0, 0, 2, 1, 1),
                                    box(-1, 1 - e, -1, 0, 0, 2)));
    v.push_back(cylinder_box("half cylinder in a block, side x = 1 ten tolerances inside", 1, 2, 2.3, -1, 1 - 1e-5,
                             -1, 0, 0, 2, 1, 1));
    // A cylinder whose axis lies in a face of the cube [0, 4]^3 (shifted so
    // that the axis is on z): touching the two opposite faces, or one (the
    // cylinder through a box tangent to two edges above is the same with
    // the box's ends inside).  The seam elsewhere is drawn in
    // LineContactRandom.
    v.push_back(cylinder_box("axis in a cube face, touching the opposite faces", 2, 4, 0, -2, 2, 0, 4, 0, 4, 1, 1));
    v.push_back(cylinder_box("axis in a cube face, touching one face", 1, 4, 0, -3, 1, 0, 4, 0, 4, 1, 1));
    // The cylinder's axis on a box edge: two box faces through it.
    v.push_back(cylinder_box("axis on a box edge", 0.5, 2, 0, 0, 1, 0, 1, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("axis on a box edge, seam inside", 0.5, 2, 0.6, 0, 1, 0, 1, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("axis on a box edge, seam on a face", 0.5, 2, M_PI / 2, 0, 1, 0, 1, 0.5, 1.5, 1, 1));
    v.push_back(cylinder_box("axis on a box edge, cylinder ends inside", 0.5, 1, 2.0, 0, 1, 0, 1, -1, 2, 1, 1));
    v.push_back(cylinder_box("box face off the axis within tolerance", 1, 2, 0.2, 1e-7, 3, -3, 3, 0.5, 1.5, 1, 1));
    // A frustum whose axis lies in a box face.
    v.push_back(frustum_box("frustum axis in a box face", 1, 0.5, 2, 0, 3, -3, 3, -1, 3));
    v.push_back(frustum_box("frustum axis in a box face, seam turned", 1, 0.5, 2, 1.0, 3, -3, 3, -1, 3));
    v.push_back(frustum_box("frustum axis in a box face, box ends inside", 0.5, 1, 2, 0.2, 3, -3, 3, 0.5, 1.5));
    // Parallel cylinders.
    v.push_back(cylinder_pair("equal cylinders one radius apart", 1, 2, 0, 1, 1, 0.5, 2.5, 0));
    v.push_back(cylinder_pair("equal cylinders one radius apart, seams turned", 1, 2, 0.7, 1, 1, -1, 3, 2.1));
    v.push_back(cylinder_pair("equal cylinders one radius apart, seams on the crossings", 1, 2, M_PI / 3, 1, 1, 0.5,
                              1.5, 2 * M_PI / 3));
    v.push_back(cylinder_pair("equal cylinders touching", 1, 2, 0, 1, 2, 0.5, 2.5, 0));
    v.push_back(cylinder_pair("equal cylinders touching, seams on the line", 1, 2, 0, 1, 2, 0.5, 2.5, M_PI));
    v.push_back(cylinder_pair("equal cylinders within tolerance of touching", 1, 2, 0.3, 1, 2 + e, -1, 3, 0.3));
    v.push_back(cylinder_pair("cylinders touching inside", 1, 2, 0.3, 0.5, 0.5, -1, 3, 0.3));
    return v;
}

struct Placement {
    const char *name;
    M34 G;
};

const Placement kPlacements[] = {
    {"as built", identity()},
    {"turned and shifted", compose(shift(0.3, -0.2, 0.7), turn(1, 2, 3, 0.7))},
    {"laid along x", compose(shift(-0.5, 0.25, 0), turn(1, 1, 1, 2 * M_PI / 3))},
    {"turned the other way", compose(shift(10, 20, -5), turn(-3, 1, 0.5, 2.1))},
};

bool verbose() { return std::getenv("KS_LINE_CONTACT_VERBOSE") != nullptr; }

class LineContact : public ::testing::TestWithParam<LineCase> {};

// One operation on the pair placed by G, in one operand form, held to the
// exact measures (or, for a case still refused, reported when refused).
void check_one(const LineCase &c, const M34 &G, const std::string &pname, int prepared, Op op)
{
    const std::string what = pname + (prepared ? ", prepared, " : ", as built, ") + kOpName[op];
    ks_shell *A = c.A(G), *B = c.B(G);
    ASSERT_TRUE(A && B) << what;
    if (prepared) {
        ASSERT_EQ(kss_prepare(A), 0) << what;
        ASSERT_EQ(kss_prepare(B), 0) << what;
    }
    const bool BA = op == BminusA || op == UnionBA || op == IntersectionBA;
    ks_shell *X = BA ? B : A, *Y = BA ? A : B;
    const double vx = BA ? c.vb : c.va, vy = BA ? c.va : c.vb;
    int err = 0;
    g_trace.clear();
    ks_error_init_func(record);
    ks_shell *r = run(op, A, B, &err);
    ks_error_init_func(nullptr);
    const double want = want_volume(c, op), wantA = want_area(c, op);
    // The new edges are fitted within the tolerance, the faces
    // meet within it: the volume, the area and the net vector
    // area move by a few times that times the areas cut.
    const double vslack = 2 * kTol * (c.aa + c.ab), aslack = 2 * vslack;
    const double centre[3] = {G[3], G[7], G[11]};
    char line[400];
    bool ok = true;
    if (c.refused.empty()) {
        EXPECT_EQ(err, 0) << what << ": reported " << g_trace;
    }
    if (r) {
        // Integrated to a thousandth of the least slack per trimming edge:
        // finer, measuring would dominate the test's time.
        const Measure m = measure_ring(r, centre, 1e-3 * vslack);
        std::snprintf(line, sizeof line,
                      "result %d shells V %.9f (%.9f) A %.7f (%.7f) open %d unsound %d net %.1e", m.shells,
                      m.volume, want, m.area, wantA, m.open, m.unsound, m.varea);
        const int shells = op == Union || op == UnionBA               ? c.union_shells
                           : op == Intersection || op == IntersectionBA ? c.common_shells
                                                                        : m.shells;
        ok = std::fabs(m.volume - want) <= vslack && std::fabs(m.area - wantA) <= aslack && m.open == 0 &&
             m.unsound == 0 && m.varea < aslack && m.shells == shells && !c.touch_only;
        EXPECT_NEAR(m.volume, want, vslack) << what;
        EXPECT_NEAR(m.area, wantA, aslack) << what;
        EXPECT_EQ(m.open, 0) << what;
        EXPECT_EQ(m.unsound, 0) << what;
        EXPECT_LT(m.varea, aslack) << what << ": the faces do not close";
        EXPECT_EQ(m.shells, shells) << what;
        EXPECT_FALSE(c.touch_only) << what << ": faces that only touch were cut";
    } else if (!err) {
        const int q = ks_q_sh_in_sh(X, Y, kTol);
        const double v = settled(op, q, vx, vy);
        const double v0 = kss_ring_volume(X, nullptr, nullptr), v1 = kss_ring_volume(Y, nullptr, nullptr);
        std::snprintf(line, sizeof line, "null, settled %d: V %.9f (%.9f)", q, v, want);
        ok = std::fabs(v - want) <= vslack && std::fabs(v0 - vx) <= 1e-6 * std::max(1.0, vx) &&
             std::fabs(v1 - vy) <= 1e-6 * std::max(1.0, vy);
        EXPECT_NEAR(v, want, vslack) << what << ": settled " << q;
        // the operands come back whole
        EXPECT_NEAR(v0, vx, 1e-6 * std::max(1.0, vx)) << what;
        EXPECT_NEAR(v1, vy, 1e-6 * std::max(1.0, vy)) << what;
    } else {
        ok = false;
        std::snprintf(line, sizeof line, "refused %s", g_trace.c_str());
        if (!c.refused.empty())
            std::printf("[ refused  ] %s, %s: %s (%s)\n", c.label.c_str(), what.c_str(), g_trace.c_str(),
                        c.refused.c_str());
    }
    if (verbose())
        std::printf("%s %-55s %-40s %s\n", ok ? "ok " : "BAD", c.label.c_str(), what.c_str(), line);
    free_ring(r);
    ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
    ks_delete(&oa);
    ks_delete(&ob);
}

TEST_P(LineContact, ExactVolumeAndAreaInBothOperandForms)
{
    const LineCase &c = GetParam();
    for (const Placement &pl : kPlacements)
        for (int prepared = 0; prepared < 2; ++prepared)
            for (Op op : {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA})
                check_one(c, pl.G, pl.name, prepared, op);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineContact, ::testing::ValuesIn(cases()));

// A fixed-seed generator whose draws do not hang on the library's
// distributions: uniform in [0, 1).
struct Draw {
    uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
    int pick(int n) { return std::min(n - 1, static_cast<int>(next() * n)); }
};

// Half a cylinder in a block (r 1, h 2; the block [-1, 1] x [-1, 0] x
// [0, 2], its face y = 0 through the axis, its sides x = -1, x = 1 and
// y = -1 touching the cylinder along rulings) with one side moved off its
// tangency: touching exactly, within one and ten tolerances inside and
// out, a few hundred tolerances apart or into the cylinder; the seam on a
// box edge, on the tangent line of y = -1, opposite it or anywhere; the
// pair turned and shifted as a whole; one operation in one operand form
// per draw, the operations and forms taken in turn.  Each answer is held
// to its exact measures (cylinder_box: the disc's area inside the block's
// section, the arcs and chords inside each other).
TEST(LineContactRandom, HalfCylinderInABlockAroundItsTangencies)
{
    Draw d{0x162A11F5EEDULL};
    const double offs[] = {0.0, 0.9 * kTol, -0.9 * kTol, 9 * kTol, -9 * kTol, 300 * kTol, -300 * kTol};
    const double seams[] = {0.0, M_PI, -M_PI / 2, M_PI / 2};
    const Op ops[] = {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA};
    const char *const sides[] = {"x = 1", "x = -1", "y = -1"};
    for (int k = 0; k < 24; ++k) {
        double x0 = -1, x1 = 1, y0 = -1;
        const int side = d.pick(3);
        const double off = offs[d.pick(7)]; // > 0: apart from the cylinder
        (side == 0 ? x1 : side == 1 ? x0 : y0) += side == 0 ? off : -off;
        const double seam = d.next() < 0.5 ? seams[d.pick(4)] : 2 * M_PI * d.next();
        const double ax = d.next() - 0.5, ay = d.next() - 0.5, az = d.next() - 0.5;
        const M34 G = compose(shift(10 * d.next() - 5, 10 * d.next() - 5, 10 * d.next() - 5),
                              turn(ax, ay, az + 1e-3, 2 * M_PI * d.next()));
        char label[160];
        std::snprintf(label, sizeof label, "draw %d: side %s moved %+.1e, seam %.4f", k, sides[side], off, seam);
        SCOPED_TRACE(label);
        // Within the tolerance the answer is the exact tangency's.
        const bool within = off != 0.0 && std::fabs(off) < kTol;
        LineCase c =
            cylinder_box(label, 1, 2, seam, within ? -1 : x0, within ? 1 : x1, within ? -1 : y0, 0, 0, 2, 1, 1);
        if (within)
            c = within_tolerance_of(c, box(x0, x1, y0, 0, 0, 2));
        check_one(c, G, "turned and shifted", (k / 6) % 2, ops[k % 6]);
    }
}

// Half a cylinder in a block that ends inside the cylinder's height (r 1,
// h 2; the block [-1, 1] x [y0, 0] x [z0, z1], its face y = 0 through the
// axis, its sides x = -1, x = 1 touching the cylinder along rulings, y0 =
// -1 touching it too or y0 = -2 clear of it): its lower part (z0 = 0, on
// the bottom disc's plane), its upper part (z1 = 2) or a slice inside (both
// ends inside), so that the box edges on the rulings through the axis end
// inside the cylinder's sides.  The seam on one of those edges mostly, else
// anywhere; one side moved off its tangency as in the draw above; the pair
// turned and shifted; one operation in one operand form per draw, in turn.
TEST(LineContactRandom, HalfCylinderInAShortBlockAroundItsTangencies)
{
    Draw d{0x162C5EA3F00DULL};
    const double offs[] = {0.0, 0.9 * kTol, -0.9 * kTol, 9 * kTol, -9 * kTol, 300 * kTol, -300 * kTol};
    const Op ops[] = {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA};
    const char *const sides[] = {"x = 1", "x = -1", "y = -1"};
    const char *const spans[] = {"lower part", "upper part", "slice inside"};
    for (int k = 0; k < 24; ++k) {
        double x0 = -1, x1 = 1, y0 = d.next() < 0.5 ? -1 : -2;
        const double exact_y0 = y0;
        const int span = d.pick(3);
        const double a = 0.3 + 1.4 * d.next(), b = 0.3 + 1.4 * d.next();
        const double z0 = span == 0 ? 0.0 : span == 1 ? a : std::min(a, b) - 0.1;
        const double z1 = span == 0 ? a : span == 1 ? 2.0 : std::max(a, b) + 0.1;
        const int side = d.pick(y0 == -1 ? 3 : 2);
        const double off = offs[d.pick(7)]; // > 0: apart from the cylinder
        (side == 0 ? x1 : side == 1 ? x0 : y0) += side == 0 ? off : -off;
        const double seam = d.next() < 0.75 ? (d.next() < 0.5 ? 0.0 : M_PI) : 2 * M_PI * d.next();
        const double ax = d.next() - 0.5, ay = d.next() - 0.5, az = d.next() - 0.5;
        const M34 G = compose(shift(10 * d.next() - 5, 10 * d.next() - 5, 10 * d.next() - 5),
                              turn(ax, ay, az + 1e-3, 2 * M_PI * d.next()));
        char label[200];
        std::snprintf(label, sizeof label, "draw %d: %s [%.3f, %.3f], y0 %g, side %s moved %+.1e, seam %.4f", k,
                      spans[span], z0, z1, std::round(y0), sides[side], off, seam);
        SCOPED_TRACE(label);
        // Within the tolerance the answer is the exact tangency's.
        const bool within = off != 0.0 && std::fabs(off) < kTol;
        LineCase c = cylinder_box(label, 1, 2, seam, within ? -1 : x0, within ? 1 : x1, within ? exact_y0 : y0, 0, z0,
                                  z1, 1, 1);
        if (within)
            c = within_tolerance_of(c, box(x0, x1, y0, 0, z0, z1));
        check_one(c, G, "turned and shifted", (k / 6) % 2, ops[k % 6]);
    }
}

// A box whose ends lie inside the cylinder's height (r 1, h 2; the box
// [-3, x1] x [-3, 3] x [z0, z1]) with its side x = x1 around the
// cylinder's tangent plane x = 1: touching exactly, within one tolerance
// inside and out, ten tolerances and a few hundred tolerances either way;
// the seam opposite the tangent line, on it, or anywhere; the pair turned
// and shifted as a whole; one operation in one operand form per draw, in
// turn.  Within the tolerance inside, the side meets the cylinder along
// two lines 2 sqrt(2 r e) apart and the box's end edges on that side meet
// the end circles' plane pieces at a grazing angle (their crossings with
// the lateral face are sought to the root there); the answer is the exact
// tangency's.
TEST(LineContactRandom, BoxEndsInsideAroundATangentPlane)
{
    Draw d{0x166B0E1D5ULL};
    const double offs[] = {0.0, 0.5 * kTol, 0.9 * kTol, -0.9 * kTol, 9 * kTol, -9 * kTol, 300 * kTol, -300 * kTol};
    const Op ops[] = {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA};
    for (int k = 0; k < 12; ++k) {
        const double off = offs[d.pick(8)]; // > 0: into the cylinder
        const double a = 0.1 + 1.8 * d.next(), b = 0.1 + 1.8 * d.next();
        const double z0 = std::min(a, b), z1 = std::max(std::max(a, b), z0 + 0.2);
        const double pick = d.next();
        const double seam = pick < 0.4 ? M_PI : pick < 0.6 ? 0.0 : 2 * M_PI * d.next();
        const double ax = d.next() - 0.5, ay = d.next() - 0.5, az = d.next() - 0.5;
        const double sx = 10 * d.next() - 5, sy = 10 * d.next() - 5, sz = 10 * d.next() - 5;
        const M34 G = compose(shift(sx, sy, sz), turn(ax, ay, az + 1e-3, 2 * M_PI * d.next()));
        char label[160];
        std::snprintf(label, sizeof label, "draw %d: box ends [%.3f, %.3f], side x = 1 moved %+.1e, seam %.4f", k, z0,
                      z1, -off, seam);
        SCOPED_TRACE(label);
        const bool within = off != 0.0 && std::fabs(off) < kTol;
        LineCase c = cylinder_box(label, 1, 2, seam, -3, within ? 1 : 1 - off, -3, 3, z0, z1, 1, 1);
        if (within)
            c = within_tolerance_of(c, box(-3, 1 - off, -3, 3, z0, z1));
        check_one(c, G, "turned and shifted", (k / 6) % 2, ops[k % 6]);
    }
}

// The closed forms the cases lean on, against plain sums.
TEST(LineContactMeasures, ClosedFormsAgreeWithSums)
{
    const int n = 400000;
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const double x = -1 + (i + 0.5) * 2.0 / n, s = std::sqrt(1 - x * x);
        area += std::max(0.0, std::min(s, 0.4) - std::max(-s, -0.7)) * (x > -0.2 && x < 0.9) * 2.0 / n;
    }
    EXPECT_NEAR(disc_rect_area(1, -0.2, 0.9, -0.7, 0.4), area, 1e-6);
    EXPECT_NEAR(disc_rect_area(1, 0, 3, -3, 3), M_PI / 2, 1e-14);
    EXPECT_NEAR(disc_rect_area(1, -1, 1, -1, 1), M_PI, 1e-14);
    EXPECT_NEAR(arc_in_rect(1, 0, 3, -3, 3), M_PI, 1e-14);
    EXPECT_NEAR(arc_in_rect(1, -1, 1, -1, 1), 2 * M_PI, 1e-14);
    EXPECT_NEAR(arc_in_rect(1, 0.5, 3, -3, 3), 2 * M_PI / 3, 1e-14);
    EXPECT_NEAR(lens(1, 1, 1), 2 * M_PI / 3 - std::sqrt(3) / 2, 1e-14);
    EXPECT_NEAR(arc_in_disc(1, 1, 1), 2 * M_PI / 3, 1e-14);
}

} // namespace
