// Helpers shared by the variable-radius fillet sources; not exported.
#ifndef KS_FILLET_VARIABLE_RADIUS_INTERNAL_H
#define KS_FILLET_VARIABLE_RADIUS_INTERNAL_H

#include "fillet/variable_radius_records.h"

// Copies every field of from into to except the ring links and dr (a trial
// section replacing a kept one keeps its place in the ring).
void as_vfi_xse_copy_into(as_vfi_xse *to, const as_vfi_xse *from);

#endif
