/* Evaluation, division and display of one- and two-parameter objects
 * through their classes. */
#ifndef KS_OBJECT_PARAMETRIC_H
#define KS_OBJECT_PARAMETRIC_H

#include "object/api.h"
#include "object/class_registry.h"

KS_BEGIN_DECLS

/* Display of a two-parameter object as iso-curves.  Not available yet:
 * answers -1. */
KS_API int ks_display_pob2(ks_ob *ob);

KS_END_DECLS

#endif
