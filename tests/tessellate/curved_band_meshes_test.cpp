// Meshes of a band of surface that bends inside the surface and is
// narrower across than its chords sag along it: the band of a very flat
// frustum's side that a boolean keeps where that frustum (a flat dish) is
// sunk into another frustum's top and sticks out 2e-6 above it.  The band
// is 0.03 wide round a circle of radius 515; at ftol 0.05 a chord along it
// sags more than that.  Its inner circle, which it shares with the other
// frustum's top disc, bends into the band.  The stitch of the shell puts
// the disc's border vertices into the band's edges along that circle,
// anywhere along an edge, and joins each to the far vertex of the edge's
// triangle: where the chord sags more than a fraction of the band's width,
// the half beyond the new vertex turns against the face.
//
// Held against the exact geometry (the dish B and the frustum A both on
// the z axis): the band meshed alone keeps every triangle facing B's
// outward normal (h cos phi, h sin phi, r0 - r1) when any point of the
// exact circle is put into one of its border edges, and the whole answer's
// stitched mesh is closed and proper with every polygon facing the exact
// outward normal of the face it lies on.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "object/model/generic.h"
#include "boolean/records/orientation_edits.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"

#include "../boolean/host_solids.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

constexpr double kPi = 3.14159265358979323846;

// The detector model's pair on the z axis: A from radius rA0 at z = 0 to
// rA1 at hA; B from rB0 at zb to rB1 at zb + hB, its top 2e-6 above A's.
constexpr double rA0 = 148.69096439999998, rA1 = 515.32406046, hA = 798.7363878495737;
constexpr double rB0 = 2.8788700799980997, rB1 = 515.3531399596598, hB = 0.036683119294047425;
// B's base along A's axis, as the tilted frames of the model place it
// (A's axis, and the two frames' origins).
double dish_base()
{
    const double axis[3] = {0.41716766026590807, -0.9088295457500642, -1.6081226496766364e-16};
    const double oA[3] = {-59.81025839182635, 384.3550617097339, 126.99999999999994};
    const double oB[3] = {273.38142962603433, -341.5268299831463, 126.9999999999999};
    return (oB[0] - oA[0]) * axis[0] + (oB[1] - oA[1]) * axis[1] + (oB[2] - oA[2]) * axis[2];
}
const double zb = dish_base();

// Where the two sides cross: the circle of radius rc at zc, 6e-9 below A's
// top (closer than the boolean's tolerance: the answer keeps no sliver of
// A's side there, its band of B's side meets A's top disc), and B's top zt.
struct Dish {
    double zt = zb + hB;
    double zc = 0, rc = 0; // the circle where the sides cross
    Dish()
    {
        const double kA = (rA1 - rA0) / hA, kB = (rB1 - rB0) / hB;
        zc = (rA0 - rB0 + kB * zb) / (kB - kA);
        rc = rA0 + kA * zc;
    }
};

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The outward normal at X of the frustum of radius r0 to r1 over height h,
// on its side.
void cone_normal(double r0, double r1, double h, const double *X, double *n)
{
    const double phi = std::atan2(X[1], X[0]);
    const double g[3] = {h * std::cos(phi), h * std::sin(phi), r0 - r1};
    const double l = std::sqrt(dot3(g, g));
    for (int k = 0; k < 3; ++k)
        n[k] = g[k] / l;
}

// The faces of B - A: B's top disc at zt, A's top disc at hA (turned
// downwards), the band of B's side from zc to zt, and (were it kept) a
// sliver of A's side from zc to hA (turned inwards); told apart by the z
// span of their meshes.
enum Kind { TopOfB, TopOfA, SideOfB, SideOfA, Unknown };

Kind kind_of(const Dish &d, double lo, double hi)
{
    const double tol = 1e-9;
    auto at = [&](double z, double level) { return std::fabs(z - level) < tol; };
    if (at(lo, d.zt) && at(hi, d.zt))
        return TopOfB;
    if (at(lo, hA) && at(hi, hA))
        return TopOfA;
    if (at(lo, d.zc) && at(hi, d.zt))
        return SideOfB;
    if (at(lo, d.zc) && at(hi, hA))
        return SideOfA;
    return Unknown;
}

// The outward normal of B - A at X on a face of the kind.
void answer_normal(Kind k, const double *X, double *n)
{
    n[0] = n[1] = 0.0;
    n[2] = k == TopOfB ? 1.0 : -1.0;
    if (k == SideOfB)
        cone_normal(rB0, rB1, hB, X, n);
    if (k == SideOfA) {
        cone_normal(rA0, rA1, hA, X, n);
        for (int j = 0; j < 3; ++j)
            n[j] = -n[j];
    }
}

// Whether the triangle A B C faces n.
bool faces(const double *A, const double *B, const double *C, const double *n)
{
    const double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    double N[3];
    cross3(u, w, N);
    return dot3(N, n) > 0.0;
}

// The point of the circle of radius r at height z between the points a and
// b, at the fraction t of the angle from a to b.
void on_circle(const double *a, const double *b, double r, double z, double t, double *X)
{
    const double pa = std::atan2(a[1], a[0]);
    double d = std::atan2(b[1], b[0]) - pa;
    if (d > kPi)
        d -= 2 * kPi;
    if (d < -kPi)
        d += 2 * kPi;
    X[0] = r * std::cos(pa + t * d);
    X[1] = r * std::sin(pa + t * d);
    X[2] = z;
}

void z_span(KS_TSS_MESH *m, double *lo, double *hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next) {
        *lo = std::fmin(*lo, v->xyz[2]);
        *hi = std::fmax(*hi, v->xyz[2]);
    }
}

// The band's triangles with a point of the exact circle put into each
// border edge on a circle at a few fractions along it, split as the stitch
// splits it (the point joined to the triangle's third vertex): the count
// of halves that turn against B's outward normal, and in *edges the count
// of border edges on the inner circle.
int folds_when_filled_in(const Dish &d, KS_TSS_MESH *m, int *edges)
{
    static const double fractions[] = {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98};
    const double tol = 1e-9;
    int folds = 0;
    *edges = 0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        if (p->num_edge != 3)
            continue;
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < 3; ++k, e = e->pnext) {
            const double *P = e->vert[0]->xyz, *Q = e->vert[1]->xyz, *R = e->pnext->vert[1]->xyz;
            const bool inner = std::fabs(P[2] - d.zc) < tol && std::fabs(Q[2] - d.zc) < tol;
            const bool outer = std::fabs(P[2] - d.zt) < tol && std::fabs(Q[2] - d.zt) < tol;
            if (!e->on_bnd || (!inner && !outer))
                continue;
            *edges += inner;
            for (double t : fractions) {
                double X[3], n[3];
                on_circle(P, Q, inner ? d.rc : rB1, inner ? d.zc : d.zt, t, X);
                cone_normal(rB0, rB1, hB, X, n);
                folds += !faces(P, X, R, n) + !faces(X, Q, R, n);
            }
        }
    }
    return folds;
}

struct FaceKind {
    const ks_face *face;
    Kind kind;
};

// The face a polygon of a shell mesh lies on, as its first edge's start
// record names it.
const ks_face *face_of(const ks_tss_poly *p)
{
    const ks_ob *o = p->edge->end[0].obj;
    if (o && ks_id_object(const_cast<ks_ob *>(o)) == KS_TEDGE_ID) {
        const ks_tedge *te = reinterpret_cast<const ks_tedge *>(o);
        return te->owner ? te->owner->owner : nullptr;
    }
    return o && ks_id_object(const_cast<ks_ob *>(o)) == KS_FACE_ID ? reinterpret_cast<const ks_face *>(o) : nullptr;
}

// The polygons of the stitched mesh that turn against the answer's outward
// normal at their centre, or whose face is of no known kind.
int turned_polygons(const std::vector<FaceKind> &kinds, KS_TSS_MESH *m)
{
    int turned = 0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        Kind k = Unknown;
        for (const FaceKind &fk : kinds)
            if (fk.face == face_of(p))
                k = fk.kind;
        double N[3] = {0, 0, 0}, c[3] = {0, 0, 0};
        const ks_tss_edge *e = p->edge;
        const double *O = e->vert[0]->xyz;
        for (int j = 0; j < p->num_edge; ++j, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]}, b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            double x[3];
            cross3(a, b, x);
            for (int q = 0; q < 3; ++q) {
                N[q] += x[q];
                c[q] += A[q] / p->num_edge;
            }
        }
        double n[3];
        answer_normal(k, c, n);
        if (k == Unknown || !(dot3(N, n) > 0.0))
            ++turned;
    }
    return turned;
}

TEST(CurvedBandMeshes, TheDishsBandFilledInAlongItsCircleKeepsFacingOutwards)
{
    const Dish d;
    const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, J[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, zb};
    OwnedShell A{kss_cone(rA0, rA1, hA, I)}, B{kss_cone(rB0, rB1, hB, J)};
    ASSERT_NE(A.s, nullptr);
    ASSERT_NE(B.s, nullptr);
    int err = 0;
    OwnedShell r{ks_sh_diff(B.s, A.s, 1e-6, &err)};
    ASSERT_NE(r.s, nullptr) << "B - A refused, " << err;
    ks_sh_no_flipnrm(r.s);

    OwnedSetup su;
    ks_tss_setup_subd_crit_ftol(su.s, 0.05);
    // Each face meshed alone; the band (the face whose mesh spans from the
    // crossing circle to B's top) filled in along its circles.
    std::vector<FaceKind> kinds;
    int bands = 0;
    ks_face *f = r.s->face0;
    do {
        Mesh m;
        ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &m.m), 0);
        ASSERT_NE(m.m, nullptr);
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0);
        double lo, hi;
        z_span(m.m, &lo, &hi);
        kinds.push_back({f, kind_of(d, lo, hi)});
        EXPECT_NE(kinds.back().kind, Unknown) << "a face from " << lo << " to " << hi;
        if (kinds.back().kind == SideOfB) {
            ++bands;
            int edges = 0;
            EXPECT_EQ(folds_when_filled_in(d, m.m, &edges), 0);
            EXPECT_GT(edges, 0) << "no border edge on the inner circle";
        }
        f = f->next;
    } while (f && f != r.s->face0);
    EXPECT_EQ(bands, 1);

    Mesh mesh;
    ASSERT_EQ(ks_tss_shell(r.s, su.s, &mesh.m), 0);
    ASSERT_NE(mesh.m, nullptr);
    tsstest::expect_closed_and_proper(mesh.m, "B - A");
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(turned_polygons(kinds, mesh.m), 0);
}

} // namespace
