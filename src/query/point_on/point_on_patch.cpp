/*
 * Finds the foot of the perpendicular from a point on one surface patch and whether it lies within
 * a tolerance. The start for the Newton iteration comes either from results already found on the
 * patch's boundaries or from a tree of sub-patches that is split until a piece near the point is
 * almost flat. Both ways end in patch_iteration, which writes the parameters, foot and signed
 * distance into the shared result. The Bezier, homogeneous and power forms come from the patch
 * record and are not released here.
 */
#include "query/point_on/point_on_patch.h"

#include "eval/surface_eval.h"
#include "numerics/linear_solvers.h"
#include "numerics/scalar.h"
#include "core/tolerance.h"

#include <cmath>

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The state of one call, passed down the recursion. Each Newton run writes to the same res, so the
// last run determines what the caller sees.
struct Search {
    const double *P;
    ks_biply *rec;
    ks_surface *Bez;
    ks_surface *hom;
    ks_surface *pow;
    double tol;
    double ua, ub, va, vb;
    ks_pt_on_srf_res *res;
    int *err;
};

// Second-order Newton on the power form towards the foot of P, kept in the
// patch's ranges.  1 converged on a perpendicular foot, 2 a perpendicular
// foot without convergence, 0 singular or trimmed at a range end, -1 no
// perpendicular foot.  The last (u, v), foot and signed distance go to res.
int patch_iteration(Search &s, double u, double v)
{
    const double *P = s.P;
    // The evaluator gets its output as a linked grid: column i is the order in u, row j the order
    // in v. Orders above two in total get a null P, as the iteration does not need them.
    ks_spoint cell[3][3];
    double val[3][3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            cell[j][i].unext = i < 2 ? &cell[j][i + 1] : nullptr;
            cell[j][i].uprev = i > 0 ? &cell[j][i - 1] : nullptr;
            cell[j][i].vnext = j < 2 ? &cell[j + 1][i] : nullptr;
            cell[j][i].vprev = j > 0 ? &cell[j - 1][i] : nullptr;
            cell[j][i].P = i + j <= 2 ? val[j][i] : nullptr;
            val[j][i][0] = val[j][i][1] = val[j][i][2] = 0.0;
        }
    const double *S = val[0][0], *Su = val[0][1], *Suu = val[0][2], *Sv = val[1][0],
                 *Suv = val[1][1], *Svv = val[2][0];
    double prev = 100000.0;
    bool converged = false, singular = false, trimmed = false;
    for (int it = 0; it < 10; ++it) {
        ks_eval_bipow(u, v, 2, 2, s.pow, &cell[0][0]);
        const double D[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
        // Newton on half the squared distance: a, b, e are its second derivatives, gu and gv its
        // gradient. For S = (u, v, 0), P = (1, 2, 3) and a start at (0, 0), a = e = 1, b = 0 and
        // the gradient (-1, -2) give the step (1, 2), straight to the foot.
        const double a = dot3(Su, Su) + dot3(D, Suu);
        const double b = dot3(Su, Sv) + dot3(D, Suv);
        const double e = dot3(Sv, Sv) + dot3(D, Svv);
        const double gu = dot3(Su, D), gv = dot3(Sv, D);
        double duv[2];
        double nu = u, nv = v;
        bool tu = false, tv = false;
        singular = false;
        if (ks_slv_2x2(duv, a, b, -gu, b, e, -gv)) {
            nu = u + duv[0];
            nv = v + duv[1];
            tu = ks_fn_rtrim(&nu, s.ua, s.ub) != 0;
            tv = ks_fn_rtrim(&nv, s.va, s.vb) != 0;
        } else if (s.Bez->poleu != 0 && a != 0.0) {
            // At a collapsed edge only the regular parameter can move.
            nu = u - gu / a;
            tu = ks_fn_rtrim(&nu, s.ua, s.ub) != 0;
        } else if (s.Bez->polev != 0 && e != 0.0) {
            nv = v - gv / e;
            tv = ks_fn_rtrim(&nv, s.va, s.vb) != 0;
        } else {
            singular = true;
            break;
        }
        const double step = std::fabs(nu - u) + std::fabs(nv - v);
        u = nu;
        v = nv;
        trimmed = tu || tv;
        const double scale = std::fabs(Su[0]) + std::fabs(Su[1]) + std::fabs(Su[2]) +
                             std::fabs(Sv[0]) + std::fabs(Sv[1]) + std::fabs(Sv[2]);
        // The step must be short as a length on the surface and no longer shrink more than
        // fourfold. After a step of 4e-9, one of 2e-9 can stop the loop, while one of 1e-10 earns
        // another round.
        if (step * scale < KS_tol_dist && 4.0 * step >= prev) {
            converged = true;
            break;
        }
        prev = step;
    }
    // The parameters are stored even when the answer is 0; S and d then keep their earlier values.
    s.res->uv[0] = u;
    s.res->uv[1] = v;
    if (singular || trimmed)
        return 0;

    double F[3] = {0, 0, 0}, Fu[3] = {0, 0, 0}, Fv[3] = {0, 0, 0};
    // The evaluation is to start from the first node, so the cursor is moved there and put back.
    ks_snode *cursor = s.Bez->node;
    s.Bez->node = s.Bez->node0;
    ks_eval_bisp_1(u, v, s.Bez, F, Fu, Fv);
    s.Bez->node = cursor;
    const double N[3] = {Fu[1] * Fv[2] - Fu[2] * Fv[1], Fu[2] * Fv[0] - Fu[0] * Fv[2],
                         Fu[0] * Fv[1] - Fu[1] * Fv[0]};
    const double D[3] = {F[0] - P[0], F[1] - P[1], F[2] - P[2]};
    for (int i = 0; i < 3; ++i)
        s.res->S[i] = F[i];
    const double dn = dot3(D, N);
    s.res->d = std::sqrt(dot3(D, D));
    // D points from P to the foot, so d is negative when P lies on the side the normal N points
    // to.
    if (dn < 0.0)
        s.res->d = -s.res->d;
    // Holds when the squared length of N x D is below KS_tol_dist2, that is, when D is parallel to
    // N. N = (0, 0, 1) with D = (0, 0, 3) compares 9 with 9 and passes; D = (1, 0, 3) compares 9
    // with 10 and fails.
    if (dn * dn + KS_tol_dist2 > dot3(N, N) * dot3(D, D))
        return converged ? 1 : 2;
    return -1;
}

// 1 when a foot was found in the node's sub-patch, 0 when none, -1 when the
// search went too deep.
int tree_search(Search &s, ks_sp2_tr *node, int depth)
{
    // The -1 is nonzero, so it ends the loops of all callers up the tree, and the final answer is
    // not on.
    if (depth >= 16)
        return -1;
    double ab[2];
    if (!ks_q_pt_on_cake(node->cake, s.P, s.tol, ab))
        return 0;
    const ks_cake *c = node->cake;
    if (c->bend < 0.1) {
        // The position along the flat piece becomes the start: ab[0] = 1 of len1 = 4 in a u range
        // from 0 to 0.5 gives u = 0.125. A side without length starts in the middle.
        const double fu = c->len1 > 0.0 ? ab[0] / c->len1 : 0.5;
        const double fv = c->len2 > 0.0 ? ab[1] / c->len2 : 0.5;
        const double u = node->ua + (node->ub - node->ua) * fu;
        const double v = node->va + (node->vb - node->va) * fv;
        // Only a converged foot counts here; otherwise the next sibling is tried.
        return patch_iteration(s, u, v) == 1 ? 1 : 0;
    }
    ks_sp2_spl(node, s.hom);
    if (!node->child[0]) {
        *s.err = 1; // refused memory: the node could not be split
        return 0;
    }
    // The extra references hold the children during the recursion, and the loop below takes them
    // back on every path, including after an error.
    for (ks_sp2_tr *child : node->child)
        ++child->refs;
    int found = 0;
    for (ks_sp2_tr *child : node->child) {
        found = tree_search(s, child, depth + 1);
        if (found != 0 || *s.err)
            break;
    }
    for (ks_sp2_tr *&child : node->child) {
        --child->refs;
        ks_db_sp2_tr(&child); // children with a parent stay in the tree
    }
    return found;
}

} // namespace

extern "C" {

int ks_pt_on_sply_ge(const double *P, ks_biply *patch, double tol, const ks_pt_on_res *side0,
                     const ks_pt_on_res *side1, const ks_pt_on_res *side2,
                     const ks_pt_on_res *side3, ks_pt_on_srf_res *res, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!res)
        return 0;
    res->on = 0;
    res->u_hit = 0;
    res->v_hit = 0;
    if (!P || !patch || !std::isfinite(tol) || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return 0;
    Search s{};
    s.P = P;
    s.rec = patch;
    s.tol = tol;
    s.res = res;
    s.err = err;
    // The forms are requested in a chain, so a failure at any stage leaves pow null and one test
    // covers all three.
    s.Bez = ks_Bez_biply(patch);
    s.hom = s.Bez ? ks_Bezh_biply(patch) : nullptr;
    s.pow = s.hom ? ks_pow_biply(patch) : nullptr;
    if (!s.pow || s.Bez->dim != 3 || !s.Bez->node0 || !s.Bez->noden) {
        *err = 1;
        return 0;
    }
    s.ua = *s.Bez->node0->u;
    s.ub = *s.Bez->noden->u;
    s.va = *s.Bez->node0->v;
    s.vb = *s.Bez->noden->v;

    const ks_pt_on_res *sides[4] = {side0, side1, side2, side3};
    for (int k = 0; k < 4; ++k) {
        if (!sides[k])
            continue;
        if (k == 1 || k == 3) {
            res->u_hit = 1;
            // Sides 1 and 3 have constant u, sides 0 and 2 constant v. If both of a pair are
            // given, the later one replaces the earlier.
            res->u_val = k == 1 ? s.ub : s.ua;
            res->u_res = *sides[k];
        } else {
            res->v_hit = 1;
            res->v_val = k == 0 ? s.va : s.vb;
            res->v_res = *sides[k];
        }
    }
    if (res->u_hit || res->v_hit) {
        // The boundary answers give the start: the parameter each found along
        // its boundary, or the other boundary's value when it found none.
        const double u_fall = res->u_hit ? res->u_val : 0.5 * (s.ua + s.ub);
        const double v_fall = res->v_hit ? res->v_val : 0.5 * (s.va + s.vb);
        const double a = res->u_hit && res->u_res.foot_ok  ? res->u_res.foot_t
                         : res->u_hit && res->u_res.end_ok ? res->u_res.end_t
                                                           : v_fall;
        const double b = res->v_hit && res->v_res.foot_ok  ? res->v_res.foot_t
                         : res->v_hit && res->v_res.end_ok ? res->v_res.end_t
                                                           : u_fall;
        double u, v;
        if (res->u_hit && res->v_hit) {
            // Two boundaries give two estimates per parameter, which are averaged: side 1 at u = 1
            // and a foot at u = 0.9 on side 0 start the iteration at 0.95.
            u = 0.5 * (b + res->u_val);
            v = 0.5 * (a + res->v_val);
        } else if (res->v_hit) {
            u = b;
            v = res->v_val;
        } else {
            u = res->u_val;
            v = a;
        }
        if (patch_iteration(s, u, v) > 0)
            res->on = std::fabs(res->d) <= tol ? 1 : 0;
        // With boundary results the return value is 1 whether or not P is on the patch; the caller
        // must read res->on.
        return 1;
    }

    // The box of the control net holds the patch.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const ks_snode *row = s.Bez->node0;
    for (int j = 0; j <= s.Bez->mv && row; ++j, row = row->vnext) {
        const ks_snode *n = row;
        for (int i = 0; i <= s.Bez->mu && n; ++i, n = n->unext)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], n->Pw[k]);
                hi[k] = std::fmax(hi[k], n->Pw[k]);
            }
    }
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double o = P[k] < lo[k] ? lo[k] - P[k] : (P[k] > hi[k] ? P[k] - hi[k] : 0.0);
        d2 += o * o;
    }
    if (d2 > tol * tol)
        return 0;
    ks_sp2_tr *tree = ks_tree_biply(patch, err);
    if (!tree || *err) {
        *err = 1;
        return 0;
    }
    const int found = tree_search(s, tree, 0);
    ks_db_sp2_tr(&tree); // freed unless the record keeps it
    if (*err)
        return 0;
    res->on = found == 1 && std::fabs(res->d) <= tol ? 1 : 0;
    return res->on;
}

int ks_pt_on_sply(const double *P, ks_biply *patch, double tol, ks_pt_on_srf_res *res, int *err)
{
    return ks_pt_on_sply_ge(P, patch, tol, nullptr, nullptr, nullptr, nullptr, res, err);
}

} // extern "C"
