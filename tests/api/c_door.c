/* A small door in plain C on libtavrin.so.1, as a door author writes one:
 * the e2e tests play visits against it. argv[2] names a file where the door
 * notes the results of its calls, one "name=value" a line, so the test can
 * read what the door saw (including after the visit ended). */
#define _POSIX_C_SOURCE 200809L
#include <tavrin/tavrin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static FILE *notes;

static void note(const char *what, int value)
{
    if (notes) {
        fprintf(notes, "%s=%d\n", what, value);
        fflush(notes);
    }
}

/* The door's cleanup: what every input call leads to once the visit ended. */
static int cleanup(tav_door *d)
{
    note("reason", tav_end_reason(d));
    note("after_write", tav_write(d, "gone"));
    note("after_key", tav_get_key(d));
    note("after_log", tav_log(d, "C door: the caller left early"));
    return 0;
}

static int play(tav_door *d)
{
    char name[8];
    char secret[32];
    int k, r;

    tav_printf(d, "|14Hello |15%s|07 of %s, node %d.\n", tav_caller_handle(d), tav_caller_location(d),
               tav_node(d));
    tav_writeln(d, "A pipe: || and |x and 100|");
    note("bad_colour", tav_color(d, 24));
    note("bad_code", tav_write(d, "|24never shown"));
    note("bad_place", tav_gotoxy(d, 0, 3));
    note("null_text", tav_write(d, NULL));
    note("null_buf", tav_input_line(d, NULL, 0, 5, NULL, 0));
    note("null_handle", tav_write(NULL, "x"));
    note("ansi", tav_ansi(d));
    note("minutes", tav_minutes_left(d));

    r = tav_display_file(d, "art");
    note("art", r);
    note("missing_file", tav_display_file(d, "no-such-file"));

    tav_write(d, "Your name? ");
    r = tav_input_line(d, name, sizeof name, 30, NULL, 0);
    if (r < 0) return cleanup(d);
    note("name_len", r);
    tav_printf(d, "Name [%s]\n", name);

    tav_write(d, "Secret? ");
    r = tav_input_line(d, secret, sizeof secret, 10, "0123456789", TAV_LINE_MASK);
    if (r < 0) return cleanup(d);
    tav_printf(d, "Secret has %d digits\n", r);

    tav_write(d, "Pick [A]pple or [B]anana: ");
    k = tav_hot_key(d, "AB");
    if (k < 0) return cleanup(d);
    tav_printf(d, "Picked %c\n", k);

    tav_writeln(d, "Keys, q ends:");
    for (;;) {
        k = tav_get_key(d);
        if (k < 0) return cleanup(d);
        if (k == 'q') break;
        tav_printf(d, "Key %s\n", tav_key_name(k));
    }

    r = tav_yes_no(d, "|11Play again", 0);
    if (r < 0) return cleanup(d);
    tav_printf(d, "Answer %d\n", r);
    tav_log(d, "C door: the caller played it through");
    tav_writeln(d, "Bye.");
    return 0;
}

int main(int argc, char **argv)
{
    tav_options o;
    tav_door *d = NULL;
    tav_door *second = NULL;
    int r, code;

    notes = argc > 2 ? fopen(argv[2], "w") : NULL;
    note("version", tav_version());
    tav_options_init(&o);
    o.name = "Cdoor";
    o.version = "0.1";
    r = tav_open(argc, argv, &o, &d);
    note("open", r);
    if (r != TAV_OK) return TAV_EXIT_FATAL;
    note("busy", tav_open(argc, argv, &o, &second));
    /* argv[3] "busy" argv[4] FILE: the door works on something of its own
     * after a line, until FILE is there, before it calls the kit again. */
    if (argc > 4 && strcmp(argv[3], "busy") == 0) {
        struct timespec tick = {0, 10000000L};
        int tries;
        tav_writeln(d, "Thinking...");
        for (tries = 0; tries < 3000 && access(argv[4], F_OK) != 0; ++tries) nanosleep(&tick, NULL);
        tav_writeln(d, "Done.");
        return tav_close(d);
    }
    play(d);
    /* argv[3] "return" or "exit": the door leaves without tav_close. */
    if (argc > 3 && strcmp(argv[3], "return") == 0) return 5;
    if (argc > 3 && strcmp(argv[3], "exit") == 0) exit(6);
    code = tav_close(d);
    note("close", code);
    note("after_close", tav_write(d, "x"));
    note("close_again", tav_close(d));
    if (notes) fclose(notes);
    return code;
}
