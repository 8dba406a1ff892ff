/* The check every IGES converter applies to the object it made. */
#ifndef KS_SIMPLE_API_IGES_CHECK_H
#define KS_SIMPLE_API_IGES_CHECK_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Checks *ob, made for an entity of the given type (used in messages):
 *   0   sound;
 *   99  kept with a warning: a surface with creases, or any flaw while
 *       result checking is off;
 *   -98 nothing made (null address, null object or an unreadable one);
 *       *ob is nulled;
 *   -99 flawed while checking is on: the object is deleted, *ob nulled.
 * A surface with coincident control points on a non-singular edge has them
 * welded at the object tolerance first; a list with a bad member has each
 * member checked in turn and is deleted when any of them fails. */
KS_API int ks_iges_check(ks_ob **ob, int type);

KS_END_DECLS

#endif
