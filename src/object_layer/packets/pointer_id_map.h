/* Integer ids for pointers, for kernel records that keep a reference to
 * another object in a 32-bit field.  Ids run up from 2^30, one per call,
 * are never reused, and stay registered until the library is unloaded. */
#ifndef KS_OBJECT_LAYER_POINTER_ID_MAP_H
#define KS_OBJECT_LAYER_POINTER_ID_MAP_H

#include "core/api.h"

KS_BEGIN_DECLS

/* A new id registered for pointer (two calls give two ids).  0, which is
 * never issued otherwise, when the ids are used up or memory runs out. */
KS_API int ks_ptr_to_int_generate_id(void *pointer);
/* The pointer registered under id; null for an id never issued (nothing is
 * added to the map). */
KS_API void *ks_ptr_to_int_lookup_id(int id);

KS_END_DECLS

#ifdef __cplusplus
namespace zmKS {
// Steps the map's next id past an issued one; at the largest int the ids
// are used up instead (no overflow).  Not exported.
void stepPointerId(int &next, bool &exhausted);
} // namespace zmKS
#endif

#endif
