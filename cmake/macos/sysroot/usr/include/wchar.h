/* Minimal stand-in for the macOS SDK's <wchar.h>: the types and the
   functions the C++ library's headers name. */
#pragma once
#include <sys/_types.h>

/* The cast gives the constant the type btowc returns; wint_t is a signed int here, so WEOF is
   negative. */
#define WEOF ((wint_t)-1)

__BEGIN_DECLS
size_t wcslen(const wchar_t*);
wchar_t* wcschr(const wchar_t*, wchar_t);
wchar_t* wcspbrk(const wchar_t*, const wchar_t*);
wchar_t* wcsrchr(const wchar_t*, wchar_t);
wchar_t* wcsstr(const wchar_t*, const wchar_t*);
int wcscmp(const wchar_t*, const wchar_t*);
int wcsncmp(const wchar_t*, const wchar_t*, size_t);
wchar_t* wmemchr(const wchar_t*, wchar_t, size_t);
int wmemcmp(const wchar_t*, const wchar_t*, size_t);
/* The count is in wide characters, not bytes: with a 4-byte wchar_t, 3 copies 12 bytes. */
wchar_t* wmemcpy(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemmove(wchar_t*, const wchar_t*, size_t);
wchar_t* wmemset(wchar_t*, wchar_t, size_t);
wint_t btowc(int);
int wctob(wint_t);
int mbsinit(const mbstate_t*);
size_t mbrlen(const char*, size_t, mbstate_t*);
/* Returns (size_t)-1 for an invalid sequence and (size_t)-2 for an incomplete one, so test for
   both before advancing by the result. */
size_t mbrtowc(wchar_t*, const char*, size_t, mbstate_t*);
size_t wcrtomb(char*, wchar_t, mbstate_t*);
__END_DECLS
