// Parameter definitions as bytes at the host's offsets: the common header,
// then the definition of the parameter's kind at byte 56.
#include "HostLayout.h"

namespace hostsim::detail::layout {

namespace {

namespace pd = param_def;

// Both directions walk the same field list, so they cannot drift apart.
// `field(offset, member)` is called for every field the definition carries.
template <class Def, class Field>
void Fields(Def& def, Field&& field) {
    // Only offsets are listed here. Both callbacks take the length from the member's type, so
    // changing a type changes how many bytes are copied.
    field(pd::kUu, def.uu.id);
    field(pd::kUiFlags, def.ui_flags);
    field(pd::kUiWidth, def.ui_width);
    field(pd::kUiHeight, def.ui_height);
    field(pd::kParamType, def.param_type);
    field(pd::kName, def.name);
    field(pd::kFlags, def.flags);
    // Offsets below count from the start of the kind's definition at byte 56, so u(16) is byte 72
    // of the record.
    const auto u = [](std::size_t at) { return pd::kDefinition + at; };
    // The kind selects the union member to touch, so param_type must be valid before this point in
    // both directions.
    switch (def.param_type) {
        case PF_Param_LAYER: {
            auto& l = def.u.ld;
            field(u(16), l.world_flags);
            field(u(24), l.data);
            field(u(32), l.rowbytes);
            field(u(36), l.width);
            field(u(40), l.height);
            // The rectangle's four 32-bit sides end at offset 60; what lies between there and 88
            // is not carried.
            field(u(44), l.extent_hint);
            field(u(88), l.pix_aspect_ratio);
            field(u(104), l.origin_x);
            field(u(108), l.origin_y);
            field(u(116), l.dephault);
            break;
        }
        case PF_Param_CHECKBOX:
            field(u(0), def.u.bd.value);
            field(u(4), def.u.bd.dephault);
            field(u(8), def.u.bd.u.nameptr);
            break;
        case PF_Param_POPUP:
            field(u(0), def.u.pd.value);
            field(u(4), def.u.pd.num_choices);
            field(u(6), def.u.pd.dephault);
            field(u(8), def.u.pd.u.namesptr);
            break;
        case PF_Param_FLOAT_SLIDER: {
            auto& f = def.u.fs_d;
            field(u(0), f.value);
            field(u(8), f.phase);
            field(u(16), f.value_desc);
            field(u(48), f.valid_min);
            field(u(52), f.valid_max);
            field(u(56), f.slider_min);
            field(u(60), f.slider_max);
            field(u(64), f.dephault);
            field(u(68), f.precision);
            field(u(70), f.display_flags);
            field(u(72), f.fs_flags);
            field(u(76), f.curve_tolerance);
            field(u(80), f.useExponent);
            field(u(84), f.exponent);
            break;
        }
        case PF_Param_POINT:
            field(u(0), def.u.td.x_value);
            field(u(4), def.u.td.y_value);
            // Offset 11 leaves room for a single byte before x_dephault at 12.
            field(u(11), def.u.td.restrict_bounds);
            field(u(12), def.u.td.x_dephault);
            field(u(16), def.u.td.y_dephault);
            break;
        case PF_Param_PATH:
            field(u(0), def.u.path_d.path_id);
            field(u(8), def.u.path_d.dephault);
            break;
        default:
            break;  // groups and the rest carry nothing hostsim models
    }
}

}  // namespace

void WriteParamDef(void* dst, const PF_ParamDef& def) {
    auto* host = static_cast<unsigned char*>(dst);
    // Clearing all 176 bytes first makes gaps and kinds without a case read as zero. The
    // destination must have room for the full record.
    std::memset(host, 0, pd::kSize);
    Fields(def, [host](std::size_t at, const auto& member) {
        // Pointers such as nameptr and namesptr are copied as addresses, so their strings must
        // outlive the record. Copying bytes also puts no alignment demand on the destination.
        std::memcpy(host + at, &member, sizeof member);
    });
}

PF_ParamDef ReadParamDef(const void* src) {
    const auto* host = static_cast<const unsigned char*>(src);
    // Members outside the field list stay zero, whatever the module's record holds there.
    PF_ParamDef def{};
    // The kind decides what follows, so it is read first.
    std::memcpy(&def.param_type, host + pd::kParamType, sizeof def.param_type);
    // The list copies param_type again from the same bytes, so the kind chosen above still holds
    // at the switch.
    Fields(def, [host](std::size_t at, auto& member) {
        std::memcpy(&member, host + at, sizeof member);
    });
    return def;
}

}  // namespace hostsim::detail::layout
