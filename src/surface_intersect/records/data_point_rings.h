/* Ring operations on intersection points (ks_xssd).
 *
 * A ring is held through the address of a head pointer, null when empty; a
 * lone record points to itself.  A run is the stretch from a record first
 * along next to a record last of one ring. */
#ifndef KS_SURFACE_INTERSECT_DATA_POINT_RINGS_H
#define KS_SURFACE_INTERSECT_DATA_POINT_RINGS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Splices the whole ring in before *head (at the end of its ring); when
 * *head is null the ring becomes it.  Nothing for a null head address or a
 * null ring. */
KS_API void ks_xssd_insert(ks_xssd **head, ks_xssd *ring);

/* Cuts the run first..last out of the ring at *head as a ring of its own
 * (first->prev = last, last->next = first) and closes the remainder.  When
 * the head lay in the run, *head becomes the record after the run, or null
 * when nothing is left.  Returns the record after the run, null when the run
 * was the whole ring.  Null with nothing changed for a null first or last,
 * when last is not met walking once round first's ring along next, or when
 * that ring's links are broken. */
KS_API ks_xssd *ks_xssd_extract(ks_xssd **head, ks_xssd *first, ks_xssd *last);

/* A new one-element ring holding a copy of every field of x (next and prev
 * point to the copy).  Null for a null x or when the allocation is
 * refused. */
KS_API ks_xssd *ks_xssd_copy(const ks_xssd *x);

/* Frees a whole ring of intersection points and nulls the head. */
KS_API void ks_db_xssdl(ks_xssd **head);

/* Start/end reading of a record's code s_e_i along its direction: -1 for
 * -3 .. -1 (a run starts there), 1 for 1 .. 3 (a run ends there), 0 for any
 * other code or a null record. */
KS_API int ks_q_xssd_soe(const ks_xssd *x);

/* Component k (0 u, 1 v) of the parameters pV (deriv 0) or of the parameter
 * direction dpV (any other deriv) of side A (side 0) or B (side 1) of x.  A
 * side or k outside 0 .. 1 answers B's v component of that field.  0 for a
 * null record. */
KS_API double ks_xssd_get_uorv(int deriv, int k, int side, const ks_xssd *x);

/* Component k (0 u, 1 v) of pVa (side 0) or pVb (side 1) of an inactive
 * point; any other side answers pVb, any other k the v component.  0 for a
 * null record. */
KS_API double ks_get_uorv_srfno_inact(const ks_xss_inact *p, int side, int k);

KS_END_DECLS

#endif
