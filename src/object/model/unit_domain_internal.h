// Domain operations of the classes parametrised over a triangle within the
// unit square: domain [0, 1] x [0, 1] in one span each way.  C++ only, not
// exported.
#ifndef KS_OBJECT_UNIT_DOMAIN_INTERNAL_H
#define KS_OBJECT_UNIT_DOMAIN_INTERNAL_H

#include "object/model/class_registry.h"

namespace ks {

inline int unit_domain(ks_ob *, double *out)
{
    out[0] = 0.0;
    out[1] = 0.0;
    out[2] = 1.0;
    out[3] = 1.0;
    return 0;
}

inline int unit_span_count(ks_ob *, int *nu, int *nv)
{
    if (nu)
        *nu = 1;
    if (nv)
        *nv = 1;
    return 0;
}

inline int unit_span_vector(ks_ob *, double *us, double *vs)
{
    if (us) {
        us[0] = 0.0;
        us[1] = 1.0;
    }
    if (vs) {
        vs[0] = 0.0;
        vs[1] = 1.0;
    }
    return 0;
}

} // namespace ks

#endif
