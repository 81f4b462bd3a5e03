#include "pc/reset.h"

#include "pc/ansi_console.h"
#include "pc/com_ports.h"
#include "pc/keyboard.h"
#include "pc/transport.h"
#include "pc/video.h"

namespace pc {

void reset_pc()
{
    reset_ports();
    reset_line_state();
    clear_keys();
    video_reset();
    ansi_reset();
}

}  // namespace pc
