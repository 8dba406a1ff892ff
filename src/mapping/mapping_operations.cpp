// Stores the mapping operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/edges/pedge_parameter.h"

void ks__register_mapping_operations(ks__layer_ops *ops)
{
    ops->rma_clspt_crv = rma_clspt_crv;
    ops->rma_pedge_t_at_edge_t = rma_pedge_t_at_edge_t;
}
