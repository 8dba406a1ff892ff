/* Shells and parts made from faces, surfaces and shells. */
#ifndef KS_BOOLEAN_SHELL_FROM_FACE_H
#define KS_BOOLEAN_SHELL_FROM_FACE_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* A new shell holding the ring of faces that face belongs to (the shell
 * becomes their owner), its outer flag set by ks_sh_set_outer.  Null for a
 * null or non-face argument, for a face that already belongs to a shell, and
 * when memory runs out (the faces then stay as they were). */
KS_API ks_shell *ks_sh_face(ks_face *face);

/* A new shell holding one untrimmed face on srf (ks_face_srf, which takes
 * the surface over).  Null for a null argument or when either cannot be
 * made; the surface then stays the caller's. */
KS_API ks_shell *ks_sh_srf(struct ks_surface *srf);

/* A new part holding the ring of shells that shell belongs to (the part
 * becomes their owner).  Null for a null or non-shell argument, for a shell
 * that already belongs to a part, and when memory runs out. */
KS_API ks_part *ks_part_sh(ks_shell *shell);

KS_END_DECLS

#endif
