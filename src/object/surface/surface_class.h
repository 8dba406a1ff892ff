/* Class KS_SURFACE (id 20, parent KS_POB2): its operations are reached
 * through the generic dispatchers (ks_check, ks_compare, ks_copy, ks_print,
 * ks_read, ks_write, ks_box, the maps, ks_domain, ks_eval2_n, ks_onetwo and
 * kin); the class record is registered by ks__register_SURFACE_ID
 * (object/surface_record.h).
 *
 * Body of a surface in the object file, big-endian: the ints dim, formu,
 * formv, stype, mu, mv, nu, nv, ratu, ratv, poleu, polev; the u knot runs of
 * the row through node0 from its first column and the v knot runs of the
 * column through node0 from its bottom row, each a pair (int multiplicity,
 * double value), adding up to nu + 2mu - 1 and nv + 2mv - 1 nodes; the
 * (nu + mu)(nv + mv) control points row by row from node0, u varying
 * fastest, dim doubles each (one more, the weight, when ratu or ratv is not
 * 0); then the box record.  A reader refuses degrees and dimensions above
 * those of splines (KS_BS_MAX_DEGREE, KS_BS_MAX_DIM), grids whose node
 * count does not fit an int, forms outside 0 .. 2, and knots, control
 * points or box corners that are not finite; the writer answers -1 for such
 * a surface before it writes anything. */
#ifndef KS_OBJECT_SURFACE_CLASS_H
#define KS_OBJECT_SURFACE_CLASS_H

#include "core/api.h"
#include "object/spline/spline_class.h"
#include "object/surface/surface_record.h"

#endif
