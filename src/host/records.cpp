/*
 * Defines the shared host records and ConfigText's changes to its saved string.
 */
#include "host/records.h"

namespace host {

PcbSys pcb_sys{};
PcbConfig pcb_config;

void ConfigText::set(std::string_view s) { support::savestr(saved_, s); }

void ConfigText::release() { support::free_text(saved_); }

void ConfigText::append(std::string_view s)
{
    // Nil becomes an empty text before anything is appended.
    if (saved_.is_nil()) support::savestr(saved_, {});
    support::append_text(saved_, s);
}

}  // namespace host
