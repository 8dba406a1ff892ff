// Stores the tessellate operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "tessellate/tss_mesh.h"

// Writes plain function pointers for mesh, polygon, edge and vertex handling into the caller's
// table, leaving its other fields as they were; ops is dereferenced unchecked, so it must not be
// null, and repeating the call stores the same values.
void ks__register_tessellate_operations(ks__layer_ops *ops)
{
    ops->ks_tss_fetch_mesh = ks_tss_fetch_mesh;
    ops->ks_tss_return_mesh = ks_tss_return_mesh;
    ops->ks_tss_fetch_poly = ks_tss_fetch_poly;
    ops->ks_tss_fetch_edge = ks_tss_fetch_edge;
    ops->ks_tss_fetch_vert = ks_tss_fetch_vert;
    ops->ks_tss_mesh_add_poly = ks_tss_mesh_add_poly;
    ops->ks_tss_mesh_add_edge = ks_tss_mesh_add_edge;
    ops->ks_tss_mesh_add_vert = ks_tss_mesh_add_vert;
    ops->ks_tss_mesh_number_parts = ks_tss_mesh_number_parts;
}
