/* End alignment: a finished fillet rebuilt so that its ends are cut along
 * a face edge or the chord between its contact curves. */
#ifndef KS_MULTI_FILLET_END_ALIGNMENT_H
#define KS_MULTI_FILLET_END_ALIGNMENT_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Rebuilds the header's fillet with aligned ends; req holds the start cut,
 * the extent and the end cut.  0 aligned, 2 aligned with a refit at the
 * span limit, negative on failure; *out a new fillet surface list owned by
 * the caller (null on failure). */
KS_API int as_msf_eAlign(as_msf_header *hdr, const int req[3], int fit_deg, int fit_cont,
                         struct ks_srfs_list **out);

struct ks_curve;

/* Builds into *out the temporary header of an aligned construction: a
 * one-rail header of rail kind 0 holding the side surfaces not flagged 2
 * (not owned), the curves pcrvsK[i] (copied, on srfsK[pc_indexK[i]]) as
 * free rails kept as given, alignment on with the request, and the
 * section and fit settings.  0; -1 (*out null) for missing arrays, an
 * index outside its array, a curve on a surface flagged 2, a value that is
 * not finite or refused memory; -10 on abort. */
KS_API int as_msf_init_eAlign(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                              ks_ob **srfs1, const int *flips1, int npc0, const int *pc_index0,
                              struct ks_curve **pcrvs0, int npc1, const int *pc_index1,
                              struct ks_curve **pcrvs1, double dist_tol, double angle_tol,
                              const int req[3], int xsect_type, const double xsect_params[2],
                              int xsect_variant, int fit_type, int fit_mode, double fit_tol,
                              int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                              as_msf_header **out);

KS_END_DECLS

#endif
