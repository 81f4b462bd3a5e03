/* The start-up reference of make bench: a plain C program that reads what the
 * door reads before its first byte to the caller (PCBOARD.SYS, PCBOARD.DAT,
 * the caller's USERS record, the first line of the game's configuration,
 * the title screen) and then writes one byte to the caller on descriptor 3.
 *
 * Usage: startup_ref CONFIG_FILE SYSTEM_DIR (run in the door directory)
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static long slurp(const char* path, char* buf, long size)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    long n = read(fd, buf, size);
    close(fd);
    return n;
}

int main(int argc, char** argv)
{
    if (argc < 3) return 99;
    char path[4096], sys[128], dat[16384], user[400], cfg[256], title[4096];
    snprintf(path, sizeof path, "%s/PCBOARD.SYS", argv[2]);
    if (slurp(path, sys, sizeof sys) != (long)sizeof sys) return 99;
    snprintf(path, sizeof path, "%s/PCBOARD.DAT", argv[2]);
    long n = slurp(path, dat, sizeof dat - 1);
    if (n < 0) return 99;
    dat[n] = 0;
    /* Line 29: the USERS file. */
    char* line = dat;
    for (int i = 1; i < 29 && line; ++i) {
        line = strchr(line, '\n');
        if (line) ++line;
    }
    if (!line) return 99;
    size_t len = strcspn(line, "\r\n");
    char users[1024];
    snprintf(users, sizeof users, "%.*s", (int)len, line);
    int rec = (unsigned char)sys[23] | (unsigned char)sys[24] << 8;
    int fd = open(users, O_RDONLY);
    if (fd < 0) return 99;
    if (pread(fd, user, sizeof user, (off_t)(rec - 1) * 400) != (long)sizeof user) return 99;
    close(fd);
    if (slurp(argv[1], cfg, sizeof cfg) <= 0) return 99;
    if (slurp("vorlane1.scr", title, sizeof title) <= 0) return 99;
    return write(3, "\x1b", 1) == 1 ? 0 : 99;
}
