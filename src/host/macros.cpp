#include "host/macros.h"

#include <string_view>

#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/hooks.h"
#include "support/utils.h"

namespace host {

ShortStr<50> scratch_name;
ShortStr<50> mail_name;
ShortStr<50> result_path;

namespace {

using Value = ShortStr<128>;

// Fixed order: a value holding a later macro word is expanded again by it.
struct Macro {
    const char* word;
    Value (*value)();
};

Value num(long n) { return Value(support::long_text(static_cast<std::int32_t>(n)).view()); }

const Macro macro_table[] = {
    {"$C$", [] { return Value(std::string_view(pcb_sys.connect_speed, 5)); }},
    {"$B$", [] { return Value(std::string_view(pcb_sys.port_speed, 5)); }},
    // The port the serial driver opened, which a local visit has cleared;
    // PCBOARD.DAT's line 52 still names the board's port then.
    {"$N$", [] { return num(run::local_mode ? 0 : io::host_config.com_port + 1); }},
    {"$R$", [] { return Value(result_path.view()); }},
    {"$@$", [] { return Value(Text("@") + run::system_dir.view() + "\\$DOOR.NAM"); }},
    {"$FIRST$", [] { return Value(first_name.view()); }},
    {"$SCRATCH$", [] { return Value(scratch_name.view()); }},
    {"$MAIL$", [] { return Value(mail_name.view()); }},
    {"$SYSOP$", [] { return Value(pcb_config.sysop_name.view()); }},
    {"$NAME$", [] { return Value(caller_name.view()); }},
    {"$CONF$", [] { return num(user_rec.kit_conference); }},
    {"$TIME$", [] { return num(minutes_left()); }},
    {"$NODE$", [] { return Value(pcb_config.node_id.view()); }},
};

}  // namespace

void build_door_names()
{
    ShortStr<8> number = support::int_text(user_rec.scratch_number);
    scratch_name = number + pcb_config.archive_ext;
    mail_name = scratch_name;
    result_path = support::join_path("", "$DOOR.RES");
    debug_file_name = "DEBUG";
    // With node_id "2" the name becomes DEBUG2.OUT, otherwise DEBUG.OUT.
    if (pcb_config.multi_node) debug_file_name += pcb_config.node_id.view();
    debug_file_name += ".OUT";
}

void expand_macros(Text& line)
{
    // Most lines hold no macro; those skip the minutes-left computation.
    if (line.view().find('$') == std::string_view::npos) return;
    for (const Macro& m : macro_table) {
        // Computed even when the line lacks this word, so a lone '$', as in "$5", still runs every
        // value function.
        Value v = m.value();
        support::replace_all(line, m.word, v.view());
    }
}

}  // namespace host
