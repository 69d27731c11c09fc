/* Minimal stand-in for the macOS SDK's <sys/cdefs.h>: C linkage for C++. */
#pragma once
#ifdef __cplusplus
#define __BEGIN_DECLS extern "C" {
#define __END_DECLS }
#else
#define __BEGIN_DECLS
#define __END_DECLS
#endif
