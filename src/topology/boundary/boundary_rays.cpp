// Rays against boundaries: parity counts, line crossings of rings of loops.
#include "topology/boundary/boundary_rays.h"

#include <cmath>

#include "topology/classification/slot_edges.h"
#include "topology/classification/vertex_turn.h"
#include "eval/span_location.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "topology/crossings/monotone_pedge_crossings.h"
#include "topology/crossings/monotone_pedge_crossings_internal.h"

namespace {

// A spline of a loop: the tedge and one spline of its pedge.
struct LoopPos {
    // Must be the tedge whose pedge holds bs: next_pos tells the end of the pedge by comparing
    // with te->pedge->bs0.
    ks_tedge *te;
    ks_spline *bs;
};

// Compares addresses, not geometry. The walks along a loop use it to stop once they are back at
// the spline they started from.
bool same(const LoopPos &a, const LoopPos &b) { return a.te == b.te && a.bs == b.bs; }

// The following spline of the loop, into the next tedges when the pedge
// ends; false at a null link.  Tedges without splines are passed over.
bool next_pos(LoopPos *p, const ks_tedge *stop)
{
    // A pedge's splines may form a ring or end in a null link, so both count as the end of the
    // pedge.
    if (p->bs->next && p->bs->next != p->te->pedge->bs0) {
        p->bs = p->bs->next;
        return true;
    }
    ks_tedge *te = p->te->next;
    while (te && (!te->pedge || !te->pedge->bs0)) {
        // Tested just for tedges without splines, so that a ring of them cannot be circled
        // forever. A return to a stop that has splines is reported as an ordinary step, and the
        // caller must detect it with same().
        if (te == stop)
            return false;
        te = te->next;
    }
    if (!te)
        return false;
    p->te = te;
    p->bs = te->pedge->bs0;
    return true;
}

bool between(double x, double a, double b)
{
    // Both ends are included and a and b may come in either order, so a point exactly on a vertex
    // counts as lying on the run.
    return (a <= x && x <= b) || (b <= x && x <= a);
}

// Box of a geometric object reaches the line x[k] = x within tol; a box that
// cannot be made prunes nothing.
bool box_reaches(ks_ob *ob, int k, double x, double tol)
{
    const ks_mmbox *box = ks_box(ob);
    // The answer true means "look closer", so a missing box costs time but loses no crossing.
    if (!box || !box->min || !box->max)
        return true;
    return x >= box->min[k] - tol && x <= box->max[k] + tol;
}

// Parity vertex rule for the spline ending at P1 on the line u (within e).
int parity_vertex(double u, double v, const LoopPos &start, const double P0[2],
                  const double P1[2], double e)
{
    // A vertex is handled by the spline that ends there. A spline that merely starts on the line
    // gets 0 here, which keeps the shared vertex from being counted twice.
    if (std::fabs(P1[0] - u) > e)
        return 0;
    // The whole spline runs along the line. The point is either on it (-1) or the run adds
    // nothing, because the spline that arrived at the line decides for the whole run.
    if (std::fabs(P0[0] - u) <= e)
        return between(v, P0[1], P1[1]) ? -1 : 0;
    LoopPos p = start;
    double Qs[2], Qe[2];
    // Walks over the splines that stay on the line until one ends off it. Qs is then the point
    // where the loop leaves the line and Qe shows to which side. A loop that never leaves, or is
    // not closed, gives 0.
    for (;;) {
        if (!next_pos(&p, start.te) || same(p, start))
            return 0;
        if (!ks::bs_end_points(p.bs, Qs, Qe))
            return 0;
        if (std::fabs(Qe[0] - u) > e)
            break;
    }
    // P1 to Qs is the stretch of the loop lying on the line, often a single point. A v inside it
    // means that the point is on the boundary.
    if (between(v, P1[1], Qs[1]))
        return -1;
    // The ray goes towards increasing v, so a vertex at or below its start is not met.
    if (P1[1] <= v)
        return 0;
    // The product is positive when the loop leaves in the same u direction as it arrived. With P0,
    // P1, Qe at u = 0, 1, 2 it is 1 * 1, a pass that counts 1; with Qe back at u = 0 it is -1, a
    // turn that counts 0 and leaves the parity unchanged.
    return (Qe[0] - P1[0]) * (P1[0] - P0[0]) > 0.0 ? 1 : 0;
}

// Recording into the lists.
struct Sink {
    ks_cp_list **cross;
    ks_cp_list **touch;
    bool refused;
};

bool put(ks_cp_list **list, double x, bool *refused)
{
    // A null list means that the caller does not want these values. That is a success; false is
    // kept for a refused insertion.
    if (!list)
        return true;
    if (!ks_cpl_bld_ins(x, list)) {
        *refused = true;
        return false;
    }
    return true;
}

// The comparison is strict, so eps 0 never matches. ks_x_bnd_rayu and ks_x_bnd_rayv rely on this
// to run through all the loops without an early stop.
bool near_target(double x, double eps, double target) { return std::fabs(x - target) < eps; }

// Crossing of the line x[k] = x with one spline's interior.
int bs_ray(int k, double x, ks_spline *bs, ks_cp_list **cross, double eps, double target,
           int *flag)
{
    int f = 0;
    double y = 0.0, t = 0.0;
    if (flag)
        *flag = 0;
    // Without a list there is nothing to record, so the solve is skipped and the target is not
    // tested either.
    if (!cross)
        return 0;
    // k names the coordinate held fixed: 0 solves for v on a line u = x, 1 solves for u on a line
    // v = x.
    const int r = k == 0 ? ks_x_bs_rayu_v(x, bs, &y, &t, &f) : ks_x_bs_rayv_u(x, bs, &y, &t, &f);
    if (flag)
        *flag = f;
    if (!r)
        return 0;
    bool refused = false;
    if (!put(cross, y, &refused))
        return -1;
    return near_target(y, eps, target) ? 1 : 0;
}

// The vertex handler for the line x[k] = xe through the end of bs.
int bs_ray_e(int k, double xe, ks_spline *bs, ks_tedge *te, ks_cp_list **cross,
             ks_cp_list **touch, double eps, double target)
{
    const double tol = KS_tol_knot;
    const int o = 1 - k;
    double P0[2], P1[2];
    if (!te || !te->pedge || !ks::bs_end_points(bs, P0, P1))
        return 0;
    // Just the end point matters here. When the line passes through the start point instead, the
    // preceding spline of the loop has that vertex as its end and reports it.
    if (std::fabs(P1[k] - xe) > tol)
        return 0;
    bool refused = false;
    // Both ends on the line: a monotone spline then lies along it as a whole, and its two ends are
    // recorded as touchings. Crossings at this run are left to the spline that arrived at the
    // line.
    if (std::fabs(P0[k] - xe) <= tol) {
        if (!put(touch, P0[o], &refused) || !put(touch, P1[o], &refused))
            return -1;
        return near_target(P0[o], eps, target) || near_target(P1[o], eps, target) ? 1 : 0;
    }
    const LoopPos start{te, bs};
    LoopPos p = start;
    double S[2], Qe[2];
    // Skips the splines that stay on the line. Afterwards S is the point where the loop leaves the
    // line and Qe lies clearly to one side, so the directions below are well defined.
    for (;;) {
        if (!next_pos(&p, te) || same(p, start))
            return 0;
        if (!ks::bs_end_points(p.bs, S, Qe))
            return 0;
        if (std::fabs(Qe[k] - P1[k]) > tol)
            break;
    }
    // arr_dec: the loop arrives with x[k] falling. leave_inc: it goes away with x[k] rising. The
    // loop passes through the line when both movements have the same sense, and turns back when
    // they differ.
    const bool arr_dec = P1[k] <= P0[k];
    const bool leave_inc = Qe[k] > P1[k];
    if (arr_dec == !leave_inc) {
        // The loop passes through the line: one crossing.
        const double y = arr_dec ? std::fmin(P1[o], S[o]) : std::fmax(P1[o], S[o]);
        if (!put(cross, y, &refused))
            return -1;
        return near_target(y, eps, target) ? 1 : 0;
    }
    // The loop turns back on the line.
    const double g = arr_dec ? S[o] - P1[o] : P1[o] - S[o];
    if (g < -tol)
        return 0;
    ks_cp_list **dest = cross;
    if (g <= tol) {
        // Turning at one point: the turn between the two pedges decides.
        double T0[3] = {0, 0, 0}, T1[3] = {0, 0, 0};
        int code = 0;
        const double *t_end = bs->noden ? bs->noden->t : nullptr;
        const double *t_start = p.bs->node0 ? p.bs->node0->t : nullptr;
        // 99 stands for "turn not computed". It is neither 0 nor -1, so a spline without end knots
        // falls to the touchings in both cases below.
        int turn = 99;
        if (t_end && t_start)
            turn = ks_turn_at_V(nullptr, 0, *t_end, te->pedge, 0, *t_start, p.te->pedge, T0, T1,
                                &code);
        // Needed just when turn is 0. A turn of -1 goes to the crossings and another non-zero turn
        // to the touchings, whichever way the loop arrived; for 0 the sign of T0[o] decides, in
        // opposite senses for the two arrival directions.
        const bool up = T0[o] > tol;
        if (arr_dec)
            dest = (turn == -1 || (turn == 0 && up)) ? cross : touch;
        else
            dest = ((turn == 0 && up) || (turn != 0 && turn != -1)) ? touch : cross;
    }
    // Turning back gives a pair of values in one list, even when P1 and S coincide, whereas
    // passing through gives one.
    if (!put(dest, P1[o], &refused) || !put(dest, S[o], &refused))
        return -1;
    if (g <= tol)
        return near_target(P1[o], eps, target) ? 1 : 0;
    return near_target(P1[o], eps, target) || near_target(S[o], eps, target) ? 1 : 0;
}

// The tedge collector of the line x[k] = x.
int te_collect(int k, double x, ks_tedge *te, ks_cp_list **cross, ks_cp_list **touch,
               double eps, double target, double tol_x, int *err)
{
    // The caller has already checked that the pedge and its first spline exist.
    ks_spline *bs0 = te->pedge->bs0;
    ks_spline *bs = bs0;
    int count = 0;
    do {
        double P0[2], P1[2];
        if (ks::bs_end_points(bs, P0, P1)) {
            const double lo = std::fmin(P0[k], P1[k]), hi = std::fmax(P0[k], P1[k]);
            int r = 0;
            // Solves in the interior only when x keeps at least tol_x from both ends. Nearer to an
            // end the solve is replaced by the vertex rule, so a crossing at a joint is not
            // reported by both neighbouring splines.
            if (x - lo >= tol_x && hi - x >= tol_x) {
                int flag = 0;
                r = bs_ray(k, x, bs, cross, eps, target, &flag);
                if (flag)
                    *err = 1;
            } else if (std::fabs(x - lo) < tol_x) {
                // Passes the end value lo instead of x, so that the vertex is compared with its
                // own coordinate. If lo belongs to the start point, bs_ray_e answers 0.
                r = bs_ray_e(k, lo, bs, te, cross, touch, eps, target);
            } else if (std::fabs(hi - x) < tol_x) {
                r = bs_ray_e(k, hi, bs, te, cross, touch, eps, target);
            }
            // Non-zero is either 1, target met, or -1, memory refused. Both end the search at
            // once.
            if (r)
                return r;
        }
        // The walk ends at a null link, back at the first spline, or after nbs splines. When nbs
        // is not set, the limit is too large to matter.
        bs = bs->next;
    } while (bs && bs != bs0 && ++count < (te->pedge->nbs > 0 ? te->pedge->nbs : 1 << 30));
    return 0;
}

void clamp_list(ks_cp_list *list, double lo, double hi)
{
    if (!list)
        return;
    // Changes the values in place without sorting again: clamping keeps an ascending list
    // ascending. Values that were in the list before the ray was cast are clamped too.
    for (ks_cpoint *c = list->cp1; c; c = c->next) {
        if (c->P[0] < lo)
            c->P[0] = lo;
        else if (c->P[0] > hi)
            c->P[0] = hi;
    }
}

int bnd_ray_eps(int k, double x, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                double eps, double target, int *err)
{
    int e = 0;
    if (err)
        *err = 0;
    if (!bnd)
        return 0;
    // Remembers which lists this call may create. After a refused insertion just those are freed;
    // a list the caller brought along stays, with the values added so far.
    const bool cross_new = cross && !*cross;
    const bool touch_new = touch && !*touch;
    // Relative above 1 and absolute below: at x = 50 the tolerance is 50 * KS_tol_mach10, at x =
    // 0.01 it is KS_tol_mach10.
    const double tol_x = KS_tol_mach10 * std::fmax(1.0, std::fabs(x));
    int answer = 0;
    ks_boundary *b = bnd;
    do {
        // Boxes are tested for the loop first and then for each pedge, with the same tolerance as
        // the end tests in te_collect, so pruning does not drop a vertex that would be accepted
        // there.
        if (box_reaches(reinterpret_cast<ks_ob *>(b), k, x, tol_x)) {
            ks_tedge *te = b->te0;
            while (te) {
                if (te->pedge && te->pedge->bs0 &&
                    box_reaches(reinterpret_cast<ks_ob *>(te->pedge), k, x, tol_x)) {
                    answer = te_collect(k, x, te, cross, touch, eps, target, tol_x, &e);
                    if (answer)
                        break;
                }
                te = te->next;
                if (te == b->te0)
                    break;
            }
        }
        if (answer)
            break;
        b = b->next;
    } while (b && b != bnd);
    if (err)
        *err = e;
    if (answer < 0) {
        if (cross_new)
            ks_db_cpl(cross);
        if (touch_new)
            ks_db_cpl(touch);
        return -1;
    }
    // Target met: the lists hold what was found so far and are not clamped.
    if (answer)
        return answer;
    if (bnd->owner && bnd->owner->srf) {
        double d[4];
        if (ks_domain(reinterpret_cast<ks_ob *>(bnd->owner->srf), d) == 0) {
            // The domain is laid out as u low, v low, u high, v high. A line u = const collects v
            // values and so takes d[1] and d[3]; for the domain 0, 0, 1, 2 they are clamped to
            // 0..2.
            const double lo = k == 0 ? d[1] : d[0], hi = k == 0 ? d[3] : d[2];
            if (cross)
                clamp_list(*cross, lo, hi);
            if (touch)
                clamp_list(*touch, lo, hi);
        }
    }
    return 0;
}

// *y is both the bound to beat and the result. Values equal to it are accepted as well, so a
// vertex at the current bound is still reported with its code.
int bs_vmin_e(int k, double xe, ks_spline *bs, double *y, double *t, int *code)
{
    const int o = 1 - k;
    *code = 0;
    double P0[2], P1[2];
    if (!ks::bs_end_points(bs, P0, P1))
        return 0;
    if (std::fabs(P1[k] - xe) > KS_tol_knot)
        return 0;
    // The spline leaves the line at its other end, so its end point is the sole candidate. If just
    // the start point is on the line, the test above has already answered 0.
    if (std::fabs(P0[k] - xe) > KS_tol_knot) {
        if (P1[o] <= *y) {
            *y = P1[o];
            *t = *bs->noden->t;
            *code = 1;
            return 1;
        }
        return 0;
    }
    // The whole spline lies on the line, so its lower end is taken, with the knot of that end.
    // From P0[o] = 3 to P1[o] = 1 with *y = 2 the result is 1, the parameter of noden and code 2.
    const bool start_lower = P0[o] <= P1[o];
    const double low = start_lower ? P0[o] : P1[o];
    if (low <= *y) {
        *y = low;
        *t = start_lower ? *bs->node0->t : *bs->noden->t;
        *code = 2;
        return 1;
    }
    return 0;
}

int bs_vmin(int k, double x, ks_spline *bs, double tol, double *y, double *t, int *code, int *flag)
{
    double w = 0.0, tt = 0.0;
    int f = 0;
    const int r = k == 0 ? ks_x_bs_rayu_v(x, bs, &w, &tt, &f) : ks_x_bs_rayv_u(x, bs, &w, &tt, &f);
    if (flag)
        *flag = f;
    *code = 0;
    // *t, *y stay as they were when there is no crossing; from here on *t is written even if the
    // crossing is then turned down.
    if (!r)
        return 0;
    *t = tt;
    // Called for its effect on bs->node, the spline's current node, which is read next. The spline
    // is therefore not left untouched by this query.
    ks_find_cnode(tt, bs);
    const ks_cnode *nd = bs->node;
    // The crossing may sit just after the knot that opens the span or just before the one that
    // closes it, so both are compared.
    if (nd && nd->t && (std::fabs(tt - *nd->t) <= tol ||
                        (nd->next && nd->next->t && std::fabs(tt - *nd->next->t) <= tol)))
        *code = 1;
    if (w < *y || *code == 1) {
        *y = w;
        return 1;
    }
    return 0;
}

int te_vmin(int k, double x, ks_tedge *te, double tol, double *y, double *t, int *code, int *flag)
{
    const int o = 1 - k;
    if (flag)
        *flag = 0;
    if (!te || !te->pedge || !te->pedge->bs0)
        return 0;
    const double e = KS_tol_mach10;
    int found = 0;
    ks_spline *bs0 = te->pedge->bs0, *bs = bs0;
    int n = 0;
    const int nbs = te->pedge->nbs > 0 ? te->pedge->nbs : 1 << 30;
    do {
        double P0[2], P1[2];
        // A monotone spline has its lowest point at one of its ends. If both ends are above *y, it
        // cannot improve the result and no solve is needed.
        if (ks::bs_end_points(bs, P0, P1) && std::fmin(P0[o], P1[o]) <= *y) {
            const double lo = std::fmin(P0[k], P1[k]), hi = std::fmax(P0[k], P1[k]);
            // w starts as the current bound, because the helpers compare with the value they are
            // given. *y itself changes only when a result is accepted below.
            double w = *y, tt = 0.0;
            int c = 0, f = 0, r = 0;
            if (x - lo > e && hi - x > e) {
                r = bs_vmin(k, x, bs, tol, &w, &tt, &c, &f);
                if (f && flag)
                    *flag = 1;
            } else if (std::fabs(x - lo) <= e) {
                // As in te_collect, the end value is passed, and the vertex is taken up by the
                // spline that ends there.
                r = bs_vmin_e(k, lo, bs, &w, &tt, &c);
            } else if (std::fabs(x - hi) <= e) {
                r = bs_vmin_e(k, hi, bs, &w, &tt, &c);
            }
            if (r && (w < *y || c > 0)) {
                *y = w;
                *t = tt;
                *code = c;
                found = 1;
            }
        }
        bs = bs->next;
    } while (bs && bs != bs0 && ++n < nbs);
    return found;
}

int bnd_vmin(int k, double x, ks_boundary *bnd, double *y, ks_tedge **te_out, double *t,
             int *code, int *err)
{
    const int o = 1 - k;
    *err = 0;
    *code = 0;
    *te_out = nullptr;
    // Stays -1 until a tedge yields a result, so an empty loop and a loop that is not met give the
    // same answer.
    int answer = -1;
    if (!bnd || !bnd->te0)
        return answer;
    ks_tedge *te = bnd->te0;
    do {
        // Goes round this one loop; unlike bnd_ray_eps it does not follow bnd->next to the other
        // loops.
        if (te->pedge && !ks_q_te_slot(te)) {
            const ks_mmbox *pb = ks_box(reinterpret_cast<ks_ob *>(te->pedge));
            // *y is read afresh for each tedge, so the box test compares with the result found so
            // far. Without a usable box the pedge is searched.
            const bool reach = !pb || !pb->min || !pb->max ||
                               (pb->min[o] <= *y && x >= pb->min[k] - KS_tol_mach10 &&
                                x <= pb->max[k] + KS_tol_mach10);
            if (reach) {
                double w = *y, tt = 0.0;
                int c = 0, flag = 0;
                const int r = te_vmin(k, x, te, 10.0 * KS_tol_knot, &w, &tt, &c, &flag);
                if (flag)
                    *err = 1;
                if (r && (w < *y || c > 0)) {
                    *y = w;
                    *te_out = te;
                    *t = tt;
                    *code = c;
                    answer = 1;
                }
            }
        }
        te = te->next;
    } while (te && te != bnd->te0);
    return answer;
}

} // namespace

extern "C" {

// *v must hold the upper bound on entry and is replaced by the result. The other outputs may be
// null. On a miss *te becomes null and *code 0, while *t keeps its old value.
int ks_x_bnd_rayu_vmin(double u, ks_boundary *bnd, double, double *v, ks_tedge **te, double *t,
                       int *code, int *err)
{
    int e = 0, c = 0;
    ks_tedge *found = nullptr;
    double tt = 0.0;
    if (!v)
        return -1;
    const int r = bnd_vmin(0, u, bnd, v, &found, &tt, &c, &e);
    if (err)
        *err = e;
    if (code)
        *code = c;
    if (te)
        *te = found;
    if (r > 0 && t)
        *t = tt;
    return r;
}

int ks_x_bnd_rayv_umin(double v, ks_boundary *bnd, double, double *u, ks_tedge **te, double *t,
                       int *code, int *err)
{
    int e = 0, c = 0;
    ks_tedge *found = nullptr;
    double tt = 0.0;
    if (!u)
        return -1;
    const int r = bnd_vmin(1, v, bnd, u, &found, &tt, &c, &e);
    if (err)
        *err = e;
    if (code)
        *code = c;
    if (te)
        *te = found;
    if (r > 0 && t)
        *t = tt;
    return r;
}

// A miss is 0 here, not -1 as for a whole loop, and leaves *t and *code unwritten.
int ks_x_te_rayu_vmin(double u, ks_tedge *te, double tol, double *v, double *t, int *code, int *flag)
{
    int c = 0;
    double tt = 0.0;
    if (!v)
        return 0;
    const int r = te_vmin(0, u, te, tol, v, &tt, &c, flag);
    if (r && t)
        *t = tt;
    if (r && code)
        *code = c;
    return r;
}

int ks_x_te_rayv_umin(double v, ks_tedge *te, double tol, double *u, double *t, int *code, int *flag)
{
    int c = 0;
    double tt = 0.0;
    if (!u)
        return 0;
    const int r = te_vmin(1, v, te, tol, u, &tt, &c, flag);
    if (r && t)
        *t = tt;
    if (r && code)
        *code = c;
    return r;
}

// Unlike the tedge form, *t and *code are written after a miss too, as 0, so the result must be
// checked before they are used.
int ks_x_bs_rayu_vmin(double u, ks_spline *bs, double tol, double *v, double *t, int *code,
                      int *flag)
{
    int c = 0;
    double tt = 0.0;
    if (!v)
        return 0;
    const int r = bs_vmin(0, u, bs, tol, v, &tt, &c, flag);
    if (t)
        *t = tt;
    if (code)
        *code = c;
    return r;
}

int ks_x_bs_rayv_umin(double v, ks_spline *bs, double tol, double *u, double *t, int *code,
                      int *flag)
{
    int c = 0;
    double tt = 0.0;
    if (!u)
        return 0;
    const int r = bs_vmin(1, v, bs, tol, u, &tt, &c, flag);
    if (t)
        *t = tt;
    if (code)
        *code = c;
    return r;
}

// *t is written on success only, *code in both cases (0 on a miss).
int ks_x_bs_rayu_vmin_e(double ue, ks_spline *bs, double *v, double *t, int *code)
{
    int c = 0;
    double tt = 0.0;
    if (!v)
        return 0;
    const int r = bs_vmin_e(0, ue, bs, v, &tt, &c);
    if (r && t)
        *t = tt;
    if (code)
        *code = c;
    return r;
}

int ks_x_bs_rayv_umin_e(double ve, ks_spline *bs, double *u, double *t, int *code)
{
    int c = 0;
    double tt = 0.0;
    if (!u)
        return 0;
    const int r = bs_vmin_e(1, ve, bs, u, &tt, &c);
    if (r && t)
        *t = tt;
    if (code)
        *code = c;
    return r;
}

// Counts for one tedge, but a vertex at the end of its pedge is judged by walking on into the
// following tedges, so te must be linked into its loop. Summed over all tedges of a closed loop,
// an odd count means that the point is inside.
int ks_x_bnd_ray(double u, double v, ks_tedge *te, int *flag)
{
    if (flag)
        *flag = 0;
    if (!te || !te->pedge || !te->pedge->bs0)
        return 0;
    int count = 0;
    ks_spline *bs0 = te->pedge->bs0;
    ks_spline *bs = bs0;
    int n = 0;
    const int nbs = te->pedge->nbs > 0 ? te->pedge->nbs : 1 << 30;
    do {
        double lo[2], hi[2], P0[2], P1[2];
        if (ks::bs_end_points(bs, P0, P1)) {
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::fmin(P0[k], P1[k]);
                hi[k] = std::fmax(P0[k], P1[k]);
            }
            // A spline wholly below v cannot meet a ray that goes upwards.
            if (hi[1] >= v) {
                // Tolerance scaled by the spline's position and width in u: from 10 to 30 it is
                // (20 + 20) * KS_tol_knot, and never less than KS_tol_knot.
                const double e = std::fmax(1.0, std::fabs(hi[0] + lo[0]) / 2.0 + (hi[0] - lo[0])) *
                                 KS_tol_knot;
                int r;
                if (lo[0] + e <= u && u <= hi[0] - e) {
                    // The spline is wholly above the point and spans u, and being monotone it
                    // crosses the ray exactly once, so no solve is needed. This count depends on
                    // the pedges having been prepared.
                    if (lo[1] > v) {
                        r = 1;
                    } else {
                        int f = 0;
                        r = ks::x_bs_ray_side(u, v, bs, &f);
                        if (f && flag)
                            *flag = 1;
                    }
                } else {
                    // Also reached when u is outside the spline's range; parity_vertex then finds
                    // P1 off the line and answers 0.
                    r = parity_vertex(u, v, LoopPos{te, bs}, P0, P1, e);
                }
                // The point lies on the pedge, so a parity has no meaning and the partial count is
                // dropped.
                if (r < 0)
                    return r;
                count += r;
            }
        }
        bs = bs->next;
    } while (bs && bs != bs0 && ++n < nbs);
    return count;
}

int ks_x_bnd_rayu(double u, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch, int *err)
{
    // With eps 0 the target can never be met, so r is 0 or -1 and the 1e10 has no influence.
    const int r = bnd_ray_eps(0, u, bnd, cross, touch, 0.0, 1e10, err);
    return r < 0 ? r : 0;
}

int ks_x_bnd_rayv(double v, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch, int *err)
{
    const int r = bnd_ray_eps(1, v, bnd, cross, touch, 0.0, 1e10, err);
    return r < 0 ? r : 0;
}

int ks_x_bnd_rayu_eps(double u, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                      double eps, double target, int *err)
{
    return bnd_ray_eps(0, u, bnd, cross, touch, eps, target, err);
}

int ks_x_bnd_rayv_eps(double v, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                      double eps, double target, int *err)
{
    return bnd_ray_eps(1, v, bnd, cross, touch, eps, target, err);
}

int ks_x_bs_rayu(double u, ks_spline *bs, ks_cp_list **cross, double eps, double target, int *flag)
{
    return bs_ray(0, u, bs, cross, eps, target, flag);
}

int ks_x_bs_rayv(double v, ks_spline *bs, ks_cp_list **cross, double eps, double target, int *flag)
{
    return bs_ray(1, v, bs, cross, eps, target, flag);
}

// te must be the tedge that holds bs, since the search for the spline leaving the line starts from
// this pair.
int ks_x_bs_rayu_e(double ue, ks_spline *bs, ks_tedge *te, ks_cp_list **cross, ks_cp_list **touch,
                   double eps, double target)
{
    return bs_ray_e(0, ue, bs, te, cross, touch, eps, target);
}

int ks_x_bs_rayv_e(double ve, ks_spline *bs, ks_tedge *te, ks_cp_list **cross, ks_cp_list **touch,
                   double eps, double target)
{
    return bs_ray_e(1, ve, bs, te, cross, touch, eps, target);
}

} // extern "C"
