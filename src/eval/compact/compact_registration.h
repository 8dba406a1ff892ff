/* Registration of compact copies with the generic surface evaluator: while
 * a kernel surface is registered together with a compact copy of it, every
 * evaluation of that surface through ks_eval2_n runs on the copy, with an
 * evaluation context kept by the registration.
 *
 * C++ only.  One process-wide registration with room for two pairs and no
 * lock: registering, evaluating through it and resetting belong to one
 * thread at a time.  The registration holds plain pointers: a registered
 * surface or copy is unregistered before it changes or goes. */
#ifndef KS_EVAL_COMPACT_REGISTRATION_H
#define KS_EVAL_COMPACT_REGISTRATION_H

#ifndef __cplusplus
#error "compact_registration.h is a C++ header"
#endif

#include "core/api.h"
#include "eval/compact/compact_surface_eval.h"

struct ks_surface;

namespace zmKS {

struct ks_eval2_compact_surfaces {
    const ks_surface *srf1 = nullptr;
    const ks_surface *srf2 = nullptr;
    const ksCompactSurface *csrf1 = nullptr;
    const ksCompactSurface *csrf2 = nullptr;
    ksCompactSurfaceEval *ctx1 = nullptr; // owned by the registration
    ksCompactSurfaceEval *ctx2 = nullptr;
};

// Registers one pair after resetting the previous registration.  A pair
// with a null surface or copy is no registration.  False when a pair could
// not get its evaluation context (its evaluations then answer -1).
KS_API bool ks_eval2_compact_srf_set(const ks_surface *srf, const ksCompactSurface *csrf);
KS_API bool ks_eval2_compact_srf_set(const ks_surface *srf1, const ksCompactSurface *csrf1,
                                     const ks_surface *srf2, const ksCompactSurface *csrf2);
// Resets, then adopts every field of the record, its contexts included.
KS_API void ks_eval2_compact_srf_set(ks_eval2_compact_surfaces &record);
// A copy of the registration; with clear, the registration becomes empty
// and its contexts pass to the copy.
KS_API ks_eval2_compact_surfaces ks_eval2_compact_srf_get(bool clear);
// Gives the contexts back to the pool and empties the registration.
KS_API void ks_eval2_compact_srf_reset();

} // namespace zmKS

#endif
