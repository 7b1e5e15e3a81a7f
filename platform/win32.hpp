// Text conversions at the Windows API boundary: our strings are UTF-8, the
// wide API takes UTF-16. Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace tavro {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view utf16);

// The system's own text for an error code (GetLastError), in the user's
// language, without the trailing period and line break.
std::string system_error_text(unsigned long code);
// The same text about `subject` (a path): where the system's text names its
// subject as "%1" ("%1 is not a valid Win32 application") the subject takes
// its place, else it follows after ": ".
std::string system_error_text(unsigned long code, const std::string& subject);

}  // namespace tavro

#endif
