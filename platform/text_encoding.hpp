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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// UTF-8 text with every byte that is not valid UTF-8 dropped.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tavro
