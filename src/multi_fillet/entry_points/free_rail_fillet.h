/* The free-rail fillet: a fillet between two sides along two rails the
 * host draws, one chain of p-curves on each side, instead of a computed
 * centre rail.  Like the other entry points it keeps the host's header
 * between calls and rebuilds only what changed inputs invalidate. */
#ifndef KS_MULTI_FILLET_FREE_RAIL_FILLET_H
#define KS_MULTI_FILLET_FREE_RAIL_FILLET_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Builds or updates the header of a free-rail fillet: the side lists hold
 * the surfaces not flagged 2, the free rails the copies of pcrvs0[i] on
 * srfs0[pc_index0[i]] and pcrvs1[i] on srfs1[pc_index1[i]], synchronised.
 * rail_typeK / sideK / rail_typeK_alt choose the side code of rail K.
 * 1 when the header existed, 0 when built; -1 before anything is built for
 * missing arrays, an index outside its array, a rail on a surface flagged
 * 2 or a value that is not finite; -1 with the header freed (*hdr null)
 * when memory is refused; -10 on abort. */
KS_API int as_msf_init_ff(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                          ks_ob **srfs1, const int *flips1, int npc0, const int *pc_index0,
                          struct ks_curve **pcrvs0, int npc1, const int *pc_index1,
                          struct ks_curve **pcrvs1, int replace, double dist_tol,
                          double angle_tol, int ext_ends, int arclen0, int arclen1,
                          int lead_side, int close_mode, int match_ends, int end_close_mode,
                          int rail_type0, int side0, int rail_type0_alt, int rail_type1,
                          int side1, int rail_type1_alt, int xsect_type,
                          const double xsect_params[2], int xsect_variant, int fit_type,
                          int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                          int fit_deg, int fit_cont, as_msf_header **hdr);

/* Fillet along the host's two free rails.  2 fitted with a piece at the
 * fit_n_max span limit; 1 fitted; 0 fitted surfaces reused; -1 the
 * initialisation failed (header freed, *hdr null); -2 cross-sections
 * failed; -3 fit failed; -7 fit type 5 failed; -10 aborted.  After -2, -3
 * and -7 the header keeps its rails.  `spare` is not read. */
KS_API int as_msf_ff(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                     const int *flips1, int npc0, const int *pc_index0,
                     struct ks_curve **pcrvs0, int npc1, const int *pc_index1,
                     struct ks_curve **pcrvs1, int replace, double dist_tol, double angle_tol,
                     int ext_ends, int arclen0, int arclen1, int lead_side, int close_mode,
                     int spare, int end_close_mode, int rail_type0, int side0,
                     int rail_type0_alt, int rail_type1, int side1, int rail_type1_alt,
                     int xsect_type, const double xsect_params[2], int xsect_variant,
                     int fit_type, int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                     int fit_deg, int fit_cont, as_msf_header **hdr);

KS_END_DECLS

#endif
