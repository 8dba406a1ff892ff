// Stores the curve operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/procedural/iso_curve.h"
#include "curve/analysis/planar_orientation.h"
#include "curve/conics/point_sets.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/span_conversion.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "eval/spline_rational.h"
#include "curve/forms/spline_reparam.h"
#include "curve/editing/spline_split.h"

// Fills slots of the caller's table with function addresses, so that code holding the table can
// reach the curve layer through pointers; none of the operations runs here. ops is written through
// without a test and must point to a valid table, filled before these slots are first called.
// Slots not assigned here keep their contents, so a new operation needs its own assignment.
void ks__register_curve_operations(ks__layer_ops *ops)
{
    ops->ks_crv_div = ks_crv_div;
    ops->ks_crv_chv_ln = ks_crv_chv_ln;
    ops->ks_crv_re_par = ks_crv_re_par;
    ops->ks_crvl_app_crv = ks_crvl_app_crv;
    // This slot is filled although ks_bs_crv answers null for any curve, so callers have to test
    // the result, not the pointer.
    ops->ks_bs_crv = ks_bs_crv;
    ops->ks_bs_srf_u = ks_bs_srf_u;
    ops->ks_bs_srf_v = ks_bs_srf_v;
    ops->ks_get_3D_planar_bs_dir = ks_get_3D_planar_bs_dir;
    ops->ks_get_3D_planar_crv_dir = ks_get_3D_planar_crv_dir;
    ops->ks_nrm_3pt = ks_nrm_3pt;
    ops->ks_bs_box_prc = ks_bs_box_prc;
    ops->ks_bs_db_prc = ks_bs_db_prc;
    ops->ks_q_bs_prc = ks_q_bs_prc;
    ops->ks_bs_sp_to_Bez = ks_bs_sp_to_Bez;
    ops->ks_bs_compat_eps = ks_bs_compat_eps;
    ops->ks_bs_xtd_left = ks_bs_xtd_left;
    ops->ks_bs_xtd_right = ks_bs_xtd_right;
    ops->ks_bs_make_rat = ks_bs_make_rat;
    ops->ks_bs_to_hom = ks_bs_to_hom;
    ops->ks_bs_to_real = ks_bs_to_real;
    ops->ks_bs_wtab = ks_bs_wtab;
    ops->ks_bs_div = ks_bs_div;
}
