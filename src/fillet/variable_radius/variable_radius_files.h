/* Variable-radius fillets: input files that let a host reproduce a fillet
 * run or a corner true-up outside the application, and a display curve of
 * cross-sections.  Both files are plain sequences of object records; a
 * number that is not an object travels as a point list of one point, an
 * integer k stored as k + 0.001 and read back by truncation.  The readers
 * check everything they take from the file (counts, references, classes,
 * numbers) and give back nothing on any mismatch. */
#ifndef KS_FILLET_VARIABLE_RADIUS_FILES_H
#define KS_FILLET_VARIABLE_RADIUS_FILES_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Writes the chain ve with its radius law and five settings.  A support
 * shared by several pieces is written at its first occurrence only and
 * referenced afterwards (the reference is also printed on the standard
 * output).  The caller's curves are not changed.  0, or -1 when the file
 * cannot be created or a write or the close fails. */
KS_API int as_vfi_write_input_to_file(const char *path, as_vfi_ve *ve, ks_ob *law, int int1,
                                      int int2, double real1, double real2, double real3);
/* Reads a chain file: 0 with the new chain (its supports belong to the
 * caller, shared ones appearing once), law and settings; -1 with *ve and
 * *law null and nothing left allocated on any failure. */
KS_API int as_vfi_read_input_from_file(const char *path, as_vfi_ve **ve, ks_ob **law, int *int1,
                                       int *int2, double *real1, double *real2, double *real3);

/* Writes the arguments of the corner true-up (filB may be null, and then
 * pcrvB, crvB and uB are left out).  0, or -1 as the chain writer. */
KS_API int as_vfi_true_up_write_input(const char *path, ks_ob *filA, ks_ob *filB, ks_ob *support,
                                      struct ks_curve *pcrvA, struct ks_curve *pcrvB,
                                      struct ks_curve *crvA, struct ks_curve *crvB, double uA,
                                      double uB);
/* Reads a true-up file: 0 with the new objects (filB, pcrvB, crvB null and
 * uB 0 for a single fillet); -1 with every output cleared and nothing left
 * allocated on any failure. */
KS_API int as_vfi_true_up_read_input(const char *path, ks_ob **filA, ks_ob **filB,
                                     ks_ob **support, struct ks_curve **pcrvA,
                                     struct ks_curve **pcrvB, struct ks_curve **crvA,
                                     struct ks_curve **crvB, double *uA, double *uB);

/* A display curve of n sections from xse along next: for each, the arc
 * between its contacts as a cubic Bezier and the two contact tangents as
 * lines from the contacts.  *nfail counts the pieces that could not be made
 * (degenerate arcs, short tangents); null when none could. */
KS_API struct ks_curve *as_vfi_crv_from_xses(as_vfi_xse *xse, int n, int *nfail);

KS_END_DECLS

#endif
