/* Two-curve lists: rings of nodes pairing a curve in a surface's parameter
 * plane (uv, dimension 2) with its 3D image (dimension 3).  Face splitting
 * and the imprinting of curves on faces take such lists as input.
 *
 * A list is a pointer to its first node, null when empty; the nodes form a
 * ring along next/prev (a lone node points to itself both ways).  The list
 * owns its nodes; whether it owns the curves is decided when it is freed
 * (ks_db_2crvl).
 *
 * None of these functions calls the error hook; failures are told by their
 * results.  The projection-fixes switch is process-wide state: setting it
 * affects every later 3D-to-uv build in the process, in every thread. */
#ifndef KS_TOPOLOGY_TWO_CURVE_LISTS_H
#define KS_TOPOLOGY_TWO_CURVE_LISTS_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;
struct ks_crvs_list;

/* A node of a two-curve list (not an object). */
typedef struct ks_2crvl {
    struct ks_2crvl *next;    /* following node of the ring */
    struct ks_2crvl *prev;    /* preceding node of the ring */
    struct ks_curve *uvcrv;   /* the curve in the surface's parameter plane (dimension 2) */
    struct ks_curve *xyzcrv;  /* its 3D curve (dimension 3) */
} ks_2crvl;

/* A new one-node ring holding the two curves (taken as given, not copied).
 * Null when memory is refused; the curves then stay with the caller. */
KS_API ks_2crvl *ks_bld_2crvl(struct ks_curve *uvcrv, struct ks_curve *xyzcrv);

/* Appends a new node holding the two curves at the end of the ring *list.
 * Answers the list's first node when the list was non-empty, null when the
 * new node started the list (it is then stored into *list).  Null, the list
 * and the curves left as they were, when memory is refused or list is null;
 * a caller that must tell these apart compares *list before and after. */
KS_API ks_2crvl *ks_append_crvs_2crvl(ks_2crvl **list, struct ks_curve *uvcrv,
                                      struct ks_curve *xyzcrv);

/* Frees every node of the ring *list and, when delete_curves is non-zero,
 * both curves of each node (ks_delete); sets *list to null.  Nothing for a
 * null address or an empty list. */
KS_API void ks_db_2crvl(ks_2crvl **list, int delete_curves);

/* Pushes the uv curve forward onto srf over its whole domain (a fitted 3D
 * spline within tol, raised to at least KS_tol_dist) and appends the pair
 * (uvcrv, new 3D curve) to *list.  Takes ownership of uvcrv: it goes into
 * the list, or is deleted on failure.  Answers 0 when the pair was appended,
 * 1 when nothing was (no push-forward, refused memory, a null argument or a
 * tolerance that is not a number); *list is then unchanged. */
KS_API int ks_2d_crv_and_srf_to_2crvl(struct ks_curve *uvcrv, struct ks_surface *srf, double tol,
                                      ks_2crvl **list);

/* First splits every curve of uvlist at its G1 breaks in place (the
 * caller's list is changed), then maps a copy of each member as
 * ks_2d_crv_and_srf_to_2crvl does.  Answers 1 when some member could not be
 * mapped (it is missing from the result), 0 otherwise, also for a null or
 * empty list.  A split cut short by refused memory maps nothing (every
 * curve keeps its shape) and answers 1; a null member or a refused copy
 * ends the walk, answering 1 with the pairs made so far in the list. */
KS_API int ks_2d_crvlist_and_srf_to_2crvl(struct ks_crvs_list *uvlist, struct ks_surface *srf,
                                          double tol, ks_2crvl **list);

/* Cuts the 3D curve crv into pieces that map cleanly into srf's domain and
 * pulls each back into the parameter plane, appending a pair per piece to
 * *list.  A piece along a domain side or seam becomes the straight uv line
 * on that side; a tiny piece at a pole, or a piece that leaves the surface
 * beyond a side by more than max(tol, distance * sin 2 degrees), gives no
 * pair.  Where the curve enters or leaves the domain across a side, the
 * uv curve starts or ends on that side, the piece's end being found to
 * within KS_tol_knot in the curve's parameter.  With keep3d non-zero each
 * 3D piece is the pair's 3D curve; with 0 it is replaced by the
 * push-forward of its uv curve when that succeeds.  tol is raised to at
 * least KS_tol_dist.
 *
 * Takes ownership of crv (its pieces go into the list or are deleted).
 * Answers 0, or -1 when a domain cannot be read, a point cannot be
 * evaluated or placed on the surface, a division or a pullback fails,
 * memory is refused, or an argument is null or tol is not a number; the
 * pairs already appended stay in the list, and the rest of the curve is
 * deleted. */
KS_API int ks_3d_crv_and_srf_to_2crvl(struct ks_curve *crv, struct ks_surface *srf, int keep3d,
                                      double tol, ks_2crvl **list);

/* Maps a copy of each member of list3d as ks_3d_crv_and_srf_to_2crvl does.
 * Answers 1 when some member answered non-zero, 0 otherwise, also for a
 * null or empty list; a null member or a refused copy ends the walk,
 * answering 1 with the pairs made so far in the list. */
KS_API int ks_3d_crvlist_and_srf_to_2crvl(struct ks_crvs_list *list3d, struct ks_surface *srf,
                                          int keep3d, double tol, ks_2crvl **list);

/* Sets the process-wide projection-fixes switch to (on != 0) and answers
 * it.  Off at start-up.  When on, the 3D-to-uv build drops pieces shorter
 * than 1e-5, ends an interior piece where it reaches a domain side, and
 * ends a piece before a jump across a seam or pole found next to the
 * curve's end. */
KS_API int ks_use_prj_cvsrf_fixes(int on);

KS_END_DECLS

#endif
