// Stores the curve intersect operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"

void ks__register_curve_intersect_operations(ks__layer_ops *ops)
{
    ops->ks_cake_Bez = ks_cake_Bez;
    ops->ks_q_pt_on_cake = ks_q_pt_on_cake;
    ops->ks_bld_biply = ks_bld_biply;
    ops->ks_db_biply = ks_db_biply;
    ops->ks_bld_ply = ks_bld_ply;
    ops->ks_db_ply = ks_db_ply;
    ops->ks_pt_on_ply = ks_pt_on_ply;
}
