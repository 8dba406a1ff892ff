// Stores the surface intersect operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "surface_intersect/records/intersection_records.h"

void ks__register_surface_intersect_operations(ks__layer_ops *ops)
{
    ops->ks_db_Hsegs_contents = ks_db_Hsegs_contents;
}
