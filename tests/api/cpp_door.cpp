// A door in C++ on tavrin.hpp: the visit's end arrives as an exception, the
// door's own cleanup (a destructor) runs, tav::run gives the exit code.
#include <tavrin/tavrin.hpp>

#include <fstream>
#include <string>

namespace {

std::ofstream notes;

// Runs on both ways out of the visit: the early return after a yes, and the unwinding when a call
// throws. It holds the door by reference, so it has to be destroyed while the door still exists.
struct Cleanup {
    tav::Door& door;
    ~Cleanup() { notes << "cleanup reason=" << tav::to_string(door.end_reason()) << std::endl; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) notes.open(argv[2]);
    if (argc > 3 && std::string(argv[3]) == "closed") {
        // argv[3] "closed": what calls on a closed Door throw.
        tav::Door door = tav::Door::open(argc, argv);
        int code = door.close();
        // Writes "none" when the call throws nothing. Only tav::Error is caught, so an exception
        // of another type leaves main.
        auto note = [](const char* what, auto call) {
            try {
                call();
                notes << what << "=none" << std::endl;
            } catch (const tav::Error& e) {
                notes << what << "=" << e.code() << std::endl;
            }
        };
        note("ended", [&] { (void)door.ended(); });
        note("write", [&] { door.write("x"); });
        note("get_key", [&] { (void)door.get_key(); });
        // Unlike the three calls above, a second close does not throw; it gives a code, which is
        // noted as it is.
        notes << "close_again=" << door.close() << std::endl;
        return code;
    }
    tav::Options o{.name = "Guess", .version = "2.0"};
    int code = tav::run(argc, argv, o, [](tav::Door& door) {
        Cleanup c{door};
        door.println("|10Hi {}, {} minutes left{}", door.handle(), door.time_left().count(),
                     door.location() ? " in " + *door.location() : std::string());
        door.println("{:>6},{:<6},{:^6},{:05.1f},{:#x},{{}}", "r", "l", "mid", 3.14159, 255);
        door.println("{}", tav::escape("a|b|14c"));
        door.write("Guess a number: ");
        // At most three characters, digits only: "4x27" comes back as "427".
        std::string line = door.input_line(3, {.allowed = "0123456789"});
        door.println("You said {}.", line);
        tav::Key k = door.hot_key("YN");
        door.println("Key {}", static_cast<char>(k));
        if (door.yes_no("Quit now")) return;
        door.println("Not quitting.");
        // A caller who hangs up here makes the call throw, and Cleanup writes its line before run
        // returns.
        door.get_key();
    });
    notes << "exit=" << code << std::endl;
    return code;
}
