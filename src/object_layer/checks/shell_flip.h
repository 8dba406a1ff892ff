/* An undoable operation that makes every face of a shell carry its
 * orientation in its surface instead of in its normal-flip flag: each
 * flipped face is transposed (ks_face_trns), which turns its surface normal
 * over, and its flag cleared, so the face keeps its side.  Undo transposes
 * the same faces back and sets their flags again.
 *
 * C++ only.  The shell is not owned; the operation remembers the faces it
 * changed, which must outlive it until undone or forgotten. */
#ifndef KS_OBJECT_LAYER_SHELL_FLIP_H
#define KS_OBJECT_LAYER_SHELL_FLIP_H

#ifndef __cplusplus
#error "shell_flip.h is a C++ header"
#endif

#include "core/api.h"

struct ks_face;
struct ks_shell;

namespace zmKS {

class KS_API ksShellFlipNorm {
public:
    explicit ksShellFlipNorm(ks_shell *shell);
    // Copies take the shell, the done flag and the list of flipped faces; a
    // copy whose list storage is refused starts with an empty list.
    ksShellFlipNorm(const ksShellFlipNorm &other);
    ksShellFlipNorm &operator=(const ksShellFlipNorm &other);
    // Frees the list; faces and shell are left alone.
    ~ksShellFlipNorm();

    // Transposes every face of the shell's ring with its flip flag set,
    // clears the flag and lists the face.  A face whose entry in the list
    // cannot be stored (memory refused) is left as it is, flag set, so that
    // every change made stays undoable.  Nothing for a null shell or one
    // without faces.
    void doIt();
    // Transposes the listed faces back and sets their flags to 1, in list
    // order; the list stays.  Nothing without shell or faces.
    void undoIt();
    // Forgets the list.
    void noUndo();

private:
    bool append(ks_face *face);
    bool assign_list(const ksShellFlipNorm &other);
    void free_list();

    ks_shell *shell_;
    ks_face **faces_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    bool done_ = false;
};

} // namespace zmKS

#endif
