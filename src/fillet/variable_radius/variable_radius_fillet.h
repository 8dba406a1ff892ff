/* Variable-radius fillets: the driver along a chain of edge pieces under a
 * radius law, and the two entry points that make a chain, from two
 * surfaces and their intersection or from a shell edge.  None of these
 * calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_FILLET_H
#define KS_FILLET_VARIABLE_RADIUS_FILLET_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

struct ks_tedge;

/* The fillet along the chain ve (borrowed; extension pieces added during
 * the run are removed again) under the radius law (borrowed).  start_mode,
 * end_mode: 0 leaves that end as it is, other values allow an extension
 * piece there, 2 on either also tries sections one radius beyond both
 * ends.  fit_mode 0: uniform and adaptive sections with the least-squares
 * surface; 1: at most ten uniform sections and exact patches; others: the
 * limited sections with the least-squares surface.  ftol is the fitting
 * tolerance, ang_tol the bound on the sine between fillet and support
 * normals; spare is not used.  *result (a surface, or a face on it when the
 * chain was extended and the trim succeeded), *railsA and *railsB are new
 * and the caller's; all three are null on entry.  0, also when no surface
 * could be fitted; -1 when no end section can be placed; -2 when the
 * fillet made misses its tolerance or cannot be measured (a closest point
 * not found, memory refused): before it is handed out the surface is
 * measured between the chain's end sections, at every section it was
 * fitted to, at three parameters between each two and at both ends, as
 * sections across -- its edges against the supports; the ball through the
 * contacts (the circle whose centre lies on both supports' normals), and
 * the circles tangent to either support at its contact through the other
 * edge point, against the law's radius at the chain parameter of the
 * ball's centre; the centre's distance from both supports and the middle
 * of the section against that radius -- and each must hold within
 * 2 * ftol.  Where the supports meet at a small angle those circles turn
 * far for edges a little off their supports: a surface that misses is
 * fitted again, its tolerance cut by 8 each time, up to three times, and
 * such fillets can still be refused with edges well within ftol of their
 * supports.  When none holds nothing is handed
 * out (all three outputs null, everything built freed, the chain as it
 * came). */
KS_API int as_vfi(as_vfi_ve *ve, ks_ob *law, int start_mode, int end_mode, int fit_mode,
                  double ftol, double ang_tol, double spare, ks_ob **result,
                  as_vfi_rail_piece **railsA, as_vfi_rail_piece **railsB);

/* The fillet between two surfaces along their first intersection curve with
 * a radius changing linearly from r0 to r1 over it; the start is never
 * extended.  sideA and sideB put the ball on the surface's own normal side
 * when 1, against it when 0 or -1 (as as_vfi_obj_get_fsrf reads a
 * surface's side).  -2 when the fillet made misses its tolerance (as as_vfi
 * says; the outputs are then null); otherwise 0, and the outputs tell what
 * was built (null when the surfaces do not meet, no end section can be
 * placed or no surface could be fitted). */
KS_API int as_vfi_srf_srf(struct ks_surface *srfA, int sideA, struct ks_surface *srfB, int sideB,
                          double r0, double r1, int end_mode, int fit_mode, double ftol,
                          double ang_tol, double spare, ks_ob **result,
                          as_vfi_rail_piece **railsA, as_vfi_rail_piece **railsB);

/* A one-piece chain for the fillet along a shell edge between its face and
 * its twin's: null without a twin, for a tangent-continuous edge or without
 * a 3-D curve.  Prints "testing null pcrv" and "no pcrvA; no pcrvB" to the
 * standard output. */
KS_API as_vfi_ve *as_vfi_sh_ve(struct ks_tedge *te);

KS_END_DECLS

#endif
