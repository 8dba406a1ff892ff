/* Refinement of parallel parameter ranges through caller operations.
 *
 * A span set holds several span records that are always split together.  A
 * span record is any record whose first member is its operation (a
 * ks_span_fn); the framework calls it as op(code, set, index, left, right)
 * with set the span set holding the record and index its place there:
 *
 *   0 accept   the record's span (in a final set) is final: emit what it
 *              contributes; non-zero when done, 0 on failure.
 *   1 prepare  compute what a test and a split need; non-zero when done,
 *              0 on failure.
 *   2 test     non-zero when the span is acceptable, 0 when it must be split.
 *   3 free     release the record and anything it owns.
 *   4 split    create the left and right half records and store them through
 *              left and right; non-zero when done, 0 on failure (then store
 *              nothing, or only records the free operation can release).
 *   other      0.
 *
 * left and right are used by code 4 only and are null otherwise.
 *
 * The framework splits every record of a set, prepares and tests the halves,
 * and either splits both half sets again (depth first, left before right) or
 * accepts their records in order; at depth 8 halves are accepted without a
 * test, so a range is split at most nine times.  Final pieces are accepted
 * in parameter order.  Half records and half sets live only inside one call
 * of ks_generic_refine_span; the caller's records are released only by
 * ks_generic_cleanup.  None of these routines calls the error hook except
 * ks_set_span. */
#ifndef KS_SURFACE_SPAN_REFINEMENT_H
#define KS_SURFACE_SPAN_REFINEMENT_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_generic_span;

typedef int (*ks_span_fn)(int code, struct ks_generic_span *set, int index, void **left,
                          void **right);

/* A span set: count entries, each a span record or null until set.  The
 * entries lie in the same block, right after this header. */
typedef struct ks_generic_span {
    int count;
    void **span;
} ks_generic_span;

/* Operation codes. */
enum {
    KS_SPAN_ACCEPT = 0,
    KS_SPAN_PREPARE = 1,
    KS_SPAN_TEST = 2,
    KS_SPAN_FREE = 3,
    KS_SPAN_SPLIT = 4
};

/* Answers of the routines below: 0 done, else one of these. */
enum {
    KS_SPAN_BAD_INDEX = -1,  /* ks_set_span: index outside 0 .. count - 1 */
    KS_SPAN_NO_SET = -2,     /* a null span set */
    KS_SPAN_NULL_ENTRY = -3, /* a set with an entry not yet set */
    KS_SPAN_OP_FAILED = -4,  /* a prepare, split or accept operation failed */
    KS_SPAN_NO_MEMORY = -5,  /* a half set could not be allocated */
    KS_SPAN_BAD_DEPTH = -6   /* a negative depth */
};

/* Routine id under which ks_set_span reports a refused entry to the error
 * hook (location 1 a bad index, 2 a null set; kind 904). */
#define KS_SET_SPAN_ROUTINE 4286

/* A new span set of n null entries; null for n below 0 or without memory. */
KS_API ks_generic_span *ks_bld_generic_span(int n);

/* Stores record at index.  An index below 0 or not below the set's count,
 * or a null set, is reported to the error hook and answered with
 * KS_SPAN_BAD_INDEX or KS_SPAN_NO_SET; the set is left unchanged and nothing
 * is printed.  0 when stored. */
KS_API int ks_set_span(ks_generic_span *set, int index, void *record);

/* Prepares every record of the set in order, then ks_generic_refine_span
 * (0, set).  A set with a null entry is refused before any operation runs.
 * 0 when every final piece was accepted; on failure the half records and
 * sets built so far are freed and the caller's records are left for
 * ks_generic_cleanup (what the accept operations emitted before the failure
 * stays with their owners). */
KS_API int ks_generic_span_span(ks_generic_span *set);

/* One level of subdivision of the prepared records of set at the given
 * depth (0 at the top): split each record into two half sets, prepare the
 * halves and, below depth 8, test them until the first refusal; on a
 * refusal refine both half sets one level deeper, else accept the halves in
 * order.  The half records and sets are freed before the return, also on
 * failure.  0 done, else a negative code as above. */
KS_API int ks_generic_refine_span(int depth, ks_generic_span *set);

/* Frees every record of the set (code 3) and then the set; null entries are
 * skipped.  Nothing for a null set. */
KS_API void ks_generic_cleanup(ks_generic_span *set);

KS_END_DECLS

#endif
