/* Variable-radius fillets: the contact curves of a fitted fillet on its
 * supports (rails, each a 3-D piece and its parameter-space twin on the
 * support) and the face that trims the fillet back to the u-range the
 * rails cover.  Neither calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_RAILS_H
#define KS_FILLET_VARIABLE_RADIUS_RAILS_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

/* The rails of side A (side 0, the fillet's v-minimum edge) or B (side 1,
 * v maximum) on the supports of the chain: the edge imprinted on every
 * support (each once), pieces that do not lie within 5 tol of the support
 * dropped.  A ring of rail pieces, or null when none is left; *status 0. */
KS_API as_vfi_rail_piece *as_vfi_rail(int side, struct ks_surface *fillet, as_vfi_ve *ve,
                                      double tol, int *status);

/* A new face on fillet (which it takes over) bounded by its v-minimum edge
 * over the u-range of railsA, its v-maximum edge over that of railsB and
 * the two iso-lines across between their ends.  Null with *status -1 when
 * a rail ring is missing, a range is empty or the face cannot be built
 * (the fillet then stays the caller's). */
KS_API struct ks_face *as_vfi_trim(struct ks_surface *fillet, as_vfi_rail_piece *railsA,
                                   as_vfi_rail_piece *railsB, double tol, int *status);

KS_END_DECLS

#endif
