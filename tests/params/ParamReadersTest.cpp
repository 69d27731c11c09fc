// The parameter readers against a small fake host: what they return, when they
// call the host, and that every checkout they make is checked back in.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "params/ParamReaders.h"

namespace corvane {
namespace {

// Stands in for the host's checkout/checkin callbacks; reached through
// effect_ref, so nothing is global.
struct FakeHost {
    PF_ParamDef current{};  // what a checkout hands out
    PF_Err checkoutErr = PF_Err_NONE;
    int checkouts = 0;
    int checkins = 0;
    // Stays -1 until a checkout happens, which no real index in these tests uses.
    PF_ParamIndex index = -1;
    A_long time = 0, step = 0;
    A_u_long scale = 0;
    PF_ParamDef checkedIn{};

    // Undoes the cast made in InData, so effect_ref must have been filled there and the FakeHost
    // must still be alive.
    static FakeHost& From(PF_ProgPtr ref) { return *reinterpret_cast<FakeHost*>(ref); }
    static PF_Err Checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long t, A_long step,
                           A_u_long scale, PF_ParamDef* def) {
        FakeHost& h = From(ref);
        // Counted and recorded before the refusal below, so a refused attempt shows up in
        // checkouts too. On refusal *def is left untouched, and a reader that used it would not
        // get the host's value.
        ++h.checkouts;
        h.index = index;
        h.time = t;
        h.step = step;
        h.scale = scale;
        if (h.checkoutErr != PF_Err_NONE) return h.checkoutErr;
        *def = h.current;
        return PF_Err_NONE;
    }
    static PF_Err Checkin(PF_ProgPtr ref, PF_ParamDef* def) {
        FakeHost& h = From(ref);
        ++h.checkins;
        // Keeps a copy, since the reader's definition may be gone by the time the test looks at
        // it.
        h.checkedIn = *def;
        return PF_Err_INTERNAL_STRUCT_DAMAGED;  // readers ignore it
    }

    // Points effect_ref at this object, so the host must not be moved or destroyed while the
    // result is in use. Time, step and scale have different values, which makes swapped arguments
    // visible.
    PF_InData InData() {
        PF_InData in{};
        in.inter.checkout_param = &Checkout;
        in.inter.checkin_param = &Checkin;
        in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
        in.current_time = 700;
        in.time_step = 100;
        in.time_scale = 2400;
        return in;
    }
};

PF_ParamDef Checkbox(A_long v) {
    PF_ParamDef d{};
    d.param_type = PF_Param_CHECKBOX;
    d.u.bd.value = v;
    return d;
}
PF_ParamDef Float(double v) {
    PF_ParamDef d{};
    d.param_type = PF_Param_FLOAT_SLIDER;
    d.u.fs_d.value = v;
    return d;
}
// Takes raw 16.16 fixed point, where 65536 is 1.0: 98304 reads as 1.5 and -16384 as -0.25.
PF_ParamDef Point(PF_Fixed x, PF_Fixed y) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POINT;
    d.u.td.x_value = x;
    d.u.td.y_value = y;
    return d;
}
PF_ParamDef Popup(A_long v) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POPUP;
    d.u.pd.value = v;
    return d;
}
PF_ParamDef Path(PF_PathID id) {
    PF_ParamDef d{};
    d.param_type = PF_Param_PATH;
    d.u.path_d.path_id = id;
    return d;
}

// A reader reduced to "what it returned", as a double for comparison; points
// give two numbers.
using Result = std::vector<double>;

// One reader behind a common signature, with the result expected from each source. Readers with
// fallback set use the parameter array when the checkout is refused; the others ignore the array
// and return their own default.
struct ReaderCase {
    std::string name;
    PF_ParamDef hostValue;   // what the checkout gives
    PF_ParamDef arrayValue;  // what the parameter array holds (fallback readers)
    std::function<Result(const PF_InData*, PF_ParamDef* const*, PF_ParamIndex)> read;
    Result fromHost;     // read from a checkout
    Result fromArray;    // read from the array, fallback readers
    Result fromDefault;  // the default, default readers
    bool fallback;
};

// googletest finds this through the argument's namespace and prints the reader's name instead of
// the raw bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

// Within a case the host's value differs from the array's or the default, so the number returned
// shows which source was read. Checkbox(2) must give 1.0, since a nonzero value counts as checked.
// The path ID 0xFFFFFFF0 does not fit a signed 32-bit integer, so a signed conversion on the way
// would show, while a double holds it exactly.
std::vector<ReaderCase> Cases() {
    auto pt = [](PointD p) { return Result{p.x, p.y}; };
    return {
        {"ReadCheckboxParam",
         Checkbox(2),
         Checkbox(0),
         [](auto in, auto params, auto i) {
             return Result{double(ReadCheckboxParam(in, params, i))};
         },
         {1.0},
         {0.0},
         {},
         true},
        {"ReadFloatParam",
         Float(-12.25),
         Float(3.5),
         [](auto in, auto params, auto i) { return Result{ReadFloatParam(in, params, i)}; },
         {-12.25},
         {3.5},
         {},
         true},
        {"ReadPointParam",
         Point(-65536, 98304),
         Point(32768, -16384),
         [pt](auto in, auto params, auto i) { return pt(ReadPointParam(in, params, i)); },
         {-1.0, 1.5},
         {0.5, -0.25},
         {},
         true},
        {"ReadCheckboxParamOr",
         Checkbox(2),
         {},
         [](auto in, auto, auto i) { return Result{double(ReadCheckboxParamOr(in, i, false))}; },
         {1.0},
         {},
         {0.0},
         false},
        {"ReadFloatParamOr",
         Float(-12.25),
         {},
         [](auto in, auto, auto i) { return Result{ReadFloatParamOr(in, i, 42.0)}; },
         {-12.25},
         {},
         {42.0},
         false},
        // A default point is returned as given, not taken as 16.16.
        {"ReadPointParamOr",
         Point(-65536, 98304),
         {},
         [pt](auto in, auto, auto i) {
             return pt(ReadPointParamOr(in, i, PointD{7.0, -9.0}));
         },
         {-1.0, 1.5},
         {},
         {7.0, -9.0},
         false},
        {"ReadPopupParamOr",
         Popup(3),
         {},
         [](auto in, auto, auto i) { return Result{double(ReadPopupParamOr(in, i, 1))}; },
         {3.0},
         {},
         {1.0},
         false},
        {"ReadPathParamOr",
         Path(0xFFFFFFF0u),
         {},
         [](auto in, auto, auto i) { return Result{double(ReadPathParamOr(in, i, 5u))}; },
         {double(0xFFFFFFF0u)},
         {},
         {5.0},
         false},
    };
}

class Readers : public testing::TestWithParam<ReaderCase> {};

// The tests give the array seven slots and fill just slot 6, leaving null in the others.
constexpr PF_ParamIndex kIndex = 6;

TEST_P(Readers, CheckoutAtCurrentTimeIsReadAndCheckedIn) {
    const ReaderCase& c = GetParam();
    FakeHost host;
    host.current = c.hostValue;
    PF_InData in = host.InData();
    // The array entry is supplied here as well, so for fallback readers the test also shows that a
    // successful checkout wins over the array.
    PF_ParamDef entry = c.arrayValue;
    std::vector<PF_ParamDef*> params(kIndex + 1, nullptr);
    params[kIndex] = &entry;

    EXPECT_EQ(c.read(&in, params.data(), kIndex), c.fromHost);
    EXPECT_EQ(host.checkouts, 1);
    EXPECT_EQ(host.index, kIndex);
    EXPECT_EQ(host.time, 700);
    EXPECT_EQ(host.step, 100);
    EXPECT_EQ(host.scale, 2400u);
    EXPECT_EQ(host.checkins, 1);
    EXPECT_EQ(host.checkedIn.param_type, c.hostValue.param_type);
}

TEST_P(Readers, RefusedCheckoutFallsBackWithoutCheckin) {
    const ReaderCase& c = GetParam();
    FakeHost host;
    host.current = c.hostValue;
    host.checkoutErr = PF_Err_INVALID_INDEX;
    PF_InData in = host.InData();
    PF_ParamDef entry = c.arrayValue;
    std::vector<PF_ParamDef*> params(kIndex + 1, nullptr);
    params[kIndex] = &entry;

    // Default readers are given a null array, which their wrappers do not pass on. The one
    // checkout counted below rules out a second attempt, and nothing was handed out, so no checkin
    // is due.
    EXPECT_EQ(c.read(&in, c.fallback ? params.data() : nullptr, kIndex),
              c.fallback ? c.fromArray : c.fromDefault);
    EXPECT_EQ(host.checkouts, 1);
    EXPECT_EQ(host.checkins, 0);
}

TEST_P(Readers, WithoutInDataReadsArrayOrDefault) {
    const ReaderCase& c = GetParam();
    PF_ParamDef entry = c.arrayValue;
    std::vector<PF_ParamDef*> params(kIndex + 1, nullptr);
    params[kIndex] = &entry;
    // Without in data there are no callbacks to reach, so no FakeHost is set up.
    EXPECT_EQ(c.read(nullptr, c.fallback ? params.data() : nullptr, kIndex),
              c.fallback ? c.fromArray : c.fromDefault);
}

// The reader names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllReaders, Readers, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CheckoutParamAtCurrentTime, TellsWhetherACheckinIsOwed) {
    FakeHost host;
    host.current = Float(2.0);
    PF_InData in = host.InData();
    PF_ParamDef entry = Float(9.0);
    PF_ParamDef* params[] = {nullptr, &entry};

    // This function makes the checkout but leaves the checkin to its caller, and checkedOut
    // carries that duty. The host's 2.0 and the array's 9.0 tell the two sources apart.
    ParamCopy out = CheckoutParamAtCurrentTime(&in, params, 1);
    EXPECT_TRUE(out.checkedOut);
    EXPECT_EQ(out.def.u.fs_d.value, 2.0);
    EXPECT_EQ(host.checkins, 0);  // the caller owes it

    host.checkoutErr = PF_Err_OUT_OF_MEMORY;
    // After a refusal the definition comes from the array entry and checkedOut is false, so the
    // caller must not check it in.
    out = CheckoutParamAtCurrentTime(&in, params, 1);
    EXPECT_FALSE(out.checkedOut);
    EXPECT_EQ(out.def.u.fs_d.value, 9.0);
}

}  // namespace
}  // namespace corvane
