/* Class KS_POINT: one free-standing point of any dimension.
 *
 * The point owns its coordinate array.  Its box, made on demand, owns no
 * coordinates of its own: its min and max both refer to the point's array,
 * so the box always follows the point, and moving the point moves the box.
 *
 * Object-file body: int dim (>= 0); for dim > 0 the dim coordinates and an
 * int box flag (1 when the point has a box, else 0). */
#ifndef KS_OBJECT_POINT_H
#define KS_OBJECT_POINT_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;

typedef struct ks_point {
    ks_class_id id;       /* 7 */
    int dim;              /* number of coordinates, >= 0 */
    struct ks_mmbox *box; /* null, or a box whose min and max are array */
    double *array;        /* dim coordinates; null when dim is 0 */
} ks_point;

/* Largest number of coordinates the object reader accepts for a point, or
 * for each point of a point list or grid.  A larger count in a file is
 * treated as corrupt data rather than as a request to allocate that much.
 * The readers also refuse coordinates that are not finite, and the writers
 * answer -1, writing nothing, for a point, list or grid they would refuse. */
#define KS_POINT_MAX_READ_DIM 1024

/* A new point of dimension dim over array, which the point takes over (it is
 * freed with the point); with a null array, a new array of dim zeros.  A
 * caller that only lends its array sets the point's dim to 0 and its array
 * to null before deleting the point.
 * A negative dim without an array gives a point of dimension 0.  Null for
 * an array with dim <= 0 (a point of no coordinates holds none) and when
 * memory runs out; in every null case the array stays the caller's. */
KS_API ks_point *ks_bld_pt(int dim, double *array);

/* Registers the class under KS_POINT_ID with parent KS_GOB; returns the
 * class record. */
KS_API ks_class_record *ks__register_POINT_ID(ks_class_record **registry);

KS_END_DECLS

#endif
