// Registration of the concrete classes at start-up.  The order is fixed and
// is not the order of the ids; each class's register function is added here
// as the class lands.
#include "object/model/class_registration_internal.h"
#include "object/curve/curve_class.h"
#include "object/intersection/intersection_classes.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/list/point_list_list.h"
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
#include "object_layer/compact_classes.h"

extern "C" void ks__register_concrete_classes(void)
{
    ks_class_record **registry = ks__class_registry();
    ks__register_LIST_ID(registry);
    ks__register_POINT_ID(registry);
    ks__register_CP_LIST_ID(registry);
    ks__register_CPL_LIST_ID(registry);
    ks__register_SP_ARRAY_ID(registry);
    ks__register_SPLINE_ID(registry);
    ks__register_CURVE_ID(registry);
    ks__register_CRVS_LIST_ID(registry);
    ks__register_XCC_HEADER_ID(registry);
    ks__register_SURFACE_ID(registry);
    ks__register_COMPACT_SURFACE_ID(registry);
    ks__register_COMPACT_SPLINE_ID(registry);
    ks__register_SRFS_LIST_ID(registry);
    ks__register_XCS_HEADER_ID(registry);
    ks__register_XSS_3D_HEADER_ID(registry);
    ks__register_XSS_HEADER_ID(registry);
    ks__register_TEDGE_ID(registry);
    ks__register_BOUNDARY_ID(registry);
    ks__register_FACE_ID(registry);
    ks__register_SHELL_ID(registry);
    ks__register_PART_ID(registry);
    ks__register_ASSEMBLY_ID(registry);
    ks__register_XFF_HEADER_ID(registry);
    ks__register_TSS_MESH_ID(registry);
}
