/* Minimal stand-in for the macOS SDK's <errno.h>: errno lives behind
   __error(), and the codes have macOS's values. */
#pragma once
#include <sys/cdefs.h>

__BEGIN_DECLS
extern int* __error(void);
__END_DECLS
#define errno (*__error())

#define EINTR 4
#define ENOMEM 12
#define EBUSY 16
#define EINVAL 22
#define EDOM 33
#define ERANGE 34
#define EAGAIN 35
#define ETIMEDOUT 60
#define EILSEQ 92
