// The clocks the effect programs receive after many hours of running, on a
// real GL context through the engine: with the host's clock (SET_TIME)
// started at 10 h and 24 h, `time` still advances by the frame's step as in
// the first minute, `deltaTime` is the true step, and the library's phase
// and drifting noise run on smoothly across the hourly wrap of `time`.
#include "engine_fixture.h"

#include <HostOs.h>

#include <cmath>
#include <cstdio>
#include <string>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;

namespace {

class EngineLongSessions : public GlTest {};

TEST_F(EngineLongSessions, TimeKeepsItsStepsAfterADay) {
    // The plugin's clock follows SET_TIME, as a host that sends its time.
    ffglhost::SetEnvironment("FX_CLOCK", "host");
    Config config;
    config.code = "// (no inertia handling of its own)\n"
                  "void main() { fragColor = vec4(time, deltaTime, fxPhase(0.0078125),\n"
                  "                               fxDriftFbm2(vec2(0.3, 0.7), vec2(0.0, 0.1))); }\n";
    Host host(8, 8);
    host.SetUniformInput(8, 8, 0.5f, 0.5f, 0.5f, 1.0f);
    ProbeEffect fx(config);
    ffglhost::SetEnvironment("FX_CLOCK", "");
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);

    const double step = 1.0 / 60.0;
    struct Start {
        const char* name;
        double seconds;
    };
    // 10 h is a multiple of the hour the clock wraps at: that run crosses it.
    for (const Start& s : {Start{"first minute", 30.0}, Start{"10 h", 36000.0 - 3 * step},
                           Start{"24 h", 86400.0 + 0.4}}) {
        SCOPED_TRACE(s.name);
        double previous = -1.0, previousDrift = 0.0;
        double worstStep = 0.0, worstDrift = 0.0;
        for (int k = 0; k < 8; ++k) {
            const double t = s.seconds + k * step;
            ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
            const auto px = host.Pixel(4, 4);
            // Seconds within the hour, to the float's resolution there.
            EXPECT_NEAR(px[0], std::fmod(t, 3600.0), 2.5e-4) << "frame " << k;
            if (k > 0) {
                EXPECT_NEAR(px[1], step, 1e-6) << "frame " << k;
                const double d = std::fmod(px[0] - previous + 3600.0, 3600.0);
                worstStep = std::max(worstStep, std::fabs(d - step));
            }
            // A travel offset at Flow 2 (0.0078 cycles a second) from the
            // unwrapped clock, in double precision.
            const double phase = std::fmod(t * 0.0078125, 1.0);
            const double dp = std::fabs(px[2] - phase);
            EXPECT_LT(std::min(dp, 1.0 - dp), 3e-5) << "frame " << k;
            if (k > 0)
                worstDrift = std::max(worstDrift, std::fabs(px[3] - previousDrift));
            previous = px[0];
            previousDrift = px[3];
        }
        // A noise drifting at 0.1 a second changes little per frame; a jump
        // to another pattern at the wrap would change it by about 0.1.
        EXPECT_LT(worstDrift, 0.01);
        std::printf("%s: worst error of a step of time %.2e s\n", s.name, worstStep);
        EXPECT_LT(worstStep, 5e-4); // 3 % of a frame: motion stays smooth
    }
    host.DeInit(fx);
}

} // namespace
