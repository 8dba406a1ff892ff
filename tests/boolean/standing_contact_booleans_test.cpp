// Booleans of a solid standing on a face of another: a frustum (radius 1
// at its base to 0.5 at height 2) and a cylinder (radius 1, height 2)
// standing on the top face of the cube [0, 4]^3, their base disc in the
// face, inside it or touching one or two of its edges (the rim tangent to
// the face's edge, the rim's vertex on the touching point or away from
// it), exactly, within the tolerance above or below the face, within ten
// tolerances, and a few hundred tolerances above it (apart).  Where the two
// share the disc the union is ONE closed shell without the disc (they are
// one solid: a null union is wrong there), the intersection has no volume
// and the differences are the operands; apart, the union is two solids.
// Also: the flat dish of the detector model, a frustum sunk 0.0367 into the
// top of a big frustum, its own top disc 2e-6 above the other's, on a
// tilted axis and on the z axis.
//
// Every case runs union and intersection in both orders and both
// differences, with the operands as a host builds them (disc edges
// unprepared) and after kss_prepare, and (the solids on the cube) placed
// by rigid motions of the whole pair.  A result is held to its exact volume (Green's theorem over
// the faces, kss_ring_volume) and area, closed and sound, and to its shell
// count; a null answer is settled by ks_q_sh_in_sh as a caller settles it
// and held to the exact volume.  The exact figures are closed forms: the
// cube, the frustum, and for the union the shared disc's area taken off
// both operands' areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "boolean/shell_ops/answer_check_internal.h"
#include "topology/classification/shell_containment.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;
using boolmeasure::free_ring;

constexpr double kTol = 1e-6;

// ------------------------------------------------------------ measuring

struct Measure {
    double volume = 0, area = 0;
    int shells = 0, open = 0, unsound = 0;
};

// The volume by each shell's flux (Green's theorem on the faces' parameter
// regions, kss_flux) to flux_tol per edge, the area to a relative 1e-10
// (absolute 1e-9 for the small solids).
Measure measure(ks_shell *r, double flux_tol)
{
    Measure m;
    ks_shell *s = r;
    do {
        ++m.shells;
        double v = 0.0, a[3];
        if (kss_flux(s, flux_tol, &v, a) != 0)
            v = NAN;
        m.volume += v;
        m.open += ks_n_sh_null_twin(s, 0);
        if (ks_check(reinterpret_cast<ks_ob *>(s)) != 0)
            ++m.unsound;
        if (ks_face *f = s->face0)
            do {
                double a = 0.0, e = 0.0;
                if (flux_tol > 1e-7)
                    ks_mp_area_fac(f, 1e-3, 1e-10, &a, &e);
                else
                    ks_mp_area_fac(f, 1e-9, 1e-8, &a, &e);
                m.area += a;
                f = f->next;
            } while (f && f != s->face0);
        s = s->next;
    } while (s && s != r && m.shells < 1000);
    return m;
}

// Union and intersection in both operand orders: the pipeline treats its
// first and second operand differently.
const Op kOps[6] = {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA};

// The volume a caller's settlement gives a null answer: q is
// ks_q_sh_in_sh(X, Y) of the operation's operands (2 X inside Y, 1 Y
// inside X, else apart).

// What a pair answers: the operands' volumes and areas, the common volume,
// the areas of each boundary inside the other, the area the two share with
// opposite normals (counted in both operands' areas, in no answer's), and
// how the union comes: ONE shell where the solids share a face region, two
// where they lie apart.
struct Truth {
    double va = 0, vb = 0, common = 0;
    double aa = 0, ab = 0, a_in_b = 0, b_in_a = 0, shared = 0;
    bool apart = false;
};

double want_volume(const Truth &t, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return t.va + t.vb - t.common;
    case Intersection:
    case IntersectionBA:
        return t.common;
    case AminusB:
        return t.va - t.common;
    default:
        return t.vb - t.common;
    }
}

double want_area(const Truth &t, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return t.aa - t.a_in_b + t.ab - t.b_in_a - 2 * t.shared;
    case Intersection:
    case IntersectionBA:
        return t.a_in_b + t.b_in_a;
    case AminusB:
        return t.aa - t.a_in_b + t.b_in_a;
    default:
        return t.ab - t.b_in_a + t.a_in_b;
    }
}

// One operation on the pair built under the placement G, held to the
// truth; false (with the failures reported) when it is not right.
// note: a cause still open for this case (its failures are reported as
// known, not as faults).
struct Pair {
    std::string label;
    ks_shell *(*A)(const M34 &G, const void *data);
    ks_shell *(*B)(const M34 &G, const void *data);
    const void *data;
    Truth truth;
    double slack_area; // the areas the tolerance acts on
    double flux_tol = 1e-9; // measure()'s
    // Refused today in some placement or operand form (why); any answer
    // given is still held to the truth.
    std::string refused;
};

// Where the disc lies within the tolerance of the face it stands on, but
// not on it, by an edge it touches (sunk below the face, or its centre off
// by less than the tolerance along the face): the touched edge runs within
// the tolerance of the standing solid's side over a short stretch.  Read
// as the touch it is where the edge passes outside the side, the stretch
// answers (a cylinder touching x = 4 sunk by half a tolerance; the
// frustum sunk so at the corner of x = 4 and y = 0, its seam through the
// touching point, where one copy of the seam's stretch was read as ending
// a little past the seam, under one motion; a cylinder half a tolerance
// inside x = 4 and past y = 4, where the stretch of x = 4 was found from a
// point short of the tangency to the tangency, both inside the band).
// A frustum's rim poking through the touched edge by half a tolerance,
// sunk by half a tolerance (the cube's side no tangent plane of the
// frustum), answers too: the edge reads a run along both the lateral face
// and the disc between its two crossings with the rim, dipping through the
// lateral face's surface twice between, and the rim a run along the side
// there; the two are read as the one touch halfway along.

bool check_op(const Pair &p, const M34 &G, bool prepared, Op op, const std::string &where)
{
    const std::string what = p.label + ", " + where + (prepared ? ", prepared, " : ", as built, ") + kOpName[op];
    ks_shell *A = p.A(G, p.data), *B = p.B(G, p.data);
    EXPECT_TRUE(A && B) << what;
    if (!A || !B)
        return false;
    if (prepared) {
        EXPECT_EQ(kss_prepare(A), 0) << what;
        EXPECT_EQ(kss_prepare(B), 0) << what;
    }
    const Truth &t = p.truth;
    const bool BA = op == BminusA || op == UnionBA || op == IntersectionBA;
    ks_shell *X = BA ? B : A, *Y = BA ? A : B;
    const double vx = BA ? t.vb : t.va, vy = BA ? t.va : t.vb;
    int err = 0;
    g_trace.clear();
    ks_error_init_func(record);
    ks_shell *r = run(op, A, B, &err);
    ks_error_init_func(nullptr);
    const double want = want_volume(t, op), wantA = want_area(t, op);
    // The new edges are fitted within the tolerance and the faces meet
    // within it: volume and area move by a few times that times the areas.
    const double vslack = 2 * kTol * p.slack_area, aslack = 2 * vslack;
    const bool is_union = op == Union || op == UnionBA;
    bool ok = true;
    if (p.refused.empty()) {
        EXPECT_EQ(err, 0) << what << ": reported " << g_trace;
    } else if (err) {
        std::printf("[ refused  ] %s: %s (%s)\n", what.c_str(), g_trace.c_str(), p.refused.c_str());
    }
    ok = ok && err == 0;
    if (r) {
        const Measure m = measure(r, p.flux_tol);
        EXPECT_NEAR(m.volume, want, vslack) << what;
        EXPECT_NEAR(m.area, wantA, aslack) << what;
        EXPECT_EQ(m.open, 0) << what;
        EXPECT_EQ(m.unsound, 0) << what;
        const int shells = is_union && t.apart ? 2 : 1;
        EXPECT_EQ(m.shells, shells) << what;
        ok = ok && std::fabs(m.volume - want) <= vslack && std::fabs(m.area - wantA) <= aslack && m.open == 0 &&
             m.unsound == 0 && (!is_union || m.shells == (t.apart ? 2 : 1));
    } else if (!err) {
        // A null union of solids that share a face region is wrong: they
        // are one solid, and a caller keeps two.
        if (is_union) {
            EXPECT_TRUE(t.apart) << what << ": a null union of solids sharing the disc";
        }
        const int q = ks_q_sh_in_sh(X, Y, kTol);
        const double v = settled(op, q, vx, vy);
        EXPECT_NEAR(v, want, vslack) << what << ": settled " << q;
        ok = ok && (!is_union || t.apart) && std::fabs(v - want) <= vslack;
    }
    free_ring(r);
    ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
    ks_delete(&oa);
    ks_delete(&ob);
    return ok;
}

// ------------------------------------------------- standing on a face

// The standing solid: a frustum of radii r0 (base) and r1 over height h (a
// cylinder when r1 = r0), its base centre at (cx, cy, 4 + dz) on the cube's
// top face z = 4, turned about its axis by seam (where its rim's vertex
// lies, measured from +x).
struct Standing {
    double r0, r1, h, cx, cy, dz, seam;
};

ks_shell *cube_under(const M34 &G, const void *)
{
    const M34 H = compose(G, M34{4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0});
    return kss_box(H.data());
}

ks_shell *standing_solid(const M34 &G, const void *data)
{
    const Standing &s = *static_cast<const Standing *>(data);
    const M34 H = compose(G, compose(shift(s.cx, s.cy, 4 + s.dz), turn(0, 0, 1, s.seam)));
    return s.r1 == s.r0 ? kss_cyl(s.r0, s.h, H.data()) : kss_cone(s.r0, s.r1, s.h, H.data());
}

// The truth of a solid standing on the cube's top face with its disc
// inside the face (up to the tolerance).  dz <= 0 sinks it by -dz: the
// common part is the frustum's piece below z = 4, whose section there
// leaves the cube's top face and whose base and band of lateral face lie
// inside the cube.  Within the tolerance of the face (|dz| < kTol) the two
// share the disc; farther above it they lie apart.
Truth standing_truth(const Standing &s)
{
    Truth t;
    const double slant = std::hypot(s.h, s.r0 - s.r1);
    t.va = 64.0;
    t.aa = 96.0;
    t.vb = M_PI * s.h / 3 * (s.r0 * s.r0 + s.r0 * s.r1 + s.r1 * s.r1);
    t.ab = M_PI * (s.r0 * s.r0 + s.r1 * s.r1) + M_PI * (s.r0 + s.r1) * slant;
    if (std::fabs(s.dz) < kTol) {
        // The disc is shared (a sliver of at most pi |dz| is in the slack).
        t.shared = M_PI * s.r0 * s.r0;
    } else if (s.dz > 0) {
        t.apart = true;
    } else {
        const double d = -s.dz, rc = s.r0 + (s.r1 - s.r0) * d / s.h; // the section at z = 4
        t.common = M_PI * d / 3 * (s.r0 * s.r0 + s.r0 * rc + rc * rc);
        t.a_in_b = M_PI * rc * rc;
        t.b_in_a = M_PI * s.r0 * s.r0 + M_PI * (s.r0 + rc) * slant * d / s.h;
    }
    return t;
}

Pair standing_pair(const std::string &label, const Standing &s)
{
    Pair p;
    p.label = label;
    p.A = cube_under;
    p.B = standing_solid;
    p.data = &s;
    p.truth = standing_truth(s);
    p.slack_area = p.truth.aa + p.truth.ab;
    return p;
}

constexpr double kFrustum[3] = {1.0, 0.5, 2.0}, kCylinder[3] = {1.0, 1.0, 2.0};

struct Named {
    const char *label;
    Standing s;
    const char *refused = nullptr;
};

// The placements of the table: the disc inside the face, touching the edge
// x = 4, the edges x = 4 and y = 0 (the reported frustum), the edges x = 0
// and y = 4; the rim's vertex on a touching point (seam 0 faces +x, pi/2
// +y, pi -x, -pi/2 -y) or away from it; within the tolerance above and
// below the face, ten tolerances and a few hundred above it.
std::vector<Named> table(const double shape[3])
{
    const double r0 = shape[0], r1 = shape[1], h = shape[2];
    auto at = [&](double cx, double cy, double dz, double seam) { return Standing{r0, r1, h, cx, cy, dz, seam}; };
    return {
        {"disc inside the face", at(2, 2, 0, 0.3)},
        {"disc inside the face, 0.9 tol above", at(2, 2, 9e-7, 0.3)},
        {"disc inside the face, 0.9 tol below", at(2, 2, -9e-7, 0.3)},
        {"disc inside the face, 10 tol below", at(2, 2, -1e-5, 1.1)},
        {"disc inside the face, 10 tol above (apart)", at(2, 2, 1e-5, 0.3)},
        {"disc inside the face, 300 tol above (apart)", at(2, 2, 3e-4, 0.3)},
        {"touching x = 4, vertex on the touching point", at(3, 2, 0, 0)},
        {"touching x = 4, vertex away", at(3, 2, 0, 1.0)},
        {"touching x = 4, vertex opposite", at(3, 2, 0, M_PI)},
        {"touching x = 4, 0.5 tol above", at(3, 2, 5e-7, 0.7)},
        {"touching x = 4, 0.5 tol below", at(3, 2, -5e-7, 0.7)},
        {"touching x = 4, 300 tol above (apart)", at(3, 2, 3e-4, 0)},
        {"touching x = 4 and y = 0, vertex on x = 4 (reported)", at(3, 1, 0, 0)},
        {"touching x = 4 and y = 0, vertex on y = 0", at(3, 1, 0, -M_PI / 2)},
        {"touching x = 4 and y = 0, vertex away", at(3, 1, 0, 2.0)},
        {"touching x = 4 and y = 0, 0.5 tol above", at(3, 1, 5e-7, 2.0)},
        {"touching x = 4 and y = 0, 0.5 tol below", at(3, 1, -5e-7, 0)},
        {"touching x = 4 and y = 0, 300 tol above (apart)", at(3, 1, 3e-4, 2.0)},
        {"touching x = 0 and y = 4, vertex on x = 0", at(1, 3, 0, M_PI)},
        {"touching x = 0 and y = 4, vertex on y = 4", at(1, 3, 0, M_PI / 2)},
    };
}

const M34 kMotions[] = {
    identity(),
    compose(shift(0.3, -0.2, 0.7), turn(1, 2, 3, 0.7)),
    compose(shift(10, 20, -5), turn(-3, 1, 0.5, 2.1)),
};

// on_face: the placements with the disc on the face (dz 0), else those off
// it by a tolerance or more.
void run_table(const double shape[3], const char *kind, bool on_face)
{
    int index = 0;
    for (const Named &n : table(shape)) {
        if ((n.s.dz == 0.0) != on_face)
            continue;
        // Every operation as placed; the unions also moved by one of the
        // rigid motions, in turn.
        const int moved = 1 + index++ % 2;
        const Standing s = n.s;
        Pair p = standing_pair(std::string(kind) + " " + n.label, s);
        if (n.refused)
            p.refused = n.refused;
        for (int g : {0, moved})
            for (int prepared = 0; prepared < 2; ++prepared)
                for (Op op : kOps) {
                    if (g > 0 && op != Union && op != UnionBA)
                        continue;
                    check_op(p, kMotions[g], prepared != 0, op, "motion " + std::to_string(g));
                }
    }
}

TEST(StandingContactBooleans, FrustumOnACubeFace)
{
    run_table(kFrustum, "frustum", true);
}

TEST(StandingContactBooleans, FrustumWithinTolerancesOfACubeFace)
{
    run_table(kFrustum, "frustum", false);
}

TEST(StandingContactBooleans, CylinderOnACubeFace)
{
    run_table(kCylinder, "cylinder", true);
}

TEST(StandingContactBooleans, CylinderWithinTolerancesOfACubeFace)
{
    run_table(kCylinder, "cylinder", false);
}

// Randomised: the disc's centre along the face (inside, touching one edge
// or two, exactly or within half a tolerance in or out), its seam
// anywhere or on a touching point, the height within the tolerance, and a
// rigid motion of the whole pair, from a fixed seed.
struct Draw {
    Standing s;
    M34 G;
    int mode;    // edges touched
    bool offset; // the centre off the touching place by half a tolerance
    bool frustum;
};

std::vector<Draw> random_draws()
{
    std::mt19937 rng(162);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Draw> draws;
    for (int k = 0; k < 12; ++k) {
        const double *shape = k % 2 ? kCylinder : kFrustum;
        const int mode = k % 3;
        const double r = shape[0];
        auto inside = [&]() { return 1.2 + 1.6 * unit(rng); };
        const bool offset = (k / 3) % 2 != 0;
        auto edge = [&](bool low) {
            const double off = offset ? (unit(rng) < 0.5 ? -5e-7 : 5e-7) : 0.0;
            return low ? r + off : 4 - r + off;
        };
        const bool lowx = unit(rng) < 0.5, lowy = unit(rng) < 0.5;
        const double cx = mode >= 1 ? edge(lowx) : inside();
        const double cy = mode >= 2 ? edge(lowy) : inside();
        const double on_touch = lowx ? M_PI : 0.0;
        const double seam = mode >= 1 && unit(rng) < 0.4 ? on_touch : 2 * M_PI * unit(rng);
        const double dz = (unit(rng) - 0.5) * 1.6e-6;
        const M34 G = compose(shift(20 * unit(rng) - 10, 20 * unit(rng) - 10, 20 * unit(rng) - 10),
                              turn(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5, 2 * M_PI * unit(rng)));
        draws.push_back(Draw{Standing{shape[0], shape[1], shape[2], cx, cy, dz, seam}, G, mode, offset,
                             shape == kFrustum});
    }
    return draws;
}

std::string draw_label(const char *what, const Standing &s)
{
    char label[200];
    std::snprintf(label, sizeof label, "%s at (%.9f, %.9f), dz %.2e, seam %.3f", what, s.cx, s.cy, s.dz, s.seam);
    return label;
}

TEST(StandingContactBooleans, RandomPlacementsFromAFixedSeed)
{
    const std::vector<Draw> draws = random_draws();
    for (size_t k = 0; k < draws.size(); ++k) {
        const Draw &d = draws[k];
        const std::string what = "random " + std::to_string(k) + ": " + (d.frustum ? "frustum" : "cylinder");
        Pair p = standing_pair(draw_label(what.c_str(), d.s), d.s);
        for (int prepared = 0; prepared < 2; ++prepared)
            for (Op op : {Union, UnionBA, AminusB, IntersectionBA})
                check_op(p, d.G, prepared != 0, op, "moved");
    }
}

// Random 10's frustum (its seam, sunk by half a tolerance) with its rim
// touching the side x = 0 exactly, or half a tolerance inside the top
// face: the block's edge along x = 0 lies within the tolerance of the
// lateral face over a short stretch about the touching point, and reads a
// run along the rim on the lateral face there, passing by the base disc
// at the point.  The top face's section curve on the lateral face was
// split at the stretch's far end, the piece back to the touch filed on
// neither face (7732:4 in the unions).  Unmoved and under random 10's
// motion; random 10 itself, its rim half a tolerance through x = 0 (the
// random test runs it moved), unmoved.
TEST(StandingContactBooleans, RandomTensRimOnTheSide)
{
    const Draw d = random_draws()[10];
    ASSERT_TRUE(d.frustum && d.mode == 1 && d.s.cx < 1.0);
    struct Row {
        const char *label;
        double cx;
        bool moved;
    };
    const Row rows[] = {
        {"random 10's frustum 0.5 tol through x = 0", d.s.cx, false},
        {"random 10's frustum touching x = 0", 1.0, false},
        {"random 10's frustum touching x = 0", 1.0, true},
        {"random 10's frustum 0.5 tol inside x = 0", 1.0 + 5e-7, false},
        {"random 10's frustum 0.5 tol inside x = 0", 1.0 + 5e-7, true},
    };
    for (const Row &row : rows) {
        Standing s = d.s;
        s.cx = row.cx;
        const Pair p = standing_pair(draw_label(row.label, s), s);
        for (int prepared = 0; prepared < 2; ++prepared)
            for (Op op : {Union, UnionBA, AminusB, IntersectionBA})
                check_op(p, row.moved ? d.G : identity(), prepared != 0, op, row.moved ? "moved" : "unmoved");
    }
}

// The closed forms of the standing truth against plain sums: the frustum's
// volume and lateral area by slices, the sunk piece's volume.
TEST(StandingContactBooleans, ClosedFormsAgreeWithSums)
{
    const Standing s{1.0, 0.5, 2.0, 2, 2, -1e-2, 0};
    const Truth t = standing_truth(s);
    const int n = 200000;
    double v = 0, lat = 0, common = 0;
    const double slope = (s.r1 - s.r0) / s.h;
    for (int i = 0; i < n; ++i) {
        const double z = (i + 0.5) * s.h / n, r = s.r0 + slope * z;
        v += M_PI * r * r * s.h / n;
        lat += 2 * M_PI * r * std::sqrt(1 + slope * slope) * s.h / n;
        const double zc = (i + 0.5) * 1e-2 / n, rc = s.r0 + slope * zc;
        common += M_PI * rc * rc * 1e-2 / n;
    }
    EXPECT_NEAR(t.vb, v, 1e-9);
    EXPECT_NEAR(t.ab, M_PI * (s.r0 * s.r0 + s.r1 * s.r1) + lat, 1e-9);
    EXPECT_NEAR(t.common, common, 1e-12);
}

// ------------------------------------------------------- the flat dish

// The detector model's dish: A a frustum of radius rA0 at its base to rA1
// at height hA, B a very flat frustum of radius rB0 to rB1 over hB on A's
// axis (off it by 4e-10 where tilted), its base 0.0367 below A's top disc
// and its top disc 2e-6 above it.  Nearly all of B lies inside A; A's rim
// lies on B's lateral face within 1e-7.
struct Dish {
    double HA[12], HB[12];
};

const double rA0 = 148.69096439999998, rA1 = 515.32406046, hA = 798.7363878495737;
const double rB0 = 2.8788700799980997, rB1 = 515.3531399596598, hB = 0.036683119294047425;

const Dish kTilted = {{0.8259711432282683, 0.37913429518108244, 0.41716766026590807, -59.81025839182635,
                       0.37913429518108255, 0.17402885677173197, -0.9088295457500642, 384.3550617097339,
                       -0.41716766026590807, 0.9088295457500642, -1.6081226496766364e-16, 126.99999999999994},
                      {0.8259711432282683, 0.3791342951810824, 0.4171676602659081, 273.38142962603433,
                       0.3791342951810826, 0.17402885677173197, -0.9088295457500642, -341.5268299831463,
                       -0.417167660265908, 0.9088295457500642, -1.5874463486669088e-16, 126.9999999999999}};

// B's base along A's axis.
double dish_base(const Dish &d)
{
    double zb = 0;
    for (int i = 0; i < 3; ++i)
        zb += (d.HB[4 * i + 3] - d.HA[4 * i + 3]) * d.HA[4 * i + 2];
    return zb;
}

Dish on_z_axis(const Dish &d)
{
    Dish z = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    z.HB[11] = dish_base(d);
    return z;
}

ks_shell *dish_A(const M34 &, const void *data)
{
    return kss_cone(rA0, rA1, hA, static_cast<const Dish *>(data)->HA);
}

ks_shell *dish_B(const M34 &, const void *data)
{
    return kss_cone(rB0, rB1, hB, static_cast<const Dish *>(data)->HB);
}

// The common volume: pi times the integral of min(r_A, r_B)^2 over B's
// span inside A, the radii linear along the axis (Simpson's rule on the
// pieces either side of the crossing of the two radius lines is exact for
// the quadratics).  The areas: A's top disc lies inside B, B's top disc
// outside A, B's base and lateral face inside A up to the ring outside A's
// lateral face by the rim (a band of B's lateral face 8e-8 high).
Truth dish_truth(const Dish &d)
{
    const double zb = dish_base(d);
    auto rA = [](double z) { return rA0 + (rA1 - rA0) * z / hA; };
    auto rB = [&](double z) { return rB0 + (rB1 - rB0) * (z - zb) / hB; };
    auto sq = [&](double z) {
        const double m = std::min(rA(z), rB(z));
        return m * m;
    };
    auto simpson = [&](double a, double b) { return (b - a) / 6 * (sq(a) + 4 * sq(0.5 * (a + b)) + sq(b)); };
    const double kA = (rA1 - rA0) / hA, kB = (rB1 - rB0) / hB;
    const double zc = (rA0 - rB0 + kB * zb) / (kB - kA);
    Truth t;
    t.va = M_PI * hA * (rA0 * rA0 + rA0 * rA1 + rA1 * rA1) / 3;
    t.vb = M_PI * hB * (rB0 * rB0 + rB0 * rB1 + rB1 * rB1) / 3;
    t.common = M_PI * (zc > zb && zc < hA ? simpson(zb, zc) + simpson(zc, hA) : simpson(zb, hA));
    const double sA = std::hypot(hA, rA1 - rA0), sB = std::hypot(hB, rB1 - rB0);
    t.aa = M_PI * (rA0 * rA0 + rA1 * rA1) + M_PI * (rA0 + rA1) * sA;
    t.ab = M_PI * (rB0 * rB0 + rB1 * rB1) + M_PI * (rB0 + rB1) * sB;
    // A's top disc inside B; A's lateral face inside B over [zb, hA]
    // where B is wider (above zc, 8e-8 of it: nothing to count).
    t.a_in_b = M_PI * rA1 * rA1;
    // B's base and its lateral face up to the crossing zc inside A.
    const double rc = rB(std::min(zc, hA));
    t.b_in_a = M_PI * rB0 * rB0 + M_PI * (rB0 + rc) * sB * (std::min(zc, hA) - zb) / hB;
    return t;
}

Pair dish_pair(const std::string &label, const Dish &d)
{
    Pair p;
    p.label = label;
    p.A = dish_A;
    p.B = dish_B;
    p.data = &d;
    p.truth = dish_truth(d);
    p.slack_area = p.truth.aa + p.truth.ab;
    p.flux_tol = 1e-6;
    return p;
}

// A's rim runs on B's lateral face the whole way round, so the two meet
// along it: the run along the rim needs the rim's p-curve on B's lateral
// face, whose walk across B's bispans must see the rim leave each cell at
// the cell's side, also where the crossing lies on a knot of the rim (on
// the tilted axis the walk kept the rim in one cell, the fit failed, no
// face was cut and the answer was null, settled apart).
TEST(StandingContactBooleans, FlatDishSunkIntoAFrustumsTop)
{
    static const Dish tilted = kTilted, z = on_z_axis(kTilted);
    for (const Dish *d : {&z, &tilted}) {
        const Pair p = dish_pair(d == &z ? "flat dish, z axis" : "flat dish, tilted axis", *d);
        // The intersection with the dish first meets A's rim as B's edge,
        // on the pair of B's lateral face and A's top disc: their normals
        // lie within half a degree of each other there, and with both
        // operands turned inside out the run was sent backwards from the
        // seam, found no end, cut no face, and the answer was null (settled
        // apart on the tilted axis, the common 10258 lost).
        for (int prepared = 0; prepared < 2; ++prepared)
            for (Op op : kOps)
                check_op(p, identity(), prepared != 0, op, "as placed");
    }
}

// The settlement of a null answer for the dish, as the check makes it: the
// sample points must see the common part in the dish, 0.037 thick, which
// ks_q_sh_in_sh calls apart (its top disc 2e-6 above A's is outside A), so
// that a null answer there is refused, not settled apart.  A step off the
// dish's faces as wide as the pair (1.4) lands beyond its other face, and
// the tilted dish's box is no thinner than it is wide: the settlement
// passed there.  The same dish lifted clear of A (1 along the axis) lies
// apart, and the settlement stands.
TEST(StandingContactBooleans, FlatDishsNullAnswerIsRefusedUnlessSettled)
{
    static const Dish tilted = kTilted, z = on_z_axis(kTilted);
    struct Case {
        const char *what;
        double lift; // B moved along A's axis
        int want;
    };
    const Case cases[] = {{"sunk as placed", 0.0, ks::kAnswerSettlement},
                          {"lifted clear", 1.0, ks::kAnswerAgrees}};
    for (const Dish *d : {&z, &tilted})
        for (const Case &c : cases)
            for (int order = 0; order < 2; ++order) {
                Dish moved = *d;
                for (int i = 0; i < 3; ++i)
                    moved.HB[4 * i + 3] += c.lift * d->HA[4 * i + 2];
                const std::string what = std::string(d == &z ? "z axis, " : "tilted axis, ") + c.what +
                                         (order ? ", dish first" : ", dish second");
                ks_shell *A = dish_A(identity(), &moved), *B = dish_B(identity(), &moved);
                ASSERT_TRUE(A && B) << what;
                ks_shell *X = order ? B : A, *Y = order ? A : B;
                ks::SampleSet set;
                EXPECT_TRUE(ks::sample_operands(X, Y, kTol, set)) << what;
                EXPECT_EQ(ks::check_settlement(X, Y, set, kTol), c.want) << what;
                ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
                ks_delete(&oa);
                ks_delete(&ob);
            }
}

} // namespace
