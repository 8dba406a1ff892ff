/* Conic spans: a degree-2 span of a spline is a rational quadratic Bezier
 * arc, a piece of a conic.  The span is classified (parabola, circle,
 * ellipse or hyperbola) into one fixed record, ks_conic_span, from which the
 * classical description of each kind follows.
 *
 * Notation: the span's control points P0, P1 (the apex) and P2 with weights
 * w0, w1, w2; A = P0 - P1, B = P2 - P1.  Splines stored in homogeneous form
 * (rat -1) are analysed in Euclidean form: their coordinates are divided by
 * the stored weights.  Points written by the queries have the spline's
 * dimension (2 or 3); normals always have three coordinates. */
#ifndef KS_CURVE_CONIC_SPAN_H
#define KS_CURVE_CONIC_SPAN_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The analysis of one span.  A record is current for a spline when bs is
 * that spline and node its present span hint; the derived queries reuse a
 * current record and analyse again otherwise.  A fresh record has kind, dim,
 * bs and node zero. */
typedef struct ks_conic_span {
    int kind;        /* 0 degenerate, 2 parabola, 3 circle, 4 ellipse, 5 hyperbola */
    int dim;         /* dimension of the spline (2 or 3) */
    ks_spline *bs;   /* the spline analysed */
    ks_cnode *node;  /* its span hint at the time of the analysis */
    double normal[3]; /* unit normal of the conic's plane */
    double P0[4], P1[4], P2[4]; /* dim coordinates, then the weight when rational */
    double A[3], B[3]; /* P0 - P1, P2 - P1 */
    double w0, w1, w2; /* weights; 1 for a polynomial spline */
    double aa, ab, bb; /* A.A, A.B, B.B */
    double cc;       /* aa + bb - 2 ab = |P0 - P2|^2 */
    double ss;       /* 4 ab + cc = |A + B|^2 */
    double lam;      /* w0 w2 / (4 w1^2) */
    double lam4m1;   /* 4 lam - 1 */
    double cross2;   /* aa bb - ab^2 = |A x B|^2 */
    double hh;       /* cc lam + ab */
    double disc;     /* cross2 lam4m1 */
    double t0, t1;   /* the span's start and end knots */
    double det;      /* ab^2 - aa bb */
} ks_conic_span;

typedef struct ks_cir_data {
    int dim;
    ks_spline *bs;
    ks_cnode *node;
    double normal[3];
    double centre[3];
    double radius;
} ks_cir_data;

typedef struct ks_prb_data {
    int dim;
    ks_spline *bs;
    ks_cnode *node;
    double normal[3];
    double vertex[3];
    double focus[3];
} ks_prb_data;

typedef struct ks_ell_data {
    int dim;
    ks_spline *bs;
    ks_cnode *node;
    double normal[3];
    double centre[3];
    double focus1[3];
    double focus2[3];
    double vmajor[3]; /* end of the major semi-axis */
    double vminor[3]; /* end of the minor semi-axis */
    double a;         /* semi-major axis */
    double b;         /* semi-minor axis */
} ks_ell_data;

typedef struct ks_hyp_data {
    int dim;
    ks_spline *bs;
    ks_cnode *node;
    double normal[3];
    double centre[3];
    double focus[3];
    double vertex[3];
    double a;        /* semi-transverse axis */
    double asym1[3]; /* vertex + b times the conjugate direction */
    double asym2[3]; /* vertex - b times the conjugate direction; the
                        asymptotes pass through the centre and these points */
} ks_hyp_data;

typedef struct ks_conic_data {
    int kind;
    union {
        ks_cir_data cir; /* kind 3 */
        ks_prb_data prb; /* kind 2 */
        ks_ell_data ell; /* kind 4 */
        ks_hyp_data hyp; /* kind 5 */
    } data;
} ks_conic_data;

/* Analyses the span of bs at its span hint into rec.  1 for a degree-1
 * spline (a line; rec untouched); 0 for a null spline or record, another
 * degree, a dimension other than 2 or 3, an unreadable span or a degenerate
 * one (collinear control points: kind 0); else the kind 2, 3, 4 or 5.
 * The span of a spline of several spans is brought into Bezier form in
 * local storage: the analysis never allocates, so a 0 never stands for
 * refused memory. */
KS_API int ks_q_sp_pro(ks_spline *bs, ks_conic_span *rec);
/* ks_q_sp_pro with a scratch record. */
KS_API int ks_type_conic(ks_spline *bs);

/* 1 when the current span is a circular arc, with its centre, radius and
 * normal; else 0.  rec may be null (a scratch record is used). */
KS_API int ks_pro_cir(ks_spline *bs, ks_conic_span *rec, double *centre, double *radius,
                      double *normal);
/* 1 for a parabolic span, with focus, vertex and normal; else 0.  *err is
 * set to 0.  rec may be null. */
KS_API int ks_pro_prb(ks_spline *bs, ks_conic_span *rec, double *focus, double *vertex,
                      double *normal, int *err);
/* 1 for an elliptic span (never a circle), with centre, foci, the ends of
 * the semi-axes, the semi-axes and the normal; else 0.  *err is set to 0. */
KS_API int ks_pro_ell(ks_spline *bs, ks_conic_span *rec, double *centre, double *focus1,
                      double *focus2, double *vmajor, double *vminor, double *a, double *b,
                      double *normal, int *err);
/* 1 for a hyperbolic span, with centre, focus, vertex, semi-transverse axis,
 * the two asymptote points and the normal; else 0 (also for a 3-D span whose
 * A x B vanishes).  *err is set to 0. */
KS_API int ks_pro_hyp(ks_spline *bs, ks_conic_span *rec, double *centre, double *focus,
                      double *vertex, double *a, double *asym1, double *asym2, double *normal,
                      int *err);

/* The matching query into the record's fields; on success its bs, node (the
 * span hint) and dim are set and 1 returned; 0 for a null record or when
 * the query fails. */
KS_API int ks_set_pro_cir(ks_spline *bs, ks_conic_span *rec, ks_cir_data *cir);
KS_API int ks_set_pro_prb(ks_spline *bs, ks_conic_span *rec, ks_prb_data *prb, int *err);
KS_API int ks_set_pro_ell(ks_spline *bs, ks_conic_span *rec, ks_ell_data *ell, int *err);
KS_API int ks_set_pro_hyp(ks_spline *bs, ks_conic_span *rec, ks_hyp_data *hyp, int *err);

/* Sets *err to 0, analyses the span with a fresh scratch record and fills
 * the description of kinds 2 to 5 (a failure turns the kind into 0); stores
 * the kind in conic (nothing else for kinds 0 and 1) and returns it. */
KS_API int ks_pro_conic(ks_spline *bs, ks_conic_data *conic, int *err);

/* Plane data of a one-span quadratic circular arc, weights aside, in three
 * coordinates: P0 (written first), the unit chord direction and its length,
 * the unit direction from the chord's midpoint to the apex, the sagitta of
 * the circular arc through P0 and P2 tangent to P0 P1, and the normal
 * (chord x height direction in 3-D, (0, 0, 1) in 2-D).  1, or 0 for a
 * spline that is not a one-span quadratic or a degenerate arc. */
KS_API int ks_carc_prl(ks_spline *bs, double *P0, double *chord_dir, double *height_dir,
                       double *chord, double *height, double *normal);

KS_END_DECLS

#endif
