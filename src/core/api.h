/* Linkage and export macros shared by every public kernel header. */
#ifndef KS_OBJECT_API_H
#define KS_OBJECT_API_H

#if defined(_WIN32)
#  if defined(PNKS_BUILDING)
#    define KS_API __declspec(dllexport)
#  else
#    define KS_API __declspec(dllimport)
#  endif
#else
#  define KS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KS_BEGIN_DECLS extern "C" {
#  define KS_END_DECLS }
#else
#  define KS_BEGIN_DECLS
#  define KS_END_DECLS
#endif

#endif
