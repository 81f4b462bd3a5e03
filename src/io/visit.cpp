/*
 * Keeps one end record and a running flag per kind of nested work, which other code reads through
 * const references.
 */
#include "io/visit.h"

namespace io {

namespace {

struct VisitEnd {
    bool ending = false;
    EndReason reason = EndReason::none;
};
VisitEnd the_end;

bool running_now[static_cast<int>(Nested::count_)] = {};

bool& running_slot(Nested n) { return running_now[static_cast<int>(n)]; }

}  // namespace

const bool& visit_ending = the_end.ending;
const bool& in_chat = running_now[static_cast<int>(Nested::chat)];

void end_visit(EndReason why)
{
    the_end.ending = true;
    if (the_end.reason == EndReason::none) the_end.reason = why;
}

void note_exit(EndReason why)
{
    // After time_limit, normal changes nothing but fatal replaces it; `ending` stays as it was.
    if (the_end.reason == EndReason::none || why == EndReason::fatal) the_end.reason = why;
}

EndReason end_reason() { return the_end.reason; }

Reentry::Reentry(Nested what) : what_(what), entered_(!running_slot(what))
{
    if (entered_) running_slot(what) = true;
}

Reentry::~Reentry()
{
    // A refused inner guard must leave the flag set, since the outer one still holds it.
    if (entered_) running_slot(what_) = false;
}

bool running(Nested what) { return running_slot(what); }

void reset_visit()
{
    the_end = VisitEnd{};
    for (bool& r : running_now) r = false;
}

}  // namespace io
