#include "console/node_list.h"

#include <cstring>

#include "support/run_flags.h"
#include "host/pcboard_dat.h"
#include "io/display_files.h"
#include "io/output.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace console {

std::string_view node_status_text(char code)
{
    switch (code) {
    case 'A': return "Available for Chat";
    case 'D': return "Out of Code in Door";
    case 'E': return "Entering a Message";
    case 'G': return "Chatting with Group";
    case 'L': return "Drop to DOS Pending";
    case 'T': return "Transferring a File";
    case 'U': return "Unavailable for Chat";
    case ' ': return "No Caller this Node";
    default: return "Chatting";
    }
}

void node_status()
{
    std::int16_t h = support::file_open(host::pcb_config.node_status_path.view(), support::mode_read);
    if (h == -1) return;
    // The sysop asked for the table: it is shown locally also when the door
    // does not mirror the caller's output (port mode P).
    bool was_mirrored = run::local_display;
    run::local_display = true;
    io::newline();
    io::displn("Node          Status                     Caller");
    io::displn("----   ---------------------   -------------------------");

    // Host layout: status code, one unused byte, node number (2), name (25), city (24).
    char rec[node_record_size];
    while (support::block_read(h, rec, node_record_size) == node_record_size) {
        // A stopped listing still reads the remaining records, showing none.
        if (rec[2] == ' ' || io::check_more()) continue;
        io::space();
        io::disp_red(std::string_view(rec + 2, 2));
        io::spaces(4);
        io::disp_green(support::pad_text(node_status_text(rec[0]), 21).view());
        io::spaces(3);
        ShortStr<25> name(std::string_view(rec + 4, 25));
        support::trim_right(name);
        io::disp_cyan(name.view());
        if (rec[29] != ' ') {
            ShortStr<24> city(std::string_view(rec + 29, 24));
            support::trim_right(city);
            io::disp(Text(" (") + city + ")");
        }
        io::newline();
    }
    support::file_close(h);
    run::local_display = was_mirrored;
}

}  // namespace console
