// vorlane-league: carries the door's statistics to a league hub and the
// league's table back, through binkd's file boxes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"

namespace {

// Prints the help and returns the exit code that goes with it, so main can end in one statement: 0
// when help was asked for and goes to stdout, 2 when the command line was wrong.
int usage(FILE* to)
{
    std::fputs(
        "usage: vorlane-league [-c SETTINGS] export [--full]\n"
        "       vorlane-league [-c SETTINGS] import\n"
        "       vorlane-league [-c SETTINGS] merge\n"
        "       vorlane-league [-c SETTINGS] show\n"
        "SETTINGS: -c, else $VORLANE_LEAGUE, else /etc/vorlane/league.conf\n",
        to);
    return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string settings_path;
    // A variable set to the empty string counts as unset, so the built-in path still applies.
    if (const char* e = std::getenv("VORLANE_LEAGUE"); e && *e) settings_path = e;
    if (settings_path.empty()) settings_path = "/etc/vorlane/league.conf";
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--help") == 0) return usage(stdout);
    if (i < argc && std::strcmp(argv[i], "--version") == 0) {
        std::printf("vorlane-league %s\n", VORLANE_VERSION);
        return 0;
    }
    // Accepted only ahead of the command and with a value after it; "export -c x" leaves arguments
    // over and ends in the usage text.
    if (i + 1 < argc && std::strcmp(argv[i], "-c") == 0) {
        settings_path = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return usage(stderr);
    const std::string command = argv[i++];
    bool full = false;
    if (command == "export" && i < argc && std::strcmp(argv[i], "--full") == 0) {
        full = true;
        ++i;
    }
    // --full is consumed above only after export, so "import --full" stops here.
    if (i != argc) return usage(stderr);

    league::Settings s;
    std::string error;
    if (!league::read_settings(settings_path, s, error)) {
        std::fprintf(stderr, "vorlane-league: %s\n", error.c_str());
        return 1;
    }
    if (command == "export") return league::run_export(s, full);
    if (command == "import") return league::run_import(s);
    if (command == "merge") return league::run_merge(s);
    if (command == "show") return league::run_show(s);
    return usage(stderr);
}
