/* Taking a face out of a shell. */
#ifndef KS_BOOLEAN_FACE_EXTRACTION_H
#define KS_BOOLEAN_FACE_EXTRACTION_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Takes face out of the shell's face ring: its continuity codes are reset
 * (slots kept); every trimming edge of it whose twin lies in another face
 * loses that twin, both ways, and of the two the one without a 3-D curve
 * receives a copy of the other's (the former twin's code becomes -1).  The
 * face becomes a ring of one without owner, the shell's first face moves on
 * when it was the face, the shell's box is dropped and a shell with a non-
 * zero outer flag has it set again (ks_sh_set_outer).
 * 1 when done; 0 when the face is not in the shell (nothing changed) or was
 * its only face (the shell is then left without faces, the face ownerless);
 * -1 when a curve copy cannot be made (nothing changed). */
KS_API int ks_face_ext(ks_shell *shell, ks_face *face);

KS_END_DECLS

#endif
