/* Stringing traced runs of intersection points into point segments
 * (ks_xss_ptseg) and finding a segment by the vertex ids of a start and an
 * end point in it.
 *
 * A run is a ring of ks_xssd whose head is its first record (a start, with
 * a negative s_e_i) and whose prev is its last (an end, positive s_e_i).
 * -1 and 1 mark joints at an inner bispan edge, where the neighbouring span
 * pair's run has a record of the same vertex id with the opposite code;
 * -2 and 2 true ends of the curve.  A point-segment list is a ring held
 * through the address of its head. */
#ifndef KS_SURFACE_INTERSECT_POINT_SEGMENT_JOINING_H
#define KS_SURFACE_INTERSECT_POINT_SEGMENT_JOINING_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* Adds the run to the point-segment list at *psegs.  A closed run (first and
 * last of one vertex id), a complete curve (first s_e_i <= -2, last >= 2)
 * or any run given to an empty list becomes a new segment.  Otherwise the
 * run continues a segment s whose end is a joint (1) matching its start
 * joint (-1), and precedes a segment t whose start joint matches its end
 * joint; matching records are both not tangential (ss_tan 0) and share the
 * vertex id, or else lie within KS_tol_dist with directions parallel within
 * KS_tol_parall (the nearest such wins, the first on ties; a shared id wins
 * over any near one).  Continuing s only (or s and s itself): the run is
 * appended to s.  Continuing s and preceding t: s takes the run and t's
 * chain and t's end, and t is freed (s becoming the head when t was).
 * Preceding t only: the run is prepended to t.  Neither: a new segment over
 * the run becomes the head, its side codes those of both sides of the first
 * record of the run that is not tangential or has code 0 (all 0 when there
 * is none).  1 when the run was added; 0 when a new segment's memory is
 * refused, for null arguments or a broken list or run: the run then stays
 * a ring of its own with the caller and the list is unchanged. */
KS_API int ks_xssdl_add_to_xss_segs(ks_xss_ptseg **psegs, ks_xssd *run);

/* Cuts the run first .. last out of the ring at *head (ks_xssd_extract) and
 * adds it to the list at *psegs (ks_xssdl_add_to_xss_segs).  1; 0 when the
 * run cannot be cut out (a null argument, last not on first's ring) or
 * cannot be added, with the ring at *head and the list as they were. */
KS_API int ks_new_seg(ks_xssd **head, ks_xssd *first, ks_xssd *last, ks_xss_ptseg **psegs);

/* The first segment of the list psegs, in list order, whose chain (xssd0 to
 * xssd1) holds a start record of vertex id id0 followed later in the chain
 * by an end record of vertex id id1; only the first start of id0 in a chain
 * is tried.  The segment goes to *seg and the two records to *x0 and *x1;
 * all three are null when no segment matches.  Null out-parameters are not
 * written. */
KS_API void ks_xss_pseg_f_xd0_xd1(ks_xss_ptseg *psegs, int id0, int id1, ks_xss_ptseg **seg,
                                  ks_xssd **x0, ks_xssd **x1);

KS_END_DECLS

#endif
