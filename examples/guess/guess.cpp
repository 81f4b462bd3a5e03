// guess: the number from 1 to 100 in seven tries. The C++ side of the kit:
// tav::run, {}-formatting with colour codes, and the visit's end thrown from
// the input calls, so the tally below is told however the visit ends.
#include <tavrin/tavrin.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Told on standard error (the board's door log) when it goes out of scope.
struct Tally {
    std::string who;
    int games = 0, won = 0;
    ~Tally() { std::fprintf(stderr, "guess: %s played %d, won %d\n", who.c_str(), games, won); }
};

int pick()
{
    if (const char* fixed = std::getenv("GUESS_NUMBER")) return std::atoi(fixed);  // for tests
    std::random_device seed;
    return std::uniform_int_distribution<int>(1, 100)(seed);
}

void play(tav::Door& door, Tally& tally)
{
    const int secret = pick();
    ++tally.games;
    door.println("\n|11I'm thinking of a number from 1 to 100. You have 7 tries.");
    for (int tries = 1; tries <= 7; ++tries) {
        door.print("|14Guess {}: |15", tries);
        std::string line = door.input_line(3, {.allowed = "0123456789"});
        int guess = line.empty() ? 0 : std::stoi(line);
        if (guess == secret) {
            door.println("|10Right, in {} {}!", tries, tries == 1 ? "try" : "tries");
            ++tally.won;
            return;
        }
        door.println(guess < secret ? "|12Higher." : "|12Lower.");
    }
    door.println("|12Out of tries: it was {}.", secret);
}

}  // namespace

int main(int argc, char** argv)
{
    return tav::run(argc, argv, {.name = "Guess", .version = "1.0"}, [](tav::Door& door) {
        Tally tally{door.handle()};
        door.clear_screen();
        door.println("|15Guess the number|07, {}! {} minutes left.", tav::escape(door.handle()),
                     door.time_left().count());
        do play(door, tally);
        while (door.yes_no("Play again"));
        door.println("|10Thanks for playing.|07");
    });
}
