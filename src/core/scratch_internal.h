// Scratch arrays of doubles for kernel routines: on the stack up to a small
// size, from the memory hooks beyond it.  C++ only, not exported.
#ifndef KS_OBJECT_SCRATCH_INTERNAL_H
#define KS_OBJECT_SCRATCH_INTERNAL_H

#include "core/hooks.h"

namespace ks {

template <int StackSize = 16> class scratch {
public:
    explicit scratch(int n) : n_(n > 0 ? n : 0)
    {
        data_ = n_ <= StackSize ? stack_ : ks_al_dbl(n_);
    }
    ~scratch()
    {
        if (data_ && data_ != stack_)
            ks_dal_dbl(&data_, n_);
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;

    // Null only when a large block could not be had.
    double *get() { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    int n_;
    double stack_[StackSize];
    double *data_;
};

// A block of count items: the caller's stack block when its stack_count
// items hold them, else one from the ks_alloca hook kept on list (given back
// by ks_alloca_end on that list); null when the hook has nothing.
template <class T> T *stack_or_alloca(T *stack, long long stack_count, long long count, void **list)
{
    if (count <= stack_count)
        return stack;
    return static_cast<T *>(ks_alloca(list, static_cast<size_t>(count) * sizeof(T)));
}

} // namespace ks

#endif
