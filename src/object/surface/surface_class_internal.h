/* The operations of class KS_SURFACE that live in their own source files,
 * for the class record.  Not exported. */
#ifndef KS_OBJECT_SURFACE_CLASS_INTERNAL_H
#define KS_OBJECT_SURFACE_CLASS_INTERNAL_H

#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The check message tables of the class (entry 0 states the count). */
extern const char *const ks__srf_check_messages[];
extern const char *const ks__srf_compare_messages[];

/* Validity rules: the number of the first failed rule, or 0. */
int ks__srf_check_op(ks_ob *ob);
/* Every failed rule's message printed at the indent; 100 when any failed. */
int ks__srf_check_debug_op(ks_ob *ob, int indent);
/* 0, or the number of the first difference. */
int ks__srf_compare_op(ks_ob *a, ks_ob *b);
/* The printed description at a level. */
int ks__srf_print_op(ks_ob *ob, int level);

/* The surface's body in the object file. */
int ks__srf_read_op(FILE *stream, ks_ob *ob);
int ks__srf_write_op(ks_ob *ob, FILE *stream);

/* In-place maps of the control points. */
int ks__srf_mirror_op(ks_ob *ob, const double *P, const double *N);
int ks__srf_scale_op(ks_ob *ob, const double *P, double s);
int ks__srf_translate_op(ks_ob *ob, const double *V);
int ks__srf_transform_op(ks_ob *ob, double **M);

/* 1 when P lies within eps of the surface (its parameters into uv), 0 when
 * not, -1 on failure. */
int ks__srf_point_on_op(ks_ob *ob, const double *P, double eps, double *uv);

KS_END_DECLS

#endif
