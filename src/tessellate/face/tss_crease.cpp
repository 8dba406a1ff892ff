// Crease tests: one-sided normals on both sides of a repeated knot.
#include "tessellate/face/tss_crease.h"

#include <cmath>

#include "eval/span_location.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// A node points at its knot values, so the nodes of one repeated knot can be told by comparing
// pointers, as the multiplicity loops below do.
double knot_of(const ks_snode *n, int dir) { return dir == 0 ? *n->u : *n->v; }

// The middle of the first span of the other direction.
double first_span_middle(ks_surface *srf, int other)
{
    const ks_snode *n0 = srf->node0;
    const ks_snode *n1 = ks_srf_next_node(srf, n0, other == 0);
    double a = knot_of(n0, other);
    // Without a next node the first span reaches to the last node: knots 0 and 1 alone give 0.5.
    double b = n1 ? knot_of(n1, other) : knot_of(srf->noden, other);
    return 0.5 * (a + b);
}

} // namespace

int ks_tss_q_no_crease_at_node(struct ks_surface *srf, struct ks_snode *node, int dir)
{
    if (!srf || !node || !srf->node0 || !srf->noden)
        return 1;
    // The knot's multiplicity: the nodes before this one that share its knot.
    int m = 1;
    if (dir == 0) {
        for (const ks_snode *p = node->uprev; p && p->u == node->u; p = p->uprev)
            ++m;
    } else {
        for (const ks_snode *p = node->vprev; p && p->v == node->v; p = p->vprev)
            ++m;
    }
    // m counts backwards only, so in a run of three nodes on one knot the last gives 3 and the
    // first gives 1. Below the degree the knot is taken as smooth and no normal is evaluated.
    if (m < (dir == 0 ? srf->mu : srf->mv))
        return 1;
    double u, v;
    int other_side;
    if (dir == 0) {
        u = *node->u;
        v = first_span_middle(srf, 1);
        other_side = 2;
    } else {
        u = first_span_middle(srf, 0);
        v = *node->v;
        other_side = 4;
    }
    double N1[3], N2[3];
    if (ks_eval2_normal(u, v, (ks_ob *)srf, 1, N1) < 0 || ks_eval2_normal(u, v, (ks_ob *)srf, other_side, N2) < 0)
        return 0;
    // The negated comparison also makes a crease of a dot product that is not a number.
    if (!(ks_v_dot(N1, N2, 3) >= KS_tol_parall))
        return 0;
    return 1;
}

int ks_tss_q_no_crease_at_value(struct ks_surface *srf, int dir, double value)
{
    if (!srf || !srf->node0 || !srf->noden || !std::isfinite(value))
        return 1;
    double lo = knot_of(srf->node0, dir), hi = knot_of(srf->noden, dir);
    if (std::fabs(value - lo) < KS_tol_knot || std::fabs(value - hi) < KS_tol_knot)
        return 1;
    if (value < lo || value > hi)
        return 1;
    double other = knot_of(srf->node0, 1 - dir);
    if (dir == 0)
        ks_find_snode(value, other, srf);
    else
        ks_find_snode(other, value, srf);
    ks_snode *node = srf->node;
    if (!node)
        return 1;
    if (std::fabs(knot_of(node, dir) - value) < KS_tol_knot)
        return ks_tss_q_no_crease_at_node(srf, node, dir);
    // A value a rounding error below a knot lies in the span before it, so the next node is tested
    // too: with knots 0, 1 and 2, a value just under 1 finds the node at 0 and matches the next.
    ks_snode *next = ks_srf_next_node(srf, node, dir == 0);
    if (next && std::fabs(knot_of(next, dir) - value) < KS_tol_knot)
        return ks_tss_q_no_crease_at_node(srf, next, dir);
    return 1;
}
