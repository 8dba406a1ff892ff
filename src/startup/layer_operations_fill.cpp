// Fills the table of the operations the object model calls from the layers
// above it: one registration per layer.
#include "object/model/layer_operations.h"

void ks__fill_layer_operations(ks__layer_ops *ops)
{
    ks__register_curve_operations(ops);
    ks__register_curve_intersect_operations(ops);
    ks__register_eval_operations(ops);
    ks__register_mapping_operations(ops);
    ks__register_object_layer_operations(ops);
    ks__register_query_operations(ops);
    ks__register_surface_operations(ops);
    ks__register_surface_intersect_operations(ops);
    ks__register_tessellate_operations(ops);
    ks__register_topology_operations(ops);
}
