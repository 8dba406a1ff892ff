// Booleans of cylinders crossing at right angles: equal cylinders whose
// axes cross with the axis of one in an end plane of the other (half a
// Steinmetz solid in common), chains of cuts by such cylinders, three
// perpendicular cylinders intersected in turn (the tricylinder), and a
// block drilled one difference at a time (through, blind, crossing and
// tangent holes) and then united with another block.  Results of earlier
// booleans are operands like any other.  Every case runs with the
// operands as built and after kss_prepare, under union and intersection in
// both operand orders and both differences, in placements from a fixed
// seed: the touching axis exactly in the end plane, within 1 and 10
// tolerances above and below it and a few hundred tolerances apart, the
// whole group turned and shifted.  Each answer is held to its exact volume
// and area (closed forms stated with each case), measured by Green's
// theorem on the faces' parameter regions with evaluators only; a null
// answer to the settlement by containment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "topology/records/shell_copy.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;
using boolmeasure::free_ring;

constexpr double kTol = 1e-6;

// ------------------------------------------------------------ placements

// A small generator of its own (the standard distributions differ between
// libraries): uniform in [0, 1).
struct Rng {
    uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
    double in(double a, double b) { return a + (b - a) * next(); }
};

// A rigid motion drawn from the generator: a turn about a random axis and
// a shift of up to 100.
M34 rigid(Rng &g)
{
    const double z = g.in(-1, 1), t = g.in(0, 2 * M_PI), q = std::sqrt(1 - z * z);
    return compose(shift(g.in(-100, 100), g.in(-100, 100), g.in(-100, 100)),
                   turn(q * std::cos(t), q * std::sin(t), z, g.in(0.1, 3.0)));
}

// The cylinder of radius r on the axis (cx, cy) parallel to z over
// [z0, z1], turned about its axis by seam (where its seam lies), then laid
// by L (a rotation taking z to the wanted axis) and placed by G.
ks_shell *cylinder(const M34 &G, const M34 &L, double r, double cx, double cy, double z0, double z1, double seam)
{
    const M34 H = compose(G, compose(L, compose(shift(cx, cy, z0), turn(0, 0, 1, seam))));
    return kss_cyl(r, z1 - z0, H.data());
}

ks_shell *box(const M34 &G, double x0, double x1, double y0, double y1, double z0, double z1)
{
    const M34 H = compose(G, compose(shift(x0, y0, z0), scale(x1 - x0, y1 - y0, z1 - z0)));
    return kss_box(H.data());
}

// z to x: (x, y, z) -> (z, y, -x); z to y: (x, y, z) -> (x, z, -y).
const M34 kAlongX = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
const M34 kAlongY = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};
const M34 kAlongZ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// ------------------------------------------------------------ measuring

// Integrals over a face by Green's theorem on its trimmed parameter region,
// with the evaluators only: along every p-curve the integral over u (from
// the surface's first u knot) of f(S, Su x Sv), times dv, for the area
// |Su x Sv|, the volume (S - c) . (Su x Sv) / 3 about c and the vector
// area Su x Sv.
using Sums = std::array<double, 5>; // area, volume, vector area

struct FaceSums {
    ks_surface *srf;
    const double *c;
    std::vector<double> uk;
    bool fail = false;

    Sums inner(double u, double v)
    {
        static const double gx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                     -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                     0.7966664774136267,  0.9602898564975363};
        static const double gw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                     0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                     0.2223810344533745, 0.1012285362903763};
        double a = uk.front(), b = u, sg = 1.0;
        Sums out{};
        if (b < a)
            std::swap(a, b), sg = -1.0;
        std::vector<double> cut = {a};
        for (double k : uk)
            if (k > a && k < b)
                cut.push_back(k);
        cut.push_back(b);
        for (size_t i = 0; i + 1 < cut.size(); ++i) {
            const double lo = cut[i], hi = cut[i + 1];
            for (int q = 0; q < 8; ++q) {
                double S[3], Su[3], Sv[3];
                const double x = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[q];
                if (ks_eval_srf_1(x, v, srf, S, Su, Sv) < 0) {
                    fail = true;
                    return Sums{};
                }
                const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                     Su[0] * Sv[1] - Su[1] * Sv[0]};
                const double w = sg * 0.5 * (hi - lo) * gw[q];
                out[0] += w * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
                out[1] += w * ((S[0] - c[0]) * N[0] + (S[1] - c[1]) * N[1] + (S[2] - c[2]) * N[2]) / 3;
                for (int k = 0; k < 3; ++k)
                    out[2 + k] += w * N[k];
            }
        }
        return out;
    }
};

// Gauss-Kronrod (7, 15) on [a, b] of the sums g(t), halved where the two
// rules differ by more than tol (the volume's difference over scale).
template <class G>
Sums adaptive(const G &g, double a, double b, double tol, double scale, int depth = 0)
{
    static const double xk[8] = {0.991455371120812639, 0.949107912342758525, 0.864864423359769073,
                                 0.741531185599394440, 0.586087235467691130, 0.405845151377397167,
                                 0.207784955007898468, 0.0};
    static const double wk[8] = {0.022935322010529225, 0.063092092629978553, 0.104790010322250184,
                                 0.140653259715525919, 0.169004726639267903, 0.190350578064785410,
                                 0.204432940075298892, 0.209482141084727828};
    static const double wg[4] = {0.129484966168869693, 0.279705391489276668, 0.381830050505118945,
                                 0.417959183673469388};
    const double c = 0.5 * (a + b), hl = 0.5 * (b - a);
    Sums k15{}, g7{};
    const Sums fc = g(c);
    for (int m = 0; m < 5; ++m)
        k15[m] = wk[7] * fc[m], g7[m] = wg[3] * fc[m];
    for (int j = 0; j < 7; ++j) {
        const Sums f0 = g(c - hl * xk[j]), f1 = g(c + hl * xk[j]);
        for (int m = 0; m < 5; ++m) {
            k15[m] += wk[j] * (f0[m] + f1[m]);
            if (j % 2 == 1)
                g7[m] += wg[j / 2] * (f0[m] + f1[m]);
        }
    }
    double e = 0.0;
    for (int m = 0; m < 5; ++m)
        e = std::max(e, std::fabs(hl * (k15[m] - g7[m])) / (m == 1 ? scale : 1.0));
    if (e > tol && depth < 30) {
        const Sums l = adaptive(g, a, c, 0.5 * tol, scale, depth + 1), r = adaptive(g, c, b, 0.5 * tol, scale, depth + 1);
        Sums out;
        for (int m = 0; m < 5; ++m)
            out[m] = l[m] + r[m];
        return out;
    }
    for (int m = 0; m < 5; ++m)
        k15[m] *= hl;
    return k15;
}

// The sums of a face, its orientation applied to the volume and vector
// area; false where an evaluation failed.
bool face_sums(ks_face *f, const double c[3], double tol, double scale, Sums *out)
{
    FaceSums F{f->srf, c, {}};
    for (ks_snode *nd = f->srf->node0; nd; nd = nd->unext) {
        if (nd->u && (F.uk.empty() || *nd->u > F.uk.back()))
            F.uk.push_back(*nd->u);
        if (nd == f->srf->noden || (f->srf->noden && nd->u == f->srf->noden->u))
            break;
    }
    if (F.uk.empty())
        return false;
    Sums acc{};
    bool bad = false;
    ks_boundary *b = f->ob;
    if (b)
        do {
            ks_tedge *te = b->te0;
            if (te)
                do {
                    double dom[4];
                    if (!te->pedge || ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
                        return false;
                    ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge);
                    auto g = [&](double t) {
                        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
                        if (ks_eval_crv_1(t, pc, P, D) < 0) {
                            bad = true;
                            return Sums{};
                        }
                        Sums s = F.inner(P[0], P[1]);
                        for (double &x : s)
                            x *= D[1];
                        return s;
                    };
                    // cut at the p-curve's knots, where a fitted polyline's
                    // derivative jumps (no adaptive rule resolves that below
                    // the jump short of its depth cap)
                    std::vector<double> cuts = {dom[0]};
                    const ks_spline *bs0 = te->pedge->bs0, *bs = bs0;
                    if (bs)
                        do {
                            for (const ks_cnode *nd = bs->node0; nd && nd->t; nd = nd->next) {
                                if (*nd->t > cuts.back() && *nd->t < dom[1])
                                    cuts.push_back(*nd->t);
                                if (nd == bs->noden)
                                    break;
                            }
                            bs = bs->next;
                        } while (bs && bs != bs0);
                    cuts.push_back(dom[1]);
                    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
                        const Sums s = adaptive(g, cuts[i], cuts[i + 1], tol, scale);
                        for (int m = 0; m < 5; ++m)
                            acc[m] += s[m];
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
    if (F.fail || bad)
        return false;
    // The loops run counter-clockwise about the region in the surface's
    // own orientation, whatever the face's flip flag.
    const double sg = (f->flipnorm & 1) ? -1.0 : 1.0;
    (*out)[0] = std::fabs(acc[0]);
    for (int m = 1; m < 5; ++m)
        (*out)[m] = sg * acc[m];
    return true;
}

struct Measure {
    double volume = 0, area = 0, varea = 0;
    int open = 0, shells = 0, unsound = 0;
};

// The volume of the ring of shells about the point c (near the solids, so
// that the faces' meeting within the tolerance is not magnified by the
// distance to the origin), the norm of their net vector area (zero for
// closed shells), the edges without twin, the shells, those failing the
// check, and the area; tol bounds the integration error per p-curve, size
// the solids' extent.
Measure measure_ring(ks_shell *r, const double c[3], double tol, double size)
{
    Measure m;
    double A[3] = {0, 0, 0};
    ks_shell *s = r;
    int n = 0;
    do {
        ++m.shells;
        m.open += ks_n_sh_null_twin(s, 0);
        if (ks_check(reinterpret_cast<ks_ob *>(s)) != 0)
            ++m.unsound;
        if (s->face0) {
            ks_face *f = s->face0;
            do {
                Sums fs{};
                if (!face_sums(f, c, tol, size, &fs))
                    fs.fill(NAN);
                m.area += fs[0];
                m.volume += fs[1];
                for (int k = 0; k < 3; ++k)
                    A[k] += fs[2 + k];
                f = f->next;
            } while (f && f != s->face0);
        }
        s = s->next;
    } while (s && s != r && ++n < 1000);
    m.varea = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
    return m;
}

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    if (o)
        ks_delete(&o);
}

bool verbose() { return std::getenv("KS_CROSSED_VERBOSE") != nullptr; }

// ------------------------------------------------------------ the cases

// An operand: a solid built under a placement, or the result of earlier
// booleans on such solids (a chain), its operands prepared first where the
// case runs prepared.  Null with the reports in *why where a step fails.
using Builder = std::function<ks_shell *(const M34 &G, bool prepared, std::string *why)>;

Builder solid(std::function<ks_shell *(const M34 &)> make)
{
    return [make](const M34 &G, bool prepared, std::string *why) -> ks_shell * {
        ks_shell *s = make(G);
        if (s && prepared && kss_prepare(s) != 0) {
            *why = "kss_prepare";
            free_shell(s);
            return nullptr;
        }
        return s;
    };
}

// The chain a op b; a result of one shell only is taken further.
Builder step(Op op, Builder a, Builder b)
{
    return [=](const M34 &G, bool prepared, std::string *why) -> ks_shell * {
        ks_shell *x = a(G, prepared, why);
        if (!x)
            return nullptr;
        ks_shell *y = b(G, prepared, why);
        if (!y) {
            free_shell(x);
            return nullptr;
        }
        int err = 0;
        g_trace.clear();
        ks_error_init_func(record);
        ks_shell *r = run(op, x, y, &err);
        ks_error_init_func(nullptr);
        free_shell(x);
        free_shell(y);
        if (!r || err || r->next != r) {
            *why = std::string("chain step ") + kOpName[op] + (r ? " (several shells)" : err ? " refused " : " null ") +
                   g_trace;
            free_ring(r);
            return nullptr;
        }
        return r;
    };
}

// One pair of operands and what each operation answers: the volumes of A,
// B and their common part, the areas of A's and B's boundaries and of the
// parts of each inside the other.
struct Case {
    std::string label;
    Builder A, B;
    M34 G; // the whole group's placement (its shift is the centre of the measure)
    double va = 0, vb = 0, common = 0;
    double aa = 0, ab = 0, a_in_b = 0, b_in_a = 0;
    int union_shells = 1, common_shells = 1;
    std::string refused; // still refused somewhere: the cause
    std::vector<Op> refused_in; // the operations the mark holds for (none: all)
    double size = 200; // the extent of the solids (the volume's scale)
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.label; }

double want_volume(const Case &c, Op op)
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

double want_area(const Case &c, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return c.aa - c.a_in_b + c.ab - c.b_in_a;
    case Intersection:
    case IntersectionBA:
        return c.a_in_b + c.b_in_a;
    case AminusB:
        return c.aa - c.a_in_b + c.b_in_a;
    default:
        return c.ab - c.b_in_a + c.a_in_b;
    }
}

Case refused(Case c, const std::string &note, std::vector<Op> ops = {})
{
    c.refused = note;
    c.refused_in = ops;
    return c;
}

// Whether the case's mark holds for op: the other operations are held to
// the measures.
bool marked_for(const Case &c, Op op)
{
    return !c.refused.empty() &&
           (c.refused_in.empty() || std::find(c.refused_in.begin(), c.refused_in.end(), op) != c.refused_in.end());
}

// ---------------------------------------------- crossed equal cylinders

// With s(y) = sqrt(r^2 - y^2): the integrals from 0 to y of s, of s^2 and
// of 1 / s.
double int_s(double r, double y) { return 0.5 * (y * std::sqrt(std::max(0.0, r * r - y * y)) + r * r * std::asin(y / r)); }
double int_s2(double r, double y) { return r * r * y - y * y * y / 3; }
double int_inv_s(double r, double y) { return std::asin(y / r); }

// A = the cylinder of radius r on the z axis over [0, h]; B = the cylinder
// of radius r along x over [-l, l] whose axis lies at height d (d > 0 into
// A, d < 0 below it; |d| << r).  What they share, for each y across B:
// A's chord 2 s(y) in x times the stretch of z in [0, h] and within s(y)
// of d, which is s + d where s >= |d| and 2 s (d > 0) or nothing (d < 0)
// where s < |d|, that is |y| > y* = sqrt(r^2 - d^2):
//   common  = 4 (S2(y*) + d S1(y*)) + [d > 0] 8 (S2(r) - S2(y*))
//           (8 r^3 / 3 at d = 0: half the Steinmetz solid 16 r^3 / 3),
//   A's lateral face inside B (the stretch along its rulings, r / s per y):
//           4 r (y* + d asin(y*/r)) + [d > 0] 8 r (r - y*)   (4 r^2 at 0),
//   A's end disc inside B (|y| < y*): 4 S1(y*)                (pi r^2 at 0),
//   B's lateral face inside A (2 s(y) per unit of B's arc, over z >= 0):
//           d >= 0: 8 r^2 - 4 r y*,  d < 0: 4 r y*            (4 r^2 at 0),
// so that at d = 0 the common part's surface is half the Steinmetz
// solid's 16 r^2 and the disc.
struct HalfSteinmetz {
    double common, a_lat, a_disc, b_lat;
};

HalfSteinmetz half_steinmetz(double r, double d)
{
    const double ys = std::sqrt(r * r - d * d);
    HalfSteinmetz m;
    m.common = 4 * (int_s2(r, ys) + d * int_s(r, ys));
    m.a_lat = 4 * r * (ys + d * int_inv_s(r, ys));
    if (d > 0) {
        m.common += 8 * (int_s2(r, r) - int_s2(r, ys));
        m.a_lat += 8 * r * (r - ys);
    }
    m.a_disc = 4 * int_s(r, ys);
    m.b_lat = d >= 0 ? 8 * r * r - 4 * r * ys : 4 * r * ys;
    return m;
}

double cyl_volume(double r, double h) { return M_PI * r * r * h; }
double cyl_area(double r, double h) { return 2 * M_PI * r * (r + h); }

// The cylinder of radius r along x over [-l, l] whose axis runs through
// (y, z) = (0, z), its seam turned by seam; along y through (x, z) = (0, z).
Builder along_x(double r, double l, double z, double seam)
{
    return solid([=](const M34 &G) { return cylinder(G, kAlongX, r, -z, 0, -l, l, seam); });
}
Builder along_y(double r, double l, double z, double seam)
{
    return solid([=](const M34 &G) { return cylinder(G, kAlongY, r, 0, -z, -l, l, seam); });
}
Builder along_z(double r, double z0, double z1, double seam)
{
    return solid([=](const M34 &G) { return cylinder(G, kAlongZ, r, 0, 0, z0, z1, seam); });
}

constexpr double kR = 45, kH = 200, kL = 100;

// B's axis outside A's end plane (d < 0): A's end circle crosses B's
// lateral face at two points 2 |d| apart where the surfaces are all but
// tangent, and the Steinmetz curves' crossing lies |d| beyond A's face.
// Within the tolerance (|d| <= 1e-6) the contact is the tangency the exact
// placement gives: the common normal of the lateral faces, just beyond A's
// surface, is taken where the iteration is held at the surface's edge, and
// the circle's crossings, each within sqrt 2 |d| of it, are read as that
// tangency.  Further out, up to a few hundred tolerances, the circle lies
// within the tolerance of B over its whole graze and meets it in one touch,
// whichever of the graze's crossings the curve/surface search finds (both,
// as in the second cut at -0.000404, one next to a touch whose offset lies
// below the rounding noise, as at -3.07e-06 into the top disc, or none).
// Every answer given is held to the measures; placements still refused
// would be marked one by one below (kStillRefused) with where they fail.

// A on z over [0, h], B along x with its axis d into A from its bottom
// disc (top: from its top disc).
Case crossed(const std::string &label, double d, bool top, double seamA, double seamB, const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = along_z(kR, 0, kH, seamA);
    c.B = along_x(kR, kL, top ? kH - d : d, seamB);
    const HalfSteinmetz m = half_steinmetz(kR, d);
    c.va = cyl_volume(kR, kH);
    c.vb = cyl_volume(kR, 2 * kL);
    c.common = m.common;
    c.aa = cyl_area(kR, kH);
    c.ab = cyl_area(kR, 2 * kL);
    c.a_in_b = m.a_lat + m.a_disc;
    c.b_in_a = m.b_lat;
    return c;
}

// A chain: P = A - Bx (Bx's axis d1 into A's bottom), then P against By,
// along y with its axis d2 into A's top (h > 2 r: Bx and By do not meet).
Case cut_twice(const std::string &label, double d1, double d2, double seamA, double seamB, double seamC,
               const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = step(AminusB, along_z(kR, 0, kH, seamA), along_x(kR, kL, d1, seamB));
    c.B = along_y(kR, kL, kH - d2, seamC);
    const HalfSteinmetz m1 = half_steinmetz(kR, d1), m2 = half_steinmetz(kR, d2);
    c.va = cyl_volume(kR, kH) - m1.common;
    c.aa = cyl_area(kR, kH) - m1.a_lat - m1.a_disc + m1.b_lat;
    c.vb = cyl_volume(kR, 2 * kL);
    c.ab = cyl_area(kR, 2 * kL);
    c.common = m2.common;
    c.a_in_b = m2.a_lat + m2.a_disc;
    c.b_in_a = m2.b_lat;
    return c;
}

// The tricylinder of radius r (axes x, y, z through one point): volume
// 8 (2 - sqrt 2) r^3, area 24 (2 - sqrt 2) r^2, a third of it on each
// cylinder, symmetric about each coordinate plane.
const double kTriV = 8 * (2 - std::sqrt(2.0)), kTriA = 24 * (2 - std::sqrt(2.0));

// A chain: P = A - Bx with both axes in A's bottom plane, then P against
// By, also in it.  A, Bx and By share the upper half of the tricylinder:
//   P:      volume pi r^2 h - 8 r^3 / 3, area that of A less its bottom
//           disc (4 r^2 of A's lateral face inside Bx gone, 4 r^2 of Bx's
//           in);
//   P.By:   8 r^3 / 3 - kTriV r^3 / 2 (A.By less the tricylinder's half);
//   P in By: A's lateral face inside By outside Bx, 4 r^2 - kTriA r^2 / 6,
//           and Bx's inside A and By, kTriA r^2 / 6: 4 r^2;
//   By in P: By's lateral face inside A outside Bx, 4 r^2 - kTriA r^2 / 6.
Case cut_crossing(const std::string &label, double seamA, double seamB, double seamC, const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = step(AminusB, along_z(kR, 0, kH, seamA), along_x(kR, kL, 0, seamB));
    c.B = along_y(kR, kL, 0, seamC);
    const double r2 = kR * kR, r3 = r2 * kR;
    c.va = cyl_volume(kR, kH) - 8 * r3 / 3;
    c.aa = cyl_area(kR, kH) - M_PI * r2;
    c.vb = cyl_volume(kR, 2 * kL);
    c.ab = cyl_area(kR, 2 * kL);
    c.common = 8 * r3 / 3 - kTriV * r3 / 2;
    c.a_in_b = 4 * r2;
    c.b_in_a = 4 * r2 - kTriA * r2 / 6;
    return c;
}

// Two equal cylinders on z and x over [-l, l] through one point: the
// Steinmetz solid, volume 16 r^3 / 3, its surface 8 r^2 on each.
Case steinmetz(const std::string &label, double seamA, double seamB, const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = along_z(kR, -kL, kL, seamA);
    c.B = along_x(kR, kL, 0, seamB);
    c.va = c.vb = cyl_volume(kR, 2 * kL);
    c.aa = c.ab = cyl_area(kR, 2 * kL);
    c.common = 16 * kR * kR * kR / 3;
    c.a_in_b = c.b_in_a = 8 * kR * kR;
    return c;
}

// The Steinmetz solid P = A.Bx against By: P.By is the tricylinder, P's
// surface inside By two thirds of the tricylinder's, By's inside P a third.
Case tricylinder(const std::string &label, double seamA, double seamB, double seamC, const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = step(Intersection, along_z(kR, -kL, kL, seamA), along_x(kR, kL, 0, seamB));
    c.B = along_y(kR, kL, 0, seamC);
    const double r2 = kR * kR, r3 = r2 * kR;
    c.va = 16 * r3 / 3;
    c.aa = 16 * r2;
    c.vb = cyl_volume(kR, 2 * kL);
    c.ab = cyl_area(kR, 2 * kL);
    c.common = kTriV * r3;
    c.a_in_b = 2 * kTriA * r2 / 3;
    c.b_in_a = kTriA * r2 / 3;
    return c;
}

// Around the tangency of B's axis with A's end plane: exactly in it,
// within 1 and 10 tolerances into A and out of it, a few hundred
// tolerances either way.
std::vector<double> depths(Rng &g)
{
    return {0.0,
            g.in(0.1, 1.0) * kTol,
            -g.in(0.1, 1.0) * kTol,
            g.in(1.0, 10.0) * kTol,
            -g.in(1.0, 10.0) * kTol,
            g.in(200, 500) * kTol,
            -g.in(200, 500) * kTol};
}

// The placements of the draws below still refused somewhere (none at
// present), by label, with the cause.
struct StillRefused {
    const char *label, *cause;
};
const std::vector<StillRefused> kStillRefused = {};

std::vector<Case> marked(std::vector<Case> v)
{
    for (Case &c : v)
        for (const StillRefused &m : kStillRefused)
            if (c.label == m.label)
                c.refused = m.cause;
    return v;
}

std::vector<Case> crossed_cases()
{
    Rng g{162};
    std::vector<Case> v;
    int k = 0;
    for (bool top : {false, true})
        for (double d : depths(g)) {
            char name[120];
            std::snprintf(name, sizeof name, "axis %.3g into the %s disc", d, top ? "top" : "bottom");
            const M34 G = k++ == 0 ? identity() : rigid(g);
            v.push_back(crossed(name, d, top, g.in(0, 2 * M_PI), g.in(0, 2 * M_PI), G));
        }
    // More placements where the axis lies outside the end plane by one to
    // ten tolerances (either disc) and a few hundred (the top disc), each
    // turned and shifted.
    Rng h{1629};
    for (int i = 0; i < 6; ++i) {
        const bool top = i % 2 == 1;
        const double d = i < 4 ? -h.in(1.0, 10.0) * kTol : -h.in(200, 500) * kTol;
        if (!top && d < -100 * kTol)
            continue;
        char name[120];
        std::snprintf(name, sizeof name, "axis %.3g into the %s disc, drawn again", d, top ? "top" : "bottom");
        v.push_back(crossed(name, d, top, h.in(0, 2 * M_PI), h.in(0, 2 * M_PI), rigid(h)));
    }
    // Outside the end plane by 0.7 to 1 tolerance, where the circle's
    // crossings lie more than a tolerance from the tangency (up to sqrt 2
    // tolerances), either disc, turned and shifted.
    Rng q{1663};
    for (int i = 0; i < 4; ++i) {
        const bool top = i % 2 == 1;
        const double d = -q.in(0.7, 1.0) * kTol, seamA = q.in(0, 2 * M_PI), seamB = q.in(0, 2 * M_PI);
        char name[120];
        std::snprintf(name, sizeof name, "axis %.3g into the %s disc, at the tolerance", d, top ? "top" : "bottom");
        v.push_back(crossed(name, d, top, seamA, seamB, rigid(q)));
    }
    // the seams on the crossings: A's on B's axis plane, B's in A's disc
    v.push_back(refused(crossed("axis in the bottom disc, seams on the crossings", 0, false, M_PI / 2, M_PI / 2,
                                identity()),
                        "7732:4 6189:6: both seams through the point where the lateral faces touch"));
    v.push_back(crossed("axis in the bottom disc, seams at 0", 0, false, 0, 0, identity()));
    // B - A here came out one closed shell that passed ks_check with
    // 1455004 for 1029345 and a net vector area of 6.4e3 (its faces did not
    // close), and the answer check let it through.  A's seam runs through
    // the point where the lateral faces touch: the four branch records
    // there were filed on the seam's copy of the edge they came from, not
    // the copy each branch runs into, and a branch filed on the wrong copy
    // was lost (one half of the faces' curve on A's face, 7732:4); the
    // union answers now.
    v.push_back(refused(crossed("axis 4e-06 into the top disc, seams at pi/2 and 2.609", 4e-6, true, M_PI / 2,
                                2.6090948573185018, identity()),
                        "7732:4 6189:6: A's seam lies within the tolerance of B from the point where the lateral "
                        "faces touch up to its top vertex, where A's top circle grazes B; with B as the first "
                        "operand a piece of the faces' curve 4e-06 long runs on B's face from that vertex to the "
                        "touch, its end at the vertex meeting nothing",
                        {Intersection, BminusA, UnionBA, IntersectionBA}));
    // The same with the axis 4e-06 into the bottom disc and A's seam at
    // 3 pi / 2, through the touch there: A - B and B's union with A were
    // refused (7735:3 7732:5) before the branch records took their copies
    // from the branches.
    v.push_back(refused(crossed("axis 4e-06 into the bottom disc, seams at 3pi/2 and 2.609", 4e-6, false,
                                3 * M_PI / 2, 2.6090948573185018, identity()),
                        "7732:4 6189:6: A's seam within the tolerance of B from the point where the lateral faces "
                        "touch down to its bottom vertex, where the bottom circle grazes B",
                        {Intersection, BminusA, IntersectionBA}));
    // The first of the two turned and shifted: A's top vertex on its seam
    // stands in B with the seam lying in B and the top circle grazing it;
    // the disc across the circle meets B along a line only tangent to the
    // circle there, which must not turn the corner's reading (the union
    // and A - B were refused so, 7732:4 6189:6).
    Rng m{1717};
    v.push_back(refused(crossed("axis 4e-06 into the top disc, seams at pi/2 and 2.609, turned and shifted", 4e-6,
                                true, M_PI / 2, 2.6090948573185018, rigid(m)),
                        "intersection 6190:2, B - A and B's intersection with A 7732:4 6189:6: A's seam within the "
                        "tolerance of B from the touch up to its top vertex, as placed unturned",
                        {Intersection, BminusA, IntersectionBA}));
    // Unmoved, the axis 3e-06 below the bottom disc (and above the top
    // one): the walls meet in two ellipses crossing 3e-06 outside A's face,
    // so near (0, +-45, 0) the two branches leave A's rim 6e-06 apart and
    // the rim runs on B's wall between them (within d^2 / 90).  Every
    // operation is refused here (at the bottom, 6189:7: the piece of the
    // rim on B's face gets a parameter curve through B's parameter line
    // u = 1/4, 3e-06 off the rim, which the result's check refuses; at the
    // top the answer check refuses, 6190:4); turned and shifted, the same
    // depths answer (above).  Any answer given is held to the measures.
    v.push_back(refused(crossed("axis -3e-06 into the bottom disc, unmoved, seams at 0", -3e-6, false, 0, 0,
                                identity()),
                        "6189:7: the rim's piece between the branches on B's face, its parameter curve 3e-06 "
                        "off the rim"));
    v.push_back(refused(crossed("axis -3e-06 into the top disc, unmoved, seams at pi/2 and 2.609", -3e-6, true,
                                M_PI / 2, 2.6090948573185018, identity()),
                        "6190:4: the result's check refuses the shell made at the top rim"));
    return marked(v);
}

std::vector<Case> chain_cases()
{
    Rng g{1620};
    std::vector<Case> v;
    const std::vector<double> d1 = depths(g), d2 = depths(g);
    for (size_t i = 0; i < d1.size(); ++i) {
        char name[120];
        std::snprintf(name, sizeof name, "cut at %.3g into the bottom, then at %.3g into the top", d1[i], d2[i]);
        v.push_back(cut_twice(name, d1[i], d2[i], g.in(0, 2 * M_PI), g.in(0, 2 * M_PI), g.in(0, 2 * M_PI),
                              i == 0 ? identity() : rigid(g)));
    }
    for (int i = 0; i < 3; ++i)
        v.push_back(cut_crossing("cut twice across the bottom disc", g.in(0, 2 * M_PI), g.in(0, 2 * M_PI),
                                 g.in(0, 2 * M_PI), i == 0 ? identity() : rigid(g)));
    return marked(v);
}

std::vector<Case> tricylinder_cases()
{
    Rng g{16200};
    std::vector<Case> v;
    for (int i = 0; i < 3; ++i)
        v.push_back(steinmetz("Steinmetz solid", g.in(0, 2 * M_PI), g.in(0, 2 * M_PI), i == 0 ? identity() : rigid(g)));
    for (int i = 0; i < 4; ++i)
        v.push_back(tricylinder("tricylinder", g.in(0, 2 * M_PI), g.in(0, 2 * M_PI), g.in(0, 2 * M_PI),
                                i == 0 ? identity() : rigid(g)));
    // A's seam touches the third cylinder at the point where the two
    // branches of their intersection cross it: the crossing there gets no
    // side codes of its own (the seam stays within the tolerance of the
    // third cylinder on both sides) and takes that of the normal curvatures
    // along the seam.
    v.push_back(tricylinder("tricylinder, seams at 0", 0, 0, 0, identity()));
    return v;
}

// ------------------------------------------- a drilled block, then united

// The block [0, 120] x [0, 80] x [0, 40] drilled by twelve holes of radius
// 6, one difference at a time: through and blind, along z, x and y; two
// pairs crossing with their axes meeting (a whole Steinmetz solid in
// common), two through holes touching along a line, holes touching the
// block's faces x = 0, x = 120, y = 80 and z = 0 along lines.
constexpr double kHr = 6;

struct Hole {
    int axis;       // 0 x, 1 y, 2 z
    double a, b;    // the axis's other two coordinates (y z, x z, x y)
    double t0, t1;  // its extent along the axis
    double inside;  // its length inside the block
    int faces;      // the block faces it opens (discs taken from them)
    bool blind;     // its end disc lies inside the block
};

const Hole kHoles[] = {
    {2, 20, 20, -10, 50, 40, 2, false},  // through
    {2, 60, 20, -10, 50, 40, 2, false},  // through, touching the next along a line
    {2, 72, 20, -10, 50, 40, 2, false},  //
    {2, 20, 50, 20, 50, 20, 1, true},    // blind from the top, crossed by the x hole at z = 30
    {2, 6, 70, -10, 50, 40, 2, false},   // touching the face x = 0
    {0, 50, 30, -10, 130, 120, 2, false}, // along x, crossing the blind hole
    {1, 90, 12, -10, 90, 80, 2, false},  // along y, crossing the next
    {2, 90, 30, -10, 50, 40, 2, false},  //
    {2, 114, 40, -10, 15, 15, 1, true},  // blind from the bottom, touching the face x = 120
    {2, 104, 74, -10, 50, 40, 2, false}, // touching the face y = 80
    {1, 40, 6, -10, 90, 80, 2, false},   // along y, touching the face z = 0
    {0, 10, 20, 100, 130, 20, 1, true},  // blind along x from the face x = 120
};

Builder hole(const Hole &h)
{
    return solid([h](const M34 &G) {
        // the cylinder's own z along the axis: x -> (z, y, -x) takes (-z, y)
        // to the axis; y -> (x, z, -y) takes (x, -z)
        if (h.axis == 0)
            return cylinder(G, kAlongX, kHr, -h.b, h.a, h.t0, h.t1, 0.3);
        if (h.axis == 1)
            return cylinder(G, kAlongY, kHr, h.a, -h.b, h.t0, h.t1, 1.1);
        return cylinder(G, kAlongZ, kHr, h.a, h.b, h.t0, h.t1, 2.0);
    });
}

// The drilled block's volume and area: the block less the holes' lengths
// inside it, the two crossings' Steinmetz solids (16 r^3 / 3) counted back;
// its faces less the discs the holes open, the holes' lateral faces inside
// the block and the blind holes' end discs, less the two crossings' 16 r^2
// of lateral faces inside the other hole.
void drilled_measures(double *v, double *a)
{
    const double r = kHr, disc = M_PI * r * r;
    double len = 0;
    int discs = 0, blind = 0;
    for (const Hole &h : kHoles) {
        len += h.inside;
        discs += h.faces;
        blind += h.blind;
    }
    *v = 120.0 * 80 * 40 - disc * len + 2 * 16 * r * r * r / 3;
    *a = 2 * (120.0 * 80 + 80 * 40 + 120 * 40) - discs * disc + 2 * M_PI * r * len + blind * disc - 2 * 16 * r * r;
}

Builder drilled()
{
    Builder b = solid([](const M34 &G) { return box(G, 0, 120, 0, 80, 0, 40); });
    for (const Hole &h : kHoles)
        b = step(AminusB, b, hole(h));
    return b;
}

// The drilled block against a second block; the overlap's measures worked
// out per placement (see each).
Case drilled_and_block(const std::string &label, double x0, double x1, double y0, double y1, double z0, double z1,
                       double common, double a_in_b, double b_in_a, const M34 &G)
{
    Case c;
    c.label = label;
    c.G = G;
    c.A = drilled();
    c.B = solid([=](const M34 &H) { return box(H, x0, x1, y0, y1, z0, z1); });
    drilled_measures(&c.va, &c.aa);
    c.vb = (x1 - x0) * (y1 - y0) * (z1 - z0);
    c.ab = 2 * ((x1 - x0) * (y1 - y0) + (y1 - y0) * (z1 - z0) + (z1 - z0) * (x1 - x0));
    c.common = common;
    c.a_in_b = a_in_b;
    c.b_in_a = b_in_a;
    c.size = 120;
    return c;
}

// The second blocks under one placement of the whole group.
std::vector<Case> drilled_cases(const M34 &G)
{
    const double r = kHr, disc = M_PI * r * r;
    std::vector<Case> v;
    {
        // [108, 160] x [20, 60] x [10, 30]: the face x = 108 touches the
        // blind hole at (114, 40) along a line, the top z = 30 runs
        // through the x hole's axis.  Common: the 12 x 40 x 20 overlap less
        // that hole over z in [10, 15] and half the x hole over 12.  The
        // drilled block's boundary inside: its face x = 120 less half the x
        // hole's disc, the blind hole's wall over 5 and its end disc, half
        // the x hole's wall over 12.  The second block's inside: its face
        // x = 108 less the half disc, z = 10 less the blind hole's disc,
        // z = 30 less the x hole's 12 x 12 strip, y = 20 and y = 60 whole.
        v.push_back(drilled_and_block("drilled block and a block touching a hole", 108, 160, 20, 60, 10, 30,
                                      12.0 * 40 * 20 - 5 * disc - 6 * disc,
                                      800 - disc / 2 + 2 * M_PI * r * 5 + disc + M_PI * r * 12,
                                      800 - disc / 2 + 480 - disc + 480 - 144 + 480, G));
        // [-20, 20] x [-20, 20] x [5, 35]: its edge x = y = 20 on the axis of
        // the through hole at (20, 20), a quarter of which it spans over 30.
        v.push_back(drilled_and_block("drilled block and a block with an edge on a hole's axis", -20, 20, -20, 20, 5,
                                      35, 20.0 * 20 * 30 - 30 * disc / 4, 1200 + 15 * M_PI * r,
                                      2 * (600 - 180) + 2 * (400 - disc / 4), G));
    }
    return v;
}

// Every operation on both forms, held to the exact measures.
// The operands are built once per form (a chain's earlier booleans are the
// dearest part) and copied for each operation; cases that share their
// first operand (the same chain under the same placement) share its build.
void check_cases(const std::vector<Case> &cs)
{
    for (int prepared = 0; prepared < 2; ++prepared) {
        std::string why0;
        ks_shell *Ashared = cs.front().A(cs.front().G, prepared, &why0);
        for (const Case &c : cs) {
        std::string why = why0;
        ks_shell *A0 = Ashared, *B0 = A0 ? c.B(c.G, prepared, &why) : nullptr;
        for (Op op : {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA}) {
            const std::string what = std::string(prepared ? "prepared, " : "as built, ") + kOpName[op];
            const bool marked = marked_for(c, op);
            ks_shell *A = A0 && B0 ? ks_sh_copy(A0) : nullptr, *B = A ? ks_sh_copy(B0) : nullptr;
            if (A0 && B0 && (!A || !B))
                why = "ks_sh_copy";
            if (!A || !B) {
                free_shell(A);
                if (!marked)
                    ADD_FAILURE() << c.label << ", " << what << ": operand not built: " << why;
                else if (verbose())
                    std::printf("[ refused  ] %s, %s: %s (%s)\n", c.label.c_str(), what.c_str(), why.c_str(),
                                c.refused.c_str());
                if (verbose())
                    std::printf("BAD %-60s %-28s operand: %s\n", c.label.c_str(), what.c_str(), why.c_str());
                continue;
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
            // The new edges are fitted within the tolerance, the faces meet
            // within it: the volume, the area and the net vector area move by
            // a few times that times the areas cut.
            const double vslack = 2 * kTol * (c.aa + c.ab), aslack = 2 * vslack;
            const double centre[3] = {c.G[3], c.G[7], c.G[11]};
            char line[400];
            bool ok = true;
            if (!marked) {
                EXPECT_EQ(err, 0) << c.label << ", " << what << ": reported " << g_trace;
            }
            if (r) {
                // Integrated to a thousandth of the slack per p-curve:
                // measuring dominates the test's time.
                const Measure m = measure_ring(r, centre, 1e-3 * vslack, c.size);
                std::snprintf(line, sizeof line,
                              "result %d shells V %.6f (%.6f) A %.5f (%.5f) open %d unsound %d net %.1e", m.shells,
                              m.volume, want, m.area, wantA, m.open, m.unsound, m.varea);
                const int shells = op == Union || op == UnionBA               ? c.union_shells
                                   : op == Intersection || op == IntersectionBA ? c.common_shells
                                                                                : m.shells;
                ok = std::fabs(m.volume - want) <= vslack && std::fabs(m.area - wantA) <= aslack && m.open == 0 &&
                     m.unsound == 0 && m.varea < aslack && m.shells == shells;
                EXPECT_NEAR(m.volume, want, vslack) << c.label << ", " << what;
                EXPECT_NEAR(m.area, wantA, aslack) << c.label << ", " << what;
                EXPECT_EQ(m.open, 0) << c.label << ", " << what;
                EXPECT_EQ(m.unsound, 0) << c.label << ", " << what;
                EXPECT_LT(m.varea, aslack) << c.label << ", " << what << ": the faces do not close";
                EXPECT_EQ(m.shells, shells) << c.label << ", " << what;
            } else if (!err) {
                const int q = ks_q_sh_in_sh(X, Y, kTol);
                const double v = settled(op, q, vx, vy);
                std::snprintf(line, sizeof line, "null, settled %d: V %.6f (%.6f)", q, v, want);
                ok = std::fabs(v - want) <= vslack;
                EXPECT_NEAR(v, want, vslack) << c.label << ", " << what << ": settled " << q;
            } else {
                ok = false;
                std::snprintf(line, sizeof line, "refused %s", g_trace.c_str());
                if (marked && verbose())
                    std::printf("[ refused  ] %s, %s: %s (%s)\n", c.label.c_str(), what.c_str(), g_trace.c_str(),
                                c.refused.c_str());
            }
            if (verbose())
                std::printf("%s %-60s %-28s %s\n", ok ? "ok " : "BAD", c.label.c_str(), what.c_str(), line);
            free_ring(r);
            free_shell(A);
            free_shell(B);
        }
        free_shell(B0);
        }
        free_shell(Ashared);
    }
}

void check_case(const Case &c) { check_cases({c}); }

class CrossedCylinders : public ::testing::TestWithParam<Case> {};
TEST_P(CrossedCylinders, AxisInAnEndPlane) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, CrossedCylinders, ::testing::ValuesIn(crossed_cases()));

class CrossedCylinderChains : public ::testing::TestWithParam<Case> {};
TEST_P(CrossedCylinderChains, ResultsCutAgain) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, CrossedCylinderChains, ::testing::ValuesIn(chain_cases()));

class Tricylinder : public ::testing::TestWithParam<Case> {};
TEST_P(Tricylinder, IntersectedInTurn) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Tricylinder, ::testing::ValuesIn(tricylinder_cases()));

TEST(DrilledBlock, UnitedLateInTheChain) { check_cases(drilled_cases(identity())); }
TEST(DrilledBlock, UnitedLateInTheChainTurnedAndShifted)
{
    Rng g{1621};
    check_cases({drilled_cases(rigid(g)).front()});
}

} // namespace
