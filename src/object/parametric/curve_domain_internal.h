/* The domain of an object a caller takes for a curve.  Not exported; C++
 * only. */
#ifndef KS_OBJECT_PARAMETRIC_CURVE_DOMAIN_INTERNAL_H
#define KS_OBJECT_PARAMETRIC_CURVE_DOMAIN_INTERNAL_H

#include "object/parametric/parametric.h"

namespace ks {

// The domain [t0, t1] of a one-parameter object into out[2] (ks_domain's
// answer); -1 with out untouched for any other object.  ks_domain writes as
// many numbers as the object has parameters, two for each: a surface or a
// face handed where a curve was expected would write four into a buffer of
// two.
inline int curve_domain(ks_ob *ob, double *out)
{
    return ks_domain_dim(ob) == 1 ? ks_domain(ob, out) : -1;
}

} // namespace ks

#endif
