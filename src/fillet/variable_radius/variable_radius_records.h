/* Variable-radius fillets: the edge-chain piece, the cross-section and the
 * rail piece, with their builders and destructors, and the small queries on
 * supports, the radius law and the edge chain that the whole family calls.
 *
 * The fillet rolls a ball of changing radius along a chain of edge pieces
 * between two supports (a surface or a face on each side).  None of these
 * records is a kernel object: each lives in a circular doubly linked ring
 * (a record alone points to itself), a ring is held by a pointer to its
 * first record, builders insert after the record they are given (or start a
 * ring of one), and every record goes through the memory hooks.
 *
 * The spine parameter is continuous along a chain: the domains of the
 * pieces' curves lie end to end, so one parameter u addresses the whole
 * chain.  The radius law is a one-parameter object of dimension 1 over that
 * parameter.  None of these functions calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_RECORDS_H
#define KS_FILLET_VARIABLE_RADIUS_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;
struct ks_face;

/* One piece of the edge chain with the supports on its two sides. */
typedef struct as_vfi_ve {
    struct as_vfi_ve *next, *prev; /* ring order = order along the chain */
    ks_ob *objA, *objB;            /* supports (surface or face); borrowed */
    int sideA, sideB;              /* normal sign of the fillet side, see as_vfi_obj_get_fsrf */
    struct ks_curve *crv;          /* the spine piece in space; owned */
    struct ks_curve *pcrvA;        /* the piece on support A's parameter plane or null; owned */
    struct ks_curve *pcrvB;        /* likewise on support B; owned */
} as_vfi_ve;

/* One cross-section of the fillet at spine parameter u. */
typedef struct as_vfi_xse {
    struct as_vfi_xse *next, *prev; /* ring in increasing u */
    double u;                       /* spine parameter */
    double r;                       /* ball radius at u */
    double dr;                      /* radius derivative; set by as_vfi_xse_set_derivs only */
    ks_ob *objA, *objB;             /* the supports touched; borrowed */
    int sideA, sideB;               /* their side codes */
    double uvA[2], uvB[2];          /* contact parameters */
    double PA[3], PB[3];            /* contact points */
    double cen[3];                  /* ball centre */
    double duvA[2], duvB[2];        /* parameter direction of the contacts as u grows */
    double TA[3], TB[3];            /* tangents of the two contact curves */
    double dcen[3];                 /* centre tangent; set by as_vfi_xse_set_derivs only */
} as_vfi_xse;

/* One piece of a contact curve of the fillet on one support. */
typedef struct as_vfi_rail_piece {
    struct as_vfi_rail_piece *next, *prev;
    ks_ob *obj;             /* support; borrowed, never deleted with the rail */
    struct ks_curve *crv;   /* the piece in space, parametrised like the fillet's u; owned */
    struct ks_curve *pcrv;  /* the piece on the support's parameter plane; owned */
    int flag;               /* 1: the left of pcrv is the side away from the fillet */
} as_vfi_rail_piece;

/* ------------------------------------------------ builders and destructors */

/* A new piece inserted after prev (a ring of one without prev); takes over
 * crv, pcrvA and pcrvB.  Null when memory is refused, the curves then left
 * to the caller. */
KS_API as_vfi_ve *as_vfi_ve_bld(as_vfi_ve *prev, ks_ob *objA, ks_ob *objB, int sideA, int sideB,
                                struct ks_curve *crv, struct ks_curve *pcrvA,
                                struct ks_curve *pcrvB);
/* Unlinks *ve from the ring held by *head (the head moves to the successor
 * when *ve was the head, null when it was alone), deletes its curves and,
 * with delete_supports non-zero, its supports; frees it and nulls *ve.
 * Nothing for null addresses or a null record. */
KS_API void as_vfi_db_ve(as_vfi_ve **head, as_vfi_ve **ve, int delete_supports);
/* Frees the whole ring and nulls *head.  With delete_supports set every
 * support object is deleted exactly once, however many pieces share it. */
KS_API void as_vfi_db_ve_loop(as_vfi_ve **head, int delete_supports);

/* A new rail piece after prev; takes over crv and pcrv.  Null when memory
 * is refused, the curves then left to the caller. */
KS_API as_vfi_rail_piece *as_vfi_rail_bld(as_vfi_rail_piece *prev, ks_ob *obj,
                                          struct ks_curve *crv, struct ks_curve *pcrv, int flag);
/* Unlinks and frees one rail piece with its curves (never its support). */
KS_API void as_vfi_db_rail(as_vfi_rail_piece **head, as_vfi_rail_piece **rail);
/* Frees a whole rail ring and nulls *head. */
KS_API void as_vfi_db_rail_loop(as_vfi_rail_piece **head);

/* A new section after prev, the vectors copied; dr and dcen are zero.  Null
 * when memory is refused. */
KS_API as_vfi_xse *as_vfi_bld_xse(as_vfi_xse *prev, double u, double r, ks_ob *objA,
                                  ks_ob *objB, int sideA, int sideB, const double *uvA,
                                  const double *uvB, const double *PA, const double *PB,
                                  const double *cen, const double *duvA, const double *duvB,
                                  const double *TA, const double *TB);
/* A new section after prev with the fields of xse (dr and dcen not carried
 * over); null for a null xse or when memory is refused. */
KS_API as_vfi_xse *as_vfi_bld_xse_from_xse(as_vfi_xse *prev, const as_vfi_xse *xse);
/* Unlinks and frees one section; frees a whole ring. */
KS_API void as_vfi_db_xse(as_vfi_xse **head, as_vfi_xse **xse);
KS_API void as_vfi_db_xse_loop(as_vfi_xse **head);

/* ----------------------------------------------------------------- queries */

/* The surface (and face) behind a support, and the sign saying along which
 * direction of the surface's own unit normal the fillet lies.  A surface:
 * *srf = obj, -1 when side <= 0, else 1.  A face: *face = obj, *srf its
 * surface, s = -1 when side is -1 else 1, and s, or -s when the face's
 * normals are flipped.  Anything else: 0 with both outputs null. */
KS_API int as_vfi_obj_get_fsrf(ks_ob *obj, int side, struct ks_face **face,
                               struct ks_surface **srf);
/* The radius and its derivative at u; outside the law's domain the law is
 * continued linearly from the nearer end.  0, or -1 when the law has no
 * domain, an evaluation fails, u is not finite or the radius is negative
 * (the outputs then keep the computed values). */
KS_API int as_vfi_get_r(double u, ks_ob *law, double *r, double *dr);
/* u0 = start of ve's curve, u1 = end of the last piece's curve (whole
 * non-zero) or of ve's own.  The answer of the last domain query (0 on
 * success); -1 for a null piece. */
KS_API int as_vfi_get_ve_range(as_vfi_ve *ve, int whole, double *u0, double *u1);
/* The piece holding u, tried from ve in ring order (the first whose domain
 * end + KS_tol_knot is not below u, else the last), with the spine's point
 * P, first and second derivatives T, K at u; before the start or past the
 * end the spine is continued along the end tangent with K = 0.  Null when a
 * domain query or evaluation fails or u is not finite. */
KS_API as_vfi_ve *as_vfi_find_ve_u(as_vfi_ve *ve, double u, double *P, double *T, double *K);
/* 1 when uv is not clearly outside the face (point classification with tol
 * at -2 or above), else 0. */
KS_API int as_vfi_f_uv_act(struct ks_face *face, const double *uv, double tol);
/* Position, first partials, unit normal N and its partials Nu, Nv of the
 * surface at (u, v); the normals negated when side is -1.  0, or -1 when
 * the evaluation fails or Su x Sv degenerates. */
KS_API int as_srf_nrm_eval(struct ks_surface *srf, int side, double u, double v, double *P,
                           double *Su, double *Sv, double *N, double *Nu, double *Nv);
/* as_srf_nrm_eval on the support's surface with its orientation sign. */
KS_API int as_obj_nrm_eval(ks_ob *obj, int side, double u, double v, double *P, double *Su,
                           double *Sv, double *N, double *Nu, double *Nv);

KS_END_DECLS

#endif
