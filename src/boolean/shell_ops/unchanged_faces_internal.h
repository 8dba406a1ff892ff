// What a boolean's result holds from its operands unchanged, for the
// answer check: the faces it need not check or integrate again.
#ifndef KS_BOOLEAN_UNCHANGED_FACES_INTERNAL_H
#define KS_BOOLEAN_UNCHANGED_FACES_INTERNAL_H

#include "boolean/shell_ops/answer_check_internal.h"
#include "growable_vector.h"
#include "object/topology/topology_records.h"

namespace ks {

// For each face of R in ring order, the face of A (operand 0) or B (1) it
// is, unchanged (surface and loops bit for bit, as a copy is) and bounding R on the side the operation turns that
// operand's faces to (B's turn over in a difference), or operand -1; and
// for each face of A and B whether R holds it so.  Each operand face is
// matched once.  False when memory runs out.
// Whether the face bounds its shell's solid on the side its surface's
// normal points away from (its flipnorm and the shell's outer flag each
// turn it over).
bool faces_inward(const ks_shell *shell, const ks_face *f);

struct FaceMatch {
    int operand, index; // -1 without a match
    ks_face *face;      // the operand's face, null without a match
    bool whole;         // the face itself, not a piece of it
};
bool match_faces(BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R, zm::vector<FaceMatch> &matches,
                 zm::vector<char> &kept_a, zm::vector<char> &kept_b);

// The rules of a sound closed shell for R, with what R holds from the
// operands unchanged taken as they came: the faces matched whole, and in a
// face on an operand face's surface the loops that face had.  The library's
// check of the rest, and for every face its links, its edges' twins and
// the shell's flags.  Each face of R that is not matched whole but lies on
// the surface of an operand face gets that face and its operand in its
// entry (index -1, whole false).
// Each loop of such a face that the operand face had is written to loops
// with that face's loop.  A loop that cannot be written for want of memory
// is left out (it is then measured anew).
struct LoopMatch {
    ks_face *r_face;
    ks_boundary *r_loop, *operand_loop;
    int operand; // 0 A, 1 B
};
bool result_sound(ks_shell *R, ks_shell *A, ks_shell *B, zm::vector<FaceMatch> &matches,
                  zm::vector<LoopMatch> &loops);

} // namespace ks

#endif
