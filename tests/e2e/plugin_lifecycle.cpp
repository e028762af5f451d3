// Instances come and go all evening in a host (effect slots switched on and
// off, clips loaded): every GL object an instance makes goes with it. The
// live objects of every kind are counted before, during and after.
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ffglhost::CountGlObjects;
using ffglhost::GlObjectCount;
using ffglhost::PluginHost;

class PluginLifecycle : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error)) << error;
        ASSERT_TRUE(input_.Create(Picture(), 64, 32, error)) << error;
        // The host's own framebuffer for the frames.
        ASSERT_TRUE(host_.Instantiate({0, 0, kW, kH}, error)) << error;
        host_.Deinstantiate();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        input_.Release();
        host_.Unload();
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
    }

    static ffglhost::Image Picture() {
        ffglhost::Image im;
        im.width = kW;
        im.height = kH;
        im.rgba.assign(size_t(kW) * kH * 4, 0);
        for (uint32_t y = 3; y < kH - 3; ++y)
            for (uint32_t x = 24; x < 40; ++x)
                for (int c = 0; c < 4; ++c) im.rgba[(size_t(y) * kW + x) * 4 + c] = 200;
        return im;
    }

    void* Instantiate() {
        FFGLViewportStruct vp{0, 0, kW, kH};
        const FFMixed r = host_.CallPointer(FF_INSTANTIATE_GL, &vp);
        EXPECT_NE(uintptr_t(r.PointerValue), uintptr_t(FF_FAIL));
        return r.PointerValue;
    }

    // One frame, so that the instance makes its render targets.
    void Frame(void* instance, double time) {
        double t = time;
        host_.CallPointer(FF_SET_TIME, &t, instance);
        FFGLTextureStruct texture{input_.width, input_.height, input_.hardwareWidth, input_.hardwareHeight,
                                  input_.handle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, host_.Framebuffer().fbo};
        glBindFramebuffer(GL_FRAMEBUFFER, host_.Framebuffer().fbo);
        glViewport(0, 0, kW, kH);
        EXPECT_EQ(host_.CallPointer(FF_PROCESS_OPENGL, &frame, instance).UIntValue, FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static constexpr uint32_t kW = 64, kH = 16; // a short field keeps frames cheap
    PluginHost host_;
    ffglhost::InputTexture input_;
};

TEST_F(PluginLifecycle, InstancesReturnEveryGlObject) {
    const GlObjectCount baseline = CountGlObjects();

    // 100 instances one after another; every tenth draws a frame first.
    for (int cycle = 0; cycle < 100; ++cycle) {
        void* instance = Instantiate();
        if (cycle % 10 == 9) Frame(instance, cycle);
        EXPECT_EQ(host_.Call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue, FF_SUCCESS);
    }
    const GlObjectCount afterCycles = CountGlObjects();
    EXPECT_EQ(afterCycles, baseline) << "before: " << ToString(baseline) << "\nafter:  " << ToString(afterCycles);

    // 20 live at once, each with its targets made by a frame.
    std::vector<void*> live;
    for (int i = 0; i < 20; ++i) {
        live.push_back(Instantiate());
        Frame(live.back(), 1.0 + i);
    }
    const GlObjectCount busy = CountGlObjects();
    // The counter sees them: every instance holds its own programs and targets.
    EXPECT_GE(busy.programs, baseline.programs + 20 * 14);
    EXPECT_GE(busy.framebuffers, baseline.framebuffers + 20 * 8);
    for (void* instance : live)
        EXPECT_EQ(host_.Call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue, FF_SUCCESS);
    const GlObjectCount afterLive = CountGlObjects();
    EXPECT_EQ(afterLive, baseline) << "before: " << ToString(baseline) << "\nafter:  " << ToString(afterLive);

    std::printf("GL objects: baseline %d (%s); 20 live %d; after 100 cycles %d; after the 20 %d\n", baseline.Total(),
                ToString(baseline).c_str(), busy.Total(), afterCycles.Total(), afterLive.Total());
}

} // namespace
