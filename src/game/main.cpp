// vorlane CONFIG_FILE SYSTEM_DIR [run-mode] [LOCAL]
#include "screen/local_screen.h"
#include "door/startup.h"
#include "game/main_flow.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace {

void entry()
{
    // Module start-ups in their fixed order, then the game.
    screen::local_screen_start();
    door::door_environment_startup();
    door::kit_core_startup();
    game::vorlane_main();
}

}  // namespace

int main(int argc, char** argv)
{
    pc::set_command_line(argc, argv);
    pc::run_program(entry);
}
