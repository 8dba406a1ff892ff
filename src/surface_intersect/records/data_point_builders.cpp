// Builders of intersection points at edge crossings and poles, and the
// refinement of a guessed intersection point onto both surfaces.
#include "surface_intersect/records/data_point_builders.h"

#include <cmath>
#include <cstring>

#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "query/derivatives/surface_directions.h"
#include "query/surface_closest/surface_foot.h"
#include "eval/span_location.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/pole_branches.h"

namespace {

ks_ob *as_ob(ks_surface *s)
{
    return static_cast<ks_ob *>(s);
}

// The sum of absolute components is at least the Euclidean length, so a vector whose sum is below
// a tolerance is itself shorter than that tolerance; no square root is needed.
double l1(const double *a)
{
    return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The quadrant of one-sided evaluation looking into the bispan of node from
// (u, v): u+ when nearer u0 than u1, v+ when nearer v0 than v1.
int inward_quadrant(const ks_snode *node, double u, double v)
{
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    ks_get_corner_uv(node, 0, &u0, &v0);
    ks_get_corner_uv(node, 2, &u1, &v1);
    // The comparison is strict, so a value exactly midway between the corners looks towards the
    // lower one. On a bispan from (0, 0) to (1, 1), the point (0, 1) gives up true and vp false,
    // hence quadrant 4: u rising, v falling.
    const bool up = std::fabs(u - u0) < std::fabs(u1 - u);
    const bool vp = std::fabs(v - v0) < std::fabs(v1 - v);
    if (up)
        return vp ? 1 : 4;
    return vp ? 2 : 3;
}

// Point and partials to second order in the quadrant looking into the
// bispan of node; the span cursor is set to node.  False on failure.
bool eval_inward(ks_surface *s, ks_snode *node, double u, double v, int *quadrant, double S[6][3])
{
    // The cursor stays on node after the call. The callers here rely on that, since their later
    // normal evaluation on the same surface uses this span too.
    s->node = node;
    *quadrant = inward_quadrant(node, u, v);
    // S receives the point, then Su, Sv, Suu, Suv, Svv; the builder below relies on indices 3 and
    // 5 being the pure second partials.
    double *out[6] = {S[0], S[1], S[2], S[3], S[4], S[5]};
    return ks_eval2_n(u, v, as_ob(s), *quadrant, 2, out) >= 0;
}

// The record goes in at the tail, so a ring keeps the order in which its points were built. On
// refused memory the ring is left as it was.
ks_xssd *new_xssd(ks_xssd **ring)
{
    void *block = ks_al_mem(sizeof(ks_xssd));
    if (!block)
        return nullptr;
    ks_xssd *x = static_cast<ks_xssd *>(block);
    std::memset(x, 0, sizeof(ks_xssd));
    // The record must be a ring of one before the insertion, because ks_xssd_insert reads its prev
    // as the last record of the ring being spliced in.
    x->next = x->prev = x;
    ks_xssd_insert(ring, x);
    return x;
}

// A branch along which the intersection crosses the pole.
bool crossing_pair(const int *s)
{
    return (s[0] == 1 && s[1] == -1) || (s[0] == -1 && s[1] == 1);
}

// The signs on B are examined only when both is set, that is at a point that is a pole of both
// surfaces; with a single pole, signA alone decides.
bool usable_branch(const ks_xss_sing_pt *b, bool both)
{
    return b->status != 0 && b->degen == 0 && b->sense != 0 && crossing_pair(b->signA) &&
           (!both || crossing_pair(b->signB));
}

// The ring already holds a point of the same sense (sgn +1: a start, code
// below 0; sgn -1: an end) within half a degree of sgn dir.
bool same_sense_near(ks_xssd *ring, int sgn, const double *dir)
{
    // The loop below reads x before testing it, so an empty ring has to be answered first; the
    // first usable branch is therefore accepted without comparison.
    if (!ring)
        return false;
    const double d[3] = {sgn * dir[0], sgn * dir[1], sgn * dir[2]};
    ks_xssd *x = ring;
    do {
        // Points of opposite sense are kept even when their directions agree. With a start heading
        // (1, 0, 0) on the ring, an end built from dir (-1, 0, 0) also has dV (1, 0, 0), yet its
        // code 2 differs in sign from -2 and it is added.
        const bool same = sgn > 0 ? x->s_e_i < 0 : x->s_e_i > 0;
        // The product is the cosine of the angle between the two directions only if both have unit
        // length, so dir is expected to be normalized.
        if (same && dot3(x->dV, d) > KS_tol_parall)
            return true;
        x = x->next;
    } while (x != ring);
    return false;
}

// duv is turned by the same sgn that branch_point applies to dV, so the parameter direction and
// the 3-D direction keep describing the same way along the curve.
void fill_side(ks_xssd_side *s, ks_snode *node, const double *uv, const double *duv, int sgn,
               int sing)
{
    s->node = node;
    s->pV[0] = uv[0];
    s->pV[1] = uv[1];
    s->dpV[0] = sgn * duv[0];
    s->dpV[1] = sgn * duv[1];
    s->sing = sing;
}

// A new point on the ring through V heading along sgn dir (a start for sgn
// +1, an end for -1); null, with the ring and the branch list freed and
// *err set, when memory runs out.
ks_xssd *branch_point(ks_xssd **ring, ks_xss_sing_pt **list, ks_spAspB *pair, int V_id,
                      const double *V, int sgn, const double *dir, int *err)
{
    ks_xssd *x = new_xssd(ring);
    if (!x) {
        if (err)
            *err = 1;
        // Ring and list are released here through the caller's own pointers, which become null;
        // the caller must return at once and not go on stepping through the branch list.
        ks_db_xssdl(ring);
        ks_db_xss_sing_pt_lst(list);
        return nullptr;
    }
    x->spAspB = pair;
    x->V_id = V_id;
    x->s_e_i = sgn > 0 ? -2 : 2;
    for (int c = 0; c < 3; ++c) {
        x->V[c] = V[c];
        x->dV[c] = sgn * dir[c];
    }
    return x;
}

// The node of the span of s holding uv (the span cursor moves there).
ks_snode *span_node(ks_surface *s, const double *uv)
{
    // A caller that still needs the former cursor of s has to set it again afterwards.
    ks_find_snode(uv[0], uv[1], s);
    return s->node;
}

} // namespace

// Hands the Newton iteration one data record per surface built on local uv arrays, which it moves
// to the solution, then evaluates both surfaces there. Outputs are written after the last step
// that can fail, and the inputs are no longer read by then, so an output array may be the same as
// its input.
extern "C" int ks_uvuv_to_ss_it(ks_surface *A, ks_surface *B, const double *uvA, const double *uvB,
                                const double *PA, const double *PB, double *uvA_out,
                                double *uvB_out, double *PA_out, double *PB_out, double *dist)
{
    if (!A || !B || !uvA || !uvB || !PA || !PB || !uvA_out || !uvB_out || !PA_out || !PB_out ||
        !dist)
        return 0;
    ks_surface *s[2] = {A, B};
    double uv[2][2] = {{uvA[0], uvA[1]}, {uvB[0], uvB[1]}};
    double P[2][3], Su[2][3], Sv[2][3], N[2][3];
    ks_spoint c[2][3];
    double lo[2][2], hi[2][2];
    ks_mmbox box[2];
    ks_srfd sd[2];
    for (int k = 0; k < 2; ++k) {
        // The whole domain is the allowed range.
        double du[2] = {0, 0}, dv[2] = {0, 0};
        ks_dom_def_srf(s[k], du, dv);
        lo[k][0] = du[0];
        lo[k][1] = dv[0];
        hi[k][0] = du[1];
        hi[k][1] = dv[1];
        // The box keeps pointers to lo and hi, not copies, so these arrays have to live until the
        // iteration is over. A domain of u 0..2 and v 1..3 gives the corners (0, 1) and (2, 3).
        box[k].min = lo[k];
        box[k].max = hi[k];
        ks_set_sp1(&c[k][0], &c[k][1], &c[k][2], P[k], Su[k], Sv[k]);
        ks_set_srfdat(s[k], uv[k], P[k], Su[k], Sv[k], N[k], &c[k][0], &box[k], &sd[k]);
    }
    const double M[3] = {(PA[0] + PB[0]) / 2, (PA[1] + PB[1]) / 2, (PA[2] + PB[2]) / 2};
    double Q[3];
    const int count = ks_d_pt_ss_it(M, &sd[0], &sd[1], Q, KS_tol_dist / 100);
    if (count <= 0)
        return 0;
    double RA[3], RB[3];
    // Both points are evaluated afresh from the refined parameters, so PA_out and PB_out lie on
    // their own surfaces; Q is not handed back.
    if (ks_eval2_0(uv[0][0], uv[0][1], as_ob(A), RA) < 0 ||
        ks_eval2_0(uv[1][0], uv[1][1], as_ob(B), RB) < 0)
        return 0;
    for (int e = 0; e < 2; ++e) {
        uvA_out[e] = uv[0][e];
        uvB_out[e] = uv[1][e];
    }
    for (int e = 0; e < 3; ++e) {
        PA_out[e] = RA[e];
        PB_out[e] = RB[e];
    }
    *dist = std::sqrt((RA[0] - M[0]) * (RA[0] - M[0]) + (RA[1] - M[1]) * (RA[1] - M[1]) +
                      (RA[2] - M[2]) * (RA[2] - M[2]));
    return count;
}

// Decides from the sign of the other surface's normal against the direction of the cut edge
// whether the curve, directed along normal of B cross normal of A as in ks_bld_xssd_exbi, heads
// into the bispan or out of it.
extern "C" int ks_xss_set_sei_exbi(ks_surface *A, ks_surface *B, ks_snode *nodeA, ks_snode *nodeB,
                                   int onA, int side, const ks_csxd_eps *crossing)
{
    // Unusable arguments share the code of a tangential crossing, which ks_q_xssd_soe reads as
    // neither start nor end.
    if (!A || !B || !nodeA || !nodeB || !crossing || side < 0 || side > 3)
        return 4;
    if (crossing->at_t_knot)
        return 3;
    ks_surface *cut = onA ? A : B, *other = onA ? B : A;
    ks_snode *cnode = onA ? nodeA : nodeB, *onode = onA ? nodeB : nodeA;
    double uv[2] = {0, 0};
    ks_get_uv_from_t(cnode, side, crossing->t, uv);
    int q = 1;
    double S[6][3];
    if (!eval_inward(cut, cnode, uv[0], uv[1], &q, S))
        return 3;
    // The edge's direction with the bispan's boundary run counter-clockwise.
    double dir[3];
    for (int e = 0; e < 3; ++e) {
        // Sides 0 and 1 run with rising u and v, sides 2 and 3 against them, which keeps the
        // interior of the bispan on the left in the parameter plane. The sign test further down
        // depends on this.
        switch (side) {
        case 0:
            dir[e] = S[1][e];
            break;
        case 1:
            dir[e] = S[2][e];
            break;
        case 2:
            dir[e] = -S[1][e];
            break;
        default:
            dir[e] = -S[2][e];
            break;
        }
    }
    const double len = std::sqrt(dot3(dir, dir));
    if (len < KS_tol_dist)
        return 3;
    other->node = onode;
    // The normal is taken from within onode, since across a knot line the neighbouring span may
    // have a different one.
    const int oq = inward_quadrant(onode, crossing->uv[0], crossing->uv[1]);
    double N[3];
    if (ks_eval2_normal(crossing->uv[0], crossing->uv[1], as_ob(other), oq, N) < 0)
        return 4;
    // With T the edge direction, the curve's inward component has the sign of -N.T for an edge of
    // A and of N.T for an edge of B. Example on A: normal of A (0, 0, 1), T (1, 0, 0), N (-1, 0,
    // 0); the curve runs along (0, 1, 0), into the bispan, and c = 1 gives -1, a start.
    double c = dot3(N, dir);
    if (onA)
        c = -c;
    // c grows with the length of the edge derivative, so the band around zero is scaled by len and
    // the test depends on the angle alone for a unit normal.
    const double b = KS_tol_machsqrt * len;
    if (c < -b)
        return 1;
    if (c > b)
        return -1;
    return 4;
}

// Evaluates both surfaces from inside their bispans, takes the curve direction from the cross
// product of the normals, and expresses it in each surface's parameters. The record is allocated
// after the geometric tests, so the early null returns have nothing to free.
extern "C" ks_xssd *ks_bld_xssd_exbi(ks_surface *A, ks_surface *B, ks_snode *nodeA,
                                     ks_snode *nodeB, int onA, int side,
                                     const ks_csxd_eps *crossing, const double *uvA,
                                     const double *uvB, ks_spAspB *pair, int V_id, int *err)
{
    if (!A || !B || !nodeA || !nodeB || !uvA || !uvB || (onA != -1 && !crossing))
        return nullptr;
    ks_surface *s[2] = {A, B};
    ks_snode *nodes[2] = {nodeA, nodeB};
    const double *uv[2] = {uvA, uvB};
    double S[2][6][3];
    int q[2] = {1, 1};
    double Nrm[2][3];
    for (int k = 0; k < 2; ++k) {
        if (!eval_inward(s[k], nodes[k], uv[k][0], uv[k][1], &q[k], S[k])) {
            if (err)
                *err = 1;
            return nullptr;
        }
        // At a collapsed side a vanishing first partial gives way to the
        // second one along the same parameter.
        double *Su = S[k][1], *Sv = S[k][2];
        // The replacement is made inside S, so ks_set_ssx_pdir below works with the same
        // substituted vectors. If the second partial vanishes as well, the point is given up
        // without setting *err.
        if (l1(Su) < KS_tol_dist || l1(Sv) < KS_tol_dist) {
            if (l1(Su) < KS_tol_dist)
                std::memcpy(Su, S[k][3], sizeof(S[k][3]));
            if (l1(Sv) < KS_tol_dist)
                std::memcpy(Sv, S[k][5], sizeof(S[k][5]));
            if (l1(Su) < KS_tol_dist || l1(Sv) < KS_tol_dist)
                return nullptr;
        }
        if (ks_eval2_normal(uv[k][0], uv[k][1], as_ob(s[k]), q[k], Nrm[k]) < 0)
            return nullptr;
    }
    double K[3];
    // The order, B before A, fixes the sense of dV. ks_xss_set_sei_exbi assumes the same order;
    // swapping it here alone would turn starts into ends.
    ks_V_AxB(Nrm[1], Nrm[0], K);
    if (l1(K) <= KS_tol_machsqrt)
        return nullptr; // tangent surfaces: no direction
    ks_xssd *x = nullptr;
    if (!new_xssd(&x)) {
        if (err)
            *err = 1;
        return nullptr;
    }
    x->spAspB = pair;
    x->V_id = V_id;
    // The two surface points may differ within tolerance, so V is their midpoint.
    for (int e = 0; e < 3; ++e)
        x->V[e] = (S[0][0][e] + S[1][0][e]) / 2;
    ks_V_unit_eps(K, x->dV, 3, 0.0);
    ks_xssd_side *side_rec[2] = {&x->a, &x->b};
    for (int k = 0; k < 2; ++k) {
        ks_xssd_side *r = side_rec[k];
        r->node = nodes[k];
        r->pV[0] = uv[k][0];
        r->pV[1] = uv[k][1];
        int e = 0;
        ks_set_ssx_pdir(x->dV, S[k][1], S[k][2], r->dpV, &e);
        if (e) {
            if (err)
                *err = e;
            ks_db_xssdl(&x);
            return nullptr;
        }
    }
    x->s_e_i = onA == -1 ? 4 : ks_xss_set_sei_exbi(A, B, nodeA, nodeB, onA, side, crossing);
    return x;
}

// Turns each usable branch at the common pole into a start or an end, all placed at the midpoint
// of the two surfaces' pole points.
extern "C" ks_xssd *ks_bld_xssd_singAB(ks_surface *A, ks_surface *B, int sideA, int sideB,
                                       ks_spAspB *pair, int V_id, int *err)
{
    if (!A || !B || !A->node0 || !A->noden || !B->node0 || !B->noden)
        return nullptr;
    ks_surface *s[2] = {A, B};
    const int sides[2] = {sideA, sideB};
    double P[2][3];
    for (int k = 0; k < 2; ++k) {
        // Sides 0 and 3 contain the domain's lower corner and sides 1 and 2 its upper corner. A
        // collapsed side is one point in space, so either corner serves to evaluate the pole.
        const ks_snode *n = (sides[k] == 0 || sides[k] == 3) ? s[k]->node0 : s[k]->noden;
        if (ks_eval2_0(*n->u, *n->v, as_ob(s[k]), P[k]) < 0) {
            if (err)
                *err = 1;
            return nullptr;
        }
    }
    const double M[3] = {(P[0][0] + P[1][0]) / 2, (P[0][1] + P[1][1]) / 2,
                         (P[0][2] + P[1][2]) / 2};
    int status = 0;
    ks_xss_sing_pt *list = ks_xss_at_singAB(A, sideA, B, sideB, &status);
    if (status != 0) {
        ks_db_xss_sing_pt_lst(&list);
        return nullptr;
    }
    ks_xssd *ring = nullptr;
    for (ks_xss_sing_pt *b = list; b; b = b->next) {
        if (!usable_branch(b, true))
            continue;
        // Sense 1 gives a start along dir; the other nonzero sense gives an end along the reversed
        // dir.
        const int sgn = b->sense == 1 ? 1 : -1;
        if (same_sense_near(ring, sgn, b->dir))
            continue;
        ks_xssd *x = branch_point(&ring, &list, pair, V_id, M, sgn, b->dir, err);
        if (!x)
            return nullptr;
        fill_side(&x->a, span_node(A, b->uvA), b->uvA, b->duvA, sgn, 1);
        fill_side(&x->b, span_node(B, b->uvB), b->uvB, b->duvB, sgn, 0);
    }
    ks_db_xss_sing_pt_lst(&list);
    return ring;
}

// Repeats the branch search at each equivalent parameter position of the regular surface O and
// gathers the results in one ring, with the surface roles swapped according to which.
extern "C" ks_xssd *ks_bld_xssd_sing1(int which, ks_surface *A, ks_surface *B, ks_snode *node,
                                      int side, const double *uv, ks_spAspB *pair, int V_id,
                                      int *err)
{
    if (!A || !B || !node || !uv)
        return nullptr;
    ks_surface *S = which == 1 ? A : B;
    ks_surface *O = which == 1 ? B : A;
    O->node = node;
    double P[3];
    if (ks_eval2_0(uv[0], uv[1], as_ob(O), P) < 0) {
        if (err)
            *err = 1;
        return nullptr;
    }
    // The given position is the first entry; ks_equiv_uv_nodes extends the arrays with its
    // equivalents, such as the other side of a seam, and there is room for four.
    ks_snode *nodes[4] = {node, nullptr, nullptr, nullptr};
    double us[4] = {uv[0], 0, 0, 0}, vs[4] = {uv[1], 0, 0, 0};
    const int n = ks_equiv_uv_nodes(O, nodes, us, vs);
    ks_xssd *ring = nullptr;
    for (int k = 0; k < n; ++k) {
        // The branch search works in the current span of O, so the cursor must be moved before
        // each call.
        O->node = nodes[k];
        int e = 0;
        ks_xss_sing_pt *list = ks_xss_at_singA(S, side, O, us[k], vs[k], &e);
        // A failed search skips this position but keeps the points found at the others; its code
        // is not passed on in *err.
        if (e == 0) {
            for (ks_xss_sing_pt *b = list; b; b = b->next) {
                if (!usable_branch(b, false))
                    continue;
                // The singular surface is passed to the search first, so when that is B the two
                // surfaces are exchanged and the curve's sense reverses. Sense 1 gives sgn 1 for
                // which 1, but sgn -1 for which 0.
                const bool flag = (which == 1) == (b->sense == 1);
                const int sgn = flag ? 1 : -1;
                // The ring spans all positions, so a branch found again from an equivalent
                // position is dropped here.
                if (same_sense_near(ring, sgn, b->dir))
                    continue;
                ks_xssd *x = branch_point(&ring, &list, pair, V_id, P, sgn, b->dir, err);
                if (!x)
                    return nullptr;
                const double ouv[2] = {us[k], vs[k]};
                ks_xssd_side *ss = which == 1 ? &x->a : &x->b;
                ks_xssd_side *os = which == 1 ? &x->b : &x->a;
                // In a branch record the A fields belong to the singular surface S and the B
                // fields to O, whichever of them is the caller's A; ss and os undo the exchange.
                fill_side(ss, span_node(S, b->uvA), b->uvA, b->duvA, sgn, 1);
                fill_side(os, nodes[k], ouv, b->duvB, sgn, 0);
            }
        }
        ks_db_xss_sing_pt_lst(&list);
    }
    return ring;
}
