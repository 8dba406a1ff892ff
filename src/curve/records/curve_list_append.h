/* Appending a curve to a curve list (class KS_CRVS_LIST). */
#ifndef KS_CURVE_CURVE_LIST_APPEND_H
#define KS_CURVE_CURVE_LIST_APPEND_H

#include "core/api.h"
#include "object/list/curve_surface_lists.h"

KS_BEGIN_DECLS

/* Appends a new cell holding the curve after the last cell (found by walking
 * next from the first cell when n > 0), raises n and makes the cell the first
 * one when there was none; the cursor is not touched.  The list takes the
 * curve over.  Nothing for a null list or curve, and nothing (the curve
 * staying with the caller, n unchanged) when memory runs out. */
KS_API void ks_crvl_app_crv(ks_crvs_list *list, struct ks_curve *crv);

KS_END_DECLS

#endif
