// The box a geometric object caches, as the box operations of the classes
// handle it.  C++ only, not exported.
#ifndef KS_OBJECT_CACHED_BOX_INTERNAL_H
#define KS_OBJECT_CACHED_BOX_INTERNAL_H

#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"

namespace ks {

// Puts a cached box back into the empty state (min[0] > max[0]), so that
// the next ks_box computes it again; nothing for a null box or one without
// its arrays.
inline void mark_box_stale(ks_mmbox *box)
{
    if (box && box->min && box->max) {
        box->min[0] = 1.0;
        box->max[0] = -1.0;
    }
}

// The number of coordinates of ks_box(ob): a boundary's box lies in its
// face's parameter plane, every other object's in the object's own space.
inline int box_coords(ks_ob *ob)
{
    return ks_id_object(ob) == KS_BOUNDARY_ID ? 2 : ks_dim(ob);
}

// Widens the corners min and max (dim coordinates) to hold the Euclidean
// point X / w; the first point of a box sets them.
inline void widen_box(double *min, double *max, const double *X, double w, int dim, bool first)
{
    for (int i = 0; i < dim; ++i) {
        const double x = X[i] / w;
        if (first || x < min[i])
            min[i] = x;
        if (first || x > max[i])
            max[i] = x;
    }
}

// The box_get operation: copies the dim coordinates of the corners of
// ks_box(ob) into min and max (each when not null); -1 when the object has
// no box.
inline int copy_box_out(ks_ob *ob, int dim, double *min, double *max)
{
    const ks_mmbox *box = ks_box(ob);
    if (!box)
        return -1;
    if (min)
        ks_V_copy(box->min, min, dim);
    if (max)
        ks_V_copy(box->max, max, dim);
    return 0;
}

// The box_set operation: sets the corners of the cached box *box (made
// first when there is none) from min and max (each when not null); -1 when
// no box can be made.
inline int copy_box_in(ks_mmbox **box, int dim, const double *min, const double *max)
{
    if (!*box) {
        *box = ks_bld_mmbox(dim);
        if (!*box)
            return -1;
    }
    if (min)
        ks_V_copy(min, (*box)->min, dim);
    if (max)
        ks_V_copy(max, (*box)->max, dim);
    return 0;
}

} // namespace ks

#endif
