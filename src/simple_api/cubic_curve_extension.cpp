/*
 * Extends an end span through the internal routine, returns its failure codes unchanged, and hands
 * the piece over only when it passes the check, deleting it otherwise.
 */
#include "simple_api/cubic_curve_extension.h"

#include "curve/editing/end_span_extension_internal.h"
#include "simple_api/result_handling_internal.h"

extern "C" int Ks_extend_crv_cubic(ks_ob *crv, double length, int at_end, ks_spline **piece)
{
    ks_spline *made = nullptr;
    const int rc = ks_curve_internal::extend_end_span(crv, length, at_end, piece ? &made : nullptr);
    if (rc != 0)
        return rc;
    if (ks_simple::fails_check(made)) {
        ks_simple::drop(made);
        return -99;
    }
    *piece = made;
    return 0;
}
