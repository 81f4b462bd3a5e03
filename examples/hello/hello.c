/* hello: the smallest door. It greets the caller by name, says how long
 * they may stay, and hands the call back after a key. */
#include <tavrin/tavrin.h>

static int hello(tav_door *door, void *user)
{
    (void)user;
    tav_clear_screen(door);
    tav_write(door, "|14Hello, |15");
    tav_write_raw(door, tav_caller_name(door)); /* the caller's text: no colour codes */
    tav_writeln(door, "|14!|07");
    tav_printf(door, "You are on node %d with %d minutes left.\n", tav_node(door), tav_minutes_left(door));
    tav_write(door, "Press any key to go back to the board... ");
    if (tav_get_key(door) == TAV_ENDED)
        return 0; /* hung up, out of time or idle: nothing more to say */
    tav_writeln(door, "\n|10Goodbye!|07");
    return 0;
}

int main(int argc, char **argv)
{
    tav_options options;
    tav_options_init(&options);
    options.name = "Hello";
    options.version = "1.0";
    return tav_run(argc, argv, &options, hello, NULL);
}
