// The host's part of io's hook tables: the time check of the key wait and
// the caller's records and services io needs. Start-up installs it.
#pragma once

namespace host {

void install_io_hooks();

}  // namespace host
