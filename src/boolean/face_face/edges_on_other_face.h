/* Face/face crossing records for trimming edges that run on a face of the
 * other side: where an edge lies on such a face between two consecutive
 * crossing points, the intersection of the edge's face with that face runs
 * along the edge itself, so a start and an end record are filed there. */
#ifndef KS_BOOLEAN_EDGES_ON_OTHER_FACE_H
#define KS_BOOLEAN_EDGES_ON_OTHER_FACE_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* For every edge E0 of the crossing list X, every crossing point P of E0
 * and every face hit S of P (face F): when the edge runs on F after P
 * (S's side code after the point, side_out, is 3, or, only with flag 0, 4
 * with S's boundary edge owning its 3-D curve), P's uv is not at a pole of
 * E0's face's surface, and the next crossing point P' of E0 (no wrap round
 * the ring) has a hit S' on F whose side code before the point, side_in,
 * equals S's side_out, a start record at P and an end record at P' are
 * filed under the pair (E0's face, F), with E0's side written as face A:
 * dV the one-sided unit tangent of E0's 3-D curve leading into the
 * stretch, the uv directions from E0's pcurve and from F's partials
 * (ks_set_ssx_pdir, negated when F is not flipped), ss_tan S's tangency
 * code with E0's face.  flag 0 means X holds side A's edges; flag 1 that it
 * holds side B's: each record is then turned round (ks_xff_rev_ffxd) and
 * filed under (F, E0's face).
 *
 * A point without a vertex id takes a new one (*V_count plus one, stored
 * back), which every unnumbered crossing point of both lists at that point
 * receives (ks_tefxdh_set_V_id).
 *
 * A stretch whose data cannot be evaluated is skipped.  A failure of
 * ks_set_ssx_pdir (it reports to the error hook and sets *err), or refused
 * memory for a record or its face pair (*err = 1), ends the routine with
 * nothing of that stretch filed; records filed before stay.  Nothing is
 * done for a null list X, handle, counter or err, or when *err is set on
 * entry.  list Y may be null. */
KS_API void ks_tef_to_ff_eof(ks_tefxdh *X, ks_tefxdh *Y, int *V_count, ks_ffxdh *ffxdh, int flag,
                             int *err);

/* Gives the vertex id id to every crossing point of the list whose id
 * (code) is 0 and whose 3-D point lies within KS_tol_dist of point.
 * Nothing for a null list or point. */
KS_API void ks_tefxdh_set_V_id(ks_tefxdh *list, int id, const double *point);

KS_END_DECLS

#endif
