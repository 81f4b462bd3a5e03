// The host layer's state back to what start-up expects: the PCBOARD.SYS image
// as start-up fills it, no caller record or names, the configuration's texts
// released, the debug echo closed, the accounting stamped now.
#pragma once

namespace host {

void reset_host();

}  // namespace host
