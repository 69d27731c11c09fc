/* Minimal stand-in for the macOS SDK's <stdlib.h>. */
#pragma once
#include <sys/_types.h>

/* div returns this struct by value, so member order and types must match the C library's binary.
   Division truncates toward zero: div(-7, 2) gives quot -3 and rem -1. */
typedef struct {
    int quot, rem;
} div_t;
typedef struct {
    long quot, rem;
} ldiv_t;
typedef struct {
    long long quot, rem;
} lldiv_t;

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

__BEGIN_DECLS
void* malloc(size_t);
void* calloc(size_t, size_t);
void* realloc(void*, size_t);
void free(void*);
int posix_memalign(void**, size_t, size_t);
/* With a deployment target below 10.15 the symbol is linked weakly and may be null at run time, so
   calls need an availability check; posix_memalign carries no such limit. */
void* aligned_alloc(size_t, size_t) __attribute__((availability(macos, introduced = 10.15)));
void abort(void) __attribute__((__noreturn__));
void exit(int) __attribute__((__noreturn__));
void _Exit(int) __attribute__((__noreturn__));
int atexit(void (*)(void));
char* getenv(const char*);
/* The result depends on the argument alone, so the compiler may merge repeated calls. abs(INT_MIN)
   overflows. */
int abs(int) __attribute__((__const__));
long labs(long) __attribute__((__const__));
long long llabs(long long);
div_t div(int, int) __attribute__((__const__));
ldiv_t ldiv(long, long) __attribute__((__const__));
lldiv_t lldiv(long long, long long);
double atof(const char*);
int atoi(const char*);
long atol(const char*);
long long atoll(const char*);
double strtod(const char*, char**);
float strtof(const char*, char**);
long double strtold(const char*, char**);
long strtol(const char*, char**, int);
long long strtoll(const char*, char**, int);
unsigned long strtoul(const char*, char**, int);
unsigned long long strtoull(const char*, char**, int);
void qsort(void*, size_t, size_t, int (*)(const void*, const void*));
/* The array must already be sorted in the order the comparison function defines. */
void* bsearch(const void*, const void*, size_t, size_t, int (*)(const void*, const void*));
__END_DECLS
