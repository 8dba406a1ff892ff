/* Variable-radius fillets: the fillet surface from the ring of cross-sections,
 * u along the spine parameter and v across the fillet from the contact curve
 * on support A (v minimum) to the one on support B (v maximum).  Exact
 * rational patches span by span (split where they stray from the supports),
 * or a least-squares bicubic over a stretch of sections (halved where it
 * strays).  None of these calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_SURFACE_FIT_H
#define KS_FILLET_VARIABLE_RADIUS_SURFACE_FIT_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

/* The fillet surface through the sections of the ring from head (count
 * sections); first and last are the sections at the chain's ends before
 * any extension, the stretch between them is fitted first and the
 * extension stretches before and after appended when they fit.  method 1:
 * patches; anything else: least squares.  tol bounds the distance of the
 * contact edges from the supports, ang_tol the sine of the angle between
 * fillet and support normals there.  spare is not used.  Null with *status
 * -1 (patch method) or 1 (least-squares fitter or assembly) on failure;
 * *status 0 otherwise.  Sections inserted while splitting stay in the
 * ring. */
KS_API struct ks_surface *as_vfi_fit_srf(as_vfi_ve *ve, ks_ob *law, int count, int method,
                                         as_vfi_xse *head, as_vfi_xse *first, as_vfi_xse *last,
                                         double tol, double ang_tol, double spare, int *status);

KS_END_DECLS

#endif
