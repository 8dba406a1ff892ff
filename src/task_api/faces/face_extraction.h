/* Taking the faces out of a shell at the task level, into a list or into a
 * face loop.  Both consume the shell: it is deleted (without its faces), and
 * the caller's pointer to it must not be used afterwards. */
#ifndef KS_TASK_API_FACE_EXTRACTION_H
#define KS_TASK_API_FACE_EXTRACTION_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Appends every face of the shell to the existing list *list as a member
 * the list does not own; twin links across the faces are dropped, each side
 * keeping its own copy of the edge curve, and the continuity codes of the
 * last face are marked for recomputation (slots kept).  0; -1 a null shell
 * or list, or a shell without faces; -2 a face could not be taken out or
 * appended (memory): the faces already appended are the caller's, the shell
 * keeps the rest and is not deleted. */
KS_API int KSI_extractFacesFromShell(ks_shell *shell, ks_list **list);
/* The same, the faces put into a face loop handed out in *loop; afterwards
 * every trimming edge without a twin and with a non-zero continuity code is
 * marked for recomputation (-1).  0; -1 as above; -2 a face could not be
 * taken out: *loop holds the faces taken out so far, the shell the rest. */
KS_API int KSI_extractFacesFromShell2(ks_shell *shell, ks_face **loop);

KS_END_DECLS

#endif
