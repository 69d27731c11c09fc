/* Minimal stand-in for the macOS SDK's <string.h>. */
#pragma once
#include <sys/_types.h>

__BEGIN_DECLS
void* memchr(const void*, int, size_t);
int memcmp(const void*, const void*, size_t);
/* The two ranges must not overlap; memmove accepts ranges that do. */
void* memcpy(void*, const void*, size_t);
void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t);
char* strcat(char*, const char*);
char* strchr(const char*, int);
int strcmp(const char*, const char*);
int strcoll(const char*, const char*);
char* strcpy(char*, const char*);
size_t strcspn(const char*, const char*);
char* strerror(int);
size_t strlen(const char*);
size_t strnlen(const char*, size_t);
char* strncat(char*, const char*, size_t);
int strncmp(const char*, const char*, size_t);
/* Writes no terminator when the source has at least as many characters as the count: copying
   "abcd" with count 4 leaves the result unterminated. */
char* strncpy(char*, const char*, size_t);
char* strpbrk(const char*, const char*);
char* strrchr(const char*, int);
size_t strspn(const char*, const char*);
char* strstr(const char*, const char*);
/* Writes terminators into the string and keeps its place between calls, which pass null to
   continue. */
char* strtok(char*, const char*);
size_t strxfrm(char*, const char*, size_t);
__END_DECLS
