/*
 * Runs a job's work between two button messages and turns an escaping exception into a status, an
 * error box and a failed JobOutcome.
 */
#include "app/core/job_guard.hpp"

namespace tavro {

std::string error_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return UNKNOWN_ERROR_TEXT;
    }
}

JobOutcome run_guarded(JobSink& sink, const std::function<JobOutcome()>& work) noexcept {
    JobOutcome outcome{false};
    bool buttons_taken = false;
    try {
        sink.emit_buttons(false);
        // Set only once the sink took buttons(false): if that call throws, work is skipped and no
        // buttons(true) follows.
        buttons_taken = true;
        outcome = work();
    } catch (...) {
        outcome.ok = false;
        try {
            const std::string text = error_text(std::current_exception());
            sink.emit_status(JOB_ERROR_STATUS);
            sink.emit_error(JOB_ERROR_TITLE, text);
        } catch (...) {
        }
    }
    if (buttons_taken) {
        try {
            sink.emit_buttons(true);
        } catch (...) {
        }
    }
    return outcome;
}

}  // namespace tavro
