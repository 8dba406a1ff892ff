// Point/face classification: point in loop and in face by upward rays in the
// parameter plane, a point well inside a face, the fine classification of a
// surface point against the trimming edges, and nearest face and shell
// points.
#include "topology/crossings/point_face_classification.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/iterations/tedge_evaluation.h"
#include "topology/boundary/boundary_rays.h"
#include "topology/crossings/face_point_edge_side.h"
#include "object/topology/tedge_accessors.h"

namespace {

// Decides where points lie relative to a trimmed face by counting the crossings of upward rays
// with its loops in the parameter plane. An odd count means inside a loop, and ks_bnd_active
// combines the first loop with the holes after it. ks_act_pt_face looks for a close trimming edge
// first and falls back on that count when there is none. ks_cls_pt_face projects onto the surface,
// uses the same count and moves to the closest edge if the point is outside; ks_cls_pt_sh runs it
// over a shell's faces. Doubts travel up through the flag arguments, and boxes serve to skip work.
ks_mmbox *box_of(void *ob) { return ks_box(static_cast<ks_ob *>(ob)); }

// A box can be null or lack its corners. Callers that use a box only as a filter then go on
// without it, so a missing box costs time but does not reject anything.
bool box_ok(const ks_mmbox *b) { return b && b->min && b->max; }

// Calls visit on every trimming edge of every boundary of the face, in ring
// order.
template <typename F> void for_each_tedge(ks_face *face, F visit)
{
    // The null test sits inside the loop because a face may have no boundary. Both rings may also
    // end in null instead of closing, and a boundary without trimming edges is passed over.
    ks_boundary *b = face->ob;
    do {
        if (!b)
            break;
        ks_tedge *te = b->te0;
        while (te) {
            visit(te);
            te = te->next;
            if (te == b->te0)
                break;
        }
        b = b->next;
    } while (b && b != face->ob);
}

// (u, v) in the loop's box, inclusive; a box that cannot be made holds it.
bool in_loop_box(ks_boundary *b, double u, double v)
{
    const ks_mmbox *box = box_of(b);
    if (!box_ok(box))
        return true;
    const double P[2] = {u, v};
    return ks_box_Vin(P, box, 2) != 0;
}

// The widest inside interval of one line through the face's loops: 1 with
// its split point, 0 when none qualifies, -1 when memory was refused.
int split_line(int k, double x, ks_face *face, double m, double *u, double *v, int *flag)
{
    ks_cp_list *cross = nullptr;
    int err = 0;
    const int r = k == 0 ? ks_x_bnd_rayu(x, face->ob, &cross, nullptr, &err)
                         : ks_x_bnd_rayv(x, face->ob, &cross, nullptr, &err);
    if (err)
        *flag = 1;
    if (r < 0) {
        ks_db_cpl(&cross);
        return -1;
    }
    double *P = nullptr, *Q = nullptr;
    int found = 0;
    // P and Q hold one coordinate each, the position along the line. The split is slightly off the
    // middle: an interval from 2 to 12 gives 0.96 + 6.24 = 7.2, not 7.
    if (cross && ks_cpl_max_rng(cross, &P, &Q, m) && P && Q) {
        const double lo = std::fmin(P[0], Q[0]), hi = std::fmax(P[0], Q[0]);
        const double w = 0.48 * lo + 0.52 * hi;
        if (k == 0) {
            *u = x;
            *v = w;
        } else {
            *u = w;
            *v = x;
        }
        found = 1;
    }
    ks_db_cpl(&cross);
    return found;
}

} // namespace

extern "C" {

// Returns 1 when this loop leaves the point active, 0 when it does not, and a negative value when
// a ray test fails. An empty loop, or a point outside its box, gives 0 for an outer loop, which
// then encloses nothing, and 1 for a hole, which removes nothing. The flag is only raised here, so
// the caller must clear it first.
int ks_q_uv_bnd(double u, double v, ks_tedge *te, int outer, int *flag)
{
    if (!te)
        return outer ? 0 : 1;
    ks_boundary *bnd = te->owner;
    const ks_mmbox *box = bnd ? box_of(bnd) : nullptr;
    double d = KS_tol_knot;
    if (box_ok(box)) {
        const double P[2] = {u, v};
        if (!ks_box_Vin(P, box, 2))
            return outer ? 0 : 1;
        // The slack in u grows with the size of the parameters but stays at least KS_tol_knot. A
        // box from 2 to 6 has middle 4 and width 4, so d is 8 * KS_tol_knot.
        d = std::fmax(1.0, std::fabs(box->min[0] + box->max[0]) / 2.0 +
                               (box->max[0] - box->min[0])) *
            KS_tol_knot;
    }
    int total = 0;
    ks_tedge *t = te;
    do {
        if (t->pedge) {
            const ks_mmbox *pb = box_of(t->pedge);
            // An upward ray cannot meet an edge that lies wholly below v or to one side of u.
            // There is no test against the lower v bound, because edges above the point are the
            // ones the ray may hit.
            if (!box_ok(pb) || (v <= pb->max[1] && u >= pb->min[0] - d && u <= pb->max[0] + d)) {
                int f = 0;
                const int c = ks_x_bnd_ray(u, v, t, &f);
                if (f && flag)
                    *flag = 1;
                // A negative count has no parity, so it goes straight back. ks_bnd_active stops on
                // it and ks_act_pt_face reports the point as undecided.
                if (c < 0)
                    return c;
                total += c;
            }
        }
        t = t->next;
    } while (t && t != te);
    // The extra one inverts the parity for a hole: one crossing makes 2, so the point is in the
    // hole and not active, while two crossings make 3 and it stays active.
    if (!outer)
        total += 1;
    return total & 1;
}

// The first boundary of the ring is taken as the outer loop and the others as holes, so ring order
// matters. A null ring counts as untrimmed and gives 1.
int ks_bnd_active(double u, double v, ks_boundary *bnd, int *flag)
{
    int f = 0;
    if (flag)
        *flag = 0;
    if (!bnd)
        return 1;
    int result = in_loop_box(bnd, u, v) ? ks_q_uv_bnd(u, v, bnd->te0, 1, &f) : 0;
    // The scan ends at the first hole that contains the point or at the first failure, so a result
    // of 0 or below is never overwritten by a later hole.
    for (ks_boundary *b = bnd->next; result > 0 && b && b != bnd; b = b->next)
        if (in_loop_box(b, u, v))
            result = ks_q_uv_bnd(u, v, b->te0, 0, &f);
    if (flag)
        *flag = f;
    return result;
}

int ks_q_f_uv_act(ks_face *face, double u, double v, int *flag)
{
    if (!face) {
        if (flag)
            *flag = 0;
        return 0;
    }
    return ks_bnd_active(u, v, face->ob, flag);
}

// Tries lines of constant u across the outer loop's box, then lines of constant v, and takes the
// first that split_line accepts. A flag raised on one line stays set even if a later line
// succeeds.
int ks_uv_f_act(ks_face *face, double *u, double *v, double m, int *flag)
{
    int f = 0;
    if (flag)
        *flag = 0;
    if (!face || !face->ob || !u || !v)
        return 0;
    const ks_mmbox *box = box_of(face->ob);
    if (!box_ok(box))
        return 0;
    const double umin = box->min[0], vmin = box->min[1];
    const double du = box->max[0] - umin, dv = box->max[1] - vmin;
    int found = 0;
    // A refused allocation makes found -1, which also keeps the second loop from starting, and the
    // function then returns 0.
    for (int i = 2; i <= 16 && !found; ++i) {
        const double s = i <= 8 ? 0.98 : 1.0;
        found = split_line(0, umin + ks_bisect_fraction(i) * du * s, face, m, u, v, &f);
        if (found < 0)
            break;
    }
    for (int j = 2; j <= 128 && !found; ++j) {
        const double s = j <= 8 ? 0.98 : 1.0;
        found = split_line(1, vmin + ks_bisect_fraction(j) * dv * s, face, m, u, v, &f);
        if (found < 0)
            break;
    }
    if (flag)
        *flag = f;
    return found > 0 ? 1 : 0;
}

// Without a usable surface point only code and flag_out are written. When no edge is close enough,
// P, te_out, t_out and tp_out keep the caller's values, so read them only for the codes that name
// a near or far edge side.
void ks_act_pt_face(ks_face *face, const double *uv, double tol, int *code, double *P,
                    ks_tedge **te_out, double *t_out, double *tp_out, double *dist_out,
                    int *flag_out)
{
    int flag = 0;
    int c = KS_ACT_NO_SURFACE;
    double dist = 0.0;
    double S[3];
    if (!face || !face->srf || !uv || !std::isfinite(uv[0]) || !std::isfinite(uv[1]) ||
        ks_eval_srf_0(uv[0], uv[1], face->srf, S) < 0) {
        if (code)
            *code = c;
        if (flag_out)
            *flag_out = flag;
        return;
    }
    ks_surface *srf = face->srf;
    // The domain is stored as both lower bounds followed by both upper bounds, hence dom[2] -
    // dom[0] for u and dom[3] - dom[1] for v.
    double dom[4] = {0, 0, 0, 0};
    const bool closed_u = srf->formu != 0, closed_v = srf->formv != 0;
    if (closed_u || closed_v)
        ks_domain(reinterpret_cast<ks_ob *>(srf), dom);
    bool have = false;
    ks_pt_te_rec best{};
    for_each_tedge(face, [&](ks_tedge *te) {
        ks_curve *X = ks_edge_of_te(te);
        // The edge tolerance is read from whichever of the two twins carries the edge.
        const ks_tedge *h = te->edge ? te : te->twin;
        if (!X || !h)
            return;
        double r = tol + h->e_tol + KS_tol_dist;
        if (te->pedge)
            r += te->pe_tol;
        const ks_mmbox *xb = box_of(X);
        if (box_ok(xb) && !ks_box_pt_eps2(xb, S, r * r, 3))
            return;
        ks_pt_te_rec rec{};
        rec.te = te;
        rec.u = uv[0];
        rec.v = uv[1];
        rec.tol = tol;
        int st = 0;
        ks_pt_te_side(&rec, &st);
        if (st)
            flag = 2;
        bool keep = rec.valid != 0;
        // On a closed surface a seam edge is near in space from both sides, but only one of its
        // pcurves is near in parameters. With u running from 0 to 1 and a point at 0.02, the
        // pcurve at u = 1 is 0.98 away, above the 0.2 limit, and is dropped, while the one at 0
        // stays.
        if (keep && (closed_u || closed_v) && te->pedge) {
            double q[2];
            if (ks_eval1_0(rec.tp, reinterpret_cast<ks_ob *>(te->pedge), q) >= 0) {
                if (closed_u && std::fabs(q[0] - uv[0]) >= 0.2 * (dom[2] - dom[0]))
                    keep = false;
                if (closed_v && std::fabs(q[1] - uv[1]) >= 0.2 * (dom[3] - dom[1]))
                    keep = false;
            }
        }
        if (!keep)
            return;
        bool take = !have;
        if (have) {
            const double a = std::fabs(rec.dist), bb = std::fabs(best.dist);
            // Edges meeting at a corner can give equal distances with opposite signs. Within the
            // tolerance the negative, outside answer wins whatever the ring order; otherwise the
            // earlier edge stays.
            if (std::fabs(a - bb) <= KS_tol_machsqrt)
                take = rec.dist < 0.0 && best.dist > 0.0;
            else
                take = a < bb;
        }
        if (take) {
            best = rec;
            have = true;
        }
    });

    // With no edge in reach the distance is only a sign: 1 inside, -1 outside, 0 undecided.
    if (!have) {
        int f = 0;
        const int in = ks_bnd_active(uv[0], uv[1], face->ob, &f);
        if (f)
            flag = 3;
        if (in > 0) {
            c = KS_ACT_IN_NONE;
            dist = 1.0;
        } else if (in == 0) {
            c = KS_ACT_OUT_NONE;
            dist = -1.0;
        } else {
            c = KS_ACT_UNDECIDED;
            dist = 0.0;
            flag = 1;
        }
    } else {
        if (te_out)
            *te_out = best.te;
        if (t_out)
            *t_out = best.t;
        if (tp_out)
            *tp_out = best.tp;
        if (P)
            for (int k = 0; k < 3; ++k)
                P[k] = best.Q[k];
        dist = best.dist;
        // z is a rounding allowance scaled by the face box's size and position, so a distance just
        // below zero still counts as inside.
        double z = 0.0;
        const ks_mmbox *fb = box_of(face);
        if (box_ok(fb))
            z = (ks_v_dist1(fb->min, fb->max, 3) + ks_v_len1(fb->min, 3)) * KS_tol_mach;
        if (dist < -z)
            c = dist >= -tol ? KS_ACT_OUT_NEAR : KS_ACT_OUT_FAR;
        else
            c = dist <= tol ? KS_ACT_IN_NEAR : KS_ACT_IN_FAR;
        // Only distances within tol are returned as measured. With tol 0.01, -0.004 is kept, while
        // 0.3 becomes 1.
        if (dist < -tol)
            dist = -1.0;
        else if (dist > tol)
            dist = 1.0;
    }
    if (code)
        *code = c;
    if (dist_out)
        *dist_out = dist;
    if (flag_out)
        *flag_out = flag;
}

// Takes the closest point of the whole surface if the face contains it, otherwise the closest
// point on the trimming edges' 3-D curves.
int ks_cls_pt_face(ks_face *face, const double *P, double *uv)
{
    if (!face || !face->srf || !P || !uv)
        return 0;
    int err = 0;
    double w[2];
    if (!ks_cls_pt_srf(face->srf, P, w, &err) || err)
        return 0;
    // uv is written before the face test, so a later return of 0 can leave the untrimmed surface
    // point in it.
    uv[0] = w[0];
    uv[1] = w[1];
    int flag = 0;
    if (ks_q_f_uv_act(face, uv[0], uv[1], &flag) != 0)
        return 1;
    // An outside answer that came with a flag is not relied on for moving the point to an edge.
    if (flag)
        return 0;
    ks_tedge *near = nullptr;
    double near_t = 0.0, near_d2 = 0.0;
    for_each_tedge(face, [&](ks_tedge *te) {
        ks_curve *X = ks_edge_of_te(te);
        double t = 0.0, Q[3];
        int e = 0;
        if (X && ks_cls_pt_crv(X, P, &t, &e) && ks_eval1_0(t, reinterpret_cast<ks_ob *>(X), Q) >= 0) {
            const double d2 = (Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                              (Q[2] - P[2]) * (Q[2] - P[2]);
            if (!near || d2 < near_d2) {
                near = te;
                near_t = t;
                near_d2 = d2;
            }
        }
    });
    if (!near)
        return 0;
    // near_t belongs to the 3-D edge curve, so the trimming edge is evaluated there to get the
    // matching surface parameters.
    int status = 0, e = 0;
    double q[2] = {uv[0], uv[1]};
    ks_eval_te(near_t, 0, near, 0, nullptr, q, nullptr, nullptr, nullptr, &status, &e);
    if (status || e)
        return 0;
    uv[0] = q[0];
    uv[1] = q[1];
    return 1;
}

// A face passed in that belongs to the shell is searched first, so a good guess from the caller
// saves work. The outputs are rewritten at each improvement and stay untouched when 0 is returned.
int ks_cls_pt_sh(ks_shell *shell, const double *P, ks_face **face, double *uv, double *Q,
                 double *dist)
{
    if (!shell || !shell->face0 || !P)
        return 0;
    ks_face *start = nullptr;
    if (face && *face) {
        ks_face *f = shell->face0;
        do {
            if (f == *face) {
                start = f;
                break;
            }
            f = f->next;
        } while (f && f != shell->face0);
    }
    // Without a usable guess the search starts at the face whose surface box has its centre
    // closest to P. A small first distance lets the loop below skip more faces.
    if (!start) {
        start = shell->face0;
        if (start->next && start->next != start) {
            double best = -1.0;
            ks_face *f = shell->face0;
            do {
                const ks_mmbox *sb = f->srf ? box_of(f->srf) : nullptr;
                if (box_ok(sb)) {
                    double M[3];
                    ks_pt_mid_box(sb, M, 3);
                    const double d = ks_v_dist(M, P, 3);
                    if (best < 0.0 || d < best) {
                        best = d;
                        start = f;
                    }
                }
                f = f->next;
            } while (f && f != shell->face0);
        }
    }
    double dmin = -1.0, bound = 1e10;
    ks_face *f = start;
    do {
        const ks_mmbox *sb = f->srf ? box_of(f->srf) : nullptr;
        // bound is the squared best distance: after a hit at distance 3 it is 9, and a face whose
        // surface box is 5 away is skipped. Until the first hit every face is tried.
        if (dmin < 0.0 || !box_ok(sb) || ks_box_pt_eps2(sb, P, bound, 3)) {
            double w[2], Qf[3];
            if (ks_cls_pt_face(f, P, w) && ks_eval_srf_0(w[0], w[1], f->srf, Qf) >= 0) {
                const double d = ks_v_dist(Qf, P, 3);
                if (dmin < 0.0 || d < dmin) {
                    dmin = d;
                    bound = d * d;
                    if (face)
                        *face = f;
                    if (uv) {
                        uv[0] = w[0];
                        uv[1] = w[1];
                    }
                    if (Q)
                        for (int k = 0; k < 3; ++k)
                            Q[k] = Qf[k];
                    if (dist)
                        *dist = d;
                    // A point this close counts as lying on the face, so the remaining faces are
                    // not searched.
                    if (d < KS_tol_dist)
                        return 1;
                }
            }
        }
        f = f->next;
    } while (f && f != start);
    return dmin >= 0.0 ? 1 : 0;
}

} // extern "C"
