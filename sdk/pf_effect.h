// The effect side of the host interface: commands, error codes, flags, the
// per-command records, parameter definitions, callbacks, smart-render records
// and the suites the effect acquires. Our own declarations, laid out as the
// host lays out its records and suite tables (64-bit pointers, 32-bit A_long,
// natural alignment): every field up to the last one the effect touches sits
// at the host's offset, stretches the effect does not use are reserved members
// of the right size, and every suite function sits in the host's slot of a
// table of the host's size. The numbers are pinned where each record is
// declared. A build against the vendor's kit replaces this folder.
//
// A "kit:" mark opens each block with the name of the kit file that holds its
// declarations, so that cmake/check-host-kit.sh can cut a stand-in kit from
// this folder with every name in the file the vendor keeps it in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pf_pixels.h"

// ---------------------------------------------------------------------------
// Basic types

// kit: A.h
typedef A_long A_Err;

// A function-pointer slot of a host table that the effect never calls.
typedef void (*PF_ReservedSlot)();

// kit: SP/SPTypes.h
typedef A_long SPErr;

// kit: AE_Effect.h
typedef A_long PF_Err;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_ChangeFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_InFlags;
typedef A_long PF_Field;
typedef A_long PF_Quality;
typedef A_long PF_ChannelMask;
typedef A_u_long PF_PathID;
// A pointer to a pointer: the block's address is reached through the handle, so code keeps the
// handle and not the address behind it.
typedef void** PF_Handle;
typedef struct PF_ProgressInfo* PF_ProgPtr;  // opaque: identifies one effect instance
// The struct has no definition here, so an outline can only be passed on to the path suites, not
// read directly.
typedef struct PF_PathOutline* PF_PathOutlinePtr;

// kit: AE_GeneralPlug.h
typedef A_long AEGP_PluginID;
// Distinct incomplete types, so the compiler rejects an effect reference where a stream reference
// is wanted. The simulated host casts them to and from its own objects.
typedef struct AEGP_EffectRef* AEGP_EffectRefH;
typedef struct AEGP_StreamRef* AEGP_StreamRefH;
typedef void* AEGP_GlobalRefcon;

// ---------------------------------------------------------------------------
// Command selectors

// kit: AE_Effect.h
typedef A_long PF_Cmd;
// The underlying type is fixed to A_long, the same type as PF_Cmd, so a selector keeps its width
// when passed to the entry point. The values are the host's numbering and must not be reordered.
enum : A_long {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
};

// ---------------------------------------------------------------------------
// Error codes

enum : A_long {
    // Zero is success, so callers can test an error for truth, as the simulated host does with
    // !err.
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,
};
// kit: A.h
enum : A_long {
    // A_Err and PF_Err are both A_long with zero as success, so one can be returned as the other
    // without a cast. The numbers still belong to separate lists.
    A_Err_NONE = 0,
    A_Err_GENERIC = 1,
    A_Err_MISSING_SUITE = 13,
};

// ---------------------------------------------------------------------------
// Out flags

// kit: AE_Effect.h
enum : A_long {
    // Bits for PF_OutData::out_flags. They are written as shifts so that they can be compared with
    // info::kOutFlags, which the property list carries.
    PF_OutFlag_NONE = 0,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
    PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
    PF_OutFlag_REFRESH_UI = 1L << 17,
    PF_OutFlag_FORCE_RERENDER = 1L << 22,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26,
};
// Bits for PF_OutData::out_flags2, a separate word. Bit 10 exists in both words with different
// meanings, so a constant put in the wrong word still compiles.
enum : A_long {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS = 1L << 19,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};
static_assert(PF_OutFlag_REFRESH_UI == 0x20000 && PF_OutFlag_FORCE_RERENDER == 0x400000);
// Adding equals combining with | only while the bits are distinct. Here 0x400 + 0x02000000 +
// 0x04000000 gives 0x06000400; without the pixel-independent bit it is 0x06000000, the value of
// info::kOutFlags.
static_assert(PF_OutFlag_PIX_INDEPENDENT + PF_OutFlag_DEEP_COLOR_AWARE +
                  PF_OutFlag_SEND_UPDATE_PARAMS_UI ==
              0x06000400);
// 0x400 + 0x1000 + 0x80000 + 0x08000000 gives 0x08081400, the same number EffectInfo.h asserts for
// info::kOutFlags2.
static_assert(PF_OutFlag2_SUPPORTS_SMART_RENDER + PF_OutFlag2_FLOAT_COLOR_AWARE +
                  PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS +
                  PF_OutFlag2_SUPPORTS_THREADED_RENDERING ==
              0x08081400);

// ---------------------------------------------------------------------------
// Parameters

enum : A_long {
    // Stored in PF_ParamDef::param_type, which tells which member of the union u is in use. The
    // union declares members for only some of these types; the others have no typed view here.
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
};

// For PF_ParamDef::flags, not ui_flags. Bit 5 is also PF_PUI_DISABLED there, so a value of 0x20
// collapses a group in one field and greys out a control in the other.
enum : A_long {
    PF_ParamFlag_START_COLLAPSED = 1L << 5,  // 0x20
    PF_ParamFlag_SUPERVISE = 1L << 6,        // 0x40
};

// For PF_ParamDef::ui_flags, whose bits are numbered independently of PF_ParamFlags.
enum : A_long {
    PF_PUI_NONE = 0,
    PF_PUI_DISABLED = 1L << 5,   // 0x20: greyed out
    PF_PUI_INVISIBLE = 1L << 9,  // 0x200
};

// For uu.change_flags, which shares its storage with the parameter's ID: writing one overwrites
// the other.
enum : A_long {
    PF_ChangeFlag_NONE = 0,
    PF_ChangeFlag_CHANGED_VALUE = 1,
};

// The underlying type is A_short to match display_flags in PF_FloatSliderDef.
enum : A_short {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1,
};

enum : A_long {
    PF_Field_FRAME = 0,
    PF_Field_UPPER = 1,
    PF_Field_LOWER = 2,
};

// The choices count from 1, so the first entry of namesptr is value 1 and a value of 0 names no
// choice.
struct PF_PopupDef {
    A_long value;  // 1-based choice
    A_short num_choices;
    A_short dephault;
    union {
        A_long id;
        const A_char* namesptr;  // choices separated by '|'
    } u;
};
// 4 bytes of value and two 2-byte numbers reach offset 8, where the pointer in u aligns without
// padding; 8 more bytes make 16.
static_assert(sizeof(PF_PopupDef) == 16 && offsetof(PF_PopupDef, num_choices) == 4 &&
              offsetof(PF_PopupDef, dephault) == 6 && offsetof(PF_PopupDef, u) == 8);

// The two reserved members spell out bytes 5 to 7, which would otherwise be padding ahead of the
// 8-byte union.
struct PF_CheckBoxDef {
    A_long value;
    PF_Boolean dephault;
    A_char reserved;
    A_short reserved1;
    union {
        A_long id;
        const A_char* nameptr;  // label beside the box
    } u;
};
static_assert(sizeof(PF_CheckBoxDef) == 16 && offsetof(PF_CheckBoxDef, dephault) == 4 &&
              offsetof(PF_CheckBoxDef, reserved) == 5 && offsetof(PF_CheckBoxDef, reserved1) == 6 &&
              offsetof(PF_CheckBoxDef, u) == 8);

// Values are double while the limits and the default are single precision, so a default such as
// 0.1 is rounded when stored and differs slightly from the double 0.1.
struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    PF_FpShort valid_min;
    PF_FpShort valid_max;
    PF_FpShort slider_min;
    PF_FpShort slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short display_flags;
    A_long fs_flags;
    PF_FpShort curve_tolerance;
    PF_Boolean useExponent;
    PF_FpShort exponent;
};
// Two doubles and 32 characters place valid_min at 48, and five floats place precision at 68.
// useExponent takes one byte at 80, three bytes of padding follow, and exponent at 84 ends the
// record at 88.
static_assert(sizeof(PF_FloatSliderDef) == 88 && offsetof(PF_FloatSliderDef, valid_min) == 48 &&
              offsetof(PF_FloatSliderDef, dephault) == 64 &&
              offsetof(PF_FloatSliderDef, precision) == 68 &&
              offsetof(PF_FloatSliderDef, display_flags) == 70 &&
              offsetof(PF_FloatSliderDef, fs_flags) == 72 &&
              offsetof(PF_FloatSliderDef, curve_tolerance) == 76 &&
              offsetof(PF_FloatSliderDef, useExponent) == 80 &&
              offsetof(PF_FloatSliderDef, exponent) == 84);

// Coordinates are fixed point and not floating point. The three reserved bytes put restrict_bounds
// at offset 11, so x_dephault follows at 12 with no hidden padding.
struct PF_PointDef {
    PF_Fixed x_value;
    PF_Fixed y_value;
    A_char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
};
static_assert(sizeof(PF_PointDef) == 20 && offsetof(PF_PointDef, restrict_bounds) == 11 &&
              offsetof(PF_PointDef, x_dephault) == 12 && offsetof(PF_PointDef, y_dephault) == 16);

// path_id names a path by identifier; the geometry has to be fetched through PF_PathQuerySuite1.
struct PF_PathDef {
    PF_PathID path_id;
    A_long reserved0;
    A_long dephault;
};
static_assert(sizeof(PF_PathDef) == 12 && offsetof(PF_PathDef, dephault) == 8);

// The definitions share storage; the frame is the largest of the host's.
union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_PopupDef pd;
    PF_CheckBoxDef bd;
    PF_FloatSliderDef fs_d;
    PF_PointDef td;
    PF_PathDef path_d;
};
// The slider definition takes 88 bytes and the other definitions declared above 20 or fewer, so
// the 120 can come only from the layer definition. Changing PF_LayerDef therefore resizes each
// parameter record.
static_assert(sizeof(PF_ParamDefUnion) == 120);

// One record serves both for adding a parameter and for reading its value back. Only the union
// member matching param_type holds meaningful data, so check the type before reading u.
struct PF_ParamDef {
    // The stable ID under which projects keep the value when a definition is
    // added; the host's change flags when it is handed back.
    union {
        A_long id;
        PF_ChangeFlags change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    // Holds 31 characters and the terminating zero; a longer name has to be cut before it is
    // copied in.
    A_char name[32];
    PF_ParamFlags flags;
    // Fills bytes 52 to 55, so the union begins at 56, a multiple of its 8-byte alignment.
    A_long unused;
    PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamDefPtr;
// An array of pointers to definitions, not an array of definitions, matching the params argument
// of PF_EffectMainFunc.
typedef PF_ParamDef** PF_ParamList;

// The union starts at 56 and takes 120 bytes, which gives 176.
static_assert(sizeof(PF_ParamDef) == 176 && alignof(PF_ParamDef) == 8);
static_assert(offsetof(PF_ParamDef, uu) == 0 && sizeof(PF_ParamDef::uu) == 4);
static_assert(offsetof(PF_ParamDef, ui_flags) == 4);
// The size alone would not notice two equally wide neighbours changing places: swapping ui_width
// and ui_height keeps 176 bytes, and only the offset checks fail.
static_assert(offsetof(PF_ParamDef, ui_width) == 8);
static_assert(offsetof(PF_ParamDef, ui_height) == 10);
static_assert(offsetof(PF_ParamDef, param_type) == 12);
static_assert(offsetof(PF_ParamDef, name) == 16);
static_assert(offsetof(PF_ParamDef, flags) == 48);
static_assert(offsetof(PF_ParamDef, unused) == 52);
static_assert(offsetof(PF_ParamDef, u) == 56);

// ---------------------------------------------------------------------------
// Records of a command

// 22 slots; the effect calls the first three.
struct PF_InteractCallbacks {
    // The caller supplies the record that the host fills. A checked-out parameter goes back
    // through checkin_param with the same record, so keep it alive and unchanged until then.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    // The definition is passed by pointer, with its type and its matching union member already
    // filled in.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    // Three typed slots and 19 reserved ones make 22. At 8 bytes a pointer that is the 176 bytes
    // asserted below, and also the offset of utils in PF_InData.
    PF_ReservedSlot reserved[19];
};
static_assert(sizeof(PF_InteractCallbacks) == 176);
static_assert(offsetof(PF_InteractCallbacks, checkout_param) == 0 * sizeof(void*));
static_assert(offsetof(PF_InteractCallbacks, checkin_param) == 1 * sizeof(void*));
static_assert(offsetof(PF_InteractCallbacks, add_param) == 2 * sizeof(void*));

// kit: AE_EffectCB.h
// The host's C library stand-ins: fifteen maths functions, then sprintf.
struct PF_ANSICallbacks {
    PF_ReservedSlot maths[15];
    // Takes no buffer length, so the caller must make sure that the formatted text and its
    // terminating zero fit.
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
    PF_ReservedSlot reserved[4];
};
// 15 slots of 8 bytes put sprintf at 120; with it and the four reserved slots there are 20, or 160
// bytes.
static_assert(sizeof(PF_ANSICallbacks) == 160 && offsetof(PF_ANSICallbacks, sprintf) == 120);

// The C library table is embedded by value and not pointed to, so changing the size of
// PF_ANSICallbacks moves the slots after it.
struct PF_UtilCallbacks {
    PF_ReservedSlot reserved0[26];
    PF_ANSICallbacks ansi;
    PF_ReservedSlot reserved1[23];
};
// 26 slots take 208 bytes, the embedded table 160 and the last 23 slots 184: 552 in all.
static_assert(sizeof(PF_UtilCallbacks) == 552 && offsetof(PF_UtilCallbacks, ansi) == 208);

// kit: SP/SPBasic.h
// 7 slots; the effect acquires and releases suites through the first two.
struct SPBasicSuite {
    // Returns an untyped table. The caller casts it to the struct that belongs to the name and
    // version it asked for; nothing in the type system checks that the two agree.
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    // Takes the name and version, not the pointer, so a release has to repeat the pair used to
    // acquire.
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    PF_ReservedSlot reserved[5];
};
static_assert(sizeof(SPBasicSuite) == 56 && offsetof(SPBasicSuite, AcquireSuite) == 0 &&
              offsetof(SPBasicSuite, ReleaseSuite) == 8);

// kit: AE_Effect.h
struct PF_SpecVersion {
    A_short major;
    A_short minor;
};
static_assert(sizeof(PF_SpecVersion) == 4 && offsetof(PF_SpecVersion, minor) == 2);

// Audio of a command; the effect has none, but the records carry it.
struct PF_SoundFormatInfo {
    PF_FpLong rateF;
    A_short num_channels;
    A_short format;
    A_short sample_size;
};
struct PF_SoundWorld {
    PF_SoundFormatInfo fi;
    A_long num_samples;
    void* dataP;
};
// num_samples ends at 20, so four bytes of padding come before the pointer at 24.
static_assert(sizeof(PF_SoundWorld) == 32 && offsetof(PF_SoundWorld, num_samples) == 16 &&
              offsetof(PF_SoundWorld, dataP) == 24);

// The records point to the utility callbacks, which the kit keeps in another file.
struct PF_UtilCallbacks;

// The record that carries the host's state into a command. The order and width of the members are
// the interface itself: inserting or resizing one shifts whatever follows, so add nothing here
// without moving to a matching host layout.
struct PF_InData {
    // Embedded by value, so the callbacks are reached as in_data->inter.add_param and not through
    // a pointer.
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    PF_SpecVersion version;
    A_long serial_num;
    A_long appl_id;  // four-character code of the host application
    A_long num_params;
    // Has no offset check of its own, but num_params at 208 and what_cpu at 216 leave it exactly
    // the four bytes at 212.
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    // Times are whole numbers in units of 1/time_scale second: 48 with a time_scale of 24 is two
    // seconds. A time without its scale has no meaning, and a time_scale of zero cannot be divided
    // by.
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    PF_Field field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    // Four 32-bit edges, 16 bytes from 260 to 276.
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    // A fraction and not a float; converting it needs a non-zero denominator. The three scales
    // take 8 bytes each, from 284 to 308.
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_InFlags in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    // The three sample counts end at 348, and the 8-byte alignment of this record moves it to 352.
    PF_SoundWorld src_snd;
    // The way to the suites: AcquireSuite and ReleaseSuite are called through this pointer.
    SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
};
// shutter_phase ends at 404, and the 8-byte alignment rounds the size up to 408.
static_assert(sizeof(PF_InData) == 408 && alignof(PF_InData) == 8);
static_assert(offsetof(PF_InData, inter) == 0);
static_assert(offsetof(PF_InData, utils) == 176);
static_assert(offsetof(PF_InData, effect_ref) == 184);
static_assert(offsetof(PF_InData, quality) == 192);
static_assert(offsetof(PF_InData, version) == 196);
static_assert(offsetof(PF_InData, serial_num) == 200);
static_assert(offsetof(PF_InData, appl_id) == 204);
static_assert(offsetof(PF_InData, num_params) == 208);
static_assert(offsetof(PF_InData, what_cpu) == 216);
static_assert(offsetof(PF_InData, what_fpu) == 220);
static_assert(offsetof(PF_InData, current_time) == 224);
static_assert(offsetof(PF_InData, time_step) == 228);
static_assert(offsetof(PF_InData, total_time) == 232);
static_assert(offsetof(PF_InData, local_time_step) == 236);
static_assert(offsetof(PF_InData, time_scale) == 240);
static_assert(offsetof(PF_InData, field) == 244);
static_assert(offsetof(PF_InData, shutter_angle) == 248);
static_assert(offsetof(PF_InData, width) == 252);
static_assert(offsetof(PF_InData, height) == 256);
static_assert(offsetof(PF_InData, extent_hint) == 260);
static_assert(offsetof(PF_InData, output_origin_x) == 276);
static_assert(offsetof(PF_InData, output_origin_y) == 280);
static_assert(offsetof(PF_InData, downsample_x) == 284);
static_assert(offsetof(PF_InData, downsample_y) == 292);
static_assert(offsetof(PF_InData, pixel_aspect_ratio) == 300);
static_assert(offsetof(PF_InData, in_flags) == 308);
static_assert(offsetof(PF_InData, global_data) == 312);
static_assert(offsetof(PF_InData, sequence_data) == 320);
static_assert(offsetof(PF_InData, frame_data) == 328);
static_assert(offsetof(PF_InData, start_sampL) == 336);
static_assert(offsetof(PF_InData, dur_sampL) == 340);
static_assert(offsetof(PF_InData, total_sampL) == 344);
static_assert(offsetof(PF_InData, src_snd) == 352);
static_assert(offsetof(PF_InData, pica_basicP) == 384);
static_assert(offsetof(PF_InData, pre_effect_source_origin_x) == 392);
static_assert(offsetof(PF_InData, pre_effect_source_origin_y) == 396);
static_assert(offsetof(PF_InData, shutter_phase) == 400);

// The record a command answers through. It has the same 408 bytes as PF_InData but different
// offsets, so a matching size does not show that the right record was passed.
struct PF_OutData {
    A_u_long my_version;
    A_char name[32];
    // The name ends at offset 36, so four bytes of padding come before this pointer at 40. The
    // handles at 56 and 72 are preceded by such gaps too.
    PF_Handle global_data;
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    // 255 characters and a terminating zero. It starts at 100 and ends at 356, where start_sampL
    // follows without a gap.
    A_char return_msg[256];
    A_long start_sampL;
    A_long dur_sampL;
    PF_SoundWorld dest_snd;
    // Sits at the very end, after the sound record, and not beside out_flags: 400 against 96.
    PF_OutFlags2 out_flags2;
};
// out_flags2 ends at 404, and the alignment rounds the size up to 408.
static_assert(sizeof(PF_OutData) == 408 && alignof(PF_OutData) == 8);
static_assert(offsetof(PF_OutData, my_version) == 0);
static_assert(offsetof(PF_OutData, name) == 4);
static_assert(offsetof(PF_OutData, global_data) == 40);
static_assert(offsetof(PF_OutData, num_params) == 48);
static_assert(offsetof(PF_OutData, sequence_data) == 56);
static_assert(offsetof(PF_OutData, flat_sdata_size) == 64);
static_assert(offsetof(PF_OutData, frame_data) == 72);
static_assert(offsetof(PF_OutData, width) == 80);
static_assert(offsetof(PF_OutData, height) == 84);
static_assert(offsetof(PF_OutData, origin) == 88);
static_assert(offsetof(PF_OutData, out_flags) == 96);
static_assert(offsetof(PF_OutData, return_msg) == 100);
static_assert(offsetof(PF_OutData, start_sampL) == 356);
static_assert(offsetof(PF_OutData, dur_sampL) == 360);
static_assert(offsetof(PF_OutData, dest_snd) == 368);
static_assert(offsetof(PF_OutData, out_flags2) == 400);

// Reached through the untyped extra argument of the entry point, so cast to it only while handling
// PF_Cmd_USER_CHANGED_PARAM.
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

// ---------------------------------------------------------------------------
// Smart rendering

// kit: AE_EffectCB.h
struct PF_RenderRequest {
    // The edges are integers, and a width is the right edge less the left. A request may be empty,
    // so check the extent before sizing a buffer from it.
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    // Written out so that the reserved numbers start at 28: 16 bytes of rectangle, two 4-byte
    // fields, one flag byte and these three.
    A_char unused[3];
    A_long reserved[4];
};
static_assert(sizeof(PF_RenderRequest) == 44 && offsetof(PF_RenderRequest, field) == 16 &&
              offsetof(PF_RenderRequest, channel_mask) == 20 &&
              offsetof(PF_RenderRequest, preserve_rgb_of_zero_alpha) == 24);

// Written by checkout_layer before any pixels exist. result_rect and max_result_rect are separate
// answers, so do not take one for the other when working out the output extent.
struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    PF_Boolean solid;
    A_char reserved_padding[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
};
// Two rectangles of 16, a ratio of 8, the flag with its 3 bytes, two sizes of 4 and six reserved
// numbers add up to 76. No member needs 8-byte alignment, so nothing is rounded up to 80.
static_assert(sizeof(PF_CheckoutResult) == 76);
static_assert(offsetof(PF_CheckoutResult, result_rect) == 0);
static_assert(offsetof(PF_CheckoutResult, max_result_rect) == 16);
static_assert(offsetof(PF_CheckoutResult, par) == 32);
static_assert(offsetof(PF_CheckoutResult, solid) == 40);
static_assert(offsetof(PF_CheckoutResult, ref_width) == 44);
static_assert(offsetof(PF_CheckoutResult, ref_height) == 48);

// Gets back the bare pointer stored as pre_render_data, so the function must know the real type
// and free it the way it was allocated.
typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    // The 2-byte bitdepth at 44 leaves two bytes of padding before this pointer at 48.
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
};
static_assert(sizeof(PF_PreRenderInput) == 64 && offsetof(PF_PreRenderInput, bitdepth) == 44 &&
              offsetof(PF_PreRenderInput, gpu_data) == 48 &&
              offsetof(PF_PreRenderInput, what_gpu) == 56 &&
              offsetof(PF_PreRenderInput, device_index) == 60);

struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    A_short flags;
    // Carries the effect's own data from pre-render to render, where it appears as
    // PF_SmartRenderInput::pre_render_data. It must outlive the pre-render command, so it cannot
    // point to a local variable.
    void* pre_render_data;
    // Set together with pre_render_data, so that the host can free the data when it is done with
    // it.
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};
static_assert(sizeof(PF_PreRenderOutput) == 56 &&
              offsetof(PF_PreRenderOutput, max_result_rect) == 16 &&
              offsetof(PF_PreRenderOutput, solid) == 32 &&
              offsetof(PF_PreRenderOutput, reserved) == 33 &&
              offsetof(PF_PreRenderOutput, flags) == 34 &&
              offsetof(PF_PreRenderOutput, pre_render_data) == 40 &&
              offsetof(PF_PreRenderOutput, delete_pre_render_data_func) == 48);

// 2 slots; the effect calls the first.
struct PF_PreRenderCallbacks {
    // The effect picks checkout_idL, and render later asks for the pixels by that number. Two
    // checkouts in one pre-render need different ids, even when they read the same layer at
    // different times.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
    PF_ReservedSlot reserved;
};
static_assert(sizeof(PF_PreRenderCallbacks) == 16 &&
              offsetof(PF_PreRenderCallbacks, checkout_layer) == 0);

// The extra argument of PF_Cmd_SMART_PRE_RENDER: read from input, answer through output and call
// back through cb.
struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};
static_assert(sizeof(PF_PreRenderExtra) == 24 && offsetof(PF_PreRenderExtra, output) == 8 &&
              offsetof(PF_PreRenderExtra, cb) == 16);

struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    // This pointer has no counterpart in PF_PreRenderInput. It takes offset 48 and pushes gpu_data
    // to 56, so the two input records agree only up to bitdepth and cannot stand in for each
    // other.
    void* pre_render_data;
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
};
static_assert(sizeof(PF_SmartRenderInput) == 72 && offsetof(PF_SmartRenderInput, bitdepth) == 44 &&
              offsetof(PF_SmartRenderInput, pre_render_data) == 48 &&
              offsetof(PF_SmartRenderInput, gpu_data) == 56 &&
              offsetof(PF_SmartRenderInput, what_gpu) == 64 &&
              offsetof(PF_SmartRenderInput, device_index) == 68);

struct PF_SmartRenderCallbacks {
    // The id must be one given to checkout_layer during pre-render. The host returns a pointer to
    // its own world record, which the effect does not free.
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld** pixels);
    // Pairs with checkout_layer_pixels for the same id; do not use the pixels after this call.
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    // Takes no id, because a render has one output, and this table has no matching check-in.
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};
static_assert(sizeof(PF_SmartRenderCallbacks) == 24 &&
              offsetof(PF_SmartRenderCallbacks, checkin_layer_pixels) == 8 &&
              offsetof(PF_SmartRenderCallbacks, checkout_output) == 16);

// The extra argument of PF_Cmd_SMART_RENDER. Unlike PF_PreRenderExtra it has no output member; the
// result goes into the world that checkout_output returns.
struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};
static_assert(sizeof(PF_SmartRenderExtra) == 16 && offsetof(PF_SmartRenderExtra, cb) == 8);

// ---------------------------------------------------------------------------
// Suites, acquired by name and version through SPBasicSuite. Each is a table
// of function pointers in the host's order; slots the effect does not call
// are reserved, and each table has the host's size.

// kit: AE_EffectCBSuites.h
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
struct PF_WorldSuite2 {
    // Reserved slots keep the table's shape but are typed as functions without arguments, so they
    // must not be called through this declaration.
    PF_ReservedSlot PF_NewWorld;
    PF_ReservedSlot PF_DisposeWorld;
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};
static_assert(sizeof(PF_WorldSuite2) == 3 * sizeof(void*) &&
              offsetof(PF_WorldSuite2, PF_GetPixelFormat) == 2 * sizeof(void*));

#define kPFHandleSuite "PF Handle Suite"
// The number passed to AcquireSuite is the value, not the digit in the macro or struct name:
// version 1 of this suite is 2, and AEGP_UtilitySuite6 is 13. Always pass the macro.
#define kPFHandleSuiteVersion1 2
struct PF_HandleSuite1 {
    PF_Handle (*host_new_handle)(A_HandleSize size);
    // Gives the address of the block behind the handle. Use it between lock and unlock, and
    // dispose of the handle only after the last unlock.
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    A_HandleSize (*host_get_handle_size)(PF_Handle handle);
    PF_ReservedSlot host_resize_handle;
};
static_assert(sizeof(PF_HandleSuite1) == 6 * sizeof(void*) &&
              offsetof(PF_HandleSuite1, host_new_handle) == 0 * sizeof(void*) &&
              offsetof(PF_HandleSuite1, host_lock_handle) == 1 * sizeof(void*) &&
              offsetof(PF_HandleSuite1, host_unlock_handle) == 2 * sizeof(void*) &&
              offsetof(PF_HandleSuite1, host_dispose_handle) == 3 * sizeof(void*) &&
              offsetof(PF_HandleSuite1, host_get_handle_size) == 4 * sizeof(void*));

// kit: AE_EffectSuites.h
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
struct PF_ParamUtilsSuite3 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def);
    // One typed slot and these eight make the nine that the size check expects.
    PF_ReservedSlot reserved[8];
};
static_assert(sizeof(PF_ParamUtilsSuite3) == 9 * sizeof(void*) &&
              offsetof(PF_ParamUtilsSuite3, PF_UpdateParamUI) == 0);

struct PF_PathVertex {
    PF_FpLong x;
    PF_FpLong y;
    PF_FpLong tan_in_x;
    PF_FpLong tan_in_y;
    PF_FpLong tan_out_x;
    PF_FpLong tan_out_y;
};
static_assert(sizeof(PF_PathVertex) == 48);

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1
struct PF_PathQuerySuite1 {
    PF_ReservedSlot PF_NumPaths;
    PF_ReservedSlot PF_PathInfo;
    // Hands out an outline for the path with this ID at the given time. That outline is the
    // argument PF_PathDataSuite1 reads from, so check it out first and read it before checking it
    // in.
    PF_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, A_long what_time,
                              A_long time_step, A_u_long time_scale, PF_PathOutlinePtr* path);
    // Takes the same ID and outline as the checkout. An effect that only read the path passes
    // false for changed.
    PF_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_Boolean changed,
                             PF_PathOutlinePtr path);
};
static_assert(sizeof(PF_PathQuerySuite1) == 4 * sizeof(void*) &&
              offsetof(PF_PathQuerySuite1, PF_CheckoutPath) == 2 * sizeof(void*) &&
              offsetof(PF_PathQuerySuite1, PF_CheckinPath) == 3 * sizeof(void*));

#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1
// Reads an outline piece by piece: the functions answer through their last argument and use the
// return value for the error, so test the error before using the answer.
struct PF_PathDataSuite1 {
    PF_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, PF_Boolean* open);
    PF_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path,
                                 A_long* num_segments);
    PF_Err (*PF_PathVertexInfo)(PF_ProgPtr effect_ref, PF_PathOutlinePtr path, A_long which_point,
                                PF_PathVertex* vertex);
    PF_ReservedSlot reserved[8];
};
static_assert(sizeof(PF_PathDataSuite1) == 11 * sizeof(void*) &&
              offsetof(PF_PathDataSuite1, PF_PathIsOpen) == 0 * sizeof(void*) &&
              offsetof(PF_PathDataSuite1, PF_PathNumSegments) == 1 * sizeof(void*) &&
              offsetof(PF_PathDataSuite1, PF_PathVertexInfo) == 2 * sizeof(void*));

// kit: AE_GeneralPlug.h
#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion6 13
// Nine reserved slots put the registration call at byte 72, and 9 + 1 + 23 make 33 slots. Moving
// it by one would call a different host function with these arguments.
struct AEGP_UtilitySuite6 {
    PF_ReservedSlot reserved0[9];
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                   AEGP_PluginID* plugin_id);
    PF_ReservedSlot reserved1[23];
};
static_assert(sizeof(AEGP_UtilitySuite6) == 33 * sizeof(void*) &&
              offsetof(AEGP_UtilitySuite6, AEGP_RegisterWithAEGP) == 9 * sizeof(void*));

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
// Turns the effect_ref of a command into an AEGP reference. The result belongs to the caller and
// goes back through AEGP_DisposeEffect.
struct AEGP_PFInterfaceSuite1 {
    PF_ReservedSlot AEGP_GetEffectLayer;
    A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                        AEGP_EffectRefH* effect);
    PF_ReservedSlot reserved[3];
};
static_assert(sizeof(AEGP_PFInterfaceSuite1) == 5 * sizeof(void*) &&
              offsetof(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect) == 1 * sizeof(void*));

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion6 11
// Creating and disposing sit two slots apart, at 5 and 7, with reserved1 as slot 6 between them; 5
// + 1 + 1 + 1 + 15 make 23.
struct AEGP_StreamSuite6 {
    PF_ReservedSlot reserved0[5];
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                            PF_ParamIndex index, AEGP_StreamRefH* stream);
    PF_ReservedSlot reserved1;
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
    PF_ReservedSlot reserved2[15];
};
static_assert(sizeof(AEGP_StreamSuite6) == 23 * sizeof(void*) &&
              offsetof(AEGP_StreamSuite6, AEGP_GetNewEffectStreamByIndex) == 5 * sizeof(void*) &&
              offsetof(AEGP_StreamSuite6, AEGP_DisposeStream) == 7 * sizeof(void*));

typedef A_long AEGP_DynStreamFlags;
// These are bits, not consecutive numbers: 1, 2 and 16. The values 4 and 8 are not declared here.
enum : A_long {
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1L << 0,
    AEGP_DynStreamFlag_HIDDEN = 1L << 1,
    AEGP_DynStreamFlag_DISABLED = 1L << 4,
};

#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion4 5
struct AEGP_DynamicStreamSuite4 {
    PF_ReservedSlot reserved0[6];
    // Takes one flag and a separate set argument, so hiding and showing a parameter use the same
    // flag, with set true or false.
    A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag,
                                       A_Boolean undoable, A_Boolean set);
    PF_ReservedSlot reserved1[19];
};
static_assert(sizeof(AEGP_DynamicStreamSuite4) == 26 * sizeof(void*) &&
              offsetof(AEGP_DynamicStreamSuite4, AEGP_SetDynamicStreamFlag) == 6 * sizeof(void*));

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion4 4
// Eight reserved slots, the dispose call and 13 more make 22, with the call at byte 64.
struct AEGP_EffectSuite4 {
    PF_ReservedSlot reserved0[8];
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
    PF_ReservedSlot reserved1[13];
};
static_assert(sizeof(AEGP_EffectSuite4) == 22 * sizeof(void*) &&
              offsetof(AEGP_EffectSuite4, AEGP_DisposeEffect) == 8 * sizeof(void*));

// ---------------------------------------------------------------------------
// Describing the module to the host

// kit: AE_Effect.h
enum : A_long {
    // The property list writes these as two 16-bit numbers, major first: 13 and 28 become the
    // bytes 0D 00 1C 00. Changing them changes the generated resource too.
    PF_AE_PLUG_IN_VERSION = 13,
    PF_AE_PLUG_IN_SUBVERS = 28,
};

// The two entry points a module exports: the effect's, and the description
// function's below.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// kit: AE_PluginData.h
typedef void* PF_PluginDataPtr;

// Called by the module to describe itself. The strings are unsigned characters, so ordinary
// literals need a cast.
typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char* name,
                                   const A_u_char* match_name, const A_u_char* category,
                                   const A_u_char* entry_point_name, A_long kind,
                                   A_long api_version, A_long api_subversion, A_long reserved_info,
                                   const A_u_char* support_url);

// The host passes in both inPtr and the callback; the module hands inPtr back unchanged as the
// callback's first argument.
typedef PF_Err (*PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback,
                                          SPBasicSuite* basic, const char* host_name,
                                          const char* host_version);
