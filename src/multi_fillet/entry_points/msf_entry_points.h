/* The entry points of the multi-surface fillets and their initialisers.
 *
 * The host keeps one header between calls and passes its address; each
 * entry point builds the header when the pointer is null, otherwise its
 * initialiser compares the new inputs with the stored ones and drops only
 * what they invalidate (side lists -> rail -> cross-sections -> results),
 * and the later stages rebuild what is missing.  Doubles are compared
 * within KS_tol_mach10 unless stated otherwise. */
#ifndef KS_MULTI_FILLET_MSF_ENTRY_POINTS_H
#define KS_MULTI_FILLET_MSF_ENTRY_POINTS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;

/* ------------------------------------------------------------ initialisers */

/* Builds or updates the header of a two-sided fillet.  1 when the header
 * existed, 0 when it was built; -1 (header untouched) for a null address,
 * missing arrays or values that are not finite, and -1 with the header
 * freed (*hdr null) when memory is refused. */
KS_API int as_msf_init(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                       const int *flips1, int replace, double dist_tol, double angle_tol,
                       double radius, struct ks_spline *r_law, int r_mode, double r_const,
                       int xsect_type, const double xsect_params[2], int xsect_variant,
                       int fit_type, int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                       int fit_deg, int fit_cont, int ext_ends, as_msf_header **hdr);

/* As as_msf_init, and a header without a centre rail takes the given
 * curves as its rail (crvs[i] between srfs0[idx0[i]] and srfs1[idx1[i]]).
 * -1 before anything is built for an index outside its array. */
KS_API int as_msf_init_round_edge(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                                  ks_ob **srfs1, const int *flips1, int n_crv,
                                  struct ks_curve **crvs, const int *idx0, const void *unused0,
                                  const int *idx1, int unused1, int replace, double dist_tol,
                                  double angle_tol, double radius, struct ks_spline *r_law,
                                  int r_mode, double r_const, int xsect_type,
                                  const double xsect_params[2], int xsect_variant, int fit_type,
                                  int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                                  int fit_deg, int fit_cont, int ext_ends, int ext_type,
                                  double ext_dist, as_msf_header **hdr);

/* Builds or updates the header of a one-rail family (rail_kind 1 tube, 2
 * rail wall): side 0 holds the surfaces not flagged 2, the free rail the
 * curves pcrvs[i] on srfs[pc_index[i]].  1 when the header existed, 0 when
 * built; -1 before anything is built for an index outside its array or a
 * rail on a surface flagged 2; -1 with the header freed (*hdr null) when
 * memory is refused or a rail cannot be added; -10 on abort. */
KS_API int as_msf_init_1rail(int rail_kind, int n, ks_ob **srfs, const int *flips, int npc,
                             const int *pc_index, struct ks_curve **pcrvs, int replace,
                             double dist_tol, double angle_tol, int arclen, double radius,
                             struct ks_spline *r_law, int fit_type, int fit_mode, double fit_tol,
                             int fit_n_min, int fit_n_max, int fit_deg, int fit_cont,
                             int ext_ends, as_msf_header **hdr);

/* 1 when cross-sections made under the settings a and b are the same. */
KS_API int as_msf_xsectType_compat(int type_a, int type_b, const double params_a[2],
                                   const double params_b[2], int variant_a, int variant_b);

/* ------------------------------------------------------------ entry points */

/* Fillet between the two sides along the computed centre rail.  2 new
 * fillet with a piece at the fit_n_max span limit; 1 new or changed; 0 all
 * results reused; -1 no centre rail (header kept); -2 cross-sections
 * failed; -3 fit failed; -4 extension failed; -7 fit type 5 failed; -10
 * aborted (header freed when right after the initialiser).  With a radius
 * and circular sections (xsect_type 0) the sections are arcs of the
 * rolling ball: a section curve that misses its arc by more than dist_tol
 * (one cubic across a wide arc) gives -2; the fit then holds the sections
 * within what their arcs leave of dist_tol.  Before a new fit is answered
 * it is measured on the side surfaces themselves (their own closest
 * points): each section's ball centre against both sides (distance r from
 * each, on their normals' side, the circle through its feet on their
 * normals of radius r), then the fitted surfaces across the rail at every
 * section, at three rail parameters between each pair of neighbours and at
 * both ends, each point against the ball of the nearest point of the line
 * of centres and each edge against that ball's contact with its side,
 * whatever parameters the fit gave the rail.  Any of these above dist_tol
 * (with a constant radius; with a radius law, the surfaces at each
 * section's rail parameter against its ball above the larger of dist_tol
 * and fit_tol) gives -3: the fitted surfaces are dropped (filSrfs null),
 * the rail and sections kept, the host's surfaces untouched. */
KS_API int as_msf(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1, ks_ob **srfs1,
                  const int *flips1, int replace, double dist_tol, double angle_tol,
                  double radius, struct ks_spline *r_law, int r_mode, double r_const,
                  int xsect_type, const double xsect_params[2], int xsect_variant, int fit_type,
                  int fit_mode, double fit_tol, int fit_n_min, int fit_n_max, int fit_deg,
                  int fit_cont, int ext_ends, as_msf_header **hdr);

/* As as_msf along the host's centre-rail curves; a header left without a
 * centre rail answers -1 with nothing dropped. */
KS_API int as_msf_round_edge(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                             ks_ob **srfs1, const int *flips1, int n_crv, struct ks_curve **crvs,
                             const int *idx0, const void *unused0, const int *idx1, int unused1,
                             int replace, double dist_tol, double angle_tol, double radius,
                             struct ks_spline *r_law, int r_mode, double r_const, int xsect_type,
                             const double xsect_params[2], int xsect_variant, int fit_type,
                             int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                             int fit_deg, int fit_cont, int ext_ends, int ext_type,
                             double ext_dist, as_msf_header **hdr);

/* Tube around the free rails.  1 new or changed; 0 reused; -1 bad
 * surface flags or indices (header freed); -2 start angle above end angle
 * or bad arc; -3 cross-sections failed; -4 fit failed; -5 extension
 * failed; -7 fit type 5 failed; -8 bump or groove failed; -10 aborted. */
KS_API int as_msf_tube(int n, ks_ob **srfs, const int *flips, int npc, const int *pc_index,
                       struct ks_curve **pcrvs, int replace, double dist_tol, double angle_tol,
                       int arclen, int bump_mode, double dir_c, double dir_s, int arc_deg,
                       int arc_spans, double ang_start, double ang_end, int cap_flag0,
                       int cap_flag1, double cap_value0, double cap_value1, double radius,
                       struct ks_spline *r_law, int fit_type, int fit_mode, double fit_tol,
                       int fit_n_min, int fit_n_max, int fit_deg, int fit_cont, int ext_ends,
                       as_msf_header **hdr);

/* Largest angle (radians) between the fitted tube's u direction and the
 * side-0 rail tangent at its start (end 0) or far end (end 1), over 21
 * points across; 0 for a header that is no tube; pi when there is no rail
 * or fitted surface there or an evaluation fails. */
KS_API double as_msf_tube_end_angle(as_msf_header *hdr, int end);

/* Wall along the free rails.  1 new or changed; 0 fit reused; -1 bad
 * surface flags or indices (header freed); -2 wall value above 60 (kind
 * 1); -3 zero wall direction (kind 1); -4 cross-sections failed; -5 fit
 * failed; -7 fit type 5 failed; -10 aborted. */
KS_API int as_msf_railWall(int n, ks_ob **srfs, const int *flips, int npc, const int *pc_index,
                           struct ks_curve **pcrvs, int replace, double dist_tol,
                           double angle_tol, int arclen, int wall_kind, double wall_value,
                           struct ks_spline *wall_law, double wall_dir[3], int wall_mode,
                           double radius, struct ks_spline *r_law, int fit_type, int fit_mode,
                           double fit_tol, int fit_n_min, int fit_n_max, int fit_deg,
                           int fit_cont, as_msf_header **hdr);

KS_END_DECLS

#endif
