/* The statistics reference of make bench: a plain C program doing one door's
 * file work at the end of a visit on vorlane.usr and the bulletins, under
 * the locks the door takes (open-file-description locks), and nothing else:
 *   find     a scan for the caller's name with no lock; there: the record
 *            read under a readers' lock of its own; not there: the end's
 *            lock, the records appended meanwhile, the new record appended;
 *   save     the record's own lock, the record written;
 *   bulletins  the seat of the next node to put them in place taken, or left
 *            to the node in it; the publishing lock, the seat left, the 20
 *            leaders read under a readers' lock, both bulletins written
 *            aside and renamed over.
 * It waits for descriptor 4 to reach its end first, so that many start
 * together.
 *
 * Usage: stats_ref NAME BULLETIN (in the door directory)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define REC 44
#define SPAN (1LL << 40)

static void die(const char* what)
{
    perror(what);
    exit(1);
}

static void lock(int fd, short type, long long start, long long len)
{
    struct flock fl = {0};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl) != 0) die("lock");
}

static char* read_all(int fd, long* records)
{
    struct stat st;
    if (fstat(fd, &st) != 0) die("fstat");
    *records = st.st_size / REC;
    char* buf = malloc((size_t)*records * REC + 1);
    if (pread(fd, buf, (size_t)*records * REC, 0) != *records * REC) die("read");
    return buf;
}

static int won(const char* r)
{
    int w;
    memcpy(&w, r + 29, 4);
    return w;
}

/* The 20 leaders as the door's table takes them: most wins first, a later
 * record before an earlier one with as many. */
static int table(const char* buf, long records, const char* rows[20])
{
    int count = 0;
    for (long i = 0; i < records; ++i) {
        const char* r = buf + i * REC;
        int w = won(r);
        if (w == 0) continue;
        int at = 0;
        while (at < count && won(rows[at]) > w) ++at;
        if (at == 20) continue;
        if (count < 20) ++count;
        for (int j = count - 1; j > at; --j) rows[j] = rows[j - 1];
        rows[at] = r;
    }
    return count;
}

static size_t render(const char* rows[20], int count, char* plain, char* ansi)
{
    size_t p = 0, a = 0;
    p += (size_t)sprintf(plain + p, "\x1b[40m\x1b[2J\x1b[0m\r\n");
    a += (size_t)sprintf(ansi + a, "\x1b[40m\x1b[2J\x1b[0m\r\n");
    char top[66], bottom[66];
    memset(top, '\xcd', 65);
    memset(bottom, '\xcd', 65);
    top[0] = '\xc9', top[64] = '\xbb', bottom[0] = '\xc8', bottom[64] = '\xbc';
    top[65] = bottom[65] = 0;
    const char* heads[] = {top, "\xba                      Vorlane Statistics                       \xba ", bottom,
                           "User Name                     Games Played   Games Won  Percent"};
    for (int i = 0; i < 4; ++i) {
        p += (size_t)sprintf(plain + p, "%s\r\n", heads[i]);
        a += (size_t)sprintf(ansi + a, "%s%s\r\n", i == 0 ? "\x1b[1;31m" : i == 3 ? "\x1b[1;37m" : "", heads[i]);
    }
    for (int i = 0; i < count; ++i) {
        int played, w = won(rows[i]);
        memcpy(&played, rows[i] + 25, 4);
        char name[25] = {0};
        memcpy(name, rows[i] + 1, (size_t)(rows[i][0] > 24 ? 24 : rows[i][0]));
        char line[128];
        snprintf(line, sizeof line, "%-24s       %6d        %6d     %6.1f%%", name, played, w,
                 played ? 100.0 * w / played : 0.0);
        p += (size_t)sprintf(plain + p, "%s\r\n", line);
        a += (size_t)sprintf(ansi + a, "%s%s\r\n", i == 0 ? "\x1b[1;32m" : "", line);
    }
    return p + a;
}

static void aside(const char* name, const char* text, char* path)
{
    sprintf(path, "%s.XXXXXX", name);
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) die("mkostemp");
    if (write(fd, text, strlen(text)) != (ssize_t)strlen(text)) die("write");
    close(fd);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: stats_ref NAME BULLETIN\n");
        return 2;
    }
    char c;
    while (read(4, &c, 1) > 0) {
    }
    const char* name = argv[1];
    const size_t len = strlen(name);

    /* find */
    int fd = open("vorlane.usr", O_RDWR);
    if (fd < 0) die("vorlane.usr");
    long records, index = -1;
    char* buf = read_all(fd, &records);
    for (long i = 0; i < records && index < 0; ++i)
        if ((size_t)buf[i * REC] == len && memcmp(buf + i * REC + 1, name, len) == 0) index = i;
    free(buf);
    char rec[REC];
    memset(rec, ' ', REC);
    if (index >= 0) {
        lock(fd, F_RDLCK, index * REC, REC);
        if (pread(fd, rec, REC, index * REC) != REC) die("read");
        lock(fd, F_UNLCK, index * REC, REC);
    } else {
        lock(fd, F_WRLCK, records * REC, SPAN - records * REC);
        buf = read_all(fd, &records);
        free(buf);
        rec[0] = (char)len;
        memcpy(rec + 1, name, len);
        memset(rec + 25, 0, 8);
        rec[33] = 8;
        memcpy(rec + 34, "01-05-27", 8);
        memset(rec + 42, 0, 2);
        if (pwrite(fd, rec, REC, records * REC) != REC) die("append");
        index = records;
    }
    close(fd);

    /* save */
    fd = open("vorlane.usr", O_RDWR);
    lock(fd, F_WRLCK, index * REC, REC);
    int one = 1;
    memcpy(rec + 25, &one, 4);
    if (pwrite(fd, rec, REC, index * REC) != REC) die("save");
    close(fd);

    /* bulletins */
    static char plain[8192], ansi[8192];
    char g[256], pa[300], ga[300];
    snprintf(g, sizeof g, "%sg", argv[2]);
    const char* rows[20];
    fd = open("vorlane.usr", O_RDWR);
    struct flock seat = {0};
    seat.l_type = F_WRLCK;
    seat.l_whence = SEEK_SET;
    seat.l_start = SPAN + 1;
    seat.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &seat) != 0) {
        close(fd);  /* the node in the seat reads after this save */
        return 0;
    }
    lock(fd, F_WRLCK, SPAN, 1);
    lock(fd, F_UNLCK, SPAN + 1, 1);
    lock(fd, F_RDLCK, 0, SPAN);
    buf = read_all(fd, &records);
    int count = table(buf, records, rows);
    lock(fd, F_UNLCK, 0, SPAN);
    render(rows, count, plain, ansi);
    free(buf);
    aside(argv[2], plain, pa);
    aside(g, ansi, ga);
    if (rename(pa, argv[2]) || rename(ga, g)) die("rename");
    close(fd);
    return 0;
}
