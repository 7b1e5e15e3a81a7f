// The frame every job runs in: buttons off first, buttons back last, and a
// failure that ends the job shown as status "(오류)" with an error box.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "app/core/job_sink.hpp"

namespace tavro {

inline constexpr const char* JOB_ERROR_STATUS = "(오류)";
inline constexpr const char* JOB_ERROR_TITLE = "오류";
// Shown for a failure that carries no text of its own.
inline constexpr const char* UNKNOWN_ERROR_TEXT = "알 수 없는 오류";

// The message of a caught exception: what() of a std::exception, and
// UNKNOWN_ERROR_TEXT for anything else.
std::string error_text(const std::exception_ptr& e);

// Sends buttons(false), runs `work`, and sends buttons(true) last, whatever
// happened. A failure escaping `work` sets the status JOB_ERROR_STATUS and
// shows the box JOB_ERROR_TITLE with its text; the outcome is then not ok.
// Never throws: a sink that fails while reporting loses that report, but
// the buttons still come back once they were taken.
JobOutcome run_guarded(JobSink& sink, const std::function<JobOutcome()>& work) noexcept;

// The command line's exit code for a finished job.
inline int exit_code(const JobOutcome& outcome) { return outcome.ok ? 0 : 1; }

}  // namespace tavro
