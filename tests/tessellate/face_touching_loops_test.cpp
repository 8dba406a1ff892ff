// Faces whose loops touch at a vertex: a hole touching the outline from
// inside, two holes touching each other.  Both loops pass through the one
// point, and the region there is two cusps meeting at it, which the iso
// lines cut into polygons of their own.  The boundary polygon gave each
// loop a vertex record of its own at the point, so each cusp's polygon
// ended one edge at the one record and started the next at the other:
// edges that do not join (ks_tss_face code 4).  Now the loops share the
// record, and the shell stitch keeps it: the shell vertex there has two
// fans of faces, one through each loop, and merging the record away along
// one fan left it behind in the other's edges (ks_tss_shell code 9).
//
// The faces are built by hand on the plane z = 0; the shell is a box less a
// cylinder standing on one face from inside with its side along a line of
// the next face (the pocket's rim touches the box's edge), as the boolean
// answers it, the cylinder's seam on that line and away from it.  Every
// mesh is held to proper polygons, one vertex record at the touching point,
// its vertices on the region, and its area (face) or enclosed volume
// (shell) to the exact one within the face tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"

// The solids as a host builds them (each test uses a few of the builders).
#include "../boolean/host_solids.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

constexpr double kPi = 3.14159265358979323846;

// The full rational quadratic circle of radius r about (cx, cy) from the
// point at angle a0 (a multiple of a quarter turn), counter-clockwise or
// clockwise, over [0, 1]: at z = 0 in 3-D, or in the parameter plane.
ks_curve *circle_from(double cx, double cy, double r, int quarter, bool clockwise, int dim)
{
    const double w = std::sqrt(0.5);
    double P[36], kn[10] = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    int n = 0, st = 0;
    for (int k = 0; k < 9; ++k) {
        // the control points at eighth turns, the odd ones at the corners
        const double a = (2 * quarter + (clockwise ? -k : k)) * 0.25 * kPi;
        const double scale = k % 2 ? std::sqrt(2.0) : 1.0;
        P[n++] = cx + r * scale * std::cos(a);
        P[n++] = cy + r * scale * std::sin(a);
        if (dim == 3)
            P[n++] = 0.0;
        P[n++] = k % 2 ? w : 1.0;
    }
    return kss_curve(ks_bs_array(2, 7, kn, 0, P, dim, 1, &st));
}

// An edge of the face on the plane S(u, v) = (u, v, 0): its 3-D curve and
// its parameter-space curve are the same line, or the same circle.
ks_tedge *line_edge(ks_tedge *first, double u0, double v0, double u1, double v1)
{
    const double a2[2] = {u0, v0}, b2[2] = {u1, v1}, a3[3] = {u0, v0, 0}, b3[3] = {u1, v1, 0};
    return ks_bld_te(first, nullptr, nullptr, kss_line(3, a3, b3, 0, 1), 0.0, 0, -1, 1, kss_line(2, a2, b2, 0, 1), 0.0,
                     nullptr);
}

// A circle is built unprepared (mono 0): the face's preparation cuts it
// where it turns in u or v.
ks_tedge *circle_edge(double cx, double cy, double r, int quarter)
{
    return ks_bld_te(nullptr, nullptr, nullptr, circle_from(cx, cy, r, quarter, true, 3), 0.0, 0, -1, 0,
                     circle_from(cx, cy, r, quarter, true, 2), 0.0, nullptr);
}

struct Hole {
    double cx, cy, r;
    int quarter; // where its circle starts: at the touching point
};

// The unit square on z = 0 less the holes, its outline split at the
// touching point (tx, 1) on the top side when split is set; each hole's
// circle runs clockwise from its touching point.
struct HoledFace {
    ks_face *face = nullptr;
    bool prepared = false;
    std::vector<Hole> holes;

    HoledFace(std::vector<Hole> h, bool split, double tx) : holes(std::move(h))
    {
        const double P00[3] = {0, 0, 0}, P10[3] = {1, 0, 0}, P01[3] = {0, 1, 0}, P11[3] = {1, 1, 0};
        ks_tedge *outer = line_edge(nullptr, 0, 0, 1, 0);
        line_edge(outer, 1, 0, 1, 1);
        if (split) {
            line_edge(outer, 1, 1, tx, 1);
            line_edge(outer, tx, 1, 0, 1);
        } else {
            line_edge(outer, 1, 1, 0, 1);
        }
        line_edge(outer, 0, 1, 0, 0);
        ks_boundary *loops = ks_bld_bnd(nullptr, nullptr, nullptr, 0, outer);
        for (const Hole &c : holes)
            ks_bld_bnd(loops, nullptr, nullptr, 1, circle_edge(c.cx, c.cy, c.r, c.quarter));
        face = ks_bld_face(nullptr, nullptr, nullptr, kss_bilinear(P00, P10, P01, P11, 0, 1, 0, 1), 0, 0, loops);
        int err = 0;
        if (face)
            ks_set_face_mono(face, &err);
        prepared = face && err == 0;
    }
    ~HoledFace()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(face);
        if (o)
            ks_delete(&o);
    }
    HoledFace(const HoledFace &) = delete;
    HoledFace &operator=(const HoledFace &) = delete;

    // How far a point lies out of the face's region (0 inside or on it).
    double outside(const double *P) const
    {
        double d = std::fabs(P[2]);
        d = std::fmax(d, std::fmax(-P[0], P[0] - 1));
        d = std::fmax(d, std::fmax(-P[1], P[1] - 1));
        for (const Hole &c : holes)
            d = std::fmax(d, c.r - std::hypot(P[0] - c.cx, P[1] - c.cy));
        return d;
    }
};

// The vertex records of the mesh within 1e-9 of P.
int records_at(KS_TSS_MESH *m, const double *P)
{
    int n = 0;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        n += std::fabs(v->xyz[0] - P[0]) + std::fabs(v->xyz[1] - P[1]) + std::fabs(v->xyz[2] - P[2]) < 1e-9;
    return n;
}

} // namespace

// A hole touching the outline from inside at a vertex of both loops, and
// two holes touching each other at the start of both circles; meshed at two
// face tolerances into triangles and into polygons.  The mesh's region
// lies between the square less the discs and the square less the polygons
// inscribed in the circles: its area exceeds the exact one by at most each
// circle's length times the tolerance.
TEST(FaceTouchingLoops, HoleTouchingTheOutlineOrAnotherHole)
{
    struct Case {
        const char *what;
        std::vector<Hole> holes;
        bool split;
        double tx, ty;
    };
    const Case cases[] = {
        {"a hole touching the top side", {{0.4, 0.8, 0.2, 1}}, true, 0.4, 1.0},
        {"a smaller hole touching the top side", {{0.65, 0.93, 0.07, 1}}, true, 0.65, 1.0},
        {"two holes touching each other", {{0.3, 0.5, 0.2, 0}, {0.65, 0.5, 0.15, 2}}, false, 0.5, 0.5},
    };
    for (const Case &c : cases)
        for (double ftol : {1e-3, 1e-2})
            for (int output : {0, 1}) {
                const std::string what =
                    std::string(c.what) + ", ftol " + std::to_string(ftol) + ", output " + std::to_string(output);
                HoledFace hf(c.holes, c.split, c.tx);
                ASSERT_TRUE(hf.prepared) << what;
                OwnedSetup su;
                ks_tss_setup_subd_crit_ftol(su.s, ftol);
                ks_tss_setup_output_type(su.s, output);
                Mesh mesh;
                EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(hf.face), su.s, &mesh.m), 0) << what;
                ASSERT_NE(mesh.m, nullptr) << what;
                EXPECT_EQ(ks_tss_mesh_check_polygons(mesh.m), 0) << what;
                EXPECT_EQ(tsstest::polygon_faults(mesh.m), "") << what;
                const double T[3] = {c.tx, c.ty, 0.0};
                EXPECT_EQ(records_at(mesh.m, T), 1) << what;
                double worst = 0.0;
                ks_tss_vert *v = mesh.m->vert;
                for (int i = 0; i < mesh.m->num_vert; ++i, v = v->next)
                    worst = std::fmax(worst, hf.outside(v->xyz));
                EXPECT_LE(worst, 1e-12) << what;
                double exact = 1.0, slack = 0.0;
                for (const Hole &h : c.holes) {
                    exact -= kPi * h.r * h.r;
                    slack += 2 * kPi * h.r * ftol;
                }
                double area = 0.0, volume = 0.0;
                tsstest::area_and_volume(mesh.m, &area, &volume);
                EXPECT_GE(area, exact - 1e-9) << what;
                EXPECT_LE(area, exact + slack) << what;
            }
}

namespace {

// The box [0, 1]^3 less the cylinder of radius 0.2 on the axis y = 0.8,
// z = 0.5 over 0.5 <= x <= 1: the cylinder stands on the face x = 1 from
// inside, its side along the line y = 1, z = 0.5 of the face y = 1; the
// pocket's rim touches the box's edge x = 1, y = 1 at (1, 1, 0.5).  Its
// seam (the lateral face's u = 0) lies on that line (seam_on_line) or a
// quarter turn away; kss_cyl's seam is its local x axis.
struct Pocket {
    ks_shell *r = nullptr;
    int err = 0;
    explicit Pocket(bool seam_on_line)
    {
        const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // local z onto -x; local x onto +y or +z, local y = z x x
        const double on[12] = {0, 0, -1, 1, 1, 0, 0, 0.8, 0, -1, 0, 0.5};
        const double off[12] = {0, 0, -1, 1, 0, 1, 0, 0.8, 1, 0, 0, 0.5};
        ks_shell *box = kss_box(I), *cyl = kss_cyl(0.2, 0.5, seam_on_line ? on : off);
        if (box && cyl && kss_prepare(box) == 0 && kss_prepare(cyl) == 0)
            r = ks_sh_diff(box, cyl, 1e-6, &err);
        for (ks_shell *s : {box, cyl}) {
            ks_ob *o = reinterpret_cast<ks_ob *>(s);
            if (o)
                ks_delete(&o);
        }
        if (r)
            ks_sh_no_flipnrm(r);
    }
    ~Pocket()
    {
        ks_ob *o = reinterpret_cast<ks_ob *>(r);
        if (o)
            ks_delete(&o);
    }
    Pocket(const Pocket &) = delete;
    Pocket &operator=(const Pocket &) = delete;

    // Zero on the solid's boundary, negative inside: the box's signed
    // distance against the cylinder's, negated.
    static double distance(const double *P)
    {
        double box = -1e300;
        for (int k = 0; k < 3; ++k)
            box = std::fmax(box, std::fmax(-P[k], P[k] - 1));
        const double radial = std::hypot(P[1] - 0.8, P[2] - 0.5) - 0.2, axial = std::fabs(P[0] - 0.75) - 0.25;
        const double cyl =
            std::fmin(std::fmax(radial, axial), 0.0) + std::hypot(std::fmax(radial, 0.0), std::fmax(axial, 0.0));
        return std::fmax(box, -cyl);
    }
};

// Whether a face of the shell has an inner loop starting at a vertex of
// its outer loop: the form the test is about.
bool has_touching_loops(ks_shell *s)
{
    ks_face *f = s->face0;
    do {
        ks_boundary *outer = f->ob;
        for (ks_boundary *b = outer ? outer->next : nullptr; b && b != outer; b = b->next) {
            double dom[4], at[3], D[3];
            if (ks_domain(reinterpret_cast<ks_ob *>(b->te0->pedge), dom) != 0 ||
                ks_eval_crv_1(dom[0], reinterpret_cast<ks_ob *>(b->te0->pedge), at, D) < 0)
                continue;
            ks_tedge *te = outer->te0;
            do {
                double od[4], o[3];
                if (ks_domain(reinterpret_cast<ks_ob *>(te->pedge), od) == 0 &&
                    ks_eval_crv_1(od[0], reinterpret_cast<ks_ob *>(te->pedge), o, D) >= 0 &&
                    std::fabs(o[0] - at[0]) + std::fabs(o[1] - at[1]) < 1e-9)
                    return true;
                te = te->next;
            } while (te && te != outer->te0);
        }
        f = f->next;
    } while (f && f != s->face0);
    return false;
}

} // namespace

// The pocket's mesh, with the seam on the line of contact and off it: every
// face meshes alone, and the shell into a closed mesh of proper polygons
// with one vertex record where the rim touches the edge, its vertices on
// the solid's boundary and its volume 1 - pi 0.2^2 0.5 within the face
// tolerance times its area.
TEST(FaceTouchingLoops, PocketWhoseRimTouchesTheBoxEdge)
{
    const double ftol = 1e-3;
    for (bool seam_on_line : {true, false}) {
        const std::string what = seam_on_line ? "seam on the line of contact" : "seam off it";
        Pocket pocket(seam_on_line);
        ASSERT_NE(pocket.r, nullptr) << what << ": err " << pocket.err;
        ASSERT_EQ(pocket.r->next == pocket.r || !pocket.r->next, true) << what << ": one shell";
        EXPECT_TRUE(has_touching_loops(pocket.r)) << what;
        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, ftol);
        tsstest::expect_faces_mesh(pocket.r, su.s, what);
        Mesh mesh;
        ASSERT_EQ(ks_tss_shell(pocket.r, su.s, &mesh.m), 0) << what;
        ASSERT_NE(mesh.m, nullptr) << what;
        tsstest::expect_closed_and_proper(mesh.m, what);
        const double T[3] = {1, 1, 0.5};
        EXPECT_EQ(records_at(mesh.m, T), 1) << what;
        double worst = 0.0;
        ks_tss_vert *v = mesh.m->vert;
        for (int k = 0; k < mesh.m->num_vert; ++k, v = v->next)
            worst = std::fmax(worst, std::fabs(Pocket::distance(v->xyz)));
        EXPECT_LE(worst, ftol) << what;
        double area = 0.0, volume = 0.0;
        tsstest::area_and_volume(mesh.m, &area, &volume);
        EXPECT_NEAR(volume, 1.0 - kPi * 0.04 * 0.5, ftol * area) << what;
    }
}
