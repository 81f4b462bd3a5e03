// Fixtures for the support tests: a capture of the sysop lines,
// and a scratch directory addressed by Linux paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/dos_file.h"
#include "support/sink.h"

namespace support_test {

// Collects the lines support hands to the sysop (each as the screen writes
// it, with CR LF) instead of painting them.
class WindowCapture {
public:
    WindowCapture()
    {
        old_ = support::sink.line;
        support::sink.line = grab;
        text().clear();
    }
    ~WindowCapture() { support::sink.line = old_; }
    static std::string& text()
    {
        static std::string t;
        return t;
    }

private:
    static void grab(std::string_view line)
    {
        text().append(line);
        text().append("\r\n");
    }
    void (*old_)(std::string_view);
};

class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavsupXXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path dir_;
};

// The sysop screen stays headless in tests.
inline const bool headless = (::setenv("TAV_CONSOLE", "none", 1), true);

}  // namespace support_test
