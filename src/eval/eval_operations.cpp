// Stores the eval operations the object model calls in its table.
#include "object/model/layer_operations.h"
#include "eval/arc_length.h"
#include "eval/compact/compact_eval.h"
#include "eval/curve_eval.h"
#include "eval/knot_chain_internal.h"
#include "eval/knot_vectors.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "eval/surface_eval_internal.h"
#include "eval/surface_normals.h"

// Fills the caller's table with the addresses of evaluation functions, so that code holding the
// table reaches them through its slots. It evaluates nothing itself and keeps no state, so a
// repeated call stores the same addresses again. ops must point to a live table, and a slot set
// here can be called only after this has run.
void ks__register_eval_operations(ks__layer_ops *ops)
{
    ops->ks_db_lbs = ks_db_lbs;
    ops->ks_eval_bs = ks_eval_bs;
    ops->ks_eval_span_0 = ks_eval_span_0;
    ops->ks_eval_span_n = ks_eval_span_n;
    // Qualified because this function lives in ks::knots, while the slot carries the bare name.
    ops->dup_knots = ks::knots::dup_knots;
    ops->ks_set_srf_bs_knu = ks_set_srf_bs_knu;
    ops->ks_set_srf_bs_knv = ks_set_srf_bs_knv;
    ops->ks_set_srf_sim_knu = ks_set_srf_sim_knu;
    ops->ks_set_srf_sim_knv = ks_set_srf_sim_knv;
    ops->ks_find_snode = ks_find_snode;
    ops->ks_bs_mek = ks_bs_mek;
    ops->ks_mlt_kn_bs = ks_mlt_kn_bs;
    ops->ks__bisp_ws_close = ks__bisp_ws_close;
    ops->ks__bisp_ws_open = ks__bisp_ws_open;
    ops->ks_eval_bisp_ws = ks_eval_bisp_ws;
    ops->ks_eval_pln = ks_eval_pln;
    ops->ks_eval_srf_0_n = ks_eval_srf_0_n;
    ops->ks_q_pln = ks_q_pln;
    ops->ks_eval2_n = ks_eval2_n;
}
