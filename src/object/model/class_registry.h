/* Object header, class ids, class records and the class registry.
 *
 * Every kernel object is a plain record whose first field is its 32-bit class
 * id.  Its behaviour comes from the class record registered for that id: the
 * parent id, the name, the object size, the message tables and the operation
 * slots of the class's level. */
#ifndef KS_OBJECT_CLASS_REGISTRY_H
#define KS_OBJECT_CLASS_REGISTRY_H

#include <stdint.h>
#include <stdio.h>
#include "core/api.h"

KS_BEGIN_DECLS

/* Any kernel object; its record begins with a ks_class_id. */
typedef void ks_ob;

typedef int32_t ks_class_id;

enum {
    KS_OB_ID = 1,
    KS_GOB_ID = 2,
    KS_POB_ID = 3,
    KS_POB1_ID = 4,
    KS_POB2_ID = 5,
    KS_LIST_ID = 6,
    KS_POINT_ID = 7,
    KS_CP_LIST_ID = 8,
    KS_CPL_LIST_ID = 9,
    KS_SP_ARRAY_ID = 10,
    KS_SPLINE_ID = 11,
    KS_CURVE_ID = 12,
    KS_CRVS_LIST_ID = 13,
    KS_XCC_HEADER_ID = 14,
    KS_MESH_ID = 15,
    KS_MESHVERTEX_ID = 16,
    KS_MESHEDGE_ID = 17,
    KS_MESHFACE_ID = 18,
    KS_TRIANGLE_ID = 19,
    KS_SURFACE_ID = 20,
    KS_SRFS_LIST_ID = 21,
    KS_XCS_HEADER_ID = 22,
    KS_XSS_3D_HEADER_ID = 23,
    KS_XSS_HEADER_ID = 24,
    KS_TEDGE_ID = 25,
    KS_BOUNDARY_ID = 26,
    KS_FACE_ID = 27,
    KS_SHELL_ID = 28,
    KS_PART_ID = 29,
    KS_ASSEMBLY_ID = 30,
    KS_XFF_HEADER_ID = 31,
    KS_PLATE_ID = 32,
    KS_TSS_MESH_ID = 33,
    KS_COMPACT_SURFACE_ID = 34,
    KS_COMPACT_SPLINE_ID = 35
};

/* Number of registry entries; ids at or above it are never valid. */
#define KS_CLASS_REGISTRY_SIZE 64

/* Header of an object of a base class: the class id alone. */
typedef struct ks_ob_header {
    ks_class_id id;
} ks_ob_header;

struct ks_mmbox;

/* The check and compare message tables of a class.  Entry 0 of each reads
 * "0: n (number of valid NAME ks_check() messages)" (or ks_compare()), entry k
 * begins "k: ". */
typedef struct ks_class_messages {
    const char *const *check;
    const char *const *compare;
} ks_class_messages;

/* Slots whose signature differs between one- and two-parameter classes. */
typedef union ks_eval_n_slot {
    int (*one)(double t, ks_ob *ob, int side, int n, double **out);
    int (*two)(double u, double v, ks_ob *ob, int quadrant, int n, double **out);
} ks_eval_n_slot;

typedef union ks_span_count_slot {
    int (*one)(ks_ob *ob);
    int (*two)(ks_ob *ob, int *nu, int *nv);
} ks_span_count_slot;

typedef union ks_span_vector_slot {
    int (*one)(ks_ob *ob, double *breaks);
    int (*two)(ks_ob *ob, double *ubreaks, double *vbreaks);
} ks_span_vector_slot;

typedef void (*ks_reserved_slot)(void);

/* A class record.  Slots beyond the class's level, and reserved ones, are
 * null.  The slot numbers of the object model are given beside each field. */
typedef struct ks_class_record {
    ks_class_id parent;
    const char *name;
    void *unused; /* always null, never read */
    int size;     /* size of the class's object record */
    const ks_class_messages *messages;

    /* KS_OB level */
    int (*check)(ks_ob *ob);                            /* 0 */
    int (*check_debug)(ks_ob *ob, int indent);          /* 1 */
    int (*compare)(ks_ob *a, ks_ob *b);                 /* 2 */
    ks_ob *(*copy)(ks_ob *ob);                          /* 3 */
    ks_ob *(*create)(void);                             /* 4 */
    int (*destroy)(ks_ob **ob);                         /* 5: delete */
    int (*print)(ks_ob *ob, int level);                 /* 6 */
    int (*read)(FILE *stream, ks_ob *ob);               /* 7 */
    int (*write)(ks_ob *ob, FILE *stream);              /* 8 */
    ks_ob *(*next)(ks_ob *ob);                          /* 9 */
    ks_ob *(*prev)(ks_ob *ob);                          /* 10 */
    ks_ob *(*owner)(ks_ob *ob);                         /* 11 */
    ks_ob *(*index)(ks_ob *ob, int i);                  /* 12 */
    int (*count)(ks_ob *ob);                            /* 13 */
    int (*size_of)(ks_ob *ob);                          /* 14: size */
    int (*display)(ks_ob *ob);                          /* 15 */
    ks_reserved_slot reserved_16_17[2];                 /* 16, 17 */

    /* KS_GOB level */
    struct ks_mmbox *(*box)(ks_ob *ob);                 /* 18 */
    int (*boxdel)(ks_ob *ob);                           /* 19 */
    int (*box_get)(ks_ob *ob, double *min, double *max); /* 20 */
    int (*box_set)(ks_ob *ob, const double *min, const double *max); /* 21 */
    int (*dim)(ks_ob *ob);                              /* 22 */
    int (*mirror)(ks_ob *ob, const double *P, const double *N); /* 23 */
    int (*scale)(ks_ob *ob, const double *P, double s); /* 24 */
    int (*transform)(ks_ob *ob, double **M);            /* 25 */
    int (*translate)(ks_ob *ob, const double *V);       /* 26 */
    ks_reserved_slot reserved_27_30[4];                 /* 27 to 30 */

    /* KS_POB level */
    int (*close_point)(ks_ob *ob, const double *P, double *params); /* 31 */
    int (*domain)(ks_ob *ob, double *out);              /* 32 */
    int nparams;                                        /* 33: data word */
    int (*point_on)(ks_ob *ob, const double *P, double tol, double *params); /* 34 */
    ks_reserved_slot reserved_35_37[3];                 /* 35 to 37 */

    /* KS_POB1 and KS_POB2 levels */
    int (*active)(ks_ob *ob, double t);                 /* 38 */
    ks_eval_n_slot eval_n;                              /* 39 */
    ks_span_count_slot span_count;                      /* 40 */
    ks_span_vector_slot span_vector;                    /* 41 */
    ks_reserved_slot reserved_42;                       /* 42 */
    ks_ob *(*divide1)(ks_ob *ob, double t);             /* 43: one parameter only */
    ks_ob *(*onetwo)(ks_ob *ob, double t, int dir);     /* 44: two parameters only */
    ks_reserved_slot reserved_45_46[2];                 /* 45, 46 */
} ks_class_record;

/* The class record of id, null for ids without one (id taken unsigned). */
KS_API ks_class_record *ks_get_class_record(ks_class_id id);
/* Empties the registry and registers the five base classes; returns it. */
KS_API ks_class_record **ks__init_object(void);

/* Smallest id from 1 to 63 whose record has exactly this name; 0 if none. */
KS_API ks_class_id ks_id(const char *name);
/* The class name of id; null for id 0, ids >= 64 and empty entries. */
KS_API const char *ks_name(ks_class_id id);
/* 1 when id is ancestor or descends from it, else 0. */
KS_API int ks_child(ks_class_id id, ks_class_id ancestor);
/* The object's class id; 0 for a null object. */
KS_API ks_class_id ks_id_object(const ks_ob *ob);
/* 0 when the record of id has this parent, size and name; otherwise the
 * first failure: 4 no record, 1 parent, 3 size, 2 name. */
KS_API int ks_check_class_rec(ks_class_id id, ks_class_id parent, const char *name, int size);

/* Register functions of the base classes. */
KS_API ks_class_record *ks__register_OB_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_GOB_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_POB_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_POB1_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_POB2_ID(ks_class_record **registry);

KS_END_DECLS

#endif
