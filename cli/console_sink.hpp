// The command line's printing: one line at a time to standard output or
// standard error, and the job sink that prints what a job reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/job_sink.hpp"
#include "platform/console.hpp"

namespace tavro {

// One line to standard output or standard error: Korean reads right on a
// Windows console as in a pipe or a file.
void say(std::FILE* stream, const std::string& line);
// A log line: the level's prefix, then the text.
void say(std::FILE* stream, LogLevel level, const std::string& text);

// Log lines go to standard output exactly as the window shows them; status
// and progress become a one-line bar on a terminal; closing and error boxes
// are printed to standard error. With `timing`, the seconds since start
// follow each log line on standard error.
class ConsoleSink : public JobSink {
public:
    explicit ConsoleSink(bool timing = false);
    ~ConsoleSink() override;

private:
    void take(JobMessage m) override;
    void log(const JobMessage& m);
    void box(const std::string& title, const std::string& message);
    void draw_bar();
    void clear_bar();
    void tick();
    std::mutex mu_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool stop_ = false;
    StatusLine bar_;
    bool timing_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
    std::string status_;
    long long cur_ = 0, total_ = 0;
};

}  // namespace tavro
