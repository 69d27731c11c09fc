// The parameter list as the host sees it after parameter setup, through the
// real module. The expected list is built here from the rules of the list
// (region group places and ID runs, cache runs), not from the module's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "params/RegionParamMap.h"

namespace {

// What a float slider must declare. One value serves for both the current value and the default;
// ExpectDeclared narrows it to float for the default.
struct Slider {
    double value;
    float validMin, validMax, sliderMin, sliderMax;
    short precision;
    short display;
};

constexpr short kPercent = 1;
// Reads as value 100, valid 0 to 400, slider 0 to 200, one decimal, shown as a percentage. The
// scale caches use the same numbers, so a change here applies to them too.
constexpr Slider kScale{100.0, 0, 400, 0, 200, 1, kPercent};
constexpr Slider kRotation{0.0, -360, 360, -180, 180, 1, 0};
constexpr Slider kOpacity{100.0, 0, 100, 0, 100, 0, kPercent};
constexpr Slider kPositionCache{0.0, -30000, 30000, -30000, 30000, 1, 0};

// kCollapsed and kSupervise are compared with a parameter's flags, kInvisible with its ui_flags.
// The two fields are separate bit sets, so a constant must not move from one to the other.
constexpr A_long kCollapsed = 0x20;
constexpr A_long kSupervise = 0x40;
constexpr A_long kInvisible = 0x200;

// One entry of the expected list. The slider, popup and choices members have defaults, so entries
// of other types can leave them out; ExpectDeclared looks at them just for the matching type.
struct Expected {
    PF_ParamIndex index;
    A_long id;
    std::string name;
    PF_ParamType type;
    A_long flags;
    A_long uiFlags;
    Slider slider{};           // float sliders
    A_long popup = 0;          // popups: value and default
    std::string choices = {};  // popups
};

// Puts the region number into a name pattern. The pattern needs exactly one %d, and snprintf cuts
// the text at 63 characters; the longest names here, such as "Region 8 Position X Cache", have 25.
std::string Fmt(const char* f, int r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, r);
    return buf;
}

// Builds 162 entries in index order: two popups at 1 and 2, eight groups of twelve at 3 to 98, and
// 64 caches at 99 to 162. Index 0 is the layer and is left out. The IDs follow another order than
// the indices, but they also cover 1 to 162 once each.
std::vector<Expected> ExpectedList() {
    std::vector<Expected> list;
    list.push_back({1,
                    1,
                    "Composite Mode",
                    PF_Param_POPUP,
                    0,
                    0,
                    {},
                    1,
                    "Over Original|Cut Original Region|Regions Only"});
    list.push_back({2, 2, "Quality", PF_Param_POPUP, 0, 0, {}, 2, "Draft|Normal|High"});

    for (int r = 1; r <= 8; ++r) {
        // Regions 1-4: eleven IDs in a run with the anchor (place 4) apart at
        // 70 + r; regions 5-8: twelve IDs in a run.
        auto id = [r](int place) -> A_long {
            // Region 5 gets 83 to 94 and region 8 ends at 130, just below the first cache ID of
            // the upper regions, 131.
            if (r >= 5) return 83 + 12 * (r - 5) + place;
            // Region 1 has 3 to 13 and region 4 has 36 to 46. The places after the anchor move
            // down by one to close its gap: in region 2 the base is 14, so place 3 is 17, place 5
            // is 18, and the anchor itself is 72.
            const A_long base = 3 + 11 * (r - 1);
            if (place == 4) return 70 + r;
            return base + (place < 4 ? place : place - 1);
        };
        // Index of the group start; the other eleven parameters follow at g + 1 to g + 11. Region
        // 2 starts at 15, and region 8 runs from 87 to 98.
        const PF_ParamIndex g = 3 + 12 * (r - 1);
        list.push_back({g, id(0), Fmt("Region %d", r), PF_Param_GROUP_START, kCollapsed, 0});
        list.push_back(
            {g + 1, id(1), Fmt("Enable Region %d", r), PF_Param_CHECKBOX, kSupervise, 0});
        list.push_back({g + 2, id(2), Fmt("Region %d Mask", r), PF_Param_PATH, kSupervise, 0});
        list.push_back({g + 3, id(3), Fmt("Region %d Position", r), PF_Param_POINT, kSupervise, 0});
        list.push_back({g + 4, id(4), Fmt("Region %d Anchor", r), PF_Param_POINT, kSupervise, 0});
        // The one parameter whose name has no region number, so the name is the same in eight
        // places and cannot tell which region it belongs to.
        list.push_back({g + 5, id(5), "Link Scale X/Y", PF_Param_CHECKBOX, kSupervise, 0});
        list.push_back({g + 6, id(6), Fmt("Region %d Scale", r), PF_Param_FLOAT_SLIDER, kSupervise,
                        0, kScale});
        list.push_back({g + 7, id(7), Fmt("Region %d Scale X", r), PF_Param_FLOAT_SLIDER,
                        kSupervise, 0, kScale});
        list.push_back({g + 8, id(8), Fmt("Region %d Scale Y", r), PF_Param_FLOAT_SLIDER,
                        kSupervise, 0, kScale});
        list.push_back({g + 9, id(9), Fmt("Region %d Rotation", r), PF_Param_FLOAT_SLIDER,
                        kSupervise, 0, kRotation});
        list.push_back({g + 10, id(10), Fmt("Region %d Opacity", r), PF_Param_FLOAT_SLIDER,
                        kSupervise, 0, kOpacity});
        list.push_back({g + 11, id(11), "", PF_Param_GROUP_END, 0, 0});
    }

    // Caches: five runs over the regions. Each kind's IDs: regions 1-4 from one
    // base, regions 5-8 from another, `perRegion` IDs per region.
    struct Kind {
        const char* name;
        int lowBase, highBase;
        Slider slider;
    };
    // The kinds of one run are interleaved region by region, so their number is also the step
    // between the IDs of neighbouring regions.
    struct Run {
        std::vector<Kind> kinds;
    };
    // The order of the runs sets the indices, while the bases set the IDs, and the two disagree:
    // the anchor caches come second in the list but have the highest IDs in regions 5 to 8, 155 to
    // 162.
    const std::vector<Run> runs = {
        {{{"Region %d Position X Cache", 47, 131, kPositionCache},
          {"Region %d Position Y Cache", 48, 132, kPositionCache}}},
        {{{"Region %d Anchor X Cache", 75, 155, kPositionCache},
          {"Region %d Anchor Y Cache", 76, 156, kPositionCache}}},
        {{{"Region %d Opacity Cache", 55, 139, kOpacity}}},
        {{{"Region %d Scale X Cache", 59, 143, kScale},
          {"Region %d Scale Y Cache", 60, 144, kScale}}},
        {{{"Region %d Rotation Cache", 67, 151, kRotation}}},
    };
    // The first index after region 8's group end at 98. It runs on through the five runs without a
    // gap and is last used as 162.
    PF_ParamIndex index = 99;
    for (const Run& run : runs) {
        const int perRegion = static_cast<int>(run.kinds.size());
        for (int r = 1; r <= 8; ++r) {
            // Kinds are the inner loop, so a region's X and Y caches sit side by side: 99 is
            // region 1's position X, 100 its position Y, and 101 is region 2's position X.
            for (const Kind& k : run.kinds) {
                // Region 6's Scale Y cache, for example, has two kinds per region and so gets 144
                // + 2 * (6 - 5) = 146.
                const A_long id =
                    r <= 4 ? k.lowBase + perRegion * (r - 1) : k.highBase + perRegion * (r - 5);
                list.push_back(
                    {index++, id, Fmt(k.name, r), PF_Param_FLOAT_SLIDER, 0, kInvisible, k.slider});
            }
        }
    }
    return list;
}

// Compares raw bytes, so one call covers a whole union or struct without naming its members,
// padding included.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

// Compares one parameter definition with its expected entry. An ASSERT here leaves just this
// function, so the caller goes on to the next parameter, and the trace tells which one failed.
void ExpectDeclared(const PF_ParamDef& d, const Expected& e) {
    SCOPED_TRACE("index " + std::to_string(e.index) + " \"" + e.name + "\"");
    EXPECT_EQ(d.uu.id, e.id);
    EXPECT_EQ(d.param_type, e.type);
    // Must come before the string is built from d.name, which would otherwise read past the array
    // when no terminator is found.
    ASSERT_NE(std::memchr(d.name, 0, sizeof d.name), nullptr) << "name not terminated";
    EXPECT_EQ(std::string(d.name), e.name);
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(d.ui_flags, e.uiFlags);
    EXPECT_EQ(d.ui_width, 0);
    EXPECT_EQ(d.ui_height, 0);
    switch (e.type) {
        case PF_Param_POPUP:
            EXPECT_EQ(d.u.pd.value, e.popup);
            EXPECT_EQ(d.u.pd.dephault, e.popup);
            EXPECT_EQ(d.u.pd.num_choices, 3);
            // The pointer is checked first because building a std::string from null is undefined.
            ASSERT_NE(d.u.pd.u.namesptr, nullptr);
            EXPECT_EQ(std::string(d.u.pd.u.namesptr), e.choices);
            break;
        case PF_Param_CHECKBOX:  // checked, no label beside the box
            EXPECT_EQ(d.u.bd.value, 1);
            EXPECT_EQ(d.u.bd.dephault, 1);
            EXPECT_EQ(d.u.bd.reserved, 0);
            ASSERT_NE(d.u.bd.u.nameptr, nullptr);
            EXPECT_EQ(std::string(d.u.bd.u.nameptr), "");
            break;
        case PF_Param_FLOAT_SLIDER: {
            const PF_FloatSliderDef& f = d.u.fs_d;
            EXPECT_EQ(f.value, e.slider.value);
            // The default is stored as a float and the value as a double, so the expected number
            // is narrowed before the comparison.
            EXPECT_EQ(f.dephault, static_cast<float>(e.slider.value));
            EXPECT_EQ(f.valid_min, e.slider.validMin);
            EXPECT_EQ(f.valid_max, e.slider.validMax);
            EXPECT_EQ(f.slider_min, e.slider.sliderMin);
            EXPECT_EQ(f.slider_max, e.slider.sliderMax);
            EXPECT_EQ(f.precision, e.slider.precision);
            EXPECT_EQ(f.display_flags, e.slider.display);
            EXPECT_EQ(f.phase, 0.0);
            EXPECT_EQ(f.fs_flags, 0);
            EXPECT_EQ(f.curve_tolerance, 0.0f);
            EXPECT_EQ(f.useExponent, 0);
            EXPECT_EQ(f.exponent, 0.0f);
            EXPECT_TRUE(AllZero(f.value_desc, sizeof f.value_desc));
            break;
        }
        case PF_Param_PATH:  // no mask chosen
            EXPECT_TRUE(AllZero(&d.u.path_d, sizeof d.u.path_d));
            break;
        case PF_Param_POINT:  // (0, 0), free to leave the layer
            EXPECT_EQ(d.u.td.x_value, 0);
            EXPECT_EQ(d.u.td.y_value, 0);
            EXPECT_EQ(d.u.td.x_dephault, 0);
            EXPECT_EQ(d.u.td.y_dephault, 0);
            EXPECT_EQ(d.u.td.restrict_bounds, 0);
            break;
        default:  // group start and end carry nothing
            EXPECT_TRUE(AllZero(&d.u, sizeof d.u));
            break;
    }
}

// googletest builds a new fixture for each test, so a loaded host, its call log and its injected
// faults do not carry over from one test to another.
class ParamList : public testing::Test {
  protected:
    void SetUp() override {
        host.Options().throwOnImbalance = false;  // ExpectBalanced reports them
        host.Load();
    }

    // Every command must leave the ledger balanced.
    static void ExpectBalanced(const hostsim::CommandResult& r) {
        EXPECT_TRUE(r.balanced) << r.ledger;
    }

    hostsim::Host host;
};

TEST_F(ParamList, AcceptingHostEndsWithTheWholeList) {
    const hostsim::CommandResult r = host.ParamsSetup();
    ExpectBalanced(r);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // The count includes the layer at index 0: 1 + 162. The module reports it in num_params, and
    // the host's own count must agree.
    EXPECT_EQ(r.out.num_params, 163);
    ASSERT_EQ(host.NumParams(), 163);
    EXPECT_EQ(host.Def(0).param_type, PF_Param_LAYER);

    const std::vector<Expected> expected = ExpectedList();
    ASSERT_EQ(expected.size(), 162u);
    // Looks definitions up by the index stored in the entry, not by position in the vector, which
    // starts at index 1.
    for (const Expected& e : expected) ExpectDeclared(host.Def(e.index), e);

    // Appended in order, each one once.
    const auto adds = host.Calls(hostsim::Call::AddParam);
    ASSERT_EQ(adds.size(), 162u);
    for (size_t i = 0; i < adds.size(); ++i) EXPECT_EQ(adds[i].index, PF_ParamIndex(i + 1));

    // Literal points of the list, as a reader of the parameter list finds them.
    EXPECT_EQ(host.Name(162), "Region 8 Rotation Cache");
    // The last parameter in the list: rotation caches of regions 5 to 8 start at 151 with one ID
    // per region, so region 8 has 151 + 3. It is not the highest ID, which belongs to an anchor
    // cache.
    EXPECT_EQ(host.Def(162).uu.id, 154);
    EXPECT_EQ(host.Name(107), "Region 5 Position X Cache");
    EXPECT_EQ(host.Def(107).uu.id, 131);
    // Group start 3 + 12 * 3 = 39 plus place 4 gives index 43, and the anchor's separate ID is 70
    // + 4.
    EXPECT_EQ(host.Def(43).uu.id, 74);  // region 4's anchor
    EXPECT_EQ(host.Name(113), "Region 8 Position X Cache");
}

// Every field of every region map names a parameter of that region, of the
// kind the field stands for.
TEST_F(ParamList, RegionMapsIndexTheirRegionsParameters) {
    ExpectBalanced(host.ParamsSetup());
    for (int r = 1; r <= 8; ++r) {
        // The maps are stored from 0 while regions count from 1.
        const corvane::RegionParamMap& m = corvane::kAllRegionMaps[r - 1];
        SCOPED_TRACE("region " + std::to_string(r));
        // Pairs each map field with the name expected at that index. Except for the link checkbox,
        // the name holds both region and kind, so a field pointing to another region or a
        // neighbouring parameter fails on the name alone.
        const std::pair<A_long, std::string> fields[] = {
            {m.enableParam, Fmt("Enable Region %d", r)},
            {m.maskParam, Fmt("Region %d Mask", r)},
            {m.positionParam, Fmt("Region %d Position", r)},
            {m.positionXCacheParam, Fmt("Region %d Position X Cache", r)},
            {m.positionYCacheParam, Fmt("Region %d Position Y Cache", r)},
            {m.anchorParam, Fmt("Region %d Anchor", r)},
            {m.anchorXCacheParam, Fmt("Region %d Anchor X Cache", r)},
            {m.anchorYCacheParam, Fmt("Region %d Anchor Y Cache", r)},
            {m.linkScaleParam, "Link Scale X/Y"},
            {m.scaleParam, Fmt("Region %d Scale", r)},
            {m.scaleXParam, Fmt("Region %d Scale X", r)},
            {m.scaleYParam, Fmt("Region %d Scale Y", r)},
            {m.scaleXCacheParam, Fmt("Region %d Scale X Cache", r)},
            {m.scaleYCacheParam, Fmt("Region %d Scale Y Cache", r)},
            {m.rotationParam, Fmt("Region %d Rotation", r)},
            {m.rotationCacheParam, Fmt("Region %d Rotation Cache", r)},
            {m.opacityParam, Fmt("Region %d Opacity", r)},
            {m.opacityCacheParam, Fmt("Region %d Opacity Cache", r)},
        };
        for (const auto& [index, name] : fields) EXPECT_EQ(host.Name(index), name);
        // The shared link name: it must be the one inside this region's group.
        EXPECT_EQ(m.linkScaleParam, 3 + 12 * (r - 1) + 5);
    }
}

// A refused declaration ends parameter setup: that error goes back, nothing
// after it is declared, and the host still learns the full count.
TEST_F(ParamList, RefusalStopsTheDeclarations) {
    // One more index drawn from a seed that is printed and can be replayed
    // with CORVANE_PARAMS_SEED.
    const char* env = std::getenv("CORVANE_PARAMS_SEED");
    // Base 0 lets the variable be decimal or, with a leading 0x, hexadecimal.
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 0)) : 0x9a7a5u;
    std::printf("CORVANE_PARAMS_SEED=%u\n", seed);
    // The remainder below is 0 to 161, so adding 1 keeps the drawn index within the declared
    // parameters and away from the layer.
    std::mt19937 rng(seed);
    // Straight from the engine, whose output the standard fixes.
    const auto randomIndex = static_cast<PF_ParamIndex>(1 + rng() % 162);

    struct Case {
        std::string what;
        PF_ParamIndex index;
        PF_Err err;
    };
    // The positions follow from the list's layout: region 3's mask is 3 + 24 + 2 = 29, and region
    // 8's group end is 98. The error codes vary, so a module that turned refusals into one fixed
    // error would fail.
    const Case cases[] = {
        {"Composite Mode", 1, hostsim::values::kErrOutOfMemory},
        {"region 3's mask", 29, PF_Err_INVALID_CALLBACK},
        {"group start of region 2", 15, hostsim::values::kErrBadCallbackParam},
        {"group end of region 8", 98, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"last cache", 162, hostsim::values::kErrOutOfMemory},
        {"index " + std::to_string(randomIndex) + " (seed " + std::to_string(seed) + ")",
         randomIndex, PF_Err_INVALID_INDEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One host serves the whole table. A fault left over from the first case would refuse
        // index 1 again in later ones, and old log entries would add to the count of AddParam
        // calls.
        host.ClearFaults();
        host.ClearLog();
        host.InjectFault({hostsim::Call::AddParam, 0, false, c.index, 0, c.err});
        const hostsim::CommandResult r = host.ParamsSetup();
        ExpectBalanced(r);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.num_params, 163);

        const auto adds = host.Calls(hostsim::Call::AddParam);
        // An ASSERT, so a wrong number of calls ends the test before the order is compared.
        ASSERT_EQ(adds.size(), size_t(c.index));  // 1 .. index, the refused one last
        for (size_t i = 0; i < adds.size(); ++i) EXPECT_EQ(adds[i].index, PF_ParamIndex(i + 1));
        // For index 29 the host holds the layer and 28 accepted parameters, 29 in total; the
        // refused one is not kept.
        EXPECT_EQ(host.NumParams(), c.index);  // the layer and those before the refusal
    }
}

TEST_F(ParamList, MissingInDataIsABadCallbackWithTheFullCount) {
    // The callback gets the command's arguments by reference just before the call and nulls the in
    // data alone. The out data stays, so the module can still report its count, but it has no
    // route to the host's AddParam.
    const hostsim::CommandResult r = host.Command(
        PF_Cmd_PARAMS_SETUP, 0, nullptr, nullptr,
        [](PF_InData*& in, PF_OutData*&, PF_ParamDef**&, PF_LayerDef*&, void*&) { in = nullptr; });
    ExpectBalanced(r);
    EXPECT_EQ(r.err, hostsim::values::kErrBadCallbackParam);
    EXPECT_EQ(r.out.num_params, 163);
    EXPECT_EQ(host.CallCount(hostsim::Call::AddParam), 0);
}

}  // namespace
