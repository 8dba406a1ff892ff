// Operations the object model's classes and derived data call but that are
// implemented by the layers above it (evaluation, curves, surfaces, closest
// points, crossings, mapping, topology, the compact objects).  Each of those
// layers fills its entries once, through its registration function below;
// the object model reaches them only through this table, so that it includes
// nothing from above.  A few low layers reach an entry the same way where
// they call back into a layer above them: evaluation asking whether a spline
// or surface is procedural, taking an iso-curve, finding principal
// directions and putting points on a surface; the iso-curve asking the
// surface's type; the trimming-edge evaluator mapping a parameter onto the
// twin edge.  C++ only, not exported.
#ifndef KS_OBJECT_LAYER_OPERATIONS_H
#define KS_OBJECT_LAYER_OPERATIONS_H

#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/model/eval_records.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "object/intersection/face_intersection_records.h"
#include "object/intersection/surface_intersection_records.h"
#include "object/tessellation/tss_mesh_record.h"
#include "object/spline/span_record.h"
#include "object/surface/bispan_workspace.h"
#include "object/surface/bounding_cake.h"
#include "object/surface/patch_record.h"
#include "object/surface/point_on_patch_result.h"

// Records of the layers above that the table passes only by address.

struct ks_prc_bs;
typedef struct ks_prc_bs ks_prc_bs;
struct ks_prc_srf;
typedef struct ks_prc_srf ks_prc_srf;
struct ks_lbs;
typedef struct ks_lbs ks_lbs;
// The candidate finder a curve closest-point search takes.
typedef int (*ks_cls_cand_fn)(ks_spline *pw, void *data, double **roots);

struct ks__layer_ops {
    // curve/editing/curve_division.h
    ks_curve *(*ks_crv_div)(ks_curve *crv, double t);
    // curve/editing/curve_edit.h
    void (*ks_crv_chv_ln)(ks_curve *crv, double a, double b);
    void (*ks_crv_re_par)(double t, ks_curve *crv);
    // curve/records/curve_list_append.h
    void (*ks_crvl_app_crv)(ks_crvs_list *list, struct ks_curve *crv);
    // curve/editing/curve_merge.h
    ks_spline *(*ks_bs_crv)(ks_curve *crv);
    // curve/procedural/iso_curve.h
    ks_spline *(*ks_bs_srf_u)(double x, ks_surface *srf, ks_spline *bs);
    ks_spline *(*ks_bs_srf_v)(double x, ks_surface *srf, ks_spline *bs);
    // curve/analysis/planar_orientation.h
    int (*ks_get_3D_planar_bs_dir)(ks_spline *bs, const double *N);
    int (*ks_get_3D_planar_crv_dir)(ks_curve *crv, const double *N);
    // curve/conics/point_sets.h
    int (*ks_nrm_3pt)(const double *P0, const double *P1, const double *P2, int dim, double *N);
    // curve/procedural/procedural_spline.h
    int (*ks_bs_box_prc)(struct ks_spline *bs, int one_span, struct ks_mmbox *box);
    int (*ks_bs_db_prc)(ks_prc_bs **record, int x, int y);
    int (*ks_q_bs_prc)(const struct ks_spline *bs);
    // eval/span_conversion.h
    ks_spline *(*ks_bs_sp_to_Bez)(ks_spline *bs, ks_spline *out);
    // curve/forms/spline_compat.h
    int (*ks_bs_compat_eps)(ks_spline *a, double tol_a, ks_spline *b, double tol_b);
    // curve/editing/spline_extend.h
    int (*ks_bs_xtd_left)(ks_spline *bs, double x);
    int (*ks_bs_xtd_right)(ks_spline *bs, double x);
    // eval/spline_rational.h
    int (*ks_bs_make_rat)(ks_spline *bs);
    void (*ks_bs_to_hom)(ks_spline *bs);
    void (*ks_bs_to_real)(ks_spline *bs);
    // curve/forms/spline_reparam.h
    int (*ks_bs_wtab)(ks_spline *bs, double wa, double wb);
    // curve/editing/spline_split.h
    ks_spline *(*ks_bs_div)(ks_spline *bs, double t);
    // curve_intersect/trees/bounding_cake.h
    int (*ks_cake_Bez)(ks_surface *srf, ks_cake *cake);
    int (*ks_q_pt_on_cake)(const ks_cake *cake, const double *P, double tol, double ab[2]);
    // curve_intersect/trees/patch_record.h
    ks_biply *(*ks_bld_biply)(void);
    void (*ks_db_biply)(ks_biply **rec);
    // curve_intersect/trees/span_record.h
    ks_ply *(*ks_bld_ply)(int dim);
    void (*ks_db_ply)(ks_ply **ply);
    int (*ks_pt_on_ply)(ks_ply *ply, const double *P, double *t, int *err);
    // eval/arc_length.h
    void (*ks_db_lbs)(ks_lbs **lbs);
    // eval/compact/compact_eval.h
    int (*ks_eval2_n)(double u, double v, ks_ob *ob, int quadrant, int n, double **out);
    // eval/curve_eval.h
    int (*ks_eval_bs)(double t, int n, ks_spline *bs, ks_cpoint *chain);
    int (*ks_eval_span_0)(double t, ks_spline *bs, double *P);
    int (*ks_eval_span_n)(double t, int n, ks_spline *bs, double **out);
    // eval/knot_chain_internal.h
    bool (*dup_knots)(const ks_spline *src, ks_spline *dst);
    // eval/knot_vectors.h
    void (*ks_set_srf_bs_knu)(const ks_spline *bs, ks_surface *srf);
    void (*ks_set_srf_bs_knv)(const ks_spline *bs, ks_surface *srf);
    void (*ks_set_srf_sim_knu)(ks_surface *srf);
    void (*ks_set_srf_sim_knv)(ks_surface *srf);
    // eval/span_location.h
    int (*ks_find_snode)(double u, double v, ks_surface *srf);
    // eval/spline_knots.h
    int (*ks_bs_mek)(ks_spline *bs, int end);
    int (*ks_mlt_kn_bs)(const ks_cnode *node);
    // eval/surface_eval_internal.h
    void (*ks__bisp_ws_close)(ks_bisp_ws *ws);
    int (*ks__bisp_ws_open)(ks_bisp_ws *ws, int nu, int nv, const ks_surface *srf);
    int (*ks_eval_bisp_ws)(double u, double v, int nu, int nv, ks_surface *srf, double **out, ks_bisp_ws *ws);
    // eval/surface_normals.h
    int (*ks_eval_pln)(double u, double v, ks_surface *srf, double *P);
    int (*ks_eval_srf_0_n)(double u, double v, ks_surface *srf, double *P, double *N);
    int (*ks_q_pln)(ks_surface *srf);
    // mapping/closest/curve_closest_point_map.h
    int (*rma_clspt_crv)(ks_ob *obj, const double *P, int n, double *t);
    // mapping/edges/pedge_parameter.h
    int (*rma_pedge_t_at_edge_t)(struct ks_tedge *te, double t, double *tp, double *tp_twin);
    // object_layer/compact/compact_classes.h
    ks_class_record *(*ks__register_COMPACT_SPLINE_ID)(ks_class_record **registry);
    ks_class_record *(*ks__register_COMPACT_SURFACE_ID)(ks_class_record **registry);
    // query/curve_closest/curve_closest_point.h
    int (*ks_cls_crv)(ks_curve *crv, ks_cls_cand_fn cand, void *data, const double *P, double *d2, double *t, int *err);
    // query/point_on/point_on_surface.h
    int (*ks_pt_on_srf)(ks_surface *srf, const double *P, double *u, double *v, double tol,
                        int *err);
    // query/point_on/point_on_patch.h
    int (*ks_pt_on_sply)(const double *P, ks_biply *patch, double tol, ks_pt_on_srf_res *res, int *err);
    // query/point_on/pole_test.h
    int (*ks_q_ob_singular_pt)(const ks_ob *ob, double u, double v, int *flags);
    // query/point_on/ray_distance.h
    double (*ks_dist_pt_to_ray)(const double *P, const double *A, const double *D, int n);
    // query/curve_closest/spline_closest_point.h
    int (*ks_cls_pt_bs)(ks_spline *bs, const double *P, double *t, int *err);
    // query/derivatives/surface_directions.h
    void (*ks_set_ssx_pdir)(const double *T, const double *Su, const double *Sv, double *duv,
                            int *err);
    int (*ks_set_tan_pl)(ks_srfd *d, ks_surface *pow, double k[2], double pdir[2][3],
                         double pduv[2][2], double adir[2][3], double aduv[2][2], int *err);
    // query/surface_closest/surface_closest_point.h
    int (*ks_cls_pt_srf)(ks_surface *srf, const double *P, double uv[2], int *err);
    // surface/knots/knot_insertion.h
    int (*ks_srf_add_kn)(double t, int mult, ks_surface *srf, int along_v, double tol);
    void (*ks_srf_knmeu)(double start, double end, ks_surface *srf);
    void (*ks_srf_knmev)(double start, double end, ks_surface *srf);
    // surface/classes/plate_class.h
    ks_class_record *(*ks__register_PLATE_ID)(ks_class_record **registry);
    // surface/procedural/procedural_surface.h
    int (*ks_srf_db_prc)(ks_prc_srf **record, int a, int b);
    // surface/procedural/procedural_surface_copy.h
    int (*ks_q_srf_prc)(ks_surface *srf);
    // surface/control_net/span_patch.h
    ks_surface *(*ks_srf_sp_to_Bez)(ks_surface *srf, ks_surface *patch, int *err);
    // surface/editing/sub_surface.h
    void (*ks_srf_sub_trim)(const double *uv0, const double *uv1, ks_surface *srf);
    // surface/control_net/surface_box.h
    void (*ks_set_box_srf)(ks_surface *srf);
    // surface/control_net/surface_copy.h
    ks_surface *(*ks_srf_copy)(ks_surface *src, ks_surface *dst);
    // surface/recognition/surface_properties.h
    int (*ks_get_srf_type)(ks_surface *srf);
    void (*ks_db_pro_srv)(void *record, int size);
    // surface/recognition/surface_properties_internal.h
    void (*ks__srf_drop_pro)(ks_surface *srf);
    // surface/control_net/surface_weights.h
    void (*ks_srf_to_hom)(ks_surface *srf);
    void (*ks_srf_to_rat)(ks_surface *srf);
    void (*ks_srf_to_real)(ks_surface *srf);
    // surface/classes/triangle_patch.h
    ks_class_record *(*ks__register_TRIANGLE_ID)(ks_class_record **registry);
    // surface_intersect/records/intersection_records.h
    void (*ks_db_Hsegs_contents)(KS_XSS_HEADER *hsegs);
    // tessellate/tss_mesh.h
    KS_TSS_MESH *(*ks_tss_fetch_mesh)(int poly_block, int edge_block, int vert_block);
    void (*ks_tss_return_mesh)(KS_TSS_MESH **mesh);
    ks_tss_poly *(*ks_tss_fetch_poly)(KS_TSS_MESH *mesh);
    ks_tss_edge *(*ks_tss_fetch_edge)(KS_TSS_MESH *mesh);
    ks_tss_vert *(*ks_tss_fetch_vert)(KS_TSS_MESH *mesh);
    ks_tss_poly *(*ks_tss_mesh_add_poly)(KS_TSS_MESH *mesh, ks_tss_poly *poly);
    ks_tss_edge *(*ks_tss_mesh_add_edge)(KS_TSS_MESH *mesh, ks_tss_edge *edge);
    ks_tss_vert *(*ks_tss_mesh_add_vert)(KS_TSS_MESH *mesh, ks_tss_vert *vert);
    int (*ks_tss_mesh_number_parts)(KS_TSS_MESH *mesh);
    // topology/crossings/face_iso_curves.h
    struct ks_curve *(*ks_crv_uface)(double u, struct ks_surface *srf, ks_boundary *bnds, int *err);
    struct ks_curve *(*ks_crv_vface)(double v, struct ks_surface *srf, ks_boundary *bnds, int *err);
    // topology/records/face_copy.h
    ks_face *(*ks_face_copy)(ks_face *face, int flag);
    // topology/records/new_edge_records.h
    void (*ks_db_tedl)(KS_TEDL **ring);
    // topology/records/shell_copy.h
    ks_shell *(*ks_sh_copy)(ks_shell *shell);
    // topology/splitting/tedge_division.h
    void (*ks_te_div_cof)(double t, ks_tedge *te, int *err);
};

// Fills every entry: calls each layer's registration below.  Defined by the
// start-up unit of the top layer.
void ks__fill_layer_operations(ks__layer_ops *ops);

// The filled table.  The first call fills it, whichever thread makes it
// (start-up makes that call before any class is registered), so an
// operation reached before start-up still finds its implementation.
inline const ks__layer_ops *ks__layer_operations()
{
    static const ks__layer_ops table = [] {
        ks__layer_ops ops{};
        ks__fill_layer_operations(&ops);
        return ops;
    }();
    return &table;
}

// Each layer's registration: stores the layer's implementations in ops.
void ks__register_curve_operations(ks__layer_ops *ops);
void ks__register_curve_intersect_operations(ks__layer_ops *ops);
void ks__register_eval_operations(ks__layer_ops *ops);
void ks__register_mapping_operations(ks__layer_ops *ops);
void ks__register_object_layer_operations(ks__layer_ops *ops);
void ks__register_query_operations(ks__layer_ops *ops);
void ks__register_surface_operations(ks__layer_ops *ops);
void ks__register_surface_intersect_operations(ks__layer_ops *ops);
void ks__register_tessellate_operations(ks__layer_ops *ops);
void ks__register_topology_operations(ks__layer_ops *ops);

#endif
