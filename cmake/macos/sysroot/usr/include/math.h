/* Minimal stand-in for the macOS SDK's <math.h>: the classification values
   macOS uses, and the C library's functions in their three precisions. */
#pragma once
#include <sys/cdefs.h>

/* Numbering starts at 1, so no class, not even zero's, tests as false; compare a result with these
   names. */
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5

/* Compiler builtins make these constant expressions, usable in static initialisers without a call
   into the C library. INFINITY and NAN are floats and widen to double or long double unchanged. */
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")

/* The same types as their names say, which fits arithmetic done without extra precision
   (FLT_EVAL_METHOD 0). */
typedef float float_t;
typedef double double_t;

/* Gives the declarations C linkage under C++; without it their names would be mangled and not
   match the C library's symbols. */
__BEGIN_DECLS
/* double f(double), float ff(float), long double fl(long double); MATH2 with two arguments. */
#define __CORVANE_MATH1(f) \
    double f(double);      \
    float f##f(float);     \
    long double f##l(long double)
#define __CORVANE_MATH2(f)    \
    double f(double, double); \
    float f##f(float, float); \
    long double f##l(long double, long double)
__CORVANE_MATH1(acos);
/* Declares asin(double), asinf(float) and asinl(long double); the semicolon here ends the last
   one, which the macro leaves open. */
__CORVANE_MATH1(asin);
__CORVANE_MATH1(atan);
__CORVANE_MATH2(atan2);
__CORVANE_MATH1(cos);
__CORVANE_MATH1(sin);
__CORVANE_MATH1(tan);
__CORVANE_MATH1(acosh);
__CORVANE_MATH1(asinh);
__CORVANE_MATH1(atanh);
__CORVANE_MATH1(cosh);
__CORVANE_MATH1(sinh);
__CORVANE_MATH1(tanh);
__CORVANE_MATH1(exp);
__CORVANE_MATH1(exp2);
__CORVANE_MATH1(expm1);
__CORVANE_MATH1(log);
__CORVANE_MATH1(log10);
__CORVANE_MATH1(log1p);
__CORVANE_MATH1(log2);
__CORVANE_MATH1(logb);
__CORVANE_MATH1(cbrt);
__CORVANE_MATH1(sqrt);
__CORVANE_MATH2(hypot);
__CORVANE_MATH2(pow);
__CORVANE_MATH1(erf);
__CORVANE_MATH1(erfc);
__CORVANE_MATH1(lgamma);
__CORVANE_MATH1(tgamma);
__CORVANE_MATH1(ceil);
__CORVANE_MATH1(floor);
__CORVANE_MATH1(trunc);
__CORVANE_MATH1(round);
__CORVANE_MATH1(rint);
__CORVANE_MATH1(nearbyint);
__CORVANE_MATH1(fabs);
__CORVANE_MATH2(fmod);
__CORVANE_MATH2(remainder);
__CORVANE_MATH2(copysign);
__CORVANE_MATH2(nextafter);
__CORVANE_MATH2(fdim);
__CORVANE_MATH2(fmax);
__CORVANE_MATH2(fmin);
#undef __CORVANE_MATH1
#undef __CORVANE_MATH2
/* From here on the signatures fit neither macro, so each precision is written out. */
double fma(double, double, double);
float fmaf(float, float, float);
long double fmal(long double, long double, long double);
double frexp(double, int*);
float frexpf(float, int*);
long double frexpl(long double, int*);
double ldexp(double, int);
float ldexpf(float, int);
long double ldexpl(long double, int);
/* The pointer follows the precision here, while frexp's exponent is an int in all three. */
double modf(double, double*);
float modff(float, float*);
long double modfl(long double, long double*);
double scalbn(double, int);
float scalbnf(float, int);
long double scalbnl(long double, int);
double scalbln(double, long);
float scalblnf(float, long);
long double scalblnl(long double, long);
double remquo(double, double, int*);
float remquof(float, float, int*);
long double remquol(long double, long double, int*);
/* The second argument is long double in all three, so the two-argument macro would declare the
   wrong types. */
double nexttoward(double, long double);
float nexttowardf(float, long double);
long double nexttowardl(long double, long double);
int ilogb(double);
int ilogbf(float);
int ilogbl(long double);
/* lrint follows the current rounding mode, lround takes halves away from zero: by default 2.5
   gives 2 and 3. */
long lrint(double);
long lrintf(float);
long lrintl(long double);
long long llrint(double);
long long llrintf(float);
long long llrintl(long double);
long lround(double);
long lroundf(float);
long lroundl(long double);
long long llround(double);
long long llroundf(float);
long long llroundl(long double);
double nan(const char*);
float nanf(const char*);
long double nanl(const char*);
__END_DECLS
