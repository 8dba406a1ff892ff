/* Class KS_CP_LIST: a doubly linked list of points of one dimension, the
 * kernel's usual container for sampled and intersection points, and its
 * cell KS_CPOINT, through which curve evaluators also hand back a point and
 * its derivatives.
 *
 * Cells come from the allocation hook, their coordinates from ks_al_dbl; a
 * fresh cell holds 999.0 in every coordinate.  A chain of cells is normally
 * linear (null ends); some functions below also accept or make rings.
 *
 * A list is sound when dim >= 0 and n >= 0 and, for n > 0, the chain from
 * cp1 reaches cpn after exactly n - 1 steps along next with null cp1->prev
 * and cpn->next; for n = 0 both ends are null.  The cached box is made on
 * first request and marked stale by boxdel, mirror, transform and
 * ks_cpl_copy on its destination; scale and translate move it with the
 * points.  ks_cpl_app_pt, ks_cpl_app_cpt and ks_cpl_rem_dup leave it as it
 * is: a caller who changes the points that way and wants a current box calls
 * ks_boxdel first.
 *
 * Object-file body: int n (>= 0), int dim (>= 1), the n x dim coordinates in
 * order from cp1, then the box record with dim coordinates (dimension 0 when
 * there is no box). */
#ifndef KS_OBJECT_POINT_LIST_H
#define KS_OBJECT_POINT_LIST_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;

/* A point cell. */
typedef struct ks_cpoint {
    struct ks_cpoint *next; /* following cell, null at the end */
    struct ks_cpoint *prev; /* preceding cell, null at the start */
    double *P;              /* the owning list's dim coordinates */
} ks_cpoint;

/* A list of points. */
typedef struct ks_cp_list {
    ks_class_id id;           /* 8 */
    struct ks_cp_list *next;  /* following sibling list, or null */
    struct ks_cp_list *prev;  /* preceding sibling list, or null */
    int dim;                  /* dimension of every point */
    int n;                    /* number of points */
    ks_cpoint *cp1;           /* first point, null when n is 0 */
    ks_cpoint *cpn;           /* last point, null when n is 0 */
    struct ks_mmbox *box;     /* cached box of the points, or null */
} ks_cp_list;

/* Largest number of coordinates, n x dim, that the object reader accepts for
 * one point list (2 GiB of coordinates); each point is further bounded by
 * KS_POINT_MAX_READ_DIM.  Larger counts are treated as corrupt data. */
#define KS_CP_LIST_MAX_READ_COORDS 268435456

/* ---------------------------------------------------------------- cells */
/* dim is the number of coordinates of every cell concerned; dim <= 0 means
 * cells without coordinates. */

/* A new cell of dim coordinates set to 999.0, linked between prev and next
 * (either may be null; each given neighbour is linked back to it).  Null
 * when memory runs out; the neighbours are then left as they were. */
KS_API ks_cpoint *ks_bld_cpt(ks_cpoint *next, ks_cpoint *prev, int dim);
/* For n > 0, n new cells (999.0) inserted between prev and next; answers the
 * first of them, the one after prev.  For n <= 0, links prev and next
 * directly to each other (either may be null) and answers null.  When
 * memory runs out no cell is kept, the neighbours are left as they were and
 * the answer is null. */
KS_API ks_cpoint *ks_bld_cpts(ks_cpoint *next, ks_cpoint *prev, int n, int dim);
/* Unhooks the cell from its neighbours (joining them), frees it and its
 * coordinates and nulls *cell; nothing for a null address or pointer. */
KS_API void ks_db_cpt(ks_cpoint **cell, int dim);
/* Frees the whole chain that holds the cell, in both directions; a ring is
 * first cut after the given cell.  Nulls *cell; nothing for a null address
 * or pointer. */
KS_API void ks_db_cpts(ks_cpoint **cell, int dim);

/* ----------------------------------------------------------- point lists */

/* A new list linked between the sibling lists prev and next (each given one
 * is linked back), holding n fresh cells of dim coordinates.  Null for a
 * negative n or dim and when memory runs out (the siblings are then left as
 * they were). */
KS_API ks_cp_list *ks_bld_cpl(ks_cp_list *next, ks_cp_list *prev, int n, int dim);
/* ks_delete of the list. */
KS_API void ks_db_cpl(ks_cp_list **list);
/* A new list that takes over the chain starting at cell: cp1 is the cell,
 * cpn the last cell along next, n their number; no siblings, no box.  A ring
 * is cut open before the given cell, whose predecessor becomes cpn.  A null
 * cell gives an empty list.  Null when memory runs out. */
KS_API ks_cp_list *ks_cpl_cpt(ks_cpoint *cell, int dim);
/* Recounts the cells from cp1 along next, up to a null link or a return to
 * cp1; stores the count in n and answers it (0 for a null list). */
KS_API int ks_cpl_set_n(ks_cp_list *list);
/* Appends a new cell holding the coordinates of P: it becomes cp1 of an
 * empty list (n <= 0), else it follows cpn (taking over cpn's former next,
 * so a ring stays a ring); it becomes cpn and n counts it.  The cell has the
 * list's dim coordinates: the first min(dim, list's dim) come from P, any
 * further ones are 0.  Nothing for a null list, a null P when coordinates
 * are to be copied, a list with n > 0 but no cpn, or when memory runs out. */
KS_API void ks_cpl_app_pt(ks_cp_list *list, const double *P, int dim);
/* Appends the chain of cells starting at cell (linear, or a ring) after cpn
 * and answers cpn of the result, or cp1 when the whole list became a ring
 * (the appended chain was a ring and the list was empty or itself a ring).
 * Null, changing nothing, for a null list or cell, or a list with cp1 but no
 * cpn. */
KS_API ks_cpoint *ks_cpl_app_cpt(ks_cp_list *list, ks_cpoint *cell);
/* Removes consecutive duplicate points: each point within KS_tol_dist of the
 * last point kept is freed.  The last point is not compared with the first.
 * Answers the number removed; 0 for a null list or n <= 1. */
KS_API int ks_cpl_rem_dup(ks_cp_list *list);
/* Takes the n points as pairs (1st with 2nd, 3rd with 4th, ...) and sets *P
 * and *Q (each when given) to the coordinates of the pair farthest apart;
 * the first of equal pairs wins, and when no pair lies apart neither is
 * written.  Answers 1 when the largest squared distance is at least x, else
 * 0; 0 for a null list, fewer than two points or an odd count. */
KS_API int ks_cpl_max_rng(ks_cp_list *list, double **P, double **Q, double x);
/* Copies the points of src into dst with dim coordinates each: the first
 * min(src's dim, dim) coordinates are copied, further ones up to dim set to
 * 0.  Without dst a new list of src's n points of dim coordinates is made;
 * a given dst must hold at least src's n points and at least dim coordinates
 * per point, keeps its n and dim and has its box marked stale.  Answers the
 * destination; null for a null src, a dst too small, a src whose chain or
 * coordinates end before n points, or when memory runs out (a given dst is
 * then left unchanged). */
KS_API ks_cp_list *ks_cpl_copy(const ks_cp_list *src, ks_cp_list *dst, int dim);

/* Registers the class under KS_CP_LIST_ID with parent KS_GOB; returns the
 * class record. */
KS_API ks_class_record *ks__register_CP_LIST_ID(ks_class_record **registry);

KS_END_DECLS

#endif
