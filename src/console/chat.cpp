#include "console/chat.h"

#include "screen/local_screen.h"
#include "console/status.h"
#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/pcboard_sys.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "support/utils.h"

namespace console {

std::string chat_banner_file = "TAVCHAT";
bool chat_banner_builtin = false;

void sysop_chat()
{
    io::Reentry chatting(io::Nested::chat);
    if (!chatting.entered()) return;
    // The local screen must follow the conversation: the wrap rules read the
    // local cursor in place of the caller's. A door started without the local
    // copy (port mode P) mirrors the chat all the same, or the sysop would
    // type blind and the caller's lines would never wrap.
    host::set_flag(host::pcb_sys.display, true);
    bool was_mirrored = run::local_display;
    run::local_display = true;
    io::newline();
    io::newline();
    screen::window_console.write("Press (ESC) to exit chat mode.  ");
    host::log_message(Text("Sysop CHAT active at ") + support::time_text(), true);
    if (chat_banner_builtin && !io::display_file_exists(chat_banner_file)) {
        io::disp_green("The sysop has started a chat with you; type to answer.");
        io::newline();
        io::disp_reset_color();
    } else {
        io::display_file(chat_banner_file);
    }

    // The wrap goes by the local cursor while the caller's output is
    // mirrored there; with the local display off (F9) it stands still, so
    // chat counts the column itself.
    auto mirrored = [] { return host::flag_on(host::pcb_sys.display) && run::local_display; };
    int col = mirrored() ? screen::local_col() : 1;  // the opening lines end with CR LF
    auto column = [&] { return mirrored() ? screen::local_col() : col; };
    auto line_end = [&] {
        io::newline();
        col = 1;
    };

    std::uint8_t key = '?';
    std::uint8_t previous = '?';
    for (;;) {
        set_activity('7');
        previous = key;
        // Keys waiting ahead were taken from the local keyboard while output
        // ran (or are the sysop's macros): they are the sysop's, whoever
        // typed the key before them.
        bool from_sysop_ahead = !io::type_ahead.empty();
        key = io::get_key();
        bool remote = io::last_key_remote && !from_sysop_ahead;
        io::disp(remote ? io::white() : io::green());
        switch (key) {
        case 10:
        case 26:
        case 27:
        case io::key_none:
        case io::key_no_more:  // the end of input is no character to show
            break;
        case ' ':
            if (column() > 78) {
                line_end();
            } else {
                io::disp(" ");
                ++col;
            }
            break;
        case 8:
        case 127:
            if (column() > 1) {
                io::disp("\b \b");
                --col;
            }
            break;
        case 13: line_end(); break;
        default:
            if ((previous == ' ' && column() > 68) || column() > 78) line_end();
            io::disp_char(static_cast<char>(key));
            ++col;
            break;
        }
        if (mirrored()) col = screen::local_col();
        if (key == 27 && !remote) break;
        if (key == io::key_no_more) break;
    }

    io::newline();
    host::log_message(Text("Sysop CHAT ended at ") + support::time_text(), true);
    io::disp(io::default_color());
    run::local_display = was_mirrored;
}

}  // namespace console
