/* Union, intersection and difference of two closed shells.  One driver, the
 * union; intersection and difference are unions of shells whose normals
 * were turned over.
 *
 * A null answer with *err still 0 means that no result was made: an operand
 * is null, the operands' boxes are apart by more than 2 KS_tol_dist, or no
 * pair of faces produced a new trimming edge (the shells do not cut each
 * other).  Both operands are then exactly as they came, and the caller
 * settles the case itself, for instance by ks_q_sh_in_sh.
 *
 * Every failure answers null with *err non-zero.  The run sets *err to 1
 * when it is still 0 and then reports its routine through the error hook
 * (ks_error), which has the last word on the flag: the default hook
 * (ks_default_error) sets it to the routine's number, so a host that keeps
 * it reads 6189 (a stage failed, or an operand was refused) or 6190 (the
 * answer check disagreed), the location telling which below; a host's own
 * hook finds the flag at 1 (or at a failing stage's own code) and may
 * leave it or set another.
 *
 * An operand that is not closed (a trimming edge with a 3-D curve of its
 * own and no twin, as ks_n_sh_null_twin counts them) is refused before
 * anything else, even when the boxes lie apart: null, *err set to 1 when
 * still 0, routine 6189 reported at location 8 (kind 904), no progress
 * run, both operands exactly as they came.
 *
 * A tolerance that is negative, infinite or not a number is a bad argument:
 * refused first of all, before the operands are looked at (null operands
 * and boxes apart included), with null, *err set to 1 when still 0 and
 * nothing reported through the error hook (no routine 6189: no stage ran),
 * no progress run, both operands exactly as they came.  A tolerance of 0
 * is usable.
 *
 * Trimming edges of the operands that are not prepared for the ray tests of
 * the parameter plane -- mono 0, or mono 1 with a p-curve that does not run
 * monotone in u and in v -- are prepared first, as ks_set_bnd_mono
 * prepares a loop's unprepared edges.  A null answer, or a failure before
 * stage 4, puts them back as they came.
 *
 * A result is answered only when it is a sound closed shell: every edge
 * twinned, its inside known, every loop joined end to end and every face
 * meeting its neighbours along their edges within the tolerances.  Once
 * faces were cut, a run that makes no shell or an unsound one is a failure
 * of stage 7.
 *
 * Every answer is then checked by means independent of how it was made,
 * against the operands, which the run leaves untouched: a result must pass
 * ks_check with every edge twinned, its volume (by face integrals) must lie
 * where the operation puts it (union between max(VA, VB) and VA + VB,
 * intersection between 0 and min(VA, VB), difference between
 * max(0, VA - VB) and VA, each widened by the tolerance times the areas),
 * and fixed sample points (a step off both sides of a point inside each
 * operand's faces and each of the result's own faces; points near a shell
 * or undecided left out) must lie inside the result exactly when the
 * operation puts them there from their sides in A and B.  What the result
 * holds from an operand unchanged (a face with the same surface and loops,
 * or a loop of a face on the same surface) is not checked or integrated
 * again; a face of an operand that no face of the other comes near lies
 * wholly inside or outside the other, and the result must hold it
 * unchanged exactly when the operation keeps it (else it is sampled as the
 * other faces are).  A null answer
 * must fit the samples (with a grid over the operands' common box added):
 * ks_q_sh_in_sh may not call the shells apart when a
 * point lies inside both, nor one inside the other when a point lies in it
 * alone.  When the check disagrees the result is freed and the answer is
 * null with routine 6190 reported (kind 904), *err set to 1 first when
 * still 0; the location says what disagreed: 1 ks_check or an edge
 * without twin, 2 the volume, 3 a sample point, 4 the settlement of a null
 * answer, 5 memory ran out copying or sampling the operands, 6 a point
 * where an edge of one operand crosses a face of the other that the result
 * does not pass through (a lost or filled piece).
 *
 * The run cuts copies of the operands (ks_sh_copy), taken first; the
 * operands are measured and sampled for the check after the run, so that
 * a run that fails costs no check.  On success both
 * operands are left as empty shells (their faces deleted; cached boxes not
 * refreshed) that stay the caller's; every surviving face (a copy) belongs
 * to the result: those of A first, then those of B, in their old ring
 * order, each face cut into several followed by its new pieces.  Two faces
 * that the cuts leave lying on each other with opposite normals (an inner
 * double wall, as where two solids share a whole face) are both dropped,
 * and their neighbours are twinned to each other across them.  After any
 * failure (of a stage or of the check) and without a result both operands
 * are exactly as they came.
 *
 * Progress: a run of routine 6188 with a total of 12 and eleven ticks; the
 * face/face stage asks the host once per face pair without advancing the
 * count.  A stop request or a failure frees the run's work, sets *err to 1
 * when it is still 0, reports routine 6189 (kind 904) after the failing
 * stage's own report, with the stage as location: 1 edge/face crossings,
 * 2 their conversion into face/face data, 3 new trimming edges, 4 edge
 * refinement, 5 end-reference update, 6 chain combination, 7 trimming and
 * assembly (8 is the refusal of an operand that is not closed); and
 * answers null. */
#ifndef KS_BOOLEAN_SHELL_BOOLEANS_H
#define KS_BOOLEAN_SHELL_BOOLEANS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The union of A and B.  shrink non-zero cuts the surface of every face
 * that is cut down to the parameter box of its new outer loop, 0 keeps the
 * full surface (new faces get copies); tol is the tolerance of every face
 * pair's intersection. */
KS_API ks_shell *ks_sh_union_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err);

/* The intersection of A and B: both turned over, united, and the result
 * turned over again, so that every face keeps its operand's flip flag.
 * Without a result both operands are turned back. */
KS_API ks_shell *ks_sh_intsect_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err);

/* A minus B: A turned over, united with B, and the result turned over:
 * A's faces keep their flip flags, B's faces have theirs toggled.  Without
 * a result A is turned back. */
KS_API ks_shell *ks_sh_diff_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err);

/* The three operations with shrink 1. */
KS_API ks_shell *ks_sh_union(ks_shell *A, ks_shell *B, double tol, int *err);
KS_API ks_shell *ks_sh_intsect(ks_shell *A, ks_shell *B, double tol, int *err);
KS_API ks_shell *ks_sh_diff(ks_shell *A, ks_shell *B, double tol, int *err);

KS_END_DECLS

#endif
