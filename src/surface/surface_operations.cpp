// Stores the surface operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "surface/knots/knot_insertion.h"
#include "surface/classes/plate_class.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_box.h"
#include "surface/control_net/surface_copy.h"
#include "surface/recognition/surface_properties.h"
#include "surface/recognition/surface_properties_internal.h"
#include "surface/control_net/surface_weights.h"
#include "surface/classes/triangle_patch.h"

// Only stores addresses: none of these functions runs here. ops is written without a null check,
// so the caller must pass a real table.
void ks__register_surface_operations(ks__layer_ops *ops)
{
    ops->ks_srf_add_kn = ks_srf_add_kn;
    ops->ks_srf_knmeu = ks_srf_knmeu;
    ops->ks_srf_knmev = ks_srf_knmev;
    // Enrolment happens when this entry is later called with a registry, not while the table is
    // being filled.
    ops->ks__register_PLATE_ID = ks__register_PLATE_ID;
    ops->ks_srf_db_prc = ks_srf_db_prc;
    ops->ks_q_srf_prc = ks_q_srf_prc;
    // Callers going through this entry must be ready for a null patch.
    ops->ks_srf_sp_to_Bez = ks_srf_sp_to_Bez;
    // Trimming calls ks_srf_knmeu and ks_srf_knmev directly, so changing their entries above does
    // not alter it.
    ops->ks_srf_sub_trim = ks_srf_sub_trim;
    ops->ks_set_box_srf = ks_set_box_srf;
    ops->ks_srf_copy = ks_srf_copy;
    ops->ks_db_pro_srv = ks_db_pro_srv;
    ops->ks_get_srf_type = ks_get_srf_type;
    ops->ks__srf_drop_pro = ks__srf_drop_pro;
    ops->ks_srf_to_hom = ks_srf_to_hom;
    ops->ks_srf_to_rat = ks_srf_to_rat;
    ops->ks_srf_to_real = ks_srf_to_real;
    ops->ks__register_TRIANGLE_ID = ks__register_TRIANGLE_ID;
}
