// Registration of the concrete classes at start-up.  The order is fixed and
// is not the order of the ids.
#include "object/model/class_registration_internal.h"
#include "object/curve/curve_class.h"
#include "object/intersection/intersection_classes.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/list/point_list_list.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_edge_class.h"
#include "object/mesh/mesh_face_class.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/point/point.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/tessellation/tss_mesh_class.h"
#include "object/topology/boundary_class.h"
#include "object/topology/assembly_class.h"
#include "object/topology/face_class.h"
#include "object/topology/part_class.h"
#include "object/topology/shell_class.h"
#include "object/topology/tedge_class.h"
#include "object/model/layer_operations.h"

namespace {

// The classes whose operations live above the object model register
// through its table of layer operations.
ks_class_record *register_triangle(ks_class_record **registry)
{
    // The table is looked up when the call is made and followed without a test, so the layer
    // operations must be in place before registration starts. The three functions below work the
    // same way.
    return ks__layer_operations()->ks__register_TRIANGLE_ID(registry);
}

ks_class_record *register_compact_surface(ks_class_record **registry)
{
    return ks__layer_operations()->ks__register_COMPACT_SURFACE_ID(registry);
}

ks_class_record *register_compact_spline(ks_class_record **registry)
{
    return ks__layer_operations()->ks__register_COMPACT_SPLINE_ID(registry);
}

ks_class_record *register_plate(ks_class_record **registry)
{
    return ks__layer_operations()->ks__register_PLATE_ID(registry);
}

// Classes are enrolled from top to bottom. A new concrete class has to be added here to be
// registered, either directly or, when its operations live in a higher layer, through a wrapper
// like those above with the same signature.
const ks__register_fn kOrder[] = {
    ks__register_LIST_ID,
    ks__register_POINT_ID,
    ks__register_CP_LIST_ID,
    ks__register_CPL_LIST_ID,
    ks__register_SP_ARRAY_ID,
    ks__register_SPLINE_ID,
    ks__register_CURVE_ID,
    ks__register_CRVS_LIST_ID,
    ks__register_XCC_HEADER_ID,
    ks__register_MESH_ID,
    ks__register_MESHVERTEX_ID,
    ks__register_MESHEDGE_ID,
    ks__register_MESHFACE_ID,
    register_triangle,
    ks__register_SURFACE_ID,
    register_compact_surface,
    register_compact_spline,
    ks__register_SRFS_LIST_ID,
    ks__register_XCS_HEADER_ID,
    ks__register_XSS_3D_HEADER_ID,
    ks__register_XSS_HEADER_ID,
    ks__register_TEDGE_ID,
    ks__register_BOUNDARY_ID,
    ks__register_FACE_ID,
    ks__register_SHELL_ID,
    ks__register_PART_ID,
    ks__register_ASSEMBLY_ID,
    ks__register_XFF_HEADER_ID,
    register_plate,
    ks__register_TSS_MESH_ID,
};

} // namespace

// Each function writes its own record into the registry under its id, which is why the returned
// pointers are not used here. The order of the table decides the order of the calls, not the place
// in the registry.
extern "C" void ks__register_concrete_classes(void)
{
    ks_class_record **registry = ks__class_registry();
    for (ks__register_fn enrol : kOrder)
        enrol(registry);
}

extern "C" const ks__register_fn *ks__concrete_class_order(int *count)
{
    // The array has no end marker, so a caller that walks it needs this count. It follows from the
    // array itself: 30 entries of 8 bytes give 240 / 8 = 30, and it stays right when a class is
    // added.
    if (count)
        *count = static_cast<int>(sizeof kOrder / sizeof kOrder[0]);
    return kOrder;
}
