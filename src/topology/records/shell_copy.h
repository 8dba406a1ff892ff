/* Deep copy of a shell. */
#ifndef KS_BOOLEAN_SHELL_COPY_H
#define KS_BOOLEAN_SHELL_COPY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new shell: every face copied in ring order as ks_face_copy does without
 * twin curves, the twin links re-made among the trimming edges of the
 * copies (twins outside the shell are not kept), the source's owner (the
 * part's ring of shells is not touched) and outer flag and a copy of a
 * valid box.  The new shell is a ring of one.  Null for null or a
 * non-shell, a broken face, loop or edge ring, and when memory runs out
 * (nothing is then left over). */
KS_API ks_shell *ks_sh_copy(ks_shell *shell);

KS_END_DECLS

#endif
