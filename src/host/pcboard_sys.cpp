#include "host/pcboard_sys.h"

#include <algorithm>
#include <cstring>

#include "console/local_screen.h"
#include "door/startup.h"
#include "host/fatal.h"
#include "pc/runtime.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace host {

PcbSys pcb_sys{};
bool local_mode = true;
ShortStr<8> connect_text;
bool graphics_mode = false;
ShortStr<20> first_name;
ShortStr<4> language_ext;
bool strip_high_bit = false;

Text fixed_text(const char* field, std::size_t width)
{
    Text t(std::string_view(field, width));
    support::trim_right(t);
    return t;
}

void set_fixed_text(char* field, std::size_t width, std::string_view text)
{
    ShortStr<128> t(text);
    std::memset(field, ' ', width);
    std::memcpy(field, t.data(), std::min(width, t.size()));
}

void reset_pcboard_sys()
{
    std::memset(&pcb_sys, ' ', sizeof pcb_sys);
    set_flag(pcb_sys.display, true);
    std::memcpy(pcb_sys.port_speed, "19200", 5);
    std::memcpy(pcb_sys.connect_speed, "Local", 5);
}

bool no_caller(const PcbSys& sys)
{
    if (static_cast<unsigned char>(sys.name_full[0]) <= ' ') return true;
    // The host writes "  " or "-1" here when nobody is logged in.
    std::uint16_t w = sys.user_record.word();
    return w == 0x2020 || w == 0x312D;
}

void load_pcboard_sys()
{
    std::int16_t h = support::file_open(door::pcboard_sys_path.view(), support::mode_read);
    if (h == -1) cant_open();
    support::block_read(h, &pcb_sys, sizeof pcb_sys);
    support::file_close(h);

    if (no_caller(pcb_sys)) {
        console::window_console.writeln("User not logged in or Invalid PCBOARD.SYS!");
        if (door::run_mode == '-' || door::run_mode == 'N' || door::run_mode == 'R')
            support::file_delete(door::door_bat_path.view());
        support::delay_ms_unless_stopped(2000);
        pc::halt(0);
    }

    local_mode = pcb_sys.connect_speed[0] == 'L';
    connect_text = fixed_text(pcb_sys.connect_speed);
    graphics_mode = pcb_sys.graphics == 'Y';
    first_name = fixed_text(pcb_sys.name_first);
    language_ext = fixed_text(pcb_sys.language);
}

void save_pcboard_sys()
{
    // A drop-file start has no PCBOARD.SYS to hand back, and one made here
    // would turn the next start of this node into a PCBoard start.
    if (door::drop_file_start) return;
    std::int16_t h = support::file_create(door::pcboard_sys_path.view());
    if (h == -1) return;
    support::block_write(h, &pcb_sys, sizeof pcb_sys);
    support::file_close(h);
}

void clear_and_save_pcboard_sys()
{
    // Bytes 0..8 (the console flags) stay; the rest says "no caller".
    std::memset(reinterpret_cast<char*>(&pcb_sys) + 9, ' ', sizeof pcb_sys - 9);
    save_pcboard_sys();
}

}  // namespace host
