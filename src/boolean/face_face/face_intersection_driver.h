/* Intersection of two trimmed faces into new trimming edges: for each face a
 * ring of KS_TEDL records, the k-th records of the two rings holding a pair
 * of twin edges along the same piece of intersection curve (face A's edge
 * owning the 3-D curve).  Analytic pairs of planes, cylinders, cones and
 * spheres go to their closed-form builders; every other pair, and a pair a
 * builder could not treat, goes through the surface/surface pipeline. */
#ifndef KS_BOOLEAN_FACE_INTERSECTION_DRIVER_H
#define KS_BOOLEAN_FACE_INTERSECTION_DRIVER_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* ks_xff_eps(ffxh, 1, err). */
KS_API void ks_x_fac_fac_eps(KS_XFF_HEADER *ffxh, int *err);

/* Fills ffxh's nteAdp and nteBdp with the new trimming edges of faces fA
 * and fB, fitted within ftol; the faces are not changed.  Nothing for a null
 * header, for fA equal to fB, or for faces whose boxes are farther apart
 * than max(ftol, 2 KS_tol_dist).  with_eof set: the crossings of trimming
 * edges that run on the other face are rebuilt by the edge-on-face
 * treatment before the edges are made.  The vertex ids of one call count
 * from 1.  Failure only through *err; the rings then hold what was made and
 * go with the header. */
KS_API void ks_xff_eps(KS_XFF_HEADER *ffxh, int with_eof, int *err);

/* The new trimming edges of the face pair into *nteA (face A) and *nteB
 * (face B), both set empty first; new vertices take *vid + 1, stored back.
 * Faces on coincident analytic surfaces get edges only along trimming edges
 * lying on the other face; analytic pairs go to their builders (a builder
 * failing or yielding nothing for a pair with crossings hands over to the
 * surface/surface route, its error cleared); all others take that route.
 * The edges are oriented, their end references filled, and the runs along
 * existing trimming edges added last.  Returns the number of edge pairs
 * that last stage added; callers rely on *err only. */
KS_API int ks_xff_tedls(int *vid, ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB,
                        int *err);

KS_END_DECLS

#endif
