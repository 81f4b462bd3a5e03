#include "io_fixture.h"

namespace iotest {
namespace {

using Visit = DoorTest;
using io::EndReason;

// Each way io itself ends a visit records why; whatever ends it later, or
// how the program then leaves, keeps the first reason, except a fatal error.
TEST_F(Visit, TheFirstReasonStandsUntilAFatalError)
{
    struct Case {
        const char* name;
        void (*end)();
        EndReason why;
    } cases[] = {
        {"carrier", [] {
             line_state.carrier = false;
             io::check_carrier();
         }, EndReason::carrier_lost},
        {"inactivity", io::inactivity_expired, EndReason::inactivity},
        {"time up", [] { io::end_visit(EndReason::time_limit); }, EndReason::time_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io::reset_visit();
        line_state.carrier = true;
        EXPECT_EQ(io::end_reason(), EndReason::none);
        c.end();
        EXPECT_TRUE(io::visit_ending);
        EXPECT_EQ(io::end_reason(), c.why);
        io::end_visit(EndReason::sysop_disconnect);
        io::note_exit(EndReason::normal);
        EXPECT_EQ(io::end_reason(), c.why);
        io::note_exit(EndReason::fatal);
        EXPECT_EQ(io::end_reason(), EndReason::fatal);
    }
}

TEST_F(Visit, LeavingIsNoEndOfTheVisit)
{
    io::note_exit(EndReason::normal);
    EXPECT_FALSE(io::visit_ending);
    EXPECT_EQ(io::end_reason(), EndReason::normal);
    io::note_exit(EndReason::fatal);
    EXPECT_FALSE(io::visit_ending);
    EXPECT_EQ(io::end_reason(), EndReason::fatal);
}

TEST_F(Visit, WorkDoesNotNestButOtherWorkMay)
{
    {
        io::Reentry outer(io::Nested::chat);
        ASSERT_TRUE(outer.entered());
        EXPECT_TRUE(io::in_chat);
        io::Reentry inner(io::Nested::chat);
        EXPECT_FALSE(inner.entered());
        io::Reentry other(io::Nested::carrier_check);
        EXPECT_TRUE(other.entered());
    }
    // The refused inner guard leaves the outer one's mark alone until it goes.
    EXPECT_FALSE(io::in_chat);
    EXPECT_FALSE(io::running(io::Nested::carrier_check));
    io::Reentry again(io::Nested::chat);
    EXPECT_TRUE(again.entered());
}

// The carrier check's message writes output, which checks the carrier: the
// inner check does nothing, so the loss is told once.
TEST_F(Visit, TheCarrierLossIsToldOnce)
{
    line_state.carrier = false;
    io::check_carrier();
    std::string seen = caller();
    auto first = seen.find("Carrier Lost ...");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(seen.find("Carrier Lost ...", first + 1), std::string::npos);
}

}  // namespace
}  // namespace iotest
