/* The traced intersection of a face pair's surfaces cut to the stretches
 * inside both faces: every face/face crossing becomes an intersection point
 * merged into the traced chains (marking a traced point, inserted between
 * two, or adopted by the nearest), the chains are cut into pieces running
 * from a crossing where the intersection enters both faces to the next
 * where it leaves, and pieces along a surface's domain edge are snapped
 * onto that edge.
 *
 * Codes used: a piece runs from a point with s_e_i -3 to the next with 3
 * (the points that coincide with crossings); -2 / 2 end points count as
 * piece ends only when tangential (ss_tan) and inside both faces. */
#ifndef KS_BOOLEAN_CROSSING_POINT_MERGE_H
#define KS_BOOLEAN_CROSSING_POINT_MERGE_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Merges every crossing of the pair into the point segments of segs, cuts
 * them into pieces inside both faces and snaps pieces along domain edges.
 * 0 on success; 3 when the cut failed or kept nothing, or a later step
 * failed (*err set); 1 when a crossing could not be converted (memory
 * refused: *err is set too).  The caller makes edges only on 0. */
KS_API int ks_xff_psegs(ks_fAfBxd *pair, KS_XSS_HEADER *segs, ks_Hspsp *ctx, double tol, int *err);

/* A new intersection point (a ring of one, no bispan-pair link) from the
 * crossing: vertex id, tangency code, start/end code, point, direction, and
 * per surface the span node at its uv, the uv and the uv direction.  When
 * the faces' normal flags differ, the code, the direction and both uv
 * directions are negated.  Null when memory is refused. */
KS_API ks_xssd *ks_xff_ff_to_ss(ks_face *fA, ks_face *fB, ks_ffxd *x);

/* Merges the converted crossing *x into the point segments: an equal
 * interior point takes its mark and vertex id; next to an opposite marked
 * point it is spliced in as the other record of a piece joint; else it is
 * inserted on the chord it cuts nearest (and fitted onto the bispan pair
 * there); else the nearest traced point within 1.0 with its direction
 * takes its data.  1 when merged (*x may then be freed and nulled); 0 when
 * it found no place (*x stays with the caller). */
KS_API int ks_xff_mrg_xssd(KS_XSS_HEADER *segs, ks_Hspsp *ctx, ks_xssd **x, double tol, int *err);

/* The point of the segments equal to x: an interior or tangent-marked point
 * (code -2 .. 2) of x's start/end reading, direction within 0.99999 and
 * within KS_tol_dist: 1 with *ps and *y; else the first opposite marked
 * point (code +-3) passing the same tests: -1; else 0 and two nulls. */
KS_API int ks_xff_f_eq_xssd(KS_XSS_HEADER *segs, ks_xssd *x, ks_xss_ptseg **ps, ks_xssd **y);

/* Replaces the point segments of segs by their pieces inside both faces: a
 * closed chain is first turned to start at a crossing; a chain without
 * pieces is kept whole only when it carries no crossing and lies inside
 * both faces.  A piece (or such a chain) made only of tangent points,
 * along which the surfaces touch without crossing (their second-order
 * contact vanishes along it and keeps one sign across it, and between
 * neighbouring points the gap across it does not change sign), is dropped:
 * it cuts neither face.  1 on success (also for no segments), 0 on
 * failure. */
KS_API int ks_xff_psegs_cut(ks_face *fA, ks_face *fB, KS_XSS_HEADER *segs, int *err);

/* The next piece of ps from *cursor: *from the first start point (code -3,
 * or -2 tangential and inside both faces), *to the first end point after
 * it (3, or 2 tangential and inside both faces); *cursor moves past *to
 * (null when *to is the segment's last point).  1 when found; 0 when the
 * walk comes back to the segment's first point. */
KS_API int ks_xff_find_pseg(ks_face *fA, ks_face *fB, ks_xss_ptseg *ps, ks_xssd **cursor, ks_xssd **from,
                            ks_xssd **to, int *err);

KS_END_DECLS

#endif
