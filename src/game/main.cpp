// vorlane CONFIG_FILE SYSTEM_DIR [run-mode] [LOCAL]
#include <cstdio>
#include <cstring>

#include "screen/local_screen.h"
#include "door/startup.h"
#include "game/main_flow.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace {

const char help_text[] =
    "Usage: vorlane CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"
    "       vorlane --version | --help\n"
    "\n"
    "Vorlane, a dice game door for PCBoard bulletin-board hosts. The host runs it\n"
    "from its door batch file; the sysop can run it at the console with LOCAL.\n"
    "\n"
    "  CONFIG_FILE  the game's configuration file (eight lines)\n"
    "  SYSTEM_DIR   the host's system directory with PCBOARD.SYS and PCBOARD.DAT,\n"
    "               or a drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) or its directory\n"
    "  MODE         run-mode word: - normal, G logs off \"Automatically\",\n"
    "               a second character G (as in -G) turns paging off\n"
    "  LOCAL        as the last argument: a console run without a caller\n"
    "\n"
    "Settings are environment variables: TAV_COM1 and TAV_COM2 (the caller's line),\n"
    "TAV_DRIVE_C ... (DOS drive letters), TAV_LPT1 ... (printers), TAV_CONSOLE,\n"
    "TAV_CHARSET, TAV_NAME, TAV_CALLER_LOG, TAV_MONITOR_DIR, TAVDEBUG, COMSPEC.\n"
    "Exit codes: 0 every ordinary end, 98 the caller's line cannot be opened,\n"
    "99 a fatal error.\n"
    "\n"
    "Example:\n"
    "  TAV_DRIVE_C=/srv/bbs TAV_COM1=telnet:fd:3 vorlane VORLANE.CFG 'C:\\PCB'\n"
    "\n"
    "More in vorlane(6).\n";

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
    // Only these two, alone, are answered here; a host never passes either, so
    // every other command line goes to the door as it always did.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorlane %s\n", VORLANE_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help_text, stdout);
        return 0;
    }
    pc::set_command_line(argc, argv);
    pc::run_program(entry);
}
