#include "extensions/signed_area.h"

#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/box_validity.h"
#include "object/spline/spline_record.h"
#include "query/integrals/mass_properties.h"

extern "C" {

void ks_signed_area_crv_mid(double *N, double tol, int *nfail, double *area, ks_ob *crv)
{
    if (area)
        *area = 0.0;
    if (nfail)
        *nfail = 0;
    if (!area || !nfail || !crv)
        return;
    const ks_class_id id = ks_id_object(crv);
    if (id != KS_CURVE_ID && id != KS_SPLINE_ID) {
        *nfail = 1;
        return;
    }
    const int dim = id == KS_CURVE_ID ? static_cast<ks_curve *>(crv)->dim
                                      : static_cast<ks_spline *>(crv)->dim;
    const ks_mmbox *box = ks_box(crv);
    if ((dim != 2 && dim != 3) || !ks_q_box_valid(box)) {
        *nfail = 1;
        return;
    }
    double M[3] = {0.0, 0.0, 0.0};
    ks_pt_mid_box(box, M, dim);
    if (id == KS_CURVE_ID) {
        ks_area_crv_pt(static_cast<ks_curve *>(crv), M, N, tol, area, nfail);
        return;
    }
    // A spline is measured as a curve of its own: a view record on it, with
    // the spline's ring links pointing at itself for the time of the
    // measure so that neighbours in a ring it belongs to are not counted.
    ks_spline *bs = static_cast<ks_spline *>(crv);
    ks_spline *next = bs->next, *prev = bs->prev;
    bs->next = bs->prev = bs;
    ks_curve view = ks_curve();
    view.id = KS_CURVE_ID;
    view.dim = bs->dim;
    view.nbs = 1;
    view.form = -2;
    view.bs0 = view.bs = bs;
    ks_area_crv_pt(&view, M, N, tol, area, nfail);
    bs->next = next;
    bs->prev = prev;
}

void ks_signed_area_crv(ks_ob *crv, double *N, double tol, double *area, int *nfail)
{
    ks_signed_area_crv_mid(N, tol, nfail, area, crv);
}

} // extern "C"
