#include "console/status.h"

#include <algorithm>
#include <string>

#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/input.h"
#include "support/utils.h"

namespace console {

char activity_code = '0';
const ShortStr<8> kit_version = "3.0";
std::uint8_t highest_conference = 0;

namespace {

void put(std::string_view s) { screen::window_console.write(s); }
void line_end() { screen::window_console.write("\r\n"); }

// A host record field as stored. Control characters become blanks: a stray
// CR or LF in a city would otherwise move the cursor out of the status row
// and scroll the whole screen.
template <std::size_t W>
std::string field(const char (&f)[W])
{
    std::string s(f, W);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return s;
}
template <std::size_t N>
std::string shown(const ShortStr<N>& t)
{
    std::string s(t.view());
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return s;
}

// Text that runs up to `last_col` at most: a row that reached column 80 of
// the last row would scroll the whole screen.
void put_until(std::string_view s, int last_col)
{
    int room = last_col - screen::local_col() + 1;
    if (room <= 0) return;
    put(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(room))));
}

void node_prefix()
{
    if (host::pcb_config.multi_node) {
        screen::attr_normal();
        put_until(shown(Text(host::pcb_config.node_id.view())), 78);
        put(" ");
        screen::attr_reverse();
    } else {
        put(" ");
    }
}

void help_view()
{
    put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
    put("\x18\x19");
    put("=+/-5min  v");
    put(kit_version.view());
    pad_to_column(79);
    line_end();
    put("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

void account_view()
{
    const host::UserRec& u = host::user_rec;
    std::string r = " " + field(u.phone1) + " /  " + field(u.phone2) + "  E/D: " + field(u.expiry_date) +
                    "  P/W: " + std::string(12, '*');
    put_until(r, 79);
    pad_to_column(79);
    line_end();
    std::string r2 = "  C1: " + field(u.comment1) + "   C2: " + field(u.comment2);
    put_until(r2, 79);
    pad_to_column(79);
}

void areas_view()
{
    put_until("      M.........1.........2.........3.........4.........5.........6.........", 79);
    pad_to_column(79);
    line_end();
    // One place per conference: its last digit when joined. The kit keeps no
    // list of joined conferences, so every place is blank.
    put(" Areas: ");
    std::string marks(static_cast<std::size_t>(highest_conference) + 1, ' ');
    put_until(marks, 79);
    pad_to_column(79);
}

void normal_view()
{
    const host::PcbSys& s = host::pcb_sys;
    const host::UserRec& u = host::user_rec;
    std::string r = "(" + shown(host::connect_text);
    if (host::flag_on(s.error_corrected)) r += "G";
    r += ") " + shown(host::caller_name) + " - " + field(u.city);
    put_until(r, 79);
    pad_to_column(67 - static_cast<int>(run::program_name.size()));
    put_until(shown(run::program_name) + " " + field(s.logon_time), 79);
    screen::attr_blink();
    put_until(std::string(1, static_cast<unsigned char>(s.sysop_flag) < 32 ? ' ' : s.sysop_flag), 79);
    screen::attr_reverse();
    put_until(std::string(support::time_text().view()) + " ", 79);
    line_end();

    std::string r2;
    if (host::security_level > 0) {
        auto n = [](int v) { return std::string(support::int_text(static_cast<std::int16_t>(v)).view()); };
        r2 += " (" + std::string(io::yymmdd_to_mmddyy(std::string_view(u.last_date_on, 6)).view()) +
              ")  #On=" + n(u.times_on) + "  Sec" + n(u.last_conference) + "=" + n(host::security_level) +
              "  Up=" + n(u.uploads) + "/" + std::string(io::kbytes_text(u.bytes_up).view()) +
              "k  Dn=" + n(u.downloads) + "/" + std::string(io::kbytes_text(u.bytes_down).view()) + "k";
    }
    r2 += "  (";
    if (host::flag_on(s.printer)) r2 += "P";
    if (host::flag_on(s.page_bell)) r2 += "B";
    if (host::flag_on(s.caller_alarm)) r2 += "A";
    r2 += ")";
    if (io::printer_echo) r2 += "P";
    if (io::debug_echo) r2 += "F";
    // Extreme counts would push the activity code off its column; the code
    // and the help hint overwrite from column 66 as they do after a long name.
    put_until(r2, 79);
    pad_to_column(66);
    put(std::string(1, activity_code));
    put(" (Home)=Help ");
}

}  // namespace

void pad_to_column(int col)
{
    int c = screen::local_col();
    if (c > col) {
        screen::local_goto(static_cast<std::uint8_t>(col), screen::local_row());
        return;
    }
    if (c < col) put(std::string(static_cast<std::size_t>(col - c), ' '));
}

void show_status(std::uint8_t view)
{
    screen::status_shown = true;
    io::check_carrier();
    std::uint8_t col = screen::local_col();
    std::uint8_t row = std::min<std::uint8_t>(screen::local_row(), 23);

    screen::set_window_full();
    screen::local_goto(1, 24);
    screen::attr_reverse();

    if (!host::flag_on(host::pcb_sys.display)) {
        // The sysop switched the local display off: the whole screen stays blank.
        screen::attr_normal();
        screen::local_clear_screen();
        col = 1;
        row = 1;
    } else if (view == view_help) {
        help_view();
    } else {
        node_prefix();
        if (view == view_account) account_view();
        else if (view == view_areas) areas_view();
        else normal_view();
    }

    screen::attr_normal();
    screen::set_window_bottom(23);
    screen::local_goto(col, row);
}

void status_start()
{
    screen::attr_normal();
    // Keep the last lines of earlier text visible above the status rows.
    if (screen::local_row() > 23) screen::window_console.write("\r\n\r\n");
    screen::set_window_bottom(23);
    screen::local_goto(1, 23);
    show_status(view_normal);
}

void status_remove()
{
    screen::set_window_full();
    screen::local_goto(1, 25);
    screen::local_clear_eol();
    screen::local_goto(1, 24);
    screen::local_clear_eol();
    screen::local_goto(1, 23);
    screen::status_shown = false;
}

void reset_console()
{
    activity_code = '0';
    highest_conference = 0;
}

void set_activity(char code)
{
    if (code == activity_code) return;
    host::accounting_step();
    activity_code = code;
    show_status(view_normal);
}

}  // namespace console
