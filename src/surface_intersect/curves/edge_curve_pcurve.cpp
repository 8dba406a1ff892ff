// The walk of a 3-D spline across the bispan cells of its surface and the
// pcurve fitted piece by piece along it.
#include <cmath>

#include "curve/records/curve_records.h"
#include "curve/forms/spline_compat.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "mapping/pullback/curve_pullback.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/point/point_grid.h"
#include "query/derivatives/curve_on_surface_derivatives.h"
#include "query/point_on/point_on_surface.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/derivatives/surface_directions.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/curves/edge_curve_pcurve.h"
#include "surface_intersect/curves/edge_spline_uv.h"
#include "surface_intersect/curves/pcurve_walk_internal.h"

namespace {

// Carries a 3-D spline across the bispan cells of a surface and joins the uv curves fitted cell by
// cell into one. The outer call builds the cell grid, lets the fit walk it and frees it; the walk
// repeatedly chooses the cell ahead, takes the next exit as the end of the piece, trims, pulls
// back, and starts again from the fitted end. Choosing a cell rests on the tangent in uv,
// confirmed by comparing where the spline leaves the candidate cells. Crossings are stored in a
// cell before its exits are read, and the searches move the current node of surface and spline.
double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The ends are written before the finite test, so *a and *b mean something only when the answer is
// true.
bool domain_of(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return std::isfinite(*a) && std::isfinite(*b);
}

// Every control point (and weight) finite.
bool finite_spline(const ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    // The walk covers n + m nodes, and a list that ends early fails instead of being followed past
    // its end. A null spline is not caught here: callers run domain_of first.
    const long count = static_cast<long>(bs->n) + bs->m;
    const ks_cnode *c = bs->node0;
    for (long k = 0; k < count; ++k, c = c->next) {
        if (!c || !c->Pw)
            return false;
        for (int j = 0; j < dimh; ++j)
            if (!std::isfinite(c->Pw[j]))
                return false;
    }
    return true;
}

// The uv of the spline's point P (tangent T) on the surface: at a pole its
// pole parameters, else the global closest point.  1 found; 0 not found
// (*err untouched); -1 with *err set.
int point_uv(ks_surface *srf, const double *P, const double *T, double *uv, int *err)
{
    int e = 0;
    double duv[2];
    // The pole test comes first because a whole parameter line meets in one point there, so a
    // closest-point search cannot settle the free parameter; the tangent is handed in for that. An
    // error code outranks a result of 1.
    if (ks_srf_sing_duv(srf, P, T, 0, uv, duv, &e) == 1 && !e)
        return 1;
    if (e) {
        *err = e;
        return -1;
    }
    if (ks_cls_pt_srf(srf, P, uv, &e) == 1 && !e)
        return 1;
    if (e) {
        *err = e;
        return -1;
    }
    return 0;
}

// The spline's neighbours of the cell: across u on the side of a, across v
// on the side of b, and the diagonal one.
ks_bsxbi *across_u(ks_bsxbi *c, int a) { return a > 0 ? c->unext : c->uprev; }
ks_bsxbi *across_v(ks_bsxbi *c, int b) { return b > 0 ? c->vnext : c->vprev; }

// Takes a side code plus a direction sign, -3 to 3, back to -2 to 2: 3 becomes 2, 2 becomes 1, and
// 1 or 0 becomes 0.
int toward_zero(int x) { return x > 0 ? x - 1 : (x < 0 ? x + 1 : 0); }

// The decision by a uv: the cell among A and B whose bispan holds uv.
ks_bsxbi *cell_of_uv(ks_surface *srf, const double *uv, ks_bsxbi *A, ks_bsxbi *B)
{
    // The search works by moving srf->node, so the caller's node is put back before the cells are
    // compared. Cells are matched by node address; a uv in neither gives null.
    ks_snode *const saved = srf->node;
    ks_find_snode(uv[0], uv[1], srf);
    ks_snode *const at = srf->node;
    srf->node = saved;
    if (A && A->snode == at)
        return A;
    if (B && B->snode == at)
        return B;
    return nullptr;
}

// On a closed surface a point on the seam has two parameters: the one on
// the side of cell is kept, so that the step from it reads the cell's sides.
void onto_cell_side_of_seam(const ks_surface *srf, const ks_bsxbi *cell, double *uv)
{
    const double tk = KS_tol_knot;
    const ks_snode *n = cell->snode;
    if (srf->formu > 0) {
        const double umin = *srf->node0->u, umax = *srf->noden->u;
        // With u running from 0 to 4 and a cell from 3 to 4, a point found at u = 0 becomes u = 4.
        // Left at 0, it would look three units away from the side it lies on.
        if (std::fabs(uv[0] - umin) <= tk && std::fabs(*n->unext->u - umax) <= tk)
            uv[0] = umax;
        else if (std::fabs(uv[0] - umax) <= tk && std::fabs(*n->u - umin) <= tk)
            uv[0] = umin;
    }
    if (srf->formv > 0) {
        const double vmin = *srf->node0->v, vmax = *srf->noden->v;
        if (std::fabs(uv[1] - vmin) <= tk && std::fabs(*n->vnext->v - vmax) <= tk)
            uv[1] = vmax;
        else if (std::fabs(uv[1] - vmax) <= tk && std::fabs(*n->v - vmin) <= tk)
            uv[1] = vmin;
    }
}

} // namespace

extern "C" {

// Of two cells, chooses the one the spline leaves first after t. A missing candidate hands the
// choice to the other without any test. Null with *err 0 means that no decision was possible, for
// example because the deciding point is not on the surface within tol.
ks_bsxbi *ks_bsxbi_pick(ks_spline *ebs, double t, ks_surface *srf, ks_bsxbi *A, ks_bsxbi *B, double tol,
                        int *onside, int *err)
{
    int dummy_on = 0, dummy_err = 0;
    int &on = onside ? *onside : dummy_on;
    int &e = err ? *err : dummy_err;
    on = 0;
    e = 0;
    if (!A)
        return B;
    if (!B)
        return A;
    if (!ebs || !srf)
        return nullptr;
    // Both cells get their crossings with the spline computed first, since ks_bsxbi_next_exit is
    // given only a parameter and a cell and has nothing else to read them from.
    ks_bsxbi_edge_x(ebs, tol, A, srf, &e);
    if (e)
        return nullptr;
    ks_bsxbi_edge_x(ebs, tol, B, srf, &e);
    if (e)
        return nullptr;
    const double tk = KS_tol_knot;
    const double xa = ks_bsxbi_next_exit(t, A), xb = ks_bsxbi_next_exit(t, B);
    // HUGE_VAL stands for no further exit. If neither cell has one, the spline's end point
    // decides; if just one has, that cell is chosen.
    const bool has_a = xa != HUGE_VAL, has_b = xb != HUGE_VAL;
    double P[3], uv[2];
    if (!has_a) {
        if (has_b)
            return B;
        double a, b;
        if (!domain_of(ebs, &a, &b) || ks_eval_bs_0(b, ebs, P) < 0)
            return nullptr;
        int pe = 0;
        if (ks_pt_on_srf(srf, P, &uv[0], &uv[1], tol, &pe) != 1)
            return nullptr;
        return cell_of_uv(srf, uv, A, B);
    }
    // With t = 0.2 and exits at 0.5 for A and 0.7 for B, A is chosen. Exits closer than the knot
    // tolerance count as equal and go on to the half-way test.
    if (!has_b || std::fabs(xa - xb) >= tk)
        return (!has_b || xa < xb) ? A : B;
    // Both leave at the same parameter: the point half-way there decides,
    // and lies on their shared side when it is within the knot tolerance.
    if (ks_eval_bs_0(0.5 * (t + xa), ebs, P) < 0)
        return nullptr;
    int pe = 0;
    if (ks_pt_on_srf(srf, P, &uv[0], &uv[1], tol, &pe) != 1)
        return nullptr;
    // The shared side is the low side of whichever cell lies higher in that direction, hence A's
    // own knot for a previous neighbour and B's for a next one. Cells that are not direct
    // neighbours leave onside at 0.
    if (B == A->uprev)
        on = std::fabs(uv[0] - *A->snode->u) <= tk;
    else if (B == A->unext)
        on = std::fabs(uv[0] - *B->snode->u) <= tk;
    else if (B == A->vprev)
        on = std::fabs(uv[1] - *A->snode->v) <= tk;
    else if (B == A->vnext)
        on = std::fabs(uv[1] - *B->snode->v) <= tk;
    return cell_of_uv(srf, uv, A, B);
}

// Proposes a cell from the position and the uv direction at t, then has ks_bsxbi_pick confirm it.
// *uncertain 1 marks an answer the caller should not rely on alone, usually the old cell. Null can
// come with *err 0: for unusable arguments, a tangent that does not map to uv, or a spline too
// close to the surface normal at a side.
ks_bsxbi *ks_bsxbi_step(ks_surface *srf, ks_spline *ebs, double t, double u, double v, ks_bsxbi *cell,
                        double tol, int *uncertain, int *err)
{
    int dummy_unc = 0, dummy_err = 0;
    int &unc = uncertain ? *uncertain : dummy_unc;
    int &e = err ? *err : dummy_err;
    unc = 0;
    e = 0;
    if (!srf || !ebs || !cell || !cell->snode || !cell->snode->unext || !cell->snode->vnext ||
        !std::isfinite(t) || !std::isfinite(u) || !std::isfinite(v))
        return nullptr;
    const double tk = KS_tol_knot, td = KS_tol_dist;
    const double ul = *cell->snode->u, vl = *cell->snode->v;
    const double uh = *cell->snode->unext->u, vh = *cell->snode->vnext->v;
    double Sll[3], Shl[3], Shh[3], Slh[3];
    if (ks_eval_srf_0(ul, vl, srf, Sll) < 0 || ks_eval_srf_0(uh, vl, srf, Shl) < 0 ||
        ks_eval_srf_0(uh, vh, srf, Shh) < 0 || ks_eval_srf_0(ul, vh, srf, Slh) < 0) {
        e = 1;
        return nullptr;
    }
    // The spline's point and direction just after t: a t at a knot is moved
    // onto it, so that the span after it is evaluated.
    double a, b;
    if (!domain_of(ebs, &a, &b)) {
        e = 1;
        return nullptr;
    }
    t = t < a ? a : (t > b ? b : t);
    ks_find_cnode(t, ebs);
    if (ebs->node && ebs->node->next && ebs->node->next->t && std::fabs(*ebs->node->next->t - t) <= tk) {
        t = *ebs->node->next->t;
        ks_find_cnode_r(t, ebs);
    }
    double P[3], T[3], duv[2];
    if (ks_eval_bs_0_t(t, ebs, P, T) < 0) {
        e = 1;
        return nullptr;
    }
    int me = 0;
    if (ks_srf_dV_map_duv(srf, T, u, v, duv, &me) != 1 || me) {
        e = me;
        return nullptr;
    }

    // A codes the u side and B the v side: -2 low, 2 high, 0 neither. The 3-D distance to a corner
    // counts as well as the parameter gap, so a point at the low-low corner gets -2 in both even
    // if its uv is slightly off.
    int A = 0, B = 0;
    if (std::fabs(u - ul) < td || dist3(P, Sll) < td || dist3(P, Slh) < td)
        A = -2;
    else if (std::fabs(u - uh) < td || dist3(P, Shl) < td || dist3(P, Shh) < td)
        A = 2;
    if (std::fabs(v - vl) < td || dist3(P, Sll) < td || dist3(P, Shl) < td)
        B = -2;
    else if (std::fabs(v - vh) < td || dist3(P, Shh) < td || dist3(P, Slh) < td)
        B = 2;
    // Away from the sides proper, a margin of a tenth of the cell counts as near. Only the closer
    // side is kept, so such a point is not treated as a corner: in a unit cell, u = 0.95 and v =
    // 0.08 give A = 2 and B = 0.
    if (A == 0 && B == 0) {
        const double mu = 0.1 * std::fabs(uh - ul), mv = 0.1 * std::fabs(vh - vl);
        B = std::fabs(v - vl) < mv ? -2 : (std::fabs(v - vh) < mv ? 2 : 0);
        A = std::fabs(u - ul) < mu ? -2 : (std::fabs(u - uh) < mu ? 2 : 0);
        if (A && B) {
            const double du_side = A < 0 ? std::fabs(u - ul) : std::fabs(u - uh);
            const double dv_side = B < 0 ? std::fabs(v - vl) : std::fabs(v - vh);
            if (du_side < dv_side)
                B = 0;
            else
                A = 0;
        }
    }
    if (A || B) {
        // At a side the spline must cross the surface's sides, not run
        // along its normal.
        double Q[3], N[3];
        if (ks_eval_srf_0_n(u, v, srf, Q, N) != 0)
            return nullptr;
        if (std::fabs(N[0] * T[0] + N[1] * T[1] + N[2] * T[2]) > 0.1)
            return nullptr;
    }
    const int su = std::fabs(duv[0]) < tk ? 0 : (duv[0] >= 0 ? 1 : -1);
    const int sv = std::fabs(duv[1]) < tk ? 0 : (duv[1] >= 0 ? 1 : -1);
    // On the high u side (A = 2), moving up in u gives 3, then 2: cross. Moving along the side
    // gives 2, then 1: undecided between both cells. Turning back gives 1, then 0: stay.
    const int ca = toward_zero(A + su), cb = toward_zero(B + sv);
    const int aa = ca < 0 ? -ca : ca, ab = cb < 0 ? -cb : cb;

    ks_bsxbi *const nu = aa ? across_u(cell, ca) : nullptr;
    ks_bsxbi *const nv = ab ? across_v(cell, cb) : nullptr;
    // The diagonal cell is reached across u first, then v, so it is null whenever the u neighbour
    // is.
    ks_bsxbi *const diag = nu && ab ? across_v(nu, cb) : nullptr;

    // The target, or two candidates to pick between.
    ks_bsxbi *target = nullptr, *c1 = nullptr, *c2 = nullptr;
    bool two = false;
    if (aa == 0 && ab == 0) {
        return cell;
    } else if (aa == 0 && ab == 2) {
        target = nv;
        // No neighbour means the edge of the grid. The old cell is returned as uncertain, which
        // makes ks_bsxbi_step_wrap try the other side of a seam.
        if (!nv) {
            unc = 1;
            return cell;
        }
    } else if (aa == 2 && ab == 0) {
        target = nu;
        if (!nu) {
            unc = 1;
            return cell;
        }
    } else if (aa == 0 && ab == 1) {
        if (!nv)
            return cell;
        two = true, c1 = cell, c2 = nv;
    } else if (aa == 1 && ab == 0) {
        if (!nu)
            return cell;
        two = true, c1 = cell, c2 = nu;
    } else if (aa == 1 && ab == 1) {
        // The spline sits at a corner with no clear direction in u or v, so nothing favours a
        // cell.
        unc = 1;
        return cell;
    } else if (aa == 2 && ab == 2) {
        // Leaving through a corner leads to the diagonal cell. At the grid's edge the remaining
        // neighbour is proposed, but unc stays 1 even if it is confirmed below, so the seam is
        // tried before that neighbour is accepted.
        if (!nu) {
            unc = 1;
            target = nv ? nv : cell;
        } else if (!nv) {
            unc = 1;
            target = nu;
        } else {
            target = diag;
        }
    } else if (aa == 2 && ab == 1) {
        // The spline crosses u while running along a v side, so the choice is between the u
        // neighbour and the cell beyond it in v. A null second candidate is allowed: ks_bsxbi_pick
        // then returns the first.
        if (!nu) {
            unc = 1;
            two = true, c1 = cell, c2 = nv;
        } else if (!nv) {
            target = nu;
        } else {
            two = true, c1 = nu, c2 = diag;
        }
    } else { // aa == 1, ab == 2
        if (!nv) {
            unc = 1;
            two = true, c1 = cell, c2 = nu;
        } else if (!nu) {
            target = nv;
        } else {
            two = true, c1 = nv, c2 = diag;
        }
    }
    if (two) {
        int on = 0;
        target = ks_bsxbi_pick(ebs, t, srf, c1, c2, tol, &on, &e);
        if (e)
            return nullptr;
        // The spline runs on the side shared with the current cell, so either cell would do; the
        // walk stays put and reports doubt.
        if ((c1 == cell || c2 == cell) && on) {
            unc = 1;
            return cell;
        }
    }
    if (!target) {
        unc = 1;
        return cell;
    }
    if (target == cell)
        return cell;
    int on = 0;
    // The tangent speaks only for the point at t. Comparing the exits of the target and the old
    // cell checks that the spline really goes on into the target before the walk moves there.
    ks_bsxbi *conf = ks_bsxbi_pick(ebs, t, srf, target, cell, tol, &on, &e);
    if (e)
        return nullptr;
    if (conf == target && !on)
        return target;
    unc = 1;
    return cell;
}

// Repeats an uncertain step from the other parameters of a seam point. *u and *v are in and out:
// they change only when a wrapped start gives a certain answer, so a caller can detect a seam
// crossing by comparing them. Otherwise the plain answer is returned, without a sign that it was
// uncertain.
ks_bsxbi *ks_bsxbi_step_wrap(ks_surface *srf, ks_spline *ebs, double t, double *u, double *v, ks_bsxbi *cell,
                             double tol, int *err)
{
    int dummy_err = 0;
    int &e = err ? *err : dummy_err;
    e = 0;
    if (!srf || !u || !v || !cell || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u)
        return nullptr;
    int unc = 0;
    ks_bsxbi *plain = ks_bsxbi_step(srf, ebs, t, *u, *v, cell, tol, &unc, &e);
    if (e)
        return nullptr;
    if (plain && !unc)
        return plain;
    const double tk = KS_tol_knot;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    bool wu = false, wv = false;
    double uw = *u, vw = *v;
    // On a surface closed in u from 0 to 4, a point at u = 4 is tried again at u = 0, and the
    // reverse.
    if (srf->formu > 0 && std::fabs(*u - umin) <= tk)
        wu = true, uw = umax;
    else if (srf->formu > 0 && std::fabs(*u - umax) <= tk)
        wu = true, uw = umin;
    if (srf->formv > 0 && std::fabs(*v - vmin) <= tk)
        wv = true, vw = vmax;
    else if (srf->formv > 0 && std::fabs(*v - vmax) <= tk)
        wv = true, vw = vmin;
    // One direction is wrapped at a time before both, and both only when the point lies on both
    // seams.
    const double tries[3][2] = {{uw, *v}, {*u, vw}, {uw, vw}};
    const bool use[3] = {wu, wv, wu && wv};
    for (int k = 0; k < 3; ++k) {
        if (!use[k])
            continue;
        ks_find_snode(tries[k][0], tries[k][1], srf);
        ks_bsxbi *start = ks_bsxbi_find(cell, srf->node);
        if (!start)
            continue;
        int unc2 = 0;
        ks_bsxbi *c = ks_bsxbi_step(srf, ebs, t, tries[k][0], tries[k][1], start, tol, &unc2, &e);
        if (e)
            return nullptr;
        if (c && !unc2) {
            *u = tries[k][0];
            *v = tries[k][1];
            return c;
        }
    }
    return plain;
}

// Status 1 is a fitted curve; 0 is an exact plane result, or null for an empty parameter range; -1
// is a failure. *err is written only on errors, so the caller must clear it first: -1 with *err
// untouched means the spline could not be followed on the surface within tolerance.
ks_spline *ks_pebs_ebs_srf_fit(ks_spline *ebs, ks_surface *srf, ks_bsxbi *grid, double tol, double pb_tol,
                               int *status, int *err)
{
    int dummy_status = 0, dummy_err = 0;
    int &st = status ? *status : dummy_status;
    int &fe = err ? *err : dummy_err;
    st = -1;
    if (!ebs || !srf || !grid || ebs->dim != 3 || srf->dim != 3 || !std::isfinite(tol) ||
        !std::isfinite(pb_tol)) {
        fe = -1;
        return nullptr;
    }
    double t0, t1;
    // domain_of must run first, as it proves the node list that finite_spline then reads.
    if (!domain_of(ebs, &t0, &t1) || !finite_spline(ebs)) {
        fe = -1;
        return nullptr;
    }

    // A spline of degree up to 2 in a plane maps exactly, control point by
    // control point.
    const bool planar = ks_get_srf_type(srf) == KS_PLANE;
    double puv[2] = {0, 0}, pP[3] = {0, 0, 0}, pSu[3], pSv[3], pN[3];
    ks_spoint S[3];
    ks_srfd sd;
    int plane_ok = 0;
    if (planar) {
        ks_set_sp1(&S[0], &S[1], &S[2], pP, pSu, pSv);
        ks_set_srfdat(srf, puv, pP, pSu, pSv, pN, &S[0], nullptr, &sd);
        plane_ok = ks_srfd_init_pl(&sd);
        if (plane_ok && ebs->m <= 2) {
            int e = 0;
            ks_spline *r = ks_pebs_ebs_pl(ebs, &sd, &e);
            if (!r) {
                fe = e ? e : 1;
                return nullptr;
            }
            st = 0;
            return r;
        }
    }

    // The start on the surface.
    double P[3], T[3], uv[2];
    if (ks_eval_bs_0_t(t0, ebs, P, T) < 0) {
        fe = 1;
        return nullptr;
    }
    {
        const int r = point_uv(srf, P, T, uv, &fe);
        if (r < 0)
            return nullptr;
        if (r == 0) {
            fe = 1;
            return nullptr;
        }
    }
    double Q[3];
    if (ks_eval_srf_0(uv[0], uv[1], srf, Q) < 0) {
        fe = 1;
        return nullptr;
    }
    // A start point off the surface is a refusal, not an error: status stays -1 and *err is left
    // alone.
    if (dist3(P, Q) > KS_tol_dist + tol)
        return nullptr;
    ks_find_snode(uv[0], uv[1], srf);
    ks_bsxbi *cell = ks_bsxbi_find(grid, srf->node);
    if (!cell)
        return nullptr;
    {
        int e = 0;
        ks_bsxbi_edge_x(ebs, tol, cell, srf, &e);
        if (e) {
            fe = e;
            return nullptr;
        }
    }
    // Tested only after the start was found on the surface, so an empty range reports 0 only for a
    // spline that begins there.
    if (!(t0 < t1)) {
        st = 0;
        return nullptr;
    }

    const double tk = KS_tol_knot;
    ks_spline *pieces = nullptr;
    bool first = true, failed = false;
    double l = t0;
    // For real errors: frees the pieces gathered so far and passes the code on. The failed flag is
    // the other way out, giving up without touching *err.
    auto fail_with = [&](int e) -> ks_spline * {
        ks_db_bs_loop(&pieces);
        fe = e;
        st = -1;
        return nullptr;
    };
    // At the top of each round, pieces cover t0 to l and uv is the surface parameter of the spline
    // at l, on the seam side that the last piece ended on.
    while (l < t1) {
        int e = 0;
        ks_bsxbi *next = ks_bsxbi_step_wrap(srf, ebs, l, &uv[0], &uv[1], cell, tol, &e);
        if (e)
            return fail_with(e);
        if (!next) {
            failed = true;
            break;
        }
        cell = next;
        // Needed even after the step, which can return a cell without having computed its
        // crossings.
        ks_bsxbi_edge_x(ebs, tol, cell, srf, &e);
        if (e)
            return fail_with(e);

        // The end of the piece inside this cell: the next exit, passing over
        // places where the spline only touches a side.
        double m = ks_bsxbi_next_exit(l, cell);
        // An exit within the knot tolerance of the end is moved onto it, so no sliver is left for
        // another round.
        if (m == HUGE_VAL || std::fabs(m - t1) <= tk)
            m = t1;
        // At each exit the step is asked again. The same cell with unchanged uv means the spline
        // only touched the side, and the piece runs on to the next exit.
        while (m < t1) {
            double Pm[3], Tm[3], uvm[2];
            if (ks_eval_bs_0_t(m, ebs, Pm, Tm) < 0)
                break;
            int pe = 0;
            if (point_uv(srf, Pm, Tm, uvm, &pe) != 1)
                break;
            onto_cell_side_of_seam(srf, cell, uvm);
            // Copies go to the step so that a wrap shows. On a closed surface the spline can cross
            // the seam back into the same cell, and only the jump in uv tells this from a touch.
            double uw = uvm[0], vw = uvm[1];
            ks_bsxbi *c = ks_bsxbi_step_wrap(srf, ebs, m, &uw, &vw, cell, tol, &e);
            if (e)
                return fail_with(e);
            if (c != cell || std::fabs(uw - uvm[0]) > tk || std::fabs(vw - uvm[1]) > tk)
                break;
            const double m2 = ks_bsxbi_next_exit(m, cell);
            m = (m2 == HUGE_VAL || std::fabs(m2 - t1) <= tk) ? t1 : m2;
        }

        ks_spline *piece = ks_bs_trim(l, m, ebs);
        if (!piece) {
            failed = true;
            break;
        }
        // A plane without a usable frame gives up after this piece, though an error from the patch
        // or the pullback is still reported first.
        if (planar && !plane_ok)
            failed = true;
        if (!ks_pcurve_walk::cell_patch(cell, srf, &e)) {
            ks_db_bs(&piece);
            return fail_with(e);
        }
        srf->node = cell->snode;
        ks_spline *res = nullptr;
        // The first piece finds its own start; later ones are given the uv where the previous one
        // ended, so that the pieces join.
        const int prc = rma_pullback(reinterpret_cast<ks_ob *>(cell->bez), reinterpret_cast<ks_ob *>(piece), l,
                     first ? nullptr : uv, nullptr, m, nullptr, nullptr, pb_tol, 8, &res);
        first = false;
        ks_db_bs(&piece);
        if (!res)
            return fail_with(-1);
        if (prc > 0) {
            // The pullback kept a piece that misses its tolerance: the
            // spline does not lie where the walk placed it.
            ks_db_bs_loop(&res);
            failed = true;
            break;
        }
        if (!pieces)
            pieces = res;
        else
            ks_bs_app_bsl(pieces, res);
        l = m;
        if (failed)
            break;
        // The pieces form a ring, so the one before the head is the newest. Its fitted end, not a
        // new projection of the 3-D point, starts the next round, which avoids a gap and keeps the
        // seam side.
        ks_spline *last = pieces->prev;
        double a, b, E[2];
        if (!domain_of(last, &a, &b) || ks_eval_bs_0(b, reinterpret_cast<ks_ob *>(last), E) < 0)
            return fail_with(1);
        uv[0] = E[0];
        uv[1] = E[1];
    }
    if (failed) {
        ks_db_bs_loop(&pieces);
        st = -1;
        return nullptr;
    }
    ks_spline *merged = ks_bs_from_bsl(pieces);
    if (!merged)
        return fail_with(1);
    st = 1;
    return merged;
}

// Builds a grid for this one call. The status is dropped, so null with *err untouched covers both
// a spline that could not be followed and one with an empty range. *err is not cleared on success.
ks_spline *ks_ebs_to_pebs(ks_spline *ebs, ks_surface *srf, double tol, double pb_tol, int *err)
{
    int dummy_err = 0;
    int &fe = err ? *err : dummy_err;
    ks_bsxbi *grid = ks_bld_bsxbi(srf);
    if (!grid) {
        fe = 1;
        return nullptr;
    }
    int status = 0, e = 0;
    ks_spline *r = ks_pebs_ebs_srf_fit(ebs, srf, grid, tol, pb_tol, &status, &e);
    ks_db_bsxbi(0, &grid);
    if (e) {
        fe = e;
        if (r)
            ks_db_bs_loop(&r);
        return nullptr;
    }
    return r;
}

} // extern "C"
