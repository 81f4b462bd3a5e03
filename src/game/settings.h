// The game's configuration file: eight lines read once after the door starts.
#pragma once

#include <cstdint>

#include "support/short_str.h"

namespace game {

struct GameSettings {
    Text port_mode;                    // line 1: the kit reads it for the serial mode; unused here
    Text bbs_name;                     // line 2: shown on the closing screen
    std::int16_t games_per_visit = 1;  // line 6 (0 or none: 1)
    Text bulletin_file;                // line 7: plain bulletin; the ANSI one adds "g" (empty: "blt99")
    std::int16_t plays_per_day = 3;    // line 8 (0 or none: 3)
};

extern GameSettings game_settings;

// Reads the file named by the first command-line argument into
// `game_settings` and loads `games_left` from the games per visit. A file
// that cannot be opened or read ends the program as a run-time I/O failure.
void read_settings();

}  // namespace game
