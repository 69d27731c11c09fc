// The plug-in property list: what the host reads from the Windows module before
// sending any command. This table is the one definition; pipl-gen turns it into
// the resource bytes. Version and flags come from EffectInfo.h, the same facts
// global setup reports.
#pragma once

#include <array>
#include <cstdint>

#include "pf_effect.h"
#include "resources/EffectInfo.h"

namespace corvane::pipl {

// A four-character code as the host stores it: first character most significant.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr uint32_t kVendor = FourCC("8BIM");
inline constexpr uint16_t kLeadingWord = 1;
inline constexpr uint32_t kListVersion = 0;

enum class Data {
    Code,       // a four-character code
    Pascal,     // length byte, then the characters
    Text,       // zero-terminated
    TwoShorts,  // major then minor, 16 bits each
    Long,       // 32 bits
    Short,      // 16 bits
};

struct Property {
    uint32_t key;
    Data data;
    const char* text;  // Pascal and Text
    uint32_t number;   // Code, Long, Short; the major of TwoShorts
    uint32_t minor;    // TwoShorts only
};

static_assert(info::kKindEffect == FourCC("eFKT"));

// clang-format off
inline constexpr std::array<Property, 13> kProperties = {{
    {FourCC("kind"), Data::Code,      nullptr,           FourCC("eFKT"),        0},
    {FourCC("name"), Data::Pascal,    info::kName,       0,                     0},
    {FourCC("catg"), Data::Pascal,    info::kCategory,   0,                     0},
    {FourCC("8664"), Data::Text,      info::kEntryPoint, 0,                     0},
    {FourCC("ePVR"), Data::TwoShorts, nullptr,           2,                     0},
    {FourCC("eSVR"), Data::TwoShorts, nullptr,           PF_AE_PLUG_IN_VERSION, PF_AE_PLUG_IN_SUBVERS},
    {FourCC("eVER"), Data::Long,      nullptr,           info::kVersion,        0},
    {FourCC("eINF"), Data::Short,     nullptr,           0,                     0},
    {FourCC("eGLO"), Data::Long,      nullptr,           info::kOutFlags,       0},
    {FourCC("eGL2"), Data::Long,      nullptr,           info::kOutFlags2,      0},
    {FourCC("eMNA"), Data::Pascal,    info::kMatchName,  0,                     0},
    {FourCC("aeFL"), Data::Long,      nullptr,           0,                     0},
    {FourCC("eURL"), Data::Pascal,    info::kSupportUrl, 0,                     0},
}};
// clang-format on

}  // namespace corvane::pipl
