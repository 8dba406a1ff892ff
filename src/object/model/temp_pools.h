/* Pools of temporary one-span Bezier splines, one-patch Bezier surfaces and
 * min/max boxes.
 *
 * Much geometry code turns a span into a Bezier piece for a moment and throws
 * it away again.  The pools keep such pieces, keyed by their shape, so that
 * the next request reuses a node chain (or node grid) and its control-point
 * storage instead of building it anew:
 *
 *   boxes     key d, 1 .. 4                               at most 660 per key
 *   splines   key (m, f), m 0 .. 32, f = d (+ 1 rational)  0 .. 4, 10 per key
 *   patches   key (mu, mv, f), likewise, f counting a weight when either
 *             direction is rational,                       10 per key
 *
 * A rational 3-D piece and a plain 4-D piece of the same degrees share one
 * list: they need the same control-point storage.
 *
 * The pools are on only while the host has installed both lock hooks
 * (ks_lock and ks_unlock); without them every get builds and every return
 * deletes, except within a call that keeps its own pieces on its thread for
 * the length of the call (boxes, splines and patches of degree up to 7
 * each way; see temp_scope_internal.h).
 * The hooks bracket the list access alone: objects are built, reshaped and
 * deleted outside the lock.  A pool is created by the first
 * return to it and registers its release function with ks_ws_log, so
 * ks_cleanup frees every pooled object; the next return creates the pool
 * again.
 *
 * A pooled piece waits in a neutral state: its dimension field holds f, its
 * rational flags, special-form code, closure and pole flags are 0, it has no
 * derived data and no box (the box went to the box pool). */
#ifndef KS_OBJECT_TEMP_POOLS_H
#define KS_OBJECT_TEMP_POOLS_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------------------ boxes */

/* A box of dimension d (d >= 1) marked empty (min[0] = 1, max[0] = -1; the
 * other coordinates of a reused box keep old values); null for d < 1 or when
 * memory runs out. */
KS_API ks_mmbox *ks_get_box(int d);
/* Gives the box back: kept when the pools are on, 1 <= d <= 4, the list of d
 * holds fewer than 660 boxes and the box has both arrays, freed otherwise.
 * *box becomes null.  Nothing for a null address or box. */
KS_API void ks_ret_box(ks_mmbox **box, int d);

/* ---------------------------------------------------- Bezier splines */

/* A new one-span spline of degree m (a ring of one) whose m start nodes share
 * one knot 0 and whose m end nodes share one knot 1, for any form; control
 * points unset.  Null when the spline cannot be built. */
KS_API ks_spline *ks_bld_bs_Bez(int d, int ctype, int m, int rat, int form);
/* A one-span Bezier spline of degree m, dimension d, with the given rational
 * flag and special-form code, knots 0 and 1 and its cursor on node0; from the
 * pool (with an empty box, no derived data, form 0) when it holds one of that
 * shape, else from ks_bld_bs_Bez with form 0.  The caller fills the control
 * points.  Null when the spline cannot be built. */
KS_API ks_spline *ks_Bez_get(int m, int rat, int ctype, int d);
/* Gives the spline back.  A one-span spline of a pooled shape is kept while
 * its list holds fewer than 10; any other spline has its ring pointers
 * cleared (its neighbours are not relinked) and is deleted.  *bs becomes
 * null.  Nothing for a null address or spline. */
KS_API void ks_Bez_ret(ks_spline **bs);

/* ---------------------------------------------------- Bezier patches */

/* A one-patch Bezier surface of degrees mu, mv, dimension d and the given
 * rational flags, with knots 0 and 1 in both directions; from the pool (with
 * an empty box and no derived data) when it holds one of that shape, else
 * from ks_bld_srf_Bez(d, 0, mu, mv, ratu, ratv, 0, 0).  Null when the surface
 * cannot be built. */
KS_API ks_surface *ks_get_bi_Bez(int mu, int mv, int ratu, int ratv, int d);
/* Gives the patch back: a one-patch surface of a pooled shape is kept while
 * its list holds fewer than 10, anything else is deleted.  *srf becomes null.
 * Nothing for a null address or surface. */
KS_API void ks_ret_bi_Bez(ks_surface **srf);

/* ---------------------------------------------------- release functions */

/* Each frees every object of its pool and marks the pool as not created.
 * ks_cleanup calls them; a host may call them directly. */
KS_API void ks_free_box_store(void);
KS_API void ks_Bez_free(void);
KS_API void ks_bi_Bez_free(void);

KS_END_DECLS

#endif
