/*
 * Converts text between UTF-8 and UTF-16 for the wide Windows API and turns system error codes
 * into UTF-8 messages. The message functions build on the conversions, and the one that takes a
 * subject builds on the plain one.
 */
#include "platform/win32.hpp"

#ifdef _WIN32

#include <windows.h>

namespace tavro {

std::wstring to_wide(std::string_view utf8) {
    // The API treats a zero length as an error, so empty text returns early.
    if (utf8.empty()) return {};
    // The first call only measures. With an explicit input length no terminator is counted, so n
    // is the exact size of the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string from_wide(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buf = nullptr;
    // The system allocates buf, which LocalFree must release after the copy. Ignoring inserts
    // leaves "%1" in the text for the overload below to replace.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(code);
    return from_wide(text);
}

std::string system_error_text(unsigned long code, const std::string& subject) {
    std::string text = system_error_text(code);
    const size_t at = text.find("%1");
    if (at == std::string::npos) return text + ": " + subject;
    return text.replace(at, 2, subject);
}

}  // namespace tavro

#endif
