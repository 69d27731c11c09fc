/* Minimal stand-in for the macOS SDK's <time.h>. */
#pragma once
#include <sys/_types.h>

/* Months count from 0 and years from 1900: March 2024 is tm_mon 2, tm_year 124. */
struct tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};

/* Divides clock() into seconds: 2500000 ticks are 2.5. */
#define CLOCKS_PER_SEC 1000000

__BEGIN_DECLS
clock_t clock(void);
time_t time(time_t*);
double difftime(time_t, time_t);
time_t mktime(struct tm*);
int nanosleep(const struct timespec*, struct timespec*);
__END_DECLS
