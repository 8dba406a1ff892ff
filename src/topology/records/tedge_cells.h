/* Small ring lists of trimming edges used while faces are trimmed and
 * rebuilt.  A list is a pointer to its head cell, null when empty; in some
 * lists a cell's edge stands for the whole loop (ring of edges along next)
 * it belongs to. */
#ifndef KS_BOOLEAN_TEDGE_CELLS_H
#define KS_BOOLEAN_TEDGE_CELLS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* One cell of a list: ring links and the edge it names (not owned). */
typedef struct ks_tel {
    struct ks_tel *next, *prev;
    ks_tedge *te;
} ks_tel;

/* Inserts a new cell for te right after the head; an empty list becomes a
 * one-cell ring headed by the new cell.  When the cell's memory is refused
 * the list is left unchanged. */
KS_API void ks_tel_add(ks_tedge *te, ks_tel **list);

/* Unlinks and frees the first cell (from the head along next) naming te; a
 * head removed passes the role to the next cell, a last cell leaves the
 * list empty.  Nothing when no cell names te. */
KS_API void ks_tel_delete(ks_tedge *te, ks_tel **list);

/* Deletes the loop of every cell's edge edge by edge (ks_db_te), frees
 * every cell and nulls *list; answers null.  A loop named by several cells
 * is deleted once. */
KS_API ks_tel *ks_tedl_del(ks_tel **list);

/* For every cell and every later cell, frees the later cell when its edge
 * is another member of the earlier cell's loop (searched along next from
 * the earlier edge's successor until the walk comes back or meets a null
 * link).  The head is never freed. */
KS_API void ks_tes_clean(ks_tel **list);

/* *result: 0, or, when both lists are non-empty and the loops of A's cells
 * are walked along next (until a null link or back at the cell's edge), 1
 * as soon as an edge of such a loop is named by a cell of B, 2 as soon as
 * an edge's successor does not name it as its prev.  The walk stops at the
 * first finding. */
KS_API void ks_check_delete_start(ks_tel **listA, ks_tel **listB, int *result);

KS_END_DECLS

#endif
