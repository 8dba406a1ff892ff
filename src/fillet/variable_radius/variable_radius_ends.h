/* Variable-radius fillets: the sections at the two ends of the edge chain
 * (retreating into the chain when the ball cannot be placed at the very
 * end), whether a contact point lies on its support's boundary, and the
 * extension piece that carries the fillet past an end over auxiliary
 * planes tangent to the supports.  None of these calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_ENDS_H
#define KS_FILLET_VARIABLE_RADIUS_ENDS_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

/* The section at the start (end 0) or end (end 1) of the chain, or with
 * beyond non-zero the one factor * radius past that end, as a new ring of
 * one section; null with *ok 0 when none could be made (*ok is 1
 * otherwise).  When the exact end fails, a good parameter is searched
 * towards the sections of the ring `sections` (or the chain's middle), the
 * section is moved outwards while its contacts stay on their supports and
 * bisected towards the failing end.  *u_out gets its parameter, *nearA and
 * *nearB whether its contacts lie within tol of their supports' boundary. */
KS_API as_vfi_xse *as_vfi_end_xse(as_vfi_xse *sections, int beyond, double factor, int end,
                                  as_vfi_ve *ve, ks_ob *law, double tol, double *u_out,
                                  int *nearA, int *nearB, int *ok);

/* 1 when the contact point of side A (side 0) or B (side 1) lies closer
 * than tol to its support's boundary: a face's trimming-edge curves, or a
 * surface's four sides; else 0 (also when a query fails). */
KS_API int as_vfi_xse_near_bnd(int side, const as_vfi_xse *xse, double tol);

/* Adds an extension piece after the last piece of the ring (at the start it
 * then precedes the first piece; the caller takes it as the new head): a
 * straight spine 2.5 radii long continuing the chain's end, with an
 * auxiliary plane ahead of the contact point on each side whose flag (extA,
 * extB) is set and the end piece's own support on the others.  1 when the
 * piece was added, *madeA, *madeB telling which supports are new planes
 * (the caller deletes them with the piece); 0 without change when no plane
 * is asked for or the piece cannot be built.  head is the section ring:
 * its first (start) or last (end) section is the reference. */
KS_API int as_vfi_end_ve(int end, int extA, int extB, as_vfi_ve *ve, ks_ob *law,
                         as_vfi_xse *head, int *madeA, int *madeB);

KS_END_DECLS

#endif
