// The 8250 model, the 8259 and cooperative interrupt delivery.
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/pic.h"
#include "pc/slice.h"
#include "pc/uart.h"
#include "serial_fake_line.h"

namespace {

constexpr std::uint16_t base = pc::com1_base;
enum : std::uint16_t { RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6 };

class UartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::reset_machine();
        pc::set_test_clock(2026, 12, 22, 10, 0, 0);
        auto l = std::make_unique<FakeLine>();
        line = l.get();
        pc::attach_line(0, std::move(l));
    }
    void TearDown() override
    {
        pc::reset_machine();
        pc::use_real_clock();
    }
    static std::uint8_t in(std::uint16_t r) { return pc::port_in(base + r); }
    static void out(std::uint16_t r, std::uint8_t v) { pc::port_out(base + r, v); }
    void arrive(std::string_view s)
    {
        line->type(s);
        pc::uart(0).service_line();
    }
    FakeLine* line = nullptr;
};

TEST_F(UartTest, IirReportsSourcesByPriorityAndEachReadClearsItsOwn)
{
    out(IER, 0x0F);                       // every source; THR is empty, so THRE is raised
    arrive("x");                          // received data, and DCD/CTS came up: modem deltas
    pc::uart(0).report_line_error(0x08);  // a framing error
    EXPECT_EQ(in(IIR), 0x06);
    EXPECT_EQ(in(LSR)&0x08, 0x08);  // reading LSR clears the line status source
    EXPECT_EQ(in(IIR), 0x04);
    EXPECT_EQ(in(RBR), 'x');        // reading RBR clears data ready
    EXPECT_EQ(in(IIR), 0x02);       // reading IIR clears THRE ...
    EXPECT_EQ(in(IIR), 0x00);       // ... so the modem status is next
    EXPECT_EQ(in(MSR)&0x09, 0x09);  // DCTS and DDCD
    EXPECT_EQ(in(IIR), 0x01);
}

TEST_F(UartTest, DisabledSourcesDoNotShowInIir)
{
    out(IER, 0x01);            // received data only
    EXPECT_EQ(in(IIR), 0x01);  // THR empty and modem deltas pending but not enabled
    arrive("a");
    EXPECT_EQ(in(IIR), 0x04);
}

TEST_F(UartTest, ThrWriteSetsThreAgainOnlyWhenTheByteHasGone)
{
    out(IER, 0x02);
    EXPECT_EQ(in(IIR), 0x02);
    EXPECT_EQ(in(IIR), 0x01);
    out(RBR, 'A');
    EXPECT_EQ(line->sent, "A");
    EXPECT_EQ(in(IIR), 0x02);  // the byte went at once: THR empty again

    in(IIR);
    line->room = 0;  // the far end takes nothing
    out(RBR, 'B');
    EXPECT_EQ(in(LSR)&0x60, 0x00);
    EXPECT_EQ(in(IIR), 0x01);
    line->room = 5;
    EXPECT_EQ(in(LSR)&0x20, 0x20);  // it went: THRE set and its interrupt raised
    EXPECT_EQ(in(IIR), 0x02);
    EXPECT_EQ(line->sent, "AB");
}

TEST_F(UartTest, ReadingRbrClearsDataReadyAndBringsInTheNextByte)
{
    arrive("AB");
    EXPECT_EQ(in(LSR)&1, 1);
    EXPECT_EQ(in(RBR), 'A');
    EXPECT_EQ(in(LSR)&1, 1);
    EXPECT_EQ(in(RBR), 'B');
    EXPECT_EQ(in(LSR)&1, 0);
}

TEST_F(UartTest, ModemStatusDeltasFollowDcdAndCts)
{
    pc::uart(0).service_line();
    EXPECT_EQ(in(MSR), 0xB0 | 0x0B);  // CTS, DSR, DCD up, and each changed
    EXPECT_EQ(in(MSR), 0xB0);         // deltas clear on read
    line->carrier = false;
    line->clear_to_send = false;
    EXPECT_EQ(in(MSR), 0x0B);
    line->clear_to_send = true;
    EXPECT_EQ(in(MSR), 0x11);
}

TEST_F(UartTest, Out2GatesTheInterruptOntoTheBus)
{
    out(MCR, 0x03);
    out(IER, 0x02);
    EXPECT_FALSE(pc::uart(0).irq_line());
    EXPECT_EQ(pc::pic().irr & 0x10, 0);
    out(MCR, 0x0B);
    EXPECT_TRUE(pc::uart(0).irq_line());
    EXPECT_EQ(pc::pic().irr & 0x10, 0x10);
}

TEST_F(UartTest, DlabSwitchesOffsetsZeroAndOneToTheDivisor)
{
    out(LCR, 0x83);
    out(RBR, 0x06);
    out(IER, 0x00);
    EXPECT_EQ(pc::uart(0).divisor(), 6);
    EXPECT_EQ(in(RBR), 0x06);
    EXPECT_EQ(line->sent, "");  // nothing went to the line
    out(LCR, 0x03);
    EXPECT_EQ(in(IER), 0);
}

TEST_F(UartTest, McrDrivesDtrAndRts)
{
    out(MCR, 0x0B);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    out(MCR, 0x0A);
    EXPECT_FALSE(line->dtr);
    EXPECT_EQ(line->dtr_drops, 1);
    EXPECT_TRUE(line->rts);
    out(MCR, 0x08);
    EXPECT_FALSE(line->rts);
    out(MCR, 0x0B);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
}

TEST_F(UartTest, UnknownPortsReadAsAnEmptyBus)
{
    EXPECT_EQ(pc::port_in(0x3E8), 0xFF);
    pc::port_out(0x3E8, 1);  // no effect, no crash
}

// ---- the 8259 and delivery ----

int calls = 0;
bool send_eoi = true;
void counting_handler()
{
    ++calls;
    // Quiet the UART as a driver would: read IIR until nothing is pending.
    while (!(pc::port_in(base + IIR) & 1)) {}
    if (send_eoi) pc::port_out(0x20, 0x20);
}

class DeliveryTest : public UartTest {
protected:
    void SetUp() override
    {
        UartTest::SetUp();
        calls = 0;
        send_eoi = true;
        pc::set_vector(pc::irq_vector(4), counting_handler);
        out(MCR, 0x0B);
    }
};

TEST_F(DeliveryTest, PendingIrqRunsOnlyWhenInterruptsAreEnabledAgain)
{
    pc::port_out(0x21, 0xB8 & ~0x10);
    pc::cli();
    out(IER, 0x02);  // raises THRE
    pc::deliver_interrupts();
    EXPECT_EQ(calls, 0);  // the flag is off
    pc::sti();
    EXPECT_EQ(calls, 1);
}

TEST_F(DeliveryTest, NothingRunsInsideARoutineOnlyAtSliceOrSti)
{
    pc::port_out(0x21, 0xB8 & ~0x10);
    out(IER, 0x02);  // interrupts are on, yet the handler waits for a delivery point
    EXPECT_EQ(calls, 0);
    pc::release_time_slice(0);
    EXPECT_EQ(calls, 1);
}

TEST_F(DeliveryTest, MaskedIrqWaitsUntilUnmasked)
{
    out(IER, 0x02);
    pc::sti();
    EXPECT_EQ(calls, 0);  // IRQ 4 masked as the BIOS leaves it
    EXPECT_EQ(pc::port_in(0x21), 0xB8);
    pc::port_out(0x21, 0xB8 & ~0x10);
    pc::sti();
    EXPECT_EQ(calls, 1);
}

TEST_F(DeliveryTest, WithoutEoiTheIrqStaysInServiceAndBlocksItself)
{
    send_eoi = false;
    pc::port_out(0x21, 0xB8 & ~0x10);
    out(IER, 0x02);
    pc::sti();
    EXPECT_EQ(calls, 1);
    out(RBR, 'z');  // THRE again: a new request
    pc::sti();
    EXPECT_EQ(calls, 1);  // still in service
    pc::port_out(0x20, 0x20);
    pc::sti();
    EXPECT_EQ(calls, 2);
}

std::string order;
void com2_handler()
{
    order += '3';
    while (!(pc::port_in(pc::com2_base + IIR) & 1)) {}
    pc::port_out(0x20, 0x20);
}
void com1_handler()
{
    order += '4';
    while (!(pc::port_in(base + IIR) & 1)) {}
    pc::port_out(0x20, 0x20);
}

TEST_F(DeliveryTest, LowerIrqNumberGoesFirst)
{
    order.clear();
    pc::attach_line(1, std::make_unique<FakeLine>());
    pc::set_vector(pc::irq_vector(4), com1_handler);
    pc::set_vector(pc::irq_vector(3), com2_handler);
    pc::port_out(pc::com2_base + MCR, 0x0B);
    pc::cli();
    out(IER, 0x02);
    pc::port_out(pc::com2_base + IER, 0x02);
    pc::port_out(0x21, 0xB8 & ~0x18);
    pc::sti();
    EXPECT_EQ(order, "34");
}

TEST(Pic, PriorityAndEndOfInterruptFollowTheIrqNumbers)
{
    const struct {
        std::uint8_t imr, irr, isr;
        int next;              // what may be acknowledged now
        std::uint8_t isr_eoi;  // in service after a non-specific EOI
    } cases[] = {
        {0x00, 0x00, 0x00, -1, 0x00}, {0x00, 0x18, 0x00, 3, 0x00},  {0x08, 0x18, 0x00, 4, 0x00},
        {0x00, 0x08, 0x10, 3, 0x00},  // a higher priority goes ahead of one in service
        {0x00, 0x10, 0x08, -1, 0x00}, {0x00, 0x10, 0x10, -1, 0x00}, {0x00, 0x81, 0x18, 0, 0x10},
        {0xFF, 0xFF, 0x00, -1, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "imr " << +c.imr << " irr " << +c.irr << " isr " << +c.isr);
        pc::Pic p;
        p.imr = c.imr;
        p.irr = c.irr;
        p.isr = c.isr;
        EXPECT_EQ(p.next_irq(), c.next);
        p.write(0x20, 0x20);
        EXPECT_EQ(p.isr, c.isr_eoi);
        EXPECT_EQ(p.eoi_count, 1u);
    }
}

TEST_F(DeliveryTest, DefaultVectorEndsTheInterrupt)
{
    pc::set_vector(pc::irq_vector(4), pc::get_vector(pc::irq_vector(5)));  // the BIOS's own
    pc::port_out(0x21, 0xB8 & ~0x10);
    out(IER, 0x02);
    pc::sti();
    EXPECT_EQ(pc::pic().isr, 0);
    EXPECT_EQ(pc::pic().eoi_count, 1u);
}

}  // namespace

namespace {

// A run of THR bytes must leave the chip as the THRE interrupt chain leaves
// it, byte after byte: what went to the line, what waits in THR, the IIR.
TEST_F(UartTest, ThrRunEndsWhereTheInterruptChainWould)
{
    const struct {
        const char* name;
        std::size_t room;  // bytes the far end takes
        bool rx_waiting;   // a received byte outranks THRE
        std::uint8_t ier;
        bool dlab;
        std::size_t written;  // bytes the run takes
        std::string sent;     // bytes on the line afterwards
        std::uint8_t iir;     // what the handler reads next
    } cases[] = {
        {"all go", 100, false, 0x03, false, 5, "HELLO", 0x02},
        {"the far end fills: one waits in THR", 3, false, 0x03, false, 4, "HEL", 0x01},
        {"the far end takes nothing", 0, false, 0x03, false, 1, "", 0x01},
        {"a received byte comes first", 100, true, 0x03, false, 1, "H", 0x04},
        {"no THRE interrupt, no chain", 100, false, 0x01, false, 1, "H", 0x01},
        {"DLAB set: the divisor takes it", 100, false, 0x03, true, 1, "", 0x01},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        out(IER, k.ier);
        in(IIR);  // takes the THRE interrupt that enabling it raised
        if (k.rx_waiting) arrive("r");
        if (k.dlab) out(LCR, 0x83);
        line->room = k.room;
        const std::uint8_t data[] = {'H', 'E', 'L', 'L', 'O'};
        EXPECT_EQ(pc::port_out_run(base + RBR, data, sizeof data), k.written);
        if (k.dlab) {
            EXPECT_EQ(pc::uart(0).divisor() & 0xFF, 'H');
            out(LCR, 0x03);
        }
        EXPECT_EQ(line->sent, k.sent);
        EXPECT_EQ(in(IIR), k.iir);
    }
}

}  // namespace
