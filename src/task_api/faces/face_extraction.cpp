// Taking the faces out of a shell at the task level.
#include "task_api/faces/face_extraction.h"

#include "topology/classification/edge_continuity.h"
#include "boolean/records/face_extraction.h"
#include "boolean/shell_ops/shell_connectivity.h"
#include "object/model/generic.h"

namespace {

int face_count(const ks_shell *shell)
{
    int count = 0;
    const ks_face *f = shell->face0;
    do {
        ++count;
        f = f->next;
    } while (f && f != shell->face0);
    return count;
}

// Takes the shell's first face out; the last one is only made ownerless,
// its continuity codes marked for recomputation.  Null when the kernel
// cannot take it out.
ks_face *take_first(ks_shell *shell, bool last)
{
    ks_face *face = shell->face0;
    if (!last)
        return ks_face_ext(shell, face) == 1 ? face : nullptr;
    ks_face_ext(shell, face);
    face->next = face->prev = face;
    face->owner = nullptr;
    ks_reset_face_gcon(face, 2);
    return face;
}

void delete_emptied(ks_shell *shell)
{
    shell->face0 = nullptr;
    ks_ob *ob = shell;
    ks_delete(&ob);
}

} // namespace

int KSI_extractFacesFromShell(ks_shell *shell, ks_list **list)
{
    if (!shell || !shell->face0 || !list || !*list)
        return -1;
    ks_list *l = *list;
    for (int left = face_count(shell); left > 0; --left) {
        // The link comes first, so that a refused one leaves the face where
        // it was.
        const int before = l->length;
        ks_add_link(l, shell->face0, 0);
        if (l->length == before)
            return -2;
        if (!take_first(shell, left == 1)) {
            ks_del_link(l);
            return -2;
        }
    }
    delete_emptied(shell);
    return 0;
}

int KSI_extractFacesFromShell2(ks_shell *shell, ks_face **loop)
{
    if (!shell || !shell->face0 || !loop)
        return -1;
    *loop = nullptr;
    for (int left = face_count(shell); left > 0; --left) {
        ks_face *face = take_first(shell, left == 1);
        if (!face)
            return -2;
        ks_f_add_to_loop(face, loop);
    }
    delete_emptied(shell);
    ks_face *f = *loop;
    do {
        for (ks_boundary *b = f->ob; b;) {
            for (ks_tedge *te = b->te0; te;) {
                if (!te->twin && te->gcon != 0)
                    te->gcon = -1;
                te = te->next == b->te0 ? nullptr : te->next;
            }
            b = b->next == f->ob ? nullptr : b->next;
        }
        f = f->next;
    } while (f && f != *loop);
    return 0;
}
