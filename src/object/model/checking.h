/* Relaxations of individual check rules, and a recursive check report. */
#ifndef KS_OBJECT_CHECKING_H
#define KS_OBJECT_CHECKING_H

#include <stdio.h>
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Each setter raises its counter for a non-zero flag and lowers it for zero;
 * the matching query returns the counter (non-zero: the relaxation is in
 * force), so nested raise/lower pairs compose. */
KS_API void ks_o_check_allow_srf_kinks(int flag);
KS_API int ks_o_check_srf_kinks_allowed(void);
KS_API void ks_o_check_allow_edge_kinks(int flag);
KS_API int ks_o_check_edge_kinks_allowed(void);
KS_API void ks_o_check_allow_pedge_kinks(int flag);
KS_API int ks_o_check_pedge_kinks_allowed(void);
KS_API void ks_o_check_allow_edge_srf_tolerance(int flag);
KS_API int ks_o_check_edge_srf_tolerance_allowed(void);
KS_API void ks_o_check_allow_empty_face_boundaries(int flag);
KS_API int ks_o_check_empty_face_boundaries_allowed(void);
KS_API void ks_o_check_allow_bad_normals(int flag);
KS_API int ks_o_check_bad_normals_allowed(void);
KS_API void ks_o_check_allow_bad_boundary_orientation(int flag);
KS_API int ks_o_check_bad_boundary_orientation_allowed(void);
KS_API void ks_o_check_allow_pedge_outside_test(int flag);
KS_API int ks_o_check_pedge_outside_test(void);

/* Checks the object and, when it fails, writes a report that descends into
 * the failing part to stream (standard output when null).  0 sound, else 1. */
KS_API int rma_check(ks_ob *ob, FILE *stream);

KS_END_DECLS

#endif
