/* The fillets list: the result of the rolling-ball fillet, an ordered list
 * of fillets, each a surface (u along the fillet, v across it) with its two
 * contact curves in space and in the parameter planes of the two filleted
 * surfaces, and a chain key.  Fillets with equal keys come from one centre
 * chain and may be merged where their surfaces continue each other.
 *
 * The list owns its cells and fillet records; a fillet record owns its
 * surface and four splines unless the list is freed with the flag set.
 * Every record goes through the memory hooks.  The cells are not circular:
 * the first cell's prev and the last cell's next are null. */
#ifndef KS_FILLET_FILLETS_LIST_H
#define KS_FILLET_FILLETS_LIST_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_spline;

typedef struct as_fillet {
    int key;                 /* chain key; only equal keys merge */
    struct ks_surface *srf;  /* fillet surface; v = 0 on the first surface */
    struct ks_spline *crvA;  /* contact curve on the first surface, in space */
    struct ks_spline *crvB;  /* contact curve on the second surface, in space */
    struct ks_spline *pcrvA; /* contact curve in the first surface's parameter plane */
    struct ks_spline *pcrvB; /* contact curve in the second surface's parameter plane */
} as_fillet;

typedef struct as_fillets_cell {
    struct as_fillets_cell *next, *prev;
    as_fillet *fillet;
} as_fillets_cell;

typedef struct as_fillets_list {
    int count;
    as_fillets_cell *first;
} as_fillets_list;

/* Appends a fillet holding the given geometry (taken over, not copied) and
 * key at the end of *list.  With *list null a new list of that one fillet
 * is made and stored in *list, and the list is returned; otherwise the new
 * cell is returned.  Null, with *list and the geometry left to the caller,
 * for a null address or when memory is refused. */
KS_API void *as_fillets_list_add_fillet(as_fillets_list **list, struct ks_surface *srf,
                                        struct ks_spline *crvA, struct ks_spline *crvB,
                                        struct ks_spline *pcrvA, struct ks_spline *pcrvB,
                                        int key);

/* Merges in place every fillet into its predecessor when both have the same
 * key and its surface continues the predecessor's across its u end: the
 * surfaces are joined along u and each of the four splines is appended to
 * the predecessor's.  Nothing for a null list or fewer than two fillets.
 * A join that cannot be made (memory refused) leaves the two fillets
 * apart. */
KS_API void as_fillets_list_merge(as_fillets_list *list);

/* Frees every cell and fillet record and the list, and nulls *list.  flag
 * 0 deletes each fillet's surface and splines too; non-zero leaves them to
 * whoever holds them.  Nothing for a null address or list. */
KS_API void as_db_fillets_list(as_fillets_list **list, int flag);

KS_END_DECLS

#endif
