// Stores the object layer operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "object_layer/compact/compact_classes.h"

void ks__register_object_layer_operations(ks__layer_ops *ops)
{
    ops->ks__register_COMPACT_SPLINE_ID = ks__register_COMPACT_SPLINE_ID;
    ops->ks__register_COMPACT_SURFACE_ID = ks__register_COMPACT_SURFACE_ID;
}
