// The new edges of box/cylinder unions, fitted one piece at a time to the
// boolean's tolerance: the unit box and a cylinder of radius 0.3 passing
// through it (along z through the top and bottom faces, on the axis and off
// it; along x and along y through two side faces; the whole pair turned and
// shifted), with the operands as built and after kss_prepare.  Every edge of
// the answer that lies on the cylinder and on a plane of the box is a new
// edge: its 3-D curve is held within the tolerance of both surfaces at
// interior samples (distances from the implicit equations of the plane and
// the cylinder, not from the kernel), and each of its p-curves maps onto
// the 3-D curve there.  The answer's volume is held to 1 + pi r^2 (the
// cylinder of height 2 adds pi r^2 outside the box), measured by Green's
// theorem on the faces with evaluators only.  (Pieces fitted to the piece
// fitter's floor and then halved kept quarter circles of two cubic spans,
// 1.27e-6 off the cylinder between the knots.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "eval/curve_eval.h"
#include "host_solids.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"

namespace {

constexpr double kTol = 1e-6;
constexpr double kRadius = 0.3;

using M34 = std::array<double, 12>;
using V3 = std::array<double, 3>;

M34 compose(const M34 &a, const M34 &b) // a after b
{
    M34 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            c[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
        c[4 * i + 3] = a[4 * i] * b[3] + a[4 * i + 1] * b[7] + a[4 * i + 2] * b[11] + a[4 * i + 3];
    }
    return c;
}

M34 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }

// The rotation by angle (radians) about the unit axis (ax, ay, az), then
// the shift (x, y, z).
M34 motion(double ax, double ay, double az, double angle, double x, double y, double z)
{
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    return {c + ax * ax * k,      ax * ay * k - az * s, ax * az * k + ay * s, x,
            ay * ax * k + az * s, c + ay * ay * k,      ay * az * k - ax * s, y,
            az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k,      z};
}

// The point of the pair's own frame at the world point X, for the rigid
// motion G (world = G own).
V3 own(const M34 &G, const V3 &X)
{
    const V3 d = {X[0] - G[3], X[1] - G[7], X[2] - G[11]};
    V3 p{};
    for (int j = 0; j < 3; ++j)
        p[j] = G[j] * d[0] + G[4 + j] * d[1] + G[8 + j] * d[2];
    return p;
}

// A cylinder through the unit box: the axis through C along the unit D,
// placed by H (its own z axis on D, its base at C - D, height 2).
struct Placement {
    const char *name;
    V3 C, D;
    M34 H;
};

// The distance of the point p (the pair's own frame) from the nearest of
// the box's six planes, and from the cylinder's lateral surface.
double plane_distance(const V3 &p)
{
    double d = 1e300;
    for (int i = 0; i < 3; ++i)
        d = std::min(d, std::min(std::fabs(p[i]), std::fabs(p[i] - 1.0)));
    return d;
}

double cylinder_distance(const Placement &c, const V3 &p)
{
    const V3 w = {p[0] - c.C[0], p[1] - c.C[1], p[2] - c.C[2]};
    const double a = w[0] * c.D[0] + w[1] * c.D[1] + w[2] * c.D[2];
    const double rho2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] - a * a;
    return std::fabs(std::sqrt(std::max(0.0, rho2)) - kRadius);
}

double dist(const V3 &a, const V3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

bool domain(ks_curve *c, double r[2]) { return ks_domain(reinterpret_cast<ks_ob *>(c), r) == 0; }

bool curve_at(ks_curve *c, double t, V3 *P)
{
    return ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(c), P->data()) >= 0;
}

// The distance of X from the curve c over r: the nearest of 128 equal
// steps, then narrowed by golden sections on the steps either side of it
// (the curve's distance is unimodal there at these steps).
bool distance_to_curve(ks_curve *c, const double r[2], const V3 &X, double *d)
{
    const int n = 128;
    auto at = [&](double t, double *out) {
        V3 P;
        if (!curve_at(c, t, &P))
            return false;
        *out = dist(P, X);
        return true;
    };
    double best = 1e300;
    int k = 0;
    for (int i = 0; i <= n; ++i) {
        double e;
        if (!at(r[0] + (r[1] - r[0]) * i / n, &e))
            return false;
        if (e < best)
            best = e, k = i;
    }
    const double h = (r[1] - r[0]) / n, g = 0.5 * (std::sqrt(5.0) - 1.0);
    double a = r[0] + h * std::max(0, k - 1), b = r[0] + h * std::min(n, k + 1);
    double x1 = b - g * (b - a), x2 = a + g * (b - a), f1, f2;
    if (!at(x1, &f1) || !at(x2, &f2))
        return false;
    for (int it = 0; it < 50; ++it) {
        if (f1 < f2) {
            b = x2, x2 = x1, f2 = f1, x1 = b - g * (b - a);
            if (!at(x1, &f1))
                return false;
        } else {
            a = x1, x1 = x2, f1 = f2, x2 = a + g * (b - a);
            if (!at(x2, &f2))
                return false;
        }
    }
    *d = std::min(best, std::min(f1, f2));
    return true;
}

// What the new edges of one answer came to.
struct EdgeFindings {
    int edges = 0;       // trimming edges on the cylinder and a box plane
    int pcurves = 0;     // of them with a p-curve
    double on_plane = 0; // largest distances of 3-D curve samples
    double on_cyl = 0;
    double image = 0; // largest distance of a p-curve sample's image from the 3-D curve
    std::string bad;  // the first evaluation that failed
};

// The samples of the 3-D curve of te (41 interior points spread evenly over
// its range), their distances from both surfaces; and the image of te's
// p-curve on its face's surface at every other fraction of its own range,
// its distance from the 3-D curve.
void look_at_edge(const Placement &c, const M34 &G, ks_face *f, ks_tedge *te, EdgeFindings *out)
{
    ks_curve *c3 = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
    double r3[2];
    V3 mid;
    if (!c3 || !domain(c3, r3) || !curve_at(c3, 0.5 * (r3[0] + r3[1]), &mid)) {
            return;
    }
    // A new edge lies on both surfaces; the box's own edges and the discs'
    // circles lie far from one of them.
    const V3 pm = own(G, mid);
    if (!(plane_distance(pm) < 1e-4 && cylinder_distance(c, pm) < 1e-4))
        return;
    ++out->edges;
    // Samples off the knots: the fitted spans share the range evenly, and
    // a sample on a knot lies on the curve at machine precision.
    const int steps = 41;
    for (int i = 0; i < steps; ++i) {
        const double t = r3[0] + (r3[1] - r3[0]) * (i + 0.37) / steps;
        V3 P;
        if (!curve_at(c3, t, &P)) {
            out->bad = "3-D curve evaluation";
            return;
        }
        const V3 p = own(G, P);
        out->on_plane = std::max(out->on_plane, plane_distance(p));
        out->on_cyl = std::max(out->on_cyl, cylinder_distance(c, p));
    }
    if (!te->pedge)
        return;
    ++out->pcurves;
    double rp[2];
    if (!domain(te->pedge, rp)) {
        out->bad = "p-curve domain";
        return;
    }
    // The p-curve's image on the face's surface at interior samples, held
    // to the 3-D curve by its distance from the curve's nearest point: the
    // two need not share their parameter along a closed edge.
    for (int i = 0; i < steps; i += 2) {
        const double s = rp[0] + (rp[1] - rp[0]) * (i + 0.37) / steps;
        double uv[2];
        V3 S;
        if (ks_eval_crv_0(s, reinterpret_cast<ks_ob *>(te->pedge), uv) < 0 ||
            ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(f->srf), S.data()) < 0) {
            out->bad = "p-curve image";
            return;
        }
        double d = 0.0;
        if (!distance_to_curve(c3, r3, S, &d)) {
            out->bad = "3-D curve near the p-curve's image";
            return;
        }
        out->image = std::max(out->image, d);
    }
}

EdgeFindings new_edges(const Placement &c, const M34 &G, ks_shell *r)
{
    EdgeFindings out;
    ks_face *f = r->face0;
    do {
        ks_boundary *b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                look_at_edge(c, G, f, te, &out);
                te = te->next;
            } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
        f = f->next;
    } while (f && f != r->face0);
    return out;
}

// The cylinder's own z axis turned onto D (a right-handed frame), its base
// at C - D: it reaches half a unit out of the box on either side.
Placement placed(const char *name, V3 C, V3 D)
{
    V3 e{};
    e[std::fabs(D[0]) < 0.9 ? 0 : 1] = 1.0;
    const double ed = e[0] * D[0] + e[1] * D[1] + e[2] * D[2];
    V3 X = {e[0] - ed * D[0], e[1] - ed * D[1], e[2] - ed * D[2]};
    const double n = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    for (double &x : X)
        x /= n;
    const V3 Y = {D[1] * X[2] - D[2] * X[1], D[2] * X[0] - D[0] * X[2], D[0] * X[1] - D[1] * X[0]};
    const V3 B = {C[0] - D[0], C[1] - D[1], C[2] - D[2]};
    return {name, C, D, {X[0], Y[0], D[0], B[0], X[1], Y[1], D[1], B[1], X[2], Y[2], D[2], B[2]}};
}

TEST(PieceFitBooleans, NewEdgesOfBoxAndCylinderUnionsHoldTheTolerance)
{
    const Placement cases[] = {
        placed("along z on the axis", {0.5, 0.5, 0.5}, {0, 0, 1}),
        placed("along z off the axis", {0.35, 0.6, 0.5}, {0, 0, 1}),
        placed("along x", {0.5, 0.5, 0.5}, {1, 0, 0}),
        placed("along y off the axis", {0.6, 0.5, 0.4}, {0, 1, 0}),
    };
    const M34 motions[] = {identity(), motion(1, 2, 3, 0.7, 0.3, -1.2, 2.5)};
    const double exact = 1.0 + M_PI * kRadius * kRadius;
    for (const Placement &c : cases)
        for (int m = 0; m < 2; ++m)
            for (int prepared = 0; prepared < 2; ++prepared) {
                // The turned pair runs once, as built: the placement's other
                // form is covered unturned.
                if (m == 1 && prepared)
                    continue;
                SCOPED_TRACE(std::string(c.name) + (m ? ", turned and shifted" : "") +
                             (prepared ? ", prepared" : ", as built"));
                const M34 &G = motions[m];
                const M34 Hb = G, Hc = compose(G, c.H);
                ks_shell *A = kss_box(Hb.data());
                ks_shell *B = kss_cyl(kRadius, 2.0, Hc.data());
                ASSERT_TRUE(A && B);
                if (prepared) {
                    EXPECT_EQ(kss_prepare(A), 0);
                    EXPECT_EQ(kss_prepare(B), 0);
                }
                int err = 0;
                ks_shell *r = ks_sh_union(A, B, kTol, &err);
                ASSERT_NE(r, nullptr) << "error " << err;
                EXPECT_EQ(err, 0);
                const EdgeFindings e = new_edges(c, G, r);
                EXPECT_TRUE(e.bad.empty()) << e.bad;
                // Two circles of crossing, each edge on both of its faces.
                EXPECT_GE(e.edges, 4);
                EXPECT_EQ(e.edges % 2, 0);
                EXPECT_EQ(e.pcurves, e.edges);
                EXPECT_LE(e.on_plane, kTol);
                EXPECT_LE(e.on_cyl, kTol);
                EXPECT_LE(e.image, kTol);
                double V = 0.0, S[3] = {0, 0, 0};
                EXPECT_EQ(kss_flux(r, 1e-8, &V, S), 0);
                EXPECT_NEAR(V, exact, 1e-5);
                EXPECT_LE(std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]), 1e-5);
                ks_ob *o = r, *a = A, *b = B;
                ks_delete(&o);
                ks_delete(&a);
                ks_delete(&b);
            }
}

} // namespace
