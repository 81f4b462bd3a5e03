// A small door on the kit alone, for end-to-end tests of the kit's own
// behaviour where the game's prompts would not show it: it asks for commands
// and answers what it was given.
//
//   e2e_door CONFIG_FILE SYSTEM_DIR [mode] [LOCAL]
//
// Commands (one per answer, upper-cased by the kit):
//   SHOW name     display_file of name
//   ASK           prompt_answer "Your answer:" and show it as "Got [..]"
//   LINES n       n lines "Line k" through check_more
//   KEY           get_key, shown as "Key [code]"
//   PRESS         press_enter, then "Pressed"
//   Q             close_door
#include <cstdio>
#include <string>

#include "screen/local_screen.h"
#include "door/exit.h"
#include "door/startup.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace {

void entry()
{
    screen::local_screen_start();
    door::door_environment_startup();
    door::kit_core_startup();
    door::init_door();
    io::displn("E2E door ready");
    for (;;) {
        if (io::visit_ending) door::close_door();
        io::prompt_answer("Command?", "(Q)uit");
        if (io::visit_ending) door::close_door();
        io::take_word();
        std::string cmd(io::answer_word.view());
        if (cmd == "Q") door::close_door();
        if (cmd == "SHOW") {
            io::take_word();
            io::display_file(io::answer_word.view());
            io::displn("End of file");
        } else if (cmd == "ASK") {
            io::prompt_answer("Your answer:", "(text)");
            // In pieces: the answer alone may fill a counted text.
            io::disp("Got [");
            io::disp(io::answer_line.view());
            io::displn("]");
        } else if (cmd == "LINES") {
            io::take_word();
            int n = std::atoi(std::string(io::answer_word.view()).c_str());
            io::line_count = 0;
            for (int k = 1; k <= n; ++k) {
                if (io::check_more()) break;
                io::displn("Line " + std::to_string(k));
            }
            io::displn("Lines done");
        } else if (cmd == "PRESS") {
            io::press_enter();
            io::displn("Pressed");
        } else if (cmd == "KEY") {
            std::uint8_t k = io::get_key();
            io::displn("Key [" + std::to_string(k) + "]");
        } else if (!cmd.empty()) {
            io::displn("Unknown [" + cmd + "]");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    pc::set_command_line(argc, argv);
    pc::run_program(entry);
}
