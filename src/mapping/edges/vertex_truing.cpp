#include "mapping/edges/vertex_truing.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "eval/spline_knots.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/edges/vertex_truing_internal.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

const int kMaxEnds = 64;

// An edge end at the vertex: at_start is 1 when the vertex lies at the
// start of the edge's parameter-space curve (its loop direction).
struct End {
    ks_tedge *te;
    int at_start;
};

bool is_true_edge(const ks_tedge *e) { return e->twin || e->edge; }

// The next (dir 1) or previous (dir -1) true edge in e's loop; e itself in
// a loop of one true edge; null for a broken ring.
ks_tedge *step_true(ks_tedge *e, int dir)
{
    ks_tedge *f = dir > 0 ? e->next : e->prev;
    for (int guard = 0; f && guard < 1000000; ++guard) {
        if (is_true_edge(f))
            return f;
        if (f == e)
            return nullptr;
        f = dir > 0 ? f->next : f->prev;
    }
    return nullptr;
}

// The other edge of the same face at the vertex.
bool neighbour(const End &c, End *n)
{
    n->te = step_true(c.te, c.at_start ? -1 : 1);
    n->at_start = c.at_start ? 0 : 1;
    return n->te != nullptr;
}

// Across the twin: false for an inconsistent twin pair.
bool cross(const End &c, End *w)
{
    ks_tedge *t = c.te->twin;
    if (!t || t->twin != c.te || t == c.te)
        return false;
    if ((c.te->edge != nullptr) == (t->edge != nullptr))
        return false;
    w->te = t;
    w->at_start = (c.at_start != 0) == (c.te->revedge == t->revedge) ? 1 : 0;
    return true;
}

// 1 when the vertex lies at the start of the edge's 3-D curve.
int curve_start_at(const End &c) { return (c.at_start != 0) != (c.te->revedge != 0) ? 1 : 0; }

ks_tedge *holder_of(ks_tedge *te) { return te->edge ? te : te->twin; }

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

// The curve's point at its start (at_start) or end, one-sided from inside.
bool curve_end(ks_curve *crv, int at_start, double *t, double *P)
{
    double dom[2];
    if (!crv || crv->dim != 3 || ks_domain(crv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return false;
    *t = at_start ? dom[0] : dom[1];
    double *out[1] = {P};
    return ks_eval1_n(*t, crv, at_start ? 1 : -1, 0, out) >= 0 && finite3(P);
}

// The surface point of the edge's parameter-space curve at its start or end.
bool pedge_end_on_surface(ks_tedge *te, int at_start, double *S, bool *has_surface)
{
    *has_surface = te->owner && te->owner->owner && te->owner->owner->srf;
    if (!*has_surface)
        return true;
    double dom[2], uv[3] = {0, 0, 0};
    if (!te->pedge || ks::curve_domain(te->pedge, dom) != 0)
        return false;
    double *out[1] = {uv};
    if (ks_eval1_n(at_start ? dom[0] : dom[1], te->pedge, at_start ? 1 : -1, 0, out) < 0)
        return false;
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return false;
    return ks_eval2_0(uv[0], uv[1], te->owner->owner->srf, S) >= 0 && finite3(S);
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Sets the control point at the start or end to P (weighted for
// homogeneous storage) and drops what the spline knew of its shape: its
// box, its closed/open flag, a special form the move may have broken (a
// single straight span stays straight) and tables such as arc lengths; a
// procedural evaluator is kept.  The end's point is a control point only
// where the end is clamped: an unclamped end is clamped first, without
// changing the curve.  The end's control point is node0's at the start,
// and at the end the last node's, m - 1 nodes beyond noden (noden's own
// point is the last one only for degree 1: on a curved edge writing there
// would bend the curve, not move its end).  False when the end cannot be
// clamped or has no control point; the spline is then unchanged.
bool set_end_point(ks_spline *bs, int at_start, const double *P)
{
    if (!bs || !bs->node0 || !bs->noden || bs->m < 1)
        return false;
    if (!ks_q_bs_msek(bs, at_start ? 0 : 1) && ks_bs_mek(bs, at_start ? -1 : 1) != 0)
        return false;
    ks_cnode *nd = bs->node0;
    if (!at_start) {
        nd = bs->noden;
        for (int k = 1; nd && k < bs->m; ++k)
            nd = nd->next;
        if (nd && nd->next)
            return false; // a chain longer than its degree asks for
    }
    if (!nd || !nd->Pw)
        return false;
    const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
    for (int k = 0; k < 3; ++k)
        nd->Pw[k] = P[k] * w;
    ks_boxdel(bs);
    bs->form = -2;
    if (!(bs->ctype == KS_LINE && bs->m == 1 && bs->n == 1))
        bs->ctype = KS_CTYPE_NONE;
    if (!ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE))
        ks_sub_str_clr(&bs->sub);
    return true;
}

// A changed curve being made: the edge holding the curve, the curve it
// held and the replacement.
struct Made {
    ks_tedge *holder;
    ks_curve *crv;
};

void free_made(Made *made, int n)
{
    for (int i = 0; i < n; ++i) {
        ks_ob *ob = made[i].crv;
        ks_delete(&ob);
    }
}

// The tolerance growth of an edge whose 3-D end lies d from its
// parameter-space curve's end.
void grow_tolerances(ks_tedge *te, double d, bool differ)
{
    const double w = te->e_tol + te->pe_tol;
    const bool violation = w > KS_tol_mach ? d > (1.0 - KS_tol_mach) * w : (differ || d > (1.0 - KS_tol_mach) * w);
    if (!violation)
        return;
    if (te->pe_tol >= te->e_tol) {
        te->e_tol = std::max(te->e_tol, std::max(0.525 * d, KS_tol_dist));
        te->pe_tol = std::max(te->pe_tol, te->e_tol);
    } else {
        te->e_tol = std::max(1.0625 * d, KS_tol_dist);
    }
}

} // namespace

namespace ks {

int true_up_vertex_logged(ks_tedge *te, int which, TruingUndo *undo)
{
    if (!te || !undo)
        return -1;
    ks_tedge *e0 = which > 0 ? step_true(te, 1) : te;
    if (!e0)
        return -1;

    // The start of the walk: the free edge of an open fan, or e0 itself
    // when the fan closes.
    End start = {e0, 1};
    {
        End c = start;
        for (int steps = 0;; ++steps) {
            if (steps > kMaxEnds)
                return -1;
            if (!c.te->twin) {
                start = c;
                break;
            }
            End w, n;
            if (!cross(c, &w) || !neighbour(w, &n))
                return -1;
            if (n.te == e0 && n.at_start == 1)
                break;
            c = n;
        }
    }

    // Gathering the other way round: one edge per face.
    End ends[kMaxEnds];
    int count = 0;
    End r = start;
    for (;;) {
        if (count >= kMaxEnds)
            return -1;
        ends[count++] = r;
        End n, w;
        if (!neighbour(r, &n))
            return -1;
        if (!n.te->twin) {
            if (count >= kMaxEnds)
                return -1;
            ends[count++] = n;
            break;
        }
        if (!cross(n, &w))
            return -1;
        if (w.te == start.te && w.at_start == start.at_start)
            break;
        r = w;
    }
    if (count < 2)
        return -1;

    // The end points and their tolerances.
    double P[kMaxEnds][3], tol[kMaxEnds];
    for (int i = 0; i < count; ++i) {
        ks_tedge *h = holder_of(ends[i].te);
        double t;
        if (!h || !curve_end(h->edge, curve_start_at(ends[i]), &t, P[i]))
            return -1;
        tol[i] = ends[i].te->twin ? std::min(ends[i].te->e_tol, ends[i].te->twin->e_tol) : ends[i].te->e_tol;
        if (!std::isfinite(tol[i]))
            return -1;
    }

    // The vertex point.
    double V[3] = {0, 0, 0};
    bool exact = false;
    {
        int first_zero = -1;
        bool agree = true;
        for (int i = 0; i < count; ++i) {
            if (tol[i] != 0.0)
                continue;
            if (first_zero < 0)
                first_zero = i;
            else if (P[i][0] != P[first_zero][0] || P[i][1] != P[first_zero][1] || P[i][2] != P[first_zero][2])
                agree = false;
        }
        if (first_zero >= 0 && agree) {
            exact = true;
            for (int k = 0; k < 3; ++k)
                V[k] = P[first_zero][k];
        }
    }
    if (!exact) {
        double gmin = tol[0], gmax = tol[0];
        for (int i = 1; i < count; ++i) {
            gmin = std::min(gmin, tol[i]);
            gmax = std::max(gmax, tol[i]);
        }
        const double c = std::max(std::max(gmin, 0.001 * gmax), KS_tol_dist);
        double wsum = 0.0;
        for (int i = 0; i < count; ++i) {
            const double w = tol[i] <= c ? 1.0 : c / tol[i];
            wsum += w;
            for (int k = 0; k < 3; ++k)
                V[k] += w * P[i][k];
        }
        for (int k = 0; k < 3; ++k)
            V[k] /= wsum;
    }

    // The moved curves, made aside first so that a failure changes nothing.
    Made made[kMaxEnds];
    int nmade = 0;
    for (int i = 0; i < count; ++i) {
        if (P[i][0] == V[0] && P[i][1] == V[1] && P[i][2] == V[2])
            continue;
        ks_tedge *h = holder_of(ends[i].te);
        const int cstart = curve_start_at(ends[i]);
        int slot = -1;
        for (int j = 0; j < nmade; ++j)
            if (made[j].holder == h)
                slot = j;
        if (slot < 0) {
            ks_ob *copy = ks_copy(h->edge);
            if (!copy) {
                free_made(made, nmade);
                return -1;
            }
            slot = nmade++;
            made[slot].holder = h;
            made[slot].crv = static_cast<ks_curve *>(copy);
        }
        ks_curve *crv = made[slot].crv;
        double dom[2];
        if (ks_domain(crv, dom) != 0) {
            free_made(made, nmade);
            return -1;
        }
        double t = cstart ? dom[0] : dom[1];
        if (rma_clspt_crv(crv, V, 20, &t) != 0 || !std::isfinite(t)) {
            free_made(made, nmade);
            return -1;
        }
        const double tk = KS_tol_knot * std::max(1.0, dom[1] - dom[0]);
        if (t > dom[0] + tk && t < dom[1] - tk) {
            ks_curve *before = ks_crv_div(crv, t);
            if (!before || before == crv) {
                free_made(made, nmade);
                return -1;
            }
            ks_ob *gone = cstart ? static_cast<ks_ob *>(before) : static_cast<ks_ob *>(crv);
            if (!cstart)
                made[slot].crv = crv = before;
            ks_delete(&gone);
            ks_crv_chv_ln(crv, dom[0], dom[1]);
        }
        if (!crv->bs0) {
            free_made(made, nmade);
            return -1;
        }
        bool set;
        if (crv->form >= 1) {
            set = set_end_point(crv->bs0, 1, V) && set_end_point(crv->bs0->prev, 0, V);
        } else {
            set = set_end_point(cstart ? crv->bs0 : crv->bs0->prev, cstart, V);
            crv->form = -2;
        }
        if (!set) {
            free_made(made, nmade);
            return -1;
        }
        ks_boxdel(crv);
    }

    // The tolerance checks, on the curves as they will be.
    struct Grow {
        ks_tedge *te;
        double d;
        bool differ;
    };
    Grow grow[2 * kMaxEnds];
    int ngrow = 0;
    for (int i = 0; i < count; ++i) {
        ks_tedge *h = holder_of(ends[i].te);
        ks_curve *crv = h->edge;
        for (int j = 0; j < nmade; ++j)
            if (made[j].holder == h)
                crv = made[j].crv;
        double t, Q[3];
        if (!curve_end(crv, curve_start_at(ends[i]), &t, Q)) {
            free_made(made, nmade);
            return -1;
        }
        End side[2] = {ends[i], {nullptr, 0}};
        if (ends[i].te->twin && !cross(ends[i], &side[1])) {
            free_made(made, nmade);
            return -1;
        }
        for (const End &s : side) {
            if (!s.te)
                continue;
            double S[3];
            bool has_surface;
            if (!pedge_end_on_surface(s.te, s.at_start, S, &has_surface)) {
                free_made(made, nmade);
                return -1;
            }
            if (!has_surface)
                continue;
            grow[ngrow++] = {s.te, dist3(Q, S), Q[0] != S[0] || Q[1] != S[1] || Q[2] != S[2]};
        }
    }
    if (undo->n + nmade + ngrow > TruingUndo::kMax) {
        free_made(made, nmade);
        return -1;
    }

    // From here on nothing fails.
    for (int j = 0; j < nmade; ++j) {
        ks_tedge *h = made[j].holder;
        undo->e[undo->n++] = {h, h->edge, h->e_tol, h->pe_tol};
        h->edge = made[j].crv;
    }
    for (int g = 0; g < ngrow; ++g) {
        undo->e[undo->n++] = {grow[g].te, nullptr, grow[g].te->e_tol, grow[g].te->pe_tol};
        grow_tolerances(grow[g].te, grow[g].d, grow[g].differ);
    }
    return count;
}

void truing_undo(TruingUndo *undo)
{
    for (int i = undo->n - 1; i >= 0; --i) {
        TruingUndo::Entry &en = undo->e[i];
        en.te->e_tol = en.e_tol;
        en.te->pe_tol = en.pe_tol;
        if (en.old_edge) {
            ks_ob *made = en.te->edge;
            en.te->edge = en.old_edge;
            ks_delete(&made);
        }
    }
    undo->n = 0;
}

void truing_commit(TruingUndo *undo)
{
    for (int i = 0; i < undo->n; ++i) {
        if (undo->e[i].old_edge) {
            ks_ob *old = undo->e[i].old_edge;
            ks_delete(&old);
        }
    }
    undo->n = 0;
}

} // namespace ks

extern "C" int rma_true_up_vertex(ks_tedge *te, int which)
{
    // The record is large; it lives here rather than on a caller's stack.
    static thread_local ks::TruingUndo undo;
    undo.n = 0;
    const int n = ks::true_up_vertex_logged(te, which, &undo);
    ks::truing_commit(&undo);
    return n;
}
