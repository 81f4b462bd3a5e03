/*
 * Runs a table of terminal byte strings through io::match_key_sequence and checks what it reports
 * about the front of each one. A result has a state, and for a complete sequence also the number
 * of bytes it takes up and the key it stands for. Each row is matched by a single call on its
 * whole string, so the rows do not depend on each other or on their order. A second test pins the
 * texts io::key_name gives for a few keys, which the first one also uses in its failure messages.
 */
#include "io/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using io::KeyMatch;
using io::NamedKey;
using io::SeqState;

struct Case {
    const char* name;
    std::string bytes;
    // A lone Esc is partial because the next byte may still open a sequence, while Esc followed by
    // x is already not_sequence.
    SeqState state;
    // Bytes used from the front, Esc included. "\x1b[3~5" gives 4 and leaves the 5; "\x1b[3\r"
    // gives 3, so the Enter that cut it off stays a key of its own.
    std::size_t length;
    // Modifiers are dropped: "\x1b[1;5D" is plain left. A sequence with no name here is unknown
    // but keeps its full length, 10 for the mouse report, so that its digits are not left over as
    // typed keys.
    NamedKey key;
};

// What the terminals of today (and the VT100 before them) send.
const Case cases[] = {
    {"xterm up", "\x1b[A", SeqState::complete, 3, NamedKey::up},
    {"xterm down", "\x1b[B", SeqState::complete, 3, NamedKey::down},
    {"xterm right", "\x1b[C", SeqState::complete, 3, NamedKey::right},
    {"xterm left", "\x1b[D", SeqState::complete, 3, NamedKey::left},
    {"application mode up", "\x1bOA", SeqState::complete, 3, NamedKey::up},
    {"ctrl-left", "\x1b[1;5D", SeqState::complete, 6, NamedKey::left},
    {"delete", "\x1b[3~", SeqState::complete, 4, NamedKey::del},
    {"insert", "\x1b[2~", SeqState::complete, 4, NamedKey::insert},
    {"xterm home", "\x1b[H", SeqState::complete, 3, NamedKey::home},
    {"xterm end", "\x1bOF", SeqState::complete, 3, NamedKey::end},
    {"putty home", "\x1b[1~", SeqState::complete, 4, NamedKey::home},
    {"putty end", "\x1b[4~", SeqState::complete, 4, NamedKey::end},
    {"rxvt home", "\x1b[7~", SeqState::complete, 4, NamedKey::home},
    {"rxvt shift-end", "\x1b[8$", SeqState::complete, 4, NamedKey::end},
    {"rxvt ctrl-delete", "\x1b[3^", SeqState::complete, 4, NamedKey::del},
    {"page up", "\x1b[5~", SeqState::complete, 4, NamedKey::page_up},
    {"page down", "\x1b[6~", SeqState::complete, 4, NamedKey::page_down},
    {"vt100 F1", "\x1bOP", SeqState::complete, 3, NamedKey::f1},
    {"shift-F1", "\x1b[1;2P", SeqState::complete, 6, NamedKey::f1},
    {"putty F1", "\x1b[11~", SeqState::complete, 5, NamedKey::f1},
    {"F5", "\x1b[15~", SeqState::complete, 5, NamedKey::f5},
    {"F6", "\x1b[17~", SeqState::complete, 5, NamedKey::f6},
    {"F12", "\x1b[24~", SeqState::complete, 5, NamedKey::f12},
    {"linux console F1", "\x1b[[A", SeqState::complete, 4, NamedKey::f1},
    {"linux console F5", "\x1b[[E", SeqState::complete, 4, NamedKey::f5},
    {"shift-tab", "\x1b[Z", SeqState::complete, 3, NamedKey::back_tab},
    {"keypad five", "\x1b[E", SeqState::complete, 3, NamedKey::unknown},
    {"unassigned number", "\x1b[99~", SeqState::complete, 5, NamedKey::unknown},
    {"mouse report", "\x1b[<0;10;5M", SeqState::complete, 10, NamedKey::unknown},
    {"position report", "\x1b[12;40R", SeqState::complete, 8, NamedKey::unknown},
    {"focus in", "\x1b[I", SeqState::complete, 3, NamedKey::unknown},
    // Only the sequence is taken; what follows is the caller's next key.
    {"followed by text", "\x1b[3~5", SeqState::complete, 4, NamedKey::del},
    {"followed by another", "\x1b[A\x1b[B", SeqState::complete, 3, NamedKey::up},
    // Not begun, or not yet whole.
    {"lone escape", "\x1b", SeqState::partial, 0, NamedKey::none},
    {"alt-x", "\x1bx", SeqState::not_sequence, 0, NamedKey::none},
    {"escape escape", "\x1b\x1b[A", SeqState::not_sequence, 0, NamedKey::none},
    {"bracket only", "\x1b[", SeqState::partial, 0, NamedKey::none},
    {"digits so far", "\x1b[3", SeqState::partial, 0, NamedKey::none},
    {"linux half", "\x1b[[", SeqState::partial, 0, NamedKey::none},
    {"ss3 only", "\x1bO", SeqState::partial, 0, NamedKey::none},
    // Broken off by a byte no sequence holds: the part before is one key.
    {"cut by a control", "\x1b[3\r", SeqState::complete, 3, NamedKey::unknown},
    {"cut by a high byte", "\x1b[\xe9", SeqState::complete, 2, NamedKey::unknown},
    {"cut by escape", "\x1b[1\x1b[A", SeqState::complete, 3, NamedKey::unknown},
    {"endless parameters", "\x1b[" + std::string(40, '1') + "~", SeqState::complete,
     io::key_sequence_max, NamedKey::unknown},
};

TEST(KeySequence, TerminalsKeys)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyMatch m = io::match_key_sequence(c.bytes);
        EXPECT_EQ(m.state, c.state);
        // In partial and not_sequence rows the 0 and NamedKey::none only fill the fields; they are
        // not compared.
        if (c.state == SeqState::complete) {
            EXPECT_EQ(m.length, c.length);
            // The message names the key that was found, since the enum value alone says little.
            EXPECT_EQ(m.key, c.key) << io::key_name(m.key);
        }
    }
}

TEST(KeySequence, Names)
{
    // EXPECT_STREQ tells a null pointer from an empty string, so none must give real, empty text.
    EXPECT_STREQ(io::key_name(NamedKey::none), "");
    EXPECT_STREQ(io::key_name(NamedKey::del), "delete");
    EXPECT_STREQ(io::key_name(NamedKey::page_down), "page-down");
    EXPECT_STREQ(io::key_name(NamedKey::f12), "f12");
    EXPECT_STREQ(io::key_name(NamedKey::unknown), "unknown");
}

}  // namespace
