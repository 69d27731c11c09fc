// Pixel types, frames and pixel formats as the host hands them to an effect.
// Our own declarations of the host interface; a build against the vendor's
// kit replaces this folder.
#pragma once

#include <cstdint>

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef uint8_t PF_Boolean;
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef int32_t PF_Fixed;  // signed 16.16 fixed point

// Channels lie in memory as alpha, red, green, blue.
struct PF_Pixel {
    A_u_char alpha;
    A_u_char red;
    A_u_char green;
    A_u_char blue;
};
typedef PF_Pixel PF_Pixel8;

// 16-bit channels run from 0 to 32768 (full scale is 32768, not 65535).
struct PF_Pixel16 {
    A_u_short alpha;
    A_u_short red;
    A_u_short green;
    A_u_short blue;
};

struct PF_PixelFloat {
    PF_FpShort alpha;
    PF_FpShort red;
    PF_FpShort green;
    PF_FpShort blue;
};
typedef PF_PixelFloat PF_Pixel32;

struct PF_LRect {
    A_long left;
    A_long top;
    A_long right;
    A_long bottom;
};
typedef PF_LRect PF_Rect;

enum : A_long {
    PF_WorldFlag_DEEP = 1L << 0,
    PF_WorldFlag_WRITEABLE = 1L << 1,
};
typedef A_long PF_WorldFlags;

// One frame of pixels. Pixel (x, y) lies at data + y * rowbytes + x * pixel size;
// rowbytes is signed, so rows may run bottom-up in memory.
struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    PF_WorldFlags world_flags;
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_LRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    A_long pix_aspect_ratio_num;
    A_long pix_aspect_ratio_den;
    void* reserved2;
    A_long reserved3;
    void* reserved_long2;
    A_long reserved_long3;
};
typedef PF_LayerDef PF_EffectWorld;

// Pixel formats, as four-character codes.
typedef A_long PF_PixelFormat;
enum : A_long {
    PF_PixelFormat_ARGB32 = 0x61726762,   // 'argb'
    PF_PixelFormat_ARGB64 = 0x61623634,   // 'ab64'
    PF_PixelFormat_ARGB128 = 0x61313238,  // 'a128'
    PF_PixelFormat_INVALID = 0x62616466,  // 'badf'
};
