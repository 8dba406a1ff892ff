/* Tangency and side codes of an intersection piece between two faces,
 * from the surfaces' own normals at its start, middle and end. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_PIECE_CODES_H
#define KS_BOOLEAN_CLOSED_FORMS_PIECE_CODES_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/curves/traced_curve_fit.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The piece is the spline spl over its whole domain.  Each end gets the
 * tangency code 1 (normals within 1e-7 of equal), -1 (of opposite) or 0.
 * At the middle, tangent surfaces give *tangent 1 and the answer 0;
 * otherwise *tangent 0, the answer 1 and *lhs 1, *rhs -1 when
 * NA.(NB x T) > 0, else *lhs -1, *rhs 1.  0 also when a point inversion
 * (1e-7) sets *err, when a normal cannot be had (*err set) or for null or
 * non-finite input (*err set). */
KS_API int ks_xff_spx_data(ks_spline *spl, ks_face *faceA, ks_face *faceB, int *ff_tan0,
                           int *ff_tan1, int *lhs, int *rhs, int *tangent, int *err);

/* The same for the piece given by the point-and-tangent evaluator eval on
 * [a, b] (tangents negated when a > b); all six inversions are made and
 * their flag left to the caller. */
KS_API int ks_xff_edge_data(double a, double b, ks_pcrv_fn eval, void *data, ks_face *faceA,
                            ks_face *faceB, int *ff_tan0, int *ff_tan1, int *lhs, int *rhs,
                            int *tangent, int *err);

KS_END_DECLS

#endif
