// Generic damped Newton driver over spline, curve and surface parameters.
#include "query/iterations/generic_iteration.h"

#include <cmath>

#include "curve/analysis/parameter_span_rules_internal.h"

int ks_gen_iter(ks_gen_iter_rec *rec)
{
    using namespace ks_span_rules;
    if (!rec)
        return -1;
    // Counts beyond the record's arrays, missing callbacks or objects are
    // refused before any callback runs.
    if (!rec->step_fn || !rec->merit_fn || rec->n_bs < 0 || rec->n_bs > KS_GEN_ITER_MAX ||
        rec->n_crv < 0 || rec->n_crv > KS_GEN_ITER_MAX || rec->n_srf < 0 ||
        rec->n_srf > KS_GEN_ITER_MAX) {
        rec->err = 1;
        return -1;
    }
    slot slots[4 * KS_GEN_ITER_MAX];
    int count = 0;
    add_curve_slots(rec, slots, count);
    for (int i = 0; i < rec->n_srf; ++i) {
        add_slot(slots, count, SLOT_SURF_U, &rec->u[i], &rec->u_new[i], rec->u_wrap[i]).srf =
            rec->srf[i];
        add_slot(slots, count, SLOT_SURF_V, &rec->v[i], &rec->v_new[i], rec->v_wrap[i]).srf =
            rec->srf[i];
    }
    return run_record(rec, slots, count);
}
