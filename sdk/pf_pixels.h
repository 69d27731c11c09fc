// Pixel types, frames and pixel formats as the host hands them to an effect.
// Our own declarations of the host interface, laid out as the host lays out
// its records (64-bit pointers, 32-bit A_long, natural alignment: Windows x64,
// macOS x86-64 and arm64). The offsets are pinned below each record, so an
// edit that moves a field fails to compile. A build against the vendor's kit
// replaces this folder; each block's "kit:" mark names the kit file that holds
// it (see sdk/pf_effect.h).
#pragma once

#include <cstddef>
#include <cstdint>

// kit: A.h
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef uint64_t A_u_longlong;
typedef A_u_longlong A_HandleSize;  // the size of a host memory handle

// kit: AE_Effect.h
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
typedef PF_Pixel* PF_PixelPtr;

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

static_assert(sizeof(PF_Pixel) == 4 && sizeof(PF_Pixel16) == 8 && sizeof(PF_PixelFloat) == 16);

struct PF_LRect {
    A_long left;
    A_long top;
    A_long right;
    A_long bottom;
};
typedef PF_LRect PF_Rect;
static_assert(sizeof(PF_LRect) == 16);

struct PF_Point {
    A_long h;
    A_long v;
};
static_assert(sizeof(PF_Point) == 8);

// A ratio such as a downsample factor or a pixel aspect ratio.
struct PF_RationalScale {
    A_long num;
    A_u_long den;
};
static_assert(sizeof(PF_RationalScale) == 8);

enum : A_long {
    PF_WorldFlag_DEEP = 1L << 0,
    PF_WorldFlag_WRITEABLE = 1L << 1,
};
typedef A_long PF_WorldFlags;

// One frame of pixels. Pixel (x, y) lies at data + y * rowbytes + x * pixel
// size; rowbytes is signed, so rows may run bottom-up in memory. The host
// types the data as 8-bit pixels whatever the frame's depth.
struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    PF_WorldFlags world_flags;
    PF_PixelPtr data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_LRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    A_long origin_x;  // where the frame's first pixel lies in the layer
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
};
typedef PF_LayerDef PF_EffectWorld;

static_assert(sizeof(PF_LayerDef) == 120 && alignof(PF_LayerDef) == 8);
static_assert(offsetof(PF_LayerDef, reserved0) == 0);
static_assert(offsetof(PF_LayerDef, reserved1) == 8);
static_assert(offsetof(PF_LayerDef, world_flags) == 16);
static_assert(offsetof(PF_LayerDef, data) == 24);
static_assert(offsetof(PF_LayerDef, rowbytes) == 32);
static_assert(offsetof(PF_LayerDef, width) == 36);
static_assert(offsetof(PF_LayerDef, height) == 40);
static_assert(offsetof(PF_LayerDef, extent_hint) == 44);
static_assert(offsetof(PF_LayerDef, platform_ref) == 64);
static_assert(offsetof(PF_LayerDef, reserved_long1) == 72);
static_assert(offsetof(PF_LayerDef, reserved_long4) == 80);
static_assert(offsetof(PF_LayerDef, pix_aspect_ratio) == 88);
static_assert(offsetof(PF_LayerDef, reserved_long2) == 96);
static_assert(offsetof(PF_LayerDef, origin_x) == 104);
static_assert(offsetof(PF_LayerDef, origin_y) == 108);
static_assert(offsetof(PF_LayerDef, reserved_long3) == 112);
static_assert(offsetof(PF_LayerDef, dephault) == 116);

// kit: AE_EffectPixelFormat.h
// Pixel formats: four characters, the first in the lowest byte.
typedef A_long PF_PixelFormat;
enum : A_long {
    PF_PixelFormat_ARGB32 = 0x62677261,   // 'a' 'r' 'g' 'b'
    PF_PixelFormat_ARGB64 = 0x36316561,   // 'a' 'e' '1' '6'
    PF_PixelFormat_ARGB128 = 0x32336561,  // 'a' 'e' '3' '2'
    PF_PixelFormat_INVALID = 0x66646162,  // 'b' 'a' 'd' 'f'
};
