/* Helpers shared by the parametric dispatchers.  Not exported; C++ only. */
#ifndef KS_OBJECT_PARAMETRIC_INTERNAL_H
#define KS_OBJECT_PARAMETRIC_INTERNAL_H

#include <cmath>

#include "numerics/vector.h"
#include "object/model/class_registry.h"

namespace ks_parametric {

// The class record of an object whose class descends from ancestor, or
// null (null object, unknown class, other branch).
inline const ks_class_record *record_below(const ks_ob *ob, ks_class_id ancestor)
{
    const ks_class_id id = ks_id_object(ob);
    if (id == 0 || !ks_child(id, ancestor))
        return nullptr;
    return ks_get_class_record(id);
}

// Scales V (d coordinates) to unit length; false, leaving V as it is, when
// V is zero (or its length is not a finite number).
inline bool normalise(double *V, int d)
{
    const double len = ks_v_len(V, d);
    if (!(len > 0) || !std::isfinite(len))
        return false;
    ks_V_aA(1.0 / len, V, V, d);
    return true;
}

} // namespace ks_parametric

#endif
