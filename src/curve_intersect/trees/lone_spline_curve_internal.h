// A temporary curve holding one spline, for the intersection sources that
// hand a single span to a routine taking a curve. The spline keeps its own
// ring links: they are set to a lone ring while wrapped and restored by
// release().
#ifndef KS_CURVE_INTERSECT_LONE_SPLINE_CURVE_INTERNAL_H
#define KS_CURVE_INTERSECT_LONE_SPLINE_CURVE_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/model/generic.h"

struct KsLoneSplineCurve {
    ks_curve *crv = nullptr;
    ks_spline *bs = nullptr;
    ks_spline *next = nullptr, *prev = nullptr;

    bool make(ks_spline *s)
    {
        crv = ks_bld_crv(s->dim);
        if (!crv)
            return false;
        bs = s;
        next = s->next;
        prev = s->prev;
        s->next = s->prev = s;
        crv->bs0 = crv->bs = s;
        crv->nbs = 1;
        crv->form = 0;
        return true;
    }
    void release()
    {
        if (bs) {
            bs->next = next;
            bs->prev = prev;
        }
        if (crv) {
            crv->bs0 = crv->bs = nullptr;
            crv->nbs = 0;
            ks_delete(reinterpret_cast<ks_ob **>(&crv));
        }
        bs = nullptr;
    }
};

#endif
