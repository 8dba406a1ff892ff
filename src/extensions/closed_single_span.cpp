/*
 * Splits the lone span of a closed surface at its middle, in u, in v or in both, on a copy made
 * only when a direction needs it. Both insertions go into one copy, and a failure in either
 * deletes it, so the caller gets a complete result or null.
 */
#include "extensions/closed_single_span.h"

#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_predicates.h"
#include "surface/knots/knot_insertion.h"
#include "surface/control_net/surface_copy.h"

namespace {

// The copy made on first need; false when it cannot be made.
bool ensure_copy(ks_surface *s, ks_surface **copy)
{
    if (!*copy)
        *copy = ks_srf_copy(s, nullptr);
    return *copy != nullptr;
}

void drop(ks_surface **copy)
{
    // ks_delete takes the address of a ks_ob pointer, hence the local; clearing *copy keeps a
    // dangling pointer from staying behind.
    ks_ob *ob = *copy;
    ks_delete(&ob);
    *copy = nullptr;
}

} // namespace

extern "C" ks_surface *ks_srf_avoid_closed_single_span(ks_surface *s)
{
    if (!s)
        return nullptr;
    // Must precede the formu and formv tests, which read what it sets.
    ks_set_formuv(s);
    double dom[4]; // umin, vmin, umax, vmax
    if (ks_domain(s, dom) != 0)
        return nullptr;
    const double um = 0.5 * (dom[0] + dom[2]), vm = 0.5 * (dom[1] + dom[3]);
    ks_surface *copy = nullptr;
    if (s->formu > 0 && ks_n_spu_in_srf(s) == 1) {
        if (!ensure_copy(s, &copy))
            return nullptr;
        if (ks_srf_add_knu(um, 1, copy, KS_tol_knot) != 1) {
            drop(&copy);
            return nullptr;
        }
    }
    if (s->formv > 0 && ks_n_spv_in_srf(s) == 1) {
        if (!ensure_copy(s, &copy))
            return nullptr;
        if (ks_srf_add_knv(vm, 1, copy, KS_tol_knot) != 1) {
            drop(&copy);
            return nullptr;
        }
    }
    return copy;
}
