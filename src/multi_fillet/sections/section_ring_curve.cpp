// The cross-sections joined into one curve.
#include "multi_fillet/sections/section_ring_curve.h"

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

extern "C" ks_curve *as_msf_crv_from_xses(as_msf_header *hdr, int *failed)
{
    if (!hdr || !hdr->xsections || !hdr->xsections->first || hdr->xsections->count < 1)
        return nullptr;
    const as_msf_xsections *ring = hdr->xsections;
    ks_curve *crv = nullptr;
    int missing = 0;
    bool refused = false;
    // The count bounds the walk: a ring that closes early is not walked twice.
    const as_msf_xsection *x = ring->first;
    for (int i = 0; i < ring->count && x; ++i) {
        ks_spline *bs = (x->deg >= 0 && x->deg <= 7) ? as_msf_bs_from_xse(hdr, x) : nullptr;
        if (!bs) {
            ++missing;
        } else if (crv) {
            ks_crv_app_bs(crv, bs);
        } else if (!(crv = ks_crv_bs(bs))) {
            ks_ob *o = msf::as_ob(bs);
            ks_delete(&o);
            refused = true;
            break;
        }
        x = x->next;
        if (x == ring->first)
            break;
    }
    if (refused) {
        // No curve could hold the splines: nothing made.
        if (failed)
            *failed = missing + 1;
        return nullptr;
    }
    if (failed)
        *failed = missing;
    return crv;
}
