// Merging, reversing and regrouping splines and curves.
#include "curve/editing/curve_merge.h"

#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/forms/degree_elevation.h"
#include "curve/records/curve_list_append.h"
#include "curve/records/curve_records.h"
#include "curve/records/curve_records_internal.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/spline/spline_internal.h"

namespace {

// Joins, splits, reverses and regroups splines and curves, mostly by relinking existing nodes and
// ring links. A curve's splines form a ring that starts at bs0 and is counted by nbs, so code that
// adds or removes a spline must keep bs0, bs and nbs in step. Spline joins end in
// ks_bs_merge_no_form, curve joins in ks_crv_combine or ks_crv_app_bs, and cuts in ks_crv_div or
// ks_divide1. A record whose splines have moved elsewhere gets a null bs0 before it is released,
// so the release cannot reach them. A form of -2 is left where the form must be worked out again.
bool box_valid(const ks_mmbox *b) { return b && b->min && b->max && b->max[0] > b->min[0]; }

// The last node of the chain.
ks_cnode *rightmost(const ks_spline *bs)
{
    // noden ends the domain, not the chain: nodes after it can carry the last control points, so a
    // join has to attach behind them.
    ks_cnode *nd = bs->noden;
    while (nd && nd->next)
        nd = nd->next;
    return nd;
}

// The weight of the spline at its start (end 0) or end (end 1): the end
// control point's when that end is clamped, else evaluated in the end span.
// 1 for a non-rational spline; 0 when it cannot be evaluated.
double end_weight(ks_spline *bs, int end)
{
    const int dimh = KS_BS_DIMH(bs);
    if (!bs->rat)
        return 1.0;
    if (ks_q_bs_msek(bs, end)) {
        ks_cnode *nd = end ? rightmost(bs) : bs->node0;
        return nd && nd->Pw ? nd->Pw[dimh - 1] : 0.0;
    }
    double a = 0.0, b = 0.0;
    if (!ks__bs_knot_ends(bs, &a, &b))
        return 0.0;
    // The evaluation works on the spline's current node, so that is set to the end span for the
    // call and put back afterwards.
    ks_cnode *saved = bs->node;
    ks_cnode *span = bs->node0;
    // Neighbouring nodes with the same knot pointer enclose a span of zero length, which cannot be
    // evaluated. Both walks step inward past such spans to the first one with a length.
    if (end) {
        span = bs->noden->prev;
        while (span && span != bs->node0 && span->t == span->next->t)
            span = span->prev;
    } else {
        while (span->next && span->next != bs->noden && span->next->t == span->t)
            span = span->next;
    }
    bs->node = span;
    double H[16];
    double weight = 0.0;
    if (dimh <= 16) {
        ks_cpoint cell{nullptr, nullptr, H};
        if (ks_eval_hspan(end ? b : a, 0, bs, &cell) >= 0)
            weight = H[dimh - 1];
    }
    bs->node = saved;
    return weight;
}

// Calls f once on every stored knot value of the spline (a shared value
// once).
template <class F> void each_knot_value(ks_spline *bs, F &&f)
{
    // Sharing is told by the pointer, not the value: a run of nodes pointing at one double gets
    // one call, while equal values in separate storage get one each. Nodes that share a knot must
    // therefore stand next to each other.
    const double *previous = nullptr;
    for (ks_cnode *nd = ks__bs_first_node(bs); nd; nd = nd->next) {
        if (nd->t && nd->t != previous)
            f(nd->t);
        previous = nd->t;
    }
}

// Takes s out of the curve's ring (the curve's bs0 moving on when s was
// it) and makes it a lone ring.
void take_out(ks_curve *crv, ks_spline *s)
{
    // The curve's bs0 moves on before the links are cut. A ring of one has no neighbour to move
    // to, so the curve ends up with null bs0 and bs and no splines.
    if (s->next == s) {
        crv->bs0 = nullptr;
    } else {
        if (crv->bs0 == s)
            crv->bs0 = s->next;
        s->prev->next = s->next;
        s->next->prev = s->prev;
    }
    if (crv->bs == s)
        crv->bs = crv->bs0;
    s->next = s->prev = s;
    --crv->nbs;
}

// Links the lone spline s after (before false: before) the spline at.
void link_beside(ks_spline *at, ks_spline *s, bool after)
{
    // Works for a lone spline too, where both neighbours are the same record. The curve is not
    // touched: a caller that links before bs0 must move bs0 itself, and callers also keep the
    // count.
    ks_spline *p = after ? at : at->prev, *n = after ? at->next : at;
    p->next = s;
    s->prev = p;
    s->next = n;
    n->prev = s;
}

// Raises the spline's degree to m one step at a time; false when memory
// runs out (the spline then of some degree in between, its shape kept).
bool raise_to(ks_spline *bs, int m)
{
    // The raised spline comes as a separate record and is transferred back into bs, so pointers
    // that callers hold to bs stay usable.
    while (bs->m < m) {
        ks_spline *up = ks_bs_deg_up(bs);
        if (!up)
            return false;
        ks_bs_transfer(bs, &up);
    }
    return true;
}

} // namespace

extern "C" {

// ------------------------------------------------------------ joining splines

void ks_bs_merge_no_form(ks_spline *A, ks_spline **B)
{
    if (!A || !B || !*B || A == *B)
        return;
    ks_spline *b = *B;
    double a_end = 0.0, b_start = 0.0;
    if (!ks__bs_end_knot(A, &a_end) || !ks__bs_start_knot(b, &b_start) || !b->node0->next)
        return;
    // A real offset moves all of b's knots: with A ending at 2 and b over [5, 8], b becomes [2,
    // 5]. Within the tolerance only the start value is overwritten, so the other knots keep their
    // exact values.
    if (std::fabs(b_start - a_end) > KS_tol_knot)
        ks_bs_re_par(a_end, b);
    else
        *b->node0->t = a_end;

    if (b->rat) {
        // Both sides must have the same weight at the joint, since one control point is about to
        // serve both. Multiplying all weights of b by one factor leaves its shape alone: with A
        // ending at weight 2 and b starting at 4, f is 0.5.
        const double c = end_weight(A, 1), d = end_weight(b, 0);
        if (c != d && d != 0.0 && std::isfinite(c / d)) {
            const double f = c / d;
            const int dimh = KS_BS_DIMH(b);
            for (ks_cnode *nd = b->node0; nd; nd = nd->next) {
                if (!nd->Pw)
                    continue;
                // With rat equal to 1 the coordinates are stored apart from the weight, so the
                // weight alone is scaled. Otherwise they already contain the weight and must be
                // scaled with it.
                if (b->rat == 1)
                    nd->Pw[dimh - 1] *= f;
                else
                    for (int i = 0; i < dimh; ++i)
                        nd->Pw[i] *= f;
            }
        }
    }

    ks_cnode *r = rightmost(A);
    ks_cnode *head = ks__bs_first_node(b);
    ks_cnode *second = b->node0->next;
    double *b_knot = b->node0->t;
    // Nodes after node0 sharing its knot take A's end knot instead, so the
    // joint stays one run.
    if (second->t == b_knot && r->t && *r->t == *b_knot)
        for (ks_cnode *nd = second; nd && nd->t == b_knot; nd = nd->next)
            nd->t = r->t;
    // Cutting behind node0 leaves a short chain, from b's first node through node0, that is
    // released at once. Its control point at node0 goes too, because A's last control point stands
    // for the joint. The nodes from second onward now belong to A.
    b->node0->next = nullptr;
    second->prev = r;
    r->next = second;
    ks_db_cnd_l(&head, KS_BS_DIMH(b));

    A->noden = b->noden;
    // n is the number of steps from node0 to noden. A's chain ends m - 1 nodes after its old
    // noden, and b's noden lies b->n - 1 steps after second. Two cubics of one span each give 1 +
    // 3 + 1 - 1 = 4.
    A->n = A->n + A->m + b->n - 1;
    if (box_valid(A->box) && box_valid(b->box))
        ks_box_box_join(A->box, b->box, A->box, A->dim);
    else
        ks::mark_box_stale(A->box);
    // The node pointers are cleared first, because the nodes now hang in A's chain and must
    // outlive b's record. No ring link is mended here: the curve walks below read S->next again
    // after a merge and depend on the release having taken b out of its ring.
    b->node0 = b->noden = b->node = nullptr;
    ks_db_bs(B);
    A->ctype = 0;
    ks_sub_str_clr(&A->sub);
    A->form = -2;
}

// The form is asked for after the join has reset it to -2, so the result describes the joined
// spline. For A equal to *B nothing is joined and the result is A's own form.
int ks_bs_merge(ks_spline *A, ks_spline **B)
{
    if (!A || !B || !*B)
        return 0;
    ks_bs_merge_no_form(A, B);
    return ks_get_form_bs(A);
}

// Joins the splines only if A's end meets B's start. Returns -2 if the points are apart, either
// form is not 0, the dimensions differ or memory is refused; -1 if the splines meet but differ in
// degree or rationality; otherwise the form of the joined spline. After a negative result both
// splines still exist.
int ks_bs_tmerge(ks_spline *A, ks_spline **B)
{
    if (!A || !B || !*B || A == *B || A->dim != (*B)->dim || A->dim < 1)
        return -2;
    // End points of the usual dimensions need no memory from the hooks.
    double local[8];
    // Room for two points, A's end followed by B's start. Up to dimension 4 that is at most 8
    // doubles, which fit in local.
    const size_t bytes = sizeof(double) * 2 * static_cast<size_t>(A->dim);
    double *P = A->dim <= 4 ? local : static_cast<double *>(ks_al_mem(bytes));
    if (!P)
        return -2;
    ks_set_pt_soe_bs(A, 1, P);
    ks_set_pt_soe_bs(*B, 0, P + A->dim);
    const bool meet = ks_q_dist2(P, P + A->dim, KS_tol_dist2, A->dim) != 0;
    if (P != local) {
        void *mem = P;
        ks_dal_mem(&mem, bytes);
    }
    if (!meet || ks_get_form_bs(A) != 0 || ks_get_form_bs(*B) != 0)
        return -2;
    if (A->m != (*B)->m || A->rat != (*B)->rat)
        return -1;
    return ks_bs_merge(A, B);
}

void ks_crv_bs_merge(double t, ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return;
    bool loose = false;
    ks_spline *S = crv->bs0;
    while (S->next && S->next != crv->bs0) {
        ks_spline *N = S->next;
        // A successful merge releases N, so the curve's current spline must not point at it.
        if (crv->bs == N)
            crv->bs = crv->bs0;
        const int r = ks_bs_tmerge(S, &N);
        // -1 means the ends meet and only degree or rationality keeps the splines apart, so it
        // does not count as a gap. A result of -2 or 1 does make the curve loose, which gives it
        // form -1 below.
        if (r == -2 || r == 1)
            loose = true;
        if (r >= 0)
            --crv->nbs;
        // After a result of 0, S stays put and is tried against its new neighbour, so a run of
        // matching splines collapses into one. With any other result the walk moves on.
        if (r != 0)
            S = S->next;
    }
    crv->bs = crv->bs0;
    if (crv->bs0->next == crv->bs0)
        crv->form = ks_get_form_bs(crv->bs0);
    else
        crv->form = loose ? -1 : 0;
    ks_crv_re_par(t, crv);
}

void ks_crv_merge_bs_G1(ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->nbs < 2)
        return;
    // S stays in place after a merge, so the joint tested next is between the grown spline and the
    // one after it. Where a joint is not G1, the walk moves to N.
    ks_spline *S = crv->bs0;
    while (crv->nbs >= 2 && S->next && S->next != crv->bs0) {
        ks_spline *N = S->next;
        if (!ks_q_bs2_G1(S, N)) {
            S = N;
            continue;
        }
        // Splines can share one chain only with equal degree and rationality, so the lower one is
        // raised: degrees 2 and 3 both become 3, and one rational side makes both rational.
        const int m = S->m > N->m ? S->m : N->m;
        const bool rational = S->rat || N->rat;
        // A refusal leaves both splines of their former shape: the walk
        // stops there.
        if (!raise_to(S, m) || !raise_to(N, m) ||
            (rational && (ks_bs_make_rat(S) != 0 || ks_bs_make_rat(N) != 0)) ||
            S->rat != N->rat)
            return;
        if (crv->bs == N)
            crv->bs = S;
        ks_bs_merge(S, &N);
        --crv->nbs;
    }
}

int ks_crv_split_bs_G1(ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return 0;
    int splits = 0;
    ks_spline *s = crv->bs0;
    do {
        // Cut pieces go in before s, so next stays right while s is being cut. In a ring of one,
        // next is s itself: once bs0 has moved to the first piece, s is visited again and the walk
        // then ends at bs0.
        ks_spline *next = s->next;
        bool again = s->n > 1;
        while (again) {
            again = false;
            // Each interior distinct knot, at the first node of its run.
            for (ks_cnode *nd = s->node0 ? s->node0->next : nullptr; nd && nd != s->noden;
                 nd = nd->next) {
                if (!nd->t || nd->t == nd->prev->t || *nd->t == *nd->prev->t)
                    continue;
                // The G1 test is made at the spline's current node, so that is set first.
                s->node = nd;
                if (ks_q_node_G1(s, KS_tol_parall))
                    continue;
                ks_ob *piece = ks_divide1(s, *nd->t);
                if (!piece || piece == s)
                    break; // memory refused: the spline stays whole
                auto *left = static_cast<ks_spline *>(piece);
                // s keeps the part after the knot. If the division has not already linked the new
                // piece in front of s, it is made a lone ring and linked here.
                if (left->next != s) {
                    left->next = left->prev = left;
                    link_beside(s, left, false);
                }
                if (crv->bs0 == s)
                    crv->bs0 = left;
                ++crv->nbs;
                ++splits;
                // The cut has changed the node chain, so the scan starts over on what s still
                // holds. Knots before the cut have already passed the test and went with the left
                // piece.
                again = s->n > 1;
                break;
            }
        }
        s = next;
    } while (s && s != crv->bs0);
    crv->bs = crv->bs0;
    if (splits)
        ks::mark_box_stale(crv->box);
    return splits;
}

namespace {

// Whether the curve's tangent direction breaks at t: no right-hand tangent,
// or one that may jump there and disagrees with the left-hand one.
bool tangent_break(ks_curve *crv, double t, double *R, double *L)
{
    // The right-hand evaluation decides in three ways: negative means no tangent, hence a break; 0
    // means no jump is possible; a positive result calls for the left-hand tangent to compare.
    const int r = ks_eval1_t(t, crv, R);
    if (r < 0)
        return true;
    if (r == 0)
        return false;
    return ks_evalb1_t(t, crv, L) < 0 || !ks_q_V_parallel(R, L, crv->dim);
}

// The first tangent break of the curve in parameter order into *t: each
// spline's interior distinct knots, then its joint with the next spline.
bool first_break(ks_curve *crv, double *t)
{
    if (!crv || !crv->bs0 || crv->dim < 1)
        return false;
    ks::scratch<> R(crv->dim), L(crv->dim);
    if (!R || !L)
        return false;
    ks_spline *s = crv->bs0;
    // The walk ends back at bs0 or after nbs splines, whichever comes first. The joint from the
    // last spline to bs0 is not tested, so the seam of a closed curve is never reported.
    int count = 0;
    do {
        if (s->node0 && s->node0->t && s->noden) {
            for (ks_cnode *nd = s->node0->next; nd && nd != s->noden; nd = nd->next) {
                if (!nd->t || nd->t == nd->prev->t || *nd->t == *nd->prev->t)
                    continue;
                if (tangent_break(crv, *nd->t, R.get(), L.get())) {
                    *t = *nd->t;
                    return true;
                }
            }
        }
        ks_spline *next = s->next;
        if (next && next != crv->bs0 && s->noden && s->noden->t &&
            tangent_break(crv, *s->noden->t, R.get(), L.get())) {
            *t = *s->noden->t;
            return true;
        }
        s = next;
        ++count;
    } while (s && s != crv->bs0 && count < crv->nbs);
    return false;
}

} // namespace

ks_crvs *ks_crvl_split_crvs_g1(ks_crvs_list *list)
{
    if (!list)
        return nullptr;
    ks_crvs *cell = list->crvs0;
    // The cells may be linked as an open chain or a ring: the walk ends at null, on returning to
    // crvs0, or once more unbroken cells have been passed than the list holds.
    int guard = 0;
    while (cell) {
        list->crvs = cell;
        double t = 0.0;
        if (!first_break(cell->crv, &t)) {
            cell = cell->next;
            if (cell == list->crvs0 || ++guard > list->n)
                break;
            continue;
        }
        // The cell for the rest is had before the curve is cut.
        ks_crvs *fresh = ks_bld_crvs(nullptr, nullptr, nullptr);
        if (!fresh)
            return cell->next;
        ks_curve *before = ks_crv_div(cell->crv, t);
        if (!before || before == cell->crv) {
            ks_db_crvsl(&fresh);
            return cell->next;
        }
        // ks_crv_div returns the part before t and leaves the rest in the original record, so the
        // two curves change places to keep the cells in parameter order. The walk goes on with the
        // rest, which may hold further breaks.
        fresh->crv = cell->crv;
        cell->crv = before;
        fresh->prev = cell;
        fresh->next = cell->next;
        if (cell->next)
            cell->next->prev = fresh;
        cell->next = fresh;
        ++list->n;
        cell = fresh;
    }
    return nullptr;
}

// ------------------------------------------------------------------- reversal

int ks_bs_rev_dir(ks_spline *bs)
{
    if (!bs)
        return -1;
    ks_sub_str_clr(&bs->sub);
    if (bs->n < 1 || !bs->node0 || !bs->noden)
        return -2;
    // node0 and noden stay on their nodes while the knots swap across the whole chain. The
    // reversed domain is therefore right only if as many nodes stand before node0 as after noden.
    ks_cnode *first = ks__bs_first_node(bs), *last = rightmost(bs);
    // Knot pointers from both ends, then each stored value negated once.
    for (ks_cnode *l = first, *r = last; l != r && l->prev != r; l = l->next, r = r->prev) {
        double *t = l->t;
        l->t = r->t;
        r->t = t;
    }
    // Negating makes the swapped knots ascend again: 0, 1, 3 becomes 3, 1, 0 and then -3, -1, 0.
    // The domain [a, b] thus turns into [-b, -a].
    each_knot_value(bs, [](double *u) { *u = -*u; });
    // Control points are swapped from node0 on, as nodes before it take no part. The loop stops
    // when the two pointers meet, for an odd count, or have just crossed, for an even one.
    for (ks_cnode *l = bs->node0, *r = last; l != r && l->prev != r; l = l->next, r = r->prev) {
        double *P = l->Pw;
        l->Pw = r->Pw;
        r->Pw = P;
    }
    bs->node = bs->node0;
    return 0;
}

int ks_bs_dir_rev(ks_spline *bs)
{
    double a = 0.0;
    if (!bs)
        return -1;
    // The start is read before the reversal changes it. A domain [2, 5] becomes [-5, -2] and is
    // then shifted by 7, back to [2, 5].
    const bool has_start = ks__bs_start_knot(bs, &a) != 0;
    const int r = ks_bs_rev_dir(bs);
    if (r == 0 && has_start)
        ks_bs_re_par(a, bs);
    return r;
}

void ks_crv_rev_dir(ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return;
    ks_spline *first = crv->bs0;
    ks_spline *last = first->prev ? first->prev : first;
    ks_spline *s = first;
    do {
        // The old next is saved because the links are swapped as the walk goes. Parameters still
        // run on afterwards: splines over [0, 1] and [1, 3] give a ring that starts with [-3, -1]
        // and continues with [-1, 0].
        ks_spline *n = s->next;
        ks_bs_rev_dir(s);
        s->next = s->prev;
        s->prev = n;
        s = n;
    } while (s && s != first);
    crv->bs0 = last;
}

void ks_crv_dir_rev(ks_curve *crv)
{
    double dom[2];
    if (!crv || !crv->bs0 || ks__crv_knot_range(crv, dom) != 0)
        return;
    ks_crv_rev_dir(crv);
    ks_crv_re_par(dom[0], crv);
}

void ks_crv_rev_par(ks_curve *crv)
{
    double dom[2];
    if (!crv || !crv->bs0 || ks__crv_knot_range(crv, dom) != 0)
        return;
    // Moves the domain [a, b] to [-b, -a] by a plain shift, keeping the direction and the order of
    // the splines. For [2, 5] the shift is 7 and the result [-5, -2].
    const double shift = dom[0] + dom[1];
    ks_spline *s = crv->bs0;
    do {
        ks_sub_str_clr(&s->sub);
        each_knot_value(s, [shift](double *u) { *u -= shift; });
        s = s->next;
    } while (s && s != crv->bs0);
}

// ------------------------------------------------------------- joining curves

ks_curve *ks_crv_combine(ks_curve *A, ks_curve *B)
{
    if (!A)
        return B ? ks_crv_copy(B, nullptr) : nullptr;
    if (!B || A == B)
        return A;
    // An empty A takes over B's ring with its parameters unchanged, and B's box if that is valid.
    if (!A->bs0) {
        if (box_valid(B->box)) {
            if (!A->box)
                A->box = ks_bld_mmbox(A->dim);
            if (A->box)
                ks_box_copy(B->box, A->box, A->dim);
        } else {
            ks::mark_box_stale(A->box);
        }
        A->bs0 = A->bs = B->bs0;
    } else if (B->bs0) {
        // B is moved to start at A's end only if A's form is 0 or more; otherwise B keeps its own
        // parameters. B's record survives empty, and the caller still has to release it.
        double dom[2];
        if (ks_get_form_crv(A) >= 0 && ks__crv_knot_range(A, dom) == 0)
            ks_crv_re_par(dom[1], B);
        if (box_valid(A->box) && box_valid(B->box))
            ks_box_box_join(A->box, B->box, A->box, A->dim);
        else
            ks::mark_box_stale(A->box);
        ks_spline *a_last = A->bs0->prev, *b_last = B->bs0->prev;
        a_last->next = B->bs0;
        B->bs0->prev = a_last;
        b_last->next = A->bs0;
        A->bs0->prev = b_last;
    }
    A->nbs += B->nbs;
    B->bs0 = B->bs = nullptr;
    B->nbs = 0;
    A->form = -2;
    return A;
}

ks_curve *ks_crv_chain_up(ks_curve **A, ks_curve **B)
{
    if (!A || !B || !*A || !*B || *A == *B || (*A)->dim != (*B)->dim || (*A)->dim < 1 ||
        !(*A)->bs0 || !(*B)->bs0)
        return nullptr;
    ks_curve *a = *A, *b = *B;
    const int d = a->dim;
    const size_t bytes = sizeof(double) * 4 * static_cast<size_t>(d);
    double *P = static_cast<double *>(ks_al_mem(bytes));
    if (!P)
        return nullptr;
    double *as = P, *ae = P + d, *bs = P + 2 * d, *be = P + 3 * d;
    ks_set_pt_soe_crv(a, 0, as);
    ks_set_pt_soe_crv(a, 1, ae);
    ks_set_pt_soe_crv(b, 0, bs);
    ks_set_pt_soe_crv(b, 1, be);
    // The first pair of ends that meets decides: 1 is A's end with B's start, 2 both ends, 3 A's
    // start with B's end, 4 both starts. Cases 2 and 4 reverse B first. The surviving record is
    // A's in cases 1 and 2 and B's in 3 and 4.
    int how = 0;
    if (ks_q_dist2(ae, bs, KS_tol_dist2, d))
        how = 1;
    else if (ks_q_dist2(ae, be, KS_tol_dist2, d))
        how = 2;
    else if (ks_q_dist2(as, be, KS_tol_dist2, d))
        how = 3;
    else if (ks_q_dist2(as, bs, KS_tol_dist2, d))
        how = 4;
    void *mem = P;
    ks_dal_mem(&mem, bytes);
    ks_curve *result = nullptr;
    switch (how) {
    case 1:
        result = ks_crv_combine(a, b);
        ks_db_crv(B);
        break;
    case 2:
        ks_crv_rev_dir(b);
        result = ks_crv_combine(a, b);
        ks_db_crv(B);
        break;
    case 4:
        ks_crv_rev_dir(b);
        // fall through
    case 3:
        result = ks_crv_combine(b, a);
        ks_db_crv(A);
        break;
    default:
        return nullptr;
    }
    *A = nullptr;
    *B = nullptr;
    return result;
}

ks_curve *ks_crv_rem(ks_curve *crv, double t0, double t1)
{
    double dom[2];
    if (!crv || ks__crv_knot_range(crv, dom) != 0)
        return nullptr;
    const double a = dom[0], b = dom[1];
    ks_curve *copy = ks_crv_copy(crv, nullptr);
    // The divisions read the boxes: they come first.
    if (!copy || !ks::ring_boxes(copy->bs0)) {
        ks_db_crv(&copy);
        return nullptr;
    }
    // The cut at t1 comes first, so the later cut at t0 only concerns the part before t1. For a
    // domain [0, 10] with t0 = 3 and t1 = 6, L is [0, 6] and rest [6, 10]; the second cut gives P
    // as [0, 3] and leaves [3, 6] in L to be released.
    ks_curve *L = ks_crv_div(copy, t1);
    if (!L && t1 > a + KS_tol_knot && t1 < b + KS_tol_knot) {
        ks_db_crv(&copy); // a division was due: memory ran out
        return nullptr;
    }
    ks_curve *rest = copy;
    // t1 lies at the curve's end: the whole copy is L and nothing follows the removed stretch.
    if (L == copy)
        rest = nullptr;
    double ldom[2];
    ks_curve *P = nullptr;
    if (L) {
        P = ks_crv_div(L, t0);
        if (!P && ks__crv_knot_range(L, ldom) == 0 && t0 > ldom[0] + KS_tol_knot &&
            t0 < ldom[1] + KS_tol_knot) {
            if (L != rest)
                ks_db_crv(&L);
            ks_db_crv(&rest);
            return nullptr;
        }
    }
    if (!P) {
        if (L && L != rest)
            ks_db_crv(&L);
        return rest;
    }
    if (P != L)
        ks_db_crv(&L);
    // Set before combining, since ks_crv_combine shifts the second curve only for a form of 0 or
    // more. The rest is meant to keep its own parameters, leaving the gap from t0 to t1 in the
    // domain.
    P->form = -1;
    if (rest) {
        ks_crv_combine(P, rest);
        ks_db_crv(&rest);
    }
    return P;
}

// ----------------------------------------------------------------- regrouping

ks_curve *ks_crv_crvl(ks_crvs_list *list)
{
    if (!list || !list->crvs0 || list->n <= 0)
        return nullptr;
    int dim = 0;
    for (ks_crvs *c = list->crvs0; c && !dim; c = c->next)
        if (c->crv)
            dim = c->crv->dim;
    ks_curve *out = ks_bld_crv(dim);
    if (!out)
        return nullptr;
    for (ks_crvs *c = list->crvs0; c; c = c->next) {
        ks_curve *m = c->crv;
        if (!m || !m->bs0)
            continue;
        ks_crv_app_bs(out, m->bs0);
        // The ring now belongs to out, so the curve is emptied before the cells are released. The
        // list record itself remains, with no cells.
        m->bs0 = m->bs = nullptr;
        m->nbs = 0;
    }
    ks_db_crvsl(&list->crvs0);
    list->crvs = nullptr;
    list->n = 0;
    return out;
}

ks_crvs_list *ks_crvl_crv(double t, ks_curve *crv, int merge, ks_crvs_list **list)
{
    if (!crv || !crv->bs0 || !list)
        return nullptr;
    const bool made_list = *list == nullptr;
    ks_crvs_list *L = made_list ? ks_bld_crvl(nullptr) : *list;
    if (!L)
        return nullptr;
    // Only a list made by this call is released on failure; one passed in stays with the caller.
    auto give_up = [&]() -> ks_crvs_list * {
        if (made_list)
            ks_db_crvl(&L);
        return nullptr;
    };
    ks_crvs *tail = L->crvs0;
    while (tail && tail->next)
        tail = tail->next;

    // The form, and the boxes the merging reads or joins, before anything
    // is changed.
    int form = 0;
    if (!ks::curve_form(crv, &form) || !ks::ring_boxes(crv->bs0))
        return give_up();
    // A curve without gaps, or of a single spline, goes into the list as a copy and crv stays as
    // it was. On the other path the splines themselves move into the list and crv ends up empty.
    if (form != -1 || crv->nbs == 1) {
        ks_curve *copy = ks_crv_copy(crv, nullptr);
        if (!copy)
            return give_up();
        if (merge)
            ks_crv_bs_merge(t, copy);
        else
            ks_crv_re_par(t, copy);
        // Whether the append worked is told by the list's count, which stays the same when it
        // failed.
        const int n = L->n;
        ks_crvl_app_crv(L, copy);
        if (L->n == n) {
            ks_db_crv(&copy);
            return give_up();
        }
        *list = L;
        return L;
    }

    // Everything the regrouping needs is built first, so that a refusal
    // leaves the curve whole: at most one chain per spline.
    const int count = crv->nbs > 0 ? crv->nbs : 1;
    ks_crvs *spare = nullptr;
    for (int i = 0; i < count; ++i) {
        ks_curve *c = ks_bld_crv(crv->dim);
        ks_crvs *cell = c ? ks_bld_crvs(spare, nullptr, c) : nullptr;
        if (!cell) {
            ks_db_crv(&c);
            ks_db_crvsl(&spare);
            return give_up();
        }
        spare = cell;
    }

    const int dim = crv->dim;
    double pts[4 * 4];
    double *heap = nullptr;
    const size_t bytes = sizeof(double) * 4 * static_cast<size_t>(dim);
    double *P = pts;
    if (dim > 4) {
        heap = static_cast<double *>(ks_al_mem(bytes));
        if (!heap) {
            ks_db_crvsl(&spare);
            return give_up();
        }
        P = heap;
    }
    double *ps = P, *pe = P + dim, *q = P + 2 * dim;
    while (crv->bs0) {
        // Each pass uses one prepared cell and takes at least one spline, so the cells suffice as
        // long as nbs matches the ring.
        ks_crvs *cell = spare;
        spare = spare->next;
        if (spare)
            spare->prev = nullptr;
        cell->next = nullptr;
        cell->prev = tail;
        if (tail)
            tail->next = cell;
        else
            L->crvs0 = cell;
        tail = cell;
        L->crvs = cell;
        ++L->n;
        ks_curve *chain = cell->crv;

        ks_spline *s0 = crv->bs0;
        take_out(crv, s0);
        chain->bs0 = s0;
        chain->nbs = 1;
        ks_set_pt_soe_bs(s0, 0, ps);
        ks_set_pt_soe_bs(s0, 1, pe);
        ks_spline *s = crv->bs0;
        int seen = 0;
        while (s && seen < crv->nbs) {
            ks_spline *next = s->next;
            ks_set_pt_soe_bs(s, 0, q);
            if (ks_q_dist2(q, pe, KS_tol_machsqrt, dim)) {
                take_out(crv, s);
                link_beside(chain->bs0->prev, s, true);
                ++chain->nbs;
                ks_set_pt_soe_bs(s, 1, pe);
                // The chain's end has moved, so splines passed over before may fit now, and the
                // search starts again. With splines from p to q, r to s and q to u, the first
                // chain takes the first and third, the next chain the second. Splines are not
                // reversed to make them fit.
                s = crv->bs0;
                seen = 0;
                continue;
            }
            ks_set_pt_soe_bs(s, 1, q);
            if (ks_q_dist2(q, ps, KS_tol_machsqrt, dim)) {
                take_out(crv, s);
                link_beside(chain->bs0, s, false);
                chain->bs0 = s;
                ++chain->nbs;
                ks_set_pt_soe_bs(s, 0, ps);
                s = crv->bs0;
                seen = 0;
                continue;
            }
            s = next;
            ++seen;
        }
        chain->bs = chain->bs0;
        if (merge)
            ks_crv_bs_merge(t, chain);
        else
            ks_crv_re_par(t, chain);
        chain->form = -2;
    }
    if (heap) {
        void *mem = heap;
        ks_dal_mem(&mem, bytes);
    }
    // Chains that took several splines leave prepared cells over, and these are released with
    // their empty curves.
    ks_db_crvsl(&spare);
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    ks::mark_box_stale(crv->box);
    *list = L;
    return L;
}

ks_spline *ks_bs_crv(ks_curve *crv)
{
    double dom[2];
    if (!crv || !crv->bs0 || ks__crv_knot_range(crv, dom) != 0)
        return nullptr;
    ks_curve *copy = ks_crv_copy(crv, nullptr);
    if (!copy)
        return nullptr;
    if (!ks::ring_boxes(copy->bs0)) {
        ks_db_crv(&copy);
        return nullptr;
    }
    int m = 0;
    bool rational = false, mixed = false;
    ks_spline *s = copy->bs0;
    do {
        if (m && s->m != m)
            mixed = true;
        if (s->m > m)
            m = s->m;
        rational = rational || s->rat != 0;
        s = s->next;
    } while (s != copy->bs0);
    // Merging refuses neighbours of different degree or rationality, so the splines are first
    // brought to the highest degree found and, if one is rational, made rational.
    if (mixed || rational) {
        s = copy->bs0;
        do {
            // A raised spline is a new record: its box, which the merging
            // reads, comes here.
            if (!raise_to(s, m) || (rational && ks_bs_make_rat(s) != 0) || !ks::spline_box(s)) {
                ks_db_crv(&copy);
                return nullptr;
            }
            s = s->next;
        } while (s != copy->bs0);
    }
    ks_crv_bs_merge(dom[0], copy);
    // The copy gives up its ring before it is released. If some neighbours did not join, the
    // returned spline is still linked to the remaining ones.
    ks_spline *out = copy->bs0;
    copy->bs0 = copy->bs = nullptr;
    copy->nbs = 0;
    ks_db_crv(&copy);
    return out;
}

} // extern "C"
