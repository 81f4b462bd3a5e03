// The host's node status listing (Alt-M), shown to the caller and the sysop
// through the ordinary output layer and paged by the More prompt.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Bytes per record of the node status file.
constexpr int node_record_size = 53;

// The text shown for a node's status code.
std::string_view node_status_text(char code);

// Lists the node status file (node_status_path); nothing when it cannot be
// opened. Records whose node number begins with a blank are skipped; a short
// last record ends the listing.
void node_status();

}  // namespace console
