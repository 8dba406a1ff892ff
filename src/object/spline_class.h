/* The operations of class KS_SPLINE. */
#ifndef KS_OBJECT_SPLINE_CLASS_H
#define KS_OBJECT_SPLINE_CLASS_H

#include "object/api.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* Largest degree and dimension a spline read from a file may have: the
 * evaluators' work areas are sized from them. */
#define KS_BS_MAX_DEGREE 64
#define KS_BS_MAX_DIM 64


KS_END_DECLS

#endif
