// A cylinder's wall given as a plain rational surface (no stored type: the
// host's kss_cyl wall) against planes: the face/face stage recognises the
// exact cylinder from the control net and answers the plane pairs in
// closed form, so the new edges lie exactly on the circle (or ellipse) of
// the plane and the cylinder, not a fitted curve within the tolerance of
// it.  A net that is not a straight sweep of one circle (a point moved, a
// weight changed, the sweep slanted, the circle's arc bent) is not taken
// for a cylinder.  Every union is held to its exact volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "boolean/face_face/cylinder_wall_recognition.h"
#include "host_solids.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// x' = A x + b as 3x4 row-major matrices: compose(M, H) = M after H.
std::vector<double> compose(const double *M, const double *H)
{
    std::vector<double> R(12, 0.0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                R[4 * i + j] += M[4 * i + k] * H[4 * k + j];
        R[4 * i + 3] = M[4 * i + 3];
        for (int k = 0; k < 3; ++k)
            R[4 * i + 3] += M[4 * i + k] * H[4 * k + 3];
    }
    return R;
}

void apply(const double *M, const double *x, double *y, bool point)
{
    for (int i = 0; i < 3; ++i)
        y[i] = M[4 * i] * x[0] + M[4 * i + 1] * x[1] + M[4 * i + 2] * x[2] + (point ? M[4 * i + 3] : 0.0);
}

// A rotation about the unit axis n by the angle a, then the shift t.
std::vector<double> motion(const double *n, double a, const double *t)
{
    const double c = std::cos(a), s = std::sin(a), C = 1.0 - c;
    const double x = n[0], y = n[1], z = n[2];
    return {x * x * C + c,     x * y * C - z * s, x * z * C + y * s, t[0],
            y * x * C + z * s, y * y * C + c,     y * z * C - x * s, t[1],
            z * x * C - y * s, z * y * C + x * s, z * z * C + c,     t[2]};
}

ks_face *wall_face(ks_shell *cyl)
{
    ks_face *f = cyl->face0;
    do {
        if (f->srf && f->srf->mu == 2)
            return f;
        f = f->next;
    } while (f != cyl->face0);
    return nullptr;
}

// Control node of the wall's net: column i (around), row j (along).
ks_snode *node_at(ks_surface *s, int i, int j)
{
    ks_snode *n = s->node0;
    for (int k = 0; k < i && n; ++k)
        n = n->unext;
    for (int k = 0; k < j && n; ++k)
        n = n->vnext;
    return n;
}

// Moves the Euclidean control point of the node by d (weight kept).
void move_point(ks_surface *s, ks_snode *n, const double *d)
{
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    const double w = (s->ratu || s->ratv) ? n->Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k)
        n->Pw[k] += (homogeneous ? w : 1.0) * d[k];
}

// Scales the node's weight by f, its Euclidean point kept.
void scale_weight(ks_surface *s, ks_snode *n, double f)
{
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    if (homogeneous)
        for (int k = 0; k < 3; ++k)
            n->Pw[k] *= f;
    n->Pw[3] *= f;
}

// The cylinder of radius r about the axis through C along the unit a.
struct Cylinder {
    double C[3], a[3], r;
    double off(const double *P) const
    {
        const double w[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
        const double h = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
        const double q[3] = {w[0] - h * a[0], w[1] - h * a[1], w[2] - h * a[2]};
        return std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) - r);
    }
};

// The six planes of the cube [0, 1]^3 moved by M: distance of P from the
// nearest.
struct Cube {
    double M[12];
    double off(const double *P) const
    {
        // The inverse of the rigid motion: x = A^T (P - b).
        const double d[3] = {P[0] - M[3], P[1] - M[7], P[2] - M[11]};
        double best = 1e300;
        for (int k = 0; k < 3; ++k) {
            const double x = M[k] * d[0] + M[4 + k] * d[1] + M[8 + k] * d[2];
            best = std::min({best, std::fabs(x), std::fabs(x - 1.0)});
        }
        return best;
    }
};

// The largest distance from the cylinder and from the cube's planes of the
// edges of the result that run on both (the new edges: 33 samples each),
// and how many such edges there are.
struct NewEdges {
    int count = 0;
    double off_cylinder = 0.0, off_plane = 0.0;
};

NewEdges new_edges(ks_shell *r, const Cylinder &cy, const Cube &cube)
{
    NewEdges out;
    ks_face *f = r->face0;
    do {
        for (ks_boundary *b = f->ob; b; b = b->next == f->ob ? nullptr : b->next) {
            ks_tedge *te = b->te0;
            do {
                ks_curve *E = te->edge;
                double dom[4];
                if (E && ks_domain(reinterpret_cast<ks_ob *>(E), dom) == 0) {
                    double oc = 0.0, op = 0.0;
                    for (int k = 0; k <= 32; ++k) {
                        double P[3];
                        ks_eval_crv_0(dom[0] + (dom[1] - dom[0]) * k / 32.0, reinterpret_cast<ks_ob *>(E), P);
                        oc = std::max(oc, cy.off(P));
                        op = std::max(op, cube.off(P));
                    }
                    if (oc < 1e-4 && op < 1e-4) {
                        ++out.count;
                        out.off_cylinder = std::max(out.off_cylinder, oc);
                        out.off_plane = std::max(out.off_plane, op);
                    }
                }
                te = te->next;
            } while (te != b->te0);
        }
        f = f->next;
    } while (f != r->face0);
    return out;
}

// The result's faces on wall surfaces (degree 2 around) that carry a
// stored type.
int typed_walls(ks_shell *r)
{
    int n = 0;
    ks_face *f = r->face0;
    do {
        n += f->srf && f->srf->mu == 2 && f->srf->stype != KS_STYPE_NONE;
        f = f->next;
    } while (f != r->face0);
    return n;
}

struct Placement {
    std::string name;
    double r, h;
    double H[12];    // the cylinder kss_cyl(r, h, H) before the common motion
    double volume;   // of the union with the unit cube
    int curves;      // new edges at least (pieces of the sections)
};

// The cube with a cylinder through it: along z through the top and bottom
// (two circles), along x through two sides, and slanted by 20 degrees in
// the x-z plane through the top and bottom (two ellipses).  A slanted
// cylinder cut by two parallel planes a unit apart holds pi r^2 / cos(t)
// between them, all of it inside the cube here (each ellipse, of half axes
// r / cos(t) and r, centred 0.5 tan(t) off the middle, stays inside the
// face; the wall's ends lie beyond the faces).
std::vector<Placement> placements()
{
    const double t = 20.0 * kPi / 180.0, c = std::cos(t), s = std::sin(t);
    const double r = 0.25, h = 2.0;
    // The slanted axis through the cube's centre along (sin t, 0, cos t),
    // from h / 2 below it: columns are the images of x, y, z.
    const double C0[3] = {0.5 - 0.5 * h * s, 0.5, 0.5 - 0.5 * h * c};
    return {
        {"along z", 0.3, 2.0, {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, -0.5}, 1.0 + kPi * 0.09 * 1.0, 2},
        {"along x", 0.3, 2.0, {0, 0, 1, -0.5, 0, 1, 0, 0.5, -1, 0, 0, 0.5}, 1.0 + kPi * 0.09 * 1.0, 2},
        {"slanted", r, h, {c, 0, s, C0[0], 0, 1, 0, C0[1], -s, 0, c, C0[2]}, 1.0 + kPi * r * r * (h - 1.0 / c), 2},
    };
}

const double kNone[3] = {0, 0, 0};

struct Motion {
    std::string name;
    std::vector<double> M;
};

std::vector<Motion> motions()
{
    const double n[3] = {1.0 / std::sqrt(3.0), -1.0 / std::sqrt(3.0), 1.0 / std::sqrt(3.0)};
    const double t[3] = {0.31, -1.7, 2.2};
    return {{"as placed", motion(n, 0.0, kNone)}, {"turned and shifted", motion(n, 0.7, t)}};
}

TEST(CylinderWallClosedForms, SectionsOfThePlainWallAreExact)
{
    for (const Placement &p : placements())
        for (const Motion &m : motions())
            for (bool prepared : {false, true}) {
                SCOPED_TRACE(p.name + ", " + m.name + (prepared ? ", prepared" : ", as built"));
                const std::vector<double> Hc = compose(m.M.data(), p.H);
                ks_shell *A = kss_box(m.M.data());
                ks_shell *B = kss_cyl(p.r, p.h, Hc.data());
                ASSERT_TRUE(A && B);
                if (prepared) {
                    ASSERT_EQ(kss_prepare(A), 0);
                    ASSERT_EQ(kss_prepare(B), 0);
                }
                Cylinder cy{};
                const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
                apply(Hc.data(), O, cy.C, true);
                apply(Hc.data(), Z, cy.a, false);
                cy.r = p.r;
                Cube cube{};
                std::copy(m.M.begin(), m.M.end(), cube.M);
                int err = 0;
                ks_shell *R = ks_sh_union(A, B, 1e-6, &err);
                ASSERT_NE(R, nullptr) << "err " << err;
                EXPECT_EQ(err, 0);
                EXPECT_EQ(kss_nfaces(R), 10);
                double V = 0.0, area[3];
                ASSERT_EQ(kss_flux(R, 1e-9, &V, area), 0);
                EXPECT_NEAR(V, p.volume, 1e-7);
                EXPECT_NEAR(std::fabs(area[0]) + std::fabs(area[1]) + std::fabs(area[2]), 0.0, 1e-7);
                // The closed form's curves lie on both surfaces to rounding;
                // a fitted piece would only come within its fit tolerance.
                const NewEdges e = new_edges(R, cy, cube);
                EXPECT_GE(e.count, p.curves);
                EXPECT_LE(e.off_cylinder, 1e-12);
                EXPECT_LE(e.off_plane, 1e-12);
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0);
                // The wall is typed for its pairs' builder only: the
                // result's wall pieces come untyped, as the operand's was.
                EXPECT_EQ(typed_walls(R), 0);
                ks_ob *o = reinterpret_cast<ks_ob *>(R);
                ks_delete(&o);
                o = reinterpret_cast<ks_ob *>(A);
                ks_delete(&o);
                o = reinterpret_cast<ks_ob *>(B);
                ks_delete(&o);
            }
}

// The wall's net edited one way or another, each against the recognition
// at the distance tolerance's tenth (what the face/face stage asks).
TEST(CylinderWallClosedForms, OnlyAStraightSweepOfOneCircleIsACylinder)
{
    const double tol = 1e-7;
    struct Edit {
        const char *name;
        bool cylinder;
        void (*edit)(ks_surface *);
    };
    const Edit edits[] = {
        {"as built", true, [](ks_surface *) {}},
        {"a top point moved along the axis by 1e-9", true,
         [](ks_surface *s) {
             const double d[3] = {0, 0, 1e-9};
             move_point(s, node_at(s, 3, 1), d);
         }},
        {"a top point moved along the axis by 1e-5", false,
         [](ks_surface *s) {
             const double d[3] = {0, 0, 1e-5};
             move_point(s, node_at(s, 3, 1), d);
         }},
        {"a top point moved sideways by 1e-5", false,
         [](ks_surface *s) {
             const double d[3] = {1e-5, 0, 0};
             move_point(s, node_at(s, 3, 1), d);
         }},
        {"an arc's middle point moved outwards by 1e-5 in both rows (a sweep, not of a circle)", false,
         [](ks_surface *s) {
             const double d[3] = {1e-5 * std::sqrt(0.5), 1e-5 * std::sqrt(0.5), 0};
             move_point(s, node_at(s, 1, 0), d);
             move_point(s, node_at(s, 1, 1), d);
         }},
        {"the whole top row shifted sideways by 1e-4 (a slanted sweep)", false,
         [](ks_surface *s) {
             const double d[3] = {1e-4, 0, 0};
             for (int i = 0; i < 9; ++i)
                 move_point(s, node_at(s, i, 1), d);
         }},
        {"one top weight changed by 1e-6", false,
         [](ks_surface *s) { scale_weight(s, node_at(s, 1, 1), 1.0 + 1e-6); }},
        {"an arc's middle weight changed by 1e-5 in both rows (an ellipse-like arc)", false,
         [](ks_surface *s) {
             scale_weight(s, node_at(s, 1, 0), 1.0 + 1e-5);
             scale_weight(s, node_at(s, 1, 1), 1.0 + 1e-5);
         }},
        {"typed a cylinder already", false, [](ks_surface *s) { s->stype = KS_CYLINDER; }},
    };
    const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    ks_shell *cube = kss_box(I);
    ASSERT_NE(cube, nullptr);
    ks_face *top = nullptr;
    {
        ks_face *f = cube->face0;
        do {
            double P[3];
            if (ks_eval_srf_0(0.5, 0.5, f->srf, P) >= 0 && std::fabs(P[2] - 1.0) < 1e-12)
                top = f;
            f = f->next;
        } while (f != cube->face0);
    }
    ASSERT_NE(top, nullptr);
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        // The axis along z, so the edits' directions read as named.
        const double H[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, -0.5};
        ks_shell *B = kss_cyl(0.3, 2.0, H);
        ASSERT_NE(B, nullptr);
        ks_face *w = wall_face(B);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->srf->stype, KS_STYPE_NONE);
        e.edit(w->srf);
        EXPECT_EQ(ks::plain_cylinder_wall(w->srf, tol), e.cylinder);
        {
            // The typing lasts for its scope only, and only on a cylinder
            // (against the cube's top, which the wall crosses clear of its
            // rims).
            const int was = w->srf->stype;
            {
                const ks::scoped_cylinder_type typed(nullptr, w->srf, top, tol, 1e-3);
                EXPECT_EQ(typed.typed(), e.cylinder);
                EXPECT_EQ(w->srf->stype, e.cylinder ? KS_CYLINDER : was);
            }
            EXPECT_EQ(w->srf->stype, was);
            EXPECT_EQ(ks_get_srf_pro(w->srf, nullptr) != nullptr, was == KS_CYLINDER);
        }
        w->srf->stype = KS_STYPE_NONE;
        // The discs are planes, not walls.
        ks_face *f = B->face0;
        do {
            if (f != w) {
                EXPECT_FALSE(ks::plain_cylinder_wall(f->srf, tol));
            }
            f = f->next;
        } while (f != B->face0);
        ks_ob *o = reinterpret_cast<ks_ob *>(B);
        ks_delete(&o);
    }
    ks_ob *o = reinterpret_cast<ks_ob *>(cube);
    ks_delete(&o);
}

// The placements of a plane against a bounded cylinder that the recognised
// wall leaves to the general route, as records: the cylinder of radius 0.3
// about the z axis from z = 0 to 2, the plane through P0 of unit normal N,
// the margin 1e-3.
TEST(CylinderWallClosedForms, PlanesNearTangencyOrARimAreNotClear)
{
    ks_pro_cyl cy{};
    cy.axis[2] = 1.0;
    cy.centre1[2] = 2.0;
    cy.radius = 0.3;
    cy.len = 2.0;
    cy.orient = 1;
    const double t = 0.3; // a slant of the plane's normal off the axis, in radians
    struct Case {
        const char *name;
        double P0[3], N[3];
        bool clear;
    };
    const Case cases[] = {
        {"across the middle", {0, 0, 1}, {0, 0, 1}, true},
        {"across, 2e-3 inside the lower rim", {0, 0, 2e-3}, {0, 0, 1}, true},
        {"across, 5e-4 inside the lower rim", {0, 0, 5e-4}, {0, 0, 1}, false},
        {"across, on the upper rim", {0, 0, 2}, {0, 0, 1}, false},
        {"across, 5e-4 beyond the upper rim", {0, 0, 2.0005}, {0, 0, 1}, false},
        {"across, 2e-3 beyond the upper rim", {0, 0, 2.002}, {0, 0, 1}, true},
        // The slanted plane's section reaches 0.3 sin(t) to either side of
        // where it meets the axis.
        {"slanted through the middle", {0, 0, 1}, {std::sin(t), 0, std::cos(t)}, true},
        {"slanted, its section reaching past the lower rim", {0, 0, 0.3 * std::tan(t) - 1e-2},
         {std::sin(t), 0, std::cos(t)}, false},
        {"slanted, its section 2e-3 clear of the lower rim", {0, 0, 0.3 * std::tan(t) + 2e-3 / std::cos(t)},
         {std::sin(t), 0, std::cos(t)}, true},
        {"along the axis through it", {0, 0, 0}, {1, 0, 0}, true},
        {"along, 2e-3 inside the tangent", {0.298, 0, 0}, {1, 0, 0}, true},
        {"along, within the tolerance of the tangent", {0.3 - 5e-7, 0, 0}, {1, 0, 0}, false},
        {"along, on the tangent", {0, -0.3, 0}, {0, 1, 0}, false},
        {"along, 5e-4 outside the tangent", {0, 0.3005, 0}, {0, 1, 0}, false},
        {"along, 2e-3 outside the tangent", {0, 0.302, 0}, {0, 1, 0}, true},
    };
    for (const Case &c : cases) {
        ks_pro_pln pl{};
        for (int i = 0; i < 3; ++i)
            pl.P0[i] = c.P0[i], pl.N[i] = c.N[i];
        EXPECT_EQ(ks::clear_plane_section(&cy, &pl, 1e-3), c.clear) << c.name;
    }
}

// A wall a little off the cylinder, yet within the booleans' tolerance of
// it: one control point of the top row moved along the axis by 5e-7, so
// the top rim leaves its circle edge by less than that.  Not a cylinder at
// the recognition's tenth of the distance tolerance: its sections are found
// the general way, and the union still answers, within the move's effect on
// the volume (the wall's area times the move) of the exact cylinder's.
TEST(CylinderWallClosedForms, AWallOffTheCylinderGoesTheGeneralWay)
{
    const double H[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, -0.5};
    const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    ks_shell *A = kss_box(I);
    ks_shell *B = kss_cyl(0.3, 2.0, H);
    ASSERT_TRUE(A && B);
    ks_surface *s = wall_face(B)->srf;
    const double d[3] = {0, 0, 5e-7};
    move_point(s, node_at(s, 2, 1), d);
    ks_boxdel(reinterpret_cast<ks_ob *>(B));
    ASSERT_FALSE(ks::plain_cylinder_wall(s, 1e-7));
    int err = 0;
    ks_shell *R = ks_sh_union(A, B, 1e-6, &err);
    ASSERT_NE(R, nullptr) << "err " << err;
    double V = 0.0, area[3];
    ASSERT_EQ(kss_flux(R, 1e-9, &V, area), 0);
    EXPECT_NEAR(V, 1.0 + kPi * 0.09, 2.0 * kPi * 0.3 * 2.0 * 5e-7);
    EXPECT_EQ(typed_walls(R), 0);
    for (ks_ob *o : {reinterpret_cast<ks_ob *>(R), reinterpret_cast<ks_ob *>(A), reinterpret_cast<ks_ob *>(B)})
        ks_delete(&o);
}

} // namespace
