/* Sewing a heap of surfaces and faces into shells, and finding which of
 * them hang together. */
#ifndef KS_TOPOLOGY_SHELL_TOPOLOGY_CREATION_H
#define KS_TOPOLOGY_SHELL_TOPOLOGY_CREATION_H

#include "topology/records/face_joining.h"
#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Asked before each candidate face is examined; non-zero ends the search. */
typedef int (*ks_sh_stop_fn)(void);

/* Told that object j was placed: done is the number of objects settled so
 * far (unusable ones included), face the face placed. */
typedef void (*ks_sh_placed_fn)(int j, int done, ks_face *face);

/* Grows shells face by face from the n objects and answers 1 when any face
 * was placed (a new shell with its first face counts), else 0.
 *
 * A surface is made into an untrimmed face (ks_face_srf, which takes the
 * surface over and may clamp its end knots); a face is used as it is and
 * must be of no shell and alone in its ring.  Unusable (index -1, flipped
 * 0) are: any other object, a face in a shell or ring, an object given a
 * second time, and a surface that is the surface of a face given (it
 * would end up with two owners).  Placed faces become members of the
 * shells; a face made here from a surface that is not placed is freed
 * again and the surface stays the caller's.
 *
 * shells[i] is the i-th shell to grow: given, to be extended, or null, to
 * be made (ks_bld_sh with the first unplaced face); at most n.  status[i]
 * becomes 2 when shell i was made here, 1 when a given shell received a
 * face, 0 when nothing was placed for it.  index[j] receives the number of
 * the shell object j was placed in and flipped[j] 1 when its flipnorm was
 * changed, else 0; both stay unwritten for an object that is not placed.
 * *aborted (when given) is set 0, and 1 when stop asked to stop; the
 * candidate found so far is still joined, then nothing more is grown.
 * With single non-zero only shells[0] is grown.
 *
 * A shell grows in passes over the unplaced objects from the first of
 * them: the candidates are those tried least often whose box overlaps the
 * shell's within tol.  mode 0 takes the first and joins it with
 * ks_sh_join_face_e (method, samples; pre, post, split and user unused);
 * any other mode tests every candidate (whose box also overlaps the one
 * held) with ks_sh_face_flip_test and the callbacks, keeps the first that
 * would join or a later one of smaller deviation, and joins it in the
 * tested orientation with ks_sh_add_joined_face and the callbacks.  A face
 * that does not join keeps its flipnorm.  The shell stops growing when no
 * candidate is left or a whole pass placed nothing.
 *
 * 0 at once for n <= 0, a null objects, shells, status, index or flipped
 * array or a non-finite tolerance, and, with nothing changed, when memory
 * for the work entries or a face runs out.  0 also when a shell cannot be made (the shells made
 * before keep what was placed in them). */
KS_API int ks_sh_topology_create(int n, ks_ob **objects, int mode, double tol, double tol2, int method,
                                 int samples, int single, ks_shell **shells, int *status, int *index,
                                 int *flipped, int *aborted, ks_sh_stop_fn stop, ks_sh_placed_fn placed,
                                 rma_overlap_fn pre, rma_overlap_done_fn post, rma_split_fn split,
                                 void *user);

/* The number of connected sets the n objects (surfaces and faces) form
 * when sewn along coincident edges within tol; sets[j] receives object j's
 * set number (from 1) and flips[j] 1 when its face had to be flipped to
 * join its set, else 0.  The sewing is done on temporary faces and shells
 * that are deleted again: nothing given changes except that a surface
 * passes through ks_face_srf, which may clamp its end knots.
 *
 * A face joins the set grown so far when its edges join with the set's
 * faces in its orientation or else flipped, or when a face of the set lies
 * on the very same surface object (it then takes that face's orientation).
 * With check non-zero every new twin pair must also pass the angle test:
 * at 11 points along the pair's edge, with h the dot product of the two
 * faces' oriented normals and s = sqrt(|1 - h^2|), s (h >= 0) or 2 pi - s
 * (h < 0) must not exceed angle; a pair that fails is parted again and a
 * face left with no pair does not join.  A pass that places nothing starts
 * a new set with the first object left over.
 *
 * n <= 0, null arrays: 0.  -1, with nothing changed, when an object is
 * null or neither a face nor a surface ks_face_srf takes (checked first).
 * n = 1: 1 with flips[0] 0 and sets[0] 1, nothing tried.  0, with the
 * arrays unwritten and nothing changed, for a non-finite tol (or a NaN angle
 * with check set) and when memory runs out. */
KS_API int ks_srfobjs_to_connected_sets(int n, ks_ob **objects, double tol, int check, double angle,
                                        int *flips, int *sets);

KS_END_DECLS

#endif
