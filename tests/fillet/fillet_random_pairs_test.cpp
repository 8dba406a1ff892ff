// The fillet entry points driven with random surface pairs, radii,
// distances and tolerances from fixed seeds, every answer measured against
// the surfaces themselves: two planes at openings of 30 to 150 degrees, a
// tilted cylinder, a sphere and a torus each crossing a plane, a bicubic
// patch crossing a plane and two bicubic patches crossing, the ball on
// either side of each surface; radii from 1e-3 to near the surfaces'
// curvature limit, tolerances from 1e-3 to 1e-5.
//
// A fillet handed out as success must lie within twice the call's
// tolerance of the truth, at 41 sections along it (both ends included):
//  - each contact edge on its surface (exact implicit distances for planes
//    and quadrics; for the patches the nearer of the test's own foot on the
//    height field and the library's closest point ks_cls_pt_srf);
//  - the ball centre, put at the stated signed distance from one contact's
//    foot along that surface's normal, at the other stated distance from
//    the other surface (both ways round);
//  - for circular sections, the circle through the contacts with its
//    centre on their normal lines (the lines meeting, the radius the one
//    asked or, for a linear law, between its ends and running one way from
//    end to end) and the points across the section on the ball about that
//    centre;
//  - for the rolling-ball driver also its contact curves on their surfaces.
// A refusal (null answer) is counted, not failed: where the fillet exists
// it is a gap, printed in the summary by family and call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval/curve_eval.h"
#include "fillet/common/fillets_list.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "height_fields.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/editing/surface_orientation.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSections = 41;  // measured sections along each fillet, ends included
constexpr int kAcross = 4;     // parts each section is cut in: three points between its contacts
constexpr int kSeedsPerCase = 10;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

using V3 = std::array<double, 3>;
V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a)
{
    const double n = norm(a);
    return n > 0 ? mul(1.0 / n, a) : a;
}
V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Uniform numbers from the raw generator, so that the cases do not hang on
// how a standard library draws its distributions.
struct Draw {
    std::mt19937 rng;
    explicit Draw(unsigned seed) : rng(seed) {}
    double unit() { return static_cast<double>(rng()) / 4294967296.0; }
    double in(double a, double b) { return a + (b - a) * unit(); }
    double log_in(double a, double b) { return std::exp(in(std::log(a), std::log(b))); }
    int sign() { return (rng() & 1u) ? 1 : -1; }
};

// Foot of a point on a surface: the signed distance along the surface's
// normal (as the library orients it), the foot and the unit normal there.
struct Foot {
    double sd = 0;
    V3 F{}, N{};
};

// A surface of a pair with the truth of its distances.  raw gives the foot
// in the shape's own orientation; o turns it into the library surface's.
struct Shape {
    SurfacePtr srf;
    std::function<Foot(const V3 &)> raw;
    double o = 1;
    bool patch = false; // also ask the library's closest point

    Foot foot(const V3 &P) const
    {
        Foot f = raw(P);
        if (patch) {
            double uv[2], Q[3], N[3];
            int err = 0;
            if (ks_cls_pt_srf(srf.get(), P.data(), uv, &err) &&
                ks_eval2_0normal(uv[0], uv[1], as_ob(srf.get()), 1, Q, N) >= 0) {
                const V3 q{Q[0], Q[1], Q[2]}, n = unit(V3{N[0], N[1], N[2]});
                const double d = norm(sub(P, q));
                if (d < std::fabs(f.sd) - 1e-12) {
                    f.F = q;
                    f.N = mul(o, n); // back into the raw orientation
                    f.sd = dot(sub(P, q), f.N) >= 0 ? d : -d;
                }
            }
        }
        f.sd *= o;
        f.N = mul(o, f.N);
        return f;
    }

    // o from the library's normal at an inner point of the surface.
    bool orient()
    {
        double d[4], P[3], N[3];
        if (!srf || ks_domain(as_ob(srf.get()), d) != 0 ||
            ks_eval2_0normal(0.37 * d[0] + 0.63 * d[2], 0.41 * d[1] + 0.59 * d[3], as_ob(srf.get()), 1,
                             P, N) < 0)
            return false;
        const Foot f = raw(V3{P[0], P[1], P[2]});
        o = dot(f.N, V3{N[0], N[1], N[2]}) >= 0 ? 1 : -1;
        return std::fabs(f.sd) < 1e-6;
    }

    void flip()
    {
        ks_srf_rev_dir_u(srf.get());
        o = -o;
    }
};

// ---- the shapes -----------------------------------------------------------

// The plane through O spanned by X and Y (unit, orthogonal), from -a to a
// along X and -b to b along Y; raw normal X x Y.
Shape plane(const V3 &O, const V3 &X, const V3 &Y, double a, double b)
{
    const V3 P0 = sub(sub(O, mul(a, X)), mul(b, Y));
    const V3 P1 = add(P0, mul(2 * a, X)), P2 = add(P0, mul(2 * b, Y));
    Shape s;
    s.srf.reset(ks_srf_pln(P0.data(), P1.data(), P2.data()));
    const V3 n = unit(cross(X, Y));
    s.raw = [O, n](const V3 &P) {
        Foot f;
        f.sd = dot(sub(P, O), n);
        f.F = sub(P, mul(f.sd, n));
        f.N = n;
        return f;
    };
    return s;
}

// The cylinder of radius R about the axis through O along A (unit), from
// -h to h along it; raw normal outward.
Shape cylinder(const V3 &O, const V3 &A, double R, double h)
{
    const V3 P0 = sub(O, mul(h, A)), P1 = add(O, mul(h, A));
    int err = 0;
    Shape s;
    s.srf.reset(ks_srf_cyl(P0.data(), P1.data(), R, &err));
    s.raw = [O, A, R](const V3 &P) {
        const V3 w = sub(P, O), on = add(O, mul(dot(w, A), A)), rad = sub(P, on);
        Foot f;
        f.N = unit(rad);
        f.sd = norm(rad) - R;
        f.F = add(on, mul(R, f.N));
        return f;
    };
    return s;
}

// The sphere of radius R about C; raw normal outward.
Shape sphere(const V3 &C, double R)
{
    int err = 0;
    Shape s;
    s.srf.reset(ks_srf_sph(C.data(), R, &err));
    s.raw = [C, R](const V3 &P) {
        Foot f;
        f.N = unit(sub(P, C));
        f.sd = norm(sub(P, C)) - R;
        f.F = add(C, mul(R, f.N));
        return f;
    };
    return s;
}

// The torus about the z axis through the origin, major radius R, tube
// radius r; raw normal out of the tube.
Shape torus(double R, double r)
{
    double C[3] = {0, 0, 0}, A[3] = {0, 0, 1};
    int err = 0;
    Shape s;
    s.srf.reset(ks_srf_tor(C, A, R, r, &err));
    s.raw = [R, r](const V3 &P) {
        const double rho = std::hypot(P[0], P[1]);
        const V3 ring = rho > 0 ? V3{R * P[0] / rho, R * P[1] / rho, 0.0} : V3{R, 0, 0};
        Foot f;
        f.N = unit(sub(P, ring));
        f.sd = norm(sub(P, ring)) - r;
        f.F = add(ring, mul(r, f.N));
        return f;
    };
    return s;
}

// A bicubic height field over the square of side L about the origin (3 x
// 3 spans), its control heights amp L at most, turned by t about the y axis; its foot by the
// test's own Gauss-Newton on the field (from the point's own x, y), raw
// normal the field's upward one turned alike.
Shape patch(unsigned seed, double L, double amp, double t)
{
    std::mt19937 rng(seed);
    auto hf = std::make_shared<hfield::HeightField>(rng, 3, 3, amp);
    const double c = std::cos(t), s = std::sin(t);
    // Field coordinates (u, v, z) to space and back.
    auto to_space = [L, c, s](double u, double v, double z) {
        const double x = L * (u - 0.5), y = L * (v - 0.5), h = L * z;
        return V3{c * x + s * h, y, -s * x + c * h};
    };
    auto turn = [c, s](const V3 &n) { return V3{c * n[0] + s * n[2], n[1], -s * n[0] + c * n[2]}; };
    std::vector<double> pts;
    for (int j = 0; j < hf->nv + 3; ++j)
        for (int i = 0; i < hf->nu + 3; ++i) {
            const V3 q = to_space(hfield::HeightField::greville(hf->uk, i),
                                  hfield::HeightField::greville(hf->vk, j),
                                  hf->z[static_cast<size_t>(j * (hf->nu + 3) + i)]);
            pts.insert(pts.end(), q.begin(), q.end());
        }
    Shape sh;
    sh.srf = srftest::surface(3, 3, 3, hf->uk, hf->vk, pts);
    sh.patch = true;
    sh.raw = [hf, L, c, s, to_space, turn](const V3 &P) {
        // Into the field's frame, scaled by 1/L.
        const double x = c * P[0] - s * P[2], y = P[1], h = s * P[0] + c * P[2];
        const double px = x / L + 0.5, py = y / L + 0.5, pz = h / L;
        auto clamp = [](double w) { return std::min(1.0, std::max(0.0, w)); };
        double u = clamp(px), v = clamp(py), zu = 0, zv = 0;
        const double e = 1e-6;
        for (int it = 0; it < 40; ++it) {
            zu = (hf->height(clamp(u + e), v) - hf->height(clamp(u - e), v)) / (clamp(u + e) - clamp(u - e));
            zv = (hf->height(u, clamp(v + e)) - hf->height(u, clamp(v - e))) / (clamp(v + e) - clamp(v - e));
            const double r[3] = {u - px, v - py, hf->height(u, v) - pz};
            const double a11 = 1 + zu * zu, a12 = zu * zv, a22 = 1 + zv * zv;
            const double b1 = r[0] + zu * r[2], b2 = r[1] + zv * r[2];
            const double det = a11 * a22 - a12 * a12;
            const double du = (a22 * b1 - a12 * b2) / det, dv = (a11 * b2 - a12 * b1) / det;
            u = clamp(u - du), v = clamp(v - dv);
            if (std::fabs(du) + std::fabs(dv) < 1e-15)
                break;
        }
        Foot f;
        f.F = to_space(u, v, hf->height(u, v));
        f.N = turn(unit(V3{-zu, -zv, 1.0}));
        const double d = norm(sub(P, f.F));
        f.sd = dot(sub(P, f.F), f.N) >= 0 ? d : -d;
        return f;
    };
    return sh;
}

// ---- the families ---------------------------------------------------------

enum Family { kPlanes, kCylinderPlane, kSpherePlane, kTorusPlane, kPatchPlane, kTwoPatches, kFamilies };
const char *const kFamilyName[kFamilies] = {"two planes",   "cylinder/plane", "sphere/plane",
                                            "torus/plane",  "patch/plane",    "two patches"};

struct Pair {
    Shape a, b;
    double rmax = 0;  // the largest radius drawn: short of the curvature limit
    std::string what; // the pair's own numbers
};

Pair make_pair(Family fam, Draw &d, unsigned seed)
{
    Pair p;
    char buf[160];
    const V3 O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0};
    switch (fam) {
    case kPlanes: {
        const double t = d.in(30, 150) * kPi / 180;
        p.a = plane(O, X, Y, 6, 5);
        p.b = plane(O, V3{std::cos(t), 0, std::sin(t)}, Y, 6, 5);
        p.rmax = 1.0;
        std::snprintf(buf, sizeof buf, "opening %.2f deg", t * 180 / kPi);
        break;
    }
    case kCylinderPlane: {
        const double R = d.in(0.8, 2.0), tilt = d.in(0, 25) * kPi / 180;
        p.a = plane(O, X, Y, 5, 5);
        p.b = cylinder(O, V3{0, std::sin(tilt), std::cos(tilt)}, R, 3);
        p.rmax = 0.8 * R;
        std::snprintf(buf, sizeof buf, "R %.4f, axis tilt %.2f deg", R, tilt * 180 / kPi);
        break;
    }
    case kSpherePlane: {
        const double R = d.in(1.0, 2.0), h = d.in(-0.5, 0.5) * R;
        p.a = plane(O, X, Y, 5, 5);
        p.b = sphere(V3{0, 0, h}, R);
        p.rmax = 0.8 * R;
        std::snprintf(buf, sizeof buf, "R %.4f, centre height %.4f", R, h);
        break;
    }
    case kTorusPlane: {
        const double R = d.in(1.5, 2.5), r = d.in(0.5, 0.9), h = d.in(-0.5, 0.5) * r;
        p.a = plane(V3{0, 0, h}, X, Y, 5, 5);
        p.b = torus(R, r);
        p.rmax = 0.8 * r;
        std::snprintf(buf, sizeof buf, "R %.4f, tube %.4f, plane height %.4f", R, r, h);
        break;
    }
    case kPatchPlane: {
        const double t = d.in(40, 140) * kPi / 180, L = d.in(3, 9), amp = d.in(0.03, 0.12);
        p.a = patch(seed * 7u + 1u, L, amp, 0);
        p.b = plane(O, V3{std::cos(t), 0, std::sin(t)}, Y, 0.75 * L, 0.75 * L);
        p.rmax = 0.1 * L;
        std::snprintf(buf, sizeof buf, "side %.3f, heights %.3f, plane at %.2f deg", L, amp * L, t * 180 / kPi);
        break;
    }
    default: {
        const double t = d.in(40, 140) * kPi / 180, L = d.in(3, 9), amp = d.in(0.03, 0.12);
        p.a = patch(seed * 7u + 1u, L, amp, 0);
        p.b = patch(seed * 7u + 2u, L, amp, t);
        p.rmax = 0.1 * L;
        std::snprintf(buf, sizeof buf, "side %.3f, heights %.3f, second patch at %.2f deg", L, amp * L,
                      t * 180 / kPi);
        break;
    }
    }
    p.what = buf;
    return p;
}

// ---- the calls ------------------------------------------------------------

enum Call {
    kRbfEqual,     // ks_rbf_srf_srf, |r1| = |r2|
    kRbfUnequal,   // ks_rbf_srf_srf, |r1| != |r2|
    kNrfEqual,     // ks_nrf_srf_srf, |r1| = |r2|
    kNrfUnequal,   // ks_nrf_srf_srf, |r1| != |r2|
    kRollingBall,  // as_rbf_srf_srf
    kBiasNull,     // as_rbf_srf_srf_bias, bias mode 1 without a bias
    kVfiLinear,    // as_vfi_srf_srf, r0 != r1
    kVfiConstant,  // as_vfi_srf_srf, r0 = r1
    kCalls
};
const char *const kCallName[kCalls] = {
    "ks_rbf_srf_srf r1=r2", "ks_rbf_srf_srf r1!=r2", "ks_nrf_srf_srf r1=r2", "ks_nrf_srf_srf r1!=r2",
    "as_rbf_srf_srf",       "as_rbf_srf_srf_bias 1", "as_vfi_srf_srf linear", "as_vfi_srf_srf constant"};

// Whether a success off its tolerance fails the test, by call and family.
// An entry is false where the call, not yet checking its answer, hands out
// fillets off their tolerance on these seeds (the summary prints them as
// OFF all the same): the unequal-distance fillets on the sphere/plane pair
// and the bias road on every family.  Turn an entry to true once the
// call's answer check refuses such answers.
constexpr bool kChecked[kCalls][kFamilies] = {
    //  planes cyl    sphere torus  p/pl   p/p
    {true, true, true, true, true, true},       // ks_rbf_srf_srf r1=r2
    {true, true, true, true, true, true},       // ks_rbf_srf_srf r1!=r2
    {true, true, true, true, true, true},       // ks_nrf_srf_srf r1=r2
    {true, true, true, true, true, true},       // ks_nrf_srf_srf r1!=r2
    {true, true, true, true, true, true},       // as_rbf_srf_srf
    {true, true, true, true, true, true},       // as_rbf_srf_srf_bias 1
    {true, true, true, true, true, true},       // as_vfi_srf_srf linear
    {true, true, true, true, true, true},       // as_vfi_srf_srf constant
};

// What a case asks of its call, drawn from its seed.
struct Ask {
    int sa = 1, sb = 1;     // the ball's side of a and of b (along their normals)
    double r = 0, r2 = 0;   // |distance| from a and from b; for the law r0 and r1
    double tol = 0;         // the call's tolerance
    int reverse = 0;        // ks_flt's cross direction
};

// The worst misses of one answer, each against the limit 2 tol.
struct Misses {
    double on = 0;      // contact edges (and contact curves) from their surfaces
    double centre = 0;  // ball centre off the stated distance
    double circle = 0;  // circle through the contacts: radius off the law, or normals not meeting
    double across = 0;  // section points off the ball about the circle's centre
    bool unmeasured = false;
    double worst() const { return unmeasured ? HUGE_VAL : std::max({on, centre, circle, across}); }
};

// The circle through the contacts A, B whose centre lies on the normal
// lines there: the centre midway between the lines' closest points, the
// radius the mean of its distances from A and B, gap the lines' distance.
bool contact_circle(const V3 &A, const V3 &NA, const V3 &B, const V3 &NB, V3 &C, double &rho, double &gap)
{
    const V3 w = sub(A, B);
    const double a = dot(NA, NA), b = dot(NA, NB), c = dot(NB, NB), dd = dot(NA, w), e = dot(NB, w);
    const double den = a * c - b * b;
    if (!(den > 1e-14 * a * c))
        return false;
    const double s = (b * e - c * dd) / den, t = (a * e - b * dd) / den;
    const V3 p = add(A, mul(s, NA)), q = add(B, mul(t, NB));
    C = mul(0.5, add(p, q));
    rho = 0.5 * (norm(sub(C, A)) + norm(sub(C, B)));
    gap = norm(sub(p, q));
    return true;
}

// Measures one fillet surface S of the pair.  ra, rb: the signed distances
// of the ball from a and b (0: the law's, not one stated: the circle's
// radius is then held within [lo, hi]).
void measure_surface(ks_surface *S, const Pair &p, double ra, double rb, double lo, double hi, bool circular,
                     Misses &m)
{
    double d[4];
    if (!S || ks_domain(as_ob(S), d) != 0) {
        m.unmeasured = true;
        return;
    }
    auto at = [&](double u, double v, V3 &P) {
        double Q[3];
        if (ks_eval2_0(u, v, as_ob(S), Q) < 0 || !std::isfinite(Q[0] + Q[1] + Q[2]))
            return false;
        P = {Q[0], Q[1], Q[2]};
        return true;
    };
    // Which v end lies on a: the pairing nearer at the middle section.
    V3 P0, P1;
    const double um = 0.5 * (d[0] + d[2]);
    if (!at(um, d[1], P0) || !at(um, d[3], P1)) {
        m.unmeasured = true;
        return;
    }
    const bool v0_on_a = std::fabs(p.a.foot(P0).sd) + std::fabs(p.b.foot(P1).sd) <=
                         std::fabs(p.b.foot(P0).sd) + std::fabs(p.a.foot(P1).sd);
    const double va = v0_on_a ? d[1] : d[3], vb = v0_on_a ? d[3] : d[1];
    // Under a linear law the radius runs one way from end to end: the
    // largest step against the rise and against the fall so far.
    double lo_seen = HUGE_VAL, hi_seen = -HUGE_VAL, back_rise = 0, back_fall = 0;
    for (int i = 0; i < kSections; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / (kSections - 1);
        V3 A, B;
        if (!at(u, va, A) || !at(u, vb, B)) {
            m.unmeasured = true;
            return;
        }
        const Foot fa = p.a.foot(A), fb = p.b.foot(B);
        m.on = std::max({m.on, std::fabs(fa.sd), std::fabs(fb.sd)});
        if (ra != 0 && rb != 0) {
            // The ball centre from each contact's foot, at the stated
            // distance from the other surface.
            const V3 Ca = add(fa.F, mul(ra, fa.N)), Cb = add(fb.F, mul(rb, fb.N));
            m.centre = std::max({m.centre, std::fabs(p.b.foot(Ca).sd - rb), std::fabs(p.a.foot(Cb).sd - ra)});
        }
        if (!circular)
            continue;
        V3 C;
        double rho = 0, gap = 0;
        if (!contact_circle(A, fa.N, B, fb.N, C, rho, gap)) {
            // Parallel normals: a section that cannot be a ball's arc
            // unless its contacts coincide.
            m.circle = std::max(m.circle, norm(sub(A, B)));
            continue;
        }
        const double off_law = rho < lo ? lo - rho : (rho > hi ? rho - hi : 0.0);
        m.circle = std::max({m.circle, off_law, gap});
        if (lo < hi) {
            back_rise = std::max(back_rise, hi_seen - rho);
            back_fall = std::max(back_fall, rho - lo_seen);
            hi_seen = std::max(hi_seen, rho);
            lo_seen = std::min(lo_seen, rho);
        }
        for (int j = 1; j < kAcross; ++j) {
            V3 P;
            if (!at(u, va + (vb - va) * j / kAcross, P)) {
                m.unmeasured = true;
                return;
            }
            m.across = std::max(m.across, std::fabs(norm(sub(P, C)) - rho));
        }
    }
    m.circle = std::max(m.circle, std::min(back_rise, back_fall));
}

// The largest distance of the contact curve from its surface, at 101
// points along it.
double curve_off(ks_spline *c, const Shape &s, bool &bad)
{
    if (!c) {
        bad = true;
        return 0;
    }
    const double t0 = *c->node0->t, t1 = *c->noden->t;
    double worst = 0;
    for (int i = 0; i <= 100; ++i) {
        double P[3];
        if (ks_eval_bs_0(t0 + (t1 - t0) * i / 100.0, as_ob(c), P) < 0) {
            bad = true;
            return 0;
        }
        worst = std::max(worst, std::fabs(s.foot(V3{P[0], P[1], P[2]}).sd));
    }
    return worst;
}

struct ListDeleter {
    void operator()(ks_srfs_list *l) const { ks_db_srfl(&l); }
};
using ListPtr = std::unique_ptr<ks_srfs_list, ListDeleter>;

// Runs one case: false when the call refused, else its misses in m.
bool run_case(Call call, Pair &p, const Ask &k, Misses &m)
{
    const double ra = k.sa * k.r, rb = k.sb * k.r2;
    switch (call) {
    case kRbfEqual:
    case kRbfUnequal:
    case kNrfEqual:
    case kNrfUnequal: {
        int err = 0;
        const bool cubic = call == kNrfEqual || call == kNrfUnequal;
        ListPtr l(cubic ? ks_nrf_srf_srf(p.a.srf.get(), p.b.srf.get(), ra, rb, k.reverse, k.tol, 0.01, &err)
                        : ks_rbf_srf_srf(p.a.srf.get(), p.b.srf.get(), ra, rb, k.reverse, k.tol, 0.01, &err));
        if (!l || !l->srfs0)
            return false;
        const bool circular = k.r == k.r2;
        for (ks_srfs *s = l->srfs0; s; s = s->next)
            measure_surface(s->srf, p, ra, rb, k.r, k.r, circular, m);
        return true;
    }
    case kRollingBall:
    case kBiasNull: {
        // The driver rolls the ball on the normal sides: turn the surfaces
        // whose side is the other one, and back after the call.
        if (k.sa < 0)
            p.a.flip();
        if (k.sb < 0)
            p.b.flip();
        int st = 0;
        as_fillets_list *l = call == kRollingBall
                                 ? as_rbf_srf_srf(p.a.srf.get(), p.b.srf.get(), k.r, k.tol, 0.01, k.tol, &st)
                                 : as_rbf_srf_srf_bias(p.a.srf.get(), p.b.srf.get(), k.r, 1, nullptr, k.tol, 0.01,
                                                       k.tol, &st);
        if (k.sa < 0)
            p.a.flip();
        if (k.sb < 0)
            p.b.flip();
        if (!l)
            return false;
        for (const as_fillets_cell *f = l->first; f; f = f->next) {
            measure_surface(f->fillet->srf, p, ra, rb, k.r, k.r, true, m);
            bool bad = false;
            m.on = std::max({m.on, curve_off(f->fillet->crvA, p.a, bad), curve_off(f->fillet->crvB, p.b, bad)});
            m.unmeasured = m.unmeasured || bad;
        }
        as_db_fillets_list(&l, 0);
        return true;
    }
    default: {
        ks_ob *res = nullptr;
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        as_vfi_srf_srf(p.a.srf.get(), k.sa, p.b.srf.get(), k.sb, k.r, k.r2, 0, 0, k.tol, 0.05, 0.0, &res, &rA, &rB);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
        if (!res)
            return false;
        if (ks_id_object(res) != KS_SURFACE_ID) {
            m.unmeasured = true; // the start and the end are not extended: a surface was due
        } else if (k.r == k.r2) {
            measure_surface(reinterpret_cast<ks_surface *>(res), p, ra, rb, k.r, k.r, true, m);
        } else {
            measure_surface(reinterpret_cast<ks_surface *>(res), p, 0, 0, std::min(k.r, k.r2),
                            std::max(k.r, k.r2), true, m);
        }
        ks_delete(&res);
        return true;
    }
    }
}

// An XML-safe property name for a call on a family.
std::string property_key(const char *call, const char *family)
{
    std::string k = std::string(call) + "." + family;
    for (char &c : k)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
            c = c == '=' ? 'e' : (c == '!' ? 'n' : '_');
    return k;
}

struct Tally {
    int made = 0, refused = 0, off = 0;
    double worst_ratio = 0; // worst miss over the limit among the successes
    std::string failures;   // each success off: its case and misses
    std::string refusals;   // each refusal: its case
};

} // namespace

// Every success of every call on every family lies within twice the call's
// tolerance of the truth; the refusals and the successes are printed by
// family and call.
TEST(FilletRandomPairs, EverySuccessLiesWithinItsTolerance)
{
    Tally tally[kCalls][kFamilies];
    for (int fam = 0; fam < kFamilies; ++fam)
        for (int call = 0; call < kCalls; ++call)
            for (int n = 0; n < kSeedsPerCase; ++n) {
                const unsigned seed = 15100u + 1000u * static_cast<unsigned>(fam) +
                                      10u * static_cast<unsigned>(call) + static_cast<unsigned>(n);
                Draw d(seed);
                Pair p = make_pair(static_cast<Family>(fam), d, seed);
                ASSERT_NE(p.a.srf, nullptr) << kFamilyName[fam] << " seed " << seed;
                ASSERT_NE(p.b.srf, nullptr) << kFamilyName[fam] << " seed " << seed;
                ASSERT_TRUE(p.a.orient()) << kFamilyName[fam] << " seed " << seed;
                ASSERT_TRUE(p.b.orient()) << kFamilyName[fam] << " seed " << seed;
                Ask k;
                k.sa = d.sign();
                k.sb = d.sign();
                k.r = d.log_in(1e-3, p.rmax);
                k.r2 = k.r;
                if (call == kRbfUnequal || call == kNrfUnequal || call == kVfiLinear)
                    k.r2 = std::min(p.rmax, k.r * d.log_in(0.25, 4.0));
                if (k.r2 == k.r && (call == kRbfUnequal || call == kNrfUnequal || call == kVfiLinear))
                    k.r2 = 0.75 * k.r;
                k.tol = d.log_in(1e-5, 1e-3);
                k.reverse = d.sign() > 0;
                Misses m;
                Tally &t = tally[call][fam];
                char what[240];
                std::snprintf(what, sizeof what, "seed %u (%s; sides %+d %+d, r %.4g / %.4g, tol %.3g, reverse %d)",
                              seed, p.what.c_str(), k.sa, k.sb, k.r, k.r2, k.tol, k.reverse);
                if (!run_case(static_cast<Call>(call), p, k, m)) {
                    ++t.refused;
                    t.refusals += std::string("    refused ") + what + "\n";
                    continue;
                }
                ++t.made;
                const double lim = 2 * k.tol, w = m.worst();
                t.worst_ratio = std::max(t.worst_ratio, w / lim);
                if (w <= lim)
                    continue;
                ++t.off;
                char buf[400];
                std::snprintf(buf, sizeof buf,
                              "    OFF %s: on %.3g, centre %.3g, circle %.3g, across %.3g%s (limit %.3g)\n", what,
                              m.on, m.centre, m.circle, m.across, m.unmeasured ? ", not measurable" : "", lim);
                t.failures += buf;
                if (kChecked[call][fam])
                    ADD_FAILURE() << kCallName[call] << " on " << kFamilyName[fam] << ": a success off its tolerance\n"
                                  << buf;
            }
    // The summary: by call, each family's successes, refusals and
    // successes off the limit with the worst ratio of miss to limit.
    std::string summary;
    for (int call = 0; call < kCalls; ++call) {
        summary += std::string(kCallName[call]) + ":\n";
        for (int fam = 0; fam < kFamilies; ++fam) {
            const Tally &t = tally[call][fam];
            char buf[240];
            std::snprintf(buf, sizeof buf, "  %-15s made %d, refused %d, off %d, worst %.3g x limit%s\n",
                          kFamilyName[fam], t.made, t.refused, t.off, t.worst_ratio,
                          kChecked[call][fam] ? "" : " (not yet checked)");
            summary += buf + t.failures + t.refusals;
            RecordProperty(property_key(kCallName[call], kFamilyName[fam]),
                           "made " + std::to_string(t.made) + ", refused " + std::to_string(t.refused) + ", off " +
                               std::to_string(t.off));
        }
    }
    std::printf("%s", summary.c_str());
}
