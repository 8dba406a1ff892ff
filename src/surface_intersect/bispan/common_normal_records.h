/* Building, copying and freeing common-normal records, the common-normal
 * header of a bispan-pair record, and reference points.
 *
 * Rings are circular and doubly linked; a builder given a ring member links
 * the new record before it (at the end of the ring), given null it makes a
 * ring of one.  Every builder answers null when memory runs out and then
 * leaves the ring as it was. */
#ifndef KS_SURFACE_INTERSECT_COMMON_NORMAL_RECORDS_H
#define KS_SURFACE_INTERSECT_COMMON_NORMAL_RECORDS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* A blank common-normal record linked between prev and next (a ring of its
 * own when both are null; when only one is given the record goes beside it
 * in its ring): V_id -1, dist -1.0, every other field zero or null.  Null
 * when memory runs out. */
KS_API ks_cnormd *ks_bld_cnormd(ks_cnormd *next, ks_cnormd *prev);

/* A filled common-normal record linked before `before` (at the end of its
 * ring) or a ring of its own: owner, V_id and copies of the eight vectors
 * (a null vector leaves zeros), no uv boxes, dist = (Vb - Va) . Na and
 * samedir = 1 when Na . Nb > 0, else 0.  Null when memory runs out. */
KS_API ks_cnormd *ks_bld_cnorm_data_rec(ks_cnormd *before, void *owner, int V_id,
                                        const double *Va, const double *Vb, const double *Na,
                                        const double *Nb, const double *pVa, const double *pVb,
                                        const double *uva, const double *uvb);

/* A blank record appended at the end of the header's ring (made its head when
 * the ring is empty); null for a null header or when memory runs out. */
KS_API ks_cnormd *ks_add_cnormd(ks_cnormh *cnormh);

/* The same for a ring held by the caller's pointer *ring. */
KS_API ks_cnormd *ks_add_cnormd_refd(ks_cnormd **ring);

/* Makes the missing uv boxes of a record: uvboxa the single point pVa,
 * uvboxb the single point pVb (2-D boxes); boxes present stay as they are.
 * 0, or -1 when memory runs out (the record then holds no box it did not
 * hold before). */
KS_API int ks_ck_cnorm_uvboxes(ks_cnormd *cnormd);

/* Copies V_id, Va, Vb, Na, Nb, pVa, pVb, uva, uvb, samedir and dist from src
 * to dst, makes the missing uv boxes of both records and copies the box
 * values; links and owner of dst are not touched.  0, or -1 when memory runs
 * out (dst is then unchanged except for boxes it may already have held). */
KS_API int ks_copy_cnormd(ks_cnormd *src, ks_cnormd *dst);

/* Frees every record of the ring *ring with its two uv boxes and nulls the
 * pointer; nothing for a null address or an empty ring. */
KS_API void ks_db_cnorml(ks_cnormd **ring);

/* Creates the common-normal header of a bispan-pair record when it has none:
 * state 0 when the analytic types of srfA and srfB are, in either order, any
 * two of cylinder, cone, sphere and torus (equal types included) or a plane
 * (plain or planar quadrilateral) with a sphere or torus; -1 otherwise.  A
 * header already present is left alone.  0, or -1 when memory runs out or
 * hspsp is null (no header is then made). */
KS_API int ks_Hspsp_cnormh_init(ks_Hspsp *hspsp);

/* A reference point holding copies of the given vectors, linked before
 * `before` (at the end of its ring) or a ring of its own when `before` is
 * null; the caller stores it as the head when the ring was empty.  Null when
 * memory runs out. */
KS_API ks_xss_refpt *ks_bld_xss_seg_refpt(ks_xss_refpt *before, int V_id, const double *Va,
                                          const double *Vb, const double *pVa, const double *pVb,
                                          double dist, int ptype);

KS_END_DECLS

#endif
