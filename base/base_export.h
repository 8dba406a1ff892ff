/* Export mark of the base library's classes: the kernel is built with hidden
 * visibility, and hosts use these classes directly. */
#ifndef KS_BASE_EXPORT_H
#define KS_BASE_EXPORT_H

#if defined(_WIN32)
#  if defined(PNKS_BUILDING)
#    define ZM_BASE_API __declspec(dllexport)
#  else
#    define ZM_BASE_API __declspec(dllimport)
#  endif
#else
#  define ZM_BASE_API __attribute__((visibility("default")))
#endif

#endif
