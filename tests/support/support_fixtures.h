// Fixtures for the support tests: a capture of what reaches window_console,
// and a scratch directory addressed by Linux paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/local_screen.h"
#include "support/dos_file.h"

namespace support_test {

// Collects the bytes written to window_console instead of painting them.
class WindowCapture {
public:
    WindowCapture()
    {
        auto& wc = console::window_console;
        old_inout_ = wc.inout_proc;
        old_flush_ = wc.flush_proc;
        wc.inout_proc = grab;
        wc.flush_proc = grab;
        text().clear();
    }
    ~WindowCapture()
    {
        console::window_console.inout_proc = old_inout_;
        console::window_console.flush_proc = old_flush_;
    }
    static std::string& text()
    {
        static std::string t;
        return t;
    }

private:
    static int grab(support::TextFile& f)
    {
        text().append(f.buf(), f.buf_pos);
        f.buf_pos = 0;
        f.buf_end = 0;
        return 0;
    }
    support::TextProc old_inout_;
    support::TextProc old_flush_;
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
