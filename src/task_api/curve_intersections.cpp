/*
 * Wraps a caller's spline in a one-member curve record, linking the spline itself and copying only
 * its box.
 */
#include "task_api/curve_intersections.h"

#include "object/model/generic.h"
#include "object/point/box.h"

extern "C" int KSI_convertToCurve(ks_spline *s, ks_curve **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!s)
        return -2;
    ks_curve *c = ks_bld_crv(s->dim);
    if (!c)
        return -3;
    if (s->box) {
        c->box = ks_bld_mmbox(s->dim);
        if (!c->box) {
            // The spline is not linked in yet, so deleting the half-built curve leaves it
            // untouched.
            ks_ob *o = reinterpret_cast<ks_ob *>(c);
            ks_delete(&o);
            return -3;
        }
        ks_box_copy(s->box, c->box, s->dim);
    }
    c->form = s->form;
    c->nbs = 1;
    c->bs0 = s;
    c->bs = s;
    *out = c;
    return 0;
}
