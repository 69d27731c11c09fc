// An allocation failure while the outlines are read: the command returns
// hostsim::values::kErrOutOfMemory and has handed back everything it took.
//
// The sanitizers make a real failed allocation fatal, so the failure is
// raised where the module copies an outline: the test stands between the
// module and the host's "PF Path Data Suite" and throws std::bad_alloc from a
// vertex request, as the outline's storage would.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "FrameScene.h"

namespace frames {
namespace {

SPBasicSuite* g_hostBasic = nullptr;
const PF_PathDataSuite1* g_hostPathData = nullptr;
int g_vertexCalls = 0;
int g_throwAt = 0;

PF_Err FailingVertexInfo(PF_ProgPtr ref, PF_PathOutlinePtr path, A_long which, PF_PathVertex* v) {
    if (++g_vertexCalls == g_throwAt) throw std::bad_alloc();
    return g_hostPathData->PF_PathVertexInfo(ref, path, which, v);
}

PF_PathDataSuite1 g_pathData{};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    const SPErr err = g_hostBasic->AcquireSuite(name, version, suite);
    if (err == 0 && std::strcmp(name, kPFPathDataSuite) == 0) {
        g_hostPathData = static_cast<const PF_PathDataSuite1*>(*suite);
        g_pathData = *g_hostPathData;
        g_pathData.PF_PathVertexInfo = FailingVertexInfo;
        *suite = &g_pathData;
    }
    return err;
}

SPErr ReleaseSuite(const char* name, A_long version) {
    return g_hostBasic->ReleaseSuite(name, version);
}

SPBasicSuite g_basic{AcquireSuite, ReleaseSuite, {}};

hostsim::RecordAdjuster FailAtVertex(int nth) {
    g_vertexCalls = 0;
    g_throwAt = nth;
    return [](PF_InData*& in, PF_OutData*&, PF_ParamDef**&, PF_LayerDef*&, void*&) {
        g_hostBasic = in->pica_basicP;
        in->pica_basicP = &g_basic;
    };
}

class OutOfMemoryTest : public FramesTest {
  protected:
    void SetUp() override {
        FramesTest::SetUp();
        host().SetLayer(OpaqueLayer(20, 20, Depth::k8));
        SetRegion(host(), {.region = 2, .mask = host().AddMask("a", Rect(1, 1, 8, 8))});
        SetRegion(host(), {.region = 6, .mask = host().AddMask("b", Star(40, 10, 10, 9, 4))});
    }
};

TEST_F(OutOfMemoryTest, LegacyRender) {
    for (int nth : {1, 3, 4 + 20}) {
        SCOPED_TRACE(nth);
        Frame out = StaleOutput(20, 20, Depth::k8);
        const Frame before = out;
        const hostsim::CommandResult r =
            host().Command(PF_Cmd_RENDER, 0, &out, nullptr, FailAtVertex(nth));
        EXPECT_EQ(r.err, hostsim::values::kErrOutOfMemory);
        EXPECT_TRUE(r.balanced) << r.ledger;
        // Every outline is read before the first pixel is written.
        EXPECT_TRUE(SamePixels(out, before));
    }
}

PF_Err CheckoutWholeLayer(PF_ProgPtr, PF_ParamIndex, A_long, const PF_RenderRequest*, A_long,
                          A_long, A_u_long, PF_CheckoutResult* result) {
    result->result_rect = result->max_result_rect = PF_LRect{0, 0, 20, 20};
    return PF_Err_NONE;
}

TEST_F(OutOfMemoryTest, SmartPreRender) {
    for (int nth : {1, 4 + 20}) {
        SCOPED_TRACE(nth);
        PF_PreRenderInput input{};
        input.output_request.rect = PF_LRect{0, 0, 20, 20};
        PF_PreRenderOutput output{};
        PF_PreRenderCallbacks cb{CheckoutWholeLayer, nullptr};
        PF_PreRenderExtra extra{&input, &output, &cb};
        const hostsim::CommandResult r =
            host().Command(PF_Cmd_SMART_PRE_RENDER, 0, nullptr, &extra, FailAtVertex(nth));
        EXPECT_EQ(r.err, hostsim::values::kErrOutOfMemory);
        EXPECT_TRUE(r.balanced) << r.ledger;
        EXPECT_EQ(output.pre_render_data, nullptr);
        EXPECT_EQ(host().Ledger().handlesAlive, 0);
    }
}

}  // namespace
}  // namespace frames
