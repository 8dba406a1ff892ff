#include "eval/spline_knots.h"

#include "object/spline_internal.h"

extern "C" void ks_set_bs_dup_kn(const ks_spline *src, ks_spline *dst)
{
    if (!src || !dst)
        return;
    const ks_cnode *s = ks__bs_first_node(src);
    ks_cnode *d = ks__bs_first_node(dst);
    for (; s && d; s = s->next, d = d->next) {
        if (s->prev && s->t && s->prev->t == s->t && d->prev)
            d->t = d->prev->t;
        else
            ks_cnode_bld_t(d, s->t ? *s->t : 0.0);
    }
}
