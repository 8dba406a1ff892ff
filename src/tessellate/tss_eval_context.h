/* The evaluation context of one tessellation call and the evaluation
 * wrappers that go through it.
 *
 * A wrapper evaluates the context's object with the generic evaluators or,
 * when the host handed in a callback, calls the callback with the host's
 * user word.
 *
 * Mesh edges that lie on an iso line of the initial grid (the sides of a
 * bare surface's domain and the seams of a closed surface included) carry in
 * both end records the line's direction in s (0 constant u, 1 constant v)
 * and its index in the current iso list in t. */
#ifndef KS_TESSELLATE_TSS_EVAL_CONTEXT_H
#define KS_TESSELLATE_TSS_EVAL_CONTEXT_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_face;
struct ks_surface;

/* What one tessellation call evaluates: obj is the face or surface given to
 * the tessellator, face the face (null for a surface), srf the surface (obj
 * itself, or the face's surface). */
typedef struct ks_tss_obp {
    ks_ob *obj;
    struct ks_face *face;
    struct ks_surface *srf;
} ks_tss_obp;

/* The host's point callback: writes the point at (u, v) into xyz; -1 on
 * failure. */
typedef int (*ks_tss_pt_cb)(void *user_data, double u, double v, double *xyz);
/* The host's point-and-normal callback: writes the point and the unit
 * normal at (u, v); side is passed through from the caller (the quadrant of
 * ks_eval2_0normal); -1 on failure. */
typedef int (*ks_tss_pt_norm_cb)(void *user_data, double u, double v, int side, double *P,
                                 double *N);

/* Fills the context from obj (ks_tss_get_srf_face) and puts the surface's
 * span cursor back on its first node; 0. */
KS_API int ks_tss_obp_init(ks_ob *obj, ks_tss_obp *obp);
/* Nothing to release; 0. */
KS_API int ks_tss_obp_cleanup(void);

/* ks_eval2_0 of the context's object at (u, v); its answer (-1 on
 * failure). */
KS_API int ks_tss_eval2_0(double u, double v, ks_tss_obp *obp, double *xyz);
/* The callback's answer for (user_data, u, v, xyz) when one is given, else
 * ks_tss_eval2_0. */
KS_API int ks_tss_eval2_0_srf_cb(double u, double v, ks_tss_obp *obp, double *xyz, ks_tss_pt_cb cb,
                                 void *user_data);
/* ks_eval2_1 of the context's object: point and first partials. */
KS_API int ks_tss_eval2_1(double u, double v, ks_tss_obp *obp, double *P, double *Su, double *Sv);
/* The callback's answer for (user_data, u, v, side, P, N) when one is
 * given, else ks_eval2_0normal of the context's object. */
KS_API int ks_tss_eval2_0normal_srf_cb(double u, double v, ks_tss_obp *obp, int side, double *P,
                                       double *N, ks_tss_pt_norm_cb cb, void *user_data);
/* ks_eval2_0normal of the context's object, without a callback. */
KS_API int ks_tss_eval2_0normal(double u, double v, ks_tss_obp *obp, int side, double *P, double *N);

KS_END_DECLS

#endif
