// The game's configuration file.
#include "game/settings.h"

#include "door/startup.h"
#include "game/visit.h"
#include "pc/runtime.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace game {

GameSettings game_settings;

namespace {

// The digits of the line as a count. Values beyond a 16-bit count are held
// at 32767 rather than wrapping to a negative limit that would refuse every
// visit; 0 (also for no digits) selects the default.
std::int16_t setting_number(const Text& line)
{
    std::int32_t v = support::digits_value(line);
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v);
}

}  // namespace

void read_settings()
{
    game_settings.bulletin_file.clear();

    support::TextFile f;
    support::assign_text(f, run::config_file);
    f.file_only = true;
    if (int err = f.reset()) pc::run_error(static_cast<std::uint16_t>(err));

    // Lines past the end read as empty texts; running out is no error, but a
    // failed read is (the text file layer only reports it on the console).
    auto next_line = [&f] {
        support::last_dos_error = 0;
        Text line = f.read_line();
        if (support::last_dos_error) pc::run_error(support::last_dos_error);
        return line;
    };
    Text line3, line4, line5, games_text, plays_text;
    game_settings.port_mode = next_line();
    game_settings.bbs_name = next_line();
    line3 = next_line();
    line4 = next_line();
    line5 = next_line();
    games_text = next_line();
    game_settings.bulletin_file = next_line();
    plays_text = next_line();

    if (int err = f.close()) pc::run_error(static_cast<std::uint16_t>(err));

    games_left = setting_number(games_text);
    game_settings.plays_per_day = setting_number(plays_text);
    if (game_settings.plays_per_day == 0) game_settings.plays_per_day = 3;
    if (games_left == 0) games_left = 1;
    if (game_settings.bulletin_file.empty()) game_settings.bulletin_file = "blt99";
    game_settings.games_per_visit = games_left;
}

}  // namespace game
