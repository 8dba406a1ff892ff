/* Deep copy of a shell. */
#ifndef KS_BOOLEAN_SHELL_COPY_H
#define KS_BOOLEAN_SHELL_COPY_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* A new shell: every face copied, the twin links re-made between trimming
 * edges of the copied faces, the source's owner and outer flag and a copy of
 * a valid box.  Null for null or when the copy cannot be made.
 *
 * This build does not copy shells: the answer is always null. */
KS_API ks_shell *ks_sh_copy(ks_shell *shell);

KS_END_DECLS

#endif
