/* The face-from-boundary fitting engine: its context, the point-set record
 * and the boundary records, with the operations that create, fill and free
 * a context.
 *
 * One context fits one tensor-product B-spline surface to boundary curves
 * (chains of curves or trimming edges), shape point sets and hard data
 * drawn from both.  Sides of the fitted surface's domain: 0 v-min, 1 u-max,
 * 2 v-max, 3 u-min; per-side arrays follow that order.
 *
 * Every point set, boundary and context operation of this engine answers
 * 0 on success; an operation that allocates answers 1 when an allocation
 * is refused and then leaves the context as it was before the call (still
 * valid for ks_ffb_cleanup). */
#ifndef KS_FIT_BOUNDARY_ENGINE_ENGINE_CONTEXT_H
#define KS_FIT_BOUNDARY_ENGINE_ENGINE_CONTEXT_H

#include <stdint.h>

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

struct ks_curve;

/* A set of data points for surface fitting. */
typedef struct ks_pnt_set {
    int n;         /* number of points */
    double **P;    /* n pointers to 3 doubles: the points */
    double **N;    /* n pointers to unit normals (a null entry: no normal), or null */
    double **uv;   /* n rows of 2 doubles over one block (ks_al_pdps), or null until given or projected */
    double *t;     /* boundary samples only: parameter of each sample on its segment's curve; else null */
    double w;      /* the set's weight */
    double *pw;    /* n position weights, w at first; 0 takes a point out of fits and tests */
    double *nw;    /* n normal weights, w at first; null without N */
    double *dev;   /* n signed normal deviations at the last test, -99 at first */
    double tol;    /* distance tolerance; at or below KS_tol_mach the points are hard points */
    double atol;   /* angle tolerance (sine); at or below KS_tol_mach the normals are hard normals */
    double frac;   /* fraction of the points that must meet the tolerances (1: all) */
    struct ks_pnt_set *next; /* next set of a chain, null at the end */
} ks_pnt_set;

/* One member of a boundary.  Every int and double starts at -99 (not yet
 * computed), every pointer at null. */
typedef struct ks_ffb_seg {
    ks_ob *ob;             /* the caller's member: a curve or a trimming edge */
    int type;              /* its class id, 12 or 25 */
    int rev;               /* 1 when the chain runs against the member's direction */
    double t0, t1;         /* domain of crv */
    struct ks_curve *crv;  /* owned copy of the curve (or of the edge's 3D curve), reversed when rev is 1 */
    double P0[3], P1[3];   /* start and end point in chain direction */
    double T0[3], T1[3];   /* unit tangents there, chain direction */
    double N0[3], N1[3];   /* unit surface normals there (trimming edges only) */
    double Nc[3];          /* unit corner normal T1 x (next T0) at the end of a true corner */
    int smooth;            /* 1 smooth corner at the end, 0 true corner, -99 open end of a chain */
    ks_pnt_set ps;         /* the segment's samples (owns all its arrays) */
} ks_ffb_seg;

/* One boundary: a chain of curves or trimming edges. */
typedef struct ks_ffb_bnd {
    ks_ob **crvs;       /* the caller's members in chain order (up to direction) */
    int nseg;           /* number of members */
    ks_ffb_seg *segs;   /* one record per member (owned) */
    int trim;           /* non-zero: trimming boundary; 0: guide boundary */
    double w;           /* weight of its samples */
    double dens;        /* samples per unit of arc length */
    double tol;         /* distance tolerance of its samples */
    double atol;        /* angle tolerance of its samples */
} ks_ffb_bnd;

/* The fitting context. */
typedef struct ks_ffb {
    int nbnd;              /* number of boundary records */
    ks_ffb_bnd *bnd;       /* boundary records (owned) */
    int nshape;            /* number of shape point sets in the chain */
    ks_pnt_set *psets;     /* first shape set (owned once attached) */
    double smooth_w;       /* weight of the fairing term of every fit */
    ks_surface *psrf;      /* parameter surface (owned copy or built), may be null */
    int *layers;           /* caller's int[4] per side, or null */
    ks_surface *plane;     /* bilinear plane of the principal axes (owned), or null */
    ks_surface *srf;       /* the surface being fitted (owned until a driver takes it) */
    int nu, nv;            /* non-empty spans of srf in u and v */
    int cur_u, cur_v;      /* span cursors */
    double *ubrk, *vbrk;   /* nu + 1 and nv + 1 distinct knot values, rising */
    int **nbad;            /* [nu][nv] points that missed a tolerance in the last test */
    int **nbad_n;          /* [nu][nv] points whose normal missed */
    int **nsamp;           /* [nu][nv] data points whose (u, v) lies in the cell */
    uint32_t **marks;      /* [nu][nv] where the missing points lie: bits 0-11 u twelfths,
                              12-23 v twelfths, 24-27 and 28-31 their counts */
    int hcap;              /* capacity of each hard table */
    int nhp;               /* hard points logged */
    double **hp;           /* hcap rows of 5 doubles: u, v, x, y, z */
    int nhn;               /* hard normals logged */
    double **hn;           /* hcap rows of 5 doubles: u, v, nx, ny, nz */
    int maxu, maxv;        /* span limits of knot insertion */
    int modeu, modev;      /* refinement modes: 0 adaptive, > 0 uniform, < 0 never */
} ks_ffb;

/* A new context with every field zero or null; null when memory is
 * refused. */
KS_API ks_ffb *ks_ffb_create(void);

/* smooth_w = s 1e-4 for s > 0, else 0; both hard tables of hcap rows of 5
 * doubles (none for hcap <= 0) with nhp = nhn = 0; maxu, maxv from
 * maxspans, modeu, modev from modes (either array null: 0).  0; 1 for a
 * null context, an s that is not finite or a refused allocation (the
 * context is then unchanged). */
KS_API int ks_ffb_init(ks_ffb *ffb, double s, int hcap, const int maxspans[2], const int modes[2]);

/* The chain of nsets shape sets from per-set arrays, attached as psets
 * with nshape = nsets: set i has counts[i] points P[i], normals N[i] (null
 * when N or N[i] is null), parameters copied from the n pointers uv[i]
 * into a new block (null when uv or uv[i] is null), weight w[i] (default
 * 1), tolerance tol[i] (default 1000 KS_tol_dist), angle tolerance atol[i]
 * (default 0.001745) and fraction frac[i] (default 1); every array after
 * counts may be null.  Values given are used unchanged (a 0 tolerance
 * makes hard data).  0, also for nsets <= 0 (nothing done); 1 for a
 * positive nsets with a null counts array or a null context, a set with a
 * negative count, points missing for a positive count, a given value or
 * copied parameter that is not finite, or a refused allocation; nothing is
 * attached then. */
KS_API int ks_ffb_shape_sets_init(ks_ffb *ffb, int nsets, int *counts, double ***P, double ***N,
                                  double ***uv, double *w, double *tol, double *atol,
                                  double *frac);

/* Frees the context at any stage with everything it owns (boundary
 * records, their segments with sample sets and curve copies; the shape
 * sets with their uv, pw, nw and dev arrays, never their P and N; psrf,
 * plane, srf; span and hard tables) and sets *ffb to null.  0. */
KS_API int ks_ffb_cleanup(ks_ffb **ffb);

/* A new point set: n points P, normals N (or null), parameters uv in the
 * block form of ks_al_pdps (or null; taken over with the set), weight w,
 * tolerances tol and atol, fraction frac; t null, pw (and with N, nw)
 * filled with w, dev with -99, next null.  Null for n < 0, and when memory
 * is refused. */
KS_API ks_pnt_set *ks_bld_pnt_set(int n, double **P, double **N, double **uv, double w,
                                  double tol, double atol, double frac);

/* Appends set behind the last set of the non-empty chain *chain.  0; 1 for
 * a null set, chain or *chain. */
KS_API int ks_add_pnt_set(ks_pnt_set *set, ks_pnt_set **chain);

KS_END_DECLS

#endif
