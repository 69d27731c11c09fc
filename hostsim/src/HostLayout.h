// The host's side of the binary interface, written from the host's numbers
// rather than from the member names of the declarations the module compiles
// against: records are filled and read as bytes at the host's offsets, and
// callback and suite tables are filled slot by slot at the host's slot
// numbers, in tables of the host's size. A declaration that puts a field or a
// function elsewhere than the host does makes the module misread what
// hostsim hands it, and the tests fail, as the module would in the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pf_effect.h"

namespace hostsim::detail::layout {

// Record sizes and offsets, in bytes (64-bit pointers, 32-bit longs).
namespace in_data {
inline constexpr std::size_t kSize = 408;
inline constexpr std::size_t kInter = 0;  // 22 callback slots
inline constexpr std::size_t kUtils = 176;
inline constexpr std::size_t kEffectRef = 184;
inline constexpr std::size_t kVersionMajor = 196;  // 16 bits
inline constexpr std::size_t kVersionMinor = 198;  // 16 bits
inline constexpr std::size_t kApplId = 204;
inline constexpr std::size_t kNumParams = 208;
inline constexpr std::size_t kCurrentTime = 224;
inline constexpr std::size_t kTimeStep = 228;
inline constexpr std::size_t kTotalTime = 232;
inline constexpr std::size_t kLocalTimeStep = 236;
inline constexpr std::size_t kTimeScale = 240;
inline constexpr std::size_t kField = 244;
inline constexpr std::size_t kWidth = 252;
inline constexpr std::size_t kHeight = 256;
inline constexpr std::size_t kExtentHint = 260;   // left, top, right, bottom
inline constexpr std::size_t kDownsampleX = 284;  // 32-bit num, 32-bit unsigned den
inline constexpr std::size_t kDownsampleY = 292;
inline constexpr std::size_t kPixelAspectRatio = 300;
inline constexpr std::size_t kGlobalData = 312;
inline constexpr std::size_t kPicaBasic = 384;
inline constexpr std::size_t kPreEffectSourceOriginX = 392;
inline constexpr std::size_t kPreEffectSourceOriginY = 396;
}  // namespace in_data

namespace out_data {
inline constexpr std::size_t kSize = 408;
inline constexpr std::size_t kMyVersion = 0;
inline constexpr std::size_t kName = 4;  // 32 bytes
inline constexpr std::size_t kGlobalData = 40;
inline constexpr std::size_t kNumParams = 48;
inline constexpr std::size_t kSequenceData = 56;
inline constexpr std::size_t kFlatSdataSize = 64;
inline constexpr std::size_t kFrameData = 72;
inline constexpr std::size_t kWidth = 80;
inline constexpr std::size_t kHeight = 84;
inline constexpr std::size_t kOrigin = 88;  // h, v
inline constexpr std::size_t kOutFlags = 96;
inline constexpr std::size_t kReturnMsg = 100;  // 256 bytes
inline constexpr std::size_t kOutFlags2 = 400;
}  // namespace out_data

namespace checkout_result {
inline constexpr std::size_t kSize = 76;
inline constexpr std::size_t kResultRect = 0;
inline constexpr std::size_t kMaxResultRect = 16;
inline constexpr std::size_t kPar = 32;
inline constexpr std::size_t kSolid = 40;  // 8 bits
inline constexpr std::size_t kRefWidth = 44;
inline constexpr std::size_t kRefHeight = 48;
}  // namespace checkout_result

// Slot numbers of the functions hostsim provides, and each table's size.
namespace slots {
inline constexpr std::size_t kInteract = 22, kCheckoutParam = 0, kCheckinParam = 1, kAddParam = 2;
inline constexpr std::size_t kUtil = 69,
                             kAnsiSprintf = 26 + 15;  // ansi at byte 208, sprintf 120 in
inline constexpr std::size_t kBasic = 7, kAcquireSuite = 0, kReleaseSuite = 1;
inline constexpr std::size_t kPreRender = 2, kCheckoutLayer = 0;
inline constexpr std::size_t kSmartRender = 3, kCheckoutLayerPixels = 0, kCheckinLayerPixels = 1,
                             kCheckoutOutput = 2;
inline constexpr std::size_t kWorld = 3, kGetPixelFormat = 2;
inline constexpr std::size_t kHandle = 6, kNewHandle = 0, kLockHandle = 1, kUnlockHandle = 2,
                             kDisposeHandle = 3, kGetHandleSize = 4;
inline constexpr std::size_t kParamUtils = 9, kUpdateParamUI = 0;
inline constexpr std::size_t kPathQuery = 4, kCheckoutPath = 2, kCheckinPath = 3;
inline constexpr std::size_t kPathData = 11, kPathIsOpen = 0, kPathNumSegments = 1,
                             kPathVertexInfo = 2;
inline constexpr std::size_t kUtility = 33, kRegisterWithAEGP = 9;
inline constexpr std::size_t kPFInterface = 5, kGetNewEffectForEffect = 1;
inline constexpr std::size_t kStream = 23, kGetNewEffectStreamByIndex = 5, kDisposeStream = 7;
inline constexpr std::size_t kDynamicStream = 26, kSetDynamicStreamFlag = 6;
inline constexpr std::size_t kEffect = 22, kDisposeEffect = 8;
}  // namespace slots

// A table of function pointers as the host lays it out. Slots hostsim does
// not fill stay null: a module that calls one has the wrong slot.
using AnyFn = void (*)();
template <std::size_t N>
struct SlotTable {
    std::array<AnyFn, N> slot{};

    template <class Fn>
    constexpr SlotTable& Set(std::size_t index, Fn fn) {
        slot[index] = reinterpret_cast<AnyFn>(fn);
        return *this;
    }
};

// A record as bytes, written and read at the host's offsets.
template <std::size_t N>
struct alignas(8) RawRecord {
    std::array<unsigned char, N> bytes{};

    template <class T>
    void Put(std::size_t offset, T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    template <class T>
    T Get(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    void* data() { return bytes.data(); }
    const void* data() const { return bytes.data(); }
};

// A parameter definition: 176 bytes, the type's definition at byte 56.
namespace param_def {
inline constexpr std::size_t kSize = 176;
inline constexpr std::size_t kUu = 0;  // the ID when added, the change flags in a command
inline constexpr std::size_t kUiFlags = 4;
inline constexpr std::size_t kUiWidth = 8;
inline constexpr std::size_t kUiHeight = 10;
inline constexpr std::size_t kParamType = 12;
inline constexpr std::size_t kName = 16;  // 32 bytes
inline constexpr std::size_t kFlags = 48;
inline constexpr std::size_t kDefinition = 56;
}  // namespace param_def

using ParamDefBytes = RawRecord<param_def::kSize>;

// Writes a definition as the host lays it out; reads one the module laid out.
void WriteParamDef(void* dst, const PF_ParamDef& def);
PF_ParamDef ReadParamDef(const void* src);

}  // namespace hostsim::detail::layout
