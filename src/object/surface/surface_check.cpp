// Class KS_SURFACE: the validity rules of a surface and their messages.
//
// The rules are kept as an ordered table and run in that order, which is not
// the order of their numbers: the cheap field tests come first, then the
// node walks, the control points and the geometric tests.  Several rules that
// belong to one walk over the grid share a step of the table; each step
// lists the rule numbers it can answer, in the order it tests them.
#include <cmath>
#include <cstdint>

#include "object/model/check_rules_internal.h"
#include "object/model/checking.h"
#include "object/model/class_registry.h"
#include "object/model/finite_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"

extern "C" const char *const ks__srf_check_messages[] = {
    "0: 58 (number of valid KS_SURFACE ks_check() messages)",
    "1: The KS_SURFACE object class record is corrupt.",
    "2: ->node0 is NULL.",
    "3: ->noden is NULL.",
    "4: ->dim < 1.",
    "5: ->mu < 1.",
    "6: ->mv < 1.",
    "7: ->nu < 1.",
    "8: ->nv < 1.",
    "9: ->ratu < -1 or ->ratu > 1.",
    "10: ->ratv < -1 or ->ratv > 1.",
    "11: ->formu < 0 or ->formu > 2.",
    "12: ->formv < 0 or ->formv > 2.",
    "13: ->stype < 0 or ->stype > 255.",
    "14: ->poleu < 0 or ->poleu > 3.",
    "15: ->polev < 0 or ->polev > 3.",
    "16: Too few u nodes to the left of node0.",
    "17: Too many u nodes to the left of node0.",
    "18: Too few v nodes below node0.",
    "19: Too many v nodes below node0.",
    "20: Nodes below and left of node0 are a cartesian array.",
    "21: ->node0->u is NULL.",
    "22: ->noden->u is NULL.",
    "23: *->noden->u <= *->node0->u.",
    "24: node in bottom row has non-NULL ->vprev.",
    "25: node in bottom row has NULL ->u.",
    "26: node in bottom row has ->v != ->node0->v.",
    "27: Too few nodes in u direction.",
    "28: Too many nodes in u direction.",
    "29: u knot has multiplicity > ->mu.",
    "30: ->u != ->unext->u but (->unext->u - *->u) <= knot tol.",
    "31: ->node0->v is NULL.",
    "32: ->noden->v is NULL.",
    "33: *->noden->v <= *->node0->v.",
    "34: Node on left side has non-NULL ->uprev.",
    "35: Node on left side has NULL ->u.",
    "36: Node on left side has ->u != ->node0->u.",
    "37: Too few nodes in v direction.",
    "38: Too many nodes in v direction.",
    "39: v knot has multiplicity > ->mv.",
    "40: ->v != ->vnext->v but (->vnext->v - *->v) <= knot tol.",
    "41: ->u != ->vprev->u.",
    "42: ->v != ->uprev->v.",
    "43: nd->uprev->vnext != nd->vnext->uprev.",
    "44: nd->uprev->unext != nd.",
    "45: nd->vprev->vnext != nd.",
    "46: Too many nodes in u direction.",
    "47: Too many nodes in u direction.",
    "48: Node on top row has non->NULL ->vnext.",
    "49: NULL control point.",
    "50: Non-singular edge has coincident control points.",
    "51: Internal control points are coincident.",
    "52: ->stype = KS_POWER.. or KS_BEZIER.. but not a Bezier",
    "53: ->stype = KS_C2_CUBIC but surface is not a cubic",
    "54: ->stype = KS_POWER or KS_POWER01 - convert to bi-Bezier",
    "55: surface is not G1",
    "56: non-NULL node->Pw found left of node0 column",
    "57: non-NULL node->Pw found below node0 row",
    "58: srf->node not Null nor equal to any srf node",
};

namespace {

constexpr int kRules = 58;

// The state of one check: the failed rules, and what the walks found so far
// for the rules after them.
class Checker {
public:
    Checker(ks_surface *s, bool debug, int indent) : s_(s), report_(s, debug, indent) {}

    ks_surface *srf() const { return s_; }
    bool debug() const { return report_.debug(); }

    // Records a failed rule.  True when checking stops here: the plain check
    // answers the first failure, the check with messages prints each and
    // goes on.
    bool fail(int rule)
    {
        failed_[rule] = true;
        return report_.fail(rule);
    }
    bool stopped() const { return !report_.debug() && report_.failed(); }
    bool failed(int rule) const { return failed_[rule]; }
    bool any_failed(int from, int to) const
    {
        for (int r = from; r <= to; ++r)
            if (failed_[r])
                return true;
        return false;
    }
    bool any_failed() const { return report_.failed(); }
    int result() const { return report_.result(); }

    // Degrees and span counts usable for the walks.
    bool counts_ok() const { return s_->mu >= 1 && s_->mv >= 1 && s_->nu >= 1 && s_->nv >= 1; }
    int64_t columns() const { return int64_t{s_->nu} + 2 * int64_t{s_->mu} - 1; }
    int64_t rows() const { return int64_t{s_->nv} + 2 * int64_t{s_->mv} - 1; }

    // Found by the walks.
    ks_snode *left = nullptr;   // mu - 1 steps left of node0
    ks_snode *below = nullptr;  // mv - 1 steps below node0
    ks_snode *corner = nullptr; // the lower-left node, once rules 16 to 20 hold
    bool bottom_complete = false;
    bool left_complete = false;
    ks_snode *top_first = nullptr; // first node of the top row

private:
    ks_surface *s_;
    ks::rule_report report_;
    bool failed_[kRules + 1] = {};
};

ks_snode *steps(ks_snode *n, ks_snode *ks_snode::*link, int64_t count)
{
    for (int64_t i = 0; i < count && n; ++i)
        n = n->*link;
    return n;
}

// ------------------------------------------------------------ field rules

void rule_class_record(Checker &c)
{
    if (ks_check_class_rec(ks_id_object(c.srf()), KS_POB2_ID, "KS_SURFACE",
                           static_cast<int>(sizeof(ks_surface))) != 0)
        c.fail(1);
}

// Power forms must be turned into Bezier patches before anything else is
// looked at.
void rule_power_type(Checker &c)
{
    if (c.srf()->stype == 101 || c.srf()->stype == 102)
        c.fail(54);
}

void rule_node0(Checker &c)
{
    if (!c.srf()->node0)
        c.fail(2);
}
void rule_noden(Checker &c)
{
    if (!c.srf()->noden)
        c.fail(3);
}
void rule_dim(Checker &c)
{
    if (c.srf()->dim < 1)
        c.fail(4);
}
void rule_mu(Checker &c)
{
    if (c.srf()->mu < 1)
        c.fail(5);
}
void rule_mv(Checker &c)
{
    if (c.srf()->mv < 1)
        c.fail(6);
}
void rule_nu(Checker &c)
{
    if (c.srf()->nu < 1)
        c.fail(7);
}
void rule_nv(Checker &c)
{
    if (c.srf()->nv < 1)
        c.fail(8);
}
void rule_ratu(Checker &c)
{
    if (c.srf()->ratu < -1 || c.srf()->ratu > 1)
        c.fail(9);
}
void rule_ratv(Checker &c)
{
    if (c.srf()->ratv < -1 || c.srf()->ratv > 1)
        c.fail(10);
}
void rule_formu(Checker &c)
{
    if (c.srf()->formu < 0 || c.srf()->formu > 2)
        c.fail(11);
}
void rule_formv(Checker &c)
{
    if (c.srf()->formv < 0 || c.srf()->formv > 2)
        c.fail(12);
}
void rule_stype(Checker &c)
{
    if (c.srf()->stype < 0 || c.srf()->stype > 255)
        c.fail(13);
}
void rule_poleu(Checker &c)
{
    if (c.srf()->poleu < 0 || c.srf()->poleu > 3)
        c.fail(14);
}
void rule_polev(Checker &c)
{
    if (c.srf()->polev < 0 || c.srf()->polev > 3)
        c.fail(15);
}

// The cursor is null or one of the surface's own nodes.
void rule_cursor(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!s->node || !s->node0)
        return;
    for (const ks_snode *row = ks__srf_corner(s); row; row = row->vnext)
        for (const ks_snode *n = row; n; n = n->unext)
            if (n == s->node)
                return;
    c.fail(58);
}

// ------------------------------------------------------ the corner of the grid

void rule_left_few(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!s->node0 || !c.counts_ok())
        return;
    c.left = steps(s->node0, &ks_snode::uprev, s->mu - 1);
    if (!c.left)
        c.fail(16);
}

void rule_left_many(Checker &c)
{
    if (c.left && c.left->uprev)
        c.fail(17);
}

void rule_below_few(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!s->node0 || !c.counts_ok())
        return;
    c.below = steps(s->node0, &ks_snode::vprev, s->mv - 1);
    if (!c.below)
        c.fail(18);
}

void rule_below_many(Checker &c)
{
    if (c.below && c.below->vprev)
        c.fail(19);
}

// Going down then left must reach the same lower-left node as going left then
// down, and nothing may lie beyond it.
void rule_corner(Checker &c)
{
    if (!c.left || !c.below)
        return;
    const ks_surface *s = c.srf();
    ks_snode *down_left = steps(c.below, &ks_snode::uprev, s->mu - 1);
    ks_snode *left_down = steps(c.left, &ks_snode::vprev, s->mv - 1);
    if (!down_left || down_left->uprev || down_left->vprev || down_left != left_down) {
        c.fail(20);
        return;
    }
    if (!c.failed(17) && !c.failed(19))
        c.corner = down_left;
}

// ------------------------------------------------------------- u direction

void rule_node0_u(Checker &c)
{
    if (c.srf()->node0 && !c.srf()->node0->u)
        c.fail(21);
}
void rule_noden_u(Checker &c)
{
    if (c.srf()->noden && !c.srf()->noden->u)
        c.fail(22);
}
void rule_u_domain(Checker &c)
{
    const ks_surface *s = c.srf();
    if (s->node0 && s->noden && s->node0->u && s->noden->u && *s->noden->u - *s->node0->u <= 0.0)
        c.fail(23);
}

// The bottom row from the corner: every node but the last is tested for its
// links and knots (24, 25, 26, 43 in that order), then the row's length
// (27, 28).
void walk_bottom_row(Checker &c)
{
    if (!c.corner)
        return;
    const int64_t total = c.columns();
    ks_snode *prev = nullptr, *n = c.corner;
    for (int64_t k = 1; k < total; ++k) {
        if (n->vprev && c.fail(24))
            return;
        if (!n->u && c.fail(25))
            return;
        if (n->v != c.corner->v && c.fail(26))
            return;
        if (n->uprev != prev && c.fail(43))
            return;
        prev = n;
        n = n->unext;
        if (!n) {
            c.fail(27);
            return;
        }
    }
    if (n->unext && c.fail(28))
        return;
    c.bottom_complete = true;
}

// True when two distinct stored knots rise by more than the knot tolerance;
// a missing knot or one that is not finite cannot be spaced.
bool spaced(const double *a, const double *b)
{
    return a && b && std::isfinite(*a) && std::isfinite(*b) && *b - *a > KS_tol_knot;
}

// Runs of columns sharing one u value (29) and the spacing of distinct
// values (30) along the bottom row.  A missing value, or one that is not
// finite, cannot be spaced and fails the spacing rule.
void rule_u_runs(Checker &c)
{
    if (!c.corner)
        return;
    const int64_t total = c.columns();
    int64_t run = 1, k = 1;
    for (ks_snode *n = c.corner; n->unext && k < total; n = n->unext, ++k) {
        ks_snode *next = n->unext;
        if (next->u == n->u) {
            if (++run == int64_t{c.srf()->mu} + 1 && c.fail(29))
                return;
        } else {
            run = 1;
        }
    }
    k = 1;
    for (ks_snode *n = c.corner; n->unext && k < total; n = n->unext, ++k) {
        ks_snode *next = n->unext;
        if (next->u == n->u) {
            if (n->u && !std::isfinite(*n->u) && c.fail(30))
                return;
            continue;
        }
        if (!spaced(n->u, next->u) && c.fail(30))
            return;
    }
}

// ------------------------------------------------------------- v direction

void rule_node0_v(Checker &c)
{
    if (c.srf()->node0 && !c.srf()->node0->v)
        c.fail(31);
}
void rule_noden_v(Checker &c)
{
    if (c.srf()->noden && !c.srf()->noden->v)
        c.fail(32);
}
void rule_v_domain(Checker &c)
{
    const ks_surface *s = c.srf();
    if (s->node0 && s->noden && s->node0->v && s->noden->v && *s->noden->v - *s->node0->v <= 0.0)
        c.fail(33);
}

// The left column from the corner, as the bottom row: 34, 35, 36, 45 on
// every node but the last, then 37, 38.
void walk_left_column(Checker &c)
{
    if (!c.corner)
        return;
    const int64_t total = c.rows();
    ks_snode *prev = nullptr, *n = c.corner;
    for (int64_t k = 1; k < total; ++k) {
        if (n->uprev && c.fail(34))
            return;
        if (!n->u && c.fail(35))
            return;
        if (n->u != c.corner->u && c.fail(36))
            return;
        if (n->vprev != prev && c.fail(45))
            return;
        prev = n;
        n = n->vnext;
        if (!n) {
            c.fail(37);
            return;
        }
    }
    c.top_first = n;
    if (n->vnext && c.fail(38))
        return;
    c.left_complete = true;
}

void rule_v_runs(Checker &c)
{
    if (!c.corner)
        return;
    const int64_t total = c.rows();
    int64_t run = 1, k = 1;
    for (ks_snode *n = c.corner; n->vnext && k < total; n = n->vnext, ++k) {
        ks_snode *next = n->vnext;
        if (next->v == n->v) {
            if (++run == int64_t{c.srf()->mv} + 1 && c.fail(39))
                return;
        } else {
            run = 1;
        }
    }
    k = 1;
    for (ks_snode *n = c.corner; n->vnext && k < total; n = n->vnext, ++k) {
        ks_snode *next = n->vnext;
        if (next->v == n->v) {
            if (n->v && !std::isfinite(*n->v) && c.fail(40))
                return;
            continue;
        }
        if (!spaced(n->v, next->v) && c.fail(40))
            return;
    }
}

// ------------------------------------------------------------- the interior

// Every row above the bottom, from its second node K, with L the node below
// K (reached along the row below) and M the node left of K: 41, 42, 44, 45
// per node, then the lengths of the two rows (46, 47).
void walk_interior(Checker &c)
{
    if (!c.corner)
        return;
    const int64_t total = c.rows();
    ks_snode *below_first = c.corner;
    ks_snode *first = c.corner->vnext;
    for (int64_t r = 1; r < total && first; ++r) {
        ks_snode *M = first;
        ks_snode *K = first->unext;
        ks_snode *L = below_first->unext;
        while (K && L) {
            if (K->u != L->u && c.fail(41))
                return;
            if (K->v != M->v && c.fail(42))
                return;
            if ((K->uprev != M || M->unext != K) && c.fail(44))
                return;
            if ((K->vprev != L || L->vnext != K) && c.fail(45))
                return;
            M = K;
            K = K->unext;
            L = L->unext;
        }
        if (K && !L && c.fail(46))
            return;
        if (!K && L && c.fail(47))
            return;
        below_first = first;
        first = first->vnext;
    }
}

void rule_top_row(Checker &c)
{
    if (!c.left_complete)
        return;
    for (ks_snode *n = c.top_first; n; n = n->unext)
        if (n->vnext) {
            c.fail(48);
            return;
        }
}

// ---------------------------------------------------------- control points

void rule_control_points(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!s->node0)
        return;
    // A point whose coordinates or weight are not all finite is no control
    // point either.  Its size is known only from sound fields: with messages,
    // after a failed dimension or rational flag, only missing points count.
    const bool sized = !c.failed(4) && !c.failed(9) && !c.failed(10) && s->dim >= 1;
    const int dimh = sized ? KS_SRF_DIMH(s) : 0;
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if ((!n->Pw || !ks::all_finite(n->Pw, dimh)) && c.fail(49))
                return;
}

// Knot-only columns left of node0 carry no control point.
void rule_points_left(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!c.corner || s->mu <= 1)
        return;
    for (ks_snode *row = c.corner; row; row = row->vnext) {
        ks_snode *n = row;
        for (int k = 1; k < s->mu && n; ++k, n = n->unext)
            if (n->Pw && c.fail(56))
                return;
    }
}

// Knot-only rows below node0 carry no control point.
void rule_points_below(Checker &c)
{
    const ks_surface *s = c.srf();
    if (!c.corner || s->mv <= 1)
        return;
    ks_snode *row = c.corner;
    for (int k = 1; k < s->mv && row; ++k, row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if (n->Pw && c.fail(57))
                return;
}

// The rules below read the control points through the grid: with messages
// they run only on a grid whose shape, knots and points were found sound.
bool grid_sound(const Checker &c)
{
    return c.corner && !c.any_failed(2, 10) && !c.any_failed(16, 28) && !c.any_failed(31, 38) &&
           !c.any_failed(41, 49);
}

// Coincident consecutive points on an edge that is not a pole.
void rule_edges(Checker &c)
{
    if (c.debug() ? !grid_sound(c) : ks_o_check_srf_kinks_allowed() != 0)
        return;
    for (int side = 0; side < 4; ++side)
        if (ks_q_srf_sing_e(c.srf(), side) && c.fail(50))
            return;
}

// Interior control points coincide with their left or lower neighbour, or in
// the last interior row (column) with the one above (to the right).
void rule_interior_points(Checker &c)
{
    if (c.debug() && !grid_sound(c))
        return;
    const ks_surface *s = c.srf();
    const int dim = s->dim;
    const int64_t last_i = int64_t{s->nu} + s->mu - 2;
    const int64_t last_j = int64_t{s->nv} + s->mv - 2;
    ks_snode *row = s->node0 ? s->node0->vnext : nullptr;
    for (int64_t j = 1; j <= last_j && row; ++j, row = row->vnext) {
        ks_snode *n = row->unext;
        for (int64_t i = 1; i <= last_i && n; ++i, n = n->unext) {
            double *P = n->Pw;
            bool same = ks_q_V_equal(P, n->uprev->Pw, dim) || ks_q_V_equal(P, n->vprev->Pw, dim);
            if (j == last_j && n->vnext)
                same = same || ks_q_V_equal(P, n->vnext->Pw, dim);
            if (i == last_i && n->unext)
                same = same || ks_q_V_equal(P, n->unext->Pw, dim);
            if (same && c.fail(51))
                return;
        }
    }
}

void rule_c2_cubic(Checker &c)
{
    const ks_surface *s = c.srf();
    if (s->stype == KS_SRF_C2_CUBIC && (s->mu != 3 || s->mv != 3))
        c.fail(53);
}

// A Bezier or power type must be one bi-Bezier patch, judged by its grid with
// the type set aside.
void rule_bezier_type(Checker &c)
{
    ks_surface *s = c.srf();
    const bool typed = c.debug() ? s->stype >= 101 && s->stype <= 104
                                 : s->stype == 103 || s->stype == 104;
    if (!typed || (c.debug() && !grid_sound(c)))
        return;
    const int saved = s->stype;
    s->stype = 0;
    const int bez = ks_q_biBez(s);
    s->stype = saved;
    if (!bez)
        c.fail(52);
}

// Tangent continuity across the knot lines.  With messages it runs only on a
// surface that passed every rule before it, which is what makes it safe to
// evaluate.
void rule_g1(Checker &c)
{
    if (c.debug() ? c.any_failed() : ks_o_check_srf_kinks_allowed() != 0)
        return;
    if (ks_q_G1(c.srf()) == 0)
        c.fail(55);
}

// --------------------------------------------------------------- the table

struct Step {
    int rules[7]; // the rule numbers the step answers, in test order
    void (*run)(Checker &);
};

const Step kTable[] = {
    {{1}, rule_class_record},
    {{54}, rule_power_type},
    {{2}, rule_node0},
    {{3}, rule_noden},
    {{4}, rule_dim},
    {{5}, rule_mu},
    {{6}, rule_mv},
    {{7}, rule_nu},
    {{8}, rule_nv},
    {{9}, rule_ratu},
    {{10}, rule_ratv},
    {{11}, rule_formu},
    {{12}, rule_formv},
    {{13}, rule_stype},
    {{14}, rule_poleu},
    {{15}, rule_polev},
    {{58}, rule_cursor},
    {{16}, rule_left_few},
    {{17}, rule_left_many},
    {{18}, rule_below_few},
    {{19}, rule_below_many},
    {{20}, rule_corner},
    {{21}, rule_node0_u},
    {{22}, rule_noden_u},
    {{23}, rule_u_domain},
    {{24, 25, 26, 43, 27, 28}, walk_bottom_row},
    {{29, 30}, rule_u_runs},
    {{31}, rule_node0_v},
    {{32}, rule_noden_v},
    {{33}, rule_v_domain},
    {{34, 35, 36, 45, 37, 38}, walk_left_column},
    {{39, 40}, rule_v_runs},
    {{41, 42, 44, 45, 46, 47}, walk_interior},
    {{48}, rule_top_row},
    {{49}, rule_control_points},
    {{56}, rule_points_left},
    {{57}, rule_points_below},
    {{50}, rule_edges},
    {{51}, rule_interior_points},
    {{53}, rule_c2_cubic},
    {{52}, rule_bezier_type},
    {{55}, rule_g1},
};

int run_check(ks_ob *ob, bool debug, int indent)
{
    Checker c(static_cast<ks_surface *>(ob), debug, indent);
    for (const Step &step : kTable) {
        step.run(c);
        if (c.stopped())
            break;
    }
    return c.result();
}

} // namespace

extern "C" {

int ks__srf_check_op(ks_ob *ob) { return run_check(ob, false, 0); }

int ks__srf_check_debug_op(ks_ob *ob, int indent) { return run_check(ob, true, indent); }

} // extern "C"
