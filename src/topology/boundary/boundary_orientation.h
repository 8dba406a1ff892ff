/* Orientation of a boundary loop in its face's parameter plane, found by
 * casting an axis-parallel ray at the loop.  The loop's pedges must be
 * prepared for rays (mono). */
#ifndef KS_BOOLEAN_BOUNDARY_ORIENTATION_H
#define KS_BOOLEAN_BOUNDARY_ORIENTATION_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* 0 when the loop runs counter-clockwise (an outer loop), 1 clockwise (an
 * inner loop), -1 when the ray met no edge of the loop, -2 for a null loop.
 *
 * The ray is the line u = const through the loop's parameter box when the
 * box is wider than high (the lowest crossing decides by the direction in
 * which the loop passes it), else the line v = const (the leftmost
 * crossing).  A crossing that cannot be trusted (an uncertain solve, a
 * piece of the loop lying along the ray, a tangent along the ray) moves the
 * next ray towards the box's low side, at most 20 rays in all; slot edges
 * are passed over.
 *
 * A failure is reported through ks_error (routine 7760, kind 904, severity
 * 2; location 1 when the loop's box or a tangent cannot be had, 2 when the
 * rays have shrunk to the box's low corner, 3 after 20 rays), sets *err to
 * that location and answers 1.  *err is 0 otherwise. */
KS_API int ks_q_bnd_type_x(ks_boundary *bnd, int *err);

/* ks_q_bnd_type_x with its error flag discarded. */
KS_API int ks_q_bnd_type(ks_boundary *bnd);

KS_END_DECLS

#endif
