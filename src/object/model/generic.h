/* Generic operations on any object, dispatched through its class record. */
#ifndef KS_OBJECT_GENERIC_H
#define KS_OBJECT_GENERIC_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;

/* 0 sound, else the number of the first failed check message of the class;
 * -1 null object, -2 class id 0, -3 an id that is not registered under its
 * own name, -4 no record or no check operation. */
KS_API int ks_check(ks_ob *ob);
/* Prints every failed check message; 100 when any failed, else 0. */
KS_API int ks_check_debug(ks_ob *ob, int indent);
/* 0 equal; else the class's first differing compare message plus 500;
 * -1 A null, -2 B null, -3 no record, -4 different classes. */
KS_API int ks_compare(ks_ob *a, ks_ob *b);

KS_API ks_ob *ks_copy(ks_ob *ob);
KS_API ks_ob *ks_create(ks_class_id id);
/* Frees the object and what it owns and nulls the caller's pointer; an object
 * of an unknown class is left alone.  Always 0. */
KS_API int ks_delete(ks_ob **ob);

KS_API ks_ob *ks_next(ks_ob *ob);
KS_API ks_ob *ks_prev(ks_ob *ob);
KS_API ks_ob *ks_owner(ks_ob *ob);
KS_API ks_ob *ks_index(ks_ob *ob, int i);
KS_API int ks_count(ks_ob *ob);
KS_API int ks_size(ks_ob *ob);
KS_API int ks_display(ks_ob *ob);

/* Geometric objects: -1 (or null) for null or non-geometric objects. */
KS_API struct ks_mmbox *ks_box(ks_ob *ob);
KS_API int ks_boxdel(ks_ob *ob);
KS_API int ks_box_get(ks_ob *ob, double *min, double *max);
KS_API int ks_box_set(ks_ob *ob, const double *min, const double *max);
KS_API int ks_dim(ks_ob *ob);

/* In-place maps; -1 when the object cannot take them. */
KS_API int ks_mirror(ks_ob *ob, const double *P, const double *N);
KS_API int ks_scale(ks_ob *ob, const double *P, double s);
KS_API int ks_translate(ks_ob *ob, const double *V);
/* M: dim + 1 row pointers of dim + 1 doubles, last row homogeneous. */
KS_API int ks_transform(ks_ob *ob, double **M);
/* H: a 4 x 4 matrix stored row by row, cut down for 1-D and 2-D objects by
 * taking column 3 and row 3 as translation and homogeneous row. */
KS_API int ks_transform_4x4(ks_ob *ob, const double *H);
/* Rotation by angle degrees about the axis through P with direction A. */
KS_API int ks_rotate(ks_ob *ob, const double *P, const double *A, double angle);
/* Projection along N onto the plane through P (orthogonal for a unit N). */
KS_API int ks_project(ks_ob *ob, const double *P, const double *N);

KS_END_DECLS

#endif
