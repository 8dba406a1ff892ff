// Stores the topology operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "topology/crossings/face_iso_curves.h"
#include "topology/records/face_copy.h"
#include "topology/records/new_edge_records.h"
#include "topology/records/shell_copy.h"
#include "topology/splitting/tedge_division.h"

void ks__register_topology_operations(ks__layer_ops *ops)
{
    ops->ks_crv_uface = ks_crv_uface;
    ops->ks_crv_vface = ks_crv_vface;
    ops->ks_face_copy = ks_face_copy;
    ops->ks_db_tedl = ks_db_tedl;
    ops->ks_sh_copy = ks_sh_copy;
    ops->ks_te_div_cof = ks_te_div_cof;
}
