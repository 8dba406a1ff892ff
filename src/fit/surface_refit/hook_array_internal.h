// A fixed-capacity array of plain items whose block comes from the memory
// hooks, for the work arrays of the surface refits.  C++ only, not exported.
#ifndef KS_FIT_SURFACE_REFIT_HOOK_ARRAY_INTERNAL_H
#define KS_FIT_SURFACE_REFIT_HOOK_ARRAY_INTERNAL_H

#include <cstddef>

#include "core/hooks.h"

namespace ks_fit {

template <class T> class HookArray {
public:
    HookArray() = default;
    explicit HookArray(long long cap) { reserve(cap); }
    ~HookArray() { clear(); }
    HookArray(const HookArray &) = delete;
    HookArray &operator=(const HookArray &) = delete;

    // A block of cap items (the old one freed); false when cap is not
    // positive or too large, or memory is refused (the array is then empty).
    bool reserve(long long cap)
    {
        clear();
        if (cap <= 0 || cap > (1LL << 40) / static_cast<long long>(sizeof(T)))
            return false;
        data_ = static_cast<T *>(ks_al_mem(static_cast<size_t>(cap) * sizeof(T)));
        if (!data_)
            return false;
        cap_ = cap;
        return true;
    }
    void clear()
    {
        if (data_) {
            void *p = data_;
            ks_dal_mem(&p, static_cast<size_t>(cap_) * sizeof(T));
        }
        data_ = nullptr;
        cap_ = 0;
        size_ = 0;
    }
    // False when the array is full.
    bool push(const T &x)
    {
        if (size_ >= cap_)
            return false;
        data_[size_++] = x;
        return true;
    }
    void resize_to(long long n) { size_ = n < cap_ ? (n > 0 ? n : 0) : cap_; }
    bool ok() const { return data_ != nullptr; }
    long long size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](long long i) { return data_[i]; }
    const T &operator[](long long i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    T *data() { return data_; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }

private:
    T *data_ = nullptr;
    long long cap_ = 0, size_ = 0;
};

} // namespace ks_fit

#endif
