/*
 * Moves the orientation of a shell's flagged faces out of their flip flags by transposing them,
 * and keeps a list of the faces touched so that the step can be reversed. doIt fills the list
 * while walking the face ring, undoIt replays it without emptying it, and noUndo drops it. The
 * list is a growing array from the kernel's memory hooks.
 */
#include "object_layer/checks/shell_flip.h"

#include <cstddef>
#include <cstring>

#include "boolean/records/orientation_edits.h"
#include "core/hooks.h"
#include "object/topology/topology_records.h"

namespace zmKS {

ksShellFlipNorm::ksShellFlipNorm(ks_shell *shell) : shell_(shell) {}

ksShellFlipNorm::ksShellFlipNorm(const ksShellFlipNorm &other)
    : shell_(other.shell_), done_(other.done_)
{
    assign_list(other);
}

ksShellFlipNorm &ksShellFlipNorm::operator=(const ksShellFlipNorm &other)
{
    // Assigning to itself must do nothing, because assign_list frees this object's list before it
    // reads the other one.
    if (this != &other) {
        shell_ = other.shell_;
        done_ = other.done_;
        assign_list(other);
    }
    return *this;
}

ksShellFlipNorm::~ksShellFlipNorm() { free_list(); }

void ksShellFlipNorm::free_list()
{
    if (faces_) {
        // The release needs the size of the allocation, hence capacity_ and not count_.
        void *p = faces_;
        ks_dal_mem(&p, static_cast<std::size_t>(capacity_) * sizeof(ks_face *));
    }
    faces_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

bool ksShellFlipNorm::assign_list(const ksShellFlipNorm &other)
{
    free_list();
    if (other.count_ == 0)
        return true;
    const std::size_t bytes = static_cast<std::size_t>(other.count_) * sizeof(ks_face *);
    void *block = ks_al_mem(bytes);
    if (!block)
        return false;
    faces_ = static_cast<ks_face **>(block);
    std::memcpy(faces_, other.faces_, bytes);
    // The block was sized for the used entries alone, so a source with 5 of 8 slots filled gives a
    // copy with capacity 5.
    count_ = capacity_ = other.count_;
    return true;
}

bool ksShellFlipNorm::append(ks_face *face)
{
    if (count_ == capacity_) {
        // Doubling stops above 2^28 entries, so the new capacity is at most 2^29 and stays within
        // int.
        if (capacity_ > (1 << 28))
            return false;
        const int grown = capacity_ ? 2 * capacity_ : 8;
        void *block = ks_al_mem(static_cast<std::size_t>(grown) * sizeof(ks_face *));
        if (!block)
            return false;
        ks_face **fresh = static_cast<ks_face **>(block);
        if (count_)
            std::memcpy(fresh, faces_, static_cast<std::size_t>(count_) * sizeof(ks_face *));
        // free_list zeroes count_, so the count is saved across the call.
        const int kept = count_;
        free_list();
        faces_ = fresh;
        count_ = kept;
        capacity_ = grown;
    }
    faces_[count_++] = face;
    return true;
}

void ksShellFlipNorm::doIt()
{
    done_ = true;
    if (!shell_ || !shell_->face0)
        return;
    ks_face *const first = shell_->face0;
    ks_face *f = first;
    do {
        // Listed first: a face is changed only when its undo is recorded.
        // A face without surface is not transposed and keeps its flag.
        if (f->flipnorm != 0 && append(f) && ks_face_trns(f) != 1)
            f->flipnorm = 0;
        f = f->next;
    } while (f && f != first);
}

void ksShellFlipNorm::undoIt()
{
    done_ = false;
    if (!shell_ || !shell_->face0)
        return;
    for (int i = 0; i < count_; ++i) {
        ks_face_trns(faces_[i]);
        faces_[i]->flipnorm = 1;
    }
}

void ksShellFlipNorm::noUndo()
{
    done_ = false;
    free_list();
}

} // namespace zmKS
