// Where libxml2's errors go while one input file is read, and what text a
// failed read reports.
#pragma once

#include <libxml/xmlerror.h>

#include <string>

#include "platform/input_reader.hpp"

namespace tavro {

// Prepares libxml2 once per process.
void init_libxml_once();

// Collects the first fatal error libxml2 reports while one file is read: the
// text is not well-formed XML, or could not be read. That error fails the
// file. Lesser errors (an entity an unread DTD would declare, an undeclared
// namespace prefix) leave a well-formed document and are passed over.
class ParseErrors {
public:
    explicit ParseErrors(const InputReader& input) : input_(input) {}

    // libxml2's structured error handler; `self` is a ParseErrors.
    static void on_error(void* self, xmlErrorPtr e);
    bool failed() const { return failed_; }
    const std::string& text() const { return text_; }

    // Throws Error with the reason the read failed: the input's own error
    // first, then the parser's, then libxml2's last error.
    [[noreturn]] void throw_failure() const;

private:
    void record(const xmlError* e);
    std::string describe(const xmlError* e) const;

    const InputReader& input_;
    bool failed_ = false;
    std::string text_;
};

// Some failures (an attribute value over libxml2's size limit, for one) are
// raised without a parser at hand and go to the thread's handler, which by
// default prints them. While one of these lives they go to `errors` instead.
class ThreadErrorRoute {
public:
    explicit ThreadErrorRoute(ParseErrors* errors);
    ~ThreadErrorRoute();
    ThreadErrorRoute(const ThreadErrorRoute&) = delete;
    ThreadErrorRoute& operator=(const ThreadErrorRoute&) = delete;

private:
    xmlStructuredErrorFunc prev_;
    void* prev_ctx_;
};

}  // namespace tavro
