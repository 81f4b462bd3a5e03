// The Vorlane visit: graphics question, title, daily limit, help, the games,
// results and the closing screen. Every way out is close_door.
#include "game/main_flow.h"

#include <string>

#include "door/exit.h"
#include "door/startup.h"
#include "game/board.h"
#include "game/settings.h"
#include "game/stats.h"
#include "host/pcboard_sys.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "screen/local_screen.h"
#include "support/utils.h"

namespace game {

namespace {

// An empty answer is not a no, so Enter accepts the default at the (Y/n) questions. ask_for_help,
// whose default is no, tests for empty itself.
bool answered_no() { return answer == "n" || answer == "N"; }

Text centred(std::string_view s)
{
    Text t(s);
    center_text(t, 79);
    return t;
}

void question(int col, int row, std::string_view prefix, std::string_view text)
{
    io::clear_screen();
    io::position(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
    io::disp(prefix + Text(text));
    io::input_line(answer, 1);
}

// The exit for visits that end before a game starts: it calls neither save_player nor
// show_results.
[[noreturn]] void leave_with_closing_screen()
{
    show_closing_screen();
    door::close_door();
}

// Whoever does not refuse gets graphics mode switched on, whatever the setting was on arrival,
// because the later screens position the cursor and use colour.
void graphics_check()
{
    if (!io::graphics_mode) {
        for (int i = 0; i < 4; ++i) io::newline();
        for (const char* line : {"This door requires ANSI graphics to work properly",
                                 "Your current setting does not support ANSI graphics",
                                 "Do you want to continue and use ANSI graphics ?",
                                 "If you answer N this door will return you back to the BBS"}) {
            io::displn(line);
            io::newline();
        }
        io::disp("Do you want ANSI Graphics ? (Y/n)  ");
        answer.clear();
        io::input_line(answer, 1);
        if (answered_no()) leave_with_closing_screen();
    }
    io::set_graphics_mode(true);
}

// Needs read_settings first for the limit. find_player loads the caller's record or appends a new
// one. With a limit of 3, the visits counted 1, 2 and 3 pass, and the fourth makes 4 > 3 and is
// turned away.
void daily_limit()
{
    find_player();
    today = support::date_text();
    // Any difference in the date text starts a new count; the dates are not compared for earlier
    // or later.
    if (player_record.last_date() != today) {
        player_record.set_last_date(today);
        player_record.plays_today = 0;
    }
    player_record.plays_today = static_cast<std::int16_t>(player_record.plays_today + 1);
    if (player_record.plays_today > game_settings.plays_per_day) {
        io::clear_screen();
        io::position(0, 10);
        io::displn(io::green() +
                   "Sorry you have exceeded the number of times a user may play this game per day");
        io::displn(io::green() + "This limit was set by your SYSOP");
        io::displn(io::yellow() + "Please try again tomorrow ");
        io::press_enter();
        leave_with_closing_screen();
    }
}

void win_message()
{
    io::clear_screen();
    io::position(1, 10);
    io::displn(io::white() + centred("Congratulation you have won!!!"));
    io::newline();
    io::displn(io::green() + centred("Press any key to continue"));
    (void)io::get_key();
}

// Setting games_left to 0 is what ends the loop in vorlane_main.
void play_again_question()
{
    question(1, 10, io::yellow(), "Do you want to play again?  (Y/n)  ");
    if (answered_no()) games_left = 0;
}

// Runs turns until play_turn sets quit_game or game_won. A visit that ends sets neither flag, so
// the loop tests visit_ending itself, before the roll and after the turn.
void play_one_game()
{
    // The board and both flags still hold the previous game's outcome, and ask_for_help uses
    // quit_game too; a leftover true would skip the loop.
    struck.fill(false);
    quit_game = false;
    game_won = false;
    draw_board();
    board_total = 45;
    while (!quit_game && !game_won) {
        if (io::visit_ending) door::close_door();
        clear_dice();
        roll_dice();
        draw_die(Die::first, die1);
        draw_die(Die::second, die2);
        play_turn();
        if (io::visit_ending) door::close_door();
    }
    if (game_won) {
        if (io::visit_ending) door::close_door();
        ++games_won;
        win_message();
        if (io::visit_ending) door::close_door();
    }
}

// A screen missing from the door's directory leaves the caller a board
// without numbers and no word of why: the sysop hears of it first.
void check_screens()
{
    // A missing file is only reported on the local console; the visit goes on.
    for (const char* name : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
        if (!io::display_file_exists_with_graphics(name))
            screen::window_console.writeln(std::string("Display file not found: ") + name + " in " +
                                           run::home_directory());
}

}  // namespace

// Half of the free width goes in front, rounded down: "Vorlane" has 7 characters, so in 79 columns
// it gets (79 - 7) / 2 = 36 spaces.
void center_text(Text& text, std::int16_t width)
{
    // A negative width would turn into a huge size in the casts below; as 0 it gives an empty
    // text.
    if (width < 0) width = 0;
    if (text.size() > static_cast<std::size_t>(width)) text.resize(static_cast<std::size_t>(width));
    const std::size_t pad = (static_cast<std::size_t>(width) - text.size()) / 2;
    text = std::string(pad, ' ') + text;
}

void show_title_screen()
{
    io::display_file("vorlane1.scr");
    io::newline();
    io::newline();
    io::displn(io::cyan() + centred("Version 2.3"));
    io::newline();
    io::newline();
    io::press_enter();
}

// Enter or N goes straight on to the games. After the help text, quit_game carries a refusal to
// vorlane_main, which tests it before the first game resets it.
void ask_for_help()
{
    quit_game = false;
    question(1, 10, io::red(), "Do you need help?  (y/N) ");
    if (answer.empty() || answered_no()) return;
    io::clear_screen();
    io::display_file("vorlane.hlp");
    io::press_enter();
    question(1, 10, io::yellow(), "Do you want to play (Y/n)  ");
    if (answered_no()) quit_game = true;
}

// games_won counts this visit only. save_player has to run first, because write_bulletins builds
// its table from the records in vorlane.usr.
void show_results()
{
    io::clear_screen();
    io::position(1, 10);
    if (games_won == 0) io::displn(io::red() + "Wow!! You didn't win any games");
    if (games_won > 0) io::displn(io::red() + "Well at least you won " + std::to_string(games_won));
    io::displn(io::green() + "Try your luck again later.");
    io::press_enter();
    write_bulletins();
}

// Needs read_settings to have filled in bbs_name. The volatile counter keeps the compiler from
// removing the pause at the end.
void show_closing_screen()
{
    io::clear_screen();
    io::displn(io::red() + centred("Thank you for playing"));
    io::displn(io::white() + centred("Vorlane"));
    io::newline();
    io::newline();
    io::displn(io::green() + centred(Text("Brought to you by ") + game_settings.bbs_name));
    for (int i = 0; i < 5; ++i) io::newline();
    io::disp(io::green() + "Closing the Door! ");
    io::disp(io::yellow() + "Returning you back to  ");
    io::displn(io::white() + game_settings.bbs_name);
    // The closing pause is a counted busy loop, not a timed wait.
    volatile std::uint32_t n = 0;
    while (n != 40000) n = n + 1;
}

// The order matters: init_door supplies the caller's name that find_player looks up, and
// read_settings supplies the limits and file names used afterwards.
void vorlane_main()
{
    games_played = 0;
    clear_leader_table();
    games_left = 0;

    door::init_door();

    // The game reads whole answers: the line editor's hot keys stay off for
    // the visit, and the cleared bit goes back with the USERS record.
    host::user_rec.kit_flags = static_cast<std::uint8_t>(host::user_rec.kit_flags & ~host::hotkey_flag);
    // Set before daily_limit, because find_player sizes its own list of leaders from this
    // capacity.
    leader_table.capacity = 20;
    leader_table.count = 0;
    games_won = 0;
    read_settings();
    check_screens();
    check_bulletin_place();

    graphics_check();
    show_title_screen();
    daily_limit();
    ask_for_help();
    if (quit_game) leave_with_closing_screen();

    // read_settings makes games_left at least 1 when the file gives 0. A quit game also counts as
    // played, and after the last permitted game the question is not asked.
    while (games_left != 0) {
        play_one_game();
        --games_left;
        ++games_played;
        if (games_left > 0) play_again_question();
    }

    if (io::visit_ending) door::close_door();
    // Called once per visit: it adds games_played and games_won to the stored totals, so a second
    // call would count them twice. The day's count from daily_limit is written with the same
    // record.
    save_player();
    show_results();
    show_closing_screen();
    io::disp_reset_color();
    door::close_door();
}

}  // namespace game
