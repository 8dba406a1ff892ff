// Closed solids for the shell boolean and plane section tests: axis-aligned
// boxes (the cube fixture mapped onto the box), a closed cylinder with a
// seam, a torus, the volume of a shell from its faces, the bytes of a shell, and
// probes of face normals.
#pragma once

#include <cmath>
#include <vector>

#include "../support/spline_fixtures.h"
#include "../support/surface_fixtures.h"
#include "../support/topology_fixtures.h"
#include "topology/classification/shell_containment.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/parametric/parametric.h"
#include "query/integrals/face_integrals.h"
#include "query/integrals/mass_properties.h"
#include "topology/records/face_settings.h"
#include "topology/records/topology_builders.h"

namespace booltest {

// The closed box [lo, hi] as six planar faces (the unit cube fixture
// stretched and moved), outward normals, outer flag 1.
inline ks_shell *box_shell(const double lo[3], const double hi[3])
{
    topotest::CubeShell c;
    const double H[16] = {hi[0] - lo[0], 0, 0, lo[0], 0, hi[1] - lo[1], 0, lo[1],
                          0, 0, hi[2] - lo[2], lo[2], 0, 0, 0, 1};
    ks_transform_4x4(c.shell, H);
    ks_boxdel(c.shell);
    return c.release();
}

inline ks_shell *box_shell(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    return box_shell(lo, hi);
}

inline void free_shell(ks_shell *&s)
{
    ks_ob *o = s;
    if (o)
        ks_delete(&o);
    s = nullptr;
}

inline std::vector<ks_face *> faces_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    if (!s || !s->face0)
        return out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != s->face0);
    return out;
}

// The full rational quadratic circle of radius r about (cx, cy) at height z
// over [0, 1] (four quarter arcs from (cx + r, cy)), in 3-D, or in 2-D as
// (a, b) = (x, y) or swapped (y, x); with reversed, over [-1, 0] and
// running the other way (the point at t is the forward one at -t).
inline ks_curve *circle(double cx, double cy, double r, double z, int dim, bool swap = false, bool reversed = false)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int k = 0; k < 9; ++k) {
        const auto &c = q[reversed ? 8 - k : k];
        const double x = cx + r * c[0], y = cy + r * c[1];
        pts.push_back(swap ? y : x);
        pts.push_back(swap ? x : y);
        if (dim == 3)
            pts.push_back(z);
        pts.push_back(c[2]);
    }
    std::vector<double> knots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    if (reversed)
        knots = {-1, -1, -0.75, -0.75, -0.5, -0.5, -0.25, -0.25, 0, 0};
    return curve_of_spline(make_spline(dim, 2, 1, 0, knots, pts));
}

// The closed cone frustum about the axis x = cx, y = cy over [z0, z1],
// of radius r0 at z0 and r1 at z1 (both positive): one lateral face on a
// ruled surface closed in u (u around the axis from angle 0, v along it)
// whose two seam edges are twinned, and two planar discs, all normals
// outward.  With unprepared_discs, the discs' edges keep their whole-circle
// p-curves yet claim to be prepared (mono 1): data that ks_check reports and
// that the booleans prepare themselves.
inline ks_shell *frustum_shell(double cx, double cy, double r0, double r1, double z0, double z1,
                               bool unprepared_discs = false)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int k = 0; k < 2; ++k) {
        const double z = k ? z1 : z0, r = k ? r1 : r0;
        for (const auto &c : q)
            pts.insert(pts.end(), {cx + r * c[0], cy + r * c[1], z, c[2]});
    }
    ks_surface *lat = srftest::make_surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts, 1, 0,
                                            1, 0);
    using topotest::line;
    // Lateral loop: bottom circle, seam up at u = 1, top circle back, seam
    // down at u = 0.
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, r0, z0, 3), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, line({cx + r0, cy, z0}, {cx + r1, cy, z1}), 0.0, 0, -1, 1,
                             line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_tedge *top = ks_bld_te(bot, nullptr, nullptr, circle(cx, cy, r1, z1, 3), 0.0, 1, -1, 1,
                              line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *side = ks_bld_face(nullptr, nullptr, nullptr, lat, 0, 0,
                                ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    // Bottom disc: S(u, v) = (v, u, z0), normal -z; its edge runs the
    // bottom circle backwards.
    const double a = cx - r0, b = cx + r0, c0 = cy - r0, c1 = cy + r0;
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, b},
                                           {a, c0, z0, a, c1, z0, b, c0, z0, b, c1, z0});
    ks_tedge *eb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 0, circle(cx, cy, r0, 0, 2, true, true),
                             0.0, bot);
    ks_face *fb = ks_bld_face(side, nullptr, nullptr, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    // Top disc: S(u, v) = (u, v, z1), normal +z; its edge runs the top
    // circle forwards.
    const double ta = cx - r1, tb = cx + r1, tc0 = cy - r1, tc1 = cy + r1;
    ks_surface *st = srftest::make_surface(3, 1, 1, {ta, tb}, {tc0, tc1},
                                           {ta, tc0, z1, tb, tc0, z1, ta, tc1, z1, tb, tc1, z1});
    ks_tedge *et = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, circle(cx, cy, r1, 0, 2), 0.0, top);
    ks_face *ft = ks_bld_face(side, nullptr, nullptr, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    // The discs' p-curves are whole circles, not monotone in u and v as the
    // ray tests of point/face classification require: they are prepared
    // (split into monotone pieces) like any boundary the kernel builds.
    if (unprepared_discs) {
        eb->mono = et->mono = 1;
    } else {
        int err = 0;
        ks_set_face_mono(fb, &err);
        ks_set_face_mono(ft, &err);
    }
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, side);
}

// The closed cylinder of radius r on the axis x = cx, y = cy over
// [z0, z1]: the frustum of equal radii.
inline ks_shell *cylinder_shell(double cx, double cy, double r, double z0, double z1)
{
    return frustum_shell(cx, cy, r, r, z0, z1);
}

// The closed torus about the z axis through (cx, cy, cz): centre circle of
// radius R, tube of radius a, turned about its axis by turn radians (which
// moves the seam round).  One face on a rational surface of revolution
// closed both ways: u runs round the axis from the seam, v round the tube
// from the outer equator (v = 0.25 the top circle, 0.5 the inner equator,
// 0.75 the bottom circle); its loop is the outer equator and the tube's
// circle at the seam, each twinned with itself once more.  Outward normals.
inline ks_shell *torus_shell(double cx, double cy, double cz, double R, double a, double turn = 0.0)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    const std::vector<double> knots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    std::vector<double> pts, tube;
    for (const auto &p : q) {
        const double x = R + a * p[0], z = a * p[1];
        for (const auto &u : q)
            pts.insert(pts.end(), {cx + x * u[0], cy + x * u[1], cz + z, u[2] * p[2]});
        tube.insert(tube.end(), {cx + x, cy, cz + z, p[2]});
    }
    ks_surface *srf = srftest::make_surface(3, 2, 2, knots, knots, pts, 1, 1, 1, 1);
    using topotest::line;
    ks_tedge *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, R + a, cz, 3), 0.0, 0, -1, 1,
                              line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_tedge *up = ks_bld_te(bot, nullptr, nullptr, curve_of_spline(make_spline(3, 2, 1, 0, knots, tube)), 0.0, 0, -1,
                             1, line({1, 0}, {1, 1}), 0.0, nullptr);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({1, 1}, {0, 1}, -1.0, 0.0), 0.0, bot);
    ks_bld_te(bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, bot));
    ks_shell *s = ks_bld_sh(nullptr, nullptr, nullptr, 1, f);
    if (turn != 0.0) {
        const double c = std::cos(turn), sn = std::sin(turn);
        const double H[16] = {c, -sn, 0, cx - c * cx + sn * cy, sn, c, 0, cy - sn * cx - c * cy,
                              0, 0,   1, 0,                     0,  0, 0, 1};
        ks_transform_4x4(s, H);
        ks_boxdel(s);
    }
    return s;
}

// The shell without its highest face flat in z (lying in a plane z = c):
// a box without its lid, a cylinder without its top disc.  Deleting the
// face leaves its neighbours' edges along it without twins: a shell that
// is not closed.
inline ks_shell *without_top_face(ks_shell *s)
{
    ks_face *top = nullptr;
    double top_z = -HUGE_VAL;
    for (ks_face *f : faces_of(s)) {
        ks_mmbox *b = ks_box(f);
        if (b->max[2] - b->min[2] < 1e-12 && b->max[2] > top_z) {
            top = f;
            top_z = b->max[2];
        }
    }
    if (top)
        ks_db_face(&top);
    return s;
}

// The shell's bytes as the object file writer gives them, with every box
// it caches (shell, faces, loops) made first: a boolean may make the boxes
// it asks for, and that is no change of the shell.
inline std::vector<unsigned char> bytes_of(ks_shell *s)
{
    ks_box(s);
    for (ks_face *f : faces_of(s)) {
        ks_box(f);
        ks_boundary *b = f->ob;
        long n = 0;
        while (b) {
            ks_box(b);
            b = b->next == f->ob || ++n > 100000 ? nullptr : b->next;
        }
    }
    ks_databuffer *buf = ks_write_buffer(s);
    std::vector<unsigned char> out;
    if (buf) {
        out.assign(buf->data, buf->data + buf->length);
        ks_db_databuffer(&buf);
    }
    return out;
}

// V = 1/3 sum over the faces of the integral of (S - O) . (Su x Sv), each
// with its face's orientation; NaN when a face cannot be integrated.  A
// caller whose check allows more than 1e-10 passes a tolerance well inside
// its slack: the integrals dominate the cost of the tests that measure.
inline double volume(ks_shell *s, double tol = 1e-10)
{
    double V = 0;
    for (ks_face *f : faces_of(s)) {
        ks_vol_srf_data d{f->srf, {0, 0, 0}};
        double v = 0, e = 0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, tol, tol, 1, &v, &e) != 0)
            return NAN;
        V += v;
    }
    return V / 3.0;
}

// A point of the face just inside its first loop, near the middle of the
// loop's first edge, with the face's unit normal there (flip flag
// applied); false when the surface cannot be evaluated.
inline bool face_probe(ks_face *f, double inset, double Q[3], double Nf[3])
{
    ks_tedge *te = f->ob->te0;
    ks_ob *pc = te->pedge;
    double dom[4];
    if (ks_domain(pc, dom) != 0)
        return false;
    const double tm = 0.5 * (dom[0] + dom[1]), h = 1e-4 * (dom[1] - dom[0]);
    double uv[3] = {0, 0, 0}, uva[3] = {0, 0, 0}, uvb[3] = {0, 0, 0};
    if (ks_eval_crv_0(tm, pc, uv) < 0 || ks_eval_crv_0(tm - h, pc, uva) < 0 || ks_eval_crv_0(tm + h, pc, uvb) < 0)
        return false;
    double M[3], Su[3], Sv[3], A[3], B[3];
    if (ks_eval_srf_1(uv[0], uv[1], f->srf, M, Su, Sv) < 0 || ks_eval_srf_0(uva[0], uva[1], f->srf, A) < 0 ||
        ks_eval_srf_0(uvb[0], uvb[1], f->srf, B) < 0)
        return false;
    double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double T[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    double in[3] = {n[1] * T[2] - n[2] * T[1], n[2] * T[0] - n[0] * T[2], n[0] * T[1] - n[1] * T[0]};
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double li = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    if (!(ln > 0) || !(li > 0))
        return false;
    const double s = (f->flipnorm & 1) ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
        Q[i] = M[i] + inset * in[i] / li;
        Nf[i] = s * n[i] / ln;
    }
    return true;
}

// The volume as the flux of (0, 0, z) through the faces: only faces with a
// vertical normal component count, and in solids of boxes and upright
// cylinders they are the planar horizontal ones, z times their signed area;
// every other face must be vertical (probed).  It does not integrate the
// curved faces, so it stands apart from the face integral of the volume.
// NaN otherwise.
inline double volume_by_z_flux(ks_shell *r)
{
    double V = 0;
    for (ks_face *f : faces_of(r)) {
        double Q[3], N[3];
        if (!face_probe(f, 0.01, Q, N))
            return NAN;
        ks_mmbox *b = ks_box(f);
        if (b->max[2] - b->min[2] > 1e-9) {
            if (std::fabs(N[2]) > 1e-9)
                return NAN;
            continue;
        }
        ks_surface *s = f->srf;
        double area = 0, e = 0;
        if (ks_integ_face(f, ks_area_srf_fn, &s, &s, 1e-10, 1e-10, 0, &area, &e) != 0)
            return NAN;
        V += b->min[2] * (N[2] > 0 ? 1 : -1) * area;
    }
    return V;
}

} // namespace booltest
