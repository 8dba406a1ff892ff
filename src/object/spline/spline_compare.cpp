// Class KS_SPLINE: comparing two splines.
#include <cmath>

#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"

namespace {

// A missing node or knot counts as 0, so the length test needs no null checks; a knot missing
// along the chain is reported later, as 10.
double knot_or_zero(const ks_cnode *c) { return c && c->t ? *c->t : 0.0; }

double squared_diag(const ks_mmbox *box, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = box->max[i] - box->min[i];
        s += d * d;
    }
    return s;
}

} // namespace

namespace ks {

// Dimension, degree, span count and rationality are settled first because the later walks use the
// values of a for both chains.
int bs_compare(ks_ob *oa, ks_ob *ob_b)
{
    ks_spline *a = as_bs(oa), *b = as_bs(ob_b);
    if (a->dim != b->dim)
        return 1;
    if (a->ctype != b->ctype)
        return 2;
    if (ks_get_form_bs(a) != ks_get_form_bs(b))
        return 3;
    if (a->m != b->m)
        return 4;
    if (a->n != b->n)
        return 5;
    if (a->rat != b->rat)
        return 6;
    const double La = knot_or_zero(a->noden) - knot_or_zero(a->node0);
    const double Lb = knot_or_zero(b->noden) - knot_or_zero(b->node0);
    // The tolerance is relative to the longer domain: lengths 2 and 4 give 4 * KS_tol_knot, used
    // for the lengths and for the single knots.
    const double c = std::fabs(La > Lb ? La : Lb) * KS_tol_knot;
    if (std::fabs(La - Lb) > c)
        return 7;

    const ks_cnode *pa = ks__bs_first_node(a);
    const ks_cnode *pb = ks__bs_first_node(b);
    const int total = a->n + 2 * a->m - 1;
    for (int k = 0; k < total; ++k) {
        if (!pa || !pb || !pa->t || !pb->t)
            return 10;
        // Nodes of one multiple knot share the same t pointer, so pointers, not values, show
        // whether the runs agree. A repeated node needs no value test, since the first node of its
        // run had one.
        const bool a_cont = k > 0 && pa->prev && pa->prev->t == pa->t;
        const bool b_cont = k > 0 && pb->prev && pb->prev->t == pb->t;
        if (a_cont != b_cont)
            return 9;
        if (!a_cont && std::fabs(*pa->t - *pb->t) > c)
            return 8;
        pa = pa->next;
        pb = pb->next;
    }

    double s = 1.0;
    if (a->box || b->box) {
        ks_mmbox *box = a->box ? ks_box(a) : ks_box(b);
        if (box && box->min && box->max)
            s = squared_diag(box, a->dim);
        // s is a squared length like d2: box sides 3 and 4 give 25. The floor of 1 makes the
        // tolerance absolute for small splines.
        if (s < 1.0)
            s = 1.0;
    }
    const int dimh = KS_BS_DIMH(a);
    const ks_cnode *ca = a->node0, *cb = b->node0;
    for (int k = 0; k < a->n + a->m; ++k) {
        if (!ca || !cb || !ca->Pw || !cb->Pw)
            return 11;
        double d2 = 0.0;
        for (int i = 0; i < dimh; ++i) {
            const double d = ca->Pw[i] - cb->Pw[i];
            d2 += d * d;
        }
        if (d2 > s * KS_tol_mach)
            return 11;
        ca = ca->next;
        cb = cb->next;
    }
    return 0;
}

} // namespace ks
