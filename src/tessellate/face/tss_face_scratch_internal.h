// Scratch arrays of the face tessellation, taken through the memory hooks
// and given back when they go out of scope.
#ifndef KS_TESSELLATE_FACE_TSS_FACE_SCRATCH_INTERNAL_H
#define KS_TESSELLATE_FACE_TSS_FACE_SCRATCH_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

namespace tss_face {

template <class T> struct HookArray {
    T *p = nullptr;
    size_t n = 0;
    HookArray() = default;
    HookArray(const HookArray &) = delete;
    HookArray &operator=(const HookArray &) = delete;
    // false for a count below 1, one too large to address, or a refusal.
    bool get(int64_t count)
    {
        release();
        if (count <= 0 || (uint64_t)count > SIZE_MAX / sizeof(T))
            return false;
        p = static_cast<T *>(ks_al_mem((size_t)count * sizeof(T)));
        if (!p)
            return false;
        n = (size_t)count;
        return true;
    }
    void release()
    {
        if (p) {
            void *q = p;
            ks_dal_mem(&q, n * sizeof(T));
        }
        p = nullptr;
        n = 0;
    }
    ~HookArray() { release(); }
    T &operator[](size_t i) { return p[i]; }
};

} // namespace tss_face

#endif
