// Shared fixture of the Ri procedure tests: a recording renderer made current by RiBegin and a
// recorder of every error report.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frontend/handles.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

namespace pavo::testsupport {

class RiFixture : public ::testing::Test {
  protected:
    // What RiBegin itself did is not the test's business.
    RiFixture() { session.renderer().clear(); }
    // The session ends the renderer without RiEnd; its handles go with it.
    ~RiFixture() override { frontend::forgetHandles(0); }

    RecordingRenderer& renderer() { return session.renderer(); }
    frontend::RenderOptions& options() { return session.renderer().options; }
    frontend::GState& gstate() { return *session.renderer().currentGState(); }

    // Opens a world and forgets what that recorded.
    void enterWorld() {
        RiWorldBegin();
        renderer().clear();
        errors.clear();
    }

    // The only report, checked for code, severity and message.
    void expectOnlyError(int code, int severity, const std::string& message) {
        ASSERT_EQ(errors.count(), 1u) << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, code);
        EXPECT_EQ(errors.errors()[0].severity, severity);
        EXPECT_EQ(errors.errors()[0].message, message);
    }

    // An integer setting kept in a narrower field of State: the value given, the one the field
    // then holds, and the warning that says so.
    template <class State>
    struct NarrowSetting {
        const char* cls;
        const char* key;
        RtInt given;
        int (*field)(const State&);
        int stored;
        const char* warning;  // null: none
    };

    // What the setting left: the value its field holds, and its warning as the only report.
    template <class State>
    void expectNarrowed(const NarrowSetting<State>& c, const State& state) {
        EXPECT_EQ(c.field(state), c.stored);
        if (c.warning != nullptr) {
            expectOnlyError(RIE_RANGE, RIE_WARNING, c.warning);
        } else {
            EXPECT_EQ(errors.count(), 0u) << errors.summary();
        }
    }

    RecordingSession session;
    ErrorRecorder errors;
};

}  // namespace pavo::testsupport
