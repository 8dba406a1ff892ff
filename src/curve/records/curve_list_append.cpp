// Appending a curve to a curve list.
#include "curve/records/curve_list_append.h"

extern "C" void ks_crvl_app_crv(ks_crvs_list *list, struct ks_curve *crv)
{
    if (!list || !crv)
        return;
    ks_crvs *last = nullptr;
    if (list->n > 0 && list->crvs0) {
        last = list->crvs0;
        // Stops at the end of the chain, or at the first cell again when the
        // cells were made into a ring.
        while (last->next && last->next != list->crvs0)
            last = last->next;
    }
    ks_crvs *c = ks_bld_crvs(last ? last->next : nullptr, last, crv);
    if (!c)
        return;
    if (!list->crvs0)
        list->crvs0 = c;
    ++list->n;
}
