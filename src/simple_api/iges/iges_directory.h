/* The IGES reader's in-memory directory: one entry per entity of the file,
 * in directory order, and the lookup of an entry by directory pointer.
 *
 * The directory exists only while Ks_read_iges runs; converters reach
 * the entries of other entities through ks_iges_find_de and read (copy) their
 * objects, never take them over. */
#ifndef KS_SIMPLE_API_IGES_DIRECTORY_H
#define KS_SIMPLE_API_IGES_DIRECTORY_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* One directory entry.  The vertex array (3 x nvert doubles, allocated
 * through ks_al_mem with exactly that size) and the edge array (nedge
 * object pointers, likewise), with every edge curve in it, belong to the
 * entry and are freed with it. */
typedef struct ks_iges_de {
    struct ks_iges_de *next; /* following entry, null at the end */
    int Did;                 /* sequence number of the entry's first D line */
    int Pid;                 /* parameter data pointer (logged only) */
    int Pcount;              /* parameter line count */
    int typ;                 /* entity type number */
    int form;                /* form number */
    int trans;               /* directory pointer of the transformation, 0 none */
    int blank;               /* blank status, 0 visible */
    int sub;                 /* subordinate entity switch, 0 independent */
    int ent_use;             /* entity use flag */
    ks_ob *ob;               /* object made for the entity, null until then */
    int nvert;               /* vertices of a vertex list (type 502) */
    double *vert;            /* 3 x nvert coordinates */
    int nedge;               /* edges of an edge list (type 504) */
    ks_ob **edges;           /* one edge curve per edge */
    int last_pass;           /* the last pass that started the entity, 0 none;
                                keeps a pass from converting it twice */
} ks_iges_de;

/* The entry with directory pointer ptr: entry ptr / 2 (integer division, so
 * 1 is the first entry and 3 the second).  -1 for ptr <= 0, -2 when no such
 * entry exists (also outside a read), else 0 with the entry in *de.  *de is
 * set to null on failure; a null de gives -1. */
KS_API int ks_iges_find_de(int ptr, ks_iges_de **de);

KS_END_DECLS

#endif
