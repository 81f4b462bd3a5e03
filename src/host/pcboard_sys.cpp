#include "host/pcboard_sys.h"

#include <algorithm>
#include <cstring>

#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "host/fatal.h"
#include "pc/runtime.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace host {

ShortStr<8> connect_text;
ShortStr<20> first_name;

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

SysFacts load_pcboard_sys()
{
    std::int16_t h = support::file_open(run::pcboard_sys_path.view(), support::mode_read_file);
    if (h == -1) cant_open();
    support::block_read(h, &pcb_sys, sizeof pcb_sys);
    support::file_close(h);

    if (no_caller(pcb_sys)) {
        screen::window_console.writeln("User not logged in or Invalid PCBOARD.SYS!");
        if (run::run_mode == '-' || run::run_mode == 'N' || run::run_mode == 'R')
            support::file_delete(run::door_bat_path.view());
        support::delay_ms_unless_stopped(2000);
        pc::halt(0);
    }

    connect_text = fixed_text(pcb_sys.connect_speed);
    first_name = fixed_text(pcb_sys.name_first);
    SysFacts facts;
    facts.local_mode = pcb_sys.connect_speed[0] == 'L';
    facts.graphics = pcb_sys.graphics == 'Y';
    facts.language = fixed_text(pcb_sys.language);
    return facts;
}

void save_pcboard_sys()
{
    // A drop-file start has no PCBOARD.SYS to hand back, and one made here
    // would turn the next start of this node into a PCBoard start.
    if (run::drop_file_start) return;
    // Written over in place: the host wrote the file as the door started, and
    // emptying it first would make the file system flush that.
    std::int16_t h = support::file_rewrite(run::pcboard_sys_path.view());
    if (h == -1) return;
    support::block_write(h, &pcb_sys, sizeof pcb_sys);
    if (support::file_result == static_cast<std::int16_t>(sizeof pcb_sys))
        support::block_write(h, nullptr, 0);
    support::file_close(h);
}

void clear_and_save_pcboard_sys()
{
    // Bytes 0..8 (the console flags) stay; the rest says "no caller".
    std::memset(reinterpret_cast<char*>(&pcb_sys) + 9, ' ', sizeof pcb_sys - 9);
    save_pcboard_sys();
}

}  // namespace host
