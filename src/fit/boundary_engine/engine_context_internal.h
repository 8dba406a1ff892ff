/* Internal operations of the face-from-boundary engine's context: the
 * boundary set-up and sampling, the span tables and the release of a
 * point-set chain.  Not exported; used by the engine and its drivers. */
#ifndef KS_FIT_BOUNDARY_ENGINE_ENGINE_CONTEXT_INTERNAL_H
#define KS_FIT_BOUNDARY_ENGINE_ENGINE_CONTEXT_INTERNAL_H

#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

/* nbnd boundary records from per-boundary arrays: boundary i has nseg[i]
 * members crvs[i][0 ..] (curves or trimming edges in chain order up to
 * direction), trimming flag trim[i] (default 1), weight w[i] (default 1),
 * density dens[i] (default 0.5 / sqrt(tol), also below KS_tol_dist),
 * tolerance tol[i] (default 1000 KS_tol_dist, also below KS_tol_mach) and
 * angle tolerance atol[i] (default 0.001745, also below KS_tol_mach); all
 * arrays but nseg and crvs may be null.  Each boundary's segments are
 * built: copies of the curves oriented into one chain, end points,
 * tangents, normals and corner normals.  0, also for nbnd <= 0 (nbnd set
 * to 0); 1 when a member is neither a curve nor a trimming edge (or
 * missing, or nseg / crvs are missing for a positive nbnd, or a given value
 * is not finite, or an allocation or evaluation fails); 2 when the members
 * of a boundary do not join end to end.  Boundaries after a failing one are
 * not initialised; the context stays valid for ks_ffb_cleanup. */
int ks_ffb_bnd_init(ks_ffb *ffb, int nbnd, int *nseg, ks_ob ***crvs, int *trim, double *w,
                    double *dens, double *tol, double *atol);

/* Fills every segment's sample set (points by arc-length density, with
 * normals on trimming edges).  0; 1 when an allocation or an evaluation
 * fails (the sample sets are then all empty again). */
int ks_ffb_bnd_sample(ks_ffb *ffb);

/* Makes ubrk, vbrk, nbad, nbad_n, nsamp and marks for the present srf
 * (tables of an earlier surface are freed first); cursors 0, counts and
 * marks cleared.  0; 1 without srf or when an allocation is refused (the
 * tables are then all null and nu = nv = 0). */
int ks_ffb_tables(ks_ffb *ffb);
/* Frees the span tables; nu = nv = 0.  0. */
int ks_ffb_tables_free(ks_ffb *ffb);

/* Index of the span of ubrk (dir 1) or vbrk (dir 2) that holds x, from the
 * cursor, stored as the new cursor; values outside the domain fall into the
 * first or last span.  -1 for another dir or without tables. */
int ks_ffb_span_find(ks_ffb *ffb, int dir, double x);

/* Frees every set of the chain starting at *chain with its uv, pw, nw and
 * dev arrays (not P and N); *chain becomes null. */
void ks_ffb_pnt_sets_free(ks_pnt_set **chain);

/* Frees the boundary records: every segment's curve copy and sample
 * arrays, the segment and boundary arrays; nbnd becomes 0. */
void ks_ffb_bnd_free(ks_ffb *ffb);

KS_END_DECLS

#endif
