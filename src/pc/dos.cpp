#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "pc/ansi_console.h"
#include "pc/arena.h"

namespace pc {

// ---------------------------------------------------------------------------
// Errors

std::uint16_t dos_error_from_errno(int err)
{
    switch (err) {
    case 0: return dos_ok;
    case ENOENT: return dos_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_path_not_found;
    case EMFILE:
    case ENFILE: return dos_too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    // renameat2 reports an existing target this way, and rename_impl's own test for one gives the
    // same DOS error.
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return dos_access_denied;
    case EBADF: return dos_invalid_handle;
    case ENOMEM: return dos_insufficient_memory;
    case EINVAL:
    case ESPIPE: return dos_invalid_function;
    case EXDEV: return dos_not_same_device;
    case EROFS: return dos_write_protected;
    case ENXIO:
    case ENODEV: return dos_not_ready;  // a printer device that is off line
    case ETXTBSY: return dos_sharing_violation;
    case EAGAIN: return dos_lock_violation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos_disk_full;
    default: return dos_general_failure;  // EIO and the rest
    }
}

// ---------------------------------------------------------------------------
// Names

namespace {

// Set when a name uses a drive that is not configured. Later successes do not clear it, so it has
// meaning only right after such a failure.
std::string g_mapping_problem;

// ASCII letters only, whatever the locale; bytes above 127 must match exactly.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_blind(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// lstat, so a symbolic link counts as existing even when its target is gone; a rename moves the
// link itself.
bool exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// stat, so a link to a directory counts as a directory, unlike in exists.
bool is_dir(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds no second slash after "/", and an empty directory is taken as the root.
std::string join(const std::string& dir, std::string_view name)
{
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// What a name's walk saw of the entry it ends at, so that a search right
// after it need not ask the file system again: the lstat of the mapped path,
// when one was made on exactly that path.
struct LastLook {
    // False means nothing is known and the file system must be asked; true with `exists` false
    // means the entry is known to be missing.
    bool looked = false;
    bool exists = false;
    struct stat st {};
};

// The entry of `dir` that equals `name` ignoring case; the exact spelling
// first, then the first in sorted order, so the choice never depends on the
// directory's order.
std::optional<std::string> find_blind(const std::string& dir, std::string_view name, LastLook& look)
{
    look = LastLook{};
    std::string exact = join(dir, name);
    // The usual case, a name spelt as on disk, ends here with one system call and no directory
    // scan.
    if (::lstat(exact.c_str(), &look.st) == 0) {
        look.looked = look.exists = true;
        return std::string(name);
    }
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    std::optional<std::string> best;
    if (d) {
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            // The smallest spelling in byte order wins: asked for ReadMe.txt with README.TXT and
            // readme.txt present, it takes README.TXT, as capitals sort first.
            if (same_blind(n, name) && (!best || n < *best)) best = std::string(n);
        }
        ::closedir(d);
    }
    // Nothing matched: the name stays as given, which the lstat above found missing.
    if (!best) look.looked = true;
    return best;
}

// The entry's stat as stat() would give it, taken from the look when it
// saw that entry and it is no symbolic link.
bool stat_entry(const std::string& path, const LastLook* look, struct stat& st)
{
    if (look && look->looked) {
        if (!look->exists) return false;
        // For a link the lstat describes the link and not what it leads to, so only a fresh stat
        // will do.
        if (!S_ISLNK(look->st.st_mode)) {
            st = look->st;
            return true;
        }
    }
    return ::stat(path.c_str(), &st) == 0;
}

// What the walk of a name has learnt about directories: for a directory
// and a component as asked, the spelling of the subdirectory it matched.
// Start-up maps a dozen names through the same few directories; directories
// change only through this layer's rename or the sysop's shell, and both
// forget it all. Files are looked up afresh every time (other nodes create
// and remove them).
std::unordered_map<std::string, std::string>& dir_matches()
{
    static std::unordered_map<std::string, std::string> m;
    return m;
}

std::optional<std::string> drive_root(char letter)
{
    char var[] = "TAV_DRIVE_X";
    var[10] = upper(letter);
    const char* v = std::getenv(var);
    // An empty variable counts as no drive, the same as an unset one.
    if (!v || !*v) return std::nullopt;
    // Trailing slashes go, except in a bare "/", because `under` compares prefixes and expects a
    // root without one.
    std::string r = v;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

// Falls back to "/" when the directory cannot be named, for instance after it was removed.
std::string cwd()
{
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) return buf;
    return "/";
}

// Canonical form of a drive root, for comparing with the current directory.
std::string canonical(const std::string& p)
{
    // getcwd gives a path free of links, so a root reached through a link would never match it
    // unless resolved too. A root that cannot be resolved is compared as written.
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

bool under(const std::string& path, const std::string& root)
{
    // The last test keeps whole components together: /srv/bbs2 begins with /srv/bbs, but the next
    // character is '2' and not a slash, so it is not under it.
    if (root == "/") return true;
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The drive whose directory holds the current directory (longest wins).
std::optional<char> cwd_drive(std::string* root_out = nullptr, const std::string* known_cwd = nullptr)
{
    std::string here = known_cwd ? *known_cwd : cwd();
    std::optional<char> best;
    std::size_t best_len = 0;
    for (char l = 'A'; l <= 'Z'; ++l) {
        auto r = drive_root(l);
        if (!r) continue;
        std::string c = canonical(*r);
        // With C at /srv and D at /srv/door, a current directory of /srv/door/x gives D. Two
        // drives with the same root give the earlier letter, since only a longer root replaces the
        // best.
        if (under(here, c) && (!best || c.size() > best_len)) {
            best = l;
            best_len = c.size();
            if (root_out) *root_out = c;
        }
    }
    return best;
}

// Device names: NUL, PRN and LPT1..LPT9, with or without an extension,
// in any directory.
struct Device {
    bool is = false;
    int lpt = 0;  // 0 for NUL
};

Device device_of(std::string_view last)
{
    // Cut at the first dot, so LPT1.TXT and NUL.A.B are devices too.
    std::string_view base = last.substr(0, last.find('.'));
    if (same_blind(base, "NUL")) return {true, 0};
    if (same_blind(base, "PRN")) return {true, 1};
    // Exactly four characters with a digit from 1 to 9: LPT0 and LPT10 stay ordinary file names.
    if (base.size() == 4 && same_blind(base.substr(0, 3), "LPT") && base[3] >= '1' && base[3] <= '9')
        return {true, base[3] - '0'};
    return {};
}

}  // namespace

std::string last_mapping_problem() { return g_mapping_problem; }

namespace {

// Works in three steps: look for a device name, choose the starting directory, then walk the
// components. A missing directory on the way is an error, but a missing last name is not, as the
// caller may be about to create it. `final_look` is written only for an ordinary last component;
// otherwise its default makes later code ask the file system itself.
MappedName map_name(std::string_view name_in, LastLook* final_look)
{
    MappedName m;
    std::string name(name_in);
    // A C string handed over whole: stop at its terminator.
    if (auto z = name.find('\0'); z != std::string::npos) name.resize(z);
    // From here on only name_in still tells whether the caller wrote a backslash or a slash.
    std::replace(name.begin(), name.end(), '\\', '/');

    std::string_view last = name;
    if (auto s = last.rfind('/'); s != std::string_view::npos) last.remove_prefix(s + 1);
    // Lets C:NUL, with no slash after the colon, be seen as a device.
    if (last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
    // Tested before the drive is looked up, so a device name works even behind a letter that has
    // no root.
    if (Device dev = device_of(last); dev.is) {
        m.device = true;
        if (dev.lpt == 0) {
            m.path = "/dev/null";
            return m;
        }
        char var[] = "TAV_LPTn";
        var[7] = static_cast<char>('0' + dev.lpt);
        const char* v = std::getenv(var);
        if (!v || !*v) {
            m.error = dos_file_not_found;  // no printer configured
            return m;
        }
        m.path = v;
        // Tells the open and create calls to add to the printer's file, making it if needed,
        // rather than overwrite it.
        m.append = true;
        return m;
    }

    // The directory the name starts from.
    std::string start;
    std::string rest;
    // Only a letter makes a drive; a name such as 1:X is taken as relative to the current
    // directory.
    bool drive_given = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (drive_given) {
        auto root = drive_root(name[0]);
        if (!root) {
            g_mapping_problem = std::string("drive ") + upper(name[0]) +
                                ": is not configured (set TAV_DRIVE_" + upper(name[0]) + ")";
            m.error = dos_path_not_found;
            return m;
        }
        rest = name.substr(2);
        if (!rest.empty() && rest[0] == '/') {
            start = *root;
        } else {
            // Relative to the drive's current directory: ours when we are on it.
            std::string croot = canonical(*root);
            std::string here = cwd();
            start = under(here, croot) ? here : *root;
        }
    } else if (!name.empty() && name[0] == '/') {
        // A leading backslash means the root of the current drive, a leading slash the host's own
        // root. With the current directory on a drive at /srv/bbs, \DATA\X starts at /srv/bbs
        // while /DATA/X starts at "/". When no drive holds the current directory, both start at
        // "/".
        bool dos_rooted = !name_in.empty() && name_in[0] == '\\';
        std::string root;
        if (dos_rooted && cwd_drive(&root)) start = root;
        else start = "/";
        rest = name;
    } else {
        start = cwd();
        rest = name;
    }

    // Walk the components, matching each case-blind against what exists.
    std::vector<std::string_view> parts;
    // The parts are views into `rest`, which must stay unchanged until the walk ends. Empty parts
    // and "." drop out, so A//B/./C has three.
    std::string_view r = rest;
    while (!r.empty()) {
        auto s = r.find('/');
        std::string_view part = r.substr(0, s);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (s == std::string_view::npos) break;
        r.remove_prefix(s + 1);
    }
    std::string path = start;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool final_part = i + 1 == parts.size();
        std::string_view part = parts[i];
        if (part == "..") {
            // Kept in the path for the host to resolve, because removing the last component as
            // text would give another directory when that component is a link.
            path = join(path, "..");
            continue;
        }
        LastLook look;
        if (final_part) {
            auto found = find_blind(path, part, look);
            // With no match the caller's spelling stays, and a create then makes the file under
            // exactly that name.
            path = join(path, found ? std::string_view(*found) : part);
            if (final_look) *final_look = look;
            continue;
        }
        // The NUL cannot occur in a path or a part, so /ab with c and /a with bc give different
        // keys.
        std::string key = path;
        key += '\0';
        key += part;
        auto& known = dir_matches();
        if (auto it = known.find(key); it != known.end()) {
            path = join(path, it->second);
            continue;
        }
        auto found = find_blind(path, part, look);
        struct stat st;
        // DOS tells a missing directory (path not found) from a missing file, so a plain file in
        // the middle of a name is a path error as well.
        if (!found || !stat_entry(join(path, *found), &look, st) || !S_ISDIR(st.st_mode)) {
            m.error = dos_path_not_found;
            return m;
        }
        path = join(path, *found);
        // Only confirmed directories are remembered. A failed lookup has already returned, so a
        // directory created later is found.
        known.emplace(std::move(key), std::move(*found));
    }
    m.path = path;
    return m;
}

}  // namespace

MappedName map_dos_name(std::string_view name_in) { return map_name(name_in, nullptr); }

std::string dos_cannot_create(std::string_view name)
{
    std::string before = g_mapping_problem;
    g_mapping_problem.clear();
    MappedName m = map_name(name, nullptr);
    std::string drive = g_mapping_problem;
    g_mapping_problem = drive.empty() ? before : drive;
    if (m.device) return {};
    if (m.error) return drive.empty() ? "a directory on its path does not exist" : drive;
    std::string dir = m.path;
    if (auto s = dir.rfind('/'); s != std::string::npos) dir.resize(s == 0 ? 1 : s);
    else dir = ".";
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return "no directory " + dir;
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
    // A file can be made there; an existing one is rewritten in place when not.
    if (::access(dir.c_str(), W_OK | X_OK) != 0 && ::access(m.path.c_str(), W_OK) != 0)
        return "directory " + dir + " cannot be written";
    return {};
}

// ---------------------------------------------------------------------------
// Handles

namespace {

enum class Kind { closed, file, console_in, console_out };

// Only a slot of kind `file` owns a descriptor; console slots keep fd at -1 and must not reach a
// system call.
struct Handle {
    Kind kind = Kind::closed;
    int fd = -1;
    std::string name;  // as opened, for a run-time error's report
};

std::array<Handle, max_handles>& handles()
{
    // Slots 0 to 2 start as the console. Slots 3 and 4 start closed and stay so, because install
    // begins at 5.
    static std::array<Handle, max_handles> t = [] {
        std::array<Handle, max_handles> h{};
        h[0].kind = Kind::console_in;
        h[1].kind = Kind::console_out;
        h[2].kind = Kind::console_out;
        return h;
    }();
    return t;
}

// The one check of a handle number: nullptr for a number out of range or a closed slot. The
// pointer goes into the fixed table, so it stays good while other handles open and close.
Handle* handle_at(int h)
{
    if (h < 0 || h >= max_handles) return nullptr;
    Handle& e = handles()[static_cast<std::size_t>(h)];
    return e.kind == Kind::closed ? nullptr : &e;
}

DosResult fail(std::uint16_t e) { return DosResult{e, 0}; }
// Reads errno at once, so nothing that can change errno may come between the failed call and this
// one.
DosResult fail_errno() { return fail(dos_error_from_errno(errno)); }

DosFailure g_failure;

// Keeps what a failed call did, so a run-time error raised on its result can
// name the file and the operation.
DosResult noted(DosResult r, const char* op, std::string name)
{
    // A success leaves the earlier record in place; it tells of the latest noted failure, not of
    // the latest call.
    if (!r.ok()) g_failure = DosFailure{r.error, op, std::move(name)};
    return r;
}

std::string handle_name(int handle)
{
    Handle* h = handle_at(handle);
    if (!h) return "handle " + std::to_string(handle);
    // Console slots have no name, so they are reported by number, as "handle 1".
    return h->name.empty() ? "handle " + std::to_string(handle) : h->name;
}

// Takes over `fd` whatever happens: it goes into the lowest free slot from 5 up, or is closed when
// the table is full. The slot's name starts empty, and the caller fills it in.
DosResult install(int fd)
{
    auto& t = handles();
    for (int i = 5; i < max_handles; ++i)
        if (t[static_cast<std::size_t>(i)].kind == Kind::closed) {
            t[static_cast<std::size_t>(i)] = Handle{Kind::file, fd, {}};
            return DosResult{0, i};
        }
    ::close(fd);
    return fail(dos_too_many_open_files);
}

// What the latest open refused for being no file ("a FIFO" ...); empty when
// it refused nothing.
std::string g_not_a_file;

// Non-blocking, so that a FIFO without a writer or a device waiting for its
// carrier cannot hold the door in the open itself; what is kept is put back
// to blocking by refuse_open.
int open_retry(const char* path, int flags, mode_t mode = 0666)
{
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

const char* kind_of(mode_t m)
{
    if (S_ISDIR(m)) return "a directory, not a file";
    if (S_ISFIFO(m)) return "a FIFO, not a file";
    if (S_ISCHR(m)) return "a character device, not a file";
    if (S_ISBLK(m)) return "a block device, not a file";
    if (S_ISSOCK(m)) return "a socket, not a file";
    return "not a regular file";
}

// A name that is there but leads nowhere is said as such, not as missing.
void note_dangling(const std::string& path)
{
    struct stat st;
    if (errno == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        g_not_a_file = "a link to nothing";
}

// A directory is not a file to DOS; with `file_only` nor is anything but a
// regular file. True when the descriptor was refused (and closed).
bool refuse_open(int fd, bool file_only)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && (S_ISDIR(st.st_mode) || file_only)) {
        g_not_a_file = kind_of(st.st_mode);
        ::close(fd);
        return true;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return false;
}

// Sharing modes between openers that ask for them: deny-all takes the file
// exclusively, deny-read/deny-write share it with each other. Compatibility
// and deny-none take nothing (BSD locks, apart from the region locks).
bool take_share(int fd, std::uint8_t mode)
{
    int op;
    switch (mode & 0x70) {
    case share_deny_all: op = LOCK_EX; break;
    case share_deny_write:
    case share_deny_read: op = LOCK_SH; break;
    default: return true;
    }
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock goes with the open file,
    // so closing the handle gives it up.
    return ::flock(fd, op | LOCK_NB) == 0;
}

}  // namespace

static DosResult open_mapped(const MappedName& m, std::uint8_t mode)
{
    if (m.error) return fail(m.error);
    int flags;
    switch (mode & 0x07) {
    case open_read: flags = O_RDONLY; break;
    case open_write: flags = O_WRONLY; break;
    case open_read_write: flags = O_RDWR; break;
    default: return fail(dos_invalid_access);
    }
    if (m.append && flags != O_RDONLY) flags |= O_APPEND | O_CREAT;
    g_not_a_file.clear();
    int fd = open_retry(m.path.c_str(), flags);
    if (fd < 0) {
        int e = errno;
        note_dangling(m.path);
        errno = e;
        return fail_errno();
    }
    if (refuse_open(fd, (mode & open_file_only) && !m.device)) return fail(dos_access_denied);
    if (!m.device && !take_share(fd, mode)) {
        ::close(fd);
        return fail(dos_sharing_violation);
    }
    return install(fd);
}

static DosResult create_call(std::string_view name, std::uint8_t attr, bool empty = true)
{
    MappedName m = map_dos_name(name);
    if (m.error) return fail(m.error);
    int flags = m.device ? (O_WRONLY | (m.append ? O_APPEND | O_CREAT : 0))
                         : (O_RDWR | O_CREAT | (empty ? O_TRUNC : 0));
    g_not_a_file.clear();
    int fd = open_retry(m.path.c_str(), flags, (attr & attr_read_only) ? 0444 : 0666);
    if (fd < 0) return fail_errno();
    if (refuse_open(fd, false)) return fail(dos_access_denied);
    return install(fd);
}

static DosResult read_call(int handle, void* buf, std::size_t count)
{
    Handle* h = handle_at(handle);
    if (!h) return fail(dos_invalid_handle);
    if (h->kind != Kind::file) return DosResult{0, 0};  // the console gives no bytes to a read
    ssize_t n;
    do n = ::read(h->fd, buf, count);
    while (n < 0 && errno == EINTR);
    // The table says the handle is open, so EBADF can only mean it was opened for writing alone:
    // access denied rather than invalid handle. At the end of the file n is 0, which is a success.
    if (n < 0) return fail(errno == EBADF ? std::uint16_t{dos_access_denied} : dos_error_from_errno(errno));
    return DosResult{0, static_cast<std::int32_t>(n)};
}

static DosResult write_call(int handle, const void* buf, std::uint16_t count)
{
    Handle* h = handle_at(handle);
    if (!h) return fail(dos_invalid_handle);
    if (h->kind == Kind::console_out) {
        stdout_write(std::string_view(static_cast<const char*>(buf), count));
        return DosResult{0, count};
    }
    if (h->kind != Kind::file) return fail(dos_access_denied);
    if (count == 0) {
        // A zero-length write sets the file's end at the position.
        off_t pos = ::lseek(h->fd, 0, SEEK_CUR);
        // A device such as /dev/null cannot be cut and answers EINVAL, which passes as done. Where
        // there is no position, as on a pipe, nothing is cut.
        if (pos >= 0 && ::ftruncate(h->fd, pos) != 0 && errno != EINVAL) return fail_errno();
        return DosResult{0, 0};
    }
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    // Goes on after a partial write. If 60 of 100 bytes fit and the next write finds the disk
    // full, the result is a success with 60; with no byte written it is the disk-full error.
    while (done < count) {
        ssize_t n = ::write(h->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, as DOS reports it; the caller sees fewer bytes.
            if ((errno == ENOSPC || errno == EDQUOT) && done > 0) break;
            // The handle is open, just not for writing.
            if (errno == EBADF) return fail(dos_access_denied);
            return fail_errno();
        }
        // Without this a write that takes nothing would loop for ever.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return DosResult{0, static_cast<std::int32_t>(done)};
}

// The same offset can mean different places: -1 is byte 4,294,967,295 with method 0, but one byte
// back with methods 1 and 2.
static DosResult seek_call(int handle, std::int32_t offset, std::uint8_t method)
{
    Handle* h = handle_at(handle);
    if (!h) return fail(dos_invalid_handle);
    if (h->kind != Kind::file) return DosResult{0, 0};
    int whence;
    switch (method) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return fail(dos_invalid_function);
    }
    // DOS takes the offset from the start as unsigned 32 bits.
    off_t off =
        method == 0 ? static_cast<off_t>(static_cast<std::uint32_t>(offset)) : static_cast<off_t>(offset);
    off_t pos = ::lseek(h->fd, off, whence);
    if (pos < 0) {
        if (errno == ESPIPE) return DosResult{0, 0};  // devices have no position
        return fail_errno();
    }
    // Only the low 32 bits of the position come back, in a signed field: 3,000,000,000 reads as
    // -1,294,967,296 until the caller converts it to unsigned.
    return DosResult{0, static_cast<std::int32_t>(static_cast<std::uint32_t>(pos))};
}

DosResult dos_close(int handle)
{
    Handle* h = handle_at(handle);
    if (!h) return noted(fail(dos_invalid_handle), "closing", handle_name(handle));
    // Also gives up the sharing and region locks held through this handle. A console slot has no
    // descriptor to close and is merely marked closed.
    if (h->kind == Kind::file) ::close(h->fd);
    *h = Handle{};
    return DosResult{};
}

const DosFailure& last_dos_failure() { return g_failure; }
const std::string& dos_not_a_file() { return g_not_a_file; }

static DosResult opened(DosResult r, std::string_view name)
{
    // The name as the caller gave it, not the host path, since it is meant for reports.
    if (r.ok()) handles()[static_cast<std::size_t>(r.value)].name = std::string(name);
    return noted(r, "opening", std::string(name));
}

DosResult dos_open(std::string_view name, std::uint8_t mode)
{
    return opened(open_mapped(map_dos_name(name), mode), name);
}

// Of `attr` only the read-only bit has an effect.
DosResult dos_create(std::string_view name, std::uint8_t attr)
{
    DosResult r = create_call(name, attr);
    if (r.ok()) handles()[static_cast<std::size_t>(r.value)].name = std::string(name);
    return noted(r, "creating", std::string(name));
}

DosResult dos_rewrite(std::string_view name)
{
    // Opens for reading and writing without emptying, and makes the file if missing. A later write
    // of zero bytes can cut it at the position reached.
    DosResult r = create_call(name, 0, false);
    if (r.ok()) handles()[static_cast<std::size_t>(r.value)].name = std::string(name);
    return noted(r, "creating", std::string(name));
}

DosResult dos_read(int handle, void* buf, std::uint16_t count)
{
    DosResult r = read_call(handle, buf, count);
    // The name is put together only on failure, so an ordinary read builds no string.
    return r.ok() ? r : noted(r, "reading", handle_name(handle));
}

DosResult dos_read_large(int handle, void* buf, std::uint32_t count)
{
    // The count read comes back in a signed 32-bit value, so no more than that can hold is asked
    // for.
    DosResult r = read_call(handle, buf, std::min<std::uint32_t>(count, INT32_MAX));
    return r.ok() ? r : noted(r, "reading", handle_name(handle));
}

DosResult dos_write(int handle, const void* buf, std::uint16_t count)
{
    DosResult r = write_call(handle, buf, count);
    return r.ok() ? r : noted(r, "writing", handle_name(handle));
}

DosResult dos_seek(int handle, std::int32_t offset, std::uint8_t method)
{
    DosResult r = seek_call(handle, offset, method);
    return r.ok() ? r : noted(r, "seeking in", handle_name(handle));
}

// The descriptor still belongs to the table: use it, but close it through dos_close. The console
// and closed handles give -1.
int dos_handle_fd(int handle)
{
    Handle* h = handle_at(handle);
    return h && h->kind == Kind::file ? h->fd : -1;
}

static DosResult delete_call(std::string_view name)
{
    MappedName m = map_dos_name(name);
    if (m.error) return fail(m.error);
    if (m.device) return fail(dos_access_denied);
    // Follows links, so a link to a directory is refused, while a link to a file is removed itself
    // and its target stays.
    if (is_dir(m.path)) return fail(dos_access_denied);
    if (::unlink(m.path.c_str()) != 0) return fail_errno();
    return DosResult{};
}

DosResult dos_delete(std::string_view name)
{
    return noted(delete_call(name), "deleting", std::string(name));
}

namespace {

DosResult rename_impl(std::string_view from, std::string_view to, bool replace)
{
    // Done before the mappings, which refill the cache with the parent directories only; the last
    // components, which are what moves, are not remembered.
    dos_forget_names();  // a directory may be what moves
    MappedName a = map_dos_name(from);
    if (a.error) return fail(a.error);
    // The target is matched case-blind too, so with B.TXT present a rename to b.txt meets an
    // existing file.
    MappedName b = map_dos_name(to);
    if (b.error) return fail(b.error);
    if (a.device || b.device) return fail(dos_access_denied);
    if (!exists(a.path)) return fail(dos_file_not_found);
    if (!replace) {
        // DOS never renames over an existing file. link+unlink would lose a
        // directory rename; renameat2 keeps it one step.
        if (::renameat2(AT_FDCWD, a.path.c_str(), AT_FDCWD, b.path.c_str(), RENAME_NOREPLACE) == 0)
            return DosResult{};
        // These two are taken to mean that the kernel or file system lacks the no-replace flag,
        // and the test for an existing target below takes over. Any other error ends the call.
        if (errno != EINVAL && errno != ENOSYS) return fail_errno();
        if (exists(b.path)) return fail(dos_access_denied);
    }
    if (::rename(a.path.c_str(), b.path.c_str()) != 0) return fail_errno();
    return DosResult{};
}

}  // namespace

DosResult dos_rename(std::string_view from, std::string_view to)
{
    return noted(rename_impl(from, to, false), "renaming", std::string(from) + " to " + std::string(to));
}
DosResult dos_replace(std::string_view from, std::string_view to)
{
    return noted(rename_impl(from, to, true), "replacing", std::string(to) + " by " + std::string(from));
}

namespace {

// A link made by neither this user nor root: a local user may have planted
// it (the rule the kernel's protected_symlinks applies in sticky directories).
bool foreign_link(const struct stat& st)
{
    return S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0;
}

// Follows symbolic links from `path` to the name the chain ends at (which
// need not exist yet); a foreign link is not followed. Empty, with errno
// set, on a loop.
std::string follow_links(std::string path)
{
    // Forty hops is also where Linux gives up on a chain of links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || foreign_link(st)) return path;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return path;
        std::string to(buf, static_cast<std::size_t>(n));
        // A relative link counts from the directory that holds it: /srv/a/cfg leading to ../b/cfg
        // becomes /srv/a/../b/cfg.
        if (to[0] != '/') {
            auto slash = path.rfind('/');
            to = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
        }
        path = to;
    }
    errno = ELOOP;
    return {};
}

}  // namespace

// Makes an empty file beside the target, in the same directory so that the later rename stays
// within one file system. The caller writes through the handle, then calls dos_put_aside_in_place
// to swap it in or dos_drop_aside to give it up.
static DosResult create_aside_call(std::string_view name, bool through_link, AsideFile& out)
{
    out = AsideFile{};
    MappedName m = map_dos_name(name);
    if (m.error) return fail(m.error);
    if (m.device) return fail(dos_access_denied);
    std::string target = through_link ? follow_links(m.path) : m.path;
    // Only a loop of links leaves this empty, with errno set by follow_links.
    if (target.empty()) return fail_errno();
    auto slash = target.rfind('/');
    std::string dir =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // mkostemp's random suffix and O_EXCL: nobody can have put a file or a
    // link there first.
    std::string tmpl = join(dir, base) + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail_errno();
    struct stat st;
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        // The new file takes over the old one's permissions, which mkostemp's private 0600 would
        // otherwise replace.
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is set to 0 and put straight back. With a
        // mask of 022 a new file gets 0644, as an ordinary create would give.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    DosResult r = install(fd);
    // install has already closed the descriptor, so only the name is left to remove.
    if (!r.ok()) {
        ::unlink(tmpl.c_str());
        return r;
    }
    handles()[static_cast<std::size_t>(r.value)].name = tmpl;
    out.handle = r.value;
    out.path = tmpl;
    out.target = target;
    return r;
}

DosResult dos_create_aside(std::string_view name, bool through_link, AsideFile& out)
{
    return noted(create_aside_call(name, through_link, out), "creating a file beside", std::string(name));
}

// Looks at the link itself and not at its target. A missing entry, a device or a name that cannot
// be mapped gives false.
bool dos_is_foreign_link(std::string_view name)
{
    MappedName m = map_dos_name(name);
    struct stat st;
    return !m.error && !m.device && ::lstat(m.path.c_str(), &st) == 0 && foreign_link(st);
}

// Uses up f.path either way: the file is moved into place or, on failure, removed. The handle is
// not touched and stays for the caller to close.
DosResult dos_put_aside_in_place(AsideFile& f, bool replace)
{
    int r = replace ? ::rename(f.path.c_str(), f.target.c_str())
                    : ::renameat2(AT_FDCWD, f.path.c_str(), AT_FDCWD, f.target.c_str(), RENAME_NOREPLACE);
    if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // No RENAME_NOREPLACE here: a hard link is just as exclusive.
        r = ::link(f.path.c_str(), f.target.c_str());
        if (r == 0) ::unlink(f.path.c_str());
    }
    if (r == 0) {
        // An empty path tells dos_drop_aside that there is nothing left to remove.
        f.path.clear();
        return DosResult{};
    }
    // Taken before the unlink, which could change errno.
    DosResult e = fail_errno();
    ::unlink(f.path.c_str());
    f.path.clear();
    return e;
}

// May be called again, as the handle is then -1 and the path empty. A caller that closed the
// handle itself must first set f.handle to -1, or whatever file has since taken that slot would be
// closed.
void dos_drop_aside(AsideFile& f)
{
    if (f.handle >= 0) dos_close(f.handle);
    f.handle = -1;
    if (!f.path.empty()) ::unlink(f.path.c_str());
    f.path.clear();
}

DosResult dos_file_size(int handle, std::uint64_t& size)
{
    Handle* h = handle_at(handle);
    if (!h) return fail(dos_invalid_handle);
    // The console counts as empty. For an invalid handle `size` is left as it was.
    size = 0;
    if (h->kind != Kind::file) return DosResult{};
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return fail_errno();
    size = static_cast<std::uint64_t>(st.st_size);
    return DosResult{};
}

namespace {

DosResult region_lock(int handle, std::uint64_t offset, std::uint64_t length, short type, bool wait)
{
    Handle* h = handle_at(handle);
    if (!h) return fail(dos_invalid_handle);
    if (h->kind != Kind::file) return fail(dos_invalid_function);
    if (type == F_WRLCK) {
        int fl = ::fcntl(h->fd, F_GETFL);
        if (fl >= 0 && (fl & O_ACCMODE) == O_RDONLY) type = F_RDLCK;
    }
    // Open-file-description locks belong to the handle, as DOS locks do;
    // process locks would vanish when any other handle of the file closes.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    int r;
    do r = ::fcntl(h->fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (errno == EAGAIN || errno == EACCES) return fail(dos_lock_violation);
        return fail_errno();
    }
    return DosResult{};
}

}  // namespace

DosResult dos_lock(int handle, std::uint32_t offset, std::uint32_t length, bool wait)
{
    return noted(region_lock(handle, offset, length, F_WRLCK, wait), "locking", handle_name(handle));
}

DosResult dos_unlock(int handle, std::uint32_t offset, std::uint32_t length)
{
    // Not noted, so a failed unlock leaves the failure record alone. Unlocking a region that was
    // never locked succeeds.
    return region_lock(handle, offset, length, F_UNLCK, false);
}

DosResult dos_lock_range(int handle, std::uint64_t offset, std::uint64_t length, bool shared, bool wait)
{
    return noted(region_lock(handle, offset, length, shared ? F_RDLCK : F_WRLCK, wait), "locking",
                 handle_name(handle));
}

DosResult dos_unlock_range(int handle, std::uint64_t offset, std::uint64_t length)
{
    return region_lock(handle, offset, length, F_UNLCK, false);
}

// ---------------------------------------------------------------------------
// Directory search

namespace {

bool wild_match(std::string_view pat, std::string_view name)
{
    // Iterative * and ? matching, case-blind.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || upper(pat[p]) == upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            // Remembers the star and where in the name it began, and first lets it stand for
            // nothing.
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts behind
            // it. *.BAK on A.B.BAK first tries the dot at index 1, fails at the next dot, and
            // succeeds from index 3. Earlier stars need no second try.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // Stars left over may stand for nothing, but a '?' needs a character: A? does not match A.
    return p == pat.size();
}

// `read_only` false leaves the read-only bit out, for a caller that only
// asks whether something is there.
std::optional<FindData> entry_data(const std::string& path, std::string_view name, std::uint8_t attr,
                                   const LastLook* look = nullptr, bool read_only = true)
{
    struct stat st;
    if (!stat_entry(path, look, st)) return std::nullopt;
    FindData f;
    f.name = std::string(name);
    if (S_ISDIR(st.st_mode)) {
        // Directories appear only when asked for; files appear whatever `attr` says.
        if (!(attr & attr_directory)) return std::nullopt;
        f.attr = attr_directory;
    } else {
        f.attr = attr_archive;
        // Larger files are reported as 4,294,967,295 bytes rather than wrapping to a small size.
        f.size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
    }
    // Asks the host whether this user may write, which costs another system call for each entry.
    if (read_only && ::access(path.c_str(), W_OK) != 0) f.attr |= attr_read_only;
    return f;
}

std::vector<FindData> find_mapped(const MappedName& m, std::string_view pattern, std::uint8_t attr,
                                  const LastLook& look, bool read_only)
{
    std::vector<FindData> out;
    if (m.error) return out;
    if (m.device) {
        std::string_view last = pattern;
        if (auto s = last.find_last_of("\\/:"); s != std::string_view::npos) last.remove_prefix(s + 1);
        out.push_back(FindData{attr_device, 0, std::string(last)});
        return out;
    }
    auto slash = m.path.rfind('/');
    std::string dir = slash == 0 ? "/" : m.path.substr(0, slash);
    std::string last = m.path.substr(slash + 1);
    // Without wildcards the walk has already found the entry, so the directory is not read and
    // there is at most one result.
    if (last.find_first_of("*?") == std::string::npos) {
        if (auto f = entry_data(m.path, last, attr, &look, read_only)) out.push_back(*f);
        return out;
    }
    if (last == "*.*") last = "*";  // DOS: also names without a dot
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!wild_match(last, n)) continue;
        // No look is passed on, since it belongs to the pattern's own path. An entry that another
        // node removes between the two calls is left out.
        if (auto f = entry_data(join(dir, n), n, attr, nullptr, read_only)) out.push_back(*f);
    }
    ::closedir(d);
    // readdir's order is arbitrary; sorting makes the first match the same each time.
    std::sort(out.begin(), out.end(), [](const FindData& a, const FindData& b) { return a.name < b.name; });
    return out;
}

// Find first on a mapping of the name.
DosResult first_mapped(const MappedName& m, std::string_view pattern, std::uint8_t attr, const LastLook& look,
                       FindData* found, bool read_only)
{
    if (m.error) return fail(m.error);
    auto all = find_mapped(m, pattern, attr, look, read_only);
    if (all.empty()) {
        // A plain name that is missing and a pattern that matches nothing are different errors in
        // DOS. `found` is then left unwritten.
        bool wild = pattern.find_first_of("*?") != std::string_view::npos;
        return fail(wild ? dos_no_more_files : dos_file_not_found);
    }
    if (found) *found = all.front();
    return DosResult{};
}

DosResult find_first(std::string_view pattern, std::uint8_t attr, FindData* found, bool read_only)
{
    LastLook look;
    MappedName m = map_name(pattern, &look);
    return first_mapped(m, pattern, attr, look, found, read_only);
}

}  // namespace

std::vector<FindData> dos_find_all(std::string_view pattern, std::uint8_t attr)
{
    LastLook look;
    MappedName m = map_name(pattern, &look);
    return find_mapped(m, pattern, attr, look, true);
}

DosResult dos_find_first(std::string_view pattern, std::uint8_t attr, FindData& found)
{
    return find_first(pattern, attr, &found, true);
}

DosResult dos_find_test(std::string_view pattern, std::uint8_t attr)
{
    // Skips the test for write permission, as nobody sees the attributes.
    return find_first(pattern, attr, nullptr, false);
}

DosResult dos_open_found(std::string_view name, std::uint8_t mode, std::uint8_t attr, bool& found)
{
    g_not_a_file.clear();
    LastLook look;
    MappedName m = map_name(name, &look);
    DosResult f = first_mapped(m, name, attr, look, nullptr, false);
    found = f.ok();
    if (!found) return f;
    return opened(open_mapped(m, mode), name);
}

// ---------------------------------------------------------------------------
// Current drive and directory

std::uint8_t dos_current_drive()
{
    auto d = cwd_drive();
    // 0 is A; with no configured drive around the current directory the answer is 2, for C.
    return static_cast<std::uint8_t>((d ? *d : 'C') - 'A');
}

std::string current_dir_text()
{
    std::string root;
    std::string here = cwd();
    // Passes on the directory already read, so the drive and the text below are worked out from
    // the same path.
    if (auto d = cwd_drive(&root, &here)) {
        std::string t;
        t += *d;
        t += ":\\";
        std::string sub = here.substr(root == "/" ? 1 : root.size());
        if (!sub.empty() && sub[0] == '/') sub.erase(0, 1);
        std::replace(sub.begin(), sub.end(), '/', '\\');
        return t + sub;
    }
    // Outside every drive the host's own path is given, slashes and all.
    return here;
}

DosResult dos_chdir(std::string_view name)
{
    std::string_view n = name;
    while (!n.empty() && static_cast<unsigned char>(n.back()) <= ' ') n.remove_suffix(1);
    // Trailing blanks and control characters are gone by now; a name of nothing else becomes "."
    // and leaves the directory as it is.
    MappedName m = map_dos_name(n.empty() ? std::string_view(".") : n);
    if (m.error) return fail(m.error);
    if (m.device || ::chdir(m.path.c_str()) != 0) return fail(dos_path_not_found);
    return DosResult{};
}

void dos_forget_names() { dir_matches().clear(); }

// ---------------------------------------------------------------------------
// Environment, command line, break keys

std::optional<std::string> get_env(std::string_view name)
{
    // A view need not end in a NUL, which getenv requires. A variable set to nothing gives an
    // empty string, not nullopt.
    std::string n(name);
    const char* v = std::getenv(n.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
std::vector<std::string>& args()
{
    static std::vector<std::string> a;
    return a;
}
bool g_break_ignored = false;
}  // namespace

// Call it early in main: the stack figure is measured from this point, and the parameters are
// empty until then. The arguments are copied, so argv need not stay.
void set_command_line(int argc, char** argv)
{
    mark_stack_top();
    args().clear();
    for (int i = 0; i < argc; ++i) args().push_back(argv[i] ? argv[i] : "");
}

// Leaves out the program's own name, which is param_str(0).
int param_count() { return args().empty() ? 0 : static_cast<int>(args().size()) - 1; }

std::string param_str(int i)
{
    if (i < 0 || i >= static_cast<int>(args().size())) return {};
    return args()[static_cast<std::size_t>(i)];
}

std::string_view param_view(int i)
{
    if (i < 0 || i >= static_cast<int>(args().size())) return {};
    return args()[static_cast<std::size_t>(i)];
}

void ignore_break_keys()
{
    struct sigaction sa {};
    // An ignored signal stays ignored across exec, so programs started later inherit this unless
    // it is reset for them.
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    g_break_ignored = true;
}

bool break_keys_ignored() { return g_break_ignored; }

}  // namespace pc
