#include "simple_api/iges/iges_poles.h"

#include <algorithm>
#include <cmath>

#include "curve/conics/lines_circles.h"
#include "curve/editing/curve_edit.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "simple_api/iges/iges_seams.h"

namespace ks {

namespace {

// Frees splines made here, linked by next (the last one's null), each
// first made a ring of one, as a spline alone is.
void free_chain(ks_spline *made)
{
    while (made) {
        ks_spline *next = made->next;
        made->next = made->prev = made;
        ks_db_bs(&made);
        made = next;
    }
}

// A side of the domain: the parameter `fixed` (0 u, 1 v) stays at `value`
// along it, the other one runs over [lo, hi].
struct Side {
    int fixed = 0;
    double value = 0.0;
    double width = 0.0; // of the fixed parameter's range
    double lo = 0.0, hi = 0.0;
};

Side side_of(const ks_surface *srf, int side)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    Side s;
    s.fixed = side == 0 || side == 2 ? 1 : 0;
    s.value = side == 0 ? v0 : side == 1 ? u1 : side == 2 ? v1 : u0;
    s.width = s.fixed == 0 ? u1 - u0 : v1 - v0;
    s.lo = s.fixed == 0 ? v0 : u0;
    s.hi = s.fixed == 0 ? v1 : u1;
    return s;
}

bool has_domain(const ks_surface *srf)
{
    return srf && srf->node0 && srf->noden && srf->node0->u && srf->node0->v && srf->noden->u && srf->noden->v;
}

ks_cnode *last_node(const ks_spline *bs)
{
    ks_cnode *nd = bs->noden;
    while (nd && nd->next)
        nd = nd->next;
    return nd;
}

// The first (last) control point of a clamped spline, in (u, v).
bool end_uv(const ks_spline *bs, bool at_end, double *uv)
{
    const ks_cnode *nd = at_end ? last_node(bs) : bs->node0;
    if (!nd || !nd->Pw || bs->dim < 2)
        return false;
    const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
    if (!(w != 0.0))
        return false;
    uv[0] = nd->Pw[0] / w;
    uv[1] = nd->Pw[1] / w;
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

void set_end_fixed(ks_spline *bs, bool at_end, int fixed, double value)
{
    ks_cnode *nd = at_end ? last_node(bs) : bs->node0;
    const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
    nd->Pw[fixed] = value * w;
    ks_boxdel(bs);
}

// The collapsed side on which both A and B lie apart along it; -1 none.
// `near` is how far off the side, relative to the fixed parameter's range,
// a point may lie: the ends of mapped loops (fits of their image) miss it
// by more than rounding.
int shared_side(const ks_surface *srf, const double *A, const double *B, double near)
{
    for (int side = 0; side < 4; ++side) {
        if (!ks_q_srf_sing(srf, side))
            continue;
        const Side s = side_of(srf, side);
        const double off = near * std::fabs(s.width);
        const int along = 1 - s.fixed;
        if (std::fabs(A[s.fixed] - s.value) <= off && std::fabs(B[s.fixed] - s.value) <= off &&
            std::fabs(A[along] - B[along]) > iges_rounding(s.lo, s.hi))
            return side;
    }
    return -1;
}

// How far off a collapsed side the ends of a jump may lie.
constexpr double kNearSide = 1e-6;

} // namespace

int iges_bridge_poles(const ks_surface *srf, ks_curve *c2)
{
    if (!has_domain(srf) || !c2 || !c2->bs0 || c2->nbs <= 0 || c2->dim != 2)
        return 0;
    // The lines are all made before the loop changes: each waits in a chain
    // of its own (next), its prev naming the spline it follows.
    ks_spline *made = nullptr;
    int count = 0;
    bool refused = false;
    ks_spline *bs = c2->bs0;
    for (int i = 0; i < c2->nbs && bs; ++i, bs = bs->next) {
        ks_spline *to = bs->next;
        double E[2], S[2];
        if (!to || !end_uv(bs, true, E) || !end_uv(to, false, S))
            continue;
        const int side = shared_side(srf, E, S, kNearSide);
        if (side < 0)
            continue;
        const Side s = side_of(srf, side);
        E[s.fixed] = S[s.fixed] = s.value;
        const double len = std::fabs(E[1 - s.fixed] - S[1 - s.fixed]);
        ks_spline *line = ks_bs_line_t2pt(0.0, len, E, S, 2);
        if (!line) {
            refused = true;
            break;
        }
        line->next = made;
        line->prev = bs;
        made = line;
        ++count;
    }
    if (refused) {
        free_chain(made);
        return -1;
    }
    if (count == 0)
        return 0;
    while (made) {
        ks_spline *line = made, *after = made->prev;
        made = made->next;
        ks_spline *before = after->next;
        // The line's own points, plain and finite (made just above).
        const double A[2] = {line->node0->Pw[0], line->node0->Pw[1]};
        const double B[2] = {last_node(line)->Pw[0], last_node(line)->Pw[1]};
        // The ends the line joins are put onto the side.
        const int fixed = A[1] == B[1] ? 1 : 0;
        set_end_fixed(after, true, fixed, A[fixed]);
        set_end_fixed(before, false, fixed, B[fixed]);
        line->prev = after;
        line->next = before;
        after->next = line;
        before->prev = line;
    }
    c2->nbs += count;
    ks_crv_re_par(*c2->bs0->node0->t, c2);
    ks_boxdel(c2);
    return count;
}

namespace {

// The collapsed side along which the spline, a line, runs; -1 none.
int pole_side(const ks_surface *srf, const ks_spline *b2, double *A, double *B)
{
    if (!has_domain(srf) || !b2 || b2->m != 1 || b2->n != 1 || b2->dim != 2)
        return -1;
    if (!end_uv(b2, false, A) || !end_uv(b2, true, B))
        return -1;
    for (int side = 0; side < 4; ++side) {
        if (!ks_q_srf_sing(srf, side))
            continue;
        const Side s = side_of(srf, side);
        const double off = iges_rounding(s.value - 0.5 * s.width, s.value + 0.5 * s.width);
        const int along = 1 - s.fixed;
        if (std::fabs(A[s.fixed] - s.value) <= off && std::fabs(B[s.fixed] - s.value) <= off &&
            std::fabs(A[along] - B[along]) > iges_rounding(s.lo, s.hi))
            return side;
    }
    return -1;
}

} // namespace

bool iges_on_pole(const ks_surface *srf, const ks_spline *b2)
{
    double A[2], B[2];
    return pole_side(srf, b2, A, B) >= 0;
}

void iges_natural_poles(const ks_surface *srf, ks_boundary *b)
{
    ks_tedge *te = b ? b->te0 : nullptr;
    if (!te)
        return;
    do {
        double A[2], B[2];
        const int side = !te->edge && !te->twin && te->pedge && te->pedge->nbs == 1
                             ? pole_side(srf, te->pedge->bs0, A, B)
                             : -1;
        if (side >= 0) {
            const int along = side == 0 || side == 2 ? 0 : 1;
            ks_crv_chv_ln(te->pedge, std::min(A[along], B[along]), std::max(A[along], B[along]));
        }
        te = te->next;
    } while (te && te != b->te0);
}

bool iges_pole_end_uv(ks_surface *srf, ks_spline *b3, bool at_end, double tol, double *uv)
{
    if (!has_domain(srf) || !b3 || b3->dim != 3 || !b3->node0 || !b3->noden || !b3->node0->t || !b3->noden->t)
        return false;
    const double t0 = *b3->node0->t, t1 = *b3->noden->t;
    if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    double P[3];
    if (ks_eval1_0(at_end ? t1 : t0, b3, P) < 0)
        return false;
    for (int side = 0; side < 4; ++side) {
        if (!ks_q_srf_sing(srf, side))
            continue;
        const Side s = side_of(srf, side);
        double at[2];
        at[s.fixed] = s.value;
        at[1 - s.fixed] = 0.5 * (s.lo + s.hi);
        double Q[3];
        if (ks_eval2_0(at[0], at[1], srf, Q) < 0)
            continue;
        const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                   (P[2] - Q[2]) * (P[2] - Q[2]));
        if (!(d <= tol))
            continue;
        // The way on: the foot of a point a thousandth of the spline in.
        double R[3], foot[2] = {at[0], at[1]};
        const double t = at_end ? t1 - 1e-3 * (t1 - t0) : t0 + 1e-3 * (t1 - t0);
        if (ks_eval1_0(t, b3, R) < 0 || rma_clspt_srf(srf, R, 0, foot) < 0 || !std::isfinite(foot[0]) ||
            !std::isfinite(foot[1]))
            return false;
        uv[s.fixed] = s.value;
        uv[1 - s.fixed] = foot[1 - s.fixed];
        return true;
    }
    return false;
}

bool iges_pair_poles(const ks_surface *srf, const ks_curve *c2, ks_curve *c3)
{
    if (!c2 || !c3 || !c2->bs0 || !c3->bs0 || c3->dim != 3)
        return true;
    int poles = 0;
    const ks_spline *b2 = c2->bs0;
    for (int i = 0; i < c2->nbs && b2; ++i, b2 = b2->next)
        poles += iges_on_pole(srf, b2) ? 1 : 0;
    if (poles == 0 || c3->nbs != c2->nbs - poles)
        return true;
    // The points first, so that a refusal leaves c3 as it was.
    ks_spline *made = nullptr;
    const ks_spline *b3 = c3->bs0;
    b2 = c2->bs0;
    bool refused = false;
    for (int i = 0; i < c2->nbs && b2; ++i, b2 = b2->next) {
        if (!iges_on_pole(srf, b2)) {
            b3 = b3->next;
            continue;
        }
        // The point where the model-space loop passes: the end of the
        // spline before (the start of b3 for a loop that starts so).
        const ks_spline *at = i == 0 ? b3 : b3->prev;
        const ks_cnode *nd = i == 0 ? at->node0 : last_node(at);
        double P[3];
        const double w = at->rat < 0 ? nd->Pw[3] : 1.0;
        for (int x = 0; x < 3; ++x)
            P[x] = nd->Pw[x] / w;
        ks_spline *dot = ks_bs_line_t2pt(0.0, 1.0, P, P, 3);
        if (!dot) {
            refused = true;
            break;
        }
        dot->next = made;
        dot->prev = const_cast<ks_spline *>(b3);
        made = dot;
    }
    if (refused) {
        free_chain(made);
        return false;
    }
    // Each point goes before the spline it was made at; the chain holds
    // them last first, so that equal places keep the loop's order.
    ks_spline *chain = nullptr;
    while (made) {
        ks_spline *next = made->next;
        made->next = chain;
        chain = made;
        made = next;
    }
    b2 = c2->bs0;
    bool first = true;
    for (int i = 0; i < c2->nbs && chain; ++i, b2 = b2->next) {
        if (!iges_on_pole(srf, b2)) {
            first = false;
            continue;
        }
        ks_spline *dot = chain, *before = chain->prev;
        chain = chain->next;
        ks_spline *after = before->prev;
        dot->prev = after;
        dot->next = before;
        after->next = dot;
        before->prev = dot;
        if (first && before == c3->bs0)
            c3->bs0 = dot;
        ++c3->nbs;
    }
    c3->bs = c3->bs0;
    ks_crv_re_par(*c3->bs0->node0->t, c3);
    ks_boxdel(c3);
    return true;
}

} // namespace ks
