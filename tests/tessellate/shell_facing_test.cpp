// Which way the polygons of a shell mesh face, and whether they have an
// area at all, held against the solids' own implicit equations.
//
// The two-face sphere ks_sh_sph has a loose seam: its p-curves keep within
// 0.002 r / sqrt 2 of the 3-D edge only, so each face's border lies up to
// that far across from the 3-D curve and up to twice that from the other
// face's.  Its mesh must face outwards everywhere (the Newell normal of
// every polygon against the direction from the centre), along the seam
// too, at the face tolerances where the border edges grow as short as that
// gap.  Then the union of a box resting against a cylinder's end disc,
// whose stitch split a border edge at a vertex of the other side and cut
// to the next vertex along the same straight border: a triangle of three
// points on one line.  That union and seeded random neighbours of it
// (other places and sizes of the box on the disc, boxes turned about the
// disc's axis, the whole figure turned so that the cylinder lies along
// another axis) must mesh with code 0, closed, with no polygon of no area
// and none turned against the solid's outward normal, every vertex within
// the face tolerance of the union's boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tss_holders.h"

#include "../boolean/host_solids.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

// A polygon's vector area by the order of its vertices (Newell's sum about
// its first vertex), its perimeter and its vertices' mean.
struct Shape {
    double N[3] = {0, 0, 0}, perimeter = 0.0, centre[3] = {0, 0, 0};
};

Shape shape_of(const ks_tss_poly *p)
{
    Shape s;
    const ks_tss_edge *e = p->edge;
    const double *O = e->vert[0]->xyz;
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext) {
        const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
        const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]};
        const double b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
        s.N[0] += 0.5 * (a[1] * b[2] - a[2] * b[1]);
        s.N[1] += 0.5 * (a[2] * b[0] - a[0] * b[2]);
        s.N[2] += 0.5 * (a[0] * b[1] - a[1] * b[0]);
        s.perimeter += std::hypot(B[0] - A[0], B[1] - A[1], B[2] - A[2]);
        for (int k = 0; k < 3; ++k)
            s.centre[k] += A[k] / p->num_edge;
    }
    return s;
}

// A polygon of no area: vector area at most 1e-12 of its perimeter squared
// (three distinct points of one line come out at 1e-16 or so).
bool zero_area(const Shape &s)
{
    return std::hypot(s.N[0], s.N[1], s.N[2]) <= 1e-12 * s.perimeter * s.perimeter;
}

// What a shell mesh shows, polygon by polygon, against the solid's outward
// normal at a polygon, out(polygon, shape, normal) (false when no face of
// the solid holds the polygon), and a distance dist(point) from the
// solid's boundary.
struct Facts {
    int polys = 0, zero = 0, inward = 0, off = 0, open = 0, bad_twin = 0;
    double farthest = 0.0;
    long euler = 0;
};

template <class Out, class Dist> Facts facts_of(KS_TSS_MESH *m, Out out, Dist dist)
{
    Facts f;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ++f.polys;
        const Shape s = shape_of(p);
        if (zero_area(s)) {
            ++f.zero;
            continue;
        }
        double d[3];
        if (!out(p, s, d))
            ++f.off;
        else if (s.N[0] * d[0] + s.N[1] * d[1] + s.N[2] * d[2] <= 0.0)
            ++f.inward;
    }
    const ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        if (!e->twin)
            ++f.open;
        else if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            ++f.bad_twin;
    }
    const ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        f.farthest = std::fmax(f.farthest, std::fabs(dist(v->xyz)));
    f.euler = static_cast<long>(m->num_vert) - m->num_edge / 2 + m->num_poly;
    return f;
}

// A mesh answered as a success: closed, a ball's Euler characteristic, no
// polygon of no area or turned inwards, every vertex within ftol.
void expect_sound(const Facts &f, double ftol, const std::string &what)
{
    EXPECT_GT(f.polys, 0) << what;
    EXPECT_EQ(f.zero, 0) << what;
    EXPECT_EQ(f.inward, 0) << what;
    EXPECT_EQ(f.off, 0) << what;
    EXPECT_EQ(f.open, 0) << what;
    EXPECT_EQ(f.bad_twin, 0) << what;
    EXPECT_EQ(f.euler, 2) << what;
    EXPECT_LE(f.farthest, ftol) << what;
}

// ------------------------------------------------------------ the sphere

struct Sphere {
    double c[3], r;
    void out(const double *P, double *d) const
    {
        for (int k = 0; k < 3; ++k)
            d[k] = P[k] - c[k];
    }
    double dist(const double *P) const { return std::hypot(P[0] - c[0], P[1] - c[1], P[2] - c[2]) - r; }
};

Facts sphere_facts(KS_TSS_MESH *m, const Sphere &S)
{
    return facts_of(
        m,
        [&](const ks_tss_poly *, const Shape &s, double *d) {
            S.out(s.centre, d);
            return true;
        },
        [&](const double *P) { return S.dist(P); });
}

} // namespace

// The loose seam at three face tolerances (ftol 1e-4 gives about a quarter
// of a million triangles): the stitched mesh faces outwards everywhere, in
// triangles and in polygons, and so does each face's mesh alone.  The
// eight-face sphere without a loose seam is the control.
TEST(ShellFacing, TwoFaceSphereFacesOutwardsAlongItsLooseSeam)
{
    const Sphere S{{0.1, -0.2, 0.3}, 1.0};
    double c[3] = {S.c[0], S.c[1], S.c[2]};
    OwnedShell sphere{ks_sh_sph(c, S.r)};
    ASSERT_NE(sphere.s, nullptr);
    struct Run {
        double ftol;
        int output_type;
    };
    for (const Run &run : {Run{1e-3, 0}, Run{1e-3, 1}, Run{1e-4, 0}}) {
        const std::string what = "ftol " + std::to_string(run.ftol) + ", output " + std::to_string(run.output_type);
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, run.ftol);
        ks_tss_setup_output_type(su.s, run.output_type);
        Mesh mesh;
        ASSERT_EQ(ks_tss_shell(sphere.s, su.s, &mesh.m), 0) << what;
        ASSERT_NE(mesh.m, nullptr) << what;
        expect_sound(sphere_facts(mesh.m, S), run.ftol, what);
        if (run.ftol < 1e-3)
            continue;
        ks_face *f = sphere.s->face0;
        for (int i = 0; i < 2; ++i, f = f->next) {
            Mesh alone;
            ASSERT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), su.s, &alone.m), 0) << what << ", face " << i;
            const Facts ff = sphere_facts(alone.m, S);
            EXPECT_EQ(ff.inward, 0) << what << ", face " << i;
            EXPECT_EQ(ff.zero, 0) << what << ", face " << i;
        }
    }
    int err = 0;
    OwnedShell control{ks_sh_sph_wop(c, S.r, 1e-6, &err)};
    ASSERT_NE(control.s, nullptr) << err;
    OwnedSetup su;
    ks_tss_setup_subd_crit_ftol(su.s, 1e-3);
    Mesh mesh;
    ASSERT_EQ(ks_tss_shell(control.s, su.s, &mesh.m), 0);
    expect_sound(sphere_facts(mesh.m, S), 1e-3, "ks_sh_sph_wop");
}

namespace {

// ------------------------------------------------------ disc against box

// A rotation (orthonormal, row-major) and a translation.
struct Frame {
    double R[9], T[3];
    // Local coordinates q of the world point P: q = R^T (P - T).
    void local(const double *P, double *q) const
    {
        const double d[3] = {P[0] - T[0], P[1] - T[1], P[2] - T[2]};
        for (int i = 0; i < 3; ++i)
            q[i] = R[0 * 3 + i] * d[0] + R[1 * 3 + i] * d[1] + R[2 * 3 + i] * d[2];
    }
    void world_dir(const double *q, double *d) const
    {
        for (int i = 0; i < 3; ++i)
            d[i] = R[i * 3 + 0] * q[0] + R[i * 3 + 1] * q[1] + R[i * 3 + 2] * q[2];
    }
};

Frame compose(const double *A, const Frame &F)
{
    // (A F): rotation A R, translation A T.
    Frame G;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            G.R[i * 3 + j] = A[i * 3 + 0] * F.R[0 * 3 + j] + A[i * 3 + 1] * F.R[1 * 3 + j] + A[i * 3 + 2] * F.R[2 * 3 + j];
        G.T[i] = A[i * 3 + 0] * F.T[0] + A[i * 3 + 1] * F.T[1] + A[i * 3 + 2] * F.T[2];
    }
    return G;
}

// The box [0, a0] x [0, a1] x [0, a2] in frame B and the cylinder
// x^2 + y^2 <= r^2, 0 <= z <= h in frame C: signed distances (negative
// inside; exact inside and on the faces, a bound outside).
struct Pair {
    Frame B, C;
    double a[3], r, h;

    double box(const double *P) const
    {
        double q[3];
        B.local(P, q);
        double best = -HUGE_VAL, outside = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = std::fabs(q[i] - 0.5 * a[i]) - 0.5 * a[i];
            best = std::fmax(best, d);
            outside += d > 0.0 ? d * d : 0.0;
        }
        return best > 0.0 ? std::sqrt(outside) : best;
    }
    double cyl(const double *P) const
    {
        double q[3];
        C.local(P, q);
        const double radial = std::hypot(q[0], q[1]) - r, axial = std::fabs(q[2] - 0.5 * h) - 0.5 * h;
        const double out = std::hypot(std::fmax(radial, 0.0), std::fmax(axial, 0.0));
        return radial > 0.0 || axial > 0.0 ? out : std::fmax(radial, axial);
    }
    double union_dist(const double *P) const { return std::fmin(box(P), cyl(P)); }
    // The outward normal at polygon p (shape s) of the union's boundary:
    // of the operands' faces that hold every vertex of p within kOn, the
    // one whose normal lies closest to p's (a polygon of rim points lies
    // on the disc and on the cylinder's side, and only the disc's plane is
    // its own).  False when no face holds it.
    bool union_out(const ks_tss_poly *p, const Shape &s, double *n) const
    {
        constexpr double kOn = 2e-5; // the boolean's tolerance, twice
        // Box faces 0..5 (axis k, low or high), cylinder side 6, ends 7, 8.
        bool holds[9];
        for (bool &h : holds)
            h = true;
        const ks_tss_edge *e = p->edge;
        for (int i = 0; i < p->num_edge; ++i, e = e->pnext) {
            double q[3], c[3];
            B.local(e->vert[0]->xyz, q);
            C.local(e->vert[0]->xyz, c);
            // On a face's plane or cylinder, and within its bounds.
            bool in_box = true;
            for (int k = 0; k < 3; ++k)
                in_box = in_box && q[k] >= -kOn && q[k] <= a[k] + kOn;
            for (int k = 0; k < 3; ++k) {
                holds[2 * k] = holds[2 * k] && in_box && std::fabs(q[k]) <= kOn;
                holds[2 * k + 1] = holds[2 * k + 1] && in_box && std::fabs(q[k] - a[k]) <= kOn;
            }
            const double rho = std::hypot(c[0], c[1]);
            const bool in_cyl = rho <= r + kOn && c[2] >= -kOn && c[2] <= h + kOn;
            holds[6] = holds[6] && in_cyl && std::fabs(rho - r) <= kOn;
            holds[7] = holds[7] && in_cyl && std::fabs(c[2]) <= kOn;
            holds[8] = holds[8] && in_cyl && std::fabs(c[2] - h) <= kOn;
        }
        const double len = std::hypot(s.N[0], s.N[1], s.N[2]);
        double best = -2.0;
        for (int f = 0; f < 9; ++f) {
            if (!holds[f])
                continue;
            double e3[3] = {0, 0, 0}, w[3];
            if (f < 6) {
                e3[f / 2] = f % 2 ? 1.0 : -1.0;
                B.world_dir(e3, w);
            } else if (f == 6) {
                double c[3];
                C.local(s.centre, c);
                const double rho = std::hypot(c[0], c[1]);
                e3[0] = c[0] / rho;
                e3[1] = c[1] / rho;
                C.world_dir(e3, w);
            } else {
                e3[2] = f == 8 ? 1.0 : -1.0;
                C.world_dir(e3, w);
            }
            const double cosine = std::fabs(s.N[0] * w[0] + s.N[1] * w[1] + s.N[2] * w[2]) / len;
            if (cosine > best) {
                best = cosine;
                for (int k = 0; k < 3; ++k)
                    n[k] = w[k];
            }
        }
        return best > -2.0;
    }
    // kss_box's and kss_cyl's 3 x 4 maps.
    void box_map(double H[12]) const
    {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                H[i * 4 + j] = B.R[i * 3 + j] * a[j];
            H[i * 4 + 3] = B.T[i];
        }
    }
    void cyl_map(double H[12]) const
    {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                H[i * 4 + j] = C.R[i * 3 + j];
            H[i * 4 + 3] = C.T[i];
        }
    }
};

// The filed union: the disc of radius 0.7890625 along x over
// [-0.5, -0.375] about (y, z) = (0.65625, 0.3125) (kss_cyl's z axis onto
// x) and the box [-1.625, -0.5] x [0.21875, 1.34375] x [0, 1.125] against
// its face x = -0.5.
Pair filed_pair()
{
    Pair p{};
    const double Rc[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (int k = 0; k < 9; ++k) {
        p.C.R[k] = Rc[k];
        p.B.R[k] = k % 4 == 0 ? 1.0 : 0.0;
    }
    p.C.T[0] = -0.5;
    p.C.T[1] = 0.65625;
    p.C.T[2] = 0.3125;
    p.r = 0.7890625;
    p.h = 0.125;
    p.B.T[0] = -1.625;
    p.B.T[1] = 0.21875;
    p.B.T[2] = 0.0;
    p.a[0] = p.a[1] = p.a[2] = 1.125;
    return p;
}

void free_shell(ks_shell **s)
{
    ks_ob *o = *s;
    if (o)
        ks_delete(&o);
    *s = nullptr;
}

// The union of the pair (the disc's loops prepared, as a host does),
// tolerance 1e-5; null when the boolean reports failure.
struct Union {
    ks_shell *cyl = nullptr, *box = nullptr, *r = nullptr;
    int err = 0;
    explicit Union(const Pair &p)
    {
        double HC[12], HB[12];
        p.cyl_map(HC);
        p.box_map(HB);
        cyl = kss_cyl(p.r, p.h, HC);
        box = kss_box(HB);
        if (cyl && box && kss_prepare(cyl) == 0)
            r = ks_sh_union(cyl, box, 1e-5, &err);
    }
    ~Union()
    {
        free_shell(&r);
        free_shell(&cyl);
        free_shell(&box);
    }
    Union(const Union &) = delete;
    Union &operator=(const Union &) = delete;
};

// Meshes every shell of the union at ftol 2e-3 with triangle edge swapping,
// in polygons (output type 1, as filed) and in triangles, and holds each
// mesh; the number of meshes held.
int expect_union_meshes(const Pair &p, const std::string &what)
{
    Union u(p);
    if (!u.r)
        return 0;
    EXPECT_EQ(u.err, 0) << what;
    const double ftol = 2e-3;
    int held = 0;
    for (int output_type : {1, 0}) {
        const std::string how = what + ", output " + std::to_string(output_type);
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, ftol);
        ks_tss_setup_output_type(su.s, output_type);
        ks_tss_setup_triangle_edge_swapping(su.s);
        Mesh mesh;
        EXPECT_EQ(ks_tss_shell(u.r, su.s, &mesh.m), 0) << how;
        if (!mesh.m)
            continue;
        ++held;
        expect_sound(facts_of(
                         mesh.m, [&](const ks_tss_poly *q, const Shape &s, double *n) { return p.union_out(q, s, n); },
                         [&](const double *P) { return p.union_dist(P); }),
                     ftol, how);
    }
    return held;
}

} // namespace

TEST(ShellFacing, DiscAgainstBoxUnionHasNoZeroAreaPolygon)
{
    EXPECT_EQ(expect_union_meshes(filed_pair(), "the filed disc and box"), 2);
}

// Seeded neighbours of the filed union, each union the boolean answers
// meshed and held as above: the box moved and resized on the disc's face
// (in steps of 1/64), the box turned about the disc's axis, and the whole
// figure turned so that the cylinder lies along y or z.
TEST(ShellFacing, RandomNeighboursOfTheDiscAndBoxUnion)
{
    std::mt19937 rng(161);
    std::uniform_int_distribution<int> step(-12, 12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pi = 3.14159265358979323846;
    int tried = 0, answered = 0;
    for (int k = 0; k < 6; ++k) {
        Pair p = filed_pair();
        // The box on the disc's face: moved across it, of other sizes.
        p.B.T[1] += step(rng) / 64.0;
        p.B.T[2] += step(rng) / 64.0;
        p.a[1] += step(rng) / 128.0;
        p.a[2] += step(rng) / 128.0;
        std::string what = "case " + std::to_string(k);
        if (k % 3 == 1) {
            // Turned about the disc's axis (x) through the box's corner
            // on the disc.
            const double t = 2.0 * pi * unit(rng), c = std::cos(t), s = std::sin(t);
            const double A[9] = {1, 0, 0, 0, c, -s, 0, s, c};
            const double *O = p.B.T;
            Frame F = p.B;
            for (int i = 0; i < 3; ++i)
                F.T[i] = 0.0;
            F = compose(A, F);
            for (int i = 0; i < 3; ++i)
                F.T[i] = O[i];
            p.B = F;
            what += ", box turned by " + std::to_string(t);
        }
        if (k % 3 == 2) {
            // The whole figure turned: x onto y or onto z.
            const bool to_y = unit(rng) < 0.5;
            const double Ay[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0}, Az[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
            p.B = compose(to_y ? Ay : Az, p.B);
            p.C = compose(to_y ? Ay : Az, p.C);
            what += to_y ? ", cylinder along y" : ", cylinder along z";
        }
        ++tried;
        answered += expect_union_meshes(p, what) > 0;
    }
    // The boolean answers these touching pairs.
    EXPECT_EQ(answered, tried);
}
