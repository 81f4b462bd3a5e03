// Inside the machine layer: keeps a curses screen off the terminal's
// alternate screen. Include after curses.h.
#pragma once

namespace pc {

// Right after newterm: leaves the alternate screen curses entered (written to
// `fd`, the terminal) and blanks the switch both ways.
void curses_stay_on_main_screen(SCREEN* s, int fd);

}  // namespace pc
