/* The modifier of a symbolically solved least-squares system, the small
 * accessors of a system, and the direction conditions of a deformation of
 * space.
 *
 * ks_mvls_solve_sym solves a system with its symbolic parameters at zero and
 * hands back a modifier holding, per parameter, the solved values that
 * depend on it (their addresses inside the objects' control points) and the
 * coefficients of that dependence.  Giving a parameter a value then moves
 * its dependents at once, without solving again.  The objects whose control
 * points the modifier addresses must outlive it and must not be rebuilt.
 *
 * Rows are what get, set and increment address: in the vector model row k
 * is parameter k (width doubles); in the scalar model with groups row k is
 * the sizes[k] parameters from offsets[k] on; in the scalar model without
 * groups row k is the width parameters k * width .. k * width + width - 1.
 *
 * Nothing here calls the error hook; failures come back through err. */
#ifndef KS_NUMERICS_LEAST_SQUARES_MODIFIER_H
#define KS_NUMERICS_LEAST_SQUARES_MODIFIER_H

#include "least_squares/least_squares.h"
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

typedef struct ks_mvls_mod {
    int model;        /* -1 just allocated, else the system's model (0 scalar, 1 vector) */
    int nsym;         /* symbolic parameters */
    int *counts;      /* nsym: dependents of each parameter */
    double **coefs;   /* nsym lists of counts[k] coefficients */
    double ***targets; /* nsym lists of counts[k] addresses of solved values */
    int total;        /* length of values */
    double *values;   /* the parameters' present values, zero after initialisation */
    int ngroups;      /* scalar model: row sizes, or 0 */
    int *sizes;       /* ngroups */
    int *offsets;     /* ngroups, running sums of sizes */
    int width;        /* the system's dim0 */
} ks_mvls_mod;

/* A new modifier: model -1, every count 0, every pointer null; null when
 * memory runs out. */
KS_API ks_mvls_mod *ks_mvls_mod_al(void);
/* Gives the modifier zeroed values of width * nsym doubles and drops its
 * groups.  vdim 0 keeps the width; another vdim becomes the width, except
 * that a vector-model modifier accepts only its own width.  Returns the
 * width; 0 with err 1 for a wrong or negative vdim or when memory runs out
 * (the modifier is then unchanged). */
KS_API int ks_mvls_mod_init(ks_mvls_mod *mod, int vdim, int *err);
/* Scalar model only: n rows of the given sizes over zeroed values of
 * their sum.  err 1 for another model, a negative n or size, a sum beyond
 * an int or when memory runs out (the modifier is then unchanged). */
KS_API void ks_mvls_mod_init_vdim(ks_mvls_mod *mod, int n, const int *sizes, int *err);
/* Row k's present value into out.  err 1 when k is not a row. */
KS_API void ks_mvls_mod_get(ks_mvls_mod *mod, int k, double *out, int *err);
/* Adds delta to row k and moves every dependent of its parameters by
 * coefficient times delta.  err 1 when k is not a row (nothing moves). */
KS_API void ks_mvls_mod_inc(ks_mvls_mod *mod, int k, const double *delta, int *err);
/* ks_mvls_mod_inc with delta = value - row k's present value; value is
 * only read.  err 1 when k is not a row. */
KS_API void ks_mvls_mod_set(ks_mvls_mod *mod, int k, const double *value, int *err);
/* Frees the modifier; *mod becomes null.  Nothing for a null pointer. */
KS_API void ks_mvls_mod_delete(ks_mvls_mod **mod, int *err);
/* Frees the n lists of addresses and coefficients and the three arrays;
 * the caller's pointers become null.  Nothing when n = 0. */
KS_API void ks_mvls_db_sym(int n, int **counts, double ****targets, double ***coefs, int *err);

/* The system's model; -1 for a null system. */
KS_API int ks_mvls_model(ks_mvls *sys);
/* The dimension of set o; -1 when there is no such set. */
KS_API int ks_mvls_dim(ks_mvls *sys, int o);
/* The spline or surface of set o; null for a free-standing set or when
 * there is no such set. */
KS_API ks_ob *ks_mvls_aob(ks_mvls *sys, int o);
/* The last set whose object is obj; -1 when none. */
KS_API int ks_mvls_aob_index(ks_mvls *sys, ks_ob *obj);

/* Two hard rows on a set of three parameters and three coordinates: the
 * plane of parameter space through params with normal q maps to a surface
 * element with normal r.  err is the code of the last submission, the code
 * of a row that could not be built (that row is not submitted), or 1 for a
 * zero q or r. */
KS_API void ks_mvs3_modify_normal_h(ks_mvls *sys, int o, const double *params, const double *q,
                                    const double *r, int *err);
/* Two hard rows: the parameter-space direction q at params maps to a
 * vector parallel to r.  err is the code of the last submission. */
KS_API void ks_mvs3_modify_direction_h(ks_mvls *sys, int o, const double *params,
                                       const double *q, const double *r, int *err);

KS_END_DECLS

#endif
