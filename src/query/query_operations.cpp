// Stores the query operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/point_on/point_on_patch.h"
#include "query/point_on/pole_test.h"
#include "query/point_on/point_on_surface.h"
#include "query/point_on/ray_distance.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/derivatives/surface_directions.h"

// Each slot gets the address of the function of the same name, so a changed signature must be
// changed in the slot's type as well. ops must not be null, and slots not assigned here keep the
// values they had.
void ks__register_query_operations(ks__layer_ops *ops)
{
    ops->ks_cls_crv = ks_cls_crv;
    ops->ks_pt_on_sply = ks_pt_on_sply;
    ops->ks_q_ob_singular_pt = ks_q_ob_singular_pt;
    ops->ks_dist_pt_to_ray = ks_dist_pt_to_ray;
    ops->ks_cls_pt_bs = ks_cls_pt_bs;
    ops->ks_cls_pt_srf = ks_cls_pt_srf;
    ops->ks_pt_on_srf = ks_pt_on_srf;
    ops->ks_set_ssx_pdir = ks_set_ssx_pdir;
    ops->ks_set_tan_pl = ks_set_tan_pl;
}
