// The run-time choice of a 256-bit (AVX2) form of a hot path: the processor
// is asked once, and tests may turn a form off to run the other one.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <atomic>

namespace ks {

inline bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Sets a form's switch: on only where the processor runs AVX2.  The
// previous setting (1 on, 0 off).
inline int set_wide_form(std::atomic<bool> &form, int on)
{
    const bool was = form.load();
    form.store(on != 0 && cpu_has_avx2());
    return was ? 1 : 0;
}

} // namespace ks
#endif
