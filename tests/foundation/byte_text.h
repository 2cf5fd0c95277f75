// Set-up shared by the tests of the text decoders and encoders.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The bytes as hexadecimal pairs, for messages that must show exactly what came out.
inline std::string hex(const std::string &bytes)
{
    std::string out;
    char part[4];
    for (unsigned char c : bytes) {
        snprintf(part, sizeof part, "%02X ", c);
        out += part;
    }
    return out;
}

// A heap copy of exactly the given bytes with no terminator, so that the sanitizer build catches
// any read past the count a function was given.
inline std::unique_ptr<char[]> exact_copy(const std::string &bytes)
{
    std::unique_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
    memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}
