/* The constrained least-squares system over the control points of splines,
 * surfaces and free-standing variable sets.
 *
 * Every control point coordinate (scalar model, 0) or every control point
 * (vector model, 1) of the objects is a variable.  A variable is free (an
 * unknown), constant, tied to a variable of lower index, or a symbolic
 * parameter.  After ks_mvls_fix the unknowns are numbered and linear
 * conditions are submitted, hard ones (met exactly, through Lagrange
 * multipliers) or soft ones (weighted least squares); solving writes the
 * solution into the objects' control points.
 *
 * Nothing here calls the error hook.  err codes: 0 success; 1 empty
 * condition, singular system, failed abort-free solve or memory failure;
 * 2 contradiction; 3 more hard conditions than unknowns; 911 stopped by the
 * host's abort hook; -1 .. -6 ties that cannot be made. */
#ifndef KS_NUMERICS_LEAST_SQUARES_H
#define KS_NUMERICS_LEAST_SQUARES_H

#include "numerics/sparse_matrix.h"
#include "least_squares/variable_sets.h"
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Variable states before ks_mvls_fix: -2 free, -1 constant, >= 0 tied to
 * that lower variable, <= -3 symbolic parameter -3 - state.  After it, a
 * state >= 0 is the number of the variable's unknown. */
#define KS_MVLS_FREE (-2)
#define KS_MVLS_CONST (-1)

/* The equation collector: the lower triangle of the saddle-point system
 * [N H^T; H 0] [x; lambda] = [b; d], rows 0 .. nunk-1 accumulated from soft
 * conditions, row nunk + h holding hard condition h. */
typedef struct ks_lseq {
    int width;  /* doubles per right-hand side */
    int nunk;
    int nrows;  /* 2 nunk */
    int nused;  /* nunk plus the hard conditions submitted */
    ks_smat *M; /* null when nunk = 0 */
    double **rhs;      /* nrows row pointers into rhs_block */
    double *rhs_block; /* nrows * width doubles */
    /* The current condition: sum coef[e] x_idx[e] = crhs (+ R s). */
    int len;
    int *pos;    /* nunk: entry of an unknown, or -1 */
    int *idx;    /* nunk: unknowns in order of first use */
    double *coef; /* nunk */
    double *crhs; /* width */
    ks_smat *S; /* symbolic mode: nrows rows, column k parameter k's share of each right-hand side */
    ks_smat *R; /* symbolic mode: one row, the current condition's symbolic terms */
} ks_lseq;

typedef struct ks_mvls {
    int model; /* 0 scalar, 1 vector */
    int nobj;
    int nsym;
    int dim0;
    int width; /* dim0 in the vector model, 1 in the scalar one */
    int nvar;
    int nunk;
    int *state; /* nvar */
    ks_mvs **sets;
    int *nvars; /* nobj */
    int *first; /* nobj */
    ks_lseq *coll; /* null until ks_mvls_fix */
} ks_mvls;

/* ----------------------------------------------------------- building */

/* A system over one spline or surface.  err 1 not a spline or surface (or
 * memory ran out), 2 model not 0 or 1. */
KS_API ks_mvls *ks_mvls_ob(ks_ob *obj, int model, int *err);
/* A system over n splines and surfaces.  Null with err 3 for n <= 0 or a
 * model other than 0 and 1, 1 for another class (or when memory runs out),
 * 2 for different dimensions in the vector model. */
KS_API ks_mvls *ks_mvls_obs(ks_ob **objs, int n, int model, int *err);
/* The same where label 1 marks a spline or surface and label 2 a ks_mvs
 * made by the caller and used as it is. */
KS_API ks_mvls *ks_mvls_labeled_obs(void **items, const int *labels, int n, int model, int *err);
/* Frees the system, the sets it made from objects and the soft-condition
 * work array; *sys becomes null.  err 0. */
KS_API void ks_mvls_db(ks_mvls **sys, int *err);
/* Frees the state and count tables and the collector and forgets the set
 * array. */
KS_API void ks_mvls_clean(ks_mvls *sys, int *err);
KS_API void ks_lseq_db(ks_lseq **coll, int *err);
KS_API void ks_lseq_clean(ks_lseq *coll, int *err);

/* --------------------------------------------------------- addressing */

/* Row-major position of control point mx in set o; -1 with err 1 for a
 * bad set. */
KS_API int ks_mvls_Pwx_of_mx(ks_mvls *sys, int o, const int *mx, int *err);
/* Index of the first variable of control point mx. */
KS_API int ks_mvls_rx_of_mx(ks_mvls *sys, int o, const int *mx, int *err);
/* That index plus the coordinate mxi[npar] in the scalar model. */
KS_API int ks_mvls_rx_of_mxi(ks_mvls *sys, int o, const int *mxi, int *err);
/* The control point's address. */
KS_API double *ks_mvls_Pw_of_mx(ks_mvls *sys, int o, const int *mx, int *err);
/* The address of variable v's value (a coordinate or a whole point); null
 * for an index outside the system. */
KS_API double *ks_mvls_var_ptr(ks_mvls *sys, int v);

/* ---------------------------------------------------- variable states */

/* These are refused (err 1) once the system is fixed. */
KS_API int ks_mvls_con_mvs(ks_mvls *sys, int o, int *err);
KS_API void ks_mvls_con_mx(ks_mvls *sys, int o, const int *mx, int *err);
KS_API void ks_mvls_con_mxi(ks_mvls *sys, int o, const int *mxi, int *err);
KS_API void ks_mvls_var_mx(ks_mvls *sys, int o, const int *mx, int *err);
KS_API void ks_mvls_sym_mx(ks_mvls *sys, int o, const int *mx, int *err);
KS_API void ks_mvls_sym_mxi(ks_mvls *sys, int o, const int *mxi, int *err);
/* The first nlo and last nhi control points of a spline set constant. */
KS_API void ks_mvls_con_bs_bnd(ks_mvls *sys, int o, int nlo, int nhi, int *err);
/* Of a surface set: the first nb rows (v-min), last nr columns (u-max), last
 * nt rows (v-max) and first nl columns (u-min) constant. */
KS_API void ks_mvls_con_srf_bnd_1(ks_mvls *sys, int o, int nb, int nr, int nt, int nl, int *err);
KS_API void ks_mvls_con_srf_bnd(ks_mvls *sys, int o, int *err);
/* For every direction d with layers[d] > 0, the first and last layers[d]
 * layers constant; reserved is not read. */
KS_API void ks_mvls_con_bnd(ks_mvls *sys, int o, const int *layers, int reserved, int *err);
/* Frees the control points of spline set o that matter at t (side: the
 * sign of the limit) up to count; how many were freed, 0 when none. */
KS_API int ks_mvls_var_bs_t(ks_mvls *sys, int o, int side, double t, int count);
/* Ties variables a and b (see the state table); err 0 or -1 .. -6. */
KS_API void ks_mvls_eq_var(ks_mvls *sys, int a, int b, int *err);
KS_API void ks_mvls_eq_mxi(ks_mvls *sys, int o1, const int *mxi1, int o2, const int *mxi2,
                           int *err);
/* The first k layers of direction d equal the last k; err 1 when
 * 2k > npw_d. */
KS_API void ks_mvls_eq_wrap_bnd(ks_mvls *sys, int o, int d, int k, int *err);
/* ks_mvls_eq_wrap_bnd with k = the degree in direction d. */
KS_API void ks_mvls_eq_per(ks_mvls *sys, int o, int d, int *err);
/* The layer i_d = 0 (side 0) or npw_d - 1 (side > 0) collapses to one point. */
KS_API void ks_mvls_eq_face(ks_mvls *sys, int o, int d, int side, int *err);
/* Ties from a surface set's forms and poles; err 1 without a surface. */
KS_API void ks_mvls_eq_srf_form_pole(ks_mvls *sys, int o, int *err);

/* ------------------------------------------- fixing, conditions, solving */

/* Numbers the unknowns and builds the collector; err 1 when a tie points
 * to a later variable, the system is fixed already or memory runs out. */
KS_API void ks_mvls_fix(ks_mvls *sys, int *err);
/* Removes every accumulated condition. */
KS_API void ks_mvls_zero(ks_mvls *sys, int *err);
KS_API void ks_lseq_zero(ks_lseq *coll, int *err);
/* Switches a fixed system to symbolic mode; err 1 when it is on already,
 * the system is not fixed or memory runs out. */
KS_API void ks_mvls_sym(ks_mvls *sys, int *err);
/* Submits the current condition as hard (soft with the given weight). */
KS_API void ks_mvls_submit_hc(ks_mvls *sys, int *err);
KS_API void ks_mvls_submit_sc(ks_mvls *sys, double weight, int *err);
KS_API void ks_lseq_submit_hc(ks_lseq *coll, int *err);
KS_API void ks_lseq_submit_sc(ks_lseq *coll, double weight, int *err);
/* Discards the current condition. */
KS_API void ks_lseq_clear_cond(ks_lseq *coll, int *err);
/* Solves and writes the solution into the control points; err 0, or 1 for
 * a singular system, an abort, a memory failure or an unfixed system (the
 * control points then stay as they were). */
KS_API void ks_mvls_solve(ks_mvls *sys, int *err);
KS_API void ks_mvls_solve_nopivot(ks_mvls *sys, int *err);
/* The symbolic solve: the solution with every symbolic variable at zero,
 * and in *mod the modifier that moves the control points per unit of each
 * symbolic parameter (null when there are none); the caller frees it with
 * ks_mvls_mod_delete.  Every variable in a symbolic state is set to zero.
 * err 1 for an unfixed system, a singular one, an abort or a memory failure:
 * *mod is then null and the control points stay as they were (the
 * collector must be zeroed and filled again before another solve). */
struct ks_mvls_mod;
KS_API void ks_mvls_solve_sym(ks_mvls *sys, struct ks_mvls_mod **mod, int *err);
/* Hard conditions submitted, and how many more fit; -1 for a null or
 * unfixed system. */
KS_API int ks_mvls_used_hard_freedom(ks_mvls *sys);
KS_API int ks_mvls_unused_hard_freedom(ks_mvls *sys);

KS_END_DECLS

#endif
