// The result shell of a boolean made of the operands' faces as they are.
// C++ only, not exported.
#ifndef KS_BOOLEAN_NEW_SHELL_INTERNAL_H
#define KS_BOOLEAN_NEW_SHELL_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

// A new shell over the faces of A followed by those of B, none of them cut
// (two shells that touch across a face, whose double walls the caller
// drops), its outer flag set as ks_sh_new_te_t sets it; both operands are
// left without faces.  Null with *err set (routine 6124: location 1 an
// operand without face, 2 a ring without prev link, 3 the shell's record
// refused) and the operands keeping their faces otherwise.
ks_shell *join_shells(ks_shell *A, ks_shell *B, int *err);

} // namespace ks

#endif
