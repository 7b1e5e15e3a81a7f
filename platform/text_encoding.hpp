// Text encodings of attribute tables, help files and tool output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavro {

// Decodes bytes of a named encoding to UTF-8, dropping undecodable bytes.
// "cp949" (and ms949, uhc) means Windows code page 949 with the Unified
// Hangul Code syllables. An unknown name throws a clear error naming it.
class TextDecoder {
public:
    explicit TextDecoder(const std::string& encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    std::string decode(std::string_view bytes);
    // The same, and sets `dropped` when bytes that do not decode were left out.
    std::string decode(std::string_view bytes, bool& dropped);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The system's name of an encoding: "cp949" for code page 949 and its
// aliases (ms949, uhc, euc-kr, ks_c_5601-1987, 949), "utf-8" for UTF-8 (utf8,
// 65001), otherwise the name trimmed and in lower case.
std::string canonical_encoding(const std::string& name);

// True when every byte of `bytes` decodes in `encoding` (nothing dropped).
bool decodes_cleanly(std::string_view bytes, const std::string& encoding);

// UTF-8 text with every byte that is not valid UTF-8 dropped.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tavro
