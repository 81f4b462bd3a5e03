/*
 * Shared pacing state; a full key buffer keeps its oldest keys.
 */
#include "io/pacing.h"

namespace io {

ShortStr<128> type_ahead;
std::int16_t line_count = 0;

void add_type_ahead(char c)
{
    if (type_ahead.size() < type_ahead.capacity) type_ahead += c;
}

}  // namespace io
