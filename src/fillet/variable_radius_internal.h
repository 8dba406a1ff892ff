// Helpers shared by the variable-radius fillet sources; not exported.
#ifndef KS_FILLET_VARIABLE_RADIUS_INTERNAL_H
#define KS_FILLET_VARIABLE_RADIUS_INTERNAL_H

#include "fillet/variable_radius_records.h"

// Copies every field of from into to except the ring links and dr (a trial
// section replacing a kept one keeps its place in the ring).
void as_vfi_xse_copy_into(as_vfi_xse *to, const as_vfi_xse *from);

struct ks_surface;
// The least-squares fillet surface over the sections from a to b
// (inclusive): *status 0, or 1 with null when the fitter or the assembly
// fails.
struct ks_surface *as_vfi_lsq_stretch(as_vfi_ve *ve, ks_ob *law, as_vfi_xse *a, as_vfi_xse *b,
                                      double tol, double ang_tol, int *status);

#endif
