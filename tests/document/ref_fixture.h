// Reference-index fixtures for the tests: a byte builder and helpers that open built indexes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "support/test_support.h"
#include "support/write_failures.h"

inline std::string be32(uint32_t v)
{
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// One module's entries; head() gives them with their module head.
struct RefModuleBytes {
    std::string entries;
    uint32_t count = 0;

    RefModuleBytes &entry(int type, const std::string &text)
    {
        entries += static_cast<char>(type);
        entries += static_cast<char>(text.size() + 3);
        entries += text;
        entries += '\0';
        count++;
        return *this;
    }
    // A label as the compiler writes it for a known line: the stored value is line - 1.
    RefModuleBytes &label(const std::string &text, uint16_t stored)
    {
        entries += static_cast<char>(REF_LABEL);
        entries += static_cast<char>(text.size() + 5);
        entries += text;
        entries += '\0';
        entries += static_cast<char>(stored >> 8);
        entries += static_cast<char>(stored & 0xFF);
        count++;
        return *this;
    }
    RefModuleBytes &raw(const std::string &bytes, uint32_t entry_count)
    {
        entries += bytes;
        count += entry_count;
        return *this;
    }
    std::string head() const { return be32(static_cast<uint32_t>(entries.size())) + be32(count) + entries; }
};

// A module as the compiler writes it: character set, OS, name, then the pages.
inline RefModuleBytes compiled_module(const std::string &name, const std::vector<std::string> &nodes = {})
{
    RefModuleBytes m;
    m.entry(REF_CHARSET, "UTF-8").entry(REF_OS, "5").entry(REF_MODULE, name);
    for (const std::string &node : nodes)
        m.entry(REF_NODE, node);
    return m;
}

inline std::string ref_bytes(const std::vector<RefModuleBytes> &modules)
{
    std::string bytes = "HREF";
    for (const RefModuleBytes &m : modules)
        bytes += m.head();
    return bytes + std::string(8, '\0');
}

// Opens path as a reference index; the reader's messages land in *messages when given.
inline RefFile *open_ref_file(const std::string &path, int verbosity = 0, std::string *messages = nullptr)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    if (messages)
        testing::internal::CaptureStderr();
    RefFile *file = ref_open(path.c_str(), fd, verbosity);
    if (messages)
        *messages = testing::internal::GetCapturedStderr();
    close(fd);
    return file;
}

// Writes bytes to path and opens it.
inline RefFile *open_ref_bytes(const std::string &path, const std::string &bytes, int verbosity = 0,
                               std::string *messages = nullptr)
{
    write_file(path, bytes);
    return open_ref_file(path, verbosity, messages);
}

// The UTF-8 file names of the modules, in order.
inline std::vector<std::string> module_names(const RefFile *file)
{
    std::vector<std::string> names;
    for (const RefModule *m = file ? file->modules : nullptr; m; m = m->next)
        names.push_back(m->filename_utf8 ? m->filename_utf8 : "(none)");
    return names;
}

inline std::vector<std::string> module_names_at(const std::string &path)
{
    RefFile *file = open_ref_file(path);
    std::vector<std::string> names = module_names(file);
    ref_free(file);
    return names;
}
