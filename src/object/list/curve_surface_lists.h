/* Classes KS_CRVS_LIST and KS_SRFS_LIST: linear lists of curves and of
 * surfaces, with a cursor, that own their members.  The two are twins; only
 * their append functions differ, in the cursor: appending the first surface
 * makes its cell the cursor, appending a curve never moves the cursor
 * (ks_crvl_app_crv, in "curve/records/curve_list_append.h").
 *
 * A list is sound when n >= 0, an empty list has null first cell and
 * cursor, and otherwise the first cell has a null prev, n cells follow each
 * other along next, the n-th has a null next, every member passes ks_check
 * and the cursor is null or one of the cells.
 *
 * The lists keep no box: box_get computes one from the members on every
 * call.
 *
 * Object-file body: for each member along next, int 1 then the member as a
 * complete nested object record; then int 0.  No count, cursor or box is
 * stored. */
#ifndef KS_OBJECT_CURVE_SURFACE_LISTS_H
#define KS_OBJECT_CURVE_SURFACE_LISTS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* A cell of a curve list. */
typedef struct ks_crvs {
    struct ks_crvs *next;  /* following cell, null after the last */
    struct ks_crvs *prev;  /* preceding cell, null before the first */
    struct ks_curve *crv;  /* the member, owned by the list */
} ks_crvs;

/* A list of curves. */
typedef struct ks_crvs_list {
    ks_class_id id;  /* 13 */
    int n;           /* number of cells */
    ks_crvs *crvs0;  /* first cell, null when empty */
    ks_crvs *crvs;   /* the cursor: null or one of the cells */
} ks_crvs_list;

/* A cell of a surface list. */
typedef struct ks_srfs {
    struct ks_srfs *next;
    struct ks_srfs *prev;
    struct ks_surface *srf;
} ks_srfs;

/* A list of surfaces. */
typedef struct ks_srfs_list {
    ks_class_id id;  /* 21 */
    int n;
    ks_srfs *srfs0;
    ks_srfs *srfs;
} ks_srfs_list;

/* A new cell holding the curve, linked between prev and next (either may be
 * null; each given neighbour is linked back).  Null, linking nothing, when
 * memory runs out. */
KS_API ks_crvs *ks_bld_crvs(ks_crvs *next, ks_crvs *prev, struct ks_curve *crv);
/* Frees the given cell and every cell after it along next, until a null link
 * or a return to the given cell, deleting each cell's curve; the cells are
 * not unhooked, so cells before the given one keep a link to freed storage.
 * Nulls *cell; nothing for a null address or pointer. */
KS_API void ks_db_crvsl(ks_crvs **cell);
/* A new list: for a curve, one cell holding it (n 1, first cell and cursor
 * that cell; the list takes the curve over); for null an empty list.  Null
 * when memory runs out; the curve then stays with the caller. */
KS_API ks_crvs_list *ks_bld_crvl(struct ks_curve *crv);
/* ks_delete of the list, its cells and its curves. */
KS_API void ks_db_crvl(ks_crvs_list **list);

/* As ks_bld_crvs, for a surface. */
KS_API ks_srfs *ks_bld_srfs(ks_srfs *next, ks_srfs *prev, struct ks_surface *srf);
/* Deletes the cell's surface and frees the cell, nulling *cell; the
 * neighbours are not unhooked.  Nothing for a null address or pointer. */
KS_API void ks_db_srfs(ks_srfs **cell);
/* As ks_bld_crvl, for a surface. */
KS_API ks_srfs_list *ks_bld_srfl(struct ks_surface *srf);
/* ks_delete of the list, its cells and its surfaces. */
KS_API void ks_db_srfl(ks_srfs_list **list);
/* Appends a new cell holding the surface after the last cell and raises n;
 * when the list had no first cell, the new cell becomes the first cell and
 * the cursor.  The list takes the surface over.  Nothing for a null list or
 * surface, and nothing (the surface staying with the caller, n unchanged)
 * when memory runs out. */
KS_API void ks_srfl_app_srf(ks_srfs_list *list, struct ks_surface *srf);

/* Register the classes under KS_CRVS_LIST_ID and KS_SRFS_LIST_ID with parent
 * KS_GOB; each returns its class record. */
KS_API ks_class_record *ks__register_CRVS_LIST_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_SRFS_LIST_ID(ks_class_record **registry);

KS_END_DECLS

#endif
