/*
 * Checks the frame that run_guarded puts around a job: buttons off, the work, an error report if
 * it throws, buttons on again. A recording sink turns the messages into strings, so their order is
 * compared as well as their text.
 */
#include "app/core/job_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

using Strings = std::vector<std::string>;

// A sink whose error box cannot be shown: the frame must still give the
// buttons back.
class BrokenBoxSink : public RecordingSink {
    void take(JobMessage m) override {
        // Throws before recording, so the error message is missing from the list while later
        // messages still arrive.
        if (m.kind == JobMessage::Kind::Error) throw std::runtime_error("box broke");
        RecordingSink::take(std::move(m));
    }
};

}  // namespace

TEST(JobGuard, FrameAroundWorkThatEndsOrFails) {
    struct Case {
        const char* name;
        std::function<JobOutcome()> work;
        bool ok;
        Strings messages;
    };
    const std::vector<Case> cases = {
        {"ok", [] { return JobOutcome{}; }, true, {"buttons:false", "buttons:true"}},
        {"work's own verdict", [] { return JobOutcome{false}; }, false,
         {"buttons:false", "buttons:true"}},
        {"library error",
         []() -> JobOutcome { throw std::runtime_error("disk full"); },
         false,
         {"buttons:false", "status:(오류)", "error:오류|disk full", "buttons:true"}},
        {"no text of its own", []() -> JobOutcome { throw 42; }, false,
         {"buttons:false", "status:(오류)", "error:오류|알 수 없는 오류", "buttons:true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        EXPECT_EQ(run_guarded(sink, c.work).ok, c.ok);
        EXPECT_EQ(sink.messages(), c.messages);
        // Runs the work a second time into the same sink, which adds to its messages, so the
        // comparison above has to come first.
        EXPECT_EQ(exit_code(run_guarded(sink, c.work)), c.ok ? 0 : 1);
    }
}

TEST(JobGuard, ButtonsComeBackWhenTheErrorBoxFails) {
    BrokenBoxSink sink;
    JobOutcome outcome =
        run_guarded(sink, []() -> JobOutcome { throw std::runtime_error("bad"); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(sink.messages(), (Strings{"buttons:false", "status:(오류)", "buttons:true"}));
}
