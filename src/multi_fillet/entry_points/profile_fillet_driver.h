/* The profile fillet entry point and its initialiser: a fillet between two
 * free rails whose section is the host's profile curves, each placed at
 * the rail parameter where it meets the rails, carried along the rails and
 * blended between them. */
#ifndef KS_MULTI_FILLET_PROFILE_FILLET_DRIVER_H
#define KS_MULTI_FILLET_PROFILE_FILLET_DRIVER_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_crvs_list;

/* Builds or updates the header of a profile fillet.  The side lists hold
 * the surfaces not flagged 2; the free rails are copies of pcrvs0[i] on
 * srfs0[pc_index0[i]] and pcrvs1[i] on srfs1[pc_index1[i]]; the profiles
 * (one-spline 3-D curves running from side 0 to side 1, either way round)
 * are copied, placed and the rails synchronised to them.  Only what the
 * changed inputs invalidate is rebuilt: everything for a new header or
 * replace; the rails and profiles for new tolerances, arc-length flags,
 * profile mode, end mode or profiles; the sections for new end conditions;
 * the results for new fitting settings (placed profiles below the degree
 * new end conditions need are raised to it).  1 when the header existed, 0 when
 * built.  -1 for a null address, missing arrays, an index outside its
 * array, a value that is not finite, a rail on a surface flagged 2, or
 * when the sides or rails cannot be built or memory is refused outside the
 * profiles' placing; -4 when the profiles are
 * unusable or cannot be placed; -10 on abort.  On any failure the caller's
 * header is left as it was (a header the call would have built is not
 * made). */
KS_API int as_msf_init_profile(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                               ks_ob **srfs1, const int *flips1, int npc0, const int *pc_index0,
                               struct ks_curve **pcrvs0, int npc1, const int *pc_index1,
                               struct ks_curve **pcrvs1, int replace, double dist_tol,
                               double angle_tol, int arclen0, int arclen1, int prof_mode,
                               struct ks_crvs_list *profiles, int end_cond0, double end_angle0,
                               int end_cond1, double end_angle1, int ext_ends, int fit_type,
                               int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                               int fit_deg, int fit_cont, as_msf_header **hdr);

/* Profile fillet along the host's two free rails.  1 fitted; 0 fitted
 * surfaces reused; -1 bad inputs or a rail on a surface flagged 2 and -4
 * unusable profiles (both with the header freed, *hdr null); -2
 * cross-sections failed; -3 fit failed (-7 for fit type 5); -5 the end
 * alignment failed; -10 aborted.  With align_ends the first fit uses fit
 * type 3, mode 2, its ends are aligned, and the fillet is rebuilt from
 * profiles re-sampled across the aligned fillet with the host's fit. */
KS_API int as_msf_profile(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                          const int *flips1, int npc0, const int *pc_index0,
                          struct ks_curve **pcrvs0, int npc1, const int *pc_index1,
                          struct ks_curve **pcrvs1, int replace, double dist_tol,
                          double angle_tol, int arclen0, int arclen1, int align_ends,
                          int prof_mode, struct ks_crvs_list *profiles, int end_cond0,
                          double end_angle0, int end_cond1, double end_angle1, int ext_ends,
                          int fit_type, int fit_mode, double fit_tol, int fit_n_min,
                          int fit_n_max, int fit_deg, int fit_cont, as_msf_header **hdr);

KS_END_DECLS

#endif
