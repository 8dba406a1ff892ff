/* Arc length of splines and curves, with a per-spline cache of span lengths. */
#ifndef KS_EVAL_ARC_LENGTH_H
#define KS_EVAL_ARC_LENGTH_H

#include "object/api.h"

KS_BEGIN_DECLS

struct ks_cnode;

/* One non-empty span of the cached spline: its starting knot node and length. */
typedef struct ks_lsp {
    struct ks_lsp *next, *prev; /* ring in chain order */
    struct ks_cnode *node;
    double len;
} ks_lsp;

/* The arc-length cache of a spline, kept in its derived data. */
typedef struct ks_lbs {
    double tol;   /* tolerance it was computed with */
    double total; /* the spline's length */
    ks_lsp *lsp0; /* first cell, or null */
} ks_lbs;

/* A new cache with total 0 and no cells. */
KS_API ks_lbs *ks_bld_lbs(double tol);
/* Frees the cells and the cache and nulls the pointer. */
KS_API void ks_db_lbs(ks_lbs **lbs);
/* A new cell holding node, linked after cell (a ring of one when null). */
KS_API ks_lsp *ks_bld_lsp(ks_lsp *cell, struct ks_cnode *node);

KS_END_DECLS

#endif
