// A board's side of the league: its settings, its state directory, and the
// export, import and merge steps the timer runs.
#pragma once

#include <string>
#include <vector>

#include "league.h"

namespace league {

struct Link {
    Address address;
    std::string outbox;  // files binkd sends to the link
    std::string inbox;   // files binkd received from it
};

struct Settings {
    Address address;
    Address hub;
    std::string door_dir;  // holds vorlane.usr; optional on a hub
    std::string state_dir;
    std::vector<Link> links;
    std::string bulletin;  // plain; the ANSI one adds "g"
    bool is_hub() const { return address == hub; }
};

// Reads `key value` lines; an error names the file and line.
bool read_settings(const std::string& path, Settings& out, std::string& error);

// Each returns the exit code; every event is one line on `log`.
int run_export(const Settings& s, bool full);
int run_import(const Settings& s);
int run_merge(const Settings& s);
int run_show(const Settings& s);

}  // namespace league
