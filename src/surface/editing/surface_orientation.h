/* Exchanging, transposing, reversing and re-parametrising surfaces in
 * place. */
#ifndef KS_SURFACE_SURFACE_ORIENTATION_H
#define KS_SURFACE_SURFACE_ORIENTATION_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Exchanges the complete contents of a and b (dimension, type, degrees,
 * spans, rational flags, forms, poles, grids, cursors, boxes and derived
 * data); both boxes are computed first.  Class ids stay, nothing is freed.
 * Nothing when either is null.  Answers 0. */
KS_API int ks_srf_transfer(ks_surface *a, ks_surface *b);
/* Exchanges u and v in place: links, knot pointers, degrees, spans,
 * rational flags, forms and poles.  node0 and noden keep their nodes; the
 * type and box stay; derived data is cleared.  Nothing for null. */
KS_API void ks_srf_trns(ks_surface *srf);
/* Reverses the u (v) direction in place: the knot sequence becomes
 * t'_k = -t_{N-1-k} with its runs mirrored (domain [-max, -min]), the
 * control points of every row (column) are mirrored, pole flags 1 and 2 of
 * that direction exchanged.  Derived data is cleared, the box stays.
 * Nothing for null. */
KS_API void ks_srf_rev_dir_u(ks_surface *srf);
KS_API void ks_srf_rev_dir_v(ks_surface *srf);
/* Maps the u (v) domain linearly onto [a, b], knot-only knots included;
 * the domain ends become exactly a and b.  Derived data is cleared.  1; 0
 * (nothing changed) for a null surface, one without a domain of positive
 * length, or a non-finite a or b. */
KS_API int ks_srf_chv_lnu(ks_surface *srf, double a, double b);
KS_API int ks_srf_chv_lnv(ks_surface *srf, double a, double b);
/* Shifts the u (v) domain to start at start, keeping its length: the answer
 * of ks_srf_chv_lnu (ks_srf_chv_lnv); 0 for null. */
KS_API int ks_srf_re_par_u(double start, ks_surface *srf);
KS_API int ks_srf_re_par_v(double start, ks_surface *srf);
/* ks_srf_chv_lnv (along_v non-zero) or ks_srf_chv_lnu; its answer. */
KS_API int ks_srf_prm_ab(ks_surface *srf, int along_v, double a, double b);
/* The u (v) knot of the domain nearest to t (the first met on equal
 * distances) when it is closer than frac times the domain length, else t;
 * t for a null surface. */
KS_API double ks_srf_adjust_u_param(ks_surface *srf, double t, double frac);
KS_API double ks_srf_adjust_v_param(ks_surface *srf, double t, double frac);
/* Orients the surface so that its (umin, vmin) corner lies at P and its
 * (umax, vmin) corner at Q (within KS_tol_dist, first three coordinates) by
 * reversals and a transposition, then maps u onto [0, Lu] and v onto
 * [0, Lv] with Lu, Lv the u and v domain lengths before a transposition.
 * 0 on success; -1 (surface as it was) when no corner lies at P, no corner
 * next to it at Q, or for a null argument. */
KS_API int ks_srf_match_corners(ks_surface *srf, const double P[3], const double Q[3]);

KS_END_DECLS

#endif
