// Quick display sections of a tube and of a rail wall with its wall fillet
// at one rail parameter, straight from the host's rail curves.
#include "multi_fillet/previews/fast_preview_sections.h"

#include <cmath>
#include <initializer_list>

#include "curve/editing/curve_merge.h"
#include "curve/forms/degree_elevation.h"
#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/previews/constant_angle_curves.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/editing/surface_orientation.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

// Builds the curves of one cross-section at a single rail parameter, for quick display, without
// making the fillet surface. Both entry points check the input, prepare the rail, take a Frame of
// unit vectors on the member surface (normal N, rail tangent T, and B = N x T) and place a full
// circle in it. The wall version first draws the wall line and seats its circle against wall and
// tangent plane. trim_circle then cuts a copy of the circle and lead_out continues it with a line.
// Rails and flip flags are worked on in place, so a call can change the caller's data.
struct Frame {
    double P[3], N[3], T[3], B[3];
};

using msf::unit3;

// Unlike the shared helper, this accepts a null pointer and reports it as not finite, so optional
// vectors can be passed straight in.
bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The checks shared by both previews: the rail chain must be whole and
// every order[] entry must name one of the objects.
bool rail_ok(int nobjs, ks_ob **objs, const int *flips, int count, const int *order,
             ks_curve **rails)
{
    if (nobjs <= 0 || count < 1 || !objs || !flips || !order || !rails)
        return false;
    // The range test must stay ahead of objs[order[i]], which would otherwise read outside the
    // array.
    for (int i = 0; i < count; ++i)
        if (order[i] < 0 || order[i] >= nobjs || !rails[i] || !objs[order[i]])
            return false;
    return true;
}

// Optional reparametrisation, then the flip flags made to agree.
bool prepare_rail(int reparam, ks_ob **objs, int *flips, int count, const int *order,
                  ks_curve **rails)
{
    // Done before any frame is taken, so u is read against the new parameters of the rails.
    if (reparam)
        as_msf_reparam_crvs_01(count, rails);
    return as_msf_flip_array_1rail(objs, flips, count, order,
                                   reinterpret_cast<ks_ob **>(rails)) == 0;
}

bool rail_frame(double u, ks_ob **objs, const int *flips, int count, const int *order,
                ks_curve **rails, Frame &f)
{
    int i = 0;
    double d[2] = {0.0, 0.0};
    // Takes the first curve that ends at or after u, which relies on the domains following one
    // another: with [0, 1] and [1, 2], u = 1 uses the first curve and u = 1.5 the second.
    for (; i < count; ++i) {
        if (ks_domain(as_ob(rails[i]), d) < 0)
            return false;
        if (d[1] >= u - KS_tol_knot)
            break;
    }
    if (i == count)
        i = count - 1; // past the last curve: its end
    if (ks_domain(as_ob(rails[i]), d) < 0)
        return false;
    // Holds the evaluation inside the chosen curve when u lies before the chain, past it or in a
    // gap.
    const double uc = u < d[0] ? d[0] : (u > d[1] ? d[1] : u);
    double st[2], dst[2];
    // The rail is a curve in the surface's parameter plane: st is the surface's (u, v) and dst its
    // rate of change.
    if (ks_eval1_1(uc, as_ob(rails[i]), st, dst) < 0)
        return false;
    const int k = order[i];
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_msf_get_srfobj_fsrf(objs[k], &face, &srf);
    if (!srf)
        return false;
    double Su[3], Sv[3];
    if (ks_eval2_1(st[0], st[1], as_ob(srf), f.P, Su, Sv) < 0)
        return false;
    cross(Su, Sv, f.N);
    // Where the two derivatives are parallel or vanish, the cross product gives no direction and
    // the surface's own normal evaluation is tried instead.
    if (!unit3(f.N)) {
        double Q[3];
        if (ks_eval2_0normal(st[0], st[1], as_ob(srf), 1, Q, f.N) < 0 || !unit3(f.N))
            return false;
    }
    if (as_msf_set_srf_flip(face, flips[k]))
        for (double &c : f.N)
            c = -c;
    // Chain rule: the rail's direction in the parameter plane is carried into space by the surface
    // derivatives. T thus lies in the tangent plane, square to N, and B below needs no scaling.
    for (int j = 0; j < 3; ++j)
        f.T[j] = dst[0] * Su[j] + dst[1] * Sv[j];
    if (!unit3(f.T) || !finite3(f.P))
        return false;
    cross(f.N, f.T, f.B);
    return true;
}

// The first coordinate of law at u, or value without a law.
bool law_value(ks_spline *law, double value, double u, double *out)
{
    if (!law) {
        *out = value;
        return true;
    }
    double P[16];
    // The size test guards the fixed buffer of 16. The law is read at u itself, so its domain has
    // to match that of the rails.
    if (law->dim < 1 || KS_BS_DIMH(law) > 16 || ks_eval1_0(u, as_ob(law), P) < 0 ||
        !std::isfinite(P[0]))
        return false;
    *out = P[0];
    return true;
}

void finish_cut(ks_spline *bs)
{
    // Back to 0 to 1, so that a following cut can be given as a fraction of what is left; the box
    // goes because it enclosed the longer curve.
    ks_bs_chv_ln01(bs);
    bs->form = -2;
    ks_boxdel(as_ob(bs));
}

// The circle cut down to [lo, hi] of its one-span range.
void keep_range(ks_spline *bs, double lo, double hi)
{
    // The upper end is cut first. What remains runs from 0 to 1 again, so lo has to be given as lo
    // / hi: keeping 0.25 to 0.75 cuts at 0.75 and then at 1/3.
    ks_Bez01_spl_l(bs, hi);
    finish_cut(bs);
    // An upper end at or below 0 leaves nothing to keep.
    ks_Bez01_spl_r(bs, hi > KS_tol_knot ? lo / hi : 1.0);
    finish_cut(bs);
}

// Control point i of bs in Euclidean coordinates; false past the last one.
bool ctrl_point(const ks_spline *bs, int i, double *P)
{
    const ks_cnode *nd = bs->node0;
    for (int k = 0; k < i && nd; ++k)
        nd = nd->next;
    if (!nd || !nd->Pw || bs->dim != 3)
        return false;
    // With rat at -1 the stored coordinates are multiplied by the weight and are divided by it
    // here. A weight of zero has no such point, and a NaN weight fails the test as well.
    const double w = bs->rat == -1 ? nd->Pw[3] : 1.0;
    if (!(std::fabs(w) > 0.0))
        return false;
    for (int k = 0; k < 3; ++k)
        P[k] = nd->Pw[k] / w;
    return finite3(P);
}

// Where the section circle reaches the angle: the circle becomes the u = 0
// edge of a thin ruled strip (v running along the circle, with reverse
// against it), and the constant-angle search on that strip gives v.  The
// strip's offset is normal to the plane of the circle's first control
// points, so the circle is its own section.  Negative on failure.
double angle_end(ks_spline *circle, int draft, double angle, const double D[3], int reverse)
{
    double P0[3], P1[3], P2[3];
    if (!ctrl_point(circle, 0, P0) || !ctrl_point(circle, 1, P1) ||
        !ctrl_point(circle, 2, P2))
        return -1.0;
    const double a[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    const double b[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    double n[3];
    // The normal of the plane through the first three control points; when they lie on one line
    // there is none, and the search is given up.
    cross(a, b, n);
    const double len = std::sqrt(dot(b, b));
    if (!unit3(n) || !(len > 0.0))
        return -1.0;
    ks_ob *moved = ks_copy(as_ob(circle));
    if (!moved)
        return -1.0;
    // The strip is as wide as the first control leg is long, so its proportions follow the size of
    // the circle.
    const double V[3] = {len * n[0], len * n[1], len * n[2]};
    ks_surface *strip = nullptr;
    if (ks_translate(moved, V) >= 0)
        strip = ks_srf_rule(circle, static_cast<ks_spline *>(static_cast<void *>(moved)), 0.0,
                            1.0, 0);
    // The moved copy served only to build the strip and is released whether or not that worked;
    // the circle stays the caller's.
    ks_delete(&moved);
    if (!strip)
        return -1.0;
    // The angle is counted from v = 0, so turning the strip round measures it from the circle's
    // other end. The range is then set to 0 to 1 again for the conversion below.
    if (reverse) {
        ks_srf_rev_dir_v(strip);
        ks_srf_chv_lnv(strip, 0.0, 1.0);
    }
    double v = -1.0, missing = 0.0;
    const int rc = as_msf_v_at_angle(strip, 0.0, draft, angle, D, &v, &missing);
    ks_ob *s = as_ob(strip);
    ks_delete(&s);
    // An angle that is never reached fails here just like an evaluation error; no partial arc is
    // offered.
    if (rc != 0 || !std::isfinite(v) || v < 0.0)
        return -1.0;
    v = v > 1.0 ? 1.0 : v;
    // Back to the circle's own parameter: 0.3 on the reversed strip is 0.7 on the circle.
    return reverse ? 1.0 - v : v;
}

// The circle trimmed for display.  Mode 2 ends it at the point nearest the
// foot of the centre Z on the wall line through P along F.  The other modes
// end it where the section meets the angle (draft set: where its normal
// makes 90 + angle degrees with D); with reverse the arc runs from the
// circle's start the other way round.  Null on failure.
ks_spline *trim_circle(ks_spline *circle, int mode, const double Z[3], const double F[3],
                       const double P[3], int draft, double angle, const double D[3],
                       int reverse)
{
    double dom[2] = {0.0, 1.0};
    if (ks_domain(as_ob(circle), dom) < 0 || !(dom[1] > dom[0]))
        return nullptr;
    const double len = dom[1] - dom[0];
    double cut = 0.0;
    if (mode == 2) {
        const double d[3] = {Z[0] - P[0], Z[1] - P[1], Z[2] - P[2]};
        // The projection is a plain dot product, so F has to be of unit length for X to be the
        // foot of Z.
        const double e = dot(d, F);
        const double X[3] = {P[0] + e * F[0], P[1] + e * F[1], P[2] + e * F[2]};
        double t = 0.0;
        if (rma_clspt_crv(as_ob(circle), X, 0, &t) != 0 || !std::isfinite(t))
            return nullptr;
        // The closest point comes in the circle's own domain and is turned into the fraction the
        // cut below expects.
        cut = (t - dom[0]) / len;
        reverse = 0;
    } else {
        cut = angle_end(circle, draft, angle, D, reverse);
        if (cut < 0.0)
            return nullptr;
    }
    // The cut is made on a copy, because the caller returns the full circle as a result of its
    // own.
    ks_ob *c = ks_copy(as_ob(circle));
    ks_spline *bs = static_cast<ks_spline *>(static_cast<void *>(c));
    if (!bs)
        return nullptr;
    ks_bs_chv_ln01(bs);
    if (!reverse) {
        ks_Bez01_spl_l(bs, cut);
    } else {
        // Keeps the part from the cut to the end and turns it round. The circle is closed, so the
        // reversed piece begins at the circle's start point.
        ks_Bez01_spl_r(bs, cut);
        ks_bs_rev_dir(bs);
    }
    finish_cut(bs);
    return bs;
}

// The lead-out line of length L from the arc's end: along the arc's tangent,
// or with mode set along D kept in the arc's osculating plane, pointing on.
ks_spline *lead_out(ks_spline *arc, int mode, const double D[3], double L)
{
    double E[3], K1[3], K2[3];
    if (ks_eval1_2(1.0, as_ob(arc), E, K1, K2) < 0 || !finite3(E))
        return nullptr;
    double dir[3] = {K1[0], K1[1], K1[2]};
    if (mode) {
        // D is looked at only in this mode, so without it a null D does no harm.
        if (!finite3(D))
            return nullptr;
        double a[3], q[3];
        cross(K2, K1, a);
        cross(K1, a, q);
        if (!unit3(q))
            return nullptr;
        const double s = dot(D, q);
        for (int i = 0; i < 3; ++i)
            dir[i] = D[i] - s * q[i];
        // The sense is matched to the arc's tangent, so the line leaves the arc instead of folding
        // back over it.
        if (dot(dir, K1) < 0.0)
            for (double &c : dir)
                c = -c;
    }
    if (!unit3(dir))
        return nullptr;
    const double Q[3] = {E[0] + L * dir[0], E[1] + L * dir[1], E[2] + L * dir[2]};
    return ks_bs_line_t2pt(0.0, 1.0, E, Q, 3);
}

} // namespace

// Returns 0 on success, -1 for bad input or no circle, -2 without a frame or radius, -3 without an
// arc and -4 without a lead-out. Curves made before the failing step stay in their outputs and
// have to be released by the caller.
extern "C" int as_msf_fast_tube_xse(double u, int reparam, int nobjs, ks_ob **objs, int *flips,
                                    int count, const int *order, ks_curve **rails, int kind,
                                    double c1, double c2, double r, ks_spline *r_law, int trim,
                                    int draft, double angle, const double D[3], int reverse,
                                    int line, double line_len, ks_spline **circle,
                                    ks_spline **arc, ks_spline **line_out)
{
    // Outputs are cleared before any check, so even the earliest return leaves them null and not
    // undefined.
    if (circle)
        *circle = nullptr;
    if (arc)
        *arc = nullptr;
    if (line_out)
        *line_out = nullptr;
    // arc and line_out are required only where they will be written: for kind 0 with trim, and
    // with line as well.
    if (!circle || (kind == 0 && trim && !arc) || (kind == 0 && trim && line && !line_out) ||
        !std::isfinite(u) || !std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(r) ||
        !std::isfinite(line_len) || !rail_ok(nobjs, objs, flips, count, order, rails))
        return -1;
    if (!prepare_rail(reparam, objs, flips, count, order, rails))
        return -1;
    Frame f;
    double R = 0.0;
    if (!rail_frame(u, objs, flips, count, order, rails, f) || !law_value(r_law, r, u, &R))
        return -2;
    double M[3], X[3];
    for (int i = 0; i < 3; ++i) {
        // The offsets are multiples of the radius: with R = 2, c1 = 1 and c2 = 0 the centre lies 2
        // above P and the circle touches the surface there.
        M[i] = f.P[i] + R * c1 * f.N[i] + R * c2 * f.B[i];
        // Kind 2 has its first axis along N where the others have -N, which is why its kept range
        // below uses c1 with the opposite sign.
        X[i] = kind == 2 ? f.N[i] : -f.N[i];
    }
    if (as_msf_bs_1span_full_circ(5, M, X, f.B, R, circle) != 0)
        return -1;
    if (kind == 1) {
        // c1 = 0 keeps the middle half, 0.25 to 0.75; c1 = 1 keeps the whole circle, and at c1 =
        // -1 both ends meet at 0.5.
        keep_range(*circle, 0.25 - c1 / 4.0, 0.75 + c1 / 4.0);
        return 0;
    }
    if (kind == 2) {
        // The mirror image of kind 1: here c1 = -1 keeps the whole circle and c1 = 1 shrinks it to
        // 0.5.
        keep_range(*circle, 0.25 + c1 / 4.0, 0.75 - c1 / 4.0);
        return 0;
    }
    if (kind != 0 || !trim)
        return 0;
    *arc = trim_circle(*circle, 0, M, f.N, f.P, draft, angle, D, reverse);
    if (!*arc)
        return -3;
    if (line) {
        *line_out = lead_out(*arc, draft, D, line_len);
        if (!*line_out)
            return -4;
    }
    return 0;
}

// Returns 0 on success, -1 for bad input or no wall, -2 without a frame, wall direction or height,
// -3 without a circle, -4 without an arc and -5 without a lead-out. As with the tube, what was
// made before the failure stays in the outputs, so a wall can come back with an error code.
extern "C" int as_msf_fast_rWall_fil_xse(double u, int reparam, int nobjs, ks_ob **objs,
                                         int *flips, int count, const int *order,
                                         ks_curve **rails, double h, ks_spline *h_law,
                                         int dir_given, double angle, const double V[3],
                                         int dir_mode, int fillet, int flip_side, double r,
                                         ks_spline *r_law, int trim, int draft,
                                         double trim_angle, const double D[3], int line,
                                         double line_len, ks_spline **wall, ks_spline **circle,
                                         ks_spline **arc, ks_spline **line_out)
{
    for (ks_spline **o : {wall, circle, arc, line_out})
        if (o)
            *o = nullptr;
    if (!wall || (fillet && !circle) || (fillet && trim && !arc) ||
        (fillet && trim && line && !line_out) || !std::isfinite(u) || !std::isfinite(h) ||
        !std::isfinite(angle) || !std::isfinite(r) || !std::isfinite(line_len) ||
        (dir_given && !finite3(V)) || !rail_ok(nobjs, objs, flips, count, order, rails))
        return -1;
    if (!prepare_rail(reparam, objs, flips, count, order, rails))
        return -1;
    Frame f;
    if (!rail_frame(u, objs, flips, count, order, rails, f))
        return -2;
    const double a = angle * M_PI / 180.0;
    double F[3];
    // Without a given direction the wall leans from N towards B: 0 degrees stands along the
    // normal, 90 lies along B.
    if (!dir_given) {
        for (int i = 0; i < 3; ++i)
            F[i] = std::cos(a) * f.N[i] + std::sin(a) * f.B[i];
    } else {
        // A copy, so that turning the direction leaves the caller's V alone. The formulas below
        // take it to be of unit length.
        double W[3] = {V[0], V[1], V[2]};
        const double vn = dot(W, f.N);
        // Mode 1 puts the direction on the side of N and mode -1 on the other side; with another
        // value V is used as it comes.
        if ((dir_mode == 1 && vn < 0.0) || (dir_mode == -1 && vn > 0.0))
            for (double &c : W)
                c = -c;
        // With no lean V is used directly, which also spares a direction along the rail from the
        // failure below.
        if (std::fabs(a) < KS_tol_mach10) {
            for (int i = 0; i < 3; ++i)
                F[i] = W[i];
        } else {
            const double l = dot(W, f.T);
            // m is the part of T square to W. With W along the rail nothing is left, and the lean
            // would have no defined side.
            double m[3] = {f.T[0] - l * W[0], f.T[1] - l * W[1], f.T[2] - l * W[2]};
            if (!unit3(m))
                return -2;
            // o makes W - cos(a) F square to T as well as to F, so the plane through T and F leans
            // from W by exactly the angle. With W square to T, l and o are 0 and W simply tilts
            // sideways.
            const double o = std::tan(a) * l / dot(m, f.T);
            // At 1 or beyond no unit vector meets the condition. With l = 0.6 and m.T = 0.8, 45
            // degrees gives o = 0.75 and works, while 60 gives about 1.3 and is refused.
            if (!std::isfinite(o) || std::fabs(o) > 1.0 - KS_tol_mach10)
                return -2;
            double Wm[3];
            cross(W, m, Wm);
            double t = std::sqrt(std::fabs(1.0 - o * o));
            // Picks the solution on B's side, so a positive angle leans the same way as it does
            // without a given direction.
            if (dot(Wm, f.B) < 0.0)
                t = -t;
            for (int i = 0; i < 3; ++i)
                F[i] = std::cos(a) * W[i] + std::sin(a) * (o * m[i] + t * Wm[i]);
        }
    }
    double H = 0.0;
    if (!finite3(F) || !law_value(h_law, h, u, &H))
        return -2;
    const double top[3] = {f.P[0] + H * F[0], f.P[1] + H * F[1], f.P[2] + H * F[2]};
    *wall = ks_bs_line_t2pt(0.0, 1.0, f.P, top, 3);
    if (!*wall)
        return -1;
    if (!fillet)
        return 0;
    double Q[3], R = 0.0;
    // Q is square to the wall plane and names the side the fillet sits on; flip_side moves it to
    // the other side.
    cross(f.T, F, Q);
    if (!unit3(Q) || !law_value(r_law, r, u, &R))
        return -3;
    if (flip_side)
        for (double &c : Q)
            c = -c;
    const double l = dot(F, f.N);
    // A wall lying in the tangent plane leaves no corner to seat a circle in, and the division
    // below would blow up.
    if (std::fabs(l) < KS_tol_mach10)
        return -3;
    // Puts the centre P + s F + R Q at height R above the tangent plane: s l + R Q.N = R. With an
    // upright wall Q.N is 0 and l is 1, so s = R, and for R = 2 the centre is 2 up and 2 aside.
    const double s = (1.0 - dot(Q, f.N)) * R / l;
    double O[3], Z[3], S[3], mN[3];
    for (int i = 0; i < 3; ++i) {
        // O is where the circle touches the wall line, since Z - O is R Q and square to F.
        O[i] = f.P[i] + s * F[i];
        Z[i] = O[i] + R * Q[i];
        S[i] = O[i] - Z[i];
        mN[i] = -f.N[i];
    }
    // Taking out the part along N makes S square to -N, so the two can serve as the circle's axes,
    // one towards the surface and one towards the wall.
    const double sn = dot(S, f.N);
    for (int i = 0; i < 3; ++i)
        S[i] -= sn * f.N[i];
    if (!unit3(S) || !finite3(Z))
        return -3;
    if (as_msf_bs_1span_full_circ(5, Z, mN, S, R, circle) != 0)
        return -3;
    // trim doubles as the mode of trim_circle: 2 ends the arc at the wall contact, another
    // non-zero value ends it by the angle.
    if (!trim)
        return 0;
    *arc = trim_circle(*circle, trim, Z, F, f.P, draft, trim_angle, D, 0);
    if (!*arc)
        return -4;
    if (line) {
        *line_out = lead_out(*arc, draft, D, line_len);
        if (!*line_out)
            return -5;
    }
    return 0;
}
