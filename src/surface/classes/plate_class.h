/* Class KS_PLATE: a flat plate of some thickness.
 *
 * A plate is a planar frame of three points (P00 the origin, P10 the end of
 * the x axis, P01 the end of the y axis; the axes orthogonal), a thickness,
 * an accumulated offset along the plate normal, and closed 2-D boundary
 * components (the outer one first, then holes) of straight and circular-arc
 * segments in the frame's coordinates.  An attached object of any class may
 * hold its NURBS representation; the plate owns it, checks, displays and
 * moves it with itself, but never derives it.
 *
 * A 2-D point (a, b) of a component stands for the 3-D point
 * P00 + a unit(P10 - P00) + b unit(P01 - P00).  The plate normal is
 * unit((P10 - P00) x (P01 - P00)).
 *
 * Plates are created empty with ks_create(KS_PLATE_ID) and filled by the
 * host; every array a plate holds is allocated through the memory hook with
 * the sizes that ks_db_plate_boundary and the delete operation give back.
 *
 * Object-file body: P00, P10, P01 (3 doubles each), thickness, shift, int
 * boundary_count, then per component int n, the n kind bytes as they are,
 * int m and m doubles, m twice the component's point count.  The NURBS
 * representation is not stored.  Reader and writer refuse alike: non-finite
 * numbers, a negative count, fewer than two kinds, kinds other than 1 and 2
 * (a last 0, marking an open component, excepted), a point count that does
 * not match the kinds, and counts whose sizes would not fit an int. */
#ifndef KS_SURFACE_PLATE_CLASS_H
#define KS_SURFACE_PLATE_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* One boundary component.  kinds[k]: 1 straight segment, 2 circular arc; a
 * last entry 0 marks an open component.  points: x and y of the start point,
 * then per segment (for an arc) its centre and the segment's end point; the
 * last segment of a closed component ends at the start point instead. */
typedef struct ks_plate_boundary {
    int n;                 /* entries of kinds */
    unsigned char *kinds;  /* n bytes */
    double *points;        /* 2 doubles per point */
} ks_plate_boundary;

typedef struct KS_PLATE {
    ks_class_id id; /* 32 */
    double P00[3];
    double P10[3];
    double P01[3];
    double shift;     /* accumulated offset along the normal, 0 at creation */
    double thickness; /* > 0 */
    int boundary_count;
    ks_plate_boundary **boundary; /* boundary_count components, 0 the outer */
    ks_ob *nurbs_representation;  /* owned, or null */
} KS_PLATE;

/* 0 and N the unit normal; -1 for a null plate, and -1 with N zero when the
 * axes are degenerate or parallel. */
KS_API int ks_get_plate_normal(const KS_PLATE *plate, double *N);
/* Copies the three frame points (each output may be null); 0, -1 for null. */
KS_API int ks_get_plate_points(const KS_PLATE *plate, double *P00, double *P10, double *P01);
/* boundary_count; 0 for null. */
KS_API int ks_get_plate_boundary_count(const KS_PLATE *plate);
/* Component i; null for a null plate or array, or i out of range. */
KS_API ks_plate_boundary *ks_get_plate_boundary_component(const KS_PLATE *plate, int i);
/* The component's number of 2-D points: the sum of its kinds, plus 1 when
 * the last kind is 0; 0 when n <= 0 or there are no kinds (held at INT_MAX
 * for a sum beyond an int). */
KS_API int ks_get_plate_boundary_point_count(const ks_plate_boundary *component);
/* Component i as a new 3-D curve, each segment a spline on [k, k + 1] (k
 * counting the splines), form 1 closed or 0 open; an arc whose points are
 * collinear becomes two lines through its middle.  Null for a missing
 * component, a degenerate frame, a bad kind, a segment shorter than
 * KS_tol_dist, or refused memory. */
KS_API ks_curve *ks_get_plate_boundary_curve(const KS_PLATE *plate, int i);
/* Frees the component with its arrays and nulls the caller's pointer first;
 * null is ignored. */
KS_API void ks_db_plate_boundary(ks_plate_boundary **component);
/* Moves the frame by -x N and adds x to shift; 0, or -1 (plate unchanged)
 * for a null plate or when the normal cannot be formed. */
KS_API int ks_shift_plate(double x, KS_PLATE *plate);

/* Registers the class under id 32 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_PLATE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
