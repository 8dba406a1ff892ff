#include "topology/tedge_division.h"

#include <cmath>

#include "curve/curve_division.h"
#include "curve/curve_edit.h"
#include "mapping/pedge_parameter.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/tedge_accessors.h"
#include "topology/topology_builders.h"

extern "C" void ks_te_div_cof(double t, ks_tedge *te, int *err)
{
    (void)t;
    (void)te;
    if (err)
        *err = 1;
}

namespace {

void free_curve(ks_curve **crv)
{
    ks_ob *ob = *crv;
    *crv = nullptr;
    if (ob)
        ks_delete(&ob);
}

// The pieces of one side's pedge: split where the edge's curve is split.
struct PedgeSplit {
    ks_curve *copy = nullptr; // becomes the piece after the split point
    ks_curve *left = nullptr; // the piece before it
    ~PedgeSplit()
    {
        free_curve(&copy);
        free_curve(&left);
    }
    // Copies pe and divides the copy at tp; false when either fails.
    bool split(ks_curve *pe, double tp)
    {
        copy = pe ? static_cast<ks_curve *>(ks_copy(pe)) : nullptr;
        if (!copy)
            return false;
        ks_curve *l = ks_crv_div(copy, tp);
        if (!l || l == copy)
            return false;
        left = l;
        return true;
    }
    // The piece the divided edge keeps and the one its new neighbour takes,
    // each mapped onto the range of its curve piece: with revedge 1 the
    // pedge runs against the curve, so the new edge (the curve before t)
    // takes the pedge's second piece over the negated range.
    void share(int revedge, const double a[2], const double b[2], ks_curve **kept, ks_curve **made)
    {
        if (revedge == 1) {
            *made = copy;
            *kept = left;
            ks_crv_chv_ln(*made, -a[1], -a[0]);
            ks_crv_chv_ln(*kept, -b[1], -b[0]);
        } else {
            *made = left;
            *kept = copy;
            ks_crv_chv_ln(*made, a[0], a[1]);
            ks_crv_chv_ln(*kept, b[0], b[1]);
        }
        copy = left = nullptr;
    }
};

// Links te into the ring of at: just after it when revedge is 1, just
// before it otherwise.
void link_beside(ks_tedge *te, ks_tedge *at, int revedge)
{
    if (revedge == 1) {
        ks_tedge *next = at->next;
        te->prev = at;
        te->next = next;
        at->next = te;
        if (next)
            next->prev = te;
    } else {
        ks_tedge *prev = at->prev;
        te->next = at;
        te->prev = prev;
        at->prev = te;
        if (prev)
            prev->next = te;
    }
}

} // namespace

extern "C" int ks_te_divide(ks_tedge *te, double t, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return 0;
    if (!std::isfinite(t)) {
        *err = 1;
        return 0;
    }
    ks_tedge *tw = te->twin != te ? te->twin : nullptr;
    const bool te_owns = te->edge != nullptr;
    double dom[2];
    if (ks_domain(edge, dom) != 0) {
        *err = 1;
        return 0;
    }
    // Nothing to split at or beyond an end of the curve.
    if (t <= dom[0] || t >= dom[1] || std::fabs(t - dom[0]) < KS_tol_knot ||
        std::fabs(t - dom[1]) < KS_tol_knot)
        return 0;

    double tp = 0.0, tp_twin = 0.0;
    if (rma_pedge_t_at_edge_t(te, t, &tp, tw ? &tp_twin : nullptr) != 0 || !std::isfinite(tp) ||
        (tw && !std::isfinite(tp_twin))) {
        *err = 1;
        return 0;
    }

    // Everything is built aside first; the edges change only once nothing
    // more can fail.
    ks_curve *right = static_cast<ks_curve *>(ks_copy(edge));
    ks_curve *left = right ? ks_crv_div(right, t) : nullptr;
    PedgeSplit mine, theirs;
    ks_tedge *made = nullptr, *made_tw = nullptr;
    bool ok = left && left != right && mine.split(te->pedge, tp) && (!tw || theirs.split(tw->pedge, tp_twin));
    if (ok) {
        made = ks_bld_te(nullptr, nullptr, te->owner, nullptr, te->e_tol, te->revedge, -1, te->mono, nullptr,
                         te->pe_tol, nullptr);
        if (tw && made)
            made_tw = ks_bld_te(nullptr, nullptr, tw->owner, nullptr, tw->e_tol, tw->revedge, -1, tw->mono,
                                nullptr, tw->pe_tol, nullptr);
        ok = made && (!tw || made_tw);
    }
    double a[2], b[2];
    ok = ok && ks_domain(left, a) == 0 && ks_domain(right, b) == 0;
    if (!ok) {
        if (left != right)
            free_curve(&left);
        free_curve(&right);
        ks_db_te(&made);
        ks_db_te(&made_tw);
        *err = 1;
        return 0;
    }

    ks_curve *kept = nullptr, *piece = nullptr;
    mine.share(te->revedge, a, b, &kept, &piece);
    free_curve(&te->pedge);
    te->pedge = kept;
    made->pedge = piece;
    if (tw) {
        theirs.share(tw->revedge, a, b, &kept, &piece);
        free_curve(&tw->pedge);
        tw->pedge = kept;
        made_tw->pedge = piece;
    }
    ks_tedge *holder = te_owns ? te : tw;
    free_curve(&holder->edge);
    holder->edge = right;
    (holder == te ? made : made_tw)->edge = left;

    te->gcon = -1;
    link_beside(made, te, te->revedge);
    if (tw) {
        tw->gcon = -1;
        link_beside(made_tw, tw, tw->revedge);
        made->twin = made_tw;
        made_tw->twin = made;
    }
    return 1;
}
