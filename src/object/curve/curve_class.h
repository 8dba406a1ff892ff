/* The operations of class KS_CURVE, reached through the generic dispatchers:
 * a curve is a ring of splines of one dimension, parametrised one after the
 * other.
 *
 * Object-file body: int dim (>= 1), int form (-2 .. 2; the writer stores the
 * form after ks_set_form_crv), int nbs (>= 1), then nbs complete KS_SPLINE
 * records in ring order, then the box record.  The reader also refuses more
 * than KS_CURVE_MAX_READ_SPLINES splines, a spline of another dimension than
 * the curve's, and a box record of another dimension.  The writer answers -1
 * for a curve the reader would refuse, its splines included, before it
 * writes anything. */
#ifndef KS_OBJECT_CURVE_CLASS_H
#define KS_OBJECT_CURVE_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* Most splines the object reader accepts for one curve.  Each spline record
 * takes several dozen bytes, so a larger count stands for a file of many
 * gigabytes and is treated as corrupt data. */
#define KS_CURVE_MAX_READ_SPLINES 16777216

/* Sets the parent of the KS_CURVE class record to KS_POB1 and stores it in
 * the registry under id 12. */
KS_API ks_class_record *ks__register_CURVE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
