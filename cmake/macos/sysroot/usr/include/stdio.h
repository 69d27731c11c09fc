/* Minimal stand-in for the macOS SDK's <stdio.h>. FILE stays opaque here;
   the standard streams are the C library's __stdinp, __stdoutp, __stderrp. */
#pragma once
#include <stdarg.h>
#include <sys/_types.h>

/* With no body for struct __sFILE here, code can hold a FILE* but sizeof(FILE) or a member access
   does not compile. */
typedef struct __sFILE FILE;
typedef __darwin_off_t fpos_t;

/* fgetc and getc return int so that EOF stays apart from the byte values 0 to 255. Kept in a
   signed char, byte 0xFF becomes -1 and reads as the end of the file. */
#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

__BEGIN_DECLS
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
/* Expands to a variable that the C library defines, so it is no compile-time constant and cannot
   initialise a static object in C. */
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp

FILE* fopen(const char*, const char*);
int fclose(FILE*);
int fflush(FILE*);
size_t fread(void*, size_t, size_t, FILE*);
size_t fwrite(const void*, size_t, size_t, FILE*);
int fgetc(FILE*);
int fputc(int, FILE*);
char* fgets(char*, int, FILE*);
int fputs(const char*, FILE*);
int getc(FILE*);
int putc(int, FILE*);
int ungetc(int, FILE*);
int getchar(void);
int putchar(int);
int puts(const char*);
int fseek(FILE*, long, int);
long ftell(FILE*);
void rewind(FILE*);
int fgetpos(FILE*, fpos_t*);
int fsetpos(FILE*, const fpos_t*);
void clearerr(FILE*);
int feof(FILE*);
int ferror(FILE*);
void perror(const char*);
int remove(const char*);
int rename(const char*, const char*);
/* The two numbers are the positions of the format string and of the first argument checked against
   it, counted from 1; snprintf has its format third, hence 3, 4. */
int printf(const char*, ...) __attribute__((__format__(__printf__, 1, 2)));
int fprintf(FILE*, const char*, ...) __attribute__((__format__(__printf__, 2, 3)));
int sprintf(char*, const char*, ...) __attribute__((__format__(__printf__, 2, 3)));
int snprintf(char*, size_t, const char*, ...) __attribute__((__format__(__printf__, 3, 4)));
/* The 0 means that only the format string is checked, since a va_list hides its arguments from the
   compiler. */
int vprintf(const char*, va_list) __attribute__((__format__(__printf__, 1, 0)));
int vfprintf(FILE*, const char*, va_list) __attribute__((__format__(__printf__, 2, 0)));
int vsprintf(char*, const char*, va_list) __attribute__((__format__(__printf__, 2, 0)));
int vsnprintf(char*, size_t, const char*, va_list) __attribute__((__format__(__printf__, 3, 0)));
int scanf(const char*, ...);
int fscanf(FILE*, const char*, ...);
int sscanf(const char*, const char*, ...);
__END_DECLS
