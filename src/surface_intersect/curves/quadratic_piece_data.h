/* Quadratic piece data: the record that describes one traced piece of an
 * intersection (or zero-set) curve by its start, middle and end, each with
 * a 3-D point, a unit tangent, and a uv point and uv direction on each of
 * two surfaces (A, index 0, and B, index 1), and the routines that find the
 * middle point, tell whether the piece is straight or one conic arc (in 3-D
 * and in each parameter space), give it a parameter interval and split it.
 *
 * The record only points to the caller's arrays (usually on the stack);
 * nothing here allocates, and the routines write through the pointers. */
#ifndef KS_BOOLEAN_QUADRATIC_PIECE_DATA_H
#define KS_BOOLEAN_QUADRATIC_PIECE_DATA_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

typedef struct ks_fqd {
    int qtype;     /* 3-D type: 0 general, 1 straight, 2 or more a conic kind */
    int pqtype[2]; /* type in the parameter space of A and of B: 0, 1 straight, 2 one arc */
    double *P0, *Pm, *P1; /* start, middle and end point (3 doubles) */
    double *T0, *Tm, *T1; /* unit tangents there */
    double *t0, *tm, *t1; /* parameters of the three points */
    double *uv0[2], *uvm[2], *uv1[2];    /* uv on A and B (2 doubles) */
    double *duv0[2], *duvm[2], *duv1[2]; /* uv directions on A and B */
} ks_fqd;

/* Binds the middle arrays (Pm, Tm, uvm and duvm on A and B) and the three
 * parameter cells.  Nothing for a null record. */
KS_API void ks_fqd_init(double *Pm, double *Tm, double *uvAm, double *duvAm, double *uvBm,
                        double *duvBm, double *t0, double *tm, double *t1, ks_fqd *fqd);
/* Binds the middle arrays and tm only.  Nothing for a null record. */
KS_API void ks_fqd_Qm_add(double *Pm, double *Tm, double *uvAm, double *duvAm, double *uvBm,
                          double *duvBm, double *tm, ks_fqd *fqd);
/* Binds the start to x0 (V, dV, side A and B pV and dpV) and the end to
 * x1.  Nothing when any argument is null. */
KS_API void ks_fqd_upd(ks_xssd *x0, ks_xssd *x1, ks_fqd *fqd);
/* first = start .. middle of fqd, last = middle .. end; the types and the
 * middle slots of both are cleared for the caller to bind. */
KS_API void ks_fqd_split(ks_fqd *fqd, ks_fqd *first, ks_fqd *last);
/* t0 = 0, t1 = |P0 Pm| + |Pm P1|, tm = t1 / 2. */
KS_API void ks_fqd_intv_pl(ks_fqd *fqd);
/* qtype = kind + 1 when kind > 0 and flag is set; else 1 (straight) when
 * Pm lies within tol of the start and end tangent rays and P0 and P1 within
 * tol of the middle tangent ray, else 0.  Answers qtype. */
KS_API int ks_fqd_qtype(int kind, int flag, ks_fqd *fqd, double tol);
/* Sets pqtype[k] (k 0 for A, 1 for B) by the same test in that parameter
 * space: 1 straight, 2 one conic arc (the middle point strictly between the
 * chord and both tangent lines), else 0.  A chord of zero length sets *err
 * (and pqtype[k] is left 0).  The answer carries nothing. */
KS_API int ks_fqd_pqtype(int k, ks_fqd *fqd, int *err);
/* The middle point of the piece on the intersection of the surfaces of sdA
 * and sdB within the plane through point with the given normal, from start
 * values at 1/2, 1/4, 1/8, 1/16 of the piece in turn: Pm, Tm, uvm, duvm and
 * tm written.  1 found; 0 otherwise. */
KS_API int ks_fqd_Qm_set(double point[3], double normal[3], ks_srfd *sdA, ks_srfd *sdB,
                         ks_fqd *fqd, int *err);
/* The middle point of a piece one of whose surfaces is planar (k = 1: srfA,
 * k = 2: srfB): the curved surface cut by the line in the plane that
 * crosses the chord at right angles; also sets qtype by the plane test.
 * Non-zero on success, 0 otherwise. */
KS_API int ks_fqd_Qm_set_pl(int k, ks_srfd *sdA, ks_srfd *sdB, ks_surface *srfA,
                            ks_surface *srfB, double tol, ks_fqd *fqd, int *err);

KS_END_DECLS

#endif
