// Scratch arrays of doubles for kernel routines: on the stack up to a small
// size, from the memory hooks beyond it.  C++ only, not exported.
#ifndef KS_OBJECT_SCRATCH_INTERNAL_H
#define KS_OBJECT_SCRATCH_INTERNAL_H

#include "object/hooks.h"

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

} // namespace ks

#endif
