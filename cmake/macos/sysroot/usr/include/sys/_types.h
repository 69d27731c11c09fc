/* Minimal stand-in for the macOS SDK's <sys/_types.h>: the basic types with
   the widths macOS gives them on x86-64 and arm64 (both LP64). */
#pragma once
#include <sys/cdefs.h>

typedef __SIZE_TYPE__ size_t;
typedef long ssize_t;
typedef long time_t;
typedef unsigned long clock_t;
typedef long long __darwin_off_t;
typedef int wint_t; /* int on macOS, unlike glibc */
typedef union {
    char __mbstate8[128];
    long long _mbstateL;
} __mbstate_t;
typedef __mbstate_t mbstate_t;

struct timespec {
    time_t tv_sec;
    long tv_nsec;
};

#ifndef NULL
#ifdef __cplusplus
#define NULL __null
#else
#define NULL ((void*)0)
#endif
#endif
