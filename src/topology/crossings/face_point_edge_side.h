/* A face point measured against one trimming edge: the nearest point of the
 * edge's 3-D curve, the edge's direction there and a signed distance whose
 * sign tells the side (positive on the left of the edge seen along the
 * surface normal, the material side of a loop); and the bisection fractions
 * at which the classification casts its rays. */
#ifndef KS_TOPOLOGY_FACE_POINT_EDGE_SIDE_H
#define KS_TOPOLOGY_FACE_POINT_EDGE_SIDE_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The caller fills te, u, v and tol; ks_pt_te_side completes the rest. */
typedef struct ks_pt_te_rec {
    ks_tedge *te;             /* the trimming edge (in) */
    double u, v;              /* the face point's parameters (in) */
    double tol;               /* distance tolerance (in) */
    ks_face *face;            /* te's face (out) */
    struct ks_surface *srf;   /* its surface (out) */
    double P[3];              /* the surface point at (u, v) (out) */
    int valid;                /* 1 when the measurement is complete (out) */
    double t;                 /* parameter of the nearest point on the 3-D curve */
    double tp;                /* the matching parameter on te's pcurve */
    double ttw;               /* the matching parameter on the twin's pcurve, when used */
    double Q[3];              /* the nearest point */
    double T[3];              /* unit direction of the 3-D curve at Q, along the curve */
    double dist;              /* signed distance |P - Q| */
    int atend;                /* 0; 1 at the curve's end, -1 at its start (negated when
                                 te runs against its curve) */
} ks_pt_te_rec;

/* Measures rec->(u, v) against rec->te.  *status: 0 on success or when the
 * point lies farther than the search distance (e_tol + tol + pe_tol +
 * distance tolerance) from the edge curve (valid stays 0); 1 a definition
 * code outside 1 to 6; 3 a direction cannot be made unit; 4 an evaluation
 * failed; in the modes that evaluate through the tedge evaluator also its
 * status (the measurement is then still completed). */
KS_API void ks_pt_te_side(ks_pt_te_rec *rec, int *status);

/* For i >= 1, with c the least power of two not below i and b the largest
 * power of two below i (0 for i = 1): (2i - 2b - 1) / c, the sequence
 * 1, 1/2, 1/4, 3/4, 1/8, 3/8, ...  0 for i < 1. */
KS_API double ks_bisect_fraction(int i);

KS_END_DECLS

#endif
