#include "merge/xml_errors.hpp"

#include <libxml/globals.h>
#include <libxml/parser.h>

#include <mutex>

namespace tavro {

namespace {

std::string without_trailing_newlines(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

void init_libxml_once() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ParseErrors::on_error(void* self, xmlErrorPtr e) { static_cast<ParseErrors*>(self)->record(e); }

void ParseErrors::record(const xmlError* e) {
    if (!e || e->level < XML_ERR_FATAL || failed_) return;
    failed_ = true;
    text_ = describe(e);
}

// The reader parses in push mode, which reports input that ends too early as
// "Extra content at the end of the document". Give such an end the text
// libxml2 uses for it when it reads a whole file.
std::string ParseErrors::describe(const xmlError* e) const {
    std::string text = without_trailing_newlines(e->message);
    if (e->code != XML_ERR_DOCUMENT_END || e->ctxt == nullptr) return text;
    const auto* ctxt = static_cast<const xmlParserCtxt*>(e->ctxt);
    if (ctxt->instate == XML_PARSER_EPILOG) return text;  // really something after the root
    if (ctxt->nameNr > 0 && ctxt->name != nullptr)
        return std::string("Premature end of data in tag ") +
               reinterpret_cast<const char*>(ctxt->name);
    if (input_.delivered() == 0) return "Document is empty";
    return "Start tag expected, '<' not found";
}

namespace {

// libxml2's reason for a file it could not read, after a Korean sentence
// of what that means for the user.
std::string in_korean(const std::string& reason) {
    const char* what = "XML 형식이 올바르지 않습니다";
    if (reason == "Document is empty")
        what = "파일이 비어 있습니다";
    else if (reason.rfind("Premature end of data", 0) == 0)
        what = "파일이 중간에 끝났습니다";
    return std::string(what) + " (" + reason + ")";
}

}  // namespace

void ParseErrors::throw_failure() const {
    if (!input_.error().empty()) throw Error(input_.error());
    if (failed_) throw Error(in_korean(text_));
    const xmlError* last = xmlGetLastError();
    if (last && last->message) throw Error(in_korean(without_trailing_newlines(last->message)));
    throw Error(in_korean("XML parse error"));
}

ThreadErrorRoute::ThreadErrorRoute(ParseErrors* errors)
    : prev_(xmlStructuredError), prev_ctx_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(errors, &ParseErrors::on_error);
}

ThreadErrorRoute::~ThreadErrorRoute() { xmlSetStructuredErrorFunc(prev_ctx_, prev_); }

}  // namespace tavro
