// The steps of one attempt of the smooth face over a boundary loop.  C++
// only, not exported; the driver and the tests use them.
#ifndef KS_FIT_SMOOTH_FACE_SMOOTH_FACE_INTERNAL_H
#define KS_FIT_SMOOTH_FACE_SMOOTH_FACE_INTERNAL_H

#include "fit/boundary_engine/engine_memory_internal.h"
#include "fit/smooth_face/smooth_face_from_boundary.h"

namespace ks_smooth {

// Arrays through the memory hooks, sizes counted in 64 bits.
using ks_ffb_mem::alloc;
using ks_ffb_mem::release;

// The per-member sample count in force (50 at load).
long long sample_count();
// Sets it for knot count a over nseg members: a a / nseg + 30 (integer
// arithmetic, 64 bits); a = 0 or nseg < 1 leaves it.
void set_sample_count(long long a, long long nseg);

// A new empty context; null when memory is refused.
ks_smooth_face *context_new();
// Frees the context with its member records, curves and surfaces (fsrf
// too unless a face took it over) and its face; *sf becomes null.
void context_free(ks_smooth_face **sf);

// Step 1: the members of list (from its cursor, once round) as records in
// chain order, with their domains, end points and curve copies in chain
// direction.  0; 1 when they do not form one closed chain or a member is
// unusable; 7 when memory is refused.
int chain_members(ks_list *list, ks_smooth_face *sf);

// Step 2: every member gets the present sample count of samples: t, P and,
// for trimming edges, N.  0; 7 when memory is refused or a sample cannot
// be evaluated (not finite).
int sample_members(ks_smooth_face *sf);

// The coefficients, over the control points sl .. sr + p of one direction,
// of the jump of the p-th derivative from span sl to span sr (right minus
// left), the spans on either side of one interior knot: K holds the
// direction's knots, K[x] for x from 1 - p, 0 at the domain start (span s
// is [K[s], K[s + 1]]).  The count sr - sl + p + 1 of coefficients; 0 for a
// degree above 19, sr <= sl or a span between them that is empty where it
// must not be.
int jump_coefficients(const double *K, int p, int sl, int sr, double *coef);

// One whole attempt with knot count a: chain, samples (count set from a
// first), boundary curve, initial surface, parameters, start surface, fit
// and deviations.  *out receives the context (also on failure, for the
// caller to free; null when none was made).  dev[0], dev[1] receive the
// distance and normal deviations of the fitted surface (1e10 when it was
// not measured).  0, or the result code of the failing step (1 to 5, 7).
int attempt(ks_list *list, long long a, ks_smooth_face **out, double dev[2]);

// The face of a finished attempt into sf->face: fsrf with its natural
// boundary when the boundary curve has four splines, otherwise the face cut
// from fsrf along the boundary curve.  0; 6 when no face was cut; 7 when
// memory is refused.
int make_face(ks_smooth_face *sf);

} // namespace ks_smooth

#endif
